// The local session: open and close, login and logout, the current user,
// the checks that statements make, and the log events.
#include <cstdio>
#include <exception>

#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlsteprunner.h"
#include "foundation/cvlutf.h"
#include "local/cvldropmarker.h"
#include "local/cvllocalsession.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvlosfilemgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

namespace {

constexpr int32_t kFunctionModule = 1;
constexpr int32_t kFunctionLogin = 3;
constexpr int32_t kFunctionLogout = 4;
constexpr int32_t kErrorRowLocked = 1005;
constexpr int32_t kErrorRowModified = 1008;
constexpr int32_t kErrorRowNotVisible = 1010;
constexpr int32_t kMaxLoginAttempts = 3;

}  // namespace

// ---- Open and close -------------------------------------------------------------------

void TCVLLocalSessionManager::Open(const std::u16string& ProcessName, const std::u16string& SessionName,
                                   const std::u16string& SessionDescription) {
  if (GetOpened()) return;
  Initialize();
  // Undone in reverse on failure, the open's own error going on.
  TCVLScopeExit unInitializeOnFailure([&] { UnInitialize(); });
  TCVLScopeExit closeEngineSessionOnFailure([&] { TCVLEngineSessionManager::Close(); });
  TCVLScopeExit closeOnFailure([&] { InternalClose(); });
  TCVLEngineSessionManager::Open(ProcessName, SessionName, SessionDescription);
  InternalOpen();
  closeOnFailure.Release();
  closeEngineSessionOnFailure.Release();
  unInitializeOnFailure.Release();
}

void TCVLLocalSessionManager::Close() {
  if (!GetOpened()) return;
  TCVLScopeExit unInitializeOnExit([&] { UnInitialize(); });
  try {
    Logout();
  } catch (...) {
    // Logout logged its error; the session still closes.
  }
  TCVLScopeExit closeOnExit([&] { TCVLEngineSessionManager::Close(); });
  InternalClose();
}

void TCVLLocalSessionManager::InternalOpen() {
  FLockManager->Open();
  // The configuration opens before the log: what it logs while opening (a
  // restore from its backup copy, a damaged file left as it is) waits for
  // the log, and is written even when the open fails.
  FHeldLogEvents.clear();
  FHoldLogEvents = true;
  {
    TCVLScopeExit writeHeldOnFailure([&] { WriteHeldLogEvents(); });
    FConfigManager->Open();
    FConfigManager->DropStaleTemporaryFile();
    OpenLog();
    RecoverDroppedDatabases();
    writeHeldOnFailure.Release();
  }
  WriteHeldLogEvents();
  TCVLDatabaseContainer* configDatabase = FConfig->GetConfigDatabase();
  configDatabase->SetPath(GetSessionMemoryPath() + configDatabase->GetName());
  FConfig->GetTemporaryStore()->SetPath(FSettings->GetTempTablesPath());
  OpenConfigDatabase();
  CreateConfigDatabase();
  OpenTemporaryStore();
}

// A drop that died before its configuration's write leaves the database
// registered (its mark goes); after it, its files are deleted now.
void TCVLLocalSessionManager::RecoverDroppedDatabases() {
  auto* disk = dynamic_cast<TCVLOSFileManager*>(FConfigFileManager);
  if (disk == nullptr || FSettings->GetConfigMemory() || FSettings->GetConfigPath().empty()) return;
  const std::u16string configFolder = IncludeTrailingBackslash(FSettings->GetConfigPath());
  TCVLDropMarker::RecoverFolder(
      disk->GetFileSystem(), configFolder,
      [&](const std::u16string& Folder) {
        TCVLDatabaseContainers& databases = FConfig->GetDatabases();
        for (int32_t i = 0; i < databases.GetCount(); ++i) {
          std::u16string path = databases.GetDatabase(i)->GetPath();
          if (IsRelativePath(path)) path = configFolder + path;
          if (IncludeTrailingBackslash(path) == Folder) return true;
        }
        return false;
      },
      [&](const std::u16string& Text) { LogEvent(kLogWarning, 0, 0, Text); });
}

// InternalClose: every step runs; the first error goes on at the end.
void TCVLLocalSessionManager::InternalClose() {
  TCVLStepRunner steps;
  steps.Run([&] { ResetDatabaseManagers(); });
  steps.Run([&] { CloseDatabaseManagers(); });
  steps.Run([&] { CloseStoreManagers(); });
  // After the databases: their cursors' resets free their cache cursors.
  steps.Run([&] { FreeCachedUpdatesManager(); });
  steps.Run([&] { CloseTemporaryStore(); });
  steps.Run([&] { CloseConfigDatabase(); });
  steps.Run([&] { DropConfigDatabase(); });
  FreeDatabaseManagers();
  FreeStoreManagers();
  if (FConfig) {
    steps.Run([&] { FConfig->GetTextFilters().CloseModules(); });
    steps.Run([&] { FConfig->GetWordGenerators().CloseModules(); });
    steps.Run([&] { FConfig->UnloadAllModules(); });
  }
  const bool isolated = FSettings->GetConfigMemory() && FSettings->GetConfigMemorySessionIsolation();
  if (isolated) {
    steps.Run([&] { FConfigManager->Drop(); });
    steps.Run([&] { FLogManager->Drop(); });
    steps.Run([&] { FLockManager->Drop(); });
  } else {
    steps.Run([&] { FConfigManager->Close(); });
    steps.Run([&] { FLogManager->Close(); });
    steps.Run([&] { FLockManager->Close(); });
  }
  steps.Finish();
}

void TCVLLocalSessionManager::OpenTemporaryStore() {
  TCVLStoreManager& store = GetStoreManager(*FConfig->GetTemporaryStore());
  store.Open(TCVLLockType::ltShared);
  FTemporaryStoreManager = &store;
}

void TCVLLocalSessionManager::CloseTemporaryStore() {
  if (FTemporaryStoreManager == nullptr) return;
  TCVLStoreManager* store = FTemporaryStoreManager;
  FTemporaryStoreManager = nullptr;
  store->Close(true);
}

TCVLSessionCachedUpdatesManager* TCVLLocalSessionManager::GetCachedUpdatesManager() {
  if (!FCachedUpdatesManager) {
    std::unique_ptr<TCVLSessionCachedUpdatesManager> manager = CreateCachedUpdatesManager();
    if (!manager) return nullptr;
    manager->Open();
    FCachedUpdatesManager = std::move(manager);
  }
  return FCachedUpdatesManager.get();
}

// The manager goes even when its close fails; the error is passed on.
void TCVLLocalSessionManager::FreeCachedUpdatesManager() {
  std::unique_ptr<TCVLSessionCachedUpdatesManager> manager = std::move(FCachedUpdatesManager);
  if (manager) manager->Close();
}

// ---- Login --------------------------------------------------------------------------------

void TCVLLocalSessionManager::LoginError(const std::u16string& Text) {
  throw ECVLException(501, FormatString(u"Login failed (%s)", {Text}));
}

void TCVLLocalSessionManager::NotLoggedInError(const std::u16string& Operation) {
  throw ECVLException(
      500, FormatString(u"A user must be logged in in order to perform this operation (%s)", {Operation}));
}

bool TCVLLocalSessionManager::GetLoggedIn() {
  return FCurrentUser != nullptr;
}

void TCVLLocalSessionManager::CheckLoggedIn(const std::u16string& Operation) {
  if (!GetLoggedIn()) NotLoggedInError(Operation);
}

// The login loop: credentials count only when both texts are given (or the
// OnLogin handler handled the request). A user that is not found or does
// not accept the password is an attempt; the third ends the login. One that
// accepts it may still be refused (CheckLoginAccepted), which ends it too. The
// password check is the user's (a salted hash, or a password in clear from
// an older configuration).
TCVLUser* TCVLLocalSessionManager::LoginLoop(std::u16string UserName, std::u16string Password) {
  int32_t attempts = 0;
  bool keepGoing = true;
  bool credentials = !UserName.empty() && !Password.empty();
  while (FCurrentUser == nullptr) {
    if (!credentials) credentials = DoLogin(UserName, Password, keepGoing);
    if (!credentials) LoginError(u"The user name or password is incorrect");
    if (!keepGoing) LoginError(u"Login aborted");
    TCVLUser* user = FConfig->GetUsers()->FindByName(UserName, false);
    if (user == nullptr || !user->Login(Password)) {
      SetCurrentUser(nullptr);
      FCurrentUserID = 0;
      UserName.clear();
      Password.clear();
      credentials = false;
      if (++attempts >= kMaxLoginAttempts)
        LoginError(u"The maximum number of login attempts has been exceeded");
      continue;
    }
    CheckLoginAccepted(*user, Password);
    SetCurrentUser(user);
    FCurrentUserID = user->GetID();
  }
  return FCurrentUser;
}

void TCVLLocalSessionManager::CheckLoginAccepted(TCVLUser&, const std::u16string&) {}

void TCVLLocalSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  try {
    bool clearPassword = false;
    {
      TCVLReadGuard read(*FConfigManager);
      TCVLScopeExit forgetUserOnFailure([&] {
        SetCurrentUser(nullptr);
        FCurrentUserID = 0;
      });
      TCVLUser* user = LoginLoop(UserName, Password);
      clearPassword = !user->GetPasswordHashed();
      TCVLConfigObjectLock userLock(*user);
      FLockManager->LockObject(userLock, TCVLObjectLockType::ltShared, -1);
      forgetUserOnFailure.Release();
    }
    LogEvent(kLogInformation, kFunctionLogin, 0, u"");
    if (clearPassword) RewriteClearPassword(FCurrentUserID);
  } catch (const std::exception& e) {
    HandleException(e, kFunctionLogin);
    throw;
  }
}

// A password that an older engine stored in clear is accepted once and
// written back as a salted hash (the configuration's save hashes it). When
// the configuration cannot be written (read-only, a failing disk) the login
// stands and a warning is logged.
void TCVLLocalSessionManager::RewriteClearPassword(int32_t UserID) {
  try {
    TCVLUpdateGuard update(*FConfigManager);
    TCVLUser* user = FConfig->GetUsers()->FindByID(UserID, false);
    if (user != nullptr && !user->GetPasswordHashed()) {
      user->SetModified(true);
      update.End();
    } else {
      update.Cancel();
    }
  } catch (const ECVLException& e) {
    LogEvent(kLogWarning, kFunctionLogin, e.GetErrorCode(), e.GetErrorMsg());
  } catch (const Exception& e) {
    LogEvent(kLogWarning, kFunctionLogin, 9999, e.GetMessage());
  }
}

void TCVLLocalSessionManager::Logout() {
  if (FCurrentUser == nullptr) return;
  try {
    TCVLConfigObjectLock userLock(*FCurrentUser);
    if (FCurrentUser->GetLockState().Contains(TCVLLockState::lsSharedLocked))
      FLockManager->UnlockObject(userLock, TCVLObjectLockType::ltShared);
    LogEvent(kLogInformation, kFunctionLogout, 0, u"");
    FCurrentUsers.clear();
    SetCurrentUser(nullptr);
    FCurrentUserID = 0;
  } catch (const std::exception& e) {
    HandleException(e, kFunctionLogout);
    throw;
  }
}

// ---- Current user ---------------------------------------------------------------------------

std::u16string TCVLLocalSessionManager::GetCurrentUserName() {
  if (!FCurrentUsers.empty())
    return FCurrentUsers.front() ? FCurrentUsers.front()->GetName() : std::u16string();
  return FCurrentUser ? FCurrentUser->GetName() : std::u16string();
}

std::u16string TCVLLocalSessionManager::GetEffectiveUserName() {
  return FCurrentUser ? FCurrentUser->GetName() : std::u16string();
}

void TCVLLocalSessionManager::RefreshCurrentUserName() {
  FCurrentUserName = GetCurrentUserName();
}

void TCVLLocalSessionManager::PushCurrentUser() {
  FCurrentUsers.push_back(FCurrentUser);
  RefreshCurrentUserName();
}

void TCVLLocalSessionManager::PopCurrentUser() {
  if (FCurrentUsers.empty()) return;
  FCurrentUser = FCurrentUsers.back();
  FCurrentUsers.pop_back();
  RefreshCurrentUserName();
}

TCVLUser* TCVLLocalSessionManager::GetLastCurrentUser() const {
  return FCurrentUsers.empty() ? nullptr : FCurrentUsers.back();
}

void TCVLLocalSessionManager::SetCurrentUser(TCVLUser* User) {
  FCurrentUser = User;
  RefreshCurrentUserName();
}

TCVLUser* TCVLLocalSessionManager::GetSessionUser() const {
  return FCurrentUsers.empty() ? FCurrentUser : FCurrentUsers.front();
}

bool TCVLLocalSessionManager::SystemUser(TCVLUser* User) {
  TCVLUser* user = User ? User : FCurrentUser;
  return user != nullptr && FConfig && user == FConfig->GetSystemUser();
}

bool TCVLLocalSessionManager::AdministratorUser(TCVLUser* User) {
  TCVLUser* user = User ? User : FCurrentUser;
  return user != nullptr && FConfig && FConfig->IsAdministrator(user);
}

TCVLUser* TCVLLocalSessionManager::OwnerRightsUser(TCVLPrivilegedConfigObject& Object) {
  TCVLUser* owner = Object.GetOwner();
  return owner != nullptr ? owner : FConfig->GetSystemUser();
}

// ---- Checks -------------------------------------------------------------------------------------

void TCVLLocalSessionManager::AdministratorError(const std::u16string& Operation) {
  throw ECVLException(
      502,
      FormatString(u"Administrator privileges are required to perform this operation (%s)", {Operation}));
}

void TCVLLocalSessionManager::ReadOnlyError(const std::u16string& Operation) {
  throw ECVLException(403, FormatString(u"The %s %s is read-only and this operation cannot be performed (%s)",
                                        {FConfig->GetTypeName(), FSettings->GetConfigName(), Operation}));
}

void TCVLLocalSessionManager::PrivilegeError(const std::u16string& Operation) {
  throw ECVLException(
      503,
      FormatString(u"The current user does not have the proper privileges to perform this operation (%s)",
                   {Operation}));
}

// An administrator-only statement inside a routine, trigger or job body runs
// while the body's owner (or the System user) is current; the user who
// logged in must be an administrator as well, or the body would grant
// rights its caller lacks.
// With nobody logged in underneath there is no such user (AdministratorUser
// would take the current user, System, in its place).
void TCVLLocalSessionManager::CheckAdministrator(const std::u16string& Operation) {
  if (!AdministratorUser(FCurrentUser)) AdministratorError(Operation);
  if (!FCurrentUsers.empty()) {
    TCVLUser* sessionUser = GetSessionUser();
    if (sessionUser == nullptr || !AdministratorUser(sessionUser)) AdministratorError(Operation);
  }
}

void TCVLLocalSessionManager::CheckNotReadOnly(const std::u16string& Operation) {
  if (FConfig->GetReadOnly()) ReadOnlyError(Operation);
}

void TCVLLocalSessionManager::CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                                             const std::u16string& Operation) {
  if (!Object.CheckPrivilege(FCurrentUser, Privilege)) PrivilegeError(Operation);
}

void TCVLLocalSessionManager::RefreshConfig() {
  if (!FConfigManager || !FConfigManager->GetOpened() || FConfigManager->GetUpdating()) return;
  if (GetInTransaction()) return;
  FConfigManager->Refresh();
}

// Every statement asks: the handles in use are looked at one by one, not
// searched for through the whole registry.
bool TCVLLocalSessionManager::GetInTransaction() const {
  const TCVLSessionDatabaseManagers& managers = GetSessionDatabaseManagers();
  for (int32_t handle = 1; handle < managers.GetNumObjects(); ++handle) {
    const TCVLSessionDatabaseManager* manager = managers.FindObject(handle);
    if (manager != nullptr && manager->GetInTransaction()) return true;
  }
  return false;
}

// ---- Logging --------------------------------------------------------------------------------------

void TCVLLocalSessionManager::AssignLogEvent(TCVLLogEvent& Event) {
  Event.Version = GetEngineManager()->GetVersion();
  Event.Build = GetEngineManager()->GetBuildNumber();
  Event.ProductType = u"ZEDED";
  Event.UserName = FCurrentUserName;
  Event.ProcessName = GetProcessName();
  Event.ThreadID = static_cast<int32_t>(GetEngineManager()->GetEnvironment().GetThreadID());
  Event.SessionID = GetHandle();
  Event.SessionName = GetName();
  Event.SessionDescription = GetDescription();
}

void TCVLLocalSessionManager::LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                                       const std::u16string& Text) {
  if (ErrorCode == kErrorRowModified || ErrorCode == kErrorRowNotVisible) Category = kLogWarning;
  if (!CategorySet(FSettings->GetLogCategories(), static_cast<TCVLLogCategory>(Category))) return;
  if (!FLogManager) return;
  const bool opened = FLogManager->GetOpened();
  if (!opened && !FHoldLogEvents) return;
  FEvent->Category = Category;
  FEvent->FunctionCode = FunctionCode;
  FEvent->ErrorCode = ErrorCode;
  FEvent->Description = Text;
  FEvent->DateTime = CurrentTimeStamp(false, GetEngineManager()->GetEnvironment());
  AssignLogEvent(*FEvent);
  if (!FHoldLogEvents) {
    WriteLogEvent(*FEvent);
    return;
  }
  auto held = std::make_unique<TCVLLogEvent>();
  held->Assign(*FEvent);
  FHeldLogEvents.push_back(std::move(held));
}

void TCVLLocalSessionManager::LogEventOf(const TCVLLogEvent& Event) noexcept {
  if (!CategorySet(FSettings->GetLogCategories(), static_cast<TCVLLogCategory>(Event.Category))) return;
  if (!FLogManager || !FLogManager->GetOpened()) return;
  WriteLogEvent(Event);
}

// The log is diagnostics: an event that cannot be written is dropped and
// the statement or login that logged it goes on.
void TCVLLocalSessionManager::WriteLogEvent(const TCVLLogEvent& Event) noexcept {
  try {
    FLogManager->LogEvent(Event);
    FLogFailureReported = false;
  } catch (const std::exception& E) {
    ReportLogFailure(E);
  }
}

void TCVLLocalSessionManager::OpenLog() noexcept {
  try {
    FLogManager->Open();
  } catch (const std::exception& E) {
    ReportLogFailure(E);
  }
}

void TCVLLocalSessionManager::WriteHeldLogEvents() noexcept {
  FHoldLogEvents = false;
  std::vector<std::unique_ptr<TCVLLogEvent>> held = std::move(FHeldLogEvents);
  FHeldLogEvents.clear();
  if (held.empty()) return;
  if (!FLogManager->GetOpened()) OpenLog();
  if (!FLogManager->GetOpened()) return;
  for (const std::unique_ptr<TCVLLogEvent>& event : held) WriteLogEvent(*event);
}

// Once until an event is written again: a full disk does not repeat the
// same report for every statement.
void TCVLLocalSessionManager::ReportLogFailure(const std::exception& E) noexcept {
  if (FLogFailureReported) return;
  FLogFailureReported = true;
  try {
    const auto* engine = dynamic_cast<const ECVLException*>(&E);
    const auto* other = dynamic_cast<const Exception*>(&E);
    const std::u16string reason = engine != nullptr  ? engine->GetErrorMsg()
                                  : other != nullptr ? other->GetMessage()
                                                     : UTF8ToUTF16(E.what());
    const std::u16string text =
        FormatString(u"The log file %s cannot be written, and events are not logged until it can be (%s)",
                     {FLogManager->GetFullFileName(), reason});
    if (GetOnLogMessage()) {
      LogMessage(text);
    } else {
      std::fprintf(stderr, "%s\n", UTF16ToUTF8(text).c_str());
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a report that fails is not a failure of the caller
  }
}

void TCVLLocalSessionManager::Warning(int32_t FunctionCode, const std::u16string& Text) {
  LogEvent(kLogWarning, FunctionCode, 0, Text);
  LogMessage(Text);
}

// A failure to write the event is not passed on: the error being logged is
// the one that goes on.
void TCVLLocalSessionManager::HandleException(const std::exception& E, int32_t FunctionCode,
                                              std::u16string_view Statement) {
  try {
    LogException(E, FunctionCode, Statement);
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
}

void TCVLLocalSessionManager::LogException(const std::exception& E, int32_t FunctionCode,
                                           std::u16string_view Statement) {
  const auto text = [&](const std::u16string& Message) {
    return Statement.empty() ? Message : RedactPasswordsInText(Message, Statement);
  };
  if (const auto* cvl = dynamic_cast<const ECVLException*>(&E)) {
    if (cvl->GetErrorCode() == kErrorRowLocked) return;
    LogEvent(kLogError, FunctionCode, cvl->GetErrorCode(), text(cvl->GetErrorMsg()));
  } else if (const auto* other = dynamic_cast<const Exception*>(&E)) {
    LogEvent(kLogError, FunctionCode, 9999, text(other->GetMessage()));
  } else {
    LogEvent(kLogError, FunctionCode, 9999, text(UTF8ToUTF16(E.what())));
  }
}

void TCVLLocalSessionManager::ModuleLoadError(TCVLModule& Module, const Exception& Error) {
  LockModule(Module, false);
  HandleException(Error, kFunctionModule);
}

}  // namespace cvl
