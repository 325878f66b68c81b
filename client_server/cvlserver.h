// The server side of a connection: the server thread, a pooled client
// thread that serves one connection at a time. It reads one request frame,
// routes it by its code to a handler that finds its objects by handle in the
// connection's server session, writes the reply over the same request and
// sends it, until the client goes, falls silent for a whole time-out, takes
// longer than the time-out to send a frame whole or (before a login) to log
// in, or sends something that is not a frame. Terminating the thread (a
// stopping server) also ends its request's lock waits.
//
// What the thread needs of its server engine (settings, time-out, tracing,
// the server sessions by handle, the frame limits) is the abstract
// TCVLServerThreadOwner, which the server engine manager implements.
//
// Frame limits: until the connection's session has logged in, a received
// frame and its body after inflating may not exceed the owner's
// before-login limits (64 KiB by default); afterwards the general limits
// (64 MiB). A frame over them is refused from its header, before anything
// is allocated for it, and the connection is closed.
//
// Thread-safety: a server thread and everything it owns belong to the
// connection it serves; the owner is called from every server thread at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlloginguard.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlsocket.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"
#include "storage/cvlprogress.h"

namespace cvl {

class Exception;
class TCVLCompressionManager;
class TCVLCursor;
class TCVLDatabaseManager;
class TCVLEngineManagerSettings;
class TCVLMemoryStream;
class TCVLParamValues;
class TCVLProcedureManager;
class TCVLScriptManager;
class TCVLServerEngineManagerProcedure;
class TCVLServerThread;
class TCVLSessionManager;
class TCVLStatementManager;
class TCVLStoreManager;

/// Request codes that the thread itself routes.
inline constexpr int32_t kServerConnectCode = 2;
inline constexpr int32_t kServerReconnectCode = 5;
inline constexpr int32_t kServerPingCode = 800;
/// The reply code of success.
inline constexpr int32_t kServerSuccessCode = 0;
/// The reply code of a failure that is not an engine error.
inline constexpr int32_t kServerGeneralErrorCode = 9999;
/// The engine errors of a server connection.
inline constexpr int32_t kClientConnectionLostError = 1102;
inline constexpr int32_t kInvalidRequestError = 1103;
/// The milliseconds a request waits for its session's lock.
inline constexpr uint32_t kServerSessionLockWait = 30000;
/// The default seconds a server waits for the next request of a client.
inline constexpr int32_t kDefaultServerTimeout = 180;
/// The default frame limits before the login.
inline constexpr int32_t kDefaultMaxFrameSizeBeforeLogin = 64 * 1024;
inline constexpr int32_t kDefaultMaxBodySizeBeforeLogin = 64 * 1024;
/// The first client version whose error replies carry line and column (1.09).
inline constexpr Currency kErrorPositionVersion = Currency::FromRaw(10900);
/// The log category of a server event that reports a failure.
inline constexpr int32_t kServerLogError = 2;
/// The longest user name or password a login request may carry.
inline constexpr int32_t kMaxLoginFieldLength = 40;
/// Failed logins after which a connection is closed, and the pause before
/// each failure is answered (milliseconds).
inline constexpr int32_t kMaxFailedLogins = 3;
inline constexpr uint32_t kFailedLoginDelay = 250;

/// Reads the session settings of a connect request that follow the fields
/// the thread read (keep tables open, row locking, flush, progress interval,
/// and by the client's version the ODBC version, the reserved flag and the
/// cache sizes) into Session. A row-lock protocol other than 0 or 1 is an
/// invalid request.
void ReadConnectSessionFields(TCVLCommsMemoryStream& Stream, Currency ClientVersion,
                              TCVLSessionManager& Session);

/// What a server thread needs of its server engine.
class TCVLServerThreadOwner {
 public:
  virtual ~TCVLServerThreadOwner() = default;

  /// The settings every connection's frames are made with (outlive the
  /// owner's threads).
  virtual TCVLEngineManagerSettings& GetServerSettings() = 0;
  /// Seconds a thread waits for the next request of its client.
  virtual int32_t GetTimeout() = 0;
  /// Whether every request and reply is traced.
  virtual bool GetTracing() = 0;
  /// The server user session with this handle, locked when Lock (waiting
  /// up to 30,000 ms); null when there is none or its lock cannot be had.
  virtual TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) = 0;
  /// A connection ended: the session of this handle is detached from it
  /// (nothing for 0). Never raises; whether the session was found.
  virtual bool DisconnectServerSession(int32_t Handle) noexcept = 0;
  /// A connection ended because a reply could not be sent to its client:
  /// the session of this handle ends (its transaction rolled back) rather
  /// than wait for a reconnect. Never raises; whether the session was
  /// found. By default as DisconnectServerSession.
  virtual bool EndServerSession(int32_t Handle) noexcept { return DisconnectServerSession(Handle); }
  /// Passes a trace record, with the thread's client identity, to the
  /// server's trace event.
  virtual void DoServerTrace(TCVLServerThread& Thread, TCVLCommsTrace& Trace) = 0;

  // ---- Sessions of the connections -----------------------------------------

  /// Refuse connections that are not encrypted.
  virtual bool GetEncryptedOnly() = 0;
  /// Whether a client at Address (dotted text) may connect.
  virtual bool CheckAddress(const std::u16string& Address) = 0;
  /// Writes one event to the server's log; never raises.
  virtual void LogServerEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                              const std::u16string& Message) noexcept = 0;
  /// Logs E as an Error event of FunctionCode; never raises.
  virtual void HandleServerException(const std::exception& E, int32_t FunctionCode) noexcept = 0;
  /// Makes the server session of a connect request whose client fields the
  /// thread has read (the rest of the body is the session's settings, see
  /// ReadConnectSessionFields), opens it and attaches it to Thread; it comes
  /// back locked, the caller unlocks it.
  virtual TCVLSessionManager* ConnectServerSession(TCVLCommsRequest& Request, TCVLServerThread& Thread) = 0;
  /// Attaches the session of Handle to Thread when it exists and matches
  /// the thread's client thread identifier, session name, process name and
  /// unique identifier; LoggedIn tells whether it has logged in.
  virtual bool ReconnectServerSession(TCVLServerThread& Thread, int32_t Handle, bool& LoggedIn) = 0;
  /// Logs the session out, detaches, closes and frees it (its lock, held by
  /// the caller, goes with it); when it raises, the session stays as it was.
  virtual void LogoutServerSession(TCVLSessionManager& Session) = 0;
  /// The server's login event: whether this login may go ahead.
  virtual bool DoSessionManagerLoginEvent(const std::u16string& UserName, const std::u16string& Password,
                                          const std::u16string& ProcessName, int32_t ThreadID,
                                          Currency Version, int32_t Build) = 0;
  /// The server's name and description (requests 300 and 301).
  virtual std::u16string GetServerName() = 0;
  virtual std::u16string GetServerDescription() = 0;
  /// A request of Session ended, its lock still held by the calling thread:
  /// the session publishes what the server's session tables show of it
  /// (nothing by default). Never raises.
  virtual void ServerRequestDone(TCVLSessionManager& Session) noexcept;
  /// The server's procedure event for a client's server procedure call
  /// (request 10000): the handler reads the name and parameters and sets
  /// the output parameters. Nothing without a handler.
  virtual void DoServerEngineManagerProcedureEvent(TCVLServerEngineManagerProcedure& Procedure);

  // ---- Frame limits ----------------------------------------------------------

  /// A received frame, and a body after inflating, of a logged-in session.
  int32_t GetMaxFrameSize() const noexcept { return FMaxFrameSize; }
  void SetMaxFrameSize(int32_t value) noexcept { FMaxFrameSize = value; }
  int32_t GetMaxBodySize() const noexcept { return FMaxBodySize; }
  void SetMaxBodySize(int32_t value) noexcept { FMaxBodySize = value; }
  /// The same before the login (a connection without a logged-in session).
  int32_t GetMaxFrameSizeBeforeLogin() const noexcept { return FMaxFrameSizeBeforeLogin; }
  void SetMaxFrameSizeBeforeLogin(int32_t value) noexcept { FMaxFrameSizeBeforeLogin = value; }
  int32_t GetMaxBodySizeBeforeLogin() const noexcept { return FMaxBodySizeBeforeLogin; }
  void SetMaxBodySizeBeforeLogin(int32_t value) noexcept { FMaxBodySizeBeforeLogin = value; }

  /// The failed logins of every connection, which delay further attempts
  /// for the same user name or from the same address.
  TCVLLoginGuard& GetLoginGuard() noexcept { return FLoginGuard; }

  // ---- Large replies ---------------------------------------------------------

  /// A reply that grows past GetLargeReplySize bytes holds one of the
  /// server's GetMaxLargeReplies large replies until it has been sent (or
  /// its sending failed): however many clients ask for large replies at
  /// once, and however slowly they read them, the server holds no more
  /// than that many (with a time-out for each send).
  int32_t GetLargeReplySize() const noexcept { return kLargeReplySize; }
  int32_t GetMaxLargeReplies() const noexcept { return FMaxLargeReplies; }
  void SetMaxLargeReplies(int32_t value) noexcept;
  /// Waits until the reply may grow; raises when the calling thread's lock
  /// waits are interrupted meanwhile (a stop, or its client gone).
  void AcquireLargeReply();
  void ReleaseLargeReply() noexcept;
  static constexpr int32_t kLargeReplySize = kCommsKeptBufferSize;
  static constexpr int32_t kDefaultMaxLargeReplies = 2;

 private:
  TCVLLoginGuard FLoginGuard;
  std::mutex FLargeMutex;
  std::condition_variable FLargeFree;
  int32_t FLargeReplies = 0;
  int32_t FMaxLargeReplies = kDefaultMaxLargeReplies;
  int32_t FMaxFrameSize = kCommsDefaultMaxFrameSize;
  int32_t FMaxBodySize = kCommsDefaultMaxBodySize;
  int32_t FMaxFrameSizeBeforeLogin = kDefaultMaxFrameSizeBeforeLogin;
  int32_t FMaxBodySizeBeforeLogin = kDefaultMaxBodySizeBeforeLogin;
};

/// A cursor of a server session as its client knows it: the session's
/// cursor registry holds one entry per cursor handed to the client (the
/// entry's handle is the one the client sends), referring to the cursor,
/// which its database manager owns.
class TCVLServerCursor : public TCVLHandleObject {
 public:
  TCVLServerCursor(TCVLDatabaseManager& Database, TCVLCursor& Cursor);

  TCVLDatabaseManager& GetDatabase() const noexcept { return *FDatabase; }
  TCVLCursor& GetCursor() const noexcept { return *FCursor; }
  /// Whether the database and the cursor are still registered where they
  /// were (compared by address only: a freed one is never touched).
  bool Valid(TCVLSessionManager& Session) const noexcept;

 private:
  TCVLDatabaseManager* FDatabase;
  int32_t FDatabaseHandle;
  TCVLCursor* FCursor;
  int32_t FCursorHandle;
};

/// A statement, procedure call or script of a server session as its client
/// knows it: the session's registry of its kind holds one entry per object
/// handed to the client (the entry's handle is the one the client sends),
/// referring to the object, which its database manager owns.
class TCVLServerPrepared : public TCVLHandleObject {
 public:
  TCVLServerPrepared(TCVLDatabaseManager& Database, TCVLHandleObjects& Registry, TCVLHandleObject& Object);

  TCVLDatabaseManager& GetDatabase() const noexcept { return *FDatabase; }
  TCVLHandleObject& GetObject() const noexcept { return *FObject; }
  /// The result cursors the object handed to the client (the session's
  /// entry and its handle): they go before the object (a local result may
  /// refer to its statement).
  std::vector<std::pair<int32_t, const TCVLHandleObject*>>& GetResultCursors() noexcept {
    return FResultCursors;
  }
  /// Whether the database and the object are still registered where they
  /// were (compared by address only: a freed one is never touched).
  bool Valid(TCVLSessionManager& Session) const noexcept;

 private:
  TCVLDatabaseManager* FDatabase;
  int32_t FDatabaseHandle;
  TCVLHandleObjects* FRegistry;
  TCVLHandleObject* FObject;
  int32_t FObjectHandle;
  std::vector<std::pair<int32_t, const TCVLHandleObject*>> FResultCursors;
};

/// The communications manager of a server thread: its events go to the
/// attached thread (nothing happens while none is attached).
class TCVLServerCommsManager : public TCVLCommsManager {
 public:
  using TCVLCommsManager::TCVLCommsManager;

  void AttachThread(TCVLServerThread* Thread) noexcept { FThread = Thread; }
  void DetachThread() noexcept { FThread = nullptr; }
  TCVLServerThread* GetThread() const noexcept { return FThread; }

  void DoTimeout(bool& StayConnected) override;
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoError(const std::u16string& ErrorMsg) override;
  void DoTrace(TCVLCommsTrace& Trace) override;
  void AcquireLargeFrame() override;
  void ReleaseLargeFrame() noexcept override;

 private:
  TCVLServerThread* FThread = nullptr;
};

/// Times a request while the server traces; it reports nothing and always
/// goes on.
class TCVLServerTraceProgress : public TCVLProgress {
 public:
  bool DoProgress() override { return true; }
  void DoStatus(const std::u16string&) override {}
  void DoLog(const std::u16string&) override {}
};

/// A client's server procedure call as the server's procedure event sees
/// it: the procedure's name, its parameters (the output ones go back to the
/// client), and the progress, status and log messages the handler sends to
/// the calling client meanwhile. Each server thread owns one, reused for
/// every call.
class TCVLServerEngineManagerProcedure : public TCVLBaseObject {
 public:
  TCVLServerEngineManagerProcedure();
  ~TCVLServerEngineManagerProcedure() override;

  /// A new call: the name and thread are set, the parameter list is made
  /// in CharacterSet (or emptied when it exists in it already).
  void Initialize(const std::u16string& Name, TCVLServerThread* Thread, int32_t CharacterSet);
  const std::u16string& GetName() const noexcept { return FName; }
  TCVLServerThread* GetThread() const noexcept { return FThread; }
  TCVLParamValues& GetParamValues() const;

  /// Each goes to the calling client as the thread's callback (nothing
  /// without a thread; SendProgress then leaves Continue as it is).
  void SendProgress(int32_t PercentDone, bool& Continue);
  void SendStatusMessage(const std::u16string& StatusMsg);
  void SendLogMessage(const std::u16string& LogMsg);

 private:
  TCVLServerThread* FThread = nullptr;
  std::u16string FName;
  std::unique_ptr<TCVLParamValues> FParamValues;
};

/// Serves one connection at a time for its server engine.
class TCVLServerThread : public TCVLServerClientThread {
 public:
  /// The owner outlives the thread.
  TCVLServerThread(TCVLServerThreadOwner& EngineManager, TCVLServerSocketWrapper* ServerSocketWrapper);
  ~TCVLServerThread() override;

  TCVLServerThreadOwner& GetEngineManager() const noexcept { return FEngineManager; }
  TCVLServerCommsManager& GetCommsManager() const noexcept { return *FCommsManager; }
  /// The handle of the session the connection serves (0: none); another
  /// thread may detach the session.
  int32_t GetSessionHandle() const noexcept { return FSessionHandle.load(); }
  void SetSessionHandle(int32_t value) noexcept { FSessionHandle = value; }
  Currency GetClientVersion() const noexcept { return FClientVersion; }
  int32_t GetClientBuild() const noexcept { return FClientBuild; }
  const std::u16string& GetClientType() const noexcept { return FClientType; }
  bool GetClientEncrypted() const noexcept { return FClientEncrypted; }
  const std::u16string& GetClientAddress() const noexcept { return FClientAddress; }
  const std::u16string& GetClientUniqueID() const noexcept { return FClientUniqueID; }
  const std::u16string& GetClientProcessName() const noexcept { return FClientProcessName; }
  const std::u16string& GetClientName() const noexcept { return FClientName; }
  const std::u16string& GetClientDescription() const noexcept { return FClientDescription; }
  int32_t GetClientThreadID() const noexcept { return FClientThreadID; }
  /// The code of the request being handled.
  int32_t GetClientRequestCode() const noexcept { return FClientRequestCode; }
  /// The text attached to the reply's trace record.
  std::u16string& GetTraceReplyInfo() noexcept { return FTraceReplyInfo; }
  /// Close the connection once the current reply has gone.
  void SetCloseAfterSend(bool value) noexcept { FCloseAfterSend = value; }
  /// Whether the connection's session has logged in: until then only
  /// connect, reconnect, login, logout, ping and the server information are
  /// served.
  bool GetSessionLoggedIn() const noexcept { return FSessionLoggedIn; }
  void SetSessionLoggedIn(bool value) noexcept { FSessionLoggedIn = value; }

  /// One receive: whether the connection stays; Request holds the frame
  /// when it does.
  bool Receive(TCVLCommsRequest*& Request);
  /// Reads, dispatches, answers (a ping is not answered) and puts the
  /// request back.
  void ProcessReceive(TCVLCommsRequest& Request);
  /// Closes the client socket when connected (failures dropped) and the
  /// communications manager.
  void CloseConnection() noexcept;
  /// Ends the connection from any thread: it is shut down, and the thread
  /// serving it closes it.
  void ShutdownConnection() noexcept { ShutdownClient(); }
  /// The frame limits of a connection whose session has (not) logged in;
  /// before the login until a login handler says otherwise.
  void ApplyFrameLimits(bool LoggedIn) noexcept;

  // ---- Lookups of the handlers ----------------------------------------------
  // Each finds the handle in the session's registry of its kind (for
  // statements, procedures and scripts the entries of TCVLServerPrepared);
  // when it is not there, it writes the invalid-request reply and answers
  // null.

  TCVLDatabaseManager* FindDatabaseManager(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                           int32_t Handle);
  TCVLStoreManager* FindStoreManager(TCVLCommsRequest& Request, TCVLSessionManager& Session, int32_t Handle);
  TCVLStatementManager* FindStatementManager(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                             int32_t Handle);
  TCVLProcedureManager* FindProcedureManager(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                             int32_t Handle);
  TCVLScriptManager* FindScriptManager(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                       int32_t Handle);
  TCVLCursor* FindCursor(TCVLCommsRequest& Request, TCVLSessionManager& Session, int32_t Handle);

  // ---- Cursors handed to the client ------------------------------------------

  /// Registers Cursor of Database with the session (see TCVLServerCursor);
  /// the handle the client is to use.
  int32_t RegisterCursor(TCVLSessionManager& Session, TCVLDatabaseManager& Database, TCVLCursor& Cursor);
  /// The entry of Handle (null, with the invalid-request reply written, when
  /// there is none or its cursor is gone).
  TCVLServerCursor* FindServerCursor(TCVLCommsRequest& Request, TCVLSessionManager& Session, int32_t Handle);
  /// Drops the entries of Database's cursors (before it closes).
  void UnregisterCursors(TCVLSessionManager& Session, TCVLDatabaseManager& Database) noexcept;
  /// Writes the result-cursor description of Cursor (registered here) after
  /// a reply's code: the handle (0 and nothing more for no cursor), for a
  /// result cursor (ResultCursor) the name and the read-only and exclusive
  /// flags, for Open Table the read-only flag to clients of 1.06 or later;
  /// then the columns, the cursor columns (Open Table: to clients of 2.03 or
  /// later) and the indexes in the client's catalog version, and the
  /// cursor-state block.
  /// Answers the handle written.
  int32_t SaveCursorDescription(TCVLMemoryStream& Stream, TCVLSessionManager& Session,
                                TCVLDatabaseManager* Database, TCVLCursor* Cursor, bool ResultCursor);
  /// The cursor-state block of Cursor.
  void SaveCursorState(TCVLMemoryStream& Stream, TCVLCursor& Cursor);
  /// Reads the synchronisation block and puts Cursor back on the client's
  /// row: by its bookmark (without an active index by the row number the
  /// client's bookmark carries as its row identifier); when that row is not
  /// found, at the first row for the client's BOF and past the last for its
  /// EOF.
  void SynchronizeCursorRow(TCVLMemoryStream& Stream, TCVLCursor& Cursor);
  /// Reads the rows-to-read value for the next batch (at least 1).
  void LoadCursorRowsToRead(TCVLMemoryStream& Stream);
  /// Writes a row batch of Cursor from where it stands (Direction 0
  /// forward, 2 backward), the first row read with a lock when LockFirst.
  void SaveCursorRows(TCVLMemoryStream& Stream, TCVLCursor& Cursor, int32_t Direction, bool LockFirst);

  // ---- Database requests -----------------------------------------------------

  void DoOpenDatabase(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoCloseDatabase(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoStartTransaction(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoCommit(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoRollback(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoOpenTable(TCVLCommsRequest& Request, TCVLSessionManager& Session);

  /// Waits without limit until the debug event is signalled.
  void WaitForDebugEvent() noexcept;
  void ReleaseDebugEvent() noexcept;

  /// Writes the error reply of E over the request (code, message, and line
  /// and column for clients of 1.09 or later) and adds "Message: " and the
  /// message to the trace text. An engine error keeps its code; anything
  /// else is 9999.
  void HandleException(TCVLCommsRequest& Request, const std::exception& E, TCVLSessionManager* Session);
  /// The reply 1103 "An invalid or unknown request was sent to the server".
  void DoInvalidRequest(TCVLCommsRequest& Request);
  /// A ping: traced, never answered.
  void DoPing(TCVLCommsRequest& Request);

  // ---- Session requests -------------------------------------------------------

  /// Login (3): user name and password of at most 40 characters each, the
  /// server's login event, then the session's login with the login callback
  /// installed. A failure is logged without the password and answered after
  /// a short pause; the third on a connection closes it. A wrong password
  /// counts in the owner's login guard too: while the guard delays the user
  /// name or the client's address, an attempt is refused at once (501
  /// "... try again in N seconds"), its password not checked.
  void DoLogin(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Logout (4): the session logs out and goes; the connection stays.
  void DoLogout(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Row-lock parameters (8).
  void DoRowLockParams(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Server name (300), description (301), local (303) and UTC (304) time.
  void DoServerName(TCVLCommsRequest& Request);
  void DoServerDescription(TCVLCommsRequest& Request);
  void DoDateTime(TCVLCommsRequest& Request);
  void DoUTCDateTime(TCVLCommsRequest& Request);

  // ---- Statement requests ---------------------------------------------------------
  // Prepares register the new object with the session (TCVLServerPrepared)
  // and answer that handle and the parameters; the other requests find the
  // object by the handle that starts their body (1103 when unknown). An
  // execute points the session's progress, status and log events at this
  // thread as the client wishes for its length.
  //
  // Debugging: Debug Script starts the script's debug run with the session's
  // debug notification and completion pointed at this thread and waits on
  // the debug event until the run stops or ends; each stop and the end are
  // sent to the client as callbacks meanwhile. Step Over and Resume of a
  // script that stands at a stop, and Stop, wait the same way. Pause and
  // Step Into only call the script: the run can only be paused while a
  // request of this connection waits for it, and a step into is a check
  // alone. Get Script Cursor ends the debugging session (the five events
  // are cleared).

  /// Prepare and Free of a statement, a procedure or a script, and Execute
  /// of a procedure or a script: one shape, TKind the prepared kind (its
  /// manager, registries, trace text and how its database prepares and
  /// frees one).
  template <typename TKind>
  void DoPrepare(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  template <typename TKind>
  void DoFree(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  template <typename TKind>
  void DoExecuteRoutine(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoExecuteStatement(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Free Cached Statements (253) and Free Cached Procedures (263): the
  /// session's caches of the database named.
  void DoFreeCachedStatements(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoFreeCachedProcedures(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoDebugScript(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoGetDebugCursor(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Set Script Breakpoint (365), Script Breakpoint (366), Remove Script
  /// Breakpoint (367).
  void DoScriptBreakpoint(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Pause (368) to Stop (372).
  void DoScriptCommand(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoGetScriptVariableNames(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoGetScriptVariableData(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Drops the entries of Database's statements, procedures and scripts
  /// (before it closes).
  void UnregisterPrepared(TCVLSessionManager& Session, TCVLDatabaseManager& Database) noexcept;

  // ---- The server procedure call -------------------------------------------------

  /// Server procedure call (10000): the procedure's name and its whole
  /// parameter list go to the owner's procedure event through the thread's
  /// procedure object; the reply is the output parameters' values.
  void DoUserRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  TCVLServerEngineManagerProcedure& GetServerProcedure() const noexcept { return *FServerProcedure; }

  // ---- Store requests ----------------------------------------------------------
  // Each finds the store manager by the handle that starts the body (an
  // unknown handle is answered 1103) and calls its operation. A file name
  // or listing pattern must be one bare name inside the store: empty, ".",
  // "..", or holding "/" or NUL is refused with 409 before the store is
  // called. Begin Write, Copy, Rename and Delete first ask the session
  // whether its user may change the store's files so (CheckStoreFileChange:
  // Create, Create, Alter and Drop on the store, 503 otherwise); opening,
  // listing and reading need the store visible, as Open Store checks.

  /// Open Store (38): the session's store, never local-only; answers its
  /// handle.
  void DoOpenStore(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoCloseStore(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoListFiles(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoBeginReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Read File (403): at most the bytes asked for, which may not exceed the
  /// frame limit; the reply holds exactly the bytes read, and grows with
  /// them (never sized by the count asked alone).
  void DoReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoCancelReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoEndReadFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoBeginWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Write File (407): a count the request's body does not hold is 1103.
  void DoWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoCancelWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoEndWriteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoCopyFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoRenameFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  void DoDeleteFile(TCVLCommsRequest& Request, TCVLSessionManager& Session);

  // ---- Callbacks to the client --------------------------------------------------
  // Each sends its frame and waits for the answer (serving the client's
  // requests meanwhile); they are installed as the session's event handlers
  // for the length of a request.

  /// The login event (9000): the client may supply user name and password.
  void DoHandledLogin(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue);
  /// The progress event (9001).
  void DoProgress(int32_t PercentDone, bool& Continue);
  /// The progress event of a client that wants none: go on while connected.
  void DoProgressStub(int32_t PercentDone, bool& Continue);
  void DoStatusMessage(const std::u16string& StatusMessage);
  void DoLogMessage(const std::u16string& LogMessage);
  /// The debugger's notification (9004); signals the debug event afterwards
  /// when PauseOnException.
  void DoDebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException);
  /// The debugger's completion (9005); signals the debug event afterwards.
  void DoDebugCompletion(bool Stopped);
  /// Waits for the answer to a callback (9998 or 9999, read into Request),
  /// serving the client's requests in callback mode meanwhile; false when
  /// the connection ended first (it is then closed).
  bool CallbackReceive(TCVLCommsRequest& Request);

  /// Clears the session's progress, status, log and debug events.
  void ClearSessionEvents(TCVLSessionManager& Session) noexcept;

  /// Signals the debug event and interrupts the request's lock waits, then
  /// terminates the client thread.
  void Terminate() override;
  /// The owner's large replies (TCVLServerThreadOwner::AcquireLargeReply).
  void AcquireLargeReply();
  void ReleaseLargeReply() noexcept;

  // ---- Virtual operations ----------------------------------------------------

  /// A wait for the client ran out: the connection ends.
  virtual void DoTimeout(bool& StayConnected);
  /// Transfers report no progress.
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  /// Raises 1102 "The client connection has been lost ('<Msg>')".
  virtual void DoError(const std::u16string& ErrorMsg);
  /// Passes the trace record to the owner's trace event.
  virtual void DoTrace(TCVLCommsTrace& Trace);
  /// The start of a connection.
  virtual void Setup();
  /// The end of a connection; never raises.
  virtual void Reset() noexcept;
  /// Routes one read request (InCallback: while a callback waits for its
  /// answer); every request but a ping leaves a reply in the request.
  virtual void HandleReceive(TCVLCommsRequest& Request, bool InCallback);
  /// The connect and reconnect requests; false closes the connection after
  /// the reply (a refusal or a failure, logged as a server event).
  virtual bool DoConnect(TCVLCommsRequest& Request);
  virtual bool DoReconnect(TCVLCommsRequest& Request);
  /// The handler of a request of the session that the thread does not serve
  /// itself; false when no handler serves the code.
  virtual bool HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Serves the connection until it ends; exceptions never leave it.
  void ClientExecute() override;

 private:
  /// The thread's client socket, while it has one.
  TCVLSocketWrapper* ClientSocket() const noexcept;
  bool Connected() const noexcept;
  void WriteErrorReply(TCVLCommsRequest& Request, int32_t Code, const std::u16string& Message, int32_t Line,
                       int32_t Column);
  /// The invalid-request reply when Object is null; Object.
  template <typename T>
  T* Found(TCVLCommsRequest& Request, T* Object);
  /// The requests of this unit on a session; false for another code.
  bool HandleSessionRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// The statement, procedure and script requests; false for another code.
  bool HandleStatementRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// The entry of a statement, procedure or script handle in Registry
  /// (null, with the invalid-request reply written, when there is none or
  /// its object is gone).
  TCVLServerPrepared* FindPrepared(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                   TCVLHandleObjects& Registry, int32_t Handle);
  /// Registers Object (of Database's Registry) in the session's SessionRegistry.
  int32_t RegisterPrepared(TCVLHandleObjects& SessionRegistry, TCVLDatabaseManager& Database,
                           TCVLHandleObjects& Registry, TCVLHandleObject& Object);
  /// Points the session's progress, status and log events at this thread
  /// as the three wishes say (progress without the wish: go on while the
  /// client is connected).
  void InstallMessageEvents(TCVLSessionManager& Session, bool WantProgress, bool WantStatus, bool WantLog);
  /// The store requests; false for another code.
  bool HandleStoreRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// The store of the handle that starts the request's body, the request
  /// traced with it; null (the reply written) when there is none.
  TCVLStoreManager* RequestStore(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// The database and cursor requests; false for another code.
  bool HandleDatabaseRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  bool HandleCursorRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session);
  /// Points the session's progress, status and log events at this thread
  /// for the length of a row change.
  template <typename TBody>
  void WithForwardedEvents(TCVLSessionManager& Session, TBody&& Body);
  /// The refusals of a connect or reconnect (FunctionCode 2 or 5): logged
  /// and answered; false when the client may go on.
  bool RefuseConnection(TCVLCommsRequest& Request, int32_t FunctionCode);
  /// Sends a callback frame written in Request and waits for its answer.
  bool SendCallback(TCVLCommsRequest& Request);
  /// A login request field: its length prefix must lie within 0 .. 40.
  bool ReadLoginField(TCVLCommsMemoryStream& Stream, std::u16string& Value);

  TCVLServerThreadOwner& FEngineManager;
  std::atomic<int32_t> FSessionHandle{0};
  std::unique_ptr<TCVLEvent> FDebugEvent;
  // Watched by the lock waits of the requests: set when the thread is
  // terminated (a stopping server), so that no request waits on.
  TCVLWaitInterrupt FWaitInterrupt;
  std::unique_ptr<TCVLCompressionManager> FCompressionManager;
  std::unique_ptr<TCVLServerCommsManager> FCommsManager;
  std::unique_ptr<TCVLServerTraceProgress> FTraceProgress;
  std::u16string FTraceReplyInfo;
  // The text a failing prepare was given: its error is traced without the
  // passwords the text holds.
  std::u16string FFailedPrepareText;
  bool FCloseAfterSend = false;
  Currency FClientVersion;
  int32_t FClientBuild = 0;
  std::u16string FClientType;
  std::u16string FClientAddress;
  std::u16string FClientUniqueID;
  std::u16string FClientProcessName;
  std::u16string FClientName;
  std::u16string FClientDescription;
  int32_t FClientThreadID = 0;
  bool FClientEncrypted = false;
  int32_t FClientRequestCode = 0;
  bool FSessionLoggedIn = false;
  bool FSessionGone = false;
  // A reply could not be sent: the connection's session ends with it.
  bool FReplyLost = false;
  int32_t FFailedLogins = 0;
  /// Rows in a batch (the last rows-to-read value a request sent).
  int32_t FRowsToRead = 1;
  /// The script being debugged stands at a stop (set by the debug thread
  /// before it signals the debug event).
  std::atomic<bool> FDebugStanding{false};
  std::unique_ptr<TCVLMemoryStream> FRowsStream;
  std::unique_ptr<TCVLServerEngineManagerProcedure> FServerProcedure;
};

}  // namespace cvl
