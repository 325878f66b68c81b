// The operators: arithmetic of every numeric type, dates, times and
// intervals, comparisons, three-valued logic, BETWEEN, IN, LIKE and IS
// NULL, each driven through compile and evaluation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_support.h"

namespace cvl::test {
namespace {

constexpr int32_t kCaseInsensitive = 1 << 20;

// A row of typed columns beside those of the fake session.
class EvalOperators : public TEvalTest {
 protected:
  EvalOperators() {
    f.Session.Columns[u"BIG"] = {kTypeBigInt};
    f.Session.Columns[u"FLAG"] = {kTypeBoolean};
    f.Session.Columns[u"NAME"] = {kTypeChar, kSubTypeNone, 20, 0, kCaseInsensitive};
    f.Session.Columns[u"AMOUNT"] = {kTypeDecimal, 0, 0, 4};
    f.Session.Columns[u"SPAN"] = {kTypeDayTimeInterval, kIntervalDay};
    f.Session.Columns[u"MONTHS"] = {kTypeYearMonthInterval, kIntervalMonth};
  }
};

TEST_F(EvalOperators, NumbersOfEveryType) {
  f.Evaluator.Row = {{u"QTY", u"-7"},
                     {u"SMALL", u"3"},
                     {u"BIG", u"10000000000"},
                     {u"PRICE", u"2.5"},
                     {u"AMOUNT", u"1.0001"}};
  Check({
      {u"7 / 2", u"3.5"},  // integers divide in floating point
      {u"QTY / 2", u"-3.5"},
      {u"SMALL + SMALL", u"6"},
      {u"QTY - BIG", u"-10000000007"},
      {u"BIG * SMALL", u"30000000000"},
      {u"1.5 * 2", u"3"},
      {u"QTY + 0.5", u"-6.5"},
      {u"PRICE + 1", u"3.5"},
      {u"1 - PRICE", u"-1.5"},
      {u"PRICE * PRICE", u"6.25"},
      {u"PRICE * 3", u"7.5"},
      {u"PRICE * 1.5", u"3.75"},  // Decimal with Float gives a Float
      {u"PRICE - 0.25", u"2.25"},
      {u"PRICE / 3", u"0.83"},  // rounded to the result's scale
      {u"1 / PRICE", u"0.4"},
      {u"PRICE / PRICE", u"1"},
      {u"AMOUNT * AMOUNT", u"1.0002"},  // 1.00020001, rounded to four places
      {u"AMOUNT / 3", u"0.3334"},
      {u"PRICE / 0.5", u"5"},
      {u"-QTY", u"7"},
      {u"-PRICE", u"-2.5"},
      {u"-1.5", u"-1.5"},
      {u"-7 MOD 2", u"-1"},  // the remainder has the dividend's sign
      {u"7 MOD -2", u"1"},
      {u"BIG MOD 3", u"1"},
  });
  EXPECT_EQ(f.Run(u"-7 MOD 2").DataType, kTypeInteger);
  EXPECT_EQ(f.Run(u"7 / 2").DataType, kTypeFloat);
}

TEST_F(EvalOperators, DivisionAndRemainderByZeroAreNull) {
  f.Evaluator.Row = {{u"QTY", u"0"}, {u"PRICE", u"0"}, {u"BIG", u"0"}, {u"SPAN", u"3"}, {u"MONTHS", u"5"}};
  Check({
      {u"1 / 0", u"NULL"},
      {u"1 MOD 0", u"NULL"},
      {u"1.5 / 0.0", u"NULL"},
      {u"7 / QTY", u"NULL"},
      {u"7 / PRICE", u"NULL"},
      {u"PRICE / PRICE", u"NULL"},
      {u"7 MOD BIG", u"NULL"},
      {u"SPAN / 0", u"NULL"},  // an interval divided by zero too
      {u"MONTHS / QTY", u"NULL"},
      {u"MONTHS MOD 0", u"NULL"},
      {u"SPAN MOD QTY", u"NULL"},
  });
}

TEST_F(EvalOperators, ResultsBeyondTheirTypeRaiseTheRangeError) {
  f.Evaluator.Row = {{u"QTY", u"-2147483648"},
                     {u"SMALL", u"-32768"},
                     {u"BIG", u"-9223372036854775808"},
                     {u"AMOUNT", u"922337203685477.5807"},
                     {u"MONTHS", u"-2147483648"}};
  struct TRangeCase {
    const char16_t* Text;
    const char16_t* Detail;
  };
  const TRangeCase cases[] = {
      {u"2147483647 + 1",
       u"The value 2147483648 is out of the range of permissible values for the Integer type"},
      {u"-SMALL", u"The value 32768 is out of the range of permissible values for the SmallInt type"},
      {u"-QTY", u"The value 2147483648 is out of the range of permissible values for the Integer type"},
      {u"QTY - 1", u"The value -2147483649 is out of the range of permissible values for the Integer type"},
      {u"QTY * QTY",
       u"The value 4611686018427387904 is out of the range of permissible values for the Integer type"},
      {u"-BIG",
       u"The value 9223372036854775808 is out of the range of permissible values for the BigInt type"},
      {u"BIG - 1",
       u"The value -9223372036854775809 is out of the range of permissible values for the BigInt type"},
      {u"BIG * BIG",
       u"The value 85070591730234615865843651857942052864 is out of the range of permissible values for the "
       u"BigInt "
       u"type"},
      {u"AMOUNT + AMOUNT",
       u"The value 1844674407370955.1614 is out of the range of permissible values for the Decimal type"},
      {u"AMOUNT * AMOUNT", u"out of the range of permissible values for the Decimal type"},
      {u"AMOUNT * 2",
       u"The value 1844674407370955.1614 is out of the range of permissible values for the Decimal type"},
      {u"-MONTHS", u"out of the range"},
      // A date or timestamp moved out of the years 1 to 100,000.
      {u"DATE '0001-01-01' - INTERVAL '1' DAY",
       u"value 0001-01-01 (The value is out of the range of permissible values for the Date type)"},
      {u"DATE '0001-01-31' - INTERVAL '1' MONTH", u"permissible values for the Date type"},
      {u"DATE '100000-12-31' + INTERVAL '1' DAY", u"permissible values for the Date type"},
      {u"TIMESTAMP '100000-12-31 23:00' + INTERVAL '1' HOUR", u"permissible values for the Timestamp type"},
      {u"TIMESTAMP '0001-06-01 10:00' - INTERVAL '1' YEAR", u"permissible values for the Timestamp type"},
      {u"INTERVAL '1' MONTH + DATE '100000-12-01'", u"permissible values for the Date type"},
  };
  for (const TRangeCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TEvalResult r = f.Run(c.Text);
    EXPECT_EQ(r.Code, 1011);
    EXPECT_NE(r.Message.find(c.Detail), std::u16string::npos) << U8(r.Message);
  }
  // The guarded cases that have a result.
  Check({{u"QTY MOD -1", u"0"}, {u"BIG MOD -1", u"0"}, {u"QTY / -1", u"2147483648"}});
}

TEST_F(EvalOperators, TextsAndBytesConcatenate) {
  f.Evaluator.Row = {{u"NOTE", u"x"}};
  Check({{u"'ab' + 'cd'", u"abcd"}, {u"NOTE + 'y'", u"xy"}, {u"X'01' + X'02'", u"0102"}, {u"'' + ''", u""}});
}

TEST_F(EvalOperators, DatesTimesAndIntervals) {
  f.Evaluator.Row = {{u"BORN", u"2020-01-31"}, {u"SPAN", u"2"}, {u"MONTHS", u"13"}, {u"QTY", u"3"}};
  Check({
      // A month added keeps the day, cut back to the month's last day.
      {u"DATE '2021-01-31' + INTERVAL '1' MONTH", u"2021-02-28"},
      {u"DATE '2020-01-31' + INTERVAL '1' MONTH", u"2020-02-29"},
      {u"BORN + MONTHS", u"2021-02-28"},
      {u"DATE '2021-03-31' - INTERVAL '1' MONTH", u"2021-02-28"},
      {u"DATE '2024-01-30' + INTERVAL '2' DAY", u"2024-02-01"},
      {u"DATE '2024-01-30' + INTERVAL '12' HOUR", u"2024-01-30 12:00"},
      {u"TIMESTAMP '2024-01-31 10:30' + INTERVAL '1' MONTH", u"2024-02-29 10:30"},
      {u"TIMESTAMP '2024-01-31 23:30' + INTERVAL '45' MINUTE", u"2024-02-01 00:15"},
      {u"DATE '2024-03-01' - DATE '2024-02-01'", u"29"},
      {u"TIME '10:00' - TIME '08:30'", u"1:30:00.000"},
      {u"TIMESTAMP '2024-01-31 10:30' - TIMESTAMP '2024-01-30 09:00'", u"1 1:30:00.000"},
      // A time plus or minus an interval wraps around midnight.
      {u"TIME '23:30' + INTERVAL '45' MINUTE", u"00:15"},
      {u"TIME '00:15' - INTERVAL '30' MINUTE", u"23:45"},
      // Interval counts add and scale; an integer counts in the interval's unit.
      {u"INTERVAL '1' MONTH + INTERVAL '2' MONTH", u"3"},
      {u"SPAN - 1", u"1"},
      {u"SPAN * 3", u"6"},
      {u"MONTHS / 2", u"6"},
      {u"MONTHS MOD 5", u"3"},
      {u"-SPAN", u"-2"},
      // The parenthesized difference takes its qualifier's interval.
      {u"(DATE '2024-03-01' - DATE '2024-02-01') MONTH", u"1"},
      {u"(TIMESTAMP '2024-03-01 10:00' - DATE '2024-01-01') MONTH", u"2"},
  });
}

// Combinations the operator rules do not list are computed as the same
// operation with the operands exchanged, or with the Date at midnight.
TEST_F(EvalOperators, ExchangedAndMixedOperandsHaveResults) {
  f.Evaluator.Row = {{u"SPAN", u"2"}, {u"MONTHS", u"5"}, {u"QTY", u"3"}};
  Check({
      {u"2 + INTERVAL '3' MONTH", u"5"},
      {u"QTY + SPAN", u"5"},
      {u"3 * INTERVAL '2' DAY", u"6"},
      {u"QTY * MONTHS", u"15"},
      {u"INTERVAL '1' DAY + DATE '2024-01-01'", u"2024-01-02"},
      {u"INTERVAL '1' MONTH + TIMESTAMP '2024-01-31 08:00'", u"2024-02-29 08:00"},
      {u"TIMESTAMP '2024-01-31 10:30' - DATE '2024-01-30'", u"1 10:30:00.000"},
  });
}

// A pair of operand types that no rule lists gives NULL, not the previous
// row's result (operand values retyped behind the validater's back).
TEST_F(EvalOperators, AnUnlistedCombinationGivesNull) {
  for (const char16_t* text : {u"1 + 1", u"1 - 1", u"1 * 1", u"1 / 1", u"1 MOD 1"}) {
    SCOPED_TRACE(U8(text));
    TCVLExprToken* tree = f.Compile(text);
    f.Evaluator.Initialize(tree);
    EXPECT_NE(f.Evaluate(tree).Text, u"NULL");
    TCVLValue& left = *tree->GetLeftToken()->GetValue();
    left.SetDataType(kTypeTime);
    left.SetAsString(u"10:00");
    EXPECT_EQ(f.Evaluate(tree).Text, u"NULL");
    f.Evaluator.Reset(tree);
  }
}

// The result of an evaluation never keeps the previous row's value: an
// operand turning NULL gives NULL.
TEST_F(EvalOperators, ARowWithANullOperandDoesNotKeepThePreviousResult) {
  for (const char16_t* text :
       {u"QTY + 1", u"QTY * SPAN", u"BORN + MONTHS", u"QTY MOD 2", u"-QTY", u"QTY > 1"}) {
    SCOPED_TRACE(U8(text));
    TCVLExprToken* tree = f.Compile(text);
    f.Evaluator.Initialize(tree);
    f.Evaluator.Row = {{u"QTY", u"3"}, {u"SPAN", u"2"}, {u"BORN", u"2020-01-31"}, {u"MONTHS", u"1"}};
    EXPECT_NE(f.Evaluate(tree).Text, u"NULL");
    f.Evaluator.Row = {};
    EXPECT_EQ(f.Evaluate(tree).Text, u"NULL");
    f.Evaluator.Reset(tree);
  }
}

TEST_F(EvalOperators, Comparisons) {
  f.Evaluator.Row = {{u"QTY", u"5"}, {u"NAME", u"ABC"}, {u"NOTE", u"ABC"}, {u"PRICE", u"5"}};
  Check({
      {u"QTY = 5", u"TRUE"},
      {u"QTY <> 5", u"FALSE"},
      {u"QTY > 4", u"TRUE"},
      {u"QTY >= 6", u"FALSE"},
      {u"QTY < 6", u"TRUE"},
      {u"QTY <= 4", u"FALSE"},
      {u"QTY = PRICE", u"TRUE"},
      {u"PRICE > 4.5", u"TRUE"},
      {u"'abc' < 'abd'", u"TRUE"},
      {u"NAME = 'abc'", u"TRUE"},  // the column's collation ignores case
      {u"NOTE = 'abc'", u"FALSE"},
      {u"NAME = 'abc  '", u"TRUE"},  // trailing blanks do not count
      {u"QTY = FLAG", u"NULL"},      // FLAG is NULL in this row
      {u"(1, QTY) = (1, 5)", u"TRUE"},
      {u"(1, QTY) < (1, 6)", u"TRUE"},
      {u"(1, SMALL) = (1, 5)", u"NULL"},  // a NULL member makes the comparison NULL
  });
}

TEST_F(EvalOperators, ThreeValuedLogic) {
  struct TTruthCase {
    const char16_t* A;
    const char16_t* B;
    const char16_t* And;
    const char16_t* Or;
  };
  const TTruthCase cases[] = {
      {u"TRUE", u"TRUE", u"TRUE", u"TRUE"},     {u"TRUE", u"FALSE", u"FALSE", u"TRUE"},
      {u"TRUE", nullptr, u"NULL", u"TRUE"},     {u"FALSE", u"TRUE", u"FALSE", u"TRUE"},
      {u"FALSE", u"FALSE", u"FALSE", u"FALSE"}, {u"FALSE", nullptr, u"FALSE", u"NULL"},
      {nullptr, u"TRUE", u"NULL", u"TRUE"},     {nullptr, u"FALSE", u"FALSE", u"NULL"},
      {nullptr, nullptr, u"NULL", u"NULL"},
  };
  for (const TTruthCase& c : cases) {
    SCOPED_TRACE(U8(std::u16string(c.A ? c.A : u"NULL") + u" " + (c.B ? c.B : u"NULL")));
    f.Evaluator.Row = {};
    if (c.A) f.Evaluator.Row[u"ACTIVE"] = c.A;
    if (c.B) f.Evaluator.Row[u"FLAG"] = c.B;
    EXPECT_EQ(f.Run(u"ACTIVE AND FLAG").Text, c.And);
    EXPECT_EQ(f.Run(u"ACTIVE OR FLAG").Text, c.Or);
  }
  f.Evaluator.Row = {{u"ACTIVE", u"TRUE"}};
  Check({{u"NOT ACTIVE", u"FALSE"}, {u"NOT FLAG", u"NULL"}, {u"NOT (ACTIVE AND FLAG)", u"NULL"}});
}

// The right operand is not evaluated when the left one decides: an operand
// that raises shows it.
TEST_F(EvalOperators, AndOrDoNotEvaluateAnOperandTheyDoNotNeed) {
  f.Evaluator.Row = {{u"QTY", u"2147483647"}};
  Check({{u"FALSE AND QTY + 1 > 0", u"FALSE"}, {u"TRUE OR QTY + 1 > 0", u"TRUE"}});
  EXPECT_EQ(f.Run(u"TRUE AND QTY + 1 > 0").Code, 1011);
  EXPECT_EQ(f.Run(u"FALSE OR QTY + 1 > 0").Code, 1011);
}

TEST_F(EvalOperators, LongChainsEvaluateWithoutRecursion) {
  // Deep enough that a recursive walk would exhaust the stack.
  constexpr int32_t kTerms = 50000;
  std::u16string text = u"0 = 1";
  for (int32_t i = 1; i < kTerms; ++i) text += u" OR 0 = 1";
  EXPECT_EQ(f.Run(text).Text, u"FALSE");
  EXPECT_EQ(f.Run(text + u" OR 1 = 1").Text, u"TRUE");
  std::u16string sum = u"0";
  for (int32_t i = 1; i < kTerms; ++i) sum += u" + 1";
  EXPECT_EQ(f.Run(sum).Text, u"49999");
}

TEST_F(EvalOperators, Between) {
  f.Evaluator.Row = {{u"QTY", u"5"}, {u"NAME", u"b"}};
  Check({
      {u"QTY BETWEEN 1 AND 5", u"TRUE"},
      {u"QTY BETWEEN 6 AND 9", u"FALSE"},
      {u"QTY NOT BETWEEN 6 AND 9", u"TRUE"},
      {u"QTY BETWEEN 1 AND SMALL", u"NULL"},
      {u"QTY NOT BETWEEN SMALL AND 9", u"NULL"},
      {u"NAME BETWEEN 'A' AND 'C'", u"TRUE"},
      // A NULL tested value: the bounds are not evaluated (this one raises).
      {u"SMALL BETWEEN 1 AND 2147483647 + 1", u"NULL"},
  });
}

// NULL items never make IN NULL, and for a value that is not NULL NOT IN is
// the opposite of IN, also when every item is NULL.
TEST_F(EvalOperators, InAndNotInWithNullItems) {
  f.Evaluator.Row = {{u"QTY", u"5"}, {u"NAME", u"abc"}};
  Check({
      {u"5 IN (1, SMALL, 3)", u"FALSE"},
      {u"3 IN (1, SMALL, 3)", u"TRUE"},
      {u"5 NOT IN (1, SMALL, 3)", u"TRUE"},
      {u"3 NOT IN (1, SMALL, 3)", u"FALSE"},
      {u"5 IN (SMALL, SMALL)", u"FALSE"},
      {u"5 NOT IN (SMALL, SMALL)", u"TRUE"},
      {u"NOT (5 IN (SMALL, SMALL))", u"TRUE"},
      {u"SMALL NOT IN (SMALL)", u"NULL"},
      {u"SMALL IN (1, 2)", u"NULL"},
      {u"SMALL NOT IN (1, 2)", u"NULL"},
      {u"QTY IN (7, 5, 1)", u"TRUE"},
      {u"QTY IN (7, 6, 1)", u"FALSE"},
      {u"NAME IN ('x', 'ABC')", u"TRUE"},  // under the tested value's collation
      {u"NAME NOT IN ('x', 'ABC')", u"FALSE"},
      {u"QTY IN (QTY)", u"TRUE"},
  });
  // The same over the sorted set: constants made NULL after compiling.
  for (const TCase& c : {TCase{u"5 IN (1, 0, 3)", u"FALSE"}, TCase{u"3 IN (1, 0, 3)", u"TRUE"},
                         TCase{u"5 NOT IN (1, 0, 3)", u"TRUE"}, TCase{u"5 NOT IN (0, 0)", u"TRUE"},
                         TCase{u"0 IN (0, 0)", u"FALSE"}}) {
    SCOPED_TRACE(U8(c.Text));
    TCVLExprToken* tree = f.Compile(c.Text);
    for (int32_t i = 1; i < tree->GetNumArguments(); ++i)
      if (tree->GetArgumentTokens(i)->GetTokenConstant() == u"0")
        tree->GetArgumentTokens(i)->SetTokenConstant(u"NULL");
    f.Evaluator.Initialize(tree);
    EXPECT_EQ(f.Evaluate(tree).Text, c.Expected);
    f.Evaluator.Reset(tree);
  }
  // Without list items IN is False and NOT IN True.
  for (const auto& [text, expected] :
       {std::pair{u"5 IN (5)", u"FALSE"}, std::pair{u"5 NOT IN (5)", u"TRUE"}}) {
    TCVLExprToken* tree = f.Compile(text);
    const TCVLTokenTreePtr item(tree->GetArgumentTokens(1));  // dropped from the list, freed here
    tree->SetNumArguments(1);
    EXPECT_EQ(f.Evaluate(tree).Text, expected);
  }
}

TEST_F(EvalOperators, LikeWithEscapeAndEmptyValues) {
  f.Evaluator.Row = {{u"NAME", u"ABC"}, {u"NOTE", u"ABC"}, {u"CODE", u""}};
  Check({
      {u"'abc' LIKE 'a%'", u"TRUE"},
      {u"NOTE LIKE 'a%'", u"FALSE"},  // case counts under a case-sensitive collation
      {u"NAME LIKE 'a%'", u"TRUE"},   // and not under a case-insensitive one
      {u"NAME LIKE 'a_c'", u"TRUE"},
      {u"'10%' LIKE '10!%' ESCAPE '!'", u"TRUE"},
      {u"'100' LIKE '10!%' ESCAPE '!'", u"FALSE"},
      {u"'a_b' LIKE 'a\\_b' ESCAPE '\\'", u"TRUE"},
      {u"'axb' LIKE 'a\\_b' ESCAPE '\\'", u"FALSE"},
      {u"NAME LIKE 'aXbc' ESCAPE 'x'", u"TRUE"},   // a letter escape folds with the texts
      {u"'10%' LIKE '10!%' ESCAPE ''", u"FALSE"},  // an empty escape: "!" is literal
      {u"'10!%' LIKE '10!%' ESCAPE ''", u"TRUE"},
      {u"'ab' LIKE 'a_'", u"TRUE"},
      {u"'abc' LIKE 'a_'", u"FALSE"},
      {u"'' LIKE ''", u"TRUE"},  // an empty pattern matches the empty text only
      {u"'' LIKE '' ESCAPE '!'", u"TRUE"},
      {u"NAME LIKE ''", u"FALSE"},
      {u"' ' LIKE ''", u"FALSE"},
      {u"'' LIKE '%'", u"TRUE"},
      {u"'a' LIKE ''", u"FALSE"},
      {u"'' LIKE '_'", u"FALSE"},
      {u"'abc' NOT LIKE 'a%'", u"FALSE"},
      {u"'' NOT LIKE ''", u"FALSE"},
      {u"NAME NOT LIKE ''", u"TRUE"},
      {u"ID LIKE '%'", u"NULL"},
      {u"NOTE LIKE ID", u"NULL"},
      {u"NOTE NOT LIKE ID", u"NULL"},
  });
}

TEST_F(EvalOperators, IsNullAndIsNotNull) {
  f.Evaluator.Row = {{u"QTY", u"1"}};
  Check({
      {u"QTY IS NULL", u"FALSE"},
      {u"SMALL IS NULL", u"TRUE"},
      {u"QTY IS NOT NULL", u"TRUE"},
      {u"SMALL IS NOT NULL", u"FALSE"},
      {u"(SMALL, SMALL) IS NULL", u"TRUE"},
      {u"(QTY, SMALL) IS NULL", u"FALSE"},
      {u"(QTY, SMALL) IS NOT NULL", u"FALSE"},
      {u"(QTY, QTY) IS NOT NULL", u"TRUE"},
  });
}

}  // namespace
}  // namespace cvl::test
