// The indexed local cursor: moves, positions, Find and ranges in the order
// of the active index.
#include "cursors/cvlindexedcursor.h"

#include "config/cvlindexes.h"
#include "cursors/cvlcursorindexnav.h"
#include "cursors/cvllocalfilter.h"
#include "foundation/cvlguard.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlrowfile.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

// Function codes given to HandleException.
constexpr int32_t kSetActiveIndexFunction = 200;
constexpr int32_t kSequenceNumberFunction = 214;
constexpr int32_t kRowValuesFunction = 216;
constexpr int32_t kBookmarkFunction = 217;
constexpr int32_t kFindFunction = 219;
constexpr int32_t kSetRangeFunction = 220;
constexpr int32_t kCancelRangeFunction = 221;
constexpr int32_t kSetSequenceRangeFunction = 226;
constexpr int32_t kCancelSequenceRangeFunction = 227;

constexpr int32_t kDirectionNone = 0;

}  // namespace

TCVLIndexedLocalCursor::TCVLIndexedLocalCursor(TCVLVirtualTableManager& Table,
                                               const std::u16string& CursorName, bool OpenReadOnly,
                                               bool OpenExclusive)
    : TCVLLocalCursor(Table, CursorName, OpenReadOnly, OpenExclusive) {}

TCVLIndexedLocalCursor::~TCVLIndexedLocalCursor() = default;

// ---- The active index ----------------------------------------------------------------------

void TCVLIndexedLocalCursor::SetActiveIndex(int32_t Value) {
  Run(kSetActiveIndexFunction, [&] {
    if (Value == FActiveIndex || Value < 0 || Value >= GetIndexes().GetCount()) return;
    TCVLLocalCursor::SetActiveIndex(Value);
    FActiveIndex = Value;
    // A range belongs to the index it was set on.
    TCVLFilterLayer& layer = GetTopLayer();
    layer.FActiveIndex = Value;
    layer.FRangeFilter->UnPrepare();
    layer.FExprRangeFilter->UnPrepare();
    layer.FBoundRangeFilter->UnPrepare();
    if (layer.FRangeFilter->GetActive()) {
      DeactivateFilter(layer.FRangeFilter->GetHandle());
    } else if (layer.FSeqRange) {
      // The sequence range stays and counts in the new order from now on
      // (the range's end above builds the filter as well).
      InternalRefresh(false);
      UpdateFilterBitmapSize();
      BuildFilter();
    }
    // The cursor keeps its row in the new order.
    if (GetRowsetNavigator().GetRowNumber() > 0) RepositionActiveRow();
  });
}

bool TCVLIndexedLocalCursor::GetRangeInEffect() {
  return FActiveIndex >= 0 && !GetClosed() && GetTopLayer().FBoundRangeFilter->GetActive();
}

TCVLKeyValues* TCVLIndexedLocalCursor::GetRangeStartValues() {
  return GetRangeInEffect() ? GetTopLayer().FBoundRangeFilter->GetStartKeyValues() : nullptr;
}

TCVLKeyValues* TCVLIndexedLocalCursor::GetRangeEndValues() {
  return GetRangeInEffect() ? GetTopLayer().FBoundRangeFilter->GetEndKeyValues() : nullptr;
}

bool TCVLIndexedLocalCursor::GetBOF() {
  return FActiveIndex < 0 || GetClosed() ? TCVLLocalCursor::GetBOF() : Active().GetBoF();
}

bool TCVLIndexedLocalCursor::GetEOF() {
  return FActiveIndex < 0 || GetClosed() ? TCVLLocalCursor::GetEOF() : Active().GetEoF();
}

int32_t TCVLIndexedLocalCursor::GetRowNumber() {
  return FActiveIndex < 0 || GetClosed() ? TCVLLocalCursor::GetRowNumber() : Active().GetRowNumber();
}

// ---- Moves ------------------------------------------------------------------------------------

void TCVLIndexedLocalCursor::MoveIndex(
    TCVLFunctionRef<void(TCVLCursorIndexNavigator& Navigator, bool& FoundChanges)> Step) {
  TCVLCursorIndexNavigator& navigator = Active();
  Move(false, [&](bool& Changes) {
    Step(navigator, Changes);
    if (!Changes) PlaceRow(navigator.GetRowNumber(), Changes);
  });
}

void TCVLIndexedLocalCursor::InternalFirst() {
  if (FActiveIndex < 0) return TCVLLocalCursor::InternalFirst();
  MoveIndex([](TCVLCursorIndexNavigator& Navigator, bool& Changes) { Navigator.First(Changes); });
}

void TCVLIndexedLocalCursor::InternalLast() {
  if (FActiveIndex < 0) return TCVLLocalCursor::InternalLast();
  MoveIndex([](TCVLCursorIndexNavigator& Navigator, bool& Changes) { Navigator.Last(Changes); });
}

// One step at most: a step that found the table changed is made again from
// the current row once the change is taken in; after a completed step only
// the rowset navigator's placing is repeated. When the current row is gone,
// its key places the navigator on a neighbour: one already in the step's
// direction is the step's row.
void TCVLIndexedLocalCursor::InternalStep(bool Forward) {
  int32_t landed = InternalRefresh(false) ? RepositionOnKey() : 0;
  // A server's cursor whose client's row was gone stands on a neighbour of
  // it already.
  if (FGoneRowLanding != 0) {
    landed = FGoneRowLanding;
    FGoneRowLanding = 0;
  }
  TCVLCursorIndexNavigator& navigator = Active();
  bool stepped = false;
  for (;;) {
    bool changes = false;
    if (!stepped) {
      if (Forward ? landed <= 0 : landed >= 0) {
        if (Forward)
          navigator.Next(changes);
        else
          navigator.Prior(changes);
        if (changes) {
          InternalRefresh(false);
          landed = RepositionOnKey();
          continue;
        }
      }
      stepped = true;
    }
    // A step reads the rows whose numbers follow this one's in the index's
    // order along with it (a result read in the order its rows were added
    // reads its file in runs, not one row at a time).
    PlaceRow(navigator.GetRowNumber(), Forward ? kDirectionForward : kDirectionBackward, changes);
    if (!changes) return;
    InternalRefresh(false);
  }
}

// Outside an operation the local cursor's step makes the frame and comes
// back here inside it.
void TCVLIndexedLocalCursor::InternalNext() {
  if (FActiveIndex < 0 || !InOperation()) return TCVLLocalCursor::InternalNext();
  InternalStep(true);
}

void TCVLIndexedLocalCursor::InternalPrior() {
  if (FActiveIndex < 0 || !InOperation()) return TCVLLocalCursor::InternalPrior();
  InternalStep(false);
}

void TCVLIndexedLocalCursor::RepositionActiveRow() {
  if (FActiveIndex < 0) return TCVLLocalCursor::RepositionActiveRow();
  RepositionOnKey();
}

int32_t TCVLIndexedLocalCursor::RepositionOnKey() {
  TCVLCursorIndexNavigator& navigator = Active();
  TCVLRowsetNavigator& rows = GetRowsetNavigator();
  for (;;) {
    bool changes = false;
    int32_t landed = 0;
    if (rows.GetRowNumber() > 0) {
      const TCVLKeyValues& key = SetKeyValues(rows.GetRowValues(), FActiveIndex);
      landed = navigator.GotoKey(key, changes);
      // A key outside the range puts the navigator on the range's end: no
      // neighbour of the row, so the step is still made from there.
      if (navigator.GetRangeInEffect() && navigator.CheckRange(key) != 0) landed = 0;
    }
    if (!changes) PlaceRow(navigator.GetRowNumber(), changes);
    if (!changes) return landed;
    InternalRefresh(false);
  }
}

int32_t TCVLIndexedLocalCursor::GetReadAhead(int32_t StartingRowNumber, int32_t Direction,
                                             int32_t MaxReadAhead) {
  if (FActiveIndex < 0) return TCVLLocalCursor::GetReadAhead(StartingRowNumber, Direction, MaxReadAhead);
  return Active().GetReadAhead(StartingRowNumber, Direction, MaxReadAhead);
}

// ---- Positions ----------------------------------------------------------------------------

bool TCVLIndexedLocalCursor::SetToBookmark(TCVLKeyValues& BookmarkValues) {
  if (FActiveIndex < 0) return TCVLLocalCursor::SetToBookmark(BookmarkValues);
  bool found = false;
  Run(kBookmarkFunction, [&] {
    MoveIndex([&](TCVLCursorIndexNavigator& Navigator, bool& Changes) {
      found = Navigator.GotoKey(BookmarkValues, Changes) == 0;
    });
  });
  ValidateFilteredPosition(kDirectionNone);
  return found;
}

// The row's key places the navigator as a local cursor's repositioning
// does when its row was deleted meanwhile: on a neighbour, which the next
// step in its direction takes instead of stepping past it.
void TCVLIndexedLocalCursor::SynchronizeToBookmark(TCVLKeyValues& BookmarkValues, bool BookmarkBOF,
                                                   bool BookmarkEOF) {
  if (FActiveIndex < 0 || BookmarkValues.GetCount() == 0)
    return TCVLLocalCursor::SynchronizeToBookmark(BookmarkValues, BookmarkBOF, BookmarkEOF);
  int32_t landed = 0;
  Run(kBookmarkFunction, [&] {
    MoveIndex([&](TCVLCursorIndexNavigator& Navigator, bool& Changes) {
      landed = Navigator.GotoKey(BookmarkValues, Changes);
    });
    TCVLCursorIndexNavigator& navigator = Active();
    if (navigator.GetRangeInEffect() && navigator.CheckRange(BookmarkValues) != 0) landed = 0;
  });
  ValidateFilteredPosition(kDirectionNone);
  FGoneRowLanding = landed;
}

void TCVLIndexedLocalCursor::SetToRowValues(TCVLRowValues& Values) {
  if (FActiveIndex < 0) return TCVLLocalCursor::SetToRowValues(Values);
  Run(kRowValuesFunction, [&] {
    TCVLContainedIndexKeyValues& key = SetKeyValues(Values, FActiveIndex);
    MoveIndex([&](TCVLCursorIndexNavigator& Navigator, bool& Changes) { Navigator.GotoKey(key, Changes); });
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLIndexedLocalCursor::SetToSequenceNumber(int32_t Value) {
  if (FActiveIndex < 0) return TCVLLocalCursor::SetToSequenceNumber(Value);
  Run(kSequenceNumberFunction, [&] {
    MoveIndex([&](TCVLCursorIndexNavigator& Navigator, bool& Changes) {
      Navigator.GotoSequenceNumber(Value, Changes);
    });
  });
  ValidateFilteredPosition(kDirectionNone);
}

bool TCVLIndexedLocalCursor::Find(TCVLKeyValues& Values, bool NearestMatch, bool CaseInsensitive) {
  if (FActiveIndex < 0) return TCVLLocalCursor::Find(Values, NearestMatch, CaseInsensitive);
  bool found = false;
  Run(kFindFunction, [&] {
    const int32_t partialLength = NearestMatch ? GetPartialLength(Values) : 0;
    TCVLCursorIndexNavigator& navigator = Active();
    // Without a nearest match only keys equal to the values count.
    if (!NearestMatch) navigator.SetRestrictedKey(Values, 0, CaseInsensitive);
    TCVLScopeExit clear([&] { navigator.ClearRestrictedKey(); });
    MoveIndex([&](TCVLCursorIndexNavigator& Navigator, bool& Changes) {
      found = Navigator.Search(Values, partialLength, CaseInsensitive, Changes) == 0;
    });
  });
  ValidateFilteredPosition(kDirectionNone);
  return found;
}

// ---- Ranges -------------------------------------------------------------------------------------

// The top layer's range filter takes the keys (row ID 0) and is activated:
// its rows go into the filter bitmap and its keys into the layer's bound
// range, which the navigators keep to.
void TCVLIndexedLocalCursor::SetRange(TCVLKeyValues& StartValues, TCVLKeyValues& EndValues) {
  if (FActiveIndex < 0) return TCVLLocalCursor::SetRange(StartValues, EndValues);
  Run(kSetRangeFunction, [&] {
    TCVLRangeFilter& range = *GetTopLayer().FRangeFilter;
    if (range.GetActive()) DeactivateFilter(range.GetHandle());
    range.Prepare(FActiveIndex);
    range.GetStartKeyValues()->Assign(StartValues);
    range.GetStartKeyValues()->SetRowID(0);
    range.GetEndKeyValues()->Assign(EndValues);
    range.GetEndKeyValues()->SetRowID(0);
    ActivateFilter(range.GetHandle());
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLIndexedLocalCursor::CancelRange() {
  if (FActiveIndex < 0) return TCVLLocalCursor::CancelRange();
  Run(kCancelRangeFunction, [&] {
    TCVLRangeFilter& range = *GetTopLayer().FRangeFilter;
    if (range.GetActive()) DeactivateFilter(range.GetHandle());
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLIndexedLocalCursor::SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) {
  if (FActiveIndex < 0) return TCVLLocalCursor::SetSequenceRange(StartSeqNumber, EndSeqNumber);
  Run(kSetSequenceRangeFunction, [&] {
    InternalRefresh(false);
    TCVLFilterLayer& layer = GetTopLayer();
    layer.FSeqRange = true;
    layer.FSeqRangeFilter->Prepare(layer.FActiveIndex);
    layer.FSeqRangeFilter->SetSequenceNumbers(StartSeqNumber, EndSeqNumber);
    SetActiveFilters(true);
    UpdateFilterBitmapSize();
    BuildFilter();
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLIndexedLocalCursor::CancelSequenceRange() {
  if (FActiveIndex < 0) return TCVLLocalCursor::CancelSequenceRange();
  Run(kCancelSequenceRangeFunction, [&] {
    TCVLFilterLayer& layer = GetTopLayer();
    if (!layer.FSeqRange) return;
    layer.FSeqRange = false;
    InternalRefresh(false);
    CheckForActiveFilters();
    BuildFilter();
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
}

bool TCVLIndexedLocalCursor::CheckRangeFilter(TCVLRangeFilter& Filter, TCVLRowValues& RowValues,
                                              int32_t IndexNumber) {
  if (!Filter.GetActive()) return true;
  TCVLContainedIndexKeyValues& key = SetKeyValues(RowValues, IndexNumber);
  const TCVLContainedIndexKeyValues* start = Filter.GetStartKeyValues();
  const TCVLContainedIndexKeyValues* end = Filter.GetEndKeyValues();
  if (start != nullptr && start->GetCount() > 0 && start->Compare(key, 0, false) > 0) return false;
  return end == nullptr || end->GetCount() == 0 || end->Compare(key, 0, false) >= 0;
}

}  // namespace cvl
