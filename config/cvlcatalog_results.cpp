// The structures of query results: the columns and hidden indexes of a
// copied result, the columns of a live result, the published-updates table
// and the origin positions of updateable views.
#include <algorithm>
#include <memory>

#include "config/cvlcatalog.h"
#include "config/cvldatatypes.h"
#include "config/internal/cvlquerytokens.h"
#include "foundation/cvlprescan.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"

namespace cvl {

using querytokens::AnySetOperation;
using querytokens::IsColumnReference;
using querytokens::Present;
using querytokens::ResultOrderBy;
using querytokens::SetOperation;
using querytokens::Slot;

namespace {

// These limits count list positions, hidden items included; BuildResultIndex leaves out whatever
// lies beyond them.
constexpr int32_t kMaxGroupColumns = 256;
constexpr int32_t kMaxOrderColumns = 256;
constexpr int32_t kMaxDistinctColumns = 128;

// Set operations that leave each row once: all but UNION ALL.
bool MergesDistinct(TCVLTokenOperator Operation) {
  return AnySetOperation(Operation) && Operation != toUNIONALL;
}

const TCVLExprToken* SelectExpression(const TCVLExprToken* SelectColumn) {
  return Slot(SelectColumn, kSelectColumnExpression);
}

// The position of a select column in its select list (-1 when unknown).
int32_t SelectPosition(const TCVLExprToken* SelectColumn) {
  const TCVLExprToken* list = SelectColumn != nullptr ? SelectColumn->GetUpperToken() : nullptr;
  // The column is found by token identity, not by name, so two select columns with equal names
  // stay apart. The position counts from 0. A column missing from its parent's list falls back to
  // the position it stores itself.
  for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i)
    if (list->GetArgumentTokens(i) == SelectColumn) return i;
  return SelectColumn != nullptr ? SelectColumn->GetPosition() : -1;
}

// A new column of Table with the type attributes Source carries.
std::unique_ptr<TCVLColumn> NewColumn(TCVLVirtualTable& Table, const std::u16string& Name,
                                      const TCVLExprToken& Source) {
  // The table's collection creates the column but does not hold it yet. It belongs to the caller
  // until AddColumn passes it on, so a failure in between frees it.
  std::unique_ptr<TCVLColumn> column(Table.GetColumns().GetNewObject());
  column->SetName(Name);
  column->AssignTypeFrom(Source);
  return column;
}

void AddColumn(TCVLVirtualTable& Table, std::unique_ptr<TCVLColumn> Column) {
  // Ownership is released only after Add has returned. If Add throws, the column is still freed
  // here.
  Table.GetColumns().Add(Column.get());
  Column.release();
}

}  // namespace

// ---- Copied results ----

void TCVLCatalog::SetOriginConstraintInfo(TCVLColumn& Column) {
  // Both flags are cleared first, so a column without a base table behind it ends with neither
  // set, whatever it held before.
  Column.SetOriginKey(false);
  Column.SetOriginUnique(false);
  // The catalog carries over from one step to the next: an origin without a database name is
  // resolved in the catalog where the previous step ended.
  TCVLCatalog* catalog = this;
  std::u16string origin = Column.GetOrigin();
  const TCVLColumn* base = nullptr;
  TCVLBaseTable* table = nullptr;
  // Through every view down to the first base table.
  while (!origin.empty() && table == nullptr) {
    // Each pass resolves one level. A column with origin V.x leads to view V, whose column x may
    // have origin T.a; the next pass finds base table T and the loop stops. If a view column has
    // no origin, as with an expression, the loop ends with no table and the flags stay false.
    std::u16string database, schemaName, tableName, columnName;
    ParseOrigin(origin, database, schemaName, tableName, columnName);
    if (!database.empty()) {
      catalog = dynamic_cast<TCVLCatalog*>(GetDatabaseCatalog(*FindDatabase(database)));
      if (catalog == nullptr) return;
    }
    TCVLSchema* schema = schemaName.empty() ? catalog->FDefaultSchema : catalog->FindSchema(schemaName, true);
    TCVLVirtualTable* found = catalog->FindVirtualTable(schema, tableName, nullptr, true, true);
    base = found->GetColumns().FindColumn(columnName);
    // The error call must not return, since base is used right after it.
    if (base == nullptr) found->GetColumns().ObjectNameNotFoundError(columnName);
    table = dynamic_cast<TCVLBaseTable*>(found);
    origin = base->GetOrigin();
  }
  if (table == nullptr) return;
  const TCVLConstraints& constraints = table->GetConstraints();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TCVLConstraint* constraint = constraints.GetConstraint(i);
    const int32_t type = constraint->GetConstraintType();
    if (type != kConstraintTypePrimaryKey && type != kConstraintTypeUnique) continue;
    const TCVLConstraintColumns* columns = constraint->GetConstraintColumns();
    for (int32_t k = 0; columns != nullptr && k < columns->GetCount(); ++k) {
      // Membership is tested by column ID, and a part of a multi-column key counts as well. The
      // search stops at the first match, so a column under both kinds of constraint gets the flag
      // of the one listed first.
      if (columns->GetConstraintColumn(k)->GetColumnID() != base->GetID()) continue;
      if (type == kConstraintTypePrimaryKey)
        Column.SetOriginKey(true);
      else
        Column.SetOriginUnique(true);
      return;
    }
  }
}

// A derived table's view lives only as long as the statement (or the view
// definition) that holds it, and its numbered name passes to the next
// derived table: a column read from one takes the origin of the derived
// table's column (none for an expression), never the derived table's name.
std::u16string TCVLCatalog::ReferenceOrigin(const TCVLExprToken& Table, const TCVLExprToken& Reference) {
  if (Table.GetTokenOperator() != toDERIVED)
    return BuildOrigin(Table.GetDatabaseName(), Table.GetSourceName(), Table.GetName(), Reference.GetName(),
                       u"Default");
  // A schema, derived table or column that cannot be found gives an empty origin, which
  // SetOriginConstraintInfo takes as having no base column.
  TCVLSchema* schema = GetTokenSchema(&Table, false);
  TCVLVirtualTable* derived =
      schema != nullptr ? FindVirtualTable(schema, Table.GetName(), nullptr, false, true) : nullptr;
  const TCVLColumn* column =
      derived != nullptr ? derived->GetColumns().FindColumn(Reference.GetName()) : nullptr;
  return column != nullptr ? column->GetOrigin() : std::u16string();
}

// Creates a hidden index and lets Fill add its columns. With DropEmpty, an index left without
// columns is discarded; otherwise it is added even when empty. For a base table the page size is
// checked once the columns are known and before the index joins the table. As in AddColumn,
// ownership is released after Add.
template <typename F>
void TCVLCatalog::AddResultIndex(TCVLVirtualTable& TableToUse, const std::u16string& Name, bool DropEmpty,
                                 F&& Fill) {
  std::unique_ptr<TCVLIndex> index = TableToUse.GetIndexes().NewIndex(Name, kIndexTypeOrdinary);
  index->SetHidden(true);
  Fill(*index);
  if (DropEmpty && index->GetColumns().GetCount() == 0) return;
  if (auto* base = dynamic_cast<TCVLBaseTable*>(&TableToUse)) base->CheckPageSize(*index);
  TableToUse.GetIndexes().Add(index.get());
  index.release();
}

void TCVLCatalog::BuildResultIndex(const TCVLColumns& ColumnsToUse, TCVLIndex& IndexToUse,
                                   const TCVLExprToken* TokensToUse, int32_t MaxColumns) {
  // A null list gives a count of 0 and leaves the index without columns.
  const int32_t count = TokensToUse != nullptr ? std::min(TokensToUse->GetNumArguments(), MaxColumns) : 0;
  for (int32_t i = 0; i < count; ++i) {
    const TCVLExprToken* item = TokensToUse->GetArgumentTokens(i);
    if (item == nullptr || item->GetHidden()) continue;
    // Table column 0 is a system column, so select column i sits at position i + 1. An ORDER BY
    // item that refers to the second select column gets 1 from SelectPosition and ends at 2. An
    // unknown column gives -1 + 1 = 0 and is skipped below, as is an item that refers to no select
    // column.
    int32_t position = -1;
    const TCVLExprToken* expression = Slot(item, kItemExpression);
    if (item->GetTokenType() == ttSELECTCOLUMN)
      position = i + 1;
    else if (expression != nullptr && expression->GetTokenType() == ttSELECTCOLUMNREF)
      position = SelectPosition(expression->GetSourceToken()) + 1;
    if (position <= 0 || position >= ColumnsToUse.GetCount()) continue;
    // Items taken straight from the select list, as for DISTINCT, are indexed ascending and with
    // no collation override.
    const bool descending = item->GetTokenType() != ttSELECTCOLUMN && Slot(item, kItemDirection) != nullptr &&
                            Slot(item, kItemDirection)->GetTokenOperator() == toDESC;
    TCVLIndexColumn& column =
        IndexToUse.GetColumns().AddIndexColumn(ColumnsToUse.GetColumn(position), descending);
    const TCVLExprToken* collation =
        item->GetTokenType() != ttSELECTCOLUMN ? Slot(Slot(item, kItemCollate), kCollateCollation) : nullptr;
    if (collation != nullptr) column.SetCollation(collation->GetCollation());
  }
}

// Gives a result without ORDER BY an order based on the key of its source table. Key columns
// missing from the select list are passed over, and the index follows select list order: with key
// a, b and the list b, c, a it holds b from position 1 and then a from position 3.
void TCVLCatalog::BuildDefaultResultIndex(const TCVLExprToken* QueryToken, const TCVLColumns& ColumnsToUse,
                                          TCVLIndex& IndexToUse, const TCVLExprToken* TokensToUse) {
  const TCVLVirtualTable* source = GetLiveSourceTable(QueryToken, true);
  const TCVLIndexes* indexes = source != nullptr ? &source->GetIndexes() : nullptr;
  const TCVLExprToken* firstTable = Slot(Slot(QueryToken, kQueryFrom), 0);
  if (indexes != nullptr && indexes->GetCount() > 0) {
    const int32_t primary = indexes->GetIndexNumberForType(kIndexTypePrimaryKey);
    // The primary key is preferred and index 0 stands in for it; the count test above makes sure
    // that index 0 exists.
    const TCVLIndexColumns& keyColumns = indexes->GetIndex(primary >= 0 ? primary : 0)->GetColumns();
    for (int32_t i = 0; TokensToUse != nullptr && i < TokensToUse->GetNumArguments(); ++i) {
      const TCVLExprToken* selectColumn = TokensToUse->GetArgumentTokens(i);
      const TCVLExprToken* reference = SelectExpression(selectColumn);
      // The reference must belong to the first FROM table. In a join, a column of another table
      // may share a key column's name without being part of this key.
      if (selectColumn == nullptr || selectColumn->GetHidden() || !IsColumnReference(reference) ||
          reference->GetSourceToken() != firstTable || i + 1 >= ColumnsToUse.GetCount())
        continue;
      for (int32_t k = 0; k < keyColumns.GetCount(); ++k) {
        const TCVLIndexColumn* keyColumn = keyColumns.GetIndexColumn(k);
        if (!SameString(keyColumn->GetName(), reference->GetName())) continue;
        IndexToUse.GetColumns().AddIndexColumn(ColumnsToUse.GetColumn(i + 1), keyColumn->GetDescending());
        break;
      }
    }
  }
  // If no key column was selected, the system column at position 0 orders the result.
  if (IndexToUse.GetColumns().GetCount() == 0 && ColumnsToUse.GetCount() > 0)
    IndexToUse.GetColumns().AddIndexColumn(ColumnsToUse.GetColumn(0));
}

void TCVLCatalog::BuildResultTable(const TCVLExprToken* QueryToken, TCVLVirtualTable& TableToUse,
                                   bool IncludePrimaryKey, bool IncludeColumnOrigins) {
  // The system columns must come first, because the index builders expect select column i at
  // position i + 1.
  TableToUse.CreateSystemColumns();
  const TCVLExprToken* selectList = Slot(QueryToken, kQuerySelectList);
  const TCVLExprToken* firstTable = Slot(Slot(QueryToken, kQueryFrom), 0);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* selectColumn = selectList->GetArgumentTokens(i);
    if (selectColumn == nullptr) continue;
    std::unique_ptr<TCVLColumn> column =
        NewColumn(TableToUse, selectColumn->GetCorrelationName(), *selectColumn);
    // Hidden select columns are added too, which keeps the positions in step with the select list;
    // BuildResultIndex leaves them out of the indexes.
    column->SetHidden(selectColumn->GetHidden());
    const TCVLExprToken* reference = SelectExpression(selectColumn);
    if (IsColumnReference(reference)) {
      column->SetDescription(reference->GetCorrelationDescription());
      // A reference without its table token names the first FROM table.
      const TCVLExprToken* table =
          reference->GetSourceToken() != nullptr ? reference->GetSourceToken() : firstTable;
      if (IncludeColumnOrigins && table != nullptr) {
        // The origin has to be set before SetOriginConstraintInfo, which reads it back from the
        // column.
        column->SetOrigin(ReferenceOrigin(*table, *reference));
        SetOriginConstraintInfo(*column);
      }
    }
    AddColumn(TableToUse, std::move(column));
  }
  const TCVLColumns& columns = TableToUse.GetColumns();
  const bool distinctMerge =
      MergesDistinct(SetOperation(QueryToken)) || MergesDistinct(SetOperation(Slot(QueryToken, kQueryNext)));
  const TCVLExprToken* groupBy = Slot(QueryToken, kQueryGroupBy);
  const TCVLExprToken* orderBy = ResultOrderBy(QueryToken);
  // List and Max are captured by value because the returned function outlives this call's
  // parameters. The columns are captured by reference, as Fill runs while the table is still in
  // scope.
  const auto items = [&](const TCVLExprToken* List, int32_t Max) {
    return [&, List, Max](TCVLIndex& Index) { BuildResultIndex(columns, Index, List, Max); };
  };
  // A grouped result gets __OrderBy only when an order is asked for. An ungrouped one falls back
  // to the default index built from the source key. The order of creation differs too: __Distinct
  // comes last with groups and first without.
  if (Present(groupBy)) {
    AddResultIndex(TableToUse, u"__GroupBy", false, items(groupBy, kMaxGroupColumns));
    if (Present(orderBy)) AddResultIndex(TableToUse, u"__OrderBy", false, items(orderBy, kMaxOrderColumns));
    // DISTINCT over the groups: equal group rows are found by this index
    // once the groups are complete.
    if (distinctMerge || (selectList != nullptr && selectList->GetTokenOperator() == toDISTINCT))
      AddResultIndex(TableToUse, u"__Distinct", true, items(selectList, kMaxDistinctColumns));
  } else {
    if (distinctMerge || (selectList != nullptr && selectList->GetTokenOperator() == toDISTINCT))
      AddResultIndex(TableToUse, u"__Distinct", true, items(selectList, kMaxDistinctColumns));
    if (Present(orderBy))
      AddResultIndex(TableToUse, u"__OrderBy", false, items(orderBy, kMaxOrderColumns));
    else
      AddResultIndex(TableToUse, u"__OrderBy", true, [&](TCVLIndex& Index) {
        BuildDefaultResultIndex(QueryToken, columns, Index, selectList);
      });
  }
  auto* base = dynamic_cast<TCVLBaseTable*>(&TableToUse);
  if (base != nullptr && IncludePrimaryKey) base->CheckForPrimaryKeyConstraint();
  // Validation comes last, when the columns, indexes and any primary key are in place.
  TableToUse.Validate();
}

// ---- Live results ----

void TCVLCatalog::BuildLiveResultTable(const TCVLExprToken* QueryToken, TCVLVirtualTable& TableToUse) {
  TableToUse.CreateSystemColumns();
  // Views are not followed here: types and origins come from the table or view named in FROM.
  // SetOriginConstraintInfo then walks down from that origin to the base table.
  TCVLVirtualTable* source = GetLiveSourceTable(QueryToken, false);
  const TCVLExprToken* selectList = Slot(QueryToken, kQuerySelectList);
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* selectColumn = selectList->GetArgumentTokens(i);
    if (selectColumn == nullptr) continue;
    const TCVLExprToken* reference = SelectExpression(selectColumn);
    // Expressions take name and type from the select column and get no origin. The same path
    // serves a query without a source table.
    if (!IsColumnReference(reference) || source == nullptr) {
      std::unique_ptr<TCVLColumn> column =
          NewColumn(TableToUse, selectColumn->GetCorrelationName(), *selectColumn);
      column->SetHidden(selectColumn->GetHidden());
      AddColumn(TableToUse, std::move(column));
      continue;
    }
    const TCVLColumn* sourceColumn = source->GetColumns().FindColumn(reference->GetName());
    if (sourceColumn == nullptr) source->GetColumns().ObjectNameNotFoundError(reference->GetName());
    if (sourceColumn->GetHidden()) continue;
    // NewColumn takes its type from a token, so a temporary token carries the source column's type
    // across.
    TCVLExprToken type;
    sourceColumn->AssignTypeTo(type);
    std::unique_ptr<TCVLColumn> column = NewColumn(TableToUse, selectColumn->GetCorrelationName(), type);
    column->SetDescription(sourceColumn->GetDescription());
    const TCVLConfigObject* schema = source->GetSchema();
    // The origin is written as T.a, or as S.T.a when the table lies outside the default schema.
    // SetOriginConstraintInfo reads a missing schema name as the default one.
    std::u16string origin = source->GetName() + u"." + sourceColumn->GetName();
    if (schema != nullptr && schema != FDefaultSchema) origin = schema->GetName() + u"." + origin;
    column->SetOrigin(origin);
    SetOriginConstraintInfo(*column);
    AddColumn(TableToUse, std::move(column));
  }
  TableToUse.Validate();
}

// ---- Published updates ----

void TCVLCatalog::BuildUpdatesTable(TCVLBaseTable& TableToUse) {
  TableToUse.CreateSystemColumns();
  TableToUse.CreateSystemConstraint(false);
  TCVLColumns& columns = TableToUse.GetColumns();
  columns.AddColumn(u"TableName", kTypeChar, kSubTypeNone, 40).SetIgnoreCase(true);
  columns.AddColumn(u"UpdateType", kTypeChar, kSubTypeNone, 15).SetIgnoreCase(true);
  columns.AddColumn(u"UpdateTimeStamp", kTypeTimeStamp);
  for (const char16_t* name : {u"Manifest", u"KeyData", u"RowData"})
    columns.AddColumn(name, kTypeBlob, kSubTypeCLOB).SetIgnoreCase(true);
  // Positions 1 to 3 are TableName, UpdateType and UpdateTimeStamp, counted after the system
  // column at 0. Each gets an index of its own, named like the column. Inserting or reordering
  // columns above changes which ones are indexed.
  for (const int32_t position : {1, 2, 3}) {
    TCVLColumn* column = columns.GetColumn(position);
    std::unique_ptr<TCVLIndex> index =
        TableToUse.GetIndexes().NewIndex(column->GetName(), kIndexTypeOrdinary);
    index->GetColumns().AddIndexColumn(column);
    TableToUse.GetIndexes().Add(index.get());
    index.release();
  }
}

// ---- Updateable views ----

void TCVLCatalog::AssignViewOriginPositions(TCVLView& View, int32_t& Position) {
  // Computed columns of updateable views are numbered after the base table's columns, innermost
  // view first. Position is passed along the recursion: if the table has 5 columns, one expression
  // in the inner view gets 5 and one in the outer view gets 6, leaving Position at 7. A view that
  // is not updateable leaves Position untouched.
  const TCVLExprToken* query = View.GetDefinition().GetTokens();
  const TCVLExprToken* first = Slot(Slot(query, kQueryFrom), 0);
  if (!View.GetUpdateable() || first == nullptr) return;
  TCVLCatalog* catalog = CatalogForTableToken(first);
  // The first table's catalog takes over the whole view, so that the names in its definition are
  // resolved there.
  if (catalog != this) {
    catalog->AssignViewOriginPositions(View, Position);
    return;
  }
  TCVLVirtualTable* table =
      FindVirtualTable(GetTokenSchema(first, true), first->GetName(), nullptr, true, true);
  // A nested view that is not updateable is treated like a table: numbering starts at its column
  // count.
  auto* view = dynamic_cast<TCVLView*>(table);
  if (view != nullptr && view->GetUpdateable())
    AssignViewOriginPositions(*view, Position);
  else
    Position = table->GetColumns().GetCount();
  const TCVLExprToken* selectList = Slot(query, kQuerySelectList);
  TCVLColumns& columns = View.GetColumns();
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* selectColumn = selectList->GetArgumentTokens(i);
    if (selectColumn == nullptr || selectColumn->GetHidden() ||
        IsColumnReference(SelectExpression(selectColumn)))
      continue;
    // Position advances even if the view has no column at i + 1, so later expressions keep the
    // same numbers.
    if (i + 1 < columns.GetCount()) columns.GetColumn(i + 1)->SetOriginPosition(Position);
    ++Position;
  }
}

}  // namespace cvl
