/*
 * Carries out an UPDATE by walking the target's rows, assigning the SET values to the current row
 * and writing it through the cursor. Prepare must come first: it initialises the tokens, opens the
 * target and decides which of two walks Execute takes. Normally each row is set and written as it
 * is met; if a sub-query reads the target, setting and writing become separate steps. Both walks
 * share SetValues, which works on the row the target's cursor value currently holds.
 */
#include "cursors/cvlupdatemgr.h"

#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/internal/cvlrowchange.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlguard.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

void TCVLUpdateManager::Prepare() {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  TCVLEvaluatorContextGuard context(evaluator, GetContext());
  evaluator.InitializeTokens(rowchange::QuerySlot(GetTokens(), kDmlColumns));
  evaluator.InitializeTokens(rowchange::QuerySlot(GetTokens(), kDmlValues));
  evaluator.InitializeTokens(rowchange::QuerySlot(GetTokens(), kDmlWhere));
  evaluator.EvaluateTableRef(rowchange::TargetTable(GetTokens()));
  TCVLVirtualTableManager& table = GetCursorValue().GetCursor()->GetTableManager();
  // This comes after EvaluateTableRef because the target's cursor has to be open before its table
  // manager can be compared with what the sub-queries read.
  FReadsTarget = rowchange::SubQueriesRead(rowchange::QuerySlot(GetTokens(), kDmlValues), table) ||
                 rowchange::SubQueriesRead(rowchange::QuerySlot(GetTokens(), kDmlWhere), table);
}

bool TCVLUpdateManager::HasParams() {
  const TCVLExprToken* params = rowchange::QuerySlot(GetTokens(), kQueryHead);
  return params != nullptr && params->GetNumArguments() > 0;
}

void TCVLUpdateManager::EvaluateParams() {
  rowchange::EvaluateParams(*this);
}

TCVLCursorValue& TCVLUpdateManager::GetCursorValue() const {
  return rowchange::TargetValue(*GetEvaluator(), rowchange::TargetTable(GetTokens()));
}

bool TCVLUpdateManager::Execute() {
  return rowchange::ExecuteChange(
      *this, TCVLPlanStatement::psUpdate, GetWantExecutionPlan(),
      [this](TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter) {
        if (FReadsTarget)
          return rowchange::WalkTargetThenChange(
              *this, Target, Counter, GetWantExecutionPlan(), [this](TCVLCursorValue&) { SetValues(); },
              [](TCVLCursorValue& Row) { return Row.GetCursor()->Update(*Row.GetActiveRow()); });
        return rowchange::WalkTarget(*this, Target, Counter, GetWantExecutionPlan(),
                                     [this](TCVLCursorValue& Row) { return UpdateRow(Row); });
      });
}

bool TCVLUpdateManager::UpdateRow(TCVLCursorValue& Target) {
  TCVLLocalCursor& cursor = *Target.GetCursor();
  TCVLCursorRow& row = *Target.GetActiveRow();
  const bool pessimistic =
      rowchange::SessionOf(cursor).GetRowLockProtocol() == TCVLRowLockProtocol::rpPessimistic;
  // Locked for the edit; the walk has just read the row (it is read again
  // under the lock when the cursor's row is no longer that one).
  if (pessimistic) cursor.LockRowInHand(row);
  // A row that is not written gives its lock back (the cursor's Update
  // gives it back itself once the table took the row).
  TCVLScopeExit unlockOnFailure([&] {
    if (pessimistic) cursor.Cancel(row);
  });
  SetValues();
  const bool updated = cursor.Update(row);
  // Reached only when Update returned, even with false; an exception from SetValues or Update
  // leaves the guard armed, and Cancel runs during unwinding.
  unlockOnFailure.Release();
  return updated;
}

void TCVLUpdateManager::SetValues() {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  const TCVLExprToken* targets = rowchange::QuerySlot(GetTokens(), kDmlColumns);
  const TCVLExprToken* values = rowchange::QuerySlot(GetTokens(), kDmlValues);
  // A missing list counts as empty, and lists of unequal length are paired up to the shorter one:
  // three targets with two values give two assignments.
  const int32_t count = targets != nullptr && values != nullptr
                            ? std::min(targets->GetNumArguments(), values->GetNumArguments())
                            : 0;
  for (int32_t i = 0; i < count; ++i) {
    TCVLExprToken* target = targets->GetArgumentTokens(i);
    TCVLExprToken* value = values->GetArgumentTokens(i);
    if (target == nullptr || value == nullptr) continue;
    // The target is evaluated first so that its token value exists to be assigned to. Each pair is
    // assigned before the next one is evaluated, so the order of the SET list is kept.
    evaluator.EvaluateExpression(target);
    evaluator.EvaluateExpression(value);
    rowchange::AssignValue(*evaluator.GetTokenValue(target), evaluator.GetTokenValue(value));
  }
}

}  // namespace cvl
