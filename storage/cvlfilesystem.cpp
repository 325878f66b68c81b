// The POSIX file system.
#include "storage/cvlfilesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cvl {

namespace {

int32_t Failed() noexcept {
  return -(errno != 0 ? errno : EIO);
}

/// Calls Call until it is not interrupted by a signal; its last result.
template <typename Call>
auto RetryInterrupted(Call call) noexcept {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

/// Moves Count bytes from Offset on through Step (pread or pwrite) until all
/// are moved or the file ends. The bytes moved, or -errno when an error comes
/// before any byte; with ErrorAfterBytes, also when it comes after some (a
/// write that a full disk stops tells why).
template <typename Byte, typename Step>
int64_t TransferAll(Byte* bytes, int64_t count, int64_t offset, Step step, bool ErrorAfterBytes) noexcept {
  int64_t done = 0;
  while (done < count) {
    const ssize_t moved = step(bytes + done, static_cast<size_t>(count - done), offset + done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return done > 0 && !ErrorAfterBytes ? done : Failed();
    }
    if (moved == 0) break;
    done += moved;
  }
  return done;
}

void FillStatus(const struct stat& info, TCVLFileStatus& status) noexcept {
  status.IsFolder = S_ISDIR(info.st_mode);
  status.Size = info.st_size;
  status.ChangeTime = info.st_ctime;
  status.ModifyTime = info.st_mtime;
  status.ChangeNanoseconds = static_cast<int32_t>(info.st_ctim.tv_nsec);
  status.ModifyNanoseconds = static_cast<int32_t>(info.st_mtim.tv_nsec);
  status.Device = info.st_dev;
  status.Inode = info.st_ino;
}

}  // namespace

int32_t TCVLPosixFileSystem::Open(const std::string& path, bool readOnly, bool create) {
  int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  const int result = RetryInterrupted([&] { return ::open(path.c_str(), flags, 0666); });
  return result < 0 ? Failed() : result;
}

int32_t TCVLPosixFileSystem::Close(int32_t handle) {
  // Linux releases the descriptor even when close reports EINTR: no retry.
  return ::close(handle) < 0 ? Failed() : 0;
}

int64_t TCVLPosixFileSystem::PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) {
  return TransferAll(
      static_cast<char*>(buffer), count, offset,
      [handle](char* at, size_t size, int64_t from) { return ::pread(handle, at, size, from); }, false);
}

int64_t TCVLPosixFileSystem::PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) {
  return TransferAll(
      static_cast<const char*>(buffer), count, offset,
      [handle](const char* at, size_t size, int64_t from) { return ::pwrite(handle, at, size, from); }, true);
}

int32_t TCVLPosixFileSystem::Truncate(int32_t handle, int64_t size) {
  const int result = RetryInterrupted([&] { return ::ftruncate(handle, size); });
  return result < 0 ? Failed() : 0;
}

// The data and the size: a changed time alone costs the disk another write
// and is not needed to read the file back.
int32_t TCVLPosixFileSystem::Sync(int32_t handle) {
  return ::fdatasync(handle) < 0 ? Failed() : 0;
}

int32_t TCVLPosixFileSystem::StartWriteBack(int32_t handle, int64_t offset, int64_t count) {
#if defined(__linux__)
  return ::sync_file_range(handle, offset, count, SYNC_FILE_RANGE_WRITE) < 0 ? Failed() : 0;
#else
  static_cast<void>(handle);
  static_cast<void>(offset);
  static_cast<void>(count);
  return 0;
#endif
}

int32_t TCVLPosixFileSystem::SyncFolder(const std::string& path) {
  const int handle = RetryInterrupted(
      [&] { return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (handle < 0) return Failed();
  const int result = ::fsync(handle) < 0 ? Failed() : 0;
  ::close(handle);
  return result;
}

int32_t TCVLPosixFileSystem::Stat(int32_t handle, TCVLFileStatus& status) {
  struct stat info {};
  if (::fstat(handle, &info) < 0) return Failed();
  FillStatus(info, status);
  return 0;
}

int32_t TCVLPosixFileSystem::Stat(const std::string& path, bool followLinks, TCVLFileStatus& status) {
  struct stat info {};
  const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result < 0) return Failed();
  FillStatus(info, status);
  return 0;
}

int32_t TCVLPosixFileSystem::ResolvePath(const std::string& path, std::string& resolved) {
  char* name = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
  if (name == nullptr) return Failed();
  resolved = name;
  std::free(name);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  return 0;
}

int32_t TCVLPosixFileSystem::Rename(const std::string& path, const std::string& newPath) {
  return ::rename(path.c_str(), newPath.c_str()) < 0 ? Failed() : 0;
}

int32_t TCVLPosixFileSystem::Unlink(const std::string& path) {
  return ::unlink(path.c_str()) < 0 ? Failed() : 0;
}

int32_t TCVLPosixFileSystem::MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) < 0 ? Failed() : 0;
}

int32_t TCVLPosixFileSystem::RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) < 0 ? Failed() : 0;
}

int32_t TCVLPosixFileSystem::List(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Failed();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  const int32_t result = errno != 0 ? Failed() : 0;
  ::closedir(dir);
  return result;
}

int32_t TCVLPosixFileSystem::Lock(int32_t handle, int64_t offset, int64_t length, TCVLRangeLockType type) {
  struct flock request {};
  switch (type) {
    case TCVLRangeLockType::rlUnlock:
      request.l_type = F_UNLCK;
      break;
    case TCVLRangeLockType::rlShared:
      request.l_type = F_RDLCK;
      break;
    case TCVLRangeLockType::rlExclusive:
      request.l_type = F_WRLCK;
      break;
  }
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  request.l_pid = 0;  // required 0 for open file description locks
  const int result = RetryInterrupted([&] { return ::fcntl(handle, F_OFD_SETLK, &request); });
  return result < 0 ? Failed() : 0;
}

namespace {

// The file systems whose files keep one page cache for every process of the
// machine: a shared mapping shows each process the others' writes at once.
bool KeepsOneCache(int handle) {
  struct statfs info {};
  if (::fstatfs(handle, &info) < 0) return false;
  switch (static_cast<uint64_t>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
    case 0x794C7630:  // overlay
      return true;
    default:
      return false;
  }
}

}  // namespace

void* TCVLPosixFileSystem::MapShared(int32_t handle, int64_t length) {
  if (length <= 0 || !KeepsOneCache(handle)) return nullptr;
  struct stat info {};
  if (::fstat(handle, &info) < 0) return nullptr;
  // Only ever grown: another process may have grown it and written already.
  if (info.st_size < length && RetryInterrupted([&] { return ::ftruncate(handle, length); }) < 0)
    return nullptr;
  void* address = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, handle, 0);
  return address == MAP_FAILED ? nullptr : address;
}

void TCVLPosixFileSystem::UnmapShared(void* address, int64_t length) {
  if (address != nullptr && length > 0) ::munmap(address, static_cast<size_t>(length));
}

TCVLFileSystem& DefaultFileSystem() {
  static TCVLPosixFileSystem fileSystem;
  return fileSystem;
}

bool RangeHeldElsewhere(int32_t result) noexcept {
  return result == -EAGAIN || result == -EACCES;
}

}  // namespace cvl
