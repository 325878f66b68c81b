// The database manager base: a database opened by a session, with the
// registries of the cursors and prepared objects made through it. The local
// and remote engines implement the operations; the base keeps whether the
// database is open and, on Close, frees everything registered with it.
//
// The registries own what is registered in them (at most 2,048 handles each,
// no per-handle locks): an implementation registers every cursor, statement,
// procedure call and script it hands out.
//
// Thread-safety: none; a database manager belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvllockable.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlhandles.h"

namespace cvl {

class TCVLCursor;
class TCVLStatementManager;
class TCVLProcedureManager;
class TCVLScriptManager;

/// A database opened by a session.
class TCVLDatabaseManager : public TCVLHandleObject {
 public:
  /// The maximum number of handles of each registry.
  static constexpr int32_t kMaxRegisteredObjects = 2048;

  TCVLDatabaseManager();
  /// Frees the registries (and what they hold): scripts, procedures,
  /// statements, cursors.
  ~TCVLDatabaseManager() override;

  /// Sets Opened.
  virtual void Open(TCVLLockType DatabaseLockType);
  /// Clears Opened, then frees every registered script, procedure call,
  /// statement and cursor, in that order of registries (with or without
  /// force).
  virtual void Close(bool ForceClose);
  virtual TCVLCursor* OpenTable(const std::u16string& SchemaName, const std::u16string& TableName,
                                bool OpenReadOnly, bool OpenExclusive) = 0;
  virtual TCVLStatementManager* PrepareStatement(const std::u16string& StatementToPrepare) = 0;
  virtual TCVLProcedureManager* PrepareProcedure(const std::u16string& ProcedureToPrepare) = 0;
  virtual TCVLScriptManager* PrepareScript(const std::u16string& ScriptToPrepare) = 0;
  /// Frees the object and clears the variable.
  virtual void FreeStatementManager(TCVLStatementManager*& StatementManager) = 0;
  virtual void FreeProcedureManager(TCVLProcedureManager*& ProcedureManager) = 0;
  virtual void FreeScriptManager(TCVLScriptManager*& ScriptManager) = 0;
  virtual void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) = 0;
  virtual void Commit(bool Flush, bool KeepLocks) = 0;
  virtual void Rollback() = 0;

  bool GetOpened() const noexcept { return FOpened; }

  TCVLHandleObjectsOf<TCVLCursor>& GetCursors() const noexcept { return *FCursors; }
  TCVLHandleObjects& GetStatementManagers() const noexcept { return *FStatementManagers; }
  TCVLHandleObjects& GetProcedureManagers() const noexcept { return *FProcedureManagers; }
  TCVLHandleObjects& GetScriptManagers() const noexcept { return *FScriptManagers; }

 private:
  bool FOpened = false;
  std::unique_ptr<TCVLHandleObjectsOf<TCVLCursor>> FCursors;
  std::unique_ptr<TCVLHandleObjects> FStatementManagers;
  std::unique_ptr<TCVLHandleObjects> FProcedureManagers;
  std::unique_ptr<TCVLHandleObjects> FScriptManagers;
};

}  // namespace cvl
