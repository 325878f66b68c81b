// COMPARE DATABASE: the session's lookup of both databases and the local
// database manager's comparison, whose difference the Default schema keeps
// for the "SchemaDifference" Information table.
#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocaldbmgr.h"

namespace cvl {

namespace {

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
  TCVLReadGuard readGuard(*FConfigManager);
  // A user learns nothing of the structure of a database they cannot see:
  // both are found as the current user sees them.
  TCVLDatabaseContainers& databases = FConfig->GetDatabases();
  TCVLDatabaseContainer& source = *databases.FindByName(DatabaseName, FCurrentUser, true);
  TCVLDatabaseContainer& target = *databases.FindByName(TargetDatabaseName, FCurrentUser, true);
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
}

bool TCVLLocalDatabaseManager::Compare(TCVLLocalDatabaseManager& TargetDatabaseManager,
                                       char16_t StatementTerminator) {
  Open(TCVLLockType::ltShared);
  TCVLStepRunner steps;
  steps.Run([&] {
    TargetDatabaseManager.Open(TCVLLockType::ltShared);
    TCVLStepRunner inner;
    inner.Run([&] {
      // Both catalogs are read as they are now (a change by another
      // session is read first).
      {
        TCVLReadGuard readSource(*FCatalogManager);
        TCVLReadGuard readTarget(TargetDatabaseManager.GetCatalogManager());
        TCVLSchema& schema = FCatalog->GetDefaultSchema();
        schema.GetSchemaDifference().Build(
            schema.GetSchemaObjects(),
            TargetDatabaseManager.GetCatalog().GetDefaultSchema().GetSchemaObjects(), StatementTerminator);
      }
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
