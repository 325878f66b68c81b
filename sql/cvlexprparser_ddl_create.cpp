// CREATE and ALTER: the object word and the object parsers that both share
// (an ALTER repeats the object's full definition unless said otherwise).
#include <array>

#include "foundation/cvlstring.h"
#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// Object kinds (the statement's TokenID) are kKind... of cvlexprslots.h.

constexpr std::u16string_view kCreateWords =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, TEMPORARY, VIEW, INDEX, "
    u"TEXT INDEX, TRIGGER, FUNCTION, PROCEDURE, STORE";
// The two lists only supply the text of the error message. What is accepted is decided by the
// branches of ParseCreateOrAlter, so changing a list does not change the grammar.
constexpr std::u16string_view kAlterWords =
    u"DATABASE, USER, ROLE, MODULE, TEXT FILTER, WORD GENERATOR, JOB, TABLE, VIEW, INDEX, TRIGGER, "
    u"FUNCTION, PROCEDURE, STORE";

// The head of a stored routine definition: the word, a blank and the name
// in double quotes (doubled inside, so that the text parses back).
std::u16string DefinitionHead(std::u16string_view Word, const std::u16string& Name) {
  // With JOB and a name of a"b the result is JOB "a""b". The name has to be put in again because
  // the callers start capturing the source text only after it.
  std::u16string head(Word);
  head += u' ';
  head += QuotedString(Name, u'"');
  return head;
}

}  // namespace

TCVLTokenTreePtr TCVLExprGrammar::ParseCREATE(TCVLParseOptions Options) {
  return ParseCreateOrAlter(Options, true);
}

TCVLTokenTreePtr TCVLExprGrammar::ParseALTER(TCVLParseOptions Options) {
  return ParseCreateOrAlter(Options, false);
}

// Each branch skips the object word, stores the kind as TokenID and lets one routine append that
// kind's slots. The meaning of a slot therefore depends on the TokenID. IsCreate goes only to the
// routines whose grammar differs between the two statements.
TCVLTokenTreePtr TCVLExprGrammar::ParseCreateOrAlter(TCVLParseOptions Options, bool IsCreate) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr owned = DdlStatement(IsCreate ? toCREATE : toALTER);
  // The object routines take a plain reference; owned keeps the node alive until it is returned.
  TCVLExprToken& statement = *owned;
  if (SkipSymbol(u"DATABASE")) {
    statement.SetTokenID(kKindDatabase);
    ParseDatabase(statement, Options);
  } else if (SkipSymbol(u"USER")) {
    statement.SetTokenID(kKindUser);
    ParseUser(statement, Options);
  } else if (SkipSymbol(u"ROLE")) {
    statement.SetTokenID(kKindRole);
    ParseRole(statement, Options);
  } else if (SkipSymbol(u"JOB")) {
    statement.SetTokenID(kKindJob);
    ParseJob(statement, Options);
  } else if (SkipSymbol(u"MODULE")) {
    statement.SetTokenID(kKindModule);
    ParseModule(statement);
  } else if (SkipSymbol(u"TEXT")) {
    // TEXT is consumed before the second word is known, so a wrong one is reported against INDEX
    // and FILTER only and not against the full list.
    if (SkipSymbol(u"FILTER")) {
      statement.SetTokenID(kKindTextFilter);
      ParseTextFilter(statement, IsCreate);
    } else if (SkipSymbol(u"INDEX")) {
      statement.SetTokenID(kKindTextIndex);
      ParseTextIndex(statement, Options);
    } else {
      ExpectedExpression(u"INDEX, FILTER");
    }
  } else if (SkipSymbol(u"WORD")) {
    ErrorIfNotSkipSymbol(u"GENERATOR");
    statement.SetTokenID(kKindWordGenerator);
    // The name is parsed here because WORD GENERATOR and MIGRATOR read it with different routines;
    // everything after it is the same for both.
    ParseModuleObject(statement, ParseWordGeneratorName(), IsCreate);
  } else if (SkipSymbol(u"MIGRATOR")) {
    statement.SetTokenID(kKindMigrator);
    ParseModuleObject(statement, ParseMigratorName(), IsCreate);
  } else if (CheckSymbol(u"TABLE") || (IsCreate && CheckSymbol(u"TEMPORARY"))) {
    // The condition above only peeked, so TEMPORARY is taken here. In an ALTER the branch is
    // entered only on TABLE, so this is always false there.
    const bool temporary = SkipSymbol(u"TEMPORARY");
    ErrorIfNotSkipSymbol(u"TABLE");
    statement.SetTokenID(kKindTable);
    TCVLTokenTreePtr table = DdlTableName(Options);
    // The mark is put on the table node, not on the statement, whose TokenID already holds the
    // object kind.
    if (temporary) table->SetTokenID(1);
    DdlAppend(statement, std::move(table));
    if (IsCreate) {
      ParseTableCreate(statement, Options);
    } else {
      ParseTableAlter(statement, Options);
    }
    // Create and alter share the attribute clauses, which come after the column part in both.
    ParseTableExtensions(statement);
  } else if (SkipSymbol(u"VIEW")) {
    statement.SetTokenID(kKindView);
    ParseView(statement, Options);
  } else if (SkipSymbol(u"INDEX")) {
    statement.SetTokenID(kKindIndex);
    ParseIndex(statement, Options);
  } else if (SkipSymbol(u"TRIGGER")) {
    statement.SetTokenID(kKindTrigger);
    ParseTrigger(statement, Options);
  } else if (SkipSymbol(u"FUNCTION")) {
    statement.SetTokenID(kKindFunction);
    ParseFunction(statement, Options);
  } else if (SkipSymbol(u"PROCEDURE")) {
    statement.SetTokenID(kKindProcedure);
    ParseProcedure(statement, Options);
  } else if (SkipSymbol(u"STORE")) {
    statement.SetTokenID(kKindStore);
    ParseStore(statement, Options);
  } else {
    ExpectedExpression(IsCreate ? kCreateWords : kAlterWords);
  }
  return owned;
}

// ---- Configuration objects ----

void TCVLExprGrammar::ParseObjectAttributes(TCVLExprToken& Statement, bool WithVersion) {
  // Without a version no slot is added, not even an empty one. ATTRIBUTES is then the second slot
  // appended here and not the third, so readers need different indexes for the two groups of
  // objects.
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
  if (WithVersion) DdlAppend(Statement, DdlOptionalValue(u"VERSION"));
  DdlAppend(Statement, DdlOptionalValue(u"ATTRIBUTES"));
}

void TCVLExprGrammar::ParseDatabase(TCVLExprToken& Statement, TCVLParseOptions /*Options*/) {
  DdlAppend(Statement, ParseDatabaseName());
  // One of PATH or IN MEMORY is required. The path slot is null exactly when IN MEMORY was
  // written, and that null is the only trace of it in the tree.
  if (SkipSymbol(u"PATH")) {
    DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
  } else {
    DdlRequire({u"IN", u"MEMORY"});
    DdlAppend(Statement, nullptr);
  }
  TCVLTokenTreePtr encrypted;
  if (CheckSymbol(u"ENCRYPTED") || CheckSymbol(u"UNENCRYPTED")) {
    // The flag is worked out before the word is skipped: true for ENCRYPTED, false for
    // UNENCRYPTED. The slot stays null when neither is given, so the default can be told from an
    // explicit choice.
    encrypted = DdlFlag(CheckSymbol(u"ENCRYPTED"));
    NextToken();
    ErrorIfNotSkipSymbol(u"CATALOG");
  }
  DdlAppend(Statement, std::move(encrypted));
  ParseObjectAttributes(Statement, false);
}

// The password is required in ALTER USER too, since this routine is not told which of the two
// statements it parses.
void TCVLExprGrammar::ParseUser(TCVLExprToken& Statement, TCVLParseOptions /*Options*/) {
  DdlAppend(Statement, ParseUserName());
  ErrorIfNotSkipSymbol(u"PASSWORD");
  DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
  ParseObjectAttributes(Statement, false);
}

void TCVLExprGrammar::ParseRole(TCVLExprToken& Statement, TCVLParseOptions /*Options*/) {
  DdlAppend(Statement, ParseRoleName());
  ParseObjectAttributes(Statement, false);
}

// The last slot is the description; unlike users and roles, a module has no ATTRIBUTES clause.
void TCVLExprGrammar::ParseModule(TCVLExprToken& Statement) {
  DdlAppend(Statement, ParseModuleName());
  ErrorIfNotSkipSymbol(u"PATH");
  DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
}

// ALTER can change only the description. Its type and module slots are filled with nulls so that
// the description is at index 3 in both statements.
void TCVLExprGrammar::ParseTextFilter(TCVLExprToken& Statement, bool IsCreate) {
  DdlAppend(Statement, ParseTextFilterName());
  if (IsCreate) {
    ErrorIfNotSkipSymbol(u"TYPE");
    DdlAppend(Statement, ParseValue(TCVLParseOptions{}));
    ErrorIfNotSkipSymbol(u"MODULE");
    DdlAppend(Statement, ParseModuleName());
  } else {
    DdlAppend(Statement, nullptr);
    DdlAppend(Statement, nullptr);
  }
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
}

// Takes over the name node. The slots are name, module and description; in ALTER the module is
// null and can't be written.
void TCVLExprGrammar::ParseModuleObject(TCVLExprToken& Statement, TCVLTokenTreePtr Name, bool IsCreate) {
  DdlAppend(Statement, std::move(Name));
  if (IsCreate) {
    ErrorIfNotSkipSymbol(u"MODULE");
    DdlAppend(Statement, ParseModuleName());
  } else {
    DdlAppend(Statement, nullptr);
  }
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
}

void TCVLExprGrammar::ParseStore(TCVLExprToken& Statement, TCVLParseOptions /*Options*/) {
  // Clauses are collected by slot constant and appended at the end, so the order in the text need
  // not match the order of the slots. Entries that are never set stay null, which covers all the
  // remote settings of a local store.
  std::array<TCVLTokenTreePtr, kStoreSlots> slots;
  slots[kObjectName] = ParseStoreName();
  ErrorIfNotSkipSymbol(u"AS");
  if (SkipSymbol(u"LOCAL")) {
    ErrorIfNotSkipSymbol(u"PATH");
    slots[kStorePath] = ParseValue(TCVLParseOptions{});
  } else if (SkipSymbol(u"REMOTE")) {
    // A remote store needs one of ADDRESS or HOST and then one of PORT or SERVICE. Each has its
    // own slot, so the null ones show which form was used.
    if (SkipSymbol(u"ADDRESS")) {
      slots[kStoreAddress] = ParseValue(TCVLParseOptions{});
    } else if (SkipSymbol(u"HOST")) {
      slots[kStoreHost] = ParseValue(TCVLParseOptions{});
    } else {
      ExpectedExpression(u"ADDRESS, HOST");
    }
    if (SkipSymbol(u"PORT")) {
      slots[kStorePort] = ParseValue(TCVLParseOptions{});
    } else if (SkipSymbol(u"SERVICE")) {
      slots[kStoreService] = ParseValue(TCVLParseOptions{});
    } else {
      ExpectedExpression(u"PORT, SERVICE");
    }
    // User, password and remote store name are required and in this order; everything after them
    // up to PING is optional.
    ErrorIfNotSkipSymbol(u"USER");
    slots[kStoreUser] = ParseUserName();
    ErrorIfNotSkipSymbol(u"PASSWORD");
    slots[kStorePassword] = ParseValue(TCVLParseOptions{});
    ErrorIfNotSkipSymbol(u"STORE");
    slots[kStoreRemoteStore] = ParseStoreName();
    slots[kStoreSignature] = DdlOptionalValue(u"SIGNATURE");
    slots[kStoreEncrypted] = DdlOptionalClause(u"ENCRYPTED");
    // WITH PASSWORD is looked for only after ENCRYPTED, so a WITH in any other place stays unread.
    if (slots[kStoreEncrypted] != nullptr && DdlSkipWords(u"WITH", {u"PASSWORD"}))
      slots[kStoreEncryptionPassword] = ParseValue(TCVLParseOptions{});
    // The second spelling of the same setting, accepted even without ENCRYPTED. It is tried only
    // if the first gave no password, so one value can't replace another.
    if (slots[kStoreEncryptionPassword] == nullptr && DdlSkipWords(u"ENCRYPTION", {u"PASSWORD"}))
      slots[kStoreEncryptionPassword] = ParseValue(TCVLParseOptions{});
    slots[kStoreCompression] = DdlOptionalValue(u"COMPRESSION");
    slots[kStoreTimeout] = DdlOptionalValue(u"TIMEOUT");
    slots[kStorePing] = DdlOptionalValue(u"PING");
  } else {
    ExpectedExpression(u"LOCAL, REMOTE");
  }
  // Read after the branches, so local and remote stores both accept a description and attributes.
  slots[kStoreDescription] = DdlOptionalValue(u"DESCRIPTION");
  slots[kStoreAttributes] = DdlOptionalValue(u"ATTRIBUTES");
  // Appends the array in index order, nulls included, which makes each slot constant the
  // argument's index in the statement.
  for (TCVLTokenTreePtr& slot : slots) DdlAppend(Statement, std::move(slot));
}

// ---- Catalog objects ----

void TCVLExprGrammar::ParseView(TCVLExprToken& Statement, TCVLParseOptions Options) {
  DdlAppend(Statement, ParseViewName());
  ErrorIfNotSkipSymbol(u"AS");
  // Set after AS, so the kept text begins with the query and leaves out the view's name.
  MarkLiteral();
  // The two options are taken out of whatever the caller allowed, so the view's query is parsed
  // without them even if the statement around it has them.
  DdlAppend(Statement, ParseQuery(Options - TCVLParseOptions{poAllowParameters, poAllowDatabaseQualifier}));
  // Fetched before the check option is parsed, so that clause is not part of the kept query text.
  Statement.SetTokenConstant(GetLiteralString());
  TCVLTokenTreePtr checkOption;
  if (CheckSymbol(u"WITH") || CheckSymbol(u"WITHOUT")) {
    // WITH gives true and WITHOUT false; the slot is null when the clause is missing. The word has
    // to be still current when the flag is made.
    checkOption = DdlFlag(CheckSymbol(u"WITH"));
    NextToken();
    DdlRequire({u"CHECK", u"OPTION"});
  }
  DdlAppend(Statement, std::move(checkOption));
  ParseObjectAttributes(Statement, true);
}

// Fills the four slots that both kinds of index share: name, table, columns and description. Each
// caller then adds its own.
void TCVLExprGrammar::ParseIndexHead(TCVLExprToken& Statement, TCVLParseOptions Options, bool IsTextIndex) {
  DdlAppend(Statement, ParseIndexName());
  ErrorIfNotSkipSymbol(u"ON");
  DdlAppend(Statement, DdlTableName(Options));
  ErrorIfNotSkipToken(u'(');
  // A text index has one column, without a direction.
  const TCVLParseOptions columnOptions =
      IsTextIndex ? TCVLParseOptions{} : TCVLParseOptions{poAllowDirection};
  TCVLTokenTreePtr columns = DdlClause();
  do {
    TCVLTokenTreePtr column = ParseColumnName();
    DdlAppend(*column, nullptr);
    ParseColumnOptions(*column, columnOptions);
    DdlAppend(*columns, std::move(column));
  } while (!IsTextIndex && SkipToken(u','));
  // For a text index the loop stops after one column, so a comma after it arrives here and is
  // reported as an error.
  ErrorIfNotSkipToken(u')');
  DdlAppend(Statement, std::move(columns));
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
}

void TCVLExprGrammar::ParseIndex(TCVLExprToken& Statement, TCVLParseOptions Options) {
  ParseIndexHead(Statement, Options, false);
  ParseIndexExtensions(Statement);
}

void TCVLExprGrammar::ParseIndexExtensions(TCVLExprToken& Statement) {
  // A plain index has none of the word settings, and these nulls hold their places. Both bounds
  // are included. The backup files flag thus gets the same index as in ParseTextIndex, which fills
  // these slots with its length, filter column and generator.
  for (int32_t i = kIndexWordLength; i <= kIndexWordGenerator; ++i) DdlAppend(Statement, nullptr);
  DdlAppend(Statement, DdlNoBackupFiles());
}

void TCVLExprGrammar::ParseTextIndex(TCVLExprToken& Statement, TCVLParseOptions Options) {
  ParseIndexHead(Statement, Options, true);
  DdlAppend(Statement,
            DdlSkipWords(u"INDEXED", {u"WORD", u"LENGTH"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  DdlAppend(Statement, DdlSkipWords(u"FILTER", {u"TYPE", u"COLUMN"}) ? ParseColumnName() : nullptr);
  DdlAppend(Statement, DdlSkipWords(u"WORD", {u"GENERATOR"}) ? ParseWordGeneratorName() : nullptr);
  DdlAppend(Statement, DdlNoBackupFiles());
}

// ---- Routines, jobs and triggers (their definition texts are kept) ----

void TCVLExprGrammar::ParseRoutineDefinition(TCVLExprToken& Routine, TCVLParseOptions BodyOptions) {
  // Adds two slots, module and body, of which exactly one is filled. An external routine has a
  // module name and no body, any other routine has a body and no module.
  if (SkipSymbol(u"EXTERNAL")) {
    ErrorIfNotSkipSymbol(u"NAME");
    DdlAppend(Routine, ParseModuleName());
    DdlAppend(Routine, nullptr);
  } else {
    DdlAppend(Routine, nullptr);
    DdlAppend(Routine, ParseRoutine(BodyOptions));
  }
}

// The slots under the function node are parameters, an empty one, the return type, another empty
// one, then module and body. Procedures, jobs and triggers keep the same order, so code that reads
// a routine can use one set of indexes.
void TCVLExprGrammar::ParseFunction(TCVLExprToken& Statement, TCVLParseOptions Options) {
  TCVLTokenTreePtr function = ParseFunctionName();
  // Capturing starts behind the name, because DefinitionHead writes the word and the quoted name
  // itself. A mark set earlier would put the name into the definition twice.
  MarkLiteral();
  DdlAppend(*function, ParseParams(TCVLParseOptions{poAllowOutParameters}));
  DdlAppend(*function, nullptr);
  ErrorIfNotSkipSymbol(u"RETURNS");
  DdlAppend(*function, ParseReturns(TCVLParseOptions{}));
  DdlAppend(*function, nullptr);
  ParseRoutineDefinition(*function, Options + TCVLParseOptions{poRequireReturn});
  // Has to run before the function node is moved away, since it asks for its name, and before the
  // attributes are parsed, so that they stay out of the definition.
  Statement.SetTokenConstant(DefinitionHead(u"FUNCTION", function->GetName()) + u' ' + GetLiteralString());
  DdlAppend(Statement, std::move(function));
  ParseObjectAttributes(Statement, true);
}

void TCVLExprGrammar::ParseProcedure(TCVLExprToken& Statement, TCVLParseOptions Options) {
  TCVLTokenTreePtr procedure = ParseProcedureName();
  MarkLiteral();
  DdlAppend(*procedure, ParseParams(TCVLParseOptions{poAllowOutParameters}));
  // Stops before kRoutineModule because ParseRoutineDefinition appends the module slot itself.
  // Jobs and triggers don't call it and so include that index in their loops.
  for (int32_t i = kRoutineRows; i < kRoutineModule; ++i) DdlAppend(*procedure, nullptr);
  ParseRoutineDefinition(*procedure, Options + TCVLParseOptions{poAllowCursorReturn});
  Statement.SetTokenConstant(DefinitionHead(u"PROCEDURE", procedure->GetName()) + u' ' + GetLiteralString());
  DdlAppend(Statement, std::move(procedure));
  ParseObjectAttributes(Statement, true);
}

void TCVLExprGrammar::ParseJob(TCVLExprToken& Statement, TCVLParseOptions Options) {
  TCVLTokenTreePtr owned = ParseJobName();
  // The name node moves into the statement on the next line but is still filled afterwards; the
  // reference reaches it where the emptied pointer can't.
  TCVLExprToken& job = *owned;
  DdlAppend(Statement, std::move(owned));
  // The job's clauses go to the statement and are read before the mark below, so the kept
  // definition consists of the head and the body.
  ParseJobClauses(Statement);
  // A job takes no parameters. It gets an empty list and not a null, as a trigger does.
  DdlAppend(job, DdlClause());
  for (int32_t i = kRoutineRows; i <= kRoutineModule; ++i) DdlAppend(job, nullptr);
  MarkLiteral();
  DdlAppend(job, ParseRoutine(Options + TCVLParseOptions{poAllowDatabaseUse}));
  // The head is followed by a line break here and in triggers, where functions and procedures use
  // a blank because their parameters follow the name.
  Statement.SetTokenConstant(DefinitionHead(u"JOB", job.GetName()) + u"\r\n" + GetLiteralString());
  ParseObjectAttributes(Statement, true);
}

void TCVLExprGrammar::ParseTrigger(TCVLExprToken& Statement, TCVLParseOptions Options) {
  TCVLTokenTreePtr owned = ParseTriggerName();
  TCVLExprToken& trigger = *owned;
  DdlAppend(Statement, std::move(owned));
  // Receives both nodes, the statement and the trigger. It has to come before the routine slots
  // below and before the operator test for the body's options.
  ParseTriggerClauses(Statement, trigger, Options);
  // The routine's own slots: no parameters, the old and the new row.
  DdlAppend(trigger, DdlClause());
  TCVLTokenTreePtr rows = DdlClause();
  for (int32_t id = 0; id < 2; ++id) {
    TCVLTokenTreePtr row = GetNewExprToken(ttROWVARIABLE, toNONE);
    // Id 0 is the old row and 1 the new one. Both are always added, whatever event the trigger is
    // for.
    row->SetTokenID(id);
    DdlAppend(*rows, std::move(row));
  }
  DdlAppend(trigger, std::move(rows));
  for (int32_t i = kRoutineReturns; i <= kRoutineModule; ++i) DdlAppend(trigger, nullptr);
  TCVLParseOptions bodyOptions = Options;
  // The operator is meaningful only once ParseTriggerClauses has run. Error triggers alone get the
  // two extra options, which are added to a copy so that Options stays as it was.
  if (trigger.GetTokenOperator() == toERROR)
    bodyOptions.Include(poAllowExceptionHandling).Include(poAllowRetry);
  MarkLiteral();
  DdlAppend(trigger, ParseRoutine(bodyOptions));
  Statement.SetTokenConstant(DefinitionHead(u"TRIGGER", trigger.GetName()) + u"\r\n" + GetLiteralString());
  // A trigger ends with its description; the VERSION and ATTRIBUTES clauses of functions,
  // procedures and jobs are not read here.
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
}

}  // namespace cvl
