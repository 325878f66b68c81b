// The values of FROM tables and the nested-loop walk of their joins: query
// texts compiled against a database, the tables opened through the
// evaluator, the join conditions placed as query filters on the joined
// tables' cursors, and the row combinations read through the column
// references of the select list, forward and backward. Then what an
// execution manager places on those tables before a static query runs:
// WHERE filters or row tests, the join order and the plan lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvlexecmgr.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::TScratchFolder;

/// A session whose evaluator makes cursor values, and its database Sales
/// with the tables A (ID, Name), B (ID indexed, AID), C (ID), Many (ID
/// indexed, 40 rows) and D (ID, AID).
class JoinWalk : public ::testing::Test {
 protected:
  JoinWalk() {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Data.Path()), false);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    CreateTable(u"A", {u"ID", u"Name"}, {{1, 10}, {2, 20}, {3, 30}});
    CreateTable(u"B", {u"ID", u"AID"}, {{10, 1}, {11, 1}, {12, 3}}, {u"ID"});
    CreateTable(u"C", {u"ID"}, {{100}, {200}});
    std::vector<std::vector<int32_t>> many;
    for (int32_t i = 1; i <= 40; ++i) many.push_back({i});
    CreateTable(u"Many", {u"ID"}, many, {u"ID"});
    CreateTable(u"D", {u"ID", u"AID"}, {{1, 5}, {2, 7}});
    Evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session->GetEvaluator());
    Context.SetDatabaseManager(Sales);
  }

  void CreateTable(const std::u16string& Name, const std::vector<std::u16string>& Columns,
                   const std::vector<std::vector<int32_t>>& Rows,
                   const std::vector<std::u16string>& Indexed = {}) {
    TCVLBaseTable* table = Sales->BeginCreateTable(Name);
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    for (const std::u16string& column : Columns) columns.AddColumn(column, kTypeInteger);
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
    for (const std::vector<int32_t>& values : Rows) {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
      cursor.InitializeRow(*row);
      for (size_t i = 0; i < values.size(); ++i)
        row->GetValues().GetItem(static_cast<int32_t>(i) + 1)->SetAsInteger(values[i]);
      row->GetValues().SetModified(true);
      ASSERT_TRUE(cursor.Insert(*row));
    }
  }

  /// The compiled query of Sql; its FROM tables opened as cursor values and
  /// every join condition placed as a query filter on its target's cursor.
  /// The compiled query of Sql with its FROM tables opened.
  TCVLExprToken* Open(const std::u16string& Sql) {
    Statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    Statement->SetCatalog(&Sales->GetCatalog());
    Statement->SetExpression(Sql);
    Statement->Compile();
    TCVLExprToken* query = Statement->GetTokens();
    TCVLExprToken* from = query->GetArgumentTokens(kQueryFrom);
    for (int32_t t = 0; t < from->GetNumArguments(); ++t)
      Evaluator->EvaluateTableRef(from->GetArgumentTokens(t));
    return query;
  }

  TCVLExprToken* Prepare(const std::u16string& Sql) {
    TCVLExprToken* query = Open(Sql);
    TCVLExprToken* from = query->GetArgumentTokens(kQueryFrom);
    for (int32_t t = 0; t < from->GetNumArguments(); ++t) {
      TCVLExprToken* table = from->GetArgumentTokens(t);
      TCVLExprToken* joins = table->GetArgumentTokens(kTableJoins);
      for (int32_t j = 0; joins != nullptr && j < joins->GetNumArguments(); ++j) {
        TCVLExprToken* join = joins->GetArgumentTokens(j);
        if (join->GetTokenOperator() == toCROSSJOIN) continue;
        TCVLLocalCursor& target = *Value(join->GetTargetToken()).GetCursor();
        join->SetFilterObject(target.CreateQueryFilter(join->GetArgumentTokens(kJoinCondition),
                                                       join->GetTargetToken(), 2.0, false, false, false,
                                                       false));
      }
    }
    return query;
  }

  TCVLCursorValue& Value(TCVLExprToken* Table) {
    auto* value = dynamic_cast<TCVLCursorValue*>(Evaluator->GetTokenValue(Table));
    EXPECT_NE(value, nullptr);
    return *value;
  }

  TCVLCursorValue& Driver(TCVLExprToken* Query) {
    return Value(Query->GetArgumentTokens(kQueryFrom)->GetArgumentTokens(0));
  }

  /// The select list's columns of the current combination, "-" for NULL.
  std::u16string Combination(TCVLExprToken* Query) {
    std::u16string text;
    TCVLExprToken* list = Query->GetArgumentTokens(kQuerySelectList);
    for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
      if (list->GetArgumentTokens(i)->GetHidden()) continue;
      TCVLExprToken* column = list->GetArgumentTokens(i)->GetArgumentTokens(0);
      TCVLValue* value = static_cast<TCVLReferenceValue*>(Evaluator->GetTokenValue(column))->GetValue();
      if (!text.empty()) text += u' ';
      text += value == nullptr || value->GetNull() ? u"-" : IntToString(value->GetAsInteger());
    }
    return text;
  }

  std::vector<std::u16string> Walk(TCVLExprToken* Query, bool Forward) {
    std::vector<std::u16string> rows;
    TCVLCursorValue& driver = Driver(Query);
    bool go = true;
    for (bool found = Forward ? driver.FirstRow(false, go) : driver.LastRow(false, go); found && go;
         found = Forward ? driver.NextRow(false, go) : driver.PriorRow(false, go))
      rows.push_back(Combination(Query));
    EXPECT_TRUE(go);
    return rows;
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  TScratchFolder Data;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLLocalExprEvaluator* Evaluator = nullptr;
  TCVLEvaluatorContext Context;
  std::unique_ptr<TCVLCatalogStatement> Statement;
};

TEST_F(JoinWalk, InnerOuterAndCrossJoinsYieldTheirCombinationsInOdometerOrder) {
  struct TCase {
    std::u16string Sql;
    std::vector<std::u16string> Rows;
  };
  const TCase cases[] = {
      {u"SELECT A.ID, B.ID FROM A INNER JOIN B ON A.ID = B.AID", {u"1 10", u"1 11", u"3 12"}},
      // A has no match for 2: the row comes once, B's columns NULL.
      {u"SELECT A.ID, B.ID FROM A LEFT OUTER JOIN B ON A.ID = B.AID", {u"1 10", u"1 11", u"2 -", u"3 12"}},
      {u"SELECT A.ID, C.ID FROM A, C", {u"1 100", u"1 200", u"2 100", u"2 200", u"3 100", u"3 200"}},
      // A drives both joins: the last one (C) cycles fastest.
      {u"SELECT A.ID, B.ID, C.ID FROM A INNER JOIN B ON A.ID = B.AID, C",
       {u"1 10 100", u"1 10 200", u"1 11 100", u"1 11 200", u"3 12 100", u"3 12 200"}},
      // The inner join applies to the outer join's rows, its NULL row too:
      // C's filter reads B, so B's rows are walked until one joins C; A's
      // rows without one (2 has no B, 3's B 12 no C) are dropped, not
      // given NULLs.
      {u"SELECT A.ID, B.ID, C.ID FROM A LEFT OUTER JOIN B ON A.ID = B.AID INNER JOIN C ON C.ID = (B.ID - 10) "
       u"* 200",
       {u"1 11 200"}},
      // After an outer join, a later outer join whose ON condition holds
      // for B's NULL row joins every row of C to it.
      {u"SELECT A.ID, B.ID, C.ID FROM A LEFT OUTER JOIN B ON A.ID = B.AID LEFT OUTER JOIN C ON B.ID IS NULL",
       {u"1 10 -", u"1 11 -", u"2 - 100", u"2 - 200", u"3 12 -"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    TCVLEvaluatorContextGuard context(*Evaluator, Context);
    TCVLExprToken* query = Prepare(c.Sql);
    EXPECT_EQ(Walk(query, true), c.Rows);
    EXPECT_EQ(Walk(query, false), std::vector<std::u16string>(c.Rows.rbegin(), c.Rows.rend()));
    Statement.reset();
  }
}

TEST_F(JoinWalk, ACrossJoinPlacesNoFilterOnItsTarget) {
  TCVLEvaluatorContextGuard context(*Evaluator, Context);
  TCVLExprToken* query = Prepare(u"SELECT A.ID, C.ID FROM A, C");
  TCVLExprToken* join = query->GetArgumentTokens(kQueryFrom)
                            ->GetArgumentTokens(0)
                            ->GetArgumentTokens(kTableJoins)
                            ->GetArgumentTokens(0);
  TCVLCursorValue& c = Value(join->GetTargetToken());
  bool go = true;
  ASSERT_TRUE(Driver(query).FirstRow(false, go));
  EXPECT_FALSE(c.GetCursor()->GetFiltersInEffect());
  EXPECT_EQ(c.GetCursor()->GetTopLayer().FQueryFilters->GetCount(), 0);
}

TEST_F(JoinWalk, AColumnOfATableNotOpenRaises1000) {
  TCVLEvaluatorContextGuard context(*Evaluator, Context);
  Statement = std::make_unique<TCVLCatalogStatement>(nullptr);
  Statement->SetCatalog(&Sales->GetCatalog());
  Statement->SetExpression(u"SELECT ID\nFROM   A");
  Statement->Compile();
  TCVLExprToken* column =
      Statement->GetTokens()->GetArgumentTokens(kQuerySelectList)->GetArgumentTokens(0)->GetArgumentTokens(0);
  const ECVLException error =
      test::CatchCVL([&] { static_cast<TCVLReferenceValue*>(Evaluator->GetTokenValue(column))->GetValue(); });
  EXPECT_EQ(error.GetErrorCode(), 1000);
  EXPECT_EQ(
      error.GetErrorMsg(),
      u"An error occurred with the cursor A at line 2 and column 8 (An attempt was made to access a closed "
      u"cursor)");
}

// ---- Source tables, query filters and the join order ----

/// An execution manager's plan over a query opened by the fixture.
class QueryFilters : public JoinWalk {
 protected:
  std::string Plan(const TCVLExecutionManager& Manager) const {
    return UTF16ToUTF8(Manager.GetExecutionPlan());
  }

  /// The walk's combinations in a canonical order (a re-ordered join
  /// produces the same set in another order).
  std::vector<std::u16string> Sorted(TCVLExprToken* Query) {
    std::vector<std::u16string> rows = Walk(Query, true);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static int32_t Count(const TCVLExprToken* Clause) {
    return Clause != nullptr ? Clause->GetNumArguments() : 0;
  }
};

TEST_F(QueryFilters, SourceTableLinesCountTheRowsVisibleThroughEachCursor) {
  TCVLEvaluatorContextGuard context(*Evaluator, Context);
  TCVLExprToken* query = Prepare(u"SELECT X.ID, B.ID FROM A X INNER JOIN B ON X.ID = B.AID");
  bool go = true;
  ASSERT_TRUE(Driver(query).FirstRow(false, go));  // B's join filter: the rows of A's ID 1
  TCVLExecutionManager manager(Evaluator, query);
  manager.GenerateTablePlan(query);
  EXPECT_EQ(Plan(manager), "A (X): 3 rows\r\nB: 2 rows");
}

TEST_F(QueryFilters, NoJoinOptimizeKeepsTheDeclaredOrderAndASmallerInnerTargetDrivesOtherwise) {
  struct TCase {
    std::u16string Hint;
    std::string Order;  // the plan's lines after the declared join list
    std::u16string Driver;
  };
  const TCase cases[] = {
      {u" NOJOINOPTIMIZE",
       "The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their\r\ndeclared "
       "order\r\n\r\n",
       u"Many"},
      {u"",
       "The optimizer attempted to re-order the joins to a more optimal order\r\n\r\n"
       "The optimizer successfully re-ordered the joins into this more optimal order:\r\n\r\n"
       "The driver table was the D table\r\n\r\n"
       "The D table was joined to the Many table with the inner join expression:\r\n\r\n"
       "\"Many\".\"ID\" = \"D\".\"AID\"\r\n\r\n",
       u"D"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Hint));
    TCVLEvaluatorContextGuard context(*Evaluator, Context);
    TCVLExprToken* query = Open(u"SELECT Many.ID, D.ID FROM Many INNER JOIN D ON Many.ID = D.AID" + c.Hint);
    TCVLExecutionManager manager(Evaluator, query);
    ASSERT_TRUE(manager.SetupStaticFilters(query, true, false));
    const std::string declared =
        "Joins\r\n-----\r\n\r\nThe driver table was the Many table\r\n\r\n"
        "The Many table was joined to the D table with the inner join expression:\r\n\r\n"
        "\"Many\".\"ID\" = \"D\".\"AID\"\r\n\r\n";
    const std::string plan = Plan(manager);
    EXPECT_EQ(plan.substr(0, declared.size() + c.Order.size()), declared + c.Order);
    EXPECT_EQ(query->GetArgumentTokens(kQueryFrom)->GetArgumentTokens(0)->GetName(), c.Driver);
    EXPECT_EQ(Sorted(query), (std::vector<std::u16string>{u"5 1", u"7 2"}));
    Statement.reset();
  }
}

// JOINOPTIMIZECOSTS makes the optimizer weigh the row counts: the driver's
// optimize count is then its rows times its targets' (0 without costs,
// where the optimize types alone decide).
TEST_F(QueryFilters, JoinOptimizeCostsWeighsTheJoinsByTheirCounts) {
  for (const bool costs : {false, true}) {
    SCOPED_TRACE(costs);
    TCVLEvaluatorContextGuard context(*Evaluator, Context);
    TCVLExprToken* query = Open(u"SELECT Many.ID, D.ID FROM Many INNER JOIN D ON Many.ID = D.AID" +
                                std::u16string(costs ? u" JOINOPTIMIZECOSTS" : u""));
    TCVLExecutionManager manager(Evaluator, query);
    ASSERT_TRUE(manager.SetupStaticFilters(query, true, false));
    TCVLExprToken* driver = query->GetArgumentTokens(kQueryFrom)->GetArgumentTokens(0);
    EXPECT_EQ(driver->GetName(), u"D");
    EXPECT_EQ(driver->GetOptimizeCount() > 0, costs) << driver->GetOptimizeCount();
    EXPECT_EQ(Sorted(query), (std::vector<std::u16string>{u"5 1", u"7 2"}));
    Statement.reset();
  }
}

// An inner-join target's condition whose index the join threshold gives up
// is tested on the generated rows instead, and its table gets it back
// before the next execution; under the default threshold the index serves
// it on the table.
TEST_F(QueryFilters, AnInnerTargetsConditionNoIndexServesBecomesARowTestAndIsGivenBack) {
  struct TCase {
    std::u16string Hint;
    std::string Lines;
    int32_t RowTests;
  };
  const TCase cases[] = {
      {u" JOININDEXTHRESHHOLD 10",
       "The following filter condition was applied to the result set rows as they were\r\ngenerated:\r\n\r\n"
       "\"B\".\"ID\" >= 11\r\n\r\n",
       1},
      {u"", "The following filter condition was applied to the B table:\r\n\r\n", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Hint));
    TCVLEvaluatorContextGuard context(*Evaluator, Context);
    TCVLExprToken* query =
        Open(u"SELECT A.ID, B.ID FROM A INNER JOIN B ON A.ID = B.AID WHERE B.ID >= 11" + c.Hint);
    TCVLExprToken* b = query->GetArgumentTokens(kQueryFrom)->GetArgumentTokens(1);
    ASSERT_EQ(b->GetName(), u"B");
    for (int32_t execution = 0; execution < 2; ++execution) {
      TCVLExecutionManager manager(Evaluator, query);
      ASSERT_TRUE(manager.SetupStaticFilters(query, true, false));
      const std::string filtering = "Filtering\r\n---------\r\n\r\n" + c.Lines;
      EXPECT_EQ(Plan(manager).substr(0, filtering.size()), filtering);
      EXPECT_EQ(Count(query->GetArgumentTokens(kQueryWhere)), c.RowTests);
      EXPECT_EQ(Count(b->GetArgumentTokens(kTableConditions)), 1 - c.RowTests);
      manager.RemoveFilters(query);
      EXPECT_EQ(Count(query->GetArgumentTokens(kQueryWhere)), 0);
      EXPECT_EQ(Count(b->GetArgumentTokens(kTableConditions)), 1);
      EXPECT_EQ(Value(b).GetCursor()->GetTopLayer().FQueryFilters->GetCount(), 0);
    }
    Statement.reset();
  }
}

std::string ReadGoldenFile(const char* Name) {
  std::ifstream in(std::string(CVL_SOURCE_DIR) + "/tests/cursors/golden/" + Name, std::ios::binary);
  EXPECT_TRUE(in.good()) << Name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sections of a static two-table join with WHERE and ORDER BY as the
// manager writes them from the query's tokens (no result table here, so no
// statistics).
TEST_F(QueryFilters, ATwoTableJoinPlanMatchesTheGoldenFile) {
  TCVLEvaluatorContextGuard context(*Evaluator, Context);
  TCVLExprToken* query =
      Open(u"SELECT A.ID, B.ID FROM A INNER JOIN B ON A.ID = B.AID WHERE A.Name > 10 ORDER BY B.ID");
  TCVLExecutionManager manager(Evaluator, query);
  manager.AddBanner(TCVLPlanStatement::psQuery);
  manager.AddStatementText(query, TCVLPlanStatement::psQuery);
  manager.AddHeading(u"Source Tables");
  manager.GenerateTablePlan(query);
  manager.AddStaticResultSet(false);
  ASSERT_TRUE(manager.SetupStaticFilters(query, true, false));
  manager.SetAffectedRowCount(static_cast<int32_t>(Walk(query, true).size()));
  manager.SetElapsedTime(1500);
  manager.AddFooter(TCVLPlanStatement::psQuery, false);
  EXPECT_EQ(manager.GetAffectedRowCount(), 1);  // A's ID 3 (Name 30) with B's 12
  EXPECT_EQ(Plan(manager), ReadGoldenFile("join_where_order_plan.txt"));
}

}  // namespace
}  // namespace cvl
