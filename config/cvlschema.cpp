// Schemas: their lists and the derived lists, flags, locks and
// transactions; the schema-object selection and the schema list with its
// information table.
#include "config/cvlschema.h"

#include <initializer_list>

namespace cvl {

namespace {

// Write and transaction locks of a schema take its transaction tables along.
bool TakesTransactionTables(TCVLLockType LockType) {
  return LockType == TCVLLockType::ltWrite || LockType == TCVLLockType::ltTransaction;
}

}  // namespace

// ---- TCVLSchema ----

TCVLSchema::TCVLSchema(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog)
    : TCVLPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog),
      FVirtualTables(std::make_unique<TCVLVirtualTables>(OwnerConfig, OwnerCatalog)),
      FTables(std::make_unique<TCVLBaseTables>(OwnerConfig, OwnerCatalog)),
      FTemporaryTables(std::make_unique<TCVLTemporaryTables>(OwnerConfig, OwnerCatalog)),
      FBatchTables(std::make_unique<TCVLReferencedTables>(OwnerConfig, OwnerCatalog)),
      FTransactionTables(std::make_unique<TCVLReferencedTables>(OwnerConfig, OwnerCatalog)),
      FViews(std::make_unique<TCVLViews>(OwnerConfig, OwnerCatalog)),
      FTemporaryViews(std::make_unique<TCVLTemporaryViews>(OwnerConfig, OwnerCatalog)),
      FRoutines(std::make_unique<TCVLRoutines>(OwnerConfig, OwnerCatalog)),
      FProcedures(std::make_unique<TCVLProcedures>(OwnerConfig, OwnerCatalog)),
      FFunctions(std::make_unique<TCVLFunctions>(OwnerConfig, OwnerCatalog)),
      FSchemaObjects(std::make_unique<TCVLSchemaObjects>(OwnerConfig, this)),
      FSchemaDifference(std::make_unique<TCVLSchemaDifference>(OwnerConfig)) {
  // The routine lists find their schema through this parent. Without it SchemaOf gives null, and a
  // new procedure would no longer be checked against the names of the functions, or the other way
  // round.
  for (TCVLConfigObject* list : std::initializer_list<TCVLConfigObject*>{
           FVirtualTables.get(), FTables.get(), FTemporaryTables.get(), FBatchTables.get(),
           FTransactionTables.get(), FViews.get(), FTemporaryViews.get(), FRoutines.get(), FProcedures.get(),
           FFunctions.get(), FSchemaObjects.get(), FSchemaDifference.get()})
    list->SetParent(this);
  // These two lists are temporary from the start. SetTemporary on the schema does not reach them,
  // because SavedLists leaves them out.
  FTemporaryTables->SetTemporary(true);
  FTemporaryViews->SetTemporary(true);
}

TCVLSchema::~TCVLSchema() = default;

// Indexes 0 to 3 give tables, views, procedures and functions. Any other index gives null, which
// is what ends the loops in the flag setters below. A list added to the array needs the bound of 4
// raised as well.
TCVLConfigObjects* TCVLSchema::SavedLists(int32_t Index) const {
  TCVLConfigObjects* const lists[] = {FTables.get(), FViews.get(), FProcedures.get(), FFunctions.get()};
  return Index >= 0 && Index < 4 ? lists[Index] : nullptr;
}

TCVLBaseTable* TCVLSchema::FindSchemaTemporaryTable(int32_t ID, bool RaiseException) const {
  return FTemporaryTables->FindByID(ID, RaiseException);
}

// Rebuilds the combined list from scratch. It receives the same objects that the table and view
// lists hold, not copies, and clearing it first keeps an object from being listed twice.
void TCVLSchema::RefreshVirtualTables() {
  FVirtualTables->Clear();
  for (const TCVLConfigObjects* list :
       std::initializer_list<const TCVLConfigObjects*>{FTables.get(), FViews.get()})
    for (int32_t i = 0; i < list->GetCount(); ++i) FVirtualTables->Add(list->GetObject(i));
  // Tables and views share one limit here, so their sum can pass it though neither list is full by
  // itself. A count equal to the limit is still accepted.
  if (FVirtualTables->GetCount() > FVirtualTables->MaximumObjectsAllowed())
    FVirtualTables->TooManyObjectsError();
}

// Rebuilt like the virtual tables: the entries are the very objects of the function and procedure
// lists, so the combined list has to be refreshed when either of them changes.
void TCVLSchema::RefreshRoutines() {
  FRoutines->Clear();
  for (const TCVLConfigObjects* list :
       std::initializer_list<const TCVLConfigObjects*>{FFunctions.get(), FProcedures.get()})
    for (int32_t i = 0; i < list->GetCount(); ++i) FRoutines->Add(list->GetObject(i));
}

std::u16string TCVLSchema::GetTypeName() const {
  return u"schema";
}

void TCVLSchema::SetSystemObject(bool Value) {
  TCVLPrivilegedCatalogObject::SetSystemObject(Value);
  // The assignment in the condition is intended: the loop runs until SavedLists returns null. The
  // temporary and derived lists do not get the flag.
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->SetSystemObject(Value);
}

void TCVLSchema::SetTemporary(bool Value) {
  TCVLPrivilegedCatalogObject::SetTemporary(Value);
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->SetTemporary(Value);
}

void TCVLSchema::SetTemporaryForSession(bool Value) {
  TCVLPrivilegedCatalogObject::SetTemporaryForSession(Value);
  for (int32_t i = 0; TCVLConfigObjects* list = SavedLists(i); ++i) list->SetTemporaryForSession(Value);
}

void TCVLSchema::Reset() {
  TCVLPrivilegedCatalogObject::Reset();
  // Only the four lists that SavedLists names are reset. The temporary, batch, transaction and
  // derived lists are not touched here.
  FTables->Reset();
  FViews->Reset();
  FFunctions->Reset();
  FProcedures->Reset();
}

void TCVLSchema::ResetReferences() {
  TCVLPrivilegedCatalogObject::ResetReferences();
  // The selection is filled from the schema's other lists by SelectObjects, so it can be dropped
  // here and selected again later.
  FSchemaObjects->Clear();
}

// ---- Locks and transactions ----

void TCVLSchema::ForTransactionTables(void (TCVLBaseTable::*Action)()) {
  // This overload reaches every transaction table without a test. The one below, for Lock and
  // Unlock, first checks the lock type.
  for (int32_t i = 0; i < FTransactionTables->GetCount(); ++i) (FTransactionTables->GetTable(i)->*Action)();
}

void TCVLSchema::ForTransactionTables(void (TCVLBaseTable::*Action)(TCVLLockType), TCVLLockType LockType) {
  // For any other lock type the tables are left out on locking and on unlocking alike, so the two
  // stay paired.
  if (!TakesTransactionTables(LockType)) return;
  for (int32_t i = 0; i < FTransactionTables->GetCount(); ++i)
    (FTransactionTables->GetTable(i)->*Action)(LockType);
}

void TCVLSchema::Lock(TCVLLockType LockType) {
  // The schema is locked before its transaction tables, and Unlock goes the other way round. The
  // tables are thus locked only while the schema's own lock is held.
  TCVLPrivilegedCatalogObject::Lock(LockType);
  ForTransactionTables(&TCVLBaseTable::Lock, LockType);
}

void TCVLSchema::Unlock(TCVLLockType LockType) {
  // The list of transaction tables has to be the same as at the matching Lock: a table added in
  // between would be unlocked without having been locked, and one removed would stay locked.
  ForTransactionTables(&TCVLBaseTable::Unlock, LockType);
  TCVLPrivilegedCatalogObject::Unlock(LockType);
}

void TCVLSchema::IncTransactionLockCount() {
  // The counts follow the nesting of the locks: schema first when counting up, tables first when
  // counting down.
  TCVLPrivilegedCatalogObject::IncTransactionLockCount();
  ForTransactionTables(&TCVLBaseTable::IncTransactionLockCount);
}

void TCVLSchema::DecTransactionLockCount() {
  ForTransactionTables(&TCVLBaseTable::DecTransactionLockCount);
  TCVLPrivilegedCatalogObject::DecTransactionLockCount();
}

void TCVLSchema::StartTransaction() {
  // The schema's transaction starts before those of its tables and ends after them in
  // EndTransaction.
  TCVLPrivilegedCatalogObject::StartTransaction();
  ForTransactionTables(&TCVLBaseTable::StartTransaction);
}

void TCVLSchema::EndTransaction() {
  ForTransactionTables(&TCVLBaseTable::EndTransaction);
  TCVLPrivilegedCatalogObject::EndTransaction();
}

// ---- TCVLSchemaObjects ----

TCVLSchemaObjects::TCVLSchemaObjects(TCVLConfigRoot* OwnerConfig, TCVLSchema* OwnerSchema)
    : TCVLSelectedConfigObjects(OwnerConfig), FSchema(OwnerSchema) {}

// Gathers the objects of the four saved lists into this selection. Temporary tables and temporary
// views are not offered to it.
void TCVLSchemaObjects::SelectObjects() {
  FSchema->GetTables().AddObjects(*this);
  FSchema->GetViews().AddObjects(*this);
  FSchema->GetFunctions().AddObjects(*this);
  FSchema->GetProcedures().AddObjects(*this);
}

// Picks the schema's list by the class of the object and asks it for a new object with the same
// owner. The contents are not copied here, and the new object is not added to the list here.
TCVLConfigObject* TCVLSchemaObjects::CopyObject(TCVLConfigObject& Object) {
  TCVLPrivilegedConfigObjects* list = nullptr;
  // Object is known only by its general type, and the owner is read through this pointer. Each
  // branch sets it together with list, so the null test on list covers both.
  TCVLPrivilegedConfigObject* privileged = nullptr;
  if (auto* table = dynamic_cast<TCVLBaseTable*>(&Object)) {
    list = &FSchema->GetTables();
    privileged = table;
  } else if (auto* view = dynamic_cast<TCVLView*>(&Object)) {
    list = &FSchema->GetViews();
    privileged = view;
  } else if (auto* function = dynamic_cast<TCVLFunction*>(&Object)) {
    list = &FSchema->GetFunctions();
    privileged = function;
  } else if (auto* procedure = dynamic_cast<TCVLProcedure*>(&Object)) {
    list = &FSchema->GetProcedures();
    privileged = procedure;
  }
  // An object that is no table, view, function or procedure gives null, so the caller has to be
  // ready for that.
  if (list == nullptr) return nullptr;
  return list->GetNewObject(privileged->GetOwner());
}

std::u16string TCVLSchemaObjects::GetTableName() const {
  return u"SchemaObjects";
}

std::u16string TCVLSchemaDifference::GetTableName() const {
  return u"SchemaDifference";
}

const TCVLInformationTableStructure& TCVLSchemaObjects::GetTableStructure() {
  using namespace infocolumns;
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const TCVLInformationTableStructure structure{
      u"SchemaObjects",
      {VarChar(u"ParentName", 40), VarChar(u"ParentType", 30), VarChar(u"Name", 40), VarChar(u"Type", 30),
       Clob(u"CreateSQL", true), Clob(u"PostCreateSQL", true), Clob(u"PreDropSQL", true),
       Clob(u"DropSQL", true)},
      {1, 2, 3, 4}};
  return structure;
}

const TCVLInformationTableStructure& TCVLSchemaDifference::GetTableStructure() {
  using namespace infocolumns;
  // The first four columns are the same as in SchemaObjects and identify the object. A single
  // AlterSQL column takes the place of the create and drop texts.
  static const TCVLInformationTableStructure structure{
      u"SchemaDifference",
      {VarChar(u"ParentName", 40), VarChar(u"ParentType", 30), VarChar(u"Name", 40), VarChar(u"Type", 30),
       Clob(u"AlterSQL", true)},
      {1, 2, 3, 4}};
  return structure;
}

// ---- TCVLSchemas ----

std::u16string TCVLSchemas::GetTypeName() const {
  return u"schema";
}

TCVLConfigObject* TCVLSchemas::CreateObject(TCVLUser* OwnerUser) {
  return new TCVLSchema(GetConfig(), OwnerUser, GetCatalog());
}

TCVLSchema* TCVLSchemas::GetSchema(int32_t Index) const {
  return GetObject(Index);
}

const TCVLInformationTableStructure& TCVLSchemas::GetTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"Schema", {infocolumns::VarChar(u"Name", 40), infocolumns::Clob(u"Description")}, {1}};
  return structure;
}

}  // namespace cvl
