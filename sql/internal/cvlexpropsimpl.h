// Helpers shared by the token-tree operations; not part of the interface.
#pragma once

#include <cstdint>

#include "sql/cvlexprtoken.h"

namespace cvl::exprops {

// Query slots and FROM-table slots that the operations read.
inline constexpr int32_t kQuerySetOperation = 1;
inline constexpr int32_t kQuerySelectList = 2;
inline constexpr int32_t kQueryFrom = 6;
inline constexpr int32_t kQueryWhere = 7;
inline constexpr int32_t kQueryHaving = 9;
inline constexpr int32_t kQueryFirstHint = 12;
inline constexpr int32_t kTableDerivedQuery = 0;
inline constexpr int32_t kTableConditions = 1;
inline constexpr int32_t kTableJoins = 2;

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
