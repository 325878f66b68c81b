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
  if (number == 0) number = 0;
  int64_t bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  return bits;
}

}  // namespace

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
  size_t slots = 16;
  while (slots < FMaxGroups * 2) slots *= 2;
  FSlots.assign(slots, 0);
  FKeys.resize(FMaxGroups * static_cast<size_t>(KeyWidth) * 2);
  FProbe.resize(static_cast<size_t>(KeyWidth) * 2);
  FCount = 0;
  FNewCount = 0;
}

uint64_t TCVLGroupRows::Encode(const TCVLKeyValues& Key) {
  uint64_t hash = 0;
  for (int32_t i = 0; i < FKeyWidth; ++i) {
    const TCVLValue& value = *Key.GetItem(i);
    const bool present = !value.GetNull();
    const int64_t number = present ? KeyNumber(value) : 0;
    FProbe[static_cast<size_t>(i) * 2] = present ? 1 : 0;
    FProbe[static_cast<size_t>(i) * 2 + 1] = number;
    hash = Mix(hash, present ? static_cast<uint64_t>(number) : 0x5bd1e995u);
  }
  return hash;
}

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

TCVLGroupRows::TGroup& TCVLGroupRows::Add(int32_t Number, bool Stored) {
  TGroup& group = *FGroups[FCount];
  const size_t width = FProbe.size();
  std::memcpy(FKeys.data() + FCount * width, FProbe.data(), width * sizeof(int64_t));
  const size_t mask = FSlots.size() - 1;
  size_t slot = FProbeHash & mask;
  while (FSlots[slot] != 0) slot = (slot + 1) & mask;
  ++FCount;
  FSlots[slot] = static_cast<uint32_t>(FCount);
  group.Number = Number;
  group.Stored = Stored;
  if (!Stored) ++FNewCount;
  return group;
}

void TCVLGroupRows::Clear() {
  if (FCount == 0) return;
  std::fill(FSlots.begin(), FSlots.end(), 0);
  if (FCount < FGroups.size()) std::swap(FGroups[0], FGroups[FCount]);
  FCount = 0;
  FNewCount = 0;
}

}  // namespace cvl
