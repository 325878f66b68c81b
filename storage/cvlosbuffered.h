// Buffered operating-system files: every file object reads and writes
// through a block cache of its own (cvlfilebuffer.h). Modified blocks are
// written back when the cache needs room, when the file's last user closes
// it, when a caller flushes, and by the manager's timer once they are old
// enough. The manager claims exclusive access to its files: locks are held
// in the process, lockable files keep their descriptors (and caches) open
// between uses and hold their owner byte exclusively, so that a second
// process fails to open them instead of corrupting them.
//
// Thread-safety: callers' threads and the flush timer's thread both enter a
// file's section for every operation; the timer's pass holds the manager's
// files lock for reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlthread.h"
#include "storage/cvlfilebuffer.h"
#include "storage/cvlosfilemgr.h"

namespace cvl {

class TCVLBufferedOSFile;

/// The block cache of one buffered file, reading and writing its
/// operating-system file directly.
class TCVLOSFileBufferManager : public TCVLFileBufferManager {
 public:
  explicit TCVLOSFileBufferManager(TCVLBufferedOSFile* osFile) : FOSFile(osFile) {}

  std::u16string GetFileName() override;
  int64_t GetPhysicalFileSize() override;
  int32_t FileRead(int64_t offset, int32_t count, void* buffer) override;
  int32_t FileWrite(int64_t offset, int32_t count, const void* buffer) override;
  /// The file manager's settings for the file's name.
  int32_t GetBufferSizeSetting() override;
  int64_t GetMaxBufferSizeSetting() override;
  int32_t GetBufferFlushAgeSetting() override;
  bool GetBufferFlushDiskSetting() override;

 private:
  TCVLBufferedOSFile* FOSFile;
};

/// An operating-system file read and written through its block cache.
class TCVLBufferedOSFile : public TCVLOSFile {
 public:
  TCVLBufferedOSFile(TCVLOSFileManager* owner, std::u16string_view fileName, TCVLFileOptions options);
  ~TCVLBufferedOSFile() override;

  TCVLOSFileBufferManager& GetBufferManager() noexcept { return *FBufferManager; }

  void GetIOStatistics(TCVLIOStatistics& statistics) override;
  /// The cache's logical size.
  int64_t GetFileSize() override;
  /// Writes back the cache, sets the physical size, rebuilds the cache.
  void SetFileSize(int64_t value) override;
  int32_t GetFileFlushAge() override;
  bool GetFileFlushDisk() override;
  std::unique_ptr<TCVLFileStream> CreateNew() override;
  /// At the last user: writes back the cache, then closes; a closed
  /// descriptor resets the cache.
  void Close(bool forceClose) override;
  /// Writes back the cache (with checkAge only once the flush age has
  /// passed) and forces it to disk when the file's setting says so.
  void Flush(bool checkAge) override;
  /// False: the flush writes the cache back and asks the file manager.
  bool GetFlushesAtOnce() override;
  /// Nothing: the data may still be in the cache, which the flush writes.
  void StartFlush(int64_t offset, int64_t count) override;
  int32_t Read(int64_t offset, int32_t count, void* buffer) override;
  int32_t Write(int64_t offset, int32_t count, const void* buffer) override;
  using TCVLFile::Read;
  using TCVLFile::Write;

  /// The physical size and transfers, bypassing the cache.
  int64_t GetPhysicalFileSize() { return TCVLOSFile::GetFileSize(); }
  int32_t PhysicalRead(int64_t offset, int32_t count, void* buffer) {
    return TCVLOSFile::Read(offset, count, buffer);
  }
  int32_t PhysicalWrite(int64_t offset, int32_t count, const void* buffer) {
    return TCVLOSFile::Write(offset, count, buffer);
  }

 protected:
  void PrepareUse() override;

 private:
  std::unique_ptr<TCVLOSFileBufferManager> FBufferManager;
};

/// The manager of buffered operating-system files, with a flush timer.
class TCVLBufferedOSFileManager : public TCVLOSFileManager {
 public:
  explicit TCVLBufferedOSFileManager(TCVLFileSystem* fileSystem = nullptr);
  ~TCVLBufferedOSFileManager() override;

  /// The base initialization, then the timer starts (every flush interval).
  void Initialize() override;
  /// Stops the timer, writes back every file, frees the file objects.
  void Reset() override;
  std::unique_ptr<TCVLFile> CreateFileObject(std::u16string_view fileName, TCVLFileOptions options) override;
  /// Seconds between timed passes: 60.
  virtual int32_t GetFileBufferFlushInterval();
  int32_t GetFlushInterval() const noexcept { return FFlushInterval; }

  /// The timer's pass: each file writes back once its flush age has passed.
  /// An error of a timed pass is dropped (the next flush or close meets it).
  void FlushTimerTimer();

 private:
  std::unique_ptr<TCVLThreadTimer> FFlushTimer;
  int32_t FFlushInterval = 60;
};

}  // namespace cvl
