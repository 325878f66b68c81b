#include "foundation/cvlbytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

std::u16string Decimal(int64_t value) {
  return ASCIIToUTF16(std::to_string(value));
}

// Raises the error of a byte range that does not lie inside its array.
[[noreturn]] void RaiseByteRangeError(int64_t offset, int64_t count, size_t length) {
  throw EGeneralException(u"Byte range outside the array (offset " + Decimal(offset) + u", count " +
                          Decimal(count) + u", length " + Decimal(static_cast<int64_t>(length)) + u")");
}

// Checks that the byte run [offset, offset + count) lies inside an array of
// length bytes (count ≥ 0).
void CheckByteRange(int64_t offset, int64_t count, size_t length) {
  if (offset < 0 || count < 0 || offset > static_cast<int64_t>(length) ||
      count > static_cast<int64_t>(length) - offset)
    RaiseByteRangeError(offset, count, length);
}

// Zeroes count units of unitSize bytes from unit offset.
void ClearUnits(TCVLBytes& bytes, int32_t offset, int32_t count, int64_t unitSize) {
  if (count <= 0 || bytes.empty()) return;
  const int64_t byteOffset = static_cast<int64_t>(offset) * unitSize;
  const int64_t byteCount = static_cast<int64_t>(count) * unitSize;
  CheckByteRange(byteOffset, byteCount, bytes.size());
  std::memset(bytes.data() + byteOffset, 0, static_cast<size_t>(byteCount));
}

}  // namespace

int32_t ByteLength(const TCVLBytes& bytes) noexcept {
  return static_cast<int32_t>(bytes.size());
}

int32_t CompareBytes(const TCVLBytes& a, int32_t aLength, const TCVLBytes& b, int32_t bLength) {
  CheckByteRange(0, aLength, a.size());
  CheckByteRange(0, bLength, b.size());
  const size_t common = static_cast<size_t>(std::min(aLength, bLength));
  const int diff = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (diff != 0) return diff < 0 ? -1 : 1;
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

int32_t CompareBytes(const TCVLBytes& a, const TCVLBytes& b) noexcept {
  const size_t common = std::min(a.size(), b.size());
  const int diff = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (diff != 0) return diff < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void MoveBytes(const TCVLBytes& source, int32_t sourceOffset, TCVLBytes& dest, int32_t destOffset,
               int32_t count) {
  if (count <= 0 || dest.empty()) return;
  CheckByteRange(sourceOffset, count, source.size());
  CheckByteRange(destOffset, count, dest.size());
  std::memmove(dest.data() + destOffset, source.data() + sourceOffset, static_cast<size_t>(count));
}

void ClearBytes(TCVLBytes& bytes, int32_t offset, int32_t count) {
  ClearUnits(bytes, offset, count, 1);
}
void ClearWords(TCVLBytes& bytes, int32_t offset, int32_t count) {
  ClearUnits(bytes, offset, count, 2);
}
void ClearLongWords(TCVLBytes& bytes, int32_t offset, int32_t count) {
  ClearUnits(bytes, offset, count, 4);
}

namespace detail {

void RaiseBlockSizeError(int64_t blockSize) {
  throw EGeneralException(u"Invalid block size " + Decimal(blockSize));
}

void RaiseBlockOffsetOverflow(int64_t value, int64_t blockSize) {
  throw EGeneralException(u"The value " + Decimal(value) + u" rounded up to a multiple of " +
                          Decimal(blockSize) + u" is out of range");
}

}  // namespace detail

// ---------------------------------------------------------------------------
// CRC-32 by slicing by eight: table k maps a byte to its contribution when k
// further bytes follow it, so one step folds eight bytes. Long runs are cut
// into blocks of three lanes that run as independent chains (the processor
// overlaps their look-ups); the lanes are joined with the linearity of the
// register: the register after lanes x and y is Shift(reg after x) xor the
// register of y started at 0, where Shift advances a register over one lane
// of zero bytes.

namespace {

using CRCTable = std::array<uint32_t, 256>;
using CRCTables = std::array<CRCTable, 8>;

constexpr CRCTables MakeCRCTables() {
  CRCTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
  return t;
}

constexpr CRCTables kCRCTables = MakeCRCTables();

// Bytes per lane; a block is three lanes.
constexpr size_t kCRCLane = 256;

// Shift as four byte tables: entry k of byte v is the shift of v << 8k.
constexpr std::array<CRCTable, 4> MakeShiftTables() {
  std::array<uint32_t, 32> basis{};
  for (size_t bit = 0; bit < 32; ++bit) {
    uint32_t x = 1u << bit;
    for (size_t i = 0; i < kCRCLane; ++i) x = kCRCTables[0][x & 0xFFu] ^ (x >> 8);
    basis[bit] = x;
  }
  std::array<CRCTable, 4> s{};
  for (size_t k = 0; k < 4; ++k)
    for (uint32_t v = 0; v < 256; ++v)
      for (size_t bit = 0; bit < 8; ++bit)
        if ((v & (1u << bit)) != 0) s[k][v] ^= basis[8 * k + bit];
  return s;
}

constexpr std::array<CRCTable, 4> kCRCShift = MakeShiftTables();

inline uint32_t ShiftLane(uint32_t x) {
  return kCRCShift[0][x & 0xFFu] ^ kCRCShift[1][(x >> 8) & 0xFFu] ^ kCRCShift[2][(x >> 16) & 0xFFu] ^
         kCRCShift[3][x >> 24];
}

// Folds the eight bytes at p into the register.
inline uint32_t CRCStep8(uint32_t crc, const uint8_t* p) {
  const auto& t = kCRCTables;
  const uint32_t lo = crc ^ LoadLE<uint32_t>(p);
  const uint32_t hi = LoadLE<uint32_t>(p + 4);
  return t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
         t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
}

}  // namespace

uint32_t UpdateCRC32(uint32_t crc, const void* data, size_t count) noexcept {
  const auto* p = static_cast<const uint8_t*>(data);
  while (count >= 3 * kCRCLane) {
    uint32_t a = crc;
    uint32_t b = 0;
    uint32_t c = 0;
    for (size_t i = 0; i < kCRCLane; i += 8) {
      a = CRCStep8(a, p + i);
      b = CRCStep8(b, p + kCRCLane + i);
      c = CRCStep8(c, p + 2 * kCRCLane + i);
    }
    crc = ShiftLane(ShiftLane(a) ^ b) ^ c;
    p += 3 * kCRCLane;
    count -= 3 * kCRCLane;
  }
  for (; count >= 8; count -= 8, p += 8) crc = CRCStep8(crc, p);
  for (; count > 0; --count, ++p) crc = kCRCTables[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
  return crc;
}

uint32_t CalculateCRC32(std::u16string_view text) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    return UpdateCRC32(kCRC32Start, text.data(), text.size() * sizeof(char16_t));
  } else {
    uint32_t crc = kCRC32Start;
    uint8_t buffer[512];
    size_t filled = 0;
    for (char16_t unit : text) {
      StoreLE<uint16_t>(buffer + filled, unit);
      filled += 2;
      if (filled == sizeof buffer) {
        crc = UpdateCRC32(crc, buffer, filled);
        filled = 0;
      }
    }
    return UpdateCRC32(crc, buffer, filled);
  }
}

}  // namespace cvl
