// AVG, STDDEV and RUNSUM finished from their hidden arguments. Query
// validation attaches them (references to the hidden select columns that
// keep the running SUM, SUM SQUARES and COUNT); here the values of those
// columns come from the test, as the aggregate machinery would keep them.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog_support.h"
#include "eval_support.h"

namespace cvl::test {
namespace {

/// Reads a reference to a select column from Running, by the column's
/// name ("SUM of v", "COUNT of v"); a missing name is NULL.
class TAggregateEvaluator : public TTestEvaluator {
 public:
  std::map<std::u16string, std::optional<std::u16string>> Running;

  void GetValue(TCVLExprToken* Token) override {
    TTestEvaluator::GetValue(Token);
    if (Token->GetTokenType() != ttSELECTCOLUMNREF || Token->GetSourceToken() == nullptr) return;
    const auto found = Running.find(Token->GetSourceToken()->GetCorrelationName());
    TCVLValue& value = *Token->GetValue();
    if (found != Running.end() && found->second)
      value.SetAsString(*found->second);
    else
      value.SetAsNull(true);
  }
};

class EvalAggregates : public ::testing::Test {
 protected:
  EvalAggregates() {
    catalog.Tables.push_back({u"m",
                              {{u"i", {kTypeInteger}},
                               {u"f", {kTypeFloat}},
                               {u"d", {kTypeDecimal, 0, 0, 2}},
                               {u"ym", {kTypeYearMonthInterval, kIntervalYear | kIntervalMonth}},
                               {u"dt",
                                {kTypeDayTimeInterval, kIntervalDay | kIntervalHour | kIntervalMinute |
                                                           kIntervalSecond | kIntervalMSecond}},
                               {u"born", {kTypeDate}},
                               {u"at", {kTypeTime}}}});
  }

  /// Compiles "SELECT <Call> FROM m" and returns the call, with the hidden
  /// arguments validation gave it.
  TCVLExprToken* CompileCall(const std::u16string& Call) {
    expr = std::make_unique<TCatalogExpr>(catalog, u"SELECT " + Call + u" FROM m");
    const std::u16string message = CompileMessage(*expr);
    EXPECT_EQ(U8(message), "");
    if (!message.empty()) return nullptr;
    return expr->GetTokens()->GetArgumentTokens(2)->GetArgumentTokens(0)->GetArgumentTokens(0);
  }

  using TRunning = std::map<std::u16string, std::optional<std::u16string>>;

  /// Evaluates Call once per row of running values and returns the results.
  std::vector<std::u16string> Rows(TCVLExprToken* Call, const std::vector<TRunning>& Rows) {
    std::vector<std::u16string> results;
    evaluator.Initialize(Call);
    for (const TRunning& row : Rows) {
      evaluator.Running = row;
      try {
        evaluator.Evaluate(Call);
        const TCVLValue& value = *Call->GetValue();
        results.push_back(value.GetNull() ? u"NULL" : value.GetAsString());
      } catch (const ECVLException& e) {
        results.push_back(u"error " + UTF8ToUTF16(std::to_string(e.GetErrorCode())));
      }
    }
    evaluator.Reset(Call);
    return results;
  }

  /// One evaluation of Call over the running values.
  std::u16string Once(const std::u16string& Call, const TRunning& Row) {
    TCVLExprToken* call = CompileCall(Call);
    return call == nullptr ? u"no call" : Rows(call, {Row}).front();
  }

  TFakeCatalog catalog;
  std::unique_ptr<TCatalogExpr> expr;
  TAggregateEvaluator evaluator;
};

TEST_F(EvalAggregates, AvgDividesTheRunningSumByTheCount) {
  struct TCase {
    const char16_t* Call;
    const char16_t* Sum;    // the running SUM, nullptr for NULL
    const char16_t* Count;  // the running COUNT
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {u"AVG(i)", u"3", u"2", u"1"},  // integer division
      {u"AVG(i)", u"-7", u"2", u"-3"},
      {u"AVG(i)", u"5", u"0", u"0"},  // no division by 0
      {u"AVG(i)", nullptr, u"0", u"NULL"},
      {u"AVG(f)", u"3", u"2", u"1.5"},
      {u"AVG(f)", u"3", u"0", u"0"},
      {u"AVG(d)", u"10", u"3", u"3.33"},
      {u"AVG(d)", u"-10", u"3", u"-3.33"},
      {u"AVG(ym)", u"1-01", u"2", u"0-06"},
      {u"AVG(dt)", u"1 0:00:00.000", u"4", u"0 6:00:00.000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Call));
    const std::u16string column = std::u16string(c.Call).substr(4, std::u16string(c.Call).size() - 5);
    TRunning row{{u"COUNT of " + column, c.Count}};
    if (c.Sum != nullptr) row[u"SUM of " + column] = c.Sum;
    EXPECT_EQ(U8(Once(c.Call, row)), U8(c.Expected));
  }
  // The result has the type of the averaged column.
  TCVLExprToken* call = CompileCall(u"AVG(i)");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->GetDataType(), kTypeInteger);
}

// Dates and times average their encoded counts: day numbers (0001-01-01 is
// day 1) and milliseconds.
TEST_F(EvalAggregates, AvgOfDatesAndTimesAveragesTheirEncodedCounts) {
  // The query admits AVG over dates and times (its hidden SUM is a BigInt
  // of their encoded counts), and the average is that of the counts.
  struct TCase {
    const char16_t* Call;
    const char16_t* Sum;
    const char16_t* Count;
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {u"AVG(born)", u"3", u"2", u"0001-01-01"},
      {u"AVG(born)", u"3", u"0", u"NULL"},
      {u"AVG(at)", u"36000000", u"4", u"02:30"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Call));
    TCVLExprToken* call = CompileCall(c.Call);
    ASSERT_NE(call, nullptr);
    const std::u16string column = std::u16string(c.Call).substr(4, std::u16string(c.Call).size() - 5);
    EXPECT_EQ(U8(Rows(call, {{{u"SUM of " + column, c.Sum}, {u"COUNT of " + column, c.Count}}}).front()),
              U8(c.Expected));
  }
  // A timestamp column is not in the table: its handler is reached with the
  // types set by hand.
  TCVLExprToken* call = CompileCall(u"AVG(i)");
  ASSERT_NE(call, nullptr);
  call->SetDataType(kTypeTimeStamp);
  call->GetArgumentTokens(1)->SetDataType(kTypeTimeStamp);
  EXPECT_EQ(U8(Rows(call, {{{u"SUM of i", u"0001-01-03 00:00"}, {u"COUNT of i", u"2"}}}).front()),
            "0001-01-01 12:00");
  // A plain SUM over dates is still refused.
  TCatalogExpr sum(catalog, u"SELECT SUM(born) FROM m");
  EXPECT_NE(U8(CompileMessage(sum)), "");
}

TEST_F(EvalAggregates, StdDevIsTheSampleDeviationAndNeverNaN) {
  struct TCase {
    const char16_t* Call;
    const char16_t* Sum;  // nullptr for NULL
    const char16_t* Squares;
    const char16_t* Count;
    const char16_t* Expected;
  };
  const TCase cases[] = {
      {u"STDDEV(i)", u"5", u"25", u"1", u"0"},  // a single row
      {u"STDDEV(i)", u"6", u"20", u"2", u"1.4142135623731"},
      {u"STDDEV(i)", u"-6", u"20", u"2", u"1.4142135623731"},
      {u"STDDEV(i)", u"4000000000", u"8E18", u"2", u"0"},  // a square beyond 64 bits
      {u"STDDEV(d)", u"6", u"20", u"2", u"1.4142135623731"},
      {u"STDDEV(f)", u"6", u"20", u"2", u"1.4142135623731"},
      // Rounding leaves a variance a hair below 0: it counts as 0.
      {u"STDDEV(f)", u"0.3", u"0.02999999999999999", u"3", u"0"},
      {u"STDDEV(i)", u"5", u"25", u"0", u"0"},
      {u"STDDEV(i)", nullptr, u"25", u"1", u"NULL"},
      {u"STDDEV(i)", u"5", nullptr, u"1", u"NULL"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Call));
    const std::u16string column = std::u16string(c.Call).substr(7, std::u16string(c.Call).size() - 8);
    TRunning row{{u"COUNT of " + column, c.Count}};
    if (c.Sum != nullptr) row[u"SUM of " + column] = c.Sum;
    if (c.Squares != nullptr) row[u"SUM SQUARES of " + column] = c.Squares;
    EXPECT_EQ(U8(Once(c.Call, row)), U8(c.Expected));
  }
}

// RUNSUM adds each row's value to its own total; a NULL row leaves it, and
// Reset starts it again.
TEST_F(EvalAggregates, RunSumKeepsARunningTotal) {
  const auto rows = [](const char16_t* Column, std::vector<std::optional<std::u16string>> Values) {
    std::vector<TRunning> result;
    for (auto& v : Values) result.push_back({{u"SUM of " + std::u16string(Column), v}});
    return result;
  };
  TCVLExprToken* call = CompileCall(u"RUNSUM(i)");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(Rows(call, rows(u"i", {u"1", std::nullopt, u"2"})),
            (std::vector<std::u16string>{u"1", u"1", u"3"}));
  EXPECT_EQ(Rows(call, rows(u"i", {std::nullopt, u"5"})), (std::vector<std::u16string>{u"NULL", u"5"}));
  // A total beyond 64 bits is the range error, never a wrapped value.
  EXPECT_EQ(Rows(call, rows(u"i", {u"9223372036854775807", u"1"})),
            (std::vector<std::u16string>{u"9223372036854775807", u"error 1011"}));

  call = CompileCall(u"RUNSUM(d)");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(Rows(call, rows(u"d", {u"1.25", u"2.5"})), (std::vector<std::u16string>{u"1.25", u"3.75"}));
  call = CompileCall(u"RUNSUM(dt)");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(Rows(call, rows(u"dt", {u"0 20:00:00.000", u"0 5:00:00.000"})),
            (std::vector<std::u16string>{u"0 20:00:00.000", u"1 1:00:00.000"}));
}

}  // namespace
}  // namespace cvl::test
