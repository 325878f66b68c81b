// PUBLISH and UNPUBLISH DATABASE change several tables' files and the
// catalog together: killed at each change to the disk (and at random), a
// fresh open must find every table whole with its rows, before or after the
// statement. Before, the tables' headers were written one table after the
// other before the catalog: killed between, a table's files carried a
// structure the catalog did not know (100 "does not match the structure in
// the catalog", REPAIR unable). A process that already had the database
// open must never read a table with rows missing, and what it committed
// must survive the next first open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TKillFigures;
using test::TKillRig;
using test::TSqlSession;

constexpr int32_t kPublishRows = 12;

class KilledPublish : public ::testing::Test {
 protected:
  KilledPublish() {
    Rig.WithMain([](TSqlSession& Session) {
      test::MakeKillTable(Session, kPublishRows, 5, 40);
      Session.Succeeds(u"CREATE TABLE S (K INTEGER NOT NULL, V VARCHAR(20), PRIMARY KEY (K))");
      Session.Succeeds(u"INSERT INTO S (K, V) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    });
  }

  static std::string CountOf(TSqlSession& Session, const std::u16string& Query) {
    ECVLException error(0, u"");
    const std::vector<std::string> rows = Session.Query(Query, error);
    if (error.GetErrorCode() != 0)
      return "error " + std::to_string(error.GetErrorCode()) + " " + test::U8(error.GetMessage());
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }

  TKillRig Rig;
};

TEST_F(KilledPublish, PublishOrUnpublishKilledAnywhereLeavesEveryTableWholeBeforeOrAfter) {
  struct TCase {
    const char16_t* Setup;
    const char16_t* Statement;
  };
  for (const TCase c :
       {TCase{nullptr, u"PUBLISH DATABASE Main TABLES S, T"},
        TCase{u"PUBLISH DATABASE Main TABLES S, T", u"UNPUBLISH DATABASE Main TABLES T, S"}}) {
    SCOPED_TRACE(test::U8(c.Statement));
    if (c.Setup != nullptr) Rig.WithMain([&](TSqlSession& Session) { Session.Succeeds(c.Setup); });
    const TKillFigures figures = Rig.KillAtEachChange(c.Statement);
    std::printf("%s: %s\n", test::U8(c.Statement).c_str(), figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_GT(figures.Before, 0);
    EXPECT_GT(figures.After, 0);
    const TKillFigures random = Rig.KillAtRandom(c.Statement, 6);
    std::printf("%s, killed at random: %s\n", test::U8(c.Statement).c_str(), random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
    if (HasFailure()) return;
  }
}

// The other process had read S before the kill: it reads S whole or is
// refused naming the dead statement's intent, and a row it inserts stays.
TEST_F(KilledPublish, AnotherOpenProcessIsRefusedOrKeepsWhatItCommitted) {
  const std::u16string statement = u"PUBLISH DATABASE Main TABLES S, T";
  Rig.Keep();
  const std::string slot = Rig.Folder() + "-slot";
  Rig.PutBack(slot);
  int32_t changes = 0;
  int32_t error = 0;
  EXPECT_FALSE(TKillRig::RunStopped(slot, statement, 0, changes, error));
  ASSERT_EQ(error, 0) << "the statement fails unkilled";
  int32_t kills = 0;
  int32_t refused = 0;
  int32_t published = 0;
  const int32_t stride = std::max(1, changes / 10);
  for (int32_t n = 1; n <= changes; n = n < changes && n + stride > changes ? changes : n + stride) {
    SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
    Rig.PutBack(slot);
    bool inserted = false;
    {
      TSqlSession other(slot);
      ASSERT_EQ(other.OpenMain().GetErrorCode(), 0);
      ASSERT_EQ(CountOf(other, u"SELECT COUNT(*) FROM S"), "3");
      int32_t done = 0;
      if (!TKillRig::RunStopped(slot, statement, n, done, error)) continue;
      ++kills;
      const std::string count = CountOf(other, u"SELECT COUNT(*) FROM S");
      if (count.starts_with("error ")) {
        EXPECT_NE(count.find(" 100 "), std::string::npos) << count;
        ++refused;
      } else {
        EXPECT_EQ(count, "3") << "S read with rows missing";
      }
      inserted = other.Run(u"INSERT INTO S (K, V) VALUES (9, 'nine')").GetErrorCode() == 0;
    }
    TSqlSession next(slot);
    const ECVLException opened = next.OpenMain();
    ASSERT_EQ(opened.GetErrorCode(), 0) << test::U8(opened.GetMessage());
    EXPECT_EQ(CountOf(next, u"SELECT COUNT(*) FROM S"), inserted ? "4" : "3");
    EXPECT_EQ(CountOf(next, u"SELECT COUNT(*) FROM T"), std::to_string(kPublishRows));
    for (const std::u16string table : {u"S", u"T"}) {
      bool findings = false;
      EXPECT_EQ(test::CatchCVL([&] { findings = next.Main->VerifyTable(table, false); }).GetErrorCode(), 0);
      EXPECT_FALSE(findings) << test::U8(table);
    }
    // Both tables published, or neither.
    const std::string both = CountOf(next, u"SELECT COUNT(*) FROM Information.Tables WHERE Published = TRUE");
    EXPECT_TRUE(both == "0" || both == "2") << both;
    published += both == "2" ? 1 : 0;
    if (HasFailure()) break;
  }
  std::printf("%s with another process open: %d kill points, %d reads refused, %d published\n",
              test::U8(statement).c_str(), kills, refused, published);
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace cvl
