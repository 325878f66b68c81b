/*
 * Supplies the names, checks and digests that the general lock and configuration managers need for
 * a database's lock file and catalog file. Both managers go back to the TCVLDatabaseFilesOwner
 * given at construction whenever they need a path, a setting or a log, so that owner must outlive
 * them. Full names of the two files are built in one shared function, for disk and memory alike.
 * On the catalog side, some hooks can stop an operation by raising an error, while others just log
 * or drop cached objects.
 */
#include "local/cvldbfiles.h"

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstringslist.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlosfilemgr.h"
#include "tables/cvlfileintent.h"

namespace cvl {

namespace {

constexpr int32_t kFunctionOpenDatabase = 33;
constexpr int32_t kLogWarning = 1;

}  // namespace

namespace local_detail {

TCVLCatalogRootView::TCVLCatalogRootView(TCVLCatalog& Catalog) : FManagedCatalog(Catalog, Catalog) {}

// On disk: the database's folder. Memory files: the database's name, led by
// the session's own path when the database isolates its sessions.
std::u16string DatabaseFileFullName(TCVLDatabaseFilesOwner& Database, const std::u16string& FileName) {
  // For example, file F of database Sales becomes Sales/F in memory, and P/H/S/Sales/F when
  // sessions are isolated and the session path is P/H/S/. That path brings its own trailing
  // delimiter, so none is added between the two.
  if (!Database.GetFileManager().GetVirtualOnly()) return SafeJoinFileName(Database.GetFullPath(), FileName);
  TCVLDatabaseContainer& definition = Database.GetDatabase();
  // Checked explicitly because the name is appended below by plain concatenation, not through
  // SafeJoinFileName.
  CheckSafeFileNamePart(FileName);
  std::u16string folder = SafeJoinFileName(u"", definition.GetName());
  if (definition.GetSessionIsolation()) folder = Database.GetSessionMemoryPath() + folder;
  return folder + u'/' + FileName;
}

}  // namespace local_detail

// ---- TCVLDatabaseLockManager ----------------------------------------------------------

TCVLDatabaseLockManager::TCVLDatabaseLockManager(TCVLDatabaseContainer* ConfigObjectToManage,
                                                 TCVLFileManager* FileManagerToUse,
                                                 TCVLDatabaseFilesOwner* DatabaseManagerToUse)
    : TCVLDatabaseLockView(*ConfigObjectToManage),
      TCVLSessionSlotLockManager(&FDatabaseLock, FileManagerToUse, DatabaseManagerToUse->GetEnvironment(),
                                 kTotalLockIndexes),
      FDatabaseManager(DatabaseManagerToUse) {
  const TCVLEngineManagerSettings& settings = DatabaseManagerToUse->GetSessionSettings();
  SetFileName(settings.GetCatalogName() + settings.GetLockExtension());
  int32_t slot = 0;
  bool checked = false;
  // On false the initial values are not passed on, so slot 0 is never mistaken for an assigned
  // slot.
  if (DatabaseManagerToUse->GetSessionSlot(slot, checked)) {
    SetSessionLockSlot(slot);
    SetSessionChecked(checked);
  }
}

// Closing happens here because, once the base destructor runs, this class's name override and
// FDatabaseManager can no longer be used.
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
                                       TCVLDatabaseFilesOwner* DatabaseManagerToUse)
    : TCVLCatalogRootView(*ConfigObjectToManage),
      TCVLConfigObjectManager(&FManagedCatalog, LockManagerToUse, FileManagerToUse),
      FDatabaseManager(DatabaseManagerToUse),
      FCatalog(ConfigObjectToManage) {
  const TCVLEngineManagerSettings& settings = DatabaseManagerToUse->GetSessionSettings();
  const std::u16string fileName = settings.GetCatalogName() + settings.GetCatalogExtension();
  SetFileName(fileName);
  SetBackupCopyFileName(fileName + settings.GetCopyExtension());
  // The callback captures this and uses the owner, so it must not be called after this manager is
  // destroyed.
  SetOnWarning(
      [this](const std::u16string& Text) { FDatabaseManager->Warning(kFunctionOpenDatabase, Text); });
}

// Closes while the overrides and the warning callback's target still exist.
TCVLCatalogManager::~TCVLCatalogManager() {
  Close();
}

std::u16string TCVLCatalogManager::GetFullFileName() {
  return local_detail::DatabaseFileFullName(*FDatabaseManager, GetFileName());
}

// Unlike the catalog's own name, this one skips the memory naming and never includes the session
// path.
std::u16string TCVLCatalogManager::GetFullBackupCopyFileName() {
  return SafeJoinFileName(FDatabaseManager->GetFullPath(), GetBackupCopyFileName());
}

// Gathers the row, index, blob and publish files of the folder into one list. An empty list
// returns quietly, so a new database can get its catalog; a single match raises the error, and
// that first match serves as the example in its text.
void TCVLCatalogManager::CheckMissingFile() {
  TCVLDatabaseContainer& database = FDatabaseManager->GetDatabase();
  TCVLFileManager& files = FDatabaseManager->GetFileManager();
  if (database.GetInMemory() || database.GetSystemObject() || database.GetTemporary() ||
      files.GetVirtualOnlyValue())
    return;
  const TCVLEngineManagerSettings& settings = FDatabaseManager->GetSessionSettings();
  const std::u16string folder = FDatabaseManager->GetFullPath();
  TCVLStringsList names;
  for (const std::u16string* extension : {&settings.GetRowExtension(), &settings.GetIndexExtension(),
                                          &settings.GetBlobExtension(), &settings.GetPublishExtension()})
    files.GetFileNames(SafeJoinFileName(folder, u"*" + *extension), true, names);
  if (names.GetCount() == 0) return;
  ValidateError(
      FormatString(u"The catalog file %s is missing while the folder %s holds table files, such as %s; it is "
                   u"not created again",
                   {GetFullFileName(), folder, names.GetStrings()[0]}));
}

// Goes to the log alone with error code 0; unlike Warning, LogEvent does not hand the text to the
// session's caller.
void TCVLCatalogManager::ConfigObjectCreated() {
  TCVLDatabaseContainer& database = FDatabaseManager->GetDatabase();
  if (database.GetInMemory() || database.GetSystemObject() || database.GetTemporary()) return;
  FDatabaseManager->LogEvent(
      kLogWarning, kFunctionOpenDatabase, 0,
      FormatString(u"The database catalog file %s was not present on disk and was automatically created",
                   {GetFullFileName()}));
}

// True frees the cached objects, so no pointer to one may be kept across a catalog update.
void TCVLCatalogManager::ConfigObjectUpdating() {
  FDatabaseManager->ClearCachedManagers(true);
}

void TCVLCatalogManager::CheckUpdateAllowed() {
  auto* disk = dynamic_cast<TCVLOSFileManager*>(&FDatabaseManager->GetFileManager());
  // Recovery has to be exempt, or the intent it is resolving would block its own catalog write. A
  // file manager that is not the operating system's offers no file system to search for intents,
  // so the update passes.
  if (FRecoveringIntents || disk == nullptr || FCatalog->GetTemporary()) return;
  const std::u16string folder = FDatabaseManager->GetFullPath();
  if (folder.empty()) return;
  const std::u16string intent = TCVLFileIntent::UnresolvedCatalogIntent(disk->GetFileSystem(), folder);
  if (intent.empty()) return;
  throw ECVLException(
      100, FormatString(u"The catalog of the database %s cannot be changed: a statement that changed it "
                        u"with files of its tables was ended by a failure, and its file intent %s is "
                        u"completed or undone at the next first open of the database",
                        {FCatalog->GetName(), intent}));
}

const TCVLDigest& TCVLCatalogManager::GetMasterSignatureDigest() {
  return FDatabaseManager->GetSessionSettings().GetSignatureDigest();
}

bool TCVLCatalogManager::ValidateMasterSignatureDigest(const TCVLDigest& digest) {
  return FDatabaseManager->GetSessionSettings().ValidateSignature(digest);
}

// The encryption choice comes from the database definition, while the signature and password
// digests come from the session's settings.
bool TCVLCatalogManager::GetMasterEncrypted() {
  return FDatabaseManager->GetDatabase().GetEncryptedCatalog();
}

const TCVLDigest& TCVLCatalogManager::GetMasterPasswordDigest() {
  return FDatabaseManager->GetSessionSettings().GetEncryptionPasswordDigest();
}

}  // namespace cvl
