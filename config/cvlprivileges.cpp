// Privilege numbers and names, single grants and the list of grants on one
// object.
#include "config/cvlprivileges.h"

#include <array>

#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Maps privilege numbers to names and back, reads and sets bits in a privilege set, and implements
// one grant and the list of grants on an object. A grant holds a number and two names, and
// GetGrantedTo and GetGrantedBy look those names up in the root's lists at each call. The grant's
// setters report a real change through SetModified, while Assign and Load write the fields
// directly. A list with a parent takes its modified state from that parent and passes changes on
// to it.
constexpr std::array<std::u16string_view, 12> kPrivilegeNames = {
    u"Select", u"Insert",   u"Update", u"Delete",  u"Create",  u"Alter",
    u"Drop",   u"Maintain", u"Backup", u"Restore", u"Execute", u"All"};

bool ValidPrivilegeNumber(int32_t Number) {
  return Number >= 0 && Number <= kPrivilegeAll;
}

}  // namespace

std::u16string GetPrivilegeName(int32_t Number) {
  // The number is the index into kPrivilegeNames, so that array must keep the order of the
  // kPrivilege constants; 10 gives "Execute".
  return ValidPrivilegeNumber(Number) ? std::u16string(kPrivilegeNames[static_cast<size_t>(Number)])
                                      : std::u16string();
}

int32_t GetPrivilegeNumber(const std::u16string& Name) {
  for (size_t i = 0; i < kPrivilegeNames.size(); ++i) {
    if (SameString(kPrivilegeNames[i], Name)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool PrivilegeSet(int32_t Privileges, int32_t Number) {
  // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such numbers
  // are answered before the shift.
  if (Number < 0 || Number > 31) return false;
  // With Privileges 5 (Select and Update), number 2 gives 5 >> 2 = 1, so true; number 1 gives 5 >>
  // 1 = 2, whose lowest bit is 0, so false.
  return (static_cast<uint32_t>(Privileges) >> Number & 1u) != 0;
}

void SetPrivilege(int32_t& Privileges, int32_t Number) {
  if (Number < 0 || Number > 31) return;
  // The work is done unsigned so that bit 31 does not shift into a sign bit. Set 1 with number 3
  // becomes 1 | 8 = 9.
  Privileges = static_cast<int32_t>(static_cast<uint32_t>(Privileges) | (1u << Number));
}

// ---- A grant ----------------------------------------------------------------------------

TCVLPrivilege::TCVLPrivilege(TCVLConfigRoot* OwnerConfig) : TCVLConfigObject(OwnerConfig) {}

std::u16string TCVLPrivilege::GetName() const {
  return GetPrivilegeName(FNumber);
}

bool TCVLPrivilege::NameIs(std::u16string_view Name) const {
  return SameString(GetName(), Name);
}

bool TCVLPrivilege::GetNameRequired() const {
  return false;
}

std::u16string TCVLPrivilege::GetTypeName() const {
  return u"privilege";
}

void TCVLPrivilege::Validate() {
  TCVLConfigObject::Validate();
  if (!ValidPrivilegeNumber(FNumber)) ValidateError(u"The privilege number is not valid", 0, 0);
}

// Takes any number; the range is tested later, in Validate.
void TCVLPrivilege::SetNumber(int32_t Value) {
  if (Value == FNumber) return;
  FNumber = Value;
  SetModified(true);
}

TCVLAuthorization* TCVLPrivilege::GetGrantedTo() const {
  TCVLConfigRoot* root = GetConfig();
  if (!root || FGrantedToName.empty()) return nullptr;
  if (TCVLUsers* users = root->GetUsers()) {
    // Users come first, so a role that shares its name with a user is not reached from here.
    if (TCVLAuthorization* user = users->FindByName(FGrantedToName, false)) return user;
  }
  if (TCVLRoles* roles = root->GetRoles()) return roles->FindByName(FGrantedToName, false);
  return nullptr;
}

void TCVLPrivilege::SetGrantedTo(TCVLAuthorization* Value) {
  SetGrantedToName(Value ? Value->GetName() : std::u16string());
}

void TCVLPrivilege::SetGrantedToName(const std::u16string& Value) {
  // The comparison is exact, so a change of case alone is stored and counts as a modification.
  if (Value == FGrantedToName) return;
  FGrantedToName = Value;
  SetModified(true);
}

TCVLUser* TCVLPrivilege::GetGrantedBy() const {
  TCVLConfigRoot* root = GetConfig();
  if (!root) return nullptr;
  if (TCVLUsers* users = root->GetUsers()) {
    if (TCVLUser* user = users->FindByName(FGrantedByName, false)) return user;
  }
  return root->GetSystemUser();
}

void TCVLPrivilege::SetGrantedBy(TCVLUser* Value) {
  SetGrantedByName(Value ? Value->GetName() : std::u16string(kSystemUserName));
}

void TCVLPrivilege::SetGrantedByName(const std::u16string& Value) {
  if (Value == FGrantedByName) return;
  FGrantedByName = Value;
  SetModified(true);
}

void TCVLPrivilege::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLConfigObject::Assign(FromObject, CopyReferences);
  if (auto* source = dynamic_cast<TCVLPrivilege*>(&FromObject)) {
    FNumber = source->FNumber;
    FGrantedToName = source->FGrantedToName;
    FGrantedByName = source->FGrantedByName;
  }
}

void TCVLPrivilege::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLConfigObject::Save(Stream, CRCOnly);
  // Load reads these three fields in the same order; a change here needs the same change there.
  Stream.WriteInteger(FNumber);
  Stream.WriteString(FGrantedToName, 0, false, 0);
  Stream.WriteString(FGrantedByName, 0, false, 0);
}

void TCVLPrivilege::Load(TCVLMemoryStream& Stream) {
  TCVLConfigObject::Load(Stream);
  const int32_t number = ReadCheckedInteger(Stream);
  // Tested before it is stored, so a bad number does not reach FNumber: 11 passes, 12 does not.
  if (!ValidPrivilegeNumber(number)) DamagedRecordError();
  FNumber = number;
  FGrantedToName = ReadCheckedString(Stream);
  FGrantedByName = ReadCheckedString(Stream);
}

// ---- The grants on one object ----------------------------------------------------------------

TCVLPrivileges::TCVLPrivileges(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjectsOf(OwnerConfig) {}

std::u16string TCVLPrivileges::GetTypeName() const {
  return u"privilege";
}

bool TCVLPrivileges::GetModified() const {
  return GetParent() ? GetParent()->GetModified() : TCVLConfigObjects::GetModified();
}

void TCVLPrivileges::SetModified(bool /*Value*/) {
  if (GetParent()) GetParent()->SetModified(true);
}

TCVLConfigObject* TCVLPrivileges::CreateObject() {
  return new TCVLPrivilege(GetConfig());
}

bool TCVLPrivileges::CheckForDuplicate(const TCVLConfigObject& NewObject,
                                       const TCVLConfigObject& ExistingObject) const {
  const auto* added = dynamic_cast<const TCVLPrivilege*>(&NewObject);
  const auto* existing = dynamic_cast<const TCVLPrivilege*>(&ExistingObject);
  // The grantor is not compared: the same privilege given to the same grantee by someone else is
  // still a duplicate.
  return added && existing && added->GetNumber() == existing->GetNumber() &&
         SameString(added->GetGrantedToName(), existing->GetGrantedToName());
}

TCVLPrivilege* TCVLPrivileges::GetPrivilege(int32_t Index) const {
  return GetObject(Index);
}

}  // namespace cvl
