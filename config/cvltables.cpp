// Tables and views: lock slots, system columns and the system primary key.
#include "config/cvltables.h"

#include "config/cvldatatypes.h"
#include "foundation/cvltype.h"

namespace cvl {

// ---- TCVLVirtualTable ----

TCVLVirtualTable::TCVLVirtualTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser,
                                   TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FColumns(std::make_unique<TCVLColumns>(OwnerConfig, OwnerCatalog)),
      FIndexes(std::make_unique<TCVLIndexes>(OwnerConfig, OwnerCatalog)),
      FTriggers(std::make_unique<TCVLTriggers>(OwnerConfig, OwnerCatalog)) {
  FColumns->SetParent(this);
  FColumns->SetTable(this);
  FIndexes->SetParent(this);
  FIndexes->SetOwner(this);
  FTriggers->SetParent(this);
  FTriggers->SetOwner(this);
}

TCVLVirtualTable::~TCVLVirtualTable() = default;

void TCVLVirtualTable::SetSystemObject(bool Value) {
  TCVLPrivilegedCatalogObject::SetSystemObject(Value);
  FColumns->SetSystemObject(Value);
  FIndexes->SetSystemObject(Value);
  FTriggers->SetSystemObject(Value);
}

void TCVLVirtualTable::SetTemporary(bool Value) {
  TCVLPrivilegedCatalogObject::SetTemporary(Value);
  FColumns->SetTemporary(Value);
  FIndexes->SetTemporary(Value);
  FTriggers->SetTemporary(Value);
}

void TCVLVirtualTable::SetTemporaryForSession(bool Value) {
  TCVLPrivilegedCatalogObject::SetTemporaryForSession(Value);
  FColumns->SetTemporaryForSession(Value);
  FIndexes->SetTemporaryForSession(Value);
  FTriggers->SetTemporaryForSession(Value);
}

int32_t TCVLVirtualTable::GetLockSpaceOffset(TCVLLockType LockType) const {
  return VirtualTableLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLVirtualTable::GetLockSpaceRange(TCVLLockType LockType) const {
  return VirtualTableLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLVirtualTable::GetLockIndex(TCVLLockType LockType) const {
  return VirtualTableLockSpace(FLockSlot, LockType).Index;
}

void TCVLVirtualTable::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLPrivilegedCatalogObject::AddDependenciesToObject(Object);
  FColumns->AddDependenciesToObject(Object);
  FIndexes->AddDependenciesToObject(Object);
}

void TCVLVirtualTable::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  TCVLPrivilegedCatalogObject::ResetDependenciesToObject(Object, NewID);
  FColumns->ResetDependenciesToObject(Object, NewID);
  FIndexes->ResetDependenciesToObject(Object, NewID);
}

void TCVLVirtualTable::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  TCVLPrivilegedCatalogObject::RenameDependenciesToObject(Object, NewName);
  FColumns->RenameDependenciesToObject(Object, NewName);
  FIndexes->RenameDependenciesToObject(Object, NewName);
}

void TCVLVirtualTable::DeleteDependenciesToObject(TCVLConfigObject& Object) {
  TCVLPrivilegedCatalogObject::DeleteDependenciesToObject(Object);
  FColumns->DeleteDependenciesToObject(Object);
  FIndexes->DeleteDependenciesToObject(Object);
}

int32_t TCVLVirtualTable::GetTableIndexPageSize() const {
  return 0;
}

bool TCVLVirtualTable::GetUpdateable() const {
  return false;
}

TCVLColumn* TCVLVirtualTable::GetBaseColumn(const std::u16string& Name) {
  return FColumns->FindColumn(Name);
}

void TCVLVirtualTable::CreateSystemColumns() {
  if (FColumns->GetCount() > 0 && FColumns->GetColumn(0)->GetName() == kRowIDColumnName) return;
  std::unique_ptr<TCVLColumn> column(static_cast<TCVLColumn*>(FColumns->GetNewObject()));
  column->SetName(kRowIDColumnName);
  column->SetDataType(kTypeInteger);
  column->SetHidden(true);
  column->SetSystemObject(true);
  FColumns->Insert(0, column.get());
  column.release();
}

void TCVLVirtualTable::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

// ---- TCVLBaseTable ----

TCVLBaseTable::TCVLBaseTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog),
      FConstraints(std::make_unique<TCVLConstraints>(OwnerConfig, OwnerCatalog)) {
  FConstraints->SetParent(this);
  FConstraints->SetOwner(this);
}

TCVLBaseTable::~TCVLBaseTable() = default;

void TCVLBaseTable::SetSystemObject(bool Value) {
  TCVLVirtualTable::SetSystemObject(Value);
  FConstraints->SetSystemObject(Value);
}

void TCVLBaseTable::SetTemporary(bool Value) {
  TCVLVirtualTable::SetTemporary(Value);
  FConstraints->SetTemporary(Value);
}

void TCVLBaseTable::SetTemporaryForSession(bool Value) {
  TCVLVirtualTable::SetTemporaryForSession(Value);
  FConstraints->SetTemporaryForSession(Value);
}

TCVLConstraintTable* TCVLBaseTable::FindSchemaTable(int32_t ID, bool RaiseException) {
  auto* list = dynamic_cast<TCVLConfigObjects*>(GetParent());
  TCVLConfigObject* found = list != nullptr ? list->FindByID(ID, RaiseException) : nullptr;
  auto* table = dynamic_cast<TCVLBaseTable*>(found);
  if (table == nullptr && found != nullptr && RaiseException) list->ObjectIDNotFoundError(ID);
  return table;
}

std::u16string TCVLBaseTable::GetTypeName() const {
  return u"table";
}

int32_t TCVLBaseTable::GetTableIndexPageSize() const {
  return GetIndexPageSize();
}

int32_t TCVLBaseTable::GetIndexPageSize() const {
  return FIndexPageSize != 0 ? FIndexPageSize : GetDefaultPageSize(GetColumns().GetCatalogCharacterSet());
}

void TCVLBaseTable::SetIndexPageSize(int32_t Value) {
  if (Value == FIndexPageSize) return;
  FIndexPageSize = Value;
  SetModified(true);
}

void TCVLBaseTable::CreateSystemConstraint() {
  if (GetIndexes().FindByName(kSystemPrimaryKeyName, false) != nullptr) return;
  CreateSystemColumns();
  std::unique_ptr<TCVLIndex> index = GetIndexes().NewIndex(kSystemPrimaryKeyName, kIndexTypePrimaryKey);
  index->SetHidden(true);
  index->SetSystemObject(true);
  index->GetColumns().AddIndexColumn(GetColumns().GetColumn(0));
  GetIndexes().Add(index.get());
  index.release();
}

void TCVLBaseTable::RemoveSystemConstraint() {
  TCVLConfigObject* index = GetIndexes().FindByName(kSystemPrimaryKeyName, false);
  if (index == nullptr) return;
  GetIndexes().Remove(index);
  delete index;
}

void TCVLBaseTable::CheckForPrimaryKeyConstraint() {
  if (GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey) < 0) CreateSystemConstraint();
}

// ---- TCVLView ----

std::u16string TCVLView::GetTypeName() const {
  return u"view";
}

bool TCVLView::GetUpdateable() const {
  return false;
}

TCVLColumn* TCVLView::GetBaseColumn(const std::u16string& /*Name*/) {
  return nullptr;
}

// ---- Lists ----

std::u16string TCVLVirtualTables::GetTypeName() const {
  return u"table";
}

int32_t TCVLVirtualTables::MaximumObjectsAllowed() const {
  return kMaxLockSlots;
}

namespace {

// A table or view that would take lock slot 0 has no lock space of its own:
// it is refused rather than locked through another object's bytes.
bool WithoutSlot(const TCVLConfigObject* Object) {
  const auto* table = dynamic_cast<const TCVLVirtualTable*>(Object);
  return table != nullptr && table->GetLockSlot() == 0 && !table->GetTemporary() &&
         !table->GetTemporaryForSession();
}

}  // namespace

void TCVLVirtualTables::Add(TCVLConfigObject* NewObject) {
  if (WithoutSlot(NewObject)) TooManyObjectsError();
  TCVLPrivilegedCatalogObjects::Add(NewObject);
}

void TCVLVirtualTables::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  if (WithoutSlot(NewObject)) TooManyObjectsError();
  TCVLPrivilegedCatalogObjects::Insert(InsertPos, NewObject);
}

TCVLVirtualTable* TCVLVirtualTables::GetVirtualTable(int32_t Index) const {
  return static_cast<TCVLVirtualTable*>(GetObject(Index));
}

std::u16string TCVLTemporaryTables::GetTypeName() const {
  return u"temporary table";
}

TCVLConfigObject* TCVLTemporaryTables::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLBaseTable(GetConfig(), OwnerUser, GetCatalog());
}

std::u16string TCVLTemporaryViews::GetTypeName() const {
  return u"temporary view";
}

TCVLConfigObject* TCVLTemporaryViews::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLView(GetConfig(), OwnerUser, GetCatalog());
}

}  // namespace cvl
