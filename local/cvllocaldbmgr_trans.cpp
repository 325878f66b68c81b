// The local database manager: transactions over the whole database or a
// list of its tables. The transaction tables are kept sorted by lock slot
// (the order in which every session takes their locks); a transaction that
// covers every table locks the database object instead. A commit writes the
// tables of the session in one journal commit.
#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvllocaldbmgr.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

TCVLObjectLockType ObjectLockType(TCVLLockType LockType) {
  return static_cast<TCVLObjectLockType>(LockType);
}

}  // namespace

// ---- Transaction tables -----------------------------------------------------------------------------

void TCVLLocalDatabaseManager::SelectSchemaTables(TCVLReferencedTables& List,
                                                  const std::vector<std::u16string>& TableNames) {
  TCVLSchema& schema = FCatalog->GetDefaultSchema();
  List.Clear();
  if (TableNames.empty()) {
    for (int32_t i = 0; i < schema.GetTables().GetCount(); ++i) List.Add(schema.GetTables().GetTable(i));
  } else {
    for (const std::u16string& name : TableNames)
      List.Add(FCatalog->FindTable(&schema, name, FSessionManager->GetCurrentUser(), true, false));
  }
}

void TCVLLocalDatabaseManager::SetupTransactionTables(const std::vector<std::u16string>& TableNames) {
  TCVLReferencedTables& list = FCatalog->GetDefaultSchema().GetTransactionTables();
  SelectSchemaTables(list, TableNames);
  list.SortByLockSlot();
  list.RemoveDuplicates();
}

void TCVLLocalDatabaseManager::ClearTransactionTables() {
  FCatalog->GetDefaultSchema().GetTransactionTables().Clear();
}

// The database object stands for every table when the transaction covers
// them all (and the lock file is shared); otherwise each table in lock-slot
// order, the ones taken given back in reverse when one fails.
void TCVLLocalDatabaseManager::LockTransactionTables(TCVLLockType LockType, int32_t LockTimeout) {
  TCVLSchema& schema = FCatalog->GetDefaultSchema();
  TCVLReferencedTables& list = schema.GetTransactionTables();
  const bool wholeDatabase =
      LockType == TCVLLockType::ltTransaction
          ? !FFileManager->GetExclusiveFileAccessValue() && list.GetCount() == schema.GetTables().GetCount()
          : FDatabase->GetLockState().Contains(TCVLLockState::lsTransactionLocked);
  if (wholeDatabase) {
    TCVLConfigObjectLock lock(*FDatabase);
    FLockManager->LockObject(lock, ObjectLockType(LockType), LockTimeout);
    return;
  }
  int32_t locked = 0;
  TCVLScopeExit unlockTakenOnFailure([&] {
    for (int32_t j = locked - 1; j >= 0; --j) {
      TCVLConfigObjectLock taken(*list.GetTable(j));
      try {
        FLockManager->UnlockObject(taken, ObjectLockType(LockType));
      } catch (...) {  // NOLINT(bugprone-empty-catch): the others are given back all the same
      }
    }
  });
  for (; locked < list.GetCount(); ++locked) {
    TCVLConfigObjectLock lock(*list.GetTable(locked));
    FLockManager->LockObject(lock, ObjectLockType(LockType), LockTimeout);
  }
  unlockTakenOnFailure.Release();
}

void TCVLLocalDatabaseManager::UnlockTransactionTables(TCVLLockType LockType) {
  if (FDatabase->GetLockState().Contains(TCVLLockState::lsTransactionLocked)) {
    TCVLConfigObjectLock lock(*FDatabase);
    FLockManager->UnlockObject(lock, ObjectLockType(LockType));
    return;
  }
  TCVLReferencedTables& list = FCatalog->GetDefaultSchema().GetTransactionTables();
  for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
    TCVLConfigObjectLock lock(*list.GetTable(i));
    FLockManager->UnlockObject(lock, ObjectLockType(LockType));
  }
}

void TCVLLocalDatabaseManager::EndTransactionMarks() {
  FDatabase->EndTransaction();
}

void TCVLLocalDatabaseManager::EndTransaction(TCVLStepRunner& Steps) {
  EndTransactionMarks();
  Steps.Run([&] { UnlockTransactionTables(TCVLLockType::ltTransaction); });
  Steps.Run([&] { FTableManagers->CloseAllUnused(); });
  ClearTransactionTables();
}

// One journal commit for every table of the session: a crash leaves all of
// the transaction or none of it.
void TCVLLocalDatabaseManager::CommitTableManagers(bool Flush) {
  TCVLRedoJournal* journal = GetRedoJournal();
  if (journal != nullptr) journal->BeginSharedCommit();
  TCVLScopeExit cancelOnFailure([&] {
    if (journal != nullptr) journal->Cancel();
  });
  FTableManagers->Commit(Flush);
  cancelOnFailure.Release();
  if (journal != nullptr) journal->Commit(Flush);
}

// ---- Start, commit, rollback --------------------------------------------------------------------------

void TCVLLocalDatabaseManager::StartTransaction(const std::vector<std::u16string>& TableNames,
                                                int32_t LockTimeout) {
  try {
    CheckNotInTransaction(FormatString(u"START TRANSACTION ON %s", {FDatabase->GetName()}));
    // The rights as they stand now hold until the transaction ends: its
    // statements do not look at the configuration again.
    FSessionManager->RefreshConfig();
    TCVLReadGuard read(*FCatalogManager);
    TCVLScopeExit clearOnFailure([&] { ClearTransactionTables(); });
    SetupTransactionTables(TableNames);
    LockTransactionTables(TCVLLockType::ltTransaction, LockTimeout);
    {
      TCVLScopeExit undoOnFailure([&] {
        TCVLStepRunner undo;
        undo.Run([&] { FTableManagers->Rollback(); });
        EndTransactionMarks();
        undo.Run([&] { UnlockTransactionTables(TCVLLockType::ltTransaction); });
      });
      FDatabase->StartTransaction();
      FTableManagers->StartTransaction();
      undoOnFailure.Release();
    }
    clearOnFailure.Release();
  } catch (const std::exception& E) {
    HandleException(E, kStartTransactionFunction);
    throw;
  }
}

void TCVLLocalDatabaseManager::Commit(bool FlushAfterCommit, bool KeepTransactionLocks) {
  try {
    CheckInTransaction(FormatString(u"COMMIT ON %s", {FDatabase->GetName()}));
    LockTransactionTables(TCVLLockType::ltWrite, -1);
    TCVLStepRunner steps;
    steps.Run([&] { CommitTableManagers(FlushAfterCommit || FSessionManager->GetFlushWrites()); });
    steps.Run([&] { UnlockTransactionTables(TCVLLockType::ltWrite); });
    steps.Finish();
    if (KeepTransactionLocks) {
      // Still in the transaction: the tables' files start their next part
      // (their own commit ended the last one), or later changes would be
      // neither written nor rolled back.
      FTableManagers->StartTransaction();
      return;
    }
    TCVLStepRunner end;
    EndTransaction(end);
    end.Finish();
  } catch (const std::exception& E) {
    HandleException(E, kCommitFunction);
    throw;
  }
}

// Every step runs even when a table's rollback fails: the transaction ends
// and its locks are released in any case.
void TCVLLocalDatabaseManager::Rollback() {
  try {
    CheckInTransaction(FormatString(u"ROLLBACK ON %s", {FDatabase->GetName()}));
    TCVLStepRunner steps;
    steps.Run([&] { FTableManagers->Rollback(); });
    EndTransaction(steps);
    steps.Finish();
  } catch (const std::exception& E) {
    HandleException(E, kRollbackFunction);
    throw;
  }
}

}  // namespace cvl
