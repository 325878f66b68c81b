// The session manager base: the abstract session through which databases,
// stores, cursors and prepared statements are opened. It holds the
// session's identity (a GUID text), its row-locking parameters, its lists of
// open objects, its event handlers, the progress, status and log reporting of
// long operations, and the copying of a store file to or from a stream.
// Everything that needs a catalog, a configuration, a login or a connection
// is left to the local and remote sessions; the lock of a session comes from
// the engine's registry (cvlenginemgr.h).
//
// Thread-safety: a session manager is used by one thread at a time; another
// thread that looks into it holds its lock in the engine's registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/cvllockable.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlhandles.h"
#include "storage/cvlprogress.h"

namespace cvl {

class Exception;
class TCVLDatabaseManager;
class TCVLEnvironment;
class TCVLSessionManager;
class TCVLStoreManager;
class TCVLStream;

/// A change to the files of a store that the store's privileges govern.
enum class TCVLStoreFileChange : int32_t {
  /// A file written whole, made anew or replacing one of that name.
  fcWrite = 0,
  fcCopy = 1,
  fcRename = 2,
  fcDelete = 3,
};

/// How rows are locked: from edit to post, or only during the update.
enum class TCVLRowLockProtocol : int32_t { rpPessimistic = 0, rpOptimistic = 1 };

/// The login handler may supply the user name and password; it sets Handled
/// when it took part and may clear Continue.
using TCVLHandledLoginEvent =
    std::function<void(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue)>;
/// Clearing Continue stops the operation at its next progress check.
using TCVLProgressEvent = std::function<void(int32_t PercentDone, bool& Continue)>;
using TCVLStatusMessageEvent = std::function<void(const std::u16string& StatusMessage)>;
using TCVLLogMessageEvent = std::function<void(const std::u16string& LogMessage)>;
/// E is the error at the line (null when none).
using TCVLDebugNotificationEvent =
    std::function<void(int32_t SourceLine, const Exception* E, bool PauseOnException)>;
using TCVLDebugCompletionEvent = std::function<void(bool Stopped)>;

/// The session's progress reporter: its reports go to the session's events.
class TCVLSessionProgress : public TCVLProgress {
 public:
  TCVLSessionProgress(TCVLSessionManager* sessionManager, TCVLEnvironment* environment);

  TCVLSessionManager* GetSessionManager() const noexcept { return FSessionManager; }

  bool DoProgress() override;
  void DoStatus(const std::u16string& statusMessage) override;
  void DoLog(const std::u16string& logMessage) override;

 private:
  TCVLSessionManager* FSessionManager;
};

/// The abstract session.
class TCVLSessionManager : public TCVLHandleObject {
 public:
  static constexpr int32_t kMaxDatabaseManagers = 4096;
  static constexpr int32_t kMaxStoreManagers = 4096;
  static constexpr int32_t kMaxCursors = 2048;
  static constexpr int32_t kMaxPreparedObjects = 2048;
  /// The size of one piece of a store file copy.
  static constexpr int32_t kStoreCopyBufferSize = 65536;

  /// Measures progress on environment's tick count (null: the process's).
  explicit TCVLSessionManager(TCVLEnvironment* environment = nullptr);
  /// Frees the lists (scripts, procedures, statements, cursors, stores,
  /// databases) and whatever they still hold, then the progress reporter.
  ~TCVLSessionManager() override;

  // ---- Virtual operations ----------------------------------------------------

  /// Clears the handled flag, calls OnLogin when set; answers the flag.
  virtual bool DoLogin(std::u16string& UserName, std::u16string& Password, bool& Continue);
  /// True unless the OnProgress handler clears its continue flag.
  virtual bool DoProgress(int32_t PercentDone);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  virtual int32_t GetCharacterSet() = 0;
  virtual std::u16string GetCurrentUserName() = 0;
  virtual uint32_t GetProgressTickCount() = 0;
  virtual uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) = 0;
  /// Raises 1306 "Error with the store <name> (<text>)".
  [[noreturn]] virtual void StoreStreamError(const std::u16string& StoreName, const std::u16string& Text);
  [[noreturn]] virtual void StoreStreamReadError(const std::u16string& StoreName,
                                                 const std::u16string& FileName);
  [[noreturn]] virtual void StoreStreamWriteError(const std::u16string& StoreName,
                                                  const std::u16string& FileName);
  [[noreturn]] virtual void StoreReadStreamError(const std::u16string& StoreName,
                                                 const std::u16string& FileName);
  [[noreturn]] virtual void StoreWriteStreamError(const std::u16string& StoreName,
                                                  const std::u16string& FileName);
  /// Called after a row-locking parameter changed (nothing here).
  virtual void RowLockingChanged();
  virtual std::u16string GetCollationName(int32_t CollationID) = 0;
  /// Takes the session's lock, waiting up to Wait milliseconds; raises when
  /// it cannot be had.
  virtual void Lock(uint32_t Wait) = 0;
  virtual bool TryLock(uint32_t Wait) = 0;
  virtual void Unlock() = 0;
  /// Marks the session open and keeps the three texts.
  virtual void Open(const std::u16string& ProcessName, const std::u16string& SessionName,
                    const std::u16string& SessionDescription);
  /// Marks the session closed.
  virtual void Close();
  virtual void Login(const std::u16string& UserName, const std::u16string& Password) = 0;
  virtual void Logout() = 0;
  virtual TCVLDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TCVLLockType LockType) = 0;
  /// Closes the database manager without force (a descendant frees it).
  virtual void CloseDatabase(TCVLDatabaseManager*& DatabaseManager);
  virtual TCVLStoreManager* OpenStore(const std::u16string& StoreName, TCVLLockType LockType,
                                      bool LocalOnly) = 0;
  /// Closes the store manager without force (a descendant frees it).
  virtual void CloseStore(TCVLStoreManager*& StoreManager);
  /// Raises when the current user may not make Change to the files of
  /// Store, one of this session's open stores (the names as the change
  /// gives them; NewFileName empty for a write or a delete). Nothing here:
  /// a session without users of its own (a remote session's server checks).
  virtual void CheckStoreFileChange(TCVLStoreManager& Store, TCVLStoreFileChange Change,
                                    const std::u16string& FileName, const std::u16string& NewFileName);
  virtual void StartProgress();
  /// Stores the percentage and reports it once the interval has passed;
  /// whether to go on.
  virtual bool CheckProgressInterval(int32_t PercentDone);
  /// The same with the stored percentage.
  virtual bool CheckProgressInterval();
  /// Stores the percentage and reports it at once (outermost bracket only).
  virtual bool SetProgress(int32_t PercentDone);
  /// Nothing here: a server session stops its running operation.
  virtual void CancelProgress();
  virtual void EndProgress();
  virtual void StatusMessage(const std::u16string& Text, bool UserStatus);
  /// Whether StatusMessage would hand a text of this kind to anyone now (a
  /// handler is set and no progress bracket holds it back): a sender may
  /// skip building a text nobody reads. A descendant that overrides
  /// StatusMessage or DoStatusMessage answers for them here too.
  virtual bool GetStatusMessageWanted(bool UserStatus) const;
  virtual void LogMessage(const std::u16string& Text);
  /// Runs the debug-notification handler with every handler of the session
  /// parked, and puts them all back afterwards (also when it raises).
  virtual void DebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException);
  virtual void DebugCompletion(bool Stopped);
  /// Copies a store file to Destination from its position, in pieces of
  /// 65,536 bytes.
  virtual void SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                     TCVLStream& Destination);
  /// Copies the rest of Source (from its position) into a store file.
  virtual void SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                     TCVLStream& Source);
  virtual void FreeCachedStatementManagers(const std::u16string& DatabaseName) = 0;
  virtual void FreeCachedProcedureManagers(const std::u16string& DatabaseName) = 0;

  // ---- Properties ----------------------------------------------------------------

  const std::u16string& GetUniqueID() const noexcept { return FUniqueID; }
  bool GetOpened() const noexcept { return FOpened; }
  const std::u16string& GetName() const noexcept { return FName; }
  const std::u16string& GetDescription() const noexcept { return FDescription; }
  const std::u16string& GetProcessName() const noexcept { return FProcessName; }
  TCVLHandleObjects& GetDatabaseManagers() const noexcept { return *FDatabaseManagers; }
  TCVLHandleObjectsOf<TCVLStoreManager>& GetStoreManagers() const noexcept { return *FStoreManagers; }
  TCVLHandleObjects& GetCursors() const noexcept { return *FCursors; }
  TCVLHandleObjects& GetStatementManagers() const noexcept { return *FStatementManagers; }
  TCVLHandleObjects& GetProcedureManagers() const noexcept { return *FProcedureManagers; }
  TCVLHandleObjects& GetScriptManagers() const noexcept { return *FScriptManagers; }
  TCVLSessionProgress& GetProgress() const noexcept { return *FProgress; }

  bool GetKeepTablesOpen() const noexcept { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) noexcept { FKeepTablesOpen = Value; }
  TCVLRowLockProtocol GetRowLockProtocol() const noexcept { return FRowLockProtocol; }
  void SetRowLockProtocol(TCVLRowLockProtocol Value);
  int32_t GetRowLockRetries() const noexcept { return FRowLockRetries; }
  void SetRowLockRetries(int32_t Value);
  /// Milliseconds between row-lock tries.
  int32_t GetRowLockWait() const noexcept { return FRowLockWait; }
  void SetRowLockWait(int32_t Value);
  bool GetDetectRowChanges() const noexcept { return FDetectRowChanges; }
  void SetDetectRowChanges(bool Value);
  bool GetFlushWrites() const noexcept { return FFlushWrites; }
  void SetFlushWrites(bool Value) noexcept { FFlushWrites = Value; }
  int32_t GetODBCVersion() const noexcept { return FODBCVersion; }
  void SetODBCVersion(int32_t Value) noexcept { FODBCVersion = Value; }
  int32_t GetStatementCacheSize() const noexcept { return FStatementCacheSize; }
  void SetStatementCacheSize(int32_t Value) noexcept { FStatementCacheSize = Value; }
  int32_t GetProcedureCacheSize() const noexcept { return FProcedureCacheSize; }
  void SetProcedureCacheSize(int32_t Value) noexcept { FProcedureCacheSize = Value; }
  bool GetWantProgress() const noexcept { return FWantProgress; }
  void SetWantProgress(bool Value) noexcept { FWantProgress = Value; }
  bool GetWantStatusMessages() const noexcept { return FWantStatusMessages; }
  void SetWantStatusMessages(bool Value) noexcept { FWantStatusMessages = Value; }
  bool GetWantLogMessages() const noexcept { return FWantLogMessages; }
  void SetWantLogMessages(bool Value) noexcept { FWantLogMessages = Value; }
  /// Milliseconds between progress reports.
  uint32_t GetProgressInterval() const noexcept { return FProgress->GetInterval(); }
  void SetProgressInterval(uint32_t Value) noexcept { FProgress->SetInterval(Value); }
  /// Milliseconds of the last finished progress bracket.
  uint32_t GetTotalProgressTime() const noexcept { return FProgress->GetTotalTime(); }

  const TCVLHandledLoginEvent& GetOnLogin() const noexcept { return FOnLogin; }
  void SetOnLogin(TCVLHandledLoginEvent Value) { FOnLogin = std::move(Value); }
  const TCVLProgressEvent& GetOnProgress() const noexcept { return FOnProgress; }
  void SetOnProgress(TCVLProgressEvent Value) { FOnProgress = std::move(Value); }
  const TCVLStatusMessageEvent& GetOnStatusMessage() const noexcept { return FOnStatusMessage; }
  void SetOnStatusMessage(TCVLStatusMessageEvent Value) { FOnStatusMessage = std::move(Value); }
  const TCVLLogMessageEvent& GetOnLogMessage() const noexcept { return FOnLogMessage; }
  void SetOnLogMessage(TCVLLogMessageEvent Value) { FOnLogMessage = std::move(Value); }
  const TCVLDebugNotificationEvent& GetOnDebugNotification() const noexcept { return FOnDebugNotification; }
  void SetOnDebugNotification(TCVLDebugNotificationEvent Value) { FOnDebugNotification = std::move(Value); }
  const TCVLDebugCompletionEvent& GetOnDebugCompletion() const noexcept { return FOnDebugCompletion; }
  void SetOnDebugCompletion(TCVLDebugCompletionEvent Value) { FOnDebugCompletion = std::move(Value); }

 protected:
  /// A session whose database managers are all of one class (a class above
  /// this layer) hands the registry of that class before it adds any: the
  /// empty registry made at construction goes.
  void SetDatabaseManagers(std::unique_ptr<TCVLHandleObjects> Registry);
  /// Keeps the three texts of Open without opening: a session named before
  /// it opens (a server's session of a client opens at its login).
  void SetNames(const std::u16string& ProcessName, const std::u16string& SessionName,
                const std::u16string& SessionDescription);

 private:
  // The six handlers, moved out and back around a debug notification.
  struct THandlers {
    TCVLHandledLoginEvent OnLogin;
    TCVLProgressEvent OnProgress;
    TCVLStatusMessageEvent OnStatusMessage;
    TCVLLogMessageEvent OnLogMessage;
    TCVLDebugNotificationEvent OnDebugNotification;
    TCVLDebugCompletionEvent OnDebugCompletion;
  };
  void ParkHandlers();
  void RestoreHandlers() noexcept;
  // The copy's three status texts: start, did not complete, success.
  void CopyStatus(int32_t Which, const std::u16string& StoreName, const std::u16string& FileName);
  // The rounded percentage of Copied over Size.
  static int32_t CopyPercent(int64_t Copied, int64_t Size) noexcept;
  // Opens the store, reports, brackets the progress and runs Copy (which
  // answers whether to go on); reports the outcome and closes the store.
  void CopyStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                     const std::function<bool(TCVLStoreManager& Store)>& Copy);

  std::u16string FUniqueID;
  bool FOpened = false;
  std::unique_ptr<TCVLHandleObjects> FDatabaseManagers;
  std::unique_ptr<TCVLHandleObjectsOf<TCVLStoreManager>> FStoreManagers;
  std::unique_ptr<TCVLHandleObjects> FCursors;
  std::unique_ptr<TCVLHandleObjects> FStatementManagers;
  std::unique_ptr<TCVLHandleObjects> FProcedureManagers;
  std::unique_ptr<TCVLHandleObjects> FScriptManagers;
  std::u16string FName;
  std::u16string FDescription;
  std::u16string FProcessName;
  bool FKeepTablesOpen = false;
  TCVLRowLockProtocol FRowLockProtocol = TCVLRowLockProtocol::rpPessimistic;
  int32_t FRowLockRetries = 15;
  int32_t FRowLockWait = 100;
  bool FDetectRowChanges = false;
  bool FFlushWrites = false;
  int32_t FODBCVersion = 3;
  std::unique_ptr<TCVLSessionProgress> FProgress;
  int32_t FStatementCacheSize = 0;
  int32_t FProcedureCacheSize = 0;
  bool FWantProgress = false;
  bool FWantStatusMessages = false;
  bool FWantLogMessages = false;
  TCVLHandledLoginEvent FOnLogin;
  TCVLProgressEvent FOnProgress;
  TCVLStatusMessageEvent FOnStatusMessage;
  TCVLLogMessageEvent FOnLogMessage;
  TCVLDebugNotificationEvent FOnDebugNotification;
  TCVLDebugCompletionEvent FOnDebugCompletion;
  THandlers FSaved;              // FSaveOnLogin ... FSaveOnDebugCompletion
  bool FHandlersParked = false;  // while a debug notification runs
};

}  // namespace cvl
