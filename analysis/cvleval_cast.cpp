// CAST. A plain CAST converts by the value conversions (their error 1011
// included; a text cut to the target's length is no error). A CAST with
// formatting texts writes Booleans, numbers, dates, times and timestamps as
// text under them, and reads texts into those types under them; the
// defaults stand for the texts not given. A text that does not match its
// format raises error 1011 like a plain conversion.
#include <string>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalreports.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlformat.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

constexpr std::u16string_view kDefaultDateFormat = u"yyyy-mm-dd";
constexpr std::u16string_view kDefaultTimeFormat = u"hh:mm:ss.zzz";
constexpr int32_t kCastValueError = 1011;

bool IsCharacterData(const TCVLValue& V) {
  return V.GetDataType() == kTypeChar || (V.GetDataType() == kTypeBlob && V.GetSubType() == kSubTypeCLOB);
}

// The formats of one formatted CAST.
struct TCastFormats {
  TCVLDateFormat Date;
  TCVLTimeFormat Time;
  char16_t DecimalChar = u'.';
  std::u16string TrueText;
  std::u16string FalseText;
};

// Source written as text under the formats.
std::u16string FormattedText(const TCVLValue& Source, const TCastFormats& F) {
  switch (Source.GetDataType()) {
    case kTypeBoolean:
      return BooleanToFormattedStr(Source.GetAsBoolean(), F.TrueText, F.FalseText);
    case kTypeFloat:
      return FloatToFormattedStr(Source.GetAsDouble(), F.DecimalChar);
    case kTypeDecimal:
      return DecimalToFormattedStr(Source.GetAsCurrency(), F.DecimalChar);
    case kTypeDate:
      return DateToFormattedStr(Source.GetAsDate(), F.Date);
    case kTypeTime:
      return TimeToFormattedStr(Source.GetAsTime(), F.Time);
    case kTypeTimeStamp:
      return TimeStampToFormattedStr(Source.GetAsTimeStamp(), F.Date, F.Time);
    default:
      return Source.GetAsString();
  }
}

// Text read under the formats into Result's type; false when the type has
// no format (Result untouched) and, for a text that does not match, the
// conversion error.
bool ReadFormatted(const std::u16string& Text, const TCastFormats& F, TCVLValue& Result) {
  bool matched = false;
  switch (Result.GetDataType()) {
    case kTypeBoolean: {
      bool b = false;
      matched = FormattedStrToBoolean(Text, F.TrueText, F.FalseText, b);
      if (matched) Result.SetAsBoolean(b);
      break;
    }
    case kTypeFloat: {
      double d = 0;
      matched = FormattedStrToFloat(Text, F.DecimalChar, d);
      if (matched) Result.SetAsDouble(d);
      break;
    }
    case kTypeDecimal: {
      Currency c;
      matched = FormattedStrToDecimal(Text, F.DecimalChar, c);
      if (matched) Result.SetAsCurrency(c);
      break;
    }
    case kTypeDate: {
      int32_t date = 0;
      matched = FormattedStrToDate(Text, F.Date, date);
      if (matched) Result.SetAsDate(date);
      break;
    }
    case kTypeTime: {
      int32_t time = 0;
      matched = FormattedStrToTime(Text, F.Time, time);
      if (matched) Result.SetAsTime(time);
      break;
    }
    case kTypeTimeStamp: {
      int64_t stamp = 0;
      matched = FormattedStrToTimeStamp(Text, F.Date, F.Time, stamp);
      if (matched) Result.SetAsTimeStamp(stamp);
      break;
    }
    default:
      return false;
  }
  if (!matched) Result.ConversionError(Text, true);
  return true;
}

// Source converted into Result. A number, date or time that the
// conversion refuses is reported with the source's text: Result still holds
// the previous row's value, which the conversion's own report would name.
void ConvertInto(TCVLValue& Result, const TCVLValue& Source) {
  if (IsCharacterData(Result)) {
    Result.Assign(Source);
    return;
  }
  try {
    Result.Assign(Source);
  } catch (const ECVLException& E) {
    if (E.GetErrorCode() != kCastValueError) throw;
    analysis::TOperandNamedValue named(Result.GetCharacterSet(), analysis::OperandText(Source));
    named.SetDataType(Result.GetDataType());
    named.SetSubType(Result.GetSubType());
    named.SetScale(Result.GetScale());
    named.Assign(Source);
    throw;
  }
}

}  // namespace

void TCVLExprEvaluator::EvaluateCAST(TCVLExprToken* Token) {
  const TCVLValue* source = FirstArgumentOrNull(Token);
  if (source == nullptr) return;
  TCVLValue& result = *Token->GetValue();
  TCVLExprToken* dateFormat = ArgumentOf(Token, kCastDateFormat);
  TCVLExprToken* timeFormat = ArgumentOf(Token, kCastTimeFormat);
  TCVLExprToken* decimalChar = ArgumentOf(Token, kCastDecimalChar);
  TCVLExprToken* booleanTexts = ArgumentOf(Token, kCastBooleanLiterals);
  if (dateFormat == nullptr && timeFormat == nullptr && decimalChar == nullptr && booleanTexts == nullptr) {
    ConvertInto(result, *source);
    return;
  }

  // A format text given (and not NULL), else its default.
  const auto text = [this](TCVLExprToken* Given, std::u16string_view Default) {
    if (Given == nullptr) return std::u16string(Default);
    const TCVLValue& value = Operand(Given);
    return value.GetNull() ? std::u16string(Default) : value.GetAsString();
  };
  TCastFormats formats;
  GetDateFormat(text(dateFormat, kDefaultDateFormat), formats.Date);
  GetTimeFormat(text(timeFormat, kDefaultTimeFormat),
                text(ArgumentOf(timeFormat, analysis::kTimeFormatAmSlot), u"AM"),
                text(ArgumentOf(timeFormat, analysis::kTimeFormatPmSlot), u"PM"), formats.Time);
  const std::u16string decimal = text(decimalChar, u".");
  if (!decimal.empty()) formats.DecimalChar = decimal.front();
  formats.TrueText = text(ArgumentOf(booleanTexts, kBooleanTrueText), u"TRUE");
  formats.FalseText = text(ArgumentOf(booleanTexts, kBooleanFalseText), u"FALSE");

  if (IsCharacterData(result)) {
    result.SetAsString(FormattedText(*source, formats));
    return;
  }
  // Only a text is read under the formats; any other value converts as
  // in a plain CAST.
  if (!IsCharacterData(*source) || !ReadFormatted(source->GetAsString(), formats, result))
    ConvertInto(result, *source);
}

}  // namespace cvl
