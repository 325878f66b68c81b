// Small token-tree helpers shared by the evaluator's sources.
#pragma once

#include <cstdint>

#include "sql/cvlexprtoken.h"

namespace cvl::evaluator {

/// The node in slot Index of Token; null when Token is null or has fewer
/// slots (a slot that may be missing reads as empty).
inline TCVLExprToken* ArgumentOf(const TCVLExprToken* Token, int32_t Index) {
  return Token != nullptr && Index < Token->GetNumArguments() ? Token->GetArgumentTokens(Index) : nullptr;
}

}  // namespace cvl::evaluator
