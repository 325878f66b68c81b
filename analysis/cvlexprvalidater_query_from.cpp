// Query validation: the FROM list. Binding its tables, validating the join
// conditions, and arranging the joins so that each stands in the list of the
// table that drives it, RIGHT OUTER joins turned round into LEFT OUTER ones.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvlscopedvalue.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltreewalk.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"
#include "sql/cvltokenstack.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// The FROM tables of a query, in order.
TCVLTokenList<TCVLExprToken*> FromTables(const TCVLExprToken* Query) {
  TCVLTokenList<TCVLExprToken*> tables;
  const TCVLExprToken* from = ArgumentOf(Query, analysis::kQueryFromSlot);
  for (int32_t i = 0; from != nullptr && i < from->GetNumArguments(); ++i)
    if (TCVLExprToken* table = from->GetArgumentTokens(i)) tables.push_back(table);
  return tables;
}

// The joins that a table drives, in order.
TCVLTokenList<TCVLExprToken*> JoinsOf(const TCVLExprToken* Table) {
  TCVLTokenList<TCVLExprToken*> joins;
  const TCVLExprToken* list = ArgumentOf(Table, analysis::kTableJoinsSlot);
  for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i)
    if (TCVLExprToken* join = list->GetArgumentTokens(i)) joins.push_back(join);
  return joins;
}

int32_t IndexOf(const TCVLExprToken* List, const TCVLExprToken* Token) {
  for (int32_t i = 0; List != nullptr && i < List->GetNumArguments(); ++i)
    if (List->GetArgumentTokens(i) == Token) return i;
  return -1;
}

// The join in the query that first refers to a table standing after its
// driver, with its driver; nulls when every join is in scope.
std::pair<TCVLExprToken*, TCVLExprToken*> FirstJoinOutOfScope(const TCVLExprToken* Query) {
  for (TCVLExprToken* table : FromTables(Query))
    for (TCVLExprToken* join : JoinsOf(table))
      if (!ValidateTableJoinPosition(Query, table, join)) return {table, join};
  return {nullptr, nullptr};
}

// The table whose join list holds the join of Kind that targets Table, or
// null.
TCVLExprToken* HolderOf(const TCVLExprToken* Query, TCVLTokenOperator Kind, const TCVLExprToken* Table) {
  return GetParentTableToken(Query, Kind, Table);
}

// Joins apply one after another, in the order they are written: a join
// written after a LEFT OUTER join applies to the rows that join gives, its
// NULL rows included. The parser hangs each join in the list of the table
// written before it, so such a join would stand under the outer join's
// target, where it would decide whether that table finds a row at all
// (the outer join would then give NULLs instead of dropping the row). It
// moves beside the outer join instead, right after it, into the list of
// the table the outer join hangs in; a chain of them moves in its order.
void LiftJoinsOutOfOuterTargets(TCVLExprToken* Query) {
  for (bool moved = true; moved;) {
    moved = false;
    for (TCVLExprToken* table : FromTables(Query)) {
      TCVLExprToken* list = ArgumentOf(table, analysis::kTableJoinsSlot);
      for (int32_t k = 0; list != nullptr && k < list->GetNumArguments() && !moved; ++k) {
        TCVLExprToken* join = list->GetArgumentTokens(k);
        if (join == nullptr || join->GetTokenOperator() != toLEFTOUTERJOIN) continue;
        TCVLExprToken* below = ArgumentOf(join->GetTargetToken(), analysis::kTableJoinsSlot);
        if (below == nullptr || below->GetNumArguments() == 0) continue;
        for (int32_t at = k + 1; below->GetNumArguments() > 0; ++at) {
          TCVLExprToken* lifted = below->GetArgumentTokens(0);
          below->DeleteArgument(0);
          if (lifted != nullptr) list->InsertArgument(at, lifted);
        }
        moved = true;
      }
      if (moved) break;
    }
  }
}

// A RIGHT OUTER join's left side, everything written before its target,
// becomes the operand of the outer join once the join is turned round; a
// join written after the target that hangs in a table of that side (the
// parser hangs a comma's cross join in the item before the comma) moves to
// the target's list, after its joins, so that it applies to the outer
// join's rows.
void MoveJoinsOutOfRightOperands(TCVLExprToken* Query) {
  const TCVLTokenList<TCVLExprToken*> tables = FromTables(Query);
  const auto position = [&tables](const TCVLExprToken* Table) {
    return static_cast<int32_t>(std::find(tables.begin(), tables.end(), Table) - tables.begin());
  };
  for (TCVLExprToken* right : tables) {
    if (HolderOf(Query, toRIGHTOUTERJOIN, right) == nullptr) continue;
    const int32_t at = position(right);
    TCVLExprToken* targetList = ArgumentOf(right, analysis::kTableJoinsSlot);
    if (targetList == nullptr) continue;
    for (TCVLExprToken* table : tables) {
      if (position(table) >= at) break;
      TCVLExprToken* list = ArgumentOf(table, analysis::kTableJoinsSlot);
      for (int32_t k = 0; list != nullptr && k < list->GetNumArguments();) {
        TCVLExprToken* join = list->GetArgumentTokens(k);
        if (join == nullptr || position(join->GetTargetToken()) <= at) {
          ++k;
          continue;
        }
        list->DeleteArgument(k);
        targetList->AddArgument(join);
      }
    }
  }
}

// The walk starts at the first FROM table, which must be the one table no
// join targets. Turning an inner join round for a shared target makes the
// table at the chain's far end stand first, also where that chain was the
// left side of a RIGHT OUTER join turned round before (a INNER JOIN b RIGHT
// OUTER JOIN c leaves c driving b and b driving a, with b first): the table
// no join targets goes to the front then.
void PutUntargetedTableFirst(TCVLExprToken* Query) {
  const TCVLTokenList<TCVLExprToken*> tables = FromTables(Query);
  TCVLExprToken* untargeted = nullptr;
  for (TCVLExprToken* table : tables) {
    if (TargetOfJoin(Query, nullptr, table)) continue;
    if (untargeted != nullptr) return;  // no single start: left as it is
    untargeted = table;
  }
  if (untargeted != nullptr && untargeted != tables.front())
    FlipTables(Query, tables.front(), untargeted, true);
}

// The joins below Join's target, depth first, and Join itself first.
std::vector<const TCVLExprToken*> OperandJoins(const TCVLExprToken* Join) {
  std::vector<const TCVLExprToken*> joins{Join};
  for (size_t i = 0; i < joins.size(); ++i)
    for (const TCVLExprToken* below : JoinsOf(joins[i]->GetTargetToken()))
      if (std::find(joins.begin(), joins.end(), below) == joins.end()) joins.push_back(below);
  return joins;
}

// Whether Table is Join's target or a table below it.
bool InOperand(const TCVLExprToken* Join, const TCVLExprToken* Table) {
  for (const TCVLExprToken* join : OperandJoins(Join))
    if (join->GetTargetToken() == Table) return true;
  return false;
}

// Whether the conditions of Join or of a join below its target depend upon
// Table, a table outside them: the join, which takes the joins below its
// target along wherever it goes, must come after Table in the walk.
bool OperandDependsUpon(const TCVLExprToken* Join, const TCVLExprToken* Table) {
  if (InOperand(Join, Table)) return false;
  for (const TCVLExprToken* join : OperandJoins(Join))
    if (JoinDependsUponTable(join, Table)) return true;
  return false;
}

// Where Join goes in Driver's list: after the last join whose target, or a
// table below it, Join's operand depends upon; else an inner join before
// the first outer join; else first (GetJoinPosition's rule, for the joins
// below Join's target too).
int32_t OperandPosition(const TCVLExprToken* Driver, const TCVLExprToken* Join) {
  const TCVLTokenList<TCVLExprToken*> joins = JoinsOf(Driver);
  int32_t remembered = -1;
  for (int32_t i = static_cast<int32_t>(joins.size()) - 1; i >= 0; --i) {
    const TCVLExprToken* existing = joins[static_cast<size_t>(i)];
    for (const TCVLExprToken* reached : OperandJoins(existing))
      if (OperandDependsUpon(Join, reached->GetTargetToken())) return i + 1;
    const TCVLTokenOperator op = existing->GetTokenOperator();
    if (Join->GetTokenOperator() == toINNERJOIN && (op == toLEFTOUTERJOIN || op == toRIGHTOUTERJOIN))
      remembered = i;
  }
  return remembered >= 0 ? remembered : 0;
}

// The first join that targets a table some other join targets too.
TCVLExprToken* FirstSharedTargetJoin(const TCVLExprToken* Query, const TCVLExprToken* Table) {
  for (TCVLExprToken* join : JoinsOf(Table))
    if (TargetOfJoin(Query, join, join->GetTargetToken())) return join;
  return nullptr;
}

}  // namespace

void TCVLExprValidater::ValidateQueryFrom(TCVLExprToken* Query) {
  TCVLExprToken* from = ArgumentOf(Query, analysis::kQueryFromSlot);
  if (from == nullptr) return;  // the caller validates a FROM clause only where one is
  if (from->GetNumArguments() == 0) ExpectedExpression(from, u"table name");
  TCVLCompiledExpr& expr = Expr();
  for (int32_t i = 0; i < from->GetNumArguments(); ++i) {
    TCVLExprToken* table = from->GetArgumentTokens(i);
    if (table == nullptr) ExpectedExpression(from, u"table name");
    table->SetPosition(i);
    if (table->GetTokenOperator() == toDERIVED) {
      if (TCVLExprToken* derived = ArgumentOf(table, analysis::kTableDerivedQuerySlot))
        ValidateQuery(derived);
    }
    expr.BeginReadTokenCatalog(table);
    BindReference(table, ttTABLEREF);
    expr.TableFound(table);
  }
  ValidateQueryJoinConditions(Query);
  for (TCVLExprToken* table : FromTables(Query)) {
    CheckForDuplicateTableCorrelationName(Query, table);
    if (!table->GetCorrelationName().empty() && !ValidIdentifier(table->GetCorrelationName()))
      InvalidToken(table, u"invalid correlation name");
  }
  ArrangeQueryJoins(Query);
}

void TCVLExprValidater::ValidateQueryJoinConditions(TCVLExprToken* Query) {
  for (TCVLExprToken* table : FromTables(Query)) {
    TCVLExprToken* list = ArgumentOf(table, analysis::kTableJoinsSlot);
    for (int32_t k = 0; list != nullptr && k < list->GetNumArguments(); ++k) {
      TCVLExprToken* join = list->GetArgumentTokens(k);
      if (join == nullptr) continue;
      join->SetPosition(k);
      if (join->GetTokenOperator() == toCROSSJOIN) continue;
      TCVLExprToken* condition = ArgumentOf(join, analysis::kJoinConditionSlot);
      if (condition == nullptr) continue;
      const analysis::TScopedValue transform(FState.TransformBooleans, true);
      ValidateNextToken(condition);
      CheckTypes(condition, {kTypeBoolean}, analysis::kNoSubType);
      join->SetArgument(analysis::kJoinConditionSlot, RemoveNots(condition, false));
    }
  }
}

void TCVLExprValidater::ArrangeQueryJoins(TCVLExprToken* Query) {
  LiftJoinsOutOfOuterTargets(Query);
  MoveJoinsOutOfRightOperands(Query);
  const TCVLTokenList<TCVLExprToken*> tables = FromTables(Query);
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) PushJoins(Query, *it);

  // RIGHT OUTER joins are turned round, one at a time: each flip changes the
  // lists, so the search starts again (each flip leaves one fewer).
  for (bool flipped = true; flipped;) {
    flipped = false;
    for (TCVLExprToken* table : FromTables(Query)) {
      for (TCVLExprToken* join : JoinsOf(table)) {
        if (join->GetTokenOperator() != toRIGHTOUTERJOIN) continue;
        if (!FlipJoins(Query, toRIGHTOUTERJOIN, join->GetTargetToken(), false))
          join->SetTokenOperator(toLEFTOUTERJOIN);  // nothing leads to it: only the kind is wrong
        flipped = true;
        break;
      }
      if (flipped) break;
    }
  }
  const auto refuseOutOfScope = [this, Query] {
    if (const auto [driver, join] = FirstJoinOutOfScope(Query); join != nullptr)
      InvalidToken(ArgumentOf(join, analysis::kJoinConditionSlot) != nullptr
                       ? ArgumentOf(join, analysis::kJoinConditionSlot)
                       : join,
                   u"this expression refers to a table or column that is not in scope yet");
  };
  refuseOutOfScope();

  // A table that two joins target: the inner join to it is turned round.
  // Every flip makes one table drive, so the number of joins bounds the
  // attempts.
  const TCVLTokenList<TCVLExprToken*> all = FromTables(Query);
  int32_t attempts = 0;
  for (const TCVLExprToken* table : all) attempts += static_cast<int32_t>(JoinsOf(table).size());
  for (TCVLExprToken* table : all) {
    while (TCVLExprToken* join = FirstSharedTargetJoin(Query, table)) {
      if (attempts-- <= 0 || !FlipJoins(Query, toINNERJOIN, join->GetTargetToken(), false)) break;
    }
  }
  for (TCVLExprToken* table : FromTables(Query))
    for (TCVLExprToken* join : JoinsOf(table))
      if (TargetOfJoin(Query, join, join->GetTargetToken()))
        InvalidToken(join->GetTargetToken(), u"this table is the target of multiple join conditions");
  PutUntargetedTableFirst(Query);
  // A join turned round here may need a table that is now walked after its
  // target (the operand of a RIGHT OUTER join that read an earlier outer
  // join's table): refused, as above, rather than walked with rows that are
  // not read yet.
  refuseOutOfScope();
  SetTablePositions(Query, true);
}

// Each join of Table (but cross joins), from the last, moves to the table
// that stands latest in the FROM list before its target among those its
// conditions depend on, so that it is evaluated as soon as they are read;
// the joins below its target go with it, so their conditions count too.
// It never moves into the operand of an outer join written before it: not
// under a LEFT OUTER join's target (it goes to the table that outer join
// hangs in, after it), and not before a RIGHT OUTER join's target (whose
// left side becomes the operand of the join once it is turned round).
void TCVLExprValidater::PushJoins(TCVLExprToken* Query, TCVLExprToken* Table) {
  TCVLExprToken* list = ArgumentOf(Table, analysis::kTableJoinsSlot);
  if (list == nullptr) return;
  const TCVLTokenList<TCVLExprToken*> tables = FromTables(Query);
  for (int32_t k = list->GetNumArguments() - 1; k >= 0; --k) {
    TCVLExprToken* join = list->GetArgumentTokens(k);
    if (join == nullptr || join->GetTokenOperator() == toCROSSJOIN) continue;
    TCVLExprToken* driver = nullptr;
    for (TCVLExprToken* candidate : tables) {
      if (candidate == join->GetTargetToken()) break;
      if (OperandDependsUpon(join, candidate)) driver = candidate;
    }
    if (driver == nullptr) continue;
    for (int32_t guard = static_cast<int32_t>(tables.size()); guard > 0; --guard) {
      TCVLExprToken* holder = HolderOf(Query, toLEFTOUTERJOIN, driver);
      if (holder == nullptr) break;
      driver = holder;
    }
    bool after = false;
    for (TCVLExprToken* candidate : tables) {
      if (candidate == join->GetTargetToken()) break;
      if (after && HolderOf(Query, toRIGHTOUTERJOIN, candidate) != nullptr) driver = candidate;
      after = after || candidate == driver;
    }
    if (driver == Table) continue;
    TCVLExprToken* driverList = ArgumentOf(driver, analysis::kTableJoinsSlot);
    if (driverList == nullptr) continue;
    list->DeleteArgument(k);
    const int32_t at = std::clamp(OperandPosition(driver, join), 0, driverList->GetNumArguments());
    driverList->InsertArgument(at, join);
  }
}

// ---- Condition placement ----

namespace {

bool IsComparison(TCVLTokenOperator Op) {
  return Op == toEQ || Op == toNE || Op == toLT || Op == toLE || Op == toGT || Op == toGE;
}

// The FROM table of Query that a column reference is bound to, or null.
TCVLExprToken* TableOfQuery(const TCVLExprToken* Query, const TCVLExprToken* Column) {
  TCVLExprToken* table = Column->GetSourceToken();
  if (table == nullptr || table->GetTokenType() != ttTABLEREF) return nullptr;
  return IndexOf(ArgumentOf(Query, analysis::kQueryFromSlot), table) >= 0 ? table : nullptr;
}

// The column references of an expression (sub-queries not entered).
std::vector<TCVLExprToken*> ColumnsOf(TCVLExprToken* Expression) {
  std::vector<TCVLExprToken*> columns;
  analysis::WalkTokens(Expression, analysis::TWalkShape::kExpression, [&columns](TCVLExprToken* token) {
    if (token->GetTokenType() == ttCOLUMNREF) columns.push_back(token);
  });
  return columns;
}

// The FROM tables of Query that the column references of Expression are
// bound to.
std::vector<const TCVLExprToken*> TablesOf(const TCVLExprToken* Query, TCVLExprToken* Expression) {
  std::vector<const TCVLExprToken*> tables;
  for (const TCVLExprToken* column : ColumnsOf(Expression))
    if (const TCVLExprToken* table = TableOfQuery(Query, column)) tables.push_back(table);
  return tables;
}

// Whether Expression reads columns of two different tables of Query,
// wherever they stand in it (a comparison under CASE or IS NULL too).
bool ReadsSeveralTables(const TCVLExprToken* Query, TCVLExprToken* Expression) {
  const std::vector<const TCVLExprToken*> tables = TablesOf(Query, Expression);
  return std::any_of(tables.begin(), tables.end(),
                     [&tables](const TCVLExprToken* Table) { return Table != tables.front(); });
}

// A comparison (under AND, OR or NOT) between columns of two different
// tables of Query.
bool ContainsJoins(const TCVLExprToken* Query, TCVLExprToken* Condition) {
  std::vector<TCVLExprToken*> pending{Condition};
  while (!pending.empty()) {
    TCVLExprToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    const TCVLTokenOperator op = node->GetTokenOperator();
    if (node->GetTokenType() == ttUNARY && op == toNOT) {
      pending.push_back(node->GetLeftToken());
    } else if (node->GetTokenType() == ttBINARY && (op == toAND || op == toOR)) {
      pending.push_back(node->GetLeftToken());
      pending.push_back(node->GetRightToken());
    } else if (node->GetTokenType() == ttBINARY && IsComparison(op)) {
      for (const TCVLExprToken* left : TablesOf(Query, node->GetLeftToken()))
        for (const TCVLExprToken* right : TablesOf(Query, node->GetRightToken()))
          if (left != right) return true;
    }
  }
  return false;
}

// Puts Replacement where Token hangs in its parent.
void ReplaceInParent(TCVLExprToken* Token, TCVLExprToken* Replacement) {
  TCVLExprToken* parent = Token->GetUpperToken();
  if (parent == nullptr) return;
  if (parent->GetLeftToken() == Token) {
    parent->SetLeftToken(Replacement);
  } else if (parent->GetRightToken() == Token) {
    parent->SetRightToken(Replacement);
  } else if (const int32_t at = IndexOf(parent, Token); at >= 0) {
    parent->SetArgument(at, Replacement);
  }
}

// The table of the first column reference, in text order, bound to a table
// of Query; null when there is none.
TCVLExprToken* FirstTableOfCondition(const TCVLExprToken* Query, TCVLExprToken* Condition) {
  const TCVLExprToken* first = nullptr;
  TCVLExprToken* table = nullptr;
  for (const TCVLExprToken* column : ColumnsOf(Condition)) {
    TCVLExprToken* source = TableOfQuery(Query, column);
    if (source == nullptr) continue;
    const bool earlier = first == nullptr || column->GetLine() < first->GetLine() ||
                         (column->GetLine() == first->GetLine() && column->GetCol() < first->GetCol());
    if (earlier) {
      first = column;
      table = source;
    }
  }
  return table;
}

// The FROM table whose join list holds Join, or null.
TCVLExprToken* DriverOfJoin(const TCVLExprToken* Query, const TCVLExprToken* Join) {
  for (TCVLExprToken* table : FromTables(Query))
    if (IndexOf(ArgumentOf(table, analysis::kTableJoinsSlot), Join) >= 0) return table;
  return nullptr;
}

// The list a new entry is appended to, created in Slot of Owner when
// missing.
TCVLExprToken* RequireClause(TCVLExprToken* Owner, int32_t Slot) {
  if (TCVLExprToken* clause = ArgumentOf(Owner, Slot)) return clause;
  if (Owner->GetNumArguments() <= Slot) Owner->SetNumArguments(Slot + 1);
  auto clause = std::make_unique<TCVLExprToken>();
  clause->SetTokenType(ttCLAUSE);
  Owner->SetArgument(Slot, clause.get());
  return clause.release();
}

}  // namespace

bool TCVLExprValidater::AddWhereTableToken(TCVLExprToken* Query, TCVLExprToken* Token, TCVLExprToken* Join) {
  TCVLExprToken* table = FirstTableOfCondition(Query, Token);
  if (table == nullptr) {
    const TCVLTokenList<TCVLExprToken*> tables = FromTables(Query);
    if (tables.empty()) return false;
    table = tables.front();
  }
  const bool innerJoin = Join != nullptr && Join->GetTokenOperator() == toINNERJOIN;
  if (!TargetOfOuterJoin(Query, toLEFTOUTERJOIN, table)) {
    if (Join != nullptr && !innerJoin) return false;
    RequireClause(table, analysis::kTableConditionsSlot)->AddArgument(Token);
    return true;
  }
  // The table may be read as NULLs: only an inner join's condition leaves
  // its join, for the WHERE list. Not when the inner join itself is part
  // of the outer join's operand (the left side of a RIGHT OUTER join turned
  // round): the WHERE list would drop the outer join's NULL rows, which the
  // condition only keeps out of the operand.
  if (!innerJoin) return false;
  const TCVLExprToken* driver = DriverOfJoin(Query, Join);
  if (driver != nullptr && TargetOfOuterJoin(Query, toLEFTOUTERJOIN, driver)) return false;
  RequireClause(Query, analysis::kQueryWhereSlot)->AddArgument(Token);
  return true;
}

template <typename TReduce>
bool TCVLExprValidater::ReduceAndOperands(TCVLExprToken* Token, TReduce&& Reduce) {
  const bool leftMoved = Reduce(Token->GetLeftToken());
  if (leftMoved) Token->SetLeftToken(nullptr);
  const bool rightMoved = Reduce(Token->GetRightToken());
  if (rightMoved) Token->SetRightToken(nullptr);
  if (!leftMoved && !rightMoved) return false;
  if (leftMoved && rightMoved) {
    delete Token;
    return true;
  }
  TCVLExprToken* remaining = leftMoved ? Token->GetRightToken() : Token->GetLeftToken();
  ReplaceInParent(Token, remaining);
  delete Token;
  return false;
}

bool TCVLExprValidater::ReduceNextWhereToken(TCVLExprToken* Query, TCVLExprToken* Token) {
  if (Token == nullptr) return false;
  const bool correlated = ContainsCorrelatedQueries(Token);
  if (!ContainsColumns(Token) && !correlated) return AddWhereTableToken(Query, Token, nullptr);
  // A condition that reads two tables is no condition of either, however
  // it combines them: only the row combination answers it.
  const bool several = ReadsSeveralTables(Query, Token);
  const auto movable = [&] {
    return !several && !ContainsJoins(Query, Token) && !correlated && !ReferencesMultipleTables(Token);
  };
  const TCVLTokenOperator op = Token->GetTokenOperator();
  switch (Token->GetTokenType()) {
    case ttBINARY:
      if (op == toAND || op == toOR) {
        if (movable()) return AddWhereTableToken(Query, Token, nullptr);
        if (op == toOR) return false;
        return ReduceAndOperands(
            Token, [&](TCVLExprToken* operand) { return ReduceNextWhereToken(Query, operand); });
      }
      if (IsComparison(op)) {
        if (!ContainsColumns(Token->GetLeftToken()) && ContainsColumns(Token->GetRightToken()))
          ReverseBinaryTokenOperator(Token);
        return movable() && AddWhereTableToken(Query, Token, nullptr);
      }
      return false;
    case ttEXTBINARY:
    case ttFUNCREF:
    case ttROWVALUE:
      return movable() && AddWhereTableToken(Query, Token, nullptr);
    default:
      return false;
  }
}

bool TCVLExprValidater::ReduceNextJoinToken(TCVLExprToken* Query, TCVLExprToken* Join, TCVLExprToken* Token,
                                            bool InsideOr) {
  if (Token == nullptr) return false;
  const TCVLTokenOperator op = Token->GetTokenOperator();
  // Read as in the WHERE clause: a part that reads two tables stays with
  // the join, whatever it is made of, and so does a sub-query that reads
  // the query's rows (a table's own conditions are answered once for all
  // its rows).
  const bool readsSeveral = ReadsSeveralTables(Query, Token) || ContainsCorrelatedQueries(Token);
  switch (Token->GetTokenType()) {
    case ttBINARY:
      if (op == toAND || op == toOR) {
        const bool several = readsSeveral || ReferencesMultipleTables(Token);
        if (op == toOR && several) return false;
        if (!InsideOr && !several && !ContainsJoins(Query, Token))
          return AddWhereTableToken(Query, Token, Join);
        // Nothing below an OR leaves it.
        if (op == toOR) return false;
        return ReduceAndOperands(Token, [&](TCVLExprToken* operand) {
          return ReduceNextJoinToken(Query, Join, operand, InsideOr);
        });
      }
      if (IsComparison(op)) {
        const bool leftColumns = ContainsColumns(Token->GetLeftToken());
        const bool rightColumns = ContainsColumns(Token->GetRightToken());
        // Between two columns it is a join condition, also within one table.
        if (leftColumns == rightColumns) return false;
        if (rightColumns) ReverseBinaryTokenOperator(Token);
        return !InsideOr && !readsSeveral && !ReferencesMultipleTables(Token) &&
               AddWhereTableToken(Query, Token, Join);
      }
      return false;
    case ttEXTBINARY:
    case ttROWVALUE:
      return !InsideOr && !readsSeveral && !ReferencesMultipleTables(Token) &&
             AddWhereTableToken(Query, Token, Join);
    default:
      return false;
  }
}

void TCVLExprValidater::ReduceWhere(TCVLExprToken* Query) {
  TCVLExprToken* where = ArgumentOf(Query, analysis::kQueryWhereSlot);
  for (int32_t i = 0; where != nullptr && i < where->GetNumArguments();) {
    // A condition placed elsewhere leaves the list; one that stays may have
    // been replaced in its slot by what remained of it.
    if (ReduceNextWhereToken(Query, where->GetArgumentTokens(i)))
      where->DeleteArgument(i);
    else
      ++i;
  }
}

void TCVLExprValidater::ReduceJoins(TCVLExprToken* Query) {
  for (TCVLExprToken* table : FromTables(Query)) {
    TCVLExprToken* list = ArgumentOf(table, analysis::kTableJoinsSlot);
    for (int32_t k = 0; list != nullptr && k < list->GetNumArguments();) {
      TCVLExprToken* join = list->GetArgumentTokens(k);
      if (join == nullptr || join->GetTokenOperator() == toCROSSJOIN) {
        ++k;
        continue;
      }
      for (int32_t c = 0; c < join->GetNumArguments();) {
        if (ReduceNextJoinToken(Query, join, join->GetArgumentTokens(c), false))
          join->DeleteArgument(c);
        else
          ++c;
      }
      // A join whose conditions all went to the tables' own conditions
      // pairs every row with every row: it stays, as a cross join, in its
      // place (its target is still to be walked and its conditions tested
      // there), also where other joins stand beside it.
      bool empty = true;
      for (int32_t c = 0; c < join->GetNumArguments() && empty; ++c)
        empty = join->GetArgumentTokens(c) == nullptr;
      if (empty) {
        join->SetNumArguments(0);
        join->SetTokenOperator(toCROSSJOIN);
      }
      ++k;
    }
  }
}

void TCVLExprValidater::ConsolidateWhere(TCVLExprToken* Query) {
  const auto fold = [](TCVLExprToken* List) {
    if (List == nullptr) return;
    // Empty slots take no part.
    for (int32_t i = List->GetNumArguments() - 1; i >= 0; --i)
      if (List->GetArgumentTokens(i) == nullptr) List->DeleteArgument(i);
    while (List->GetNumArguments() >= 2) {
      TCVLExprToken* first = List->GetArgumentTokens(0);
      TCVLExprToken* second = List->GetArgumentTokens(1);
      List->DeleteArgument(1);
      List->DeleteArgument(0);
      List->InsertArgument(0, CreateBinaryToken(toAND, first, second).release());
    }
  };
  for (TCVLExprToken* table : FromTables(Query)) fold(ArgumentOf(table, analysis::kTableConditionsSlot));
  fold(ArgumentOf(Query, analysis::kQueryWhereSlot));
}

}  // namespace cvl
