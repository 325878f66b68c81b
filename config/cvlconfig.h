// The configuration root: one session's whole engine configuration.
//
// The root owns every server-level list (data types, collations, modules,
// text filters, word generators, migrators, users, roles, databases, jobs,
// stores) and the selection of all authorizations, creates the system
// objects every configuration has, hands out the identifiers of all
// configuration objects and the lock slots of users, jobs, stores and
// modules, answers its own rows of the configuration lock file, carries the
// session's parser, validater and builder, and raises the events through
// which objects reach the session. It implements TCVLConfigRoot for its
// objects.
//
// System objects, in the order they are made: the word generator
// "Default", the user "System" (lock slot 1), the roles "Administrators"
// and "Public", the user "Administrator" (lock slot 2, the settings'
// administrator password, granted Administrators by System), the databases
// "Configuration" and "__Cursor__Cache" and the store "__Temp_Files". All
// but Administrator are system objects and never written.
//
// The body (docs/formats/config-body.md): Version (a currency; Save always
// writes 2.05, the version Load accepts), LastID, then the lists TextFilters,
// WordGenerators, Migrators (read from bodies above 1.02), Users, Roles,
// Databases, Jobs, Stores (read from 2.00 on) and Modules (read from 2.04 on)
// in the object lists' framing. A body above 2.05 is refused before
// anything else is read; every count and length is checked.
//
// Thread-safety: none; each session has its own root.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cvldatabases.h"
#include "config/cvldatatypes.h"
#include "config/cvljobs.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvlstores.h"
#include "config/cvltextfilters.h"
#include "foundation/cvlerror.h"

namespace cvl {

/// The configuration body version this engine writes and the newest it
/// reads.
inline constexpr Currency kConfigVersion = Currency::FromRaw(20500);

using TCVLDatabaseEvent = std::function<void(TCVLDatabaseContainer& Database)>;
using TCVLConfigObjectEvent = std::function<void(TCVLConfigObject& ConfigObject)>;
using TCVLModuleEvent = std::function<void(TCVLModule& Module)>;
using TCVLModuleLoadErrorEvent = std::function<void(TCVLModule& Module, const Exception& LoadException)>;
using TCVLModuleCallbackEvent =
    std::function<void(TCVLModule& Module, int32_t ID, uintptr_t Data, int32_t& DataSize)>;
/// Answers the name of a collation identifier.
using TCVLGetCollationNameEvent = std::function<std::u16string(int32_t Collation)>;

/// The root of one session's configuration.
class TCVLConfig : public TCVLConfigRoot, public TCVLLockableConfigObject, public TCVLModuleHost {
 public:
  /// A new configuration in the character set (0 ANSI, 1 Unicode):
  /// identifier 1, the lists and the system objects, not modified.
  /// Settings give the administrator's password and the defaults of new
  /// stores.
  explicit TCVLConfig(int32_t CharacterSet, const TCVLSecuritySettings& Settings = TCVLSecuritySettings());
  ~TCVLConfig() override;

  // ---- The root of the configuration's objects ----

  int32_t GetCharacterSet() const override { return FCharacterSet; }
  Currency GetVersion() const override { return FVersion; }
  bool GetModified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  /// LastID incremented (2,147,483,647 wraps to 1); marks the root
  /// modified.
  int32_t GetNextID() override;
  /// DoObjectRemoved.
  void ObjectRemoved(TCVLConfigObject& Object) override;
  TCVLUsers* GetUsers() override { return FUsers.get(); }
  TCVLRoles* GetRoles() override { return FRoles.get(); }
  TCVLUser* GetSystemUser() override { return FSystemUser; }
  TCVLRole* GetAdminRole() override { return FAdminRole; }
  TCVLRole* GetPublicRole() override { return FPublicRole; }
  /// The authorization selection becomes every user, then every role.
  void RefreshAuthorizations() override;
  /// Users, roles, databases, jobs and stores.
  std::vector<TCVLConfigObjects*> GetAuthorizationDependentLists() override;
  TCVLExprParser* GetParser() override { return FParser; }
  TCVLExprValidater* GetValidater() override { return FValidater; }
  TCVLExprBuilder* GetBuilder() override { return FBuilder; }
  TCVLCollations* GetCollations() override { return FCollations.get(); }
  /// The definition of that name; error 401 when there is none.
  TCVLConfigObject* FindDatabase(const std::u16string& Name) override;
  /// The catalog a database definition holds (null when none).
  TCVLCatalogRoot* GetDatabaseCatalog(TCVLConfigObject& Database) override;
  void DoBeginReadCatalog(TCVLConfigObject& Database) override;
  void DoEndReadCatalog(TCVLConfigObject& Database) override;
  void DoBeginUpdateCatalog(TCVLConfigObject& Database) override;
  void DoCancelUpdateCatalog(TCVLConfigObject& Database) override;
  void DoEndUpdateCatalog(TCVLConfigObject& Database) override;
  TCVLModuleHost* GetModuleHost() override { return this; }
  /// The word generators and text filters of this configuration.
  TCVLTextIndexServices* GetTextIndexServices() override { return FTextIndexServices.get(); }
  /// The modules of this configuration for external routines.
  TCVLRoutineModuleServices* GetRoutineModuleServices() override { return FRoutineModuleServices.get(); }

  // ---- What modules need ----

  /// The system loader unless another was set.
  TCVLModuleLoader& GetModuleLoader() override;
  /// Another loader (null: the system loader); not owned.
  void SetModuleLoader(TCVLModuleLoader* Value) noexcept { FModuleLoader = Value; }
  /// Databases, text filters, word generators and migrators.
  std::vector<TCVLConfigObjects*> GetModuleDependentLists() override;
  TCVLConfigObjects& GetDatabaseList() override { return *FDatabases; }
  /// Every module gives its library back (the session closes).
  void UnloadAllModules();

  // ---- The configuration object ----

  int32_t GetConfigCharacterSet() const override { return FCharacterSet; }
  Currency GetConfigVersion() const override { return FVersion; }
  bool GetNameRequired() const override;
  bool GetNameValidation() const override;
  std::u16string GetTypeName() const override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  /// The object's reset, then the text filters, word generators, users,
  /// roles, databases, jobs, stores and modules.
  void Reset() override;
  /// The lockable copy; from another root also Version and LastID. The
  /// lists are never copied or shared.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The body, always as version 2.05 (Version becomes 2.05); clears
  /// Modified.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// Reads a body into the lists (members matched by identifier, system
  /// members kept): error 100 for a version above 2.05 before anything
  /// else is read, and for a body cut short or inconsistent; clears
  /// Modified.
  void Load(TCVLMemoryStream& Stream) override;
  /// The users, roles, databases, jobs, stores and modules.
  void Validate() override;
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;

  // ---- Identifiers, versions, lock slots, administrators ----

  int32_t GetLastID() const noexcept { return FLastID; }
  /// A different version is stored and marks the root modified.
  void SetVersion(Currency Value);
  /// The lowest slot of 1 to 4096 (modules: 1 to 1024) that no member of
  /// the list holds; 0 when all are taken.
  int32_t GetNewUserLockSlot() const;
  int32_t GetNewJobLockSlot() const;
  int32_t GetNewStoreLockSlot() const;
  int32_t GetNewModuleLockSlot() const;
  /// True for the System user and every user granted Administrators.
  bool IsAdministrator(const TCVLUser* EffectiveUser) const;

  // ---- Settings of the session ----

  void SetCharacterSet(int32_t Value) noexcept { FCharacterSet = Value; }
  bool GetFixModuleLockSlot() const noexcept { return FFixModuleLockSlot; }
  void SetFixModuleLockSlot(bool Value) noexcept { FFixModuleLockSlot = Value; }
  const std::u16string& GetPath() const noexcept override { return FPath; }
  void SetPath(const std::u16string& Value) { FPath = Value; }
  bool GetCacheModuleLibraries() const noexcept override { return FCacheModuleLibraries; }
  void SetCacheModuleLibraries(bool Value) noexcept { FCacheModuleLibraries = Value; }
  void SetParser(TCVLExprParser* Value) noexcept { FParser = Value; }
  void SetValidater(TCVLExprValidater* Value) noexcept { FValidater = Value; }
  void SetBuilder(TCVLExprBuilder* Value) noexcept { FBuilder = Value; }

  // ---- Lists and system objects ----

  TCVLDataTypes& GetDataTypes() const noexcept { return *FDataTypes; }
  TCVLModules& GetModules() const noexcept override { return *FModules; }
  TCVLTextFilters& GetTextFilters() const noexcept { return *FTextFilters; }
  TCVLWordGenerators& GetWordGenerators() const noexcept { return *FWordGenerators; }
  TCVLMigrators& GetMigrators() const noexcept { return *FMigrators; }
  TCVLAuthorizations& GetAuthorizations() const noexcept { return *FAuthorizations; }
  TCVLDatabaseContainers& GetDatabases() const noexcept { return *FDatabases; }
  TCVLJobs& GetJobs() const noexcept { return *FJobs; }
  TCVLStores& GetStores() const noexcept { return *FStores; }
  TCVLWordGenerator* GetDefaultWordGenerator() const noexcept { return FDefaultWordGenerator; }
  TCVLUser* GetAdminUser() const noexcept { return FAdminUser; }
  TCVLDatabaseContainer* GetConfigDatabase() const noexcept { return FConfigDatabase; }
  TCVLDatabaseContainer* GetCacheDatabase() const noexcept { return FCacheDatabase; }
  TCVLStore* GetTemporaryStore() const noexcept { return FTemporaryStore; }

  // ---- Events (each Do operation calls its handler when one is set) ----

  void SetOnBeginReadCatalog(TCVLDatabaseEvent Value) { FOnBeginReadCatalog = std::move(Value); }
  void SetOnEndReadCatalog(TCVLDatabaseEvent Value) { FOnEndReadCatalog = std::move(Value); }
  void SetOnBeginUpdateCatalog(TCVLDatabaseEvent Value) { FOnBeginUpdateCatalog = std::move(Value); }
  void SetOnCancelUpdateCatalog(TCVLDatabaseEvent Value) { FOnCancelUpdateCatalog = std::move(Value); }
  void SetOnEndUpdateCatalog(TCVLDatabaseEvent Value) { FOnEndUpdateCatalog = std::move(Value); }
  void SetOnObjectRemoved(TCVLConfigObjectEvent Value) { FOnObjectRemoved = std::move(Value); }
  void SetOnModuleLoad(TCVLModuleEvent Value) { FOnModuleLoad = std::move(Value); }
  void SetOnModuleUnload(TCVLModuleEvent Value) { FOnModuleUnload = std::move(Value); }
  void SetOnModuleLoadError(TCVLModuleLoadErrorEvent Value) { FOnModuleLoadError = std::move(Value); }
  void SetOnModuleCallback(TCVLModuleCallbackEvent Value) { FOnModuleCallback = std::move(Value); }
  const TCVLGetCollationNameEvent& GetOnGetCollationName() const noexcept { return FOnGetCollationName; }
  void SetOnGetCollationName(TCVLGetCollationNameEvent Value) { FOnGetCollationName = std::move(Value); }
  void SetOnGetInformationCollationName(TCVLGetCollationNameEvent Value) {
    FOnGetInformationCollationName = std::move(Value);
  }
  void DoObjectRemoved(TCVLConfigObject& ConfigObject);
  void DoModuleLoad(TCVLModule& Module) override;
  void DoModuleLoadError(TCVLModule& Module, const Exception& LoadException) override;
  void DoModuleCallback(TCVLModule& Module, int32_t ID, uintptr_t Data, int32_t& DataSize) override;
  void DoModuleUnload(TCVLModule& Module) override;
  /// The handler's answer; empty without a handler.
  std::u16string DoGetInformationCollationName(int32_t Collation) override;

 private:
  void CreateSystemObjects();
  /// Adds Object (owned by the caller until it is added) to List.
  /// Names Object, marks it a system object unless told otherwise and
  /// adds it to List; answers it.
  template <typename T>
  T* AddSystemMember(TCVLConfigObjects& List, std::unique_ptr<T> Object, const char16_t* Name,
                     const char16_t* Description, bool SystemObject = true);
  /// Calls Handler with Database when it is a definition and one is set.
  static void Notify(const TCVLDatabaseEvent& Handler, TCVLConfigObject& Database);

  int32_t FLastID = 2;
  Currency FVersion = kConfigVersion;
  bool FFixModuleLockSlot = false;
  int32_t FCharacterSet;
  std::u16string FPath;
  bool FCacheModuleLibraries = false;
  TCVLModuleLoader* FModuleLoader = nullptr;
  bool FModified = false;

  // The lists, in the order they are made (and freed in reverse).
  std::unique_ptr<TCVLDataTypes> FDataTypes;
  std::unique_ptr<TCVLCollations> FCollations;
  std::unique_ptr<TCVLModules> FModules;
  std::unique_ptr<TCVLTextFilters> FTextFilters;
  std::unique_ptr<TCVLWordGenerators> FWordGenerators;
  std::unique_ptr<TCVLMigrators> FMigrators;
  std::unique_ptr<TCVLAuthorizations> FAuthorizations;
  std::unique_ptr<TCVLUsers> FUsers;
  std::unique_ptr<TCVLRoles> FRoles;
  std::unique_ptr<TCVLDatabaseContainers> FDatabases;
  std::unique_ptr<TCVLJobs> FJobs;
  std::unique_ptr<TCVLStores> FStores;
  std::unique_ptr<TCVLTextIndexServices> FTextIndexServices;
  std::unique_ptr<TCVLRoutineModuleServices> FRoutineModuleServices;

  TCVLWordGenerator* FDefaultWordGenerator = nullptr;
  TCVLUser* FSystemUser = nullptr;
  TCVLUser* FAdminUser = nullptr;
  TCVLRole* FAdminRole = nullptr;
  TCVLRole* FPublicRole = nullptr;
  TCVLDatabaseContainer* FConfigDatabase = nullptr;
  TCVLDatabaseContainer* FCacheDatabase = nullptr;
  TCVLStore* FTemporaryStore = nullptr;

  TCVLExprParser* FParser = nullptr;
  TCVLExprValidater* FValidater = nullptr;
  TCVLExprBuilder* FBuilder = nullptr;

  TCVLDatabaseEvent FOnBeginReadCatalog;
  TCVLDatabaseEvent FOnEndReadCatalog;
  TCVLDatabaseEvent FOnBeginUpdateCatalog;
  TCVLDatabaseEvent FOnCancelUpdateCatalog;
  TCVLDatabaseEvent FOnEndUpdateCatalog;
  TCVLConfigObjectEvent FOnObjectRemoved;
  TCVLModuleEvent FOnModuleLoad;
  TCVLModuleEvent FOnModuleUnload;
  TCVLModuleLoadErrorEvent FOnModuleLoadError;
  TCVLModuleCallbackEvent FOnModuleCallback;
  TCVLGetCollationNameEvent FOnGetCollationName;
  TCVLGetCollationNameEvent FOnGetInformationCollationName;
};

}  // namespace cvl
