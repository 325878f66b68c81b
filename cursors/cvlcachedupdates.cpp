// The cached-updates manager and its private session.
#include "cursors/cvlcachedupdates.h"

#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlindexedcursor.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstream.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// ---- The private session ----------------------------------------------------------------------

TCVLCachedUpdatesSessionManager::TCVLCachedUpdatesSessionManager(TCVLEngineManager* EngineManagerToUse)
    : TCVLLocalSessionManager(EngineManagerToUse, false, false) {}

// The base destructor would close with its own InternalClose only.
TCVLCachedUpdatesSessionManager::~TCVLCachedUpdatesSessionManager() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass errors on
  }
}

std::unique_ptr<TCVLSessionCachedUpdatesManager>
TCVLCachedUpdatesSessionManager::CreateCachedUpdatesManager() {
  // Each cached-updates manager makes a private session of this class. Having no manager here
  // keeps such a session from needing a further private session of its own.
  return nullptr;
}

void TCVLCachedUpdatesSessionManager::InternalOpen() {
  // The base class opens first because both following steps take the cache database from the
  // configuration. The path must be set before the database is opened.
  TCVLLocalSessionManager::InternalOpen();
  CreateCacheDatabase();
  OpenCacheDatabase();
}

// Every step runs; the first error goes on at the end.
void TCVLCachedUpdatesSessionManager::InternalClose() {
  // The order matters: the database is closed, then dropped, and the session itself closes last
  // because the drop still needs its configuration and system user. A failed step does not keep
  // the later ones from running.
  TCVLStepRunner steps;
  steps.Run([&] { CloseCacheDatabase(); });
  steps.Run([&] { DropCacheDatabase(); });
  steps.Run([&] { TCVLLocalSessionManager::InternalClose(); });
  steps.Finish();
}

void TCVLCachedUpdatesSessionManager::LoginSystemUser() {
  // Sets the user directly from the configuration, without a name or password.
  SetCurrentUser(GetConfig()->GetSystemUser());
}

void TCVLCachedUpdatesSessionManager::LogoutSystemUser() {
  SetCurrentUser(nullptr);
}

void TCVLCachedUpdatesSessionManager::CreateCacheDatabase() {
  TCVLFlagGuard creating(FCreatingCacheDatabase);
  TCVLDatabaseContainer& database = *GetConfig()->GetCacheDatabase();
  // The path starts with this session's memory path, so the cache database lies below the session
  // that uses it.
  database.SetPath(GetSessionMemoryPath() + database.GetName());
}

void TCVLCachedUpdatesSessionManager::OpenCacheDatabase() {
  TCVLSessionDatabaseManager& manager = GetDatabaseManager(*GetConfig()->GetCacheDatabase());
  // The cache needs temporary tables and direct access to the cursors, which this class reaches
  // through the local manager type. Any other manager is refused with error 402 before it is
  // opened.
  auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(&manager);
  if (local == nullptr)
    throw ECVLException(402, FormatString(u"The %s %s cannot be opened by this session",
                                          {u"database", GetConfig()->GetCacheDatabase()->GetName()}));
  local->Open(TCVLLockType::ltShared);
  // Kept only after Open has succeeded. The close and drop steps test this pointer and so skip a
  // database that never opened.
  FCacheDatabaseManager = local;
}

void TCVLCachedUpdatesSessionManager::CloseCacheDatabase() {
  // The pointer stays set, because the drop that follows still needs it.
  if (FCacheDatabaseManager != nullptr) FCacheDatabaseManager->Close(true);
}

// The catalog and every file of the database leave the memory file
// manager (the close dropped its temporary tables).
void TCVLCachedUpdatesSessionManager::DropCacheDatabase() {
  TCVLLocalDatabaseManager* manager = FCacheDatabaseManager;
  // Cleared before the drop, so that a failing drop is not tried again and nobody is handed a
  // database that is going away.
  FCacheDatabaseManager = nullptr;
  if (manager == nullptr) return;
  TCVLFlagGuard dropping(FDroppingCacheDatabase);
  TCVLCurrentUserGuard user(*this);
  // The owning manager logs the system user out before it closes this session, so the user has to
  // be set again for the drop.
  SetCurrentUser(GetConfig()->GetSystemUser());
  manager->Drop(false);
}

// ---- The manager ------------------------------------------------------------------------------------

TCVLCachedUpdatesManager::TCVLCachedUpdatesManager(TCVLEngineManager* EngineManagerToUse,
                                                   TCVLLocalSessionManager* SessionManagerToUse)
    : TCVLCachedUpdatesManager(EngineManagerToUse, SessionManagerToUse->GetCharacterSet(),
                               SessionManagerToUse->GetSecuritySettings(),
                               SessionManagerToUse->GetLocalObjectFactory()) {}

// Only stores the settings and makes the private session; nothing is opened until Open, which
// hands the stored values over.
TCVLCachedUpdatesManager::TCVLCachedUpdatesManager(TCVLEngineManager* EngineManagerToUse,
                                                   int32_t CharacterSet,
                                                   const TCVLSecuritySettings& SecuritySettings,
                                                   std::shared_ptr<TCVLLocalObjectFactory> ObjectFactory)
    : FEngineManager(EngineManagerToUse),
      FCharacterSet(CharacterSet),
      FSecuritySettings(SecuritySettings),
      FObjectFactory(std::move(ObjectFactory)),
      FCacheSessionManager(std::make_unique<TCVLCachedUpdatesSessionManager>(EngineManagerToUse)) {}

TCVLCachedUpdatesManager::~TCVLCachedUpdatesManager() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the private session goes anyway
  }
}

// Prepares the private session, opens it and logs the system user in. A second call while open
// does nothing. The settings go in before the session opens, because opening it already creates
// and opens the cache database.
void TCVLCachedUpdatesManager::Open() {
  if (FOpened) return;
  TCVLCachedUpdatesSessionManager& cache = *FCacheSessionManager;
  TCVLLocalSessionEngineManagerSettings& settings = cache.GetSettings();
  settings.SetCharacterSet(FCharacterSet);
  settings.SetConfigMemory(true);
  settings.SetConfigMemorySessionIsolation(true);
  settings.SetLogCategories(0);
  // The owner's password rules make the private configuration's built-in
  // users; nobody logs in with them.
  cache.SetSecuritySettings(FSecuritySettings);
  cache.SetLocalObjectFactory(FObjectFactory);
  const TCVLEnvironment& environment = FEngineManager->GetEnvironment();
  cache.Open(environment.GetComputerName() + u":" + IntToString(environment.GetProcessID()), u"CacheManager",
             u"Cache Manager Session");
  // Made only once the session is open, so a failing login closes it again. FOpened is still false
  // then, and Open can be called anew.
  TCVLScopeExit closeOnFailure([&] { cache.Close(); });
  cache.LoginSystemUser();
  closeOnFailure.Release();
  FOpened = true;
}

void TCVLCachedUpdatesManager::Close() {
  if (!FOpened) return;
  // Cleared first, so a later call, such as the destructor's, does not repeat a close that failed
  // halfway.
  FOpened = false;
  // Runs when the method ends, thus after the logout, and also when the logout raises an error.
  TCVLScopeExit closeSession([this] { FCacheSessionManager->Close(); });
  FCacheSessionManager->LogoutSystemUser();
}

void TCVLCachedUpdatesManager::CacheError(const TCVLCursor& Cursor, const std::u16string& Message) {
  throw ECVLException(
      1307, FormatString(u"Error caching updates for the cursor %s (%s)", {Cursor.GetName(), Message}));
}

// Accepts the cursor as soon as one primary key has columns other than the cursor's first column
// alone. With first column R, a key on R is refused, while keys on ID or on R and ID pass. A key
// without columns does not count, and a cursor without any suitable key gets error 1307.
void TCVLCachedUpdatesManager::CheckForPrimaryKey(TCVLCursor& Cursor) {
  const TCVLColumn* rowID = Cursor.GetColumns().GetCount() > 0 ? Cursor.GetColumns().GetColumn(0) : nullptr;
  TCVLCursorIndexes& indexes = Cursor.GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TCVLIndex* index = indexes.GetIndex(i);
    if (index == nullptr || index->GetIndexType() != kIndexTypePrimaryKey) continue;
    const TCVLIndexColumns& columns = index->GetColumns();
    const bool rowIDAlone = columns.GetCount() == 1 && columns.GetIndexColumn(0)->GetSourceColumn() == rowID;
    if (columns.GetCount() > 0 && !rowIDAlone) return;
  }
  CacheError(Cursor,
             u"Cursor does not have access to a primary key for the underlying table, view, or query");
}

// One test covers three cases, because dynamic_cast of a null pointer gives null: the session is
// not a local one, it has no manager, or its manager is of another class.
TCVLCachedUpdatesManager& TCVLCachedUpdatesManager::ForCursor(TCVLLocalCursor& Cursor) {
  auto* session = dynamic_cast<TCVLLocalSessionManager*>(&Cursor.GetTableManager().GetSessionManager());
  TCVLSessionCachedUpdatesManager* made = session != nullptr ? session->GetCachedUpdatesManager() : nullptr;
  auto* manager = dynamic_cast<TCVLCachedUpdatesManager*>(made);
  if (manager == nullptr) CacheError(Cursor, u"The session cannot cache updates");
  return *manager;
}

TCVLLocalDatabaseManager& TCVLCachedUpdatesManager::CacheDatabase() const {
  TCVLLocalDatabaseManager* database = FCacheSessionManager->GetCacheDatabaseManager();
  // Both conditions are needed: the manager must have finished Open, and the private session must
  // still hold its database.
  if (!FOpened || database == nullptr)
    throw ECVLException(
        402, FormatString(u"The %s %s cannot be opened by this session", {u"database", u"__Cursor__Cache"}));
  return *database;
}

TCVLTableManager& TCVLCachedUpdatesManager::CacheTableManager(TCVLIndexedLocalCursor& CacheCursor) {
  auto* manager = dynamic_cast<TCVLTableManager*>(&CacheCursor.GetTableManager());
  if (manager == nullptr) CacheError(CacheCursor, u"The cursor is not a cache cursor");
  return *manager;
}

// The cache table is a temporary table named like the cursor (made unique
// among the cache tables), published so that every edit is logged.
TCVLIndexedLocalCursor* TCVLCachedUpdatesManager::StartCachingCursor(TCVLCursor& CursorToCache) {
  // Comes before anything is created, so a refused cursor leaves nothing to undo.
  CheckForPrimaryKey(CursorToCache);
  TCVLLocalDatabaseManager& database = CacheDatabase();
  TCVLBaseTable* table = database.BeginCreateTemporaryTable(CursorToCache.GetName(), false);
  {
    // Until EndCreateTemporaryTable succeeds, a failure cancels the unfinished table. From then on
    // the table exists and has to be dropped instead, which the next guard does.
    TCVLScopeExit cancelOnFailure([&] { database.CancelCreateTemporaryTable(table); });
    // The columns go in before the indexes, since the indexes are built on them.
    table->GetColumns().Assign(CursorToCache.GetColumns(), true);
    table->GetColumns().SetupColumnInformation();
    table->GetIndexes().Assign(CursorToCache.GetIndexes(), true);
    table->SetPublished(true);
    table->SetCached(true);
    database.EndCreateTemporaryTable(*table);
    cancelOnFailure.Release();
  }
  TCVLScopeExit dropOnFailure([&] { database.DropTemporaryTable(table); });
  TCVLCursor* opened = database.OpenTable(u"", table->GetName(), false, false);
  // Guards run in reverse order of their making: after a failure the cursor is freed first and its
  // table dropped second. This also covers an opened cursor of the wrong class.
  TCVLScopeExit freeOnFailure([&] { database.FreePreparedObject(database.GetCursors(), opened); });
  auto* cursor = dynamic_cast<TCVLIndexedLocalCursor*>(opened);
  if (cursor == nullptr) CacheError(CursorToCache, u"The cache table cannot be opened as an indexed cursor");
  cursor->GetCursorColumns().Assign(CursorToCache.GetCursorColumns(), true);
  cursor->SetActiveIndex(CursorToCache.GetActiveIndex());
  // Nothing after this point can fail, so both guards let go. The caller now holds the cursor and
  // gives it back through FreeCacheCursor, which drops the table too.
  freeOnFailure.Release();
  dropOnFailure.Release();
  return cursor;
}

// Publishing is off while the rows come in, so that only later edits are
// logged; the loading mark keeps the copied identity values.
void TCVLCachedUpdatesManager::LoadCursor(TCVLCursor& CursorToCache, TCVLIndexedLocalCursor& CacheCursor) {
  TCVLBaseTable& table = CacheTableManager(CacheCursor).GetTable();
  table.SetPublished(false);
  table.SetLoadingCache(true);
  // Restores both marks in reverse order, also when copying fails. Otherwise the table would stay
  // unpublished and later edits would go unlogged.
  TCVLScopeExit restore([&] {
    table.SetLoadingCache(false);
    table.SetPublished(true);
  });
  // Emptied only after publishing is off, so the removal of the former rows is not logged as an
  // update.
  CacheCursor.Empty(false);
  // All rows pass through memory in the source cursor's character set before they are loaded, so a
  // large cursor needs room for this extra copy.
  TCVLMemoryStream rows(CursorToCache.GetCharacterSet());
  CursorToCache.SaveToStream(rows, false);
  // Writing leaves the position behind the last row; without going back the load would find
  // nothing to read.
  rows.SetPosition(0);
  CacheCursor.LoadFromStream(rows, 0);
}

void TCVLCachedUpdatesManager::GetUpdatesForCursor(TCVLIndexedLocalCursor& CacheCursor,
                                                   TCVLStream& TargetStream, bool WriteSize) {
  CacheTableManager(CacheCursor).SaveUpdatesToStream(TargetStream, WriteSize);
}

void TCVLCachedUpdatesManager::DiscardUpdatesForCursor(TCVLIndexedLocalCursor& CacheCursor) {
  CacheTableManager(CacheCursor).EmptyUpdates();
}

// A manager that closed already dropped the cache database with its
// cursors and tables.
void TCVLCachedUpdatesManager::FreeCacheCursor(TCVLIndexedLocalCursor*& CacheCursor) {
  TCVLIndexedLocalCursor* cursor = CacheCursor;
  // The caller's pointer is cleared before anything can fail, so a second call with it does
  // nothing.
  CacheCursor = nullptr;
  if (cursor == nullptr || !FOpened) return;
  TCVLLocalDatabaseManager& database = CacheDatabase();
  // Fetched through the cursor and therefore before the cursor is freed.
  TCVLBaseTable* table = &CacheTableManager(*cursor).GetTable();
  // The drop waits until the method ends, when the cursor no longer uses the table, and happens
  // even if freeing the cursor raises an error.
  TCVLScopeExit dropTable([&] { database.DropTemporaryTable(table); });
  database.FreePreparedObject(database.GetCursors(), cursor);
}

}  // namespace cvl
