#include "local/cvldbfiles.h"

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"

namespace cvl {

namespace {

constexpr int32_t kFunctionOpenDatabase = 33;

}  // namespace

namespace local_detail {

TCVLCatalogRootView::TCVLCatalogRootView(TCVLCatalog& Catalog) : FManagedCatalog(Catalog, Catalog) {}

// On disk: the database's folder. Memory files: the database's name, led by
// the session's own path when the database isolates its sessions.
std::u16string DatabaseFileFullName(TCVLLocalDatabaseManager& Database, const std::u16string& FileName) {
  if (!Database.GetFileManager().GetVirtualOnly()) return SafeJoinFileName(Database.GetFullPath(), FileName);
  TCVLDatabaseContainer& definition = Database.GetDatabase();
  CheckSafeFileNamePart(FileName);
  std::u16string folder = SafeJoinFileName(u"", definition.GetName());
  if (definition.GetSessionIsolation())
    folder = Database.GetLocalSessionManager().GetSessionMemoryPath() + folder;
  return folder + u'/' + FileName;
}

}  // namespace local_detail

// ---- TCVLDatabaseLockManager ----------------------------------------------------------

TCVLDatabaseLockManager::TCVLDatabaseLockManager(TCVLDatabaseContainer* ConfigObjectToManage,
                                                 TCVLFileManager* FileManagerToUse,
                                                 TCVLLocalDatabaseManager* DatabaseManagerToUse)
    : TCVLDatabaseLockView(*ConfigObjectToManage),
      TCVLLockManager(&FDatabaseLock, FileManagerToUse,
                      &DatabaseManagerToUse->GetLocalSessionManager().GetEngineManager()->GetEnvironment()),
      FDatabaseManager(DatabaseManagerToUse) {
  TCVLLocalSessionManager& session = DatabaseManagerToUse->GetLocalSessionManager();
  const TCVLEngineManagerSettings& settings = session.GetSettings();
  SetFileName(settings.GetCatalogName() + settings.GetLockExtension());
  const bool sharedMemoryConfig = settings.GetConfigMemory() && !settings.GetConfigMemorySessionIsolation();
  if (!sharedMemoryConfig && session.GetLockManager() != nullptr) {
    FSessionLockSlot = session.GetLockManager()->GetSessionLockSlot();
    FSessionChecked = session.GetLockManager()->GetSessionChecked();
  }
}

TCVLDatabaseLockManager::~TCVLDatabaseLockManager() {
  Close();
}

std::u16string TCVLDatabaseLockManager::GetFullFileName() {
  return local_detail::DatabaseFileFullName(*FDatabaseManager, GetFileName());
}

// ---- TCVLCatalogManager ----------------------------------------------------------------

TCVLCatalogManager::TCVLCatalogManager(TCVLCatalog* ConfigObjectToManage,
                                       TCVLDatabaseLockManager* LockManagerToUse,
                                       TCVLFileManager* FileManagerToUse,
                                       TCVLLocalDatabaseManager* DatabaseManagerToUse)
    : TCVLCatalogRootView(*ConfigObjectToManage),
      TCVLConfigObjectManager(&FManagedCatalog, LockManagerToUse, FileManagerToUse),
      FDatabaseManager(DatabaseManagerToUse),
      FCatalog(ConfigObjectToManage) {
  const TCVLEngineManagerSettings& settings = DatabaseManagerToUse->GetLocalSessionManager().GetSettings();
  const std::u16string fileName = settings.GetCatalogName() + settings.GetCatalogExtension();
  SetFileName(fileName);
  SetBackupCopyFileName(fileName + settings.GetCopyExtension());
}

TCVLCatalogManager::~TCVLCatalogManager() {
  Close();
}

std::u16string TCVLCatalogManager::GetFullFileName() {
  return local_detail::DatabaseFileFullName(*FDatabaseManager, GetFileName());
}

std::u16string TCVLCatalogManager::GetFullBackupCopyFileName() {
  return SafeJoinFileName(FDatabaseManager->GetFullPath(), GetBackupCopyFileName());
}

void TCVLCatalogManager::ConfigObjectCreated() {
  TCVLDatabaseContainer& database = FDatabaseManager->GetDatabase();
  if (database.GetInMemory() || database.GetSystemObject() || database.GetTemporary()) return;
  FDatabaseManager->GetLocalSessionManager().LogEvent(
      kLogWarning, kFunctionOpenDatabase, 0,
      FormatString(u"The database catalog file %s was not present on disk and was automatically created",
                   {GetFullFileName()}));
}

void TCVLCatalogManager::ConfigObjectUpdating() {
  FDatabaseManager->ClearCachedManagers(true);
}

const TCVLDigest& TCVLCatalogManager::GetMasterSignatureDigest() {
  return FDatabaseManager->GetLocalSessionManager().GetSettings().GetSignatureDigest();
}

bool TCVLCatalogManager::ValidateMasterSignatureDigest(const TCVLDigest& digest) {
  return FDatabaseManager->GetLocalSessionManager().GetSettings().ValidateSignature(digest);
}

bool TCVLCatalogManager::GetMasterEncrypted() {
  return FDatabaseManager->GetDatabase().GetEncryptedCatalog();
}

const TCVLDigest& TCVLCatalogManager::GetMasterPasswordDigest() {
  return FDatabaseManager->GetLocalSessionManager().GetSettings().GetEncryptionPasswordDigest();
}

}  // namespace cvl
