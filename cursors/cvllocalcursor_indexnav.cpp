// The local cursor's index navigators and key buffers.
#include "config/cvlindexes.h"
#include "cursors/cvlcursorindexnav.h"
#include "cursors/cvllocalcursor.h"
#include "foundation/cvlerror.h"
#include "storage/cvlrow.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

// ---- TCVLCursorIndexNavigator -------------------------------------------------------------

TCVLCursorIndexNavigator::TCVLCursorIndexNavigator(TCVLLocalCursor& Cursor, TCVLIndexManager* IndexManager,
                                                   int32_t IndexNumber)
    : TCVLIndexNavigator(IndexManager, IndexNumber), FCursor(Cursor) {}

TCVLCursorIndexNavigator::~TCVLCursorIndexNavigator() = default;

// Counts the rows the cursor shows, so that positions and totals agree with its filters and not
// with the whole index.
int32_t TCVLCursorIndexNavigator::GetRowCount() {
  return FCursor.GetRowCount();
}

// The index's own test comes first and may find that the table changed. A false result can
// therefore mean either an unwanted row or a change, and the caller has to look at FoundChanges to
// tell them apart.
bool TCVLCursorIndexNavigator::RowValid(int32_t RowNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  if (!TCVLIndexNavigator::RowValid(RowNumber, Direction, FoundChanges)) return false;
  return FCursor.RowValid(RowNumber);
}

// The cursor has one range, which is expressed in keys of its active index. A navigator on another
// index must not compare its keys with it, so for that navigator there is no range.
bool TCVLCursorIndexNavigator::OwnRange() {
  return FCursor.GetActiveIndex() == GetIndexNumber() && FCursor.GetRangeInEffect();
}

bool TCVLCursorIndexNavigator::GetRangeInEffect() {
  return OwnRange();
}

TCVLKeyValues* TCVLCursorIndexNavigator::GetRangeStartKeyValues() {
  return OwnRange() ? FCursor.GetRangeStartValues() : nullptr;
}

TCVLKeyValues* TCVLCursorIndexNavigator::GetRangeEndKeyValues() {
  return OwnRange() ? FCursor.GetRangeEndValues() : nullptr;
}

// Places a key against the cursor's range: -1 before it, 0 inside, 1 after it, with both ends
// included. For a range of 10 to 20, key 5 gives -1, keys 10 and 20 give 0, and 25 gives 1. An end
// without values leaves that side open, and an empty key counts as lying before the range.
int32_t TCVLCursorIndexNavigator::CheckRange(const TCVLKeyValues& Key) {
  if (!OwnRange()) return 0;
  const TCVLKeyValues* start = FCursor.GetRangeStartValues();
  const TCVLKeyValues* end = FCursor.GetRangeEndValues();
  if (Key.GetCount() == 0) return -1;
  if (start != nullptr && start->GetCount() > 0 && start->Compare(Key, 0, false) > 0) return -1;
  if (end != nullptr && end->GetCount() > 0 && end->Compare(Key, 0, false) < 0) return 1;
  return 0;
}

TCVLKeyValues* TCVLCursorIndexNavigator::GetRestrictedKey() {
  return FRestrictedKey ? FRestrictedKeyValues.get() : nullptr;
}

// Tells whether a key lies before, in or after the restriction. Without regard to case there is no
// single key to compare with, so the test is against a lower and an upper end. That span can hold
// keys which do not match; KeyValid sorts those out. An empty key counts as lying after, the
// opposite of CheckRange.
int32_t TCVLCursorIndexNavigator::CheckRestrictedKey(const TCVLKeyValues& Key) {
  if (!FRestrictedKey) return 0;
  if (Key.GetCount() == 0) return 1;
  if (!FRestrictedCaseInsensitive) return Key.Compare(*FRestrictedKeyValues, FRestrictedPartialLength, false);
  if (Key.Compare(*FRestrictedFirst, FRestrictedPartialLength, false) < 0) return -1;
  return Key.Compare(*FRestrictedLast, FRestrictedPartialLength, false) > 0 ? 1 : 0;
}

// Needed only when case is ignored: an exact restriction is already settled by CheckRestrictedKey.
bool TCVLCursorIndexNavigator::KeyValid(const TCVLKeyValues& Key) {
  return !FRestrictedKey || !FRestrictedCaseInsensitive ||
         Key.Compare(*FRestrictedKeyValues, FRestrictedPartialLength, true) == 0;
}

void TCVLCursorIndexNavigator::SetRestrictedKey(TCVLValues& SearchValues, int32_t PartialLength,
                                                bool CaseInsensitive) {
  // The key buffers are made once for this navigator's index and then reused by later
  // restrictions.
  if (!FRestrictedKeyValues) {
    TCVLIndex& index = *FCursor.GetTableManager().GetIndexes().GetIndex(GetIndexNumber());
    FRestrictedKeyValues = std::make_unique<TCVLContainedIndexKeyValues>(FCursor.GetCharacterSet(), index);
  }
  FRestrictedKeyValues->Assign(SearchValues);
  if (CaseInsensitive) {
    TCVLIndex& index = *FCursor.GetTableManager().GetIndexes().GetIndex(GetIndexNumber());
    for (auto* end : {&FRestrictedFirst, &FRestrictedLast})
      if (!*end) *end = std::make_unique<TCVLContainedIndexKeyValues>(FCursor.GetCharacterSet(), index);
    // Both ends are derived from the key just assigned, so that assignment has to come first.
    AssignCaseEnd(*FRestrictedFirst, *FRestrictedKeyValues, false);
    AssignCaseEnd(*FRestrictedLast, *FRestrictedKeyValues, true);
  }
  FRestrictedPartialLength = PartialLength;
  FRestrictedCaseInsensitive = CaseInsensitive;
  // Set last, so that a first restriction which fails while being prepared does not take effect.
  FRestrictedKey = true;
}

// The key buffers stay allocated for the next restriction; without the flag they are not
// consulted.
void TCVLCursorIndexNavigator::ClearRestrictedKey() {
  FRestrictedKey = false;
  FRestrictedPartialLength = 0;
  FRestrictedCaseInsensitive = false;
}

// ---- The cursor's navigators and key buffers ----------------------------------------------

// A navigator and a key buffer are made at their first use: a cursor that
// never moves in an index's order (a result read in its physical order, a
// table read through one index) pays for none of the others. The slots are
// sized by the indexes the table has when the cursor is made.
void TCVLLocalCursor::CreateIndexNavigators() {
  FIndexManager = FTableManager->IndexManager();
  // Without an index manager the slots stay empty, and CheckIndexNumber then refuses every number.
  if (FIndexManager == nullptr) return;
  const size_t count = static_cast<size_t>(FTableManager->GetIndexes().GetCount());
  FIndexNavigators.resize(count);
  FKeyValues.resize(count);
}

// Guards the slot vectors against a bad number. A negative number, such as an active index of -1
// when no index is in use, is refused as well.
void TCVLLocalCursor::CheckIndexNumber(int32_t IndexNumber) const {
  if (IndexNumber < 0 || IndexNumber >= static_cast<int32_t>(FIndexNavigators.size()))
    throw ECVLException(1000, u"An error occurred with the cursor " + GetName() + u" (Invalid index number)");
}

TCVLCursorIndexNavigator& TCVLLocalCursor::GetIndexNavigator(int32_t IndexNumber) const {
  CheckIndexNumber(IndexNumber);
  std::unique_ptr<TCVLCursorIndexNavigator>& navigator = FIndexNavigators[static_cast<size_t>(IndexNumber)];
  if (!navigator) {
    // Making a navigator activates its index in the shared index manager;
    // another navigator may be half-way through a move on it.
    const int32_t active = FIndexManager->GetActiveIndexNumber();
    // The method is const because it only fills a slot on demand, but the navigator needs a cursor
    // it can change.
    navigator = std::make_unique<TCVLCursorIndexNavigator>(const_cast<TCVLLocalCursor&>(*this), FIndexManager,
                                                           IndexNumber);
    FIndexManager->SetActiveIndexNumber(active);
  }
  return *navigator;
}

// Returns the cursor's single key buffer for an index, with -1 standing for the active one.
// Callers share that buffer, so the next SetKeyValues for the same index overwrites what an
// earlier reference shows; AssignKeyValues fills a separate key.
TCVLContainedIndexKeyValues& TCVLLocalCursor::GetKeyValues(int32_t IndexNumber) {
  const int32_t number = IndexNumber == -1 ? GetActiveIndex() : IndexNumber;
  CheckIndexNumber(number);
  std::unique_ptr<TCVLContainedIndexKeyValues>& key = FKeyValues[static_cast<size_t>(number)];
  if (!key)
    key = std::make_unique<TCVLContainedIndexKeyValues>(GetCharacterSet(),
                                                        *FTableManager->GetIndexes().GetIndex(number));
  return *key;
}

// A key carries the row ID (the row's first value) in indexes of type 0, 2
// and 3; primary-key and text indexes order by their values alone.
TCVLContainedIndexKeyValues& TCVLLocalCursor::SetKeyValues(TCVLRowValues& RowValues, int32_t IndexNumber) {
  TCVLContainedIndexKeyValues& key = GetKeyValues(IndexNumber);
  const TCVLIndex& index = key.GetOwnerIndex();
  // Never more values than the key can hold, even if the index has more columns.
  const int32_t count = std::min(index.GetColumns().GetCount(), key.GetCapacity());
  key.SetCount(count);
  for (int32_t i = 0; i < count; ++i) {
    const TCVLColumn* source = index.GetColumns().GetIndexColumn(i)->GetSourceColumn();
    // A column without a source, or one beyond the values of this row, is cleared so that no value
    // of an earlier row remains in the reused buffer.
    if (source == nullptr || source->GetPosition() >= RowValues.GetCount()) {
      key.GetItem(i)->Clear();
      continue;
    }
    key.GetItem(i)->Assign(*RowValues.GetItem(source->GetPosition()));
  }
  const int32_t type = index.GetIndexType();
  const bool carriesRowID =
      type == kIndexTypeOrdinary || type == kIndexTypeForeignKey || type == kIndexTypeUnique;
  const TCVLValue* first = RowValues.GetCount() > 0 ? RowValues.GetItem(0) : nullptr;
  // For a row whose first value is 42, an ordinary index gets row ID 42 and a primary key gets 0.
  // A missing or null first value gives 0 too.
  key.SetRowID(carriesRowID && first != nullptr && !first->GetNull() ? first->GetAsInteger() : 0);
  return key;
}

void TCVLLocalCursor::AssignKeyValues(TCVLKeyValues& Target, int32_t IndexNumber) {
  Target.Assign(GetKeyValues(IndexNumber));
}

}  // namespace cvl
