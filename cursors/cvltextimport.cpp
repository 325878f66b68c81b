/*
 * Reads delimited text or markup from a stream and inserts it row by row through a cursor.
 * ImportFrom builds one TCVLTextImportRun per call, whose Run brackets the work with the host's
 * progress and update calls and picks the reader for the format. For delimited text, ReadDelimited
 * splits lines into fields, ReadDelimitedField collects a field's text, StoreField converts it
 * into the shared FRow, and AppendRow inserts that row and resets it for the next. FStopped and
 * FMaxRowsReached record why reading should end early.
 */
#include "cursors/cvltextimport.h"

#include <algorithm>

#include "config/cvlcolumns.h"
#include "cursors/internal/cvltextimportrun.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlcursor.h"

namespace cvl {

TCVLTextImporter::TCVLTextImporter(TCVLTextTransferHost& Host, const std::u16string& FileName)
    : FHost(&Host), FFileName(FileName) {}

bool TCVLTextImporter::ImportFrom(TCVLStream& Stream, const std::vector<std::u16string>& ColumnsToImport,
                                  const TCVLTextTransferOptions& Options) {
  TCVLTextImportRun run(*FHost, FFileName, Stream, Options);
  return run.Run(ColumnsToImport);
}

// ---- The frame ------------------------------------------------------------------------------

TCVLTextImportRun::TCVLTextImportRun(TCVLTextTransferHost& Host, const std::u16string& FileName,
                                     TCVLStream& Stream, const TCVLTextTransferOptions& Options)
    : FHost(Host),
      FCursor(Host.GetTransferCursor()),
      FFileName(FileName),
      FOptions(Options),
      FConverter(Options),
      FReader(Stream, Host, FileName) {}

TCVLTextImportRun::~TCVLTextImportRun() = default;

bool TCVLTextImportRun::Run(const std::vector<std::u16string>& ColumnsToImport) {
  // With headers on, ColumnsToImport is not used: the file's own header decides which columns its
  // fields go to.
  if (!FOptions.Headers) FColumns = SetupTextColumns(FCursor, ColumnsToImport);
  FRow = FCursor.CreateRow(false);
  {
    TCVLProgressGuard progressGuard(FHost);
    // An empty stream begins no update and counts as a completed import.
    if (FReader.GetSize() > 0) {
      // At least 1, because AppendRow divides by it.
      FBatchSize = std::max(1, FHost.GetBatchSize());
      FHost.BeginUpdate();
      // Covers every error from here on, one from EndUpdate included, since the release comes
      // after that call. A stop by the progress callback is no failure and goes through EndUpdate.
      TCVLScopeExit abortOnFailure([&] { FHost.AbortUpdate(); });
      FReader.Start(FOptions.Encoding);
      FCursor.InitializeRow(*FRow);
      if (FOptions.Format == kTextFormatMarkup)
        ReadMarkup();
      else
        ReadDelimited();
      FHost.EndUpdate();
      abortOnFailure.Release();
    }
  }
  return !FStopped;
}

// Callers rely on this not returning; ReadQuoted, for one, would go on reading past the end of the
// input.
void TCVLTextImportRun::Error(int32_t Line, int32_t Column, const std::u16string& Message) const {
  TextImportError(FHost, FFileName, Line, Column, Message);
}

void TCVLTextImportRun::ErrorHere(const std::u16string& Message) {
  Error(FReader.GetLine(), FReader.GetColumn(), Message);
}

void TCVLTextImportRun::ReportProgress() {
  if (!FHost.Progress(FReader.GetPercentDone())) FStopped = true;
}

void TCVLTextImportRun::Take(std::u16string* Text, char16_t C, const TCVLColumn* Column, int32_t Limit,
                             int32_t Line, int32_t ColumnNumber) {
  // A null Text means the field is being skipped: its characters are dropped and no length limit
  // applies.
  if (Text == nullptr) return;
  // Tested before the character is added: with a Limit of 3, the fourth character is refused.
  if (static_cast<int64_t>(Text->size()) >= Limit) {
    const std::u16string name = Column != nullptr ? Column->GetName() : std::u16string();
    Error(Line, ColumnNumber, FormatString(u"The value is too long for the column %s", {name}));
  }
  Text->push_back(C);
}

bool TCVLTextImportRun::TakeRun(std::u16string* Text, char16_t StopA, char16_t StopB,
                                const TCVLColumn* Column, int32_t Limit, int32_t Line, int32_t ColumnNumber) {
  const std::u16string_view run = FReader.PeekRun(StopA, StopB);
  if (run.empty()) return false;
  if (Text != nullptr) {
    // Take's check for the whole run: the character that would stand at
    // Limit is the one refused.
    if (static_cast<int64_t>(Text->size() + run.size()) > Limit) {
      const std::u16string name = Column != nullptr ? Column->GetName() : std::u16string();
      Error(Line, ColumnNumber, FormatString(u"The value is too long for the column %s", {name}));
    }
    // The run is only a view, so it is copied before SkipRun moves the reader on.
    Text->append(run);
  }
  FReader.SkipRun(run.size());
  return true;
}

bool TCVLTextImportRun::SkipBlanks(bool StopAtLineEnd, bool StopAtDelimiter) {
  while (!FReader.AtEnd()) {
    const char16_t c = FReader.Peek();
    // Every character up to 32 counts as a blank, so tabs and control characters are skipped as
    // well.
    if (c > 32) return true;
    if (StopAtLineEnd && (c == u'\r' || c == u'\n')) return true;
    // Needed when the delimiter is itself a blank: a tab delimiter would otherwise be swallowed
    // and the fields after it would shift. False is returned only at the end of the input.
    if (StopAtDelimiter && c == FOptions.DelimiterChar) return true;
    FReader.Skip();
  }
  return false;
}

void TCVLTextImportRun::ReadQuoted(std::u16string* Text, const TCVLColumn* Column, int32_t Limit,
                                   int32_t Line, int32_t ColumnNumber) {
  const char16_t quote = FOptions.QuoteChar;
  // The reader must stand on the opening quote, which is dropped here.
  FReader.Skip();
  for (;;) {
    if (FReader.AtEnd()) Error(Line, ColumnNumber, u"The quoted value is not terminated");
    if (TakeRun(Text, quote, quote, Column, Limit, Line, ColumnNumber)) continue;
    const char16_t c = FReader.Peek();
    FReader.Skip();
    if (c == quote) {
      // A quote followed by another is one literal quote; a single one closes the value and is
      // already consumed. Line ends and delimiters inside the quotes are kept as text.
      if (FReader.AtEnd() || FReader.Peek() != quote) return;
      FReader.Skip();
    }
    Take(Text, c, Column, Limit, Line, ColumnNumber);
  }
}

void TCVLTextImportRun::StoreField(const TCVLTextColumn& Slot, const std::u16string& Text, bool Quoted,
                                   int32_t Line, int32_t Column) {
  // An empty unquoted field leaves the value as InitializeRow set it, while a quoted empty one is
  // converted like other text.
  if (Slot.Column == nullptr || (Text.empty() && !Quoted)) return;
  const std::u16string failure = FConverter.FromText(*FRow->GetValues().GetItem(Slot.ValueIndex), Text);
  if (!failure.empty()) Error(Line, Column, failure);
}

void TCVLTextImportRun::AppendRow(int32_t Line) {
  // Catches a MaxRows of 0 before anything is inserted; for larger limits the flag is already set
  // below, right after the last permitted row.
  if (FOptions.MaxRows >= 0 && FRowCount >= FOptions.MaxRows) {
    FMaxRowsReached = true;
    return;
  }
  bool inserted = false;
  try {
    inserted = FCursor.Insert(*FRow);
  } catch (const ECVLException& e) {
    // Reports the insert error again with the row's starting line, so the message points into the
    // file.
    Error(Line, 1, e.GetErrorMsg());
  }
  if (inserted) {
    ++FRowCount;
    if (FOptions.MaxRows >= 0 && FRowCount >= FOptions.MaxRows) FMaxRowsReached = true;
    // With a batch size of 100, this flushes after rows 100, 200 and so on. Rows for which Insert
    // returned false are not counted.
    if (FRowCount % FBatchSize == 0) FHost.FlushUpdate();
  }
  // Without this reset, a field left out of the next line would keep the value of this row.
  FCursor.InitializeRow(*FRow);
}

// ---- Format 0: delimited text ------------------------------------------------------------------

void TCVLTextImportRun::ReadDelimited() {
  const char16_t delimiter = FOptions.DelimiterChar;
  bool header = FOptions.Headers;
  if (header) FColumns.clear();
  size_t field = 0;
  bool rowHasFields = false;
  // Remembered at the start of the row, since a quoted value can span several lines before
  // AppendRow needs it.
  int32_t rowLine = FReader.GetLine();
  while (!Done() && !FReader.AtEnd()) {
    const char16_t c = FReader.Peek();
    if (c == u'\r' || c == u'\n') {
      FReader.SkipLineEnd();
      if (!header && rowHasFields) AppendRow(rowLine);
      header = false;
      field = 0;
      rowHasFields = false;
      rowLine = FReader.GetLine();
      continue;
    }
    // A delimiter met here ends an empty field. In a,,b the a is field 0, the second comma moves
    // field from 1 to 2, and b is stored as field 2.
    if (c == delimiter && delimiter != 0) {
      FReader.Skip();
      rowHasFields = true;
      ++field;
      continue;
    }
    // A field: leading blanks are not part of it; blanks alone are an
    // empty field.
    if (!SkipBlanks(true, true)) break;
    const char16_t first = FReader.Peek();
    // The branches at the top of the loop handle this character, so a field of blanks acts like an
    // empty one and a line of blanks alone yields no row.
    if (first == u'\r' || first == u'\n' || (first == delimiter && delimiter != 0)) continue;
    ReadDelimitedField(field, header);
    rowHasFields = true;
    ReportProgress();
    if (!FReader.AtEnd() && FReader.Peek() == delimiter && delimiter != 0) {
      FReader.Skip();
      ++field;
    }
  }
  // Adds a last line that has no line end. If Done() ended the loop, a partly read row is not
  // inserted.
  if (!Done() && !header && rowHasFields) AppendRow(rowLine);
}

void TCVLTextImportRun::ReadDelimitedField(size_t FieldIndex, bool Header) {
  const char16_t delimiter = FOptions.DelimiterChar;
  const int32_t line = FReader.GetLine();
  const int32_t column = FReader.GetColumn();
  // A field beyond the known columns, or under a header name that was not found, gets an empty
  // slot: it is still parsed, so that quotes and delimiters inside it are understood, but not
  // kept.
  const TCVLTextColumn slot =
      !Header && FieldIndex < FColumns.size() ? FColumns[FieldIndex] : TCVLTextColumn{};
  const bool keep = Header || slot.Column != nullptr;
  const int32_t limit = Header ? kTextFieldSlack : keep ? TextFieldLimit(*slot.Column) : 0;
  // One buffer for every field of the run: a field longer than the short
  // string's room would otherwise cost an allocation each.
  std::u16string& text = FFieldText;
  text.clear();
  std::u16string* target = keep ? &text : nullptr;
  // Quotes matter only as the first character after the leading blanks; in ab"c the quote is
  // ordinary text.
  const bool quoted = FOptions.QuoteChar != 0 && FReader.Peek() == FOptions.QuoteChar;
  if (quoted) {
    ReadQuoted(target, slot.Column, limit, line, column);
    // Only blanks may stand between the closing quote and the delimiter or
    // line end: anything else would silently start another value.
    if (SkipBlanks(true, true)) {
      const char16_t next = FReader.Peek();
      if (next != u'\r' && next != u'\n' && !(next == delimiter && delimiter != 0))
        ErrorHere(u"A delimiter or line end must follow the quoted value");
    }
  } else {
    // Trailing blanks stay part of an unquoted value: "a ,b" gives "a " with its blank.
    while (!FReader.AtEnd()) {
      const char16_t c = FReader.Peek();
      if (c == u'\r' || c == u'\n' || (c == delimiter && delimiter != 0)) break;
      if (TakeRun(target, delimiter, delimiter, slot.Column, limit, line, column)) continue;
      Take(target, c, slot.Column, limit, line, column);
      FReader.Skip();
    }
  }
  if (Header)
    SetHeaderColumn(FieldIndex, text);
  else
    StoreField(slot, text, quoted, line, column);
}

void TCVLTextImportRun::SetHeaderColumn(size_t FieldIndex, const std::u16string& Name) {
  // Slots the header leaves out stay empty; only a found name grows the list.
  const TCVLTextColumn slot = FindTextColumn(FCursor, Name);
  if (slot.Column == nullptr) return;
  // If the first name found is field 2, the list grows to three slots and fields 0 and 1 are
  // ignored in each row.
  if (FColumns.size() <= FieldIndex) FColumns.resize(FieldIndex + 1);
  FColumns[FieldIndex] = slot;
}

}  // namespace cvl
