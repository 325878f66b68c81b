// The binary-coded decimal record of the dataset layer's field buffers, and
// its conversions to and from Currency.
//
// A record holds up to 32 decimal digits, two to a byte, most significant
// first (high nibble before low nibble), followed in the number by the
// decimal point after Precision − Scale digits. Its flat form is the 18
// bytes of the record in field order: Precision, SignScale, the 16 digit
// bytes. The typed values write and read it in their flat buffer form.
//
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/cvltype.h"

namespace cvl {

/// A decimal number of up to 32 digits with its scale and sign.
struct TCVLBcd {
  static constexpr int32_t kMaxDigits = 32;
  static constexpr uint8_t kNegative = 0x80;   ///< sign bit of SignScale
  static constexpr uint8_t kScaleMask = 0x3F;  ///< places bits of SignScale

  uint8_t Precision = 0;  ///< digits held, 1 to 32
  uint8_t SignScale = 0;  ///< bit 7: negative; bits 0 to 5: digits after the point
  std::array<uint8_t, kMaxDigits / 2> Digits{};

  /// Digit Index (0 = most significant) of the packed digits.
  uint8_t Digit(int32_t Index) const noexcept;
  void SetDigit(int32_t Index, uint8_t Value) noexcept;
};

/// Bytes of a record in a flat buffer.
inline constexpr int32_t kBcdRecordSize = 2 + TCVLBcd::kMaxDigits / 2;

/// Value as a record of Precision digits (1 to 32) of which Scale (0 to 4)
/// follow the point, rounded half away from zero to Scale places. False (and
/// Bcd untouched) when the arguments are out of range or the number needs
/// more digits than Precision.
bool CurrencyToBcd(Currency Value, int32_t Precision, int32_t Scale, TCVLBcd& Bcd) noexcept;

/// The record as Currency, rounded half away from zero to 4 places. False
/// (and Value untouched) for a malformed record (precision 0 or above 32,
/// scale above the precision, a digit nibble above 9) or a number beyond
/// the Currency range.
bool BcdToCurrency(const TCVLBcd& Bcd, Currency& Value) noexcept;

/// Writes the 18 bytes of the record at Dest.
void StoreBcd(const TCVLBcd& Bcd, uint8_t* Dest) noexcept;
/// Reads a record from the 18 bytes at Source.
TCVLBcd LoadBcd(const uint8_t* Source) noexcept;

}  // namespace cvl
