// The session manager base: identity, defaults, row-locking parameters,
// event dispatch and progress reporting.
#include "storage/cvlsessionmgr.h"

#include <utility>

#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlrandom.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

// ---- TCVLSessionProgress -------------------------------------------------------------

TCVLSessionProgress::TCVLSessionProgress(TCVLSessionManager* sessionManager, TCVLEnvironment* environment)
    : TCVLProgress(environment), FSessionManager(sessionManager) {}

// The percentage is the one last stored by CheckProgressInterval or SetProgress. The call goes
// through the session's virtual DoProgress, so a descendant's override takes effect here.
bool TCVLSessionProgress::DoProgress() {
  return FSessionManager->DoProgress(GetProgressInfo().GetPercentDone());
}

// The way back from StatusMessage: the session hands the text to FProgress, which returns it here
// for the session's handler.
void TCVLSessionProgress::DoStatus(const std::u16string& statusMessage) {
  FSessionManager->DoStatusMessage(statusMessage);
}

void TCVLSessionProgress::DoLog(const std::u16string& logMessage) {
  FSessionManager->DoLogMessage(logMessage);
}

// ---- TCVLSessionManager ---------------------------------------------------------------

TCVLSessionManager::TCVLSessionManager(TCVLEnvironment* environment)
    : FUniqueID(RandomIDAsString()),
      FDatabaseManagers(std::make_unique<TCVLHandleObjects>(kMaxDatabaseManagers, false)),
      FStoreManagers(std::make_unique<TCVLHandleObjectsOf<TCVLStoreManager>>(kMaxStoreManagers, false)),
      FCursors(std::make_unique<TCVLHandleObjects>(kMaxCursors, false)),
      FStatementManagers(std::make_unique<TCVLHandleObjects>(kMaxPreparedObjects, false)),
      FProcedureManagers(std::make_unique<TCVLHandleObjects>(kMaxPreparedObjects, false)),
      FScriptManagers(std::make_unique<TCVLHandleObjects>(kMaxPreparedObjects, false)),
      FProgress(std::make_unique<TCVLSessionProgress>(this, environment)) {}

// The explicit order matters for FProgress: it is declared after the lists, so plain member
// destruction would free it first, while the lists still held objects. The descendant's part is
// already gone here, so a virtual call on the session reaches this class's version.
TCVLSessionManager::~TCVLSessionManager() {
  FreeAndNil(FScriptManagers);
  FreeAndNil(FProcedureManagers);
  FreeAndNil(FStatementManagers);
  FreeAndNil(FCursors);
  FreeAndNil(FStoreManagers);
  FreeAndNil(FDatabaseManagers);
  FreeAndNil(FProgress);
}

// The assignment destroys the previous registry, so a reference taken earlier from
// GetDatabaseManagers no longer holds. Registry must not be null, because that getter dereferences
// it unchecked.
void TCVLSessionManager::SetDatabaseManagers(std::unique_ptr<TCVLHandleObjects> Registry) {
  FDatabaseManagers = std::move(Registry);
}

// ---- Events -------------------------------------------------------------------------

bool TCVLSessionManager::DoLogin(std::u16string& UserName, std::u16string& Password, bool& Continue) {
  // Without a handler the answer is false, and the name, password and Continue stay as the caller
  // set them.
  bool handled = false;
  if (FOnLogin) FOnLogin(handled, UserName, Password, Continue);
  return handled;
}

bool TCVLSessionManager::DoProgress(int32_t PercentDone) {
  // Starts true, so an operation runs on when there is no handler or the handler leaves the flag
  // alone.
  bool goOn = true;
  if (FOnProgress) FOnProgress(PercentDone, goOn);
  return goOn;
}

void TCVLSessionManager::DoStatusMessage(const std::u16string& StatusMessage) {
  if (FOnStatusMessage) FOnStatusMessage(StatusMessage);
}

void TCVLSessionManager::DoLogMessage(const std::u16string& LogMessage) {
  if (FOnLogMessage) FOnLogMessage(LogMessage);
}

// The exchange leaves each live handler empty, so events raised during a debug notification go
// nowhere: DoProgress answers true and DoLogin answers false.
void TCVLSessionManager::ParkHandlers() {
  FSaved.OnLogin = std::exchange(FOnLogin, nullptr);
  FSaved.OnProgress = std::exchange(FOnProgress, nullptr);
  FSaved.OnStatusMessage = std::exchange(FOnStatusMessage, nullptr);
  FSaved.OnLogMessage = std::exchange(FOnLogMessage, nullptr);
  FSaved.OnDebugNotification = std::exchange(FOnDebugNotification, nullptr);
  FSaved.OnDebugCompletion = std::exchange(FOnDebugCompletion, nullptr);
  FHandlersParked = true;
}

// Runs from a scope exit, possibly while an exception unwinds, hence noexcept. A handler set
// through a SetOn method during the notification is overwritten by the parked one.
void TCVLSessionManager::RestoreHandlers() noexcept {
  FOnLogin = std::exchange(FSaved.OnLogin, nullptr);
  FOnProgress = std::exchange(FSaved.OnProgress, nullptr);
  FOnStatusMessage = std::exchange(FSaved.OnStatusMessage, nullptr);
  FOnLogMessage = std::exchange(FSaved.OnLogMessage, nullptr);
  FOnDebugNotification = std::exchange(FSaved.OnDebugNotification, nullptr);
  FOnDebugCompletion = std::exchange(FSaved.OnDebugCompletion, nullptr);
  FHandlersParked = false;
}

void TCVLSessionManager::DebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException) {
  // Raised again while the handler runs: the session has no handlers then,
  // and parking again would lose the parked ones.
  if (FHandlersParked) return;
  ParkHandlers();
  TCVLScopeExit restoreHandlersOnExit([&] { RestoreHandlers(); });
  // Called from FSaved because the live handler is empty by now. The FHandlersParked check keeps a
  // nested notification from replacing this function while it runs.
  if (FSaved.OnDebugNotification) FSaved.OnDebugNotification(LineNumber, E, PauseOnException);
}

// Parks nothing itself. A completion raised while a notification runs finds no handler and is
// dropped.
void TCVLSessionManager::DebugCompletion(bool Stopped) {
  if (FOnDebugCompletion) FOnDebugCompletion(Stopped);
}

// ---- Row locking ----------------------------------------------------------------------

void TCVLSessionManager::RowLockingChanged() {}

// The four row-locking setters share this pattern: an unchanged value returns early, and a new one
// is stored before the hook, which takes no argument and so must read it from the session. With 15
// retries, setting 15 does nothing; setting 20 stores it and calls RowLockingChanged once.
void TCVLSessionManager::SetRowLockProtocol(TCVLRowLockProtocol Value) {
  if (Value == FRowLockProtocol) return;
  FRowLockProtocol = Value;
  RowLockingChanged();
}

void TCVLSessionManager::SetRowLockRetries(int32_t Value) {
  if (Value == FRowLockRetries) return;
  FRowLockRetries = Value;
  RowLockingChanged();
}

void TCVLSessionManager::SetRowLockWait(int32_t Value) {
  if (Value == FRowLockWait) return;
  FRowLockWait = Value;
  RowLockingChanged();
}

void TCVLSessionManager::SetDetectRowChanges(bool Value) {
  if (Value == FDetectRowChanges) return;
  FDetectRowChanges = Value;
  RowLockingChanged();
}

// ---- Open and close -------------------------------------------------------------------

void TCVLSessionManager::Open(const std::u16string& ProcessName, const std::u16string& SessionName,
                              const std::u16string& SessionDescription) {
  SetNames(ProcessName, SessionName, SessionDescription);
  FOpened = true;
}

void TCVLSessionManager::SetNames(const std::u16string& ProcessName, const std::u16string& SessionName,
                                  const std::u16string& SessionDescription) {
  FProcessName = ProcessName;
  FName = SessionName;
  FDescription = SessionDescription;
}

// Only the flag changes; the three texts and the lists of open objects are left as they are.
void TCVLSessionManager::Close() {
  FOpened = false;
}

// The pointer is passed by reference so that a descendant that frees the manager can also clear
// it; nothing is assigned to it here. Null is accepted and ignored.
void TCVLSessionManager::CloseDatabase(TCVLDatabaseManager*& DatabaseManager) {
  if (DatabaseManager != nullptr) DatabaseManager->Close(false);
}

void TCVLSessionManager::CloseStore(TCVLStoreManager*& StoreManager) {
  if (StoreManager != nullptr) StoreManager->Close(false);
}

void TCVLSessionManager::CheckStoreFileChange(TCVLStoreManager&, TCVLStoreFileChange, const std::u16string&,
                                              const std::u16string&) {}

// ---- Progress ------------------------------------------------------------------------------

void TCVLSessionManager::StartProgress() {
  FProgress->Start();
}

// The percentage is stored even when no report is due, so the next report shows the latest one: if
// 12 falls within the interval and 15 is due, the handler sees 15.
bool TCVLSessionManager::CheckProgressInterval(int32_t PercentDone) {
  FProgress->GetProgressInfo().SetPercentDone(PercentDone);
  return FProgress->CheckInterval();
}

bool TCVLSessionManager::CheckProgressInterval() {
  return FProgress->CheckInterval();
}

bool TCVLSessionManager::SetProgress(int32_t PercentDone) {
  FProgress->GetProgressInfo().SetPercentDone(PercentDone);
  return FProgress->UpdateProgress();
}

void TCVLSessionManager::CancelProgress() {}

void TCVLSessionManager::EndProgress() {
  FProgress->Finish();
}

void TCVLSessionManager::StatusMessage(const std::u16string& Text, bool UserStatus) {
  FProgress->Status(Text, UserStatus);
}

// Tests the live handler, so it answers false while a debug notification has the handlers parked.
// FWantStatusMessages plays no part.
bool TCVLSessionManager::GetStatusMessageWanted(bool UserStatus) const {
  return FOnStatusMessage && FProgress->GetStatusPasses(UserStatus);
}

void TCVLSessionManager::LogMessage(const std::u16string& Text) {
  FProgress->Log(Text);
}

}  // namespace cvl
