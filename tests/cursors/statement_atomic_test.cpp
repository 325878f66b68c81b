// Every statement is all or nothing, seen through SQL in a session on disk:
// a statement that fails part-way leaves every table as before it, outside
// a transaction and inside one (where the transaction goes on without it),
// and a statement killed at any change it makes to the disk leaves the
// state before or after it at the next open. The tables hold 2,000 rows:
// more than the rows a statement used to write in one batch. A statement
// whose changes outgrow the table's cache moves them to a spill file until
// its one commit: whole, undone whole and killed alike, in bounded memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cursors/kill_support.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlredojournal.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::TKillFigures;
using test::TKillRig;
using test::TSqlSession;

constexpr int32_t kAtomicRows = 2000;

// Fills Table (whose first column is id) with the ids 1 to kAtomicRows and,
// when Columns names more, the values Values gives them (from the id).
void FillAtomicTable(TSqlSession& Session, const std::u16string& Table, const std::u16string& Columns,
                     const std::u16string& Values, int32_t Rows = kAtomicRows) {
  // The values are written over "id": each copy puts Id in its place.
  const auto over = [&](const std::u16string& Id) {
    std::u16string shifted = Values;
    for (size_t at = shifted.find(u"id"); at != std::u16string::npos;
         at = shifted.find(u"id", at + Id.size()))
      shifted.replace(at, 2, Id);
    return shifted;
  };
  Session.Succeeds(u"INSERT INTO " + Table + u" (" + Columns + u") VALUES (" + over(u"1") + u")");
  // Doubling: 1, 2, 4 ... rows, then those past Rows go.
  for (int32_t have = 1; have < Rows; have *= 2)
    Session.Succeeds(u"INSERT INTO " + Table + u" (" + Columns + u") SELECT " +
                     over(u"(id + " + UTF8ToUTF16(std::to_string(have)) + u")") + u" FROM " + Table);
  Session.Succeeds(u"DELETE FROM " + Table + u" WHERE id > " + UTF8ToUTF16(std::to_string(Rows)));
}

std::vector<std::string> AtomicRows(TSqlSession& Session, const std::u16string& Query) {
  ECVLException error(0, u"");
  std::vector<std::string> rows = Session.Query(Query, error);
  EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(Query) << ": " << test::U8(error.GetMessage());
  return rows;
}

class StatementAtomic : public ::testing::Test {
 protected:
  StatementAtomic() {
    Rig.WithMain([](TSqlSession& Session) {
      Session.Succeeds(u"CREATE TABLE src (id INTEGER NOT NULL, PRIMARY KEY (id))");
      FillAtomicTable(Session, u"src", u"id", u"id");
      // dst holds the key that src reaches at its 1,500th row.
      Session.Succeeds(u"CREATE TABLE dst (id INTEGER NOT NULL, PRIMARY KEY (id))");
      Session.Succeeds(u"INSERT INTO dst VALUES (1500)");
      Session.Succeeds(u"CREATE TABLE upd (id INTEGER NOT NULL, PRIMARY KEY (id))");
      FillAtomicTable(Session, u"upd", u"id", u"id");
      // del's row 1,900 is referred to by a row of ref.
      Session.Succeeds(u"CREATE TABLE del (id INTEGER NOT NULL, PRIMARY KEY (id))");
      FillAtomicTable(Session, u"del", u"id", u"id");
      Session.Succeeds(
          u"CREATE TABLE ref (id INTEGER NOT NULL, pid INTEGER, PRIMARY KEY (id), "
          u"CONSTRAINT ref_del FOREIGN KEY (pid) REFERENCES del (id))");
      Session.Succeeds(u"INSERT INTO ref VALUES (1, 1900)");
      // cv's row 1,900 holds a text that is no number.
      Session.Succeeds(u"CREATE TABLE cv (id INTEGER NOT NULL, a INTEGER, s VARCHAR(10), PRIMARY KEY (id))");
      FillAtomicTable(Session, u"cv", u"id, a, s", u"id, 0, CAST(id AS VARCHAR(10))");
      Session.Succeeds(u"UPDATE cv SET s = 'x' WHERE id = 1900");
    });
  }

  TKillRig Rig;
};

// Each statement fails at a row far past the first thousand, and leaves
// its table (and every other) exactly as it was.
TEST_F(StatementAtomic, AStatementThatFailsPartWayOutsideATransactionChangesNothing) {
  std::u16string values = u"INSERT INTO upd VALUES ";
  for (int32_t id = 1; id <= kAtomicRows + 1; ++id)
    values +=
        (id > 1 ? u", (" : u"(") + UTF8ToUTF16(std::to_string(id <= kAtomicRows ? id + 10000 : 10001)) + u")";
  struct TCase {
    std::u16string Statement;
    int32_t Error;
  };
  const TCase cases[] = {
      {u"INSERT INTO dst SELECT id FROM src", 1004},
      {u"UPDATE upd SET id = CASE WHEN id = 1900 THEN 2000 ELSE id + 5000 END", 1004},
      {u"DELETE FROM del WHERE id > 0", 0},
      {values, 1004},
      {u"UPDATE cv SET a = CAST(s AS INTEGER)", 1011},
  };
  Rig.WithMain([&](TSqlSession& Session) {
    const test::TDatabaseState before = Rig.Read();
    for (const TCase& c : cases) {
      SCOPED_TRACE(test::U8(c.Statement.substr(0, 80)));
      const ECVLException error = Session.Run(c.Statement);
      if (c.Error != 0)
        EXPECT_EQ(error.GetErrorCode(), c.Error) << test::U8(error.GetMessage());
      else
        EXPECT_NE(error.GetErrorCode(), 0);
    }
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), MAX(id) FROM dst"), std::vector<std::string>{"1|1500"});
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), MIN(id), MAX(id) FROM upd"),
              std::vector<std::string>{"2000|1|2000"});
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM del"), std::vector<std::string>{"2000"});
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM cv WHERE a <> 0"), std::vector<std::string>{"0"});
    // A fresh open finds what this session reads.
    EXPECT_EQ(TKillRig::Describe(Rig.Read()), TKillRig::Describe(before));
  });
}

// Inside a transaction a failing statement is undone alone: the statements
// before it stay, those after it go on, and COMMIT stores only theirs.
TEST_F(StatementAtomic, AFailingStatementInsideATransactionIsUndoneAlone) {
  Rig.WithMain([&](TSqlSession& Session) {
    Session.Succeeds(u"CREATE TABLE f3 (id INTEGER NOT NULL, a INTEGER, PRIMARY KEY (id))");
    Session.Succeeds(u"INSERT INTO f3 VALUES (1, 10), (2, 20), (3, 30)");
    Session.Main->StartTransaction({}, -1);
    Session.Succeeds(u"INSERT INTO f3 VALUES (4, 40)");
    EXPECT_EQ(Session.Run(u"UPDATE f3 SET a = a + 1, id = 2 WHERE id >= 2").GetErrorCode(), 1004);
    EXPECT_EQ(Session.Run(u"INSERT INTO f3 VALUES (7, 70), (1, 11)").GetErrorCode(), 1004);
    // Part-way through 2,000 rows, also over rows the transaction changed.
    Session.Succeeds(u"UPDATE upd SET id = id + 10000 WHERE id <= 100");
    EXPECT_EQ(
        Session.Run(u"UPDATE upd SET id = CASE WHEN id = 1900 THEN 2000 ELSE id + 5000 END").GetErrorCode(),
        1004);
    EXPECT_EQ(Session.Run(u"INSERT INTO dst SELECT id FROM src").GetErrorCode(), 1004);
    EXPECT_NE(Session.Run(u"DELETE FROM del WHERE id > 0").GetErrorCode(), 0);
    EXPECT_EQ(Session.Run(u"UPDATE cv SET a = CAST(s AS INTEGER)").GetErrorCode(), 1011);
    Session.Succeeds(u"INSERT INTO f3 VALUES (5, 50)");
    EXPECT_EQ(AtomicRows(Session, u"SELECT id, a FROM f3 ORDER BY id"),
              (std::vector<std::string>{"1|10", "2|20", "3|30", "4|40", "5|50"}));
    Session.Main->Commit(false, false);
    EXPECT_EQ(AtomicRows(Session, u"SELECT id, a FROM f3 ORDER BY id"),
              (std::vector<std::string>{"1|10", "2|20", "3|30", "4|40", "5|50"}));
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), MIN(id), MAX(id) FROM upd"),
              std::vector<std::string>{"2000|101|10100"});
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM dst"), std::vector<std::string>{"1"});
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM del"), std::vector<std::string>{"2000"});
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM cv WHERE a <> 0"), std::vector<std::string>{"0"});
    // A rollback after a failed statement still drops what came before it.
    Session.Main->StartTransaction({}, -1);
    Session.Succeeds(u"INSERT INTO f3 VALUES (6, 60)");
    EXPECT_EQ(Session.Run(u"INSERT INTO f3 VALUES (8, 80), (1, 11)").GetErrorCode(), 1004);
    Session.Main->Rollback();
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM f3"), std::vector<std::string>{"5"});
  });
  // The committed state is what a fresh open finds, and every table verifies.
  const test::TDatabaseState state = Rig.Read();
  EXPECT_EQ(state.Refused, "");
}

// An UPDATE of every row outside a transaction stopped before each of its
// changes to the disk, and killed at random: each leaves the state before
// or after it, never part of its rows.
TEST_F(StatementAtomic, AnUpdateKilledAtAnyChangeLeavesAllOrNoneOfItsRows) {
  const std::u16string statement = u"UPDATE cv SET a = id + 1";
  const TKillFigures figures = Rig.KillAtEachChange(statement);
  std::printf("%s: %s\n", test::U8(statement).c_str(), figures.Text().c_str());
  EXPECT_EQ(figures.Neither, 0);
  EXPECT_GT(figures.Before, 0);
  EXPECT_GT(figures.After, 0);
  const TKillFigures random = Rig.KillAtRandom(statement, 4);
  std::printf("%s, killed at random: %s\n", test::U8(statement).c_str(), random.Text().c_str());
  EXPECT_EQ(random.Neither, 0);
}

// CREATE TABLE ... AS ... WITH DATA stopped before each of its changes:
// the new table is missing, empty or whole (its definition is written
// before its rows), never part of its rows.
TEST_F(StatementAtomic, ATableMadeFromAQueryKilledAnywhereHoldsAllOrNoneOfItsRows) {
  const std::u16string statement = u"CREATE TABLE copied AS SELECT id, s FROM cv WITH DATA";
  Rig.Keep();
  const std::string slot = Rig.Folder() + "-ctas";
  Rig.PutBack(slot);
  int32_t changes = 0;
  int32_t error = 0;
  ASSERT_FALSE(TKillRig::RunStopped(slot, statement, 0, changes, error));
  ASSERT_EQ(error, 0);
  int32_t none = 0;
  int32_t all = 0;
  for (const int32_t n : test::KillPoints(changes)) {
    Rig.PutBack(slot);
    int32_t done = 0;
    int32_t failed = 0;
    if (!TKillRig::RunStopped(slot, statement, n, done, failed)) continue;
    TSqlSession session(slot);
    ASSERT_EQ(session.OpenMain().GetErrorCode(), 0);
    ECVLException read(0, u"");
    const std::vector<std::string> count = session.Query(u"SELECT COUNT(*) FROM copied", read);
    if (read.GetErrorCode() != 0 || count == std::vector<std::string>{"0"}) {
      ++none;
      continue;
    }
    EXPECT_EQ(count, std::vector<std::string>{"2000"}) << "stopped before change " << n << " of " << changes;
    ++all;
    EXPECT_FALSE(session.Main->VerifyTable(u"copied", false));
  }
  std::printf("%s: %d changes, %d kill points, %d without rows, %d whole\n", test::U8(statement).c_str(),
              changes, none + all, none, all);
  EXPECT_GT(none, 0);
}

// ---- Changes that outgrow the cache -----------------------------------------------------------------

constexpr int32_t kSpillRows = 3000;

// big's caches hold their least: 64 rows and 8 index pages. Its row 3,000
// (the last a scan in key order reaches) holds a text that is no number.
class StatementSpill : public ::testing::Test {
 protected:
  StatementSpill() {
    Rig.WithMain([](TSqlSession& Session) {
      Session.Succeeds(
          u"CREATE TABLE big (id INTEGER NOT NULL, a INTEGER, s VARCHAR(10), PRIMARY KEY (id)) "
          u"MAX ROW BUFFER SIZE 1 MAX INDEX BUFFER SIZE 1");
      Session.Succeeds(u"CREATE INDEX big_a ON big (a)");
      FillAtomicTable(Session, u"big", u"id, a, s", u"id, id, CAST(id AS VARCHAR(10))", kSpillRows);
      Session.Succeeds(u"UPDATE big SET s = 'x' WHERE id = 3000");
    });
  }

  static TCVLTableManager& Big(TSqlSession& Session) {
    TCVLBaseTable* table = Session.Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(u"big", true);
    return Session.Main->GetTableManagers().Get(*table);
  }
  // Runs Statement with big's statistics cleared first; the row file
  // spilled, and neither file's cache ever held more than its budget and a
  // read-ahead's worth.
  static ECVLException RunSpilling(TSqlSession& Session, const std::u16string& Statement) {
    // Opened first: a table's files are made at its first open.
    AtomicRows(Session, u"SELECT COUNT(*) FROM big");
    TCVLTableManager& big = Big(Session);
    EXPECT_NE(big.RowsetManager(), nullptr);
    if (big.RowsetManager() == nullptr) return ECVLException(0, u"");
    big.RowsetManager()->ClearStatistics();
    big.IndexManager()->ClearStatistics();
    const ECVLException error = Session.Run(Statement);
    for (const TCVLTableFileManager* file : {static_cast<const TCVLTableFileManager*>(big.RowsetManager()),
                                             static_cast<const TCVLTableFileManager*>(big.IndexManager())}) {
      EXPECT_LE(file->GetPeakBufferCount(),
                file->GetMaxBufferCount() + file->GetMaxReadAheadBufferCount() + 2)
          << test::U8(file->GetFullFileName());
    }
    EXPECT_GT(big.RowsetManager()->GetSpills(), 0) << test::U8(Statement);
    return error;
  }

  TKillRig Rig;
};

TEST_F(StatementSpill, AStatementChangingMoreRowsThanTheCacheHoldsTakesEffectWhole) {
  Rig.WithMain([&](TSqlSession& Session) {
    ASSERT_EQ(RunSpilling(Session, u"UPDATE big SET a = id + 7 WHERE id < 3000").GetErrorCode(), 0);
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*) FROM big WHERE a = id + 7"),
              std::vector<std::string>{"2999"});
    // The index found through its spilled pages.
    EXPECT_EQ(
        AtomicRows(Session, u"SELECT COUNT(*), MIN(id), MAX(id) FROM big WHERE a BETWEEN 1008 AND 1107"),
        std::vector<std::string>{"100|1001|1100"});
    ASSERT_EQ(RunSpilling(Session, u"DELETE FROM big WHERE id > 1000").GetErrorCode(), 0);
    ASSERT_EQ(
        RunSpilling(Session, u"INSERT INTO big (id, a, s) SELECT id + 5000, a, s FROM big").GetErrorCode(),
        0);
  });
  TSqlSession fresh(Rig.Folder());
  ASSERT_EQ(fresh.OpenMain().GetErrorCode(), 0);
  EXPECT_EQ(AtomicRows(fresh, u"SELECT COUNT(*), MIN(id), MAX(id), SUM(a - id) FROM big"),
            std::vector<std::string>{"2000|1|6000|-4986000"});
  EXPECT_FALSE(fresh.Main->VerifyTable(u"big", false));
}

// Failing at the last row, outside a transaction and inside one (where the
// statements before it stay, their spilled changes too, and COMMIT stores
// them), and a rolled-back transaction: nothing of the failed work stays.
TEST_F(StatementSpill, AStatementChangingMoreRowsThanTheCacheHoldsFailsWhole) {
  const std::u16string failing[] = {
      u"UPDATE big SET a = CAST(s AS INTEGER)",
      u"INSERT INTO big (id, a, s) SELECT CASE WHEN id = 3000 THEN 1 ELSE id + 5000 END, a, s FROM big",
  };
  Rig.WithMain([&](TSqlSession& Session) {
    const test::TDatabaseState before = Rig.Read();
    for (const std::u16string& statement : failing) {
      SCOPED_TRACE(test::U8(statement));
      EXPECT_NE(RunSpilling(Session, statement).GetErrorCode(), 0);
      EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), SUM(a - id) FROM big"),
                std::vector<std::string>{"3000|0"});
    }
    EXPECT_EQ(TKillRig::Describe(Rig.Read()), TKillRig::Describe(before));

    Session.Main->StartTransaction({}, -1);
    ASSERT_EQ(RunSpilling(Session, u"UPDATE big SET a = a + 1 WHERE id < 3000").GetErrorCode(), 0);
    for (const std::u16string& statement : failing)
      EXPECT_NE(RunSpilling(Session, statement).GetErrorCode(), 0);
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), SUM(a - id) FROM big"),
              std::vector<std::string>{"3000|2999"});
    Session.Main->Commit(false, false);
    Session.Main->StartTransaction({}, -1);
    ASSERT_EQ(RunSpilling(Session, u"UPDATE big SET a = 0").GetErrorCode(), 0);
    Session.Main->Rollback();
    EXPECT_EQ(Big(Session).RowsetManager()->GetSpilledBufferCount(), 0) << "the spill goes with the rollback";
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), SUM(a - id) FROM big"),
              std::vector<std::string>{"3000|2999"});
  });
  TSqlSession fresh(Rig.Folder());
  ASSERT_EQ(fresh.OpenMain().GetErrorCode(), 0);
  EXPECT_EQ(AtomicRows(fresh, u"SELECT COUNT(*), SUM(a - id), MIN(a) FROM big"),
            std::vector<std::string>{"3000|2999|2"});
  EXPECT_FALSE(fresh.Main->VerifyTable(u"big", false));
}

// Stops Statement (run on the folder kept) before each change Points
// names, in a copy of its own; every stop must leave the state before or
// after it, and no spill file.
TKillFigures StopAtPoints(TKillRig& Rig, const std::u16string& Statement, const test::TDatabaseState& Before,
                          const test::TDatabaseState& After, const std::string& Slot, int32_t Changes,
                          const std::vector<int32_t>& Points) {
  TKillFigures figures;
  for (const int32_t n : Points) {
    Rig.PutBack(Slot);
    int32_t done = 0;
    int32_t failed = 0;
    if (!TKillRig::RunStopped(Slot, Statement, n, done, failed)) continue;
    ++figures.Kills;
    std::string found;
    switch (Rig.Classify(Slot, Before, After, found)) {
      case test::TKillOutcome::koBefore:
        ++figures.Before;
        break;
      case test::TKillOutcome::koAfter:
        ++figures.After;
        break;
      default:
        ++figures.Neither;
        ADD_FAILURE() << "stopped before change " << n << " of " << Changes << ": " << found;
    }
    for (const auto& entry : std::filesystem::directory_iterator(TKillRig::MainFolder(Slot)))
      EXPECT_FALSE(entry.path().filename().string().ends_with(".CVLSpl"))
          << "left after a stop before change " << n << ": " << entry.path();
  }
  std::printf("%s: %d changes, %s\n", test::U8(Statement).c_str(), Changes, figures.Text().c_str());
  return figures;
}

// Stopped before its changes to the disk (the spill's writes, the journal's,
// the files') at spread points and every point of its commit, and killed at
// random: the UPDATE leaves all or none of its rows, and no spill file.
TEST_F(StatementSpill, AStatementWhoseChangesOutgrowTheCacheKilledLeavesAllOrNone) {
  const std::u16string statement = u"UPDATE big SET a = id + 1 WHERE id < 3000";
  const test::TDatabaseState before = Rig.Read();
  Rig.Keep();
  const std::string slot = Rig.Folder() + "-spill";
  Rig.PutBack(slot);
  int32_t changes = 0;
  int32_t error = 0;
  ASSERT_FALSE(TKillRig::RunStopped(slot, statement, 0, changes, error));
  ASSERT_EQ(error, 0);
  const test::TDatabaseState after = Rig.Read(slot);
  ASSERT_NE(TKillRig::Describe(before), TKillRig::Describe(after));
  // The spill's writes come first and are alike: every seventh of them,
  // then each of the last 16 changes (the commit's); the second is the
  // unlink of the spill file's name, after its making.
  std::vector<int32_t> points = {2};
  for (int32_t n = 1; n <= changes; n += n + 16 <= changes ? 7 : 1) points.push_back(n);
  const TKillFigures figures = StopAtPoints(Rig, statement, before, after, slot, changes, points);
  EXPECT_EQ(figures.Neither, 0);
  EXPECT_GT(figures.Before, 0);
  EXPECT_GT(figures.After, 0);
  const TKillFigures random = Rig.KillAtRandom(statement, 4);
  std::printf("%s, killed at random: %s\n", test::U8(statement).c_str(), random.Text().c_str());
  EXPECT_EQ(random.Neither, 0);
}

// The bytes a commit may hold in memory at once: a run of buffers made for
// the journal, and the small writes it copies (headers).
constexpr int64_t kCommitHeldBound = TCVLTableFileManager::kMaxWriteRunBytes + 64 * 1024;

// wide's 3,000 rows of about 1 KB each come to many times that bound; its
// cache holds 64 of them.
void MakeWide(TSqlSession& Session) {
  Session.Succeeds(
      u"CREATE TABLE wide (id INTEGER NOT NULL, a INTEGER, w VARCHAR(1000), PRIMARY KEY (id)) "
      u"MAX ROW BUFFER SIZE 1 MAX INDEX BUFFER SIZE 1");
  FillAtomicTable(Session, u"wide", u"id, a, w", u"id, id, '" + std::u16string(1000, u'w') + u"'",
                  kSpillRows);
}

// The commit of a change many times its bound writes the journal from the
// spill piece by piece: it never holds more than the bound at once, outside
// a transaction and at a transaction's COMMIT, and the rows stay locked in
// ranges. Stopped at each change of that commit (the journal's writes, the
// files', the journal's emptying), the UPDATE leaves all or none of its rows.
TEST_F(StatementSpill, TheCommitOfAChangeLargerThanTheCacheHoldsBoundedBytes) {
  const std::u16string statement = u"UPDATE wide SET a = a + 1";
  Rig.WithMain([&](TSqlSession& Session) {
    MakeWide(Session);
    AtomicRows(Session, u"SELECT COUNT(*) FROM wide");
    TCVLBaseTable* table =
        Session.Main->GetCatalog().GetDefaultSchema().GetTables().FindByName(u"wide", true);
    TCVLTableManager& wide = Session.Main->GetTableManagers().Get(*table);
    ASSERT_NE(wide.RowsetManager(), nullptr);
    ASSERT_NE(wide.GetRedoJournal(), nullptr);
    for (const bool inTransaction : {false, true}) {
      SCOPED_TRACE(inTransaction ? "inside a transaction" : "outside a transaction");
      wide.RowsetManager()->ClearStatistics();
      wide.GetRedoJournal()->ClearPeakHeldBytes();
      if (inTransaction) Session.Main->StartTransaction({}, -1);
      ASSERT_EQ(Session.Run(statement).GetErrorCode(), 0);
      if (inTransaction) {
        // Every row stays locked to the commit, in ranges: not a lock and
        // an entry per row, which grew with the statement's rows.
        EXPECT_EQ(wide.GetTransactionRowLockCount(), kSpillRows);
        EXPECT_LE(wide.GetTransactionRowLockEntryCount(), 8);
        Session.Main->Commit(false, false);
      }
      EXPECT_GT(wide.RowsetManager()->GetSpills(), 0);
      EXPECT_GT(wide.RowsetManager()->GetBytesWritten(), 8 * kCommitHeldBound);
      EXPECT_GT(wide.GetRedoJournal()->GetPeakHeldBytes(), 0);
      EXPECT_LE(wide.GetRedoJournal()->GetPeakHeldBytes(), kCommitHeldBound);
    }
    EXPECT_EQ(AtomicRows(Session, u"SELECT COUNT(*), SUM(a - id) FROM wide"),
              std::vector<std::string>{"3000|6000"});
  });
  const test::TDatabaseState before = Rig.Read();
  Rig.Keep();
  const std::string slot = Rig.Folder() + "-wide";
  Rig.PutBack(slot);
  int32_t changes = 0;
  int32_t error = 0;
  ASSERT_FALSE(TKillRig::RunStopped(slot, statement, 0, changes, error));
  ASSERT_EQ(error, 0);
  const test::TDatabaseState after = Rig.Read(slot);
  ASSERT_NE(TKillRig::Describe(before), TKillRig::Describe(after));
  // The commit's changes are the last: every third of the last 48 (its
  // journal written from the spill in pieces, then the files), and each of
  // the last 6.
  std::vector<int32_t> points;
  for (int32_t n = std::max(1, changes - 47); n <= changes; n += n + 6 <= changes ? 3 : 1)
    points.push_back(n);
  const TKillFigures figures = StopAtPoints(Rig, statement, before, after, slot, changes, points);
  EXPECT_EQ(figures.Neither, 0);
  EXPECT_GT(figures.Before, 0);
  EXPECT_GT(figures.After, 0);
}

}  // namespace
}  // namespace cvl
