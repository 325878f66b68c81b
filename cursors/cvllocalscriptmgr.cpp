// The local script manager: preparing a script inside the catalog's read
// bracket, running it on the caller's thread, and the debug thread's run.
#include "cursors/cvllocalscriptmgr.h"

#include "config/cvlcatalog.h"
#include "cursors/cvllocalstmtmgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlparam.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"

namespace cvl {

namespace {

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

/// The engine error behind Error, or null (the exception object lives as
/// long as Error refers to it).
const Exception* ExceptionOf(const std::exception_ptr* Error) {
  if (Error == nullptr || !*Error) return nullptr;
  try {
    std::rethrow_exception(*Error);
  } catch (const Exception& E) {
    return &E;
  } catch (...) {  // NOLINT(bugprone-empty-catch): not an engine exception: none to pass on
  }
  return nullptr;
}

}  // namespace

// ---- The compiled script ----------------------------------------------------------------------

TCVLParseOptions TCVLDatabaseScript::GetParseOptions() const {
  return {poAllowDatabaseUse, poAllowSchemaQualifier, poAllowTableQualifier, poAllowCursorReturn,
          poCheckEndRoutine};
}

void TCVLDatabaseScript::ExpressionChanged() {
  TCVLCompiledExpr::ExpressionChanged();
}

TCVLTokenTreePtr TCVLDatabaseScript::ParseText(TCVLExprParser& Parser) {
  return Parser.ParseScriptRoutine(GetParseOptions());
}

// ---- The debug thread ---------------------------------------------------------------------------

TCVLScriptDebugThread::TCVLScriptDebugThread(TCVLLocalScriptManager& ScriptManagerToUse)
    : TCVLThread(TCVLThreadPriority::tpLower), FScriptManager(ScriptManagerToUse) {}

TCVLScriptDebugThread::~TCVLScriptDebugThread() {
  StopThread();
}

// The body is not told to skip its run: a run stopped before its first
// statement still ends through the evaluator and reports its completion.
void TCVLScriptDebugThread::Terminate() {
  FStopped = true;
  FPaused = true;
  FEvent.Signal();
}

// The evaluation state is set to stop here, on the thread that runs the
// evaluator, so that the caller's Stop never writes to a context in use.
void TCVLScriptDebugThread::Notification(TCVLExprToken* Token, const std::exception_ptr* Error) {
  TCVLLocalExprEvaluator& evaluator = FScriptManager.Evaluator();
  const auto stopRun = [&] {
    if (TCVLEvaluatorContext* context = evaluator.GetContext())
      context->SetEvaluationState(TCVLEvaluationState::esStop);
  };
  if (FStopped) {
    stopRun();
    return;
  }
  TCVLLocalSessionManager& session = FScriptManager.GetDatabaseManager().GetLocalSessionManager();
  if (!session.GetOnDebugNotification()) return;
  const bool pause = FPaused || FScriptManager.HasBreakpoint(Token) ||
                     (Error != nullptr && FScriptManager.GetWantDebugExceptions());
  if (!pause) return;
  FPaused = true;
  {
    FScriptManager.EnterStop();
    TCVLScopeExit leave([&] { FScriptManager.LeaveStop(); });
    session.DebugNotification(Token != nullptr ? Token->GetLine() : 0, ExceptionOf(Error), true);
    FEvent.WaitFor(kCVLInfinite);
  }
  if (FStopped) stopRun();
}

void TCVLScriptDebugThread::Execute() {
  bool completed = true;
  try {
    completed = FScriptManager.EvaluateScript(this);
  } catch (const ECVLException& E) {
    // The run ended with its error: it is reported as complete.
    if (!FScriptManager.GetWantDebugExceptions()) {
      try {
        FScriptManager.GetDatabaseManager().GetLocalSessionManager().DebugNotification(E.GetErrorLine(), &E,
                                                                                       false);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the handler's failure cannot reach anyone here
      }
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): logged by the run; the run is over
  }
  FScriptManager.DoDebugCompletion(completed);
}

// ---- The script manager -------------------------------------------------------------------------

TCVLLocalScriptManager::TCVLLocalScriptManager(TCVLLocalDatabaseManager& DatabaseManagerToUse)
    : FDatabaseManager(DatabaseManagerToUse),
      FScript(std::make_unique<TCVLDatabaseScript>(nullptr)),
      FContext(std::make_unique<TCVLEvaluatorContext>()) {
  TCVLLocalSessionManager& session = FDatabaseManager.GetLocalSessionManager();
  FScript->SetCatalog(&FDatabaseManager.GetCatalog());
  FScript->SetEffectiveUser(session.GetCurrentUser());
  FContext->SetDatabaseManager(&FDatabaseManager);
  FContext->SetOnProgress([this](int32_t Percent, bool& Continue) { DoProgress(Percent, Continue); });
  FContext->SetOnStatusMessage(
      [this](const std::u16string& Message, bool UserStatus) { DoStatusMessage(Message, UserStatus); });
  FContext->SetOnLogMessage([this](const std::u16string& Message) { DoLogMessage(Message); });
}

TCVLLocalScriptManager::~TCVLLocalScriptManager() {
  try {
    Reset();
  } catch (const std::exception& E) {
    try {
      FDatabaseManager.GetLocalSessionManager().HandleException(E, kFreeScriptFunction);
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be done while freeing
    }
  }
  // A thread still there (a failed Reset) ends before what it uses goes.
  FDebugThread.reset();
}

TCVLLocalExprEvaluator& TCVLLocalScriptManager::Evaluator() const {
  auto* evaluator =
      dynamic_cast<TCVLLocalExprEvaluator*>(FDatabaseManager.GetLocalSessionManager().GetEvaluator());
  if (evaluator == nullptr)
    throw ECVLException(402, u"The script cannot be run by this session: it has no local evaluator");
  return *evaluator;
}

TCVLExprToken* TCVLLocalScriptManager::Root() const {
  return FScript->GetCompiled() ? FScript->GetTokens() : nullptr;
}

std::u16string TCVLLocalScriptManager::GetTraceText() const {
  return FScript->GetExpression();
}

std::unique_ptr<TCVLParamValues> TCVLLocalScriptManager::CreateParamValues() {
  return std::make_unique<TCVLReferencedParamValues>(
      FDatabaseManager.GetLocalSessionManager().GetCharacterSet());
}

void TCVLLocalScriptManager::DoProgress(int32_t Percent, bool& Continue) {
  Continue = FDatabaseManager.GetLocalSessionManager().SetProgress(Percent);
}

void TCVLLocalScriptManager::DoStatusMessage(const std::u16string& Message, bool UserStatus) {
  FDatabaseManager.GetLocalSessionManager().StatusMessage(Message, UserStatus);
}

void TCVLLocalScriptManager::DoLogMessage(const std::u16string& Message) {
  FDatabaseManager.GetLocalSessionManager().LogMessage(Message);
}

void TCVLLocalScriptManager::DebuggerError(const std::u16string& Message) {
  throw ECVLException(kDebuggerErrorCode, FormatString(u"Debugger error (%s)", {Message}));
}

// ---- Preparing --------------------------------------------------------------------------------

// Called in the manager's context.
void TCVLLocalScriptManager::BuildParams(bool Evaluate) {
  TCVLParamValues& params = GetParamValues();
  params.DeleteAll();
  TCVLExprToken* list = Slot(Root(), kRoutineParams);
  if (list == nullptr) return;
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
    TCVLExprToken* param = list->GetArgumentTokens(i);
    if (param == nullptr) continue;
    if (Evaluate) evaluator.EvaluateTokenValue(param);
    params.Add(evaluator.GetTokenValue(param));
  }
}

void TCVLLocalScriptManager::InitializeScript() {
  TCVLLocalExprEvaluator& evaluator = Evaluator();
  TCVLEvaluatorContextGuard context(evaluator, *FContext);
  // A USE that the initialization runs opens its database only for it.
  TCVLScopeExit resetDatabase([&] {
    if (TCVLEvaluatorContext* running = evaluator.GetContext()) running->ResetDatabaseManager();
  });
  evaluator.InitializeTokens(Root());
  FNeedsInitialize = false;
}

void TCVLLocalScriptManager::Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) {
  Reset();
  FScript->SetExpression(Text);
  FScript->SetStartLine(StartLine);
  FScript->SetStartColumn(StartColumn);
  // Each guard ends in reverse order: the context, the tree's catalog
  // binding, then the read bracket, on every path.
  TCVLReadGuard read(FDatabaseManager.GetCatalogManager());
  TCVLScopeExit unlock([this] { FScript->Unlock(); });
  FScript->Compile();
  if (Root() == nullptr) return;
  {
    TCVLEvaluatorContextGuard context(Evaluator(), *FContext);
    BuildParams(true);
  }
  InitializeScript();
}

void TCVLLocalScriptManager::Reset() {
  StopDebugThread();
  TCVLExprToken* root = Root();
  auto* running =
      dynamic_cast<TCVLLocalExprEvaluator*>(FDatabaseManager.GetLocalSessionManager().GetEvaluator());
  if (root == nullptr || running == nullptr) return;
  TCVLEvaluatorContextGuard context(*running, *FContext);
  // The list refers to values the reset frees: it is made again over
  // fresh ones, and the tree is readied again before the next run.
  GetParamValues().DeleteAll();
  FNeedsInitialize = true;
  running->ResetTokens(root);
  BuildParams(false);
}

// ---- Running ----------------------------------------------------------------------------------

TCVLCursor* TCVLLocalScriptManager::Execute() {
  EvaluateScript(nullptr);
  return FResultCursor;
}

bool TCVLLocalScriptManager::EvaluateScript() {
  return EvaluateScript(nullptr);
}

bool TCVLLocalScriptManager::EvaluateScript(TCVLScriptDebugThread* Thread) {
  TCVLLocalSessionManager& session = FDatabaseManager.GetLocalSessionManager();
  TCVLStatusMessages& status = session.GetStatusMessages();
  FElapsedTime = 0;
  FResultCursor = nullptr;
  bool started = false;
  try {
    // A debugged run is on the debugger's thread: its prepare refreshed.
    if (Thread == nullptr) session.RefreshConfig();
    TCVLExprToken* root = Root();
    if (root == nullptr)
      throw ECVLException(900, FormatString(u"The script %s is not prepared", {FScript->GetExpression()}));
    if (FNeedsInitialize) InitializeScript();
    status.ExecuteStatus(TCVLStatusType::stStarting, *FScript, false, 0, false, 0);
    started = true;
    bool completed = false;
    {
      TCVLProgressGuard progress(session);
      {
        TCVLLocalExprEvaluator& evaluator = Evaluator();
        TCVLEvaluatorContextGuard context(evaluator, *FContext);
        TCVLEvaluatorContext* installed = evaluator.GetContext();
        if (installed == nullptr) throw ECVLException(900, u"There is no evaluation context");
        TCVLEvaluatorContext& running = *installed;
        if (Thread != nullptr) {
          running.SetOnNotification([Thread](TCVLExprToken* Token, const std::exception_ptr* Error) {
            Thread->Notification(Token, Error);
          });
          running.SetNotifyExceptions(true);
        }
        TCVLExprToken* returnToken = Slot(root, kRoutineResultCursor);
        // A failed or stopped run returns nothing: the cursor it left is
        // freed with its statement.
        TCVLScopeExit dropReturned([&] { evaluator.EvaluateReturnCursor(false, returnToken); });
        evaluator.EvaluateRoutine(root);
        completed = running.GetEvaluationState() != TCVLEvaluationState::esStop;
        if (completed) {
          dropReturned.Release();
          FResultCursor = evaluator.EvaluateReturnCursor(true, returnToken);
        }
      }
      // The caller owns the returned cursor, unless the run fails after all.
      TCVLScopeExit freeReturned([&] {
        FreeReturnedCursor(FResultCursor);
        FResultCursor = nullptr;
      });
      progress.End();
      freeReturned.Release();
    }
    FElapsedTime = session.GetTotalProgressTime();
    status.ExecuteStatus(completed ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, *FScript, true,
                         FElapsedTime, false, 0);
    return completed;
  } catch (const std::exception& E) {
    if (started) {
      FElapsedTime = session.GetTotalProgressTime();
      try {
        status.ExecuteStatus(TCVLStatusType::stFailed, *FScript, true, FElapsedTime, false, 0);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the run's own error is the one to report
      }
    }
    session.HandleException(E, kExecuteScriptFunction, FScript->GetExpression());
    throw;
  }
}

// ---- Debug runs ---------------------------------------------------------------------------------

void TCVLLocalScriptManager::CheckDebugging() const {
  if (!FDebugging) DebuggerError(u"Debugger not active");
}

void TCVLLocalScriptManager::Debug() {
  StartDebugThread();
}

void TCVLLocalScriptManager::StartDebugThread() {
  // An earlier thread goes first (a run still under way is stopped).
  StopDebugThread();
  FDebugging = true;
  TCVLScopeExit notDebugging([this] { FDebugging = false; });
  auto thread = std::make_unique<TCVLScriptDebugThread>(*this);
  thread->Start();
  notDebugging.Release();
  FDebugThread = std::move(thread);
}

void TCVLLocalScriptManager::StopDebugThread() {
  if (!FDebugThread) return;
  FDebugThread->Terminate();
  FDebugThread->WaitFor();
  FDebugThread.reset();
  FDebugging = false;
}

void TCVLLocalScriptManager::DoDebugCompletion(bool Completed) {
  FDebugging = false;
  try {
    FDatabaseManager.GetLocalSessionManager().DebugCompletion(Completed);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the handler's failure cannot reach anyone here
  }
}

void TCVLLocalScriptManager::Pause() {
  CheckDebugging();
  if (FDebugThread) FDebugThread->SetPaused(true);
}

void TCVLLocalScriptManager::StepOver() {
  CheckDebugging();
  if (FDebugThread) FDebugThread->GetEvent().Signal();
}

void TCVLLocalScriptManager::StepInto() {
  CheckDebugging();
}

void TCVLLocalScriptManager::Resume() {
  CheckDebugging();
  if (!FDebugThread) return;
  FDebugThread->SetPaused(false);
  FDebugThread->GetEvent().Signal();
}

void TCVLLocalScriptManager::Stop() {
  CheckDebugging();
  StopDebugThread();
}

void TCVLLocalScriptManager::EnterStop() {
  std::lock_guard<std::mutex> lock(FDebugLock);
  FAtStop = true;
}

void TCVLLocalScriptManager::LeaveStop() {
  std::lock_guard<std::mutex> lock(FDebugLock);
  FAtStop = false;
}

}  // namespace cvl
