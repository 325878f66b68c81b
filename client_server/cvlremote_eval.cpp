// The remote session's evaluator and its column reference values.
#include "client_server/cvlremote_eval.h"

#include <memory>

#include "foundation/cvlguard.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlrow.h"

namespace cvl {

// Copies the token's type, subtype, scale and collation once, but keeps references to token and
// evaluator, so both must outlive this value.
TCVLRemoteColumnReferenceValue::TCVLRemoteColumnReferenceValue(TCVLRemoteExprEvaluator& Evaluator,
                                                               TCVLExprToken& Token)
    : TCVLReferenceValue(Evaluator.GetCharacterSet()), FEvaluator(Evaluator), FToken(Token) {
  SetDataType(Token.GetDataType());
  SetSubType(Token.GetSubType());
  SetScale(Token.GetScale());
  SetCollation(Token.GetCollation());
}

// Looks the row up at each read, so one value object serves whichever row is current. In a row of
// three values, positions 0 to 2 are valid; 3 gives null.
TCVLValue* TCVLRemoteColumnReferenceValue::GetValue() const {
  TCVLRowValues* row = FEvaluator.GetCurrentRowValues();
  const int32_t position = FToken.GetPosition();
  if (row == nullptr || position < 0 || position >= row->GetCount()) return nullptr;
  return row->GetItem(position);
}

void TCVLRemoteExprEvaluator::GetValue(TCVLExprToken* Token) {
  if (Token->GetValue() == nullptr && Token->GetTokenType() == ttCOLUMNREF) {
    Token->SetValue(std::make_unique<TCVLRemoteColumnReferenceValue>(*this, *Token));
    return;
  }
  TCVLExprEvaluator::GetValue(Token);
}

void TCVLRemoteExprEvaluator::EvaluateRow(TCVLExprToken* Tokens, TCVLRowValues& RowValues,
                                          TCVLValue& Target) {
  if (Tokens == nullptr) {
    Target.SetAsNull(true);
    return;
  }
  FCurrentRowValues = &RowValues;
  // Runs on an exception too. On success it runs after Assign, so Target has taken the result
  // before Reset drops the tokens' values.
  TCVLScopeExit done([&] {
    Reset(Tokens);
    FCurrentRowValues = nullptr;
  });
  Initialize(Tokens);
  Evaluate(Tokens);
  Target.Assign(*Tokens->GetValue());
}

}  // namespace cvl
