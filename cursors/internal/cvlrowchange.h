// What the insert, update and delete managers share: the statement's
// parts, the frame of an execution (progress, clock, plan banner, target
// table, the target cursor's batch update, footer), the counting and
// flushing of changed rows and the filtered walk over the target rows of
// UPDATE and DELETE.
//
// Private to the cursors area.
#pragma once

#include <cstdint>
#include <string>

#include "cursors/cvlexecmgr.h"
#include "foundation/cvlfuncref.h"

namespace cvl {

class TCVLCursorValue;
class TCVLExprToken;
class TCVLLocalCursor;
class TCVLLocalExprEvaluator;
class TCVLQueryManager;
class TCVLSessionManager;
class TCVLValue;
class TCVLVirtualTableManager;

namespace rowchange {

/// The query-shaped node of an INSERT, UPDATE or DELETE (null without one).
TCVLExprToken* StatementQuery(const TCVLExprToken* Statement);
/// A slot of that node (null when empty or missing).
TCVLExprToken* QuerySlot(const TCVLExprToken* Statement, int32_t Slot);
/// The target table reference.
TCVLExprToken* TargetTable(const TCVLExprToken* Statement);
/// The target's cursor value; 1000 when it is not open.
TCVLCursorValue& TargetValue(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Table);

/// The value a column or dynamic parameter reference stands for when it has
/// the reference's data type, subtype and scale (reads and writes of it do
/// what the reference's do); else Value itself.
TCVLValue* NamedValue(TCVLValue& Value);
/// Source's value into Target (NULL stays NULL).
void AssignValue(TCVLValue& Target, const TCVLValue* Source);
/// AssignValue of values looked up before: NamedTarget and NamedSource are
/// NamedValue's answers for Target and Source. With Text, a text between a
/// stored column and a parameter is copied through it (its room kept for
/// the next call) instead of through a string made for the assignment.
void AssignNamedValue(TCVLValue& Target, TCVLValue* NamedTarget, const TCVLValue& Source,
                      const TCVLValue* NamedSource, std::u16string* Text = nullptr);

/// Whether AssignNamedValue from NamedSource, a stored column's value, to
/// NamedTarget, a dynamic parameter's, would leave the parameter as it is
/// (the same type and datum, or both NULL). False when that is not told:
/// the assignment is then made.
bool HoldsNamedValue(const TCVLValue& NamedTarget, const TCVLValue& NamedSource);

/// Evaluates the declared dynamic parameters of the statement.
void EvaluateParams(TCVLExecutionManager& Manager);

/// Counts the accepted changes of one execution; each time the count
/// reaches a multiple of the table's batch size the cursor writes its
/// pending rows and the manager's affected row count is brought up to
/// date.
class TCVLChangeCounter {
 public:
  TCVLChangeCounter(TCVLExecutionManager& Manager, TCVLLocalCursor& Cursor);

  /// After each row: Accepted when the cursor took the change.
  void RowDone(bool Accepted);
  int32_t GetCount() const noexcept { return FCount; }
  /// The rows written together before the cursor flushes them.
  int32_t GetBatchSize() const noexcept { return FBatchSize; }

 private:
  TCVLExecutionManager& FManager;
  TCVLLocalCursor& FCursor;
  int32_t FBatchSize;
  int32_t FCount = 0;
};

/// The statement-specific part of an execution: it runs inside the target
/// cursor's batch update and answers false when the progress stopped it.
using TCVLChangeBody = TCVLFunctionRef<bool(TCVLCursorValue& Target, TCVLChangeCounter& Counter)>;

/// The frame of an execution: the base Execute, the plan's banner, SQL text
/// and target table (with WantPlan), the target evaluated again, Body
/// inside the target cursor's batch update (aborted when Body raises), then
/// the clock and the session's progress stopped and the footer written.
/// False when the progress stopped the execution.
bool ExecuteChange(TCVLExecutionManager& Manager, TCVLPlanStatement Kind, bool WantPlan, TCVLChangeBody Body);

/// The walk of UPDATE and DELETE: the WHERE conditions assigned to the
/// target placed as query filters on its cursor (the manager keeps them
/// until its next execution) and activated, the plan's Filtering section,
/// then
/// every row of the static target cursor that passes the row tests handed
/// to Change (true: the cursor took the change). When no row test is left,
/// the rows of each batch are locked ahead first (runs of neighbours in one
/// range each, LockFilteredRowsAhead). False when the progress stopped the
/// walk.
bool WalkTarget(TCVLExecutionManager& Manager, TCVLCursorValue& Target, TCVLChangeCounter& Counter,
                bool WantPlan, TCVLFunctionRef<bool(TCVLCursorValue& Target)> Change);
/// Whether the WHERE clause keeps conditions to test on each row (those
/// the target's filters took are no longer in it).
bool HasRowTests(const TCVLExprToken* Where);

/// The walk of an UPDATE or DELETE whose conditions or values read the
/// table it changes: every row of the static target cursor that passes the
/// filters and row tests is found first, locked (pessimistic protocol),
/// handed to Stage (an update's SET values go into it) and kept; only then
/// is each kept row handed to Change. The conditions and values thus read
/// the table as it was when the statement began. Kept rows that are not
/// changed (an error, the progress) give their locks back. False when the
/// progress stopped the walk.
bool WalkTargetThenChange(TCVLExecutionManager& Manager, TCVLCursorValue& Target, TCVLChangeCounter& Counter,
                          bool WantPlan, TCVLFunctionRef<void(TCVLCursorValue& Target)> Stage,
                          TCVLFunctionRef<bool(TCVLCursorValue& Target)> Change);

/// Whether a sub-query in Part reads the table that Target stands for (a
/// table, or a view and the tables under it), also through views and
/// derived tables. Part's sub-queries are prepared.
bool SubQueriesRead(const TCVLExprToken* Part, TCVLVirtualTableManager& Target);
/// Whether the prepared Query (its sub-queries, views and derived tables
/// included) reads the table that Target stands for.
bool QueryReads(TCVLQueryManager& Query, TCVLVirtualTableManager& Target);

/// Done of Total as a rounded percentage (100 of nothing).
int32_t Percent(int64_t Done, int64_t Total);

/// The session of the target table's cursor.
TCVLSessionManager& SessionOf(TCVLLocalCursor& Cursor);

}  // namespace rowchange
}  // namespace cvl
