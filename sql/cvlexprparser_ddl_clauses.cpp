// Column definitions, constraints with their reference rules, and the table
// attributes of CREATE TABLE and ALTER TABLE. Every clause routine returns one
// node, or null when its clause is absent; the statement keeps it at a fixed
// slot.
#include <array>

#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// Words at which a column's constraint list ends (besides ",", ")", the line
// terminator and the end of the text).
constexpr std::array<std::u16string_view, 11> kConstraintListStops = {
    u"DESCRIPTION", u"VERSION", u"READONLY", u"READWRITE", u"ENCRYPTED",  u"UNENCRYPTED",
    u"INDEX",       u"BLOB",    u"PUBLISH",  u"MAX",       u"ATTRIBUTES",
};

}  // namespace

// ---- Column definition ----

void TCVLExprGrammar::ParseColumnDefinition(TCVLExprToken& Column, TCVLParseOptions Options,
                                            bool InAlterTable) {
  TNestingLevel level(*this);
  // Six slots are added to the column: data type, compression, value source, NOT NULL, constraints
  // and description. The type node is completed first and then moved in, because after the move
  // this function has no pointer to it.
  TCVLTokenTreePtr dataType = GetNewExprToken(ttDATATYPE, toNONE);
  ParseDataType(*dataType, Options, false, true);
  DdlAppend(Column, std::move(dataType));
  DdlAppend(Column, ParseColumnCompress());
  // The three forms exclude each other and share one slot; the node's operator tells them apart.
  // The words are only checked here, as ParseColumnGenerate and ParseColumnCompute skip their own
  // first word.
  if (CheckSymbol(u"GENERATED")) {
    DdlAppend(Column, ParseColumnGenerate());
  } else if (CheckSymbol(u"COMPUTED")) {
    DdlAppend(Column, ParseColumnCompute());
  } else {
    DdlAppend(Column, ParseColumnDefault(true));
  }
  DdlAppend(Column, ParseColumnRequired());

  // Looks at the current token without consuming it, so it can be asked before the list and again
  // after each constraint.
  const auto atListEnd = [&] {
    if (CheckToken(u',') || CheckToken(u')') || CheckToken(LineTerm()) || CheckToken(tkEndOfText))
      return true;
    // Constraints follow each other without commas, so the end of the list has to be recognised by
    // the word that comes next. A new column or table attribute that can follow a constraint needs
    // its first word in this array, or ParseConstraint would reject it.
    for (std::u16string_view word : kConstraintListStops)
      if (CheckSymbol(word)) return true;
    // AT and NO end the list only in ALTER TABLE. In a CREATE TABLE column they reach
    // ParseConstraint, which reports an error.
    return InAlterTable && (CheckSymbol(u"AT") || CheckSymbol(u"NO"));
  };
  if (atListEnd()) {
    DdlAppend(Column, nullptr);
  } else {
    TCVLParseOptions constraintOptions = Options;
    // A constraint inside a column definition applies to that column, so it may not name columns
    // of its own. Options is copied first and the caller's set stays unchanged.
    constraintOptions.Exclude(poColumnsRequired).Include(poColumnsNotAllowed);
    TCVLTokenTreePtr list = DdlClause();
    // The loop can't stall: ParseConstraint either takes at least one word or reports an error.
    while (!atListEnd()) {
      TCVLTokenTreePtr constraint = ParseConstraint(constraintOptions);
      // Each kind of constraint has five slots of its own, so the error clause always lands at
      // index 5, as null when there is none.
      DdlAppend(*constraint, ParseConstraintError());
      DdlAppend(*list, std::move(constraint));
    }
    DdlAppend(Column, std::move(list));
  }
  DdlAppend(Column, ParseColumnDescription());
}

// The value becomes argument 0 of a clause node, so readers have to go one level down to reach it.
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnCompress() {
  if (!SkipSymbol(u"COMPRESSION")) return nullptr;
  TCVLTokenTreePtr clause = DdlClause();
  DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
  return clause;
}

// With CheckDefault false the caller has already dealt with the word DEFAULT, so the clause is
// never null and the expression starts at the current token.
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnDefault(bool CheckDefault) {
  if (CheckDefault && !SkipSymbol(u"DEFAULT")) return nullptr;
  TCVLTokenTreePtr clause = DdlClause(toDEFAULT);
  // The mark has to be set before the expression's first token is parsed and the text fetched
  // right after its last one; the source text is kept beside the parsed tree. The same pair of
  // calls is used for GENERATED, COMPUTED and CHECK.
  MarkLiteral();
  TCVLTokenTreePtr expression = ParsePlusMinus(TCVLParseOptions{});
  // For DEFAULT X'0A' the captured text is '0A' in its quotes, and the correction below turns it
  // back into X'0A'. An ordinary string 'ab' has another data type and is kept as it is.
  std::u16string text = GetLiteralString();
  // A byte-string constant starts at its quote, so a captured text that
  // begins there has lost the X in front of the quote.
  if (expression->GetDataType() == 2 && !text.empty() && text.front() == u'\'') text.insert(0, u"X");
  // The data type test above needs the expression, so this move has to come after it.
  DdlAppend(*clause, std::move(expression));
  clause->SetTokenConstant(text);
  return clause;
}

// Expects GENERATED as the current word and skips it unchecked. Three results are possible:
// toGENERATED with an expression, toIDENTITY for ALWAYS AS IDENTITY and toDEFAULTIDENTITY for BY
// DEFAULT AS IDENTITY.
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnGenerate() {
  NextToken();  // GENERATED
  TCVLTokenOperator identity;
  if (SkipSymbol(u"ALWAYS")) {
    ErrorIfNotSkipSymbol(u"AS");
    // IDENTITY is only peeked at, since any other token here is already the start of the
    // generating expression. BY DEFAULT has no expression form and so insists on IDENTITY.
    if (!CheckSymbol(u"IDENTITY")) {
      TCVLTokenTreePtr clause = DdlClause(toGENERATED);
      MarkLiteral();
      // A NOT NULL written directly after the expression is the column's own clause, read next by
      // ParseColumnRequired. The option is passed here and in ParseColumnCompute, which also parse
      // a full expression with ParseOr.
      DdlAppend(*clause, ParseOr(TCVLParseOptions{poCheckForNotNull}));
      clause->SetTokenConstant(GetLiteralString());
      return clause;
    }
    identity = toIDENTITY;
  } else if (SkipSymbol(u"BY")) {
    DdlRequire({u"DEFAULT", u"AS"});
    ErrorIfNotSymbol(u"IDENTITY");
    identity = toDEFAULTIDENTITY;
  } else {
    ExpectedExpression(u"ALWAYS, BY");
  }
  TCVLTokenTreePtr clause = DdlClause(identity);
  NextToken();  // IDENTITY
  // Once the parenthesis is open START WITH is required, while the increment may be left out, as
  // in (START WITH 10).
  if (SkipToken(u'(')) {
    DdlRequire({u"START", u"WITH"});
    DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
    if (!SkipToken(u')')) {
      ErrorIfNotSkipToken(u',');
      DdlRequire({u"INCREMENT", u"BY"});
      DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
      ErrorIfNotSkipToken(u')');
    }
  } else {
    // Without parentheses both the start and the increment slots are empty.
    DdlAppend(*clause, nullptr);
    DdlAppend(*clause, nullptr);
  }
  return clause;
}

// Expects COMPUTED as the current word. It works like the expression form of GENERATED but also
// passes poNoUDFs to the expression parser.
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnCompute() {
  NextToken();  // COMPUTED
  DdlRequire({u"ALWAYS", u"AS"});
  TCVLTokenTreePtr clause = DdlClause(toCOMPUTED);
  MarkLiteral();
  DdlAppend(*clause, ParseOr(TCVLParseOptions{poNoUDFs, poCheckForNotNull}));
  clause->SetTokenConstant(GetLiteralString());
  return clause;
}

// The node itself is the flag: null means that NOT NULL was not written. Its two slots hold the
// error code and message, which are either both given or both null.
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnRequired() {
  if (!CheckSymbol(u"NOT")) return nullptr;
  TCVLTokenTreePtr clause = DdlClause();
  NextToken();
  ErrorIfNotSkipSymbol(u"NULL");
  if (SkipSymbol(u"ERROR")) {
    ErrorIfNotSkipSymbol(u"CODE");
    DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
    ErrorIfNotSkipSymbol(u"MESSAGE");
    DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
  } else {
    DdlAppend(*clause, nullptr);
    DdlAppend(*clause, nullptr);
  }
  return clause;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseColumnDescription() {
  return DdlOptionalValue(u"DESCRIPTION");
}

// Works in three modes: not allowed returns null without looking for a parenthesis, required
// reports an error if there is none, and otherwise the list is optional. Not allowed is tested
// first and wins if both options are set, so a caller that adds one should remove the other.
TCVLTokenTreePtr TCVLExprGrammar::ParseColumnNames(TCVLParseOptions Options) {
  if (Options.Contains(poColumnsNotAllowed)) return nullptr;
  if (Options.Contains(poColumnsRequired)) {
    ErrorIfNotToken(u'(');
  } else if (!CheckToken(u'(')) {
    return nullptr;
  }
  TCVLTokenTreePtr list = DdlClause();
  NextToken();
  do {
    DdlAppend(*list, ParseColumnName());
  } while (SkipToken(u','));
  ErrorIfNotSkipToken(u')');
  return list;
}

// ---- Constraints ----

bool TCVLExprGrammar::AtTableConstraint() const noexcept {
  // Only peeks, so a caller can decide between a column and a table constraint without losing the
  // word. REFERENCES is missing on purpose of the grammar: ParseConstraintOptions accepts it as a
  // first word only when column names are not required.
  return CheckSymbol(u"CONSTRAINT") || CheckSymbol(u"PRIMARY") || CheckSymbol(u"UNIQUE") ||
         CheckSymbol(u"FOREIGN") || CheckSymbol(u"CHECK");
}

// An ERROR clause is not read here; the caller appends it to the returned node, as
// ParseColumnDefinition does.
TCVLTokenTreePtr TCVLExprGrammar::ParseConstraint(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr constraint;
  if (SkipSymbol(u"CONSTRAINT")) {
    if (!TokenIsSymbol()) ExpectedExpression(u"constraint name");
    constraint = GetNewExprToken(ttCONSTRAINT, toNONE);
    // The name is taken from the current token, so it has to be read before NextToken moves on.
    constraint->SetName(GetTokenAsString());
    NextToken();
  } else {
    constraint = GetNewExprToken(ttCONSTRAINT, toNONE);
  }
  ParseConstraintOptions(*constraint, Options);
  return constraint;
}

// Whatever its kind, a constraint gets exactly five slots. A foreign key uses them all: its
// columns, the table, the referenced columns, the update rule and the delete rule. Keys and checks
// use the first and pad with four nulls, so that clauses appended later have one index for all
// kinds.
void TCVLExprGrammar::ParseConstraintOptions(TCVLExprToken& Constraint, TCVLParseOptions Options) {
  const auto emptySlots = [&](int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) DdlAppend(Constraint, nullptr);
  };
  // The result is kept because the word is consumed by the test and is needed twice more. When
  // PRIMARY matched, the test for UNIQUE is not made.
  const bool primary = SkipSymbol(u"PRIMARY");
  if (primary || SkipSymbol(u"UNIQUE")) {
    if (primary) ErrorIfNotSkipSymbol(u"KEY");
    Constraint.SetTokenOperator(primary ? toPRIMARYKEY : toUNIQUE);
    DdlAppend(Constraint, ParseColumnNames(Options));
    emptySlots(4);
  } else if (SkipSymbol(u"FOREIGN")) {
    ErrorIfNotSkipSymbol(u"KEY");
    Constraint.SetTokenOperator(toFOREIGNKEY);
    DdlAppend(Constraint, ParseColumnNames(Options));
    ErrorIfNotSkipSymbol(u"REFERENCES");
    ParseReferences(Constraint, Options);
  } else if (!Options.Contains(poColumnsRequired) && SkipSymbol(u"REFERENCES")) {
    // The short form written on a column: its own column list is null because the constraint
    // stands in that column's definition. From here on it is handled like FOREIGN KEY.
    Constraint.SetTokenOperator(toFOREIGNKEY);
    DdlAppend(Constraint, nullptr);
    ParseReferences(Constraint, Options);
  } else if (SkipSymbol(u"CHECK")) {
    Constraint.SetTokenOperator(toCHECK);
    MarkLiteral();
    DdlAppend(Constraint, ParseOr(TCVLParseOptions{}));
    // The text is fetched before any ERROR clause is read, so it holds just the condition.
    Constraint.SetTokenConstant(GetLiteralString());
    emptySlots(4);
  } else {
    ExpectedExpression(u"PRIMARY, UNIQUE, FOREIGN, REFERENCES, CHECK");
  }
}

void TCVLExprGrammar::ParseReferences(TCVLExprToken& Constraint, TCVLParseOptions Options) {
  // The referenced table is a plain name; its columns are always listed.
  DdlAppend(Constraint, DdlTableName(Options));
  // On a column constraint Options carries poColumnsNotAllowed, which would make ParseColumnNames
  // return null at once. Both changes are needed to demand the list in parentheses.
  TCVLParseOptions columnOptions = Options;
  columnOptions.Include(poColumnsRequired).Exclude(poColumnsNotAllowed);
  DdlAppend(Constraint, ParseColumnNames(columnOptions));
  ParseReferenceRules(Constraint);
}

// Adds two slots in every case, update first and delete second. For example, ON DELETE CASCADE
// alone gives null and then a toCASCADE node. When both are written, UPDATE has to come first:
// after ON DELETE no further ON is looked for.
void TCVLExprGrammar::ParseReferenceRules(TCVLExprToken& Constraint) {
  if (!SkipSymbol(u"ON")) {
    DdlAppend(Constraint, nullptr);
    DdlAppend(Constraint, nullptr);
  } else if (SkipSymbol(u"UPDATE")) {
    ParseReferenceRule(Constraint);
    // A second ON can only introduce the delete rule, so any other word after it is an error.
    if (SkipSymbol(u"ON")) {
      ErrorIfNotSkipSymbol(u"DELETE");
      ParseReferenceRule(Constraint);
    } else {
      DdlAppend(Constraint, nullptr);
    }
  } else if (SkipSymbol(u"DELETE")) {
    DdlAppend(Constraint, nullptr);
    ParseReferenceRule(Constraint);
  } else {
    ExpectedExpression(u"UPDATE, DELETE");
  }
}

// On the way to the shared end, the last word of the rule is only checked and stays current: SET
// is skipped, for example, but NULL is not. The end then makes the node and skips that one word.
void TCVLExprGrammar::ParseReferenceRule(TCVLExprToken& Constraint) {
  TCVLTokenOperator rule;
  if (CheckSymbol(u"CASCADE")) {
    rule = toCASCADE;
  } else if (SkipSymbol(u"SET")) {
    if (CheckSymbol(u"NULL")) {
      rule = toSETNULL;
    } else if (CheckSymbol(u"DEFAULT")) {
      rule = toSETDEFAULT;
    } else {
      ExpectedExpression(u"NULL, DEFAULT");
    }
  } else if (CheckSymbol(u"RESTRICT")) {
    rule = toRESTRICT;
  } else if (SkipSymbol(u"NO")) {
    // NO ACTION is the same as no rule.
    ErrorIfNotSkipSymbol(u"ACTION");
    // Both words are already consumed here. Going on to the shared end would skip one token too
    // many, so this branch fills the slot and returns.
    DdlAppend(Constraint, nullptr);
    return;
  } else {
    ExpectedExpression(u"CASCADE, SET, RESTRICT, NO");
  }
  TCVLTokenTreePtr clause = DdlClause(rule);
  NextToken();
  DdlAppend(Constraint, std::move(clause));
}

// Needs both CODE and MESSAGE, in that order, so a non-null clause always has two values.
TCVLTokenTreePtr TCVLExprGrammar::ParseConstraintError() {
  if (!CheckSymbol(u"ERROR")) return nullptr;
  TCVLTokenTreePtr clause = DdlClause();
  NextToken();
  ErrorIfNotSkipSymbol(u"CODE");
  DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
  ErrorIfNotSkipSymbol(u"MESSAGE");
  DdlAppend(*clause, ParseValue(TCVLParseOptions{}));
  return clause;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseConstraintDescription() {
  return DdlOptionalValue(u"DESCRIPTION");
}

// ---- Table attributes ----

void TCVLExprGrammar::ParseTableExtensions(TCVLExprToken& Statement) {
  // Fourteen slots are added, and with the exception of the four buffer sizes the attributes are
  // accepted only in the order read here. Readers depend on the positions, so a new attribute
  // changes the index of all that follow it.
  DdlAppend(Statement, DdlOptionalValue(u"DESCRIPTION"));
  DdlAppend(Statement, DdlOptionalValue(u"VERSION"));

  // A pair of words that set one Boolean slot, or an empty slot.
  const auto flag = [&](std::u16string_view OnWord, std::u16string_view OffWord) {
    TCVLTokenTreePtr value;
    if (CheckSymbol(OnWord) || CheckSymbol(OffWord)) {
      // The argument is worked out while the word is still current, so this has to come before
      // NextToken. The slot then has three states: true for the first word, false for the second
      // and null when neither was written, which lets a reader tell an explicit READWRITE from
      // silence.
      value = DdlFlag(CheckSymbol(OnWord));
      NextToken();
    }
    DdlAppend(Statement, std::move(value));
  };
  flag(u"READONLY", u"READWRITE");
  flag(u"ENCRYPTED", u"UNENCRYPTED");

  DdlAppend(Statement, DdlSkipWords(u"INDEX", {u"PAGE", u"SIZE"}) ? ParseValue(TCVLParseOptions{}) : nullptr);
  DdlAppend(Statement, DdlSkipWords(u"BLOB", {u"BLOCK", u"SIZE"}) ? ParseValue(TCVLParseOptions{}) : nullptr);

  TCVLTokenTreePtr publishBlock;
  TCVLTokenTreePtr publishCompression;
  // The accepted forms are PUBLISH BLOCK SIZE, PUBLISH COMPRESSION, or the first followed by the
  // second with the word PUBLISH repeated. In the opposite order the second PUBLISH is not read
  // here.
  if (SkipSymbol(u"PUBLISH")) {
    if (SkipSymbol(u"BLOCK")) {
      ErrorIfNotSkipSymbol(u"SIZE");
      publishBlock = ParseValue(TCVLParseOptions{});
      if (DdlSkipWords(u"PUBLISH", {u"COMPRESSION"})) publishCompression = ParseValue(TCVLParseOptions{});
    } else if (SkipSymbol(u"COMPRESSION")) {
      publishCompression = ParseValue(TCVLParseOptions{});
    } else {
      ExpectedExpression(u"BLOCK, COMPRESSION");
    }
  }
  DdlAppend(Statement, std::move(publishBlock));
  DdlAppend(Statement, std::move(publishCompression));

  // The four buffer sizes, in any order, each at most once.
  constexpr std::array<std::u16string_view, 4> kBufferKinds = {u"ROW", u"INDEX", u"BLOB", u"PUBLISH"};
  // Has to be taken before the four empty slots are added, as it is the index of the first of
  // them.
  const int32_t firstBuffer = Statement.GetNumArguments();
  std::array<bool, 4> given{};
  // The slots are reserved up front so that the order in the text does not matter. If firstBuffer
  // is 8, MAX BLOB BUFFER SIZE has kind 2 and goes to slot 10, whether or not a ROW size came
  // before it.
  for (size_t i = 0; i < kBufferKinds.size(); ++i) DdlAppend(Statement, nullptr);
  // Ends at the first word that is not MAX, or once all four sizes are given, in which case a
  // further MAX is left unread.
  while ((!given[0] || !given[1] || !given[2] || !given[3]) && SkipSymbol(u"MAX")) {
    size_t kind = kBufferKinds.size();
    for (size_t i = 0; i < kBufferKinds.size(); ++i) {
      // A size that was already given no longer matches. A second MAX ROW therefore finds no kind
      // and is reported as an error that names the first open one, INDEX if only ROW was given.
      if (!given[i] && CheckSymbol(kBufferKinds[i])) {
        kind = i;
        break;
      }
    }
    if (kind == kBufferKinds.size()) {
      // The loop condition guarantees that at least one entry is still false, so the search below
      // stops inside the array.
      size_t firstOpen = 0;
      while (given[firstOpen]) ++firstOpen;
      ExpectedExpression(kBufferKinds[firstOpen]);
    }
    NextToken();
    DdlRequire({u"BUFFER", u"SIZE"});
    TCVLTokenTreePtr value = ParseValue(TCVLParseOptions{});
    // The node is given up only after SetArgument has returned, so until then value still owns it.
    Statement.SetArgument(firstBuffer + static_cast<int32_t>(kind), value.get());
    static_cast<void>(value.release());
    given[kind] = true;
  }

  DdlAppend(Statement, DdlOptionalValue(u"ATTRIBUTES"));
  DdlAppend(Statement, DdlNoBackupFiles());
}

}  // namespace cvl
