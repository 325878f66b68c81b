// The database manager base: its registries and the open flag.
#include "storage/cvldbmgr.h"

namespace cvl {

TCVLDatabaseManager::TCVLDatabaseManager()
    : FCursors(std::make_unique<TCVLHandleObjectsOf<TCVLCursor>>(kMaxRegisteredObjects, false)),
      FStatementManagers(std::make_unique<TCVLHandleObjects>(kMaxRegisteredObjects, false)),
      FProcedureManagers(std::make_unique<TCVLHandleObjects>(kMaxRegisteredObjects, false)),
      FScriptManagers(std::make_unique<TCVLHandleObjects>(kMaxRegisteredObjects, false)) {}

TCVLDatabaseManager::~TCVLDatabaseManager() {
  // Prepared objects may hold result cursors: they go first.
  FreeAndNil(FScriptManagers);
  FreeAndNil(FProcedureManagers);
  FreeAndNil(FStatementManagers);
  FreeAndNil(FCursors);
}

void TCVLDatabaseManager::Open(TCVLLockType) {
  FOpened = true;
}

void TCVLDatabaseManager::Close(bool) {
  FOpened = false;
  FScriptManagers->FreeObjects();
  FProcedureManagers->FreeObjects();
  FStatementManagers->FreeObjects();
  FCursors->FreeObjects();
}

}  // namespace cvl
