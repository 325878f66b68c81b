// Index pages: the bisection over stored numbers. A search for numbers
// (Booleans, integers, dates, times, timestamps, intervals, decimals) of the
// key columns' own types compares the page's bytes directly, with the order
// the values' comparison gives them: NULL first, then by number, turned
// round for descending columns.
//
// A key of one such value (an integer primary key, most often) is compared
// by a comparison made for its width and direction, without the loop over
// the values; the probes and their order are the same. Each step asks the
// processor for both keys the next step may probe, so that a page not in
// the processor's cache costs about one wait per step, not one per probe
// plus the walk to it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/cvlendian.h"
#include "foundation/cvlstream.h"
#include "tables/cvlindexpage.h"

namespace cvl {

namespace {

/// Key values compared on the stored bytes at most: longer keys take the
/// general comparison.
constexpr int32_t kMaxTypedValues = 8;
/// The bisection fetches the next probes while more keys than this are left.
constexpr int32_t kFetchSpan = 8;

using TNumberSlot = TCVLIndexKey::TNumberSlot;

// A searched value (no initialisers: the array of them is made for every
// search).
struct TSearched {
  bool Null;
  int64_t Number;
};

/// One stored value (its flag byte, 0 for NULL, then its number, read by
/// LoadNumber) against Value, ascending: NULL first, then by number.
template <typename TLoad>
int32_t CompareValue(const uint8_t* Stored, const TSearched& Value, TLoad LoadNumber) noexcept {
  const bool null = Stored[0] == 0;
  if (null || Value.Null) return null == Value.Null ? 0 : (null ? -1 : 1);
  const int64_t number = LoadNumber(Stored + 1);
  return number < Value.Number ? -1 : (Value.Number < number ? 1 : 0);
}

int32_t CompareStored(const uint8_t* Key, const TNumberSlot* Slots, const TSearched* Values,
                      int32_t Count) noexcept {
  for (int32_t i = 0; i < Count; ++i) {
    const TNumberSlot& slot = Slots[i];
    const int32_t result = CompareValue(Key + slot.Offset, Values[i], [&](const uint8_t* Bytes) {
      return TCVLIndexKey::StoredNumber(Bytes, slot.Width);
    });
    if (result != 0) return slot.Descending ? -result : result;
  }
  return 0;
}

/// CompareStored for a key of one value stored as a TNumber, ascending
/// unless Descending.
template <typename TNumber, bool Descending>
struct TCompareOne {
  int32_t operator()(const uint8_t* Stored, const TSearched& Value) const noexcept {
    const int32_t result =
        CompareValue(Stored, Value, [](const uint8_t* Bytes) -> int64_t { return LoadLE<TNumber>(Bytes); });
    return Descending ? -result : result;
  }
};

}  // namespace

bool TCVLIndexPage::BisectTyped(const TCVLKeyValues& Values, TCVLIndexKey& Key, TEqualRule Rule,
                                int32_t& Result) {
  const std::vector<TNumberSlot>& slots = Key.GetNumberSlots();
  const int32_t count = std::min(Key.GetCount(), Values.GetCount());
  if (count == 0 || count > static_cast<int32_t>(slots.size()) || count > kMaxTypedValues || FKeyCount == 0)
    return false;
  // Every key of the page lies inside the page's bytes.
  if (FHeaderSize + static_cast<int64_t>(FKeyCount) * FKeyStreamSize > GetPageStream().GetSize())
    return false;
  TSearched searched[kMaxTypedValues];
  for (int32_t i = 0; i < count; ++i) {
    // The key still holds the items its slots were made for, and the
    // searched value is of its slot's type. Both lists hold at least count
    // values: their items, unchecked.
    const TNumberSlot& slot = slots[static_cast<size_t>(i)];
    const TCVLValue* value = Values.GetItems()[static_cast<size_t>(i)];
    if (Key.GetItems()[static_cast<size_t>(i)] != slot.Value || value == nullptr ||
        value->GetDataType() != slot.Value->GetDataType())
      return false;
    searched[i].Null = value->GetNull();
    searched[i].Number = searched[i].Null ? 0 : IndexValueNumber(*value);
  }
  const uint8_t* keys = Memory() + FHeaderSize;
  const auto stride = static_cast<size_t>(FKeyStreamSize);
  int32_t middle = FKeyCount - 1;
  int32_t result = 0;
  // Values above the page's last key (ascending keys added at the end) end
  // where the bisection would: on the last key, after the same comparison.
  auto bisect = [&](auto compareKey) {
    result = compareKey(keys + static_cast<size_t>(middle) * stride);
    int32_t low = 0;
    int32_t high = result < 0 ? -1 : FKeyCount - 1;
    while (low <= high) {
      middle = (low + high) / 2;
      // The next probe lies in one of the halves: both are fetched while
      // this one is compared (each index lies in [low, high]). A short
      // span's keys share a few lines, fetched by the probes before.
      if (high - low >= kFetchSpan) {
        __builtin_prefetch(keys + static_cast<size_t>(std::max(low + middle - 1, 0) / 2) * stride);
        __builtin_prefetch(keys + static_cast<size_t>((middle + 1 + high) / 2) * stride);
      }
      result = compareKey(keys + static_cast<size_t>(middle) * stride);
      if (Narrow(result, Rule, middle, low, high)) break;
    }
  };
  // One value of a common width: its own comparison, at a fixed place.
  auto bisectOne = [&](auto compare) {
    const TSearched value = searched[0];
    const auto offset = static_cast<size_t>(slots[0].Offset);
    bisect([&](const uint8_t* key) { return compare(key + offset, value); });
  };
  const TNumberSlot& first = slots[0];
  if (count == 1 && first.Width == 4 && !first.Descending) {
    bisectOne(TCompareOne<int32_t, false>{});
  } else if (count == 1 && first.Width == 8 && !first.Descending) {
    bisectOne(TCompareOne<int64_t, false>{});
  } else if (count == 1 && first.Width == 4) {
    bisectOne(TCompareOne<int32_t, true>{});
  } else if (count == 1 && first.Width == 8) {
    bisectOne(TCompareOne<int64_t, true>{});
  } else {
    bisect([&](const uint8_t* key) { return CompareStored(key, slots.data(), searched, count); });
  }
  Key.MoveTo(middle);
  Result = result;
  return true;
}

}  // namespace cvl
