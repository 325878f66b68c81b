// Triggers: CREATE, ALTER and DROP TRIGGER texts.
#include "config/cvltriggers.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlstring.h"

namespace cvl {

using catalogsql::Quoted;

namespace {

// The body without its header line (TRIGGER and the quoted name).
std::u16string BodyAfterHeader(const std::u16string& Body) {
  // GetSQL writes its own header, so the stored one is cut off. For TRIGGER "T1" followed by a
  // line break and BEGIN, the break is at 12 and the body starts at 14. Text without a CR LF pair
  // counts as header only and gives an empty body.
  const size_t lineEnd = Body.find(u"\r\n");
  return lineEnd == std::u16string::npos ? std::u16string() : Body.substr(lineEnd + 2);
}

}  // namespace

std::u16string TCVLTrigger::GetSQL(bool IncludeDescription) const {
  std::u16string sql = u"TRIGGER " + Quoted(GetName()) + u" " + UpperCaseString(GetActionTimeName()) + u" " +
                       UpperCaseString(GetActionTypeName());
  // Watched columns are written only for update triggers, and an empty list leaves out OF
  // altogether, as in TRIGGER "T1" BEFORE UPDATE ON "Customers".
  if (FActionType == kTriggerUpdate) {
    const std::u16string columns = FTriggerColumns->GetCreateSQL(false, false, false);
    if (!columns.empty()) sql += u" OF " + columns;
  }
  sql += u" ON " + Quoted(TableName());
  const std::u16string condition = TrimCatalogExpression(FConditionExpr->GetExpression());
  if (!condition.empty()) sql += u"\r\nWHEN " + condition;
  sql += u"\r\n" + BodyAfterHeader(TrimCatalogExpression(FDefinition->GetExpression()));
  if (IncludeDescription && !GetDescription().empty())
    sql += u"\r\nDESCRIPTION " + QuotedString(TrimCatalogExpression(GetDescription()), u'\'');
  return sql;
}

std::u16string TCVLTrigger::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                         bool /*Restricted*/) {
  return u"CREATE " + GetSQL(true);
}

std::u16string TCVLTrigger::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP TRIGGER " + Quoted(GetName()) + u" FROM " + Quoted(TableName());
}

void TCVLTrigger::GetExtensionsAlterSQL(const TCVLTrigger& NewTrigger, std::u16string& SQL) const {
  // Called on the old trigger with the new one as argument. An unchanged description adds nothing,
  // while a removed one still writes the clause, with an empty literal.
  if (NewTrigger.GetDescription() != GetDescription())
    SQL += u"\r\nDESCRIPTION " + QuotedString(TrimCatalogExpression(NewTrigger.GetDescription()), u'\'');
}

void TCVLTrigger::BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                                char16_t /*StatementTerminator*/) {
  // The text is kept in the trigger, and GetAlterSQL only returns it, so this must run first.
  FAlterSQL =
      catalogsql::AlterSQL(*this, Kind, Target, u"", false, [](const TCVLTrigger&) { return u"ALTER "; });
}

}  // namespace cvl
