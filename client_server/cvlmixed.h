// The mixed session: the local session that applications and the server
// make, whose stores may lie on other servers. A store defined as remote is
// managed by a mixed store manager: a local store manager whose files are
// those of a store on another server, reached through a remote session of
// its own that connects and logs in with the store's connection settings at
// every open and logs out at every close.
//
// The mixed session is also the one place that makes a local session able
// to run SQL text and open cursors: it installs the cursors' evaluator
// factory and object factory. CreateLocalEngineManager makes the engine
// manager such sessions run on.
//
// Thread-safety: a mixed store manager belongs to the thread of its local
// session; its remote session has its own session lock.
#pragma once

#include <memory>
#include <string>

#include "foundation/cvlenv.h"
#include "local/cvllocalsession.h"
#include "local/cvllocalstoremgr.h"
#include "storage/cvlfilesystem.h"

namespace cvl {

class TCVLRemoteSessionManager;

/// The local engine manager with the cursors' evaluator factory installed.
/// Environment and FileSystem as the engine manager's constructor takes
/// them (null: the process's).
std::unique_ptr<TCVLEngineManager> CreateLocalEngineManager(
    std::unique_ptr<TCVLEnvironment> Environment = nullptr,
    std::unique_ptr<TCVLFileSystem> FileSystem = nullptr);

/// The local session manager whose remote stores are mixed stores.
class TCVLMixedSessionManager : public TCVLLocalSessionManager {
 public:
  /// As the local session manager's, with the cursors' evaluator and object
  /// factories installed.
  TCVLMixedSessionManager(TCVLEngineManager* EngineManager, bool AcquireLock,
                          bool CreateConfigInformation = true);

 protected:
  /// A mixed store manager for a remote store, else the local choice.
  std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore& Store) override;
};

/// A store whose files lie in a store on another server.
class TCVLMixedStoreManager : public TCVLLocalStoreManager {
 public:
  TCVLMixedStoreManager(TCVLStore* Store, TCVLFileManager* FileManager,
                        TCVLLocalSessionManager* SessionManager);
  /// Closes first, then frees the remote session.
  ~TCVLMixedStoreManager() override;

  /// Every file operation is the remote store's. RefreshFiles copies the
  /// remote list into this manager's list afterwards.
  void RefreshFiles(const std::u16string& Mask) override;
  int64_t BeginReadFile(const std::u16string& FileName) override;
  int32_t ReadFile(TCVLMemoryStream& Buffer, int32_t Count) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileName) override;
  int32_t WriteFile(TCVLMemoryStream& Buffer, int32_t Count) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileName, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileName, const std::u16string& NewFileName) override;
  void DeleteFile(const std::u16string& FileName) override;

  /// Connects the remote session with the store's settings (the local
  /// session's signature and communications password where the store has
  /// none) and logs in with the store's user; on failure the remote session
  /// is closed again and the error goes on.
  void LoginToRemoteStore(TCVLStore& Store);
  /// Logs the remote session out and closes it; never fails.
  void LogoutFromRemoteStore() noexcept;

  /// Logs in, then opens the store named by RemoteStore on the server
  /// (shared, not limited to local stores); on failure logs out again.
  void InternalOpen() override;
  /// Closes the remote store, then logs out.
  void InternalClose() override;

  TCVLRemoteSessionManager& GetRemoteSessionManager() const noexcept { return *FRemoteSessionManager; }
  /// The store open on the server; null while closed.
  TCVLStoreManager* GetRemoteStoreManager() const noexcept { return FRemoteStoreManager; }

 private:
  // The remote store, or the not-open error naming Operation.
  TCVLStoreManager& Remote(const std::u16string& Operation);

  TCVLLocalSessionManager* FLocalSession;
  std::unique_ptr<TCVLRemoteSessionManager> FRemoteSessionManager;
  TCVLStoreManager* FRemoteStoreManager = nullptr;
};

}  // namespace cvl
