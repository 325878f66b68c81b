// Constraints: the constraint clause, ADD, ALTER, RENAME and DROP
// CONSTRAINT texts.
#include "config/cvlconstraints.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

using catalogsql::Quoted;

// Builds the part of the text that follows the constraint name, so GetCreateSQL and the alter text
// can put their own prefix in front of it. The pieces must come in this order: type, columns or
// expression, foreign key target and actions, error clause, description.
std::u16string TCVLConstraint::GetSQL(bool IncludeDescription) const {
  std::u16string sql = UpperCaseString(GetCreateConstraintTypeName());
  // A range test on the type numbers: each type from primary key up to unique lists its own
  // columns. Renumbering these constants changes which constraints get a column list.
  if (FConstraintType >= kConstraintTypePrimaryKey && FConstraintType <= kConstraintTypeUnique)
    sql += u" (" + FConstraintColumns->GetCreateSQL(false, false, false) + u")";
  if (FConstraintType == kConstraintTypeForeignKey) {
    TCVLConstraintTable* target = GetTargetTable();
    // A target table that can't be found leaves a quoted empty name here instead of a null
    // dereference.
    sql += u" REFERENCES " +
           Quoted(target != nullptr ? target->GetTableObject().GetName() : std::u16string()) + u" (" +
           FTargetTableColumns->GetCreateSQL(false, false, false) + u")\r\n   ON UPDATE " +
           UpperCaseString(GetCreateActionName(FUpdateAction)) + u" ON DELETE " +
           UpperCaseString(GetCreateActionName(FDeleteAction));
  } else if (FConstraintType == kConstraintTypeCheck) {
    sql += u" " + FCheckExpr->GetExpression();
  }
  // Code 0 means no custom error, and then a stored message is left out as well.
  if (FErrorCode != 0)
    sql += u"\r\nERROR CODE " + IntToString(FErrorCode) + u" MESSAGE " +
           QuotedString(TrimCatalogExpression(FErrorMessage), u'\'');
  if (IncludeDescription && !GetDescription().empty())
    sql += u"\r\nDESCRIPTION " + QuotedString(TrimCatalogExpression(GetDescription()), u'\'');
  return sql;
}

// DependentObjectsOnly is tested first and overrides IncludeDependentObjects. With it set, a
// foreign key gives ADD CONSTRAINT text and any other type gives nothing. Without it, the result
// is a bare CONSTRAINT clause, and a foreign key appears only when IncludeDependentObjects is
// true.
std::u16string TCVLConstraint::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                                            bool /*Restricted*/) {
  const bool foreignKey = FConstraintType == kConstraintTypeForeignKey;
  if (DependentObjectsOnly)
    return foreignKey ? u"ADD CONSTRAINT " + Quoted(GetName()) + u" " + GetSQL(true) : u"";
  if (foreignKey && !IncludeDependentObjects) return {};
  return u"CONSTRAINT " + Quoted(GetName()) + u" " + GetSQL(true);
}

std::u16string TCVLConstraint::GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  const bool foreignKey = FConstraintType == kConstraintTypeForeignKey;
  // Reads as two cases: with DependentObjectsOnly, everything but a foreign key is skipped;
  // without it, a foreign key is skipped unless IncludeDependentObjects is set.
  if (DependentObjectsOnly ? !foreignKey : foreignKey && !IncludeDependentObjects) return {};
  return u"DROP CONSTRAINT " + Quoted(GetName());
}

void TCVLConstraint::GetExtensionsAlterSQL(const TCVLConstraint& NewConstraint, std::u16string& SQL) const {
  // There is no test for an empty text here, unlike in GetSQL, so removing a description also
  // counts as a change and writes a clause.
  if (NewConstraint.GetDescription() != GetDescription())
    SQL += u"\r\nDESCRIPTION " + QuotedString(TrimCatalogExpression(NewConstraint.GetDescription()), u'\'');
}

void TCVLConstraint::BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                                   char16_t /*StatementTerminator*/) {
  // A primary key that changes its name is renamed first.
  FAlterSQL = catalogsql::AlterSQL(*this, Kind, Target, u"ADD ", true, [this](const TCVLConstraint& target) {
    // The rename takes effect first, so the ALTER part has to use the new name: going from A to B
    // gives RENAME CONSTRAINT A TO B, then ALTER CONSTRAINT B AS. Other types keep the current
    // name.
    if (FConstraintType == kConstraintTypePrimaryKey && !SameString(GetName(), target.GetName()))
      return u"RENAME CONSTRAINT " + Quoted(GetName()) + u" TO " + Quoted(target.GetName()) +
             u",\r\nALTER CONSTRAINT " + Quoted(target.GetName()) + u" AS ";
    return u"ALTER CONSTRAINT " + Quoted(GetName()) + u" AS ";
  });
}

}  // namespace cvl
