// The local session: SET MIGRATOR. The migration itself runs in the
// current database (cvllocaldbmgr_migrate.cpp).
#include <string_view>

#include "config/cvlconfig.h"
#include "config/cvlmigrators.h"
#include "local/cvllocalsession.h"

namespace cvl {

namespace {

// The Configuration tables that show the chosen migrator.
constexpr std::u16string_view kMigratorTables[] = {u"MigratorParams", u"MigratorTables", u"MigratorViews",
                                                   u"MigratorFunctions", u"MigratorProcedures"};

}  // namespace

// CompareDatabase is defined with the database side of the comparison
// (local/cvllocaldbmgr_compare.cpp).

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
