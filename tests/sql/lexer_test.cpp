/*
 * Checks how the lexer splits a text into tokens and which line and column it reports for them.
 * TTestLexer loads a fixed text into TCVLExprLexer and reads the first token at once, so a test
 * starts with a current token in place. Tokens collects everything up to tkEndOfText, and Show
 * turns the list into one string, which lets a table of cases be compared in a single check. The
 * later tests cover line breaks, errors, symbol checks, peeking, saved positions and captured
 * text, and they depend on the exact number of NextToken calls made before each check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexprlexer.h"

namespace cvl {
namespace {

// A lexer over a fixed text whose errors carry the bare message.
class TTestLexer : public TCVLExprLexer {
 public:
  // The text must be set before the first read. That read can already raise an error, for example
  // on an open string, so tests that expect one construct the lexer inside the try block.
  explicit TTestLexer(std::u16string_view Text) {
    ResetLexer(Text);
    NextToken();
  }

  using TCVLExprLexer::AddExpected;
  using TCVLExprLexer::CheckSymbol;
  using TCVLExprLexer::ErrorIfNotSkipSymbol;
  using TCVLExprLexer::ErrorIfNotSkipToken;
  using TCVLExprLexer::ExpectedExpression;
  using TCVLExprLexer::ExpectedToken;
  using TCVLExprLexer::GetLiteralString;
  using TCVLExprLexer::InvalidExpr;
  using TCVLExprLexer::MarkLiteral;
  using TCVLExprLexer::PeekSymbol;
  using TCVLExprLexer::PeekToken;
  using TCVLExprLexer::RestorePosition;
  using TCVLExprLexer::SavePosition;
  using TCVLExprLexer::SkipSymbol;
  using TCVLExprLexer::SkipToken;

 protected:
  // Line and column pass through unchanged, so the tests see the very numbers that the lexer
  // worked out.
  void ExpressionError(const std::u16string& Msg, int32_t Line, int32_t Column) override {
    throw ECVLException(700, Msg, Line, Column);
  }
};

// One token as the lexer reports it.
struct TTok {
  char16_t Kind;
  std::u16string Literal;
  // The value has the outer quotes removed and doubled ones folded, so the literal 'it''s' has the
  // value it's.
  std::u16string Value;
  int32_t Line;
  int32_t Column;
};

std::vector<TTok> Tokens(std::u16string_view Text) {
  TTestLexer lexer(Text);
  std::vector<TTok> result;
  while (lexer.GetToken() != tkEndOfText) {
    // The getters describe the current token, so they are read before NextToken moves on. The line
    // comes from GetTokenLine because GetLine has already moved to the last line of a token that
    // spans several.
    result.push_back({lexer.GetToken(), lexer.GetTokenAsLiteral(), lexer.GetTokenAsString(),
                      lexer.GetTokenLine(), lexer.GetColumn()});
    lexer.NextToken();
  }
  return result;
}

// Text with control characters spelled as #code, for readable failures.
std::string Printable(std::u16string_view Text) {
  std::u16string s;
  for (char16_t c : Text) {
    if (c < 32) {
      // The character is promoted to an integer here, so a line feed prints as #10.
      s += u"#" + ASCIIToUTF16(std::to_string(c));
    } else {
      s += c;
    }
  }
  return UTF16ToUTF8(s);
}

// A name abc at the start of a text shows as 1:abc=abc@1,1. Comparing such strings needs no
// equality operator on TTok, and a failure prints both lists in full.
std::string Show(const std::vector<TTok>& Toks) {
  std::string s;
  for (const TTok& t : Toks) {
    s += std::to_string(t.Kind) + ":" + Printable(t.Literal) + "=" + Printable(t.Value) + "@" +
         std::to_string(t.Line) + "," + std::to_string(t.Column) + " ";
  }
  return s;
}

TEST(LexerTest, TokenKindsValuesAndPositions) {
  struct Case {
    std::u16string Text;
    std::vector<TTok> Expected;
  };
  const Case cases[] = {
      {u"abc _x1 \u00e9t\u00e9",
       {{1, u"abc", u"abc", 1, 1}, {1, u"_x1", u"_x1", 1, 5}, {1, u"\u00e9t\u00e9", u"\u00e9t\u00e9", 1, 9}}},
      {u"'it''s'", {{3, u"'it''s'", u"it's", 1, 1}}},
      {u"''", {{3, u"''", u"", 1, 1}}},
      {u"'a\"\"b'", {{3, u"'a\"\"b'", u"a\"\"b", 1, 1}}},
      {u"\"a\"\"b\"", {{4, u"\"a\"\"b\"", u"a\"b", 1, 1}}},
      {u"\"FROM\"", {{4, u"\"FROM\"", u"FROM", 1, 1}}},
      {u"#13 #", {{5, u"#13", u"#13", 1, 1}, {5, u"#", u"#", 1, 5}}},
      {u"12abc", {{6, u"12", u"12", 1, 1}, {1, u"abc", u"abc", 1, 3}}},
      {u"12e 12.5.6 1e-2 1E+5",
       {{7, u"12e", u"12e", 1, 1},
        {7, u"12.5.6", u"12.5.6", 1, 5},
        {7, u"1e-2", u"1e-2", 1, 12},
        {7, u"1E+5", u"1E+5", 1, 17}}},
      {u"1-2", {{6, u"1", u"1", 1, 1}, {u'-', u"-", u"-", 1, 2}, {6, u"2", u"2", 1, 3}}},
      {u"12.", {{7, u"12.", u"12.", 1, 1}}},
      {u"1e2e+3+4", {{7, u"1e2e+3", u"1e2e+3", 1, 1}, {u'+', u"+", u"+", 1, 7}, {6, u"4", u"4", 1, 8}}},
      {u"1.5-2", {{7, u"1.5", u"1.5", 1, 1}, {u'-', u"-", u"-", 1, 4}, {6, u"2", u"2", 1, 5}}},
      {u".5 .5.6 .e",
       {{7, u".5", u".5", 1, 1},
        {7, u".5", u".5", 1, 4},
        {7, u".6", u".6", 1, 6},
        {u'.', u".", u".", 1, 9},
        {1, u"e", u"e", 1, 10}}},
      {u".5e-3", {{7, u".5e-3", u".5e-3", 1, 1}}},
      {u"X'0A1B' x'' Xyz x",
       {{8, u"'0A1B'", u"0A1B", 1, 2},
        {8, u"''", u"", 1, 10},
        {1, u"Xyz", u"Xyz", 1, 13},
        {1, u"x", u"x", 1, 17}}},
      {u"a.b", {{1, u"a", u"a", 1, 1}, {u'.', u".", u".", 1, 2}, {1, u"b", u"b", 1, 3}}},
      {u"<>=||",
       {{u'<', u"<", u"<", 1, 1},
        {u'>', u">", u">", 1, 2},
        {u'=', u"=", u"=", 1, 3},
        {u'|', u"|", u"|", 1, 4},
        {u'|', u"|", u"|", 1, 5}}},
      {u"\u0100\u00d7", {{0x100, u"\u0100", u"\u0100", 1, 1}, {0xd7, u"\u00d7", u"\u00d7", 1, 2}}},
      {std::u16string(u"a\0\tb", 4), {{1, u"a", u"a", 1, 1}, {1, u"b", u"b", 1, 4}}},
      {u"a--b", {{1, u"a", u"a", 1, 1}}},
      {u"a/*x*/b", {{1, u"a", u"a", 1, 1}, {1, u"b", u"b", 1, 7}}},
      {u"a/**/-/*/**/b", {{1, u"a", u"a", 1, 1}, {u'-', u"-", u"-", 1, 6}, {1, u"b", u"b", 1, 13}}},
      {u"1--2\n-3", {{6, u"1", u"1", 1, 1}, {u'-', u"-", u"-", 2, 1}, {6, u"3", u"3", 2, 2}}},
      {u"", {}},
      {u"  -- only a comment", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Tokens(c.Text)), Show(c.Expected)) << Printable(c.Text);
  }
}

TEST(LexerTest, LineBreaksCrLfAndCrLfEachCountOnce) {
  struct Case {
    std::u16string Text;
    std::vector<TTok> Expected;
  };
  const Case cases[] = {
      // In blanks.
      {u"a\rb\nc\r\nd\n\re\r\r f",
       {{1, u"a", u"a", 1, 1},
        {1, u"b", u"b", 2, 1},
        {1, u"c", u"c", 3, 1},
        {1, u"d", u"d", 4, 1},
        {1, u"e", u"e", 6, 1},
        {1, u"f", u"f", 8, 2}}},
      // In line and block comments.
      {u"-- c\r\nx /*\r\n\n\r*/ y", {{1, u"x", u"x", 2, 1}, {1, u"y", u"y", 5, 4}}},
      // In strings and byte strings; the token keeps the line it starts on.
      {u"'a\r\nb' c X'\n' d",
       {{3, u"'a\r\nb'", u"a\r\nb", 1, 1},
        {1, u"c", u"c", 2, 4},
        {8, u"'\n'", u"\n", 2, 7},
        {1, u"d", u"d", 3, 3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Tokens(c.Text)), Show(c.Expected)) << Printable(c.Text);
  }

  // The read line moves to the line on which a multi-line token ends.
  TTestLexer lexer(u"'a\r\n\rb'");
  EXPECT_EQ(lexer.GetTokenLine(), 1);
  EXPECT_EQ(lexer.GetLine(), 3);
}

TEST(LexerTest, ColumnAtEndOfTextIsThatOfTheLastCharacter) {
  struct Case {
    std::u16string Text;
    int32_t Line;
    int32_t Column;
  };
  // Trailing blanks count, so "ab  " ends at column 4. An empty text, or one that ends with a line
  // break, has no character on its last line and reports column 1.
  const Case cases[] = {
      {u"SELECT a FROM", 1, 13}, {u"ab  ", 1, 4}, {u"a\n", 2, 1}, {u"a\r\n  bc", 2, 4}, {u"", 1, 1},
  };
  for (const Case& c : cases) {
    TTestLexer lexer(c.Text);
    while (lexer.GetToken() != tkEndOfText) lexer.NextToken();
    EXPECT_EQ(lexer.GetLine(), c.Line) << Printable(c.Text);
    EXPECT_EQ(lexer.GetColumn(), c.Column) << Printable(c.Text);
    // Reading on at the end stays at the end.
    EXPECT_EQ(lexer.NextToken(), tkEndOfText);
    EXPECT_EQ(lexer.GetColumn(), c.Column) << Printable(c.Text);
  }
}

// The message, line and column of the error that reading all of Text raises.
struct TLexError {
  std::u16string Msg;
  int32_t Line;
  int32_t Column;
};

// Constructing the lexer belongs inside the try block because it reads the first token.
TLexError ReadAllError(std::u16string_view Text) {
  try {
    TTestLexer lexer(Text);
    while (lexer.GetToken() != tkEndOfText) lexer.NextToken();
  } catch (const ECVLException& e) {
    return {e.GetErrorMsg(), e.GetErrorLine(), e.GetErrorColumn()};
  }
  // Line and column 0 match no expected case, so a text that raises nothing fails the comparison.
  return {u"(no error)", 0, 0};
}

TEST(LexerTest, UnterminatedTokensReportMissingAtTheirPosition) {
  struct Case {
    std::u16string Text;
    std::u16string Msg;
    int32_t Line;
    int32_t Column;
  };
  const Case cases[] = {
      // Strings and byte strings: the line where the text ends, the column
      // where the token starts.
      {u"'abc", u"Missing '", 1, 1},
      {u"x = 'ab\ncd", u"Missing '", 2, 5},
      {u"'it''", u"Missing '", 1, 1},
      {u"a X'12", u"Missing '", 1, 4},
      // Quoted names: at the line break or at the end of the text.
      {u"\"ab\ncd\"", u"Missing \"", 1, 4},
      {u"  \"ab\r", u"Missing \"", 1, 6},
      {u"\"ab", u"Missing \"", 1, 3},
      // Block comments: at the end of the text.
      {u"a /* x", u"Missing /", 1, 6},
      {u"a /* x\n", u"Missing /", 2, 1},
      {u"/*/", u"Missing /", 1, 3},
  };
  for (const Case& c : cases) {
    const TLexError e = ReadAllError(c.Text);
    EXPECT_EQ(e.Msg, c.Msg) << Printable(c.Text);
    EXPECT_EQ(e.Line, c.Line) << Printable(c.Text);
    EXPECT_EQ(e.Column, c.Column) << Printable(c.Text);
  }
}

TEST(LexerTest, SymbolChecksMatchOnlyUnquotedNamesIgnoringCase) {
  for (const char16_t* text : {u"from", u"From", u"FROM"}) {
    TTestLexer lexer(text);
    EXPECT_TRUE(lexer.CheckSymbol(u"FROM")) << UTF16ToUTF8(text);
  }
  // A quoted name or a string with the same letters is not the keyword, which lets a column be
  // called "FROM". The other texts differ in length or just in the first or last letter.
  for (const char16_t* text : {u"\"FROM\"", u"'FROM'", u"FROMA", u"FRO", u"xROM", u"FROx"}) {
    TTestLexer lexer(text);
    EXPECT_FALSE(lexer.CheckSymbol(u"FROM")) << UTF16ToUTF8(text);
  }
  // A keyword given as a view compares as a literal does; its trailing
  // blanks are ignored (as SameString ignores them), and letters above 127
  // fold by the engine's case map.
  struct Case {
    std::u16string_view Text;
    std::u16string_view Keyword;
    bool Equal;
  };
  const Case cases[] = {
      {u"from", u"FROM", true},   {u"from", u"FROM  ", true},         {u"from", u"FRO", false},
      {u"from", u"", false},      {u"caf\u00e9", u"CAF\u00c9", true}, {u"caf\u00e9", u"CAFE", false},
      {u"from2", u"FROM2", true},
  };
  for (const Case& c : cases) {
    TTestLexer lexer(c.Text);
    EXPECT_EQ(lexer.CheckSymbol(c.Keyword), c.Equal) << UTF16ToUTF8(c.Text) << " " << UTF16ToUTF8(c.Keyword);
  }
}

TEST(LexerTest, PeekLeavesThePositionAndSkipAdvancesOnlyOnAMatch) {
  TTestLexer lexer(u"a (\nb");
  // Peeking looks at the token after the current one, so the parenthesis is found while a, the
  // current token, is not.
  EXPECT_TRUE(lexer.PeekToken(u'('));
  EXPECT_FALSE(lexer.PeekSymbol(u"a"));
  EXPECT_TRUE(lexer.CheckSymbol(u"a"));
  EXPECT_EQ(lexer.GetTokenPos(), 1);

  // Skipping tests the current token instead. A failed skip must leave it in place, or the next
  // check would no longer find a.
  EXPECT_FALSE(lexer.SkipToken(u'('));
  EXPECT_TRUE(lexer.SkipSymbol(u"A"));
  EXPECT_TRUE(lexer.PeekSymbol(u"B"));
  EXPECT_EQ(lexer.GetLine(), 1);
  EXPECT_TRUE(lexer.SkipToken(u'('));
  EXPECT_EQ(lexer.GetLine(), 2);
  EXPECT_EQ(lexer.GetColumn(), 1);

  // A peek whose read fails restores the position before the error passes.
  TTestLexer broken(u"a 'open");
  EXPECT_THROW(broken.PeekToken(tkString), ECVLException);
  EXPECT_TRUE(broken.CheckSymbol(u"a"));
  EXPECT_EQ(broken.GetColumn(), 1);
  EXPECT_EQ(broken.GetLine(), 1);
}

TEST(LexerTest, SavedPositionSurvivesPeeking) {
  TTestLexer lexer(u"a\nb c");
  lexer.SavePosition();
  lexer.NextToken();
  EXPECT_TRUE(lexer.PeekSymbol(u"c"));
  lexer.NextToken();
  EXPECT_EQ(lexer.GetLine(), 2);
  lexer.RestorePosition();
  EXPECT_TRUE(lexer.CheckSymbol(u"a"));
  EXPECT_EQ(lexer.GetLine(), 1);
  EXPECT_EQ(lexer.GetColumn(), 1);
}

TEST(LexerTest, ErrorMessagesNameTheTokenAsWritten) {
  enum { kExpectedToken, kExpectedExpression, kInvalidExpr };
  struct Case {
    std::u16string Text;
    int Reads;  // tokens read before the error routine is called
    int Routine;
    std::u16string Msg;
    int32_t Line;
    int32_t Column;
  };
  // The position is that of the token found: one read in the second text makes "q" current at 2,
  // 1. At the end of the text nothing was found, so the message says Missing and the position is
  // that of the last character, column 4 for "abc ".
  const Case cases[] = {
      {u"  'it''s'", 0, kExpectedToken, u"Expected ) but instead found 'it''s'", 1, 3},
      {u"a\n\"q\"", 1, kExpectedToken, u"Expected ) but instead found \"q\"", 2, 1},
      {u"", 0, kExpectedToken, u"Missing )", 1, 1},
      {u"abc ", 1, kExpectedToken, u"Missing )", 1, 4},
      {u"ORDER\n  12e5", 1, kExpectedExpression, u"Expected BY but instead found 12e5", 2, 3},
      {u"ORDER", 1, kExpectedExpression, u"Missing BY", 1, 5},
      {u"SUM(", 0, kInvalidExpr, u"Invalid expression SUM found, aggregate functions not allowed", 1, 1},
  };
  for (const Case& c : cases) {
    try {
      TTestLexer lexer(c.Text);
      // The constructor has read the first token already, so one read makes the second token
      // current.
      for (int i = 0; i < c.Reads; ++i) lexer.NextToken();
      if (c.Routine == kExpectedToken) lexer.ExpectedToken(u')');
      if (c.Routine == kExpectedExpression) lexer.ExpectedExpression(u"BY");
      // The two routines above raise and leave the block, so this call is meant for the
      // kInvalidExpr case. Should one of them return, the message from here would not match the
      // expected one.
      lexer.InvalidExpr(u"aggregate functions not allowed");
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorMsg(), c.Msg) << Printable(c.Text);
      EXPECT_EQ(e.GetErrorLine(), c.Line) << Printable(c.Text);
      EXPECT_EQ(e.GetErrorColumn(), c.Column) << Printable(c.Text);
    }
  }

  TTestLexer lexer(u"GROUP x");
  // A match also moves past GROUP, so x is the token that the next check finds in place of the
  // comma.
  EXPECT_NO_THROW(lexer.ErrorIfNotSkipSymbol(u"group"));
  try {
    lexer.ErrorIfNotSkipToken(u',');
    ADD_FAILURE() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(), u"Expected , but instead found x");
  }

  // The separator goes only between entries, so the first word is added without a comma.
  std::u16string list;
  TTestLexer::AddExpected(list, u"SELECT");
  TTestLexer::AddExpected(list, u"TABLE");
  EXPECT_EQ(list, u"SELECT, TABLE");
}

TEST(LexerTest, CapturesNestAndIncludeBlanksAndCommentsBeforeTheCurrentToken) {
  TTestLexer lexer(u"x (SELECT a /* c */ FROM (SELECT b) ) y");
  lexer.NextToken();  // (
  lexer.NextToken();  // SELECT
  // Marks nest: each GetLiteralString closes the latest open one, so the inner capture is read
  // first and the outer one still starts at the first SELECT.
  lexer.MarkLiteral();
  for (int i = 0; i < 4; ++i) lexer.NextToken();  // a FROM ( SELECT
  lexer.MarkLiteral();
  lexer.NextToken();  // b
  lexer.NextToken();  // )
  // The capture stops where the current token starts, so the closing parenthesis is left out.
  EXPECT_EQ(lexer.GetLiteralString(), u"SELECT b");
  lexer.NextToken();  // the outer )
  // The blank before the outer parenthesis belongs to the text, as do the comment and the whole
  // inner query.
  EXPECT_EQ(lexer.GetLiteralString(), u"SELECT a /* c */ FROM (SELECT b) ");
  lexer.NextToken();  // end
  // No token is read between marking and capturing, so the text starts and ends at the same place
  // and is empty.
  lexer.MarkLiteral();
  EXPECT_EQ(lexer.GetLiteralString(), u"");
}

}  // namespace
}  // namespace cvl
