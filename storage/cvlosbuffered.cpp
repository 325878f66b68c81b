// Buffered operating-system files and their manager.
#include "storage/cvlosbuffered.h"

#include <cmath>

#include "foundation/cvlclock.h"
#include "foundation/cvlguard.h"

namespace cvl {

// ---- The cache of one file ---------------------------------------------------------

std::u16string TCVLOSFileBufferManager::GetFileName() {
  return FOSFile->GetFileName();
}

// The physical calls go to the base class on purpose. The file's own GetFileSize, Read and Write
// are overridden to go through this cache and would lead straight back here.
int64_t TCVLOSFileBufferManager::GetPhysicalFileSize() {
  return FOSFile->GetPhysicalFileSize();
}

int32_t TCVLOSFileBufferManager::FileRead(int64_t offset, int32_t count, void* buffer) {
  return FOSFile->PhysicalRead(offset, count, buffer);
}

int32_t TCVLOSFileBufferManager::FileWrite(int64_t offset, int32_t count, const void* buffer) {
  return FOSFile->PhysicalWrite(offset, count, buffer);
}

// Settings are looked up by file name on each call, so files of one manager can differ in block
// size, cache limit and flush policy.
int32_t TCVLOSFileBufferManager::GetBufferSizeSetting() {
  return FOSFile->GetFileManager()->GetFileBufferBlockSize(FOSFile->GetFileName());
}

int64_t TCVLOSFileBufferManager::GetMaxBufferSizeSetting() {
  return FOSFile->GetFileManager()->GetMaximumFileBufferSize(FOSFile->GetFileName());
}

int32_t TCVLOSFileBufferManager::GetBufferFlushAgeSetting() {
  return FOSFile->GetFileManager()->GetFileBufferFlushAge(FOSFile->GetFileName());
}

bool TCVLOSFileBufferManager::GetBufferFlushDiskSetting() {
  return FOSFile->GetFileManager()->GetFileBufferFlushDisk(FOSFile->GetFileName());
}

// ---- The buffered file ---------------------------------------------------------------

TCVLBufferedOSFile::TCVLBufferedOSFile(TCVLOSFileManager* owner, std::u16string_view fileName,
                                       TCVLFileOptions options)
    : TCVLOSFile(owner, fileName, options), FBufferManager(std::make_unique<TCVLOSFileBufferManager>(this)) {}

TCVLBufferedOSFile::~TCVLBufferedOSFile() {
  try {
    // Runs while FBufferManager still exists. The base destructor also closes, but by then the
    // cache is gone and its modified blocks could no longer be written.
    TCVLBufferedOSFile::Close(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
}

void TCVLBufferedOSFile::GetIOStatistics(TCVLIOStatistics& statistics) {
  TCVLSectionGuard guard(GetFileSection());
  FBufferManager->GetStatistics(statistics);
  // Set after GetStatistics so that the file's own name is the one reported, whatever the cache
  // filled in.
  statistics.FileName = GetFileName();
}

int64_t TCVLBufferedOSFile::GetFileSize() {
  TCVLSectionGuard guard(GetFileSection());
  // Once initialized, the cache knows of data not yet written back, so its size can be ahead of
  // the disk's. Before that only the physical size exists.
  return FBufferManager->GetInitialized() ? FBufferManager->GetFileSize() : TCVLOSFile::GetFileSize();
}

void TCVLBufferedOSFile::SetFileSize(int64_t value) {
  TCVLSectionGuard guard(GetFileSection());
  // Modified blocks go out before the size changes. Written afterwards, a block beyond the new end
  // would lengthen the file again.
  FBufferManager->Flush();
  TCVLOSFile::SetFileSize(value);
  FBufferManager->UpdateFileSize();
}

int32_t TCVLBufferedOSFile::GetFileFlushAge() {
  TCVLSectionGuard guard(GetFileSection());
  return FBufferManager->GetBufferFlushAge();
}

bool TCVLBufferedOSFile::GetFileFlushDisk() {
  TCVLSectionGuard guard(GetFileSection());
  return FBufferManager->GetBufferFlushDisk();
}

// Called by the base CreateNew and Open inside the file's section, once the descriptor is open and
// before the stream is made, so the cache can already ask for the physical size.
void TCVLBufferedOSFile::PrepareUse() {
  FBufferManager->Initialize();
}

std::unique_ptr<TCVLFileStream> TCVLBufferedOSFile::CreateNew() {
  TCVLSectionGuard guard(GetFileSection());
  // Without a descriptor the base call opens the file and empties it, so blocks of the old
  // contents must not survive. With one open the base does not truncate, and the cache stays valid
  // for its current users.
  if (GetHandle() < 0) FBufferManager->Reset();
  return TCVLOSFile::CreateNew();
}

void TCVLBufferedOSFile::Close(bool forceClose) {
  TCVLSectionGuard guard(GetFileSection());
  // Declared before the flush so that the base close runs even when writing back throws. A
  // descriptor that stays open keeps its cache, and only a closed one resets it.
  TCVLScopeExit closeOnExit([&] {
    TCVLOSFile::Close(forceClose);
    if (GetHandle() < 0) FBufferManager->Reset();
  });
  // A use count of 1 means the caller is the last user. While others remain, modified blocks may
  // stay in the cache.
  if ((forceClose || GetUseCount() <= 1) && GetHandle() >= 0 && FBufferManager->GetInitialized())
    FBufferManager->Flush();
}

void TCVLBufferedOSFile::Flush(bool checkAge) {
  TCVLSectionGuard guard(GetFileSection());
  if (GetHandle() < 0 || !FBufferManager->GetInitialized()) return;
  const int64_t now = CurrentTimeStamp(false);
  if (checkAge) {
    // The difference is divided by 1000 and rounded to the nearest whole number. With a flush age
    // of 5, a difference of 4600 gives 5 and flushes, while 4400 gives 4 and returns.
    const auto age = static_cast<int64_t>(std::llround(static_cast<double>(now - GetFileFlushed()) / 1000.0));
    // A clock set back (a negative age) does not hold the flush off.
    if (age >= 0 && GetFileFlushAge() > age) return;
  }
  if (FBufferManager->Flush() && GetFileFlushDisk()) TCVLOSFile::Flush(checkAge);
  // Stamped with the time taken before the write. If the write or the sync throws, the old stamp
  // stays and the next timed pass finds the file still due.
  SetFileFlushed(now);
}

bool TCVLBufferedOSFile::GetFlushesAtOnce() {
  return false;
}

void TCVLBufferedOSFile::StartFlush(int64_t /*offset*/, int64_t /*count*/) {}

int32_t TCVLBufferedOSFile::Read(int64_t offset, int32_t count, void* buffer) {
  TCVLSectionGuard guard(GetFileSection());
  if (offset < 0 || count < 0 || GetHandle() < 0) return -1;
  return FBufferManager->Read(offset, count, buffer);
}

int32_t TCVLBufferedOSFile::Write(int64_t offset, int32_t count, const void* buffer) {
  TCVLSectionGuard guard(GetFileSection());
  // The option also covers a file that the base Open could only open read-only, since it adds
  // foReadOnly then. Refusing here reports the failure to the writer instead of at a later flush.
  if (offset < 0 || count < 0 || GetHandle() < 0 || GetFileOptions().Contains(TCVLFileOption::foReadOnly)) {
    return -1;
  }
  return FBufferManager->Write(offset, count, buffer);
}

// ---- The manager ---------------------------------------------------------------------------

TCVLBufferedOSFileManager::TCVLBufferedOSFileManager(TCVLFileSystem* fileSystem)
    : TCVLOSFileManager(fileSystem), FFlushTimer(std::make_unique<TCVLThreadTimer>()) {}

TCVLBufferedOSFileManager::~TCVLBufferedOSFileManager() {
  try {
    TCVLBufferedOSFileManager::Reset();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
  // Freed here, before the base destructor runs, because the timer's callback holds this object's
  // pointer.
  FFlushTimer.reset();
}

int32_t TCVLBufferedOSFileManager::GetFileBufferFlushInterval() {
  return 60;
}

void TCVLBufferedOSFileManager::Initialize() {
  TCVLOSFileManager::Initialize();
  FFlushInterval = GetFileBufferFlushInterval();
  if (FFlushTimer) {
    FFlushTimer->SetOnTimer([this](TCVLBaseObject*) { FlushTimerTimer(); });
    // The interval is in seconds and the timer takes milliseconds: 60 becomes 60000. It is read
    // once here, so a changed override counts only from the next Initialize.
    FFlushTimer->SetInterval(static_cast<uint32_t>(FFlushInterval) * 1000u);
    FFlushTimer->SetEnabled(true);
  }
}

void TCVLBufferedOSFileManager::Reset() {
  // The timer is disabled first, since its pass walks the very files that the base Reset frees.
  // The scope exit then frees them even if a write-back throws.
  if (FFlushTimer) FFlushTimer->SetEnabled(false);
  TCVLScopeExit resetOnExit([&] { TCVLOSFileManager::Reset(); });
  FlushFiles(false);
}

void TCVLBufferedOSFileManager::FlushTimerTimer() {
  try {
    FlushFiles(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): see the declaration
  }
}

std::unique_ptr<TCVLFile> TCVLBufferedOSFileManager::CreateFileObject(std::u16string_view fileName,
                                                                      TCVLFileOptions options) {
  // The file keeps this manager as its owner and asks it for the cache settings, so the manager
  // must outlive it.
  return std::make_unique<TCVLBufferedOSFile>(this, fileName, options);
}

}  // namespace cvl
