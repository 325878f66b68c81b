/*
 * Exercises the core of the expression parser: positions of new nodes, the way from a word to its
 * operation code and handler, the checks of the entry methods and the nesting limit. A test sets
 * up a TCVLTextExpr, binds it with Initialize, which also reads the first token, and then calls a
 * lookup or parse method. Parses that may fail go through RunParse, which turns the exception into
 * a TOutcome holding either a tree or the parts of the error. The parser keeps a pointer to the
 * expression, so the expression must stay alive until the parse is done.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/internal/cvlexprgrammar.h"
#include "sql/internal/cvlexprkeywords.h"

namespace cvl {
namespace {

// The parser with its core routines opened up, a stand-in for the SELECT
// handler (it reads up to the line terminator) and a small recursive grammar
// of nested parentheses for the nesting limit.
class TTestParser : public TCVLExprGrammar {
 public:
  // The table is indexed from the first statement code, hence the subtraction. Replacing this one
  // entry also catches texts that start with TABLE, because that word leads to toSELECT too; other
  // statements still reach their real handlers.
  TTestParser() {
    FStatementsTable[toSELECT - kFirstStatementOperator] = static_cast<THandler>(&TTestParser::FakeSelect);
  }

  using TCVLExprGrammar::GetControlHandler;
  using TCVLExprGrammar::GetFunctionHandler;
  using TCVLExprGrammar::GetNewExprToken;
  using TCVLExprGrammar::GetStatementHandler;
  using TCVLExprGrammar::LookupControlKeyword;
  using TCVLExprGrammar::LookupFunctionKeyword;
  using TCVLExprGrammar::LookupStatementKeyword;
  using TCVLExprGrammar::MarkControlLine;

  int FakeSelectCalls = 0;

  // Makes the node before moving on, so it carries the position of the opening word. The loop
  // stops in front of the terminator without taking it, which leaves the checks for a terminator
  // and for trailing text to ParseStatement.
  TCVLTokenTreePtr FakeSelect(TCVLParseOptions /*Options*/) {
    ++FakeSelectCalls;
    TCVLTokenTreePtr node = GetNewExprToken(ttDYNSTATEMENT, toSELECT);
    NextToken();
    while (!CheckToken(tkEndOfText) && !CheckToken(LineTerm())) NextToken();
    return node;
  }

  // Names and parenthesized names, each level a node with one argument.
  TCVLTokenTreePtr Nested() {
    // Counts one level for as long as this call runs. It comes before the node is made and the
    // token is looked at, so the call that goes too deep fails at the token it was about to read.
    TNestingLevel level(*this);
    TCVLTokenTreePtr node = GetNewExprToken(ttROWVALUE, toNONE);
    if (SkipToken(u'(')) {
      // The inner tree is complete before release hands it to this node, which then owns it. If
      // the inner call raises, nothing has been released yet and the smart pointers on the stack
      // free what exists so far.
      node->AddArgument(Nested().release());
      ErrorIfNotSkipToken(u')');
    } else {
      ErrorIfNotToken(tkSymbol);
      NextToken();
    }
    return node;
  }

  // Nested terms up to the end of the text.
  void NestedList() {
    while (!CheckToken(tkEndOfText)) Nested();
  }
};

// The outcome of one parse: the tree, or the error 700 with its position.
struct TOutcome {
  // Stays null after a failure, because the exception skips the assignment.
  TCVLTokenTreePtr Tree;
  bool Failed = false;
  int32_t Code = 0;
  // Stays empty when the error text does not end in a part in parentheses.
  std::u16string Msg;   // the bare message inside the error text
  std::u16string Text;  // the whole error text
  int32_t Line = 0;
  int32_t Column = 0;
};

// Runs Parse on a freshly bound expression and records how it ended. Only ECVLException counts as
// an outcome; another exception passes through and fails the test. The caller owns both objects
// and can use them for a further run, even after a failure.
TOutcome RunParse(TTestParser& Parser, TCVLTextExpr& Expr, const std::function<TCVLTokenTreePtr()>& Parse) {
  TOutcome result;
  try {
    // Stands inside the try because binding already reads a token, so an error raised there is
    // recorded as well.
    Parser.Initialize(Expr);
    result.Tree = Parse();
  } catch (const ECVLException& e) {
    result.Failed = true;
    result.Code = e.GetErrorCode();
    result.Text = e.GetErrorMsg();
    // The first " (" is the one that opens the message. Searching from the end would go wrong for
    // a message such as "Invalid expression ( found, ...", which holds a parenthesis itself. For
    // "x (ab)" the position is 1 and the length 6, so the part taken starts at 3 and has 6 - 1 - 3
    // = 2 characters: "ab".
    const size_t open = result.Text.find(u" (");
    if (open != std::u16string::npos && result.Text.ends_with(u")"))
      result.Msg = result.Text.substr(open + 2, result.Text.size() - open - 3);
    result.Line = e.GetErrorLine();
    result.Column = e.GetErrorColumn();
  }
  return result;
}

// Parser and expression are locals here, so the returned tree outlives both of them.
TOutcome ParseStatementText(std::u16string_view Text, TCVLParseOptions Options = {},
                            char16_t LineTerm = u';') {
  TTestParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  expr.SetLineTerm(LineTerm);
  return RunParse(parser, expr, [&] { return parser.ParseStatement(Options); });
}

// The words the parser offers when a statement starts wrongly, in the order of its message.
// Adjacent literals join without a separator: the SET that ends the first piece and the BACKUPS of
// the second make the single entry SET BACKUPS.
constexpr std::u16string_view kStatementList =
    u"SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET "
    u"BACKUPS, "
    u"MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, LOAD, "
    u"SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";

TEST(ParserCoreTest, NewNodesTakeTheCurrentTokensPosition) {
  TTestParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(u"  a /*\n*/\r\n  bc");
  parser.Initialize(expr);
  EXPECT_EQ(parser.GetExpr(), &expr);
  parser.MarkControlLine();
  TCVLTokenTreePtr first = parser.GetNewExprToken(ttCOLUMNREF, toNONE);
  EXPECT_EQ(first->GetLine(), 1);
  EXPECT_EQ(first->GetCol(), 3);
  EXPECT_EQ(first->GetExprPos(), 3);

  parser.NextToken();
  TCVLTokenTreePtr second = parser.GetNewExprToken(ttCOLUMNREF, toNONE);
  EXPECT_EQ(second->GetLine(), 3);
  EXPECT_EQ(second->GetCol(), 3);
  EXPECT_EQ(second->GetExprPos(), 14);
  EXPECT_EQ(second->GetTokenType(), ttCOLUMNREF);
  // A control node carries the line marked for its statement.
  TCVLTokenTreePtr control = parser.GetNewExprToken(ttCONTROL, toLOOP);
  EXPECT_EQ(control->GetLine(), 1);
  EXPECT_EQ(control->GetCol(), 3);
  EXPECT_EQ(control->GetTokenOperator(), toLOOP);

  // A new parse starts from the beginning of its own text.
  TCVLTextExpr other;
  other.SetExpression(u"x");
  // Binding another text also drops the marked line: without that, the control node below would
  // still report column 3.
  parser.Initialize(other);
  TCVLTokenTreePtr third = parser.GetNewExprToken(ttCONTROL, toLOOP);
  EXPECT_EQ(third->GetLine(), 1);
  EXPECT_EQ(third->GetCol(), 1);
}

TEST(ParserCoreTest, KeywordsLeadToTheirOperationCodes) {
  // The code expected from each of the three lookups for one word; toNONE means that the lookup
  // does not know it.
  struct Case {
    std::u16string Text;
    TCVLTokenOperator Function;
    TCVLTokenOperator Statement;
    TCVLTokenOperator Control;
  };
  // The three ranges are independent, so one word can have a meaning in several: LOG is the
  // function toLOG, like LN, and also the control word toLOGEVENT. Case does not matter, and the
  // whole word has to match: LOG10 is found but its beginning LOG1 is not.
  const Case cases[] = {
      {u"abs", toABS, toNONE, toNONE},
      {u"ALLTRIM", toTRIMBOTH, toNONE, toNONE},
      {u"case", toICASE, toNONE, toCASE},
      {u"Ceil", toCEILING, toNONE, toNONE},
      {u"CEILING", toCEILING, toNONE, toNONE},
      {u"Character_Length", toLENGTH, toNONE, toNONE},
      {u"char_length", toLENGTH, toNONE, toNONE},
      {u"LENGTH", toLENGTH, toNONE, toNONE},
      {u"COLUMNCOUNT", toCOLCOUNT, toNONE, toNONE},
      {u"COLUMNNAME", toCOLNAME, toNONE, toNONE},
      {u"current_date", toCURDATE, toNONE, toNONE},
      {u"CURRENT_SESSIONID", toCURSESSIONID, toNONE, toNONE},
      {u"CURRENT_TIMESTAMP", toCURTIMESTAMP, toNONE, toNONE},
      {u"CURRENT_VERSION", toCURVERSION, toNONE, toNONE},
      {u"EXTRACT", toEXTRACT, toNONE, toNONE},
      {u"IF", toIIF, toNONE, toIF},
      {u"INTRANSACTION", toINTRANS, toNONE, toNONE},
      {u"lcase", toLOWER, toNONE, toNONE},
      {u"LN", toLOG, toNONE, toNONE},
      {u"log", toLOG, toNONE, toLOGEVENT},
      {u"LOG10", toLOG10, toNONE, toNONE},
      {u"LOG1", toNONE, toNONE, toNONE},
      {u"LTRIM", toTRIMLEADING, toNONE, toNONE},
      {u"POSITION", toPOS, toNONE, toNONE},
      {u"REPEAT", toREPEATSTR, toNONE, toREPEAT},
      {u"RTRIM", toTRIMTRAILING, toNONE, toNONE},
      {u"SUBSTR", toSUBSTRING, toNONE, toNONE},
      {u"TRUNC", toTRUNCATE, toNONE, toNONE},
      {u"UCASE", toUPPER, toNONE, toNONE},
      {u"UPPER", toUPPER, toNONE, toNONE},
      {u"Delete", toNONE, toDELETE, toDELETECURSOR},
      {u"insert", toNONE, toINSERT, toINSERTCURSOR},
      {u"UPDATE", toNONE, toUPDATE, toUPDATECURSOR},
      {u"SET", toNONE, toSETDYN, toSET},
      {u"TABLE", toNONE, toSELECT, toNONE},
      {u"select", toNONE, toSELECT, toNONE},
      {u"BACKUP", toNONE, toBACKUPDB, toNONE},
      {u"DISCONNECT", toNONE, toDISCONNECTSESSION, toNONE},
      {u"SAVE", toNONE, toSAVEDBUPDATES, toNONE},
      {u"VERIFY", toNONE, toVERIFYTABLE, toNONE},
      {u"START", toNONE, toNONE, toSTARTTRANS},
      {u"USE", toNONE, toNONE, toUSEDB},
      {u"WHILE", toNONE, toNONE, toWHILE},
      {u"WITH", toNONE, toNONE, toNONE},
      // The lookup goes by value text, whatever the token kind.
      {u"\"sum\"", toSUM, toNONE, toNONE},
      {u"'Commit'", toNONE, toNONE, toCOMMIT},
      {u"", toNONE, toNONE, toNONE},
  };
  TTestParser parser;
  for (const Case& c : cases) {
    TCVLTextExpr expr;
    expr.SetExpression(c.Text);
    // Has to come before the lookups in each round, since the expression of the round before is
    // gone by now. The lookups do not move on, so the three see the same token.
    parser.Initialize(expr);
    EXPECT_EQ(parser.LookupFunctionKeyword(), c.Function) << UTF16ToUTF8(c.Text);
    EXPECT_EQ(parser.LookupStatementKeyword(), c.Statement) << UTF16ToUTF8(c.Text);
    EXPECT_EQ(parser.LookupControlKeyword(), c.Control) << UTF16ToUTF8(c.Text);
  }
}

// Every keyword reaches a handler, and only the codes that keywords reach
// have one.
TEST(ParserCoreTest, HandlerTablesHoldExactlyTheKeywordOperations) {
  TTestParser parser;
  TCVLTextExpr expr;
  // Sets, because synonyms share a code: CEIL and CEILING count once.
  std::set<int> functions, statements, controls;
  // Looks up each word of a range and gathers the codes found. The lookup comes in as a member
  // pointer, so one body serves the three ranges.
  const auto collect = [&](auto Keywords, std::set<int>& Ops, auto Lookup) {
    for (std::u16string_view word : Keywords) {
      expr.SetExpression(std::u16string(word));
      parser.Initialize(expr);
      const TCVLTokenOperator op = (parser.*Lookup)();
      EXPECT_NE(op, toNONE) << UTF16ToUTF8(word);
      Ops.insert(op);
    }
  };
  collect(KeywordWords(TCVLKeywordRange::Function), functions, &TTestParser::LookupFunctionKeyword);
  collect(KeywordWords(TCVLKeywordRange::Statement), statements, &TTestParser::LookupStatementKeyword);
  collect(KeywordWords(TCVLKeywordRange::Control), controls, &TTestParser::LookupControlKeyword);
  // These are numbers of distinct codes, not of words. A new synonym leaves them alone; a keyword
  // with a new code raises its number and needs a handler too.
  EXPECT_EQ(functions.size(), 80u);
  EXPECT_EQ(statements.size(), 31u);
  EXPECT_EQ(controls.size(), 28u);

  // Compares in both directions, so a keyword without a handler fails just as a handler without a
  // keyword does. Codes that belong to another table are asked for as well and have to give null.
  for (int op = 0; op < 256; ++op) {
    const auto code = static_cast<TCVLTokenOperator>(op);
    EXPECT_EQ(parser.GetFunctionHandler(code) != nullptr, functions.contains(op)) << op;
    EXPECT_EQ(parser.GetStatementHandler(code) != nullptr, statements.contains(op)) << op;
    EXPECT_EQ(parser.GetControlHandler(code) != nullptr, controls.contains(op)) << op;
  }
  // Codes that no function word leads to. Naming them keeps the check in force wherever the
  // enumeration places them.
  for (TCVLTokenOperator op : {toCASEOPTION, toCASERESULT, toEXTRACTDAY, toEXTRACTYEAR, toSUMSQUARE, toUDF}) {
    EXPECT_EQ(parser.GetFunctionHandler(op), nullptr) << op;
  }
  for (TCVLTokenOperator op : {toDELETEFILE, toGRANTPRIVILEGES, toREVOKEROLES, toRENAMEFILE}) {
    EXPECT_EQ(parser.GetStatementHandler(op), nullptr) << op;
  }
  for (TCVLTokenOperator op : {toEXECUTEIMMEDIATE, toFOR, toRETURN, toSETCACHE, toSETSTATUSMSG}) {
    EXPECT_EQ(parser.GetControlHandler(op), nullptr) << op;
  }
}

TEST(ParserCoreTest, StatementEntryChecksTheFirstWordTheTerminatorAndTheEnd) {
  struct Case {
    std::u16string Text;
    TCVLParseOptions Options;
    char16_t LineTerm;
    std::u16string Msg;  // empty: the parse succeeds
    // Where the root node stands if the parse succeeds, otherwise the position of the error.
    int32_t Line;
    int32_t Column;
  };
  const std::u16string missingList = u"Missing " + std::u16string(kStatementList);
  const std::u16string expectedList = u"Expected " + std::u16string(kStatementList) + u" but instead found ";
  // Without poRequireLineTerm the terminator may be left out, but nothing may follow it: in
  // "SELECT 1;;" the second semicolon at column 10 is the error. If something is missing at the
  // end, the error points at the last token, column 8 for "SELECT 1". A quoted "SELECT" does not
  // open a statement, although the keyword lookup alone would accept it. The INSERT row reaches
  // the real handler.
  const Case cases[] = {
      {u"SELECT * FROM t;", {}, u';', u"", 1, 1},
      {u"SELECT * FROM t", {}, u';', u"", 1, 1},
      {u"  select * from t ; -- done", {}, u';', u"", 1, 3},
      {u"\n TABLE t", {}, u';', u"", 2, 2},
      {u"SELECT 1!", {poRequireLineTerm}, u'!', u"", 1, 1},
      {u"SELECT 1; SELECT 2", {}, u';', u"Expected end of expression but instead found SELECT", 1, 11},
      {u"SELECT 1;;", {}, u';', u"Expected end of expression but instead found ;", 1, 10},
      {u"SELECT 1", {poRequireLineTerm}, u';', u"Missing ;", 1, 8},
      {u"SELECT 1;", {poRequireLineTerm}, u'!', u"Missing !", 1, 9},
      {u"CALL p()", {}, u';', expectedList + u"CALL", 1, 1},
      {u"\"SELECT\" 1", {}, u';', expectedList + u"\"SELECT\"", 1, 1},
      {u"", {}, u';', missingList, 1, 1},
      {u"  -- nothing\n", {}, u';', missingList, 2, 1},
      {u"INSERT INTO t", {}, u';', u"Missing VALUES, SELECT", 1, 13},
  };
  for (const Case& c : cases) {
    const TOutcome r = ParseStatementText(c.Text, c.Options, c.LineTerm);
    if (c.Msg.empty()) {
      ASSERT_FALSE(r.Failed) << UTF16ToUTF8(c.Text) << ": " << UTF16ToUTF8(r.Text);
      // Stops the test here, since the lines below use the tree.
      ASSERT_NE(r.Tree, nullptr);
      EXPECT_EQ(r.Tree->GetTokenOperator(), toSELECT) << UTF16ToUTF8(c.Text);
      EXPECT_EQ(r.Tree->GetLine(), c.Line) << UTF16ToUTF8(c.Text);
      EXPECT_EQ(r.Tree->GetCol(), c.Column) << UTF16ToUTF8(c.Text);
    } else {
      EXPECT_TRUE(r.Failed) << UTF16ToUTF8(c.Text);
      EXPECT_EQ(r.Code, 700);
      EXPECT_EQ(r.Msg, c.Msg) << UTF16ToUTF8(c.Text);
      EXPECT_EQ(r.Line, c.Line) << UTF16ToUTF8(c.Text);
      EXPECT_EQ(r.Column, c.Column) << UTF16ToUTF8(c.Text);
      EXPECT_EQ(r.Tree, nullptr);
    }
  }
}

TEST(ParserCoreTest, ErrorsAreRaisedThroughTheBoundExpressionWithItsFixedPosition) {
  struct Case {
    int32_t StartLine;
    int32_t StartColumn;
    int32_t Line;
    int32_t Column;
  };
  const Case cases[] = {{0, 0, 2, 3}, {10, 0, 10, 3}, {0, 7, 2, 7}, {4, 5, 4, 5}};
  for (const Case& c : cases) {
    TTestParser parser;
    TCVLTextExpr expr;
    expr.SetExpression(u"SELECT 1;\n  x");
    expr.SetStartLine(c.StartLine);
    expr.SetStartColumn(c.StartColumn);
    const TOutcome r = RunParse(parser, expr, [&] { return parser.ParseStatement({}); });
    ASSERT_TRUE(r.Failed);
    EXPECT_EQ(r.Code, 700);
    // Compares the whole text, so the position has to be the same in the words and in the fields
    // of the exception.
    EXPECT_EQ(r.Text, u"An error was found in the expression at line " +
                          ASCIIToUTF16(std::to_string(c.Line)) + u" and column " +
                          ASCIIToUTF16(std::to_string(c.Column)) +
                          u" (Expected end of expression but instead found x)");
    EXPECT_EQ(r.Line, c.Line);
    EXPECT_EQ(r.Column, c.Column);
  }
}

// A compiled expression of another kind names itself in the message.
class TTestViewExpr : public TCVLTextExpr {
 public:
  // Overrides the word that the error text puts after "in the", which is "expression" for the base
  // class.
  std::u16string GetTypeName() const override { return u"view"; }
};

TEST(ParserCoreTest, ErrorTextNamesTheKindOfExpression) {
  TTestParser parser;
  TTestViewExpr expr;
  expr.SetExpression(u"CALL p");
  const TOutcome r = RunParse(parser, expr, [&] { return parser.ParseStatement({}); });
  ASSERT_TRUE(r.Failed);
  EXPECT_TRUE(r.Text.starts_with(u"An error was found in the view at line 1 and column 1 (Expected SELECT, "))
      << UTF16ToUTF8(r.Text);
}

TEST(ParserCoreTest, RoutineEntriesRequireTheirFirstWord) {
  struct Case {
    std::u16string Word;
    // The five entries share one signature, so a single pointer type can hold each of them.
    TCVLTokenTreePtr (TCVLExprGrammar::*Entry)(TCVLParseOptions);
  };
  const Case cases[] = {
      {u"FUNCTION", &TCVLExprGrammar::ParseFunctionRoutine},
      {u"PROCEDURE", &TCVLExprGrammar::ParseProcedureRoutine},
      {u"SCRIPT", &TCVLExprGrammar::ParseScriptRoutine},
      {u"JOB", &TCVLExprGrammar::ParseJobRoutine},
      {u"TRIGGER", &TCVLExprGrammar::ParseTriggerRoutine},
  };
  for (const Case& c : cases) {
    TTestParser parser;
    TCVLTextExpr expr;
    // Captures the parser by reference, so both texts below run on the same one; the second run
    // shows that a failed parse leaves nothing behind that disturbs the next.
    const auto parse = [&] { return (parser.*c.Entry)({}); };
    expr.SetExpression(u"");
    EXPECT_EQ(RunParse(parser, expr, parse).Msg, u"Missing " + c.Word);
    // In quotes the word is an ordinary name, so the entry refuses it and the message shows it
    // with its quotes.
    expr.SetExpression(u"\"" + c.Word + u"\" x");
    EXPECT_EQ(RunParse(parser, expr, parse).Msg,
              u"Expected " + c.Word + u" but instead found \"" + c.Word + u"\"");
  }
}

// Parens(2, u"x") gives "((x))"; depth 0 gives the inner text alone.
std::u16string Parens(int Depth, std::u16string_view Inner) {
  return std::u16string(static_cast<size_t>(Depth), u'(') + std::u16string(Inner) +
         std::u16string(static_cast<size_t>(Depth), u')');
}

TEST(ParserCoreTest, NestingBeyondTheLimitIsError700AtTheOffendingToken) {
  const auto parseNested = [](std::u16string_view Text) {
    TTestParser parser;
    TCVLTextExpr expr;
    expr.SetExpression(std::u16string(Text));
    return RunParse(parser, expr, [&] {
      parser.NestedList();
      // RunParse expects a tree, but only success or failure matters here; NestedList has already
      // dropped the trees it built.
      return TCVLTokenTreePtr();
    });
  };
  // The innermost name is a level of its own.
  const TOutcome atLimit = parseNested(Parens(kMaxParseNesting - 1, u"x"));
  EXPECT_FALSE(atLimit.Failed) << UTF16ToUTF8(atLimit.Text);

  // One parenthesis more puts the name on level kMaxParseNesting + 1. As the text is one line and
  // each parenthesis takes one column, the name also stands at that column.
  const TOutcome beyond = parseNested(Parens(kMaxParseNesting, u"x"));
  ASSERT_TRUE(beyond.Failed);
  EXPECT_EQ(beyond.Code, 700);
  EXPECT_EQ(beyond.Msg, u"Invalid expression x found, expression nested too deeply");
  EXPECT_EQ(beyond.Line, 1);
  EXPECT_EQ(beyond.Column, kMaxParseNesting + 1);

  // Hostile depth fails the same way, without exhausting the stack; what
  // was built on the way down is freed.
  const TOutcome hostile = parseNested(Parens(100000, u"x"));
  ASSERT_TRUE(hostile.Failed);
  EXPECT_EQ(hostile.Msg, u"Invalid expression ( found, expression nested too deeply");
  EXPECT_EQ(hostile.Column, kMaxParseNesting + 1);

  // Levels are given back on the way up: many shallow terms in one parse.
  std::u16string many;
  // A term of three parentheses and a name takes 4 levels. If levels were kept, 2 *
  // kMaxParseNesting terms would add up to eight times the limit.
  for (int i = 0; i < 2 * kMaxParseNesting; ++i) many += Parens(3, u"x") + u" ";
  const TOutcome shallow = parseNested(many);
  EXPECT_FALSE(shallow.Failed) << UTF16ToUTF8(shallow.Text);
}

}  // namespace
}  // namespace cvl
