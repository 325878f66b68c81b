// RENAME TABLE and DROP TABLE stopped before each of their changes to the
// disk as a kill stops them, and killed with SIGKILL at random moments: a
// fresh open must find the table whole under its old name or the state
// after the statement (the table whole under its new name, or gone with
// its files), never a table opened empty over files renamed away, nor one
// refused for missing files; and no file of the statement left behind.
//
// The table T holds ID (primary key), Code and Name (each indexed) and two
// CLOB columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TKillFigures;
using test::TKillRig;

constexpr int32_t kTableRows = 300;

class KilledTableDdl : public ::testing::Test {
 protected:
  KilledTableDdl() {
    Rig.WithMain([](test::TSqlSession& Session) { test::MakeKillTable(Session, kTableRows, 31, 200); });
  }

  TKillRig Rig;
};

// Every kill leaves the state before or the state after: the catalog's
// write decides, and the open completes or forgets the renames and
// deletes around it. No refusal: nothing is left for a repair.
TEST_F(KilledTableDdl, ARenameOrDropKilledAnywhereLeavesTheTableBeforeOrAfter) {
  const std::u16string statements[] = {u"RENAME TABLE T TO U", u"DROP TABLE T"};
  for (const std::u16string& statement : statements) {
    SCOPED_TRACE(test::U8(statement));
    const TKillFigures figures = Rig.KillAtEachChange(statement);
    std::printf("%s: %s\n", test::U8(statement).c_str(), figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_EQ(figures.Repaired, 0);
    EXPECT_GT(figures.Before, 0);
    EXPECT_GT(figures.After, 0);
    const TKillFigures random = Rig.KillAtRandom(statement, 6);
    std::printf("%s, killed at random: %s\n", test::U8(statement).c_str(), random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
    EXPECT_EQ(random.Repaired, 0);
  }
}

// A catalog's or the configuration's temporary file is only ever a
// rewrite that did not reach its rename: the open removes it, and the file
// read is the one in place.
TEST_F(KilledTableDdl, TheOpenRemovesATemporaryFileOfTheCatalogOrConfiguration) {
  const std::string temporaries[] = {TKillRig::MainFolder(Rig.Folder()) + "/CVLDatabase.CVLCat.Tmp",
                                     Rig.Folder() + "/CVLConfig.CVLCfg.Tmp"};
  for (const std::string& temporary : temporaries) {
    SCOPED_TRACE(temporary);
    test::WriteDisk(temporary, "a rewrite cut short");
    Rig.WithMain([](test::TSqlSession& Session) {
      ECVLException error(0, u"");
      EXPECT_EQ(Session.Query(u"SELECT COUNT(*) FROM T", error), std::vector<std::string>{"300"});
      EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetMessage());
    });
    EXPECT_FALSE(std::filesystem::exists(temporary));
  }
}

}  // namespace
}  // namespace cvl
