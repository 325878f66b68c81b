// The table manager: change checks, batch updates, writes, transactions
// and index builds.
#include <algorithm>
#include <exception>

#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrowlocks.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexbulk.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {
constexpr int32_t kCorruptError = 601;

// Rolls back every file even when one fails; the first failure, if any.
template <typename TFiles>
std::exception_ptr RollbackEach(const TFiles& Files) {
  std::exception_ptr failure;
  for (TCVLTableFileManager* file : Files) {
    try {
      file->Rollback();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  return failure;
}
}  // namespace

bool TCVLTableManager::InTransaction() const {
  return FTable->GetObjectState().Contains(TCVLObjectState::osInTransaction);
}
bool TCVLTableManager::InBatchUpdate() const {
  return FTable->GetObjectState().Contains(TCVLObjectState::osInBatchUpdate);
}
bool TCVLTableManager::ExclusivelyLocked() const {
  return FTable->GetLockState().Contains(TCVLLockState::lsExclusiveLocked);
}
bool TCVLTableManager::PrivateToOwner() const {
  return FTable->GetTemporary() && !FTable->GetTemporaryForSession();
}
void TCVLTableManager::SetObjectState(TCVLObjectState State, bool On) {
  TCVLObjectStates states = FTable->GetObjectState();
  if (On)
    states.Include(State);
  else
    states.Exclude(State);
  FTable->SetObjectState(states);
}

// ---- Change checks ------------------------------------------------------------------------

// While the session holds the table's read or write lock (the two share
// one block of the lock file), its transaction lock (which every writer
// takes before it writes a row) or its exclusive lock, no other session can
// write the table's files: one check after the lock was taken finds all
// there is, and later cache misses under the same hold skip the headers.
// The table's unlock count tells a hold from a later one; locks that the
// lock file does not take (read-only or temporary objects) keep nobody
// out and leave every miss its check.
namespace {
bool HoldsOutWriters(TCVLLockStates State) {
  return State.Contains(TCVLLockState::lsReadLocked) || State.Contains(TCVLLockState::lsWriteLocked) ||
         State.Contains(TCVLLockState::lsTransactionLocked) ||
         State.Contains(TCVLLockState::lsExclusiveLocked);
}
}  // namespace

bool TCVLTableManager::CheckedUnderThisHold() const {
  return FCheckedUnderLock && FCheckedUnlockCount == FTable->GetUnlockCount() &&
         HoldsOutWriters(FTable->GetLockState());
}

bool TCVLTableManager::HeadersReadUnderLock(bool TookLock) {
  FCheckedUnderLock = HoldsOutWriters(FTable->GetLockState()) && LocksTaken();
  FCheckedUnlockCount = FTable->GetUnlockCount();
  if (!TookLock || !FHoldOpenReadLock) return false;
  FOpenReadLockHeld = true;
  return true;
}

bool TCVLTableManager::CheckForChanges() {
  const bool held = HoldsOutWriters(FTable->GetLockState()) && LocksTaken();
  if (held && FCheckedUnderLock && FCheckedUnlockCount == FTable->GetUnlockCount()) return false;
  FCheckedUnderLock = false;
  bool changed = false;
  bool settled = false;
  for (TCVLTableFileManager* file : TableFiles())
    if (file != FPublishedUpdatesManager.get()) changed = file->CheckForChangesInTurn(settled) || changed;
  FCheckedUnderLock = held;
  FCheckedUnlockCount = FTable->GetUnlockCount();
  return changed;
}

bool TCVLTableManager::CheckForChanges(bool ManualRefresh) {
  // Asked before every cursor move. Under a hold checked already, a table
  // without a load method (neither a configuration nor an information
  // table, so none to load) has nothing to lock or check: what follows
  // would find the read lock held, or a lock that keeps writers out as
  // well, and answer no change.
  if (!ManualRefresh && FTable->GetTableLoadMethod() == 0 && CheckedUnderThisHold()) return false;
  if (GetTableDatabase().CheckTableLoad(*FTable, ManualRefresh)) return true;
  // The read lock stays held until the caller's operation ends.
  LockObject(TCVLLockType::ltRead);
  return CheckForChanges();
}

void TCVLTableManager::BeginBatchRead() {
  for (TCVLTableFileManager* file : TableFiles()) file->CheckForChanges();
}

// ---- Batch updates ----------------------------------------------------------------------------

void TCVLTableManager::BeginBatchUpdate() {
  if (InTransaction()) return;
  SaveKeepOpen();
  // Given back on failure whatever LockObject answered: a transaction lock
  // the session holds already is counted once more.
  bool counted = false;
  // On failure, a file that cannot be read back ends nothing early: the
  // step's own error is the one passed on.
  TCVLScopeExit endBatchOnFailure([&] {
    RollbackEach(TableFiles());
    RestoreKeepOpen();
    SetObjectState(TCVLObjectState::osInBatchUpdate, false);
    SetObjectState(TCVLObjectState::osInTransaction, false);
    if (counted) UnlockObject(TCVLLockType::ltTransaction);
  });
  LockObject(TCVLLockType::ltTransaction);
  counted = true;
  SetObjectState(TCVLObjectState::osInBatchUpdate, true);
  SetObjectState(TCVLObjectState::osInTransaction, true);
  for (TCVLTableFileManager* file : TableFiles()) file->StartTransaction();
  SetKeepOpen(true);
  FPrivateAppend = PrivateAppendServes();
  endBatchOnFailure.Release();
}

void TCVLTableManager::FlushBatchUpdate() {
  if (!InBatchUpdate()) return;
  if (FDeferredIndex && FDeferredIndex->GetBytes() > FDeferredMaxBytes) BuildDeferredIndex();
  {
    TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
    WriteFiles(GetSessionManager().GetFlushWrites());
    for (TCVLTableFileManager* file : TableFiles()) file->AdjustBuffers(false);
  }
  ReleaseAllRowLocks();
}

bool TCVLTableManager::PendingRowsFillCache() const noexcept {
  return FRowsetManager &&
         FRowsetManager->GetWriteBufferCount() >= std::max(1, FRowsetManager->GetMaxBufferCount());
}

void TCVLTableManager::EndBatchUpdate() {
  if (!InBatchUpdate()) return;
  BuildDeferredIndex();
  {
    TCVLScopeExit unlockTransactionOnExit([&] { UnlockObject(TCVLLockType::ltTransaction); });
    TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
    CommitFiles(GetSessionManager().GetFlushWrites(), true);
  }
  ReleaseAllRowLocks();
  RestoreKeepOpen();
  FPrivateAppend = false;
  SetObjectState(TCVLObjectState::osInTransaction, false);
  SetObjectState(TCVLObjectState::osInBatchUpdate, false);
}

// The batch ends even when a file cannot be read back: its row locks and
// its transaction lock go in any case, and the file's error is passed on.
void TCVLTableManager::AbortBatchUpdate() {
  if (!InBatchUpdate()) return;
  DropDeferredIndex();
  FPrivateAppend = false;
  const std::exception_ptr failure = RollbackEach(TableFiles());
  ReleaseRowLocksAfterRollback(failure);
  RestoreKeepOpen();
  SetObjectState(TCVLObjectState::osInTransaction, false);
  SetObjectState(TCVLObjectState::osInBatchUpdate, false);
  UnlockObject(TCVLLockType::ltTransaction);
  if (failure) std::rethrow_exception(failure);
}

void TCVLTableManager::ReleaseRowLocksAfterRollback(const std::exception_ptr& Failure) {
  if (!Failure) {
    ReleaseAllRowLocks();
    return;
  }
  try {
    ReleaseAllRowLocks();
  } catch (const std::exception&) {
    // The rollback's own error is the one passed on.
  }
}

// ---- Writes and transactions ---------------------------------------------------------------------

void TCVLTableManager::StartWriting() {
  if (InTransaction()) return;
  for (TCVLTableFileManager* file : TableFiles()) file->StartWriting();
}

// Every file's changes in one journal commit (when the table has a
// journal); a commit dropped before it was safe leaves nothing written.
void TCVLTableManager::WriteFiles(bool Flush) {
  WriteFiles(TableFiles(), Flush);
}

void TCVLTableManager::WriteFiles(const TTableFileList& Files, bool Flush) {
  for (TCVLTableFileManager* file : Files) file->ReleaseWrites();
  TCVLRedoJournal* journal = GetRedoJournal();
  if (journal == nullptr) {
    for (TCVLTableFileManager* file : Files) file->Write(Flush);
    return;
  }
  journal->BeginCommit();
  TCVLScopeExit cancelCommitOnFailure([&] { journal->Cancel(); });
  for (TCVLTableFileManager* file : Files) file->Write(Flush);
  cancelCommitOnFailure.Release();
  journal->Commit(Flush);
}

void TCVLTableManager::Write(bool FlushAfterWrite) {
  if (InTransaction()) {
    for (TCVLTableFileManager* file : TableFiles()) file->IncUpdateCounter();
    return;
  }
  WriteFiles(FlushAfterWrite);
}

void TCVLTableManager::Flush() {
  Write(true);
}

void TCVLTableManager::StartTransaction(bool RequireOpen) {
  if ((RequireOpen && !GetOpened()) || !InTransaction() || InBatchUpdate()) return;
  SaveKeepOpen();
  TCVLScopeExit rollbackOnFailure([&] {
    for (TCVLTableFileManager* file : TableFiles()) file->Rollback();
    RestoreKeepOpen();
  });
  for (TCVLTableFileManager* file : TableFiles()) file->StartTransaction();
  rollbackOnFailure.Release();
  SetKeepOpen(true);
}

// Every file commits its waiting buffers, in one journal commit when the
// table has a journal; a commit that the database shares between the tables
// of a transaction is joined, and the database commits it.
void TCVLTableManager::CommitFiles(bool Flush, bool AdjustBuffers) {
  TCVLRedoJournal* journal = GetRedoJournal();
  if (journal != nullptr && journal->GetSharedCommit()) {
    for (TCVLTableFileManager* file : TableFiles()) file->Commit(Flush, AdjustBuffers);
    return;
  }
  if (journal != nullptr) journal->BeginCommit();
  TCVLScopeExit cancelCommitOnFailure([&] {
    if (journal != nullptr) journal->Cancel();
  });
  for (TCVLTableFileManager* file : TableFiles()) file->Commit(Flush, AdjustBuffers);
  cancelCommitOnFailure.Release();
  if (journal != nullptr) journal->Commit(Flush);
}

void TCVLTableManager::Commit(bool FlushAfterCommit) {
  if (!GetOpened() || !InTransaction() || InBatchUpdate()) return;
  CommitFiles(FlushAfterCommit, false);
  ReleaseAllRowLocks();
  RestoreKeepOpen();
}

// The transaction ends even when a file cannot be read back: its row locks
// go in any case, and the file's error is passed on.
void TCVLTableManager::Rollback() {
  if (!GetOpened() || !InTransaction() || InBatchUpdate()) return;
  const std::exception_ptr failure = RollbackEach(TableFiles());
  ReleaseRowLocksAfterRollback(failure);
  RestoreKeepOpen();
  if (failure) std::rethrow_exception(failure);
}

// ---- Statement savepoints ----------------------------------------------------------------

bool TCVLTableManager::BeginStatementSavepoint() {
  if (FInStatementSavepoint || !GetOpened() || !InTransaction() || InBatchUpdate()) return false;
  TCVLScopeExit releaseOnFailure([&] { ReleaseStatementSavepoint(); });
  FInStatementSavepoint = true;
  for (TCVLTableFileManager* file : TableFiles()) file->BeginSavepoint();
  releaseOnFailure.Release();
  return true;
}

void TCVLTableManager::ReleaseStatementSavepoint() noexcept {
  if (!FInStatementSavepoint) return;
  FInStatementSavepoint = false;
  for (TCVLTableFileManager* file : TableFiles()) file->ReleaseSavepoint();
}

// Every file is put back even when one fails; the row locks the statement
// took stay with the transaction.
void TCVLTableManager::RollbackToStatementSavepoint() {
  if (!FInStatementSavepoint) return;
  FInStatementSavepoint = false;
  std::exception_ptr failure;
  for (TCVLTableFileManager* file : TableFiles()) {
    try {
      file->RollbackToSavepoint();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  DropDeferredIndex();
  if (failure) std::rethrow_exception(failure);
}

namespace {
// The savepoint in force on this thread (the outermost statement's).
thread_local TCVLStatementSavepoint* CurrentStatementSavepoint = nullptr;
}  // namespace

TCVLStatementSavepoint::TCVLStatementSavepoint() {
  if (CurrentStatementSavepoint != nullptr) return;
  CurrentStatementSavepoint = this;
  FInForce = true;
}

TCVLStatementSavepoint::~TCVLStatementSavepoint() {
  if (!FInForce) return;
  CurrentStatementSavepoint = nullptr;
  for (TCVLTableManager* manager : FTables) manager->ReleaseStatementSavepoint();
}

void TCVLStatementSavepoint::Rollback() {
  if (!FInForce) return;
  std::exception_ptr failure;
  for (TCVLTableManager* manager : FTables) {
    try {
      manager->RollbackToStatementSavepoint();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FTables.clear();
  if (failure) std::rethrow_exception(failure);
}

void TCVLStatementSavepoint::Join(TCVLTableManager& Manager) {
  TCVLStatementSavepoint* point = CurrentStatementSavepoint;
  if (point == nullptr ||
      std::find(point->FTables.begin(), point->FTables.end(), &Manager) != point->FTables.end())
    return;
  if (Manager.BeginStatementSavepoint()) point->FTables.push_back(&Manager);
}

void TCVLStatementSavepoint::Leave(TCVLTableManager& Manager) noexcept {
  TCVLStatementSavepoint* point = CurrentStatementSavepoint;
  if (point == nullptr) return;
  std::erase(point->FTables, &Manager);
}

// ---- Index builds -----------------------------------------------------------------------------

// A text index takes one key per word of the row, any other index the
// row's key. A build that the progress stops, even on the last row, has
// not completed.
bool TCVLTableManager::BuildIndex(int32_t IndexNumber, bool /*RemoveDuplicateRows*/) {
  const TKeyOperation insert = FTable->GetIndexes().GetIndex(IndexNumber)->GetIndexType() == kIndexTypeText
                                   ? &TCVLTableManager::InsertNewTextKeys
                                   : &TCVLTableManager::InsertNewKey;
  StartProgress();
  bool completed = true;
  TCVLScopeExit endProgressOnExit([&] { EndProgress(); });
  const int32_t last = FRowsetManager->GetLastNumber();
  for (int32_t number = 1; number <= last; ++number) {
    TCVLRowsetRow* row = FRowsetManager->GetRow(number, true, 1, TCVLRowsetManager::kReadAheadRows);
    {
      TCVLScopeExit putRowOnExit([&] { PutRow(row); });
      if (row->GetStatus() != TCVLRowsetRow::kDeleted) {
        TCVLRowsetRowValues values(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
        values.SetRow(row);
        try {
          (this->*insert)(IndexNumber, values, number);
        } catch (const ECVLException& E) {
          if (E.GetErrorCode() != kCorruptError) throw;
          row->SetStatus(TCVLRowsetRow::kDeleted);
          row->SetModified(true);
          FRowsetManager->DecRowCount();
          FIndexBuildDeletedRows = true;
        }
      }
    }
    if (!CheckProgressInterval(static_cast<int32_t>(100.0 * number / last + 0.5))) {
      completed = false;
      break;
    }
  }
  return completed;
}

}  // namespace cvl
