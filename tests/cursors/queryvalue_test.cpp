// Sub-queries in expressions and the queries of views, run through a local
// session whose evaluator makes the cursors area's values: the outer query
// is compiled against an in-memory database and executed by its own query
// manager; each sub-query runs through the value its token holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/cvlqueryvalue.h"
#include "cursors/cvlviewquerymgr.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"
#include "support/cvltest.h"
#include "tables/cvlviewmgr.h"

namespace cvl {
namespace {

/// A session of a local engine that makes query values, with the cursors'
/// object factory and an in-memory database Sales.
class SubQueries : public ::testing::Test {
 protected:
  SubQueries() {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", u"", true);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    Context.SetDatabaseManager(Sales);
  }

  TCVLLocalExprEvaluator& Evaluator() const {
    auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session->GetEvaluator());
    if (evaluator == nullptr) throw std::logic_error("the session runs no local evaluator");
    return *evaluator;
  }

  /// Sql compiled against Sales' catalog, and its prepared manager.
  void Prepare(const std::u16string& Sql) {
    Query.reset();
    Statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    Statement->SetCatalog(&Sales->GetCatalog());
    Statement->SetExpression(Sql);
    Statement->Compile();
    TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
    Query = std::make_unique<TCVLQueryManager>(&Evaluator(), Statement->GetTokens());
    Query->Prepare();
  }

  static std::vector<std::string> Rows(TCVLCursor& Cursor) { return test::ResultRows(Cursor); }

  /// A table of integer columns (their names) holding Rows.
  void CreateTable(const std::u16string& Name, const std::vector<std::u16string>& Columns,
                   const std::vector<std::vector<int32_t>>& Rows) {
    TCVLBaseTable* table = Sales->BeginCreateTable(Name);
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    for (const std::u16string& column : Columns) columns.AddColumn(column, kTypeInteger);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    Sales->EndCreateTable(*table);
    Insert(Name, Rows);
  }

  /// A value Insert writes as NULL.
  static constexpr int32_t kNull = INT32_MIN;

  void Insert(const std::u16string& Name, const std::vector<std::vector<int32_t>>& Rows) {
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

  /// Executes the prepared query for a cursor and answers its rows.
  std::vector<std::string> Execute() {
    std::unique_ptr<TCVLLocalCursor> cursor;
    bool found = false;
    EXPECT_TRUE(Query->Execute(true, u"Result", true, false, cursor, found, false));
    if (!cursor) return {};
    return Rows(*cursor);
  }

  /// The value of the first sub-query in the select list.
  TCVLQueryValue& SubQueryValue() const {
    std::vector<TCVLExprToken*> pending{Statement->GetTokens()->GetArgumentTokens(kQuerySelectList)};
    while (!pending.empty()) {
      TCVLExprToken* token = pending.back();
      pending.pop_back();
      if (token == nullptr) continue;
      if (token->GetTokenType() == ttQUERY) {
        auto* value = dynamic_cast<TCVLQueryValue*>(token->GetValue());
        if (value == nullptr) throw std::logic_error("the sub-query has no query value");
        return *value;
      }
      for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
    }
    throw std::logic_error("no sub-query in the select list");
  }

  /// The value of the first sub-query of the statement, wherever it
  /// stands (a WHERE condition may stand under its table).
  TCVLQueryValue& FirstSubQueryValue() const {
    std::vector<TCVLExprToken*> pending;
    for (int32_t i = Statement->GetTokens()->GetNumArguments() - 1; i >= 0; --i)
      pending.push_back(Statement->GetTokens()->GetArgumentTokens(i));
    while (!pending.empty()) {
      TCVLExprToken* token = pending.back();
      pending.pop_back();
      if (token == nullptr) continue;
      if (token->GetTokenType() == ttQUERY) {
        if (auto* value = dynamic_cast<TCVLQueryValue*>(token->GetValue())) return *value;
        continue;
      }
      pending.push_back(token->GetRightToken());
      pending.push_back(token->GetLeftToken());
      for (int32_t i = token->GetNumArguments() - 1; i >= 0; --i)
        pending.push_back(token->GetArgumentTokens(i));
    }
    throw std::logic_error("no sub-query in the statement");
  }

  /// Every sub-query value of the statement, nested ones after the one
  /// they stand in, in the tree's order.
  std::vector<TCVLQueryValue*> SubQueryValues() const {
    std::vector<TCVLQueryValue*> found;
    std::vector<TCVLExprToken*> pending{Statement->GetTokens()};
    while (!pending.empty()) {
      TCVLExprToken* token = pending.back();
      pending.pop_back();
      if (token == nullptr) continue;
      if (token->GetTokenType() == ttQUERY && token != Statement->GetTokens())
        if (auto* value = dynamic_cast<TCVLQueryValue*>(token->GetValue())) found.push_back(value);
      pending.push_back(token->GetRightToken());
      pending.push_back(token->GetLeftToken());
      for (int32_t i = token->GetNumArguments() - 1; i >= 0; --i)
        pending.push_back(token->GetArgumentTokens(i));
    }
    return found;
  }

  int32_t TemporaryTables() const {
    return Sales->GetCatalog().GetDefaultSchema().GetTemporaryTables().GetCount();
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLEvaluatorContext Context;
  std::unique_ptr<TCVLCatalogStatement> Statement;
  std::unique_ptr<TCVLQueryManager> Query;
};

TEST_F(SubQueries, GiveTheirFirstValueAndAnswerInAndExists) {
  struct TCase {
    const char16_t* Sql;
    const char* Row;
  };
  const TCase cases[] = {
      {u"SELECT (SELECT 5), 1 + (SELECT 2)", "5|3"},
      {u"SELECT (SELECT (SELECT 7) + 1)", "8"},
      // No row: no value.
      {u"SELECT (SELECT 1 EXCEPT SELECT 1)", "NULL"},
      {u"SELECT (SELECT 1 EXCEPT SELECT 1) IS NULL", "TRUE"},
      {u"SELECT EXISTS (SELECT 1 EXCEPT SELECT 1), EXISTS (SELECT 1 UNION ALL SELECT 2)", "FALSE|TRUE"},
      {u"SELECT 2 IN (SELECT 1 UNION ALL SELECT 2), 3 IN (SELECT 1 UNION ALL SELECT 2)", "TRUE|FALSE"},
      {u"SELECT 3 NOT IN (SELECT 1 UNION SELECT 2), 2 NOT IN (SELECT 1 UNION SELECT 2)", "TRUE|FALSE"},
      {u"SELECT 1 IN (SELECT 1 EXCEPT SELECT 1)", "FALSE"},
      {u"SELECT 'b' IN (SELECT 'a' UNION SELECT 'b')", "TRUE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    Prepare(c.Sql);
    EXPECT_EQ(Execute(), std::vector<std::string>{c.Row});
  }
}

TEST_F(SubQueries, ASubQueryOfSeveralRowsRaises1011OnlyWhereItIsOneValue) {
  Prepare(u"SELECT 1 + (SELECT 1 UNION ALL SELECT 2)");
  std::unique_ptr<TCVLLocalCursor> cursor;
  bool found = false;
  const ECVLException error =
      test::CatchCVL([&] { Query->Execute(true, u"R", true, false, cursor, found, false); });
  EXPECT_EQ(error.GetErrorCode(), 1011);
  EXPECT_EQ(UTF16ToUTF8(error.GetErrorMsg()),
            "An error occurred with the query (SELECT ALL 1 AS \"Expression\" UNION ALL SELECT ALL 2 AS "
            "\"Expression\") (A scalar query can only return a single value)");
  Prepare(u"SELECT EXISTS (SELECT 1 UNION ALL SELECT 2), 2 IN (SELECT 1 UNION ALL SELECT 2)");
  EXPECT_EQ(Execute(), std::vector<std::string>{"TRUE|TRUE"});
}

// Each evaluation runs the sub-query's manager again (a query without
// tables always builds its rows anew) into the cursor it opened first.
TEST_F(SubQueries, AReevaluatedSubQueryKeepsItsCursor) {
  Prepare(u"SELECT (SELECT 4 EXCEPT SELECT 5)");
  TCVLQueryValue& single = SubQueryValue();
  EXPECT_TRUE(single.GetPrepared());
  EXPECT_EQ(single.GetResultCursor(), nullptr);
  EXPECT_EQ(single.GetValue(), nullptr);
  EXPECT_EQ(Execute(), std::vector<std::string>{"4"});
  TCVLCursor* cursor = single.GetResultCursor();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Execute(), std::vector<std::string>{"4"});
  EXPECT_EQ(single.GetResultCursor(), cursor);
  EXPECT_EQ(single.GetQueryManager().GetExecutionCount(), 2);
  ASSERT_NE(single.GetValue(), nullptr);
  EXPECT_EQ(single.GetValue()->GetAsInteger(), 4);
}

// The sub-query's result table lives as long as its token's value: it
// goes with the compiled statement.
TEST_F(SubQueries, TheResultOfASubQueryGoesWithItsTree) {
  Prepare(u"SELECT (SELECT 1), EXISTS (SELECT 2)");
  EXPECT_EQ(Execute().size(), 1u);
  EXPECT_EQ(TemporaryTables(), 3);
  Query.reset();
  EXPECT_EQ(TemporaryTables(), 2);
  Statement.reset();
  EXPECT_EQ(TemporaryTables(), 0);
}

// ---- Sub-queries over tables ----

/// G (K, X) = {1, 1}, {2, 3}, {3, 5}; H (K) = {1}, {3}.
class TableSubQueries : public SubQueries {
 protected:
  TableSubQueries() {
    CreateTable(u"G", {u"K", u"X"}, {{1, 1}, {2, 3}, {3, 5}});
    CreateTable(u"H", {u"K"}, {{1}, {3}});
  }
};

// Sub-queries read tables through their own managers: IN and NOT IN search
// their rows, a correlated EXISTS runs for each outer row, and a scalar
// sub-query's value is its cursor's first column (a live one shows X, the
// table's second column).
TEST_F(TableSubQueries, SubQueriesOverTablesGiveTheirRowsAndValues) {
  struct TCase {
    const char16_t* Sql;
    std::vector<std::string> Rows;  // sorted
  };
  const TCase cases[] = {
      {u"SELECT K FROM G WHERE K IN (SELECT K FROM H)", {"1", "3"}},
      {u"SELECT K FROM G WHERE K NOT IN (SELECT K FROM H)", {"2"}},
      {u"SELECT K FROM G WHERE EXISTS (SELECT * FROM H WHERE H.K = G.K)", {"1", "3"}},
      {u"SELECT K FROM G WHERE X > (SELECT MAX(K) FROM H)", {"3"}},
      {u"SELECT (SELECT X FROM G WHERE K = 2)", {"3"}},
      {u"SELECT (SELECT X FROM G WHERE K = 9) IS NULL", {"TRUE"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    Prepare(c.Sql);
    std::vector<std::string> rows = Execute();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Rows);
  }
}

// Within one build of the outer query a sub-query answers once for each
// set of outer values it reads (IN over integers from a hash of the
// result made for them, whatever values it searches; IN over other types
// for each value it searches, unless it reads no outer value), as it would
// for each row: EXISTS, NOT EXISTS, IN, NOT IN, a value, one nested in
// another, one that reads no outer value. The next execution answers
// for the tables as they are then.
TEST_F(SubQueries, ASubQueryAnswersOnceForEachOfItsOuterValues) {
  struct TRow {
    int32_t K, A, B;
  };
  std::vector<TRow> outer;
  std::vector<std::vector<int32_t>> values;
  for (int32_t k = 1; k <= 40; ++k) {
    outer.push_back({k, k % 4, k % 3});
    values.push_back({k, k % 4, k % 3});
  }
  CreateTable(u"O", {u"K", u"A", u"B"}, values);
  std::vector<std::vector<int32_t>> inner{{0, 10}, {1, 11}, {1, 12}, {3, 13}};
  CreateTable(u"P", {u"A", u"V"}, inner);
  const auto any = [&](const auto& Holds) {
    return std::any_of(inner.begin(), inner.end(), [&](const std::vector<int32_t>& P) { return Holds(P); });
  };
  struct TCase {
    const char16_t* Sql;
    std::function<std::string(const TRow&)> Row;  // empty: no row
    int64_t Runs;
  };
  const TCase cases[] = {
      {u"SELECT O.K FROM O WHERE EXISTS (SELECT 1 FROM P WHERE P.A = O.A)",
       [&](const TRow& O) {
         return any([&](const auto& P) { return P[0] == O.A; }) ? std::to_string(O.K) : "";
       },
       4},
      {u"SELECT O.K FROM O WHERE NOT EXISTS (SELECT 1 FROM P WHERE P.A = O.A)",
       [&](const TRow& O) {
         return any([&](const auto& P) { return P[0] == O.A; }) ? "" : std::to_string(O.K);
       },
       4},
      {u"SELECT O.K, (SELECT MAX(P.V) FROM P WHERE P.A = O.A) FROM O",
       [&](const TRow& O) {
         int32_t most = -1;
         for (const auto& P : inner)
           if (P[0] == O.A) most = std::max(most, P[1]);
         return std::to_string(O.K) + "|" + (most < 0 ? "NULL" : std::to_string(most));
       },
       4},
      {u"SELECT O.K FROM O WHERE O.B IN (SELECT P.A FROM P WHERE P.V > O.A + 10)",
       [&](const TRow& O) {
         return any([&](const auto& P) { return P[0] == O.B && P[1] > O.A + 10; }) ? std::to_string(O.K) : "";
       },
       4},
      {u"SELECT O.K FROM O WHERE O.B NOT IN (SELECT P.A FROM P WHERE P.V > O.A + 10)",
       [&](const TRow& O) {
         return any([&](const auto& P) { return P[0] == O.B && P[1] > O.A + 10; }) ? "" : std::to_string(O.K);
       },
       4},
      {u"SELECT O.K FROM O WHERE EXISTS (SELECT 1 FROM P WHERE P.A = O.A AND EXISTS (SELECT 1 FROM P R WHERE "
       u"R.V = P.V + O.B))",
       [&](const TRow& O) {
         return any([&](const auto& P) {
           return P[0] == O.A && any([&](const auto& R) { return R[1] == P[1] + O.B; });
         })
                    ? std::to_string(O.K)
                    : "";
       },
       12},
      {u"SELECT O.K FROM O WHERE O.A < (SELECT MAX(P.A) FROM P)",
       [&](const TRow& O) { return O.A < 3 ? std::to_string(O.K) : ""; }, 1},
      // IN over rows that read no outer value: read once, whatever value
      // is searched in them.
      {u"SELECT O.K FROM O WHERE O.B IN (SELECT P.A FROM P WHERE P.V > 10)",
       [&](const TRow& O) {
         return any([&](const auto& P) { return P[0] == O.B && P[1] > 10; }) ? std::to_string(O.K) : "";
       },
       1},
      {u"SELECT O.K FROM O WHERE O.A NOT IN (SELECT P.A FROM P WHERE P.V > 10)",
       [&](const TRow& O) {
         return any([&](const auto& P) { return P[0] == O.A && P[1] > 10; }) ? "" : std::to_string(O.K);
       },
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    Prepare(c.Sql);
    // A static result: its build keeps the answers.
    Query->SetWantLiveResult(false);
    TCVLQueryValue& subQuery = FirstSubQueryValue();
    std::vector<std::string> expected;
    for (const TRow& row : outer)
      if (const std::string text = c.Row(row); !text.empty()) expected.push_back(text);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> rows = Execute();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(subQuery.GetQueryRuns(), c.Runs);
  }
  // The answers go with the build: the next one sees P's new row.
  Prepare(u"SELECT O.K, (SELECT MAX(P.V) FROM P WHERE P.A = O.A) FROM O WHERE O.K <= 4");
  Query->SetWantLiveResult(false);
  EXPECT_EQ(Execute(), (std::vector<std::string>{"1|12", "2|NULL", "3|13", "4|10"}));
  Insert(u"P", {{2, 20}});
  EXPECT_EQ(Execute(), (std::vector<std::string>{"1|12", "2|20", "3|13", "4|10"}));
}

// The sub-queries inside a sub-query that runs again for each outer value
// keep their answers for the whole build of the outer query, not only for
// one run of the sub-query around them: an IN that reads no outer value
// runs once in all, an EXISTS that reads a column of the outermost query
// once for each of its values. The next build answers for the tables as
// they are then.
TEST_F(SubQueries, SubQueriesInsideACorrelatedOneAnswerOncePerBuild) {
  std::vector<std::vector<int32_t>> values;
  for (int32_t k = 1; k <= 40; ++k) values.push_back({k, k % 4, k % 3});
  CreateTable(u"O", {u"K", u"A", u"B"}, values);
  CreateTable(u"P", {u"A", u"V"}, {{0, 10}, {1, 11}, {1, 12}, {3, 13}});
  const auto expect = [&](const std::function<std::string(int32_t A, int32_t B)>& Value) {
    std::vector<std::string> rows;
    for (int32_t k = 1; k <= 40; ++k) rows.push_back(std::to_string(k) + "|" + Value(k % 4, k % 3));
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct TCase {
    const char16_t* Sql;
    std::vector<std::string> Rows;
    int64_t OuterRuns, InnerRuns;
  };
  const TCase cases[] = {
      {u"SELECT O.K, (SELECT MAX(P.V) FROM P WHERE P.A = O.A AND P.V IN (SELECT R.V FROM P R WHERE R.A < 3)) "
       u"FROM O",
       expect([](int32_t A, int32_t) { return A == 0   ? "10"
                                              : A == 1 ? "12"
                                                       : "NULL"; }), 4, 1},
      {u"SELECT O.K, (SELECT COUNT(*) FROM P WHERE P.A = O.A AND EXISTS (SELECT 1 FROM P R WHERE R.A = "
       u"O.B)) FROM O",
       expect([](int32_t A, int32_t B) {
         const int32_t rows = A == 0 ? 1 : A == 1 ? 2 : A == 3 ? 1 : 0;
         return std::to_string(B == 2 ? 0 : rows);
       }),
       12, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    Prepare(c.Sql);
    Query->SetWantLiveResult(false);
    const std::vector<TCVLQueryValue*> subQueries = SubQueryValues();
    ASSERT_EQ(subQueries.size(), 2u);
    std::vector<std::string> rows = Execute();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(subQueries[0]->GetQueryRuns(), c.OuterRuns);
    EXPECT_EQ(subQueries[1]->GetQueryRuns(), c.InnerRuns);
  }
  // A row written between two builds is seen by the nested IN, run once
  // more.
  Prepare(cases[0].Sql);
  Query->SetWantLiveResult(false);
  std::vector<std::string> rows = Execute();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, cases[0].Rows);
  Insert(u"P", {{2, 11}});
  rows = Execute();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, expect([](int32_t A, int32_t) {
              return A == 0 ? "10" : A == 1 ? "12" : A == 2 ? "11" : "NULL";
            }));
  EXPECT_EQ(SubQueryValues()[1]->GetQueryRuns(), 2);
}

// IN over a sub-query that reads no outer value is answered from a hash
// of its result, made once per build of the outer query: the same rows as
// a search of the result would give, NULL rows of the result matching
// nothing (NOT IN stays the negation of IN for a value that is not NULL, a
// NULL value gives NULL either way), values the column's type cannot hold
// found nowhere, and the hash made again when the session writes to the
// sub-query's table between builds.
TEST_F(SubQueries, AnUncorrelatedInIsAnsweredFromOneRunOfItsQuery) {
  // O (K, A, F): F holds values of a wider type than P.A (SMALLINT).
  TCVLBaseTable* table = Sales->BeginCreateTable(u"O");
  table->CreateSystemColumns();
  table->GetColumns().AddColumn(u"K", kTypeInteger);
  table->GetColumns().AddColumn(u"A", kTypeInteger);
  table->GetColumns().AddColumn(u"F", kTypeBigInt);
  for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i) table->GetColumns().GetColumn(i)->SetID(i + 1);
  table->GetColumns().SetupColumnInformation();
  Sales->EndCreateTable(*table);
  Insert(u"O", {{1, 1, 1}, {2, 2, 65537}, {3, 3, 3}, {4, kNull, 4}, {5, 5, kNull}, {6, 6, 6}, {7, kNull, 7}});
  table = Sales->BeginCreateTable(u"P");
  table->CreateSystemColumns();
  table->GetColumns().AddColumn(u"A", kTypeSmallInt);
  table->GetColumns().AddColumn(u"V", kTypeInteger);
  for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i) table->GetColumns().GetColumn(i)->SetID(i + 1);
  table->GetColumns().SetupColumnInformation();
  Sales->EndCreateTable(*table);
  Insert(u"P", {{1, 1}, {3, 1}, {kNull, 1}, {6, 0}, {1, 1}, {-7, 1}});
  struct TCase {
    const char16_t* Sql;
    std::vector<std::string> Rows;  // sorted
  };
  const TCase cases[] = {
      {u"SELECT K FROM O WHERE A IN (SELECT A FROM P WHERE V = 1)", {"1", "3"}},
      {u"SELECT K FROM O WHERE A NOT IN (SELECT A FROM P WHERE V = 1)", {"2", "5", "6"}},
      {u"SELECT K, A IN (SELECT A FROM P) FROM O WHERE K >= 4", {"4|NULL", "5|FALSE", "6|TRUE", "7|NULL"}},
      // 65537 is no SMALLINT: found nowhere (not as 1 after a cut).
      {u"SELECT K FROM O WHERE F IN (SELECT A FROM P)", {"1", "3", "6"}},
      {u"SELECT K FROM O WHERE F NOT IN (SELECT A FROM P)", {"2", "4", "7"}},
      {u"SELECT K FROM O WHERE -A IN (SELECT A FROM P) OR K IN (SELECT A FROM P WHERE V = 0)", {"6"}},
      {u"SELECT K FROM O WHERE A IN (SELECT A FROM P WHERE V = 5)", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    Prepare(c.Sql);
    Query->SetWantLiveResult(false);
    TCVLQueryValue& subQuery = FirstSubQueryValue();
    std::vector<std::string> rows = Execute();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(subQuery.GetQueryRuns(), 1);
  }
  // The next build reads P as it is then.
  Prepare(u"SELECT K FROM O WHERE A IN (SELECT A FROM P WHERE V = 1)");
  Query->SetWantLiveResult(false);
  EXPECT_EQ(Execute(), (std::vector<std::string>{"1", "3"}));
  Insert(u"P", {{5, 1}});
  std::vector<std::string> rows = Execute();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"1", "3", "5"}));
}

class ViewQueries : public SubQueries {
 protected:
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
};

// A view is read through a query manager of its own; its static result is
// read through the view's manager, and the result table goes when the
// last cursor on the view closes.
TEST_F(ViewQueries, AViewIsReadThroughItsOwnQuery) {
  CreateView(u"Pairs", u"SELECT 1 AS A, 'x' AS B UNION SELECT 2, 'y'");
  for (int32_t opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    TCVLCursor* cursor = Sales->OpenQueryTable(u"", u"Pairs", true);
    ASSERT_NE(cursor, nullptr);
    auto* local = dynamic_cast<TCVLLocalCursor*>(cursor);
    ASSERT_NE(local, nullptr);
    auto* view = dynamic_cast<TCVLViewManager*>(&local->GetTableManager());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<TCVLViewQueryManager*>(view->GetQueryManager()), nullptr);
    EXPECT_EQ(local->GetName(), u"Pairs");
    EXPECT_TRUE(local->GetReadOnly());
    EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|x", "2|y"}));
    EXPECT_EQ(TemporaryTables(), 2);  // the view's result and its second input's
    Sales->FreePreparedObject(Sales->GetCursors(), cursor);
    EXPECT_EQ(TemporaryTables(), 0);
  }
}

// A view over a table shows the table's rows that meet its condition, and
// a later opening shows the rows the table got since.
TEST_F(ViewQueries, AViewOverATableShowsTheTablesChanges) {
  CreateTable(u"G", {u"K", u"X"}, {{1, 1}, {2, 3}, {3, 5}});
  CreateView(u"Big", u"SELECT X, K FROM G WHERE X >= 3");
  auto rowsOfView = [&] {
    TCVLCursor* cursor = Sales->OpenQueryTable(u"", u"Big", true);
    EXPECT_NE(cursor, nullptr);
    if (cursor == nullptr) return std::vector<std::string>{};
    std::vector<std::string> rows = Rows(*cursor);
    std::sort(rows.begin(), rows.end());
    Sales->FreePreparedObject(Sales->GetCursors(), cursor);
    return rows;
  };
  EXPECT_EQ(rowsOfView(), (std::vector<std::string>{"3|2", "5|3"}));
  Insert(u"G", {{4, 7}, {5, 0}});
  EXPECT_EQ(rowsOfView(), (std::vector<std::string>{"3|2", "5|3", "7|4"}));
}

}  // namespace
}  // namespace cvl
