// Walks over token trees without recursion, children before their parent,
// shared by the compiled expression and the validater.
#pragma once

#include <utility>
#include <vector>

#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"

namespace cvl::analysis {

/// Which children a walk descends into.
enum class TWalkShape {
  /// Left operand, right operand, then every argument, of every token.
  kWholeTree,
  /// The operands of binary and unary tokens and the arguments of extended
  /// operators, function calls and row values; everything else is a leaf.
  kExpression,
};

/// Calls Visit for every token of Root's subtree in the order left subtree,
/// right subtree, arguments in order, then the token itself.
template <typename TVisit>
void WalkTokens(TCVLExprToken* Root, TWalkShape Shape, TVisit&& Visit) {
  if (Root == nullptr) return;
  TCVLTokenStack<std::pair<TCVLExprToken*, bool>> stack;  // token, children already pushed
  stack.emplace_back(Root, false);
  while (!stack.empty()) {
    auto [token, expanded] = stack.back();
    if (expanded) {
      stack.pop_back();
      Visit(token);
      continue;
    }
    stack.back().second = true;
    const TCVLTokenType type = token->GetTokenType();
    const bool operands = Shape == TWalkShape::kWholeTree || type == ttBINARY || type == ttUNARY;
    const bool arguments =
        Shape == TWalkShape::kWholeTree || type == ttEXTBINARY || type == ttFUNCREF || type == ttROWVALUE;
    if (arguments)
      for (int32_t i = token->GetNumArguments() - 1; i >= 0; --i)
        if (TCVLExprToken* arg = token->GetArgumentTokens(i)) stack.emplace_back(arg, false);
    if (operands) {
      if (TCVLExprToken* right = token->GetRightToken()) stack.emplace_back(right, false);
      if (TCVLExprToken* left = token->GetLeftToken()) stack.emplace_back(left, false);
    }
  }
}

}  // namespace cvl::analysis
