#include "cursors/cvlinsertmgr.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/internal/cvlrowchange.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

int32_t Count(const TCVLExprToken* Token) {
  return Token != nullptr ? Token->GetNumArguments() : 0;
}

/// Whether the value expression is a dynamic parameter that hands a value
/// back to the caller.
bool IsOutputParam(const TCVLExprToken* Value) {
  if (Value == nullptr || Value->GetTokenType() != ttDYNPARAMREF) return false;
  const TCVLExprToken* declaration = Value->GetSourceToken();
  return declaration != nullptr &&
         (declaration->GetTokenOperator() == toOUTPUT || declaration->GetTokenOperator() == toINPUTOUTPUT);
}

/// The value a reference of the column list stands for, found without the
/// reference's own look-ups when it stands for a column of the target in a
/// context without a current row: the reference's source is the target's
/// table token, whose value is Target, and it then stands for the column at
/// its position in Target's active row (what the cursor value answers for
/// it). Only that column of the reference's data type, subtype and scale is
/// answered (rowchange::NamedValue's rule); null for any other reference,
/// which takes NamedValue.
TCVLValue* TargetColumnValue(TCVLValue& Reference, TCVLCursorValue& Target) {
  if (typeid(Reference) != typeid(TCVLColumnReferenceValue)) return nullptr;
  const TCVLExprToken* token = static_cast<TCVLColumnReferenceValue&>(Reference).GetToken();
  const TCVLExprToken* source = token != nullptr ? token->GetSourceToken() : nullptr;
  if (source == nullptr || token->GetTokenType() != ttCOLUMNREF || source->GetTokenType() != ttTABLEREF ||
      source->GetValue() != &Target)
    return nullptr;
  TCVLRowValues& values = Target.GetActiveRow()->GetValues();
  const int32_t position = token->GetPosition();
  if (position < 0 || position >= values.GetCount()) return nullptr;
  TCVLValue* column = values.GetItem(position);
  if (column == nullptr || column->GetDataType() != Reference.GetDataType() ||
      column->GetSubType() != Reference.GetSubType() || column->GetScale() != Reference.GetScale())
    return nullptr;
  return column;
}

}  // namespace

TCVLInsertManager::TCVLInsertManager(TCVLLocalExprEvaluator* EvaluatorToUse, TCVLExprToken* TokensToUse)
    : TCVLExecutionManager(EvaluatorToUse, TokensToUse) {
  if (TCVLExprToken* source = rowchange::QuerySlot(TokensToUse, kDmlSource)) {
    FQueryManager = std::make_unique<TCVLQueryManager>(EvaluatorToUse, source);
    FQueryManager->SetWantLiveResult(true);
  }
}

TCVLInsertManager::~TCVLInsertManager() = default;

void TCVLInsertManager::Prepare() {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  {
    TCVLEvaluatorContextGuard context(evaluator, GetContext());
    evaluator.InitializeTokens(rowchange::QuerySlot(GetTokens(), kDmlColumns));
    evaluator.InitializeTokens(rowchange::QuerySlot(GetTokens(), kDmlValues));
    evaluator.EvaluateTableRef(rowchange::TargetTable(GetTokens()));
  }
  TCVLVirtualTableManager& table = GetCursorValue().GetCursor()->GetTableManager();
  if (FQueryManager) {
    FQueryManager->Prepare();
    // A live result would show the rows going in as rows of the source:
    // a source that reads the target is built whole first.
    if (rowchange::QueryReads(*FQueryManager, table)) FQueryManager->SetWantLiveResult(false);
  }
  const TCVLExprToken* rows = rowchange::QuerySlot(GetTokens(), kDmlValues);
  FValuesReadTarget = Count(rows) > 1 && rowchange::SubQueriesRead(rows, table);
}

bool TCVLInsertManager::HasParams() {
  return Count(rowchange::QuerySlot(GetTokens(), kQueryHead)) > 0;
}

void TCVLInsertManager::EvaluateParams() {
  rowchange::EvaluateParams(*this);
}

TCVLCursorValue& TCVLInsertManager::GetCursorValue() const {
  return rowchange::TargetValue(*GetEvaluator(), rowchange::TargetTable(GetTokens()));
}

bool TCVLInsertManager::Execute() {
  return rowchange::ExecuteChange(*this, TCVLPlanStatement::psInsert, GetWantExecutionPlan(),
                                  [this](TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter) {
                                    return FQueryManager ? InsertQueryRows(Target, Counter)
                                                         : InsertValues(Target, Counter);
                                  });
}

bool TCVLInsertManager::InsertValues(TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter) {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  TCVLLocalCursor& cursor = *Target.GetCursor();
  TCVLCursorRow& row = *Target.GetActiveRow();
  TCVLExprToken* columns = rowchange::QuerySlot(GetTokens(), kDmlColumns);
  const TCVLExprToken* rows = rowchange::QuerySlot(GetTokens(), kDmlValues);
  // A reference whose value is made evaluates to that value: without a
  // handler to hear of each evaluation, a parameter or column reference is
  // not evaluated again.
  const TCVLEvaluatorContext* context = evaluator.GetContext();
  const bool quiet = context != nullptr && !context->GetOnNotification();
  // A column reference reads the context's current row when it has one.
  const bool targetColumns = context != nullptr && context->GetCurrentRowValues() == nullptr &&
                             typeid(Target) == typeid(TCVLCursorValue) && Target.GetCursor() != nullptr;
  const auto evaluate = [&](TCVLExprToken* Token) {
    if (quiet && Token->GetValue() != nullptr &&
        (Token->GetTokenType() == ttDYNPARAMREF || Token->GetTokenType() == ttCOLUMNREF))
      return;
    evaluator.EvaluateExpression(Token);
  };
  // A VALUES row into the target's active row, its pairs in FPairs.
  const auto fill = [&](const TCVLExprToken* Values) {
    cursor.InitializeRow(row);
    const int32_t count = std::min(Count(Values), Count(columns));
    // The values each pair assigns, looked up once for both directions.
    FPairs.assign(static_cast<size_t>(count), TPair{});
    for (int32_t i = 0; i < count; ++i) {
      TCVLExprToken* value = Values->GetArgumentTokens(i);
      TCVLExprToken* column = columns->GetArgumentTokens(i);
      if (value == nullptr || column == nullptr) continue;
      evaluate(value);
      evaluate(column);
      TPair& pair = FPairs[static_cast<size_t>(i)];
      pair.Column = evaluator.GetTokenValue(column);
      pair.Value = evaluator.GetTokenValue(value);
      if (pair.Value == nullptr) {
        pair.Column->SetAsNull(true);
        continue;
      }
      pair.NamedValue = rowchange::NamedValue(*pair.Value);
      pair.NamedColumn = targetColumns ? TargetColumnValue(*pair.Column, Target) : nullptr;
      if (pair.NamedColumn == nullptr) pair.NamedColumn = rowchange::NamedValue(*pair.Column);
      rowchange::AssignNamedValue(*pair.Column, pair.NamedColumn, *pair.Value, pair.NamedValue, &FText);
    }
  };
  // Generated values (an identity) go back to the caller's parameters;
  // a parameter that holds what its column stored already keeps it.
  const auto giveBack = [&](const TCVLExprToken* Values, const TPair* Pairs, size_t Count) {
    for (size_t i = 0; i < Count; ++i) {
      const TPair& pair = Pairs[i];
      if (pair.Value == nullptr || !IsOutputParam(Values->GetArgumentTokens(static_cast<int32_t>(i))))
        continue;
      if (pair.NamedValue != pair.Value && pair.NamedColumn != pair.Column &&
          rowchange::HoldsNamedValue(*pair.NamedValue, *pair.NamedColumn))
        continue;
      rowchange::AssignNamedValue(*pair.Value, pair.NamedValue, *pair.Column, pair.NamedColumn, &FText);
    }
  };
  if (FValuesReadTarget) {
    // A sub-query of the rows reads the target: every row takes its values
    // before the first goes in, so that each sees the table as it was when
    // the statement began.
    TCVLMemoryStream kept(cursor.GetCharacterSet());
    std::vector<int64_t> offsets;
    std::vector<TPair> pairs;
    std::vector<size_t> firstPair;
    for (int32_t r = 0; r < Count(rows); ++r) {
      const TCVLExprToken* values = rows->GetArgumentTokens(r);
      if (values == nullptr) continue;
      fill(values);
      offsets.push_back(kept.GetPosition());
      row.Save(kept, true, true);
      firstPair.push_back(pairs.size());
      pairs.insert(pairs.end(), FPairs.begin(), FPairs.end());
    }
    firstPair.push_back(pairs.size());
    size_t at = 0;
    for (int32_t r = 0; r < Count(rows); ++r) {
      const TCVLExprToken* values = rows->GetArgumentTokens(r);
      if (values == nullptr) continue;
      kept.SetPosition(offsets[at]);
      row.Load(kept, true, true);
      Counter.RowDone(cursor.Insert(row));
      giveBack(values, pairs.data() + firstPair[at], firstPair[at + 1] - firstPair[at]);
      ++at;
    }
    return true;
  }
  for (int32_t r = 0; r < Count(rows); ++r) {
    const TCVLExprToken* values = rows->GetArgumentTokens(r);
    if (values == nullptr) continue;
    fill(values);
    Counter.RowDone(cursor.Insert(row));
    giveBack(values, FPairs.data(), FPairs.size());
  }
  return true;
}

bool TCVLInsertManager::InsertQueryRows(TCVLCursorValue& Target, rowchange::TCVLChangeCounter& Counter) {
  std::unique_ptr<TCVLLocalCursor> source;
  bool found = false;
  if (!FQueryManager->Execute(true, u"Query", true, true, source, found, false) || !source) return false;
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  TCVLLocalCursor& cursor = *Target.GetCursor();
  TCVLCursorRow& row = *Target.GetActiveRow();
  TCVLExprToken* columns = rowchange::QuerySlot(GetTokens(), kDmlColumns);
  TCVLSessionManager& session = rowchange::SessionOf(cursor);
  std::unique_ptr<TCVLCursorRow> sourceRow = source->CreateRow(true);
  // The result stays as it was built while its rows go into the target.
  source->SetStatic(true);
  const int32_t total = source->GetRowCount();
  bool continued = true;
  for (source->First(); !source->GetEOF() && continued;) {
    source->GetCurrentRow(*sourceRow, false);
    if (sourceRow->GetStatus() == 0) {
      cursor.InitializeRow(row);
      for (int32_t i = 0; i < Count(columns); ++i) {
        // The result's columns by position, as its cursor shows them.
        TCVLExprToken* column = columns->GetArgumentTokens(i);
        const TCVLValue* value = TCVLQueryManager::ResultColumnValue(*sourceRow, i);
        if (column == nullptr) continue;
        evaluator.EvaluateExpression(column);
        rowchange::AssignValue(*evaluator.GetTokenValue(column), value);
      }
      Counter.RowDone(cursor.Insert(row));
    }
    source->Next();
    continued = session.CheckProgressInterval(rowchange::Percent(Counter.GetCount(), total));
  }
  return continued;
}

}  // namespace cvl
