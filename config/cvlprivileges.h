// Privileges and privileged objects.
//
// Database definitions, stores and the catalog's schemas, tables, views and
// routines are privileged objects: each has an owner (a user, stored by
// name) and a list of privileges granted to users and roles, and answers
// whether a user may see it or perform an operation on it. A privilege set
// is an Integer with bit n set for privilege n (0 Select to 10 Execute; 11
// "All" is only a name statements use).
//
// A user's effective privileges on an object are worked out from the grants
// to the user and to the roles granted to the user, and cached for one user
// at a time; the cache is valid only for the root's authorization
// generation (cvlconfigroot.h), so role grants and revokes, disabling a user
// and dropping an authorization invalidate it as object grants do. There is
// no shortcut for particular users: administrators get their rights from
// their grants, and callers that let them pass do so themselves. A disabled
// user holds no privileges.
//
// Grantees, grantors and owners are kept by name and looked up in the
// root's lists on each use, so no pointer outlives an authorization.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlusers.h"
#include "foundation/cvlset.h"

namespace cvl {

/// Privilege numbers.
inline constexpr int32_t kPrivilegeSelect = 0;
inline constexpr int32_t kPrivilegeInsert = 1;
inline constexpr int32_t kPrivilegeUpdate = 2;
inline constexpr int32_t kPrivilegeDelete = 3;
inline constexpr int32_t kPrivilegeCreate = 4;
inline constexpr int32_t kPrivilegeAlter = 5;
inline constexpr int32_t kPrivilegeDrop = 6;
inline constexpr int32_t kPrivilegeMaintain = 7;
inline constexpr int32_t kPrivilegeBackup = 8;
inline constexpr int32_t kPrivilegeRestore = 9;
inline constexpr int32_t kPrivilegeExecute = 10;
inline constexpr int32_t kPrivilegeAll = 11;

/// "Select" to "All" for 0 to 11; empty otherwise.
std::u16string GetPrivilegeName(int32_t Number);
/// The number of the name ignoring case; -1 for none.
int32_t GetPrivilegeNumber(const std::u16string& Name);
/// Whether bit Number of Privileges is set (false outside 0 to 31).
bool PrivilegeSet(int32_t Privileges, int32_t Number);
/// Sets bit Number of Privileges (nothing outside 0 to 31).
void SetPrivilege(int32_t& Privileges, int32_t Number);

/// One privilege granted on an object; its name is the privilege's name.
class TCVLPrivilege : public TCVLConfigObject {
 public:
  explicit TCVLPrivilege(TCVLConfigRoot* OwnerConfig);

  std::u16string GetName() const override;
  bool NameIs(std::u16string_view Name) const override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  /// Also error 100 for a number outside 0 to 11.
  void Validate() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base record (no name), then Number, GrantedToName and
  /// GrantedByName in both forms.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// A number outside 0 to 11 is a damaged record (error 100).
  void Load(TCVLMemoryStream& Stream) override;

  int32_t GetNumber() const noexcept { return FNumber; }
  void SetNumber(int32_t Value);
  /// The grantee by name among the root's users, then its roles; null when
  /// there is none.
  TCVLAuthorization* GetGrantedTo() const;
  void SetGrantedTo(TCVLAuthorization* Value);
  const std::u16string& GetGrantedToName() const noexcept { return FGrantedToName; }
  void SetGrantedToName(const std::u16string& Value);
  /// The grantor by name; the System user when no such user exists.
  TCVLUser* GetGrantedBy() const;
  /// Takes the user's name (System for null).
  void SetGrantedBy(TCVLUser* Value);
  const std::u16string& GetGrantedByName() const noexcept { return FGrantedByName; }
  void SetGrantedByName(const std::u16string& Value);

 private:
  int32_t FNumber = 0;
  std::u16string FGrantedToName;
  std::u16string FGrantedByName;
};

/// The privileges granted on one object; its modified flag is the object's.
/// Two privileges of one number to one grantee (ignoring case) are
/// duplicates.
class TCVLPrivileges : public TCVLConfigObjectsOf<TCVLPrivilege, TCVLConfigObjects> {
 public:
  explicit TCVLPrivileges(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  bool GetModified() const override;
  /// Always passes true to the parent object.
  void SetModified(bool Value) override;
  TCVLConfigObject* CreateObject() override;
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  TCVLPrivilege* GetPrivilege(int32_t Index) const;
};

/// What the engine does to a privileged object at the moment.
enum class TCVLObjectState : uint8_t {
  osInTransaction = 0,
  osInBatchUpdate = 1,
  osInRepair = 2,
  osUpdatingCheckSum = 3,
  /// VERIFY TABLE: the table's files open with headers whose counts the
  /// files cannot hold, so that the verify reports them.
  osInVerify = 4
};
using TCVLObjectStates = TCVLSet<TCVLObjectState>;

/// The kinds of privileged configuration objects.
enum class TCVLPrivilegedConfigObjectType : uint8_t { otDatabase = 0, otStore = 1 };

/// An object with an owner and granted privileges.
class TCVLPrivilegedConfigObject : public TCVLLockableConfigObject {
 public:
  /// OwnerUser may be null: the owner is then the System user (by name).
  explicit TCVLPrivilegedConfigObject(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser = nullptr);
  ~TCVLPrivilegedConfigObject() override;

  std::u16string GetTypeName() const override;
  TCVLPrivilegedConfigObject* AsPrivileged() noexcept override { return this; }
  bool GetUseAttributes() const override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// Also clears the privilege cache.
  void ResetReferences() override;
  void Reset() override;
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  int32_t GetMemorySize() override;
  /// Also copies the owner's name and the privileges.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The lockable record; then, in the full form only, the owner (its name
  /// from 2.00 on, its identifier before) and the privileges.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// The name, then the privileges.
  void Validate() override;

  /// Runs once when DynamicCreation is set; the base marks it done.
  virtual void DynamicallyCreate();
  virtual void GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo);
  virtual void GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo);
  virtual void StartTransaction();
  virtual void EndTransaction();
  virtual void StartBatchUpdate();
  virtual void EndBatchUpdate();
  virtual void StartRepair();
  virtual void EndRepair();
  virtual void StartUpdatingCheckSum();
  virtual void EndUpdatingCheckSum();

  /// Grants the privilege unless GrantTo holds it already; EffectiveUser is
  /// the grantor (System for null).
  void GrantPrivilege(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo, int32_t PrivilegeToGrant);
  /// The grants of a new object, all by the System user.
  void GrantDefaultPrivileges();
  /// Every privilege to the owner, granted by the System user.
  void GrantOwnerPrivileges();
  void RevokePrivilege(TCVLAuthorization* WasGrantedTo, int32_t PrivilegeToRevoke);
  void RevokeAllPrivileges(TCVLAuthorization* WasGrantedTo);
  /// Whether the user holds Select or Execute.
  bool ObjectVisible(TCVLUser* EffectiveUser);
  bool CheckPrivilege(TCVLUser* EffectiveUser, int32_t PrivilegeToCheck);
  /// The user's privilege set, worked out anew unless cached for this user
  /// and generation.
  int32_t GetEffectivePrivileges(TCVLUser* EffectiveUser);
  void CheckDynamicCreation();
  /// The System user becomes the owner when OwnerToRemove is the owner
  /// (not marked modified).
  void RemoveOwner(TCVLUser* OwnerToRemove);
  /// The owner's name becomes NewName when OwnerToUpdate is the owner (not
  /// marked modified).
  void UpdateOwner(TCVLUser* OwnerToUpdate, const std::u16string& NewName);

  /// The owner by name; a name no user has becomes System's. With no name
  /// (a body older than 2.00) the owner is found by identifier (error 401).
  TCVLUser* GetOwner();
  void SetOwner(TCVLUser* Value);
  const std::u16string& GetOwnerName() const noexcept { return FOwnerName; }
  int32_t GetOwnerID() const noexcept { return FOwnerID; }
  TCVLPrivileges& GetPrivileges() const noexcept { return *FPrivileges; }
  bool GetDynamicCreation() const noexcept { return FDynamicCreation; }
  void SetDynamicCreation(bool Value) noexcept { FDynamicCreation = Value; }
  bool GetDynamicallyCreated() const noexcept { return FDynamicallyCreated; }
  TCVLObjectStates GetObjectState() const noexcept { return FObjectState; }
  void SetObjectState(TCVLObjectStates Value) noexcept { FObjectState = Value; }
  int32_t GetManagerHandle() const noexcept { return FManagerHandle; }
  void SetManagerHandle(int32_t Value) noexcept { FManagerHandle = Value; }
  /// Whether a privilege set is cached (for GetEffectiveUserID).
  bool GetEffectivePrivilegesSet() const noexcept { return FEffectivePrivilegesSet; }
  int32_t GetEffectiveUserID() const noexcept { return FEffectiveUserID; }

 protected:
  void ClearEffectivePrivileges() noexcept { FEffectivePrivilegesSet = false; }

 private:
  void SetEffectivePrivileges(TCVLUser* EffectiveUser);

  bool FDynamicCreation = false;
  bool FDynamicallyCreated = false;
  int32_t FOwnerID = 0;
  std::u16string FOwnerName;
  std::unique_ptr<TCVLPrivileges> FPrivileges;
  int32_t FEffectiveUserID = 0;
  bool FEffectivePrivilegesSet = false;
  uint64_t FEffectiveGeneration = 0;  ///< the root's generation the cache belongs to
  int32_t FEffectivePrivileges = 0;
  TCVLObjectStates FObjectState;
  int32_t FManagerHandle = 0;
};

/// A list of privileged objects, found with regard to what a user may see.
class TCVLPrivilegedConfigObjects : public TCVLConfigObjects {
 public:
  explicit TCVLPrivilegedConfigObjects(TCVLConfigRoot* OwnerConfig, bool OwnsObjects = true);

  using TCVLConfigObjects::CreateObject;
  using TCVLConfigObjects::FindByID;
  using TCVLConfigObjects::FindByInternalName;
  using TCVLConfigObjects::FindByName;
  using TCVLConfigObjects::GetNewObject;

  /// One new member owned by OwnerUser; null in the base.
  virtual TCVLConfigObject* CreateObject(TCVLUser* OwnerUser);
  /// CreateObject with the owner, then parent and flags as GetNewObject.
  virtual TCVLConfigObject* GetNewObject(TCVLUser* OwnerUser);
  /// Error 401 for an identifier no member has, whatever RaiseException
  /// says. A member the effective user cannot see is not found: error 401
  /// with RaiseException, null without.
  virtual TCVLConfigObject* FindByID(int32_t SearchID, TCVLUser* EffectiveUser, bool RaiseException);
  /// Error 401 for a missing or invisible member only with RaiseException;
  /// null otherwise.
  virtual TCVLConfigObject* FindByName(const std::u16string& SearchName, TCVLUser* EffectiveUser,
                                       bool RaiseException);
  virtual TCVLConfigObject* FindByInternalName(const std::u16string& SearchName, TCVLUser* EffectiveUser,
                                               bool RaiseException);

 private:
  /// Runs the found member's dynamic creation; whether EffectiveUser (all
  /// users when null) may see it.
  static bool VisibleTo(TCVLConfigObject& Found, TCVLUser* EffectiveUser);
};

/// A list of privileged objects all of the class TMember: the finders with
/// an effective user and the new member with an owner answer TMember too.
template <typename TMember, typename TBase = TCVLPrivilegedConfigObjects>
class TCVLPrivilegedObjectsOf : public TCVLConfigObjectsOf<TMember, TBase> {
  using TTyped = TCVLConfigObjectsOf<TMember, TBase>;

 public:
  using TTyped::FindByID;
  using TTyped::FindByInternalName;
  using TTyped::FindByName;
  using TTyped::GetNewObject;
  using TTyped::TTyped;

  TMember* GetNewObject(TCVLUser* OwnerUser) override {
    return static_cast<TMember*>(TBase::GetNewObject(OwnerUser));
  }
  TMember* FindByID(int32_t SearchID, TCVLUser* EffectiveUser, bool RaiseException) override {
    return static_cast<TMember*>(TBase::FindByID(SearchID, EffectiveUser, RaiseException));
  }
  TMember* FindByName(const std::u16string& SearchName, TCVLUser* EffectiveUser,
                      bool RaiseException) override {
    return static_cast<TMember*>(TBase::FindByName(SearchName, EffectiveUser, RaiseException));
  }
  TMember* FindByInternalName(const std::u16string& SearchName, TCVLUser* EffectiveUser,
                              bool RaiseException) override {
    return static_cast<TMember*>(TBase::FindByInternalName(SearchName, EffectiveUser, RaiseException));
  }
};

}  // namespace cvl
