// Reading the slots of query token trees: what the catalog's query
// classification and result-table builders share. Private to config/.
#pragma once

#include <cstdint>

#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl::querytokens {

/// Slot Index of Token, null when the token has no such slot.
inline const TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

/// A clause that is there and holds items.
inline bool Present(const TCVLExprToken* Clause) {
  return Clause != nullptr && Clause->GetNumArguments() > 0;
}

/// The set operator before Query (toNONE when none).
inline TCVLTokenOperator SetOperation(const TCVLExprToken* Query) {
  const TCVLExprToken* operation = Slot(Query, kQuerySetOperation);
  return operation != nullptr ? operation->GetTokenOperator() : toNONE;
}

/// EXCEPT, INTERSECT and UNION (not their ALL forms).
inline bool DistinctOperation(TCVLTokenOperator Operation) {
  return Operation == toEXCEPT || Operation == toINTERSECT || Operation == toUNION;
}

inline bool AnySetOperation(TCVLTokenOperator Operation) {
  return DistinctOperation(Operation) || Operation == toEXCEPTALL || Operation == toINTERSECTALL ||
         Operation == toUNIONALL;
}

/// The ORDER BY clause that orders Query's result: its own, or, for the
/// first query of a set operation, the one the chain's last query carries
/// (only the last query reads an ORDER BY, and it orders the combined rows).
inline const TCVLExprToken* ResultOrderBy(const TCVLExprToken* Query) {
  const TCVLExprToken* own = Slot(Query, kQueryOrderBy);
  if (Present(own) || AnySetOperation(SetOperation(Query))) return own;
  const TCVLExprToken* last = Query;
  while (const TCVLExprToken* next = Slot(last, kQueryNext)) last = next;
  return last != Query ? Slot(last, kQueryOrderBy) : own;
}

/// The RANGE clause that limits Query's rows: its own, or, for the first
/// query of a set operation, the one the chain's last query carries (it
/// stands after the last query and limits the combined rows, as its ORDER
/// BY orders them); none for a later query of the chain.
inline const TCVLExprToken* ResultRange(const TCVLExprToken* Query) {
  if (AnySetOperation(SetOperation(Query))) return nullptr;
  const auto range = [](const TCVLExprToken* Member) -> const TCVLExprToken* {
    for (int32_t i = kQueryFirstHint; Member != nullptr && i < Member->GetNumArguments(); ++i) {
      const TCVLExprToken* hint = Member->GetArgumentTokens(i);
      if (hint != nullptr && hint->GetTokenOperator() == toRANGE) return hint;
    }
    return nullptr;
  };
  if (const TCVLExprToken* own = range(Query)) return own;
  const TCVLExprToken* last = Query;
  while (const TCVLExprToken* next = Slot(last, kQueryNext)) last = next;
  return last != Query ? range(last) : nullptr;
}

inline bool IsColumnReference(const TCVLExprToken* Token) {
  return Token != nullptr && Token->GetTokenType() == ttCOLUMNREF;
}

}  // namespace cvl::querytokens
