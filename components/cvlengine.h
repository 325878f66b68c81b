// The engine of the process and the engine component.
//
// One engine runs per process: TCVLEngineInstance holds its engine manager,
// every engine setting an application can change, the start and stop of the
// engine and the registry of session components. TCVLEngine is the
// component that shows the instance: any number may exist and each forwards
// to the one shared instance, which the first engine component creates and
// the last frees. DefaultEngine() and DefaultSession() are the engine and
// session components the component layer makes for the program: the session
// named "Default"; the engine stays stopped until a session connects or
// Active is set.
//
// Settings marked stopped-only refuse a change while the engine runs
// ("Cannot perform this operation when the engine has been started"); every
// setter ignores an equal value. Extensions ignore an empty value and get a
// leading "." when they lack one.
//
// Thread-safety: settings, start and stop belong to the program's thread;
// the session registry and the session numbers are guarded by a recursive
// mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/cvlcompconv.h"
#include "components/framework/dbcomponent.h"
#include "components/framework/dbparams.h"
#include "components/framework/dbstrings.h"
#include "storage/cvlenginesettings.h"

namespace cvl {

class TCVLBaseObject;
class TCVLEngine;
class TCVLEngineManager;
class TCVLServerEngineManager;
class TCVLServerEngineManagerProcedure;
class TCVLSession;

enum class TCVLEngineType : int32_t { etClient = 0, etServer = 1 };
enum class TCVLCharacterSet : int32_t { csAnsi = 0, csUnicode = 1 };

/// A set of log categories.
class TCVLLogCategories {
 public:
  constexpr TCVLLogCategories() noexcept = default;
  constexpr TCVLLogCategories(std::initializer_list<TCVLLogCategory> Categories) noexcept {
    for (TCVLLogCategory category : Categories) FBits |= Bit(category);
  }
  /// Every category.
  static constexpr TCVLLogCategories All() noexcept {
    return {TCVLLogCategory::lcInformation, TCVLLogCategory::lcWarning, TCVLLogCategory::lcError};
  }
  constexpr bool Contains(TCVLLogCategory Category) const noexcept { return (FBits & Bit(Category)) != 0; }
  constexpr bool operator==(const TCVLLogCategories&) const noexcept = default;

 private:
  static constexpr uint8_t Bit(TCVLLogCategory Category) noexcept {
    return static_cast<uint8_t>(1u << static_cast<uint32_t>(Category));
  }
  uint8_t FBits = 0;
};

/// An engine event: the engine component through which it was assigned.
using TCVLEngineEvent = std::function<void(TCVLEngine& Sender)>;

/// What a server session event reports.
enum class TCVLServerSessionEventType : int32_t {
  seOpen = 0,
  seConnect = 1,
  seLogin = 2,
  seLogout = 3,
  seDisconnect = 4,
  seClose = 5,
};

/// A session of a server engine as its session event shows it. For the
/// server's own system and job sessions LastConnected is 0, Connected True,
/// Encrypted False and Address empty.
struct TCVLServerSession {
  int32_t ID = 0;
  std::u16string Name;
  std::u16string Description;
  double Created = 0;
  double LastConnected = 0;
  bool Connected = false;
  bool Encrypted = false;
  std::u16string Address;
  std::u16string UserName;
  std::u16string ProcessName;
};

/// One request and its reply as the server traced them, with the identity
/// of the client that sent it.
struct TCVLServerTrace {
  Currency SessionVersion;
  int32_t SessionBuild = 0;
  std::u16string SessionType;
  std::u16string SessionAddress;
  std::u16string SessionProcessName;
  std::u16string SessionName;
  std::u16string SessionDescription;
  int32_t SessionThreadID = 0;
  bool SessionEncrypted = false;
  double DateTime = 0;
  int32_t ElapsedTime = 0;
  int32_t Compression = 0;
  int32_t FunctionCode = 0;
  std::u16string FunctionName;
  int32_t ResultCode = 0;
  int32_t ResultElapsedTime = 0;
  int32_t Size = 0;
  std::u16string Info;
};

/// A client's server procedure call as the OnServerProcedure handler sees
/// it: the name, the parameters (the output ones go back to the client)
/// and the messages the handler sends to the calling client.
class TCVLServerProcedure {
 public:
  TCVLServerProcedure(TCVLServerEngineManagerProcedure& Call, int32_t CharacterSet);

  const std::u16string& GetName() const noexcept { return FName; }
  db::TParams& GetParams() noexcept { return FParams; }
  void SendProgress(int32_t PercentDone, bool& Continue);
  void SendStatusMessage(const std::u16string& StatusMsg);
  void SendLogMessage(const std::u16string& LogMsg);

 private:
  TCVLServerEngineManagerProcedure& FCall;
  std::u16string FName;
  db::TParams FParams;
};

using TCVLServerSessionEvent =
    std::function<void(TCVLEngine& Sender, TCVLServerSessionEventType EventType,
                       const TCVLServerSession& Session, TCVLBaseObject*& UserObject)>;
using TCVLServerSessionLoginEvent =
    std::function<void(TCVLEngine& Sender, const std::u16string& UserName, const std::u16string& UserPassword,
                       const std::u16string& ProcessName, int32_t ThreadID, Currency ReleaseNumber,
                       int32_t BuildNumber, bool& AllowLogin)>;
using TCVLServerProcedureEvent =
    std::function<void(TCVLEngine& Sender, TCVLServerProcedure& ServerProcedure)>;
using TCVLServerTraceEvent = std::function<void(TCVLEngine& Sender, const TCVLServerTrace& Trace)>;

class TCVLEngineInstance {
 public:
  static constexpr int32_t kDefaultServerPort = 12010;

  /// The defaults of every setting; the engine manager of a client engine.
  TCVLEngineInstance();
  /// Stops the engine, frees the session components still registered and
  /// the engine manager.
  ~TCVLEngineInstance();
  TCVLEngineInstance(const TCVLEngineInstance&) = delete;
  TCVLEngineInstance& operator=(const TCVLEngineInstance&) = delete;

  // ---- Start and stop -------------------------------------------------------------

  bool GetActive() const;
  /// Starts (BeforeStart, settings into the engine manager, open,
  /// AfterStart) or stops (BeforeStop, sessions disconnected last first,
  /// close, AfterStop). A failed start runs BeforeStop and AfterStop, leaves
  /// the engine stopped and raises ECVLError.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TCVLEngineManager& GetHandle() const noexcept { return *FHandle; }

  // ---- Sessions -----------------------------------------------------------------------

  void AddSession(TCVLSession& Session);
  void RemoveSession(TCVLSession& Session);
  /// Disconnects every session component, last first.
  void CloseAllSessions();
  /// Frees the session components OpenSession made, last first (the others
  /// belong to their owners).
  void FreeAllSessions();
  /// The default session for an empty name, else the first session of that
  /// name (case-insensitive), or none.
  TCVLSession* FindSession(const std::u16string& SessionName);
  /// As FindSession; none raises "Session name '%s' is not valid".
  TCVLSession& GetSessionByName(const std::u16string& SessionName);
  /// The names in registry order.
  void GetSessionNames(db::TStrings& List);
  /// The session of that name, or a new session component of that name
  /// (without owner, freed with the engine), connected.
  TCVLSession& OpenSession(const std::u16string& SessionName);
  int32_t GetSessionCount();
  TCVLSession& GetSession(int32_t Index);
  /// The lowest number not in use, marked as used.
  int32_t GetSessionNumber();
  /// Frees a number of 0 or more.
  void PutSessionNumber(int32_t Number);

  // ---- Server queries (a started engine) -----------------------------------------------

  /// On a client engine: 0, -1, 0, 0, False, False.
  double GetServerUTCDateTime();
  int64_t GetServerUpTime();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

  // ---- Settings -----------------------------------------------------------------------

  TCVLEngineType GetEngineType() const noexcept { return FEngineType; }
  void SetEngineType(TCVLEngineType Value);
  bool GetUseLocalSessionEngineSettings() const noexcept { return FUseLocalSessionEngineSettings; }
  void SetUseLocalSessionEngineSettings(bool Value);
  const std::u16string& GetSignature() const noexcept { return FSignature; }
  void SetSignature(const std::u16string& Value);
  const std::u16string& GetEncryptionPassword() const noexcept { return FEncryptionPassword; }
  void SetEncryptionPassword(const std::u16string& Value);
  TCVLCharacterSet GetCharacterSet() const noexcept { return FCharacterSet; }
  void SetCharacterSet(TCVLCharacterSet Value);
  bool GetBufferedFileIO() const noexcept { return FBufferedFileIO; }
  void SetBufferedFileIO(bool Value);
  /// One line per file: five comma-separated items (file name, block size,
  /// maximum buffer size, flush age, flush to disk), read at start.
  const db::TStrings& GetBufferedFileIOSettings() const noexcept { return FBufferedFileIOSettings; }
  void SetBufferedFileIOSettings(const db::TStrings& Value);
  int32_t GetBufferedFileIOFlushInterval() const noexcept { return FBufferedFileIOFlushInterval; }
  void SetBufferedFileIOFlushInterval(int32_t Value);
  bool GetConfigMemory() const noexcept { return FConfigMemory; }
  void SetConfigMemory(bool Value);
  const std::u16string& GetConfigPath() const noexcept { return FConfigPath; }
  void SetConfigPath(const std::u16string& Value);
  const std::u16string& GetConfigName() const noexcept { return FConfigName; }
  void SetConfigName(const std::u16string& Value);
  const std::u16string& GetConfigExtension() const noexcept { return FConfigExtension; }
  void SetConfigExtension(const std::u16string& Value);
  const std::u16string& GetLockExtension() const noexcept { return FLockExtension; }
  void SetLockExtension(const std::u16string& Value);
  const std::u16string& GetLogExtension() const noexcept { return FLogExtension; }
  void SetLogExtension(const std::u16string& Value);
  int32_t GetMaxLogFileSize() const noexcept { return FMaxLogFileSize; }
  /// Below 262,144 stores 262,144.
  void SetMaxLogFileSize(int32_t Value);
  TCVLLogCategories GetLogCategories() const noexcept { return FLogCategories; }
  void SetLogCategories(TCVLLogCategories Value);
  const std::u16string& GetCatalogName() const noexcept { return FCatalogName; }
  void SetCatalogName(const std::u16string& Value);
  const std::u16string& GetCatalogExtension() const noexcept { return FCatalogExtension; }
  void SetCatalogExtension(const std::u16string& Value);
  const std::u16string& GetBackupExtension() const noexcept { return FBackupExtension; }
  void SetBackupExtension(const std::u16string& Value);
  const std::u16string& GetUpdateExtension() const noexcept { return FUpdateExtension; }
  void SetUpdateExtension(const std::u16string& Value);
  const std::u16string& GetTableExtension() const noexcept { return FTableExtension; }
  void SetTableExtension(const std::u16string& Value);
  const std::u16string& GetTableIndexExtension() const noexcept { return FTableIndexExtension; }
  void SetTableIndexExtension(const std::u16string& Value);
  const std::u16string& GetTableBlobExtension() const noexcept { return FTableBlobExtension; }
  void SetTableBlobExtension(const std::u16string& Value);
  const std::u16string& GetTablePublishExtension() const noexcept { return FTablePublishExtension; }
  void SetTablePublishExtension(const std::u16string& Value);
  /// The setting as stored (empty: the environment's temporary folder).
  const std::u16string& GetTempTablesPathSetting() const noexcept { return FTempTablesPath; }
  /// The environment's temporary folder.
  std::u16string GetTempTablesPath() const;
  void SetTempTablesPath(const std::u16string& Value);
  bool GetShowUserPasswords() const noexcept { return FShowUserPasswords; }
  void SetShowUserPasswords(bool Value);
  bool GetShowDatabaseCatalogInfo() const noexcept { return FShowDatabaseCatalogInfo; }
  void SetShowDatabaseCatalogInfo(bool Value);
  bool GetCacheModules() const noexcept { return FCacheModules; }
  void SetCacheModules(bool Value);

  const std::u16string& GetServerName() const noexcept { return FServerName; }
  void SetServerName(const std::u16string& Value);
  const std::u16string& GetServerDescription() const noexcept { return FServerDescription; }
  void SetServerDescription(const std::u16string& Value);
  const std::u16string& GetServerAddress() const noexcept { return FServerAddress; }
  void SetServerAddress(const std::u16string& Value);
  int32_t GetServerPort() const noexcept { return FServerPort; }
  void SetServerPort(int32_t Value);
  int32_t GetServerThreadCacheSize() const noexcept { return FServerThreadCacheSize; }
  /// Below 1 stores 1.
  void SetServerThreadCacheSize(int32_t Value);
  const std::u16string& GetServerEncryptionPassword() const noexcept { return FServerEncryptionPassword; }
  void SetServerEncryptionPassword(const std::u16string& Value);
  bool GetServerEncryptedOnly() const noexcept { return FServerEncryptedOnly; }
  void SetServerEncryptedOnly(bool Value);
  int32_t GetServerSessionTimeout() const noexcept { return FServerSessionTimeout; }
  /// Below 60 stores 60.
  void SetServerSessionTimeout(int32_t Value);
  int32_t GetServerDeadSessionInterval() const noexcept { return FServerDeadSessionInterval; }
  /// Below 30 stores 30.
  void SetServerDeadSessionInterval(int32_t Value);
  int32_t GetServerDeadSessionExpiration() const noexcept { return FServerDeadSessionExpiration; }
  /// Below 10 stores 10.
  void SetServerDeadSessionExpiration(int32_t Value);
  int32_t GetServerMaxDeadSessions() const noexcept { return FServerMaxDeadSessions; }
  /// Below 1 stores 1.
  void SetServerMaxDeadSessions(int32_t Value);
  const db::TStrings& GetServerAuthorizedAddresses() const noexcept { return FServerAuthorizedAddresses; }
  void SetServerAuthorizedAddresses(const db::TStrings& Value);
  const db::TStrings& GetServerBlockedAddresses() const noexcept { return FServerBlockedAddresses; }
  void SetServerBlockedAddresses(const db::TStrings& Value);
  bool GetServerRunJobs() const noexcept { return FServerRunJobs; }
  void SetServerRunJobs(bool Value);
  const std::u16string& GetServerJobCategory() const noexcept { return FServerJobCategory; }
  /// Compared case-insensitively.
  void SetServerJobCategory(const std::u16string& Value);
  bool GetServerTrace() const noexcept { return FServerTrace; }
  /// Only on a server engine, also while it runs.
  void SetServerTrace(bool Value);
  bool GetStoreActive() const noexcept { return FStoreActive; }
  void SetStoreActive(bool Value) noexcept { FStoreActive = Value; }

  // ---- Events ---------------------------------------------------------------------------

  /// Each handler is raised with Sender, the component that assigned it.
  void SetBeforeStart(TCVLEngine* Sender, TCVLEngineEvent Handler);
  void SetAfterStart(TCVLEngine* Sender, TCVLEngineEvent Handler);
  void SetBeforeStop(TCVLEngine* Sender, TCVLEngineEvent Handler);
  void SetAfterStop(TCVLEngine* Sender, TCVLEngineEvent Handler);
  /// Raised on the server's threads (a server engine only).
  void SetOnServerSessionEvent(TCVLEngine* Sender, TCVLServerSessionEvent Handler);
  void SetOnServerSessionLogin(TCVLEngine* Sender, TCVLServerSessionLoginEvent Handler);
  void SetOnServerProcedure(TCVLEngine* Sender, TCVLServerProcedureEvent Handler);
  void SetOnServerTrace(TCVLEngine* Sender, TCVLServerTraceEvent Handler);
  /// An engine component that goes drops the handlers it assigned.
  void ForgetSender(TCVLEngine* Sender);

 private:
  struct TEvent {
    TCVLEngine* Sender = nullptr;
    TCVLEngineEvent Handler;
    void operator()() const {
      if (Handler && Sender != nullptr) Handler(*Sender);
    }
  };

  // Raises the stopped-only error while the engine runs.
  void CheckStopped() const;
  // Requires a started engine for a server query.
  void CheckStarted() const;
  void Start();
  void Stop();
  void CopySettings(TCVLEngineManagerSettings& Settings) const;
  // The server engine manager: null on a client engine.
  TCVLServerEngineManager* Server() const noexcept;
  // A new engine manager of the engine type (a server's events pointed at
  // this instance's dispatchers).
  void CreateHandle();
  void CopyServerSettings(TCVLServerEngineManager& Server) const;
  void SetText(std::u16string& Field, const std::u16string& Value);
  void SetExtension(std::u16string& Field, const std::u16string& Value);
  template <typename T>
  void SetStopped(T& Field, T Value);

  bool FStoreActive = true;
  std::unique_ptr<TCVLEngineManager> FHandle;
  TCVLEngineType FEngineType = TCVLEngineType::etClient;
  bool FUseLocalSessionEngineSettings = false;
  std::u16string FSignature;
  std::u16string FEncryptionPassword;
  bool FConfigMemory = false;
  std::u16string FConfigPath;
  std::u16string FConfigName = u"CVLConfig";
  std::u16string FConfigExtension = u".CVLCfg";
  std::u16string FLockExtension = u".CVLLck";
  std::u16string FLogExtension = u".CVLLog";
  int32_t FMaxLogFileSize = 16777216;
  TCVLLogCategories FLogCategories = TCVLLogCategories::All();
  std::u16string FCatalogName = u"CVLDatabase";
  std::u16string FCatalogExtension = u".CVLCat";
  std::u16string FBackupExtension = u".CVLBkp";
  std::u16string FUpdateExtension = u".CVLUpd";
  std::vector<TCVLSession*> FSessions;
  std::vector<std::unique_ptr<TCVLSession>> FOwnedSessions;  // made by OpenSession
  std::recursive_mutex FSessionSection;
  std::vector<bool> FSessionNumbers;
  bool FBufferedFileIO = false;
  db::TStrings FBufferedFileIOSettings;
  int32_t FBufferedFileIOFlushInterval = 60;
  TCVLCharacterSet FCharacterSet = TCVLCharacterSet::csUnicode;
  std::u16string FTableExtension = u".CVLTbl";
  std::u16string FTableIndexExtension = u".CVLIdx";
  std::u16string FTableBlobExtension = u".CVLBlb";
  std::u16string FTablePublishExtension = u".CVLPbl";
  std::u16string FTempTablesPath;
  bool FShowUserPasswords = true;
  bool FShowDatabaseCatalogInfo = true;
  bool FCacheModules = false;
  std::u16string FServerName = u"CVLSrvr";
  std::u16string FServerDescription = u"Corvalith Server";
  std::u16string FServerAddress;
  int32_t FServerPort = kDefaultServerPort;
  int32_t FServerThreadCacheSize = 10;
  std::u16string FServerEncryptionPassword;
  bool FServerEncryptedOnly = false;
  int32_t FServerSessionTimeout = 180;
  int32_t FServerDeadSessionInterval = 30;
  int32_t FServerDeadSessionExpiration = 300;
  int32_t FServerMaxDeadSessions = 64;
  db::TStrings FServerAuthorizedAddresses;
  db::TStrings FServerBlockedAddresses;
  bool FServerRunJobs = true;
  std::u16string FServerJobCategory;
  bool FServerTrace = false;
  TEvent FBeforeStart, FAfterStart, FBeforeStop, FAfterStop;
  // The server events, each with the component that assigned it.
  template <typename THandler>
  struct TServerEvent {
    TCVLEngine* Sender = nullptr;
    THandler Handler;
    explicit operator bool() const { return Sender != nullptr && Handler; }
  };
  TServerEvent<TCVLServerSessionEvent> FOnServerSessionEvent;
  TServerEvent<TCVLServerSessionLoginEvent> FOnServerSessionLogin;
  TServerEvent<TCVLServerProcedureEvent> FOnServerProcedure;
  TServerEvent<TCVLServerTraceEvent> FOnServerTrace;
};

/// The engine component: every member is the shared instance's. It also
/// offers the SQL literal routines of framework values and the date and
/// interval arithmetic on framework date-times: dates, times and date-times
/// go to the engine's dates, times and timestamps, through the engine's
/// routine of the same meaning, and back. Year-month intervals count months,
/// day-time intervals milliseconds; the interval type picks the subtype,
/// whose trailing part the result is cut to. A result outside the years 1 to
/// 100,000 has no date and raises the framework's conversion error.
class TCVLEngine : public db::TComponent, public TCVLSQLLiterals {
 public:
  /// The first engine component creates the instance.
  explicit TCVLEngine(db::TComponent* Owner = nullptr);
  /// The last engine component frees the instance.
  ~TCVLEngine() override;

  /// The process's instance (made with the first engine component).
  TCVLEngineInstance& Instance() const noexcept { return *FInstance; }

  bool GetActive() const { return Instance().GetActive(); }
  void SetActive(bool Value) { Instance().SetActive(Value); }
  void Open() { Instance().Open(); }
  void Close() { Instance().Close(); }
  /// "2.31 Build 11".
  std::u16string GetEngineVersion() const;

  void SetBeforeStart(TCVLEngineEvent Handler) { Instance().SetBeforeStart(this, std::move(Handler)); }
  void SetAfterStart(TCVLEngineEvent Handler) { Instance().SetAfterStart(this, std::move(Handler)); }
  void SetBeforeStop(TCVLEngineEvent Handler) { Instance().SetBeforeStop(this, std::move(Handler)); }
  void SetAfterStop(TCVLEngineEvent Handler) { Instance().SetAfterStop(this, std::move(Handler)); }
  void SetOnServerSessionEvent(TCVLServerSessionEvent Handler) {
    Instance().SetOnServerSessionEvent(this, std::move(Handler));
  }
  void SetOnServerSessionLogin(TCVLServerSessionLoginEvent Handler) {
    Instance().SetOnServerSessionLogin(this, std::move(Handler));
  }
  void SetOnServerProcedure(TCVLServerProcedureEvent Handler) {
    Instance().SetOnServerProcedure(this, std::move(Handler));
  }
  void SetOnServerTrace(TCVLServerTraceEvent Handler) {
    Instance().SetOnServerTrace(this, std::move(Handler));
  }

  // ---- Date and interval arithmetic ----

  /// The day is kept, cut to the target month's end (31 January plus one
  /// month is the last day of February).
  static db::TDateTime AddYearMonthToDate(db::TDateTime Date, int32_t YearMonth,
                                          TCVLYearMonthIntervalType IntervalType);
  static db::TDateTime AddYearMonthToDateTime(db::TDateTime DateTime, int32_t YearMonth,
                                              TCVLYearMonthIntervalType IntervalType);
  /// Wraps around midnight.
  static db::TDateTime AddDayTimeToTime(db::TDateTime Time, int64_t DayTime,
                                        TCVLDayTimeIntervalType IntervalType);
  static db::TDateTime AddDayTimeToDateTime(db::TDateTime DateTime, int64_t DayTime,
                                            TCVLDayTimeIntervalType IntervalType);
  /// Date1 minus Date2 in calendar months (the days play no part).
  static int32_t SubtractDateFromDateAsYearMonth(db::TDateTime Date1, db::TDateTime Date2,
                                                 TCVLYearMonthIntervalType IntervalType);
  static int64_t SubtractDateFromDateAsDayTime(db::TDateTime Date1, db::TDateTime Date2,
                                               TCVLDayTimeIntervalType IntervalType);
  static int64_t SubtractTimeFromTimeAsDayTime(db::TDateTime Time1, db::TDateTime Time2,
                                               TCVLDayTimeIntervalType IntervalType);
  static int64_t SubtractDateTimeFromDateTimeAsDayTime(db::TDateTime DateTime1, db::TDateTime DateTime2,
                                                       TCVLDayTimeIntervalType IntervalType);
  static db::TDateTime SubtractYearMonthFromDate(db::TDateTime Date, int32_t YearMonth,
                                                 TCVLYearMonthIntervalType IntervalType);
  static db::TDateTime SubtractYearMonthFromDateTime(db::TDateTime DateTime, int32_t YearMonth,
                                                     TCVLYearMonthIntervalType IntervalType);
  static db::TDateTime SubtractDayTimeFromTime(db::TDateTime Time, int64_t DayTime,
                                               TCVLDayTimeIntervalType IntervalType);
  static db::TDateTime SubtractDayTimeFromDateTime(db::TDateTime DateTime, int64_t DayTime,
                                                   TCVLDayTimeIntervalType IntervalType);

 private:
  TCVLEngineInstance* FInstance;
};

/// The process's instance (the default engine's when no engine component
/// exists yet).
TCVLEngineInstance* EngineInstance();

/// The engine component the component layer makes for the program (made at
/// the first use, freed at the program's end).
TCVLEngine& DefaultEngine();
/// The session component named "Default" with the description
/// "Auto-Created Default Session" (made with the default engine).
TCVLSession& DefaultSession();

}  // namespace cvl
