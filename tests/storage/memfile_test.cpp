// The file manager's sharing rules and the memory files, on the memory file
// manager (virtual-only, exclusive access, case-insensitive names).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage/cvlmemfilemgr.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;

// Exercises the memory file manager through streams: the manager lists named files, and streams
// opened on one name share a file object that counts its users and holds its locks. The tests
// cover who may open, delete or rename a file in use, how content grows, shrinks and outlives its
// streams, and how byte ranges, rows and read-write locks are granted and freed. Several tests
// reach past the stream to the file object to pass explicit offsets or check counts.
class MemoryFiles : public ::testing::Test {
 protected:
  void SetUp() override { FManager.Initialize(); }

  // Rewinds first, so the result does not depend on where the stream stood, and leaves the stream
  // at the end of the file.
  static std::string ReadAll(TCVLFileStream& stream) {
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    return bytes;
  }

  // GoogleTest builds a new fixture for each test, so names such as /m can be reused without
  // meeting an earlier test's content.
  TCVLMemoryFileManager FManager;
};

TEST_F(MemoryFiles, NameOpenedTwiceSharesOneFileWithUseCountTwo) {
  auto first = FManager.CreateFile(u"/db/T.Tbl", {});
  auto second = FManager.OpenFile(u"/DB/t.tbl", {});  // names compare without case here
  EXPECT_EQ(first->GetFileObject(), second->GetFileObject());
  EXPECT_EQ(first->GetFileObject()->GetUseCount(), 2);
  EXPECT_EQ(FManager.GetNumFiles(), 1);
  first->Write("abc", 3);
  char read[3] = {};
  EXPECT_EQ(second->Read(read, 3), 3);  // one content, own positions
  EXPECT_EQ(std::string(read, 3), "abc");
  first.reset();
  EXPECT_EQ(second->GetFileObject()->GetUseCount(), 1);
  EXPECT_EQ(FManager.GetNumFiles(), 1);
}

TEST_F(MemoryFiles, ExclusiveOpensOfAFileInUseAreRefused) {
  const std::u16string denied = u"File manager error (Access denied to the file /db/A)";
  {
    auto open = FManager.CreateFile(u"/db/A", {});
    ExpectEngineError([&] { FManager.OpenFile(u"/db/A", {TCVLFileOption::foExclusive}); }, 600, denied);
    ExpectEngineError([&] { FManager.CreateFile(u"/db/A", {}); }, 600, denied);
    ExpectEngineError([&] { FManager.DeleteFile(u"/db/A"); }, 600, denied);
    ExpectEngineError([&] { FManager.RenameFile(u"/db/A", u"/db/B"); }, 600, denied);
  }
  // The block above closed its stream, so the exclusive open succeeds; it then refuses even an
  // ordinary open.
  auto exclusive = FManager.OpenFile(u"/db/A", {TCVLFileOption::foExclusive});
  ExpectEngineError([&] { FManager.OpenFile(u"/db/A", {}); }, 600, denied);
}

TEST_F(MemoryFiles, MissingFileIsNotFoundWhileCreateMakesIt) {
  ExpectEngineError([&] { FManager.OpenFile(u"/db/Missing", {}); }, 600,
                    u"File manager error (File /db/Missing not found)");
  ExpectEngineError([&] { FManager.DeleteFile(u"/db/Missing"); }, 600,
                    u"File manager error (File /db/Missing not found)");
  EXPECT_FALSE(FManager.FileExists(u"/db/Missing", {}));
  // The returned stream is a temporary that closes at the end of this statement, yet the file
  // stays listed.
  EXPECT_NE(FManager.CreateFile(u"/db/Missing", {}), nullptr);
  EXPECT_TRUE(FManager.FileExists(u"/db/Missing", {}));
}

TEST_F(MemoryFiles, SparseWriteZeroFillsAndAllocatesTwoChunks) {
  auto stream = FManager.CreateFile(u"/m", {});
  // The position may lie past the end: writing 10 bytes at 20000 gives size 20010, and bytes 0 to
  // 19999 read as zeros.
  stream->SetPosition(20000);
  EXPECT_EQ(stream->Write("0123456789", 10), 10);
  EXPECT_EQ(stream->GetSize(), 20010);
  auto* file = static_cast<TCVLMemoryFile*>(stream->GetFileObject());
  EXPECT_EQ(file->GetTotalBufferSize(), 2 * TCVLMemoryFile::kChunkSize);
  const std::string all = ReadAll(*stream);
  EXPECT_EQ(all.substr(0, 20000), std::string(20000, '\0'));
  EXPECT_EQ(all.substr(20000), "0123456789");
  // Reading at the size gives nothing; across the chunk boundary, both parts.
  char buffer[8];
  EXPECT_EQ(file->Read(20010, 8, buffer), 0);
  // A negative offset reads as 0 bytes, while the negative write below answers -1.
  EXPECT_EQ(file->Read(-1, 8, buffer), 0);
  EXPECT_EQ(file->Write(16380, 8, "ABCDEFGH"), 8);
  EXPECT_EQ(file->Read(16380, 8, buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "ABCDEFGH");
  EXPECT_EQ(file->Write(-1, 1, "x"), -1);
}

TEST_F(MemoryFiles, SizeChangesKeepChunksAndNeverShowOldBytes) {
  auto stream = FManager.CreateFile(u"/m", {});
  stream->Write(std::string(100, 'x').data(), 100);
  auto* file = static_cast<TCVLMemoryFile*>(stream->GetFileObject());
  // Shrinking to 10 keeps the chunk, so the 90 old x bytes could still be in it; growing back to
  // 100 must show zeros there.
  stream->SetSize(10);
  EXPECT_EQ(file->GetTotalBufferSize(), TCVLMemoryFile::kChunkSize);
  stream->SetSize(100);
  EXPECT_EQ(ReadAll(*stream), std::string(10, 'x') + std::string(90, '\0'));
  stream->SetSize(10);
  file->Write(50, 1, "y");  // a write past the end after shrinking: zeros in the gap
  // 10 kept bytes, zeros at 10 to 49 and the y at 50: 51 bytes in all.
  EXPECT_EQ(ReadAll(*stream), std::string(10, 'x') + std::string(40, '\0') + "y");
  // Size 0 gives the chunk back, unlike the shrink to 10.
  stream->SetSize(0);
  EXPECT_EQ(file->GetTotalBufferSize(), 0);
}

TEST_F(MemoryFiles, ContentSurvivesTheLastCloseUntilDeleted) {
  FManager.CreateFile(u"/keep", {})->Write("kept", 4);
  EXPECT_EQ(FManager.GetNumFiles(), 1);
  {
    auto again = FManager.OpenFile(u"/keep", {});
    EXPECT_EQ(ReadAll(*again), "kept");
  }
  // Creating an unused file again empties it.
  EXPECT_EQ(FManager.CreateFile(u"/keep", {})->GetSize(), 0);
  FManager.DeleteFile(u"/keep");
  EXPECT_FALSE(FManager.FileExists(u"/keep", {}));
  // A temporary file goes with its last user.
  FManager.CreateFile(u"/temp", {TCVLFileOption::foTemporary})->Write("t", 1);
  EXPECT_FALSE(FManager.FileExists(u"/temp", {}));
}

TEST_F(MemoryFiles, RenameMovesTheListedObject) {
  FManager.CreateFile(u"/a", {})->Write("a", 1);
  FManager.CreateFile(u"/c", {});
  // An existing target refuses the rename even though no stream has it open, and the message names
  // the target, not the source.
  ExpectEngineError([&] { FManager.RenameFile(u"/a", u"/c"); }, 600,
                    u"File manager error (Access denied to the file /c)");
  FManager.RenameFile(u"/a", u"/b");
  EXPECT_FALSE(FManager.FileExists(u"/a", {}));
  EXPECT_EQ(FManager.OpenFile(u"/b", {})->GetSize(), 1);
  int32_t index = -1;
  EXPECT_TRUE(FManager.FindFile(u"/b", index));
  EXPECT_EQ(index, 0);
  // The list now holds /b and /c; /bb sorts between them, so the failed search answers index 1.
  EXPECT_FALSE(FManager.FindFile(u"/bb", index));
  EXPECT_EQ(index, 1);  // the insertion point keeps the list sorted
}

TEST_F(MemoryFiles, ListingAndStatisticsByMask) {
  FManager.CreateFile(u"/d/One.Tbl", {});
  FManager.CreateFile(u"/d/Two.tbl", {});
  FManager.CreateFile(u"/d/Three.Idx", {});
  TCVLStringsList names;
  // The mask matches without case; false returns the names without their extension.
  FManager.GetFileNames(u"/d/*.TBL", false, names);
  EXPECT_EQ(names.GetText(), u"One\r\nTwo");
  names.Clear();
  FManager.GetFileNames(u"/d/T*", true, names);
  EXPECT_EQ(names.GetText(), u"Three.Idx\r\nTwo.tbl");

  TCVLIOStatistics statistics;
  // A leftover value shows that the call resets the record when no file matches; the mask then
  // stands as the file name.
  statistics.Hits = 5;
  FManager.GetFileIOStatistics(u"/nothing/*", statistics);
  EXPECT_EQ(statistics.FileName, u"/nothing/*");
  EXPECT_EQ(statistics.Hits, 0);
  EXPECT_EQ(statistics.HitRatio, Currency());
  TCVLIOStatisticsArray all;
  FManager.GetAllFileIOStatistics(all);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].FileName, u"/d/One.Tbl");
}

TEST_F(MemoryFiles, StreamSizeBelowPositionPullsThePositionBack) {
  auto stream = FManager.CreateFile(u"/s", {});
  stream->Write("0123456789", 10);
  // Ten bytes less 4 is position 6, then 2 more is 8; cutting the size to 5 pulls it to 5.
  EXPECT_EQ(stream->Seek(-4, TCVLStreamOrigin::orEnd), 6);
  EXPECT_EQ(stream->Seek(2, TCVLStreamOrigin::orCurrent), 8);
  stream->SetSize(5);
  EXPECT_EQ(stream->GetPosition(), 5);
}

// The in-process range list: one table of lock and unlock steps on one file.
TEST_F(MemoryFiles, InProcessRangeList) {
  auto a = FManager.CreateFile(u"/lock", {TCVLFileOption::foLockable});
  auto b = FManager.OpenFile(u"/lock", {});
  struct Step {
    TCVLFileStream* Stream;
    bool Lock;
    int64_t Offset;
    int64_t Length;
    bool Expected;
  } steps[] = {
      {a.get(), true, 100, 10, true},    // 100..109
      {b.get(), true, 100, 1, false},    // same start
      {b.get(), true, 95, 6, false},     // reaches into 100
      {b.get(), true, 109, 5, false},    // starts inside
      {b.get(), true, 90, 10, true},     // 90..99: adjacent below
      {b.get(), true, 110, 1, true},     // adjacent above
      {a.get(), true, 105, 1, false},    // inside its own range: any holder refuses
      {b.get(), true, 0, 0, false},      // no bytes
      {b.get(), true, -1, 1, false},     // negative offset
      {b.get(), false, 101, 1, false},   // no range begins there
      {b.get(), false, 100, 10, false},  // another stream's range
      {a.get(), false, 100, 99, true},   // the length is not compared
      {a.get(), false, 100, 10, false},  // already gone
  };
  // The steps run in order against one list, so a step's answer depends on the ranges granted
  // before it.
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message()
                 << (step.Lock ? "lock " : "unlock ") << step.Offset << "+" << step.Length);
    EXPECT_EQ(step.Lock ? step.Stream->LockRegion(step.Offset, step.Length)
                        : step.Stream->UnlockRegion(step.Offset, step.Length),
              step.Expected);
  }
  // Left are 90+10 and 110+1, both held through b, so closing b brings the count to 0.
  EXPECT_EQ(a->GetFileObject()->GetNumLocks(), 2);
  b.reset();  // a closing stream drops the ranges it holds
  EXPECT_EQ(a->GetFileObject()->GetNumLocks(), 0);
}

TEST_F(MemoryFiles, ExclusiveAccessRowAndReadWriteLocks) {
  auto a = FManager.CreateFile(u"/rows", {TCVLFileOption::foLockable});
  // Row 0 is refused. Row 7 is refused a second time even to its own holder, and a second unlock
  // finds nothing to free.
  EXPECT_FALSE(a->ExclusiveLockRow(0));
  EXPECT_TRUE(a->ExclusiveLockRow(7));
  EXPECT_FALSE(a->ExclusiveLockRow(7));
  EXPECT_TRUE(a->ExclusiveUnlockRow(7));
  EXPECT_FALSE(a->ExclusiveUnlockRow(7));

  // Two locks, indexes 0 and 1: a write lock on 1 blocks a read there, even by the same stream,
  // but not on 0.
  a->ExclusiveSetReadWriteLockCount(2);
  EXPECT_TRUE(a->ExclusiveWriteLock(1, 0));
  EXPECT_FALSE(a->ExclusiveReadLock(1, 10));
  EXPECT_TRUE(a->ExclusiveReadLock(0, 0));
  EXPECT_FALSE(a->ExclusiveReadLock(2, 0));  // outside the array
  EXPECT_TRUE(a->ExclusiveWriteUnlock(1));
  EXPECT_TRUE(a->ExclusiveReadLock(1, 0));
  EXPECT_EQ(a->ExclusiveIncSessionCount(), 1);
  EXPECT_EQ(a->ExclusiveIncSessionCount(), 2);

  // Row 3 and the read locks on 0 and 1 are still held when the stream closes.
  a->ExclusiveLockRow(3);
  a.reset();  // the last user gone: every in-process lock is freed
  auto again = FManager.OpenFile(u"/rows", {});
  EXPECT_TRUE(again->ExclusiveLockRow(3));
  again->ExclusiveSetReadWriteLockCount(1);
  EXPECT_TRUE(again->ExclusiveWriteLock(0, 0));
}

}  // namespace
}  // namespace cvl
