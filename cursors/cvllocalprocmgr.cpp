// The local procedure manager and the routine values of the procedural
// language.
#include "cursors/cvllocalprocmgr.h"

#include <optional>

#include "config/cvlconfig.h"
#include "config/cvlroutines.h"
#include "cursors/cvllocalstmtmgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlroutinemgr.h"

namespace cvl {

namespace {

// Runs stored routines in two layers. A routine value, which stands for one call in an expression
// or CALL, opens the current database, gets a procedure manager from it and drives each run: push
// parameters, assign inputs, execute, take the cursor, assign outputs, read the result, pop. The
// manager opens and compiles the routine and evaluates its token tree under the owner's rights.
// Both sides share the values held by the routine's parameter tokens; the manager's parameter list
// only refers to them, so it is rebuilt whenever those values are replaced.
TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  // Out-of-range and null both answer null, so lookups can be chained, as ResultToken does,
  // without a check at each step.
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

/// The result parameter token of a compiled routine (null for a
/// procedure).
TCVLExprToken* ResultToken(const TCVLExprToken* Routine) {
  return Slot(Slot(Routine, kRoutineReturns), 0);
}

/// How deep routine calls nest in this thread.
thread_local int32_t RoutineDepth = 0;

}  // namespace

TCVLLocalProcedureManager::TCVLLocalProcedureManager(TCVLLocalDatabaseManager& DatabaseManagerToUse)
    : FDatabaseManager(DatabaseManagerToUse), FContext(std::make_unique<TCVLEvaluatorContext>()) {
  // The session's evaluator runs the body in this context, so the callbacks lead its progress,
  // status and log output back to this manager. They capture this, which is sound because the
  // manager owns the context.
  FContext->SetDatabaseManager(&FDatabaseManager);
  FContext->SetOnProgress([this](int32_t Percent, bool& Continue) { DoProgress(Percent, Continue); });
  FContext->SetOnStatusMessage(
      [this](const std::u16string& Message, bool UserStatus) { DoStatusMessage(Message, UserStatus); });
  FContext->SetOnLogMessage([this](const std::u16string& Message) { DoLogMessage(Message); });
}

TCVLLocalProcedureManager::~TCVLLocalProcedureManager() {
  try {
    // An exception must not leave a destructor, so a failing close is handed to the session, and a
    // failure of that handling is dropped.
    Reset();
  } catch (const std::exception& E) {
    try {
      FDatabaseManager.GetLocalSessionManager().HandleException(E, kFreeProcedureFunction);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done while freeing
    }
  }
}

TCVLLocalExprEvaluator& TCVLLocalProcedureManager::Evaluator() const {
  // Looked up at each use instead of being kept; a session whose evaluator is missing or of
  // another kind gets error 402.
  auto* evaluator =
      dynamic_cast<TCVLLocalExprEvaluator*>(FDatabaseManager.GetLocalSessionManager().GetEvaluator());
  if (evaluator == nullptr)
    throw ECVLException(402, u"The procedure cannot be run by this session: it has no local evaluator");
  return *evaluator;
}

std::unique_ptr<TCVLParamValues> TCVLLocalProcedureManager::CreateParamValues() {
  return std::make_unique<TCVLReferencedParamValues>(
      FDatabaseManager.GetLocalSessionManager().GetCharacterSet());
}

void TCVLLocalProcedureManager::DoProgress(int32_t Percent, bool& Continue) {
  Continue = FDatabaseManager.GetLocalSessionManager().SetProgress(Percent);
}

void TCVLLocalProcedureManager::DoStatusMessage(const std::u16string& Message, bool UserStatus) {
  FDatabaseManager.GetLocalSessionManager().StatusMessage(Message, UserStatus);
}

void TCVLLocalProcedureManager::DoLogMessage(const std::u16string& Message) {
  FDatabaseManager.GetLocalSessionManager().LogMessage(Message);
}

TCVLRoutine& TCVLLocalProcedureManager::GetRoutine() const {
  // After Reset or a failed open there is no manager; the error names the routine instead of
  // dereferencing null.
  if (FRoutineManager == nullptr)
    throw ECVLException(901, FormatString(u"The routine %s is not prepared", {FRoutineName}));
  return FRoutineManager->GetRoutine();
}

void TCVLLocalProcedureManager::OpenRoutine() {
  TCVLSchemaObjectManager& opened = FDatabaseManager.OpenRoutine(u"", FRoutineName);
  auto* routine = dynamic_cast<TCVLRoutineManager*>(&opened);
  if (routine == nullptr) {
    // The object was opened before its kind was known, so it is closed again here. FRoutineManager
    // is set only after the check and thus never refers to something that is not a routine.
    opened.Close(false, true, true);
    throw ECVLException(901, FormatString(u"The %s is not a routine", {FRoutineName}));
  }
  FRoutineManager = routine;
}

// Makes the routine ready on demand: after a Reset the kept name is enough to open it again and
// rebuild the list. BuildParams compiles too, but the check below also covers a manager that is
// already open with a definition that is not compiled.
TCVLExprToken* TCVLLocalProcedureManager::Definition() {
  if (FRoutineManager == nullptr) {
    OpenRoutine();
    PrepareParams();
  }
  TCVLRoutine& routine = GetRoutine();
  if (!routine.GetDefinition().GetCompiled()) routine.Compile();
  return routine.GetDefinition().GetTokens();
}

void TCVLLocalProcedureManager::Prepare(const std::u16string& Text, int32_t /*StartLine*/,
                                        int32_t /*StartColumn*/) {
  // The previous routine is closed before the name changes; the new one is then opened and its
  // parameters evaluated.
  Reset();
  FRoutineName = Text;
  OpenRoutine();
  PrepareParams();
}

void TCVLLocalProcedureManager::Reset() {
  TCVLRoutineManager* manager = FRoutineManager;
  if (manager == nullptr) return;
  // Cleared before the close, so a Close that throws is not tried a second time by a later Reset
  // or the destructor.
  FRoutineManager = nullptr;
  // The list refers to values of the routine's tokens, so it is emptied while the routine is still
  // open.
  GetParamValues().DeleteAll();
  manager->Close(false, true, true);
}

// Rebuilds the list in declaration order with the function result last: two parameters and a
// result give entries 0, 1 and 2. A procedure has no result entry. With no open routine the list
// stays empty.
void TCVLLocalProcedureManager::BuildParams(bool Evaluate) {
  TCVLParamValues& params = GetParamValues();
  params.DeleteAll();
  if (FRoutineManager == nullptr) return;
  TCVLRoutine& routine = GetRoutine();
  if (!routine.GetDefinition().GetCompiled()) routine.Compile();
  TCVLExprToken* tokens = routine.GetDefinition().GetTokens();
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  const auto add = [&](TCVLExprToken* Param) {
    if (Param == nullptr) return;
    // Evaluation comes before the value is fetched for the list. AddParams skips it, so values
    // already assigned are only referred to again.
    if (Evaluate) evaluator.EvaluateTokenValue(Param);
    params.Add(evaluator.GetTokenValue(Param));
  };
  if (TCVLExprToken* list = Slot(tokens, kRoutineParams))
    for (int32_t i = 0; i < list->GetNumArguments(); ++i) add(list->GetArgumentTokens(i));
  add(ResultToken(tokens));
}

void TCVLLocalProcedureManager::PrepareParams() {
  BuildParams(true);
}

void TCVLLocalProcedureManager::AddParams() {
  BuildParams(false);
}

TCVLValue* TCVLLocalProcedureManager::GetResultValue() {
  TCVLExprToken* result = ResultToken(Definition());
  return result != nullptr ? Evaluator().GetTokenValue(result) : nullptr;
}

void TCVLLocalProcedureManager::PushParams(TCVLExprToken* ParamsToken, std::vector<TCVLExprToken*>& Pushed) {
  TCVLExprToken* tokens = Definition();
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  // A call without an argument list counts as zero arguments, so nothing is pushed.
  const int32_t arguments = ParamsToken != nullptr ? ParamsToken->GetNumArguments() : 0;
  if (TCVLExprToken* list = Slot(tokens, kRoutineParams)) {
    for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
      TCVLExprToken* param = list->GetArgumentTokens(i);
      TCVLExprToken* argument = i < arguments ? ParamsToken->GetArgumentTokens(i) : nullptr;
      // For parameters A (IN), B (INOUT) and C (IN) called with two arguments, only A is pushed: B
      // is INOUT, and C at index 2 has no argument. An argument whose source is the parameter
      // itself is skipped too, since a fresh value would hide the one it has to read.
      if (param == nullptr || argument == nullptr || param->GetTokenOperator() == toINPUTOUTPUT ||
          argument->GetSourceToken() == param)
        continue;
      evaluator.PushValue(param);
      // Noted right after the push, before the evaluation that may throw, so PopParams still
      // restores this parameter.
      Pushed.push_back(param);
      evaluator.EvaluateTokenValue(param);
    }
  }
  // The result token is not stacked, so it is cleared here; otherwise a run that sets no result
  // would show the one from an earlier run.
  if (TCVLExprToken* result = ResultToken(tokens)) evaluator.GetTokenValue(result)->SetAsNull(true);
  // The pushes replaced values the list referred to, so it is built again, without evaluating.
  AddParams();
}

void TCVLLocalProcedureManager::PopParams(std::vector<TCVLExprToken*>& Pushed) {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  while (!Pushed.empty()) {
    // The entry leaves the vector only after its value is restored. Once all are back, the list is
    // rebuilt over the restored values.
    evaluator.PopValue(Pushed.back());
    Pushed.pop_back();
  }
  AddParams();
}

TCVLCursor* TCVLLocalProcedureManager::Execute() {
  TCVLLocalSessionManager& session = FDatabaseManager.GetLocalSessionManager();
  FElapsedTime = 0;
  try {
    // Checked before the increment, so a refused call leaves the counter alone. A call that finds
    // 199 runs as the 200th level; one that finds 200 is refused.
    if (RoutineDepth >= kMaxRoutineDepth)
      throw ECVLException(901,
                          FormatString(u"The routine %s cannot be called: routine calls nest deeper than %s",
                                       {FRoutineName, IntToString(kMaxRoutineDepth)}));
    ++RoutineDepth;
    TCVLScopeExit leave([] { --RoutineDepth; });
    // FInRoutine marks a call made from within the procedural language. Only an outer call
    // refreshes the configuration, reports status and holds the progress guard.
    if (!FInRoutine) session.RefreshConfig();
    TCVLExprToken* tokens = Definition();
    TCVLRoutine& routine = GetRoutine();
    if (!FInRoutine)
      session.GetStatusMessages().ExecuteStatus(TCVLStatusType::stStarting, routine.GetDefinition(), false, 0,
                                                false, 0);
    std::optional<TCVLProgressGuard<TCVLLocalSessionManager>> progress;
    if (!FInRoutine) progress.emplace(session);
    TCVLCursor* returned = nullptr;
    {
      // The body runs with its owner's rights, not the caller's and not the
      // System user's: a user cannot reach through a routine of his what he
      // may not reach himself. The caller's current user comes back on
      // every path.
      TCVLCurrentUserGuard user(session);
      // Definition has already run at this point, so opening and compiling the routine happen
      // under the caller's user and only the body runs under the owner's.
      session.SetCurrentUser(session.OwnerRightsUser(routine));
      TCVLLocalExprEvaluator& evaluator = Evaluator();
      // Installed before the cleanup below is declared; scopes end in reverse order, so a failed
      // run's cursor is dropped while this context and the owner's user are still in place.
      TCVLEvaluatorContextGuard context(evaluator, *FContext);
      TCVLExprToken* returnToken = Slot(tokens, kRoutineResultCursor);
      // A failed run returns nothing: the cursor it left is freed.
      TCVLScopeExit dropReturned([&] { evaluator.EvaluateReturnCursor(false, returnToken); });
      if (routine.GetImplementationType() == kRoutineSQL)
        evaluator.EvaluateRoutine(tokens);
      else
        routine.CallExternalRoutine(GetParamValues());
      // Released first, so that the cursor handed out by the next call is not also dropped.
      dropReturned.Release();
      returned = evaluator.EvaluateReturnCursor(true, returnToken);
    }
    // The caller owns the returned cursor, unless the run fails after all.
    TCVLScopeExit freeReturned([&] {
      if (returned != nullptr) FreeReturnedCursor(returned);
    });
    if (progress) {
      progress->End();
      FElapsedTime = session.GetTotalProgressTime();
      session.GetStatusMessages().ExecuteStatus(TCVLStatusType::stCompleted, routine.GetDefinition(), true,
                                                FElapsedTime, false, 0);
    }
    // Ownership passes to the caller only now, after the progress end and completion status,
    // either of which may throw.
    freeReturned.Release();
    return returned;
  } catch (const std::exception& E) {
    // If the routine could not be opened there is no definition to report, and GetRoutine would
    // throw.
    if (!FInRoutine && FRoutineManager != nullptr) {
      try {
        session.GetStatusMessages().ExecuteStatus(TCVLStatusType::stFailed, GetRoutine().GetDefinition(),
                                                  false, 0, false, 0);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the execution's own error is the one to report
      }
    }
    session.HandleException(E, kExecuteProcedureFunction);
    throw;
  }
}

// ---- Routine values ---------------------------------------------------------------------------

TCVLRoutineValue::TCVLRoutineValue(TCVLLocalExprEvaluator& EvaluatorToUse, int32_t CharacterSetToUse,
                                   TCVLExprToken* TokensToUse)
    : TCVLContainedValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {
  // Gives the value the type declared by the call's token, before any run has produced a result.
  if (FTokens != nullptr) AssignTokenType(*this, *FTokens, true);
}

TCVLRoutineValue::~TCVLRoutineValue() {
  try {
    UnPrepare();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the database logged it; the value goes anyway
  }
}

void TCVLRoutineValue::RoutineError(int32_t Code, const std::u16string& Message) const {
  // Without a token the position is 0, 0 and the name is empty. The position goes into the message
  // and also into the exception's own fields.
  const int32_t line = FTokens != nullptr ? FTokens->GetLine() : 0;
  const int32_t column = FTokens != nullptr ? FTokens->GetCol() : 0;
  throw ECVLException(Code,
                      FormatString(u"An error occurred with the %s routine at line %s and column %s (%s)",
                                   {FTokens != nullptr ? FTokens->GetName() : std::u16string(),
                                    IntToString(line), IntToString(column), Message}),
                      line, column);
}

void TCVLRoutineValue::RoutineNotPreparedError() {
  RoutineError(kRoutineErrorCode, FormatString(u"An attempt was made to execute the unprepared procedure %s",
                                               {FTokens != nullptr ? FTokens->GetName() : std::u16string()}));
}

void TCVLRoutineValue::CursorNotOpenError(const std::u16string& CursorName) {
  const int32_t line = FTokens != nullptr ? FTokens->GetLine() : 0;
  const int32_t column = FTokens != nullptr ? FTokens->GetCol() : 0;
  throw ECVLException(kCursorErrorCode,
                      FormatString(u"An error occurred with the cursor %s at line %s and column %s (%s)",
                                   {CursorName, IntToString(line), IntToString(column),
                                    u"An attempt was made to access a closed cursor"}),
                      line, column);
}

void TCVLRoutineValue::Prepare(const std::u16string& RoutineName) {
  UnPrepare();
  try {
    TCVLEvaluatorContext* context = FEvaluator.GetContext();
    TCVLDatabaseManager* database = context != nullptr ? context->GetCurrentDatabaseManager() : nullptr;
    if (database == nullptr) throw ECVLException(kRoutineErrorCode, u"There is no current database");
    database->Open(TCVLLockType::ltShared);
    // Set only after Open succeeded, because UnPrepare closes whatever database is noted here.
    FDatabaseManager = database;
    FProcedureManager = database->PrepareProcedure(RoutineName);
    if (auto* local = dynamic_cast<TCVLLocalProcedureManager*>(FProcedureManager)) {
      // Makes the manager treat its runs as nested, which silences its own status and progress.
      local->SetInRoutine(true);
      local->SetFreeReturnCursorStatement(true);
    }
  } catch (const ECVLException& E) {
    // Undoes a partial preparation, such as a database opened for a routine that is not found,
    // before the error is raised again with the call's position.
    UnPrepare();
    RoutineError(E.GetErrorCode(), E.GetErrorMsg());
  }
}

void TCVLRoutineValue::FreeResultCursor() {
  // The row was created by the cursor, so it goes first. The member is also cleared before the
  // cursor is freed, so it never points to a freed one.
  FResultCursorRow.reset();
  TCVLCursor* cursor = FResultCursor;
  FResultCursor = nullptr;
  FreeReturnedCursor(cursor);
}

// Hands ownership to the caller; the value forgets the cursor and will not free it later.
TCVLCursor* TCVLRoutineValue::ReleaseResultCursor() {
  FResultCursorRow.reset();
  TCVLCursor* cursor = FResultCursor;
  FResultCursor = nullptr;
  return cursor;
}

void TCVLRoutineValue::UnPrepare() {
  FreeResultCursor();
  TCVLDatabaseManager* database = FDatabaseManager;
  if (database != nullptr) {
    // Closes the database after the procedure manager has been freed, and also when that freeing
    // throws.
    TCVLScopeExit close([&] {
      FDatabaseManager = nullptr;
      database->Close(false);
    });
    if (FProcedureManager != nullptr) database->FreeProcedureManager(FProcedureManager);
  }
  FProcedureManager = nullptr;
  SetAsNull(true);
}

void TCVLRoutineValue::Execute(TCVLExprToken* ParamsToken) {
  FreeResultCursor();
  // Stands outside the try block, so its error is not wrapped in a second routine error.
  if (FProcedureManager == nullptr) RoutineNotPreparedError();
  try {
    auto* local = dynamic_cast<TCVLLocalProcedureManager*>(FProcedureManager);
    if (local == nullptr) throw ECVLException(kRoutineErrorCode, u"The routine is not a local routine");
    std::vector<TCVLExprToken*> pushed;
    // Declared before the push, so a push that fails halfway is undone, and after the vector,
    // which must outlive it.
    TCVLScopeExit pop([&] { local->PopParams(pushed); });
    local->PushParams(ParamsToken, pushed);
    // Must follow the push: the inputs then go into the fresh values, and the stacked ones of an
    // outer call of the same routine stay intact.
    FEvaluator.AssignInputParams(local->GetParamValues(), ParamsToken);
    TCVLCursor* returned = local->Execute();
    // A call of the same routine inside this run may have left one.
    FreeResultCursor();
    FResultCursor = returned;
    if (FResultCursor != nullptr) {
      FResultCursorRow = FResultCursor->CreateRow(true);
      // BOF and EOF both true means an empty cursor; there is no current row to read and the new
      // row stays as created.
      if (!FResultCursor->GetBOF() || !FResultCursor->GetEOF())
        FResultCursor->GetCurrentRow(*FResultCursorRow, false);
    }
    // Outputs and result are read before the scope ends, because the pop then puts the earlier
    // parameter values back.
    FEvaluator.AssignOutputParams(local->GetParamValues(), ParamsToken);
    if (TCVLValue* result = local->GetResultValue(); result != nullptr && !result->GetNull())
      Assign(*result);
    else
      SetAsNull(true);
  } catch (const ECVLException& E) {
    // Keeps the original error code; other engine exceptions, caught below, get the general
    // routine code.
    RoutineError(E.GetErrorCode(), E.GetErrorMsg());
  } catch (const Exception& E) {
    RoutineError(kRoutineErrorCode, E.GetMessage());
  }
}

}  // namespace cvl
