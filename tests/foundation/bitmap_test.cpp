#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "foundation/cvlbitmap.h"

namespace cvl {
namespace {

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

std::unique_ptr<TCVLBitmap> DenseWith(int32_t count, std::initializer_list<int32_t> bits) {
  auto b = std::make_unique<TCVLBitmap>();
  b->SetBitCount(count);
  for (int32_t v : bits) b->SetBit(v);
  return b;
}

std::vector<int32_t> SetBitsOf(const TCVLBitmap& b) {
  std::vector<int32_t> out;
  for (int32_t v = 1; v <= b.GetBitCount(); ++v) {
    if (b.BitSet(v)) out.push_back(v);
  }
  return out;
}

TEST(TCVLBitmapTest, SizesFollowTheBitCount) {
  struct Case {
    int32_t count, words, capacity, edge;
    int64_t allocated;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},       {1, 1, 8, 1, 32},        {32, 1, 8, 0, 32},
      {40, 2, 8, 8, 64},     {256, 8, 8, 0, 256},     {257, 9, 16, 1, 288},
      {-5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TCVLBitmap b;
    b.SetBitCount(c.count);
    EXPECT_EQ(b.GetBitCount(), c.count < 0 ? 0 : c.count) << c.count;
    EXPECT_EQ(b.GetWordCount(), c.words) << c.count;
    EXPECT_EQ(b.GetCapacity(), c.capacity) << c.count;
    EXPECT_EQ(b.GetEdgeBitCount(), c.edge) << c.count;
    EXPECT_EQ(b.GetAllocatedBitCount(), c.allocated) << c.count;
  }
}

TEST(TCVLBitmapTest, ResizeKeepsBitsAndClearsEverythingBeyondTheCount) {
  auto owned = DenseWith(300, {1, 35, 40, 290});
  TCVLBitmap& b = *owned;
  b.SetBitCount(38);  // shrink inside a word: 40 must not come back
  EXPECT_EQ(SetBitsOf(b), (std::vector<int32_t>{1, 35}));
  b.SetBitCount(300);
  EXPECT_EQ(SetBitsOf(b), (std::vector<int32_t>{1, 35}));
  b.SetBits();
  b.SetBitCount(33);
  b.SetBitCount(64);  // same capacity, words beyond the count were cleared
  EXPECT_EQ(b.TotalBitsSet(), 33);
  int32_t v = 33;
  EXPECT_FALSE(b.NextBitSet(v));
}

TEST(TCVLBitmapTest, OutOfRangeSingleBitsAreIgnored) {
  TCVLBitmap b;
  b.SetBitCount(40);
  for (int32_t v : {0, -1, 41, 64, kMaxInt, kMinInt}) {
    b.SetBit(v);
    EXPECT_FALSE(b.BitSet(v)) << v;
    b.ClearBit(v);
  }
  EXPECT_EQ(b.TotalBitsSet(), 0);
  b.SetBits();
  b.ClearBit(41);
  EXPECT_EQ(b.TotalBitsSet(), 40);
  TCVLBitmap empty;
  EXPECT_FALSE(empty.BitSet(1));
  empty.SetBit(1);
  int32_t v = 0;
  EXPECT_FALSE(empty.NextBitSet(v));
  EXPECT_FALSE(empty.PriorBitClear(v = 5));
}

TEST(TCVLBitmapTest, FortyBitsSetAndSearched) {
  TCVLBitmap b;
  b.SetBitCount(40);
  EXPECT_EQ(b.GetWordCount(), 2);
  b.SetBits();
  EXPECT_EQ(b.TotalBitsSet(), 40);
  int32_t v = 0;
  EXPECT_FALSE(b.NextBitClear(v));
  EXPECT_EQ(v, 0);
  v = 41;
  EXPECT_FALSE(b.PriorBitClear(v));
  b.NotBits();
  EXPECT_EQ(b.TotalBitsSet(), 0);
}

TEST(TCVLBitmapTest, SearchesInBothDirections) {
  const auto owned = DenseWith(64, {3, 40});
  const TCVLBitmap& b = *owned;
  struct Case {
    bool (TCVLBitmap::*search)(int32_t&) const noexcept;
    int32_t from;
    bool found;
    int32_t result;
  };
  const Case cases[] = {
      {&TCVLBitmap::NextBitSet, 3, true, 40},     {&TCVLBitmap::NextBitSet, 0, true, 3},
      {&TCVLBitmap::NextBitSet, -7, true, 3},     {&TCVLBitmap::NextBitSet, 40, false, 40},
      {&TCVLBitmap::NextBitSet, 64, false, 64},   {&TCVLBitmap::NextBitSet, kMaxInt, false, kMaxInt},
      {&TCVLBitmap::PriorBitSet, 40, true, 3},    {&TCVLBitmap::PriorBitSet, 1000, true, 40},
      {&TCVLBitmap::PriorBitSet, 3, false, 3},    {&TCVLBitmap::PriorBitSet, kMinInt, false, kMinInt},
      {&TCVLBitmap::NextBitClear, 2, true, 4},    {&TCVLBitmap::NextBitClear, 63, true, 64},
      {&TCVLBitmap::NextBitClear, 64, false, 64}, {&TCVLBitmap::PriorBitClear, 4, true, 2},
      {&TCVLBitmap::PriorBitClear, 2, true, 1},   {&TCVLBitmap::PriorBitClear, 1, false, 1},
      {&TCVLBitmap::PriorBitClear, kMaxInt, true, 64},
  };
  for (const Case& c : cases) {
    int32_t v = c.from;
    EXPECT_EQ((b.*c.search)(v), c.found) << c.from;
    EXPECT_EQ(v, c.result) << c.from;
  }
}

TEST(TCVLBitmapTest, RunsOfSetBits) {
  const auto owned = DenseWith(12, {5, 6, 7, 8, 9, 12});
  const TCVLBitmap& b = *owned;
  struct Case {
    bool forward;
    int32_t from, startResult, maxBits;
    bool took;
    int32_t value, result;
  };
  const Case cases[] = {
      {true, 4, 0, 3, true, 7, 3},      // stops at MaxBits
      {true, 4, 0, 100, true, 9, 5},    // stops at the clear bit 10
      {true, 6, 2, 3, true, 7, 3},      // ResultValue already counts 2
      {true, 4, 3, 3, false, 4, 3},     // nothing left to take
      {true, 9, 0, 10, false, 9, 0},    // bit 10 is clear
      {true, 11, 0, 10, true, 12, 1},   // stops at the bit count
      {true, -1, 0, 10, false, -1, 0},  // bit 0 does not exist
      {false, 10, 0, 100, true, 5, 5},  {false, 10, 0, 2, true, 8, 2},
      {false, 5, 0, 100, false, 5, 0},  {false, 13, 0, 100, true, 12, 1},
      {false, 1, 0, 100, false, 1, 0},
  };
  for (const Case& c : cases) {
    int32_t v = c.from, r = c.startResult;
    const bool took = c.forward ? b.NextBitsSet(v, r, c.maxBits) : b.PriorBitsSet(v, r, c.maxBits);
    EXPECT_EQ(took, c.took) << c.forward << " " << c.from;
    EXPECT_EQ(v, c.value) << c.forward << " " << c.from;
    EXPECT_EQ(r, c.result) << c.forward << " " << c.from;
  }
}

TEST(TCVLBitmapTest, CombinationsKeepTheUnusedBitsClear) {
  const auto ownedA = DenseWith(40, {1, 2, 33, 40});
  const auto ownedS = DenseWith(40, {2, 3, 40});
  const TCVLBitmap& a = *ownedA;
  const TCVLBitmap& s = *ownedS;
  TCVLBitmap r;
  r.Assign(a);
  r.AndBits(s);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{2, 40}));
  r.Assign(a);
  r.OrBits(s);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{1, 2, 3, 33, 40}));
  r.Assign(a);
  r.XorBits(s);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{1, 3, 33}));
  r.NotBits();
  EXPECT_EQ(r.TotalBitsSet(), 37);
  r.ClearBits();
  EXPECT_EQ(r.TotalBitsSet(), 0);

  // A longer source cannot leak bits beyond this bit count; a shorter one
  // counts as clear where it has no words.
  TCVLBitmap full;
  full.SetBitCount(100);
  full.SetBits();
  r.Assign(a);
  r.OrBits(full);
  EXPECT_EQ(r.TotalBitsSet(), 40);
  r.XorBits(full);
  EXPECT_EQ(r.TotalBitsSet(), 0);
  full.AndBits(*DenseWith(32, {1, 2}));
  EXPECT_EQ(SetBitsOf(full), (std::vector<int32_t>{1, 2}));
  full.SetBitCount(200);
  EXPECT_EQ(SetBitsOf(full), (std::vector<int32_t>{1, 2}));
}

TEST(TCVLBitmapTest, AssignCopiesCountAndBits) {
  const auto ownedA = DenseWith(70, {1, 64, 70});
  const TCVLBitmap& a = *ownedA;
  auto ownedR = DenseWith(500, {300});
  TCVLBitmap& r = *ownedR;
  r.Assign(a);
  EXPECT_EQ(r.GetBitCount(), 70);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{1, 64, 70}));
  r.Assign(r);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{1, 64, 70}));
  TCVLBitmap none;
  r.Assign(none);
  EXPECT_EQ(r.GetBitCount(), 0);
  EXPECT_EQ(r.GetCapacity(), 0);
}

// Searches and counts against a plain vector<bool>, over random contents.
TEST(TCVLBitmapTest, RandomisedAgainstAModel) {
  std::mt19937 rng(20240501);
  for (int round = 0; round < 20; ++round) {
    const int32_t count = static_cast<int32_t>(rng() % 300);
    TCVLBitmap b;
    b.SetBitCount(count);
    std::vector<bool> model(static_cast<size_t>(count) + 1, false);
    const uint32_t density = rng() % 100;
    for (int32_t v = 1; v <= count; ++v) {
      if (rng() % 100 < density) {
        b.SetBit(v);
        model[static_cast<size_t>(v)] = true;
      }
    }
    int32_t total = 0;
    for (int32_t v = 1; v <= count; ++v) total += model[static_cast<size_t>(v)] ? 1 : 0;
    ASSERT_EQ(b.TotalBitsSet(), total);
    for (int32_t from = -1; from <= count + 1; ++from) {
      for (bool wantSet : {true, false}) {
        int32_t next = -1, prior = -1;
        for (int32_t v = std::max(from + 1, 1); v <= count && next < 0; ++v) {
          if (model[static_cast<size_t>(v)] == wantSet) next = v;
        }
        for (int32_t v = std::min(from - 1, count); v >= 1 && prior < 0; --v) {
          if (model[static_cast<size_t>(v)] == wantSet) prior = v;
        }
        int32_t n = from, p = from;
        const bool foundNext = wantSet ? b.NextBitSet(n) : b.NextBitClear(n);
        const bool foundPrior = wantSet ? b.PriorBitSet(p) : b.PriorBitClear(p);
        ASSERT_EQ(foundNext, next >= 0) << count << " " << from;
        ASSERT_EQ(foundPrior, prior >= 0) << count << " " << from;
        if (foundNext) {
          ASSERT_EQ(n, next);
        }
        if (foundPrior) {
          ASSERT_EQ(p, prior);
        }
      }
    }
  }
}

}  // namespace
}  // namespace cvl
