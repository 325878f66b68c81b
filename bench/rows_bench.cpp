// Row operations of the local engine against SQLite on the same table
// shape: an integer primary key and three columns (Integer, VarChar(30),
// Float). Phases: 100,000 inserts in one transaction ended by one durable
// commit; 100,000 primary-key lookups in random order; one durable
// single-row commit, the median of kDurableCommits commits. Both run in one
// process on files in a temporary folder. The two sides take turns for
// kRounds rounds on new files, each going first every other round, and each
// phase counts its median round (a single run swung by more than twice with
// the load of the machine).
//
// Like for like:
// - Durability: every commit of either side reaches the disk before it
//   returns: ours flushes (Commit(true)), SQLite runs its default rollback
//   journal with synchronous=FULL throughout. Nothing else syncs.
// - Cache: both sides get kCacheBytes (ours split evenly between the row
//   and the index file, SQLite's page cache), enough for the whole table on
//   either side.
// - Layer (not alike, hence the name): ours is called at the table
//   manager (InsertRow, GetRowForKey on the key's index), SQLite through
//   prepared statements (a bound INSERT, a SELECT by key), its lowest public
//   layer; SQLite's side carries its statement machine on top.
//
// The *_ratio counters are our time over SQLite's for each phase (targets:
// insert <= 1, lookup <= 2, durable commit <= 1.2).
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
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int32_t kDurableCommits = 50;
/// The rounds of the table manager pair, each on new files.
constexpr int kRounds = 5;
/// The cache budget of each side.
constexpr int32_t kCacheBytes = 64 << 20;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The middle one: the syncs of a shared machine's disk vary too much for a
// mean.
double Median(std::vector<double> Values) {
  std::nth_element(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(Values.size() / 2),
                   Values.end());
  return Values[Values.size() / 2];
}

struct TTimes {
  double Insert = 0;
  double InsertCommit = 0;  ///< the part of Insert spent in the commit
  double Lookup = 0;
  double DurableCommit = 0;
  int64_t Found = 0;  ///< the sum of the looked-up rows' "Amount"
};

std::u16string NameOf(int32_t Key) {
  return u"Customer name " + UTF8ToUTF16(std::to_string(Key));
}

// ---- Ours ------------------------------------------------------------------------------------------

/// The database Bench in Folder with the table Rows (ID primary key,
/// Amount Integer, Name VarChar(30), Price Float) open.
class TBenchDb {
 public:
  explicit TBenchDb(const std::string& Folder) : FDb(Folder) {
    TCVLBaseTable& table = FDb.BeginTable(
        u"Rows", {{u"ID"}, {u"Amount"}, {u"Name", kTypeChar, 30}, {u"Price", kTypeFloat}}, kCacheBytes);
    bench::TBenchDatabase::AddPrimaryKey(table, u"Rows_PK", u"ID");
    FDb.Manager().EndCreateTable(table);
    FTable = &static_cast<TCVLTableManager&>(FDb.Manager().OpenTableManager(u"", u"Rows", false));
  }
  ~TBenchDb() { FTable->Close(false, true, true); }

  TCVLLocalDatabaseManager& Manager() { return FDb.Manager(); }
  TCVLTableManager& Table() { return *FTable; }
  /// Closes the table and opens it again: its files' caches start empty.
  void Reopen() {
    FTable->Close(true, true, true);
    FTable = &static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", u"Rows", false));
  }

 private:
  bench::TBenchDatabase FDb;
  TCVLTableManager* FTable = nullptr;
};

/// One row's values of the table Rows.
struct TBenchRow {
  explicit TBenchRow(TCVLTableManager& Table)
      : Row(Table.CreateNewRow()), Values(kCharacterSetUnicode, Table.GetColumns(), &Table) {
    Values.SetRow(Row.get());
  }
  void Fill(int32_t Key) {
    Values.GetItem(1)->SetAsInteger(Key);
    Values.GetItem(2)->SetAsInteger(Key % 1000);
    Values.GetItem(3)->SetAsString(NameOf(Key));
    Values.GetItem(4)->SetAsDouble(Key * 0.25);
  }
  std::unique_ptr<TCVLRowsetRow> Row;
  TCVLRowsetRowValues Values;
};

void InsertOne(TCVLTableManager& Table, TBenchRow& Row, int32_t Key) {
  Row.Fill(Key);
  int32_t number = 0, version = 0, counter = 0;
  Table.InsertRow(Row.Values, number, version, counter, false);
}

TTimes RunOurs(const std::string& Folder, const std::vector<int32_t>& Keys,
               const std::vector<int32_t>& Probes) {
  TBenchDb db(Folder);
  TCVLTableManager& table = db.Table();
  TBenchRow row(table);
  TTimes times;
  auto start = Clock::now();
  db.Manager().StartTransaction({}, -1);
  for (const int32_t key : Keys) InsertOne(table, row, key);
  const auto committing = Clock::now();
  db.Manager().Commit(true, false);
  times.InsertCommit = Seconds(committing);
  times.Insert = Seconds(start);

  int64_t found = 0;
  start = Clock::now();
  for (const int32_t key : Probes) {
    row.Values.GetItem(1)->SetAsInteger(key);
    if (table.GetRowForKey(row.Values, 0, true)) found += row.Values.GetItem(2)->GetAsInteger();
  }
  times.Lookup = Seconds(start);
  times.Found = found;

  std::vector<double> commits;
  for (int32_t i = 1; i <= kDurableCommits; ++i) {
    start = Clock::now();
    db.Manager().StartTransaction({}, -1);
    InsertOne(table, row, -i);
    db.Manager().Commit(true, false);
    commits.push_back(Seconds(start));
  }
  times.DurableCommit = Median(commits);
  return times;
}

// ---- SQLite --------------------------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BindRow(sqlite3_stmt* insert, int32_t Key, std::string& name) {
  name = UTF16ToUTF8(NameOf(Key));
  sqlite3_bind_int(insert, 1, Key);
  sqlite3_bind_int(insert, 2, Key % 1000);
  sqlite3_bind_text(insert, 3, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
  sqlite3_bind_double(insert, 4, Key * 0.25);
}

TTimes RunSQLite(const std::string& Folder, const std::vector<int32_t>& Keys,
                 const std::vector<int32_t>& Probes) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA synchronous=FULL");
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024);
  Exec(db, cache.c_str());
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, amount INTEGER, name VARCHAR(30), price REAL)");
  TTimes times;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
  std::string name;
  auto start = Clock::now();
  Exec(db, "BEGIN");
  for (const int32_t key : Keys) {
    BindRow(insert, key, name);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  const auto committing = Clock::now();
  Exec(db, "COMMIT");
  times.InsertCommit = Seconds(committing);
  times.Insert = Seconds(start);

  sqlite3_stmt* lookup = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, amount, name, price FROM t WHERE id = ?", -1, &lookup, nullptr);
  int64_t found = 0;
  // One read transaction for the lookups: without it every statement takes
  // and drops the file's lock and checks the file for changes.
  Exec(db, "BEGIN");
  start = Clock::now();
  for (const int32_t key : Probes) {
    sqlite3_bind_int(lookup, 1, key);
    if (sqlite3_step(lookup) == SQLITE_ROW) found += sqlite3_column_int(lookup, 1);
    sqlite3_reset(lookup);
  }
  times.Lookup = Seconds(start);
  Exec(db, "COMMIT");
  sqlite3_finalize(lookup);
  times.Found = found;

  std::vector<double> commits;
  for (int32_t i = 1; i <= kDurableCommits; ++i) {
    start = Clock::now();
    Exec(db, "BEGIN");
    BindRow(insert, -i, name);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
    Exec(db, "COMMIT");
    commits.push_back(Seconds(start));
  }
  times.DurableCommit = Median(commits);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return times;
}

void BM_RowsTableManagerAgainstSQLiteStatements(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  std::mt19937 random(42);
  std::vector<int32_t> keys(static_cast<size_t>(count));
  std::iota(keys.begin(), keys.end(), 1);
  std::vector<int32_t> probes(keys);
  std::shuffle(probes.begin(), probes.end(), random);
  for (auto _ : state) {
    std::vector<TTimes> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
      std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
      if (::mkdtemp(folder.data()) == nullptr) std::abort();
      // The side that runs second may reuse the memory that the first
      // freed: each goes first every other round.
      if (round % 2 == 0) {
        ours.push_back(RunOurs(folder, keys, probes));
        theirs.push_back(RunSQLite(folder, keys, probes));
      } else {
        theirs.push_back(RunSQLite(folder, keys, probes));
        ours.push_back(RunOurs(folder, keys, probes));
      }
      std::filesystem::remove_all(folder);
      if (ours.back().Found != theirs.back().Found || ours.back().Found == 0) std::abort();
    }
    auto median = [](const std::vector<TTimes>& Rounds, double TTimes::*Phase) {
      std::vector<double> values;
      for (const TTimes& times : Rounds) values.push_back(times.*Phase);
      return Median(values);
    };
    const TTimes our{median(ours, &TTimes::Insert), median(ours, &TTimes::InsertCommit),
                     median(ours, &TTimes::Lookup), median(ours, &TTimes::DurableCommit), 0};
    const TTimes their{median(theirs, &TTimes::Insert), median(theirs, &TTimes::InsertCommit),
                       median(theirs, &TTimes::Lookup), median(theirs, &TTimes::DurableCommit), 0};
    state.counters["insert_s"] = our.Insert;
    state.counters["insert_commit_s"] = our.InsertCommit;
    state.counters["sqlite_insert_s"] = their.Insert;
    state.counters["sqlite_insert_commit_s"] = their.InsertCommit;
    state.counters["lookup_s"] = our.Lookup;
    state.counters["sqlite_lookup_s"] = their.Lookup;
    state.counters["durable_commit_s"] = our.DurableCommit;
    state.counters["sqlite_durable_commit_s"] = their.DurableCommit;
    state.counters["insert_ratio"] = our.Insert / their.Insert;
    state.counters["lookup_ratio"] = our.Lookup / their.Lookup;
    state.counters["durable_commit_ratio"] = our.DurableCommit / their.DurableCommit;
  }
}
BENCHMARK(BM_RowsTableManagerAgainstSQLiteStatements)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

// ---- Reading rows by number ---------------------------------------------------------------------------

// Rows read one by one by number, as a walk over the table's rows reads
// them: state.range(0) rows are written, the table is opened again (its
// caches empty), and every row is read by GetRowByNumber under one read
// lock. Ours alone: no counterpart is timed.
void BM_ReadRowsByNumberUnderOneReadLock(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    double read = 0;
    int64_t sum = 0;
    {
      TBenchDb db(folder);
      {
        TBenchRow row(db.Table());
        db.Manager().StartTransaction({}, -1);
        for (int32_t key = 1; key <= count; ++key) InsertOne(db.Table(), row, key);
        db.Manager().Commit(false, false);
      }
      db.Reopen();
      TCVLTableManager& table = db.Table();
      TBenchRow row(table);
      const auto start = Clock::now();
      table.CheckForChanges(false);  // takes the read lock
      for (int32_t number = 1; number <= count; ++number)
        if (table.GetRowByNumber(row.Values, number)) sum += row.Values.GetItem(2)->GetAsInteger();
      table.UnlockObject(TCVLLockType::ltRead);
      read = Seconds(start);
    }
    std::filesystem::remove_all(folder);
    int64_t expected = 0;
    for (int32_t key = 1; key <= count; ++key) expected += key % 1000;
    if (sum != expected) std::abort();
    state.counters["read_s"] = read;
    state.counters["rows_per_s"] = count / read;
  }
}
BENCHMARK(BM_ReadRowsByNumberUnderOneReadLock)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
