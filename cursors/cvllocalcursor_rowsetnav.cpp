// The local cursor's navigator in physical order.
#include "cursors/cvlcursorrowsetnav.h"

#include "cursors/cvllocalcursor.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlvalues.h"

namespace cvl {

// Moves through a cursor's rows in physical order. With no filters in effect, the moves go to the
// base navigator; otherwise they follow the set bits of the cursor's filter bitmap, and SeekBit
// does the stepping for First, Last, Step and Search. The bitmap must have been built before a
// move. When a move reports FoundChanges it stops where it is, and the caller has to deal with the
// change before trusting the position.
TCVLCursorRowsetNavigator::TCVLCursorRowsetNavigator(TCVLLocalCursor& Cursor, TCVLRowsetManager* Owner,
                                                     TCVLRowsetRowOwner* RowOwner)
    : TCVLRowsetNavigator(Owner, RowOwner), FCursor(Cursor) {}

int32_t TCVLCursorRowsetNavigator::GetRowCount() {
  return FCursor.GetRowCount();
}

bool TCVLCursorRowsetNavigator::RowValid(int32_t RowNumber, int32_t /*Direction*/, bool& FoundChanges) {
  FoundChanges = false;
  // The loaded row may have been deleted after the bitmap was built, so its status is checked
  // before the cursor's test.
  if (GetRow().GetNumber() == RowNumber && GetRow().GetStatus() == TCVLRowsetRow::kDeleted) return false;
  return FCursor.RowValid(RowNumber);
}

int32_t TCVLCursorRowsetNavigator::GetReadAhead(int32_t StartingRowNumber, int32_t Direction,
                                                int32_t MaxReadAhead) {
  if (!FCursor.GetFiltersInEffect()) return FCursor.GetReadAhead(StartingRowNumber, Direction, MaxReadAhead);
  const TCVLSparseBitmap& bitmap = FCursor.GetFilterBitmap();
  // The start is moved back by one so that the starting row itself is counted: from row 10 the
  // search begins after 9.
  if (Direction == kDirectionForward) return bitmap.NextBitsSet(StartingRowNumber - 1, MaxReadAhead);
  if (Direction == kDirectionBackward) return bitmap.PriorBitsSet(StartingRowNumber + 1, MaxReadAhead);
  return 1;
}

// Gives the next row the filters let through after Number, or 0 when there is none or the bitmap's
// order does not apply.
int32_t TCVLCursorRowsetNavigator::NextWanted(int32_t Number) {
  // Walked by an index, the rows come in its order, not the bits'.
  if (!FCursor.GetFiltersInEffect() || FCursor.GetActiveIndex() >= 0) return 0;
  const TCVLSparseBitmap& bitmap = FCursor.GetFilterBitmap();
  int32_t next = Number;
  return bitmap.NextBitSet(next) && next <= bitmap.GetBitCount() ? next : 0;
}

void TCVLCursorRowsetNavigator::NoRow() {
  ClearActiveRow();
  SetBOF(true);
  SetEOF(true);
}

// Goes to the nearest set bit beyond From, which is itself left out, and returns true once a live
// row is loaded there. On false, FoundChanges tells a changed table from bits that have run out.
bool TCVLCursorRowsetNavigator::SeekBit(int32_t From, bool Forward, bool& FoundChanges) {
  FoundChanges = false;
  const TCVLSparseBitmap& bitmap = FCursor.GetFilterBitmap();
  int32_t number = From;
  while (Forward ? bitmap.NextBitSet(number) : bitmap.PriorBitSet(number)) {
    // Bits above the bitmap's size stand for no row and are skipped.
    if (number > bitmap.GetBitCount()) continue;
    GotoNumber(number, Forward ? kDirectionForward : kDirectionBackward, FoundChanges);
    if (FoundChanges) return false;
    // A slot deleted since the bitmap was built is passed over.
    if (GetRowNumber() == number && GetRow().GetStatus() != TCVLRowsetRow::kDeleted) {
      SetBOF(false);
      SetEOF(false);
      return true;
    }
  }
  return false;
}

bool TCVLCursorRowsetNavigator::First(bool& FoundChanges) {
  if (!FCursor.GetFiltersInEffect()) return TCVLRowsetNavigator::First(FoundChanges);
  if (SeekBit(0, true, FoundChanges)) {
    // SeekBit has just cleared both flags, so the flag is set after it.
    SetBOF(true);
    return true;
  }
  if (!FoundChanges) NoRow();
  return false;
}

bool TCVLCursorRowsetNavigator::Last(bool& FoundChanges) {
  if (!FCursor.GetFiltersInEffect()) return TCVLRowsetNavigator::Last(FoundChanges);
  const int32_t bitCount = FCursor.GetFilterBitmap().GetBitCount();
  // Starts one past the last bit so that the last row can be found too.
  if (SeekBit(bitCount + 1, false, FoundChanges)) {
    SetEOF(true);
    return true;
  }
  if (!FoundChanges) NoRow();
  return false;
}

// Moves one row either way; without a current row it starts from the matching end. With rows 3 and
// 7 selected, Next on 7 stays there, sets the end flag and returns false. If 7 no longer passes,
// the cursor falls back to 3, again at the end.
bool TCVLCursorRowsetNavigator::Step(bool Forward, bool& FoundChanges) {
  FoundChanges = false;
  const int32_t current = GetRowNumber();
  if (current == 0) return Forward ? First(FoundChanges) : Last(FoundChanges);
  if (SeekBit(current, Forward, FoundChanges)) return true;
  if (FoundChanges) return false;
  // At the end: the current row stays when it still passes, else the
  // nearest one the other way.
  if (FCursor.RowValid(current)) {
    // The search may have loaded deleted slots on its way, so the current row is fetched again.
    if (GetRowNumber() != current) GotoNumber(current, 0, FoundChanges);
  } else if (!SeekBit(current, !Forward, FoundChanges)) {
    if (!FoundChanges) NoRow();
    return false;
  }
  if (Forward)
    SetEOF(true);
  else
    SetBOF(true);
  return false;
}

bool TCVLCursorRowsetNavigator::Next(bool& FoundChanges) {
  if (!FCursor.GetFiltersInEffect()) return TCVLRowsetNavigator::Next(FoundChanges);
  return Step(true, FoundChanges);
}

bool TCVLCursorRowsetNavigator::Prior(bool& FoundChanges) {
  if (!FCursor.GetFiltersInEffect()) return TCVLRowsetNavigator::Prior(FoundChanges);
  return Step(false, FoundChanges);
}

// Tries the filtered rows one by one from the first. Returns 0 on the first match and 1 otherwise;
// after a full search without a match, no row is current.
int32_t TCVLCursorRowsetNavigator::Search(TCVLValues& SearchValues, int32_t PartialLength,
                                          bool CaseInsensitive, bool& FoundChanges) {
  if (!FCursor.GetFiltersInEffect())
    return TCVLRowsetNavigator::Search(SearchValues, PartialLength, CaseInsensitive, FoundChanges);
  FoundChanges = false;
  int32_t number = 0;
  while (SeekBit(number, true, FoundChanges)) {
    number = GetRowNumber();
    if (GetRowValues().Compare(SearchValues, PartialLength, CaseInsensitive) == 0) return 0;
  }
  if (!FoundChanges) NoRow();
  return 1;
}

}  // namespace cvl
