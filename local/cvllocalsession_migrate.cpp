// The local session: SET MIGRATOR. The migration itself runs in the
// current database (cvllocaldbmgr_migrate.cpp).
#include "config/cvlconfig.h"
#include "config/cvlmigrators.h"
#include "foundation/cvlguard.h"
#include "local/cvllocalsession.h"

namespace cvl {

// CompareDatabase is defined with the database side of the comparison
// (local/cvllocaldbmgr_compare.cpp).

void TCVLLocalSessionManager::SetMigrator(const std::u16string& MigratorName) {
  {
    TCVLReadGuard readGuard(*FConfigManager);
    if (!MigratorName.empty()) FConfig->GetMigrators().FindByName(MigratorName, true);
    SetMigratorName(MigratorName);
  }
  FStatusMessages.SetStatus(u"migrator");
}

}  // namespace cvl
