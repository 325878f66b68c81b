// The local session: the database statements that need no database files
// (CREATE and RENAME DATABASE, the begin and cancel of ALTER DATABASE) and
// the opening and closing of a database. The steps that work on a
// database's files (the end of ALTER DATABASE, DROP DATABASE) are defined
// with the database manager (cvllocaldbmgr_databases.cpp).
//
// Every statement but OPEN runs inside the configuration's update bracket,
// which serialises them across sessions and processes.
#include <memory>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocalsession.h"
#include "local/internal/cvlddl.h"
#include "local/internal/cvlobjerrors.h"

namespace cvl {

// ---- Checks ---------------------------------------------------------------------------------------

void TCVLLocalSessionManager::CheckDatabaseStatement(const std::u16string& Operation) {
  CheckLoggedIn(Operation);
  CheckAdministrator(Operation);
  CheckNotReadOnly(Operation);
}

TCVLDatabaseContainer& TCVLLocalSessionManager::FindDatabase(const std::u16string& DatabaseName) {
  return *FConfig->GetDatabases().FindByName(DatabaseName, true);
}

// ALTER and DROP free the session's manager of the database at their end:
// a manager the session still uses (its cursors, statements, transaction)
// must not go from under it.
void TCVLLocalSessionManager::CheckDatabaseNotOpenHere(TCVLDatabaseContainer& Database,
                                                       const std::u16string& Operation) {
  TCVLSessionDatabaseManager* manager = FindDatabaseManager(Database);
  if (manager != nullptr && manager->GetOpened())
    local_detail::RaiseObjectError(408, u"The %s %s cannot be open when performing this operation (%s)",
                                   Database, Operation);
}

// ---- CREATE DATABASE ----------------------------------------------------------------------------------

TCVLDatabaseContainer* TCVLLocalSessionManager::BeginCreateDatabase(const std::u16string& NewDatabaseName) {
  CheckDatabaseStatement(FormatString(u"CREATE DATABASE %s", {NewDatabaseName}));
  FConfigManager->BeginUpdate();
  TCVLScopeExit cancelOnFailure([&] { FConfigManager->CancelUpdate(); });
  std::unique_ptr<TCVLDatabaseContainer> database(FConfig->GetDatabases().GetNewObject(FCurrentUser));
  database->SetName(NewDatabaseName);
  database->SetInternalName(NewDatabaseName);
  database->GrantDefaultPrivileges();
  FStatusMessages.CreateStatus(TCVLStatusType::stStarting, *database);
  cancelOnFailure.Release();
  return database.release();
}

// The folder, catalog and lock file appear at the first open.
void TCVLLocalSessionManager::EndCreateDatabase(TCVLDatabaseContainer& NewDatabase) {
  FConfig->GetDatabases().Add(&NewDatabase);
  FConfigManager->EndUpdate();
  FStatusMessages.CreateStatus(TCVLStatusType::stCompleted, NewDatabase);
}

void TCVLLocalSessionManager::CancelCreateDatabase(TCVLDatabaseContainer*& NewDatabase) {
  if (NewDatabase != nullptr) {
    FStatusMessages.CreateStatus(TCVLStatusType::stFailed, *NewDatabase);
    if (NewDatabase->GetPosition() == -1) {
      delete NewDatabase;
      NewDatabase = nullptr;
    }
  }
  if (FConfigManager->GetUpdating()) FConfigManager->CancelUpdate();
}

// ---- ALTER DATABASE (its end: cvllocaldbmgr_databases.cpp) ----------------------------------------------

TCVLDatabaseContainer* TCVLLocalSessionManager::BeginAlterDatabase(
    const std::u16string& ExistingDatabaseName) {
  const std::u16string operation = FormatString(u"ALTER DATABASE %s", {ExistingDatabaseName});
  CheckDatabaseStatement(operation);
  FConfigManager->BeginUpdate();
  TCVLDatabaseContainer* database = nullptr;
  TCVLScopeExit cancelOnFailure([&] {
    TCVLDatabaseContainer* none = nullptr;
    CancelAlterDatabase(database, none);
  });
  database = &FindDatabase(ExistingDatabaseName);
  FStatusMessages.AlterStatus(TCVLStatusType::stStarting, *database);
  // A system database is never altered, not even by the System user.
  database->CheckSystemObject();
  CheckDatabaseNotOpenHere(*database, operation);
  cancelOnFailure.Release();
  return database;
}

void TCVLLocalSessionManager::CancelAlterDatabase(TCVLDatabaseContainer* ExistingDatabase,
                                                  TCVLDatabaseContainer*& NewDatabase) {
  if (ExistingDatabase != nullptr) {
    delete NewDatabase;
    NewDatabase = nullptr;
    FStatusMessages.AlterStatus(TCVLStatusType::stFailed, *ExistingDatabase);
  }
  // Re-reads the configuration when the definition was changed in memory.
  if (FConfigManager->GetUpdating()) FConfigManager->CancelUpdate();
}

// ---- RENAME DATABASE ----------------------------------------------------------------------------------

void TCVLLocalSessionManager::RenameDatabase(const std::u16string& ExistingDatabaseName,
                                             const std::u16string& NewDatabaseName) {
  CheckDatabaseStatement(FormatString(u"RENAME DATABASE %s TO %s", {ExistingDatabaseName, NewDatabaseName}));
  local_detail::InUpdateBracket(*FConfigManager, [&] {
    TCVLDatabaseContainer& database = FindDatabase(ExistingDatabaseName);
    local_detail::ReportingFailure(
        [&] {
          FStatusMessages.RenameStatus(TCVLStatusType::stStarting, database);
          if (!SystemUser()) database.CheckSystemObject();
          FConfig->GetDatabases().CheckRename(database, NewDatabaseName);
          database.SetName(NewDatabaseName);
          database.SetInternalName(NewDatabaseName);
          FConfigManager->EndUpdate();
          FStatusMessages.RenameStatus(TCVLStatusType::stCompleted, database);
        },
        [&] { FStatusMessages.RenameStatus(TCVLStatusType::stFailed, database); });
  });
}

// ---- OPEN and CLOSE DATABASE ----------------------------------------------------------------------------

// An exclusive open keeps every other session out, the administrators'
// included: it is for a user who may change the database (a right on its
// rows, its definition, its upkeep or its restore), not for one who may
// only read it or back it up.
void TCVLLocalSessionManager::CheckExclusiveOpen(TCVLDatabaseContainer& Database) {
  for (const int32_t privilege : {kPrivilegeInsert, kPrivilegeUpdate, kPrivilegeDelete, kPrivilegeCreate,
                                  kPrivilegeAlter, kPrivilegeDrop, kPrivilegeMaintain, kPrivilegeRestore})
    if (Database.CheckPrivilege(FCurrentUser, privilege)) return;
  PrivilegeError(FormatString(u"OPEN DATABASE %s EXCLUSIVE", {Database.GetName()}));
}

// The configuration's read lock is held while the database is found and
// opened (lock order: configuration, then database).
TCVLDatabaseManager* TCVLLocalSessionManager::OpenDatabase(const std::u16string& DatabaseName,
                                                           TCVLLockType LockType) {
  try {
    CheckLoggedIn(FormatString(u"OPEN DATABASE %s", {DatabaseName}));
    TCVLSessionDatabaseManager* manager = nullptr;
    FConfigManager->BeginRead();
    local_detail::WithRelease(
        [&] {
          // A database the user cannot see is reported as not existing.
          TCVLDatabaseContainer& database =
              *FConfig->GetDatabases().FindByName(DatabaseName, FCurrentUser, true);
          if (LockType == TCVLLockType::ltExclusive) CheckExclusiveOpen(database);
          manager = &GetDatabaseManager(database);
          manager->Open(LockType);
        },
        [&] { FConfigManager->EndRead(); });
    return manager;
  } catch (const std::exception& E) {
    constexpr int32_t kOpenDatabaseFunction = 33;
    HandleException(E, kOpenDatabaseFunction);
    throw;
  }
}

void TCVLLocalSessionManager::CloseDatabase(TCVLDatabaseManager*& DatabaseManager) {
  TCVLDatabaseManager* manager = DatabaseManager;
  DatabaseManager = nullptr;
  TCVLEngineSessionManager::CloseDatabase(manager);
}

}  // namespace cvl
