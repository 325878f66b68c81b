// The query manager over a local session's database: each case compiles
// one SELECT against the database's catalog and executes it through its
// own manager, reading the rows through the result cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

/// A session of a local engine with the cursors' object factory and an
/// in-memory database Sales.
class QueryManager : public ::testing::Test {
 protected:
  QueryManager() : Session(Local.AdminSession()) {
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

  /// The statement compiled against Sales' catalog.
  std::unique_ptr<TCVLCatalogStatement> Compile(const std::u16string& Sql) {
    auto statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    statement->SetCatalog(&Sales->GetCatalog());
    statement->SetExpression(Sql);
    statement->Compile();
    return statement;
  }

  /// A prepared manager of Query, made in the database's context.
  std::unique_ptr<TCVLQueryManager> Manager(TCVLExprToken* Query) {
    TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
    auto manager = std::make_unique<TCVLQueryManager>(&Evaluator(), Query);
    manager->Prepare();
    return manager;
  }

  /// The visible values of each row of the cursor, joined by "|".
  static std::vector<std::string> Rows(TCVLLocalCursor& Cursor) {
    std::vector<std::string> rows;
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
      Cursor.GetCurrentRow(*row, false);
      TCVLRowValues& values = row->GetValues();
      std::string text;
      for (int32_t i = 0; i < values.GetCount(); ++i) {
        if (values.GetRowValue(i).GetColumn().GetHidden()) continue;
        if (!text.empty()) text += "|";
        text += values.GetItem(i)->GetNull() ? "NULL" : UTF16ToUTF8(values.GetItem(i)->GetAsString());
      }
      rows.push_back(text);
    }
    return rows;
  }

  /// Executes the manager for a cursor and answers its rows in order.
  std::vector<std::string> Execute(TCVLQueryManager& Manager, bool* FoundChanges = nullptr) {
    std::unique_ptr<TCVLLocalCursor> cursor;
    bool found = false;
    EXPECT_TRUE(Manager.Execute(true, u"Result", true, false, cursor, found, false));
    if (FoundChanges != nullptr) *FoundChanges = found;
    if (!cursor) return {};
    return Rows(*cursor);
  }

  /// The rows of Sql, sorted.
  std::vector<std::string> SortedRows(const std::u16string& Sql) {
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(Sql);
    std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
    std::vector<std::string> rows = Execute(*manager);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  int32_t TemporaryTables() const {
    return Sales->GetCatalog().GetDefaultSchema().GetTemporaryTables().GetCount();
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLEvaluatorContext Context;
};

// A list of Count numbers from 1, the one at Changed replaced by 0.
std::u16string Numbers(int32_t Count, int32_t Changed = 0) {
  std::u16string list;
  for (int32_t i = 1; i <= Count; ++i) {
    if (!list.empty()) list += u", ";
    list += UTF8ToUTF16(std::to_string(i == Changed ? 0 : i));
  }
  return list;
}

TEST_F(QueryManager, AQueryWithoutTablesGivesOneRowAndIsBuiltAtEachExecution) {
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"SELECT 1 + 2, 'a' || 'b', CAST(NULL AS INTEGER)");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  EXPECT_TRUE(manager->GetAlwaysExecute());
  for (int32_t execution = 1; execution <= 2; ++execution) {
    bool found = false;
    EXPECT_EQ(Execute(*manager, &found), std::vector<std::string>{"3|ab|NULL"});
    EXPECT_TRUE(found) << execution;
    EXPECT_EQ(manager->GetAffectedRowCount(), 1);
    EXPECT_EQ(manager->GetExecutionCount(), execution);
  }
  // The temporary result table lives as long as the manager.
  EXPECT_EQ(TemporaryTables(), 1);
  manager.reset();
  EXPECT_EQ(TemporaryTables(), 0);
}

TEST_F(QueryManager, SetOperationsMergeTheSecondInputIntoTheResult) {
  struct TCase {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {u"SELECT 1 UNION SELECT 2 UNION SELECT 3 UNION SELECT 2", {"1", "2", "3"}},
      {u"SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 2", {"1", "2", "2"}},
      {u"SELECT 1, 'x' UNION SELECT 1, 'y' UNION SELECT 1, 'x'", {"1|x", "1|y"}},
      {u"SELECT 1 EXCEPT SELECT 2", {"1"}},
      {u"SELECT 2 EXCEPT SELECT 2", {}},
      {u"SELECT 2 INTERSECT SELECT 2", {"2"}},
      {u"SELECT 1 INTERSECT SELECT 2", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SortedRows(c.Sql), c.Rows) << UTF16ToUTF8(c.Sql);
}

// The "__Distinct" key holds the first 128 columns: rows that agree in
// those and differ after them are still different rows, in whatever order
// they arrive.
TEST_F(QueryManager, RowsWiderThanTheDistinctKeyAreComparedInFull) {
  const std::u16string same = u"SELECT " + Numbers(130);
  const std::u16string last = u"SELECT " + Numbers(130, 130);
  const std::u16string middle = u"SELECT " + Numbers(130, 129);
  struct TCase {
    std::u16string Sql;
    size_t Rows;
  };
  const TCase cases[] = {
      {same + u" UNION " + last, 2},
      {same + u" UNION " + same, 1},
      {same + u" UNION " + last + u" UNION " + same, 2},
      {last + u" UNION " + same + u" UNION " + middle + u" UNION " + same + u" UNION " + last, 3},
      {same + u" EXCEPT " + last, 1},
      {same + u" EXCEPT " + same, 0},
      {same + u" INTERSECT " + last, 0},
      {same + u" INTERSECT " + same, 1},
  };
  for (const TCase& c : cases) {
    const std::vector<std::string> rows = SortedRows(c.Sql);
    EXPECT_EQ(rows.size(), c.Rows) << UTF16ToUTF8(c.Sql.substr(0, 40));
  }
  const std::vector<std::string> rows = SortedRows(same + u" UNION " + last);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].substr(rows[0].size() - 4), rows[1].substr(rows[1].size() - 4));
}

// A sub-query used as one value may answer one row only; under EXISTS or
// IN it may answer any number.
TEST_F(QueryManager, AScalarSubQueryOfSeveralRowsRaises1011) {
  struct TCase {
    const char16_t* Sql;
    const char* Raised;  // the sub-query rebuilt on one line; null: no error
  };
  const TCase cases[] = {
      {u"SELECT (SELECT 1 UNION ALL SELECT 2)",
       "(SELECT ALL 1 AS \"Expression\" UNION ALL SELECT ALL 2 AS \"Expression\")"},
      {u"SELECT (SELECT 1\n UNION ALL\n SELECT 1)",
       "(SELECT ALL 1 AS \"Expression\" UNION ALL SELECT ALL 1 AS \"Expression\")"},
      {u"SELECT (SELECT 1 UNION SELECT 1)", nullptr},
      {u"SELECT EXISTS (SELECT 1 UNION ALL SELECT 2)", nullptr},
      {u"SELECT 1 IN (SELECT 1 UNION ALL SELECT 2)", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(c.Sql);
    std::vector<TCVLExprToken*> queries;
    std::vector<TCVLExprToken*> pending{statement->GetTokens()};
    while (!pending.empty()) {
      TCVLExprToken* token = pending.back();
      pending.pop_back();
      if (token == nullptr) continue;
      if (token != statement->GetTokens() && token->GetTokenType() == ttQUERY) queries.push_back(token);
      for (int32_t i = 0; i < token->GetNumArguments(); ++i)
        if (i != kQueryNext || token->GetTokenType() != ttQUERY)
          pending.push_back(token->GetArgumentTokens(i));
    }
    ASSERT_EQ(queries.size(), 1u);
    std::unique_ptr<TCVLQueryManager> manager = Manager(queries[0]);
    std::unique_ptr<TCVLLocalCursor> cursor;
    bool found = false;
    if (c.Raised == nullptr) {
      EXPECT_TRUE(manager->Execute(true, u"Sub", true, false, cursor, found, false));
      continue;
    }
    const ECVLException error =
        test::CatchCVL([&] { manager->Execute(true, u"Sub", true, false, cursor, found, false); });
    EXPECT_EQ(error.GetErrorCode(), 1011);
    EXPECT_EQ(UTF16ToUTF8(error.GetErrorMsg()), std::string("An error occurred with the query ") + c.Raised +
                                                    " (A scalar query can only return a single value)");
    EXPECT_FALSE(cursor);
  }
}

TEST_F(QueryManager, ThePlanOfAQueryWithoutTablesHasNoSourceTables) {
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT 1 UNION ALL SELECT 2");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  manager->SetWantExecutionPlan(true);
  EXPECT_EQ(Execute(*manager).size(), 2u);
  const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
  const std::string rule(80, '=');
  EXPECT_EQ(plan.rfind(rule + "\r\nSQL Query (Executed by Corvalith 2.31 Build 11)\r\n", 0), 0u) << plan;
  EXPECT_EQ(plan.find("Source Tables"), std::string::npos) << plan;
  EXPECT_NE(plan.find("The result set was insensitive and read-only\r\n"
                      "The result set consisted of zero or more rows"),
            std::string::npos)
      << plan;
  // The merged input's plan stands between its rules, without a banner of
  // its own, and before the statistics of this result.
  const size_t merged = plan.find(std::string(80, '-') + "\r\nMerged Query Plan\r\n");
  const size_t statistics = plan.find("Result set I/O statistics");
  ASSERT_NE(merged, std::string::npos) << plan;
  EXPECT_LT(merged, statistics);
  EXPECT_EQ(plan.find("SQL Query", merged), std::string::npos) << plan;
  EXPECT_NE(plan.find("\r\n2 row(s) returned in "), std::string::npos) << plan;
  EXPECT_EQ(plan.substr(plan.size() - 2 - rule.size()), rule + "\r\n");
}

}  // namespace
}  // namespace cvl
