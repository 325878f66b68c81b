// DROP DATABASE stopped before each of its changes to the disk as a kill
// stops it, while another process has the configuration open: the database
// must stay registered and whole (every row, VERIFY clean), or be gone with
// its files. Before, the tables' files were deleted before the
// configuration's write: killed between, the database stayed registered
// with its tables reading 0 rows and VERIFY clean, or with no tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TKillRig;
using test::TSqlSession;

constexpr int32_t kDroppedRows = 12;

// Runs DROP DATABASE Main in Folder in a child whose file system stops it
// before its Change-th change (0: never); true when it was stopped. Run to
// its end, Changes is the count of its changes and Error its error code.
bool DropStopped(const std::string& Folder, int32_t Change, int32_t& Changes, int32_t& Error) {
  Changes = 0;
  Error = 0;
  test::TChild child([&](test::TChild& Self) {
    auto disk = std::make_unique<test::TKillFileSystem>();
    test::TKillFileSystem& kill = *disk;
    TSqlSession session(Folder, std::move(disk));
    kill.StopAt(Change);
    const int32_t before = kill.GetChanges();
    const ECVLException error = test::CatchCVL([&] { session.Session().DropDatabase(u"Main", false); });
    Self.ReportNumber(kill.GetChanges() - before);
    Self.ReportNumber(error.GetErrorCode());
    std::_Exit(0);
  });
  const bool reported = child.AwaitNumber(Changes) && child.AwaitNumber(Error);
  const int status = child.Join();
  if (reported) return false;
  if (status != test::TKillFileSystem::kKilledExitCode) Error = -status;
  return true;
}

// Whether the database's folder holds only what a drop leaves: the
// catalog's backup copy.
bool FolderEmptied(const std::string& Folder) {
  TSqlSession session(Folder);
  const TCVLEngineManagerSettings& settings = session.Session().GetSettings();
  const std::string copy =
      test::U8(settings.GetCatalogName() + settings.GetCatalogExtension() + settings.GetCopyExtension());
  const std::string main = TKillRig::MainFolder(Folder);
  if (!std::filesystem::exists(main)) return false;
  for (const auto& entry : std::filesystem::directory_iterator(main))
    if (entry.path().filename() != copy) return false;
  return true;
}

TEST(KilledDropDatabase, KilledAnywhereTheDatabaseStaysWholeOrGoesWithItsFiles) {
  TKillRig rig;
  rig.WithMain([](TSqlSession& Session) {
    test::MakeKillTable(Session, kDroppedRows, 5, 40);
    Session.Succeeds(u"CREATE TABLE S (K INTEGER NOT NULL, PRIMARY KEY (K))");
    Session.Succeeds(u"INSERT INTO S (K) VALUES (1), (2), (3)");
  });
  const test::TDatabaseState before = rig.Read();
  ASSERT_EQ(before.Refused, "");
  rig.Keep();
  const std::string slot = rig.Folder() + "-slot";
  rig.PutBack(slot);
  int32_t changes = 0;
  int32_t error = 0;
  EXPECT_FALSE(DropStopped(slot, 0, changes, error));
  ASSERT_EQ(error, 0) << "the statement fails unkilled";
  {
    TSqlSession after(slot);
    EXPECT_NE(after.OpenMain().GetErrorCode(), 0);
  }
  EXPECT_TRUE(FolderEmptied(slot));
  int32_t kills = 0;
  int32_t stayed = 0;
  int32_t dropped = 0;
  for (const int32_t n : test::KillPoints(changes)) {
    SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
    rig.PutBack(slot);
    {
      // Another process with the configuration open meanwhile.
      TSqlSession other(slot);
      int32_t done = 0;
      if (!DropStopped(slot, n, done, error)) continue;
      ++kills;
      if (other.OpenMain().GetErrorCode() == 0) {
        ECVLException failed(0, u"");
        const std::vector<std::string> rows = other.Query(u"SELECT COUNT(*) FROM T", failed);
        EXPECT_TRUE(failed.GetErrorCode() != 0 ||
                    (rows.size() == 1 && rows[0] == std::to_string(kDroppedRows)))
            << "the other process reads T with rows missing";
      }
    }
    // The next process's open completes or forgets the drop.
    const test::TDatabaseState state = rig.Read(slot);
    if (state == before) {
      ++stayed;
      continue;
    }
    if (state.Refused.starts_with("401 ") && FolderEmptied(slot)) {
      ++dropped;
      continue;
    }
    ADD_FAILURE() << "neither state: " << TKillRig::Describe(state);
    break;
  }
  std::printf("DROP DATABASE Main: %d kill points: %d before, %d after, %d neither\n", kills, stayed, dropped,
              kills - stayed - dropped);
  EXPECT_GT(stayed, 0);
  EXPECT_GT(dropped, 0);
}

}  // namespace
}  // namespace cvl
