// Remote statements, procedure calls and scripts: the database's prepare
// requests, the proxies' execute, free and debugger requests, the readers
// of their replies, and the session's server procedure call.
#include <exception>
#include <memory>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstringslist.h"

namespace cvl {

namespace {

using TWrite = std::function<void(TCVLCommsMemoryStream&)>;
using TRead = std::function<void(TCVLCommsMemoryStream&)>;

// Reads four bytes only if the reply still has them; What names the field in the error raised
// otherwise.
int32_t ReadCheckedInteger(TCVLMemoryStream& Reply, const char16_t* What) {
  if (Reply.GetAvailable() < 4) InvalidReplyError(What);
  return Reply.ReadInteger();
}

// Accepts the bytes 0 and 1 only. Another value, such as 2, means the reply is not laid out as
// expected, and is refused rather than taken as true.
bool ReadCheckedBoolean(TCVLMemoryStream& Reply, const char16_t* What) {
  if (Reply.GetAvailable() < 1) InvalidReplyError(What);
  const uint8_t value = Reply.ReadByte();
  if (value > 1) InvalidReplyError(What);
  return value != 0;
}

// A string whose length the reply holds whole.
std::u16string ReadCheckedString(TCVLMemoryStream& Reply, const char16_t* What) {
  const int32_t start = Reply.GetPosition32();
  const int32_t length = ReadCheckedInteger(Reply, What);
  // The length counts characters, two bytes each in Unicode. A length of 5 then needs 10 bytes,
  // and with 8 left the reply is refused. The 64-bit width keeps the product of a huge length from
  // overflowing.
  const int64_t width = Reply.GetCharacterSet() == kCharacterSetUnicode ? 2 : 1;
  if (length < 0 || length * width > Reply.GetAvailable()) InvalidReplyError(What);
  // ReadString reads the length itself, so the stream goes back to where the length starts.
  Reply.SetPosition32(start);
  std::u16string value;
  Reply.ReadString(value, false, 0);
  return value;
}

// The parameter list of a reply; a list that cannot be read is the reply's
// fault.
template <typename TLoad>
void LoadParams(const char16_t* What, TLoad&& Load) {
  try {
    Load();
  } catch (const ECVLException& E) {
    // Error 1011 passes through unchanged; any other library error becomes an invalid reply that
    // names the part being read.
    if (E.GetErrorCode() == 1011) throw;
    InvalidReplyError(What);
  } catch (const std::exception&) {
    InvalidReplyError(What);
  }
}

// The session's progress runs around an execute that wants it, and ends
// also when the request fails.
void WithProgress(TCVLRemoteSessionManager& Session, bool WantProgress, const std::function<void()>& Body) {
  if (!WantProgress) {
    Body();
    return;
  }
  // Started before the scope exit is set up, so a StartProgress that throws is not followed by
  // EndProgress.
  Session.StartProgress();
  TCVLScopeExit end([&] { Session.EndProgress(); });
  Body();
}

// The Free request of a proxy that goes; nothing fails.
void FreeOnServer(TCVLRemoteDatabaseManager& Database, int32_t Code, int32_t Handle) noexcept {
  TCVLRemoteSessionManager& session = Database.GetSessionManager();
  // Without this test Execute would check for a connection on behalf of an object that is only
  // going away. It also lets proxies be deleted after the session has disconnected.
  if (!session.GetConnected()) return;
  try {
    session.Execute(
        Code, [&](TCVLCommsMemoryStream& Out) { Out.WriteInteger(Handle); }, nullptr, IntToString(Handle));
  } catch (...) {  // NOLINT(bugprone-empty-catch): the server frees it with its session
  }
}

// Writes the three flags in the order that the statement, procedure, script and debug requests
// share; a change here alters all four.
void WriteMessageWishes(TCVLCommsMemoryStream& Out, const TCVLPreparedObject& Object) {
  Out.WriteBoolean(Object.GetWantProgress());
  Out.WriteBoolean(Object.GetWantStatusMessages());
  Out.WriteBoolean(Object.GetWantLogMessages());
}

}  // namespace

// ---- Reply readers ----------------------------------------------------------------------

int32_t ReadPrepareReply(TCVLMemoryStream& Reply, TCVLParamValues& Params) {
  // Reads the handle, then the parameters into Params. Zero and negative handles are refused, so a
  // proxy is made only for a positive one.
  const int32_t handle = ReadCheckedInteger(Reply, u"prepared handle");
  if (handle <= 0) InvalidReplyError(u"prepared handle");
  LoadParams(u"parameters", [&] { Params.Load(Reply); });
  return handle;
}

// Reads the part of an execute reply that stands before the cursor description, and leaves the
// stream at that description. The fields must be read in exactly this order.
void ReadStatementReply(TCVLMemoryStream& Reply, Currency ServerVersion, TCVLParamValues& Params,
                        TCVLStatementResults& Results) {
  if (ServerVersion >= kVersionOutputParams)
    LoadParams(u"output parameters", [&] { Params.LoadOutputParams(Reply); });
  // Gathered in a local and moved out at the end, so a reply that breaks off leaves Results as it
  // was. Params has no such protection: its output values may have been loaded by then.
  TCVLStatementResults results;
  results.LiveResult = ReadCheckedBoolean(Reply, u"live result");
  results.ExecutionPlan = ReadCheckedString(Reply, u"execution plan");
  results.AffectedRowCount = ReadCheckedInteger(Reply, u"affected rows");
  results.ElapsedTime = static_cast<uint32_t>(ReadCheckedInteger(Reply, u"elapsed time"));
  // An older server does not send this field, and StmtResult keeps the value it has in a new
  // TCVLStatementResults.
  if (ServerVersion >= kVersionStmtResult)
    results.StmtResult = ReadCheckedBoolean(Reply, u"statement result");
  Results = std::move(results);
}

void ReadRoutineReply(TCVLMemoryStream& Reply, Currency ServerVersion, TCVLParamValues& Params,
                      uint32_t& ElapsedTime) {
  // An older server sends neither output parameters nor elapsed time. Nothing is consumed,
  // ElapsedTime keeps its former value, and the cursor description is next in the stream.
  if (ServerVersion < kVersionOutputParams) return;
  LoadParams(u"output parameters", [&] { Params.LoadOutputParams(Reply); });
  ElapsedTime = static_cast<uint32_t>(ReadCheckedInteger(Reply, u"elapsed time"));
}

bool ReadBooleanReply(TCVLMemoryStream& Reply) {
  return ReadCheckedBoolean(Reply, u"result");
}

void ReadVariableNamesReply(TCVLMemoryStream& Reply, TCVLStringsList& Names) {
  LoadParams(u"variable names", [&] { Names.Load(Reply); });
}

void ReadVariableDataReply(TCVLMemoryStream& Reply, TCVLVariableData& Data) {
  // Filled field by field and moved into Data only when complete, so a failed read leaves the
  // previous variable's data whole.
  TCVLVariableData data;
  data.Name = ReadCheckedString(Reply, u"variable name");
  data.VariableType = ReadCheckedInteger(Reply, u"variable type");
  data.Line = ReadCheckedInteger(Reply, u"variable line");
  data.Column = ReadCheckedInteger(Reply, u"variable column");
  data.DataType = ReadCheckedString(Reply, u"variable data type");
  data.Count = ReadCheckedInteger(Reply, u"variable count");
  data.Value = ReadCheckedString(Reply, u"variable value");
  Data = std::move(data);
}

// ---- Prepare ------------------------------------------------------------------------------

namespace {

// Sends a prepare and makes the proxy of the returned handle. The reply is
// read whole (into a scratch list) before the proxy exists, so that a reply
// that cannot be read leaves no proxy behind, whose free would be a request
// inside this one; the proxy's list then loads the parameters' bytes again.
template <typename TProxy>
TProxy* Prepare(TCVLRemoteDatabaseManager& Database, int32_t Code, const std::u16string& Text,
                const std::u16string& TraceText) {
  TCVLRemoteSessionManager& session = Database.GetSessionManager();
  const int32_t databaseHandle = Database.GetServerHandle();
  int32_t handle = 0;
  // Holds the parameters' bytes beyond the end of the request, whose stream goes back with the
  // request when Execute returns.
  TCVLMemoryStream saved(session.GetCharacterSet());
  session.Execute(
      Code,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(databaseHandle);
        Out.WriteString(Text, 0, false, 0);
      },
      [&](TCVLCommsMemoryStream& In) {
        TCVLParamValues scratch(session.GetCharacterSet());
        const int64_t start = In.GetPosition();
        handle = ReadPrepareReply(In, scratch);
        // The handle takes the first four bytes, and the parameters run from there to where the
        // reader stopped. With start 0 and a final position of 60, 56 bytes are copied from offset
        // 4.
        const int64_t params = start + 4;
        saved.Write(In.GetMemory() + params, static_cast<int32_t>(In.GetPosition() - params));
        // Writing left the position at the end; the load below has to begin at the first byte.
        saved.SetPosition(0);
      },
      TraceText);
  // The request is over by now. If the load below throws, the smart pointer deletes the proxy,
  // whose destructor unlists it and sends its Free as a request of its own.
  auto proxy = std::make_unique<TProxy>(Database, handle);
  proxy->GetParamValues().Load(saved);
  return proxy.release();
}

}  // namespace

TCVLStatementManager* TCVLRemoteDatabaseManager::PrepareStatement(const std::u16string& StatementToPrepare) {
  // Only the trace gets the redacted text; the server receives the statement as it was given.
  return Prepare<TCVLRemoteStatementManager>(*this, kRequestPrepareStatement, StatementToPrepare,
                                             RedactStatementPasswords(StatementToPrepare));
}

TCVLProcedureManager* TCVLRemoteDatabaseManager::PrepareProcedure(const std::u16string& ProcedureToPrepare) {
  return Prepare<TCVLRemoteProcedureManager>(*this, kRequestPrepareProcedure, ProcedureToPrepare,
                                             ProcedureToPrepare);
}

TCVLScriptManager* TCVLRemoteDatabaseManager::PrepareScript(const std::u16string& ScriptToPrepare) {
  return Prepare<TCVLRemoteScriptManager>(*this, kRequestPrepareScript, ScriptToPrepare,
                                          RedactStatementPasswords(ScriptToPrepare));
}

void TCVLRemoteDatabaseManager::FreeStatementManager(TCVLStatementManager*& StatementManager) {
  // Deleting the proxy does the whole job: its destructor takes it off the database's list and
  // sends the Free request. A null pointer is accepted and sends nothing.
  delete StatementManager;
  StatementManager = nullptr;
}

void TCVLRemoteDatabaseManager::FreeProcedureManager(TCVLProcedureManager*& ProcedureManager) {
  delete ProcedureManager;
  ProcedureManager = nullptr;
}

void TCVLRemoteDatabaseManager::FreeScriptManager(TCVLScriptManager*& ScriptManager) {
  delete ScriptManager;
  ScriptManager = nullptr;
}

// ---- TCVLRemoteStatementManager --------------------------------------------------------------

TCVLRemoteStatementManager::TCVLRemoteStatementManager(TCVLRemoteDatabaseManager& DatabaseManager,
                                                       int32_t ServerHandle)
    : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {
  // The list keeps a plain pointer to this object, which the destructor has to take out again.
  FDatabaseManager.GetStatementManagers().AddObject(this, false);
}

TCVLRemoteStatementManager::~TCVLRemoteStatementManager() {
  // Unlisted first, so that the database no longer refers to this proxy while the Free request
  // runs.
  FDatabaseManager.GetStatementManagers().RemoveObject(this, false);
  FreeOnServer(FDatabaseManager, kRequestFreeStatement, FServerHandle);
}

std::unique_ptr<TCVLParamValues> TCVLRemoteStatementManager::CreateParamValues() {
  return std::make_unique<TCVLParamValues>(FDatabaseManager.GetSessionManager().GetCharacterSet());
}

// Sends the wishes and parameters, then reads results and cursor from the one reply. Returns null
// when the statement has no result set; errors from the server or the reader are thrown.
TCVLCursor* TCVLRemoteStatementManager::Execute() {
  TCVLRemoteSessionManager& session = FDatabaseManager.GetSessionManager();
  // The same list is sent and then receives the output parameters, so the caller finds them where
  // the inputs were set.
  TCVLParamValues& params = GetParamValues();
  TCVLCursor* cursor = nullptr;
  WithProgress(session, GetWantProgress(), [&] {
    session.Execute(
        kRequestExecuteStatement,
        [&](TCVLCommsMemoryStream& Out) {
          Out.WriteInteger(FServerHandle);
          Out.WriteBoolean(GetWantLiveResult());
          Out.WriteBoolean(GetWantConstrained());
          Out.WriteBoolean(GetWantExecutionPlan());
          Out.WriteInteger(0);
          WriteMessageWishes(Out, *this);
          params.Save(Out);
        },
        [&](TCVLCommsMemoryStream& In) {
          TCVLStatementResults results;
          // The results must be read first, as the cursor description follows them in the stream.
          // They are stored before the cursor is loaded, so they stay set even if its description
          // cannot be read.
          ReadStatementReply(In, session.GetServerEngineVersion(), params, results);
          FLiveResult = results.LiveResult;
          FExecutionPlan = std::move(results.ExecutionPlan);
          FAffectedRowCount = results.AffectedRowCount;
          FElapsedTime = results.ElapsedTime;
          FStmtResult = results.StmtResult;
          cursor = LoadRemoteCursor(FDatabaseManager, In, true);
        },
        IntToString(FServerHandle));
  });
  return cursor;
}

// ---- TCVLRemoteProcedureManager ---------------------------------------------------------------

TCVLRemoteProcedureManager::TCVLRemoteProcedureManager(TCVLRemoteDatabaseManager& DatabaseManager,
                                                       int32_t ServerHandle)
    : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {
  FDatabaseManager.GetProcedureManagers().AddObject(this, false);
}

TCVLRemoteProcedureManager::~TCVLRemoteProcedureManager() {
  FDatabaseManager.GetProcedureManagers().RemoveObject(this, false);
  FreeOnServer(FDatabaseManager, kRequestFreeProcedure, FServerHandle);
}

std::unique_ptr<TCVLParamValues> TCVLRemoteProcedureManager::CreateParamValues() {
  return std::make_unique<TCVLParamValues>(FDatabaseManager.GetSessionManager().GetCharacterSet());
}

TCVLCursor* TCVLRemoteProcedureManager::Execute() {
  TCVLRemoteSessionManager& session = FDatabaseManager.GetSessionManager();
  TCVLParamValues& params = GetParamValues();
  // One version decides both the request's layout and the reply's.
  const Currency server = session.GetServerEngineVersion();
  TCVLCursor* cursor = nullptr;
  WithProgress(session, GetWantProgress(), [&] {
    session.Execute(
        kRequestExecuteProcedure,
        [&](TCVLCommsMemoryStream& Out) {
          Out.WriteInteger(FServerHandle);
          // A server older than kVersionProcedureMessages expects the parameters straight after
          // the handle; flags sent to it would be read as part of them.
          if (server >= kVersionProcedureMessages) WriteMessageWishes(Out, *this);
          params.Save(Out);
        },
        [&](TCVLCommsMemoryStream& In) {
          // Leaves FElapsedTime as it was when the server is too old to send the time.
          ReadRoutineReply(In, server, params, FElapsedTime);
          cursor = LoadRemoteCursor(FDatabaseManager, In, true);
        },
        IntToString(FServerHandle));
  });
  return cursor;
}

// ---- TCVLRemoteScriptManager ----------------------------------------------------------------

TCVLRemoteScriptManager::TCVLRemoteScriptManager(TCVLRemoteDatabaseManager& DatabaseManager,
                                                 int32_t ServerHandle)
    : FDatabaseManager(DatabaseManager), FServerHandle(ServerHandle) {
  FDatabaseManager.GetScriptManagers().AddObject(this, false);
}

TCVLRemoteScriptManager::~TCVLRemoteScriptManager() {
  // Still set when a debug run was started and its cursor never fetched; the session's progress
  // would otherwise stay open after the script has gone.
  if (FDebugProgress) {
    try {
      FDatabaseManager.GetSessionManager().EndProgress();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor reports nothing
    }
  }
  FDatabaseManager.GetScriptManagers().RemoveObject(this, false);
  FreeOnServer(FDatabaseManager, kRequestFreeScript, FServerHandle);
}

std::unique_ptr<TCVLParamValues> TCVLRemoteScriptManager::CreateParamValues() {
  return std::make_unique<TCVLParamValues>(FDatabaseManager.GetSessionManager().GetCharacterSet());
}

// Runs the script in one request, without the debugger. Unlike the procedure's execute, it sends
// the message wishes to every server version.
TCVLCursor* TCVLRemoteScriptManager::Execute() {
  TCVLRemoteSessionManager& session = FDatabaseManager.GetSessionManager();
  TCVLParamValues& params = GetParamValues();
  TCVLCursor* cursor = nullptr;
  WithProgress(session, GetWantProgress(), [&] {
    session.Execute(
        kRequestExecuteScript,
        [&](TCVLCommsMemoryStream& Out) {
          Out.WriteInteger(FServerHandle);
          WriteMessageWishes(Out, *this);
          params.Save(Out);
        },
        [&](TCVLCommsMemoryStream& In) {
          ReadRoutineReply(In, session.GetServerEngineVersion(), params, FElapsedTime);
          cursor = LoadRemoteCursor(FDatabaseManager, In, true);
        },
        IntToString(FServerHandle));
  });
  return cursor;
}

// Common form of the debugger requests: the script's handle goes first, then whatever Write adds.
// Either function may be null, for a request of the handle alone or a reply whose content is not
// read.
void TCVLRemoteScriptManager::DebugRequest(int32_t Code, const TWrite& Write, const TRead& Read) {
  FDatabaseManager.GetSessionManager().Execute(
      Code,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(FServerHandle);
        if (Write) Write(Out);
      },
      Read);
}

// Sends one line number and returns the server's answer. The three breakpoint calls differ only in
// their code; a failed request throws, so false is always an answer from the server.
bool TCVLRemoteScriptManager::BreakpointRequest(int32_t Code, int32_t LineNumber) {
  bool result = false;
  DebugRequest(
      Code, [&](TCVLCommsMemoryStream& Out) { Out.WriteInteger(LineNumber); },
      [&](TCVLCommsMemoryStream& In) { result = ReadBooleanReply(In); });
  return result;
}

bool TCVLRemoteScriptManager::SetBreakpoint(int32_t LineNumber) {
  return BreakpointRequest(kRequestSetScriptBreakpoint, LineNumber);
}

bool TCVLRemoteScriptManager::BreakpointSet(int32_t LineNumber) {
  return BreakpointRequest(kRequestScriptBreakpointSet, LineNumber);
}

bool TCVLRemoteScriptManager::RemoveBreakpoint(int32_t LineNumber) {
  return BreakpointRequest(kRequestRemoveScriptBreakpoint, LineNumber);
}

void TCVLRemoteScriptManager::Debug() {
  TCVLRemoteSessionManager& session = FDatabaseManager.GetSessionManager();
  TCVLParamValues& params = GetParamValues();
  // Tells whether the server knows the debug exceptions flag. The flag stands ahead of the
  // parameters, so sending it to an older server would shift them.
  const bool withExceptions = session.GetServerEngineVersion() >= kVersionDebugExceptions;
  // The progress of the run lasts until Get Script Cursor; a Debug that
  // fails ends it at once.
  if (GetWantProgress() && !FDebugProgress) {
    session.StartProgress();
    // Set only once StartProgress has returned. A second Debug before the cursor is fetched finds
    // it set and does not start progress again.
    FDebugProgress = true;
  }
  // The flag is cleared before EndProgress is called, so that neither GetDebugCursor nor the
  // destructor ends the same progress twice.
  TCVLScopeExit endOnFailure([&] {
    if (!FDebugProgress) return;
    FDebugProgress = false;
    session.EndProgress();
  });
  DebugRequest(
      kRequestDebugScript,
      [&](TCVLCommsMemoryStream& Out) {
        WriteMessageWishes(Out, *this);
        Out.WriteBoolean(GetWantDebug());
        if (withExceptions) Out.WriteBoolean(GetWantDebugExceptions());
        params.Save(Out);
      },
      nullptr);
  // On success progress stays on, and ending it passes to GetDebugCursor, or to the destructor if
  // that is never called.
  endOnFailure.Release();
}

TCVLCursor* TCVLRemoteScriptManager::GetDebugCursor() {
  TCVLRemoteSessionManager& session = FDatabaseManager.GetSessionManager();
  // Set up before the request, so progress ends whether the cursor arrives or the request throws.
  // Does nothing if Debug started no progress.
  TCVLScopeExit endProgress([&] {
    if (!FDebugProgress) return;
    FDebugProgress = false;
    session.EndProgress();
  });
  TCVLCursor* cursor = nullptr;
  DebugRequest(kRequestGetDebugCursor, nullptr, [&](TCVLCommsMemoryStream& In) {
    TCVLParamValues& params = GetParamValues();
    // Read here without the version test of ReadRoutineReply: this reply is taken to hold output
    // parameters and elapsed time in every case.
    LoadParams(u"output parameters", [&] { params.LoadOutputParams(In); });
    FElapsedTime = static_cast<uint32_t>(ReadCheckedInteger(In, u"elapsed time"));
    cursor = LoadRemoteCursor(FDatabaseManager, In, true);
  });
  return cursor;
}

void TCVLRemoteScriptManager::Pause() {
  // Like the four calls below, sends only the handle and reads no result. An error reply is still
  // thrown by Execute.
  DebugRequest(kRequestPauseScript, nullptr, nullptr);
}

void TCVLRemoteScriptManager::StepOver() {
  DebugRequest(kRequestStepOverScript, nullptr, nullptr);
}

void TCVLRemoteScriptManager::StepInto() {
  DebugRequest(kRequestStepIntoScript, nullptr, nullptr);
}

void TCVLRemoteScriptManager::Resume() {
  DebugRequest(kRequestResumeScript, nullptr, nullptr);
}

void TCVLRemoteScriptManager::Stop() {
  DebugRequest(kRequestStopScript, nullptr, nullptr);
}

void TCVLRemoteScriptManager::GetVariableNames(TCVLStringsList& VariableNames) {
  // The names load straight into the caller's list, so a reply that breaks off may leave it
  // changed.
  DebugRequest(kRequestGetScriptVariableNames, nullptr,
               [&](TCVLCommsMemoryStream& In) { ReadVariableNamesReply(In, VariableNames); });
}

// Returns a pointer to a member that the next call overwrites. A caller that compares two
// variables must copy the first, and none may keep the pointer beyond the script manager's life.
const TCVLVariableData* TCVLRemoteScriptManager::GetVariableData(const std::u16string& VariableName) {
  DebugRequest(
      kRequestGetScriptVariableData,
      [&](TCVLCommsMemoryStream& Out) { Out.WriteString(VariableName, 0, false, 0); },
      [&](TCVLCommsMemoryStream& In) { ReadVariableDataReply(In, FVariableData); });
  return &FVariableData;
}

// ---- The server procedure call --------------------------------------------------------------

TCVLParamValues& TCVLRemoteSessionManager::GetParamValues() {
  // Made at the first use and kept for the session, so values set by the caller before
  // CallServerProcedure are the ones it sends.
  if (!FParamValues) FParamValues = std::make_unique<TCVLParamValues>(GetCharacterSet());
  return *FParamValues;
}

void TCVLRemoteSessionManager::CallServerProcedure(const std::u16string& NameOfProcedure) {
  // The output parameters are loaded back into this list, where the caller reads them after the
  // call. It is not emptied here, so what it holds is sent again by the next call unless changed.
  TCVLParamValues& params = GetParamValues();
  Execute(
      kRequestUserRequest,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteString(NameOfProcedure, 0, false, 0);
        params.Save(Out);
      },
      [&](TCVLCommsMemoryStream& In) {
        LoadParams(u"output parameters", [&] { params.LoadOutputParams(In); });
      },
      NameOfProcedure);
}

}  // namespace cvl
