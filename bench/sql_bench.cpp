// SQL text against SQLite: the same schema, data, indexes and prepared
// statements on both sides, everything through the entry a program uses
// (ours: a local session, its database, statements prepared from SQL text,
// their parameters and result cursors; SQLite: sqlite3_prepare_v2, bind,
// step). The tables:
//   t(id INTEGER PRIMARY KEY, k INTEGER indexed, v VARCHAR(40), x DOUBLE PRECISION),
//     100,000 rows by default (1,000,000 as an option, see RowCount), k = id mod 100, v a scrambled text, x =
//     id / 2;
//   u(k INTEGER PRIMARY KEY, name VARCHAR(20)), 1,000 rows, name
//     'group ' || (k mod 100).
// Phases, in this order:
// - point: SELECT by id with a parameter, 100,000 random ids;
// - group: SELECT k, COUNT(*), SUM(x) FROM t GROUP BY k (100 groups);
// - join: t joined to u on k, WHERE u.name = 'group 42' (1% of u and of t);
// - order: SELECT id, v FROM t ORDER BY v, reading the first 100 rows;
// - update: UPDATE t SET x = x + 1 WHERE k BETWEEN 10 AND 19 (10% of t);
// - update all: UPDATE t SET x = x + 1, every row in one statement outside
//   a transaction (all or nothing: one commit at its end), its time and
//   peak memory;
// - insert: a prepared INSERT with parameters, 100,000 rows in one
//   transaction.
//
// Like for like:
// - Cache: warm; each side gets CacheBytes (512 MB, enough for both tables
//   at 1,000,000 rows; CVL_SQL_BENCH_CACHE_MB sets another size), and
//   every phase but the insert runs once untimed first.
// - A query's result is kept while its tables are unchanged and reused by
//   the next execution; a statement with parameters runs anew each time.
//   The group, join and order runs each follow the change of one row
//   (UPDATE t SET x = x + 1 WHERE id = 1, untimed, on both sides), so that
//   every run builds its result.
// - Statements run outside a transaction (each takes and gives back its
//   own locks), except the insert's rows, which share one transaction.
//   Neither side syncs to disk (SQLite: synchronous=OFF; ours commits
//   without a flush).
// - Peak memory of the group and order runs: the growth of the process's
//   peak resident set over the run (VmHWM after the run minus VmRSS before
//   it, with the peak reset through /proc/self/clear_refs and the heap's
//   free memory given back by malloc_trim first), plus what the first
//   run left resident for the next (the resident set after it minus
//   before it, both trimmed): memory a statement keeps between executions
//   counts as its own. One method for both sides; it sees heap and mapped
//   memory alike. The timed run is the measured one.
//
// Both sides must give the same results (checked; a difference aborts).
// The *_ratio counters are our time (or peak) over SQLite's. Targets:
// point and insert <= 1.5, the others <= 2, peak memory <= 2.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

// Rows of t: CVL_SQL_BENCH_ROWS (bash scripts/bench.sh --sql-rows N), or
// 100,000; the full size is 1,000,000.
int32_t RowCount() {
  static const int32_t rows = [] {
    const char* text = std::getenv("CVL_SQL_BENCH_ROWS");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return value >= 1000 && value <= 100000000 ? static_cast<int32_t>(value) : 100000;
  }();
  return rows;
}
constexpr int32_t kGroups = 100;
constexpr int32_t kNames = 1000;
constexpr int32_t kLookups = 100000;
constexpr int32_t kInserts = 100000;
constexpr int32_t kFirstRows = 100;
// Each side's cache: CVL_SQL_BENCH_CACHE_MB megabytes, or 512.
int64_t CacheBytes() {
  static const int64_t bytes = [] {
    const char* text = std::getenv("CVL_SQL_BENCH_CACHE_MB");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return (value >= 1 && value <= 65536 ? static_cast<int64_t>(value) : 512) << 20;
  }();
  return bytes;
}
constexpr const char* kTouchSql = "UPDATE t SET x = x + 1 WHERE id = 1";
constexpr const char16_t* kTouch = u"UPDATE t SET x = x + 1 WHERE id = 1";

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

int32_t KOf(int32_t Id) {
  return Id % kGroups;
}

// A text of 20 to 30 characters whose order is unrelated to Id's.
std::string VOf(int32_t Id) {
  uint32_t h = static_cast<uint32_t>(Id) * 2654435761u;
  h ^= h >> 15;
  char text[48];
  std::snprintf(text, sizeof text, "v%08x-%d", h, Id);
  return std::string(text) + std::string(static_cast<size_t>(Id % 11), 'z');
}

double XOf(int32_t Id) {
  return Id * 0.5;
}

std::string NameOf(int32_t K) {
  return "group " + std::to_string(K % kGroups);
}

// ---- Peak memory ------------------------------------------------------------------------------------

int64_t StatusKb(const char* Field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(Field);
  while (std::getline(status, line))
    if (line.compare(0, length, Field) == 0) return std::strtoll(line.c_str() + length + 1, nullptr, 10);
  return -1;
}

/// Runs Body and answers the growth of the peak resident set over it, in
/// bytes; Time gets the run's time.
int64_t PeakGrowth(const std::function<void()>& Body, double& Time) {
  ::malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const int64_t before = StatusKb("VmRSS:");
  const auto start = Clock::now();
  Body();
  Time = Seconds(start);
  const int64_t peak = StatusKb("VmHWM:");
  return (peak - before) * 1024;
}

/// Runs Body (a statement's first run) and answers what it left resident:
/// the growth of the resident set over it, in bytes, never below 0.
int64_t HeldAfter(const std::function<void()>& Body) {
  ::malloc_trim(0);
  const int64_t before = StatusKb("VmRSS:");
  Body();
  ::malloc_trim(0);
  return std::max<int64_t>(0, StatusKb("VmRSS:") - before) * 1024;
}

// ---- What both sides answer -----------------------------------------------------------------------

struct TResult {
  double Point = 0, Group = 0, Join = 0, Order = 0, Update = 0, UpdateAll = 0, Insert = 0;
  int64_t GroupPeak = 0, OrderPeak = 0, UpdateAllPeak = 0;
  // Checks: the same on both sides.
  int64_t PointSum = 0;    ///< sum of k over the looked-up rows
  int64_t GroupCount = 0;  ///< sum of COUNT(*) over the groups
  double GroupSum = 0;     ///< sum of SUM(x) over the groups
  int64_t JoinRows = 0, JoinSum = 0;
  std::vector<int64_t> OrderFirst;  ///< ids of the first rows by v
  int64_t Updated = 0;
  int64_t UpdatedAll = 0;
};

struct TData {
  std::vector<int32_t> Probes;
};

// ---- Ours ---------------------------------------------------------------------------------------------

/// A statement prepared from SQL text, freed through its database.
class TStatement {
 public:
  TStatement(TCVLDatabaseManager& Database, const std::u16string& Sql)
      : FDatabase(Database), FStatement(Database.PrepareStatement(Sql)) {
    FStatement->SetWantLiveResult(false);
  }
  ~TStatement() { FDatabase.FreeStatementManager(FStatement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TCVLValue& Param(int32_t Index) { return *FStatement->GetParamValues().GetItem(Index); }
  TCVLStatementManager& Get() { return *FStatement; }

 private:
  TCVLDatabaseManager& FDatabase;
  TCVLStatementManager* FStatement;
};

/// A result cursor and a row of its visible columns, freed through its
/// database.
class TResultCursor {
 public:
  TResultCursor(TCVLLocalDatabaseManager& Database, TCVLCursor* Cursor)
      : FDatabase(Database), FCursor(Cursor) {
    if (FCursor == nullptr) std::abort();
    FRow = FCursor->CreateRow(false);
    TCVLRowValues& values = FRow->GetValues();
    for (int32_t i = 0; i < values.GetCount(); ++i)
      if (!values.GetRowValue(i).GetColumn().GetHidden()) FVisible.push_back(i);
  }
  ~TResultCursor() {
    FRow.reset();
    FDatabase.FreePreparedObject(FDatabase.GetCursors(), FCursor);
  }
  TResultCursor(const TResultCursor&) = delete;
  TResultCursor& operator=(const TResultCursor&) = delete;

  TCVLCursor& operator*() { return *FCursor; }
  TCVLCursor* operator->() { return FCursor; }
  void Read() { FCursor->GetCurrentRow(*FRow, false); }
  /// The visible column Index of the row read.
  TCVLValue& Column(size_t Index) { return *FRow->GetValues().GetItem(FVisible.at(Index)); }

 private:
  TCVLLocalDatabaseManager& FDatabase;
  TCVLCursor* FCursor;
  std::unique_ptr<TCVLCursorRow> FRow;
  std::vector<int32_t> FVisible;
};

void RunOursStatement(TCVLLocalDatabaseManager& Database, const std::u16string& Sql) {
  TStatement statement(Database, Sql);
  TCVLCursor* result = statement.Get().Execute();
  if (result != nullptr) Database.FreePreparedObject(Database.GetCursors(), result);
}

TResult RunOurs(const std::string& Folder, const TData& Data) {
  bench::TBenchDatabase db(Folder);
  TCVLLocalDatabaseManager& database = db.Manager();
  const std::u16string buffers = u" MAX ROW BUFFER SIZE " + UTF8ToUTF16(std::to_string(CacheBytes() / 4)) +
                                 u" MAX INDEX BUFFER SIZE " + UTF8ToUTF16(std::to_string(CacheBytes() / 4));
  RunOursStatement(
      database,
      u"CREATE TABLE t (id INTEGER PRIMARY KEY, k INTEGER, v VARCHAR(40), x DOUBLE PRECISION)" + buffers);
  RunOursStatement(database, u"CREATE INDEX t_k ON t (k)");
  RunOursStatement(database, u"CREATE TABLE u (k INTEGER PRIMARY KEY, name VARCHAR(20))" + buffers);

  TStatement insert(database, u"INSERT INTO t (id, k, v, x) VALUES (?, ?, ?, ?)");
  const auto insertRows = [&](int32_t From, int32_t To) {
    database.StartTransaction({}, -1);
    for (int32_t id = From; id <= To; ++id) {
      insert.Param(0).SetAsInteger(id);
      insert.Param(1).SetAsInteger(KOf(id));
      insert.Param(2).SetAsString(UTF8ToUTF16(VOf(id)));
      insert.Param(3).SetAsDouble(XOf(id));
      insert.Get().Execute();
    }
    database.Commit(false, false);
  };
  insertRows(1, RowCount());
  {
    TStatement names(database, u"INSERT INTO u (k, name) VALUES (?, ?)");
    database.StartTransaction({}, -1);
    for (int32_t k = 0; k < kNames; ++k) {
      names.Param(0).SetAsInteger(k);
      names.Param(1).SetAsString(UTF8ToUTF16(NameOf(k)));
      names.Get().Execute();
    }
    database.Commit(false, false);
  }

  // A result kept while its tables are unchanged is reused; each run
  // follows a change of one row, so every run builds its result.
  TStatement touchStatement(database, kTouch);
  const auto touch = [&] { touchStatement.Get().Execute(); };

  TResult result;
  {
    TStatement point(database, u"SELECT k, v, x FROM t WHERE id = ?");
    const auto run = [&] {
      int64_t sum = 0;
      for (const int32_t id : Data.Probes) {
        point.Param(0).SetAsInteger(id);
        TResultCursor cursor(database, point.Get().Execute());
        cursor->First();
        if (!cursor->GetEOF()) {
          cursor.Read();
          sum += cursor.Column(0).GetAsInteger();
        }
      }
      return sum;
    };
    run();
    const auto start = Clock::now();
    result.PointSum = run();
    result.Point = Seconds(start);
  }
  {
    TStatement group(database, u"SELECT k, COUNT(*), SUM(x) FROM t GROUP BY k");
    const auto run = [&] {
      TResultCursor cursor(database, group.Get().Execute());
      result.GroupCount = 0;
      result.GroupSum = 0;
      for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
        cursor.Read();
        result.GroupCount += cursor.Column(1).GetAsInteger();
        result.GroupSum += cursor.Column(2).GetAsDouble();
      }
    };
    touch();
    const int64_t held = HeldAfter(run);
    touch();
    result.GroupPeak = held + PeakGrowth(run, result.Group);
  }
  {
    TStatement join(database,
                    u"SELECT t.id, u.name FROM t INNER JOIN u ON t.k = u.k WHERE u.name = 'group 42'");
    const auto run = [&] {
      TResultCursor cursor(database, join.Get().Execute());
      result.JoinRows = 0;
      result.JoinSum = 0;
      for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
        cursor.Read();
        ++result.JoinRows;
        result.JoinSum += cursor.Column(0).GetAsInteger();
      }
    };
    touch();
    run();
    touch();
    const auto start = Clock::now();
    run();
    result.Join = Seconds(start);
  }
  {
    TStatement order(database, u"SELECT id, v FROM t ORDER BY v");
    const auto run = [&] {
      TResultCursor cursor(database, order.Get().Execute());
      result.OrderFirst.clear();
      for (cursor->First(); !cursor->GetEOF() && result.OrderFirst.size() < kFirstRows; cursor->Next()) {
        cursor.Read();
        result.OrderFirst.push_back(cursor.Column(0).GetAsInteger());
      }
    };
    touch();
    const int64_t held = HeldAfter(run);
    touch();
    result.OrderPeak = held + PeakGrowth(run, result.Order);
  }
  {
    TStatement update(database, u"UPDATE t SET x = x + 1 WHERE k BETWEEN ? AND ?");
    const auto run = [&] {
      update.Param(0).SetAsInteger(10);
      update.Param(1).SetAsInteger(19);
      update.Get().Execute();
      return update.Get().GetAffectedRowCount();
    };
    run();
    const auto start = Clock::now();
    result.Updated = run();
    result.Update = Seconds(start);
  }
  {
    TStatement update(database, u"UPDATE t SET x = x + 1");
    result.UpdateAllPeak = PeakGrowth(
        [&] {
          update.Get().Execute();
          result.UpdatedAll = update.Get().GetAffectedRowCount();
        },
        result.UpdateAll);
  }
  {
    const auto start = Clock::now();
    insertRows(RowCount() + 1, RowCount() + kInserts);
    result.Insert = Seconds(start);
  }
  return result;
}

// ---- SQLite --------------------------------------------------------------------------------------------

void Exec(sqlite3* Db, const std::string& Sql) {
  char* error = nullptr;
  if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error != nullptr ? error : "?");
    std::abort();
  }
}

sqlite3_stmt* Prepare(sqlite3* Db, const char* Sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(Db, Sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
  return statement;
}

TResult RunSQLite(const std::string& Folder, const TData& Data) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA cache_size=-" + std::to_string(CacheBytes() / 1024));
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, k INTEGER, v VARCHAR(40), x DOUBLE PRECISION)");
  Exec(db, "CREATE INDEX t_k ON t (k)");
  Exec(db, "CREATE TABLE u (k INTEGER PRIMARY KEY, name VARCHAR(20))");

  sqlite3_stmt* insert = Prepare(db, "INSERT INTO t (id, k, v, x) VALUES (?, ?, ?, ?)");
  const auto insertRows = [&](int32_t From, int32_t To) {
    std::string v;
    Exec(db, "BEGIN");
    for (int32_t id = From; id <= To; ++id) {
      v = VOf(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, KOf(id));
      sqlite3_bind_text(insert, 3, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
      sqlite3_bind_double(insert, 4, XOf(id));
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
  };
  insertRows(1, RowCount());
  {
    sqlite3_stmt* names = Prepare(db, "INSERT INTO u (k, name) VALUES (?, ?)");
    Exec(db, "BEGIN");
    for (int32_t k = 0; k < kNames; ++k) {
      const std::string name = NameOf(k);
      sqlite3_bind_int(names, 1, k);
      sqlite3_bind_text(names, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(names) != SQLITE_DONE) std::abort();
      sqlite3_reset(names);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(names);
  }

  sqlite3_stmt* touchStatement = Prepare(db, kTouchSql);
  const auto touch = [&] {
    if (sqlite3_step(touchStatement) != SQLITE_DONE) std::abort();
    sqlite3_reset(touchStatement);
  };

  TResult result;
  {
    sqlite3_stmt* point = Prepare(db, "SELECT k, v, x FROM t WHERE id = ?");
    const auto run = [&] {
      int64_t sum = 0;
      for (const int32_t id : Data.Probes) {
        sqlite3_bind_int(point, 1, id);
        if (sqlite3_step(point) == SQLITE_ROW) sum += sqlite3_column_int(point, 0);
        sqlite3_reset(point);
      }
      return sum;
    };
    run();
    const auto start = Clock::now();
    result.PointSum = run();
    result.Point = Seconds(start);
    sqlite3_finalize(point);
  }
  {
    sqlite3_stmt* group = Prepare(db, "SELECT k, COUNT(*), SUM(x) FROM t GROUP BY k");
    const auto run = [&] {
      result.GroupCount = 0;
      result.GroupSum = 0;
      while (sqlite3_step(group) == SQLITE_ROW) {
        result.GroupCount += sqlite3_column_int64(group, 1);
        result.GroupSum += sqlite3_column_double(group, 2);
      }
      sqlite3_reset(group);
    };
    touch();
    const int64_t held = HeldAfter(run);
    touch();
    result.GroupPeak = held + PeakGrowth(run, result.Group);
    sqlite3_finalize(group);
  }
  {
    sqlite3_stmt* join =
        Prepare(db, "SELECT t.id, u.name FROM t INNER JOIN u ON t.k = u.k WHERE u.name = 'group 42'");
    const auto run = [&] {
      result.JoinRows = 0;
      result.JoinSum = 0;
      while (sqlite3_step(join) == SQLITE_ROW) {
        ++result.JoinRows;
        result.JoinSum += sqlite3_column_int64(join, 0);
      }
      sqlite3_reset(join);
    };
    touch();
    run();
    touch();
    const auto start = Clock::now();
    run();
    result.Join = Seconds(start);
    sqlite3_finalize(join);
  }
  {
    sqlite3_stmt* order = Prepare(db, "SELECT id, v FROM t ORDER BY v");
    const auto run = [&] {
      result.OrderFirst.clear();
      while (result.OrderFirst.size() < kFirstRows && sqlite3_step(order) == SQLITE_ROW)
        result.OrderFirst.push_back(sqlite3_column_int64(order, 0));
      sqlite3_reset(order);
    };
    touch();
    const int64_t held = HeldAfter(run);
    touch();
    result.OrderPeak = held + PeakGrowth(run, result.Order);
    sqlite3_finalize(order);
  }
  {
    sqlite3_stmt* update = Prepare(db, "UPDATE t SET x = x + 1 WHERE k BETWEEN ? AND ?");
    const auto run = [&] {
      sqlite3_bind_int(update, 1, 10);
      sqlite3_bind_int(update, 2, 19);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      sqlite3_reset(update);
      return static_cast<int64_t>(sqlite3_changes(db));
    };
    run();
    const auto start = Clock::now();
    result.Updated = run();
    result.Update = Seconds(start);
    sqlite3_finalize(update);
  }
  {
    sqlite3_stmt* update = Prepare(db, "UPDATE t SET x = x + 1");
    result.UpdateAllPeak = PeakGrowth(
        [&] {
          if (sqlite3_step(update) != SQLITE_DONE) std::abort();
          result.UpdatedAll = sqlite3_changes(db);
        },
        result.UpdateAll);
    sqlite3_finalize(update);
  }
  {
    const auto start = Clock::now();
    insertRows(RowCount() + 1, RowCount() + kInserts);
    result.Insert = Seconds(start);
  }
  sqlite3_finalize(touchStatement);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return result;
}

void Check(bool Same, const char* What) {
  if (Same) return;
  std::fprintf(stderr, "sql_bench: the two sides differ in %s\n", What);
  std::abort();
}

void BM_SqlAgainstSQLite(benchmark::State& state) {
  TData data;
  std::mt19937 random(65);
  std::uniform_int_distribution<int32_t> id(1, RowCount());
  for (int32_t i = 0; i < kLookups; ++i) data.Probes.push_back(id(random));
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlsqlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    TResult ours;
    try {
      ours = RunOurs(folder, data);
    } catch (const ECVLException& error) {
      std::fprintf(stderr, "sql_bench: error %d: %s\n", error.GetErrorCode(),
                   UTF16ToUTF8(error.GetErrorMsg()).c_str());
      std::abort();
    }
    const TResult theirs = RunSQLite(folder, data);
    std::filesystem::remove_all(folder);
    Check(ours.PointSum == theirs.PointSum && ours.PointSum > 0, "the point selects");
    Check(ours.GroupCount == theirs.GroupCount &&
              std::fabs(ours.GroupSum - theirs.GroupSum) < 1e-6 * theirs.GroupSum,
          "the groups");
    Check(ours.JoinRows == theirs.JoinRows && ours.JoinSum == theirs.JoinSum &&
              ours.JoinRows == RowCount() / kGroups,
          "the join");
    Check(ours.OrderFirst == theirs.OrderFirst && ours.OrderFirst.size() == kFirstRows, "the order");
    Check(ours.Updated == theirs.Updated && ours.Updated == RowCount() / 10, "the update");
    Check(ours.UpdatedAll == theirs.UpdatedAll && ours.UpdatedAll == RowCount(), "the update of every row");
    const auto report = [&](const char* Name, double Ours, double Theirs) {
      state.counters[std::string(Name) + "_s"] = Ours;
      state.counters[std::string("sqlite_") + Name + "_s"] = Theirs;
      state.counters[std::string(Name) + "_ratio"] = Ours / Theirs;
    };
    report("point", ours.Point, theirs.Point);
    report("group", ours.Group, theirs.Group);
    report("join", ours.Join, theirs.Join);
    report("order", ours.Order, theirs.Order);
    report("update", ours.Update, theirs.Update);
    report("update_all", ours.UpdateAll, theirs.UpdateAll);
    report("insert", ours.Insert, theirs.Insert);
    const auto peak = [&](const char* Name, int64_t Ours, int64_t Theirs) {
      state.counters[std::string(Name) + "_peak_MB"] = static_cast<double>(Ours) / (1 << 20);
      state.counters[std::string("sqlite_") + Name + "_peak_MB"] = static_cast<double>(Theirs) / (1 << 20);
      state.counters[std::string(Name) + "_peak_ratio"] =
          static_cast<double>(Ours) / static_cast<double>(std::max<int64_t>(Theirs, 1));
    };
    peak("group", ours.GroupPeak, theirs.GroupPeak);
    peak("order", ours.OrderPeak, theirs.OrderPeak);
    peak("update_all", ours.UpdateAllPeak, theirs.UpdateAllPeak);
  }
}
BENCHMARK(BM_SqlAgainstSQLite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
