#include "local/cvllocaldbmgr.h"

#include "local/cvldbfiles.h"
#include "local/cvllocalsession.h"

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

void TCVLLocalDatabaseManager::CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                                              const std::u16string& Operation) {
  FSessionManager->CheckPrivilege(Object, Privilege, Operation);
}

}  // namespace cvl
