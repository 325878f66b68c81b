// The local database manager as the local session and the database's lock
// and catalog files see it: a database opened by a local session, with its
// definition, its folder and file manager, its lock file and catalog file,
// and the schema object managers' view of it (tables/cvlschemaobjmgr.h).
// The operations that open, close and reset the database and keep its
// prepared statements are supplied by the full database manager; this class
// holds what is common to every local database manager.
//
// Thread-safety: none; a database manager belongs to one session.
#pragma once

#include <cstdint>
#include <string>

#include "storage/cvldbmgr.h"
#include "tables/cvlschemaobjmgr.h"

namespace cvl {

class TCVLCatalogManager;
class TCVLDatabaseContainer;
class TCVLDatabaseLockManager;
class TCVLFileManager;
class TCVLLocalSessionManager;

/// A database opened by a local session.
class TCVLLocalDatabaseManager : public TCVLDatabaseManager, public TCVLSchemaObjectDatabase {
 public:
  TCVLLocalDatabaseManager(TCVLLocalSessionManager* SessionManagerToUse, TCVLDatabaseContainer* DatabaseToUse,
                           TCVLFileManager* FileManagerToUse);

  /// Releases what the database holds for its prepared objects and cursors.
  virtual void Reset() = 0;
  /// The catalog was changed by another session (or its collation).
  virtual void CatalogChanged() = 0;
  /// Drops the cached prepared statements and procedures (freeing them).
  virtual void ClearCachedManagers(bool FreeManagers) = 0;
  /// Frees the manager of a table, view or routine that was removed.
  virtual void RemoveSchemaObjectManager(TCVLConfigObject& Object) = 0;
  virtual TCVLDatabaseLockManager& GetDatabaseLockManager() = 0;
  virtual TCVLCatalogManager& GetCatalogManager() = 0;
  /// The database's folder with a trailing path delimiter.
  virtual std::u16string GetFullPath() = 0;

  TCVLLocalSessionManager& GetLocalSessionManager() const noexcept { return *FSessionManager; }
  TCVLDatabaseContainer& GetDatabase() const noexcept { return *FDatabase; }
  TCVLFileManager& GetFileManager() const noexcept { return *FFileManager; }

  // ---- The schema object managers' view ----

  TCVLLockManager& GetLockManager() override;
  TCVLSessionManager& GetSessionManager() override;
  TCVLLocalEvaluator& GetEvaluator() override;
  TCVLDatabaseManager* GetContextDatabaseManager() override { return this; }
  /// The session's CheckPrivilege.
  void CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                      const std::u16string& Operation) override;

 private:
  TCVLLocalSessionManager* FSessionManager;
  TCVLDatabaseContainer* FDatabase;
  TCVLFileManager* FFileManager;
};

}  // namespace cvl
