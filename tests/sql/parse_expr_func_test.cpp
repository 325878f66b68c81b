/*
 * Parses single SQL expressions through ParseExpression and checks the tree built for function
 * calls, casts and CASE, or the error raised when the text is refused. Successful parses are
 * compared mainly by their text dump, with direct node checks where the dump says too little:
 * empty argument slots, parent links, separate copies. Refused parses are compared by code,
 * message and column. The tests share two option sets and two dump macros but no mutable state, so
 * they can run in any order. The options passed with a text matter as much as the text, because
 * aggregates, exception functions and the column wildcard are accepted or refused by them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprops.h"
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

// Where aggregates and the exception functions are allowed (a select list
// of a routine's query).
constexpr TCVLParseOptions kCalls{poAllowAggregates, poAllowExceptionHandling};
// The empty option set: plain functions, CAST and CASE must parse with it, while aggregates and
// the exception functions must be refused.
constexpr TCVLParseOptions kNone{};

// Works by joining adjacent string literals, so the argument must itself be a literal: COL("x")
// becomes "COLUMNREF name=x [-, -]". COL("*") gives the expected dump of the wildcard, which is
// shown as a column reference too.
#define COL(n) "COLUMNREF name=" n " [-, -]"
// An integer literal dumps with type code 6 and no length, unlike string constants, which carry
// dt=1 and a len. The number is passed as a string, as in INT("2").
#define INT(n) "CONST '" n "' dt=6"

// Pairs an expression with the exact dump expected for it, so a change in the dump format breaks
// these cases as surely as a change in the parser.
struct TShapeCase {
  std::u16string Text;
  std::string Dump;
};

// Every function keyword reaches its routine: operation code, preset
// result type, modifier flags and arguments in their fixed order.
TEST(ParseExprFuncTest, EachKeywordBuildsItsCall) {
  // In the dumps, id carries the modifiers: DISTINCT gives 1, ORDERED gives 2, and both together
  // give 3, as in LIST(DISTINCT ORDERED x USING '; '). A missing dt means that the parser presets
  // no result type, as for SUM, ABS or IFNULL. Synonyms share one operation, so LCASE dumps as
  // LOWER and SUBSTRING keeps its own. Shorthands are filled in: LTRIM(x) gets the constant ' ' as
  // its first argument, where TRIM puts the characters to strip. CURRENT_TIMESTAMP(utc) yields the
  // upper-case constant 'UTC'.
  const std::vector<TShapeCase> cases = {
      // Aggregates.
      {u"SUM(x)", "FUNCREF:SUM [" COL("x") "]"},
      {u"sum(DISTINCT x + 1)", "FUNCREF:SUM id=1 [BINARY:ADD {" COL("x") ", " INT("1") "}]"},
      {u"RUNSUM(DISTINCT x)", "FUNCREF:RUNSUM id=1 [" COL("x") "]"},
      {u"AVG(x)", "FUNCREF:AVG [" COL("x") "]"},
      {u"STDDEV(x)", "FUNCREF:STDDEV [" COL("x") "]"},
      {u"MIN(x)", "FUNCREF:MIN [" COL("x") "]"},
      {u"MAX(x)", "FUNCREF:MAX [" COL("x") "]"},
      {u"COUNT(*)", "FUNCREF:COUNT [" COL("*") "]"},
      {u"COUNT(DISTINCT x)", "FUNCREF:COUNT id=1 [" COL("x") "]"},
      {u"SUM(MAX(x))", "FUNCREF:SUM [FUNCREF:MAX [" COL("x") "]]"},
      {u"LIST(x)", "FUNCREF:LIST [" COL("x") "]"},
      {u"LIST(DISTINCT ORDERED x USING '; ')", "FUNCREF:LIST id=3 [" COL("x") ", CONST '; ' dt=1 len=2]"},
      {u"LIST(ORDERED x)", "FUNCREF:LIST id=2 [" COL("x") "]"},
      {u"LIST(DISTINCT x, ',')", "FUNCREF:LIST id=1 [" COL("x") ", CONST ',' dt=1 len=1]"},
      // Strings.
      {u"LOWER(x)", "FUNCREF:LOWER dt=1 [" COL("x") "]"},
      {u"LCASE(x)", "FUNCREF:LOWER dt=1 [" COL("x") "]"},
      {u"UPPER(x)", "FUNCREF:UPPER dt=1 [" COL("x") "]"},
      {u"ucase(x)", "FUNCREF:UPPER dt=1 [" COL("x") "]"},
      {u"LEFT(x FOR 2)", "FUNCREF:LEFT dt=1 [" COL("x") ", " INT("2") "]"},
      {u"RIGHT(x, 2)", "FUNCREF:RIGHT dt=1 [" COL("x") ", " INT("2") "]"},
      {u"REPEAT(x FOR 3)", "FUNCREF:REPEATSTR dt=1 [" COL("x") ", " INT("3") "]"},
      {u"CONCAT(x WITH y)", "FUNCREF:CONCAT dt=1 [" COL("x") ", " COL("y") "]"},
      {u"LASTIDENTITY(t, c)", "FUNCREF:LASTIDENTITY dt=6 [" COL("t") ", " COL("c") "]"},
      {u"LENGTH(x)", "FUNCREF:LENGTH dt=6 [" COL("x") "]"},
      {u"CHAR_LENGTH(x)", "FUNCREF:LENGTH dt=6 [" COL("x") "]"},
      {u"CHARACTER_LENGTH(x)", "FUNCREF:LENGTH dt=6 [" COL("x") "]"},
      {u"SUBSTRING(x FROM 2)", "FUNCREF:SUBSTRING dt=1 [" COL("x") ", " INT("2") "]"},
      {u"REPLACE(a WITH b IN x)", "FUNCREF:REPLACE dt=1 [" COL("a") ", " COL("b") ", " COL("x") "]"},
      {u"POS(a IN x)", "FUNCREF:POS dt=6 [" COL("a") ", " COL("x") "]"},
      {u"POSITION(a, x)", "FUNCREF:POS dt=6 [" COL("a") ", " COL("x") "]"},
      {u"OCCURS(a IN x)", "FUNCREF:OCCURS dt=6 [" COL("a") ", " COL("x") "]"},
      {u"QUOTEDSTR(x)", "FUNCREF:QUOTEDSTR dt=1 [" COL("x") "]"},
      {u"QUOTEDSTR(x USING '\"')", "FUNCREF:QUOTEDSTR dt=1 [" COL("x") ", CONST '\"' dt=1 len=1]"},
      {u"TRIM(BOTH 'x' FROM y)", "FUNCREF:TRIMBOTH dt=1 [CONST 'x' dt=1 len=1, " COL("y") "]"},
      {u"TRIM(TRAILING 'x', y)", "FUNCREF:TRIMTRAILING dt=1 [CONST 'x' dt=1 len=1, " COL("y") "]"},
      {u"LTRIM(x)", "FUNCREF:TRIMLEADING dt=1 [CONST ' ' dt=1 len=1, " COL("x") "]"},
      {u"RTRIM(x)", "FUNCREF:TRIMTRAILING dt=1 [CONST ' ' dt=1 len=1, " COL("x") "]"},
      {u"ALLTRIM(x)", "FUNCREF:TRIMBOTH dt=1 [CONST ' ' dt=1 len=1, " COL("x") "]"},
      {u"OPERATION", "FUNCREF:OPERATION dt=1"},
      // Numbers.
      {u"ABS(x)", "FUNCREF:ABS [" COL("x") "]"},
      {u"ACOS(x)", "FUNCREF:ACOS dt=8 [" COL("x") "]"},
      {u"ASIN(x)", "FUNCREF:ASIN dt=8 [" COL("x") "]"},
      {u"ATAN(x)", "FUNCREF:ATAN dt=8 [" COL("x") "]"},
      {u"ATAN2(x, y)", "FUNCREF:ATAN2 dt=8 [" COL("x") ", " COL("y") "]"},
      {u"COS(x)", "FUNCREF:COS dt=8 [" COL("x") "]"},
      {u"COT(x)", "FUNCREF:COT dt=8 [" COL("x") "]"},
      {u"DEGREES(x)", "FUNCREF:DEGREES dt=8 [" COL("x") "]"},
      {u"EXP(x)", "FUNCREF:EXP dt=8 [" COL("x") "]"},
      {u"LN(x)", "FUNCREF:LOG dt=8 [" COL("x") "]"},
      {u"LOG(x)", "FUNCREF:LOG dt=8 [" COL("x") "]"},
      {u"LOG10(x)", "FUNCREF:LOG10 dt=8 [" COL("x") "]"},
      {u"RADIANS(x)", "FUNCREF:RADIANS dt=8 [" COL("x") "]"},
      {u"SIN(x)", "FUNCREF:SIN dt=8 [" COL("x") "]"},
      {u"SQRT(x)", "FUNCREF:SQRT dt=8 [" COL("x") "]"},
      {u"TAN(x)", "FUNCREF:TAN dt=8 [" COL("x") "]"},
      {u"CEIL(x)", "FUNCREF:CEILING dt=7 [" COL("x") "]"},
      {u"CEILING(x)", "FUNCREF:CEILING dt=7 [" COL("x") "]"},
      {u"FLOOR(x)", "FUNCREF:FLOOR dt=7 [" COL("x") "]"},
      {u"SIGN(x)", "FUNCREF:SIGN dt=6 [" COL("x") "]"},
      {u"PI", "FUNCREF:PI dt=8"},
      {u"PI()", "FUNCREF:PI dt=8"},
      {u"POWER(x TO 2)", "FUNCREF:POWER dt=8 [" COL("x") ", " INT("2") "]"},
      {u"RAND", "FUNCREF:RAND dt=8"},
      {u"RAND()", "FUNCREF:RAND dt=8"},
      {u"RAND(RANGE 10)", "FUNCREF:RAND dt=8 [" INT("10") "]"},
      {u"RAND(10)", "FUNCREF:RAND dt=8 [" INT("10") "]"},
      {u"ROUND(x)", "FUNCREF:ROUND [" COL("x") "]"},
      {u"TRUNC(x, 2)", "FUNCREF:TRUNCATE [" COL("x") ", " INT("2") "]"},
      {u"TRUNCATE(x TO 2)", "FUNCREF:TRUNCATE [" COL("x") ", " INT("2") "]"},
      // Conditions and values.
      {u"IF(a THEN 1 ELSE 2)", "FUNCREF:IIF [" COL("a") ", " INT("1") ", " INT("2") "]"},
      {u"IFNULL(a, 0, a)", "FUNCREF:IFNULL [" COL("a") ", " INT("0") ", " COL("a") "]"},
      {u"NULLIF(a, 0)", "FUNCREF:NULLIF [" COL("a") ", " INT("0") "]"},
      {u"COALESCE(a)", "FUNCREF:COALESCE [" COL("a") "]"},
      {u"COALESCE(a, b OR c, 0)",
       "FUNCREF:COALESCE [" COL("a") ", BINARY:OR dt=4 {" COL("b") ", " COL("c") "}, " INT("0") "]"},
      {u"CARDINALITY(a = b)", "FUNCREF:CARDINALITY [BINARY:EQ dt=4 {" COL("a") ", " COL("b") "}]"},
      {u"EXISTS(x)", "FUNCREF:EXISTS dt=4 [" COL("x") "]"},
      {u"EXTRACT(YEAR FROM d)", "FUNCREF:EXTRACTYEAR dt=6 [" COL("d") "]"},
      {u"EXTRACT(month, d)", "FUNCREF:EXTRACTMONTH dt=6 [" COL("d") "]"},
      {u"EXTRACT(WEEK FROM d)", "FUNCREF:EXTRACTWEEK dt=6 [" COL("d") "]"},
      {u"EXTRACT(DAY FROM d)", "FUNCREF:EXTRACTDAY dt=6 [" COL("d") "]"},
      {u"EXTRACT(DAYOFWEEK FROM d)", "FUNCREF:EXTRACTDAYOFWEEK dt=6 [" COL("d") "]"},
      {u"EXTRACT(DAYOFYEAR FROM d)", "FUNCREF:EXTRACTDAYOFYEAR dt=6 [" COL("d") "]"},
      {u"EXTRACT(HOUR FROM d)", "FUNCREF:EXTRACTHOUR dt=6 [" COL("d") "]"},
      {u"EXTRACT(MINUTE FROM d)", "FUNCREF:EXTRACTMINUTE dt=6 [" COL("d") "]"},
      {u"EXTRACT(SECOND FROM d)", "FUNCREF:EXTRACTSECOND dt=6 [" COL("d") "]"},
      {u"EXTRACT(MSECOND FROM d)", "FUNCREF:EXTRACTMSECOND dt=6 [" COL("d") "]"},
      // Session, transaction and routine state.
      {u"INTRANSACTION", "FUNCREF:INTRANS dt=4"},
      {u"INTRANSACTION(x)", "FUNCREF:INTRANS dt=4 [" COL("x") "]"},
      {u"ABORTED", "FUNCREF:ABORTED dt=4"},
      {u"LOADINGUPDATES()", "FUNCREF:LOADINGUPDATES dt=4"},
      {u"ERRORCODE", "FUNCREF:ERRORCODE dt=6"},
      {u"ERRORMSG()", "FUNCREF:ERRORMSG dt=1"},
      {u"CURRENT_COMPUTER", "FUNCREF:CURCOMPUTER dt=1"},
      {u"CURRENT_DATABASE()", "FUNCREF:CURDATABASE dt=1"},
      {u"CURRENT_USER", "FUNCREF:CURUSER dt=1"},
      {u"CURRENT_DATE", "FUNCREF:CURDATE dt=10"},
      {u"CURRENT_DATE()", "FUNCREF:CURDATE dt=10"},
      {u"CURRENT_TIME(UTC)", "FUNCREF:CURTIME dt=11 [CONST 'UTC']"},
      {u"CURRENT_TIMESTAMP(utc)", "FUNCREF:CURTIMESTAMP dt=12 [CONST 'UTC']"},
      {u"CURRENT_GUID", "FUNCREF:CURGUID dt=1 st=140 len=38"},
      {u"CURRENT_SESSIONID()", "FUNCREF:CURSESSIONID dt=6"},
      {u"CURRENT_VERSION", "FUNCREF:CURVERSION dt=9 sc=2"},
      // Cursors and statements.
      {u"COLUMNCOUNT(c)", "FUNCREF:COLCOUNT dt=6 [CURSORREF name=c]"},
      {u"COLUMNNAME(c, i + 1)",
       "FUNCREF:COLNAME dt=1 [CURSORREF name=c, BINARY:ADD {" COL("i") ", " INT("1") "}]"},
      {u"ROWCOUNT(\"c\")", "FUNCREF:ROWCOUNT dt=6 [CURSORREF name=c]"},
      {u"BOF(c)", "FUNCREF:BOF dt=4 [CURSORREF name=c]"},
      {u"EOF(c)", "FUNCREF:EOF dt=4 [CURSORREF name=c]"},
      {u"SENSITIVE(c)", "FUNCREF:SENSITIVE dt=4 [CURSORREF name=c]"},
      {u"ROWSAFFECTED(s)", "FUNCREF:ROWSAFFECTED dt=6 [STATEMENTREF name=s]"},
      {u"STMTRESULT(s)", "FUNCREF:STMTRESULT dt=4 [STATEMENTREF name=s]"},
      // A quoted name is never a function.
      {u"\"SUM\"", COL("SUM")},
  };
  // Non-fatal expectations let the rest of the table run after a mismatch, and the source text in
  // the message tells which row failed.
  for (const TShapeCase& c : cases) {
    // All rows get the permissive set, although most need no permission; the refusals are covered
    // by the wildcard and option test below.
    const TParsed r = ParseExpression(c.Text, kCalls);
    EXPECT_FALSE(r.Failed) << U8(c.Text) << ": " << U8(r.Msg);
    EXPECT_EQ(r.Dump, c.Dump) << U8(c.Text);
  }
}

// CAST keeps a fixed layout of six slots: the operand in 0, the target type in 1 and the
// formatting parts in 2 to 5. Code that reads a cast can index the slots without checking how many
// clauses were written.
TEST(ParseExprFuncTest, CastHasTheTargetTypeAndFourFormattingSlots) {
  const TParsed plain = ParseExpression(u"CAST(x AS INTEGER)", kNone);
  ASSERT_FALSE(plain.Failed) << U8(plain.Msg);
  // A raw pointer into the tree held by plain, valid as long as plain keeps that tree.
  const TCVLExprToken* cast = plain.Tree.get();
  EXPECT_EQ(cast->GetTokenOperator(), toCAST);
  // The call node itself carries no result type after parsing; the target type is found on the
  // type node in slot 1.
  EXPECT_EQ(cast->GetDataType(), 0);
  ASSERT_EQ(cast->GetNumArguments(), 6);
  EXPECT_EQ(DumpTree(cast->GetArgumentTokens(0)), COL("x"));
  const TCVLExprToken* type = cast->GetArgumentTokens(1);
  // Fatal, because the following checks dereference the type node.
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetTokenType(), ttDATATYPE);
  EXPECT_EQ(type->GetDataType(), 6);
  // Unwritten formatting clauses leave null slots instead of shortening the list, so a reader of
  // these slots must expect null.
  for (int32_t i = 2; i < 6; ++i) EXPECT_EQ(cast->GetArgumentTokens(i), nullptr) << i;

  // The first DATE is the target type, and the second opens the DATE FORMAT clause. The comma
  // stands in for AS. The format lands in slot 2 and slot 3 stays null, while the slot count
  // remains 6.
  const TParsed formatted = ParseExpression(u"CAST(x, DATE DATE FORMAT 'yyyy-mm-dd')", kNone);
  ASSERT_FALSE(formatted.Failed) << U8(formatted.Msg);
  ASSERT_EQ(formatted.Tree->GetNumArguments(), 6);
  EXPECT_EQ(formatted.Tree->GetArgumentTokens(1)->GetDataType(), 10);
  EXPECT_NE(formatted.Tree->GetArgumentTokens(2), nullptr);
  EXPECT_EQ(formatted.Tree->GetArgumentTokens(3), nullptr);
}

// The alternative spellings of a call give one and the same tree.
TEST(ParseExprFuncTest, KeywordAndCommaFormsGiveTheSameTree) {
  // The first spelling of each group is the reference for the others. Separators are chosen one by
  // one, not per call: substr(s FROM 2, 3) mixes a keyword with a comma and must still match
  // SUBSTRING(s, 2, 3).
  const std::vector<std::vector<std::u16string>> groups = {
      {u"SUBSTRING(s FROM 2 FOR 3)", u"SUBSTRING(s, 2, 3)", u"SUBSTR(s, 2, 3)", u"substr(s FROM 2, 3)"},
      {u"IF(a = 1, 'x', 'y')", u"IF(a = 1 THEN 'x' ELSE 'y')"},
      {u"IFNULL(a, 'x', 'y')", u"IFNULL(a THEN 'x' ELSE 'y')"},
      {u"ROUND(x TO 2)", u"ROUND(x, 2)"},
      {u"LTRIM(x)", u"TRIM(LEADING ' ' FROM x)"},
      {u"LEFT(x FOR 2)", u"LEFT(x, 2)"},
      {u"REPLACE(a WITH b IN c)", u"REPLACE(a, b, c)"},
      {u"EXTRACT(DAY FROM d)", u"EXTRACT(DAY, d)"},
      {u"CAST(x AS VARCHAR(10))", u"CAST(x, VARCHAR(10))"},
      {u"LIST(x USING ',')", u"LIST(x, ',')"},
      {u"POSITION('a' IN s)", u"POS('a', s)"},
      {u"POWER(x TO 2)", u"POWER(x, 2)"},
      {u"CONCAT(x WITH y)", u"CONCAT(x, y)"},
      {u"QUOTEDSTR(x USING '\"')", u"QUOTEDSTR(x, '\"')"},
  };
  for (const auto& group : groups) {
    const TParsed first = ParseExpression(group[0], kCalls);
    // Fatal, since without a reference tree the other spellings have nothing to be compared with;
    // this ends the whole test, including the later groups.
    ASSERT_FALSE(first.Failed) << U8(group[0]) << ": " << U8(first.Msg);
    // Starts at 1 because entry 0 is the reference itself.
    for (size_t i = 1; i < group.size(); ++i) {
      const TParsed other = ParseExpression(group[i], kCalls);
      ASSERT_FALSE(other.Failed) << U8(group[i]) << ": " << U8(other.Msg);
      EXPECT_EQ(other.Dump, first.Dump) << U8(group[i]);
      // Checks the nodes directly as well as their printed form, which also exercises
      // CompareTokens on two trees parsed separately.
      EXPECT_TRUE(CompareTokens(other.Tree.get(), first.Tree.get())) << U8(group[i]);
    }
  }
  // Here an omitted optional argument is left out of the list, unlike CAST with its null slots.
  // SUBSTRING(s, 2) has 2 arguments and ROUND(x) has 1, so the argument count tells whether the
  // option was written.
  EXPECT_EQ(ParseExpression(u"SUBSTRING(s, 2)", kNone).Tree->GetNumArguments(), 2);
  EXPECT_EQ(ParseExpression(u"ROUND(x)", kNone).Tree->GetNumArguments(), 1);
}

// A CASE becomes one ICASE call with two parallel lists: the condition at index i of CASEOPTION
// belongs to the value at index i of CASERESULT. Both lists must therefore stay equally long.
TEST(ParseExprFuncTest, CaseExpandsIntoPairedOptionsAndResults) {
  const TParsed simple = ParseExpression(u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", kNone);
  ASSERT_FALSE(simple.Failed) << U8(simple.Msg);
  // Two WHEN parts give the conditions x = 1 and x = 2, followed by a constant TRUE that always
  // matches. Its partner in the result list is the ELSE value, or NULL when no ELSE is written, as
  // here. Both lists thus hold three entries.
  EXPECT_EQ(simple.Dump,
            "FUNCREF:ICASE [FUNCREF:CASEOPTION [BINARY:EQ dt=4 {" COL("x") ", " INT("1") "}, BINARY:EQ dt=4 {" COL(
                "x") ", " INT("2") "}, CONST:DEFAULT 'TRUE' dt=4], FUNCREF:CASERESULT [CONST 'a' dt=1 len=1, "
            "CONST 'b' dt=1 len=1, CONST 'NULL']]");
  // Each comparison holds its own copy of the operand.
  const TCVLExprToken* options = simple.Tree->GetArgumentTokens(0);
  // Argument 0 of the option list is the comparison x = 1, whose left side is the copied operand.
  const TCVLExprToken* first = options->GetArgumentTokens(0)->GetLeftToken();
  const TCVLExprToken* second = options->GetArgumentTokens(1)->GetLeftToken();
  EXPECT_NE(first, second);
  // A copy must be linked to the comparison that holds it. A parent link left over from the
  // original operand would lead a walk up the tree to the wrong node.
  EXPECT_EQ(first->GetUpperToken(), options->GetArgumentTokens(0));
  EXPECT_EQ(second->GetUpperToken(), options->GetArgumentTokens(1));
  // The operand is freed after the call: the copies must not point at it.
  EXPECT_EQ(first->GetAssignedToken(), nullptr);
  EXPECT_EQ(second->GetAssignedToken(), nullptr);

  const TParsed searched = ParseExpression(u"case when a > 1 then 1 else 2 end", kNone);
  // The searched form has no operand, so a > 1 is used as the condition directly, without an
  // equality around it. ELSE 2 supplies the value paired with TRUE, giving two entries on each
  // side. Lower-case keywords are accepted.
  EXPECT_EQ(searched.Dump,
            "FUNCREF:ICASE [FUNCREF:CASEOPTION [BINARY:GT dt=4 {" COL("a") ", " INT(
                "1") "}, CONST:DEFAULT 'TRUE' dt=4], FUNCREF:CASERESULT [" INT("1") ", " INT("2") "]]");

  // An operand expression is copied whole into every option.
  const TParsed expression = ParseExpression(u"CASE a + b WHEN 1 THEN x WHEN 2 THEN y ELSE z END", kNone);
  // Fatal, because the lines below dereference the tree.
  ASSERT_FALSE(expression.Failed) << U8(expression.Msg);
  const TCVLExprToken* list = expression.Tree->GetArgumentTokens(0);
  // Two WHEN conditions plus the closing TRUE make three.
  ASSERT_EQ(list->GetNumArguments(), 3);
  EXPECT_EQ(DumpTree(list->GetArgumentTokens(1)->GetLeftToken()), "BINARY:ADD {" COL("a") ", " COL("b") "}");
  // The copies are separate nodes but must compare equal, so the whole a + b was duplicated and
  // not just its top node.
  EXPECT_TRUE(
      CompareTokens(list->GetArgumentTokens(0)->GetLeftToken(), list->GetArgumentTokens(1)->GetLeftToken()));
  // The results are x, y and z, matching the three conditions.
  EXPECT_EQ(expression.Tree->GetArgumentTokens(1)->GetNumArguments(), 3);
}

// Whether * is accepted depends on both the argument position and the caller's options. Some
// arguments take over the caller's wildcard permission, others refuse * even when the caller
// allows it.
TEST(ParseExprFuncTest, ArgumentsFollowTheWildcardAndOptionRules) {
  // Adds the wildcard permission to the aggregate and exception permissions, so a refusal under
  // this set comes from the function's own rule.
  const TCVLParseOptions all = kCalls + TCVLParseOptions{poAllowAllColumns};
  // COUNT(*) admits the wildcard; DISTINCT and IF pass the caller's options.
  EXPECT_EQ(ParseExpression(u"COUNT(DISTINCT *)", all).Dump, "FUNCREF:COUNT id=1 [" COL("*") "]");
  // The first argument of IF accepts the wildcard, whereas IFNULL(*, 1, 2) is refused below under
  // the same options.
  EXPECT_EQ(ParseExpression(u"IF(*, 1, 2)", all).Dump,
            "FUNCREF:IIF [" COL("*") ", " INT("1") ", " INT("2") "]");
  // Carries its own options per row, since the same text can be valid under one set and refused
  // under another.
  struct TCase {
    std::u16string Text;
    TCVLParseOptions Options;
    std::u16string Msg;
    int32_t Column;
  };
  // Columns count from 1 and point at the quoted word: in COUNT(DISTINCT *) the star is character
  // 16. That text fails with kCalls although plain COUNT(*) passes with it. In COUNT(* + 1) the
  // error names the + at column 9, not the star, because the star alone would have been accepted.
  // MAX without a parenthesis still gets the aggregate message, and count is quoted in the case it
  // was written.
  const TCase cases[] = {
      {u"COUNT(DISTINCT *)", kCalls, u"Invalid expression * found, columns wildcard (*) not allowed", 16},
      {u"SUM(*)", all, u"Invalid expression * found, columns wildcard (*) not allowed", 5},
      {u"IFNULL(*, 1, 2)", all, u"Invalid expression * found, columns wildcard (*) not allowed", 8},
      {u"COUNT(* + 1)", all, u"Invalid expression + found, columns wildcard (*) not allowed", 9},
      // The aggregate check comes before the parenthesis and quotes the word.
      {u"SUM(x)", kNone, u"Invalid expression SUM found, aggregate functions not allowed", 1},
      {u"a + count(*)", kNone, u"Invalid expression count found, aggregate functions not allowed", 5},
      {u"LIST(x)", kNone, u"Invalid expression LIST found, aggregate functions not allowed", 1},
      {u"MAX", kNone, u"Invalid expression MAX found, aggregate functions not allowed", 1},
      {u"ERRORCODE", kNone,
       u"Invalid expression ERRORCODE found, exception handling statements and functions not allowed", 1},
      {u"1 = ERRORMSG()", kNone,
       u"Invalid expression ERRORMSG found, exception handling statements and functions not allowed", 5},
  };
  for (const TCase& c : cases) {
    const TParsed r = ParseExpression(c.Text, c.Options);
    // Code and message are checked apart, so a right message raised under a different error code
    // still fails.
    EXPECT_EQ(r.Code, 700) << U8(c.Text);
    EXPECT_EQ(r.Msg, c.Msg) << U8(c.Text);
    EXPECT_EQ(r.Column, c.Column) << U8(c.Text);
  }
}

// Two message forms are expected. When a wrong token follows, the text is "Expected ... but
// instead found ..." and the column is where that token starts. When the input ends too early, it
// is "Missing ..." and the column is the last character: ABS(x gives 5, its length.
TEST(ParseExprFuncTest, MissingPartsAreReportedWithTheirAlternatives) {
  struct TCase {
    std::u16string Text;
    std::u16string Msg;
    int32_t Column;
  };
  // Some rows mark limits of the grammar. ROUND(x TO 1 + 2) fails at the + because the digits
  // argument ends after one value. MIN(DISTINCT x) fails at x, since MIN takes no DISTINCT
  // modifier. PI() is valid but INTRANSACTION() is not: once its parenthesis is opened, an
  // argument is required. The alternatives in a message follow the function, so LEFT offers FOR or
  // a comma while ATAN2 offers just the comma.
  const TCase cases[] = {
      {u"ABS x", u"Expected ( but instead found x", 5},
      {u"ABS(x", u"Missing )", 5},
      {u"ABS(x, y)", u"Expected ) but instead found ,", 6},
      {u"LEFT(x 2)", u"Expected FOR or , but instead found 2", 8},
      {u"REPEAT(x", u"Missing FOR or ,", 8},
      {u"CONCAT(x y)", u"Expected WITH or , but instead found y", 10},
      {u"SUBSTRING(s 2)", u"Expected FROM or , but instead found 2", 13},
      {u"SUBSTRING(s, 2 3)", u"Expected ) but instead found 3", 16},
      {u"REPLACE(a, b c)", u"Expected IN or , but instead found c", 14},
      {u"POS(a b)", u"Expected IN or , but instead found b", 7},
      {u"POWER(a b)", u"Expected TO or , but instead found b", 9},
      {u"ATAN2(1 2)", u"Expected , but instead found 2", 9},
      {u"LASTIDENTITY(t FOR c)", u"Expected , but instead found FOR", 16},
      {u"NULLIF(a THEN b)", u"Expected , but instead found THEN", 10},
      {u"IF(a 1, 2)", u"Expected THEN or , but instead found 1", 6},
      {u"IF(a, 1 2)", u"Expected ELSE or , but instead found 2", 9},
      {u"CAST(x INTEGER)", u"Expected AS or , but instead found INTEGER", 8},
      {u"TRIM(x)", u"Expected LEADING, TRAILING, BOTH but instead found x", 6},
      {u"TRIM(LEADING ' ' x)", u"Expected FROM or , but instead found x", 18},
      {u"EXTRACT(WEEKDAY FROM d)",
       u"Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND but instead "
       u"found "
       u"WEEKDAY",
       9},
      {u"EXTRACT(DAY d)", u"Expected FROM or , but instead found d", 13},
      {u"CURRENT_DATE(1)", u"Expected ) but instead found 1", 14},
      {u"PI(1)", u"Expected ) but instead found 1", 4},
      {u"INTRANSACTION()", u"Expected expression but instead found )", 15},
      {u"COALESCE()", u"Expected expression but instead found )", 10},
      {u"LIST(x USING)", u"Expected expression but instead found )", 13},
      {u"ROUND(x TO 1 + 2)", u"Expected ) but instead found +", 14},
      {u"COLUMNNAME(c 1)", u"Expected , but instead found 1", 14},
      {u"ROWCOUNT(1)", u"Expected cursor name but instead found 1", 10},
      {u"STMTRESULT('s')", u"Expected statement name but instead found 's'", 12},
      {u"MIN(DISTINCT x)", u"Expected ) but instead found x", 14},
      {u"CASE", u"Missing expression", 4},
      {u"CASE x THEN 1 END", u"Expected WHEN but instead found THEN", 8},
      {u"CASE WHEN a 1 END", u"Expected THEN but instead found 1", 13},
      {u"CASE WHEN a THEN 1", u"Missing END", 18},
      {u"CASE WHEN a THEN 1 ELSE 2 ELSE 3 END", u"Expected END but instead found ELSE", 27},
      {u"sum", u"Missing (", 3},
      // A failure in the last argument frees the whole call (the sanitizer
      // checks); so does one after a CASE operand was copied.
      {u"REPLACE(a, b, c +)", u"Expected expression but instead found )", 18},
      {u"CASE a + b WHEN 1 THEN x WHEN 2 THEN", u"Missing expression", 36},
      {u"CAST(x AS INTEGER DATE FORMAT)", u"Expected expression but instead found )", 30},
  };
  for (const TCase& c : cases) {
    // Uses the permissive set so that aggregates such as LIST and sum get past the permission
    // check and reach the syntax error under test.
    const TParsed r = ParseExpression(c.Text, kCalls);
    // Prints the dump when a text is unexpectedly accepted, which shows how the parser understood
    // it.
    EXPECT_TRUE(r.Failed) << U8(c.Text) << " gave " << r.Dump;
    EXPECT_EQ(r.Code, 700) << U8(c.Text);
    EXPECT_EQ(r.Msg, c.Msg) << U8(c.Text);
    // The texts contain no line break, so the line is 1 throughout, even for errors at the end of
    // input.
    EXPECT_EQ(r.Line, 1) << U8(c.Text);
    EXPECT_EQ(r.Column, c.Column) << U8(c.Text);
  }
}

}  // namespace
}  // namespace cvl
