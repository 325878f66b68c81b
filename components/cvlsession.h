// The session component: one engine session of the program, local (a mixed
// session on the process's engine) or remote (a session on an engine
// server). It carries every per-session setting as a property, copies them
// into the session manager when it connects, forwards the session
// manager's login, progress, status, log and remote events to its own, and
// keeps the database components that use it.
//
// Settings marked closed-only refuse a change while connected ("Cannot
// perform this operation on an open session"); every setter ignores an
// equal value. The Local settings start as the engine's at creation and are
// used only when the engine's UseLocalSessionEngineSettings is on.
//
// Thread-safety: the component belongs to the program's thread; its list of
// database components is guarded by a recursive mutex. A remote session
// manager may call the remote dispatchers from its own request path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/cvlengine.h"
#include "components/framework/dbcomponent.h"
#include "components/framework/dbstrings.h"

namespace cvl {

namespace db {
class TParams;
class TStream;
}  // namespace db

class TCVLDatabase;
class TCVLSessionManager;
class TCVLCommsTrace;
class TCVLQuery;
class TCVLScript;

enum class TCVLSessionType : int32_t { stLocal = 0, stRemote = 1 };
enum class TCVLRecordLockProtocol : int32_t { lpPessimistic = 0, lpOptimistic = 1 };

/// One request of a remote session, as OnRemoteTrace sees it.
struct TCVLRemoteTrace {
  double DateTime = 0;
  int32_t ElapsedTime = 0;
  int32_t Compression = 0;
  int32_t FunctionCode = 0;
  std::u16string FunctionName;
  int32_t ResultCode = 0;
  int32_t Size = 0;
  std::u16string Info;
};

/// The process-wide login prompt (in-out user name and password; whether to
/// go on); none at first.
using TCVLLoginPrompt = std::function<bool(std::u16string& UserName, std::u16string& Password)>;
void SetLoginPrompt(TCVLLoginPrompt Prompt);

class TCVLSession : public db::TComponent {
 public:
  using TLoginEvent = std::function<void(TCVLSession& Sender, std::u16string& UserName,
                                         std::u16string& Password, bool& Continue)>;
  using TNotifyEvent = std::function<void(TCVLSession& Sender)>;
  using TRemoteTimeoutEvent = std::function<void(TCVLSession& Sender, bool& StayConnected)>;
  using TRemoteReconnectEvent = std::function<void(TCVLSession& Sender, bool& Continue, bool& StopAsking)>;
  using TRemoteProgressEvent =
      std::function<void(TCVLSession& Sender, int32_t NumBytes, int32_t PercentDone)>;
  using TRemoteTraceEvent = std::function<void(TCVLSession& Sender, const TCVLRemoteTrace& Trace)>;
  using TProgressEvent = std::function<void(TCVLSession& Sender, int32_t PercentDone, bool& Continue)>;
  using TMessageEvent = std::function<void(TCVLSession& Sender, const std::u16string& Message)>;

  /// Registers with the engine instance (made with the default engine when
  /// none exists); the defaults, Local and Remote ones from the engine now.
  /// An owner that holds an auto-named session refuses another session.
  explicit TCVLSession(db::TComponent* Owner = nullptr);
  /// Disconnects, returns an automatic session number and leaves the
  /// engine instance.
  ~TCVLSession() override;

  // ---- Connection ---------------------------------------------------------------------

  bool GetConnected() const noexcept { return FHandle != nullptr; }
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  /// The session manager; connects first.
  TCVLSessionManager& GetHandle();
  /// The session manager's current user; empty when not connected.
  std::u16string GetCurrentUser();
  /// The server's number of a connected remote session, else 0.
  int32_t GetCurrentRemoteID() const;

  // ---- Database components ------------------------------------------------------------

  void AddDatabase(TCVLDatabase& Database);
  void RemoveDatabase(TCVLDatabase& Database);
  int32_t GetDatabaseCount();
  TCVLDatabase& GetDatabase(int32_t Index);
  /// By DatabaseName, case-insensitive; none when absent.
  TCVLDatabase* FindDatabase(const std::u16string& DatabaseName);
  /// The DatabaseName of every database component, sorted.
  void GetDatabaseNames(db::TStrings& List);
  /// Connects; the database component of that name, else a temporary one
  /// owned by this session (freed when it fails to open); opened and its
  /// reference count incremented.
  TCVLDatabase& OpenDatabase(const std::u16string& DatabaseName);
  /// Counts down; at 0 without KeepConnection a temporary database is
  /// freed and another closed.
  void CloseDatabase(TCVLDatabase* Database);
  /// Frees every temporary database nobody holds, last first.
  void DropConnections();

  // ---- Lists ------------------------------------------------------------------------------

  /// The databases of the configuration, sorted; an error while the rows
  /// are read leaves the list empty (a failed connect passes on).
  void GetDatabases(db::TStrings& List);
  /// The tables and views of a database, sorted; errors as GetDatabases.
  void GetTableNames(const std::u16string& DatabaseName, db::TStrings& List);
  /// The procedures and functions of a database, sorted; errors as
  /// GetDatabases.
  void GetStoredProcNames(const std::u16string& DatabaseName, db::TStrings& List);

  // ---- Session operations -------------------------------------------------------------

  /// Calls the server procedure with RemoteParams and copies its output
  /// parameters back; the progress, status and log handlers point at this
  /// component for the call and are cleared after it, also after an error.
  /// A local session: "This method requires a remote session".
  void CallRemoteProcedure(const std::u16string& NameOfProcedure);
  /// The parameters of CallRemoteProcedure.
  db::TParams& GetRemoteParams();
  /// "<version> Build <build>" of a connected remote session's server, else
  /// empty.
  std::u16string GetRemoteServerVersion();
  /// A connected session's server's answers; a local session's are empty.
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  std::u16string GetRemoteServerName();
  std::u16string GetRemoteServerDescription();
  void FreeCachedSQLStmts(const std::u16string& DatabaseName);
  /// Runs SQL in the database "Configuration" through Query, or through a
  /// temporary query that passes its messages to this session's events
  /// (with this session as Sender). Params, when given, go in by name and
  /// come back as the query's parameters. Returns the rows affected.
  int32_t Execute(const std::u16string& SQL, db::TParams* Params = nullptr, TCVLQuery* Query = nullptr);
  /// As Execute, with a script and without a result.
  void ExecuteScript(const std::u16string& SQL, db::TParams* Params = nullptr, TCVLScript* Script = nullptr);
  void FreeCachedFuncProcs(const std::u16string& DatabaseName);
  /// Copies a store file into DestStream from its position. While it runs
  /// OnProgress and OnStatusMessage report (log messages are off); the
  /// session manager's progress and status handlers are cleared
  /// afterwards, also when it fails.
  void SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                             db::TStream& DestStream);
  /// Copies the rest of SourceStream (from its position) into a store
  /// file; reports as SaveStoreFileToStream.
  void SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                             db::TStream& SourceStream);
  /// The engine CRC-32 of the whole stream; its position is kept.
  uint32_t CalculateCRC32ForStream(db::TStream& Stream);

  // ---- Properties ---------------------------------------------------------------------

  const std::u16string& GetSessionName() const noexcept { return FSessionName; }
  void SetSessionName(const std::u16string& Value);
  const std::u16string& GetSessionDescription() const noexcept { return FSessionDescription; }
  void SetSessionDescription(const std::u16string& Value);
  bool GetAutoSessionName() const noexcept { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  TCVLSessionType GetSessionType() const noexcept { return FSessionType; }
  void SetSessionType(TCVLSessionType Value);
  TCVLCharacterSet GetCharacterSet() const noexcept { return FCharacterSet; }
  void SetCharacterSet(TCVLCharacterSet Value);
  bool GetKeepConnections() const noexcept { return FKeepConnections; }
  void SetKeepConnections(bool Value) noexcept { FKeepConnections = Value; }
  bool GetKeepTablesOpen() const noexcept { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  bool GetForceBufferFlush() const noexcept { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  TCVLRecordLockProtocol GetRecordLockProtocol() const noexcept { return FRecordLockProtocol; }
  void SetRecordLockProtocol(TCVLRecordLockProtocol Value);
  int32_t GetRecordLockRetryCount() const noexcept { return FRecordLockRetryCount; }
  /// Negative stores 0.
  void SetRecordLockRetryCount(int32_t Value);
  int32_t GetRecordLockWaitTime() const noexcept { return FRecordLockWaitTime; }
  /// Negative stores 0.
  void SetRecordLockWaitTime(int32_t Value);
  bool GetRecordChangeDetection() const noexcept { return FRecordChangeDetection; }
  void SetRecordChangeDetection(bool Value);
  const std::u16string& GetLoginUser() const noexcept { return FLoginUser; }
  void SetLoginUser(const std::u16string& Value);
  /// Never logged or traced.
  const std::u16string& GetLoginPassword() const noexcept { return FLoginPassword; }
  void SetLoginPassword(const std::u16string& Value);
  int32_t GetProgressTimeInterval() const noexcept { return FProgressTimeInterval; }
  /// Below 100 stores 100.
  void SetProgressTimeInterval(int32_t Value);
  int32_t GetSQLStmtCacheSize() const noexcept { return FSQLStmtCacheSize; }
  void SetSQLStmtCacheSize(int32_t Value);
  int32_t GetFuncProcCacheSize() const noexcept { return FFuncProcCacheSize; }
  void SetFuncProcCacheSize(int32_t Value);

  const std::u16string& GetLocalSignature() const noexcept { return FLocalSignature; }
  void SetLocalSignature(const std::u16string& Value);
  const std::u16string& GetLocalEncryptionPassword() const noexcept { return FLocalEncryptionPassword; }
  void SetLocalEncryptionPassword(const std::u16string& Value);
  bool GetLocalConfigMemory() const noexcept { return FLocalConfigMemory; }
  void SetLocalConfigMemory(bool Value);
  const std::u16string& GetLocalConfigPath() const noexcept { return FLocalConfigPath; }
  void SetLocalConfigPath(const std::u16string& Value);
  const std::u16string& GetLocalConfigName() const noexcept { return FLocalConfigName; }
  void SetLocalConfigName(const std::u16string& Value);
  const std::u16string& GetLocalConfigExtension() const noexcept { return FLocalConfigExtension; }
  void SetLocalConfigExtension(const std::u16string& Value);
  const std::u16string& GetLocalLockExtension() const noexcept { return FLocalLockExtension; }
  void SetLocalLockExtension(const std::u16string& Value);
  const std::u16string& GetLocalLogExtension() const noexcept { return FLocalLogExtension; }
  void SetLocalLogExtension(const std::u16string& Value);
  int32_t GetLocalMaxLogFileSize() const noexcept { return FLocalMaxLogFileSize; }
  void SetLocalMaxLogFileSize(int32_t Value);
  TCVLLogCategories GetLocalLogCategories() const noexcept { return FLocalLogCategories; }
  void SetLocalLogCategories(TCVLLogCategories Value);
  const std::u16string& GetLocalCatalogName() const noexcept { return FLocalCatalogName; }
  void SetLocalCatalogName(const std::u16string& Value);
  const std::u16string& GetLocalCatalogExtension() const noexcept { return FLocalCatalogExtension; }
  void SetLocalCatalogExtension(const std::u16string& Value);
  const std::u16string& GetLocalBackupExtension() const noexcept { return FLocalBackupExtension; }
  void SetLocalBackupExtension(const std::u16string& Value);
  const std::u16string& GetLocalUpdateExtension() const noexcept { return FLocalUpdateExtension; }
  void SetLocalUpdateExtension(const std::u16string& Value);
  const std::u16string& GetLocalTableExtension() const noexcept { return FLocalTableExtension; }
  void SetLocalTableExtension(const std::u16string& Value);
  const std::u16string& GetLocalTableIndexExtension() const noexcept { return FLocalTableIndexExtension; }
  void SetLocalTableIndexExtension(const std::u16string& Value);
  const std::u16string& GetLocalTableBlobExtension() const noexcept { return FLocalTableBlobExtension; }
  void SetLocalTableBlobExtension(const std::u16string& Value);
  const std::u16string& GetLocalTablePublishExtension() const noexcept { return FLocalTablePublishExtension; }
  void SetLocalTablePublishExtension(const std::u16string& Value);
  const std::u16string& GetLocalTempTablesPath() const noexcept { return FLocalTempTablesPath; }
  void SetLocalTempTablesPath(const std::u16string& Value);
  bool GetLocalShowUserPasswords() const noexcept { return FLocalShowUserPasswords; }
  void SetLocalShowUserPasswords(bool Value);
  bool GetLocalShowDatabaseCatalogInfo() const noexcept { return FLocalShowDatabaseCatalogInfo; }
  void SetLocalShowDatabaseCatalogInfo(bool Value);
  bool GetLocalCacheModules() const noexcept { return FLocalCacheModules; }
  void SetLocalCacheModules(bool Value);

  int32_t GetRemoteCompression() const noexcept { return FRemoteCompression; }
  /// Clamped to 0..9.
  void SetRemoteCompression(int32_t Value);
  const std::u16string& GetRemoteSignature() const noexcept { return FRemoteSignature; }
  void SetRemoteSignature(const std::u16string& Value);
  bool GetRemoteEncryption() const noexcept { return FRemoteEncryption; }
  void SetRemoteEncryption(bool Value);
  const std::u16string& GetRemoteEncryptionPassword() const noexcept { return FRemoteEncryptionPassword; }
  void SetRemoteEncryptionPassword(const std::u16string& Value);
  const std::u16string& GetRemoteHost() const noexcept { return FRemoteHost; }
  void SetRemoteHost(const std::u16string& Value);
  const std::u16string& GetRemoteAddress() const noexcept { return FRemoteAddress; }
  void SetRemoteAddress(const std::u16string& Value);
  int32_t GetRemotePort() const noexcept { return FRemotePort; }
  void SetRemotePort(int32_t Value);
  const std::u16string& GetRemoteService() const noexcept { return FRemoteService; }
  void SetRemoteService(const std::u16string& Value);
  bool GetRemoteTrace() const noexcept { return FRemoteTrace; }
  void SetRemoteTrace(bool Value);
  int32_t GetRemoteConnectionTimeout() const noexcept { return FRemoteConnectionTimeout; }
  /// Below 1 stores 1.
  void SetRemoteConnectionTimeout(int32_t Value);
  bool GetRemotePing() const noexcept { return FRemotePing; }
  void SetRemotePing(bool Value);
  int32_t GetRemotePingInterval() const noexcept { return FRemotePingInterval; }
  /// Below 10 stores 10.
  void SetRemotePingInterval(int32_t Value);
  int32_t GetRemoteTimeout() const noexcept { return FRemoteTimeout; }
  /// Below 60 stores 60.
  void SetRemoteTimeout(int32_t Value);
  /// "2.31 Build 11".
  std::u16string GetEngineVersion() const;

  // ---- Events -------------------------------------------------------------------------

  TLoginEvent OnLogin;
  TRemoteTimeoutEvent OnRemoteTimeout;
  TRemoteReconnectEvent OnRemoteReconnect;
  TRemoteProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TRemoteTraceEvent OnRemoteTrace;
  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TProgressEvent OnProgress;
  TMessageEvent OnStatusMessage, OnLogMessage;

  /// Set by the engine instance on its first session.
  void SetFirstSession(bool Value) noexcept { FFirstSession = Value; }
  bool GetFirstSession() const noexcept { return FFirstSession; }

 protected:
  virtual void DoBeforeConnect();
  virtual void DoAfterConnect();
  virtual void DoBeforeDisconnect();
  virtual void DoAfterDisconnect();
  /// Without OnRemoteTimeout the wait ends.
  virtual void DoRemoteTimeout(bool& StayConnected);
  /// Handled False without OnRemoteReconnect.
  virtual void DoHandledRemoteReconnect(bool& Handled, bool& Continue, bool& StopAsking);
  virtual void DoRemoteSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoRemoteReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoRemoteTrace(const TCVLCommsTrace& Trace);
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  void Loaded() override;
  void DoSetName(const std::u16string& Name) override;

 private:
  void Connect();
  void Disconnect();
  void CreateSessionManager();
  void DoLogin(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue);
  void CheckClosed() const;
  void CheckConnected() const;
  // Runs a store-file transfer with this component's progress and status
  // reports, clearing the session manager's handlers afterwards.
  template <typename F>
  void RunReporting(F&& Operation);
  bool IsRemote() const noexcept { return FSessionType == TCVLSessionType::stRemote; }
  void ApplyAutoSessionName();
  void SetText(std::u16string& Field, const std::u16string& Value, bool CaseSensitive);
  void SetExtension(std::u16string& Field, const std::u16string& Value);
  template <typename T>
  void SetClosed(T& Field, T Value);
  // Applies a setting to a connected session manager at once.
  void ApplyRowLocking();

  std::unique_ptr<TCVLSessionManager> FHandle;
  std::unique_ptr<db::TParams> FRemoteParams;
  std::vector<TCVLDatabase*> FDatabases;
  std::recursive_mutex FDatabaseSection;
  bool FStreamedConnected = false;
  bool FFirstSession = false;
  bool FSettingAutoName = false;
  int32_t FSessionNumber = -1;
  TCVLRemoteTrace FRemoteTraceRecord;
  TCVLEngine* FEngine = nullptr;  // keeps the instance alive while the session lives

  std::u16string FSessionName;
  std::u16string FSessionDescription;
  bool FAutoSessionName = false;
  TCVLSessionType FSessionType = TCVLSessionType::stLocal;
  TCVLCharacterSet FCharacterSet = TCVLCharacterSet::csUnicode;
  bool FKeepConnections = true;
  bool FKeepTablesOpen = false;
  bool FForceBufferFlush = false;
  TCVLRecordLockProtocol FRecordLockProtocol = TCVLRecordLockProtocol::lpPessimistic;
  int32_t FRecordLockRetryCount = 15;
  int32_t FRecordLockWaitTime = 100;
  bool FRecordChangeDetection = false;
  std::u16string FLoginUser;
  std::u16string FLoginPassword;
  int32_t FProgressTimeInterval = 1000;
  int32_t FSQLStmtCacheSize = 0;
  int32_t FFuncProcCacheSize = 0;
  std::u16string FLocalSignature, FLocalEncryptionPassword;
  bool FLocalConfigMemory = false;
  std::u16string FLocalConfigPath, FLocalConfigName, FLocalConfigExtension, FLocalLockExtension,
      FLocalLogExtension;
  int32_t FLocalMaxLogFileSize = 0;
  TCVLLogCategories FLocalLogCategories;
  std::u16string FLocalCatalogName, FLocalCatalogExtension, FLocalBackupExtension, FLocalUpdateExtension;
  std::u16string FLocalTableExtension, FLocalTableIndexExtension, FLocalTableBlobExtension,
      FLocalTablePublishExtension, FLocalTempTablesPath;
  bool FLocalShowUserPasswords = true;
  bool FLocalShowDatabaseCatalogInfo = true;
  bool FLocalCacheModules = false;
  int32_t FRemoteCompression = 0;
  std::u16string FRemoteSignature;
  bool FRemoteEncryption = false;
  std::u16string FRemoteEncryptionPassword;
  std::u16string FRemoteHost;
  std::u16string FRemoteAddress = u"127.0.0.1";
  int32_t FRemotePort = TCVLEngineInstance::kDefaultServerPort;
  std::u16string FRemoteService;
  bool FRemoteTrace = false;
  int32_t FRemoteConnectionTimeout = 15;
  bool FRemotePing = true;
  int32_t FRemotePingInterval = 30;
  int32_t FRemoteTimeout = 180;
};

}  // namespace cvl
