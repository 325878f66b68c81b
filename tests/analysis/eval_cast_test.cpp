// CAST, plain and under formatting texts, driven through compile and
// evaluation: conversions, their error 1011, cutting to the target's length
// without an error, and texts that do not match their format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_support.h"

namespace cvl::test {
namespace {

class EvalCast : public TEvalTest {
 protected:
  EvalCast() {
    f.Session.Columns[u"RATE"] = {kTypeFloat};
    f.Session.Columns[u"TXT"] = {kTypeChar, kSubTypeNone, 30};
    f.Session.Columns[u"AT"] = {kTypeTime};
    f.Session.Columns[u"STAMP"] = {kTypeTimeStamp};
    f.Evaluator.Row = {{u"BORN", u"2021-03-04"}, {u"ACTIVE", u"TRUE"},
                       {u"RATE", u"1.5"},        {u"PRICE", u"2.5"},
                       {u"AT", u"19:08:09.010"}, {u"STAMP", u"2024-02-29 13:45:56.789"}};
  }
};

TEST_F(EvalCast, PlainCastConvertsAndCutsWithoutError) {
  Check({
      {u"CAST(NULL AS INTEGER)", u"NULL"},
      {u"CAST(TXT AS DATE)", u"NULL"},
      {u"CAST('12' AS INTEGER)", u"12"},
      {u"CAST('abcdef' AS VARCHAR(3))", u"abc"},  // cut, no truncation error
      {u"CAST(12345 AS VARCHAR(2))", u"12"},
      {u"CAST(BORN AS VARCHAR(20))", u"2021-03-04"},
      {u"CAST(2.75 AS INTEGER)", u"2"},
      {u"CAST('2021-03-04' AS DATE)", u"2021-03-04"},
  });
  EXPECT_EQ(f.Run(u"CAST('12' AS INTEGER)").DataType, kTypeInteger);
  // No value is infinite or NaN: such texts are not numbers.
  for (const char16_t* text :
       {u"CAST('abc' AS INTEGER)", u"CAST('3000000000' AS INTEGER)", u"CAST('INF' AS FLOAT)",
        u"CAST(' nan ' AS FLOAT)", u"CAST('-Infinity' AS FLOAT)", u"CAST(NAN AS FLOAT)"}) {
    SCOPED_TRACE(U8(text));
    EXPECT_EQ(f.Run(text).Code, 1011);
  }
}

TEST_F(EvalCast, FormattedCastWritesValuesUnderTheFormats) {
  Check({
      {u"CAST(BORN AS VARCHAR(20) DATE FORMAT 'dd.mm.yyyy')", u"04.03.2021"},
      {u"CAST(ACTIVE AS VARCHAR(5) BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", u"Y"},
      {u"CAST(RATE AS VARCHAR(10) DECIMAL CHAR ',')", u"1,5"},
      {u"CAST(PRICE AS VARCHAR(10) DECIMAL CHAR ',')", u"2,5"},
      {u"CAST(AT AS VARCHAR(20) TIME FORMAT 'hh:mm n' AM LITERAL 'am' PM LITERAL 'pm')", u"07:08 pm"},
      // Absent formats take their defaults.
      {u"CAST(STAMP AS VARCHAR(30) DATE FORMAT 'dd/mm/yyyy')", u"29/02/2024 13:45:56.789"},
      {u"CAST(ACTIVE AS VARCHAR(5) DATE FORMAT 'dd/mm/yyyy')", u"TRUE"},
      {u"CAST(17 AS VARCHAR(5) DECIMAL CHAR ',')", u"17"},
  });
}

TEST_F(EvalCast, FormattedCastReadsTextsUnderTheFormats) {
  Check({
      {u"CAST('04.03.2021' AS DATE DATE FORMAT 'dd.mm.yyyy')", u"2021-03-04"},
      {u"CAST('N' AS BOOLEAN BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", u"FALSE"},
      {u"CAST('1,25' AS DECIMAL(19,2) DECIMAL CHAR ',')", u"1.25"},
      {u"CAST('0,5' AS FLOAT DECIMAL CHAR ',')", u"0.5"},
      {u"CAST('07:08 pm' AS TIME TIME FORMAT 'hh:mm n' AM LITERAL 'am' PM LITERAL 'pm')", u"19:08"},
      {u"CAST('29/02/2024 13:45:56.789' AS TIMESTAMP DATE FORMAT 'dd/mm/yyyy')", u"2024-02-29 13:45:56.789"},
      {u"CAST('12' AS INTEGER DATE FORMAT 'dd.mm.yyyy')", u"12"},  // no format for integers
      // A value that is not a text converts as a plain CAST would.
      {u"CAST(BORN AS DATE DATE FORMAT 'dd.mm.yyyy')", u"2021-03-04"},
      {u"CAST(RATE AS DECIMAL(19,2) DECIMAL CHAR ',')", u"1.5"},
      {u"CAST(TXT AS DATE DATE FORMAT 'dd.mm.yyyy')", u"NULL"},
  });
}

// A text that does not match its format is the conversion error, at every
// evaluation: the value of an earlier row is never kept.
TEST_F(EvalCast, ATextThatDoesNotMatchItsFormatRaises1011) {
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"CAST('12/31' AS DATE DATE FORMAT 'dd.mm.yyyy')", u"12/31"},
      {u"CAST('maybe' AS BOOLEAN BOOLEAN TRUE LITERAL 'Y' FALSE LITERAL 'N')", u"maybe"},
      {u"CAST('1x5' AS FLOAT DECIMAL CHAR ',')", u"1x5"},
      {u"CAST('-inf' AS FLOAT DECIMAL CHAR ',')", u"-inf"},
      {u"CAST('25:99' AS TIME TIME FORMAT 'hh:mm')", u"25:99"},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(U8(text));
    const TEvalResult r = f.Run(text);
    EXPECT_EQ(r.Code, 1011);
    EXPECT_NE(r.Message.find(u"A conversion error occurred with the value " + std::u16string(value)),
              std::u16string::npos)
        << U8(r.Message);
  }

  TCVLExprToken* tree = f.Compile(u"CAST(TXT AS DATE DATE FORMAT 'dd.mm.yyyy')");
  ASSERT_NE(tree, nullptr);
  f.Evaluator.Initialize(tree);
  f.Evaluator.Row[u"TXT"] = u"04.03.2021";
  EXPECT_EQ(U8(f.Evaluate(tree).Text), "2021-03-04");
  f.Evaluator.Row[u"TXT"] = u"2021-03-05";
  EXPECT_EQ(f.Evaluate(tree).Code, 1011);
  f.Evaluator.Reset(tree);
}

}  // namespace
}  // namespace cvl::test
