// Token-tree operations: what an expression contains, column iteration, the
// leftmost node, table dependencies and the walks to enclosing nodes.
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/cvlnumtext.h"
#include "sql/cvlexprops.h"
#include "sql/cvltokenstack.h"
#include "sql/internal/cvlexpropsimpl.h"

namespace cvl {

using exprops::IsComparisonOperator;
using exprops::Slot;
using exprops::SlotCount;

namespace {

// The nodes the expression walk descends into: binary and unary nodes
// through their operands, extended binary, function and row-value nodes
// through their arguments.
bool WalksArguments(const TCVLExprToken* node) noexcept {
  const TCVLTokenType type = node->GetTokenType();
  return type == ttEXTBINARY || type == ttFUNCREF || type == ttROWVALUE;
}

// Pushes the children the walk visits next, so that they pop in order.
void PushWalkChildren(const TCVLExprToken* node, TCVLTokenStack<const TCVLExprToken*>& pending) {
  const TCVLTokenType type = node->GetTokenType();
  if (type == ttBINARY) {
    if (node->GetRightToken()) pending.push_back(node->GetRightToken());
    if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
  } else if (type == ttUNARY) {
    if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
  } else if (WalksArguments(node)) {
    for (int32_t i = node->GetNumArguments() - 1; i >= 0; --i)
      if (const TCVLExprToken* arg = node->GetArgumentTokens(i)) pending.push_back(arg);
  }
}

// The first node of the walk, in pre-order from Expression, for which hit
// answers true; null when none does.
template <typename Hit>
const TCVLExprToken* FindInWalk(const TCVLExprToken* expression, Hit&& hit) {
  TCVLTokenStack<const TCVLExprToken*> pending;
  if (expression) pending.push_back(expression);
  while (!pending.empty()) {
    const TCVLExprToken* node = pending.back();
    pending.pop_back();
    if (hit(node)) return node;
    PushWalkChildren(node, pending);
  }
  return nullptr;
}

// Whether a starts later in the text than b (a later line, or a later
// column on the same line).
bool StartsAfter(const TCVLExprToken* a, const TCVLExprToken* b) noexcept {
  return a->GetLine() > b->GetLine() || (a->GetLine() == b->GetLine() && a->GetCol() > b->GetCol());
}

// Whether a starts earlier in the text than b.
bool StartsBefore(const TCVLExprToken* a, const TCVLExprToken* b) noexcept {
  return a->GetLine() < b->GetLine() || (a->GetLine() == b->GetLine() && a->GetCol() < b->GetCol());
}

// A column reference of the walk bound to Table.
bool WalkRefersToTable(const TCVLExprToken* expression, const TCVLExprToken* table) {
  return FindInWalk(expression, [table](const TCVLExprToken* n) {
           return n->GetTokenType() == ttCOLUMNREF && n->GetSourceToken() == table;
         }) != nullptr;
}

}  // namespace

// ---- Expression predicates ----

bool IsAggregateOperator(TCVLTokenOperator Op) noexcept {
  return Op == toAVG || Op == toCOUNT || Op == toLIST || Op == toMAX || Op == toMIN || Op == toRUNSUM ||
         Op == toSTDDEV || Op == toSUM || Op == toSUMSQUARE;
}

bool ContainsFunctions(const TCVLExprToken* Expression) {
  return FindInWalk(Expression, [](const TCVLExprToken* n) {
           return n->GetTokenType() == ttFUNCREF && n->GetTokenOperator() == toUDF;
         }) != nullptr;
}

bool ContainsColumns(const TCVLExprToken* Expression) {
  return FindInWalk(Expression, [](const TCVLExprToken* n) { return n->GetTokenType() == ttCOLUMNREF; }) !=
         nullptr;
}

bool ContainsSelectColumns(const TCVLExprToken* Expression) {
  return FindInWalk(Expression,
                    [](const TCVLExprToken* n) { return n->GetTokenType() == ttSELECTCOLUMNREF; }) != nullptr;
}

bool ContainsAggregates(const TCVLExprToken* Expression) {
  return FindInWalk(Expression, [](const TCVLExprToken* n) {
           return n->GetTokenType() == ttFUNCREF && IsAggregateOperator(n->GetTokenOperator());
         }) != nullptr;
}

bool ContainsQueries(const TCVLExprToken* Expression) {
  return FindInWalk(Expression, [](const TCVLExprToken* n) { return n->GetTokenType() == ttQUERY; }) !=
         nullptr;
}

bool ContainsCorrelatedQueries(const TCVLExprToken* Expression) {
  return FindInWalk(Expression, [](const TCVLExprToken* n) {
           return n->GetTokenType() == ttQUERY && n->GetTokenOperator() == toCORRELATED;
         }) != nullptr;
}

bool ContainsCorrelatedColumns(const TCVLExprToken* Expression) {
  // The walk never enters a query, so every column it meets has the
  // expression's own enclosing query.
  const TCVLExprToken* from = Slot(GetParentQueryToken(Expression), kQueryFrom);
  if (!from) return false;
  return FindInWalk(Expression, [from](const TCVLExprToken* n) {
           return n->GetTokenType() == ttCOLUMNREF && n->GetSourceToken() != Slot(from, 0);
         }) != nullptr;
}

bool ContainsInputParams(const TCVLExprToken* Expression) {
  TCVLTokenStack<const TCVLExprToken*> pending;
  if (Expression) pending.push_back(Expression);
  auto push = [&pending](const TCVLExprToken* n) {
    if (n) pending.push_back(n);
  };
  auto pushArguments = [&push](const TCVLExprToken* n) {
    for (int32_t i = 0; i < SlotCount(n); ++i) push(n->GetArgumentTokens(i));
  };
  while (!pending.empty()) {
    const TCVLExprToken* node = pending.back();
    pending.pop_back();
    const TCVLTokenType type = node->GetTokenType();
    if (type == ttDYNPARAMREF) {
      const TCVLExprToken* param = node->GetSourceToken();
      if (param && (param->GetTokenOperator() == toINPUT || param->GetTokenOperator() == toINPUTOUTPUT))
        return true;
    } else if (type == ttJOIN) {
      pushArguments(node);
    } else if (type == ttQUERY) {
      const TCVLExprToken* selectList = Slot(node, kQuerySelectList);
      for (int32_t i = 0; i < SlotCount(selectList); ++i)
        push(Slot(selectList->GetArgumentTokens(i), kSelectColumnExpression));
      const TCVLExprToken* from = Slot(node, kQueryFrom);
      for (int32_t i = 0; i < SlotCount(from); ++i) {
        const TCVLExprToken* table = from->GetArgumentTokens(i);
        push(Slot(table, kTableDerivedQuery));
        pushArguments(Slot(table, kTableConditions));
        pushArguments(Slot(table, kTableJoins));
      }
      pushArguments(Slot(node, kQueryWhere));
      push(Slot(node, kQueryHaving));
      for (int32_t i = kQueryFirstHint; i < SlotCount(node); ++i) {
        const TCVLExprToken* hint = node->GetArgumentTokens(i);
        if (hint && hint->GetTokenType() == ttCLAUSE && hint->GetTokenOperator() == toRANGE)
          pushArguments(hint);
      }
    } else {
      PushWalkChildren(node, pending);
    }
  }
  return false;
}

bool ContainsAllColumnReferences(const TCVLExprToken* Node) {
  if (!Node) return false;
  if (Node->GetTokenType() == ttCOLUMNREF) return true;
  if (Node->GetTokenType() != ttROWVALUE) return false;
  for (int32_t i = 0; i < Node->GetNumArguments(); ++i) {
    const TCVLExprToken* arg = Node->GetArgumentTokens(i);
    if (!arg || arg->GetTokenType() != ttCOLUMNREF) return false;
  }
  return true;
}

// ---- Tables of an expression ----

namespace {

// What ReferencesMultipleTables needs to know of a subtree: whether it holds
// column references, and up to two distinct tables of the expression's own
// query that they are bound to (two suffice to find a pair that differs).
struct ColumnTables {
  bool hasColumns = false;
  const TCVLExprToken* tables[2] = {nullptr, nullptr};
  int32_t count = 0;

  void Add(const TCVLExprToken* table) {
    for (int32_t i = 0; i < count; ++i)
      if (tables[i] == table) return;
    if (count < 2) tables[count++] = table;
  }
  void Merge(const ColumnTables& other) {
    hasColumns = hasColumns || other.hasColumns;
    for (int32_t i = 0; i < other.count; ++i) Add(other.tables[i]);
  }
};

// Some column of a and some column of b are bound to different tables.
bool DifferentTables(const ColumnTables& a, const ColumnTables& b) {
  if (a.count == 0 || b.count == 0) return false;
  ColumnTables both = a;
  both.Merge(b);
  return both.count > 1;
}

}  // namespace

bool ReferencesMultipleTables(const TCVLExprToken* Expression) {
  if (!Expression) return false;
  const TCVLExprToken* query = GetParentQueryToken(Expression);
  // The walk's nodes in pre-order, taken back from the last: every subtree
  // is then summarised right before its root, so that the summaries of a
  // node's children lie on top of the stack of summaries, the first child's
  // topmost (a missing child has none and counts as no columns).
  TCVLTokenStack<const TCVLExprToken*, 64> nodes;
  TCVLTokenStack<const TCVLExprToken*> pending{Expression};
  while (!pending.empty()) {
    const TCVLExprToken* node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    PushWalkChildren(node, pending);
  }
  TCVLTokenStack<ColumnTables> summaries;
  auto take = [&summaries](const TCVLExprToken* child) -> ColumnTables {
    if (!child) return {};
    const ColumnTables summary = summaries.back();
    summaries.pop_back();
    return summary;
  };
  for (; !nodes.empty(); nodes.pop_back()) {
    const TCVLExprToken* node = nodes.back();
    ColumnTables own;
    const TCVLTokenType type = node->GetTokenType();
    if (type == ttCOLUMNREF) {
      own.hasColumns = true;
      const TCVLExprToken* table = node->GetSourceToken();
      if (table && GetParentQueryToken(table) == query) own.Add(table);
    } else if (type == ttBINARY) {
      const ColumnTables left = take(node->GetLeftToken());
      const ColumnTables right = take(node->GetRightToken());
      if (left.hasColumns && right.hasColumns && !IsComparisonOperator(node->GetTokenOperator()) &&
          DifferentTables(left, right))
        return true;
      own = left;
      own.Merge(right);
    } else if (type == ttUNARY) {
      own = take(node->GetLeftToken());
    } else if (WalksArguments(node)) {
      // The first argument with columns against each later argument.
      ColumnTables first;
      bool found = false;
      for (int32_t i = 0; i < node->GetNumArguments(); ++i) {
        const ColumnTables arg = take(node->GetArgumentTokens(i));
        if (!found) {
          if (arg.hasColumns) {
            first = arg;
            found = true;
          }
        } else if (DifferentTables(first, arg)) {
          return true;
        }
        own.Merge(arg);
      }
    }
    summaries.push_back(own);
  }
  return false;
}

bool ExpressionDependsUponTable(const TCVLExprToken* Condition, const TCVLExprToken* Table) {
  TCVLTokenStack<const TCVLExprToken*> pending;
  if (Condition) pending.push_back(Condition);
  while (!pending.empty()) {
    const TCVLExprToken* node = pending.back();
    pending.pop_back();
    const TCVLTokenType type = node->GetTokenType();
    if (type == ttBINARY) {
      const TCVLTokenOperator op = node->GetTokenOperator();
      if (op == toAND || op == toOR) {
        if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
        if (node->GetRightToken()) pending.push_back(node->GetRightToken());
      } else if (IsComparisonOperator(op)) {
        if (WalkRefersToTable(node->GetLeftToken(), Table) || WalkRefersToTable(node->GetRightToken(), Table))
          return true;
      }
    } else if (WalksArguments(node)) {
      for (int32_t i = 0; i < node->GetNumArguments(); ++i)
        if (WalkRefersToTable(node->GetArgumentTokens(i), Table)) return true;
    } else if (type == ttUNARY) {
      if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
    }
  }
  return false;
}

namespace {

// Whether a sub-query of Expression reads a column of Table (a correlated
// reference to the table of the query around it).
bool SubQueryRefersToTable(const TCVLExprToken* Expression, const TCVLExprToken* Table) {
  // Every node, each with whether it stands inside a sub-query.
  TCVLTokenStack<std::pair<const TCVLExprToken*, bool>> pending;
  if (Expression) pending.emplace_back(Expression, false);
  while (!pending.empty()) {
    const auto [node, inside] = pending.back();
    pending.pop_back();
    if (inside && node->GetTokenType() == ttCOLUMNREF && node->GetSourceToken() == Table) return true;
    const bool below = inside || node->GetTokenType() == ttQUERY;
    if (node->GetLeftToken()) pending.emplace_back(node->GetLeftToken(), below);
    if (node->GetRightToken()) pending.emplace_back(node->GetRightToken(), below);
    for (int32_t i = 0; i < node->GetNumArguments(); ++i)
      if (const TCVLExprToken* arg = node->GetArgumentTokens(i)) pending.emplace_back(arg, below);
  }
  return false;
}

}  // namespace

bool JoinDependsUponTable(const TCVLExprToken* Join, const TCVLExprToken* Table) {
  // A sub-query that reads the table needs its row as much as a comparison
  // does: the join must come after the table in the walk.
  for (int32_t i = 0; i < SlotCount(Join); ++i)
    if (ExpressionDependsUponTable(Join->GetArgumentTokens(i), Table) ||
        SubQueryRefersToTable(Join->GetArgumentTokens(i), Table))
      return true;
  return false;
}

// ---- Columns and positions ----

TCVLExprToken* GetColumnToken(const TCVLExprToken* Expression, const TCVLExprToken* After) {
  const TCVLExprToken* found = FindInWalk(Expression, [After](const TCVLExprToken* n) {
    return n->GetTokenType() == ttCOLUMNREF && (!After || StartsAfter(n, After));
  });
  return const_cast<TCVLExprToken*>(found);
}

TCVLExprToken* GetLeftMostToken(TCVLExprToken* Expression) {
  if (!Expression) return nullptr;
  // Binary and unary nodes in pre-order, resolved in reverse so that both
  // operands of a node are resolved before it.
  std::vector<TCVLExprToken*> nodes;
  TCVLTokenStack<TCVLExprToken*> pending{Expression};
  while (!pending.empty()) {
    TCVLExprToken* node = pending.back();
    pending.pop_back();
    if (node->GetTokenType() != ttBINARY && node->GetTokenType() != ttUNARY) continue;
    nodes.push_back(node);
    if (node->GetLeftToken()) pending.push_back(node->GetLeftToken());
    if (node->GetTokenType() == ttBINARY && node->GetRightToken()) pending.push_back(node->GetRightToken());
  }
  std::unordered_map<const TCVLExprToken*, TCVLExprToken*> leftMost;
  auto of = [&leftMost](TCVLExprToken* n) -> TCVLExprToken* {
    if (!n) return nullptr;
    const auto found = leftMost.find(n);
    return found == leftMost.end() ? n : found->second;
  };
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    TCVLExprToken* node = *it;
    TCVLExprToken* result;
    if (node->GetTokenType() == ttUNARY) {
      result = of(node->GetLeftToken());
    } else {
      TCVLExprToken* left = of(node->GetLeftToken());
      TCVLExprToken* right = of(node->GetRightToken());
      if (!left || !right)
        result = left ? left : right;
      else
        result = StartsBefore(left, right) ? left : right;
    }
    leftMost[node] = result ? result : node;
  }
  return of(Expression);
}

// ---- Query predicates ----

namespace {

// Some slot from the first hint on is a clause of operation Op; returns it.
const TCVLExprToken* FindHint(const TCVLExprToken* query, TCVLTokenOperator op) {
  for (int32_t i = kQueryFirstHint; i < SlotCount(query); ++i) {
    const TCVLExprToken* hint = query->GetArgumentTokens(i);
    if (hint && hint->GetTokenType() == ttCLAUSE && hint->GetTokenOperator() == op) return hint;
  }
  return nullptr;
}

}  // namespace

bool ContainsMultipleTables(const TCVLExprToken* Query) {
  return SlotCount(Slot(Query, kQueryFrom)) > 1;
}

bool ContainsWhereClause(const TCVLExprToken* Query) {
  if (Slot(Query, kQueryWhere)) return true;
  const TCVLExprToken* from = Slot(Query, kQueryFrom);
  for (int32_t i = 0; i < SlotCount(from); ++i)
    if (SlotCount(Slot(from->GetArgumentTokens(i), kTableConditions)) > 0) return true;
  return false;
}

bool ContainsNoJoinOptimizeClause(const TCVLExprToken* Query) {
  return FindHint(Query, toNOJOINOPTIMIZE) != nullptr;
}

bool ContainsJoinOptimizeCostsClause(const TCVLExprToken* Query) {
  return FindHint(Query, toJOINOPTIMIZECOSTS) != nullptr;
}

bool ContainsJoinIndexThreshholdClause(const TCVLExprToken* Query) {
  return FindHint(Query, toJOININDEXTHRESHHOLD) != nullptr;
}

double GetJoinIndexThreshhold(const TCVLExprToken* Query) {
  const TCVLExprToken* value = Slot(FindHint(Query, toJOININDEXTHRESHHOLD), kThresholdValue);
  if (!value) return 0;
  return StringToInt(value->GetTokenConstant()) / 100.0;
}

// ---- Parent lookups ----

namespace {

// The nearest ancestor of Node (not Node itself) for which match answers
// true, or null.
template <typename Match>
TCVLExprToken* FindAncestor(const TCVLExprToken* node, Match&& match) {
  for (TCVLExprToken* p = node ? node->GetUpperToken() : nullptr; p; p = p->GetUpperToken())
    if (match(p)) return p;
  return nullptr;
}

TCVLTokenOperator SetOperation(const TCVLExprToken* query) {
  const TCVLExprToken* clause = Slot(query, kQuerySetOperation);
  return clause ? clause->GetTokenOperator() : toNONE;
}

}  // namespace

TCVLExprToken* GetParentQueryToken(const TCVLExprToken* Node) {
  return FindAncestor(Node, [](const TCVLExprToken* p) { return p->GetTokenType() == ttQUERY; });
}

TCVLExprToken* GetMergeParentQueryToken(const TCVLExprToken* Node) {
  return FindAncestor(
      Node, [](const TCVLExprToken* p) { return p->GetTokenType() == ttQUERY && SetOperation(p) == toNONE; });
}

TCVLExprToken* GetOuterQueryToken(const TCVLExprToken* Node) {
  TCVLExprToken* query = GetParentQueryToken(Node);
  while (query) {
    const TCVLTokenOperator own = query->GetTokenOperator();
    const TCVLExprToken* upper = query->GetUpperToken();
    const bool goesOut = own == toCORRELATED || own == toUNCORRELATED || SetOperation(query) != toNONE ||
                         (upper && upper->GetTokenOperator() == toDERIVED);
    if (!goesOut) return query;
    TCVLExprToken* outer = GetParentQueryToken(query);
    if (!outer) return query;
    query = outer;
  }
  return nullptr;
}

TCVLExprToken* GetParentRoutineToken(const TCVLExprToken* Node) {
  return FindAncestor(Node, [](const TCVLExprToken* p) {
    const TCVLTokenType type = p->GetTokenType();
    return type == ttFUNCTION || type == ttPROCEDURE || type == ttSCRIPT;
  });
}

TCVLExprToken* GetParentBlockToken(const TCVLExprToken* Node) {
  return FindAncestor(Node, [](const TCVLExprToken* p) { return p->GetTokenType() == ttBLOCK; });
}

}  // namespace cvl
