// Joins of many tables against SQLite: the same schema, data and SQL text on
// both sides, each query prepared, run and read to its end (ours: a local
// session's statements and result cursors; SQLite: sqlite3_prepare_v2 and
// step). Every query is new to both sides, so nothing is reused.
//
// - Chain: 64 tables t1..t64 (aN INTEGER, bN INTEGER, xN VARCHAR(40)) of 10
//   rows each, aN 1 to 10, bN a scrambled 1 to 10, no indexes. A query over
//   N of them (4, 8, 16, 32, 64) joins each table to one named before it by
//   an equality "aP = bQ" (either way round), one table also filtered by
//   "aR = constant"; the FROM order and the conditions are shuffled, and the
//   select list names the xN of up to four tables. Five queries per size.
//   CVL_JOIN_BENCH_MAX_TABLES (default 64) leaves out the larger sizes.
// - Filtered7: seven tables of 100 rows with indexes on col0 and col3, each
//   narrowed by its own IN list or equality, two of them joined by
//   equalities and the rest cross joined: 504 rows.
// - Shapes: six tables t1..t6 of 200 rows (a INTEGER 1 to 200, b and c
//   INTEGER drawn from 1 to 200 with a fixed seed, s VARCHAR(20)), no
//   indexes, and two views that are left outer joins of them. Each shape is
//   one query (its text for SQLite has LIMIT in place of RANGE): FROM lists
//   of four and three tables cut by RANGE, six tables with OR and BETWEEN
//   cut by RANGE, chains of three and four left outer joins over the views
//   with < and OR in ON, an empty inner join before a left outer join to a
//   view, and a left outer join to a view by <.
// - ViewShapes: t (id INTEGER NOT NULL, a INTEGER, b INTEGER, id the
//   primary key) of 120 rows (i, i MOD 15, i MOD 17) and u (id INTEGER NOT
//   NULL, s VARCHAR(5), id the primary key) of 200 rows (i, 'x' and the
//   digit i MOD 7); v a left outer join of t with itself by a
//   non-equality, w v left outer joined to u. Each shape is one query over
//   them: w joined to t and then left outer joined on a condition of the
//   joined table alone (once with COUNT(DISTINCT), once with OR), a left
//   outer join whose target drives a join of its own (a RIGHT OUTER JOIN
//   turned round: the view w driving u, and t driving w), EXISTS over a
//   view in an ON condition, NOT EXISTS over a left outer join, EXCEPT and
//   INTERSECT over a derived table and joined views, IN over a correlated
//   DISTINCT sub-query, and a correlated scalar sub-query over w.
//
// Both sides must give the same rows (compared sorted; a difference aborts).
// Each query runs CVL_JOIN_BENCH_REPEAT times on each side (default 3), each
// time prepared anew; query_s is the mean time of one run, ratio ours over
// SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_setup.h"
#include "foundation/cvlerror.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int32_t kChainTables = 64;
constexpr int32_t kChainRows = 10;
constexpr int32_t kChainQueries = 5;
constexpr int32_t kFilteredRows = 100;

int32_t MaxTables() {
  const char* text = std::getenv("CVL_JOIN_BENCH_MAX_TABLES");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value >= 2 && value <= kChainTables ? static_cast<int32_t>(value) : kChainTables;
}

// Runs of each query on each side: CVL_JOIN_BENCH_REPEAT, or 3.
int32_t Repeat() {
  const char* text = std::getenv("CVL_JOIN_BENCH_REPEAT");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value >= 1 && value <= 100000 ? static_cast<int32_t>(value) : 3;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string TempFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "cvljoinbenchXXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  return folder;
}

// ---- The data and the queries ------------------------------------------------------------------

/// The statements that make the tables and their rows, the same text on both sides.
std::vector<std::string> ChainSchema() {
  std::vector<std::string> statements;
  std::mt19937 random(103);
  for (int32_t t = 1; t <= kChainTables; ++t) {
    const std::string n = std::to_string(t);
    statements.push_back("CREATE TABLE t" + n + " (a" + n + " INTEGER, b" + n + " INTEGER, x" + n +
                         " VARCHAR(40))");
    std::vector<int32_t> b(kChainRows);
    for (int32_t i = 0; i < kChainRows; ++i) b[i] = i + 1;
    std::shuffle(b.begin(), b.end(), random);
    for (int32_t i = 1; i <= kChainRows; ++i)
      statements.push_back("INSERT INTO t" + n + " VALUES (" + std::to_string(i) + ", " +
                           std::to_string(b[i - 1]) + ", 'table t" + n + " row " + std::to_string(i) + "')");
  }
  return statements;
}

std::string ChainQuery(int32_t Tables, std::mt19937& Random) {
  std::vector<int32_t> all(kChainTables);
  for (int32_t i = 0; i < kChainTables; ++i) all[i] = i + 1;
  std::shuffle(all.begin(), all.end(), Random);
  std::vector<int32_t> chosen(all.begin(), all.begin() + Tables);
  std::vector<std::string> conditions;
  for (int32_t i = 1; i < Tables; ++i) {
    const int32_t earlier = chosen[std::uniform_int_distribution<int32_t>(0, i - 1)(Random)];
    const std::string p = std::to_string(chosen[i]), q = std::to_string(earlier);
    conditions.push_back(Random() % 2 == 0 ? "a" + p + "=b" + q : "a" + q + "=b" + p);
  }
  const int32_t filtered = chosen[std::uniform_int_distribution<int32_t>(0, Tables - 1)(Random)];
  conditions.push_back("a" + std::to_string(filtered) + "=" +
                       std::to_string(std::uniform_int_distribution<int32_t>(1, kChainRows)(Random)));
  std::shuffle(conditions.begin(), conditions.end(), Random);
  std::vector<int32_t> from = chosen;
  std::shuffle(from.begin(), from.end(), Random);
  std::string sql = "SELECT ";
  for (int32_t i = 0; i < std::min(Tables, 4); ++i)
    sql += (i > 0 ? "," : "") + std::string("x") + std::to_string(chosen[i]);
  sql += " FROM ";
  for (size_t i = 0; i < from.size(); ++i)
    sql += (i > 0 ? "," : "") + std::string("t") + std::to_string(from[i]);
  sql += " WHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i > 0 ? " AND " : "") + conditions[i];
  return sql;
}

std::vector<std::string> FilteredSchema() {
  std::vector<std::string> statements;
  for (int32_t t = 0; t < 7; ++t) {
    const std::string n = "tab" + std::to_string(t);
    statements.push_back("CREATE TABLE " + n +
                         " (pk INTEGER PRIMARY KEY, col0 INTEGER, col1 DOUBLE PRECISION, col2 VARCHAR(20), "
                         "col3 INTEGER, col4 DOUBLE PRECISION)");
    statements.push_back("CREATE INDEX " + n + "_0 ON " + n + " (col0)");
    statements.push_back("CREATE INDEX " + n + "_3 ON " + n + " (col3)");
    for (int32_t pk = 0; pk < kFilteredRows; ++pk) {
      const int32_t col0 = pk % 50;
      const int32_t col3 = (pk * 7 + t) % kFilteredRows;
      statements.push_back("INSERT INTO " + n + " VALUES (" + std::to_string(pk) + ", " +
                           std::to_string(col0) + ", " + std::to_string(pk) + ".5, 'row " +
                           std::to_string(pk) + "', " + std::to_string(col3) + ", " +
                           std::to_string((pk * 13) % 97) + ".25)");
    }
  }
  return statements;
}

// 2 * 3 * 7 * 2 * 3 * 2 rows of the six filtered tables; tab6 meets each
// row of tab5 once (its col3 is tab5's plus one).
const char* const kFilteredQuery =
    "SELECT tab0.pk, tab1.pk, tab2.pk, tab3.pk, tab4.pk, tab5.pk, tab6.col2 "
    "FROM tab0, tab1, tab2, tab3, tab4, tab5, tab6 "
    "WHERE tab0.col0 = 5 AND tab1.col3 IN (11, 18, 25) AND tab2.col0 IN (1, 2, 3, 4, 5, 6, 7) "
    "AND tab2.col3 < 45 AND tab3.col0 = 7 AND tab4.col3 IN (4, 11, 46) AND tab5.col0 = 20 "
    "AND tab6.col0 = tab5.col0 AND tab6.col3 = tab5.col3 - 5 + 6";

constexpr int32_t kShapeRows = 200;

std::vector<std::string> ShapeSchema() {
  std::vector<std::string> statements;
  std::mt19937 random(2024);
  std::uniform_int_distribution<int32_t> value(1, kShapeRows);
  for (int32_t t = 1; t <= 6; ++t) {
    const std::string n = "t" + std::to_string(t);
    statements.push_back("CREATE TABLE " + n + " (a INTEGER, b INTEGER, c INTEGER, s VARCHAR(20))");
    for (int32_t a = 1; a <= kShapeRows; ++a)
      statements.push_back("INSERT INTO " + n + " VALUES (" + std::to_string(a) + ", " +
                           std::to_string(value(random)) + ", " + std::to_string(value(random)) + ", 'r" +
                           std::to_string(value(random)) + "')");
  }
  statements.push_back(
      "CREATE VIEW j AS SELECT t5.a AS c0, t6.b AS c1 FROM t5 LEFT OUTER JOIN t6 ON t5.b = t6.a");
  statements.push_back(
      "CREATE VIEW k AS SELECT t4.a AS c0, t3.c AS c1 FROM t4 LEFT OUTER JOIN t3 ON t4.c = t3.a AND t3.b < "
      "100");
  return statements;
}

/// One query of the shapes: our text and SQLite's.
struct TShape {
  const char* Ours;
  const char* SQLite;
};

const TShape kShapes[] = {
    // 0: four tables in a FROM list, equalities, ordered and cut
    {"SELECT t1.a, t2.b, t4.c FROM t1, t2, t3, t4 WHERE t1.b = t2.a AND t2.c = t3.a AND t3.b = t4.a "
     "ORDER BY 1, 2, 3 RANGE 1 TO 5",
     "SELECT t1.a, t2.b, t4.c FROM t1, t2, t3, t4 WHERE t1.b = t2.a AND t2.c = t3.a AND t3.b = t4.a "
     "ORDER BY 1, 2, 3 LIMIT 5"},
    // 1: the same over three tables
    {"SELECT t1.a, t2.b, t3.c FROM t1, t2, t3 WHERE t1.b = t2.a AND t2.c = t3.a ORDER BY 1, 2, 3 RANGE 1 TO "
     "5",
     "SELECT t1.a, t2.b, t3.c FROM t1, t2, t3 WHERE t1.b = t2.a AND t2.c = t3.a ORDER BY 1, 2, 3 LIMIT 5"},
    // 2: six tables, OR and BETWEEN across tables, ordered and cut
    {"SELECT t1.a, t3.b, t6.c FROM t1, t2, t3, t4, t5, t6 WHERE t1.b = t2.a AND (t2.c = t3.a OR t2.b = t3.c) "
     "AND t3.b = t4.a AND t4.c BETWEEN t5.a AND t5.a + 1 AND t5.b = t6.a AND (t6.c < 50 OR t1.c > 150) "
     "AND t1.c BETWEEN 20 AND 180 ORDER BY 1, 2, 3 RANGE 1 TO 5",
     "SELECT t1.a, t3.b, t6.c FROM t1, t2, t3, t4, t5, t6 WHERE t1.b = t2.a AND (t2.c = t3.a OR t2.b = t3.c) "
     "AND t3.b = t4.a AND t4.c BETWEEN t5.a AND t5.a + 1 AND t5.b = t6.a AND (t6.c < 50 OR t1.c > 150) "
     "AND t1.c BETWEEN 20 AND 180 ORDER BY 1, 2, 3 LIMIT 5"},
    // 3: three left outer joins over views that are left outer joins
    {"SELECT x.a, y.c1, z.c1, w.s FROM t1 x LEFT OUTER JOIN j y ON y.c0 = x.b AND y.c1 < x.c "
     "LEFT OUTER JOIN k z ON z.c0 = y.c1 OR z.c1 = x.a LEFT OUTER JOIN t2 w ON w.a = z.c1",
     "SELECT x.a, y.c1, z.c1, w.s FROM t1 x LEFT OUTER JOIN j y ON y.c0 = x.b AND y.c1 < x.c "
     "LEFT OUTER JOIN k z ON z.c0 = y.c1 OR z.c1 = x.a LEFT OUTER JOIN t2 w ON w.a = z.c1"},
    // 4: four of them
    {"SELECT x.a, y.c1, z.c1, w.s, v.c0 FROM t1 x LEFT OUTER JOIN j y ON y.c0 = x.b AND y.c1 < x.c "
     "LEFT OUTER JOIN k z ON z.c0 = y.c1 OR z.c1 = x.a LEFT OUTER JOIN t2 w ON w.a = z.c1 "
     "LEFT OUTER JOIN j v ON v.c1 = w.b AND v.c0 < x.a",
     "SELECT x.a, y.c1, z.c1, w.s, v.c0 FROM t1 x LEFT OUTER JOIN j y ON y.c0 = x.b AND y.c1 < x.c "
     "LEFT OUTER JOIN k z ON z.c0 = y.c1 OR z.c1 = x.a LEFT OUTER JOIN t2 w ON w.a = z.c1 "
     "LEFT OUTER JOIN j v ON v.c1 = w.b AND v.c0 < x.a"},
    // 5: an empty inner join before a left outer join to a view
    {"SELECT x.a, y.a, z.c1 FROM t1 x INNER JOIN t2 y ON x.b = y.a AND x.s < x.s "
     "LEFT OUTER JOIN j z ON x.a <= z.c0",
     "SELECT x.a, y.a, z.c1 FROM t1 x INNER JOIN t2 y ON x.b = y.a AND x.s < x.s "
     "LEFT OUTER JOIN j z ON x.a <= z.c0"},
    // 6: a left outer join to a view by <
    {"SELECT x.a, y.c1 FROM t1 x LEFT OUTER JOIN j y ON x.a < y.c0",
     "SELECT x.a, y.c1 FROM t1 x LEFT OUTER JOIN j y ON x.a < y.c0"},
};

constexpr int32_t kViewTableRows = 120;
constexpr int32_t kViewLookupRows = 200;

std::vector<std::string> ViewSchema() {
  std::vector<std::string> statements;
  statements.push_back("CREATE TABLE t (id INTEGER NOT NULL, a INTEGER, b INTEGER, PRIMARY KEY (id))");
  statements.push_back("CREATE TABLE u (id INTEGER NOT NULL, s VARCHAR(5), PRIMARY KEY (id))");
  for (int32_t i = 1; i <= kViewTableRows; ++i)
    statements.push_back("INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(i % 15) + ", " +
                         std::to_string(i % 17) + ")");
  for (int32_t i = 1; i <= kViewLookupRows; ++i)
    statements.push_back("INSERT INTO u VALUES (" + std::to_string(i) + ", 'x" + std::to_string(i % 7) +
                         "')");
  statements.push_back(
      "CREATE VIEW v AS SELECT z1.id AS c0, z2.a AS c1 FROM t AS z1 LEFT OUTER JOIN t AS z2 ON z1.id > z2.a "
      "AND z2.b BETWEEN 3 AND 13");
  statements.push_back(
      "CREATE VIEW w AS SELECT v.c1 AS c0, v.c0 AS c1, u.s AS c2 FROM v LEFT OUTER JOIN u ON v.c1 = u.id");
  return statements;
}

const TShape kViewShapes[] = {
    // 0: a view of a view joined to a table, then a left outer join whose
    // ON condition reads only its own table (13,575,120 combinations)
    {"SELECT COUNT(DISTINCT w.c1) FROM w INNER JOIN t AS y ON w.c0 = y.a LEFT OUTER JOIN u AS z ON z.id >= 6",
     "SELECT COUNT(DISTINCT w.c1) FROM w INNER JOIN t AS y ON w.c0 = y.a LEFT OUTER JOIN u AS z ON z.id >= "
     "6"},
    // 1: the same, the left outer join by an OR
    {"SELECT COUNT(*), MAX(z.s) FROM w INNER JOIN t AS y ON w.c0 = y.a LEFT OUTER JOIN u AS z ON z.id = y.b "
     "OR z.id = w.c1",
     "SELECT COUNT(*), MAX(z.s) FROM w INNER JOIN t AS y ON w.c0 = y.a LEFT OUTER JOIN u AS z ON z.id = y.b "
     "OR z.id = w.c1"},
    // 2: a left outer join whose target drives a join of its own (a view)
    {"SELECT x.id, y.c1, z.s FROM w AS y INNER JOIN u AS z ON z.id = y.c1 RIGHT OUTER JOIN t AS x ON y.c0 = "
     "x.b AND y.c1 < x.a",
     "SELECT x.id, y.c1, z.s FROM w AS y INNER JOIN u AS z ON z.id = y.c1 RIGHT OUTER JOIN t AS x ON y.c0 = "
     "x.b AND y.c1 < x.a"},
    // 3: EXISTS over a view in an ON condition over views
    {"SELECT COUNT(*), COUNT(w.c2) FROM v AS x INNER JOIN w ON w.c1 = x.c0 AND EXISTS (SELECT 1 FROM v AS q "
     "WHERE q.c0 = w.c0) WHERE x.c1 = 3",
     "SELECT COUNT(*), COUNT(w.c2) FROM v AS x INNER JOIN w ON w.c1 = x.c0 AND EXISTS (SELECT 1 FROM v AS q "
     "WHERE q.c0 = w.c0) WHERE x.c1 = 3"},
    // 4: NOT EXISTS over a left outer join inside the sub-query
    {"SELECT y.id FROM t AS y WHERE NOT EXISTS (SELECT 1 FROM t AS p LEFT OUTER JOIN u AS q ON q.id = p.b "
     "WHERE p.id = y.a AND q.s = 'x3')",
     "SELECT y.id FROM t AS y WHERE NOT EXISTS (SELECT 1 FROM t AS p LEFT OUTER JOIN u AS q ON q.id = p.b "
     "WHERE p.id = y.a AND q.s = 'x3')"},
    // 5: EXCEPT and INTERSECT over a derived table and joined views
    {"SELECT d.c0 FROM (SELECT y.a AS c0 FROM t AS y WHERE y.b < 10) AS d EXCEPT SELECT w.c0 FROM w INNER "
     "JOIN t AS y ON w.c0 = y.id INTERSECT SELECT v.c1 FROM v",
     "SELECT d.c0 FROM (SELECT y.a AS c0 FROM t AS y WHERE y.b < 10) AS d EXCEPT SELECT * FROM (SELECT w.c0 "
     "FROM w INNER JOIN t AS y ON w.c0 = y.id INTERSECT SELECT v.c1 FROM v)"},
    // 6: IN over a correlated DISTINCT sub-query in WHERE of a view join
    {"SELECT w.c1, y.id FROM w INNER JOIN t AS y ON w.c0 = y.a WHERE w.c1 < 20 AND y.b IN (SELECT DISTINCT "
     "p.b FROM t AS p WHERE p.a = w.c0)",
     "SELECT w.c1, y.id FROM w INNER JOIN t AS y ON w.c0 = y.a WHERE w.c1 < 20 AND y.b IN (SELECT DISTINCT "
     "p.b FROM t AS p WHERE p.a = w.c0)"},
    // 7: a correlated scalar sub-query over a join view
    {"SELECT y.id, (SELECT COUNT(*) FROM w WHERE w.c0 = y.a) FROM t AS y",
     "SELECT y.id, (SELECT COUNT(*) FROM w WHERE w.c0 = y.a) FROM t AS y"},
    // 8: a left outer join whose target drives a join to a view
    {"SELECT COUNT(*), COUNT(z.c2) FROM t AS y INNER JOIN w AS z ON z.c1 = y.id RIGHT OUTER JOIN t AS x ON "
     "y.a = x.b",
     "SELECT COUNT(*), COUNT(z.c2) FROM t AS y INNER JOIN w AS z ON z.c1 = y.id RIGHT OUTER JOIN t AS x ON "
     "y.a = x.b"},
};

// ---- Ours ---------------------------------------------------------------------------------------

class TOurs {
 public:
  explicit TOurs(const std::string& Folder) : FDatabase(Folder) {}

  void Run(const std::string& Sql) {
    TCVLLocalDatabaseManager& database = FDatabase.Manager();
    TCVLStatementManager* statement = database.PrepareStatement(UTF8ToUTF16(Sql));
    statement->SetWantLiveResult(false);
    TCVLCursor* result = statement->Execute();
    if (result != nullptr) database.FreePreparedObject(database.GetCursors(), result);
    database.FreeStatementManager(statement);
  }

  /// The tables are made outside a transaction, their rows in one.
  void RunAll(const std::vector<std::string>& Statements) {
    for (const std::string& sql : Statements)
      if (sql.rfind("CREATE", 0) == 0) Run(sql);
    FDatabase.Manager().StartTransaction({}, -1);
    for (const std::string& sql : Statements)
      if (sql.rfind("CREATE", 0) != 0) Run(sql);
    FDatabase.Manager().Commit(false, false);
  }

  /// The rows of a query, each its columns' texts joined by '|'.
  std::vector<std::string> Query(const std::string& Sql) {
    TCVLLocalDatabaseManager& database = FDatabase.Manager();
    TCVLStatementManager* statement = database.PrepareStatement(UTF8ToUTF16(Sql));
    statement->SetWantLiveResult(false);
    TCVLCursor* cursor = statement->Execute();
    if (cursor == nullptr) std::abort();
    std::vector<std::string> rows;
    {
      std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
      TCVLRowValues& values = row->GetValues();
      std::vector<int32_t> visible;
      for (int32_t i = 0; i < values.GetCount(); ++i)
        if (!values.GetRowValue(i).GetColumn().GetHidden()) visible.push_back(i);
      for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
        cursor->GetCurrentRow(*row, false);
        std::string text;
        for (const int32_t i : visible) {
          const TCVLValue& value = *values.GetItem(i);
          text += (value.GetNull() ? std::string("NULL") : UTF16ToUTF8(value.GetAsString())) + "|";
        }
        rows.push_back(std::move(text));
      }
    }
    database.FreePreparedObject(database.GetCursors(), cursor);
    database.FreeStatementManager(statement);
    return rows;
  }

 private:
  bench::TBenchDatabase FDatabase;
};

// ---- SQLite ---------------------------------------------------------------------------------------

class TSQLite {
 public:
  explicit TSQLite(const std::string& Folder) {
    if (sqlite3_open((Folder + "/join.db").c_str(), &FDb) != SQLITE_OK) std::abort();
    Exec("PRAGMA synchronous=OFF");
  }
  ~TSQLite() { sqlite3_close(FDb); }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;

  void Exec(const std::string& Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "SQLite: %s\n", error != nullptr ? error : "?");
      std::abort();
    }
  }

  void RunAll(const std::vector<std::string>& Statements) {
    Exec("BEGIN");
    for (const std::string& sql : Statements) Exec(sql);
    Exec("COMMIT");
  }

  std::vector<std::string> Query(const std::string& Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
    std::vector<std::string> rows;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string text;
      for (int i = 0; i < columns; ++i) {
        const unsigned char* value = sqlite3_column_text(statement, i);
        text += (value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string("NULL")) +
                "|";
      }
      rows.push_back(std::move(text));
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

// ---- The runs -------------------------------------------------------------------------------------

/// Runs every query on both sides, checks their rows and reports the time
/// per query.
/// A query's text for us and for SQLite.
using TQueryPair = std::pair<std::string, std::string>;

std::vector<TQueryPair> SameText(const std::vector<std::string>& Queries) {
  std::vector<TQueryPair> pairs;
  for (const std::string& sql : Queries) pairs.emplace_back(sql, sql);
  return pairs;
}

template <typename TSetup>
void Compare(benchmark::State& State, const std::vector<std::string>& Schema,
             const std::vector<TQueryPair>& Queries, TSetup&& Normalize) {
  for (auto _ : State) {
    const std::string folder = TempFolder();
    double ours = 0, theirs = 0;
    size_t rows = 0;
    {
      TOurs us(folder);
      TSQLite sqlite(folder);
      try {
        us.RunAll(Schema);
      } catch (const ECVLException& error) {
        std::fprintf(stderr, "join_bench: error %d: %s\n", error.GetErrorCode(),
                     UTF16ToUTF8(error.GetErrorMsg()).c_str());
        std::abort();
      }
      sqlite.RunAll(Schema);
      for (const auto& [sql, sqliteSql] : Queries) {
        std::vector<std::string> mine, other;
        auto start = Clock::now();
        try {
          for (int32_t run = 0; run < Repeat(); ++run) mine = us.Query(sql);
        } catch (const ECVLException& error) {
          std::fprintf(stderr, "join_bench: error %d: %s\n  in %s\n", error.GetErrorCode(),
                       UTF16ToUTF8(error.GetErrorMsg()).c_str(), sql.c_str());
          std::abort();
        }
        ours += Seconds(start);
        start = Clock::now();
        for (int32_t run = 0; run < Repeat(); ++run) other = sqlite.Query(sqliteSql);
        theirs += Seconds(start);
        Normalize(mine);
        Normalize(other);
        std::sort(mine.begin(), mine.end());
        std::sort(other.begin(), other.end());
        if (mine != other) {
          std::fprintf(stderr, "join_bench: the two sides differ (%zu against %zu rows) in\n  %s\n",
                       mine.size(), other.size(), sql.c_str());
          std::abort();
        }
        rows += mine.size();
      }
    }
    std::filesystem::remove_all(folder);
    const double count = static_cast<double>(Queries.size()) * Repeat();
    State.counters["query_s"] = ours / count;
    State.counters["sqlite_query_s"] = theirs / count;
    State.counters["ratio"] = ours / theirs;
    State.counters["rows"] = static_cast<double>(rows) / static_cast<double>(Queries.size());
  }
}

void BM_JoinChain(benchmark::State& State) {
  const auto tables = static_cast<int32_t>(State.range(0));
  if (tables > MaxTables()) {
    State.SkipWithError("left out (CVL_JOIN_BENCH_MAX_TABLES)");
    for (auto _ : State) {
    }
    return;
  }
  std::mt19937 random(static_cast<uint32_t>(tables));
  std::vector<std::string> queries;
  for (int32_t i = 0; i < kChainQueries; ++i) queries.push_back(ChainQuery(tables, random));
  Compare(State, ChainSchema(), SameText(queries), [](std::vector<std::string>&) {});
}
BENCHMARK(BM_JoinChain)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

void BM_JoinFiltered7(benchmark::State& State) {
  Compare(State, FilteredSchema(), SameText({kFilteredQuery}), [](std::vector<std::string>&) {});
}
BENCHMARK(BM_JoinFiltered7)->Iterations(1)->Unit(benchmark::kSecond);

void BM_JoinShape(benchmark::State& State) {
  const TShape& shape = kShapes[State.range(0)];
  Compare(State, ShapeSchema(), {{shape.Ours, shape.SQLite}}, [](std::vector<std::string>&) {});
}
BENCHMARK(BM_JoinShape)->DenseRange(0, std::size(kShapes) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JoinViewShape(benchmark::State& State) {
  const TShape& shape = kViewShapes[State.range(0)];
  Compare(State, ViewSchema(), {{shape.Ours, shape.SQLite}}, [](std::vector<std::string>&) {});
}
BENCHMARK(BM_JoinViewShape)
    ->DenseRange(0, std::size(kViewShapes) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
