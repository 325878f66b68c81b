// Index pages: the bisection over stored numbers. A search for numbers
// (Booleans, integers, dates, times, timestamps, intervals, decimals) of the
// key columns' own types compares the page's bytes directly, with the order
// the values' comparison gives them: NULL first, then by number, turned
// round for descending columns.
#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "foundation/cvlendian.h"
#include "foundation/cvlstream.h"
#include "tables/cvlindexpage.h"

namespace cvl {

namespace {

/// Key values compared on the stored bytes at most: longer keys take the
/// general comparison.
constexpr int32_t kMaxTypedValues = 8;

// Filled in for each compared value (no initialisers: the array of them is
// made for every search).
struct TTypedValue {
  int32_t Offset;  // of the presence byte within the key
  int32_t Width;   // stored bytes after it
  bool Descending;
  bool Null;  // the searched value
  int64_t Number;
};

int64_t StoredNumber(const uint8_t* Data, int32_t Width) noexcept {
  switch (Width) {
    case 1:
      return Data[0] != 0 ? 1 : 0;
    case 2:
      return LoadLE<int16_t>(Data);
    case 4:
      return LoadLE<int32_t>(Data);
    default:
      return LoadLE<int64_t>(Data);
  }
}

int32_t CompareStored(const uint8_t* Key, const TTypedValue* Values, int32_t Count) noexcept {
  for (int32_t i = 0; i < Count; ++i) {
    const TTypedValue& value = Values[i];
    const uint8_t* slot = Key + value.Offset;
    const bool null = slot[0] == 0;
    int32_t result = 0;
    if (null || value.Null) {
      result = null == value.Null ? 0 : (null ? -1 : 1);
    } else {
      const int64_t stored = StoredNumber(slot + 1, value.Width);
      result = stored < value.Number ? -1 : (value.Number < stored ? 1 : 0);
    }
    if (result != 0) return value.Descending ? -result : result;
  }
  return 0;
}

}  // namespace

bool TCVLIndexPage::BisectTyped(const TCVLKeyValues& Values, TCVLIndexKey& Key, TEqualRule Rule,
                                int32_t& Result) {
  const int32_t count = std::min(Key.GetCount(), Values.GetCount());
  if (count == 0 || count > kMaxTypedValues || FKeyCount == 0) return false;
  // Every key of the page lies inside the page's bytes.
  if (FHeaderSize + static_cast<int64_t>(FKeyCount) * FKeyStreamSize > GetPageStream().GetSize())
    return false;
  TTypedValue typed[kMaxTypedValues];
  for (int32_t i = 0; i < count; ++i) {
    // A key's values are its own bound values (the exact type: a plain
    // comparison of the type records, no cast search).
    // Both lists hold at least count values: their items, unchecked.
    const TCVLValue* item = Key.GetItems()[static_cast<size_t>(i)];
    const TCVLValue* searched = Values.GetItems()[static_cast<size_t>(i)];
    if (item == nullptr || searched == nullptr || typeid(*item) != typeid(TCVLIndexKeyValue)) return false;
    const auto* stored = static_cast<const TCVLIndexKeyValue*>(item);
    if (stored->GetDataType() != searched->GetDataType()) return false;
    TTypedValue& value = typed[i];
    value.Width = stored->GetNumberWidth();
    value.Offset = stored->GetKeyOffset();
    if (value.Width == 0 || stored->GetColumnSize() < value.Width ||
        value.Offset + 1 + value.Width > Key.GetKeySize())
      return false;
    value.Descending = Key.GetColumnDescending(i);
    value.Null = searched->GetNull();
    value.Number = value.Null ? 0 : IndexValueNumber(*searched);
  }
  const uint8_t* keys = Memory() + FHeaderSize;
  auto compareAt = [&](int32_t at) {
    return CompareStored(keys + static_cast<size_t>(at) * static_cast<size_t>(FKeyStreamSize), typed, count);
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
