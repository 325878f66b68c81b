// RESTORE DATABASE and BACKUP DATABASE stopped before each of their changes
// to the disk as a kill stops them, and killed with SIGKILL at random
// moments. After a restore a fresh open of the database must find every
// table exactly as before the statement or exactly as the backup holds it
// (the catalog too when it was restored), with no file of the restore left
// behind. After a backup the store holds the older backup file or the new
// one whole, and no temporary file once the store is opened again.
//
// Main holds A (ID primary key, Code and Name indexed, two CLOB columns)
// and B (ID primary key, Label indexed, one CLOB column). The backup
// "Nightly" is taken with the catalog; A's rows change after it, and for
// the restore of the catalog B gains an index.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/cvlstores.h"
#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TDatabaseState;
using test::TKillFigures;
using test::TKillOutcome;
using test::TKillRig;
using test::TSqlSession;

constexpr int32_t kRowsOfA = 150;
constexpr int32_t kRowsOfB = 50;
constexpr char kBackupFile[] = "Nightly.CVLBkp";

/// What a child does with its session (Main not open); its error.
using TAction = std::function<ECVLException(TSqlSession&)>;

class KilledRestore : public ::testing::Test {
 protected:
  KilledRestore() {
    {
      TSqlSession session(Rig.Folder());
      // Beside Main, so that each copy of the folder has a store of its own.
      TCVLStore* store = BeginCreateStore(session.Session(), u"Backups");
      store->SetStoreType(kStoreTypeLocal);
      store->SetPath(u"Store");
      EndCreateStore(session.Session(), *store);
    }
    Rig.WithMain([](TSqlSession& Session) {
      Session.Succeeds(
          u"CREATE TABLE A (ID INTEGER NOT NULL, Code INTEGER, Name VARCHAR(30), Notes CLOB, Memo CLOB, "
          u"PRIMARY KEY (ID))");
      Session.Succeeds(u"CREATE INDEX ByCode ON A (Code) NO BACKUP FILES");
      Session.Succeeds(u"CREATE INDEX ByName ON A (Name) NO BACKUP FILES");
      Session.Succeeds(
          u"CREATE TABLE B (ID INTEGER NOT NULL, Label VARCHAR(20), Body CLOB, PRIMARY KEY (ID))");
      Session.Succeeds(u"CREATE INDEX ByLabel ON B (Label) NO BACKUP FILES");
      Insert(Session, u"A", 1, kRowsOfA);
      for (int32_t id = 1; id <= kRowsOfB; ++id) {
        const std::u16string n = Number(id);
        Session.Succeeds(u"INSERT INTO B (ID, Label, Body) VALUES (" + n + u", 'label " + Number(id % 17) +
                         u"', '" + std::u16string(200 + id * 5, u'b') + u" " + n + u"')");
      }
    });
    Succeeds([](TSqlSession& Session) {
      return test::CatchCVL([&] {
        Session.Session().BackupDatabase(u"Main", u"Nightly", u"Backups", {}, u"", 0, true, false, true);
      });
    });
    // A's rows after the backup: some gone, some changed, some new.
    Rig.WithMain([](TSqlSession& Session) {
      Session.Succeeds(u"DELETE FROM A WHERE ID BETWEEN 40 AND 70");
      Session.Succeeds(
          u"UPDATE A SET Notes = 'changed ' || Name, Code = Code + 1000 WHERE ID BETWEEN 100 AND 130");
      Insert(Session, u"A", kRowsOfA + 1, kRowsOfA + 30);
    });
  }

  static std::u16string Number(int32_t Value) { return UTF8ToUTF16(std::to_string(Value)); }
  static void Insert(TSqlSession& Session, const std::u16string& Table, int32_t First, int32_t Last) {
    for (int32_t from = First; from <= Last; from += 50) {
      std::u16string insert = u"INSERT INTO " + Table + u" (ID, Code, Name, Notes, Memo) VALUES ";
      for (int32_t id = from; id < from + 50 && id <= Last; ++id) {
        const std::u16string n = Number(id);
        if (id > from) insert += u", ";
        insert += u"(" + n + u", " + Number(id % 97) + u", 'name " + n + u"', '" +
                  std::u16string(100 + id % 300, u'a' + static_cast<char16_t>(id % 26)) + u" " + n +
                  u"', 'memo " + n + u"')";
      }
      Session.Succeeds(insert);
    }
  }
  void Succeeds(const TAction& Action) {
    TSqlSession session(Rig.Folder());
    const ECVLException error = Action(session);
    ASSERT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetMessage());
  }

  static TAction Restore(bool Catalog) {
    return [Catalog](TSqlSession& Session) {
      return test::CatchCVL([&] {
        Session.Session().RestoreDatabase(u"Main", u"Nightly", u"Backups", {}, Catalog, false, false);
      });
    };
  }

  /// Runs Action in a child on the configuration in Folder whose file
  /// system stops it before its Change-th change (0: never); answers
  /// whether it was stopped. When it ran to its end, Changes is the count
  /// of its changes and Error its error code.
  static bool RunStopped(const std::string& Folder, const TAction& Action, int32_t Change, int32_t& Changes,
                         int32_t& Error) {
    Changes = 0;
    Error = 0;
    test::TChild child([&](test::TChild& Self) {
      auto disk = std::make_unique<test::TKillFileSystem>();
      test::TKillFileSystem& kill = *disk;
      TSqlSession session(Folder, std::move(disk));
      kill.StopAt(Change);
      const int32_t before = kill.GetChanges();
      const ECVLException error = Action(session);
      Self.ReportNumber(kill.GetChanges() - before);
      Self.ReportNumber(error.GetErrorCode());
      std::_Exit(0);  // gone where it stands, as a killed process
    });
    const bool reported = child.AwaitNumber(Changes) && child.AwaitNumber(Error);
    const int status = child.Join();
    if (reported) return false;
    if (status != test::TKillFileSystem::kKilledExitCode) Error = -status;
    return true;
  }

  /// Runs Action in a child on Folder and sends it SIGKILL after Delay;
  /// true when the kill came before the action ended.
  static bool RunKilledAfter(const std::string& Folder, const TAction& Action,
                             std::chrono::microseconds Delay) {
    test::TChild child([&](test::TChild& Self) {
      TSqlSession session(Folder);
      Self.Report('S');
      Action(session);
      Self.Report('E');
      std::_Exit(0);
    });
    if (child.AwaitReport() != 'S') return false;
    std::this_thread::sleep_for(Delay);
    child.Kill();
    const bool ended = child.AwaitReport() == 'E';
    child.Join();
    return !ended;
  }

  /// How a fresh look finds Folder after a kill.
  using TClassify = std::function<TKillOutcome(const std::string& Folder, std::string& Found)>;

  static void Count(TKillFigures& Figures, TKillOutcome Outcome) {
    ++Figures.Kills;
    switch (Outcome) {
      case TKillOutcome::koBefore:
        ++Figures.Before;
        break;
      case TKillOutcome::koAfter:
        ++Figures.After;
        break;
      case TKillOutcome::koRepairedBefore:
      case TKillOutcome::koRepairedAfter:
        ++Figures.Repaired;
        break;
      case TKillOutcome::koNeither:
        ++Figures.Neither;
        break;
    }
  }

  /// Stops Action before each of its changes in turn, each time from the
  /// folder as it is now (three kill points at once, each in a folder and a
  /// worker process of its own), and counts how Classify finds the folder.
  TKillFigures KillAtEachChange(const std::string& What, const TAction& Action, const TClassify& Classify) {
    TKillFigures figures;
    Rig.Keep();
    const std::string unkilled = Work.Path() + "/unkilled";
    Rig.PutBack(unkilled);
    int32_t changes = 0;
    int32_t error = 0;
    EXPECT_FALSE(RunStopped(unkilled, Action, 0, changes, error));
    EXPECT_EQ(error, 0) << What << " fails unkilled";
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
      if (outcome < 0) {
        ADD_FAILURE() << What << ": change " << Worker.Change << " of " << changes << ": " << found;
        return;
      }
      Count(figures, static_cast<TKillOutcome>(outcome));
      if (static_cast<TKillOutcome>(outcome) == TKillOutcome::koNeither)
        ADD_FAILURE() << What << " killed before change " << Worker.Change << " of " << changes
                      << " leaves neither state: " << found;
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
                           std::string found = "the change was never reached";
                           int32_t outcome = -1;
                           if (RunStopped(slot, Action, n, done, failed)) {
                             outcome = static_cast<int32_t>(Classify(slot, found));
                             if (failed != 0)
                               found = "the child ended with " + std::to_string(-failed) + "; " + found;
                           }
                           Self.ReportNumber(outcome);
                           Self.ReportText(found.substr(0, 16384));
                           std::_Exit(0);
                         })});
    }
    for (TWorker& worker : running) take(worker);
    return figures;
  }

  /// Runs Action Kills times in a child sent SIGKILL at a random moment
  /// within the time it takes, each from the folder as it is now.
  TKillFigures KillAtRandom(const std::string& What, const TAction& Action, const TClassify& Classify,
                            int32_t Kills) {
    TKillFigures figures;
    Rig.Keep();
    const std::string slot = Work.Path() + "/random";
    Rig.PutBack(slot);
    std::chrono::microseconds took{0};
    {
      TSqlSession session(slot);
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(Action(session).GetErrorCode(), 0);
      took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int64_t> delay(0, took.count() * 3 / 2);
    for (int32_t k = 0; k < Kills; ++k) {
      Rig.PutBack(slot);
      if (!RunKilledAfter(slot, Action, std::chrono::microseconds(delay(random)))) continue;
      std::string found;
      const TKillOutcome outcome = Classify(slot, found);
      Count(figures, outcome);
      if (outcome == TKillOutcome::koNeither)
        ADD_FAILURE() << What << " killed at random leaves neither state: " << found;
    }
    return figures;
  }

  /// The rig's look at Main (rows, searches, verify, file names), the state
  /// before and after a run of Action (unkilled) taken first.
  TClassify DatabaseStates(const TAction& Action) {
    const TDatabaseState before = Rig.Read();
    EXPECT_EQ(before.Refused, "");
    Rig.Keep();
    const std::string unkilled = Work.Path() + "/states";
    Rig.PutBack(unkilled);
    {
      TSqlSession session(unkilled);
      EXPECT_EQ(Action(session).GetErrorCode(), 0);
    }
    const TDatabaseState after = Rig.Read(unkilled);
    EXPECT_EQ(after.Refused, "");
    EXPECT_NE(TKillRig::Describe(before), TKillRig::Describe(after)) << "the statement changes nothing";
    return [this, before, after](const std::string& Folder, std::string& Found) {
      // A repair that refuses raises.
      TKillOutcome outcome = TKillOutcome::koNeither;
      const ECVLException error =
          test::CatchCVL([&] { outcome = Rig.Classify(Folder, before, after, Found); });
      if (error.GetErrorCode() != 0) Found += "\n/ the repair refused: " + test::U8(error.GetMessage());
      return error.GetErrorCode() != 0 ? TKillOutcome::koNeither : outcome;
    };
  }

  TKillRig Rig;
  test::TScratchFolder Work;
};

// The restore moved each table's files aside and wrote the backup's images
// in their place, table after table, outside any record of what it was
// doing: killed midway, tables were empty, half written or a mix of before
// and after. Now every image is written under a name of its own and forced
// to disk first, and only then are the files put in place, from an intent
// that the next open carries out or undoes.
TEST_F(KilledRestore, ARestoreKilledAnywhereLeavesTheDatabaseBeforeOrAfterIt) {
  struct TCase {
    const char* What;
    bool Catalog;
  };
  for (const TCase& c : {TCase{"RESTORE DATABASE Main (tables)", false},
                         TCase{"RESTORE DATABASE Main INCLUDE CATALOG", true}}) {
    SCOPED_TRACE(c.What);
    // The catalog changed since the backup too.
    if (c.Catalog)
      Rig.WithMain([](TSqlSession& Session) {
        Session.Succeeds(u"CREATE INDEX ByBody ON B (ID DESC) NO BACKUP FILES");
      });
    const TAction restore = Restore(c.Catalog);
    const TClassify classify = DatabaseStates(restore);
    const TKillFigures figures = KillAtEachChange(c.What, restore, classify);
    std::printf("%s: %s\n", c.What, figures.Text().c_str());
    EXPECT_EQ(figures.Neither, 0);
    EXPECT_GT(figures.Before, 0);
    EXPECT_GT(figures.After, 0);
    const TKillFigures random = KillAtRandom(c.What, restore, classify, 6);
    std::printf("%s, killed at random: %s\n", c.What, random.Text().c_str());
    EXPECT_EQ(random.Neither, 0);
  }
}

// A backup killed while it wrote left its ".Tmp" in the store for good.
// The store holds the older backup or the new one whole at every kill, and
// the next open of the store removes a temporary file a dead backup left.
TEST_F(KilledRestore, ABackupKilledAnywhereLeavesTheOlderOrTheNewBackupAndNoTemporaryFile) {
  // More rows than the older backup holds.
  Rig.WithMain([](TSqlSession& Session) { Insert(Session, u"A", 1001, 1100); });
  const std::string store = Rig.Folder() + "/Store";
  const std::string older = test::ReadDisk(store + "/" + kBackupFile);
  ASSERT_FALSE(older.empty());
  const TAction backup = [](TSqlSession& Session) {
    return test::CatchCVL([&] {
      Session.Session().BackupDatabase(u"Main", u"Nightly", u"Backups", {}, u"", 0, true, false, true);
    });
  };
  size_t newSize = 0;
  {
    Rig.Keep();
    const std::string unkilled = Work.Path() + "/states";
    Rig.PutBack(unkilled);
    TSqlSession session(unkilled);
    ASSERT_EQ(backup(session).GetErrorCode(), 0);
    newSize = test::ReadDisk(unkilled + "/Store/" + kBackupFile).size();
  }
  ASSERT_NE(newSize, older.size()) << "the rows changed since the older backup";
  const TClassify classify = [&](const std::string& Folder, std::string& Found) {
    {
      TSqlSession session(Folder);
      TCVLStoreManager* opened = session.Session().OpenStore(u"Backups", TCVLLockType::ltShared, true);
      session.Session().CloseStore(opened);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder + "/Store"))
      if (!entry.path().filename().string().ends_with(".CVLLck")) names.push_back(entry.path().filename());
    const std::string bytes = test::ReadDisk(Folder + "/Store/" + kBackupFile);
    if (names == std::vector<std::string>{kBackupFile}) {
      if (bytes == older) return TKillOutcome::koBefore;
      if (bytes.size() == newSize) return TKillOutcome::koAfter;
    }
    Found = "the store holds";
    for (const std::string& name : names) Found += " " + name;
    Found += "; the backup file has " + std::to_string(bytes.size()) + " bytes";
    return TKillOutcome::koNeither;
  };
  const TKillFigures figures = KillAtEachChange("BACKUP DATABASE Main", backup, classify);
  std::printf("BACKUP DATABASE Main: %s\n", figures.Text().c_str());
  EXPECT_EQ(figures.Neither, 0);
  EXPECT_GT(figures.Before, 0);
  EXPECT_GT(figures.After, 0);
  const TKillFigures random = KillAtRandom("BACKUP DATABASE Main", backup, classify, 6);
  std::printf("BACKUP DATABASE Main, killed at random: %s\n", random.Text().c_str());
  EXPECT_EQ(random.Neither, 0);
}

}  // namespace
}  // namespace cvl
