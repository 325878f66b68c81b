// The local database manager: opening tables, views and routines for the
// session, and the cursors over them.
#include <typeinfo>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlcursor.h"
#include "tables/cvlroutinemgr.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewmgr.h"

namespace cvl {

namespace {

// The catalog's read bracket around Action.
template <typename F>
auto UnderCatalogRead(TCVLCatalogManager& Catalog, F&& Action) {
  TCVLReadGuard readGuard(Catalog);
  auto result = Action();
  return result;
}

TCVLLockType OpenLockType(bool Exclusive) {
  return Exclusive ? TCVLLockType::ltExclusive : TCVLLockType::ltShared;
}

}  // namespace

TCVLSchema& TCVLLocalDatabaseManager::GetSchema(const std::u16string& SchemaName) {
  if (SchemaName.empty()) return FCatalog->GetDefaultSchema();
  // A schema is found by its name alone; its tables and views are found as
  // visible to the current user.
  return *FCatalog->GetSchemas().FindByName(SchemaName, nullptr, true);
}

TCVLVirtualTableManager& TCVLLocalDatabaseManager::OpenBaseTableManager(TCVLBaseTable& Table,
                                                                        bool OpenExclusive) {
  if (!Table.GetReadOnly()) Table.SetReadOnly(FDatabase->GetReadOnly());
  if (Table.GetMaintenance()) {
    // The work table of ALTER TABLE and OPTIMIZE TABLE: no open lock.
    TCVLTableManager& manager = FTableManagers->Get(Table);
    manager.Open(true);
    return manager;
  }
  return FTableManagers->Open(Table, OpenLockType(OpenExclusive));
}

TCVLVirtualTableManager& TCVLLocalDatabaseManager::OpenTableManager(const std::u16string& SchemaName,
                                                                    const std::u16string& TableName,
                                                                    bool OpenExclusive, bool* ReadLockHeld) {
  if (ReadLockHeld != nullptr) *ReadLockHeld = false;
  return *UnderCatalogRead(*FCatalogManager, [&] {
    TCVLSchema& schema = GetSchema(SchemaName);
    TCVLVirtualTable* table =
        FCatalog->FindVirtualTable(&schema, TableName, FSessionManager->GetCurrentUser(), true, true);
    TCVLVirtualTableManager* manager = nullptr;
    bool refresh = true;
    // The read lock may stay with the caller for a base table that is not
    // loaded from elsewhere (such a table is loaded again by every check).
    bool hold = false;
    if (auto* base = dynamic_cast<TCVLBaseTable*>(table)) {
      TCVLTableManager& tableManager = FTableManagers->Get(*base);
      const int32_t handle = base->GetManagerHandle();
      const uint64_t headerReads = tableManager.GetOpenHeaderReads();
      hold = ReadLockHeld != nullptr && base->GetTableLoadMethod() == 0;
      tableManager.SetHoldOpenReadLock(hold);
      TCVLScopeExit endHoldOnFailure([&] {
        // A manager made for this open is freed by its failure, its hold
        // with it (BeforeDestroy).
        if (base->GetManagerHandle() != handle) return;
        tableManager.SetHoldOpenReadLock(false);
        if (tableManager.TakeOpenReadLock()) tableManager.UnlockObject(TCVLLockType::ltRead);
      });
      manager = &OpenBaseTableManager(*base, OpenExclusive);
      endHoldOnFailure.Release();
      tableManager.SetHoldOpenReadLock(false);
      if (tableManager.TakeOpenReadLock()) *ReadLockHeld = true;
      // An open that has just read every file's header leaves nothing for
      // the check to find, unless the table is loaded from elsewhere.
      refresh = base->GetTableLoadMethod() != 0 || tableManager.GetOpenHeaderReads() == headerReads;
    } else {
      manager = &FViewManagers->Open(*table, OpenLockType(OpenExclusive));
      refresh = !table->GetTemporary();
    }
    if (refresh) {
      // The check takes the read lock for its caller: released here unless
      // it was held already or the caller keeps it.
      const bool held = table->GetLockState().Contains(TCVLLockState::lsReadLocked);
      TCVLScopeExit closeOnFailure([&] { manager->Close(false, true, true); });
      {
        bool keep = false;
        TCVLScopeExit unlockOnExit([&] {
          if (!held && !keep) manager->UnlockObject(TCVLLockType::ltRead);
        });
        manager->CheckForChanges(true);
        keep = hold && !held && table->GetLockState().Contains(TCVLLockState::lsReadLocked);
        if (keep) *ReadLockHeld = true;
      }
      closeOnFailure.Release();
    }
    return manager;
  });
}

// The cursor takes over the use of the table manager counted by the open.
TCVLCursor* TCVLLocalDatabaseManager::OpenCursor(const std::u16string& SchemaName,
                                                 const std::u16string& TableName, bool OpenReadOnly,
                                                 bool OpenExclusive, bool Indexed,
                                                 TCVLVirtualTableManager** Opened, bool* ReadLockHeld) {
  try {
    if (!GetOpened()) NotOpenError(FormatString(u"OPEN TABLE %s", {TableName}));
    if (OpenExclusive) ClearCachedManagers(true);
    bool readLockHeld = false;
    TCVLVirtualTableManager& manager = OpenTableManager(SchemaName, TableName, OpenExclusive,
                                                        ReadLockHeld != nullptr ? &readLockHeld : nullptr);
    std::unique_ptr<TCVLCursor> cursor;
    TCVLScopeExit closeOnFailure([&] { manager.Close(false, true, true); });
    TCVLScopeExit unlockReadOnFailure([&] {
      if (readLockHeld) manager.UnlockObject(TCVLLockType::ltRead);
    });
    const bool readOnly = OpenReadOnly || manager.GetSchemaObject()->GetReadOnly();
    // A stored table's manager is told by its class before a search of the
    // hierarchy.
    auto* view =
        typeid(manager) == typeid(TCVLTableManager) ? nullptr : dynamic_cast<TCVLViewManager*>(&manager);
    if (view != nullptr) {
      cursor = view->CreateCursor(TableName, readOnly, OpenExclusive, Indexed);
    } else {
      cursor = GetObjectFactory().CreateCursor(*this, manager, TableName, readOnly, OpenExclusive, Indexed);
    }
    if (!cursor)
      throw ECVLException(402, FormatString(u"The %s %s cannot be opened by this session",
                                            {manager.GetSchemaObject()->GetTypeName(), TableName}));
    closeOnFailure.Release();
    GetCursors().AddObject(cursor.get(), false);
    unlockReadOnFailure.Release();
    if (Opened != nullptr) *Opened = &manager;
    if (ReadLockHeld != nullptr) *ReadLockHeld = readLockHeld;
    return cursor.release();
  } catch (const std::exception& E) {
    HandleException(E, kOpenTableFunction);
    throw;
  }
}

TCVLCursor* TCVLLocalDatabaseManager::OpenTable(const std::u16string& SchemaName,
                                                const std::u16string& TableName, bool OpenReadOnly,
                                                bool OpenExclusive) {
  return OpenCursor(SchemaName, TableName, OpenReadOnly, OpenExclusive, true);
}

TCVLCursor* TCVLLocalDatabaseManager::OpenQueryTable(const std::u16string& SchemaName,
                                                     const std::u16string& TableName, bool OpenReadOnly,
                                                     TCVLVirtualTableManager** ReadLocked) {
  if (ReadLocked == nullptr) return OpenCursor(SchemaName, TableName, OpenReadOnly, false, false);
  TCVLVirtualTableManager* opened = nullptr;
  bool held = false;
  TCVLCursor* cursor = OpenCursor(SchemaName, TableName, OpenReadOnly, false, false, &opened, &held);
  *ReadLocked = held ? opened : nullptr;
  return cursor;
}

TCVLSchemaObjectManager& TCVLLocalDatabaseManager::OpenRoutine(const std::u16string& SchemaName,
                                                               const std::u16string& RoutineName) {
  return *UnderCatalogRead(*FCatalogManager, [&] {
    TCVLSchema& schema = GetSchema(SchemaName);
    TCVLPrivilegedSchemaObject* routine =
        schema.GetRoutines().FindByName(RoutineName, FSessionManager->GetCurrentUser(), true);
    return &FRoutineManagers->Open(*routine, TCVLLockType::ltShared);
  });
}

TCVLTableManager* TCVLLocalDatabaseManager::GetConstraintTableManager(TCVLBaseTable& Table) {
  return &FTableManagers->Get(Table);
}

}  // namespace cvl
