// The update manager: runs one compiled UPDATE of the local engine. The
// WHERE conditions that concern the target alone select its rows through
// query filters on the target's cursor; what remains is tested on each
// row. Each row is locked first under the session's pessimistic protocol,
// takes its SET values and is written through the cursor in batches of
// the table's batch size; an error releases the row's lock, aborts the
// batch not yet written and is raised again. When a sub-query of the SET
// values or the WHERE clause reads the target table, every row is found
// and given its values first and written only then, so that the
// sub-queries see the table as it was when the statement began.
//
// Thread-safety: none; a manager belongs to its prepared statement.
#pragma once

#include "cursors/cvlexecmgr.h"

namespace cvl {

class TCVLCursorValue;

class TCVLUpdateManager : public TCVLExecutionManager {
 public:
  using TCVLExecutionManager::TCVLExecutionManager;

  /// The targets, SET values and WHERE clause prepared, the target table
  /// opened.
  void Prepare() override;
  /// The statement declares dynamic parameters.
  bool HasParams() override;
  void EvaluateParams() override;
  /// Updates the rows; false when the progress stopped the execution (the
  /// rows updated so far stay and are counted).
  bool Execute() override;
  /// The target table's value.
  TCVLCursorValue& GetCursorValue() const;

 private:
  /// The current row of Target locked, set and written; whether the cursor
  /// took it.
  bool UpdateRow(TCVLCursorValue& Target);
  /// The SET values into the target's current row.
  void SetValues();

  /// A sub-query of the statement reads the target table (told at Prepare).
  bool FReadsTarget = false;
};

}  // namespace cvl
