// The local cursor's text export and import of 1,000,000 rows against
// SQLite doing the same work without a text format of its own: the export
// is a SELECT of every row whose values are written as the same delimited
// text; the import is a prepared INSERT loop over the same values in one
// transaction (SQLite parses no text at all, so its side is the cheaper).
//
// Like for like: both sides write the text into memory (ours through the
// cursor's ExportTo into a memory stream, SQLite's into a string with the
// same quoting and CR LF line ends); ours imports that text through
// ImportFrom into an empty table, in one batched update; SQLite's inserts
// run in one transaction. Neither side syncs to disk (SQLite synchronous=OFF,
// ours commits without a flush). Both get the same cache budget, kCacheBytes
// (SQLite's page cache; ours split evenly between each table's row and index
// file): the import writes a batch whenever the row cache is full, so a
// smaller budget than SQLite's would mean more, smaller writes on our side
// alone. The table: an Integer, a VarChar(30) and a Float column (ours adds
// its row ID).
//
// The *_ratio counters are our time over SQLite's (target <= 2).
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
#include "foundation/cvlformat.h"
#include "foundation/cvlstream.h"
#include "tables/cvltablemgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

/// The cache budget of each side: SQLite's default page cache.
constexpr int32_t kCacheBytes = 2 << 20;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string NameOf(int32_t Key) {
  return "Customer name " + std::to_string(Key);
}

/// The database Bench in Folder with the tables Source (filled with Count
/// rows) and Target (empty).
class TTransferDb {
 public:
  TTransferDb(const std::string& Folder, int32_t Count) : FDb(Folder) {
    CreateTable(u"Source");
    CreateTable(u"Target");
    Fill(Count);
  }

  std::unique_ptr<TCVLLocalCursor> Open(const std::u16string& Name) {
    TCVLVirtualTableManager& table = FDb.Manager().OpenTableManager(u"", Name, false);
    return std::make_unique<TCVLLocalCursor>(table, Name, false, false);
  }

 private:
  void CreateTable(const std::u16string& Name) {
    FDb.Manager().EndCreateTable(
        FDb.BeginTable(Name, {{u"ID"}, {u"Name", kTypeChar, 30}, {u"Price", kTypeFloat}}, kCacheBytes));
  }

  void Fill(int32_t Count) {
    TCVLLocalDatabaseManager& manager = FDb.Manager();
    auto& table = static_cast<TCVLTableManager&>(manager.OpenTableManager(u"", u"Source", false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(FDb.Session().GetSettings().GetCharacterSet(), table.GetColumns(), &table);
    values.SetRow(row.get());
    manager.StartTransaction({}, -1);
    for (int32_t key = 1; key <= Count; ++key) {
      values.GetItem(1)->SetAsInteger(key);
      values.GetItem(2)->SetAsString(UTF8ToUTF16(NameOf(key)));
      values.GetItem(3)->SetAsDouble(key * 0.25);
      int32_t number = 0, version = 0, counter = 0;
      table.InsertRow(values, number, version, counter, false);
    }
    manager.Commit(false, false);
    table.Close(false, true, true);
  }

  bench::TBenchDatabase FDb;
};

struct TTimes {
  double Export = 0;
  double Import = 0;
  int64_t Bytes = 0;
  int32_t Rows = 0;
};

TTimes RunOurs(const std::string& Folder, int32_t Count) {
  TTransferDb db(Folder, Count);
  TCVLTextTransferOptions options;
  options.Encoding = 0;
  TTimes times;
  TCVLMemoryStream text(0);
  {
    std::unique_ptr<TCVLLocalCursor> source = db.Open(u"Source");
    const auto start = Clock::now();
    if (!source->ExportTo(text, u"bench.txt", {u"ID", u"Name", u"Price"}, options)) std::abort();
    times.Export = Seconds(start);
  }
  times.Bytes = text.GetSize();
  text.SetPosition(0);
  {
    std::unique_ptr<TCVLLocalCursor> target = db.Open(u"Target");
    const auto start = Clock::now();
    if (!target->ImportFrom(text, u"bench.txt", {u"ID", u"Name", u"Price"}, options)) std::abort();
    times.Import = Seconds(start);
    times.Rows = target->GetRowCount();
  }
  return times;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

TTimes RunSQLite(const std::string& Folder, int32_t Count) {
  sqlite3* db = nullptr;
  if (sqlite3_open((Folder + "/bench.db").c_str(), &db) != SQLITE_OK) std::abort();
  Exec(db, "PRAGMA synchronous=OFF");
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024);
  Exec(db, cache.c_str());
  Exec(db, "CREATE TABLE source(id INTEGER, name VARCHAR(30), price REAL)");
  Exec(db, "CREATE TABLE target(id INTEGER, name VARCHAR(30), price REAL)");
  sqlite3_stmt* fill = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO source VALUES(?, ?, ?)", -1, &fill, nullptr);
  Exec(db, "BEGIN");
  for (int32_t key = 1; key <= Count; ++key) {
    const std::string name = NameOf(key);
    sqlite3_bind_int(fill, 1, key);
    sqlite3_bind_text(fill, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(fill, 3, key * 0.25);
    if (sqlite3_step(fill) != SQLITE_DONE) std::abort();
    sqlite3_reset(fill);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(fill);

  TTimes times;
  std::string text;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name, price FROM source", -1, &select, nullptr);
  auto start = Clock::now();
  while (sqlite3_step(select) == SQLITE_ROW) {
    text += std::to_string(sqlite3_column_int(select, 0));
    text += ",\"";
    text += reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
    text += "\",";
    text += UTF16ToUTF8(FloatToFormattedStr(sqlite3_column_double(select, 2), u'.'));
    text += "\r\n";
  }
  times.Export = Seconds(start);
  sqlite3_finalize(select);
  times.Bytes = static_cast<int64_t>(text.size());

  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO target VALUES(?, ?, ?)", -1, &insert, nullptr);
  start = Clock::now();
  Exec(db, "BEGIN");
  for (int32_t key = 1; key <= Count; ++key) {
    const std::string name = NameOf(key);
    sqlite3_bind_int(insert, 1, key);
    sqlite3_bind_text(insert, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, key * 0.25);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  Exec(db, "COMMIT");
  times.Import = Seconds(start);
  sqlite3_finalize(insert);
  times.Rows = Count;
  sqlite3_close(db);
  return times;
}

void BM_CursorTextExportImportAgainstSQLite(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    const TTimes ours = RunOurs(folder, count);
    const TTimes theirs = RunSQLite(folder, count);
    std::filesystem::remove_all(folder);
    // The same text on both sides, every row imported.
    if (ours.Rows != count || ours.Bytes != theirs.Bytes) std::abort();
    state.counters["export_s"] = ours.Export;
    state.counters["sqlite_export_s"] = theirs.Export;
    state.counters["import_s"] = ours.Import;
    state.counters["sqlite_import_s"] = theirs.Import;
    state.counters["export_ratio"] = ours.Export / theirs.Export;
    state.counters["import_ratio"] = ours.Import / theirs.Import;
  }
}
BENCHMARK(BM_CursorTextExportImportAgainstSQLite)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
