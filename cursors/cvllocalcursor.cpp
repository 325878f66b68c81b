// The local cursor in physical row order.
#include "cursors/cvllocalcursor.h"

#include <algorithm>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorindexnav.h"
#include "cursors/cvlcursorrowsetnav.h"
#include "cursors/cvllocalfilter.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlevaluator.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

// Function codes given to HandleException.
constexpr int32_t kRefreshFunction = 180;
constexpr int32_t kFlushFunction = 181;
constexpr int32_t kCopyFunction = 182;
constexpr int32_t kEmptyFunction = 183;
constexpr int32_t kReadBlobFunction = 190;
constexpr int32_t kWriteBlobFunction = 191;
constexpr int32_t kFirstFunction = 210;
constexpr int32_t kLastFunction = 211;
constexpr int32_t kNextFunction = 212;
constexpr int32_t kPriorFunction = 213;
constexpr int32_t kSequenceNumberFunction = 214;
constexpr int32_t kRowNumberFunction = 215;
constexpr int32_t kRowValuesFunction = 216;
constexpr int32_t kBookmarkFunction = 217;
constexpr int32_t kLocateFunction = 218;
constexpr int32_t kFindFunction = 219;
constexpr int32_t kSetRangeFunction = 220;
constexpr int32_t kCancelRangeFunction = 221;
constexpr int32_t kSetSequenceRangeFunction = 226;
constexpr int32_t kCancelSequenceRangeFunction = 227;
constexpr int32_t kLockRowFunction = 230;
constexpr int32_t kUnlockRowFunction = 231;
constexpr int32_t kUnlockAllRowsFunction = 232;
constexpr int32_t kInitializeRowFunction = 233;
constexpr int32_t kGetCurrentRowFunction = 234;
constexpr int32_t kInsertFunction = 235;
constexpr int32_t kUpdateFunction = 236;
constexpr int32_t kDeleteFunction = 237;
constexpr int32_t kCancelFunction = 238;

constexpr int32_t kDirectionNone = 0;

// One level of the operation frames for as long as it lives.
class TFrameDepth {
 public:
  explicit TFrameDepth(int32_t& Depth) noexcept : FDepth(Depth) { ++FDepth; }
  ~TFrameDepth() { --FDepth; }
  TFrameDepth(const TFrameDepth&) = delete;
  TFrameDepth& operator=(const TFrameDepth&) = delete;

 private:
  int32_t& FDepth;
};

}  // namespace

TCVLLocalCursor::TCVLLocalCursor(TCVLVirtualTableManager& Table, const std::u16string& CursorName,
                                 bool OpenReadOnly, bool OpenExclusive)
    : TCVLCursor(CursorName, Table.GetEvaluator().GetCharacterSet(), OpenReadOnly, OpenExclusive),
      FTableManager(&Table) {
  GetColumns().Assign(Table.GetColumns(), true);  // sets up the column information
  GetIndexes().Assign(Table.GetIndexes(), true);
  MapDefaultTableColumns(true);  // copied from the table's definition
  FRowsetNavigator =
      std::make_unique<TCVLCursorRowsetNavigator>(*this, Table.RowsetManager(), Table.GetRowValuesOwner());
  CreateIndexNavigators();
  // Not minimal: the nodes a rebuilt filter clears stay for its next bits
  // (a join builds its table's filter again for every row it joins to).
  FFilterBitmap = std::make_unique<TCVLSparseBitmap>(false, false, 0);
  NewFilterLayer();
  FUpdateCounter = Table.GetUpdateCounter();
}

TCVLLocalCursor::~TCVLLocalCursor() {
  FSpareRow.reset();
  try {
    Reset();
  } catch (const std::exception&) {
    // A destructor raises nothing; the locks go with the table's close.
  }
}

void TCVLLocalCursor::Reset() {
  if (FReset || FResetting) return;
  FResetting = true;
  TCVLScopeExit done([this] {
    FResetting = false;
    FReset = true;
  });
  // Its query manager forgets it first (it keeps the tree that the filters
  // share until they are gone; the view manager closed below may free it).
  SetQueryManager(nullptr);
  // Last: the statement's managers own the result the cursor reads.
  TCVLScopeExit freeStatement([this] { FStatementValue.reset(); });
  TCVLScopeExit close([this] {
    FIndexNavigators.clear();
    FKeyValues.clear();
    FLayers.clear();
    FRowsetNavigator.reset();
    // The outermost view first: each view's query reads the one under it.
    for (int32_t i = FNumViewManagers - 1; i >= 0; --i) {
      TCVLViewManager* view = FViewManagers[static_cast<size_t>(i)];
      FViewManagers[static_cast<size_t>(i)] = nullptr;
      if (view != nullptr) view->Close(false, true, true);
    }
    FNumViewManagers = 0;
    if (!FParked) FTableManager->Close(false, true, true);
  });
  TCVLScopeExit freeCache([this] { FreeCachedUpdatesCursor(); });
  // A parked cursor holds no lock (it was taken back without one).
  if (!FParked) UnlockAllRows();
}

bool TCVLLocalCursor::HandBack() noexcept {
  if (FParked) return false;
  if (TCVLResultCursorSource* source = GetQueryManager()) return source->TakeBackResultCursor(*this);
  return KeepForTable();
}

// A plain cursor on a stored table waits with its manager, parked, for the
// session's next cursor on the table (a statement's table reference,
// opened at each preparation), while the manager stays open or keeps its
// files after its close (TCVLTableManager::KeepSpareCursor). An indexed
// cursor, or one opened through a view or changed beyond what a new one
// would be, is freed.
bool TCVLLocalCursor::KeepForTable() noexcept {
  if (typeid(*this) != typeid(TCVLLocalCursor) || typeid(*FTableManager) != typeid(TCVLTableManager) ||
      GetExclusive())
    return false;
  auto& table = static_cast<TCVLTableManager&>(*FTableManager);
  if (table.GetHasSpareCursor() || !table.GetOpened()) return false;
  try {
    if (!GetReusable() || GetActiveIndex() >= 0) return false;
    Park();
    // The manager, still open or closed with its files kept, frees the
    // cursor when it cannot keep it any longer.
    std::unique_ptr<TCVLCursor> kept(this);
    if (table.KeepSpareCursor(kept)) return true;
    kept.release();
  } catch (const std::exception&) {
    // freed by its holder (a parked one gives back no use again)
  }
  return false;
}

std::unique_ptr<TCVLLocalCursor> TCVLLocalCursor::TakeKept(TCVLTableManager& Table,
                                                           const std::u16string& Name, bool ReadOnly) {
  std::unique_ptr<TCVLCursor> spare = Table.TakeSpareCursor();
  if (!spare) return nullptr;
  // Only plain cursors of this manager are kept (KeepForTable).
  std::unique_ptr<TCVLLocalCursor> cursor(static_cast<TCVLLocalCursor*>(spare.release()));
  if (cursor->GetName() != Name || cursor->GetReadOnly() != ReadOnly ||
      cursor->GetColumns().GetCount() != Table.GetColumns().GetCount() ||
      cursor->GetIndexes().GetCount() != Table.GetIndexes().GetCount())
    return nullptr;
  cursor->Unpark();
  return cursor;
}

bool TCVLLocalCursor::GetReusable() const {
  if (FReset || FResetting || FParked || FFrameDepth != 0 || FLayers.size() != 1) return false;
  const TCVLFilterLayer& layer = *FLayers.front();
  if (layer.FQueryFilters->GetCount() != 0 || layer.FUserFilters->GetCount() != 1 ||
      layer.FRangeFilter->GetActive() || layer.FBoundRangeFilter->GetActive() ||
      layer.FExprRangeFilter->GetActive() || layer.FSeqRange || layer.FSeqRangeFilter->GetActive())
    return false;
  if (FActiveFilters || FStatic || FConstrained || FNumViewManagers != 0 || FLiveRowSource ||
      FCachedUpdatesCursor != nullptr || FStatementValue || GetRowLocks().GetCount() != 0 ||
      !FUnrecordedLocks.empty() || !FRowsLockedAhead.empty() || GetOnFilterRow() || GetFilterRow() != nullptr)
    return false;
  for (const std::unique_ptr<TCVLCursorIndexNavigator>& navigator : FIndexNavigators)
    if (navigator && navigator->GetRestricted()) return false;
  return true;
}

void TCVLLocalCursor::Park() {
  SetQueryManager(nullptr);
  // Counted as given back whatever the close answers: a cursor freed after
  // a failed close must not close again.
  FParked = true;
  FTableManager->Close(false, true, true);
}

void TCVLLocalCursor::Unpark() {
  FParked = false;
  FUpdateCounter = FTableManager->GetUpdateCounter();
  FFilterRowCount = 0;
  FUserFilterExecutionTime = 0;
  SetRowsToRead(1);
  FRowsetNavigator->ClearActiveRow();
}

void TCVLLocalCursor::KeepSpareRow(std::unique_ptr<TCVLCursorRow> Row) noexcept {
  if (Row == nullptr || &Row->GetCursor() != this || typeid(*Row) != typeid(TCVLCursorRow) ||
      !Row->GetValues().GetCreateComputedColumns())
    return;
  FSpareRow = std::move(Row);
}

std::unique_ptr<TCVLCursorRow> TCVLLocalCursor::TakeRow() {
  std::unique_ptr<TCVLCursorRow> row = std::move(FSpareRow);
  if (row == nullptr) return CreateRow(true);
  // Made for these columns: the same column objects, typed as they are,
  // over a buffer of the row size (a changed cursor makes a new row).
  TCVLColumns& columns = GetColumns();
  TCVLCursorRowValues& values = row->GetValues();
  bool fits = &values.GetColumns() == &columns && values.GetCount() == columns.GetCount() &&
              row->GetBufferStream().GetSize() == std::max(columns.GetRowsetRowSize(), kRowBufferHeaderSize);
  for (int32_t i = 0; fits && i < values.GetCount(); ++i) {
    const TCVLRowValue& value = values.GetRowValue(i);
    const TCVLColumn& column = *columns.GetColumn(i);
    fits = &value.GetColumn() == &column && value.GetDataType() == column.GetDataType() &&
           value.GetSubType() == column.GetSubType() && value.GetScale() == column.GetScale();
  }
  if (!fits) {
    row.reset();
    return CreateRow(true);
  }
  // As new: the buffer zeroed (every column null), no value modified, no
  // BLOB loaded, no computed value evaluated, the collations the columns'.
  row->Initialize();
  values.SetModified(false);
  for (int32_t i = 0; i < values.GetCount(); ++i) values.GetRowValue(i).ResetCollation();
  row->SetNumber(0);
  row->SetStatus(0);
  row->SetVersion(0);
  row->SetUpdateCounter(0);
  row->SetInternalCounter(0);
  row->GetKeyValues().DeleteAll();
  row->ResetBookmarkValues();
  return row;
}

void TCVLLocalCursor::SetQueryManager(TCVLResultCursorSource* Value) noexcept {
  if (Value == nullptr) {
    while (FNumQueryManagers > 0) {
      TCVLResultCursorSource* source = FQueryManagers[static_cast<size_t>(--FNumQueryManagers)];
      FQueryManagers[static_cast<size_t>(FNumQueryManagers)] = nullptr;
      source->ResultCursorGone(*this);
    }
    return;
  }
  for (int32_t i = 0; i < FNumQueryManagers; ++i)
    if (FQueryManagers[static_cast<size_t>(i)] == Value) return;
  // More than the views allow cannot be: the outermost is replaced.
  if (FNumQueryManagers == static_cast<int32_t>(FQueryManagers.size())) {
    TCVLResultCursorSource* replaced = FQueryManagers[static_cast<size_t>(--FNumQueryManagers)];
    replaced->ResultCursorGone(*this);
  }
  FQueryManagers[static_cast<size_t>(FNumQueryManagers++)] = Value;
}

void TCVLLocalCursor::LetQueryManagerGo(const TCVLResultCursorSource& Source) noexcept {
  int32_t kept = 0;
  for (int32_t i = 0; i < FNumQueryManagers; ++i) {
    TCVLResultCursorSource* source = FQueryManagers[static_cast<size_t>(i)];
    if (source != &Source) FQueryManagers[static_cast<size_t>(kept++)] = source;
  }
  for (int32_t i = kept; i < FNumQueryManagers; ++i) FQueryManagers[static_cast<size_t>(i)] = nullptr;
  FNumQueryManagers = kept;
}

void TCVLLocalCursor::ClosedError() const {
  throw ECVLException(kClosedCursorError, u"An attempt was made to access a closed cursor");
}

void TCVLLocalCursor::SetStatementValue(std::unique_ptr<TCVLValue> Value) {
  FStatementValue = std::move(Value);
}

TCVLSessionManager& TCVLLocalCursor::Session() const {
  return FTableManager->GetSessionManager();
}

void TCVLLocalCursor::ViewNestingError(const std::u16string& ViewName) const {
  throw ECVLException(902,
                      FormatString(u"An error occurred with the view %s (%s)",
                                   {ViewName, FormatString(u"Views cannot be nested more than %s levels deep",
                                                           {IntToString(kMaxViewManagers)})}));
}

void TCVLLocalCursor::ConstrainedError() const {
  throw ECVLException(
      1009, u"The cursor is constrained and this row violates the current cursor constraint condition(s)");
}

// ---- The frame of every operation ---------------------------------------------------------

// The outermost frame gives back the table read lock that the operation
// took; one the session held when it began (a caller's hold across a walk,
// a transaction) stays held, and such a frame has nothing to give back.
void TCVLLocalCursor::Run(int32_t FunctionCode, TCVLFunctionRef<void()> Body) {
  // A reset cursor has no navigator, and its table may be gone.
  if (FReset) ClosedError();
  const bool outermost = FFrameDepth == 0;
  // A row gone under a server's cursor is where the next operation starts
  // when that is a step or a read of the current row; any other forgets it.
  if (outermost && FunctionCode != kNextFunction && FunctionCode != kPriorFunction &&
      FunctionCode != kGetCurrentRowFunction)
    FGoneRowLanding = 0;
  if (outermost) {
    FFrameChecked = false;
    FFrameReadLockHeld =
        FTableManager->GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked);
  }
  if (outermost && !FFrameReadLockHeld) {
    RunThenUndo([&] { RunBody(FunctionCode, Body); }, [this] { UnlockFrameReadLock(); });
  } else {
    RunBody(FunctionCode, Body);
  }
}

void TCVLLocalCursor::ReadInOneOperation(TCVLFunctionRef<void()> Body) {
  Run(kNextFunction, Body);
}

// What the table manager's read unlock would do: nothing while the table
// holds no read lock (in a transaction the table layer takes none).
void TCVLLocalCursor::UnlockFrameReadLock() {
  if (FTableManager->GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked))
    FTableManager->UnlockObject(TCVLLockType::ltRead);
}

void TCVLLocalCursor::RunBody(int32_t FunctionCode, TCVLFunctionRef<void()> Body) {
  const TFrameDepth depth(FFrameDepth);
  try {
    Body();
  } catch (const std::exception& E) {
    FTableManager->GetTableDatabase().HandleException(E, FunctionCode);
    throw;
  }
}

void TCVLLocalCursor::ReleaseReadLock() {
  if (FFrameDepth > 0 && FFrameReadLockHeld) return;
  FTableManager->UnlockObject(TCVLLockType::ltRead);
}

bool TCVLLocalCursor::InternalRefresh(bool Force) {
  if (FStatic) return false;
  // Another session's writes are found in the file headers, read once per
  // frame: the check takes the table read lock, kept until the frame ends,
  // and a change found later in the frame comes from the navigators' own
  // checks, which move the update counter. Under a lock that keeps other
  // writers out (a read lock held across the frames, a batch's transaction
  // lock) the table layer reads the headers once per hold.
  if (FFrameDepth == 0 || !FFrameChecked) {
    FTableManager->CheckForChanges(false);
    FFrameChecked = FFrameDepth > 0;
  }
  const int32_t counter = FTableManager->GetUpdateCounter();
  if (counter == FUpdateCounter && !Force) return false;
  FUpdateCounter = counter;
  RefreshFilters();
  return true;
}

TCVLRowsetNavigator& TCVLLocalCursor::GetRowsetNavigator() const noexcept {
  return *FRowsetNavigator;
}

void TCVLLocalCursor::RepositionActiveRow() {
  RepositionRow(FRowsetNavigator->GetRowNumber());
}

void TCVLLocalCursor::PlaceRow(int32_t RowNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  if (RowNumber > 0)
    FRowsetNavigator->GotoNumber(RowNumber, Direction, FoundChanges);
  else
    FRowsetNavigator->ClearActiveRow();
}

void TCVLLocalCursor::RepositionRow(int32_t RowNumber) {
  for (;;) {
    bool changes = false;
    PlaceRow(RowNumber, changes);
    if (!changes) return;
    InternalRefresh(false);
  }
}

void TCVLLocalCursor::Move(bool Reposition, TCVLFunctionRef<void(bool& FoundChanges)> Step) {
  if (InternalRefresh(false) && Reposition) RepositionActiveRow();
  for (;;) {
    bool changes = false;
    Step(changes);
    if (!changes) return;
    InternalRefresh(false);
  }
}

// ---- Position and counts -------------------------------------------------------------------

bool TCVLLocalCursor::GetBOF() {
  return FReset || FRowsetNavigator->GetBoF();
}

bool TCVLLocalCursor::GetEOF() {
  return FReset || FRowsetNavigator->GetEoF();
}

int32_t TCVLLocalCursor::GetRowNumber() {
  return FReset ? 0 : FRowsetNavigator->GetRowNumber();
}

int32_t TCVLLocalCursor::GetRowCount() {
  if (FReset) return 0;
  return GetFiltersInEffect() ? FFilterRowCount : FTableManager->GetRowCount();
}

int32_t TCVLLocalCursor::GetTotalRowCount() {
  return FReset ? 0 : FTableManager->GetRowCount();
}

// ---- Moves ------------------------------------------------------------------------------------

void TCVLLocalCursor::First() {
  Run(kFirstFunction, [this] { InternalFirst(); });
  ValidateFilteredPosition(kDirectionForward);
}

void TCVLLocalCursor::Last() {
  Run(kLastFunction, [this] { InternalLast(); });
  ValidateFilteredPosition(kDirectionBackward);
}

void TCVLLocalCursor::InternalFirst() {
  Move(false, [this](bool& Changes) { FRowsetNavigator->First(Changes); });
}

void TCVLLocalCursor::InternalLast() {
  Move(false, [this](bool& Changes) { FRowsetNavigator->Last(Changes); });
}

// The filter-row walk (ValidateFilteredPosition) steps after its
// operation's frame has ended: such a step makes a frame of its own, so the
// read lock that its change check takes is given back whatever the
// filter-row event answers. The step itself runs inside that frame through
// the virtual move again (an index order's step included).
void TCVLLocalCursor::InternalNext() {
  if (!InOperation()) return Run(kNextFunction, [this] { InternalNext(); });
  Move(true, [this](bool& Changes) { FRowsetNavigator->Next(Changes); });
}

void TCVLLocalCursor::InternalPrior() {
  if (!InOperation()) return Run(kPriorFunction, [this] { InternalPrior(); });
  Move(true, [this](bool& Changes) { FRowsetNavigator->Prior(Changes); });
}

void TCVLLocalCursor::Next() {
  Run(kNextFunction, [this] { InternalNext(); });
  ValidateFilteredPosition(kDirectionForward);
}

void TCVLLocalCursor::Prior() {
  Run(kPriorFunction, [this] { InternalPrior(); });
  ValidateFilteredPosition(kDirectionBackward);
}

void TCVLLocalCursor::SetRowNumber(int32_t Value) {
  // Placed on the row after the current one (a join that looks its rows up
  // by a key in the order of the rows), a cursor in the rows' order reads
  // the rows that follow along with it, as a step does: one read of the
  // file for a run of rows, not one for each.
  const int32_t direction = GetActiveIndex() < 0 && Value > 1 && FRowsetNavigator->GetRowNumber() == Value - 1
                                ? kDirectionForward
                                : kDirectionNone;
  Run(kRowNumberFunction,
      [&] { Move(false, [&](bool& Changes) { FRowsetNavigator->GotoNumber(Value, direction, Changes); }); });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLLocalCursor::SetToSequenceNumber(int32_t Value) {
  Run(kSequenceNumberFunction, [&] {
    Move(false, [&](bool& Changes) { FRowsetNavigator->GotoSequenceNumber(Value, Changes); });
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLLocalCursor::SetToRowValues(TCVLRowValues& Values) {
  Run(kRowValuesFunction, [&] {
    Move(false, [&](bool& Changes) { FRowsetNavigator->Search(Values, 0, false, Changes); });
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
}

bool TCVLLocalCursor::Refresh() {
  bool changed = false;
  Run(kRefreshFunction, [&] {
    changed = FTableManager->CheckForChanges(true) || FTableManager->GetUpdateCounter() != FUpdateCounter;
    // What the query evaluates may read other tables: it always counts as
    // changed.
    if (FLiveRowSource) changed = true;
    if (!changed) return;
    InternalRefresh(true);
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
  return changed;
}

void TCVLLocalCursor::ReevaluateFilters() {
  Run(kRefreshFunction, [&] {
    InternalRefresh(true);
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
}

bool TCVLLocalCursor::Locate(TCVLMappedCursorColumns& ColumnsToSearch, TCVLValues& ColumnValues,
                             int32_t PartialLength, bool CaseInsensitive) {
  bool found = false;
  Run(kLocateFunction, [&] {
    if (TCVLIndex* index = GetIndexForColumns(ColumnsToSearch, CaseInsensitive)) {
      found = LocateByIndex(index->GetPosition(), ColumnValues, PartialLength, CaseInsensitive);
    } else {
      // Without an index: a scan in the cursor's order, stopping at the
      // first match.
      TCVLMappedColumns columns;
      columns.AssignCursorColumns(ColumnsToSearch);
      std::unique_ptr<TCVLCursorRow> row = CreateRow(true);
      InternalFirst();
      while (!GetEOF() && GetRowNumber() != 0) {
        InternalGetCurrentRow(*row);
        found = row->GetValues().Compare(ColumnValues, PartialLength, CaseInsensitive, columns) == 0;
        if (found) break;
        InternalNext();
      }
    }
    RepositionActiveRow();
  });
  const bool stayed = ValidateFilteredPosition(kDirectionNone);
  if (found || !stayed)
    return ValidateRowValues(ColumnsToSearch, ColumnValues, PartialLength, CaseInsensitive);
  return false;
}

// The index's navigator, restricted to the values, searches them; the
// cursor goes to the row it found (or to none).
bool TCVLLocalCursor::LocateByIndex(int32_t IndexNumber, TCVLValues& ColumnValues, int32_t PartialLength,
                                    bool CaseInsensitive) {
  TCVLCursorIndexNavigator& navigator = GetIndexNavigator(IndexNumber);
  bool found = false;
  navigator.SetRestrictedKey(ColumnValues, PartialLength, CaseInsensitive);
  TCVLScopeExit clear([&] { navigator.ClearRestrictedKey(); });
  Move(false, [&](bool& Changes) {
    found = navigator.Search(ColumnValues, PartialLength, CaseInsensitive, Changes) == 0;
    if (!Changes) PlaceRow(navigator.GetRowNumber(), Changes);
  });
  return found;
}

bool TCVLLocalCursor::SetToBookmark(TCVLKeyValues&) {
  Run(kBookmarkFunction, [] {});
  return false;
}

void TCVLLocalCursor::SynchronizeToBookmark(TCVLKeyValues& BookmarkValues, bool BookmarkBOF,
                                            bool BookmarkEOF) {
  const int32_t number = GetActiveIndex() < 0 ? BookmarkValues.GetRowID() : 0;
  if (number > 0) {
    SetRowNumber(number);
    if (GetRowNumber() == number) return;
  }
  if (BookmarkEOF) {
    Last();
    Next();
  } else if (BookmarkBOF) {
    First();
  }
}

bool TCVLLocalCursor::Find(TCVLKeyValues&, bool, bool) {
  Run(kFindFunction, [] {});
  return false;
}

void TCVLLocalCursor::SetRange(TCVLKeyValues&, TCVLKeyValues&) {
  Run(kSetRangeFunction, [] {});
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLLocalCursor::CancelRange() {
  Run(kCancelRangeFunction, [] {});
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLLocalCursor::SetSequenceRange(int32_t, int32_t) {
  Run(kSetSequenceRangeFunction, [] {});
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLLocalCursor::CancelSequenceRange() {
  Run(kCancelSequenceRangeFunction, [] {});
  ValidateFilteredPosition(kDirectionNone);
}

// ---- Rows ---------------------------------------------------------------------------------------

void TCVLLocalCursor::InternalGetCurrentRow(TCVLCursorRow& Row) {
  if (FRowsetNavigator->GetRowNumber() == 0) {
    Row.GetValues().Clear();
    Row.SetNumber(0);
    Row.SetStatus(0);
    Row.SetVersion(0);
    Row.SetUpdateCounter(0);
    Row.SetInternalCounter(0);
    return;
  }
  const TCVLRowsetRow& current = FRowsetNavigator->GetRow();
  Row.SetNumber(current.GetNumber());
  Row.SetStatus(current.GetStatus());
  Row.SetVersion(current.GetVersion());
  Row.SetUpdateCounter(current.GetUpdateCounter());
  Row.SetInternalCounter(current.GetInternalCounter());
  Row.GetValues().Assign(FRowsetNavigator->GetRowValues());
  if (FLiveRowSource) FLiveRowSource->PrepareRow(*this, Row);
}

void TCVLLocalCursor::GetCurrentRow(TCVLCursorRow& CurrentRow, bool LockIt) {
  Run(kGetCurrentRowFunction, [&] {
    if (FGoneRowLanding != 0) {
      FGoneRowLanding = 0;
      if (LockIt) FTableManager->RowDeletedError();
    }
    InternalGetCurrentRow(CurrentRow);
    if (LockIt && CurrentRow.GetNumber() != 0) {
      if (Session().GetRowLockProtocol() == TCVLRowLockProtocol::rpPessimistic)
        InternalLockRow(CurrentRow, false);
      else
        RefreshRow(CurrentRow, true, false);
      if (InternalRefresh(false)) RepositionActiveRow();
      const int32_t locked = CurrentRow.GetNumber();
      InternalGetCurrentRow(CurrentRow);
      FTableManager->CheckLockVisibility(locked, CurrentRow.GetNumber());
    }
  });
}

void TCVLLocalCursor::LockRowInHand(TCVLCursorRow& Row) {
  const TCVLRowsetRow& current = FRowsetNavigator->GetRow();
  if (!FStatic || FLiveRowSource || Row.GetNumber() == 0 ||
      FRowsetNavigator->GetRowNumber() != Row.GetNumber() || current.GetVersion() != Row.GetVersion() ||
      current.GetUpdateCounter() != Row.GetUpdateCounter() ||
      Session().GetRowLockProtocol() != TCVLRowLockProtocol::rpPessimistic) {
    GetCurrentRow(Row, true);
    return;
  }
  Run(kGetCurrentRowFunction, [&] { InternalLockRow(Row, false); });
}

void TCVLLocalCursor::InitializeRow(TCVLCursorRow& NewRow) {
  Run(kInitializeRowFunction, [&] {
    TCVLCursor::InitializeRow(NewRow);
    FTableManager->SetDefaults(NewRow.GetValues());
  });
}

bool TCVLLocalCursor::RowValid(int32_t RowNumber) {
  if (!GetFiltersInEffect()) return true;
  return RowNumber >= 1 && RowNumber <= FFilterBitmap->GetBitCount() && FFilterBitmap->BitSet(RowNumber);
}

bool TCVLLocalCursor::CheckRow(TCVLRowValues& RowValues) {
  if (!GetFiltersInEffect()) return true;
  for (const std::unique_ptr<TCVLFilterLayer>& layer : FLayers)
    if (!layer->FQueryFilters->CheckRow(RowValues)) return false;
  for (const std::unique_ptr<TCVLFilterLayer>& layer : FLayers)
    if (!layer->FUserFilters->CheckRow(RowValues)) return false;
  return true;
}

void TCVLLocalCursor::ValidateRow(int32_t RowNumber, int32_t Status, TCVLRowValues& RowValues) {
  if (FStatic) return;
  UpdateFilterBitmapSize();
  for (const std::unique_ptr<TCVLFilterLayer>& layer : FLayers) {
    if (Status == TCVLRowsetRow::kDeleted) {
      layer->FQueryFilters->DeleteRow(RowNumber);
      layer->FUserFilters->DeleteRow(RowNumber);
    } else {
      layer->FQueryFilters->ValidateRow(RowNumber, RowValues);
      layer->FUserFilters->ValidateRow(RowNumber, RowValues);
    }
  }
  BuildFilter();
}

int32_t TCVLLocalCursor::GetReadAhead(int32_t, int32_t, int32_t MaxReadAhead) {
  return MaxReadAhead;
}

void TCVLLocalCursor::CheckConstrained(TCVLRowValues& RowValues) {
  if (FConstrained && !CheckRow(RowValues)) ConstrainedError();
}

bool TCVLLocalCursor::Insert(TCVLCursorRow& NewRow) {
  bool inserted = false;
  Run(kInsertFunction, [&] {
    CheckUpdateable();
    CheckConstrained(NewRow.GetValues());
    int32_t number = 0, version = 0, counter = 0;
    inserted = FTableManager->Insert(NewRow.GetValues(), number, version, counter, false);
    if (!inserted) return;
    FUpdateCounter = FTableManager->GetUpdateCounter();
    NewRow.SetNumber(number);
    NewRow.SetStatus(TCVLRowsetRow::kActive);
    NewRow.SetVersion(version);
    NewRow.SetUpdateCounter(counter);
    TCVLRowsetRow& current = FRowsetNavigator->GetRow();
    current.SetNumber(number);
    current.SetStatus(TCVLRowsetRow::kActive);
    current.SetVersion(version);
    current.SetUpdateCounter(counter);
    FRowsetNavigator->GetRowValues().Assign(NewRow.GetValues());
    ValidateRow(number, TCVLRowsetRow::kActive, NewRow.GetValues());
    // In the file's order the navigator stands on the new row already (a
    // lookup of it would find the slot it holds); an index order finds
    // the row's key.
    if (GetActiveIndex() < 0)
      FRowsetNavigator->StandOnWrittenRow();
    else
      RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
  return inserted;
}

bool TCVLLocalCursor::Update(TCVLCursorRow& ExistingRow) {
  bool updated = false;
  Run(kUpdateFunction, [&] {
    CheckUpdateable();
    CheckConstrained(ExistingRow.GetValues());
    int32_t counter = ExistingRow.GetUpdateCounter();
    updated = FTableManager->Update(this, ExistingRow.GetValues(), ExistingRow.GetNumber(),
                                    ExistingRow.GetVersion(), counter);
    if (Session().GetRowLockProtocol() == TCVLRowLockProtocol::rpPessimistic)
      InternalUnlockRow(ExistingRow, false);
    if (!updated) return;
    FUpdateCounter = FTableManager->GetUpdateCounter();
    ExistingRow.SetUpdateCounter(counter);
    TakeIntoNavigator(ExistingRow);
    ValidateRow(ExistingRow.GetNumber(), TCVLRowsetRow::kActive, ExistingRow.GetValues());
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
  return updated;
}

// The navigator keeps its copy of a slot while number, version and update
// counter stay: the cursor's own write goes into that copy.
void TCVLLocalCursor::TakeIntoNavigator(const TCVLCursorRow& Row) {
  if (FRowsetNavigator->GetRowNumber() != Row.GetNumber()) return;
  TCVLRowsetRow& current = FRowsetNavigator->GetRow();
  current.SetStatus(Row.GetStatus());
  current.SetUpdateCounter(Row.GetUpdateCounter());
  FRowsetNavigator->GetRowValues().Assign(Row.GetValues());
}

bool TCVLLocalCursor::Delete(TCVLCursorRow& ExistingRow) {
  bool deleted = false;
  Run(kDeleteFunction, [&] {
    CheckUpdateable();
    int32_t counter = ExistingRow.GetUpdateCounter();
    deleted = FTableManager->Delete(this, ExistingRow.GetValues(), ExistingRow.GetNumber(),
                                    ExistingRow.GetVersion(), counter);
    InternalUnlockRow(ExistingRow, true);
    if (!deleted) return;
    FUpdateCounter = FTableManager->GetUpdateCounter();
    ExistingRow.SetStatus(TCVLRowsetRow::kDeleted);
    ExistingRow.SetUpdateCounter(counter);
    TakeIntoNavigator(ExistingRow);
    ValidateRow(ExistingRow.GetNumber(), TCVLRowsetRow::kDeleted, ExistingRow.GetValues());
    RepositionActiveRow();
  });
  ValidateFilteredPosition(kDirectionNone);
  return deleted;
}

void TCVLLocalCursor::Cancel(TCVLCursorRow& ExistingRow) {
  Run(kCancelFunction, [&] {
    if (Session().GetRowLockProtocol() == TCVLRowLockProtocol::rpPessimistic)
      InternalUnlockRow(ExistingRow, false);
    ExistingRow.GetValues().SetModified(false);
  });
}

void TCVLLocalCursor::InternalLockRow(TCVLCursorRow& Row, bool Record) {
  if (GetRowLocks().Find(Row.GetNumber())) return;
  TCVLRowValues& values = Row.GetValues();
  const int32_t rowID = values.GetCount() > 0 ? values.GetItem(0)->GetAsInteger() : 0;
  FTableManager->LockAndRefresh(this, Row.GetNumber(), Row.GetVersion(), Row.GetUpdateCounter(), rowID, false,
                                false, !Record);
  if (Record)
    TCVLCursor::LockRow(Row, 0, 0);
  else
    FUnrecordedLocks.insert(Row.GetNumber());
}

void TCVLLocalCursor::InternalUnlockRow(TCVLCursorRow& Row, bool Force) {
  const int32_t number = Row.GetNumber();
  const bool recorded = GetRowLocks().Find(number);
  const bool unrecorded = FUnrecordedLocks.count(number) > 0;
  if ((recorded && !Force) || (!recorded && !unrecorded)) return;
  FUnrecordedLocks.erase(number);
  if (recorded) TCVLCursor::UnlockRow(Row);
  FTableManager->Unlock(number);
}

void TCVLLocalCursor::LockRow(TCVLCursorRow& RowToLock, int32_t, int32_t) {
  Run(kLockRowFunction, [&] { InternalLockRow(RowToLock, true); });
}

void TCVLLocalCursor::UnlockRow(TCVLCursorRow& RowToUnlock) {
  Run(kUnlockRowFunction, [&] { InternalUnlockRow(RowToUnlock, true); });
}

void TCVLLocalCursor::UnlockAllRows() {
  Run(kUnlockAllRowsFunction, [this] {
    int32_t number = 0;
    std::vector<int32_t> numbers;
    while (GetRowLocks().FindNext(number)) numbers.push_back(number);
    TCVLCursor::UnlockAllRows();
    for (const int32_t locked : numbers) FTableManager->Unlock(locked);
  });
}

void TCVLLocalCursor::RefreshRow(TCVLCursorRow& RowToRefresh, bool SkipRowModifiedCheck,
                                 bool ForceRowModifiedCheck) {
  TCVLRowValues& values = RowToRefresh.GetValues();
  const int32_t rowID = values.GetCount() > 0 ? values.GetItem(0)->GetAsInteger() : 0;
  FTableManager->Refresh(RowToRefresh.GetNumber(), RowToRefresh.GetVersion(), RowToRefresh.GetUpdateCounter(),
                         rowID, SkipRowModifiedCheck, ForceRowModifiedCheck);
}

void TCVLLocalCursor::Flush() {
  Run(kFlushFunction, [this] { FTableManager->Flush(); });
}

void TCVLLocalCursor::Empty(bool) {
  Run(kEmptyFunction, [this] {
    CheckUpdateable();
    FTableManager->Empty();
  });
}

void TCVLLocalCursor::Copy(TCVLCursor&) {
  Run(kCopyFunction, [] {});
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLLocalCursor::UpdateError() {
  const std::u16string& reason = FTableManager->GetReadOnlyReason();
  if (reason.empty()) TCVLCursor::UpdateError();
  throw ECVLException(
      1000, FormatString(u"An error occurred with the cursor %s (%s)",
                         {GetName(), u"An attempt was made to update a read-only cursor: " + reason}));
}

void TCVLLocalCursor::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                                     bool Decompress) {
  Run(kReadBlobFunction,
      [&] { FTableManager->ReadBlobStream(RowVersion, BlockNumber, BlobStream, Decompress); });
}

void TCVLLocalCursor::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                                      int32_t BlobCompression, int32_t& CompressedSize) {
  Run(kWriteBlobFunction, [&] {
    FTableManager->WriteBlobStream(RowVersion, BlockNumber, BlobStream, BlobCompression, CompressedSize);
  });
}

void TCVLLocalCursor::Evaluate(TCVLExprToken* Tokens, TCVLRowValues& RowValues, TCVLValue& Target) {
  FTableManager->GetEvaluator().EvaluateRowExpression(FTableManager->GetContext(), RowValues, Tokens, Target);
}

std::u16string TCVLLocalCursor::GetCollationName(int32_t ID) {
  return Session().GetCollationName(ID);
}

// ---- Set-up -------------------------------------------------------------------------------------

void TCVLLocalCursor::AddViewManager(TCVLViewManager* ViewManager) {
  if (ViewManager == nullptr) return;
  if (FNumViewManagers >= kMaxViewManagers) ViewNestingError(ViewManager->GetVirtualTable().GetName());
  FViewManagers[static_cast<size_t>(FNumViewManagers++)] = ViewManager;
}

void TCVLLocalCursor::SetStatic(bool Value) {
  FStatic = Value;
  if (!Value || FActiveFilters) return;
  UpdateFilterBitmapSize();
  FFilterRowCount = FFilterBitmap->GetBitCount();
  FFilterBitmap->SetBits();
}

// The system walks every range held on the row file for each new one, and
// also the ranges of this process below it: taken from the highest down,
// each new range is the lowest of this process and its place is found at
// once. Without filters the static cursor's bitmap holds every row of the
// file: a walk of the whole table takes its rows in ranges too (a lock and
// an entry per row, kept to the statement's end, made an UPDATE of every
// row grow with its rows).
int32_t TCVLLocalCursor::LockFilteredRowsAhead(int32_t RowNumber, int32_t MaxRows) {
  if (!FStatic || FFilterBitmap == nullptr || !RowValid(RowNumber) || MaxRows < 1) return RowNumber;
  const TCVLSparseBitmap& rows = *FFilterBitmap;
  if (RowNumber < 1 || RowNumber > rows.GetBitCount() || !rows.BitSet(RowNumber)) return RowNumber;
  const int32_t count = rows.GetBitCount();
  // A walk in physical order meets the runs one after the other; one in an
  // index's order may come back to any row, so only this row's run is taken.
  const bool physical = GetActiveIndex() < 0;
  std::vector<std::pair<int32_t, int32_t>> runs;
  int32_t first = RowNumber;
  for (int32_t left = MaxRows;;) {
    const int32_t most = std::min(left, kRowsLockedAheadPerRange);
    int32_t last = first;
    while (last - first + 1 < most && last < count && rows.BitSet(last + 1)) ++last;
    runs.emplace_back(first, last);
    left -= last - first + 1;
    if (!physical || left <= 0) break;
    int32_t next = last;
    if (!rows.NextBitSet(next)) break;
    first = next;
  }
  FRowsLockedAhead.clear();
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (run->second > run->first && FTableManager->LockRowsForUpdate(run->first, run->second))
      FRowsLockedAhead.push_back(*run);
  return runs.back().second;
}

bool TCVLLocalCursor::UnlockFilteredRowsAhead(int32_t RowNumber) {
  bool unlocked = true;
  for (const auto& [first, last] : FRowsLockedAhead)
    if (last >= RowNumber)
      unlocked = FTableManager->UnlockRowsForUpdate(std::max(first, RowNumber), last) && unlocked;
  FRowsLockedAhead.clear();
  return unlocked;
}

void TCVLLocalCursor::BeginUpdate() {
  Run(kUpdateFunction, [this] {
    CheckUpdateable();
    FTableManager->BeginBatchUpdate();
    InternalRefresh(false);
  });
}

void TCVLLocalCursor::FlushUpdate() {
  Run(kUpdateFunction, [this] { FTableManager->FlushBatchUpdate(); });
}

void TCVLLocalCursor::EndUpdate() {
  Run(kUpdateFunction, [this] { FTableManager->EndBatchUpdate(); });
}

void TCVLLocalCursor::AbortUpdate() {
  Run(kUpdateFunction, [this] {
    FTableManager->AbortBatchUpdate();
    InternalRefresh(false);
  });
}

}  // namespace cvl
