// The table manager: row locks (the session's, those kept until the end of
// the transaction and those taken for other tables' foreign keys) and the
// checks of a cursor's cached row.
//
// Rows appended inside a transaction are locked ahead: the first row added
// at the end of the row file takes the locks of the next rows too, in one
// range, so that a long run of inserts costs one lock call per range rather
// than one per row, and each written row is marked in its range rather than
// given an entry of its own (made when a cursor takes the row over). Only
// this transaction can append to the table while it holds the table's
// transaction lock, so the rows of a range that are not written yet are of
// no use to anyone else; the ranges go when the transaction ends, except
// the rows still locked through this manager.
//
// An update that walks a run of neighbouring rows, each of which it will
// lock and write, takes the run's locks the same way (LockRowsForUpdate):
// every byte of the file's lock region that another process must find
// taken costs the system a walk over all the ranges held on the file, so
// one range per run instead of one lock per row keeps a large update from
// growing with the square of its rows. The rows are the ones the update
// locks anyway, taken a little earlier; each keeps its byte until the
// transaction ends, as it would have on its own.
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "config/cvltables.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlthread.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlrowlocks.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// Lock owners are only compared, never used through the pointer.
TCVLBaseObject* OwnerKey(const void* Owner) {
  return static_cast<TCVLBaseObject*>(const_cast<void*>(Owner));
}

// The rows that a range locked ahead covers.
constexpr int32_t kRowsLockedAhead = 1024;

// Appends the rows of Locks in [First, Last] to Rows.
void AddLockedRows(const TCVLRowLocks& Locks, int32_t First, int32_t Last, std::vector<int32_t>& Rows) {
  for (int32_t number = First - 1; Locks.FindNext(number) && number <= Last;) Rows.push_back(number);
}

}  // namespace

int32_t TCVLTableManager::GetRowLockCount() const {
  return FRowLocks ? FRowLocks->GetCount() : 0;
}
int32_t TCVLTableManager::GetTransactionRowLockCount() const {
  int32_t count = FTransactionRowLocks ? FTransactionRowLocks->GetCount() : 0;
  for (const TTransactionRowRange& range : FTransactionRowRanges) count += range.Count;
  return count;
}
int32_t TCVLTableManager::GetTransactionRowLockEntryCount() const {
  return FTransactionRowLocks ? FTransactionRowLocks->GetCount() : 0;
}
const TCVLRowLocks* TCVLTableManager::GetTransactionRowLocks() const {
  AddTransactionRangeRowLocks();
  return FTransactionRowLocks.get();
}
int32_t TCVLTableManager::GetConstraintRowLockCount() const {
  return FConstraintRowLocks ? FConstraintRowLocks->GetCount() : 0;
}

bool TCVLTableManager::LockRow(const void* Owner, int32_t RowNumber, bool KeepTransaction) {
  if (ExclusivelyLocked()) return true;
  TCVLRowLock* lock = nullptr;
  if (InTransaction() && TakeTransactionRowLock(RowNumber, lock)) {
    lock->SetOwner(OwnerKey(Owner));
    if (KeepTransaction) lock->SetKeepTransaction(true);
    FRowLocks->AddRowLock(RowNumber, lock);
    return true;
  }
  if (InTransactionRowRange(RowNumber)) {
    // The byte is held by the range: free unless this manager uses the row.
    if (FRowLocks->Find(RowNumber) || FConstraintRowLocks->Find(RowNumber)) return false;
  } else if (!TakeRowLock(RowNumber)) {
    return false;
  }
  FRowLocks->Add(OwnerKey(Owner), RowNumber, KeepTransaction);
  return true;
}

bool TCVLTableManager::TakeRowLock(int32_t RowNumber) {
  const TCVLSessionManager& session = GetSessionManager();
  const int32_t retries = std::max(session.GetRowLockRetries(), 0);
  const auto wait = static_cast<uint32_t>(std::max(session.GetRowLockWait(), 0));
  for (int32_t failed = 0;;) {
    if (FRowsetManager->LockRow(RowNumber)) return true;
    if (++failed > retries || WaitInterrupted()) return false;
    GetTableDatabase().GetLockManager().GetEnvironment().Sleep(wait);
  }
}

// Neighbouring rows kept locked when a range locked ahead went share what
// is left of it: the row's byte is taken out of the range that holds it
// (exclusive file access keeps its row locks apart, without ranges).
bool TCVLTableManager::ReleaseRowByte(int32_t RowNumber) {
  if (GetTableFileManager().GetExclusiveFileAccessValue()) return FRowsetManager->UnlockRow(RowNumber);
  return FRowsetManager->UnlockRows(RowNumber, RowNumber);
}

bool TCVLTableManager::UnlockRow(int32_t RowNumber) {
  if (ExclusivelyLocked()) return true;
  TCVLRowLock* lock = nullptr;
  if (!FRowLocks->Find(RowNumber, lock)) return false;
  if (InTransaction() && lock->GetKeepTransaction()) {
    // A row of a range is only marked there: its byte stays with the range.
    if (TTransactionRowRange* range = TransactionRowRange(RowNumber)) {
      FRowLocks->Remove(RowNumber);
      MarkTransactionRangeRow(*range, RowNumber);
      return true;
    }
    FRowLocks->Delete(RowNumber);
    FTransactionRowLocks->AddRowLock(RowNumber, lock);
    return true;
  }
  FRowLocks->Remove(RowNumber);
  // A row of a range locked ahead keeps its byte until the range goes.
  if (InTransactionRowRange(RowNumber)) return true;
  return ReleaseRowByte(RowNumber);
}

bool TCVLTableManager::UnlockAllRows(const void* Owner) {
  if (ExclusivelyLocked()) return true;
  std::vector<int32_t> rows;
  int32_t number = 0;
  TCVLRowLock* lock = nullptr;
  while (FRowLocks->FindNext(number, lock))
    if (Owner == nullptr || lock->GetOwner() == OwnerKey(Owner)) rows.push_back(number);
  bool unlocked = true;
  for (const int32_t row : rows) unlocked = UnlockRow(row) && unlocked;
  return unlocked;
}

// The rows go back to the row file in one call, with the runs locked
// ahead: the system then walks this process's ranges once for all of
// them, not once for each. Exclusive file access keeps its row locks one
// by one, highest row first, and has no runs.
bool TCVLTableManager::UnlockAllTransactionRows() {
  if (ExclusivelyLocked()) return true;
  const bool oneByOne = GetTableFileManager().GetExclusiveFileAccessValue();
  std::vector<int32_t> rows;
  int32_t number = 0;
  while (FTransactionRowLocks->FindNext(number)) rows.push_back(number);
  bool unlocked = true;
  std::vector<std::pair<int32_t, int32_t>> runs;
  if (oneByOne) {
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
      if (!InTransactionRowRange(*row)) unlocked = ReleaseRowByte(*row) && unlocked;
  } else {
    for (const int32_t row : rows)
      if (!InTransactionRowRange(row)) runs.emplace_back(row, row);
  }
  unlocked = UnlockTransactionRowRanges(runs) && unlocked;
  FTransactionRowLocks->RemoveAll();
  return unlocked;
}

TCVLTableManager::TTransactionRowRange* TCVLTableManager::TransactionRowRange(
    int32_t RowNumber) const noexcept {
  if (FTransactionRowRanges.empty()) return nullptr;
  // The rows of an update's run are asked for one after the other.
  if (FRowRangeFound != nullptr && RowNumber >= FRowRangeFound->First && RowNumber <= FRowRangeFound->Last)
    return FRowRangeFound;
  // Rows appended one after the other fall in the last range: the search
  // below would end there too.
  TTransactionRowRange& last = FTransactionRowRanges.back();
  if (RowNumber >= last.First) return RowNumber <= last.Last ? &last : nullptr;
  const auto after = std::upper_bound(
      FTransactionRowRanges.begin(), FTransactionRowRanges.end(), RowNumber,
      [](int32_t number, const TTransactionRowRange& range) { return number < range.First; });
  if (after == FTransactionRowRanges.begin() || RowNumber > std::prev(after)->Last) return nullptr;
  FRowRangeFound = &*std::prev(after);
  return FRowRangeFound;
}

bool TCVLTableManager::TransactionRowLocked(int32_t RowNumber) const noexcept {
  if (FTransactionRowLocks->Find(RowNumber)) return true;
  const TTransactionRowRange* range = TransactionRowRange(RowNumber);
  return range != nullptr && range->Rows[static_cast<size_t>(RowNumber - range->First)];
}

bool TCVLTableManager::TakeTransactionRowLock(int32_t RowNumber, TCVLRowLock*& Lock) {
  if (FTransactionRowLocks->Find(RowNumber, Lock)) {
    FTransactionRowLocks->Delete(RowNumber);
    return true;
  }
  TTransactionRowRange* range = TransactionRowRange(RowNumber);
  if (range == nullptr || !range->Rows[static_cast<size_t>(RowNumber - range->First)]) return false;
  Lock = std::make_unique<TCVLRowLock>(OwnerKey(this), true).release();  // the caller's list owns it
  range->Rows[static_cast<size_t>(RowNumber - range->First)] = false;
  --range->Count;
  return true;
}

void TCVLTableManager::AddTransactionRangeRowLocks() const {
  if (!FTransactionRowLocks) return;
  for (TTransactionRowRange& range : FTransactionRowRanges) {
    for (size_t i = 0; range.Count > 0 && i < range.Rows.size(); ++i) {
      if (!range.Rows[i]) continue;
      FTransactionRowLocks->Add(OwnerKey(this), range.First + static_cast<int32_t>(i), true);
      range.Rows[i] = false;
      --range.Count;
    }
  }
}

void TCVLTableManager::MarkTransactionRangeRow(TTransactionRowRange& Range, int32_t RowNumber) {
  const auto index = static_cast<size_t>(RowNumber - Range.First);
  if (Range.Rows[index]) return;
  Range.Rows[index] = true;
  ++Range.Count;
}

void TCVLTableManager::AddTransactionRowRange(int32_t First, int32_t Last) {
  TTransactionRowRange range;
  range.First = First;
  range.Last = Last;
  range.Rows.resize(static_cast<size_t>(Last - First) + 1);
  FRowRangeFound = nullptr;
  FTransactionRowRanges.insert(
      std::upper_bound(
          FTransactionRowRanges.begin(), FTransactionRowRanges.end(), First,
          [](int32_t number, const TTransactionRowRange& other) { return number < other.First; }),
      std::move(range));
}

bool TCVLTableManager::LockRowsAhead(int32_t RowNumber) {
  if (RowNumber != FRowsetManager->GetLastNumber()) return false;
  const int32_t last = RowNumber > std::numeric_limits<int32_t>::max() - (kRowsLockedAhead - 1)
                           ? std::numeric_limits<int32_t>::max()
                           : RowNumber + (kRowsLockedAhead - 1);
  if (!FRowsetManager->LockRows(RowNumber, last)) return false;
  AddTransactionRowRange(RowNumber, last);
  return true;
}

bool TCVLTableManager::LockRowsForUpdate(int32_t First, int32_t Last) {
  if (First < 1 || Last <= First || ExclusivelyLocked() || !InTransaction() ||
      GetTableFileManager().GetExclusiveFileAccessValue() || InTransactionRowRange(First))
    return false;
  // Up to the first row held already: by a range, a cursor, a foreign key
  // or the transaction.
  const auto next = std::upper_bound(
      FTransactionRowRanges.begin(), FTransactionRowRanges.end(), First,
      [](int32_t number, const TTransactionRowRange& range) { return number < range.First; });
  if (next != FTransactionRowRanges.end() && next->First <= Last) Last = next->First - 1;
  for (const TCVLRowLocks* locks : {FRowLocks.get(), FConstraintRowLocks.get(), FTransactionRowLocks.get()}) {
    int32_t held = First - 1;
    if (locks->FindNext(held) && held <= Last) Last = held - 1;
  }
  if (Last <= First || !FRowsetManager->LockRows(First, Last)) return false;
  AddTransactionRowRange(First, Last);
  return true;
}

// What is left of the range (its rows before First, and those held) stays
// one range, matching the byte range still locked.
bool TCVLTableManager::UnlockRowsForUpdate(int32_t First, int32_t Last) {
  auto range = std::upper_bound(
      FTransactionRowRanges.begin(), FTransactionRowRanges.end(), First,
      [](int32_t number, const TTransactionRowRange& other) { return number < other.First; });
  if (range == FTransactionRowRanges.begin() || (--range)->Last != Last || First < range->First) return true;
  int32_t from = First;
  for (int32_t row = Last; row >= First; --row) {
    if (range->Rows[static_cast<size_t>(row - range->First)] || FRowLocks->Find(row) ||
        FConstraintRowLocks->Find(row) || FTransactionRowLocks->Find(row)) {
      from = row + 1;
      break;
    }
  }
  if (from > Last) return true;
  const bool unlocked = FRowsetManager->UnlockRows(from, Last);
  FRowRangeFound = nullptr;
  if (from == range->First) {
    FTransactionRowRanges.erase(range);
  } else {
    range->Last = from - 1;
    range->Rows.resize(static_cast<size_t>(from - range->First));
  }
  return unlocked;
}

// Each range is released around the rows that this manager still holds
// locked (a cursor's lock kept past the transaction, or a foreign key's),
// which keep their bytes as locks of their own. Runs holds the rows to give
// back with them (sorted, each row its own byte).
bool TCVLTableManager::UnlockTransactionRowRanges(std::vector<std::pair<int32_t, int32_t>>& Runs) {
  const size_t alone = Runs.size();
  std::vector<int32_t> held;
  for (const TTransactionRowRange& range : FTransactionRowRanges) {
    const int32_t first = range.First;
    const int32_t last = range.Last;
    held.clear();
    AddLockedRows(*FRowLocks, first, last, held);
    AddLockedRows(*FConstraintRowLocks, first, last, held);
    std::sort(held.begin(), held.end());
    int64_t from = first;
    for (const int32_t row : held) {
      if (row > from) Runs.emplace_back(static_cast<int32_t>(from), row - 1);
      from = int64_t{row} + 1;
    }
    if (from <= last) Runs.emplace_back(static_cast<int32_t>(from), last);
  }
  FTransactionRowRanges.clear();
  FRowRangeFound = nullptr;
  if (Runs.empty()) return true;
  if (alone > 0 && alone < Runs.size())
    std::inplace_merge(Runs.begin(), Runs.begin() + static_cast<std::ptrdiff_t>(alone), Runs.end());
  return FRowsetManager->UnlockRowRuns(Runs);
}

bool TCVLTableManager::RowLocked(int32_t RowNumber, bool IncludeTransactionLocks) const {
  return FRowLocks->Find(RowNumber) ||
         (IncludeTransactionLocks && InTransaction() && TransactionRowLocked(RowNumber));
}

// Inside a transaction the lock goes straight to the transaction's locks
// (where locking and unlocking it as the session's would leave it). An
// internal temporary table (a query's result, a cache) is written only by
// its owner and its files are open to no one else: a new row there needs
// no lock to keep others out.
void TCVLTableManager::LockRowForTransaction(int32_t RowNumber) {
  if (PrivateToOwner()) return;
  if (TransactionRowLocked(RowNumber) || FRowLocks->Find(RowNumber)) return;
  if (!InTransaction()) {
    if (LockRow(this, RowNumber, true)) UnlockRow(RowNumber);
    return;
  }
  if (ExclusivelyLocked()) return;
  // A written row of a range is only marked: no entry of its own.
  TTransactionRowRange* range = TransactionRowRange(RowNumber);
  if (range == nullptr && LockRowsAhead(RowNumber)) range = TransactionRowRange(RowNumber);
  if (range != nullptr) {
    // Not taken by a cursor or a foreign key of this manager either.
    if (FConstraintRowLocks->Find(RowNumber)) return;
    MarkTransactionRangeRow(*range, RowNumber);
  } else if (TakeRowLock(RowNumber)) {
    FTransactionRowLocks->Add(OwnerKey(this), RowNumber, true);
  }
}

void TCVLTableManager::ReleaseAllRowLocks() {
  if (!FRowLocks || !FRowsetManager) return;
  UnlockAll(nullptr);
}

void TCVLTableManager::UnlockAll(const void* LockOwner) {
  bool unlocked = true;
  if (!InTransaction())
    unlocked = UnlockAllRows(LockOwner);
  else if (LockOwner == nullptr)
    unlocked = UnlockAllTransactionRows();
  if (!unlocked) RowUnlockError();
}

void TCVLTableManager::Unlock(int32_t RowNumber) {
  if (!UnlockRow(RowNumber)) RowUnlockError();
}

// ---- Foreign-key row locks --------------------------------------------------------------------

bool TCVLTableManager::LockConstraintRow(int32_t RowNumber) {
  const auto states = FTable->GetLockState();
  if (states.Contains(TCVLLockState::lsExclusiveLocked) ||
      states.Contains(TCVLLockState::lsTransactionLocked))
    return true;
  if (FConstraintRowLocks->Find(RowNumber) || RowLocked(RowNumber, true)) return true;
  if (!LockRow(this, RowNumber, true)) return false;
  TCVLRowLock* lock = nullptr;
  if (FRowLocks->Find(RowNumber, lock)) {
    FRowLocks->Delete(RowNumber);
    FConstraintRowLocks->AddRowLock(RowNumber, lock);
  }
  return true;
}

// Inside a transaction the matching rows stay locked until it ends, so that
// the rows referred to by written rows cannot go before the commit.
bool TCVLTableManager::UnlockAllConstraintRows() {
  if (ExclusivelyLocked()) return true;
  bool unlocked = true;
  int32_t number = 0;
  TCVLRowLock* lock = nullptr;
  while (FConstraintRowLocks->FindNext(number, lock)) {
    if (InTransaction()) {
      FConstraintRowLocks->Delete(number);
      FTransactionRowLocks->AddRowLock(number, lock);
    } else {
      unlocked = ReleaseRowByte(number) && unlocked;
    }
  }
  FConstraintRowLocks->RemoveAll();
  return unlocked;
}

// ---- Cached rows ------------------------------------------------------------------------------

int32_t TCVLTableManager::RefreshRow(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                                     int32_t RowID, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  int32_t result = kRowCurrent;
  TCVLScopeExit unlockReadOnExit([&] { UnlockObject(TCVLLockType::ltRead); });
  CheckForChanges(false);
  if (!GotoRowNumber(RowNumber)) {
    result = kRowDeleted;
  } else {
    const TCVLRowsetRow& row = RowNavigator().GetRow();
    if (row.GetRowID() != RowID)
      result = kRowReplaced;
    else if (row.GetStatus() == TCVLRowsetRow::kDeleted || row.GetVersion() != RowVersion)
      result = kRowDeleted;
    else if (!SkipRowModifiedCheck && (ForceRowModifiedCheck || GetSessionManager().GetDetectRowChanges()) &&
             row.GetUpdateCounter() != RowUpdateCounter)
      result = kRowModified;
  }
  return result;
}

namespace {

void RaiseRefreshResult(TCVLTableManager& Manager, int32_t Result) {
  if (Result == kRowModified) Manager.RowModifiedError();
  if (Result == kRowReplaced) Manager.RowCorruptError();
  Manager.RowDeletedError();
}

}  // namespace

void TCVLTableManager::Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, int32_t RowID,
                               bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  const int32_t result =
      RefreshRow(RowNumber, RowVersion, RowUpdateCounter, RowID, SkipRowModifiedCheck, ForceRowModifiedCheck);
  if (result != kRowCurrent) RaiseRefreshResult(*this, result);
}

bool TCVLTableManager::LockAndRefresh(const void* RowOwner, int32_t RowNumber, int32_t RowVersion,
                                      int32_t RowUpdateCounter, int32_t RowID, bool SkipRowModifiedCheck,
                                      bool ForceRowModifiedCheck, bool KeepTransactionLock) {
  TCVLRowLock* lock = nullptr;
  if (FRowLocks->Find(RowNumber, lock)) {
    if (lock->GetOwner() == OwnerKey(RowOwner)) return false;
    RowLockError();
  }
  if (!LockRow(RowOwner, RowNumber, KeepTransactionLock)) RowLockError();
  TCVLRowLockGuard rowLock(*this, RowNumber);
  const int32_t result =
      RefreshRow(RowNumber, RowVersion, RowUpdateCounter, RowID, SkipRowModifiedCheck, ForceRowModifiedCheck);
  if (result != kRowCurrent) {
    rowLock.End();
    RaiseRefreshResult(*this, result);
  }
  rowLock.Release();
  return true;
}

void TCVLTableManager::CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) {
  if (LockedRowNumber == RowNumber) return;
  UnlockRow(LockedRowNumber);
  RowVisibilityError();
}

}  // namespace cvl
