// Format 1 of the text import: the XML-like markup.
#include <algorithm>

#include "config/cvlcolumns.h"
#include "cursors/internal/cvltextimportrun.h"
#include "foundation/cvlstring.h"
#include "storage/cvlcursor.h"

namespace cvl {

namespace {

/// The limit of a field's escaped text: an entity stands for one character
/// in at most six.
int32_t EscapedLimit(const TCVLColumn& Column) {
  // The product is taken in 64 bits because six times a BLOB's limit (6442450938) does not fit an
  // int32_t; the minimum then brings it back to 1073741823. A character column of length 20 gets 6
  // * (20 + 1024) = 6264.
  return static_cast<int32_t>(std::min<int64_t>(kTextLongFieldLimit, int64_t{6} * TextFieldLimit(Column)));
}

}  // namespace

void TCVLTextImportRun::ReadMarkup() {
  // Elements other than a table are passed over, so input without a table ends here with no row
  // and no error.
  while (!Done() && SkipBlanks(false, false)) {
    const TTag tag = ReadTag(u"Invalid tag character");
    if (tag.End) Error(tag.Line, tag.Column, u"Invalid ending table tag");
    if (!SameString(tag.Name, u"table")) {
      SkipElement(tag, u"Invalid tag character");
      continue;
    }
    // The first table is the data; what follows it is not read.
    ReadTable();
    return;
  }
}

void TCVLTextImportRun::ReadTable() {
  // Done() is asked before each child, so once it is true the method returns without demanding the
  // table's closing tag.
  while (!Done()) {
    if (!SkipBlanks(false, false)) ErrorHere(u"Invalid ending table tag");
    const TTag tag = ReadTag(u"Invalid tag character");
    if (tag.End) {
      if (!SameString(tag.Name, u"table")) Error(tag.Line, tag.Column, u"Invalid ending table tag");
      return;
    }
    if (SameString(tag.Name, u"columns")) {
      if (!FOptions.Headers) Error(tag.Line, tag.Column, u"Invalid starting header columns tag");
      ReadHeader();
    } else if (SameString(tag.Name, u"row")) {
      ReadRow(tag.Line);
    } else {
      SkipElement(tag, u"Invalid ending table tag");
    }
  }
}

void TCVLTextImportRun::ReadHeader() {
  // Drops the columns held so far, so a second "columns" element replaces the first instead of
  // adding to it.
  FColumns.clear();
  for (;;) {
    if (!SkipBlanks(false, false)) ErrorHere(u"Invalid ending header columns tag");
    const TTag tag = ReadTag(u"Invalid starting header column tag");
    if (tag.End) {
      if (!SameString(tag.Name, u"columns"))
        Error(tag.Line, tag.Column, u"Invalid ending header columns tag");
      return;
    }
    if (!SameString(tag.Name, u"column")) Error(tag.Line, tag.Column, u"Invalid starting header column tag");
    bool quoted = false;
    const std::u16string name = ReadElementText(nullptr, kTextFieldSlack, quoted);
    ExpectEndTag(u"column", u"Invalid ending column tag");
    const TCVLTextColumn slot = FindTextColumn(FCursor, UnEscapeXMLString(name));
    if (slot.Column != nullptr) FColumns.push_back(slot);
  }
}

void TCVLTextImportRun::ReadRow(int32_t Line) {
  FCursor.InitializeRow(*FRow);
  // Leaving through Done() bypasses AppendRow, so a row cut off between two fields is not
  // inserted; only the matching end tag appends it.
  while (!Done()) {
    if (!SkipBlanks(false, false)) ErrorHere(u"Invalid ending row tag");
    const TTag tag = ReadTag(u"Invalid starting column tag");
    if (tag.End) {
      if (!SameString(tag.Name, u"row")) Error(tag.Line, tag.Column, u"Invalid ending row tag");
      AppendRow(Line);
      return;
    }
    const TCVLTextColumn slot = FindTextColumn(FCursor, tag.Name);
    bool quoted = false;
    // The limit -1 of an unknown column gives ReadElementText no target, so the text is passed
    // over but not kept.
    const std::u16string text =
        ReadElementText(slot.Column, slot.Column != nullptr ? EscapedLimit(*slot.Column) : -1, quoted);
    ExpectEndTag(tag.Name, u"Invalid ending column tag");
    // Entities are resolved only once the whole text has been read, which is why the limit above
    // counts escaped characters. The position handed on is that of the opening tag.
    StoreField(slot, UnEscapeXMLString(text), quoted, tag.Line, tag.Column);
    ReportProgress();
  }
}

// Reads one tag from "<" through ">" and keeps the position of the "<" for messages. The caller
// must already know that a character is left, since the first Peek is not guarded. Whatever stands
// before ">" is the name, blanks and attributes included: "</row>" gives End and "row", while
// "<row/>" gives the name "row/" and no End. A name may have 1024 characters; one more raises the
// error.
TCVLTextImportRun::TTag TCVLTextImportRun::ReadTag(const std::u16string& NotTagMessage) {
  TTag tag;
  tag.Line = FReader.GetLine();
  tag.Column = FReader.GetColumn();
  if (FReader.Peek() != u'<') ErrorHere(NotTagMessage);
  FReader.Skip();
  if (!FReader.AtEnd() && FReader.Peek() == u'/') {
    tag.End = true;
    FReader.Skip();
  }
  for (;;) {
    if (FReader.AtEnd()) ErrorHere(u"Invalid tag character");
    const char16_t c = FReader.Peek();
    if (c == u'>') break;
    if (c == u'<' || c == u'\r' || c == u'\n' || tag.Name.size() >= static_cast<size_t>(kTextFieldSlack))
      ErrorHere(u"Invalid tag character");
    tag.Name.push_back(c);
    FReader.Skip();
  }
  FReader.Skip();
  return tag;
}

void TCVLTextImportRun::ExpectEndTag(const std::u16string& Name, const std::u16string& Message) {
  if (!SkipBlanks(false, false)) ErrorHere(Message);
  const TTag tag = ReadTag(Message);
  if (!tag.End || !SameString(tag.Name, Name)) Error(tag.Line, tag.Column, Message);
}

void TCVLTextImportRun::SkipElement(const TTag& Tag, const std::u16string& UnclosedMessage) {
  int32_t depth = 1;
  while (depth > 0) {
    if (FReader.AtEnd()) Error(Tag.Line, Tag.Column, UnclosedMessage);
    if (FReader.Peek() != u'<') {
      FReader.Skip();
      continue;
    }
    const TTag inner = ReadTag(u"Invalid tag character");
    // Only tags of the skipped element's own name count: in <a><b></b><a></a></a> the depth goes
    // 1, 2, 1, 0, and the b tags leave it alone.
    if (SameString(inner.Name, Tag.Name)) depth += inner.End ? -1 : 1;
  }
}

std::u16string TCVLTextImportRun::ReadElementText(const TCVLColumn* Column, int32_t Limit, bool& Quoted) {
  std::u16string text;
  std::u16string* target = Limit >= 0 ? &text : nullptr;
  if (!SkipBlanks(true, false)) return text;
  const int32_t line = FReader.GetLine();
  const int32_t column = FReader.GetColumn();
  Quoted = FOptions.QuoteChar != 0 && FReader.Peek() == FOptions.QuoteChar;
  if (Quoted) {
    ReadQuoted(target, Column, Limit, line, column);
    return text;
  }
  // An unquoted value ends at the line end as well as at "<". Text going on in the next line is
  // therefore not joined to it but fails in the caller's ExpectEndTag.
  while (!FReader.AtEnd()) {
    const char16_t c = FReader.Peek();
    if (c == u'<' || c == u'\r' || c == u'\n') break;
    Take(target, c, Column, Limit, line, column);
    FReader.Skip();
  }
  return text;
}

}  // namespace cvl
