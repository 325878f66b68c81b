// How the statements of the speed report grow with the rows: the engine and
// SQLite on the same tables and statements, at 1,000, 10,000, 100,000 and
// 1,000,000 rows (or the sizes asked for), in one run. Run by hand, never in
// CI:
//   build/<preset>/bench/cvl_scale_bench [--rows 1000,10000,100000]
//       [--only join200,group_many] [--runs 3] [--folder /tmp/scale]
//       [--cache-mb 256] [--sql-fill] [--sql "SELECT ..."]
// The last phase (named optimize) copies both tables anew: OPTIMIZE TABLE of
// t and u in the engine, VACUUM in SQLite.
//
// The tables, at N rows:
//   t(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, g1 INTEGER, g2 INTEGER,
//     s VARCHAR(20) indexed): a = id, b = id mod 1000, g1 = id mod 1000,
//     g2 = id mod (N / 10), s a text starting 'abc' for 1 % of the rows;
//   u(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER), N rows: a = id,
//     b = id mod 1000;
//   u200: the first 200 rows of t's id and a.
// No index serves a, so a join on it has no index on its inner side.
//
// Like for like: each side gets the same cache budget, neither syncs to
// disk, every statement is prepared from its text and its rows are read to
// the end; each run prepares the statement anew (a kept result is not
// reused). The time is the median of the runs. The rows and the sum of their
// numbers must be the same on both sides (a difference is reported). The
// fill (t's and u's rows in one transaction per table: SQLite's by a
// prepared INSERT, ours through the table managers or, with --sql-fill, by a
// prepared INSERT too) also reports each side's peak memory: the growth of
// the process's peak resident set over it (VmHWM after minus VmRSS before, the peak reset through
// /proc/self/clear_refs and the heap trimmed first).
// "first" (always measured last) closes both sides and times a new open
// followed by one point select: what a new process pays before its first
// answer (in this process: what the system caches hold stays warm).
#include <malloc.h>
#include <sqlite3.h>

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
#include <string>
#include <vector>

#include "../bench_setup.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "storage/cvlcursor.h"
#include "storage/cvlrow.h"
#include "storage/cvlstmtmgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

// Each side's cache (--cache-mb; 256 MB).
int64_t CacheBytes = int64_t{256} << 20;
// --sql-fill: our tables filled by prepared INSERTs as SQLite's are (else
// through the table managers).
bool SqlFill = false;

struct TStatementCase {
  const char* Name;
  const char* Sql;
};

// The statements of the report; the first group has no index on its join
// column's inner side.
const TStatementCase kCases[] = {
    {"join200", "SELECT COUNT(*) FROM t INNER JOIN u200 ON u200.a = t.a"},
    {"join", "SELECT COUNT(*) FROM t INNER JOIN u ON u.a = t.a"},
    {"join_where", "SELECT COUNT(*) FROM t, u WHERE u.a = t.a"},
    {"left_join", "SELECT COUNT(*), COUNT(u.id) FROM t LEFT OUTER JOIN u ON u.a = t.b"},
    {"group_1000", "SELECT g1, COUNT(*), SUM(a) FROM t GROUP BY g1"},
    {"group_many", "SELECT g2, COUNT(*), SUM(a) FROM t GROUP BY g2"},
    {"distinct_many", "SELECT DISTINCT g2 FROM t"},
    {"in_subquery", "SELECT id FROM t WHERE a IN (SELECT a FROM u WHERE b < 10)"},
    {"join_indexed", "SELECT t.id, u.b FROM t INNER JOIN u ON u.id = t.a"},
    {"like_prefix", "SELECT id FROM t WHERE s LIKE 'abc%'"},
    // Every row of t in one statement outside a transaction (last: it
    // changes t).
    {"update_all", "UPDATE t SET b = b + 1"},
};

double Seconds(Clock::time_point Since) {
  return std::chrono::duration<double>(Clock::now() - Since).count();
}

std::string TextOf(int32_t Id) {
  uint32_t h = static_cast<uint32_t>(Id) * 2654435761u;
  h ^= h >> 15;
  char text[32];
  std::snprintf(text, sizeof text, "%s%08x", Id % 100 == 0 ? "abc" : "xyz", h);
  return text;
}

/// What a statement gave: its rows and the sum of their numbers.
struct TAnswer {
  int64_t Rows = 0;
  double Sum = 0;
  bool operator==(const TAnswer& Other) const {
    return Rows == Other.Rows && std::fabs(Sum - Other.Sum) <= 1e-9 * std::max(1.0, std::fabs(Sum));
  }
};

// A field of /proc/self/status in kB (0 when missing).
int64_t StatusKb(const char* Field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(Field, 0) == 0) return std::atoll(line.c_str() + std::strlen(Field));
  return 0;
}

// Runs Body; the growth of the peak resident set over it, in MB.
double FillPeakMb(const std::function<void()>& Body) {
  ::malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
  }
  const int64_t before = StatusKb("VmRSS:");
  Body();
  return static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// ---- Ours ---------------------------------------------------------------------------------------------

class TOurs {
 public:
  /// Opens the tables made before in Folder, as a new process would.
  explicit TOurs(const std::string& Folder) : FDb(Folder, bench::TBenchDatabase::TExisting{}) {}

  TOurs(const std::string& Folder, int32_t Rows) : FDb(Folder) {
    const std::u16string buffers = u" MAX ROW BUFFER SIZE " + UTF8ToUTF16(std::to_string(CacheBytes / 4)) +
                                   u" MAX INDEX BUFFER SIZE " + UTF8ToUTF16(std::to_string(CacheBytes / 4));
    Run(u"CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, g1 INTEGER, g2 INTEGER, s "
        u"VARCHAR(20))" +
        buffers);
    Run(u"CREATE INDEX t_s ON t (s)");
    Run(u"CREATE TABLE u (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER)" + buffers);
    Run(u"CREATE TABLE u200 (id INTEGER PRIMARY KEY, a INTEGER)");
    const int32_t groups = std::max(1, Rows / 10);
    if (SqlFill) {
      // As SQLite's: one prepared INSERT per table, run for every row in
      // one transaction.
      FillSql(u"INSERT INTO t (id, a, b, g1, g2, s) VALUES (?, ?, ?, ?, ?, ?)", Rows,
              [&](TCVLParamValues& Params, int32_t Id) {
                for (int32_t i = 0; i < 5; ++i)
                  Params.GetItem(i)->SetAsInteger(i == 0 || i == 1 ? Id : i == 4 ? Id % groups : Id % 1000);
                Params.GetItem(5)->SetAsString(UTF8ToUTF16(TextOf(Id)));
              });
      FillSql(u"INSERT INTO u (id, a, b) VALUES (?, ?, ?)", Rows, [&](TCVLParamValues& Params, int32_t Id) {
        Params.GetItem(0)->SetAsInteger(Id);
        Params.GetItem(1)->SetAsInteger(Id);
        Params.GetItem(2)->SetAsInteger(Id % 1000);
      });
      Run(u"INSERT INTO u200 (id, a) SELECT id, a FROM t WHERE id <= 200");
      return;
    }
    // The rows go in through the table managers, in one transaction per
    // table: the fill is not what is measured.
    Fill(u"t", Rows, [&](TCVLRowValues& Values, int32_t Id) {
      Set(Values, u"id", Id);
      Set(Values, u"a", Id);
      Set(Values, u"b", Id % 1000);
      Set(Values, u"g1", Id % 1000);
      Set(Values, u"g2", Id % groups);
      Values.GetItem(Position(u"s"))->SetAsString(UTF8ToUTF16(TextOf(Id)));
    });
    Fill(u"u", Rows, [&](TCVLRowValues& Values, int32_t Id) {
      Set(Values, u"id", Id);
      Set(Values, u"a", Id);
      Set(Values, u"b", Id % 1000);
    });
    Run(u"INSERT INTO u200 (id, a) SELECT id, a FROM t WHERE id <= 200");
  }

  void Fill(const std::u16string& Table, int32_t Rows,
            const std::function<void(TCVLRowValues&, int32_t)>& Make) {
    TCVLLocalDatabaseManager& database = FDb.Manager();
    auto& manager = static_cast<TCVLTableManager&>(database.OpenTableManager(u"", Table, false));
    FColumns = &manager.GetColumns();
    std::unique_ptr<TCVLRowsetRow> slot = manager.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, manager.GetColumns(), &manager);
    values.SetRow(slot.get());
    database.StartTransaction({}, -1);
    for (int32_t id = 1; id <= Rows; ++id) {
      Make(values, id);
      int32_t number = 0, version = 0, counter = 0;
      manager.InsertRow(values, number, version, counter, false);
    }
    database.Commit(false, false);
    manager.Close(false, true, true);
    FColumns = nullptr;
  }
  void FillSql(const std::u16string& Sql, int32_t Rows,
               const std::function<void(TCVLParamValues&, int32_t)>& Make) {
    TCVLLocalDatabaseManager& database = FDb.Manager();
    TCVLStatementManager* statement = database.PrepareStatement(Sql);
    statement->SetWantLiveResult(false);
    database.StartTransaction({}, -1);
    for (int32_t id = 1; id <= Rows; ++id) {
      Make(statement->GetParamValues(), id);
      statement->Execute();
    }
    database.Commit(false, false);
    database.FreeStatementManager(statement);
  }
  int32_t Position(const std::u16string& Column) const { return FColumns->FindColumn(Column)->GetPosition(); }
  void Set(TCVLRowValues& Values, const std::u16string& Column, int32_t Value) const {
    Values.GetItem(Position(Column))->SetAsInteger(Value);
  }

  void Run(const std::u16string& Sql) {
    TCVLLocalDatabaseManager& database = FDb.Manager();
    TCVLStatementManager* statement = database.PrepareStatement(Sql);
    statement->SetWantLiveResult(false);
    TCVLCursor* result = statement->Execute();
    if (result != nullptr) database.FreePreparedObject(database.GetCursors(), result);
    database.FreeStatementManager(statement);
  }

  TAnswer Query(const char* Sql) {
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
          if (!value.GetNull()) answer.Sum += value.GetAsDouble();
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
  TCVLColumns* FColumns = nullptr;
};

// ---- SQLite --------------------------------------------------------------------------------------------

class TSQLite {
 public:
  /// Opens the file made before, as a new process would.
  explicit TSQLite(const std::string& File) { Open(File); }

  TSQLite(const std::string& File, int32_t Rows) {
    Open(File);
    Exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, g1 INTEGER, g2 INTEGER, s "
        "VARCHAR(20))");
    Exec("CREATE INDEX t_s ON t (s)");
    Exec("CREATE TABLE u (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER)");
    Exec("CREATE TABLE u200 (id INTEGER PRIMARY KEY, a INTEGER)");
    const int32_t groups = std::max(1, Rows / 10);
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO t (id, a, b, g1, g2, s) VALUES (?, ?, ?, ?, ?, ?)");
    for (int32_t id = 1; id <= Rows; ++id) {
      const std::string s = TextOf(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, id);
      sqlite3_bind_int(insert, 3, id % 1000);
      sqlite3_bind_int(insert, 4, id % 1000);
      sqlite3_bind_int(insert, 5, id % groups);
      sqlite3_bind_text(insert, 6, s.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert t");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    insert = Prepare("INSERT INTO u (id, a, b) VALUES (?, ?, ?)");
    for (int32_t id = 1; id <= Rows; ++id) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, id);
      sqlite3_bind_int(insert, 3, id % 1000);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert u");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("INSERT INTO u200 (id, a) SELECT id, a FROM t WHERE id <= 200");
    Exec("COMMIT");
  }
  ~TSQLite() { sqlite3_close(FDb); }
  void Vacuum() { Exec("VACUUM"); }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;

  TAnswer Query(const char* Sql) {
    sqlite3_stmt* statement = Prepare(Sql);
    TAnswer answer;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      ++answer.Rows;
      for (int i = 0; i < sqlite3_column_count(statement); ++i)
        if (sqlite3_column_type(statement, i) != SQLITE_NULL)
          answer.Sum += sqlite3_column_double(statement, i);
    }
    if (step != SQLITE_DONE) Fail(Sql);
    sqlite3_finalize(statement);
    return answer;
  }

 private:
  void Open(const std::string& File) {
    if (sqlite3_open(File.c_str(), &FDb) != SQLITE_OK) Fail("open");
    Exec("PRAGMA cache_size=-" + std::to_string(CacheBytes / 1024));
    Exec("PRAGMA synchronous=OFF");
    // LIKE as ours compares t.s (case-sensitive): then its index serves
    // a constant prefix on both sides.
    Exec("PRAGMA case_sensitive_like=ON");
  }
  [[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "SQLite: %s: %s\n", What.c_str(), sqlite3_errmsg(FDb));
    std::exit(2);
  }
  void Exec(const std::string& Sql) {
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(Sql);
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &statement, nullptr) != SQLITE_OK) Fail(Sql);
    return statement;
  }
  sqlite3* FDb = nullptr;
};

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t comma = Text.find(',', start);
    const size_t end = comma == std::string::npos ? Text.size() : comma;
    if (end > start) parts.push_back(Text.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The first statement after a new open of the database (engine, log-in
// and database on our side; the file on SQLite's): the time from the open
// to the statement's last row, the median of Runs opens.
constexpr const char* kFirstStatement = "SELECT a, b FROM t WHERE id = 7";

template <typename TSide>
double TimeFirst(const std::string& Place, int32_t Runs, TAnswer& Answer) {
  std::vector<double> times;
  for (int32_t run = 0; run < Runs; ++run) {
    const auto start = Clock::now();
    TSide side(Place);
    Answer = side.Query(kFirstStatement);
    times.push_back(Seconds(start));
  }
  return Median(times);
}

template <typename TSide>
double Time(TSide& Side, const char* Sql, int32_t Runs, TAnswer& Answer) {
  std::vector<double> times;
  for (int32_t run = 0; run < Runs; ++run) {
    const auto start = Clock::now();
    Answer = Side.Query(Sql);
    times.push_back(Seconds(start));
  }
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> sizes = {1000, 10000, 100000, 1000000};
  std::vector<std::string> only;
  int32_t runs = 3;
  std::string extra;
  std::string folder = (std::filesystem::temp_directory_path() / "cvl_scale_bench").string();
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (argument == "--rows") {
      sizes.clear();
      for (const std::string& part : Split(value)) sizes.push_back(std::max(100, std::atoi(part.c_str())));
      ++i;
    } else if (argument == "--only") {
      only = Split(value);
      ++i;
    } else if (argument == "--runs") {
      runs = std::max(1, std::atoi(value.c_str()));
      ++i;
    } else if (argument == "--cache-mb") {
      CacheBytes = int64_t{std::max(1, std::atoi(value.c_str()))} << 20;
      ++i;
    } else if (argument == "--sql-fill") {
      SqlFill = true;
    } else if (argument == "--folder") {
      folder = value;
      ++i;
    } else if (argument == "--sql") {
      // One more statement, named sql: a shape looked into by hand.
      extra = value;
      ++i;
    } else {
      std::printf(
          "usage: cvl_scale_bench [--rows N,N...] [--only NAME,NAME...] [--runs R] [--folder "
          "DIR] [--cache-mb MB] [--sql-fill] [--sql TEXT]\nstatements:");
      for (const TStatementCase& statement : kCases) std::printf(" %s", statement.Name);
      std::printf(" first\n");
      return argument == "-h" || argument == "--help" ? 0 : 1;
    }
  }
  std::printf("%-14s %9s %11s %11s %7s\n", "statement", "rows", "engine s", "SQLite s", "ratio");
  bool same = true;
  for (const int32_t rows : sizes) {
    const std::string place = folder + "/" + std::to_string(rows);
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(place + "/ours");
    auto start = Clock::now();
    std::unique_ptr<TOurs> ours;
    const double oursPeak = FillPeakMb([&] { ours = std::make_unique<TOurs>(place + "/ours", rows); });
    const double oursFill = Seconds(start);
    start = Clock::now();
    std::unique_ptr<TSQLite> sqlite;
    const double sqlitePeak =
        FillPeakMb([&] { sqlite = std::make_unique<TSQLite>(place + "/sqlite.db", rows); });
    const double sqliteFill = Seconds(start);
    std::printf("%-14s %9d %11.4f %11.4f %7.2f\n", "(fill)", rows, oursFill, sqliteFill,
                oursFill / sqliteFill);
    std::printf("%-14s %9d %11.1f %11.1f %7.2f\n", "(fill peak MB)", rows, oursPeak, sqlitePeak,
                sqlitePeak > 0 ? oursPeak / sqlitePeak : 0.0);
    const auto wanted = [&](const char* Name) {
      return only.empty() || std::find(only.begin(), only.end(), Name) != only.end();
    };
    std::vector<TStatementCase> cases(std::begin(kCases), std::end(kCases));
    if (!extra.empty()) cases.push_back({"sql", extra.c_str()});
    cases.push_back({"first", kFirstStatement});
    for (const TStatementCase& statement : cases) {
      if (!wanted(statement.Name)) continue;
      TAnswer ourAnswer, theirAnswer;
      double theirs = 0, our = 0, theirPeak = 0, ourPeak = 0;
      if (std::strcmp(statement.Name, "first") == 0) {
        // Both sides closed first: every run opens anew.
        ours.reset();
        sqlite.reset();
        theirPeak = FillPeakMb([&] { theirs = TimeFirst<TSQLite>(place + "/sqlite.db", runs, theirAnswer); });
        ourPeak = FillPeakMb([&] { our = TimeFirst<TOurs>(place + "/ours", runs, ourAnswer); });
      } else {
        theirPeak = FillPeakMb([&] { theirs = Time(*sqlite, statement.Sql, runs, theirAnswer); });
        ourPeak = FillPeakMb([&] { our = Time(*ours, statement.Sql, runs, ourAnswer); });
      }
      std::printf("%-14s %9d %11.4f %11.4f %7.2f%s\n", statement.Name, rows, our, theirs,
                  theirs > 0 ? our / theirs : 0.0, ourAnswer == theirAnswer ? "" : "  DIFFERENT ANSWER");
      std::printf("%-14s %9s %11.1f %11.1f   (peak MB)\n", "", "", ourPeak, theirPeak);
      if (!(ourAnswer == theirAnswer)) {
        same = false;
        std::printf("    engine %lld rows, sum %.17g; SQLite %lld rows, sum %.17g\n",
                    static_cast<long long>(ourAnswer.Rows), ourAnswer.Sum,
                    static_cast<long long>(theirAnswer.Rows), theirAnswer.Sum);
      }
      std::fflush(stdout);
    }
    // The tables copied anew: OPTIMIZE TABLE of both here, VACUUM there.
    if (wanted("optimize")) {
      // "first" closed both sides: opened again as a new process would.
      if (!ours) ours = std::make_unique<TOurs>(place + "/ours");
      if (!sqlite) sqlite = std::make_unique<TSQLite>(place + "/sqlite.db");
      start = Clock::now();
      sqlite->Vacuum();
      const double theirs = Seconds(start);
      start = Clock::now();
      ours->Run(u"OPTIMIZE TABLE t NO BACKUP FILES");
      ours->Run(u"OPTIMIZE TABLE u NO BACKUP FILES");
      const double our = Seconds(start);
      std::printf("%-14s %9d %11.4f %11.4f %7.2f\n", "optimize", rows, our, theirs, our / theirs);
      const char* check = "SELECT COUNT(*), SUM(a), SUM(b) FROM t WHERE s LIKE 'abc%'";
      if (!(ours->Query(check) == sqlite->Query(check))) {
        same = false;
        std::printf("    DIFFERENT ANSWER after the optimization\n");
      }
      std::fflush(stdout);
    }
    std::filesystem::remove_all(place);
  }
  return same ? 0 : 3;
}
