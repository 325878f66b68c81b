// Buffered operating-system files: write-back at close, timed and caller's
// flushes, sizes, the manager's reset; and the injected faults of the file
// system double, each on a real operation of a file manager.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "storage/cvlosbuffered.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::TFaultFileSystem;
using test::TScratchFolder;

/// A buffered manager with small blocks and a chosen flush-to-disk setting.
class TTestBufferedManager : public TCVLBufferedOSFileManager {
 public:
  using TCVLBufferedOSFileManager::TCVLBufferedOSFileManager;
  bool FFlushDisk = false;
  int32_t GetFileBufferBlockSize(std::u16string_view) override { return 16; }
  bool GetFileBufferFlushDisk(std::u16string_view) override { return FFlushDisk; }
};

/// Puts a fixed clock in place for the life of the object.
class TFixedClock {
 public:
  TFixedClock() {
    FPrevious = Environment().SetClockSource([this](bool) {
      TCVLParsedTimeStamp parts;
      ParseTimeStamp(FNow, parts);
      return parts;
    });
  }
  ~TFixedClock() { Environment().SetClockSource(FPrevious); }
  void Set(int64_t timeStamp) { FNow = timeStamp; }

 private:
  int64_t FNow = 0;
  TCVLClockSource FPrevious;
};

class BufferedFiles : public ::testing::Test {
 protected:
  void SetUp() override { FManager.Initialize(); }

  TScratchFolder FFolder;
  TFaultFileSystem FFileSystem;
  TTestBufferedManager FManager{&FFileSystem};
};

TEST_F(BufferedFiles, WritesReachTheFileAtTheLastClose) {
  {
    auto stream = FManager.CreateFile(FFolder.Name("b"), {});
    stream->Write("buffered", 8);
    EXPECT_EQ(stream->GetSize(), 8);
    EXPECT_EQ(test::ReadDisk(FFolder.Bytes("b")), "");  // still in the cache
  }
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("b")), "buffered");
  auto again = FManager.OpenFile(FFolder.Name("b"), {});
  char read[8] = {};
  EXPECT_EQ(again->Read(read, 8), 8);
  EXPECT_EQ(std::string(read, 8), "buffered");
}

TEST_F(BufferedFiles, TimedFlushWaitsForTheFlushAgeWhileACallersFlushWritesAtOnce) {
  TFixedClock clock;
  const int64_t start = DateToTimeStamp(740000, false);
  clock.Set(start);
  auto stream = FManager.CreateFile(FFolder.Name("f"), {});
  stream->Write("1", 1);
  FManager.FlushFiles(true);  // never flushed before: due
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("f")), "1");
  stream->Write("2", 1);
  clock.Set(start + 30000);
  FManager.FlushFiles(true);
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("f")), "1");
  clock.Set(start + 121000);
  FManager.FlushFiles(true);
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("f")), "12");
  stream->Write("3", 1);
  stream->Flush();
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("f")), "123");
  EXPECT_EQ(FFileSystem.GetSyncs(), 0);  // flush-to-disk is off
  FManager.FFlushDisk = true;
  auto synced = FManager.CreateFile(FFolder.Name("s"), {});
  synced->Write("s", 1);
  synced->Flush();
  EXPECT_EQ(FFileSystem.GetSyncs(), 1);
}

TEST_F(BufferedFiles, SettingTheSizeWritesBackFirst) {
  auto stream = FManager.CreateFile(FFolder.Name("z"), {});
  stream->Write(std::string(40, 'x').data(), 40);
  stream->SetSize(20);
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("z")), std::string(20, 'x'));
  EXPECT_EQ(stream->GetSize(), 20);
  char read[40];
  stream->SetPosition(0);
  EXPECT_EQ(stream->Read(read, 40), 20);
}

TEST_F(BufferedFiles, ResetWritesBackEveryFile) {
  auto a = FManager.CreateFile(FFolder.Name("a"), {});
  auto b = FManager.CreateFile(FFolder.Name("b"), {});
  a->Write("a", 1);
  b->Write("b", 1);
  FManager.Reset();
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("a")), "a");
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("b")), "b");
  EXPECT_EQ(a->GetFileObject(), nullptr);  // detached: freeing it closes nothing
  EXPECT_THROW(a->Write("x", 1), EGeneralException);
}

TEST_F(BufferedFiles, LockableFileKeepsItsCacheBetweenUses) {
  FManager.CreateFile(FFolder.Name("k"), {TCVLFileOption::foLockable})
      ->Write(std::string(32, 'k').data(), 32);
  const int32_t writes = FFileSystem.GetWrites();
  EXPECT_EQ(writes, 1);  // written back at the last close
  auto again = FManager.OpenFile(FFolder.Name("k"), {TCVLFileOption::foLockable});
  char read[32];
  EXPECT_EQ(again->Read(read, 32), 32);
  TCVLIOStatistics statistics;
  FManager.GetFileIOStatistics(FFolder.Name("k"), statistics);
  EXPECT_EQ(statistics.Misses, 0);  // served from the kept cache
  EXPECT_EQ(statistics.Hits, 4);    // two blocks written, two read
}

// ---- Injected faults ------------------------------------------------------------------

TEST_F(BufferedFiles, InjectedWriteErrorFailsTheFlushAndKeepsTheRestQueued) {
  auto stream = FManager.CreateFile(FFolder.Name("e"), {});
  stream->Write(std::string(16, 'a').data(), 16);
  stream->SetPosition(64);
  stream->Write(std::string(16, 'c').data(), 16);
  stream->SetPosition(200);
  stream->Write("z", 1);  // blocks 1 to 13 queued (the gaps as zeros): one run
  FFileSystem.FailWrite(1, TFaultFileSystem::TFault::fError);
  test::ExpectEngineError(
      [&] { stream->Flush(); }, 601,
      u"The file " + FFolder.Name("e") + u" is corrupt (Error flushing file blocks from cache to disk)");
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("e")), "");
  stream->Flush();  // the fault was for one write only
  const std::string disk = test::ReadDisk(FFolder.Bytes("e"));
  EXPECT_EQ(disk.size(), 201u);
  EXPECT_EQ(disk.substr(64, 16), std::string(16, 'c'));
  EXPECT_EQ(disk.back(), 'z');
}

TEST_F(BufferedFiles, InjectedShortWriteIsReportedByAnUnbufferedStream) {
  TCVLOSFileManager plain(&FFileSystem);
  plain.Initialize();
  auto stream = plain.CreateFile(FFolder.Name("s"), {});
  FFileSystem.FailWrite(1, TFaultFileSystem::TFault::fShort, 3);
  EXPECT_EQ(stream->Write("0123456789", 10), 3);
  EXPECT_EQ(stream->GetPosition(), 3);
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("s")), "012");
}

TEST_F(BufferedFiles, InjectedCrashLeavesTheWritesBeforeIt) {
  auto stream = FManager.CreateFile(FFolder.Name("c"), {});
  for (const auto& [number, c] : std::vector<std::pair<int, char>>{{3, 'c'}, {1, 'a'}, {2, 'b'}, {7, 'g'}}) {
    stream->SetPosition((number - 1) * 16);
    stream->Write(std::string(16, c).data(), 16);
  }
  // Blocks 4 to 6 were created as zeros when block 7 was written past the
  // end, so the queue holds one run of seven blocks; crash in its middle.
  FFileSystem.FailWrite(1, TFaultFileSystem::TFault::fCrash, 40);
  EXPECT_THROW(stream->Flush(), ECVLException);
  EXPECT_TRUE(FFileSystem.GetCrashed());
  stream.reset();  // the close cannot write any more
  EXPECT_EQ(test::ReadDisk(FFolder.Bytes("c")), std::string(16, 'a') + std::string(16, 'b') + "cccccccc");
}

}  // namespace
}  // namespace cvl
