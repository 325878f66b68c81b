// A table file's cached buffers by number: an open-addressing hash table
// with linear probing over a power-of-two array, at most three quarters
// full. A row file caches one buffer per row, and a lookup by key lands on
// any of them: one probe (two at most, mostly) instead of a walk down the
// levels of a sparse tree, each a cache miss of its own. Erasing shifts the
// later entries of a probe run back, so no tombstones pile up; the shift
// looks no further than the farthest any entry has been filed from its
// home, since no entry beyond that can belong before the hole. The bound
// falls back to none when the last entry filed away from its home has left.
//
// A number's home is its multiple of the golden ratio's fraction, taken in
// the array's bits (Home): the numbers of a run land evenly spread, and two
// runs (a file's last rows still cached while a read goes through the file
// from its start) interleave. Homes at the numbers' own slots kept a run's
// walk in memory order, but two runs a whole array size apart merged into
// one run of slots, which every number not held (each row read into the
// cache is looked up first) walked to its end: reading a result of 100,000
// rows in its key order through a cache of a few thousand spent most of
// its time there.
//
// Three quarters, not half: a half-full row cache of a million rows needed
// an array of 64 MB (16 bytes a slot) as it passed 1,048,576 rows, made and
// filled in one insert: 30 to 40 ms, 16,000 page faults, inside 100,000
// inserts that took 190 ms; three quarters full, 32 MB serve up to
// 1,572,864 rows.
//
// The index refers to buffers; it owns none. Its array comes zeroed from
// calloc, or from 2 MB on from a mapping of its own (MapArray, in huge
// pages) (a large one fresh from the system, not written again: its pages
// are faulted in as entries land on them, and a row file's index doubled
// past 196,608 rows touched 8 MB where its rows filled 3), a large one
// (kKeptArrayBytes and more) first from a small store of its
// own, where emptied indexes and growths leave their large arrays (up to
// kMaxKeptArrayBytes in the process): a row file's index grows to 2 and
// 4 MB in every transaction of 100,000 inserts, and on fresh memory each
// page of it cost a fault (a twentieth of the inserts' time). The store is
// not the slot pools' reserve of mapped chunks: large arrays taken from
// there crowded the row caches' own chunks out of it, and 100,000 inserts
// after other work on a large table took a fifth longer.
//
// Thread-safety: none; an index belongs to one table file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace cvl::tables_detail {

/// The smallest array the store of large arrays keeps.
constexpr size_t kKeptArrayBytes = size_t{256} << 10;
/// The most bytes of arrays the store keeps.
constexpr size_t kMaxKeptArrayBytes = size_t{16} << 20;
/// A kept array of exactly Bytes bytes (its contents undefined), null when
/// the store has none.
void* TakeKeptArray(size_t Bytes) noexcept;
/// Keeps an array of Bytes bytes (made by the index: calloc, or MapArray
/// from kMappedArrayBytes on) while the store has room; false when the
/// caller is to give it back.
bool KeepArray(void* Memory, size_t Bytes) noexcept;
/// The bytes of arrays kept now.
size_t GetKeptArrayBytes() noexcept;
/// The smallest array mapped on its own, in huge pages where the system
/// gives them: a walk looks up a slot a page apart at every row, and on 4 KB
/// pages each look-up was a miss of the address cache besides (its prefetch
/// waited on the page walk).
constexpr size_t kMappedArrayBytes = size_t{2} << 20;
/// Zeroed memory of Bytes (a multiple of kMappedArrayBytes) on its own
/// mapping aligned to kMappedArrayBytes; null when the system refuses.
void* MapArray(size_t Bytes) noexcept;
/// Gives back what MapArray gave.
void UnmapArray(void* Memory, size_t Bytes) noexcept;

template <typename TBuffer>
class TCVLBufferIndex {
 public:
  TCVLBufferIndex() { Reset(kMinCapacity); }
  ~TCVLBufferIndex() { Release(FSlots, FCapacity); }
  TCVLBufferIndex(const TCVLBufferIndex&) = delete;
  TCVLBufferIndex& operator=(const TCVLBufferIndex&) = delete;

  /// The buffer under Number, null when none (Number must be positive).
  TBuffer* Find(int32_t Number) const noexcept {
    for (size_t at = Home(Number);; at = (at + 1) & FMask) {
      const TSlot& slot = FSlots[at];
      if (slot.Number == Number) return slot.Buffer;
      if (slot.Number == 0) return nullptr;
    }
  }

  /// Asks the processor for the slot where a search for Number begins (a
  /// walk in number order finds each slot in a place of its own).
  void PrefetchSlot(int32_t Number) const noexcept { __builtin_prefetch(&FSlots[Home(Number)]); }

  /// Files Buffer under Number (positive), replacing what was there.
  void Insert(int32_t Number, TBuffer* Buffer) {
    if (4 * (FCount + 1) > 3 * FCapacity) Grow();
    size_t at = Home(Number);
    while (FSlots[at].Number != 0 && FSlots[at].Number != Number) at = (at + 1) & FMask;
    const size_t shift = (at - Home(Number)) & FMask;
    if (FSlots[at].Number == 0) {
      ++FCount;
      if (shift > 0) ++FDisplaced;
    }
    FMaxShift = std::max(FMaxShift, shift);
    FSlots[at] = {Number, Buffer};
  }

  /// Removes Number; the buffer it held, null when none.
  TBuffer* Erase(int32_t Number) noexcept {
    size_t at = Home(Number);
    while (FSlots[at].Number != Number) {
      if (FSlots[at].Number == 0) return nullptr;
      at = (at + 1) & FMask;
    }
    TBuffer* erased = FSlots[at].Buffer;
    if (at != Home(Number)) --FDisplaced;
    // Backward shift: an entry after the hole moves into it unless its home
    // lies cyclically after the hole (then a probe from its home never
    // passes the hole).
    size_t hole = at;
    for (size_t next = (hole + 1) & FMask; FSlots[next].Number != 0; next = (next + 1) & FMask) {
      if (((next - hole) & FMask) > FMaxShift) break;
      const size_t home = Home(FSlots[next].Number);
      if (((next - home) & FMask) >= ((next - hole) & FMask)) {
        FSlots[hole] = FSlots[next];
        if (hole == home) --FDisplaced;
        hole = next;
      }
    }
    FSlots[hole] = {};
    --FCount;
    if (FDisplaced == 0) FMaxShift = 0;
    return erased;
  }

  /// Calls Visit(Buffer) for every buffer filed.
  template <typename TVisit>
  void ForEach(TVisit&& Visit) const {
    for (size_t at = 0; at < FCapacity; ++at)
      if (FSlots[at].Number != 0) Visit(FSlots[at].Buffer);
  }

  /// Empties the index. An array of up to kKeptArrayBytes is emptied in
  /// place: a query's private result table is emptied at every execution
  /// and filled again with as many rows, and an index that went back to the
  /// smallest size grew by every doubling again, each on memory that the
  /// heap may first have to fault in (28 KB of fresh pages for a thousand
  /// rows). A larger array is given back (to the store of large arrays).
  void Clear() {
    if (FCapacity * sizeof(TSlot) > kKeptArrayBytes) {
      Reset(kMinCapacity);
      return;
    }
    if (FCount != 0) std::fill_n(FSlots, FCapacity, TSlot{});
    FCount = 0;
    FMaxShift = 0;
    FDisplaced = 0;
  }

  size_t GetCount() const noexcept { return FCount; }
  /// The farthest from its home an entry may lie: how far an erase looks
  /// past its hole.
  size_t GetMaxShift() const noexcept { return FMaxShift; }
  /// The slots the index has room for.
  size_t GetCapacity() const noexcept { return FCapacity; }

 private:
  struct TSlot {
    int32_t Number = 0;  // 0: empty
    TBuffer* Buffer = nullptr;
  };
  static constexpr size_t kMinCapacity = 64;

  // The number times 2^64 over the golden ratio, its top bits (see the
  // head of the file).
  size_t Home(int32_t Number) const noexcept {
    return static_cast<size_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(Number)) * 0x9e3779b97f4a7c15ULL) >> FShift);
  }

  // Empty slots for Capacity.
  static TSlot* Allocate(size_t Capacity) {
    const size_t bytes = Capacity * sizeof(TSlot);
    void* memory = bytes >= kKeptArrayBytes ? TakeKeptArray(bytes) : nullptr;
    if (memory != nullptr) {
      std::uninitialized_value_construct_n(static_cast<TSlot*>(memory), Capacity);
      return static_cast<TSlot*>(memory);
    }
    // Fresh memory: a large array comes zeroed from the system and its
    // pages are faulted in only as entries land on them.
    memory = bytes >= kMappedArrayBytes ? MapArray(bytes) : std::calloc(Capacity, sizeof(TSlot));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<TSlot*>(memory);
  }

  static void Release(TSlot* Slots, size_t Capacity) noexcept {
    if (Slots == nullptr) return;
    std::destroy_n(Slots, Capacity);
    const size_t bytes = Capacity * sizeof(TSlot);
    if (bytes >= kKeptArrayBytes && KeepArray(Slots, bytes)) return;
    if (bytes >= kMappedArrayBytes)
      UnmapArray(Slots, bytes);
    else
      std::free(Slots);
  }

  // The memory is made before the old is let go: a failure leaves the
  // index as it was.
  void Reset(size_t Capacity) {
    TSlot* slots = Allocate(Capacity);
    Release(FSlots, FCapacity);
    FSlots = slots;
    FCapacity = Capacity;
    FMask = Capacity - 1;
    FShift = ShiftFor(Capacity);
    FCount = 0;
    FMaxShift = 0;
    FDisplaced = 0;
  }

  void Grow() {
    const size_t capacity = FCapacity * 2;
    TSlot* slots = Allocate(capacity);
    TSlot* old = FSlots;
    const size_t oldCapacity = FCapacity;
    FSlots = slots;
    FCapacity = capacity;
    FMask = capacity - 1;
    FShift = ShiftFor(capacity);
    FCount = 0;
    FMaxShift = 0;
    FDisplaced = 0;
    for (size_t at = 0; at < oldCapacity; ++at)
      if (old[at].Number != 0) Insert(old[at].Number, old[at].Buffer);
    Release(old, oldCapacity);
  }

  // 64 less the array's bits: the home's shift.
  static int ShiftFor(size_t Capacity) noexcept { return 64 - __builtin_ctzll(Capacity); }

  TSlot* FSlots = nullptr;
  size_t FCapacity = 0;
  size_t FMask = 0;
  int FShift = 64;
  size_t FCount = 0;
  // The farthest from its home any entry was filed since the last Reset
  // (a shift back only brings an entry nearer).
  size_t FMaxShift = 0;
  // The entries filed away from their homes: none, and FMaxShift is 0.
  size_t FDisplaced = 0;
};

}  // namespace cvl::tables_detail
