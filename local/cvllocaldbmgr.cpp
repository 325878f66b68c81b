#include "local/cvllocaldbmgr.h"

#include "config/cvlconfig.h"

namespace cvl {

TCVLLocalDatabaseManager::TCVLLocalDatabaseManager(TCVLLocalSessionManager* SessionManagerToUse,
                                                   TCVLDatabaseContainer* DatabaseToUse,
                                                   TCVLFileManager* FileManagerToUse)
    : FSessionManager(SessionManagerToUse), FDatabase(DatabaseToUse), FFileManager(FileManagerToUse) {}

TCVLLockManager& TCVLLocalDatabaseManager::GetLockManager() {
  return GetDatabaseLockManager();
}

TCVLSessionManager& TCVLLocalDatabaseManager::GetSessionManager() {
  return *FSessionManager;
}

TCVLLocalEvaluator& TCVLLocalDatabaseManager::GetEvaluator() {
  return *FSessionManager->GetEvaluator();
}

const TCVLEngineManagerSettings& TCVLLocalDatabaseManager::GetSessionSettings() const {
  return FSessionManager->GetSettings();
}

std::u16string TCVLLocalDatabaseManager::GetSessionMemoryPath() const {
  return FSessionManager->GetSessionMemoryPath();
}

TCVLEnvironment* TCVLLocalDatabaseManager::GetEnvironment() const {
  return &FSessionManager->GetEngineManager()->GetEnvironment();
}

bool TCVLLocalDatabaseManager::GetSessionSlot(int32_t& Slot, bool& Checked) const {
  const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
  TCVLConfigLockManager* locks = FSessionManager->GetLockManager();
  if ((settings.GetConfigMemory() && !settings.GetConfigMemorySessionIsolation()) || locks == nullptr)
    return false;
  Slot = locks->GetSessionLockSlot();
  Checked = locks->GetSessionChecked();
  return true;
}

void TCVLLocalDatabaseManager::LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                                        const std::u16string& Text) {
  FSessionManager->LogEvent(Category, FunctionCode, ErrorCode, Text);
}

void TCVLLocalDatabaseManager::CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                                              const std::u16string& Operation) {
  FSessionManager->CheckPrivilege(Object, Privilege, Operation);
}

void TCVLLocalDatabaseManager::PushSystemUser() {
  FSessionManager->PushCurrentUser();
  FSessionManager->SetCurrentUser(FSessionManager->GetConfig()->GetSystemUser());
}

void TCVLLocalDatabaseManager::PopUser() {
  FSessionManager->PopCurrentUser();
}

void TCVLLocalDatabaseManager::HandleException(const std::exception& E, int32_t FunctionCode) {
  FSessionManager->HandleException(E, FunctionCode);
}

TCVLFileManager& TCVLLocalDatabaseManager::GetFileManagerForSchema(TCVLBaseTable& /*Table*/) {
  return *FFileManager;
}

std::u16string TCVLLocalDatabaseManager::GetTablePath(TCVLBaseTable& /*Table*/) {
  return GetFullPath();
}

TCVLCompressionManager& TCVLLocalDatabaseManager::GetTableCompressionManager() {
  return *FSessionManager->GetCompressionManager();
}

bool TCVLLocalDatabaseManager::CheckTableLoad(TCVLBaseTable& /*Table*/, bool /*ManualRefresh*/) {
  return false;
}

TCVLTableManager* TCVLLocalDatabaseManager::GetConstraintTableManager(TCVLBaseTable& /*Table*/) {
  return nullptr;
}

}  // namespace cvl
