// Prepared statements of a local database: each case prepares SQL text
// through the database manager, as every client does, and executes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalstmtmgr.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::TOpenCounter;
using test::U8;

/// A session whose evaluator makes cursor values, with the database Sales
/// (in memory) holding the table T (ID 1 to 4).
class Statements : public ::testing::Test {
 protected:
  explicit Statements(std::unique_ptr<TCVLEnvironment> Environment = Engine::MakeEnvironment())
      : Local(nullptr, std::move(Environment)) {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", u"", true);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    TCVLBaseTable* table = Sales->BeginCreateTable(u"T");
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"ID", kTypeInteger);
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    Sales->EndCreateTable(*table);
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"T", false), u"T", false, false);
    for (int32_t id = 1; id <= 4; ++id) {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
      cursor.InitializeRow(*row);
      row->GetValues().GetItem(1)->SetAsInteger(id);
      row->GetValues().SetModified(true);
      EXPECT_TRUE(cursor.Insert(*row));
    }
  }

  /// The values of the first visible column, row by row, and the cursor
  /// freed through its database.
  std::vector<int32_t> Rows(TCVLCursor* Result) {
    std::vector<int32_t> rows;
    if (Result == nullptr) return rows;
    std::unique_ptr<TCVLCursorRow> row = Result->CreateRow(false);
    for (Result->First(); !Result->GetEOF(); Result->Next()) {
      Result->GetCurrentRow(*row, false);
      TCVLRowValues& values = row->GetValues();
      for (int32_t i = 0; i < values.GetCount(); ++i) {
        if (values.GetRowValue(i).GetColumn().GetHidden()) continue;
        rows.push_back(values.GetItem(i)->GetAsInteger());
        break;
      }
    }
    Sales->FreePreparedObject(Sales->GetCursors(), Result);
    return rows;
  }

  /// Prepares, executes and frees one statement that answers no cursor.
  void Run(const std::u16string& Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    EXPECT_EQ(statement->Execute(), nullptr) << U8(Sql);
    Sales->FreeStatementManager(statement);
  }

  /// Every row of a static result as text (test::ResultRows), and the
  /// cursor freed through its database; none without a result.
  std::vector<std::string> Texts(TCVLCursor* Result) {
    if (Result == nullptr) return {};
    std::vector<std::string> rows = test::ResultRows(*Result);
    Sales->FreePreparedObject(Sales->GetCursors(), Result);
    return rows;
  }

  using Engine = test::TBasicLocalEngine<TCVLLocalEngineManager>;
  Engine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
};

TEST_F(Statements, ASelectIsPreparedOnceAndExecutedAgain) {
  TCVLStatementManager* statement = Sales->PrepareStatement(u"SELECT 2 * 3 UNION SELECT 7");
  ASSERT_NE(dynamic_cast<TCVLLocalStatementManager*>(statement), nullptr);
  statement->SetWantLiveResult(false);
  for (int32_t execution = 1; execution <= 2; ++execution) {
    EXPECT_EQ(Rows(statement->Execute()), (std::vector<int32_t>{6, 7})) << execution;
    EXPECT_EQ(statement->GetAffectedRowCount(), 2);
  }
  // The cache's reset between users releases the tree's runtime values;
  // the statement runs again on fresh ones.
  dynamic_cast<TCVLLocalPreparedObject&>(*statement).Reset();
  EXPECT_EQ(Rows(statement->Execute()), (std::vector<int32_t>{6, 7}));
  Sales->FreeStatementManager(statement);
  EXPECT_EQ(statement, nullptr);
}

// A query manager counts its own executions: a rebuilt one starts again at
// one, a kept one goes on counting (a freed manager's address may well be
// the new one's, so the count tells them apart).
TEST_F(Statements, TurningTheLiveResultOnRebuildsTheQueryAndKeepsTheParameterValues) {
  TCVLStatementManager* statement = Sales->PrepareStatement(u"SELECT ID FROM T WHERE ID > ?");
  auto& local = dynamic_cast<TCVLLocalStatementManager&>(*statement);
  ASSERT_EQ(statement->GetParamValues().GetCount(), 1);
  statement->GetParamValues().GetItem(0)->SetAsInteger(2);
  statement->SetWantLiveResult(false);
  EXPECT_EQ(Rows(statement->Execute()), (std::vector<int32_t>{3, 4}));
  ASSERT_NE(local.GetQueryManager(), nullptr);
  EXPECT_FALSE(local.GetQueryManager()->GetWantLiveResult());
  EXPECT_EQ(local.GetQueryManager()->GetExecutionCount(), 1);

  statement->SetWantLiveResult(true);
  EXPECT_EQ(Rows(statement->Execute()), (std::vector<int32_t>{3, 4}));
  EXPECT_TRUE(statement->GetLiveResult());
  ASSERT_NE(local.GetQueryManager(), nullptr);
  EXPECT_TRUE(local.GetQueryManager()->GetWantLiveResult());
  EXPECT_EQ(local.GetQueryManager()->GetExecutionCount(), 1) << "the query was not built again";
  ASSERT_EQ(statement->GetParamValues().GetCount(), 1);
  EXPECT_EQ(statement->GetParamValues().GetItem(0)->GetAsInteger(), 2);
  EXPECT_EQ(statement->GetParamValues().GetItem(0)->GetDataType(), kTypeInteger);
  // The same wish again keeps the manager.
  const TCVLQueryManager* second = local.GetQueryManager();
  EXPECT_EQ(Rows(statement->Execute()), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(local.GetQueryManager(), second);
  EXPECT_EQ(local.GetQueryManager()->GetExecutionCount(), 2);
  Sales->FreeStatementManager(statement);
}

// The statement cache lends a statement out again only after its reset: a
// live result still held from its earlier use is closed (its filter would
// read the new parameter values), and the new execution answers its own rows.
TEST_F(Statements, AStatementLentOutAgainByTheCacheClosesTheLiveResultOfItsEarlierUse) {
  Session->SetStatementCacheSize(4);
  test::AddDatabase(*Session, u"Cached", u"", true);
  auto* cached =
      static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Cached", TCVLLockType::ltShared));
  ASSERT_NE(cached->GetCachedStatementManagers(), nullptr);
  for (const char16_t* sql :
       {u"CREATE TABLE C (ID INTEGER)", u"INSERT INTO C (ID) VALUES (1), (2), (3), (4)"}) {
    TCVLStatementManager* statement = cached->PrepareStatement(sql);
    statement->Execute();
    cached->FreeStatementManager(statement);
  }
  const std::u16string text = u"SELECT ID FROM C WHERE ID > ?";
  TCVLStatementManager* statement = cached->PrepareStatement(text);
  TCVLStatementManager* const lent = statement;
  statement->SetWantLiveResult(true);
  statement->GetParamValues().GetItem(0)->SetAsInteger(2);
  TCVLCursor* held = statement->Execute();
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(statement->GetLiveResult());
  EXPECT_EQ(held->GetRowCount(), 2);
  cached->FreeStatementManager(statement);  // back to the cache

  statement = cached->PrepareStatement(text);
  ASSERT_EQ(statement, lent) << "the cache lent it out again";
  const ECVLException error = test::CatchCVL([&] { held->First(); });
  EXPECT_EQ(error.GetErrorCode(), 1000);
  cached->FreePreparedObject(cached->GetCursors(), held);
  statement->SetWantLiveResult(true);
  statement->GetParamValues().GetItem(0)->SetAsInteger(0);
  TCVLCursor* result = statement->Execute();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetRowCount(), 4);
  cached->FreePreparedObject(cached->GetCursors(), result);
  cached->FreeStatementManager(statement);
  TCVLDatabaseManager* database = cached;
  Session->CloseDatabase(database);
}

// A static result with a parameter is built again at each execution into
// the same result table, by the same result row: each execution answers the
// row of its own value, also when one before it found none, and a cursor
// still held from an earlier execution reads the result as it stands now.
TEST_F(Statements, AStaticResultWithAParameterAnswersEachExecutionsOwnRow) {
  TCVLStatementManager* statement = Sales->PrepareStatement(u"SELECT ID, ID * 10 FROM T WHERE ID = ?");
  statement->SetWantLiveResult(false);
  TCVLValue& id = *statement->GetParamValues().GetItem(0);
  id.SetAsInteger(1);
  TCVLCursor* held = statement->Execute();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetRowCount(), 1);
  const struct {
    int32_t Id;
    std::vector<int32_t> Rows;
  } executions[] = {{2, {2}}, {9, {}}, {4, {4}}, {1, {1}}, {3, {3}}};
  for (const auto& execution : executions) {
    id.SetAsInteger(execution.Id);
    TCVLCursor* result = statement->Execute();
    ASSERT_NE(result, nullptr) << execution.Id;
    std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
    result->First();
    if (!result->GetEOF()) {
      result->GetCurrentRow(*row, false);
      EXPECT_EQ(TCVLQueryManager::ResultColumnValue(*row, 1)->GetAsInteger(), execution.Id * 10);
    }
    row.reset();
    EXPECT_EQ(Rows(result), execution.Rows) << execution.Id;
    EXPECT_EQ(statement->GetAffectedRowCount(), static_cast<int32_t>(execution.Rows.size()));
  }
  // The first execution's cursor shares the result table: it reads the
  // last execution's row.
  EXPECT_EQ(Rows(held), (std::vector<int32_t>{3}));
  Sales->FreeStatementManager(statement);
}

// A static result's cursor that its holder frees as it was handed out goes
// back to its query, which hands it out at the next execution; one its
// holder changed (a filter, a sequence range) is freed instead. Each
// execution's cursor shows that execution's rows and nothing its earlier
// use left: after a change of the table, after an execution that failed
// halfway, and beside an earlier cursor still held, which reads the result
// as it stands. The query frees the cursor it keeps when it goes.
TEST_F(Statements, AResultCursorGivenBackIsHandedOutAgainShowingOnlyItsNewExecution) {
  TCVLStatementManager* statement =
      Sales->PrepareStatement(u"SELECT ID, (SELECT ID FROM T WHERE ID > ?) FROM T WHERE ID >= ?");
  statement->SetWantLiveResult(false);
  const TCVLQueryManager& query = *dynamic_cast<TCVLLocalStatementManager&>(*statement).GetQueryManager();
  enum class TUse { Plain, Filtered, SequenceRange };
  const struct {
    int32_t Above;  // the scalar sub-query's bound: 1 and 2 give it several rows
    int32_t From;
    TUse Use;
    std::vector<std::string> Rows;  // empty: the execution fails
    bool Kept;                      // the query keeps the cursor freed
  } executions[] = {
      {3, 3, TUse::Plain, {"3|4", "4|4"}, true},
      {4, 2, TUse::Filtered, {"2|NULL", "3|NULL", "4|NULL"}, false},
      {3, 1, TUse::SequenceRange, {"1|4", "2|4", "3|4", "4|4"}, false},
      {3, 4, TUse::Plain, {"4|4"}, true},
      {1, 1, TUse::Plain, {}, true},
      {3, 2, TUse::Plain, {"2|4", "3|4", "4|4"}, true},
  };
  for (const auto& execution : executions) {
    statement->GetParamValues().GetItem(0)->SetAsInteger(execution.Above);
    statement->GetParamValues().GetItem(1)->SetAsInteger(execution.From);
    if (execution.Rows.empty()) {
      EXPECT_EQ(test::CatchCVL([&] { statement->Execute(); }).GetErrorCode(), 1011);
      EXPECT_EQ(query.GetSpareResultCursor() != nullptr, execution.Kept);
      continue;
    }
    TCVLCursor* result = statement->Execute();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(test::ResultRows(*result), execution.Rows) << execution.From;
    if (execution.Use == TUse::Filtered)
      result->ActivateFilter(result->CreateFilter(u"ID = 3", false, false, false));
    if (execution.Use == TUse::SequenceRange) result->SetSequenceRange(2, 2);
    EXPECT_EQ(query.GetSpareResultCursor(), nullptr);
    Sales->FreePreparedObject(Sales->GetCursors(), result);
    EXPECT_EQ(query.GetSpareResultCursor() == result, execution.Kept) << execution.From;
  }
  // A change of the table: the kept cursor shows the result built anew.
  Run(u"UPDATE T SET ID = 14 WHERE ID = 4");
  statement->GetParamValues().GetItem(0)->SetAsInteger(13);
  TCVLCursor* held = statement->Execute();
  EXPECT_EQ(test::ResultRows(*held), (std::vector<std::string>{"2|14", "3|14", "14|14"}));
  statement->GetParamValues().GetItem(1)->SetAsInteger(3);
  EXPECT_EQ(Texts(statement->Execute()), (std::vector<std::string>{"3|14", "14|14"}));
  EXPECT_EQ(Texts(statement->Execute()), (std::vector<std::string>{"3|14", "14|14"}));
  EXPECT_EQ(Texts(held), (std::vector<std::string>{"3|14", "14|14"}));
  ASSERT_NE(query.GetSpareResultCursor(), nullptr);
  Sales->FreeStatementManager(statement);
}

// RANGE ? TO ? through one prepared statement, on a copy and on a live
// cursor, without an index, in a primary key's order and after a set
// operation: each execution shows rows First..Last of the full result, one
// row alone at the first, a middle and the last place and none past the
// end; a larger range than the copy was built with goes on filling it. The
// cursor moves within the range: Last stands on its last row, Prior goes
// back to its first.
TEST_F(Statements, ARangeShowsRowsFirstToLastOfTheResultAtEachExecution) {
  Run(u"CREATE TABLE K (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
  Run(u"INSERT INTO K (ID) VALUES (3), (1), (4), (2)");
  const struct {
    const char16_t* Sql;
    bool WantLive;
    bool Live;
    std::vector<int32_t> All;  // the whole result in its order
  } cases[] = {
      {u"SELECT ID FROM T RANGE ? TO ?", false, false, {1, 2, 3, 4}},
      {u"SELECT ID FROM T RANGE ? TO ?", true, false, {1, 2, 3, 4}},
      {u"SELECT ID FROM T WHERE ID > 1 RANGE ? TO ?", false, false, {2, 3, 4}},
      {u"SELECT ID FROM T ORDER BY ID DESC RANGE ? TO ?", false, false, {4, 3, 2, 1}},
      {u"SELECT DISTINCT ID FROM T RANGE ? TO ?", false, false, {1, 2, 3, 4}},
      {u"SELECT ID FROM K RANGE ? TO ?", false, false, {1, 2, 3, 4}},
      {u"SELECT ID FROM K RANGE ? TO ?", true, true, {1, 2, 3, 4}},
      {u"SELECT ID FROM K WHERE ID > 1 RANGE ? TO ?", true, true, {2, 3, 4}},
      {u"SELECT K.ID FROM K, T WHERE K.ID = T.ID RANGE ? TO ?", false, false, {1, 2, 3, 4}},
      // After a set operation's last query: the combined rows.
      {u"SELECT ID FROM T UNION ALL SELECT ID FROM K RANGE ? TO ?", true, false, {1, 2, 3, 4, 3, 1, 4, 2}},
      {u"SELECT ID FROM T EXCEPT SELECT ID FROM K WHERE ID = 1 RANGE ? TO ?", false, false, {2, 3, 4}},
      {u"SELECT ID FROM T UNION SELECT ID FROM K ORDER BY 1 DESC RANGE ? TO ?", false, false, {4, 3, 2, 1}},
  };
  // Growing ends continue a copy; the smaller ones after them read it.
  const std::pair<int32_t, int32_t> ranges[] = {{1, 1}, {2, 2}, {4, 4}, {5, 5},
                                                {0, 1}, {2, 3}, {3, 9}, {4, 3}};
  for (const auto& c : cases) {
    TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
    statement->SetWantLiveResult(c.WantLive);
    for (const auto& [first, last] : ranges) {
      SCOPED_TRACE(U8(c.Sql) + " RANGE " + std::to_string(first) + " TO " + std::to_string(last));
      statement->GetParamValues().GetItem(0)->SetAsInteger(first);
      statement->GetParamValues().GetItem(1)->SetAsInteger(last);
      std::vector<int32_t> expected;
      for (int32_t n = std::max(first, 1); n <= last && n <= static_cast<int32_t>(c.All.size()); ++n)
        expected.push_back(c.All[static_cast<size_t>(n - 1)]);
      TCVLCursor* result = statement->Execute();
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(statement->GetLiveResult(), c.Live);
      EXPECT_EQ(statement->GetAffectedRowCount(), static_cast<int32_t>(expected.size()));
      EXPECT_EQ(result->GetRowCount(), static_cast<int32_t>(expected.size()));
      std::vector<int32_t> backward;
      std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
      for (result->Last(); !result->GetBOF(); result->Prior()) {
        result->GetCurrentRow(*row, false);
        backward.push_back(TCVLQueryManager::ResultColumnValue(*row, 0)->GetAsInteger());
        if (backward.size() > c.All.size()) break;
      }
      row.reset();
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, expected);
      EXPECT_EQ(Rows(result), expected);
    }
    Sales->FreeStatementManager(statement);
  }
}

// Queries as a program writes them: the cursor a statement returns reads
// its rows in the ORDER BY's order, and a sub-query as a whole column gives
// its value.
TEST_F(Statements, QueriesFromTextGiveTheirRowsInOrderAndTheirSubQueryValues) {
  const struct {
    const char16_t* Sql;
    std::vector<int32_t> Rows;
  } cases[] = {
      {u"SELECT ID FROM T ORDER BY ID DESC", {4, 3, 2, 1}},
      {u"SELECT ID FROM T ORDER BY 1 DESC", {4, 3, 2, 1}},
      {u"SELECT 10 - ID FROM T ORDER BY 1", {6, 7, 8, 9}},
      {u"SELECT (SELECT COUNT(*) FROM T) FROM T WHERE ID < 3", {4, 4}},
      {u"SELECT (SELECT COUNT(*) FROM T AS X WHERE X.ID < T.ID) FROM T ORDER BY 1", {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
    statement->SetWantLiveResult(false);
    EXPECT_EQ(Rows(statement->Execute()), c.Rows) << U8(c.Sql);
    Sales->FreeStatementManager(statement);
  }
}

// AVG of dates, times and timestamps is the one whose encoded count (day
// number, milliseconds) is the average of theirs, truncated; NULLs do not
// count, and no row gives NULL.
TEST_F(Statements, AnAverageOfDatesAndTimestampsIsADateAndATimestamp) {
  const auto run = [&](const std::u16string& Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    statement->SetWantLiveResult(false);
    std::vector<std::string> rows;
    const ECVLException error = test::CatchCVL([&] {
      TCVLCursor* result = statement->Execute();
      if (result == nullptr) return;
      rows = test::ResultRows(*result);
      Sales->FreePreparedObject(Sales->GetCursors(), result);
    });
    EXPECT_EQ(error.GetErrorCode(), 0) << U8(Sql) << ": " << U8(error.GetMessage());
    Sales->FreeStatementManager(statement);
    return rows;
  };
  run(u"CREATE TABLE D (Day DATE, Moment TIMESTAMP)");
  run(u"INSERT INTO D (Day, Moment) VALUES (DATE '2020-01-01', TIMESTAMP '2020-01-01 10:00:00'), "
      u"(DATE '2020-01-04', TIMESTAMP '2020-01-01 10:00:10'), (NULL, NULL)");
  EXPECT_EQ(run(u"SELECT AVG(Day), AVG(Moment) FROM D"),
            run(u"SELECT DATE '2020-01-02', TIMESTAMP '2020-01-01 10:00:05'"));
  EXPECT_EQ(run(u"SELECT AVG(Day) FROM D WHERE Day > DATE '2021-01-01'"), std::vector<std::string>{"NULL"});
}

// With the configuration in memory, a memory database without a folder
// names its journal without one; its tables' files must lie in that same
// folder, or the first committed insert fails (600, outside the journal's
// folder).
TEST(MemoryStatements, ADatabaseWithoutAFolderTakesCommittedRows) {
  test::TBasicLocalEngine<TCVLLocalEngineManager> local;
  local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  local.Engine.GetSettings().SetConfigPath(u"");
  local.Engine.GetSettings().SetConfigMemory(true);
  std::unique_ptr<test::TTestLocalSession> session = local.AdminSession();
  session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  test::AddDatabase(*session, u"Memo", u"", true);
  auto* memo = static_cast<TCVLLocalDatabaseManager*>(session->OpenDatabase(u"Memo", TCVLLockType::ltShared));
  for (const char16_t* sql : {u"CREATE TABLE T(A INTEGER)", u"INSERT INTO T(A) VALUES(7)"}) {
    TCVLStatementManager* statement = memo->PrepareStatement(sql);
    EXPECT_EQ(test::CatchCVL([&] { statement->Execute(); }).GetErrorCode(), 0) << U8(sql);
    memo->FreeStatementManager(statement);
  }
  TCVLLocalCursor cursor(memo->OpenTableManager(u"", u"T", false), u"T", true, false);
  EXPECT_EQ(cursor.GetRowCount(), 1);
}

// T is unchanged between the executions: each one still answers the rows
// of its own parameter values, also where the parameter sits in a set
// operation's input, a sub-query (also one standing as an operand) or a
// derived table (whose own result is live or static), with a live or a
// static result asked for.
TEST_F(Statements, AQueryWithParametersAnswersTheRowsOfEachExecutionsValues) {
  struct TCase {
    const char16_t* Sql;
    std::vector<int32_t> RowsFor2, RowsFor3;
  };
  const TCase cases[] = {
      {u"SELECT ID FROM T WHERE ID = ?", {2}, {3}},
      {u"SELECT ID FROM T WHERE ID > ? ORDER BY ID", {3, 4}, {4}},
      {u"SELECT COUNT(*) FROM T WHERE ID <= ?", {2}, {3}},
      {u"SELECT ID FROM T WHERE ID = 1 UNION SELECT ID FROM T WHERE ID = ?", {1, 2}, {1, 3}},
      {u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM T WHERE ID >= ?) ORDER BY ID", {2, 3, 4}, {3, 4}},
      {u"SELECT ID FROM T WHERE ID < (SELECT MAX(ID) FROM T WHERE ID <= ?) + 1 ORDER BY ID",
       {1, 2},
       {1, 2, 3}},
      {u"SELECT ID FROM (SELECT ID FROM T WHERE ID <= ?) AS D ORDER BY ID", {1, 2}, {1, 2, 3}},
      {u"SELECT D.ID FROM T JOIN (SELECT ID FROM T WHERE ID > ?) AS D ON D.ID = T.ID ORDER BY 1",
       {3, 4},
       {4}},
      {u"SELECT N FROM (SELECT DISTINCT ID * 2 AS N FROM T WHERE ID <= ?) AS D ORDER BY N",
       {2, 4},
       {2, 4, 6}},
  };
  for (const bool live : {false, true}) {
    for (const TCase& c : cases) {
      TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
      statement->SetWantLiveResult(live);
      ASSERT_EQ(statement->GetParamValues().GetCount(), 1) << U8(c.Sql);
      for (int32_t round = 0; round < 2; ++round) {
        statement->GetParamValues().GetItem(0)->SetAsInteger(2);
        EXPECT_EQ(Rows(statement->Execute()), c.RowsFor2)
            << U8(c.Sql) << " live " << live << " round " << round;
        statement->GetParamValues().GetItem(0)->SetAsInteger(3);
        EXPECT_EQ(Rows(statement->Execute()), c.RowsFor3)
            << U8(c.Sql) << " live " << live << " round " << round;
      }
      Sales->FreeStatementManager(statement);
    }
  }
}

// A static result's WHERE filters on its one table are kept from one
// execution to the next and serve again: each execution still answers the
// rows of now and its own parameter values, also after rows changed in
// between and when a LIKE pattern that the index serves becomes one that it
// cannot. So do an UPDATE's and a DELETE's. (The table's definition cannot
// change while the statement's cursor holds it open.)
TEST_F(Statements, KeptWhereFiltersAnswerTheRowsAndValuesOfEachExecution) {
  const auto run = [&](const char16_t* Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    const int32_t affected = (statement->Execute(), statement->GetAffectedRowCount());
    Sales->FreeStatementManager(statement);
    return affected;
  };
  run(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, Name VARCHAR(20), Code INTEGER)");
  run(u"CREATE INDEX P_Name ON P (Name)");
  run(u"INSERT INTO P (ID, Name, Code) VALUES (1, 'ab', 7), (2, 'abc', 8), (3, 'b', 7), (4, 'xab', 9)");
  struct TStep {
    const char16_t* Change;  ///< run before the execution (null: none)
    const char16_t* Text;    ///< the parameter's text (null: Number)
    int32_t Number;
    std::vector<int32_t> Rows;
  };
  struct TCase {
    const char16_t* Sql;
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {
      {u"SELECT ID FROM P WHERE Name LIKE ? ORDER BY ID",
       {{nullptr, u"ab%", 0, {1, 2}},
        {nullptr, u"%ab", 0, {1, 4}},
        {nullptr, u"ab%", 0, {1, 2}},
        {u"INSERT INTO P (ID, Name, Code) VALUES (5, 'abz', 7)", u"ab%", 0, {1, 2, 5}},
        {u"DELETE FROM P WHERE ID = 5", u"ab%", 0, {1, 2}}}},
      {u"SELECT ID FROM P WHERE ID = ?",
       {{nullptr, nullptr, 2, {2}},
        {u"UPDATE P SET ID = 6 WHERE ID = 2", nullptr, 2, {}},
        {nullptr, nullptr, 6, {6}},
        {u"UPDATE P SET ID = 2 WHERE ID = 6", nullptr, 2, {2}}}},
      {u"SELECT ID FROM P WHERE Code = ? AND ID > 1 ORDER BY ID",
       {{nullptr, nullptr, 7, {3}},
        {u"UPDATE P SET Code = 7 WHERE ID = 4", nullptr, 7, {3, 4}},
        {nullptr, nullptr, 8, {2}},
        {u"UPDATE P SET Code = 9 WHERE ID = 4", nullptr, 9, {4}}}},
  };
  for (const TCase& c : cases) {
    TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
    statement->SetWantLiveResult(false);
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const TStep& step = c.Steps[i];
      if (step.Change != nullptr) run(step.Change);
      if (step.Text != nullptr)
        statement->GetParamValues().GetItem(0)->SetAsString(step.Text);
      else
        statement->GetParamValues().GetItem(0)->SetAsInteger(step.Number);
      EXPECT_EQ(Rows(statement->Execute()), step.Rows) << U8(c.Sql) << " step " << i;
    }
    Sales->FreeStatementManager(statement);
  }
  TCVLStatementManager* update =
      Sales->PrepareStatement(u"UPDATE P SET Code = Code + 10 WHERE ID BETWEEN ? AND ?");
  const auto updateRange = [&](int32_t From, int32_t To) {
    update->GetParamValues().GetItem(0)->SetAsInteger(From);
    update->GetParamValues().GetItem(1)->SetAsInteger(To);
    update->Execute();
    return update->GetAffectedRowCount();
  };
  EXPECT_EQ(updateRange(1, 2), 2);
  EXPECT_EQ(updateRange(2, 4), 3);
  run(u"INSERT INTO P (ID, Name, Code) VALUES (7, 'q', 0)");
  EXPECT_EQ(updateRange(2, 9), 4);
  Sales->FreeStatementManager(update);
  TCVLStatementManager* codes = Sales->PrepareStatement(u"SELECT Code FROM P ORDER BY ID");
  codes->SetWantLiveResult(false);
  EXPECT_EQ(Rows(codes->Execute()), (std::vector<int32_t>{17, 38, 27, 29, 10}));
  TCVLStatementManager* remove = Sales->PrepareStatement(u"DELETE FROM P WHERE Code < ?");
  for (const int32_t below : {20, 30}) {
    remove->GetParamValues().GetItem(0)->SetAsInteger(below);
    remove->Execute();
    EXPECT_EQ(remove->GetAffectedRowCount(), 2) << below;
  }
  Sales->FreeStatementManager(remove);
  EXPECT_EQ(Rows(codes->Execute()), (std::vector<int32_t>{38}));
  Sales->FreeStatementManager(codes);
}

// An equality on a whole primary key selects the one row of that key, and
// none for a key that is missing, deleted or only a neighbour's: probes over
// keys that spread over many index pages, before and after deletes and a
// reinsert. Of a two-column key, equalities on both columns select the one
// row, one on the first column every row of that value.
TEST_F(Statements, AnEqualityOnAWholePrimaryKeySelectsTheRowOfThatKeyOnly) {
  const auto run = [&](const std::u16string& Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    statement->Execute();
    Sales->FreeStatementManager(statement);
  };
  run(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, V INTEGER)");
  run(u"CREATE TABLE Q (A INTEGER, B INTEGER, V INTEGER, PRIMARY KEY (A, B))");
  constexpr int32_t kKeys = 3000;  // every third number from 3
  std::u16string values;
  for (int32_t id = 3; id <= kKeys; id += 3) {
    values += (values.empty() ? u"" : u", ") +
              UTF8ToUTF16("(" + std::to_string(id) + ", " + std::to_string(id * 10) + ")");
  }
  run(u"INSERT INTO P (ID, V) VALUES " + values);
  run(u"INSERT INTO Q (A, B, V) VALUES (1, 1, 11), (1, 2, 12), (2, 1, 21), (3, 3, 33)");
  TCVLStatementManager* point = Sales->PrepareStatement(u"SELECT V FROM P WHERE ID = ?");
  point->SetWantLiveResult(false);
  const auto probe = [&](int32_t Id) {
    point->GetParamValues().GetItem(0)->SetAsInteger(Id);
    return Rows(point->Execute());
  };
  const auto expected = [](int32_t Id, bool Deleted) {
    return Id >= 3 && Id <= kKeys && Id % 3 == 0 && !Deleted ? std::vector<int32_t>{Id * 10}
                                                             : std::vector<int32_t>{};
  };
  for (int32_t id = -1; id <= kKeys + 2; id += 7) EXPECT_EQ(probe(id), expected(id, false)) << id;
  run(u"DELETE FROM P WHERE ID > 1500 AND ID < 1600");
  for (int32_t id = 1490; id <= 1610; ++id)
    EXPECT_EQ(probe(id), expected(id, id > 1500 && id < 1600)) << id << " after the delete";
  run(u"INSERT INTO P (ID, V) VALUES (1551, 15510)");
  EXPECT_EQ(probe(1551), (std::vector<int32_t>{15510}));
  EXPECT_EQ(probe(1554), (std::vector<int32_t>{}));
  Sales->FreeStatementManager(point);

  struct TCase {
    const char16_t* Sql;
    std::vector<int32_t> Params;
    std::vector<int32_t> Rows;
  };
  const TCase cases[] = {
      {u"SELECT V FROM Q WHERE A = ? AND B = ?", {3, 3}, {33}},
      {u"SELECT V FROM Q WHERE A = ? AND B = ?", {1, 2}, {12}},
      {u"SELECT V FROM Q WHERE A = ? AND B = ?", {2, 2}, {}},
      {u"SELECT V FROM Q WHERE A = ? ORDER BY V", {1, 0}, {11, 12}},
  };
  for (const TCase& c : cases) {
    TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
    statement->SetWantLiveResult(false);
    for (int32_t i = 0; i < statement->GetParamValues().GetCount(); ++i)
      statement->GetParamValues().GetItem(i)->SetAsInteger(c.Params[static_cast<size_t>(i)]);
    EXPECT_EQ(Rows(statement->Execute()), c.Rows) << U8(c.Sql) << " " << c.Params[0] << ", " << c.Params[1];
    Sales->FreeStatementManager(statement);
  }
}

// An equality that one index search answers (a primary key's or a unique
// column's whole key) answers each execution from that execution's own
// search: the same value again, after its row or another changed, after a
// NULL, and as a join's inner condition whose outer values repeat row after
// row. An equality on part of a two-column key, which no single search
// answers, still finds every row of its value after the same changes.
TEST_F(Statements, AOneRowEqualityAnswersEachExecutionFromItsOwnSearch) {
  Run(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, Code VARCHAR(10), V INTEGER, UNIQUE (Code))");
  Run(u"CREATE TABLE Q (A INTEGER, B INTEGER, V INTEGER, PRIMARY KEY (A, B))");
  Run(u"INSERT INTO P (ID, Code, V) VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30)");
  Run(u"INSERT INTO Q (A, B, V) VALUES (1, 1, 11), (1, 2, 12), (2, 1, 21)");
  struct TStep {
    const char16_t* Change;  ///< run before the execution (null: none)
    const char16_t* Text;    ///< the parameter's text (null: Number; u"" NULL)
    int32_t Number;
    std::vector<int32_t> Rows;
  };
  struct TCase {
    const char16_t* Sql;
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {
      {u"SELECT V FROM P WHERE ID = ?",
       {{nullptr, nullptr, 2, {20}},
        {nullptr, nullptr, 2, {20}},
        {u"UPDATE P SET V = 21 WHERE ID = 2", nullptr, 2, {21}},
        {u"UPDATE P SET V = 31 WHERE ID = 3", nullptr, 2, {21}},
        {u"UPDATE P SET ID = 4 WHERE ID = 3", nullptr, 3, {}},
        {nullptr, nullptr, 4, {31}},
        {u"DELETE FROM P WHERE ID = 4", nullptr, 4, {}},
        {nullptr, u"", 0, {}},
        {u"INSERT INTO P (ID, Code, V) VALUES (4, 'd', 40)", nullptr, 4, {40}},
        {nullptr, nullptr, 1, {10}}}},
      {u"SELECT V FROM P WHERE Code = ?",
       {{nullptr, u"b", 0, {21}},
        {u"UPDATE P SET Code = 'e' WHERE ID = 2", u"b", 0, {}},
        {nullptr, u"e", 0, {21}},
        {u"UPDATE P SET Code = 'b' WHERE ID = 2", u"b", 0, {21}}}},
      {u"SELECT V FROM Q WHERE A = ? ORDER BY V",
       {{nullptr, nullptr, 1, {11, 12}},
        {u"INSERT INTO Q (A, B, V) VALUES (1, 3, 13)", nullptr, 1, {11, 12, 13}},
        {u"DELETE FROM Q WHERE A = 1 AND B = 1", nullptr, 1, {12, 13}}}},
  };
  for (const TCase& c : cases) {
    TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
    statement->SetWantLiveResult(false);
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const TStep& step = c.Steps[i];
      if (step.Change != nullptr) Run(step.Change);
      TCVLValue& param = *statement->GetParamValues().GetItem(0);
      if (step.Text == nullptr)
        param.SetAsInteger(step.Number);
      else if (*step.Text == 0)
        param.SetNull(true);
      else
        param.SetAsString(step.Text);
      EXPECT_EQ(Rows(statement->Execute()), step.Rows) << U8(c.Sql) << " step " << i;
    }
    Sales->FreeStatementManager(statement);
  }
  // T's IDs repeat in the order the join reads them: 1, 1, 2, 2, 2, 4.
  Run(u"CREATE TABLE R (N INTEGER PRIMARY KEY, X INTEGER)");
  Run(u"INSERT INTO R (N, X) VALUES (1, 1), (2, 1), (3, 2), (4, 2), (5, 2), (6, 4), (7, 9)");
  TCVLStatementManager* join =
      Sales->PrepareStatement(u"SELECT P.V FROM R INNER JOIN P ON P.ID = R.X WHERE R.N >= ? ORDER BY R.N");
  join->SetWantLiveResult(false);
  for (const int32_t from : {1, 3, 1}) {
    join->GetParamValues().GetItem(0)->SetAsInteger(from);
    const std::vector<int32_t> all{10, 10, 21, 21, 21, 40};
    EXPECT_EQ(Rows(join->Execute()), std::vector<int32_t>(all.begin() + (from - 1), all.end())) << from;
  }
  Sales->FreeStatementManager(join);
}

// A prepared query of one table, executed again, reads the rows as they
// are at that execution: its table's cursor, kept from the last one (where
// it stood on a row since changed or deleted, or past the end), answers
// what a fresh preparation in the session that made the changes answers,
// whatever it filters, counts or orders by. Changes: the first row
// deleted, a row added before it, the first row's value changed, every
// row deleted, rows added again.
TEST_F(Statements, AOneTableQueryExecutedAgainReadsTheRowsOfNowAfterAnotherSessionsChanges) {
  Run(u"CREATE TABLE W (ID INTEGER PRIMARY KEY, V INTEGER)");
  Run(u"INSERT INTO W (ID, V) VALUES (1, 10), (2, 20), (3, 30), (4, 40)");
  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  other->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  auto& others =
      *static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  const auto runOther = [&](const std::u16string& Sql) {
    TCVLStatementManager* statement = others.PrepareStatement(Sql);
    TCVLCursor* result = statement->Execute();
    if (result != nullptr) others.FreePreparedObject(others.GetCursors(), result);
    others.FreeStatementManager(statement);
  };
  const auto rowsOf = [](TCVLLocalDatabaseManager& Database, TCVLStatementManager& Statement) {
    TCVLCursor* result = Statement.Execute();
    std::vector<std::string> rows =
        result != nullptr ? test::ResultRows(*result) : std::vector<std::string>{};
    if (result != nullptr) Database.FreePreparedObject(Database.GetCursors(), result);
    return rows;
  };
  const char16_t* const queries[] = {
      u"SELECT V FROM W",
      u"SELECT V FROM W WHERE ID = ?",
      u"SELECT V FROM W WHERE V > ?",
      u"SELECT ID, V FROM W WHERE ID >= ? ORDER BY V DESC",
      u"SELECT COUNT(*), MIN(V), MAX(V) FROM W WHERE V > ?",
      u"SELECT MIN(V) FROM W",
  };
  const char16_t* const changes[] = {
      u"DELETE FROM W WHERE ID = 1",
      u"INSERT INTO W (ID, V) VALUES (0, 5)",
      u"UPDATE W SET V = 25 WHERE ID = 0",
      u"DELETE FROM W",
      u"INSERT INTO W (ID, V) VALUES (2, 22), (7, 70)",
  };
  std::vector<TCVLStatementManager*> prepared;
  for (const char16_t* sql : queries) {
    prepared.push_back(Sales->PrepareStatement(sql));
    prepared.back()->SetWantLiveResult(false);
  }
  for (size_t step = 0; step <= std::size(changes); ++step) {
    if (step > 0) runOther(changes[step - 1]);
    for (const int32_t param : {0, 2, 20}) {
      for (size_t i = 0; i < prepared.size(); ++i) {
        TCVLStatementManager* fresh = others.PrepareStatement(queries[i]);
        fresh->SetWantLiveResult(false);
        for (TCVLStatementManager* statement : {prepared[i], fresh})
          if (statement->GetParamValues().GetCount() > 0)
            statement->GetParamValues().GetItem(0)->SetAsInteger(param);
        const std::vector<std::string> expected = rowsOf(others, *fresh);
        others.FreeStatementManager(fresh);
        EXPECT_EQ(rowsOf(*Sales, *prepared[i]), expected)
            << U8(queries[i]) << " step " << step << ", " << param;
      }
    }
  }
  for (TCVLStatementManager* statement : prepared) Sales->FreeStatementManager(statement);
}

// A prepared join builds its result anew after each change of either
// table: join keys repeated on both sides and NULL keys (which join
// nothing), rows changed, added and deleted between executions, and an
// execution inside a transaction that sees its own uncommitted change. The
// rows come in the order of the first table's primary key.
TEST_F(Statements, APreparedJoinAnswersTheRowsOfEachExecutionInTheFirstTablesKeyOrder) {
  Run(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, K INTEGER)");
  Run(u"CREATE INDEX P_K ON P (K)");
  Run(u"CREATE TABLE Q (ID INTEGER, K INTEGER, Name VARCHAR(10))");
  // Keys and row order differ: the walk meets P's rows out of key order.
  Run(u"INSERT INTO P (ID, K) VALUES (5, 1), (3, 2), (9, 1), (1, NULL), (7, 2), (2, 1)");
  // Q's names are tested row by row: a NULL name after a match is no
  // match.
  Run(u"INSERT INTO Q (ID, K, Name) VALUES (10, 1, 'g'), (60, 1, NULL), (20, 2, 'h'), (30, 1, 'g'), "
      u"(40, NULL, 'g'), (50, 3, 'g')");
  TCVLStatementManager* join =
      Sales->PrepareStatement(u"SELECT P.ID, Q.ID FROM P INNER JOIN Q ON P.K = Q.K WHERE Q.Name = 'g'");
  join->SetWantLiveResult(false);
  const auto rows = [&] { return Texts(join->Execute()); };
  // Rows of one P row may come in either order of Q's; the P rows in key
  // order.
  const auto check = [&](const std::vector<std::string>& Expected, const char* Step) {
    SCOPED_TRACE(Step);
    std::vector<std::string> found = rows();
    std::vector<int32_t> keys;
    for (const std::string& row : found) keys.push_back(std::stoi(row.substr(0, row.find('|'))));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, Expected);
  };
  check({"2|10", "2|30", "5|10", "5|30", "9|10", "9|30"}, "first");
  check({"2|10", "2|30", "5|10", "5|30", "9|10", "9|30"}, "again");
  Run(u"UPDATE P SET K = 1 WHERE ID = 1");
  Run(u"UPDATE Q SET Name = 'g' WHERE ID = 20");
  check({"1|10", "1|30", "2|10", "2|30", "3|20", "5|10", "5|30", "7|20", "9|10", "9|30"}, "keys changed");
  Run(u"DELETE FROM Q WHERE ID = 10");
  Run(u"INSERT INTO P (ID, K) VALUES (4, 3), (0, NULL)");
  check({"1|30", "2|30", "3|20", "4|50", "5|30", "7|20", "9|30"}, "rows added and deleted");
  Sales->StartTransaction({}, -1);
  Run(u"UPDATE Q SET Name = 'x' WHERE K = 1");
  check({"3|20", "4|50", "7|20"}, "inside a transaction");
  Sales->Rollback();
  check({"1|30", "2|30", "3|20", "4|50", "5|30", "7|20", "9|30"}, "rolled back");
  Sales->FreeStatementManager(join);
}

// The select list's plain columns of a join's tables go into the result
// row as the rows hold them: every stored type, NULLs, the unmatched side of
// an outer join, a column named twice and beside an expression over it, a
// text as long as its column, and rows changed between two executions.
TEST_F(Statements, TheColumnsOfAJoinsTablesGiveTheirRowsValuesAtEachExecution) {
  Run(u"CREATE TABLE K (ID INTEGER PRIMARY KEY, G INTEGER)");
  Run(u"CREATE TABLE V (G INTEGER, Name VARCHAR(6), Code CHAR(3), Small SMALLINT, Big BIGINT, "
      u"Price DECIMAL(10,2), X DOUBLE PRECISION, Day DATE, Moment TIMESTAMP, Flag BOOLEAN)");
  Run(u"INSERT INTO K (ID, G) VALUES (1, 1), (2, 2), (3, 1), (4, 9), (5, NULL)");
  Run(u"INSERT INTO V (G, Name, Code, Small, Big, Price, X, Day, Moment, Flag) VALUES "
      u"(1, 'sixsix', 'ab', -3, 5000000000, 12.5, 0.25, DATE '2020-01-04', TIMESTAMP '2020-01-01 10:00:10', "
      u"TRUE), (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  TCVLStatementManager* join = Sales->PrepareStatement(
      u"SELECT K.ID, V.Name, V.Code, V.Small, V.Big, V.Price, V.X, V.Day, V.Moment, V.Flag, V.Name, "
      u"K.ID * 10 FROM K LEFT OUTER JOIN V ON K.G = V.G");
  join->SetWantLiveResult(false);
  const auto rows = [&] {
    std::vector<std::string> found = Texts(join->Execute());
    std::sort(found.begin(), found.end());
    return found;
  };
  const std::string full = "sixsix|ab |-3|5000000000|12.5|0.25|2020-01-04|2020-01-01 10:00:10|TRUE|sixsix";
  const std::string none = "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL";
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|" + full + "|10", "2|" + none + "|20", "3|" + full + "|30",
                                              "4|" + none + "|40", "5|" + none + "|50"}));
  Run(u"UPDATE V SET Name = 'new', Small = 7, Flag = FALSE, Day = NULL WHERE G = 1");
  Run(u"UPDATE V SET Name = 'two', G = 9 WHERE G = 2");
  Run(u"UPDATE K SET ID = 6 WHERE ID = 3");
  const std::string changed = "new|ab |7|5000000000|12.5|0.25|NULL|2020-01-01 10:00:10|FALSE|new";
  const std::string two = "two|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|two";
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|" + changed + "|10", "2|" + none + "|20", "4|" + two + "|40",
                                              "5|" + none + "|50", "6|" + changed + "|60"}));
  Sales->FreeStatementManager(join);
}

// A join's inner table is filtered again for each outer row, and its
// filter's bitmaps keep their cleared nodes for the next: rows over many
// bitmap leaves, keys held by whole leaves in turn and by rows strided over
// every leaf, outer rows whose keys join no row or are NULL, the unmatched
// outer rows of a left outer join, and rows changed between executions.
TEST_F(Statements, AJoinsInnerFilterIsRebuiltForEachOuterRowOverManyLeaves) {
  constexpr int32_t kRows = 1500;
  // Every third row's key follows its leaf of 256 rows (0 to 3 in turn),
  // the others' run over 10 to 14 row by row.
  const auto keyOf = [](int32_t Id) { return Id % 3 == 0 ? (Id / 256) % 4 : 10 + Id % 5; };
  Run(u"CREATE TABLE T2 (ID INTEGER PRIMARY KEY, K INTEGER)");
  Run(u"CREATE INDEX T2_K ON T2 (K)");
  Run(u"CREATE TABLE U (K INTEGER, Name VARCHAR(4))");
  TCVLStatementManager* insert = Sales->PrepareStatement(u"INSERT INTO T2 (ID, K) VALUES (?, ?)");
  Sales->StartTransaction({}, -1);
  for (int32_t id = 1; id <= kRows; ++id) {
    insert->GetParamValues().GetItem(0)->SetAsInteger(id);
    insert->GetParamValues().GetItem(1)->SetAsInteger(keyOf(id));
    insert->Execute();
  }
  Sales->Commit(false, false);
  Sales->FreeStatementManager(insert);
  // The 'a' rows alternate between keys of many rows and keys of none.
  Run(u"INSERT INTO U (K, Name) VALUES (0, 'a'), (1, 'b'), (2, 'a'), (20, 'a'), (3, 'b'), (11, 'a'), "
      u"(NULL, 'a'), (12, 'b'), (14, 'a'), (13, 'b'), (10, 'b')");
  std::map<int32_t, int32_t> keys;  // T2's rows
  for (int32_t id = 1; id <= kRows; ++id) keys[id] = keyOf(id);
  const std::vector<int32_t> wanted = {0, 2, 20, 11, 14};  // the 'a' rows' keys
  const auto expected = [&](bool Outer) {
    std::vector<std::string> rows;
    for (const int32_t k : wanted) {
      bool any = false;
      for (const auto& [id, key] : keys) {
        if (key != k) continue;
        rows.push_back(std::to_string(id) + "|" + std::to_string(k));
        any = true;
      }
      if (Outer && !any) rows.push_back("NULL|" + std::to_string(k));
    }
    if (Outer) rows.push_back("NULL|NULL");
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  TCVLStatementManager* inner =
      Sales->PrepareStatement(u"SELECT T2.ID, U.K FROM T2 INNER JOIN U ON T2.K = U.K WHERE U.Name = 'a'");
  TCVLStatementManager* outer = Sales->PrepareStatement(
      u"SELECT T2.ID, U.K FROM U LEFT OUTER JOIN T2 ON T2.K = U.K WHERE U.Name = 'a'");
  const auto rows = [&](TCVLStatementManager* Statement) {
    Statement->SetWantLiveResult(false);
    std::vector<std::string> found = Texts(Statement->Execute());
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto check = [&](const char* Step) {
    SCOPED_TRACE(Step);
    EXPECT_EQ(rows(inner), expected(false));
    EXPECT_EQ(rows(outer), expected(true));
  };
  check("first");
  check("again");
  // A row leaves one key's leaves for another's, a key of no rows gets one,
  // and rows of a whole leaf go.
  Run(u"UPDATE T2 SET K = 2 WHERE ID = 3");
  keys[3] = 2;
  Run(u"UPDATE T2 SET K = 20 WHERE ID = 1000");
  keys[1000] = 20;
  Run(u"DELETE FROM T2 WHERE ID > 512 AND ID <= 768");
  for (int32_t id = 513; id <= 768; ++id) keys.erase(id);
  check("rows changed");
  Sales->FreeStatementManager(inner);
  Sales->FreeStatementManager(outer);
}

TEST_F(Statements, RowChangesRunThroughTheirManagersWithParameters) {
  const auto rowCount = [&] {
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"T", false), u"T", true, false);
    return cursor.GetRowCount();
  };
  struct TCase {
    const char16_t* Sql;
    int32_t Param;
    int32_t Affected;
    int32_t Rows;
    int32_t AffectedAgain;
  };
  // T holds 1 to 4; each statement runs twice.
  const TCase cases[] = {
      {u"INSERT INTO T (ID) VALUES (?)", 9, 1, 5, 1},
      {u"UPDATE T SET ID = ID + 100 WHERE ID > ?", 3, 3, 6, 3},
      {u"DELETE FROM T WHERE ID < ?", 3, 2, 4, 0},
  };
  for (const TCase& c : cases) {
    TCVLStatementManager* statement = Sales->PrepareStatement(c.Sql);
    ASSERT_EQ(statement->GetParamValues().GetCount(), 1) << U8(c.Sql);
    statement->GetParamValues().GetItem(0)->SetAsInteger(c.Param);
    statement->SetWantExecutionPlan(true);
    EXPECT_EQ(statement->Execute(), nullptr);
    EXPECT_EQ(statement->GetAffectedRowCount(), c.Affected) << U8(c.Sql);
    EXPECT_NE(statement->GetExecutionPlan(), u"") << U8(c.Sql);
    EXPECT_EQ(rowCount(), c.Rows) << U8(c.Sql);
    // Again after the cache's reset: the statement runs on fresh values.
    dynamic_cast<TCVLLocalPreparedObject&>(*statement).Reset();
    statement->GetParamValues().GetItem(0)->SetAsInteger(c.Param);
    EXPECT_EQ(statement->Execute(), nullptr);
    EXPECT_EQ(statement->GetAffectedRowCount(), c.AffectedAgain) << U8(c.Sql);
    Sales->FreeStatementManager(statement);
  }
}

// A prepared INSERT of VALUES finds what each execution readies once: the
// parameters' types are taken again at every execution, a sub-query runs
// again, and a statement prepared again works on its new tree.
TEST_F(Statements, APreparedInsertReadiesEachExecution) {
  const auto ids = [&] {
    TCVLStatementManager* select = Sales->PrepareStatement(u"SELECT ID FROM T ORDER BY ID");
    select->SetWantLiveResult(false);
    std::vector<int32_t> rows = Rows(select->Execute());
    Sales->FreeStatementManager(select);
    return rows;
  };
  auto* statement =
      dynamic_cast<TCVLLocalStatementManager*>(Sales->PrepareStatement(u"INSERT INTO T (ID) VALUES (?)"));
  ASSERT_NE(statement, nullptr);
  TCVLValue& param = *statement->GetParamValues().GetItem(0);
  param.SetAsInteger(10);
  statement->Execute();
  param.SetAsString(u"11");
  statement->Execute();
  param.SetAsDouble(12.0);
  statement->Execute();
  dynamic_cast<TCVLLocalPreparedObject&>(*statement).Reset();
  statement->GetParamValues().GetItem(0)->SetAsString(u"13");
  statement->Execute();
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4, 10, 11, 12, 13}));

  statement->Prepare(u"INSERT INTO T (ID) VALUES ((SELECT MAX(ID) FROM T) + ?)", 1, 1);
  for (int32_t step : {5, 7}) {
    statement->GetParamValues().GetItem(0)->SetAsInteger(step);
    statement->Execute();
  }
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4, 10, 11, 12, 13, 18, 25}));
  TCVLStatementManager* freed = statement;
  Sales->FreeStatementManager(freed);
}

// Each execution of a prepared INSERT writes that execution's parameter
// values into a new row (of every kind of column, NULL too), and each
// parameter reads back what the row stored: the value converted to the
// column's type, the table's own values, and a parameter that names no
// column keeps its value.
TEST_F(Statements, APreparedInsertStoresEachExecutionsValuesAndGivesTheStoredValuesBack) {
  const auto run = [&](const char16_t* Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    statement->SetWantLiveResult(false);
    std::vector<std::string> rows = Texts(statement->Execute());
    Sales->FreeStatementManager(statement);
    return rows;
  };
  run(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, Name VARCHAR(20), Price DECIMAL(10,2), X DOUBLE PRECISION)");
  TCVLStatementManager* insert =
      Sales->PrepareStatement(u"INSERT INTO P (ID, Name, Price, X) VALUES (?, ?, ?, ?)");
  TCVLParamValues& params = insert->GetParamValues();
  ASSERT_EQ(params.GetCount(), 4);
  struct TExecution {
    int32_t Id;
    const char16_t* Name;  ///< null: NULL
    double Price;
    double X;
    const char* PriceBack;  ///< the price parameter after the execution
  };
  const TExecution executions[] = {
      {1, u"first", 1.5, 0.25, "1.5"}, {2, nullptr, 2.239, 1.5, "2.24"}, {3, u"third row", 3, -2, "3"}};
  for (const TExecution& e : executions) {
    params.GetItem(0)->SetAsInteger(e.Id);
    if (e.Name != nullptr)
      params.GetItem(1)->SetAsString(e.Name);
    else
      params.GetItem(1)->SetAsNull(true);
    params.GetItem(2)->SetAsDouble(e.Price);
    params.GetItem(3)->SetAsDouble(e.X);
    EXPECT_EQ(insert->Execute(), nullptr);
    EXPECT_EQ(insert->GetAffectedRowCount(), 1);
    EXPECT_EQ(params.GetItem(0)->GetAsInteger(), e.Id);
    EXPECT_EQ(params.GetItem(1)->GetNull(), e.Name == nullptr);
    if (e.Name != nullptr) {
      EXPECT_EQ(params.GetItem(1)->GetAsString(), e.Name);
    }
    EXPECT_EQ(U8(params.GetItem(2)->GetAsString()), e.PriceBack) << e.Id;
    EXPECT_EQ(params.GetItem(3)->GetAsDouble(), e.X);
  }
  // A duplicate key inserts nothing; the next execution's row goes in.
  params.GetItem(0)->SetAsInteger(2);
  EXPECT_THROW(insert->Execute(), ECVLException);
  params.GetItem(0)->SetAsInteger(4);
  params.GetItem(1)->SetAsString(u"fourth");
  EXPECT_EQ(insert->Execute(), nullptr);
  Sales->FreeStatementManager(insert);
  EXPECT_EQ(
      run(u"SELECT ID, Name, Price, X FROM P ORDER BY ID"),
      (std::vector<std::string>{"1|first|1.5|0.25", "2|NULL|2.24|1.5", "3|third row|3|-2", "4|fourth|3|-2"}));
}

// Texts go from the parameters into a variable and a fixed character
// column and back, one execution after another: a shorter text after a
// longer one keeps nothing of it, an empty text and NULL stay what they
// are, a fixed column's text comes back padded, one too long for the fixed
// column is cut and one too long for the variable column is refused and
// inserts nothing.
TEST_F(Statements, APreparedInsertCarriesEachExecutionsTextsIntoTheRowAndBack) {
  const auto exec = [&](const char16_t* Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    statement->Execute();
    Sales->FreeStatementManager(statement);
  };
  exec(u"CREATE TABLE W (ID INTEGER PRIMARY KEY, V VARCHAR(6), F CHAR(4))");
  TCVLStatementManager* insert = Sales->PrepareStatement(u"INSERT INTO W (ID, V, F) VALUES (?, ?, ?)");
  TCVLParamValues& params = insert->GetParamValues();
  ASSERT_EQ(params.GetCount(), 3);
  struct TExecution {
    const char16_t* V;  ///< null: NULL
    const char16_t* F;  ///< null: NULL
    const char* VBack;  ///< the parameters after the execution ("NULL" for NULL)
    const char* FBack;
    bool Refused;
  };
  const TExecution executions[] = {{u"abcdef", u"wxyz", "abcdef", "wxyz", false},
                                   {u"gh", u"q", "gh", "q   ", false},
                                   {u"", u"", "", "    ", false},
                                   {nullptr, nullptr, "NULL", "NULL", false},
                                   {u"\u00e9t\u00e9", u"cutoff", "\u00e9t\u00e9", "cuto", false},
                                   {u"toolong", u"r", "toolong", "r", true},
                                   {u"last", nullptr, "last", "NULL", false}};
  const auto text = [](TCVLValue& Value) {
    return Value.GetNull() ? std::string("NULL") : U8(Value.GetAsString());
  };
  int32_t id = 0;
  for (const TExecution& e : executions) {
    params.GetItem(0)->SetAsInteger(++id);
    for (int32_t i : {1, 2}) {
      const char16_t* value = i == 1 ? e.V : e.F;
      if (value != nullptr)
        params.GetItem(i)->SetAsString(value);
      else
        params.GetItem(i)->SetAsNull(true);
    }
    if (e.Refused) {
      EXPECT_THROW(insert->Execute(), ECVLException) << id;
      continue;
    }
    EXPECT_EQ(insert->Execute(), nullptr) << id;
    EXPECT_EQ(text(*params.GetItem(1)), e.VBack) << id;
    EXPECT_EQ(text(*params.GetItem(2)), e.FBack) << id;
  }
  Sales->FreeStatementManager(insert);
  TCVLStatementManager* select = Sales->PrepareStatement(u"SELECT ID, V, F FROM W ORDER BY ID");
  select->SetWantLiveResult(false);
  std::vector<std::string> rows;
  if (TCVLCursor* result = select->Execute()) {
    std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
    for (result->First(); !result->GetEOF(); result->Next()) {
      result->GetCurrentRow(*row, false);
      std::string line;
      for (int32_t i = 0; TCVLValue* value = TCVLQueryManager::ResultColumnValue(*row, i); ++i)
        line += (i > 0 ? "|" : "") + text(*value);
      rows.push_back(line);
    }
    row.reset();
    Sales->FreePreparedObject(Sales->GetCursors(), result);
  }
  Sales->FreeStatementManager(select);
  EXPECT_EQ(rows, (std::vector<std::string>{"1|abcdef|wxyz", "2|gh|q   ", "3||    ", "4|NULL|NULL",
                                            "5|\u00e9t\u00e9|cuto", "7|last|NULL"}));
}

// Parameters that are not set again between executions still read back
// what each new row stored: an identity that replaces the value given, a
// BEFORE INSERT trigger's change of the new row (an integer, a text, a
// double); a parameter whose column stored it as it was keeps it.
TEST_F(Statements, APreparedInsertGivesBackWhatEachRowStoredAfterItsIdentityAndTrigger) {
  Run(u"CREATE TABLE G (ID INTEGER GENERATED ALWAYS AS IDENTITY, C INTEGER, V VARCHAR(10), "
      u"X DOUBLE PRECISION, N INTEGER)");
  Run(u"CREATE TRIGGER Bump BEFORE INSERT ON G BEGIN SET NEWROW.C = NEWROW.C + 1; "
      u"SET NEWROW.V = NEWROW.V || '!'; SET NEWROW.X = NEWROW.X * 2; END");
  TCVLStatementManager* insert =
      Sales->PrepareStatement(u"INSERT INTO G (ID, C, V, X, N) VALUES (?, ?, ?, ?, ?)");
  TCVLParamValues& params = insert->GetParamValues();
  ASSERT_EQ(params.GetCount(), 5);
  params.GetItem(0)->SetAsInteger(100);
  params.GetItem(1)->SetAsInteger(5);
  params.GetItem(2)->SetAsString(u"a");
  params.GetItem(3)->SetAsDouble(1.5);
  params.GetItem(4)->SetAsInteger(42);
  std::vector<std::string> back;
  for (int32_t run = 0; run < 3; ++run) {
    EXPECT_EQ(insert->Execute(), nullptr);
    std::string line;
    for (int32_t i = 0; i < params.GetCount(); ++i)
      line += (i > 0 ? "|" : "") + U8(params.GetItem(i)->GetAsString());
    back.push_back(line);
  }
  Sales->FreeStatementManager(insert);
  EXPECT_EQ(back, (std::vector<std::string>{"1|6|a!|3|42", "2|7|a!!|6|42", "3|8|a!!!|12|42"}));
  TCVLStatementManager* select = Sales->PrepareStatement(u"SELECT ID, C, V, X, N FROM G ORDER BY ID");
  select->SetWantLiveResult(false);
  EXPECT_EQ(Texts(select->Execute()), back);
  Sales->FreeStatementManager(select);
}

// A prepared ORDER BY over texts (duplicates, NULLs, trailing blanks,
// empty, full length, descending) gives its rows in order with every
// column's value, and a change of the table between two executions shows
// in the next one: the rows' values are read anew, the order index built
// anew.
TEST_F(Statements, APreparedOrderedSelectAnswersEachExecutionsRowsAndValues) {
  const auto exec = [&](const std::u16string& Sql) {
    TCVLStatementManager* statement = Sales->PrepareStatement(Sql);
    EXPECT_EQ(statement->Execute(), nullptr);
    Sales->FreeStatementManager(statement);
  };
  exec(u"CREATE TABLE P (ID INTEGER PRIMARY KEY, Name VARCHAR(12), Price DECIMAL(10,2), X DOUBLE PRECISION)");
  const char16_t* names[] = {u"beta",   u"alpha",        nullptr, u"beta", u"",
                             u"alpha ", u"twelve chars", u"b",    u"Z"};
  for (int32_t id = 1; id <= 9; ++id) {
    const char16_t* name = names[id - 1];
    exec(u"INSERT INTO P (ID, Name, Price, X) VALUES (" + UTF8ToUTF16(std::to_string(id)) + u", " +
         (name != nullptr ? u"'" + std::u16string(name) + u"'" : std::u16string(u"NULL")) + u", " +
         UTF8ToUTF16(std::to_string(id)) + u".25, " + UTF8ToUTF16(std::to_string(id)) + u".5)");
  }
  TCVLStatementManager* ascending =
      Sales->PrepareStatement(u"SELECT ID, Name, Price, X FROM P ORDER BY Name, ID");
  TCVLStatementManager* descending =
      Sales->PrepareStatement(u"SELECT Name, ID FROM P ORDER BY Name DESC, ID");
  ascending->SetWantLiveResult(false);
  descending->SetWantLiveResult(false);
  // Ordinal order; trailing blanks do not count, so the two alphas tie on
  // the name and go by ID.
  EXPECT_EQ(Texts(ascending->Execute()),
            (std::vector<std::string>{"3|NULL|3.25|3.5", "5||5.25|5.5", "9|Z|9.25|9.5", "2|alpha|2.25|2.5",
                                      "6|alpha |6.25|6.5", "8|b|8.25|8.5", "1|beta|1.25|1.5",
                                      "4|beta|4.25|4.5", "7|twelve chars|7.25|7.5"}));
  EXPECT_EQ(Texts(descending->Execute()),
            (std::vector<std::string>{"twelve chars|7", "beta|1", "beta|4", "b|8", "alpha|2", "alpha |6",
                                      "Z|9", "|5", "NULL|3"}));
  exec(u"UPDATE P SET Name = 'aa', Price = 0.5 WHERE ID = 4");
  exec(u"UPDATE P SET Name = NULL WHERE ID = 7");
  exec(u"DELETE FROM P WHERE ID = 9");
  exec(u"INSERT INTO P (ID, Name, Price, X) VALUES (10, 'alpha', NULL, -1)");
  EXPECT_EQ(Texts(ascending->Execute()),
            (std::vector<std::string>{"3|NULL|3.25|3.5", "7|NULL|7.25|7.5", "5||5.25|5.5", "4|aa|0.5|4.5",
                                      "2|alpha|2.25|2.5", "6|alpha |6.25|6.5", "10|alpha|NULL|-1",
                                      "8|b|8.25|8.5", "1|beta|1.25|1.5"}));
  EXPECT_EQ(Texts(descending->Execute()),
            (std::vector<std::string>{"beta|1", "b|8", "alpha|2", "alpha |6", "alpha|10", "aa|4", "|5",
                                      "NULL|3", "NULL|7"}));
  Sales->FreeStatementManager(ascending);
  Sales->FreeStatementManager(descending);
}

// Each execution of a prepared static query writes its rows into its
// result table anew: values of every kind, NULLs and texts of every length
// come back as they were selected, in the ORDER BY's order; an execution
// whose select list fails on a row halfway through raises, and the next one
// answers all its rows again.
TEST_F(Statements, AStaticResultHoldsEveryKindOfValueAtEachExecutionAndAFailedBuildIsBuiltAgain) {
  Run(u"CREATE TABLE R (ID INTEGER PRIMARY KEY, K VARCHAR(4), N VARCHAR(40), B BIGINT, F DOUBLE PRECISION, "
      u"D DECIMAL(10,2), C CLOB)");
  std::vector<std::vector<std::string>> rows;
  const auto add = [&](int32_t Id) {
    const std::string text(static_cast<size_t>((Id * 7) % 41), static_cast<char>('a' + Id % 26));
    const std::string clob(static_cast<size_t>(Id % 3 == 0 ? 0 : Id * 401), 'c');
    const bool nulls = Id % 5 == 0;
    const std::string n = nulls ? "NULL" : "'" + text + "'";
    const std::string b = nulls ? "NULL" : std::to_string(int64_t{Id} << 36);
    const std::string f = nulls ? "NULL" : std::to_string(Id) + ".5";
    const std::string d = nulls ? "NULL" : std::to_string(Id) + ".25";
    const std::string c = nulls ? "NULL" : "'" + clob + "'";
    Run(UTF8ToUTF16("INSERT INTO R (ID, K, N, B, F, D, C) VALUES (" + std::to_string(Id) + ", '2', " + n +
                    ", " + b + ", " + f + ", " + d + ", " + c + ")"));
    rows.push_back(
        {nulls ? "NULL" : text, std::to_string(Id), b, f, d, nulls ? "NULL" : clob, std::to_string(Id * 2)});
  };
  for (int32_t id = 1; id <= 30; ++id) add(id);
  TCVLStatementManager* statement = Sales->PrepareStatement(
      u"SELECT N, ID, B, F, D, C, ID * CAST(K AS INTEGER) FROM R ORDER BY N DESC, ID");
  statement->SetWantLiveResult(false);
  const auto expected = [&] {
    std::vector<std::vector<std::string>> sorted = rows;
    // Descending puts NULL (the lowest value) last.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& A, const auto& B) {
      if ((A[0] == "NULL") != (B[0] == "NULL")) return B[0] == "NULL";
      return A[0] != B[0] ? A[0] > B[0] : std::stoi(A[1]) < std::stoi(B[1]);
    });
    std::vector<std::string> texts;
    for (const auto& row : sorted) {
      std::string text;
      for (const std::string& value : row) text += (text.empty() ? "" : "|") + value;
      texts.push_back(text);
    }
    return texts;
  };
  for (int32_t execution = 0; execution < 6; ++execution) {
    SCOPED_TRACE(execution);
    EXPECT_EQ(Texts(statement->Execute()), expected());
    add(31 + execution);
  }
  // Row 17's K is no number.
  Run(u"UPDATE R SET K = 'x' WHERE ID = 17");
  EXPECT_THROW(statement->Execute(), ECVLException);
  Run(u"UPDATE R SET K = '2' WHERE ID = 17");
  EXPECT_EQ(Texts(statement->Execute()), expected());
  Sales->FreeStatementManager(statement);
}

TEST_F(Statements, AStatementThatIsNoQueryRunsThroughTheEvaluatorAndGivesNoCursor) {
  TCVLStatementManager* statement = Sales->PrepareStatement(u"CREATE ROLE \"Clerks\"");
  statement->SetWantExecutionPlan(true);
  EXPECT_EQ(statement->Execute(), nullptr);
  EXPECT_EQ(statement->GetExecutionPlan(), u"");
  EXPECT_EQ(statement->GetAffectedRowCount(), 0);
  EXPECT_FALSE(statement->GetLiveResult());
  EXPECT_EQ(statement->GetElapsedTime(), Session->GetTotalProgressTime());
  EXPECT_NE(Session->GetConfig()->GetRoles()->FindByName(u"Clerks", false), nullptr);
  Sales->FreeStatementManager(statement);
}

TEST_F(Statements, ACompileErrorIsRaisedByThePreparation) {
  const ECVLException error = test::CatchCVL([&] { Sales->PrepareStatement(u"SELECT Missing FROM T"); });
  EXPECT_NE(error.GetErrorCode(), 0);
  // Nothing half-prepared stays registered, and the catalog's read bracket
  // was left: a change of the catalog goes through.
  TCVLBaseTable* table = Sales->BeginCreateTable(u"U");
  Sales->CancelCreateTable(table);
}

// An error raised by a derived table's WHERE (a text that is no number, a
// sum out of range) reaches the caller as the same condition raises it
// without the derived table: alone, joined, three deep, for a live and for
// a static result; the session goes on to its next statement.
TEST_F(Statements, AnErrorInADerivedTablesWhereIsRaisedAsWithoutIt) {
  Run(u"CREATE TABLE f2 (id INTEGER, s VARCHAR(10), v INTEGER)");
  Run(u"INSERT INTO f2 VALUES (1, '5', 1), (2, 'x', 2147483647)");
  const std::u16string notNumber = u"SELECT f2.id AS i FROM f2 WHERE CAST(f2.s AS INTEGER) > 0";
  const std::u16string outOfRange = u"SELECT f2.id AS i FROM f2 WHERE f2.v + 1 > 0";
  std::vector<std::u16string> cases;
  for (const std::u16string& where : {notNumber, outOfRange}) {
    cases.push_back(where);
    cases.push_back(u"SELECT d.i FROM (" + where + u") AS d");
    cases.push_back(u"SELECT d.i, t.s FROM (" + where + u") AS d INNER JOIN f2 AS t ON t.id = d.i");
    cases.push_back(u"SELECT t.s FROM f2 AS t LEFT OUTER JOIN (" + where + u") AS d ON t.id = d.i");
    cases.push_back(u"SELECT c.i FROM (SELECT b.i FROM (SELECT a.i FROM (" + where + u") AS a) AS b) AS c");
  }
  for (const std::u16string& sql : cases)
    for (const bool live : {true, false}) {
      SCOPED_TRACE(U8(sql) + (live ? " (live)" : " (static)"));
      TCVLStatementManager* statement = nullptr;
      const ECVLException error = test::CatchCVL([&] {
        statement = Sales->PrepareStatement(sql);
        statement->SetWantLiveResult(live);
        Texts(statement->Execute());
      });
      EXPECT_EQ(error.GetErrorCode(), 1011) << U8(error.GetMessage());
      if (statement != nullptr) Sales->FreeStatementManager(statement);
    }
  TCVLStatementManager* count = Sales->PrepareStatement(u"SELECT COUNT(*) FROM f2");
  EXPECT_EQ(Rows(count->Execute()), std::vector<int32_t>{2});
  Sales->FreeStatementManager(count);
}

/// The same on a clock that runs 2.5 seconds a reading: every execution
/// takes time.
class LoggedStatements : public Statements {
 protected:
  LoggedStatements() : Statements(FastClock()) {}
  static std::unique_ptr<TCVLEnvironment> FastClock() {
    auto environment = std::make_unique<test::TFastClockEnvironment>();
    environment->Initialize();
    return environment;
  }
};

// The settings keep no minimum of 0 (0 leaves the setting as it is): 1 ms
// is the smallest, and every statement's time, a query's and a row
// change's as well as any other's, is read on the engine's clock.
TEST_F(LoggedStatements, WithStatementLoggingEveryStatementIsLoggedWithItsFieldsAndNoPassword) {
  Session->EnableStatementLogging(0, -1);
  Local.Engine.GetSettings().SetMinStatementExecutionTime(1);
  // The text, what the log shows and the rows affected, run in turn.
  const std::vector<std::pair<std::u16string, std::pair<std::string, int32_t>>> texts = {
      {u"SELECT 7", {"SELECT 7", 1}},
      {u"UPDATE T SET ID = ID + 10 WHERE ID > 3", {"UPDATE T SET ID = ID + 10 WHERE ID > 3", 1}},
      {u"CREATE USER \"Ann\" PASSWORD 'first secret'", {"CREATE USER \"Ann\" PASSWORD '<Password>'", 0}},
      {u"ALTER USER \"Ann\" PASSWORD 'second secret'", {"ALTER USER \"Ann\" PASSWORD '<Password>'", 0}},
  };
  std::map<std::string, int32_t> expected;
  for (const auto& [text, logged] : texts) {
    TCVLStatementManager* statement = Sales->PrepareStatement(text);
    statement->SetWantLiveResult(false);
    Rows(statement->Execute());
    Sales->FreeStatementManager(statement);
    expected.insert(logged);
  }
  TCVLLoggedStatements& logged = *Local.Engine.GetLoggedStatements();
  std::map<std::string, int32_t> sql;
  for (int32_t i = 0; i < logged.GetCount(); ++i) {
    const TCVLLoggedStatement& entry = logged.GetStatement(i);
    SCOPED_TRACE(U8(entry.SQL));
    EXPECT_EQ(entry.UserName, u"Administrator");
    EXPECT_EQ(entry.ProcessName, u"Tests");
    EXPECT_EQ(entry.SessionID, Session->GetHandle());
    EXPECT_EQ(entry.SessionName, u"Main");
    EXPECT_EQ(entry.DatabaseName, u"Sales");
    // Read twice at least, on the engine's clock alone.
    EXPECT_GE(entry.ExecutionTime, 2500U);
    EXPECT_EQ(entry.ExecutionTime % 2500, 0U) << entry.ExecutionTime;
    sql[U8(entry.SQL)] = entry.RowsAffected;
  }
  EXPECT_EQ(sql, expected);
}

TEST_F(Statements, ThePreparedTextListedInTheTraceHasNoPassword) {
  TCVLStatementManager* statement = Sales->PrepareStatement(u"CREATE USER \"Bo\" PASSWORD 'hidden'");
  const std::string trace = U8(Sales->GetTraceData());
  EXPECT_NE(trace.find("Statement: CREATE USER \"Bo\" PASSWORD '<Password>'"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("hidden"), std::string::npos);
  Sales->FreeStatementManager(statement);
}

// Freeing a prepared statement (no statement cache, tables not kept open)
// releases what it holds and opens no file: a row change's manager is not
// made again over tables that are only to be closed.
TEST(FreedStatements, FreeingAPreparedStatementOpensNoFile) {
  auto counter = std::make_unique<TOpenCounter>();
  TOpenCounter& files = *counter;
  test::TBasicLocalEngine<TCVLLocalEngineManager> local(std::move(counter));
  local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  std::unique_ptr<test::TTestLocalSession> session = local.AdminSession();
  session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  session->SetStatementCacheSize(0);
  test::TScratchFolder data;
  test::AddDatabase(*session, u"Sales", UTF8ToUTF16(data.Path()), false);
  auto* sales =
      static_cast<TCVLLocalDatabaseManager*>(session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  TCVLStatementManager* create = sales->PrepareStatement(u"CREATE TABLE T (ID INTEGER, Name VARCHAR(10))");
  create->Execute();
  sales->FreeStatementManager(create);
  for (const char16_t* sql : {u"INSERT INTO T (ID) VALUES (?)", u"UPDATE T SET ID = ID + 1 WHERE ID > ?",
                              u"DELETE FROM T WHERE ID < ?", u"SELECT Name FROM T WHERE ID = ?"}) {
    TCVLStatementManager* statement = sales->PrepareStatement(sql);
    const int32_t opened = files.Opens;
    sales->FreeStatementManager(statement);
    EXPECT_EQ(statement, nullptr);
    EXPECT_EQ(files.Opens, opened) << U8(sql);
  }
}

// An ordered result of a database on disk, large enough that its table's
// files move to the disk, is built again at each execution into files cut
// to nothing and written over: a smaller result after a larger one, a
// larger after a smaller, and rows changed in between answer exactly the
// rows of now, in order (duplicates in their rows' order, NULLs first,
// descending).
TEST(DiskResults, AnOrderedResultBuiltAgainOverItsOldFilesAnswersTheRowsOfNow) {
  test::TBasicLocalEngine<TCVLLocalEngineManager> local;
  local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  std::unique_ptr<test::TTestLocalSession> session = local.AdminSession();
  session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  test::TScratchFolder data;
  test::AddDatabase(*session, u"Sales", UTF8ToUTF16(data.Path()), false);
  auto* sales =
      static_cast<TCVLLocalDatabaseManager*>(session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  const auto run = [&](const std::u16string& Sql) {
    TCVLStatementManager* statement = sales->PrepareStatement(Sql);
    statement->Execute();
    sales->FreeStatementManager(statement);
  };
  run(u"CREATE TABLE R (ID INTEGER PRIMARY KEY, V VARCHAR(40))");
  // V: a text of 20 to 30 characters unrelated to ID's order, every 50th
  // shared with another row, every 97th NULL.
  std::map<int32_t, std::optional<std::string>> rows;
  const auto textOf = [](int32_t Id, int32_t Salt) -> std::optional<std::string> {
    if (Id % 97 == 0) return std::nullopt;
    const uint32_t key = static_cast<uint32_t>(Id % 50 == 0 ? Id / 50 : Id + Salt) * 2654435761u;
    return "t" + std::to_string(key) + std::string(static_cast<size_t>(10 + Id % 11), 'x');
  };
  TCVLStatementManager* insert = sales->PrepareStatement(u"INSERT INTO R (ID, V) VALUES (?, ?)");
  sales->StartTransaction({}, -1);
  for (int32_t id = 1; id <= 5000; ++id) {
    rows[id] = textOf(id, 0);
    insert->GetParamValues().GetItem(0)->SetAsInteger(id);
    if (rows[id])
      insert->GetParamValues().GetItem(1)->SetAsString(UTF8ToUTF16(*rows[id]));
    else
      insert->GetParamValues().GetItem(1)->SetAsNull(true);
    insert->Execute();
  }
  sales->Commit(false, false);
  sales->FreeStatementManager(insert);

  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    TCVLStatementManager* query = sales->PrepareStatement(
        std::u16string(u"SELECT ID, V FROM R WHERE ID <= ? ORDER BY V") + (descending ? u" DESC" : u""));
    query->SetWantLiveResult(false);
    const auto expected = [&](int32_t Last) {
      std::vector<std::pair<std::optional<std::string>, int32_t>> kept;
      for (const auto& [id, v] : rows)
        if (id <= Last) kept.emplace_back(v, id);
      // NULL lowest; equal texts in their rows' order whatever the
      // direction.
      std::stable_sort(kept.begin(), kept.end(), [&](const auto& A, const auto& B) {
        return descending ? B.first < A.first : A.first < B.first;
      });
      std::vector<std::string> texts;
      for (const auto& [v, id] : kept) texts.push_back(std::to_string(id) + "|" + (v ? *v : "NULL"));
      return texts;
    };
    struct TStep {
      int32_t Last;
      int32_t Salt;  // the texts of every third row changed before it (0: none)
    };
    for (const TStep step : {TStep{5000, 0}, TStep{40, 0}, TStep{5000, 7}, TStep{3000, 0}, TStep{5000, 13}}) {
      SCOPED_TRACE(std::to_string(step.Last) + " rows, salt " + std::to_string(step.Salt));
      if (step.Salt != 0) {
        TCVLStatementManager* update = sales->PrepareStatement(u"UPDATE R SET V = ? WHERE ID = ?");
        sales->StartTransaction({}, -1);
        for (int32_t id = 3; id <= 5000; id += 3) {
          rows[id] = textOf(id, step.Salt);
          if (rows[id])
            update->GetParamValues().GetItem(0)->SetAsString(UTF8ToUTF16(*rows[id]));
          else
            update->GetParamValues().GetItem(0)->SetAsNull(true);
          update->GetParamValues().GetItem(1)->SetAsInteger(id);
          update->Execute();
        }
        sales->Commit(false, false);
        sales->FreeStatementManager(update);
      }
      query->GetParamValues().GetItem(0)->SetAsInteger(step.Last);
      TCVLCursor* result = query->Execute();
      ASSERT_NE(result, nullptr);
      const std::vector<std::string> got = test::ResultRows(*result);
      sales->FreePreparedObject(sales->GetCursors(), result);
      ASSERT_EQ(got, expected(step.Last));
    }
    sales->FreeStatementManager(query);
  }
}

// ---- Live results with expressions in the select list ----

/// Sales also holds P (ID, First, Last, Price, Qty), Rates (Qty, Rate) and
/// the function Twice.
class LiveExpressions : public Statements {
 protected:
  LiveExpressions() {
    for (const char16_t* sql :
         {u"CREATE TABLE P (ID INTEGER, First VARCHAR(10), Last VARCHAR(12), Price DECIMAL(10,2), Qty "
          u"INTEGER)",
          u"INSERT INTO P (ID, First, Last, Price, Qty) VALUES (1, 'Ann', 'Berg', 2.5, 4)",
          u"INSERT INTO P (ID, First, Last, Price, Qty) VALUES (2, 'Bo', 'Crane', 10, 1)",
          u"INSERT INTO P (ID, First, Last, Price, Qty) VALUES (3, 'Cy', NULL, 0.75, 3)",
          u"CREATE TABLE Rates (Qty INTEGER, Rate INTEGER)", u"INSERT INTO Rates (Qty, Rate) VALUES (1, 100)",
          u"INSERT INTO Rates (Qty, Rate) VALUES (3, 300)", u"INSERT INTO Rates (Qty, Rate) VALUES (4, 400)",
          u"CREATE FUNCTION Twice(IN N INTEGER) RETURNS INTEGER BEGIN RETURN N * 2; END"})
      Run(sql);
  }

  /// A prepared SELECT and the cursor of its execution, freed together.
  struct TResult {
    LiveExpressions* Owner;
    TCVLStatementManager* Statement = nullptr;
    TCVLCursor* Cursor = nullptr;
    ~TResult() {
      if (Cursor != nullptr) Owner->Sales->FreePreparedObject(Owner->Sales->GetCursors(), Cursor);
      if (Statement != nullptr) Owner->Sales->FreeStatementManager(Statement);
    }
    TCVLLocalCursor& Local() const { return dynamic_cast<TCVLLocalCursor&>(*Cursor); }
    /// The rows as the cursor shows them, sorted.
    std::vector<std::string> Rows() const {
      std::vector<std::string> rows = test::ResultRows(*Cursor);
      std::sort(rows.begin(), rows.end());
      return rows;
    }
    /// The table column behind the cursor's column Index.
    const TCVLColumn& Column(int32_t Index) const {
      return *Cursor->GetCursorColumns().GetCursorColumn(Index)->GetSourceColumn();
    }
  };

  std::unique_ptr<TResult> Open(const std::u16string& Sql, bool Live) {
    auto result = std::make_unique<TResult>(TResult{this});
    result->Statement = Sales->PrepareStatement(Sql);
    result->Statement->SetWantLiveResult(Live);
    result->Cursor = result->Statement->Execute();
    EXPECT_NE(result->Cursor, nullptr) << U8(Sql);
    return result;
  }
};

// A query of one table whose select list holds expressions is honoured
// with a live result: a cursor on the table whose columns show the
// expressions, with the rows, names and types of the copied result. An
// expression over the table's columns is computed by the cursor itself from
// its text (over the cursor's column names, qualifiers dropped); one that
// calls a function of the database, holds a sub-query or reads no column is
// generated: the query evaluates it for every row the cursor reads. Such a
// column has the next identifier above the table's columns and the name
// "__Column" with it; the cursor shows it under the select column's name.
TEST_F(LiveExpressions, ExpressionsOfOneTableAreColumnsOfALiveCursorWithTheRowsOfTheCopiedResult) {
  struct TCase {
    const char16_t* Sql;
    const char* Kinds;  // per shown column: '-' the table's, 'c' computed, 'g' generated
    std::vector<std::string> Names;
    std::vector<std::string> Rows;  // sorted
  };
  const TCase cases[] = {
      {u"SELECT ID, Qty * ID - 1 AS Calc FROM P", "-c", {"ID", "Calc"}, {"1|3", "2|1", "3|8"}},
      {u"SELECT P.First || ' ' || P.Last FROM P WHERE ID < 3", "c", {"Expression"}, {"Ann Berg", "Bo Crane"}},
      {u"SELECT X.ID, CASE WHEN X.Qty > 2 THEN 'many' ELSE 'few' END AS Size FROM P X",
       "-c",
       {"ID", "Size"},
       {"1|many", "2|few", "3|many"}},
      {u"SELECT UPPER(First) AS Shout, Price * Qty AS Total FROM P",
       "cc",
       {"Shout", "Total"},
       {"ANN|10", "BO|10", "CY|2.25"}},
      {u"SELECT ID, Twice(Qty) AS Twofold FROM P", "-g", {"ID", "Twofold"}, {"1|8", "2|2", "3|6"}},
      {u"SELECT ID, 6 * 7 AS Answer FROM P WHERE ID = 2", "-g", {"ID", "Answer"}, {"2|42"}},
      {u"SELECT ID, (SELECT Rate FROM Rates WHERE Rates.Qty = P.Qty) AS Rate FROM P",
       "-g",
       {"ID", "Rate"},
       {"1|400", "2|100", "3|300"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Sql));
    std::unique_ptr<TResult> live = Open(c.Sql, true);
    std::unique_ptr<TResult> copied = Open(c.Sql, false);
    ASSERT_TRUE(live->Cursor && copied->Cursor);
    EXPECT_TRUE(live->Statement->GetLiveResult());
    EXPECT_FALSE(copied->Statement->GetLiveResult());
    EXPECT_EQ(&live->Local().GetTableManager(), &Sales->OpenTableManager(u"", u"P", false));
    Sales->OpenTableManager(u"", u"P", false).Close(false, true, true);
    EXPECT_EQ(live->Rows(), copied->Rows());
    EXPECT_EQ(live->Rows(), c.Rows);
    const TCVLCursorColumns& shown = live->Cursor->GetCursorColumns();
    ASSERT_EQ(shown.GetCount(), static_cast<int32_t>(c.Names.size()));
    ASSERT_EQ(copied->Cursor->GetCursorColumns().GetCount(), shown.GetCount());
    const TCVLColumns& table = live->Local().GetTableManager().GetColumns();
    int32_t nextID = 0;
    for (int32_t i = 0; i < table.GetCount(); ++i) nextID = std::max(nextID, table.GetColumn(i)->GetID() + 1);
    for (int32_t i = 0; i < shown.GetCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(U8(shown.GetCursorColumn(i)->GetName()), c.Names[static_cast<size_t>(i)]);
      EXPECT_EQ(U8(copied->Cursor->GetCursorColumns().GetCursorColumn(i)->GetName()),
                c.Names[static_cast<size_t>(i)]);
      const TCVLColumn& column = live->Column(i);
      const TCVLColumn& copy = copied->Column(i);
      EXPECT_EQ(column.GetDataType(), copy.GetDataType());
      EXPECT_EQ(column.GetSubType(), copy.GetSubType());
      EXPECT_EQ(column.GetLength(), copy.GetLength());
      EXPECT_EQ(column.GetScale(), copy.GetScale());
      EXPECT_EQ(column.GetCollation(), copy.GetCollation());
      const char kind = c.Kinds[i];
      EXPECT_EQ(column.GetComputed(), kind == 'c');
      EXPECT_EQ(column.GetGenerated(), kind == 'g');
      EXPECT_TRUE(kind == '-' || shown.GetCursorColumn(i)->GetReadOnly());
      if (kind == '-') continue;
      EXPECT_EQ(column.GetID(), nextID);
      EXPECT_EQ(U8(column.GetName()), "__Column" + std::to_string(nextID++));
    }
  }
  // A computed column's text names the cursor's columns.
  std::unique_ptr<TResult> live = Open(u"SELECT X.Qty * X.ID FROM P X", true);
  ASSERT_TRUE(live->Cursor);
  EXPECT_EQ(U8(live->Column(0).GetComputeExpr()->GetExpression()), "\"Qty\" * \"ID\"");
}

// The live cursor shows the table as it is: a change made through another
// cursor shows in the computed and generated columns at the cursor's next
// reading, a change of a table that only a generated column reads shows
// after a refresh; a row edited through the live cursor computes from the
// edited values and is stored as the table's row.
TEST_F(LiveExpressions, TheColumnsOfALiveCursorFollowTheTablesAndItsOwnEdits) {
  std::unique_ptr<TResult> live = Open(
      u"SELECT ID, Qty * 10 AS Tens, (SELECT Rate FROM Rates WHERE Rates.Qty = P.Qty) AS Rate FROM P", true);
  ASSERT_TRUE(live->Cursor && live->Statement->GetLiveResult());
  EXPECT_EQ(live->Rows(), (std::vector<std::string>{"1|40|400", "2|10|100", "3|30|300"}));

  Run(u"UPDATE P SET Qty = 3 WHERE ID = 2");
  Run(u"INSERT INTO P (ID, First, Qty) VALUES (4, 'Di', 1)");
  EXPECT_EQ(live->Rows(), (std::vector<std::string>{"1|40|400", "2|30|300", "3|30|300", "4|10|100"}));
  Run(u"UPDATE Rates SET Rate = 301 WHERE Qty = 3");
  EXPECT_TRUE(live->Cursor->Refresh());
  EXPECT_EQ(live->Rows(), (std::vector<std::string>{"1|40|400", "2|30|301", "3|30|301", "4|10|100"}));

  TCVLCursor& cursor = *live->Cursor;
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  cursor.First();
  cursor.GetCurrentRow(*row, true);
  TCVLCursorRowValues& values = row->GetValues();
  const int32_t qty = cursor.GetColumns().FindColumn(u"Qty")->GetPosition();
  const int32_t tens = live->Column(1).GetPosition();
  EXPECT_EQ(values.GetItem(tens)->GetAsInteger(), 10 * values.GetItem(qty)->GetAsInteger());
  values.GetItem(qty)->SetAsInteger(7);
  values.GetRowValue(qty).SetModified(true);
  values.MarkModified();
  EXPECT_EQ(values.GetItem(tens)->GetAsInteger(), 70);
  ASSERT_TRUE(cursor.Update(*row));
  std::unique_ptr<TResult> copied = Open(u"SELECT ID, First, Qty FROM P WHERE Qty = 7", false);
  EXPECT_EQ(copied->Rows().size(), 1u);
  EXPECT_EQ(live->Rows().size(), 4u);
}

// A view whose select list holds expressions shows them as the columns of
// its live cursor: a query over the view reads them and filters on them
// (the filter tests each table row with the view's columns filled in).
TEST_F(LiveExpressions, AQueryOverAViewFiltersOnTheViewsExpressions) {
  Run(u"CREATE VIEW V AS SELECT ID, Qty * 2 AS Dbl, Twice(ID) AS Tw FROM P");
  for (const bool live : {true, false}) {
    std::unique_ptr<TResult> all = Open(u"SELECT ID, Dbl, Tw FROM V", live);
    EXPECT_EQ(all->Rows(), (std::vector<std::string>{"1|8|2", "2|2|4", "3|6|6"})) << live;
    std::unique_ptr<TResult> view = Open(u"SELECT ID, Dbl, Tw FROM V WHERE Dbl > 2", live);
    EXPECT_EQ(view->Rows(), (std::vector<std::string>{"1|8|2", "3|6|6"})) << live;
  }
}

// A table with computed and generated columns of its own reads live: the
// live cursor shows the values the copied result shows, the computed
// columns filtered on and read through expressions too.
TEST_F(LiveExpressions, ATableWithComputedAndGeneratedColumnsReadsLive) {
  Run(u"CREATE TABLE C (ID INTEGER, Qty INTEGER, Dbl INTEGER COMPUTED ALWAYS AS Qty * 2, "
      u"G INTEGER GENERATED ALWAYS AS ID * 10)");
  Run(u"INSERT INTO C (ID, Qty) VALUES (1, 4)");
  Run(u"INSERT INTO C (ID, Qty) VALUES (2, 1)");
  struct TCase {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {u"SELECT ID, Qty, Dbl, G FROM C", {"1|4|8|10", "2|1|2|20"}},
      {u"SELECT ID, Dbl, G FROM C WHERE Dbl > 2", {"1|8|10"}},
      {u"SELECT ID, Dbl + G AS S FROM C", {"1|18", "2|22"}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {true, false}) {
      std::unique_ptr<TResult> result = Open(c.Sql, live);
      EXPECT_EQ(result->Rows(), c.Rows) << U8(c.Sql) << " " << live;
      EXPECT_EQ(result->Statement->GetLiveResult(), live) << U8(c.Sql);
    }
  }
  // The live result follows the table: a row whose computed value comes to
  // meet the condition shows, one that does not stays out.
  std::unique_ptr<TResult> live = Open(u"SELECT ID, Dbl, G FROM C WHERE Dbl > 2", true);
  ASSERT_TRUE(live->Cursor && live->Statement->GetLiveResult());
  Run(u"UPDATE C SET Qty = 3 WHERE ID = 2");
  Run(u"INSERT INTO C (ID, Qty) VALUES (3, 1)");
  Run(u"INSERT INTO C (ID, Qty) VALUES (4, 5)");
  EXPECT_EQ(live->Rows(), (std::vector<std::string>{"1|8|10", "2|6|20", "4|10|40"}));
}

// A view over an updateable view is live too: its cursor is the live
// cursor of the view under it, with the upper view's conditions and
// columns on top (its expressions may read the lower view's), and writes go
// to the table. A seventh level of views is refused with the nesting error.
TEST_F(LiveExpressions, AViewOverAnUpdateableViewIsLiveAndASeventhLevelIsRefused) {
  Run(u"CREATE VIEW V1 AS SELECT ID, Qty, Qty * 2 AS Dbl, Twice(ID) AS Tw FROM P WHERE ID < 10");
  Run(u"CREATE VIEW V2 AS SELECT ID AS Ident, Qty, Dbl, Dbl + Qty AS Tri, Tw FROM V1 WHERE Dbl > 2");
  for (const bool live : {true, false}) {
    std::unique_ptr<TResult> query = Open(u"SELECT Ident, Dbl, Tri, Tw FROM V2", live);
    EXPECT_EQ(query->Rows(), (std::vector<std::string>{"1|8|12|2", "3|6|9|6"})) << live;
    EXPECT_EQ(query->Statement->GetLiveResult(), live);
  }

  TCVLCursor* view = Sales->OpenTable(u"", u"V2", false, false);
  ASSERT_NE(view, nullptr);
  {
    TCVLScopeExit free([&] { Sales->FreePreparedObject(Sales->GetCursors(), view); });
    EXPECT_FALSE(view->GetReadOnly());
    EXPECT_EQ(test::ResultRows(*view), (std::vector<std::string>{"1|4|8|12|2", "3|3|6|9|6"}));
    std::unique_ptr<TCVLCursorRow> row = view->CreateRow(true);
    view->InitializeRow(*row);
    TCVLQueryManager::ResultColumnValue(*row, 0)->SetAsInteger(4);
    TCVLQueryManager::ResultColumnValue(*row, 1)->SetAsInteger(5);
    row->GetValues().SetModified(true);
    ASSERT_TRUE(view->Insert(*row));
    EXPECT_EQ(test::ResultRows(*view), (std::vector<std::string>{"1|4|8|12|2", "3|3|6|9|6", "4|5|10|15|8"}));
  }
  std::unique_ptr<TResult> table = Open(u"SELECT ID, Qty FROM P WHERE ID = 4", false);
  EXPECT_EQ(table->Rows(), (std::vector<std::string>{"4|5"}));

  for (int32_t level = 3; level <= 7; ++level)
    Run(u"CREATE VIEW V" + IntToString(level) + u" AS SELECT * FROM V" + IntToString(level - 1));
  TCVLCursor* sixth = Sales->OpenTable(u"", u"V6", false, false);
  ASSERT_NE(sixth, nullptr);
  EXPECT_EQ(test::ResultRows(*sixth).size(), 3u);
  Sales->FreePreparedObject(Sales->GetCursors(), sixth);
  const ECVLException error = test::CatchCVL([&] { Sales->OpenTable(u"", u"V7", false, false); });
  EXPECT_EQ(error.GetErrorCode(), 902);
  EXPECT_EQ(error.GetErrorMsg(),
            u"An error occurred with the view V7 (Views cannot be nested more than 6 levels deep)");
}

// The cursor of a query over a view over a view holds both views and
// shares the filter trees of the three queries: whichever goes first (the
// statement, the view opened as a table beside it, the cursor) leaves the
// others whole, and SQL writes through both views reach the table.
TEST_F(LiveExpressions, ACursorThroughViewsOverViewsOutlivesOrFollowsEachQuery) {
  Run(u"CREATE VIEW V1 AS SELECT ID, Qty, Qty * 2 AS Dbl, Twice(ID) AS Tw FROM P WHERE ID < 10");
  Run(u"CREATE VIEW V2 AS SELECT Qty, ID AS Ident, Dbl + Qty AS Tri, Tw FROM V1 WHERE Dbl > 2");
  Run(u"UPDATE V2 SET Qty = 5 WHERE Ident = 3");
  Run(u"DELETE FROM V2 WHERE Tw = 2");
  std::unique_ptr<TResult> table = Open(u"SELECT ID, Qty FROM P", false);
  EXPECT_EQ(table->Rows(), (std::vector<std::string>{"2|1", "3|5"}));
  table.reset();

  for (const bool statementFirst : {true, false}) {
    TCVLCursor* view = Sales->OpenTable(u"", u"V2", false, false);
    ASSERT_NE(view, nullptr);
    std::unique_ptr<TResult> query = Open(u"SELECT Ident, Tri, Tw FROM V2 WHERE Tri > 0", true);
    EXPECT_TRUE(query->Statement->GetLiveResult());
    EXPECT_EQ(query->Rows(), (std::vector<std::string>{"3|15|6"}));
    if (statementFirst) {
      // The statement's query goes: its cursor is reset while the tree its
      // filters share exists, and freed afterwards by its holder.
      Sales->FreeStatementManager(query->Statement);
      query->Statement = nullptr;
      EXPECT_TRUE(query->Local().GetClosed());
    }
    query.reset();
    EXPECT_EQ(test::ResultRows(*view), (std::vector<std::string>{"5|3|15|6"})) << statementFirst;
    Sales->FreePreparedObject(Sales->GetCursors(), view);
  }
}

// A filter on the cursor of a view opened as a table sees the view's
// columns, its expressions included, and only those: a column of the table
// that the view does not show is unknown to it.
TEST_F(LiveExpressions, AFilterOnAViewsCursorSeesTheViewsColumnsAndOnlyThose) {
  Run(u"CREATE VIEW VD AS SELECT ID, Qty * 2 AS Dbl, Twice(ID) AS Tw FROM P");
  TCVLCursor* cursor = Sales->OpenTable(u"", u"VD", false, false);
  ASSERT_NE(cursor, nullptr);
  TCVLScopeExit free([&] { Sales->FreePreparedObject(Sales->GetCursors(), cursor); });
  struct TCase {
    const char16_t* Filter;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {u"Dbl = 8", {"1|8|2"}},
      {u"Tw = 4", {"2|2|4"}},
      {u"ID > 1 AND Dbl > 2", {"3|6|6"}},
      {u"Dbl < 8 OR Tw = 2", {"1|8|2", "2|2|4", "3|6|6"}},
  };
  for (const TCase& c : cases) {
    const int32_t handle = cursor->CreateFilter(c.Filter, false, false, true);
    cursor->ActivateFilter(handle);
    EXPECT_EQ(test::ResultRows(*cursor), c.Rows) << U8(c.Filter);
    cursor->DropFilter(handle);
  }
  for (const char16_t* hidden : {u"Qty = 4", u"First = 'Ann'"}) {
    const ECVLException error = test::CatchCVL([&] { cursor->CreateFilter(hidden, false, false, true); });
    EXPECT_EQ(error.GetErrorCode(), 1001) << U8(hidden);
    EXPECT_NE(error.GetErrorMsg().find(u"VD"), std::u16string::npos) << U8(error.GetErrorMsg());
  }
  EXPECT_EQ(test::ResultRows(*cursor).size(), 3u);
}

// A filter on a query's result sees the names the result shows, live as
// static: an alias over a column that shares its name with another column
// of the table is the aliased column (also when an index of either answers
// the filter), an alias of an expression is that expression. Locate finds
// the row by the shown name too.
TEST_F(LiveExpressions, AFilterOnAResultSeesTheNamesTheResultShows) {
  Run(u"CREATE INDEX ByFirst ON P (First)");
  Run(u"CREATE INDEX ByLast ON P (Last)");
  struct TCase {
    const char16_t* Sql;
    const char16_t* Filter;
    std::vector<std::string> Rows;  // sorted
  };
  const TCase cases[] = {
      {u"SELECT Last AS First, ID FROM P", u"First = 'Berg'", {"Berg|1"}},
      {u"SELECT Last AS First, ID FROM P", u"First >= 'C' OR ID = 3", {"Crane|2", "NULL|3"}},
      {u"SELECT First AS Last, Last AS First FROM P",
       u"Last = 'Bo' OR First = 'Berg'",
       {"Ann|Berg", "Bo|Crane"}},
      {u"SELECT First || '|' || Last AS Entry, ID FROM P", u"Entry = 'Bo|Crane'", {"Bo|Crane|2"}},
      {u"SELECT UPPER(Last) AS Last, ID FROM P", u"Last = 'BERG'", {"BERG|1"}},
      {u"SELECT ID, First FROM P", u"First = 'Cy'", {"3|Cy"}},
  };
  for (const TCase& c : cases) {
    for (const bool live : {true, false}) {
      SCOPED_TRACE(U8(c.Sql) + " / " + U8(c.Filter) + (live ? " live" : " static"));
      std::unique_ptr<TResult> result = Open(c.Sql, live);
      ASSERT_TRUE(result->Cursor);
      ASSERT_EQ(result->Statement->GetLiveResult(), live);
      const int32_t handle = result->Cursor->CreateFilter(c.Filter, false, false, true);
      result->Cursor->ActivateFilter(handle);
      EXPECT_EQ(result->Rows(), c.Rows);
      result->Cursor->DropFilter(handle);
      EXPECT_EQ(result->Rows().size(), 3u);
    }
  }
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    std::unique_ptr<TResult> result = Open(u"SELECT Last AS First, ID FROM P", live);
    ASSERT_TRUE(result->Cursor);
    TCVLCursor& cursor = *result->Cursor;
    std::unique_ptr<TCVLMappedCursorColumns> searched = cursor.GetColumnsForNames(u"First");
    TCVLContainedCursorColumnValues values(*searched);
    values.GetItem(0)->SetAsString(u"Crane");
    ASSERT_TRUE(cursor.Locate(*searched, values, 0, false));
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
    cursor.GetCurrentRow(*row, false);
    EXPECT_EQ(row->GetValues().GetItem(result->Column(1).GetPosition())->GetAsInteger(), 2);
  }
  // A live result keeps the table's text indexes: a search on the alias
  // reads the aliased column's.
  Run(u"CREATE TEXT INDEX FirstWords ON P (First)");
  Run(u"CREATE TEXT INDEX LastWords ON P (Last)");
  std::unique_ptr<TResult> live = Open(u"SELECT Last AS First, ID FROM P", true);
  ASSERT_TRUE(live->Cursor && live->Statement->GetLiveResult());
  for (const auto& [filter, rows] :
       {std::pair{u"First CONTAINS 'Crane'", std::vector<std::string>{"Crane|2"}},
        std::pair{u"First CONTAINS 'Bo'", std::vector<std::string>{}}}) {
    SCOPED_TRACE(U8(filter));
    const int32_t handle = live->Cursor->CreateFilter(filter, false, false, true);
    live->Cursor->ActivateFilter(handle);
    EXPECT_EQ(live->Rows(), rows);
    live->Cursor->DropFilter(handle);
  }
}

// An export of a live result writes the values the cursor shows, of its
// computed and generated columns too.
TEST_F(LiveExpressions, AnExportOfALiveResultWritesItsExpressionColumns) {
  std::unique_ptr<TResult> live =
      Open(u"SELECT Qty * 10 AS Tens, ID, Twice(ID) AS Tw FROM P WHERE ID < 3", true);
  ASSERT_TRUE(live->Cursor && live->Statement->GetLiveResult());
  TCVLMemoryStream stream(0);
  EXPECT_TRUE(live->Local().ExportTo(stream, u"out.txt", {}, TCVLTextTransferOptions{}));
  const std::string text(reinterpret_cast<const char*>(stream.GetMemory()),
                         static_cast<size_t>(stream.GetSize()));
  EXPECT_EQ(text, "40,1,2\r\n10,2,4\r\n");
}

// Locate on a live result finds a row by its computed or generated column.
TEST_F(LiveExpressions, LocateFindsALiveRowByItsExpressionColumns) {
  std::unique_ptr<TResult> live = Open(u"SELECT ID, Qty * 10 AS Tens, Twice(ID) AS Tw FROM P", true);
  ASSERT_TRUE(live->Cursor && live->Statement->GetLiveResult());
  TCVLCursor& cursor = *live->Cursor;
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
  const int32_t id = cursor.GetColumns().FindColumn(u"ID")->GetPosition();
  for (const auto& [column, value, found] :
       {std::tuple{u"Tens", 10, 2}, std::tuple{u"Tw", 6, 3}, std::tuple{u"Tens", 30, 3}}) {
    SCOPED_TRACE(U8(column));
    std::unique_ptr<TCVLMappedCursorColumns> searched = cursor.GetColumnsForNames(column);
    TCVLContainedCursorColumnValues values(*searched);
    values.GetItem(0)->SetAsInteger(value);
    ASSERT_TRUE(cursor.Locate(*searched, values, 0, false));
    cursor.GetCurrentRow(*row, false);
    EXPECT_EQ(row->GetValues().GetItem(id)->GetAsInteger(), found);
  }
}

// A statement and the result cursors it handed out, freed in every order.
// A live cursor's WHERE filter is made of the statement's tree and a static
// cursor reads the statement's result table: a statement freed first
// closes its cursors, which stay their callers' to free and answer that
// they are closed; the database frees what is left open at its close.
enum class TFreeOrder {
  kStatementThenCursor,
  kCursorThenStatement,
  kNeitherBeforeClose,
  kStatementOnlyThenClose
};

struct TFreeCase {
  TFreeOrder Order;
  bool Live;
  int32_t Executions;  // every execution's cursor is kept
};

class FreeOrders : public Statements, public ::testing::WithParamInterface<TFreeCase> {
 protected:
  /// The IDs a cursor shows, read without freeing it.
  static std::vector<int32_t> Read(TCVLCursor& Result) {
    std::vector<int32_t> rows;
    std::unique_ptr<TCVLCursorRow> row = Result.CreateRow(false);
    for (Result.First(); !Result.GetEOF(); Result.Next()) {
      Result.GetCurrentRow(*row, false);
      rows.push_back(row->GetValues().GetItem(ResultColumn(*row))->GetAsInteger());
    }
    return rows;
  }
  static int32_t ResultColumn(TCVLCursorRow& Row) {
    TCVLRowValues& values = Row.GetValues();
    for (int32_t i = 0; i < values.GetCount(); ++i)
      if (!values.GetRowValue(i).GetColumn().GetHidden()) return i;
    return 0;
  }
  void FreeCursor(TCVLCursor* Result) { Sales->FreePreparedObject(Sales->GetCursors(), Result); }
  void CloseDatabase() {
    TCVLDatabaseManager* database = Sales;
    Sales = nullptr;
    Session->CloseDatabase(database);
  }
};

TEST_P(FreeOrders, EveryOrderOfFreesLeavesNoFreedTreeBehind) {
  const TFreeCase& c = GetParam();
  TCVLStatementManager* statement = Sales->PrepareStatement(u"SELECT ID FROM T WHERE ID > 2");
  statement->SetWantLiveResult(c.Live);
  std::vector<TCVLCursor*> cursors;
  for (int32_t i = 0; i < c.Executions; ++i) {
    cursors.push_back(statement->Execute());
    ASSERT_NE(cursors.back(), nullptr);
    EXPECT_EQ(statement->GetLiveResult(), c.Live);
  }
  for (TCVLCursor* cursor : cursors) EXPECT_EQ(Read(*cursor), (std::vector<int32_t>{3, 4}));
  switch (c.Order) {
    case TFreeOrder::kStatementThenCursor:
      Sales->FreeStatementManager(statement);
      for (TCVLCursor* cursor : cursors) {
        const ECVLException error = test::CatchCVL([&] { cursor->First(); });
        EXPECT_EQ(error.GetErrorCode(), 1000);
        EXPECT_NE(error.GetMessage().find(u"An attempt was made to access a closed cursor"),
                  std::u16string::npos);
        EXPECT_TRUE(cursor->GetEOF());
        EXPECT_EQ(cursor->GetRowCount(), 0);
        FreeCursor(cursor);
      }
      break;
    case TFreeOrder::kCursorThenStatement:
      for (TCVLCursor* cursor : cursors) FreeCursor(cursor);
      Sales->FreeStatementManager(statement);
      break;
    case TFreeOrder::kNeitherBeforeClose:
      break;
    case TFreeOrder::kStatementOnlyThenClose:
      Sales->FreeStatementManager(statement);
      break;
  }
  // The database frees what is still open.
  CloseDatabase();
}

INSTANTIATE_TEST_SUITE_P(Statements, FreeOrders,
                         ::testing::Values(TFreeCase{TFreeOrder::kStatementThenCursor, true, 1},
                                           TFreeCase{TFreeOrder::kStatementThenCursor, true, 2},
                                           TFreeCase{TFreeOrder::kCursorThenStatement, true, 2},
                                           TFreeCase{TFreeOrder::kNeitherBeforeClose, true, 2},
                                           TFreeCase{TFreeOrder::kStatementOnlyThenClose, true, 1},
                                           TFreeCase{TFreeOrder::kStatementOnlyThenClose, true, 2},
                                           TFreeCase{TFreeOrder::kStatementThenCursor, false, 2},
                                           TFreeCase{TFreeOrder::kCursorThenStatement, false, 1},
                                           TFreeCase{TFreeOrder::kNeitherBeforeClose, false, 1},
                                           TFreeCase{TFreeOrder::kStatementOnlyThenClose, false, 2}));

}  // namespace
}  // namespace cvl
