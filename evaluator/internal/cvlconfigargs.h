// The names a configuration statement's slots hold: the object and its new
// name, and the names listed in a clause (roles, users, grantees).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "evaluator/internal/cvlevaltokens.h"
#include "sql/cvlexprtoken.h"

namespace cvl::evaluator {

/// The name of the node in slot Index; empty when the slot is empty or
/// missing.
inline std::u16string NameOf(const TCVLExprToken* Token, int32_t Index) {
  const TCVLExprToken* argument = ArgumentOf(Token, Index);
  return argument != nullptr ? argument->GetName() : std::u16string();
}

/// Whether slot Index holds a node.
inline bool Present(const TCVLExprToken* Token, int32_t Index) {
  return ArgumentOf(Token, Index) != nullptr;
}

/// The names of the nodes listed in the clause of slot Index.
inline std::vector<std::u16string> NamesOf(const TCVLExprToken* Token, int32_t Index) {
  std::vector<std::u16string> names;
  const TCVLExprToken* clause = ArgumentOf(Token, Index);
  if (clause == nullptr) return names;
  for (int32_t i = 0; i < clause->GetNumArguments(); ++i) {
    const TCVLExprToken* item = clause->GetArgumentTokens(i);
    if (item != nullptr) names.push_back(item->GetName());
  }
  return names;
}

}  // namespace cvl::evaluator
