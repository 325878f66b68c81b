// The local database manager: CREATE, ALTER, DROP and RENAME INDEX.
//
// An index of a table lives in the table's index file as well as in the
// catalog. The table is opened with its exclusive open lock for the file
// work, the index file's backup copy stays until the catalog and the
// table's files are written, and a failure after the index file changed
// puts that copy back. The catalog is written before the table's files
// take the new checksum, so that a failed catalog write leaves files that
// open with the old definition. An index of a view is a catalog entry
// alone.
//
// A kill between the catalog's write and the table files' commit left a
// catalog that the table's files do not match. The statement's intent
// (tables/cvlfileintent.h), written before the files change and decided by
// the table's files just before the catalog is written, lets the next open
// tell the two apart: files that carry the new checksum after the
// journal's replay keep the new catalog, otherwise the catalog goes back to
// its backup copy (see IntentRestoreCatalog). Where the checksum stays
// (an index's direction turned) the index file's header update counter,
// recorded in the intent before the commit, tells the two apart instead.
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvlindexes.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"
#include "tables/cvlfileintent.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// ---- Shared parts -------------------------------------------------------------------------------

TCVLVirtualTable& TCVLLocalDatabaseManager::FindIndexTable(const std::u16string& TableName) {
  TCVLVirtualTable& table = *FCatalog->FindVirtualTable(&FCatalog->GetDefaultSchema(), TableName,
                                                        FSessionManager->GetCurrentUser(), true, true);
  // Nothing of a temporary table is in the catalog file.
  if (table.GetTemporary() || table.GetTemporaryForSession()) FCatalogManager->CancelUpdate();
  return table;
}

// A session temporary table is the user's own: no transaction or privilege
// applies to it.
void TCVLLocalDatabaseManager::CheckIndexTableStatement(TCVLVirtualTable& Table, int32_t Privilege,
                                                        const std::u16string& Operation) {
  if (Table.GetTemporaryForSession()) return;
  CheckNotInTransaction(Operation);
  FSessionManager->CheckPrivilege(Table, Privilege, Operation);
}

bool TCVLLocalDatabaseManager::JournalHoldsCommit() {
  TCVLRedoJournal* journal = GetRedoJournal();
  return journal != nullptr && journal->GetCommitHeld();
}

std::unique_ptr<TCVLFileIntent> TCVLLocalDatabaseManager::BeginIndexIntent(TCVLBaseTable& Table,
                                                                           const std::u16string& Statement,
                                                                           TIndexFileCopy Copy,
                                                                           bool CopyMade) {
  if (!FCatalogManager->GetUpdating() || Table.GetTemporary() || Table.GetTemporaryForSession())
    return nullptr;
  std::unique_ptr<TCVLFileIntent> intent = NewFileIntent(Table.GetInternalName());
  if (intent == nullptr) return nullptr;
  TCVLFileIntentContent& content = intent->GetContent();
  content.Statement = Statement;
  content.Subject = Table.GetName();
  content.Table = Table.GetInternalName();
  // The copy dropped at the end goes either way when the statement made
  // it; an earlier one goes only with the statement's change.
  if (Copy == TIndexFileCopy::icDrop) {
    const TCVLEngineManagerSettings& settings = GetSessionSettings();
    (CopyMade ? content.CopyFiles : content.Deletes)
        .push_back(Table.GetInternalName() + settings.GetIndexExtension() + settings.GetCopyExtension());
  }
  intent->Write();
  return intent;
}

void TCVLLocalDatabaseManager::EndIntent(std::unique_ptr<TCVLFileIntent>& Intent) noexcept {
  if (Intent == nullptr) return;
  try {
    Intent->Delete();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the next open's recovery deletes it
  }
  Intent.reset();
}

void TCVLLocalDatabaseManager::WriteIndexChange(TCVLBaseTable& Table, TCVLTableManager& Manager,
                                                TIndexFileCopy Copy, TCVLFileIntent* Intent,
                                                const std::function<void()>& Change,
                                                const std::function<void()>& Revert) {
  // Only a bracket still open here writes the catalog file (a temporary
  // table left it at once).
  const bool bracket = FCatalogManager->GetUpdating();
  const uint32_t checkSum = Table.GetCheckSum();
  const bool heldBefore = JournalHoldsCommit();
  try {
    if (Change) Change();
    Table.SetCheckSum();
    // From here the table's files decide: the catalog's write comes first,
    // and the files take the new checksum in their one commit after it.
    if (Intent != nullptr && bracket) {
      TCVLFileIntentContent& content = Intent->GetContent();
      content.CatalogVersion = FCatalogManager->GetUpdateCounter() + 1;
      content.Structure = Table.GetCheckSum();
      // A structure that stays (an index's direction turned) cannot tell
      // the commit happened: the index file's header, which the commit
      // rewrites, tells it by its update counter. Its changes wait in the
      // cache until then, so the disk holds the counter before.
      content.CounterFile.clear();
      int32_t counter = 0;
      const std::u16string indexFile = Table.GetInternalName() + GetSessionSettings().GetIndexExtension();
      if (Table.GetCheckSum() == checkSum && ReadTableFileCounter(Table, indexFile, counter)) {
        Manager.SetModified();
        content.CounterFile = indexFile;
        content.CounterBefore = counter;
      }
      Intent->Decide(TCVLIntentDecision::dTableFiles);
    }
    FCatalogManager->EndUpdate();
    // With FlushWrites the commit is forced (the index file's changes with
    // the others) before the statement deletes its intent and returns: a
    // power cut after that must find the files the catalog describes.
    Manager.Write(FSessionManager->GetFlushWrites());
  } catch (...) {
    // The table's commit is whole in the journal, which the next open
    // replays: the change stands (the catalog file keeps it), and files put
    // back now would lie behind the replayed ones.
    if (!heldBefore && JournalHoldsCommit()) {
      if (Copy == TIndexFileCopy::icDrop) {
        try {
          Manager.DropIndexBackupCopy();
        } catch (...) {  // NOLINT(bugprone-empty-catch): the write's error goes on
        }
      }
      throw;
    }
    TCVLStepRunner undo;
    // The index file's header is read back as the table's index list
    // describes it: the list must be the one of the copy first (a
    // temporary table's list is never reloaded from the catalog).
    if (Revert) undo.Run(Revert);
    if (Copy != TIndexFileCopy::icNone) undo.Run([&] { Manager.RestoreIndexBackupCopy(); });
    // The other files forget their marks, so that the close does not write
    // them with the new checksum.
    undo.Run([&] {
      Manager.ClearModified();
      Table.AssignCheckSum(checkSum);
    });
    // The catalog file must not name an index that the index file lacks.
    if (bracket) undo.Run([&] { local_detail::RestoreWrittenFile(*FCatalogManager); });
    throw;
  }
  if (Copy == TIndexFileCopy::icDrop) {
    Manager.DropIndexBackupCopy();
    // The copy's delete is on disk before the intent that names it goes.
    if (Intent != nullptr) FFileManager->SyncFolder(Intent->GetFileName(), {});
  }
}

// ---- CREATE INDEX -------------------------------------------------------------------------------

TCVLIndex* TCVLLocalDatabaseManager::BeginCreateIndex(const std::u16string& TableName,
                                                      TCVLVirtualTable*& ExistingTable,
                                                      const std::u16string& NewIndexName) {
  const std::u16string operation = FormatString(u"CREATE INDEX %s ON %s", {NewIndexName, TableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  FCatalogManager->BeginUpdate();
  ExistingTable = nullptr;
  std::unique_ptr<TCVLIndex> index;
  TCVLScopeExit cancelOnFailure([&] { CancelCreateIndex(ExistingTable, index.release()); });
  ExistingTable = &FindIndexTable(TableName);
  ExistingTable->CheckIndexable();
  if (!FSessionManager->SystemUser()) ExistingTable->CheckSystemObject();
  CheckIndexTableStatement(*ExistingTable, kPrivilegeCreate, operation);
  index.reset(ExistingTable->GetIndexes().GetNewObject());
  index->SetName(NewIndexName);
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *index);
  cancelOnFailure.Release();  // the caller ends or cancels the creation
  return index.release();
}

void TCVLLocalDatabaseManager::EndCreateIndex(TCVLVirtualTable& ExistingTable, TCVLIndex& NewIndex,
                                              bool BackupFile) {
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  auto* table = dynamic_cast<TCVLBaseTable*>(&ExistingTable);
  if (table == nullptr) {
    ExistingTable.GetIndexes().Add(&NewIndex);
    FCatalogManager->EndUpdate();
    status.CreateStatus(TCVLStatusType::stCompleted, NewIndex);
    return;
  }
  TCVLTableManager& manager = FTableManagers->Open(*table, TCVLLockType::ltExclusive);
  std::unique_ptr<TCVLFileIntent> intent;
  local_detail::WithRelease(
      [&] {
        TCVLTableManager& files = manager;
        intent = BeginIndexIntent(*table, u"CREATE INDEX", AfterWrite(BackupFile), true);
        table->GetIndexes().Add(&NewIndex);
        // A build stopped through the progress: the table manager has put
        // the index file back.
        if (!files.CreateIndex(NewIndex.GetPosition(), false)) {
          CancelCreateIndex(&ExistingTable, &NewIndex);
          return;
        }
        // The new index leaves the list again when the change cannot be
        // written (the caller's Cancel then frees it).
        local_detail::ReportingFailure(
            [&] {
              WriteIndexChange(*table, files, AfterWrite(BackupFile), intent.get(), nullptr, [&] {
                table->GetIndexes().Remove(&NewIndex);
                NewIndex.SetPosition(-1);
              });
            },
            [&] { status.CreateStatus(TCVLStatusType::stFailed, NewIndex); });
        status.CreateStatus(TCVLStatusType::stCompleted, NewIndex);
      },
      [&] {
        EndIntent(intent);
        manager.Close(false, true, true);
      });
}

void TCVLLocalDatabaseManager::CancelCreateIndex(TCVLVirtualTable* ExistingTable, TCVLIndex* NewIndex) {
  TCVLStepRunner steps;
  if (NewIndex != nullptr) {
    steps.Run(
        [&] { FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *NewIndex); });
    if (NewIndex->GetPosition() == -1) {
      delete NewIndex;
    } else if (!FCatalogManager->GetUpdating() && ExistingTable != nullptr &&
               (ExistingTable->GetTemporary() || ExistingTable->GetTemporaryForSession())) {
      // No reload follows for a temporary table: the index leaves its list
      // here. (An index that a failed write put back has left it already;
      // one still listed after the catalog was written is held by the
      // journal, and stays as the catalog file has it.)
      steps.Run([&] {
        ExistingTable->GetIndexes().Remove(NewIndex);
        delete NewIndex;
      });
    }
  }
  steps.Run([&] { FCatalogManager->CancelUpdate(); });
  steps.Finish();
}

// ---- ALTER INDEX --------------------------------------------------------------------------------

TCVLIndex* TCVLLocalDatabaseManager::BeginAlterIndex(const std::u16string& TableName,
                                                     TCVLVirtualTable*& ExistingTable,
                                                     const std::u16string& ExistingIndexName) {
  const std::u16string operation = FormatString(u"ALTER INDEX %s ON %s", {ExistingIndexName, TableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  FCatalogManager->BeginUpdate();
  ExistingTable = nullptr;
  TCVLIndex* index = nullptr;
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  TCVLScopeExit cancelOnFailure([&] {
    TCVLIndex* none = nullptr;
    CancelAlterIndex(ExistingTable, index, none);
  });
  ExistingTable = &FindDefaultTable(TableName);
  CheckIndexTableStatement(*ExistingTable, kPrivilegeAlter, operation);
  index = ExistingTable->GetIndexes().FindByName(ExistingIndexName, true);
  status.AlterStatus(TCVLStatusType::stStarting, *index);
  local_detail::ReportingFailure(
      [&] {
        if (!FSessionManager->SystemUser()) index->CheckSystemObject();
      },
      [&] { status.AlterStatus(TCVLStatusType::stFailed, *index); });
  cancelOnFailure.Release();  // the caller ends or cancels the alteration
  return index;
}

void TCVLLocalDatabaseManager::EndAlterIndex(TCVLVirtualTable& ExistingTable, TCVLIndex& ExistingIndex,
                                             TCVLIndex*& NewIndex, bool BackupFile) {
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  auto takeOver = [&] {
    ExistingIndex.Assign(*NewIndex, true);
    delete NewIndex;
    NewIndex = nullptr;
  };
  auto* table = dynamic_cast<TCVLBaseTable*>(&ExistingTable);
  if (table == nullptr || !NewIndex->GetAlterStates().Contains(TCVLAlterState::asRebuildIndex)) {
    takeOver();
    FCatalogManager->EndUpdate();
    status.AlterStatus(TCVLStatusType::stCompleted, ExistingIndex);
    return;
  }
  const int32_t number = ExistingIndex.GetPosition();
  // The definition as it was, for a failed write: the index file's copy is
  // read back as it describes it, and a temporary table's index list is
  // never reloaded from the catalog.
  std::unique_ptr<TCVLIndex> oldIndex(table->GetIndexes().GetNewObject());
  oldIndex->Assign(ExistingIndex, true);
  TCVLTableManager& manager = FTableManagers->Open(*table, TCVLLockType::ltExclusive);
  std::unique_ptr<TCVLFileIntent> intent;
  // The table is closed here on every path; should the index file's
  // change not begin, NewIndex is still there and the caller's Cancel
  // reports.
  local_detail::WithRelease(
      [&] {
        TCVLTableManager& files = manager;
        intent = BeginIndexIntent(*table, u"ALTER INDEX", AfterWrite(BackupFile), true);
        files.BeginAlterIndex(number);
        {
          TCVLScopeExit cancelOnFailure([&] { files.CancelAlterIndex(number); });
          takeOver();
          cancelOnFailure.Release();
        }
        bool rebuilt = false;
        local_detail::ReportingFailure([&] { rebuilt = files.EndAlterIndex(number, false); },
                                       [&] { status.AlterStatus(TCVLStatusType::stFailed, ExistingIndex); });
        if (!rebuilt) {
          // Stopped through the progress: the index file is back, and the
          // reload of the catalog undoes the taking over.
          status.AlterStatus(TCVLStatusType::stFailed, ExistingIndex);
          CancelAlterIndex(&ExistingTable, &ExistingIndex, NewIndex);
          return;
        }
        local_detail::ReportingFailure(
            [&] {
              WriteIndexChange(*table, files, AfterWrite(BackupFile), intent.get(), nullptr,
                               [&] { ExistingIndex.Assign(*oldIndex, true); });
            },
            [&] { status.AlterStatus(TCVLStatusType::stFailed, ExistingIndex); });
        status.AlterStatus(TCVLStatusType::stCompleted, ExistingIndex);
      },
      [&] {
        EndIntent(intent);
        manager.Close(false, true, true);
      });
}

void TCVLLocalDatabaseManager::CancelAlterIndex(TCVLVirtualTable* ExistingTable, TCVLIndex* ExistingIndex,
                                                TCVLIndex*& NewIndex) {
  TCVLStepRunner steps;
  if (NewIndex != nullptr) {
    if (ExistingTable != nullptr && ExistingIndex != nullptr)
      steps.Run([&] {
        FSessionManager->GetStatusMessages().AlterStatus(TCVLStatusType::stFailed, *ExistingIndex);
      });
    delete NewIndex;
    NewIndex = nullptr;
  }
  steps.Run([&] { FCatalogManager->CancelUpdate(); });
  steps.Finish();
}

// ---- DROP INDEX ---------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::DropIndex(const std::u16string& TableName, const std::u16string& IndexName,
                                         bool BackupFile) {
  const std::u16string operation = FormatString(u"DROP INDEX %s FROM %s", {IndexName, TableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  TCVLIndex* index = nullptr;
  TCVLScopeExit freeRemovedOnExit([&] {
    if (index != nullptr && index->GetRemoved()) delete index;
  });
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    TCVLVirtualTable& table = FindIndexTable(TableName);
    index = table.GetIndexes().FindByName(IndexName, true);
    status.DropStatus(TCVLStatusType::stStarting, *index);
    local_detail::ReportingFailure(
        [&] {
          CheckIndexTableStatement(table, kPrivilegeDrop, operation);
          if (!FSessionManager->SystemUser()) index->CheckSystemObject();
          index->CheckDependencies(u"dropped");
          auto* base = dynamic_cast<TCVLBaseTable*>(&table);
          if (base == nullptr) {
            table.GetIndexes().Remove(index);
            FCatalogManager->EndUpdate();
            status.DropStatus(TCVLStatusType::stCompleted, *index);
            return;
          }
          TCVLTableManager& manager = FTableManagers->Open(*base, TCVLLockType::ltExclusive);
          std::unique_ptr<TCVLFileIntent> intent;
          local_detail::WithRelease(
              [&] {
                TCVLTableManager& files = manager;
                intent = BeginIndexIntent(*base, u"DROP INDEX", AfterWrite(BackupFile), BackupFile);
                if (!files.DropIndex(index->GetPosition(), BackupFile)) {
                  // Stopped: the index file is back and the catalog
                  // stays as it was.
                  status.DropStatus(TCVLStatusType::stFailed, *index);
                  FCatalogManager->CancelUpdate();
                  return;
                }
                const int32_t position = index->GetPosition();
                WriteIndexChange(
                    *base, files, AfterWrite(BackupFile), intent.get(),
                    [&] { base->GetIndexes().Remove(index); },
                    [&] {
                      if (!index->GetRemoved()) return;
                      base->GetIndexes().Insert(position, index);
                      index->SetRemoved(false);
                    });
                status.DropStatus(TCVLStatusType::stCompleted, *index);
              },
              [&] {
                EndIntent(intent);
                manager.Close(false, true, true);
              });
        },
        [&] { status.DropStatus(TCVLStatusType::stFailed, *index); });
  });
}

// ---- RENAME INDEX -------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::RenameIndex(const std::u16string& TableName,
                                           const std::u16string& ExistingIndexName,
                                           const std::u16string& NewIndexName) {
  const std::u16string operation =
      FormatString(u"RENAME INDEX %s ON %s TO %s", {ExistingIndexName, TableName, NewIndexName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    TCVLVirtualTable& table = FindIndexTable(TableName);
    TCVLIndex& index = *table.GetIndexes().FindByName(ExistingIndexName, true);
    status.RenameStatus(TCVLStatusType::stStarting, index);
    local_detail::ReportingFailure(
        [&] {
          CheckIndexTableStatement(table, kPrivilegeAlter, operation);
          if (!FSessionManager->SystemUser()) index.CheckSystemObject();
          table.GetIndexes().CheckRename(index, NewIndexName);
          if (auto* base = dynamic_cast<TCVLBaseTable*>(&table)) {
            // Every file of the table carries the table's checksum: they
            // take the new one in one commit after the catalog is written.
            const std::u16string oldName = index.GetName();
            TCVLTableManager& manager = FTableManagers->Open(*base, TCVLLockType::ltExclusive);
            std::unique_ptr<TCVLFileIntent> intent;
            local_detail::WithRelease(
                [&] {
                  TCVLTableManager& files = manager;
                  intent = BeginIndexIntent(*base, u"RENAME INDEX", TIndexFileCopy::icNone, false);
                  files.SetModified();
                  WriteIndexChange(
                      *base, files, TIndexFileCopy::icNone, intent.get(),
                      [&] { index.SetName(NewIndexName); }, [&] { index.SetName(oldName); });
                },
                [&] {
                  EndIntent(intent);
                  manager.Close(false, true, true);
                });
          } else {
            index.SetName(NewIndexName);
          }
          FCatalogManager->EndUpdate();
          status.RenameStatus(TCVLStatusType::stCompleted, index);
        },
        [&] { status.RenameStatus(TCVLStatusType::stFailed, index); });
  });
}

}  // namespace cvl
