// The values of sub-queries: the query manager they own, the cursor on its
// result and the search that IN fills.
#include "cursors/cvlqueryvalue.h"

#include <string>

#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlguard.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlrow.h"

namespace cvl {

// ---- A query run for its effect ------------------------------------------------------------

TCVLQueryManagerValue::TCVLQueryManagerValue(TCVLLocalExprEvaluator* EvaluatorToUse,
                                             int32_t CharacterSetToUse, TCVLExprToken* TokensToUse)
    : TCVLQueryReferenceValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {
  SetDataType(TokensToUse->GetDataType());
  SetSubType(TokensToUse->GetSubType());
  SetScale(TokensToUse->GetScale());
  SetCollation(TokensToUse->GetCollation());
  FQueryManager = std::make_unique<TCVLQueryManager>(EvaluatorToUse, TokensToUse);
}

TCVLQueryManagerValue::~TCVLQueryManagerValue() = default;

void TCVLQueryManagerValue::Prepare() {
  if (FPrepared) return;
  FQueryManager->Prepare();
  FPrepared = true;
}

bool TCVLQueryManagerValue::Execute() {
  std::unique_ptr<TCVLLocalCursor> none;
  bool foundChanges = false;
  return FQueryManager->Execute(false, std::u16string(), true, false, none, foundChanges, false);
}

void TCVLQueryManagerValue::ReportReferencedTables(
    const std::function<void(TCVLVirtualTableManager&)>& Report) const {
  for (int32_t i = 0; i < FQueryManager->GetNumReferencedTableManagers(); ++i)
    Report(*FQueryManager->GetReferencedTableManager(i));
}

// ---- A sub-query whose rows are read --------------------------------------------------------

TCVLQueryValue::~TCVLQueryValue() {
  FreeSubQuerySearch();
  FreeResultCursor();
}

TCVLValue* TCVLQueryValue::GetValue() const {
  if (!FResultCursor || !FResultCursorRow) return nullptr;
  return TCVLQueryManager::ResultColumnValue(*FResultCursorRow, 0);
}

bool TCVLQueryValue::Execute() {
  TCVLQueryManager& manager = GetQueryManager();
  bool foundChanges = false;
  bool continued = true;
  if (!FResultCursor) {
    FreeSubQuerySearch();
    FResultCursorRow.reset();
    continued =
        manager.Execute(true, GetTokens()->GetName(), true, false, FResultCursor, foundChanges, false);
    if (!FResultCursor) return continued;
    FResultCursorRow = FResultCursor->CreateRow(true);
  } else {
    // The cursor stays: the manager moves it to the first row of the
    // result, rebuilt or kept.
    continued = manager.Execute(false, std::u16string(), true, false, FResultCursor, foundChanges, false);
    if (!FResultCursor) {
      // The execution failed and freed the cursor; the next one makes
      // another.
      FreeResultCursor();
      return continued;
    }
  }
  FResultCursor->GetCurrentRow(*FResultCursorRow, false);
  return continued;
}

TCVLCursor* TCVLQueryValue::GetResultCursor() const {
  return FResultCursor.get();
}

void TCVLQueryValue::CreateSubQuerySearch() {
  if (FSubQueryColumns || !FResultCursor) return;
  auto columns = std::make_unique<TCVLMappedCursorColumns>(FResultCursor->GetCursorColumns());
  TCVLCursorColumns& all = FResultCursor->GetCursorColumns();
  for (int32_t i = 0; i < all.GetCount(); ++i) {
    TCVLCursorColumn* column = all.GetCursorColumn(i);
    if (!column->GetHidden()) columns->Add(column);
  }
  FSubQueryValues = std::make_unique<TCVLContainedCursorColumnValues>(*columns);
  FSubQueryColumns = std::move(columns);
}

TCVLValues* TCVLQueryValue::GetSubQueryValues() const {
  return FSubQueryValues.get();
}

void TCVLQueryValue::FreeSubQuerySearch() {
  FSubQueryValues.reset();
  FSubQueryColumns.reset();
}

void TCVLQueryValue::FreeResultCursor() {
  FreeSubQuerySearch();
  FResultCursorRow.reset();
  FResultCursor.reset();
}

// ---- Made by the cursors area's value factory ------------------------------------------------

std::unique_ptr<TCVLQueryManagerValue> CreateQueryValue(TCVLLocalExprEvaluator& Evaluator,
                                                        TCVLExprToken* Token) {
  const TCVLExprToken* operation =
      Token->GetNumArguments() > kQuerySetOperation ? Token->GetArgumentTokens(kQuerySetOperation) : nullptr;
  if (operation != nullptr && operation->GetTokenOperator() != toNONE)
    return std::make_unique<TCVLQueryManagerValue>(&Evaluator, Evaluator.GetCharacterSet(), Token);
  return std::make_unique<TCVLQueryValue>(&Evaluator, Evaluator.GetCharacterSet(), Token);
}

}  // namespace cvl
