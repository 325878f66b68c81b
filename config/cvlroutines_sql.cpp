// Procedures and functions: the routine body and the CREATE, ALTER and DROP
// texts.
#include "config/cvlroutines.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlprescan.h"
#include "foundation/cvlstring.h"

namespace cvl {

using catalogsql::Quoted;

namespace {

std::u16string Text(const std::u16string& Value) {
  return QuotedString(TCVLConfigObject::TrimCatalogExpression(Value), u'\'');
}

std::u16string Version(Currency Value) {
  return DecimalToSQLStr(Value, 2);
}

}  // namespace

// Skips keywords until the first BEGIN and returns the trimmed text from there. A definition
// without BEGIN comes back whole.
std::u16string TCVLRoutine::GetRoutineBody() const {
  const std::u16string text = TrimCatalogExpression(FDefinition->GetExpression());
  int32_t position = 1;
  for (;;) {
    const std::u16string keyword = NextSQLKeyword(text, position);
    if (keyword.empty()) return text;
    // NextSQLKeyword has already moved position past the keyword, so continue goes on with the
    // next one.
    if (!SameString(keyword, u"BEGIN")) continue;
    // The scan stands just past the keyword.
    const int64_t start = static_cast<int64_t>(position) - 1 - static_cast<int64_t>(keyword.size());
    // An index past the end would make substr throw, so the whole text is returned instead.
    if (start < 0 || static_cast<size_t>(start) > text.size()) return text;
    return text.substr(static_cast<size_t>(start));
  }
}

std::u16string TCVLRoutine::GetSQL(bool IncludeExtensions) const {
  std::u16string sql = UpperCaseString(GetTypeName()) + u" " + Quoted(GetName()) + u" (" +
                       FParams->GetCreateSQL(false, false, false) + u")\r\n";
  // A result parameter whose mode is kParamNone means the routine returns nothing, and no RETURNS
  // line is written.
  if (FResultParam->GetParamType() != kParamNone)
    sql += FResultParam->GetCreateSQL(false, false, false) + u"\r\n";
  if (FImplementationType == kRoutineExternal)
    sql += u"EXTERNAL NAME " + Quoted(FModuleName);
  else
    sql += GetRoutineBody();
  // Without extensions the text ends with the body or the module name.
  if (!IncludeExtensions) return sql;
  if (!GetDescription().empty()) sql += u"\r\nDESCRIPTION " + Text(GetDescription());
  // VERSION is written whatever its value, while an empty description or empty attributes leave
  // their clause out.
  sql += u"\r\nVERSION " + Version(GetUserVersion());
  if (!GetAttributes().empty()) sql += u"\r\nATTRIBUTES " + Text(GetAttributes());
  return sql;
}

std::u16string TCVLRoutine::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                         bool /*Restricted*/) {
  return u"CREATE " + GetSQL(true);
}

std::u16string TCVLProcedure::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP PROCEDURE " + Quoted(GetName());
}

std::u16string TCVLFunction::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP FUNCTION " + Quoted(GetName());
}

// Appends only the clauses whose values differ. Unlike GetSQL it does not test for empty text: a
// description that was removed still yields DESCRIPTION with an empty literal, so that the change
// shows in the statement.
void TCVLRoutine::GetExtensionsAlterSQL(const TCVLRoutine& NewRoutine, std::u16string& SQL) const {
  if (NewRoutine.GetDescription() != GetDescription())
    SQL += u"\r\nDESCRIPTION " + Text(NewRoutine.GetDescription());
  if (NewRoutine.GetUserVersion() != GetUserVersion())
    SQL += u"\r\nVERSION " + Version(NewRoutine.GetUserVersion());
  if (NewRoutine.GetAttributes() != GetAttributes())
    SQL += u"\r\nATTRIBUTES " + Text(NewRoutine.GetAttributes());
}

void TCVLRoutine::BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                                char16_t /*StatementTerminator*/) {
  // The text is kept in FAlterSQL instead of being returned. The lambda gives the same ALTER
  // prefix for any routine.
  FAlterSQL =
      catalogsql::AlterSQL(*this, Kind, Target, u"", false, [](const TCVLRoutine&) { return u"ALTER "; });
}

}  // namespace cvl
