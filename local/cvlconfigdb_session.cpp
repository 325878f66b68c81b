// The session's side of the Configuration database: opening it, creating its table
// definitions, filling a table and the change check that decides when a
// table is filled again.
#include <memory>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

constexpr int32_t kConfigTableCount = 29;

/// The Configuration table a manager holds; null for any other table.
TCVLBaseTable* ConfigTableOf(TCVLTableManager& Manager) {
  auto* table = dynamic_cast<TCVLBaseTable*>(&Manager.GetVirtualTable());
  if (table == nullptr || FindConfigTable(table->GetTableLoadMethod()) == nullptr) return nullptr;
  return table;
}

}  // namespace

void TCVLLocalSessionManager::OpenConfigDatabase() {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(*FConfig->GetConfigDatabase());
  manager.Open(TCVLLockType::ltShared);
  FConfigDatabaseManager = &manager;
}

void TCVLLocalSessionManager::CreateConfigDatabase() {
  if (!FCreateConfigInformation || FConfigDatabaseManager == nullptr) return;
  TCVLDatabaseContainer& database = *FConfig->GetConfigDatabase();
  FCreatingConfigDatabase = true;
  PushCurrentUser();
  SetCurrentUser(FConfig->GetSystemUser());
  auto restore = [&] {
    database.SetReadOnly(true);
    PopCurrentUser();
    FCreatingConfigDatabase = false;
  };
  TCVLScopeExit restoreOnExit([&] { restore(); });
  database.SetReadOnly(false);
  for (int32_t number = 1; number <= kConfigTableCount; ++number)
    CreateConfigTable(*database.GetCatalog(), FConfigDatabaseManager->GetCatalogManager(), number);
}

void TCVLLocalSessionManager::CloseConfigDatabase() {
  if (FConfigDatabaseManager != nullptr) FConfigDatabaseManager->Close(true);
}

// The catalog and every table file of the database leave the memory file
// manager; the next open creates them again.
void TCVLLocalSessionManager::DropConfigDatabase() {
  auto* manager = dynamic_cast<TCVLLocalDatabaseManager*>(FConfigDatabaseManager);
  FConfigDatabaseManager = nullptr;
  if (manager == nullptr) return;
  PushCurrentUser();
  SetCurrentUser(FConfig->GetSystemUser());
  TCVLScopeExit popCurrentUserOnExit([&] { PopCurrentUser(); });
  manager->Drop(false);
}

void TCVLLocalSessionManager::LoadConfigTable(TCVLTableManager& Manager) {
  if (FCreatingConfigDatabase || FPopulatingConfigDatabase) return;
  TCVLBaseTable* table = ConfigTableOf(Manager);
  if (table == nullptr) return;
  const TCVLConfigTableInfo& info = *FindConfigTable(table->GetTableLoadMethod());
  FPopulatingConfigDatabase = true;
  table->SetTableLoadUserName(GetEffectiveUserName());
  PushCurrentUser();
  SetCurrentUser(FConfig->GetSystemUser());
  FConfigTableManager = &Manager;
  // The manager stays open, so that closing it after its last use keeps the
  // rows and the loaded mark.
  auto restore = [&] {
    Manager.SetKeepOpen(true);
    FConfigTableManager = nullptr;
    PopCurrentUser();
    FPopulatingConfigDatabase = false;
  };
  TCVLScopeExit restoreOnExit([&] { restore(); });
  TCVLUser* user = GetLastCurrentUser();
  TCVLTableLoad rows(Manager, GetCharacterSet());
  TCVLConfigLoad load{*this, rows, user, user != nullptr && AdministratorUser(user)};
  LoadSystemTable(Manager, [&] { info.Loader(load); });
  table->SetTableLoaded(true);
}

bool TCVLLocalSessionManager::CheckConfigLoad(TCVLTableManager& Manager, bool ManualRefresh) {
  if (FCreatingConfigDatabase || FPopulatingConfigDatabase) return false;
  TCVLBaseTable* table = ConfigTableOf(Manager);
  if (table == nullptr || table->GetTemporary()) return false;
  if (table->GetTableLoaded() && table->GetTableLoadUserName() != GetEffectiveUserName())
    table->SetTableLoaded(false);
  const bool refresh = ManualRefresh || table->GetAlwaysLoadTable();
  if (table->GetTableLoaded() && !table->GetNonCatalogTableLoad() && refresh) {
    // Reading brings in another process's changes; the change callbacks
    // then clear the loaded marks.
    if (SameString(table->GetName(), u"LogEvents")) {
      FLogManager->BeginRead();
      FLogManager->EndRead();
    } else {
      FConfigManager->BeginRead();
      FConfigManager->EndRead();
    }
  }
  if (table->GetTableLoaded() && !(ManualRefresh && table->GetAlwaysLoadTable())) return false;
  LoadConfigTable(Manager);
  return true;
}

void TCVLLocalSessionManager::SetMigratorName(const std::u16string& Value) {
  FMigrator = Value;
  for (const char16_t* table :
       {u"MigratorParams", u"MigratorTables", u"MigratorViews", u"MigratorFunctions", u"MigratorProcedures"})
    MarkConfigTablesNotLoaded(table);
}

}  // namespace cvl
