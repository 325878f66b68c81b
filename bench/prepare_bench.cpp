// Statements prepared per second: the engine's PrepareStatement (compile
// inside the catalog's read bracket: parse, validate, bind, optimize, then
// the query or row-change manager made and prepared) against SQLite's
// sqlite3_prepare_v2 (parse, resolve names, generate its program), on the
// same 20-table schema: the three tables the statement mix reads and 17
// others, so that name lookups search a catalog of some size.
//
// Like for like: every statement is prepared and freed again each round
// (the engine's statement cache is off, so no prepare is a cache hit;
// SQLite keeps no cache either); both sides run one untimed round first.
// The engine gets UTF-16 texts converted before the clock runs, SQLite
// its UTF-8 texts. prepare_ratio is our time over SQLite's (target:
// <= 1.5); prepare_open_ratio the same with the session keeping its tables
// open, so that a prepare does not open and close the table files again.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "sql_corpus.h"
#include "storage/cvlstmtmgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 200;

/// The schema's statements, one by one: the corpus's tables, then
/// filler tables T04 to T20 of a key and five columns.
std::vector<std::string> SchemaStatements() {
  std::vector<std::string> statements;
  std::string schema = bench::kSchema;
  for (size_t start = 0; start < schema.size();) {
    const size_t end = schema.find(';', start);
    statements.push_back(schema.substr(start, end - start));
    start = end == std::string::npos ? schema.size() : end + 1;
  }
  for (int i = 4; i <= 20; ++i) {
    const std::string name = (i < 10 ? "t0" : "t") + std::to_string(i);
    statements.push_back("CREATE TABLE " + name +
                         " (id INTEGER PRIMARY KEY, code VARCHAR(20), amount DECIMAL(10, 2), "
                         "noted DATE, flag CHAR(1), qty INTEGER)");
  }
  return statements;
}

double Seconds(Clock::time_point Since) {
  return std::chrono::duration<double>(Clock::now() - Since).count();
}

/// Seconds for kRounds rounds of the mix through the engine; KeepOpen is
/// the session's KeepTablesOpen (the tables' files stay open between the
/// statements that read them).
double RunOurs(const std::string& Folder, bool KeepOpen) {
  std::filesystem::create_directories(Folder);
  bench::TBenchDatabase bench(Folder);
  bench.Session().SetStatementCacheSize(0);
  bench.Session().SetKeepTablesOpen(KeepOpen);
  TCVLLocalDatabaseManager& database = bench.Manager();
  for (const std::string& text : SchemaStatements()) {
    TCVLStatementManager* statement = database.PrepareStatement(UTF8ToUTF16(text));
    statement->Execute();
    database.FreeStatementManager(statement);
  }
  std::vector<std::u16string> texts;
  for (const std::string& text : bench::Statements()) {
    texts.push_back(UTF8ToUTF16(text));
    try {
      TCVLStatementManager* statement = database.PrepareStatement(texts.back());
      database.FreeStatementManager(statement);
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s\n%s\n", text.c_str(), E.what());
      std::abort();
    }
  }
  const auto round = [&] {
    for (const std::u16string& text : texts) {
      TCVLStatementManager* statement = database.PrepareStatement(text);
      benchmark::DoNotOptimize(statement);
      database.FreeStatementManager(statement);
    }
  };
  round();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRounds; ++i) round();
  return Seconds(start);
}

/// Seconds for kRounds rounds of the mix through SQLite; every statement
/// must prepare.
double RunSQLite() {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  for (const std::string& text : SchemaStatements())
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  const auto round = [&] {
    for (const std::string& text : bench::Statements()) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()) + 1, &stmt, nullptr) !=
          SQLITE_OK)
        std::abort();
      benchmark::DoNotOptimize(stmt);
      sqlite3_finalize(stmt);
    }
  };
  round();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRounds; ++i) round();
  const double seconds = Seconds(start);
  sqlite3_close(db);
  return seconds;
}

void BM_PrepareAgainstSQLite(benchmark::State& state) {
  const double statements = static_cast<double>(kRounds) * static_cast<double>(bench::Statements().size());
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    const double ours = RunOurs(folder + "/closing", false);
    const double oursOpen = RunOurs(folder + "/open", true);
    std::filesystem::remove_all(folder);
    const double theirs = RunSQLite();
    state.counters["prepare_us"] = ours / statements * 1e6;
    state.counters["prepare_open_us"] = oursOpen / statements * 1e6;
    state.counters["sqlite_prepare_us"] = theirs / statements * 1e6;
    state.counters["prepare_ratio"] = ours / theirs;
    state.counters["prepare_open_ratio"] = oursOpen / theirs;
  }
}
BENCHMARK(BM_PrepareAgainstSQLite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
