// Query classification for the query manager: what kind of result a query
// token asks for, its live source table and whether an index serves it.
#include <vector>

#include "config/cvlcatalog.h"
#include "config/internal/cvlquerytokens.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using namespace querytokens;

namespace {

// The expression of a select column, or of an item through the select
// column its reference points at.
const TCVLExprToken* ItemExpression(const TCVLExprToken* Item) {
  // A select column gives the expression in its own slot 0. Another item whose slot 0 refers to a
  // select column gives that column's expression, so IndexColumnsMatch compares the underlying
  // column and not the reference.
  const TCVLExprToken* expression = Slot(Item, 0);
  if (Item != nullptr && Item->GetTokenType() != ttSELECTCOLUMN && expression != nullptr &&
      expression->GetTokenType() == ttSELECTCOLUMNREF && expression->GetSourceToken() != nullptr)
    return Slot(expression->GetSourceToken(), kSelectColumnExpression);
  return expression;
}

// The operator alone does not settle it: the token must also be a function reference.
bool IsAggregateCall(const TCVLExprToken* Token) {
  switch (Token->GetTokenOperator()) {
    case toAVG:
    case toCOUNT:
    case toLIST:
    case toMAX:
    case toMIN:
    case toRUNSUM:
    case toSTDDEV:
    case toSUM:
    case toSUMSQUARE:
      return Token->GetTokenType() == ttFUNCREF;
    default:
      return false;
  }
}

// A column reference outside every aggregate call (an aggregated column,
// COUNT(*)'s "*" among them, makes no row of its own); sub-queries are
// leaves.
bool ContainsPlainColumns(const TCVLExprToken* Expression) {
  // Walks the tree with an explicit stack instead of recursion. For MAX(a) + b the addition pushes
  // both sides, b is popped first and the answer is true; for MAX(a) + 1 the call is skipped and
  // the stack runs empty, giving false.
  std::vector<const TCVLExprToken*> pending;
  if (Expression != nullptr) pending.push_back(Expression);
  while (!pending.empty()) {
    const TCVLExprToken* node = pending.back();
    pending.pop_back();
    if (node->GetTokenType() == ttCOLUMNREF) return true;
    if (node->GetTokenType() == ttQUERY || IsAggregateCall(node)) continue;
    for (const TCVLExprToken* child : {node->GetLeftToken(), node->GetRightToken()})
      if (child != nullptr) pending.push_back(child);
    for (int32_t i = 0; i < node->GetNumArguments(); ++i)
      if (const TCVLExprToken* argument = node->GetArgumentTokens(i)) pending.push_back(argument);
  }
  return false;
}

}  // namespace

bool TCVLCatalog::ReturnsNoTableResult(const TCVLExprToken* QueryToken) const {
  return !Present(Slot(QueryToken, kQueryFrom));
}

bool TCVLCatalog::ReturnsParamsResult(const TCVLExprToken* QueryToken) const {
  return Present(Slot(QueryToken, kQueryInto));
}

bool TCVLCatalog::ReturnsGroupedResult(const TCVLExprToken* QueryToken) const {
  return Present(Slot(QueryToken, kQueryGroupBy));
}

bool TCVLCatalog::ReturnsOrderedResult(const TCVLExprToken* QueryToken) const {
  return Present(ResultOrderBy(QueryToken));
}

// Duplicates can be removed by DISTINCT on the select list or by a set operation. The operation is
// looked for on this query and on the one linked after it, so both sides of a merge get the same
// answer.
bool TCVLCatalog::ReturnsDistinctResult(const TCVLExprToken* QueryToken) const {
  const TCVLExprToken* selectList = Slot(QueryToken, kQuerySelectList);
  return (selectList != nullptr && selectList->GetTokenOperator() == toDISTINCT) ||
         DistinctOperation(SetOperation(QueryToken)) ||
         DistinctOperation(SetOperation(Slot(QueryToken, kQueryNext)));
}

// Tests for a query linked after this one, while ReturnsMergedInputResult tests the operation this
// query itself carries. A query in the middle of a chain can satisfy both.
bool TCVLCatalog::ReturnsMergedResult(const TCVLExprToken* QueryToken) const {
  return Slot(QueryToken, kQueryNext) != nullptr;
}

bool TCVLCatalog::ReturnsMergedInputResult(const TCVLExprToken* QueryToken) const {
  return AnySetOperation(SetOperation(QueryToken));
}

// One plain column in the select list is enough for false, and at least one aggregate is needed
// for true. COUNT(*), 1 gives true; COUNT(*), a gives false; a lone constant gives false because
// no aggregate was seen. GROUP BY plays no part here and has its own test in ReturnsGroupedResult.
bool TCVLCatalog::ReturnsSingleRowResult(const TCVLExprToken* QueryToken) const {
  const TCVLExprToken* selectList = Slot(QueryToken, kQuerySelectList);
  bool aggregate = false;
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* expression = Slot(selectList->GetArgumentTokens(i), kSelectColumnExpression);
    if (ContainsPlainColumns(expression)) return false;
    aggregate = aggregate || ContainsAggregates(expression);
  }
  return aggregate;
}

bool TCVLCatalog::ReturnsRangedResult(const TCVLExprToken* QueryToken) const {
  return ResultRange(QueryToken) != nullptr;
}

// Accepts one select column over one FROM table, where the column is COUNT(*), or MIN or MAX of a
// column that an index of the source table serves.
bool TCVLCatalog::ReturnsFunctionResult(const TCVLExprToken* QueryToken) {
  const TCVLExprToken* selectList = Slot(QueryToken, kQuerySelectList);
  const TCVLExprToken* from = Slot(QueryToken, kQueryFrom);
  if (selectList == nullptr || selectList->GetNumArguments() != 1 || from == nullptr ||
      from->GetNumArguments() != 1)
    return false;
  const TCVLExprToken* call = Slot(selectList->GetArgumentTokens(0), kSelectColumnExpression);
  if (call == nullptr || call->GetTokenType() != ttFUNCREF) return false;
  const TCVLExprToken* argument = Slot(call, kCallValue);
  if (!IsColumnReference(argument)) return false;
  if (ContainsCorrelatedQueries(Slot(Slot(QueryToken, kQueryWhere), kWhereCondition))) return false;
  // COUNT is decided before the source table is looked up, since it needs no index. COUNT of a
  // named column is refused.
  if (call->GetTokenOperator() == toCOUNT) return argument->GetName() == u"*";
  if (call->GetTokenOperator() != toMAX && call->GetTokenOperator() != toMIN) return false;
  const TCVLVirtualTable* source = GetLiveSourceTable(QueryToken, true);
  return source != nullptr && source->GetIndexes().GetIndexNumberForToken(*argument) != -1;
}

// An empty database name means this catalog. The result is not null: a database whose catalog is
// not a TCVLCatalog raises error 401.
TCVLCatalog* TCVLCatalog::CatalogForTableToken(const TCVLExprToken* TableToken) {
  if (TableToken->GetDatabaseName().empty()) return this;
  TCVLConfigObject* database = FindDatabase(TableToken->GetDatabaseName());
  auto* catalog = dynamic_cast<TCVLCatalog*>(GetDatabaseCatalog(*database));
  if (catalog == nullptr)
    throw ECVLException(401, u"The database " + TableToken->GetDatabaseName() + u" has no catalog");
  return catalog;
}

// Looks at the first FROM table only, so for a join the other tables have no influence. With
// FollowViews, an updateable view A over an updateable view B over table T gives T; without it the
// same query gives A.
TCVLVirtualTable* TCVLCatalog::GetLiveSourceTable(const TCVLExprToken* QueryToken, bool FollowViews) {
  const TCVLExprToken* first = Slot(Slot(QueryToken, kQueryFrom), 0);
  if (first == nullptr) return nullptr;
  TCVLCatalog* catalog = CatalogForTableToken(first);
  // Names must be resolved in the catalog that owns the table, so the whole search restarts there.
  // The recursion relies on that catalog resolving the same database name to itself.
  if (catalog != this) return catalog->GetLiveSourceTable(QueryToken, FollowViews);
  TCVLVirtualTable* table =
      FindVirtualTable(GetTokenSchema(first, true), first->GetName(), nullptr, true, true);
  auto* view = FollowViews ? dynamic_cast<TCVLView*>(table) : nullptr;
  if (view == nullptr) return table;
  // The view is compiled before its updateable flag and definition tokens are read.
  view->Compile();
  const TCVLExprToken* query = view->GetDefinition().GetTokens();
  // A view that is not updateable ends the descent and stands as the source itself.
  if (!view->GetUpdateable() || query == nullptr) return table;
  return GetLiveSourceTable(query, true);
}

// The items must match the leading index columns in order, by name, collation and direction. With
// an index on a, b DESC, the list a matches and so does a, b DESC, but a, b fails on direction and
// b fails on name. A null or empty list matches any index.
bool TCVLCatalog::IndexColumnsMatch(const TCVLExprToken* /*QueryToken*/, const TCVLColumns& TableColumns,
                                    const TCVLIndex& Index, const TCVLExprToken* ItemList) const {
  const TCVLIndexColumns& indexColumns = Index.GetColumns();
  for (int32_t i = 0; ItemList != nullptr && i < ItemList->GetNumArguments(); ++i) {
    const TCVLExprToken* item = ItemList->GetArgumentTokens(i);
    const TCVLExprToken* expression = ItemExpression(item);
    if (!IsColumnReference(expression) || i >= indexColumns.GetCount()) return false;
    const TCVLIndexColumn* indexColumn = indexColumns.GetIndexColumn(i);
    if (!SameString(indexColumn->GetName(), expression->GetName())) return false;
    // Select columns carry no collation or direction of their own, so in a DISTINCT list they
    // count as ascending with the table column's collation.
    const TCVLExprToken* collate =
        item->GetTokenType() == ttSELECTCOLUMN ? nullptr : Slot(item, kItemCollate);
    const TCVLExprToken* collation = Slot(collate, kCollateCollation);
    if (collation != nullptr) {
      if (collation->GetCollation() != indexColumn->GetCollation()) return false;
    } else {
      // Without an explicit collation the item takes that of the table column, and an index built
      // with a different one does not fit.
      const TCVLColumn* tableColumn = TableColumns.FindColumn(indexColumn->GetName());
      if (tableColumn == nullptr || tableColumn->GetCollation() != indexColumn->GetCollation()) return false;
    }
    const TCVLExprToken* direction =
        item->GetTokenType() == ttSELECTCOLUMN ? nullptr : Slot(item, kItemDirection);
    const bool descending = direction != nullptr && direction->GetTokenOperator() == toDESC;
    if (descending != indexColumn->GetDescending()) return false;
  }
  return true;
}

// LiveIndex has a meaning only when the result is true: a later test can still refuse the query
// after DISTINCT has set it.
bool TCVLCatalog::ReturnsLiveResult(const TCVLExprToken* QueryToken, int32_t& LiveIndex) {
  LiveIndex = -1;
  TCVLVirtualTable* source = GetLiveSourceTable(QueryToken, true);
  if (source == nullptr) return false;
  const TCVLExprToken* from = Slot(QueryToken, kQueryFrom);
  if (AnySetOperation(SetOperation(QueryToken)) || from == nullptr || from->GetNumArguments() != 1 ||
      Present(Slot(QueryToken, kQueryGroupBy)) || Slot(QueryToken, kQueryNext) != nullptr)
    return false;
  // A derived table is read through its own result, never as a live cursor
  // on the table under it: a query (or a view) over one has a static result,
  // whose columns are its own and not those of the table below.
  if (Slot(Slot(from, 0), kTableDerivedQuery) != nullptr) return false;
  const TCVLExprToken* selectList = Slot(QueryToken, kQuerySelectList);
  const TCVLExprToken* upper = QueryToken->GetUpperToken();
  // The sub-query of IN or NOT IN must have a plain column as its first select column to stay
  // live.
  if ((QueryToken->GetTokenOperator() == toCORRELATED || QueryToken->GetTokenOperator() == toUNCORRELATED) &&
      upper != nullptr && (upper->GetTokenOperator() == toIN || upper->GetTokenOperator() == toNOTIN) &&
      !IsColumnReference(Slot(Slot(selectList, 0), kSelectColumnExpression)))
    return false;
  const TCVLIndexes& indexes = source->GetIndexes();
  // DISTINCT can stay live only if the select list is exactly the primary key, in key order,
  // because such rows are already unique. The equal count is needed as IndexColumnsMatch alone
  // would accept a mere prefix of the key.
  if (selectList != nullptr && selectList->GetTokenOperator() == toDISTINCT) {
    for (int32_t i = 0; i < indexes.GetCount() && LiveIndex == -1; ++i) {
      const TCVLIndex* index = indexes.GetIndex(i);
      if (index->GetIndexType() == kIndexTypePrimaryKey &&
          index->GetColumns().GetCount() == selectList->GetNumArguments() &&
          IndexColumnsMatch(QueryToken, source->GetColumns(), *index, selectList))
        LiveIndex = i;
    }
    if (LiveIndex == -1) return false;
  }
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* expression = Slot(selectList->GetArgumentTokens(i), kSelectColumnExpression);
    if (ContainsAggregates(expression) || ContainsCorrelatedColumns(expression)) return false;
  }
  if (ContainsCorrelatedQueries(Slot(Slot(QueryToken, kQueryWhere), kWhereCondition))) return false;
  const TCVLExprToken* orderBy = Slot(QueryToken, kQueryOrderBy);
  if (Present(orderBy)) {
    // ORDER BY has the last word on the index, so the one found for DISTINCT is dropped. If no
    // index other than a text index gives the wanted order, the result cannot be live.
    LiveIndex = -1;
    for (int32_t i = 0; i < indexes.GetCount() && LiveIndex == -1; ++i) {
      const TCVLIndex* index = indexes.GetIndex(i);
      if (index->GetIndexType() != kIndexTypeText &&
          IndexColumnsMatch(QueryToken, source->GetColumns(), *index, orderBy))
        LiveIndex = i;
    }
    return LiveIndex != -1;
  }
  // With neither DISTINCT nor ORDER BY, rows follow the primary key, or index 0 when there is
  // none.
  if (LiveIndex == -1) {
    const int32_t primary = indexes.GetIndexNumberForType(kIndexTypePrimaryKey);
    LiveIndex = primary >= 0 ? primary : 0;
  }
  return true;
}

}  // namespace cvl
