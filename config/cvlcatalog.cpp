// The catalog root: creation, identifiers, versions, the services forwarded
// to the configuration, lock spaces and lock slots.
#include "config/cvlcatalog.h"

#include <limits>
#include <vector>

#include "config/cvlusers.h"

namespace cvl {

// Builds a catalog with its two built-in schemas, numbers its objects, finds free lock slots and
// passes requests for users, roles, the parser and collations on to the configuration. Without a
// configuration those requests answer null, zero or an empty list, or fall back to the
// TCVLConfigRoot base. The shared state is the version, LastID and the modified flag, which
// GetNextID and SetVersion raise. Lock slots, temporary settings and Reset work through the
// Default schema pointer without testing it, so the constructor has to create that schema first.
TCVLCatalog::TCVLCatalog(TCVLConfigRoot* OwnerConfig)
    : TCVLLockableConfigObject(OwnerConfig), FSchemas(std::make_unique<TCVLSchemas>(OwnerConfig, this)) {
  SetID(1);
  FSchemas->SetParent(this);
  CreateInformationSchema();
  CreateDefaultSchema();
  // Identifiers 1 and 2 belong to the built-in schemas, so the first GetNextID after construction
  // answers 3.
  FLastID = 2;
  // Cleared last, so that a new catalog starts unmodified whatever the steps above did to the
  // flag.
  FModified = false;
}

TCVLCatalog::~TCVLCatalog() = default;

void TCVLCatalog::CreateInformationSchema() {
  std::unique_ptr<TCVLSchema> schema(FSchemas->GetNewObject());
  schema->SetSystemObject(true);
  schema->SetName(u"Information");
  schema->SetDescription(u"Information Schema");
  schema->SetID(1);
  // The unique_ptr lets go only after Add has returned, so an exception from Add still frees the
  // schema. The member kept afterwards is a plain pointer that the destructor does not delete.
  FSchemas->Add(schema.get());
  FInformationSchema = schema.release();
}

void TCVLCatalog::CreateDefaultSchema() {
  std::unique_ptr<TCVLSchema> schema(FSchemas->GetNewObject());
  schema->SetName(u"Default");
  schema->SetDescription(u"Default Schema");
  schema->SetID(2);
  FSchemas->Add(schema.get());
  FDefaultSchema = schema.release();
}

// ---- The root of the catalog's objects ----

int32_t TCVLCatalog::GetCharacterSet() const {
  return GetConfig() != nullptr ? GetConfig()->GetCharacterSet() : 0;
}

int32_t TCVLCatalog::GetNextID() {
  // The limit is tested before the addition because signed overflow is undefined in C++.
  FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  FModified = true;
  return FLastID;
}

void TCVLCatalog::ObjectRemoved(TCVLConfigObject& Object) {
  if (GetConfig() != nullptr) GetConfig()->ObjectRemoved(Object);
}

TCVLUsers* TCVLCatalog::GetUsers() {
  return GetConfig() != nullptr ? GetConfig()->GetUsers() : nullptr;
}
TCVLRoles* TCVLCatalog::GetRoles() {
  return GetConfig() != nullptr ? GetConfig()->GetRoles() : nullptr;
}
TCVLUser* TCVLCatalog::GetSystemUser() {
  return GetConfig() != nullptr ? GetConfig()->GetSystemUser() : nullptr;
}
TCVLRole* TCVLCatalog::GetAdminRole() {
  return GetConfig() != nullptr ? GetConfig()->GetAdminRole() : nullptr;
}
TCVLRole* TCVLCatalog::GetPublicRole() {
  return GetConfig() != nullptr ? GetConfig()->GetPublicRole() : nullptr;
}
void TCVLCatalog::RefreshAuthorizations() {
  if (GetConfig() != nullptr) GetConfig()->RefreshAuthorizations();
}
std::vector<TCVLConfigObjects*> TCVLCatalog::GetAuthorizationDependentLists() {
  return GetConfig() != nullptr ? GetConfig()->GetAuthorizationDependentLists()
                                : std::vector<TCVLConfigObjects*>();
}
uint64_t TCVLCatalog::GetAuthorizationGeneration() const {
  // This and AuthorizationsChanged must choose between configuration and base by the same test;
  // otherwise a change would be counted in one place and read from the other.
  return GetConfig() != nullptr ? GetConfig()->GetAuthorizationGeneration()
                                : TCVLConfigRoot::GetAuthorizationGeneration();
}
void TCVLCatalog::AuthorizationsChanged() {
  if (GetConfig() != nullptr)
    GetConfig()->AuthorizationsChanged();
  else
    TCVLConfigRoot::AuthorizationsChanged();
}
TCVLExprParser* TCVLCatalog::GetParser() {
  return GetConfig() != nullptr ? GetConfig()->GetParser() : nullptr;
}
TCVLExprValidater* TCVLCatalog::GetValidater() {
  return GetConfig() != nullptr ? GetConfig()->GetValidater() : nullptr;
}
TCVLExprBuilder* TCVLCatalog::GetBuilder() {
  return GetConfig() != nullptr ? GetConfig()->GetBuilder() : nullptr;
}
TCVLCollations* TCVLCatalog::GetCollations() {
  return GetConfig() != nullptr ? GetConfig()->GetCollations() : nullptr;
}
TCVLConfigObject* TCVLCatalog::FindDatabase(const std::u16string& Name) {
  return GetConfig() != nullptr ? GetConfig()->FindDatabase(Name) : TCVLConfigRoot::FindDatabase(Name);
}
TCVLCatalogRoot* TCVLCatalog::GetDatabaseCatalog(TCVLConfigObject& Database) {
  return GetConfig() != nullptr ? GetConfig()->GetDatabaseCatalog(Database) : nullptr;
}

// ---- The configuration object ----

void TCVLCatalog::SetTemporary(bool Value) {
  TCVLLockableConfigObject::SetTemporary(Value);
  FDefaultSchema->SetTemporary(Value);
}

void TCVLCatalog::SetTemporaryForSession(bool Value) {
  TCVLLockableConfigObject::SetTemporaryForSession(Value);
  FDefaultSchema->SetTemporaryForSession(Value);
}

bool TCVLCatalog::GetNameRequired() const {
  return false;
}

std::u16string TCVLCatalog::GetTypeName() const {
  return u"catalog";
}

int32_t TCVLCatalog::GetMemorySize() {
  return TCVLLockableConfigObject::GetMemorySize() + static_cast<int32_t>(sizeof(TCVLCatalog)) +
         FSchemas->GetMemorySize();
}

int32_t TCVLCatalog::GetMemoryCount() {
  return TCVLLockableConfigObject::GetMemoryCount() + FSchemas->GetMemoryCount();
}

void TCVLCatalog::Reset() {
  TCVLLockableConfigObject::Reset();
  FDefaultSchema->Reset();
}

void TCVLCatalog::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLLockableConfigObject::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLCatalog*>(&FromObject);
  // An object of another class contributes only the part the base class copied.
  if (from == nullptr) return;
  // Version and LastID are written directly, not through SetVersion or GetNextID, so these two
  // copies do not raise the modified flag.
  FVersion = from->FVersion;
  FLastID = from->FLastID;
  FSchemas->Assign(*from->FSchemas, CopyReferences);
}

bool TCVLCatalog::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLLockableConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLCatalog*>(&ObjectToCompare);
  // LastID and the modified flag are not compared here: having handed out more identifiers does
  // not by itself make a catalog different.
  return other != nullptr && FVersion == other->FVersion && FSchemas->Compare(*other->FSchemas, CompareID);
}

void TCVLCatalog::Validate() {
  ValidateName(GetStoredName());
  FSchemas->Validate();
}

int32_t TCVLCatalog::GetLockSpaceOffset(TCVLLockType LockType) const {
  // Offset, range and index all come from the CatalogLockSpace entry of the same lock type, which
  // keeps the three answers consistent.
  return CatalogLockSpace(LockType).Offset;
}

int32_t TCVLCatalog::GetLockSpaceRange(TCVLLockType LockType) const {
  return CatalogLockSpace(LockType).Range;
}

int32_t TCVLCatalog::GetLockIndex(TCVLLockType LockType) const {
  return CatalogLockSpace(LockType).Index;
}

// ---- Versions and lock slots ----

void TCVLCatalog::SetVersion(Currency Value) {
  // Storing the same version again returns early, so it does not mark the catalog modified.
  if (Value == FVersion) return;
  FVersion = Value;
  FModified = true;
}

namespace {

// The lowest of 1 to kMaxLockSlots that Taken leaves clear; 0 when none.
template <typename Each>
int32_t LowestFreeSlot(Each&& ForEachSlot) {
  // One entry more than there are slots, so a slot number is its own index; entry 0 stays unused.
  std::vector<bool> taken(static_cast<size_t>(kMaxLockSlots) + 1, false);
  ForEachSlot([&taken](int32_t Slot) {
    // The range test keeps a number such as 0 or 5000 from indexing wrongly. With slots 1, 2 and 4
    // taken, the loop below answers 3.
    if (Slot >= 1 && Slot <= kMaxLockSlots) taken[static_cast<size_t>(Slot)] = true;
  });
  for (int32_t slot = 1; slot <= kMaxLockSlots; ++slot)
    if (!taken[static_cast<size_t>(slot)]) return slot;
  return 0;
}

}  // namespace

int32_t TCVLCatalog::GetNewVirtualTableLockSlot() const {
  const TCVLVirtualTables& tables = FDefaultSchema->GetVirtualTables();
  // Nothing is reserved by asking: until an object holding the slot is in the list, a second call
  // answers the same number.
  return LowestFreeSlot([&tables](auto&& Take) {
    for (int32_t i = 0; i < tables.GetCount(); ++i) Take(tables.GetVirtualTable(i)->GetLockSlot());
  });
}

int32_t TCVLCatalog::GetNewRoutineLockSlot() const {
  const TCVLProcedures& procedures = FDefaultSchema->GetProcedures();
  const TCVLFunctions& functions = FDefaultSchema->GetFunctions();
  return LowestFreeSlot([&procedures, &functions](auto&& Take) {
    // Procedures and functions mark the same array because they share one range of slots:
    // procedures on 1 and 3 with a function on 2 give 4.
    for (int32_t i = 0; i < procedures.GetCount(); ++i) Take(procedures.GetObject(i)->GetLockSlot());
    for (int32_t i = 0; i < functions.GetCount(); ++i) Take(functions.GetObject(i)->GetLockSlot());
  });
}

}  // namespace cvl
