// A filtered walk through an index range against SQLite: a table of
// 1,000,000 rows (row ID, Value Integer under an index, Name VarChar(30));
// a filter "Value BETWEEN lo AND hi" that selects 1% of the rows is made
// and activated on a local cursor, and the cursor walks the selected rows,
// reading each row's Value; SQLite steps a prepared SELECT of Value with
// the same condition over the same table and index. Both run in one
// process on files in a temporary folder, with the data cached (each side
// runs its query once before it is timed).
//
// Like for like:
// - Data and index: the same values in the same insertion order, one
//   ordinary index on Value on each side (SQLite: CREATE INDEX).
// - Cache: both sides hold the whole table in memory (64 MiB each), warm.
// - Locks: SQLite holds its file's shared lock through one read
//   transaction around its runs (without it every statement takes and
//   drops the lock and checks the file for changes); ours holds the
//   table's read lock around each run, so the cursor checks the table's
//   files once per run, not per move.
// - Work: ours builds the row bitmap through the index and reads the
//   selected rows in row order through the cursor; SQLite walks its index
//   and looks every row up in the table. Every run of ours makes, activates
//   and drops the filter (compile, optimize, index walk), SQLite rebinds
//   and steps its prepared statement.
//
// The counter walk_ratio is our time over SQLite's (target <= 1.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_setup.h"
#include "cursors/cvllocalcursor.h"
#include "storage/cvlcursorcols.h"
#include "tables/cvlvtablemgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int32_t kRows = 1000000;
constexpr int32_t kLow = 400000;
constexpr int32_t kHigh = kLow + kRows / 100 - 1;
constexpr int32_t kRuns = 20;
constexpr int32_t kCacheBytes = 64 << 20;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The value of row i: the rows are not inserted in Value order.
int32_t ValueOf(int32_t I) {
  return static_cast<int32_t>((static_cast<int64_t>(I) * 7919) % kRows);
}

struct TResult {
  double Seconds = 0;
  int64_t Sum = 0;
  int64_t Count = 0;
};

TResult RunOurs(const std::string& Folder) {
  bench::TBenchDatabase db(Folder);
  TCVLLocalDatabaseManager& database = db.Manager();
  TCVLBaseTable& table = db.BeginTable(u"Rows", {{u"Value"}, {u"Name", kTypeChar, 30}}, kCacheBytes);
  std::unique_ptr<TCVLIndex> index = table.GetIndexes().NewIndex(u"ByValue", kIndexTypeOrdinary);
  index->GetColumns().AddIndexColumn(table.GetColumns().FindColumn(u"Value"), false);
  table.GetIndexes().Add(index.release());
  database.EndCreateTable(table);

  TResult result;
  {
    TCVLLocalCursor cursor(database.OpenTableManager(u"", u"Rows", false), u"Rows", false, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    database.StartTransaction({}, -1);
    for (int32_t i = 0; i < kRows; ++i) {
      cursor.InitializeRow(*row);
      const int32_t value = ValueOf(i);
      row->GetValues().GetItem(1)->SetAsInteger(value);
      row->GetValues().GetItem(2)->SetAsString(u"Name " + UTF8ToUTF16(std::to_string(value)));
      row->GetValues().SetModified(true);
      if (!cursor.Insert(*row)) std::abort();
    }
    database.Commit(false, false);

    const std::u16string condition =
        u"Value BETWEEN " + UTF8ToUTF16(std::to_string(kLow)) + u" AND " + UTF8ToUTF16(std::to_string(kHigh));
    TCVLVirtualTableManager& rows = cursor.GetTableManager();
    auto walk = [&] {
      rows.LockObject(TCVLLockType::ltRead);
      const int32_t handle = cursor.CreateFilter(condition, false, false, true);
      cursor.ActivateFilter(handle);
      int64_t sum = 0;
      int64_t count = 0;
      for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
        cursor.InternalGetCurrentRow(*row);
        sum += row->GetValues().GetItem(1)->GetAsInteger();
        ++count;
      }
      cursor.DropFilter(handle);
      rows.UnlockObject(TCVLLockType::ltRead);
      result.Sum = sum;
      result.Count = count;
    };
    walk();  // warm
    const auto start = Clock::now();
    for (int32_t run = 0; run < kRuns; ++run) walk();
    result.Seconds = Seconds(start) / kRuns;
  }
  return result;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

TResult RunSQLite(const std::string& Folder) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA journal_mode=OFF");
  Exec(db, "PRAGMA synchronous=OFF");
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024);
  Exec(db, cache.c_str());
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, value INTEGER, name VARCHAR(30))");
  Exec(db, "CREATE INDEX t_value ON t(value)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(value, name) VALUES(?, ?)", -1, &insert, nullptr);
  Exec(db, "BEGIN");
  std::string name;
  for (int32_t i = 0; i < kRows; ++i) {
    const int32_t value = ValueOf(i);
    name = "Name " + std::to_string(value);
    sqlite3_bind_int(insert, 1, value);
    sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);

  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, value, name FROM t WHERE value BETWEEN ? AND ?", -1, &select, nullptr);
  TResult result;
  auto walk = [&] {
    sqlite3_bind_int(select, 1, kLow);
    sqlite3_bind_int(select, 2, kHigh);
    int64_t sum = 0;
    int64_t count = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 1);
      ++count;
    }
    sqlite3_reset(select);
    result.Sum = sum;
    result.Count = count;
  };
  Exec(db, "BEGIN");
  walk();  // warm
  const auto start = Clock::now();
  for (int32_t run = 0; run < kRuns; ++run) walk();
  result.Seconds = Seconds(start) / kRuns;
  Exec(db, "COMMIT");
  sqlite3_finalize(select);
  sqlite3_close(db);
  return result;
}

void BM_FilteredIndexRangeWalkAgainstSQLite(benchmark::State& state) {
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    const TResult ours = RunOurs(folder);
    const TResult theirs = RunSQLite(folder);
    std::filesystem::remove_all(folder);
    if (ours.Count != kRows / 100 || ours.Count != theirs.Count || ours.Sum != theirs.Sum) std::abort();
    state.counters["walk_ms"] = ours.Seconds * 1000;
    state.counters["sqlite_walk_ms"] = theirs.Seconds * 1000;
    state.counters["walk_ratio"] = ours.Seconds / theirs.Seconds;
  }
}
BENCHMARK(BM_FilteredIndexRangeWalkAgainstSQLite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
