// The engine of a server: the engine manager that listens for clients and
// the sessions it runs for them.
//
// Opening the server engine opens the local engine, makes two system
// sessions (one writes the server's log events, one controls the jobs),
// starts listening and starts two timers: one removes dead sessions, one
// starts the scheduled jobs, each on a job thread with a job session of its
// own logged in as the job's run user. Every connection's server thread
// reaches its sessions through this engine (TCVLServerThreadOwner): a user
// session per client, made at connect, attached to the connection that
// serves it and kept, detached, across a lost connection until the client
// reconnects, logs out, or the dead-session check removes it.
//
// Sessions are registered in the engine's session registry and freed by
// whoever removes them (delete unregisters them); every change to a user
// session happens under its registry lock.
//
// Thread-safety: the connection threads, the two timers, the job threads and
// the application's thread all come here. Settings and event handlers are
// set before Open. The event handlers are called from any of those threads,
// at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_server/cvlmixed.h"
#include "client_server/cvlserver.h"
#include "evaluator/cvllocalengine.h"
#include "local/cvllocalsession.h"

namespace cvl {

class TCVLJob;
class TCVLLocalObjectFactory;
class TCVLServerEngineManager;
class TCVLServerSessionManager;
class TCVLServerSocket;
class TCVLStringsList;
class TCVLThreadTimer;

/// What a session event reports.
enum class TCVLServerSessionManagerEventType : uint8_t {
  meOpen = 0,
  meConnect = 1,
  meLogin = 2,
  meLogout = 3,
  meDisconnect = 4,
  meClose = 5,
};

using TCVLServerSessionManagerEvent = std::function<void(TCVLServerSessionManagerEventType EventType,
                                                         TCVLServerSessionManager& SessionManager)>;
/// The login of a client: Allow (true on entry) refuses it when cleared.
using TCVLServerSessionManagerLoginEvent = std::function<void(
    const std::u16string& UserName, const std::u16string& Password, const std::u16string& ProcessName,
    int32_t ThreadID, Currency Version, int32_t Build, bool& Allow)>;
/// A client's server procedure call: the handler reads the name and
/// parameters, sets the output parameters and may send messages to the
/// client through the procedure object.
using TCVLServerEngineManagerProcedureEvent =
    std::function<void(TCVLServerEngineManagerProcedure& Procedure)>;
/// One trace record with the identity of the client it belongs to.
using TCVLServerEngineManagerTraceEvent = std::function<void(
    int32_t ClientBuild, const std::u16string& ClientType, Currency ClientVersion,
    const std::u16string& Address, const std::u16string& ProcessName, const std::u16string& SessionName,
    const std::u16string& SessionDescription, int32_t ThreadID, bool Encrypted, TCVLCommsTrace& Trace)>;

/// Whether a client at Address (dotted text) may connect: it must match a
/// pattern of Authorized ("*" any run of characters) and none of Blocked.
/// An empty authorized list allows nothing.
bool CheckServerAddress(const std::u16string& Address, const TCVLStringsList& Authorized,
                        const TCVLStringsList& Blocked);

// ---- Sessions -----------------------------------------------------------------

/// What a client's session published for the sessions tables, under a lock
/// of its own; shared by the session and its engine's list.
struct TCVLServerSessionSlot {
  std::mutex Mutex;
  TCVLServerSessionState State;
};

/// Every session a server engine runs: a mixed session, so that its remote
/// stores are reached on their servers.
class TCVLServerSessionManager : public TCVLMixedSessionManager {
 public:
  TCVLServerSessionManager(TCVLServerEngineManager* EngineManager, bool AcquireLock);

  TCVLServerEngineManager& GetServerEngine() const noexcept { return *FServerEngine; }
  /// When it was made (a time stamp).
  int64_t GetCreated() const noexcept { return FCreated; }
  /// Free for the host application; not owned.
  TCVLBaseObject* GetUserObject() const noexcept { return FUserObject; }
  void SetUserObject(TCVLBaseObject* Value) noexcept { FUserObject = Value; }

  /// Server sessions keep no cached updates.
  std::unique_ptr<TCVLSessionCachedUpdatesManager> CreateCachedUpdatesManager() override;
  bool GetInServerEngine() const noexcept override { return true; }
  /// The engine's published states of its clients' sessions.
  std::vector<TCVLServerSessionState> GetServerSessionStates() override;

  /// 1107 "The session ID %s is no longer present on the server".
  [[noreturn]] static void SessionNotFoundError(int32_t Handle);
  /// 1108 "The current session ID %s cannot be disconnected or removed".
  [[noreturn]] static void SessionCurrentError(int32_t Handle);

  /// RESET SERVER SESSION STATISTICS: the checks of the other session
  /// statements; the counters themselves are not kept per request here.
  void ResetServerSessionStatistics(int32_t SessionID) override;

 protected:
  /// Closing, removing or resetting a server session is the
  /// Administrator's: 502 for anyone else, also inside a body that another
  /// user's session runs.
  void CheckSessionControl(const char16_t* Statement, int32_t SessionID);

 private:
  TCVLServerEngineManager* FServerEngine;
  int64_t FCreated;
  TCVLBaseObject* FUserObject = nullptr;
};

/// The session of one remote client. It is made and named at the client's
/// connect, but its local session (configuration, log, lock file) opens
/// only for its login and closes again when the login fails: a connection
/// that has not logged in holds little more than its name.
class TCVLServerUserSessionManager : public TCVLServerSessionManager {
 public:
  TCVLServerUserSessionManager(TCVLServerEngineManager* EngineManager, bool AcquireLock);
  ~TCVLServerUserSessionManager() override;

  /// Once: keeps the names, then meOpen (the local open waits for Login).
  void Open(const std::u16string& ProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  /// When open: the local close; then meClose in any case.
  void Close() override;
  /// The local open when not open yet, the local login (on failure the
  /// local session it opened closes again), then meLogin.
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  /// The user Administrator is refused (501, naming the setting) while his
  /// password is the built-in one: over the network anybody may know it.
  void CheckLoginAccepted(TCVLUser& User, const std::u16string& Password) override;
  /// When logged in: the local logout, then meLogout.
  void Logout() override;
  /// When connected: shuts the connection down (from any thread), which
  /// ends the client's running request.
  void CancelProgress() override;
  /// The client's thread identifier.
  uintptr_t GetThreadID() override;
  bool IncludeInScans() override;
  /// The local fields, then the client's thread, address and encryption,
  /// and for connect, reconnect and disconnect events its version and build.
  void AssignLogEvent(TCVLLogEvent& Event) override;
  /// Not while the server stops: then the engine forces the log once for
  /// all the sessions that end.
  bool ForceLogEvents() override;
  /// DISCONNECT and REMOVE SERVER SESSION: 1108 for this session's own
  /// handle, 1107 when the server has no such session.
  void DisconnectServerSession(int32_t SessionID) override;
  void RemoveServerSession(int32_t SessionID) override;

  /// Attaches the session to Thread (nothing when it is attached there
  /// already): the thread serves this handle, the client's identity is
  /// taken from it, logged (Information, 2), meConnect.
  void Connect(TCVLServerThread& Thread);
  /// When connected: logged (Information, 6), detached from its thread,
  /// meDisconnect. With CloseConnection the thread's connection is closed
  /// (shut down when another thread asks); a logout keeps it for its reply.
  void Disconnect(bool CloseConnection = true);

  /// Publishes what the sessions tables show of it (the engine's
  /// GetPublishedSessions, from its Open on): its names and user, when it
  /// was made and last attached, whether it is attached now, the client's
  /// encryption and address (whenever they change). Called by the thread
  /// that holds the session; never raises (the state published before
  /// stays).
  void Publish() noexcept;
  /// After each request: its user, and its lock and statistics lists when
  /// they may have changed (the lock list's fingerprint changed; the
  /// statistics' files changed, or their counters are a second old).
  void PublishAfterRequest() noexcept;

  bool GetConnected() const noexcept { return FThread.load() != nullptr; }
  TCVLServerThread* GetThread() const noexcept { return FThread.load(); }
  int64_t GetLastConnected() const noexcept { return FLastConnected.load(); }
  bool GetEncrypted() const noexcept { return FEncrypted; }
  const std::u16string& GetAddress() const noexcept { return FAddress; }
  Currency GetVersion() const noexcept { return FVersion; }
  int32_t GetBuild() const noexcept { return FBuild; }

 private:
  std::atomic<TCVLServerThread*> FThread{nullptr};
  std::atomic<int64_t> FLastConnected;
  std::u16string FAddress;
  std::atomic<int32_t> FThreadID{0};
  Currency FVersion;
  int32_t FBuild = 0;
  bool FEncrypted = false;
  // Writes an Information event of FunctionCode to its log, or while it is
  // not open to the server's.
  void LogSessionEvent(int32_t FunctionCode) noexcept;
  // The logged-in user counted with the engine (TakeLoginSlot): over the
  // limits the login is undone and refused (1100). ReleaseLoginSlot: the
  // count given back, once.
  void TakeLoginSlot();
  void ReleaseLoginSlot() noexcept;

  bool FNamed = false;
  // The user name whose login slot this session holds (empty: none).
  std::u16string FLoginSlotUser;
  // What the lists published were made from (PublishAfterRequest).
  uint64_t FEmptyFingerprint = 0;
  uint64_t FLocksFingerprint = 0;
  uint64_t FStatisticsFingerprint = 0;
  std::chrono::steady_clock::time_point FStatisticsPublished;
  // What it published, shared with the engine's list from its Open to its
  // end: readers take only the slot's lock, never the session's, so that a
  // session busy with a request is still listed.
  std::shared_ptr<TCVLServerSessionSlot> FPublished;
  // The handle it is listed under (0: not listed).
  int32_t FPublishedHandle = 0;
};

/// The log and job-control sessions of the server, logged in as the
/// configuration's System user; the base of the job sessions.
class TCVLServerSystemSessionManager : public TCVLServerSessionManager {
 public:
  using TCVLServerSessionManager::TCVLServerSessionManager;
  ~TCVLServerSystemSessionManager() override;

  /// Not listed among the server's sessions.
  bool IncludeInScans() override;
  /// DISCONNECT and REMOVE SERVER SESSION: 1107 when the server has no such
  /// session.
  void DisconnectServerSession(int32_t SessionID) override;
  void RemoveServerSession(int32_t SessionID) override;

  /// Under the configuration read lock: the System user becomes current.
  void LoginSystemUser();
  void LogoutSystemUser();
  /// Under the configuration read lock: the user of that name becomes
  /// current (401 when there is none); meLogin. LogoutJobUser: none; meLogout.
  void LoginJobUser(const std::u16string& UserName);
  void LogoutJobUser();
};

/// The session of one run of one job.
class TCVLServerJobSessionManager : public TCVLServerSystemSessionManager {
 public:
  using TCVLServerSystemSessionManager::TCVLServerSystemSessionManager;
  ~TCVLServerJobSessionManager() override;

  /// As the local ones, reported as meOpen and meClose.
  void Open(const std::u16string& ProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  void Close() override;
};

/// Runs one job once on a session of its own, then frees itself.
class TCVLServerJobThread : public TCVLThread {
 public:
  TCVLServerJobThread(TCVLServerEngineManager& EngineManager, const std::u16string& JobName,
                      const std::u16string& JobDescription, const std::u16string& RunUserName);

 protected:
  void Execute() override;

 private:
  TCVLServerEngineManager& FEngineManager;
  std::u16string FJobName;
  std::u16string FJobDescription;
  std::u16string FRunUserName;
};

// ---- The engine ------------------------------------------------------------------

class TCVLServerEngineManager : public TCVLLocalEngineManager, public TCVLServerThreadOwner {
 public:
  static constexpr int32_t kDefaultPort = 12010;
  static constexpr int32_t kDefaultDeadSessionInterval = 30;
  static constexpr int32_t kDefaultDeadSessionExpiration = 300;
  static constexpr int32_t kDefaultMaxDeadSessions = 64;
  /// Logged-in sessions one user may hold at once, and the connections
  /// kept for administrators: a user who is none logs in only while fewer
  /// than MaxConnections less the reserve are logged in.
  static constexpr int32_t kDefaultMaxUserConnections = 256;
  static constexpr int32_t kDefaultAdminReserveConnections = 16;
  /// Milliseconds between two looks for jobs that are due.
  static constexpr uint32_t kJobTimerInterval = 60000;

  TCVLServerEngineManager();
  explicit TCVLServerEngineManager(std::unique_ptr<TCVLEnvironment> Environment,
                                   std::unique_ptr<TCVLFileSystem> FileSystem = nullptr);
  ~TCVLServerEngineManager() override;

  // ---- Engine operations ----------------------------------------------------------

  /// The local engine, the log and job sessions, the jobs due at start,
  /// listening, the two timers.
  void InternalOpen() override;
  /// The reverse: jobs stopped and waited for, listening stopped, the system
  /// sessions freed, every other session freed by the engine.
  void InternalClose() override;
  /// Each on the job session under its lock.
  void EnableJob(const std::u16string& JobName) override;
  void EnableJobs() override;
  void DisableJob(const std::u16string& JobName) override;
  void DisableJobs() override;
  bool JobEnabled(const std::u16string& JobName) override;

  /// Listening (nothing when it listens already): 505 when it cannot start.
  void StartServer();
  /// Nothing when not listening: 505 when it cannot stop.
  void StopServer();
  /// Seconds since listening began; −1 when not listening.
  int64_t GetUpTime();
  /// The server is stopping (from its close on): the clients' sessions are
  /// ending all at once, and their log events are forced to disk together
  /// when they are gone.
  bool GetStopping() const noexcept { return FStopping.load(); }
  /// What every client's session last published, in handle order; no
  /// session is waited for.
  std::vector<TCVLServerSessionState> GetPublishedSessions();
  /// A client's session is listed from its Open on / no more (Slot: what
  /// it was listed with; another session may have its handle by then).
  void AddPublishedSession(int32_t Handle, std::shared_ptr<TCVLServerSessionSlot> Slot);
  void RemovePublishedSession(int32_t Handle, const TCVLServerSessionSlot* Slot) noexcept;
  /// Server user sessions, and those attached to a connection.
  int32_t GetSessionCount();
  int32_t GetConnectedSessionCount();
  /// Counts a login of UserName (Administrator: an administrator's) among
  /// the logged-in sessions; an empty text, or why the login is refused
  /// (the user's limit reached, or only the administrators' reserve left),
  /// counting nothing.
  std::u16string TakeLoginSlot(const std::u16string& UserName, bool Administrator);
  /// The login's count released (its logout, or its session's end).
  void ReleaseLoginSlot(const std::u16string& UserName) noexcept;

  /// Removes the session of Handle: logs it out, detaches, closes and frees
  /// it. Whether it was found; failures are logged (function 7).
  bool RemoveServerSession(int32_t Handle) noexcept;
  /// The dead-session timer's walk.
  void CheckForDeadServerUserSessionManagers();
  /// The job timer's look for jobs that are due (Starting: at open).
  void CheckForJobsToRun(bool Starting);
  /// Until no job is in progress.
  void WaitForJobsToRun();
  /// Starts a job thread for a job marked in progress.
  void RunJob(TCVLJob& Job);
  /// The end of a job's run, on its thread: the marks are cleared (the
  /// preparation's failure kept when PrepareFailed).
  void JobFinished(const std::u16string& JobName, bool PrepareFailed) noexcept;

  /// The engine's local object factory, which every server session uses.
  const std::shared_ptr<TCVLLocalObjectFactory>& GetObjectFactory() const noexcept { return FObjectFactory; }
  /// The computer name, ":" and the process number.
  std::u16string GetSystemProcessName() const;

  /// Calls the handler when one is set.
  void DoSessionManagerEvent(TCVLServerSessionManagerEventType EventType,
                             TCVLServerSessionManager& SessionManager);

  // ---- The server thread's owner ------------------------------------------------------

  TCVLEngineManagerSettings& GetServerSettings() override { return GetSettings(); }
  int32_t GetTimeout() override { return FTimeout; }
  bool GetTracing() override { return FTracing; }
  TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) override;
  bool DisconnectServerSession(int32_t Handle) noexcept override;
  /// Removes the session, as RemoveServerSession, unless another connection
  /// took it up meanwhile.
  bool EndServerSession(int32_t Handle) noexcept override;
  void DoServerTrace(TCVLServerThread& Thread, TCVLCommsTrace& Trace) override;
  bool GetEncryptedOnly() override { return FEncryptedOnly; }
  bool CheckAddress(const std::u16string& Address) override;
  void LogServerEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                      const std::u16string& Message) noexcept override;
  void HandleServerException(const std::exception& E, int32_t FunctionCode) noexcept override;
  /// Writes an event that another session filled (a client's session whose
  /// log is not open yet) to the server's log; never raises.
  void LogSessionEvent(const TCVLLogEvent& Event) noexcept;
  TCVLSessionManager* ConnectServerSession(TCVLCommsRequest& Request, TCVLServerThread& Thread) override;
  bool ReconnectServerSession(TCVLServerThread& Thread, int32_t Handle, bool& LoggedIn) override;
  void LogoutServerSession(TCVLSessionManager& Session) override;
  bool DoSessionManagerLoginEvent(const std::u16string& UserName, const std::u16string& Password,
                                  const std::u16string& ProcessName, int32_t ThreadID, Currency Version,
                                  int32_t Build) override;
  /// A client's session publishes its lists (TCVLServerUserSessionManager::Publish).
  void ServerRequestDone(TCVLSessionManager& Session) noexcept override;
  /// Calls the procedure handler when one is set.
  void DoServerEngineManagerProcedureEvent(TCVLServerEngineManagerProcedure& Procedure) override;
  std::u16string GetServerName() override { return FName; }
  std::u16string GetServerDescription() override { return FDescription; }

  // ---- Properties (set before Open) -------------------------------------------------------

  const std::u16string& GetName() const noexcept { return FName; }
  void SetName(const std::u16string& Value) { FName = Value; }
  const std::u16string& GetDescription() const noexcept { return FDescription; }
  void SetDescription(const std::u16string& Value) { FDescription = Value; }
  const std::u16string& GetAddress() const noexcept { return FAddress; }
  void SetAddress(const std::u16string& Value) { FAddress = Value; }
  /// The port asked for; 0 lets the system pick one (see GetListeningPort).
  int32_t GetPort() const noexcept { return FPort; }
  void SetPort(int32_t Value) noexcept { FPort = Value; }
  /// The port listened on; 0 when not listening.
  int32_t GetListeningPort();
  int32_t GetThreadCacheSize() const noexcept { return FThreadCacheSize; }
  void SetThreadCacheSize(int32_t Value) noexcept { FThreadCacheSize = Value; }
  /// Connections served at once at most.
  int32_t GetMaxConnections() const noexcept { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) noexcept { FMaxConnections = Value; }
  int32_t GetMaxUserConnections() const noexcept { return FMaxUserConnections; }
  void SetMaxUserConnections(int32_t Value) noexcept { FMaxUserConnections = Value; }
  int32_t GetAdminReserveConnections() const noexcept { return FAdminReserveConnections; }
  void SetAdminReserveConnections(int32_t Value) noexcept { FAdminReserveConnections = Value; }
  void SetTimeout(int32_t Value) noexcept { FTimeout = Value; }
  int32_t GetDeadSessionInterval() const noexcept { return FDeadSessionInterval; }
  void SetDeadSessionInterval(int32_t Value) noexcept { FDeadSessionInterval = Value; }
  int32_t GetDeadSessionExpiration() const noexcept { return FDeadSessionExpiration; }
  void SetDeadSessionExpiration(int32_t Value) noexcept { FDeadSessionExpiration = Value; }
  int32_t GetMaxDeadSessions() const noexcept { return FMaxDeadSessions; }
  void SetMaxDeadSessions(int32_t Value) noexcept { FMaxDeadSessions = Value; }
  TCVLStringsList& GetAuthorizedAddresses() const noexcept { return *FAuthorizedAddresses; }
  TCVLStringsList& GetBlockedAddresses() const noexcept { return *FBlockedAddresses; }
  TCVLServerSocket& GetServerSocket() const noexcept { return *FServerSocket; }
  void SetEncryptedOnly(bool Value) noexcept { FEncryptedOnly = Value; }
  bool GetRunJobs() const noexcept { return FRunJobs; }
  void SetRunJobs(bool Value) noexcept { FRunJobs = Value; }
  const std::u16string& GetJobRunCategory() const noexcept { return FJobRunCategory; }
  void SetJobRunCategory(const std::u16string& Value) { FJobRunCategory = Value; }
  void SetTracing(bool Value) noexcept { FTracing = Value; }
  /// What every server session is made with (the password of a new
  /// configuration's administrator, the password hashing). Opening hashes
  /// the administrator's password once for all sessions; a new value drops
  /// that hash (sessions made before the next open hash it themselves).
  const TCVLSecuritySettings& GetSecuritySettings() const noexcept { return FSecuritySettings; }
  void SetSecuritySettings(const TCVLSecuritySettings& Value) {
    FSecuritySettings = Value;
    FSecuritySettings.AdminPasswordHash.clear();
  }
  TCVLServerSystemSessionManager* GetLogSessionManager() const noexcept { return FLogSessionManager; }
  TCVLServerSystemSessionManager* GetJobSessionManager() const noexcept { return FJobSessionManager; }

  void SetOnSessionManagerEvent(TCVLServerSessionManagerEvent Value) {
    FOnSessionManagerEvent = std::move(Value);
  }
  void SetOnSessionManagerLoginEvent(TCVLServerSessionManagerLoginEvent Value) {
    FOnSessionManagerLoginEvent = std::move(Value);
  }
  void SetOnServerEngineManagerProcedureEvent(TCVLServerEngineManagerProcedureEvent Value) {
    FOnServerEngineManagerProcedureEvent = std::move(Value);
  }
  void SetOnServerEngineManagerTraceEvent(TCVLServerEngineManagerTraceEvent Value) {
    FOnServerEngineManagerTraceEvent = std::move(Value);
  }

 private:
  void Initialize();
  // A system session opened as Name and logged in as the System user.
  TCVLServerSystemSessionManager* OpenSystemSession(const std::u16string& Name,
                                                    const std::u16string& Description);
  void FreeSystemSession(TCVLServerSystemSessionManager*& Session) noexcept;
  // The server user session of Handle, locked (cancelling its running
  // request); null when there is none.
  TCVLServerUserSessionManager* LockUserSession(int32_t Handle);
  // Logs out, detaches, closes and frees a locked user session.
  void FreeUserSession(TCVLServerUserSessionManager* Session, bool CloseConnection);
  // Frees every user session left (those detached from their connections).
  void FreeUserSessions() noexcept;
  // Runs Body on the job session under its lock; false without one.
  template <typename TBody>
  bool WithJobSession(TBody&& Body);

  std::u16string FName = u"CVLSrvr";
  std::u16string FDescription = u"Corvalith Server";
  std::u16string FAddress;
  int32_t FPort = kDefaultPort;
  int32_t FThreadCacheSize = 10;
  int32_t FMaxConnections = 4096;
  std::atomic<int32_t> FMaxUserConnections{kDefaultMaxUserConnections};
  std::atomic<int32_t> FAdminReserveConnections{kDefaultAdminReserveConnections};
  std::mutex FLoginSlotsMutex;
  std::map<std::u16string, int32_t> FLoginSlots;  // by upper-case user name
  int32_t FLoginSlotsTaken = 0;
  int32_t FTimeout = kDefaultServerTimeout;
  int32_t FDeadSessionInterval = kDefaultDeadSessionInterval;
  int32_t FDeadSessionExpiration = kDefaultDeadSessionExpiration;
  int32_t FMaxDeadSessions = kDefaultMaxDeadSessions;
  std::unique_ptr<TCVLStringsList> FAuthorizedAddresses;
  std::unique_ptr<TCVLStringsList> FBlockedAddresses;
  std::unique_ptr<TCVLServerSocket> FServerSocket;
  std::atomic<int64_t> FStartTime{0};
  std::atomic<bool> FListening{false};
  std::atomic<bool> FStopping{false};
  bool FEncryptedOnly = false;
  std::unique_ptr<TCVLThreadTimer> FDeadSessionTimer;
  TCVLServerSessionManagerEvent FOnSessionManagerEvent;
  TCVLServerSessionManagerLoginEvent FOnSessionManagerLoginEvent;
  TCVLServerEngineManagerProcedureEvent FOnServerEngineManagerProcedureEvent;
  TCVLServerEngineManagerTraceEvent FOnServerEngineManagerTraceEvent;
  std::mutex FLogSection;
  TCVLServerSystemSessionManager* FLogSessionManager = nullptr;
  bool FRunJobs = true;
  std::u16string FJobRunCategory;
  std::unique_ptr<TCVLThreadTimer> FJobTimer;
  TCVLServerSystemSessionManager* FJobSessionManager = nullptr;
  bool FTracing = false;
  std::shared_ptr<TCVLLocalObjectFactory> FObjectFactory;
  TCVLSecuritySettings FSecuritySettings;
  std::mutex FPublishedMutex;
  std::map<int32_t, std::shared_ptr<TCVLServerSessionSlot>> FPublishedSessions;
};

}  // namespace cvl
