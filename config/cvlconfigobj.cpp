// The configuration object: root, flags, names, identifiers, copying and
// comparing, and the empty SQL operations.
#include "config/cvlconfigobj.h"
#include "foundation/cvlguard.h"

#include <typeinfo>

#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {
// Gives every configuration object its default behaviour: flags, names, identifiers, copying and
// comparing. Changes of name, description and identifier go through SetModified, which decides
// whether the root hears of them. Identifiers come from the root through AssignID, where 0 means
// none yet, and ResetID and Assign also bring the dependencies up to date or discard them. Names
// are stored by SetName without a check; Validate checks them later. The SQL operations answer
// empty text until a descendant overrides them.
constexpr int32_t kMaxIdentifierLength = 40;
}  // namespace

TCVLConfigObject::TCVLConfigObject(TCVLConfigRoot* OwnerConfig) : FConfig(OwnerConfig) {}

TCVLConfigObject::~TCVLConfigObject() = default;

// ---- Root and flags -----------------------------------------------------------

int32_t TCVLConfigObject::GetConfigCharacterSet() const {
  // The fallback is -1 because 0 is a real character set, ANSI.
  return FConfig ? FConfig->GetCharacterSet() : -1;
}

Currency TCVLConfigObject::GetConfigVersion() const {
  return FConfig ? FConfig->GetVersion() : Currency();
}

bool TCVLConfigObject::GetModified() const {
  return FConfig ? FConfig->GetModified() : false;
}

void TCVLConfigObject::SetModified(bool Value) {
  // Values set before the object has a parent leave the root's flag alone. An object from
  // GetNewObject already has its list as parent, so its setters can reach the root.
  if (FConfig && FParent && !FSystemObject && !FTemporary && !FTemporaryForSession)
    FConfig->SetModified(Value);
}

// Unlike SetName and SetDescription, the five flag setters from here on do not mark the root
// modified.
void TCVLConfigObject::SetHidden(bool Value) {
  FHidden = Value;
}

void TCVLConfigObject::SetReadOnly(bool Value) {
  FReadOnly = Value;
}

void TCVLConfigObject::SetSystemObject(bool Value) {
  FSystemObject = Value;
}

void TCVLConfigObject::SetTemporary(bool Value) {
  FTemporary = Value;
}

void TCVLConfigObject::SetTemporaryForSession(bool Value) {
  FTemporaryForSession = Value;
}

// ---- Names --------------------------------------------------------------------------

std::u16string TCVLConfigObject::GetName() const {
  return FName;
}

bool TCVLConfigObject::NameIs(std::u16string_view Name) const {
  return SameString(FName, Name);
}

bool TCVLConfigObject::GetNameRequired() const {
  return true;
}

bool TCVLConfigObject::GetNameValidation() const {
  return true;
}

std::u16string TCVLConfigObject::GetTypeName() const {
  return u"object";
}

std::u16string TCVLConfigObject::GetParentName() const {
  if (!FParent) return {};
  // A list passes the question on to its own parent, so a member gets the name of the object that
  // holds the list, not of the list.
  if (dynamic_cast<const TCVLConfigObjects*>(FParent)) return FParent->GetParentName();
  return FParent->GetName();
}

std::u16string TCVLConfigObject::GetParentTypeName() const {
  if (!FParent) return {};
  if (dynamic_cast<const TCVLConfigObjects*>(FParent)) return FParent->GetParentTypeName();
  return FParent->GetTypeName();
}

bool TCVLConfigObject::IsValidIdentifier(const std::u16string& Value) const {
  return ValidIdentifier(Value);
}

void TCVLConfigObject::ValidateName(const std::u16string& Value) const {
  if (GetNameRequired() && Value.empty()) InvalidNameError(Value);
  // An empty name that got past the first test is allowed and skips the identifier rules.
  if (!Value.empty() && GetNameValidation()) {
    if (!IsValidIdentifier(Value)) InvalidNameError(Value);
    // 40 characters pass and 41 raise the error; a temporary object has no length limit here.
    if (!FTemporary && StringLength(Value) > kMaxIdentifierLength) InvalidNameError(Value);
  }
}

void TCVLConfigObject::SetName(const std::u16string& Value) {
  // The comparison is exact, so a change of case alone is stored too.
  if (Value == FName) return;
  // Trailing blanks dropped in place: the name keeps its room.
  const size_t last = Value.find_last_not_of(u' ');
  // For "Users" followed by two blanks the last other character is at 4, so 5 characters are kept.
  // A value of blanks only finds none and stores an empty name.
  FName.assign(Value, 0, last == std::u16string::npos ? 0 : last + 1);
  SetModified(true);
}

void TCVLConfigObject::SetDescription(const std::u16string& Value) {
  if (Value == FDescription) return;
  FDescription = Value;
  SetModified(true);
}

// ---- Identifiers ----------------------------------------------------------------

void TCVLConfigObject::SetID(int32_t Value) {
  if (Value == FID) return;
  FID = Value;
  SetModified(true);
}

void TCVLConfigObject::AssignID() {
  // An identifier already held is kept, so calling this again uses up no further number.
  if (FConfig && FID == 0) FID = FConfig->GetNextID();
}

// With identifier 7 and a root whose LastID is 20, AssignID yields 21, the object returns to 7
// while the dependents are told 21, and it takes 21 on leaving. Dependents find it by the old
// identifier, so it must not change earlier.
void TCVLConfigObject::ResetID() {
  const int32_t oldID = FID;
  int32_t newID = oldID;
  // Reads newID when the method ends, also by an error: still the old identifier if AssignID
  // raised, the new one if ResetDependencies did.
  TCVLScopeExit undoOnExit([&] { FID = newID; });
  FID = 0;
  AssignID();
  newID = FID;
  FID = oldID;
  ResetDependencies(newID);
}

// ---- Life cycle, copying and comparing ------------------------------------------

void TCVLConfigObject::Reset() {
  ResetReferences();
}

// Root, parent, internal name and the system and temporary flags stay this object's own. The copy
// carries the source's identifier until ResetID or SetID changes it.
void TCVLConfigObject::Assign(TCVLConfigObject& FromObject, bool /*CopyReferences*/) {
  FPosition = FromObject.FPosition;
  FID = FromObject.FID;
  FName = FromObject.FName;
  FDescription = FromObject.FDescription;
  FHidden = FromObject.FHidden;
  FReadOnly = FromObject.FReadOnly;
  SetModified(true);
  ResetReferences();
}

bool TCVLConfigObject::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (CompareID && FID != ObjectToCompare.FID) return false;
  // Position and flags do not count as differences.
  return SameString(FName, ObjectToCompare.FName) && FDescription == ObjectToCompare.FDescription;
}

bool TCVLConfigObject::Same(const TCVLConfigObject& ObjectToCompare) const {
  // Compares the actual classes, so an object of a derived class is not the same as one of its
  // base class.
  return typeid(*this) == typeid(ObjectToCompare) && SameString(FName, ObjectToCompare.FName);
}

void TCVLConfigObject::Validate() {
  // Checks the stored name, not what an overriding GetName answers.
  ValidateName(FName);
}

void TCVLConfigObject::Compile() {}

void TCVLConfigObject::Decompile() {}

void TCVLConfigObject::CheckSystemObject() const {
  if (FSystemObject) SystemObjectError();
}

// ---- Memory accounting ---------------------------------------------------------------

int32_t TCVLConfigObject::GetMemorySize() {
  int64_t size = static_cast<int64_t>(sizeof(TCVLConfigObject)) + StringSize(FName) +
                 StringSize(FInternalName) + StringSize(FDescription);
  // Tests the pointer because GetDependencies would make the list merely to measure it.
  if (FDependencies) size += FDependencies->GetMemorySize();
  return static_cast<int32_t>(size);
}

int32_t TCVLConfigObject::GetMemoryCount() {
  return 1;
}

// ---- SQL text (descendants write it) ------------------------------------------------

void TCVLConfigObject::BuildAlterSQL(TCVLConfigChangeKind /*Kind*/, TCVLConfigObject* /*Target*/,
                                     char16_t /*StatementTerminator*/) {}

std::u16string TCVLConfigObject::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                              bool /*Restricted*/) {
  return {};
}

std::u16string TCVLConfigObject::GetPostCreateSQL() {
  return {};
}

// A descendant that prepares text in BuildAlterSQL must override this as well, or callers still
// get empty text.
std::u16string TCVLConfigObject::GetAlterSQL() {
  return {};
}

std::u16string TCVLConfigObject::GetPreDropSQL() {
  return {};
}

std::u16string TCVLConfigObject::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return {};
}

}  // namespace cvl
