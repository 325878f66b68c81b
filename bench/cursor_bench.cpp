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
// Both tables stay open; after a warm-up pass the sides take turns for
// five rounds of each phase, and each phase counts its median round (a
// single pass swung by a third with the load of the machine).
//
// The *_ratio counters are our time over SQLite's (target: <= 1.5 each).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kRounds = 5;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::u16string NameOf(int32_t Key) {
  return u"Customer name " + UTF8ToUTF16(std::to_string(Key));
}

// ---- Ours ------------------------------------------------------------------------------------------

// The table filled once; Scan and Locate run a timed phase each.
class TOurs {
 public:
  TOurs(const std::string& Folder, const std::vector<int32_t>& Keys, const std::vector<int32_t>& Probes)
      : FDb(Folder), FProbes(Probes) {
    TCVLLocalDatabaseManager& database = FDb.Manager();
    {
      TCVLBaseTable& table = FDb.BeginTable(
          u"Rows", {{u"ID"}, {u"Amount"}, {u"Name", kTypeChar, 30}, {u"Price", kTypeFloat}}, kCacheBytes);
      bench::TBenchDatabase::AddPrimaryKey(table, u"Rows_PK", u"ID");
      database.EndCreateTable(table);
    }
    FTable = &static_cast<TCVLTableManager&>(database.OpenTableManager(u"", u"Rows", false));
    {
      std::unique_ptr<TCVLRowsetRow> slot = FTable->CreateNewRow();
      TCVLRowsetRowValues values(kCharacterSetUnicode, FTable->GetColumns(), FTable);
      values.SetRow(slot.get());
      database.StartTransaction({}, -1);
      for (const int32_t key : Keys) {
        values.GetItem(1)->SetAsInteger(key);
        values.GetItem(2)->SetAsInteger(key % 1000);
        values.GetItem(3)->SetAsString(NameOf(key));
        values.GetItem(4)->SetAsDouble(key * 0.25);
        int32_t number = 0, version = 0, counter = 0;
        FTable->InsertRow(values, number, version, counter, false);
      }
      database.Commit(false, false);
    }
    // The cursor takes over the table manager's use.
    FCursor = std::make_unique<TCVLLocalCursor>(*FTable, u"Rows", true, false);
    FRow = FCursor->CreateRow(false);
    FIdColumn = FCursor->GetColumnsForNames(u"ID");
    FId = std::make_unique<TCVLContainedCursorColumnValues>(*FIdColumn);
  }

  int64_t Scan() {
    int64_t sum = 0;
    FTable->LockObject(TCVLLockType::ltRead);
    for (FCursor->First(); !FCursor->GetEOF(); FCursor->Next()) {
      FCursor->GetCurrentRow(*FRow, false);
      sum += FRow->GetValues().GetItem(1)->GetAsInteger() + FRow->GetValues().GetItem(2)->GetAsInteger();
    }
    FTable->UnlockObject(TCVLLockType::ltRead);
    return sum;
  }

  int64_t Locate() {
    int64_t found = 0;
    FTable->LockObject(TCVLLockType::ltRead);
    for (const int32_t key : FProbes) {
      FId->GetItem(0)->SetAsInteger(key);
      if (FCursor->Locate(*FIdColumn, *FId, 0, false)) {
        FCursor->GetCurrentRow(*FRow, false);
        found += FRow->GetValues().GetItem(2)->GetAsInteger();
      }
    }
    FTable->UnlockObject(TCVLLockType::ltRead);
    return found;
  }

 private:
  bench::TBenchDatabase FDb;  // first made, last gone
  const std::vector<int32_t>& FProbes;
  TCVLTableManager* FTable = nullptr;
  std::unique_ptr<TCVLLocalCursor> FCursor;
  std::unique_ptr<TCVLCursorRow> FRow;
  std::unique_ptr<TCVLMappedCursorColumns> FIdColumn;
  std::unique_ptr<TCVLContainedCursorColumnValues> FId;
};

// ---- SQLite --------------------------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

class TSQLite {
 public:
  TSQLite(const std::string& Folder, const std::vector<int32_t>& Keys, const std::vector<int32_t>& Probes)
      : FProbes(Probes) {
    if (sqlite3_open((Folder + "/bench.db").c_str(), &FDb) != SQLITE_OK) std::abort();
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024);
    Exec(FDb, cache.c_str());
    Exec(FDb, "CREATE TABLE t(id INTEGER PRIMARY KEY, amount INTEGER, name VARCHAR(30), price REAL)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
    std::string name;
    Exec(FDb, "BEGIN");
    for (const int32_t key : Keys) {
      name = UTF16ToUTF8(NameOf(key));
      sqlite3_bind_int(insert, 1, key);
      sqlite3_bind_int(insert, 2, key % 1000);
      sqlite3_bind_text(insert, 3, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      sqlite3_bind_double(insert, 4, key * 0.25);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    Exec(FDb, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(FDb, "SELECT id, amount FROM t", -1, &FSelect, nullptr);
    sqlite3_prepare_v2(FDb, "SELECT amount FROM t WHERE id = ?", -1, &FLookup, nullptr);
  }
  ~TSQLite() {
    sqlite3_finalize(FSelect);
    sqlite3_finalize(FLookup);
    sqlite3_close(FDb);
  }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;

  int64_t Scan() {
    int64_t sum = 0;
    while (sqlite3_step(FSelect) == SQLITE_ROW)
      sum += sqlite3_column_int(FSelect, 0) + sqlite3_column_int(FSelect, 1);
    sqlite3_reset(FSelect);
    return sum;
  }

  int64_t Locate() {
    int64_t found = 0;
    Exec(FDb, "BEGIN");
    for (const int32_t key : FProbes) {
      sqlite3_bind_int(FLookup, 1, key);
      if (sqlite3_step(FLookup) == SQLITE_ROW) found += sqlite3_column_int(FLookup, 0);
      sqlite3_reset(FLookup);
    }
    Exec(FDb, "COMMIT");
    return found;
  }

 private:
  const std::vector<int32_t>& FProbes;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  sqlite3_stmt* FLookup = nullptr;
};

double MedianOf(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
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
    {
      TOurs ours(folder, keys, probes);
      TSQLite theirs(folder, keys, probes);
      // Each phase runs once untimed (warm cache); then the two sides take
      // turns, and each phase counts its median round.
      const int64_t scanned = ours.Scan();
      const int64_t found = ours.Locate();
      if (theirs.Scan() != scanned || theirs.Locate() != found || found == 0) std::abort();
      std::vector<double> scan, sqliteScan, locate, sqliteLocate;
      auto timed = [](auto&& Phase, int64_t Expected, std::vector<double>& Into) {
        const auto start = Clock::now();
        if (Phase() != Expected) std::abort();
        Into.push_back(Seconds(start));
      };
      for (int round = 0; round < kRounds; ++round) {
        timed([&] { return ours.Scan(); }, scanned, scan);
        timed([&] { return theirs.Scan(); }, scanned, sqliteScan);
        timed([&] { return ours.Locate(); }, found, locate);
        timed([&] { return theirs.Locate(); }, found, sqliteLocate);
      }
      state.counters["scan_s"] = MedianOf(scan);
      state.counters["sqlite_scan_s"] = MedianOf(sqliteScan);
      state.counters["locate_s"] = MedianOf(locate);
      state.counters["sqlite_locate_s"] = MedianOf(sqliteLocate);
      state.counters["scan_ratio"] = MedianOf(scan) / MedianOf(sqliteScan);
      state.counters["locate_ratio"] = MedianOf(locate) / MedianOf(sqliteLocate);
    }
    std::filesystem::remove_all(folder);
  }
}
BENCHMARK(BM_CursorScanAndLocateAgainstSQLite)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
