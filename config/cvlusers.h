// Users and roles: the authorizations that privileges are granted to.
//
// Users log in to sessions; roles group privileges and are granted to users
// (roles are not nested). Both share one name space: a user cannot take the
// name of a role and the other way round. A user's password is stored only
// as a salted hash (cvlpassword.h); generated SQL shows the placeholder
// '<Password>', never the password or its hash. A password stored in clear
// by an older engine is accepted as it is and hashed at the next save.
//
// Objects reach the user and role lists, the built-in System user and the
// built-in roles through their root (cvlconfigroot.h); every grant and
// revoke of a role, every change of a user's Disabled flag and every change
// of the lists' membership advances the root's authorization generation,
// which invalidates the privilege answers cached on privileged objects.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/cvllockable.h"

namespace cvl {

class TCVLUser;
class TCVLRole;

/// The name of the built-in system user.
inline constexpr std::u16string_view kSystemUserName = u"System";
/// Users a configuration may hold.
inline constexpr int32_t kMaxUsers = 4096;

/// The common base of users and roles. Names pass the security-identifier
/// test; dependencies on an authorization are asked of the root's lists.
class TCVLAuthorization : public TCVLLockableConfigObject {
 public:
  explicit TCVLAuthorization(TCVLConfigRoot* OwnerConfig);

  std::u16string GetTypeName() const override;
  bool GetUseAttributes() const override;
  bool IsValidIdentifier(const std::u16string& Value) const override;
  void SetDependencies() override;
  void RenameDependencies(const std::u16string& NewName) override;
  void DeleteDependencies() override;
};

/// A non-owning list of all users and roles, which the root refreshes.
class TCVLAuthorizations : public TCVLConfigObjectsOf<TCVLAuthorization, TCVLConfigObjects> {
 public:
  explicit TCVLAuthorizations(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLAuthorization* GetAuthorization(int32_t Index) const;
};

/// One role granted to a user (a member of the user's UserRoles). Its name
/// is the role's name, found by the stored role identifier.
class TCVLUserRole : public TCVLConfigObject {
 public:
  explicit TCVLUserRole(TCVLConfigRoot* OwnerConfig);

  /// The granted role's name (error 401 when the role no longer exists).
  std::u16string GetName() const override;
  bool NameIs(std::u16string_view Name) const override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base record (no name), then RoleID and GrantedByName in both
  /// forms.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  /// The role in the root's role list (error 401 when it is missing).
  TCVLRole* GetRole() const;
  /// Takes the role's identifier; a different one marks the entry modified.
  void SetRole(TCVLRole* Value);
  int32_t GetRoleID() const noexcept { return FRoleID; }
  /// The grantor by name; the System user when no such user exists.
  TCVLUser* GetGrantedBy() const;
  /// Takes the user's name (System for null); a name different ignoring
  /// case marks the entry modified.
  void SetGrantedBy(TCVLUser* Value);
  const std::u16string& GetGrantedByName() const noexcept { return FGrantedByName; }
  /// The user that holds the grant (null for a detached entry).
  TCVLUser* GetGrantee() const;

 private:
  int32_t FRoleID = 0;
  std::u16string FGrantedByName;
};

/// The roles granted to one user; two entries granting one role are
/// duplicates.
class TCVLUserRoles : public TCVLConfigObjectsOf<TCVLUserRole, TCVLConfigObjects> {
 public:
  explicit TCVLUserRoles(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  /// Advances the root's authorization generation.
  void ObjectsChanged() override;
  TCVLUserRole* GetUserRole(int32_t Index) const;
};

/// A user of the engine.
class TCVLUser : public TCVLAuthorization {
 public:
  /// A user with MaxSessionCount 4096 and no roles.
  explicit TCVLUser(TCVLConfigRoot* OwnerConfig);
  ~TCVLUser() override;

  std::u16string GetTypeName() const override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// The user row of the configuration lock file for the user's slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  int32_t GetMemorySize() override;
  /// Also copies the password, its time stamp, Disabled, MaxSessionCount
  /// and the role grants; never the lock slot.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The lockable record, then Password, PasswordChanged, Disabled,
  /// LockSlot, MaxSessionCount and the role grants in both forms. A
  /// password held in clear is hashed first.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// PasswordChanged only from bodies of 2.04 and later.
  void Load(TCVLMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  /// False for the root's System user and for a disabled user; otherwise
  /// whether LoginPassword is the password, case counting and trailing
  /// blanks not.
  bool Login(const std::u16string& LoginPassword) const;
  /// Grants the role unless it is granted already; EffectiveUser is the
  /// grantor (System for null).
  void GrantRole(TCVLUser* EffectiveUser, TCVLRole* RoleToGrant);
  /// Takes the grant of the role away; nothing when it is not granted.
  void RevokeRole(TCVLRole* RoleToRevoke);
  bool HasBeenGrantedRole(const TCVLRole* Role) const;

  /// The stored form: a tagged hash, or a password in clear read from an
  /// older body (until the next save).
  const std::u16string& GetPassword() const;
  /// Error 100 for a blank password. A password other than the current one
  /// is hashed with the root's iteration count and stamps PasswordChanged.
  void SetPassword(const std::u16string& Value);
  /// Gives the user the root's AdminPassword (or its AdminPasswordHash) and
  /// stamps PasswordChanged (error 100 for a blank one, as SetPassword).
  /// The hash is made when the password is first needed (a check, a save,
  /// a copy), once per process for the same password and count: a stored
  /// configuration read over the new user replaces it unhashed.
  void SetDefaultAdminPassword();
  /// Stores Hash, a stored form that HashPassword made, as it is, and
  /// stamps PasswordChanged (EGeneralException when it is no such form).
  void SetPasswordHash(const std::u16string& Hash);
  /// Whether the stored password is a hash (false only for one in clear
  /// from an older body, or none).
  bool GetPasswordHashed() const;
  int64_t GetPasswordChanged() const noexcept { return FPasswordChanged; }
  bool GetDisabled() const noexcept { return FDisabled; }
  /// A different value marks the user modified and advances the root's
  /// authorization generation.
  void SetDisabled(bool Value);
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  int32_t GetMaxSessionCount() const noexcept { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t Value);
  TCVLUserRoles& GetUserRoles() const noexcept { return *FUserRoles; }

 private:
  /// Whether Value is the stored password (trailing blanks not counted).
  bool PasswordMatches(const std::u16string& Value) const;
  int32_t PasswordIterations() const;
  /// Makes the hash that SetDefaultAdminPassword left for later.
  void MakeDefaultPasswordHash() const;

  // Filled on first use while FDefaultPasswordPending (the root's default
  // administrator password, not hashed yet).
  mutable std::u16string FPassword;
  mutable bool FDefaultPasswordPending = false;
  int64_t FPasswordChanged = 0;
  bool FDisabled = false;
  int32_t FLockSlot = 0;
  int32_t FMaxSessionCount = kMaxUsers;
  std::unique_ptr<TCVLUserRoles> FUserRoles;
};

/// A role: a named group of privileges.
class TCVLRole : public TCVLAuthorization {
 public:
  explicit TCVLRole(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
};

/// The users of a configuration (at most 4096); a new user's name must not
/// be a role's.
class TCVLUsers : public TCVLConfigObjectsOf<TCVLUser, TCVLConfigObjects> {
 public:
  explicit TCVLUsers(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  int32_t MaximumObjectsAllowed() const override;
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const override;
  /// Refreshes the root's authorizations and advances its generation.
  void ObjectsChanged() override;
  TCVLUser* GetUser(int32_t Index) const;
};

/// The roles of a configuration; a new role's name must not be a user's.
class TCVLRoles : public TCVLConfigObjectsOf<TCVLRole, TCVLConfigObjects> {
 public:
  explicit TCVLRoles(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const override;
  void ObjectsChanged() override;
  TCVLRole* GetRole(int32_t Index) const;
};

}  // namespace cvl
