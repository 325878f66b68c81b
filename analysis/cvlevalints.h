// The integer reads of evaluator values that the expression evaluator and
// the local statement evaluator's aggregates share: a stored integer read
// without conversion, and the encoded count of a date, time or timestamp.
#pragma once

#include <cstdint>

#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl::analysis {

constexpr bool IsIntegerType(int32_t DataType) noexcept {
  return DataType == kTypeSmallInt || DataType == kTypeInteger || DataType == kTypeBigInt;
}

constexpr bool IsTemporalType(int32_t DataType) noexcept {
  return DataType == kTypeDate || DataType == kTypeTime || DataType == kTypeTimeStamp;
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

/// The encoded count of a date (its day number), a time or a timestamp
/// (its milliseconds), or an integer: what an average of such values sums.
inline int64_t EncodedCount(const TCVLValue& V) {
  switch (V.GetDataType()) {
    case kTypeDate:
      return V.GetAsDate();
    case kTypeTime:
      return V.GetAsTime();
    case kTypeTimeStamp:
      return V.GetAsTimeStamp();
    default:
      return IntegerOf(V);
  }
}

}  // namespace cvl::analysis
