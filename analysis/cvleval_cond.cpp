// Conditional functions: COALESCE, IFNULL, IF, NULLIF and CASE. Each
// evaluates only the arguments its choice needs; the value chosen is copied
// into the call's value, converted into the call's type.
#include <algorithm>

#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltokenslots.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Copies Source (NULL too) into Result; a missing argument is NULL.
void CopyInto(TCVLValue& Result, const TCVLValue* Source) {
  if (Source == nullptr)
    Result.SetAsNull(true);
  else
    Result.Assign(*Source);
}

}  // namespace

void TCVLExprEvaluator::EvaluateCOALESCE(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  result.SetAsNull(true);
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
    const TCVLValue* value = Argument(Token, i);
    if (value != nullptr && !value->GetNull()) {
      result.Assign(*value);
      return;
    }
  }
}

void TCVLExprEvaluator::EvaluateIFNULL(TCVLExprToken* Token) {
  const TCVLValue* tested = Argument(Token, kIfCondition);
  const bool isNull = tested == nullptr || tested->GetNull();
  CopyInto(*Token->GetValue(), Argument(Token, isNull ? kIfThen : kIfElse));
}

void TCVLExprEvaluator::EvaluateIIF(TCVLExprToken* Token) {
  const TCVLValue* condition = Argument(Token, kIfCondition);
  const bool holds = condition != nullptr && analysis::TruthOf(*condition) == 1;
  CopyInto(*Token->GetValue(), Argument(Token, holds ? kIfThen : kIfElse));
}

void TCVLExprEvaluator::EvaluateNULLIF(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  TCVLExprToken* first = ArgumentOf(Token, analysis::kFirstValueSlot);
  TCVLExprToken* second = ArgumentOf(Token, analysis::kSecondValueSlot);
  if (first == nullptr || second == nullptr) {
    result.SetAsNull(true);
    return;
  }
  EvaluateNextToken(first);
  EvaluateNextToken(second);
  // Compared as = compares them: under the first value's collation.
  if (!AnyNull(first) && !AnyNull(second) &&
      CompareTokens(first, second, Token->GetPartialLength(), first->GetCollation()) == 0)
    result.SetAsNull(true);
  else
    result.Assign(*first->GetValue());
}

void TCVLExprEvaluator::EvaluateICASE(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  const TCVLExprToken* options = ArgumentOf(Token, kCaseOptions);
  const TCVLExprToken* results = ArgumentOf(Token, kCaseResults);
  const int32_t count = options == nullptr || results == nullptr
                            ? 0
                            : std::min(options->GetNumArguments(), results->GetNumArguments());
  for (int32_t i = 0; i < count; ++i) {
    TCVLExprToken* condition = options->GetArgumentTokens(i);
    if (condition == nullptr) continue;
    // The catch-all entry (the ELSE, or NULL without one) needs no
    // evaluation.
    const bool chosen =
        (condition->GetTokenType() == ttCONST && condition->GetTokenOperator() == toDEFAULT) ||
        analysis::TruthOf(Operand(condition)) == 1;
    if (chosen) {
      TCVLExprToken* value = results->GetArgumentTokens(i);
      CopyInto(result, value != nullptr ? &Operand(value) : nullptr);
      return;
    }
  }
  result.SetAsNull(true);
}

}  // namespace cvl
