/*
 * These tests turn expression text into a token tree with ParseExpression and compare either the
 * printed tree or the reported error with what is expected. Table-driven tests pass their cases to
 * ExpectShapes for texts that must parse and to ExpectErrors for texts that must be refused. The
 * shape checks depend on the text DumpTree produces, so the first test checks that printer on
 * trees built by hand. Where a dump would be too long or would not show enough, tests walk the
 * returned tree directly, as they do for long chains and sub-queries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprtoken.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl {
namespace {

using test::DumpTree;
using test::U8;

using TParsed = test::TExprParsed;
using test::ParseExpression;

// Option sets of the tables.
constexpr TCVLParseOptions kNone{};
// The qualifier option is here so that t.* can be parsed as well as a bare *. With the qualifier
// option alone, the refusal table expects the star in t.* to be rejected.
constexpr TCVLParseOptions kAll{poAllowAllColumns, poAllowTableQualifier};
constexpr TCVLParseOptions kContains{poAllowContains};
constexpr TCVLParseOptions kRows{poAllowRowValues};
// Forcing needs the allowing option beside it: with poForceRowValues alone, even (a) is refused at
// its closing parenthesis.
constexpr TCVLParseOptions kForceRows{poAllowRowValues, poForceRowValues};
constexpr TCVLParseOptions kQualified{poAllowTableQualifier};

// One text that must parse. Dump is compared as a whole string, so a changed data type, length or
// parenthesis mark fails the case just as a changed tree shape does. Positions are left out of
// these dumps.
struct TShapeCase {
  std::u16string Text;
  TCVLParseOptions Options;
  std::string Dump;
};

// The checks are EXPECT, not ASSERT, so one bad case does not hide the ones after it. Each failure
// carries the case's text, because the line number in the report is the same for the whole table.
void ExpectShapes(const std::vector<TShapeCase>& Cases) {
  for (const TShapeCase& c : Cases) {
    const TParsed r = ParseExpression(c.Text, c.Options);
    EXPECT_FALSE(r.Failed) << U8(c.Text) << ": " << U8(r.Msg);
    EXPECT_EQ(r.Dump, c.Dump) << U8(c.Text);
  }
}

struct TErrorCase {
  std::u16string Text;
  TCVLParseOptions Options;
  std::u16string Msg;
  int32_t Line;
  int32_t Column;
};

// Every refusal in the table must carry code 700, so the code is fixed here and is no field of the
// case. If a text parses after all, the failure message prints the tree it gave.
void ExpectErrors(const std::vector<TErrorCase>& Cases) {
  for (const TErrorCase& c : Cases) {
    const TParsed r = ParseExpression(c.Text, c.Options);
    EXPECT_TRUE(r.Failed) << U8(c.Text) << " gave " << r.Dump;
    EXPECT_EQ(r.Code, 700) << U8(c.Text);
    EXPECT_EQ(r.Msg, c.Msg) << U8(c.Text);
    EXPECT_EQ(r.Line, c.Line) << U8(c.Text);
    EXPECT_EQ(r.Column, c.Column) << U8(c.Text);
  }
}

// The tree printer itself: every field it shows, empty slots, operands and
// a tree deeper than any recursion could print.
TEST(ParseExprTest, TreeDumpShowsFieldsSlotsAndOperands) {
  // A null tree prints the same mark as an empty operand or argument slot.
  EXPECT_EQ(DumpTree(nullptr), "-");

  // Only the root is held by a TCVLTokenTreePtr. The nodes below it are handed over as raw
  // pointers and are not deleted here, so the tree has to release them.
  TCVLTokenTreePtr add(new TCVLExprToken());
  add->SetTokenType(ttBINARY);
  add->SetTokenOperator(toADD);
  add->SetParentheses(true);
  add->SetLine(2);
  add->SetCol(7);
  TCVLExprToken* column = new TCVLExprToken();
  column->SetTokenType(ttCOLUMNREF);
  column->SetName(u"a");
  column->SetSourceName(u"t");
  add->SetLeftToken(column);
  // Two argument slots with nothing in them print as [-, -]. Parsed column references have the
  // same two slots, which is why the COL macro ends that way.
  column->SetNumArguments(2);
  TCVLExprToken* constant = new TCVLExprToken();
  constant->SetTokenType(ttCONST);
  // The printer doubles a quote inside a constant, so it's appears as 'it''s'. The length of 4 set
  // below is printed as stored and does not count the doubled quote.
  constant->SetTokenConstant(u"it's");
  constant->SetDataType(1);
  constant->SetLength(4);
  constant->SetTokenID(3);
  add->SetRightToken(constant);
  EXPECT_EQ(DumpTree(add.get()),
            "BINARY:ADD paren {COLUMNREF src=t name=a [-, -], CONST 'it''s' dt=1 len=4 id=3}");
  // With the second argument true, the position follows the type and operator directly as
  // @line:column. The first 15 characters are enough to cover it: 10 for BINARY:ADD, 4 for @2:7
  // and the space.
  EXPECT_EQ(DumpTree(add.get(), true).substr(0, 15), "BINARY:ADD@2:7 ");

  // Only a right operand; then arguments after the operands.
  TCVLTokenTreePtr neg(new TCVLExprToken());
  // The missing left operand must still print as a dash, or the right operand would look like the
  // left one. The right operand is a fresh node, which prints as NONE, and the null argument shows
  // as [-] after the operands.
  neg->SetTokenType(ttUNARY);
  neg->SetTokenOperator(toNEGATE);
  neg->SetRightToken(new TCVLExprToken());
  neg->AddArgument(nullptr);
  neg->SetPosition(4);
  EXPECT_EQ(DumpTree(neg.get()), "UNARY:NEGATE pos=4 {-, NONE} [-]");

  // A chain of 30,000 NOT nodes prints without deep recursion.
  TCVLTokenTreePtr chain(new TCVLExprToken());
  // The smart pointer keeps the root while this raw pointer moves to the newest node, so each step
  // adds one level without walking the chain again.
  TCVLExprToken* tail = chain.get();
  for (int i = 0; i < 30000; ++i) {
    TCVLExprToken* next = new TCVLExprToken();
    next->SetTokenType(ttUNARY);
    next->SetTokenOperator(toNOT);
    tail->SetLeftToken(next);
    tail = next;
  }
  const std::string text = DumpTree(chain.get());
  EXPECT_EQ(text.substr(0, 24), "NONE {UNARY:NOT {UNARY:N");
  // A node opens a brace only if it has an operand. The root and the first 29,999 NOT nodes each
  // have one and the last NOT has none, which makes 30,000 braces for 30,001 nodes.
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 30000);
  // This is the innermost end of the chain: the last NOT prints without braces, and each level
  // around it then adds its empty right operand and closing brace.
  EXPECT_NE(text.find("UNARY:NOT, -}, -}"), std::string::npos);
  EXPECT_TRUE(text.ends_with(", -}, -}"));
}

// Column references as the tables below print them.
#define COL(n) "COLUMNREF name=" n " [-, -]"

// The braces in the dumps show the grouping: a - b - c must give SUB over SUB(a, b) and c, not the
// reverse. NOT binds more loosely than =, so NOT a = b negates the whole comparison, but more
// tightly than OR. The || operator becomes an ADD node on the same level as +, and a unary plus
// leaves no node at all.
TEST(ParseExprTest, OperatorsBindByPrecedenceAndAssociateLeft) {
  // Arithmetic nodes copy their type from the left operand. In 1 + a * 2 the ADD takes dt=6 from
  // the constant 1, while the MUL starts with column a, which has no type yet, and so prints none.
  // Comparison and logical nodes get dt=4 whatever their operands are.
  ExpectShapes({
      {u"a OR b AND c", kNone, "BINARY:OR dt=4 {" COL("a") ", BINARY:AND dt=4 {" COL("b") ", " COL("c") "}}"},
      {u"a AND b OR c", kNone, "BINARY:OR dt=4 {BINARY:AND dt=4 {" COL("a") ", " COL("b") "}, " COL("c") "}"},
      {u"a - b - c", kNone, "BINARY:SUB {BINARY:SUB {" COL("a") ", " COL("b") "}, " COL("c") "}"},
      {u"a + b * c", kNone, "BINARY:ADD {" COL("a") ", BINARY:MUL {" COL("b") ", " COL("c") "}}"},
      {u"a mod b / c", kNone, "BINARY:DIV {BINARY:MOD {" COL("a") ", " COL("b") "}, " COL("c") "}"},
      {u"(a + b) * c", kNone, "BINARY:MUL {BINARY:ADD paren {" COL("a") ", " COL("b") "}, " COL("c") "}"},
      {u"NOT a = b", kNone, "UNARY:NOT dt=4 {BINARY:EQ dt=4 {" COL("a") ", " COL("b") "}, -}"},
      {u"not a or b", kNone, "BINARY:OR dt=4 {UNARY:NOT dt=4 {" COL("a") ", -}, " COL("b") "}"},
      {u"a || b + c", kNone, "BINARY:ADD {BINARY:ADD {" COL("a") ", " COL("b") "}, " COL("c") "}"},
      // The left operand's type at the time the node is built.
      {u"1 + a * 2", kNone, "BINARY:ADD dt=6 {CONST '1' dt=6, BINARY:MUL {" COL("a") ", CONST '2' dt=6}}"},
      {u"'x' || 1.5 - a", kNone,
       "BINARY:SUB dt=1 {BINARY:ADD dt=1 {CONST 'x' dt=1 len=1, CONST '1.5' dt=8}, " COL("a") "}"},
      {u"-a * +b", kNone, "BINARY:MUL {UNARY:NEGATE {" COL("a") ", -}, " COL("b") "}"},
      {u"a + b = c - d", kNone,
       "BINARY:EQ dt=4 {BINARY:ADD {" COL("a") ", " COL("b") "}, BINARY:SUB {" COL("c") ", " COL("d") "}}"},
  });
}

// Two-character comparison operators are put together from separate tokens, so blanks or a comment
// may stand between the characters. The extended operators keep their operands in the argument
// list instead of the left and right slots, with the tested value first. That is why x IN () still
// has one argument, and why IS NULL carries its NULL constant as a second one.
TEST(ParseExprTest, ComparisonsAndExtendedOperators) {
  // In a BETWEEN 1 AND b + 2 AND c, the first AND belongs to BETWEEN, the upper bound takes the
  // whole sum b + 2, and only the second AND becomes a logical node. If the bound were parsed as a
  // full logical expression, it would swallow c as well.
  ExpectShapes({
      {u"a < > b", kNone, "BINARY:NE dt=4 {" COL("a") ", " COL("b") "}"},
      {u"a >< b", kNone, "BINARY:NE dt=4 {" COL("a") ", " COL("b") "}"},
      {u"a < = b", kNone, "BINARY:LE dt=4 {" COL("a") ", " COL("b") "}"},
      {u"a>/*x*/=b", kNone, "BINARY:GE dt=4 {" COL("a") ", " COL("b") "}"},
      {u"a < b", kNone, "BINARY:LT dt=4 {" COL("a") ", " COL("b") "}"},
      {u"a > b", kNone, "BINARY:GT dt=4 {" COL("a") ", " COL("b") "}"},
      {u"a BETWEEN 1 AND b + 2 AND c", kNone,
       "BINARY:AND dt=4 {EXTBINARY:BETWEEN dt=4 [" COL("a") ", CONST '1' dt=6, BINARY:ADD {" COL(
           "b") ", CONST '2' dt=6}], " COL("c") "}"},
      {u"a not between 1 and 2", kNone,
       "EXTBINARY:NOTBETWEEN dt=4 [" COL("a") ", CONST '1' dt=6, CONST '2' dt=6]"},
      {u"a LIKE 'x%'", kNone, "EXTBINARY:LIKE dt=4 [" COL("a") ", CONST 'x%' dt=1 len=2]"},
      {u"a NOT LIKE 'x%' ESCAPE '\\'", kNone,
       "EXTBINARY:NOTLIKE dt=4 [" COL("a") ", CONST 'x%' dt=1 len=2, CONST '\\' dt=1 len=1]"},
      {u"x IN ()", kNone, "EXTBINARY:IN dt=4 [" COL("x") "]"},
      {u"x NOT IN (1, y - 1)", kNone,
       "EXTBINARY:NOTIN dt=4 [" COL("x") ", CONST '1' dt=6, BINARY:SUB {" COL("y") ", CONST '1' dt=6}]"},
      {u"a IS NULL", kNone, "EXTBINARY:ISNULL dt=4 [" COL("a") ", CONST 'NULL']"},
      {u"a is not null", kNone, "EXTBINARY:ISNOTNULL dt=4 [" COL("a") ", CONST 'NULL']"},
      {u"a CONTAINS 'x'", kContains, "EXTBINARY:CONTAINS dt=4 [" COL("a") ", CONST 'x' dt=1 len=1]"},
      {u"a CONTAINS ANY b", kContains, "EXTBINARY:CONTAINSANY dt=4 [" COL("a") ", " COL("b") "]"},
      {u"a DOES NOT CONTAIN 'x'", kContains,
       "EXTBINARY:NOTCONTAINS dt=4 [" COL("a") ", CONST 'x' dt=1 len=1]"},
      {u"a does not contain any 'x'", kContains,
       "EXTBINARY:NOTCONTAINSANY dt=4 [" COL("a") ", CONST 'x' dt=1 len=1]"},
      // The escape and the CONTAINS operand are single values: what follows
      // is left to the caller.
      {u"a LIKE b ESCAPE c OR d", kNone,
       "BINARY:OR dt=4 {EXTBINARY:LIKE dt=4 [" COL("a") ", " COL("b") ", " COL("c") "], " COL("d") "}"},
  });
}

// Integers change type by size: dt=6 up to 2147483647, dt=7 from 2147483648, and dt=8 at
// 9223372036854775808, one more than a signed 64-bit integer can hold. A minus sign does not
// change the choice, so -2147483648 has dt=7 like its unsigned form. A point or an exponent gives
// dt=8 at once.
TEST(ParseExprTest, ConstantsAreTypedByTheirLiterals) {
  // Lengths count the value, not its spelling: 'it''s' has 4 characters, and X'0A1B' has length 2
  // although its text keeps four hex digits. For intervals, st covers the whole range of the
  // qualifier: DAY TO SECOND has 240 in the next test, MSECOND has 8, and DAY TO MSECOND has their
  // sum, 248.
  ExpectShapes({
      {u"5", kNone, "CONST '5' dt=6"},
      {u"-5", kNone, "CONST '-5' dt=6"},
      {u"2147483647", kNone, "CONST '2147483647' dt=6"},
      {u"2147483648", kNone, "CONST '2147483648' dt=7"},
      {u"-2147483648", kNone, "CONST '-2147483648' dt=7"},
      {u"9223372036854775808", kNone, "CONST '9223372036854775808' dt=8"},
      {u"12.5", kNone, "CONST '12.5' dt=8"},
      {u"1E3", kNone, "CONST '1E3' dt=8"},
      {u".5", kNone, "CONST '.5' dt=8"},
      {u"-1e-2", kNone, "CONST '-1e-2' dt=8"},
      {u"'abc'", kNone, "CONST 'abc' dt=1 len=3"},
      {u"''", kNone, "CONST dt=1"},
      {u"'it''s'", kNone, "CONST 'it''s' dt=1 len=4"},
      // A sign folds into an unsigned number only; other constants are negated.
      {u"-'abc'", kNone, "UNARY:NEGATE {CONST 'abc' dt=1 len=3, -}"},
      {u"-(-5)", kNone, "UNARY:NEGATE {CONST '-5' dt=6 paren, -}"},
      {u"-(5)", kNone, "CONST '-5' dt=6 paren"},
      {u"X'0A1B'", kNone, "CONST '0A1B' dt=2 len=2"},
      {u"#65", kNone, "CONST 'A' dt=1 len=1"},
      {u"TRUE", kNone, "CONST 'TRUE' dt=4"},
      {u"false", kNone, "CONST 'false' dt=4"},
      {u"Null", kNone, "CONST 'Null'"},
      {u"NaN", kNone, "CONST 'NaN' dt=8"},
      {u"DATE '2024-01-31'", kNone, "CONST '2024-01-31' dt=10"},
      {u"time '10:30'", kNone, "CONST '10:30' dt=11"},
      {u"TIMESTAMP '2024-01-31 10:30'", kNone, "CONST '2024-01-31 10:30' dt=12"},
      {u"-DATE '2024-01-31'", kNone, "UNARY:NEGATE {CONST '2024-01-31' dt=10, -}"},
      {u"-NaN", kNone, "UNARY:NEGATE {CONST 'NaN' dt=8, -}"},
      {u"INTERVAL '1-6' YEAR TO MONTH", kNone, "CONST '1-6' dt=13 st=6"},
      {u"INTERVAL '3' MONTH", kNone, "CONST '3' dt=13 st=2"},
      {u"INTERVAL '5' DAY", kNone, "CONST '5' dt=14 st=128"},
      {u"INTERVAL '5 10:00:00.5' DAY TO MSECOND", kNone, "CONST '5 10:00:00.5' dt=14 st=248"},
      {u"INTERVAL '1:30' hour to minute", kNone, "CONST '1:30' dt=14 st=96"},
      {u"INTERVAL '1.5' SECOND TO MSECOND", kNone, "CONST '1.5' dt=14 st=24"},
      {u"INTERVAL '7' MSECOND", kNone, "CONST '7' dt=14 st=8"},
  });
}

// Quoting turns a word into a plain name, so "SUM" after a qualifier is a column and no function.
// A subscript fills the first of a column's two argument slots, wrapped in a CLAUSE node. A comma
// inside parentheses makes a row value; a single element in parentheses stays an ordinary
// expression unless row values are forced.
TEST(ParseExprTest, NamesParametersRowValuesAndIntervalDifferences) {
  // An interval qualifier after a parenthesised subtraction rewrites the finished node: SUB
  // becomes SUBINTERVAL and takes its dt and st from the qualifier, not from its operands.
  ExpectShapes({
      {u"-a", kNone, "UNARY:NEGATE {" COL("a") ", -}"},
      {u"-(a)", kNone, "UNARY:NEGATE {COLUMNREF name=a paren [-, -], -}"},
      {u"\"Table\"", kNone, COL("Table")},
      {u"\"a b\"", kNone, COL("a b")},
      {u"t.a", kQualified, "COLUMNREF src=t name=a [-, -]"},
      {u"\"t\".\"SUM\"", kQualified, "COLUMNREF src=t name=SUM [-, -]"},
      {u"a[i + 1]", kNone, "COLUMNREF name=a [CLAUSE [BINARY:ADD {" COL("i") ", CONST '1' dt=6}], -]"},
      {u"*", kAll, COL("*")},
      {u"t.*", kAll, "COLUMNREF src=t name=* [-, -]"},
      {u"?", TCVLParseOptions{poAllowParameters}, "DYNPARAMREF"},
      {u"f(a, 1)", kNone, "FUNCREF:UDF name=f [" COL("a") ", CONST '1' dt=6]"},
      {u"f()", kNone, "FUNCREF:UDF name=f"},
      {u"(d1 - d2) DAY", kNone, "BINARY:SUBINTERVAL dt=14 st=128 paren {" COL("d1") ", " COL("d2") "}"},
      {u"(d1 - d2) DAY TO SECOND", kNone,
       "BINARY:SUBINTERVAL dt=14 st=240 paren {" COL("d1") ", " COL("d2") "}"},
      {u"(d1 - d2) YEAR TO MONTH", kNone,
       "BINARY:SUBINTERVAL dt=13 st=6 paren {" COL("d1") ", " COL("d2") "}"},
      {u"(a, b)", kRows, "ROWVALUE [" COL("a") ", " COL("b") "]"},
      {u"(a)", kForceRows, "ROWVALUE [" COL("a") "]"},
      {u"(a)", kRows, "COLUMNREF name=a paren [-, -]"},
      {u"((a, b))", kRows, "ROWVALUE paren [" COL("a") ", " COL("b") "]"},
      {u"(a, (b + 1))", kRows, "ROWVALUE [" COL("a") ", BINARY:ADD paren {" COL("b") ", CONST '1' dt=6}]"},
  });
  // A date difference followed by a qualifier only when it is a subtraction.
  const TParsed sum = ParseExpression(u"(d1 + d2) DAY");
  // After a sum the qualifier is not consumed, so the expression is complete at the closing
  // parenthesis and DAY is reported as left over.
  EXPECT_EQ(sum.Msg, u"Expected end of expression but instead found DAY");
  // The elements of a row value are no row values themselves.
  EXPECT_EQ(ParseExpression(u"(a, (b, c))", kRows).Msg,
            u"Invalid expression , found, row values not allowed");
  // Extra parentheses do not lift the ban inside an element, although ((a, b)) at the top level is
  // accepted. The restriction therefore has to be passed down through nested parentheses.
  EXPECT_EQ(ParseExpression(u"(a, ((b, c)))", kRows).Msg,
            u"Invalid expression , found, row values not allowed");
}

TEST(ParseExprTest, TableQualifierIsDroppedOnlyForRemoteColumns) {
  // Both calls use kNone, so the third argument alone decides the outcome. For a remote column the
  // qualifier is read and discarded, and the dump shows no src.
  const TParsed remote = ParseExpression(u"t.a", kNone, true);
  EXPECT_FALSE(remote.Failed) << U8(remote.Msg);
  EXPECT_EQ(remote.Dump, COL("a"));
  const TParsed local = ParseExpression(u"t.a", kNone, false);
  EXPECT_EQ(local.Msg, u"Invalid expression . found, table qualifier not allowed");
  // The error stands at the dot, which is the token that makes t a qualifier, and not at t itself.
  EXPECT_EQ(local.Column, 2);
}

// The fourth argument of ParseExpression adds positions to the dump.
TEST(ParseExprTest, NodesTakeThePositionOfTheTokenCurrentWhenTheyAreMade) {
  // Operator nodes of the loop levels stand at the first token of their
  // right operand; a function call at its keyword.
  const TParsed r = ParseExpression(u"a +\n  b * ABS(c)", kNone, false, true);
  EXPECT_EQ(r.Dump,
            "BINARY:ADD@2:3 {COLUMNREF@1:1 name=a [-, -], BINARY:MUL@2:7 {COLUMNREF@2:3 name=b [-, -], "
            "FUNCREF:ABS@2:7 [COLUMNREF@2:11 name=c [-, -]]}}");
  const TParsed rows = ParseExpression(u" ( a,b )", kRows, false, true);
  // The row value is made after its opening parenthesis has been passed, so it shares column 4
  // with its first element instead of standing at column 2.
  EXPECT_EQ(rows.Dump, "ROWVALUE@1:4 [COLUMNREF@1:4 name=a [-, -], COLUMNREF@1:6 name=b [-, -]]");
}

// The messages come in three forms. "Expected ... but instead found" names a token that does not
// fit, "Missing" is used when the text has run out, and "Invalid expression ... found" marks
// something the options or the context do not allow. Comparisons do not chain, so the second = in
// a = b = c is simply left over.
TEST(ParseExprTest, RefusalsNameTheTokenAndItsPosition) {
  // With poCheckForNotNull, the NOT in a NOT NULL is left unread and reported at column 3; without
  // it the parser goes on and demands BETWEEN, LIKE or IN at column 7. Even with kAll, the star
  // must be the whole expression: an operator before or after it is refused. In an interval range,
  // only fields finer than the first may follow TO, and since MSECOND has none, a TO after it is
  // left over.
  ExpectErrors({
      {u"a = b = c", kNone, u"Expected end of expression but instead found =", 1, 7},
      // Keywords are not reserved: a second NOT is a column name.
      {u"NOT NOT a", kNone, u"Expected end of expression but instead found a", 1, 9},
      {u"- -1", kNone, u"Expected expression but instead found -", 1, 3},
      {u"", kNone, u"Missing expression", 1, 1},
      {u"a +", kNone, u"Missing expression", 1, 3},
      {u"a +\n", kNone, u"Missing expression", 2, 1},
      {u"(a", kNone, u"Missing )", 1, 2},
      {u"1.2.3", kNone, u"Expected numeric constant but instead found 1.2.3", 1, 1},
      {u"1 + 1e", kNone, u"Expected numeric constant but instead found 1e", 1, 5},
      {u"#", kNone, u"Expected character constant but instead found #", 1, 1},
      {u"#65536", kNone, u"Expected character constant but instead found #65536", 1, 1},
      {u"a NOT NULL", kNone, u"Expected BETWEEN, LIKE, IN but instead found NULL", 1, 7},
      {u"a NOT NULL", TCVLParseOptions{poCheckForNotNull},
       u"Expected end of expression but instead found NOT", 1, 3},
      {u"a IS 5", kNone, u"Expected NULL, NOT but instead found 5", 1, 6},
      {u"a IS NOT 5", kNone, u"Expected NULL but instead found 5", 1, 10},
      {u"a BETWEEN 1 OR 2", kNone, u"Expected AND but instead found OR", 1, 13},
      {u"x IN 1", kNone, u"Expected ( but instead found 1", 1, 6},
      {u"x IN (1 2)", kNone, u"Expected ) but instead found 2", 1, 9},
      {u"a CONTAINS 'x'", kNone,
       u"Invalid expression CONTAINS found, CONTAINS and DOES NOT CONTAIN operators not allowed", 1, 3},
      {u"a DOES NOT CONTAIN 'x'", kNone,
       u"Invalid expression CONTAIN found, CONTAINS and DOES NOT CONTAIN operators not allowed", 1, 12},
      {u"a DOES CONTAIN 'x'", kContains, u"Expected NOT but instead found CONTAIN", 1, 8},
      {u"a | b", kNone, u"Expected | but instead found b", 1, 5},
      {u"?", kNone, u"Invalid expression ? found, dynamic parameter references not allowed", 1, 1},
      {u"a\n+ ?", kNone, u"Invalid expression ? found, dynamic parameter references not allowed", 2, 3},
      {u"*", kNone, u"Invalid expression * found, columns wildcard (*) not allowed", 1, 1},
      {u"* + 1", kAll, u"Invalid expression + found, columns wildcard (*) not allowed", 1, 3},
      {u"1 + *", kAll, u"Invalid expression * found, columns wildcard (*) not allowed", 1, 5},
      {u"* OR a", kAll, u"Invalid expression OR found, columns wildcard (*) not allowed", 1, 3},
      {u"* NOT IN (1)", kAll, u"Invalid expression NOT found, columns wildcard (*) not allowed", 1, 3},
      {u"t.*", kQualified, u"Invalid expression * found, columns wildcard (*) not allowed", 1, 3},
      {u"t.*[1]", kAll, u"Invalid expression [ found, columns wildcard (*) not allowed", 1, 4},
      {u"t.'x'", kQualified, u"Expected column name but instead found 'x'", 1, 3},
      {u"a[1", kNone, u"Missing ]", 1, 3},
      {u"(a, b)", kNone, u"Invalid expression , found, row values not allowed", 1, 3},
      {u"(a)", TCVLParseOptions{poForceRowValues}, u"Invalid expression ) found, row values not allowed", 1,
       3},
      {u"f(1)", TCVLParseOptions{poNoUDFs},
       u"Invalid expression f found, user-defined function references not allowed", 1, 1},
      {u"f(1,)", kNone, u"Expected expression but instead found )", 1, 5},
      {u"SELECT a FROM t", kNone, u"Invalid expression SELECT found, query expression not allowed", 1, 1},
      {u"1 + Table", kNone, u"Invalid expression Table found, query expression not allowed", 1, 5},
      {u"DATE 5", kNone, u"Expected date constant but instead found 5", 1, 6},
      {u"TIME", kNone, u"Missing time constant", 1, 4},
      {u"TIMESTAMP x", kNone, u"Expected timestamp constant but instead found x", 1, 11},
      {u"INTERVAL 5 DAY", kNone, u"Expected interval constant but instead found 5", 1, 10},
      {u"INTERVAL '1' WEEK", kNone,
       u"Expected YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND but instead found WEEK", 1, 14},
      {u"INTERVAL '1' YEAR TO DAY", kNone, u"Expected MONTH but instead found DAY", 1, 22},
      {u"INTERVAL '1' DAY TO YEAR", kNone, u"Expected HOUR, MINUTE, SECOND, MSECOND but instead found YEAR",
       1, 21},
      {u"INTERVAL '1' HOUR TO HOUR", kNone, u"Expected MINUTE, SECOND, MSECOND but instead found HOUR", 1,
       22},
      {u"INTERVAL '1' MINUTE TO", kNone, u"Missing SECOND, MSECOND", 1, 22},
      {u"INTERVAL '1' SECOND TO SECOND", kNone, u"Expected MSECOND but instead found SECOND", 1, 24},
      {u"INTERVAL '1' MSECOND TO SECOND", kNone, u"Expected end of expression but instead found TO", 1, 22},
      {u"(a - b) DAY TO", kNone, u"Missing HOUR, MINUTE, SECOND, MSECOND", 1, 14},
      // Deeper partial trees are freed on the way out (the sanitizer checks).
      {u"a OR b AND (c + d * (e - ", kNone, u"Missing expression", 1, 25},
      {u"f(a, g(b, (c, d)))", kNone, u"Invalid expression , found, row values not allowed", 1, 13},
  });
}

TEST(ParseExprTest, LongChainsParseWithoutRecursion) {
  // Far more terms than a recursive parse could take on the stack.
  constexpr int kTerms = 30000;
  // One operand to start with and kTerms more, each with its own OR, give exactly kTerms operator
  // nodes.
  std::u16string chain = u"a";
  for (int i = 0; i < kTerms; ++i) chain += u" OR a";
  TParsed r = ParseExpression(chain);
  // This has to be an ASSERT, because the walk below dereferences the tree.
  ASSERT_FALSE(r.Failed) << U8(r.Msg);
  int depth = 0;
  // Left association puts each new OR on top with the earlier ones as its left operand, so the
  // chain is counted by following left tokens. The loop ends at the first a, whose operator is not
  // toOR.
  for (const TCVLExprToken* node = r.Tree.get(); node->GetTokenOperator() == toOR;
       node = node->GetLeftToken())
    ++depth;
  EXPECT_EQ(depth, kTerms);
}

TEST(ParseExprTest, DeepNestingIsError700NotACrash) {
  // Builds Depth openers, a single a and Depth closers; "(" and ")" with a depth of 2 give ((a)).
  const auto nested = [](const std::u16string& Open, int Depth, const std::u16string& Close) {
    std::u16string text;
    for (int i = 0; i < Depth; ++i) text += Open;
    text += u"a";
    for (int i = 0; i < Depth; ++i) text += Close;
    return text;
  };
  // Modest nesting parses.
  const TParsed shallow = ParseExpression(nested(u"(", 50, u")") + u" + " + nested(u"ABS(", 50, u")"));
  EXPECT_FALSE(shallow.Failed) << U8(shallow.Msg);
  // Each opener reaches nesting through a different construct, so a construct that escaped the
  // depth limit would show up here.
  for (const std::u16string open : {u"(", u"-(", u"ABS(", u"f(", u"CASE WHEN ", u"NOT ("}) {
    // CASE needs its own closer to keep the text well formed. Otherwise the refusal could come
    // from a syntax error instead of the depth.
    const std::u16string close = open == u"CASE WHEN " ? u" THEN 1 END" : u")";
    const TParsed deep = ParseExpression(nested(open, 100000, close));
    EXPECT_TRUE(deep.Failed) << U8(open);
    EXPECT_EQ(deep.Code, 700) << U8(open);
    // Only the end of the message is compared, because its start names the token at which the
    // limit was reached.
    EXPECT_TRUE(deep.Msg.ends_with(u"found, expression nested too deeply")) << U8(deep.Msg);
  }
}

TEST(ParseExprTest, SubQueriesKeepTheirTextAndTheirOwnOptions) {
  // INTO is allowed for the outer expression on purpose: the last check shows that this permission
  // does not reach the sub-query.
  const TCVLParseOptions queries{poAllowQueries, poAllowInto};
  const TParsed in = ParseExpression(u"x IN (SELECT a FROM t)", queries);
  ASSERT_FALSE(in.Failed) << U8(in.Msg);
  // The tested value x is argument 0 and the query is argument 1. The ASSERT guards the access
  // that follows.
  ASSERT_EQ(in.Tree->GetNumArguments(), 2);
  const TCVLExprToken* query = in.Tree->GetArgumentTokens(1);
  EXPECT_EQ(query->GetTokenType(), ttQUERY);
  // The stored text is the query as written, without the parentheses around it.
  EXPECT_EQ(query->GetTokenConstant(), u"SELECT a FROM t");
  // The query node must also point back up to the IN node that holds it as an argument.
  EXPECT_EQ(query->GetUpperToken(), in.Tree.get());

  const TParsed table = ParseExpression(u"1 + (TABLE t) * 2", queries);
  ASSERT_FALSE(table.Failed) << U8(table.Msg);
  // Multiplication binds tighter, so the tree is 1 + (query * 2), and the query is the left
  // operand of the right operand.
  EXPECT_EQ(table.Tree->GetRightToken()->GetLeftToken()->GetTokenConstant(), u"TABLE t");

  // A sub-query takes parameters only with poAllowQueryParameters, and
  // never INTO.
  EXPECT_EQ(ParseExpression(u"EXISTS(SELECT a FROM t WHERE b = ?)", queries).Msg,
            u"Invalid expression ? found, dynamic parameter references not allowed");
  // The same text as in the check before; only the added option makes the parameter acceptable.
  EXPECT_FALSE(ParseExpression(u"EXISTS(SELECT a FROM t WHERE b = ?)",
                               queries + TCVLParseOptions{poAllowQueryParameters})
                   .Failed);
  EXPECT_EQ(ParseExpression(u"(SELECT a INTO :v FROM t)", queries).Msg,
            u"Invalid expression INTO found, INTO clause not allowed");
}

}  // namespace
}  // namespace cvl
