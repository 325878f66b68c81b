// Index B+tree against SQLite: 1,000,000 random 8-byte integer keys inserted
// into a unique index of an index file, then 1,000,000 point searches and
// one full ordered walk; SQLite does the same on a table of one BigInt
// primary key without row IDs (a pure index B-tree). Both run in one
// process on files in a temporary folder, with 4 KiB pages.
//
// Like for like:
// - Durability: none on either side. Our index file is written once at the
//   end, without a journal and without a sync; SQLite runs without a
//   journal (journal_mode=OFF) and without syncs (synchronous=OFF).
// - Cache: 512 MiB on both sides (our index file's buffers, SQLite's page
//   cache), which holds the whole tree.
// - Layer (not alike, hence the name): ours is called at the index (the
//   navigator's Insert, Search, First and Next), SQLite through prepared
//   statements (a bound INSERT, a SELECT by key, a SELECT in key order), as
//   it offers no lower public layer; SQLite's side carries its statement
//   machine on every key.
//
// The counters are our time over SQLite's for each phase (targets: insert
// and search <= 1.5, walk <= 1).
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

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "foundation/cvltype.h"
#include "foundation/cvlutf.h"
#include "fuzz/standin_table.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlosfilemgr.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int32_t kPageSize = 4096;
/// The cache budget of each side.
constexpr int64_t kCacheBytes = int64_t{512} << 20;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

class TBenchFileManager : public TCVLOSFileManager {
 public:
  TBenchFileManager() { Initialize(); }
  bool GetExclusiveFileAccess() override { return true; }
  int64_t GetMaximumLockedFileSize() override { return 128000000000; }
};

/// A table of one BigInt column with a primary key on it, exclusively
/// locked, whose index file caches every page.
class TBenchTable : public tablescheck::TStandInTable, public TCVLIndexFileOwner, public TCVLIndexesOwner {
 public:
  explicit TBenchTable(std::u16string path)
      : TStandInTable(FFiles, 1, u"Bench", std::move(path)), FIndexes(nullptr, nullptr) {
    CheckSum = 1;
    SystemObject = false;
    MaxRowBufferSize = 1 << 20;
    LockState.Include(TCVLObjectLockState::lsExclusiveLocked);
    FIndexes.SetCatalogCharacterSet(1);
    FIndexes.SetOwner(this);
    Columns->AddColumn(u"K", kTypeBigInt, kSubTypeNone, 0).SetID(1);
    Columns->SetupColumnInformation();
    std::unique_ptr<TCVLIndex> index = FIndexes.NewIndex(u"Keys", kIndexTypePrimaryKey);
    index->GetColumns().AddIndexColumn(static_cast<TCVLColumn*>(Columns->FindByName(u"K", true)), false);
    FIndexes.Add(index.get());
    TCVLIndex& added = *index.release();
    added.GetColumns().SetupKeyInformation();
    added.Validate();
  }
  ~TBenchTable() override { FIndexes.SetOwner(nullptr); }

  TCVLColumns& GetTableColumns() const override { return TStandInTable::GetTableColumns(); }
  TCVLIndexes& GetTableIndexes() const override { return FIndexes; }
  int32_t GetTableIndexPageSize() const override { return kPageSize; }
  int64_t GetMaxIndexBufferSize() const override { return kCacheBytes; }
  int32_t GetLastRowNumber() const override { return INT32_MAX; }

 private:
  // Constructed after the base, which only keeps a reference to it.
  mutable TBenchFileManager FFiles;
  mutable TCVLIndexes FIndexes;
};

struct TTimes {
  double Insert = 0;
  double Search = 0;
  double Walk = 0;
};

TTimes RunIndex(const std::string& folder, const std::vector<int64_t>& keys,
                const std::vector<int64_t>& probes) {
  TBenchTable table(UTF8ToUTF16(folder + "/"));
  TCVLIndexManager index(&table, &table);
  index.CreateAndOpen();
  index.SetWriteBehavior();
  TCVLIndexNavigator navigator(&index, 0);
  TCVLContainedIndexKeyValues values(1, index.GetActiveIndex());
  TCVLValue& key = *values.GetItem(0);
  TTimes times;
  auto start = Clock::now();
  int32_t row = 0;
  for (const int64_t k : keys) {
    key.SetAsLargeInt(k);
    navigator.Insert(values, ++row);
  }
  index.Write(false);
  times.Insert = Seconds(start);
  bool changes = false;
  int64_t found = 0;
  start = Clock::now();
  for (const int64_t k : probes) {
    key.SetAsLargeInt(k);
    found += navigator.Search(values, 0, false, changes) == 0 ? 1 : 0;
  }
  times.Search = Seconds(start);
  int64_t walked = 0;
  start = Clock::now();
  for (bool on = navigator.First(changes); on; on = navigator.Next(changes))
    walked += navigator.GetRowNumber();
  times.Walk = Seconds(start);
  benchmark::DoNotOptimize(found);
  benchmark::DoNotOptimize(walked);
  if (found != static_cast<int64_t>(probes.size())) std::abort();
  index.Close();
  return times;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

TTimes RunSQLite(const std::string& folder, const std::vector<int64_t>& keys,
                 const std::vector<int64_t>& probes) {
  sqlite3* db = nullptr;
  if (sqlite3_open((folder + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  const std::string pragmas =
      "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA page_size=" + std::to_string(kPageSize) +
      "; PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024) + ";";
  Exec(db, pragmas.c_str());
  Exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY) WITHOUT ROWID");
  TTimes times;
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(k) VALUES(?)", -1, &insert, nullptr);
  auto start = Clock::now();
  Exec(db, "BEGIN");
  for (const int64_t k : keys) {
    sqlite3_bind_int64(insert, 1, k);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  times.Insert = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_stmt* search = nullptr;
  sqlite3_prepare_v2(db, "SELECT k FROM t WHERE k = ?", -1, &search, nullptr);
  int64_t found = 0;
  // One read transaction for the searches and the walk: without it every
  // statement takes and drops the file's lock, which our index does not do.
  Exec(db, "BEGIN");
  start = Clock::now();
  for (const int64_t k : probes) {
    sqlite3_bind_int64(search, 1, k);
    found += sqlite3_step(search) == SQLITE_ROW ? 1 : 0;
    sqlite3_reset(search);
  }
  times.Search = Seconds(start);
  sqlite3_finalize(search);
  sqlite3_stmt* walk = nullptr;
  sqlite3_prepare_v2(db, "SELECT k FROM t ORDER BY k", -1, &walk, nullptr);
  int64_t walked = 0;
  start = Clock::now();
  while (sqlite3_step(walk) == SQLITE_ROW) walked += sqlite3_column_int64(walk, 0);
  times.Walk = Seconds(start);
  sqlite3_finalize(walk);
  Exec(db, "COMMIT");
  benchmark::DoNotOptimize(found);
  benchmark::DoNotOptimize(walked);
  sqlite3_close(db);
  return times;
}

void BM_IndexCallsAgainstSQLiteStatements(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::mt19937_64 random(42);
  std::vector<int64_t> keys(count);
  for (int64_t& k : keys) k = static_cast<int64_t>(random() >> 1);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::shuffle(keys.begin(), keys.end(), random);
  std::vector<int64_t> probes(keys);
  std::shuffle(probes.begin(), probes.end(), random);
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    const TTimes ours = RunIndex(folder, keys, probes);
    const TTimes theirs = RunSQLite(folder, keys, probes);
    std::filesystem::remove_all(folder);
    state.counters["insert_s"] = ours.Insert;
    state.counters["search_s"] = ours.Search;
    state.counters["walk_s"] = ours.Walk;
    state.counters["insert_ratio"] = ours.Insert / theirs.Insert;
    state.counters["search_ratio"] = ours.Search / theirs.Search;
    state.counters["walk_ratio"] = ours.Walk / theirs.Walk;
  }
}
BENCHMARK(BM_IndexCallsAgainstSQLiteStatements)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
