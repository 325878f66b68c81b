// TCVLValue: writing conversions from text, bytes, a stream, Boolean, the
// integers, Currency and double.
#include <cmath>
#include <limits>

#include "foundation/cvlendian.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlmath.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

// The limits are held as 64-bit numbers so that a 64-bit number can be compared with them before
// it is narrowed.
constexpr int64_t kSmallIntMin = std::numeric_limits<int16_t>::min();
constexpr int64_t kSmallIntMax = std::numeric_limits<int16_t>::max();
constexpr int64_t kIntegerMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kIntegerMax = std::numeric_limits<int32_t>::max();

// The upper bound is exclusive because 2^63 itself is one past the largest int64_t, while -2^63 is
// still a valid one. A NaN fails both comparisons and gives False, so a caller that wants another
// answer for NaN must test for it first.
bool FitsInt64(Extended value) {
  return value >= -0x1p63L && value < 0x1p63L;
}

}  // namespace

// Both bounds are inclusive. Callers narrow the number with a cast right after this check and rely
// on the report not returning: 40000 cast to 16 bits would otherwise be stored as -25536.
void TCVLValue::CheckWriteRange(int64_t Value, int64_t Low, int64_t High) const {
  if (Value < Low || Value > High) ReportRange(IntToString(Value), true, FDataType, FSubType);
}

// ---- One-step stores --------------------------------------------------------------------

void TCVLValue::SetNonNullInteger(int32_t Value) {
  // The null flag is cleared before the datum is stored, the order that the other writers here
  // keep too.
  SetNull(false);
  SetInteger(Value);
}

void TCVLValue::SetNonNullDouble(double Value) {
  SetNull(false);
  SetDouble(Value);
}

void TCVLValue::SetNonNullString(const std::u16string& Value) {
  SetNull(false);
  SetString(Value);
}

// ---- Text ------------------------------------------------------------------------------

void TCVLValue::SetAsString(const std::u16string& Value) {
  // A text value takes the characters unparsed. For the other types the text must be a literal of
  // that type, and a parser that fails breaks out of the switch to the one conversion report at
  // the end, which quotes the given text.
  if (IsTextValue()) {
    SetNonNullString(Value);
    return;
  }
  SetNull(false);
  switch (FDataType) {
    case kTypeBytes:
    case kTypeBlob: {
      TCVLBytes bytes;
      if (!SQLStrToBinary(Value, bytes)) break;
      SetBytes(bytes);
      return;
    }
    case kTypeBoolean: {
      bool flag = false;
      if (!SQLStrToBoolean(Value, flag)) break;
      SetBoolean(flag);
      return;
    }
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      int64_t number = 0;
      if (!SQLStrToLargeInt(Value, number)) break;
      // The three integer types share one 64-bit parse, so the narrower two need their own range
      // test: 70000 parses, is refused for a SmallInt and is taken for an Integer. A BigInt needs
      // no test, since the parser already delivered 64 bits.
      const bool fits = FDataType == kTypeSmallInt  ? number >= kSmallIntMin && number <= kSmallIntMax
                        : FDataType == kTypeInteger ? number >= kIntegerMin && number <= kIntegerMax
                                                    : true;
      // The one range report of a writer that names the value itself.
      if (!fits) ReportRange(ReportText(), false, FDataType, FSubType);
      if (FDataType == kTypeSmallInt) {
        SetSmallInt(static_cast<int16_t>(number));
      } else if (FDataType == kTypeInteger) {
        SetInteger(static_cast<int32_t>(number));
      } else {
        SetLargeInt(number);
      }
      return;
    }
    case kTypeFloat: {
      double number = 0.0;
      if (!SQLStrToFloat(Value, number)) break;
      SetDouble(number);
      return;
    }
    case kTypeDecimal: {
      Currency number;
      if (!SQLStrToDecimal(Value, number)) break;
      // The text may hold more decimals than the value keeps, so the number is rounded to FScale:
      // with a scale of 2, 1.2345 is stored as 1.23.
      SetCurrency(RoundCurr(number, FScale));
      return;
    }
    case kTypeDate:
    case kTypeTime: {
      int32_t number = 0;
      if (!(FDataType == kTypeDate ? SQLStrToDate(Value, number) : SQLStrToTime(Value, number))) break;
      SetInteger(number);
      return;
    }
    case kTypeTimeStamp: {
      int64_t number = 0;
      if (!SQLStrToTimeStamp(Value, number)) break;
      SetLargeInt(number);
      return;
    }
    case kTypeYearMonthInterval: {
      int32_t months = 0;
      // The subtype goes to the parser because the same text can be read only against the interval
      // fields this value is declared with.
      if (!SQLStrToYearMonthInterval(Value, FSubType, months)) break;
      SetInteger(months);
      return;
    }
    case kTypeDayTimeInterval: {
      int64_t interval = 0;
      if (!SQLStrToDayTimeInterval(Value, FSubType, interval)) break;
      SetLargeInt(interval);
      return;
    }
    default:
      break;
  }
  ReportConversion(Value, true);
}

void TCVLValue::SetAsAnsiString(const std::string& Value) {
  // A text value takes the bytes through its ANSI setter. For the other types they are read as
  // UTF-8, whatever FCodePage is, and then parsed like a UTF-16 text.
  if (IsTextValue()) {
    SetNull(false);
    SetAnsiString(Value);
    return;
  }
  SetAsString(UTF8ToUTF16(Value));
}

void TCVLValue::SetAsUnicodeString(const std::u16string& Value) {
  if (IsTextValue()) {
    SetNull(false);
    SetUnicodeString(Value);
    return;
  }
  SetAsString(Value);
}

// ---- Bytes and streams -----------------------------------------------------------------

void TCVLValue::SetAsBytes(const TCVLBytes& Value) {
  SetNull(false);
  // Stays 0 for a type that has no byte form, which the check after the switch then refuses
  // together with arrays that are too short.
  size_t width = 0;
  switch (FDataType) {
    case kTypeChar:
    case kTypeBytes:
    case kTypeBlob:
      SetBytes(Value);
      return;
    case kTypeBoolean:
      width = 1;
      break;
    case kTypeSmallInt:
      width = 2;
      break;
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      width = 4;
      break;
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
    case kTypeFloat:
    case kTypeDecimal:
      width = 8;
      break;
    default:
      break;
  }
  // An array shorter than the type is refused rather than read beyond.
  if (width == 0 || Value.size() < width) ReportConversion(BinaryToSQLStr(Value), true);
  // At least width bytes are present from here on. Bytes past the width are ignored, so a
  // five-byte array given to an Integer uses the first four, low byte first.
  const uint8_t* data = Value.data();
  switch (width) {
    case 1:
      SetBoolean(data[0] != 0);
      break;
    case 2:
      SetSmallInt(LoadLE<int16_t>(data));
      break;
    case 4:
      SetInteger(LoadLE<int32_t>(data));
      break;
    default:
      // The eight-byte types share a width but not a meaning, so the type decides whether the
      // bytes are a double, the raw scaled integer of a Currency or a plain 64-bit integer.
      if (FDataType == kTypeFloat) {
        SetDouble(LoadLE<double>(data));
      } else if (FDataType == kTypeDecimal) {
        SetCurrency(RoundCurr(Currency::FromRaw(LoadLE<int64_t>(data)), FScale));
      } else {
        SetLargeInt(LoadLE<int64_t>(data));
      }
      break;
  }
}

void TCVLValue::SetAsBlob(TCVLMemoryStream* Value) {
  SetNull(false);
  if (FDataType != kTypeBlob) ReportConversion(ReportText(), true);
  // A large object given its own stream already holds that content.
  if (Value != nullptr && Value == GetBlob()) return;
  // A null stream also arrives here, with the same arguments that Load uses to empty a large
  // object.
  SetBlob(Value, 0);
}

// ---- Boolean and numbers ---------------------------------------------------------------

void TCVLValue::SetAsBoolean(bool Value) {
  SetNull(false);
  if (IsTextValue()) {
    SetString(BooleanToSQLStr(Value));
    return;
  }
  switch (FDataType) {
    case kTypeBytes:
      // A byte value takes a Boolean only if it passes the one-byte test; otherwise the break
      // leads to the conversion report.
      if (!IsFixedBytes(1)) break;
      [[fallthrough]];
    case kTypeBoolean:
      SetBoolean(Value);
      return;
    case kTypeSmallInt:
      SetSmallInt(Value ? 1 : 0);
      return;
    case kTypeInteger:
      SetInteger(Value ? 1 : 0);
      return;
    case kTypeBigInt:
      SetLargeInt(Value ? 1 : 0);
      return;
    case kTypeFloat:
      SetDouble(Value ? 1.0 : 0.0);
      return;
    case kTypeDecimal:
      // A Currency holds its number multiplied by kScale, so True, the number 1, is kScale raw
      // units and not 1.
      SetCurrency(Currency::FromRaw(Value ? Currency::kScale : 0));
      return;
    default:
      break;
  }
  ReportConversion(BooleanToSQLStr(Value), true);
}

void TCVLValue::SetAsSmallInt(int16_t Value) {
  StoreInteger(Value, 16);
}

void TCVLValue::SetAsInteger(int32_t Value) {
  // StoreInteger's Integer case: every 32-bit number is in range.
  if (FDataType == kTypeInteger) {
    SetNonNullInteger(Value);
    return;
  }
  StoreInteger(Value, 32);
}

void TCVLValue::SetAsLargeInt(int64_t Value) {
  StoreInteger(Value, 64);
}

// Common path of the integer writers. Value arrives widened to 64 bits, and HostBits keeps the
// width of the caller's type. That width matters for byte values, dates, times and timestamps; the
// other types go by the number alone.
void TCVLValue::StoreInteger(int64_t Value, int32_t HostBits) {
  SetNull(false);
  if (IsTextValue()) {
    SetString(IntToString(Value));
    return;
  }
  switch (FDataType) {
    case kTypeBytes:
      // The host width must match the byte length exactly. A 32-bit 5 given to a two-byte value is
      // refused although it would fit.
      if (HostBits == 16 && IsFixedBytes(2)) {
        SetSmallInt(static_cast<int16_t>(Value));
        return;
      }
      if (HostBits == 32 && IsFixedBytes(4)) {
        SetInteger(static_cast<int32_t>(Value));
        return;
      }
      if (HostBits == 64 && IsFixedBytes(8)) {
        SetLargeInt(Value);
        return;
      }
      break;
    case kTypeBoolean:
      SetBoolean(Value > 0);  // only positive numbers are True
      return;
    case kTypeSmallInt:
      CheckWriteRange(Value, kSmallIntMin, kSmallIntMax);
      SetSmallInt(static_cast<int16_t>(Value));
      return;
    case kTypeInteger:
      CheckWriteRange(Value, kIntegerMin, kIntegerMax);
      SetInteger(static_cast<int32_t>(Value));
      return;
    case kTypeBigInt:
      SetLargeInt(Value);
      return;
    case kTypeFloat:
      SetDouble(static_cast<double>(Value));
      return;
    case kTypeDecimal: {
      int64_t raw = 0;
      // The builtin returns true when the product does not fit 64 bits, so a large BigInt is
      // reported as out of range instead of wrapping. No rounding to FScale is needed, since a
      // whole number has no decimals.
      if (__builtin_mul_overflow(Value, Currency::kScale, &raw))
        ReportRange(IntToString(Value), true, FDataType, FSubType);
      SetCurrency(Currency::FromRaw(raw));
      return;
    }
    case kTypeDate:
    case kTypeTime:
      // Dates and times are accepted from a 32-bit host number only, and not below 0.
      // SetAsSmallInt or SetAsLargeInt with the same number ends in a conversion report, not a
      // range report.
      if (HostBits != 32 || Value < 0) break;
      SetInteger(static_cast<int32_t>(Value));
      return;
    case kTypeTimeStamp:
      if (HostBits != 64 || Value < 0) break;
      SetLargeInt(Value);
      return;
    case kTypeYearMonthInterval:
      // The interval's ordinal setter takes 32 bits, so a 64-bit number is checked before the
      // cast.
      CheckWriteRange(Value, kIntegerMin, kIntegerMax);
      SetOrdinalYearMonthInterval(static_cast<int32_t>(Value));
      return;
    case kTypeDayTimeInterval:
      SetOrdinalDayTimeInterval(Value);
      return;
    default:
      break;
  }
  ReportConversion(IntToString(Value), true);
}

void TCVLValue::SetAsCurrency(Currency Value) {
  SetNull(false);
  if (IsTextValue()) {
    SetString(DecimalToSQLStr(Value, 0));
    return;
  }
  const int64_t whole = Value.Raw() / Currency::kScale;  // truncated toward zero
  switch (FDataType) {
    case kTypeBytes:
      if (!IsFixedBytes(8)) break;
      SetCurrency(Value);  // unrounded
      return;
    case kTypeBoolean:
      // The raw number is tested rather than the truncated one: 0.5 is True although its whole
      // part is 0.
      SetBoolean(Value.Raw() > 0);
      return;
    case kTypeSmallInt:
      // The check sees the number after truncation, so 32767.9 is stored as 32767, while 32768 is
      // refused.
      CheckWriteRange(whole, kSmallIntMin, kSmallIntMax);
      SetSmallInt(static_cast<int16_t>(whole));
      return;
    case kTypeInteger:
      CheckWriteRange(whole, kIntegerMin, kIntegerMax);
      SetInteger(static_cast<int32_t>(whole));
      return;
    case kTypeBigInt:
      // Dividing a 64-bit raw number by kScale cannot leave the 64-bit range, so no check is
      // needed.
      SetLargeInt(whole);
      return;
    case kTypeFloat:
      // The division is done in floating point on the raw number, which keeps the decimals that
      // whole has lost.
      SetDouble(static_cast<double>(Value.Raw()) / Currency::kScale);
      return;
    case kTypeDecimal:
      SetCurrency(RoundCurr(Value, FScale));
      return;
    default:
      break;
  }
  ReportConversion(DecimalToSQLStr(Value, 0), true);
}

void TCVLValue::SetAsDouble(double Value) {
  if (FDataType == kTypeFloat) {
    SetNonNullDouble(Value);
    return;
  }
  SetNull(false);
  if (IsTextValue()) {
    SetString(FloatToSQLStr(Value));
    return;
  }
  switch (FDataType) {
    case kTypeBytes:
      if (!IsFixedBytes(8)) break;
      [[fallthrough]];
    case kTypeFloat:
      SetDouble(Value);
      return;
    case kTypeBoolean:
      // A NaN compares false with 0.0, so it needs its own test to count as True. Zero and
      // negative numbers are False.
      SetBoolean(Value > 0.0 || std::isnan(Value));
      return;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      // A NaN is a conversion error. An infinity passes this line, survives the truncation and is
      // then reported as out of range by FitsInt64.
      if (std::isnan(Value)) break;
      const Extended truncated = std::trunc(static_cast<Extended>(Value));
      // This must come before the cast, because converting a floating number outside the 64-bit
      // range to an integer is undefined in C++. The narrower types are checked again below:
      // 40000.7 becomes 40000, which fits 64 bits but not a SmallInt.
      if (!FitsInt64(truncated))
        ReportRange(FloatToSQLStr(static_cast<double>(truncated)), true, FDataType, FSubType);
      const int64_t whole = static_cast<int64_t>(truncated);
      if (FDataType == kTypeSmallInt) {
        CheckWriteRange(whole, kSmallIntMin, kSmallIntMax);
        SetSmallInt(static_cast<int16_t>(whole));
      } else if (FDataType == kTypeInteger) {
        CheckWriteRange(whole, kIntegerMin, kIntegerMax);
        SetInteger(static_cast<int32_t>(whole));
      } else {
        SetLargeInt(whole);
      }
      return;
    }
    case kTypeDecimal: {
      if (std::isnan(Value)) break;
      // After rounding to FScale digits, the scaled product can still lie a hair below a whole
      // number. Rounding it to the nearest integer keeps the cast, which cuts toward zero, from
      // losing one raw unit.
      const Extended raw = std::nearbyint(RoundFloat(Value, FScale) * Currency::kScale);
      if (!FitsInt64(raw)) ReportRange(FloatToSQLStr(Value), true, FDataType, FSubType);
      SetCurrency(Currency::FromRaw(static_cast<int64_t>(raw)));
      return;
    }
    default:
      break;
  }
  ReportConversion(FloatToSQLStr(Value), true);
}

}  // namespace cvl
