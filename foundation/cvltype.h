// Scalar types of the engine: Extended (80-bit floating point), Currency
// (fixed point counting ten-thousandths), and the byte arrays.
//
// The data type codes, subtypes and character sets of typed values follow
// below them (type descriptors: cvltypefunc.h).
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <vector>

namespace cvl {

/// The widest floating format of the processor (x87 80-bit extended).
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "Extended must have a 64-bit mantissa");

/// Fixed point with exactly four decimal places: a 64-bit integer counting
/// ten-thousandths (1.5 is stored as 15000).
class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() noexcept = default;
  static constexpr Currency FromRaw(int64_t raw) noexcept {
    Currency c;
    c.FRaw = raw;
    return c;
  }
  /// Whole units, without fraction.
  static constexpr Currency FromInt(int64_t units) noexcept { return FromRaw(units * kScale); }

  /// The stored integer (value × 10,000).
  constexpr int64_t Raw() const noexcept { return FRaw; }

  constexpr auto operator<=>(const Currency&) const noexcept = default;

 private:
  int64_t FRaw = 0;
};

/// The engine's growable array of bytes.
using TCVLBytes = std::vector<uint8_t>;
/// A run of bytes in memory.
using pCVLByteArray = uint8_t*;

}  // namespace cvl
