// The engine manager: the one engine of a process. It owns the engine's
// environment (clock, ticks, sleeping) and file system, its settings, its
// four file managers (memory files of in-memory databases, memory files of
// the system databases and in-memory configurations, operating-system files
// and buffered operating-system files), the registry of every session
// manager of the process with a lock per session, the engine time stamp
// and the slow-statement list. TCVLEngineSessionManager is the session
// manager that registers itself with an engine manager.
//
// The file managers are made by the virtual factories on the engine's first
// use after construction (Open, or a question about a file manager), so a
// descendant's factories are the ones that run. A descendant that overrides
// InternalClose calls Close in its own destructor.
//
// Waits of the registry walks (FindSessionManager, NextSessionManager) count
// centiseconds of the environment's tick count; the session locks
// themselves wait milliseconds.
//
// Thread-safety: the registry is guarded by the engine lock (a reader/writer
// lock, held only for a lookup, never while waiting for a session), the time
// stamp by its own section; the file managers guard their own lists. Open,
// Close and the settings belong to the thread that runs the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlosbuffered.h"
#include "storage/cvlosfilemgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace storage_detail {
class TCVLTickWait;
}

class TCVLDatabaseContainer;
class TCVLEngineManager;
class TCVLEnvironment;
class TCVLFileSystem;
class TCVLHandleObjects;
template <typename T>
class TCVLHandleObjectsOf;
class TCVLMemoryFileManager;
class TCVLStore;
class TCVLTempTableOwner;

/// The engine's operating-system file manager: shared access, row locks
/// above 128,000,000,000.
class TCVLEngineOSFileManager : public TCVLOSFileManager {
 public:
  TCVLEngineOSFileManager(TCVLEngineManager* engineManager, TCVLFileSystem* fileSystem);

  TCVLEngineManager* GetEngineManager() const noexcept { return FEngineManager; }

  /// False.
  bool GetExclusiveFileAccess() override;
  /// 128,000,000,000.
  int64_t GetMaximumLockedFileSize() override;
  /// 2^63 − 1.
  int64_t GetMaximumFileSize() override;

 private:
  TCVLEngineManager* FEngineManager;
};

/// The engine's buffered file manager: exclusive access, buffering by the
/// engine's rules (the last rule that matches a file's name).
class TCVLEngineBufferedOSFileManager : public TCVLBufferedOSFileManager {
 public:
  TCVLEngineBufferedOSFileManager(TCVLEngineManager* engineManager, TCVLFileSystem* fileSystem);
  ~TCVLEngineBufferedOSFileManager() override;

  TCVLEngineManager* GetEngineManager() const noexcept { return FEngineManager; }

  /// True.
  bool GetExclusiveFileAccess() override;
  /// 2^63 − 1.
  int64_t GetMaximumLockedFileSize() override;
  /// 2^63 − 1.
  int64_t GetMaximumFileSize() override;
  /// The rule's kilobytes × 1,024; else inherited.
  int32_t GetFileBufferBlockSize(std::u16string_view fileName) override;
  /// The rule's megabytes × 1,048,576; else inherited.
  int64_t GetMaximumFileBufferSize(std::u16string_view fileName) override;
  /// The settings' BufferedFileIOFlushInterval.
  int32_t GetFileBufferFlushInterval() override;
  int32_t GetFileBufferFlushAge(std::u16string_view fileName) override;
  bool GetFileBufferFlushDisk(std::u16string_view fileName) override;

 private:
  // The matching rule of the engine's settings; null when none.
  TCVLBufferedFileIOSetting* FindSetting(std::u16string_view fileName) const;

  TCVLEngineManager* FEngineManager;
};

/// A session manager registered with an engine manager, whose lock is its
/// lock in the engine's registry.
///
/// It stays registered until this class's destructor, and the walks of
/// other threads call its virtual operations (IncludeInScans, GetThreadID,
/// CancelProgress) meanwhile: a descendant whose overrides read its own
/// fields unregisters first in its destructor
/// (GetEngineManager()->RemoveSessionManager(this, GetReleaseLockOnFree());
/// the destructor here then finds it gone).
class TCVLEngineSessionManager : public TCVLSessionManager {
 public:
  /// Registers the session with engineManager, locked when AcquireLock.
  TCVLEngineSessionManager(TCVLEngineManager* engineManager, bool AcquireLock);
  /// Unregisters the session (releasing its lock with ReleaseLockOnFree).
  ~TCVLEngineSessionManager() override;

  /// Through the engine's LockSessionManager (506 when not had in time).
  void Lock(uint32_t Wait) override;
  bool TryLock(uint32_t Wait) override;
  void Unlock() override;

  /// 0: a server session answers the thread of its connection.
  virtual uintptr_t GetThreadID();
  /// False: only sessions that others may list answer true.
  virtual bool IncludeInScans();

  TCVLEngineManager* GetEngineManager() const noexcept { return FEngineManager; }
  bool GetReleaseLockOnFree() const noexcept { return FReleaseLockOnFree; }
  void SetReleaseLockOnFree(bool Value) noexcept { FReleaseLockOnFree = Value; }

 private:
  TCVLEngineManager* FEngineManager;
  bool FReleaseLockOnFree = false;
};

/// The engine of the process.
class TCVLEngineManager : public TCVLBaseObject, public TCVLEngineSettingsOwner {
 public:
  static constexpr int32_t kBuildNumber = 11;
  static constexpr int32_t kMaxSessionManagers = 4098;
  static constexpr int32_t kMaxLoggedStatements = 128;

  /// An engine with an environment of its own and the process's default
  /// file system (DefaultFileSystem).
  TCVLEngineManager();
  /// The engine works with environment and fileSystem, owning both; a null
  /// environment is a new one of its own, a null file system the process
  /// default.
  explicit TCVLEngineManager(std::unique_ptr<TCVLEnvironment> environment,
                             std::unique_ptr<TCVLFileSystem> fileSystem = nullptr);
  /// Close, then frees the sessions still registered, the lists, the file
  /// managers and the settings.
  ~TCVLEngineManager() override;

  // ---- Virtual operations ----------------------------------------------------

  virtual std::unique_ptr<TCVLOSFileManager> CreateOSFileManager();
  virtual std::unique_ptr<TCVLBufferedOSFileManager> CreateBufferedOSFileManager();
  /// Initialises the memory-database, memory and operating-system file
  /// managers, and the buffered one when BufferedFileIO is on.
  virtual void InternalOpen();
  /// Frees every registered session manager, then resets the buffered file
  /// manager (when BufferedFileIO is on), the operating-system, memory and
  /// memory-database file managers; every one is reset even when an earlier
  /// one fails (the first error then goes on).
  virtual void InternalClose();
  /// Raises 506 "Cannot lock the session manager (ID: <handle>)".
  [[noreturn]] virtual void SessionLockError(int32_t Handle);
  /// InternalOpen when closed; when it raises, InternalClose runs and the
  /// error goes on (the engine stays closed).
  virtual void Open();
  /// InternalClose when open; Opened is cleared in any case.
  virtual void Close();
  /// A time stamp greater than every one handed out before.
  virtual int64_t GetNextTimeStamp();
  /// Nothing here (the server engine runs jobs).
  virtual void EnableJob(const std::u16string& JobName);
  virtual void EnableJobs();
  virtual void DisableJob(const std::u16string& JobName);
  virtual void DisableJobs();
  /// False.
  virtual bool JobEnabled(const std::u16string& JobName);

  // ---- Properties ----------------------------------------------------------------

  /// 2.31.
  Currency GetVersion() const noexcept { return FVersion; }
  int32_t GetBuildNumber() const noexcept { return FBuildNumber; }
  /// 2.05.
  Currency GetCatalogVersion() const noexcept { return FCatalogVersion; }
  TCVLEngineManagerSettings& GetSettings() noexcept { return *FSettings; }
  bool GetOpened() const override { return FOpened.load(); }
  TCVLLoggedStatements* GetLoggedStatements() override { return FLoggedStatements.get(); }
  TCVLEnvironment& GetEnvironment() const noexcept { return *FEnvironment; }
  TCVLFileSystem& GetFileSystem() const noexcept { return *FFileSystem; }
  /// The owner mark of this engine's temporary tables: their names begin
  /// with its prefix for their folder (storage/cvltempowner.h).
  TCVLTempTableOwner& GetTempTableOwner() noexcept { return *FTempTableOwner; }
  /// How the engine's local sessions make their evaluator when they were
  /// given no factory of their own (none: the plain evaluator). Set before
  /// sessions open.
  const TCVLEvaluatorFactory& GetEvaluatorFactory() const noexcept { return FEvaluatorFactory; }
  void SetEvaluatorFactory(TCVLEvaluatorFactory Value) { FEvaluatorFactory = std::move(Value); }

  // ---- File managers -------------------------------------------------------------

  TCVLMemoryFileManager& GetMemoryDatabaseFileManager();
  TCVLMemoryFileManager& GetMemoryFileManager();
  TCVLOSFileManager& GetOSFileManager();
  TCVLBufferedOSFileManager& GetBufferedOSFileManager();
  /// The memory file manager for a configuration in memory; else the
  /// buffered one with BufferedFileIO, or the operating-system one.
  TCVLFileManager& GetConfigFileManager(bool InMemory);
  /// The memory-database file manager for an in-memory database; the memory
  /// file manager for "Configuration" and "__Cursor__Cache" (any case); else
  /// as for a configuration on disk.
  TCVLFileManager& GetFileManagerForDatabase(const TCVLDatabaseContainer& Database);
  /// Always the operating-system file manager.
  TCVLFileManager& GetFileManagerForStore(const TCVLStore& Store);
  /// The file statistics of the buffered file manager with BufferedFileIO,
  /// else of the operating-system one.
  void GetAllBufferedFileIOStatistics(TCVLIOStatisticsArray& Statistics);
  void GetBufferedFileIOStatistics(std::u16string_view FileNameMask, TCVLIOStatistics& Statistics);

  // ---- Session registry ----------------------------------------------------------

  /// Registers the session under a new handle, locked when AcquireLock.
  void AddSessionManager(TCVLEngineSessionManager* SessionManager, bool AcquireLock);
  /// Unregisters the session; whether it was registered.
  bool RemoveSessionManager(TCVLEngineSessionManager* SessionManager, bool ReleaseLock);
  bool SessionManagerExists(int32_t Handle);
  /// Finds the session under Handle (see the description of the walk in
  /// cvlenginemgr_registry.cpp); false at once for an unused handle. With
  /// AcquireLock, waits up to Wait centiseconds for the session's lock and
  /// then raises 506; an identity given (UniqueID, else ProcessName with
  /// SessionName and ThreadID) must match the locked session.
  bool FindSessionManager(int32_t Handle, TCVLEngineSessionManager*& SessionManager, bool AcquireLock,
                          int32_t Wait, bool CancelProgress, const std::u16string& UniqueID,
                          const std::u16string& ProcessName, const std::u16string& SessionName,
                          uintptr_t ThreadID);
  /// The next session after Handle that answers IncludeInScans; locked with
  /// AcquireLock unless it is OwnHandle's (waiting up to Wait centiseconds,
  /// then 506). False at the end.
  bool NextSessionManager(int32_t& Handle, TCVLEngineSessionManager*& SessionManager, int32_t OwnHandle,
                          bool AcquireLock, int32_t Wait);
  /// Hold the engine lock for reading around a walk of NextSessionManager.
  void BeginSessionManagerLoop();
  void EndSessionManagerLoop();
  /// Frees every registered session manager (each unregistered first, its
  /// lock released by its ReleaseLockOnFree).
  void FreeSessionManagers();
  /// Takes the session's lock within Wait milliseconds, else 506.
  void LockSessionManager(TCVLEngineSessionManager* SessionManager, uint32_t Wait);
  bool TryLockSessionManager(TCVLEngineSessionManager* SessionManager, uint32_t Wait);
  void UnlockSessionManager(TCVLEngineSessionManager* SessionManager);

  /// Raises the time stamp to Value when Value is greater.
  void SetTimeStamp(int64_t Value);

 private:
  TCVLEvaluatorFactory FEvaluatorFactory;
  // Makes the four file managers once, through the factories.
  void CreateFileManagers();
  // Whether Session matches the identity given (none given: any).
  static bool SessionMatches(TCVLEngineSessionManager& Session, const std::u16string& UniqueID,
                             const std::u16string& ProcessName, const std::u16string& SessionName,
                             uintptr_t ThreadID);
  // The registered session under Handle; null when the handle is unused.
  TCVLEngineSessionManager* RegisteredSession(int32_t Handle) const;
  // Raises 506 for Handle once the wait has passed; else pauses before the
  // next try of a walk.
  void PauseOrFail(storage_detail::TCVLTickWait& Wait, int32_t Handle);

  std::unique_ptr<TCVLEnvironment> FEnvironment;
  std::unique_ptr<TCVLFileSystem> FOwnedFileSystem;
  TCVLFileSystem* FFileSystem;
  std::unique_ptr<TCVLTempTableOwner> FTempTableOwner;
  Currency FVersion = Currency::FromRaw(23100);
  int32_t FBuildNumber = kBuildNumber;
  Currency FCatalogVersion = Currency::FromRaw(20500);
  std::once_flag FFileManagersMade;
  std::unique_ptr<TCVLMemoryFileManager> FMemoryDatabaseFileManager;
  std::unique_ptr<TCVLMemoryFileManager> FMemoryFileManager;
  std::unique_ptr<TCVLOSFileManager> FOSFileManager;
  std::unique_ptr<TCVLBufferedOSFileManager> FBufferedOSFileManager;
  std::unique_ptr<TCVLEngineManagerSettings> FSettings;
  std::unique_ptr<TCVLHandleObjectsOf<TCVLEngineSessionManager>> FSessionManagers;
  std::unique_ptr<TCVLReadWriteLock> FEngineLock;
  int64_t FTimeStamp = 0;
  std::unique_ptr<TCVLCriticalSection> FTimeStampSection;
  std::unique_ptr<TCVLLoggedStatements> FLoggedStatements;
  std::atomic<bool> FOpened{false};
};

}  // namespace cvl
