// Little-endian encoding of numbers: the byte order of every file, stream and
// message of the engine. Nothing else in the system writes or reads a
// multi-byte number byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cvl {

/// Writes value at p as sizeof(T) little-endian bytes (integers, float, double).
template <typename T>
inline void StoreLE(void* p, T value) noexcept {
  static_assert(std::is_arithmetic_v<T>);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof(T));
  } else {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    auto* out = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = bytes[sizeof(T) - 1 - i];
  }
}

/// Reads a sizeof(T)-byte little-endian value at p.
template <typename T>
inline T LoadLE(const void* p) noexcept {
  static_assert(std::is_arithmetic_v<T>);
  T value;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, sizeof(T));
  } else {
    unsigned char bytes[sizeof(T)];
    const auto* in = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = in[sizeof(T) - 1 - i];
    std::memcpy(&value, bytes, sizeof(T));
  }
  return value;
}

}  // namespace cvl
