// Administrative statements: the SET statements that choose stores, the
// information collation and the migrator; backup, restore, compare and
// migration of databases; saving, loading and publishing updates; table
// maintenance, import and export; store files; server sessions; RESET.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// The SET statement's TokenID per setting.
enum : int32_t {
  // ParseSETDYN stores one of these as the TokenID, so the single operator toSETDYN covers five
  // settings and a reader of the tree has to look at the id to tell them apart.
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
// Automatic is the starting value in ParseImportExport, so a missing ENCODING clause and an
// explicit ENCODING AUTO give the same -1.
enum : int32_t { kEncodingAuto = -1, kEncodingANSI = 0, kEncodingUnicode = 1 };

}  // namespace

// Null means that no TABLES clause was written. Callers append that null as an empty slot, and
// BACKUP and RESTORE also use it to decide whether ONLY may follow INCLUDE CATALOG.
TCVLTokenTreePtr TCVLExprGrammar::ParseTableList(const std::u16string& DatabaseName) {
  if (!CheckSymbol(u"TABLES")) return nullptr;
  TCVLTokenTreePtr tables = DdlClause();
  NextToken();
  // The body runs before the comma test, so TABLES needs at least one name and each comma needs
  // another name after it. The statement's database name goes along with each table name.
  do {
    DdlAppend(*tables, ParseTableName(TCVLParseOptions{}, DatabaseName));
  } while (SkipToken(u','));
  return tables;
}

// Appends the database as the next slot and hands its name back, because the callers need it again
// for ParseTableList.
std::u16string TCVLExprGrammar::ParseDatabaseSlot(TCVLExprToken& Statement) {
  TCVLTokenTreePtr database = ParseDatabaseName();
  // The name is copied out before the node is moved into the statement; after the move the local
  // pointer no longer holds a node to ask.
  std::u16string name = database->GetName();
  DdlAppend(Statement, std::move(database));
  return name;
}

// Takes two slots, the file and then its store. DELETE FILE can't share this routine because it
// joins the two with FROM STORE instead of IN STORE.
void TCVLExprGrammar::ParseFileInStore(TCVLExprToken& Statement) {
  DdlAppend(Statement, ParseFileName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(Statement, ParseStoreName());
}

// The results go to the two output pointers and not straight into the statement, because RESTORE
// still has to look at Catalog before it fills its slots. Without INCLUDE both stay as the caller
// passed them, which is null in both callers. ONLY is looked for only after CATALOG, so Only is
// never set without Catalog.
void TCVLExprGrammar::ParseIncludeCatalog(bool HasTables, TCVLTokenTreePtr& Catalog, TCVLTokenTreePtr& Only) {
  if (!CheckSymbol(u"INCLUDE")) return;
  Catalog = DdlFlag(true, false);
  NextToken();
  ErrorIfNotSkipSymbol(u"CATALOG");
  if (!CheckSymbol(u"ONLY")) return;
  // A table list and ONLY exclude each other. HasTables is passed as a plain flag because the list
  // itself has already been moved into the statement by the time this test runs.
  if (HasTables)
    InvalidExpr(u"the ONLY clause can only be specified when the TABLES clause is not specified");
  Only = DdlFlag(true, false);
  NextToken();
}

// ---- SET ----

TCVLTokenTreePtr TCVLExprGrammar::ParseSETDYN(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toSETDYN);
  // The first word (BACKUPS, FILES or UPDATES) is already skipped when this runs. It reads the
  // rest, STORE TO and a store name, and marks which of the three stores is meant.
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
    // The collation may be left out: if the next token is not a symbol, it stays unread and the
    // slot is empty. The other four settings always read a name.
    DdlAppend(*statement, TokenIsSymbol() ? ParseCollationRef() : nullptr);
  } else if (SkipSymbol(u"MIGRATOR")) {
    ErrorIfNotSkipSymbol(u"TO");
    statement->SetTokenID(kSetMigrator);
    DdlAppend(*statement, ParseMigratorName());
  } else {
    // A SkipSymbol that does not match leaves its token in place, so each branch above tests the
    // same word and the error is raised at that word.
    ExpectedExpression(u"BACKUPS, FILES, UPDATES, INFORMATION, MIGRATOR");
  }
  return statement;
}

// ---- Databases ----

TCVLTokenTreePtr TCVLExprGrammar::ParseBACKUPDB(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  // The statement always gets nine slots: database, backup, store, tables, description,
  // compression, catalog, only and excluded updates. The optional clauses are tried once each in
  // this order, so a DESCRIPTION written after COMPRESSION is not picked up here.
  TCVLTokenTreePtr statement = DdlStatement(toBACKUPDB);
  ErrorIfNotSkipSymbol(u"DATABASE");
  const std::u16string databaseName = ParseDatabaseSlot(*statement);
  ErrorIfNotSkipSymbol(u"AS");
  DdlAppend(*statement, ParseBackupName());
  DdlRequire({u"TO", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  TCVLTokenTreePtr tables = ParseTableList(databaseName);
  // This has to be noted before the next line, since moving the list leaves the pointer null and
  // ONLY would then be accepted beside TABLES.
  const bool hasTables = tables != nullptr;
  DdlAppend(*statement, std::move(tables));
  DdlAppend(*statement, DdlOptionalValue(u"DESCRIPTION"));
  DdlAppend(*statement, DdlOptionalValue(u"COMPRESSION"));
  TCVLTokenTreePtr catalog;
  TCVLTokenTreePtr only;
  ParseIncludeCatalog(hasTables, catalog, only);
  DdlAppend(*statement, std::move(catalog));
  DdlAppend(*statement, std::move(only));
  TCVLTokenTreePtr excludeUpdates;
  // EXCLUDE does not depend on INCLUDE CATALOG. Once the word is seen the other two are required,
  // so the flag can't result from a half-written clause.
  if (CheckSymbol(u"EXCLUDE")) {
    excludeUpdates = DdlFlag(true, false);
    NextToken();
    DdlRequire({u"PUBLISHED", u"UPDATES"});
  }
  DdlAppend(*statement, std::move(excludeUpdates));
  return statement;
}

// Seven slots result: database, backup, store, tables, catalog, only and reset. The first four
// match BACKUP, but there is no description or compression here, so the catalog flag sits at index
// 4 instead of 6.
TCVLTokenTreePtr TCVLExprGrammar::ParseRESTOREDB(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toRESTOREDB);
  ErrorIfNotSkipSymbol(u"DATABASE");
  const std::u16string databaseName = ParseDatabaseSlot(*statement);
  ErrorIfNotSkipSymbol(u"FROM");
  DdlAppend(*statement, ParseBackupName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  TCVLTokenTreePtr tables = ParseTableList(databaseName);
  const bool hasTables = tables != nullptr;
  DdlAppend(*statement, std::move(tables));
  TCVLTokenTreePtr catalog;
  TCVLTokenTreePtr only;
  ParseIncludeCatalog(hasTables, catalog, only);
  TCVLTokenTreePtr resetPublished;
  // RESET PUBLISHED TABLES belongs to INCLUDE CATALOG. Without that clause the word RESET stays
  // unread and the slot is empty. The test needs catalog to be still in place, which is why the
  // three flags are appended only afterwards.
  if (catalog != nullptr && CheckSymbol(u"RESET")) {
    resetPublished = DdlFlag(true, false);
    NextToken();
    DdlRequire({u"PUBLISHED", u"TABLES"});
  }
  DdlAppend(*statement, std::move(catalog));
  DdlAppend(*statement, std::move(only));
  DdlAppend(*statement, std::move(resetPublished));
  return statement;
}

// The first database fills slot 0 and the one after TO fills slot 1, so the direction of the
// comparison is kept by position alone.
TCVLTokenTreePtr TCVLExprGrammar::ParseCOMPAREDB(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toCOMPAREDB);
  ErrorIfNotSkipSymbol(u"DATABASE");
  DdlAppend(*statement, ParseDatabaseName());
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(*statement, ParseDatabaseName());
  // The terminator is the third slot and stays empty when STATEMENT TERM CHAR is not given.
  DdlAppend(*statement,
            DdlSkipWords(u"STATEMENT", {u"TERM", u"CHAR"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  return statement;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseMIGRATEDB(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toMIGRATEDB);
  DdlRequire({u"DATABASE", u"FROM"});
  DdlAppend(*statement, ParseMigratorName());
  // This list is made before USING is looked for, so its slot holds a node with no arguments when
  // there are no parameters. Readers can count its arguments without a null test, unlike for most
  // optional clauses here.
  TCVLTokenTreePtr parameters = DdlClause();
  if (SkipSymbol(u"USING")) {
    do {
      // A pair: the parameter name on the left, its value on the right.
      TCVLTokenTreePtr pair = DdlClause();
      TCVLTokenTreePtr name = ParseParamName();
      // The smart pointer gives the node up at this call, so from here on the pair has to own it.
      // The same holds for the value on the right.
      pair->SetLeftToken(name.release());
      ErrorIfNotSkipToken(u'=');
      TCVLTokenTreePtr value = ParseValue(TCVLParseOptions{});
      pair->SetRightToken(value.release());
      DdlAppend(*parameters, std::move(pair));
    } while (SkipToken(u','));
  }
  DdlAppend(*statement, std::move(parameters));
  TCVLTokenTreePtr withData;
  // Three spellings lead to two results: no WITH and WITH NO DATA both leave withData null, and
  // only WITH DATA sets it.
  if (SkipSymbol(u"WITH")) {
    if (SkipSymbol(u"NO")) {
      ErrorIfNotSkipSymbol(u"DATA");
    } else {
      // This only checks the word and leaves it for DdlOptionalClause to take. Without the check,
      // WITH followed by some other word would pass as if the clause were absent.
      ErrorIfNotSymbol(u"DATA");
      withData = DdlOptionalClause(u"DATA");
    }
  }
  DdlAppend(*statement, std::move(withData));
  DdlAppend(*statement, DdlSkipWords(u"START", {u"AT", u"TABLE"}) ? DdlTableName(Options) : nullptr);
  return statement;
}

// ---- Updates and publishing ----

TCVLTokenTreePtr TCVLExprGrammar::ParseSAVEDBUPDATES(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  // Seven slots: database, updates name, store, tables, description, compression and the IF NOT
  // EMPTY phrase. Each optional clause that is missing still takes its place, which keeps the
  // later indexes fixed.
  TCVLTokenTreePtr statement = DdlStatement(toSAVEDBUPDATES);
  DdlRequire({u"UPDATES", u"FOR", u"DATABASE"});
  const std::u16string databaseName = ParseDatabaseSlot(*statement);
  ErrorIfNotSkipSymbol(u"AS");
  DdlAppend(*statement, ParseUpdatesName());
  DdlRequire({u"TO", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  DdlAppend(*statement, ParseTableList(databaseName));
  DdlAppend(*statement, DdlOptionalValue(u"DESCRIPTION"));
  DdlAppend(*statement, DdlOptionalValue(u"COMPRESSION"));
  DdlAppend(*statement, DdlOptionalPhrase(u"IF", {u"NOT", u"EMPTY"}));
  return statement;
}

// Eight slots: database, updates name, store, tables, merge, ignore, insert and disable. The first
// four are laid out as in SAVE UPDATES; only the joining words differ, FROM and IN STORE here
// against AS and TO STORE there.
TCVLTokenTreePtr TCVLExprGrammar::ParseLOADDBUPDATES(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toLOADDBUPDATES);
  DdlRequire({u"UPDATES", u"FOR", u"DATABASE"});
  const std::u16string databaseName = ParseDatabaseSlot(*statement);
  ErrorIfNotSkipSymbol(u"FROM");
  DdlAppend(*statement, ParseUpdatesName());
  DdlRequire({u"IN", u"STORE"});
  DdlAppend(*statement, ParseStoreName());
  DdlAppend(*statement, ParseTableList(databaseName));
  DdlAppend(*statement, DdlOptionalPhrase(u"MERGE", {u"DUPLICATE", u"INSERTS"}));
  TCVLTokenTreePtr ignoreMissing = DdlOptionalPhrase(u"IGNORE", {u"MISSING", u"UPDATES"});
  TCVLTokenTreePtr insertMissing;
  // Missing updates are either ignored or inserted. After IGNORE MISSING UPDATES an INSERT phrase
  // is not read at all, so at most one of the two slots below is filled, yet both are always
  // appended.
  if (ignoreMissing == nullptr) insertMissing = DdlOptionalPhrase(u"INSERT", {u"MISSING", u"UPDATES"});
  DdlAppend(*statement, std::move(ignoreMissing));
  DdlAppend(*statement, std::move(insertMissing));
  DdlAppend(*statement, DdlOptionalPhrase(u"DISABLE", {u"TRIGGERS"}));
  return statement;
}

TCVLTokenTreePtr TCVLExprGrammar::ParsePUBLISH(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toPUBLISH);
  ErrorIfNotSkipSymbol(u"DATABASE");
  const std::u16string databaseName = ParseDatabaseSlot(*statement);
  DdlAppend(*statement, ParseTableList(databaseName));
  TCVLTokenTreePtr by;
  // COLUMN gives a node with TokenID 0 and ROW one with 1, while no BY clause gives no node. A
  // reader has to test the slot for null before reading the id, or the default would look like
  // COLUMN.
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

// The first two slots match PUBLISH; there is no BY slot. With no table list the second slot is
// null and not an empty list.
TCVLTokenTreePtr TCVLExprGrammar::ParseUNPUBLISH(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toUNPUBLISH);
  ErrorIfNotSkipSymbol(u"DATABASE");
  const std::u16string databaseName = ParseDatabaseSlot(*statement);
  DdlAppend(*statement, ParseTableList(databaseName));
  return statement;
}

// ---- Table maintenance ----

TCVLTokenTreePtr TCVLExprGrammar::ParseREPAIRTABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toREPAIRTABLE);
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, DdlTableName(Options));
  // STRUCTURE ONLY and STATISTICS are independent slots and may both be given, but only in this
  // order.
  DdlAppend(*statement, DdlOptionalPhrase(u"STRUCTURE", {u"ONLY"}));
  DdlAppend(*statement, DdlOptionalClause(u"STATISTICS"));
  return statement;
}

// Slots 0 and 1 are the same as for REPAIR TABLE, which has STATISTICS as an additional third
// slot.
TCVLTokenTreePtr TCVLExprGrammar::ParseVERIFYTABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toVERIFYTABLE);
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, DdlTableName(Options));
  DdlAppend(*statement, DdlOptionalPhrase(u"STRUCTURE", {u"ONLY"}));
  return statement;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseOPTIMIZETABLE(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toOPTIMIZETABLE);
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(*statement, DdlTableName(Options));
  // Without USING the index slot is empty, and the backup files flag stays at index 2 either way.
  DdlAppend(*statement, SkipSymbol(u"USING") ? ParseIndexName() : nullptr);
  DdlAppend(*statement, DdlNoBackupFiles());
  return statement;
}

// ---- Import and export ----

TCVLTokenTreePtr TCVLExprGrammar::ParseIMPORTTABLE(TCVLParseOptions Options) {
  return ParseImportExport(Options, true);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseEXPORTTABLE(TCVLParseOptions Options) {
  return ParseImportExport(Options, false);
}

// Import and export share one grammar and one slot layout. IsImport changes just three things: the
// statement's operator, the word before the file (FROM or TO) and the word before HEADERS (USE or
// INCLUDE). A clause added here therefore applies to both statements.
TCVLTokenTreePtr TCVLExprGrammar::ParseImportExport(TCVLParseOptions Options, bool IsImport) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr owned = DdlStatement(IsImport ? toIMPORTTABLE : toEXPORTTABLE);
  TCVLExprToken& statement = *owned;
  ErrorIfNotSkipSymbol(u"TABLE");
  DdlAppend(statement, ParseTableName(Options, std::u16string()));
  ErrorIfNotSkipSymbol(IsImport ? u"FROM" : u"TO");
  ParseFileInStore(statement);

  TCVLTokenTreePtr columns;
  // Without a parenthesis the slot is null, not an empty list. Once it is open, at least one
  // column name is read and the closing one is required.
  if (CheckToken(u'(')) {
    columns = DdlClause();
    NextToken();
    do {
      DdlAppend(*columns, ParseColumnName());
    } while (SkipToken(u','));
    ErrorIfNotSkipToken(u')');
  }
  DdlAppend(statement, std::move(columns));

  // Set before FORMAT is looked for, so a missing clause and FORMAT DELIMITED end up alike. The
  // format is kept in the statement's own TokenID and takes no slot.
  statement.SetTokenID(kFormatDelimited);
  if (SkipSymbol(u"FORMAT")) {
    if (SkipSymbol(u"XML")) {
      statement.SetTokenID(kFormatXML);
    } else if (!SkipSymbol(u"DELIMITED")) {
      ExpectedExpression(u"DELIMITED, XML");
    }
  }

  // Unlike the column list, this node is appended in every case, so the encoding can be read
  // without a null test.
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
  DdlAppend(statement, std::move(encoding));

  // DELIMITER CHAR is only looked for in the delimited format. With FORMAT XML the test stops
  // before reading anything, so the word would stay current and the slot is empty. QUOTE CHAR is
  // tried for both formats.
  const bool delimited = statement.GetTokenID() == kFormatDelimited;
  DdlAppend(statement,
            delimited && DdlSkipWords(u"DELIMITER", {u"CHAR"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  DdlAppend(statement, DdlSkipWords(u"QUOTE", {u"CHAR"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  ParseFormatting(statement);

  DdlAppend(statement, DdlOptionalPhrase(IsImport ? u"USE" : u"INCLUDE", {u"HEADERS"}));
  // The row limit goes through ParseUnary with the caller's Options, while the delimiter and quote
  // values above use ParseValue with no options.
  DdlAppend(statement, DdlSkipWords(u"MAX", {u"ROWS"}) ? ParseUnary(Options) : nullptr);
  return owned;
}

// ---- Store files ----

TCVLTokenTreePtr TCVLExprGrammar::ParseCOPYFILE(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  // The four slots are source file, source store, target file and target store. A null in the last
  // one means that no second IN STORE was written.
  TCVLTokenTreePtr statement = DdlStatement(toCOPYFILE);
  ErrorIfNotSkipSymbol(u"FILE");
  ParseFileInStore(*statement);
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(*statement, ParseFileName());
  DdlAppend(*statement, DdlSkipWords(u"IN", {u"STORE"}) ? ParseStoreName() : nullptr);
  return statement;
}

// The caller has already made the statement node and owns it; this routine gives it its final
// operator and fills three slots: old file, store, new file. FILE must be the current token on
// entry, because it is skipped without a check.
void TCVLExprGrammar::ParseRenameFile(TCVLExprToken& Statement) {
  Statement.SetTokenOperator(toRENAMEFILE);
  NextToken();  // FILE
  ParseFileInStore(Statement);
  ErrorIfNotSkipSymbol(u"TO");
  DdlAppend(Statement, ParseFileName());
}

// Like ParseRenameFile, this works on a node made by the caller. Here FILE is checked, so a caller
// need not have looked at it first.
void TCVLExprGrammar::ParseDeleteFile(TCVLExprToken& Statement) {
  Statement.SetTokenOperator(toDELETEFILE);
  ErrorIfNotSkipSymbol(u"FILE");
  DdlAppend(Statement, ParseFileName());
  DdlRequire({u"FROM", u"STORE"});
  DdlAppend(Statement, ParseStoreName());
}

// ---- Server sessions ----

TCVLTokenTreePtr TCVLExprGrammar::ParseDISCONNECTSESSION(TCVLParseOptions /*Options*/) {
  return ParseServerSession(toDISCONNECTSESSION);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseREMOVESESSION(TCVLParseOptions /*Options*/) {
  return ParseServerSession(toREMOVESESSION);
}

// DISCONNECT and REMOVE differ only in the operator passed in. The session is one value in slot 0,
// read without any parse options.
TCVLTokenTreePtr TCVLExprGrammar::ParseServerSession(TCVLTokenOperator Operation) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(Operation);
  DdlRequire({u"SERVER", u"SESSION"});
  DdlAppend(*statement, ParseValue(TCVLParseOptions{}));
  return statement;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseRESET(TCVLParseOptions /*Options*/) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toRESET);
  // SERVER SESSION STATISTICS and SESSION STATISTICS are two spellings of one request: both give
  // the same TokenID and one value, so the tree does not show which was written.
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
    // Slot 0 holds a job name here but a session value in the other two branches, so the TokenID
    // has to be read before the slot.
    DdlAppend(*statement, ParseJobName());
  } else {
    ExpectedExpression(u"SERVER SESSION STATISTICS, JOB");
  }
  return statement;
}

}  // namespace cvl
