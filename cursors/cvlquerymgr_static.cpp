// The static result of a query: its rows generated into the temporary
// result table by shape (one row without FROM, groups, distinct rows, one
// aggregate row, plain rows up to the RANGE end), the result rows that
// read other select columns, HAVING, duplicates beyond the 128 columns a
// key holds, and the set operations with their second input.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorindexnav.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/internal/cvlfromtables.h"
#include "cursors/internal/cvlgrouprows.h"
#include "cursors/internal/cvljoinsteps.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// Whether Held, the value holding a reference's datum, is typed as the
// reference itself (data type, subtype, scale, character set): assigning
// it then assigns what a read through the reference would give.
bool MirrorsReference(const TCVLValue& Held, const TCVLValue& Reference) {
  return Held.GetDataType() == Reference.GetDataType() && Held.GetSubType() == Reference.GetSubType() &&
         Held.GetScale() == Reference.GetScale() && Held.GetCharacterSet() == Reference.GetCharacterSet();
}

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

bool IsAggregate(const TCVLExprToken* Token) {
  if (Token == nullptr || Token->GetTokenType() != ttFUNCREF) return false;
  switch (Token->GetTokenOperator()) {
    case toAVG:
    case toCOUNT:
    case toLIST:
    case toMAX:
    case toMIN:
    case toSTDDEV:
    case toSUM:
    case toSUMSQUARE:
      return true;
    default:
      return false;
  }
}

// Whether the expression reads other select columns or aggregates below
// its root (an expression over aggregates), without entering sub-queries:
// a sub-query's own aggregates (a whole column "(SELECT COUNT(*) ...)") are
// its own, so such a column is evaluated row by row like any other.
bool ReadsResultColumns(const TCVLExprToken* Expression) {
  TCVLTokenStack<const TCVLExprToken*> pending{Expression};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->GetTokenType() == ttSELECTCOLUMNREF) return true;
    if (token != Expression && IsAggregate(token)) return true;
    if (token->GetTokenType() == ttQUERY) continue;
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  return false;
}

// The select list positions of the select columns that Expression reads,
// outside its sub-queries.
std::vector<int32_t> ReadSelectColumns(const TCVLExprToken* Expression) {
  std::vector<int32_t> positions;
  TCVLTokenStack<const TCVLExprToken*> pending{Expression};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr || token->GetTokenType() == ttQUERY) continue;
    if (token->GetTokenType() == ttSELECTCOLUMNREF) {
      if (token->GetSourceToken() != nullptr) positions.push_back(token->GetSourceToken()->GetPosition());
      continue;
    }
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  return positions;
}

// The error a value raises when a datum does not fit it.
constexpr int32_t kValueErrorCode = 1011;

// The operator of the set operation that joins Input to its query.
TCVLTokenOperator SetOperationOf(const TCVLExprToken* Input) {
  const TCVLExprToken* operation = Slot(Input, kQuerySetOperation);
  return operation != nullptr ? operation->GetTokenOperator() : toNONE;
}

bool IsHidden(const TCVLRowValues& Values, int32_t Index) {
  return Values.GetRowValue(Index).GetColumn().GetHidden();
}

// Whether the result shows its rows in the order they are added: its order
// index (none, or one on the row identifier alone) follows the walk. A
// default order on the first table's key columns does not.
bool ShownInAddedOrder(TCVLTableManager& Table, int32_t OrderIndex) {
  if (OrderIndex < 0) return true;
  const TCVLIndexColumns& columns = Table.GetIndexes().GetIndex(OrderIndex)->GetColumns();
  if (columns.GetCount() != 1) return false;
  const TCVLColumn* source = columns.GetIndexColumn(0)->GetSourceColumn();
  return source != nullptr && source->GetPosition() == 0;
}

}  // namespace

TCVLTableManager& TCVLQueryManager::ResultTable() const {
  TCVLTableManager* table = FResultTableCast.Cast(FResultTableManager);
  if (table == nullptr) throw ECVLException(1000, u"The query has no result table");
  return *table;
}

int32_t TCVLQueryManager::ResultIndexNumber(TResultIndex Which) const {
  static constexpr std::u16string_view kNames[] = {u"__OrderBy", u"__GroupBy", u"__Distinct"};
  const auto slot = static_cast<size_t>(Which);
  const TCVLIndexes& indexes = ResultTable().GetIndexes();
  // Looked up before in this result table: an index found is checked to
  // be still in its place.
  const TResultIndexFound& found = FResultIndexesFound[slot];
  if (found.Number == -1 && found.Known) return -1;
  if (found.Number >= 0 && found.Number < indexes.GetCount() && indexes.GetIndex(found.Number) == found.Index)
    return found.Number;
  int32_t number = -1;
  for (int32_t i = 0; i < indexes.GetCount() && number < 0; ++i)
    if (indexes.GetIndex(i)->GetName() == kNames[slot]) number = i;
  FResultIndexesFound[slot] = {number >= 0 ? indexes.GetIndex(number) : nullptr, number, true};
  return number;
}

void TCVLQueryManager::SetResultIndexTo(TResultIndex Which) {
  const int32_t index = ResultIndexNumber(Which);
  if (index >= 0) FResultIndex = index;
}

// ---- Row writes ------------------------------------------------------------------------------

// The result table private to this query is appended to directly; a named
// result table (or one written outside its batch) takes the row write of
// any table.
void TCVLQueryManager::InsertResultRow() {
  TCVLTableManager& table = ResultTable();
  if (table.AppendPrivateRow(*FResultRowValues)) return;
  int32_t number = 0, version = 0, counter = 0;
  FResultRowValues->SetModified(true);
  table.InsertRow(*FResultRowValues, number, version, counter, false);
}

void TCVLQueryManager::UpdateResultRow(int32_t RowNumber) {
  int32_t counter = 0;
  FResultRowValues->SetModified(true);
  ResultTable().UpdateRow(*FResultRowValues, RowNumber, 0, counter);
}

// ---- The select list -------------------------------------------------------------------------

const std::vector<TCVLQueryManager::TSelectColumn>& TCVLQueryManager::SelectColumns() {
  if (!FSelectColumnsKnown) {
    FSelectColumns.clear();
    TCVLExprToken* list = Slot(GetTokens(), kQuerySelectList);
    for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i) {
      TCVLExprToken* expression = Slot(list->GetArgumentTokens(i), kSelectColumnExpression);
      FSelectColumns.push_back({expression, ReadsResultColumns(expression), IsAggregate(expression)});
      FSelectColumns.back().Table = PlainColumnTable(expression);
    }
    FSelectColumnsKnown = true;
  }
  return FSelectColumns;
}

// The cursor of the FROM table whose current row a plain column reference
// reads, when its value mirrors the column's own type (the reference's
// reads and the row value's are then the same); null otherwise.
TCVLCursorValue* TCVLQueryManager::PlainColumnTable(TCVLExprToken* Expression) {
  if (Expression == nullptr || Expression->GetTokenType() != ttCOLUMNREF) return nullptr;
  TCVLExprToken* source = Expression->GetSourceToken();
  if (source == nullptr || source->GetTokenType() != ttTABLEREF) return nullptr;
  auto* table = ClassCast<TCVLCursorValue>(source->GetValue());
  if (table == nullptr) return nullptr;
  switch (GetEvaluator()->GetTokenValue(Expression)->GetDataType()) {
    case kTypeChar:
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal:
    case kTypeDate:
    case kTypeTime:
    case kTypeTimeStamp:
      return table;
    default:
      return nullptr;
  }
}

// What the column's reference value would read: the current row's value of
// its table, while no row of the context stands in for the tables' rows and
// the table's value is the one found and it mirrors the reference; null
// otherwise, and the evaluator's path reads it.
TCVLValue* TCVLQueryManager::DirectColumnValue(const TSelectColumn& Column,
                                               const TCVLEvaluatorContext* Context) {
  if (Column.Table == nullptr || Column.Expression->GetSourceToken()->GetValue() != Column.Table)
    return nullptr;
  if (Context != nullptr && Context->GetCurrentRowValues() != nullptr) return nullptr;
  const TCVLValue* reference = Column.Expression->GetValue();
  TCVLValue* value = reference != nullptr ? Column.Table->GetColumnValue(Column.Expression) : nullptr;
  return value != nullptr && MirrorsReference(*value, *reference) ? value : nullptr;
}

void TCVLQueryManager::EvaluateSelectList(bool Accumulate) {
  EvaluateSelectList(Accumulate, *FResultRowValues);
}

TCVLValue* TCVLQueryManager::ReadThrough(TSelectColumn& Column, TCVLValue* Value) {
  if (Value != Column.Value) {
    Column.Value = Value;
    Column.Reference = dynamic_cast<TCVLReferenceValue*>(Value);
  }
  if (Column.Reference == nullptr) return Value;
  TCVLValue* held = Column.Reference->GetValue();
  // A target that is missing or typed otherwise is read through the
  // reference, as before.
  return held != nullptr && MirrorsReference(*held, *Value) ? held : Value;
}

void TCVLQueryManager::EvaluateSelectList(bool Accumulate, TCVLRowValues& Row) {
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  SelectColumns();
  std::vector<TSelectColumn>& columns = FSelectColumns;
  for (size_t i = 0; i < columns.size(); ++i) {
    TSelectColumn& column = columns[i];
    TCVLExprToken* expression = column.Expression;
    if (expression == nullptr || column.ReadsResultColumns) continue;
    if (column.Aggregate) {
      if (Accumulate) evaluator.EvaluateExpression(expression);
      continue;
    }
    if (Accumulate) continue;
    const int32_t position = static_cast<int32_t>(i) + 1;
    if (position >= Row.GetCount()) continue;
    TCVLValue* value = DirectColumnValue(column, evaluator.GetContext());
    if (value == nullptr) {
      evaluator.EvaluateExpression(expression);
      value = evaluator.GetTokenValue(expression);
      if (value != nullptr) value = ReadThrough(column, value);
    }
    TCVLValue& target = *Row.GetItem(position);
    if (value == nullptr || value->GetNull()) {
      target.SetAsNull(true);
      continue;
    }
    // A result column copies a table column it mirrors as its stored bytes.
    if (typeid(target) == typeid(TCVLStaticRowValue) &&
        static_cast<TCVLStaticRowValue&>(target).AssignStored(*value))
      continue;
    target.Assign(*value);
  }
}

// A group without rows: every aggregate NULL, COUNT 0.
void TCVLQueryManager::StartAggregateRow() {
  TCVLExprToken* list = Slot(GetTokens(), kQuerySelectList);
  for (int32_t i = 0; list != nullptr && i < list->GetNumArguments(); ++i) {
    TCVLExprToken* expression = Slot(list->GetArgumentTokens(i), kSelectColumnExpression);
    const int32_t position = i + 1;
    if (!IsAggregate(expression) || position >= FResultRowValues->GetCount()) continue;
    TCVLValue& target = *FResultRowValues->GetItem(position);
    if (expression->GetTokenOperator() == toCOUNT)
      target.SetAsInteger(0);
    else
      target.SetAsNull(true);
  }
}

bool TCVLQueryManager::SelectListRefersToColumns() {
  for (const TSelectColumn& column : SelectColumns())
    if (column.ReadsResultColumns) return true;
  return false;
}

// ---- Rows by shape ---------------------------------------------------------------------------

bool TCVLQueryManager::GenerateRows(bool GenerateCursor, int64_t& RowsVisited) {
  RowsVisited = 0;
  if (!FNoTableResult) return GenerateTableRows(GenerateCursor, RowsVisited);
  FResultRowValues->Clear();
  if (FSingleRowResult) {
    // Without FROM there is one source row: the aggregates take it in.
    AddQualifyingRow(true);
    InsertResultRow();
    EvaluateResultRows();
  } else {
    EvaluateSelectList(false);
    InsertResultRow();
  }
  RowsVisited = 1;
  return true;
}

bool TCVLQueryManager::SetupStaticExecution(bool GenerateCursor) {
  TCVLExprToken* query = GetTokens();
  if (!KeepFiltersForReuse(query, FGenerateExecutionPlan)) RemoveFilters(query);
  // The tables are read again: their cursors see the rows as they are now.
  // The open cursor of a query's one stored table is refreshed without
  // reading its first row, which the walk reads again after the filters
  // are built (nothing between reads it; a plan is made as before).
  FEncryptedResult = false;
  const TCVLFromTables tables(query);
  for (TCVLExprToken* table : tables) {
    TCVLCursorValue* value = tables.size() == 1 && !FGenerateExecutionPlan
                                 ? ClassCast<TCVLCursorValue>(table->GetValue())
                                 : nullptr;
    if (value == nullptr || !value->RefreshUnread()) GetEvaluator()->EvaluateTableRef(table);
    FEncryptedResult = FEncryptedResult || TableCursor(table).GetTableManager().GetEncrypted();
  }
  if (FGenerateExecutionPlan) {
    GenerateTablePlan(query);
    AddStaticResultSet(FSingleRowResult);
  }
  return SetupStaticFilters(query, FGenerateExecutionPlan, GenerateCursor);
}

bool TCVLQueryManager::ReadIndexExtreme(TCVLLocalCursor& Cursor, const TCVLExprToken& Call,
                                        int64_t& RowsVisited) {
  const TCVLExprToken* column = Slot(&Call, kCallValue);
  // A column compared ignoring case: the index keeps its texts in their
  // exact order, whose ends need not be the lowest or highest values.
  if (column == nullptr || column->GetIgnoreCase()) return false;
  const int32_t number = Cursor.GetIndexes().GetIndexNumberForToken(*column);
  if (number < 0 || FResultRowValues->GetCount() < 2) return false;
  const TCVLIndexColumns& keyColumns = Cursor.GetIndexes().GetIndex(number)->GetColumns();
  const bool descending = keyColumns.GetCount() > 0 && keyColumns.GetIndexColumn(0)->GetDescending();
  // NULL keys stand lowest: they are stepped over from either end.
  const bool fromFirst = (Call.GetTokenOperator() == toMIN) != descending;
  // Other sessions' writes wait while the index is read.
  auto* manager = dynamic_cast<TCVLTableManager*>(&Cursor.GetTableManager());
  const bool locked = manager != nullptr && manager->LockObject(TCVLLockType::ltRead);
  TCVLScopeExit unlock([&] {
    if (locked) manager->UnlockObject(TCVLLockType::ltRead);
  });
  TCVLCursorIndexNavigator& navigator = Cursor.GetIndexNavigator(number);
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  // The value is read where the reference is bound: a view's column need
  // not have the name of the stored column it reads.
  const int32_t position = column->GetPosition();
  FResultRowValues->Clear();
  bool changes = false;
  if (fromFirst)
    navigator.First(changes);
  else
    navigator.Last(changes);
  while (!changes && !(fromFirst ? navigator.GetEoF() : navigator.GetBoF()) && navigator.GetRowNumber() > 0) {
    Cursor.SetRowNumber(navigator.GetRowNumber());
    Cursor.GetCurrentRow(*row, false);
    ++RowsVisited;
    TCVLRowValues& values = row->GetValues();
    if (position < 0 || position >= values.GetCount()) return false;
    if (!values.GetItem(position)->GetNull()) {
      FResultRowValues->GetItem(1)->Assign(*values.GetItem(position));
      return true;
    }
    if (fromFirst)
      navigator.Next(changes);
    else
      navigator.Prior(changes);
  }
  // No row, or only NULLs: the aggregate is NULL.
  return !changes;
}

bool TCVLQueryManager::EvaluateWhereCondition() {
  TCVLExprToken* where = Slot(GetTokens(), kQueryWhere);
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  for (int32_t i = 0; where != nullptr && i < where->GetNumArguments(); ++i) {
    TCVLExprToken* condition = where->GetArgumentTokens(i);
    if (condition == nullptr) continue;
    evaluator.EvaluateExpression(condition);
    TCVLValue* value = evaluator.GetTokenValue(condition);
    if (value == nullptr || value->GetNull() || !value->GetAsBoolean()) return false;
  }
  return true;
}

// The join walk of the first FROM table gives every row combination; the
// ones the WHERE clause keeps go into the result by shape. Progress goes by
// the rows of the first table; a continued range goes on after the row
// where the last build stopped.
bool TCVLQueryManager::GenerateTableRows(bool GenerateCursor, int64_t& RowsVisited) {
  TCVLTableManager& table = ResultTable();
  TCVLExprToken* query = GetTokens();
  const TCVLFromTables tables(query);
  if (tables.empty()) throw ECVLException(1000, u"The query has no source table");
  auto* driver = ClassCast<TCVLCursorValue>(GetEvaluator()->GetTokenValue(tables.front()));
  TCVLLocalCursor& driverCursor = TableCursor(tables.front());
  if (driver == nullptr) throw ECVLException(1000, u"The query's first table is not open");
  const TCVLExprToken* where = Slot(query, kQueryWhere);
  if (FFunctionResult && (where == nullptr || where->GetNumArguments() == 0)) {
    // Every condition is a filter on the one table: its cursor counts the
    // rows that qualify, and its index navigators visit only those.
    const TCVLExprToken* call = Slot(Slot(Slot(query, kQuerySelectList), 0), kSelectColumnExpression);
    if (call != nullptr && call->GetTokenOperator() == toCOUNT) {
      FResultRowValues->Clear();
      if (FResultRowValues->GetCount() > 1)
        FResultRowValues->GetItem(1)->SetAsInteger(driverCursor.GetRowCount());
      InsertResultRow();
      return true;
    }
    if (call != nullptr && ReadIndexExtreme(driverCursor, *call, RowsVisited)) {
      InsertResultRow();
      return true;
    }
    RowsVisited = 0;
  }
  // A range cuts the result the walk gives; it does not choose the walk.
  if (!FContinuingResult) FStepsWalked = false;
  if (FJoinStepsWanted && !FContinuingResult) {
    bool keepOrder = false;
    for (int32_t i = kQueryFirstHint; i < query->GetNumArguments(); ++i) {
      const TCVLExprToken* hint = query->GetArgumentTokens(i);
      keepOrder = keepOrder || (hint != nullptr && hint->GetTokenOperator() == toNOJOINOPTIMIZE);
    }
    if (!FJoinSteps) FJoinSteps = std::make_unique<TCVLJoinSteps>();
    if (FJoinSteps->Build(*GetEvaluator(), query, keepOrder)) {
      if (FGenerateExecutionPlan) AddJoinStepsPlan(*FJoinSteps);
      return GenerateStepRows(*FJoinSteps, GenerateCursor, RowsVisited);
    }
  }
  TCVLSessionManager* session = nullptr;
  if (GenerateCursor) session = &driver->GetDatabaseManager()->GetSessionManager();
  const double driverCount = std::max(1, driverCursor.GetRowCount());
  int64_t driverRows = 0;
  int32_t driverRow = -1;
  int64_t qualified = 0;
  bool go = true;
  bool found = false;
  const auto walk = [&] {
    if (!FContinuingResult)
      found = driver->FirstRow(GenerateCursor, go);
    else if (!FWalkExhausted)
      found = driver->NextRow(GenerateCursor, go);
    while (found && go) {
      ++RowsVisited;
      const int32_t number = driver->GetActiveRow()->GetNumber();
      if (number != driverRow) {
        driverRow = number;
        ++driverRows;
      }
      if (EvaluateWhereCondition()) {
        const bool more = AddQualifyingRow(qualified == 0);
        ++qualified;
        if (RowsVisited % kFlushInterval == 0 || table.PendingRowsFillCache()) table.FlushBatchUpdate();
        if (!more) break;
      }
      if (session != nullptr) {
        go = session->CheckProgressInterval(
            static_cast<int32_t>(std::lround(static_cast<double>(driverRows) / driverCount * 100)));
        if (!go) break;
      }
      found = driver->NextRow(GenerateCursor, go);
    }
  };
  if (typeid(driverCursor.GetTableManager()) == typeid(TCVLTableManager)) {
    walk();
  } else {
    // A view's or a query's result is walked in one operation of its
    // cursor: the tables under it are checked once for the walk, where each
    // move checked them again (a view's check asks its query). An error of
    // the walk leaves the operation before it goes on: the operation that
    // raised it (a move of a cursor) reported it, the frame does not again.
    std::exception_ptr failure;
    driverCursor.ReadInOneOperation([&] {
      try {
        walk();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
  }
  FWalkExhausted = !found;
  return FinishTableRows(go, qualified);
}

bool TCVLQueryManager::FinishTableRows(bool Go, int64_t Qualified) {
  const bool go = Go;
  const int64_t qualified = Qualified;
  // A stopped walk's held groups are dropped with the result.
  if (FHoldGroups) {
    if (go)
      WriteHeldGroups();
    else
      FGroupRows->Clear();
  }
  if (!go) return false;
  if (FSingleRowResult) {
    // No row qualified: COUNT gives 0, every other aggregate NULL.
    if (qualified == 0) {
      FResultRowValues->Clear();
      EvaluateSelectList(false);
      StartAggregateRow();
    }
    InsertResultRow();
  }
  if (FGroupedResult || FSingleRowResult) EvaluateResultRows();
  return true;
}

// The row combinations of the join steps; the conditions they leave are
// tested on each, in the WHERE clause's order.
bool TCVLQueryManager::GenerateStepRows(TCVLJoinSteps& Steps, bool GenerateCursor, int64_t& RowsVisited) {
  TCVLTableManager& table = ResultTable();
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  const TCVLJoinSteps::TStep& first = Steps.GetSteps().front();
  TCVLSessionManager* session = nullptr;
  if (GenerateCursor) session = &first.Value->GetDatabaseManager()->GetSessionManager();
  const double firstCount = std::max(1, first.Value->GetCursor()->GetRowCount());
  int64_t firstRows = 0;
  int64_t qualified = 0;
  bool go = true;
  bool cut = false;  // stopped at the range's end
  const std::vector<TCVLExprToken*>& late = Steps.LateConditions();
  const auto emit = [&]() -> bool {
    ++RowsVisited;
    bool holds = true;
    for (TCVLExprToken* condition : late) {
      evaluator.EvaluateExpression(condition);
      const TCVLValue* value = evaluator.GetTokenValue(condition);
      if (value == nullptr || value->GetNull() || !value->GetAsBoolean()) {
        holds = false;
        break;
      }
    }
    if (holds) {
      const bool more = AddQualifyingRow(qualified == 0);
      ++qualified;
      if (RowsVisited % kFlushInterval == 0 || table.PendingRowsFillCache()) table.FlushBatchUpdate();
      if (!more) {
        cut = true;
        return false;
      }
    }
    if (session != nullptr) {
      go = session->CheckProgressInterval(
          static_cast<int32_t>(std::lround(static_cast<double>(firstRows) / firstCount * 100)));
      if (!go) return false;
    }
    return true;
  };
  const auto progress = [&]() -> bool {
    ++firstRows;
    return true;
  };
  Steps.Walk(emit, progress);
  FStepsWalked = true;
  FWalkExhausted = go && !cut;
  return FinishTableRows(go, qualified);
}

void TCVLQueryManager::AddJoinStepsPlan(const TCVLJoinSteps& Steps) {
  TCVLExprBuilder builder;
  builder.SetIndentationLevel(-1);
  builder.SetIncludeLineBreaks(false);
  builder.SetIncludePlan(false);
  const auto text = [&builder](const TCVLExprToken* Condition) {
    builder.ClearExpr();
    builder.BuildExpr(Condition);
    return builder.GetExpressionLiteral();
  };
  for (const TCVLJoinSteps::TStep& step : Steps.GetSteps()) {
    const std::u16string name = TableDisplayName(step.Table);
    switch (step.Access) {
      case TCVLJoinSteps::TAccess::aFirst:
        AddToPlan(FormatString(u"The %s table was read first", {name}));
        break;
      case TCVLJoinSteps::TAccess::aRows:
        if (step.OwnRows) {
          AddToPlan(
              FormatString(u"The %s table's rows were read once as its join condition selects them and "
                           u"walked for each row "
                           u"before it:",
                           {name}));
          AddToPlan({});
          AddToPlan(text(step.JoinCondition));
          break;
        }
        AddToPlan(
            FormatString(u"The %s table's rows were read once and walked for each row before it", {name}));
        break;
      case TCVLJoinSteps::TAccess::aScan:
        AddToPlan(FormatString(u"The %s table's rows were walked for each row before it", {name}));
        break;
      case TCVLJoinSteps::TAccess::aFilter:
        if (step.OwnRows) {
          AddToPlan(FormatString(
              u"The %s table was read through its join condition, selected once, for each row before it",
              {name}));
          break;
        }
        AddToPlan(
            FormatString(u"The %s table was read through its join condition for each row before it", {name}));
        break;
      case TCVLJoinSteps::TAccess::aIndex: {
        const TCVLIndex* index = step.Value->GetCursor()->GetIndexes().GetIndex(step.IndexNumber);
        AddToPlan(FormatString(u"The %s table was looked up in its index %s by the join condition:",
                               {name, index != nullptr ? index->GetName() : std::u16string()}));
        AddToPlan({});
        AddToPlan(text(step.KeyEquality));
        break;
      }
      case TCVLJoinSteps::TAccess::aHash:
        AddToPlan(
            FormatString(u"The %s table was looked up in a hash of its rows by the expression:", {name}));
        AddToPlan({});
        AddToPlan(text(step.KeyEquality));
        break;
    }
    AddToPlan({});
    std::vector<const TCVLExprToken*> tests;
    if (step.RowTest != nullptr && !(step.OwnRows && step.Access == TCVLJoinSteps::TAccess::aRows))
      tests.push_back(step.RowTest);
    tests.insert(tests.end(), step.Tests.begin(), step.Tests.end());
    for (const TCVLExprToken* test : tests) {
      if (test == step.KeyEquality) continue;
      AddToPlan(FormatString(u"The following condition was tested as the %s table was read:", {name}));
      AddToPlan({});
      AddToPlan(text(test));
      AddToPlan({});
    }
  }
}

// One qualifying row of the walk. A group's row is looked up under
// "__GroupBy" from its plain columns; a found group's row is loaded so that
// its aggregates accumulate on, a new group's aggregates start from NULL.
// The context's result row key names the group's row (a new group: the row
// it will become) so DISTINCT aggregate sets stay per group.
bool TCVLQueryManager::AddQualifyingRow(bool First) {
  TCVLTableManager& table = ResultTable();
  if (FSingleRowResult) {
    // One row collects every qualifying row; it is written once the walk
    // ends.
    if (First) {
      FResultRowValues->Clear();
      EvaluateSelectList(false);
    }
    EvaluateSelectList(true);
    return true;
  }
  if (FGroupedResult) {
    if (FGroupByIndex == -2) {
      FGroupByIndex = ResultIndexNumber(TResultIndex::riGroupBy);
      FHoldGroups = FGroupByIndex >= 0 && StartHeldGroups(table, FGroupByIndex);
    }
    const int32_t index = FGroupByIndex;
    if (index < 0) throw ECVLException(1000, u"The query result cannot be searched for groups");
    if (FHoldGroups) {
      AddHeldGroupRow(table, index);
      return true;
    }
    FResultRowValues->Clear();
    EvaluateSelectList(false);
    TCVLEvaluatorContext& context = *GetEvaluator()->GetContext();
    TCVLScopeExit unkey([&] { context.SetResultRowKey(0); });
    if (table.GetRowForKey(*FResultRowValues, index, true)) {
      const int32_t number = table.GetIndexNavigator(index)->GetRowNumber();
      context.SetResultRowKey(number);
      EvaluateSelectList(true);
      UpdateResultRow(number);
    } else {
      context.SetResultRowKey(table.GetPhysicalRowCount() + 1);
      EvaluateSelectList(true);
      InsertResultRow();
    }
    return true;
  }
  FResultRowValues->Clear();
  EvaluateSelectList(false);
  // Rows in a key order (DISTINCT) are all needed to know the first ones.
  if (FDistinctResult) {
    if (NewDistinctRow()) InsertResultRow();
    return true;
  }
  InsertResultRow();
  // Without ORDER BY the rows past the RANGE end are never shown when the
  // result keeps the walk's order; a continued result counts the rows it
  // already holds. A result in the first table's key order needs every row
  // to know which come first, and a set operation's first query all its
  // rows (EXCEPT and INTERSECT remove some of them).
  if (FOrderedResult || FMergedResult || FEndRange < 0 || table.GetPhysicalRowCount() < FEndRange)
    return true;
  return !ShownInAddedOrder(table, ResultIndexNumber(TResultIndex::riOrderBy));
}

namespace {

std::atomic<int64_t> HeldGroupBytes{TCVLQueryManager::kMaxHeldGroupBytes};

}  // namespace

int64_t TCVLQueryManager::GetHeldGroupBytes() noexcept {
  return HeldGroupBytes.load(std::memory_order_relaxed);
}

void TCVLQueryManager::SetHeldGroupBytes(int64_t Bytes) noexcept {
  HeldGroupBytes.store(std::max<int64_t>(1, Bytes), std::memory_order_relaxed);
}

// Groups are held while their keys are numbers and their rows fit the
// budget of held groups (estimated: the row's bytes, its value objects, its
// key and hash slots). A group's row is found by a hash of its key, so
// that the cost of a row does not grow with the number of groups: the
// budget was the result table's row cache (1 MiB, a few thousand groups),
// past which every row searched the result's index and read its group's
// row back from the result file.
bool TCVLQueryManager::StartHeldGroups(TCVLTableManager& Table, int32_t Index) {
  TCVLContainedIndexKeyValues& key = Table.GetKeyValues(Index);
  const int32_t width = key.GetOwnerIndex().GetColumns().GetCount();
  if (!TCVLGroupRows::Holds(key, width)) return false;
  const size_t rowBytes =
      TCVLRowsetRow::AllocationSize(static_cast<int32_t>(FResultRow->GetBufferStream().GetSize())) +
      sizeof(TCVLGroupRows::TGroup) + sizeof(TCVLRowsetRowValues) +
      static_cast<size_t>(FResultRowValues->GetCount()) * (sizeof(TCVLStaticRowValue) + sizeof(void*)) +
      static_cast<size_t>(width) * 2 * sizeof(int64_t) + 2 * sizeof(uint32_t) + sizeof(void*);
  const size_t groups = std::clamp<size_t>(static_cast<size_t>(GetHeldGroupBytes()) / rowBytes, 1,
                                           static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4));
  if (!FGroupRows) FGroupRows = std::make_unique<TCVLGroupRows>();
  FGroupRows->Start(width, static_cast<int32_t>(groups));
  return true;
}

// A held group's row is made from the first row of the group, like a new
// group's row of the result table; when no more groups can be held they are
// written first, and from then on a group not held may be in the result
// table: its row is read back to be held again.
void TCVLQueryManager::AddHeldGroupRow(TCVLTableManager& Table, int32_t Index) {
  TCVLGroupRows& groups = *FGroupRows;
  TCVLGroupRows::TGroup* spare = groups.Spare();
  if (spare == nullptr) {
    auto made = std::make_unique<TCVLGroupRows::TGroup>();
    made->Row = Table.CreateNewRow();
    made->Values =
        std::make_unique<TCVLRowsetRowValues>(GetEvaluator()->GetCharacterSet(), Table.GetColumns(), &Table);
    made->Values->SetRow(made->Row.get());
    spare = made.get();
    groups.AddSpare(std::move(made));
  }
  TCVLRowsetRowValues& row = *spare->Values;
  row.Clear();
  EvaluateSelectList(false, row);
  TCVLGroupRows::TGroup* group = groups.Find(Table.SetKeyValues(row, Index, false));
  if (group == nullptr) {
    if (groups.Full()) WriteHeldGroups();
    if (Table.GetPhysicalRowCount() > 0 && Table.GetRowForKey(row, Index, true))
      group = &groups.Add(Table.GetIndexNavigator(Index)->GetRowNumber(), true);
    else
      group = &groups.Add(Table.GetPhysicalRowCount() + groups.GetNewCount() + 1, false);
  }
  TCVLEvaluatorContext& context = *GetEvaluator()->GetContext();
  TCVLScopeExit restore([&] {
    context.SetResultRowKey(0);
    context.SetResultRowValues(FResultRowValues.get());
  });
  context.SetResultRowKey(group->Number);
  context.SetResultRowValues(group->Values.get());
  EvaluateSelectList(true, *group->Values);
}

void TCVLQueryManager::WriteHeldGroups() {
  TCVLTableManager& table = ResultTable();
  TCVLGroupRows& groups = *FGroupRows;
  // Groups written to an empty result (all of them, unless the budget ran
  // out on the way) give the group index its keys sorted at once, built
  // from below when the walk ends or the index is first searched, where a
  // descent of its tree per group, in the hash's order, grew with the
  // groups.
  if (groups.GetNewCount() > 1 && table.GetPhysicalRowCount() == 0 && table.GetDeferredIndexNumber() < 0)
    table.DeferIndexKeys(FGroupByIndex);
  for (size_t i = 0; i < groups.GetCount(); ++i) {
    TCVLGroupRows::TGroup& group = groups.GetGroup(i);
    TCVLRowsetRowValues& values = *group.Values;
    if (!group.Stored && table.AppendPrivateRow(values)) continue;
    values.SetModified(true);
    int32_t number = 0, version = 0, counter = 0;
    if (group.Stored)
      table.UpdateRow(values, group.Number, 0, counter);
    else
      table.InsertRow(values, number, version, counter, false);
  }
  groups.Clear();
}

bool TCVLQueryManager::RowsEqual(TCVLRowValues& Left, TCVLRowValues& Right, int32_t MaxColumns) const {
  const int32_t count = std::min(Left.GetCount(), Right.GetCount());
  int32_t compared = 0;
  for (int32_t i = 0; i < count && compared < MaxColumns; ++i) {
    if (IsHidden(Left, i) || IsHidden(Right, i)) continue;
    ++compared;
    const TCVLValue& left = *Left.GetItem(i);
    const TCVLValue& right = *Right.GetItem(i);
    if (left.GetNull() != right.GetNull()) return false;
    if (left.GetNull()) continue;
    if (left.Compare(right, 0, false, left.GetCollation()) != 0) return false;
  }
  return true;
}

int32_t TCVLQueryManager::FindEqualRow(TCVLRowValues& Values, TCVLRowsetRowValues& Candidate) {
  TCVLTableManager& table = ResultTable();
  const int32_t index = ResultIndexNumber(TResultIndex::riDistinct);
  if (index < 0) throw ECVLException(1000, u"The query result cannot be searched for equal rows");
  // The key is searched without loading the row: Values keep the sought
  // row.
  if (!table.GetRowForKey(Values, index, false)) return 0;
  TCVLIndexNavigator& navigator = *table.GetIndexNavigator(index);
  int32_t visible = 0;
  for (int32_t i = 0; i < Values.GetCount(); ++i)
    if (!IsHidden(Values, i)) ++visible;
  if (visible <= kMaxDistinctColumns) return navigator.GetRowNumber();
  // The key holds the first 128 columns only: every row under the equal
  // key is compared in full.
  bool found = table.GetRowForCurrentKey(Candidate, index);
  while (found && RowsEqual(Candidate, Values, kMaxDistinctColumns)) {
    if (RowsEqual(Candidate, Values, std::numeric_limits<int32_t>::max())) return navigator.GetRowNumber();
    found = table.GetRowForNextKey(Candidate, index);
  }
  return 0;
}

TCVLRowsetRowValues& TCVLQueryManager::CompareRowValues() {
  if (!FResultCompareRowValues) {
    TCVLTableManager& table = ResultTable();
    FResultCompareRow = table.CreateNewRow();
    FResultCompareRowValues =
        std::make_unique<TCVLRowsetRowValues>(GetEvaluator()->GetCharacterSet(), table.GetColumns(), &table);
    FResultCompareRowValues->SetRow(FResultCompareRow.get());
  }
  return *FResultCompareRowValues;
}

// The keys of a DISTINCT walk's rows are held while they are numbers, the
// key is the row's every visible column and they fit their budget: a row
// whose key is held has an equal row before it, and while every row's key
// is held (the build began on an empty result) one whose key is not held
// has none, both without a search of the result's index, which cost a
// search per row that grew with the rows.
bool TCVLQueryManager::NewDistinctRow() {
  const int32_t index = ResultIndexNumber(TResultIndex::riDistinct);
  if (index < 0) return true;
  TCVLTableManager& table = ResultTable();
  if (FDistinctHeld == -2) {
    FDistinctHeld = 0;
    TCVLContainedIndexKeyValues& key = table.GetKeyValues(index);
    const int32_t width = key.GetOwnerIndex().GetColumns().GetCount();
    int32_t visible = 0;
    for (int32_t i = 0; i < FResultRowValues->GetCount(); ++i)
      if (!IsHidden(*FResultRowValues, i)) ++visible;
    if (!FMergedResult && !FGroupedResult && visible == width && TCVLGroupRows::Holds(key, width)) {
      if (!FDistinctKeys) FDistinctKeys = std::make_unique<TCVLDistinctKeys>();
      const size_t keyBytes = static_cast<size_t>(width) * 2 * sizeof(int64_t) + 2 * sizeof(uint32_t);
      FDistinctKeys->Start(width, static_cast<size_t>(GetHeldGroupBytes()) / keyBytes);
      FDistinctComplete = table.GetPhysicalRowCount() == 0;
      FDistinctHeld = 1;
      // While every key is held the index is not searched: its keys are
      // sorted at once when the walk ends (or when a key not held makes
      // it searched), not put into its tree one by one.
      if (FDistinctComplete && table.GetDeferredIndexNumber() < 0) table.DeferIndexKeys(index);
    }
  }
  if (FDistinctHeld != 1) return DistinctRow();
  if (FDistinctKeys->Contains(table.SetKeyValues(*FResultRowValues, index, false))) return false;
  const bool distinct = FDistinctComplete || DistinctRow();
  if (!FDistinctKeys->Add()) FDistinctComplete = false;
  return distinct;
}

bool TCVLQueryManager::DistinctRow() {
  if (ResultIndexNumber(TResultIndex::riDistinct) < 0) return true;
  return FindEqualRow(*FResultRowValues, CompareRowValues()) == 0;
}

void TCVLQueryManager::EvaluateResultRows() {
  TCVLTableManager& table = ResultTable();
  TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
  const std::vector<TSelectColumn>& columns = SelectColumns();
  const int32_t last = table.GetPhysicalRowCount();
  if (SelectListRefersToColumns()) {
    // A column is evaluated after the columns it reads: an aggregate inside
    // an expression (CAST(AVG(x) AS INTEGER)) is a hidden column after it.
    std::vector<size_t> order;
    std::vector<uint8_t> state(columns.size(), 0);
    const auto visit = [&](auto& Self, size_t Column) -> void {
      if (state[Column] != 0) return;
      state[Column] = 1;
      if (columns[Column].ReadsResultColumns)
        for (int32_t read : ReadSelectColumns(columns[Column].Expression))
          if (read >= 0 && static_cast<size_t>(read) < columns.size()) Self(Self, static_cast<size_t>(read));
      order.push_back(Column);
    };
    for (size_t i = 0; i < columns.size(); ++i) visit(visit, i);
    for (int32_t number = 1; number <= last; ++number) {
      if (!table.GetRowByNumber(*FResultRowValues, number)) continue;
      for (size_t i : order) {
        TCVLExprToken* expression = columns[i].Expression;
        const int32_t position = static_cast<int32_t>(i) + 1;
        if (!columns[i].ReadsResultColumns || position >= FResultRowValues->GetCount()) continue;
        evaluator.EvaluateExpression(expression);
        TCVLValue* value = evaluator.GetTokenValue(expression);
        TCVLValue& target = *FResultRowValues->GetItem(position);
        if (value == nullptr || value->GetNull())
          target.SetAsNull(true);
        else
          target.Assign(*value);
      }
      UpdateResultRow(number);
    }
  }
  TCVLExprToken* having = Slot(GetTokens(), kQueryHaving);
  for (int32_t number = 1; having != nullptr && number <= last; ++number) {
    if (!table.GetRowByNumber(*FResultRowValues, number)) continue;
    evaluator.EvaluateExpression(having);
    TCVLValue* value = evaluator.GetTokenValue(having);
    if (value != nullptr && !value->GetNull() && value->GetAsBoolean()) continue;
    int32_t counter = 0;
    table.DeleteRow(*FResultRowValues, number, 0, counter);
  }
  // SELECT DISTINCT over groups, and groups that a UNION, EXCEPT or
  // INTERSECT takes as distinct rows: of the group rows that are equal in
  // every select column, the one the "__Distinct" index finds first stays.
  if (!FGroupedResult || !FDistinctResult || ResultIndexNumber(TResultIndex::riDistinct) < 0) return;
  for (int32_t number = 1; number <= last; ++number) {
    if (!table.GetRowByNumber(*FResultRowValues, number)) continue;
    const int32_t first = FindEqualRow(*FResultRowValues, CompareRowValues());
    if (first == 0 || first == number) continue;
    if (!table.GetRowByNumber(*FResultRowValues, number)) continue;
    int32_t counter = 0;
    table.DeleteRow(*FResultRowValues, number, 0, counter);
  }
}

// ---- Set operations --------------------------------------------------------------------------

// Rows are compared in every column: a row wider than the 128 columns of
// the "__Distinct" key is told from another by the columns after them.
void TCVLQueryManager::AssignMergeRow(TCVLRowValues& Source, TCVLRowValues& Target) {
  Target.Clear();
  const int32_t count = std::min(Source.GetCount(), Target.GetCount());
  for (int32_t i = 0; i < count; ++i) {
    if (IsHidden(Source, i) || IsHidden(Target, i)) continue;
    const TCVLValue& value = *Source.GetItem(i);
    if (value.GetNull())
      Target.GetItem(i)->SetAsNull(true);
    else
      Target.GetItem(i)->Assign(value);
  }
}

bool TCVLQueryManager::AssignMergeRowExactly(TCVLRowValues& Source, TCVLRowValues& Target) {
  try {
    AssignMergeRow(Source, Target);
  } catch (const ECVLException& E) {
    if (E.GetErrorCode() != kValueErrorCode) throw;
    return false;
  }
  const int32_t count = std::min(Source.GetCount(), Target.GetCount());
  for (int32_t i = 0; i < count; ++i) {
    if (IsHidden(Source, i) || IsHidden(Target, i)) continue;
    const TCVLValue& value = *Source.GetItem(i);
    if (!value.GetNull() && value.Compare(*Target.GetItem(i), 0, false, value.GetCollation()) != 0)
      return false;
  }
  return true;
}

void TCVLQueryManager::EvaluateMerge(TCVLQueryManager& Input) {
  TCVLTableManager& table = ResultTable();
  TCVLTableManager& inputTable = Input.ResultTable();
  const int32_t characterSet = GetEvaluator()->GetCharacterSet();
  std::unique_ptr<TCVLRowsetRow> inputRow = inputTable.CreateNewRow();
  TCVLRowsetRowValues inputValues(characterSet, inputTable.GetColumns(), &inputTable);
  inputValues.SetRow(inputRow.get());
  const TCVLTokenOperator operation = SetOperationOf(Input.GetTokens());
  const int32_t inputLast = inputTable.GetPhysicalRowCount();
  switch (operation) {
    case toUNION:
    case toUNIONALL:
      for (int32_t number = 1; number <= inputLast; ++number) {
        if (!inputTable.GetRowByNumber(inputValues, number)) continue;
        AssignMergeRow(inputValues, *FResultRowValues);
        if (operation == toUNIONALL || DistinctRow()) InsertResultRow();
      }
      break;
    case toEXCEPT:
    case toEXCEPTALL:
      for (int32_t number = 1; number <= inputLast; ++number) {
        if (!inputTable.GetRowByNumber(inputValues, number)) continue;
        AssignMergeRow(inputValues, *FResultRowValues);
        const int32_t found = FindEqualRow(*FResultRowValues, CompareRowValues());
        if (found == 0 || !table.GetRowByNumber(*FResultRowValues, found)) continue;
        int32_t counter = 0;
        table.DeleteRow(*FResultRowValues, found, 0, counter);
      }
      break;
    case toINTERSECT:
    case toINTERSECTALL: {
      std::unique_ptr<TCVLRowsetRow> candidateRow = inputTable.CreateNewRow();
      TCVLRowsetRowValues candidate(characterSet, inputTable.GetColumns(), &inputTable);
      candidate.SetRow(candidateRow.get());
      const int32_t last = table.GetPhysicalRowCount();
      for (int32_t number = 1; number <= last; ++number) {
        if (!table.GetRowByNumber(*FResultRowValues, number)) continue;
        // The first query's columns are as wide as the input's or wider.
        if (AssignMergeRowExactly(*FResultRowValues, inputValues) &&
            Input.FindEqualRow(inputValues, candidate) != 0)
          continue;
        int32_t counter = 0;
        table.DeleteRow(*FResultRowValues, number, 0, counter);
      }
      Input.SetResultIndexTo(TResultIndex::riOrderBy);
      return;
    }
    default:
      return;
  }
  SetResultIndexTo(TResultIndex::riOrderBy);
}

// ---- The static execution --------------------------------------------------------------------

void TCVLQueryManager::AddStatisticsToPlan(int64_t RowsVisited) {
  TCVLTableManager& table = ResultTable();
  std::vector<TCVLPlanFileStatistics> files;
  if (TCVLRowsetManager* rows = table.RowsetManager())
    files.push_back(TCVLPlanFileStatistics::FromFile(*rows));
  if (TCVLIndexManager* indexes = table.IndexManager())
    files.push_back(TCVLPlanFileStatistics::FromFile(*indexes));
  // The BLOB file is shown for a result with BLOB columns alone (a result
  // table has one either way).
  if (TCVLBlobManager* blobs = table.BlobManager();
      blobs != nullptr && table.GetColumns().GetHasBlobColumns())
    files.push_back(TCVLPlanFileStatistics::FromFile(*blobs));
  AddStatistics(RowsVisited, files);
}

// The read lock of each FROM table that the session does not hold already
// (in FROM order), added to Locked.
void TCVLQueryManager::LockFromTables(std::vector<TCVLTableManager*>& Locked) {
  for (TCVLExprToken* from : TCVLFromTables(GetTokens())) {
    auto* manager = ClassCast<TCVLTableManager>(&TableCursor(from).GetTableManager());
    if (manager != nullptr && manager->LockObject(TCVLLockType::ltRead)) Locked.push_back(manager);
  }
}

// Gives back the read locks in Locked, the last taken first; the first
// failure goes on once all were tried.
void TCVLQueryManager::UnlockReadLocked(std::vector<TCVLTableManager*>& Locked) {
  std::exception_ptr first;
  for (auto manager = Locked.rbegin(); manager != Locked.rend(); ++manager) {
    try {
      (*manager)->UnlockObject(TCVLLockType::ltRead);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  Locked.clear();
  if (first) std::rethrow_exception(first);
}

bool TCVLQueryManager::ExecuteStatic(bool GenerateCursor) {
  TCVLTableManager& table = ResultTable();
  table.BeginBatchUpdate();
  bool ended = false;
  TCVLScopeExit abortOnFailure([&] {
    if (ended) return;
    const bool emptied = FEmptiedUnwritten;
    FEmptiedUnwritten = false;
    table.AbortBatchUpdate();
    if (emptied) table.Empty(true);
  });
  // The result row is kept for the next build of the same result table
  // (every shape clears it before it fills it).
  if (!FResultRowValues) {
    FResultRow = table.CreateNewRow();
    FResultRowValues =
        std::make_unique<TCVLRowsetRowValues>(GetEvaluator()->GetCharacterSet(), table.GetColumns(), &table);
    FResultRowValues->SetRow(FResultRow.get());
  }
  // The select list and the result table's indexes stay as they are for
  // the build.
  FSelectColumnsKnown = false;
  FGroupByIndex = -2;
  FHoldGroups = false;
  FDistinctHeld = -2;
  TCVLScopeExit endBuild([&] {
    FSelectColumnsKnown = false;
    FGroupByIndex = -2;
    FHoldGroups = false;
    FDistinctHeld = -2;
  });
  bool continued = true;
  int64_t visited = 0;
  {
    // The set-up and the walk hold the read lock of each FROM table: a
    // table's files are checked for other sessions' changes once, not again
    // when its cursor is opened, filtered and moved to each row, and no
    // change lands in the middle of the walk.
    std::vector<TCVLTableManager*> readLocked;
    TCVLScopeExit unlockTables([&] { UnlockReadLocked(readLocked); });
    LockFromTables(readLocked);
    // Within the build a sub-query answers once for each set of values it
    // is correlated by; within an enclosing build that keeps this query's
    // answers, from this query's first build in it to its end.
    const bool enclosed = FEnclosingBuild;
    TCVLScopeExit forgetAnswers([&] {
      if (!enclosed) KeepSubQueryAnswers(false);
    });
    if (!enclosed || !FSubAnswersKept) KeepSubQueryAnswers(true);
    FSubAnswersKept = enclosed;
    TCVLLocalExprEvaluator& evaluator = *GetEvaluator();
    TCVLEvaluatorContextGuard context(evaluator, GetContext());
    evaluator.GetContext()->SetResultRowValues(FResultRowValues.get());
    if (!FContinuingResult) {
      FResultIndex = -1;
      if (FNoTableResult) {
        if (FGenerateExecutionPlan) AddStaticResultSet(FSingleRowResult);
      } else {
        continued = SetupStaticExecution(GenerateCursor);
      }
    }
    // The order index of a result whose rows are only added is built from
    // its keys sorted at the end, not by a descent of its tree per row:
    // the ORDER BY's, or the first table's key order that a result without
    // ORDER BY is shown in (a continued range adds rows to an index that is
    // no longer empty, which DeferIndexKeys refuses).
    if (continued && !FGroupedResult && !FSingleRowResult)
      table.DeferIndexKeys(ResultIndexNumber(TResultIndex::riOrderBy));
    if (continued) continued = GenerateRows(GenerateCursor, visited);
    table.BuildDeferredIndex();
    SetResultIndexTo(TResultIndex::riGroupBy);
    SetResultIndexTo(TResultIndex::riDistinct);
    SetResultIndexTo(TResultIndex::riOrderBy);
    if (continued) {
      FResultCreated = true;
      FLastMaxRows = FEndRange;
      if (FMergedResult && FMergeInput) {
        FMergeInput->SetWantExecutionPlan(FGenerateExecutionPlan);
        std::unique_ptr<TCVLLocalCursor> none;
        bool found = false;
        continued = FMergeInput->Execute(false, std::u16string(), true, false, none, found, false);
        if (FGenerateExecutionPlan) AddMergedPlan(FMergeInput->GetExecutionPlan());
        EvaluateMerge(*FMergeInput);
      }
    }
  }
  if (FGenerateExecutionPlan && !FMergedInputResult) AddStatisticsToPlan(visited);
  ended = true;
  FEmptiedUnwritten = false;
  table.EndBatchUpdate();
  return continued;
}

}  // namespace cvl
