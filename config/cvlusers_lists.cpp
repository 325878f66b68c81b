// Roles, granted roles and the user, role and granted-role lists: the
// shared name space of users and roles, the grant records, their
// dependencies and their SQL text.
#include "config/cvlconfigroot.h"
#include "config/cvlusers.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

/// The root's list of the other kind of authorization, if any.
TCVLConfigObjects* OtherList(const TCVLConfigObject& List, bool Roles) {
  // A list that is not attached to a configuration root yields null, and the callers then skip the
  // check across kinds.
  TCVLConfigRoot* root = List.GetConfig();
  if (!root) return nullptr;
  TCVLConfigObjects* other = nullptr;
  if (Roles)
    other = root->GetRoles();
  else
    other = root->GetUsers();
  // Null also when the root's list is the very list being checked, so a list is not compared with
  // itself as if it were the other kind.
  return other == &List ? nullptr : other;
}

/// Error 400 when a member of List other than Except is named Name.
void CheckNameFree(const TCVLConfigObjects& List, const TCVLConfigObject* Except,
                   const std::u16string& Name) {
  // Except is matched by address, not by name, so an object being renamed does not clash with
  // itself while another member of the same name still does.
  for (int32_t i = 0; i < List.GetCount(); ++i) {
    const TCVLConfigObject& member = *List.GetObject(i);
    if (&member != Except && SameString(member.GetName(), Name)) List.DuplicateObjectError(member);
  }
}

/// A change of the user or the role list's membership: the root lists every
/// authorization afresh and advances its authorization generation.
void AuthorizationListChanged(TCVLConfigRoot* Root) {
  if (!Root) return;
  Root->RefreshAuthorizations();
  Root->AuthorizationsChanged();
}

}  // namespace

// ---- Granted roles -----------------------------------------------------------------------

TCVLUserRole::TCVLUserRole(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

// A grant stores only the role's identifier and reads the name from the role on each call. A
// renamed role therefore shows its new name here without any change to the grant; a role that is
// not found gives an empty name.
std::u16string TCVLUserRole::GetName() const {
  TCVLRole* role = GetRole();
  return role ? role->GetName() : std::u16string();
}

bool TCVLUserRole::NameIs(std::u16string_view Name) const {
  return SameString(GetName(), Name);
}

// The name belongs to the role and may be empty when the role is not found, so a grant need not
// have one.
bool TCVLUserRole::GetNameRequired() const {
  return false;
}

std::u16string TCVLUserRole::GetTypeName() const {
  return u"granted role";
}

TCVLRole* TCVLUserRole::GetRole() const {
  TCVLRoles* roles = GetConfig() ? GetConfig()->GetRoles() : nullptr;
  if (!roles) return nullptr;
  return roles->FindByID(FRoleID, true);
}

// Only the identifier is kept, never the pointer, and a null role is stored as 0. Setting the role
// already held leaves the modified mark alone.
void TCVLUserRole::SetRole(TCVLRole* Value) {
  const int32_t id = Value ? Value->GetID() : 0;
  if (id == FRoleID) return;
  FRoleID = id;
  SetModified(true);
}

// The grantor is kept by name. When no user has that name, the root's system user stands in, so
// without a root the result is null.
TCVLUser* TCVLUserRole::GetGrantedBy() const {
  TCVLConfigRoot* root = GetConfig();
  if (!root) return nullptr;
  if (TCVLUsers* users = root->GetUsers()) {
    if (TCVLUser* user = users->FindByName(FGrantedByName, false)) return user;
  }
  return root->GetSystemUser();
}

// A null user means the system user. An empty stored grantor is overwritten even when the new name
// compares equal, which also marks the grant modified.
void TCVLUserRole::SetGrantedBy(TCVLUser* Value) {
  const std::u16string name = Value ? Value->GetName() : std::u16string(kSystemUserName);
  if (SameString(name, FGrantedByName) && !FGrantedByName.empty()) return;
  FGrantedByName = name;
  SetModified(true);
}

// The grantee is found two levels up: the grant's parent is the list, and the list's parent is the
// user. A grant outside a list, or in a list that no user holds, has no grantee.
TCVLUser* TCVLUserRole::GetGrantee() const {
  return GetParent() ? dynamic_cast<TCVLUser*>(GetParent()->GetParent()) : nullptr;
}

// The dependent object reported is the grantee, not the grant. The role is matched by kind and
// identifier, the grantor by kind and name. With role 5 granted to a user, asking for the
// dependencies on role 5 adds that user.
void TCVLUserRole::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLUser* grantee = GetGrantee();
  if (!grantee) return;
  const bool grantedRole = dynamic_cast<TCVLRole*>(&Object) && Object.GetID() == FRoleID;
  const bool grantor = dynamic_cast<TCVLUser*>(&Object) && SameString(Object.GetName(), FGrantedByName);
  if (grantedRole || grantor) Object.GetDependencies().Add(grantee);
}

// Only the grantor's name has to follow a rename, since the role is referenced by identifier.
// Object must still carry its old name at this point, because that name is compared with the
// stored one.
void TCVLUserRole::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  if (!dynamic_cast<TCVLUser*>(&Object) || !SameString(Object.GetName(), FGrantedByName)) return;
  FGrantedByName = NewName;
  SetModified(true);
}

// A grant outlives its grantor: it passes to the system user instead of being removed.
void TCVLUserRole::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  if (!dynamic_cast<TCVLUser*>(&Object) || !SameString(Object.GetName(), FGrantedByName)) return;
  FGrantedByName = kSystemUserName;
  SetModified(true);
}

void TCVLUserRole::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLConfigObject::Assign(FromObject, CopyReferences);
  if (auto* source = dynamic_cast<TCVLUserRole*>(&FromObject)) {
    FRoleID = source->FRoleID;
    FGrantedByName = source->FGrantedByName;
  }
}

// The base record comes first, then the role identifier and the grantor's name; Load has to read
// them in exactly this order.
void TCVLUserRole::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FRoleID);
  Stream.WriteString(FGrantedByName, 0, false, 0);
}

void TCVLUserRole::Load(TCVLMemoryStream& Stream) {
  TCVLConfigObject::Load(Stream);
  FRoleID = ReadCheckedInteger(Stream);
  FGrantedByName = ReadCheckedString(Stream);
}

// Both names are looked up at the time of the call. Role Clerks granted to user Ann gives GRANT
// "Clerks" TO "Ann".
std::u16string TCVLUserRole::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                          bool /*Restricted*/) {
  TCVLUser* grantee = GetGrantee();
  return u"GRANT " + QuotedString(GetName(), u'"') + u" TO " +
         QuotedString(grantee ? grantee->GetName() : std::u16string(), u'"');
}

std::u16string TCVLUserRole::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  TCVLUser* grantee = GetGrantee();
  return u"REVOKE " + QuotedString(GetName(), u'"') + u" FROM " +
         QuotedString(grantee ? grantee->GetName() : std::u16string(), u'"');
}

TCVLUserRoles::TCVLUserRoles(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLUserRoles::GetTypeName() const {
  return u"granted role";
}

std::u16string TCVLUserRoles::GetTableName() const {
  return u"UserRoles";
}

TCVLConfigObject* TCVLUserRoles::CreateObject() {
  return new TCVLUserRole(GetConfig());
}

// Two grants are duplicates when they name the same role, even if their grantors differ, so the
// role identifier acts as the key of the list.
bool TCVLUserRoles::CheckForDuplicate(const TCVLConfigObject& NewObject,
                                      const TCVLConfigObject& ExistingObject) const {
  const auto* added = dynamic_cast<const TCVLUserRole*>(&NewObject);
  const auto* existing = dynamic_cast<const TCVLUserRole*>(&ExistingObject);
  return added && existing && added->GetRoleID() == existing->GetRoleID();
}

// Granting or revoking changes no user or role, so only the authorization generation advances; the
// root's list of authorizations is not refreshed as it is for the user and role lists.
void TCVLUserRoles::ObjectsChanged() {
  if (GetConfig()) GetConfig()->AuthorizationsChanged();
}

TCVLUserRole* TCVLUserRoles::GetUserRole(int32_t Index) const {
  return GetObject(Index);
}

// ---- Roles ----------------------------------------------------------------------------------

TCVLRole::TCVLRole(TCVLConfigRoot* OwnerConfig) : TCVLAuthorization(OwnerConfig) {}

std::u16string TCVLRole::GetTypeName() const {
  return u"role";
}

std::u16string TCVLRole::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                      bool /*Restricted*/) {
  return u"CREATE ROLE " + QuotedString(GetName(), u'"') + DescriptionAndAttributesSQL();
}

std::u16string TCVLRole::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP ROLE " + QuotedString(GetName(), u'"');
}

// ---- The user and role lists ---------------------------------------------------------------

TCVLUsers::TCVLUsers(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLUsers::GetTypeName() const {
  return u"user";
}

std::u16string TCVLUsers::GetTableName() const {
  return u"Users";
}

TCVLConfigObject* TCVLUsers::CreateObject() {
  return new TCVLUser(GetConfig());
}

int32_t TCVLUsers::MaximumObjectsAllowed() const {
  return kMaxUsers;
}

// The list's own check runs first, then the new name is held against the roles. No member is
// excepted, as a new user is not in the role list.
void TCVLUsers::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  TCVLConfigObjects::CheckForDuplicateObject(NewObject);
  if (TCVLConfigObjects* roles = OtherList(*this, true)) CheckNameFree(*roles, nullptr, NewObject.GetName());
}

// With a role named Sales present, renaming user Ann to Sales raises error 400 even though no user
// has that name.
void TCVLUsers::CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const {
  TCVLConfigObjects::CheckRename(ObjectToRename, NewName);
  if (TCVLConfigObjects* roles = OtherList(*this, true)) CheckNameFree(*roles, &ObjectToRename, NewName);
}

void TCVLUsers::ObjectsChanged() {
  AuthorizationListChanged(GetConfig());
}

TCVLUser* TCVLUsers::GetUser(int32_t Index) const {
  return GetObject(Index);
}

TCVLRoles::TCVLRoles(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLRoles::GetTypeName() const {
  return u"role";
}

std::u16string TCVLRoles::GetTableName() const {
  return u"Roles";
}

TCVLConfigObject* TCVLRoles::CreateObject() {
  return new TCVLRole(GetConfig());
}

// The mirror of the user list's check. Both directions are needed, because either list may be the
// one that grows and a name may occur only once across the two.
void TCVLRoles::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  TCVLConfigObjects::CheckForDuplicateObject(NewObject);
  if (TCVLConfigObjects* users = OtherList(*this, false)) CheckNameFree(*users, nullptr, NewObject.GetName());
}

void TCVLRoles::CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const {
  TCVLConfigObjects::CheckRename(ObjectToRename, NewName);
  if (TCVLConfigObjects* users = OtherList(*this, false)) CheckNameFree(*users, &ObjectToRename, NewName);
}

void TCVLRoles::ObjectsChanged() {
  AuthorizationListChanged(GetConfig());
}

TCVLRole* TCVLRoles::GetRole(int32_t Index) const {
  return GetObject(Index);
}

}  // namespace cvl
