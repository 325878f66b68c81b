// Constraints: type and parts, validation, references to the enforcing
// index, the target table and key, and the check condition's references.
#include <initializer_list>
#include <memory>

#include "config/cvlconstraints.h"
#include "foundation/cvlstring.h"

namespace cvl {

// Keeps one constraint of a table: its type, the parts that type needs, and its references to an
// enforcing index, a target table and a target key. Setting the type creates the matching parts; a
// part the type does not need may be null, so the methods here test before use. References are
// stored as IDs, with pointers beside them that are looked up on demand through the owning table
// and dropped by ResetReferences. For a check condition, ColumnFound and FunctionFound gather the
// referenced objects, which SetupCheckExpressionReferences then sorts and rids of duplicates.
TCVLConstraint::TCVLConstraint(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

TCVLConstraint::~TCVLConstraint() = default;

std::u16string TCVLConstraint::GetTypeName() const {
  return u"constraint";
}

// Yields null when the parent is missing or is not a constraint list. GetTable passes that null
// on, so callers of either must be ready for it.
TCVLConstraints* TCVLConstraint::GetConstraints() const {
  return dynamic_cast<TCVLConstraints*>(GetParent());
}

TCVLConstraintTable* TCVLConstraint::GetTable() const {
  const TCVLConstraints* constraints = GetConstraints();
  return constraints != nullptr ? constraints->GetOwner() : nullptr;
}

// ---- Type and parts ----

void TCVLConstraint::CreateParts() {
  TCVLConfigRoot* config = GetConfig();
  TCVLCatalogRoot* catalog = GetCatalog();
  // A part can be created long after the constraint received its flags, so it copies them here.
  // Later changes reach it through SetSystemObject, SetTemporary and SetTemporaryForSession.
  const auto adopt = [this](TCVLConfigObject& Part) {
    Part.SetParent(this);
    Part.SetSystemObject(GetSystemObject());
    Part.SetTemporary(GetTemporary());
    Part.SetTemporaryForSession(GetTemporaryForSession());
  };
  // The range test relies on the numeric order of the type constants: each type from primary key
  // to unique has a column list, and check must stay outside. Testing for an existing part lets
  // CreateParts run again without replacing a list that is already filled.
  if (FConstraintType >= kConstraintTypePrimaryKey && FConstraintType <= kConstraintTypeUnique &&
      !FConstraintColumns) {
    FConstraintColumns = std::make_unique<TCVLConstraintColumns>(config, catalog);
    adopt(*FConstraintColumns);
  }
  if (KeyType() && !FSourceConstraints) {
    FSourceConstraints = std::make_unique<TCVLSourceConstraints>(config, catalog);
    adopt(*FSourceConstraints);
  }
  if (FConstraintType == kConstraintTypeForeignKey && !FTargetTableColumns) {
    FTargetTableColumns = std::make_unique<TCVLTargetTableColumns>(config, catalog);
    adopt(*FTargetTableColumns);
  }
  // The expression and its two reference selections are created and freed together, so testing the
  // expression alone covers all three.
  if (FConstraintType == kConstraintTypeCheck && !FCheckExpr) {
    FCheckExpr = std::make_unique<TCVLCheckExpr>(this);
    FCheckExpr->SetCatalog(catalog);
    FReferencedCheckColumns = std::make_unique<TCVLSelectedColumns>(config);
    FReferencedCheckColumns->SetParent(this);
    FReferencedCheckFunctions = std::make_unique<TCVLSelectedConfigObjects>(config);
    FReferencedCheckFunctions->SetParent(this);
  }
}

// Mirrors the conditions of CreateParts in reverse, so a type that gains a part needs a change in
// both. Parts the current type still uses keep their objects, which lets Load and Assign refill
// them instead of creating new ones.
void TCVLConstraint::FreePartsOfOtherTypes() {
  if (FConstraintType < kConstraintTypePrimaryKey || FConstraintType > kConstraintTypeUnique)
    FConstraintColumns.reset();
  if (!KeyType()) FSourceConstraints.reset();
  if (FConstraintType != kConstraintTypeForeignKey) FTargetTableColumns.reset();
  if (FConstraintType != kConstraintTypeCheck) {
    FCheckExpr.reset();
    FReferencedCheckColumns.reset();
    FReferencedCheckFunctions.reset();
  }
}

void TCVLConstraint::SetConstraintType(int32_t Value) {
  if (Value == FConstraintType) return;
  FConstraintType = Value;
  // Only adds what the new type needs; parts of the former type stay until FreePartsOfOtherTypes
  // runs. The type must already be set, because CreateParts reads it from the field.
  CreateParts();
  SetModified(true);
}

std::u16string TCVLConstraint::GetConstraintTypeName() const {
  switch (FConstraintType) {
    case kConstraintTypePrimaryKey:
      return u"primary key constraint";
    case kConstraintTypeForeignKey:
      return u"foreign key constraint";
    case kConstraintTypeUnique:
      return u"unique constraint";
    case kConstraintTypeCheck:
      return u"check constraint";
    default:
      return {};
  }
}

// Capitalized wording, unlike the lower-case phrases of GetConstraintTypeName. An unknown type
// gives an empty string in both rather than an error.
std::u16string TCVLConstraint::GetCreateConstraintTypeName() const {
  switch (FConstraintType) {
    case kConstraintTypePrimaryKey:
      return u"Primary Key";
    case kConstraintTypeForeignKey:
      return u"Foreign Key";
    case kConstraintTypeUnique:
      return u"Unique";
    case kConstraintTypeCheck:
      return u"Check";
    default:
      return {};
  }
}

std::u16string TCVLConstraint::GetCreateActionName(int32_t Action) {
  switch (Action) {
    case kActionNoAction:
      return u"No Action";
    case kActionCascade:
      return u"Cascade";
    case kActionSetNull:
      return u"Set Null";
    case kActionSetDefault:
      return u"Set Default";
    case kActionRestrict:
      return u"Restrict";
    default:
      return {};
  }
}

void TCVLConstraint::CheckConstraintTypeAlter(int32_t NewConstraintType) const {
  if (NewConstraintType != FConstraintType) MetadataError(*this, u"You cannot alter the constraint type");
}

// ---- Errors and validation ----

void TCVLConstraint::ConstraintTypeError() const {
  MetadataError(*this, u"The constraint type is invalid");
}

void TCVLConstraint::ConstraintActionError() const {
  MetadataError(*this, u"The constraint update or delete action is invalid or not supported");
}

void TCVLConstraint::TargetTableError() const {
  MetadataError(*this,
                u"Foreign keys cannot be established between temporary tables and non-temporary tables");
}

// Runs the base checks first, then rejects a type outside primary key to check. Actions are
// examined for foreign keys only, so values left in those fields under another type do no harm
// here.
void TCVLConstraint::Validate() {
  TCVLCatalogObject::Validate();
  if (FConstraintType < kConstraintTypePrimaryKey || FConstraintType > kConstraintTypeCheck)
    ConstraintTypeError();
  if (KeyType() && FSourceConstraints) FSourceConstraints->Validate();
  if (FConstraintType == kConstraintTypeForeignKey) {
    // Fewer actions are accepted than GetCreateActionName can name: Cascade, Set Null and Set
    // Default have a wording but lead to ConstraintActionError, while No Action and Restrict pass.
    const auto accepted = [](int32_t Action) {
      return Action == kActionNoAction || Action == kActionRestrict;
    };
    if (!accepted(FUpdateAction) || !accepted(FDeleteAction)) ConstraintActionError();
  }
}

// ---- Flags ----

void TCVLConstraint::SetHidden(bool Value) {
  if (Value == GetHidden()) return;
  TCVLCatalogObject::SetHidden(Value);
  SetModified(true);
}

// Passes the flag down to the column, source and target lists that exist at this moment; a list
// created later copies it in CreateParts. The two temporary flags below work the same way.
void TCVLConstraint::SetSystemObject(bool Value) {
  TCVLCatalogObject::SetSystemObject(Value);
  if (FConstraintColumns) FConstraintColumns->SetSystemObject(Value);
  if (FSourceConstraints) FSourceConstraints->SetSystemObject(Value);
  if (FTargetTableColumns) FTargetTableColumns->SetSystemObject(Value);
}

void TCVLConstraint::SetTemporary(bool Value) {
  TCVLCatalogObject::SetTemporary(Value);
  if (FConstraintColumns) FConstraintColumns->SetTemporary(Value);
  if (FSourceConstraints) FSourceConstraints->SetTemporary(Value);
  if (FTargetTableColumns) FTargetTableColumns->SetTemporary(Value);
}

void TCVLConstraint::SetTemporaryForSession(bool Value) {
  TCVLCatalogObject::SetTemporaryForSession(Value);
  if (FConstraintColumns) FConstraintColumns->SetTemporaryForSession(Value);
  if (FSourceConstraints) FSourceConstraints->SetTemporaryForSession(Value);
  if (FTargetTableColumns) FTargetTableColumns->SetTemporaryForSession(Value);
}

// Drops only the cached pointers. The IDs remain, so the next getter call looks the objects up
// again; this must happen before the objects pointed to go away, or the getters would return
// dangling pointers.
void TCVLConstraint::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  FEnforcingIndex = nullptr;
  FTargetTable = nullptr;
  FTargetTableConstraint = nullptr;
}

void TCVLConstraint::Reset() {
  TCVLCatalogObject::Reset();
  if (FConstraintColumns) FConstraintColumns->Reset();
  if (FSourceConstraints) FSourceConstraints->Reset();
  if (FTargetTableColumns) FTargetTableColumns->Reset();
}

// A constraint acts on behalf of its table in dependency handling and stands for itself only when
// it has no table.
TCVLConfigObject* TCVLConstraint::GetDependencyParentObject() {
  TCVLConstraintTable* table = GetTable();
  return table != nullptr ? &table->GetTableObject() : this;
}

int32_t TCVLConstraint::GetMemorySize() {
  // Each UTF-16 unit of the message takes two bytes, so a message of 10 units adds 20.
  int32_t size = TCVLCatalogObject::GetMemorySize() + static_cast<int32_t>(FErrorMessage.size() * 2);
  if (FConstraintColumns) size += FConstraintColumns->GetMemorySize();
  if (FSourceConstraints) size += FSourceConstraints->GetMemorySize();
  if (FTargetTableColumns) size += FTargetTableColumns->GetMemorySize();
  return size;
}

// ---- References ----

TCVLIndex* TCVLConstraint::GetEnforcingIndex() const {
  // An ID of 0 means there is no index, so no lookup is made. Otherwise the first successful
  // lookup is kept, and later calls return that pointer without searching.
  if (FEnforcingIndex != nullptr || FEnforcingIndexID == 0) return FEnforcingIndex;
  if (TCVLConstraintTable* table = GetTable())
    FEnforcingIndex = table->GetTableIndexes().FindByID(FEnforcingIndexID, true);
  return FEnforcingIndex;
}

void TCVLConstraint::SetEnforcingIndex(TCVLIndex* Value) {
  // The pointer is replaced even when the ID is unchanged, since another object may now carry that
  // ID. Only a changed ID marks the constraint as modified, because the ID is what gets saved.
  FEnforcingIndex = Value;
  const int32_t id = Value != nullptr ? Value->GetID() : 0;
  if (id == FEnforcingIndexID) return;
  FEnforcingIndexID = id;
  SetModified(true);
}

TCVLConstraintTable* TCVLConstraint::GetTargetTable() const {
  if (FTargetTable != nullptr) return FTargetTable;
  TCVLConstraintTable* table = GetTable();
  if (table == nullptr) return nullptr;
  // An ID of 0 is read as the constraint's own table, which covers a foreign key that refers to
  // its own table before that table has an ID. The table's own ID gives the same result without a
  // schema search.
  FTargetTable = FTargetTableID == 0 || FTargetTableID == table->GetTableObject().GetID()
                     ? table
                     : table->FindSchemaTable(FTargetTableID, true);
  return FTargetTable;
}

void TCVLConstraint::SetTargetTable(TCVLConstraintTable* Value) {
  TCVLConstraintTable* own = GetTable();
  // A maintenance copy is temporary but stands for its table.
  if (Value != nullptr && own != nullptr &&
      Value->GetTableObject().GetTemporaryForSession() != own->GetTableObject().GetTemporaryForSession()) {
    // Reached only when exactly one of the two tables is temporary for the session, so this picks
    // that one. A mismatch is accepted only if the temporary table is a maintenance copy;
    // otherwise TargetTableError is called before anything is stored.
    const TCVLConstraintTable& temporary = Value->GetTableObject().GetTemporaryForSession() ? *Value : *own;
    if (!temporary.GetMaintenanceCopy()) TargetTableError();
  }
  FTargetTable = Value;
  const int32_t id = Value != nullptr ? Value->GetTableObject().GetID() : 0;
  if (id == FTargetTableID) return;
  FTargetTableID = id;
  SetModified(true);
}

// Fills in a target table ID that is still 0 and leaves a known one alone. With 0 stored, a call
// with 7 stores 7; a following call with 9 changes nothing.
void TCVLConstraint::CheckTargetTable(int32_t TableID) {
  if (FTargetTableID != 0) return;
  FTargetTableID = TableID;
  SetModified(true);
}

// The key is searched in the target table's own constraints, so the table is resolved first.
// Without one the result stays null.
TCVLConstraint* TCVLConstraint::GetTargetTableConstraint() const {
  if (FTargetTableConstraint != nullptr) return FTargetTableConstraint;
  TCVLConstraintTable* target = GetTargetTable();
  if (target != nullptr)
    FTargetTableConstraint = target->GetTableConstraints().FindByID(FTargetTableConstraintID, true);
  return FTargetTableConstraint;
}

void TCVLConstraint::SetTargetTableConstraint(TCVLConstraint* Value) {
  FTargetTableConstraint = Value;
  const int32_t id = Value != nullptr ? Value->GetID() : 0;
  if (id == FTargetTableConstraintID) return;
  FTargetTableConstraintID = id;
  SetModified(true);
}

void TCVLConstraint::AddSourceConstraint(TCVLConstraintTable* Table, TCVLConstraint* Value) {
  if (!FSourceConstraints) return;
  // The smart pointer owns the entry until Add has returned, so an exception on the way frees it.
  // Calling release afterwards leaves the list as the owner.
  std::unique_ptr<TCVLSourceConstraint> entry(FSourceConstraints->GetNewObject());
  entry->SetSourceTable(Table);
  entry->SetSourceTableConstraint(Value);
  FSourceConstraints->Add(entry.get());
  entry.release();
}

// Matches by the constraint's ID alone and removes the first hit. The entry is fetched before
// Delete takes it out of the list, because index i no longer refers to it afterwards. If nothing
// matches, ObjectIDNotFoundError is called.
void TCVLConstraint::RemoveSourceConstraint(const TCVLConstraint& Value) {
  if (!FSourceConstraints) return;
  for (int32_t i = 0; i < FSourceConstraints->GetCount(); ++i) {
    TCVLSourceConstraint* entry = FSourceConstraints->GetSourceConstraint(i);
    if (entry->GetSourceTableConstraintID() != Value.GetID()) continue;
    FSourceConstraints->Delete(i);
    delete entry;
    SetModified(true);
    return;
  }
  FSourceConstraints->ObjectIDNotFoundError(Value.GetID());
}

void TCVLConstraint::SetUpdateAction(int32_t Value) {
  if (Value == FUpdateAction) return;
  FUpdateAction = Value;
  SetModified(true);
}

void TCVLConstraint::SetDeleteAction(int32_t Value) {
  if (Value == FDeleteAction) return;
  FDeleteAction = Value;
  SetModified(true);
}

void TCVLConstraint::SetErrorCode(int32_t Value) {
  if (Value == FErrorCode) return;
  FErrorCode = Value;
  SetModified(true);
}

void TCVLConstraint::SetErrorMessage(const std::u16string& Value) {
  if (Value == FErrorMessage) return;
  FErrorMessage = Value;
  SetModified(true);
}

// ---- Check condition ----

void TCVLConstraint::Compile() {
  if (FCheckExpr) FCheckExpr->Compile();
}

void TCVLConstraint::Decompile() {
  if (FCheckExpr) FCheckExpr->Decompile();
}

// Records a column used by the check condition. Tokens that have a source token are passed over,
// as are calls on a constraint without a table or without the check selections.
void TCVLConstraint::ColumnFound(TCVLExprToken* Token) {
  TCVLConstraintTable* table = GetTable();
  if (Token == nullptr || !FReferencedCheckColumns || table == nullptr || Token->GetSourceToken() != nullptr)
    return;
  TCVLColumns& columns = table->GetTableColumns();
  // Positions are zero-based in the table's column list: with 5 columns, 0 to 4 are recorded and 5
  // is ignored.
  const int32_t position = Token->GetPosition();
  if (position >= 0 && position < columns.GetCount())
    FReferencedCheckColumns->Add(columns.GetColumn(position));
}

void TCVLConstraint::FunctionFound(TCVLExprToken* Token) {
  TCVLConfigObject* function = FoundFunction(Token);
  if (FReferencedCheckFunctions && function != nullptr) FReferencedCheckFunctions->Add(function);
}

void TCVLConstraint::SetupCheckExpressionReferences() {
  for (TCVLSelectedConfigObjects* selection : std::initializer_list<TCVLSelectedConfigObjects*>{
           FReferencedCheckColumns.get(), FReferencedCheckFunctions.get()}) {
    if (selection == nullptr) continue;
    // Sorting brings equal IDs together before duplicates are removed: a condition that names
    // columns 7, 3 and 7 gives 3, 7, 7 and then 3, 7. Both selections are null for constraints
    // that never had a check expression.
    selection->SortByID();
    selection->RemoveDuplicates();
  }
}

void TCVLConstraint::ClearCheckExpressionReferences() {
  if (FReferencedCheckColumns) FReferencedCheckColumns->Clear();
  if (FReferencedCheckFunctions) FReferencedCheckFunctions->Clear();
}

}  // namespace cvl
