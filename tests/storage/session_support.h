// Doubles of the session tests: a session manager that implements the
// abstract operations with nothing but a store it hands out, and a store
// that keeps one file in memory and records every call made on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl::test {

/// A store of one file held in memory.
class TMemoryStore : public TCVLStoreManager {
 public:
  /// The file's bytes; after a write, what was written.
  std::string Content;
  /// The count of the n-th read at which the store answers 0 (0: never).
  int32_t FailReadAt = 0;
  /// The n-th write at which the store writes one byte less (0: never).
  int32_t ShortWriteAt = 0;
  /// Whether Close raises (after it closed).
  bool FailClose = false;
  /// The counts answered by ReadFile and asked of WriteFile.
  std::vector<int32_t> Reads;
  std::vector<int32_t> Writes;
  /// Calls in order: "open", "begin-read", "end-read", "cancel-read",
  /// "begin-write", "end-write", "cancel-write", "close".
  std::vector<std::string> Calls;
  std::u16string FileName;

  void Open(TCVLLockType LockType) override {
    TCVLStoreManager::Open(LockType);
    Calls.push_back("open");
  }
  void Close(bool ForceClose) override {
    TCVLStoreManager::Close(ForceClose);
    Calls.push_back("close");
    if (FailClose) throw ECVLException(1306, u"close failed");
  }
  void RefreshFiles(const std::u16string&) override {}
  int64_t BeginReadFile(const std::u16string& Name) override {
    Calls.push_back("begin-read");
    FileName = Name;
    FPosition = 0;
    return static_cast<int64_t>(Content.size());
  }
  int32_t ReadFile(TCVLMemoryStream& DestStream, int32_t BytesToRead) override {
    if (FailReadAt == static_cast<int32_t>(Reads.size()) + 1) {
      Reads.push_back(0);
      return 0;
    }
    const auto count =
        static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(BytesToRead), Content.size() - FPosition));
    DestStream.Write(Content.data() + FPosition, count);
    FPosition += static_cast<size_t>(count);
    Reads.push_back(count);
    return count;
  }
  void CancelReadFile() override { Calls.push_back("cancel-read"); }
  void EndReadFile() override { Calls.push_back("end-read"); }
  void BeginWriteFile(const std::u16string& Name) override {
    Calls.push_back("begin-write");
    FileName = Name;
    Content.clear();
  }
  int32_t WriteFile(TCVLMemoryStream& SourceStream, int32_t BytesToWrite) override {
    Writes.push_back(BytesToWrite);
    const int32_t count =
        ShortWriteAt == static_cast<int32_t>(Writes.size()) ? BytesToWrite - 1 : BytesToWrite;
    std::string piece(static_cast<size_t>(count), '\0');
    SourceStream.Read(piece.data(), count);
    Content += piece;
    return count;
  }
  void CancelWriteFile() override { Calls.push_back("cancel-write"); }
  void EndWriteFile() override { Calls.push_back("end-write"); }
  void CopyFile(const std::u16string&, const std::u16string&) override {}
  void RenameFile(const std::u16string&, const std::u16string&) override {}
  void DeleteFile(const std::u16string&) override {}

 private:
  size_t FPosition = 0;
};

/// An engine session whose abstract operations do nothing; OpenStore hands
/// out its one store (opened with the lock asked for).
class TTestSession : public TCVLEngineSessionManager {
 public:
  explicit TTestSession(TCVLEngineManager& Engine, bool AcquireLock = false, bool InScans = true)
      : TCVLEngineSessionManager(&Engine, AcquireLock), FInScans(InScans) {}

  TMemoryStore Store;
  std::u16string OpenedStoreName;
  TCVLLockType OpenedLockType = TCVLLockType::ltNone;
  int32_t RowLockingChanges = 0;
  std::atomic<int32_t> ProgressCancels{0};
  uintptr_t ThreadID = 0;

  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Admin"; }
  uint32_t GetProgressTickCount() override { return 0; }
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  void RowLockingChanged() override { ++RowLockingChanges; }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TCVLDatabaseManager* OpenDatabase(const std::u16string&, TCVLLockType) override { return nullptr; }
  TCVLStoreManager* OpenStore(const std::u16string& StoreName, TCVLLockType LockType, bool) override {
    OpenedStoreName = StoreName;
    OpenedLockType = LockType;
    Store.Open(LockType);
    return &Store;
  }
  void CancelProgress() override { ++ProgressCancels; }
  void FreeCachedStatementManagers(const std::u16string&) override {}
  void FreeCachedProcedureManagers(const std::u16string&) override {}
  uintptr_t GetThreadID() override { return ThreadID; }
  bool IncludeInScans() override { return FInScans; }

 private:
  bool FInScans;
};

}  // namespace cvl::test
