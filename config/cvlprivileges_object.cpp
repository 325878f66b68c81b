// Privileged objects: owners, grants, revokes, default grants, effective
// privileges and their cache, the dependencies on authorizations, the
// record; and the list that finds its members with regard to what a user
// may see.
#include "config/cvlprivileges.h"

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
// Keeps the owner and the grants of an object, works out what a user may do with it, and hides
// members of a list from users who may not see them. A finder passes the member it found to
// VisibleTo, which runs any pending dynamic creation and asks ObjectVisible; that reads the
// effective privileges, gathered from the grants unless the cache still fits. Changes to the
// grants made through this class clear the cache. Owners, grantees and grantors are held by name,
// so renaming or deleting an authorization means rewriting those names in the objects that use it.
constexpr int64_t kOwnerNameVersionRaw = 20000;  // 2.00 as a currency value
}  // namespace

TCVLPrivilegedConfigObject::TCVLPrivilegedConfigObject(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser)
    : TCVLLockableConfigObject(OwnerConfig), FPrivileges(std::make_unique<TCVLPrivileges>(OwnerConfig)) {
  // The list passes its modified state to its parent, so this link is what makes a changed grant
  // count as a change of the object.
  FPrivileges->SetParent(this);
  FOwnerName = OwnerUser ? OwnerUser->GetName() : std::u16string();
  // An empty owner name has a meaning of its own, an owner known only by identifier (see
  // GetOwner), so a new object must not start with one.
  if (FOwnerName.empty()) FOwnerName = kSystemUserName;
}

TCVLPrivilegedConfigObject::~TCVLPrivilegedConfigObject() = default;

std::u16string TCVLPrivilegedConfigObject::GetTypeName() const {
  return u"privileged object";
}

bool TCVLPrivilegedConfigObject::GetUseAttributes() const {
  return true;
}

void TCVLPrivilegedConfigObject::SetSystemObject(bool Value) {
  TCVLLockableConfigObject::SetSystemObject(Value);
  FPrivileges->SetSystemObject(Value);
}

void TCVLPrivilegedConfigObject::SetTemporary(bool Value) {
  TCVLLockableConfigObject::SetTemporary(Value);
  FPrivileges->SetTemporary(Value);
}

void TCVLPrivilegedConfigObject::SetTemporaryForSession(bool Value) {
  TCVLLockableConfigObject::SetTemporaryForSession(Value);
  FPrivileges->SetTemporaryForSession(Value);
}

void TCVLPrivilegedConfigObject::ResetReferences() {
  TCVLLockableConfigObject::ResetReferences();
  // The next question about privileges then goes through the grants again.
  ClearEffectivePrivileges();
}

void TCVLPrivilegedConfigObject::Reset() {
  TCVLLockableConfigObject::Reset();
  FPrivileges->Reset();
}

int32_t TCVLPrivilegedConfigObject::GetMemorySize() {
  return static_cast<int32_t>(int64_t{TCVLLockableConfigObject::GetMemorySize()} + StringSize(FOwnerName) +
                              FPrivileges->GetMemorySize());
}

// ---- The owner -----------------------------------------------------------------------------

TCVLUser* TCVLPrivilegedConfigObject::GetOwner() {
  TCVLConfigRoot* root = GetConfig();
  TCVLUsers* users = root ? root->GetUsers() : nullptr;
  if (!users) return nullptr;
  if (FOwnerName.empty()) {
    TCVLUser* owner = users->FindByID(FOwnerID, true);
    // The name is kept, so later calls take the lookup by name below and the identifier is no
    // longer used.
    if (owner) FOwnerName = owner->GetName();
    return owner;
  }
  if (TCVLUser* owner = users->FindByName(FOwnerName, false)) return owner;
  // The name is replaced in the object, so a user created later under the old name does not become
  // its owner.
  FOwnerName = kSystemUserName;
  return root->GetSystemUser();
}

void TCVLPrivilegedConfigObject::SetOwner(TCVLUser* Value) {
  const std::u16string name = Value ? Value->GetName() : std::u16string(kSystemUserName);
  // An owner name that differs only in case is the same owner and leaves the object unmodified.
  if (SameString(name, FOwnerName)) return;
  FOwnerName = name;
  SetModified(true);
}

void TCVLPrivilegedConfigObject::RemoveOwner(TCVLUser* OwnerToRemove) {
  // Only the ownership moves; grants made to or by this user stay. DeleteDependenciesToObject
  // deals with those.
  if (OwnerToRemove && SameString(FOwnerName, OwnerToRemove->GetName())) FOwnerName = kSystemUserName;
}

void TCVLPrivilegedConfigObject::UpdateOwner(TCVLUser* OwnerToUpdate, const std::u16string& NewName) {
  // The match is on the user's present name, so this must be called before the user itself takes
  // NewName.
  if (!OwnerToUpdate || !SameString(FOwnerName, OwnerToUpdate->GetName())) return;
  FOwnerName = NewName;
  ResetReferences();
}

// ---- Grants -----------------------------------------------------------------------------------

void TCVLPrivilegedConfigObject::GrantPrivilege(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo,
                                                int32_t PrivilegeToGrant) {
  if (!GrantTo) return;
  // A grant that already exists keeps its first grantor, even when EffectiveUser is someone else.
  for (int32_t i = 0; i < FPrivileges->GetCount(); ++i) {
    const TCVLPrivilege* existing = FPrivileges->GetPrivilege(i);
    if (existing->GetNumber() == PrivilegeToGrant &&
        SameString(existing->GetGrantedToName(), GrantTo->GetName()))
      return;
  }
  auto privilege = std::make_unique<TCVLPrivilege>(GetConfig());
  privilege->SetNumber(PrivilegeToGrant);
  privilege->SetGrantedTo(GrantTo);
  privilege->SetGrantedBy(EffectiveUser);
  FPrivileges->Add(privilege.get());
  // Released only once Add has returned, so an exception from Add frees the new grant instead of
  // leaking it.
  privilege.release();
  // A cached set can still match by user and generation, so without this the new grant would not
  // count for that user.
  ClearEffectivePrivileges();
}

void TCVLPrivilegedConfigObject::GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) {
  // Numbers 0 to 10 become eleven separate grants; "All" (11) is not stored as a grant of its own.
  for (int32_t number = kPrivilegeSelect; number <= kPrivilegeExecute; ++number)
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

void TCVLPrivilegedConfigObject::GrantRestrictedPrivileges(TCVLUser* EffectiveUser,
                                                           TCVLAuthorization* GrantTo) {
  // Numbers 0 to 3 only: Select, Insert, Update and Delete.
  for (int32_t number = kPrivilegeSelect; number <= kPrivilegeDelete; ++number)
    GrantPrivilege(EffectiveUser, GrantTo, number);
}

// Fills in the grants by kind of object. With an empty list and both roles present, an ordinary
// object owned by some user gets 11 each for System, the admin role and the owner plus 4 for the
// public role, 37 in all. A system object gets 11 for System and 4 for each of the two roles, 19
// in all.
void TCVLPrivilegedConfigObject::GrantDefaultPrivileges() {
  TCVLConfigRoot* root = GetConfig();
  if (!root) return;
  TCVLUser* system = root->GetSystemUser();
  if (!GetSystemObject()) {
    // When System is the owner, its grants come from the owner's line below, so they are not asked
    // for twice.
    if (!SameString(FOwnerName, kSystemUserName)) GrantAllPrivileges(system, system);
    GrantAllPrivileges(system, root->GetAdminRole());
    GrantAllPrivileges(system, GetOwner());
  } else {
    GrantAllPrivileges(system, system);
    GrantRestrictedPrivileges(system, root->GetAdminRole());
  }
  GrantRestrictedPrivileges(system, root->GetPublicRole());
}

void TCVLPrivilegedConfigObject::GrantOwnerPrivileges() {
  TCVLUser* system = GetConfig() ? GetConfig()->GetSystemUser() : nullptr;
  // Without a configuration root GetOwner gives null, and GrantPrivilege then does nothing.
  GrantAllPrivileges(system, GetOwner());
}

void TCVLPrivilegedConfigObject::RevokePrivilege(TCVLAuthorization* WasGrantedTo, int32_t PrivilegeToRevoke) {
  if (!WasGrantedTo) return;
  for (int32_t i = 0; i < FPrivileges->GetCount(); ++i) {
    TCVLPrivilege* privilege = FPrivileges->GetPrivilege(i);
    if (privilege->GetNumber() != PrivilegeToRevoke ||
        !SameString(privilege->GetGrantedToName(), WasGrantedTo->GetName()))
      continue;
    // The grant leaves the list before it is freed, so the list does not keep a pointer to a
    // deleted object.
    FPrivileges->Delete(i);
    delete privilege;
    ClearEffectivePrivileges();
    // One match is enough, because GrantPrivilege does not add a second grant of the same number
    // to the same grantee. Returning also avoids going on with an index that Delete has shifted.
    return;
  }
}

void TCVLPrivilegedConfigObject::RevokeAllPrivileges(TCVLAuthorization* WasGrantedTo) {
  for (int32_t number = kPrivilegeSelect; number <= kPrivilegeExecute; ++number)
    RevokePrivilege(WasGrantedTo, number);
}

// ---- Effective privileges ----------------------------------------------------------------------

void TCVLPrivilegedConfigObject::SetEffectivePrivileges(TCVLUser* EffectiveUser) {
  const uint64_t generation = GetConfig() ? GetConfig()->GetAuthorizationGeneration() : 0;
  const int32_t userID = EffectiveUser ? EffectiveUser->GetID() : 0;
  // All three must match: the cache is filled, it belongs to this user, and no authorization
  // change has moved the root's generation since.
  if (FEffectivePrivilegesSet && FEffectiveUserID == userID && FEffectiveGeneration == generation) return;
  FEffectivePrivilegesSet = true;
  FEffectiveUserID = userID;
  FEffectiveGeneration = generation;
  // The cache is marked as filled and emptied before the test below, so a null or disabled user
  // gets a cached empty set rather than the bits of the user before.
  FEffectivePrivileges = 0;
  if (!EffectiveUser || EffectiveUser->GetDisabled()) return;
  for (int32_t i = 0; i < FPrivileges->GetCount(); ++i) {
    const TCVLPrivilege* privilege = FPrivileges->GetPrivilege(i);
    // The grantee is looked up by name. When no user or role has that name the result is null,
    // both casts fail and the grant gives nothing.
    TCVLAuthorization* grantee = privilege->GetGrantedTo();
    bool holds = false;
    if (auto* user = dynamic_cast<TCVLUser*>(grantee)) {
      holds = user->GetID() == userID;
    } else if (auto* role = dynamic_cast<TCVLRole*>(grantee)) {
      holds = EffectiveUser->HasBeenGrantedRole(role);
    }
    // Grants only add bits; none takes one away. Select granted to the user gives 1, and Update
    // granted to one of the user's roles makes it 1 | 4 = 5.
    if (holds) SetPrivilege(FEffectivePrivileges, privilege->GetNumber());
  }
}

int32_t TCVLPrivilegedConfigObject::GetEffectivePrivileges(TCVLUser* EffectiveUser) {
  // Only one user's set is kept, so asking for two users in turn goes through the grants each
  // time.
  SetEffectivePrivileges(EffectiveUser);
  return FEffectivePrivileges;
}

bool TCVLPrivilegedConfigObject::CheckPrivilege(TCVLUser* EffectiveUser, int32_t PrivilegeToCheck) {
  return PrivilegeSet(GetEffectivePrivileges(EffectiveUser), PrivilegeToCheck);
}

bool TCVLPrivilegedConfigObject::ObjectVisible(TCVLUser* EffectiveUser) {
  // Runs before the privileges are read, so that grants made by an override of DynamicallyCreate
  // count in the answer.
  CheckDynamicCreation();
  const int32_t privileges = GetEffectivePrivileges(EffectiveUser);
  // Other privileges do not make an object visible: a user with only Insert holds the set 2, which
  // has neither bit 0 nor bit 10.
  return PrivilegeSet(privileges, kPrivilegeSelect) || PrivilegeSet(privileges, kPrivilegeExecute);
}

// ---- Dynamic creation and states ------------------------------------------------------------------

void TCVLPrivilegedConfigObject::DynamicallyCreate() {
  // The flag is private, so an override has to call this base method; otherwise
  // CheckDynamicCreation would run the creation again at each check. An override that may look the
  // object up again should call it first, to avoid being entered a second time.
  FDynamicallyCreated = true;
}

void TCVLPrivilegedConfigObject::CheckDynamicCreation() {
  if (FDynamicCreation && !FDynamicallyCreated) DynamicallyCreate();
}

void TCVLPrivilegedConfigObject::StartTransaction() {
  // A state is a flag and not a count: after two starts a single EndTransaction clears it. The
  // other pairs below work the same way, and different states can be set together.
  FObjectState.Include(TCVLObjectState::osInTransaction);
}

void TCVLPrivilegedConfigObject::EndTransaction() {
  FObjectState.Exclude(TCVLObjectState::osInTransaction);
}

void TCVLPrivilegedConfigObject::StartBatchUpdate() {
  FObjectState.Include(TCVLObjectState::osInBatchUpdate);
}

void TCVLPrivilegedConfigObject::EndBatchUpdate() {
  FObjectState.Exclude(TCVLObjectState::osInBatchUpdate);
}

void TCVLPrivilegedConfigObject::StartRepair() {
  FObjectState.Include(TCVLObjectState::osInRepair);
}

void TCVLPrivilegedConfigObject::EndRepair() {
  FObjectState.Exclude(TCVLObjectState::osInRepair);
}

void TCVLPrivilegedConfigObject::StartUpdatingCheckSum() {
  FObjectState.Include(TCVLObjectState::osUpdatingCheckSum);
}

void TCVLPrivilegedConfigObject::EndUpdatingCheckSum() {
  FObjectState.Exclude(TCVLObjectState::osUpdatingCheckSum);
}

// ---- Dependencies on authorizations ----------------------------------------------------------------

void TCVLPrivilegedConfigObject::AddDependenciesToObject(TCVLConfigObject& Object) {
  // Owners, grantees and grantors are users or roles, so an object of another class cannot be one
  // and needs no scan.
  if (!dynamic_cast<TCVLAuthorization*>(&Object)) return;
  const std::u16string name = Object.GetName();
  bool depends = SameString(FOwnerName, name);
  // Stops at the first match, since one use is enough to make this object a dependent.
  for (int32_t i = 0; i < FPrivileges->GetCount() && !depends; ++i) {
    const TCVLPrivilege* privilege = FPrivileges->GetPrivilege(i);
    depends =
        SameString(privilege->GetGrantedToName(), name) || SameString(privilege->GetGrantedByName(), name);
  }
  if (depends) Object.GetDependencies().Add(this);
}

void TCVLPrivilegedConfigObject::RenameDependenciesToObject(TCVLConfigObject& Object,
                                                            const std::u16string& NewName) {
  if (!dynamic_cast<TCVLAuthorization*>(&Object)) return;
  // The old name is what the owner and the grants are matched against, so this has to run before
  // Object itself is renamed.
  const std::u16string name = Object.GetName();
  if (SameString(FOwnerName, name)) {
    FOwnerName = NewName;
    SetModified(true);
  }
  for (int32_t i = 0; i < FPrivileges->GetCount(); ++i) {
    TCVLPrivilege* privilege = FPrivileges->GetPrivilege(i);
    // Two separate tests, because one grant can name the same user as both grantee and grantor.
    if (SameString(privilege->GetGrantedToName(), name)) privilege->SetGrantedToName(NewName);
    if (SameString(privilege->GetGrantedByName(), name)) privilege->SetGrantedByName(NewName);
  }
  ClearEffectivePrivileges();
}

void TCVLPrivilegedConfigObject::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  if (!dynamic_cast<TCVLAuthorization*>(&Object)) return;
  const std::u16string name = Object.GetName();
  if (SameString(FOwnerName, name)) {
    FOwnerName = kSystemUserName;
    SetModified(true);
  }
  // Runs from the end so that a removal does not shift a grant still to be visited. Of grants 0 to
  // 3, removing 2 moves 3 into its place, and 3 has been handled already.
  for (int32_t i = FPrivileges->GetCount() - 1; i >= 0; --i) {
    TCVLPrivilege* privilege = FPrivileges->GetPrivilege(i);
    if (SameString(privilege->GetGrantedToName(), name)) {
      FPrivileges->Delete(i);
      delete privilege;
    } else if (SameString(privilege->GetGrantedByName(), name)) {
      // A grant outlives its grantor: the grantee keeps the privilege and System takes the
      // grantor's place.
      privilege->SetGrantedByName(std::u16string(kSystemUserName));
    }
  }
  ClearEffectivePrivileges();
}

// ---- Copying, validating and the record ----------------------------------------------------------

void TCVLPrivilegedConfigObject::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLLockableConfigObject::Assign(FromObject, CopyReferences);
  auto* source = dynamic_cast<TCVLPrivilegedConfigObject*>(&FromObject);
  // Another class of source has no owner or grants to copy, and assigning an object to itself must
  // not make the list copy from itself.
  if (!source || source == this) return;
  FOwnerName = source->FOwnerName;
  FPrivileges->Assign(*source->FPrivileges, CopyReferences);
}

void TCVLPrivilegedConfigObject::Validate() {
  TCVLLockableConfigObject::Validate();
  FPrivileges->Validate();
}

void TCVLPrivilegedConfigObject::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLLockableConfigObject::Save(Stream, CRCOnly);
  // The owner and the grants therefore have no effect on a check sum made from the short form.
  if (CRCOnly) return;
  // Raw versions count ten-thousandths: 1.99 is 19900 and takes the identifier branch, 2.00 is
  // 20000 and takes the name. Load has to make the same choice, or the fields after this one are
  // read from the wrong place.
  if (GetConfigVersion().Raw() >= kOwnerNameVersionRaw) {
    if (FOwnerName.empty()) {
      // An owner read by identifier from an older body: its name, or
      // System's when no user has the identifier (never an empty name).
      TCVLUsers* users = GetConfig() ? GetConfig()->GetUsers() : nullptr;
      // Asked without raising, so an identifier no user has does not stop the save.
      TCVLUser* owner = users ? users->FindByID(FOwnerID, false) : nullptr;
      FOwnerName = owner ? owner->GetName() : std::u16string(kSystemUserName);
    }
    Stream.WriteString(FOwnerName, 0, false, 0);
  } else {
    TCVLUser* owner = GetOwner();
    // The loaded identifier is written back when GetOwner gives null, as it does without a list of
    // users.
    Stream.WriteInteger(owner ? owner->GetID() : FOwnerID);
  }
  FPrivileges->Save(Stream, false);
}

void TCVLPrivilegedConfigObject::Load(TCVLMemoryStream& Stream) {
  TCVLLockableConfigObject::Load(Stream);
  if (GetConfigVersion().Raw() >= kOwnerNameVersionRaw) {
    // An empty name is no user's: System owns the object, as when a name no
    // user has is asked for (there is no identifier to find one by).
    FOwnerName = ReadCheckedString(Stream);
    if (FOwnerName.empty()) FOwnerName = kSystemUserName;
  } else {
    // An older body stores the owner's identifier; the name follows from
    // it here when the user is known, else when the owner is first asked.
    FOwnerID = ReadCheckedInteger(Stream);
    // A name left from before the load would win over the identifier in GetOwner, so it is dropped
    // first.
    FOwnerName.clear();
    TCVLUsers* users = GetConfig() ? GetConfig()->GetUsers() : nullptr;
    if (TCVLUser* owner = users ? users->FindByID(FOwnerID, false) : nullptr) FOwnerName = owner->GetName();
  }
  FPrivileges->Load(Stream);
  // The cached set was worked out from the grants just replaced.
  ClearEffectivePrivileges();
}

// ---- Lists of privileged objects ------------------------------------------------------------------

TCVLPrivilegedConfigObjects::TCVLPrivilegedConfigObjects(TCVLConfigRoot* OwnerConfig, bool OwnsObjects)
    : TCVLConfigObjects(OwnerConfig, OwnsObjects) {}

// A list that makes its own members overrides this; with the null given here GetNewObject raises
// its error.
TCVLConfigObject* TCVLPrivilegedConfigObjects::CreateObject(TCVLUser* /*OwnerUser*/) {
  return nullptr;
}

TCVLConfigObject* TCVLPrivilegedConfigObjects::GetNewObject(TCVLUser* OwnerUser) {
  TCVLConfigObject* object = CreateObject(OwnerUser);
  if (!object) throw EGeneralException(u"This list makes no objects of its own");
  object->SetParent(this);
  // The new member takes over the list's flags, and a privileged object hands them on to its own
  // grants. It is not added to the list here; that is left to the caller.
  object->SetSystemObject(GetSystemObject());
  object->SetTemporary(GetTemporary());
  object->SetTemporaryForSession(GetTemporaryForSession());
  return object;
}

bool TCVLPrivilegedConfigObjects::VisibleTo(TCVLConfigObject& Found, TCVLUser* EffectiveUser) {
  TCVLPrivilegedConfigObject* privileged = Found.AsPrivileged();
  // A member that is not privileged has no grants to test, so it is visible to everyone.
  if (!privileged) return true;
  // Needed here as well as in ObjectVisible, which is not reached when EffectiveUser is null.
  privileged->CheckDynamicCreation();
  // A null user means no filtering here, whereas GetEffectivePrivileges gives a null user an empty
  // set. The null test must therefore come first.
  return !EffectiveUser || privileged->ObjectVisible(EffectiveUser);
}

TCVLConfigObject* TCVLPrivilegedConfigObjects::FindByID(int32_t SearchID, TCVLUser* EffectiveUser,
                                                        bool RaiseException) {
  // Always asked to raise, so the result can be dereferenced below without a null test.
  TCVLConfigObject* found = TCVLConfigObjects::FindByID(SearchID, true);
  if (VisibleTo(*found, EffectiveUser)) return found;
  // The same error as for an identifier that does not exist, so the caller is not told that a
  // hidden member is there.
  if (RaiseException) ObjectIDNotFoundError(SearchID);
  return nullptr;
}

TCVLConfigObject* TCVLPrivilegedConfigObjects::FindByName(const std::u16string& SearchName,
                                                          TCVLUser* EffectiveUser, bool RaiseException) {
  TCVLConfigObject* found = TCVLConfigObjects::FindByName(SearchName, RaiseException);
  // Without RaiseException a missing name gives null, which must be returned before VisibleTo
  // dereferences it.
  if (!found || VisibleTo(*found, EffectiveUser)) return found;
  if (RaiseException) ObjectNameNotFoundError(SearchName);
  return nullptr;
}

TCVLConfigObject* TCVLPrivilegedConfigObjects::FindByInternalName(const std::u16string& SearchName,
                                                                  TCVLUser* EffectiveUser,
                                                                  bool RaiseException) {
  TCVLConfigObject* found = TCVLConfigObjects::FindByInternalName(SearchName, RaiseException);
  // Null and hidden members are handled as in FindByName; only the name searched differs.
  if (!found || VisibleTo(*found, EffectiveUser)) return found;
  if (RaiseException) ObjectNameNotFoundError(SearchName);
  return nullptr;
}

}  // namespace cvl
