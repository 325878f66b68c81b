// Exact 128-bit intermediates of integer and scaled-decimal arithmetic: a
// result is computed in 128 bits, then narrowed with a range check, so no
// operation ever wraps. A value that does not fit raises the range error of
// the result's type, naming the exact value as decimal text.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cvlvalue.h"

namespace cvl {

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

/// V when it lies in Low..High; else the range error of Result's type
/// naming V (read with Scale decimals).
inline int64_t Checked64(Int128 V, const TCVLValue& Result, int32_t Scale, int64_t Low = INT64_MIN,
                         int64_t High = INT64_MAX) {
  if (V < Low || V > High)
    Result.RangeError(Int128Text(V, Scale), true, Result.GetDataType(), Result.GetSubType());
  return static_cast<int64_t>(V);
}

}  // namespace cvl
