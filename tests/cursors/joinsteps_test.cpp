// The join walk by steps against the nested-loop walk: the same queries
// over the same random tables (NULLs among the values, some columns
// indexed) executed by two query managers, one of them held to the nested
// loop, must give the same rows; with NOJOINOPTIMIZE in the same order.
// Then what the plan says of each table and that a chain of equalities is
// walked without its tables' product.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/internal/cvljoinsteps.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlevaluator.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

/// An in-memory database Sales of a local session whose evaluator opens
/// FROM tables as cursor values.
class JoinSteps : public ::testing::Test {
 protected:
  static constexpr int32_t kNull = -1;

  JoinSteps() {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", u"", true);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    Context.SetDatabaseManager(Sales);
  }

  /// A table of the integer columns A, B and C, with an index on each of
  /// Indexed, holding Rows (kNull: NULL).
  void CreateTable(const std::u16string& Name, const std::vector<std::vector<int32_t>>& Rows,
                   const std::vector<std::u16string>& Indexed = {}) {
    TCVLBaseTable* table = Sales->BeginCreateTable(Name);
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    for (const char16_t* column : {u"A", u"B", u"C"}) columns.AddColumn(column, kTypeInteger);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    for (const std::u16string& column : Indexed) {
      std::unique_ptr<TCVLIndex> index =
          table->GetIndexes().NewIndex(Name + u"_" + column, kIndexTypeOrdinary);
      index->GetColumns().AddIndexColumn(columns.FindColumn(column), false);
      table->GetIndexes().Add(index.release());
    }
    Sales->EndCreateTable(*table);
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", Name, false), Name, false, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    for (const std::vector<int32_t>& values : Rows) {
      cursor.InitializeRow(*row);
      for (size_t i = 0; i < values.size(); ++i) {
        TCVLValue& value = *row->GetValues().GetItem(static_cast<int32_t>(i) + 1);
        if (values[i] == kNull)
          value.SetAsNull(true);
        else
          value.SetAsInteger(values[i]);
      }
      row->GetValues().SetModified(true);
      ASSERT_TRUE(cursor.Insert(*row));
    }
  }

  /// Count rows of three values from 0 to 4, about one in six NULL.
  static std::vector<std::vector<int32_t>> RandomRows(std::mt19937& Random, int32_t Count) {
    std::uniform_int_distribution<int32_t> value(0, 5);
    std::vector<std::vector<int32_t>> rows;
    for (int32_t i = 0; i < Count; ++i) {
      std::vector<int32_t> row;
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t v = value(Random);
        row.push_back(v == 5 ? kNull : v);
      }
      rows.push_back(row);
    }
    return rows;
  }

  void CreateView(const std::u16string& Name, const std::u16string& Sql) {
    TCVLView* view = Sales->BeginCreateView(Name);
    try {
      view->GetDefinition().SetExpression(Sql);
      view->Compile();
      Sales->EndCreateView(*view);
    } catch (...) {
      Sales->CancelCreateView(view);
      throw;
    }
  }

  TCVLLocalExprEvaluator& Evaluator() const {
    return dynamic_cast<TCVLLocalExprEvaluator&>(*Session->GetEvaluator());
  }

  std::unique_ptr<TCVLCatalogStatement> Compile(const std::u16string& Sql) {
    auto statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    statement->SetCatalog(&Sales->GetCatalog());
    statement->SetExpression(Sql);
    statement->Compile();
    return statement;
  }

  struct TRun {
    std::vector<std::string> Rows;
    std::string Plan;
    /// The rows the walk by steps read from its tables' cursors.
    int64_t RowsRead = 0;
    /// The rows it held for its steps.
    int64_t RowsHeld = 0;
  };

  /// The rows of Sql in the result's order, walked by steps or by the
  /// nested loop; Plan: with its plan.
  TRun Run(const std::u16string& Sql, bool Steps, bool Plan = false) {
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(Sql);
    TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
    TCVLQueryManager manager(&Evaluator(), statement->GetTokens());
    manager.Prepare();
    manager.SetJoinStepsWanted(Steps);
    manager.SetWantExecutionPlan(Plan);
    std::unique_ptr<TCVLLocalCursor> cursor;
    bool found = false;
    EXPECT_TRUE(manager.Execute(true, u"Result", true, false, cursor, found, false));
    TRun run;
    if (cursor) run.Rows = test::ResultRows(*cursor);
    run.Plan = UTF16ToUTF8(manager.GetExecutionPlan());
    if (const TCVLJoinSteps* steps = manager.GetJoinSteps()) {
      run.RowsRead = steps->GetRowsRead();
      run.RowsHeld = steps->GetRowsHeld();
    }
    return run;
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLEvaluatorContext Context;
};

TEST_F(JoinSteps, GiveTheRowsOfTheNestedLoopOnRandomTables) {
  std::mt19937 random(103);
  CreateTable(u"T1", RandomRows(random, 14));
  CreateTable(u"T2", RandomRows(random, 11), {u"A"});
  CreateTable(u"T3", RandomRows(random, 9));
  CreateTable(u"T4", RandomRows(random, 7), {u"B"});
  CreateTable(u"E", {});
  // A left outer join by a non-equality, read as a result.
  CreateView(u"V", u"SELECT T1.A AS A, T3.B AS B FROM T1 LEFT OUTER JOIN T3 ON T3.A < T1.B");
  const char16_t* const queries[] = {
      u"SELECT T1.A, T2.B, T3.C FROM T1, T2, T3 WHERE T1.A = T2.B AND T2.C = T3.A",
      u"SELECT T3.A, T1.C, T2.A, T4.C FROM T4, T2, T3, T1 WHERE T2.A = T4.B AND T3.A = T1.B AND T1.A = T4.C "
      u"AND T3.C = 2",
      u"SELECT T1.A, T2.A, T3.B FROM T1, T2, T3 WHERE T1.A = T2.A AND T2.C > T1.C AND T3.B <> T2.B",
      u"SELECT T1.A, T2.A, T2.B, T3.C FROM T1 LEFT OUTER JOIN T2 ON T1.A = T2.B, T3 WHERE T3.A = T1.B",
      u"SELECT T1.A, T2.C FROM T1 LEFT OUTER JOIN T2 ON T1.A = T2.B WHERE T2.C IS NULL OR T2.C > 1",
      u"SELECT T1.A, T2.A, T4.C FROM T1 LEFT OUTER JOIN T2 ON T1.A = T2.B AND T2.C = 1, T4 "
      u"WHERE T4.A = T2.A",
      u"SELECT T1.A, T2.B, T4.A FROM T1 INNER JOIN T2 ON T1.B = T2.A, T4 WHERE T4.B = T2.C",
      u"SELECT T1.A, COUNT(*), SUM(T2.C), MAX(T3.B) FROM T1, T2, T3 WHERE T1.B = T2.A AND T3.C = T2.B "
      u"GROUP BY T1.A",
      u"SELECT COUNT(*), SUM(T1.A + T3.A) FROM T3, T1 WHERE T1.C = T3.C",
      u"SELECT DISTINCT T2.B, T3.A FROM T1, T2, T3 WHERE T1.C = T2.C AND T3.B = T1.A",
      u"SELECT T1.A, T4.B FROM T4, T1 WHERE T4.A = T1.C ORDER BY T1.A, T4.B",
      u"SELECT T1.A, T2.B FROM T1, T2 WHERE T1.A = T2.A AND T1.B + T2.C > 3",
      u"SELECT X.A, Y.B FROM T1 X, T1 Y WHERE X.A = Y.B AND Y.C = X.C",
      u"SELECT T1.A, T2.B FROM T1, T2 WHERE T1.A = T2.A AND T2.B IN (SELECT A FROM T3 WHERE T3.B = T1.C)",
      u"SELECT T1.A, E.A FROM T1, E WHERE T1.A = E.B",
      u"SELECT T1.A, E.A FROM T1 LEFT OUTER JOIN E ON T1.A = E.B, T3 WHERE T3.B = T1.B",
      u"SELECT T1.A, T3.A FROM T1, T3",
      u"SELECT T1.A, T2.A FROM T1, T2 WHERE T1.A = T2.A OR T1.B = T2.B",
      // The target of an indexed ON equality filtered by its own condition.
      u"SELECT T3.A, T4.C FROM T3 INNER JOIN T4 ON T4.B = T3.A WHERE T4.C > 1",
      // OR, BETWEEN, IN and NOT tested as soon as their tables are placed.
      u"SELECT T1.A, T2.A, T3.B FROM T1, T2, T3 WHERE T1.A = T2.B AND (T2.C = T3.A OR T3.B BETWEEN T1.B AND "
      u"T1.C) AND NOT T3.C IN (1, 2)",
      // An inner join after a left outer one: empty for every row (the walk
      // goes back to the first table), and reading the outer join's target.
      u"SELECT T1.A, T3.C, T2.B FROM T1 LEFT OUTER JOIN T3 ON T3.A < T1.B INNER JOIN T2 ON T2.A = T1.C "
      u"AND T1.B > T1.B",
      u"SELECT T1.A, T3.C, T2.B FROM T1 LEFT OUTER JOIN T3 ON T3.A < T1.B INNER JOIN T2 ON T2.A = T1.C",
      u"SELECT T1.A, T3.C, T2.B FROM T1 LEFT OUTER JOIN T3 ON T3.A < T1.B INNER JOIN T2 ON T2.B = T3.C",
      u"SELECT T1.A, T3.B, E.A FROM T1, T3, E WHERE T3.B = T1.A",
      // ON conditions of the joined table alone, selecting its rows once:
      // a scan, an indexed column, none, a constant, a sub-query.
      u"SELECT T1.A, T3.A, T3.B FROM T1 LEFT OUTER JOIN T3 ON T3.C >= 2",
      u"SELECT T1.A, T2.A, T2.B FROM T1 LEFT OUTER JOIN T2 ON T2.A BETWEEN 1 AND 2",
      u"SELECT T1.A, T2.C FROM T1 INNER JOIN T2 ON T2.A = 9",
      u"SELECT T1.A, T3.C FROM T1 LEFT OUTER JOIN T3 ON 1 = 0",
      u"SELECT T1.A, T3.C, T4.A FROM T1 INNER JOIN T3 ON T3.A = T1.B LEFT OUTER JOIN T4 ON T4.C < 3 OR T4.C "
      u"IS NULL",
      u"SELECT T1.A, T3.B FROM T1 LEFT OUTER JOIN T3 ON EXISTS (SELECT T4.A FROM T4 WHERE T4.B = T3.A)",
      // A view read first, then a join and a left outer join of the
      // joined table alone or an OR.
      u"SELECT V.A, V.B, T2.C, T4.A FROM V INNER JOIN T2 ON T2.B = V.B LEFT OUTER JOIN T4 ON T4.A > 1",
      u"SELECT V.A, T4.C FROM V LEFT OUTER JOIN T4 ON T4.C = V.A OR T4.B = V.B",
      u"SELECT COUNT(*), COUNT(DISTINCT V.A) FROM V INNER JOIN T3 ON T3.A = V.B LEFT OUTER JOIN T1 ON T1.C "
      u">= 2",
  };
  // ON equalities to an indexed column, looked up in the index: NULL probes
  // and keys among them, inner and outer, a table joined to itself.
  const char16_t* const lookedUp[] = {
      u"SELECT T1.A, T1.C, T2.A, T2.B FROM T1 LEFT OUTER JOIN T2 ON T2.A = T1.C",
      u"SELECT T3.A, T4.A, T4.B FROM T3 INNER JOIN T4 ON T3.B = T4.B",
      u"SELECT T3.C, T4.A, T4.C FROM T3 LEFT OUTER JOIN T4 ON T4.B = T3.C WHERE T4.C IS NULL OR T4.C < 3",
      u"SELECT X.A, X.B, Y.A, Y.C FROM T2 X INNER JOIN T2 Y ON Y.A = X.B",
      u"SELECT T1.A, T2.B, T4.C FROM T1 INNER JOIN T2 ON T2.A = T1.B INNER JOIN T4 ON T4.B = T2.C",
      u"SELECT T1.B, COUNT(*), SUM(T2.C) FROM T1 INNER JOIN T2 ON T1.A = T2.A GROUP BY T1.B",
  };
  for (const char16_t* query : lookedUp) {
    SCOPED_TRACE(UTF16ToUTF8(query));
    EXPECT_NE(Run(query, true, true).Plan.find("table was looked up in its index"), std::string::npos);
  }
  // ON equalities to a column no index serves, the stored table read once
  // and found in a hash: NULL keys, duplicates, rows without a match, a
  // second condition beside the equality, inner and outer.
  const char16_t* const hashed[] = {
      u"SELECT T1.A, T1.B, T3.A, T3.C FROM T1 LEFT OUTER JOIN T3 ON T3.B = T1.A",
      u"SELECT T1.A, T3.A, T3.C FROM T1 LEFT OUTER JOIN T3 ON T1.B = T3.B AND T3.C < T1.C",
      u"SELECT T1.A, T3.A, T3.B FROM T1 LEFT OUTER JOIN T3 ON T3.C = T1.C OR T3.A = T1.B",
      u"SELECT T1.A, T2.B, T3.C FROM T1 INNER JOIN T2 ON T2.B = T1.A LEFT OUTER JOIN T3 ON T3.A = T2.C "
      u"AND T3.B IS NOT NULL",
      u"SELECT T1.A, T4.A, T4.C FROM T1 LEFT OUTER JOIN T4 ON T4.C = T1.A AND T4.B <> 2 WHERE T4.A IS NULL",
      // The equality first, then a sub-query of the joined rows: the rows
      // the equality finds (and those of a NULL key) tested with it.
      u"SELECT T1.A, T3.A FROM T1 LEFT OUTER JOIN T3 ON T3.B = T1.A AND EXISTS (SELECT T4.A FROM T4 WHERE "
      u"T4.A = T3.C)",
      u"SELECT T1.A, T3.A FROM T1 INNER JOIN T3 ON T3.B = T1.C AND T3.C > (SELECT MIN(T4.B) FROM T4 WHERE "
      u"T4.A = T1.A)",
      // An OR of two equalities: the rows of either key, each once and in
      // the table's order (a row meeting both, NULL keys on one side), a
      // view's rows, an OR beside another condition, one column twice,
      // chained ORs reading two tables placed before.
      u"SELECT T1.A, T3.B, T3.C FROM T1 INNER JOIN T3 ON T3.A = T1.A OR T3.B = T1.B",
      u"SELECT T1.A, V.A, V.B FROM T1 INNER JOIN V ON V.A = T1.B OR V.B = T1.C",
      u"SELECT T1.A, T3.A FROM T1 LEFT OUTER JOIN T3 ON (T3.A = T1.B OR T3.C = T1.A) AND T3.B > 1",
      u"SELECT T1.A, T3.A FROM T1 LEFT OUTER JOIN T3 ON T3.A = T1.A OR T3.A = T1.C",
      u"SELECT T1.B, V.B, T3.C FROM T1 INNER JOIN V ON V.A = T1.A OR V.B = T1.C LEFT OUTER JOIN T3 ON T3.A = "
      u"V.B OR T3.C = T1.B",
  };
  for (const char16_t* query : hashed) {
    SCOPED_TRACE(UTF16ToUTF8(query));
    const std::string plan = Run(query, true, true).Plan;
    EXPECT_NE(plan.find("looked up in a hash of its rows"), std::string::npos) << plan;
  }
  const std::string orPlan =
      Run(u"SELECT T1.A, T3.B FROM T1 INNER JOIN T3 ON T3.A = T1.A OR T3.B = T1.B NOJOINOPTIMIZE", true, true)
          .Plan;
  EXPECT_NE(orPlan.find("looked up in a hash of its rows by the expression:\r\n\r\n\"T3\".\"A\" = "
                        "\"T1\".\"A\" OR \"T3\".\"B\" = \"T1\".\"B\""),
            std::string::npos)
      << orPlan;
  // A left outer join whose target drives joins of its own (a RIGHT OUTER
  // join turned round): walked by the steps, the target and the tables it
  // drives NULL together; WHERE conditions of the operand, an outer join
  // inside it, a view in it.
  const char16_t* const outerOperands[] = {
      u"SELECT T1.A, T2.B, T3.C FROM T2 INNER JOIN T3 ON T3.A = T2.C RIGHT OUTER JOIN T1 ON T2.B = T1.A",
      u"SELECT T1.A, T2.B, T3.C FROM T2 INNER JOIN T3 ON T3.A = T2.C RIGHT OUTER JOIN T1 ON T2.B = T1.A "
      u"WHERE T3.C IS NULL OR T3.C > 1",
      u"SELECT T1.A, T2.B, T3.C FROM T2 INNER JOIN T3 ON T3.A = T2.C RIGHT OUTER JOIN T1 ON T2.B = T1.A "
      u"WHERE T2.A > 1",
      u"SELECT T1.A, T2.B, T3.C, T4.A FROM T2 INNER JOIN T3 ON T3.A = T2.C LEFT OUTER JOIN T4 ON T4.A = "
      u"T3.B RIGHT OUTER JOIN T1 ON T2.B = T1.A",
      u"SELECT T1.A, V.A, T4.C FROM V INNER JOIN T4 ON T4.B = V.B RIGHT OUTER JOIN T1 ON V.A = T1.C",
      u"SELECT T1.A, T2.B, T3.C FROM T2 INNER JOIN T3 ON T3.A = T2.C AND T3.B = 9 RIGHT OUTER JOIN T1 ON "
      u"T2.B = T1.A",
  };
  for (const char16_t* query : outerOperands) {
    SCOPED_TRACE(UTF16ToUTF8(query));
    EXPECT_GT(Run(query, true).RowsRead, 0);
  }
  // RANGE cuts the ordered result of the walk by steps as it cut the nested
  // loop's.
  for (const char16_t* query :
       {u"SELECT T1.A, T2.B, T3.C FROM T1, T2, T3 WHERE T1.A = T2.B AND T2.C = T3.A ORDER BY 1, 2, 3 RANGE 2 "
        u"TO 6",
        u"SELECT T1.A, T3.C, T2.B FROM T1 LEFT OUTER JOIN T3 ON T3.A < T1.B INNER JOIN T2 ON T2.A = T1.C "
        u"ORDER BY 3, 2, 1 RANGE 4"}) {
    SCOPED_TRACE(UTF16ToUTF8(query));
    const TRun steps = Run(query, true, true);
    EXPECT_EQ(steps.Rows, Run(query, false).Rows);
    EXPECT_NE(steps.Plan.find("table was read first"), std::string::npos);
  }
  std::vector<const char16_t*> all(std::begin(queries), std::end(queries));
  all.insert(all.end(), std::begin(lookedUp), std::end(lookedUp));
  all.insert(all.end(), std::begin(hashed), std::end(hashed));
  all.insert(all.end(), std::begin(outerOperands), std::end(outerOperands));
  for (const char16_t* query : all) {
    for (const std::u16string hint : {u"", u" NOJOINOPTIMIZE"}) {
      const std::u16string sql = query + hint;
      SCOPED_TRACE(UTF16ToUTF8(sql));
      const std::vector<std::string> nested = Run(sql, false).Rows;
      std::vector<std::string> steps = Run(sql, true).Rows;
      if (hint.empty()) {
        std::vector<std::string> sorted = nested;
        std::sort(sorted.begin(), sorted.end());
        std::sort(steps.begin(), steps.end());
        EXPECT_EQ(steps, sorted);
      } else {
        // In their written order the tables give the rows in the same order.
        EXPECT_EQ(steps, nested);
      }
    }
  }
}

// A generated join condition over tables Q0 to Qn of a chain: its SQL
// text and its truth for a row combination, worked out here.
class TChainCondition {
 public:
  using TRow = std::vector<int32_t>;
  /// One row per table of the chain; null: the table's NULL row.
  using TCombination = std::vector<const TRow*>;
  enum class TTruth { tFalse, tTrue, tUnknown };

  /// A comparison of a column of table Own (or an earlier one) with a
  /// column of an earlier table or a constant, sometimes under IS NULL or
  /// CASE; an AND or OR of two of them, or with a column's NULL test.
  static TChainCondition Generate(std::mt19937& Random, int32_t Own, int32_t Depth = 0) {
    std::uniform_int_distribution<int32_t> percent(0, 99);
    std::uniform_int_distribution<int32_t> column(0, 2);
    std::uniform_int_distribution<int32_t> constant(0, 4);
    const auto table = [&](bool OwnMostly) {
      std::uniform_int_distribution<int32_t> earlier(0, std::max(0, Own - 1));
      return OwnMostly && (Own == 0 || percent(Random) < 80) ? Own : earlier(Random);
    };
    TChainCondition condition;
    const int32_t kind = percent(Random);
    if (Depth == 0 && kind < 30) {
      condition.FKind = kind < 15 ? TKind::kAnd : TKind::kOr;
      condition.FParts.push_back(Generate(Random, Own, 1));
      if (percent(Random) < 25) {
        TChainCondition test;
        test.FKind = TKind::kIsNull;
        test.FLeft = {table(false), column(Random), 0};
        condition.FParts.push_back(test);
      } else {
        condition.FParts.push_back(Generate(Random, Own, 1));
      }
      return condition;
    }
    const int32_t shape = percent(Random);
    condition.FKind = shape < 12 ? TKind::kCompareIsNull : shape < 25 ? TKind::kCaseElse : TKind::kCompare;
    static const char* const kOperators[] = {"=", "=", "=", "=", "<", ">", "<>", "<=", ">="};
    condition.FOperator = kOperators[std::uniform_int_distribution<int32_t>(0, 8)(Random)];
    condition.FLeft = {table(true), column(Random), 0};
    if (Own > 0 && percent(Random) < 75)
      condition.FRight = {std::uniform_int_distribution<int32_t>(0, Own - 1)(Random), column(Random), 0};
    else
      condition.FRight = {-1, 0, constant(Random)};
    return condition;
  }

  std::string Sql() const {
    switch (FKind) {
      case TKind::kAnd:
      case TKind::kOr:
        return "(" + FParts[0].Sql() + (FKind == TKind::kAnd ? " AND " : " OR ") + FParts[1].Sql() + ")";
      case TKind::kIsNull:
        return Operand(FLeft) + " IS NULL";
      case TKind::kCompareIsNull:
        return "(" + Comparison() + ") IS NULL";
      case TKind::kCaseElse:
        return "CASE WHEN " + Comparison() + " THEN 1 ELSE 0 END = 0";
      case TKind::kCompare:
        break;
    }
    return Comparison();
  }

  TTruth Truth(const TCombination& Rows) const {
    switch (FKind) {
      case TKind::kAnd:
      case TKind::kOr: {
        const TTruth a = FParts[0].Truth(Rows);
        const TTruth b = FParts[1].Truth(Rows);
        const TTruth decisive = FKind == TKind::kAnd ? TTruth::tFalse : TTruth::tTrue;
        if (a == decisive || b == decisive) return decisive;
        if (a == TTruth::tUnknown || b == TTruth::tUnknown) return TTruth::tUnknown;
        return a;
      }
      case TKind::kIsNull:
        return Value(FLeft, Rows) == kNullValue ? TTruth::tTrue : TTruth::tFalse;
      case TKind::kCompareIsNull:
        return Compare(Rows) == TTruth::tUnknown ? TTruth::tTrue : TTruth::tFalse;
      case TKind::kCaseElse:
        return Compare(Rows) == TTruth::tTrue ? TTruth::tFalse : TTruth::tTrue;
      case TKind::kCompare:
        break;
    }
    return Compare(Rows);
  }

  static constexpr int32_t kNullValue = -1;

 private:
  /// kCompareIsNull: (comparison) IS NULL; kCaseElse: CASE WHEN
  /// comparison THEN 1 ELSE 0 END = 0, which a NULL comparison makes true.
  enum class TKind { kCompare, kCompareIsNull, kCaseElse, kIsNull, kAnd, kOr };
  struct TOperand {
    int32_t Table;  // -1: the constant
    int32_t Column;
    int32_t Constant;
  };

  std::string Comparison() const { return Operand(FLeft) + " " + FOperator + " " + Operand(FRight); }

  static std::string Operand(const TOperand& Side) {
    if (Side.Table < 0) return std::to_string(Side.Constant);
    return "Q" + std::to_string(Side.Table) + "." + std::string(1, static_cast<char>('A' + Side.Column));
  }

  static int32_t Value(const TOperand& Side, const TCombination& Rows) {
    if (Side.Table < 0) return Side.Constant;
    const TRow* row = Rows[static_cast<size_t>(Side.Table)];
    return row != nullptr ? (*row)[static_cast<size_t>(Side.Column)] : kNullValue;
  }

  TTruth Compare(const TCombination& Rows) const {
    const int32_t a = Value(FLeft, Rows);
    const int32_t b = Value(FRight, Rows);
    if (a == kNullValue || b == kNullValue) return TTruth::tUnknown;
    const bool holds = FOperator == "="    ? a == b
                       : FOperator == "<"  ? a < b
                       : FOperator == ">"  ? a > b
                       : FOperator == "<>" ? a != b
                       : FOperator == "<=" ? a <= b
                                           : a >= b;
    return holds ? TTruth::tTrue : TTruth::tFalse;
  }

  TKind FKind = TKind::kCompare;
  std::string FOperator;
  TOperand FLeft{-1, 0, 0};
  TOperand FRight{-1, 0, 0};
  std::vector<TChainCondition> FParts;
};

// Chains of two to six tables (a table may come twice) joined INNER or
// LEFT OUTER, now and then by a comma or RIGHT OUTER, each ON condition reading the new
// table and those before it, some with a WHERE clause: the rows must be
// those of joining the tables one after another in the written order, an
// outer join's NULL row joined on like any other, worked out here. Both
// walks, the join order the optimizer's or the written one.
TEST_F(JoinSteps, JoinChainsGiveTheRowsOfJoiningInWrittenOrder) {
  std::mt19937 random(2211);
  using TRow = TChainCondition::TRow;
  std::vector<std::vector<TRow>> data;
  for (int32_t t = 1; t <= 4; ++t) {
    std::vector<std::vector<int32_t>> rows = RandomRows(random, 4 + t);
    CreateTable(u"T" + UTF8ToUTF16(std::to_string(t)), rows,
                t % 2 == 0 ? std::vector<std::u16string>{u"A"} : std::vector<std::u16string>{});
    data.push_back(rows);
  }
  std::uniform_int_distribution<int32_t> percent(0, 99);
  int32_t checked = 0;
  int32_t checkedRight = 0;
  while (checked < 80) {
    const int32_t count = std::uniform_int_distribution<int32_t>(2, 6)(random);
    std::vector<int32_t> base;
    bool rightJoined = false;
    std::string select;
    std::string from;
    std::vector<TChainCondition::TCombination> rows;
    for (int32_t j = 0; j < count; ++j) {
      base.push_back(std::uniform_int_distribution<int32_t>(0, 3)(random));
      const std::string alias = "Q" + std::to_string(j);
      for (const char* column : {".A", ".B", ".C"}) select += (select.empty() ? "" : ", ") + alias + column;
      const std::string table = "T" + std::to_string(base.back() + 1) + " " + alias;
      const std::vector<TRow>& tableRows = data[static_cast<size_t>(base.back())];
      if (j == 0) {
        from = table;
        for (const TRow& row : tableRows) rows.push_back({&row});
        continue;
      }
      const int32_t kind = percent(random);
      const bool comma = kind < 8;
      const bool outer = !comma && kind < 50;
      const bool right = kind >= 92;
      rightJoined = rightJoined || right;
      const TChainCondition on = TChainCondition::Generate(random, j);
      from += comma ? ", " + table
                    : (outer   ? " LEFT OUTER JOIN "
                       : right ? " RIGHT OUTER JOIN "
                               : " INNER JOIN ") +
                          table + " ON " + on.Sql();
      std::vector<TChainCondition::TCombination> joined;
      if (right) {
        // Each row of the new table with the rows before that match it,
        // else once with NULLs before it.
        for (const TRow& row : tableRows) {
          bool matched = false;
          for (const TChainCondition::TCombination& combination : rows) {
            TChainCondition::TCombination next = combination;
            next.push_back(&row);
            if (on.Truth(next) != TChainCondition::TTruth::tTrue) continue;
            joined.push_back(next);
            matched = true;
          }
          if (!matched) {
            joined.emplace_back(static_cast<size_t>(j), nullptr);
            joined.back().push_back(&row);
          }
        }
        rows = std::move(joined);
        continue;
      }
      for (const TChainCondition::TCombination& combination : rows) {
        bool matched = false;
        for (const TRow& row : tableRows) {
          TChainCondition::TCombination next = combination;
          next.push_back(&row);
          if (comma || on.Truth(next) == TChainCondition::TTruth::tTrue) {
            joined.push_back(next);
            matched = true;
          }
        }
        if (outer && !matched) {
          joined.push_back(combination);
          joined.back().push_back(nullptr);
        }
      }
      rows = std::move(joined);
    }
    std::string sql = "SELECT " + select + " FROM " + from;
    if (percent(random) < 30) {
      const TChainCondition where = TChainCondition::Generate(random, count - 1);
      sql += " WHERE " + where.Sql();
      rows.erase(std::remove_if(rows.begin(), rows.end(),
                                [&where](const TChainCondition::TCombination& Rows) {
                                  return where.Truth(Rows) != TChainCondition::TTruth::tTrue;
                                }),
                 rows.end());
    }
    if (rows.size() > 2000) continue;  // a product too large to be worth walking
    if (percent(random) < 30) sql += " NOJOINOPTIMIZE";
    std::vector<std::string> expected;
    for (const TChainCondition::TCombination& combination : rows) {
      std::string text;
      for (const TRow* row : combination)
        for (size_t c = 0; c < 3; ++c) {
          if (!text.empty()) text += "|";
          const int32_t value = row != nullptr ? (*row)[c] : TChainCondition::kNullValue;
          text += value == TChainCondition::kNullValue ? "NULL" : std::to_string(value);
        }
      expected.push_back(text);
    }
    std::sort(expected.begin(), expected.end());
    SCOPED_TRACE(sql);
    try {
      for (const bool steps : {true, false}) {
        std::vector<std::string> got = Run(UTF8ToUTF16(sql), steps).Rows;
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << (steps ? "walked by steps" : "walked by the nested loop");
      }
    } catch (const ECVLException& Error) {
      // A RIGHT OUTER join whose left side cannot become its operand as
      // written is refused (the dialect's rule); nothing else may be.
      const std::string message = UTF16ToUTF8(Error.GetMessage());
      EXPECT_TRUE(rightJoined) << message;
      EXPECT_TRUE(message.find("not in scope yet") != std::string::npos ||
                  message.find("the target of multiple join conditions") != std::string::npos)
          << message;
      continue;
    }
    ++checked;
    if (rightJoined) ++checkedRight;
  }
  EXPECT_GT(checkedRight, 0);
}

// A query kept between executions looks its rows up again once the table
// changed: a row inserted under a key is found, a row deleted is not.
TEST_F(JoinSteps, AnIndexLookupSeesTheTablesChangesAtTheNextExecution) {
  CreateTable(u"T1", {{1, 2, 3}, {2, 3, 4}, {3, kNull, 5}});
  CreateTable(u"T2", {{2, 10, 1}, {3, 11, 1}, {2, 12, 1}}, {u"A"});
  const std::u16string sql = u"SELECT T1.A, T2.B FROM T1 LEFT OUTER JOIN T2 ON T2.A = T1.B NOJOINOPTIMIZE";
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(sql);
  TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
  TCVLQueryManager manager(&Evaluator(), statement->GetTokens());
  manager.Prepare();
  manager.SetWantExecutionPlan(true);
  const auto rows = [&] {
    std::unique_ptr<TCVLLocalCursor> cursor;
    bool found = false;
    EXPECT_TRUE(manager.Execute(true, u"Result", true, false, cursor, found, false));
    EXPECT_NE(UTF16ToUTF8(manager.GetExecutionPlan()).find("The T2 table was looked up in its index T2_A"),
              std::string::npos);
    return cursor ? test::ResultRows(*cursor) : std::vector<std::string>{};
  };
  const std::vector<std::string> before = rows();
  EXPECT_EQ(before, Run(sql, false).Rows);
  EXPECT_EQ(before.size(), 4u);
  {
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"T2", false), u"T2", false, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    // The row of key 3 goes, one of key 2 comes.
    for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
      cursor.GetCurrentRow(*row, false);
      if (row->GetValues().GetItem(1)->GetAsInteger() == 3) {
        ASSERT_TRUE(cursor.Delete(*row));
        break;
      }
    }
    cursor.InitializeRow(*row);
    row->GetValues().GetItem(1)->SetAsInteger(2);
    row->GetValues().GetItem(2)->SetAsInteger(13);
    row->GetValues().GetItem(3)->SetAsInteger(1);
    row->GetValues().SetModified(true);
    ASSERT_TRUE(cursor.Insert(*row));
  }
  const std::vector<std::string> after = rows();
  EXPECT_EQ(after, Run(sql, false).Rows);
  EXPECT_EQ(after.size(), 5u);
  EXPECT_NE(after, before);
}

// A view read first, or read alone, is walked in one operation of its
// cursor: an error raised in the walk (a scalar sub-query of more than one
// row) comes out of the execution, by the steps and by the nested loop
// (a static result: a live one reads the view when its rows are read),
// and the view is read again by the next one.
TEST_F(JoinSteps, AnErrorInTheWalkOfAViewComesOut) {
  CreateTable(u"T1", {{1, 2, 3}, {2, 3, 4}, {3, 1, 5}});
  CreateTable(u"T2", {{2, 10, 1}, {3, 11, 1}}, {u"A"});
  CreateView(u"V", u"SELECT X.A AS A, Y.B AS B FROM T1 X LEFT OUTER JOIN T1 Y ON Y.A < X.B");
  for (const char16_t* sql : {u"SELECT V.A, (SELECT T1.A FROM T1) FROM V INNER JOIN T2 ON T2.A = V.A",
                              u"SELECT DISTINCT V.A, (SELECT T1.A FROM T1) FROM V"}) {
    SCOPED_TRACE(UTF16ToUTF8(sql));
    for (const bool steps : {true, false}) EXPECT_THROW(Run(sql, steps), ECVLException);
  }
  const std::u16string sql = u"SELECT V.A, V.B, T2.B FROM V INNER JOIN T2 ON T2.A = V.A NOJOINOPTIMIZE";
  const std::vector<std::string> rows = Run(sql, true).Rows;
  EXPECT_EQ(rows, Run(sql, false).Rows);
  EXPECT_EQ(rows.size(), 3u);
}

// Twelve tables of ten rows in a chain of equalities, the FROM list in
// another order: each table is reached from one placed before it, so the
// walk produces only the combinations that hold (the nested loop would
// visit ten to the eleventh).
TEST_F(JoinSteps, AChainOfEqualitiesIsWalkedWithoutTheTablesProduct) {
  constexpr int32_t kTables = 12;
  for (int32_t t = 1; t <= kTables; ++t) {
    std::vector<std::vector<int32_t>> rows;
    for (int32_t i = 1; i <= 10; ++i) rows.push_back({i, (i * 3 + t) % 10 + 1, t});
    CreateTable(u"C" + UTF8ToUTF16(std::to_string(t)), rows);
  }
  std::u16string where = u"C5.A = 3";
  for (int32_t t = 2; t <= kTables; ++t)
    where +=
        u" AND C" + UTF8ToUTF16(std::to_string(t)) + u".A = C" + UTF8ToUTF16(std::to_string(t - 1)) + u".B";
  std::u16string from;
  for (const int32_t t : {7, 3, 12, 1, 9, 5, 11, 2, 8, 4, 10, 6})
    from += (from.empty() ? u"" : u", ") + (u"C" + UTF8ToUTF16(std::to_string(t)));
  const TRun run = Run(u"SELECT C1.A, C12.B FROM " + from + u" WHERE " + where, true, true);
  ASSERT_EQ(run.Rows.size(), 1u);
  // Every combination the walk produced was a result row.
  EXPECT_NE(run.Plan.find("Total rows visited: 1\r\n"), std::string::npos) << run.Plan;
  // The table with the fewest qualifying rows comes first; each other one
  // is looked up by the equality that reaches it.
  EXPECT_NE(run.Plan.find("The C5 table was read first\r\n"), std::string::npos) << run.Plan;
  EXPECT_NE(run.Plan.find("The C6 table was looked up in a hash of its rows by the expression:\r\n\r\n"
                          "\"C6\".\"A\" = \"C5\".\"B\"\r\n"),
            std::string::npos)
      << run.Plan;
}

// A join condition of the joined table alone selects the same rows for
// every row before it: they are read once, not again for each row before
// them (a view's result too), whatever the rows before them.
TEST_F(JoinSteps, AConditionOfTheJoinedTableAloneIsAnsweredOnce) {
  std::vector<std::vector<int32_t>> rows;
  for (int32_t i = 0; i < 30; ++i) rows.push_back({i, i % 5, i % 7});
  CreateTable(u"T1", rows);
  CreateTable(u"T2", rows, {u"A"});
  CreateTable(u"T3", rows);
  CreateView(u"V", u"SELECT X.A AS A, Y.B AS B FROM T1 X LEFT OUTER JOIN T1 Y ON Y.A < X.B");
  const int64_t viewRows = static_cast<int64_t>(Run(u"SELECT A FROM V", true).Rows.size());
  ASSERT_GT(viewRows, 30);
  struct TCase {
    const char16_t* Sql;
    int64_t MostRowsRead;
    const char* Plan;
  };
  const TCase cases[] = {
      {u"SELECT T1.A, T3.A FROM T1 LEFT OUTER JOIN T3 ON T3.C >= 6", 60,
       "The T3 table's rows were read once as its join condition selects them"},
      {u"SELECT T1.A, T2.A FROM T1 LEFT OUTER JOIN T2 ON T2.A < 3", 60,
       "The T2 table's rows were read once as its join condition selects them"},
      {u"SELECT T1.A, T3.A FROM T1 LEFT OUTER JOIN T3 ON EXISTS (SELECT T2.A FROM T2 WHERE T2.A = T3.C + 20)",
       60, "The T3 table's rows were read once as its join condition selects them"},
      {u"SELECT V.A, T1.C, T3.A FROM V INNER JOIN T1 ON T1.A = V.B LEFT OUTER JOIN T3 ON T3.B = 4",
       viewRows + 60, "The T3 table's rows were read once as its join condition selects them"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    const TRun steps = Run(c.Sql, true, true);
    std::vector<std::string> nested = Run(c.Sql, false).Rows;
    std::vector<std::string> got = steps.Rows;
    std::sort(nested.begin(), nested.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, nested);
    EXPECT_GT(steps.RowsRead, 0);
    EXPECT_LE(steps.RowsRead, c.MostRowsRead);
    EXPECT_NE(steps.Plan.find(c.Plan), std::string::npos) << steps.Plan;
  }
}

// A small table that drives a far larger one hashed by its column: the
// large one is read once and only the rows whose key some row of the small
// one probes with are held; the rows are those of the nested loop, NULL
// keys and probes, outer joins and the WHERE clause's equalities included.
TEST_F(JoinSteps, ASmallDriverHoldsOnlyTheLargeTablesRowsItProbes) {
  std::vector<std::vector<int32_t>> large;
  for (int32_t i = 0; i < 1200; ++i) large.push_back({i % 97 == 0 ? kNull : i % 1000, i % 7, i % 5});
  CreateTable(u"L", large);
  CreateTable(u"S", {{3, 5, 1}, {17, kNull, 2}, {kNull, 998, 0}, {3, 40, 4}, {2000, 3, 1}, {500, 500, 3}});
  struct TCase {
    const char16_t* Sql;
    int64_t MostRowsHeld;
  };
  const TCase cases[] = {
      // The optimizer lets S drive.
      {u"SELECT S.A, L.B, L.C FROM L INNER JOIN S ON S.A = L.A", 6},
      {u"SELECT S.A, S.B, L.B FROM S LEFT OUTER JOIN L ON L.A = S.B", 10},
      {u"SELECT S.A, L.C FROM S LEFT OUTER JOIN L ON L.A = S.A AND L.C > 1", 6},
      {u"SELECT S.A, L.B FROM S, L WHERE L.A = S.B AND L.C <> 2", 10},
      {u"SELECT COUNT(*), SUM(L.C) FROM S, L WHERE S.C = 3 AND L.A = S.A", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    const TRun steps = Run(c.Sql, true);
    std::vector<std::string> nested = Run(c.Sql, false).Rows;
    EXPECT_EQ(steps.Rows, nested);
    EXPECT_FALSE(steps.Rows.empty());
    EXPECT_LE(steps.RowsHeld, c.MostRowsHeld);
  }
}

// The plan names how each table was reached: first, through a hash, through
// an index by its join condition, through its join condition, or its rows
// read once for every row before it.
TEST_F(JoinSteps, ThePlanSaysHowEachTableIsReached) {
  CreateTable(u"T1", {{1, 2, 3}, {2, 3, 4}});
  CreateTable(u"T2", {{2, 1, 1}, {3, 1, 1}}, {u"A"});
  CreateTable(u"T3", {{4, 4, 4}});
  CreateTable(u"T4", {{1, 2, 4}});
  const TRun run =
      Run(u"SELECT T1.A, T2.B, T4.C FROM T1 INNER JOIN T2 ON T2.A = T1.B INNER JOIN T4 ON T4.B = T1.A, T3 "
          u"WHERE T3.A = T1.C NOJOINOPTIMIZE",
          true, true);
  EXPECT_EQ(run.Rows.size(), 1u);
  for (const char* line : {"The T1 table was read first\r\n",
                           "The T2 table was looked up in its index T2_A by the join condition:\r\n\r\n"
                           "\"T2\".\"A\" = \"T1\".\"B\"\r\n",
                           "The T4 table was looked up in a hash of its rows by the expression:\r\n\r\n"
                           "\"T4\".\"B\" = \"T1\".\"A\"\r\n",
                           "The T3 table was looked up in a hash of its rows by the expression:\r\n"})
    EXPECT_NE(run.Plan.find(line), std::string::npos) << line << "\n" << run.Plan;
  // A target whose own condition filters its rows is read through its join
  // condition, the filters meeting.
  const std::string filtered =
      Run(u"SELECT T1.A FROM T1 INNER JOIN T2 ON T2.A = T1.B WHERE T2.C = 1 NOJOINOPTIMIZE", true, true).Plan;
  EXPECT_NE(filtered.find("The T2 table was read through its join condition for each row before it\r\n"),
            std::string::npos)
      << filtered;
  // An ON condition whose sub-query reads the joined rows has no filter: it
  // is tested on each row of its table, with the rows before it placed.
  const TRun tested =
      Run(u"SELECT T1.A, T2.B FROM T1 INNER JOIN T2 ON T2.A > T1.A AND EXISTS (SELECT T4.A FROM T4 WHERE "
          u"T4.A = T2.B) "
          u"NOJOINOPTIMIZE",
          true, true);
  EXPECT_EQ(tested.Rows, (std::vector<std::string>{"1|1", "1|1", "2|1"})) << tested.Plan;
  EXPECT_NE(tested.Plan.find("The T2 table's rows were read once and walked for each row before it\r\n\r\n"
                             "The following condition was tested as the T2 table was read:\r\n\r\n"
                             "\"T2\".\"A\" > \"T1\".\"A\" AND EXISTS"),
            std::string::npos)
      << tested.Plan;
  const std::string cross = Run(u"SELECT T1.A FROM T1, T3 WHERE T3.B > T1.A NOJOINOPTIMIZE", true, true).Plan;
  EXPECT_NE(cross.find("The T3 table's rows were read once and walked for each row before it\r\n\r\n"
                       "The following condition was tested as the T3 table was read:\r\n\r\n"
                       "\"T3\".\"B\" > \"T1\".\"A\"\r\n"),
            std::string::npos)
      << cross;
}

}  // namespace
}  // namespace cvl
