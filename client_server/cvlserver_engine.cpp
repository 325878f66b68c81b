// The server engine: opening and closing, listening, the address check, the
// server's log, and the sessions of the connections.
#include <memory>
#include <utility>

#include "client_server/cvlserver_engine.h"
#include "client_server/cvlsocket.h"
#include "config/cvlpassword.h"
#include "cursors/cvlcursorfactory.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvllike.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlthread.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

// Runs a database server on top of the local engine: opening starts the system sessions, the
// listener and two timers, and closing takes them down again. Connection threads come in with a
// session handle, which is looked up in the engine's registry, locked, checked to be a client's
// session, and then served, attached to a connection, detached or freed. Two thread-local pointers
// tell the disconnect paths whether the calling thread is ending its connection or serving a
// connect. Login counts, published session states and the log session each have a mutex of their
// own, apart from the registry locks. The noexcept entry points log their failures instead of
// raising them.
constexpr int32_t kFunctionDisconnect = 6;
constexpr int32_t kFunctionRemove = 7;
constexpr int32_t kFunctionStartServer = 305;
constexpr int32_t kFunctionStopServer = 306;
constexpr int32_t kFunctionDeadSessions = 307;
constexpr int32_t kErrorServerStartStop = 505;
// Centiseconds a registry lookup waits for a session's lock: 30 seconds for
// the connections, one second for the dead-session check.
constexpr int32_t kSessionWait = 3000;
constexpr int32_t kDeadSessionWait = 100;

// The connection thread whose connection is ending, while it detaches its
// session: a session that another connection took up meanwhile (its client
// reconnected) is not taken from that connection.
thread_local TCVLServerThread* tEndingThread = nullptr;
// The connection thread serving a connect request: a session it detaches
// then is the one a connect before left on the connection, which stays
// open for the new session's reply.
thread_local TCVLServerThread* tConnectingThread = nullptr;

// The server thread this engine hands to its socket. It marks the running thread around the base
// class's Reset and DoConnect, so that DisconnectServerSession and EndServerSession, called
// further down on the same thread, know the situation without an extra parameter.
class TCVLServerEngineThread : public TCVLServerThread {
 public:
  using TCVLServerThread::TCVLServerThread;
  // The thread is stopped here, while the object is still of this class: once this destructor has
  // finished, a virtual call from a thread still running would reach the base versions of Reset
  // and DoConnect.
  ~TCVLServerEngineThread() override { StopThread(); }
  void Reset() noexcept override {
    // Plain assignments are enough around this call, since Reset is noexcept and cannot leave the
    // mark behind by an exception.
    tEndingThread = this;
    TCVLServerThread::Reset();
    tEndingThread = nullptr;
  }
  bool DoConnect(TCVLCommsRequest& Request) override {
    tConnectingThread = this;
    // DoConnect may raise, so the mark is cleared by a scope exit; left set, a later disconnect on
    // this thread would keep open a connection that it should close.
    TCVLScopeExit clear([] { tConnectingThread = nullptr; });
    return TCVLServerThread::DoConnect(Request);
  }
};

// The engine's own exceptions carry UTF-16 text, taken as it is; what() of other exceptions is
// read as UTF-8.
std::u16string ExceptionText(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const Exception*>(&E)) return engine->GetMessage();
  return UTF8ToUTF16(E.what());
}

}  // namespace

bool CheckServerAddress(const std::u16string& Address, const TCVLStringsList& Authorized,
                        const TCVLStringsList& Blocked) {
  // Nothing is allowed until a pattern matches, and the loop ends at the first match.
  bool allowed = false;
  for (int32_t i = 0; i < Authorized.GetCount() && !allowed; ++i)
    allowed = MatchString(Address, Authorized.GetStrings()[i], 0, false);
  if (!allowed) return false;
  // A blocked pattern wins over an authorized one: with "*" authorized, the addresses matching a
  // blocked pattern are still refused.
  for (int32_t i = 0; i < Blocked.GetCount(); ++i)
    if (MatchString(Address, Blocked.GetStrings()[i], 0, false)) return false;
  return true;
}

// ---- Construction, open and close -----------------------------------------------------

TCVLServerEngineManager::TCVLServerEngineManager() {
  Initialize();
}

TCVLServerEngineManager::TCVLServerEngineManager(std::unique_ptr<TCVLEnvironment> Environment,
                                                 std::unique_ptr<TCVLFileSystem> FileSystem)
    : TCVLLocalEngineManager(std::move(Environment), std::move(FileSystem)) {
  Initialize();
}

// Shared by both constructors. The lists, the socket and the timers exist from here on, because
// the getters and setters used before Open dereference them. Both address lists start empty, so
// CheckAddress refuses each client until the host application adds an authorized pattern.
void TCVLServerEngineManager::Initialize() {
  SetEvaluatorFactory(CursorEvaluatorFactory());
  FObjectFactory = std::make_shared<TCVLLocalCursorFactory>();
  FAuthorizedAddresses = std::make_unique<TCVLStringsList>();
  FBlockedAddresses = std::make_unique<TCVLStringsList>();
  FServerSocket = std::make_unique<TCVLServerSocket>();
  FDeadSessionTimer = std::make_unique<TCVLThreadTimer>();
  FJobTimer = std::make_unique<TCVLThreadTimer>();
}

TCVLServerEngineManager::~TCVLServerEngineManager() {
  try {
    // Closing happens in this destructor because the timers, the socket and the session pointers
    // that InternalClose works on are members of this class and are gone by the time the base
    // destructor runs.
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report it
  }
}

std::u16string TCVLServerEngineManager::GetSystemProcessName() const {
  TCVLEnvironment& environment = GetEnvironment();
  return environment.GetComputerName() + u":" + IntToString(environment.GetProcessID());
}

TCVLServerSystemSessionManager* TCVLServerEngineManager::OpenSystemSession(
    const std::u16string& Name, const std::u16string& Description) {
  // Held by a unique_ptr until the login has succeeded, so a failing Open or LoginSystemUser frees
  // the session again.
  auto session = std::make_unique<TCVLServerSystemSessionManager>(this, false);
  session->Open(GetSystemProcessName(), Name, Description);
  session->LoginSystemUser();
  return session.release();  // the registry holds it until FreeSystemSession
}

// Takes over the pointer and clears the caller's variable first, so nobody reaches the session
// through it while it ends. A null pointer is accepted. When the logout or the close raises, the
// failure is logged and the session is still deleted as owned goes out of scope.
void TCVLServerEngineManager::FreeSystemSession(TCVLServerSystemSessionManager*& Session) noexcept {
  std::unique_ptr<TCVLServerSystemSessionManager> owned(Session);
  Session = nullptr;
  if (!owned) return;
  try {
    owned->LogoutSystemUser();
    owned->Close();
  } catch (const std::exception& E) {
    HandleServerException(E, kFunctionStopServer);
  }
}

// The order matters: the log session comes first so that later steps can write events, the job
// session must exist before CheckForJobsToRun looks for work, and the timers are enabled last,
// after StartServer has succeeded.
void TCVLServerEngineManager::InternalOpen() {
  // Every connection makes a session whose configuration creates the
  // administrator: hashing the password there would cost each connect the
  // full iteration count.
  FSecuritySettings.AdminPasswordHash =
      HashPassword(FSecuritySettings.AdminPassword, FSecuritySettings.PasswordIterations);
  TCVLLocalEngineManager::InternalOpen();
  TCVLServerSystemSessionManager* log = OpenSystemSession(u"LogManager", u"Log Manager Session");
  {
    // FLogSessionManager is set under FLogSection because LogServerEvent and LogSessionEvent read
    // it from other threads under the same mutex.
    std::lock_guard<std::mutex> lock(FLogSection);
    FLogSessionManager = log;
  }
  FJobSessionManager = OpenSystemSession(u"JobManager", u"Job Manager Session");
  CheckForJobsToRun(true);
  StartServer();
  // Seconds become milliseconds, with one second as the least: 30 gives 30000, while 0 or a
  // negative setting gives 1000.
  FDeadSessionTimer->SetInterval(static_cast<uint32_t>(FDeadSessionInterval > 0 ? FDeadSessionInterval : 1) *
                                 1000);
  FDeadSessionTimer->SetOnTimer([this](TCVLBaseObject*) {
    // The walk can still raise outside its own handlers, for instance while stepping through the
    // registry; such a failure is logged here rather than let out into the timer's thread.
    try {
      CheckForDeadServerUserSessionManagers();
    } catch (const std::exception& E) {
      HandleServerException(E, kFunctionDeadSessions);
    }
  });
  FDeadSessionTimer->SetEnabled(true);
  FJobTimer->SetInterval(kJobTimerInterval);
  FJobTimer->SetOnTimer([this](TCVLBaseObject*) { CheckForJobsToRun(false); });
  FJobTimer->SetEnabled(true);
}

// Takes the server down in dependency order. The job timer goes first so that no new run begins
// while WaitForJobsToRun waits, and the job session is freed only after that wait. The log session
// is the last one freed, since the steps before it still write events.
void TCVLServerEngineManager::InternalClose() {
  TCVLStepRunner steps;
  steps.Run([&] { FJobTimer->SetEnabled(false); });
  if (FJobSessionManager != nullptr) {
    steps.Run([&] { WaitForJobsToRun(); });
    FreeSystemSession(FJobSessionManager);
  }
  steps.Run([&] { FDeadSessionTimer->SetEnabled(false); });
  // Every connection's thread ends its session itself, all at the same
  // time; the sessions left without a connection go next. Their logouts
  // are written to the log without forcing each to disk (a thousand forces
  // one after the other took seconds): the log is forced once, after them.
  FStopping = true;
  // Cleared on each way out, also when Finish raises, so that after another Open the sessions
  // force their log events to disk again.
  TCVLScopeExit stopped([&] { FStopping = false; });
  steps.Run([&] { StopServer(); });
  FreeUserSessions();
  TCVLServerSystemSessionManager* log = nullptr;
  {
    std::lock_guard<std::mutex> lock(FLogSection);
    // The mutex is held for the swap only. From then on LogServerEvent finds null and drops its
    // events, so nothing writes to a session being freed. FreeSystemSession must run outside the
    // lock: a failure there is logged through LogServerEvent, which takes the same non-recursive
    // mutex.
    std::swap(log, FLogSessionManager);
  }
  if (log != nullptr && log->GetLogManager() != nullptr)
    steps.Run([&] { log->GetLogManager()->ForceToDisk(); });
  FreeSystemSession(log);
  steps.Run([&] { TCVLLocalEngineManager::InternalClose(); });
  steps.Finish();
}

// ---- Listening -------------------------------------------------------------------------

void TCVLServerEngineManager::StartServer() {
  if (FServerSocket->GetOpened()) return;
  try {
    // The settings are copied to the socket at each start, so values changed while the server was
    // stopped take effect with the next StartServer.
    FServerSocket->SetAddress(FAddress);
    FServerSocket->SetPort(FPort);
    FServerSocket->SetThreadCacheSize(FThreadCacheSize);
    FServerSocket->SetMaxNumThreads(FMaxConnections);
    TCVLServerSocketWrapper& wrapper = FServerSocket->GetServerSocketWrapper();
    // The socket calls this when it needs a thread for a connection and receives the new object
    // through the reference parameter. The wrapper captured by reference belongs to FServerSocket,
    // which this engine owns.
    wrapper.SetOnGetThread([this, &wrapper](TCVLBaseObject*, TCVLServerClientThread*& Thread) {
      Thread = new TCVLServerEngineThread(*this, &wrapper);
    });
    FServerSocket->Open(false);
    // The start time is stored before FListening, so a thread in GetUpTime that sees FListening
    // set also finds the time of this start and not an older one or zero.
    FStartTime = CurrentTimeStamp(false, GetEnvironment());
    FListening = true;
  } catch (const std::exception& E) {
    const std::u16string text =
        FormatString(u"The %s %s cannot be started (%s)", {u"Corvalith", u"server", ExceptionText(E)});
    // Logged as well as raised: the event reaches the server's log even if the caller drops the
    // exception.
    LogServerEvent(kLogError, kFunctionStartServer, kErrorServerStartStop, text);
    throw ECVLException(kErrorServerStartStop, text);
  }
  LogServerEvent(kLogInformation, kFunctionStartServer, 0, std::u16string());
}

void TCVLServerEngineManager::StopServer() {
  if (!FServerSocket->GetOpened()) return;
  // Cleared before the socket closes, so GetUpTime answers -1 and GetListeningPort 0 while the
  // connections are still ending.
  FListening = false;
  try {
    FServerSocket->Close();
  } catch (const std::exception& E) {
    const std::u16string text =
        FormatString(u"The %s %s cannot be stopped (%s)", {u"Corvalith", u"server", ExceptionText(E)});
    LogServerEvent(kLogError, kFunctionStopServer, kErrorServerStartStop, text);
    throw ECVLException(kErrorServerStartStop, text);
  }
  LogServerEvent(kLogInformation, kFunctionStopServer, 0, std::u16string());
}

int64_t TCVLServerEngineManager::GetUpTime() {
  if (!FListening) return -1;
  // Time stamps count milliseconds, and the division drops the fraction: 90500 ms of listening is
  // reported as 90 seconds.
  return (CurrentTimeStamp(false, GetEnvironment()) - FStartTime.load()) / 1000;
}

int32_t TCVLServerEngineManager::GetListeningPort() {
  if (!FListening) return 0;
  return FServerSocket->GetServerSocketWrapper().GetLocalPort();
}

// Copies the slot pointers under the list's mutex and reads the states afterwards, each under its
// slot's own mutex, so the two kinds of lock are not held together here. The shared pointers keep
// a slot alive when its session leaves the list in between; such a session may still appear in the
// result.
std::vector<TCVLServerSessionState> TCVLServerEngineManager::GetPublishedSessions() {
  std::vector<std::shared_ptr<TCVLServerSessionSlot>> slots;
  {
    std::lock_guard<std::mutex> lock(FPublishedMutex);
    slots.reserve(FPublishedSessions.size());
    for (const auto& [handle, slot] : FPublishedSessions) slots.push_back(slot);
  }
  std::vector<TCVLServerSessionState> states;
  states.reserve(slots.size());
  for (const std::shared_ptr<TCVLServerSessionSlot>& slot : slots) {
    std::lock_guard<std::mutex> lock(slot->Mutex);
    states.push_back(slot->State);
  }
  return states;
}

void TCVLServerEngineManager::AddPublishedSession(int32_t Handle,
                                                  std::shared_ptr<TCVLServerSessionSlot> Slot) {
  std::lock_guard<std::mutex> lock(FPublishedMutex);
  // A slot already listed under this handle is replaced; its former session then cannot remove the
  // new entry, because RemovePublishedSession compares the slot.
  FPublishedSessions[Handle] = std::move(Slot);
}

void TCVLServerEngineManager::RemovePublishedSession(int32_t Handle,
                                                     const TCVLServerSessionSlot* Slot) noexcept {
  std::lock_guard<std::mutex> lock(FPublishedMutex);
  if (const auto found = FPublishedSessions.find(Handle);
      found != FPublishedSessions.end() && found->second.get() == Slot)
    FPublishedSessions.erase(found);
}

int32_t TCVLServerEngineManager::GetSessionCount() {
  int32_t count = 0;
  BeginSessionManagerLoop();
  // The loop over the registry is ended by a scope exit, so an exception while counting does not
  // leave it begun.
  TCVLScopeExit end([&] { EndSessionManagerLoop(); });
  int32_t handle = 0;
  TCVLEngineSessionManager* session = nullptr;
  while (NextSessionManager(handle, session, 0, false, 0))
    if (dynamic_cast<TCVLServerUserSessionManager*>(session) != nullptr) ++count;
  return count;
}

// Both limits are checked before anything is counted, under one lock, so two logins at once cannot
// share the last slot. With 4096 connections and a reserve of 16, open is 4080 for an ordinary
// user: at 4080 logged-in sessions he is refused and told that 16 are left, while an administrator
// gets in until 4096. The limit per user holds for administrators too.
std::u16string TCVLServerEngineManager::TakeLoginSlot(const std::u16string& UserName, bool Administrator) {
  // The upper-case name is the key, so differently cased spellings of one user share a count;
  // ReleaseLoginSlot must form it the same way.
  const std::u16string key = UpperCaseString(UserName);
  const int32_t perUser = FMaxUserConnections.load();
  const int32_t open = FMaxConnections - (Administrator ? 0 : FAdminReserveConnections.load());
  std::lock_guard<std::mutex> lock(FLoginSlotsMutex);
  const auto found = FLoginSlots.find(key);
  const int32_t held = found != FLoginSlots.end() ? found->second : 0;
  if (held >= perUser)
    return FormatString(u"The user %s holds the most sessions one user may hold (%s)",
                        {UserName, IntToString(perUser)});
  if (FLoginSlotsTaken >= open)
    return FormatString(u"The server's remaining %s connections are kept for administrators",
                        {IntToString(FMaxConnections - FLoginSlotsTaken)});
  // The map comes first because adding an entry can raise; the total is then still unchanged.
  // FLoginSlotsTaken stays the sum of the counts in the map.
  ++FLoginSlots[key];
  ++FLoginSlotsTaken;
  return std::u16string();
}

void TCVLServerEngineManager::ReleaseLoginSlot(const std::u16string& UserName) noexcept {
  try {
    std::lock_guard<std::mutex> lock(FLoginSlotsMutex);
    const auto found = FLoginSlots.find(UpperCaseString(UserName));
    // A user without an entry holds no slot, so the total is left alone too.
    if (found == FLoginSlots.end()) return;
    // The entry goes with its last slot, which keeps the map to users who are logged in.
    if (--found->second <= 0) FLoginSlots.erase(found);
    --FLoginSlotsTaken;
  } catch (...) {  // NOLINT(bugprone-empty-catch): an upper-case copy that cannot be made counts on
  }
}

int32_t TCVLServerEngineManager::GetConnectedSessionCount() {
  int32_t count = 0;
  BeginSessionManagerLoop();
  TCVLScopeExit end([&] { EndSessionManagerLoop(); });
  int32_t handle = 0;
  TCVLEngineSessionManager* session = nullptr;
  while (NextSessionManager(handle, session, 0, false, 0))
    if (auto* user = dynamic_cast<TCVLServerUserSessionManager*>(session);
        user != nullptr && user->GetConnected())
      ++count;
  return count;
}

bool TCVLServerEngineManager::CheckAddress(const std::u16string& Address) {
  return CheckServerAddress(Address, *FAuthorizedAddresses, *FBlockedAddresses);
}

// ---- The server's log ---------------------------------------------------------------------

void TCVLServerEngineManager::LogServerEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                                             const std::u16string& Message) noexcept {
  try {
    // The mutex is held during the write, so InternalClose cannot take the session away in the
    // middle of it. Before the log session is opened and after it is taken away the event is
    // dropped. LogEvent must not lead back here on the same thread, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(FLogSection);
    if (FLogSessionManager != nullptr)
      FLogSessionManager->LogEvent(Category, FunctionCode, ErrorCode, Message);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the event being logged is the one that goes on
  }
}

void TCVLServerEngineManager::LogSessionEvent(const TCVLLogEvent& Event) noexcept {
  try {
    std::lock_guard<std::mutex> lock(FLogSection);
    if (FLogSessionManager != nullptr) FLogSessionManager->LogEventOf(Event);
  } catch (...) {  // NOLINT(bugprone-empty-catch): never raises
  }
}

// An engine error is logged with its own code and message, anything else with the general server
// error code and its converted text. Building that text can raise as well, which is why the whole
// body stands inside the try.
void TCVLServerEngineManager::HandleServerException(const std::exception& E, int32_t FunctionCode) noexcept {
  try {
    const auto* engine = dynamic_cast<const ECVLException*>(&E);
    LogServerEvent(kLogError, FunctionCode,
                   engine != nullptr ? engine->GetErrorCode() : kServerGeneralErrorCode,
                   engine != nullptr ? engine->GetErrorMsg() : ExceptionText(E));
  } catch (...) {  // NOLINT(bugprone-empty-catch): never raises
  }
}

// ---- Events ---------------------------------------------------------------------------------

void TCVLServerEngineManager::DoSessionManagerEvent(TCVLServerSessionManagerEventType EventType,
                                                    TCVLServerSessionManager& SessionManager) {
  if (FOnSessionManagerEvent) FOnSessionManagerEvent(EventType, SessionManager);
}

bool TCVLServerEngineManager::DoSessionManagerLoginEvent(const std::u16string& UserName,
                                                         const std::u16string& Password,
                                                         const std::u16string& ProcessName, int32_t ThreadID,
                                                         Currency Version, int32_t Build) {
  // Without a handler the login is allowed; a handler can refuse it by clearing the flag it gets
  // by reference.
  bool allow = true;
  if (FOnSessionManagerLoginEvent)
    FOnSessionManagerLoginEvent(UserName, Password, ProcessName, ThreadID, Version, Build, allow);
  return allow;
}

void TCVLServerEngineManager::DoServerTrace(TCVLServerThread& Thread, TCVLCommsTrace& Trace) {
  // Leaves before the client's identity is gathered when nobody listens.
  if (!FOnServerEngineManagerTraceEvent) return;
  FOnServerEngineManagerTraceEvent(Thread.GetClientBuild(), Thread.GetClientType(), Thread.GetClientVersion(),
                                   Thread.GetClientAddress(), Thread.GetClientProcessName(),
                                   Thread.GetClientName(), Thread.GetClientDescription(),
                                   Thread.GetClientThreadID(), Thread.GetClientEncrypted(), Trace);
}

void TCVLServerEngineManager::ServerRequestDone(TCVLSessionManager& Session) noexcept {
  if (auto* user = dynamic_cast<TCVLServerUserSessionManager*>(&Session)) user->PublishAfterRequest();
}

void TCVLServerEngineManager::DoServerEngineManagerProcedureEvent(
    TCVLServerEngineManagerProcedure& Procedure) {
  if (FOnServerEngineManagerProcedureEvent) FOnServerEngineManagerProcedureEvent(Procedure);
}

// ---- Sessions of the connections ----------------------------------------------------------------

TCVLSessionManager* TCVLServerEngineManager::ConnectServerSession(TCVLCommsRequest& Request,
                                                                  TCVLServerThread& Thread) {
  // Made with its registry lock held, so no other thread can lock the session while it is being
  // filled, opened and attached. The unique_ptr covers the failures of the steps that follow.
  auto session = std::make_unique<TCVLServerUserSessionManager>(this, true);
  // Freed on failure with its lock.
  session->SetReleaseLockOnFree(true);
  // The fields are read from the request before Open and Connect, so a malformed request fails
  // before the session is named or attached.
  ReadConnectSessionFields(Request.GetReadStream(), Thread.GetClientVersion(), *session);
  session->Open(Thread.GetClientProcessName(), Thread.GetClientName(), Thread.GetClientDescription());
  session->Connect(Thread);
  return session.release();  // registered; the caller unlocks it
}

// Gives a connection its session for a request. Null stands for an unknown handle, a lock not
// obtained within the wait, and a session that is not a client's. Unlike LockUserSession it does
// not cancel a request that is running. With Lock set, the caller has to unlock the session it
// gets.
TCVLSessionManager* TCVLServerEngineManager::AcquireServerSession(int32_t Handle, bool Lock) {
  TCVLEngineSessionManager* found = nullptr;
  try {
    if (!FindSessionManager(Handle, found, Lock, kSessionWait, false, {}, {}, {}, 0)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;  // its lock could not be had in time
  }
  if (dynamic_cast<TCVLServerUserSessionManager*>(found) != nullptr) return found;
  if (Lock) UnlockSessionManager(found);
  return nullptr;
}

// Used by the paths that end a session, which is why a running request is cancelled rather than
// waited out. An exception from the lookup passes through, so callers need a handler. On success
// the lock passes to the caller.
TCVLServerUserSessionManager* TCVLServerEngineManager::LockUserSession(int32_t Handle) {
  TCVLEngineSessionManager* found = nullptr;
  if (Handle == 0 || !FindSessionManager(Handle, found, true, kSessionWait, true, {}, {}, {}, 0))
    return nullptr;
  if (auto* user = dynamic_cast<TCVLServerUserSessionManager*>(found)) return user;
  UnlockSessionManager(found);
  return nullptr;
}

// Attaches a client that lost its connection to the session it had. False means that no session
// fits and nothing was changed. The session is unlocked on each way out after the lookup, success
// included.
bool TCVLServerEngineManager::ReconnectServerSession(TCVLServerThread& Thread, int32_t Handle,
                                                     bool& LoggedIn) {
  if (Handle == 0) return false;
  TCVLEngineSessionManager* found = nullptr;
  if (!FindSessionManager(Handle, found, true, kSessionWait, true, Thread.GetClientUniqueID(), {}, {}, 0))
    return false;
  TCVLScopeExit unlock([&] { UnlockSessionManager(found); });
  // The client's thread number is widened through uint32_t so that it is not sign-extended: -1
  // compares as 4294967295, not as a 64-bit value with all bits set.
  auto* user = dynamic_cast<TCVLServerUserSessionManager*>(found);
  // The whole identity must match: the unique identifier found it.
  if (user == nullptr ||
      user->GetThreadID() != static_cast<uintptr_t>(static_cast<uint32_t>(Thread.GetClientThreadID())) ||
      user->GetName() != Thread.GetClientName() || user->GetProcessName() != Thread.GetClientProcessName())
    return false;
  // A connection that still holds the session has lost its client.
  if (TCVLServerThread* previous = user->GetThread(); previous != nullptr && previous != &Thread)
    user->Disconnect();
  // Once attached here, the session is out of reach for the old connection: when its thread ends,
  // DisconnectServerSession and EndServerSession see another serving thread and leave the session
  // alone.
  user->Connect(Thread);
  LoggedIn = user->GetLoggedIn();
  return true;
}

// Takes ownership of a session that the caller has locked; the pointer must not be used
// afterwards, even when this raises. Logout, detaching and closing are separate steps, and the
// lock is released by the deletion.
void TCVLServerEngineManager::FreeUserSession(TCVLServerUserSessionManager* Session, bool CloseConnection) {
  std::unique_ptr<TCVLServerUserSessionManager> owned(Session);
  owned->SetReleaseLockOnFree(true);
  TCVLStepRunner steps;
  steps.Run([&] { owned->Logout(); });
  steps.Run([&] { owned->Disconnect(CloseConnection); });
  steps.Run([&] { owned->Close(); });
  // Deleted before Finish, so an error raised there leaves with the session already freed and
  // unlocked.
  owned.reset();
  steps.Finish();
}

void TCVLServerEngineManager::LogoutServerSession(TCVLSessionManager& Session) {
  auto* user = dynamic_cast<TCVLServerUserSessionManager*>(&Session);
  if (user == nullptr) {
    Session.Logout();
    return;
  }
  // The logout raises before anything else changed: the session stays.
  user->Logout();
  // Session no longer exists after this call. The second Logout inside finds nobody logged in and
  // does nothing, and false keeps the connection open for the reply to the logout.
  FreeUserSession(user, false);
}

// Detaches the session of Handle and then either keeps it for a reconnect or frees it, depending
// on whether a user is logged in. True also covers a session left untouched because another
// connection serves it by now.
bool TCVLServerEngineManager::DisconnectServerSession(int32_t Handle) noexcept {
  try {
    TCVLServerUserSessionManager* session = LockUserSession(Handle);
    if (session == nullptr) return false;
    {
      // From here the lock is given back on each exit, until Release hands that duty to the
      // deletion of the session below.
      TCVLScopeExit unlockOnFailure([&] { session->Unlock(); });
      TCVLServerThread* serving = session->GetThread();
      if (tEndingThread != nullptr && serving != nullptr && serving != tEndingThread) return true;
      // The connection is closed except when this very thread is serving a connect on it: then
      // serving equals tConnectingThread and the argument is false. Outside a connect
      // tConnectingThread is null, so the argument is true.
      session->Disconnect(serving == nullptr || serving != tConnectingThread);
      if (session->GetLoggedIn()) return true;  // kept as a dead session, unlocked
      unlockOnFailure.Release();
    }
    // A session without a login has nothing worth reconnecting to, so it is closed and deleted at
    // once, its lock released with it.
    std::unique_ptr<TCVLServerUserSessionManager> owned(session);
    owned->SetReleaseLockOnFree(true);
    TCVLScopeExit free([&] { owned.reset(); });
    owned->Close();
    return true;
  } catch (const std::exception& E) {
    HandleServerException(E, kFunctionDisconnect);
    return false;
  }
}

bool TCVLServerEngineManager::EndServerSession(int32_t Handle) noexcept {
  try {
    TCVLServerUserSessionManager* session = LockUserSession(Handle);
    if (session == nullptr) return false;
    TCVLServerThread* serving = session->GetThread();
    // The session was taken up by another connection while this one was ending, so only the lock
    // is given back.
    if (tEndingThread != nullptr && serving != nullptr && serving != tEndingThread) {
      session->Unlock();
      return true;
    }
    FreeUserSession(session, true);
    return true;
  } catch (const std::exception& E) {
    HandleServerException(E, kFunctionRemove);
    return false;
  }
}

// Unlike EndServerSession this does not look at who serves the session: one in use by a connection
// is removed too, and that connection is closed. False means not found or failed, and a failure is
// logged.
bool TCVLServerEngineManager::RemoveServerSession(int32_t Handle) noexcept {
  try {
    TCVLServerUserSessionManager* session = LockUserSession(Handle);
    if (session == nullptr) return false;
    FreeUserSession(session, true);
    return true;
  } catch (const std::exception& E) {
    HandleServerException(E, kFunctionRemove);
    return false;
  }
}

// Walks the registry by handle and begins a new loop for each step, so the loop is not held while
// LockUserSession waits. The handle keeps the position: a session that cannot be locked or freed
// is logged and passed over instead of being tried again.
void TCVLServerEngineManager::FreeUserSessions() noexcept {
  for (int32_t handle = 0;;) {
    {
      BeginSessionManagerLoop();
      TCVLScopeExit end([&] { EndSessionManagerLoop(); });
      TCVLEngineSessionManager* next = nullptr;
      if (!NextSessionManager(handle, next, 0, false, 0)) return;
    }
    try {
      if (TCVLServerUserSessionManager* user = LockUserSession(handle)) FreeUserSession(user, true);
    } catch (const std::exception& E) {
      HandleServerException(E, kFunctionRemove);
    }
  }
}

// Removes detached sessions that are too old or too many. All ages are measured against one time
// stamp taken at the start of the walk.
void TCVLServerEngineManager::CheckForDeadServerUserSessionManagers() {
  int32_t handle = 0;
  int32_t dead = 0;
  const int64_t now = CurrentTimeStamp(false, GetEnvironment());
  for (;;) {
    // The next handle of the registry; the session itself is looked up
    // again under its lock (another thread may free it meanwhile).
    {
      BeginSessionManagerLoop();
      TCVLScopeExit end([&] { EndSessionManagerLoop(); });
      TCVLEngineSessionManager* next = nullptr;
      if (!NextSessionManager(handle, next, 0, false, 0)) return;
    }
    try {
      TCVLEngineSessionManager* found = nullptr;
      // LockUserSession is not used here, as it would cancel the running request of a client that
      // is still connected. The short wait keeps one busy session from holding up the walk for
      // long.
      if (!FindSessionManager(handle, found, true, kDeadSessionWait, false, {}, {}, {}, 0)) continue;
      auto* user = dynamic_cast<TCVLServerUserSessionManager*>(found);
      if (user == nullptr || user->GetConnected()) {
        UnlockSessionManager(found);
        continue;
      }
      ++dead;
      // Whole seconds are compared, and the limit itself is still kept: with 300, a session
      // detached for 300999 ms counts 300 seconds and stays, at 301000 ms it goes. An expiration
      // of 0 or less switches the age check off.
      const bool expired = FDeadSessionExpiration > 0 && (now - user->GetLastConnected()) / 1000 >
                                                             static_cast<int64_t>(FDeadSessionExpiration);
      // Sessions count in the order of the walk: with a limit of 64, the 65th dead session met is
      // removed however recently it was attached.
      if (dead <= FMaxDeadSessions && !expired) {
        UnlockSessionManager(found);
        continue;
      }
      // Caught separately so that a failed removal is logged under the remove function, and other
      // failures of the walk under the dead-session function.
      try {
        FreeUserSession(user, true);
      } catch (const std::exception& E) {
        HandleServerException(E, kFunctionRemove);
      }
    } catch (const std::exception& E) {
      HandleServerException(E, kFunctionDeadSessions);
    }
  }
}

}  // namespace cvl
