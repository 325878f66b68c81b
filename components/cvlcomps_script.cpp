// The script component: running a script in one call or under the
// engine's debugger.
//
// A local debug run reports its stops and its end on the debug thread. The
// component's handlers on the session manager are written while no run
// reads them (before the run starts, after it ended), and a setup repeated
// during a run (StepOver, Resume) writes only the handlers whose presence
// changed. The debug events run the component's code under
// FDebugEventLock, which the removal of the debug handlers takes, so that a
// handler is never replaced while it runs.
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "components/internal/cvlcompsshared.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlprescan.h"
#include "foundation/cvlstringslist.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

using components_detail::ClearMessageHandlers;
using components_detail::TMessageRouting;
using components_detail::TrimBlanks;

namespace {

// Runs an SQL script either in one call or step by step under the engine's debugger. ExecScript
// prepares the script, installs the message handlers, executes, copies the output parameters back
// and opens the dataset on a returned cursor. A debug run is split in two: StartDebugScript
// installs the handlers and starts the run, and once its end has been reported EndDebugScript
// fetches the cursor and outputs. In between, DoDebugNotification and DoDebugCompletion keep the
// paused, stopped and debugging states, which the stepping methods check or change. FInstalled
// records which handlers are in place on the session manager.
constexpr char16_t kNoSQLScript[] = u"No SQL script specified";
constexpr char16_t kScriptNotPrepared[] = u"Script has not been prepared";
constexpr char16_t kScriptNotDebugging[] = u"Script is not currently being debugged";

}  // namespace

// ---- Life ---------------------------------------------------------------------------------------

TCVLScript::TCVLScript(db::TComponent* Owner)
    : TCVLDBDataSet(Owner), FParams(std::make_unique<db::TParams>()) {
  // Any edit of the text, including one made directly on the list, is handled by ScriptChanged.
  FSQL.OnChange = [this] { ScriptChanged(); };
}

TCVLScript::~TCVLScript() {
  try {
    // Has to happen in this destructor, while ChangePrepared still resolves to the script's
    // version and can free the script handle.
    Disconnect();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report; the database frees the rest
  }
  FSQL.OnChange = nullptr;
}

void TCVLScript::Disconnect() {
  // Closing comes first, because ChangePrepared refuses an active dataset.
  TCVLDBDataSet::Disconnect();
  UnPrepare();
}

std::u16string TCVLScript::GetEngineVersion() const {
  return components_detail::EngineVersionText();
}

// ---- The text -----------------------------------------------------------------------------------

void TCVLScript::SetSQL(const db::TStrings& Value) {
  // A text that differs only in surrounding blanks is no change and keeps the script prepared.
  if (TrimBlanks(FSQL.Text()) == TrimBlanks(Value.Text())) return;
  Disconnect();
  FSQL.BeginUpdate();
  TCVLScopeExit endUpdate([&] { FSQL.EndUpdate(); });
  FSQL.Assign(Value);
}

void TCVLScript::ScriptChanged() {
  const std::u16string text = FSQL.Text();
  if (TrimBlanks(text) == TrimBlanks(FOldSQL)) return;
  FOldSQL = text;
  // Parameters loaded together with the text are kept; only a later change clears them.
  if (IsLoading()) return;
  Disconnect();
  // The parameters come from the engine when the script is prepared, not from parsing the text, so
  // the old ones no longer apply.
  FParams->Clear();
}

// Rewrites a list of plain statements as one script that executes each in turn. For two statements
// and a TabSize of 2, the result is SCRIPT () and BEGIN, two EXECUTE IMMEDIATE lines indented by
// two blanks, and END.
void TCVLScript::ConvertSQL(int32_t TabSize) {
  // Holds back the change notice until the new text is complete, so ScriptChanged does not run on
  // a half-built script.
  FSQL.BeginUpdate();
  TCVLScopeExit endUpdate([&] { FSQL.EndUpdate(); });
  // Copied before Clear empties the list it is read from.
  const std::u16string text = FSQL.Text();
  const std::u16string indent(static_cast<size_t>(TabSize > 0 ? TabSize : 0), u' ');
  FSQL.Clear();
  FSQL.Add(u"SCRIPT ()");
  FSQL.Add(u"BEGIN");
  // Statement after statement to the end of the text: an empty one between
  // two terminators is skipped, not taken for the end.
  const auto length = static_cast<int32_t>(text.size());
  // Positions count from 1, so the last character is at length and the loop ends once pos has
  // passed it.
  for (int32_t pos = 1; pos <= length;) {
    const int32_t before = pos;
    // Becomes a quoted literal below, so quotes inside the statement do not end it early.
    const std::u16string statement = TrimBlanks(NextSQLStatement(text, pos, u';'));
    if (!statement.empty())
      FSQL.Add(indent + u"EXECUTE IMMEDIATE " + TCVLSQLLiterals::QuotedSQLStr(statement) + u";");
    // Guards against an endless loop should the scan fail to move forward.
    if (pos <= before) break;
  }
  FSQL.Add(u"END");
}

// ---- Preparing ----------------------------------------------------------------------------------

void TCVLScript::ChangePrepared(bool Value) {
  // Creates or frees the engine script. The database must already be held when preparing, since
  // its handle is dereferenced without a test.
  CheckInactive();
  if (Value == FPrepared) return;
  if (Value) {
    if (FSQL.Text().empty()) db::DatabaseError(kNoSQLScript);
    DoBeforePrepare();
    TCVLDatabaseManager& database = *GetDBHandle();
    FScriptHandle = database.PrepareScript(FSQL.Text());
    TCVLScopeExit freeOnFailure([&] { database.FreeScriptManager(FScriptHandle); });
    // Fills FParams from the engine's list; an error here frees the new script, and FPrepared
    // stays false.
    SetParamValues(*FParams, FScriptHandle->GetParamValues());
    freeOnFailure.Release();
    // Set before the event, so an AfterPrepare handler finds the script prepared.
    FPrepared = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    // Freeing the script ends a debug run still under way; its end still
    // reaches this component, whose handlers go afterwards.
    if (TCVLDatabaseManager* database = GetDBHandle()) database->FreeScriptManager(FScriptHandle);
    FScriptHandle = nullptr;
    FPrepared = false;
    // Debug handlers can still be installed here, for instance after a stopped run, for which
    // EndDebugScript returns before its cleanup. The connection is tested first because the
    // cleanup needs the session manager.
    if (FInstalled.DebugCompletion && GetDBSession().GetConnected()) CleanupScriptExecution(true);
    DoAfterUnPrepare();
  }
}

void TCVLScript::CopyParams(db::TParams& Value) {
  // For an unprepared script with no parameters, this prepares it briefly to learn them.
  CopyPreparedParams(*FParams, FPrepared, Value);
}

// ---- Running ------------------------------------------------------------------------------------

void TCVLScript::ExecScript() {
  CheckInactive();
  // Holds the database before CreateCursor prepares the script in it; any failure up to the opened
  // cursor releases it again.
  SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, true);
  TCVLScopeExit clearOnFailure([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false); });
  // A script that returns no cursor leaves the dataset closed, and AutoOpenCursor then clears the
  // flag.
  AutoOpenCursor(CreateCursor());
  clearOnFailure.Release();
}

TCVLCursor* TCVLScript::CreateHandle() {
  // Returns the cursor ExecScript or EndDebugScript already obtained, so opening the dataset does
  // not run the script again.
  if (GetUseExistingHandle()) return GetExistingHandle();
  return CreateCursor();
}

void TCVLScript::DestroyHandle(TCVLCursor* Handle) {
  components_detail::FreeResultCursor(GetDBHandle(), Handle);
}

TCVLCursor* TCVLScript::CreateCursor() {
  return CVLCall([&]() -> TCVLCursor* {
    if (FSQL.Text().empty()) db::DatabaseError(kNoSQLScript);
    // Has no effect on a script that is already prepared.
    ChangePrepared(true);
    return GetScriptCursor(false);
  });
}

TCVLSessionManager& TCVLScript::HandlerSession() {
  return GetDBSession().GetHandle();
}

// Tells the script which messages are wanted and installs matching handlers on the session
// manager. Repeat is false at the start of a run, when each handler is written, and true in the
// middle of a debug run.
void TCVLScript::SetupScriptExecution(bool Debug, bool Repeat) {
  TCVLSessionManager& session = HandlerSession();
  TCVLScriptManager& script = *FScriptHandle;
  // Writes a handler when a first setup asks, or when its presence changed.
  const auto put = [&](bool Wanted, bool& Installed, const auto& Install) {
    // If OnProgress was assigned during a pause, Wanted is true and Installed false, so the next
    // StepOver writes it; a handler whose presence is unchanged is not touched while the run may
    // be reading it.
    if (Repeat && Wanted == Installed) return;
    Install(Wanted);
    Installed = Wanted;
  };
  // The script's own wishes are set on each call, whether or not a handler is written.
  script.SetWantProgress(static_cast<bool>(OnProgress));
  script.SetWantStatusMessages(static_cast<bool>(OnStatusMessage));
  script.SetWantLogMessages(static_cast<bool>(OnLogMessage));
  put(static_cast<bool>(OnProgress), FInstalled.Progress, [&](bool On) {
    session.SetOnProgress(
        On ? TCVLProgressEvent([this](int32_t Percent, bool& Continue) { DoProgress(Percent, Continue); })
           : nullptr);
  });
  put(static_cast<bool>(OnStatusMessage), FInstalled.StatusMessage, [&](bool On) {
    session.SetOnStatusMessage(
        On ? TCVLStatusMessageEvent([this](const std::u16string& Text) { DoStatusMessage(Text); }) : nullptr);
  });
  put(static_cast<bool>(OnLogMessage), FInstalled.LogMessage, [&](bool On) {
    session.SetOnLogMessage(
        On ? TCVLLogMessageEvent([this](const std::u16string& Text) { DoLogMessage(Text); }) : nullptr);
  });
  if (!Debug) return;
  script.SetWantDebug(true);
  // Read here and again in DoDebugNotification, so a change made during a pause reaches the engine
  // at the next StepOver or Resume.
  script.SetWantDebugExceptions(FPauseOnExceptions);
  put(static_cast<bool>(OnDebugNotification), FInstalled.DebugNotification, [&](bool On) {
    session.SetOnDebugNotification(
        On ? TCVLDebugNotificationEvent([this](int32_t Line, const Exception* E, bool /*PauseOnException*/) {
          DoDebugNotification(Line, E);
        })
           : nullptr);
  });
  // The end of the run is always heard: Debugging and Stopped follow it.
  put(true, FInstalled.DebugCompletion, [&](bool /*On*/) {
    session.SetOnDebugCompletion([this](bool Completed) { DoDebugCompletion(Completed); });
  });
}

TCVLCursor* TCVLScript::StartScriptExecution(bool Debug) {
  AssignInputParams(*FParams, FScriptHandle->GetParamValues());
  if (Debug) {
    // Returns no cursor: the result of a debug run is fetched afterwards through GetDebugCursor.
    FScriptHandle->Debug();
    return nullptr;
  }
  return FScriptHandle->Execute();
}

void TCVLScript::FinishScriptExecution() {
  // Valid only after the run has ended, when the script holds its final parameter values.
  AssignOutputParams(*FParams, FScriptHandle->GetParamValues());
  // An elapsed time of 2500 is stored as 2.5.
  FExecutionTime = FScriptHandle->GetElapsedTime() / 1000.0;
}

void TCVLScript::CleanupScriptExecution(bool Debug) {
  TCVLSessionManager& session = HandlerSession();
  ClearMessageHandlers(session);
  // Must agree with the handlers just cleared, because a repeated setup decides from these fields
  // what to write.
  FInstalled.Progress = FInstalled.StatusMessage = FInstalled.LogMessage = false;
  if (!Debug) return;
  // Waits for a debug event still running on another thread. The mutex is recursive, so an event
  // handler that gets here on its own thread, say by calling EndDebugScript from
  // OnDebugCompletion, does not block itself.
  const std::lock_guard<std::recursive_mutex> lock(FDebugEventLock);
  session.SetOnDebugNotification(nullptr);
  session.SetOnDebugCompletion(nullptr);
  FInstalled.DebugNotification = FInstalled.DebugCompletion = false;
}

TCVLCursor* TCVLScript::GetScriptCursor(bool Debug) {
  // Declared first and therefore run last, after a failed call has freed its cursor.
  TCVLScopeExit cleanup([&] { CleanupScriptExecution(Debug); });
  TCVLCursor* cursor = nullptr;
  if (Debug) {
    // Handlers were installed by StartDebugScript, so this path only collects the result and then
    // removes them.
    cursor = FScriptHandle->GetDebugCursor();
  } else {
    SetupScriptExecution(false, false);
    cursor = StartScriptExecution(false);
  }
  // Copying the outputs can fail after the cursor exists; the cursor is then destroyed here.
  TCVLScopeExit freeOnFailure([&] {
    if (cursor != nullptr) DestroyHandle(cursor);
  });
  FinishScriptExecution();
  freeOnFailure.Release();
  return cursor;
}

// ---- Debugging ----------------------------------------------------------------------------------

void TCVLScript::CheckPrepared() const {
  if (!FPrepared) db::DatabaseError(kScriptNotPrepared);
}

void TCVLScript::CheckDebugging() const {
  // FDebugging falls to false when the end is reported, so stepping calls made after that raise
  // this error.
  if (!FDebugging) db::DatabaseError(kScriptNotDebugging);
}

void TCVLScript::StartDebugScript() {
  CheckInactive();
  if (FSQL.Text().empty()) db::DatabaseError(kNoSQLScript);
  Prepare();
  // All states are set before the start, because the debug thread may report a stop or the end
  // before StartScriptExecution returns; setting them later would overwrite what it reported.
  FPaused = false;
  FStopped = false;
  FRunFailed = false;
  FDebugging = true;
  try {
    // Runs before the handlers are installed, so event handlers assigned in OnDebugStart are still
    // picked up.
    DoDebugStart();
    SetupScriptExecution(true, false);
    StartScriptExecution(true);
  } catch (...) {
    // No run began: nothing will report an end.
    FDebugging = false;
    try {
      // Takes back whatever handlers the failed setup had already written.
      CleanupScriptExecution(true);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the start's error is the one to report
    }
    RaiseComponentError(std::current_exception());
  }
}

// Second half of a debug run. Returns false without a result when the run was stopped or had an
// error; otherwise fetches the outputs and opens the dataset on the cursor, if there is one.
bool TCVLScript::EndDebugScript() {
  CheckPrepared();
  CheckInactive();
  if (FStopped) return false;
  // The cursor lives in the database, so the database is held before it is fetched.
  SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, true);
  TCVLCursor* cursor = nullptr;
  try {
    cursor = GetScriptCursor(true);
  } catch (...) {
    // An abort is not raised again: cursor is still null then, so AutoOpenCursor below merely
    // clears the flag. Any other error clears the flag here and is reported.
    if (!IsAbortException(std::current_exception())) {
      const std::exception_ptr error = std::current_exception();
      try {
        SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false);
      } catch (...) {  // NOLINT(bugprone-empty-catch): the fetch's error is the one to report
      }
      RaiseComponentError(error);
    }
  }
  TCVLScopeExit clearOnFailure([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false); });
  CVLCall([&] { AutoOpenCursor(cursor); });
  clearOnFailure.Release();
  return true;
}

// Breakpoints need only a prepared script, so they can be placed before the run starts. They are
// kept by the script handle, which StartDebugScript reuses when the script is already prepared.
bool TCVLScript::SetBreakpoint(int32_t LineNumber) {
  CheckPrepared();
  return CVLCall([&] { return FScriptHandle->SetBreakpoint(LineNumber); });
}

bool TCVLScript::BreakpointSet(int32_t LineNumber) {
  CheckPrepared();
  return CVLCall([&] { return FScriptHandle->BreakpointSet(LineNumber); });
}

bool TCVLScript::RemoveBreakpoint(int32_t LineNumber) {
  CheckPrepared();
  return CVLCall([&] { return FScriptHandle->RemoveBreakpoint(LineNumber); });
}

void TCVLScript::Pause() {
  CheckDebugging();
  CVLCall([&] { FScriptHandle->Pause(); });
  FPaused = true;
}

void TCVLScript::StepOver() {
  CheckDebugging();
  CVLCall([&] {
    // Picks up event handlers added or removed during the pause before the script moves on.
    SetupScriptExecution(true, true);
    FScriptHandle->StepOver();
  });
}

void TCVLScript::Resume() {
  CheckDebugging();
  CVLCall([&] {
    SetupScriptExecution(true, true);
    // Cleared before the engine continues: the next stop may be reported on the debug thread
    // before Resume returns, and a later write would hide it.
    FPaused = false;
    FScriptHandle->Resume();
  });
}

void TCVLScript::Stop() {
  CheckDebugging();
  // Only asks the engine to stop; FDebugging and FStopped change when the end is reported to
  // DoDebugCompletion.
  CVLCall([&] { FScriptHandle->Stop(); });
}

void TCVLScript::GetDebugVariableNames(db::TStrings& List) {
  CheckDebugging();
  TCVLStringsList names;
  // Fetched into a separate list first, so an error leaves the caller's list unchanged.
  CVLCall([&] { FScriptHandle->GetVariableNames(names); });
  List.BeginUpdate();
  TCVLScopeExit endUpdate([&] { List.EndUpdate(); });
  List.Clear();
  for (int32_t i = 0; i < names.GetCount(); ++i) List.Add(names.GetStrings()[static_cast<size_t>(i)]);
}

TCVLDebugVariable TCVLScript::GetDebugVariable(const std::u16string& Name) {
  CheckDebugging();
  const TCVLVariableData* data = CVLCall([&] { return FScriptHandle->GetVariableData(Name); });
  TCVLDebugVariable result;
  // An unknown name can give no data; the caller then gets a default-constructed variable.
  if (data == nullptr) return result;
  // The values are copied, so the result does not depend on the engine's record. A type code of -1
  // becomes enumerator 0 and 4 becomes 5; one outside that range leaves the default type.
  result.Name = data->Name;
  // The engine's -1 (not found) to 4 (statement), one up.
  if (data->VariableType >= -1 && data->VariableType <= 4)
    result.VariableType = static_cast<TCVLDebugVariableType>(data->VariableType + 1);
  result.Line = data->Line;
  result.Column = data->Column;
  result.DataType = data->DataType;
  result.Count = data->Count;
  result.Value = data->Value;
  return result;
}

void TCVLScript::DoDebugNotification(int32_t SourceLine, const Exception* E) {
  const std::lock_guard<std::recursive_mutex> lock(FDebugEventLock);
  // A stop without an error always pauses. With an error the run pauses only if FPauseOnExceptions
  // is set; otherwise the event just informs.
  FPaused = E == nullptr || FPauseOnExceptions;
  // Remembered until the end of the run, where it decides FStopped.
  if (E != nullptr) FRunFailed = true;
  // The handler borrows the error for the call; it goes whatever the
  // handler does.
  const std::unique_ptr<ECVLError> error = E != nullptr ? std::make_unique<ECVLError>(*E) : nullptr;
  if (OnDebugNotification) OnDebugNotification(*this, SourceLine, error.get());
}

void TCVLScript::DoDebugCompletion(bool Completed) {
  const std::lock_guard<std::recursive_mutex> lock(FDebugEventLock);
  // The states are final before the event, so a handler of OnDebugCompletion can call
  // EndDebugScript at once.
  FDebugging = false;
  FPaused = false;
  // A run that completed after reporting an error still counts as stopped: with Completed true and
  // FRunFailed true, FStopped is true and EndDebugScript returns false.
  FStopped = !Completed || FRunFailed;
  if (OnDebugCompletion) OnDebugCompletion(*this);
}

void TCVLScript::DoDebugStart() {
  if (OnDebugStart) OnDebugStart(*this);
}

// ---- Import and export --------------------------------------------------------------------------

void TCVLScript::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                        const std::vector<std::u16string>& ColumnsToImport,
                        const TCVLTextFileOptions& Options) {
  // The base import runs inside the routing, so its messages can reach this component's events;
  // null is passed because no statement takes part.
  TMessageRouting::Run(*this, nullptr,
                       [&] { TCVLDBDataSet::Import(ImportFile, StoreName, ColumnsToImport, Options); });
}

void TCVLScript::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                        const std::vector<std::u16string>& ColumnsToExport,
                        const TCVLTextFileOptions& Options) {
  TMessageRouting::Run(*this, nullptr,
                       [&] { TCVLDBDataSet::Export(ExportFile, StoreName, ColumnsToExport, Options); });
}

// ---- Provider support ---------------------------------------------------------------------------

void TCVLScript::PSSetCommandText(const std::u16string& CommandText) {
  // Goes through OnChange, so ScriptChanged disconnects and clears the parameters; parameters
  // meant for the new text must therefore be set after it.
  if (!CommandText.empty()) FSQL.SetText(CommandText);
}

void TCVLScript::PSSetParams(const db::TParams& Value) {
  // An empty list keeps the present parameters, while the dataset is closed in both cases.
  if (Value.Count() != 0) FParams->Assign(Value);
  Close();
}

// ---- Events -------------------------------------------------------------------------------------

void TCVLScript::DoProgress(int32_t PercentDone, bool& Continue) {
  // During a debug run this may be called from the run, so the handler must not assume the thread
  // that started the script.
  if (OnProgress) OnProgress(*this, PercentDone, Continue);
}

void TCVLScript::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(*this, StatusMessage);
}

void TCVLScript::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(*this, LogMessage);
}

void TCVLScript::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(*this);
}

void TCVLScript::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(*this);
}

void TCVLScript::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(*this);
}

void TCVLScript::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(*this);
}

}  // namespace cvl
