// Privileged schema objects: the user version and the attributes text.
#include "config/cvlcatalogobj.h"
#include "foundation/cvlstream.h"

namespace cvl {

namespace {
// Compared with Currency::Raw(), which counts ten-thousandths: 2.04 is 20400.
constexpr int64_t kUserVersionVersionRaw = 20400;  // 2.04: the user version follows the privileges
}  // namespace

TCVLPrivilegedSchemaObject::TCVLPrivilegedSchemaObject(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser,
                                                       TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog) {}

TCVLPrivilegedSchemaObject::TCVLPrivilegedSchemaObject(TCVLConfigRoot* OwnerConfig,
                                                       TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, OwnerCatalog) {}

bool TCVLPrivilegedSchemaObject::GetUseAttributes() const {
  return true;
}

// An equal value returns early, so setting the same version again does not cause the catalog to be
// marked as modified.
void TCVLPrivilegedSchemaObject::SetUserVersion(Currency Value) {
  if (Value == FUserVersion) return;
  FUserVersion = Value;
  SetModified(true);
}

// Goes up two levels, from the object to its list and from the list to its schema. Either step may
// be missing, and the result is then null.
TCVLConfigObject* TCVLPrivilegedSchemaObject::GetSchema() const {
  return GetParent() != nullptr ? GetParent()->GetParent() : nullptr;
}

// The version is copied straight into the field, so this step does not call SetModified itself. A
// source of another class leaves the version unchanged.
void TCVLPrivilegedSchemaObject::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLPrivilegedCatalogObject::Assign(FromObject, CopyReferences);
  if (auto* from = dynamic_cast<TCVLPrivilegedSchemaObject*>(&FromObject)) FUserVersion = from->FUserVersion;
}

// The base comparison runs first and can settle the result. If the other object has no user
// version, the base result stands.
bool TCVLPrivilegedSchemaObject::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLPrivilegedCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLPrivilegedSchemaObject*>(&ObjectToCompare);
  return other == nullptr || other->FUserVersion == FUserVersion;
}

void TCVLPrivilegedSchemaObject::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLPrivilegedCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteCurrency(FUserVersion);
}

// The base record must be read first, because the user version follows it in the stream. For an
// older body the field keeps its present value until a descendant calls LoadUserVersion at the
// right place.
void TCVLPrivilegedSchemaObject::Load(TCVLMemoryStream& Stream) {
  TCVLPrivilegedCatalogObject::Load(Stream);
  if (GetConfigVersion().Raw() >= kUserVersionVersionRaw) LoadUserVersion(Stream);
}

void TCVLPrivilegedSchemaObject::LoadUserVersion(TCVLMemoryStream& Stream) {
  // A Currency takes 8 bytes in the stream; their presence is checked before the read.
  RequireBytes(Stream, 8);
  FUserVersion = Stream.ReadCurrency();
}

}  // namespace cvl
