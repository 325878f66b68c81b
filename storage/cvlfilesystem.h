// The file system interface: the one door through which every file
// operation of the storage layer passes (open, positioned read and write,
// truncate, sync and the start of a write-back, status, rename, unlink,
// folders, listing and byte-range locks). The engine owns one and hands it to its file managers; the process
// default is the POSIX file system. Tests put a file system of their own in
// its place to make a chosen operation fail, write short, or stop the disk at
// a chosen write as a crash would.
//
// Paths are UTF-8 bytes, already encoded by the caller. Every operation
// answers a negative number for a failure: the system's error number,
// negated (−ENOENT). Nothing here raises.
//
// Thread-safety: the POSIX file system keeps no state and may be used from
// any thread; a replacement must be as safe as the code that uses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvl {

/// What a status query answers about a file or folder.
struct TCVLFileStatus {
  bool IsFolder = false;
  int64_t Size = 0;
  int64_t ChangeTime = 0;         ///< seconds since 1970-01-01 UTC (status change)
  int64_t ModifyTime = 0;         ///< seconds since 1970-01-01 UTC (content change)
  int32_t ChangeNanoseconds = 0;  ///< the part of a second of ChangeTime
  int32_t ModifyNanoseconds = 0;  ///< the part of a second of ModifyTime
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

/// The kind of a byte-range lock request.
enum class TCVLRangeLockType : int32_t { rlUnlock = 0, rlShared = 1, rlExclusive = 2 };

/// The file operations of the storage layer.
class TCVLFileSystem {
 public:
  virtual ~TCVLFileSystem() = default;

  /// Opens a file read-only or read-write, closed on exec. With create a
  /// missing file is made with the permissions 0666 less the process's umask;
  /// an existing one keeps its bytes (the caller empties it once it may).
  /// The descriptor (0 or more), or the negated error.
  virtual int32_t Open(const std::string& path, bool readOnly, bool create) = 0;
  virtual int32_t Close(int32_t handle) = 0;
  /// Reads up to count bytes at offset; the bytes read (0 at the end).
  virtual int64_t PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) = 0;
  /// Writes count bytes at offset; the bytes written (fewer when short), or
  /// the negated error of a system call that failed, even after some bytes
  /// were written (their count is then not told).
  virtual int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) = 0;
  virtual int32_t Truncate(int32_t handle, int64_t size) = 0;
  /// Forces the file's data to the disk, with what reading it back needs
  /// (its size), not its times.
  virtual int32_t Sync(int32_t handle) = 0;
  /// True when Sync may run for different handles at the same time, each on
  /// a thread of its own: the disk then serves the syncs together. False
  /// unless a file system says so.
  virtual bool GetSyncsAtOnce() const { return false; }
  /// Asks the system to start writing the range's data to the disk now,
  /// without waiting for it: a Sync that follows then finds part of it
  /// written. Only a hint (a Sync is still what forces the data); 0, or the
  /// negated error, which the caller may ignore. Nothing to ask by default.
  virtual int32_t StartWriteBack(int32_t /*handle*/, int64_t /*offset*/, int64_t /*count*/) { return 0; }
  /// Forces the names in a folder (a rename, a new file) to the disk.
  virtual int32_t SyncFolder(const std::string& path) = 0;
  /// The status of an open file.
  virtual int32_t Stat(int32_t handle, TCVLFileStatus& status) = 0;
  /// The status of a name; a symbolic link itself when followLinks is false.
  virtual int32_t Stat(const std::string& path, bool followLinks, TCVLFileStatus& status) = 0;
  /// The absolute name of an existing path with every symbolic link, "."
  /// and ".." resolved; 0, or the negated error. A file system without
  /// links answers the name as it is.
  virtual int32_t ResolvePath(const std::string& path, std::string& resolved) {
    resolved = path;
    return 0;
  }
  virtual int32_t Rename(const std::string& path, const std::string& newPath) = 0;
  virtual int32_t Unlink(const std::string& path) = 0;
  /// Makes a folder with the permissions 0777 less the umask.
  virtual int32_t MakeFolder(const std::string& path) = 0;
  virtual int32_t RemoveFolder(const std::string& path) = 0;
  /// The names in a folder ("." and ".." left out), in the order the system
  /// gives them.
  virtual int32_t List(const std::string& folder, std::vector<std::string>& names) = 0;
  /// Locks or unlocks a byte range for the open file description of handle,
  /// never waiting. A range held elsewhere answers −EAGAIN (or −EACCES).
  virtual int32_t Lock(int32_t handle, int64_t offset, int64_t length, TCVLRangeLockType type) = 0;
  /// Maps the first length bytes of a file open for writing, read and
  /// write, shared with every process that maps the same file (a shorter
  /// file first grows to length, with zeros). Null where the bytes would not
  /// be the same for every process that reaches the file (a file system
  /// shared over a network, or one not known to keep them) and for a kind
  /// of file system that cannot map (here). The mapping outlives the handle.
  virtual void* MapShared(int32_t /*handle*/, int64_t /*length*/) { return nullptr; }
  /// Gives back a mapping that MapShared made.
  virtual void UnmapShared(void* /*address*/, int64_t /*length*/) {}
};

/// Bytes of a file mapped by MapShared, given back when this goes.
class TCVLSharedBytes {
 public:
  TCVLSharedBytes(TCVLFileSystem& fileSystem, void* address, int64_t length) noexcept
      : FFileSystem(&fileSystem), FAddress(address), FLength(length) {}
  ~TCVLSharedBytes() { FFileSystem->UnmapShared(FAddress, FLength); }
  TCVLSharedBytes(const TCVLSharedBytes&) = delete;
  TCVLSharedBytes& operator=(const TCVLSharedBytes&) = delete;

  void* GetAddress() const noexcept { return FAddress; }
  int64_t GetLength() const noexcept { return FLength; }

 private:
  TCVLFileSystem* FFileSystem;
  void* FAddress;
  int64_t FLength;
};

/// The file system of the operating system: POSIX calls, open file
/// description locks (F_OFD_SETLK).
class TCVLPosixFileSystem : public TCVLFileSystem {
 public:
  int32_t Open(const std::string& path, bool readOnly, bool create) override;
  int32_t Close(int32_t handle) override;
  int32_t SyncFolder(const std::string& path) override;
  int64_t PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) override;
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override;
  int32_t Truncate(int32_t handle, int64_t size) override;
  int32_t Sync(int32_t handle) override;
  /// True: the calls keep no state.
  bool GetSyncsAtOnce() const override { return true; }
  /// sync_file_range's start of write-back, where the system has it.
  int32_t StartWriteBack(int32_t handle, int64_t offset, int64_t count) override;
  int32_t Stat(int32_t handle, TCVLFileStatus& status) override;
  int32_t Stat(const std::string& path, bool followLinks, TCVLFileStatus& status) override;
  int32_t ResolvePath(const std::string& path, std::string& resolved) override;
  int32_t Rename(const std::string& path, const std::string& newPath) override;
  int32_t Unlink(const std::string& path) override;
  int32_t MakeFolder(const std::string& path) override;
  int32_t RemoveFolder(const std::string& path) override;
  int32_t List(const std::string& folder, std::vector<std::string>& names) override;
  int32_t Lock(int32_t handle, int64_t offset, int64_t length, TCVLRangeLockType type) override;
  /// mmap on the local file systems that keep one page cache for all
  /// processes (ext2/3/4, XFS, Btrfs, tmpfs, F2FS, overlay); null elsewhere.
  void* MapShared(int32_t handle, int64_t length) override;
  void UnmapShared(void* address, int64_t length) override;
};

/// The process-wide file system (a TCVLPosixFileSystem), made on first use
/// and alive until the process ends.
TCVLFileSystem& DefaultFileSystem();

/// True when a lock result means the range is held by another holder.
bool RangeHeldElsewhere(int32_t result) noexcept;

}  // namespace cvl
