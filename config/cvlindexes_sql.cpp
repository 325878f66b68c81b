// Indexes: CREATE, ALTER and DROP INDEX texts.
#include "config/cvlindexes.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"

namespace cvl {

using catalogsql::Quoted;

// Builds the CREATE, ALTER and DROP INDEX texts from the fields of an index. GetSQL gives the part
// after the verb, with the description and text settings added as clauses on request, and
// GetCreateSQL puts CREATE in front of it. For ALTER, GetExtensionsAlterSQL compares two
// definitions and appends only the clauses that differ.
std::u16string TCVLIndex::GetSQL(bool IncludeExtensions) const {
  std::u16string sql = FIndexType == kIndexTypeOrdinary ? u"INDEX"
                       : FIndexType == kIndexTypeText   ? u"TEXT INDEX"
                                                        : u"";
  sql += u" " + Quoted(GetName()) + u" ON " + Quoted(TableName()) + u" (" +
         FIndexColumns->GetCreateSQL(false, false, false) + u")";
  if (!IncludeExtensions) return sql;
  if (!GetDescription().empty())
    sql += u"\r\nDESCRIPTION " + QuotedString(TrimCatalogExpression(GetDescription()), u'\'');
  if (FIndexType != kIndexTypeText) return sql;
  sql += u"\r\nINDEXED WORD LENGTH " + IntToString(FTextWordLength);
  if (const TCVLColumn* filterType = GetTextFilterTypeColumn())
    sql += u"\r\nFILTER TYPE COLUMN " + Quoted(filterType->GetName());
  const TCVLConfigObject* generator = GetWordGenerator();
  // GetWordGenerator already falls back to the default. The stored name is used only when no
  // generator object can be had at all, for instance without text index services.
  const std::u16string generatorName = generator != nullptr ? generator->GetName() : FWordGeneratorName;
  sql += u"\r\nWORD GENERATOR " + Quoted(generatorName);
  return sql;
}

std::u16string TCVLIndex::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                       bool /*Restricted*/) {
  // Indexes of constraint types have no CREATE INDEX statement of their own, so the text is empty.
  if (FIndexType != kIndexTypeOrdinary && FIndexType != kIndexTypeText) return {};
  return u"CREATE " + GetSQL(true);
}

std::u16string TCVLIndex::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP INDEX " + Quoted(GetName()) + u" FROM " + Quoted(TableName());
}

// This object is the old definition and NewIndex the wanted one. A word length going from 30 to 40
// adds just "INDEXED WORD LENGTH 40", and equal settings add nothing.
void TCVLIndex::GetExtensionsAlterSQL(const TCVLIndex& NewIndex, std::u16string& SQL) const {
  if (NewIndex.GetDescription() != GetDescription())
    SQL += u"\r\nDESCRIPTION " + QuotedString(TrimCatalogExpression(NewIndex.GetDescription()), u'\'');
  if (NewIndex.FIndexType != kIndexTypeText) return;
  if (NewIndex.FTextWordLength != FTextWordLength)
    SQL += u"\r\nINDEXED WORD LENGTH " + IntToString(NewIndex.FTextWordLength);
  const TCVLColumn* oldFilter = GetTextFilterTypeColumn();
  const TCVLColumn* newFilter = NewIndex.GetTextFilterTypeColumn();
  const std::u16string oldFilterName = oldFilter != nullptr ? oldFilter->GetName() : std::u16string();
  const std::u16string newFilterName = newFilter != nullptr ? newFilter->GetName() : std::u16string();
  // The null test tells a missing column from one whose name is empty. When the column has been
  // taken away, the clause is written with an empty quoted name.
  if (!SameString(oldFilterName, newFilterName) || (oldFilter == nullptr) != (newFilter == nullptr))
    SQL += u"\r\nFILTER TYPE COLUMN " + Quoted(newFilterName);
  if (!SameString(FWordGeneratorName, NewIndex.FWordGeneratorName) ||
      FWordGeneratorID != NewIndex.FWordGeneratorID)
    SQL += u"\r\nWORD GENERATOR " + Quoted(NewIndex.FWordGeneratorName);
}

// The statement is not returned but left in FAlterSQL, where it replaces the earlier text.
void TCVLIndex::BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                              char16_t /*StatementTerminator*/) {
  FAlterSQL =
      catalogsql::AlterSQL(*this, Kind, Target, u"", false, [](const TCVLIndex&) { return u"ALTER "; });
}

}  // namespace cvl
