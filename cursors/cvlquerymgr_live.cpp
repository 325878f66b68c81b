// The live result of a query: a cursor on the single base table whose
// columns show the select list and whose WHERE conditions are query filters
// on it. The cursor takes in the changes of other sessions at every move
// (its filters are evaluated again then), so it always shows the table as
// it is.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "cursors/cvlquerymgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlprescan.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewmgr.h"

namespace cvl {

namespace {

/// A live filter never gives an index up for a scan.
constexpr double kLiveNoIndexThreshhold = 2.0;

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

int32_t SlotCount(const TCVLExprToken* Token) {
  return Token != nullptr ? Token->GetNumArguments() : 0;
}

/// The visible select columns of the query, in order.
std::vector<TCVLExprToken*> VisibleSelectColumns(const TCVLExprToken* Query) {
  std::vector<TCVLExprToken*> columns;
  const TCVLExprToken* list = Slot(Query, kQuerySelectList);
  for (int32_t i = 0; i < SlotCount(list); ++i) {
    TCVLExprToken* column = list->GetArgumentTokens(i);
    if (column != nullptr && !column->GetHidden()) columns.push_back(column);
  }
  return columns;
}

/// Every node of Tree: operands and argument slots, parents first; Visit
/// answers false to stop the walk (then false).
template <typename TToken, typename TVisit>
bool VisitTokens(TToken* Tree, TVisit&& Visit) {
  std::vector<TToken*> pending{Tree};
  while (!pending.empty()) {
    TToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (!Visit(token)) return false;
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  return true;
}

/// Whether a select expression can be computed from text over the
/// cursor's columns: it reads columns of Table and nothing that only the
/// query knows (parameters, variables, other tables, sub-queries,
/// functions of the database).
bool ComputableOverColumns(const TCVLExprToken* Expression, const TCVLExprToken* Table) {
  if (ContainsFunctions(Expression) || ContainsCorrelatedColumns(Expression) || ContainsQueries(Expression))
    return false;
  bool columns = false;
  const bool computable = VisitTokens(Expression, [&](const TCVLExprToken* Token) {
    switch (Token->GetTokenType()) {
      case ttCOLUMNREF:
        columns = true;
        return Token->GetSourceToken() == nullptr || Token->GetSourceToken() == Table;
      case ttFUNCREF:
        return Token->GetTokenOperator() != toUDF;
      case ttDYNPARAMREF:
      case ttPARAMREF:
      case ttVARIABLEREF:
      case ttARRAYREF:
      case ttARRAYELEMENTREF:
      case ttROWCOLUMNREF:
      case ttLINKEDCOLUMNREF:
      case ttSELECTCOLUMNREF:
      case ttCURSORREF:
      case ttSTATEMENTREF:
      case ttTABLEREF:
      case ttQUERY:
        return false;
      default:
        return true;
    }
  });
  return computable && columns;
}

/// The text of Expression with every column reference written as the name
/// of the column at its position in Columns (qualifiers dropped); empty
/// when a reference has no such column.
std::u16string ColumnsExpressionText(const TCVLExprToken& Expression, const TCVLColumns& Columns) {
  TCVLTokenTreePtr copy = CopyTokens(&Expression);
  const bool named = VisitTokens(copy.get(), [&](TCVLExprToken* Token) {
    if (Token->GetTokenType() != ttCOLUMNREF) return true;
    const int32_t position = Token->GetPosition();
    if (position < 0 || position >= Columns.GetCount()) return false;
    Token->SetDatabaseName(std::u16string());
    Token->SetSourceName(std::u16string());
    Token->SetName(Columns.GetColumn(position)->GetName());
    return true;
  });
  if (!named) return {};
  TCVLExprBuilder builder;
  builder.SetIncludeLineBreaks(false);
  builder.SetIndentationLevel(-1);
  builder.BuildExpr(copy.get());
  return builder.GetExpressionLiteral();
}

/// The column of a live cursor (the FROM table's cursor, or one made the
/// same way) that the column reference Reference reads: a table's column by
/// its name; through a view by the position it is bound to, since a view's
/// column may show a column under another name or one of the view's own
/// expressions (a column the view's cursor added after the table's).
TCVLColumn* LiveSourceColumn(TCVLLocalCursor& Cursor, const TCVLExprToken& Reference) {
  TCVLColumns& columns = Cursor.GetColumns();
  if (Cursor.GetViewManagerCount() == 0) return columns.FindColumn(Reference.GetName());
  const int32_t position = Reference.GetPosition();
  return position >= 0 && position < columns.GetCount() ? columns.GetColumn(position) : nullptr;
}

}  // namespace

TCVLValue* TCVLQueryManager::ResultColumnValue(TCVLCursorRow& Row, int32_t Index) {
  TCVLCursorColumns& columns = Row.GetCursor().GetCursorColumns();
  if (Index < 0 || Index >= columns.GetCount()) return nullptr;
  const TCVLColumn* source = columns.GetCursorColumn(Index)->GetSourceColumn();
  TCVLCursorRowValues& values = Row.GetValues();
  const int32_t position = source != nullptr ? source->GetPosition() : -1;
  return position >= 0 && position < values.GetCount() ? values.GetItem(position) : nullptr;
}

bool TCVLQueryManager::LiveResultPossible() {
  const TCVLExprToken* query = GetTokens();
  TCVLExprToken* table = LiveTable();
  if (table == nullptr || SlotCount(Slot(query, kQueryFrom)) != 1 ||
      Slot(table, kTableDerivedQuery) != nullptr)
    return false;
  // Conditions the validater left in the WHERE clause are tested on the
  // rows of a walk, which a live result has not.
  if (SlotCount(Slot(query, kQueryWhere)) > 0) return false;
  // The FROM table's cursor reads a stored table: the table's own, or the
  // live cursor of a view (over a view...) of it, through which this
  // result is read too. A view with a static result is read through its
  // view manager, in its result table: this result is a cursor of that
  // view then (the view's column positions are the result table's).
  TCVLLocalCursor& cursor = TableCursor(table);
  TCVLVirtualTableManager& manager = cursor.GetTableManager();
  if (dynamic_cast<TCVLViewManager*>(&manager) == nullptr &&
      (dynamic_cast<TCVLTableManager*>(&manager) == nullptr ||
       dynamic_cast<TCVLQueryResultTableManager*>(&manager) != nullptr))
    return false;
  std::vector<std::u16string> names;
  for (const TCVLExprToken* column : VisibleSelectColumns(query)) {
    const TCVLExprToken* expression = Slot(column, kSelectColumnExpression);
    if (expression == nullptr) return false;
    if (expression->GetTokenType() != ttCOLUMNREF) {
      // Evaluated for each row of the table on its own.
      if (ContainsAggregates(expression) || ContainsSelectColumns(expression)) return false;
    } else if ((expression->GetSourceToken() != nullptr && expression->GetSourceToken() != table) ||
               LiveSourceColumn(cursor, *expression) == nullptr) {
      return false;
    }
    for (const std::u16string& name : names)
      if (SameString(name, column->GetCorrelationName())) return false;
    names.push_back(column->GetCorrelationName());
  }
  return !names.empty();
}

void TCVLQueryManager::OpenLiveTable() {
  TCVLExprToken* table = LiveTable();
  auto* value = dynamic_cast<TCVLCursorValue*>(GetEvaluator()->GetTokenValue(table));
  TCVLLocalDatabaseManager* database = value != nullptr ? value->GetDatabaseManager() : nullptr;
  if (database == nullptr) throw ECVLException(1000, u"The query's table is not open");
  database->Open(TCVLLockType::ltShared);
  TCVLScopeExit closeOnFailure([&] { database->Close(false); });
  FResultTableManager = &database->OpenTableManager(table->GetSourceName(), table->GetName(), false);
  FResultDatabaseManager = database;
  FResultTable = nullptr;
  closeOnFailure.Release();
}

void TCVLQueryManager::MapLiveResultColumns(TCVLLocalCursor& Cursor) {
  TCVLCursorColumns& columns = Cursor.GetCursorColumns();
  TCVLColumns& tableColumns = Cursor.GetColumns();
  columns.Clear();
  const TCVLExprToken* table = LiveTable();
  int32_t nextID = 0;
  for (int32_t i = 0; i < tableColumns.GetCount(); ++i)
    nextID = std::max(nextID, tableColumns.GetColumn(i)->GetID());
  std::vector<TLiveColumn> generated;
  const bool throughView = Cursor.GetViewManagerCount() > 0;
  bool added = false;
  for (TCVLExprToken* column : VisibleSelectColumns(GetTokens())) {
    const TCVLExprToken* expression = Slot(column, kSelectColumnExpression);
    if (expression == nullptr) continue;  // such a query never runs live
    TCVLColumn* source = nullptr;
    if (expression->GetTokenType() == ttCOLUMNREF) {
      source = LiveSourceColumn(Cursor, *expression);
      if (source == nullptr) tableColumns.ObjectNameNotFoundError(expression->GetName());
      if (table != nullptr) {
        // A view's column is named by the view.
        source->SetOrigin(BuildOrigin(table->GetDatabaseName(), table->GetSourceName(), table->GetName(),
                                      throughView ? expression->GetName() : source->GetName(), u"Default"));
        if (FResultDatabaseManager != nullptr)
          FResultDatabaseManager->GetCatalog().SetOriginConstraintInfo(*source);
      }
    } else {
      source = &AddLiveColumn(Cursor, *column, ++nextID, generated);
      nextID = source->GetID();
      added = true;
    }
    auto mapped = std::make_unique<TCVLCursorColumn>(nullptr, nullptr);
    mapped->SetSourceColumn(source);
    mapped->SetName(column->GetCorrelationName());
    mapped->SetDescription(source->GetDescription());
    mapped->SetReadOnly(source->GetReadOnly());
    columns.Add(mapped.get());
    mapped.release();  // the list owns it now
  }
  if (added) {
    tableColumns.SetupColumnInformation();
    tableColumns.SetupReferencingColumns();
  }
  // Through a view the view's generated columns come first.
  std::shared_ptr<TCVLLiveRowSource> inner = throughView ? Cursor.ShareLiveRowSource() : nullptr;
  if (generated.empty()) {
    Cursor.SetLiveRowSource(std::move(inner));
    return;
  }
  Cursor.SetLiveRowSource(MakeLiveRowSource(std::move(generated), std::move(inner)));
}

TCVLColumn& TCVLQueryManager::AddLiveColumn(TCVLLocalCursor& Cursor, TCVLExprToken& SelectColumn, int32_t ID,
                                            std::vector<TLiveColumn>& Generated) {
  TCVLColumns& columns = Cursor.GetColumns();
  TCVLExprToken* expression = Slot(&SelectColumn, kSelectColumnExpression);
  // A name of the table's may look the same.
  while (columns.FindColumn(u"__Column" + IntToString(ID)) != nullptr) ++ID;
  std::unique_ptr<TCVLColumn> owned(columns.GetNewObject());
  owned->SetName(u"__Column" + IntToString(ID));
  owned->SetID(ID);
  owned->AssignTypeFrom(SelectColumn);
  columns.Add(owned.get());
  TCVLColumn& column = *owned.release();
  std::u16string text;
  if (ComputableOverColumns(expression, LiveTable())) text = ColumnsExpressionText(*expression, columns);
  if (!text.empty() && FResultDatabaseManager != nullptr) {
    // Compiled from text over the cursor's own columns, as a cursor that
    // is described elsewhere compiles it too.
    TCVLCatalog& catalog = FResultDatabaseManager->GetCatalog();
    columns.SetParser(catalog.GetParser());
    columns.SetValidater(catalog.GetValidater());
    columns.SetBuilder(catalog.GetBuilder());
    column.SetComputed(true);
    column.GetComputeExpr()->SetExpression(text);
    try {
      column.GetComputeExpr()->Compile();
      if (column.GetComputeExpr()->GetTokens() != nullptr) return column;
    } catch (const ECVLException&) {
      // Then the query evaluates it.
    }
  }
  column.SetGenerated(true);
  TCVLGeneratedColumnExpr& generate = *column.GetGenerateExpr();
  generate.SetOwnsExprTokens(false);
  generate.SetTokens(expression);
  Generated.push_back({column.GetPosition(), expression});
  return column;
}

void TCVLQueryManager::DetachLiveCursors() noexcept {
  if (FLiveLink) FLiveLink->Manager = nullptr;
  FLiveLink.reset();
}

void TCVLQueryManager::RemoveLiveWhereTableFilter() {
  TCVLLocalCursor* cursor = FLiveFilterCursor;
  std::vector<TCVLQueryFilter*> filters;
  filters.swap(FLiveFilters);
  FLiveFilterCursor = nullptr;
  if (cursor == nullptr) return;
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) cursor->DropQueryFilter(*it);
}

void TCVLQueryManager::SetupLiveWhereTableFilter(TCVLLocalCursor& Cursor, bool WantPlan) {
  // Filters placed on an earlier cursor stay with it: that cursor belongs
  // to its caller and keeps showing its own result.
  if (FLiveFilterCursor == &Cursor)
    RemoveLiveWhereTableFilter();
  else {
    FLiveFilters.clear();
    FLiveFilterCursor = nullptr;
  }
  TCVLExprToken* table = LiveTable();
  TCVLExprToken* conditions = Slot(table, kTableConditions);
  if (SlotCount(conditions) == 0) return;
  if (WantPlan) AddHeading(u"Filtering");
  FLiveFilterCursor = &Cursor;
  // Every condition on the table is a filter: a row a cursor shows must
  // meet all of them.
  for (int32_t i = 0; i < SlotCount(conditions); ++i) {
    TCVLExprToken* condition = conditions->GetArgumentTokens(i);
    if (condition == nullptr) continue;
    TCVLQueryFilter* filter =
        Cursor.CreateQueryFilter(condition, table, kLiveNoIndexThreshhold, true, false, false, true);
    FLiveFilters.push_back(filter);
    if (WantPlan) AddTableFilter(TableDisplayName(table), filter->GetExpr().GetPlan(), false);
  }
}

bool TCVLQueryManager::ExecuteLiveWhereTableFilter(TCVLLocalCursor& Cursor, bool WantProgress) {
  if (FLiveFilterCursor != &Cursor) return true;
  TCVLEvaluatorContextGuard context(*GetEvaluator(), GetContext());
  for (TCVLQueryFilter* filter : FLiveFilters)
    if (!Cursor.ActivateQueryFilter(filter, WantProgress)) return false;
  return true;
}

bool TCVLQueryManager::ExecuteLive(TCVLLocalCursor& Cursor, bool WantProgress) {
  TCVLExprToken* query = GetTokens();
  if (FGenerateExecutionPlan) {
    GenerateTablePlan(query);
    const TCVLIndex* index = Cursor.GetActiveIndexObject();
    AddLiveResultSet(index != nullptr ? index->GetName() : std::u16string(u"__PrimaryKey"));
  }
  SetupLiveWhereTableFilter(Cursor, FGenerateExecutionPlan);
  return ExecuteLiveWhereTableFilter(Cursor, WantProgress);
}

void TCVLQueryManager::SetResultCursorReference(TCVLLocalCursor* Cursor) {
  if (Cursor == nullptr) RemoveLiveWhereTableFilter();
  FResultCursorReference = Cursor;
}

void TCVLQueryManager::ReleaseResultCursors(bool LiveOnly) {
  if (!LiveOnly) FSpareCursor.reset();
  // The manager lets its cursors go before it resets them, so a reset
  // reports to the cursor's other query managers only and never calls back
  // into this one; one that fails is reset all the same (the first error
  // is passed on).
  std::vector<TCVLLocalCursor*> released;
  released.reserve(FResultCursors.size());
  std::erase_if(FResultCursors, [&](const TResultCursor& Held) {
    if (LiveOnly && !Held.Live) return false;
    released.push_back(Held.Cursor);
    return true;
  });
  for (TCVLLocalCursor* cursor : released) {
    ForgetResultCursor(*cursor);
    cursor->LetQueryManagerGo(*this);
  }
  TCVLStepRunner steps;
  for (TCVLLocalCursor* cursor : released) steps.Run([&] { cursor->Reset(); });
  steps.Finish();
}

}  // namespace cvl
