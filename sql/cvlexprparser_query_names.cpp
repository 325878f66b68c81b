// Object names, qualified table names, privileges, routine parameter lists,
// RETURNS clauses and the column options (COLLATE, ASC, DESC).
#include <array>

#include "foundation/cvlstring.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// The two schema names; any other single qualifier of a table names a database.
bool IsSchemaName(const std::u16string& Name) {
  return SameString(Name, u"Information") || SameString(Name, u"Default");
}

// The array size must grow with each word added, and the error text in ParsePrivilegeName repeats
// the list by hand, so both need the same change.
constexpr std::array<std::u16string_view, 11> kPrivilegeWords = {
    u"SELECT", u"INSERT",   u"UPDATE", u"DELETE",  u"CREATE",  u"ALTER",
    u"DROP",   u"MAINTAIN", u"BACKUP", u"RESTORE", u"EXECUTE",
};

}  // namespace

// ---- Object names ----

TCVLTokenTreePtr TCVLExprGrammar::ParseObjectName(TCVLTokenType TokenType, std::u16string_view What) {
  // What serves only the error message. The name is copied before NextToken, since
  // GetTokenAsString reads the current token.
  if (!TokenIsSymbol()) ExpectedExpression(What);
  TCVLTokenTreePtr node = GetNewExprToken(TokenType, toNONE);
  node->SetName(GetTokenAsString());
  NextToken();
  return node;
}

// This and the wrappers after it differ only in token type and error wording. Each reads a single
// word: given a.b, it stops with the dot as the current token.
TCVLTokenTreePtr TCVLExprGrammar::ParseDatabaseName() {
  return ParseObjectName(ttDATABASE, u"database name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseUserName() {
  return ParseObjectName(ttUSER, u"user name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseRoleName() {
  return ParseObjectName(ttROLE, u"role name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseAuthorizationName() {
  return ParseObjectName(ttAUTHORIZATION, u"user or role name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseStoreName() {
  return ParseObjectName(ttSTORE, u"store name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseJobName() {
  return ParseObjectName(ttJOB, u"job name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseModuleName() {
  return ParseObjectName(ttMODULE, u"module name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseTextFilterName() {
  return ParseObjectName(ttTEXTFILTER, u"text filter name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseWordGeneratorName() {
  return ParseObjectName(ttWORDGEN, u"word generator name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseMigratorName() {
  return ParseObjectName(ttMIGRATOR, u"migrator name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseViewName() {
  return ParseObjectName(ttVIEW, u"view name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseIndexName() {
  return ParseObjectName(ttINDEX, u"index name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseTriggerName() {
  return ParseObjectName(ttTRIGGER, u"trigger name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseFunctionName() {
  return ParseObjectName(ttFUNCTION, u"function name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseProcedureName() {
  return ParseObjectName(ttPROCEDURE, u"procedure name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseConstraintName() {
  return ParseObjectName(ttCONSTRAINT, u"constraint name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnName() {
  return ParseObjectName(ttCOLUMN, u"column name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseFileName() {
  return ParseObjectName(ttFILE, u"file name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseBackupName() {
  return ParseObjectName(ttBACKUP, u"backup name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseUpdatesName() {
  return ParseObjectName(ttUPDATES, u"updates name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseCursorRef() {
  return ParseObjectName(ttCURSORREF, u"cursor name");
}
TCVLTokenTreePtr TCVLExprGrammar::ParseParamName() {
  return ParseObjectName(ttPARAM, u"parameter name");
}

// ---- Qualified table names ----

TCVLTokenTreePtr TCVLExprGrammar::ParseTableName(TCVLParseOptions Options,
                                                 const std::u16string& DefaultDatabase) {
  TCVLTokenTreePtr node = ParseObjectName(ttTABLE, u"table name");
  // The default database survives for a bare table name and for one qualified by a schema name
  // alone. The other forms overwrite it below.
  node->SetDatabaseName(DefaultDatabase);
  if (!CheckToken(u'.')) return node;

  // schema.table, or database.table when the first part is no schema name.
  if (!Options.Contains(poAllowSchemaQualifier)) InvalidExpr(u"schema qualifier not allowed");
  // The first part is parked as the source name, because whether it is a schema or a database is
  // known only after looking for a second dot. Sales.Orders first gives source Sales and name
  // Orders, and then the last branch moves Sales to the database name.
  node->SetSourceName(node->GetName());
  node->SetName(u"");
  NextToken();
  if (!TokenIsSymbol()) ExpectedExpression(u"table name");
  node->SetName(GetTokenAsString());
  NextToken();

  if (CheckToken(u'.')) {
    // database.schema.table
    if (!Options.Contains(poAllowDatabaseQualifier)) InvalidExpr(u"database qualifier not allowed");
    // Each part moves up one place, and the database name has to be taken before the source name
    // is overwritten. For Sales.Default.Orders, Sales goes from source to database, Default from
    // name to source, and Orders is read as the new name.
    node->SetDatabaseName(node->GetSourceName());
    node->SetSourceName(node->GetName());
    node->SetName(u"");
    NextToken();
    if (!TokenIsSymbol()) ExpectedExpression(u"table name");
    node->SetName(GetTokenAsString());
    NextToken();
  } else if (!IsSchemaName(node->GetSourceName())) {
    node->SetDatabaseName(node->GetSourceName());
    // The source name is cleared so that the qualifier does not also count as a schema.
    node->SetSourceName(u"");
  }
  return node;
}

// ---- Privileges ----

TCVLTokenTreePtr TCVLExprGrammar::ParsePrivilegeName() {
  for (const std::u16string_view word : kPrivilegeWords) {
    if (!CheckSymbol(word)) continue;
    TCVLTokenTreePtr node = GetNewExprToken(ttPRIVILEGE, toNONE);
    // The name is the text of the token as GetTokenAsString gives it, not the word from the table.
    node->SetName(GetTokenAsString());
    NextToken();
    return node;
  }
  // Reached when no word matched. The method has no return after this call, so it relies on
  // ExpectedExpression not coming back.
  ExpectedExpression(
      u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE");
}

// ---- Parameters ----

TCVLTokenTreePtr TCVLExprGrammar::ParseParam(TCVLParseOptions Options) {
  // A parameter without a mode word gets the same operator as one with IN, so the tree does not
  // tell them apart.
  TCVLTokenTreePtr node;
  if (CheckSymbol(u"IN")) {
    node = GetNewExprToken(ttPARAM, toINPUT);
    NextToken();
  } else if (CheckSymbol(u"OUT") || CheckSymbol(u"INOUT")) {
    if (!Options.Contains(poAllowOutParameters)) InvalidExpr(u"output parameters not allowed");
    // The mode word is still the current token here, so it can be tested again to tell OUT from
    // INOUT. It must not be skipped before the node is made.
    node = GetNewExprToken(ttPARAM, CheckSymbol(u"OUT") ? toOUTPUT : toINPUTOUTPUT);
    NextToken();
  } else {
    node = GetNewExprToken(ttPARAM, toINPUT);
  }
  if (!TokenIsSymbol()) ExpectedExpression(u"parameter name");
  node->SetName(GetTokenAsString());
  NextToken();
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseParams(TCVLParseOptions Options) {
  // The result is a clause in every case, never nil. It is empty when parameters are ruled out,
  // when no "(" follows and for "()". After a comma another parameter is required, so "(a
  // INTEGER,)" fails in ParseParam.
  TCVLTokenTreePtr list = GetNewExprToken(ttCLAUSE, toNONE);
  if (Options.Contains(poNoParameters)) return list;
  if (!SkipToken(u'(')) return list;
  if (SkipToken(u')')) return list;
  do {
    // ParseParam adds no arguments of its own, so the data type is argument 0 of the parameter and
    // the description, or nil, is argument 1.
    TCVLExprToken* const param = Adopt(*list, ParseParam(Options));
    TCVLExprToken* const dataType = Adopt(*param, GetNewExprToken(ttDATATYPE, toNONE));
    ParseDataType(*dataType, Options, false, false);
    // A parameter has no default: only a description may follow its type.
    if (SkipSymbol(u"DESCRIPTION")) {
      Adopt(*param, ParseValue(TCVLParseOptions{}));
    } else {
      param->AddArgument(nullptr);
    }
  } while (SkipToken(u','));
  ErrorIfNotSkipToken(u')');
  return list;
}

// The caller has already skipped RETURNS. The result is shaped like a parameter, with its data
// type as argument 0, but it has no description argument, so code that walks parameters and
// results alike must not expect argument 1.
TCVLTokenTreePtr TCVLExprGrammar::ParseReturns(TCVLParseOptions Options) {
  TCVLTokenTreePtr clause = GetNewExprToken(ttCLAUSE, toNONE);
  TCVLExprToken* const result = Adopt(*clause, GetNewExprToken(ttPARAM, toRESULT));
  result->SetName(u"Result");
  TCVLExprToken* const dataType = Adopt(*result, GetNewExprToken(ttDATATYPE, toNONE));
  ParseDataType(*dataType, Options, false, false);
  return clause;
}

// ---- Column options ----

void TCVLExprGrammar::ParseColumnOptions(TCVLExprToken& Column, TCVLParseOptions Options) {
  // Options are appended after what the column already holds. For a GROUP BY or ORDER BY item, the
  // expression is argument 0 and the collation argument 1. Those callers pass poNoCollationRef to
  // the expression parser but not here, so that COLLATE is left for this step.
  if (!Options.Contains(poNoCollationRef) && SkipSymbol(u"COLLATE")) {
    TCVLExprToken* const clause = Adopt(Column, GetNewExprToken(ttCLAUSE, toCOLLATE));
    Adopt(*clause, ParseCollationRef());
  } else {
    // The slot is filled even when no collation is read, which keeps the direction at a fixed
    // place after it.
    Column.AddArgument(nullptr);
  }
  // Without poAllowDirection no direction slot is added at all: a GROUP BY item ends with two
  // arguments, an ORDER BY item with three. An ASC or DESC is then left unread for the caller.
  if (!Options.Contains(poAllowDirection)) return;
  if (CheckSymbol(u"ASC") || CheckSymbol(u"ASCENDING")) {
    Adopt(Column, GetNewExprToken(ttCLAUSE, toASC));
    NextToken();
  } else if (CheckSymbol(u"DESC") || CheckSymbol(u"DESCENDING")) {
    Adopt(Column, GetNewExprToken(ttCLAUSE, toDESC));
    NextToken();
  } else {
    // No direction word gives nil rather than toASC, so readers of the tree must handle nil as
    // well as the two operators.
    Column.AddArgument(nullptr);
  }
}

}  // namespace cvl
