// A set of 64-bit integers asked for membership at every row of a scan (the
// keys of an IN sub-query's result): one array of keys, open addressing
// with linear probing, at most half full. A probe is a multiplication and,
// mostly, one slot read; a node-based set divided by its bucket count and
// followed a pointer to each node it compared.
//
// The smallest integer marks an empty slot; as a key it is kept aside.
//
// Private to the cursors area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace cvl {

class TCVLIntegerSet {
 public:
  /// Adds Key (again: nothing).
  void Insert(int64_t Key) {
    if (Key == kEmpty) {
      FHasEmptyKey = true;
      return;
    }
    if (2 * (FCount + 1) > FSlots.size()) Grow();
    int64_t& slot = FSlots[SlotOf(Key)];
    if (slot == kEmpty) {
      slot = Key;
      ++FCount;
    }
  }

  bool Contains(int64_t Key) const noexcept {
    if (Key == kEmpty) return FHasEmptyKey;
    return !FSlots.empty() && FSlots[SlotOf(Key)] == Key;
  }

  size_t size() const noexcept { return FCount + (FHasEmptyKey ? 1 : 0); }

 private:
  static constexpr int64_t kEmpty = std::numeric_limits<int64_t>::min();
  static constexpr size_t kMinSlots = 16;

  // The slot of Key, or the empty slot where it would go. The key times
  // 2^64 over the golden ratio, its top bits: keys in a run spread over the
  // array instead of filling one stretch of neighbouring slots.
  size_t SlotOf(int64_t Key) const noexcept {
    const size_t mask = FSlots.size() - 1;
    size_t at = static_cast<size_t>((static_cast<uint64_t>(Key) * 0x9e3779b97f4a7c15ULL) >> FShift);
    while (FSlots[at] != Key && FSlots[at] != kEmpty) at = (at + 1) & mask;
    return at;
  }

  void Grow() {
    std::vector<int64_t> old(FSlots.empty() ? kMinSlots : FSlots.size() * 2, kEmpty);
    old.swap(FSlots);
    FShift = 64;
    for (size_t size = FSlots.size(); size > 1; size /= 2) --FShift;
    for (const int64_t key : old)
      if (key != kEmpty) FSlots[SlotOf(key)] = key;
  }

  std::vector<int64_t> FSlots;
  unsigned FShift = 64;
  // The keys in the slots (the empty mark's key is not among them).
  size_t FCount = 0;
  bool FHasEmptyKey = false;
};

}  // namespace cvl
