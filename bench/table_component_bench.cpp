// The table component against the engine's cursor on the same table:
// 100,000 rows of three columns (ID, the primary key; Amount; Name) walked
// in key order with First and Next, reading the three values of every row,
// once through a table component (its fields) and once through a local
// cursor of the same database opened directly (its row values). The two
// sides take turns for five rounds and each counts its median round, in the
// walking thread's CPU time.
//
// component_ratio is the component's time over the cursor's (target:
// <= 1.3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "components/cvlcomps.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"

namespace {

using namespace cvl;
// The walking thread's CPU time: other work on a busy machine does not count.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double MedianOf(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

/// The walk through the component: ID + Amount + the length of Name.
int64_t WalkTable(TCVLTable& Table) {
  db::TField& id = Table.FieldByName(u"ID");
  db::TField& amount = Table.FieldByName(u"Amount");
  db::TField& name = Table.FieldByName(u"Name");
  int64_t sum = 0;
  for (Table.First(); !Table.Eof(); Table.Next())
    sum += id.AsInteger() + amount.AsInteger() + static_cast<int64_t>(name.AsString().size());
  return sum;
}

/// The same walk through the cursor's rows.
int64_t WalkCursor(TCVLCursor& Cursor) {
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  int64_t sum = 0;
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    TCVLCursorRowValues& values = row->GetValues();
    sum += values.GetItem(1)->GetAsInteger() + values.GetItem(2)->GetAsInteger() +
           static_cast<int64_t>(values.GetItem(3)->GetAsString().size());
  }
  return sum;
}

void BM_TableComponentWalkAgainstCursor(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  std::string folder = (std::filesystem::temp_directory_path() / "cvlbenchXXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  bench::MakeMemberRows(folder, rows);

  TCVLEngineInstance& engine = DefaultEngine().Instance();
  engine.SetActive(false);
  engine.SetConfigMemory(false);
  engine.SetConfigPath(UTF8ToUTF16(folder));
  std::vector<double> component, cursor;
  int64_t componentSum = 0, cursorSum = 0;
  {
    TCVLSession session;
    session.SetSessionName(u"Bench");
    session.SetLoginUser(u"Administrator");
    session.SetLoginPassword(u"Admin pw");
    session.Open();
    TCVLTable table;
    table.SetSessionName(u"Bench");
    table.SetDatabaseName(u"Bench");
    table.SetTableName(u"Rows");
    table.SetReadOnly(true);
    table.Open();
    TCVLDatabaseManager* database = table.GetDBHandle();
    TCVLCursor* direct = database->OpenTable(u"", u"Rows", true, false);
    WalkTable(table);  // warm
    WalkCursor(*direct);
    for (int round = 0; round < 5; ++round) {
      double start = ThreadSeconds();
      componentSum = WalkTable(table);
      component.push_back(ThreadSeconds() - start);
      start = ThreadSeconds();
      cursorSum = WalkCursor(*direct);
      cursor.push_back(ThreadSeconds() - start);
    }
    database->GetCursors().RemoveObject(direct, false);
    delete direct;
    table.Close();
  }
  engine.SetActive(false);
  if (componentSum != cursorSum) state.SkipWithError("the component read other rows");
  for (auto _ : state) {
  }
  std::filesystem::remove_all(folder);
  state.counters["component_s"] = MedianOf(component);
  state.counters["cursor_s"] = MedianOf(cursor);
  state.counters["component_ratio"] = MedianOf(component) / MedianOf(cursor);
}

BENCHMARK(BM_TableComponentWalkAgainstCursor)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
