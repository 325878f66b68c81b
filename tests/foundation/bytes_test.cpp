/*
 * Checks the byte helpers: the CRC-32 register, unsigned comparison, rounding up to a block size,
 * copying with overlap and clearing by element width. BitwiseCRC is a slow reference for runs too
 * varied for fixed answers; the other tests use small tables or literal arrays. Bad arguments must
 * raise EGeneralException, and the copy and clear tests then compare the array to show that
 * nothing was written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"

namespace cvl {
namespace {

// The register update one byte at a time, straight from the polynomial.
uint32_t BitwiseCRC(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    // The lowest bit leaves first, and when it is 1 the polynomial is folded in: a register of 1
    // becomes 0xEDB88320, one of 2 just becomes 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc;
}

TEST(CRC32Test, KnownValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // This is the raw register without the final inversion; the usual CRC-32 of these bytes is its
  // complement, 0x352441C2.
  EXPECT_EQ(UpdateCRC32(kCRC32Start, abc, 3), 0xCADBBE3Du);
  EXPECT_EQ(CalculateCRC32(u"abc"), 0x526A854Fu);
  EXPECT_EQ(CalculateCRC32(u""), 0xFFFFFFFFu);
  EXPECT_EQ(UpdateCRC32(kCRC32Start, nullptr, 0), 0xFFFFFFFFu);
  // The text is hashed as UTF-16LE: a code unit above FF contributes its high byte.
  const uint8_t euro[] = {0xAC, 0x20};
  EXPECT_EQ(CalculateCRC32(u"\u20AC"), BitwiseCRC(kCRC32Start, euro, 2));
}

TEST(CRC32Test, LongAndUnalignedRunsMatchTheBitwiseRegister) {
  std::vector<uint8_t> data(5000);
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    // Unsigned arithmetic wraps, so the fixed seed gives the same data on every run. The top byte
    // is used because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  // Lengths around the 8-byte steps and the 768-byte blocks, from odd starts.
  for (size_t start : {0u, 1u, 3u, 7u}) {
    // The furthest read ends at 7 + 4990 = 4997, inside the 5000 bytes. 2311 is three 768-byte
    // blocks and 7 bytes more.
    for (size_t length : {0u, 1u, 7u, 8u, 9u, 767u, 768u, 769u, 1536u, 2311u, 4990u}) {
      EXPECT_EQ(UpdateCRC32(kCRC32Start, data.data() + start, length),
                BitwiseCRC(kCRC32Start, data.data() + start, length))
          << "start " << start << " length " << length;
    }
  }
  // A run fed in chunks gives the register of the whole run.
  uint32_t crc = kCRC32Start;
  // Five chunks of 997 make 4985 bytes, and the min cuts the sixth to the remaining 15.
  for (size_t at = 0; at < data.size(); at += 997)
    crc = UpdateCRC32(crc, data.data() + at, std::min<size_t>(997, data.size() - at));
  EXPECT_EQ(crc, BitwiseCRC(kCRC32Start, data.data(), data.size()));
}

TEST(CompareBytesTest, UnsignedBytesThenLength) {
  struct Case {
    TCVLBytes a;
    TCVLBytes b;
    int32_t result;
  };
  // The first differing byte decides before length does, so {2} is above {1, 0xFF}. 0x80 against
  // 0x7F would turn out the other way with signed bytes.
  const Case cases[] = {
      {{1, 2}, {1, 2, 3}, -1},
      {{1, 2, 3}, {1, 2}, 1},
      {{2}, {1, 0xFF}, 1},
      {{0x80}, {0x7F}, 1},
      {{}, {}, 0},
      {{}, {0}, -1},
      {{5, 6, 7}, {5, 6, 7}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareBytes(c.a, c.b), c.result);
    EXPECT_EQ(CompareBytes(c.a, ByteLength(c.a), c.b, ByteLength(c.b)), c.result);
  }
}

TEST(CompareBytesTest, LengthsLimitTheComparedRunAndAreChecked) {
  const TCVLBytes a = {1, 2, 9};
  const TCVLBytes b = {1, 2, 3, 4};
  EXPECT_EQ(CompareBytes(a, 2, b, 2), 0);
  EXPECT_EQ(CompareBytes(a, 2, b, 3), -1);
  EXPECT_EQ(CompareBytes(a, 3, b, 3), 1);
  EXPECT_EQ(CompareBytes(a, 0, b, 0), 0);
  EXPECT_THROW(CompareBytes(a, 4, b, 2), EGeneralException);
  EXPECT_THROW(CompareBytes(a, 1, b, -1), EGeneralException);
}

TEST(BlockOffsetTest, RoundsUpWithTruncatingDivision) {
  struct Case {
    int32_t value;
    int32_t block;
    int32_t result;
  };
  // A value with a remainder takes the truncated quotient plus one: 9 / 8 is 1, giving 16, and -9
  // / 8 is -1, giving 0. Exact multiples stay, -16 included.
  const Case cases[] = {{9, 8, 16},      {16, 8, 16}, {0, 8, 0},     {1, 256, 256},
                        {257, 256, 512}, {-9, 8, 0},  {-16, 8, -16}, {5, 1, 5}};
  for (const Case& c : cases) EXPECT_EQ(BlockOffset(c.value, c.block), c.result) << c.value << " " << c.block;
  const int64_t big = int64_t{1} << 40;
  // 2^40 is itself a multiple of 65536, so one more rounds to the next; the result needs 64 bits.
  EXPECT_EQ(BlockOffset(big + 1, 65536), big + 65536);
}

TEST(BlockOffsetTest, BadBlockSizeAndOverflowAreErrors) {
  EXPECT_THROW(BlockOffset(9, 0), EGeneralException);
  EXPECT_THROW(BlockOffset(9, -8), EGeneralException);
  // The next multiple of 8 is 2^31, which int32_t cannot hold. The largest value less 7 is
  // 2147483640, already a multiple, and must pass.
  EXPECT_THROW(BlockOffset(std::numeric_limits<int32_t>::max(), 8), EGeneralException);
  EXPECT_EQ(BlockOffset(std::numeric_limits<int32_t>::max() - 7, 8), std::numeric_limits<int32_t>::max() - 7);
}

TEST(MoveBytesTest, CopiesAndHandlesOverlap) {
  TCVLBytes dest(5, 0);
  MoveBytes(TCVLBytes{7, 8, 9}, 1, dest, 3, 2);
  EXPECT_EQ(dest, (TCVLBytes{0, 0, 0, 8, 9}));

  TCVLBytes run = {1, 2, 3, 4, 5, 6};
  // Copying upwards byte by byte would reread bytes already overwritten and give 1 2 1 2 1 2.
  MoveBytes(run, 0, run, 2, 4);  // forward overlap
  EXPECT_EQ(run, (TCVLBytes{1, 2, 1, 2, 3, 4}));
  run = {1, 2, 3, 4, 5, 6};
  // Here copying downwards would be the wrong order and give 5 6 5 6 5 6.
  MoveBytes(run, 2, run, 0, 4);  // backward overlap
  EXPECT_EQ(run, (TCVLBytes{3, 4, 5, 6, 5, 6}));
}

TEST(MoveBytesTest, NothingForNoCountOrEmptyDestAndRangesAreChecked) {
  TCVLBytes dest = {1, 2, 3};
  TCVLBytes empty;
  MoveBytes(TCVLBytes{9, 9}, 0, dest, 0, 0);
  MoveBytes(TCVLBytes{9, 9}, 0, dest, 0, -5);
  // An empty destination makes the call do nothing, even with a count of 2, whereas a range past
  // the end of a filled one is an error.
  MoveBytes(TCVLBytes{9, 9}, 0, empty, 0, 2);
  EXPECT_EQ(dest, (TCVLBytes{1, 2, 3}));
  EXPECT_TRUE(empty.empty());

  EXPECT_THROW(MoveBytes(TCVLBytes{9, 9}, 1, dest, 0, 2), EGeneralException);
  EXPECT_THROW(MoveBytes(TCVLBytes{9, 9}, 0, dest, 2, 2), EGeneralException);
  EXPECT_THROW(MoveBytes(TCVLBytes{9, 9}, -1, dest, 0, 1), EGeneralException);
  EXPECT_EQ(dest, (TCVLBytes{1, 2, 3}));
}

TEST(ClearBytesTest, ClearsInBytesWordsAndLongWords) {
  using Clear = void (*)(TCVLBytes&, int32_t, int32_t);
  struct Case {
    Clear clear;
    int32_t offset;
    int32_t count;
    TCVLBytes result;
  };
  // Offset and count are in elements, not bytes: ClearWords from 1 for 2 clears bytes 2 to 5, and
  // ClearLongWords from 1 for 1 clears bytes 4 to 7.
  const Case cases[] = {
      {ClearBytes, 1, 2, {1, 0, 0, 4, 5, 6, 7, 8}},     {ClearWords, 1, 2, {1, 2, 0, 0, 0, 0, 7, 8}},
      {ClearLongWords, 1, 1, {1, 2, 3, 4, 0, 0, 0, 0}}, {ClearLongWords, 0, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
      {ClearBytes, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}},     {ClearWords, 0, -1, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    TCVLBytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    c.clear(bytes, c.offset, c.count);
    EXPECT_EQ(bytes, c.result) << c.offset << " " << c.count;
  }
  TCVLBytes empty;
  ClearLongWords(empty, 0, 4);
  EXPECT_TRUE(empty.empty());
}

TEST(ClearBytesTest, RangesBeyondTheArrayAreErrors) {
  TCVLBytes bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THROW(ClearBytes(bytes, 7, 2), EGeneralException);
  // Words 3 and 4 would be bytes 6 to 9 of an array that ends at 7.
  EXPECT_THROW(ClearWords(bytes, 3, 2), EGeneralException);
  EXPECT_THROW(ClearLongWords(bytes, 1, 2), EGeneralException);
  EXPECT_THROW(ClearBytes(bytes, -1, 1), EGeneralException);
  // Four times this offset does not fit in 32 bits, so the range check must not be fooled by a
  // wrapped product.
  EXPECT_THROW(ClearLongWords(bytes, std::numeric_limits<int32_t>::max(), 1), EGeneralException);
  EXPECT_EQ(bytes, (TCVLBytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace cvl
