// DROP, RENAME, ENABLE, DISABLE, GRANT and REVOKE.
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// This text is used for the error message alone. Which words DROP accepts is decided by the
// kObjects table in ParseNamedObject, so a new object type needs a row there as well as a word
// here.
constexpr std::u16string_view kDropWords =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, "
    u"FUNCTION, PROCEDURE, STORE";
// FILE is listed although kObjects has no row for it, because ParseRENAME takes that word itself
// before it calls ParseNamedObject.
constexpr std::u16string_view kRenameWords =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, "
    u"FUNCTION, PROCEDURE, STORE, FILE";

}  // namespace

// ---- Object words ----

TCVLTokenTreePtr TCVLExprGrammar::ParseNamedObject(TCVLExprToken& Statement, TCVLParseOptions Options,
                                                   std::u16string_view Words, TNameReader& Reader) {
  // One row per object type: the word or words that introduce it, the kind stored on the
  // statement, and the method that reads its name.
  struct TObjectWord {
    std::u16string_view Word;
    std::u16string_view Second;  // a required second word, or empty
    int32_t Kind;
    // DdlTableName needs the parse options, while a TNameReader is called without arguments, so
    // tables cannot be served through this pointer.
    TNameReader Reader;  // null for a table name
  };
  static const TObjectWord kObjects[] = {
      {u"DATABASE", u"", kKindDatabase, &TCVLExprGrammar::ParseDatabaseName},
      {u"USER", u"", kKindUser, &TCVLExprGrammar::ParseUserName},
      {u"ROLE", u"", kKindRole, &TCVLExprGrammar::ParseRoleName},
      {u"JOB", u"", kKindJob, &TCVLExprGrammar::ParseJobName},
      {u"MODULE", u"", kKindModule, &TCVLExprGrammar::ParseModuleName},
      {u"TEXT", u"FILTER", kKindTextFilter, &TCVLExprGrammar::ParseTextFilterName},
      {u"WORD", u"GENERATOR", kKindWordGenerator, &TCVLExprGrammar::ParseWordGeneratorName},
      {u"MIGRATOR", u"", kKindMigrator, &TCVLExprGrammar::ParseMigratorName},
      {u"TABLE", u"", kKindTable, nullptr},
      {u"VIEW", u"", kKindView, &TCVLExprGrammar::ParseViewName},
      {u"INDEX", u"", kKindIndex, &TCVLExprGrammar::ParseIndexName},
      {u"TRIGGER", u"", kKindTrigger, &TCVLExprGrammar::ParseTriggerName},
      {u"FUNCTION", u"", kKindFunction, &TCVLExprGrammar::ParseFunctionName},
      {u"PROCEDURE", u"", kKindProcedure, &TCVLExprGrammar::ParseProcedureName},
      {u"STORE", u"", kKindStore, &TCVLExprGrammar::ParseStoreName},
  };
  for (const TObjectWord& object : kObjects) {
    // A match consumes the word, so there is no way back to a later row from here on. TEXT without
    // FILTER after it is therefore an error and not a failed match.
    if (!SkipSymbol(object.Word)) continue;
    if (!object.Second.empty()) ErrorIfNotSkipSymbol(object.Second);
    // Callers branch on this TokenID to decide what may follow the name, so it has to be set
    // before they look at the statement.
    Statement.SetTokenID(object.Kind);
    // The reader goes back to the caller so that RENAME can read the new name by the same rule as
    // the old one.
    Reader = object.Reader;
    if (Reader == nullptr) return DdlTableName(Options);
    return (this->*Reader)();
  }
  // No row matched. No return follows, so this call must not come back.
  ExpectedExpression(Words);
}

// ---- DROP ----

TCVLTokenTreePtr TCVLExprGrammar::ParseDROP(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toDROP);
  TNameReader reader = nullptr;
  // ParseNamedObject does two jobs here: its result becomes argument 0, and it sets the TokenID
  // that the switch below depends on.
  DdlAppend(*statement, ParseNamedObject(*statement, Options, kDropWords, reader));
  switch (statement->GetTokenID()) {
    case kKindDatabase:
    case kKindStore:
      // An empty clause serves as the flag for KEEP CONTENTS. The slot is appended either way:
      // DROP STORE s gives [s, empty], and with KEEP CONTENTS it gives [s, clause].
      DdlAppend(*statement, DdlSkipWords(u"KEEP", {u"CONTENTS"}) ? DdlClause() : nullptr);
      break;
    case kKindIndex:
      // The slots line up with those of CREATE INDEX.
      ErrorIfNotSkipSymbol(u"FROM");
      DdlAppend(*statement, DdlTableName(Options));
      // These two empty slots bring the statement to four arguments (name, table, empty, empty)
      // before ParseIndexExtensions works on it. Leaving one out would shift whatever is appended
      // after them.
      DdlAppend(*statement, nullptr);
      DdlAppend(*statement, nullptr);
      ParseIndexExtensions(*statement);
      break;
    case kKindTrigger:
      ErrorIfNotSkipSymbol(u"FROM");
      // The empty slot stands where ParseTriggerClauses puts the column list, just before the
      // table. RENAME TRIGGER and ENABLE TRIGGER keep the same gap.
      DdlAppend(*statement, nullptr);
      DdlAppend(*statement, DdlTableName(Options));
      break;
    default:
      break;
  }
  return statement;
}

// ---- RENAME ----

TCVLTokenTreePtr TCVLExprGrammar::ParseRENAME(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr statement = DdlStatement(toRENAME);
  // The word is checked but not consumed, so ParseRenameFile starts with FILE still the current
  // token.
  if (CheckSymbol(u"FILE")) {
    ParseRenameFile(*statement);
    return statement;
  }
  // After ParseNamedObject returns, null means that a table was named. It cannot mean "nothing
  // found", since an unknown word ends in an error.
  TNameReader reader = nullptr;
  DdlAppend(*statement, ParseNamedObject(*statement, Options, kRenameWords, reader));
  // The position of the new name depends on the kind: argument 1 for most objects, argument 2 for
  // an index (name, table, new name) and argument 3 for a trigger (name, empty, table, new name).
  if (statement->GetTokenID() == kKindIndex) {
    ErrorIfNotSkipSymbol(u"ON");
    DdlAppend(*statement, DdlTableName(Options));
  } else if (statement->GetTokenID() == kKindTrigger) {
    ErrorIfNotSkipSymbol(u"ON");
    DdlAppend(*statement, nullptr);
    DdlAppend(*statement, DdlTableName(Options));
  }
  ErrorIfNotSkipSymbol(u"TO");
  // The new name is read as the old one was.
  DdlAppend(*statement, reader == nullptr ? DdlTableName(Options) : (this->*reader)());
  return statement;
}

// ---- ENABLE and DISABLE ----

TCVLTokenTreePtr TCVLExprGrammar::ParseENABLE(TCVLParseOptions Options) {
  return ParseEnableObject(Options, true);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseDISABLE(TCVLParseOptions Options) {
  return ParseEnableObject(Options, false);
}

// Shared body of ENABLE and DISABLE. The flag picks the statement operator and decides whether the
// logging limits are read; the object forms are otherwise the same for both.
TCVLTokenTreePtr TCVLExprGrammar::ParseEnableObject(TCVLParseOptions Options, bool IsEnable) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr owned = DdlStatement(IsEnable ? toENABLE : toDISABLE);
  TCVLExprToken& statement = *owned;
  // Used by the forms that apply to a table. It appends the table as the next argument, so each
  // branch must fill its earlier slots before calling it.
  const auto onTable = [&] {
    ErrorIfNotSkipSymbol(u"ON");
    DdlAppend(statement, DdlTableName(Options));
  };
  if (SkipSymbol(u"TRIGGER")) {
    statement.SetTokenID(kKindTrigger);
    DdlAppend(statement, ParseTriggerName());
    DdlAppend(statement, nullptr);
    onTable();
  } else if (SkipSymbol(u"TRIGGERS")) {
    // The plural form shares the kind of the singular and differs by its empty name slot: TRIGGER
    // a ON t gives [a, empty, t], TRIGGERS ON t gives [empty, empty, t].
    statement.SetTokenID(kKindTrigger);
    DdlAppend(statement, nullptr);
    DdlAppend(statement, nullptr);
    onTable();
  } else if (SkipSymbol(u"JOB")) {
    statement.SetTokenID(kKindJob);
    DdlAppend(statement, ParseJobName());
  } else if (SkipSymbol(u"JOBS")) {
    statement.SetTokenID(kKindJob);
    // As with TRIGGERS, an empty name slot is what separates JOBS from JOB.
    DdlAppend(statement, nullptr);
  } else if (SkipSymbol(u"DEFAULTS")) {
    statement.SetTokenID(kKindDefaults);
    onTable();
  } else if (SkipSymbol(u"GENERATED")) {
    statement.SetTokenID(kKindGenerated);
    onTable();
  } else if (SkipSymbol(u"STATEMENT")) {
    ErrorIfNotSkipSymbol(u"LOGGING");
    statement.SetTokenID(kKindStatementLogging);
    // The limits belong to ENABLE; a DISABLE statement gets no arguments here. With ENABLE both
    // slots are appended, so MAXIMUM LOGGED 50 alone gives [empty, 50]. MINIMUM has to come first
    // in the text, because it is not looked for again after MAXIMUM.
    if (IsEnable) {
      DdlAppend(statement,
                DdlSkipWords(u"MINIMUM", {u"EXECUTION"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
      DdlAppend(statement, DdlSkipWords(u"MAXIMUM", {u"LOGGED"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
    }
  } else {
    ExpectedExpression(u"TRIGGER, TRIGGERS, JOB, JOBS, DEFAULTS, GENERATED, STATEMENT");
  }
  return owned;
}

// ---- GRANT and REVOKE ----

TCVLTokenTreePtr TCVLExprGrammar::ParseGRANT(TCVLParseOptions Options) {
  return ParseGrantOrRevoke(Options, true);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseREVOKE(TCVLParseOptions Options) {
  return ParseGrantOrRevoke(Options, false);
}

// Shared body of GRANT and REVOKE, which differ in their operators and in TO against FROM. The
// role form builds [roles, users], the privilege form [privileges, object, grantees].
TCVLTokenTreePtr TCVLExprGrammar::ParseGrantOrRevoke(TCVLParseOptions Options, bool IsGrant) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr owned = DdlStatement(IsGrant ? toGRANT : toREVOKE);
  TCVLExprToken& statement = *owned;
  constexpr std::u16string_view kPrivilegeWords[] = {u"ALL",      u"SELECT", u"INSERT",  u"UPDATE",
                                                     u"DELETE",   u"CREATE", u"ALTER",   u"DROP",
                                                     u"MAINTAIN", u"BACKUP", u"RESTORE", u"EXECUTE"};
  bool privileges = false;
  // The first word alone picks the form, and it is not consumed, so the list loops below still see
  // it. GRANT SELECT takes the privilege form; a word outside the list, as in GRANT Clerks TO, is
  // read as a role name.
  for (std::u16string_view word : kPrivilegeWords) privileges = privileges || CheckSymbol(word);
  const std::u16string_view grantee = IsGrant ? u"TO" : u"FROM";

  if (!privileges) {
    // Replaces the general operator given to DdlStatement, so that the two forms can be told apart
    // without looking at the arguments.
    statement.SetTokenOperator(IsGrant ? toGRANTROLES : toREVOKEROLES);
    TCVLTokenTreePtr roles = DdlClause();
    do {
      DdlAppend(*roles, ParseRoleName());
    } while (SkipToken(u','));
    DdlAppend(statement, std::move(roles));
    ErrorIfNotSkipSymbol(grantee);
    TCVLTokenTreePtr users = DdlClause();
    do {
      DdlAppend(*users, ParseUserName());
    } while (SkipToken(u','));
    DdlAppend(statement, std::move(users));
    return owned;
  }

  statement.SetTokenOperator(IsGrant ? toGRANTPRIVILEGES : toREVOKEPRIVILEGES);
  TCVLTokenTreePtr list = DdlClause();
  // ALL PRIVILEGES stands alone. The branch has no comma loop, so a further privilege after it
  // fails at the ON check.
  if (CheckSymbol(u"ALL")) {
    TCVLTokenTreePtr all = GetNewExprToken(ttPRIVILEGE, toNONE);
    all->SetName(u"ALL");
    NextToken();
    ErrorIfNotSkipSymbol(u"PRIVILEGES");
    DdlAppend(*list, std::move(all));
  } else {
    do {
      DdlAppend(*list, ParsePrivilegeName());
    } while (SkipToken(u','));
  }
  DdlAppend(statement, std::move(list));

  ErrorIfNotSkipSymbol(u"ON");
  // Unlike ParseNamedObject, this chain does not record the object kind in the statement's
  // TokenID. The name token that is appended is the one thing it leaves behind.
  if (SkipSymbol(u"DATABASE")) {
    DdlAppend(statement, ParseDatabaseName());
  } else if (SkipSymbol(u"STORE")) {
    DdlAppend(statement, ParseStoreName());
  } else if (SkipSymbol(u"TABLE")) {
    DdlAppend(statement, DdlTableName(Options));
  } else if (SkipSymbol(u"VIEW")) {
    DdlAppend(statement, ParseViewName());
  } else if (SkipSymbol(u"PROCEDURE")) {
    DdlAppend(statement, ParseProcedureName());
  } else if (SkipSymbol(u"FUNCTION")) {
    DdlAppend(statement, ParseFunctionName());
  } else {
    ExpectedExpression(u"DATABASE, STORE, TABLE, VIEW, PROCEDURE, FUNCTION");
  }

  ErrorIfNotSkipSymbol(grantee);
  TCVLTokenTreePtr grantees = DdlClause();
  do {
    // The privilege form reads its grantees as authorization names, whereas the role form above
    // reads user names.
    DdlAppend(*grantees, ParseAuthorizationName());
  } while (SkipToken(u','));
  DdlAppend(statement, std::move(grantees));
  return owned;
}

}  // namespace cvl
