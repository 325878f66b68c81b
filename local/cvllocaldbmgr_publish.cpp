// The local database manager: publishing and unpublishing tables, and
// PUBLISH DATABASE and UNPUBLISH DATABASE of the session.
//
// Each chosen table changes under its exclusive open lock, so that no other
// session or process has it open; the changed definitions (published mark,
// publish ID, type and checksum) reach the catalog file in one catalog
// update, which an error cancels.
//
// The catalog's write and the tables' files must agree: a table whose files
// carry another structure checksum than the catalog's is refused. Each
// table gets an intent (tables/cvlfileintent.h) before its files change,
// naming the published-update file a publishing makes (undone, it goes)
// or the one an unpublishing drops (completed, it goes). The intents are
// decided by the table files, the catalog is written, then the headers of
// every table go in one journal commit: after a kill the next open finds
// all the tables' files with the new checksum (the catalog stays) or none
// (the catalog goes back to its backup copy), as for the index statements.
#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "local/cvllocaldbmgr.h"
#include "local/internal/cvlbatchrun.h"
#include "local/internal/cvlddl.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlobjmgr.h"
#include "tables/cvlfileintent.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl {

using local_detail::Bracketed;

namespace {

constexpr int32_t kMaintainPrivilege = 7;
constexpr int32_t kPublishError = 1302;
constexpr int32_t kUnpublishError = 1303;
constexpr int32_t kSaveUpdatesError = 1304;
constexpr int32_t kLoadUpdatesError = 1305;

// The plain name of a file in its folder.
std::u16string PlainFileName(const std::u16string& FullName) {
  const size_t slash = FullName.rfind(u'/');
  return slash == std::u16string::npos ? FullName : FullName.substr(slash + 1);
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
        // The tables' change ends the bracket with the catalog's write.
        FCatalogManager->BeginUpdate();
        TCVLScopeExit cancelOnFailure([&] {
          if (FCatalogManager->GetUpdating()) FCatalogManager->CancelUpdate();
        });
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
              std::vector<TCVLBaseTable*> changing;
              for (int32_t i = 0; i < list.GetCount(); ++i)
                if (list.GetTable(i)->GetIsPublished() != Publishing) changing.push_back(list.GetTable(i));
              ChangePublishedTables(changing, Publishing, PublishBy);
              return true;
            },
            [&] { ClearBatchTables(); });
        if (FCatalogManager->GetUpdating()) FCatalogManager->EndUpdate();
        cancelOnFailure.Release();
        return true;
      },
      [&] { Close(false); });
}

void TCVLLocalDatabaseManager::ChangePublishedTables(const std::vector<TCVLBaseTable*>& Tables,
                                                     bool Publishing, int32_t PublishBy) {
  if (Tables.empty()) return;
  struct TChange {
    TCVLBaseTable* Table = nullptr;
    TCVLTableManager* Manager = nullptr;
    bool Locked = false;
    bool WasPublished = false;
    int32_t PublishType = 0;
    uint32_t CheckSum = 0;
    std::u16string Updates;
    std::unique_ptr<TCVLFileIntent> Intent;
  };
  std::vector<TChange> changes;
  TCVLScopeExit unlockOnExit([&] {
    for (TChange& change : changes) {
      EndIntent(change.Intent);
      if (change.Locked) change.Manager->UnlockObject(TCVLLockType::ltExclusive);
    }
  });
  // A manager that is open only because the session keeps unused tables
  // open is closed first, so that the table's files are not open in this
  // session.
  changes.reserve(Tables.size());
  for (TCVLBaseTable* table : Tables) {
    TCVLTableManager& manager = GetTableManagers().Get(*table);
    changes.emplace_back();
    changes.back().Table = table;
    changes.back().Manager = &manager;
    if (manager.GetOpened() && manager.GetUseCount() == 0 && manager.GetKeepOpenValue())
      manager.Close(true, true, true);
    changes.back().Locked = manager.LockObject(TCVLLockType::ltExclusive);
  }
  for (TChange& change : changes) {
    change.WasPublished = change.Table->GetIsPublished();
    change.PublishType = change.Table->GetPublishType();
    change.CheckSum = change.Table->GetCheckSum();
    change.Updates = PlainFileName(change.Manager->PublishedUpdatesFileName());
    // The intent's names are files of the database's folder.
    if (change.Table->GetTemporary() || GetTablePath(*change.Table) != GetFullPath()) continue;
    change.Intent = NewFileIntent(change.Table->GetInternalName());
    if (change.Intent == nullptr) continue;
    TCVLFileIntentContent& content = change.Intent->GetContent();
    content.Statement = Publishing ? u"PUBLISH DATABASE" : u"UNPUBLISH DATABASE";
    content.Subject = change.Table->GetName();
    content.Table = change.Table->GetInternalName();
    (Publishing ? content.Creates : content.Deletes).push_back(change.Updates);
    change.Intent->Write();
  }
  TCVLRedoJournal* journal = GetRedoJournal();
  const bool heldBefore = JournalHoldsCommit();
  bool catalogWritten = false;
  auto undo = [&] {
    TCVLStepRunner steps;
    if (journal != nullptr) steps.Run([&] { journal->Cancel(); });
    if (catalogWritten) steps.Run([&] { local_detail::RestoreWrittenFile(*FCatalogManager); });
    for (TChange& change : changes) {
      steps.Run([&] {
        change.Table->SetPublished(change.WasPublished);
        change.Table->SetPublishType(change.PublishType);
        change.Table->AssignCheckSum(change.CheckSum);
      });
      if (change.Intent != nullptr) steps.Run([&] { change.Intent->Undo(); });
    }
  };
  // The tables' files stay open, one table's inside the other's, until
  // their headers are in the one commit.
  std::function<void(size_t)> inside = [&](size_t Next) {
    if (Next < changes.size()) {
      changes[Next].Manager->RunPublishing(Publishing, [&] { inside(Next + 1); });
      return;
    }
    for (TChange& change : changes) {
      if (Publishing) change.Table->SetPublishType(PublishBy);
      change.Table->SetPublished(Publishing);
      change.Table->SetCheckSum();
    }
    // From here the table files decide: the catalog's write comes first,
    // and every table's files take the new checksum in one commit after it.
    for (TChange& change : changes) {
      if (change.Intent == nullptr) continue;
      change.Intent->GetContent().CatalogVersion = FCatalogManager->GetUpdateCounter() + 1;
      change.Intent->GetContent().Structure = change.Table->GetCheckSum();
      change.Intent->Decide(TCVLIntentDecision::dTableFiles);
    }
    FCatalogManager->EndUpdate();
    catalogWritten = true;
    for (TChange& change : changes) change.Manager->WritePublishedHeaders();
    if (journal != nullptr) journal->Commit(FSessionManager->GetFlushWrites());
  };
  try {
    if (journal != nullptr) journal->BeginSharedCommit();
    inside(0);
  } catch (...) {
    // A commit whole in the journal stands: the next open replays it.
    if (!heldBefore && JournalHoldsCommit()) throw;
    undo();
    throw;
  }
  // An unpublished table's updates go once the headers say so.
  if (!Publishing) {
    std::u16string last;
    for (TChange& change : changes) {
      const std::u16string name = SafeJoinFileName(GetTablePath(*change.Table), change.Updates);
      if (!FFileManager->FileExists(name, {})) continue;
      FFileManager->DeleteFile(name);
      last = name;
    }
    if (!last.empty()) FFileManager->SyncFolder(last, {});
  }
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
