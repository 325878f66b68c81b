// The remote session: the session manager of a session that works against a
// server. Every operation is one request to the server thread of its
// connection and one reply, in the request cycle: take the session lock
// (waiting Timeout + 500 milliseconds), check the connection (reconnecting
// when it was lost), write the request, send it and receive the reply while
// answering the server's callbacks, raise a reply's error, read the reply,
// release the lock. A logged-in session pings its server from a timer so
// that the server's wait for its next request does not run out.
//
// Thread-safety: one request at a time, under the session lock of the
// engine's registry; the ping timer's thread only tries that lock for 1 ms.
// Property setters belong to the thread that owns the session.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "foundation/cvltype.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

class TCVLCachedUpdatesManager;
class TCVLClientSocket;
class TCVLCompressionManager;
class TCVLExprBuilder;
class TCVLExprParser;
class TCVLExprValidater;
class TCVLIndexedLocalCursor;
class TCVLRemoteExprEvaluator;
class TCVLParamValues;
class TCVLStringsList;
struct TCVLCursorStateBlock;
struct TCVLRowBatch;
class TCVLRemoteCursor;
class TCVLRemoteDatabaseManager;
class TCVLRemoteSessionManager;
class TCVLThreadTimer;

/// Events of a remote session.
using TCVLRemoteTimeoutEvent = std::function<void(bool& StayConnected)>;
using TCVLRemoteProgressEvent = std::function<void(int32_t NumBytes, int32_t PercentDone)>;
using TCVLRemoteTraceEvent = std::function<void(TCVLCommsTrace& Trace)>;
/// Handled starts False; a handler that sets it decides with Continue, and
/// StopAsking keeps later losses from asking again.
using TCVLRemoteReconnectEvent = std::function<void(bool& Handled, bool& Continue, bool& StopAsking)>;

/// The remote session's copy of the engine settings: refuses changes while
/// the session is open.
class TCVLRemoteSessionEngineManagerSettings : public TCVLEngineManagerSettings,
                                               private TCVLEngineSettingsOwner {
 public:
  explicit TCVLRemoteSessionEngineManagerSettings(TCVLRemoteSessionManager& SessionManager);

 private:
  bool GetOpened() const override;
  TCVLLoggedStatements* GetLoggedStatements() override { return nullptr; }

  TCVLRemoteSessionManager& FSessionManager;
};

/// The communications manager of a remote session: its events go to the
/// session.
class TCVLRemoteCommsManager : public TCVLCommsManager {
 public:
  TCVLRemoteCommsManager(TCVLEngineManagerSettings& Settings, TCVLCompressionManager& CompressionManager,
                         TCVLRemoteSessionManager& SessionManager);

  /// Ends the wait unless the session's OnTimeout asks to wait again (not
  /// while the connection is being made).
  void DoTimeout(bool& StayConnected) override;
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override;
  /// ConnectError while the connection is being made, else CommLostError.
  void DoError(const std::u16string& ErrorMsg) override;
  void DoTrace(TCVLCommsTrace& Trace) override;

 private:
  TCVLRemoteSessionManager& FSessionManager;
};

/// The session manager of a session on a server.
class TCVLRemoteSessionManager : public TCVLEngineSessionManager {
 public:
  static constexpr int32_t kDefaultPort = 12010;
  static constexpr int32_t kDefaultTimeout = 180;
  static constexpr int32_t kDefaultConnectionTimeout = 15;
  static constexpr int32_t kDefaultPingInterval = 30;

  /// Registers with EngineManagerToUse (locked when AcquireLock) and copies
  /// its settings.
  TCVLRemoteSessionManager(TCVLEngineManager* EngineManagerToUse, bool AcquireLock);
  /// Closes first (failures dropped).
  ~TCVLRemoteSessionManager() override;

  // ---- The abstract session ---------------------------------------------------

  int32_t GetCharacterSet() override;
  /// The last login's user name while logged in, else empty.
  std::u16string GetCurrentUserName() override;
  uint32_t GetProgressTickCount() override;
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override;
  std::u16string GetCollationName(int32_t CollationID) override;
  /// Sends the row-lock parameters (8) while logged in.
  void RowLockingChanged() override;
  /// Makes the working objects and connects; on failure everything is
  /// undone and the error goes on.
  void Open(const std::u16string& ProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  /// Disconnects (failures dropped) and frees the working objects.
  void Close() override;
  /// Login (3), then pinging when Ping is on.
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  /// Logout (4), not awaiting a reply, then disconnects; never fails.
  void Logout() override;
  /// Open Database (33): a remote database manager over the returned
  /// handle, registered with the session and opened.
  TCVLDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TCVLLockType LockType) override;
  /// Closes the manager (freeing its objects), sends Close Database (34)
  /// and frees the manager; never raises, also without a connection.
  void CloseDatabase(TCVLDatabaseManager*& DatabaseManager) override;
  /// Open Store (38; LocalOnly is not sent): a TCVLRemoteStoreManager of
  /// the server's handle, opened with LockType, kept in the session's
  /// store managers.
  TCVLStoreManager* OpenStore(const std::u16string& StoreName, TCVLLockType LockType,
                              bool LocalOnly) override;
  /// Closes the store, sends Close Store (39) and frees it; never raises.
  void CloseStore(TCVLStoreManager*& StoreManager) override;
  /// Requests 253 and 263 with the database name.
  void FreeCachedStatementManagers(const std::u16string& DatabaseName) override;
  void FreeCachedProcedureManagers(const std::u16string& DatabaseName) override;
  /// Server procedure call (10000): the name and the whole ParamValues
  /// list; the reply's output parameters are loaded back into ParamValues.
  void CallServerProcedure(const std::u16string& NameOfProcedure);
  /// The parameters of CallServerProcedure (made on first use in the
  /// session's character set).
  TCVLParamValues& GetParamValues();
  /// The cached-updates manager of the session's cursors: made with the
  /// working objects, opened on first use (its private session is not
  /// made for a session whose cursors cache nothing), closed and freed
  /// after the databases when the session closes.
  TCVLCachedUpdatesManager& GetCachedUpdatesManager();
  /// The session's own evaluator of expressions over a remote cursor's
  /// rows (computed columns), made with the working objects.
  TCVLRemoteExprEvaluator& GetEvaluator();
  /// The parser, validater and builder of the expressions the client
  /// compiles itself (a remote cursor's computed columns); null while the
  /// session is closed.
  TCVLExprParser* GetParser() const noexcept { return FParser.get(); }
  TCVLExprValidater* GetValidater() const noexcept { return FValidater.get(); }
  TCVLExprBuilder* GetBuilder() const noexcept { return FBuilder.get(); }

  // ---- Server information -------------------------------------------------------

  /// Requests 300, 301, 303 and 304.
  std::u16string GetRemoteServerName();
  std::u16string GetRemoteServerDescription();
  /// The server's clock as a platform date-time (local and UTC).
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();

  // ---- The request cycle ----------------------------------------------------------
  // A remote object takes the lock (Lock(GetLockWaitTimeout())), calls
  // CheckForConnection, takes a request and writes it, calls SendReceive and
  // HandleException, reads the reply, puts the request back and unlocks.

  /// Reconnects when not connected.
  void CheckForConnection();
  TCVLCommsRequest* GetNewRequest();
  void PutRequest(TCVLCommsRequest* Request);
  /// Sends the written request (traced when Tracing).
  void Send(TCVLCommsRequest& Request, const std::u16string& TraceInfo);
  /// Receives the reply, answering the server's callbacks; false when the
  /// wait ended without a frame. Every callback is answered: the first
  /// error of an application's handler is kept in HandlerError.
  bool Receive(TCVLCommsRequest& Request, std::exception_ptr& HandlerError);
  /// Send and Receive; an engine error the first time reconnects and sends
  /// the same frame again; no reply raises the connection-lost error. A
  /// callback handler's error is raised once the reply has come (in place
  /// of the reply's own error), and never reconnects.
  void SendReceive(TCVLCommsRequest& Request, const std::u16string& TraceInfo);
  /// Raises the error a reply carries (nothing for code 0).
  void HandleException(TCVLCommsRequest& Request);
  /// The whole cycle for a request whose body Write writes and whose reply
  /// Read reads (either may be empty).
  void Execute(int32_t Code, const std::function<void(TCVLCommsMemoryStream&)>& Write,
               const std::function<void(TCVLCommsMemoryStream&)>& Read, const std::u16string& TraceInfo = {});

  // ---- Virtual operations -----------------------------------------------------------

  /// OnTimeout decides; without it the wait ends.
  virtual void DoTimeout(bool& StayConnected);
  /// OnSendProgress and OnReceiveProgress, except while pinging.
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoTrace(TCVLCommsTrace& Trace);
  /// OnReconnect; answers its handled flag.
  virtual bool DoReconnect(bool& Continue, bool& StopAsking);
  /// Raises 1100 "A connection to the server at '<server>' cannot be
  /// established ('<Msg>')".
  [[noreturn]] virtual void ConnectError(const std::u16string& Msg);
  /// "The connection to the server at '<server>' has been lost ('<Msg>')":
  /// with Abort the silent abort, else disconnects and raises 1101.
  [[noreturn]] virtual void CommLostError(const std::u16string& Msg, bool Abort);

  // ---- Properties -------------------------------------------------------------------

  TCVLRemoteSessionEngineManagerSettings& GetSettings() const noexcept { return *FSettings; }
  /// Milliseconds a request waits for the session lock (Timeout + 500 when
  /// the session was opened).
  int32_t GetLockWaitTimeout() const noexcept { return FLockWaitTimeout; }
  bool GetEncrypted() const noexcept { return FEncrypted; }
  /// Ignored while connected; takes effect at the next open.
  void SetEncrypted(bool Value) noexcept;
  int32_t GetCompression() const noexcept { return FCompression; }
  void SetCompression(int32_t Value) noexcept;
  int32_t GetConnectionTimeout() const noexcept { return FConnectionTimeout; }
  void SetConnectionTimeout(int32_t Value) noexcept { FConnectionTimeout = Value; }
  bool GetPing() const noexcept { return FPing; }
  void SetPing(bool Value);
  int32_t GetPingInterval() const noexcept { return FPingInterval; }
  void SetPingInterval(int32_t Value);
  bool GetPinging() const noexcept { return FPinging.load(); }
  int32_t GetTimeout() const noexcept { return FTimeout; }
  void SetTimeout(int32_t Value) noexcept;
  const std::u16string& GetHost() const noexcept { return FHost; }
  void SetHost(std::u16string_view Value) { FHost = Value; }
  const std::u16string& GetAddress() const noexcept { return FAddress; }
  void SetAddress(std::u16string_view Value) { FAddress = Value; }
  /// Host when set, else Address.
  std::u16string GetServerName() const;
  int32_t GetPort() const noexcept { return FPort; }
  void SetPort(int32_t Value) noexcept { FPort = Value; }
  const std::u16string& GetService() const noexcept { return FService; }
  void SetService(std::u16string_view Value) { FService = Value; }
  bool GetConnected() const noexcept { return FConnected.load(); }
  bool GetLoggedIn() const noexcept { return FLoggedIn.load(); }
  bool GetTracing() const noexcept { return FTracing; }
  void SetTracing(bool Value) noexcept { FTracing = Value; }
  Currency GetServerEngineVersion() const noexcept { return FServerEngineVersion; }
  int32_t GetServerEngineBuild() const noexcept { return FServerEngineBuild; }
  const std::u16string& GetServerEngineType() const noexcept { return FServerEngineType; }
  int32_t GetServerHandle() const noexcept { return FServerHandle; }
  const std::u16string& GetServerUniqueID() const noexcept { return FServerUniqueID; }
  TCVLRemoteCommsManager* GetCommsManager() const noexcept { return FCommsManager.get(); }

  void SetOnTimeout(TCVLRemoteTimeoutEvent Value) { FOnTimeout = std::move(Value); }
  void SetOnSendProgress(TCVLRemoteProgressEvent Value) { FOnSendProgress = std::move(Value); }
  void SetOnReceiveProgress(TCVLRemoteProgressEvent Value) { FOnReceiveProgress = std::move(Value); }
  void SetOnTrace(TCVLRemoteTraceEvent Value) { FOnTrace = std::move(Value); }
  void SetOnReconnect(TCVLRemoteReconnectEvent Value) { FOnReconnect = std::move(Value); }

 private:
  void Initialize();
  void Uninitialize() noexcept;
  void InternalOpen();
  void InternalClose() noexcept;
  void Connect();
  void Reconnect();
  void Disconnect() noexcept;
  /// Opens the socket and the communications manager, exchanges Write's
  /// request and reads its reply with Read; the connection is marked as
  /// being made throughout.
  void Exchange(int32_t Code, const std::function<void(TCVLCommsMemoryStream&)>& Write,
                const std::function<void(TCVLCommsMemoryStream&)>& Read);
  void HandleReconnect();
  void StartPinging();
  void StopPinging();
  void PingServer();
  // The callbacks of the server, answered from the receive loop.
  // A handler's error goes to HandlerError (when it holds none yet); the
  // server is then told to stop where the answer can say so.
  void HandleLogin(TCVLCommsRequest& Request, std::exception_ptr& HandlerError);
  void HandleProgress(TCVLCommsRequest& Request, std::exception_ptr& HandlerError);
  void HandleMessage(TCVLCommsRequest& Request, bool Status, std::exception_ptr& HandlerError);
  void HandleDebugNotification(TCVLCommsRequest& Request);
  void HandleDebugCompletion(TCVLCommsRequest& Request);
  /// Sends the answer written in Request.
  void Answer(TCVLCommsRequest& Request);
  /// Answers a general callback of the server with its continue flag.
  void AnswerCallback(bool KeepGoing);
  /// Runs Event with the session lock released, taking it again after.
  void Unlocked(const std::function<void()>& Event);
  /// Runs an application's handler Unlocked, keeping its error in
  /// HandlerError unless that holds one already.
  void RunHandler(const std::function<void()>& Event, std::exception_ptr& HandlerError);

  bool FInitialized = false;
  int32_t FServerHandle = 0;
  std::u16string FServerUniqueID;
  int32_t FThreadID = 0;
  int32_t FLockWaitTimeout = 0;
  std::unique_ptr<TCVLRemoteSessionEngineManagerSettings> FSettings;
  std::unique_ptr<TCVLCompressionManager> FCompressionManager;
  Currency FServerEngineVersion;
  int32_t FServerEngineBuild = 0;
  std::u16string FServerEngineType;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FLoggedIn{false};
  bool FReconnectStopAsking = false;
  std::u16string FHost;
  std::u16string FAddress = u"127.0.0.1";
  int32_t FPort = kDefaultPort;
  std::u16string FService;
  bool FTracing = false;
  std::u16string FCurrentUserName;
  std::unique_ptr<TCVLClientSocket> FSocket;
  std::unique_ptr<TCVLRemoteCommsManager> FCommsManager;
  bool FEncrypted = false;
  int32_t FCompression = 0;
  int32_t FConnectionTimeout = kDefaultConnectionTimeout;
  bool FPing = true;
  int32_t FPingInterval = kDefaultPingInterval;
  std::atomic<bool> FPinging{false};
  std::unique_ptr<TCVLThreadTimer> FPingTimer;
  std::unique_ptr<TCVLParamValues> FParamValues;
  std::unique_ptr<TCVLExprParser> FParser;
  std::unique_ptr<TCVLExprValidater> FValidater;
  std::unique_ptr<TCVLExprBuilder> FBuilder;
  std::unique_ptr<TCVLRemoteExprEvaluator> FEvaluator;
  std::unique_ptr<TCVLCachedUpdatesManager> FCachedUpdatesManager;
  int32_t FTimeout = kDefaultTimeout;
  TCVLRemoteTimeoutEvent FOnTimeout;
  TCVLRemoteProgressEvent FOnSendProgress;
  TCVLRemoteProgressEvent FOnReceiveProgress;
  TCVLRemoteTraceEvent FOnTrace;
  TCVLRemoteReconnectEvent FOnReconnect;
};

// ---- The remote store --------------------------------------------------------------
// A store opened on the server: each operation is one request of the
// session's request cycle on the server's store manager of FServerHandle.
// The store's file names go to the server as given; the server takes only
// bare names inside the store.

/// The readers of the store replies. Each checks what the reply announces
/// against what it holds and against what was asked, and raises 1011 when
/// it does not fit; nothing is allocated for an announced size.
/// Begin Reading File (402): the file size, never negative.
int64_t ReadStoreFileSizeReply(TCVLMemoryStream& Reply);
/// Read File (403): the count n (0 .. Wanted, held whole by the reply),
/// then the n bytes written to Dest at its position; answers n.
int32_t ReadStoreFileChunkReply(TCVLMemoryStream& Reply, int32_t Wanted, TCVLMemoryStream& Dest);
/// Write File (407): the count written, 0 .. Sent.
int32_t ReadStoreWriteCountReply(TCVLMemoryStream& Reply, int32_t Sent);

class TCVLRemoteStoreManager : public TCVLStoreManager {
 public:
  TCVLRemoteStoreManager(TCVLRemoteSessionManager* SessionManager, int32_t ServerHandle);
  /// Closes with force (no request).
  ~TCVLRemoteStoreManager() override;

  /// Clears FilesList, then List Store Files (401) fills it.
  void RefreshFiles(const std::u16string& FilesToList) override;
  /// 402: the file's size.
  int64_t BeginReadFile(const std::u16string& FileToRead) override;
  /// 403: up to BytesToRead bytes written to DestStream at its position;
  /// answers the count.
  int32_t ReadFile(TCVLMemoryStream& DestStream, int32_t BytesToRead) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileToWrite) override;
  /// 407 with BytesToWrite bytes of SourceStream from its position (no more
  /// than it holds); answers the count the server wrote.
  int32_t WriteFile(TCVLMemoryStream& SourceStream, int32_t BytesToWrite) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override;
  void DeleteFile(const std::u16string& FileToDelete) override;

  TCVLRemoteSessionManager* GetSessionManager() const noexcept { return FSessionManager; }
  int32_t GetServerHandle() const noexcept { return FServerHandle; }

 private:
  /// A request whose body starts with the server handle.
  void Request(int32_t Code, const std::function<void(TCVLCommsMemoryStream&)>& Write,
               const std::function<void(TCVLCommsMemoryStream&)>& Read);

  TCVLRemoteSessionManager* FSessionManager;
  int32_t FServerHandle;
};

// ---------------------------------------------------------------------------
// Remote databases and cursors
//
// A database opened on a remote session is a TCVLRemoteDatabaseManager that
// holds the handle of the real database manager in the server's session;
// each of its operations is one request. Every reply that hands out a
// cursor (open table here; the execute replies of the statement, procedure
// and script managers) carries the result-cursor description, from which
// LoadRemoteCursor makes a TCVLRemoteCursor.
//
// A remote cursor keeps the last batch of rows the server sent (RowsToRead
// rows) and answers moves inside it and reads of the current row without a
// request; every other operation is one request that tells the server, in
// the synchronisation block, which row the client stands on, and whose
// reply brings the cursor-state block and a new batch. The cache and the
// fields change only after a successful reply.
//
// Thread-safety: as the session: requests take the session lock; a cursor's
// cache and fields belong to the thread that uses the cursor.

/// A database of a remote session.
class TCVLRemoteDatabaseManager : public TCVLDatabaseManager {
 public:
  /// Does not own the session; ServerHandle is the handle of the database
  /// manager in the server session.
  TCVLRemoteDatabaseManager(TCVLRemoteSessionManager& SessionManager, int32_t ServerHandle);
  /// Closes with force (failures dropped).
  ~TCVLRemoteDatabaseManager() override;

  /// Open Table (123): a remote cursor on the table.
  TCVLCursor* OpenTable(const std::u16string& SchemaName, const std::u16string& TableName, bool OpenReadOnly,
                        bool OpenExclusive) override;
  /// Prepare Statement (250), Prepare Procedure (260) and Prepare Script
  /// (360): a proxy of the server's handle (registered here) holding the
  /// parameters the server's parser found.
  TCVLStatementManager* PrepareStatement(const std::u16string& StatementToPrepare) override;
  TCVLProcedureManager* PrepareProcedure(const std::u16string& ProcedureToPrepare) override;
  TCVLScriptManager* PrepareScript(const std::u16string& ScriptToPrepare) override;
  /// Free the proxy (which sends its Free request) and clear the variable.
  void FreeStatementManager(TCVLStatementManager*& StatementManager) override;
  void FreeProcedureManager(TCVLProcedureManager*& ProcedureManager) override;
  void FreeScriptManager(TCVLScriptManager*& ScriptManager) override;
  /// Start Transaction (40); an empty list is sent as the count 0.
  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override;
  /// Commit (41) and Rollback (42).
  void Commit(bool Flush, bool KeepLocks) override;
  void Rollback() override;

  TCVLRemoteSessionManager& GetSessionManager() const noexcept { return FSessionManager; }
  int32_t GetServerHandle() const noexcept { return FServerHandle; }

 private:
  TCVLRemoteSessionManager& FSessionManager;
  int32_t FServerHandle;
};

// ---- Remote statements, procedures and scripts -------------------------------------
// A statement, procedure call or script prepared on a remote database is a
// proxy that holds the server's handle of the real one in the server
// session. It registers with the database that prepared it, which frees it
// when it closes; freeing a proxy sends its Free request (a failure of
// which is dropped).

/// What an Execute Statement reply brings besides the output parameters.
struct TCVLStatementResults {
  bool LiveResult = false;
  std::u16string ExecutionPlan;
  int32_t AffectedRowCount = 0;
  uint32_t ElapsedTime = 0;
  bool StmtResult = false;
};

/// The readers of the statement, procedure and script replies (everything
/// before a cursor block). Each checks every count and length against what
/// the reply holds and raises 1011 when it does not fit.
/// Prepare (250, 260, 360): the handle, then the parameter list into Params.
int32_t ReadPrepareReply(TCVLMemoryStream& Reply, TCVLParamValues& Params);
/// Execute Statement (251) from a server of ServerVersion.
void ReadStatementReply(TCVLMemoryStream& Reply, Currency ServerVersion, TCVLParamValues& Params,
                        TCVLStatementResults& Results);
/// Execute Procedure (261), Execute Script (361) and Get Script Cursor
/// (364): the output parameters and the elapsed time (both from servers of
/// 1.06 or later; else unchanged).
void ReadRoutineReply(TCVLMemoryStream& Reply, Currency ServerVersion, TCVLParamValues& Params,
                      uint32_t& ElapsedTime);
/// The Boolean of the breakpoint requests (365 to 367).
bool ReadBooleanReply(TCVLMemoryStream& Reply);
/// Get Script Variable Names (373).
void ReadVariableNamesReply(TCVLMemoryStream& Reply, TCVLStringsList& Names);
/// Get Script Variable Data (374).
void ReadVariableDataReply(TCVLMemoryStream& Reply, TCVLVariableData& Data);

/// A statement prepared on a remote database.
class TCVLRemoteStatementManager : public TCVLStatementManager {
 public:
  /// Registers with the database's statements.
  TCVLRemoteStatementManager(TCVLRemoteDatabaseManager& DatabaseManager, int32_t ServerHandle);
  /// Leaves the database's statements and sends Free Statement (252).
  ~TCVLRemoteStatementManager() override;

  /// A list in the session's character set.
  std::unique_ptr<TCVLParamValues> CreateParamValues() override;
  bool GetLiveResult() override { return FLiveResult; }
  std::u16string GetExecutionPlan() override { return FExecutionPlan; }
  int32_t GetAffectedRowCount() override { return FAffectedRowCount; }
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  bool GetStmtResult() override { return FStmtResult; }
  /// Execute Statement (251): the result cursor, or null when the server
  /// answers the cursor handle 0.
  TCVLCursor* Execute() override;

  int32_t GetServerHandle() const noexcept { return FServerHandle; }

 private:
  TCVLRemoteDatabaseManager& FDatabaseManager;
  int32_t FServerHandle;
  bool FLiveResult = false;
  std::u16string FExecutionPlan;
  int32_t FAffectedRowCount = 0;
  uint32_t FElapsedTime = 0;
  bool FStmtResult = false;
};

/// A procedure call prepared on a remote database.
class TCVLRemoteProcedureManager : public TCVLProcedureManager {
 public:
  TCVLRemoteProcedureManager(TCVLRemoteDatabaseManager& DatabaseManager, int32_t ServerHandle);
  /// Leaves the database's procedures and sends Free Procedure (262).
  ~TCVLRemoteProcedureManager() override;

  std::unique_ptr<TCVLParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  /// Execute Procedure (261).
  TCVLCursor* Execute() override;

  int32_t GetServerHandle() const noexcept { return FServerHandle; }

 private:
  TCVLRemoteDatabaseManager& FDatabaseManager;
  int32_t FServerHandle;
  uint32_t FElapsedTime = 0;
};

/// A script prepared on a remote database, with the server's debugger.
/// Debug, Step Over, Resume and Stop return once the script has stopped
/// again or ended; the stops and the end arrive meanwhile as the session's
/// debug notification and completion.
class TCVLRemoteScriptManager : public TCVLScriptManager {
 public:
  TCVLRemoteScriptManager(TCVLRemoteDatabaseManager& DatabaseManager, int32_t ServerHandle);
  /// Leaves the database's scripts and sends Free Script (362).
  ~TCVLRemoteScriptManager() override;

  std::unique_ptr<TCVLParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  /// Execute Script (361).
  TCVLCursor* Execute() override;
  /// Requests 365 to 367.
  bool SetBreakpoint(int32_t LineNumber) override;
  bool BreakpointSet(int32_t LineNumber) override;
  bool RemoveBreakpoint(int32_t LineNumber) override;
  /// Debug Script (363); with WantProgress the session's progress runs
  /// until GetDebugCursor.
  void Debug() override;
  /// Get Script Cursor (364): the output parameters, the elapsed time and
  /// the result cursor; ends the debugging session.
  TCVLCursor* GetDebugCursor() override;
  /// Requests 368 to 372.
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  void Stop() override;
  /// Get Script Variable Names (373) into VariableNames.
  void GetVariableNames(TCVLStringsList& VariableNames) override;
  /// Get Script Variable Data (374), kept until the next call.
  const TCVLVariableData* GetVariableData(const std::u16string& VariableName) override;

  int32_t GetServerHandle() const noexcept { return FServerHandle; }

 private:
  /// A debugger request: the handle, then Write's body; no trace text.
  void DebugRequest(int32_t Code, const std::function<void(TCVLCommsMemoryStream&)>& Write,
                    const std::function<void(TCVLCommsMemoryStream&)>& Read);
  bool BreakpointRequest(int32_t Code, int32_t LineNumber);

  TCVLRemoteDatabaseManager& FDatabaseManager;
  int32_t FServerHandle;
  uint32_t FElapsedTime = 0;
  /// Debug started the session's progress, which GetDebugCursor ends.
  bool FDebugProgress = false;
  TCVLVariableData FVariableData;
};

/// Reads the result-cursor description of a reply and makes the remote
/// cursor it describes (registered with Database): for a result cursor
/// (ResultCursor) a handle of 0 means no cursor (null) and the name and
/// the read-only and exclusive flags follow the handle; for Open Table the
/// name is TableName, the exclusive flag Exclusive, and the read-only flag
/// comes only from servers of 1.06 or later, the cursor columns only from
/// servers of 2.03 or later (older ones: the table's columns by default).
/// A description that cannot be read raises; nothing stays registered.
TCVLRemoteCursor* LoadRemoteCursor(TCVLRemoteDatabaseManager& Database, TCVLCommsMemoryStream& Reply,
                                   bool ResultCursor, const std::u16string& TableName = {},
                                   bool Exclusive = false);

/// The client's record of a filter made on the server.
class TCVLRemoteFilter : public TCVLFilter {
 public:
  TCVLRemoteFilter(int32_t ServerHandle, const std::u16string& Filter)
      : FServerHandle(ServerHandle), FFilter(Filter) {}
  int32_t GetServerHandle() const noexcept { return FServerHandle; }
  const std::u16string& GetFilter() const noexcept { return FFilter; }

 private:
  int32_t FServerHandle;
  std::u16string FFilter;
};

/// The cursor of a remote session.
class TCVLRemoteCursor : public TCVLCursor {
 public:
  /// Registers with the database's cursors; no rows are cached until the
  /// first move (the creator loads the first cursor state).
  TCVLRemoteCursor(TCVLRemoteDatabaseManager& DatabaseManagerToUse, int32_t ServerHandleToUse,
                   const std::u16string& CursorName, bool OpenReadOnly, bool OpenExclusive);
  /// Forgets the local row locks, leaves the database's cursors and sends
  /// Free Cursor (184) while connected, dropping its failure.
  ~TCVLRemoteCursor() override;

  // ---- Answered from the cursor's own fields ---------------------------------

  int32_t GetActiveIndex() override { return FActiveIndex; }
  bool GetRangeInEffect() override { return FRangeInEffect; }
  TCVLKeyValues* GetRangeStartValues() override;
  TCVLKeyValues* GetRangeEndValues() override;
  bool GetBOF() override { return FCachedBOF; }
  bool GetEOF() override { return FCachedEOF; }
  bool GetFiltersInEffect() override { return FFiltersInEffect; }
  double GetFilterExecutionTime() override { return FFilterExecutionTime; }
  int32_t GetRowNumber() override { return FRowNumber; }
  int32_t GetRowCount() override { return FRowCount; }
  int32_t GetTotalRowCount() override { return FTotalRowCount; }
  /// The current cached row.
  void InternalGetCurrentRow(TCVLCursorRow& Row) override;
  std::u16string GetCollationName(int32_t ID) override;
  /// Through the remote session's evaluator, with RowValues as its
  /// current row.
  void Evaluate(TCVLExprToken* Tokens, TCVLRowValues& RowValues, TCVLValue& Target) override;
  /// Nothing: BLOB contents travel inside the rows that Insert and Update
  /// send.
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;

  // ---- Requests ---------------------------------------------------------------

  void SetActiveIndex(int32_t Value) override;
  void SetRowNumber(int32_t Value) override;
  /// Inside the cache without a request.
  void InternalNext() override;
  void InternalPrior() override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                      bool Decompress) override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  bool Refresh() override;
  void LockRow(TCVLCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) override;
  void UnlockRow(TCVLCursorRow& RowToUnlock) override;
  void UnlockAllRows() override;
  void InitializeRow(TCVLCursorRow& NewRow) override;
  /// Without LockIt from the cache; with it a request that locks the row.
  void GetCurrentRow(TCVLCursorRow& CurrentRow, bool LockIt) override;
  bool Insert(TCVLCursorRow& NewRow) override;
  bool Update(TCVLCursorRow& ExistingRow) override;
  bool Delete(TCVLCursorRow& ExistingRow) override;
  void Cancel(TCVLCursorRow& ExistingRow) override;
  void Flush() override;
  bool SetToBookmark(TCVLKeyValues& BookmarkValues) override;
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TCVLRowValues& Values) override;
  bool Locate(TCVLMappedCursorColumns& ColumnsToSearch, TCVLValues& ColumnValues, int32_t PartialLength,
              bool CaseInsensitive) override;
  bool Find(TCVLKeyValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  void SetRange(TCVLKeyValues& StartValues, TCVLKeyValues& EndValues) override;
  void CancelRange() override;
  /// The server serves no sequence ranges: its invalid-request error.
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  /// A local handle of the new filter (not the server's).
  int32_t CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                       bool OptimizationCosts) override;
  /// An unknown local handle raises the filter error "Filter not found".
  void DropFilter(int32_t FilterHandle) override;
  void ActivateFilter(int32_t FilterHandle) override;
  void DeactivateFilter(int32_t FilterHandle) override;
  void LoadFromStream(TCVLStream& SourceStream, int32_t BytesToLoad) override;
  void SaveToStream(TCVLStream& DestinationStream, bool WriteSize) override;
  void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToImport,
              const TCVLTextTransferOptions& Options) override;
  void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToExport,
              const TCVLTextTransferOptions& Options) override;
  /// Copies no rows: only the filtered-position check.
  void Copy(TCVLCursor& DestinationCursor) override;
  void Empty(bool IgnoreConstraints) override;
  /// The caching cursor of the session's cached-updates manager (made on
  /// the first call), loaded with this cursor's rows at every call.
  TCVLCursor* StartCachedUpdates() override;
  /// Apply Cached Updates (243) with the caching cursor's updates; they
  /// are discarded only once the server has applied them, so a failed
  /// apply keeps them for another try.
  void ApplyCachedUpdates(TCVLApplyUpdatesOptions ApplyOptions) override;
  /// The caching cursor's updates discarded and the row cache emptied.
  void CancelCachedUpdates() override;

  // ---- The wire -------------------------------------------------------------

  /// Reads a cursor-state block; a new active index rebuilds the rows and
  /// value lists that depend on it.
  void LoadCursorState(TCVLMemoryStream& Reply);
  /// Reads a row batch into the cache and loads its current entry.
  void LoadCachedRows(TCVLMemoryStream& Reply);

  TCVLRemoteDatabaseManager& GetDatabaseManager() const noexcept { return FDatabaseManager; }
  int32_t GetServerHandle() const noexcept { return FServerHandle; }
  /// The rows block of the last batch.
  const TCVLMemoryStream& GetCachedRowsStream() const noexcept { return *FCachedRowsStream; }

 private:
  using TWrite = std::function<void(TCVLCommsMemoryStream&)>;
  using TRead = std::function<void(TCVLCommsMemoryStream&)>;

  /// One request of this cursor: the handle, then Write's body.
  void Request(int32_t Code, const TWrite& Write, const TRead& Read, const std::u16string& TraceInfo = {});
  /// A request whose reply is the cursor-state block and a batch, with
  /// what Before reads in front of them and After behind them; nothing
  /// changes unless the whole reply can be read.
  void PositionRequest(int32_t Code, const TWrite& Write, const TRead& Before = {}, const TRead& After = {},
                       const std::u16string& TraceInfo = {});
  /// Drop (Drop), Activate or Deactivate Filter.
  void FilterRequest(int32_t Code, int32_t FilterHandle, bool Drop);
  /// The bookmark of the current cached entry (loaded first when a move
  /// inside the cache did not load it) and the cached flags.
  void SaveSynchronizeState(TCVLMemoryStream& Stream);
  void SaveRowsToRead(TCVLMemoryStream& Stream);
  /// A cursor-state block whose active index the cursor has.
  TCVLCursorStateBlock ReadCursorState(TCVLMemoryStream& Reply);
  void ApplyCursorState(const TCVLCursorStateBlock& State);
  void ApplyCachedRows(const TCVLRowBatch& Batch, std::unique_ptr<TCVLMemoryStream> Rows);
  /// The bookmark values, rows and range lists of the active index.
  void InitializeIndex();
  void LoadRowState();
  void LoadCachedRow(TCVLCursorRow& Row);
  bool NextCachedRow();
  bool PriorCachedRow();
  int32_t EntrySize() const;
  Currency ServerVersion() const;
  TCVLRemoteFilter& FindFilter(int32_t FilterHandle);
  /// After a search: the filtered-position check, and when it moved, whether
  /// the row now current still matches.
  bool CheckSearch(bool Found, TCVLMappedCursorColumns& Columns, TCVLValues& Values, int32_t PartialLength,
                   bool CaseInsensitive);

  TCVLRemoteDatabaseManager& FDatabaseManager;
  int32_t FServerHandle;
  std::unique_ptr<TCVLCursorRow> FSynchronizeRow;
  std::unique_ptr<TCVLContainedBookmarkValues> FSynchronizeBookmarkValues;
  int32_t FActiveIndex = -1;
  /// A cursor with nothing cached stands before its first row.
  bool FCachedBOF = true;
  bool FCachedEOF = false;
  std::unique_ptr<TCVLHandleObjects> FFilters;
  bool FFiltersInEffect = false;
  double FFilterExecutionTime = 0;
  bool FRangeInEffect = false;
  std::unique_ptr<TCVLContainedCursorKeyValues> FRangeStartValues;
  std::unique_ptr<TCVLContainedCursorKeyValues> FRangeEndValues;
  int32_t FRowNumber = 0;
  int32_t FRowCount = 0;
  int32_t FTotalRowCount = 0;
  std::unique_ptr<TCVLMemoryStream> FCachedRowsStream;
  /// The cache position of the entry last loaded (-1: none).
  int64_t FLoadedEntry = -1;
  /// Whether the destructor sends Free Cursor.
  bool FFreeOnServer = true;
  TCVLIndexedLocalCursor* FCachedUpdatesCursor = nullptr;
  TCVLCachedUpdatesManager* FCachedUpdatesManager = nullptr;

  friend TCVLRemoteCursor* LoadRemoteCursor(TCVLRemoteDatabaseManager&, TCVLCommsMemoryStream&, bool,
                                            const std::u16string&, bool);
};

}  // namespace cvl
