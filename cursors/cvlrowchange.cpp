// The frame, row counting and target walk shared by the insert, update and
// delete managers (cursors/internal/cvlrowchange.h).
#include "cursors/internal/cvlrowchange.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "evaluator/cvlevalvalues.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/cvlvaluefactory.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvltablemgr.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlviewquery.h"
#include "tables/cvlvtablemgr.h"

namespace cvl::rowchange {

namespace {

constexpr int32_t kCursorErrorCode = 1000;

TCVLExprToken* Argument(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

int32_t Count(const TCVLExprToken* Token) {
  return Token != nullptr ? Token->GetNumArguments() : 0;
}

/// Whether Type is Class's, told by the address of the name (one per class
/// in the program): no comparison of the texts when it is not. A class
/// whose type information came twice would take the longer way.
bool IsClass(const std::type_info& Type, const std::type_info& Class) noexcept {
  return Type.name() == Class.name();
}

/// Whether every row test of the WHERE clause is true for the current row;
/// the tests stop at the first that is not.
bool PassesRowTests(TCVLLocalExprEvaluator& Evaluator, const TCVLExprToken* Where) {
  for (int32_t i = 0; i < Count(Where); ++i) {
    TCVLExprToken* condition = Where->GetArgumentTokens(i);
    if (condition == nullptr) continue;
    Evaluator.EvaluateExpression(condition);
    const TCVLValue* value = Evaluator.GetTokenValue(condition);
    if (value == nullptr || value->GetNull() || !value->GetAsBoolean()) return false;
  }
  return true;
}

// The text assignment between a stored column and a parameter, both
// Unicode character values: what the value assignment does with a source
// that is not NULL (the target made not NULL, then given the source's
// text), the text copied through Text, whose room serves the next row,
// instead of a string made and freed for each. Both classes answer their
// raw units as exactly the text GetString makes of them (little-endian
// UTF-16 read in place). False for any other pair, which takes the value
// assignment.
bool AssignUnicodeText(TCVLValue& Target, const TCVLValue& Source, std::u16string& Text) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (Target.GetDataType() != kTypeChar || Source.GetDataType() != kTypeChar ||
      Source.GetCharacterSet() != kCharacterSetUnicode ||
      (!IsClass(typeid(Source), typeid(TCVLStaticRowValue)) &&
       !IsClass(typeid(Source), typeid(TCVLDynamicParamValue))))
    return false;
  // A stored Unicode column that holds the text uncut takes its units at
  // once: the value assignment's steps with the column's bytes found once.
  if (IsClass(typeid(Target), typeid(TCVLStaticRowValue))) {
    int32_t count = 0;
    const char16_t* units = Source.GetRawUnicodeString(count);
    if (units == nullptr || count <= 0) count = 0;
    if (static_cast<TCVLStaticRowValue&>(Target).AssignUnicodeUnits(units, count)) return true;
  }
  if (Target.GetNull()) {
    Target.SetNull(false);
    // A value that holds no datum (a computed column) stays NULL.
    if (Target.GetNull()) return true;
  }
  int32_t count = 0;
  const char16_t* units = Source.GetRawUnicodeString(count);
  if (units == nullptr || count <= 0)
    Text.clear();
  else
    Text.assign(units, static_cast<size_t>(count));
  Target.SetString(Text);
  return true;
}

// A declared dynamic parameter's evaluation makes its value and is then
// the value itself: once every declaration has its value, and no handler
// in the context hears of each evaluation, evaluating them again changes
// nothing (each execution of a prepared statement came here).
bool ParamsMade(const TCVLExprToken* Params, const TCVLEvaluatorContext& Context) {
  if (Context.GetOnNotification()) return false;
  for (int32_t i = 0; i < Count(Params); ++i) {
    const TCVLExprToken* param = Params->GetArgumentTokens(i);
    if (param != nullptr && (param->GetTokenType() != ttDYNPARAM || param->GetValue() == nullptr))
      return false;
  }
  return true;
}

using TManagers = std::vector<TCVLVirtualTableManager*>;

void AddSources(TCVLVirtualTableManager* Manager, TManagers& Sources);

void AddQuerySources(TCVLQueryManager& Query, TManagers& Sources) {
  for (int32_t i = 0; i < Query.GetNumReferencedTableManagers(); ++i)
    AddSources(Query.GetReferencedTableManager(i), Sources);
}

/// Manager and every manager it reads through: the table under a view and
/// the tables its query reads, the tables of a result table's query.
void AddSources(TCVLVirtualTableManager* Manager, TManagers& Sources) {
  if (Manager == nullptr || std::find(Sources.begin(), Sources.end(), Manager) != Sources.end()) return;
  Sources.push_back(Manager);
  if (auto* view = dynamic_cast<TCVLViewManager*>(Manager)) {
    AddSources(view->GetBaseTableManager(), Sources);
    if (auto* query = dynamic_cast<TCVLQueryManager*>(view->GetQueryManager()))
      AddQuerySources(*query, Sources);
  } else if (auto* result = dynamic_cast<TCVLQueryResultTableManager*>(Manager)) {
    if (TCVLQueryManager* query = result->GetQueryManager()) AddQuerySources(*query, Sources);
  }
}

bool Overlap(const TManagers& Left, const TManagers& Right) {
  for (TCVLVirtualTableManager* manager : Left)
    if (std::find(Right.begin(), Right.end(), manager) != Right.end()) return true;
  return false;
}

}  // namespace

TCVLValue* NamedValue(TCVLValue& Value) {
  const std::type_info& type = typeid(Value);
  if (!IsClass(type, typeid(TCVLColumnReferenceValue)) &&
      !IsClass(type, typeid(TCVLDynamicParamReferenceValue)))
    return &Value;
  TCVLValue* named = static_cast<TCVLReferenceValue&>(Value).GetValue();
  if (named == nullptr || named->GetDataType() != Value.GetDataType() ||
      named->GetSubType() != Value.GetSubType() || named->GetScale() != Value.GetScale())
    return &Value;
  return named;
}

bool HasRowTests(const TCVLExprToken* Where) {
  for (int32_t i = 0; i < Count(Where); ++i)
    if (Where->GetArgumentTokens(i) != nullptr) return true;
  return false;
}

TCVLExprToken* StatementQuery(const TCVLExprToken* Statement) {
  TCVLExprToken* query = Argument(Statement, kDmlQuery);
  return query != nullptr && query->GetTokenType() == ttQUERY ? query : nullptr;
}

TCVLExprToken* QuerySlot(const TCVLExprToken* Statement, int32_t Slot) {
  return Argument(StatementQuery(Statement), Slot);
}

TCVLExprToken* TargetTable(const TCVLExprToken* Statement) {
  TCVLExprToken* table = Argument(QuerySlot(Statement, kDmlTable), 0);
  if (table == nullptr || table->GetTokenType() != ttTABLEREF)
    throw ECVLException(kCursorErrorCode, u"The statement names no target table");
  return table;
}

TCVLCursorValue& TargetValue(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Table) {
  auto* value = ClassCast<TCVLCursorValue>(Evaluator.GetTokenValue(Table));
  if (value == nullptr || value->GetCursor() == nullptr || value->GetActiveRow() == nullptr)
    throw ECVLException(
        kCursorErrorCode,
        FormatString(u"An error occurred with the cursor %s at line %s and column %s (%s)",
                     {Table->GetName(), IntToString(Table->GetLine()), IntToString(Table->GetCol()),
                      u"An attempt was made to access a closed cursor"}));
  return *value;
}

// A column or dynamic parameter reference finds the value it stands for
// (the cursor's row value, the statement's parameter) again at every read
// and write it forwards, and an assignment makes several. Between a stored
// column and a parameter (either way) the assignment reads and writes the
// values themselves where that is the same: each has its reference's data
// type, subtype and scale (what the assignment's steps go by), the target
// clears a value as a reference does (neither kind has its own clearing),
// and source and target differ (an assignment of a value to itself still
// writes it, which marks a row value modified).
void AssignValue(TCVLValue& Target, const TCVLValue* Source) {
  if (Source == nullptr) {
    Target.SetAsNull(true);
    return;
  }
  // The source first, as the assignment reads it first.
  const TCVLValue* source = NamedValue(const_cast<TCVLValue&>(*Source));
  AssignNamedValue(Target, NamedValue(Target), *Source, source);
}

void AssignNamedValue(TCVLValue& Target, TCVLValue* NamedTarget, const TCVLValue& Source,
                      const TCVLValue* NamedSource, std::u16string* Text) {
  if (NamedTarget != &Target && NamedSource != NamedTarget) {
    const bool stored = IsClass(typeid(*NamedTarget), typeid(TCVLStaticRowValue));
    if (stored || IsClass(typeid(*NamedTarget), typeid(TCVLDynamicParamValue))) {
      // A number of the stored column's own type is stored at once.
      if (NamedSource->GetNull())
        NamedTarget->SetAsNull(true);
      else if (stored && static_cast<TCVLStaticRowValue*>(NamedTarget)->AssignNumber(*NamedSource))
        return;
      else if (Text == nullptr || !AssignUnicodeText(*NamedTarget, *NamedSource, *Text))
        NamedTarget->TCVLValue::Assign(*NamedSource);
      return;
    }
  }
  if (Source.GetNull())
    Target.SetAsNull(true);
  else
    Target.Assign(Source);
}

// The parameter's side of an assignment from a stored column, told without
// it: AssignNamedValue from a static row value to a dynamic parameter's
// value of the same data type, subtype and scale writes NULL over NULL (no
// change) and otherwise the column's datum, which for these types is the
// parameter's own again when the two are equal (the integers and the
// Booleans as numbers, a double to the bit, a Unicode text unit by unit).
// Any other type or pair is taken as a change.
bool HoldsNamedValue(const TCVLValue& NamedTarget, const TCVLValue& NamedSource) {
  if (!IsClass(typeid(NamedTarget), typeid(TCVLDynamicParamValue)) ||
      !IsClass(typeid(NamedSource), typeid(TCVLStaticRowValue)))
    return false;
  const auto& param = static_cast<const TCVLDynamicParamValue&>(NamedTarget);
  const auto& column = static_cast<const TCVLStaticRowValue&>(NamedSource);
  const int32_t type = param.GetDataType();
  if (type != column.GetDataType() || param.GetSubType() != column.GetSubType() ||
      param.GetScale() != column.GetScale())
    return false;
  return column.HoldsDatumOf(param);
}

void EvaluateParams(TCVLExecutionManager& Manager) {
  const TCVLExprToken* params = QuerySlot(Manager.GetTokens(), kQueryHead);
  if (Count(params) == 0 || ParamsMade(params, Manager.GetContext())) return;
  TCVLLocalExprEvaluator& evaluator = *Manager.GetEvaluator();
  TCVLEvaluatorContextGuard context(evaluator, Manager.GetContext());
  for (int32_t i = 0; i < Count(params); ++i)
    if (TCVLExprToken* param = params->GetArgumentTokens(i)) evaluator.EvaluateExpression(param);
}

int32_t Percent(int64_t Done, int64_t Total) {
  if (Total <= 0) return 100;
  return static_cast<int32_t>(std::lround(static_cast<double>(Done) / static_cast<double>(Total) * 100.0));
}

TCVLSessionManager& SessionOf(TCVLLocalCursor& Cursor) {
  return Cursor.GetTableManager().GetSessionManager();
}

// ---- Counting ------------------------------------------------------------------------------

TCVLChangeCounter::TCVLChangeCounter(TCVLExecutionManager& Manager, TCVLLocalCursor& Cursor)
    : FManager(Manager), FCursor(Cursor), FBatchSize(std::max(1, Cursor.GetTableManager().GetBatchSize())) {}

// The rows are not written batch by batch: the statement's changes reach
// the files in one commit at its end, or none of them when it fails.
void TCVLChangeCounter::RowDone(bool Accepted) {
  if (!Accepted) return;
  ++FCount;
  if (FCount % FBatchSize != 0) return;
  FManager.SetAffectedRowCount(FCount);
}

// ---- The frame -----------------------------------------------------------------------------

bool ExecuteChange(TCVLExecutionManager& Manager, TCVLPlanStatement Kind, bool WantPlan,
                   TCVLChangeBody Body) {
  Manager.TCVLExecutionManager::Execute();
  if (WantPlan) Manager.ResetPlan();
  TCVLDatabaseManager* current = Manager.GetContext().GetDatabaseManager();
  // The class is told at once for the engine's own (each execution comes
  // here); another one is searched for.
  auto* database = current != nullptr && IsClass(typeid(*current), typeid(TCVLLocalDatabaseManager))
                       ? static_cast<TCVLLocalDatabaseManager*>(current)
                       : dynamic_cast<TCVLLocalDatabaseManager*>(current);
  if (database == nullptr)
    throw ECVLException(kCursorErrorCode, u"A statement can only be executed in an open local database");
  TCVLLocalExprEvaluator& evaluator = *Manager.GetEvaluator();
  // The change inside the evaluation context, the target cursor's batch
  // update aborted when it fails.
  const auto change = [&] {
    if (WantPlan) {
      Manager.AddBanner(Kind);
      Manager.AddStatementText(Manager.GetTokens(), Kind);
    }
    TCVLEvaluatorContext* previous = evaluator.NewContext(Manager.GetContext());
    return RunThenUndo(
        [&] {
          TCVLExprToken* table = TargetTable(Manager.GetTokens());
          // The last execution's WHERE filters on the target may serve again.
          if (Kind != TCVLPlanStatement::psInsert)
            Manager.KeepFiltersForReuse(StatementQuery(Manager.GetTokens()), WantPlan);
          // An insert builds its rows in the target's active row, cleared for
          // each: the target's first row is not read for it, and an open
          // target is refreshed only for the plan's row count.
          auto* opened =
              Kind == TCVLPlanStatement::psInsert ? ClassCast<TCVLCursorValue>(table->GetValue()) : nullptr;
          if (opened != nullptr)
            opened->OpenUnread(WantPlan);
          else
            evaluator.EvaluateTableRef(table);
          TCVLCursorValue& target = TargetValue(evaluator, table);
          TCVLLocalCursor& cursor = *target.GetCursor();
          if (WantPlan) Manager.AddTargetTable(table->GetName(), cursor.GetRowCount());
          TCVLChangeCounter counter(Manager, cursor);
          cursor.BeginUpdate();
          bool done = false;
          try {
            done = Body(target, counter);
            cursor.EndUpdate();
          } catch (...) {
            UndoDroppingErrors([&] { cursor.AbortUpdate(); });
            throw;
          }
          Manager.SetAffectedRowCount(counter.GetCount());
          return done;
        },
        [&] { evaluator.RestoreContext(previous); });
  };
  // The session's progress bracket and the statement's clock open and close
  // together: the clock takes the session's readings, one reading of the
  // clock each way instead of two (each execution of a prepared statement
  // opens both). They close as scope guards would close them (the session's
  // first; the clock's first when the change failed, and then neither
  // one's error goes on), without a guard's questions for errors in flight.
  TCVLSessionManager& session = database->GetSessionManager();
  const auto endSession = [&] { session.EndProgress(); };
  const auto endClock = [&] { Manager.EndProgressAlong(session.GetProgress()); };
  session.StartProgress();
  bool continued = true;
  try {
    Manager.StartProgressAlong(session.GetProgress());
  } catch (...) {
    UndoDroppingErrors(endSession);
    throw;
  }
  // Inside a transaction a statement that fails is undone alone; outside
  // one the target's batch update is its one commit (or its rollback).
  TCVLStatementSavepoint savepoint;
  try {
    continued = change();
  } catch (...) {
    UndoDroppingErrors([&] { savepoint.Rollback(); });
    UndoDroppingErrors(endClock);
    UndoDroppingErrors(endSession);
    throw;
  }
  RunThenUndo(endSession, endClock);
  if (WantPlan) Manager.AddFooter(Kind, !continued);
  return continued;
}

// ---- The walk of UPDATE and DELETE ---------------------------------------------------------

bool WalkTarget(TCVLExecutionManager& Manager, TCVLCursorValue& Target, TCVLChangeCounter& Counter,
                bool WantPlan, TCVLFunctionRef<bool(TCVLCursorValue& Target)> Change) {
  TCVLLocalExprEvaluator& evaluator = *Manager.GetEvaluator();
  TCVLExprToken* query = StatementQuery(Manager.GetTokens());
  TCVLLocalCursor& cursor = *Target.GetCursor();
  const TCVLExprToken* where = Argument(query, kDmlWhere);
  // The target is the statement's one table: its conditions become query
  // filters on its cursor (kept by the manager until the next execution)
  // and what is left in the WHERE clause is tested on each row.
  if (where != nullptr && !Manager.SetupStaticFilters(query, WantPlan, true)) return false;
  TCVLSessionManager& session = SessionOf(cursor);
  cursor.SetStatic(true);
  TCVLScopeExit notStatic([&] { cursor.SetStatic(false); });
  bool continued = true;
  bool found = Target.FirstRow(false, continued);
  const int32_t rows = cursor.GetRowCount();
  // Without row tests every row the filters let through is locked and
  // changed: the rows of the batch are locked ahead, a run of neighbours in
  // one range each. A flush gives them back, and the next batch takes its
  // own. A walk that stops early (an error, the progress) gives back the
  // rows locked ahead that it did not change.
  const bool lockAhead = !HasRowTests(where);
  int32_t lockedFirst = 0;
  int32_t lockedLast = -1;
  int32_t lockedBatch = -1;
  int32_t reached = 0;
  bool complete = false;
  TCVLScopeExit giveBackRowsAhead([&] {
    if (!complete && lockAhead && lockedBatch == Counter.GetCount() / Counter.GetBatchSize() &&
        !cursor.UnlockFilteredRowsAhead(reached))
      cursor.GetTableManager().RowUnlockError();
  });
  while (found && continued) {
    if (PassesRowTests(evaluator, where)) {
      reached = Target.GetActiveRow()->GetNumber();
      const int32_t batch = Counter.GetCount() / Counter.GetBatchSize();
      if (lockAhead && (reached < lockedFirst || reached > lockedLast || batch != lockedBatch)) {
        lockedFirst = reached;
        lockedLast = cursor.LockFilteredRowsAhead(
            reached, Counter.GetBatchSize() - Counter.GetCount() % Counter.GetBatchSize());
        lockedBatch = batch;
      }
      Counter.RowDone(Change(Target));
    }
    found = Target.NextRow(false, continued);
    if (continued) continued = session.CheckProgressInterval(Percent(Counter.GetCount(), rows));
  }
  complete = continued;
  return continued;
}

// ---- Statements that read the table they change --------------------------------------------

bool SubQueriesRead(const TCVLExprToken* Part, TCVLVirtualTableManager& Target) {
  if (Part == nullptr) return false;
  TManagers sources;
  TCVLTokenStack<const TCVLExprToken*> pending{Part};
  while (!pending.empty()) {
    const TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token->GetTokenType() == ttQUERY) {
      if (auto* query = TCVLQueryReferenceValue::Of(token->GetValue()))
        query->ReportReferencedTables(
            [&](TCVLVirtualTableManager& Manager) { AddSources(&Manager, sources); });
      continue;
    }
    for (const TCVLExprToken* operand : {token->GetLeftToken(), token->GetRightToken()})
      if (operand != nullptr) pending.push_back(operand);
    for (int32_t i = 0; i < token->GetNumArguments(); ++i)
      if (const TCVLExprToken* argument = token->GetArgumentTokens(i)) pending.push_back(argument);
  }
  if (sources.empty()) return false;
  TManagers target;
  AddSources(&Target, target);
  return Overlap(target, sources);
}

bool QueryReads(TCVLQueryManager& Query, TCVLVirtualTableManager& Target) {
  TManagers sources;
  AddQuerySources(Query, sources);
  TManagers target;
  AddSources(&Target, target);
  return Overlap(target, sources);
}

bool WalkTargetThenChange(TCVLExecutionManager& Manager, TCVLCursorValue& Target, TCVLChangeCounter& Counter,
                          bool WantPlan, TCVLFunctionRef<void(TCVLCursorValue& Target)> Stage,
                          TCVLFunctionRef<bool(TCVLCursorValue& Target)> Change) {
  TCVLLocalExprEvaluator& evaluator = *Manager.GetEvaluator();
  TCVLExprToken* query = StatementQuery(Manager.GetTokens());
  TCVLLocalCursor& cursor = *Target.GetCursor();
  TCVLCursorRow& row = *Target.GetActiveRow();
  const TCVLExprToken* where = Argument(query, kDmlWhere);
  if (where != nullptr && !Manager.SetupStaticFilters(query, WantPlan, true)) return false;
  TCVLSessionManager& session = SessionOf(cursor);
  const bool pessimistic = session.GetRowLockProtocol() == TCVLRowLockProtocol::rpPessimistic;
  cursor.SetStatic(true);
  TCVLScopeExit notStatic([&] { cursor.SetStatic(false); });
  // The kept rows, each with its modified flags and new BLOB contents, one
  // after the other; Offsets says where each begins.
  TCVLMemoryStream kept(cursor.GetCharacterSet());
  std::vector<int64_t> offsets;
  // The kept rows from Next on are locked and not changed yet.
  size_t next = 0;
  TCVLScopeExit giveBackLocks([&] {
    if (!pessimistic) return;
    for (size_t i = next; i < offsets.size(); ++i) {
      kept.SetPosition(offsets[i]);
      row.Load(kept, true, true);
      cursor.Cancel(row);
    }
  });
  bool continued = true;
  bool found = Target.FirstRow(false, continued);
  const int32_t rows = cursor.GetRowCount();
  int32_t visited = 0;
  while (found && continued) {
    if (PassesRowTests(evaluator, where)) {
      // Locked for the change; the walk has just read the row (it is read
      // again under the lock when the cursor's row is no longer that one).
      if (pessimistic) cursor.LockRowInHand(row);
      TCVLScopeExit unlockOnFailure([&] {
        if (pessimistic) cursor.Cancel(row);
      });
      Stage(Target);
      const int64_t offset = kept.GetPosition();
      row.Save(kept, true, true);
      offsets.push_back(offset);
      unlockOnFailure.Release();
    }
    found = Target.NextRow(false, continued);
    if (continued) continued = session.CheckProgressInterval(Percent(++visited, int64_t{rows} * 2));
  }
  for (; next < offsets.size() && continued; ++next) {
    kept.SetPosition(offsets[next]);
    row.Load(kept, true, true);
    Counter.RowDone(Change(Target));
    continued = session.CheckProgressInterval(
        Percent(int64_t{rows} + static_cast<int64_t>(next) * rows / static_cast<int64_t>(offsets.size()),
                int64_t{rows} * 2));
  }
  return continued;
}

}  // namespace cvl::rowchange
