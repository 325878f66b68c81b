// Tables and views: the common base (lists, lock slot, dependencies).
#include "config/cvltables.h"

#include "foundation/cvltype.h"

namespace cvl {

// ---- TCVLVirtualTable ----

TCVLVirtualTable::TCVLVirtualTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser,
                                   TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedSchemaObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FColumns(std::make_unique<TCVLColumns>(OwnerConfig, OwnerCatalog)),
      FIndexes(std::make_unique<TCVLIndexes>(OwnerConfig, OwnerCatalog)),
      FTriggers(std::make_unique<TCVLTriggers>(OwnerConfig, OwnerCatalog)) {
  // Each list gets its links back to this table before any member can be added. The three pointers
  // are filled here and not replaced anywhere in this class, so its methods use them without a
  // null test.
  FColumns->SetParent(this);
  FColumns->SetTable(this);
  FIndexes->SetParent(this);
  FIndexes->SetOwner(this);
  FTriggers->SetParent(this);
  FTriggers->SetOwner(this);
}

// Members go in reverse order of declaration: triggers first, then indexes, then columns, and the
// schema object base last.
TCVLVirtualTable::~TCVLVirtualTable() = default;

std::u16string TCVLVirtualTable::GetTypeName() const {
  return u"table or view";
}

int32_t TCVLVirtualTable::GetConfigCharacterSet() const {
  return FColumns->GetCatalogCharacterSet();
}

bool TCVLVirtualTable::GetNameValidation() const {
  return !FMaintenance;
}

void TCVLVirtualTable::SetSystemObject(bool Value) {
  TCVLPrivilegedSchemaObject::SetSystemObject(Value);
  FColumns->SetSystemObject(Value);
  FIndexes->SetSystemObject(Value);
  FTriggers->SetSystemObject(Value);
}

void TCVLVirtualTable::SetTemporary(bool Value) {
  TCVLPrivilegedSchemaObject::SetTemporary(Value);
  FColumns->SetTemporary(Value);
  FIndexes->SetTemporary(Value);
  FTriggers->SetTemporary(Value);
}

void TCVLVirtualTable::SetTemporaryForSession(bool Value) {
  TCVLPrivilegedSchemaObject::SetTemporaryForSession(Value);
  FColumns->SetTemporaryForSession(Value);
  FIndexes->SetTemporaryForSession(Value);
  FTriggers->SetTemporaryForSession(Value);
}

// Offset, range and index come from the same call on the current FLockSlot and nothing is cached,
// so together they describe one row. The slot therefore has to stay the same between taking a lock
// and releasing it.
int32_t TCVLVirtualTable::GetLockSpaceOffset(TCVLLockType LockType) const {
  return VirtualTableLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLVirtualTable::GetLockSpaceRange(TCVLLockType LockType) const {
  return VirtualTableLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLVirtualTable::GetLockIndex(TCVLLockType LockType) const {
  return VirtualTableLockSpace(FLockSlot, LockType).Index;
}

// The lists are reset in place, not replaced, so references obtained from GetColumns, GetIndexes
// or GetTriggers stay valid. This method itself leaves the lock slot and the run-time flags as
// they were.
void TCVLVirtualTable::Reset() {
  TCVLPrivilegedSchemaObject::Reset();
  FColumns->Reset();
  FIndexes->Reset();
  FTriggers->Reset();
}

void TCVLVirtualTable::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLPrivilegedSchemaObject::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLVirtualTable*>(&FromObject);
  // By now the base part has been copied whatever the source is. A source that is no table or view
  // has no lists to give, and assigning an object to itself stops here so that no list is assigned
  // from itself. The lock slot is not taken over from the source here.
  if (from == nullptr || from == this) return;
  FColumns->Assign(*from->FColumns, CopyReferences);
  FIndexes->Assign(*from->FIndexes, CopyReferences);
  FTriggers->Assign(*from->FTriggers, CopyReferences);
}

bool TCVLVirtualTable::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLPrivilegedSchemaObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLVirtualTable*>(&ObjectToCompare);
  // An object without these lists can't differ in them, so the base comparison, which has already
  // succeeded, decides. The lock slot takes no part in the comparison below.
  if (other == nullptr) return true;
  return FColumns->Compare(*other->FColumns, CompareID) && FIndexes->Compare(*other->FIndexes, CompareID) &&
         FTriggers->Compare(*other->FTriggers, CompareID);
}

void TCVLVirtualTable::Validate() {
  TCVLPrivilegedSchemaObject::Validate();
  FColumns->Validate();
  FIndexes->Validate();
  FTriggers->Validate();
}

void TCVLVirtualTable::Compile() {
  TCVLPrivilegedSchemaObject::Compile();
  FColumns->Compile();
  FTriggers->Compile();
}

void TCVLVirtualTable::Decompile() {
  TCVLPrivilegedSchemaObject::Decompile();
  FColumns->Decompile();
  FTriggers->Decompile();
}

int32_t TCVLVirtualTable::GetMemorySize() {
  return TCVLPrivilegedSchemaObject::GetMemorySize() + FColumns->GetMemorySize() + FIndexes->GetMemorySize() +
         FTriggers->GetMemorySize();
}

int32_t TCVLVirtualTable::GetMemoryCount() {
  return TCVLPrivilegedSchemaObject::GetMemoryCount() + FColumns->GetMemoryCount() +
         FIndexes->GetMemoryCount() + FTriggers->GetMemoryCount();
}

// The tests run in order and stop at the first part that depends on SourceObject.
bool TCVLVirtualTable::DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) {
  return TCVLPrivilegedSchemaObject::DependencyExists(SourceObject, OrderedOnly) ||
         FColumns->DependencyExists(SourceObject, OrderedOnly) ||
         FTriggers->DependencyExists(SourceObject, OrderedOnly);
}

void TCVLVirtualTable::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLPrivilegedSchemaObject::AddDependenciesToObject(Object);
  FColumns->AddDependenciesToObject(Object);
  FIndexes->AddDependenciesToObject(Object);
  FTriggers->AddDependenciesToObject(Object);
}

void TCVLVirtualTable::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  TCVLPrivilegedSchemaObject::ResetDependenciesToObject(Object, NewID);
  FColumns->ResetDependenciesToObject(Object, NewID);
  FIndexes->ResetDependenciesToObject(Object, NewID);
  FTriggers->ResetDependenciesToObject(Object, NewID);
}

void TCVLVirtualTable::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  TCVLPrivilegedSchemaObject::RenameDependenciesToObject(Object, NewName);
  FColumns->RenameDependenciesToObject(Object, NewName);
  FIndexes->RenameDependenciesToObject(Object, NewName);
  FTriggers->RenameDependenciesToObject(Object, NewName);
}

void TCVLVirtualTable::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  TCVLPrivilegedSchemaObject::DeleteDependenciesToObject(Object);
  FIndexes->DeleteDependenciesToObject(Object);
}

TCVLTableSchema* TCVLVirtualTable::GetTableSchema() const {
  // TCVLTableSchema is an interface unrelated to the config object classes, so this is a cross
  // cast that needs the run-time type. A null schema, or one that doesn't implement the interface,
  // gives null.
  return dynamic_cast<TCVLTableSchema*>(GetSchema());
}

TCVLTableSchema* TCVLVirtualTable::GetDefaultTableSchema() const {
  TCVLConfigObject* schema = GetSchema();
  if (schema == nullptr) return nullptr;
  // A table already in Default uses its own schema directly. For one in a schema named "Sales",
  // the search goes up to the list holding "Sales" and looks there for "Default"; without such a
  // list the result is null.
  if (schema->GetName() != u"Default") {
    auto* schemas = dynamic_cast<TCVLConfigObjects*>(schema->GetParent());
    // The qualified name calls the base class lookup itself, bypassing any override or hiding
    // overload in the schema list's own class.
    schema = schemas != nullptr ? schemas->TCVLConfigObjects::FindByName(u"Default", false) : nullptr;
  }
  return dynamic_cast<TCVLTableSchema*>(schema);
}

void TCVLVirtualTable::AddDefaultSchemaDependencies(TCVLConfigObject& Object) const {
  TCVLTableSchema* schema = GetDefaultTableSchema();
  if (schema == nullptr) return;
  TCVLConfigObjects& tables = schema->GetSchemaVirtualTables();
  // Object is the one that gathers the dependencies; the tables and views in the list are the ones
  // asked. This table is among them when it belongs to Default.
  for (int32_t i = 0; i < tables.GetCount(); ++i) tables.GetObject(i)->AddDependenciesToObject(Object);
}

void TCVLVirtualTable::SetDependencies() {
  AddDefaultSchemaDependencies(*this);
}

void TCVLVirtualTable::RenameDependencies(const std::u16string& NewName) {
  TCVLTableSchema* schema = GetDefaultTableSchema();
  if (schema == nullptr) return;
  TCVLConfigObjects& tables = schema->GetSchemaVirtualTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i)
    tables.GetObject(i)->RenameDependenciesToObject(*this, NewName);
}

int32_t TCVLVirtualTable::GetTableIndexPageSize() const {
  return 0;
}

void TCVLVirtualTable::CheckIndexable() {}

bool TCVLVirtualTable::GetUpdateable() const {
  return false;
}

TCVLColumn* TCVLVirtualTable::GetBaseColumn(const std::u16string& Name) {
  return FColumns->FindColumn(Name);
}

void TCVLVirtualTable::CreateSystemColumns() {
  // Only position 0 is examined, which makes a repeated call harmless: once the column is in
  // front, nothing is added.
  if (FColumns->GetCount() > 0 && FColumns->GetColumn(0)->GetName() == kRowIDColumnName) return;
  std::unique_ptr<TCVLColumn> column(FColumns->GetNewObject());
  column->SetName(kRowIDColumnName);
  column->SetDataType(kTypeInteger);
  column->SetHidden(true);
  // Existing columns move up by one: A and B at 0 and 1 become __RowID, A and B at 0, 1 and 2. The
  // unique_ptr keeps ownership until Insert has returned, so an exception there still frees the
  // column. Releasing it earlier would leak it in that case.
  FColumns->Insert(0, column.get());
  column.release();
}

void TCVLVirtualTable::SetLockSlot(int32_t Value) {
  // Setting the same slot again must not mark the object modified. No range is checked here, and 0
  // is accepted as the value for no slot.
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

}  // namespace cvl
