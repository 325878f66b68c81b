// Join shapes over views and derived tables, timed in the engine and in
// SQLite on the same tables of 120-200 rows: the fixed shapes first, then
// random ones of the same families. Run by hand, never in CI:
//   build/<preset>/bench/cvl_shape_bench [--random N] [--seed S] [--runs R]
//       [--folder DIR] [--show] [--sql STATEMENT]
// (--sql: that statement alone)
//
// The tables t1..t4 (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8)) hold
// 120-200 rows of small numbers (a few NULLs); the views:
//   v0  t2 grouped by a (c0 the group, c1 its count, c2 its largest c);
//   w0  t3 joined to v0 (c0 = t3.id, c1 = v0.c1, c2 = t3.c);
//   j1  t1 left outer joined to itself by a non-equality;
//   j2  j1 left outer joined to t4.
// The families: a view of views as the inner side of two or three joins
// with an OR of equalities in ON; a LEFT OUTER JOIN to a view ON a
// condition of the view alone under DISTINCT; a derived EXCEPT inside an
// INTERSECT over a join of views; a correlated scalar AVG whose WHERE holds
// an IN over a view. Each statement's rows and the sum of their numbers must
// be the same on both sides (a difference is reported); a shape slower than
// 10 x SQLite and 50 ms is marked SLOW.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../bench_setup.h"
#include "foundation/cvlerror.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Since) {
  return std::chrono::duration<double>(Clock::now() - Since).count();
}

struct TAnswer {
  int64_t Rows = 0;
  double Sum = 0;
  bool operator==(const TAnswer& Other) const {
    return Rows == Other.Rows && std::fabs(Sum - Other.Sum) <= 1e-9 * std::max(1.0, std::fabs(Sum));
  }
};

const char* const kViews[] = {
    "CREATE VIEW v0 AS SELECT a AS c0, COUNT(*) AS c1, MAX(c) AS c2 FROM t2 GROUP BY a",
    "CREATE VIEW w0 AS SELECT t3.id AS c0, v0.c1 AS c1, t3.c AS c2 FROM t3 INNER JOIN v0 ON v0.c0 = t3.a",
    "CREATE VIEW j1 AS SELECT z1.id AS c0, z2.a AS c1, z2.c AS c2 FROM t1 AS z1 LEFT OUTER JOIN t1 AS z2 ON "
    "z1.id > z2.a AND z2.b BETWEEN 0 AND 2",
    "CREATE VIEW j2 AS SELECT j1.c1 AS c0, j1.c0 AS c1, t4.c AS c2 FROM j1 LEFT OUTER JOIN t4 ON j1.c1 = "
    "t4.id",
};

// The shapes of the report.
const char* const kFixed[] = {
    "SELECT DISTINCT x318.c1, 'hello', x318.c2, x318.c2 FROM w0 AS x318 INNER JOIN t3 AS x319 ON x318.c0 = "
    "x319.a LEFT OUTER JOIN t1 AS x320 ON x320.id >= NULLIF(x320.id, 6)",
    "SELECT COUNT(*) FROM t1 AS x INNER JOIN w0 AS q ON q.c0 = x.a OR q.c1 = x.b INNER JOIN v0 AS r ON r.c0 "
    "= "
    "q.c1",
    "SELECT x.id, q.c0, r.c1 FROM t1 AS x INNER JOIN w0 AS q ON q.c0 = x.id INNER JOIN v0 AS r ON r.c0 = "
    "x.a OR r.c1 = q.c1 INNER JOIN t2 AS y ON y.id = r.c1",
    "SELECT DISTINCT x.a, q.c1 FROM t1 AS x LEFT OUTER JOIN w0 AS q ON q.c1 > 2",
    "SELECT DISTINCT x.a, q.c0 FROM t2 AS x LEFT OUTER JOIN j2 AS q ON q.c1 >= 3 AND q.c0 IS NOT NULL",
    "SELECT d.r1 FROM (SELECT y.a AS r1 FROM t1 AS y EXCEPT SELECT c0 FROM v0) AS d INTERSECT SELECT q.c1 "
    "FROM w0 AS q INNER JOIN j2 AS b ON q.c0 = b.c1",
    "SELECT x.id, (SELECT AVG(CAST(y.b AS FLOAT)) FROM t2 AS y WHERE y.a = x.a AND y.b IN (SELECT c1 FROM "
    "w0)) FROM t1 AS x",
    "SELECT x.id, (SELECT AVG(CAST(y.b AS FLOAT)) FROM t2 AS y WHERE y.a = x.a AND y.id IN (SELECT q.c0 FROM "
    "j2 AS q)) FROM "
    "t3 AS x",
};

/// Random shapes of the same families.
class TShapeMaker {
 public:
  explicit TShapeMaker(uint32_t Seed) : FEngine(Seed) {}

  std::string Make() {
    switch (Below(4)) {
      case 0:
        return ViewJoins();
      case 1:
        return OuterToView();
      case 2:
        return SetChain();
      default:
        return ScalarAvg();
    }
  }

 private:
  int Below(int Count) { return static_cast<int>(FEngine() % static_cast<uint32_t>(Count)); }
  std::string Pick(const std::vector<std::string>& Items) {
    return Items[static_cast<size_t>(Below(static_cast<int>(Items.size())))];
  }
  std::string Table() { return Pick({"t1", "t2", "t3", "t4"}); }
  std::string View() { return Pick({"v0", "w0", "j1", "j2"}); }
  std::string TableColumn() { return Pick({"id", "a", "b"}); }
  std::string ViewColumn() { return Pick({"c0", "c1"}); }
  std::string Compare() { return Pick({"=", "<>", "<", ">=", "="}); }

  // A table joined to two or three views, ON an equality or an OR of two.
  std::string ViewJoins() {
    const int joins = 2 + Below(2);
    std::string from = Table() + " AS x";
    std::vector<std::string> seen = {"x"};
    for (int j = 0; j < joins; ++j) {
      const std::string alias = "q" + std::to_string(j);
      const std::string before = seen[static_cast<size_t>(Below(static_cast<int>(seen.size())))];
      const auto column = [&](const std::string& Alias) {
        return Alias + "." + (Alias == "x" ? TableColumn() : ViewColumn());
      };
      std::string on = alias + "." + ViewColumn() + " = " + column(before);
      if (Below(2) == 0) on += " OR " + alias + "." + ViewColumn() + " = " + column(seen.back());
      from += std::string(Below(3) == 0 ? " LEFT OUTER JOIN " : " INNER JOIN ") + View() + " AS " + alias +
              " ON " + on;
      seen.push_back(alias);
    }
    return Pick({"SELECT COUNT(*), MAX(q1.c0) FROM ", "SELECT DISTINCT x.id, q1.c1 FROM ",
                 "SELECT x.id, q0.c0, q1.c1 FROM "}) +
           from;
  }

  // A left outer join to a view ON a condition of the view alone.
  std::string OuterToView() {
    std::string from = Table() + " AS x";
    if (Below(2) == 0) from += " INNER JOIN " + Table() + " AS y ON y.a = x." + TableColumn();
    const std::string view = View();
    const std::string on = Pick({"q.c1 " + Compare() + " " + std::to_string(Below(5)),
                                 "q.c0 IS NOT NULL AND q.c1 > " + std::to_string(Below(4)),
                                 "q.c0 >= NULLIF(q.c0, " + std::to_string(Below(8)) + ")"});
    return "SELECT DISTINCT x." + TableColumn() + ", q." + ViewColumn() + " FROM " + from +
           " LEFT OUTER JOIN " + view + " AS q ON " + on;
  }

  // A derived EXCEPT inside an INTERSECT (or EXCEPT) over a join of views.
  std::string SetChain() {
    const std::string derived = "SELECT d.r1 FROM (SELECT y." + TableColumn() + " AS r1 FROM " + Table() +
                                " AS y EXCEPT SELECT e." + ViewColumn() + " FROM " + View() + " AS e) AS d";
    const std::string join = "SELECT q." + ViewColumn() + " FROM " + View() + " AS q INNER JOIN " + View() +
                             " AS b ON q." + ViewColumn() + " = b." + ViewColumn();
    return derived + Pick({" INTERSECT ", " EXCEPT ", " INTERSECT "}) + join;
  }

  // A correlated scalar AVG whose WHERE holds an IN over a view.
  std::string ScalarAvg() {
    const std::string in =
        "y." + TableColumn() + " IN (SELECT e." + ViewColumn() + " FROM " + View() + " AS e)";
    return "SELECT x.id, (SELECT AVG(CAST(y.b AS FLOAT)) FROM " + Table() + " AS y WHERE y.a = x." +
           TableColumn() + " AND " + in + ") FROM " + Table() + " AS x";
  }

  std::mt19937 FEngine;
};

/// The rows of the four tables, the same on both sides.
std::vector<std::string> TableInserts(uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<std::string> inserts;
  for (int t = 1; t <= 4; ++t) {
    const int rows = 120 + static_cast<int>(random() % 81);
    std::string values;
    for (int r = 1; r <= rows; ++r) {
      const auto number = [&](int Below) {
        return random() % 10 == 0 ? std::string("NULL") : std::to_string(random() % Below);
      };
      values += (r > 1 ? ", (" : "(") + std::to_string(r) + ", " + number(t % 2 == 0 ? 24 : rows) + ", " +
                number(12) + ", 'c" + std::to_string(random() % 30) + "')";
    }
    inserts.push_back("INSERT INTO t" + std::to_string(t) + " VALUES " + values);
  }
  return inserts;
}

class TOurs {
 public:
  TOurs(const std::string& Folder, const std::vector<std::string>& Inserts) : FDb(Folder) {
    for (int t = 1; t <= 4; ++t)
      Run("CREATE TABLE t" + std::to_string(t) + " (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8))");
    for (const std::string& insert : Inserts) Run(insert);
    for (const char* view : kViews) Run(view);
  }
  void Run(const std::string& Sql) {
    TCVLLocalDatabaseManager& database = FDb.Manager();
    TCVLStatementManager* statement = database.PrepareStatement(UTF8ToUTF16(Sql));
    statement->SetWantLiveResult(false);
    TCVLCursor* result = statement->Execute();
    if (result != nullptr) database.FreePreparedObject(database.GetCursors(), result);
    database.FreeStatementManager(statement);
  }
  TAnswer Query(const std::string& Sql) {
    TCVLLocalDatabaseManager& database = FDb.Manager();
    TCVLStatementManager* statement = database.PrepareStatement(UTF8ToUTF16(Sql));
    statement->SetWantLiveResult(false);
    TCVLCursor* cursor = statement->Execute();
    TAnswer answer;
    if (cursor != nullptr) {
      std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
      for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
        cursor->GetCurrentRow(*row, false);
        ++answer.Rows;
        TCVLRowValues& values = row->GetValues();
        for (int32_t i = 0; i < values.GetCount(); ++i) {
          if (values.GetRowValue(i).GetColumn().GetHidden()) continue;
          const TCVLValue& value = *values.GetItem(i);
          if (!value.GetNull() && value.GetDataType() >= kTypeSmallInt && value.GetDataType() <= kTypeDecimal)
            answer.Sum += value.GetAsDouble();
        }
      }
      row.reset();
      database.FreePreparedObject(database.GetCursors(), cursor);
    }
    database.FreeStatementManager(statement);
    return answer;
  }

 private:
  bench::TBenchDatabase FDb;
};

class TSQLite {
 public:
  TSQLite(const std::string& File, const std::vector<std::string>& Inserts) {
    if (sqlite3_open(File.c_str(), &FDb) != SQLITE_OK) std::exit(2);
    Exec("PRAGMA synchronous=OFF");
    for (int t = 1; t <= 4; ++t)
      Exec("CREATE TABLE t" + std::to_string(t) + " (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8))");
    for (const std::string& insert : Inserts) Exec(insert);
    for (const char* view : kViews) Exec(view);
  }
  ~TSQLite() { sqlite3_close(FDb); }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;
  TAnswer Query(const std::string& Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(Sql);
    TAnswer answer;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      ++answer.Rows;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const int type = sqlite3_column_type(statement, i);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) answer.Sum += sqlite3_column_double(statement, i);
      }
    }
    if (step != SQLITE_DONE) Fail(Sql);
    sqlite3_finalize(statement);
    return answer;
  }

 private:
  [[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "SQLite: %s: %s\n", What.c_str(), sqlite3_errmsg(FDb));
    std::exit(2);
  }
  void Exec(const std::string& Sql) {
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(Sql);
  }
  sqlite3* FDb = nullptr;
};

template <typename TSide>
double Time(TSide& Side, const std::string& Sql, int Runs, TAnswer& Answer) {
  std::vector<double> times;
  for (int run = 0; run < Runs; ++run) {
    const auto start = Clock::now();
    Answer = Side.Query(Sql);
    times.push_back(Seconds(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int randomCount = 40;
  uint32_t seed = 1;
  int runs = 1;
  bool show = false;
  std::string only;
  std::string folder = (std::filesystem::temp_directory_path() / "cvl_shape_bench").string();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (argument == "--random") {
      randomCount = std::max(0, std::atoi(value.c_str()));
      ++i;
    } else if (argument == "--seed") {
      seed = static_cast<uint32_t>(std::atoi(value.c_str()));
      ++i;
    } else if (argument == "--runs") {
      runs = std::max(1, std::atoi(value.c_str()));
      ++i;
    } else if (argument == "--folder") {
      folder = value;
      ++i;
    } else if (argument == "--sql") {
      only = value;
      ++i;
    } else if (argument == "--show") {
      show = true;
    } else {
      std::printf(
          "usage: cvl_shape_bench [--random N] [--seed S] [--runs R] [--folder DIR] [--show] [--sql "
          "STATEMENT]\n");
      return argument == "-h" || argument == "--help" ? 0 : 1;
    }
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/ours");
  const std::vector<std::string> inserts = TableInserts(seed);
  TOurs ours(folder + "/ours", inserts);
  TSQLite sqlite(folder + "/sqlite.db", inserts);
  std::vector<std::string> statements(std::begin(kFixed), std::end(kFixed));
  TShapeMaker maker(seed);
  for (int i = 0; i < randomCount; ++i) statements.push_back(maker.Make());
  if (!only.empty()) statements = {only};
  std::printf("%-4s %10s %10s %8s %7s\n", "#", "engine s", "SQLite s", "ratio", "rows");
  bool same = true;
  int slow = 0;
  double worst = 0;
  for (size_t i = 0; i < statements.size(); ++i) {
    TAnswer ourAnswer, theirAnswer;
    const double theirs = Time(sqlite, statements[i], runs, theirAnswer);
    const double our = Time(ours, statements[i], runs, ourAnswer);
    const bool isSlow = our > 0.05 && our > 10 * theirs;
    slow += isSlow ? 1 : 0;
    worst = std::max(worst, our);
    std::printf("%-4zu %10.4f %10.4f %8.2f %7lld%s%s\n", i, our, theirs, theirs > 0 ? our / theirs : 0.0,
                static_cast<long long>(theirAnswer.Rows), isSlow ? "  SLOW" : "",
                ourAnswer == theirAnswer ? "" : "  DIFFERENT ANSWER");
    if (show || isSlow || !(ourAnswer == theirAnswer)) std::printf("     %s\n", statements[i].c_str());
    if (!(ourAnswer == theirAnswer)) {
      same = false;
      std::printf("     engine %lld rows, sum %.17g; SQLite %lld rows, sum %.17g\n",
                  static_cast<long long>(ourAnswer.Rows), ourAnswer.Sum,
                  static_cast<long long>(theirAnswer.Rows), theirAnswer.Sum);
    }
    std::fflush(stdout);
  }
  std::printf("%zu shapes, %d slow, slowest %.4f s\n", statements.size(), slow, worst);
  return same ? 0 : 3;
}
