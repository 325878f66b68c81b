// The file block cache over a disk held in a byte string that records every
// physical read and write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "storage/cvlfilebuffer.h"
#include "storage_support.h"

namespace cvl {
namespace {

/// A cache of 16-byte blocks over an in-memory disk.
class TTestCache : public TCVLFileBufferManager {
 public:
  explicit TTestCache(int32_t maxBuffers, std::string disk = std::string())
      : FDisk(std::move(disk)), FMaxBuffers(maxBuffers) {}

  std::string FDisk;
  std::vector<std::pair<int64_t, int32_t>> FReads;   // offset, count
  std::vector<std::pair<int64_t, int32_t>> FWrites;  // offset, count

  std::u16string GetFileName() override { return u"/t/cache"; }
  int64_t GetPhysicalFileSize() override { return static_cast<int64_t>(FDisk.size()); }
  int32_t FileRead(int64_t offset, int32_t count, void* buffer) override {
    FReads.emplace_back(offset, count);
    // Clips the read at the end of the disk: 16 bytes at offset 0 of a 10-byte disk give min(16,
    // 10 - 0) = 10. Past the end the difference is negative and is raised to 0.
    const int64_t available = std::max<int64_t>(0, std::min<int64_t>(count, GetPhysicalFileSize() - offset));
    std::memcpy(buffer, FDisk.data() + offset, static_cast<size_t>(available));
    return static_cast<int32_t>(available);
  }
  int32_t FileWrite(int64_t offset, int32_t count, const void* buffer) override {
    FWrites.emplace_back(offset, count);
    // A write past the end first extends the disk with zero bytes, as the copy below needs the
    // room.
    if (FDisk.size() < static_cast<size_t>(offset + count))
      FDisk.resize(static_cast<size_t>(offset + count), '\0');
    std::memcpy(FDisk.data() + offset, buffer, static_cast<size_t>(count));
    return count;
  }
  int32_t GetBufferSizeSetting() override { return 16; }
  // The limit is in bytes, so maxBuffers counts blocks: 1 allows 16 bytes, a single block.
  int64_t GetMaxBufferSizeSetting() override { return 16 * FMaxBuffers; }
  int32_t GetBufferFlushAgeSetting() override { return 120; }
  bool GetBufferFlushDiskSetting() override { return false; }

  // Returns just the bytes that Read reports, so a short read gives a shorter string and a
  // negative result an empty one.
  std::string ReadString(int64_t offset, int32_t count) {
    std::string bytes(static_cast<size_t>(count), '?');
    bytes.resize(static_cast<size_t>(std::max(0, Read(offset, count, bytes.data()))));
    return bytes;
  }
  void WriteString(int64_t offset, const std::string& bytes) {
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next statement.
    ASSERT_EQ(Write(offset, static_cast<int32_t>(bytes.size()), bytes.data()),
              static_cast<int32_t>(bytes.size()));
  }

 private:
  int64_t FMaxBuffers;
};

std::string Block(char c) {
  return std::string(16, c);
}

TEST(FileBlockCache, QueuedBlocksAreWrittenInAscendingRuns) {
  TTestCache cache(64,
                   Block('.') + Block('.') + Block('.') + Block('.') + Block('.') + Block('.') + Block('.'));
  cache.Initialize();
  // Blocks are numbered from 1, so block n starts at (n - 1) * 16. They are queued out of order,
  // at offsets 32, 0, 16 and 96.
  for (const auto& [number, c] : std::vector<std::pair<int, char>>{{3, 'c'}, {1, 'a'}, {2, 'b'}, {7, 'g'}}) {
    cache.WriteString((number - 1) * 16, Block(c));
  }
  EXPECT_TRUE(cache.FWrites.empty());
  EXPECT_EQ(cache.GetWriteBufferCount(), 4);
  EXPECT_TRUE(cache.Flush());
  // Blocks 1 to 3 touch and go out as one write of 48 bytes. Block 7 needs its own write at 96,
  // because the unmodified blocks 4 to 6 lie between.
  const std::vector<std::pair<int64_t, int32_t>> expected{{0, 48}, {96, 16}};
  EXPECT_EQ(cache.FWrites, expected);
  EXPECT_EQ(cache.FDisk,
            Block('a') + Block('b') + Block('c') + Block('.') + Block('.') + Block('.') + Block('g'));
  EXPECT_FALSE(cache.Flush());  // nothing left queued
  TCVLIOStatistics statistics;
  cache.GetStatistics(statistics);
  EXPECT_EQ(statistics.Writes, 2);
  EXPECT_EQ(statistics.BytesWritten, 64);
  // Flush was called twice, but the call that found nothing queued is not counted.
  EXPECT_EQ(statistics.Flushes, 1);
  EXPECT_EQ(statistics.DirtyBuffers, 0);
}

TEST(FileBlockCache, ReadsPastTheEndReturnNothing) {
  TTestCache cache(8, "0123456789");
  cache.Initialize();
  EXPECT_EQ(cache.ReadString(10, 5), "");
  EXPECT_EQ(cache.ReadString(100, 5), "");
  // From offset 6 there are 10 - 6 = 4 bytes left of the 10 asked for.
  EXPECT_EQ(cache.ReadString(6, 10), "6789");  // clipped to the size
  // The one physical read belongs to the last call; the two reads at or past the end were answered
  // from the file size without going to the disk.
  EXPECT_EQ(cache.FReads.size(), 1u);
  EXPECT_EQ(cache.GetFileSize(), 10);
}

TEST(FileBlockCache, ModifiedBlockIsWrittenBackBeforeItsBufferIsReused) {
  TTestCache cache(1, Block('a') + Block('b'));
  cache.Initialize();
  // Changes one byte of an existing block, so the other 15 have to be read in first or the
  // write-back would lose them.
  cache.WriteString(0, "A");
  EXPECT_TRUE(cache.FWrites.empty());
  EXPECT_EQ(cache.ReadString(16, 2), "bb");  // needs the only buffer
  const std::vector<std::pair<int64_t, int32_t>> written{{0, 16}};
  EXPECT_EQ(cache.FWrites, written);
  EXPECT_EQ(cache.FDisk.substr(0, 2), "Aa");
  EXPECT_EQ(cache.GetBufferCount(), 1);
  // Reading the first block again evicts the clean second one without a write.
  EXPECT_EQ(cache.ReadString(0, 2), "Aa");
  EXPECT_EQ(cache.FWrites.size(), 1u);
}

TEST(FileBlockCache, WritePastTheEndCreatesZeroBlocksBetween) {
  TTestCache cache(8, "xyz");
  cache.Initialize();
  // The write starts at 36 and ends at 36 + 3 = 39, the new file size. Bytes 3 to 35, 33 in
  // number, were not written by anyone and must read as zeros.
  cache.WriteString(2 * 16 + 4, "end");  // block 3; blocks 1 (partial) and 2 lie before it
  EXPECT_EQ(cache.GetFileSize(), 39);
  EXPECT_EQ(cache.ReadString(0, 39), "xyz" + std::string(33, '\0') + "end");
  cache.Flush();
  EXPECT_EQ(cache.FDisk, "xyz" + std::string(33, '\0') + "end");
}

TEST(FileBlockCache, LastPartialBlockIsWrittenWithItsUsedBytesOnly) {
  TTestCache cache(8, Block('a') + "bcd");
  cache.Initialize();
  cache.WriteString(17, "X");
  cache.Flush();
  // The file has 19 bytes, so block 2 holds 3. Writing the full 16 would grow the file to 32.
  const std::vector<std::pair<int64_t, int32_t>> written{{16, 3}};
  EXPECT_EQ(cache.FWrites, written);
  EXPECT_EQ(cache.FDisk, Block('a') + "bXd");
}

TEST(FileBlockCache, ReadOverPartlyCachedModifiedBlocksMixesCacheAndDisk) {
  TTestCache cache(8, Block('a') + Block('b') + Block('c') + Block('d'));
  cache.Initialize();
  cache.WriteString(16, Block('B'));  // block 2 read, then changed
  cache.WriteString(48, "D");
  cache.FDisk = Block('1') + Block('2') + Block('3') + Block('4');  // the disk changes behind the cache
  cache.UpdateFileSize();                                           // forget everything cached...
  cache.WriteString(16, Block('B'));                                // ...and cache block 2 modified again
  // Block 2 comes from the cache, as its modified 'B' is newer than the '2' on the disk. Block 4
  // shows '4' because the earlier "D" was dropped by UpdateFileSize.
  EXPECT_EQ(cache.ReadString(0, 64), Block('1') + Block('B') + Block('3') + Block('4'));
  // The read covers block 2 as well, and its disk bytes then give way to the cached ones.
  EXPECT_EQ(cache.FReads.back(), (std::pair<int64_t, int32_t>{0, 64}));  // one read for all four blocks
}

TEST(FileBlockCache, BlockZeroIsAnError) {
  TTestCache cache(8, "abc");
  cache.Initialize();
  // Block numbers start at 1, so 0 is refused with an error that names the file.
  test::ExpectEngineError([&] { cache.GetBuffer(0, false, false, 1); }, 601,
                          u"The file /t/cache is corrupt (Invalid file block number specified for retrieval "
                          u"from cache)");
}

TEST(FileBlockCache, AFailedWriteBackKeepsTheBlocksQueued) {
  class TFailingCache : public TTestCache {
   public:
    using TTestCache::TTestCache;
    bool FFail = true;
    int32_t FileWrite(int64_t offset, int32_t count, const void* buffer) override {
      // Reports one byte less than asked for and stores nothing, which the cache has to treat as a
      // failed write.
      if (FFail) return count - 1;
      return TTestCache::FileWrite(offset, count, buffer);
    }
  } cache(8, Block('a'));
  cache.Initialize();
  cache.WriteString(0, "A");
  test::ExpectEngineError([&] { cache.Flush(); }, 601,
                          u"The file /t/cache is corrupt (Error flushing file blocks from cache to disk)");
  // The block stays queued after the error, so the change is not lost and the next Flush can write
  // it.
  EXPECT_EQ(cache.GetWriteBufferCount(), 1);
  cache.FFail = false;
  EXPECT_TRUE(cache.Flush());
  EXPECT_EQ(cache.FDisk, "A" + std::string(15, 'a'));
}

}  // namespace
}  // namespace cvl
