// The query manager over a local session's database: each case compiles
// one SELECT against the database's catalog and executes it through its
// own manager, reading the rows through the result cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvlquerymgr.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"

namespace cvl {
namespace {

/// A session of a local engine whose evaluator opens FROM tables as cursor
/// values, with the cursors' object factory and an in-memory database
/// Sales.
class QueryManager : public ::testing::Test {
 protected:
  /// OnDisk: Sales lives in a folder, where other processes reach it.
  explicit QueryManager(bool OnDisk = false) {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    if (OnDisk)
      test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Data.Path()), false);
    else
      test::AddDatabase(*Session, u"Sales", u"", true);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    Context.SetDatabaseManager(Sales);
  }

  /// A table of integer columns (their names) holding Rows, with an
  /// ordinary index "<Name>_<column>[_<column>...]" for each Indexed entry.
  void CreateTable(const std::u16string& Name, const std::vector<std::u16string>& Columns,
                   const std::vector<std::vector<int32_t>>& Rows,
                   const std::vector<std::u16string>& Indexed = {},
                   TCVLLocalDatabaseManager* Database = nullptr) {
    if (Database == nullptr) Database = Sales;
    TCVLBaseTable* table = Database->BeginCreateTable(Name);
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    for (const std::u16string& column : Columns) columns.AddColumn(column, kTypeInteger);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    // "-X": an index on X in descending order; "X,-Y": one index on X and
    // Y; a leading "!": the primary key.
    for (const std::u16string& indexed : Indexed) {
      const bool primary = indexed.starts_with(u'!');
      std::vector<std::u16string> parts{u""};
      for (const char16_t c : indexed.substr(primary ? 1 : 0)) {
        if (c == u',')
          parts.emplace_back();
        else
          parts.back() += c;
      }
      std::u16string indexName = Name;
      for (const std::u16string& part : parts)
        indexName += u"_" + part.substr(part.starts_with(u'-') ? 1 : 0);
      std::unique_ptr<TCVLIndex> index =
          table->GetIndexes().NewIndex(indexName, primary ? kIndexTypePrimaryKey : kIndexTypeOrdinary);
      for (const std::u16string& part : parts) {
        const bool descending = part.starts_with(u'-');
        index->GetColumns().AddIndexColumn(columns.FindColumn(part.substr(descending ? 1 : 0)), descending);
      }
      table->GetIndexes().Add(index.release());
    }
    Database->EndCreateTable(*table);
    Insert(Name, Rows, Database);
  }

  /// Rows added to a table (NULL where a value is kNull).
  void Insert(const std::u16string& Name, const std::vector<std::vector<int32_t>>& Rows,
              TCVLLocalDatabaseManager* Database = nullptr) {
    if (Database == nullptr) Database = Sales;
    TCVLLocalCursor cursor(Database->OpenTableManager(u"", Name, false), Name, false, false);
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

  static constexpr int32_t kNull = std::numeric_limits<int32_t>::min();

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

  static std::string CurrentRow(TCVLLocalCursor& Cursor, TCVLCursorRow& Row) {
    return test::ResultRow(Cursor, Row);
  }

  static std::vector<std::string> Rows(TCVLLocalCursor& Cursor) { return test::ResultRows(Cursor); }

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

  /// The rows held by the manager's result table.
  static int32_t ResultRows(TCVLQueryManager& Manager) {
    return Manager.GetResultTableManager()->GetRowCount();
  }

  int32_t TemporaryTables() const {
    return Sales->GetCatalog().GetDefaultSchema().GetTemporaryTables().GetCount();
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  test::TScratchFolder Data;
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

// ---- Queries over tables ----

/// T1 = {1, 2, 3}, T2 = {2, 4}, an empty table E, G (K, X) with groups 1
/// and 2 whose rows interleave, and A (ID) / B (ID, AID) to join.
class TableQueries : public QueryManager {
 protected:
  TableQueries() {
    CreateTable(u"T1", {u"X"}, {{1}, {2}, {3}});
    CreateTable(u"T2", {u"X"}, {{2}, {4}});
    CreateTable(u"E", {u"X"}, {});
    CreateTable(u"G", {u"K", u"X"}, {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 1}, {2, 3}, {2, kNull}});
    CreateTable(u"A", {u"ID"}, {{1}, {2}, {3}});
    CreateTable(u"B", {u"ID", u"AID"}, {{10, 1}, {11, 1}, {12, 3}});
  }

  struct TCase {
    const char16_t* Sql;
    std::vector<std::string> Rows;  // sorted for Check
  };

  void Check(const std::vector<TCase>& Cases) {
    for (const TCase& c : Cases) EXPECT_EQ(SortedRows(c.Sql), c.Rows) << UTF16ToUTF8(c.Sql);
  }
};

// Aggregates without GROUP BY give exactly one row, also when no row
// qualifies: COUNT 0, every other aggregate NULL.
TEST_F(TableQueries, AggregatesWithoutGroupsGiveOneRow) {
  Check({
      {u"SELECT COUNT(*) FROM E", {"0"}},
      {u"SELECT MAX(X) FROM E", {"NULL"}},
      {u"SELECT COUNT(*), MIN(X), SUM(X) FROM T1 WHERE X > 5", {"0|NULL|NULL"}},
      {u"SELECT COUNT(*), MAX(X), SUM(X) FROM T1", {"3|3|6"}},
      {u"SELECT COUNT(*) + 1, MAX(X) * 10 FROM T1 WHERE X < 3", {"3|20"}},
      {u"SELECT COUNT(DISTINCT X) FROM G", {"3"}},
  });
}

// COUNT(*) of one table is its cursor's row count, its conditions being
// filters on that cursor: no row is visited. MIN and MAX of an indexed
// column read the index from the aggregate's end, stepping over NULLs, in
// either index order. Other aggregates walk the rows.
TEST_F(TableQueries, CountMinAndMaxOfOneTableAreAnsweredWithoutAWalk) {
  std::vector<std::vector<int32_t>> rows;
  for (int32_t i = 1; i <= 40; ++i) rows.push_back({i});
  CreateTable(u"Many", {u"ID"}, rows, {u"ID"});
  const std::vector<std::vector<int32_t>> gaps = {{3}, {kNull}, {1}, {kNull}, {2}};
  CreateTable(u"Up", {u"X"}, gaps, {u"X"});
  CreateTable(u"Down", {u"X"}, gaps, {u"-X"});
  CreateTable(u"None", {u"X"}, {}, {u"X"});
  struct TCountCase {
    const char16_t* Sql;
    const char* Row;
    int32_t Visited;
  };
  const TCountCase cases[] = {
      {u"SELECT COUNT(*) FROM Many", "40", 0},
      {u"SELECT COUNT(*) FROM Many WHERE ID > 30", "10", 0},
      {u"SELECT COUNT(*) FROM E", "0", 0},
      {u"SELECT COUNT(X) FROM G", "6", 7},
      {u"SELECT MAX(X) FROM G", "3", 7},
      {u"SELECT MAX(ID) FROM Many WHERE ID < 5", "4", 1},
      {u"SELECT MIN(ID) FROM Many WHERE ID > 30", "31", 1},
      {u"SELECT MIN(X) FROM Up", "1", 3},
      {u"SELECT MAX(X) FROM Up", "3", 1},
      {u"SELECT MIN(X) FROM Down", "1", 3},
      {u"SELECT MAX(X) FROM Down", "3", 1},
      {u"SELECT MAX(X) FROM Up WHERE X IS NULL", "NULL", 2},
      {u"SELECT MIN(X) FROM None", "NULL", 0},
  };
  for (const TCountCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(c.Sql);
    std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
    manager->SetWantExecutionPlan(true);
    EXPECT_EQ(Execute(*manager), std::vector<std::string>{c.Row});
    const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
    EXPECT_NE(plan.find("Total rows visited: " + std::to_string(c.Visited) + "\r\n"), std::string::npos)
        << plan;
  }
}

TEST_F(TableQueries, SetOperationsOverTables) {
  Check({
      {u"SELECT X FROM T1 UNION SELECT X FROM T2", {"1", "2", "3", "4"}},
      {u"SELECT X FROM T1 UNION ALL SELECT X FROM T2", {"1", "2", "2", "3", "4"}},
      {u"SELECT X FROM T1 EXCEPT SELECT X FROM T2", {"1", "3"}},
      {u"SELECT X FROM T1 INTERSECT SELECT X FROM T2", {"2"}},
  });
}

// Each group keeps its own DISTINCT set although the rows of the groups
// interleave; expressions over aggregates and HAVING see the finished
// groups.
TEST_F(TableQueries, GroupsAccumulateTheirOwnAggregates) {
  Check({
      {u"SELECT K, COUNT(DISTINCT X), COUNT(*), COUNT(X) FROM G GROUP BY K", {"1|2|3|3", "2|3|4|3"}},
      {u"SELECT K, SUM(X) * 10 FROM G GROUP BY K", {"1|40", "2|60"}},
      {u"SELECT K FROM G GROUP BY K HAVING COUNT(*) > 3", {"2"}},
      {u"SELECT K, COUNT(*) FROM G WHERE X = 1 GROUP BY K", {"1|2", "2|1"}},
  });
}

// A build holds the groups of number keys in memory and writes each row
// once; past what it may hold it writes them all and reads a group's row
// back when the group comes again. Either way every group is one row with
// its own aggregates and DISTINCT set, NULL keys one group, and a build
// after a change of the table starts from the rows as they are then.
TEST_F(TableQueries, GroupsHeldInMemoryOrWrittenOnTheWayGiveTheSameRows) {
  constexpr int32_t kGroups = 2500;  // more than one build holds within the budget set here
  TCVLQueryManager::SetHeldGroupBytes(TCVLQueryManager::kMaxResultRowBuffer);
  TCVLScopeExit budget([] { TCVLQueryManager::SetHeldGroupBytes(TCVLQueryManager::kMaxHeldGroupBytes); });
  std::vector<std::vector<int32_t>> rows = {{kNull, 5}};
  for (int32_t round = 0; round < 3; ++round)
    for (int32_t k = 0; k < kGroups; ++k) rows.push_back({k, round == 1 ? 1 : 0});
  rows.push_back({kNull, kNull});
  CreateTable(u"M", {u"K", u"X"}, rows);
  const auto expected = [&](int32_t Changed, const char* Row) {
    std::vector<std::string> groups = {"NULL|2|1|1|5"};
    for (int32_t k = 0; k < kGroups; ++k)
      groups.push_back(k == Changed ? Row : std::to_string(k) + "|3|3|2|1");
    std::sort(groups.begin(), groups.end());
    return groups;
  };
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"SELECT K, COUNT(*), COUNT(X), COUNT(DISTINCT X), SUM(X) FROM M GROUP BY K");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  std::vector<std::string> result = Execute(*manager);
  std::sort(result.begin(), result.end());
  EXPECT_EQ(result, expected(-1, ""));
  Insert(u"M", {{7, 9}});
  result = Execute(*manager);
  std::sort(result.begin(), result.end());
  EXPECT_EQ(result, expected(7, "7|4|4|3|10"));
  // Floating-point keys: a negative zero is the zero's group.
  CreateTable(u"F", {u"K", u"X"}, {{0, 1}, {0, -1}, {0, 0}, {1, 2}});
  Check({
      {u"SELECT K FROM M GROUP BY K HAVING SUM(X) > 1", {"7", "NULL"}},
      {u"SELECT COUNT(*) FROM G GROUP BY K * 0 + 1", {"7"}},
      {u"SELECT K * 1.0 * X, COUNT(*) FROM F GROUP BY K * 1.0 * X", {"0|3", "2|1"}},
  });
}

TEST_F(TableQueries, WhereAndJoinsSelectTheRowCombinations) {
  Check({
      {u"SELECT X FROM T1 WHERE X >= 2", {"2", "3"}},
      {u"SELECT DISTINCT K FROM G WHERE X IS NOT NULL", {"1", "2"}},
      {u"SELECT A.ID, B.ID FROM A INNER JOIN B ON A.ID = B.AID", {"1|10", "1|11", "3|12"}},
      {u"SELECT A.ID, B.ID FROM A LEFT OUTER JOIN B ON A.ID = B.AID", {"1|10", "1|11", "2|NULL", "3|12"}},
      // A condition over two tables is tested on each combination.
      {u"SELECT A.ID, B.ID FROM A, B WHERE A.ID + B.ID = 13", {"1|12", "2|11", "3|10"}},
      {u"SELECT COUNT(*) FROM A INNER JOIN B ON A.ID = B.AID WHERE B.ID > 10", {"2"}},
  });
}

// A comparison of row values selects the rows that the same comparison
// tested on every row selects, whichever index serves it: the whole key, the
// leading columns of a longer key, a primary key (one row per key), columns
// in descending order; or none, when the index is shorter than the row
// value, holds its columns in another order or mixes the directions.
TEST_F(TableQueries, RowValueComparisonsSelectTheSameRowsWithOrWithoutAnIndex) {
  // (A, B, C); C names the row. A NULL member compares as unknown.
  const std::vector<std::vector<int32_t>> keyed = {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 1, 4},
                                                   {2, 2, 5}, {3, 1, 6}, {0, 9, 7}};
  std::vector<std::vector<int32_t>> rows = keyed;
  rows.push_back({2, kNull, 8});
  rows.push_back({kNull, 1, 9});
  rows.push_back({1, 2, 10});
  const std::vector<std::u16string> columns = {u"A", u"B", u"C"};
  CreateTable(u"K", columns, keyed);
  CreateTable(u"KP", columns, keyed, {u"!A,B"});
  CreateTable(u"U", columns, rows);
  const std::vector<std::pair<std::u16string, std::u16string>> indexed = {
      {u"IAB", u"A,B"}, {u"IABC", u"A,B,C"}, {u"IA", u"A"},     {u"IDD", u"-A,-B"},
      {u"IBA", u"B,A"}, {u"IMX", u"A,-B"},   {u"ICA", u"C,A,B"}};
  for (const auto& [name, index] : indexed) CreateTable(name, columns, rows, {index});
  struct TRowValueCase {
    const char16_t* Where;
    std::vector<std::string> Keyed;  // the rows of K, sorted
    std::vector<std::string> All;    // the rows of U, sorted
  };
  const TRowValueCase cases[] = {
      {u"(A, B) = (1, 2)", {"2"}, {"10", "2"}},
      {u"(A, B) = (1, 4)", {}, {}},
      {u"(A, B) <> (1, 2)", {"1", "3", "4", "5", "6", "7"}, {"1", "3", "4", "5", "6", "7"}},
      {u"(A, B) < (2, 1)", {"1", "2", "3", "7"}, {"1", "10", "2", "3", "7"}},
      {u"(A, B) <= (2, 1)", {"1", "2", "3", "4", "7"}, {"1", "10", "2", "3", "4", "7"}},
      {u"(A, B) > (1, 2)", {"3", "4", "5", "6"}, {"3", "4", "5", "6"}},
      {u"(A, B) >= (1, 2)", {"2", "3", "4", "5", "6"}, {"10", "2", "3", "4", "5", "6"}},
      {u"(A, B) BETWEEN (1, 2) AND (2, 1)", {"2", "3", "4"}, {"10", "2", "3", "4"}},
      {u"(A, B) NOT BETWEEN (1, 2) AND (2, 1)", {"1", "5", "6", "7"}, {"1", "5", "6", "7"}},
      {u"(A, B) IN ((1, 2), (3, 1), (5, 5))", {"2", "6"}, {"10", "2", "6"}},
      {u"(A, B) NOT IN ((1, 2), (3, 1))", {"1", "3", "4", "5", "7"}, {"1", "3", "4", "5", "7"}},
      {u"(B, A) = (1, 2)", {"4"}, {"4"}},
      {u"(A) = (2)", {"4", "5"}, {"4", "5", "8"}},
      {u"(A, B) = (1, 2) OR (A, B) > (2, 2)", {"2", "6"}, {"10", "2", "6"}},
  };
  for (const TRowValueCase& c : cases) {
    const std::u16string where = std::u16string(u" WHERE ") + c.Where;
    EXPECT_EQ(SortedRows(u"SELECT C FROM K" + where), c.Keyed) << UTF16ToUTF8(where);
    EXPECT_EQ(SortedRows(u"SELECT C FROM KP" + where), c.Keyed) << "KP" << UTF16ToUTF8(where);
    EXPECT_EQ(SortedRows(u"SELECT C FROM U" + where), c.All) << UTF16ToUTF8(where);
    for (const auto& [name, index] : indexed)
      EXPECT_EQ(SortedRows(u"SELECT C FROM " + name + where), c.All) << UTF16ToUTF8(name + where);
  }
}

// The ORDER BY after a set operation's last query orders the combined rows.
TEST_F(TableQueries, OrderByGivesTheResultOrder) {
  const TCase cases[] = {
      {u"SELECT X FROM T1 ORDER BY X DESC", {"3", "2", "1"}},
      {u"SELECT X FROM T1 UNION SELECT X FROM T2 ORDER BY X DESC", {"4", "3", "2", "1"}},
      {u"SELECT X FROM T2 UNION ALL SELECT X FROM T1 ORDER BY 1", {"1", "2", "2", "3", "4"}},
      {u"SELECT X FROM T1 EXCEPT SELECT X FROM T2 ORDER BY X DESC", {"3", "1"}},
      {u"SELECT X FROM T2 UNION SELECT X FROM E UNION SELECT X FROM T1 ORDER BY X", {"1", "2", "3", "4"}},
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(c.Sql);
    std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
    EXPECT_EQ(Execute(*manager), c.Rows) << UTF16ToUTF8(c.Sql);
  }
}

// The order index of a result is built from its keys sorted at the end of
// the build: many rows (duplicates, NULLs, a descending key) come out in
// order, and a change of the table builds the result again with its rows.
TEST_F(TableQueries, AnOrderedResultOfManyRowsIsInOrderAndBuiltAgainAfterAChange) {
  std::vector<std::vector<int32_t>> rows;
  for (int32_t i = 0; i < 3000; ++i) rows.push_back({i % 97 == 0 ? kNull : (i * 7919) % 500, i});
  CreateTable(u"Big", {u"X", u"Y"}, rows);
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT X, Y FROM Big ORDER BY X DESC, Y");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  const auto expected = [&] {
    std::vector<std::vector<int32_t>> sorted = rows;
    // Descending puts NULL (the lowest value) last.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& A, const auto& B) { return A[0] != B[0] ? A[0] > B[0] : A[1] < B[1]; });
    std::vector<std::string> texts;
    for (const auto& row : sorted)
      texts.push_back((row[0] == kNull ? std::string("NULL") : std::to_string(row[0])) + "|" +
                      std::to_string(row[1]));
    return texts;
  };
  EXPECT_EQ(Execute(*manager), expected());
  const std::vector<std::vector<int32_t>> added = {{250, -1}, {kNull, -2}, {499, 5000}, {0, -3}};
  Insert(u"Big", added);
  rows.insert(rows.end(), added.begin(), added.end());
  bool found = false;
  EXPECT_EQ(Execute(*manager, &found), expected());
  EXPECT_TRUE(found);
}

// A result of more rows than its row cache holds is written out whenever
// the rows not written yet fill the cache, not after a fixed count of rows:
// the cache (and the memory of its slots) stays at its own size. The rows
// written on the way and those still cached read back in order, at the
// first execution and when the result is built again into the slots kept.
TEST_F(TableQueries, AResultIsWrittenOutWheneverItsPendingRowsFillTheRowCache) {
  // Wide(X INTEGER, W CHAR(1000)): a row takes two kilobytes, so that a few
  // hundred rows fill the result's row cache several times.
  TCVLBaseTable* table = Sales->BeginCreateTable(u"Wide");
  table->CreateSystemColumns();
  TCVLColumns& columns = table->GetColumns();
  columns.AddColumn(u"X", kTypeInteger);
  columns.AddColumn(u"W", kTypeChar, kSubTypeNone, 1000);
  for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
  columns.SetupColumnInformation();
  Sales->EndCreateTable(*table);
  std::vector<std::string> expected;
  const auto insert = [&](int32_t From, int32_t To) {
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"Wide", false), u"Wide", false, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    for (int32_t i = From; i < To; ++i) {
      const int32_t x = (i * 389) % 1511;
      cursor.InitializeRow(*row);
      row->GetValues().GetItem(1)->SetAsInteger(x);
      row->GetValues().GetItem(2)->SetAsString(u"row " + UTF8ToUTF16(std::to_string(i)));
      row->GetValues().SetModified(true);
      ASSERT_TRUE(cursor.Insert(*row));
      expected.push_back(std::to_string(x) + "|row " + std::to_string(i));
    }
  };
  insert(0, 1500);
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT X, W FROM Wide ORDER BY X");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  for (int32_t execution = 0; execution < 2; ++execution) {
    // A change of the table: the next execution builds the result again.
    if (execution > 0) insert(1500, 1501);
    std::sort(expected.begin(), expected.end(),
              [](const std::string& A, const std::string& B) { return std::stoi(A) < std::stoi(B); });
    EXPECT_EQ(Execute(*manager), expected) << execution;
    const TCVLRowsetManager& file = *manager->GetResultTableManager()->RowsetManager();
    ASSERT_LT(2 * file.GetMaxBufferCount(), static_cast<int32_t>(expected.size()));
    EXPECT_GT(file.GetMaxWriteBufferCount(), 0);
    EXPECT_LE(file.GetMaxWriteBufferCount(), file.GetMaxBufferCount()) << execution;
  }
}

// A result is kept while the tables it reads are unchanged; a change of one
// of them builds it anew.
TEST_F(TableQueries, APreparedQueryIsRebuiltOnlyAfterAChangeOfItsTables) {
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"SELECT A.ID FROM A INNER JOIN B ON A.ID = B.AID WHERE B.ID > 10");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  EXPECT_EQ(manager->GetNumReferencedTableManagers(), 2);
  bool found = false;
  EXPECT_EQ(Execute(*manager, &found), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(found);
  EXPECT_EQ(Execute(*manager, &found), (std::vector<std::string>{"1", "3"}));
  EXPECT_FALSE(found);
  Insert(u"B", {{13, 2}});
  std::vector<std::string> rows = Execute(*manager, &found);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(found);
  EXPECT_EQ(Execute(*manager, &found).size(), 3u);
  EXPECT_FALSE(found);
}

// A join's condition on one table's rows that no index serves keeps its
// rows from one execution to the next while that table is unchanged: a
// change of the other table, a row of it updated out of the condition and
// a row inserted into it each show at the next execution, whichever table
// drives. A condition that also reads another table (a sub-query) follows
// that table too.
TEST_F(TableQueries, AJoinsScanOfATableFollowsEveryChangeOfTheTables) {
  struct TJoinCase {
    const char16_t* Select;
    const char16_t* Where;
    std::vector<std::vector<std::string>> Steps;  // sorted rows after each step
  };
  const std::vector<std::vector<std::string>> plain = {
      {"1|11", "3|12"}, {"1|11", "3|12", "3|12"}, {"3|12", "3|12"}, {"1|13", "3|12", "3|12"}};
  const TJoinCase cases[] = {
      {u"SELECT JA.ID, JB.ID FROM JA INNER JOIN JB ON JA.ID = JB.AID", u"JB.ID > 10", plain},
      {u"SELECT JA.ID, JB.ID FROM JB INNER JOIN JA ON JA.ID = JB.AID", u"JB.ID > 10", plain},
      {u"SELECT JA.ID, JB.ID FROM JA INNER JOIN JB ON JA.ID = JB.AID",
       u"JB.ID > (SELECT COUNT(*) FROM JA) + 7",
       {{"1|11", "3|12"}, {"3|12", "3|12"}, {"3|12", "3|12"}, {"1|13", "3|12", "3|12"}}},
  };
  int32_t tables = 0;
  for (const TJoinCase& c : cases) {
    const std::u16string suffix = UTF8ToUTF16(std::to_string(++tables));
    const std::u16string a = u"JA" + suffix, b = u"JB" + suffix;
    CreateTable(a, {u"ID"}, {{1}, {2}, {3}});
    CreateTable(b, {u"ID", u"AID"}, {{10, 1}, {11, 1}, {12, 3}});
    std::u16string sql = std::u16string(c.Select) + u" WHERE " + c.Where;
    for (const auto& [from, to] : {std::pair{u"JA", a}, std::pair{u"JB", b}})
      for (size_t at = sql.find(from); at != std::u16string::npos; at = sql.find(from, at + to.size()))
        sql.replace(at, 2, to);
    SCOPED_TRACE(UTF16ToUTF8(sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(sql);
    std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
    const std::function<void()> changes[] = {
        [] {},
        [&] { Insert(a, {{3}}); },
        [&] {
          TCVLLocalCursor cursor(Sales->OpenTableManager(u"", b, false), b, false, false);
          std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
          for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
            cursor.GetCurrentRow(*row, true);
            if (row->GetValues().GetItem(1)->GetAsInteger() != 11) continue;
            row->GetValues().GetItem(1)->SetAsInteger(9);
            row->GetValues().GetRowValue(1).SetModified(true);
            row->GetValues().MarkModified();
            ASSERT_TRUE(cursor.Update(*row));
            break;
          }
        },
        [&] {
          Insert(b, {{13, 1}});
        },
    };
    for (size_t step = 0; step < c.Steps.size(); ++step) {
      changes[step]();
      std::vector<std::string> rows = Execute(*manager);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, c.Steps[step]) << "step " << step;
    }
  }
}

// A table of another database opens in that database: joined to one of
// this database, and read live on its own.
TEST_F(TableQueries, ATableOfAnotherDatabaseIsReadInThatDatabase) {
  test::AddDatabase(*Session, u"Other", u"", true);
  auto* other =
      static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Other", TCVLLockType::ltShared));
  CreateTable(u"Remote", {u"V"}, {{2}, {3}, {7}}, {}, other);
  EXPECT_EQ(SortedRows(u"SELECT S.X, R.V FROM T1 S INNER JOIN Other.Remote R ON S.X = R.V"),
            (std::vector<std::string>{"2|2", "3|3"}));
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT V FROM Other.Remote WHERE V > 2");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  std::vector<std::string> rows = Execute(*manager);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"3", "7"}));
  EXPECT_TRUE(manager->GetLiveResult());
}

// A table read only by a sub-query counts among the query's tables: a
// change of it builds the result anew, a copied one and a live one alike.
TEST_F(TableQueries, AChangeOfATableReadOnlyByASubQueryRebuildsTheResult) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live);
    const std::u16string counted = live ? u"S1" : u"S0";
    CreateTable(counted, {u"X"}, {{1}, {2}});
    std::unique_ptr<TCVLCatalogStatement> statement =
        Compile(u"SELECT ID FROM A WHERE ID < (SELECT COUNT(*) FROM " + counted + u")");
    std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
    manager->SetWantLiveResult(live);
    EXPECT_EQ(manager->GetNumReferencedTableManagers(), 2);
    bool found = false;
    EXPECT_EQ(Execute(*manager, &found), std::vector<std::string>{"1"});
    EXPECT_TRUE(found);
    EXPECT_EQ(manager->GetLiveResult(), live);
    EXPECT_EQ(Execute(*manager, &found), std::vector<std::string>{"1"});
    EXPECT_FALSE(found);
    Insert(counted, {{3}});
    std::vector<std::string> rows = Execute(*manager, &found);
    std::sort(rows.begin(), rows.end());
    EXPECT_TRUE(found);
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "2"})) << live;
  }
}

// The filters a static execution placed on the FROM tables' cursors go
// with the manager; the cursors (the statement's) show every row again.
TEST_F(TableQueries, ADestroyedManagerTakesItsFiltersOffTheTables) {
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"SELECT A.ID, B.ID FROM A INNER JOIN B ON A.ID = B.AID WHERE A.ID >= 2");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  EXPECT_EQ(Execute(*manager), std::vector<std::string>{"3|12"});
  std::vector<TCVLLocalCursor*> cursors;
  const TCVLExprToken* from = statement->GetTokens()->GetArgumentTokens(kQueryFrom);
  for (int32_t i = 0; i < from->GetNumArguments(); ++i) {
    auto* value = dynamic_cast<TCVLCursorValue*>(from->GetArgumentTokens(i)->GetValue());
    ASSERT_TRUE(value != nullptr && value->GetCursor() != nullptr);
    cursors.push_back(value->GetCursor());
  }
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_LT(cursors[0]->GetRowCount() + cursors[1]->GetRowCount(), 6);
  manager.reset();
  EXPECT_EQ(cursors[0]->GetRowCount(), 3);
  EXPECT_EQ(cursors[1]->GetRowCount(), 3);
}

// Without ORDER BY a ranged result holds only the rows up to its end; a
// larger range adds to it from where the walk stopped (a join walked by
// steps, which keep no position, builds it again from the start).
TEST_F(TableQueries, ALargerRangeAddsRowsToTheResult) {
  std::vector<std::vector<int32_t>> rows;
  for (int32_t i = 1; i <= 40; ++i) rows.push_back({i});
  CreateTable(u"Many", {u"ID"}, rows);
  CreateTable(u"Zero", {u"ID"}, {{0}});
  // The plan of the last build: the continued one's is marked cached, a
  // build from the start has its own.
  const struct {
    const char16_t* Sql;
    const char* PlanStart;
  } queries[] = {{u"SELECT ID FROM Many RANGE 1 TO ?", "Cached Execution Plan:"},
                 {u"SELECT Many.ID FROM Many, Zero WHERE Many.ID > Zero.ID RANGE 1 TO ?", "SQL Query"}};
  for (const auto& [sql, planStart] : queries) {
    SCOPED_TRACE(UTF16ToUTF8(sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(sql);
    TCVLExprToken* query = statement->GetTokens();
    std::vector<TCVLExprToken*> params;
    std::vector<TCVLExprToken*> pending{query};
    while (!pending.empty()) {
      TCVLExprToken* token = pending.back();
      pending.pop_back();
      if (token == nullptr) continue;
      if (token->GetTokenType() == ttDYNPARAMREF) params.push_back(token);
      for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
    }
    ASSERT_EQ(params.size(), 1u);
    std::unique_ptr<TCVLQueryManager> manager = Manager(query);
    manager->SetWantExecutionPlan(true);
    auto setEnd = [&](int32_t End) {
      TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
      auto* reference = dynamic_cast<TCVLReferenceValue*>(Evaluator().GetTokenValue(params[0]));
      ASSERT_NE(reference, nullptr);
      reference->GetValue()->SetAsInteger(End);
    };
    struct TStep {
      int32_t End;
      bool Built;
      int32_t Held;  // rows in the result table
      size_t Shown;
    };
    const TStep steps[] = {{10, true, 10, 10}, {20, true, 20, 20}, {20, false, 20, 20}, {5, false, 20, 5}};
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.End);
      setEnd(step.End);
      bool found = false;
      std::vector<std::string> shown = Execute(*manager, &found);
      EXPECT_EQ(found, step.Built);
      EXPECT_EQ(manager->GetResultTable() != nullptr ? ResultRows(*manager) : -1, step.Held);
      ASSERT_EQ(shown.size(), step.Shown);
      for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], std::to_string(i + 1));
    }
    const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
    EXPECT_EQ(plan.rfind(std::string(80, '=') + "\r\n" + planStart, 0), 0u) << plan;
  }
}

// The "__Distinct" key holds the first 128 columns of a row read from a
// table too.
TEST_F(TableQueries, DistinctRowsOfATableDifferingAfterTheKeyAreKept) {
  std::vector<std::u16string> columns;
  std::vector<int32_t> same;
  for (int32_t i = 1; i <= 130; ++i) {
    columns.push_back(u"C" + UTF8ToUTF16(std::to_string(i)));
    same.push_back(i);
  }
  std::vector<int32_t> last = same;
  last.back() = 0;
  CreateTable(u"Wide", columns, {same, last, same, last, same});
  const std::vector<std::string> rows = SortedRows(u"SELECT DISTINCT * FROM Wide");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0], rows[1]);
}

// ---- Live results ----

/// P (ID, Age) indexed on ID, its rows out of ID order.
class LiveQueries : public TableQueries {
 protected:
  LiveQueries() { CreateTable(u"P", {u"ID", u"Age"}, {{3, 30}, {1, 10}, {4, 40}, {2, 20}}, {u"ID"}); }

  /// A prepared manager of Sql that wants a live result.
  std::unique_ptr<TCVLQueryManager> LiveManager(TCVLCatalogStatement& Statement, bool Constrained = false) {
    std::unique_ptr<TCVLQueryManager> manager = Manager(Statement.GetTokens());
    manager->SetWantLiveResult(true);
    manager->SetWantConstrained(Constrained);
    return manager;
  }

  /// A writable cursor on the result of an execution.
  std::unique_ptr<TCVLLocalCursor> Open(TCVLQueryManager& Manager, bool* FoundChanges = nullptr) {
    std::unique_ptr<TCVLLocalCursor> cursor;
    bool found = false;
    EXPECT_TRUE(Manager.Execute(true, u"Result", false, false, cursor, found, false));
    if (FoundChanges != nullptr) *FoundChanges = found;
    return cursor;
  }
};

// A query of one table's columns is shown by a cursor on the table itself
// (no result table), its columns under the select list's names; any other
// shape, or a caller that wants no live result, gets a copy with the same
// rows.
TEST_F(LiveQueries, AQueryOfOneTablesColumnsIsACursorOnThatTable) {
  struct TLiveCase {
    const char16_t* Sql;
    bool Live;
    std::vector<std::string> Rows;  // in the cursor's order
  };
  const TLiveCase cases[] = {
      {u"SELECT Age AS Years, ID FROM P WHERE Age >= 20 ORDER BY ID", true, {"20|2", "30|3", "40|4"}},
      {u"SELECT ID FROM P ORDER BY ID", true, {"1", "2", "3", "4"}},
      {u"SELECT Q.Age FROM P Q WHERE Q.ID = 4", true, {"40"}},
      {u"SELECT ID + 1 FROM P WHERE ID = 1", true, {"2"}},
      {u"SELECT COUNT(*) FROM P", false, {"4"}},
      {u"SELECT P.ID FROM P, T2 WHERE P.ID = T2.X ORDER BY P.ID", false, {"2", "4"}},
      {u"SELECT ID FROM P WHERE ID > (SELECT MIN(X) FROM T1) ORDER BY ID", true, {"2", "3", "4"}},
  };
  for (const TLiveCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(c.Sql);
    std::unique_ptr<TCVLQueryManager> manager = LiveManager(*statement);
    std::unique_ptr<TCVLLocalCursor> cursor = Open(*manager);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(manager->GetLiveResult(), c.Live);
    EXPECT_EQ(Rows(*cursor), c.Rows);
    EXPECT_EQ(manager->GetAffectedRowCount(), static_cast<int32_t>(c.Rows.size()));
    if (c.Live) {
      EXPECT_EQ(manager->GetResultTable(), nullptr);
      EXPECT_EQ(&cursor->GetTableManager(), &Sales->OpenTableManager(u"", u"P", false));
      Sales->OpenTableManager(u"", u"P", false).Close(false, true, true);
    }
    manager->SetWantLiveResult(false);
  }
  // The names the cursor shows are the select list's.
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT Age AS Years, ID FROM P");
  std::unique_ptr<TCVLQueryManager> manager = LiveManager(*statement);
  std::unique_ptr<TCVLLocalCursor> cursor = Open(*manager);
  ASSERT_EQ(cursor->GetCursorColumns().GetCount(), 2);
  EXPECT_EQ(cursor->GetCursorColumns().GetCursorColumn(0)->GetName(), u"Years");
  EXPECT_EQ(cursor->GetCursorColumns().GetCursorColumn(1)->GetName(), u"ID");
  // Without the wish the same query is copied.
  std::unique_ptr<TCVLQueryManager> copied = Manager(statement->GetTokens());
  copied->SetWantLiveResult(false);
  std::vector<std::string> rows = Execute(*copied);
  std::sort(rows.begin(), rows.end());
  EXPECT_FALSE(copied->GetLiveResult());
  EXPECT_EQ(rows, (std::vector<std::string>{"10|1", "20|2", "30|3", "40|4"}));
}

// The WHERE condition is a query filter on the live cursor: a row another
// cursor writes afterwards shows when it meets the condition, at the
// cursor's next move and without another execution; a constrained cursor
// refuses a row that would not meet it; clearing the cursor reference takes
// the filter off.
TEST_F(LiveQueries, TheWhereConditionFiltersTheLiveCursorAsTheTableChanges) {
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT ID, Age FROM P WHERE Age >= 25");
  std::unique_ptr<TCVLQueryManager> manager = LiveManager(*statement, true);
  manager->SetWantExecutionPlan(true);
  bool found = false;
  std::unique_ptr<TCVLLocalCursor> cursor = Open(*manager, &found);
  ASSERT_TRUE(cursor && manager->GetLiveResult());
  EXPECT_TRUE(found);
  EXPECT_EQ(manager->GetResultCursorReference(), cursor.get());
  std::vector<std::string> rows = Rows(*cursor);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"3|30", "4|40"}));
  const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
  for (const char* line :
       {"\r\nSource Tables\r\n", "\r\nP: 4 rows\r\n", "\r\nThe result set was sensitive\r\n",
        "\r\nThe following filter condition was applied to the P table:\r\n", "\r\n2 row(s) returned in "})
    EXPECT_NE(plan.find(line), std::string::npos) << line << "\n" << plan;
  EXPECT_EQ(plan.find("insensitive"), std::string::npos) << plan;

  Insert(u"P", {{5, 50}, {6, 5}});
  rows = Rows(*cursor);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"3|30", "4|40", "5|50"}));
  EXPECT_EQ(cursor->GetRowCount(), 3);

  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->InitializeRow(*row);
  row->GetValues().GetItem(1)->SetAsInteger(7);
  row->GetValues().GetItem(2)->SetAsInteger(1);
  row->GetValues().SetModified(true);
  EXPECT_EQ(test::CatchCVL([&] { cursor->Insert(*row); }).GetErrorCode(), 1009);

  // Executed again: the change is reported once; the new cursor has a
  // filter of its own, the earlier one keeps its own.
  std::unique_ptr<TCVLLocalCursor> again = Open(*manager, &found);
  EXPECT_TRUE(found);
  again = Open(*manager, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Rows(*again).size(), 3u);
  EXPECT_EQ(Rows(*cursor).size(), 3u);
  manager->SetResultCursorReference(nullptr);
  EXPECT_EQ(Rows(*again).size(), 6u);
  EXPECT_EQ(Rows(*cursor).size(), 3u);
}

// ---- Another process ----

class SharedTableQueries : public QueryManager {
 protected:
  SharedTableQueries() : QueryManager(true) { CreateTable(u"T1", {u"X"}, {{1}, {2}, {3}}); }

  /// Runs Write in another process, on a cursor of Table there and a row
  /// made for it, and waits for that process to end.
  void WriteInOtherProcess(const std::u16string& Table,
                           const std::function<void(TCVLLocalCursor&, TCVLCursorRow&)>& Write) {
    const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
    test::TChild other([&](test::TChild& Self) {
      test::TOtherProcessSession admin(configPath, u"Sales");
      TCVLLocalCursor writer(admin.Database->OpenTableManager(u"", Table, false), Table, false, false);
      std::unique_ptr<TCVLCursorRow> row = writer.CreateRow(false);
      Write(writer, *row);
      Self.Report('W');
    });
    ASSERT_EQ(other.AwaitReport(), 'W');
    EXPECT_EQ(other.Join(), 0);
  }

  /// Inserts a row of Values (its columns from the first on) through Writer.
  static void InsertValues(TCVLLocalCursor& Writer, TCVLCursorRow& Row, const std::vector<int32_t>& Values) {
    Writer.InitializeRow(Row);
    for (size_t i = 0; i < Values.size(); ++i)
      Row.GetValues().GetItem(static_cast<int32_t>(i) + 1)->SetAsInteger(Values[i]);
    Row.GetValues().SetModified(true);
    if (!Writer.Insert(Row)) throw std::runtime_error("insert");
  }
};

// A static result is the state of the tables at its execution: moves after
// another process inserted, updated and deleted rows still show exactly
// the rows it was built with, each whole; the next execution sees the
// changes and builds the result anew.
TEST_F(SharedTableQueries, AStaticResultKeepsTheStateAtItsExecutionWhileAnotherProcessWrites) {
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT X, X * 10 FROM T1");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  manager->SetWantLiveResult(false);
  std::unique_ptr<TCVLLocalCursor> cursor;
  bool found = false;
  ASSERT_TRUE(manager->Execute(true, u"Result", true, false, cursor, found, false));
  ASSERT_TRUE(cursor);
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  auto current = [&] {
    cursor->GetCurrentRow(*row, false);
    TCVLRowValues& values = row->GetValues();
    return UTF16ToUTF8(values.GetItem(1)->GetAsString() + u"|" + values.GetItem(2)->GetAsString());
  };
  cursor->First();
  std::vector<std::string> seen{current()};

  ASSERT_NO_FATAL_FAILURE(WriteInOtherProcess(u"T1", [](TCVLLocalCursor& Writer, TCVLCursorRow& Changed) {
    InsertValues(Writer, Changed, {4});
    Writer.First();
    Writer.Next();
    Writer.GetCurrentRow(Changed, true);
    Changed.GetValues().GetItem(1)->SetAsInteger(20);
    Changed.GetValues().GetRowValue(1).SetModified(true);
    Changed.GetValues().MarkModified();
    if (!Writer.Update(Changed)) throw std::runtime_error("update");
    Writer.Next();
    Writer.GetCurrentRow(Changed, false);
    if (!Writer.Delete(Changed)) throw std::runtime_error("delete");
  }));
  for (cursor->Next(); !cursor->GetEOF(); cursor->Next()) seen.push_back(current());
  EXPECT_EQ(seen, (std::vector<std::string>{"1|10", "2|20", "3|30"}));
  cursor.reset();

  std::vector<std::string> rows = Execute(*manager, &found);
  std::sort(rows.begin(), rows.end());
  EXPECT_TRUE(found);
  EXPECT_EQ(rows, (std::vector<std::string>{"1|10", "20|200", "4|40"}));
}

// A kept join result is checked against its tables, and built again when
// one changed, under one read lock of each: an unchanged execution keeps
// the result, another process's insert shows at the next execution, and
// every execution gives back every read lock it took, also with a
// sub-query that reads a FROM table again inside the walk.
TEST_F(SharedTableQueries, AKeptJoinIsCheckedAndBuiltAgainUnderOneHoldAndGivesItsLocksBack) {
  CreateTable(u"J", {u"X", u"Y"}, {{1, 100}, {3, 300}}, {u"X"});
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"SELECT T1.X, J.Y FROM T1 INNER JOIN J ON T1.X = J.X WHERE T1.X IN (SELECT X FROM J)");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  manager->SetWantLiveResult(false);
  ASSERT_EQ(manager->GetNumReferencedTableManagers(), 2);
  const auto readLocked = [&] {
    std::vector<std::u16string> locked;
    for (int32_t i = 0; i < manager->GetNumReferencedTableManagers(); ++i) {
      TCVLVirtualTableManager* table = manager->GetReferencedTableManager(i);
      if (table->GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked))
        locked.push_back(table->GetSchemaObject()->GetName());
    }
    return locked;
  };
  const auto sorted = [&](bool ExpectFound) {
    bool found = !ExpectFound;
    std::vector<std::string> rows = Execute(*manager, &found);
    EXPECT_EQ(found, ExpectFound);
    EXPECT_EQ(readLocked(), std::vector<std::u16string>{});
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(sorted(true), (std::vector<std::string>{"1|100", "3|300"}));
  EXPECT_EQ(sorted(false), (std::vector<std::string>{"1|100", "3|300"}));

  ASSERT_NO_FATAL_FAILURE(WriteInOtherProcess(u"J", [](TCVLLocalCursor& Writer, TCVLCursorRow& Added) {
    InsertValues(Writer, Added, {2, 200});
  }));
  EXPECT_EQ(sorted(true), (std::vector<std::string>{"1|100", "2|200", "3|300"}));
  EXPECT_EQ(sorted(false), (std::vector<std::string>{"1|100", "2|200", "3|300"}));
}

// A prepared query with a parameter builds its result again at every
// execution, into the same result table and cursor parts: after another
// process changed a row and added one, the next executions answer the
// table as it is now, for another value and for the value read before.
TEST_F(SharedTableQueries, APreparedQueryWithAParameterAnswersAnotherProcesssChangesAtItsNextExecution) {
  CreateTable(u"P", {u"ID", u"V"}, {{1, 10}, {2, 20}, {3, 30}}, {u"ID"});
  TCVLStatementManager* statement = Sales->PrepareStatement(u"SELECT V, ID FROM P WHERE ID = ?");
  statement->SetWantLiveResult(false);
  TCVLValue& id = *statement->GetParamValues().GetItem(0);
  const auto value = [&](int32_t Id) {
    id.SetAsInteger(Id);
    TCVLCursor* result = statement->Execute();
    if (result == nullptr) return std::string("no cursor");
    std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
    result->First();
    std::string answer = "none";
    if (!result->GetEOF()) {
      result->GetCurrentRow(*row, false);
      answer = UTF16ToUTF8(TCVLQueryManager::ResultColumnValue(*row, 0)->GetAsString());
    }
    row.reset();
    Sales->FreePreparedObject(Sales->GetCursors(), result);
    return answer;
  };
  EXPECT_EQ(value(1), "10");
  EXPECT_EQ(value(4), "none");

  ASSERT_NO_FATAL_FAILURE(WriteInOtherProcess(u"P", [](TCVLLocalCursor& Writer, TCVLCursorRow& Changed) {
    Writer.First();  // ID 1
    Writer.GetCurrentRow(Changed, true);
    Changed.GetValues().GetItem(2)->SetAsInteger(11);
    Changed.GetValues().MarkModified();
    if (!Writer.Update(Changed)) throw std::runtime_error("update");
    InsertValues(Writer, Changed, {4, 40});
  }));
  EXPECT_EQ(value(2), "20");
  EXPECT_EQ(value(1), "11");
  EXPECT_EQ(value(4), "40");
  EXPECT_EQ(value(3), "30");
  Sales->FreeStatementManager(statement);
}

// A live result is the table as it is: after another process inserted,
// updated and deleted rows, the cursor's next moves show the rows that meet
// the WHERE condition now, each whole (Y is always X * 10, and an update
// changes both in one write).
TEST_F(SharedTableQueries, ALiveResultShowsAnotherProcesssChangesAtItsNextMoves) {
  CreateTable(u"L", {u"X", u"Y"}, {{1, 10}, {2, 20}, {3, 30}}, {u"X"});
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"SELECT X, Y FROM L WHERE X >= 2");
  std::unique_ptr<TCVLQueryManager> manager = Manager(statement->GetTokens());
  manager->SetWantLiveResult(true);
  std::unique_ptr<TCVLLocalCursor> cursor;
  bool found = false;
  ASSERT_TRUE(manager->Execute(true, u"Result", true, false, cursor, found, false));
  ASSERT_TRUE(cursor && manager->GetLiveResult());
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->First();
  EXPECT_EQ(CurrentRow(*cursor, *row), "2|20");

  ASSERT_NO_FATAL_FAILURE(WriteInOtherProcess(u"L", [](TCVLLocalCursor& Writer, TCVLCursorRow& Changed) {
    InsertValues(Writer, Changed, {4, 40});
    Writer.First();  // X = 1 comes to meet the condition
    Writer.GetCurrentRow(Changed, true);
    Changed.GetValues().GetItem(1)->SetAsInteger(5);
    Changed.GetValues().GetItem(2)->SetAsInteger(50);
    Changed.GetValues().MarkModified();
    if (!Writer.Update(Changed)) throw std::runtime_error("update");
    Writer.Next();
    Writer.Next();  // X = 3 goes
    Writer.GetCurrentRow(Changed, false);
    if (!Writer.Delete(Changed)) throw std::runtime_error("delete");
  }));
  std::vector<std::string> seen;
  for (cursor->First(); !cursor->GetEOF(); cursor->Next()) seen.push_back(CurrentRow(*cursor, *row));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"2|20", "4|40", "5|50"}));
  EXPECT_EQ(cursor->GetRowCount(), 3);
}

}  // namespace
}  // namespace cvl
