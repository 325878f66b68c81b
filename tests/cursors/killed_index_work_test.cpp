// REPAIR TABLE rebuilding indexes and DROP INDEX, stopped before each of
// their changes to the disk as a kill stops them, and killed with SIGKILL at
// random moments: a fresh open must find the state before the statement,
// the state after it, or a refusal that REPAIR TABLE turns into one of
// them. Never an index that silently answers a search with fewer rows than
// the table holds.
//
// The table T holds ID (primary key), Code and Name (each indexed) and two
// CLOB columns; its indexes outgrow the index cache many times, so that a
// rebuild or a drop has pages to write long before it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TDatabaseState;
using test::TKillFigures;
using test::TKillOutcome;
using test::TKillRig;

constexpr int32_t kKilledTableRows = 700;

class KilledIndexWork : public ::testing::Test {
 protected:
  KilledIndexWork() {
    Rig.WithMain([](test::TSqlSession& Session) { test::MakeKillTable(Session, kKilledTableRows, 97, 300); });
  }

  std::string TableFile(const std::string& Extension) {
    std::string path;
    Rig.WithMain([&](test::TSqlSession& Session) {
      TCVLBaseTable* table =
          Session.Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(u"T", false);
      path = TKillRig::MainFolder(Rig.Folder()) + "/" + test::U8(table->GetInternalName()) + Extension;
    });
    return path;
  }

  /// How a killed statement's folder came out of a fresh open: as the
  /// rig's Classify, except that a state whose every statement answered but
  /// whose VERIFY found problems is neither (the searches answered wrong
  /// without an error), unless it is the state before.
  int32_t Classify(const std::string& Folder, const TDatabaseState& Before, const TDatabaseState& After,
                   std::string& Found) {
    TDatabaseState state = Rig.Read(Folder);
    if (state == Before) return static_cast<int32_t>(TKillOutcome::koBefore);
    if (state == After) return static_cast<int32_t>(TKillOutcome::koAfter);
    Found = TKillRig::Describe(state);
    if (state.Refused.empty()) return static_cast<int32_t>(TKillOutcome::koNeither);
    if (state.Refused.starts_with("VERIFY TABLE")) {
      Found = "every statement answered, VERIFY found problems: " + Found;
      return static_cast<int32_t>(TKillOutcome::koNeither);
    }
    // A repair that refuses raises.
    const ECVLException error = test::CatchCVL([&] { state = Rig.Read(Folder, true); });
    if (error.GetErrorCode() == 0 && state == Before)
      return static_cast<int32_t>(TKillOutcome::koRepairedBefore);
    if (error.GetErrorCode() == 0 && state == After)
      return static_cast<int32_t>(TKillOutcome::koRepairedAfter);
    Found += "\n/ after a repair: " +
             (error.GetErrorCode() != 0 ? test::U8(error.GetMessage()) : TKillRig::Describe(state));
    return static_cast<int32_t>(TKillOutcome::koNeither);
  }
  static void Count(TKillFigures& Figures, int32_t Outcome) {
    ++Figures.Kills;
    if (Outcome == static_cast<int32_t>(TKillOutcome::koBefore))
      ++Figures.Before;
    else if (Outcome == static_cast<int32_t>(TKillOutcome::koAfter))
      ++Figures.After;
    else if (Outcome == static_cast<int32_t>(TKillOutcome::koRepairedBefore) ||
             Outcome == static_cast<int32_t>(TKillOutcome::koRepairedAfter))
      ++Figures.Repaired;
    else
      ++Figures.Neither;
  }

  /// Stops Statement before each of its changes in turn, each time from
  /// the folder as it is now (three kill points at once, each in a folder
  /// and a worker process of its own), and counts how a fresh open finds
  /// the folder. The state before may be one the open refuses (a table to
  /// repair).
  TKillFigures KillAtEachChange(const std::u16string& Statement) {
    TKillFigures figures;
    const TDatabaseState before = Rig.Read();
    Rig.Keep();
    const std::string unkilled = Work.Path() + "/unkilled";
    Rig.PutBack(unkilled);
    int32_t changes = 0;
    int32_t error = 0;
    EXPECT_FALSE(TKillRig::RunStopped(unkilled, Statement, 0, changes, error));
    EXPECT_EQ(error, 0);
    const TDatabaseState after = Rig.Read(unkilled);
    EXPECT_EQ(after.Refused, "");
    struct TWorker {
      int32_t Change;
      std::unique_ptr<test::TChild> Child;
    };
    std::vector<TWorker> running;
    auto take = [&](TWorker& Worker) {
      int32_t outcome = -1;
      std::string found;
      if (!Worker.Child->AwaitNumber(outcome) || !Worker.Child->AwaitText(found))
        found = "the worker ended without a report";
      Worker.Child->Join();
      Count(figures, outcome);
      if (outcome < 0 || outcome == static_cast<int32_t>(TKillOutcome::koNeither))
        ADD_FAILURE() << test::U8(Statement) << " killed before change " << Worker.Change << " of " << changes
                      << " leaves neither state: " << found << "\nafter: " << TKillRig::Describe(after);
    };
    constexpr size_t kJobs = 3;
    // A worker's folder is its place among the points (the points need not
    // follow one another): the jobs running at once never share one.
    int32_t workers = 0;
    for (const int32_t n : test::KillPoints(changes)) {
      if (figures.Neither >= 3) break;
      if (running.size() == kJobs) {
        take(running.front());
        running.erase(running.begin());
      }
      const std::string slot = Work.Path() + "/slot" + std::to_string((workers++) % kJobs);
      running.push_back({n, std::make_unique<test::TChild>([&, n, slot](test::TChild& Self) {
                           Rig.PutBack(slot);
                           int32_t done = 0;
                           int32_t failed = 0;
                           std::string found = "change " + std::to_string(n) + " was never reached";
                           int32_t outcome = -1;
                           if (TKillRig::RunStopped(slot, Statement, n, done, failed))
                             outcome = Classify(slot, before, after, found);
                           Self.ReportNumber(outcome);
                           Self.ReportText(found.substr(0, 16384));
                           std::_Exit(0);
                         })});
    }
    for (TWorker& worker : running) take(worker);
    return figures;
  }

  /// Runs Statement Kills times in a child sent SIGKILL at a random moment
  /// within the time the statement takes, each from the folder as it is
  /// now, and counts the outcomes.
  TKillFigures KillAtRandom(const std::u16string& Statement, int32_t Kills) {
    TKillFigures figures;
    const TDatabaseState before = Rig.Read();
    Rig.Keep();
    const std::string slot = Work.Path() + "/random";
    Rig.PutBack(slot);
    std::chrono::microseconds took{0};
    {
      test::TSqlSession session(slot);
      EXPECT_EQ(session.OpenMain().GetErrorCode(), 0);
      const auto started = std::chrono::steady_clock::now();
      session.Succeeds(Statement);
      took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }
    const TDatabaseState after = Rig.Read(slot);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int64_t> delay(0, took.count() * 3 / 2);
    for (int32_t k = 0; k < Kills; ++k) {
      Rig.PutBack(slot);
      if (!TKillRig::RunKilledAfter(slot, Statement, std::chrono::microseconds(delay(random)))) continue;
      std::string found;
      const int32_t outcome = Classify(slot, before, after, found);
      Count(figures, outcome);
      if (outcome == static_cast<int32_t>(TKillOutcome::koNeither))
        ADD_FAILURE() << test::U8(Statement) << " killed at random leaves neither state: " << found;
    }
    return figures;
  }

  TKillRig Rig;
  test::TScratchFolder Work;
};

// The damage a repair mends by rebuilding the indexes: the index file lost,
// or a live row's slot marked deleted (each index then holds an entry more
// than the table has rows, and both are rebuilt over an existing file).
// Killed while the rebuilt indexes were written (the file made anew, a
// tree freed and a new one half written), the table opened and a search
// found nothing; now the index file keeps its Writing flag until the last
// index is whole, the open refuses, and the next REPAIR rebuilds them all.
TEST_F(KilledIndexWork, ARepairKilledWhileRebuildingIndexesLeavesNoIndexUsedHalfBuilt) {
  const std::string indexes = TableFile(".CVLIdx");
  const std::string rows = TableFile(".CVLTbl");
  const std::string whole = test::ReadDisk(rows);
  struct TCase {
    const char* Damage;
    std::function<void()> Make;
  };
  const TCase cases[] = {{"the index file lost", [&] { std::filesystem::remove(indexes); }},
                         {"a live row's slot marked deleted", [&] {
                            std::string damaged = whole;
                            // Slot 7's status byte: the slots follow a header area of 16,384
                            // bytes.
                            const size_t slot = (whole.size() - 16384) / kKilledTableRows;
                            damaged[16384 + 6 * slot + 4] = '\x01';
                            test::WriteDisk(rows, damaged);
                          }}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Damage);
    c.Make();
    const TKillFigures figures = KillAtEachChange(u"REPAIR TABLE T");
    std::printf("REPAIR TABLE T (%s): %s\n", c.Damage, figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_GT(figures.Repaired, figures.Kills / 2) << "the kills met the rebuild";
    const TKillFigures random = KillAtRandom(u"REPAIR TABLE T", 6);
    std::printf("REPAIR TABLE T (%s), killed at random: %s\n", c.Damage, random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
    test::WriteDisk(rows, whole);
    Rig.WithMain([](test::TSqlSession& Session) { Session.Succeeds(u"REPAIR TABLE T"); });
  }
}

// DROP INDEX freed the index's pages in a journal commit each time the
// cache filled, and ALTER INDEX freed the tree and wrote the new one so:
// killed midway, the index was half freed or half built under a catalog
// that still had it whole (601, or searches that found nothing). Their
// changes to the index file now wait for the statement's one commit. With
// NO BACKUP FILES DROP INDEX makes no copy of the index file, so none is
// left; by default the copy it keeps is the index file as the statement
// found it, whether it ends or not. Killed between the catalog's write and
// the table files' commit, an index statement left a catalog that the
// table's files did not match (100, and REPAIR refused): the open now puts
// the catalog back from its backup copy.
TEST_F(KilledIndexWork, AnIndexCreatedDroppedOrAlteredAndKilledAnywhereIsWholeOrGone) {
  const std::string copy = TableFile(".CVLIdx.Old");
  ASSERT_FALSE(std::filesystem::exists(copy));
  const std::u16string statements[] = {u"CREATE INDEX ByNameCode ON T (Name DESC, Code) NO BACKUP FILES",
                                       u"DROP INDEX ByCode FROM T NO BACKUP FILES",
                                       u"DROP INDEX ByName FROM T", u"ALTER INDEX ByCode ON T (Name DESC)"};
  for (const std::u16string& statement : statements) {
    SCOPED_TRACE(test::U8(statement));
    // The forms that keep the former file: one is there before as well.
    if (!statement.ends_with(u"NO BACKUP FILES")) test::WriteDisk(copy, "an earlier copy");
    const TKillFigures figures = KillAtEachChange(statement);
    std::printf("%s: %s\n", test::U8(statement).c_str(), figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_GT(figures.After, 0);
    const TKillFigures random = KillAtRandom(statement, 6);
    std::printf("%s, killed at random: %s\n", test::U8(statement).c_str(), random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
  }
}

// ALTER INDEX that only turns an index's direction keeps the table's
// structure checksum, so the table files' checksum cannot tell whether its
// commit happened: killed between the catalog's write and that commit, the
// new catalog stood over the old index file (searches and each ORDER BY
// read through the index answered in the wrong order). Both ways, every
// kill must leave the catalog's direction over an index file built in it.
TEST_F(KilledIndexWork, AnIndexsDirectionTurnedAndKilledAnywhereMatchesTheCatalog) {
  Rig.ShowIndexDefinitions();
  Rig.AddOrderedProbe(u"SELECT Code FROM T ORDER BY Code");
  Rig.AddOrderedProbe(u"SELECT Code FROM T ORDER BY Code DESC");
  for (const std::u16string statement :
       {u"ALTER INDEX ByCode ON T (Code DESC) NO BACKUP FILES", u"ALTER INDEX ByCode ON T (Code)"}) {
    SCOPED_TRACE(test::U8(statement));
    // The form that keeps the former file: one is there before as well.
    if (!statement.ends_with(u"NO BACKUP FILES"))
      test::WriteDisk(TableFile(".CVLIdx.Old"), "an earlier copy");
    const TKillFigures figures = KillAtEachChange(statement);
    std::printf("%s: %s\n", test::U8(statement).c_str(), figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_EQ(figures.Repaired, 0);
    EXPECT_GT(figures.After, 0);
    const TKillFigures random = KillAtRandom(statement, 6);
    std::printf("%s, killed at random: %s\n", test::U8(statement).c_str(), random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
    EXPECT_EQ(random.Repaired, 0);
    // The next statement starts from this one's end.
    Rig.WithMain([&](test::TSqlSession& Session) { Session.Succeeds(statement); });
  }
}

}  // namespace
}  // namespace cvl
