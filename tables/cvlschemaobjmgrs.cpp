/*
 * Makes the managers for a database's tables, views and routines, and bounds the buffers that
 * closed tables keep. A list's CreateNew casts the schema object to its own type and passes it to
 * CreateManager, which binds the new manager to the database. Transaction calls on the table list
 * reach the managers through one shared walk, ForEach. The cache bound rests on a list of kept
 * entries and a running byte total, which KeepTableCache and ForgetTableCache must change
 * together.
 */
#include "tables/cvlschemaobjmgrs.h"

#include <exception>

#include "config/cvlroutines.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlroutinemgr.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlviewquery.h"

namespace cvl {

// ---- The database's factories, as far as this area can answer them ----------------

std::unique_ptr<TCVLViewQuery> TCVLTableDatabase::CreateViewQueryManager(TCVLViewManager& /*ViewManager*/) {
  return nullptr;
}

std::unique_ptr<TCVLTableManager> TCVLTableDatabase::CreateQueryResultTableManager(TCVLBaseTable& Table) {
  return std::make_unique<TCVLTableManager>(this, &Table);
}

// The buffers of closed tables stay within one bound for the database:
// those closed longest ago go first, and a table whose buffers alone
// outgrow it keeps none.
void TCVLTableDatabase::KeepTableCache(TCVLTableManager& Manager, int64_t Bytes) {
  // A manager has at most one entry: dropping the old one first keeps its bytes from counting
  // twice and moves the manager to the newest end.
  ForgetTableCache(Manager);
  FKeptCaches.push_back({&Manager, Bytes});
  FKeptCacheBytes += Bytes;
  // With a bound of 100, kept entries of 40 and 50 and a new one of 30 make 120; the 40 goes and
  // the loop stops at 80.
  while (FKeptCacheBytes > kKeptCacheBytes && !FKeptCaches.empty()) {
    // Copied, not referenced, because the erase below destroys the front entry while its size and
    // manager are still needed.
    const TKeptCache oldest = FKeptCaches.front();
    FKeptCaches.erase(FKeptCaches.begin());
    FKeptCacheBytes -= oldest.Bytes;
    oldest.Manager->DropParkedBuffers();
  }
}

// Matches by address and changes nothing when the manager has no entry. Entries hold plain
// pointers, so a manager must be forgotten before it is destroyed, or a later eviction would call
// through a dangling pointer.
void TCVLTableDatabase::ForgetTableCache(const TCVLTableManager& Manager) noexcept {
  for (auto at = FKeptCaches.begin(); at != FKeptCaches.end(); ++at)
    if (at->Manager == &Manager) {
      FKeptCacheBytes -= at->Bytes;
      FKeptCaches.erase(at);
      return;
    }
}

void TCVLTableDatabase::AlterStatus(TCVLBaseTable& /*Table*/, const std::u16string& Step) {
  GetSessionManager().StatusMessage(Step, false);
}

// ---- The typed lists ----------------------------------------------------------------------

template <typename TManager, typename TObject>
std::unique_ptr<TCVLSchemaObjectManager> TCVLSchemaObjectManagersOf<TManager, TObject>::CreateNew(
    TCVLPrivilegedSchemaObject& SchemaObject) {
  // The cast is unchecked: the list must only be handed objects of its own TObject type.
  return CreateManager(static_cast<TObject&>(SchemaObject));
}

// CreateNew's body is visible only in this source file, so these instantiations supply it to the
// rest of the program.
template class TCVLSchemaObjectManagersOf<TCVLTableManager, TCVLBaseTable>;
template class TCVLSchemaObjectManagersOf<TCVLViewManager, TCVLView>;
template class TCVLSchemaObjectManagersOf<TCVLRoutineManager, TCVLRoutine>;

// ---- TCVLTableManagers ------------------------------------------------------------------

TCVLTableManagers::TCVLTableManagers(TCVLTableDatabase* OwnerDatabaseManager)
    : TCVLSchemaObjectManagersOf(OwnerDatabaseManager), FTableDatabase(OwnerDatabaseManager) {}

std::unique_ptr<TCVLTableManager> TCVLTableManagers::CreateManager(TCVLBaseTable& Table) {
  if (Table.GetResultSet()) return FTableDatabase->CreateQueryResultTableManager(Table);
  return std::make_unique<TCVLTableManager>(FTableDatabase, &Table);
}

template <typename TOperation>
void TCVLTableManagers::ForEach(TOperation Operation) {
  int32_t handle = 0;
  TCVLTableManager* manager = nullptr;
  while (NextManager(handle, manager)) Operation(*manager);
}

void TCVLTableManagers::StartTransaction() {
  ForEach([](TCVLTableManager& Manager) { Manager.StartTransaction(true); });
}

void TCVLTableManagers::Commit(bool FlushAfterCommit) {
  ForEach([FlushAfterCommit](TCVLTableManager& Manager) { Manager.Commit(FlushAfterCommit); });
}

void TCVLTableManagers::CloseParkedFiles() {
  ForEach([](TCVLTableManager& Manager) { Manager.CloseParkedFiles(); });
}

// Every table rolls back (and gives up its row locks) even when another
// one fails; the first failure is passed on.
void TCVLTableManagers::Rollback() {
  std::exception_ptr failure;
  ForEach([&failure](TCVLTableManager& Manager) {
    // An exception leaving the lambda would end the walk in ForEach, so it is caught here. If the
    // second and fourth managers fail, the others still roll back and the second's error is
    // rethrown.
    try {
      Manager.Rollback();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

// ---- TCVLViewManagers -------------------------------------------------------------------

TCVLViewManagers::TCVLViewManagers(TCVLTableDatabase* OwnerDatabaseManager)
    : TCVLSchemaObjectManagersOf(OwnerDatabaseManager), FTableDatabase(OwnerDatabaseManager) {}

std::unique_ptr<TCVLViewManager> TCVLViewManagers::CreateManager(TCVLView& View) {
  return std::make_unique<TCVLViewManager>(FTableDatabase, &View);
}

// ---- TCVLRoutineManagers ----------------------------------------------------------------

TCVLRoutineManagers::TCVLRoutineManagers(TCVLTableDatabase* OwnerDatabaseManager)
    : TCVLSchemaObjectManagersOf(OwnerDatabaseManager), FTableDatabase(OwnerDatabaseManager) {}

std::unique_ptr<TCVLRoutineManager> TCVLRoutineManagers::CreateManager(TCVLRoutine& Routine) {
  return std::make_unique<TCVLRoutineManager>(FTableDatabase, &Routine);
}

}  // namespace cvl
