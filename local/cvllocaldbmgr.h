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

#include "local/cvldbfiles.h"
#include "local/cvllocalsession.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

/// A database opened by a local session.
class TCVLLocalDatabaseManager : public TCVLSessionDatabaseManager,
                                 public TCVLTableDatabase,
                                 public TCVLDatabaseFilesOwner {
 public:
  TCVLLocalDatabaseManager(TCVLLocalSessionManager* SessionManagerToUse, TCVLDatabaseContainer* DatabaseToUse,
                           TCVLFileManager* FileManagerToUse);

  virtual TCVLDatabaseLockManager& GetDatabaseLockManager() = 0;
  TCVLCatalogManager& GetCatalogManager() override = 0;

  TCVLLocalSessionManager& GetLocalSessionManager() const noexcept { return *FSessionManager; }

  // ---- The database files' view ----

  TCVLDatabaseContainer& GetDatabase() const override { return *FDatabase; }
  TCVLFileManager& GetFileManager() const override { return *FFileManager; }
  const TCVLEngineManagerSettings& GetSessionSettings() const override;
  std::u16string GetSessionMemoryPath() const override;
  TCVLEnvironment* GetEnvironment() const override;
  /// The configuration lock file's, unless the configuration is in memory
  /// and shared by the sessions of the process.
  bool GetSessionSlot(int32_t& Slot, bool& Checked) const override;
  void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                const std::u16string& Text) override;

  // ---- The schema object managers' view ----

  TCVLLockManager& GetLockManager() override;
  TCVLSessionManager& GetSessionManager() override;
  TCVLLocalEvaluator& GetEvaluator() override;
  TCVLDatabaseManager* GetContextDatabaseManager() override { return this; }
  /// The session's CheckPrivilege.
  void CheckPrivilege(TCVLPrivilegedConfigObject& Object, int32_t Privilege,
                      const std::u16string& Operation) override;

  // ---- The table managers' view ----

  /// Pushes the current user and makes the configuration's System user current.
  void PushSystemUser() override;
  void PopUser() override;
  void HandleException(const std::exception& E, int32_t FunctionCode) override;
  /// The database's file manager, for every schema.
  TCVLFileManager& GetFileManagerForSchema(TCVLBaseTable& Table) override;
  /// The database's folder.
  std::u16string GetTablePath(TCVLBaseTable& Table) override;
  TCVLCompressionManager& GetTableCompressionManager() override;
  /// False: the Configuration database and the Information schema fill
  /// their tables through the full database manager.
  bool CheckTableLoad(TCVLBaseTable& Table, bool ManualRefresh) override;
  /// None yet: the session's table managers are not kept here.
  TCVLTableManager* GetConstraintTableManager(TCVLBaseTable& Table) override;

 private:
  TCVLLocalSessionManager* FSessionManager;
  TCVLDatabaseContainer* FDatabase;
  TCVLFileManager* FFileManager;
};

}  // namespace cvl
