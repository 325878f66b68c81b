// The local session: COMPARE DATABASE and SET MIGRATOR. The migration
// itself runs in the current database (cvllocaldbmgr_migrate.cpp).
#include <string_view>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlmigrators.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"

namespace cvl {

namespace {

// The Configuration tables that show the chosen migrator.
constexpr std::u16string_view kMigratorTables[] = {u"MigratorParams", u"MigratorTables", u"MigratorViews",
                                                   u"MigratorFunctions", u"MigratorProcedures"};

TCVLLocalDatabaseManager& LocalManager(TCVLSessionDatabaseManager& Manager, TCVLDatabaseContainer& Database) {
  auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(&Manager);
  if (local == nullptr)
    throw ECVLException(402, FormatString(u"The %s %s cannot be compared by this session",
                                          {Database.GetTypeName(), Database.GetName()}));
  return *local;
}

}  // namespace

void TCVLLocalSessionManager::CompareDatabase(const std::u16string& DatabaseName,
                                              const std::u16string& TargetDatabaseName,
                                              char16_t StatementTerminator) {
  CheckLoggedIn(FormatString(u"COMPARE DATABASE %s TO %s", {DatabaseName, TargetDatabaseName}));
  FConfigManager->BeginRead();
  try {
    // A user learns nothing of the structure of a database they cannot see:
    // both are found as the current user sees them.
    TCVLDatabaseContainers& databases = FConfig->GetDatabases();
    auto& source =
        *static_cast<TCVLDatabaseContainer*>(databases.FindByName(DatabaseName, FCurrentUser, true));
    auto& target =
        *static_cast<TCVLDatabaseContainer*>(databases.FindByName(TargetDatabaseName, FCurrentUser, true));
    FStatusMessages.CompareStatus(TCVLStatusType::stStarting, source, target);
    try {
      if (source.GetSystemObject()) source.SystemObjectError();
      if (target.GetSystemObject()) target.SystemObjectError();
      TCVLLocalDatabaseManager& sourceManager = LocalManager(GetDatabaseManager(source), source);
      TCVLLocalDatabaseManager& targetManager = LocalManager(GetDatabaseManager(target), target);
      const bool compared = sourceManager.Compare(targetManager, StatementTerminator);
      FStatusMessages.CompareStatus(compared ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, source,
                                    target);
    } catch (...) {
      FStatusMessages.CompareStatus(TCVLStatusType::stFailed, source, target);
      throw;
    }
  } catch (...) {
    FConfigManager->EndRead();
    throw;
  }
  FConfigManager->EndRead();
}

void TCVLLocalSessionManager::SetMigrator(const std::u16string& MigratorName) {
  FConfigManager->BeginRead();
  try {
    if (!MigratorName.empty()) FConfig->GetMigrators().FindByName(MigratorName, true);
    FMigrator = MigratorName;
    for (std::u16string_view table : kMigratorTables) MarkConfigTablesNotLoaded(table);
  } catch (...) {
    FConfigManager->EndRead();
    throw;
  }
  FConfigManager->EndRead();
  FStatusMessages.SetStatus(u"migrator");
}

}  // namespace cvl
