// Index keys on a page: offsets, moves, row entries and row search; the
// free-standing key value lists and the navigator's tree level.
#include <algorithm>
#include <typeinfo>

#include "config/cvlindexes.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "tables/cvlindexkey.h"

namespace cvl {

namespace {

// Width of the number stored straight behind a unique key's values; a non-unique key has a 2-byte
// row count in that place instead.
constexpr int32_t kNumberSize = 4;

int32_t IndexColumnCollation(const TCVLIndex& Index, int32_t Position) {
  return Index.GetColumns().GetIndexColumn(Position)->GetCollation();
}

bool IndexColumnDescending(const TCVLIndex& Index, int32_t Position) {
  return Index.GetColumns().GetIndexColumn(Position)->GetDescending();
}

}  // namespace

// In a text index each value is a character value of the index's word length, whatever the source
// column holds. Elsewhere type and size come from the source column, so Position must then be
// below the index's column count. Only a text index may have positions past its columns; those
// values get no collation.
TCVLContainedIndexKeyValue::TCVLContainedIndexKeyValue(int32_t CharacterSetToUse, const TCVLIndex& Index,
                                                       int32_t Position)
    : TCVLContainedValue(CharacterSetToUse, true) {
  SetRaiseTruncationErrors(false);
  const TCVLIndexColumn* indexColumn =
      Index.GetColumns().GetCount() > Position ? Index.GetColumns().GetIndexColumn(Position) : nullptr;
  if (Index.GetIndexType() == kIndexTypeText) {
    SetDataType(kTypeChar);
    SetSubType(kSubTypeNone);
    SetLength(Index.GetTextWordLength());
  } else {
    const TCVLColumn& column = *indexColumn->GetSourceColumn();
    SetDataType(column.GetDataType());
    SetSubType(column.GetSubType());
    SetLength(column.GetLength());
    SetScale(column.GetScale());
  }
  if (indexColumn != nullptr) SetCollation(indexColumn->GetCollation());
}

bool TCVLContainedIndexKeyValue::UseDefinedLength() const {
  return true;
}

// ---- TCVLIndexKeyValues ------------------------------------------------------------------

TCVLIndexKeyValues::TCVLIndexKeyValues(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex)
    : TCVLIndexKeyValues(CharacterSetToUse, OwnerIndex, false) {}

TCVLIndexKeyValues::TCVLIndexKeyValues(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex, bool OwnsValues)
    : TCVLKeyValues(CharacterSetToUse, OwnsValues), FOwnerIndex(&OwnerIndex) {}

int32_t TCVLIndexKeyValues::GetColumnCollation(int32_t Index) const {
  return IndexColumnCollation(*FOwnerIndex, Index);
}

bool TCVLIndexKeyValues::GetColumnDescending(int32_t Index) const {
  return IndexColumnDescending(*FOwnerIndex, Index);
}

// The row ID goes too, so that a reused list does not carry the row of its former entry.
void TCVLIndexKeyValues::Clear() {
  TCVLKeyValues::Clear();
  FRowID = 0;
}

TCVLContainedIndexKeyValues::TCVLContainedIndexKeyValues(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex)
    : TCVLIndexKeyValues(CharacterSetToUse, OwnerIndex, true) {
  const int32_t count = IndexKeyValueCount(OwnerIndex);
  for (int32_t i = 0; i < count; ++i) {
    auto value = std::make_unique<TCVLContainedIndexKeyValue>(CharacterSetToUse, OwnerIndex, i);
    Add(value.get());
    // Released only after Add has returned: if Add throws, the unique_ptr still frees the value.
    value.release();
  }
}

void TCVLContainedIndexKeyValues::Assign(const TCVLValues& FromValues) {
  // The values beyond the count stay in their slots for a later, longer
  // source.
  SetCount(std::min(FromValues.GetCount(), GetCapacity()));
  // An empty slot cuts the count to its own index, which also ends the loop: with a count of 4 and
  // nothing in slot 2, the count becomes 2. This has to happen before the base Assign walks the
  // values.
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (GetItems()[static_cast<size_t>(i)] == nullptr) SetCount(i);
  }
  TCVLKeyValues::Assign(FromValues);
}

// ---- TCVLIndexPageLayout -----------------------------------------------------------------

TCVLIndexPageLayout::~TCVLIndexPageLayout() = default;

// The throw keeps this from returning even if RaiseCorrupt does. PageBytes relies on that, since
// it would otherwise go on to hand out a pointer beyond the page.
void TCVLIndexPageLayout::CorruptError(const std::u16string& Message) const {
  RaiseCorrupt(Message);
  throw EGeneralException(u"An error raiser returned");
}

uint8_t* TCVLIndexPageLayout::Memory() const noexcept {
  return FPageStream->GetMemory();
}

// ---- TCVLIndexKey: values and layout ----------------------------------------------------------

TCVLIndexKey::TCVLIndexKey(int32_t CharacterSetToUse, TCVLIndex& OwnerIndex)
    : TCVLKeyValues(CharacterSetToUse, true),
      FOwnerIndex(&OwnerIndex),
      FUniqueKeys(OwnerIndex.GetUniqueKeys()),
      FTextIndex(OwnerIndex.GetIndexType() == kIndexTypeText) {
  const int32_t count = IndexKeyValueCount(OwnerIndex);
  // FKeySize is the running offset: each value is created at the size reached so far, then its own
  // slot is added. Slots of 5 and 11 bytes give offsets 0 and 5 and a key size of 16.
  for (int32_t i = 0; i < count; ++i) {
    auto value = std::make_unique<TCVLIndexKeyValue>(*this, i, FKeySize);
    Add(value.get());
    value.release();
    FKeySize += IndexKeySlotSize(OwnerIndex, i, CharacterSetToUse);
  }
  // There can be more key values than index columns, so only positions that have both get a cached
  // direction.
  const int32_t directions = std::min(count, OwnerIndex.GetColumns().GetCount());
  for (int32_t i = 0; i < directions; ++i)
    FDescending.push_back(IndexColumnDescending(OwnerIndex, i) ? 1 : 0);
  for (int32_t i = 0; i < directions; ++i) {
    const auto* value = static_cast<const TCVLIndexKeyValue*>(GetItems()[static_cast<size_t>(i)]);
    const int32_t width = value->GetNumberWidth();
    // The first value that is no number, or does not fit, ends the list, so FNumberSlots describes
    // an unbroken run of leading columns. One byte precedes the number in its slot: at offset 5
    // with width 4 the key must have at least 10 bytes.
    if (width == 0 || value->GetColumnSize() < width || value->GetKeyOffset() + 1 + width > FKeySize) break;
    FNumberSlots.push_back({value, value->GetKeyOffset(), width, FDescending[static_cast<size_t>(i)] != 0});
  }
}

TCVLIndexKey::~TCVLIndexKey() = default;

int32_t TCVLIndexKey::GetColumnCollation(int32_t Index) const {
  return IndexColumnCollation(*FOwnerIndex, Index);
}

bool TCVLIndexKey::GetColumnDescending(int32_t Index) const {
  if (Index >= 0 && Index < static_cast<int32_t>(FDescending.size()))
    return FDescending[static_cast<size_t>(Index)] != 0;
  return IndexColumnDescending(*FOwnerIndex, Index);
}

// Entry fields are read and written through this check, so a wrong offset or count from a damaged
// page raises an error instead of touching foreign memory. The sum is taken in 64 bits so that a
// large offset cannot wrap round. On a page of 4096 bytes, 8 bytes at offset 4090 would end at
// 4098 and are refused.
uint8_t* TCVLIndexKey::PageBytes(int32_t Offset, int32_t Count) const {
  if (FIndexPage == nullptr) throw EGeneralException(u"The index key stands on no page");
  const int64_t size = FIndexPage->GetPageStream().GetSize();
  if (Offset < FIndexPage->GetHeaderSize() || Offset + int64_t{Count} > size) {
    FIndexPage->CorruptError(FormatString(u"The index page %s has no entry at offset %s",
                                          {IntToString(FIndexPage->GetPageNumber()), IntToString(Offset)}));
  }
  return FIndexPage->Memory() + Offset;
}

uint8_t* TCVLIndexKey::KeyData() const {
  // The key with its row count or number: every field of the entry.
  return PageBytes(FKeyOffset, FKeySize + (FUniqueKeys ? kNumberSize : 2));
}

// Recomputes both offsets from the indexes; nothing is checked here, as PageBytes does that on
// access. The row offset depends on the page's key count and first rows, so after entries are
// added or removed it is stale until a move or Initialize comes through here.
void TCVLIndexKey::Locate() {
  if (FIndexPage == nullptr) return;
  const TCVLIndexPageLayout& page = *FIndexPage;
  FKeyOffset = page.GetHeaderSize() + FKeyIndex * page.GetKeyStreamSize();
  // Unique keys have no row entries, and an empty page has no first row to ask for.
  if (FUniqueKeys || page.GetKeyCount() == 0) {
    FRowOffset = 0;
    return;
  }
  // Row entries of all keys stand together behind the key entries. With a header of 16, 3 keys of
  // 10 bytes, rows of 8 bytes, and a key whose first row is 2, row index 1 lies at 16 + 30 + (2 +
  // 1) * 8 = 70.
  FRowOffset = page.GetHeaderSize() + page.GetKeyCount() * page.GetKeyStreamSize() +
               (page.GetKeyFirstRow(FKeyIndex) + FRowIndex) * page.GetRowStreamSize();
}

// ---- Entry fields ------------------------------------------------------------------------------

int32_t TCVLIndexKey::GetRowID() const {
  if (FUniqueKeys) return 0;
  return LoadLE<int32_t>(PageBytes(FRowOffset, kIndexRowEntrySize));
}

void TCVLIndexKey::SetRowID(int32_t Value) {
  // Ignored for unique keys, which store no row ID; AssignEntry calls this without asking which
  // kind it has.
  if (FUniqueKeys) return;
  StoreLE<int32_t>(PageBytes(FRowOffset, kIndexRowEntrySize), Value);
}

int32_t TCVLIndexKey::GetNumber() const {
  // KeyData has already checked the bytes behind the values, so adding FKeySize stays inside the
  // page.
  if (FUniqueKeys) return LoadLE<int32_t>(KeyData() + FKeySize);
  // A row entry holds the row ID in its first 4 bytes and the number in the next 4.
  return LoadLE<int32_t>(PageBytes(FRowOffset, kIndexRowEntrySize) + 4);
}

void TCVLIndexKey::SetNumber(int32_t Value) {
  if (FUniqueKeys) {
    StoreLE<int32_t>(KeyData() + FKeySize, Value);
  } else {
    StoreLE<int32_t>(PageBytes(FRowOffset, kIndexRowEntrySize) + 4, Value);
  }
}

int32_t TCVLIndexKey::GetRowCount() const {
  if (FUniqueKeys) return 1;
  return LoadLE<uint16_t>(KeyData() + FKeySize);
}

void TCVLIndexKey::SetRowCount(int32_t Value) {
  if (FUniqueKeys) return;
  // The field has 16 bits, so Value must stay within 0 to 65535; 65536 would be stored as 0.
  StoreLE<uint16_t>(KeyData() + FKeySize, static_cast<uint16_t>(Value));
}

void TCVLIndexKey::IncRowCount(int32_t IncrementBy) {
  SetRowCount(GetRowCount() + IncrementBy);
}

void TCVLIndexKey::DecRowCount(int32_t DecrementBy) {
  SetRowCount(GetRowCount() - DecrementBy);
}

void TCVLIndexKey::Clear() {
  uint8_t* key = KeyData();
  // Only the values are zeroed: the row count or number behind them keeps its content.
  std::fill(key, key + FKeySize, uint8_t{0});
  if (!FUniqueKeys) StoreLE<int32_t>(PageBytes(FRowOffset, kIndexRowEntrySize), 0);
}

void TCVLIndexKey::AssignEntry(const TCVLKeyValues& Values) {
  // TCVLValues::Assign value by value, numbers and texts written straight
  // into the key's own slot values.
  const int32_t common = std::min(GetCount(), Values.GetCount());
  for (int32_t i = 0; i < common; ++i) {
    TCVLValue& value = ValueAt(i);
    const TCVLValue* from = Values.GetItem(i);
    if (from == nullptr) detail::RaiseValuesNoValueError(i);
    // The exact type is compared, not just the base, because the static_cast below depends on it;
    // any other value takes the virtual Assign.
    const bool slot = typeid(value) == typeid(TCVLIndexKeyValue);
    if (!slot) {
      value.Assign(*from);
      continue;
    }
    auto& stored = static_cast<TCVLIndexKeyValue&>(value);
    // Each attempt returns false when it has not stored the value, and the general Assign is the
    // last resort.
    if (!stored.AssignNumber(*from) && !stored.AssignText(*from)) value.Assign(*from);
  }
  SetRowID(Values.GetRowID());
}

// ---- Moves ------------------------------------------------------------------------------------

void TCVLIndexKey::Initialize() {
  // The key index stays; the row goes back to the first and the offsets follow the page's present
  // counts.
  FRowIndex = 0;
  Locate();
}

void TCVLIndexKey::First() {
  FKeyIndex = 0;
  FRowIndex = 0;
  Locate();
}

void TCVLIndexKey::Last() {
  if (FIndexPage == nullptr || FIndexPage->GetKeyCount() == 0) {
    First();
    return;
  }
  FKeyIndex = FIndexPage->GetKeyCount() - 1;
  FRowIndex = 0;
  // Must come before LastRow, which reads the row count at the new key offset.
  Locate();
  LastRow();
}

void TCVLIndexKey::MoveTo(int32_t NewKeyIndex) {
  FKeyIndex = NewKeyIndex;
  FRowIndex = 0;
  Locate();
}

void TCVLIndexKey::MoveToRow(int32_t NewRowIndex) {
  FRowIndex = NewRowIndex;
  Locate();
}

void TCVLIndexKey::FirstRow() {
  MoveToRow(0);
}

void TCVLIndexKey::LastRow() {
  // A row count of 0 still gives row index 0, not -1.
  MoveToRow(FUniqueKeys ? 0 : std::max(GetRowCount() - 1, 0));
}

// Copies position and offsets but not the page: this key must already stand on the same page or on
// a copy of it, as in TCVLIndexNavigator::CopyLeaf.
void TCVLIndexKey::MoveToKey(const TCVLIndexKey& Key) {
  FKeyIndex = Key.FKeyIndex;
  FRowIndex = Key.FRowIndex;
  FKeyOffset = Key.FKeyOffset;
  FKeySize = Key.FKeySize;
  FRowOffset = Key.FRowOffset;
}

// Goes through the rows of the current key before the next key's first row. At the page's last row
// it returns false and leaves the position alone; going on to the neighbouring page is the
// navigator's work.
bool TCVLIndexKey::Next() {
  if (FIndexPage == nullptr || FIndexPage->GetKeyCount() == 0) return false;
  if (FRowIndex >= GetRowCount() - 1) {
    if (FKeyIndex >= FIndexPage->GetKeyCount() - 1) return false;
    MoveTo(FKeyIndex + 1);
    return true;
  }
  MoveToRow(FRowIndex + 1);
  return true;
}

bool TCVLIndexKey::Prior() {
  if (FIndexPage == nullptr || FIndexPage->GetKeyCount() == 0) return false;
  if (FRowIndex == 0) {
    if (FKeyIndex <= 0) return false;
    MoveTo(FKeyIndex - 1);
    // Going backwards, a key is entered at its last row; MoveTo has put it on the first.
    LastRow();
    return true;
  }
  MoveToRow(FRowIndex - 1);
  return true;
}

// ---- Row search ------------------------------------------------------------------------------

// A key's rows stand in row ID order, and new rows come with rising IDs:
// an ID above the key's last row's is answered by that row alone, where
// the bisection's last probe would have ended (on it, or past it for an
// insert).
int32_t TCVLIndexKey::FindRow(int32_t RowIDToFind, bool ForInsert) {
  // The result is the sign of the row stood on against the ID sought: -1 below, 0 equal, 1 above.
  // A key without rows answers 1 and does not move.
  int32_t result = 1;
  const int32_t count = GetRowCount();
  if (count == 0) return result;
  MoveToRow(count - 1);
  if (GetRowID() < RowIDToFind) {
    // One past the last row, where no row of this key stands yet; only an insert may use that
    // place.
    if (ForInsert) MoveToRow(count);
    return -1;
  }
  int32_t low = 0;
  int32_t high = count - 1;
  // With row IDs 3, 5, 9, a search for 7 probes 5, then 9, and ends on row 2 with 1. A search for
  // 4 probes 5, then 3, and ends on row 0 with -1.
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    MoveToRow(middle);
    const int32_t rowID = GetRowID();
    if (rowID < RowIDToFind) {
      result = -1;
      low = middle + 1;
    } else if (rowID > RowIDToFind) {
      result = 1;
      high = middle - 1;
    } else {
      result = 0;
      break;
    }
  }
  // The last probe lies below the ID, so the new row belongs right after it: in the search for 4
  // above, row 1.
  if (ForInsert && result == -1 && FRowIndex < count) MoveToRow(FRowIndex + 1);
  return result;
}

int32_t TCVLIndexKey::SearchRow(int32_t RowIDToFind) {
  // A unique key has a single row, so there is nothing to search and the position is left as it
  // is.
  return FUniqueKeys ? 0 : FindRow(RowIDToFind, false);
}

int32_t TCVLIndexKey::SearchRowForInsert(int32_t RowIDToFind) {
  return FUniqueKeys ? 0 : FindRow(RowIDToFind, true);
}

// ---- Bitmaps and NULLs ------------------------------------------------------------------------

void TCVLIndexKey::SetNextBitmapValue(TCVLSparseBitmap& Bitmap) {
  // Starts at the current row, not the first, and leaves the key on its last row.
  const int32_t last = FUniqueKeys ? 0 : GetRowCount() - 1;
  for (;;) {
    const int32_t number = GetNumber();
    // A number equal to the bit count is still set; larger ones are passed over.
    if (number <= Bitmap.GetBitCount()) Bitmap.SetBit(number);
    if (FRowIndex >= last) break;
    MoveToRow(FRowIndex + 1);
  }
}

// Mirrors SetNextBitmapValue: from the current row back, ending on row 0.
void TCVLIndexKey::SetPriorBitmapValue(TCVLSparseBitmap& Bitmap) {
  for (;;) {
    const int32_t number = GetNumber();
    if (number <= Bitmap.GetBitCount()) Bitmap.SetBit(number);
    if (FRowIndex <= 0) break;
    MoveToRow(FRowIndex - 1);
  }
}

// Looks at the leading NumKeyValues values, or at all if there are fewer. With none to look at the
// answer is false, while AllNull then answers true.
bool TCVLIndexKey::AnyNull(int32_t NumKeyValues) const {
  const int32_t count = std::min(NumKeyValues, GetCount());
  for (int32_t i = 0; i < count; ++i)
    if (ValueAt(i).GetNull()) return true;
  return false;
}

bool TCVLIndexKey::AllNull(int32_t NumKeyValues) const {
  const int32_t count = std::min(NumKeyValues, GetCount());
  for (int32_t i = 0; i < count; ++i)
    if (!ValueAt(i).GetNull()) return false;
  return true;
}

}  // namespace cvl
