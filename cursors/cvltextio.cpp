/*
 * Resolves cursor columns to transfer slots, bounds the length of their fields, and converts
 * values to and from text. A slot pairs a source column with its index in the cursor's column
 * list, and both ways of choosing columns, by name or by visibility, build it through one helper.
 * The converter settles its formats and words once from the options; after that its methods change
 * only the value handed to them. Failures take two routes: the error functions throw, whereas a
 * text that does not convert comes back as a message, so that the caller can add the position.
 */
#include "cursors/cvltextio.h"

#include <memory>

#include "config/cvlcolumns.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlvalue.h"
#include "storage/cvlcursor.h"

namespace cvl {

void TextImportError(TCVLTextTransferHost& Host, const std::u16string& FileName, int32_t Line, int32_t Column,
                     const std::u16string& Message) {
  throw ECVLException(
      kImportErrorCode,
      FormatString(u"Error importing the file %s into the %s %s at line %s and column %s (%s)",
                   {FileName, Host.GetControllerTypeName(), Host.GetControllerName(), IntToString(Line),
                    IntToString(Column), Message}));
}

void TextExportError(TCVLTextTransferHost& Host, const std::u16string& FileName,
                     const std::u16string& Message) {
  throw ECVLException(kExportErrorCode, FormatString(u"Error exporting the %s %s to the file %s (%s)",
                                                     {Host.GetControllerTypeName(), Host.GetControllerName(),
                                                      FileName, Message}));
}

namespace {

/// The slot of a cursor column: its source column and that column's place
/// in the cursor's column list.
TCVLTextColumn SlotFor(TCVLCursor& Cursor, TCVLCursorColumn* CursorColumn) {
  TCVLTextColumn slot;
  // A null cursor column, as for a name that was not found, becomes the empty slot that skips its
  // field.
  if (CursorColumn == nullptr) return slot;
  TCVLColumn* source = CursorColumn->GetSourceColumn();
  const TCVLColumns& columns = Cursor.GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    // Columns are matched by identity, not by name. If the source column is not in the list, the
    // slot stays empty with index -1, so Column must be tested before ValueIndex is used.
    if (columns.GetColumn(i) != source) continue;
    slot.Column = source;
    slot.ValueIndex = i;
    break;
  }
  return slot;
}

}  // namespace

std::vector<TCVLTextColumn> SetupTextColumns(TCVLCursor& Cursor, const std::vector<std::u16string>& Names) {
  std::vector<TCVLTextColumn> slots;
  if (!Names.empty()) {
    // The mapped column list is owned here and freed on return; the slots keep pointers to the
    // source columns, not to this list.
    const std::unique_ptr<TCVLMappedCursorColumns> named = Cursor.GetColumnsForNames(Names);
    for (int32_t i = 0; i < named->GetCount(); ++i)
      slots.push_back(SlotFor(Cursor, named->GetCursorColumn(i)));
    return slots;
  }
  const TCVLCursorColumns& columns = Cursor.GetCursorColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    TCVLCursorColumn* column = columns.GetCursorColumn(i);
    // Either flag hides the column: the one on the cursor column or the one on its source column.
    if (column->GetHidden() || column->GetSourceColumn()->GetHidden()) continue;
    slots.push_back(SlotFor(Cursor, column));
  }
  return slots;
}

TCVLTextColumn FindTextColumn(TCVLCursor& Cursor, const std::u16string& Name) {
  return SlotFor(Cursor, Cursor.GetCursorColumns().FindByName(Name, false));
}

// The slack is added to the length, not used as a minimum: a character column of length 20 allows
// 1044 characters, and a bytes column of length 10 allows 2 * 10 + 1024 = 1044 as well.
int32_t TextFieldLimit(const TCVLColumn& Column) {
  switch (Column.GetDataType()) {
    case kTypeBlob:
      return kTextLongFieldLimit;
    case kTypeChar:
      return Column.GetLength() + kTextFieldSlack;
    case kTypeBytes:
      return 2 * Column.GetLength() + kTextFieldSlack;
    default:
      return kTextFieldSlack;
  }
}

bool QuotedTextColumn(const TCVLColumn& Column) {
  return Column.GetDataType() == kTypeChar ||
         (Column.GetDataType() == kTypeBlob && Column.GetSubType() == kSubTypeCLOB);
}

// ---- Value conversion ------------------------------------------------------------------------

namespace {

// The result may refer to a temporary string made from a literal at the call, so it has to be used
// or copied within that same expression; a reference kept longer would dangle.
const std::u16string& OrDefault(const std::u16string& Text, const std::u16string& Default) {
  return Text.empty() ? Default : Text;
}

}  // namespace

TCVLTextValueConverter::TCVLTextValueConverter(const TCVLTextTransferOptions& Options)
    : FDecimalChar(Options.DecimalChar != 0 ? Options.DecimalChar : u'.'),
      FTrueStr(OrDefault(Options.TrueStr, u"TRUE")),
      FFalseStr(OrDefault(Options.FalseStr, u"FALSE")) {
  // The formats are worked out here once and reused for each value, so a bad format fails at
  // construction, before a value is converted.
  GetDateFormat(OrDefault(Options.DateFormatStr, u"yyyy-mm-dd"), FDateFormat);
  GetTimeFormat(OrDefault(Options.TimeFormatStr, u"hh:mm:ss.zzz"), OrDefault(Options.AMStr, u"AM"),
                OrDefault(Options.PMStr, u"PM"), FTimeFormat);
}

std::u16string TCVLTextValueConverter::ToText(const TCVLValue& Value) const {
  // NULL and an empty string both give empty text; a caller that must tell them apart has to ask
  // the value itself.
  if (Value.GetNull()) return {};
  switch (Value.GetDataType()) {
    case kTypeBoolean:
      return BooleanToFormattedStr(Value.GetAsBoolean(), FTrueStr, FFalseStr);
    case kTypeFloat:
      return FloatToFormattedStr(Value.GetAsDouble(), FDecimalChar);
    case kTypeDecimal:
      return DecimalToFormattedStr(Value.GetAsCurrency(), FDecimalChar);
    case kTypeDate:
      return DateToFormattedStr(Value.GetAsDate(), FDateFormat);
    case kTypeTime:
      return TimeToFormattedStr(Value.GetAsTime(), FTimeFormat);
    case kTypeTimeStamp:
      return TimeStampToFormattedStr(Value.GetAsTimeStamp(), FDateFormat, FTimeFormat);
    default:
      return Value.GetAsString();
  }
}

std::u16string TCVLTextValueConverter::FromText(TCVLValue& Value, const std::u16string& Text) const {
  // Only ECVLException is turned into a message; other exceptions, such as a failed allocation,
  // pass through to the caller.
  try {
    return Store(Value, Text);
  } catch (const ECVLException& e) {
    return e.GetErrorMsg();
  }
}

// Each parsed type goes into a local first and reaches Value only when the parse succeeded, so
// badly formatted text leaves Value as it was. An empty result means stored; errors raised by the
// setters are left to FromText.
std::u16string TCVLTextValueConverter::Store(TCVLValue& Value, const std::u16string& Text) const {
  switch (Value.GetDataType()) {
    case kTypeBoolean: {
      bool b = false;
      if (!FormattedStrToBoolean(Text, FTrueStr, FFalseStr, b)) return u"Improperly-formatted boolean value";
      Value.SetAsBoolean(b);
      return {};
    }
    case kTypeFloat: {
      double d = 0;
      if (!FormattedStrToFloat(Text, FDecimalChar, d)) return u"Improperly-formatted float value";
      Value.SetAsDouble(d);
      return {};
    }
    case kTypeDecimal: {
      Currency c{};
      if (!FormattedStrToDecimal(Text, FDecimalChar, c)) return u"Improperly-formatted decimal value";
      Value.SetAsCurrency(c);
      return {};
    }
    case kTypeDate: {
      int32_t date = 0;
      if (!FormattedStrToDate(Text, FDateFormat, date)) return u"Improperly-formatted date value";
      Value.SetAsDate(date);
      return {};
    }
    case kTypeTime: {
      int32_t time = 0;
      if (!FormattedStrToTime(Text, FTimeFormat, time)) return u"Improperly-formatted time value";
      Value.SetAsTime(time);
      return {};
    }
    case kTypeTimeStamp: {
      int64_t stamp = 0;
      if (!FormattedStrToTimeStamp(Text, FDateFormat, FTimeFormat, stamp))
        return u"Improperly-formatted date/time value";
      Value.SetAsTimeStamp(stamp);
      return {};
    }
    default:
      // Types without a format option rely on the value's own string conversion, whose
      // ECVLException, if raised, becomes FromText's message.
      Value.SetAsString(Text);
      return {};
  }
}

}  // namespace cvl
