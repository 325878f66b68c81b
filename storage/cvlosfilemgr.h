// Operating-system files: the file objects and the file manager on real
// files, and the procedures that put names, folders, listings, times and
// sizes through the file system interface (cvlfilesystem.h).
//
// Names on disk: a file opened with foHidden lives under its name with a "."
// before the file-name part (/d/CVLConfig.CVLLck is /d/.CVLConfig.CVLLck).
// Files are opened close-on-exec and created with the process's umask;
// reads and writes are positioned (no shared seek position).
//
// Byte-range locks: an exclusive-access manager keeps them in the process
// (the file object's range list). Otherwise a range is granted only when
// both the process-wide table of held ranges (TCVLProcessLockTable, keyed by
// the file's device and inode) and the operating system's open file
// description lock agree, so two streams of one process exclude each other
// as two processes do, and closing some other descriptor of the file drops
// no lock. A lockable file also holds one owner byte (kOSFileOwnerByte, the
// same for every manager) while its descriptor is open: exclusively under
// an exclusive-access manager, shared otherwise, so that a second process
// cannot open the files of a process that keeps them to itself.
//
// Thread-safety: as the file manager (cvlfilemgr.h).
#pragma once

#include <atomic>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "storage/cvlfilemgr.h"
#include "storage/cvlfilesystem.h"

namespace cvl {

// ---- Procedures (names as the engine gives them; foHidden selects the name
// ---- on disk) ------------------------------------------------------------------

/// The name on disk: a "." before the file-name part when options hold
/// foHidden.
std::u16string OSEncodeFileName(std::u16string_view fileName, TCVLFileOptions options);
/// The system's text for an error number (positive or negated).
std::u16string OSErrorText(int32_t errorCode);
/// Raises EGeneralException with the system's text for an error number.
[[noreturn]] void OSRaiseError(int32_t errorCode);
/// An operating-system time (seconds since 1970 UTC) as a local-time engine
/// time stamp with milliseconds 0; 0 when it cannot be converted.
int64_t OSTimeToTimeStamp(int64_t seconds);

bool OSCreateDirectory(TCVLFileSystem& fileSystem, std::u16string_view path);
bool OSRemoveDirectory(TCVLFileSystem& fileSystem, std::u16string_view path);
/// True when the path exists (a file or a folder).
bool OSDirectoryExists(TCVLFileSystem& fileSystem, std::u16string_view path);
/// Adds the names in the folder part of mask that match its file-name part
/// (a shell pattern, case-sensitive, a leading "." matched like any
/// character); folders are left out. Nothing for an unreadable folder.
void OSGetFileNames(TCVLFileSystem& fileSystem, std::u16string_view mask, bool includeExtensions,
                    TCVLStringsList& fileNames);
bool OSFileExists(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options);
/// Status-change time; 0 when the name cannot be queried.
int64_t OSGetFileCreation(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options);
int64_t OSGetFileModification(TCVLFileSystem& fileSystem, std::u16string_view fileName,
                              TCVLFileOptions options);
int64_t OSGetFileSize(TCVLFileSystem& fileSystem, std::u16string_view fileName, TCVLFileOptions options);

/// The owner byte of a lockable file, one offset for every manager, so that
/// a process that keeps its files to itself and one that shares them meet
/// there whatever their maximum locked file sizes. It is where the row-lock
/// region of the engine's sharing manager begins (its maximum locked file
/// size): the byte of row 0, which is never locked. Lock files' object
/// locks and session slots lie far below it, and a range that would cover
/// it is refused.
inline constexpr int64_t kOSFileOwnerByte = 128000000000;

class TCVLOSFileManager;

/// A file on disk, on one descriptor shared by its streams.
class TCVLOSFile : public TCVLFile {
 public:
  TCVLOSFile(TCVLOSFileManager* owner, std::u16string_view fileName, TCVLFileOptions options);
  ~TCVLOSFile() override;

  /// The descriptor; −1 when none is open.
  int32_t GetHandle() const noexcept { return FHandle; }

  int64_t GetFileSize() override;
  /// A failure raises 600 with the file's name and the system's reason.
  void SetFileSize(int64_t value) override;
  int64_t GetFileCreated() override;
  int64_t GetFileModified() override;
  /// One look-up of the name, compared with the descriptor's file as opened
  /// (device, inode, size, times).
  bool GetUnchangedAtName() override;
  std::unique_ptr<TCVLSharedBytes> MapShared(int64_t length) override;
  /// Only for a file of one user holding no range, under a manager that
  /// shares its files; the descriptor stays open with its owner byte.
  bool Park() override;
  /// The name's device and inode compared with the descriptor's (the inode
  /// of an open descriptor is never another file's); the owner byte is
  /// still held.
  bool Unpark() override;
  std::unique_ptr<TCVLFileStream> CreateNew() override;
  std::unique_ptr<TCVLFileStream> Open() override;
  void Close(bool forceClose) override;
  void Rename(std::u16string_view newFileName) override;
  void Delete() override;
  /// Forces the data to the disk; a failure raises 600 with the file's name
  /// and the system's reason.
  void Flush(bool checkAge) override;
  /// As the file system's syncs: the flush is the sync alone.
  bool GetFlushesAtOnce() override;
  /// The file system's StartWriteBack; its failure is left to the flush.
  void StartFlush(int64_t offset, int64_t count) override;
  /// One positioned transfer; the count, or −1 (a negative count or offset
  /// included).
  int32_t Read(int64_t offset, int32_t count, void* buffer) override;
  /// A failure keeps the system's reason for GetLastWriteErrorText.
  int32_t Write(int64_t offset, int32_t count, const void* buffer) override;
  std::u16string GetLastWriteErrorText() override;
  std::u16string GetReadOnlyReasonText() override;
  using TCVLFile::Read;
  using TCVLFile::Write;
  /// False when the range is held (in this process or another) or covers
  /// the owner byte; another failure of the system raises its error.
  bool Lock(int64_t offset, int64_t length, const void* owner) override;
  bool Unlock(int64_t offset, int64_t length, const void* owner) override;
  bool UnlockPart(int64_t offset, int64_t length, const void* owner) override;
  /// The parts leave the process table and the file's list one by one;
  /// the system is told in as few calls as it can be: one over each run of
  /// parts with nothing between them that a stream of this file still
  /// holds (nor the owner byte).
  bool UnlockParts(const std::vector<TCVLLockPart>& parts, const void* owner) override;
  void ReleaseLocks(const void* owner) override;

 protected:
  TCVLFileSystem& GetFileSystem() const noexcept { return FFileSystem; }
  /// Whether the descriptor stays open when the last user closes.
  bool KeepsDescriptor() const;
  /// Closes the descriptor (its locks go with it).
  void CloseHandle();
  /// Called by CreateNew and Open once the descriptor is open, before the
  /// new user's stream is made (nothing here).
  virtual void PrepareUse();

 private:
  // Opens the descriptor with the options; the negated error on failure.
  int32_t OpenHandle(TCVLFileOptions options, bool create);
  // Takes the owner byte of a lockable file; false when another process has it.
  bool TakeOwnerByte();
  // Drops the file's ranges from the process table.
  void DropProcessLocks();
  bool UsesProcessLocks() const;

  TCVLFileSystem& FFileSystem;
  int32_t FHandle = -1;
  TCVLFileStatus FOpenedStatus;  // the file as the descriptor was opened
  std::string FOpenedName;       // the name on disk it was opened under
  // The negated error of the last failed write (0: none known); writes of
  // different threads may set it at once.
  std::atomic<int32_t> FLastWriteError{0};
  // The negated error of the read-write open that the read-only one
  // replaced (0: none).
  int32_t FReadOnlyReason = 0;
};

/// The manager of files on disk.
class TCVLOSFileManager : public TCVLFileManager {
 public:
  /// Works through fileSystem (null: the process default).
  explicit TCVLOSFileManager(TCVLFileSystem* fileSystem = nullptr);

  TCVLFileSystem& GetFileSystem() const noexcept { return *FFileSystem; }

  /// False.
  bool GetVirtualOnly() override;
  /// False: names compare case-sensitively.
  bool GetCaseInsensitive() override;
  std::unique_ptr<TCVLFile> CreateFileObject(std::u16string_view fileName, TCVLFileOptions options) override;
  void GetFileNames(std::u16string_view mask, bool includeExtensions, TCVLStringsList& fileNames) override;
  bool FileExists(std::u16string_view fileName, TCVLFileOptions options) override;
  int64_t FileCreation(std::u16string_view fileName, TCVLFileOptions options) override;
  int64_t FileModification(std::u16string_view fileName, TCVLFileOptions options) override;
  int64_t FileSize(std::u16string_view fileName, TCVLFileOptions options) override;
  std::u16string ResolvedPath(std::u16string_view path) override;
  bool PathExists(std::u16string_view path) override;
  /// Creates the missing folders of path, parents first.
  bool CreatePath(std::u16string_view path) override;
  bool DeletePath(std::u16string_view path) override;
  /// Syncs the folder of fileName's name on disk; a failure raises 600 with
  /// the folder's name and the system's reason.
  void SyncFolder(std::u16string_view fileName, TCVLFileOptions options) override;

 private:
  TCVLFileSystem* FFileSystem;
};

}  // namespace cvl
