// The FROM tables of a query token, listed in place: a query lists them
// several times at each execution, and a list of a few needs no heap.
//
// Private to the cursors area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"

namespace cvl {

/// The table tokens of Query's FROM slot in order, empty slots left out.
class TCVLFromTables {
 public:
  explicit TCVLFromTables(const TCVLExprToken* Query) {
    if (Query == nullptr || kQueryFrom >= Query->GetNumArguments()) return;
    const TCVLExprToken* from = Query->GetArgumentTokens(kQueryFrom);
    for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i)
      if (TCVLExprToken* table = from->GetArgumentTokens(i)) FTables.push_back(table);
  }

  TCVLExprToken* const* begin() const noexcept { return FTables.begin(); }
  TCVLExprToken* const* end() const noexcept { return FTables.end(); }
  size_t size() const noexcept { return FTables.size(); }
  bool empty() const noexcept { return FTables.empty(); }
  TCVLExprToken* front() const noexcept { return FTables.front(); }
  TCVLExprToken* operator[](size_t Index) const noexcept { return FTables[Index]; }

 private:
  TCVLTokenList<TCVLExprToken*> FTables;
};

}  // namespace cvl
