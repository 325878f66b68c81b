// A statement that puts other files in place of a table's (OPTIMIZE, ALTER
// TABLE, RENAME TABLE) or changes its files with the catalog (CREATE
// INDEX, an ALTER TABLE that rebuilds the indexes alone) killed at changes
// spread over it while another process already has the database open and the
// table's files kept from a read: that process must never read the table
// with rows missing and no error, whatever it was told had committed must
// still be there after the next process's first open has resolved the dead
// statement's intent, and a catalog it wrote meanwhile must not leave the
// database refused. Before, it read the table as empty (its files at their
// backup names, the copy's not yet in place), committed into files that the
// recovery then replaced with the copy made before its commits, or moved
// the catalog's version past the one the recovery decides by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TKillRig;
using test::TSqlSession;

constexpr int32_t kRows = 12;
constexpr int32_t kKillPoints = 8;

class KilledSwapWithOtherOpen : public ::testing::Test {
 protected:
  KilledSwapWithOtherOpen() {
    Rig.WithMain([](TSqlSession& Session) {
      test::MakeKillTable(Session, kRows, 5, 40);
      Session.Succeeds(u"DELETE FROM T WHERE ID = 1");
    });
    Rig.Keep();
  }

  // The one value of a one-column query, or its error.
  static std::string Value(TSqlSession& Session, const std::u16string& Query) {
    ECVLException error(0, u"");
    const std::vector<std::string> rows = Session.Query(Query, error);
    if (error.GetErrorCode() != 0)
      return "error " + std::to_string(error.GetErrorCode()) + " " + test::U8(error.GetMessage());
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }

  struct TFigures {
    int32_t Kills = 0;
    int32_t Refused = 0;
    int32_t Committed = 0;
  };

  // Kills Statement (which leaves the table named T or NewName) before
  // changes spread over it, with another session's process open on the
  // database.
  void KillWithOtherOpen(const std::u16string& Statement, const std::u16string& NewName, TFigures& figures) {
    const std::string slot = Rig.Folder() + "-slot";
    Rig.PutBack(slot);
    int32_t changes = 0;
    int32_t error = 0;
    EXPECT_FALSE(TKillRig::RunStopped(slot, Statement, 0, changes, error));
    EXPECT_EQ(error, 0) << "the statement fails unkilled";
    const std::string rows = std::to_string(kRows - 1);
    // Kill points spread over the statement (each takes three engines and
    // a child: all of them would take minutes), the last one included.
    const int32_t stride = std::max(1, changes / kKillPoints);
    for (int32_t n = 1; n <= changes; n = n < changes && n + stride > changes ? changes : n + stride) {
      SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
      Rig.PutBack(slot);
      bool updated = false;
      bool inserted = false;
      {
        TSqlSession other(slot);
        ASSERT_EQ(other.OpenMain().GetErrorCode(), 0);
        ASSERT_EQ(Value(other, u"SELECT COUNT(*) FROM T"), rows);
        int32_t done = 0;
        if (!TKillRig::RunStopped(slot, Statement, n, done, error)) continue;
        ++figures.Kills;
        // Refused while the dead statement's intent is open, or whole.
        for (const std::u16string name : {u"T", NewName.c_str()}) {
          const std::string count = Value(other, u"SELECT COUNT(*) FROM " + std::u16string(name));
          if (count.starts_with("error ")) {
            if (count.find("file intent") != std::string::npos) ++figures.Refused;
            continue;
          }
          EXPECT_EQ(count, rows) << test::U8(name) << " read with rows missing";
        }
        for (const std::u16string name : {u"T", NewName.c_str()}) {
          updated = updated || other.Run(u"UPDATE " + std::u16string(name) + u" SET Code = 1000 WHERE ID = 3")
                                       .GetErrorCode() == 0;
          inserted = inserted || other.Run(u"INSERT INTO " + std::u16string(name) +
                                           u" (ID, Code, Name) VALUES (999, 1, 'late')")
                                         .GetErrorCode() == 0;
        }
        figures.Committed += updated || inserted ? 1 : 0;
        // A catalog write meanwhile would move the version that decides
        // an intent the catalog's write or the table's files decide.
        const ECVLException created = other.Run(u"CREATE TABLE Other (A INTEGER)");
        if (created.GetErrorCode() != 0) {
          EXPECT_NE(test::U8(created.GetMessage()).find("file intent"), std::string::npos)
              << test::U8(created.GetMessage());
          ++figures.Refused;
        }
      }
      // The next process's first open resolves the intent; what the other
      // process committed is there.
      TSqlSession next(slot);
      const ECVLException opened = next.OpenMain();
      ASSERT_EQ(opened.GetErrorCode(), 0) << test::U8(opened.GetMessage());
      const std::vector<std::u16string> names = next.TableNames();
      const std::u16string table =
          std::find(names.begin(), names.end(), NewName) != names.end() ? NewName : u"T";
      ASSERT_NE(std::find(names.begin(), names.end(), table), names.end());
      EXPECT_EQ(Value(next, u"SELECT COUNT(*) FROM " + table),
                std::to_string(kRows - 1 + (inserted ? 1 : 0)));
      EXPECT_EQ(Value(next, u"SELECT Code FROM " + table + u" WHERE ID = 3"), updated ? "1000" : "3");
      EXPECT_EQ(Value(next, u"SELECT COUNT(*) FROM " + table + u" WHERE ID = 999"), inserted ? "1" : "0");
      bool findings = false;
      EXPECT_EQ(test::CatchCVL([&] { findings = next.Main->VerifyTable(table, false); }).GetErrorCode(), 0);
      EXPECT_FALSE(findings);
      if (HasFailure()) break;
    }
    std::printf("%s with another process open: %d kill points, %d reads refused, %d with commits kept\n",
                test::U8(Statement).c_str(), figures.Kills, figures.Refused, figures.Committed);
  }

  TKillRig Rig;
};

TEST_F(KilledSwapWithOtherOpen, TheOtherProcessIsRefusedOrKeepsWhatItCommitted) {
  struct TCase {
    const char16_t* Statement;
    const char16_t* NewName;
  };
  for (const TCase c :
       {TCase{u"OPTIMIZE TABLE T NO BACKUP FILES", u"T"},
        TCase{u"ALTER TABLE T ADD COLUMN Extra INTEGER DEFAULT 5", u"T"},
        TCase{u"ALTER TABLE T INDEX PAGE SIZE 16384", u"T"},
        TCase{u"CREATE INDEX ByBoth ON T (Code, Name)", u"T"}, TCase{u"RENAME TABLE T TO U", u"U"}}) {
    SCOPED_TRACE(test::U8(c.Statement));
    TFigures figures;
    KillWithOtherOpen(c.Statement, c.NewName, figures);
    EXPECT_GT(figures.Kills, 0);
    // Some kill leaves a dead statement's intent behind.
    EXPECT_GT(figures.Refused, 0);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace cvl
