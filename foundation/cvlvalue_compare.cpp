// TCVLValue: ordering against another value. NULL comes first; values of one
// data type compare their stored data, values of different types convert
// the other value to this value's type.
//
// Numbers order consistently in both directions: integers against Decimals
// exactly, integers against a Float in extended precision, a Decimal against
// a Float as the decimal number the Float stands for (below), and a NaN
// equals a NaN and follows every other number (+INF included), so that a
// sort or an index never meets a value that is unequal to itself.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/cvlbytes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

constexpr int64_t kCurrencyScale = Currency::kScale;

// Wide enough for a currency's digits scaled to a Float's shortest decimal.
__extension__ using WideDecimal = __int128;

template <typename T>
int32_t Sign(T A, T B) noexcept {
  return A < B ? -1 : (B < A ? 1 : 0);
}

// Floating numbers in a total order: NaN equals NaN and is the greatest.
int32_t CompareFloat(Extended A, Extended B) noexcept {
  const bool aNaN = std::isnan(A);
  const bool bNaN = std::isnan(B);
  if (aNaN || bNaN) return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
  return Sign(A, B);
}

// Unsigned bytes up to the shorter run, then the longer run is greater.
int32_t CompareRuns(const uint8_t* A, int32_t ALength, const uint8_t* B, int32_t BLength) noexcept {
  const int32_t common = std::min(ALength, BLength);
  if (common > 0) {
    const int result = std::memcmp(A, B, static_cast<size_t>(common));
    if (result != 0) return result < 0 ? -1 : 1;
  }
  return Sign(ALength, BLength);
}

// Whole units against a Currency (ten-thousandths), without overflow: the
// units decide unless they equal the Currency's whole part.
int32_t CompareUnitsWithCurrency(int64_t Units, int64_t Raw) noexcept {
  const int64_t whole = Raw / kCurrencyScale;
  const int64_t fraction = Raw % kCurrencyScale;
  if (Units != whole) return Sign(Units, whole);
  return Sign<int64_t>(0, fraction);
}

// A Decimal (Raw ten-thousandths) against a Float taken as the shortest
// decimal number that reads back as the same double: the Float 0.3 stands
// for 0.3, not for 0.299999999999999988898 that the binary double holds, so
// it equals the Decimal 0.30, while the Float 1.00004 still lies above the
// Decimal 1.0000. The comparison is exact. The shortest decimals of doubles
// keep the doubles' order, so the order stays one total order over both
// types.
int32_t CompareCurrencyWithFloat(int64_t Raw, double Number) noexcept {
  if (std::isnan(Number)) return -1;
  // Every currency lies within +-9.3e14: a Float beyond 1e15 decides by its
  // sign (the infinities too).
  if (!(std::fabs(Number) < 1e15)) return Number > 0 ? -1 : 1;
  if (Number == 0) return Sign<int64_t>(Raw, 0);
  char text[40];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, Number, std::chars_format::scientific);
  if (written.ec != std::errc()) return CompareFloat(static_cast<Extended>(Raw), Number * kCurrencyScale);
  // D.DDDDe+XX: the digits as one integer, then the power of ten they scale by.
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  WideDecimal digits = 0;
  int32_t fractionDigits = 0;
  bool inFraction = false;
  for (; p < written.ptr && *p != 'e'; ++p) {
    if (*p == '.') {
      inFraction = true;
      continue;
    }
    digits = digits * 10 + (*p - '0');
    if (inFraction) ++fractionDigits;
  }
  int32_t exponent = 0;
  if (p < written.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), written.ptr, exponent);
  if (negative) digits = -digits;
  // Number * 10,000 = digits * 10^power.
  const int32_t power = exponent - fractionDigits + 4;
  WideDecimal left = Raw;
  WideDecimal right = digits;
  if (power >= 0) {
    // |Number| < 1e15, so digits * 10^power < 1e19.
    for (int32_t i = 0; i < power; ++i) right *= 10;
  } else if (power >= -18) {
    // |Raw| < 9.3e18, so Raw * 10^18 stays within 128 bits.
    for (int32_t i = 0; i < -power; ++i) left *= 10;
  } else {
    // 17 digits at most scaled below 10^-18: a Float below a millionth, and
    // any Decimal but 0 (a ten-thousandth at least) lies beyond it.
    if (Raw != 0) return Sign<int64_t>(Raw, 0);
    return digits > 0 ? -1 : 1;
  }
  return Sign(left, right);
}

bool IsIntegerType(int32_t DataType) noexcept {
  return DataType == kTypeSmallInt || DataType == kTypeInteger || DataType == kTypeBigInt;
}

bool IsCharacterData(int32_t DataType, int32_t SubType) noexcept {
  return DataType == kTypeChar || (DataType == kTypeBlob && SubType == kSubTypeCLOB);
}

// The stored number of a SmallInt, Integer or BigInt value.
int64_t StoredInteger(const TCVLValue& Value) {
  switch (Value.GetDataType()) {
    case kTypeSmallInt:
      return Value.GetSmallInt();
    case kTypeInteger:
      return Value.GetInteger();
    default:
      return Value.GetLargeInt();
  }
}

}  // namespace

int32_t TCVLValue::Compare(const TCVLValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                           int32_t CompareCollation) const {
  const bool thisNull = GetNull();
  const bool otherNull = ValueToCompare.GetNull();
  if (thisNull || otherNull) return thisNull == otherNull ? 0 : (thisNull ? -1 : 1);
  const TCVLValue& other = ValueToCompare;
  if (FDataType != other.FDataType)
    return ConvertAndCompare(other, PartialLength, CaseInsensitive, CompareCollation);
  switch (FDataType) {
    case kTypeChar:
    case kTypeBlob: {
      int32_t length1 = 0;
      int32_t length2 = 0;
      if (!IsCharacterData(FDataType, FSubType)) {
        const uint8_t* bytes1 = GetRawBytes(length1);
        const uint8_t* bytes2 = other.GetRawBytes(length2);
        return CompareRuns(bytes1, length1, bytes2, length2);
      }
      if (FCharacterSet != kCharacterSetANSI && FCharacterSet != kCharacterSetUnicode) return 0;
      if (other.FCharacterSet != FCharacterSet)  // stored forms differ: compare the texts
        return CompareStrings(CompareCollation, GetString(), other.GetString(), PartialLength,
                              CaseInsensitive);
      if (FCharacterSet == kCharacterSetANSI) {
        const uint8_t* text1 = GetRawAnsiString(length1);
        const uint8_t* text2 = other.GetRawAnsiString(length2);
        return CompareStrings(CompareCollation, text1, length1, text2, length2, PartialLength,
                              CaseInsensitive);
      }
      const char16_t* text1 = GetRawUnicodeString(length1);
      const char16_t* text2 = other.GetRawUnicodeString(length2);
      return CompareStrings(CompareCollation, text1, length1, text2, length2, PartialLength, CaseInsensitive);
    }
    case kTypeBytes: {
      int32_t length1 = 0;
      int32_t length2 = 0;
      const uint8_t* bytes1 = GetRawBytes(length1);
      const uint8_t* bytes2 = other.GetRawBytes(length2);
      return CompareRuns(bytes1, length1, bytes2, length2);
    }
    case kTypeBoolean:
      return Sign<int32_t>(GetBoolean(), other.GetBoolean());
    case kTypeSmallInt:
      return Sign(GetSmallInt(), other.GetSmallInt());
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeYearMonthInterval:
      return Sign(GetInteger(), other.GetInteger());
    case kTypeBigInt:
    case kTypeTimeStamp:
    case kTypeDayTimeInterval:
      return Sign(GetLargeInt(), other.GetLargeInt());
    case kTypeFloat:
      return CompareFloat(GetDouble(), other.GetDouble());
    case kTypeDecimal:
      return Sign(GetCurrency().Raw(), other.GetCurrency().Raw());
    default:
      return 0;
  }
}

// An integer against a text, bytes, a large object, a date, time, timestamp
// or interval compares as that other value orders itself against the
// integer, with the sign turned, so that both directions agree.
int32_t TCVLValue::ConvertAndCompare(const TCVLValue& ValueToCompare, int32_t PartialLength,
                                     bool CaseInsensitive, int32_t CompareCollation) const {
  const TCVLValue& other = ValueToCompare;
  const int32_t otherType = other.FDataType;
  switch (FDataType) {
    case kTypeChar:
    case kTypeBlob:
      if (IsCharacterData(FDataType, FSubType))
        return CompareStrings(CompareCollation, GetString(), other.GetAsString(), PartialLength,
                              CaseInsensitive);
      return CompareBytes(GetBytes(), other.GetAsBytes());
    case kTypeBytes:
      return CompareBytes(GetBytes(), other.GetAsBytes());
    case kTypeBoolean:
      return Sign<int32_t>(GetBoolean(), other.GetAsBoolean());
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt: {
      const int64_t units = StoredInteger(*this);
      if (otherType == kTypeBoolean || IsIntegerType(otherType)) return Sign(units, other.GetAsLargeInt());
      if (otherType == kTypeFloat) return CompareFloat(static_cast<Extended>(units), other.GetDouble());
      if (otherType == kTypeDecimal) return CompareUnitsWithCurrency(units, other.GetCurrency().Raw());
      return -other.ConvertAndCompare(*this, PartialLength, CaseInsensitive, CompareCollation);
    }
    case kTypeFloat: {
      const Extended number = GetDouble();
      if (IsIntegerType(otherType)) return CompareFloat(number, static_cast<Extended>(StoredInteger(other)));
      if (otherType == kTypeDecimal) return -CompareCurrencyWithFloat(other.GetCurrency().Raw(), GetDouble());
      return CompareFloat(number, other.GetAsDouble());
    }
    case kTypeDecimal: {
      const int64_t raw = GetCurrency().Raw();
      if (IsIntegerType(otherType)) return -CompareUnitsWithCurrency(StoredInteger(other), raw);
      if (otherType == kTypeFloat) return CompareCurrencyWithFloat(raw, other.GetDouble());
      return Sign(raw, other.GetAsCurrency().Raw());
    }
    case kTypeDate:
      return Sign(GetInteger(), other.GetAsDate());
    case kTypeTime:
      return Sign(GetInteger(), other.GetAsTime());
    case kTypeTimeStamp:
      if (otherType == kTypeDate) return Sign(GetAsDate(), other.GetInteger());
      return Sign(GetLargeInt(), other.GetAsTimeStamp());
    case kTypeYearMonthInterval:
      return Sign(GetInteger(), other.GetYearMonthInterval(FSubType));
    case kTypeDayTimeInterval:
      return Sign(GetLargeInt(), other.GetDayTimeInterval(FSubType));
    default:
      return 0;
  }
}

}  // namespace cvl
