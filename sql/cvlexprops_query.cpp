// Token-tree operations: numbering, reordering and checking the tables and
// joins of a query's FROM list.
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "sql/cvlexprops.h"
#include "sql/internal/cvlexpropsimpl.h"

namespace cvl {

using exprops::Slot;
using exprops::SlotCount;

namespace {

TCVLExprToken* FromClause(const TCVLExprToken* query) {
  return Slot(query, kQueryFrom);
}

TCVLExprToken* JoinClause(const TCVLExprToken* table) {
  return Slot(table, kTableJoins);
}

// Index of Node among the arguments of Clause, or -1.
int32_t IndexOf(const TCVLExprToken* clause, const TCVLExprToken* node) {
  for (int32_t i = 0; i < SlotCount(clause); ++i)
    if (clause->GetArgumentTokens(i) == node) return i;
  return -1;
}

bool IsOuterJoin(TCVLTokenOperator op) noexcept {
  return op == toLEFTOUTERJOIN || op == toRIGHTOUTERJOIN;
}

// The join in Parent's join clause of kind Kind that targets Table, or null.
TCVLExprToken* FindJoin(const TCVLExprToken* parent, TCVLTokenOperator kind, const TCVLExprToken* table) {
  const TCVLExprToken* joins = JoinClause(parent);
  for (int32_t i = 0; i < SlotCount(joins); ++i) {
    TCVLExprToken* join = joins->GetArgumentTokens(i);
    if (join && join->GetTokenOperator() == kind && join->GetTargetToken() == table) return join;
  }
  return nullptr;
}

// Table's join clause, created as an empty clause in slot 2 when the table
// has none.
TCVLExprToken* RequireJoinClause(TCVLExprToken* table) {
  if (TCVLExprToken* joins = JoinClause(table)) return joins;
  if (table->GetNumArguments() <= kTableJoins) table->SetNumArguments(kTableJoins + 1);
  auto joins = std::make_unique<TCVLExprToken>();
  joins->SetTokenType(ttCLAUSE);
  table->SetArgument(kTableJoins, joins.get());
  return joins.release();
}

// One link of a join chain: Parent holds Join, which targets Table.
struct JoinLink {
  TCVLExprToken* table;
  TCVLExprToken* parent;
  TCVLExprToken* join;
};

// Makes Table the start of the join that led to it from Parent (one level
// of FlipJoins, after the parent's own chain has been reversed).
void FlipJoinLink(TCVLExprToken* query, const JoinLink& link, bool keepPosition) {
  TCVLExprToken* parentJoins = JoinClause(link.parent);
  const bool parentHadMore = SlotCount(parentJoins) > 1;
  TCVLExprToken* join = link.join;
  const int32_t at = IndexOf(parentJoins, join);
  if (at >= 0) parentJoins->DeleteArgument(at);
  if (join->GetTokenOperator() == toRIGHTOUTERJOIN) join->SetTokenOperator(toLEFTOUTERJOIN);
  join->SetTargetToken(link.parent);
  FlipJoinTokens(Slot(join, kJoinCondition));

  TCVLExprToken* tableJoins = RequireJoinClause(link.table);
  int32_t insertAt = keepPosition ? join->GetPosition() : GetJoinPosition(link.table, join);
  insertAt = std::clamp(insertAt, 0, tableJoins->GetNumArguments());
  tableJoins->InsertArgument(insertAt, join);

  FlipTables(query, link.parent, link.table, parentHadMore);
  if (parentHadMore) {
    for (int32_t i = 0; i < tableJoins->GetNumArguments(); ++i) {
      const TCVLExprToken* other = tableJoins->GetArgumentTokens(i);
      if (other && other->GetTargetToken() != link.parent && other->GetTargetToken())
        FlipTables(query, link.parent, other->GetTargetToken(), true);
    }
  }
}

// The tables in the order the join walk reads them: it starts at the first
// FROM table and takes each table's joins in order, a join's target
// followed by the tables below it.
std::vector<const TCVLExprToken*> WalkOrder(const TCVLExprToken* Query) {
  std::vector<const TCVLExprToken*> order;
  const TCVLExprToken* first = Slot(FromClause(Query), 0);
  std::vector<const TCVLExprToken*> pending;
  if (first != nullptr) pending.push_back(first);
  std::unordered_set<const TCVLExprToken*> visited;
  while (!pending.empty()) {
    const TCVLExprToken* table = pending.back();
    pending.pop_back();
    if (table == nullptr || !visited.insert(table).second) continue;
    order.push_back(table);
    const TCVLExprToken* joins = JoinClause(table);
    for (int32_t i = SlotCount(joins) - 1; i >= 0; --i)
      if (const TCVLExprToken* join = joins->GetArgumentTokens(i)) pending.push_back(join->GetTargetToken());
  }
  return order;
}

// Whether Table comes before Target in Order (a table not in it comes
// after every table).
bool ReadBefore(const std::vector<const TCVLExprToken*>& Order, const TCVLExprToken* Table,
                const TCVLExprToken* Target) {
  const auto table = std::find(Order.begin(), Order.end(), Table);
  return table != Order.end() && table < std::find(Order.begin(), Order.end(), Target);
}

// Position of Table in From when it is current, else its index found by
// identity (-1 when it is not in the list).
int32_t CurrentPosition(const TCVLExprToken* from, const TCVLExprToken* table) {
  const int32_t position = table->GetPosition();
  if (Slot(from, position) == table) return position;
  return IndexOf(from, table);
}

}  // namespace

TCVLExprToken* GetParentTableToken(const TCVLExprToken* Query, TCVLTokenOperator JoinKind,
                                   const TCVLExprToken* Table) {
  const TCVLExprToken* from = FromClause(Query);
  for (int32_t i = 0; i < SlotCount(from); ++i) {
    TCVLExprToken* candidate = from->GetArgumentTokens(i);
    if (candidate && FindJoin(candidate, JoinKind, Table)) return candidate;
  }
  return nullptr;
}

void SetTablePositions(TCVLExprToken* Query, bool NumberJoins) {
  const TCVLExprToken* from = FromClause(Query);
  for (int32_t i = 0; i < SlotCount(from); ++i) {
    TCVLExprToken* table = from->GetArgumentTokens(i);
    if (!table) continue;
    table->SetPosition(i);
    if (!NumberJoins) continue;
    const TCVLExprToken* joins = JoinClause(table);
    for (int32_t k = 0; k < SlotCount(joins); ++k)
      if (TCVLExprToken* join = joins->GetArgumentTokens(k)) join->SetPosition(k);
  }
}

bool TargetOfJoin(const TCVLExprToken* Query, const TCVLExprToken* Excluded, const TCVLExprToken* Table) {
  const TCVLExprToken* from = FromClause(Query);
  for (int32_t i = 0; i < SlotCount(from); ++i) {
    const TCVLExprToken* candidate = from->GetArgumentTokens(i);
    if (!candidate || candidate == Excluded) continue;
    const TCVLExprToken* joins = JoinClause(candidate);
    for (int32_t k = 0; k < SlotCount(joins); ++k) {
      const TCVLExprToken* join = joins->GetArgumentTokens(k);
      if (join && join != Excluded && join->GetTargetToken() == Table) return true;
    }
  }
  return false;
}

bool TargetOfInnerJoin(const TCVLExprToken* Query, const TCVLExprToken* Table) {
  return GetParentTableToken(Query, toINNERJOIN, Table) != nullptr;
}

bool TargetOfOuterJoin(const TCVLExprToken* Query, TCVLTokenOperator JoinKind, const TCVLExprToken* Table) {
  // Back along the chain of inner joins that reaches Table; each table is
  // visited once, so a malformed cycle ends the search.
  std::unordered_set<const TCVLExprToken*> visited;
  for (const TCVLExprToken* table = Table; table && visited.insert(table).second;
       table = GetParentTableToken(Query, toINNERJOIN, table)) {
    if (GetParentTableToken(Query, JoinKind, table)) return true;
  }
  return false;
}

int32_t GetJoinPosition(const TCVLExprToken* Table, const TCVLExprToken* Join) {
  const TCVLExprToken* joins = JoinClause(Table);
  int32_t remembered = -1;
  for (int32_t i = SlotCount(joins) - 1; i >= 0; --i) {
    const TCVLExprToken* existing = joins->GetArgumentTokens(i);
    if (!existing) continue;
    if (JoinDependsUponTable(Join, existing->GetTargetToken())) return i + 1;
    if (Join && Join->GetTokenOperator() == toINNERJOIN && IsOuterJoin(existing->GetTokenOperator()))
      remembered = i;
  }
  return remembered >= 0 ? remembered : 0;
}

bool FlipJoins(TCVLExprToken* Query, TCVLTokenOperator JoinKind, TCVLExprToken* Table, bool KeepPosition) {
  // The chain of parents is found first, from Table outward; then it is
  // reversed from its far end inward, so that each parent already starts
  // its own chain when the link below it is turned round.
  std::vector<JoinLink> chain;
  std::unordered_set<const TCVLExprToken*> visited;
  for (TCVLExprToken* table = Table; table && visited.insert(table).second;) {
    TCVLExprToken* parent = GetParentTableToken(Query, JoinKind, table);
    TCVLExprToken* join = parent ? FindJoin(parent, JoinKind, table) : nullptr;
    if (!parent) {
      parent = GetParentTableToken(Query, toCROSSJOIN, table);
      join = parent ? FindJoin(parent, toCROSSJOIN, table) : nullptr;
    }
    if (!parent) break;
    chain.push_back({table, parent, join});
    table = parent;
  }
  if (chain.empty()) return false;
  for (size_t i = chain.size(); i-- > 0;) FlipJoinLink(Query, chain[i], i == 0 && KeepPosition);
  return true;
}

void FlipTables(TCVLExprToken* Query, TCVLExprToken* First, TCVLExprToken* Second, bool Move) {
  TCVLExprToken* from = FromClause(Query);
  if (!from || !First || !Second) return;
  const int32_t first = CurrentPosition(from, First);
  const int32_t second = CurrentPosition(from, Second);
  if (first < 0 || second < 0) return;
  if (Move) {
    from->DeleteArgument(second);
    from->InsertArgument(std::min(first, from->GetNumArguments()), Second);
  } else {
    from->SetArgument(first, Second);
    from->SetArgument(second, First);
  }
  SetTablePositions(Query, false);
}

bool ValidateTableJoinPosition(const TCVLExprToken* Query, const TCVLExprToken* Table,
                               const TCVLExprToken* Join) {
  const TCVLExprToken* from = FromClause(Query);
  if (!from || !Table || !Join) return true;
  const int32_t position = CurrentPosition(from, Table);
  if (position < 0) return true;
  const TCVLExprToken* target = Join->GetTargetToken();
  const int32_t targetPosition = target != nullptr ? CurrentPosition(from, target) : -1;
  // While joins are being turned round the walk may not reach every table
  // yet: then only the FROM order speaks.
  const std::vector<const TCVLExprToken*> walk = WalkOrder(Query);
  const bool whole = static_cast<int32_t>(walk.size()) == from->GetNumArguments();
  for (int32_t i = 0; i < from->GetNumArguments(); ++i) {
    const TCVLExprToken* other = from->GetArgumentTokens(i);
    if (!other || other == target || !JoinDependsUponTable(Join, other)) continue;
    // A table after the driver is out of scope, unless it stands before the
    // target and the walk reads it first (the target of a join before this
    // one in the same list). A whole walk must read every table the
    // condition reads before the target.
    const bool readFirst = ReadBefore(walk, other, target);
    if (i > position && (i > targetPosition || !readFirst)) return false;
    if (whole && !readFirst) return false;
  }
  return true;
}

bool ValidateTablePositions(const TCVLExprToken* Query) {
  const TCVLExprToken* from = FromClause(Query);
  for (int32_t i = 0; i < SlotCount(from); ++i) {
    const TCVLExprToken* table = from->GetArgumentTokens(i);
    const TCVLExprToken* joins = JoinClause(table);
    for (int32_t k = 0; k < SlotCount(joins); ++k) {
      const TCVLExprToken* join = joins->GetArgumentTokens(k);
      if (join && !ValidateTableJoinPosition(Query, table, join)) return false;
    }
  }
  return true;
}

}  // namespace cvl
