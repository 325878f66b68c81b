// Administrative statements: the SET statements that choose stores, the
// information collation and the migrator; backup, restore, compare and
// migration of databases; saving, loading and publishing updates; table
// maintenance, import and export; store files; server sessions; RESET.
#include "sql/cvlexprparser.h"

namespace cvl {

namespace {

// The SET statement's TokenID per setting.
enum : int32_t {
  kSetMigrator = 7,
  kSetBackupsStore = 21,
  kSetFilesStore = 22,
  kSetUpdatesStore = 23,
  kSetInformationCollation = 24,
};

// RESET's TokenID.
enum : int32_t { kResetJob = 5, kResetSessionStatistics = 18 };

// Import and export formats (the statement's TokenID) and encodings (the
// encoding clause's TokenID).
enum : int32_t { kFormatDelimited = 0, kFormatXML = 1 };
enum : int32_t { kEncodingAuto = -1, kEncodingANSI = 0, kEncodingUnicode = 1 };

}  // namespace

TCVLTokenTreePtr TCVLExprParser::ParseTableList(const std::u16string& DatabaseName) {
  if (!CheckSymbol(u"TABLES")) return nullptr;
  TCVLTokenTreePtr tables = DdlClause();
  NextToken();
  do {
    DdlAppend(*tables, ParseTableName(TCVLParseOptions{}, DatabaseName));
  } while (SkipToken(u','));
  return tables;
}

// ---- SET ----

TCVLTokenTreePtr TCVLExprParser::ParseSETDYN(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toSETDYN);
  NextToken();
  const auto storeSetting = [&](int32_t Setting) {
    DdlRequire({u"STORE", u"TO"});
    statement->SetTokenID(Setting);
    DdlAppend(*statement, ParseStoreName());
  };
  if (SkipSymbol(u"BACKUPS")) {
    storeSetting(kSetBackupsStore);
  } else if (SkipSymbol(u"FILES")) {
    storeSetting(kSetFilesStore);
  } else if (SkipSymbol(u"UPDATES")) {
    storeSetting(kSetUpdatesStore);
  } else if (SkipSymbol(u"INFORMATION")) {
    DdlRequire({u"COLLATE", u"TO"});
    statement->SetTokenID(kSetInformationCollation);
    DdlAppend(*statement, TokenIsSymbol() ? ParseCollationRef() : nullptr);
  } else if (SkipSymbol(u"MIGRATOR")) {
    ErrorIfNotSkipSymbol(u"TO");
    statement->SetTokenID(kSetMigrator);
    DdlAppend(*statement, ParseMigratorName());
  } else {
    ExpectedExpression(u"BACKUPS, FILES, UPDATES, INFORMATION, MIGRATOR");
  }
  return statement;
}

// ---- Databases ----

TCVLTokenTreePtr TCVLExprParser::ParseBACKUPDB(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toBACKUPDB);
  NextToken();
  ErrorIfNotSkipSymbol(u"DATABASE");
  TCVLTokenTreePtr database = ParseDatabaseName();
  const std::u16string databaseName = database->GetName();
  DdlAppend(*statement, std::move(database));
  ErrorIfNotSkipSymbol(u"AS");
  DdlAppend(*statement, ParseBackupName());
  DdlRequire({u"TO", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  TCVLTokenTreePtr tables = ParseTableList(databaseName);
  const bool hasTables = tables != nullptr;
  DdlAppend(*statement, std::move(tables));
  DdlAppend(*statement, DdlOptionalValue(u"DESCRIPTION"));
  DdlAppend(*statement, DdlOptionalValue(u"COMPRESSION"));
  TCVLTokenTreePtr catalog;
  TCVLTokenTreePtr only;
  if (CheckSymbol(u"INCLUDE")) {
    catalog = DdlFlag(true, false);
    NextToken();
    ErrorIfNotSkipSymbol(u"CATALOG");
    if (CheckSymbol(u"ONLY")) {
      if (hasTables)
        InvalidExpr(u"the ONLY clause can only be specified when the TABLES clause is not specified");
      only = DdlFlag(true, false);
      NextToken();
    }
  }
  DdlAppend(*statement, std::move(catalog));
  DdlAppend(*statement, std::move(only));
  TCVLTokenTreePtr excludeUpdates;
  if (CheckSymbol(u"EXCLUDE")) {
    excludeUpdates = DdlFlag(true, false);
    NextToken();
    DdlRequire({u"PUBLISHED", u"UPDATES"});
  }
  DdlAppend(*statement, std::move(excludeUpdates));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseRESTOREDB(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toRESTOREDB);
  NextToken();
  ErrorIfNotSkipSymbol(u"DATABASE");
  TCVLTokenTreePtr database = ParseDatabaseName();
  const std::u16string databaseName = database->GetName();
  DdlAppend(*statement, std::move(database));
  ErrorIfNotSkipSymbol(u"FROM");
  DdlAppend(*statement, ParseBackupName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  TCVLTokenTreePtr tables = ParseTableList(databaseName);
  const bool hasTables = tables != nullptr;
  DdlAppend(*statement, std::move(tables));
  TCVLTokenTreePtr catalog;
  TCVLTokenTreePtr only;
  TCVLTokenTreePtr resetPublished;
  if (CheckSymbol(u"INCLUDE")) {
    catalog = DdlFlag(true, false);
    NextToken();
    ErrorIfNotSkipSymbol(u"CATALOG");
    if (CheckSymbol(u"ONLY")) {
      if (hasTables)
        InvalidExpr(u"the ONLY clause can only be specified when the TABLES clause is not specified");
      only = DdlFlag(true, false);
      NextToken();
    }
    if (CheckSymbol(u"RESET")) {
      resetPublished = DdlFlag(true, false);
      NextToken();
      DdlRequire({u"PUBLISHED", u"TABLES"});
    }
  }
  DdlAppend(*statement, std::move(catalog));
  DdlAppend(*statement, std::move(only));
  DdlAppend(*statement, std::move(resetPublished));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseCOMPAREDB(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toCOMPAREDB);
  NextToken();
  ErrorIfNotSkipSymbol(u"DATABASE");
  DdlAppend(*statement, ParseDatabaseName());
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(*statement, ParseDatabaseName());
  DdlAppend(*statement,
            DdlSkipWords(u"STATEMENT", {u"TERM", u"CHAR"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseMIGRATEDB(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toMIGRATEDB);
  NextToken();
  DdlRequire({u"DATABASE", u"FROM"});
  DdlAppend(*statement, ParseMigratorName());
  TCVLTokenTreePtr parameters = DdlClause();
  if (SkipSymbol(u"USING")) {
    do {
      // A pair: the parameter name on the left, its value on the right.
      TCVLTokenTreePtr pair = DdlClause();
      TCVLTokenTreePtr name = ParseParamName();
      pair->SetLeftToken(name.release());
      ErrorIfNotSkipToken(u'=');
      TCVLTokenTreePtr value = ParseValue(TCVLParseOptions{});
      pair->SetRightToken(value.release());
      DdlAppend(*parameters, std::move(pair));
    } while (SkipToken(u','));
  }
  DdlAppend(*statement, std::move(parameters));
  TCVLTokenTreePtr withData;
  if (SkipSymbol(u"WITH")) {
    if (SkipSymbol(u"NO")) {
      ErrorIfNotSkipSymbol(u"DATA");
    } else {
      ErrorIfNotSymbol(u"DATA");
      withData = DdlOptionalClause(u"DATA");
    }
  }
  DdlAppend(*statement, std::move(withData));
  DdlAppend(*statement,
            DdlSkipWords(u"START", {u"AT", u"TABLE"})
                ? ParseTableName(Options - TCVLParseOptions{poAllowSchemaQualifier}, std::u16string())
                : nullptr);
  return statement;
}

// ---- Updates and publishing ----

TCVLTokenTreePtr TCVLExprParser::ParseSAVEDBUPDATES(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toSAVEDBUPDATES);
  NextToken();
  DdlRequire({u"UPDATES", u"FOR", u"DATABASE"});
  TCVLTokenTreePtr database = ParseDatabaseName();
  const std::u16string databaseName = database->GetName();
  DdlAppend(*statement, std::move(database));
  ErrorIfNotSkipSymbol(u"AS");
  DdlAppend(*statement, ParseUpdatesName());
  DdlRequire({u"TO", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  DdlAppend(*statement, ParseTableList(databaseName));
  DdlAppend(*statement, DdlOptionalValue(u"DESCRIPTION"));
  DdlAppend(*statement, DdlOptionalValue(u"COMPRESSION"));
  TCVLTokenTreePtr ifNotEmpty = DdlOptionalClause(u"IF");
  if (ifNotEmpty != nullptr) DdlRequire({u"NOT", u"EMPTY"});
  DdlAppend(*statement, std::move(ifNotEmpty));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseLOADDBUPDATES(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toLOADDBUPDATES);
  NextToken();
  DdlRequire({u"UPDATES", u"FOR", u"DATABASE"});
  TCVLTokenTreePtr database = ParseDatabaseName();
  const std::u16string databaseName = database->GetName();
  DdlAppend(*statement, std::move(database));
  ErrorIfNotSkipSymbol(u"FROM");
  DdlAppend(*statement, ParseUpdatesName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  DdlAppend(*statement, ParseTableList(databaseName));
  // A clause for a phrase of words, when its first word is current.
  const auto phrase = [&](std::u16string_view First, std::initializer_list<std::u16string_view> Rest) {
    TCVLTokenTreePtr clause = DdlOptionalClause(First);
    if (clause != nullptr) DdlRequire(Rest);
    return clause;
  };
  DdlAppend(*statement, phrase(u"MERGE", {u"DUPLICATE", u"INSERTS"}));
  TCVLTokenTreePtr ignoreMissing = phrase(u"IGNORE", {u"MISSING", u"UPDATES"});
  TCVLTokenTreePtr insertMissing;
  if (ignoreMissing == nullptr) insertMissing = phrase(u"INSERT", {u"MISSING", u"UPDATES"});
  DdlAppend(*statement, std::move(ignoreMissing));
  DdlAppend(*statement, std::move(insertMissing));
  DdlAppend(*statement, phrase(u"DISABLE", {u"TRIGGERS"}));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParsePUBLISH(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toPUBLISH);
  NextToken();
  ErrorIfNotSkipSymbol(u"DATABASE");
  TCVLTokenTreePtr database = ParseDatabaseName();
  const std::u16string databaseName = database->GetName();
  DdlAppend(*statement, std::move(database));
  DdlAppend(*statement, ParseTableList(databaseName));
  TCVLTokenTreePtr by;
  if (CheckSymbol(u"BY")) {
    by = DdlClause();
    NextToken();
    if (SkipSymbol(u"COLUMN")) {
      by->SetTokenID(0);
    } else if (SkipSymbol(u"ROW")) {
      by->SetTokenID(1);
    } else {
      ExpectedExpression(u"COLUMN, ROW");
    }
  }
  DdlAppend(*statement, std::move(by));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseUNPUBLISH(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toUNPUBLISH);
  NextToken();
  ErrorIfNotSkipSymbol(u"DATABASE");
  TCVLTokenTreePtr database = ParseDatabaseName();
  const std::u16string databaseName = database->GetName();
  DdlAppend(*statement, std::move(database));
  DdlAppend(*statement, ParseTableList(databaseName));
  return statement;
}

// ---- Table maintenance ----

TCVLTokenTreePtr TCVLExprParser::ParseREPAIRTABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toREPAIRTABLE);
  NextToken();
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, ParseTableName(Options - TCVLParseOptions{poAllowSchemaQualifier}, std::u16string()));
  TCVLTokenTreePtr structureOnly = DdlOptionalClause(u"STRUCTURE");
  if (structureOnly != nullptr) ErrorIfNotSkipSymbol(u"ONLY");
  DdlAppend(*statement, std::move(structureOnly));
  DdlAppend(*statement, DdlOptionalClause(u"STATISTICS"));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseVERIFYTABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toVERIFYTABLE);
  NextToken();
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, ParseTableName(Options - TCVLParseOptions{poAllowSchemaQualifier}, std::u16string()));
  TCVLTokenTreePtr structureOnly = DdlOptionalClause(u"STRUCTURE");
  if (structureOnly != nullptr) ErrorIfNotSkipSymbol(u"ONLY");
  DdlAppend(*statement, std::move(structureOnly));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseOPTIMIZETABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toOPTIMIZETABLE);
  NextToken();
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, ParseTableName(Options - TCVLParseOptions{poAllowSchemaQualifier}, std::u16string()));
  DdlAppend(*statement, SkipSymbol(u"USING") ? ParseIndexName() : nullptr);
  TCVLTokenTreePtr noBackup;
  if (CheckSymbol(u"NO")) {
    noBackup = DdlFlag(true);
    NextToken();
    DdlRequire({u"BACKUP", u"FILES"});
  }
  DdlAppend(*statement, std::move(noBackup));
  return statement;
}

// ---- Import and export ----

TCVLTokenTreePtr TCVLExprParser::ParseIMPORTTABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toIMPORTTABLE);
  NextToken();
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, ParseTableName(Options, std::u16string()));
  ErrorIfNotSkipSymbol(u"FROM");
  DdlAppend(*statement, ParseFileName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  ParseImportExportOptions(*statement, Options, true);
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseEXPORTTABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toEXPORTTABLE);
  NextToken();
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, ParseTableName(Options, std::u16string()));
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(*statement, ParseFileName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  ParseImportExportOptions(*statement, Options, false);
  return statement;
}

void TCVLExprParser::ParseImportExportOptions(TCVLExprToken& Statement, TCVLParseOptions Options,
                                              bool IsImport) {
  TCVLTokenTreePtr columns;
  if (CheckToken(u'(')) {
    columns = DdlClause();
    NextToken();
    do {
      DdlAppend(*columns, ParseColumnName());
    } while (SkipToken(u','));
    ErrorIfNotSkipToken(u')');
  }
  DdlAppend(Statement, std::move(columns));

  Statement.SetTokenID(kFormatDelimited);
  if (SkipSymbol(u"FORMAT")) {
    if (SkipSymbol(u"XML")) {
      Statement.SetTokenID(kFormatXML);
    } else if (!SkipSymbol(u"DELIMITED")) {
      ExpectedExpression(u"DELIMITED, XML");
    }
  }

  TCVLTokenTreePtr encoding = DdlClause();
  encoding->SetTokenID(kEncodingAuto);
  if (SkipSymbol(u"ENCODING")) {
    if (SkipSymbol(u"ANSI")) {
      encoding->SetTokenID(kEncodingANSI);
    } else if (SkipSymbol(u"UNICODE")) {
      encoding->SetTokenID(kEncodingUnicode);
    } else if (!SkipSymbol(u"AUTO")) {
      ExpectedExpression(u"AUTO, ANSI, UNICODE");
    }
  }
  DdlAppend(Statement, std::move(encoding));

  const bool delimited = Statement.GetTokenID() == kFormatDelimited;
  DdlAppend(Statement,
            delimited && DdlSkipWords(u"DELIMITER", {u"CHAR"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  DdlAppend(Statement, DdlSkipWords(u"QUOTE", {u"CHAR"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  ParseFormatting(Statement);

  TCVLTokenTreePtr headers = DdlOptionalClause(IsImport ? u"USE" : u"INCLUDE");
  if (headers != nullptr) ErrorIfNotSkipSymbol(u"HEADERS");
  DdlAppend(Statement, std::move(headers));
  DdlAppend(Statement, DdlSkipWords(u"MAX", {u"ROWS"}) ? ParseUnary(Options) : nullptr);
}

// ---- Store files ----

TCVLTokenTreePtr TCVLExprParser::ParseCOPYFILE(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toCOPYFILE);
  NextToken();
  ErrorIfNotSkipSymbol(u"FILE");
  DdlAppend(*statement, ParseFileName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(*statement, ParseFileName());
  DdlAppend(*statement, DdlSkipWords(u"IN", {u"STORE"}) ? ParseStoreName() : nullptr);
  return statement;
}

void TCVLExprParser::ParseRenameFile(TCVLExprToken& Statement) {
  Statement.SetTokenOperator(toRENAMEFILE);
  NextToken();  // FILE
  DdlAppend(Statement, ParseFileName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(Statement, ParseStoreName());
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(Statement, ParseFileName());
}

void TCVLExprParser::ParseDeleteFile(TCVLExprToken& Statement) {
  Statement.SetTokenOperator(toDELETEFILE);
  ErrorIfNotSkipSymbol(u"FILE");
  DdlAppend(Statement, ParseFileName());
  DdlRequire({u"FROM", u"STORE"});
  DdlAppend(Statement, ParseStoreName());
}

// ---- Server sessions ----

TCVLTokenTreePtr TCVLExprParser::ParseDISCONNECTSESSION(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toDISCONNECTSESSION);
  NextToken();
  DdlRequire({u"SERVER", u"SESSION"});
  DdlAppend(*statement, ParseValue(TCVLParseOptions{}));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseREMOVESESSION(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toREMOVESESSION);
  NextToken();
  DdlRequire({u"SERVER", u"SESSION"});
  DdlAppend(*statement, ParseValue(TCVLParseOptions{}));
  return statement;
}

TCVLTokenTreePtr TCVLExprParser::ParseRESET(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = GetNewExprToken(ttDYNSTATEMENT, toRESET);
  NextToken();
  if (SkipSymbol(u"SERVER")) {
    DdlRequire({u"SESSION", u"STATISTICS"});
    statement->SetTokenID(kResetSessionStatistics);
    DdlAppend(*statement, ParseValue(TCVLParseOptions{}));
  } else if (SkipSymbol(u"SESSION")) {
    ErrorIfNotSkipSymbol(u"STATISTICS");
    statement->SetTokenID(kResetSessionStatistics);
    DdlAppend(*statement, ParseValue(TCVLParseOptions{}));
  } else if (SkipSymbol(u"JOB")) {
    statement->SetTokenID(kResetJob);
    DdlAppend(*statement, ParseJobName());
  } else {
    ExpectedExpression(u"SERVER SESSION STATISTICS, JOB");
  }
  return statement;
}

}  // namespace cvl
