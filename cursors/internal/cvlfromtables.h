// The FROM tables of a query token, listed in place: a query lists them
// several times at each execution, and a list of a few needs no heap.
//
// Private to the cursors area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

/// The table tokens of Query's FROM slot in order, empty slots left out.
class TCVLFromTables {
 public:
  explicit TCVLFromTables(const TCVLExprToken* Query) {
    if (Query == nullptr || kQueryFrom >= Query->GetNumArguments()) return;
    const TCVLExprToken* from = Query->GetArgumentTokens(kQueryFrom);
    for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i)
      if (TCVLExprToken* table = from->GetArgumentTokens(i)) Add(table);
  }

  TCVLExprToken* const* begin() const noexcept { return Data(); }
  TCVLExprToken* const* end() const noexcept { return Data() + FCount; }
  size_t size() const noexcept { return FCount; }
  bool empty() const noexcept { return FCount == 0; }
  TCVLExprToken* front() const noexcept { return Data()[0]; }
  TCVLExprToken* operator[](size_t Index) const noexcept { return Data()[Index]; }

 private:
  void Add(TCVLExprToken* Table) {
    if (FMore.empty() && FCount < FFew.size()) {
      FFew[FCount++] = Table;
      return;
    }
    if (FMore.empty()) FMore.assign(FFew.begin(), FFew.end());
    FMore.push_back(Table);
    ++FCount;
  }
  TCVLExprToken* const* Data() const noexcept { return FMore.empty() ? FFew.data() : FMore.data(); }

  std::array<TCVLExprToken*, 8> FFew{};
  std::vector<TCVLExprToken*> FMore;
  size_t FCount = 0;
};

}  // namespace cvl
