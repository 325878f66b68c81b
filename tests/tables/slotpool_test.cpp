// The memory pool of a table file's cached buffers: blocks that never
// overlap, come back for reuse, and chunks that go back to the system with
// the last block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "tables/internal/cvlslotpool.h"

namespace cvl {
namespace {

using tables_detail::TCVLSlotPool;

// Blocks of several sizes, enough of them for chunks of every kind (the
// first ones from the heap, later ones mapped, one block larger than a
// chunk): each is aligned, holds its own bytes, and is handed out again
// once freed; the last free gives every chunk back.
TEST(SlotPool, BlocksNeverOverlapAreReusedAndTheLastFreeReleasesTheChunks) {
  struct TCase {
    size_t Size;
    size_t Count;
  };
  for (const TCase c : {TCase{1, 200}, TCase{272, 40000}, TCase{5000, 900}, TCase{9u << 20, 2}}) {
    SCOPED_TRACE(c.Size);
    TCVLSlotPool pool(c.Size);
    ASSERT_GE(pool.GetBlockSize(), c.Size);
    EXPECT_EQ(pool.GetBlockSize() % 16, 0u);
    std::vector<uint8_t*> blocks;
    for (size_t i = 0; i < c.Count; ++i) {
      auto* block = static_cast<uint8_t*>(pool.Allocate());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
      std::memset(block, static_cast<int>(i & 0xFF), c.Size);
      blocks.push_back(block);
    }
    EXPECT_EQ(pool.GetLive(), static_cast<int64_t>(c.Count));
    EXPECT_GE(pool.GetReserved(), static_cast<int64_t>(c.Count * pool.GetBlockSize()));
    for (size_t i = 0; i < c.Count; ++i) {
      ASSERT_EQ(blocks[i][0], static_cast<uint8_t>(i & 0xFF)) << "block " << i << " was overwritten";
      ASSERT_EQ(blocks[i][c.Size - 1], static_cast<uint8_t>(i & 0xFF)) << "block " << i << " was overwritten";
    }
    const std::set<uint8_t*> given(blocks.begin(), blocks.end());
    EXPECT_EQ(given.size(), c.Count);
    // Freed blocks come back before the pool grows.
    const int64_t reserved = pool.GetReserved();
    pool.Free(blocks[0]);
    pool.Free(blocks[1]);
    for (const size_t at : {size_t{0}, size_t{1}}) {
      blocks[at] = static_cast<uint8_t*>(pool.Allocate());
      EXPECT_TRUE(given.count(blocks[at]) == 1);
    }
    EXPECT_EQ(pool.GetReserved(), reserved);
    for (uint8_t* block : blocks) pool.Free(block);
    EXPECT_EQ(pool.GetLive(), 0);
    EXPECT_EQ(pool.GetReserved(), 0) << "the last free gives the chunks back";
    // The pool starts over.
    pool.Free(pool.Allocate());
    EXPECT_EQ(pool.GetReserved(), 0);
  }
}

// Chunks from half a huge page on are whole huge pages, whatever the block
// size: a chunk just short of one, or one with a tail, would be mapped page
// by page.
TEST(SlotPool, LargeChunksAreWholeHugePages) {
  for (const size_t size : {size_t{240}, size_t{256}, size_t{272}, size_t{5000}}) {
    SCOPED_TRACE(size);
    TCVLSlotPool pool(size);
    std::vector<void*> blocks;
    int64_t reserved = 0;
    int32_t large = 0;
    while (pool.GetReserved() < int64_t{20} << 20) {
      blocks.push_back(pool.Allocate());
      const int64_t chunk = pool.GetReserved() - reserved;
      reserved = pool.GetReserved();
      if (chunk <= static_cast<int64_t>(TCVLSlotPool::kHugeChunk / 2)) continue;
      ++large;
      EXPECT_EQ(chunk % static_cast<int64_t>(TCVLSlotPool::kHugeChunk), 0) << "a chunk of " << chunk;
    }
    EXPECT_GE(large, 3);
    for (void* block : blocks) pool.Free(block);
  }
}

// The mapped chunks of an emptied pool are kept for the next pool of any
// block size, which takes them before it maps new memory; what is kept
// never passes kMaxReserve, and what comes back out is the same memory,
// whole.
TEST(SlotPool, AnEmptiedPoolsMappedChunksServeTheNextPool) {
  const size_t keptBefore = TCVLSlotPool::GetReserveBytes();
  std::set<uintptr_t> pages;  // the 2 MB pages of the first pool's mapped chunks
  {
    TCVLSlotPool first(272);
    std::vector<void*> blocks;
    while (first.GetReserved() < int64_t{40} << 20) {
      blocks.push_back(first.Allocate());
      std::memset(blocks.back(), 0xA5, first.GetBlockSize());
    }
    for (void* block : blocks) pages.insert(reinterpret_cast<uintptr_t>(block) / TCVLSlotPool::kHugeChunk);
    for (void* block : blocks) first.Free(block);
  }
  const size_t kept = TCVLSlotPool::GetReserveBytes();
  EXPECT_GT(kept, keptBefore);
  EXPECT_LE(kept, TCVLSlotPool::kMaxReserve);

  TCVLSlotPool second(5000);
  std::vector<uint8_t*> blocks;
  int32_t reused = 0;
  while (second.GetReserved() < int64_t{30} << 20) {
    auto* block = static_cast<uint8_t*>(second.Allocate());
    std::memset(block, static_cast<int>(blocks.size() & 0xFF), second.GetBlockSize());
    if (pages.count(reinterpret_cast<uintptr_t>(block) / TCVLSlotPool::kHugeChunk) != 0) ++reused;
    blocks.push_back(block);
  }
  EXPECT_GT(reused, 0);
  EXPECT_LT(TCVLSlotPool::GetReserveBytes(), kept);
  for (size_t i = 0; i < blocks.size(); ++i)
    ASSERT_EQ(blocks[i][second.GetBlockSize() - 1], static_cast<uint8_t>(i & 0xFF)) << "block " << i;
  for (uint8_t* block : blocks) second.Free(block);
  EXPECT_LE(TCVLSlotPool::GetReserveBytes(), TCVLSlotPool::kMaxReserve);
}

}  // namespace
}  // namespace cvl
