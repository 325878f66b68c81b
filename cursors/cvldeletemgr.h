// The delete manager: runs one compiled DELETE of the local engine. The
// WHERE conditions that concern the target alone select its rows through
// query filters on the target's cursor; what remains is tested on each
// row. Rows are deleted through the cursor in batches of the table's batch
// size; an error aborts the batch not yet written and is raised again.
// When a sub-query of the WHERE clause reads the target table, every row
// is found first and deleted only then, so that the sub-queries see the
// table as it was when the statement began.
//
// Thread-safety: none; a manager belongs to its prepared statement.
#pragma once

#include "cursors/cvlexecmgr.h"

namespace cvl {

class TCVLCursorValue;

class TCVLDeleteManager : public TCVLExecutionManager {
 public:
  using TCVLExecutionManager::TCVLExecutionManager;

  /// The WHERE clause prepared, the target table opened.
  void Prepare() override;
  /// The statement declares dynamic parameters.
  bool HasParams() override;
  void EvaluateParams() override;
  /// Deletes the rows; false when the progress stopped the execution (the
  /// rows deleted so far stay deleted and are counted).
  bool Execute() override;
  /// The target table's value.
  TCVLCursorValue& GetCursorValue() const;

 private:
  /// A sub-query of the WHERE clause reads the target table (told at
  /// Prepare).
  bool FReadsTarget = false;
};

}  // namespace cvl
