// The groups of a GROUP BY build held in memory: each group's result row,
// found again by its "__GroupBy" key, accumulates there and is written to
// the result table once, when the walk ends or when the held rows reach
// their budget. Every row of the walk otherwise searched the key in the
// index, read the group's row back and wrote it again.
//
// Only keys of numbers (every type from Boolean to the intervals, the
// floating-point one included) are held: their equality is that of their
// numbers, which hash. Text keys compare under their collation and stay
// with the index.
//
// The rows stay with their manager after a build, to be filled again by the
// next one; they belong to its result table.
//
// Private to the cursors area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tables/cvlrowfile.h"

namespace cvl {

class TCVLKeyValues;

class TCVLGroupRows {
 public:
  /// One held group: its result row and the result row number it has or
  /// will get.
  struct TGroup {
    std::unique_ptr<TCVLRowsetRow> Row;
    std::unique_ptr<TCVLRowsetRowValues> Values;
    int32_t Number = 0;
    /// Read from the result table (written by an update), else new (by an
    /// insert).
    bool Stored = false;
  };

  /// Whether keys like Key, of Width values, can be held: every value of
  /// a number type.
  static bool Holds(const TCVLKeyValues& Key, int32_t Width);

  /// Empties the held groups (their rows stay for reuse) for keys of
  /// KeyWidth values, at most MaxGroups of them.
  void Start(int32_t KeyWidth, int32_t MaxGroups);
  /// The group held under Key, or null; Add then holds one under Key.
  TGroup* Find(const TCVLKeyValues& Key);
  /// Whether no other group can be held.
  bool Full() const noexcept { return FCount >= FMaxGroups; }
  /// The row that Add holds next: a reused one, or none yet.
  TGroup* Spare() const noexcept { return FCount < FGroups.size() ? FGroups[FCount].get() : nullptr; }
  /// Takes Group (made by the caller when Spare had none) as the spare.
  void AddSpare(std::unique_ptr<TGroup> Group);
  /// Holds the spare under the key of the last Find that found nothing.
  TGroup& Add(int32_t Number, bool Stored);
  /// Groups in the order they were added.
  size_t GetCount() const noexcept { return FCount; }
  /// Of them the new ones (not Stored).
  int32_t GetNewCount() const noexcept { return FNewCount; }
  TGroup& GetGroup(size_t Index) const noexcept { return *FGroups[Index]; }
  /// Lets the held groups go (their rows stay for reuse; the spare stays
  /// the spare).
  void Clear();

 private:
  /// Encodes Key into FProbe and answers its hash.
  uint64_t Encode(const TCVLKeyValues& Key);
  /// The hash of an encoded key.
  uint64_t HashOf(const int64_t* Key) const noexcept;
  /// Doubles the slots for more groups.
  void Grow();

  int32_t FKeyWidth = 0;
  size_t FMaxGroups = 0;
  size_t FCount = 0;
  int32_t FNewCount = 0;
  /// Every row made so far; the first FCount are held.
  std::vector<std::unique_ptr<TGroup>> FGroups;
  /// Two numbers per key value (presence, number), one key per group.
  std::vector<int64_t> FKeys;
  std::vector<int64_t> FProbe;
  uint64_t FProbeHash = 0;
  /// Open addressing: group index + 1, 0 empty; a power of two in size.
  std::vector<uint32_t> FSlots;
};

/// The keys of a DISTINCT build's rows, held in memory (keys of numbers,
/// as for groups), so that a row equal to one before it is known without a
/// search of the result's "__Distinct" index; at most a budget of them.
class TCVLDistinctKeys {
 public:
  /// No keys, for keys of KeyWidth values, at most MaxKeys of them.
  void Start(int32_t KeyWidth, size_t MaxKeys);
  /// Whether Key is held; Add holds it.
  bool Contains(const TCVLKeyValues& Key);
  /// Holds the key of the last Contains that did not find it; false when
  /// no other key can be held.
  bool Add();
  bool Full() const noexcept { return FCount >= FMaxKeys; }

 private:
  int32_t FKeyWidth = 0;
  size_t FMaxKeys = 0;
  size_t FCount = 0;
  std::vector<int64_t> FKeys;
  std::vector<int64_t> FProbe;
  uint64_t FProbeHash = 0;
  std::vector<uint32_t> FSlots;
};

}  // namespace cvl
