// The engine manager: construction, open and close, the file managers and
// the choice among them, the time stamp and the job stand-ins.
#include "storage/cvlenginemgr.h"

#include <exception>
#include <limits>

#include "config/cvldatabases.h"
#include "config/cvlstores.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlhandles.h"
#include "foundation/cvlstring.h"
#include "storage/cvlfilesystem.h"
#include "storage/cvlmemfilemgr.h"
#include "storage/cvltempowner.h"

namespace cvl {

namespace {

constexpr int64_t kLargestSize = std::numeric_limits<int64_t>::max();
// Rows are locked above it; its own byte is every lockable file's owner byte.
constexpr int64_t kEngineMaximumLockedFileSize = kOSFileOwnerByte;

// A given environment is passed through without Initialize, so the caller hands over one that is
// ready for use; only the one made here is initialised. The constructor calls this first, because
// the settings, the first time stamp and the statement list all read the environment.
std::unique_ptr<TCVLEnvironment> OwnEnvironment(std::unique_ptr<TCVLEnvironment> environment) {
  if (environment) return environment;
  auto made = std::make_unique<TCVLEnvironment>();
  made->Initialize();
  return made;
}

}  // namespace

// ---- The engine's file managers ------------------------------------------------------------

TCVLEngineOSFileManager::TCVLEngineOSFileManager(TCVLEngineManager* engineManager, TCVLFileSystem* fileSystem)
    : TCVLOSFileManager(fileSystem), FEngineManager(engineManager) {}

bool TCVLEngineOSFileManager::GetExclusiveFileAccess() {
  return false;
}

int64_t TCVLEngineOSFileManager::GetMaximumLockedFileSize() {
  return kEngineMaximumLockedFileSize;
}

int64_t TCVLEngineOSFileManager::GetMaximumFileSize() {
  return kLargestSize;
}

TCVLEngineBufferedOSFileManager::TCVLEngineBufferedOSFileManager(TCVLEngineManager* engineManager,
                                                                 TCVLFileSystem* fileSystem)
    : TCVLBufferedOSFileManager(fileSystem), FEngineManager(engineManager) {}

TCVLEngineBufferedOSFileManager::~TCVLEngineBufferedOSFileManager() {
  // The flush timer asks this object's overrides: it stops before they go.
  try {
    Reset();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
}

// The settings are asked on each call and nothing is kept here, so the settings must outlive this
// file manager. The engine's destructor frees them after it for that reason.
TCVLBufferedFileIOSetting* TCVLEngineBufferedOSFileManager::FindSetting(std::u16string_view fileName) const {
  return FEngineManager->GetSettings().GetBufferedFileIOSettings().Find(fileName);
}

bool TCVLEngineBufferedOSFileManager::GetExclusiveFileAccess() {
  return true;
}

int64_t TCVLEngineBufferedOSFileManager::GetMaximumLockedFileSize() {
  return kLargestSize;
}

int64_t TCVLEngineBufferedOSFileManager::GetMaximumFileSize() {
  return kLargestSize;
}

int32_t TCVLEngineBufferedOSFileManager::GetFileBufferBlockSize(std::u16string_view fileName) {
  // A rule of 64 kilobytes gives 64 × 1024 = 65,536 bytes.
  if (const TCVLBufferedFileIOSetting* setting = FindSetting(fileName))
    return setting->GetFileBufferBlockSize() * 1024;
  return TCVLBufferedOSFileManager::GetFileBufferBlockSize(fileName);
}

int64_t TCVLEngineBufferedOSFileManager::GetMaximumFileBufferSize(std::u16string_view fileName) {
  // The value is widened before the multiplication: a rule of 4096 megabytes gives 4,294,967,296
  // bytes, which a 32-bit product could not hold.
  if (const TCVLBufferedFileIOSetting* setting = FindSetting(fileName))
    return static_cast<int64_t>(setting->GetMaximumFileBufferSize()) * 1048576;
  return TCVLBufferedOSFileManager::GetMaximumFileBufferSize(fileName);
}

// The interval belongs to the whole manager, not to one file, so it comes from the general
// settings and no rule is looked up.
int32_t TCVLEngineBufferedOSFileManager::GetFileBufferFlushInterval() {
  return FEngineManager->GetSettings().GetBufferedFileIOFlushInterval();
}

int32_t TCVLEngineBufferedOSFileManager::GetFileBufferFlushAge(std::u16string_view fileName) {
  if (const TCVLBufferedFileIOSetting* setting = FindSetting(fileName))
    return setting->GetFileBufferFlushAge();
  return TCVLBufferedOSFileManager::GetFileBufferFlushAge(fileName);
}

bool TCVLEngineBufferedOSFileManager::GetFileBufferFlushDisk(std::u16string_view fileName) {
  if (const TCVLBufferedFileIOSetting* setting = FindSetting(fileName))
    return setting->GetFileBufferFlushDisk();
  return TCVLBufferedOSFileManager::GetFileBufferFlushDisk(fileName);
}

// ---- Construction ----------------------------------------------------------------------------

TCVLEngineManager::TCVLEngineManager() : TCVLEngineManager(nullptr, nullptr) {}

// Members are initialised in the order the class declares them, not in the order written here. The
// file system pointer must precede the temporary table owner, and the environment must precede the
// settings, the time stamp and the statement list; keep that order when moving fields.
TCVLEngineManager::TCVLEngineManager(std::unique_ptr<TCVLEnvironment> environment,
                                     std::unique_ptr<TCVLFileSystem> fileSystem)
    : FEnvironment(OwnEnvironment(std::move(environment))),
      FOwnedFileSystem(std::move(fileSystem)),
      FFileSystem(FOwnedFileSystem ? FOwnedFileSystem.get() : &DefaultFileSystem()),
      FTempTableOwner(std::make_unique<TCVLTempTableOwner>(*FFileSystem)),
      FSettings(std::make_unique<TCVLEngineManagerSettings>(this, FEnvironment.get())),
      FSessionManagers(
          std::make_unique<TCVLHandleObjectsOf<TCVLEngineSessionManager>>(kMaxSessionManagers, true)),
      FEngineLock(std::make_unique<TCVLReadWriteLock>()),
      FTimeStamp(CurrentTimeStamp(false, *FEnvironment)),
      FTimeStampSection(std::make_unique<TCVLCriticalSection>()),
      FLoggedStatements(std::make_unique<TCVLLoggedStatements>(FEnvironment.get())) {
  FLoggedStatements->SetMaxCount(kMaxLoggedStatements);
}

TCVLEngineManager::~TCVLEngineManager() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
  // Sessions registered outside an open engine go while the engine is whole.
  FreeSessionManagers();
  // Close releases the owner only when the engine was open, so it is released here for an engine
  // that never opened as well.
  FTempTableOwner->Release();
  FreeAndNil(FLoggedStatements);
  FreeAndNil(FTimeStampSection);
  FreeAndNil(FSessionManagers);
  FreeAndNil(FEngineLock);
  FreeAndNil(FBufferedOSFileManager);
  FreeAndNil(FOSFileManager);
  FreeAndNil(FMemoryFileManager);
  FreeAndNil(FMemoryDatabaseFileManager);
  // The settings go last: the buffered file manager's destructor calls Reset, and that manager's
  // overrides read the settings through the engine.
  FreeAndNil(FSettings);
}

std::unique_ptr<TCVLOSFileManager> TCVLEngineManager::CreateOSFileManager() {
  return std::make_unique<TCVLEngineOSFileManager>(this, FFileSystem);
}

std::unique_ptr<TCVLBufferedOSFileManager> TCVLEngineManager::CreateBufferedOSFileManager() {
  return std::make_unique<TCVLEngineBufferedOSFileManager>(this, FFileSystem);
}

void TCVLEngineManager::CreateFileManagers() {
  // Threads that arrive together wait until one of them has made all four managers. If a factory
  // raises, the flag stays unset and the next caller runs the whole block again.
  std::call_once(FFileManagersMade, [this] {
    FMemoryDatabaseFileManager = std::make_unique<TCVLMemoryFileManager>();
    FMemoryFileManager = std::make_unique<TCVLMemoryFileManager>();
    FOSFileManager = CreateOSFileManager();
    FBufferedOSFileManager = CreateBufferedOSFileManager();
  });
}

// ---- Open and close ----------------------------------------------------------------------------

void TCVLEngineManager::Open() {
  if (FOpened) return;
  // The managers must exist before the guard below is armed, because InternalClose dereferences
  // them.
  CreateFileManagers();
  TCVLScopeExit closeOnFailure([&] { InternalClose(); });  // its own error is dropped: the open's goes on
  InternalOpen();
  // The guard is dropped only after InternalOpen has succeeded; left armed, it would close the
  // engine on a normal return.
  closeOnFailure.Release();
  FOpened = true;
  // The temporary tables that engines gone before left in the temporary
  // folder go now (a live engine's stay: its owner file is locked).
  FTempTableOwner->Sweep(FSettings->GetTempTablesPath());
}

void TCVLEngineManager::Close() {
  if (!FOpened) return;
  // The exit block runs whether InternalClose returns or raises, so a failed close still leaves
  // the engine marked closed. FOpened stays true while the sessions are being freed, and the
  // temporary table owner is released only after that.
  TCVLScopeExit undoOnExit([&] {
    FOpened = false;
    // The sessions are gone with their temporary tables.
    FTempTableOwner->Release();
  });
  InternalClose();
}

// The managers must already have been made by CreateFileManagers, as Open does. InternalClose
// resets them in the reverse of this order.
void TCVLEngineManager::InternalOpen() {
  FMemoryDatabaseFileManager->Initialize();
  FMemoryFileManager->Initialize();
  FOSFileManager->Initialize();
  if (FSettings->GetBufferedFileIO()) FBufferedOSFileManager->Initialize();
}

void TCVLEngineManager::InternalClose() {
  // Sessions go before the managers are reset, so that the file managers still work while the
  // session destructors run.
  FreeSessionManagers();
  std::exception_ptr firstError;
  const auto reset = [&firstError](TCVLFileManager& manager) {
    try {
      manager.Reset();
    } catch (...) {
      // Only the first error is kept. If the operating-system and memory managers both fail, the
      // operating-system one's error is raised at the end and the other is dropped.
      if (!firstError) firstError = std::current_exception();
    }
  };
  if (FSettings->GetBufferedFileIO()) reset(*FBufferedOSFileManager);
  reset(*FOSFileManager);
  reset(*FMemoryFileManager);
  reset(*FMemoryDatabaseFileManager);
  if (firstError) std::rethrow_exception(firstError);
}

// ---- File managers -------------------------------------------------------------------------------

TCVLMemoryFileManager& TCVLEngineManager::GetMemoryDatabaseFileManager() {
  // This may be asked before Open. The manager then exists but has not been initialised, since
  // that happens in InternalOpen; the three getters below work the same way.
  CreateFileManagers();
  return *FMemoryDatabaseFileManager;
}

TCVLMemoryFileManager& TCVLEngineManager::GetMemoryFileManager() {
  CreateFileManagers();
  return *FMemoryFileManager;
}

TCVLOSFileManager& TCVLEngineManager::GetOSFileManager() {
  CreateFileManagers();
  return *FOSFileManager;
}

TCVLBufferedOSFileManager& TCVLEngineManager::GetBufferedOSFileManager() {
  CreateFileManagers();
  return *FBufferedOSFileManager;
}

TCVLFileManager& TCVLEngineManager::GetConfigFileManager(bool InMemory) {
  if (InMemory) return GetMemoryFileManager();
  // InternalOpen and InternalClose read the same setting to decide whether the buffered manager is
  // initialised and reset. It must keep its value while the engine is open, or files would go to a
  // manager that was never initialised.
  if (FSettings->GetBufferedFileIO()) return GetBufferedOSFileManager();
  return GetOSFileManager();
}

TCVLFileManager& TCVLEngineManager::GetFileManagerForDatabase(const TCVLDatabaseContainer& Database) {
  // This test comes before the names, so an in-memory database called "Configuration" still uses
  // the memory-database manager.
  if (Database.GetInMemory()) return GetMemoryDatabaseFileManager();
  const std::u16string name = Database.GetName();
  if (SameString(name, u"Configuration") || SameString(name, u"__Cursor__Cache"))
    return GetMemoryFileManager();
  return GetConfigFileManager(false);
}

TCVLFileManager& TCVLEngineManager::GetFileManagerForStore(const TCVLStore&) {
  // The BufferedFileIO setting is not consulted, so store files bypass the buffered manager even
  // when it is on.
  return GetOSFileManager();
}

void TCVLEngineManager::GetAllBufferedFileIOStatistics(TCVLIOStatisticsArray& Statistics) {
  // Passing false picks the manager that serves files on disk, so memory files are not part of
  // these figures.
  GetConfigFileManager(false).GetAllFileIOStatistics(Statistics);
}

void TCVLEngineManager::GetBufferedFileIOStatistics(std::u16string_view FileNameMask,
                                                    TCVLIOStatistics& Statistics) {
  GetConfigFileManager(false).GetFileIOStatistics(FileNameMask, Statistics);
}

// ---- Time stamps --------------------------------------------------------------------------------------

int64_t TCVLEngineManager::GetNextTimeStamp() {
  // The section covers both the comparison and the update; without it two threads could be given
  // the same stamp.
  TCVLSectionGuard guard(*FTimeStampSection);
  const int64_t now = CurrentTimeStamp(false, *FEnvironment);
  if (now > FTimeStamp) {
    FTimeStamp = now;
  } else {
    // The clock may stand still or go back, so the stamp then advances by one. After 1000, a clock
    // reading of 1000 gives 1001, a reading of 990 gives 1002, and a reading of 1500 gives 1500.
    ++FTimeStamp;
  }
  return FTimeStamp;
}

void TCVLEngineManager::SetTimeStamp(int64_t Value) {
  TCVLSectionGuard guard(*FTimeStampSection);
  // Lower values are ignored, because going back would let GetNextTimeStamp repeat a stamp. After
  // a raise to 5000 with the clock at 1500, the next stamp is 5001.
  if (Value > FTimeStamp) FTimeStamp = Value;
}

// ---- Jobs ---------------------------------------------------------------------------------------------

void TCVLEngineManager::EnableJob(const std::u16string&) {}

void TCVLEngineManager::EnableJobs() {}

void TCVLEngineManager::DisableJob(const std::u16string&) {}

void TCVLEngineManager::DisableJobs() {}

// The enable and disable operations here keep no state, so the answer is the same after any of
// them; a descendant that runs jobs overrides them together with this.
bool TCVLEngineManager::JobEnabled(const std::u16string&) {
  return false;
}

}  // namespace cvl
