// The rewrites of a typed condition tree: the cheapest condition of every
// AND moved first, and an AND operand that costs more than scanning the
// rows its partner yields turned into that scan.
#include <vector>

#include "analysis/internal/cvlfilteroptimizer.h"
#include "sql/cvlexprops.h"

namespace cvl::analysis {

namespace {

bool IsAnd(const TCVLExprToken* Token) noexcept {
  return IsAndOr(Token) && Token->GetTokenOperator() == toAND;
}

}  // namespace

bool TFilterOptimizer::RightIsCheaper(const TCVLExprToken* Left, const TCVLExprToken* Right) const {
  if (FCostOptimization && Left->GetOptimizeCost() != Right->GetOptimizeCost())
    return Right->GetOptimizeCost() < Left->GetOptimizeCost();
  if (Left->GetOptimizeType() != Right->GetOptimizeType())
    return Right->GetOptimizeType() > Left->GetOptimizeType();
  return true;
}

// The cheaper of two sides is taken at every nested AND, ties to the right;
// since the comparison is an order (cost, then type), that is the last of
// the cheapest conditions in text order, found here in one walk.
TCVLExprToken* TFilterOptimizer::GetSmallestCost(TCVLExprToken* Token, int32_t Level) const {
  TCVLExprToken* smallest = nullptr;
  std::vector<TCVLExprToken*> pending{Token};
  Token->SetLevel(Level);
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    TCVLExprToken* left = token->GetLeftToken();
    TCVLExprToken* right = token->GetRightToken();
    if (IsAnd(token) && left != nullptr && right != nullptr) {
      left->SetLevel(token->GetLevel() + 1);
      right->SetLevel(token->GetLevel() + 1);
      pending.push_back(right);
      pending.push_back(left);
    } else if (smallest == nullptr || RightIsCheaper(smallest, token)) {
      smallest = token;
    }
  }
  return smallest;
}

bool TFilterOptimizer::RewriteAnd(TCVLExprToken* Token) {
  TCVLExprToken* left = Token->GetLeftToken();
  TCVLExprToken* right = Token->GetRightToken();
  TCVLExprToken* leftCheapest = GetSmallestCost(left, 2);
  TCVLExprToken* rightCheapest = GetSmallestCost(right, 2);
  const bool deeperLeft = leftCheapest->GetLevel() > rightCheapest->GetLevel();
  const bool deeperRight = rightCheapest->GetLevel() > leftCheapest->GetLevel();
  if (!RightIsCheaper(leftCheapest, rightCheapest)) {
    if (!deeperLeft) return false;
    SwitchTokens(leftCheapest, rightCheapest);
    ReverseBinaryTokens(Token);
    return true;
  }
  if (deeperRight)
    SwitchTokens(leftCheapest, rightCheapest);
  else
    ReverseBinaryTokens(Token);
  return true;
}

bool TFilterOptimizer::Rewrite(TCVLExprToken* Root) {
  bool changed = false;
  std::vector<TCVLExprToken*> pending{Root};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    token->SetLevel(1);
    if (!IsAnd(token) || token->GetLeftToken() == nullptr || token->GetRightToken() == nullptr) continue;
    if (RewriteAnd(token)) changed = true;
    pending.push_back(token->GetRightToken());
    pending.push_back(token->GetLeftToken());
  }
  return changed;
}

// ---- Branches turned into scans ----

void TFilterOptimizer::RewriteScans(TCVLExprToken* Root) {
  if (!FCostOptimization) return;
  FindColumns(Root);
  struct TFrame {
    TCVLExprToken* Token;
    bool Expanded;
  };
  std::vector<TFrame> stack{{Root, false}};
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    TCVLExprToken* token = frame.Token;
    if (!IsAndOr(token) || !HasColumns(token) || token->GetLeftToken() == nullptr ||
        token->GetRightToken() == nullptr) {
      stack.pop_back();
      continue;
    }
    if (frame.Expanded) {
      stack.pop_back();
      RewriteScansOf(token);
      continue;
    }
    frame.Expanded = true;
    TCVLExprToken* left = token->GetLeftToken();
    stack.push_back({token->GetRightToken(), false});
    stack.push_back({left, false});
  }
}

void TFilterOptimizer::RewriteScansOf(TCVLExprToken* Token) {
  TCVLExprToken* left = Token->GetLeftToken();
  TCVLExprToken* right = Token->GetRightToken();
  const auto combine = [&] {
    Token->SetOptimizeCost(AddCosts(left->GetOptimizeCost(), right->GetOptimizeCost()));
    Token->SetOptimizeType(Token->GetTokenOperator() == toAND
                               ? EvaluateAndOptimizeTypes(left->GetOptimizeType(), right->GetOptimizeType())
                               : EvaluateOrOptimizeTypes(left->GetOptimizeType(), IsTextTest(left),
                                                         right->GetOptimizeType(), IsTextTest(right)));
    SetOptimizeName(Token);
  };
  if (Token->GetTokenOperator() == toOR || IsTextTest(left) || IsTextTest(right) ||
      left->GetOptimizeCost() == right->GetOptimizeCost()) {
    combine();
    return;
  }
  // The dearer operand is scanned over the rows the cheaper one yields
  // when that costs less; the cheaper one comes first.
  const bool rightDearer = right->GetOptimizeCost() > left->GetOptimizeCost();
  TCVLExprToken* cheaper = rightDearer ? left : right;
  TCVLExprToken* dearer = rightDearer ? right : left;
  if (dearer->GetOptimizeCost() <= int64_t{cheaper->GetOptimizeCount()} * FRowSize) return;
  MakeScan(dearer, cheaper->GetOptimizeCount());
  Token->SetOptimizeCount(cheaper->GetOptimizeCount());
  combine();
  if (!rightDearer) ReverseBinaryTokens(Token);
}

}  // namespace cvl::analysis
