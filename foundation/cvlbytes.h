// Byte arrays, block rounding and the engine's CRC-32.
//
// Routines over TCVLBytes (length, unsigned comparison, overlap-safe copy,
// clearing in bytes, 16-bit and 32-bit words), BlockOffset (rounding a size up
// to a multiple of a block), and the engine's CRC-32: the reflected CRC-32 of
// polynomial 04C11DB7 hex, started at FFFFFFFF hex and returned without the
// final inversion (the bitwise complement of the usual CRC-32 value).
//
// Offsets and counts are checked against the arrays: a range outside an array
// raises EGeneralException and never touches memory. Pure functions without
// state; safe from any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "foundation/cvltype.h"

namespace cvl {

/// The number of bytes of the array (0 for an empty array).
int32_t ByteLength(const TCVLBytes& bytes) noexcept;

/// Compares the first aLength bytes of a with the first bLength bytes of b as
/// unsigned bytes: the first difference decides, else the longer run is
/// greater. Returns −1, 0 or 1. A length outside its array is an error.
int32_t CompareBytes(const TCVLBytes& a, int32_t aLength, const TCVLBytes& b, int32_t bLength);
/// The same over the two whole arrays.
int32_t CompareBytes(const TCVLBytes& a, const TCVLBytes& b) noexcept;

/// Copies count bytes from source at sourceOffset to dest at destOffset; the
/// runs may overlap (also within one array). Nothing happens when count ≤ 0
/// or dest is empty.
void MoveBytes(const TCVLBytes& source, int32_t sourceOffset, TCVLBytes& dest, int32_t destOffset,
               int32_t count);

/// Zeroes count bytes from byte offset; nothing when count ≤ 0 or the array is empty.
void ClearBytes(TCVLBytes& bytes, int32_t offset, int32_t count);
/// Zeroes count 16-bit words from word offset (bytes 2×offset to 2×(offset+count)−1).
void ClearWords(TCVLBytes& bytes, int32_t offset, int32_t count);
/// Zeroes count 32-bit words from word offset (bytes 4×offset to 4×(offset+count)−1).
void ClearLongWords(TCVLBytes& bytes, int32_t offset, int32_t count);

namespace detail {
[[noreturn]] void RaiseBlockSizeError(int64_t blockSize);
[[noreturn]] void RaiseBlockOffsetOverflow(int64_t value, int64_t blockSize);
}  // namespace detail

/// value rounded up to a multiple of blockSize with truncating signed
/// division: value itself when value mod blockSize is 0, else
/// (value div blockSize) × blockSize + blockSize. Works in the type of value
/// (32- or 64-bit). A block size below 1, or a result beyond the type's
/// range, is an error.
template <std::signed_integral T>
T BlockOffset(T value, std::type_identity_t<T> blockSize) {
  if (blockSize < 1) detail::RaiseBlockSizeError(blockSize);
  const T remainder = value % blockSize;
  if (remainder == 0) return value;
  const T base = value - remainder;  // (value div blockSize) × blockSize
  T result;
  if (__builtin_add_overflow(base, blockSize, &result)) detail::RaiseBlockOffsetOverflow(value, blockSize);
  return result;
}

/// The CRC register's starting value.
inline constexpr uint32_t kCRC32Start = 0xFFFFFFFFu;

/// Runs the engine's CRC-32 over count bytes at data, continuing from the
/// register crc (kCRC32Start for a new run), and returns the new register.
/// The register is never inverted, so a long run can be fed in chunks.
uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t count) noexcept;

/// The engine's CRC-32 of a text over all 2×length bytes of its UTF-16
/// little-endian code units (FFFFFFFF hex for the empty text).
uint32_t CalculateCRC32(std::u16string_view text) noexcept;

}  // namespace cvl
