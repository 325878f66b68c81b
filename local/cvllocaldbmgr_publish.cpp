// The local database manager: publishing and unpublishing tables, and
// PUBLISH DATABASE and UNPUBLISH DATABASE of the session.
//
// Each chosen table changes under its exclusive open lock, so that no other
// session or process has it open; the changed definitions (published mark,
// publish ID, type and checksum) reach the catalog file in one catalog
// update at the end, which an error cancels.
#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "local/internal/cvlbatchrun.h"
#include "storage/cvlobjmgr.h"
#include "tables/cvltablemgr.h"

namespace cvl {

using local_detail::Bracketed;

namespace {

constexpr int32_t kMaintainPrivilege = 7;
constexpr int32_t kPublishError = 1302;
constexpr int32_t kUnpublishError = 1303;
constexpr int32_t kSaveUpdatesError = 1304;
constexpr int32_t kLoadUpdatesError = 1305;

// Publishes or unpublishes one table under its exclusive lock. A manager
// that is open only because the session keeps unused tables open is closed
// first, so that the table's files are not open in this session.
void ChangeTable(TCVLLocalDatabaseManager& Database, TCVLBaseTable& Table, bool Publishing,
                 int32_t PublishBy) {
  TCVLTableManager& manager = Database.GetTableManagers().Get(Table);
  if (manager.GetOpened() && manager.GetUseCount() == 0 && manager.GetKeepOpenValue())
    manager.Close(true, true, true);
  const bool locked = manager.LockObject(TCVLLockType::ltExclusive);
  Bracketed(
      [&] {
        if (Publishing) {
          manager.Publish(PublishBy);
        } else {
          manager.Unpublish();
        }
        return true;
      },
      [&] {
        if (locked) manager.UnlockObject(TCVLLockType::ltExclusive);
      });
}

}  // namespace

// ---- Error raisers ----------------------------------------------------------------------------

void TCVLLocalDatabaseManager::PublishError(const std::u16string& Msg) {
  throw ECVLException(kPublishError, FormatString(u"Error publishing the %s %s (%s)",
                                                  {u"database", FDatabase->GetName(), Msg}));
}

void TCVLLocalDatabaseManager::UnpublishError(const std::u16string& Msg) {
  throw ECVLException(kUnpublishError, FormatString(u"Error unpublishing the %s %s (%s)",
                                                    {u"database", FDatabase->GetName(), Msg}));
}

void TCVLLocalDatabaseManager::SaveUpdatesError(const std::u16string& Msg) {
  throw ECVLException(kSaveUpdatesError, FormatString(u"Error saving updates for the %s %s (%s)",
                                                      {u"database", FDatabase->GetName(), Msg}));
}

void TCVLLocalDatabaseManager::LoadUpdatesError(const std::u16string& Msg) {
  throw ECVLException(kLoadUpdatesError, FormatString(u"Error loading the updates for the %s %s (%s)",
                                                      {u"database", FDatabase->GetName(), Msg}));
}

// ---- Publish and Unpublish --------------------------------------------------------------------

bool TCVLLocalDatabaseManager::Publish(const TCVLStringsArray& TablesToPublish, int32_t PublishBy) {
  ChangePublishing(TablesToPublish, FormatString(u"PUBLISH DATABASE %s", {FDatabase->GetName()}), true,
                   PublishBy);
  return true;
}

bool TCVLLocalDatabaseManager::Unpublish(const TCVLStringsArray& TablesToUnpublish) {
  ChangePublishing(TablesToUnpublish, FormatString(u"UNPUBLISH DATABASE %s", {FDatabase->GetName()}), false,
                   0);
  return true;
}

void TCVLLocalDatabaseManager::ChangePublishing(const TCVLStringsArray& Tables,
                                                const std::u16string& Operation, bool Publishing,
                                                int32_t PublishBy) {
  FSessionManager->CheckPrivilege(*FDatabase, kMaintainPrivilege, Operation);
  CheckNotInTransaction(Operation);
  Open(TCVLLockType::ltShared);
  Bracketed(
      [&] {
        TCVLUpdateGuard update(*FCatalogManager);
        SetupBatchTables(Tables);
        Bracketed(
            [&] {
              TCVLReferencedTables& list = FCatalog->GetDefaultSchema().GetBatchTables();
              for (int32_t i = 0; i < list.GetCount(); ++i) {
                TCVLBaseTable& table = *list.GetTable(i);
                if (!table.GetTemporaryForSession()) continue;
                const std::u16string text =
                    FormatString(u"Cannot publish the %s %s", {table.GetTypeName(), table.GetName()});
                if (Publishing) PublishError(text);
                UnpublishError(text);
              }
              for (int32_t i = 0; i < list.GetCount(); ++i) {
                TCVLBaseTable& table = *list.GetTable(i);
                if (table.GetIsPublished() != Publishing) ChangeTable(*this, table, Publishing, PublishBy);
              }
              return true;
            },
            [&] { ClearBatchTables(); });
        update.End();
        return true;
      },
      [&] { Close(false); });
}

// ---- PUBLISH DATABASE and UNPUBLISH DATABASE of the session -----------------------------------

void TCVLLocalSessionManager::PublishDatabase(const std::u16string& DatabaseName,
                                              const std::vector<std::u16string>& TablesToPublish,
                                              int32_t PublishBy) {
  const std::u16string operation = FormatString(u"PUBLISH DATABASE %s", {DatabaseName});
  CheckLoggedIn(operation);
  CheckNotReadOnly(operation);
  local_detail::RunDatabaseStatement<TCVLLocalDatabaseManager>(
      *this, DatabaseName, &TCVLStatusMessages::PublishStatus,
      [&](TCVLLocalDatabaseManager& Manager) { return Manager.Publish(TablesToPublish, PublishBy); });
}

void TCVLLocalSessionManager::UnpublishDatabase(const std::u16string& DatabaseName,
                                                const std::vector<std::u16string>& TablesToUnpublish) {
  const std::u16string operation = FormatString(u"UNPUBLISH DATABASE %s", {DatabaseName});
  CheckLoggedIn(operation);
  CheckNotReadOnly(operation);
  local_detail::RunDatabaseStatement<TCVLLocalDatabaseManager>(
      *this, DatabaseName, &TCVLStatusMessages::UnpublishStatus,
      [&](TCVLLocalDatabaseManager& Manager) { return Manager.Unpublish(TablesToUnpublish); });
}

}  // namespace cvl
