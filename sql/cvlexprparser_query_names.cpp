// Object names, qualified table names, privileges, routine parameter lists,
// RETURNS clauses and the column options (COLLATE, ASC, DESC).
#include <array>

#include "foundation/cvlstring.h"
#include "sql/cvlexprparser.h"

namespace cvl {

namespace {

// The two schema names; any other single qualifier of a table names a database.
bool IsSchemaName(const std::u16string& Name) {
  return SameString(Name, u"Information") || SameString(Name, u"Default");
}

constexpr std::array<std::u16string_view, 11> kPrivilegeWords = {
    u"SELECT", u"INSERT",   u"UPDATE", u"DELETE",  u"CREATE",  u"ALTER",
    u"DROP",   u"MAINTAIN", u"BACKUP", u"RESTORE", u"EXECUTE",
};

}  // namespace

// ---- Object names ----

TCVLTokenTreePtr TCVLExprParser::ParseObjectName(TCVLTokenType TokenType, std::u16string_view What) {
  if (!TokenIsSymbol()) ExpectedExpression(What);
  TCVLTokenTreePtr node = GetNewExprToken(TokenType, toNONE);
  node->SetName(GetTokenAsString());
  NextToken();
  return node;
}

TCVLTokenTreePtr TCVLExprParser::ParseDatabaseName() {
  return ParseObjectName(ttDATABASE, u"database name");
}
TCVLTokenTreePtr TCVLExprParser::ParseUserName() {
  return ParseObjectName(ttUSER, u"user name");
}
TCVLTokenTreePtr TCVLExprParser::ParseRoleName() {
  return ParseObjectName(ttROLE, u"role name");
}
TCVLTokenTreePtr TCVLExprParser::ParseAuthorizationName() {
  return ParseObjectName(ttAUTHORIZATION, u"user or role name");
}
TCVLTokenTreePtr TCVLExprParser::ParseStoreName() {
  return ParseObjectName(ttSTORE, u"store name");
}
TCVLTokenTreePtr TCVLExprParser::ParseJobName() {
  return ParseObjectName(ttJOB, u"job name");
}
TCVLTokenTreePtr TCVLExprParser::ParseModuleName() {
  return ParseObjectName(ttMODULE, u"module name");
}
TCVLTokenTreePtr TCVLExprParser::ParseTextFilterName() {
  return ParseObjectName(ttTEXTFILTER, u"text filter name");
}
TCVLTokenTreePtr TCVLExprParser::ParseWordGeneratorName() {
  return ParseObjectName(ttWORDGEN, u"word generator name");
}
TCVLTokenTreePtr TCVLExprParser::ParseMigratorName() {
  return ParseObjectName(ttMIGRATOR, u"migrator name");
}
TCVLTokenTreePtr TCVLExprParser::ParseViewName() {
  return ParseObjectName(ttVIEW, u"view name");
}
TCVLTokenTreePtr TCVLExprParser::ParseIndexName() {
  return ParseObjectName(ttINDEX, u"index name");
}
TCVLTokenTreePtr TCVLExprParser::ParseTriggerName() {
  return ParseObjectName(ttTRIGGER, u"trigger name");
}
TCVLTokenTreePtr TCVLExprParser::ParseFunctionName() {
  return ParseObjectName(ttFUNCTION, u"function name");
}
TCVLTokenTreePtr TCVLExprParser::ParseProcedureName() {
  return ParseObjectName(ttPROCEDURE, u"procedure name");
}
TCVLTokenTreePtr TCVLExprParser::ParseConstraintName() {
  return ParseObjectName(ttCONSTRAINT, u"constraint name");
}
TCVLTokenTreePtr TCVLExprParser::ParseColumnName() {
  return ParseObjectName(ttCOLUMN, u"column name");
}
TCVLTokenTreePtr TCVLExprParser::ParseFileName() {
  return ParseObjectName(ttFILE, u"file name");
}
TCVLTokenTreePtr TCVLExprParser::ParseBackupName() {
  return ParseObjectName(ttBACKUP, u"backup name");
}
TCVLTokenTreePtr TCVLExprParser::ParseUpdatesName() {
  return ParseObjectName(ttUPDATES, u"updates name");
}
TCVLTokenTreePtr TCVLExprParser::ParseCursorRef() {
  return ParseObjectName(ttCURSORREF, u"cursor name");
}
TCVLTokenTreePtr TCVLExprParser::ParseParamName() {
  return ParseObjectName(ttPARAM, u"parameter name");
}

// ---- Qualified table names ----

TCVLTokenTreePtr TCVLExprParser::ParseTableName(TCVLParseOptions Options,
                                                const std::u16string& DefaultDatabase) {
  TCVLTokenTreePtr node = ParseObjectName(ttTABLE, u"table name");
  node->SetDatabaseName(DefaultDatabase);
  if (!CheckToken(u'.')) return node;

  // schema.table, or database.table when the first part is no schema name.
  if (!Options.Contains(poAllowSchemaQualifier)) InvalidExpr(u"schema qualifier not allowed");
  node->SetSourceName(node->GetName());
  node->SetName(u"");
  NextToken();
  if (!TokenIsSymbol()) ExpectedExpression(u"table name");
  node->SetName(GetTokenAsString());
  NextToken();

  if (CheckToken(u'.')) {
    // database.schema.table
    if (!Options.Contains(poAllowDatabaseQualifier)) InvalidExpr(u"database qualifier not allowed");
    node->SetDatabaseName(node->GetSourceName());
    node->SetSourceName(node->GetName());
    node->SetName(u"");
    NextToken();
    if (!TokenIsSymbol()) ExpectedExpression(u"table name");
    node->SetName(GetTokenAsString());
    NextToken();
  } else if (!IsSchemaName(node->GetSourceName())) {
    node->SetDatabaseName(node->GetSourceName());
    node->SetSourceName(u"");
  }
  return node;
}

// ---- Privileges ----

TCVLTokenTreePtr TCVLExprParser::ParsePrivilegeName() {
  for (const std::u16string_view word : kPrivilegeWords) {
    if (!CheckSymbol(word)) continue;
    TCVLTokenTreePtr node = GetNewExprToken(ttPRIVILEGE, toNONE);
    node->SetName(GetTokenAsString());
    NextToken();
    return node;
  }
  ExpectedExpression(
      u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, MAINTAIN, BACKUP, RESTORE, EXECUTE");
}

// ---- Parameters ----

TCVLTokenTreePtr TCVLExprParser::ParseParam(TCVLParseOptions Options) {
  TCVLTokenTreePtr node;
  if (CheckSymbol(u"IN")) {
    node = GetNewExprToken(ttPARAM, toINPUT);
    NextToken();
  } else if (CheckSymbol(u"OUT") || CheckSymbol(u"INOUT")) {
    if (!Options.Contains(poAllowOutParameters)) InvalidExpr(u"output parameters not allowed");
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

TCVLTokenTreePtr TCVLExprParser::ParseParams(TCVLParseOptions Options) {
  TCVLTokenTreePtr list = GetNewExprToken(ttCLAUSE, toNONE);
  if (Options.Contains(poNoParameters)) return list;
  if (!SkipToken(u'(')) return list;
  if (SkipToken(u')')) return list;
  do {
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

TCVLTokenTreePtr TCVLExprParser::ParseReturns(TCVLParseOptions Options) {
  TCVLTokenTreePtr clause = GetNewExprToken(ttCLAUSE, toNONE);
  TCVLExprToken* const result = Adopt(*clause, GetNewExprToken(ttPARAM, toRESULT));
  result->SetName(u"Result");
  TCVLExprToken* const dataType = Adopt(*result, GetNewExprToken(ttDATATYPE, toNONE));
  ParseDataType(*dataType, Options, false, false);
  return clause;
}

// ---- Column options ----

void TCVLExprParser::ParseColumnOptions(TCVLExprToken& Column, TCVLParseOptions Options) {
  if (!Options.Contains(poNoCollationRef) && SkipSymbol(u"COLLATE")) {
    TCVLExprToken* const clause = Adopt(Column, GetNewExprToken(ttCLAUSE, toCOLLATE));
    Adopt(*clause, ParseCollationRef());
  } else {
    Column.AddArgument(nullptr);
  }
  if (!Options.Contains(poAllowDirection)) return;
  if (CheckSymbol(u"ASC") || CheckSymbol(u"ASCENDING")) {
    Adopt(Column, GetNewExprToken(ttCLAUSE, toASC));
    NextToken();
  } else if (CheckSymbol(u"DESC") || CheckSymbol(u"DESCENDING")) {
    Adopt(Column, GetNewExprToken(ttCLAUSE, toDESC));
    NextToken();
  } else {
    Column.AddArgument(nullptr);
  }
}

}  // namespace cvl
