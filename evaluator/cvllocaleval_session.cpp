// The values of the session and of the evaluation: the current computer,
// database, session, user and engine version, whether a transaction is
// open, the last identity of a table's column, the context's flags and row
// operation, and the error being handled.
#include <exception>
#include <string>

#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvldatabases.h"
#include "config/cvltables.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "storage/cvlenginemgr.h"
#include "tables/cvlrowfile.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

/// The code ERRORCODE gives an error that is not the engine's: the code of
/// a failed statement of the procedural language.
constexpr int32_t kOtherErrorCode = 900;
/// The engine's version, 2.31, for a session without an engine.
constexpr int64_t kEngineVersion = 23100;

/// Stores a truth value into a call's result.
void StoreTruth(TCVLExprToken* Token, bool Value) {
  Token->GetValue()->SetAsBoolean(Value);
}

}  // namespace

// Serves both ERRORCODE and the error message function; the token's operator tells which one is
// meant. The context holds the error as an exception_ptr, and the exception's class decides where
// code and text come from.
void TCVLLocalExprEvaluator::EvaluateError(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  const bool code = Token->GetTokenOperator() == toERRORCODE;
  const std::exception_ptr error = FContext ? FContext->GetCurException() : nullptr;
  // With no context or no error being handled, the code is 0 and the message empty, not NULL.
  if (!error) {
    if (code)
      result.SetAsInteger(0);
    else
      result.SetAsString(std::u16string());
    return;
  }
  try {
    // An exception_ptr cannot be inspected directly, so it is thrown again here and sorted by the
    // handlers below. They are tried from top to bottom: the engine's own class has to come first,
    // as only its handler stores the exception's own code.
    std::rethrow_exception(error);
  } catch (const ECVLException& E) {
    if (code)
      result.SetAsInteger(E.GetErrorCode());
    else
      result.SetAsString(E.GetErrorMsg());
  } catch (const Exception& E) {
    if (code)
      result.SetAsInteger(kOtherErrorCode);
    else
      result.SetAsString(E.GetMessage());
  } catch (const std::exception& E) {
    if (code)
      result.SetAsInteger(kOtherErrorCode);
    else
      result.SetAsString(UTF8ToUTF16(E.what()));
  }
}

void TCVLLocalExprEvaluator::EvaluateABORTED(TCVLExprToken* Token) {
  // Without a context the answer is false instead of a failure.
  StoreTruth(Token, FContext && FContext->GetAborted());
}

void TCVLLocalExprEvaluator::EvaluateLOADINGUPDATES(TCVLExprToken* Token) {
  StoreTruth(Token, FContext && FContext->GetLoadingUpdates());
}

void TCVLLocalExprEvaluator::EvaluateOPERATION(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  // The switch has no default, so a new row operation needs a case of its own here.
  switch (Context().GetOperationType()) {
    case TCVLTableOperation::toInsertRow:
      result.SetAsString(u"Insert");
      break;
    case TCVLTableOperation::toUpdateRow:
      result.SetAsString(u"Update");
      break;
    case TCVLTableOperation::toDeleteRow:
      result.SetAsString(u"Delete");
      break;
    case TCVLTableOperation::toLoadRow:
    case TCVLTableOperation::toVerifyRow:
      break;  // left as it is
  }
}

void TCVLLocalExprEvaluator::EvaluateCURCOMPUTER(TCVLExprToken* Token) {
  TCVLEngineManager* engine = ConfigSession().GetEngineManager();
  Token->GetValue()->SetAsString(engine != nullptr ? engine->GetEnvironment().GetComputerName()
                                                   : std::u16string());
}

void TCVLLocalExprEvaluator::EvaluateCURDATABASE(TCVLExprToken* Token) {
  Token->GetValue()->SetAsString(CurrentDatabase().GetDatabase().GetName());
}

void TCVLLocalExprEvaluator::EvaluateCURSESSIONID(TCVLExprToken* Token) {
  Token->GetValue()->SetAsInteger(ConfigSession().GetHandle());
}

void TCVLLocalExprEvaluator::EvaluateCURUSER(TCVLExprToken* Token) {
  Token->GetValue()->SetAsString(ConfigSession().GetCurrentUserName());
}

void TCVLLocalExprEvaluator::EvaluateCURVERSION(TCVLExprToken* Token) {
  TCVLEngineManager* engine = ConfigSession().GetEngineManager();
  // Currency keeps four decimal places, so the raw 23100 is 23100 / 10000 = 2.31.
  Token->GetValue()->SetAsCurrency(engine != nullptr ? engine->GetVersion()
                                                     : Currency::FromRaw(kEngineVersion));
}

void TCVLLocalExprEvaluator::EvaluateINTRANS(TCVLExprToken* Token) {
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  // Without an argument, or with its slot empty, the question is about the whole database; with
  // one it is about a single table.
  if (Token->GetNumArguments() <= kCallValue || Token->GetArgumentTokens(kCallValue) == nullptr) {
    StoreTruth(Token, database.GetInTransaction());
    return;
  }
  const TCVLValue* name = Argument(Token, kCallValue);
  // A NULL table name gives NULL, not false.
  if (name == nullptr || name->GetNull()) {
    Token->GetValue()->SetAsNull(true);
    return;
  }
  TCVLCatalog& catalog = database.GetCatalog();
  // The name is resolved against the default schema and the session's current user.
  const TCVLBaseTable* table =
      catalog.FindTable(&catalog.GetDefaultSchema(), name->GetAsString(),
                        database.GetLocalSessionManager().GetCurrentUser(), true, true);
  // The answer comes from the table's own state, not from the database's transaction flag used
  // above.
  StoreTruth(Token, table->GetObjectState().Contains(TCVLObjectState::osInTransaction));
}

void TCVLLocalExprEvaluator::EvaluateLASTIDENTITY(TCVLExprToken* Token) {
  TCVLValue& result = *Token->GetValue();
  const TCVLValue* table = Argument(Token, kCallValue);
  // The column is the second argument; when it is missing the result is NULL, as for a NULL
  // argument.
  const TCVLValue* column =
      Token->GetNumArguments() > kCallValue + 1 ? Argument(Token, kCallValue + 1) : nullptr;
  if (table == nullptr || column == nullptr || table->GetNull() || column->GetNull()) {
    result.SetAsNull(true);
    return;
  }
  TCVLLocalDatabaseManager& database = CurrentDatabase();
  // Opening the manager reads the table's headers again, so the mark is
  // the one the table's files hold now.
  TCVLVirtualTableManager& manager = database.OpenTableManager(std::u16string(), table->GetAsString(), false);
  // Closes the manager on every way out below, including the NULL result and the exception for an
  // unknown column. It stands after the opening, as there is nothing to close before.
  TCVLScopeExit close([&] { manager.Close(false, true, true); });
  const TCVLColumn* found = manager.GetColumns().FindColumn(column->GetAsString());
  TCVLRowsetManager* rows = manager.RowsetManager();
  // An unknown column is an error, reported with the call's line and column, while a known column
  // that is no identity merely gives NULL.
  if (found == nullptr)
    throw ECVLException(
        1011,
        u"The column " + column->GetAsString() + u" does not exist in the table " + table->GetAsString(),
        Token->GetLine(), Token->GetCol());
  if (rows == nullptr || !found->GetIdentity()) {
    result.SetAsNull(true);
    return;
  }
  // The value is asked for by the column's position, not its name.
  result.SetAsInteger(rows->GetLastValueOf(found->GetPosition()));
}

}  // namespace cvl
