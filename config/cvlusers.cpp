// Authorizations and users: the security-identifier names, the dependency
// questions asked of the root's lists, login, passwords, role grants, the
// user record and the user's SQL text.
#include "config/cvlusers.h"

#include "config/cvlpassword.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
constexpr int64_t kPasswordChangedVersionRaw = 20400;  // 2.04 as a currency value

/// Equal code unit by code unit without trailing blanks, in time that
/// depends on the lengths only.
bool SameClearPassword(std::u16string_view Given, std::u16string_view Stored) {
  const std::u16string given = RTrimString(Given, u' ');
  const std::u16string stored = RTrimString(Stored, u' ');
  if (given.size() != stored.size()) return false;
  char16_t difference = 0;
  // The differences are gathered over the whole length instead of stopping at the first one, so
  // the time does not tell where the texts part. For "ab" and "ac" the last step gives 0x62 ^ 0x63
  // = 1, and the result is false.
  for (size_t i = 0; i < given.size(); ++i) difference |= static_cast<char16_t>(given[i] ^ stored[i]);
  return difference == 0;
}
}  // namespace

// A list the root does not have is left out, so callers can use each entry without a null test.
std::vector<TCVLConfigObjects*> TCVLConfigRoot::GetAuthorizationDependentLists() {
  std::vector<TCVLConfigObjects*> lists;
  if (TCVLUsers* users = GetUsers()) lists.push_back(users);
  if (TCVLRoles* roles = GetRoles()) lists.push_back(roles);
  return lists;
}

// ---- Authorizations -------------------------------------------------------------------

TCVLAuthorization::TCVLAuthorization(TCVLConfigRoot* OwnerConfig) : TCVLLockableConfigObject(OwnerConfig) {}

std::u16string TCVLAuthorization::GetTypeName() const {
  return u"authorization";
}

bool TCVLAuthorization::GetUseAttributes() const {
  return true;
}

bool TCVLAuthorization::IsValidIdentifier(const std::u16string& Value) const {
  return ValidSecurityIdentifier(Value);
}

// The root hands out the user and role lists, and each list is asked about this authorization. A
// user answers by passing the question on to its role grants. Without a root there is nobody to
// ask.
void TCVLAuthorization::SetDependencies() {
  if (!GetConfig()) return;
  for (TCVLConfigObjects* list : GetConfig()->GetAuthorizationDependentLists())
    list->AddDependenciesToObject(*this);
}

void TCVLAuthorization::RenameDependencies(const std::u16string& NewName) {
  if (!GetConfig()) return;
  for (TCVLConfigObjects* list : GetConfig()->GetAuthorizationDependentLists())
    list->RenameDependenciesToObject(*this, NewName);
}

void TCVLAuthorization::DeleteDependencies() {
  if (!GetConfig()) return;
  for (TCVLConfigObjects* list : GetConfig()->GetAuthorizationDependentLists())
    list->DeleteDependenciesToObject(*this);
  // Comes after the lists have dropped their grants, so that privilege answers worked out from now
  // on no longer count them.
  GetConfig()->AuthorizationsChanged();
}

TCVLAuthorizations::TCVLAuthorizations(TCVLConfigRoot* OwnerConfig)
    : TCVLConfigObjectsOf(OwnerConfig, false) {}

std::u16string TCVLAuthorizations::GetTypeName() const {
  return u"authorization";
}

std::u16string TCVLAuthorizations::GetTableName() const {
  return u"Authorizations";
}

TCVLAuthorization* TCVLAuthorizations::GetAuthorization(int32_t Index) const {
  return GetObject(Index);
}

// ---- Users -------------------------------------------------------------------------------

TCVLUser::TCVLUser(TCVLConfigRoot* OwnerConfig)
    : TCVLAuthorization(OwnerConfig), FUserRoles(std::make_unique<TCVLUserRoles>(OwnerConfig)) {
  FUserRoles->SetParent(this);
}

TCVLUser::~TCVLUser() = default;

std::u16string TCVLUser::GetTypeName() const {
  return u"user";
}

// The role grants are part of the user, so this flag and the two temporary flags below are passed
// on to them.
void TCVLUser::SetSystemObject(bool Value) {
  TCVLAuthorization::SetSystemObject(Value);
  FUserRoles->SetSystemObject(Value);
}

void TCVLUser::SetTemporary(bool Value) {
  TCVLAuthorization::SetTemporary(Value);
  FUserRoles->SetTemporary(Value);
}

void TCVLUser::SetTemporaryForSession(bool Value) {
  TCVLAuthorization::SetTemporaryForSession(Value);
  FUserRoles->SetTemporaryForSession(Value);
}

int32_t TCVLUser::GetLockSpaceOffset(TCVLLockType LockType) const {
  // Offset, range and index all come from the same UserLockSpace result for the slot, so a new
  // lock slot moves the three together. A lock taken under the old slot would no longer be matched
  // by these values.
  return UserLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLUser::GetLockSpaceRange(TCVLLockType LockType) const {
  return UserLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLUser::GetLockIndex(TCVLLockType LockType) const {
  return UserLockSpace(FLockSlot, LockType).Index;
}

void TCVLUser::AddDependenciesToObject(TCVLConfigObject& Object) {
  FUserRoles->AddDependenciesToObject(Object);
}

void TCVLUser::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  FUserRoles->RenameDependenciesToObject(Object, NewName);
}

void TCVLUser::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  FUserRoles->DeleteDependenciesToObject(Object);
}

int32_t TCVLUser::GetMemorySize() {
  // The first term is widened so that the sum is formed in 64 bits; only the result is narrowed.
  // The password field is read directly, so measuring a user does not trigger the hashing of a
  // waiting default password.
  return static_cast<int32_t>(int64_t{TCVLAuthorization::GetMemorySize()} + StringSize(FPassword) +
                              FUserRoles->GetMemorySize());
}

void TCVLUser::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLAuthorization::Assign(FromObject, CopyReferences);
  auto* source = dynamic_cast<TCVLUser*>(&FromObject);
  if (!source || source == this) return;
  // While the default password waits for its hash, the source's field is empty. The hash must be
  // made before the copy, or this user would receive an empty password with nothing pending.
  source->MakeDefaultPasswordHash();
  FPassword = source->FPassword;
  FDefaultPasswordPending = false;
  FPasswordChanged = source->FPasswordChanged;
  FDisabled = source->FDisabled;
  FMaxSessionCount = source->FMaxSessionCount;
  FUserRoles->Assign(*source->FUserRoles, CopyReferences);
}

// ---- Passwords and login --------------------------------------------------------------

int32_t TCVLUser::PasswordIterations() const {
  // A user without a root takes the iteration count of default-constructed security settings.
  return GetConfig() ? GetConfig()->GetSecuritySettings().PasswordIterations
                     : TCVLSecuritySettings().PasswordIterations;
}

// Const because checks and copies need it on const users; the two fields it changes are mutable.
// It returns at once when nothing is pending, so callers can use it freely.
void TCVLUser::MakeDefaultPasswordHash() const {
  if (!FDefaultPasswordPending) return;
  // The conditional yields a temporary settings object, and binding it to a const reference keeps
  // it alive to the end of the method.
  const TCVLSecuritySettings& settings =
      GetConfig() ? GetConfig()->GetSecuritySettings() : TCVLSecuritySettings();
  // A configured hash is taken as it stands and wins over the clear administrator password, which
  // is hashed only when no such hash is given.
  FPassword = settings.AdminPasswordHash.empty()
                  ? HashDefaultPassword(settings.AdminPassword, settings.PasswordIterations)
                  : settings.AdminPasswordHash;
  // Cleared only after the hash is stored: if hashing throws, the password stays pending and the
  // next use tries again.
  FDefaultPasswordPending = false;
}

const std::u16string& TCVLUser::GetPassword() const {
  MakeDefaultPasswordHash();
  return FPassword;
}

// Answers without making the pending hash, so asking costs no password iterations.
bool TCVLUser::GetPasswordHashed() const {
  // The default that waits for its hash is never kept in clear.
  return FDefaultPasswordPending || IsPasswordHash(FPassword);
}

bool TCVLUser::PasswordMatches(const std::u16string& Value) const {
  MakeDefaultPasswordHash();
  // The form of the stored text decides the check. A password in clear from an older body is
  // compared directly until a save or a new password replaces it with a hash.
  if (IsPasswordHash(FPassword)) return VerifyPasswordHash(Value, FPassword);
  return SameClearPassword(Value, FPassword);
}

// The disabled flag and the System user are tested first, so these logins are refused without any
// hashing, whatever password is given.
bool TCVLUser::Login(const std::u16string& LoginPassword) const {
  if (FDisabled) return false;
  if (GetConfig() && GetConfig()->GetSystemUser() == this) return false;
  return PasswordMatches(LoginPassword);
}

void TCVLUser::SetPassword(const std::u16string& Value) {
  if (RTrimString(Value, u' ').empty()) ValidateError(u"The user password cannot be blank", 0, 0);
  // Setting the current password again changes nothing: no new hash, no new time stamp and no
  // modified flag. This also makes a pending default hash, since the comparison needs it.
  if (PasswordMatches(Value)) return;
  FPassword = HashPassword(Value, PasswordIterations());
  FDefaultPasswordPending = false;
  FPasswordChanged = CurrentTimeStamp(false);
  SetModified(true);
}

void TCVLUser::SetDefaultAdminPassword() {
  const TCVLSecuritySettings& settings =
      GetConfig() ? GetConfig()->GetSecuritySettings() : TCVLSecuritySettings();
  if (settings.AdminPasswordHash.empty()) {
    // What the hash would refuse is refused now, as it was when the
    // password was hashed at once.
    if (RTrimString(settings.AdminPassword, u' ').empty())
      ValidateError(u"The user password cannot be blank", 0, 0);
    // The count must lie between 1 and kMaxPasswordIterations, both included, so 0 is refused.
    // Checking here keeps the error with the caller who sets the password, not with a later login
    // or save.
    if (settings.PasswordIterations < 1 || settings.PasswordIterations > kMaxPasswordIterations)
      throw EGeneralException(u"The password iteration count is out of range");
  } else if (!IsPasswordHash(settings.AdminPasswordHash)) {
    throw EGeneralException(u"A stored password must be a password hash");
  }
  // The old password is dropped and only the flag marks the default as due. The flag must be set
  // along with this, or the user would be left with an empty password.
  FPassword.clear();
  FDefaultPasswordPending = true;
  FPasswordChanged = CurrentTimeStamp(false);
  SetModified(true);
}

void TCVLUser::SetPasswordHash(const std::u16string& Hash) {
  // The test comes before any change, so a refused text leaves the old password in place. Unlike
  // SetPassword, an accepted hash renews the time stamp even if it equals the stored one.
  if (!IsPasswordHash(Hash)) throw EGeneralException(u"A stored password must be a password hash");
  FPassword = Hash;
  FDefaultPasswordPending = false;
  FPasswordChanged = CurrentTimeStamp(false);
  SetModified(true);
}

void TCVLUser::SetDisabled(bool Value) {
  // Only a real change goes on, so repeating a value does not invalidate cached privilege answers.
  if (Value == FDisabled) return;
  FDisabled = Value;
  SetModified(true);
  if (GetConfig()) GetConfig()->AuthorizationsChanged();
}

void TCVLUser::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

void TCVLUser::SetMaxSessionCount(int32_t Value) {
  if (Value == FMaxSessionCount) return;
  FMaxSessionCount = Value;
  SetModified(true);
}

// ---- Role grants --------------------------------------------------------------------------

bool TCVLUser::HasBeenGrantedRole(const TCVLRole* Role) const {
  if (!Role) return false;
  for (int32_t i = 0; i < FUserRoles->GetCount(); ++i) {
    // Grants are matched by role ID, not by object, so a different object for the same role is
    // recognized too.
    if (FUserRoles->GetUserRole(i)->GetRoleID() == Role->GetID()) return true;
  }
  return false;
}

void TCVLUser::GrantRole(TCVLUser* EffectiveUser, TCVLRole* RoleToGrant) {
  if (!RoleToGrant || HasBeenGrantedRole(RoleToGrant)) return;
  // The unique_ptr owns the grant until Add has returned. If Add throws, the grant is freed; after
  // success it is released, so that the list's entry stays valid.
  auto grant = std::make_unique<TCVLUserRole>(GetConfig());
  grant->SetRole(RoleToGrant);
  grant->SetGrantedBy(EffectiveUser);
  FUserRoles->Add(grant.get());
  grant.release();
}

void TCVLUser::RevokeRole(TCVLRole* RoleToRevoke) {
  if (!RoleToRevoke) return;
  for (int32_t i = 0; i < FUserRoles->GetCount(); ++i) {
    // The pointer is fetched before Delete, because afterwards index i no longer refers to this
    // grant.
    TCVLUserRole* grant = FUserRoles->GetUserRole(i);
    if (grant->GetRoleID() != RoleToRevoke->GetID()) continue;
    FUserRoles->Delete(i);
    // The object is freed only once it is out of the list. The loop ends here because GrantRole
    // adds no second grant for a role, and the indexes have shifted.
    delete grant;
    return;
  }
}

// ---- The record and the SQL text ---------------------------------------------------------

void TCVLUser::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // A pending default must be hashed first, or an empty password would be written. Whichever hash
  // is made here stays in the field, so a checksum pass and a later full save write the same text
  // and not two differently salted ones.
  MakeDefaultPasswordHash();
  // A password read in clear from an older body is never written in clear.
  if (!FPassword.empty() && !IsPasswordHash(FPassword))
    FPassword = HashPassword(FPassword, PasswordIterations());
  TCVLAuthorization::Save(Stream, CRCOnly);
  // From here on the order is the record format that Load follows field by field.
  Stream.WriteString(FPassword, 0, false, 0);
  Stream.WriteLargeInt(FPasswordChanged);
  Stream.WriteBoolean(FDisabled);
  Stream.WriteInteger(FLockSlot);
  Stream.WriteInteger(FMaxSessionCount);
  FUserRoles->Save(Stream, CRCOnly);
}

void TCVLUser::Load(TCVLMemoryStream& Stream) {
  TCVLAuthorization::Load(Stream);
  FPassword = ReadCheckedString(Stream);
  // The password just read replaces a waiting default. If the flag stayed set, the next check
  // would overwrite it with the administrator's password.
  FDefaultPasswordPending = false;
  // Older bodies lack the time stamp, so the next field follows at once and FPasswordChanged keeps
  // the value it had.
  if (GetConfigVersion().Raw() >= kPasswordChangedVersionRaw) {
    RequireBytes(Stream, 8);
    FPasswordChanged = Stream.ReadLargeInt();
  }
  FDisabled = ReadCheckedBoolean(Stream);
  FLockSlot = ReadCheckedInteger(Stream);
  FMaxSessionCount = ReadCheckedInteger(Stream);
  FUserRoles->Load(Stream);
}

std::u16string TCVLUser::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                      bool /*Restricted*/) {
  // For a user named Ann this gives CREATE USER "Ann", a line break and PASSWORD '<Password>',
  // followed by the description and attributes. The role grants are not part of the statement, and
  // the three parameters have no effect.
  return u"CREATE USER " + QuotedString(GetName(), u'"') + u"\r\nPASSWORD " +
         QuotedString(u"<Password>", u'\'') + DescriptionAndAttributesSQL();
}

std::u16string TCVLUser::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP USER " + QuotedString(GetName(), u'"');
}

}  // namespace cvl
