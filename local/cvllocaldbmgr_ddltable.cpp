// The local database manager: CREATE TABLE, temporary tables, DROP, RENAME
// and EMPTY TABLE.
//
// A table's name becomes the name of its files unless the table is
// temporary (its files carry a generated internal name), so a name that
// cannot stand as a file name (409) is refused before anything is locked.
//
// DROP TABLE and RENAME TABLE write the catalog first and then delete or
// rename the table's files, with an intent (tables/cvlfileintent.h) written
// before the catalog that the catalog's version decides: a kill anywhere
// leaves the next open to finish the deletes or renames once the catalog
// was written, or to leave the table's files as they were.
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvltempowner.h"
#include "tables/cvlfileintent.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// ---- Shared parts -------------------------------------------------------------------------------

TCVLBaseTable& TCVLLocalDatabaseManager::FindDefaultTable(const std::u16string& TableName) {
  return *FCatalog->FindTable(&FCatalog->GetDefaultSchema(), TableName, FSessionManager->GetCurrentUser(),
                              true, true);
}

// A session temporary table is the user's own: no transaction or database
// privilege applies to it.
void TCVLLocalDatabaseManager::CheckTableStatement(TCVLBaseTable& Table, int32_t Privilege,
                                                   const std::u16string& Operation) {
  if (Table.GetTemporaryForSession()) return;
  CheckNotInTransaction(Operation);
  FSessionManager->CheckPrivilege(*FDatabase, Privilege, Operation);
}

TCVLSchemaObjectManager& TCVLLocalDatabaseManager::LockExclusive(TCVLSchemaObjectManagers& Managers,
                                                                 TCVLPrivilegedSchemaObject& Object) {
  TCVLSchemaObjectManager& manager = Managers.Get(Object);
  // A kept-open manager that nobody uses gives up its shared lock when the
  // exclusive one is taken; it is then closed without unlocking, which
  // would release the exclusive lock too.
  manager.LockObject(TCVLLockType::ltExclusive);
  if (manager.GetUseCount() == 0 && manager.GetKeepOpenValue()) {
    TCVLScopeExit unlockOnFailure([&] { manager.UnlockObject(TCVLLockType::ltExclusive); });
    manager.Close(true, true, false);
    unlockOnFailure.Release();
  }
  return manager;
}

// An exclusive lock is never taken twice, so a held one is the statement's.
void TCVLLocalDatabaseManager::UnlockExclusive(TCVLSchemaObjectManagers& Managers,
                                               TCVLPrivilegedSchemaObject& Object) {
  if (Object.GetLockState().Contains(TCVLLockState::lsExclusiveLocked))
    Managers.Get(Object).UnlockObject(TCVLLockType::ltExclusive);
}

void TCVLLocalDatabaseManager::WithObjectLocked(TCVLSchemaObjectManagers& Managers,
                                                TCVLPrivilegedSchemaObject& Object,
                                                const std::function<void()>& Body) {
  LockExclusive(Managers, Object);
  local_detail::WithRelease(Body, [&] { UnlockExclusive(Managers, Object); });
}

void TCVLLocalDatabaseManager::WithTableLocked(TCVLBaseTable& Table,
                                               const std::function<void(TCVLTableManager&)>& Body) {
  WithObjectLocked(*FTableManagers, Table, [&] { Body(FTableManagers->Get(Table)); });
}

void TCVLLocalDatabaseManager::LogOrphanFiles(TCVLBaseTable& Table) {
  const TCVLEngineManagerSettings& settings = GetSessionSettings();
  std::vector<std::u16string> extensions{settings.GetRowExtension(), settings.GetIndexExtension()};
  if (Table.GetColumns().GetHasBlobColumns()) extensions.push_back(settings.GetBlobExtension());
  if (Table.GetIsPublished()) extensions.push_back(settings.GetPublishExtension());
  const std::u16string name = Table.GetInternalName().empty() ? Table.GetName() : Table.GetInternalName();
  const std::u16string path = GetTablePath(Table);
  TCVLFileManager& files = GetFileManagerForSchema(Table);
  for (const std::u16string& extension : extensions) {
    const std::u16string fileName = SafeJoinFileName(path, name + extension);
    if (files.FileExists(fileName, {}))
      LogEvent(kLogWarning, kDropTableFunction, 0,
               FormatString(u"The file %s of the dropped %s %s could not be deleted",
                            {fileName, Table.GetTypeName(), Table.GetName()}));
  }
}

std::vector<std::u16string> TCVLLocalDatabaseManager::TableFileNames(const std::u16string& Name) {
  const TCVLEngineManagerSettings& settings = GetSessionSettings();
  std::vector<std::u16string> names;
  for (const std::u16string* extension : {&settings.GetRowExtension(), &settings.GetIndexExtension(),
                                          &settings.GetBlobExtension(), &settings.GetPublishExtension()})
    names.push_back(Name + *extension);
  return names;
}

std::unique_ptr<TCVLFileIntent> TCVLLocalDatabaseManager::BeginTableIntent(TCVLBaseTable& Table,
                                                                           const std::u16string& Statement,
                                                                           const std::u16string& NewName) {
  if (!FCatalogManager->GetUpdating() || Table.GetTemporary() || Table.GetTemporaryForSession() ||
      GetTablePath(Table) != GetFullPath())
    return nullptr;
  // A rename's intent takes the new name: once the catalog holds it,
  // another process that opens the table under it meets the intent
  // (TCVLTableManager refuses the table until the next first open).
  std::unique_ptr<TCVLFileIntent> intent = NewFileIntent(NewName.empty() ? Table.GetInternalName() : NewName);
  if (intent == nullptr) return nullptr;
  TCVLFileIntentContent& content = intent->GetContent();
  content.Statement = Statement;
  content.Subject = Table.GetName();
  content.Decision = TCVLIntentDecision::dCatalogVersion;
  content.CatalogVersion = FCatalogManager->GetUpdateCounter() + 1;
  const std::vector<std::u16string> files = TableFileNames(Table.GetInternalName());
  if (NewName.empty()) {
    content.Deletes = files;
  } else {
    const std::vector<std::u16string> targets = TableFileNames(NewName);
    for (size_t i = 0; i < files.size(); ++i) content.Moves.push_back({files[i], targets[i], u""});
  }
  intent->Write();
  return intent;
}

// ---- CREATE TABLE -------------------------------------------------------------------------------

TCVLBaseTable* TCVLLocalDatabaseManager::BeginCreateTable(const std::u16string& NewTableName) {
  const std::u16string operation = FormatString(u"CREATE TABLE %s", {NewTableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  CheckNotInTransaction(operation);
  FSessionManager->CheckPrivilege(*FDatabase, kPrivilegeCreate, operation);
  if (!FSessionManager->SystemUser()) FDatabase->CheckSystemObject();
  CheckSafeFileNamePart(NewTableName);
  FCatalogManager->BeginUpdate();
  TCVLScopeExit cancelOnFailure([&] { FCatalogManager->CancelUpdate(); });
  TCVLBaseTables& tables = FCatalog->GetDefaultSchema().GetTables();
  std::unique_ptr<TCVLBaseTable> table(tables.GetNewObject(FSessionManager->GetCurrentUser()));
  table->SetName(NewTableName);
  table->SetInternalName(NewTableName);
  table->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
  table->GrantDefaultPrivileges();
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *table);
  cancelOnFailure.Release();
  return table.release();
}

void TCVLLocalDatabaseManager::EndCreateTable(TCVLBaseTable& NewTable) {
  FCatalog->GetDefaultSchema().GetTables().Add(&NewTable);
  NewTable.SetCheckSum();
  // Files left under the new table's names become backup copies; what
  // cannot be moved aside is deleted, so that the table starts empty.
  TCVLTableManager& manager = FTableManagers->Get(NewTable);
  manager.CreateBackupCopy(true, true, true, true, true, false);
  manager.Drop(true);
  FCatalogManager->EndUpdate();
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, NewTable);
  FLastCreatedTable = &NewTable;
}

void TCVLLocalDatabaseManager::CancelCreateTable(TCVLBaseTable*& NewTable) {
  TCVLStepRunner steps;
  if (NewTable != nullptr) {
    steps.Run(
        [&] { FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *NewTable); });
    if (NewTable->GetPosition() == -1) {
      delete NewTable;
    } else {
      // The reload below frees the added table: its manager goes first.
      steps.Run([&] { FTableManagers->Remove(*NewTable); });
    }
    NewTable = nullptr;
  }
  steps.Run([&] {
    if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
  });
  FLastCreatedTable = nullptr;
  steps.Finish();
}

// ---- Temporary tables ---------------------------------------------------------------------------

std::u16string TCVLLocalDatabaseManager::UniqueTemporaryInternalName(TCVLTemporaryTables& List,
                                                                     bool InTemporaryFolder) {
  const TCVLEnvironment& environment = *GetEnvironment();
  // Files in the shared temporary folder carry this engine's owner mark, so
  // that the next engine to start removes them once this one is gone.
  std::u16string owner;
  TCVLEngineManager* engine = FSessionManager->GetEngineManager();
  if (InTemporaryFolder && engine != nullptr && !FFileManager->GetVirtualOnly())
    owner = engine->GetTempTableOwner().NamePrefix(GetSessionSettings().GetTempTablesPath());
  const std::u16string prefix =
      owner + environment.GetComputerName() + IntToString(environment.GetProcessID()) +
      IntToString(static_cast<int64_t>(environment.GetThreadID())) +
      IntToString(static_cast<int64_t>(environment.GetTickCount())) + FDatabase->GetName();
  return List.GetUniqueInternalName(prefix);
}

TCVLBaseTable* TCVLLocalDatabaseManager::BeginCreateTemporaryTable(const std::u16string& TableName,
                                                                   bool SessionScope) {
  if (SessionScope) {
    const std::u16string operation = FormatString(u"CREATE TEMPORARY TABLE %s", {TableName});
    CheckOpened(operation);
    CheckNotReadOnly(operation);
    if (!FSessionManager->SystemUser()) FDatabase->CheckSystemObject();
  }
  TCVLTemporaryTables& list = FCatalog->GetDefaultSchema().GetTemporaryTables();
  std::unique_ptr<TCVLBaseTable> table(list.GetNewObject(FSessionManager->GetCurrentUser()));
  if (SessionScope)
    table->SetTemporaryForSession(true);
  else
    table->SetTemporary(true);
  if (SessionScope)
    table->SetName(TableName);
  else if (!TableName.empty())
    table->SetName(list.GetUniqueName(TableName));
  table->SetInternalName(UniqueTemporaryInternalName(list, true));
  if (table->GetName().empty()) table->SetName(table->GetInternalName());
  table->SetParent(&list);
  table->GrantDefaultPrivileges();
  if (SessionScope) FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stStarting, *table);
  return table.release();
}

void TCVLLocalDatabaseManager::EndCreateTemporaryTable(TCVLBaseTable& NewTable) {
  FCatalog->GetDefaultSchema().GetTemporaryTables().Add(&NewTable);
  if (!NewTable.GetTemporaryForSession()) return;
  FInformationSchema->MarkNotLoaded(u"TemporaryTables");
  FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stCompleted, NewTable);
}

void TCVLLocalDatabaseManager::CancelCreateTemporaryTable(TCVLBaseTable*& NewTable) {
  if (NewTable == nullptr) return;
  if (NewTable->GetTemporaryForSession())
    FSessionManager->GetStatusMessages().CreateStatus(TCVLStatusType::stFailed, *NewTable);
  if (NewTable->GetPosition() == -1) {
    delete NewTable;
    NewTable = nullptr;
  }
}

void TCVLLocalDatabaseManager::RemoveTemporaryTable(TCVLBaseTable*& ExistingTable) {
  if (ExistingTable == nullptr) return;
  FTableManagers->Remove(*ExistingTable);
  FCatalog->GetDefaultSchema().GetTemporaryTables().Delete(ExistingTable->GetPosition());
  delete ExistingTable;
  ExistingTable = nullptr;
}

// The table goes from the list and is freed even when its files cannot be
// dropped; the first error is passed on at the end.
void TCVLLocalDatabaseManager::DropTemporaryTable(TCVLBaseTable*& ExistingTable) {
  if (ExistingTable == nullptr) return;
  std::unique_ptr<TCVLBaseTable> table(ExistingTable);
  ExistingTable = nullptr;
  TCVLStepRunner steps;
  steps.Run([&] {
    WithTableLocked(*table, [](TCVLTableManager& manager) {
      manager.Drop(false);
      manager.DropBackupCopy(true, true, true, true);
    });
  });
  FCatalog->GetDefaultSchema().GetTemporaryTables().Delete(table->GetPosition());
  steps.Run([&] { FTableManagers->Remove(*table); });
  steps.Finish();
}

// Every table is dropped even when another's files cannot be; the first
// error is passed on at the end.
void TCVLLocalDatabaseManager::DropAllTemporaryTables() {
  TCVLTemporaryTables& list = FCatalog->GetDefaultSchema().GetTemporaryTables();
  TCVLStepRunner steps;
  for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
    TCVLBaseTable* table = list.GetTable(i);
    steps.Run([&] { DropTemporaryTable(table); });
  }
  steps.Finish();
}

// ---- DROP TABLE ---------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::DropTable(const std::u16string& TableName) {
  const std::u16string operation = FormatString(u"DROP TABLE %s", {TableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  TCVLBaseTable* table = nullptr;
  auto freeRemoved = [&] {
    if (table != nullptr && table->GetRemoved()) delete table;
  };
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  TCVLScopeExit freeRemovedOnExit([&] { freeRemoved(); });
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    table = &FindDefaultTable(TableName);
    const bool temporary = table->GetTemporary() || table->GetTemporaryForSession();
    // Nothing of a temporary table is in the catalog file.
    if (temporary) FCatalogManager->CancelUpdate();
    status.DropStatus(TCVLStatusType::stStarting, *table);
    local_detail::ReportingFailure(
        [&] {
          CheckTableStatement(*table, kPrivilegeDrop, operation);
          if (!FSessionManager->SystemUser()) table->CheckSystemObject();
          table->CheckDependencies(u"dropped");
          WithTableLocked(*table, [&](TCVLTableManager& manager) {
            // The catalog's write decides; the files go after it.
            std::unique_ptr<TCVLFileIntent> intent = BeginTableIntent(*table, u"DROP TABLE", u"");
            TCVLScopeExit endIntent([&] { EndIntent(intent); });
            table->RemoveSourceConstraints();
            if (temporary) {
              FCatalog->GetDefaultSchema().GetTemporaryTables().Remove(table);
              FInformationSchema->MarkNotLoaded(u"TemporaryTables");
            } else {
              FCatalog->GetDefaultSchema().GetTables().Remove(table);
              FCatalogManager->EndUpdate();
            }
            manager.Drop(false);
            LogOrphanFiles(*table);
            if (table->GetTemporaryForSession()) manager.DropBackupCopy(true, true, true, true);
          });
          FTableManagers->Remove(*table);
          status.DropStatus(TCVLStatusType::stCompleted, *table);
        },
        [&] { status.DropStatus(TCVLStatusType::stFailed, *table); });
  });
}

// ---- RENAME TABLE -------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::RenameTable(const std::u16string& ExistingTableName,
                                           const std::u16string& NewTableName) {
  const std::u16string operation = FormatString(u"RENAME TABLE %s TO %s", {ExistingTableName, NewTableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  local_detail::InUpdateBracket(*FCatalogManager, [&] {
    TCVLBaseTable& table = FindDefaultTable(ExistingTableName);
    const bool temporary = table.GetTemporary() || table.GetTemporaryForSession();
    if (temporary) FCatalogManager->CancelUpdate();
    status.RenameStatus(TCVLStatusType::stStarting, table);
    local_detail::ReportingFailure(
        [&] {
          const bool session = table.GetTemporaryForSession();
          CheckTableStatement(table, kPrivilegeAlter, operation);
          if (!FSessionManager->SystemUser()) table.CheckSystemObject();
          FCatalog->GetDefaultSchema().GetTables().CheckRename(table, NewTableName);
          // The new name becomes the files' name.
          if (!session) CheckSafeFileNamePart(NewTableName);
          WithTableLocked(table, [&](TCVLTableManager& manager) {
            // The catalog's write decides; the files are renamed after it.
            std::unique_ptr<TCVLFileIntent> intent = BeginTableIntent(table, u"RENAME TABLE", NewTableName);
            TCVLScopeExit endIntent([&] { EndIntent(intent); });
            const std::u16string oldInternalName = table.GetInternalName();
            table.AlterDependencies(NewTableName);
            table.SetName(NewTableName);
            if (!session) table.SetInternalName(NewTableName);
            if (!temporary) FCatalogManager->EndUpdate();
            if (!session) {
              // The files are found under the name they have. Renames that
              // fail after the catalog's write are left to the next open,
              // which finishes them from the intent.
              table.SetInternalName(oldInternalName);
              TCVLScopeExit takeNewName([&] { table.SetInternalName(NewTableName); });
              TCVLScopeExit keepIntentOnFailure([&] { intent.reset(); });
              manager.Rename(NewTableName, true, true, true, true);
              keepIntentOnFailure.Release();
            }
          });
          status.RenameStatus(TCVLStatusType::stCompleted, table);
        },
        [&] { status.RenameStatus(TCVLStatusType::stFailed, table); });
  });
}

// ---- EMPTY TABLE --------------------------------------------------------------------------------

void TCVLLocalDatabaseManager::EmptyTable(const std::u16string& ExistingTableName, bool IgnoreConstraints) {
  const std::u16string operation = FormatString(u"EMPTY TABLE %s", {ExistingTableName});
  CheckOpened(operation);
  CheckNotReadOnly(operation);
  TCVLBaseTable& table = FindDefaultTable(ExistingTableName);
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  status.EmptyStatus(TCVLStatusType::stStarting, table);
  local_detail::ReportingFailure(
      [&] {
        if (!table.GetTemporaryForSession()) {
          CheckNotInTransaction(operation);
          if (IgnoreConstraints)
            FSessionManager->CheckAdministrator(operation);
          else
            FSessionManager->CheckPrivilege(table, kPrivilegeDelete,
                                            FormatString(u"EMPTY TABLE %s", {table.GetName()}));
        }
        if (!FSessionManager->SystemUser()) table.CheckSystemObject();
        TCVLTableManager& manager = FTableManagers->Open(table, TCVLLockType::ltShared);
        bool emptied = false;
        local_detail::WithRelease([&] { emptied = manager.Empty(IgnoreConstraints); },
                                  [&] { manager.Close(false, true, true); });
        status.EmptyStatus(emptied ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, table);
      },
      [&] { status.EmptyStatus(TCVLStatusType::stFailed, table); });
}

}  // namespace cvl
