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

// ---- Type descriptors: data type codes, subtypes, character sets ----
//
// A type descriptor is data type, subtype, length, scale, collation and the
// byte size that follows from them (kept consistent by cvltypefunc.h). The
// codes are stored in every configuration, catalog and table file.

/// Data type codes; 0 means unknown or not set.
inline constexpr int32_t kTypeUnknown = 0;
inline constexpr int32_t kTypeChar = 1;   ///< character: VarChar, Char, GUID
inline constexpr int32_t kTypeBytes = 2;  ///< bytes: VarByte, Byte, GUID
inline constexpr int32_t kTypeBlob = 3;   ///< large object: BLOB, CLOB
inline constexpr int32_t kTypeBoolean = 4;
inline constexpr int32_t kTypeSmallInt = 5;  ///< 16-bit integer
inline constexpr int32_t kTypeInteger = 6;   ///< 32-bit integer
inline constexpr int32_t kTypeBigInt = 7;    ///< 64-bit integer
inline constexpr int32_t kTypeFloat = 8;     ///< double precision
inline constexpr int32_t kTypeDecimal = 9;   ///< Currency storage, 19 digits, scale 0 to 4
inline constexpr int32_t kTypeDate = 10;
inline constexpr int32_t kTypeTime = 11;
inline constexpr int32_t kTypeTimeStamp = 12;
inline constexpr int32_t kTypeYearMonthInterval = 13;  ///< subtype: a set of kIntervalYear/Month
inline constexpr int32_t kTypeDayTimeInterval = 14;    ///< subtype: a set of kIntervalDay ... MSecond

/// Subtypes of character, bytes and large objects. 0 is variable length
/// (VarChar, VarByte), a BLOB, or "no subtype" for the other types.
inline constexpr int32_t kSubTypeNone = 0;
inline constexpr int32_t kSubTypeFixed = 130;  ///< fixed length: Char, Byte
inline constexpr int32_t kSubTypeGUID = 140;   ///< GUID text (38 characters) or bytes (16)
inline constexpr int32_t kSubTypeCLOB = 150;   ///< character large object

/// Interval parts: an interval subtype is the sum of the bits of its leading
/// part, its trailing part and every part between them.
inline constexpr int32_t kIntervalYear = 4;
inline constexpr int32_t kIntervalMonth = 2;
inline constexpr int32_t kIntervalDay = 128;
inline constexpr int32_t kIntervalHour = 64;
inline constexpr int32_t kIntervalMinute = 32;
inline constexpr int32_t kIntervalSecond = 16;
inline constexpr int32_t kIntervalMSecond = 8;

/// Character sets: the width of every string in files, streams and messages.
inline constexpr int32_t kCharacterSetANSI = 0;     ///< 8-bit text (UTF-8 bytes)
inline constexpr int32_t kCharacterSetUnicode = 1;  ///< UTF-16 code units, two bytes each

}  // namespace cvl
