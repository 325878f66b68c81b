// Query validation: the aggregate check of the select list, GROUP BY,
// HAVING and ORDER BY (the implicit one of an IN sub-query too).
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Most items of a GROUP BY and of an ORDER BY.
constexpr int32_t kMaxGroupOrderItems = 256;

// The expression of the first item of a GROUP BY or ORDER BY list.
TCVLExprToken* FirstItemExpression(const TCVLExprToken* List) {
  TCVLExprToken* item = ArgumentOf(List, 0);
  TCVLExprToken* expression = ArgumentOf(item, analysis::kItemExprSlot);
  // An item that holds no expression stands in for it, so the limit errors still have a token to
  // point at.
  return expression != nullptr ? expression : item;
}

// Whether a column reference anywhere in Tree, its nested queries too,
// reads one of Query's own FROM tables.
bool ReadsTablesOf(const TCVLExprToken* Tree, const TCVLExprToken* Query) {
  const TCVLExprToken* from = ArgumentOf(Query, analysis::kQueryFromSlot);
  if (from == nullptr) return false;
  // The walk keeps its own stack instead of recursing. Null children are pushed freely and dropped
  // when popped.
  std::vector<const TCVLExprToken*> pending{Tree};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    // Tables are compared by token identity, so a nested query's column bound to its own FROM
    // table does not count, even if the names match. A reference without a source token counts as
    // reading nothing, so columns must be bound before this is called.
    if (token->GetTokenType() == ttCOLUMNREF && token->GetSourceToken() != nullptr)
      for (int32_t i = 0; i < from->GetNumArguments(); ++i)
        if (from->GetArgumentTokens(i) == token->GetSourceToken()) return true;
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  return false;
}

}  // namespace

// Sorts each select expression into one of two kinds and returns the result as the facts the
// HAVING and ORDER BY steps take. An expression with an aggregate counts as an aggregate even if
// it also names a column: SUM(a) + b sets HasAggregates and leaves HasColumns alone.
TCVLExprValidater::TSelectFacts TCVLExprValidater::CheckSelectAggregates(TCVLExprToken* Query) {
  TSelectFacts facts;
  const TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    TCVLExprToken* expression = ArgumentOf(selectList->GetArgumentTokens(i), analysis::kSelectColumnExprSlot);
    if (ContainsAggregates(expression)) {
      facts.HasAggregates = true;
    } else if (ContainsColumns(expression)) {
      facts.HasColumns = true;
      // A later plain column overwrites an earlier one, so the errors below point into the last
      // such expression.
      facts.ColumnExpr = expression;
    }
  }
  // Past this point ColumnExpr is set, so there is an expression in which to look for the column
  // to report.
  if (!facts.HasColumns) return facts;
  TCVLExprToken* column = GetColumnToken(facts.ColumnExpr, nullptr);
  if (ArgumentOf(Query, analysis::kQueryFromSlot) == nullptr)
    InvalidToken(column, u"FROM clause required for any column references");
  // SELECT a, COUNT(*) FROM t is refused here. With a GROUP BY it passes, whether or not a is
  // among the grouped items.
  if (facts.HasAggregates && ArgumentOf(Query, analysis::kQueryGroupBySlot) == nullptr)
    InvalidToken(column, u"GROUP BY clause required for any column references");
  return facts;
}

void TCVLExprValidater::ValidateQueryGroupBy(TCVLExprToken* Query) {
  TCVLExprToken* groupBy = ArgumentOf(Query, analysis::kQueryGroupBySlot);
  if (groupBy == nullptr) return;
  // The limit is inclusive: 256 items pass, 257 are refused before any item is looked at.
  if (groupBy->GetNumArguments() > kMaxGroupOrderItems)
    InvalidToken(FirstItemExpression(groupBy),
                 FormatString(u"the maximum number of GROUP BY columns (%s) exceeded",
                              {IntToString(kMaxGroupOrderItems)}));
  for (int32_t i = 0; i < groupBy->GetNumArguments(); ++i) {
    TCVLExprToken* item = groupBy->GetArgumentTokens(i);
    TCVLExprToken* expression = ArgumentOf(item, analysis::kItemExprSlot);
    if (expression == nullptr) continue;
    ValidateColumnOptions(item);
    // Tested on the expression as written, before it is tied to a select column below.
    if (ContainsAggregates(expression))
      InvalidToken(expression, u"aggregate functions not allowed in the GROUP BY clause");
    SetSelectColumnSourceToken(Query, expression, true, false, false);
  }
}

// HAVING without GROUP BY passes when the select list has an aggregate or no plain column; SELECT
// a FROM t HAVING ... is refused. The condition must then prove to be boolean.
void TCVLExprValidater::ValidateQueryHaving(TCVLExprToken* Query, const TSelectFacts& Facts) {
  TCVLExprToken* having = ArgumentOf(Query, analysis::kQueryHavingSlot);
  if (having == nullptr) return;
  if (ArgumentOf(Query, analysis::kQueryGroupBySlot) == nullptr && !Facts.HasAggregates && Facts.HasColumns)
    InvalidToken(having, u"GROUP BY clause required for any column references");
  ReduceSelectColumn(Query, having, true, true);
  ValidateNextToken(having);
  CheckTypes(having, {kTypeBoolean}, analysis::kNoSubType);
  // Comes after validation because the check compares the source tokens of column references, and
  // an unbound one would slip through.
  CheckResultRowQueries(Query, having);
}

// Looks for IN and NOT IN whose list starts with a sub-query reading the grouped query's own
// tables, such as HAVING MAX(a) IN (SELECT x FROM u WHERE u.k = t.k) over a grouped t.
void TCVLExprValidater::CheckResultRowQueries(TCVLExprToken* Query, TCVLExprToken* Expression) {
  std::vector<TCVLExprToken*> pending{Expression};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    // Nested queries are not entered here; ReadsTablesOf searches the one under IN to its full
    // depth.
    if (token == nullptr || token->GetTokenType() == ttQUERY) continue;
    if (token->GetTokenType() == ttEXTBINARY &&
        (token->GetTokenOperator() == toIN || token->GetTokenOperator() == toNOTIN)) {
      TCVLExprToken* item = ArgumentOf(token, analysis::kFirstListItemSlot);
      if (item != nullptr && item->GetTokenType() == ttQUERY && ReadsTablesOf(item, Query))
        InvalidToken(item,
                     u"a sub-query searched for a value over aggregates cannot read the columns of "
                     u"the grouped query");
    }
    // The operands of an accepted IN are still walked, so another IN inside its left side is
    // checked too.
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
}

// An IN sub-query that selects more than aggregates is read in the order of
// its columns.
void TCVLExprValidater::AddImplicitOrderBy(TCVLExprToken* Query, const TSelectFacts& Facts) {
  // An ORDER BY already present is kept. This step needs the facts from CheckSelectAggregates and
  // must run before ValidateQueryOrderBy, which ties the generated items to their columns.
  if (ArgumentOf(Query, analysis::kQueryOrderBySlot) != nullptr || Query->GetTokenOperator() == toNONE)
    return;
  const TCVLExprToken* upper = Query->GetUpperToken();
  if (upper == nullptr || (upper->GetTokenOperator() != toIN && upper->GetTokenOperator() != toNOTIN)) return;
  if (Facts.HasAggregates && !Facts.HasColumns) return;
  // The argument list may end before the ORDER BY slot, so it is lengthened until the slot exists.
  if (Query->GetNumArguments() <= analysis::kQueryOrderBySlot)
    Query->SetNumArguments(analysis::kQueryOrderBySlot + 1);
  auto orderBy = std::make_unique<TCVLExprToken>();
  orderBy->SetTokenType(ttCLAUSE);
  orderBy->AssignPos(*Query);
  const TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* column = selectList->GetArgumentTokens(i);
    if (column == nullptr || column->GetHidden()) continue;
    auto reference = std::make_unique<TCVLExprToken>();
    reference->SetTokenType(ttCOLUMNREF);
    // Items refer to the select columns by correlation name: visible columns named x and y give
    // ORDER BY x, y.
    reference->SetName(column->GetCorrelationName());
    reference->AssignPos(*column);
    auto item = std::make_unique<TCVLExprToken>();
    item->SetTokenType(ttSELECTCOLUMNREF);
    item->AssignPos(*column);
    item->AddArgument(reference.release());
    orderBy->AddArgument(item.release());
  }
  Query->SetArgument(analysis::kQueryOrderBySlot, orderBy.release());
}

namespace {

// An ORDER BY item that is an unsigned integer constant K stands for the
// K-th visible select column (SELECT a FROM t UNION SELECT b FROM u ORDER BY
// 1); ordering by the constant itself would leave the rows unordered. Null
// when Expression is no such constant or K lies outside the select list.
TCVLExprToken* OrdinalSelectColumn(TCVLExprToken* Query, const TCVLExprToken& Expression) {
  if (Expression.GetTokenType() != ttCONST || Expression.GetDataType() != kTypeInteger) return nullptr;
  const std::u16string& text = Expression.GetTokenConstant();
  // Nine digits reach at most 999,999,999, which fits in int32_t; a tenth could overflow the sum
  // below.
  if (text.empty() || text.size() > 9) return nullptr;
  int32_t position = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return nullptr;
    position = position * 10 + (c - u'0');
  }
  TCVLExprToken* selectList = ArgumentOf(Query, analysis::kQuerySelectListSlot);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    TCVLExprToken* column = selectList->GetArgumentTokens(i);
    if (column == nullptr || column->GetHidden()) continue;
    // The position counts down over visible columns. For K = 2 over a, a hidden column and b, a
    // leaves 1, the hidden one is skipped and b reaches 0. K = 0 drops to -1 at once and matches
    // nothing.
    if (--position == 0) return column;
  }
  return nullptr;
}

}  // namespace

void TCVLExprValidater::ValidateQueryOrderBy(TCVLExprToken* Query, const TSelectFacts& Facts) {
  TCVLExprToken* orderBy = ArgumentOf(Query, analysis::kQueryOrderBySlot);
  if (orderBy == nullptr) return;
  // Aggregates without GROUP BY give a single row, so there is nothing to order. An implicit ORDER
  // BY does not fail here, since AddImplicitOrderBy adds none to such a select list.
  if (Facts.HasAggregates && !Facts.HasColumns && ArgumentOf(Query, analysis::kQueryGroupBySlot) == nullptr)
    InvalidToken(FirstItemExpression(orderBy), u"ORDER BY clause not allowed");
  if (orderBy->GetNumArguments() > kMaxGroupOrderItems)
    InvalidToken(FirstItemExpression(orderBy),
                 FormatString(u"the maximum number of ORDER BY columns (%s) exceeded",
                              {IntToString(kMaxGroupOrderItems)}));
  for (int32_t i = 0; i < orderBy->GetNumArguments(); ++i) {
    TCVLExprToken* item = orderBy->GetArgumentTokens(i);
    TCVLExprToken* expression = ArgumentOf(item, analysis::kItemExprSlot);
    if (expression == nullptr) continue;
    ValidateColumnOptions(item);
    // Ordinals are tried first. A constant that selects no column, such as 5 over three columns,
    // goes on to the ordinary path below.
    if (TCVLExprToken* column = OrdinalSelectColumn(Query, *expression)) {
      AssignSelectColumnSourceToken(expression, column, false);
      continue;
    }
    SetSelectColumnSourceToken(Query, expression, true, false, false);
  }
}

}  // namespace cvl
