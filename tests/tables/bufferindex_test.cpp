// The table file cache's buffer index against a plain map: random inserts,
// replacements and erases over clustered and scattered numbers, through
// growth and long probe runs, must always answer what the map answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "tables/internal/cvlbufferindex.h"
#include "tables/internal/cvlslotpool.h"

namespace cvl::test {
namespace {

struct TBufferIndexProbe {
  int32_t Number = 0;
};

using TIndex = tables_detail::TCVLBufferIndex<TBufferIndexProbe>;

void ExpectSame(const TIndex& Index, const std::map<int32_t, TBufferIndexProbe*>& Expected, int32_t Highest) {
  ASSERT_EQ(Index.GetCount(), Expected.size());
  for (int32_t number = 1; number <= Highest; ++number) {
    const auto at = Expected.find(number);
    ASSERT_EQ(Index.Find(number), at == Expected.end() ? nullptr : at->second) << "number " << number;
  }
  size_t visited = 0;
  Index.ForEach([&](TBufferIndexProbe* Buffer) {
    ++visited;
    EXPECT_EQ(Expected.at(Buffer->Number), Buffer);
  });
  EXPECT_EQ(visited, Expected.size());
}

TEST(BufferIndexTest, AnswersAsAMapThroughGrowthReplacementsAndErases) {
  // Clustered numbers (a table read in order) and scattered ones (key
  // lookups); a small range forces long probe runs and many shifts. Runs of
  // numbers a power of two apart (a window of a file past the index's
  // size) file entries among each other, which the shift must still find
  // behind a hole.
  struct TCase {
    int32_t Range;
    int32_t Stride;  // 0: numbers 1..Range; else 1..Range plus a multiple (0-3) of Stride
  };
  for (const TCase& test :
       {TCase{300, 0}, TCase{5000, 0}, TCase{2000000000, 0}, TCase{200, 1024}, TCase{900, 4096}}) {
    SCOPED_TRACE(testing::Message() << test.Range << " stride " << test.Stride);
    std::mt19937 random(static_cast<uint32_t>(test.Range + test.Stride));
    std::uniform_int_distribution<int32_t> pickBase(1, test.Range);
    std::uniform_int_distribution<int32_t> pickRound(0, 3);
    const auto pick = [&] { return pickBase(random) + test.Stride * pickRound(random); };
    const int32_t range = test.Range + 3 * test.Stride;
    std::vector<std::unique_ptr<TBufferIndexProbe>> buffers;
    std::map<int32_t, TBufferIndexProbe*> expected;
    TIndex index;
    for (int step = 0; step < 20000; ++step) {
      const int32_t number = pick();
      if (random() % 3 == 0) {
        const auto at = expected.find(number);
        EXPECT_EQ(index.Erase(number), at == expected.end() ? nullptr : at->second);
        if (at != expected.end()) expected.erase(at);
      } else {
        buffers.push_back(std::make_unique<TBufferIndexProbe>(TBufferIndexProbe{number}));
        index.Insert(number, buffers.back().get());  // replaces an earlier buffer of the number
        expected[number] = buffers.back().get();
      }
    }
    if (range <= 20000) ExpectSame(index, expected, range);
    for (const auto& [number, buffer] : expected) ASSERT_EQ(index.Find(number), buffer);
    // Emptied one by one (every shift path), then reusable after Clear.
    for (const auto& [number, buffer] : expected) ASSERT_EQ(index.Erase(number), buffer);
    EXPECT_EQ(index.GetCount(), 0u);
    EXPECT_EQ(index.GetMaxShift(), 0u);  // an erase looks no further than its hole again
    index.Insert(7, buffers.front().get());
    index.Clear();
    EXPECT_EQ(index.Find(7), nullptr);
    EXPECT_EQ(index.GetCount(), 0u);
  }
}

TEST(BufferIndexTest, AnEraseMovesBackTheEntriesFiledPastTheHole) {
  // The smallest index has 64 slots: 34, 89 and 178 share the home 0, 68's
  // is 1, 13's 2, 55's and 144's the last slot. Steps: a positive number
  // is filed, a negative one erased. MaxShift: how far an erase looks past
  // its hole afterwards, 0 once every entry is home.
  struct TCase {
    std::vector<int32_t> Steps;
    size_t MaxShift;
  };
  const std::vector<TCase> cases = {
      {{34, 89, -34}, 0},               // the entry one slot past its home
      {{34, 68, 89, -34}, 0},           // past one filed at its own home
      {{34, 89, 178, 13, -89}, 2},      // the farthest from home, behind a hole left mid-run
      {{55, 144, 68, -55}, 0},          // across the end of the slots
      {{34, 89, -89, 68, 13, -34}, 0},  // filed far once, now all at home
      {{34, 89, 68, -68}, 1},           // one still away from home
  };
  for (const auto& [steps, maxShift] : cases) {
    SCOPED_TRACE(testing::PrintToString(steps));
    std::vector<std::unique_ptr<TBufferIndexProbe>> buffers;
    std::map<int32_t, TBufferIndexProbe*> expected;
    TIndex index;
    for (const int32_t step : steps) {
      if (step < 0) {
        EXPECT_EQ(index.Erase(-step), expected.at(-step));
        expected.erase(-step);
      } else {
        buffers.push_back(std::make_unique<TBufferIndexProbe>(TBufferIndexProbe{step}));
        index.Insert(step, buffers.back().get());
        expected[step] = buffers.back().get();
      }
    }
    ExpectSame(index, expected, 200);
    EXPECT_EQ(index.GetMaxShift(), maxShift);
  }
}

// The smallest index (64 slots) is emptied in place: the numbers filed
// before, also those filed far from their homes, answer nothing, and new
// numbers are filed, moved back behind an erase and found as in a new
// index. A grown index is emptied in place up to the size of the arrays
// that go to the store of large arrays; a larger one goes back to the
// smallest size.
TEST(BufferIndexTest, AnIndexEmptiedInPlaceAnswersOnlyWhatIsFiledAfter) {
  std::vector<std::unique_ptr<TBufferIndexProbe>> buffers;
  const auto make = [&](int32_t Number) {
    buffers.push_back(std::make_unique<TBufferIndexProbe>(TBufferIndexProbe{Number}));
    return buffers.back().get();
  };
  TIndex index;
  for (const int32_t number : {34, 89, 178, 68, 55, 144}) index.Insert(number, make(number));
  ASSERT_EQ(index.GetCapacity(), 64u);
  index.Clear();
  EXPECT_EQ(index.GetCapacity(), 64u);
  ExpectSame(index, {}, 200);
  // 89 takes 34's home first: 34 is filed past it and moves back when 89
  // goes.
  std::map<int32_t, TBufferIndexProbe*> expected;
  for (const int32_t number : {89, 34, 68}) index.Insert(number, expected[number] = make(number));
  EXPECT_EQ(index.Erase(89), expected[89]);
  expected.erase(89);
  ExpectSame(index, expected, 200);
  // A grown array up to the store's smallest size is emptied in place; a
  // larger one goes back, and the index starts again from the smallest.
  for (int32_t number = 1; number <= 100; ++number) index.Insert(number, make(number));
  const size_t grown = index.GetCapacity();
  ASSERT_GT(grown, 64u);
  index.Clear();
  EXPECT_EQ(index.GetCapacity(), grown);
  ExpectSame(index, {}, 200);
  TBufferIndexProbe* three = make(3);
  index.Insert(3, three);
  EXPECT_EQ(index.GetCapacity(), grown);
  ExpectSame(index, {{3, three}}, 200);
  for (int32_t number = 1; number <= 20000; ++number) index.Insert(number, make(number));
  ASSERT_GT(index.GetCapacity() * 16, tables_detail::kKeptArrayBytes);
  index.Clear();
  EXPECT_EQ(index.GetCapacity(), 64u);
  ExpectSame(index, {}, 200);
}

// A file's last rows stay in the cache as a block while a read goes through
// the file from its start (a result written, then read in its key order).
// The read's numbers, a whole index size below the block, spread among the
// block's entries: no entry is filed far from its home, so a number not
// held is known after a few slots. Homes at the numbers' own slots merged
// the two into one run of the block's length, which every number not held
// walked to its end.
TEST(BufferIndexTest, ARunAndABlockAWholeIndexSizeApartKeepShortProbes) {
  constexpr int32_t kBlock = 3000;
  std::vector<TBufferIndexProbe> probes(3);
  TIndex index;
  for (int32_t i = 0; i < 2 * kBlock; ++i) index.Insert(1 + i, &probes[0]);
  for (int32_t i = 0; i < 2 * kBlock; ++i) index.Erase(1 + i);
  const auto size = static_cast<int32_t>(index.GetCapacity());
  ASSERT_GE(size, 2 * kBlock);
  const int32_t blockStart = 3 * size + 100;
  for (int32_t i = 0; i < kBlock; ++i) index.Insert(blockStart + i, &probes[1]);
  // The read's window of 1000 numbers slides from size + 1 through the
  // block's slots and past them; the block leaves midway.
  int32_t erased = size + 1;
  for (int32_t number = size + 1; number <= size + 100 + 2 * kBlock; ++number) {
    ASSERT_EQ(index.Find(number), nullptr) << number;
    index.Insert(number, &probes[2]);
    if (number - erased >= 1000) {
      ASSERT_EQ(index.Erase(erased++), &probes[2]);
    }
    ASSERT_LT(index.GetMaxShift(), 64u) << number;
    if (number == size + 100 + kBlock / 2) {
      for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(index.Erase(blockStart + i), &probes[1]);
    }
  }
  for (int32_t number = erased; number <= size + 100 + 2 * kBlock; ++number)
    ASSERT_EQ(index.Find(number), &probes[2]) << number;
  EXPECT_EQ(index.GetCount(), 1000u);
}

// A large index grows through many doublings, and its emptied arrays go
// to the store of large arrays (or back to the heap), where the next large
// index is given the same memory holding the numbers of the index before:
// none of them may answer.
TEST(BufferIndexTest, ALargeIndexAnswersOnlyItsOwnNumbersInMemoryTakenBackFromAnother) {
  constexpr int32_t kCount = 150000;  // slots of 16 bytes: several huge pages
  std::vector<TBufferIndexProbe> first(kCount);
  std::vector<TBufferIndexProbe> second(kCount);
  const size_t keptBefore = tables_detail::GetKeptArrayBytes();
  size_t keptAfterClear = 0;
  {
    TIndex index;
    for (int32_t i = 0; i < kCount; ++i) {
      first[static_cast<size_t>(i)].Number = i + 1;
      index.Insert(i + 1, &first[static_cast<size_t>(i)]);
    }
    ASSERT_GE(index.GetCapacity() * 16, tables_detail::TCVLSlotPool::kHugeChunk);
    index.Clear();
    EXPECT_EQ(index.Find(1), nullptr);
    keptAfterClear = tables_detail::GetKeptArrayBytes();
  }
  TIndex index;
  // Every second number of the same range: the rest were filed before.
  for (int32_t i = 0; i < kCount; ++i) {
    second[static_cast<size_t>(i)].Number = 2 * i + 2;
    index.Insert(2 * i + 2, &second[static_cast<size_t>(i)]);
  }
  for (int32_t number = 1; number <= 2 * kCount; ++number)
    ASSERT_EQ(index.Find(number), number % 2 == 0 ? &second[static_cast<size_t>(number / 2 - 1)] : nullptr)
        << "number " << number;
  size_t visited = 0;
  index.ForEach([&](TBufferIndexProbe* Buffer) {
    ++visited;
    EXPECT_EQ(Buffer->Number % 2, 0);
  });
  EXPECT_EQ(visited, static_cast<size_t>(kCount));
  // The store had room: the growths above took the first index's arrays.
  if (keptAfterClear > keptBefore) {
    EXPECT_LT(tables_detail::GetKeptArrayBytes(), keptAfterClear);
  }
  EXPECT_LE(tables_detail::GetKeptArrayBytes(), tables_detail::kMaxKeptArrayBytes);
}

}  // namespace
}  // namespace cvl::test
