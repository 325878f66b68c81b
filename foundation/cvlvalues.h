// Value lists: the engine's ordered lists of typed values (the column values
// of a row, the items of an IN list, the parameters of a statement, the
// elements of an array) and the list that holds the values of an index key.
//
// A TCVLValues either owns its values (it frees them) or only refers to
// values owned elsewhere; which one is fixed when it is created. Its slots
// grow and shrink in steps of 8, a slot may be empty, and the slots from the
// count up to the capacity are normally empty. It compares two lists position
// by position, searches and sorts itself, and saves all its values into one
// stream as a 4-byte count followed by each value's saved form.
// TCVLKeyValues never owns its values; it compares under each key column's
// collation and direction and saves the key's row ID after the values. The
// row, cursor and index classes derive from these two and rely on the
// capacity steps, the comparison rules and the saved layout.
//
// Positions are checked: a position outside the list, or an empty slot where
// a value is needed, raises EGeneralException ("Index out of range (%s)",
// "The value list holds no value at position %s"). A saved list that the
// stream cannot hold raises error 1011 ("The saved %s is truncated or
// invalid (%s)") before anything is allocated for it.
//
// Thread-safety: none; a list and its values belong to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLValue;
class TCVLMemoryStream;

/// The slots of a value list: references to values, null for an empty slot.
using TCVLValuesArray = std::vector<TCVLValue*>;

/// Which list a TCVLValues is, for the assignments that take more than the
/// values from a list of their own kind (a key's row ID, a row's bytes):
/// key lists (TCVLKeyValues) and row lists (the row layer's row values) say
/// so when they are made; every other list is plain.
enum class TCVLValuesKind : uint8_t { lkPlain = 0, lkKey = 1, lkRow = 2 };

namespace detail {
/// Error 1011 for a saved list or parameter that the stream cannot hold:
/// "The saved <What> is truncated or invalid (<Reason>)".
[[noreturn]] void RaiseSavedValuesError(std::u16string_view What, std::u16string_view Reason);
/// The general exception of a position outside a value list.
[[noreturn]] void RaiseValuesIndexError(int32_t Index);
/// The general exception of an empty slot where a value is needed.
[[noreturn]] void RaiseValuesNoValueError(int32_t Index);
}  // namespace detail

/// An ordered list of typed values that owns them or refers to them.
class TCVLValues : public TCVLBaseObject {
 public:
  /// An empty list, without slots, that owns its values.
  explicit TCVLValues(int32_t CharacterSetToUse);
  /// An owning list frees its values first.
  ~TCVLValues() override;

  /// The new value for the slot at Index when an owning list loads into an
  /// empty slot; none here (descendants that own values create them).
  virtual std::unique_ptr<TCVLValue> CreateValueObject(int32_t Index);
  /// Whether the list frees its values: True here. A descendant that answers
  /// otherwise passes the same answer to the protected constructor.
  virtual bool GetOwnsValues() const;
  /// Sets the count (0 to the capacity); no slot is touched.
  virtual void SetCount(int32_t Value);
  /// Appends Value (an owning list takes it over); the slots grow by 8.
  virtual void Add(TCVLValue* Value);
  /// Inserts Value at InsertPos (0 to the count), moving the slots from
  /// there up by one (an owning list takes Value over).
  virtual void Insert(int32_t InsertPos, TCVLValue* Value);
  /// Removes the slot at DeletePos (0 to the count − 1) without freeing its
  /// value, which the caller disposes of; nothing on an empty list.
  virtual void Delete(int32_t DeletePos);
  /// Empties every slot in use and sets the count to 0, freeing nothing.
  virtual void DeleteAll();
  /// Makes every value in use null; count and slots stay.
  virtual void Clear();
  /// An owning list assigns the values of the common positions; a
  /// referencing list takes over FromValues's value references.
  virtual void Assign(const TCVLValues& FromValues);
  /// −1, 0 or 1 by the first unequal common position (text values under
  /// their own collation, with PartialLength at the other list's last
  /// position); 0 when every common position is equal.
  virtual int32_t Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength,
                          bool CaseInsensitive) const;
  /// The count as 4 bytes, then every value in use in its saved form.
  virtual void Save(TCVLMemoryStream& Stream) const;
  /// Reads what Save wrote into the values held (an owning list creates the
  /// missing ones and frees the surplus).
  virtual void Load(TCVLMemoryStream& Stream);

  /// Frees every value held (owning list only) and sets the count to 0.
  void FreeValues();
  /// Binary search in a list sorted ascending under FindCollation: 0 when
  /// Value is found at ValueIndex, else −1 or 1 with ValueIndex the position
  /// at which Value is to be inserted to keep the order.
  int32_t FindValue(const TCVLValue& Value, int32_t FindCollation, int32_t& ValueIndex) const;
  /// Sorts the values in use ascending under SortCollation (not stable).
  void Sort(int32_t SortCollation);

  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  TCVLValuesKind GetKind() const noexcept { return FKind; }
  int32_t GetCount() const noexcept { return FCount; }
  int32_t GetCapacity() const noexcept { return FCapacity; }
  /// Rounds Value (0 or more) up to a multiple of 8; shrinking below the
  /// count frees (owning list) or drops the values cut off and lowers the
  /// count to the new capacity.
  void SetCapacity(int32_t Value);
  /// The slot array itself: GetCapacity() slots.
  const TCVLValuesArray& GetItems() const noexcept { return FItems; }
  /// The value in the slot at Index (0 to the count − 1); null when empty.
  TCVLValue* GetItem(int32_t Index) const {
    if (Index < 0 || Index >= FCount) [[unlikely]]
      detail::RaiseValuesIndexError(Index);
    return FItems[static_cast<size_t>(Index)];
  }

 protected:
  /// For descendants: OwnsValues is their answer of GetOwnsValues; Kind is
  /// lkKey for key lists and lkRow for row lists alone.
  TCVLValues(int32_t CharacterSetToUse, bool OwnsValues, TCVLValuesKind Kind = TCVLValuesKind::lkPlain);

  /// The value at Index (0 to the count − 1); an empty slot raises.
  TCVLValue& ValueAt(int32_t Index) const {
    TCVLValue* value = GetItem(Index);
    if (value == nullptr) [[unlikely]]
      detail::RaiseValuesNoValueError(Index);
    return *value;
  }

 private:
  /// Frees the value in Slot (owning list) unless it is Keep, and empties it.
  void ReleaseSlot(int32_t Slot, const TCVLValue* Keep);
  void QuickSort(int32_t L, int32_t R, int32_t SortCollation);

  int32_t FCharacterSet;
  bool FOwnsValues;
  TCVLValuesKind FKind;
  TCVLValuesArray FItems;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
};

/// The values of an index key: never owned; compared under each key
/// column's collation and direction; saved with the key's row ID.
class TCVLKeyValues : public TCVLValues {
 public:
  explicit TCVLKeyValues(int32_t CharacterSetToUse);

  bool GetOwnsValues() const override;
  /// The list assignment; a key list's row ID comes along.
  void Assign(const TCVLValues& FromValues) override;
  /// −1 when either list is empty; otherwise the first unequal common
  /// position decides, negated for a descending column; 0 when all common
  /// positions are equal. The row ID takes no part.
  int32_t Compare(const TCVLValues& ValuesToCompare, int32_t PartialLength,
                  bool CaseInsensitive) const override;
  /// The list's saved form, then the row ID as 4 bytes.
  void Save(TCVLMemoryStream& Stream) const override;
  void Load(TCVLMemoryStream& Stream) override;

  /// The collation of the key column at Index.
  virtual int32_t GetColumnCollation(int32_t Index) const = 0;
  /// Whether the key column at Index sorts descending.
  virtual bool GetColumnDescending(int32_t Index) const = 0;
  virtual int32_t GetRowID() const = 0;
  virtual void SetRowID(int32_t Value) = 0;

 protected:
  /// For key lists that own their values (index keys and their stand-alone
  /// copies): OwnsValues is their answer of GetOwnsValues.
  TCVLKeyValues(int32_t CharacterSetToUse, bool OwnsValues);
};

}  // namespace cvl
