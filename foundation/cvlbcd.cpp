// Binary-coded decimal records and their Currency conversions.
#include "foundation/cvlbcd.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace cvl {

namespace {

// Indexed by the number of decimal places to drop or add, 0 to 4.
constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000};
constexpr int32_t kCurrencyPlaces = 4;

}  // namespace

uint8_t TCVLBcd::Digit(int32_t Index) const noexcept {
  // Out-of-range digits read as 0 and SetDigit ignores them, so neither can touch memory outside
  // the array.
  if (Index < 0 || Index >= kMaxDigits) return 0;
  const uint8_t pair = Digits[static_cast<size_t>(Index / 2)];
  return Index % 2 == 0 ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0x0F);
}

void TCVLBcd::SetDigit(int32_t Index, uint8_t Value) noexcept {
  if (Index < 0 || Index >= kMaxDigits) return;
  uint8_t& pair = Digits[static_cast<size_t>(Index / 2)];
  if (Index % 2 == 0)
    pair = static_cast<uint8_t>((pair & 0x0F) | ((Value & 0x0F) << 4));
  else
    pair = static_cast<uint8_t>((pair & 0xF0) | (Value & 0x0F));
}

bool CurrencyToBcd(Currency Value, int32_t Precision, int32_t Scale, TCVLBcd& Bcd) noexcept {
  if (Precision < 1 || Precision > TCVLBcd::kMaxDigits || Scale < 0 || Scale > kCurrencyPlaces ||
      Scale > Precision)
    return false;
  const int64_t raw = Value.Raw();
  // Negating in unsigned arithmetic keeps the smallest int64 valid: its magnitude 2^63 does not
  // fit a signed value.
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const uint64_t divisor = kPow10[kCurrencyPlaces - Scale];
  uint64_t units = magnitude / divisor;
  // With Scale 2 the divisor is 100: raw 12345 (1.2345) gives 123 because 45 * 2 < 100, while raw
  // 12350 gives 124.
  if (divisor > 1 && (magnitude % divisor) * 2 >= divisor) ++units;  // half away from zero
  TCVLBcd result;
  result.Precision = static_cast<uint8_t>(Precision);
  result.SignScale = static_cast<uint8_t>(Scale);
  // A negative amount that rounds to zero gets no sign bit, so no negative zero is produced.
  if (raw < 0 && units != 0) result.SignScale |= TCVLBcd::kNegative;
  // Fills from the last digit backwards, which leaves leading zeros in front of a short number.
  for (int32_t i = Precision - 1; i >= 0; --i) {
    result.SetDigit(i, static_cast<uint8_t>(units % 10));
    units /= 10;
  }
  if (units != 0) return false;  // more digits than the precision holds
  Bcd = result;
  return true;
}

bool BcdToCurrency(const TCVLBcd& Bcd, Currency& Value) noexcept {
  const int32_t precision = Bcd.Precision;
  const int32_t scale = Bcd.SignScale & TCVLBcd::kScaleMask;
  if (precision < 1 || precision > TCVLBcd::kMaxDigits || scale > precision) return false;
  // Checks every digit, including those the rounding below drops, so a malformed tail still
  // rejects the record.
  for (int32_t i = 0; i < precision; ++i)
    if (Bcd.Digit(i) > 9) return false;
  const bool negative = (Bcd.SignScale & TCVLBcd::kNegative) != 0;
  // The negative range reaches one unit further than the positive one.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  // The integer digits and up to four places, then rounding or scaling to
  // exactly four places.
  const int32_t kept = precision - scale + std::min(scale, kCurrencyPlaces);
  uint64_t units = 0;
  for (int32_t i = 0; i < kept; ++i) {
    const uint64_t digit = Bcd.Digit(i);
    // Tested before the multiplication, so units * 10 + digit can never pass limit.
    if (units > (limit - digit) / 10) return false;
    units = units * 10 + digit;
  }
  if (scale > kCurrencyPlaces) {
    // Only the first dropped digit decides: 1.23456 keeps 12345, sees the 6 and becomes 12346.
    if (Bcd.Digit(kept) >= 5) {
      if (units == limit) return false;
      ++units;
    }
  } else {
    // Fewer than four places are scaled up: 1.23 is read as 123 and multiplied by 100 to 12300.
    const uint64_t factor = kPow10[kCurrencyPlaces - scale];
    if (units > limit / factor) return false;
    units *= factor;
  }
  Value = Currency::FromRaw(negative ? static_cast<int64_t>(0 - units) : static_cast<int64_t>(units));
  return true;
}

void StoreBcd(const TCVLBcd& Bcd, uint8_t* Dest) noexcept {
  Dest[0] = Bcd.Precision;
  Dest[1] = Bcd.SignScale;
  std::memcpy(Dest + 2, Bcd.Digits.data(), Bcd.Digits.size());
}

// Copies the bytes without checking them; BcdToCurrency is where a malformed record is rejected.
TCVLBcd LoadBcd(const uint8_t* Source) noexcept {
  TCVLBcd bcd;
  bcd.Precision = Source[0];
  bcd.SignScale = Source[1];
  std::memcpy(bcd.Digits.data(), Source + 2, bcd.Digits.size());
  return bcd;
}

}  // namespace cvl
