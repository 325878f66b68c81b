// The local cursor against SQLite on the same table: an integer primary key
// ID and three columns (Amount Integer, Name VarChar(30), Price Float), the
// same rows on both sides. Phases:
// - scan: every row of a 1,000,000-row table in physical order, reading ID
//   and Amount of each (ours: a local cursor's First/Next and GetCurrentRow;
//   SQLite: a prepared "SELECT id, amount FROM t" stepped to its end);
// - locate: 100,000 rows found by their key in random order, reading Amount
//   (ours: Locate on ID, which searches the primary-key index, then
//   GetCurrentRow; SQLite: a prepared SELECT by id, bound and stepped).
//
// Like for like:
// - Cache: warm on both sides (each phase runs once untimed first); each
//   side gets kCacheBytes, enough for the whole table.
// - Locks: SQLite holds its file's shared lock for a statement's run and,
//   for the lookups, for one read transaction around them all (without it
//   every statement takes and drops the lock and checks the file for
//   changes). Ours holds the table's read lock around each phase in the
//   same way; the cursor then checks the table's files once, not per move.
//
// The *_ratio counters are our time over SQLite's (target: <= 1.5 each).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "cursors/cvllocalcursor.h"
#include "storage/cvlcursorcols.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int32_t kCacheBytes = 256 << 20;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::u16string NameOf(int32_t Key) {
  return u"Customer name " + UTF8ToUTF16(std::to_string(Key));
}

struct TTimes {
  double Scan = 0;
  double Locate = 0;
  int64_t Scanned = 0;  ///< the sum of ID + Amount over the scan
  int64_t Found = 0;    ///< the sum of the located rows' Amount
};

// ---- Ours ------------------------------------------------------------------------------------------

TTimes RunOurs(const std::string& Folder, const std::vector<int32_t>& Keys,
               const std::vector<int32_t>& Probes) {
  bench::TBenchDatabase db(Folder);
  TCVLLocalDatabaseManager& database = db.Manager();
  {
    TCVLBaseTable& table = db.BeginTable(
        u"Rows", {{u"ID"}, {u"Amount"}, {u"Name", kTypeChar, 30}, {u"Price", kTypeFloat}}, kCacheBytes);
    bench::TBenchDatabase::AddPrimaryKey(table, u"Rows_PK", u"ID");
    database.EndCreateTable(table);
  }
  auto& table = static_cast<TCVLTableManager&>(database.OpenTableManager(u"", u"Rows", false));
  {
    std::unique_ptr<TCVLRowsetRow> slot = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(slot.get());
    database.StartTransaction({}, -1);
    for (const int32_t key : Keys) {
      values.GetItem(1)->SetAsInteger(key);
      values.GetItem(2)->SetAsInteger(key % 1000);
      values.GetItem(3)->SetAsString(NameOf(key));
      values.GetItem(4)->SetAsDouble(key * 0.25);
      int32_t number = 0, version = 0, counter = 0;
      table.InsertRow(values, number, version, counter, false);
    }
    database.Commit(false, false);
  }

  TTimes times;
  {
    // The cursor takes over the table manager's use.
    TCVLLocalCursor cursor(table, u"Rows", true, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    auto scan = [&] {
      int64_t sum = 0;
      table.LockObject(TCVLLockType::ltRead);
      for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
        cursor.GetCurrentRow(*row, false);
        sum += row->GetValues().GetItem(1)->GetAsInteger() + row->GetValues().GetItem(2)->GetAsInteger();
      }
      table.UnlockObject(TCVLLockType::ltRead);
      return sum;
    };
    scan();
    auto start = Clock::now();
    times.Scanned = scan();
    times.Scan = Seconds(start);

    std::unique_ptr<TCVLMappedCursorColumns> idColumn = cursor.GetColumnsForNames(u"ID");
    TCVLContainedCursorColumnValues id(*idColumn);
    auto locate = [&] {
      int64_t found = 0;
      table.LockObject(TCVLLockType::ltRead);
      for (const int32_t key : Probes) {
        id.GetItem(0)->SetAsInteger(key);
        if (cursor.Locate(*idColumn, id, 0, false)) {
          cursor.GetCurrentRow(*row, false);
          found += row->GetValues().GetItem(2)->GetAsInteger();
        }
      }
      table.UnlockObject(TCVLLockType::ltRead);
      return found;
    };
    locate();
    start = Clock::now();
    times.Found = locate();
    times.Locate = Seconds(start);
  }
  return times;
}

// ---- SQLite --------------------------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

TTimes RunSQLite(const std::string& Folder, const std::vector<int32_t>& Keys,
                 const std::vector<int32_t>& Probes) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024);
  Exec(db, cache.c_str());
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, amount INTEGER, name VARCHAR(30), price REAL)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
  std::string name;
  Exec(db, "BEGIN");
  for (const int32_t key : Keys) {
    name = UTF16ToUTF8(NameOf(key));
    sqlite3_bind_int(insert, 1, key);
    sqlite3_bind_int(insert, 2, key % 1000);
    sqlite3_bind_text(insert, 3, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 4, key * 0.25);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(insert);

  TTimes times;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, amount FROM t", -1, &select, nullptr);
  auto scan = [&] {
    int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW)
      sum += sqlite3_column_int(select, 0) + sqlite3_column_int(select, 1);
    sqlite3_reset(select);
    return sum;
  };
  scan();
  auto start = Clock::now();
  times.Scanned = scan();
  times.Scan = Seconds(start);
  sqlite3_finalize(select);

  sqlite3_stmt* lookup = nullptr;
  sqlite3_prepare_v2(db, "SELECT amount FROM t WHERE id = ?", -1, &lookup, nullptr);
  auto locate = [&] {
    int64_t found = 0;
    Exec(db, "BEGIN");
    for (const int32_t key : Probes) {
      sqlite3_bind_int(lookup, 1, key);
      if (sqlite3_step(lookup) == SQLITE_ROW) found += sqlite3_column_int(lookup, 0);
      sqlite3_reset(lookup);
    }
    Exec(db, "COMMIT");
    return found;
  };
  locate();
  start = Clock::now();
  times.Found = locate();
  times.Locate = Seconds(start);
  sqlite3_finalize(lookup);
  sqlite3_close(db);
  return times;
}

void BM_CursorScanAndLocateAgainstSQLite(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<int32_t> keys(static_cast<size_t>(count));
  std::iota(keys.begin(), keys.end(), 1);
  std::mt19937 random(7);
  std::vector<int32_t> probes(keys);
  std::shuffle(probes.begin(), probes.end(), random);
  probes.resize(100000);
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    const TTimes ours = RunOurs(folder, keys, probes);
    const TTimes theirs = RunSQLite(folder, keys, probes);
    std::filesystem::remove_all(folder);
    if (ours.Scanned != theirs.Scanned || ours.Found != theirs.Found || ours.Found == 0) std::abort();
    state.counters["scan_s"] = ours.Scan;
    state.counters["sqlite_scan_s"] = theirs.Scan;
    state.counters["locate_s"] = ours.Locate;
    state.counters["sqlite_locate_s"] = theirs.Locate;
    state.counters["scan_ratio"] = ours.Scan / theirs.Scan;
    state.counters["locate_ratio"] = ours.Locate / theirs.Locate;
  }
}
BENCHMARK(BM_CursorScanAndLocateAgainstSQLite)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
