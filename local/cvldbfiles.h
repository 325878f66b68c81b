// A local database's own two files beside its table files: the lock file,
// through which sessions of every process lock the database, its catalog
// and its schema objects, and the catalog file, which holds the database's
// catalog. Both are made by the local database manager when it is
// constructed and opened when the database opens (lock file first).
//
// The catalog file's warnings (a damaged file restored from its backup
// copy, or left as it is) go to the session's log and its caller.
//
// File names come from the session's settings copy: CatalogName followed by
// LockExtension or CatalogExtension, the backup copy the catalog file name
// followed by CopyExtension. Full names: on disk, the database's folder and
// the file name; with memory files, the database's name and the file name,
// led by the session's process name, handle and session name when the
// database isolates sessions. Names that come from settings or definitions
// pass the file-name check (foundation/cvlpath.h) before they are joined.
//
// Thread-safety: none; both belong to one database manager.
#pragma once

#include <cstdint>
#include <string>

#include "storage/cvlconfiglock.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlmanagedconfig.h"
#include "storage/cvlobjmgr.h"

namespace cvl {

class TCVLCatalog;
class TCVLDatabaseContainer;
class TCVLEngineManagerSettings;
class TCVLEnvironment;

/// What a database's lock and catalog files need of their database (the
/// local database manager answers it).
class TCVLDatabaseFilesOwner {
 public:
  virtual ~TCVLDatabaseFilesOwner() = default;

  virtual TCVLDatabaseContainer& GetDatabase() const = 0;
  virtual TCVLFileManager& GetFileManager() const = 0;
  /// The database's folder with a trailing path delimiter.
  virtual std::u16string GetFullPath() = 0;
  /// The session's settings copy.
  virtual const TCVLEngineManagerSettings& GetSessionSettings() const = 0;
  /// The session's private memory path ("<process>/<handle>/<session>/").
  virtual std::u16string GetSessionMemoryPath() const = 0;
  /// The clock of lock waits.
  virtual TCVLEnvironment* GetEnvironment() const = 0;
  /// The session's slot and checked state in its configuration lock file;
  /// false when the database lock file finds its own slot.
  virtual bool GetSessionSlot(int32_t& Slot, bool& Checked) const = 0;
  /// Logs through the session.
  virtual void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                        const std::u16string& Text) = 0;
  /// Logs a Warning event through the session and hands the text to the
  /// session's caller.
  virtual void Warning(int32_t FunctionCode, const std::u16string& Text) = 0;
  /// Drops the cached prepared statements and procedures (freeing them).
  virtual void ClearCachedManagers(bool FreeManagers) = 0;
};

namespace local_detail {
// The lockable views that the two managers hand to their bases; members of
// a base class so that they exist before the managers' bases are built.
struct TCVLDatabaseLockView {
  explicit TCVLDatabaseLockView(TCVLLockableConfigObject& Database) : FDatabaseLock(Database) {}
  TCVLConfigObjectLock FDatabaseLock;
};
struct TCVLCatalogRootView {
  explicit TCVLCatalogRootView(TCVLCatalog& Catalog);
  TCVLManagedConfigRoot FManagedCatalog;
};
/// The full name of a database file (see the header comment).
std::u16string DatabaseFileFullName(TCVLDatabaseFilesOwner& Database, const std::u16string& FileName);
}  // namespace local_detail

/// The lock file of a database.
class TCVLDatabaseLockManager : private local_detail::TCVLDatabaseLockView,
                                public TCVLSessionSlotLockManager {
 public:
  static constexpr int32_t kTotalLockIndexes = 16387;

  /// Takes the session's slot and checked state from its configuration
  /// lock file, unless the configuration is in memory and shared by the
  /// sessions of the process (then the slot is found at open).
  TCVLDatabaseLockManager(TCVLDatabaseContainer* ConfigObjectToManage, TCVLFileManager* FileManagerToUse,
                          TCVLDatabaseFilesOwner* DatabaseManagerToUse);
  ~TCVLDatabaseLockManager() override;

  std::u16string GetFullFileName() override;

  TCVLDatabaseFilesOwner* GetDatabaseManager() const noexcept { return FDatabaseManager; }

 private:
  TCVLDatabaseFilesOwner* FDatabaseManager;
};

/// The catalog file of a database.
class TCVLCatalogManager : private local_detail::TCVLCatalogRootView, public TCVLConfigObjectManager {
 public:
  TCVLCatalogManager(TCVLCatalog* ConfigObjectToManage, TCVLDatabaseLockManager* LockManagerToUse,
                     TCVLFileManager* FileManagerToUse, TCVLDatabaseFilesOwner* DatabaseManagerToUse);
  ~TCVLCatalogManager() override;

  std::u16string GetFullFileName() override;
  /// Always in the database's folder.
  std::u16string GetFullBackupCopyFileName() override;
  /// A missing catalog is not made again beside table files (a database
  /// on disk only): they would be left without their tables, and a new
  /// table of the same name would move them aside. Raises 100.
  void CheckMissingFile() override;
  /// Logs once that the missing catalog file was created (not for an
  /// in-memory, system or temporary database).
  void ConfigObjectCreated() override;
  /// The database drops its cached prepared statements and procedures.
  void ConfigObjectUpdating() override;
  /// Refused (error 100) while a file intent of a dead statement that the
  /// catalog's version decides is not recovered: a write would move the
  /// version that the recovery reads (see TCVLFileIntent).
  void CheckUpdateAllowed() override;
  /// Set while the database's own recovery of file intents runs.
  void SetRecoveringIntents(bool Value) noexcept { FRecoveringIntents = Value; }
  const TCVLDigest& GetMasterSignatureDigest() override;
  bool ValidateMasterSignatureDigest(const TCVLDigest& digest) override;
  /// The database's EncryptedCatalog.
  bool GetMasterEncrypted() override;
  const TCVLDigest& GetMasterPasswordDigest() override;

  TCVLDatabaseFilesOwner* GetDatabaseManager() const noexcept { return FDatabaseManager; }
  TCVLCatalog* GetCatalog() const noexcept { return FCatalog; }

 private:
  TCVLDatabaseFilesOwner* FDatabaseManager;
  TCVLCatalog* FCatalog;
  bool FRecoveringIntents = false;
};

}  // namespace cvl
