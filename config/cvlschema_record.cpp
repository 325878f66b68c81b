// Schemas: the record in the catalog body, copy and compare, validation and
// memory figures. The saved lists come in record order: tables, views,
// procedures, functions.
#include "config/cvlschema.h"

namespace cvl {

// The inherited part is copied from whatever object is passed; the lists follow only when that
// object is itself a schema.
void TCVLSchema::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLPrivilegedCatalogObject::Assign(FromObject, CopyReferences);
  auto* from = dynamic_cast<TCVLSchema*>(&FromObject);
  if (from == nullptr) return;
  // SavedLists returns null past the last list, which ends the loop. Both schemas are walked with
  // the same index, so a list is paired with the one of its own kind.
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i)
    list->Assign(*from->SavedLists(i), CopyReferences);
}

bool TCVLSchema::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  if (!TCVLPrivilegedCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  auto* other = dynamic_cast<TCVLSchema*>(&ObjectToCompare);
  // For an object that is not a schema the inherited comparison alone decides, and it has just
  // passed.
  if (other == nullptr) return true;
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) {
    // The first unequal list ends the comparison; later lists are not looked at.
    if (!list->Compare(*other->SavedLists(i), CompareID)) return false;
  }
  return true;
}

// Load must read in this same sequence, the inherited record and then the lists in SavedLists
// order, so reordering SavedLists changes the record.
void TCVLSchema::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLPrivilegedCatalogObject::Save(Stream, CRCOnly);
  // Temporary tables, derived tables and the derived lists stay out.
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->Save(Stream, CRCOnly);
}

void TCVLSchema::Load(TCVLMemoryStream& Stream) {
  TCVLPrivilegedCatalogObject::Load(Stream);
  // Tables first, so that a view finds the tables it reads.
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->Load(Stream);
}

void TCVLSchema::Validate() {
  TCVLPrivilegedCatalogObject::Validate();
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->Validate();
}

void TCVLSchema::Decompile() {
  TCVLPrivilegedCatalogObject::Decompile();
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->Decompile();
}

// The figures are added in 64 bits and narrowed to 32 only on return, so the additions themselves
// do not overflow.
int32_t TCVLSchema::GetMemorySize() {
  int64_t size = TCVLPrivilegedCatalogObject::GetMemorySize();
  for (TCVLConfigObject* list : std::initializer_list<TCVLConfigObject*>{
           FTables.get(), FTemporaryTables.get(), FTemporaryViews.get(), FBatchTables.get(),
           FTransactionTables.get(), FViews.get(), FVirtualTables.get(), FProcedures.get(), FFunctions.get(),
           FRoutines.get()})
    size += list->GetMemorySize();
  return static_cast<int32_t>(size);
}

int32_t TCVLSchema::GetMemoryCount() {
  int64_t count = TCVLPrivilegedCatalogObject::GetMemoryCount();
  // The batch and transaction selections add to the size above but are left out of this count.
  for (TCVLConfigObject* list : std::initializer_list<TCVLConfigObject*>{
           FTables.get(), FTemporaryTables.get(), FTemporaryViews.get(), FViews.get(), FVirtualTables.get(),
           FProcedures.get(), FFunctions.get(), FRoutines.get()})
    count += list->GetMemoryCount();
  return static_cast<int32_t>(count);
}

}  // namespace cvl
