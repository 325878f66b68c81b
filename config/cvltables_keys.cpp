// Base tables: the foreign-key bookkeeping between tables, the temporary
// copy of a table being maintained, and the dependency operations.
#include "config/cvltables.h"

namespace cvl {

namespace {

// Gives null both for a missing table and for one whose table object is not a base table, so
// callers need a single test.
TCVLBaseTable* AsBaseTable(TCVLConstraintTable* Table) {
  return Table != nullptr ? dynamic_cast<TCVLBaseTable*>(&Table->GetTableObject()) : nullptr;
}

// Primary and unique keys are the constraints a foreign key can point to, so only these are
// searched for source constraints and for matching columns.
bool KeyConstraint(const TCVLConstraint& Constraint) {
  return Constraint.GetConstraintType() == kConstraintTypePrimaryKey ||
         Constraint.GetConstraintType() == kConstraintTypeUnique;
}

// Sets a guard flag for the lifetime of the object.
class TGuard {
 public:
  // The destructor clears the flag on every way out, including an exception. It writes false
  // rather than the earlier value, so a caller must test the flag before creating a guard; an
  // inner guard on the same flag would clear it too early.
  explicit TGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TGuard() { FFlag = false; }
  // A copy would clear the flag when the first of the two objects is destroyed, while the other is
  // still meant to hold it.
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// ---- Tables of the schema ----

TCVLBaseTable* TCVLBaseTable::MaintenanceCopy(TCVLBaseTable& Table, bool RaiseException) const {
  // The copy is looked up under the ID of the table it stands for. A table without a schema has no
  // copy, and null is returned whatever RaiseException says.
  TCVLTableSchema* schema = Table.GetTableSchema();
  if (schema == nullptr) return nullptr;
  return schema->FindSchemaTemporaryTable(Table.GetID(), RaiseException);
}

TCVLConstraintTable* TCVLBaseTable::FindSchemaTable(int32_t ID, bool RaiseException) {
  auto* list = dynamic_cast<TCVLConfigObjects*>(GetParent());
  TCVLConfigObject* found = list != nullptr ? list->FindByID(ID, RaiseException) : nullptr;
  auto* table = dynamic_cast<TCVLBaseTable*>(found);
  // The ID may belong to an object of another kind, such as a view. That counts as not found, and
  // the list's own error is used for it.
  if (table == nullptr && found != nullptr && RaiseException) list->ObjectIDNotFoundError(ID);
  // While a table is being maintained, callers get its temporary copy instead, or null if there is
  // none and no exception was asked for.
  if (table != nullptr && table->GetMaintaining()) return MaintenanceCopy(*table, RaiseException);
  return table;
}

TCVLBaseTable& TCVLBaseTable::DependencyTable() {
  // Falls back to this table when no copy is found, so the result can be used without a test.
  if (!GetMaintaining()) return *this;
  TCVLBaseTable* copy = MaintenanceCopy(*this, false);
  return copy != nullptr ? *copy : *this;
}

// ---- Constraint tables ----

TCVLReferencedTables& TCVLBaseTable::GetConstraintTables() {
  if (FConstraintTables == nullptr)
    FConstraintTables = std::make_unique<TCVLReferencedTables>(GetConfig(), GetCatalog());
  return *FConstraintTables;
}

bool TCVLBaseTable::GetHasConstraintTables() const {
  // Tests the pointer instead of calling GetConstraintTables, so that asking does not create an
  // empty list.
  return FConstraintTables != nullptr && FConstraintTables->GetCount() > 0;
}

void TCVLBaseTable::SetupConstraintTables() {
  // Resolving constraints can lead back to this table. The flag makes such a nested call return at
  // once instead of clearing the list that is being filled.
  if (FProcessingConstraintTables) return;
  TGuard guard(FProcessingConstraintTables);
  FIsTargetOfForeignKey = false;
  TCVLReferencedTables& tables = GetConstraintTables();
  tables.Clear();
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    // References are dropped before anything is looked up, so that the tables found below are
    // resolved again and not taken from an earlier setup.
    constraint->ResetReferences();
    if (KeyConstraint(*constraint)) {
      TCVLSourceConstraints* sources = constraint->GetSourceConstraints();
      if (sources == nullptr) continue;
      // One source constraint is enough to make this table a target, even if its table cannot be
      // resolved below and is not added to the list.
      if (sources->GetCount() > 0) FIsTargetOfForeignKey = true;
      for (int32_t j = 0; j < sources->GetCount(); ++j) {
        TCVLSourceConstraint* source = sources->GetSourceConstraint(j);
        source->ResetReferences();
        // The foreign key on the other table also points here, so its references are dropped as
        // well. A source that cannot be found is passed over without an error.
        if (TCVLConstraint* foreignKey = source->FindSourceTableConstraint(false))
          foreignKey->ResetReferences();
        if (TCVLBaseTable* table = AsBaseTable(source->GetSourceTable())) tables.Add(table);
      }
    } else if (constraint->GetConstraintType() == kConstraintTypeForeignKey) {
      if (TCVLBaseTable* table = AsBaseTable(constraint->GetTargetTable())) tables.Add(table);
    }
  }
  tables.SortByLockSlot();
  // A table can be added several times: two foreign keys to the same table, or a foreign key in
  // each direction, give two entries, of which one remains.
  tables.RemoveDuplicates();
  // Set last, so an exception during setup does not leave the list marked as ready.
  FConstraintTablesSet = true;
}

void TCVLBaseTable::ResetConstraintTables() {
  // SetupConstraintTables and DependsUponTable share this flag, so a reset is ignored while either
  // of them is walking through the constraints.
  if (FProcessingConstraintTables) return;
  FIsTargetOfForeignKey = false;
  if (FConstraintTables != nullptr) FConstraintTables->Clear();
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    constraint->ResetReferences();
    if (!KeyConstraint(*constraint) || constraint->GetSourceConstraints() == nullptr) continue;
    TCVLSourceConstraints& sources = *constraint->GetSourceConstraints();
    for (int32_t j = 0; j < sources.GetCount(); ++j) sources.GetSourceConstraint(j)->ResetReferences();
  }
  FConstraintTablesSet = false;
}

void TCVLBaseTable::CheckTargetConstraints() {
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    if (constraint->GetConstraintType() != kConstraintTypeForeignKey) continue;
    constraint->CheckTargetTable(GetID());
    // The link is checked from both ends: first that this foreign key finds its target, then that
    // the target's keys find their source tables. A target that is not a base table has no second
    // check.
    if (TCVLBaseTable* target = AsBaseTable(constraint->GetTargetTable()))
      target->CheckSourceConstraints(*this);
  }
}

// Runs on the target table, with the referencing table passed in. It goes through all source
// constraints of all keys, not only those that belong to that table.
void TCVLBaseTable::CheckSourceConstraints(TCVLBaseTable& Table) {
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    if (!KeyConstraint(*constraint) || constraint->GetSourceConstraints() == nullptr) continue;
    TCVLSourceConstraints& sources = *constraint->GetSourceConstraints();
    for (int32_t j = 0; j < sources.GetCount(); ++j)
      sources.GetSourceConstraint(j)->CheckSourceTable(Table.GetID());
  }
}

void TCVLBaseTable::RemoveSourceConstraints() {
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    if (constraint->GetConstraintType() != kConstraintTypeForeignKey) continue;
    // The target is marked because removing the link changes its key constraint too, although the
    // target itself is not being altered by the caller.
    if (TCVLBaseTable* target = AsBaseTable(constraint->GetTargetTable()))
      target->SetAlteringConstraint(true);
    if (TCVLConstraint* key = constraint->GetTargetTableConstraint())
      key->RemoveSourceConstraint(*constraint);
  }
}

// Follows foreign keys depth first. With A pointing to B and B to C, asking A about C finds that B
// is not C, then asks B, which returns true.
bool TCVLBaseTable::DependsUponTable(TCVLBaseTable* TableToCheck) {
  // The guard also ends a walk around a circle of foreign keys.
  if (FProcessingConstraintTables) return false;
  // If A and B point to each other and A is asked about C, B comes back to A, whose flag is set,
  // so A answers false and the walk ends with false.
  TGuard guard(FProcessingConstraintTables);
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    if (constraint->GetConstraintType() != kConstraintTypeForeignKey) continue;
    TCVLBaseTable* target = AsBaseTable(constraint->GetTargetTable());
    if (target == nullptr) continue;
    // A foreign key to the table itself gives true whatever table was asked about.
    if (target == TableToCheck || target == this || target->DependsUponTable(TableToCheck)) return true;
  }
  return false;
}

TCVLConstraint* TCVLBaseTable::GetConstraintForColumns(const TCVLTargetTableColumns& TargetColumns) {
  for (int32_t i = 0; i < FConstraints->GetCount(); ++i) {
    TCVLConstraint* constraint = FConstraints->GetConstraint(i);
    if (!KeyConstraint(*constraint) || constraint->GetConstraintColumns() == nullptr) continue;
    const TCVLConstraintColumns& columns = *constraint->GetConstraintColumns();
    // Columns are compared by position, so the count must agree and the order matters: a key on
    // A,B does not match target columns B,A.
    if (columns.GetCount() != TargetColumns.GetCount()) continue;
    bool match = true;
    for (int32_t j = 0; j < columns.GetCount() && match; ++j) {
      const TCVLConstraintColumn* mine = columns.GetConstraintColumn(j);
      const TCVLConstraintColumn* theirs = TargetColumns.GetConstraintColumn(j);
      // The same column ID is not enough; the data types must agree as well. Other properties,
      // such as length, are not compared.
      match = mine->GetColumnID() == theirs->GetColumnID() &&
              mine->GetColumn()->GetDataType() == theirs->GetColumn()->GetDataType();
    }
    if (match) return constraint;
  }
  TargetConstraintError(TargetColumns);
  return nullptr;  // an override that returns finds no key either
}

// ---- Dependencies ----

bool TCVLBaseTable::DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) {
  return TCVLVirtualTable::DependencyExists(SourceObject, OrderedOnly) ||
         FConstraints->DependencyExists(SourceObject, OrderedOnly);
}

void TCVLBaseTable::AddDependenciesToObject(TCVLConfigObject& Object) {
  // For a table being maintained, the parts come from its temporary copy, while the privileges are
  // still taken from this table.
  TCVLBaseTable& parts = DependencyTable();
  if (&parts == this) {
    TCVLVirtualTable::AddDependenciesToObject(Object);
  } else {
    // Goes past the TCVLVirtualTable version, which would work on this table's own parts, and then
    // adds the copy's columns, indexes and triggers one by one.
    TCVLPrivilegedSchemaObject::AddDependenciesToObject(Object);
    parts.GetColumns().AddDependenciesToObject(Object);
    parts.GetIndexes().AddDependenciesToObject(Object);
    parts.GetTriggers().AddDependenciesToObject(Object);
  }
  parts.GetConstraints().AddDependenciesToObject(Object);
}

void TCVLBaseTable::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  // Resetting and renaming work on this table's own parts, even during maintenance; only adding
  // dependencies goes to the copy.
  TCVLVirtualTable::ResetDependenciesToObject(Object, NewID);
  FConstraints->ResetDependenciesToObject(Object, NewID);
}

void TCVLBaseTable::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  TCVLVirtualTable::RenameDependenciesToObject(Object, NewName);
  FConstraints->RenameDependenciesToObject(Object, NewName);
}

void TCVLBaseTable::DecompileDependentViews() {
  // Only the dependency list is refreshed, not the table's run-time state.
  TCVLConfigObject::ResetReferences();
  // The list must be rebuilt before it is read below, or views created since the last update would
  // be missed.
  UpdateDependencies();
  TCVLSelectedConfigObjects& dependents = GetDependencies();
  // Base tables that depend on this one, for example through a foreign key, are skipped and stay
  // compiled.
  for (int32_t i = 0; i < dependents.GetCount(); ++i) {
    TCVLConfigObject* dependent = dependents.GetObject(i);
    // A table or view that holds no rows is a view.
    if (dynamic_cast<TCVLVirtualTable*>(dependent) != nullptr &&
        dynamic_cast<TCVLBaseTable*>(dependent) == nullptr)
      dependent->Decompile();
  }
}

}  // namespace cvl
