// The sessions of a server engine: the user session of a remote client, the
// system sessions of the log and the jobs, the job sessions, and the job
// thread that runs one job on a session of its own.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "client_server/cvlserver_engine.h"
#include "config/cvlconfig.h"
#include "config/cvljobs.h"
#include "config/cvlusers.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlrandom.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"

namespace cvl {

namespace {

constexpr int32_t kErrorSessionCurrent = 1108;
constexpr int32_t kFunctionDisconnect = 6;
constexpr int32_t kFunctionExecuteJob = 94;
// How old the statistics a client's session published may grow while it
// goes on with requests.
constexpr std::chrono::seconds kStatisticsAge{1};

int64_t Now(TCVLServerSessionManager& Session) {
  return CurrentTimeStamp(false, Session.GetEngineManager()->GetEnvironment());
}

}  // namespace

// ---- Every server session ----------------------------------------------------------

TCVLServerSessionManager::TCVLServerSessionManager(TCVLServerEngineManager* EngineManager, bool AcquireLock)
    : TCVLMixedSessionManager(EngineManager, AcquireLock),
      FServerEngine(EngineManager),
      FCreated(CurrentTimeStamp(false, EngineManager->GetEnvironment())) {
  SetLocalObjectFactory(EngineManager->GetObjectFactory());
  SetSecuritySettings(EngineManager->GetSecuritySettings());
}

std::unique_ptr<TCVLSessionCachedUpdatesManager> TCVLServerSessionManager::CreateCachedUpdatesManager() {
  return nullptr;
}

std::vector<TCVLServerSessionState> TCVLServerSessionManager::GetServerSessionStates() {
  return FServerEngine->GetPublishedSessions();
}

void TCVLServerSessionManager::SessionNotFoundError(int32_t Handle) {
  throw ECVLException(
      kErrorSessionNotPresent,
      FormatString(u"The session ID %s is no longer present on the server", {IntToString(Handle)}));
}

void TCVLServerSessionManager::SessionCurrentError(int32_t Handle) {
  throw ECVLException(
      kErrorSessionCurrent,
      FormatString(u"The current session ID %s cannot be disconnected or removed", {IntToString(Handle)}));
}

void TCVLServerSessionManager::CheckSessionControl(const char16_t* Statement, int32_t SessionID) {
  const std::u16string operation = std::u16string(Statement) + u" " + IntToString(SessionID);
  CheckLoggedIn(operation);
  CheckAdministrator(operation);
}

void TCVLServerSessionManager::ResetServerSessionStatistics(int32_t SessionID) {
  CheckSessionControl(u"RESET SERVER SESSION STATISTICS", SessionID);
}

// ---- The user session ------------------------------------------------------------------

TCVLServerUserSessionManager::TCVLServerUserSessionManager(TCVLServerEngineManager* EngineManager,
                                                           bool AcquireLock)
    : TCVLServerSessionManager(EngineManager, AcquireLock),
      FLastConnected(GetCreated()),
      FPublished(std::make_shared<TCVLServerSessionSlot>()) {
  FEmptyFingerprint = LocksFingerprint();  // no database open: the fingerprint of empty lists
  FLocksFingerprint = FEmptyFingerprint;
  FStatisticsFingerprint = FEmptyFingerprint;
  Publish();
}

// Out of the registry first: the walks of other threads call GetThreadID and
// IncludeInScans until then.
TCVLServerUserSessionManager::~TCVLServerUserSessionManager() {
  ReleaseLoginSlot();
  GetServerEngine().RemovePublishedSession(FPublishedHandle, FPublished.get());
  GetEngineManager()->RemoveSessionManager(this, GetReleaseLockOnFree());
}

void TCVLServerUserSessionManager::Open(const std::u16string& ProcessName, const std::u16string& SessionName,
                                        const std::u16string& SessionDescription) {
  if (FNamed) return;
  SetNames(ProcessName, SessionName, SessionDescription);
  FNamed = true;
  Publish();
  GetServerEngine().AddPublishedSession(GetHandle(), FPublished);
  FPublishedHandle = GetHandle();
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meOpen, *this);
}

void TCVLServerUserSessionManager::Close() {
  TCVLScopeExit report(
      [this] { GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meClose, *this); });
  FNamed = false;
  if (GetOpened()) TCVLMixedSessionManager::Close();
  if (!GetLoggedIn()) ReleaseLoginSlot();
}

void TCVLServerUserSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  // The local session opens for the login, and closes again when the login
  // fails: a client that has not logged in holds only its name.
  const bool opening = !GetOpened();
  if (opening) TCVLMixedSessionManager::Open(GetProcessName(), GetName(), GetDescription());
  try {
    TCVLMixedSessionManager::Login(UserName, Password);
    TakeLoginSlot();
  } catch (...) {
    if (opening && !GetLoggedIn()) {
      try {
        TCVLMixedSessionManager::Close();
      } catch (...) {  // NOLINT(bugprone-empty-catch): the login's own error goes on
      }
    }
    throw;
  }
  Publish();
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meLogin, *this);
}

// Counted after the password was checked: a refused login holds nothing. A
// login over the limits is undone and refused with the connection error, not
// the login error, so that the login guard does not count it as a wrong
// password.
void TCVLServerUserSessionManager::TakeLoginSlot() {
  TCVLUser* user = GetCurrentUser();
  if (user == nullptr || !FLoginSlotUser.empty()) return;
  const std::u16string name = user->GetName();
  const std::u16string refused = GetServerEngine().TakeLoginSlot(name, AdministratorUser(user));
  if (refused.empty()) {
    FLoginSlotUser = name;
    return;
  }
  TCVLMixedSessionManager::Logout();
  throw ECVLException(kErrorCannotConnect, FormatString(u"Login refused (%s)", {refused}));
}

void TCVLServerUserSessionManager::ReleaseLoginSlot() noexcept {
  if (FLoginSlotUser.empty()) return;
  GetServerEngine().ReleaseLoginSlot(FLoginSlotUser);
  FLoginSlotUser.clear();
}

void TCVLServerUserSessionManager::CheckLoginAccepted(TCVLUser& User, const std::u16string& Password) {
  if (Password == kDefaultAdminPassword && SameString(User.GetName(), u"Administrator"))
    LoginError(
        u"The user Administrator has the built-in password, which a remote login may not use: set "
        u"AdminPassword in the server's settings file before the configuration is made, or change the "
        u"password with ALTER USER");
}

void TCVLServerUserSessionManager::Logout() {
  if (!GetLoggedIn()) return;
  TCVLMixedSessionManager::Logout();
  ReleaseLoginSlot();
  Publish();
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meLogout, *this);
}

void TCVLServerUserSessionManager::CancelProgress() {
  if (TCVLServerThread* thread = FThread.load(); thread != nullptr) thread->ShutdownConnection();
}

uintptr_t TCVLServerUserSessionManager::GetThreadID() {
  return static_cast<uintptr_t>(static_cast<uint32_t>(FThreadID.load()));
}

bool TCVLServerUserSessionManager::IncludeInScans() {
  return true;
}

bool TCVLServerUserSessionManager::ForceLogEvents() {
  return !GetServerEngine().GetStopping();
}

void TCVLServerUserSessionManager::AssignLogEvent(TCVLLogEvent& Event) {
  TCVLMixedSessionManager::AssignLogEvent(Event);
  if (Event.FunctionCode == kServerConnectCode || Event.FunctionCode == kServerReconnectCode ||
      Event.FunctionCode == kFunctionDisconnect) {
    Event.Version = FVersion;
    Event.Build = FBuild;
  }
  Event.ThreadID = FThreadID.load();
  Event.Address = FAddress;
  Event.Encrypted = FEncrypted;
}

void TCVLServerUserSessionManager::DisconnectServerSession(int32_t SessionID) {
  CheckSessionControl(u"DISCONNECT SERVER SESSION", SessionID);
  if (SessionID == GetHandle()) SessionCurrentError(SessionID);
  if (!GetServerEngine().DisconnectServerSession(SessionID)) SessionNotFoundError(SessionID);
}

void TCVLServerUserSessionManager::RemoveServerSession(int32_t SessionID) {
  CheckSessionControl(u"REMOVE SERVER SESSION", SessionID);
  if (SessionID == GetHandle()) SessionCurrentError(SessionID);
  if (!GetServerEngine().RemoveServerSession(SessionID)) SessionNotFoundError(SessionID);
}

void TCVLServerUserSessionManager::Publish() noexcept {
  try {
    TCVLServerSessionState state;
    state.Handle = GetHandle();
    state.Name = GetName();
    state.Description = GetDescription();
    state.ProcessName = GetProcessName();
    state.UserName = GetCurrentUserName();
    state.Created = GetCreated();
    state.LastConnected = FLastConnected.load();
    state.Connected = GetConnected();
    state.Encrypted = FEncrypted;
    state.Address = FAddress;
    std::lock_guard<std::mutex> lock(FPublished->Mutex);
    state.Locks = std::move(FPublished->State.Locks);
    state.Statistics = std::move(FPublished->State.Statistics);
    FPublished->State = std::move(state);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the state published before stays
  }
}

void TCVLServerUserSessionManager::PublishAfterRequest() noexcept {
  try {
    // The lists are made anew only when they may differ from those
    // published: the lock list when its fingerprint changed, the
    // statistics when their files changed or their counters are a second
    // old. A request that changes neither costs two walks without a list.
    std::optional<std::shared_ptr<const TCVLLockList>> locks;
    if (const uint64_t fingerprint = LocksFingerprint(); fingerprint != FLocksFingerprint) {
      TCVLLockList taken = TakeLocks();
      locks = taken.empty() ? nullptr : std::make_shared<const TCVLLockList>(std::move(taken));
      FLocksFingerprint = fingerprint;
    }
    std::optional<std::shared_ptr<const TCVLStatisticsList>> statistics;
    const auto now = std::chrono::steady_clock::now();
    if (const uint64_t fingerprint = StatisticsFilesFingerprint();
        fingerprint != FStatisticsFingerprint ||
        (FStatisticsFingerprint != FEmptyFingerprint && now - FStatisticsPublished >= kStatisticsAge)) {
      TCVLStatisticsList taken = TakeStatistics();
      statistics = taken.empty() ? nullptr : std::make_shared<const TCVLStatisticsList>(std::move(taken));
      FStatisticsFingerprint = fingerprint;
      FStatisticsPublished = now;
    }
    std::u16string user = GetCurrentUserName();
    std::lock_guard<std::mutex> lock(FPublished->Mutex);
    if (user != FPublished->State.UserName) FPublished->State.UserName = std::move(user);
    if (locks) FPublished->State.Locks = std::move(*locks);
    if (statistics) FPublished->State.Statistics = std::move(*statistics);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the state published before stays
  }
}

void TCVLServerUserSessionManager::LogSessionEvent(int32_t FunctionCode) noexcept {
  try {
    if (GetOpened()) {
      LogEvent(kLogInformation, FunctionCode, 0, std::u16string());
      return;
    }
    // Its own log opens with it at the login: until then the server's log
    // session writes its events.
    TCVLLogEvent event;
    event.Category = kLogInformation;
    event.FunctionCode = FunctionCode;
    event.DateTime = Now(*this);
    AssignLogEvent(event);
    GetServerEngine().LogSessionEvent(event);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the attach or detach stands without its log event
  }
}

void TCVLServerUserSessionManager::Connect(TCVLServerThread& Thread) {
  if (FThread.load() == &Thread) return;
  Thread.SetSessionHandle(GetHandle());
  FAddress = Thread.GetClientAddress();
  FVersion = Thread.GetClientVersion();
  FBuild = Thread.GetClientBuild();
  FThreadID = Thread.GetClientThreadID();
  FEncrypted = Thread.GetClientEncrypted();
  FLastConnected = Now(*this);
  FThread = &Thread;
  Publish();
  LogSessionEvent(kServerConnectCode);
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meConnect, *this);
}

void TCVLServerUserSessionManager::Disconnect(bool CloseConnection) {
  TCVLServerThread* thread = FThread.load();
  if (thread == nullptr) return;
  LogSessionEvent(kFunctionDisconnect);
  if (CloseConnection) thread->ShutdownConnection();
  FLastConnected = Now(*this);
  thread->SetSessionHandle(0);
  FEncrypted = false;
  FThread = nullptr;
  Publish();
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meDisconnect, *this);
}

// ---- System sessions -----------------------------------------------------------------

TCVLServerSystemSessionManager::~TCVLServerSystemSessionManager() {
  GetEngineManager()->RemoveSessionManager(this, GetReleaseLockOnFree());
}

bool TCVLServerSystemSessionManager::IncludeInScans() {
  return false;
}

void TCVLServerSystemSessionManager::DisconnectServerSession(int32_t SessionID) {
  CheckSessionControl(u"DISCONNECT SERVER SESSION", SessionID);
  if (!GetServerEngine().DisconnectServerSession(SessionID)) SessionNotFoundError(SessionID);
}

void TCVLServerSystemSessionManager::RemoveServerSession(int32_t SessionID) {
  CheckSessionControl(u"REMOVE SERVER SESSION", SessionID);
  if (!GetServerEngine().RemoveServerSession(SessionID)) SessionNotFoundError(SessionID);
}

void TCVLServerSystemSessionManager::LoginSystemUser() {
  TCVLReadGuard read(*GetConfigManager());
  SetCurrentUser(GetConfig()->GetSystemUser());
}

void TCVLServerSystemSessionManager::LogoutSystemUser() {
  SetCurrentUser(nullptr);
}

void TCVLServerSystemSessionManager::LoginJobUser(const std::u16string& UserName) {
  {
    TCVLReadGuard read(*GetConfigManager());
    SetCurrentUser(GetConfig()->GetUsers()->FindByName(UserName, true));
  }
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meLogin, *this);
}

void TCVLServerSystemSessionManager::LogoutJobUser() {
  SetCurrentUser(nullptr);
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meLogout, *this);
}

TCVLServerJobSessionManager::~TCVLServerJobSessionManager() {
  GetEngineManager()->RemoveSessionManager(this, GetReleaseLockOnFree());
}

void TCVLServerJobSessionManager::Open(const std::u16string& ProcessName, const std::u16string& SessionName,
                                       const std::u16string& SessionDescription) {
  TCVLMixedSessionManager::Open(ProcessName, SessionName, SessionDescription);
  GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meOpen, *this);
}

void TCVLServerJobSessionManager::Close() {
  TCVLScopeExit report(
      [this] { GetServerEngine().DoSessionManagerEvent(TCVLServerSessionManagerEventType::meClose, *this); });
  TCVLMixedSessionManager::Close();
}

// ---- The job thread -------------------------------------------------------------------------

TCVLServerJobThread::TCVLServerJobThread(TCVLServerEngineManager& EngineManager,
                                         const std::u16string& JobName, const std::u16string& JobDescription,
                                         const std::u16string& RunUserName)
    : TCVLThread(TCVLThreadPriority::tpLower),
      FEngineManager(EngineManager),
      FJobName(JobName),
      FJobDescription(JobDescription),
      FRunUserName(RunUserName) {
  SetFreeOnTerminate(true);
}

// Every step of the end runs even when an earlier one failed; the job's
// in-progress mark is cleared last, so that a closing engine that waits for
// it finds the session gone.
void TCVLServerJobThread::Execute() {
  bool prepareFailed = false;
  try {
    auto session = std::make_unique<TCVLServerJobSessionManager>(&FEngineManager, false);
    TCVLStepRunner steps;
    try {
      session->Open(FEngineManager.GetSystemProcessName(), FJobName, FJobDescription);
      session->LoginJobUser(FRunUserName);
      if (TCVLJob* job = session->PrepareJob(FJobName); job != nullptr)
        session->ExecuteJob(*job);
      else
        prepareFailed = true;
    } catch (const std::exception& E) {
      FEngineManager.HandleServerException(E, kFunctionExecuteJob);
    }
    steps.Run([&] {
      if (session->GetLoggedIn()) session->LogoutJobUser();
    });
    steps.Run([&] { session->Close(); });
    steps.Run([&] { session.reset(); });
    steps.Finish();
  } catch (const std::exception& E) {
    FEngineManager.HandleServerException(E, kFunctionExecuteJob);
  }
  // Once the job is marked finished, a stopping engine may let the process
  // end: the thread's libcrypto state goes first.
  ReleaseThreadRandomState();
  FEngineManager.JobFinished(FJobName, prepareFailed);
}

}  // namespace cvl
