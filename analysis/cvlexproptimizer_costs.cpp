// The optimize types of a condition tree: each simple condition answered by
// an index (through the expression's SetOptimization) or by scanning rows,
// the index given up when it would touch too large a share of the table,
// and the type, name, count and cost of AND and OR from their operands.
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/internal/cvlfilteroptimizer.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl::analysis {

namespace {

bool IsComparison(TCVLTokenOperator Op) noexcept {
  return Op == toEQ || Op == toGE || Op == toGT || Op == toLE || Op == toLT || Op == toNE;
}

}  // namespace

// Gives the token the values of a full table scan, which stand unless a later step finds something
// better. It also clears the type left by an earlier run of SetOptimizeType.
void TFilterOptimizer::StartAsScan(TCVLExprToken* Token) const {
  Token->SetOptimizeType(0);
  Token->SetOptimizeName(FTableName);
  Token->SetOptimizeNumber(-1);
  if (FCostOptimization) {
    Token->SetOptimizeCount(FRowCount);
    // Widened before multiplying, as 3,000,000 rows of size 1,000 already exceed 32 bits.
    Token->SetOptimizeCost(int64_t{FRowCount} * FRowSize);
  }
}

// Rows may be less than the table holds: RewriteScansOf passes the count of the cheaper operand.
// The old type has to be saved before it is overwritten, because SetOptimizeName hands it up to
// the parent.
void TFilterOptimizer::MakeScan(TCVLExprToken* Token, int32_t Rows) const {
  Token->SetLastOptimizeType(Token->GetOptimizeType());
  Token->SetOptimizeType(0);
  Token->SetOptimizeName(FTableName);
  Token->SetOptimizeHintName(std::u16string());
  Token->SetOptimizeNumber(-1);
  Token->SetOptimizeCount(Rows);
  Token->SetOptimizeCost(int64_t{Rows} * FRowSize);
}

void TFilterOptimizer::CheckIndexThreshhold(TCVLExprToken* Token) const {
  if (!FCostOptimization || Token->GetOptimizeType() != 2) return;
  // With 1,000 rows and a threshold of 0.25, a count of 250 keeps the index and 251 becomes a scan
  // of all 1,000 rows.
  if (static_cast<double>(Token->GetOptimizeCount()) > static_cast<double>(FRowCount) * FThreshhold)
    MakeScan(Token, FRowCount);
}

void TFilterOptimizer::SetOptimizeType(TCVLExprToken* Root) {
  // Row figures and column answers are read anew on each call, before StartAsScan and HasColumns
  // use them.
  FRowSize = FExpr.GetRowSize();
  FRowCount = FExpr.GetRowCount();
  FTableName = FExpr.GetRowTableName();
  FindColumns(Root);
  // Post-order through AND and OR: the operands of each are done before it.
  struct TFrame {
    TCVLExprToken* Token;
    bool Expanded;
  };
  std::vector<TFrame> stack{{Root, false}};
  while (!stack.empty()) {
    // This reference points into the vector, so the frame must be marked as expanded before the
    // pushes below, which can move the vector's storage.
    TFrame& frame = stack.back();
    TCVLExprToken* token = frame.Token;
    if (frame.Expanded) {
      stack.pop_back();
      CombineOperands(token);
      continue;
    }
    StartAsScan(token);
    // A condition without columns is handed over whole, even an AND or OR, and its operands are
    // not visited.
    if (!HasColumns(token)) {
      FExpr.SetOptimization(token);
      stack.pop_back();
      continue;
    }
    if (!IsAndOr(token)) {
      SetConditionType(token);
      stack.pop_back();
      continue;
    }
    frame.Expanded = true;
    TCVLExprToken* left = token->GetLeftToken();
    TCVLExprToken* right = token->GetRightToken();
    // Pushed right first, so that the left operand is taken off the stack and typed first.
    if (right != nullptr) stack.push_back({right, false});
    if (left != nullptr) stack.push_back({left, false});
  }
}

// Returning without SetOptimization leaves the condition as the scan that StartAsScan made it.
void TFilterOptimizer::SetConditionType(TCVLExprToken* Token) {
  const TCVLTokenType type = Token->GetTokenType();
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (type == ttUNARY || type == ttFUNCREF || type == ttROWVALUE) {
    FExpr.SetOptimization(Token);
    return;
  }
  if (type == ttBINARY && IsComparison(op)) {
    // Only the left side is tested for columns because Normalize has moved them there. With a
    // column on the right as well, as in a = b + 1, the comparison stays a scan.
    if (ContainsAllColumnReferences(Token->GetLeftToken()) && !HasColumns(Token->GetRightToken())) {
      FExpr.SetOptimization(Token);
      CheckIndexThreshhold(Token);
    }
    return;
  }
  if (type != ttEXTBINARY || Token->GetNumArguments() == 0 ||
      !ContainsAllColumnReferences(Token->GetArgumentTokens(kExtBinaryValue)))
    return;
  // The arguments after the tested value that must not hold columns.
  int32_t first = 1;
  // By default every argument after the tested value is looked at, so a BETWEEN 1 AND b stays a
  // scan because of b.
  int32_t last = Token->GetNumArguments() - 1;
  bool threshhold = true;
  switch (op) {
    case toISNULL:
    case toISNOTNULL:
      last = 0;  // nothing to look at
      break;
    case toLIKE:
    case toNOTLIKE:
      first = last = kLikePattern;  // the escape is not looked at
      break;
    case toBETWEEN:
    case toNOTBETWEEN:
    case toIN:
    case toNOTIN:
      break;
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      first = last = kContainsWords;
      // A text test keeps what SetOptimization gave it, however many rows it yields.
      threshhold = false;
      break;
    default:
      return;
  }
  for (int32_t i = first; i <= last && i < Token->GetNumArguments(); ++i)
    if (HasColumns(Token->GetArgumentTokens(i))) return;
  FExpr.SetOptimization(Token);
  if (threshhold) CheckIndexThreshhold(Token);
}

// Runs once both operands are typed. With an operand absent, the token keeps its scan values.
void TFilterOptimizer::CombineOperands(TCVLExprToken* Token) {
  const TCVLExprToken* left = Token->GetLeftToken();
  const TCVLExprToken* right = Token->GetRightToken();
  if (left == nullptr || right == nullptr) return;
  SetOptimizeName(Token);
  const int32_t type = Token->GetTokenOperator() == toAND
                           ? EvaluateAndOptimizeTypes(left->GetOptimizeType(), right->GetOptimizeType())
                           : EvaluateOrOptimizeTypes(left->GetOptimizeType(), IsTextTest(left),
                                                     right->GetOptimizeType(), IsTextTest(right));
  Token->SetOptimizeType(type);
  if (!FCostOptimization) return;
  // Counts of 100 and 40 give 140, for AND as for OR. With another type the count from StartAsScan
  // stands, while the cost is the sum in either case.
  if (type == 2) Token->SetOptimizeCount(AddCounts(left->GetOptimizeCount(), right->GetOptimizeCount()));
  Token->SetOptimizeCost(AddCosts(left->GetOptimizeCost(), right->GetOptimizeCost()));
}

void TFilterOptimizer::SetOptimizeName(TCVLExprToken* Token) {
  const TCVLExprToken* left = Token->GetLeftToken();
  const TCVLExprToken* right = Token->GetRightToken();
  if (left == nullptr || right == nullptr) return;
  // A shared name is kept only when both operands agree in type and name; otherwise it is emptied,
  // and hints and last type are not passed on.
  if (left->GetOptimizeType() != right->GetOptimizeType() ||
      !SameString(left->GetOptimizeName(), right->GetOptimizeName())) {
    Token->SetOptimizeName(std::u16string());
    return;
  }
  Token->SetOptimizeName(left->GetOptimizeName());
  // The left operand's last type wins, and the right one's is used only when the left has none.
  if (left->GetLastOptimizeType() != 0)
    Token->SetLastOptimizeType(left->GetLastOptimizeType());
  else if (right->GetLastOptimizeType() != 0)
    Token->SetLastOptimizeType(right->GetLastOptimizeType());
  const std::u16string& leftHint = left->GetOptimizeHintName();
  const std::u16string& rightHint = right->GetOptimizeHintName();
  // Hints "x" and "y" become "x,y", two equal hints are given once, and an empty one adds no
  // comma.
  if (rightHint.empty() || SameString(leftHint, rightHint))
    Token->SetOptimizeHintName(leftHint);
  else if (leftHint.empty())
    Token->SetOptimizeHintName(rightHint);
  else
    Token->SetOptimizeHintName(leftHint + u"," + rightHint);
}

}  // namespace cvl::analysis
