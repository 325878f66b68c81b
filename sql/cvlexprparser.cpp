/*
 * Turns the text of a bound expression into a token tree and supplies the services the grammar's
 * rules share. Initialize binds the expression, resets the lexer and loads the first token; an
 * entry point then goes on from the current token, so binding has to come first. A statement's
 * leading word is looked up as an operator, the operator selects a member function from a table,
 * and that handler builds the tree. Errors go to the bound expression first and otherwise end in
 * an exception raised here. The public parser class owns a single grammar object and forwards its
 * calls to it.
 */
#include "sql/cvlexprparser.h"

#include <algorithm>

#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexpr.h"
#include "sql/internal/cvlexprgrammar.h"
#include "sql/internal/cvlexprkeywords.h"

namespace cvl {

// ---- Construction ----

TCVLExprGrammar::TCVLExprGrammar() {
  LoadHandlerTables();
}

TCVLExprGrammar::~TCVLExprGrammar() = default;

void TCVLExprGrammar::Initialize(TCVLTextExpr& ExprToParse) {
  FExpr = &ExprToParse;
  const std::u16string& text = ExprToParse.GetExpression();
  const int32_t length = ExprToParse.GetExpressionLength();
  // The declared length wins only when it is shorter than the text: with 10 characters, a length
  // of 4 parses the first 4, a length of 12 parses all 10, and zero or a negative length parses
  // nothing.
  const size_t used = length <= 0 ? 0 : std::min(text.size(), static_cast<size_t>(length));
  ResetLexer(std::u16string_view(text).substr(0, used));
  FControlLine = 1;
  FNestingDepth = 0;
  // Reading the first token can already fail, so this comes last: FExpr must be set for the error
  // to reach the new expression, and the counters must not carry over from the previous parse.
  NextToken();
}

// ---- Errors and positions ----

void TCVLExprGrammar::ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) {
  if (FExpr == nullptr) return;  // the lexer raises the error itself
  // This call may throw by itself. If it returns, the throw below still stops the parse, so no
  // rule carries on after an error while an expression is bound.
  FExpr->ExpressionError(Msg, Line, Column);
  // The bound expression returned: raise the error in its words.
  throw ECVLException(700,
                      FormatString(u"An error was found in the %s at line %s and column %s (%s)",
                                   {FExpr->GetTypeName(), IntToString(Line), IntToString(Column), Msg}),
                      Line, Column);
}

void TCVLExprGrammar::NotSupportedYet() {
  InvalidExpr(u"not supported yet");
}

char16_t TCVLExprGrammar::LineTerm() const noexcept {
  return FExpr != nullptr ? FExpr->GetLineTerm() : u';';
}

// Positions are read from the parser's state at the moment of the call, so a node has to be
// created while that state still describes the place it should report. Control nodes take their
// line from FControlLine instead of the current token.
TCVLTokenTreePtr TCVLExprGrammar::GetNewExprToken(TCVLTokenType TokenType,
                                                  TCVLTokenOperator TokenOperator) const {
  TCVLTokenTreePtr node(new TCVLExprToken());
  node->SetTokenType(TokenType);
  node->SetTokenOperator(TokenOperator);
  node->SetLine(TokenType == ttCONTROL ? FControlLine : FTokenLine);
  node->SetCol(GetColumn());
  node->SetExprPos(FTokenPos);
  return node;
}

TCVLExprGrammar::TNestingLevel::TNestingLevel(TCVLExprGrammar& Parser) : FParser(Parser) {
  // The test comes before the increment: at depth 255 a level is still admitted and makes 256, the
  // next one is refused. A refused level was never counted, and its destructor does not run, so
  // the count stays balanced.
  if (Parser.FNestingDepth >= kMaxParseNesting) Parser.InvalidExpr(u"expression nested too deeply");
  ++Parser.FNestingDepth;
}

TCVLExprGrammar::TNestingLevel::~TNestingLevel() {
  // Runs during exception unwinding too, so an error deep in the recursion gives back the levels
  // it had entered.
  --FParser.FNestingDepth;
}

// ---- Keywords and dispatch ----

std::u16string_view TCVLExprGrammar::KeywordText(std::u16string& Buffer) const {
  // An unquoted name holds no quotes: its value text is its text as written.
  if (FToken == tkSymbol) return TokenText();
  // The returned view points into Buffer here, so the caller's string must outlive the view; the
  // lookups below keep it as a local for that reason.
  Buffer = GetTokenAsString();
  return Buffer;
}

TCVLTokenOperator TCVLExprGrammar::LookupFunctionKeyword() const {
  std::u16string buffer;
  return LookupKeyword(TCVLKeywordRange::Function, KeywordText(buffer));
}

// A quoted name is looked up as well, by its value text. A caller that accepts only unquoted words
// must test for tkSymbol first, as ParseStatement does.
TCVLTokenOperator TCVLExprGrammar::LookupStatementKeyword() const {
  std::u16string buffer;
  return LookupKeyword(TCVLKeywordRange::Statement, KeywordText(buffer));
}

TCVLTokenOperator TCVLExprGrammar::LookupControlKeyword() const {
  std::u16string buffer;
  return LookupKeyword(TCVLKeywordRange::Control, KeywordText(buffer));
}

TCVLExprGrammar::THandler TCVLExprGrammar::GetFunctionHandler(TCVLTokenOperator Operation) const noexcept {
  // The range test must precede the subtraction, which turns the operator into a table index: the
  // first function operator gets slot 0. Null tells the caller that there is no handler for the
  // operator.
  if (Operation < kFirstFunctionOperator || Operation > kLastFunctionOperator) return nullptr;
  return FFunctionsTable[static_cast<size_t>(Operation - kFirstFunctionOperator)];
}

TCVLExprGrammar::THandler TCVLExprGrammar::GetStatementHandler(TCVLTokenOperator Operation) const noexcept {
  if (Operation < kFirstStatementOperator || Operation > kLastStatementOperator) return nullptr;
  return FStatementsTable[static_cast<size_t>(Operation - kFirstStatementOperator)];
}

TCVLExprGrammar::TControlHandler TCVLExprGrammar::GetControlHandler(
    TCVLTokenOperator Operation) const noexcept {
  if (Operation < kFirstControlOperator || Operation > kLastControlOperator) return nullptr;
  return FControlsTable[static_cast<size_t>(Operation - kFirstControlOperator)];
}

TCVLTokenTreePtr TCVLExprGrammar::CallFunctionHandler(TCVLTokenOperator Operation, TCVLParseOptions Options) {
  const THandler handler = GetFunctionHandler(Operation);
  // A null member pointer must not reach the call below, so this relies on NotSupportedYet raising
  // an error.
  if (handler == nullptr) NotSupportedYet();
  return (this->*handler)(Options);
}

TCVLTokenTreePtr TCVLExprGrammar::CallStatementHandler(TCVLTokenOperator Operation,
                                                       TCVLParseOptions Options) {
  const THandler handler = GetStatementHandler(Operation);
  if (handler == nullptr) NotSupportedYet();
  return (this->*handler)(Options);
}

TCVLTokenTreePtr TCVLExprGrammar::CallControlHandler(TCVLTokenOperator Operation, TCVLParseOptions Options,
                                                     const std::u16string& LabelName) {
  const TControlHandler handler = GetControlHandler(Operation);
  if (handler == nullptr) NotSupportedYet();
  return (this->*handler)(Options, LabelName);
}

// ---- Entry points ----

TCVLTokenTreePtr TCVLExprGrammar::ParseExpr(TCVLParseOptions Options) {
  TCVLTokenTreePtr result = ParseOr(Options);
  if (!CheckToken(tkEndOfText)) ExpectedExpression(u"end of expression");
  return result;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseStatement(TCVLParseOptions Options) {
  // Only an unquoted word starts a statement: a quoted name is never a keyword.
  const TCVLTokenOperator operation = CheckToken(tkSymbol) ? LookupStatementKeyword() : toNONE;
  if (operation == toNONE) {
    ExpectedExpression(
        u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, "
        u"SET BACKUPS, MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, "
        u"UNPUBLISH, SAVE, LOAD, SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE");
  }
  TCVLTokenTreePtr result = CallStatementHandler(operation, Options);
  // The terminator comes from the bound expression, so it need not be a semicolon. At most one is
  // consumed; a second statement after it fails the end-of-text check.
  if (Options.Contains(poRequireLineTerm)) {
    ErrorIfNotSkipToken(LineTerm());
  } else {
    SkipToken(LineTerm());
  }
  if (!CheckToken(tkEndOfText)) ExpectedExpression(u"end of expression");
  return result;
}

// ---- The public parser: one grammar, its entry points forwarded ----

TCVLExprParser::TCVLExprParser() : FGrammar(std::make_unique<TCVLExprGrammar>()) {}

// Defined here because the header only forward-declares the grammar class, and unique_ptr needs
// the complete type to delete it.
TCVLExprParser::~TCVLExprParser() = default;

void TCVLExprParser::Initialize(TCVLTextExpr& ExprToParse) {
  FGrammar->Initialize(ExprToParse);
}

TCVLTextExpr* TCVLExprParser::GetExpr() const noexcept {
  return FGrammar->GetExpr();
}

// Nothing is rewound between calls: a second parse without a new Initialize would start where the
// first one stopped, at the end of the text.
TCVLTokenTreePtr TCVLExprParser::ParseExpr(TCVLParseOptions Options) {
  return FGrammar->ParseExpr(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseQuery(TCVLParseOptions Options) {
  return FGrammar->ParseQuery(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseStatement(TCVLParseOptions Options) {
  return FGrammar->ParseStatement(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseFunctionRoutine(TCVLParseOptions Options) {
  return FGrammar->ParseFunctionRoutine(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseProcedureRoutine(TCVLParseOptions Options) {
  return FGrammar->ParseProcedureRoutine(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseScriptRoutine(TCVLParseOptions Options) {
  return FGrammar->ParseScriptRoutine(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseJobRoutine(TCVLParseOptions Options) {
  return FGrammar->ParseJobRoutine(Options);
}

TCVLTokenTreePtr TCVLExprParser::ParseTriggerRoutine(TCVLParseOptions Options) {
  return FGrammar->ParseTriggerRoutine(Options);
}

// LabelName is handed on unchanged, even when empty; the other entry points take nothing but
// options.
TCVLTokenTreePtr TCVLExprParser::ParseControl(TCVLParseOptions Options, const std::u16string& LabelName) {
  return FGrammar->ParseControl(Options, LabelName);
}

}  // namespace cvl
