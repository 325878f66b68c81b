// TCVLValue: construction, the descriptor, the null flag and the reports of
// failed conversions.
#include "foundation/cvlvalue.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {
// Truncation, range and conversion reports share this code, so a handler can tell them apart only
// by their message.
constexpr int32_t kValueErrorCode = 1011;
}  // namespace

TCVLValue::TCVLValue(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {}

TCVLValue::~TCVLValue() = default;

// ---- Reports ------------------------------------------------------------------

std::u16string TCVLValue::TruncationMessage(const std::u16string& Value, bool Quote) {
  if (Quote) return FormatString(u"The value %s would result in truncation", {Value});
  return u"The value would result in truncation";
}

std::u16string TCVLValue::RangeMessage(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                       int32_t RangeSubType) {
  // A pair of type and subtype that does not exist comes back as "Unknown", so the message still
  // has a type to name.
  const std::u16string typeName = DataTypeToString(RangeDataType, RangeSubType);
  if (Quote) {
    return FormatString(u"The value %s is out of the range of permissible values for the %s type",
                        {Value, typeName});
  }
  return FormatString(u"The value is out of the range of permissible values for the %s type", {typeName});
}

std::u16string TCVLValue::ConversionMessage(const std::u16string& Value, bool Quote) {
  if (Quote) return FormatString(u"A conversion error occurred with the value %s", {Value});
  return u"A conversion error occurred with the value";
}

void TCVLValue::RaiseValueError(std::u16string_view Kind, std::u16string_view Name,
                                std::u16string_view Message) {
  // Kind is the caller's word, which lets a descendant report itself as something other than a
  // "value" with the same code and layout.
  throw ECVLException(kValueErrorCode,
                      FormatString(u"An error occurred with the %s %s (%s)", {Kind, Name, Message}));
}

std::u16string TCVLValue::ReportText() const {
  // A value of type 0 has no text form; its report names nothing rather
  // than failing with a different error.
  try {
    // Only ECVLException is swallowed; any other exception, such as a failed allocation, passes
    // through in place of the report.
    return GetAsString();
  } catch (const ECVLException&) {
    return std::u16string();
  }
}

void TCVLValue::TruncationError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(u"value", Quote ? ReportText() : Value, TruncationMessage(Value, Quote));
}

void TCVLValue::RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                           int32_t RangeSubType) const {
  RaiseValueError(u"value", Quote ? ReportText() : Value,
                  RangeMessage(Value, Quote, RangeDataType, RangeSubType));
}

void TCVLValue::ConversionError(const std::u16string& Value, bool Quote) const {
  // Unlike the truncation and range reports, this one names Value whatever Quote says and does not
  // call ReportText. With Quote the same text therefore stands both as the name and inside the
  // message.
  RaiseValueError(u"value", Value, ConversionMessage(Value, Quote));
}

void TCVLValue::ReportTruncation(const std::u16string& Value, bool Quote) const {
  // The call is virtual, so a descendant that overrides the report decides how the failure is
  // worded.
  TruncationError(Value, Quote);
  RaiseValueError(u"value", Quote ? ReportText() : Value, TruncationMessage(Value, Quote));
}

void TCVLValue::ReportRange(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                            int32_t RangeSubType) const {
  RangeError(Value, Quote, RangeDataType, RangeSubType);
  RaiseValueError(u"value", Quote ? ReportText() : Value,
                  RangeMessage(Value, Quote, RangeDataType, RangeSubType));
}

void TCVLValue::ReportConversion(const std::u16string& Value, bool Quote) const {
  ConversionError(Value, Quote);
  RaiseValueError(u"value", Value, ConversionMessage(Value, Quote));
}

// ---- Descriptor ---------------------------------------------------------------

void TCVLValue::SetDataType(int32_t Value) {
  // No other part is adjusted here: the old subtype, scale and collation stay until their own
  // setters run.
  FDataType = Value;
}

void TCVLValue::SetSubType(int32_t Value) {
  FSubType = Value;
}

void TCVLValue::SetScale(int32_t Value) {
  FScale = Value;
}

void TCVLValue::SetCollation(int32_t Value) {
  FCollation = Value;
  // The flags are cleared on a copy, because FCollation must keep them while the code page lookup
  // wants the bare locale. AnsiStringFromRaw and DecodeStoredText use the code page last derived
  // here.
  int32_t locale = Value;
  ClearLocaleFlags(locale);
  FCodePage = Environment().LocaleToCodePage(locale);
}

bool TCVLValue::GetAnyNull() const {
  return GetNull();
}

// ---- Null flag and emptiness ------------------------------------------------------

void TCVLValue::SetAsNull(bool Value) {
  ApplyNull(Value);
}

bool TCVLValue::ApplyNull(bool Value) {
  // When the flag already matches, nothing is written, so setting a non-null value to non-null
  // keeps its datum.
  if (GetNull() == Value) return Value;
  // Clear leaves the null flag alone, so the flag still has to be set after it. Going from null to
  // non-null clears nothing; the value shows whatever content the storage holds.
  if (Value) Clear();
  SetNull(Value);
  // The flag is read again instead of returning Value, since SetNull may not take effect:
  // ApplyNull(false) can answer true, and the caller then knows that the value is still null.
  return GetNull();
}

// Each group of types is tested through the raw reader of its storage form, so no conversion runs
// and none can fail. Types that share a reader share a case: a Date is tested as an Integer, a
// TimeStamp as a BigInt.
bool TCVLValue::GetEmpty() const {
  switch (FDataType) {
    case kTypeChar:
    case kTypeBytes:
    case kTypeBlob:
      return GetLength() == 0;
    case kTypeBoolean:
      return !GetBoolean();
    case kTypeSmallInt:
      return GetSmallInt() == 0;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return GetInteger() == 0;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return GetLargeInt() == 0;
    case kTypeFloat:
      // Negative zero compares equal to 0.0 and so counts as empty.
      return GetDouble() == 0.0;  // a NaN is not empty
    case kTypeDecimal:
      // The raw number is zero exactly when the amount is, so the scale plays no part.
      return GetCurrency().Raw() == 0;
    default:
      return false;
  }
}

// ---- Kinds ----------------------------------------------------------------------

bool TCVLValue::IsFixedBytes(int32_t Width) const {
  // The order matters: GetLength counts characters for text, so it is asked only once the value is
  // known to hold fixed bytes.
  return FDataType == kTypeBytes && FSubType == kSubTypeFixed && GetLength() == Width;
}

std::string TCVLValue::AnsiStringFromRaw() const {
  if (FCharacterSet == kCharacterSetANSI) {
    int32_t count = 0;
    const uint8_t* chars = GetRawAnsiString(count);
    // Built from pointer and count, so zero bytes inside the text are kept. The copy also frees
    // the caller from the lifetime of the storage.
    return std::string(reinterpret_cast<const char*>(chars), static_cast<size_t>(count));
  }
  // The result is in the value's code page, not UTF-8, so it depends on the collation set before.
  return Environment().MapStringToAnsi(GetString(), FCodePage);
}

TCVLBytes TCVLValue::BytesFromRaw() const {
  int32_t count = 0;
  const uint8_t* bytes = GetRawBytes(count);
  // The pointer is tested before any arithmetic on it; a non-null pointer with count 0 gives an
  // empty result too.
  return bytes == nullptr ? TCVLBytes() : TCVLBytes(bytes, bytes + count);
}

std::u16string TCVLValue::DecodeStoredText(const uint8_t* Chars, int32_t Units) const {
  // Units counts characters, not bytes: 3 units span 6 bytes here but 3 bytes in the 8-bit branch.
  // Any character set other than Unicode is read as 8-bit text.
  if (FCharacterSet == kCharacterSetUnicode) return DecodeUTF16LE(Chars, Units);
  return Environment().MapStringToUnicode(
      std::string_view(reinterpret_cast<const char*>(Chars), static_cast<size_t>(Units)), FCodePage);
}

}  // namespace cvl
