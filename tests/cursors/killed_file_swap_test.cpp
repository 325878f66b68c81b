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

#include <cstdio>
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
    const TKillFigures random = Rig.KillAtRandom(Statement, 8);
    std::printf("%s, killed at random: %s\n", test::U8(Statement).c_str(), random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
    EXPECT_GT(random.Kills, 0) << "no kill met the statement";
  }

  TKillRig Rig;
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
