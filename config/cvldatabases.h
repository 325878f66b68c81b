// Database definitions: the configuration's record of each database.
//
// A definition says where the database's files live (or that it lives in
// memory), whether its catalog file is encrypted, how many sessions may use
// it, the default collation of new character columns, and who owns and may
// use it. While the session has the database open the definition holds its
// catalog; locks and transactions on the definition are mirrored on the
// catalog's Default schema. The definition answers its rows of the
// database lock file, writes its CREATE DATABASE and DROP DATABASE text and
// carries renamed and dropped users and roles into its catalog: a user or
// role whose references cannot be carried into a catalog is not renamed or
// dropped (the error passes on), so no stale grant is left for a later
// authorization of the same name to inherit.
//
// Record (after the privileged object's): Path, InMemory, EncryptedCatalog
// (read from bodies above 1.06), MaxSessionCount, DefaultCollation (read
// from bodies of 2.04 and later); all are always written.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcatalog.h"
#include "config/cvlinfotables.h"
#include "config/cvlprivileges.h"

namespace cvl {

/// Sessions a database admits unless told otherwise; definitions a
/// configuration may hold.
inline constexpr int32_t kMaxDatabaseSessions = 4096;
inline constexpr int32_t kMaxDatabases = 4096;
/// The built-in database that shows the configuration; jobs run in it.
inline constexpr std::u16string_view kConfigDatabaseName = u"Configuration";

/// One database definition.
class TCVLDatabaseContainer : public TCVLPrivilegedConfigObject {
 public:
  /// Through a list without an owner (as loading does): MaxSessionCount 0
  /// until it is read or set.
  explicit TCVLDatabaseContainer(TCVLConfigRoot* OwnerConfig);
  /// Created for OwnerUser: MaxSessionCount 4096.
  TCVLDatabaseContainer(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser);
  ~TCVLDatabaseContainer() override;

  std::u16string GetTypeName() const override;
  /// Empty: a definition is named by itself.
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  /// The privileged object's behaviour, then, for a user, role, module or
  /// word generator, the catalog's tables, views and routines, read under
  /// DoBeginReadCatalog / DoEndReadCatalog.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  /// For a user, role, module or word generator: the references inside the
  /// catalog are changed under DoBeginUpdateCatalog / DoEndUpdateCatalog
  /// first; when that fails the update is cancelled and the error passes
  /// on, leaving the definition unchanged. Then the privileged object's
  /// behaviour.
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  /// Also the path and, while held, the catalog.
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  /// Shared and exclusive at 4096; transaction and read/write over the
  /// spaces of all 4096 table slots.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// The lock bookkeeping, then the same on the catalog's Default schema
  /// (Unlock: the schema first).
  void Lock(TCVLLockType LockType) override;
  void Unlock(TCVLLockType LockType) override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  /// Select, Create, Alter, Drop, Maintain, Backup and Restore.
  void GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  /// Select.
  void GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  void StartTransaction() override;
  void EndTransaction() override;

  /// Error 100 "The catalog was not read properly".
  virtual void CatalogReadError() const;

  const std::u16string& GetPath() const noexcept { return FPath; }
  void SetPath(const std::u16string& Value);
  bool GetInMemory() const noexcept { return FInMemory; }
  void SetInMemory(bool Value);
  bool GetEncryptedCatalog() const noexcept { return FEncryptedCatalog; }
  void SetEncryptedCatalog(bool Value);
  int32_t GetDefaultCollation() const noexcept { return FDefaultCollation; }
  void SetDefaultCollation(int32_t Value);
  int32_t GetMaxSessionCount() const noexcept { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t Value);
  /// The catalog while the session has the database open; null otherwise.
  TCVLCatalog* GetCatalog() const noexcept { return FCatalog.get(); }
  /// Takes the catalog over (its parent becomes this definition); null
  /// frees the one held.
  void SetCatalog(std::unique_ptr<TCVLCatalog> Value);
  bool GetSessionIsolation() const noexcept { return FSessionIsolation; }
  void SetSessionIsolation(bool Value) noexcept { FSessionIsolation = Value; }

 private:
  /// The Default schema's tables, views, procedures and functions lists.
  std::vector<TCVLConfigObjects*> CatalogLists() const;
  /// Runs Change on the catalog's lists inside an update bracket; cancels
  /// the bracket and passes the error on when a step raises.
  template <typename Change>
  void UpdateCatalog(Change change);

  std::u16string FPath;
  bool FInMemory = false;
  bool FEncryptedCatalog = false;
  int32_t FDefaultCollation = 0;
  int32_t FMaxSessionCount = 0;
  std::unique_ptr<TCVLCatalog> FCatalog;
  bool FSessionIsolation = false;
};

/// The database definitions of a configuration (at most 4096).
class TCVLDatabaseContainers
    : public TCVLPrivilegedObjectsOf<TCVLDatabaseContainer, TCVLPrivilegedConfigObjects> {
 public:
  explicit TCVLDatabaseContainers(TCVLConfigRoot* OwnerConfig);

  using TCVLPrivilegedConfigObjects::CreateObject;
  std::u16string GetTypeName() const override;
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLDatabaseContainer* GetDatabase(int32_t Index) const;
  /// The columns of the "Databases" table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// The privileges of a database definition ("DatabasePrivileges").
class TCVLDatabasePrivileges : public TCVLPrivileges {
 public:
  using TCVLPrivileges::TCVLPrivileges;
  std::u16string GetTableName() const override;
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
