// Query filters on the FROM tables of a static query and the order of its
// joins: WHERE conditions placed on the tables' cursors (or moved into the
// WHERE clause to be tested on each generated row), the join conditions
// placed on the joined tables, and a smaller inner-joined table made the
// driver.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "cursors/cvlcursorvalue.h"
#include "cursors/cvlexecmgr.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "cursors/internal/cvlfromtables.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

namespace {

/// The threshold of a filter that is not on an inner-join target: an index
/// is never given up for a scan.
constexpr double kNoIndexThreshhold = 2.0;
/// The share of a table above which an inner-join target's condition is
/// scanned instead of read through an index, when the query names none.
constexpr double kDefaultJoinIndexThreshhold = 0.75;
constexpr int32_t kCursorErrorCode = 1000;

// A kept filter of one comparison keeps its optimization: its index and
// its shape do not move with the values compared, and its new row count
// would choose nothing (the filter is the table's only one, there is no
// join and no plan when filters are kept); its activation evaluates the
// values anew. Any other filter is optimized again.
bool NeedsReoptimizing(const TCVLQueryFilter& Filter) {
  const TCVLExprToken* root = Filter.GetExpr().GetTokens();
  if (root == nullptr || root->GetTokenType() != ttBINARY) return true;
  const TCVLTokenOperator op = root->GetTokenOperator();
  return op != toEQ && op != toGE && op != toGT && op != toLE && op != toLT && op != toNE;
}

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

int32_t SlotCount(const TCVLExprToken* Token) {
  return Token != nullptr ? Token->GetNumArguments() : 0;
}

/// The joins that a table drives, cross joins left out.
std::vector<TCVLExprToken*> ConditionJoins(const TCVLExprToken* Table) {
  std::vector<TCVLExprToken*> joins;
  const TCVLExprToken* list = Slot(Table, kTableJoins);
  for (int32_t i = 0; i < SlotCount(list); ++i) {
    TCVLExprToken* join = list->GetArgumentTokens(i);
    if (join != nullptr && join->GetTokenOperator() != toCROSSJOIN && join->GetTargetToken() != nullptr)
      joins.push_back(join);
  }
  return joins;
}

/// The hint clause of the query with the operator, or null.
const TCVLExprToken* Hint(const TCVLExprToken* Query, TCVLTokenOperator Operator) {
  for (int32_t i = kQueryFirstHint; i < SlotCount(Query); ++i) {
    const TCVLExprToken* hint = Query->GetArgumentTokens(i);
    if (hint != nullptr && hint->GetTokenOperator() == Operator) return hint;
  }
  return nullptr;
}

/// The filter of a join's ON condition, kept on the join token (where the
/// join walk finds it).
TCVLQueryFilter* FilterOf(const TCVLExprToken* Join) {
  return dynamic_cast<TCVLQueryFilter*>(Join->GetFilterObject());
}

/// The optimize type of a filter's root condition.
int32_t RootType(TCVLQueryFilter& Filter) {
  const TCVLExprToken* root = Filter.GetExpr().GetTokens();
  return root != nullptr ? root->GetOptimizeType() : 0;
}

/// Whether the chain of inner and cross joins that leads to Candidate,
/// followed back as FlipJoins follows it, starts at Driver. Turning round a
/// chain that starts at another table (one that an outer join reaches)
/// would leave that table the target of two joins and Driver first.
bool ChainStartsAt(const TCVLExprToken* Query, const TCVLExprToken* Candidate, const TCVLExprToken* Driver) {
  std::vector<const TCVLExprToken*> visited;
  for (const TCVLExprToken* table = Candidate; table != nullptr;) {
    if (table == Driver) return true;
    if (std::find(visited.begin(), visited.end(), table) != visited.end()) return false;
    visited.push_back(table);
    const TCVLExprToken* parent = GetParentTableToken(Query, toINNERJOIN, table);
    table = parent != nullptr ? parent : GetParentTableToken(Query, toCROSSJOIN, table);
  }
  return false;
}

/// Whether Condition selects rows of Table by nothing but their values:
/// operators over Table's columns and constants. A sub-query, a function,
/// a parameter or a variable may answer otherwise while the table stays as
/// it is.
bool OnRowsAlone(const TCVLExprToken* Condition, const TCVLExprToken* Table) {
  std::vector<const TCVLExprToken*> pending{Condition};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    switch (token->GetTokenType()) {
      case ttCOLUMNREF:
        if (token->GetSourceToken() != Table) return false;
        break;
      case ttCONST:
      case ttBINARY:
      case ttUNARY:
      case ttEXTBINARY:
        break;
      default:
        return false;
    }
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  return true;
}

}  // namespace

TCVLLocalCursor& TCVLExecutionManager::TableCursor(TCVLExprToken* Table) const {
  auto* value = ClassCast<TCVLCursorValue>(FEvaluator->GetTokenValue(Table));
  if (value == nullptr || value->GetCursor() == nullptr)
    throw ECVLException(
        kCursorErrorCode,
        FormatString(u"An error occurred with the cursor %s at line %s and column %s (%s)",
                     {Table->GetName(), IntToString(Table->GetLine()), IntToString(Table->GetCol()),
                      u"An attempt was made to access a closed cursor"}));
  return *value->GetCursor();
}

TCVLQueryFilter* TCVLExecutionManager::GetTableFilter(const TCVLExprToken* Condition) const {
  for (const TCVLTableFilter& placed : FTableFilters)
    if (placed.Condition == Condition) return placed.Filter;
  return nullptr;
}

TCVLLocalCursor* TCVLExecutionManager::OpenCursorOf(const TCVLExprToken* Table) {
  auto* value = Table != nullptr ? ClassCast<TCVLCursorValue>(Table->GetValue()) : nullptr;
  return value != nullptr ? value->GetCursor() : nullptr;
}

bool TCVLExecutionManager::KeepFiltersForReuse(TCVLExprToken* Query, bool WantPlan) {
  FReuseFilters = false;
  FKeptScanFilters = false;
  if (WantPlan || FTableFilters.empty()) return false;
  const TCVLFromTables tables(Query);
  if (tables.size() != 1 || !ConditionJoins(tables.front()).empty()) return KeepScanFilters(Query);
  TCVLLocalCursor* cursor = OpenCursorOf(tables.front());
  if (cursor == nullptr) return false;
  std::vector<TCVLQueryFilter*> filters;
  for (const TCVLTableFilter& placed : FTableFilters) {
    if (placed.Table != tables.front() || placed.Cursor != cursor) return false;
    filters.push_back(placed.Filter);
  }
  FReuseFilters = cursor->DeactivateQueryFilters(filters);
  return FReuseFilters;
}

// A filter that no index serves, also not in part (nor could under
// another threshold: it stays where it is whichever table drives), on a
// condition of its table's rows alone. Its activation finds the token
// bitmaps of its last one complete and keeps them while the table's update
// counter stands (TCVLExprFilter::Update): the rows are not scanned again.
bool TCVLExecutionManager::ScanFilterKeepable(const TCVLTableFilter& Placed) {
  const TCVLExprToken* root = Placed.Filter->GetExpr().GetTokens();
  return root != nullptr && root->GetOptimizeType() == 0 && root->GetLastOptimizeType() == 0 &&
         OpenCursorOf(Placed.Table) == Placed.Cursor && OnRowsAlone(Placed.Condition, Placed.Table);
}

bool TCVLExecutionManager::KeepScanFilters(TCVLExprToken* Query) {
  std::vector<TCVLTableFilter> kept;
  std::vector<TCVLTableFilter> others;
  for (const TCVLTableFilter& placed : FTableFilters)
    (ScanFilterKeepable(placed) ? kept : others).push_back(placed);
  if (kept.empty()) return false;
  // Switched off until their turn comes again (after the join order is
  // chosen, as when they were made).
  std::vector<TCVLLocalCursor*> cursors;
  for (const TCVLTableFilter& placed : kept)
    if (std::find(cursors.begin(), cursors.end(), placed.Cursor) == cursors.end())
      cursors.push_back(placed.Cursor);
  for (TCVLLocalCursor* cursor : cursors) {
    std::vector<TCVLQueryFilter*> filters;
    for (const TCVLTableFilter& placed : kept)
      if (placed.Cursor == cursor) filters.push_back(placed.Filter);
    if (!cursor->DeactivateQueryFilters(filters)) return false;
  }
  FTableFilters = std::move(others);
  RemoveFilters(Query);
  FTableFilters = std::move(kept);
  FKeptScanFilters = true;
  return true;
}

void TCVLExecutionManager::RemoveFilters(TCVLExprToken* Query) {
  FReuseFilters = false;
  FKeptScanFilters = false;
  while (!FTableFilters.empty()) {
    const TCVLTableFilter placed = FTableFilters.back();
    FTableFilters.pop_back();
    TableCursor(placed.Table).DropQueryFilter(placed.Filter);
  }
  for (TCVLExprToken* table : TCVLFromTables(Query)) {
    for (TCVLExprToken* join : ConditionJoins(table)) {
      if (FilterOf(join) == nullptr) continue;
      TableCursor(join->GetTargetToken()).DropQueryFilter(FilterOf(join));
      join->SetFilterObject(nullptr);
    }
  }
  TCVLExprToken* where = Slot(Query, kQueryWhere);
  for (int32_t i = SlotCount(where) - 1; i >= 0; --i) {
    TCVLExprToken* condition = where->GetArgumentTokens(i);
    if (condition == nullptr || !condition->GetOptimizeWhere()) continue;
    TCVLExprToken* source = condition->GetOptimizeWhereSource();
    TCVLExprToken* conditions = Slot(source, kTableConditions);
    if (conditions == nullptr) continue;
    where->DeleteArgument(i);
    condition->SetOptimizeWhere(false);
    condition->SetOptimizeWhereSource(nullptr);
    conditions->AddArgument(condition);
  }
}

void TCVLExecutionManager::SetupWhereTableFilters(TCVLExprToken* Query, bool WantPlan) {
  double joinThreshhold = kDefaultJoinIndexThreshhold;
  if (const TCVLExprToken* clause = Hint(Query, toJOININDEXTHRESHHOLD)) {
    TCVLExprToken* value = Slot(clause, kThresholdValue);
    if (value != nullptr) {
      FEvaluator->Evaluate(value);
      if (value->GetValue() != nullptr && !value->GetValue()->GetNull())
        joinThreshhold = value->GetValue()->GetAsDouble() / 100;
    }
  }
  for (TCVLExprToken* table : TCVLFromTables(Query)) {
    TCVLExprToken* conditions = Slot(table, kTableConditions);
    const bool innerTarget = TargetOfInnerJoin(Query, table);
    std::vector<int32_t> moved;
    for (int32_t i = 0; i < SlotCount(conditions); ++i) {
      if (conditions->GetArgumentTokens(i) == nullptr ||
          GetTableFilter(conditions->GetArgumentTokens(i)) != nullptr)
        continue;
      TCVLLocalCursor& cursor = TableCursor(table);
      TCVLQueryFilter* filter = cursor.CreateQueryFilter(conditions->GetArgumentTokens(i), table,
                                                         innerTarget ? joinThreshhold : kNoIndexThreshhold,
                                                         true, false, false, true);
      // The filter's preparation may have put another node at the root.
      TCVLExprToken* condition = conditions->GetArgumentTokens(i);
      const TCVLExprToken* root = filter->GetExpr().GetTokens();
      if (innerTarget && root != nullptr && root->GetOptimizeType() == 0 &&
          root->GetLastOptimizeType() == 2) {
        // Scanning it for every joined row would cost more than testing
        // the generated rows.
        cursor.DropQueryFilter(filter);
        condition->SetOptimizeWhere(true);
        condition->SetOptimizeWhereSource(table);
        moved.push_back(i);
        continue;
      }
      FTableFilters.push_back({table, condition, filter, &cursor});
      if (WantPlan) AddTableFilter(TableDisplayName(table), filter->GetExpr().GetPlan(), false);
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      TCVLExprToken* where = Slot(Query, kQueryWhere);
      if (where == nullptr) {
        auto clause = std::make_unique<TCVLExprToken>();
        clause->SetTokenType(ttCLAUSE);
        if (Query->GetNumArguments() <= kQueryWhere) Query->SetNumArguments(kQueryWhere + 1);
        where = clause.get();
        Query->SetArgument(kQueryWhere, clause.release());
      }
      TCVLExprToken* condition = conditions->GetArgumentTokens(*it);
      conditions->DeleteArgument(*it);
      where->AddArgument(condition);
    }
  }
}

void TCVLExecutionManager::SetupWhereScans(TCVLExprToken* Query) {
  const TCVLExprToken* where = Slot(Query, kQueryWhere);
  TCVLExprBuilder builder;
  builder.SetIndentationLevel(-1);
  builder.SetIncludeLineBreaks(false);
  builder.SetIncludePlan(false);
  for (int32_t i = 0; i < SlotCount(where); ++i) {
    const TCVLExprToken* condition = where->GetArgumentTokens(i);
    if (condition == nullptr) continue;
    builder.ClearExpr();
    builder.BuildExpr(condition);
    AddRowTest(builder.GetExpressionLiteral());
  }
}

bool TCVLExecutionManager::ExecuteWhereTableFilters(TCVLExprToken* Query, int32_t LowestType,
                                                    int32_t HighestType, bool WantProgress,
                                                    bool ForceUpdate) {
  for (TCVLExprToken* table : TCVLFromTables(Query)) {
    TCVLExprToken* conditions = Slot(table, kTableConditions);
    for (int32_t i = 0; i < SlotCount(conditions); ++i) {
      TCVLExprToken* condition = conditions->GetArgumentTokens(i);
      TCVLQueryFilter* filter = condition != nullptr ? GetTableFilter(condition) : nullptr;
      if (filter == nullptr) continue;
      const int32_t type = RootType(*filter);
      if (type < LowestType || type > HighestType) continue;
      if (!TableCursor(table).ActivateQueryFilter(filter, WantProgress, ForceUpdate)) return false;
    }
  }
  return true;
}

void TCVLExecutionManager::SetupJoinTableFilters(TCVLExprToken* Query, bool WantPlan) {
  const bool costs = Hint(Query, toJOINOPTIMIZECOSTS) != nullptr;
  for (TCVLExprToken* table : TCVLFromTables(Query)) {
    for (TCVLExprToken* join : ConditionJoins(table)) {
      TCVLExprToken* condition = Slot(join, kJoinCondition);
      if (condition == nullptr || FilterOf(join) != nullptr) continue;
      // A sub-query that reads the joined tables answers for one row
      // combination: the walk tests such a condition on each row of the
      // target (a filter would keep its first answer for every row).
      if (ContainsCorrelatedQueries(condition)) continue;
      TCVLExprToken* target = join->GetTargetToken();
      TCVLQueryFilter* filter = TableCursor(target).CreateQueryFilter(condition, target, kNoIndexThreshhold,
                                                                      costs, false, false, false);
      join->SetFilterObject(filter);
      if (WantPlan) AddTableFilter(TableDisplayName(target), filter->GetExpr().GetPlan(), true);
    }
  }
}

void TCVLExecutionManager::CalculateJoinOptimization(TCVLExprToken* Table, bool Costs) {
  const std::vector<TCVLExprToken*> joins = ConditionJoins(Table);
  for (TCVLExprToken* join : joins) {
    TCVLExprToken* target = join->GetTargetToken();
    TCVLExprToken* condition = Slot(join, kJoinCondition);
    if (condition != nullptr && ContainsCorrelatedQueries(condition)) {
      // Tested row by row (SetupJoinTableFilters): no index serves it.
      target->SetOptimizeType(0);
      if (Costs) target->SetOptimizeCount(TableCursor(target).GetRowCount());
    } else if (condition != nullptr) {
      TCVLLocalCursor& cursor = TableCursor(target);
      TCVLQueryFilter* filter =
          cursor.CreateQueryFilter(condition, target, kNoIndexThreshhold, Costs, false, false, false);
      TCVLScopeExit drop([&] { cursor.DropQueryFilter(filter); });
      const TCVLExprToken* root = filter->GetExpr().GetTokens();
      target->SetOptimizeType(root != nullptr ? root->GetOptimizeType() : 0);
      if (Costs) target->SetOptimizeCount(root != nullptr ? root->GetOptimizeCount() : 0);
    }
    if (!ConditionJoins(target).empty()) CalculateJoinOptimization(target, Costs);
  }
  if (joins.empty()) return;
  int32_t combined = 2;
  int64_t sum = 0;
  for (TCVLExprToken* join : joins) {
    combined = EvaluateAndOptimizeTypes(combined, join->GetTargetToken()->GetOptimizeType());
    if (Costs) sum += join->GetTargetToken()->GetOptimizeCount();
  }
  Table->SetOptimizeType(EvaluateAndOptimizeTypes(Table->GetOptimizeType(), combined));
  if (Costs)
    Table->SetOptimizeCount(
        static_cast<int32_t>(std::min<int64_t>(int64_t{Table->GetOptimizeCount()} * sum, INT32_MAX)));
}

void TCVLExecutionManager::CalculateAllJoinsOptimization(TCVLExprToken* Driver, bool Costs) {
  Driver->SetOptimizeType(2);
  Driver->SetOptimizeCount(Costs ? TableCursor(Driver).GetRowCount() : 0);
  Driver->SetOptimizeCost(0);
  CalculateJoinOptimization(Driver, Costs);
}

bool TCVLExecutionManager::OptimizeJoins(TCVLExprToken* Query) {
  if (SlotCount(Slot(Query, kQueryFrom)) == 0) return false;
  const bool costs = Hint(Query, toJOINOPTIMIZECOSTS) != nullptr;
  bool reordered = false;
  for (bool changed = true; changed;) {
    changed = false;
    const TCVLFromTables tables(Query);
    TCVLExprToken* driver = tables.front();
    const int32_t smallest = TableCursor(driver).GetRowCount();
    for (size_t t = 1; t < tables.size() && !changed; ++t) {
      TCVLExprToken* candidate = tables[t];
      if (!TargetOfInnerJoin(Query, candidate)) continue;
      const TCVLExprToken* parent = GetParentTableToken(Query, toINNERJOIN, candidate);
      if (parent != nullptr && TargetOfOuterJoin(Query, toLEFTOUTERJOIN, parent)) continue;
      if (!ChainStartsAt(Query, candidate, driver)) continue;
      if (TableCursor(candidate).GetRowCount() >= smallest) continue;
      CalculateAllJoinsOptimization(driver, costs);
      const int32_t driverType = driver->GetOptimizeType();
      const int32_t driverCount = driver->GetOptimizeCount();
      if (!FlipJoins(Query, toINNERJOIN, candidate, false)) continue;
      SetTablePositions(Query, false);
      CalculateAllJoinsOptimization(candidate, costs);
      if (candidate->GetOptimizeCount() <= driverCount && candidate->GetOptimizeType() >= driverType &&
          ValidateTablePositions(Query)) {
        SetTablePositions(Query, true);
        reordered = true;
        changed = true;
      } else {
        FlipJoins(Query, toINNERJOIN, driver, true);
        SetTablePositions(Query, false);
      }
    }
  }
  return reordered;
}

bool TCVLExecutionManager::SetupStaticFilters(TCVLExprToken* Query, bool WantPlan, bool WantProgress) {
  // Kept filters serve again while their table's cursor is the one they
  // were placed on. Their optimization looks at the parameters' values (a
  // LIKE pattern, the counts of the index ranges), so it is worked out
  // again, unless only a count would change (NeedsReoptimizing); their
  // bitmaps are built anew when they are activated, for the values and the
  // rows of now.
  bool reuse = FReuseFilters && !WantPlan;
  bool keptScans = FKeptScanFilters && !WantPlan;
  FReuseFilters = false;
  FKeptScanFilters = false;
  for (const TCVLTableFilter& placed : FTableFilters) {
    reuse = reuse && OpenCursorOf(placed.Table) == placed.Cursor;
    keptScans = keptScans && OpenCursorOf(placed.Table) == placed.Cursor;
  }
  if (reuse) {
    for (const TCVLTableFilter& placed : FTableFilters)
      if (FTableFilters.size() > 1 || NeedsReoptimizing(*placed.Filter))
        placed.Cursor->ReoptimizeQueryFilter(placed.Filter);
  } else if (!keptScans) {
    RemoveFilters(Query);
  }
  // Kept scan filters stay placed (SetupWhereTableFilters passes over their
  // conditions) and are activated in their turn below.
  const TCVLFromTables tables(Query);
  // The validater moved the WHERE conditions that concern one table to it.
  bool where = SlotCount(Slot(Query, kQueryWhere)) > 0;
  for (TCVLExprToken* table : tables) where = where || SlotCount(Slot(table, kTableConditions)) > 0;
  bool conditions = where;
  for (TCVLExprToken* table : tables) conditions = conditions || !ConditionJoins(table).empty();
  if (WantPlan && where) AddHeading(u"Filtering");
  if (conditions) SetupWhereTableFilters(Query, WantPlan);
  if (WantPlan) SetupWhereScans(Query);
  if (tables.size() <= 1) return ExecuteWhereTableFilters(Query, 0, 2, WantProgress, reuse);
  if (conditions && !ExecuteWhereTableFilters(Query, 1, 2, WantProgress)) return false;
  if (WantPlan) {
    AddHeading(u"Joins");
    AddJoinsPlan(Query);
    AddJoinListEnd();
  }
  const bool noJoinOptimize = Hint(Query, toNOJOINOPTIMIZE) != nullptr;
  const bool reordered = !noJoinOptimize && OptimizeJoins(Query);
  if (WantPlan) {
    AddJoinOrder(noJoinOptimize, reordered);
    if (reordered) {
      AddJoinsPlan(Query);
      AddJoinListEnd();
    }
  }
  if (conditions && !ExecuteWhereTableFilters(Query, 0, 0, WantProgress)) return false;
  SetupJoinTableFilters(Query, WantPlan);
  return true;
}

}  // namespace cvl
