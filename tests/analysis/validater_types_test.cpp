// Result types of operators and the refusals of operand types, through
// whole compiles of expression texts against the fake catalog.
#include <gtest/gtest.h>

#include <string>

#include "analysis_support.h"

namespace cvl::test {
namespace {

// Compiles SQL expression texts against a fake session and checks both outcomes: the type facts
// carried by the root token after a successful compile, and the exact error and leftover state
// after a refused one. Rows of cases drive the checks, with a fresh TTestExpr for each row but one
// session for the whole loop, so whatever a compile leaves in the session is there for the next
// row. Refusals go through ExpectRefusals, which sets the required type before compiling and then
// compares code, message and position. The last test also covers texts that a required type must
// let through.
struct TResultCase {
  std::u16string Text;
  int32_t DataType;
  // Nonzero only in the interval rows. The values add up across rows: DAY TO HOUR expects 192,
  // which is the 128 of a date difference plus the 64 of the HOUR row.
  int32_t SubType;
  // Nonzero only for Char results, where concatenation adds the operands' lengths: 'abc' + 'de'
  // gives 3 + 2 = 5.
  int32_t Length;
  // Nonzero only for Decimal results; Price * 2 and Qty / Price both keep a scale of 2.
  int32_t Scale;
  // Depends on which column stands first: Code + Note expects 1033, while the row that starts with
  // Note and ends with Code expects 2057. Two literals give 0.
  int32_t Collation;
};

TEST(ValidaterResultTypes, RootTakesTheOperatorsResultType) {
  // Rows are filled by position, and the five numbers share one type, so a 2 put under Length
  // instead of Scale would still compile. Some results differ from both operands: 7 / 2 is a
  // Float, and a date plus an HOUR interval becomes a TimeStamp while plus a DAY interval it stays
  // a Date.
  const TResultCase cases[] = {
      {u"7 / 2", kTypeFloat, 0, 0, 0, 0},
      {u"Qty / Price", kTypeDecimal, 0, 0, 2, 0},
      {u"Small + Small", kTypeInteger, 0, 0, 0, 0},
      {u"Small * 3000000000", kTypeBigInt, 0, 0, 0, 0},
      {u"5 MOD 2", kTypeInteger, 0, 0, 0, 0},
      {u"Price * 2", kTypeDecimal, 0, 0, 2, 0},
      {u"-Price", kTypeDecimal, 0, 0, 2, 0},
      {u"NOT Active", kTypeBoolean, 0, 0, 0, 0},
      {u"Qty < 2 AND Active OR Qty IN (1, 2)", kTypeBoolean, 0, 0, 0, 0},
      {u"DATE '2021-03-01' - DATE '2021-02-01'", kTypeDayTimeInterval, 128, 0, 0, 0},
      {u"TIME '10:00:00' - TIME '09:00:00'", kTypeDayTimeInterval, 120, 0, 0, 0},
      {u"TIMESTAMP '2021-03-01 10:00:00' - DATE '2021-02-01'", kTypeDayTimeInterval, 248, 0, 0, 0},
      {u"TIMESTAMP '2021-03-01 10:00:00' - TIMESTAMP '2021-02-01 10:00:00'", kTypeDayTimeInterval, 248, 0, 0,
       0},
      {u"DATE '2021-03-01' + INTERVAL '2' DAY", kTypeDate, 0, 0, 0, 0},
      {u"DATE '2021-03-01' + INTERVAL '2' HOUR", kTypeTimeStamp, 0, 0, 0, 0},
      {u"DATE '2021-03-01' - INTERVAL '1' YEAR", kTypeDate, 0, 0, 0, 0},
      {u"TIME '10:00:00' + INTERVAL '2:30' HOUR TO MINUTE", kTypeTime, 0, 0, 0, 0},
      {u"INTERVAL '2' DAY + Born", kTypeDate, 0, 0, 0, 0},
      {u"INTERVAL '1' MONTH * 3", kTypeYearMonthInterval, 2, 0, 0, 0},
      {u"3 * INTERVAL '1' HOUR", kTypeDayTimeInterval, 64, 0, 0, 0},
      {u"(DATE '2021-03-01' - DATE '2021-02-01') DAY TO HOUR", kTypeDayTimeInterval, 192, 0, 0, 0},
      {u"'abc' + 'de'", kTypeChar, 0, 5, 0, 0},
      {u"Code + Note", kTypeChar, 0, 15, 0, 1033},
      // The sum of lengths stops at the longest text a descriptor sizes.
      {u"REPEAT(Note FOR 200000000) + REPEAT(Note FOR 200000000) + Code", kTypeChar, 0, 1073741821, 0, 2057},
      {u"Code = Note", kTypeBoolean, 0, 0, 0, 0},
  };
  TFakeSession session;
  for (const TResultCase& c : cases) {
    // All rows share the same assertion lines, so the text is what tells a failing row apart.
    SCOPED_TRACE(U8(c.Text));
    TTestExpr expr(session, c.Text);
    // A throw ends the whole test here, because the root read below is only meaningful after a
    // successful compile; later rows are then not run.
    ASSERT_NO_THROW(expr.Compile());
    const TCVLExprToken* root = expr.GetTokens();
    ASSERT_NE(root, nullptr);
    // These five are EXPECT, so one wrong value does not hide the others of the same row.
    EXPECT_EQ(root->GetDataType(), c.DataType);
    EXPECT_EQ(root->GetSubType(), c.SubType);
    EXPECT_EQ(root->GetLength(), c.Length);
    EXPECT_EQ(root->GetScale(), c.Scale);
    EXPECT_EQ(root->GetCollation(), c.Collation);
  }
}

// One refused text: where the error is and what the message says.
struct TRefusalCase {
  std::u16string Text;
  // Zero in the operand tests; a kType value only where the type of the whole expression is being
  // tested.
  int32_t RequiredDataType;
  int32_t Line;
  // Counted from 1 and pointing at the refused operand, not the operator: in "TRUE AND 1" the
  // literal 1 is at column 10.
  int32_t Column;
  // Only the part that Error700 combines with the position; it is not the complete message.
  std::u16string Detail;
};

void ExpectRefusals(const std::vector<TRefusalCase>& Cases) {
  TFakeSession session;
  for (const TRefusalCase& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    TTestExpr expr(session, c.Text);
    // Has to be set before the compile that CompileError provokes, since it decides what the whole
    // expression may be.
    expr.RequiredDataType = c.RequiredDataType;
    const TCompileError error = CompileError(expr);
    // One code covers every refusal here, including an unknown column, an impossible date and an
    // oversized length, so only the message tells them apart.
    EXPECT_EQ(error.Code, 700);
    EXPECT_EQ(error.Message, Error700(c.Line, c.Column, c.Detail));
    // The position is checked twice, inside the message and in the error's own fields, because the
    // two could drift apart.
    EXPECT_EQ(error.Line, c.Line);
    EXPECT_EQ(error.Column, c.Column);
    // A refused expression must not look compiled or keep a partial token tree; GetTokens is
    // non-null only in the successful case above.
    EXPECT_FALSE(expr.GetCompiled());
    EXPECT_EQ(expr.GetTokens(), nullptr);
    EXPECT_EQ(session.Validater.GetExpr(), nullptr);  // the state before the compile is back
  }
}

// Compared word for word, so order and punctuation matter. The "Active < TRUE" row also cuts this
// text from the first "Interval Year" to the end; if that phrase were gone, find would give npos
// and substr would throw.
const std::u16string kNumericOrInterval =
    u"SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Year To Month, Interval Day, "
    u"Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, "
    u"Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, "
    u"Interval Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, "
    u"Interval Second To MSecond, or Interval MSecond expression";

// The expected list depends on the operator and often on the other operand: Born + 1 asks for
// intervals, Code + 1 for text types. Columns are quoted in the "found" part, while literals
// appear as they were written.
TEST(ValidaterRefusals, OperandTypesOutsideTheTablesAreError700WithTheExpectedTypes) {
  ExpectRefusals({
      {u"NOT 5", 0, 1, 5, u"Expected Boolean expression but instead found 5"},
      {u"- Note", 0, 1, 3, u"Expected " + kNumericOrInterval + u" but instead found \"Note\""},
      {u"TRUE AND 1", 0, 1, 10, u"Expected Boolean expression but instead found 1"},
      {u"Qty = NULL", 0, 1, 7,
       u"Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval "
       u"Hour, "
       u"Interval Minute, Interval Second, or Interval MSecond expression but instead found NULL"},
      {u"Active < TRUE", 0, 1, 1,
       u"Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, SmallInt, Integer, BigInt, Float, "
       u"Decimal, Date, Time, Timestamp, " +
           kNumericOrInterval.substr(kNumericOrInterval.find(u"Interval Year")) +
           u" but instead found \"Active\""},
      {u"5 MOD 2.5", 0, 1, 7, u"Expected SmallInt, Integer, or BigInt expression but instead found 2.5"},
      {u"Born + 1", 0, 1, 8,
       u"Expected Interval Year, Interval Year To Month, Interval Day, Interval Day To Hour, Interval Day To "
       u"Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, "
       u"Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To Second, "
       u"Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond "
       u"expression but instead found 1"},
      {u"INTERVAL '1-2' YEAR TO MONTH = INTERVAL '1' YEAR", 0, 1, 32,
       u"Expected Interval Year To Month expression but instead found INTERVAL '1' YEAR"},
      {u"Born = TIME '10:00:00'", 0, 1, 8,
       u"Expected Date or Timestamp expression but instead found TIME '10:00:00'"},
      {u"Code + 1", 0, 1, 8, u"Expected Char, GUID, or VarChar expression but instead found 1"},
      {u"(1, 2) = (1, 2, 3)", 0, 1, 11,
       u"Invalid expression (1, 2, 3) found, invalid number of row value members specified"},
      {u"(1, 2) = 1", 0, 1, 10, u"Expected row value but instead found 1"},
      {u"'a' LIKE 'b' ESCAPE 'xy'", 0, 1, 21,
       u"Invalid expression 'xy' found, only a single character allowed"},
      {u"Qty LIKE 'b'", 0, 1, 1, u"Expected Char, GUID, or VarChar expression but instead found \"Qty\""},
      {u"Note CONTAINS 'x'", 0, 1, 1,
       u"Invalid expression \"Note\" found, CONTAINS or DOES NOT CONTAIN can only be used with a "
       u"text-indexed "
       u"column with a matching collation"},
      {u"Qty IN (1, 'a')", 0, 1, 12,
       u"Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval "
       u"Hour, Interval Minute, Interval Second, or Interval MSecond expression but instead found 'a'"},
      {u"? + 1", 0, 1, 1, u"Invalid expression ? found, the referenced dynamic parameter does not exist"},
      {u"Nope + 1", 0, 1, 1, u"The column Nope does not exist"},
      {u"DATE '2021-02-30'", 0, 1, 1, u"Expected Date expression but instead found DATE '2021-02-30'"},
      {u"TIME '25:00:00'", 0, 1, 1, u"Expected Time expression but instead found TIME '25:00:00'"},
      {u"Born - TIMESTAMP '2021-02-29 10:00:00'", 0, 1, 8,
       u"Expected Timestamp expression but instead found TIMESTAMP '2021-02-29 10:00:00'"},
      // A declared length or scale beyond an Integer is refused, not left
      // to a conversion error.
      {u"CAST(Qty AS VARCHAR(3000000000))", 0, 1, 21,
       u"Invalid expression 3000000000 found, an invalid length was specified"},
      {u"CAST(Qty AS DECIMAL(19, 3000000000))", 0, 1, 25,
       u"Invalid expression 3000000000 found, an invalid scale was specified"},
  });
}

// With an interval on the left, these operators take only whole numbers on the right, so the right
// operand is blamed. In "INTERVAL '2' DAY / INTERVAL '1' DAY" it starts after 19 characters, at
// column 20.
TEST(ValidaterRefusals, AnIntervalTimesDividedOrModAnIntervalIsRefused) {
  ExpectRefusals({
      {u"INTERVAL '2' YEAR * INTERVAL '3' YEAR", 0, 1, 21,
       u"Expected SmallInt, Integer, or BigInt expression but instead found INTERVAL '3' YEAR"},
      {u"INTERVAL '2' DAY / INTERVAL '1' DAY", 0, 1, 20,
       u"Expected SmallInt, Integer, or BigInt expression but instead found INTERVAL '1' DAY"},
      {u"INTERVAL '2' HOUR MOD INTERVAL '1' HOUR", 0, 1, 23,
       u"Expected SmallInt, Integer, or BigInt expression but instead found INTERVAL '1' HOUR"},
  });
}

// Here the expression is valid by itself and fails only against the required type, so the error
// points at its start, 1, 1. These lists begin with NULL, unlike the operand lists, because NULL
// may be assigned.
TEST(ValidaterRefusals, TheRequiredTypeOfTheWholeExpressionNamesWhatMayBeAssigned) {
  ExpectRefusals({
      {u"'abc'", kTypeBoolean, 1, 1,
       u"Expected NULL, Boolean, SmallInt, Integer, or BigInt expression but instead found 'abc'"},
      {u"Note", kTypeBoolean, 1, 1,
       u"Expected NULL, Boolean, SmallInt, Integer, or BigInt expression but instead found \"Note\""},
      {u"TIMESTAMP '2021-02-01 10:00:00'", kTypeDate, 1, 1,
       u"Expected NULL or Date expression but instead found TIMESTAMP '2021-02-01 10:00:00'"},
      {u"5", kTypeChar, 1, 1, u"Expected NULL, Char, GUID, or VarChar expression but instead found 5"},
      {u"Born", kTypeFloat, 1, 1,
       u"Expected NULL, SmallInt, Integer, BigInt, Float, or Decimal expression but instead found \"Born\""},
  });
  // And what may be assigned passes.
  TFakeSession session;
  // Assignment is looser than operand matching and not symmetric: Born passes as a TimeStamp,
  // while a TIMESTAMP literal is refused above for a Date.
  const std::pair<std::u16string, int32_t> accepted[] = {
      {u"Qty", kTypeBoolean}, {u"NULL", kTypeBoolean},   {u"Born", kTypeTimeStamp},
      {u"Code", kTypeChar},   {u"Price", kTypeSmallInt}, {u"INTERVAL '2' DAY", kTypeInteger},
  };
  for (const auto& [text, required] : accepted) {
    SCOPED_TRACE(U8(text));
    TTestExpr expr(session, text);
    expr.RequiredDataType = required;
    // Nothing is read from the expression afterwards, so a failure is recorded and the remaining
    // pairs still run.
    EXPECT_NO_THROW(expr.Compile());
  }
}

}  // namespace
}  // namespace cvl::test
