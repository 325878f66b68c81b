// The local session: the engine running in the calling process against
// files on disk or in memory. Initialising it creates its evaluator,
// compression manager and SQL tools, the configuration root with its
// callbacks into the session, the built-in data types and collations, and
// the managers of the configuration's three files (lock file,
// configuration file, log file). Opening it opens those files; logging in
// checks a user's stored password and holds a shared lock on the user in
// the configuration lock file until logout. The session keeps one database
// manager per database and one store manager per store, the current user
// with a stack for operations that run as the System user, the checks that
// every statement makes before it changes anything, and its log events.
//
// Full names of the configuration's files: on disk, the configuration path
// and the file name; in memory, the file name alone (shared by every
// session of the process) or, with session isolation, led by the session's
// process name, handle and session name.
//
// Thread-safety: a session is used by one thread at a time; other sessions
// meet it only through the lock, configuration and log files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/cvlconfigroot.h"
#include "config/cvllockable.h"
#include "foundation/cvlset.h"
#include "foundation/cvltype.h"
#include "local/cvlstatusmsgs.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlevaluator.h"
#include "storage/cvllockmgr.h"
#include "storage/cvllogmgr.h"
#include "storage/cvlobjmgr.h"

namespace cvl {

enum class TCVLLoadUpdatesOption : uint8_t;
class Exception;
class TCVLCompressionManager;
class TCVLConfig;
class TCVLConfigObject;
class TCVLDatabaseContainer;
class TCVLExprBuilder;
class TCVLExprParser;
class TCVLExprValidater;
class TCVLJob;
class TCVLLocalDatabaseManager;
class TCVLLocalObjectFactory;
class TCVLLockableConfigObject;
class TCVLLocalSessionManager;
class TCVLLog;
class TCVLManagedConfigRoot;
class TCVLMigrator;
class TCVLModule;
class TCVLRole;
class TCVLPrivilegedConfigObject;
class TCVLStore;
class TCVLTableFileManager;
class TCVLTableManager;
class TCVLTextFilter;
class TCVLUser;
class TCVLWordGenerator;
enum class TCVLPrivilegedConfigObjectType : uint8_t;

/// Log categories of LogEvent.
inline constexpr int32_t kLogInformation = 0;
inline constexpr int32_t kLogWarning = 1;
inline constexpr int32_t kLogError = 2;

/// A database manager of a local session as the session sees it; the local
/// database manager derives from it.
class TCVLSessionDatabaseManager : public TCVLDatabaseManager {
 public:
  /// Releases what the database holds for its prepared objects and cursors.
  virtual void Reset() = 0;
  /// The catalog was changed by another session (or its collation).
  virtual void CatalogChanged() = 0;
  /// Frees the manager of a table, view or routine that was removed.
  virtual void RemoveSchemaObjectManager(TCVLConfigObject& Object) = 0;
  /// The database's catalog file.
  virtual TCVLConfigObjectManager& GetCatalogManager() = 0;
  /// Whether this session has a transaction open on the database.
  virtual bool GetInTransaction() const = 0;
};

/// A session's cached-updates manager as the session sees it (the cursors
/// area's TCVLCachedUpdatesManager derives from it): made and opened on
/// first use, closed and freed when the session closes.
class TCVLSessionCachedUpdatesManager : public TCVLBaseObject {
 public:
  virtual void Open() = 0;
  virtual void Close() = 0;
};

/// The registry of a local session's database managers, which are all
/// session database managers.
using TCVLSessionDatabaseManagers = TCVLHandleObjectsOf<TCVLSessionDatabaseManager>;

/// The session's copy of the engine settings: guarded settings refuse
/// changes (408) while the session is open.
class TCVLLocalSessionEngineManagerSettings : private TCVLEngineSettingsOwner,
                                              public TCVLEngineManagerSettings {
 public:
  TCVLLocalSessionEngineManagerSettings(TCVLLocalSessionManager* SessionManager,
                                        TCVLEnvironment* Environment);
  TCVLLocalSessionManager* GetSessionManager() const noexcept { return FSessionManager; }

 private:
  bool GetOpened() const override;
  TCVLLoggedStatements* GetLoggedStatements() override { return nullptr; }

  TCVLLocalSessionManager* FSessionManager;
};

/// The configuration lock file of a session.
class TCVLConfigLockManager : public TCVLSessionSlotLockManager {
 public:
  static constexpr int32_t kTotalLockIndexes = 13316;

  TCVLConfigLockManager(TCVLLockableObject* ConfigObjectToManage, TCVLFileManager* FileManagerToUse,
                        TCVLLocalSessionManager* SessionManagerToUse);
  ~TCVLConfigLockManager() override;

  std::u16string GetFullFileName() override;

  TCVLLocalSessionManager* GetSessionManager() const noexcept { return FSessionManager; }

 private:
  TCVLLocalSessionManager* FSessionManager;
};

/// The configuration file of a session: always encrypted, under the
/// session's signature and encryption password.
class TCVLConfigManager : public TCVLConfigObjectManager {
 public:
  TCVLConfigManager(TCVLManagedRoot* ConfigObjectToManage, TCVLLockManager* LockManagerToUse,
                    TCVLFileManager* FileManagerToUse, TCVLLocalSessionManager* SessionManagerToUse);
  ~TCVLConfigManager() override;

  std::u16string GetFullFileName() override;
  std::u16string GetFullBackupCopyFileName() override;
  const TCVLDigest& GetMasterSignatureDigest() override;
  bool ValidateMasterSignatureDigest(const TCVLDigest& digest) override;
  /// True.
  bool GetMasterEncrypted() override;
  const TCVLDigest& GetMasterPasswordDigest() override;

 private:
  TCVLLocalSessionManager* FSessionManager;
};

/// The log file of a session's configuration.
class TCVLLocalLogManager : public TCVLLogManager {
 public:
  TCVLLocalLogManager(TCVLLockableObject* LogToManage, TCVLLockManager* LockManagerToUse,
                      TCVLFileManager* FileManagerToUse, TCVLLocalSessionManager* SessionManagerToUse);
  ~TCVLLocalLogManager() override;

  std::u16string GetFullFileName() override;
  /// The log file's full name followed by the copy extension.
  std::u16string GetFullDamagedFileName() override;

 protected:
  bool ForceEachEvent() override;

 private:
  TCVLLocalSessionManager* FSessionManager;
};

/// One entry of a session's lock list.
class TCVLLock : public TCVLBaseObject {
 public:
  /// Lock types of the list: those of TCVLLockType, then a row lock.
  static constexpr int32_t kRowLock = 6;

  /// The database whose manager holds the lock.
  const std::u16string& GetDatabaseName() const noexcept { return FDatabaseName; }
  void SetDatabaseName(const std::u16string& Value) { FDatabaseName = Value; }
  const std::u16string& GetObjectName() const noexcept { return FObjectName; }
  void SetObjectName(const std::u16string& Value) { FObjectName = Value; }
  /// The object's type name in proper case ("Table", "Database" ...).
  const std::u16string& GetObjectType() const noexcept { return FObjectType; }
  void SetObjectType(const std::u16string& Value) { FObjectType = Value; }
  /// 1 shared, 2 exclusive, 3 read, 4 write, 5 transaction, 6 row.
  int32_t GetLockType() const noexcept { return FLockType; }
  void SetLockType(int32_t Value) noexcept { FLockType = Value; }
  /// The locked row's number for a row lock; 0 otherwise.
  int32_t GetNumber() const noexcept { return FNumber; }
  void SetNumber(int32_t Value) noexcept { FNumber = Value; }

 private:
  std::u16string FDatabaseName;
  std::u16string FObjectName;
  std::u16string FObjectType;
  int32_t FLockType = 0;
  int32_t FNumber = 0;
};

/// One entry of a session's statistics list: the cache counters of one
/// file of one open table.
class TCVLStatistics : public TCVLBaseObject {
 public:
  const std::u16string& GetDatabaseName() const noexcept { return FDatabaseName; }
  void SetDatabaseName(const std::u16string& Value) { FDatabaseName = Value; }
  const std::u16string& GetTableName() const noexcept { return FTableName; }
  void SetTableName(const std::u16string& Value) { FTableName = Value; }
  /// The kind of file in proper case: "Row", "Index Page", "BLOB Block" ...
  const std::u16string& GetBufferManagerName() const noexcept { return FBufferManagerName; }
  void SetBufferManagerName(const std::u16string& Value) { FBufferManagerName = Value; }
  /// The cache's capacity and its cached bytes.
  int32_t GetMaxBufferSize() const noexcept { return FMaxBufferSize; }
  void SetMaxBufferSize(int32_t Value) noexcept { FMaxBufferSize = Value; }
  int32_t GetCurrentBufferSize() const noexcept { return FCurrentBufferSize; }
  void SetCurrentBufferSize(int32_t Value) noexcept { FCurrentBufferSize = Value; }
  int64_t GetHits() const noexcept { return FHits; }
  void SetHits(int64_t Value) noexcept { FHits = Value; }
  int64_t GetMisses() const noexcept { return FMisses; }
  void SetMisses(int64_t Value) noexcept { FMisses = Value; }
  /// Hits over all accesses, to two places (0 without accesses).
  Currency GetHitRatio() const noexcept { return FHitRatio; }
  void SetHitRatio(Currency Value) noexcept { FHitRatio = Value; }
  int64_t GetReads() const noexcept { return FReads; }
  void SetReads(int64_t Value) noexcept { FReads = Value; }
  int64_t GetBytesRead() const noexcept { return FBytesRead; }
  void SetBytesRead(int64_t Value) noexcept { FBytesRead = Value; }
  int64_t GetWrites() const noexcept { return FWrites; }
  void SetWrites(int64_t Value) noexcept { FWrites = Value; }
  int64_t GetBytesWritten() const noexcept { return FBytesWritten; }
  void SetBytesWritten(int64_t Value) noexcept { FBytesWritten = Value; }

 private:
  std::u16string FDatabaseName;
  std::u16string FTableName;
  std::u16string FBufferManagerName;
  int32_t FMaxBufferSize = 0;
  int32_t FCurrentBufferSize = 0;
  int64_t FHits = 0;
  int64_t FMisses = 0;
  Currency FHitRatio;
  int64_t FReads = 0;
  int64_t FBytesRead = 0;
  int64_t FWrites = 0;
  int64_t FBytesWritten = 0;
};

/// A session's lock or statistics list taken out of it (TakeLocks,
/// TakeStatistics).
using TCVLLockList = std::vector<std::unique_ptr<TCVLLock>>;
using TCVLStatisticsList = std::vector<std::unique_ptr<TCVLStatistics>>;

/// What the Configuration tables show of a client's session on a server:
/// what the session last published, so that it is read from any thread
/// without waiting for the session's lock.
struct TCVLServerSessionState {
  /// The session's handle.
  int32_t Handle = 0;
  std::u16string Name;
  std::u16string Description;
  std::u16string ProcessName;
  /// The current user's name; empty before a login.
  std::u16string UserName;
  /// Time stamps: when the session was made, when a client last attached.
  int64_t Created = 0;
  int64_t LastConnected = 0;
  bool Connected = false;
  bool Encrypted = false;
  /// The client's address.
  std::u16string Address;
  /// The lock and statistics lists as the session's last request left them
  /// (null: empty). Shared, never changed once published.
  std::shared_ptr<const TCVLLockList> Locks;
  std::shared_ptr<const TCVLStatisticsList> Statistics;
};

/// A local session.
class TCVLLocalSessionManager : public TCVLEngineSessionManager {
 public:
  /// Registers with the engine and copies its settings. Without
  /// CreateConfigInformation the session's Configuration database gets no
  /// tables.
  TCVLLocalSessionManager(TCVLEngineManager* EngineManager, bool AcquireLock,
                          bool CreateConfigInformation = true);
  /// Unregisters the session (out of other threads' walks), closes it and
  /// frees the settings copy.
  ~TCVLLocalSessionManager() override;

  // ---- Virtual operations of the local session ----------------------------------

  /// Version, build, product type, user, process, thread and session.
  virtual void AssignLogEvent(TCVLLogEvent& Event);
  /// Whether each event of the session's log is forced to disk as it is
  /// written (always here).
  virtual bool ForceLogEvents() { return true; }
  /// 501 "Login failed (%s)".
  [[noreturn]] virtual void LoginError(const std::u16string& Text);
  /// Called when User accepted Password at a login, before the user becomes
  /// current: raising refuses the login (no further attempt follows).
  /// Nothing here.
  virtual void CheckLoginAccepted(TCVLUser& User, const std::u16string& Password);
  /// 500 "A user must be logged in in order to perform this operation (%s)".
  [[noreturn]] virtual void NotLoggedInError(const std::u16string& Operation);
  virtual bool GetLoggedIn();
  virtual void CheckLoggedIn(const std::u16string& Operation);
  /// 409 with Text.
  [[noreturn]] virtual void ConfigPathError(const std::u16string& Text);
  virtual std::unique_ptr<TCVLConfigLockManager> CreateConfigLockManager();
  /// Without ConfigMemory, an empty ConfigPath raises 409.
  virtual void CheckConfigPath();
  /// 502 "Administrator privileges are required to perform this operation (%s)".
  [[noreturn]] virtual void AdministratorError(const std::u16string& Operation);
  /// 403 "The %s %s is read-only and this operation cannot be performed (%s)".
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Operation);
  /// 503 "The current user does not have the proper privileges to perform
  /// this operation (%s)".
  [[noreturn]] virtual void PrivilegeError(const std::u16string& Operation);
  /// DISCONNECT SERVER SESSION, REMOVE SERVER SESSION and RESET SERVER
  /// SESSION STATISTICS: nothing in a local session (a server's sessions
  /// override them).
  virtual void DisconnectServerSession(int32_t SessionID);
  virtual void RemoveServerSession(int32_t SessionID);
  virtual void ResetServerSessionStatistics(int32_t SessionID);
  /// A local store manager for the store (defined with the store
  /// statements, local/cvlstorestmts.cpp).
  virtual std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore& Store);
  virtual void InternalOpen();
  void RecoverDroppedDatabases();
  virtual void InternalClose();
  /// The manager of a database: a local database manager (defined with
  /// it, local/cvllocaldbmgr.cpp).
  virtual std::unique_ptr<TCVLSessionDatabaseManager> CreateDatabaseManager(TCVLDatabaseContainer& Database,
                                                                            TCVLFileManager& FileManager,
                                                                            bool BuildInformationSchema);
  /// Opens the "Configuration" database with a shared lock.
  virtual void OpenConfigDatabase();
  /// Creates the definitions of its tables (local/cvlconfigdb.h); nothing
  /// without configuration information.
  virtual void CreateConfigDatabase();
  /// Closes it (forced).
  virtual void CloseConfigDatabase();
  /// Drops it, the System user current.
  virtual void DropConfigDatabase();
  /// The session's cached-updates manager, asked of the object factory
  /// (defined with it, local/cvllocaldbmgr.cpp); null when it makes none.
  virtual std::unique_ptr<TCVLSessionCachedUpdatesManager> CreateCachedUpdatesManager();

  // ---- Overrides of the session ----------------------------------------------------

  int32_t GetCharacterSet() override;
  std::u16string GetCurrentUserName() override;
  uint32_t GetProgressTickCount() override;
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override;
  std::u16string GetCollationName(int32_t CollationID) override;
  void Open(const std::u16string& ProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  void Close() override;
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  void Logout() override;
  /// The definition as the current user sees it (401 for one they cannot
  /// see), its manager opened with LockType under the configuration's read
  /// lock; a failure is logged ("Open Database") and passed on.
  TCVLDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TCVLLockType LockType) override;
  TCVLStoreManager* OpenStore(const std::u16string& StoreName, TCVLLockType LockType,
                              bool LocalOnly) override;
  /// The check of the file statements on the store's definition, as the
  /// session last read the configuration (local/cvlstorestmts.h); a store
  /// manager this session did not make is refused (503).
  void CheckStoreFileChange(TCVLStoreManager& Store, TCVLStoreFileChange Change,
                            const std::u16string& FileName, const std::u16string& NewFileName) override;
  void FreeCachedStatementManagers(const std::u16string& DatabaseName) override;
  void FreeCachedProcedureManagers(const std::u16string& DatabaseName) override;
  /// True (a server engine's sessions answer false).
  bool IncludeInScans() override;
  /// Whether the session runs in a server engine, whose Configuration
  /// tables list its clients' sessions: false here.
  virtual bool GetInServerEngine() const noexcept { return false; }
  /// A session of a server engine: what every client's session of the
  /// server last published, in handle order, read without waiting for any
  /// of them. Any other session: nothing.
  virtual std::vector<TCVLServerSessionState> GetServerSessionStates();

  // ---- Initialisation ------------------------------------------------------------

  void Initialize();
  void UnInitialize() noexcept;
  bool GetInitialized() const noexcept { return FInitialized; }

  // ---- Database and store managers ---------------------------------------------------

  /// One manager per database and session, found by the definition's
  /// ManagerHandle.
  TCVLSessionDatabaseManager& GetDatabaseManager(TCVLDatabaseContainer& Database);
  TCVLStoreManager& GetStoreManager(TCVLStore& Store);
  void RemoveDatabaseManager(TCVLDatabaseContainer& Database);
  void RemoveStoreManager(TCVLStore& Store);
  void ResetDatabaseManagers();
  void CloseDatabaseManagers();
  void CloseStoreManagers();
  void FreeDatabaseManagers() noexcept;
  void FreeStoreManagers() noexcept;
  void OpenTemporaryStore();
  void CloseTemporaryStore();
  /// Made (CreateCachedUpdatesManager) and opened on first use; null when
  /// the session makes none.
  TCVLSessionCachedUpdatesManager* GetCachedUpdatesManager();
  /// Closes and frees it (the session's close).
  void FreeCachedUpdatesManager();

  // ---- Collations and modules --------------------------------------------------------

  std::u16string GetInformationCollationName(int32_t CollationID);
  void SetInformationCollation(const std::u16string& CollationName);
  /// 202 "An error occurred with the %s %s (%s)".
  [[noreturn]] void ModuleError(TCVLModule& Module, const std::u16string& Text);

  // ---- Current user and checks ---------------------------------------------------------

  std::u16string GetEffectiveUserName();
  void PushCurrentUser();
  void PopCurrentUser();
  TCVLUser* GetLastCurrentUser() const;
  void SetCurrentUser(TCVLUser* User);
  /// The user who logged in: the first pushed user while users are pushed,
  /// else the current user.
  TCVLUser* GetSessionUser() const;
  bool SystemUser(TCVLUser* User = nullptr);
  bool AdministratorUser(TCVLUser* User = nullptr);
  /// The user whose rights a body kept in Object runs with (a routine's, or
  /// the triggers of a table): the object's owner; the System user only
  /// when the object is the System user's or has no owner to be found.
  TCVLUser* OwnerRightsUser(TCVLPrivilegedConfigObject& Object);
  /// Unless the current user is an administrator, 502. While the session
  /// runs as another user (a routine, trigger or job body), the user who
  /// logged in must be an administrator too.
  void CheckAdministrator(const std::u16string& Operation);
  void CheckNotReadOnly(const std::u16string& Operation);
  void CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege, const std::u16string& Operation);
  /// An exclusive open of Database needs a right that can change it
  /// (Insert, Update, Delete, Create, Alter, Drop, Maintain or Restore): 503.
  void CheckExclusiveOpen(TCVLDatabaseContainer& Database);
  /// Reloads the configuration when another session or process changed it
  /// since (users, roles, their members, the privileges on databases and
  /// stores): each statement outside a transaction starts with it, and so
  /// does the start of a transaction, so that its checks read the rights as
  /// they stand. Nothing before the session opened its configuration, inside
  /// a change of it, or while a transaction is open on one of the session's
  /// databases: the configuration read when it started holds until it ends.
  void RefreshConfig();
  /// Whether a transaction is open on one of the session's databases.
  bool GetInTransaction() const;

  // ---- The Configuration database (local/cvlconfigdb_session.cpp) -----------

  /// Fills the Configuration table that Manager holds open: the table is
  /// emptied and its loader run inside one batch update, the System user
  /// current; then it is marked loaded. Nothing while the tables are being
  /// created or another table is being filled.
  void LoadConfigTable(TCVLTableManager& Manager);
  /// The change check of a Configuration table: a table filled for another
  /// user counts as not loaded; a loaded table filled from the
  /// configuration re-reads the configuration file ("LogEvents": the log
  /// file), which clears the marks when another process changed it; a
  /// table not loaded, or always reloaded, is filled. True when it was.
  bool CheckConfigLoad(TCVLTableManager& Manager, bool ManualRefresh);
  /// Marks every table of the Configuration database not loaded, or only
  /// the one named TableName (nothing while nobody is logged in).
  void MarkConfigTablesNotLoaded(std::u16string_view TableName = {});
  TCVLSessionDatabaseManager* GetConfigDatabaseManager() const noexcept { return FConfigDatabaseManager; }
  /// The session's database managers (the same registry as
  /// GetDatabaseManagers), answering their own class.
  TCVLSessionDatabaseManagers& GetSessionDatabaseManagers() const noexcept {
    return *FSessionDatabaseManagers;
  }
  /// The table manager of the table being filled.
  TCVLTableManager* GetConfigTableManager() const noexcept { return FConfigTableManager; }
  bool GetCreateConfigInformation() const noexcept { return FCreateConfigInformation; }
  bool GetCreatingConfigDatabase() const noexcept { return FCreatingConfigDatabase; }
  bool GetPopulatingConfigDatabase() const noexcept { return FPopulatingConfigDatabase; }

  // ---- Logging -----------------------------------------------------------------------

  void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode, const std::u16string& Text);
  /// Writes Event, filled by another session (its AssignLogEvent), to this
  /// session's log when its category is logged and the log is open: a
  /// session whose own log is not open yet logs through another's. Never
  /// raises.
  void LogEventOf(const TCVLLogEvent& Event) noexcept;
  /// Logs a Warning event and hands the text to the caller (LogMessage): a
  /// damaged file restored or refused, a damaged log moved aside.
  void Warning(int32_t FunctionCode, const std::u16string& Text);
  /// Logs a failed operation as an Error event (1005 not at all). The error
  /// of a statement is logged without the passwords the statement holds.
  void HandleException(const std::exception& E, int32_t FunctionCode, std::u16string_view Statement = {});

  // ---- Configuration callbacks -----------------------------------------------------------

  void ConfigChanged();
  void LogChanged();
  void SaveConfig();
  void BeginReadCatalog(TCVLDatabaseContainer& Database);
  void EndReadCatalog(TCVLDatabaseContainer& Database);
  void BeginUpdateCatalog(TCVLDatabaseContainer& Database);
  void CancelUpdateCatalog(TCVLDatabaseContainer& Database);
  void EndUpdateCatalog(TCVLDatabaseContainer& Database);
  void ObjectRemoved(TCVLConfigObject& Object);
  void ModuleLoad(TCVLModule& Module);
  void ModuleUnload(TCVLModule& Module);
  void ModuleLoadError(TCVLModule& Module, const Exception& Error);
  void ModuleCallback(TCVLModule& Module, int32_t Kind, uintptr_t Data, int32_t& DataSize);

  // ---- Backup (defined with the database manager's, cvllocaldbmgr_backup.cpp) ------------

  /// BACKUP DATABASE: under the configuration read lock, the database's
  /// manager writes the backup (TCVLLocalDatabaseManager::Backup); the
  /// start, completion or failure is reported as a status message.
  void BackupDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                      const std::u16string& StoreName, const std::vector<std::u16string>& TablesToBackup,
                      const std::u16string& BackupDescription, int32_t BackupCompression, bool BackupCatalog,
                      bool BackupCatalogOnly, bool BackupUpdates);
  /// (Defined with the database manager's restore, cvllocaldbmgr_restore.cpp.)
  /// RESTORE DATABASE: under the configuration read lock, the database's
  /// manager restores it (TCVLLocalDatabaseManager::Restore); the start,
  /// completion or failure is reported as a status message.
  void RestoreDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                       const std::u16string& StoreName, const std::vector<std::u16string>& TablesToRestore,
                       bool RestoreCatalog, bool RestoreCatalogOnly, bool ResetPublishedTables);

  // ---- Publishing and update files (defined with the database manager's) ---------------

  /// PUBLISH DATABASE, UNPUBLISH DATABASE, SAVE UPDATES and LOAD UPDATES:
  /// under the configuration read lock, the database's manager does the
  /// work; the start, completion or failure is reported as a status message.
  void PublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& TablesToPublish,
                       int32_t PublishBy);
  void UnpublishDatabase(const std::u16string& DatabaseName,
                         const std::vector<std::u16string>& TablesToUnpublish);
  void SaveDatabaseUpdates(const std::u16string& DatabaseName, const std::u16string& UpdatesName,
                           const std::u16string& StoreName, const std::vector<std::u16string>& TablesToSave,
                           bool RemoveUpdates, const std::u16string& UpdatesDescription,
                           int32_t UpdatesCompression, bool OnlyIfNotEmpty);
  void LoadDatabaseUpdates(const std::u16string& DatabaseName, const std::u16string& UpdatesName,
                           const std::u16string& StoreName, const std::vector<std::u16string>& TablesToLoad,
                           TCVLSet<TCVLLoadUpdatesOption> LoadOptions);

  // ---- Database statements (cvllocalsession_databases.cpp; the steps that work on a
  // database's files are defined with the database manager, cvllocaldbmgr_databases.cpp) ----

  /// CREATE DATABASE: a new definition owned by the current user, in no
  /// list yet, inside an open configuration update. End adds and writes it
  /// (nothing is created on disk before the first open); Cancel frees one
  /// in no list (NewDatabase becomes null) and cancels the update.
  TCVLDatabaseContainer* BeginCreateDatabase(const std::u16string& NewDatabaseName);
  void EndCreateDatabase(TCVLDatabaseContainer& NewDatabase);
  void CancelCreateDatabase(TCVLDatabaseContainer*& NewDatabase);
  /// ALTER DATABASE: the definition inside an open update (200 for a system
  /// database, whoever asks; 408 while this session has it open). The
  /// caller fills NewDatabase with the wanted values; End and Cancel free
  /// it. A path or in-memory change is refused (402) while the catalog
  /// holds tables, views or routines: their files would stay behind.
  TCVLDatabaseContainer* BeginAlterDatabase(const std::u16string& ExistingDatabaseName);
  void EndAlterDatabase(TCVLDatabaseContainer& ExistingDatabase, TCVLDatabaseContainer*& NewDatabase);
  void CancelAlterDatabase(TCVLDatabaseContainer* ExistingDatabase, TCVLDatabaseContainer*& NewDatabase);
  /// Removes the definition; without KeepContents the database's files go
  /// too. 408 while this session has the database open.
  void DropDatabase(const std::u16string& DatabaseName, bool KeepContents);
  /// The definition's name only: the folder and its files stay.
  void RenameDatabase(const std::u16string& ExistingDatabaseName, const std::u16string& NewDatabaseName);
  /// The manager is closed once (it stays in the session's cache); the
  /// variable is cleared also when the close fails.
  void CloseDatabase(TCVLDatabaseManager*& DatabaseManager) override;

  // ---- Jobs (cvllocalsession_jobs.cpp) --------------------------------------------------

  /// CREATE JOB: a new definition with a job lock slot, in no list yet,
  /// inside an open configuration update. End adds and writes it; Cancel
  /// frees one in no list (Job becomes null) and cancels the update.
  TCVLJob* BeginCreateJob(const std::u16string& JobName);
  void EndCreateJob(TCVLJob& Job);
  void CancelCreateJob(TCVLJob*& Job);
  /// ALTER JOB: the definition under its job lock inside an open update;
  /// Cancel takes a null Job (the lookup failed).
  TCVLJob* BeginAlterJob(const std::u16string& JobName);
  void EndAlterJob(TCVLJob& Job);
  void CancelAlterJob(TCVLJob* Job);
  void DropJob(const std::u16string& JobName);
  void RenameJob(const std::u16string& JobName, const std::u16string& NewJobName);
  /// LastRun becomes 0; only the completed message is sent.
  void ResetJob(const std::u16string& JobName);
  /// The in-memory enabled flag, under the configuration read lock.
  void EnableJob(const std::u16string& JobName);
  void DisableJob(const std::u16string& JobName);
  void EnableJobs();
  void DisableJobs();
  /// False for a name no job has.
  bool JobEnabled(const std::u16string& JobName);
  /// Marks the Configuration table "Jobs" to be filled again.
  void ResetJobsTable();
  /// Compiles the job's routine; null (the error logged with function code
  /// 93) when anything fails after the login check.
  TCVLJob* PrepareJob(const std::u16string& JobName);
  /// Runs the job once under its job lock through the evaluator's RunJob;
  /// LastRun is written only after a successful run. Errors after the login
  /// check are logged with function code 94 and not passed on.
  void ExecuteJob(TCVLJob& Job);
  /// The evaluator context's events while a routine runs.
  void DoJobProgress(int32_t PercentDone, bool& Continue);
  void DoJobStatusMessage(const std::u16string& StatusMessage, bool UserStatus);
  void DoJobLogMessage(const std::u16string& LogMessage);

  // ---- Users, roles and privileges (cvllocalsession_users.cpp) ---------------------------
  //
  // Every statement checks logged in, administrator and configuration not
  // read-only, and works inside the configuration's update bracket. A
  // Begin returns the object inside the open bracket; the caller sets its
  // properties, then calls End, or Cancel on any error (a create's Cancel
  // frees an object in no list and sets the pointer to null).

  /// CREATE USER: a new user with a user lock slot. End adds it and grants
  /// it "Public" with the current user as grantor.
  TCVLUser* BeginCreateUser(const std::u16string& NewUserName);
  void EndCreateUser(TCVLUser& NewUser);
  void CancelCreateUser(TCVLUser*& NewUser);
  /// ALTER USER: a user may alter itself without administrator rights;
  /// another user is held under its exclusive lock (300 while it is logged
  /// in elsewhere) until End or Cancel. A system user is refused (200).
  TCVLUser* BeginAlterUser(const std::u16string& ExistingUserName);
  void EndAlterUser(TCVLUser& ExistingUser);
  void CancelAlterUser(TCVLUser* ExistingUser);
  /// Under the user's exclusive lock: 300 while it is logged in elsewhere.
  void DropUser(const std::u16string& UserName);
  void RenameUser(const std::u16string& ExistingUserName, const std::u16string& NewUserName);
  TCVLRole* BeginCreateRole(const std::u16string& NewRoleName);
  void EndCreateRole(TCVLRole& NewRole);
  void CancelCreateRole(TCVLRole*& NewRole);
  TCVLRole* BeginAlterRole(const std::u16string& ExistingRoleName);
  void EndAlterRole(TCVLRole& ExistingRole);
  void CancelAlterRole(TCVLRole* ExistingRole);
  void DropRole(const std::u16string& RoleName);
  void RenameRole(const std::u16string& ExistingRoleName, const std::u16string& NewRoleName);
  /// The role itself may be a system role ("Administrators", "Public").
  void GrantRole(const std::u16string& UserName, const std::u16string& RoleName);
  void RevokeRole(const std::u16string& UserName, const std::u16string& RoleName);
  /// Privilege 11 grants (revokes) every privilege on the database or store.
  void GrantPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                      TCVLPrivilegedConfigObjectType ObjectType, int32_t PrivilegeToGrant);
  void RevokePrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                       TCVLPrivilegedConfigObjectType ObjectType, int32_t PrivilegeToRevoke);

  // ---- Modules, text filters, word generators, migrators (cvllocalsession_modules.cpp) ----
  //
  // The pattern of the user statements. ALTER, DROP and RENAME MODULE hold
  // the module's exclusive lock (300 while another session has its library
  // loaded); the other kinds take no locks. ALTER makes no system-object
  // check; DROP and RENAME refuse a system object even for System.

  TCVLModule* BeginCreateModule(const std::u16string& NewModuleName);
  void EndCreateModule(TCVLModule& NewModule);
  void CancelCreateModule(TCVLModule*& NewModule);
  TCVLModule* BeginAlterModule(const std::u16string& ExistingModuleName);
  void EndAlterModule(TCVLModule& ExistingModule);
  void CancelAlterModule(TCVLModule* ExistingModule);
  void DropModule(const std::u16string& ModuleName);
  void RenameModule(const std::u16string& ExistingModuleName, const std::u16string& NewModuleName);
  TCVLTextFilter* BeginCreateTextFilter(const std::u16string& NewTextFilterName);
  void EndCreateTextFilter(TCVLTextFilter& NewTextFilter);
  void CancelCreateTextFilter(TCVLTextFilter*& NewTextFilter);
  TCVLTextFilter* BeginAlterTextFilter(const std::u16string& ExistingTextFilterName);
  void EndAlterTextFilter(TCVLTextFilter& ExistingTextFilter);
  void CancelAlterTextFilter(TCVLTextFilter* ExistingTextFilter);
  void DropTextFilter(const std::u16string& TextFilterName);
  void RenameTextFilter(const std::u16string& ExistingTextFilterName,
                        const std::u16string& NewTextFilterName);
  TCVLWordGenerator* BeginCreateWordGenerator(const std::u16string& NewWordGeneratorName);
  void EndCreateWordGenerator(TCVLWordGenerator& NewWordGenerator);
  void CancelCreateWordGenerator(TCVLWordGenerator*& NewWordGenerator);
  TCVLWordGenerator* BeginAlterWordGenerator(const std::u16string& ExistingWordGeneratorName);
  void EndAlterWordGenerator(TCVLWordGenerator& ExistingWordGenerator);
  void CancelAlterWordGenerator(TCVLWordGenerator* ExistingWordGenerator);
  void DropWordGenerator(const std::u16string& WordGeneratorName);
  void RenameWordGenerator(const std::u16string& ExistingWordGeneratorName,
                           const std::u16string& NewWordGeneratorName);
  TCVLMigrator* BeginCreateMigrator(const std::u16string& NewMigratorName);
  void EndCreateMigrator(TCVLMigrator& NewMigrator);
  void CancelCreateMigrator(TCVLMigrator*& NewMigrator);
  TCVLMigrator* BeginAlterMigrator(const std::u16string& ExistingMigratorName);
  void EndAlterMigrator(TCVLMigrator& ExistingMigrator);
  void CancelAlterMigrator(TCVLMigrator* ExistingMigrator);
  void DropMigrator(const std::u16string& MigratorName);
  void RenameMigrator(const std::u16string& ExistingMigratorName, const std::u16string& NewMigratorName);

  // ---- Compare (local/cvllocaldbmgr_compare.cpp) and SET MIGRATOR (cvllocalsession_migrate.cpp) ----

  /// COMPARE DATABASE: both databases are looked up as the current user
  /// sees them (401 for a missing or invisible one); a system database is
  /// refused (200). The source's Information table "SchemaDifference"
  /// shows the result.
  void CompareDatabase(const std::u16string& DatabaseName, const std::u16string& TargetDatabaseName,
                       char16_t StatementTerminator);
  /// SET MIGRATOR: an unknown name raises 401 and keeps the former choice;
  /// an empty name clears it.
  void SetMigrator(const std::u16string& MigratorName);
  /// The migrator chosen by SET MIGRATOR; empty while none is.
  const std::u16string& GetMigrator() const noexcept { return FMigrator; }

  // ---- Monitoring (cvllocalsession_monitor.cpp; the walks over the databases in
  // ---- cvllocaldbmgr_monitor.cpp) -------------------------------------------------------
  //
  // The lock and statistics lists are filled by the thread that holds this
  // session (the session listing itself, or a server session publishing
  // them after a request), read, and freed again or taken out. Their arrays
  // grow in steps of 256 entries and are never shortened.

  /// Appends the locks of every database this session has open (its
  /// Configuration database left out): catalog, database, the Default
  /// schema's tables, views, session temporary tables and routines, then
  /// the rows locked through each open table manager in ascending order.
  void GetLocks();
  /// Frees every entry; the array keeps its length.
  void FreeLocks() noexcept;
  /// GetLocks, its entries handed over and the list left empty.
  TCVLLockList TakeLocks();
  /// What GetLocks would list now, folded into a number without listing
  /// it: the list is (all but surely) the same while the number is.
  uint64_t LocksFingerprint();
  /// One entry per member of the object's lock states, shared first and
  /// transaction last.
  void AddObjectLocks(TCVLLocalDatabaseManager& DatabaseManager, TCVLLockableConfigObject& Object);
  /// A row number of -1 leaves the entry's number 0.
  void AddLock(TCVLLocalDatabaseManager& DatabaseManager, TCVLConfigObject& Object, int32_t RowNumber,
               int32_t LockType);
  /// Makes room for Count entries (rounded up to a multiple of 256).
  void SetLocksCapacity(int32_t Count);
  int32_t GetNumLocks() const noexcept { return FNumLocks; }
  int32_t GetLocksCapacity() const noexcept { return static_cast<int32_t>(FLocks.size()); }
  TCVLLock& GetLock(int32_t Index) const { return *FLocks.at(static_cast<size_t>(Index)); }

  /// Appends an entry for each file of every open table of the databases
  /// this session has open (Information, temporary and Configuration tables
  /// left out): row and index files, the BLOB file of a table with BLOB
  /// columns, the published-updates file of a published table.
  void GetStatistics();
  void FreeStatistics() noexcept;
  /// GetStatistics, its entries handed over and the list left empty.
  TCVLStatisticsList TakeStatistics();
  /// The files GetStatistics would list (not their counters), folded into a
  /// number as LocksFingerprint does.
  uint64_t StatisticsFilesFingerprint();
  /// Resets the counters of every file GetStatistics would list.
  void ClearStatistics();
  /// Nothing for a missing file.
  void AddStatistics(TCVLLocalDatabaseManager& DatabaseManager, TCVLTableFileManager* FileManager);
  void SetStatisticsCapacity(int32_t Count);
  int32_t GetNumStatistics() const noexcept { return FNumStatistics; }
  int32_t GetStatisticsCapacity() const noexcept { return static_cast<int32_t>(FStatistics.size()); }
  TCVLStatistics& GetStatisticsEntry(int32_t Index) const {
    return *FStatistics.at(static_cast<size_t>(Index));
  }

  /// ENABLE STATEMENT LOGGING on the engine's own settings (administrators
  /// only): the minimum execution time in seconds and the maximum number of
  /// logged statements, each -1 when not given.
  void EnableStatementLogging(int32_t MinExecutionTime, int32_t MaxLoggedStatements);
  /// DISABLE STATEMENT LOGGING; the logged statements are kept.
  void DisableStatementLogging();

  // ---- Properties ----------------------------------------------------------------------

  TCVLLocalSessionEngineManagerSettings& GetSettings() const noexcept { return *FSettings; }
  /// The status texts of the session's operations.
  TCVLStatusMessages& GetStatusMessages() noexcept { return FStatusMessages; }
  /// Made with the session's character set at Initialize (null: the plain
  /// evaluator).
  void SetEvaluatorFactory(TCVLEvaluatorFactory Value) { FEvaluatorFactory = std::move(Value); }
  /// Makes the local cursors and prepared objects of the session's
  /// databases (local/cvllocaldbmgr.h); null: none can be made.
  const std::shared_ptr<TCVLLocalObjectFactory>& GetLocalObjectFactory() const noexcept {
    return FLocalObjectFactory;
  }
  void SetLocalObjectFactory(std::shared_ptr<TCVLLocalObjectFactory> Value) {
    FLocalObjectFactory = std::move(Value);
  }
  /// What a new configuration root takes (administrator password,
  /// password hashing); used from the next Initialize.
  const TCVLSecuritySettings& GetSecuritySettings() const noexcept { return FSecuritySettings; }
  void SetSecuritySettings(const TCVLSecuritySettings& Value) { FSecuritySettings = Value; }
  /// "<process>/<handle>/<session>/": where the session's private memory
  /// files live.
  std::u16string GetSessionMemoryPath() const;
  /// The full name of a configuration file (see the header comment); a
  /// name that cannot be a file name raises 409.
  std::u16string ConfigFileFullName(const std::u16string& FileName) const;

  TCVLConfig* GetConfig() const noexcept { return FConfig.get(); }
  TCVLConfigManager* GetConfigManager() const noexcept { return FConfigManager.get(); }
  TCVLFileManager* GetConfigFileManager() const noexcept { return FConfigFileManager; }
  TCVLConfigLockManager* GetLockManager() const noexcept { return FLockManager.get(); }
  TCVLLog* GetLog() const noexcept { return FLog.get(); }
  TCVLLocalLogManager* GetLogManager() const noexcept { return FLogManager.get(); }
  TCVLCompressionManager* GetCompressionManager() const noexcept { return FCompressionManager.get(); }
  TCVLLocalEvaluator* GetEvaluator() const noexcept { return FEvaluator.get(); }
  TCVLEvaluatorContext* GetContext() const noexcept { return FContext.get(); }
  TCVLExprParser* GetParser() const noexcept { return FParser.get(); }
  TCVLUser* GetCurrentUser() const noexcept { return FCurrentUser; }
  int32_t GetCurrentUserID() const noexcept { return FCurrentUserID; }
  int32_t GetNumCurrentUsers() const noexcept { return static_cast<int32_t>(FCurrentUsers.size()); }
  const std::u16string& GetInformationCollation() const noexcept { return FInformationCollation; }
  int32_t GetInformationCollationID() const noexcept { return FInformationCollationID; }
  TCVLStoreManager* GetTemporaryStoreManager() const noexcept { return FTemporaryStoreManager; }
  /// The stores chosen by SET BACKUPS STORE, SET UPDATES STORE and SET
  /// FILES STORE (local/cvlstorestmts.h), as the statement named them;
  /// empty while none is chosen.
  const std::u16string& GetBackupsStore() const noexcept { return FBackupsStore; }
  void SetBackupsStoreName(const std::u16string& Value) { FBackupsStore = Value; }
  const std::u16string& GetUpdatesStore() const noexcept { return FUpdatesStore; }
  void SetUpdatesStoreName(const std::u16string& Value) { FUpdatesStore = Value; }
  const std::u16string& GetFilesStore() const noexcept { return FFilesStore; }
  void SetFilesStoreName(const std::u16string& Value) { FFilesStore = Value; }
  /// Sets the chosen migrator's name unchecked (SetMigrator checks it
  /// first); also marks the Configuration tables of the migrator's parameters and
  /// names not loaded.
  void SetMigratorName(const std::u16string& Value);

 private:
  void CreateConfigRoot();
  void ConnectConfigEvents();
  void FillDataTypes();
  void FillCollations();
  void CreateFileManagers();
  // The login loop (inside the read bracket); answers the accepted user.
  TCVLUser* LoginLoop(std::u16string UserName, std::u16string Password);
  // Rewrites a password held in clear as a hash.
  void RewriteClearPassword(int32_t UserID);
  void RefreshCurrentUserName();
  void LogException(const std::exception& E, int32_t FunctionCode, std::u16string_view Statement);
  // The log's writes: a failure is reported (ReportLogFailure), never
  // passed on. WriteHeldLogEvents ends the hold of the session's open and
  // writes what it held, opening the log first when it is not open.
  void WriteLogEvent(const TCVLLogEvent& Event) noexcept;
  void OpenLog() noexcept;
  void WriteHeldLogEvents() noexcept;
  // Hands the first failure to write the log since the last event written
  // to the caller's log message handler, or without one to standard error.
  void ReportLogFailure(const std::exception& E) noexcept;
  // Locks or releases the shared lock of a module unless it is held
  // exclusively.
  void LockModule(TCVLModule& Module, bool Lock);
  void ForEachDatabaseManager(const std::function<void(TCVLSessionDatabaseManager&)>& Action);
  TCVLSessionDatabaseManager* FindDatabaseManager(TCVLDatabaseContainer& Database) const;
  // The database statements' entry checks; the definition by name (all
  // users' view); 408 while this session has the database open.
  void CheckDatabaseStatement(const std::u16string& Operation);
  TCVLDatabaseContainer& FindDatabase(const std::u16string& DatabaseName);
  void CheckDatabaseNotOpenHere(TCVLDatabaseContainer& Database, const std::u16string& Operation);

  // Calls Visit for every entry GetLocks lists, in its order: the database,
  // the object, the row number (-1 for an object's lock) and the lock type.
  using TCVLLockVisitor = std::function<void(TCVLLocalDatabaseManager& Database, TCVLConfigObject& Object,
                                             int32_t RowNumber, int32_t LockType)>;
  void ForEachLock(const TCVLLockVisitor& Visit);
  // Calls Action for every open database manager of the session other
  // than the Configuration database's, in list order.
  void ForEachMonitoredDatabase(const std::function<void(TCVLLocalDatabaseManager&)>& Action);
  // The open table managers whose locks and counters the lists show.
  void ForEachMonitoredTable(TCVLLocalDatabaseManager& DatabaseManager,
                             const std::function<void(TCVLTableManager&)>& Action);
  // FREE CACHED STATEMENTS and FREE CACHED PROCEDURES.
  void FreeCachedManagers(const std::u16string& DatabaseName, const std::u16string& Operation,
                          void (TCVLLocalDatabaseManager::*Clear)(bool));
  // A configuration reload took out the job ExecuteJob runs: its lock goes
  // and the run learns that the job is gone.
  void RunningJobRemoved(TCVLConfigObject& Object);

  bool FInitialized = false;
  std::unique_ptr<TCVLLocalSessionEngineManagerSettings> FSettings;
  TCVLStatusMessages FStatusMessages{*this};
  TCVLEvaluatorFactory FEvaluatorFactory;
  std::shared_ptr<TCVLLocalObjectFactory> FLocalObjectFactory;
  std::unique_ptr<TCVLSessionCachedUpdatesManager> FCachedUpdatesManager;
  TCVLSecuritySettings FSecuritySettings;
  std::unique_ptr<TCVLLocalEvaluator> FEvaluator;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  std::unique_ptr<TCVLCompressionManager> FCompressionManager;
  std::unique_ptr<TCVLExprParser> FParser;
  std::unique_ptr<TCVLExprValidater> FValidater;
  std::unique_ptr<TCVLExprBuilder> FBuilder;
  std::unique_ptr<TCVLConfig> FConfig;
  std::unique_ptr<TCVLManagedConfigRoot> FManagedConfig;
  TCVLFileManager* FConfigFileManager = nullptr;
  std::unique_ptr<TCVLConfigLockManager> FLockManager;
  std::unique_ptr<TCVLConfigManager> FConfigManager;
  std::unique_ptr<TCVLLog> FLog;
  std::unique_ptr<TCVLConfigObjectLock> FLogLock;
  std::unique_ptr<TCVLLocalLogManager> FLogManager;
  std::unique_ptr<TCVLLogEvent> FEvent;
  // While the session opens, the events raised before the log file is open
  // (a configuration restored from its backup copy warns): written once it is.
  bool FHoldLogEvents = false;
  std::vector<std::unique_ptr<TCVLLogEvent>> FHeldLogEvents;
  // A failure to write the log was reported and no event was written since.
  bool FLogFailureReported = false;
  int32_t FCurrentUserID = 0;
  std::u16string FCurrentUserName;
  TCVLUser* FCurrentUser = nullptr;
  std::vector<TCVLUser*> FCurrentUsers;
  TCVLStoreManager* FTemporaryStoreManager = nullptr;
  std::u16string FBackupsStore;
  std::u16string FFilesStore;
  std::u16string FUpdatesStore;
  std::u16string FMigrator;
  TCVLJob* FRunningJob = nullptr;
  std::u16string FInformationCollation;
  int32_t FInformationCollationID = 0;
  bool FCreateConfigInformation = true;
  TCVLSessionDatabaseManager* FConfigDatabaseManager = nullptr;
  TCVLSessionDatabaseManagers* FSessionDatabaseManagers = nullptr;  // owned by the base session
  TCVLTableManager* FConfigTableManager = nullptr;
  bool FCreatingConfigDatabase = false;
  bool FPopulatingConfigDatabase = false;
  std::vector<std::unique_ptr<TCVLLock>> FLocks;  // FLocksCapacity: its size
  int32_t FNumLocks = 0;
  std::vector<std::unique_ptr<TCVLStatistics>> FStatistics;  // FStatisticsCapacity: its size
  int32_t FNumStatistics = 0;
};

}  // namespace cvl
