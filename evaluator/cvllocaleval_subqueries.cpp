// Sub-queries in expressions: a sub-query read as a value, IN over a
// sub-query's result and EXISTS. The sub-query's value (made by the cursors
// area's factory) runs the query and holds the cursor on its result; the
// evaluator only asks that cursor to locate a row or to count its rows.
#include "evaluator/cvllocaleval.h"
#include "evaluator/cvlvaluefactory.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlvalues.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"

namespace cvl {

namespace {

TCVLQueryReferenceValue* QueryValueOf(TCVLExprToken* Token) {
  return Token != nullptr ? TCVLQueryReferenceValue::Of(Token->GetValue()) : nullptr;
}

// Left is assigned to the search value Target (NULL stays NULL). False
// when Target, of the sub-query's column type, cannot hold Left as it is (a
// number with a fraction the column drops, or beyond its range): no row
// holds Left then.
bool AssignSearchValue(TCVLValue& Target, const TCVLValue* Left) {
  if (Left == nullptr || Left->GetNull()) {
    Target.SetAsNull(true);
    return true;
  }
  return AssignSearchNumber(Target, *Left) == 0;
}

}  // namespace

bool TCVLLocalExprEvaluator::PreparesSubQuery(const TCVLExprToken* Token) {
  if (Token->GetTokenType() != ttQUERY) return false;
  // A derived table is prepared by its cursor value.
  const TCVLExprToken* parent = Token->GetUpperToken();
  if (parent != nullptr && parent->GetTokenType() == ttTABLEREF) return false;
  // The input of a set operation is run by the manager of the query it
  // follows.
  const TCVLExprToken* operation =
      Token->GetNumArguments() > kQuerySetOperation ? Token->GetArgumentTokens(kQuerySetOperation) : nullptr;
  return operation == nullptr || operation->GetTokenOperator() == toNONE;
}

void TCVLLocalExprEvaluator::EvaluateQuery(TCVLExprToken* Token) {
  GetValue(Token);
  if (TCVLQueryReferenceValue* query = QueryValueOf(Token)) {
    query->Prepare();
    query->Execute();
  }
}

void TCVLLocalExprEvaluator::EvaluateInQuery(TCVLExprToken* ValueToken, int32_t PartialLength,
                                             TCVLExprToken* QueryToken, TCVLExprToken* ResultToken) {
  TCVLQueryReferenceValue* query = QueryValueOf(QueryToken);
  if (query == nullptr) return;
  TCVLValue& result = *ResultToken->GetValue();
  query->CreateSubQuerySearch();
  TCVLCursor* cursor = query->GetResultCursor();
  TCVLMappedCursorColumns* columns = query->GetSubQueryColumns();
  TCVLValues* values = query->GetSubQueryValues();
  if (cursor == nullptr || columns == nullptr || values == nullptr || values->GetCount() == 0) {
    result.SetAsBoolean(false);
    return;
  }
  bool held = true;
  if (ValueToken->GetTokenType() == ttROWVALUE) {
    for (int32_t i = 0; i < ValueToken->GetNumArguments() && i < values->GetCount() && held; ++i) {
      TCVLExprToken* member = ValueToken->GetArgumentTokens(i);
      held = AssignSearchValue(*values->GetItem(i), member != nullptr ? member->GetValue() : nullptr);
    }
  } else {
    held = AssignSearchValue(*values->GetItem(0), ValueToken->GetValue());
  }
  if (!held) {
    result.SetAsBoolean(false);
    return;
  }
  const bool caseInsensitive = GetLocaleFlag(ResultToken->GetCollation(), kCaseInsensitiveFlag);
  result.SetAsBoolean(query->Contains(PartialLength, caseInsensitive));
}

void TCVLLocalExprEvaluator::EvaluateExistsQuery(TCVLExprToken* QueryToken, TCVLExprToken* ResultToken) {
  TCVLQueryReferenceValue* query = QueryValueOf(QueryToken);
  if (query == nullptr) return;
  ResultToken->GetValue()->SetAsBoolean(query->HasRows());
}

}  // namespace cvl
