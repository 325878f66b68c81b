// The dense bitmap.
#include <algorithm>
#include <bit>

#include "foundation/cvlbitmap.h"

namespace cvl {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Bits 0..pos of a word.
constexpr uint32_t MaskUpTo(uint32_t pos) noexcept {
  // Position 31 is handled apart because shifting a 32-bit value by 32 is undefined.
  return pos >= 31 ? kAllOnes : ((1u << (pos + 1)) - 1u);
}

}  // namespace

void TCVLBitmap::SetBitCount(int32_t value) {
  if (value < 0) value = 0;
  if (value == FBitCount) return;
  // Computed in 64 bits because adding 31 to a count near the int32 maximum would overflow. For
  // 300 bits this gives 320 allocated bits, 10 words, a capacity of 16 words and 12 edge bits.
  const int64_t allocated = (int64_t{value} + 31) / 32 * 32;
  const auto words = static_cast<int32_t>(allocated / 32);
  const int32_t capacity = (words + 7) / 8 * 8;
  if (capacity != FCapacity) {
    const int32_t kept = std::min(words, FWordCount);
    if (capacity > kInlineWords) {
      auto grown = std::make_unique<uint32_t[]>(static_cast<size_t>(capacity));  // zeroed
      std::copy(FWords, FWords + kept, grown.get());
      // The kept words must be copied before this assignment, since FWords may still point into
      // the array it frees.
      FBitmap = std::move(grown);
      FWords = FBitmap.get();
    } else {
      // Capacities 0 and 8 both use the inline words: nothing is copied onto itself.
      std::copy(FWords, FWords + kept, FInlineWords);
      // The inline words can hold old bits from before the bitmap moved to the heap, so those not
      // overwritten are zeroed.
      std::fill(FInlineWords + kept, FInlineWords + kInlineWords, 0u);
      FBitmap.reset();
      FWords = FInlineWords;
    }
    FCapacity = capacity;
  } else if (words < FWordCount) {
    // Dropped words are zeroed so that growing again within the same capacity finds its added bits
    // clear.
    std::fill(FWords + words, FWords + FWordCount, 0u);
  }
  FBitCount = value;
  FAllocatedBitCount = allocated;
  FWordCount = words;
  FEdgeBitCount = value % 32;
  // Runs last because it works on the new word count and edge; a shrink can leave set bits above
  // the new count in the last word.
  ClearEdge();
}

void TCVLBitmap::ClearEdge() noexcept {
  // An edge count of 0 means the last word is fully used and needs no mask.
  if (FEdgeBitCount != 0 && FWordCount > 0) {
    FWords[static_cast<size_t>(FWordCount - 1)] &= MaskUpTo(static_cast<uint32_t>(FEdgeBitCount - 1));
  }
}

int32_t TCVLBitmap::TotalBitsSet() const noexcept {
  int32_t total = 0;
  // Whole words can be counted because the unused bits of the last word are kept at 0.
  for (int32_t w = 0; w < FWordCount; ++w) total += std::popcount(FWords[static_cast<size_t>(w)]);
  return total;
}

bool TCVLBitmap::NextBitOf(int32_t& value, uint32_t flip) const noexcept {
  // Widened so that the largest int32 does not overflow; a negative value starts the search at bit
  // 1.
  const int64_t start = std::max<int64_t>(int64_t{value} + 1, 1);
  if (start > FBitCount) return false;
  const auto i = static_cast<uint32_t>(start - 1);
  uint32_t w = i >> 5;
  // The mask drops the bits below the start. From value 40 the search starts at word 1, position
  // 8; a hit at position 12 there is bit 1 * 32 + 12 + 1 = 45.
  uint32_t word = (FWords[w] ^ flip) & (kAllOnes << (i & 31));
  for (;;) {
    if (word != 0) {
      const int64_t bit = int64_t{w} * 32 + std::countr_zero(word) + 1;
      // Needed when searching for clear bits: the flip turns the unused bits of the last word into
      // ones, which must not count as hits.
      if (bit > FBitCount) return false;
      value = static_cast<int32_t>(bit);
      return true;
    }
    if (++w >= static_cast<uint32_t>(FWordCount)) return false;
    word = FWords[w] ^ flip;
  }
}

bool TCVLBitmap::PriorBitOf(int32_t& value, uint32_t flip) const noexcept {
  // A value above the bit count starts at the last bit. The mask below then hides the unused bits,
  // so a hit needs no further range check.
  const int64_t start = std::min<int64_t>(int64_t{value} - 1, FBitCount);
  if (start < 1) return false;
  const auto i = static_cast<uint32_t>(start - 1);
  uint32_t w = i >> 5;
  uint32_t word = (FWords[w] ^ flip) & MaskUpTo(i & 31);
  for (;;) {
    if (word != 0) {
      value = static_cast<int32_t>(int64_t{w} * 32 + (31 - std::countl_zero(word)) + 1);
      return true;
    }
    if (w == 0) return false;
    word = FWords[--w] ^ flip;
  }
}

bool TCVLBitmap::NextBitSet(int32_t& value) const noexcept {
  return NextBitOf(value, 0);
}

bool TCVLBitmap::NextBitClear(int32_t& value) const noexcept {
  return NextBitOf(value, kAllOnes);
}

bool TCVLBitmap::PriorBitSet(int32_t& value) const noexcept {
  return PriorBitOf(value, 0);
}

bool TCVLBitmap::PriorBitClear(int32_t& value) const noexcept {
  return PriorBitOf(value, kAllOnes);
}

bool TCVLBitmap::NextBitsSet(int32_t& value, int32_t& resultValue, int32_t maxBits) const noexcept {
  bool took = false;
  // resultValue is not reset, so a caller can add up a run over several calls; maxBits bounds the
  // total, not this call alone.
  while (resultValue < maxBits) {
    const int64_t next = int64_t{value} + 1;
    if (next < 1 || next > FBitCount || !BitSet(static_cast<int32_t>(next))) break;
    value = static_cast<int32_t>(next);
    ++resultValue;
    took = true;
  }
  return took;
}

bool TCVLBitmap::PriorBitsSet(int32_t& value, int32_t& resultValue, int32_t maxBits) const noexcept {
  bool took = false;
  while (resultValue < maxBits) {
    const int64_t prior = int64_t{value} - 1;
    if (prior < 1 || prior > FBitCount || !BitSet(static_cast<int32_t>(prior))) break;
    value = static_cast<int32_t>(prior);
    ++resultValue;
    took = true;
  }
  return took;
}

void TCVLBitmap::AndBits(const TCVLBitmap& source) noexcept {
  const int32_t common = std::min(FWordCount, source.FWordCount);
  for (int32_t w = 0; w < FWordCount; ++w) {
    const auto i = static_cast<size_t>(w);
    // Clearing words the source lacks treats its missing bits as 0. AND cannot set a bit, so the
    // edge stays clear.
    FWords[i] = w < common ? FWords[i] & source.FWords[i] : 0u;
  }
}

void TCVLBitmap::OrBits(const TCVLBitmap& source) noexcept {
  const int32_t common = std::min(FWordCount, source.FWordCount);
  for (int32_t w = 0; w < common; ++w)
    FWords[static_cast<size_t>(w)] |= source.FWords[static_cast<size_t>(w)];
  // A longer source can bring in bits above this bit count within the shared last word.
  ClearEdge();
}

void TCVLBitmap::XorBits(const TCVLBitmap& source) noexcept {
  const int32_t common = std::min(FWordCount, source.FWordCount);
  for (int32_t w = 0; w < common; ++w)
    FWords[static_cast<size_t>(w)] ^= source.FWords[static_cast<size_t>(w)];
  ClearEdge();
}

void TCVLBitmap::NotBits() noexcept {
  for (int32_t w = 0; w < FWordCount; ++w) FWords[static_cast<size_t>(w)] = ~FWords[static_cast<size_t>(w)];
  // Inverting whole words also sets the unused bits of the last one, which would spoil the counts
  // and searches.
  ClearEdge();
}

void TCVLBitmap::ClearBits() noexcept {
  if (FWordCount > 0) std::fill(FWords, FWords + FWordCount, 0u);
}

void TCVLBitmap::SetBits() noexcept {
  if (FWordCount > 0) std::fill(FWords, FWords + FWordCount, kAllOnes);
  ClearEdge();
}

void TCVLBitmap::Assign(const TCVLBitmap& source) {
  if (&source == this) return;
  // Gives both bitmaps the same word count, so the copy fits and brings an edge that is already
  // clear.
  SetBitCount(source.FBitCount);
  if (FWordCount > 0) {
    std::copy(source.FWords, source.FWords + FWordCount, FWords);
  }
}

}  // namespace cvl
