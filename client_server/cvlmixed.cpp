/*
 * Lets a local session work with stores that lie on other servers. The session hands stores of the
 * remote type to a manager that owns a separate remote session, logs it in when the store opens
 * and logs it out when the store closes. In between, file calls go through one accessor to the
 * store opened on the server, which fails while none is open. The code also builds the engine
 * manager, with the cursors' evaluator factory installed.
 */
#include "client_server/cvlmixed.h"

#include <utility>

#include "client_server/cvlremote.h"
#include "config/cvlstores.h"
#include "cursors/cvlcursorfactory.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

// An environment passed in is used as it is, so the caller must already have initialized it; the
// default one made here is initialized on the spot. Both arguments are handed over to the engine
// manager.
std::unique_ptr<TCVLEngineManager> CreateLocalEngineManager(std::unique_ptr<TCVLEnvironment> Environment,
                                                            std::unique_ptr<TCVLFileSystem> FileSystem) {
  if (!Environment) {
    Environment = std::make_unique<TCVLEnvironment>();
    Environment->Initialize();
  }
  auto engine = std::make_unique<TCVLLocalEngineManager>(std::move(Environment), std::move(FileSystem));
  engine->SetEvaluatorFactory(CursorEvaluatorFactory());
  return engine;
}

// ---- The mixed session -----------------------------------------------------------------------

TCVLMixedSessionManager::TCVLMixedSessionManager(TCVLEngineManager* EngineManager, bool AcquireLock,
                                                 bool CreateConfigInformation)
    : TCVLLocalSessionManager(EngineManager, AcquireLock, CreateConfigInformation) {
  SetEvaluatorFactory(CursorEvaluatorFactory());
  SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
}

// The mixed manager still gets the file manager that the local engine chooses for this store, and
// this session as its owner, whose settings it reads at each login.
std::unique_ptr<TCVLStoreManager> TCVLMixedSessionManager::CreateStoreManager(TCVLStore& Store) {
  if (Store.GetStoreType() != kStoreTypeRemote) return TCVLLocalSessionManager::CreateStoreManager(Store);
  return std::make_unique<TCVLMixedStoreManager>(&Store, &GetEngineManager()->GetFileManagerForStore(Store),
                                                 this);
}

// ---- The mixed store ---------------------------------------------------------------------------

TCVLMixedStoreManager::TCVLMixedStoreManager(TCVLStore* Store, TCVLFileManager* FileManager,
                                             TCVLLocalSessionManager* SessionManager)
    : TCVLLocalStoreManager(Store, FileManager, SessionManager),
      FLocalSession(SessionManager),
      FRemoteSessionManager(
          std::make_unique<TCVLRemoteSessionManager>(SessionManager->GetEngineManager(), false)) {}

// Close has to run here: once this body is left, a virtual call from the base destructor no longer
// reaches this class's InternalClose, and the remote session is freed. An exception leaving a
// destructor would end the program.
TCVLMixedStoreManager::~TCVLMixedStoreManager() {
  try {
    Close(true);
  } catch (...) {  // logged by Close
  }
}

void TCVLMixedStoreManager::LoginToRemoteStore(TCVLStore& Store) {
  TCVLRemoteSessionManager& remote = *FRemoteSessionManager;
  TCVLLocalSessionManager& local = *FLocalSession;
  // Armed before the first setting, so a failure at any later step, a refused login included,
  // leaves the remote session closed.
  TCVLScopeExit closeOnFailure([&] { remote.Close(); });
  remote.SetKeepTablesOpen(local.GetKeepTablesOpen());
  remote.SetRowLockProtocol(local.GetRowLockProtocol());
  remote.SetRowLockRetries(local.GetRowLockRetries());
  remote.SetRowLockWait(local.GetRowLockWait());
  remote.SetDetectRowChanges(local.GetDetectRowChanges());
  remote.SetFlushWrites(local.GetFlushWrites());
  remote.SetProgressInterval(local.GetProgressInterval());
  remote.GetSettings().SetCharacterSet(local.GetSettings().GetCharacterSet());
  remote.SetCompression(Store.GetCompression());
  remote.GetSettings().SetSignature(Store.GetSignature().empty() ? local.GetSettings().GetSignature()
                                                                 : Store.GetSignature());
  // Must precede Open: the remote session ignores this setter while connected, and the flag is
  // sent to the server in the connect request.
  remote.SetEncrypted(Store.GetEncrypted());
  remote.GetSettings().SetCommsEncryptionPassword(Store.GetEncryptionPassword().empty()
                                                      ? local.GetSettings().GetCommsEncryptionPassword()
                                                      : Store.GetEncryptionPassword());
  remote.SetHost(Store.GetHostName());
  remote.SetAddress(Store.GetAddress());
  remote.SetPort(Store.GetPort());
  remote.SetService(Store.GetService());
  remote.SetTimeout(Store.GetTimeout());
  // Merely recorded at this point, since pinging needs a login; the Login below starts the timer
  // with these values.
  remote.SetPing(Store.GetPing());
  remote.SetPingInterval(Store.GetPingInterval());
  TCVLEnvironment& environment = local.GetEngineManager()->GetEnvironment();
  // The server sees a process name such as PC7:4120, for computer PC7 and process 4120, beside the
  // local session's own name and description.
  remote.Open(environment.GetComputerName() + u":" + IntToString(environment.GetProcessID()), local.GetName(),
              local.GetDescription());
  remote.Login(Store.GetUserName(), Store.GetPassword());
  closeOnFailure.Release();
}

// Logout comes first because it still needs the connection and the working objects that Close
// frees.
void TCVLMixedStoreManager::LogoutFromRemoteStore() noexcept {
  FRemoteSessionManager->Logout();
  FRemoteSessionManager->Close();
}

void TCVLMixedStoreManager::InternalOpen() {
  TCVLStore& store = GetStore();
  LoginToRemoteStore(store);
  // Armed after the login, which cleans up after itself; this guard covers a failing OpenStore,
  // after which FRemoteStoreManager is still null.
  TCVLScopeExit logoutOnFailure([&] { LogoutFromRemoteStore(); });
  FRemoteStoreManager =
      FRemoteSessionManager->OpenStore(store.GetRemoteStore(), TCVLLockType::ltShared, false);
  logoutOnFailure.Release();
}

void TCVLMixedStoreManager::InternalClose() {
  // Logged out also when the remote close fails; that error goes on.
  TCVLScopeExit logout([&] { LogoutFromRemoteStore(); });
  if (FRemoteStoreManager != nullptr) {
    // The member is cleared before the call, so even when CloseStore throws, no later file
    // operation can reach a store that was being closed.
    TCVLStoreManager* held = std::exchange(FRemoteStoreManager, nullptr);
    FRemoteSessionManager->CloseStore(held);
  }
}

// ---- File operations ---------------------------------------------------------------------------

TCVLStoreManager& TCVLMixedStoreManager::Remote(const std::u16string& Operation) {
  // NotOpenError must not return, as the next line dereferences the pointer.
  if (FRemoteStoreManager == nullptr) NotOpenError(Operation);
  return *FRemoteStoreManager;
}

// The local list is replaced after the remote refresh has succeeded; if that throws, the list
// keeps its former contents.
void TCVLMixedStoreManager::RefreshFiles(const std::u16string& Mask) {
  TCVLStoreManager& remote = Remote(u"RefreshFiles");
  remote.RefreshFiles(Mask);
  GetFilesList().Assign(remote.GetFilesList());
}

// The state of a transfer lives in the remote store, so the begin, read and end or cancel calls
// must all fall within one opening of this store.
int64_t TCVLMixedStoreManager::BeginReadFile(const std::u16string& FileName) {
  return Remote(u"BeginReadFile").BeginReadFile(FileName);
}

int32_t TCVLMixedStoreManager::ReadFile(TCVLMemoryStream& Buffer, int32_t Count) {
  return Remote(u"ReadFile").ReadFile(Buffer, Count);
}

void TCVLMixedStoreManager::CancelReadFile() {
  Remote(u"CancelReadFile").CancelReadFile();
}

void TCVLMixedStoreManager::EndReadFile() {
  Remote(u"EndReadFile").EndReadFile();
}

void TCVLMixedStoreManager::BeginWriteFile(const std::u16string& FileName) {
  Remote(u"BeginWriteFile").BeginWriteFile(FileName);
}

int32_t TCVLMixedStoreManager::WriteFile(TCVLMemoryStream& Buffer, int32_t Count) {
  return Remote(u"WriteFile").WriteFile(Buffer, Count);
}

void TCVLMixedStoreManager::CancelWriteFile() {
  Remote(u"CancelWriteFile").CancelWriteFile();
}

void TCVLMixedStoreManager::EndWriteFile() {
  Remote(u"EndWriteFile").EndWriteFile();
}

// Both names are names in the remote store.
void TCVLMixedStoreManager::CopyFile(const std::u16string& FileName, const std::u16string& NewFileName) {
  Remote(u"CopyFile").CopyFile(FileName, NewFileName);
}

void TCVLMixedStoreManager::RenameFile(const std::u16string& FileName, const std::u16string& NewFileName) {
  Remote(u"RenameFile").RenameFile(FileName, NewFileName);
}

void TCVLMixedStoreManager::DeleteFile(const std::u16string& FileName) {
  Remote(u"DeleteFile").DeleteFile(FileName);
}

}  // namespace cvl
