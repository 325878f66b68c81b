// OPTIMIZE TABLE and ALTER TABLE, which build a copy of the table and put
// its files in place of the table's, stopped before each of their changes
// to the disk as a kill stops them, and killed with SIGKILL at random
// moments: a fresh open must find exactly the rows before the statement or
// exactly those after it (or a refusal that REPAIR TABLE turns into one of
// them), and no file of the abandoned copy, no backup copy and no
// temporary file that the finished or undone statement would not leave.
//
// The table T holds ID (primary key), Code and Name (each indexed) and two
// CLOB columns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TKillFigures;
using test::TKillRig;

constexpr int32_t kSwappedTableRows = 30;

class KilledFileSwap : public ::testing::Test {
 protected:
  KilledFileSwap() {
    Rig.WithMain([](test::TSqlSession& Session) {
      test::MakeKillTable(Session, kSwappedTableRows, 37, 300);
      // Deleted rows leave room that OPTIMIZE gives back.
      Session.Succeeds(u"DELETE FROM T WHERE Code < 5");
    });
  }

  /// Kills Statement at each of its changes and a few times at random; no
  /// kill may leave neither state.
  void KillEverywhere(const std::u16string& Statement) {
    const TKillFigures figures = Rig.KillAtEachChange(Statement);
    std::printf("%s: %s\n", test::U8(Statement).c_str(), figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_GT(figures.Before, 0);
    EXPECT_GT(figures.After, 0);
    const TKillFigures random = KillAtRandom(Statement, 8);
    std::printf("%s, killed at random: %s\n", test::U8(Statement).c_str(), random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
    EXPECT_GT(random.Kills, 0) << "no kill met the statement";
  }

  /// Kills Statement Kills times with SIGKILL at a random moment within
  /// the time it takes (timed here, in this process: the rig's own
  /// KillAtRandom times a child that waits a minute before its kill, so
  /// that its kills land after the statement), each from the folder as it
  /// is now.
  TKillFigures KillAtRandom(const std::u16string& Statement, int32_t Kills) {
    TKillFigures figures;
    const test::TDatabaseState before = Rig.Read();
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
    const test::TDatabaseState after = Rig.Read(slot);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int64_t> delay(0, took.count() * 3 / 2);
    for (int32_t k = 0; k < Kills; ++k) {
      Rig.PutBack(slot);
      if (!TKillRig::RunKilledAfter(slot, Statement, std::chrono::microseconds(delay(random)))) continue;
      ++figures.Kills;
      std::string found;
      switch (Rig.Classify(slot, before, after, found)) {
        case test::TKillOutcome::koBefore:
          ++figures.Before;
          break;
        case test::TKillOutcome::koAfter:
          ++figures.After;
          break;
        case test::TKillOutcome::koRepairedBefore:
        case test::TKillOutcome::koRepairedAfter:
          ++figures.Repaired;
          break;
        case test::TKillOutcome::koNeither:
          ++figures.Neither;
          ADD_FAILURE() << test::U8(Statement) << " killed at random leaves neither state: " << found;
          break;
      }
    }
    return figures;
  }

  TKillRig Rig;
  test::TScratchFolder Work;
};

// The swap renamed the table's files to backup copies and the copy's into
// place one kind at a time: killed between, the table opened empty, was
// refused for good, or a repair cleared its CLOB values; killed while the
// copy was built, its files stayed in the folder.
TEST_F(KilledFileSwap, OptimizeKilledAnywhereLeavesTheTableWholeBeforeOrAfter) {
  KillEverywhere(u"OPTIMIZE TABLE T");
}

// ALTER TABLE swapped the rebuilt files in before it wrote the catalog:
// killed between, the new files met the old definition.
TEST_F(KilledFileSwap, AlterTableKilledAnywhereLeavesTheTableWholeBeforeOrAfter) {
  for (const std::u16string statement :
       {u"ALTER TABLE T ADD COLUMN Extra INTEGER DEFAULT 5", u"ALTER TABLE T DROP Memo",
        u"ALTER TABLE T ALTER COLUMN Name AS VARCHAR(40)"}) {
    SCOPED_TRACE(test::U8(statement));
    KillEverywhere(statement);
  }
}

}  // namespace
}  // namespace cvl
