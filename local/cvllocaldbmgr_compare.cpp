// The local database manager: COMPARE DATABASE, whose difference the
// Default schema keeps for the "SchemaDifference" Information table.
#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"
#include "local/internal/cvlsteps.h"

namespace cvl {

bool TCVLLocalDatabaseManager::Compare(TCVLLocalDatabaseManager& TargetDatabaseManager,
                                       char16_t StatementTerminator) {
  Open(TCVLLockType::ltShared);
  local_detail::TCVLStepRunner steps;
  steps.Run([&] {
    TargetDatabaseManager.Open(TCVLLockType::ltShared);
    local_detail::TCVLStepRunner inner;
    inner.Run([&] {
      // Both catalogs are read as they are now (a change by another
      // session is read first).
      FCatalogManager->BeginRead();
      try {
        TCVLCatalogManager& target = TargetDatabaseManager.GetCatalogManager();
        target.BeginRead();
        try {
          TCVLSchema& schema = FCatalog->GetDefaultSchema();
          schema.GetSchemaDifference().Build(
              schema.GetSchemaObjects(),
              TargetDatabaseManager.GetCatalog().GetDefaultSchema().GetSchemaObjects(), StatementTerminator);
        } catch (...) {
          target.EndRead();
          throw;
        }
        target.EndRead();
      } catch (...) {
        FCatalogManager->EndRead();
        throw;
      }
      FCatalogManager->EndRead();
      FInformationSchema->MarkNotLoaded(u"SchemaDifference");
    });
    inner.Run([&] { TargetDatabaseManager.Close(false); });
    inner.Finish();
  });
  steps.Run([&] { Close(false); });
  steps.Finish();
  return true;
}

}  // namespace cvl
