// The built-in functions: mathematical, string, conditional, date and
// EXTRACT, each driven through compile and evaluation, with the edge
// positions, the NULL rules and the results that must never be NaN or
// infinite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_support.h"
#include "foundation/cvlenv.h"

namespace cvl::test {
namespace {

// A row of typed columns beside those of the fake session.
class EvalFunctions : public TEvalTest {
 protected:
  // The columns must be in the session before a text that names them is compiled. Their values
  // come separately, from f.Evaluator.Row, and a column the row does not list reads as NULL.
  EvalFunctions() {
    f.Session.Columns[u"RATE"] = {kTypeFloat};
    f.Session.Columns[u"BIG"] = {kTypeBigInt};
    f.Session.Columns[u"TXT"] = {kTypeChar, kSubTypeNone, 20};
    f.Session.Columns[u"AT"] = {kTypeTime};
    f.Session.Columns[u"STAMP"] = {kTypeTimeStamp};
    f.Session.Columns[u"MONTHS"] = {kTypeYearMonthInterval, kIntervalYear | kIntervalMonth};
    // The qualifier bits decide how the value's text is laid out: MONTHS with year and month is
    // written as "3-11", SPAN with day down to millisecond as "5 06:07:08.009".
    f.Session.Columns[u"SPAN"] = {kTypeDayTimeInterval, kIntervalDay | kIntervalHour | kIntervalMinute |
                                                            kIntervalSecond | kIntervalMSecond};
  }
};

// ---- Strings ----

TEST_F(EvalFunctions, SubstringLeftAndRightAtTheirEdgePositions) {
  // BIG holds the largest signed 64-bit number. In FROM 2 FOR BIG the end position would be 2^63,
  // one more than fits, so the length has to be cut to the text before it is added to the start.
  f.Evaluator.Row = {{u"BIG", u"9223372036854775807"}};  // QTY and TXT are NULL
  // A start below 1 is raised to 1 and the length counts from there: FROM -5 FOR 2 still takes two
  // characters. Counting the length from position -5 would leave nothing. Starts past the end and
  // lengths of 0 or less give the empty text, not NULL and not an error.
  Check({
      {u"SUBSTRING('abcdef' FROM 0 FOR 2)", u"ab"},  // a start of 0 counts as 1
      {u"SUBSTRING('abcdef' FROM -5 FOR 2)", u"ab"},
      {u"SUBSTRING('abcdef' FROM 3)", u"cdef"},
      {u"SUBSTRING('abcdef' FROM 6)", u"f"},
      {u"SUBSTRING('abcdef' FROM 7)", u""},
      {u"SUBSTRING('abc' FROM 5)", u""},
      {u"SUBSTRING('abc' FROM 5 FOR 2)", u""},
      {u"SUBSTRING('abc' FROM 2 FOR 0)", u""},
      {u"SUBSTRING('abc' FROM 2 FOR -1)", u""},
      {u"SUBSTRING('abc' FROM 2 FOR 100)", u"bc"},
      {u"SUBSTRING('abc' FROM BIG)", u""},  // the largest start
      {u"SUBSTRING('abcdef' FROM 2 FOR BIG)", u"bcdef"},
      {u"SUBSTRING('' FROM 1)", u""},
      {u"SUBSTRING(TXT FROM 1)", u"NULL"},
      {u"SUBSTRING('abc' FROM QTY)", u"NULL"},  // a NULL start or length gives NULL
      {u"SUBSTRING('abc' FROM 1 FOR QTY)", u"NULL"},
      {u"LEFT('abc', -1)", u""},
      {u"LEFT('abc', 0)", u""},
      {u"LEFT('abc', 2)", u"ab"},
      {u"LEFT('abc', 5)", u"abc"},
      {u"LEFT('abc', BIG)", u"abc"},
      {u"LEFT('abc', QTY)", u"NULL"},
      {u"RIGHT('abc', 5)", u"abc"},
      {u"RIGHT('abc', 1)", u"c"},
      {u"RIGHT('abc', -3)", u""},
      {u"RIGHT('abc', BIG)", u"abc"},
      {u"RIGHT(TXT, 1)", u"NULL"},
  });
}

TEST_F(EvalFunctions, TrimRemovesCharactersOrUnitsFromTheSidesAsked) {
  // The first argument is removed as a whole unit, not as a set of characters. 'ababxab' loses
  // 'ab' twice in front and once behind, which leaves 'x'; 'aaa' loses one 'aa', and the single
  // 'a' left is shorter than the unit.
  Check({
      {u"TRIM(BOTH 'ab' FROM 'ababxab')", u"x"},
      {u"TRIM(BOTH 'a' FROM 'aaxaa')", u"x"},
      {u"TRIM(LEADING 'a' FROM 'aaxaa')", u"xaa"},
      {u"TRIM(TRAILING 'a' FROM 'aaxaa')", u"aax"},
      {u"TRIM(LEADING 'ab' FROM 'ababxab')", u"xab"},
      {u"TRIM(TRAILING 'ab' FROM 'ababxab')", u"ababx"},
      {u"TRIM(BOTH 'ab' FROM 'abab')", u""},
      {u"TRIM(BOTH 'aa' FROM 'aaa')", u"a"},  // whole units only
      {u"TRIM(BOTH 'x' FROM 'abc')", u"abc"},
      {u"ALLTRIM('  a b  ')", u"a b"},
      {u"LTRIM('  a ')", u"a "},
      {u"RTRIM('  a ')", u"  a"},
      {u"TRIM(BOTH 'a' FROM TXT)", u"NULL"},
  });
}

// Removing an empty unit again and again would never end: the text stays.
TEST_F(EvalFunctions, TrimOfAnEmptyUnitLeavesTheText) {
  // TXT is empty and NOTE is NULL, and both leave the text as it is when used as the unit. A NULL
  // in the text to be trimmed still gives NULL, as the last case of the test above shows.
  f.Evaluator.Row = {{u"TXT", u""}, {u"NOTE", std::nullopt}};
  Check({
      {u"TRIM(BOTH '' FROM 'abc')", u"abc"},
      {u"TRIM(LEADING TXT FROM 'aab')", u"aab"},
      {u"TRIM(TRAILING NOTE FROM 'abb')", u"abb"},  // a NULL unit too
      {u"TRIM(BOTH TXT FROM '')", u""},
  });
}

TEST_F(EvalFunctions, QuotedStrDoublesTheQuoteCharacter) {
  // The SQL literal 'it''s' has the value it's, so the expected text shows the apostrophe doubled
  // again and one more added at each end. With USING, the given character takes over both roles.
  Check({
      {u"QUOTEDSTR('it''s')", u"'it''s'"},
      {u"QUOTEDSTR('a\"b' USING '\"')", u"\"a\"\"b\""},
      {u"QUOTEDSTR('')", u"''"},
      {u"QUOTEDSTR(TXT)", u"NULL"},
  });
}

// A placeholder may pass an empty quote text (the validater admits only
// one character in a constant): the apostrophe stands for it. The
// constant's text is replaced after validation to stand for such a value.
TEST_F(EvalFunctions, QuotedStrWithAnEmptyQuoteTextUsesTheApostrophe) {
  // The tree is compiled once with a valid quote character, and both rounds of the loop below
  // reuse it, so the validater never sees the empty text.
  TCVLExprToken* tree = f.Compile(u"QUOTEDSTR('a''b' USING '#')");
  ASSERT_NE(tree, nullptr);
  TCVLExprToken* quote = tree->GetArgumentTokens(1);
  // The "#" round shows that the argument is really used: a'b contains no "#", so it is only
  // enclosed. In the empty round the apostrophe encloses the text and the inner one is doubled.
  for (const auto& [text, expected] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"#", u"#a'b#"}, {u"", u"'a''b'"}}) {
    quote->SetTokenConstant(text);
    f.Evaluator.Initialize(tree);
    EXPECT_EQ(U8(f.Evaluate(tree).Text), U8(expected));
    f.Evaluator.Reset(tree);
  }
}

TEST_F(EvalFunctions, OtherStringFunctionsAndTheirNullRules) {
  // With a NULL text the functions that count or search (POS, OCCURS, LENGTH) give 0, while those
  // that build a text give NULL. OCCURS goes on after the end of each match, so 'aa' is found
  // twice in 'aaaa', not three times.
  Check({
      {u"CONCAT('ab' WITH 'cd')", u"abcd"},
      {u"CONCAT('a' WITH TXT)", u"NULL"},
      {u"POS('c' IN 'abcabc')", u"3"},
      {u"POS('x' IN 'abc')", u"0"},
      {u"POS('x' IN TXT)", u"0"},  // not NULL
      {u"POS(TXT IN 'abc')", u"0"},
      {u"OCCURS('ab' IN 'ababab')", u"3"},
      {u"OCCURS('aa' IN 'aaaa')", u"2"},
      {u"OCCURS('x' IN TXT)", u"0"},
      {u"LENGTH('abc')", u"3"},
      {u"LENGTH('')", u"0"},
      {u"LENGTH(TXT)", u"0"},
      {u"REPLACE('b' WITH 'XY' IN 'abcb')", u"aXYcXY"},
      {u"REPLACE('B' WITH 'X' IN 'abc')", u"abc"},  // case-sensitive
      {u"REPLACE('b' WITH TXT IN 'abc')", u"NULL"},
      {u"REPEAT('ab' FOR 3)", u"ababab"},
      {u"REPEAT('ab' FOR 0)", u""},
      {u"REPEAT('ab' FOR -2)", u""},
      {u"REPEAT('ab' FOR QTY)", u"NULL"},
      {u"UPPER('abc1')", u"ABC1"},
      {u"LOWER('ABC1')", u"abc1"},
      {u"UPPER(TXT)", u"NULL"},
  });
  // A repetition longer than any character value is refused, not built.
  f.Evaluator.Row = {{u"BIG", u"2000000000"}};
  // The count itself fits an Integer, but two characters repeated 2,000,000,000 times make
  // 4,000,000,000, more than a signed 32-bit length can hold.
  EXPECT_EQ(f.Run(u"REPEAT('ab' FOR BIG)").Code, 1011);
}

// ---- Numbers ----

TEST_F(EvalFunctions, RoundHalfAwayFromZeroTruncateTowardZero) {
  // 2.5 is exact in binary and tells rounding away from zero (3) from rounding to even (2). The
  // negative PRICE checks that halves move away from zero on that side too: -2.55 to one place is
  // -2.6.
  f.Evaluator.Row = {{u"RATE", u"2.5"}, {u"PRICE", u"-2.55"}, {u"SMALL", u"-1"}};
  // A negative number of places counts as 0. Rounding to tens would turn 2.5 into 0 and 17 into
  // 20, but the results stay 3 and 17.
  Check({
      {u"ROUND(RATE)", u"3"},
      {u"ROUND(-RATE)", u"-3"},
      {u"ROUND(CAST(1.23456 AS FLOAT) TO 2)", u"1.23"},
      {u"ROUND(CAST(1.235 AS FLOAT) TO 2)", u"1.24"},
      {u"ROUND(RATE TO SMALL)", u"3"},  // never to tens
      {u"ROUND(PRICE TO 1)", u"-2.6"},
      {u"ROUND(PRICE)", u"-3"},
      {u"ROUND(17)", u"17"},  // an integer is itself
      {u"ROUND(17 TO SMALL)", u"17"},
      {u"TRUNCATE(CAST(-1.99 AS FLOAT))", u"-1"},
      {u"TRUNCATE(CAST(1.99 AS FLOAT) TO 1)", u"1.9"},
      {u"TRUNCATE(PRICE TO 1)", u"-2.5"},
      {u"TRUNCATE(PRICE)", u"-2"},
      {u"TRUNCATE(-17)", u"-17"},
      {u"ROUND(RATE TO QTY)", u"NULL"},  // NULL places give NULL
      {u"ROUND(QTY)", u"NULL"},
  });
  // ROUND keeps the type of its argument, unlike CEILING and FLOOR in the next test, which turn
  // Float and Decimal into Integer.
  EXPECT_EQ(f.Run(u"ROUND(17)").DataType, kTypeInteger);
  EXPECT_EQ(f.Run(u"ROUND(RATE)").DataType, kTypeFloat);
  EXPECT_EQ(f.Run(u"ROUND(PRICE)").DataType, kTypeDecimal);
}

TEST_F(EvalFunctions, CeilingAndFloorAreTypedInteger) {
  // Negative values separate these functions from truncation: FLOOR of -2.5 is -3, where cutting
  // off the fraction would give -2. BIG is above 2147483647, the largest Integer.
  f.Evaluator.Row = {{u"RATE", u"-2.5"}, {u"PRICE", u"2.01"}, {u"BIG", u"3000000000"}};
  Check({
      {u"CEILING(RATE)", u"-2"},
      {u"FLOOR(RATE)", u"-3"},
      {u"CEIL(PRICE)", u"3"},
      {u"FLOOR(PRICE)", u"2"},
      {u"CEILING(-PRICE)", u"-2"},
      {u"FLOOR(-PRICE)", u"-3"},
      {u"CEILING(7)", u"7"},
      {u"FLOOR(QTY)", u"NULL"},
  });
  const TEvalResult r = f.Run(u"CEILING(RATE)");
  EXPECT_EQ(r.DataType, kTypeInteger);
  EXPECT_EQ(f.Run(u"FLOOR(PRICE)").DataType, kTypeInteger);
  // Beyond the Integer result: the range error, never a wrapped value.
  EXPECT_EQ(f.Run(u"CEILING(BIG)").Code, 1011);
}

TEST_F(EvalFunctions, AbsAndSignOfEveryNumericType) {
  // BIG is one above the smallest 64-bit value, so its absolute value still fits. SMALL is the
  // smallest SmallInt, and 32768 is one more than that type can hold.
  f.Evaluator.Row = {{u"SMALL", u"-32768"}, {u"BIG", u"-9223372036854775807"},
                     {u"RATE", u"-0.5"},    {u"PRICE", u"-2.5"},
                     {u"MONTHS", u"-1-02"}, {u"SPAN", u"-1 2:00:00.000"}};
  Check({
      {u"ABS(-7)", u"7"},
      {u"ABS(BIG)", u"9223372036854775807"},
      {u"ABS(RATE)", u"0.5"},
      {u"ABS(PRICE)", u"2.5"},
      {u"ABS(MONTHS)", u"1-02"},
      {u"ABS(SPAN)", u"1 2:00:00.000"},
      {u"ABS(QTY)", u"NULL"},
      {u"SIGN(RATE)", u"-1"},
      {u"SIGN(0)", u"0"},
      {u"SIGN(PRICE)", u"-1"},
      {u"SIGN(BIG)", u"-1"},
      {u"SIGN(3)", u"1"},
  });
  // The absolute value of the smallest SmallInt leaves its type.
  EXPECT_EQ(f.Run(u"ABS(SMALL)").Code, 1011);
}

// The functions that are undefined somewhere give NULL there; the others
// raise instead of returning a NaN or an infinity.
TEST_F(EvalFunctions, UndefinedResultsAreNullOrAnErrorNeverNaN) {
  // With RATE at 0 the cotangent would divide by a sine of 0. EXP(100000) is far beyond the
  // largest double, whose natural logarithm is about 709.
  f.Evaluator.Row = {{u"RATE", u"0"}};
  Check({
      {u"LOG(0)", u"NULL"},    {u"LN(-1)", u"NULL"},      {u"LOG10(0)", u"NULL"},
      {u"LOG10(-5)", u"NULL"}, {u"ACOS(2)", u"NULL"},     {u"ASIN(-1.5)", u"NULL"},
      {u"COT(RATE)", u"NULL"}, {u"EXP(100000)", u"NULL"},  // overflows
      {u"LOG(1)", u"0"},       {u"LOG10(1000)", u"3"},    {u"ACOS(1)", u"0"},
      {u"EXP(0)", u"1"},       {u"SQRT(16)", u"4"},       {u"POWER(2 TO 10)", u"1024"},
      {u"ATAN2(0, 1)", u"0"},  {u"DEGREES(PI)", u"180"},  {u"SIN(0)", u"0"},
      {u"COS(0)", u"1"},       {u"SQRT(QTY)", u"NULL"},   {u"POWER(2 TO QTY)", u"NULL"},
  });
  // In order: a negative root, a division by zero, a result above about 1.8e308, and a fractional
  // power of a negative base. An overflow in POWER therefore raises, while one in EXP gives NULL.
  for (const char16_t* text : {u"SQRT(-1)", u"POWER(0 TO -1)", u"POWER(10 TO 400)", u"POWER(-8 TO 0.5)"}) {
    SCOPED_TRACE(U8(text));
    const TEvalResult r = f.Run(text);
    EXPECT_EQ(r.Code, 1011) << U8(r.Text);
  }
  EXPECT_EQ(U8(f.Run(u"SQRT(-1)").Message), "The function SQRT is undefined for -1");
}

TEST_F(EvalFunctions, PiAndRand) {
  EXPECT_EQ(U8(f.Run(u"PI").Text), "3.14159265358979");
  // The values are random, so the test checks only type and range, and repeats to give a wrong
  // bound a chance to show.
  for (int i = 0; i < 50; ++i) {
    const TEvalResult bounded = f.Run(u"RAND(3)");
    ASSERT_EQ(bounded.DataType, kTypeInteger);
    EXPECT_TRUE(bounded.Text == u"0" || bounded.Text == u"1" || bounded.Text == u"2") << U8(bounded.Text);
    TCVLExprToken* tree = f.Compile(u"RAND");
    f.Evaluator.Evaluate(tree);
    // The number is read as a double because its text may be rounded, as that of PI is above: a
    // value just below 1 could then print as 1. It is read before Reset.
    const double r = tree->GetValue()->GetAsDouble();
    EXPECT_TRUE(r >= 0.0 && r < 1.0) << r;
    f.Evaluator.Reset(tree);
  }
  // No whole number lies below a bound of 0 or less, nor below NULL.
  Check({{u"RAND(0)", u"NULL"}, {u"RAND(-4)", u"NULL"}, {u"RAND(QTY)", u"NULL"}});
}

// ---- Conditions ----

// A counting evaluator shows which arguments were evaluated: every
// reference to the column NEVER counts.
class TCountingEvaluator : public TTestEvaluator {
 public:
  int32_t NeverRead = 0;
  // The override only counts and then hands over to the base class, so NEVER still gets its usual
  // value and the evaluation runs as it would without counting.
  void GetValue(TCVLExprToken* Token) override {
    if (Token->GetTokenType() == ttCOLUMNREF && UpperCaseString(Token->GetName()) == u"NEVER") ++NeverRead;
    TTestEvaluator::GetValue(Token);
  }
};

TEST_F(EvalFunctions, ConditionalFunctionsEvaluateOnlyWhatTheyChoose) {
  f.Session.Columns[u"NEVER"] = {kTypeInteger};
  struct TLazyCase {
    const char16_t* Text;
    const char16_t* Expected;
  };
  // Each case gets a new evaluator whose row is empty, so QTY, SMALL and ACTIVE are NULL here.
  // NEVER stands both in values not chosen and in a WHEN condition after the one that matched.
  const TLazyCase cases[] = {
      {u"COALESCE(QTY, 2, NEVER)", u"2"},
      {u"COALESCE(QTY, SMALL)", u"NULL"},
      {u"IFNULL(QTY THEN 5 ELSE NEVER)", u"5"},
      {u"IFNULL(1 THEN NEVER ELSE 6)", u"6"},
      {u"IF(ACTIVE THEN NEVER ELSE 3)", u"3"},  // a NULL condition takes the other value
      {u"IF(1 = 1 THEN 4 ELSE NEVER)", u"4"},
      {u"CASE WHEN 1 = 2 THEN NEVER WHEN 2 = 2 THEN 8 WHEN NEVER = 1 THEN NEVER END", u"8"},
      {u"CASE WHEN 1 = 2 THEN NEVER END", u"NULL"},
      {u"CASE WHEN 1 = 2 THEN NEVER ELSE 9 END", u"9"},
      {u"CASE 3 WHEN 1 THEN NEVER WHEN 3 THEN 10 ELSE NEVER END", u"10"},
  };
  for (const TLazyCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TCountingEvaluator evaluator;
    TCVLExprToken* tree = f.Compile(c.Text);
    ASSERT_NE(tree, nullptr);
    evaluator.Evaluate(tree);
    EXPECT_EQ(U8(tree->GetValue()->GetNull() ? u"NULL" : tree->GetValue()->GetAsString()), U8(c.Expected));
    // The result alone would not reveal an argument evaluated needlessly; the count does.
    EXPECT_EQ(evaluator.NeverRead, 0);
    evaluator.Reset(tree);
  }
}

TEST_F(EvalFunctions, NullIfComparesLikeEquals) {
  f.Session.Columns[u"NAME"] = {kTypeChar, kSubTypeNone, 20, 0, 1 << 20};  // case-insensitive
  f.Evaluator.Row = {{u"NAME", u"Smith"}};
  // The first argument is returned unless the two are equal. A comparison with NULL is not True,
  // so NULLIF(1, QTY) stays 1. The constants 'a' and 'A' differ, while NAME brings its own
  // collation and equals 'SMITH'.
  Check({
      {u"NULLIF(1, 1)", u"NULL"},
      {u"NULLIF(1, 2)", u"1"},
      {u"NULLIF(QTY, 1)", u"NULL"},
      {u"NULLIF(1, QTY)", u"1"},
      {u"NULLIF('a', 'A')", u"a"},
      {u"NULLIF(NAME, 'SMITH')", u"NULL"},
  });
}

// ---- Dates and times ----

TEST_F(EvalFunctions, ExtractFieldsOfDatesTimesAndIntervals) {
  f.Evaluator.Row = {{u"STAMP", u"2024-02-29 13:45:56.789"},
                     {u"AT", u"07:08:09.010"},
                     {u"MONTHS", u"3-11"},
                     {u"SPAN", u"5 06:07:08.009"}};
  // Days of the week run from Monday as 1 to Sunday as 7. Sunday 2021-01-03 still lies in week 53,
  // which began on Monday 2020-12-28. February 29 is day 31 + 29 = 60. From MONTHS, MONTH takes
  // the 11 left beside the 3 years, not 47 months in all.
  Check({
      {u"EXTRACT(DAYOFWEEK FROM DATE '0001-01-01')", u"1"},  // a Monday
      {u"EXTRACT(DAYOFYEAR FROM DATE '0001-01-01')", u"1"},
      {u"EXTRACT(DAYOFWEEK FROM DATE '2024-03-03')", u"7"},
      {u"EXTRACT(WEEK FROM DATE '2021-01-03')", u"53"},
      {u"EXTRACT(YEAR FROM STAMP)", u"2024"},
      {u"EXTRACT(MONTH FROM STAMP)", u"2"},
      {u"EXTRACT(DAY FROM STAMP)", u"29"},
      {u"EXTRACT(DAYOFYEAR FROM STAMP)", u"60"},
      {u"EXTRACT(HOUR FROM STAMP)", u"13"},
      {u"EXTRACT(MINUTE FROM STAMP)", u"45"},
      {u"EXTRACT(SECOND FROM STAMP)", u"56"},
      {u"EXTRACT(MSECOND FROM STAMP)", u"789"},
      {u"EXTRACT(HOUR FROM AT)", u"7"},
      {u"EXTRACT(MSECOND FROM AT)", u"10"},
      {u"EXTRACT(YEAR FROM MONTHS)", u"3"},
      {u"EXTRACT(MONTH FROM MONTHS)", u"11"},
      {u"EXTRACT(DAY FROM SPAN)", u"5"},
      {u"EXTRACT(HOUR FROM SPAN)", u"6"},
      {u"EXTRACT(MSECOND FROM SPAN)", u"9"},
      {u"EXTRACT(YEAR FROM BORN)", u"NULL"},
  });
}

TEST_F(EvalFunctions, CurrentDateAndTimeComeFromTheClock) {
  TCVLEnvironment& env = Environment();
  // The two fixed times lie on different dates, February 29 and March 1, so a UTC argument that is
  // ignored or reversed changes every expected text.
  const TCVLClockSource previous = env.SetClockSource([](bool UTC) {
    return UTC ? TCVLParsedTimeStamp{2024, 3, 1, 1, 2, 3, 4} : TCVLParsedTimeStamp{2024, 2, 29, 23, 2, 3, 4};
  });
  Check({
      {u"CURRENT_DATE", u"2024-02-29"},
      {u"CURRENT_DATE(UTC)", u"2024-03-01"},
      {u"CURRENT_TIME", u"23:02:03.004"},
      {u"CURRENT_TIMESTAMP(UTC)", u"2024-03-01 01:02:03.004"},
  });
  // The earlier source is put back so that the fixed time does not stay in the environment after
  // this test.
  env.SetClockSource(previous);
  const TEvalResult guid = f.Run(u"CURRENT_GUID");
  // A GUID written with hyphens has 32 digits and 4 hyphens; 38 leaves room for one enclosing
  // character at each end.
  EXPECT_EQ(guid.Text.size(), 38u);
  EXPECT_NE(guid.Text, f.Run(u"CURRENT_GUID").Text);
}

}  // namespace
}  // namespace cvl::test
