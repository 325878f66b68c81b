// Constraints: the table's constraint list and the structures of the
// Constraints and ConstraintColumns information tables.
#include "config/cvlconstraints.h"
#include "config/cvldatatypes.h"
#include "foundation/cvltype.h"

namespace cvl {

// Makes the constraints of a table's list, decides which of them clash, and describes the layout
// of the Constraints and ConstraintColumns information tables. NewConstraint hands out a
// constraint with name and type set, while CheckForDuplicate compares a new one with one already
// present. The two layouts are fixed data that the callers share by reference.
std::u16string TCVLConstraints::GetTypeName() const {
  return u"constraint";
}

TCVLConfigObject* TCVLConstraints::CreateObject() {
  return new TCVLConstraint(GetConfig(), GetCatalog());
}

// Beyond the base test, two primary keys clash whatever their names: PK_A and PK_B cannot stand in
// one list. Unique, foreign key and check constraints are left to the base test.
bool TCVLConstraints::CheckForDuplicate(const TCVLConfigObject& NewObject,
                                        const TCVLConfigObject& ExistingObject) const {
  if (TCVLCatalogObjects::CheckForDuplicate(NewObject, ExistingObject)) return true;
  const auto* added = dynamic_cast<const TCVLConstraint*>(&NewObject);
  const auto* existing = dynamic_cast<const TCVLConstraint*>(&ExistingObject);
  return added != nullptr && existing != nullptr && added->GetConstraintType() == kConstraintTypePrimaryKey &&
         existing->GetConstraintType() == kConstraintTypePrimaryKey;
}

std::u16string TCVLConstraints::GetTableName() const {
  // Taken from the structure so that the table's name is written in one place only; the result is
  // a copy.
  return std::u16string(GetTableStructure().TableName);
}

TCVLConstraint* TCVLConstraints::GetConstraint(int32_t Index) const {
  return GetObject(Index);
}

// The caller owns the result and has to add it to a list itself. Setting the type also creates the
// parts for that type, so columns can be filled in right away.
std::unique_ptr<TCVLConstraint> TCVLConstraints::NewConstraint(const std::u16string& Name,
                                                               int32_t ConstraintType) {
  std::unique_ptr<TCVLConstraint> constraint(GetNewObject());
  constraint->SetName(Name);
  constraint->SetConstraintType(ConstraintType);
  return constraint;
}

const TCVLInformationTableStructure& TCVLConstraints::GetTableStructure() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls cost nothing. ConstraintColumns below does the same.
  static const TCVLInformationTableStructure structure{
      u"Constraints",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Description", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Type", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"EnforcingIndex", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"TargetTable", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"TargetTableConstraint", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"UpdateAction", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"DeleteAction", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"CheckExpr", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"ErrorCode", kTypeInteger, 0, 0, 0, false},
          {u"ErrorMessage", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"CreateSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
          {u"DropSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
      },
      {1, 2, 4, 6}};
  return structure;
}

const TCVLInformationTableStructure& TCVLConstraintColumns::GetTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"ConstraintColumns",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"ConstraintName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"ColumnName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"OrdinalPos", kTypeInteger, 0, 0, 0, false},
      },
      {1, 2, 3}};
  return structure;
}

}  // namespace cvl
