// The catalog object bases: modified state, identifiers and versions taken
// from the catalog.
#include "config/cvlcatalogobj.h"

namespace cvl {

namespace {

// Whether a change of Object reaches its catalog.
bool RecordsChange(const TCVLConfigObject& Object, const TCVLCatalogRoot* Catalog) {
  // All conditions must hold. The parent test matters while an object is being built: its setters
  // can run before it is added to a list without touching the catalog's flag.
  return Catalog != nullptr && Object.GetParent() != nullptr && !Object.GetSystemObject() &&
         !Object.GetTemporary() && !Object.GetTemporaryForSession();
}

}  // namespace

// ---- TCVLCatalogObject ----

TCVLCatalogObject::TCVLCatalogObject(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObject(OwnerConfig), FCatalog(OwnerCatalog) {}

// Without a catalog the version is a default Currency, which compares as older than versions such
// as 2.04 in checks made on load.
Currency TCVLCatalogObject::GetConfigVersion() const {
  return FCatalog != nullptr ? FCatalog->GetVersion() : Currency();
}

// This reads the flag shared by the whole catalog, so true does not mean that this particular
// object changed.
bool TCVLCatalogObject::GetModified() const {
  return FCatalog != nullptr && FCatalog->GetModified();
}

// The filter applies to false as well as true: an object that may not mark the catalog cannot
// clear its flag either.
void TCVLCatalogObject::SetModified(bool Value) {
  if (RecordsChange(*this, FCatalog)) FCatalog->SetModified(Value);
}

// Identifier 0 means none assigned yet. Testing it first makes repeated calls harmless and draws a
// number from the catalog's counter only when one is needed.
void TCVLCatalogObject::AssignID() {
  if (FCatalog != nullptr && GetID() == 0) SetID(FCatalog->GetNextID());
}

// The token's position is used as an index into the function list of the Default schema, so it is
// meaningful only while that list keeps its order. With three functions, positions 0 to 2 find
// one, and 3 or a negative position gives null.
TCVLConfigObject* TCVLCatalogObject::FoundFunction(const TCVLExprToken* Token) const {
  TCVLSchemaLists* lists = FCatalog != nullptr ? FCatalog->GetDefaultSchemaLists() : nullptr;
  if (Token == nullptr || lists == nullptr || Token->GetTokenOperator() != toUDF) return nullptr;
  const TCVLConfigObjects& functions = lists->GetFunctionList();
  const int32_t position = Token->GetPosition();
  return position >= 0 && position < functions.GetCount() ? functions.GetObject(position) : nullptr;
}

// ---- TCVLCatalogObjects ----

TCVLCatalogObjects::TCVLCatalogObjects(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog,
                                       bool OwnsObjects)
    : TCVLConfigObjects(OwnerConfig, OwnsObjects), FCatalog(OwnerCatalog) {}

// Routes the inherited question to the catalog-aware answer, so code that knows only the base list
// sees the same character set.
int32_t TCVLCatalogObjects::GetConfigCharacterSet() const {
  return GetCatalogCharacterSet();
}

bool TCVLCatalogObjects::GetModified() const {
  return FCatalog != nullptr && FCatalog->GetModified();
}

// The list is judged as an object in its own right: it needs a parent and must not be a system or
// temporary list for its changes to count.
void TCVLCatalogObjects::SetModified(bool Value) {
  if (RecordsChange(*this, FCatalog)) FCatalog->SetModified(Value);
}

// While a catalog is set, its version hides the list's own; a value given through
// SetCatalogVersion shows only when the catalog is null.
Currency TCVLCatalogObjects::GetCatalogVersion() const {
  return FCatalog != nullptr ? FCatalog->GetVersion() : FCatalogVersion;
}

// Follows the same precedence as GetCatalogVersion, so the version and the character set come from
// the same place.
int32_t TCVLCatalogObjects::GetCatalogCharacterSet() const {
  return FCatalog != nullptr ? FCatalog->GetCharacterSet() : FCatalogCharacterSet;
}

// ---- TCVLPrivilegedCatalogObject ----

TCVLPrivilegedCatalogObject::TCVLPrivilegedCatalogObject(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser,
                                                         TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedConfigObject(OwnerConfig, OwnerUser), FCatalog(OwnerCatalog) {}

// Delegates with a null user, which leaves the choice of owner to the other constructor's rule.
TCVLPrivilegedCatalogObject::TCVLPrivilegedCatalogObject(TCVLConfigRoot* OwnerConfig,
                                                         TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, nullptr, OwnerCatalog) {}

Currency TCVLPrivilegedCatalogObject::GetConfigVersion() const {
  return FCatalog != nullptr ? FCatalog->GetVersion() : Currency();
}

bool TCVLPrivilegedCatalogObject::GetModified() const {
  return FCatalog != nullptr && FCatalog->GetModified();
}

void TCVLPrivilegedCatalogObject::SetModified(bool Value) {
  if (RecordsChange(*this, FCatalog)) FCatalog->SetModified(Value);
}

// Repeats the rule of TCVLCatalogObject::AssignID, because the privileged classes derive from a
// different base. A change to one belongs in the other too.
void TCVLPrivilegedCatalogObject::AssignID() {
  if (FCatalog != nullptr && GetID() == 0) SetID(FCatalog->GetNextID());
}

// ---- TCVLPrivilegedCatalogObjects ----

TCVLPrivilegedCatalogObjects::TCVLPrivilegedCatalogObjects(TCVLConfigRoot* OwnerConfig,
                                                           TCVLCatalogRoot* OwnerCatalog, bool OwnsObjects)
    : TCVLPrivilegedConfigObjects(OwnerConfig, OwnsObjects), FCatalog(OwnerCatalog) {}

bool TCVLPrivilegedCatalogObjects::GetModified() const {
  return FCatalog != nullptr && FCatalog->GetModified();
}

// Uses the same filter as the unprivileged classes, so all four bases agree on which changes reach
// the catalog.
void TCVLPrivilegedCatalogObjects::SetModified(bool Value) {
  if (RecordsChange(*this, FCatalog)) FCatalog->SetModified(Value);
}

}  // namespace cvl
