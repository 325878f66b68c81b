// Three-valued AND, OR and NOT. The right operand of AND and OR is
// evaluated only when the left one does not decide the result.
#include "analysis/cvleval.h"

namespace cvl {

namespace {

// −1 NULL, 0 False, 1 True.
int32_t Truth(const TCVLValue& V) {
  if (V.GetNull()) return -1;
  return V.GetAsBoolean() ? 1 : 0;
}

void SetTruth(TCVLValue& Result, int32_t Truth) {
  if (Truth < 0)
    Result.SetAsNull(true);
  else
    Result.SetAsBoolean(Truth != 0);
}

}  // namespace

void TCVLExprEvaluator::EvaluateAND(TCVLExprToken* Token) {
  const int32_t left = Truth(EvaluateLeft(Token));
  TCVLValue& result = *Token->GetValue();
  if (left == 0) {
    result.SetAsBoolean(false);
    return;
  }
  const int32_t right = Truth(Operand(Token->GetRightToken()));
  // True AND x is x; NULL AND False is False, else NULL.
  SetTruth(result, left == 1 ? right : (right == 0 ? 0 : -1));
}

void TCVLExprEvaluator::EvaluateOR(TCVLExprToken* Token) {
  const int32_t left = Truth(EvaluateLeft(Token));
  TCVLValue& result = *Token->GetValue();
  if (left == 1) {
    result.SetAsBoolean(true);
    return;
  }
  const int32_t right = Truth(Operand(Token->GetRightToken()));
  // False OR x is x; NULL OR True is True, else NULL.
  SetTruth(result, left == 0 ? right : (right == 1 ? 1 : -1));
}

void TCVLExprEvaluator::EvaluateNOT(TCVLExprToken* Token) {
  const int32_t operand = Truth(EvaluateLeft(Token));
  SetTruth(*Token->GetValue(), operand < 0 ? -1 : 1 - operand);
}

}  // namespace cvl
