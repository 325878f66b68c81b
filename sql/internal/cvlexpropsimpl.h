// Helpers shared by the token-tree operations; not part of the interface.
#pragma once

#include <cstdint>

#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl::exprops {

/// Argument Index of Node; null when Node is null or has no such slot.
inline TCVLExprToken* Slot(const TCVLExprToken* Node, int32_t Index) {
  return Node && Index >= 0 && Index < Node->GetNumArguments() ? Node->GetArgumentTokens(Index) : nullptr;
}

/// The number of argument slots of Node; 0 for null.
inline int32_t SlotCount(const TCVLExprToken* Node) noexcept {
  return Node ? Node->GetNumArguments() : 0;
}

/// The six comparison operators.
inline bool IsComparisonOperator(TCVLTokenOperator Op) noexcept {
  return Op == toEQ || Op == toGE || Op == toGT || Op == toLE || Op == toLT || Op == toNE;
}

}  // namespace cvl::exprops
