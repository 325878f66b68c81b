// Power cuts with FlushWrites on (tests/cursors/power_cut_support.h): a
// stream of CLOB transactions, each index statement, and a new table's
// creation with its first commit must leave, at every rebuilt crash state,
// what had returned (or that and the statement in progress), or a refusal
// that REPAIR TABLE mends into it. Also what a table's files hold when their
// creation was cut, and the forces a rebuilt copy costs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/cvltables.h"
#include "cursors/power_cut_support.h"

namespace cvl {
namespace {

using test::PowerCutSql;
using test::TPowerCutFigures;
using test::TPowerCutRig;
using test::TPowerCutStep;
using test::TSqlSession;

std::u16string Number(int32_t Value) {
  return UTF8ToUTF16(std::to_string(Value));
}

// Rows ID From..To of a table like the kill tests' T.
std::u16string InsertRows(const std::u16string& Table, int32_t From, int32_t To) {
  std::u16string text = u"INSERT INTO " + Table + u" (ID, Code, Name, Notes, Memo) VALUES ";
  for (int32_t id = From; id <= To; ++id) {
    if (id > From) text += u", ";
    text += u"(" + Number(id) + u", " + Number(id % 7) + u", 'name " + Number(id) + u"', '" +
            std::u16string(150 + id * 13 % 200, u'a' + static_cast<char16_t>(id % 26)) + u"', 'memo " +
            Number(id) + u"')";
  }
  return text;
}

void Report(const char* What, const TPowerCutFigures& Figures) {
  std::printf("%s: %s\n", What, Figures.Text().c_str());
  EXPECT_GT(Figures.States, 0);
  EXPECT_EQ(Figures.Failed, 0);
}

class PowerCut : public ::testing::Test {
 protected:
  TPowerCutRig Rig;
};

// Each transaction inserts, updates CLOBs and deletes in two tables and
// commits: no half transaction and no lost commit at any cut.
TEST_F(PowerCut, ATransactionStreamKeepsEveryCommitWhole) {
  Rig.Kill().WithMain([](TSqlSession& Session) {
    test::MakeKillTable(Session, 20, 7, 50);
    Session.Succeeds(
        u"CREATE TABLE S (ID INTEGER NOT NULL, Code INTEGER, Name VARCHAR(30), Notes CLOB, "
        u"Memo CLOB, PRIMARY KEY (ID))");
  });
  std::vector<TPowerCutStep> steps;
  for (int32_t t = 0; t < 4; ++t)
    steps.push_back([t](TSqlSession& Session) {
      Session.Main->StartTransaction({}, -1);
      Session.Succeeds(InsertRows(u"S", 10 * t + 1, 10 * t + 3));
      Session.Succeeds(u"UPDATE T SET Notes = Notes || 'x', Memo = 'changed " + Number(t) +
                       u"' WHERE Code = " + Number(t));
      Session.Succeeds(u"DELETE FROM T WHERE ID = " + Number(20 - t));
      Session.Main->Commit(false, false);
    });
  Rig.SetMaxStates(160);
  Report("transactions", Rig.Run(steps));
}

// CREATE, ALTER, RENAME and DROP INDEX each force the table's commit before
// they return: the catalog and the files agree at every cut.
TEST_F(PowerCut, IndexStatementsLeaveTheCatalogAndTheFilesAgreeing) {
  Rig.Kill().WithMain([](TSqlSession& Session) { test::MakeKillTable(Session, 40, 7, 50); });
  Rig.SetMaxStates(200);
  Report("index statements", Rig.Run({PowerCutSql(u"CREATE INDEX ByBoth ON T (Code, Name) NO BACKUP FILES"),
                                      PowerCutSql(u"ALTER INDEX ByCode ON T (Code, ID) NO BACKUP FILES"),
                                      PowerCutSql(u"RENAME INDEX ByName ON T TO ByTheName"),
                                      PowerCutSql(u"DROP INDEX ByBoth FROM T NO BACKUP FILES")}));
}

// ALTER INDEX that turns an index's direction keeps the table's structure
// checksum: the index file's commit must still decide between the two
// catalogs. Under either folder-order model every cut leaves the catalog's
// direction over an index file built in it (VERIFY clean, each ORDER BY
// read through the index in order), never one refused.
TEST_F(PowerCut, AnIndexsDirectionChangeKeepsTheCatalogAndTheIndexFileAgreeing) {
  Rig.Kill().WithMain([](TSqlSession& Session) { test::MakeKillTable(Session, 40, 7, 50); });
  Rig.Kill().ShowIndexDefinitions();
  Rig.Kill().AddOrderedProbe(u"SELECT Code FROM T ORDER BY Code");
  Rig.Kill().AddOrderedProbe(u"SELECT Code FROM T ORDER BY Code DESC");
  Rig.SetMaxStates(120);
  const std::vector<TPowerCutFigures> figures =
      Rig.RunPerModel({PowerCutSql(u"ALTER INDEX ByCode ON T (Code DESC) NO BACKUP FILES"),
                       PowerCutSql(u"ALTER INDEX ByCode ON T (Code) NO BACKUP FILES")});
  ASSERT_EQ(figures.size(), 2U);
  Report("index direction, names in order", figures[0]);
  Report("index direction, names in any subset", figures[1]);
  for (const TPowerCutFigures& model : figures) EXPECT_EQ(model.Repaired, 0);
}

// A new table's files are made at its first use: their names are on disk
// before the first commit into them returns, and a cut before that leaves
// the table empty.
TEST_F(PowerCut, ANewTablesFirstCommitSurvives) {
  Rig.SetMaxStates(160);
  Report("create table and first commit",
         Rig.Run({PowerCutSql(u"CREATE TABLE N (ID INTEGER NOT NULL, Code INTEGER, Name VARCHAR(30), "
                              u"Notes CLOB, Memo CLOB, PRIMARY KEY (ID))"),
                  [](TSqlSession& Session) {
                    Session.Main->StartTransaction({}, -1);
                    Session.Succeeds(InsertRows(u"N", 1, 30));
                    Session.Main->Commit(false, false);
                  }}));
}

// RENAME TABLE, OPTIMIZE and ALTER TABLE (a rebuild of every file, and of
// the index file alone) swap a table's files under an intent: under either
// folder-order model every cut leaves the table as before the statement or
// as after it. Each run is recorded once and checked per model.
TEST_F(PowerCut, TableSwapsKeepTheTableWholeInEitherFolderOrder) {
  struct TCase {
    const char* Name;
    std::u16string Statement;
  };
  const TCase cases[] = {{"RENAME TABLE", u"RENAME TABLE T TO U"},
                         {"OPTIMIZE", u"OPTIMIZE TABLE T"},
                         {"ALTER TABLE ADD COLUMN", u"ALTER TABLE T ADD COLUMN Extra INTEGER DEFAULT 5"},
                         {"ALTER TABLE INDEX PAGE SIZE", u"ALTER TABLE T INDEX PAGE SIZE 16384"}};
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    TPowerCutRig rig;
    rig.Kill().WithMain([](TSqlSession& Session) {
      test::MakeKillTable(Session, 24, 7, 50);
      Session.Succeeds(u"DELETE FROM T WHERE Code = 3");
    });
    rig.SetMaxStates(100);
    const std::vector<TPowerCutFigures> figures = rig.RunPerModel({PowerCutSql(item.Statement)});
    ASSERT_EQ(figures.size(), 2U);
    Report((std::string(item.Name) + ", names in order").c_str(), figures[0]);
    Report((std::string(item.Name) + ", names in any subset").c_str(), figures[1]);
  }
}

// A row file whose creation was cut before its header reached the disk
// (empty, shorter than a header, or a header's worth of zeros) held no rows:
// the next use makes the table's files anew. A row file that held rows and
// lost its header, or is zero-filled past a header's write, is damaged and
// stays refused.
TEST_F(PowerCut, ARowFileWithoutItsHeaderIsMadeAnewAtTheNextUse) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool MadeAnew;
  };
  const TCase cases[] = {{"empty", "", true},
                         {"shorter than a header", std::string(20, '\x7f'), true},
                         {"zeros", std::string(4096, '\0'), true},
                         {"zeros past a header's write", std::string(8192, '\0'), false},
                         {"rows without a header", std::string(4096, '\0') + std::string(4096, 'r'), false}};
  test::TKillRig& kill = Rig.Kill();
  kill.WithMain([](TSqlSession& Session) {
    Session.Succeeds(u"CREATE TABLE N (ID INTEGER NOT NULL, Notes CLOB, PRIMARY KEY (ID))");
  });
  std::string base;
  kill.WithMain([&](TSqlSession& Session) {
    TCVLBaseTable* table = Session.Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(u"N", false);
    ASSERT_NE(table, nullptr);
    base = test::TKillRig::MainFolder(kill.Folder()) + "/" + test::U8(table->GetInternalName());
  });
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    for (const char* extension : {".CVLTbl", ".CVLIdx", ".CVLBlb"}) std::filesystem::remove(base + extension);
    test::WriteDisk(base + ".CVLTbl", item.Bytes);
    kill.WithMain([&](TSqlSession& Session) {
      const ECVLException error = Session.Run(u"INSERT INTO N (ID, Notes) VALUES (1, 'first')");
      if (item.MadeAnew) {
        EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetMessage());
      } else {
        EXPECT_NE(error.GetErrorCode(), 0);
      }
    });
    test::TDatabaseState state = kill.Read();
    if (item.MadeAnew) {
      EXPECT_EQ(state.Refused, "");
      EXPECT_NE(std::find(state.Content.begin(), state.Content.end(), "1|first"), state.Content.end())
          << test::TKillRig::Describe(state);
    } else {
      EXPECT_NE(state.Refused, "");
      EXPECT_EQ(test::ReadDisk(base + ".CVLTbl"), item.Bytes) << "the damaged row file was replaced";
    }
  }
}

// With FlushWrites on, OPTIMIZE forces each file of its copy once, not at
// every row: its data syncs do not grow with the table.
TEST_F(PowerCut, OptimizeForcesItsCopyOncePerFile) {
  auto syncs = [](int32_t Rows) {
    TPowerCutRig rig;
    rig.Kill().WithMain([&](TSqlSession& Session) { test::MakeKillTable(Session, Rows, 7, 50); });
    auto disk = std::make_unique<test::TRecordingDisk>(rig.Kill().Folder());
    test::TRecordingDisk& recorder = *disk;
    TSqlSession session(rig.Kill().Folder(), std::move(disk));
    session.Session().SetFlushWrites(true);
    EXPECT_EQ(session.OpenMain().GetErrorCode(), 0);
    const int32_t before = recorder.Syncs();
    session.Succeeds(u"OPTIMIZE TABLE T NO BACKUP FILES");
    return recorder.Syncs() - before;
  };
  const int32_t few = syncs(10);
  const int32_t many = syncs(200);
  EXPECT_EQ(few, many);
  EXPECT_LT(many, 40);
}

// PUBLISH and UNPUBLISH DATABASE write the catalog, then every table's
// headers in one commit: at every cut the tables open with the catalog,
// all published or none.
TEST_F(PowerCut, PublishLeavesTheCatalogAndEveryTableAgreeing) {
  Rig.Kill().WithMain([](TSqlSession& Session) {
    test::MakeKillTable(Session, 20, 7, 50);
    Session.Succeeds(u"CREATE TABLE S (K INTEGER NOT NULL, PRIMARY KEY (K))");
    Session.Succeeds(u"INSERT INTO S (K) VALUES (1), (2), (3)");
  });
  Rig.SetMaxStates(160);
  Report("publish and unpublish", Rig.Run({PowerCutSql(u"PUBLISH DATABASE Main TABLES S, T"),
                                           PowerCutSql(u"UNPUBLISH DATABASE Main TABLES T, S")}));
}

}  // namespace
}  // namespace cvl
