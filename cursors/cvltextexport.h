// The text export of a cursor: its rows written as delimited text (format
// 0) or the XML-like markup (format 1), the counterpart of cvltextimport.h.
//
// Format 0: an optional header line of the column names, then one line per
// row with the values separated by the delimiter; character and CLOB values
// are enclosed in the quote character (doubled inside) when one is given,
// NULL is written as nothing. Format 1: "<table>", an optional "<columns>"
// header of "<column>" elements, a "<row>" element per row holding one
// element per column named by it, "</table>"; values XML-escaped, then
// quoted as in format 0. Every line ends with CR LF. Unicode text is
// UTF-16LE after the mark FF FE; ANSI text has no mark.
//
// Thread-safety: none.
#pragma once

#include <string>
#include <vector>

namespace cvl {

class TCVLStream;
class TCVLTextTransferHost;
struct TCVLTextTransferOptions;

class TCVLTextExporter {
 public:
  /// FileName names the file in messages.
  TCVLTextExporter(TCVLTextTransferHost& Host, const std::u16string& FileName);

  /// Writes the host cursor's rows from the first on to Stream under the
  /// table's read lock: the columns named (all that are not hidden when
  /// none are), deleted rows skipped, at most Options.MaxRows rows unless
  /// it is negative. False when the progress callback stopped it (what was
  /// read until then is written). A short write raises error 905.
  bool ExportTo(TCVLStream& Stream, const std::vector<std::u16string>& ColumnsToExport,
                const TCVLTextTransferOptions& Options);

 private:
  TCVLTextTransferHost* FHost;
  std::u16string FFileName;
};

}  // namespace cvl
