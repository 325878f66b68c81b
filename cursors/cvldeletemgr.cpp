/*
 * Carries out a DELETE in two phases on one target cursor value. Prepare readies the WHERE clause,
 * opens the target and records in FReadsTarget whether a sub-query reads it. Execute relies on
 * that flag to choose between deleting during the walk and deleting after it, so Prepare has to
 * come first.
 */
#include "cursors/cvldeletemgr.h"

#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/internal/cvlrowchange.h"
#include "evaluator/cvllocaleval.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"

namespace cvl {

void TCVLDeleteManager::Prepare() {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  TCVLEvaluatorContextGuard context(evaluator, GetContext());
  evaluator.InitializeTokens(rowchange::QuerySlot(GetTokens(), kDmlWhere));
  evaluator.EvaluateTableRef(rowchange::TargetTable(GetTokens()));
  // Must follow the table's evaluation, because GetCursor is null while the target value is
  // closed.
  FReadsTarget = rowchange::SubQueriesRead(rowchange::QuerySlot(GetTokens(), kDmlWhere),
                                           GetCursorValue().GetCursor()->GetTableManager());
}

bool TCVLDeleteManager::HasParams() {
  const TCVLExprToken* params = rowchange::QuerySlot(GetTokens(), kQueryHead);
  // A statement without a query head counts as having no parameters.
  return params != nullptr && params->GetNumArguments() > 0;
}

void TCVLDeleteManager::EvaluateParams() {
  rowchange::EvaluateParams(*this);
}

TCVLCursorValue& TCVLDeleteManager::GetCursorValue() const {
  return rowchange::TargetValue(*GetEvaluator(), rowchange::TargetTable(GetTokens()));
}

bool TCVLDeleteManager::Execute() {
  return rowchange::ExecuteChange(
      *this, TCVLPlanStatement::psDelete, GetWantExecutionPlan(),
      [this](TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter) {
        const auto remove = [](TCVLCursorValue& Row) { return Row.GetCursor()->Delete(*Row.GetActiveRow()); };
        if (FReadsTarget)
          return rowchange::WalkTargetThenChange(
              *this, Target, Counter, GetWantExecutionPlan(), [](TCVLCursorValue&) {}, remove);
        // No sub-query reads the target here, so deleting a row cannot alter the WHERE result of
        // later rows.
        return rowchange::WalkTarget(*this, Target, Counter, GetWantExecutionPlan(), remove);
      });
}

}  // namespace cvl
