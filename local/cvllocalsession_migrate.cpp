// The local session: SET MIGRATOR. The migration itself runs in the
// current database (cvllocaldbmgr_migrate.cpp).
#include "config/cvlconfig.h"
#include "config/cvlmigrators.h"
#include "local/cvllocalsession.h"

namespace cvl {

// CompareDatabase is defined with the database side of the comparison
// (local/cvllocaldbmgr_compare.cpp).

void TCVLLocalSessionManager::SetMigrator(const std::u16string& MigratorName) {
  FConfigManager->BeginRead();
  try {
    if (!MigratorName.empty()) FConfig->GetMigrators().FindByName(MigratorName, true);
    SetMigratorName(MigratorName);
  } catch (...) {
    FConfigManager->EndRead();
    throw;
  }
  FConfigManager->EndRead();
  FStatusMessages.SetStatus(u"migrator");
}

}  // namespace cvl
