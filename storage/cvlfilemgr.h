// The file manager and its shared file objects: every file the engine
// touches is reached through a file manager, which keeps one file object per
// name, hands each user a stream of its own on that object, counts the users
// and drops the object when the last one closes (a manager with exclusive
// access or without a disk keeps it). The manager answers questions about
// files by name, makes and removes folders, gathers I/O statistics and raises
// the file errors (600). The file object holds what every kind of file
// shares: its critical sections, the in-process list of locked byte ranges,
// and the read/write locks, session count and row-lock bitmap that stand in
// for the operating system's locks when the manager has exclusive access.
//
// Concrete kinds: operating-system files (cvlosfilemgr.h), buffered
// operating-system files (cvlosbuffered.h) and memory files
// (cvlmemfilemgr.h).
//
// Thread-safety: the manager's list is guarded by its files lock, each file
// object by its file section; a stream belongs to one thread at a time.
// Streams must be freed before their manager is reset or freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlset.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlthread.h"
#include "foundation/cvltype.h"
#include "storage/cvlfilelocks.h"

namespace cvl {

/// How a file is opened; a set (TCVLFileOptions) of one byte.
enum class TCVLFileOption : int32_t {
  foReadOnly = 0,     ///< reading only
  foExclusive = 1,    ///< no second user while it is open
  foHidden = 2,       ///< on disk its name gets a leading "."
  foTemporary = 3,    ///< deleted when its last user closes it
  foCreate = 4,       ///< created (or emptied) on disk when opened
  foNoBuffering = 5,  ///< not interpreted by the file kinds of this area
  foLockable = 6,     ///< takes part in byte-range locking
};
using TCVLFileOptions = TCVLSet<TCVLFileOption>;

/// When a block cache writes its modified blocks back.
enum class TCVLFileWriteBehavior : int32_t { wbNormal = 0, wbWhenFull = 1, wbNever = 2 };

/// The I/O figures of one file, or of the files that match a mask.
struct TCVLIOStatistics {
  std::u16string FileName;
  int64_t MaxBuffers = 0;  ///< capacity in bytes
  int32_t BufferSize = 0;
  int64_t Hits = 0;
  int64_t Misses = 0;
  Currency HitRatio;
  int64_t Reads = 0;
  int64_t BytesRead = 0;
  Currency AvgRead;
  int64_t Writes = 0;
  int64_t BytesWritten = 0;
  Currency AvgWrite;
  int64_t AllocatedBuffers = 0;  ///< bytes
  int64_t DirtyBuffers = 0;      ///< bytes
  int64_t Flushes = 0;
};
using TCVLIOStatisticsArray = std::vector<TCVLIOStatistics>;

class TCVLFileManager;
class TCVLFileStream;
class TCVLSharedBytes;

/// Enters a critical section for the life of the guard.
class TCVLSectionGuard {
 public:
  explicit TCVLSectionGuard(TCVLCriticalSection& section) noexcept : FSection(section) { FSection.Enter(); }
  ~TCVLSectionGuard() { FSection.Leave(); }
  TCVLSectionGuard(const TCVLSectionGuard&) = delete;
  TCVLSectionGuard& operator=(const TCVLSectionGuard&) = delete;

 private:
  TCVLCriticalSection& FSection;
};

/// One file, shared by every stream opened on its name.
class TCVLFile : public TCVLBaseObject {
 public:
  TCVLFile(TCVLFileManager* owner, std::u16string_view fileName, TCVLFileOptions options);
  /// A descendant closes itself (Close(true)) in its own destructor. Streams
  /// still open on the file are detached: they raise on use and close
  /// nothing.
  ~TCVLFile() override;

  TCVLFileManager* GetFileManager() const noexcept { return FFileManager; }
  TCVLFileOptions GetFileOptions() const noexcept { return FFileOptions; }
  void SetFileOptions(TCVLFileOptions value) noexcept { FFileOptions = value; }
  const std::u16string& GetFileName() const noexcept { return FFileName; }
  int32_t GetUseCount() const noexcept { return FUseCount; }

  // ---- Virtual operations ----------------------------------------------------

  /// The file name and zeros.
  virtual void GetIOStatistics(TCVLIOStatistics& statistics);
  virtual int64_t GetFileSize() = 0;
  virtual void SetFileSize(int64_t value) = 0;
  virtual int64_t GetFileCreated() = 0;
  virtual int64_t GetFileModified() = 0;
  /// Whether the file's name still reaches the very file this object has
  /// open, with the size and times it had when it was opened: false once the
  /// name was given to another file (a rewrite renamed over it), the file was
  /// removed or grew, and for a kind that cannot tell (here).
  virtual bool GetUnchangedAtName();
  /// The file's first length bytes mapped shared with every process that
  /// maps them (TCVLFileSystem::MapShared); null for a kind that cannot
  /// (here), a file open read-only, and where the system would not keep them
  /// the same for all.
  virtual std::unique_ptr<TCVLSharedBytes> MapShared(int64_t length);
  /// Readies the file, open to one user, to be kept aside by its manager
  /// (TCVLFileManager::ParkFile): true when its descriptor may stay open
  /// holding no range (only what any open descriptor of the file holds);
  /// false, with nothing changed, for a kind that cannot (here).
  virtual bool Park();
  /// Takes a kept-aside file up again: true when its name still reaches the
  /// very file it has open and it holds again what an open would take;
  /// false (here) when it must be opened afresh.
  virtual bool Unpark();
  /// The time stamp of the last flush.
  virtual int64_t GetFileFlushed();
  virtual void SetFileFlushed(int64_t value);
  /// Seconds between timed flushes: 120.
  virtual int32_t GetFileFlushAge();
  /// Whether a flush forces the data to the disk: false.
  virtual bool GetFileFlushDisk();
  /// Creates (empties) the file and answers a new stream on it.
  virtual std::unique_ptr<TCVLFileStream> CreateNew();
  /// Opens the file and answers a new stream on it.
  virtual std::unique_ptr<TCVLFileStream> Open();
  /// One user less (all with forceClose); at 0 the locks are freed.
  virtual void Close(bool forceClose);
  virtual void Rename(std::u16string_view newFileName);
  virtual void Delete();
  virtual void Flush(bool checkAge);
  /// True when Flush may run on a thread of its own beside the flushes of
  /// other files (TCVLFileStream::FlushEach): false.
  virtual bool GetFlushesAtOnce();
  /// Starts writing the range's data to the disk, not waiting for it, so
  /// that a Flush soon after waits for less; a hint that raises nothing:
  /// nothing here.
  virtual void StartFlush(int64_t offset, int64_t count);
  /// The system's reason for the last write of the file that failed or
  /// wrote fewer bytes than asked; empty when it gave none (here).
  virtual std::u16string GetLastWriteErrorText();
  /// Why a file asked for writing was opened read-only: the system's reason
  /// for refusing the read-write open; empty when none (here).
  virtual std::u16string GetReadOnlyReasonText();
  /// Reads count bytes at offset into buffer from index bufferOffset (a range
  /// outside buffer raises); the bytes read, or −1.
  virtual int32_t Read(int64_t offset, int32_t count, TCVLBytes& buffer, int32_t bufferOffset);
  virtual int32_t Read(int64_t offset, int32_t count, void* buffer) = 0;
  virtual int32_t Write(int64_t offset, int32_t count, const TCVLBytes& buffer, int32_t bufferOffset);
  virtual int32_t Write(int64_t offset, int32_t count, const void* buffer) = 0;
  /// Locks a byte range for owner (null: no owner); false when it is held.
  virtual bool Lock(int64_t offset, int64_t length, const void* owner);
  /// Unlocks the range that begins at offset; false when owner (when given)
  /// holds none there.
  virtual bool Unlock(int64_t offset, int64_t length, const void* owner);
  /// Unlocks the bytes [offset, offset + length − 1] of one held range of
  /// owner (when given), which keeps its bytes before and after them.
  virtual bool UnlockPart(int64_t offset, int64_t length, const void* owner);
  /// UnlockPart for each of parts (sorted by offset, none overlapping
  /// another); false when any was refused, the others given back all the
  /// same.
  virtual bool UnlockParts(const std::vector<TCVLLockPart>& parts, const void* owner);
  /// Drops every range that owner still holds (its stream is closing).
  virtual void ReleaseLocks(const void* owner);

  // ---- Exclusive-access locks (held in the process) -------------------------

  int32_t ExclusiveIncSessionCount();
  void ExclusiveDecSessionCount();
  /// Sizes the read/write-lock array to count when it is still empty.
  void ExclusiveSetReadWriteLockCount(int32_t count);
  /// False for an index outside the array, when the time ran out, or when
  /// the thread's wait interrupt was set while it waited.
  bool ExclusiveReadLock(int32_t lockIndex, uint32_t waitTimeout);
  bool ExclusiveReadUnlock(int32_t lockIndex);
  bool ExclusiveWriteLock(int32_t lockIndex, uint32_t waitTimeout);
  bool ExclusiveWriteUnlock(int32_t lockIndex);
  /// False for row 0 (or below) and for a row already locked.
  bool ExclusiveLockRow(int32_t rowNumber);
  bool ExclusiveUnlockRow(int32_t rowNumber);

  /// The in-process range list (for inspection).
  int32_t GetNumLocks();
  TCVLFileLock GetLock(int32_t index);

 protected:
  TCVLCriticalSection& GetFileSection() noexcept { return FFileSection; }
  void SetFileName(std::u16string_view value) { FFileName = value; }
  /// Frees the in-process locks (the use count reached 0).
  void FreeLocks();
  /// Whether a range of the in-process list has a byte in [first, last].
  bool HoldsAnyIn(int64_t first, int64_t last);
  /// The stream of a new user (use count raised).
  std::unique_ptr<TCVLFileStream> NewUserStream();

  // Forward to the manager's raisers.
  [[noreturn]] void CreateError(std::u16string_view osError);
  [[noreturn]] void OpenError(std::u16string_view osError);
  [[noreturn]] void AccessError();
  [[noreturn]] void RenameError(std::u16string_view newFileName, std::u16string_view osError);
  [[noreturn]] void DeleteError(std::u16string_view osError);
  [[noreturn]] void SizeError(std::u16string_view osError);
  [[noreturn]] void FlushError(std::u16string_view osError);

 private:
  // The read/write lock at an index, made on first use; null outside the array.
  TCVLReadWriteLock* ReadWriteLockAt(int32_t lockIndex);

  TCVLFileManager* FFileManager;
  TCVLCriticalSection FFileSection;
  TCVLFileOptions FFileOptions;
  std::u16string FFileName;
  int32_t FUseCount = 0;
  int64_t FFlushed = 0;
  TCVLFileLocks FLocks;
  int32_t FSessionCount = 0;
  TCVLCriticalSection FSessionSection;
  std::vector<std::unique_ptr<TCVLReadWriteLock>> FReadWriteLocks;
  TCVLSparseBitmap FRowLocks;
  TCVLCriticalSection FLockSection;
  std::vector<TCVLFileStream*> FStreams;  // open streams, detached when the file goes

  friend class TCVLFileStream;
};

/// A user's view of a file: its own position over the shared file object.
class TCVLFileStream : public TCVLStream {
 public:
  explicit TCVLFileStream(TCVLFile* fileToUse);
  /// Drops the ranges this stream holds and closes it with the manager (an
  /// error of that close is lost: flush first to see it).
  ~TCVLFileStream() override;

  /// The shared file object; null once its manager freed it.
  TCVLFile* GetFileObject() const noexcept { return FFileObject; }
  const std::u16string& GetFileName() const { return File().GetFileName(); }
  TCVLFileOptions GetOptions() const { return File().GetFileOptions(); }
  int64_t GetCreated() const { return File().GetFileCreated(); }
  int64_t GetModified() const { return File().GetFileModified(); }
  /// The file's GetLastWriteErrorText, or a text saying that the write was
  /// cut short when the system gave no reason.
  std::u16string GetLastWriteErrorText() const;
  std::u16string GetReadOnlyReasonText() const { return File().GetReadOnlyReasonText(); }

  int64_t GetPosition() const override { return FPosition; }
  void SetPosition(int64_t value) override { Seek(value, TCVLStreamOrigin::orBeginning); }
  int64_t GetSize() const override { return File().GetFileSize(); }
  /// Sets the file's size; a position beyond it is pulled back.
  void SetSize(int64_t value) override;
  /// No bound is applied.
  int64_t Seek(int64_t offset, TCVLStreamOrigin origin) override;
  int32_t Read(TCVLBytes& buffer, int32_t offset, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const TCVLBytes& buffer, int32_t offset, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

  void Flush();
  /// File's StartFlush.
  void StartFlush(int64_t offset, int64_t count);
  /// Flushes every stream as Flush does. When more than one is given and
  /// every file allows it (GetFlushesAtOnce), each flush runs on a thread of
  /// its own, so that the disk serves them together. Returns when every
  /// flush has ended; the first failure in the order of streams is raised.
  static void FlushEach(const std::vector<TCVLFileStream*>& streams);
  bool LockRegion(int64_t offset, int64_t lockLength);
  bool UnlockRegion(int64_t offset, int64_t lockLength);
  /// Unlocks part of a held region (the rest stays locked).
  bool UnlockRegionPart(int64_t offset, int64_t lockLength);
  /// Unlocks parts of held regions at once (sorted by offset, none
  /// overlapping another); false when any part was refused.
  bool UnlockRegionParts(const std::vector<TCVLLockPart>& parts);

  int32_t ExclusiveIncSessionCount() { return File().ExclusiveIncSessionCount(); }
  void ExclusiveDecSessionCount() { File().ExclusiveDecSessionCount(); }
  void ExclusiveSetReadWriteLockCount(int32_t count) { File().ExclusiveSetReadWriteLockCount(count); }
  bool ExclusiveReadLock(int32_t lockIndex, uint32_t waitTimeout) {
    return File().ExclusiveReadLock(lockIndex, waitTimeout);
  }
  bool ExclusiveReadUnlock(int32_t lockIndex) { return File().ExclusiveReadUnlock(lockIndex); }
  bool ExclusiveWriteLock(int32_t lockIndex, uint32_t waitTimeout) {
    return File().ExclusiveWriteLock(lockIndex, waitTimeout);
  }
  bool ExclusiveWriteUnlock(int32_t lockIndex) { return File().ExclusiveWriteUnlock(lockIndex); }
  bool ExclusiveLockRow(int32_t rowNumber) { return File().ExclusiveLockRow(rowNumber); }
  bool ExclusiveUnlockRow(int32_t rowNumber) { return File().ExclusiveUnlockRow(rowNumber); }

 private:
  friend class TCVLFile;
  // The file object; raises when the stream was detached from it.
  TCVLFile& File() const;
  // Advances the position by a non-negative result.
  int32_t Advance(int32_t result) noexcept;

  TCVLFile* FFileObject;
  int64_t FPosition = 0;
};

/// The file manager: files shared by name with use counts.
class TCVLFileManager : public TCVLBaseObject {
 public:
  TCVLFileManager();
  /// A descendant that overrides Reset calls it in its own destructor.
  ~TCVLFileManager() override;

  /// Copies the five properties from their getters.
  virtual void Initialize();
  /// Frees every file object and empties the list.
  virtual void Reset();

  bool GetExclusiveFileAccessValue() const noexcept { return FExclusiveFileAccess; }
  bool GetVirtualOnlyValue() const noexcept { return FVirtualOnly; }
  bool GetCaseInsensitiveValue() const noexcept { return FCaseInsensitive; }
  int64_t GetMaximumLockedFileSizeValue() const noexcept { return FMaximumLockedFileSize; }
  int64_t GetMaximumFileSizeValue() const noexcept { return FMaximumFileSize; }

  // ---- Virtual operations ----------------------------------------------------

  /// True.
  virtual bool GetExclusiveFileAccess();
  /// True: files exist only as listed objects.
  virtual bool GetVirtualOnly();
  /// True.
  virtual bool GetCaseInsensitive();
  /// 2,000,000,000.
  virtual int64_t GetMaximumLockedFileSize();
  /// 2,000,000,000.
  virtual int64_t GetMaximumFileSize();
  /// 4096.
  virtual int32_t GetFileBufferBlockSize(std::u16string_view fileName);
  /// 8,388,608.
  virtual int64_t GetMaximumFileBufferSize(std::u16string_view fileName);
  /// 120 seconds.
  virtual int32_t GetFileBufferFlushAge(std::u16string_view fileName);
  /// False.
  virtual bool GetFileBufferFlushDisk(std::u16string_view fileName);
  /// A new file object of the manager's kind.
  virtual std::unique_ptr<TCVLFile> CreateFileObject(std::u16string_view fileName,
                                                     TCVLFileOptions options) = 0;
  virtual std::unique_ptr<TCVLFileStream> CreateFileStream(TCVLFile* fileObject);
  /// Raises 600 "File manager error (%s)".
  [[noreturn]] virtual void FileError(std::u16string_view message);
  [[noreturn]] virtual void CreateError(std::u16string_view fileName, std::u16string_view osError);
  [[noreturn]] virtual void OpenError(std::u16string_view fileName, std::u16string_view osError);
  [[noreturn]] virtual void AccessError(std::u16string_view fileName);
  [[noreturn]] virtual void NotFoundError(std::u16string_view fileName);
  [[noreturn]] virtual void RenameError(std::u16string_view fileName, std::u16string_view newFileName,
                                        std::u16string_view osError);
  [[noreturn]] virtual void DeleteError(std::u16string_view fileName, std::u16string_view osError);
  /// "Cannot write to the file %s (OS Error: %s)".
  [[noreturn]] virtual void WriteError(std::u16string_view fileName, std::u16string_view osError);
  /// "Cannot set the size of the file %s (OS Error: %s)".
  [[noreturn]] virtual void SizeError(std::u16string_view fileName, std::u16string_view osError);
  /// "Cannot force the file %s to disk (OS Error: %s)" (a file or a folder).
  [[noreturn]] virtual void FlushError(std::u16string_view fileName, std::u16string_view osError);
  /// WriteError with the stream's file name and its last write's reason.
  [[noreturn]] void WriteError(const TCVLFileStream& stream);
  /// Adds the names of the listed files that match mask (without folder, and
  /// without extension unless includeExtensions).
  virtual void GetFileNames(std::u16string_view mask, bool includeExtensions, TCVLStringsList& fileNames);
  virtual void GetAllFileIOStatistics(TCVLIOStatisticsArray& statistics);
  /// The sum over the listed files that match mask.
  virtual void GetFileIOStatistics(std::u16string_view mask, TCVLIOStatistics& statistics);
  /// Answered from the listed objects (0 or false when not listed).
  virtual bool FileExists(std::u16string_view fileName, TCVLFileOptions options);
  virtual int64_t FileCreation(std::u16string_view fileName, TCVLFileOptions options);
  virtual int64_t FileModification(std::u16string_view fileName, TCVLFileOptions options);
  virtual int64_t FileSize(std::u16string_view fileName, TCVLFileOptions options);
  /// The absolute name of an existing path, symbolic links, "." and ".."
  /// resolved; empty when it cannot be resolved. The name as it is here.
  virtual std::u16string ResolvedPath(std::u16string_view path);
  /// True without doing anything.
  virtual bool PathExists(std::u16string_view path);
  virtual bool CreatePath(std::u16string_view path);
  virtual bool DeletePath(std::u16string_view path);
  /// Makes the names in the folder of fileName durable (nothing here).
  virtual void SyncFolder(std::u16string_view fileName, TCVLFileOptions options);

  // ---- Files by name -----------------------------------------------------------

  std::unique_ptr<TCVLFileStream> CreateFile(std::u16string_view fileName, TCVLFileOptions options);
  std::unique_ptr<TCVLFileStream> OpenFile(std::u16string_view fileName, TCVLFileOptions options);
  /// One user of fileObject less (called by the stream's destructor); a
  /// kept-aside file is freed (its descriptor closed).
  void CloseFile(TCVLFile* fileObject);
  /// Keeps the file of stream aside with its descriptor open: it leaves the
  /// list (an open of its name makes a new object, a rename or delete of
  /// the name does not meet it) and holds no range. Only a file listed with
  /// stream as its one user, under a manager that shares its files with
  /// other processes, up to kMaxParkedFiles at a time; false (nothing
  /// changed) otherwise. The stream stays valid for UnparkFile or to be
  /// freed.
  bool ParkFile(TCVLFileStream& stream);
  /// Lists the kept-aside file of stream again for its user, when its name
  /// is not listed meanwhile and the file takes itself up (TCVLFile::Unpark);
  /// false otherwise: the caller frees the stream and opens the name anew.
  bool UnparkFile(TCVLFileStream& stream);
  /// The most files kept aside at a time (each keeps a descriptor).
  static constexpr size_t kMaxParkedFiles = 256;
  void RenameFile(std::u16string_view fileName, std::u16string_view newFileName);
  void DeleteFile(std::u16string_view fileName);
  /// Deletes a file; one that is not listed is reached under options
  /// (foHidden: its hidden name).
  void DeleteFile(std::u16string_view fileName, TCVLFileOptions options);
  /// Puts the file fileName in the place of newFileName in one step (the old
  /// content of newFileName goes; a reader opening newFileName sees the old
  /// or the new file, never a mix) and makes the change durable. A file that
  /// is not listed is reached under options. Neither file may be in use.
  void ReplaceFile(std::u16string_view fileName, std::u16string_view newFileName, TCVLFileOptions options);
  /// Flushes every listed file.
  void FlushFiles(bool checkAge);
  /// Whether the name is listed; indexPos is its index, or else where it
  /// would be inserted.
  bool FindFile(std::u16string_view fileName, int32_t& indexPos);
  int32_t GetNumFiles() const noexcept { return static_cast<int32_t>(FFiles.size()); }

 protected:
  /// Whether mask matches a file name under the manager's case rule.
  bool NameMatches(std::u16string_view fileName, std::u16string_view mask) const;

 private:
  // FindFile without taking the lock.
  bool Find(std::u16string_view fileName, int32_t& indexPos) const;
  // The listed object of a name, or null (files lock held).
  TCVLFile* Listed(std::u16string_view fileName) const;
  void Insert(int32_t indexPos, std::unique_ptr<TCVLFile> file);

  bool FExclusiveFileAccess = true;
  bool FVirtualOnly = true;
  bool FCaseInsensitive = true;
  int64_t FMaximumLockedFileSize = 2000000000;
  int64_t FMaximumFileSize = 2000000000;
  std::vector<std::unique_ptr<TCVLFile>> FFiles;        // sorted by file name
  std::vector<std::unique_ptr<TCVLFile>> FParkedFiles;  // kept aside, one user each
  TCVLReadWriteLock FFilesLock;
};

/// Raised when an overridden error raiser returns instead of raising.
[[noreturn]] void RaiserReturnedError();

/// Raises 601 "The file %s is corrupt (%s)" for a file and a message.
[[noreturn]] void FileCorruptError(std::u16string_view fileName, std::u16string_view message);

}  // namespace cvl
