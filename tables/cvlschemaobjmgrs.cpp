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

std::unique_ptr<TCVLViewQueryManager> TCVLTableDatabase::CreateViewQueryManager(
    TCVLViewManager& /*ViewManager*/) {
  return nullptr;
}

std::unique_ptr<TCVLTableManager> TCVLTableDatabase::CreateQueryResultTableManager(TCVLBaseTable& Table) {
  return std::make_unique<TCVLTableManager>(this, &Table);
}

void TCVLTableDatabase::AlterStatus(TCVLBaseTable& /*Table*/, const std::u16string& Step) {
  GetSessionManager().StatusMessage(Step, false);
}

// ---- TCVLTableManagers ------------------------------------------------------------------

TCVLTableManagers::TCVLTableManagers(TCVLTableDatabase* OwnerDatabaseManager)
    : TCVLSchemaObjectManagersOf(OwnerDatabaseManager), FTableDatabase(OwnerDatabaseManager) {}

std::unique_ptr<TCVLSchemaObjectManager> TCVLTableManagers::CreateNew(
    TCVLPrivilegedSchemaObject& SchemaObject) {
  auto& table = static_cast<TCVLBaseTable&>(SchemaObject);
  if (table.GetResultSet()) return FTableDatabase->CreateQueryResultTableManager(table);
  return std::make_unique<TCVLTableManager>(FTableDatabase, &table);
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

// Every table rolls back (and gives up its row locks) even when another
// one fails; the first failure is passed on.
void TCVLTableManagers::Rollback() {
  std::exception_ptr failure;
  ForEach([&failure](TCVLTableManager& Manager) {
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

std::unique_ptr<TCVLSchemaObjectManager> TCVLViewManagers::CreateNew(
    TCVLPrivilegedSchemaObject& SchemaObject) {
  return std::make_unique<TCVLViewManager>(FTableDatabase, &static_cast<TCVLView&>(SchemaObject));
}

// ---- TCVLRoutineManagers ----------------------------------------------------------------

TCVLRoutineManagers::TCVLRoutineManagers(TCVLTableDatabase* OwnerDatabaseManager)
    : TCVLSchemaObjectManagersOf(OwnerDatabaseManager), FTableDatabase(OwnerDatabaseManager) {}

std::unique_ptr<TCVLSchemaObjectManager> TCVLRoutineManagers::CreateNew(
    TCVLPrivilegedSchemaObject& SchemaObject) {
  return std::make_unique<TCVLRoutineManager>(FTableDatabase, &static_cast<TCVLRoutine&>(SchemaObject));
}

}  // namespace cvl
