// One run of a text import (cvltextimport.h): the reader, the columns, the
// row being filled and the counts. The frame and format 0 are in
// cvltextimport.cpp, format 1 in cvltextimport_markup.cpp.
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cursors/cvltextio.h"
#include "cursors/internal/cvltextreader.h"

namespace cvl {

class TCVLCursorRow;

class TCVLTextImportRun {
 public:
  TCVLTextImportRun(TCVLTextTransferHost& Host, const std::u16string& FileName, TCVLStream& Stream,
                    const TCVLTextTransferOptions& Options);
  ~TCVLTextImportRun();

  bool Run(const std::vector<std::u16string>& ColumnsToImport);

 private:
  /// A tag of the markup with its position.
  struct TTag {
    std::u16string Name;
    bool End = false;
    int32_t Line = 0;
    int32_t Column = 0;
  };

  // Format 0.
  void ReadDelimited();
  /// One field at the position (not at a delimiter or line end) into the
  /// column at FieldIndex, or a header name.
  void ReadDelimitedField(size_t FieldIndex, bool Header);
  void SetHeaderColumn(size_t FieldIndex, const std::u16string& Name);

  // Format 1.
  void ReadMarkup();
  void ReadTable();
  void ReadHeader();
  void ReadRow(int32_t Line);
  /// A tag at the position; NotTagMessage when something else stands there.
  TTag ReadTag(const std::u16string& NotTagMessage);
  /// Blanks, then the end tag of Name; Message when anything else follows.
  void ExpectEndTag(const std::u16string& Name, const std::u16string& Message);
  /// Everything up to the end tag matching Tag.
  void SkipElement(const TTag& Tag, const std::u16string& UnclosedMessage);
  /// The text of an element (quoted or up to "<" or a line end).
  std::u16string ReadElementText(const TCVLColumn* Column, int32_t Limit, bool& Quoted);

  // Shared.
  /// Skips characters with codes 0 to 32; with StopAtLineEnd not line ends,
  /// and never the delimiter when StopAtDelimiter. False at the end.
  bool SkipBlanks(bool StopAtLineEnd, bool StopAtDelimiter);
  /// A quoted value at the position (the quote character is next); Text
  /// null skips it. Line and Column: where it starts.
  void ReadQuoted(std::u16string* Text, const TCVLColumn* Column, int32_t Limit, int32_t Line,
                  int32_t ColumnNumber);
  /// Appends C to Text when there is one; past Limit raises the import error.
  void Take(std::u16string* Text, char16_t C, const TCVLColumn* Column, int32_t Limit, int32_t Line,
            int32_t ColumnNumber);
  /// Take for the run of characters at the position up to a line end,
  /// StopA or StopB within the piece read (PeekRun), moving past them; false
  /// when there is no such run.
  bool TakeRun(std::u16string* Text, char16_t StopA, char16_t StopB, const TCVLColumn* Column, int32_t Limit,
               int32_t Line, int32_t ColumnNumber);
  /// Converts and stores a field (nothing for an empty slot, or an empty
  /// field that was not quoted).
  void StoreField(const TCVLTextColumn& Slot, const std::u16string& Text, bool Quoted, int32_t Line,
                  int32_t Column);
  /// Inserts the row read, flushes at each batch, starts the next row.
  void AppendRow(int32_t Line);
  /// Reports the progress; a stop request ends the import.
  void ReportProgress();
  bool Done() const noexcept { return FStopped || FMaxRowsReached; }
  [[noreturn]] void Error(int32_t Line, int32_t Column, const std::u16string& Message) const;
  [[noreturn]] void ErrorHere(const std::u16string& Message);

  TCVLTextTransferHost& FHost;
  TCVLCursor& FCursor;
  std::u16string FFileName;
  const TCVLTextTransferOptions& FOptions;
  TCVLTextValueConverter FConverter;
  TCVLTextReader FReader;
  std::vector<TCVLTextColumn> FColumns;
  std::unique_ptr<TCVLCursorRow> FRow;
  /// The text of the delimited field being read.
  std::u16string FFieldText;
  int32_t FBatchSize = 1;
  int32_t FRowCount = 0;
  bool FStopped = false;
  bool FMaxRowsReached = false;
};

}  // namespace cvl
