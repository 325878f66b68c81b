// The live result of a query: a cursor on the single base table whose
// columns show the select list and whose WHERE conditions are query filters
// on it. The cursor takes in the changes of other sessions at every move
// (its filters are evaluated again then), so it always shows the table as
// it is.
#include <memory>
#include <vector>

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
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "tables/cvltablemgr.h"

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

}  // namespace

TCVLValue* TCVLQueryManager::ResultColumnValue(TCVLCursorRow& Row, int32_t Index) {
  TCVLCursorColumns& columns = Row.GetCursor().GetCursorColumns();
  if (Index < 0 || Index >= columns.GetCount()) return nullptr;
  const TCVLColumn* source = columns.GetCursorColumn(Index)->GetSourceColumn();
  TCVLCursorRowValues& values = Row.GetValues();
  const int32_t position = source != nullptr ? source->GetPosition() : -1;
  return position >= 0 && position < values.GetCount() ? values.GetItem(position) : nullptr;
}

TCVLExprToken* TCVLQueryManager::LiveTable() const {
  return Slot(Slot(GetTokens(), kQueryFrom), 0);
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
  TCVLLocalCursor& cursor = TableCursor(table);
  auto* manager = dynamic_cast<TCVLTableManager*>(&cursor.GetTableManager());
  if (manager == nullptr || dynamic_cast<TCVLQueryResultTableManager*>(manager) != nullptr ||
      cursor.GetViewManagerCount() > 0)
    return false;
  std::vector<std::u16string> names;
  for (const TCVLExprToken* column : VisibleSelectColumns(query)) {
    const TCVLExprToken* reference = Slot(column, kSelectColumnExpression);
    if (reference == nullptr || reference->GetTokenType() != ttCOLUMNREF ||
        (reference->GetSourceToken() != nullptr && reference->GetSourceToken() != table) ||
        manager->GetColumns().FindColumn(reference->GetName()) == nullptr)
      return false;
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
  columns.Clear();
  for (const TCVLExprToken* column : VisibleSelectColumns(GetTokens())) {
    const TCVLExprToken* reference = Slot(column, kSelectColumnExpression);
    TCVLColumn* source = Cursor.GetColumns().FindColumn(reference->GetName());
    if (source == nullptr) Cursor.GetColumns().ObjectNameNotFoundError(reference->GetName());
    auto mapped = std::make_unique<TCVLCursorColumn>(nullptr, nullptr);
    mapped->SetSourceColumn(source);
    mapped->SetName(column->GetCorrelationName());
    mapped->SetDescription(source->GetDescription());
    mapped->SetReadOnly(source->GetReadOnly());
    columns.Add(mapped.get());
    mapped.release();  // the list owns it now
  }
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

void TCVLQueryManager::FreeResultCursor() {
  TCVLLocalCursor* cursor = FResultCursorReference;
  FResultCursorReference = nullptr;
  if (cursor == FLiveFilterCursor) {
    FLiveFilters.clear();
    FLiveFilterCursor = nullptr;
  }
  if (cursor == nullptr || FResultDatabaseManager == nullptr) return;
  // The pointer is only compared until the registry shows that the cursor
  // still exists.
  TCVLHandleObjectsOf<TCVLCursor>& cursors = FResultDatabaseManager->GetCursors();
  int32_t handle = 0;
  TCVLCursor* registered = nullptr;
  while (cursors.NextObject(handle, registered)) {
    if (registered != cursor) continue;
    cursors.RemoveObject(registered, false);
    delete registered;
    return;
  }
}

}  // namespace cvl
