// Exact integer and scaled-decimal arithmetic for the evaluator (results are
// computed in 128 bits and refused with the range error when they leave 64
// bits, so no operation ever wraps), and the reads and writes of results
// that skip the conversions when the value already has the type wanted.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl::analysis {

__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

/// The decimal text of V with Scale digits after the point (0: none).
inline std::u16string Int128Text(Int128 V, int32_t Scale) {
  const bool negative = V < 0;
  UInt128 magnitude = negative ? -static_cast<UInt128>(V) : static_cast<UInt128>(V);
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (Scale > 0) {
    while (static_cast<int32_t>(digits.size()) <= Scale) digits.insert(digits.begin(), u'0');
    digits.insert(digits.end() - Scale, u'.');
  }
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

/// V as a 64-bit integer; outside that range, the range error of Result's
/// type naming V (read with Scale decimals).
inline int64_t Checked64(Int128 V, const TCVLValue& Result, int32_t Scale) {
  if (V < INT64_MIN || V > INT64_MAX)
    Result.RangeError(Int128Text(V, Scale), true, Result.GetDataType(), Result.GetSubType());
  return static_cast<int64_t>(V);
}

/// N / D rounded to the nearest integer, ties to even; D is not 0.
inline Int128 DivideRounded(Int128 N, Int128 D) {
  Int128 q = N / D;
  const Int128 r = N % D;
  if (r != 0) {
    const Int128 twice = (r < 0 ? -r : r) * 2;
    const Int128 divisor = D < 0 ? -D : D;
    const Int128 away = (N < 0) != (D < 0) ? -1 : 1;
    if (twice > divisor || (twice == divisor && (q & 1) != 0)) q += away;
  }
  return q;
}

/// The stored integer of a SmallInt, Integer or BigInt value (read raw:
/// the value's own type needs no conversion).
inline int64_t IntegerOf(const TCVLValue& V) {
  switch (V.GetDataType()) {
    case kTypeSmallInt:
      return V.GetSmallInt();
    case kTypeInteger:
      return V.GetInteger();
    case kTypeBigInt:
      return V.GetLargeInt();
    default:
      return V.GetAsLargeInt();
  }
}

/// Stores an integer result: directly when it fits the result's own
/// integer type, else through the converting setter (which raises the range
/// error for a value beyond the type).
inline void StoreInteger(TCVLValue& Result, int64_t V) {
  switch (Result.GetDataType()) {
    case kTypeSmallInt:
      if (V < INT16_MIN || V > INT16_MAX) break;
      Result.SetNull(false);
      Result.SetSmallInt(static_cast<int16_t>(V));
      return;
    case kTypeInteger:
      if (V < INT32_MIN || V > INT32_MAX) break;
      Result.SetNull(false);
      Result.SetInteger(static_cast<int32_t>(V));
      return;
    case kTypeBigInt:
      Result.SetNull(false);
      Result.SetLargeInt(V);
      return;
    default:
      break;
  }
  Result.SetAsLargeInt(V);
}

/// Stores a truth value: directly into a Boolean, else converted.
inline void StoreBoolean(TCVLValue& Result, bool V) {
  if (Result.GetDataType() != kTypeBoolean) {
    Result.SetAsBoolean(V);
    return;
  }
  Result.SetNull(false);
  Result.SetBoolean(V);
}

/// A truth value read: −1 NULL, 0 False, 1 True.
inline int32_t TruthOf(const TCVLValue& V) {
  if (V.GetNull()) return -1;
  if (V.GetDataType() == kTypeBoolean) return V.GetBoolean() ? 1 : 0;
  return V.GetAsBoolean() ? 1 : 0;
}

/// Stores a truth value; a negative one is NULL.
inline void StoreTruth(TCVLValue& Result, int32_t Truth) {
  if (Truth < 0)
    Result.SetAsNull(true);
  else
    StoreBoolean(Result, Truth != 0);
}

}  // namespace cvl::analysis
