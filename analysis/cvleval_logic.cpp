// Three-valued AND, OR and NOT. The right operand of AND and OR is
// evaluated only when the left one does not decide the result.
#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"

namespace cvl {

using analysis::StoreBoolean;
using analysis::StoreTruth;

void TCVLExprEvaluator::EvaluateAND(TCVLExprToken* Token) {
  const int32_t left = analysis::TruthOf(EvaluateLeft(Token));
  TCVLValue& result = *Token->GetValue();
  if (left == 0) {
    StoreBoolean(result, false);
    return;
  }
  const int32_t right = analysis::TruthOf(Operand(Token->GetRightToken()));
  // True AND x is x; NULL AND False is False, else NULL.
  StoreTruth(result, left == 1 ? right : (right == 0 ? 0 : -1));
}

void TCVLExprEvaluator::EvaluateOR(TCVLExprToken* Token) {
  const int32_t left = analysis::TruthOf(EvaluateLeft(Token));
  TCVLValue& result = *Token->GetValue();
  if (left == 1) {
    StoreBoolean(result, true);
    return;
  }
  const int32_t right = analysis::TruthOf(Operand(Token->GetRightToken()));
  // False OR x is x; NULL OR True is True, else NULL.
  StoreTruth(result, left == 0 ? right : (right == 1 ? 1 : -1));
}

void TCVLExprEvaluator::EvaluateNOT(TCVLExprToken* Token) {
  const int32_t operand = analysis::TruthOf(EvaluateLeft(Token));
  StoreTruth(*Token->GetValue(), operand < 0 ? -1 : 1 - operand);
}

}  // namespace cvl
