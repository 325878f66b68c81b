// The text import of a cursor: rows read from delimited text (format 0) or
// the XML-like markup (format 1) and inserted through the cursor in one
// batched update.
//
// Format 0: fields separated by the delimiter, one row a line; a field that
// starts with the quote character runs to the next single quote character
// (a doubled one stands for one, line ends belong to the value); fields
// beyond the import columns are ignored; with headers the first line names
// the columns (a name no column has skips its field in every row). Format 1:
// a "table" element holding an optional "columns" header of "column"
// elements (only with headers) and "row" elements whose elements are named
// by their columns; values are XML-escaped.
//
// An empty field that was not quoted leaves the column at its default. A
// field is never buffered beyond what its column can hold (TextFieldLimit);
// a longer one, a value that does not convert, a quoted value without its
// closing quote and markup out of place raise error 904 with the line and
// column, and the row being read is not inserted; the batched update is
// aborted.
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvl {

class TCVLStream;
class TCVLTextTransferHost;
struct TCVLTextTransferOptions;

class TCVLTextImporter {
 public:
  /// FileName names the file in messages.
  TCVLTextImporter(TCVLTextTransferHost& Host, const std::u16string& FileName);

  /// Reads rows from Stream's position to its end into the host's cursor.
  /// Without headers the columns are ColumnsToImport (all that are not
  /// hidden when none are named); stops after Options.MaxRows rows unless
  /// it is negative. False when the progress callback stopped it (the rows
  /// read until then stay).
  bool ImportFrom(TCVLStream& Stream, const std::vector<std::u16string>& ColumnsToImport,
                  const TCVLTextTransferOptions& Options);

 private:
  TCVLTextTransferHost* FHost;
  std::u16string FFileName;
};

}  // namespace cvl
