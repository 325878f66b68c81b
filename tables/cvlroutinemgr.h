// The routine manager: the open form of one function or procedure in one
// session. While the routine is in use it keeps its compiled definition
// ready and, for an external routine, its module loaded; the statement
// evaluator runs the routine after opening it through this manager.
//
// Compiling, loading the module and preparing the evaluator's state for a
// routine written in SQL run as the configuration's System user; the
// evaluator's steps run in an evaluator context of the manager's own.
// Closing never fails: an error of unloading the module or releasing the
// definition is logged through the session and goes no further.
//
// Thread-safety: none; a routine manager belongs to one session.
#pragma once

#include "tables/cvlschemaobjmgr.h"

namespace cvl {

class TCVLRoutine;
class TCVLTableDatabase;

class TCVLRoutineManager : public TCVLSchemaObjectManager {
 public:
  TCVLRoutineManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLRoutine* RoutineToManage);
  ~TCVLRoutineManager() override;

  /// Compiles the routine; an external routine's module is loaded.
  void InternalOpen() override;
  /// A routine written in SQL: the evaluator's state of its body.
  void InternalInitialize() override;
  /// A routine written in SQL: that state released.
  void InternalReset() override;
  /// An external routine's module unloaded, then the definition released;
  /// errors are logged, never raised.
  void InternalClose() override;

  TCVLRoutine& GetRoutine() const noexcept { return *FRoutine; }

 private:
  TCVLTableDatabase* FTableDatabase;
  TCVLRoutine* FRoutine;
};

}  // namespace cvl
