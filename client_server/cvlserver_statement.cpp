// The server thread's statement, procedure and script requests: prepare,
// execute and free, the session's statement caches, and the script
// debugger's requests.
#include <vector>

#include "client_server/cvlserver.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstringslist.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

namespace {

std::u16string HandleText(int32_t Handle) {
  return u"Handle: " + IntToString(Handle);
}

}  // namespace

// ---- Objects handed to the client ---------------------------------------------------

TCVLServerPrepared::TCVLServerPrepared(TCVLDatabaseManager& Database, TCVLHandleObjects& Registry,
                                       TCVLHandleObject& Object)
    : FDatabase(&Database),
      FDatabaseHandle(Database.GetHandle()),
      FRegistry(&Registry),
      FObject(&Object),
      FObjectHandle(Object.GetHandle()) {}

// Looks both objects up by the handles stored at construction and compares addresses, without
// reading through FDatabase or FObject themselves, as either may be freed by now. A handle that
// finds nothing, or finds a different object, gives false.
bool TCVLServerPrepared::Valid(TCVLSessionManager& Session) const noexcept {
  // The registry is the database's: it is read only once the database is
  // known to be registered still.
  return Session.GetDatabaseManagers().FindObject(FDatabaseHandle) == FDatabase &&
         FRegistry->FindObject(FObjectHandle) == FObject;
}

// Returns the handle of the new entry in the session's registry, which is what the client is
// given. The object's own handle in the database's registry stays inside the entry, for Valid.
int32_t TCVLServerThread::RegisterPrepared(TCVLHandleObjects& SessionRegistry, TCVLDatabaseManager& Database,
                                           TCVLHandleObjects& Registry, TCVLHandleObject& Object) {
  // The unique_ptr owns the entry until AddObject has succeeded, so an exception there does not
  // leak it. From the release on, whoever removes the entry from the registry must delete it, as
  // FindPrepared, UnregisterPrepared and FreeEntry do.
  auto entry = std::make_unique<TCVLServerPrepared>(Database, Registry, Object);
  SessionRegistry.AddObject(entry.get(), false);
  return entry.release()->GetHandle();
}

// Null means that DoInvalidRequest has been called already, so a caller just returns and must not
// answer again. An entry that is returned has passed Valid, so its database and object may be
// used.
TCVLServerPrepared* TCVLServerThread::FindPrepared(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                                   TCVLHandleObjects& Registry, int32_t Handle) {
  auto* entry = dynamic_cast<TCVLServerPrepared*>(Registry.FindObject(Handle));
  // The object behind the entry is gone, so only the entry itself is dropped here. The client's
  // handle then finds nothing at the next request either.
  if (entry != nullptr && !entry->Valid(Session)) {
    Registry.RemoveObject(entry, false);
    delete entry;
    entry = nullptr;
  }
  if (entry == nullptr) DoInvalidRequest(Request);
  return entry;
}

// Drops the session's entries that belong to Database, in all three registries. The statement,
// procedure and script managers behind them are not freed here.
void TCVLServerThread::UnregisterPrepared(TCVLSessionManager& Session,
                                          TCVLDatabaseManager& Database) noexcept {
  for (TCVLHandleObjects* registry :
       {&Session.GetScriptManagers(), &Session.GetProcedureManagers(), &Session.GetStatementManagers()}) {
    int32_t handle = 0;
    TCVLHandleObject* object = nullptr;
    // Matching entries are collected first and removed after the walk, so the registry does not
    // change while NextObject is still stepping through it.
    std::vector<TCVLHandleObject*> going;
    while (registry->NextObject(handle, object)) {
      auto* entry = dynamic_cast<TCVLServerPrepared*>(object);
      if (entry != nullptr && &entry->GetDatabase() == &Database) going.push_back(entry);
    }
    for (TCVLHandleObject* entry : going) {
      registry->RemoveObject(entry, false);
      delete entry;
    }
  }
}

// ---- Events of the session ------------------------------------------------------------

void TCVLServerThread::InstallMessageEvents(TCVLSessionManager& Session, bool WantProgress, bool WantStatus,
                                            bool WantLog) {
  // The handlers capture this thread, while the session can later be taken up by another
  // connection's thread. Each caller therefore pairs this with ClearSessionEvents. Progress gets a
  // handler even when the client does not want it, the stub, whereas unwanted status and log
  // messages get none.
  if (WantProgress)
    Session.SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  else
    Session.SetOnProgress(
        [this](int32_t PercentDone, bool& Continue) { DoProgressStub(PercentDone, Continue); });
  if (WantStatus)
    Session.SetOnStatusMessage([this](const std::u16string& Text) { DoStatusMessage(Text); });
  else
    Session.SetOnStatusMessage(nullptr);
  if (WantLog)
    Session.SetOnLogMessage([this](const std::u16string& Text) { DoLogMessage(Text); });
  else
    Session.SetOnLogMessage(nullptr);
}

// Resets the two debug handlers along with the three that InstallMessageEvents sets, so the same
// call ends a plain execute and a debugging session. It runs from scope guards, also while an
// exception is passing through, hence noexcept.
void TCVLServerThread::ClearSessionEvents(TCVLSessionManager& Session) noexcept {
  Session.SetOnProgress(nullptr);
  Session.SetOnStatusMessage(nullptr);
  Session.SetOnLogMessage(nullptr);
  Session.SetOnDebugNotification(nullptr);
  Session.SetOnDebugCompletion(nullptr);
}

// ---- The prepared kinds ----------------------------------------------------------------

namespace {

// What tells statements, procedures and scripts apart in their prepare,
// execute and free requests.
struct TStatementKind {
  using TManager = TCVLStatementManager;
  // The session's registry holds TCVLServerPrepared entries and is where a client's handle is
  // looked up. The database's registry holds the managers themselves. This kind has no
  // SendsMessageWishes because DoExecuteStatement reads its own, longer list of flags.
  static TCVLHandleObjects& SessionRegistry(TCVLSessionManager& Session) {
    return Session.GetStatementManagers();
  }
  static TCVLHandleObjects& DatabaseRegistry(TCVLDatabaseManager& Database) {
    return Database.GetStatementManagers();
  }
  static TManager* Prepare(TCVLDatabaseManager& Database, const std::u16string& Text) {
    return Database.PrepareStatement(Text);
  }
  static void Free(TCVLDatabaseManager& Database, TManager*& Manager) {
    Database.FreeStatementManager(Manager);
  }
  // A statement's text can contain passwords, so they are redacted before the text reaches the
  // trace.
  static std::u16string TraceText(const std::u16string& Text) {
    return u"SQL: " + RedactStatementPasswords(Text);
  }
};

struct TProcedureKind {
  using TManager = TCVLProcedureManager;
  static TCVLHandleObjects& SessionRegistry(TCVLSessionManager& Session) {
    return Session.GetProcedureManagers();
  }
  static TCVLHandleObjects& DatabaseRegistry(TCVLDatabaseManager& Database) {
    return Database.GetProcedureManagers();
  }
  static TManager* Prepare(TCVLDatabaseManager& Database, const std::u16string& Text) {
    return Database.PrepareProcedure(Text);
  }
  static void Free(TCVLDatabaseManager& Database, TManager*& Manager) {
    Database.FreeProcedureManager(Manager);
  }
  static std::u16string TraceText(const std::u16string& Text) { return u"Name: " + Text; }
  // Older clients send no message wishes with an execute.
  static bool SendsMessageWishes(Currency ClientVersion) {
    return ClientVersion >= kVersionProcedureMessages;
  }
};

struct TScriptKind {
  using TManager = TCVLScriptManager;
  static TCVLHandleObjects& SessionRegistry(TCVLSessionManager& Session) {
    return Session.GetScriptManagers();
  }
  static TCVLHandleObjects& DatabaseRegistry(TCVLDatabaseManager& Database) {
    return Database.GetScriptManagers();
  }
  static TManager* Prepare(TCVLDatabaseManager& Database, const std::u16string& Text) {
    return Database.PrepareScript(Text);
  }
  static void Free(TCVLDatabaseManager& Database, TManager*& Manager) { Database.FreeScriptManager(Manager); }
  static std::u16string TraceText(const std::u16string& Text) {
    return u"Script: " + RedactStatementPasswords(Text);
  }
  // The three wishes are read whatever the client's version, unlike those of a procedure.
  static bool SendsMessageWishes(Currency) { return true; }
};

}  // namespace

// ---- Dispatch ----------------------------------------------------------------------------

bool TCVLServerThread::HandleStatementRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  // True means that the code belongs to this group and was handled, not that the request
  // succeeded: a bad handle also ends in true. False leaves the code to the caller.
  switch (FClientRequestCode) {
    case kRequestPrepareStatement:
      DoPrepare<TStatementKind>(Request, Session);
      return true;
    case kRequestExecuteStatement:
      DoExecuteStatement(Request, Session);
      return true;
    case kRequestFreeStatement:
      DoFree<TStatementKind>(Request, Session);
      return true;
    case kRequestFreeCachedStatements:
      DoFreeCachedStatements(Request, Session);
      return true;
    case kRequestPrepareProcedure:
      DoPrepare<TProcedureKind>(Request, Session);
      return true;
    case kRequestExecuteProcedure:
      DoExecuteRoutine<TProcedureKind>(Request, Session);
      return true;
    case kRequestFreeProcedure:
      DoFree<TProcedureKind>(Request, Session);
      return true;
    case kRequestFreeCachedProcedures:
      DoFreeCachedProcedures(Request, Session);
      return true;
    case kRequestPrepareScript:
      DoPrepare<TScriptKind>(Request, Session);
      return true;
    case kRequestExecuteScript:
      DoExecuteRoutine<TScriptKind>(Request, Session);
      return true;
    case kRequestFreeScript:
      DoFree<TScriptKind>(Request, Session);
      return true;
    case kRequestDebugScript:
      DoDebugScript(Request, Session);
      return true;
    case kRequestGetDebugCursor:
      DoGetDebugCursor(Request, Session);
      return true;
    // The codes that share a handler here are told apart inside it, again by FClientRequestCode. A
    // code added to such a group needs its own branch there, or it falls into the handler's last
    // one.
    case kRequestSetScriptBreakpoint:
    case kRequestScriptBreakpointSet:
    case kRequestRemoveScriptBreakpoint:
      DoScriptBreakpoint(Request, Session);
      return true;
    case kRequestPauseScript:
    case kRequestStepOverScript:
    case kRequestStepIntoScript:
    case kRequestResumeScript:
    case kRequestStopScript:
      DoScriptCommand(Request, Session);
      return true;
    case kRequestGetScriptVariableNames:
      DoGetScriptVariableNames(Request, Session);
      return true;
    case kRequestGetScriptVariableData:
      DoGetScriptVariableData(Request, Session);
      return true;
    default:
      return false;
  }
}

// ---- Prepare and free ---------------------------------------------------------------------

namespace {

// The database handle and the text of a prepare request.
struct TPrepareBody {
  int32_t Database = 0;
  std::u16string Text;
};

TPrepareBody ReadPrepareBody(TCVLCommsMemoryStream& In) {
  TPrepareBody body;
  body.Database = In.ReadInteger();
  In.ReadString(body.Text, false, 0);
  return body;
}

}  // namespace

// Prepares the text in the client's database, registers the result with the session and replies
// with the entry's handle and the parameters. The text is traced before the database is looked up,
// so a request with a bad database handle shows in the trace too.
template <typename TKind>
void TCVLServerThread::DoPrepare(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const TPrepareBody body = ReadPrepareBody(Request.GetReadStream());
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, TKind::TraceText(body.Text));
  TCVLDatabaseManager* database = FindDatabaseManager(Request, Session, body.Database);
  if (database == nullptr) return;
  // The text is kept in the member only while Prepare runs. If Prepare throws, the clearing line
  // is skipped and the text is still there for whoever handles the error.
  FFailedPrepareText = body.Text;
  typename TKind::TManager* manager = TKind::Prepare(*database, body.Text);
  FFailedPrepareText.clear();
  // Until the entry is registered nothing on the session's side leads to the manager, so a failure
  // in between has to free it here. After Release the entry leads to it, and DoFree frees both.
  TCVLScopeExit freeOnFailure([&] { TKind::Free(*database, manager); });
  const int32_t handle = RegisterPrepared(TKind::SessionRegistry(Session), *database,
                                          TKind::DatabaseRegistry(*database), *manager);
  freeOnFailure.Release();
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteInteger(handle);
  manager->GetParamValues().Save(Request.GetWriteStream());
  FTraceReplyInfo = HandleText(handle);
}

namespace {

// Frees the object of Entry through its database and drops the entry. The
// result cursors it handed out and that are still there go first.
template <typename TKind>
void FreeEntry(TCVLSessionManager& Session, TCVLServerPrepared& Entry) {
  // Taken before the entry is deleted below, because the database is still needed afterwards to
  // free the object. The entry must have passed Valid, as it has when it comes from FindPrepared.
  TCVLDatabaseManager& database = Entry.GetDatabase();
  for (const auto& [handle, registered] : Entry.GetResultCursors()) {
    TCVLHandleObject* object = Session.GetCursors().FindObject(handle);
    // The handle alone does not prove that this is the cursor handed out: the address noted with
    // it must match as well. If the client has closed the cursor, the lookup gives null or another
    // object and the pair is skipped.
    auto* cursor = object == registered ? dynamic_cast<TCVLServerCursor*>(object) : nullptr;
    if (cursor == nullptr) continue;
    // The database's cursor is fetched while the session's wrapper still exists, since the wrapper
    // is deleted next. If the wrapper is no longer valid, the cursor behind it has gone already
    // and only the wrapper is removed.
    TCVLCursor* local = cursor->Valid(Session) ? &cursor->GetCursor() : nullptr;
    Session.GetCursors().RemoveObject(cursor, false);
    delete cursor;
    if (local == nullptr) continue;
    database.GetCursors().RemoveObject(local, false);
    delete local;
  }
  // The manager's address is read before the entry goes. The entry then leaves the registry ahead
  // of the manager, so no registered entry points to a freed one.
  auto* object = dynamic_cast<typename TKind::TManager*>(&Entry.GetObject());
  TKind::SessionRegistry(Session).RemoveObject(&Entry, false);
  delete &Entry;
  if (object != nullptr) TKind::Free(database, object);
}

// Keeps a result cursor's handle (none: 0) with the entry that made it; the
// cursors freed meanwhile are dropped from the list.
void NoteResultCursor(TCVLSessionManager& Session, TCVLServerPrepared& Entry, int32_t Handle) {
  // Pruning at each execute keeps the list from growing when a statement is run again and again.
  // For example, with (5, A) and (6, B) noted, cursor 5 closed since and a new cursor C under
  // handle 9, the lookup of 5 no longer gives A, so the list becomes (6, B), (9, C). With handle 0
  // the list is pruned and nothing is added.
  auto& cursors = Entry.GetResultCursors();
  std::erase_if(cursors, [&](const auto& Cursor) {
    return Session.GetCursors().FindObject(Cursor.first) != Cursor.second;
  });
  if (Handle != 0) cursors.emplace_back(Handle, Session.GetCursors().FindObject(Handle));
}

}  // namespace

// FindPrepared has checked the entry just before, which is what lets FreeEntry use its database
// and object. The client's handle is dead once the reply goes out.
template <typename TKind>
void TCVLServerThread::DoFree(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, TKind::SessionRegistry(Session), handle);
  if (entry == nullptr) return;
  FreeEntry<TKind>(Session, *entry);
  Request.StartWriting(kReplySuccess);
}

// The name goes to the session as it came, and the entries registered for the client are not
// touched here. If one of them loses its manager from the database's registry, Valid finds that
// out at its next use.
void TCVLServerThread::DoFreeCachedStatements(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  std::u16string name;
  Request.GetReadStream().ReadString(name, false, 0);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + name);
  Session.FreeCachedStatementManagers(name);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoFreeCachedProcedures(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  std::u16string name;
  Request.GetReadStream().ReadString(name, false, 0);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + name);
  Session.FreeCachedProcedureManagers(name);
  Request.StartWriting(kReplySuccess);
}

// ---- Execute ------------------------------------------------------------------------------

void TCVLServerThread::DoExecuteStatement(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  // The body is the handle, the flags and then the parameter values, which stay unread in the
  // stream until the statement is known, because its own parameter object has to load them.
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  const bool wantLive = in.ReadBoolean();
  const bool wantConstrained = in.ReadBoolean();
  const bool wantPlan = in.ReadBoolean();
  // The value is unused but must be read, or the flags and parameters after it would be taken from
  // the wrong position.
  in.ReadInteger();  // reserved
  const bool wantProgress = in.ReadBoolean();
  const bool wantStatus = in.ReadBoolean();
  const bool wantLog = in.ReadBoolean();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetStatementManagers(), handle);
  if (entry == nullptr) return;
  // The entry holds its object through the common base type, so the cast confirms the kind before
  // anything is loaded into it.
  auto* statement = dynamic_cast<TCVLStatementManager*>(&entry->GetObject());
  if (statement == nullptr) {
    DoInvalidRequest(Request);
    return;
  }
  TCVLParamValues& params = statement->GetParamValues();
  params.Load(in);
  statement->SetWantLiveResult(wantLive);
  statement->SetWantConstrained(wantConstrained);
  statement->SetWantExecutionPlan(wantPlan);
  TCVLCursor* cursor = nullptr;
  {
    // The inner block limits the handlers to the run itself: they are cleared when Execute returns
    // or throws, before the reply is written.
    InstallMessageEvents(Session, wantProgress, wantStatus, wantLog);
    TCVLScopeExit clear([&] { ClearSessionEvents(Session); });
    cursor = statement->Execute();
  }
  // The success reply is begun only after Execute, so a failing statement leaves by its exception
  // without one.
  Request.StartWriting(kReplySuccess);
  TCVLCommsMemoryStream& out = Request.GetWriteStream();
  // The fields have no tags, so the client reads them by position. One added for a newer version
  // must stay behind a version check, or an older client would read everything after it wrongly.
  if (FClientVersion >= kVersionOutputParams) params.SaveOutputParams(out);
  out.WriteBoolean(statement->GetLiveResult());
  out.WriteString(statement->GetExecutionPlan(), 0, false, 0);
  out.WriteInteger(statement->GetAffectedRowCount());
  out.WriteInteger(static_cast<int32_t>(statement->GetElapsedTime()));
  if (FClientVersion >= kVersionStmtResult) out.WriteBoolean(statement->GetStmtResult());
  // SaveCursorDescription writes the cursor's part of the reply and returns the handle it was
  // given, or 0 if there is none. Noting it with the entry lets FreeEntry free the cursor before
  // the statement that made it.
  NoteResultCursor(Session, *entry, SaveCursorDescription(out, Session, &entry->GetDatabase(), cursor, true));
}

// Executes procedures and scripts, which have no live result, plan or row count to report.
// Otherwise it goes the way of DoExecuteStatement: look up, load the parameters, run with the
// handlers set, reply.
template <typename TKind>
void TCVLServerThread::DoExecuteRoutine(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  bool wantProgress = false;
  bool wantStatus = false;
  bool wantLog = false;
  // For a client that does not send the wishes the next bytes are already parameter values, so
  // nothing may be read here and all three stay false.
  if (TKind::SendsMessageWishes(FClientVersion)) {
    wantProgress = in.ReadBoolean();
    wantStatus = in.ReadBoolean();
    wantLog = in.ReadBoolean();
  }
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, TKind::SessionRegistry(Session), handle);
  if (entry == nullptr) return;
  auto* routine = dynamic_cast<typename TKind::TManager*>(&entry->GetObject());
  if (routine == nullptr) {
    DoInvalidRequest(Request);
    return;
  }
  TCVLParamValues& params = routine->GetParamValues();
  params.Load(in);
  TCVLCursor* cursor = nullptr;
  {
    InstallMessageEvents(Session, wantProgress, wantStatus, wantLog);
    TCVLScopeExit clear([&] { ClearSessionEvents(Session); });
    cursor = routine->Execute();
  }
  Request.StartWriting(kReplySuccess);
  TCVLCommsMemoryStream& out = Request.GetWriteStream();
  // The elapsed time depends on the version here together with the output parameters, whereas
  // DoExecuteStatement sends it to every client. An older client gets the cursor description
  // alone.
  if (FClientVersion >= kVersionOutputParams) {
    params.SaveOutputParams(out);
    out.WriteInteger(static_cast<int32_t>(routine->GetElapsedTime()));
  }
  NoteResultCursor(Session, *entry, SaveCursorDescription(out, Session, &entry->GetDatabase(), cursor, true));
}

// ---- Scripts --------------------------------------------------------------------------------

namespace {

// The script of a debugger request's handle.
TCVLScriptManager* ScriptOf(TCVLServerPrepared* Entry) {
  // Null stands for two cases: no entry, which FindPrepared has answered already, and an entry
  // that holds no script. That is why the callers test the entry again and call DoInvalidRequest
  // only for the second, so that a request is not answered twice.
  return Entry != nullptr ? dynamic_cast<TCVLScriptManager*>(&Entry->GetObject()) : nullptr;
}

}  // namespace

// Starts a debugging run and replies at its first stop, or at its end if there is none before.
// Later requests steer the run through DoScriptCommand, and DoGetDebugCursor fetches the result
// and ends the session's debugging.
void TCVLServerThread::DoDebugScript(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  const bool wantProgress = in.ReadBoolean();
  const bool wantStatus = in.ReadBoolean();
  const bool wantLog = in.ReadBoolean();
  const bool wantDebug = in.ReadBoolean();
  // An older client does not send this flag, so reading it would take a byte of the parameters
  // that follow.
  const bool wantExceptions = FClientVersion >= kVersionDebugExceptions ? in.ReadBoolean() : false;
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), handle);
  TCVLScriptManager* script = ScriptOf(entry);
  if (script == nullptr) {
    if (entry != nullptr) DoInvalidRequest(Request);
    return;
  }
  script->GetParamValues().Load(in);
  script->SetWantDebugExceptions(wantExceptions);
  // The events stay set while the script is debugged; a failure clears them.
  TCVLScopeExit clearOnFailure([&] { ClearSessionEvents(Session); });
  InstallMessageEvents(Session, wantProgress, wantStatus, wantLog);
  if (wantDebug) {
    // FDebugStanding says that the run stands at a stop and waits for a command. Only a
    // notification with PauseOnException true sets it; others are passed on and leave it as it is.
    Session.SetOnDebugNotification([this](int32_t Line, const Exception* E, bool PauseOnException) {
      // Standing is noted before the waiting request is let go.
      if (PauseOnException) FDebugStanding = true;
      DoDebugNotification(Line, E, PauseOnException);
    });
    Session.SetOnDebugCompletion([this](bool Stopped) {
      // Cleared before the completion is passed on, so a request that this lets go does not find
      // an ended run still marked as standing.
      FDebugStanding = false;
      DoDebugCompletion(Stopped);
    });
  } else {
    // No callbacks: the request is answered once the run has ended.
    Session.SetOnDebugNotification(nullptr);
    // With no notification handler nothing sets FDebugStanding during such a run, and the
    // completion itself releases the event that the request waits for below.
    Session.SetOnDebugCompletion([this](bool) {
      FDebugStanding = false;
      ReleaseDebugEvent();
    });
  }
  // Must come before Debug: the run may reach its first stop at once, and clearing the flag
  // afterwards would wipe out that stop.
  FDebugStanding = false;
  script->Debug();
  // Released before the wait, because from here on the run needs the handlers, also after this
  // request has been answered. DoGetDebugCursor is what clears them at the end.
  clearOnFailure.Release();
  WaitForDebugEvent();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoGetDebugCursor(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  // The debugging session ends here, whatever the outcome.
  TCVLScopeExit clear([&] { ClearSessionEvents(Session); });
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), handle);
  TCVLScriptManager* script = ScriptOf(entry);
  if (script == nullptr) {
    if (entry != nullptr) DoInvalidRequest(Request);
    return;
  }
  // The reply is laid out like that of an executed script: output parameters, elapsed time,
  // cursor. Here it does not depend on the client's version.
  TCVLCursor* cursor = script->GetDebugCursor();
  Request.StartWriting(kReplySuccess);
  TCVLCommsMemoryStream& out = Request.GetWriteStream();
  script->GetParamValues().SaveOutputParams(out);
  out.WriteInteger(static_cast<int32_t>(script->GetElapsedTime()));
  NoteResultCursor(Session, *entry, SaveCursorDescription(out, Session, &entry->GetDatabase(), cursor, true));
}

void TCVLServerThread::DoScriptBreakpoint(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  const int32_t line = in.ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), handle);
  TCVLScriptManager* script = ScriptOf(entry);
  if (script == nullptr) {
    if (entry != nullptr) DoInvalidRequest(Request);
    return;
  }
  bool result = false;
  // The last branch stands for removal without a test, which relies on HandleStatementRequest
  // sending just these three codes here. The boolean returned by the script is the whole answer.
  if (FClientRequestCode == kRequestSetScriptBreakpoint)
    result = script->SetBreakpoint(line);
  else if (FClientRequestCode == kRequestScriptBreakpointSet)
    result = script->BreakpointSet(line);
  else
    result = script->RemoveBreakpoint(line);
  Request.StartWriting(kReplySuccess);
  Request.GetWriteStream().WriteBoolean(result);
}

void TCVLServerThread::DoScriptCommand(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), handle);
  TCVLScriptManager* script = ScriptOf(entry);
  if (script == nullptr) {
    if (entry != nullptr) DoInvalidRequest(Request);
    return;
  }
  bool wait = false;
  switch (FClientRequestCode) {
    case kRequestPauseScript:
      // Pausing does not wait for the run to stop: wait stays false and the reply goes out at
      // once.
      script->Pause();
      break;
    case kRequestStepIntoScript:
      script->StepInto();
      break;
    case kRequestStepOverScript:
    case kRequestResumeScript: {
      // Only a run that stands at a stop goes on and stops or ends again; a
      // nested request while it runs would wait for itself.
      wait = FDebugStanding.exchange(false);
      // If the step or resume throws, the run has not moved on, so the flag taken above is put
      // back and a later command can wait again. Example: at a stop the exchange gives true and
      // leaves false; Resume throws and the flag is true again. While the script is running the
      // exchange gives false, nothing is restored and the reply is not held back.
      TCVLScopeExit standAgain([&] {
        if (wait) FDebugStanding = true;
      });
      if (FClientRequestCode == kRequestStepOverScript)
        script->StepOver();
      else
        script->Resume();
      // Has to happen before the wait: the run may already stand at its next stop and have set the
      // flag itself, which from now on belongs to the handlers.
      standAgain.Release();
      break;
    }
    default:
      // Stop waits for the run's end, whose completion signals the event.
      script->Stop();
      // Unlike a step or resume, this waits whether or not the run was standing.
      wait = true;
      break;
  }
  // The wait comes after the switch, so the command has been given to the script before this
  // thread blocks. Success then tells the client that the run has stopped again or ended, for the
  // commands that wait.
  if (wait) WaitForDebugEvent();
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoGetScriptVariableNames(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t handle = Request.GetReadStream().ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), handle);
  TCVLScriptManager* script = ScriptOf(entry);
  if (script == nullptr) {
    if (entry != nullptr) DoInvalidRequest(Request);
    return;
  }
  // The names are gathered in a local list before the reply is begun, so a failure while
  // collecting them leaves no half-written success.
  TCVLStringsList names;
  script->GetVariableNames(names);
  Request.StartWriting(kReplySuccess);
  names.Save(Request.GetWriteStream());
}

void TCVLServerThread::DoGetScriptVariableData(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  std::u16string name;
  in.ReadString(name, false, 0);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, HandleText(handle));
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), handle);
  TCVLScriptManager* script = ScriptOf(entry);
  if (script == nullptr) {
    if (entry != nullptr) DoInvalidRequest(Request);
    return;
  }
  // An unknown name is not an error: the client gets success with the fields of a default
  // TCVLVariableData. Copying the found data lets both cases share the writes below, whose order
  // is what the client reads by.
  TCVLVariableData data;
  if (const TCVLVariableData* found = script->GetVariableData(name)) data = *found;
  Request.StartWriting(kReplySuccess);
  TCVLCommsMemoryStream& out = Request.GetWriteStream();
  out.WriteString(data.Name, 0, false, 0);
  out.WriteInteger(data.VariableType);
  out.WriteInteger(data.Line);
  out.WriteInteger(data.Column);
  out.WriteString(data.DataType, 0, false, 0);
  out.WriteInteger(data.Count);
  out.WriteString(data.Value, 0, false, 0);
}

}  // namespace cvl
