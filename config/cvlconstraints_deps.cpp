// Constraints: the dependency operations of constraints, their columns and
// the source entries of keys.
#include "config/cvlconstraints.h"

namespace cvl {

namespace {

// Answers which constraints depend on a given object and updates them when that object gets a new
// ID or name. Columns, source entries and the constraint itself compare the object's class and
// current ID with the ID they stored; ID 0 never matches, as it marks an unset reference. Check
// conditions are handled apart, through the column and function selections gathered from the
// expression, so Compile runs before these are read. Changes to an ID or name must be announced
// while the object still has the old one, since that is what is matched.
bool IsObject(const TCVLConfigObject& Object, int32_t ID) {
  return ID != 0 && Object.GetID() == ID;
}

// A null selection holds nothing, which covers constraints without check parts.
bool Holds(const TCVLConfigObjects* Selection, int32_t ID) {
  if (Selection == nullptr) return false;
  for (int32_t i = 0; i < Selection->GetCount(); ++i)
    if (Selection->GetObject(i)->GetID() == ID) return true;
  return false;
}

}  // namespace

// ---- TCVLConstraintColumn ----

TCVLConfigObject* TCVLConstraintColumn::GetDependencyParentObject() {
  TCVLConstraint* constraint = GetConstraint();
  return constraint != nullptr ? constraint->GetDependencyParentObject() : this;
}

void TCVLConstraintColumn::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLConstraint* constraint = GetConstraint();
  // The owning constraint is registered as the dependent, not this column entry. Testing the class
  // as well as the ID keeps, say, an index with ID 5 from being taken for column 5.
  if (constraint != nullptr && dynamic_cast<TCVLColumn*>(&Object) != nullptr && IsObject(Object, FColumnID))
    Object.GetDependencies().Add(constraint);
}

void TCVLConstraintColumn::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  if (dynamic_cast<TCVLColumn*>(&Object) == nullptr || !IsObject(Object, FColumnID)) return;
  // With 12 stored and an object that still has ID 12, a NewID of 30 makes the entry follow to 30.
  // If the object already had 30, the test above would fail and the entry would keep 12.
  FColumnID = NewID;
  SetModified(true);
}

// ---- TCVLSourceConstraint ----

void TCVLSourceConstraint::AddDependenciesToObject(TCVLConfigObject& Object) {
  // A key depends on the tables whose foreign keys refer to it, and it is the key that gets
  // registered, not the source entry.
  TCVLConstraint* key = GetOwnerConstraint();
  if (key != nullptr && dynamic_cast<TCVLConstraintTable*>(&Object) != nullptr &&
      IsObject(Object, FSourceTableID))
    Object.GetDependencies().Add(key);
}

void TCVLSourceConstraint::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  if (dynamic_cast<TCVLConstraintTable*>(&Object) == nullptr || !IsObject(Object, FSourceTableID)) return;
  FSourceTableID = NewID;
  SetModified(true);
}

// ---- TCVLConstraint ----

void TCVLConstraint::SetDependencies() {
  if (TCVLConstraintTable* table = GetTable()) table->AddSchemaDependencies(*this);
}

void TCVLConstraint::AddDependenciesToObject(TCVLConfigObject& Object) {
  Compile();
  // A check constraint refers to objects only through its condition, so the selections answer for
  // it and the index, table and key tests below are skipped.
  if (FConstraintType == kConstraintTypeCheck) {
    if (FReferencedCheckColumns) FReferencedCheckColumns->AddDependenciesToObject(Object);
    if (FReferencedCheckFunctions) FReferencedCheckFunctions->AddDependenciesToObject(Object);
    return;
  }
  // The tests are joined into one flag so that the constraint adds itself at most once here; the
  // column and source lists then look for matches of their own.
  bool referenced = dynamic_cast<TCVLIndex*>(&Object) != nullptr && IsObject(Object, FEnforcingIndexID);
  if (FConstraintType == kConstraintTypeForeignKey) {
    referenced =
        referenced ||
        (dynamic_cast<TCVLConstraintTable*>(&Object) != nullptr && IsObject(Object, FTargetTableID)) ||
        (dynamic_cast<TCVLConstraint*>(&Object) != nullptr && IsObject(Object, FTargetTableConstraintID));
  }
  if (referenced) Object.GetDependencies().Add(this);
  if (FConstraintColumns) FConstraintColumns->AddDependenciesToObject(Object);
  if (KeyType() && FSourceConstraints) FSourceConstraints->AddDependenciesToObject(Object);
}

void TCVLConstraint::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  Compile();
  if (FConstraintType == kConstraintTypeCheck) {
    if (FReferencedCheckColumns) FReferencedCheckColumns->ResetDependenciesToObject(Object, NewID);
    if (FReferencedCheckFunctions) FReferencedCheckFunctions->ResetDependenciesToObject(Object, NewID);
    return;
  }
  // An object is an index, a table or a constraint, so at most one of the three IDs can match.
  // Pointing at that field lets a single assignment and a single SetModified serve all cases.
  int32_t* stored = nullptr;
  if (dynamic_cast<TCVLIndex*>(&Object) != nullptr && IsObject(Object, FEnforcingIndexID)) {
    stored = &FEnforcingIndexID;
  } else if (FConstraintType == kConstraintTypeForeignKey) {
    if (dynamic_cast<TCVLConstraintTable*>(&Object) != nullptr && IsObject(Object, FTargetTableID))
      stored = &FTargetTableID;
    else if (dynamic_cast<TCVLConstraint*>(&Object) != nullptr && IsObject(Object, FTargetTableConstraintID))
      stored = &FTargetTableConstraintID;
  }
  if (stored != nullptr) {
    *stored = NewID;
    SetModified(true);
  }
  if (FConstraintColumns) FConstraintColumns->ResetDependenciesToObject(Object, NewID);
  if (KeyType() && FSourceConstraints) FSourceConstraints->ResetDependenciesToObject(Object, NewID);
  if (FConstraintType == kConstraintTypeForeignKey && FTargetTableColumns)
    FTargetTableColumns->ResetDependenciesToObject(Object, NewID);
}

// Only a check condition holds names in its text; the other references go by ID and need no change
// when an object is renamed.
void TCVLConstraint::RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) {
  Compile();
  if (FConstraintType != kConstraintTypeCheck || !FCheckExpr) return;
  const bool column = dynamic_cast<TCVLColumn*>(&Object) != nullptr;
  // Any object that is not a column is looked up among the functions. The early return spares the
  // expression and the modified flag when the condition does not mention the object.
  const bool renamed = column ? Holds(FReferencedCheckColumns.get(), Object.GetID())
                              : Holds(FReferencedCheckFunctions.get(), Object.GetID());
  if (!renamed) return;
  // The object's current name is the one searched for, so this must run before the object takes
  // NewName. The token kind keeps a function that shares a column's name from being renamed with
  // it.
  FCheckExpr->RenameSymbols(column ? ttCOLUMNREF : ttFUNCREF, Object.GetName(), NewName);
  SetModified(true);
}

}  // namespace cvl
