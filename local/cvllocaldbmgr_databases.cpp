// The database statements' work on a database's files: the end of ALTER
// DATABASE (the catalog rewritten encrypted or plain, or written at a new
// location) and DROP DATABASE. The session's side of the other database
// statements is cvllocalsession_databases.cpp.
//
// A new path (or a move between disk and memory) takes only the catalog to
// the new location; the table files stay where they are. So that no table
// reopens empty, a database whose catalog holds tables, views or routines
// cannot change its location.
#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "local/internal/cvlddl.h"
#include "local/internal/cvlobjerrors.h"

namespace cvl {

namespace {

TCVLLocalDatabaseManager& LocalDatabase(TCVLSessionDatabaseManager& Manager,
                                        TCVLDatabaseContainer& Database) {
  auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(&Manager);
  if (local == nullptr)
    local_detail::RaiseObjectError(402, u"The %s %s cannot be changed by this session (%s)", Database,
                                   Database.GetName());
  return *local;
}

bool HoldsSchemaObjects(TCVLCatalog& Catalog) {
  TCVLSchema& schema = Catalog.GetDefaultSchema();
  return schema.GetTables().GetCount() > 0 || schema.GetViews().GetCount() > 0 ||
         schema.GetProcedures().GetCount() > 0 || schema.GetFunctions().GetCount() > 0;
}

// The definition takes the new values and the catalog of Manager is written
// again under the re-read settings (file name, encryption).
void RewriteCatalog(TCVLSessionDatabaseManager& Manager, TCVLCatalog& Catalog,
                    TCVLDatabaseContainer& Existing, TCVLDatabaseContainer& NewDatabase) {
  TCVLConfigObjectManager& catalogManager = Manager.GetCatalogManager();
  local_detail::InUpdateBracket(catalogManager, [&] {
    Existing.Assign(NewDatabase, true);
    Catalog.SetModified(true);
    catalogManager.Initialize();
    catalogManager.EndUpdate();
  });
}

}  // namespace

// ---- ALTER DATABASE --------------------------------------------------------------------------------------

void TCVLLocalSessionManager::EndAlterDatabase(TCVLDatabaseContainer& ExistingDatabase,
                                               TCVLDatabaseContainer*& NewDatabase) {
  TCVLLocalDatabaseManager& manager = LocalDatabase(GetDatabaseManager(ExistingDatabase), ExistingDatabase);
  if (manager.GetFileManager().PathExists(manager.GetFullPath())) {
    local_detail::WithRelease(
        [&] {
          // Fails while another session has the database open.
          manager.Open(TCVLLockType::ltExclusive);
          const bool moved = NewDatabase->GetInMemory() != ExistingDatabase.GetInMemory() ||
                             !SameString(NewDatabase->GetPath(), ExistingDatabase.GetPath());
          if (moved) {
            if (HoldsSchemaObjects(manager.GetCatalog()))
              local_detail::RaiseObjectError(
                  402, u"The %s %s cannot change its location while it holds tables, views or routines (%s)",
                  ExistingDatabase, FormatString(u"ALTER DATABASE %s", {ExistingDatabase.GetName()}));
            TCVLLocalDatabaseManager& target = LocalDatabase(GetDatabaseManager(*NewDatabase), *NewDatabase);
            local_detail::WithRelease(
                [&] {
                  // Creates the new folder, lock file and catalog file when missing.
                  target.Open(TCVLLockType::ltExclusive);
                  RewriteCatalog(target, target.GetCatalog(), ExistingDatabase, *NewDatabase);
                },
                [&] {
                  target.Close(false);
                  RemoveDatabaseManager(*NewDatabase);
                });
          } else if (NewDatabase->GetEncryptedCatalog() != ExistingDatabase.GetEncryptedCatalog()) {
            RewriteCatalog(manager, manager.GetCatalog(), ExistingDatabase, *NewDatabase);
          } else {
            ExistingDatabase.Assign(*NewDatabase, true);
          }
          delete NewDatabase;
          NewDatabase = nullptr;
        },
        [&] {
          manager.Close(false);
          RemoveDatabaseManager(ExistingDatabase);
        });
  } else {
    ExistingDatabase.Assign(*NewDatabase, true);
    delete NewDatabase;
    NewDatabase = nullptr;
    RemoveDatabaseManager(ExistingDatabase);
  }
  FConfigManager->EndUpdate();
  FStatusMessages.AlterStatus(TCVLStatusType::stCompleted, ExistingDatabase);
}

// ---- DROP DATABASE ----------------------------------------------------------------------------------------

void TCVLLocalSessionManager::DropDatabase(const std::u16string& DatabaseName, bool KeepContents) {
  const std::u16string operation = FormatString(u"DROP DATABASE %s", {DatabaseName});
  CheckDatabaseStatement(operation);
  TCVLDatabaseContainer* database = nullptr;
  auto freeRemoved = [&database] {
    if (database != nullptr && database->GetRemoved()) {
      delete database;
      database = nullptr;
    }
  };
  local_detail::WithRelease(
      [&] {
        local_detail::InUpdateBracket(*FConfigManager, [&] {
          database = &FindDatabase(DatabaseName);
          local_detail::ReportingFailure(
              [&] {
                FStatusMessages.DropStatus(TCVLStatusType::stStarting, *database);
                if (!SystemUser()) database->CheckSystemObject();
                CheckDatabaseNotOpenHere(*database, operation);
                // The configuration's write decides; the files go after it.
                LocalDatabase(GetDatabaseManager(*database), *database).DropDecided(KeepContents, [&] {
                  FConfig->GetDatabases().Remove(database);
                  FConfigManager->EndUpdate();
                });
                RemoveDatabaseManager(*database);
                FStatusMessages.DropStatus(TCVLStatusType::stCompleted, *database);
              },
              [&] { FStatusMessages.DropStatus(TCVLStatusType::stFailed, *database); });
        });
      },
      freeRemoved);
}

}  // namespace cvl
