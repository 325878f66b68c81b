#include "foundation/cvlmath.h"

#include <charconv>
#include <cmath>
#include <string>
#include <thread>

#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

// The shortest text that reads back as X ("0.5", "1e+30", "inf", "nan").
std::u16string FloatText(Extended X) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, X);
  return ASCIIToUTF16(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

// A Currency as decimal text with its four places ("-1.2350").
std::u16string CurrencyText(Currency Value) {
  const int64_t raw = Value.Raw();
  const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  std::string text = raw < 0 ? "-" : "";
  text += std::to_string(magnitude / 10000);
  text += '.';
  text += fraction;
  return ASCIIToUTF16(text);
}

// 10 to the power Decimals (0 to 20); exact in Extended.
Extended PowerOfTen(int32_t Decimals) {
  Extended f = 1;
  for (int32_t i = 0; i < Decimals; ++i) f *= 10;
  return f;
}

// X within the 64-bit range after cutting toward zero; raises the range
// error of the named function otherwise (also for a NaN or an infinity).
int64_t CheckedTrunc(Extended X, const char16_t* Template) {
  const Extended t = std::trunc(X);
  if (!(t >= -0x1p63L && t < 0x1p63L)) throw ECVLException(1011, FormatString(Template, {FloatText(X)}));
  return static_cast<int64_t>(t);
}

constexpr const char16_t* kCeilRangeTemplate = u"The ceiling of %s is out of range";
constexpr const char16_t* kFloorRangeTemplate = u"The floor of %s is out of range";

// 10 to the power (4 − Decimals): the step of the scaled integer that a
// Currency with Decimals places keeps (Decimals 0 to 3).
int64_t CurrencyUnit(int32_t Decimals) {
  int64_t unit = 1;
  for (int32_t i = Decimals; i < 4; ++i) unit *= 10;
  return unit;
}

}  // namespace

int32_t WrapIncInteger(int32_t& Value, int32_t Increment) noexcept {
  int32_t next;
  if (Value == MaxInt || __builtin_add_overflow(Value, Increment, &next)) next = Increment;
  Value = next;
  return next;
}

int32_t LockedWrapIncInteger(std::atomic<int32_t>& Value, int32_t RestartValue) noexcept {
  for (;;) {
    int32_t current = Value.load();
    const int32_t next = current == MaxInt ? RestartValue : current + 1;
    if (Value.compare_exchange_strong(current, next)) return next;
    std::this_thread::yield();
  }
}

Extended ArcCos(Extended X) noexcept {
  return ArcTan2(std::sqrt((1 + X) * (1 - X)), X);
}
Extended ArcSin(Extended X) noexcept {
  return ArcTan2(X, std::sqrt(1 - X * X));
}
Extended ArcTan2(Extended Y, Extended X) noexcept {
  return std::atan2(Y, X);
}
Extended Tan(Extended X) noexcept {
  return std::tan(X);
}

Extended Cotan(Extended X) {
  const Extended t = std::tan(X);
  if (t == 0) throw ECVLException(1011, FormatString(u"The cotangent of %s is undefined", {FloatText(X)}));
  return 1 / t;
}

Extended RadToDeg(Extended X) noexcept {
  return X * 57.295779513082320877L;
}
Extended DegToRad(Extended X) noexcept {
  return X * 0.017453292519943295769L;
}
Extended Log10(Extended X) noexcept {
  return std::log10(X);
}
Extended Power(Extended Base, Extended Exponent) noexcept {
  return std::pow(Base, Exponent);
}

int64_t Ceil(Extended X) {
  int64_t result = CheckedTrunc(X, kCeilRangeTemplate);
  if (X > static_cast<Extended>(result)) {
    if (result == INT64_MAX) throw ECVLException(1011, FormatString(kCeilRangeTemplate, {FloatText(X)}));
    ++result;
  }
  return result;
}

int64_t Floor(Extended X) {
  int64_t result = CheckedTrunc(X, kFloorRangeTemplate);
  if (X < static_cast<Extended>(result)) {
    if (result == INT64_MIN) throw ECVLException(1011, FormatString(kFloorRangeTemplate, {FloatText(X)}));
    --result;
  }
  return result;
}

// The whole-number cuts are done in Extended (std::trunc) rather than through
// a 64-bit integer: inside the 64-bit range the result is the same, and a
// value beyond it has no fraction left to cut.

Extended TruncateFloat(Extended Value, int32_t Decimals) noexcept {
  if (Value == 0) return 0;
  if (Decimals > 20) Decimals = 20;
  if (Decimals <= 0) return std::trunc(Value);
  const Extended f = PowerOfTen(Decimals);
  const Extended eps = std::fmax(1E-16L, std::fabs(Value) * 1E-16L);
  return std::trunc((Value > 0 ? Value + eps : Value - eps) * f) / f;
}

Extended RoundFloat(Extended Value, int32_t Decimals) noexcept {
  if (Value == 0) return 0;
  if (Decimals > 20) Decimals = 20;
  const Extended half = Value > 0 ? 0.5L : -0.5L;
  if (Decimals <= 0) return std::trunc(Value + half);
  const Extended f = PowerOfTen(Decimals);
  return std::trunc(Value * f + half) / f;
}

// Currency works on the scaled integer exactly: cutting to Decimals places is
// cutting the integer to a multiple of 10^(4 − Decimals).

Currency TruncateCurr(Currency Value, int32_t Decimals) noexcept {
  if (Decimals >= 4) return Value;
  const int64_t unit = CurrencyUnit(Decimals < 0 ? 0 : Decimals);
  return Currency::FromRaw(Value.Raw() - Value.Raw() % unit);
}

Currency RoundCurr(Currency Value, int32_t Decimals) {
  if (Decimals >= 4) return Value;
  const int64_t unit = CurrencyUnit(Decimals < 0 ? 0 : Decimals);
  const int64_t raw = Value.Raw();
  int64_t steps = raw / unit;
  const int64_t rest = raw % unit;
  if (rest >= unit - rest) ++steps;   // positive half or more
  if (-rest >= unit + rest) --steps;  // negative half or more
  int64_t result;
  if (__builtin_mul_overflow(steps, unit, &result))
    throw ECVLException(1011,
                        FormatString(u"The rounded value of %s is out of range", {CurrencyText(Value)}));
  return Currency::FromRaw(result);
}

}  // namespace cvl
