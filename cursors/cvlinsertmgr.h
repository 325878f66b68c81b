// The insert manager: runs one compiled INSERT of the local engine, with
// VALUES rows or the rows of a source query, through the target table's
// cursor (constraints, triggers and published changes come with the
// cursor's Insert). Rows are written in batches of the table's batch size;
// an error aborts the batch not yet written and is raised again. A
// statement reads the target as it was when it began: a source query that
// reads the target is built whole before the first row goes in, and
// VALUES rows whose sub-queries read it take their values first.
//
// Thread-safety: none; a manager belongs to its prepared statement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cursors/cvlexecmgr.h"

namespace cvl {

class TCVLCursorValue;
class TCVLValue;
class TCVLQueryManager;

namespace rowchange {
class TCVLChangeCounter;
}  // namespace rowchange

class TCVLInsertManager : public TCVLExecutionManager {
 public:
  /// With a source query its manager is made here, asking for a live
  /// result.
  TCVLInsertManager(TCVLLocalExprEvaluator* EvaluatorToUse, TCVLExprToken* TokensToUse);
  ~TCVLInsertManager() override;

  /// The manager of the source query (null for VALUES).
  TCVLQueryManager* GetQueryManager() const noexcept { return FQueryManager.get(); }

  /// The target columns and the VALUES prepared, the target table opened,
  /// the source query prepared.
  void Prepare() override;
  /// The statement declares dynamic parameters.
  bool HasParams() override;
  void EvaluateParams() override;
  /// Inserts the rows; false when the progress stopped the execution (the
  /// rows inserted so far stay and are counted).
  bool Execute() override;
  /// The target table's value.
  TCVLCursorValue& GetCursorValue() const;

 private:
  bool InsertValues(TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter);
  bool InsertQueryRows(TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter);

  std::unique_ptr<TCVLQueryManager> FQueryManager;
  /// A VALUES row's target columns and values, each with the value it
  /// stands for (rowchange::NamedValue); kept for the next row's use.
  struct TPair {
    TCVLValue* Column = nullptr;
    TCVLValue* NamedColumn = nullptr;
    TCVLValue* Value = nullptr;
    TCVLValue* NamedValue = nullptr;
  };
  std::vector<TPair> FPairs;
  /// The text of an assignment between a column and a parameter, its room
  /// kept for the next.
  std::u16string FText;
  /// Several VALUES rows, a sub-query of which reads the target table
  /// (told at Prepare): all of them take their values before the first is
  /// inserted.
  bool FValuesReadTarget = false;
};

}  // namespace cvl
