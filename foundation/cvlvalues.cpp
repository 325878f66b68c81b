// Value lists: slots, comparison, search, sort, save and load; key value
// lists.
#include "foundation/cvlvalues.h"

#include <algorithm>
#include <utility>

#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

constexpr int32_t kValueErrorCode = 1011;
/// Slots are allocated in steps of this many.
constexpr int32_t kCapacityStep = 8;

[[noreturn]] void CapacityError(int32_t Value) {
  throw EGeneralException(FormatString(u"Value list capacity %s out of range", {IntToString(Value)}));
}

[[noreturn]] void CountError(int32_t Value, int32_t Capacity) {
  throw EGeneralException(FormatString(u"Value list count %s out of range (capacity %s)",
                                       {IntToString(Value), IntToString(Capacity)}));
}

/// The value at Index of List; a position outside the list or an empty slot
/// raises.
TCVLValue& ItemValue(const TCVLValues& List, int32_t Index) {
  TCVLValue* value = List.GetItem(Index);
  if (value == nullptr) detail::RaiseValuesNoValueError(Index);
  return *value;
}

/// Character values and CLOBs compare as text, under a collation.
bool IsTextValue(const TCVLValue& Value) noexcept {
  return Value.GetDataType() == kTypeChar ||
         (Value.GetDataType() == kTypeBlob && Value.GetSubType() == kSubTypeCLOB);
}

}  // namespace

namespace detail {

void RaiseSavedValuesError(std::u16string_view What, std::u16string_view Reason) {
  throw ECVLException(kValueErrorCode,
                      FormatString(u"The saved %s is truncated or invalid (%s)", {What, Reason}));
}

void RaiseValuesIndexError(int32_t Index) {
  throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(Index)}));
}

void RaiseValuesNoValueError(int32_t Index) {
  throw EGeneralException(
      FormatString(u"The value list holds no value at position %s", {IntToString(Index)}));
}

}  // namespace detail

// ---- TCVLValues: life cycle ---------------------------------------------------

TCVLValues::TCVLValues(int32_t CharacterSetToUse) : TCVLValues(CharacterSetToUse, true) {}

TCVLValues::TCVLValues(int32_t CharacterSetToUse, bool OwnsValues, TCVLValuesKind Kind)
    : FCharacterSet(CharacterSetToUse), FOwnsValues(OwnsValues), FKind(Kind) {}

TCVLValues::~TCVLValues() {
  if (FOwnsValues) FreeValues();
}

std::unique_ptr<TCVLValue> TCVLValues::CreateValueObject(int32_t /*Index*/) {
  return nullptr;
}

bool TCVLValues::GetOwnsValues() const {
  return true;
}

void TCVLValues::FreeValues() {
  // Every slot up to the capacity: a count lowered with SetCount leaves
  // values above it that nobody else owns.
  for (int32_t i = FCapacity - 1; i >= 0; --i) ReleaseSlot(i, nullptr);
  FCount = 0;
}

void TCVLValues::ReleaseSlot(int32_t Slot, const TCVLValue* Keep) {
  TCVLValue* value = FItems[static_cast<size_t>(Slot)];
  FItems[static_cast<size_t>(Slot)] = nullptr;
  if (FOwnsValues && value != Keep) delete value;
}

// ---- Slots --------------------------------------------------------------------

void TCVLValues::SetCapacity(int32_t Value) {
  if (Value < 0) CapacityError(Value);
  const int32_t newCapacity = BlockOffset(Value, kCapacityStep);
  if (newCapacity == FCapacity) return;
  if (newCapacity < FCapacity) {
    for (int32_t i = FCapacity - 1; i >= newCapacity; --i) ReleaseSlot(i, nullptr);
    if (FCount > newCapacity) FCount = newCapacity;
    FItems.resize(static_cast<size_t>(newCapacity));
  } else {
    FItems.resize(static_cast<size_t>(newCapacity), nullptr);
  }
  FCapacity = newCapacity;
}

void TCVLValues::SetCount(int32_t Value) {
  if (Value < 0 || Value > FCapacity) CountError(Value, FCapacity);
  FCount = Value;
}

void TCVLValues::Add(TCVLValue* Value) {
  Insert(FCount, Value);
}

void TCVLValues::Insert(int32_t InsertPos, TCVLValue* Value) {
  if (InsertPos < 0 || InsertPos > FCount) detail::RaiseValuesIndexError(InsertPos);
  if (FCount == INT32_MAX) CountError(FCount, FCapacity);
  SetCapacity(FCount + 1);
  // The slot at the count is normally empty; one left behind by SetCount is
  // overwritten below and must not leak.
  ReleaseSlot(FCount, Value);
  const auto first = FItems.begin() + InsertPos;
  std::move_backward(first, FItems.begin() + FCount, FItems.begin() + FCount + 1);
  *first = Value;
  ++FCount;
}

void TCVLValues::Delete(int32_t DeletePos) {
  if (FCount == 0) return;
  if (DeletePos < 0 || DeletePos >= FCount) detail::RaiseValuesIndexError(DeletePos);
  std::move(FItems.begin() + DeletePos + 1, FItems.begin() + FCount, FItems.begin() + DeletePos);
  FItems[static_cast<size_t>(FCount - 1)] = nullptr;
  --FCount;
}

void TCVLValues::DeleteAll() {
  std::fill(FItems.begin(), FItems.begin() + FCount, nullptr);
  FCount = 0;
}

void TCVLValues::Clear() {
  for (int32_t i = 0; i < FCount; ++i) {
    TCVLValue* value = FItems[static_cast<size_t>(i)];
    if (value != nullptr) value->SetAsNull(true);
  }
}

// ---- Assignment and comparison ------------------------------------------------

void TCVLValues::Assign(const TCVLValues& FromValues) {
  if (FOwnsValues) {
    const int32_t common = std::min(FCount, FromValues.FCount);
    for (int32_t i = 0; i < common; ++i) ValueAt(i).Assign(ItemValue(FromValues, i));
    return;
  }
  const int32_t fromCount = FromValues.FCount;
  SetCapacity(fromCount);
  std::copy(FromValues.FItems.begin(), FromValues.FItems.begin() + fromCount, FItems.begin());
  if (FCount < FCapacity) std::fill(FItems.begin() + FCount, FItems.end(), nullptr);
}

int32_t TCVLValues::Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength,
                            bool CaseInsensitive) const {
  const int32_t common = std::min(FCount, ValuesToCompare.FCount);
  const int32_t otherLast = ValuesToCompare.FCount - 1;
  for (int32_t i = 0; i < common; ++i) {
    const TCVLValue& value = ValueAt(i);
    const TCVLValue& other = ItemValue(ValuesToCompare, i);
    const int32_t result = IsTextValue(value) ? value.Compare(other, i == otherLast ? PartialLength : 0,
                                                              CaseInsensitive, value.GetCollation())
                                              : value.Compare(other, 0, false, 0);
    if (result != 0) return result;
  }
  return 0;
}

// ---- Search and sort ------------------------------------------------------------

int32_t TCVLValues::FindValue(const TCVLValue& Value, int32_t FindCollation, int32_t& ValueIndex) const {
  ValueIndex = 0;
  int32_t result = 1;
  int32_t low = 0;
  int32_t high = FCount - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    ValueIndex = middle;
    result = ValueAt(middle).Compare(Value, 0, false, FindCollation);
    if (result < 0) {
      low = middle + 1;
    } else if (result > 0) {
      high = middle - 1;
    } else {
      break;
    }
  }
  if (result < 0) ++ValueIndex;
  return result;
}

void TCVLValues::Sort(int32_t SortCollation) {
  for (int32_t i = 0; i < FCount; ++i) ValueAt(i);  // no empty slot, before anything moves
  if (FCount > 1) QuickSort(0, FCount - 1, SortCollation);
}

void TCVLValues::QuickSort(int32_t L, int32_t R, int32_t SortCollation) {
  // Hoare's scheme with the middle value as pivot. The scans stay inside
  // L..R even when a comparison is inconsistent, and each pass leaves
  // I > L and J < R, so every range shrinks. The smaller part recurses and
  // the larger one loops, which bounds the depth without changing the result.
  while (L < R) {
    int32_t I = L;
    int32_t J = R;
    const TCVLValue& pivot = ValueAt(L + (R - L) / 2);  // the value itself: it may change slots
    do {
      while (I < R && ValueAt(I).Compare(pivot, 0, false, SortCollation) < 0) ++I;
      while (J > L && ValueAt(J).Compare(pivot, 0, false, SortCollation) > 0) --J;
      if (I <= J) {
        std::swap(FItems[static_cast<size_t>(I)], FItems[static_cast<size_t>(J)]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (J - L < R - I) {
      if (L < J) QuickSort(L, J, SortCollation);
      L = I;
    } else {
      if (I < R) QuickSort(I, R, SortCollation);
      R = J;
    }
  }
}

// ---- Save and load ----------------------------------------------------------------

void TCVLValues::Save(TCVLMemoryStream& Stream) const {
  for (int32_t i = 0; i < FCount; ++i) ValueAt(i);  // no empty slot, before anything is written
  Stream.WriteInteger(FCount);
  for (int32_t i = 0; i < FCount; ++i) ValueAt(i).Save(Stream);
}

void TCVLValues::Load(TCVLMemoryStream& Stream) {
  static constexpr std::u16string_view kWhat = u"value list";
  if (Stream.GetAvailable() < 4) detail::RaiseSavedValuesError(kWhat, u"the count is missing");
  const int32_t count = Stream.ReadInteger();
  // Every saved value takes at least its null flag.
  if (count < 0 || count > Stream.GetAvailable()) {
    detail::RaiseSavedValuesError(kWhat,
                                  FormatString(u"count %s with %s bytes left",
                                               {IntToString(count), IntToString(Stream.GetAvailable())}));
  }
  if (!FOwnsValues) {
    // A referencing list reads into the values it refers to; a position
    // without one would shift every later value.
    for (int32_t i = 0; i < count; ++i) {
      if (i >= FCapacity || FItems[static_cast<size_t>(i)] == nullptr) detail::RaiseValuesNoValueError(i);
    }
  }
  SetCapacity(count);
  for (int32_t i = FCount - 1; i >= count; --i) ReleaseSlot(i, nullptr);
  if (FCount > count) FCount = count;
  for (int32_t i = 0; i < count; ++i) {
    if (Stream.GetAvailable() < 1) {
      detail::RaiseSavedValuesError(kWhat, FormatString(u"value %s is missing", {IntToString(i)}));
    }
    TCVLValue*& slot = FItems[static_cast<size_t>(i)];
    if (slot == nullptr) {
      std::unique_ptr<TCVLValue> created = CreateValueObject(i);
      if (!created) detail::RaiseValuesNoValueError(i);
      slot = created.release();
    }
    slot->Load(Stream);
  }
  FCount = count;
}

// ---- TCVLKeyValues ----------------------------------------------------------------

TCVLKeyValues::TCVLKeyValues(int32_t CharacterSetToUse)
    : TCVLValues(CharacterSetToUse, false, TCVLValuesKind::lkKey) {}

TCVLKeyValues::TCVLKeyValues(int32_t CharacterSetToUse, bool OwnsValues)
    : TCVLValues(CharacterSetToUse, OwnsValues, TCVLValuesKind::lkKey) {}

bool TCVLKeyValues::GetOwnsValues() const {
  return false;
}

void TCVLKeyValues::Assign(const TCVLValues& FromValues) {
  TCVLValues::Assign(FromValues);
  // The kind says what a cast would find: only key lists are made as lkKey.
  if (FromValues.GetKind() == TCVLValuesKind::lkKey)
    SetRowID(static_cast<const TCVLKeyValues&>(FromValues).GetRowID());
}

int32_t TCVLKeyValues::Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength,
                               bool CaseInsensitive) const {
  int32_t result = -1;
  const int32_t common = std::min(GetCount(), ValuesToCompare.GetCount());
  const int32_t otherLast = ValuesToCompare.GetCount() - 1;
  for (int32_t i = 0; i < common; ++i) {
    const TCVLValue& value = ValueAt(i);
    const TCVLValue& other = ItemValue(ValuesToCompare, i);
    result = IsTextValue(value) ? value.Compare(other, i == otherLast ? PartialLength : 0, CaseInsensitive,
                                                GetColumnCollation(i))
                                : value.Compare(other, 0, false, 0);
    if (result != 0) return GetColumnDescending(i) ? -result : result;
  }
  return result;
}

void TCVLKeyValues::Save(TCVLMemoryStream& Stream) const {
  TCVLValues::Save(Stream);
  Stream.WriteInteger(GetRowID());
}

void TCVLKeyValues::Load(TCVLMemoryStream& Stream) {
  TCVLValues::Load(Stream);
  if (Stream.GetAvailable() < 4) detail::RaiseSavedValuesError(u"key", u"the row ID is missing");
  SetRowID(Stream.ReadInteger());
}

}  // namespace cvl
