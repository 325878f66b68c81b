// Temporary tables of an engine that is gone (its process killed) are
// removed from the shared temporary folder when the next engine starts,
// while a live engine's, in another process, stay usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "cursors/kill_support.h"

namespace cvl {
namespace {

using test::TChild;
using test::TKillRig;
using test::TSqlSession;

std::set<std::string> Names(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::set<std::string> Added(const std::set<std::string>& Now, const std::set<std::string>& Before) {
  std::set<std::string> added;
  std::set_difference(Now.begin(), Now.end(), Before.begin(), Before.end(),
                      std::inserter(added, added.end()));
  return added;
}

bool AllIn(const std::set<std::string>& Some, const std::set<std::string>& All) {
  return std::includes(All.begin(), All.end(), Some.begin(), Some.end());
}

bool NoneIn(const std::set<std::string>& Some, const std::set<std::string>& All) {
  return std::none_of(Some.begin(), Some.end(),
                      [&](const std::string& Name) { return All.count(Name) != 0; });
}

// A child with a session temporary table of three rows (its files written);
// it reports 'R', then waits for the parent and reports the rows it reads.
std::unique_ptr<TChild> TableHolder(const std::string& Config, const std::string& Temp) {
  return std::make_unique<TChild>([Config, Temp](TChild& Self) {
    TSqlSession session(Config, nullptr, Temp);
    if (session.OpenMain().GetErrorCode() != 0) std::_Exit(3);
    session.Succeeds(u"CREATE TEMPORARY TABLE Scratch (A INTEGER, B CLOB)");
    session.Succeeds(u"INSERT INTO Scratch (A, B) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    Self.Report('R');
    Self.AwaitParent();
    ECVLException error(0, u"");
    const std::vector<std::string> rows = session.Query(u"SELECT A, B FROM Scratch", error);
    Self.ReportNumber(error.GetErrorCode() == 0 ? static_cast<int32_t>(rows.size()) : -1);
  });
}

TEST(TemporaryTableOwners, AGoneEnginesTablesGoAtTheNextStartALiveOnesStay) {
  TKillRig rig;
  test::TScratchFolder scratch;
  const std::string temp = scratch.Path() + "/temp";
  std::filesystem::create_directories(temp);
  // Left by older runs: a table file whose owner file is missing, an owner
  // file nobody holds, and a file without an owner mark.
  const std::set<std::string> leftOver = {"CVLT0123456789ABCDEF_Old1.CVLTbl",
                                          "CVLTFEDCBA9876543210.CVLOwner"};
  for (const std::string& name : leftOver) test::WriteDisk(temp + "/" + name, "x");
  test::WriteDisk(temp + "/Unmarked.CVLTbl", "x");
  const std::set<std::string> before = Names(temp);

  std::unique_ptr<TChild> live = TableHolder(rig.Folder(), temp);
  ASSERT_EQ(live->AwaitReport(), 'R');
  const std::set<std::string> withLive = Names(temp);
  // The live engine swept the folder as it made its first table there.
  EXPECT_TRUE(NoneIn(leftOver, withLive));
  const std::set<std::string> liveFiles = Added(withLive, before);
  std::unique_ptr<TChild> killed = TableHolder(rig.Folder(), temp);
  ASSERT_EQ(killed->AwaitReport(), 'R');
  const std::set<std::string> killedFiles = Added(Names(temp), withLive);
  killed->Kill();
  killed->Join();
  // Each engine: its owner file and its table's three files.
  for (const std::set<std::string>* files : {&liveFiles, &killedFiles}) {
    EXPECT_EQ(files->size(), 4U);
    EXPECT_EQ(std::count_if(files->begin(), files->end(),
                            [](const std::string& Name) { return Name.ends_with(".CVLOwner"); }),
              1);
  }

  {
    // The next engine to start, in this process.
    TSqlSession next(rig.Folder(), nullptr, temp);
    const std::set<std::string> now = Names(temp);
    EXPECT_TRUE(NoneIn(killedFiles, now)) << "the killed engine's temporary files stay";
    EXPECT_TRUE(AllIn(liveFiles, now)) << "a live engine's temporary files were removed";
    EXPECT_EQ(now.count("Unmarked.CVLTbl"), 1U);
    // A live engine of the same process is an owner of its own too.
    ASSERT_EQ(next.OpenMain().GetErrorCode(), 0);
    next.Succeeds(u"CREATE TEMPORARY TABLE Mine (A INTEGER)");
    next.Succeeds(u"INSERT INTO Mine (A) VALUES (7)");
    const std::set<std::string> mine = Added(Names(temp), now);
    // Its owner file, its row and index files (no BLOB column).
    EXPECT_EQ(mine.size(), 3U);
    TSqlSession another(rig.Folder(), nullptr, temp);
    EXPECT_TRUE(AllIn(mine, Names(temp))) << "an engine of this process lost its temporary files";
    ECVLException error(0, u"");
    EXPECT_EQ(next.Query(u"SELECT A FROM Mine", error), std::vector<std::string>{"7"});
    EXPECT_EQ(error.GetErrorCode(), 0);
  }
  live->Release();
  int32_t rows = 0;
  ASSERT_TRUE(live->AwaitNumber(rows));
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(live->Join(), 0);
  // Its engine closed: its table dropped and its owner file given up.
  EXPECT_EQ(Names(temp), std::set<std::string>{"Unmarked.CVLTbl"});
}

}  // namespace
}  // namespace cvl
