// The SQL text builder: the execution-plan lines of optimized conditions.
//
// The optimizer classifies a condition (OptimizeType 0 row scan, 1 index
// scan), names the scan (OptimizeName), estimates its rows or keys and cost,
// and names the columns an index would help (OptimizeHintName); the plan
// prints what it found.
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

void TCVLExprBuilder::BuildTokenPlan(const TCVLExprToken* Token) {
  if (!Token || Token->GetOptimizeName().empty() || !ContainsColumns(Token)) return;
  const std::u16string& name = Token->GetOptimizeName();
  if (Token->GetPartialLength() != 0) {
    Write(FormatString(u"Partial length match on %s char(s)", {IntToString(Token->GetPartialLength())}));
    Write(u' ');
  }
  const bool eliminated = Token->GetOptimizeType() == 0 && Token->GetLastOptimizeType() != 0;
  if (FIncludePlanCosts) {
    const std::u16string count = IntToString(Token->GetOptimizeCount());
    const std::u16string cost = BytesToString(Token->GetOptimizeCost());
    if (eliminated)
      Write(FormatString(
          u"Row scan with one or more index scans eliminated due to cost (%s): %s rows, %s estimated cost",
          {name, count, cost}));
    else if (Token->GetOptimizeType() == 0)
      Write(FormatString(u"Row scan (%s): %s rows, %s estimated cost", {name, count, cost}));
    else if (Token->GetOptimizeType() == 1)
      Write(FormatString(u"Index scan (%s): %s keys, %s estimated cost", {name, count, cost}));
  } else {
    if (eliminated)
      Write(FormatString(u"Row scan with one or more index scans eliminated due to cost (%s)", {name}));
    else if (Token->GetOptimizeType() == 0)
      Write(FormatString(u"Row scan (%s)", {name}));
    else if (Token->GetOptimizeType() == 1)
      Write(FormatString(u"Index scan (%s)", {name}));
  }
  // An AND or OR whose operands are scanned differently hints for each
  // operand; every other node for itself.
  const TCVLExprToken* left = Token->GetLeftToken();
  const TCVLExprToken* right = Token->GetRightToken();
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (Token->GetTokenType() == ttBINARY && (op == toAND || op == toOR) && left && right &&
      (left->GetOptimizeType() != right->GetOptimizeType() ||
       !SameString(left->GetOptimizeName(), right->GetOptimizeName()))) {
    BuildIndexHint(left);
    BuildIndexHint(right);
  } else {
    BuildIndexHint(Token);
  }
}

void TCVLExprBuilder::BuildIndexHint(const TCVLExprToken* Token) {
  if (Token->GetOptimizeType() != 0 || Token->GetOptimizeHintName().empty()) return;
  NewLine();
  NewLine();
  Write(FormatString(u"Hint: Create index(es) (%s) on column(s) %s for possible better performance",
                     {Token->GetOptimizeName(), Token->GetOptimizeHintName()}));
}

}  // namespace cvl
