// The argument positions of the token kinds that the analysis area reads,
// and small tree helpers shared by its sources. Every position the area
// uses is named here, in one place, so that it can follow the parser's own
// names for them.
#pragma once

#include <cstdint>

#include "sql/cvlexprtoken.h"

namespace cvl::analysis {

// A query (ttQUERY).
inline constexpr int32_t kQueryParamListSlot = 0;     ///< declared dynamic parameters
inline constexpr int32_t kQuerySetOperationSlot = 1;  ///< UNION, EXCEPT ... clause
inline constexpr int32_t kQuerySelectListSlot = 2;
inline constexpr int32_t kQueryFromSlot = 6;

// Extended binary operators (ttEXTBINARY).
inline constexpr int32_t kTestedValueSlot = 0;  ///< the value that LIKE, IN, BETWEEN, CONTAINS test
inline constexpr int32_t kPatternSlot = 1;      ///< LIKE pattern, CONTAINS search text
inline constexpr int32_t kEscapeSlot = 2;       ///< LIKE escape character

// A data type (ttDATATYPE).
inline constexpr int32_t kDataTypeLengthSlot = 0;     ///< length (character, bytes)
inline constexpr int32_t kDataTypeCollationSlot = 1;  ///< collation (character, CLOB)
inline constexpr int32_t kDataTypeScaleSlot = 1;      ///< scale (Decimal)

/// Argument Index of Token, or null when Token is null or has no such slot.
inline TCVLExprToken* ArgumentOf(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

}  // namespace cvl::analysis
