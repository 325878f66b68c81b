// Index pages: the bisection over stored numbers. A search for numbers
// (Booleans, integers, dates, times, timestamps, intervals, decimals) of the
// key columns' own types compares the page's bytes directly, with the order
// the values' comparison gives them: NULL first, then by number, turned
// round for descending columns.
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

using TNumberSlot = TCVLIndexKey::TNumberSlot;

// A searched value (no initialisers: the array of them is made for every
// search).
struct TSearched {
  bool Null;
  int64_t Number;
};

int32_t CompareStored(const uint8_t* Key, const TNumberSlot* Slots, const TSearched* Values,
                      int32_t Count) noexcept {
  for (int32_t i = 0; i < Count; ++i) {
    const TNumberSlot& slot = Slots[i];
    const TSearched& value = Values[i];
    const uint8_t* stored = Key + slot.Offset;
    const bool null = stored[0] == 0;
    int32_t result = 0;
    if (null || value.Null) {
      result = null == value.Null ? 0 : (null ? -1 : 1);
    } else {
      const int64_t number = TCVLIndexKey::StoredNumber(stored + 1, slot.Width);
      result = number < value.Number ? -1 : (value.Number < number ? 1 : 0);
    }
    if (result != 0) return slot.Descending ? -result : result;
  }
  return 0;
}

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
  auto compareAt = [&](int32_t at) {
    return CompareStored(keys + static_cast<size_t>(at) * static_cast<size_t>(FKeyStreamSize), slots.data(),
                         searched, count);
  };
  // Values above the page's last key (ascending keys added at the end) end
  // where the bisection would: on the last key, after the same comparison.
  int32_t result = compareAt(FKeyCount - 1);
  int32_t middle = FKeyCount - 1;
  int32_t low = 0;
  int32_t high = result < 0 ? -1 : FKeyCount - 1;
  while (low <= high) {
    middle = (low + high) / 2;
    result = compareAt(middle);
    if (result < 0) {
      low = middle + 1;
    } else if (result > 0) {
      high = middle - 1;
    } else if (Rule == TEqualRule::Stop) {
      break;
    } else if (Rule == TEqualRule::Left) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  Key.MoveTo(middle);
  Result = result;
  return true;
}

}  // namespace cvl
