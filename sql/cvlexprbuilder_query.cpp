// The SQL text builder: queries.
//
// A query's slots and a FROM table's are named in cvlexprslots.h.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

namespace {

std::u16string_view SetOperationWord(TCVLTokenOperator Op) {
  switch (Op) {
    case toUNION:
      return u"UNION";
    case toUNIONALL:
      return u"UNION ALL";
    case toEXCEPT:
      return u"EXCEPT";
    case toEXCEPTALL:
      return u"EXCEPT ALL";
    case toINTERSECT:
      return u"INTERSECT";
    case toINTERSECTALL:
      return u"INTERSECT ALL";
    default:
      return {};
  }
}

std::u16string_view JoinWords(TCVLTokenOperator Op) {
  switch (Op) {
    case toINNERJOIN:
      return u"INNER JOIN";
    case toLEFTOUTERJOIN:
      return u"LEFT OUTER JOIN";
    case toRIGHTOUTERJOIN:
      return u"RIGHT OUTER JOIN";
    default:
      return {};
  }
}

bool IsWrittenJoin(const TCVLExprToken* Join) {
  return Join && Join->GetTokenType() == ttJOIN && Join->GetTokenOperator() != toCROSSJOIN;
}

// The kinds of join that lead to a table, one bit each.
enum : uint8_t { kJoinedInner = 1, kJoinedLeft = 2, kJoinedRight = 4, kJoinedCross = 8 };

uint8_t JoinKindBit(TCVLTokenOperator Op) {
  switch (Op) {
    case toINNERJOIN:
      return kJoinedInner;
    case toLEFTOUTERJOIN:
      return kJoinedLeft;
    case toRIGHTOUTERJOIN:
      return kJoinedRight;
    case toCROSSJOIN:
      return kJoinedCross;
    default:
      return 0;
  }
}

// For every table that a join of a FROM table targets, the kinds of those
// joins (what GetParentTableToken finds for each kind), gathered in one pass
// over the join clauses.
std::unordered_map<const TCVLExprToken*, uint8_t> JoinTargets(const TCVLExprToken* From) {
  std::unordered_map<const TCVLExprToken*, uint8_t> targets;
  for (int32_t i = 0; i < From->GetNumArguments(); ++i) {
    const TCVLExprToken* table = From->GetArgumentTokens(i);
    if (!table || table->GetNumArguments() <= kTableJoins) continue;
    const TCVLExprToken* joins = table->GetArgumentTokens(kTableJoins);
    for (int32_t k = 0; joins && k < joins->GetNumArguments(); ++k) {
      const TCVLExprToken* join = joins->GetArgumentTokens(k);
      if (!join) continue;
      if (const uint8_t bit = JoinKindBit(join->GetTokenOperator())) targets[join->GetTargetToken()] |= bit;
    }
  }
  return targets;
}

}  // namespace

// A chain of set operations (each next query in kQueryNext of the one before)
// is written with an explicit list: the heads of all queries in order, then
// their tails (ORDER BY, RANGE, hints, closing parenthesis) from the last back.
void TCVLExprBuilder::BuildQuery(const TCVLExprToken* Query, bool NoLineBreaks) {
  if (!Query) return;
  const TLevel level(*this, Query);
  const TSwitches restore(*this);
  std::vector<std::pair<const TCVLExprToken*, bool>> chain;  // query, IncludeLineBreaks on entry
  const TCVLExprToken* query = Query;
  bool noLineBreaks = NoLineBreaks;
  for (;;) {
    chain.emplace_back(query, FIncludeLineBreaks);
    BuildQueryHead(query, noLineBreaks);
    const TCVLExprToken* next = Arg(query, kQueryNext);
    if (!next) break;
    NewLine();
    query = next;
    noLineBreaks = false;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    BuildQueryTail(it->first);
    FIncludeLineBreaks = it->second;
  }
}

void TCVLExprBuilder::BuildQueryHead(const TCVLExprToken* Query, bool NoLineBreaks) {
  if (const TCVLExprToken* setOperation = Arg(Query, kQuerySetOperation)) {
    const std::u16string_view word = SetOperationWord(setOperation->GetTokenOperator());
    if (!word.empty()) {
      Write(word);
      NewLine();
    }
  }
  if (Query->GetParentheses() && Query != FBareQuery) Write(u'(');
  const TCVLTokenOperator op = Query->GetTokenOperator();
  if (NoLineBreaks || op == toCORRELATED || op == toUNCORRELATED) FIncludeLineBreaks = false;
  const TCVLExprToken* columns = Arg(Query, kQuerySelectList);
  Write(columns && columns->GetTokenOperator() == toDISTINCT ? u"SELECT DISTINCT" : u"SELECT ALL");
  BuildQueryColumns(columns);
  if (const TCVLExprToken* into = Arg(Query, kQueryInto)) BuildQueryInto(into);
  if (const TCVLExprToken* from = Arg(Query, kQueryFrom)) BuildQueryFrom(Query, from);
  BuildQueryWhere(Arg(Query, kQueryFrom), Arg(Query, kQueryWhere));
  BuildQueryGroup(Arg(Query, kQueryGroupBy));
  if (const TCVLExprToken* having = Arg(Query, kQueryHaving)) BuildQueryHaving(having);
}

void TCVLExprBuilder::BuildQueryTail(const TCVLExprToken* Query) {
  BuildQueryOrder(Arg(Query, kQueryOrderBy));
  BuildQueryExtensions(Query);
  if (Query->GetParentheses() && Query != FBareQuery) Write(u')');
}

void TCVLExprBuilder::BuildQueryColumns(const TCVLExprToken* Clause) {
  bool first = true;
  const int32_t count = Clause ? Clause->GetNumArguments() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const TCVLExprToken* column = Arg(Clause, i);
    if (!column || column->GetHidden()) continue;
    if (!first) Write(u',');
    first = false;
    NewLine();
    BuildExpr(Arg(column, kSelectColumnExpression));
    if (!column->GetCorrelationName().empty()) {
      Write(u" AS ");
      WriteQuotedName(column->GetCorrelationName());
    }
  }
}

void TCVLExprBuilder::BuildQueryInto(const TCVLExprToken* Clause) {
  NewLine();
  Write(u"INTO");
  for (int32_t i = 0; i < Clause->GetNumArguments(); ++i) {
    Write(i == 0 ? u" " : u", ");
    BuildToken(Arg(Clause, i));
  }
}

// A table that is the target of an inner or outer join is written with its
// join, not in the comma list; cross-joined tables stand in the comma list.
// How each table is joined to is gathered once, so that the text is written
// in time linear in the number of tables and joins.
void TCVLExprBuilder::BuildQueryFrom(const TCVLExprToken* /*Query*/, const TCVLExprToken* Clause) {
  NewLine();
  Write(u"FROM");
  const std::unordered_map<const TCVLExprToken*, uint8_t> targets = JoinTargets(Clause);
  bool previousWroteJoins = false;
  for (int32_t i = 0; i < Clause->GetNumArguments(); ++i) {
    const TCVLExprToken* table = Arg(Clause, i);
    if (!table) continue;
    const auto found = targets.find(table);
    const uint8_t joinedBy = found == targets.end() ? 0 : found->second;
    const bool joined = (joinedBy & (kJoinedInner | kJoinedLeft | kJoinedRight)) != 0;
    const bool written = !joined || (joinedBy & kJoinedCross) != 0;
    if (written) {
      if (i == 0) {
        Write(u' ');
      } else {
        Write(u',');
        if (previousWroteJoins)
          NewLine();
        else
          Write(u' ');
      }
      BuildToken(table);
    }
    const TCVLExprToken* joins = Arg(table, kTableJoins);
    bool wroteJoins = false;
    for (int32_t k = 0; joins && k < joins->GetNumArguments(); ++k) {
      const TCVLExprToken* join = Arg(joins, k);
      if (!IsWrittenJoin(join)) continue;
      if (!wroteJoins && written)
        Write(u' ');
      else
        NewLine();
      wroteJoins = true;
      Write(JoinWords(join->GetTokenOperator()));
      Write(u' ');
      BuildToken(join->GetTargetToken());
      Write(u" ON");
      // Several conditions are joined by AND, so an OR among them needs its
      // parentheses.
      const int32_t conditions = join->GetNumArguments();
      for (int32_t c = 0; c < conditions; ++c) {
        Write(c == 0 ? u" " : u" AND ");
        BuildOperand(Arg(join, c), conditions > 1 ? kLevelAnd : kLevelAny);
      }
    }
    previousWroteJoins = wroteJoins;
  }
}

// The conditions attached to the FROM tables, then those of the WHERE clause,
// joined by AND.
void TCVLExprBuilder::BuildQueryWhere(const TCVLExprToken* FromClause, const TCVLExprToken* WhereClause) {
  std::vector<const TCVLExprToken*> conditions;
  const auto collect = [&conditions](const TCVLExprToken* Clause) {
    for (int32_t i = 0; Clause && i < Clause->GetNumArguments(); ++i)
      if (const TCVLExprToken* condition = Arg(Clause, i)) conditions.push_back(condition);
  };
  for (int32_t i = 0; FromClause && i < FromClause->GetNumArguments(); ++i)
    collect(Arg(Arg(FromClause, i), kTableConditions));
  collect(WhereClause);
  const int32_t minLevel = conditions.size() > 1 ? kLevelAnd : kLevelAny;
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (i == 0) {
      NewLine();
      Write(u"WHERE ");
    } else {
      Write(u" AND ");
    }
    BuildOperand(conditions[i], minLevel);
  }
}

void TCVLExprBuilder::BuildQueryGroup(const TCVLExprToken* Clause) {
  if (!Clause || Clause->GetNumArguments() == 0) return;
  NewLine();
  Write(u"GROUP BY ");
  BuildQueryItems(Clause);
}

void TCVLExprBuilder::BuildQueryHaving(const TCVLExprToken* Condition) {
  NewLine();
  Write(u"HAVING ");
  BuildExpr(Condition);
}

void TCVLExprBuilder::BuildQueryOrder(const TCVLExprToken* Clause) {
  if (!Clause || Clause->GetNumArguments() == 0) return;
  NewLine();
  Write(u"ORDER BY ");
  BuildQueryItems(Clause);
}

// GROUP BY and ORDER BY items: the expression, its collation, its direction.
void TCVLExprBuilder::BuildQueryItems(const TCVLExprToken* Clause) {
  for (int32_t i = 0; i < Clause->GetNumArguments(); ++i) {
    if (i > 0) Write(u", ");
    const TCVLExprToken* item = Arg(Clause, i);
    BuildExpr(Arg(item, kItemExpression));
    if (const TCVLExprToken* collate = Arg(item, kItemCollate)) {
      Write(u" COLLATE ");
      BuildToken(Arg(collate, kCollateCollation));
    }
    if (const TCVLExprToken* direction = Arg(item, kItemDirection)) {
      if (direction->GetTokenOperator() == toASC)
        Write(u" ASC");
      else if (direction->GetTokenOperator() == toDESC)
        Write(u" DESC");
    }
  }
}

// RANGE bounds and the threshold are single values; one that is an
// expression keeps its parentheses.
void TCVLExprBuilder::BuildQueryExtensions(const TCVLExprToken* Query) {
  for (int32_t i = kQueryFirstHint; i < Query->GetNumArguments(); ++i) {
    const TCVLExprToken* clause = Arg(Query, i);
    if (!clause) continue;
    switch (clause->GetTokenOperator()) {
      case toRANGE:
        NewLine();
        Write(u"RANGE ");
        BuildOperand(Arg(clause, kRangeFirst), kLevelValue);
        if (const TCVLExprToken* last = Arg(clause, kRangeLast)) {
          Write(u" TO ");
          BuildOperand(last, kLevelValue);
        }
        break;
      case toNOJOINOPTIMIZE:
        NewLine();
        Write(u"NOJOINOPTIMIZE");
        break;
      case toJOINOPTIMIZECOSTS:
        NewLine();
        Write(u"JOINOPTIMIZECOSTS");
        break;
      case toJOININDEXTHRESHHOLD:
        NewLine();
        Write(u"JOININDEXTHRESHHOLD ");
        BuildOperand(Arg(clause, kThresholdValue), kLevelValue);
        break;
      default:
        break;
    }
  }
}

}  // namespace cvl
