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
  // lookups); a small range forces long probe runs and many shifts.
  for (const int32_t range : {300, 5000, 2000000000}) {
    SCOPED_TRACE(range);
    std::mt19937 random(static_cast<uint32_t>(range));
    std::uniform_int_distribution<int32_t> pick(1, range);
    std::vector<std::unique_ptr<TBufferIndexProbe>> buffers;
    std::map<int32_t, TBufferIndexProbe*> expected;
    TIndex index;
    for (int step = 0; step < 20000; ++step) {
      const int32_t number = pick(random);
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
    if (range <= 5000) ExpectSame(index, expected, range);
    for (const auto& [number, buffer] : expected) ASSERT_EQ(index.Find(number), buffer);
    // Emptied one by one (every shift path), then reusable after Clear.
    for (const auto& [number, buffer] : expected) ASSERT_EQ(index.Erase(number), buffer);
    EXPECT_EQ(index.GetCount(), 0u);
    index.Insert(7, buffers.front().get());
    index.Clear();
    EXPECT_EQ(index.Find(7), nullptr);
    EXPECT_EQ(index.GetCount(), 0u);
  }
}

}  // namespace
}  // namespace cvl::test
