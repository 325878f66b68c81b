// The engine's small numeric routines: minimum and maximum, the wrap-around
// counters that number objects, rows and file versions, the floating
// functions behind the SQL functions (ACOS, ASIN, ATAN2, TAN, COT, DEGREES,
// RADIANS, LOG10, POWER, CEILING, FLOOR), and truncation and rounding to a
// number of decimal places of floating and Currency values (SQL ROUND and
// TRUNCATE, the scale of Decimal values).
//
// Floating routines work in Extended precision. All routines are stateless;
// LockedWrapIncInteger may be called on one counter from many threads at
// once, WrapIncInteger may not.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/cvltype.h"

namespace cvl {

/// The largest 32-bit signed integer, where the counters wrap.
inline constexpr int32_t MaxInt = 2147483647;

inline int32_t Min(int32_t A, int32_t B) noexcept {
  return A < B ? A : B;
}
inline int64_t Min(int64_t A, int64_t B) noexcept {
  return A < B ? A : B;
}
inline int32_t Max(int32_t A, int32_t B) noexcept {
  return A > B ? A : B;
}
inline int64_t Max(int64_t A, int64_t B) noexcept {
  return A > B ? A : B;
}

/// Advances a counter: Value := Increment when Value is MaxInt (or when the
/// sum would leave the 32-bit range), else Value + Increment. Returns the new
/// Value.
int32_t WrapIncInteger(int32_t& Value, int32_t Increment) noexcept;

/// Advances a counter shared between threads by 1, restarting at
/// RestartValue after MaxInt, by compare and exchange in a loop (yielding the
/// processor between failed tries). Returns the value this call stored.
int32_t LockedWrapIncInteger(std::atomic<int32_t>& Value, int32_t RestartValue) noexcept;

/// ArcTan2(√((1 + X) × (1 − X)), X).
Extended ArcCos(Extended X) noexcept;
/// ArcTan2(X, √(1 − X × X)).
Extended ArcSin(Extended X) noexcept;
/// The angle of the point (X, Y), from −π to π.
Extended ArcTan2(Extended Y, Extended X) noexcept;
Extended Tan(Extended X) noexcept;
/// 1 / Tan(X); where the tangent is 0 (X is 0) raises error 1011.
Extended Cotan(Extended X);
Extended RadToDeg(Extended X) noexcept;
Extended DegToRad(Extended X) noexcept;
/// The decimal logarithm, as log₂(X) × log₁₀(2).
Extended Log10(Extended X) noexcept;
/// Base raised to Exponent as the platform's power function does.
Extended Power(Extended Base, Extended Exponent) noexcept;

/// The smallest integer not below X. A result outside the 64-bit range (and
/// a NaN or an infinity) raises error 1011.
int64_t Ceil(Extended X);
/// The largest integer not above X; range errors as for Ceil.
int64_t Floor(Extended X);

/// Value cut toward zero to Decimals places (at most 20). A tiny push away
/// from zero (1E-16 relative, at least 1E-16) keeps 0.29, held as 0.28999…,
/// at 0.29. Decimals ≤ 0 cuts to a whole number, never to tens.
Extended TruncateFloat(Extended Value, int32_t Decimals) noexcept;
/// Value rounded half away from zero to Decimals places (at most 20), with
/// no push. Decimals ≤ 0 rounds to a whole number, never to tens.
Extended RoundFloat(Extended Value, int32_t Decimals) noexcept;

/// Value cut toward zero to Decimals places; 4 or more keeps Value, 0 or
/// less cuts to a whole number.
Currency TruncateCurr(Currency Value, int32_t Decimals) noexcept;
/// Value rounded half away from zero to Decimals places; 4 or more keeps
/// Value, 0 or less rounds to a whole number. A result beyond the Currency
/// range raises error 1011.
Currency RoundCurr(Currency Value, int32_t Decimals);

}  // namespace cvl
