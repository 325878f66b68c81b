// Constraints: the constrained and target columns, the source constraints
// of a key and the check condition's contract.
#include "config/cvlconstraints.h"

#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"

namespace cvl {

// ---- TCVLCheckExpr ----

TCVLConstraint* TCVLCheckExpr::Constraint() const {
  // Null when the expression has no parent or a parent of another class, so the callers below test
  // the result before they use it.
  return dynamic_cast<TCVLConstraint*>(GetParent());
}

std::u16string TCVLCheckExpr::GetTypeName() const {
  const TCVLConstraint* constraint = Constraint();
  return (constraint != nullptr ? constraint->GetName() : std::u16string()) + u" check constraint expression";
}

// The schema is the parent of the constraint's table. A condition without a constraint or table
// falls back on the default of the base class.
std::u16string TCVLCheckExpr::DefaultSchemaName(const TCVLExprToken* Token) {
  const TCVLConstraint* constraint = Constraint();
  TCVLConstraintTable* table = constraint != nullptr ? constraint->GetTable() : nullptr;
  if (table == nullptr) return TCVLCatalogExpr::DefaultSchemaName(Token);
  return table->GetTableObject().GetParentName();
}

std::u16string TCVLCheckExpr::DefaultTableName(const TCVLExprToken* /*Token*/) {
  const TCVLConstraint* constraint = Constraint();
  TCVLConstraintTable* table = constraint != nullptr ? constraint->GetTable() : nullptr;
  return table != nullptr ? table->GetTableObject().GetName() : std::u16string();
}

// The table whose columns the condition is compiled against; null while the condition is detached
// from a table.
TCVLVirtualTable* TCVLCheckExpr::DefaultTable() {
  const TCVLConstraint* constraint = Constraint();
  TCVLConstraintTable* table = constraint != nullptr ? constraint->GetTable() : nullptr;
  return table != nullptr ? table->GetConstraintVirtualTable() : nullptr;
}

// Passed on because the constraint, not the expression, holds the lists of referenced columns and
// functions.
void TCVLCheckExpr::ColumnFound(TCVLExprToken* Token) {
  if (TCVLConstraint* constraint = Constraint()) constraint->ColumnFound(Token);
}

void TCVLCheckExpr::FunctionFound(TCVLExprToken* Token) {
  if (TCVLConstraint* constraint = Constraint()) constraint->FunctionFound(Token);
}

void TCVLCheckExpr::ExpressionCompiled() {
  if (TCVLConstraint* constraint = Constraint()) constraint->SetupCheckExpressionReferences();
}

void TCVLCheckExpr::ExpressionDecompiled() {
  if (TCVLConstraint* constraint = Constraint()) constraint->ClearCheckExpressionReferences();
}

// ---- TCVLConstraintColumn ----

std::u16string TCVLConstraintColumn::GetTypeName() const {
  return u"constraint column";
}

bool TCVLConstraintColumn::GetNameRequired() const {
  return false;
}

// Two steps up: the parent of a column is its list, and the parent of the list is the constraint.
// Null when either link is missing.
TCVLConstraint* TCVLConstraintColumn::GetConstraint() const {
  return GetParent() != nullptr ? dynamic_cast<TCVLConstraint*>(GetParent()->GetParent()) : nullptr;
}

// The one place that decides which table FColumnID refers to. TCVLTargetTableColumn overrides it,
// and FindColumn, GetColumn and GetName then work unchanged for the target table.
TCVLColumns* TCVLConstraintColumn::LookupColumns() const {
  const TCVLConstraint* constraint = GetConstraint();
  TCVLConstraintTable* table = constraint != nullptr ? constraint->GetTable() : nullptr;
  return table != nullptr ? &table->GetTableColumns() : nullptr;
}

// Resolves the identifier on first use and caches the column. A miss leaves the cache null, so the
// next call searches again; no error is raised here.
TCVLColumn* TCVLConstraintColumn::FindColumn() const {
  if (FColumn != nullptr) return FColumn;
  TCVLColumns* columns = LookupColumns();
  if (columns != nullptr) FColumn = columns->FindByID(FColumnID, false);
  return FColumn;
}

// Unlike FindColumn, an identifier missing from the list is an error. Null comes back only when
// there is no list to search.
TCVLColumn* TCVLConstraintColumn::GetColumn() const {
  if (TCVLColumn* column = FindColumn()) return column;
  if (TCVLColumns* columns = LookupColumns()) columns->ObjectIDNotFoundError(FColumnID);
  return nullptr;
}

// The pointer is replaced before the identifiers are compared: a new object that also has
// identifier 7 takes the place of the old one without marking the object modified. Null stores
// identifier 0.
void TCVLConstraintColumn::SetColumn(TCVLColumn* Value) {
  FColumn = Value;
  const int32_t id = Value != nullptr ? Value->GetID() : 0;
  if (id == FColumnID) return;
  FColumnID = id;
  SetModified(true);
}

// Read from the column at each call, so a renamed column needs no change here. Empty when the
// column cannot be found.
std::u16string TCVLConstraintColumn::GetName() const {
  const TCVLColumn* column = FindColumn();
  return column != nullptr ? column->GetName() : std::u16string();
}

bool TCVLConstraintColumn::NameIs(std::u16string_view Name) const {
  return SameString(GetName(), Name);
}

// Drops only the cached pointer, which may not outlive the column it points to. FColumnID stays,
// and the next FindColumn resolves it afresh.
void TCVLConstraintColumn::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  FColumn = nullptr;
}

void TCVLConstraintColumn::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  const auto* from = dynamic_cast<const TCVLConstraintColumn*>(&FromObject);
  if (from == nullptr || from == this) return;
  FColumnID = from->FColumnID;
  // The pointer is not copied: this object may belong to another table, so the identifier must be
  // resolved against its own columns.
  FColumn = nullptr;
}

// The exact class must match, so a constrained column never equals a target column even though one
// class derives from the other. Without CompareID the names decide: columns 3 and 8, both named
// "Code", are equal.
bool TCVLConstraintColumn::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  const auto* other = dynamic_cast<const TCVLConstraintColumn*>(&ObjectToCompare);
  if (other == nullptr || typeid(*other) != typeid(*this)) return false;
  return CompareID ? FColumnID == other->FColumnID : SameString(GetName(), other->GetName());
}

// Load reads in this same order, base part first and then the identifier; a change to one needs
// the same change in the other.
void TCVLConstraintColumn::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FColumnID);
}

void TCVLConstraintColumn::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  FColumnID = ReadCheckedInteger(Stream);
  // The cached column belongs to the identifier held before the load.
  FColumn = nullptr;
}

void TCVLConstraintColumn::BlobColumnError() const {
  MetadataError(*this, u"The BLOB column " + GetName() + u" cannot be used in a constraint");
}

// Only a column that resolves has its type checked; one that cannot be found raises no error here.
void TCVLConstraintColumn::Validate() {
  TCVLCatalogObject::Validate();
  const TCVLColumn* column = FindColumn();
  if (column != nullptr && column->GetDataType() == kTypeBlob) BlobColumnError();
}

// Just the quoted name, whatever the flags. With the list's separator, two columns read "OrderID",
// "LineNo".
std::u16string TCVLConstraintColumn::GetCreateSQL(bool /*IncludeDependentObjects*/,
                                                  bool /*DependentObjectsOnly*/, bool /*Restricted*/) {
  return QuotedString(GetName(), u'"');
}

// Calls the catalog object's Validate directly, passing over the one in TCVLConstraintColumn, so
// the BLOB check does not run for target columns.
void TCVLTargetTableColumn::Validate() {
  TCVLCatalogObject::Validate();
}

TCVLColumns* TCVLTargetTableColumn::LookupColumns() const {
  const TCVLConstraint* constraint = GetConstraint();
  TCVLConstraintTable* table = constraint != nullptr ? constraint->GetTargetTable() : nullptr;
  return table != nullptr ? &table->GetTableColumns() : nullptr;
}

// ---- Column lists ----

std::u16string TCVLConstraintColumns::GetTypeName() const {
  return u"constraint column";
}

TCVLConfigObject* TCVLConstraintColumns::CreateObject() {
  return new TCVLConstraintColumn(GetConfig(), GetCatalog());
}

bool TCVLConstraintColumns::CheckForDuplicate(const TCVLConfigObject& /*NewObject*/,
                                              const TCVLConfigObject& /*ExistingObject*/) const {
  return false;
}

std::u16string TCVLConstraintColumns::GetCreateSQLSeparator() const {
  return u", ";
}

std::u16string TCVLConstraintColumns::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLConstraintColumn* TCVLConstraintColumns::GetConstraintColumn(int32_t Index) const {
  return GetObject(Index);
}

// The member gets its column before it joins the list. The unique_ptr frees it if SetColumn or Add
// throws; release then leaves it to the list.
TCVLConstraintColumn& TCVLConstraintColumns::AddConstraintColumn(TCVLColumn* Column) {
  std::unique_ptr<TCVLConstraintColumn> member(GetNewObject());
  member->SetColumn(Column);
  Add(member.get());
  return *member.release();
}

TCVLConfigObject* TCVLTargetTableColumns::CreateObject() {
  return new TCVLTargetTableColumn(GetConfig(), GetCatalog());
}

// Empty, so that target columns do not inherit the "ConstraintColumns" table name.
std::u16string TCVLTargetTableColumns::GetTableName() const {
  return {};
}

// ---- TCVLSourceConstraint ----

std::u16string TCVLSourceConstraint::GetTypeName() const {
  return u"source constraint";
}

bool TCVLSourceConstraint::GetNameRequired() const {
  return false;
}

TCVLConstraint* TCVLSourceConstraint::GetOwnerConstraint() const {
  return GetParent() != nullptr ? dynamic_cast<TCVLConstraint*>(GetParent()->GetParent()) : nullptr;
}

// Null only when the entry is detached from a table; a source table missing from the schema raises
// error 401.
TCVLConstraintTable* TCVLSourceConstraint::GetSourceTable() const {
  if (FSourceTable != nullptr) return FSourceTable;
  const TCVLConstraint* owner = GetOwnerConstraint();
  TCVLConstraintTable* table = owner != nullptr ? owner->GetTable() : nullptr;
  if (table == nullptr) return nullptr;
  // A foreign key may reference its own table. If that table has identifier 5, a stored 0 or 5
  // gives the table itself, while 9 is looked up in the schema.
  FSourceTable = FSourceTableID == 0 || FSourceTableID == table->GetTableObject().GetID()
                     ? table
                     : table->FindSchemaTable(FSourceTableID, true);
  return FSourceTable;
}

// The real identifier is stored even for the key's own table; null stores 0, which GetSourceTable
// reads as that same table.
void TCVLSourceConstraint::SetSourceTable(TCVLConstraintTable* Value) {
  FSourceTable = Value;
  const int32_t id = Value != nullptr ? Value->GetTableObject().GetID() : 0;
  if (id == FSourceTableID) return;
  FSourceTableID = id;
  SetModified(true);
}

// Finds the table first, then the foreign key among that table's constraints. A cached result is
// returned whatever Raise says.
TCVLConstraint* TCVLSourceConstraint::FindSourceTableConstraint(bool Raise) const {
  if (FSourceTableConstraint != nullptr) return FSourceTableConstraint;
  TCVLConstraintTable* table = nullptr;
  if (Raise) {
    table = GetSourceTable();
  } else {
    // GetSourceTable would raise an error for a missing table, so its choice of table is repeated
    // here with a lookup that answers null. The table found this way is not put in FSourceTable.
    const TCVLConstraint* owner = GetOwnerConstraint();
    TCVLConstraintTable* own = owner != nullptr ? owner->GetTable() : nullptr;
    if (own != nullptr)
      table = FSourceTableID == 0 || FSourceTableID == own->GetTableObject().GetID()
                  ? own
                  : own->FindSchemaTable(FSourceTableID, false);
  }
  if (table == nullptr) return nullptr;
  // With Raise false a missing key stores null, which counts as not cached, so a later call
  // searches again.
  FSourceTableConstraint = table->GetTableConstraints().FindByID(FSourceTableConstraintID, Raise);
  return FSourceTableConstraint;
}

// The identifier is later looked up among the source table's constraints, so FSourceTableID must
// name the table that holds Value.
void TCVLSourceConstraint::SetSourceTableConstraint(TCVLConstraint* Value) {
  FSourceTableConstraint = Value;
  const int32_t id = Value != nullptr ? Value->GetID() : 0;
  if (id == FSourceTableConstraintID) return;
  FSourceTableConstraintID = id;
  SetModified(true);
}

// Fills in a missing identifier only: with TableID 12, a stored 0 becomes 12, while a stored 9
// stays and the entry is not marked modified.
void TCVLSourceConstraint::CheckSourceTable(int32_t TableID) {
  if (FSourceTableID != 0) return;
  FSourceTableID = TableID;
  SetModified(true);
}

// Both pointers go together, since the cached foreign key was found through the source table. The
// two identifiers stay for the next lookup.
void TCVLSourceConstraint::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  FSourceTable = nullptr;
  FSourceTableConstraint = nullptr;
}

void TCVLSourceConstraint::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  const auto* from = dynamic_cast<const TCVLSourceConstraint*>(&FromObject);
  if (from == nullptr || from == this) return;
  FSourceTableID = from->FSourceTableID;
  FSourceTableConstraintID = from->FSourceTableConstraintID;
  FSourceTable = nullptr;
  FSourceTableConstraint = nullptr;
}

// With CompareID both identifiers must match. Otherwise the table names and foreign key names must
// match, which lets entries from different catalogs be equal. An entry whose foreign key cannot be
// found equals nothing, and a missing source table raises error 401 from GetSourceTable.
bool TCVLSourceConstraint::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  auto* other = dynamic_cast<TCVLSourceConstraint*>(&ObjectToCompare);
  if (other == nullptr) return false;
  if (CompareID)
    return FSourceTableID == other->FSourceTableID &&
           FSourceTableConstraintID == other->FSourceTableConstraintID;
  const TCVLConstraintTable* mine = GetSourceTable();
  const TCVLConstraintTable* theirs = other->GetSourceTable();
  const TCVLConstraint* myKey = FindSourceTableConstraint(false);
  const TCVLConstraint* theirKey = other->FindSourceTableConstraint(false);
  if (mine == nullptr || theirs == nullptr || myKey == nullptr || theirKey == nullptr) return false;
  // The casts are needed because GetTableObject is not a const method.
  return SameString(const_cast<TCVLConstraintTable*>(mine)->GetTableObject().GetName(),
                    const_cast<TCVLConstraintTable*>(theirs)->GetTableObject().GetName()) &&
         SameString(myKey->GetName(), theirKey->GetName());
}

// Table identifier first, then foreign key identifier: Load depends on this order, as both are
// plain integers that nothing in the stream tells apart.
void TCVLSourceConstraint::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FSourceTableID);
  Stream.WriteInteger(FSourceTableConstraintID);
}

void TCVLSourceConstraint::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  FSourceTableID = ReadCheckedInteger(Stream);
  FSourceTableConstraintID = ReadCheckedInteger(Stream);
  FSourceTable = nullptr;
  FSourceTableConstraint = nullptr;
}

// ---- TCVLSourceConstraints ----

std::u16string TCVLSourceConstraints::GetTypeName() const {
  return u"source constraint";
}

TCVLConfigObject* TCVLSourceConstraints::CreateObject() {
  return new TCVLSourceConstraint(GetConfig(), GetCatalog());
}

bool TCVLSourceConstraints::CheckForDuplicate(const TCVLConfigObject& /*NewObject*/,
                                              const TCVLConfigObject& /*ExistingObject*/) const {
  return false;
}

TCVLSourceConstraint* TCVLSourceConstraints::GetSourceConstraint(int32_t Index) const {
  return GetObject(Index);
}

// Keeps an entry only while its foreign key exists and still targets the key that owns this list.
// For a key with identifier 4, a foreign key targeting 4 stays; one now targeting 6, or one that
// is gone, loses its entry.
void TCVLSourceConstraints::Validate() {
  TCVLCatalogObjects::Validate();
  if (GetLoaded()) return;
  const TCVLConstraint* owner = dynamic_cast<const TCVLConstraint*>(GetParent());
  if (owner == nullptr) return;
  // Dropping stale entries is clean-up, not a change of the catalog: the
  // modified flag keeps what it was (other pending changes stay pending).
  const bool wasModified = GetModified();
  bool removed = false;
  // Runs backwards because removing member i shifts those after it; the indexes still to visit are
  // unaffected.
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    TCVLSourceConstraint* entry = GetSourceConstraint(i);
    // Looked up without raising, so a dropped table or foreign key gives null and leads to removal
    // instead of an error.
    const TCVLConstraint* foreignKey = entry->FindSourceTableConstraint(false);
    if (foreignKey != nullptr && foreignKey->GetTargetTableConstraintID() == owner->GetID()) continue;
    // Delete takes the entry out of the list but does not free it, hence the separate delete. The
    // pointer was fetched beforehand because index i no longer names this entry afterwards.
    Delete(i);
    delete entry;
    removed = true;
  }
  if (removed) SetModified(wasModified);
}

}  // namespace cvl
