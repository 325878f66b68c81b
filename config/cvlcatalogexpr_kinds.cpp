// Catalog-bound queries, statements, routine bodies, job bodies and scripts: their
// parse entries and options, their names in errors, trigger row columns and
// the renaming of a routine's stored text.
#include "config/cvlcatalogexpr.h"
#include "config/cvlconfigobj.h"
#include "foundation/cvlprescan.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprslots.h"

namespace cvl {

namespace {

// Trigger events (a trigger token's ID).
constexpr int32_t kTriggerInsert = 1;
// The events decide which row images a trigger has: an insert has no old row and a delete has no
// new row. CheckForRowColumn tests against both constants before it attaches a row to a column.
constexpr int32_t kTriggerDelete = 3;

// Routine texts of engines before 2.04 name columns and tables of dynamic
// SQL bare.
const Currency kDynamicNamesVersion = Currency::FromRaw(20400);

// Gives an empty string for a routine without a parent, so the type names built from it never
// dereference null.
std::u16string OwnerName(const TCVLConfigObject* Parent) {
  return Parent != nullptr ? Parent->GetName() : std::u16string();
}

}  // namespace

// ---- TCVLCatalogQuery ----

std::u16string TCVLCatalogQuery::GetTypeName() const {
  return u"query";
}

TCVLParseOptions TCVLCatalogQuery::GetParseOptions() const {
  return {poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier};
}

TCVLTokenTreePtr TCVLCatalogQuery::ParseText(TCVLExprParser& Parser) {
  return Parser.ParseQuery(GetParseOptions());
}

void TCVLCatalogQuery::BuildTree(TCVLExprBuilder& Builder, const TCVLExprToken* Token) {
  // The root is recognized by pointer identity with GetTokens(), not by its kind. A token inside
  // the tree therefore goes through the expression entry.
  if (Token == GetTokens())
    Builder.BuildQuery(Token, true);
  else
    Builder.BuildExpr(Token);
}

// ---- TCVLCatalogStatement ----

std::u16string TCVLCatalogStatement::GetTypeName() const {
  return u"statement";
}

TCVLParseOptions TCVLCatalogStatement::GetParseOptions() const {
  return TCVLExprParser::kCatalogStatementOptions;
}

TCVLTokenTreePtr TCVLCatalogStatement::ParseText(TCVLExprParser& Parser) {
  return Parser.ParseStatement(GetParseOptions());
}

void TCVLCatalogStatement::BuildTree(TCVLExprBuilder& Builder, const TCVLExprToken* Token) {
  // The statement entry for the whole tree; a part is an expression.
  if (Token == GetTokens())
    Builder.BuildStatement(Token);
  else
    Builder.BuildExpr(Token);
}

// Returns the root only when it is a CREATE or ALTER of a trigger with enough arguments to hold
// the table, and null otherwise. The count test comes last and makes the kTriggerTable index valid
// for DefaultTableName; the argument stored there may still be null.
TCVLExprToken* TCVLCatalogStatement::TriggerToken() const {
  TCVLExprToken* statement = GetTokens();
  if (statement == nullptr || statement->GetTokenID() != kKindTrigger) return nullptr;
  if (statement->GetTokenOperator() != toCREATE && statement->GetTokenOperator() != toALTER) return nullptr;
  if (statement->GetNumArguments() <= kTriggerTable) return nullptr;
  return statement;
}

// Unqualified columns in a trigger belong to the table the trigger is on, so that table's name
// wins. Other statements, and a trigger whose table argument is null, fall back to the base
// answer.
std::u16string TCVLCatalogStatement::DefaultTableName(const TCVLExprToken* Token) {
  if (const TCVLExprToken* statement = TriggerToken()) {
    if (const TCVLExprToken* table = statement->GetArgumentTokens(kTriggerTable)) return table->GetName();
  }
  return TCVLCatalogExpr::DefaultTableName(Token);
}

// Inside a trigger statement this marks the token as a row column and, where possible, points it
// at the old or new row token. Outside one, or for a null token, the base class decides.
void TCVLCatalogStatement::CheckForRowColumn(TCVLExprToken* Token) {
  const TCVLExprToken* statement = TriggerToken();
  if (statement == nullptr || Token == nullptr) {
    TCVLCatalogExpr::CheckForRowColumn(Token);
    return;
  }
  // The type is set before the checks below, so the token stays a row column reference even when
  // one of them returns without attaching a source row.
  Token->SetTokenType(ttROWCOLUMNREF);
  const TCVLExprToken* trigger = statement->GetArgumentTokens(kObjectName);
  if (trigger == nullptr || trigger->GetNumArguments() <= kRoutineRows) return;
  const TCVLExprToken* rows = trigger->GetArgumentTokens(kRoutineRows);
  // Argument 0 is the old row and argument 1 the new row, so both must be present before either is
  // used.
  if (rows == nullptr || rows->GetNumArguments() < 2) return;
  const bool oldRow = SameString(Token->GetSourceName(), u"OldRow");
  const bool newRow = SameString(Token->GetSourceName(), u"NewRow");
  const int32_t event = trigger->GetTokenID();
  // For example, an OldRow column in an insert trigger (event 1) gets no source token from here,
  // while in a delete trigger (event 3) it gets argument 0. NewRow is the mirror case: it is bound
  // for event 1 and skipped for event 3.
  if (oldRow && event != kTriggerInsert) Token->SetSourceToken(rows->GetArgumentTokens(0));
  if (newRow && event != kTriggerDelete) Token->SetSourceToken(rows->GetArgumentTokens(1));
}

// ---- TCVLCatalogRoutine ----

std::u16string TCVLCatalogRoutine::GetTypeName() const {
  return u"routine";
}

// Null when the routine has no parent or its parent does not implement the owner interface. The
// callers each test for this.
TCVLRoutineExprOwner* TCVLCatalogRoutine::RoutineOwner() const {
  return dynamic_cast<TCVLRoutineExprOwner*>(GetParent());
}

// A routine without an owner is treated as a procedure, the same choice ParseText makes; keep the
// two in step. Raw versions are scaled by 10000, so an owner at 2.03 (raw 20300) gets
// poConvertDynamic and one at 2.04 (raw 20400) does not.
TCVLParseOptions TCVLCatalogRoutine::GetParseOptions() const {
  TCVLParseOptions options{poCheckEndRoutine};
  const TCVLRoutineExprOwner* owner = RoutineOwner();
  if (owner == nullptr || !owner->GetIsFunction()) options.Include(poAllowCursorReturn);
  if (owner != nullptr && owner->GetRoutineVersion() < kDynamicNamesVersion)
    options.Include(poConvertDynamic);
  return options;
}

TCVLTokenTreePtr TCVLCatalogRoutine::ParseText(TCVLExprParser& Parser) {
  const TCVLRoutineExprOwner* owner = RoutineOwner();
  if (owner != nullptr && owner->GetIsFunction()) return Parser.ParseFunctionRoutine(GetParseOptions());
  return Parser.ParseProcedureRoutine(GetParseOptions());
}

// Rewrites only the head of the stored text: the first token is kept, the second is replaced by
// the new name, and the remainder is put back after one space. The new name is requested in quoted
// form exactly when the old one was written in double quotes.
void TCVLCatalogRoutine::Rename(const std::u16string& NewName) {
  const std::u16string& text = GetExpression();
  // Positions count from 1, and each NextSQLToken call moves on from where the last one stopped,
  // so the keyword must be read before the name.
  int32_t position = 1;
  const std::u16string keyword = NextSQLToken(text, position);
  const std::u16string oldName = NextSQLToken(text, position);
  const bool quoted = oldName.size() >= 2 && oldName.front() == u'"' && oldName.back() == u'"';
  // The position is converted to a zero-based offset. A position past the end means nothing
  // follows the name, and the test keeps substr from throwing.
  std::u16string rest = position >= 1 && static_cast<size_t>(position) <= text.size()
                            ? text.substr(static_cast<size_t>(position) - 1)
                            : std::u16string();
  rest = LTrimString(rest, u' ');
  SetExpression(keyword + u" " + NameAsSQL(NewName, quoted) + u" " + rest);
}

// ---- User routines ----

void TCVLUserRoutine::FunctionFound(TCVLExprToken* Token) {
  // The finds made in the routine's text are passed on to the owner, which keeps the references.
  // Without an owner they are dropped.
  if (TCVLRoutineExprOwner* owner = RoutineOwner()) owner->FunctionFound(Token);
}

void TCVLUserRoutine::ProcedureFound(TCVLExprToken* Token) {
  if (TCVLRoutineExprOwner* owner = RoutineOwner()) owner->ProcedureFound(Token);
}

void TCVLUserRoutine::ExpressionCompiled() {
  if (TCVLRoutineExprOwner* owner = RoutineOwner()) owner->SetupExpressionReferences();
}

void TCVLUserRoutine::ExpressionDecompiled() {
  if (TCVLRoutineExprOwner* owner = RoutineOwner()) owner->ClearExpressionReferences();
}

std::u16string TCVLProcedureRoutine::GetTypeName() const {
  return OwnerName(GetParent()) + u" procedure";
}

std::u16string TCVLFunctionRoutine::GetTypeName() const {
  return OwnerName(GetParent()) + u" function";
}

// ---- Job bodies and scripts ----

TCVLParseOptions TCVLConfigRoutine::GetParseOptions() const {
  // Unlike a catalog routine, this one takes no parameters and may use databases and qualified
  // names. Dynamic SQL is converted only for an owner older than 2.04; without an owner the option
  // stays off.
  TCVLParseOptions options{poNoParameters, poAllowDatabaseUse, poAllowSchemaQualifier, poAllowTableQualifier,
                           poCheckEndRoutine};
  const TCVLRoutineExprOwner* owner = RoutineOwner();
  if (owner != nullptr && owner->GetRoutineVersion() < kDynamicNamesVersion)
    options.Include(poConvertDynamic);
  return options;
}

TCVLTokenTreePtr TCVLConfigRoutine::ParseText(TCVLExprParser& Parser) {
  return Parser.ParseJobRoutine(GetParseOptions());
}

std::u16string TCVLJobRoutine::GetTypeName() const {
  return OwnerName(GetParent()) + u" job";
}

std::u16string TCVLScriptRoutine::GetTypeName() const {
  return u"script";
}

}  // namespace cvl
