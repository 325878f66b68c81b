// The groups of a GROUP BY build held in memory.
#include "cursors/internal/cvlgrouprows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"
#include "tables/cvlindexkey.h"

namespace cvl {

namespace {

// Each step folds the running hash into the next, so the same values in another column order hash
// differently. The shifts bring high bits down, as a slot is taken from the low bits alone.
uint64_t Mix(uint64_t Hash, uint64_t Value) noexcept {
  Hash ^= Value + 0x9e3779b97f4a7c15ull + (Hash << 6) + (Hash >> 2);
  Hash ^= Hash >> 31;
  Hash *= 0xbf58476d1ce4e5b9ull;
  return Hash ^ (Hash >> 29);
}

// The number two values of the same type compare equal by: the floating
// point's zeros and NaNs each as one.
int64_t KeyNumber(const TCVLValue& Value) {
  if (Value.GetDataType() != kTypeFloat) return IndexValueNumber(Value);
  double number = Value.GetDouble();
  if (std::isnan(number)) number = std::numeric_limits<double>::quiet_NaN();
  // -0.0 compares equal to 0, so this stores +0.0 for both. Keys are matched by their bytes, where
  // the sign bit would otherwise split one group in two.
  if (number == 0) number = 0;
  int64_t bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  return bits;
}

// The hash of an encoded key of Width values.
uint64_t HashKey(const int64_t* Key, int32_t Width) noexcept {
  uint64_t hash = 0;
  for (int32_t i = 0; i < Width; ++i)
    hash = Mix(hash, Key[i * 2] != 0 ? static_cast<uint64_t>(Key[i * 2 + 1]) : 0x5bd1e995u);
  return hash;
}

// Key as two numbers per value (presence, number) into Out; answers its
// hash.
uint64_t EncodeKey(const TCVLKeyValues& Key, int32_t Width, int64_t* Out) {
  for (int32_t i = 0; i < Width; ++i) {
    const TCVLValue& value = *Key.GetItem(i);
    const bool present = !value.GetNull();
    Out[static_cast<size_t>(i) * 2] = present ? 1 : 0;
    // A NULL always stores 0 as its number, so two NULL keys have the same bytes and fall into one
    // group, while the presence number keeps them apart from a real 0.
    Out[static_cast<size_t>(i) * 2 + 1] = present ? KeyNumber(value) : 0;
  }
  return HashKey(Out, Width);
}

}  // namespace

// The encoding has room for one 64-bit number per value, so a single column of a type outside this
// range refuses the whole key.
bool TCVLGroupRows::Holds(const TCVLKeyValues& Key, int32_t Width) {
  if (Width <= 0 || Width > Key.GetCount()) return false;
  for (int32_t i = 0; i < Width; ++i) {
    const int32_t type = Key.GetItem(i)->GetDataType();
    if (type < kTypeBoolean || type > kTypeDayTimeInterval) return false;
  }
  return true;
}

void TCVLGroupRows::Start(int32_t KeyWidth, int32_t MaxGroups) {
  FKeyWidth = KeyWidth;
  FMaxGroups = static_cast<size_t>(std::max(1, MaxGroups));
  // The slots and keys grow with the groups: a build of few groups (most
  // are) pays for few, whatever the budget.
  FSlots.assign(16, 0);
  FKeys.clear();
  FProbe.resize(static_cast<size_t>(KeyWidth) * 2);
  FCount = 0;
  FNewCount = 0;
}

uint64_t TCVLGroupRows::Encode(const TCVLKeyValues& Key) {
  return EncodeKey(Key, FKeyWidth, FProbe.data());
}

uint64_t TCVLGroupRows::HashOf(const int64_t* Key) const noexcept {
  return HashKey(Key, FKeyWidth);
}

// The hashes are not kept, so each is computed again from its stored key. With 16 slots a hash
// ending in 0x15 starts at slot 5, with 32 at slot 21. The stored keys are distinct, so no
// comparison is needed.
void TCVLGroupRows::Grow() {
  std::vector<uint32_t> slots(FSlots.size() * 2, 0);
  const size_t mask = slots.size() - 1;
  const size_t width = FProbe.size();
  for (size_t group = 0; group < FCount; ++group) {
    size_t slot = HashOf(FKeys.data() + group * width) & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<uint32_t>(group + 1);
  }
  FSlots.swap(slots);
}

// Leaves the encoded key and its hash in FProbe and FProbeHash for Add. The search ends at an
// empty slot, which exists because Add keeps at least half of them free.
TCVLGroupRows::TGroup* TCVLGroupRows::Find(const TCVLKeyValues& Key) {
  FProbeHash = Encode(Key);
  const size_t mask = FSlots.size() - 1;
  const size_t width = FProbe.size();
  for (size_t slot = FProbeHash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = FSlots[slot];
    if (entry == 0) return nullptr;
    const int64_t* key = FKeys.data() + (entry - 1) * width;
    if (std::memcmp(key, FProbe.data(), width * sizeof(int64_t)) == 0) return FGroups[entry - 1].get();
  }
}

void TCVLGroupRows::AddSpare(std::unique_ptr<TGroup> Group) {
  FGroups.push_back(std::move(Group));
}

// Stores the key of the last Find, which must have answered null: no duplicate is looked for here.
// AddSpare must already have supplied a group at position FCount.
TCVLGroupRows::TGroup& TCVLGroupRows::Add(int32_t Number, bool Stored) {
  TGroup& group = *FGroups[FCount];
  const size_t width = FProbe.size();
  // With 16 slots the eighth group still fits (16 > 16 is false) and the ninth doubles them to 32.
  // This comes before the slot is chosen, since the mask changes with the size.
  if ((FCount + 1) * 2 > FSlots.size()) Grow();
  if (FKeys.size() < (FCount + 1) * width) FKeys.resize(std::max(FKeys.size() * 2, (FCount + 1) * width));
  std::memcpy(FKeys.data() + FCount * width, FProbe.data(), width * sizeof(int64_t));
  const size_t mask = FSlots.size() - 1;
  size_t slot = FProbeHash & mask;
  while (FSlots[slot] != 0) slot = (slot + 1) & mask;
  ++FCount;
  // Entries are the group's position plus one, as 0 marks an empty slot.
  FSlots[slot] = static_cast<uint32_t>(FCount);
  group.Number = Number;
  group.Stored = Stored;
  if (!Stored) ++FNewCount;
  return group;
}

void TCVLGroupRows::Clear() {
  if (FCount == 0) return;
  // The slots grown for these groups serve the next ones.
  std::fill(FSlots.begin(), FSlots.end(), 0);
  // The first spare takes the place of group 0, whose object is then reused only after FCount
  // further groups. With three of five in use, A B C D E becomes D B C A E.
  if (FCount < FGroups.size()) std::swap(FGroups[0], FGroups[FCount]);
  FCount = 0;
  FNewCount = 0;
}

void TCVLDistinctKeys::Start(int32_t KeyWidth, size_t MaxKeys) {
  FKeyWidth = KeyWidth;
  FMaxKeys = std::max<size_t>(1, MaxKeys);
  FCount = 0;
  FSlots.assign(16, 0);
  FKeys.clear();
  FProbe.resize(static_cast<size_t>(KeyWidth) * 2);
}

// Leaves the key and hash in the probe, as Add stores whatever was probed last.
bool TCVLDistinctKeys::Contains(const TCVLKeyValues& Key) {
  FProbeHash = EncodeKey(Key, FKeyWidth, FProbe.data());
  const size_t mask = FSlots.size() - 1;
  const size_t width = FProbe.size();
  for (size_t slot = FProbeHash & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = FSlots[slot];
    if (entry == 0) return false;
    if (std::memcmp(FKeys.data() + (entry - 1) * width, FProbe.data(), width * sizeof(int64_t)) == 0)
      return true;
  }
}

// When full, answers false and changes nothing. Otherwise it must follow a Contains that answered
// false, or the key would be stored twice.
bool TCVLDistinctKeys::Add() {
  if (Full()) return false;
  const size_t width = FProbe.size();
  if ((FCount + 1) * 2 > FSlots.size()) {
    std::vector<uint32_t> slots(FSlots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (size_t key = 0; key < FCount; ++key) {
      size_t slot = HashKey(FKeys.data() + key * width, FKeyWidth) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = static_cast<uint32_t>(key + 1);
    }
    FSlots.swap(slots);
  }
  // Keys are appended without slack, so key n begins at n * width.
  FKeys.insert(FKeys.end(), FProbe.begin(), FProbe.end());
  const size_t mask = FSlots.size() - 1;
  size_t slot = FProbeHash & mask;
  while (FSlots[slot] != 0) slot = (slot + 1) & mask;
  ++FCount;
  FSlots[slot] = static_cast<uint32_t>(FCount);
  return true;
}

}  // namespace cvl
