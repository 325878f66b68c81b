// TCVLValue: reading conversions to text, bytes, the large-object stream,
// Boolean, the integers, Currency, double and Variant.
#include <cmath>
#include <limits>

#include "foundation/cvlendian.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

// T is deduced from the argument, so the return type of the getter at the call site fixes how many
// bytes come out. A cast there would change the length of the stored form.
template <typename T>
TCVLBytes LittleEndianBytes(T value) {
  TCVLBytes bytes(sizeof(T));
  StoreLE(bytes.data(), value);
  return bytes;
}

// Only the two narrower types need a test: any other type code passes, because an int64_t already
// holds the whole BigInt range. 40000 fails for kTypeSmallInt and passes for kTypeInteger.
bool InRangeOf(int64_t value, int32_t rangeType) {
  switch (rangeType) {
    case kTypeSmallInt:
      return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
    case kTypeInteger:
      return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
    default:
      return true;
  }
}

}  // namespace

// ---- Shared steps --------------------------------------------------------------------

void TCVLValue::ReadConversionError() const {
  // GetAsString reports a value without a text form (type 0) by itself.
  ReportConversion(GetAsString(), false);
}

// Hands the value back unchanged once it fits, so a call can stand directly in a return statement.
// The callers narrow the result with a plain static_cast and rely on this check having run first.
int64_t TCVLValue::CheckReadRange(int64_t Value, int32_t RangeType) const {
  if (!InRangeOf(Value, RangeType)) ReportRange(GetAsString(), false, RangeType, kSubTypeNone);
  return Value;
}

// Parses at full 64-bit width and narrows afterwards, which keeps two failures apart: "abc" is a
// conversion error, while "40000" read as a SmallInt is a number and becomes a range error. Both
// reports carry the text as it was stored.
int64_t TCVLValue::ParseIntegerText(int32_t RangeType) const {
  const std::u16string text = GetString();
  int64_t value = 0;
  if (!SQLStrToLargeInt(text, value)) ReportConversion(text, false);
  if (!InRangeOf(value, RangeType)) ReportRange(text, false, RangeType, kSubTypeNone);
  return value;
}

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. The range is judged after the
// cut: 32767.9 still reads as the SmallInt 32767.
int64_t TCVLValue::TruncateDoubleForRead(int32_t RangeType) const {
  const double value = GetDouble();
  // Tested first, because a NaN also fails the range comparison below and would be reported as out
  // of range instead of as not convertible.
  if (std::isnan(value)) ReadConversionError();
  const Extended truncated = std::trunc(static_cast<Extended>(value));
  // Must come before the cast, since converting a floating number outside int64_t is undefined
  // behaviour. The upper bound is exclusive: 2^63 is one more than the largest int64_t. Infinities
  // end here as well. Narrower limits are left to CheckReadRange, so 40000.7 passes this test and
  // fails there for a SmallInt.
  if (!(truncated >= -0x1p63L && truncated < 0x1p63L))
    ReportRange(GetAsString(), false, RangeType, kSubTypeNone);
  return CheckReadRange(static_cast<int64_t>(truncated), RangeType);
}

// ---- Text ------------------------------------------------------------------------------

std::u16string TCVLValue::GetAsString() const {
  switch (FDataType) {
    case kTypeChar:
      return GetString();
    case kTypeBytes:
      return BinaryToSQLStr(GetBytes());
    case kTypeBlob:
      return IsClob() ? GetString() : BinaryToSQLStr(GetBytes());
    case kTypeBoolean:
      return BooleanToSQLStr(GetBoolean());
    case kTypeSmallInt:
      // Widened to int32_t so that a SmallInt takes the same IntToString call as an Integer.
      return IntToString(static_cast<int32_t>(GetSmallInt()));
    case kTypeInteger:
      return IntToString(GetInteger());
    case kTypeBigInt:
      return IntToString(GetLargeInt());
    case kTypeFloat:
      return FloatToSQLStr(GetDouble());
    case kTypeDecimal:
      return DecimalToSQLStr(GetCurrency(), 0);
    case kTypeDate:
      return DateToSQLStr(GetInteger());
    case kTypeTime:
      return TimeToSQLStr(GetInteger(), true);
    case kTypeTimeStamp:
      return TimeStampToSQLStr(GetLargeInt(), true);
    case kTypeYearMonthInterval:
      return YearMonthIntervalToSQLStr(GetInteger(), FSubType);
    case kTypeDayTimeInterval:
      return DayTimeIntervalToSQLStr(GetLargeInt(), FSubType);
    default:
      // Reported directly and not through ReadConversionError, which calls GetAsString for its
      // message and would come back to this case without end.
      ReportConversion(std::u16string(), false);
  }
}

std::string TCVLValue::GetAsAnsiString() const {
  // Text values go to their own getter. Everything else is formatted as UTF-16 by GetAsString
  // first and then encoded as UTF-8, so both string forms show the same literal.
  if (IsTextValue()) return GetAnsiString();
  return UTF16ToUTF8(GetAsString());
}

std::u16string TCVLValue::GetAsUnicodeString() const {
  if (IsTextValue()) return GetUnicodeString();
  return GetAsString();
}

// ---- Bytes and the large-object stream ------------------------------------------------

TCVLBytes TCVLValue::GetAsBytes() const {
  switch (FDataType) {
    case kTypeChar:
    case kTypeBytes:
    case kTypeBlob:
      return GetBytes();
    case kTypeBoolean:
      return TCVLBytes{static_cast<uint8_t>(GetBoolean() ? 1 : 0)};
    case kTypeSmallInt:
      return LittleEndianBytes(GetSmallInt());
    case kTypeInteger:
    // Dates, times and year-month intervals are stored as an Integer and share its byte form; the
    // interval's sub type is not part of the bytes.
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return LittleEndianBytes(GetInteger());
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return LittleEndianBytes(GetLargeInt());
    case kTypeFloat:
      return LittleEndianBytes(GetDouble());
    case kTypeDecimal:
      // The bytes hold the scaled integer, not a floating number: 1.5 is written as 15000 in eight
      // bytes.
      return LittleEndianBytes(GetCurrency().Raw());
    default:
      ReadConversionError();
  }
}

TCVLMemoryStream* TCVLValue::GetAsBlob() const {
  // The test is on the data type alone, so character and binary large objects both pass, while a
  // Char or Bytes value is reported and not wrapped in a stream.
  if (FDataType != kTypeBlob) ReadConversionError();
  return GetBlob();
}

// ---- Boolean and numbers ----------------------------------------------------------------

bool TCVLValue::GetAsBoolean() const {
  // Leaving the switch by break means "parse the text below"; the other cases return or report. A
  // new case that breaks must therefore hold text.
  switch (FDataType) {
    case kTypeChar:
      break;
    case kTypeBytes:
      if (IsFixedBytes(1)) return GetBoolean();
      // Does not return; otherwise a Bytes value of another length would run on into the Boolean
      // case.
      ReadConversionError();
    case kTypeBoolean:
      return GetBoolean();
    case kTypeSmallInt:
      return GetSmallInt() != 0;
    case kTypeInteger:
      return GetInteger() != 0;
    case kTypeBigInt:
      return GetLargeInt() != 0;
    case kTypeFloat:
      return GetDouble() != 0.0;  // a NaN reads as True
    case kTypeDecimal:
      // Compares the scaled integer, so even 0.0001 (raw 1) reads as True.
      return GetCurrency().Raw() != 0;
    default:
      // Of the remaining types only a character large object can be parsed; dates, times,
      // timestamps, intervals and binary large objects are reported.
      if (!IsClob()) ReadConversionError();
      break;
  }
  const std::u16string text = GetString();
  bool value = false;
  if (!SQLStrToBoolean(text, value)) ReportConversion(text, false);
  return value;
}

// The common path of GetAsSmallInt, GetAsInteger and GetAsLargeInt once they have dealt with text
// and with the types they read directly. What it returns fits RangeType, which the callers' casts
// depend on.
int64_t TCVLValue::ReadWholeNumber(int32_t RangeType) const {
  switch (FDataType) {
    case kTypeBoolean:
      return GetBoolean() ? 1 : 0;
    case kTypeSmallInt:
      // Needs no check: a SmallInt fits each of the three target ranges.
      return GetSmallInt();
    case kTypeInteger:
      return CheckReadRange(GetInteger(), RangeType);
    case kTypeBigInt:
      return CheckReadRange(GetLargeInt(), RangeType);
    case kTypeFloat:
      return TruncateDoubleForRead(RangeType);
    case kTypeDecimal:
      // Integer division cuts toward zero, as the Float path does: raw 19999 (1.9999) gives 1 and
      // raw -19999 gives -1.
      return CheckReadRange(GetCurrency().Raw() / Currency::kScale, RangeType);
    case kTypeYearMonthInterval:
      // An interval counts as a number only when it has a single field; the ordinal getters report
      // the others before the range is checked.
      return CheckReadRange(GetOrdinalYearMonthInterval(), RangeType);
    case kTypeDayTimeInterval:
      return CheckReadRange(GetOrdinalDayTimeInterval(), RangeType);
    default:
      break;
  }
  ReadConversionError();
}

int16_t TCVLValue::GetAsSmallInt() const {
  if (IsTextValue()) return static_cast<int16_t>(ParseIntegerText(kTypeSmallInt));
  if (FDataType == kTypeBytes && IsFixedBytes(2)) return GetSmallInt();
  return static_cast<int16_t>(ReadWholeNumber(kTypeSmallInt));
}

int32_t TCVLValue::GetAsInteger() const {
  if (IsTextValue()) return static_cast<int32_t>(ParseIntegerText(kTypeInteger));
  if (FDataType == kTypeBytes && IsFixedBytes(4)) return GetInteger();
  // Yields the stored number of a date or time. ReadWholeNumber rejects both types, so reading
  // them as SmallInt or BigInt is a conversion error.
  if (FDataType == kTypeDate || FDataType == kTypeTime) return GetInteger();
  return static_cast<int32_t>(ReadWholeNumber(kTypeInteger));
}

int64_t TCVLValue::GetAsLargeInt() const {
  if (IsTextValue()) return ParseIntegerText(kTypeBigInt);
  if (FDataType == kTypeBytes && IsFixedBytes(8)) return GetLargeInt();
  // The 64-bit counterpart of the date and time rule in GetAsInteger: a timestamp gives its stored
  // number here and nowhere else among the integer reads.
  if (FDataType == kTypeTimeStamp) return GetLargeInt();
  return ReadWholeNumber(kTypeBigInt);
}

Currency TCVLValue::GetAsCurrency() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    Currency value;
    if (!SQLStrToDecimal(text, value)) ReportConversion(text, false);
    return value;
  }
  // Only the BigInt case leaves the switch with this set; the others return or report inside it.
  int64_t whole = 0;
  switch (FDataType) {
    case kTypeBytes:
      if (IsFixedBytes(8)) return GetCurrency();
      ReadConversionError();
    case kTypeBoolean:
      return Currency::FromRaw(GetBoolean() ? Currency::kScale : 0);
    case kTypeSmallInt:
      // No overflow check is needed for SmallInt and Integer: 2^31 times 10,000 is about 2.1e13,
      // far inside 64 bits.
      return Currency::FromInt(GetSmallInt());
    case kTypeInteger:
      return Currency::FromInt(GetInteger());
    case kTypeBigInt:
      whole = GetLargeInt();
      break;
    case kTypeFloat: {
      const double value = GetDouble();
      if (std::isnan(value)) ReadConversionError();
      // Rounded to the nearest ten-thousandth, a tie to even (the default
      // rounding mode).
      const Extended scaled = std::nearbyint(static_cast<Extended>(value) * Currency::kScale);
      // Checked on the scaled number and before the cast, which is undefined outside int64_t. 1e15
      // scales to 1e19, beyond 2^63 (about 9.22e18), and is a range error, as are the infinities.
      if (!(scaled >= -0x1p63L && scaled < 0x1p63L))
        ReportRange(GetAsString(), false, kTypeDecimal, kSubTypeNone);
      return Currency::FromRaw(static_cast<int64_t>(scaled));
    }
    case kTypeDecimal:
      return GetCurrency();
    default:
      ReadConversionError();
  }
  int64_t raw = 0;
  // A BigInt can exceed what a Decimal holds once scaled: 922,337,203,685,477 is the largest whole
  // number that fits, and the next one overflows.
  if (__builtin_mul_overflow(whole, Currency::kScale, &raw)) {
    ReportRange(GetAsString(), false, kTypeDecimal, kSubTypeNone);
  }
  return Currency::FromRaw(raw);
}

double TCVLValue::GetAsDouble() const {
  if (IsTextValue()) {
    const std::u16string text = GetString();
    double value = 0.0;
    if (!SQLStrToFloat(text, value)) ReportConversion(text, false);
    return value;
  }
  switch (FDataType) {
    case kTypeBytes:
      if (IsFixedBytes(8)) return GetDouble();
      break;
    case kTypeBoolean:
      return GetBoolean() ? 1.0 : 0.0;
    case kTypeSmallInt:
      return GetSmallInt();
    case kTypeInteger:
      return GetInteger();
    case kTypeBigInt:
      // Exact up to 2^53; beyond that the nearest double is taken, so 9007199254740993 reads as
      // 9007199254740992.
      return static_cast<double>(GetLargeInt());
    case kTypeFloat:
      return GetDouble();
    case kTypeDecimal:
      return static_cast<double>(GetCurrency().Raw()) / Currency::kScale;
    default:
      break;
  }
  ReadConversionError();
}

// ---- Variant ---------------------------------------------------------------------------------

Variant TCVLValue::GetAsVariant() const {
  // Has to precede the switch, whose cases read stored data without asking whether there is any.
  if (GetNull()) return Variant::Null();
  switch (FDataType) {
    case kTypeChar:
      return Variant(GetAsString());
    case kTypeBytes:
      return Variant(GetAsBytes());
    case kTypeBlob:
      if (IsClob()) return Variant(GetAsString());
      return Variant(GetAsBytes());
    case kTypeBoolean:
      return Variant(GetBoolean());
    case kTypeSmallInt:
      return Variant(GetSmallInt());
    case kTypeInteger:
      return Variant(GetInteger());
    case kTypeBigInt:
      return Variant(GetLargeInt());
    case kTypeFloat:
      return Variant(GetDouble());
    case kTypeDecimal:
      return Variant(GetCurrency());
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      // The wrapper type marks the number as a date-time; a bare double would make the same
      // Variant as a Float. GetAsDateTime reports a datum the native form cannot hold, so this
      // read can fail.
      return Variant(TCVLNativeDateTime{GetAsDateTime()});
    // The Variant receives the stored number only; the interval's sub type is lost, and the caller
    // has to take it from the value.
    case kTypeYearMonthInterval:
      return Variant(GetInteger());
    case kTypeDayTimeInterval:
      return Variant(GetLargeInt());
    default:
      // An unknown type gives a null Variant here, whereas GetAsString and GetAsBytes report an
      // error for it.
      return Variant::Null();
  }
}

}  // namespace cvl
