// The local cursors' object factory.
#include "cursors/cvlcursorfactory.h"

#include <memory>
#include <typeinfo>

#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcachedupdates.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/cvllocalprocmgr.h"
#include "cursors/cvllocalscriptmgr.h"
#include "cursors/cvllocalstmtmgr.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/cvlqueryvalue.h"
#include "cursors/cvlviewquerymgr.h"
#include "evaluator/cvllocaleval.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// Builds the concrete cursor-side objects behind abstract factory interfaces, so that callers
// holding only the base types need not name the classes made here. One half serves databases and
// sessions: its create methods return new managers and cursors owned by the caller, while reset,
// import, export and transfer take an existing cursor and find out at run time whether it is a
// local one. The other half serves expression evaluation: an evaluator made by the function at the
// end carries a value factory that turns table, query, statement and routine tokens into values.
// Neither factory keeps state between calls, so one instance can serve many evaluators.
std::unique_ptr<TCVLStatementManager> TCVLLocalCursorFactory::CreateStatementManager(
    TCVLLocalDatabaseManager& Database) {
  return std::make_unique<TCVLLocalStatementManager>(Database);
}

std::unique_ptr<TCVLProcedureManager> TCVLLocalCursorFactory::CreateProcedureManager(
    TCVLLocalDatabaseManager& Database) {
  return std::make_unique<TCVLLocalProcedureManager>(Database);
}

std::unique_ptr<TCVLScriptManager> TCVLLocalCursorFactory::CreateScriptManager(
    TCVLLocalDatabaseManager& Database) {
  return std::make_unique<TCVLLocalScriptManager>(Database);
}

// Ownership of the result passes to the caller, but the cursor works on Table by reference, so the
// table manager must outlive it.
std::unique_ptr<TCVLCursor> TCVLLocalCursorFactory::CreateCursor(TCVLLocalDatabaseManager& /*Database*/,
                                                                 TCVLVirtualTableManager& Table,
                                                                 const std::u16string& Name, bool ReadOnly,
                                                                 bool Exclusive, bool Indexed) {
  if (!Indexed) {
    // The exact type is compared, not just the base: a derived manager, such as the one for query
    // results, never reuses a kept cursor, and the static cast below relies on this test. An
    // exclusive opening skips the reuse too, as TakeKept is not told about exclusiveness.
    if (!Exclusive && typeid(Table) == typeid(TCVLTableManager))
      if (std::unique_ptr<TCVLLocalCursor> kept =
              TCVLLocalCursor::TakeKept(static_cast<TCVLTableManager&>(Table), Name, ReadOnly))
        return kept;
    // Reached for views, derived table managers and exclusive openings, and also when TakeKept had
    // no cursor to give.
    return std::make_unique<TCVLLocalCursor>(Table, Name, ReadOnly, Exclusive);
  }
  auto cursor = std::make_unique<TCVLIndexedLocalCursor>(Table, Name, ReadOnly, Exclusive);
  // The primary key, else the first ordinary index (a fresh cursor's empty
  // index name would make SetActiveIndexName("") a no-op).
  int32_t index = cursor->GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey);
  if (index < 0) index = cursor->GetIndexes().GetIndexNumberForType(kIndexTypeOrdinary);
  // A table with neither kind of index leaves index negative; the cursor is then returned without
  // an index being chosen here, which is no error.
  if (index >= 0) cursor->SetActiveIndex(index);
  return cursor;
}

std::unique_ptr<TCVLViewQuery> TCVLLocalCursorFactory::CreateViewQueryManager(
    TCVLLocalDatabaseManager& /*Database*/, TCVLViewManager& ViewManager) {
  return std::make_unique<TCVLViewQueryManager>(ViewManager);
}

std::unique_ptr<TCVLTableManager> TCVLLocalCursorFactory::CreateQueryResultTableManager(
    TCVLLocalDatabaseManager& Database, TCVLBaseTable& Table) {
  return std::make_unique<TCVLQueryResultTableManager>(&Database, &Table);
}

// A cursor of another class is passed over silently, so callers need not test the class first.
void TCVLLocalCursorFactory::ResetCursor(TCVLCursor& Cursor) {
  if (auto* local = dynamic_cast<TCVLLocalCursor*>(&Cursor)) local->Reset();
}

bool TCVLLocalCursorFactory::ImportFrom(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor,
                                        TCVLStream& Stream, const std::u16string& FileName,
                                        const std::vector<std::u16string>& ColumnsToImport,
                                        const TCVLTextTransferOptions& Options) {
  auto* local = dynamic_cast<TCVLLocalCursor*>(&Cursor);
  // The cast gives null for any other cursor class, and the base implementation then decides the
  // outcome.
  if (local == nullptr)
    return TCVLLocalObjectFactory::ImportFrom(Database, Cursor, Stream, FileName, ColumnsToImport, Options);
  return local->ImportFrom(Stream, FileName, ColumnsToImport, Options);
}

bool TCVLLocalCursorFactory::ExportTo(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor,
                                      TCVLStream& Stream, const std::u16string& FileName,
                                      const std::vector<std::u16string>& ColumnsToExport,
                                      const TCVLTextTransferOptions& Options) {
  auto* local = dynamic_cast<TCVLLocalCursor*>(&Cursor);
  if (local == nullptr)
    return TCVLLocalObjectFactory::ExportTo(Database, Cursor, Stream, FileName, ColumnsToExport, Options);
  return local->ExportTo(Stream, FileName, ColumnsToExport, Options);
}

// The pointer refers to an object the cursor works on, not a new one, so the caller must not free
// it; null means that the cursor is not a local one.
TCVLPrivilegedSchemaObject* TCVLLocalCursorFactory::GetTransferObject(TCVLCursor& Cursor) {
  auto* local = dynamic_cast<TCVLLocalCursor*>(&Cursor);
  return local != nullptr ? &local->GetControllerTable() : nullptr;
}

std::unique_ptr<TCVLSessionCachedUpdatesManager> TCVLLocalCursorFactory::CreateCachedUpdatesManager(
    TCVLLocalSessionManager& Session) {
  // The manager is returned unopened: its constructor only prepares the private session, and Open
  // must run before a cursor can be cached.
  return std::make_unique<TCVLCachedUpdatesManager>(Session.GetEngineManager(), &Session);
}

// Chooses the value class by token type alone, except for function references, where the operator
// decides as well. A null result means that this factory has no value for the token, so callers
// must allow for it.
std::unique_ptr<TCVLValue> TCVLCursorValueFactory::CreateValue(TCVLLocalExprEvaluator& Evaluator,
                                                               TCVLExprToken* Token) {
  switch (Token->GetTokenType()) {
    case ttTABLEREF:
      return std::make_unique<TCVLCursorValue>(Evaluator, Evaluator.GetCharacterSet(), Token);
    case ttQUERY:
      return CreateQueryValue(Evaluator, Token);
    case ttSTATEMENT:
      return std::make_unique<TCVLStatementValue>(Evaluator, Evaluator.GetCharacterSet(), Token);
    case ttPROCREF:
      return std::make_unique<TCVLRoutineValue>(Evaluator, Evaluator.GetCharacterSet(), Token);
    case ttFUNCREF:
      // Only user-defined functions become routine values; a function reference with another
      // operator gets null, just like an unlisted token type.
      if (Token->GetTokenOperator() != toUDF) return nullptr;
      return std::make_unique<TCVLRoutineValue>(Evaluator, Evaluator.GetCharacterSet(), Token);
    default:
      return nullptr;
  }
}

TCVLEvaluatorFactory CursorEvaluatorFactory() {
  // The lambda holds a shared pointer to this one value factory, which keeps it alive after this
  // function returns and lets each evaluator made by the lambda share it.
  auto values = std::make_shared<TCVLCursorValueFactory>();
  return [values](int32_t CharacterSet) -> std::unique_ptr<TCVLLocalEvaluator> {
    auto evaluator = std::make_unique<TCVLLocalExprEvaluator>(CharacterSet);
    // Installed before the evaluator is handed out, so no expression can be evaluated through it
    // without the cursor values.
    evaluator->SetValueFactory(values);
    return evaluator;
  };
}

}  // namespace cvl
