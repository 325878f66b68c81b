// Bitmaps of the common unit: numbered bits from 1 upwards.
//
// TCVLBitmap is a dense array of a fixed number of bits (handles in use,
// members of a character set, free lock slots). TCVLSparseBitmap covers every
// positive 32-bit number with a four-level tree of 256-bit nodes that exists
// only where bits are set, and can keep an object with each set bit (row sets,
// row locks, buffer indexes).
//
// Bit number 0 and negative numbers denote no bit: single-bit operations on
// them (or beyond the bitmap's range) do nothing and answer False.
//
// Not thread-safe: a bitmap is used by one thread at a time, or under its
// owner's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/cvlcommon.h"

namespace cvl {

/// The words of a dense bitmap (unsigned 32-bit, least significant bit first).
using TCVLLongWordArray = std::unique_ptr<uint32_t[]>;

/// A dense bitmap of BitCount bits; bit v lies in word (v − 1) div 32 at
/// position (v − 1) mod 32. The bits of the last word above the bit count are
/// always 0.
class TCVLBitmap : public TCVLBaseObject {
 public:
  TCVLBitmap() = default;

  int32_t GetBitCount() const noexcept { return FBitCount; }
  /// Resizes; kept bits stay, added bits are clear. A negative count is 0.
  void SetBitCount(int32_t value);

  /// Words in use, words allocated (a multiple of 8), the bit count rounded
  /// up to whole words, and the bits in use of a partial last word.
  int32_t GetWordCount() const noexcept { return FWordCount; }
  int32_t GetCapacity() const noexcept { return FCapacity; }
  int64_t GetAllocatedBitCount() const noexcept { return FAllocatedBitCount; }
  int32_t GetEdgeBitCount() const noexcept { return FEdgeBitCount; }

  /// False for a value outside 1..BitCount.
  bool BitSet(int32_t value) const noexcept;
  /// Both do nothing for a value outside 1..BitCount.
  void SetBit(int32_t value) noexcept;
  void ClearBit(int32_t value) noexcept;
  int32_t TotalBitsSet() const noexcept;

  /// The nearest set (clear) bit above value, never above the bit count; value
  /// is left alone when there is none.
  bool NextBitSet(int32_t& value) const noexcept;
  bool NextBitClear(int32_t& value) const noexcept;
  /// The nearest set (clear) bit below value, never below 1; value is left
  /// alone when there is none.
  bool PriorBitSet(int32_t& value) const noexcept;
  bool PriorBitClear(int32_t& value) const noexcept;

  /// Takes the set bits from value + 1 upwards, one at a time: each moves
  /// value onto it and adds 1 to resultValue; stops at a clear bit, at the bit
  /// count or when resultValue reaches maxBits. True when a bit was taken.
  bool NextBitsSet(int32_t& value, int32_t& resultValue, int32_t maxBits) const noexcept;
  /// The same downwards from value − 1.
  bool PriorBitsSet(int32_t& value, int32_t& resultValue, int32_t maxBits) const noexcept;

  /// Combine word by word with a source of the same bit count; where the
  /// source is shorter its missing bits count as clear, and source bits above
  /// this bit count are ignored.
  void AndBits(const TCVLBitmap& source) noexcept;
  void OrBits(const TCVLBitmap& source) noexcept;
  void XorBits(const TCVLBitmap& source) noexcept;
  /// Invert, clear or set every bit from 1 to the bit count.
  void NotBits() noexcept;
  void ClearBits() noexcept;
  void SetBits() noexcept;
  /// Takes the source's bit count and bits.
  void Assign(const TCVLBitmap& source);

 private:
  // Clears the bits of the last word above the bit count.
  void ClearEdge() noexcept;

  TCVLLongWordArray FBitmap;
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  // 64-bit: the largest bit count rounds up to 2^31.
  int64_t FAllocatedBitCount = 0;
  int32_t FEdgeBitCount = 0;
};

}  // namespace cvl
