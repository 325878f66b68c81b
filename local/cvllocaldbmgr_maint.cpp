// The local database manager: VERIFY, REPAIR and OPTIMIZE TABLE, and the
// maintenance copy that OPTIMIZE and ALTER TABLE build new files into.
//
// Lock order: the catalog's read bracket, then the table's open lock
// (shared for VERIFY, exclusive for REPAIR and OPTIMIZE), then VERIFY's
// read lock; the copy takes no lock of its own (it belongs to the
// session). Everything is released in reverse order on every path.
#include <array>
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvlfileintent.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// A manager kept open but unused holds the table's shared lock and its
// files: it is closed (and unlocked) first, so that the exclusive open
// really opens the files and its close really releases the lock.
void CloseIdleManager(TCVLTableManagers& Managers, TCVLBaseTable& Table) {
  TCVLSchemaObjectManager& manager = Managers.Get(Table);
  if (manager.GetOpened() && manager.GetUseCount() == 0 && manager.GetKeepOpenValue())
    manager.Close(true, true, true);
}

// A table under VERIFY TABLE, from before its files open until after they
// close (see TCVLObjectState::osInVerify).
void MarkVerifying(TCVLBaseTable& Table, bool On) {
  TCVLObjectStates states = Table.GetObjectState();
  if (On)
    states.Include(TCVLObjectState::osInVerify);
  else
    states.Exclude(TCVLObjectState::osInVerify);
  Table.SetObjectState(states);
}

}  // namespace

void local_detail::SwapInTableFiles(TCVLTableManager& Existing, TCVLTableManager& Target,
                                    const std::u16string& Name, const bool (&Kinds)[4],
                                    const std::function<void()>& Then) {
  bool moved[4] = {false, false, false, false};
  TCVLScopeExit restoreOnFailure(
      [&] { Existing.RestoreBackupCopy(true, moved[0], moved[1], moved[2], moved[3]); });
  for (int32_t kind = 0; kind < 4; ++kind) {
    if (!Kinds[kind]) continue;
    Existing.CreateBackupCopy(true, kind == 0, kind == 1, kind == 2, kind == 3, false);
    moved[kind] = true;
  }
  Target.Rename(Name, Kinds[0], Kinds[1], Kinds[2], Kinds[3]);
  Then();
  restoreOnFailure.Release();
}

std::array<std::u16string, 4> local_detail::TableFileNames(const TCVLEngineManagerSettings& Settings,
                                                           const std::u16string& Name) {
  return {Name + Settings.GetRowExtension(), Name + Settings.GetIndexExtension(),
          Name + Settings.GetBlobExtension(), Name + Settings.GetPublishExtension()};
}

void local_detail::PlanTableSwap(TCVLFileIntentContent& Intent, TCVLFileManager& Files,
                                 const std::u16string& Folder, const TCVLEngineManagerSettings& Settings,
                                 const std::u16string& CopyName, const std::u16string& TableName,
                                 const bool (&Kinds)[4], bool KeepBackup, const bool (&DropBackups)[4]) {
  const std::array<std::u16string, 4> copies = TableFileNames(Settings, CopyName);
  const std::array<std::u16string, 4> files = TableFileNames(Settings, TableName);
  Intent.Moves.clear();
  Intent.Deletes.clear();
  Intent.CopyFiles.assign(copies.begin(), copies.end());
  for (size_t kind = 0; kind < 4; ++kind) {
    const std::u16string& file = files[kind];
    const std::u16string backup = file + Settings.GetCopyExtension();
    const bool exists = Files.FileExists(Folder + file, {});
    if (Kinds[kind]) {
      if (Files.FileExists(Folder + copies[kind], {}))
        Intent.Moves.push_back({copies[kind], file, backup});
      else if (exists)
        Intent.Moves.push_back({file, backup, u""});
    }
    if (!KeepBackup || (Kinds[kind] ? !exists : DropBackups[kind])) Intent.Deletes.push_back(backup);
  }
}

std::unique_ptr<TCVLFileIntent> TCVLLocalDatabaseManager::NewSwapIntent(TCVLBaseTable& Table,
                                                                        const std::u16string& Name,
                                                                        std::u16string_view Statement,
                                                                        TCVLBaseTable& CopyTable) {
  if (GetTablePath(Table) != IncludeTrailingBackslash(GetFullPath())) return nullptr;
  std::unique_ptr<TCVLFileIntent> intent = NewFileIntent(Name);
  if (!intent) return nullptr;
  TCVLFileIntentContent& content = intent->GetContent();
  content.Statement = Statement;
  content.Subject = Table.GetName();
  content.Decision = TCVLIntentDecision::dUndo;
  const std::array<std::u16string, 4> copies =
      local_detail::TableFileNames(GetSessionSettings(), CopyTable.GetInternalName());
  content.CopyFiles.assign(copies.begin(), copies.end());
  intent->Write();
  return intent;
}

// ---- The maintenance copy -----------------------------------------------------------------------

TCVLBaseTable* TCVLLocalDatabaseManager::CreateMaintenanceTable(TCVLBaseTable& ExistingTable) {
  TCVLTemporaryTables& list = FCatalog->GetDefaultSchema().GetTemporaryTables();
  std::unique_ptr<TCVLBaseTable> copy(list.GetNewObject(FSessionManager->GetCurrentUser()));
  copy->SetTemporaryForSession(true);
  copy->SetMaintenance(true);
  copy->SetTemporaryMaintenance(ExistingTable.GetTemporaryForSession());
  copy->Assign(ExistingTable, true);
  copy->AssignCheckSum(ExistingTable.GetCheckSum());
  copy->SetInternalName(UniqueTemporaryInternalName(list, ExistingTable.GetTemporaryForSession()));
  copy->SetParent(&list);
  list.Add(copy.get());
  TCVLBaseTable* added = copy.release();
  // The list marks its members temporary; a copy is temporary for the
  // session only, so that its files lie beside the table's (or with the
  // session's temporary tables when the table is one of them).
  added->SetTemporary(false);
  TCVLColumns& columns = added->GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    TCVLColumn& column = *columns.GetColumn(i);
    column.SetOldPosition(column.GetPosition());
    column.SetAlterRestartIdentity(false);
  }
  ExistingTable.SetMaintaining(true);
  return added;
}

// ---- Entry steps --------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::WithMaintainedTable(
    std::u16string_view Statement, const std::u16string& TableName, const std::u16string* IndexName,
    const std::function<void(TCVLBaseTable&, TCVLIndex*)>& Body) {
  const std::u16string operation = FormatString(Statement, {TableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  CheckNotInTransaction(operation);
  ClearCachedManagers(true);
  FCatalogManager->BeginRead();
  local_detail::WithRelease(
      [&] {
        // Temporary tables are not searched.
        TCVLBaseTable& table = *FCatalog->GetDefaultSchema().GetTables().FindByName(
            TableName, FSessionManager->GetCurrentUser(), true);
        TCVLIndex* index = nullptr;
        if (IndexName != nullptr) {
          TCVLIndexes& indexes = table.GetIndexes();
          if (IndexName->empty()) {
            const int32_t primaryKey = indexes.GetIndexNumberForType(kIndexTypePrimaryKey);
            if (primaryKey >= 0) index = indexes.GetIndex(primaryKey);
          } else {
            index = indexes.FindByName(*IndexName, true);
          }
        }
        FSessionManager->CheckPrivilege(*FDatabase, kPrivilegeMaintain,
                                        FormatString(Statement, {table.GetName()}));
        if (!FSessionManager->SystemUser()) table.CheckSystemObject();
        Body(table, index);
      },
      [&] { FCatalogManager->EndRead(); });
}

// ---- VERIFY and REPAIR TABLE --------------------------------------------------------------------

// The table's files open as they are, also with headers whose counts
// they cannot hold, so that the verify reports what is wrong; a table
// found damaged is not kept open afterwards, so that its next open reads
// and checks its headers again.
bool TCVLLocalDatabaseManager::VerifyTable(const std::u16string& TableName, bool StructureOnly) {
  bool foundErrors = false;
  WithMaintainedTable(u"VERIFY TABLE %s", TableName, nullptr, [&](TCVLBaseTable& Table, TCVLIndex*) {
    TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
    MarkVerifying(Table, true);
    local_detail::WithRelease(
        [&] {
          TCVLTableManager& manager = FTableManagers->Open(Table, TCVLLockType::ltShared);
          local_detail::WithRelease(
              [&] {
                local_detail::ReportingFailure(
                    [&] {
                      status.VerifyStatus(TCVLStatusType::stStarting, Table);
                      const bool locked = manager.LockObject(TCVLLockType::ltRead);
                      bool completed = false;
                      local_detail::WithRelease(
                          [&] { completed = manager.Verify(foundErrors, false, StructureOnly); },
                          [&] {
                            if (locked) manager.UnlockObject(TCVLLockType::ltRead);
                          });
                      status.VerifyFindingsStatus(manager.GetVerifyFindings(),
                                                  manager.GetVerifyFindingsLeftOut());
                      // A check that found problems never reads as a success.
                      if (completed && foundErrors)
                        status.VerifyErrorsStatus(Table);
                      else
                        status.VerifyStatus(
                            completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, Table);
                    },
                    [&] { status.VerifyStatus(TCVLStatusType::stFailed, Table); });
              },
              [&] { manager.Close(false, true, true); });
        },
        [&] {
          MarkVerifying(Table, false);
          if (foundErrors) CloseIdleManager(*FTableManagers, Table);
        });
  });
  return foundErrors;
}

bool TCVLLocalDatabaseManager::RepairTable(const std::u16string& TableName, bool StructureOnly) {
  bool foundErrors = false;
  WithMaintainedTable(u"REPAIR TABLE %s", TableName, nullptr, [&](TCVLBaseTable& Table, TCVLIndex*) {
    TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
    CloseIdleManager(*FTableManagers, Table);
    // In repair from before the files open until after they are closed.
    Table.StartRepair();
    local_detail::WithRelease(
        [&] {
          TCVLTableManager& manager = FTableManagers->Open(Table, TCVLLockType::ltExclusive);
          local_detail::WithRelease(
              [&] {
                status.VerifyStatus(TCVLStatusType::stStarting, Table);
                local_detail::ReportingFailure(
                    [&] {
                      const bool completed = manager.Verify(foundErrors, true, StructureOnly);
                      status.VerifyFindingsStatus(manager.GetVerifyFindings(),
                                                  manager.GetVerifyFindingsLeftOut());
                      status.VerifyStatus(completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed,
                                          Table);
                    },
                    [&] { status.VerifyStatus(TCVLStatusType::stFailed, Table); });
              },
              [&] { manager.Close(false, true, true); });
        },
        [&] { Table.EndRepair(); });
  });
  return foundErrors;
}

// ---- OPTIMIZE TABLE -----------------------------------------------------------------------------

// Optimized only when the copy was filled and both managers closed without
// an error: a close that failed may have left the copy's files incomplete,
// and they must not replace the table's.
void TCVLLocalDatabaseManager::OptimizeTable(const std::u16string& TableName, const std::u16string& IndexName,
                                             bool BackupFiles) {
  WithMaintainedTable(
      u"OPTIMIZE TABLE %s", TableName, &IndexName, [&](TCVLBaseTable& Table, TCVLIndex* Index) {
        TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
        bool optimized = false;
        status.OptimizeStatus(TCVLStatusType::stStarting, Table);
        local_detail::ReportingFailure(
            [&] {
              CloseIdleManager(*FTableManagers, Table);
              TCVLBaseTable* copy = CreateMaintenanceTable(Table);
              // Written before the copy's files are made: a kill
              // while they are built leaves none behind.
              std::unique_ptr<TCVLFileIntent> intent;
              try {
                intent = NewSwapIntent(
                    Table, Table.GetInternalName().empty() ? Table.GetName() : Table.GetInternalName(),
                    u"OPTIMIZE TABLE", *copy);
              } catch (...) {
                FCatalog->Reset();
                RemoveTemporaryTable(copy);
                throw;
              }
              TCVLTableManager* existing = nullptr;
              TCVLTableManager* target = nullptr;
              TCVLStepRunner steps;
              steps.Run([&] {
                existing = &FTableManagers->Open(Table, TCVLLockType::ltExclusive);
                target = &FTableManagers->Open(*copy, TCVLLockType::ltExclusive);
                optimized = existing->Optimize(*target, Index);
              });
              if (target != nullptr) steps.Run([&] { target->Close(false, true, true); });
              if (existing != nullptr) steps.Run([&] { existing->Close(false, true, true); });
              steps.Run([&] { ClearCachedManagers(true); });
              bool failed = false;
              try {
                steps.Finish();
              } catch (...) {
                failed = true;
                optimized = false;
              }
              try {
                FinishOptimize(optimized, BackupFiles, existing, target, copy, intent.get());
              } catch (...) {
                optimized = false;
                if (!failed) throw;
              }
              if (failed) steps.Finish();
              status.OptimizeStatus(optimized ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed,
                                    Table);
            },
            [&] { status.OptimizeStatus(TCVLStatusType::stFailed, Table); });
      });
}

void TCVLLocalDatabaseManager::FinishOptimize(bool Optimized, bool BackupFiles, TCVLTableManager* Existing,
                                              TCVLTableManager* Copy, TCVLBaseTable*& CopyTable,
                                              TCVLFileIntent* Intent) {
  TCVLStepRunner steps;
  if (Optimized && Intent != nullptr) {
    // Nothing is moved before the decision; the moves are made as before
    // the intents (a failure puts the former files back). A failure before
    // the decision or a swap put back deletes the copy.
    bool swapped = false;
    steps.Run([&] {
      const bool all[4] = {true, true, true, true};
      local_detail::PlanTableSwap(
          Intent->GetContent(), *FFileManager, IncludeTrailingBackslash(GetFullPath()), GetSessionSettings(),
          CopyTable->GetInternalName(), Existing->GetInternalName(), all, BackupFiles, all);
      Intent->Decide(TCVLIntentDecision::dForward);
      local_detail::SwapInTableFiles(*Existing, *Copy, Existing->GetInternalName(), all,
                                     [&] { FCatalog->Reset(); });
      swapped = true;
      if (!BackupFiles) {
        try {
          Existing->DropBackupCopy(true, true, true, true);
        } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the next open deletes them
          return;
        }
      }
      Intent->Delete();
    });
    if (!swapped) {
      steps.Run([&] { FCatalog->Reset(); });
      steps.Run([&] { Intent->Undo(); });
      steps.Run([&] { Intent->Delete(); });
    }
  } else if (Optimized) {
    bool swapped = false;
    steps.Run([&] {
      const bool all[4] = {true, true, true, true};
      local_detail::SwapInTableFiles(*Existing, *Copy, Existing->GetInternalName(), all,
                                     [&] { FCatalog->Reset(); });
      swapped = true;
    });
    // The former files are back: the table is no longer maintained.
    if (!swapped) steps.Run([&] { FCatalog->Reset(); });
    // The table has its new files: backup copies that cannot be deleted
    // are left behind (putting them back now would lose the deleted ones).
    if (swapped && !BackupFiles) {
      try {
        Existing->DropBackupCopy(true, true, true, true);
      } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
      }
    }
  } else {
    steps.Run([&] { FCatalog->Reset(); });
    if (Copy != nullptr) steps.Run([&] { Copy->Drop(false); });
    if (Intent != nullptr) {
      steps.Run([&] { Intent->Undo(); });
      steps.Run([&] { Intent->Delete(); });
    }
  }
  steps.Run([&] { RemoveTemporaryTable(CopyTable); });
  steps.Finish();
}

}  // namespace cvl
