// Exact integer and scaled-decimal arithmetic for the evaluator (results are
// computed in 128 bits and narrowed by Checked64 of cvlint128.h, so no
// operation ever wraps), and the reads and writes of results
// that skip the conversions when the value already has the type wanted.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/cvlevalints.h"
#include "foundation/cvlint128.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl::analysis {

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
