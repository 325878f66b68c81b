// Helpers of the storage tests: a scratch folder per test, a file system
// that injects faults into chosen operations, reading a file's bytes
// directly, and the expectation of an engine error.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilesystem.h"

namespace cvl::test {

/// A fresh folder under the temporary folder, removed with its contents.
class TScratchFolder {
 public:
  TScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cvlstorageXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  /// The folder as UTF-8, without a trailing "/".
  const std::string& Path() const { return FPath; }
  /// A name in the folder, as the engine gives it (UTF-16).
  std::u16string Name(const std::string& name) const { return UTF8ToUTF16(FPath + "/" + name); }
  std::string Bytes(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

/// The whole content of a file, read past every cache.
inline std::string ReadDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

inline void WriteDisk(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

/// The POSIX file system with faults injected on request: the n-th write
/// from now fails with an error, writes short, or is where the disk stops
/// (a crash: that write keeps only its first bytes, and every later change
/// fails with EIO while reads go on); opens for writing can be refused.
class TFaultFileSystem : public TCVLPosixFileSystem {
 public:
  enum class TFault { fNone, fError, fShort, fCrash };

  /// Arms a fault for the writeNumber-th write from now (1 = the next).
  /// keepBytes: the bytes a short or crashing write still puts down.
  void FailWrite(int32_t writeNumber, TFault fault, int64_t keepBytes = 0, int32_t error = EIO) {
    FTarget = FWrites + writeNumber;
    FFault = fault;
    FKeepBytes = keepBytes;
    FError = error;
  }
  /// Refuses every open for reading and writing with error (0: none).
  void RefuseReadWriteOpens(int32_t error) { FRefuseReadWrite = error; }
  /// Fails every write with error (0: none) until called again with 0, as
  /// a disk that stays full or broken for a while.
  void FailEveryWrite(int32_t error) { FFailEvery = error; }

  int32_t GetWrites() const { return FWrites; }
  bool GetCrashed() const { return FCrashed; }
  /// The writes seen, as (offset, count) pairs.
  const std::vector<std::pair<int64_t, int64_t>>& GetWriteLog() const { return FWriteLog; }

  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    if (!readOnly && FRefuseReadWrite != 0) return -FRefuseReadWrite;
    if (FCrashed && create) return -EIO;
    return TCVLPosixFileSystem::Open(path, readOnly, create);
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    ++FWrites;
    FWriteLog.emplace_back(offset, count);
    if (FCrashed) return -EIO;
    if (FFailEvery != 0) return -FFailEvery;
    if (FWrites == FTarget) {
      switch (FFault) {
        case TFault::fNone:
          break;
        case TFault::fError:
          return -FError;
        case TFault::fShort:
          return TCVLPosixFileSystem::PWrite(handle, buffer, std::min(FKeepBytes, count), offset);
        case TFault::fCrash:
          if (FKeepBytes > 0)
            TCVLPosixFileSystem::PWrite(handle, buffer, std::min(FKeepBytes, count), offset);
          FCrashed = true;
          return -EIO;
      }
    }
    return TCVLPosixFileSystem::PWrite(handle, buffer, count, offset);
  }
  int32_t Truncate(int32_t handle, int64_t size) override {
    return FCrashed ? -EIO : TCVLPosixFileSystem::Truncate(handle, size);
  }
  int32_t Sync(int32_t handle) override {
    ++FSyncs;
    return FCrashed ? -EIO : TCVLPosixFileSystem::Sync(handle);
  }
  // Its descendants count and model the syncs in order, one at a time.
  bool GetSyncsAtOnce() const override { return false; }
  int32_t GetSyncs() const { return FSyncs; }
  int32_t SyncFolder(const std::string& path) override {
    return FCrashed ? -EIO : TCVLPosixFileSystem::SyncFolder(path);
  }
  int32_t Rename(const std::string& path, const std::string& newPath) override {
    return FCrashed ? -EIO : TCVLPosixFileSystem::Rename(path, newPath);
  }
  int32_t Unlink(const std::string& path) override {
    return FCrashed ? -EIO : TCVLPosixFileSystem::Unlink(path);
  }

 private:
  int32_t FWrites = 0;
  int32_t FTarget = 0;
  TFault FFault = TFault::fNone;
  int64_t FKeepBytes = 0;
  int32_t FError = EIO;
  int32_t FRefuseReadWrite = 0;
  int32_t FFailEvery = 0;
  bool FCrashed = false;
  int32_t FSyncs = 0;
  std::vector<std::pair<int64_t, int64_t>> FWriteLog;
};

/// The POSIX file system with a kill point, for a process that is to die in
/// the middle of a statement: every call is counted, and the calls that
/// change what the disk holds (an open that creates, a write, truncate,
/// sync, folder sync, rename, unlink, making or removing a folder) are
/// numbered. StopAt(n) stops at the n-th of them from now, before it runs:
/// with sExit the process ends there at once (_exit, no destructor, no
/// flush: what a SIGKILL leaves), with sFail that call and every later
/// change fail with EIO and nothing more reaches the disk (reads go on), for
/// a caller that abandons its objects afterwards. A kill before a read or a
/// status query leaves the disk as the kill before the next change does, so
/// the changes are the points worth stopping at.
class TKillFileSystem : public TCVLPosixFileSystem {
 public:
  enum class TStop { sExit, sFail };
  /// The exit status of a process stopped with sExit.
  static constexpr int kKilledExitCode = 77;

  /// Stops before the changeNumber-th change from now (1 = the next); 0:
  /// never.
  void StopAt(int32_t changeNumber, TStop how = TStop::sExit) {
    FStopAt = changeNumber > 0 ? FChanges + changeNumber : 0;
    FHow = how;
  }
  /// Changes and calls counted so far.
  int32_t GetChanges() const { return FChanges; }
  int32_t GetCalls() const { return FCalls; }
  bool GetStopped() const { return FStopped; }
  /// Called with the kind of each change (e.g. "rename") and the path it
  /// concerns, before the change; the one it stops at included.
  void SetOnChange(std::function<void(const char*, const std::string&)> value) {
    FOnChange = std::move(value);
  }

  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    if (create && !Change("create", path)) return -EIO;
    if (!create) Call();
    const int32_t handle = TCVLPosixFileSystem::Open(path, readOnly, create);
    if (handle >= 0 && FOnChange) FPaths[handle] = path;
    return handle;
  }
  int32_t Close(int32_t handle) override {
    Call();
    return TCVLPosixFileSystem::Close(handle);
  }
  int64_t PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) override {
    Call();
    return TCVLPosixFileSystem::PRead(handle, buffer, count, offset);
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    return Change("write", PathOf(handle)) ? TCVLPosixFileSystem::PWrite(handle, buffer, count, offset)
                                           : -EIO;
  }
  int32_t Truncate(int32_t handle, int64_t size) override {
    return Change("truncate", PathOf(handle)) ? TCVLPosixFileSystem::Truncate(handle, size) : -EIO;
  }
  int32_t Sync(int32_t handle) override {
    return Change("sync", PathOf(handle)) ? TCVLPosixFileSystem::Sync(handle) : -EIO;
  }
  // One change at a time, in the order the engine asks for them.
  bool GetSyncsAtOnce() const override { return false; }
  int32_t SyncFolder(const std::string& path) override {
    return Change("folder sync", path) ? TCVLPosixFileSystem::SyncFolder(path) : -EIO;
  }
  int32_t Stat(int32_t handle, TCVLFileStatus& status) override {
    Call();
    return TCVLPosixFileSystem::Stat(handle, status);
  }
  int32_t Stat(const std::string& path, bool followLinks, TCVLFileStatus& status) override {
    Call();
    return TCVLPosixFileSystem::Stat(path, followLinks, status);
  }
  int32_t Rename(const std::string& path, const std::string& newPath) override {
    return Change("rename", path + " -> " + newPath) ? TCVLPosixFileSystem::Rename(path, newPath) : -EIO;
  }
  int32_t Unlink(const std::string& path) override {
    return Change("unlink", path) ? TCVLPosixFileSystem::Unlink(path) : -EIO;
  }
  int32_t MakeFolder(const std::string& path) override {
    return Change("make folder", path) ? TCVLPosixFileSystem::MakeFolder(path) : -EIO;
  }
  int32_t RemoveFolder(const std::string& path) override {
    return Change("remove folder", path) ? TCVLPosixFileSystem::RemoveFolder(path) : -EIO;
  }
  int32_t List(const std::string& folder, std::vector<std::string>& names) override {
    Call();
    return TCVLPosixFileSystem::List(folder, names);
  }
  int32_t Lock(int32_t handle, int64_t offset, int64_t length, TCVLRangeLockType type) override {
    Call();
    return TCVLPosixFileSystem::Lock(handle, offset, length, type);
  }

 private:
  void Call() { ++FCalls; }
  std::string PathOf(int32_t handle) const {
    const auto found = FPaths.find(handle);
    return found != FPaths.end() ? found->second : std::string();
  }
  // False when the change must not reach the disk.
  bool Change(const char* kind, const std::string& path) {
    Call();
    if (FStopped) return false;
    ++FChanges;
    if (FOnChange) FOnChange(kind, path);
    if (FChanges != FStopAt) return true;
    if (FHow == TStop::sExit) ::_exit(kKilledExitCode);
    FStopped = true;
    return false;
  }

  int32_t FCalls = 0;
  int32_t FChanges = 0;
  int32_t FStopAt = 0;
  TStop FHow = TStop::sExit;
  bool FStopped = false;
  std::function<void(const char*, const std::string&)> FOnChange;
  std::map<int32_t, std::string> FPaths;
};

/// A child process that runs body, reporting steps over a pipe; the parent
/// waits for each report and lets the child end. The parent keeps no write
/// end of the report pipe, so a child that ends without reporting gives
/// AwaitReport an end of file instead of a wait for ever.
class TChild {
 public:
  explicit TChild(const std::function<void(TChild&)>& body) {
    if (::pipe(FToParent) != 0 || ::pipe(FToChild) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid == 0) {
      int code = 0;
      try {
        body(*this);
      } catch (...) {
        code = 2;
      }
      ::_exit(code);
    }
    ::close(FToParent[1]);
    FToParent[1] = -1;
  }
  ~TChild() {
    if (FPid > 0 && !FJoined) Join();
    for (const int fd : {FToParent[0], FToParent[1], FToChild[0], FToChild[1]})
      if (fd >= 0) ::close(fd);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  // Child side.
  void Report(char step) { (void)!::write(FToParent[1], &step, 1); }
  /// Reports a number (one write: a kill never leaves part of it).
  void ReportNumber(int32_t number) { (void)!::write(FToParent[1], &number, sizeof number); }
  /// Reports a text: its length, then its bytes.
  void ReportText(const std::string& text) {
    ReportNumber(static_cast<int32_t>(text.size()));
    for (size_t done = 0; done < text.size();) {
      const ssize_t written = ::write(FToParent[1], text.data() + done, text.size() - done);
      if (written <= 0) return;
      done += static_cast<size_t>(written);
    }
  }
  void AwaitParent() {
    char step = 0;
    (void)!::read(FToChild[0], &step, 1);
  }
  // Parent side.
  char AwaitReport() {
    char step = 0;
    return ::read(FToParent[0], &step, 1) == 1 ? step : '\0';
  }
  void Release() { (void)!::write(FToChild[1], "g", 1); }
  /// The parent's end of the report pipe, for a wait on several children.
  int ReportHandle() const { return FToParent[0]; }
  /// The next number the child reported; false at the end of its reports.
  /// The next text the child reported; false at the end of its reports.
  bool AwaitText(std::string& text) {
    int32_t length = 0;
    if (!AwaitNumber(length) || length < 0) return false;
    text.assign(static_cast<size_t>(length), '\0');
    for (size_t done = 0; done < text.size();) {
      const ssize_t got = ::read(FToParent[0], text.data() + done, text.size() - done);
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  bool AwaitNumber(int32_t& number) {
    return ::read(FToParent[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number);
  }
  /// Ends the child at once with SIGKILL (Join then answers -1).
  void Kill() { ::kill(FPid, SIGKILL); }
  int Join() {
    Release();
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FJoined = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int FToParent[2] = {-1, -1};
  int FToChild[2] = {-1, -1};
  pid_t FPid = -1;
  bool FJoined = false;
};

/// The child side of a row-lock probe: each time the parent lets it go on,
/// it tries to lock each row of Probes in Rows (giving back what it got)
/// and reports 'L' for a row it could lock, '-' for one held elsewhere.
template <typename TRowLocker>
void ServeRowLockProbes(TChild& Self, TRowLocker& Rows, const std::vector<int32_t>& Probes) {
  for (;;) {
    Self.AwaitParent();
    for (const int32_t row : Probes) {
      const bool locked = Rows.LockRow(nullptr, row, false);
      if (locked) Rows.Unlock(row);
      Self.Report(locked ? 'L' : '-');
    }
  }
}

/// The POSIX file system counting the files it opens.
class TOpenCounter : public TCVLPosixFileSystem {
 public:
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    ++Opens;
    return TCVLPosixFileSystem::Open(path, readOnly, create);
  }
  int32_t Opens = 0;
};

/// Runs body and expects an ECVLException with code and message.
template <typename Body>
void ExpectEngineError(Body&& body, int32_t code, const std::u16string& message) {
  try {
    body();
    ADD_FAILURE() << "no error raised; expected " << code << " " << UTF16ToUTF8(message);
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), code);
    EXPECT_EQ(e.GetErrorMsg(), message);
  }
}

}  // namespace cvl::test
