// Routine bodies: BEGIN ... END blocks with their DECLARE, statement, RETURN,
// FINALLY and EXCEPTION sections, the statement lists of IF, CASE and the
// loops, labels, the name readers of variables and statements, and the
// dispatch of one procedural statement by its first word.
#include <array>
#include <string_view>

#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

namespace {

// The words that begin a statement and therefore are never read as a label.
constexpr std::array<std::u16string_view, 32> kStatementWords = {
    u"BEGIN", u"END",  u"DECLARE", u"RAISE",    u"RETRY",     u"SET",    u"LOG",    u"ABORT",
    u"IF",    u"ELSE", u"CASE",    u"ITERATE",  u"LEAVE",     u"LOOP",   u"REPEAT", u"WHILE",
    u"FOR",   u"USE",  u"START",   u"ROLLBACK", u"COMMIT",    u"OPEN",   u"CLOSE",  u"REFRESH",
    u"FETCH", u"CALL", u"PREPARE", u"EXECUTE",  u"UNPREPARE", u"INSERT", u"UPDATE", u"DELETE",
};

// The words that may follow a label and its colon.
constexpr std::array<std::u16string_view, 5> kLabelledWords = {u"BEGIN", u"LOOP", u"REPEAT", u"WHILE",
                                                               u"FOR"};

// Stop words of the statement section of a BEGIN block.
constexpr std::array<std::u16string_view, 4> kNamedStops = {u"END", u"FINALLY", u"EXCEPTION", u"RETURN"};
// Stop words of a statement list and of a FINALLY section.
constexpr std::array<std::u16string_view, 8> kListStops = {u"END",  u"FINALLY", u"EXCEPTION", u"ELSEIF",
                                                           u"ELSE", u"WHEN",    u"UNTIL",     u"RETURN"};
// Stop words of an EXCEPTION section.
constexpr std::array<std::u16string_view, 7> kExceptionStops = {u"END",  u"EXCEPTION", u"ELSEIF", u"ELSE",
                                                                u"WHEN", u"UNTIL",     u"RETURN"};

constexpr std::u16string_view kControlListWithRaise =
    u"BEGIN, DECLARE, RAISE, SET, LOG, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
    u"COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
constexpr std::u16string_view kControlList =
    u"BEGIN, DECLARE, SET, LOG, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    u"ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

// Token ID of a FINALLY and of an EXCEPTION section.
constexpr int32_t kFinallySection = 0;
constexpr int32_t kExceptionSection = 1;

}  // namespace

// ---- Names and labels ----

TCVLTokenTreePtr TCVLExprGrammar::ParseVariableName() {
  if (!TokenIsSymbol()) ExpectedExpression(u"variable name");
  TCVLTokenTreePtr node = GetNewExprToken(ttVARIABLE, toNONE);
  node->SetName(GetTokenAsString());
  NextToken();
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseStatementName() {
  if (!TokenIsSymbol()) ExpectedExpression(u"statement name");
  TCVLTokenTreePtr node = GetNewExprToken(ttSTATEMENT, toNONE);
  node->SetName(GetTokenAsString());
  NextToken();
  return node;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseStatementRef() {
  if (!TokenIsSymbol()) ExpectedExpression(u"statement name");
  TCVLTokenTreePtr node = GetNewExprToken(ttSTATEMENTREF, toNONE);
  node->SetName(GetTokenAsString());
  NextToken();
  return node;
}

void TCVLExprGrammar::ParseLabel(std::u16string& LabelName) {
  LabelName.clear();
  for (std::u16string_view word : kStatementWords) {
    if (CheckSymbol(word)) return;
  }
  if (!TokenIsSymbol()) ExpectedExpression(u"label name");
  LabelName = GetTokenAsString();
  NextToken();
  ErrorIfNotSkipToken(u':');
  for (std::u16string_view word : kLabelledWords) {
    if (CheckSymbol(word)) return;
  }
  ExpectedExpression(u"BEGIN, LOOP, REPEAT, WHILE, FOR");
}

// ---- Blocks ----

bool TCVLExprGrammar::AtBlockStop(TBlockStop Stop) const noexcept {
  auto any = [this](const auto& Words) {
    for (std::u16string_view word : Words) {
      if (CheckSymbol(word)) return true;
    }
    return false;
  };
  switch (Stop) {
    case TBlockStop::Named:
      return any(kNamedStops);
    case TBlockStop::List:
      return any(kListStops);
    case TBlockStop::Exception:
      return any(kExceptionStops);
  }
  return false;
}

void TCVLExprGrammar::ParseBlockStatements(TCVLExprToken& Clause, TCVLParseOptions Options, TBlockStop Stop) {
  std::u16string label;
  while (!AtBlockStop(Stop)) {
    ParseLabel(label);
    if (CheckSymbol(u"BEGIN")) {
      Clause.AddArgument(ParseBlock(Options + TCVLParseOptions{poRequireNamedBlock}, label).release());
    } else {
      Clause.AddArgument(ParseControl(Options, label).release());
    }
  }
}

TCVLTokenTreePtr TCVLExprGrammar::ParseBlock(TCVLParseOptions Options, const std::u16string& LabelName) {
  TNestingLevel level(*this);
  const bool named = Options.Contains(poRequireNamedBlock);
  TCVLTokenTreePtr block;
  if (named) {
    ErrorIfNotSymbol(u"BEGIN");
    block = GetNewExprToken(ttBLOCK, toNAMED);
    block->SetName(LabelName);
    NextToken();
  } else {
    block = GetNewExprToken(ttBLOCK, toNONE);
  }

  // kBlockDeclarations: the declarations, only at the start of a BEGIN block.
  TCVLExprToken* declarations = GetNewExprToken(ttBLOCKCLAUSE, toNONE).release();
  block->AddArgument(declarations);
  if (named) {
    const TCVLParseOptions declareOptions =
        Options + TCVLParseOptions{poAllowDeclarations, poRequireLineTerm};
    while (CheckSymbol(u"DECLARE")) declarations->AddArgument(ParseControl(declareOptions, u"").release());
  }

  // kBlockStatements: the statements.
  TCVLParseOptions statementOptions = Options + TCVLParseOptions{poRequireLineTerm} -
                                      TCVLParseOptions{poAllowDeclarations, poRequireNamedBlock};
  if (!named) statementOptions.Exclude(poRequireReturn);
  TCVLExprToken* statements = GetNewExprToken(ttBLOCKCLAUSE, toNONE).release();
  block->AddArgument(statements);
  ParseBlockStatements(*statements, statementOptions, named ? TBlockStop::Named : TBlockStop::List);

  // kBlockReturn: RETURN.
  MarkControlLine();
  if (CheckSymbol(u"RETURN")) {
    if (!Options.Contains(poRequireReturn)) InvalidExpr(u"RETURN statement not allowed");
    TCVLExprToken* result = GetNewExprToken(ttCONTROL, toRETURN).release();
    block->AddArgument(result);
    NextToken();
    result->AddArgument(ParseOr(Options).release());
    ErrorIfNotSkipToken(LineTerm());
  } else {
    block->AddArgument(nullptr);
  }

  // kBlockHandler: at most one FINALLY or EXCEPTION section.
  if (CheckSymbol(u"FINALLY")) {
    TCVLExprToken* section = GetNewExprToken(ttBLOCKCLAUSE, toNONE).release();
    section->SetTokenID(kFinallySection);
    block->AddArgument(section);
    NextToken();
    ParseBlockStatements(*section, statementOptions, TBlockStop::List);
  } else if (CheckSymbol(u"EXCEPTION")) {
    TCVLExprToken* section = GetNewExprToken(ttBLOCKCLAUSE, toNONE).release();
    section->SetTokenID(kExceptionSection);
    block->AddArgument(section);
    NextToken();
    ParseBlockStatements(*section, statementOptions + TCVLParseOptions{poAllowExceptionHandling},
                         TBlockStop::Exception);
  } else {
    block->AddArgument(nullptr);
  }

  if (named) {
    ErrorIfNotSkipSymbol(u"END");
    if (Options.Contains(poRequireLineTerm)) {
      ErrorIfNotSkipToken(LineTerm());
    } else if (Options.Contains(poCheckEndRoutine) && !CheckToken(tkEndOfText)) {
      ExpectedExpression(u"end of expression");
    }
  }
  return block;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseRoutine(TCVLParseOptions Options) {
  return ParseBlock(Options + TCVLParseOptions{poRequireNamedBlock}, u"");
}

TCVLTokenTreePtr TCVLExprGrammar::ParseStatementList(TCVLParseOptions Options) {
  // A label may stand before the list's first statement; the list keeps no
  // name. A word that ends the list is no label: the list is then empty or
  // holds only its RETURN or its FINALLY or EXCEPTION section.
  std::u16string label;
  if (!AtBlockStop(TBlockStop::List)) ParseLabel(label);
  return ParseBlock(Options - TCVLParseOptions{poRequireNamedBlock}, label);
}

// ---- One procedural statement ----

TCVLTokenTreePtr TCVLExprGrammar::ParseControl(TCVLParseOptions Options, const std::u16string& LabelName) {
  TNestingLevel level(*this);
  MarkControlLine();
  // Only an unquoted word starts a statement: a quoted name is never a keyword.
  const TCVLTokenOperator operation = CheckToken(tkSymbol) ? LookupControlKeyword() : toNONE;
  if (operation == toNONE) {
    ExpectedExpression(Options.Contains(poAllowExceptionHandling) ? kControlListWithRaise : kControlList);
  }
  TCVLTokenTreePtr result = CallControlHandler(operation, Options, LabelName);
  if (Options.Contains(poRequireLineTerm)) ErrorIfNotSkipToken(LineTerm());
  return result;
}

}  // namespace cvl
