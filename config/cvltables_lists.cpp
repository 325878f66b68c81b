// Lists and selections of tables: a schema's tables and temporary tables,
// the tables and views of a schema, selections of tables and the parts of
// one table.
#include "config/cvltables.h"
#include "config/internal/cvltablelists.h"

namespace cvl {

using tablelists::CheckRenameInSchemaLists;
using tablelists::CheckSchemaLists;
using tablelists::TCheckGuard;

namespace {

// Returns -1, 0 or 1 by comparing, not subtracting, so the sign is right for any two int32_t
// slots: 3 against 7 gives -1, 7 against 3 gives 1.
int32_t CompareLockSlot(const TCVLVirtualTable* Item1, const TCVLVirtualTable* Item2) {
  const int32_t slot1 = Item1->GetLockSlot();
  const int32_t slot2 = Item2->GetLockSlot();
  return slot1 < slot2 ? -1 : slot1 > slot2 ? 1 : 0;
}

// Orders tables by batch time stamp, the earlier first. With equal stamps the dependency decides:
// if Table1 depends on Table2 the result is 1, so Table2 is placed before the table that needs it.
int32_t CompareTimeStamp(TCVLBaseTable* Table1, TCVLBaseTable* Table2) {
  if (Table1->GetBatchTimeStamp() != Table2->GetBatchTimeStamp())
    return Table1->GetBatchTimeStamp() < Table2->GetBatchTimeStamp() ? -1 : 1;
  // A table compared with itself is equal; this is settled before the dependency questions, which
  // are meant for two different tables.
  if (Table1 == Table2) return 0;
  if (Table1->DependsUponTable(Table2)) return 1;
  if (Table2->DependsUponTable(Table1)) return -1;
  return 0;
}

}  // namespace

// A table or view that would take lock slot 0 has no lock space of its own:
// it is refused rather than locked through another object's bytes.
void CheckVirtualTableLockSlot(const TCVLConfigObjects& List, const TCVLConfigObject* Object) {
  // The cast gives null for an object that is neither table nor view, and such an object passes.
  // Both kinds of temporary table may keep slot 0.
  const auto* table = dynamic_cast<const TCVLVirtualTable*>(Object);
  if (table != nullptr && table->GetLockSlot() == 0 && !table->GetTemporary() &&
      !table->GetTemporaryForSession())
    List.TooManyObjectsError();
}

// Tables and views of a schema draw on one common limit, so their counts are added before the
// test. A list whose parent is not a schema has no such limit here and returns at once.
void CheckVirtualTableRoom(const TCVLConfigObjects& List) {
  const auto* schema = dynamic_cast<const TCVLTableSchema*>(List.GetParent());
  if (schema == nullptr) return;
  TCVLConfigObjects& all = schema->GetSchemaVirtualTables();
  // The first count is widened to 64 bits before the addition, so the sum cannot overflow.
  const int64_t count =
      static_cast<int64_t>(schema->GetSchemaTables().GetCount()) + schema->GetSchemaViews().GetCount();
  // The test runs before the new object is inserted, hence >= and not >. With a limit of 100, a
  // schema holding 99 tables and views takes one more, and one holding 100 reports the error.
  if (count >= all.MaximumObjectsAllowed()) all.TooManyObjectsError();
}

// ---- TCVLVirtualTables ----

TCVLVirtualTables::TCVLVirtualTables(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedObjectsOf(OwnerConfig, OwnerCatalog, false) {}

std::u16string TCVLVirtualTables::GetTypeName() const {
  return u"table or view";
}

void TCVLVirtualTables::SetModified(bool /*Value*/) {}

// Bounded by the constant that TCVLVirtualTable::Load accepts as the highest lock slot.
int32_t TCVLVirtualTables::MaximumObjectsAllowed() const {
  return kMaxLockSlots;
}

TCVLVirtualTable* TCVLVirtualTables::GetVirtualTable(int32_t Index) const {
  return GetObject(Index);
}

void TCVLVirtualTables::SortByLockSlot() {
  SortBy<CompareLockSlot>();
}

// ---- TCVLBaseTables ----

TCVLBaseTables::TCVLBaseTables(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog, bool OwnsObjects)
    : TCVLInformationList(OwnerConfig, OwnerCatalog, OwnsObjects) {}

std::u16string TCVLBaseTables::GetTypeName() const {
  return u"table";
}

void TCVLBaseTables::Add(TCVLConfigObject* NewObject) {
  // A list that does not own its objects merely refers to tables, so the slot is tested in owning
  // lists alone, while the list is still unchanged.
  if (GetListOwnsObjects()) CheckVirtualTableLockSlot(*this, NewObject);
  TCVLPrivilegedCatalogObjects::Add(NewObject);
}

void TCVLBaseTables::Insert(int32_t InsertPos, TCVLConfigObject* NewObject) {
  // Both checks come before the base call because the room check counts what the schema holds
  // without the new table.
  if (GetListOwnsObjects()) {
    CheckVirtualTableLockSlot(*this, NewObject);
    CheckVirtualTableRoom(*this);
  }
  TCVLPrivilegedCatalogObjects::Insert(InsertPos, NewObject);
}

// Keeps the schema's combined list of tables and views in step with this one. Without a schema as
// parent there is nothing to refresh.
void TCVLBaseTables::ObjectsChanged() {
  if (auto* schema = dynamic_cast<TCVLTableSchema*>(GetParent())) schema->RefreshVirtualTables();
}

TCVLConfigObject* TCVLBaseTables::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLBaseTable(GetConfig(), OwnerUser, GetCatalog());
}

void TCVLBaseTables::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  // This list and the list of temporary tables name each other among the lists to check. The flag,
  // held by the guard for the length of the call, ends a check that comes back here instead of
  // letting it go round.
  if (FCheckingDuplicates) return;
  TCheckGuard guard(FCheckingDuplicates);
  TCVLPrivilegedCatalogObjects::CheckForDuplicateObject(NewObject);
  // Tables, temporary tables, views and temporary views of a schema share one set of names. The
  // base call covers this list, so the braces name the other three.
  CheckSchemaLists<TCVLTableSchema>(
      *this, NewObject,
      {&TCVLTableSchema::GetSchemaTemporaryTables, &TCVLTableSchema::GetSchemaViews,
       &TCVLTableSchema::GetSchemaTemporaryViews});
}

void TCVLBaseTables::CheckRename(const TCVLConfigObject& ObjectToRename,
                                 const std::u16string& NewName) const {
  TCVLPrivilegedCatalogObjects::CheckRename(ObjectToRename, NewName);
  CheckRenameInSchemaLists<TCVLTableSchema>(
      *this, ObjectToRename, NewName,
      {&TCVLTableSchema::GetSchemaTemporaryTables, &TCVLTableSchema::GetSchemaViews,
       &TCVLTableSchema::GetSchemaTemporaryViews});
}

TCVLBaseTable* TCVLBaseTables::GetTable(int32_t Index) const {
  return GetObject(Index);
}

void TCVLBaseTables::ResetPublishIDs() {
  for (int32_t i = 0; i < GetCount(); ++i) GetTable(i)->ResetPublishID();
}

// ---- TCVLTemporaryTables ----

std::u16string TCVLTemporaryTables::GetTypeName() const {
  return u"temporary table";
}

void TCVLTemporaryTables::SetModified(bool /*Value*/) {}

TCVLConfigObject* TCVLTemporaryTables::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLBaseTable(GetConfig(), OwnerUser, GetCatalog());
}

void TCVLTemporaryTables::CheckForDuplicateObject(const TCVLConfigObject& NewObject) const {
  const auto* table = dynamic_cast<const TCVLVirtualTable*>(&NewObject);
  // A temporary table with its maintenance flag set skips the whole check, its own list included,
  // so it may carry a name that is already in use.
  if (FCheckingDuplicates || (table != nullptr && table->GetMaintenance())) return;
  TCheckGuard guard(FCheckingDuplicates);
  TCVLPrivilegedCatalogObjects::CheckForDuplicateObject(NewObject);
  CheckSchemaLists<TCVLTableSchema>(*this, NewObject,
                                    {&TCVLTableSchema::GetSchemaTables, &TCVLTableSchema::GetSchemaViews,
                                     &TCVLTableSchema::GetSchemaTemporaryViews});
}

TCVLBaseTable* TCVLTemporaryTables::GetTable(int32_t Index) const {
  return GetObject(Index);
}

// ---- TCVLReferencedTables ----

TCVLReferencedTables::TCVLReferencedTables(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLBaseTables(OwnerConfig, OwnerCatalog, false) {}

std::u16string TCVLReferencedTables::GetTypeName() const {
  return u"referenced table";
}

void TCVLReferencedTables::SetModified(bool /*Value*/) {}

// Overrides the inherited refresh of the schema's combined list: picking tables for a selection
// changes nothing in the schema.
void TCVLReferencedTables::ObjectsChanged() {}

void TCVLReferencedTables::SortByLockSlot() {
  SortBy<CompareLockSlot>();
}

void TCVLReferencedTables::SortByID() {
  Sort(SelectedConfigObjectCompareID);
}

void TCVLReferencedTables::SortByTimeStamp() {
  SortBy<CompareTimeStamp>();
}

// Compares neighbours alone, so equal IDs must stand together; call SortByID first. IDs 4, 4, 7,
// 7, 7 become 4, 7. The list does not own its tables, so they outlive their removal from it.
void TCVLReferencedTables::RemoveDuplicates() {
  // Going from the end keeps the indexes still to be visited valid after a Delete. With no entry
  // or one, the loop does not run.
  for (int32_t i = GetCount() - 1; i >= 1; --i)
    if (GetObject(i)->GetID() == GetObject(i - 1)->GetID()) Delete(i);
}

// ---- TCVLReferencedVirtualTables ----

TCVLVirtualTable* TCVLReferencedVirtualTables::GetVirtualTable(int32_t Index) const {
  return GetObject(Index);
}

// ---- TCVLBaseTableObjects ----

TCVLBaseTableObjects::TCVLBaseTableObjects(TCVLConfigRoot* OwnerConfig, TCVLBaseTable* OwnerTable)
    : TCVLSelectedConfigObjects(OwnerConfig), FTable(OwnerTable) {}

void TCVLBaseTableObjects::SelectObjects() {
  FTable->GetColumns().AddObjects(*this);
  FTable->GetConstraints().AddObjects(*this);
  FTable->GetIndexes().AddObjects(*this);
  FTable->GetTriggers().AddObjects(*this);
}

// Finds the kind of the part by casting and has the table's matching list supply a new object.
// Nothing is copied from Object here, and a part of another kind yields null, which the caller
// must expect.
TCVLConfigObject* TCVLBaseTableObjects::CopyObject(TCVLConfigObject& Object) {
  if (dynamic_cast<TCVLColumn*>(&Object) != nullptr) return FTable->GetColumns().GetNewObject();
  if (dynamic_cast<TCVLConstraint*>(&Object) != nullptr) return FTable->GetConstraints().GetNewObject();
  if (dynamic_cast<TCVLIndex*>(&Object) != nullptr) return FTable->GetIndexes().GetNewObject();
  if (dynamic_cast<TCVLTrigger*>(&Object) != nullptr) return FTable->GetTriggers().GetNewObject();
  return nullptr;
}

}  // namespace cvl
