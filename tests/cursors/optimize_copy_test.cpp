// OPTIMIZE TABLE through SQL fills its copy as one batch: the index that
// orders the copy gets its keys as the rows go in, one ordinary index gets
// them in one sorted build at the end, the others one by one. Whatever the
// way, every index of the optimized table must find the rows it found
// before (NULL keys, duplicates and the rows deleted before included), keep
// working for later changes, and verify clean, whichever index orders it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

TEST(OptimizeCopy, EveryIndexOfTheCopyFindsTheRowsItFoundBefore) {
  test::TKillRig rig;
  rig.WithMain([](test::TSqlSession& Session) {
    test::MakeKillTable(Session, 300, 7, 40);
    Session.Succeeds(u"DELETE FROM T WHERE Code = 3 OR ID > 280");
    Session.Succeeds(u"UPDATE T SET Code = NULL, Name = NULL WHERE ID < 12");
    // Through ByCode, ByName and the key, each with a range and NULLs.
    const std::vector<std::u16string> probes{
        u"SELECT ID FROM T WHERE Code = 4",
        u"SELECT ID FROM T WHERE Code BETWEEN 1 AND 2 ORDER BY Code, ID",
        u"SELECT ID FROM T WHERE Code IS NULL",
        u"SELECT Name FROM T WHERE Name >= 'name 25' AND Name < 'name 3' ORDER BY Name",
        u"SELECT ID FROM T WHERE Name IS NULL",
        u"SELECT ID, Code FROM T WHERE ID BETWEEN 100 AND 110",
        u"SELECT COUNT(*), MIN(Code), MAX(Name) FROM T",
    };
    const auto answers = [&] {
      std::vector<std::vector<std::string>> rows;
      for (const std::u16string& probe : probes) {
        ECVLException error(0, u"");
        rows.push_back(Session.Query(probe, error));
        EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(probe) << ": " << test::U8(error.GetMessage());
      }
      return rows;
    };
    const std::vector<std::vector<std::string>> before = answers();
    ASSERT_FALSE(before[0].empty());
    ASSERT_FALSE(before[2].empty());

    Session.Succeeds(u"OPTIMIZE TABLE T NO BACKUP FILES");
    EXPECT_EQ(answers(), before);
    EXPECT_FALSE(Session.Main->VerifyTable(u"T", false));
    // In the order of the names: runs of consecutive rows ("name 100" to
    // "name 109") between jumps.
    Session.Succeeds(u"OPTIMIZE TABLE T USING ByName NO BACKUP FILES");
    EXPECT_EQ(answers(), before);
    EXPECT_FALSE(Session.Main->VerifyTable(u"T", false));

    // The built trees take later changes as any.
    Session.Succeeds(u"INSERT INTO T (ID, Code, Name) VALUES (1000, 4, 'name 255')");
    Session.Succeeds(u"DELETE FROM T WHERE ID = 200");
    ECVLException error(0, u"");
    std::vector<std::string> expected = before[0];
    expected.erase(std::remove(expected.begin(), expected.end(), "200"), expected.end());
    expected.push_back("1000");
    std::vector<std::string> found = Session.Query(probes[0], error);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(Session.Main->VerifyTable(u"T", false));
  });
}

}  // namespace
}  // namespace cvl
