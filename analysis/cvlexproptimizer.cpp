// The filter optimizer's entry points on the compiled expression, and the
// normalization of conditions: the column side of a comparison moved left,
// a trailing "*" turned into a partial-length match or a NULL test, and the
// ignore-case bit of compared columns set for case-insensitive matching.
#include <limits>
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/internal/cvlfilteroptimizer.h"
#include "analysis/internal/cvltreewalk.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

// ---- Entry points ----

void TCVLCompiledExpr::Normalize(bool CaseInsensitiveMatch, bool NoPartialMatch) {
  // An expression that is not compiled, or that has no tokens, is left as it is; both methods here
  // start with this test.
  if (!FCompiled || GetTokens() == nullptr) return;
  // The comparisons are rewritten before the NOTs are handled, so RemoveNots already sees the NULL
  // tests that patterns such as '*' turn into. RemoveNots hands back a root, which has to be
  // stored through ReplaceTokens.
  analysis::TFilterOptimizer(*this).Normalize(GetTokens(), CaseInsensitiveMatch, NoPartialMatch);
  ReplaceTokens(RemoveNots(GetTokens(), false));
}

void TCVLCompiledExpr::Optimize() {
  if (!FCompiled || GetTokens() == nullptr) return;
  analysis::TFilterOptimizer optimizer(*this);
  optimizer.SetOptimizeType(GetTokens());
  // Types, names and costs of AND and OR come from their operands, so they are worked out again
  // when Rewrite has moved conditions. RewriteScans must come last: it reads those costs and the
  // row size, and a further SetOptimizeType would reset the scans it makes.
  if (optimizer.Rewrite(GetTokens())) optimizer.SetOptimizeType(GetTokens());
  optimizer.RewriteScans(GetTokens());
}

namespace analysis {

namespace {

constexpr char16_t kWildcard = u'*';

bool IsComparison(TCVLTokenOperator Op) noexcept {
  return Op == toEQ || Op == toGE || Op == toGT || Op == toLE || Op == toLT || Op == toNE;
}

}  // namespace

bool IsAndOr(const TCVLExprToken* Token) noexcept {
  return Token != nullptr && Token->GetTokenType() == ttBINARY &&
         (Token->GetTokenOperator() == toAND || Token->GetTokenOperator() == toOR);
}

bool IsTextTest(const TCVLExprToken* Token) noexcept {
  if (Token == nullptr || Token->GetTokenType() != ttEXTBINARY) return false;
  const TCVLTokenOperator op = Token->GetTokenOperator();
  return op == toCONTAINS || op == toCONTAINSANY || op == toNOTCONTAINS || op == toNOTCONTAINSANY;
}

// The row count and row size stay 0 until SetOptimizeType reads them, so RewriteScans is only
// useful after it on the same object.
TFilterOptimizer::TFilterOptimizer(TCVLCompiledExpr& Expr)
    : FExpr(Expr),
      FCostOptimization(Expr.GetCostOptimization()),
      FThreshhold(Expr.GetNoIndexThreshhold()),
      FRowCount(0),
      FRowSize(0) {}

// Adds in 64 bits and clamps to the 32-bit range: 2,000,000,000 twice gives 2,147,483,647 instead
// of a negative count.
int32_t TFilterOptimizer::AddCounts(int32_t A, int32_t B) noexcept {
  const int64_t sum = int64_t{A} + B;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

// A 64-bit sum overflows only when both operands have the same sign, so the sign of A alone picks
// the limit to return.
int64_t TFilterOptimizer::AddCosts(int64_t A, int64_t B) noexcept {
  int64_t sum = 0;
  if (!__builtin_add_overflow(A, B, &sum)) return sum;
  return A > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Stores for each walked token whether a column lies in or below it. The old answers are dropped
// first, because the tree may have been rewritten since. An operand without a stored answer is
// searched directly by HasColumns.
void TFilterOptimizer::FindColumns(TCVLExprToken* Root) {
  FColumns.clear();
  WalkTokens(Root, TWalkShape::kExpression, [this](TCVLExprToken* token) {
    bool found = token->GetTokenType() == ttCOLUMNREF;
    const TCVLTokenType type = token->GetTokenType();
    if (type == ttBINARY || type == ttUNARY)
      found = found || HasColumns(token->GetLeftToken()) || HasColumns(token->GetRightToken());
    if (type == ttEXTBINARY || type == ttFUNCREF || type == ttROWVALUE)
      for (int32_t i = 0; i < token->GetNumArguments() && !found; ++i)
        found = HasColumns(token->GetArgumentTokens(i));
    FColumns[token] = found;
  });
}

bool TFilterOptimizer::HasColumns(const TCVLExprToken* Token) const {
  if (Token == nullptr) return false;
  const auto found = FColumns.find(Token);
  return found != FColumns.end() ? found->second : ContainsColumns(Token);
}

// ---- Normalization ----

void TFilterOptimizer::Normalize(TCVLExprToken* Root, bool CaseInsensitiveMatch, bool NoPartialMatch) {
  // One pass is enough: the rewrites below swap sides or change a constant, and neither alters
  // whether a token holds columns.
  FindColumns(Root);
  // The walk keeps its own stack, so a long chain of ANDs does not deepen the call stack.
  std::vector<TCVLExprToken*> pending{Root};
  const auto walk = [&pending](TCVLExprToken* Token) {
    if (Token != nullptr) pending.push_back(Token);
  };
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    switch (token->GetTokenType()) {
      case ttUNARY:
        walk(token->GetLeftToken());
        break;
      case ttFUNCREF:
      case ttROWVALUE:
        for (int32_t i = 0; i < token->GetNumArguments(); ++i) walk(token->GetArgumentTokens(i));
        break;
      case ttEXTBINARY:
        // The bit is only written when it is not yet set, so a false CaseInsensitiveMatch cannot
        // clear one set earlier.
        if (TCVLExprToken* tested = token->GetNumArguments() > 0 ? token->GetArgumentTokens(0) : nullptr)
          if (!tested->GetIgnoreCase()) tested->SetIgnoreCase(CaseInsensitiveMatch);
        for (int32_t i = 0; i < token->GetNumArguments(); ++i) walk(token->GetArgumentTokens(i));
        break;
      case ttBINARY: {
        TCVLExprToken* left = token->GetLeftToken();
        TCVLExprToken* right = token->GetRightToken();
        // A comparison with columns on both sides or on neither has no side to move, so it is
        // walked like any other binary token.
        if (!IsComparison(token->GetTokenOperator()) || left == nullptr || right == nullptr ||
            HasColumns(left) == HasColumns(right)) {
          walk(left);
          walk(right);
        } else {
          NormalizeComparison(token, CaseInsensitiveMatch, NoPartialMatch);
        }
        break;
      }
      default:
        break;
    }
  }
}

// A comparison with columns on one side only.
void TFilterOptimizer::NormalizeComparison(TCVLExprToken* Token, bool CaseInsensitiveMatch,
                                           bool NoPartialMatch) {
  // The caller ensures that exactly one side has columns. The operands and the operator are read
  // after this call, since it may change them.
  if (!HasColumns(Token->GetLeftToken())) ReverseBinaryTokenOperator(Token);
  TCVLExprToken* left = Token->GetLeftToken();
  TCVLExprToken* right = Token->GetRightToken();
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (right->GetTokenType() != ttCONST || right->GetDataType() != kTypeChar || (op != toEQ && op != toNE))
    return;
  if (!left->GetIgnoreCase()) left->SetIgnoreCase(CaseInsensitiveMatch);
  const std::u16string& text = right->GetTokenConstant();
  // A nonzero partial length marks a comparison that already has its prefix, so a second pass
  // leaves it alone. Only a star at the very end counts: 'a*b' stays a plain comparison.
  if (Token->GetPartialLength() != 0 || NoPartialMatch || text.empty() || text.back() != kWildcard) return;
  const size_t kept = text.find_last_not_of(kWildcard);
  if (kept == std::u16string::npos) {
    // Only wildcards: any value matches, so the comparison is a NULL test;
    // "<> '*'" matches none, so it tests for NULL.
    Token->SetLeftToken(nullptr);
    // Both operands are unhooked before they are added as arguments, so the token refers to them
    // in one place only.
    Token->SetRightToken(nullptr);
    Token->SetTokenType(ttEXTBINARY);
    Token->SetTokenOperator(op == toEQ ? toISNOTNULL : toISNULL);
    Token->SetNumArguments(0);
    // The column side goes in first, as the tested value that the optimizer looks for in an IS
    // NULL token.
    Token->AddArgument(left);
    right->SetDataType(kTypeUnknown);
    right->SetTokenConstant(u"NULL");
    Token->AddArgument(right);
    return;
  }
  // All trailing stars go, inner ones stay: 'ab**' has its last other character at 1, giving 'ab'
  // and length 2, while 'a*b*' gives 'a*b' and length 3.
  Token->SetPartialLength(static_cast<int32_t>(kept + 1));
  right->SetTokenConstant(text.substr(0, kept + 1));
}

}  // namespace analysis
}  // namespace cvl
