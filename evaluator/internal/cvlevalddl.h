// Token helpers of the catalog statements.
#pragma once

#include <cstdint>
#include <string>

#include "evaluator/internal/cvlevaltokens.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprtoken.h"

namespace cvl::evaluator {

/// The error of a statement the engine cannot run as written.
inline constexpr int32_t kDDLStatementError = 900;

inline TCVLExprToken* Arg(const TCVLExprToken* Token, int32_t Index) {
  return ArgumentOf(Token, Index);
}

/// The node in slot Index, which the statement's shape requires; error
/// 900 when a tree does not have it.
inline TCVLExprToken& Required(const TCVLExprToken* Token, int32_t Index) {
  TCVLExprToken* argument = ArgumentOf(Token, Index);
  if (argument == nullptr) throw ECVLException(kDDLStatementError, u"The statement lacks one of its parts");
  return *argument;
}

/// The name of the node in slot Index (empty when the slot is).
inline std::u16string NameAt(const TCVLExprToken* Token, int32_t Index) {
  const TCVLExprToken* argument = ArgumentOf(Token, Index);
  return argument != nullptr ? argument->GetName() : std::u16string();
}

/// The name in the last slot: the new name of a RENAME.
inline std::u16string LastName(const TCVLExprToken* Token) {
  return Token != nullptr ? NameAt(Token, Token->GetNumArguments() - 1) : std::u16string();
}

/// Whether a flag constant (WITH CHECK OPTION, READONLY, NO BACKUP FILES)
/// says yes.
inline bool FlagSet(const TCVLExprToken* Flag) {
  return Flag != nullptr && SameString(Flag->GetTokenConstant(), u"TRUE");
}

}  // namespace cvl::evaluator
