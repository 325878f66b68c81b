/*
 * Checks two bitmaps whose bits are numbered from 1: a dense one held in 32-bit words, and a
 * sparse one held as a tree of nodes with 256 entries each. Small builder functions fill a bitmap,
 * SetBitsOf reads it back as a list, and tables of cases compare searches, runs and set operations
 * with worked results. For the sparse one CheckTree and CountNodes also inspect the nodes, and
 * Counted objects show who frees what. Randomised tests then replay the same changes on a plain
 * model and compare the answers. In both parts the bit count matters: the dense bitmap ignores
 * bits above it, while the sparse one stores them and applies the count in forward searches and
 * whole-set operations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlbitmap.h"

namespace cvl {
namespace {

// The two extremes serve as starting points, where a plain step of plus or minus one would
// overflow.
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

// The count has to be set before the bits, since the dense bitmap ignores a bit above its count.
std::unique_ptr<TCVLBitmap> DenseWith(int32_t count, std::initializer_list<int32_t> bits) {
  auto b = std::make_unique<TCVLBitmap>();
  b->SetBitCount(count);
  for (int32_t v : bits) b->SetBit(v);
  return b;
}

// Reads bit by bit through BitSet, independent of the search methods. It stops at the bit count,
// so stray bits beyond it only show after the count is raised.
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
  // Words are the count divided by 32 and rounded up, the capacity is that rounded up to a
  // multiple of 8, the edge is the remainder of the division by 32, and the allocated bits are 32
  // per word. For 257 this gives 9 words, capacity 16, edge 1 and 9 * 32 = 288 bits. A negative
  // count is taken as 0.
  const Case cases[] = {
      {0, 0, 0, 0, 0},     {1, 1, 8, 1, 32},     {32, 1, 8, 0, 32}, {40, 2, 8, 8, 64},
      {256, 8, 8, 0, 256}, {257, 9, 16, 1, 288}, {-5, 0, 0, 0, 0},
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
  // Growing again makes positions 39 to 300 visible, so a bit that the shrink had merely hidden
  // would reappear here.
  b.SetBitCount(300);
  EXPECT_EQ(SetBitsOf(b), (std::vector<int32_t>{1, 35}));
  b.SetBits();
  b.SetBitCount(33);
  b.SetBitCount(64);  // same capacity, words beyond the count were cleared
  EXPECT_EQ(b.TotalBitsSet(), 33);
  // Bit 33 is the first of the second word. A search from it runs through the rest of that word,
  // which the shrink must have cleared.
  int32_t v = 33;
  EXPECT_FALSE(b.NextBitSet(v));
}

TEST(TCVLBitmapTest, OutOfRangeSingleBitsAreIgnored) {
  TCVLBitmap b;
  b.SetBitCount(40);
  // 41 and 64 lie in the second word that 40 bits need, so memory exists for them and only the
  // range check keeps them out.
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
  // A start beyond the end of an empty bitmap must not lead to a word that is not there.
  v = 5;
  EXPECT_FALSE(empty.PriorBitClear(v));
}

// 40 bits leave 24 unused ones in the second word. They must not be reported as clear bits by a
// search, nor be set by NotBits, and a failed search leaves its argument as it was.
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
  // The start itself is not examined, and a failed search leaves the value unchanged. Starts
  // outside the range count as just outside it: -7 finds bit 3 going up, 1000 finds bit 40 going
  // down, and kMaxInt finds the clear bit 64.
  const Case cases[] = {
      {&TCVLBitmap::NextBitSet, 3, true, 40},          {&TCVLBitmap::NextBitSet, 0, true, 3},
      {&TCVLBitmap::NextBitSet, -7, true, 3},          {&TCVLBitmap::NextBitSet, 40, false, 40},
      {&TCVLBitmap::NextBitSet, 64, false, 64},        {&TCVLBitmap::NextBitSet, kMaxInt, false, kMaxInt},
      {&TCVLBitmap::PriorBitSet, 40, true, 3},         {&TCVLBitmap::PriorBitSet, 1000, true, 40},
      {&TCVLBitmap::PriorBitSet, 3, false, 3},         {&TCVLBitmap::PriorBitSet, kMinInt, false, kMinInt},
      {&TCVLBitmap::NextBitClear, 2, true, 4},         {&TCVLBitmap::NextBitClear, 63, true, 64},
      {&TCVLBitmap::NextBitClear, 64, false, 64},      {&TCVLBitmap::PriorBitClear, 4, true, 2},
      {&TCVLBitmap::PriorBitClear, 2, true, 1},        {&TCVLBitmap::PriorBitClear, 1, false, 1},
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
  // On success the value moves to the last bit taken and the result grows by the number taken;
  // MaxBits limits the total, not the step. Going down from 10 with room for 100 takes 9, 8, 7, 6
  // and 5, giving value 5 and result 5. When nothing is taken both arguments stay as they were.
  const Case cases[] = {
      {true, 4, 0, 3, true, 7, 3},      // stops at MaxBits
      {true, 4, 0, 100, true, 9, 5},    // stops at the clear bit 10
      {true, 6, 2, 3, true, 7, 3},      // ResultValue already counts 2
      {true, 4, 3, 3, false, 4, 3},     // nothing left to take
      {true, 9, 0, 10, false, 9, 0},    // bit 10 is clear
      {true, 11, 0, 10, true, 12, 1},   // stops at the bit count
      {true, -1, 0, 10, false, -1, 0},  // bit 0 does not exist
      {false, 10, 0, 100, true, 5, 5},  {false, 10, 0, 2, true, 8, 2},   {false, 5, 0, 100, false, 5, 0},
      {false, 13, 0, 100, true, 12, 1}, {false, 1, 0, 100, false, 1, 0},
  };
  for (const Case& c : cases) {
    int32_t v = c.from, r = c.startResult;
    // Both methods take the value and the running result by reference, so each case works on its
    // own copies v and r.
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
  // Three bits were set, so 40 - 3 = 37 remain. Inverting the whole second word would give 61.
  EXPECT_EQ(r.TotalBitsSet(), 37);
  r.ClearBits();
  EXPECT_EQ(r.TotalBitsSet(), 0);

  // A longer source cannot leak bits beyond this bit count; a shorter one
  // counts as clear where it has no words.
  TCVLBitmap full;
  full.SetBitCount(100);
  full.SetBits();
  r.Assign(a);
  // The source has its second word completely set, of which only bits 33 to 40 belong here.
  r.OrBits(full);
  EXPECT_EQ(r.TotalBitsSet(), 40);
  r.XorBits(full);
  EXPECT_EQ(r.TotalBitsSet(), 0);
  // The source has one word, the target four. Words 2 to 4 must be cleared, not left as they were.
  full.AndBits(*DenseWith(32, {1, 2}));
  EXPECT_EQ(SetBitsOf(full), (std::vector<int32_t>{1, 2}));
  // Growth would bring to light any bit that the AND had left behind above 100.
  full.SetBitCount(200);
  EXPECT_EQ(SetBitsOf(full), (std::vector<int32_t>{1, 2}));
}

TEST(TCVLBitmapTest, AssignCopiesCountAndBits) {
  const auto ownedA = DenseWith(70, {1, 64, 70});
  const TCVLBitmap& a = *ownedA;
  // The target starts larger than the source, so bit 300 and the words beyond 70 have to go.
  auto ownedR = DenseWith(500, {300});
  TCVLBitmap& r = *ownedR;
  r.Assign(a);
  EXPECT_EQ(r.GetBitCount(), 70);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{1, 64, 70}));
  // Assigning a bitmap to itself must not clear it before the copy.
  r.Assign(r);
  EXPECT_EQ(SetBitsOf(r), (std::vector<int32_t>{1, 64, 70}));
  TCVLBitmap none;
  // An empty source also gives up the storage: the capacity falls to 0, not just the count.
  r.Assign(none);
  EXPECT_EQ(r.GetBitCount(), 0);
  EXPECT_EQ(r.GetCapacity(), 0);
}

// Searches and counts against a plain vector<bool>, over random contents.
TEST(TCVLBitmapTest, RandomisedAgainstAModel) {
  // A fixed seed makes a failing round repeat itself on the next run.
  std::mt19937 rng(20240501);
  for (int round = 0; round < 20; ++round) {
    const int32_t count = static_cast<int32_t>(rng() % 300);
    TCVLBitmap b;
    b.SetBitCount(count);
    // One element more than the count, so that the bit number can be the index; element 0 is not
    // used.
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
    // Starts one position outside the range at either end, from -1 to count + 1.
    for (int32_t from = -1; from <= count + 1; ++from) {
      for (bool wantSet : {true, false}) {
        int32_t next = -1, prior = -1;
        // The model's search: it clamps the start into the range and stops at the first match, and
        // -1 stands for no match.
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

// ---- Sparse bitmap ----

constexpr int32_t kLevel1 = 16777216;  // bits per entry of a level-0 node
// Each size is 256 times the next smaller one: 256 * 256 = 65536, and 65536 * 256 = 16777216. At
// level 0 the largest int32_t falls into entry 128, because 128 * 16777216 is exactly one more
// than it.
constexpr int32_t kLevel2 = 65536;     // bits per entry of a level-1 node
constexpr int32_t kLeaf = 256;         // bits per entry of a level-2 node

// Bits above bitCount are stored all the same, as the count does not limit SetBit here. Several
// tests use that to place bits out of reach of the searches, or to build a source with a count of
// 0.
std::unique_ptr<TCVLSparseBitmap> SparseWith(int32_t bitCount, std::initializer_list<int32_t> bits,
                                             bool minimal = true) {
  auto b = std::make_unique<TCVLSparseBitmap>(minimal, false, 0);
  b->SetBitCount(bitCount);
  for (int32_t v : bits) b->SetBit(v);
  return b;
}

// The set bits in order, found through NextBitSet over the whole range.
std::vector<int32_t> SetBitsOf(const TCVLSparseBitmap& b) {
  std::vector<int32_t> out;
  // The search ends at the bit count, so bits stored above it are missing from the list. Tests
  // that want to see them raise the count to kMaxInt first.
  int32_t v = 0;
  while (b.NextBitSet(v)) out.push_back(v);
  return out;
}

// Counts this node and those below it. Entries start at 1 and GetNumNodes is one more than the
// highest entry in use, hence the strict comparison; absent children are null.
int CountNodes(const TCVLSparseBitmapNode& node) {
  int count = 1;
  for (int32_t e = 1; e < node.GetNumNodes(); ++e) {
    if (const TCVLSparseBitmapNode* child = node.GetNode(e)) count += CountNodes(*child);
  }
  return count;
}

// A set entry bit has a child with set bits; a clear one has no child (minimal
// trees) or a cleared one. Returns the number of bits set.
int32_t CheckTree(const TCVLSparseBitmapNode& node) {
  int32_t total = 0;
  // Level 3 is a leaf: its bitmap holds the actual bits, while on the levels above the bitmap says
  // which entries have content.
  if (node.GetLevel() == 3) return node.GetBitmap().TotalBitsSet();
  // Goes through the full 256 entries, also those past GetNumNodes, so that an entry bit without a
  // child is noticed.
  for (int32_t e = 1; e <= 256; ++e) {
    const TCVLSparseBitmapNode* child = node.GetNode(e);
    if (node.GetBitmap().BitSet(e)) {
      EXPECT_NE(child, nullptr) << "level " << node.GetLevel() << " entry " << e;
      if (child == nullptr) continue;
      EXPECT_EQ(child->GetUpperNode(), &node);
      const int32_t bits = CheckTree(*child);
      // A child that lost its last bit must have its entry bit cleared too, otherwise the searches
      // would descend into an empty node.
      EXPECT_GT(bits, 0) << "empty child kept present at level " << node.GetLevel() << " entry " << e;
      total += bits;
    } else if (child != nullptr) {
      EXPECT_FALSE(node.GetMinimal()) << "emptied child kept in a minimal tree, entry " << e;
      EXPECT_EQ(CheckTree(*child), 0) << "absent entry " << e << " holds bits";
    }
  }
  return total;
}

// Counts live instances, to see each stored object freed exactly once.
class Counted : public TCVLBaseObject {
 public:
  explicit Counted(int* live) : FLive(live) { ++*FLive; }
  ~Counted() override { --*FLive; }

 private:
  // The counter belongs to the test and must outlive the object, because the destructor writes to
  // it.
  int* FLive;
};

TEST(TCVLSparseBitmapTest, OutOfRangeBitsAreRefused) {
  struct Case {
    int32_t level, inRange, beyond;
  };
  // The root level fixes the highest bit: 16777216 for level 1, 65536 for level 2 and 256 for
  // level 3. Levels outside 0 to 3 are clamped, so -4 acts as 0 and 9 as 3. No int32_t lies beyond
  // a level-0 root, so 0 and -1 stand in there.
  const Case cases[] = {
      {0, kMaxInt, 0},       {1, kLevel1, kLevel1 + 1}, {2, kLevel2, kLevel2 + 1},
      {3, kLeaf, kLeaf + 1}, {-4, kMaxInt, -1},         {9, kLeaf, kMaxInt},
  };
  for (const Case& c : cases) {
    int live = 0;
    TCVLSparseBitmap b(true, true, c.level);
    b.SetBitCount(kMaxInt);
    EXPECT_EQ(b.GetRootNode().GetLevel(), std::clamp(c.level, 0, 3));
    for (int32_t v : {c.beyond, 0, -5, kMinInt}) {
      // Freed by the unique_ptr at the end of each pass. Had the bitmap kept or freed a refused
      // object, it would be freed twice.
      auto object = std::make_unique<Counted>(&live);
      b.SetBit(v, object.get(), true);  // refused: the object stays ours
      b.SetBit(v);
      EXPECT_FALSE(b.BitSet(v)) << c.level << " " << v;
      b.ClearBit(v, true);
    }
    EXPECT_EQ(b.TotalBitsSet(), 0);
    b.SetBit(c.inRange);
    EXPECT_TRUE(b.BitSet(c.inRange)) << c.level;
    int32_t v = c.inRange;
    EXPECT_FALSE(b.NextBitSet(v));
    v = kMaxInt;
    // The start is excluded, so when the only bit is kMaxInt itself nothing is found and v keeps
    // that value, which equals inRange as well. Smaller roots find their bit from far outside
    // their range.
    EXPECT_EQ(b.PriorBitSet(v), c.inRange < kMaxInt) << c.level;
    EXPECT_EQ(v, c.inRange) << c.level;
    EXPECT_EQ(live, 0);
  }
}

TEST(TCVLSparseBitmapTest, FarApartBitsAllocateOnlyTheirPaths) {
  auto b = SparseWith(2000000000, {1, 2000000000});
  EXPECT_EQ(b->TotalBitsSet(), 2);
  EXPECT_EQ(CountNodes(b->GetRootNode()), 7);  // root + two paths of three nodes
  int32_t v = 1;
  EXPECT_TRUE(b->NextBitSet(v));
  EXPECT_EQ(v, 2000000000);
  v = 2000000000;
  EXPECT_TRUE(b->PriorBitSet(v));
  EXPECT_EQ(v, 1);
  // The bit at 2000000000 is now one above the count: forward searches no longer reach it, yet it
  // stays stored and BitSet still reports it.
  b->SetBitCount(1999999999);  // the count bounds the forward search only
  v = 1;
  EXPECT_FALSE(b->NextBitSet(v));
  EXPECT_EQ(v, 1);
  v = b->GetBitCount();
  EXPECT_FALSE(b->NextBitSet(v));
  EXPECT_TRUE(b->BitSet(2000000000));
  // With a count of 0 any start is already at the end, so the search for a clear bit fails
  // although most of the range is clear.
  b->SetBitCount(0);
  v = 0;
  EXPECT_FALSE(b->NextBitClear(v));
}

TEST(TCVLSparseBitmapTest, EmptiedNodesVanishOnlyWhenMinimal) {
  for (bool minimal : {true, false}) {
    // Bit 70000 needs a root and three nodes below it. A minimal tree drops back to the root alone
    // once the bit is cleared, while the other kind keeps the four nodes with their entry bits
    // cleared.
    auto b = SparseWith(100, {70000}, minimal);
    b->ClearBit(70000, true);
    EXPECT_EQ(b->TotalBitsSet(), 0);
    EXPECT_EQ(CountNodes(b->GetRootNode()), minimal ? 1 : 4) << minimal;
    EXPECT_EQ(b->GetRootNode().GetNumNodes(), minimal ? 0 : 2);
    CheckTree(b->GetRootNode());
    // 70001 belongs to the same leaf as 70000, which covers 69889 to 70144, so the node count is 4
    // in both kinds of tree.
    b->SetBit(70001);  // a kept path is reused
    EXPECT_EQ(CountNodes(b->GetRootNode()), 4);
    EXPECT_EQ(SetBitsOf(*b), std::vector<int32_t>{});  // above the bit count
    b->SetBitCount(kMaxInt);
    EXPECT_EQ(SetBitsOf(*b), std::vector<int32_t>{70001});
    b->ClearBits();
    EXPECT_EQ(CountNodes(b->GetRootNode()), minimal ? 1 : 4);
    CheckTree(b->GetRootNode());
  }
}

// Every whole-set operation may empty or free the leaf the last SetBit went
// into; a bit set in that leaf afterwards must still be found.
TEST(TCVLSparseBitmapTest, ABitSetAfterAWholeSetOperationIsFound) {
  const TCVLSparseBitmap none(true, false, 0);
  const std::pair<const char*, std::function<void(TCVLSparseBitmap&)>> operations[] = {
      {"ClearBit", [](TCVLSparseBitmap& b) { b.ClearBit(300, false); }},
      {"ClearBits", [](TCVLSparseBitmap& b) { b.ClearBits(); }},
      {"AndBits", [&](TCVLSparseBitmap& b) { b.AndBits(none); }},
      {"OrBits", [&](TCVLSparseBitmap& b) { b.OrBits(none); }},
      {"NotBits", [](TCVLSparseBitmap& b) { b.NotBits(); }},
      {"SetBits", [](TCVLSparseBitmap& b) { b.SetBits(); }},
      {"Assign", [&](TCVLSparseBitmap& b) { b.Assign(none); }},
  };
  for (bool minimal : {true, false}) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(name) + (minimal ? " minimal" : ""));
      auto b = SparseWith(10, {300}, minimal);  // above the bit count: the operations drop it
      EXPECT_TRUE(b->BitSet(300));              // the lookup keeps the leaf that the operation may free
      operation(*b);
      b->SetBit(301);
      // The count was 10, or 0 after Assign, and has to be raised for the walk below to reach 301.
      b->SetBitCount(kMaxInt);
      EXPECT_TRUE(b->BitSet(301));
      const std::vector<int32_t> bits = SetBitsOf(*b);
      ASSERT_FALSE(bits.empty());
      // NotBits and SetBits also leave bits 1 to 10 set, so only the last bit is compared. It
      // would be another one if 301 had gone into a detached leaf.
      EXPECT_EQ(bits.back(), 301);
      EXPECT_EQ(CheckTree(b->GetRootNode()), b->TotalBitsSet());
    }
  }
}

TEST(TCVLSparseBitmapTest, ChildAndObjectArraysGrowInBlocksOf32) {
  // Declared before the bitmap, so it still exists when the bitmap's destructor frees the objects.
  int live = 0;
  TCVLSparseBitmap b(true, true, 0);
  b.SetBit(1, new Counted(&live), true);
  const TCVLSparseBitmapNode& root = b.GetRootNode();
  EXPECT_EQ(root.GetNumNodes(), 2);
  EXPECT_EQ(root.GetNodeCapacity(), 32);
  // Bit 1 lies under entry 1 on each of the three levels below the root. The pointer is used again
  // after the next SetBit, which goes into this same leaf.
  const TCVLSparseBitmapNode* leaf = root.GetNode(1)->GetNode(1)->GetNode(1);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->GetNumObjects(), 2);
  EXPECT_EQ(leaf->GetObjectCapacity(), 32);
  // Entry 256 needs 257 slots because slot 0 is counted too, and that rounds up to 9 blocks of 32,
  // which is 288.
  b.SetBit(256, new Counted(&live), true);
  EXPECT_EQ(leaf->GetNumObjects(), 257);
  EXPECT_EQ(leaf->GetObjectCapacity(), 288);
  b.SetBit(39 * kLevel1 + 1);  // entry 40 of the root
  EXPECT_EQ(root.GetNumNodes(), 41);
  EXPECT_EQ(root.GetNodeCapacity(), 64);
  // Removing the highest child lowers GetNumNodes back to the last entry in use plus one, here 1 +
  // 1 = 2.
  b.ClearBit(39 * kLevel1 + 1, true);
  EXPECT_EQ(root.GetNumNodes(), 2);
  EXPECT_EQ(live, 2);
}

TEST(TCVLSparseBitmapTest, SearchesCrossNodeBoundaries) {
  // The bits sit on both sides of a leaf, a level-2 and a level-1 boundary. Beyond kLevel2 the
  // first bit is left clear, so a clear search has to stop directly behind that boundary.
  const auto b = SparseWith(kMaxInt, {kLeaf, kLeaf + 1, kLevel2, kLevel2 + 2, kLevel1, kLevel1 + 1, kMaxInt});
  struct Case {
    int kind;  // 0 next set, 1 next clear, 2 prior set, 3 prior clear
    int32_t from;
    bool found;
    int32_t result;
  };
  // For example, the clear search down from kLevel1 + 2 passes the set bits kLevel1 + 1 and
  // kLevel1 and ends at kLevel1 - 1, which lies under another entry of the root. A failed search
  // returns its start.
  const Case cases[] = {
      {0, 0, true, kLeaf},
      {0, kLeaf + 1, true, kLevel2},
      {0, kLevel2, true, kLevel2 + 2},
      {0, kLevel2 + 2, true, kLevel1},
      {0, kLevel1 + 1, true, kMaxInt},
      {0, kMaxInt - 1, true, kMaxInt},
      {1, kLeaf - 1, true, kLeaf + 2},
      {1, kLevel2 - 1, true, kLevel2 + 1},
      {1, kLevel1 - 1, true, kLevel1 + 2},
      {1, kMaxInt - 1, false, kMaxInt - 1},
      {2, kMaxInt, true, kLevel1 + 1},
      {2, kLevel1, true, kLevel2 + 2},
      {2, kLevel2 + 2, true, kLevel2},
      {2, kLevel2, true, kLeaf + 1},
      {2, kLeaf, false, kLeaf},
      {2, 1, false, 1},
      {3, kLeaf + 2, true, kLeaf - 1},
      {3, kLevel1 + 2, true, kLevel1 - 1},
      {3, kLevel2 + 1, true, kLevel2 - 1},
      {3, kMaxInt, true, kMaxInt - 1},
  };
  for (const Case& c : cases) {
    int32_t v = c.from;
    bool found = false;
    switch (c.kind) {
      case 0:
        found = b->NextBitSet(v);
        break;
      case 1:
        found = b->NextBitClear(v);
        break;
      case 2:
        found = b->PriorBitSet(v);
        break;
      default:
        found = b->PriorBitClear(v);
        break;
    }
    EXPECT_EQ(found, c.found) << c.kind << " from " << c.from;
    EXPECT_EQ(v, c.result) << c.kind << " from " << c.from;
  }
}

TEST(TCVLSparseBitmapTest, ClearSearchesOnAFullRange) {
  TCVLSparseBitmap b(true, false, 0);
  b.SetBitCount(299);
  b.SetBits();
  EXPECT_EQ(b.TotalBitsSet(), 299);
  int32_t v = 300;
  // Bits 1 to 299 are set, so going down from 300 there is no clear one.
  EXPECT_FALSE(b.PriorBitClear(v));
  v = 299;
  EXPECT_FALSE(b.NextBitClear(v));  // from the bit count
  v = 5;
  // The count bounds where a clear search may start, not where it may end.
  EXPECT_TRUE(b.NextBitClear(v));  // the first clear bit lies above the bit count
  EXPECT_EQ(v, 300);
  b.ClearBit(100, false);
  v = 300;
  EXPECT_TRUE(b.PriorBitClear(v));
  EXPECT_EQ(v, 100);

  TCVLSparseBitmap leafRoot(true, false, 3);  // a root that is a single leaf
  leafRoot.SetBitCount(kMaxInt);
  leafRoot.SetBits();
  // The count allows far more, but a root that is a leaf has room for 256 bits. With those set no
  // clear bit is left, so the search fails even from 0.
  EXPECT_EQ(leafRoot.TotalBitsSet(), 256);
  v = 0;
  EXPECT_FALSE(leafRoot.NextBitClear(v));
}

TEST(TCVLSparseBitmapTest, RunsOfSetBitsCrossNodeBoundaries) {
  struct Case {
    std::vector<std::pair<int32_t, int32_t>> runs;  // inclusive ranges set
    int32_t bitCount;
    bool forward;
    int32_t from, maxBits, length;
  };
  // The result is the length of the run next to the start, and at least 1 even where no bit
  // follows or the start is out of range. The run of 601 bits around kLevel1 takes parts of four
  // leaves: 45, 256, 256 and 44 bits.
  const Case cases[] = {
      {{{250, 260}}, 1000, true, 249, 100, 11},
      {{{250, 253}, {257, 257}}, 1000, true, 249, 100, 4},
      {{{250, 260}}, 1000, true, 249, 5, 5},
      {{{250, 260}}, 255, true, 249, 100, 6},   // stops at the bit count
      {{{250, 260}}, 1000, true, 260, 100, 1},  // next bit clear
      {{{250, 260}}, 1000, true, -3, 100, 1},
      {{{250, 260}}, 249, true, 249, 100, 1},  // value at the bit count
      {{{1, 300}}, 1000, true, 0, 1000, 300},
      {{{kLevel2 - 10, kLevel2 + 600}}, kMaxInt, true, kLevel2 - 11, 10000, 611},
      {{{kLevel1 - 300, kLevel1 + 300}}, kMaxInt, true, kLevel1 - 301, 10000, 601},
      {{{kMaxInt - 5, kMaxInt}}, kMaxInt, true, kMaxInt - 6, 100, 6},
      {{{250, 260}}, 10, false, 261, 100, 11},  // backwards: not bounded by the bit count
      {{{250, 260}}, 1000, false, 261, 3, 3},
      {{{250, 260}}, 1000, false, 250, 100, 1},
      {{{1, 10}}, 1000, false, 11, 100, 10},
      {{{1, 10}}, 1000, false, 1, 100, 1},
      {{{kLevel1 - 300, kLevel1 + 300}}, kMaxInt, false, kLevel1 + 301, 10000, 601},
      {{{kLevel2 - 10, kLevel2 + 600}}, kMaxInt, false, kLevel2 + 601, 100, 100},
      {{{kMaxInt - 5, kMaxInt}}, kMaxInt, false, kMaxInt, 100, 5},
  };
  for (const Case& c : cases) {
    TCVLSparseBitmap b(true, false, 0);
    b.SetBitCount(c.bitCount);
    for (auto [first, last] : c.runs) {
      // The loop variable is 64 bits wide because one range ends at kMaxInt, where a 32-bit
      // increment would overflow.
      for (int64_t v = first; v <= last; ++v) b.SetBit(static_cast<int32_t>(v));
    }
    const int32_t got = c.forward ? b.NextBitsSet(c.from, c.maxBits) : b.PriorBitsSet(c.from, c.maxBits);
    EXPECT_EQ(got, c.length) << c.forward << " from " << c.from;
  }
}

TEST(TCVLSparseBitmapTest, CombinationsRespectTheBitCount) {
  struct Case {
    int op;  // 0 and, 1 or, 2 not, 3 set
    int32_t bitCount;
    std::vector<int32_t> expected;
  };
  // The target's count cuts each result: an OR with count 4 keeps just bit 1, though bit 5 is in
  // both operands, and a NOT with count 8 turns 1 and 5 off, sets the other six and drops 70000.
  const Case cases[] = {
      {0, 70000, {5, 70000}},
      {0, 10, {5}},
      {0, 0, {}},
      {1, kMaxInt, {1, 5, 70000, 80000, kLevel1 + 3}},
      {1, 70000, {1, 5, 70000}},
      {1, 4, {1}},
      {2, 8, {2, 3, 4, 6, 7, 8}},
      {3, 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    auto b = SparseWith(c.bitCount, {1, 5, 70000});
    // The source's own count of 0 plays no part: its bits are combined regardless.
    const auto source = SparseWith(0, {5, 70000, 80000, kLevel1 + 3});
    switch (c.op) {
      case 0:
        b->AndBits(*source);
        break;
      case 1:
        b->OrBits(*source);
        break;
      case 2:
        b->NotBits();
        break;
      default:
        b->SetBits();
        break;
    }
    // Raised so that a bit wrongly left above the old count would appear in the list.
    b->SetBitCount(kMaxInt);
    EXPECT_EQ(SetBitsOf(*b), c.expected) << c.op << " " << c.bitCount;
    CheckTree(b->GetRootNode());
  }
}

TEST(TCVLSparseBitmapTest, NotAcrossALevelOneBoundary) {
  auto b = SparseWith(kLevel1 + 2, {5, kLevel2 + 1, kLevel1, kLevel1 + 1});
  b->NotBits();
  // The range is filled except for the four bits that were set before.
  EXPECT_EQ(b->TotalBitsSet(), kLevel1 + 2 - 4);
  EXPECT_EQ(CheckTree(b->GetRootNode()), kLevel1 + 2 - 4);
  // kLevel1 and kLevel1 + 1 have become clear, so the search must cross into the root's second
  // entry to find kLevel1 + 2, the last bit in the count.
  int32_t v = kLevel1 - 1;
  EXPECT_TRUE(b->NextBitSet(v));
  EXPECT_EQ(v, kLevel1 + 2);
  v = kLevel1 + 2;
  EXPECT_FALSE(b->NextBitSet(v));
  EXPECT_FALSE(b->BitSet(kLevel2 + 1));
  EXPECT_TRUE(b->BitSet(kLevel2));
  b->NotBits();
  EXPECT_EQ(SetBitsOf(*b), (std::vector<int32_t>{5, kLevel2 + 1, kLevel1, kLevel1 + 1}));
  // The root has entries 1 and 2. Below them lie four level-2 nodes, one for each bit, and four
  // leaves; the nodes that the first NOT filled in between must be gone.
  EXPECT_EQ(CountNodes(b->GetRootNode()), 1 + 2 + 4 + 4);  // only the paths of the four bits
}

TEST(TCVLSparseBitmapTest, RootsOfDifferentLevelsCombine) {
  auto low = std::make_unique<TCVLSparseBitmap>(true, false, 1);  // bits 1 to 16,777,216
  low->SetBitCount(kMaxInt);
  for (int32_t v : {5, 400, kLevel1}) low->SetBit(v);
  auto high = SparseWith(kMaxInt, {5, 300, kLevel1, kLevel1 + 5});

  // The roots differ by one level, so the low root corresponds to entry 1 of the high one.
  high->OrBits(*low);
  EXPECT_EQ(SetBitsOf(*high), (std::vector<int32_t>{5, 300, 400, kLevel1, kLevel1 + 5}));
  high->AndBits(*low);
  EXPECT_EQ(SetBitsOf(*high), (std::vector<int32_t>{5, 400, kLevel1}));
  CheckTree(high->GetRootNode());
  high->SetBit(kLevel1 + 9);
  // Cleared so that the OR has something to bring back: 400 returns, while kLevel1 + 9 finds no
  // place in a level-1 root.
  low->ClearBit(400, false);
  low->OrBits(*high);  // bits beyond the low root's range are out of reach
  EXPECT_EQ(SetBitsOf(*low), (std::vector<int32_t>{5, 400, kLevel1}));
  low->ClearBit(5, false);
  // kLevel1 is missing in the source and goes. The source's kLevel1 + 400 lies outside the low
  // root and must not be mistaken for a bit inside it.
  low->AndBits(*SparseWith(0, {400, kLevel1 + 400}));
  EXPECT_EQ(SetBitsOf(*low), (std::vector<int32_t>{400}));

  high->Assign(*low);  // takes the level too
  EXPECT_EQ(high->GetRootNode().GetLevel(), 1);
  EXPECT_EQ(SetBitsOf(*high), (std::vector<int32_t>{400}));
  // With the level taken over, the former level-0 root now refuses bits above 16777216.
  high->SetBit(kLevel1 + 1);
  EXPECT_FALSE(high->BitSet(kLevel1 + 1));
}

TEST(TCVLSparseBitmapTest, AssignCopiesBitsAndCount) {
  for (bool minimal : {true, false}) {
    const auto source = SparseWith(90000, {3, 257, 70000, kLevel1 + 1}, true);
    // The old bits share some paths with the source and have others of their own, such as kLevel1
    // * 2, so the copy must both reuse and empty nodes.
    auto b = SparseWith(10, {4, 300, 70001, kLevel1 * 2}, minimal);
    b->Assign(*source);
    EXPECT_EQ(b->GetBitCount(), 90000);
    // kLevel1 + 1 lies above the copied count of 90000 and would not be listed otherwise.
    b->SetBitCount(kMaxInt);
    EXPECT_EQ(SetBitsOf(*b), (std::vector<int32_t>{3, 257, 70000, kLevel1 + 1}));
    CheckTree(b->GetRootNode());
    b->Assign(*b);
    EXPECT_EQ(b->TotalBitsSet(), 4);
  }
}

TEST(TCVLSparseBitmapTest, StoredObjectsAreFreedExactlyOnce) {
  int live = 0;
  {
    TCVLSparseBitmap b(true, true, 0);
    b.SetBitCount(kMaxInt);
    auto* first = new Counted(&live);
    b.SetBit(10, first, true);
    TCVLBaseObject* got = nullptr;
    EXPECT_TRUE(b.BitSet(10, got));
    EXPECT_EQ(got, first);
    // The same pointer must not be handled as a replaced object, or the bitmap would free it and
    // go on referring to it.
    b.SetBit(10, first, true);  // storing it again keeps it
    EXPECT_EQ(live, 1);
    b.ClearBit(10, true);
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(b.BitSet(10, got));
    // The lookup also resets the pointer when the bit is clear, so a caller does not keep the
    // freed object from the call before.
    EXPECT_EQ(got, nullptr);

    b.SetBit(20, new Counted(&live), true);
    b.SetBit(20, new Counted(&live), true);  // the replaced one is freed
    EXPECT_EQ(live, 1);
    auto kept = std::make_unique<Counted>(&live);
    b.SetBit(30, kept.get(), true);
    b.ClearBit(30, false);  // dropped, not freed: it is ours again
    // Two are alive: the object at bit 20 and the one held by kept.
    EXPECT_EQ(live, 2);
    b.SetBit(30);  // a plain set does not bring the object back
    EXPECT_TRUE(b.BitSet(30, got));
    EXPECT_EQ(got, nullptr);

    b.SetBit(kLevel1 + 7, new Counted(&live), true);
    int32_t v = 25;
    EXPECT_TRUE(b.NextBitSet(v, got));
    EXPECT_EQ(v, 30);
    EXPECT_EQ(got, nullptr);
    EXPECT_TRUE(b.NextBitSet(v, got));
    EXPECT_EQ(v, kLevel1 + 7);
    EXPECT_NE(got, nullptr);
    v = 30;
    EXPECT_TRUE(b.PriorBitSet(v, got));
    EXPECT_EQ(v, 20);
    EXPECT_NE(got, nullptr);
    // Alive are the objects at bits 20 and kLevel1 + 7 and the one held by kept.
    EXPECT_EQ(live, 3);
  }
  EXPECT_EQ(live, 0);  // the bitmap freed its two, `kept` went with its scope
}

TEST(TCVLSparseBitmapTest, WholeSetOperationsFreeTheObjectsOfClearedBits) {
  int live = 0;
  struct Case {
    int op;                          // 0 and, 1 not, 2 set bits, 3 clear bits, 4 or
    std::vector<int32_t> survivors;  // bits whose objects must still be there
  };
  // For the AND only bit 2 is in both operands. The NOT clears 1 and 2, and the bits it newly sets
  // have no objects. SetBits and OR leave 1 and 2 set, with their objects in place.
  const Case cases[] = {
      {0, {2}}, {1, {}}, {2, {1, 2}}, {3, {}}, {4, {1, 2}},
  };
  for (const Case& c : cases) {
    TCVLSparseBitmap b(true, true, 0);
    b.SetBitCount(kMaxInt);
    for (int32_t v : {1, 2, 300}) b.SetBit(v, new Counted(&live), true);
    // Lowered after bit 300 and its object were stored: now each operation has to drop the bit and
    // free the object, even the OR, whose source contains 300.
    b.SetBitCount(299);
    const auto source = SparseWith(0, {2, 300});
    switch (c.op) {
      case 0:
        b.AndBits(*source);
        break;
      case 1:
        b.NotBits();
        break;
      case 2:
        b.SetBits();
        break;
      case 3:
        b.ClearBits();
        break;
      default:
        b.OrBits(*source);
        break;
    }
    // Too many live objects would mean one was lost with its bit, too few that one was freed while
    // its bit stayed.
    EXPECT_EQ(live, static_cast<int>(c.survivors.size())) << c.op;
    for (int32_t v : c.survivors) {
      TCVLBaseObject* got = nullptr;
      EXPECT_TRUE(b.BitSet(v, got)) << c.op;
      EXPECT_NE(got, nullptr) << c.op << " " << v;
    }
  }
  // Each bitmap ends with its pass of the loop and frees the survivors, so the count returns to 0.
  EXPECT_EQ(live, 0);
}

TEST(TCVLSparseBitmapTest, AssignNeverLetsTwoBitmapsOwnOneObject) {
  int live = 0;
  auto owner = std::make_unique<TCVLSparseBitmap>(true, true, 0);
  owner->SetBitCount(1000);
  auto* object = new Counted(&live);
  owner->SetBit(7, object, true);

  // A bitmap that does not own objects takes the pointers along with the bits.
  TCVLSparseBitmap viewer(true, false, 0);  // refers to the owner's objects
  viewer.Assign(*owner);
  TCVLBaseObject* got = nullptr;
  EXPECT_TRUE(viewer.BitSet(7, got));
  EXPECT_EQ(got, object);

  // Two owners of one pointer would free it twice, so an owning target gets the bit with a null
  // object.
  TCVLSparseBitmap otherOwner(true, true, 0);  // takes the bits only
  otherOwner.SetBit(9, new Counted(&live), true);
  otherOwner.Assign(*owner);
  EXPECT_EQ(live, 1);  // its own object went with bit 9
  EXPECT_TRUE(otherOwner.BitSet(7, got));
  EXPECT_EQ(got, nullptr);

  viewer.ClearBits();  // a non-owner never frees
  EXPECT_EQ(live, 1);
  // The viewer was cleared beforehand and holds no bit for the object that is freed now.
  owner.reset();
  EXPECT_EQ(live, 0);
}

// The sparse bitmap against a std::set model, with bits clustered around the
// node boundaries and bit counts on both sides of them.
TEST(TCVLSparseBitmapTest, RandomisedAgainstASetModel) {
  using Model = std::set<int32_t>;
  // Picked bits fall within 300 of a leaf, level-2 or level-1 boundary or an end of the range,
  // where steps between nodes happen.
  const int32_t centres[] = {0, kLeaf, kLevel2, kLevel1, 3 * kLevel1, kMaxInt};
  const int32_t counts[] = {0, 1, 255, 256, 257, 65535, 65536, 65537, 70000, 16777216, 16777217, kMaxInt};
  for (bool minimal : {true, false}) {
    std::mt19937 rng(minimal ? 7 : 11);
    auto pick = [&]() {
      // Computed in 64 bits, as kMaxInt plus up to 300 does not fit into 32, and then clamped to 1
      // to kMaxInt. Around the centre 0 more than half of the picks become bit 1.
      const int64_t v = int64_t{centres[rng() % 6]} + static_cast<int64_t>(rng() % 601) - 300;
      return static_cast<int32_t>(std::clamp<int64_t>(v, 1, kMaxInt));
    };
    TCVLSparseBitmap a(minimal, false, 0), b(minimal, false, 0);
    Model ma, mb;
    // Does to the model what a whole-set operation does to the bitmap: bits above the count are
    // dropped.
    auto limitTo = [](Model& m, int32_t count) { m.erase(m.upper_bound(count), m.end()); };

    for (int step = 0; step < 3000; ++step) {
      // Of 100 steps about 40 set a bit in a, 15 set one in b, 25 clear one in a, and 20 change
      // the count and mostly combine whole sets.
      const uint32_t op = rng() % 100;
      if (op < 40) {
        const int32_t v = pick();
        a.SetBit(v);
        ma.insert(v);
      } else if (op < 55) {
        const int32_t v = pick();
        b.SetBit(v);
        mb.insert(v);
      } else if (op < 80) {
        const int32_t guess = pick();  // mostly a bit that is set
        const auto it = ma.lower_bound(guess);
        // Takes the next set bit at or above the guess in three cases of four. Otherwise the guess
        // itself is cleared, which may be a bit that was not set.
        const int32_t v = it == ma.end() || rng() % 4 == 0 ? guess : *it;
        a.ClearBit(v, false);
        ma.erase(v);
      } else {
        const int32_t count = counts[rng() % 12];
        a.SetBitCount(count);
        // 0 to 2 is AND, 3 to 5 OR, 6 NOT, 7 Assign and 8 ClearBits on b; 9 changes the count
        // alone. A 6 with a count above 257 goes on to the Assign branch.
        const uint32_t which = rng() % 10;
        if (which < 3) {
          a.AndBits(b);
          Model r;
          for (int32_t v : ma) {
            if (v <= count && mb.count(v)) r.insert(v);
          }
          ma = r;
        } else if (which < 6) {
          a.OrBits(b);
          ma.insert(mb.begin(), mb.end());
          limitTo(ma, count);
        } else if (which < 7 && count <= 257) {  // larger ones: NotAcrossALevelOneBoundary
          a.NotBits();
          Model r;
          for (int32_t v = 1; v <= count; ++v) {
            if (!ma.count(v)) r.insert(v);
          }
          ma = r;
        } else if (which < 8) {
          b.Assign(a);
          mb = ma;
        } else if (which < 9) {
          b.ClearBits();
          mb.clear();
        }
      }
      // A lookup between the changes: each one may keep a leaf that the
      // next change frees or empties.
      const int32_t looked = pick();
      ASSERT_EQ(a.BitSet(looked), ma.count(looked) == 1) << step << " " << looked;
      // The full comparison below is slow, so it runs at every tenth step.
      if (step % 10 != 0) continue;

      // A new count changes no stored bit: the totals must match the whole model, while the walk
      // below ends at the count.
      a.SetBitCount(counts[rng() % 12]);
      const int32_t count = a.GetBitCount();
      ASSERT_EQ(a.TotalBitsSet(), static_cast<int32_t>(ma.size())) << step;
      ASSERT_EQ(CheckTree(a.GetRootNode()), static_cast<int32_t>(ma.size())) << step;
      // A walk over every set bit, each search going on from the last find.
      std::vector<int32_t> walked;
      for (int32_t v = 0; a.NextBitSet(v);) walked.push_back(v);
      ASSERT_EQ(walked, std::vector<int32_t>(ma.begin(), ma.upper_bound(count))) << step;
      for (int probe = 0; probe < 20; ++probe) {
        // The first probe starts at 0. The others may lie one below a picked bit, so the start can
        // be 0 but not negative.
        const int32_t from = probe == 0 ? 0 : pick() - static_cast<int32_t>(rng() % 2);
        int32_t v = from;
        auto above = ma.upper_bound(from);
        const bool nextSet = from < count && above != ma.end() && *above <= count;
        ASSERT_EQ(a.NextBitSet(v), nextSet) << step << " " << from;
        if (nextSet) {
          ASSERT_EQ(v, *above);
        }
        v = from;
        auto below = ma.lower_bound(from);
        // The search down ignores the count, unlike the one up, so any lower bit in the model
        // qualifies.
        const bool priorSet = from > 0 && below != ma.begin();
        ASSERT_EQ(a.PriorBitSet(v), priorSet) << step << " " << from;
        if (priorSet) {
          ASSERT_EQ(v, *std::prev(below));
        }
        // 64 bits wide because from may be kMaxInt; a value above kMaxInt then says that no clear
        // bit follows.
        int64_t clear = int64_t{std::max(from, 0)} + 1;
        while (ma.count(static_cast<int32_t>(clear))) ++clear;
        v = from;
        // Just the start is compared with the count, since the clear bit found may lie above it.
        ASSERT_EQ(a.NextBitClear(v), from < count && clear <= kMaxInt) << step << " " << from;
        if (from < count && clear <= kMaxInt) {
          ASSERT_EQ(v, clear);
        }
        int64_t priorClear = int64_t{from} - 1;
        while (priorClear >= 1 && ma.count(static_cast<int32_t>(priorClear))) --priorClear;
        v = from;
        ASSERT_EQ(a.PriorBitClear(v), from > 0 && priorClear >= 1) << step << " " << from;
        if (from > 0 && priorClear >= 1) {
          ASSERT_EQ(v, priorClear);
        }
        int32_t run = 0;
        for (int64_t x = int64_t{from} + 1;
             from >= 0 && x <= count && run < 50 && ma.count(static_cast<int32_t>(x)); ++x) {
          ++run;
        }
        // The methods answer 1 where the model counts no run at all. The limit of 50 matches the
        // bound in the model's loops.
        ASSERT_EQ(a.NextBitsSet(from, 50), std::max(run, 1)) << step << " " << from;
        run = 0;
        for (int64_t x = int64_t{from} - 1; x >= 1 && run < 50 && ma.count(static_cast<int32_t>(x)); --x)
          ++run;
        ASSERT_EQ(a.PriorBitsSet(from, 50), std::max(run, 1)) << step << " " << from;
      }
    }
  }
}

// Walks in rising order step from the leaf of the last find to the next
// leaf of its parent, or past the parent's last entry to the root's next
// one. Strided bits like an index's rows for one key (several per leaf, a
// leaf in most entries, gaps of absent or cleared leaves), walked between
// lookups that move the kept leaf, in roots of every level and in trees
// refilled after their nodes were cleared and kept.
TEST(TCVLSparseBitmapTest, StridedWalksAcrossLeavesAndParents) {
  struct TCase {
    int32_t Level;
    int32_t First, Stride, Last;
  };
  // A stride of 257 is one more than a leaf, so each leaf gets at most one bit and its place moves
  // on by one from leaf to leaf.
  const TCase cases[] = {
      {0, 42, 100, 300000},                    // 2 or 3 bits a leaf, across parents
      {0, kLevel2 - 700, 300, kLevel2 + 900},  // a leaf gap each step, across one parent
      {0, 5, 1000, 3 * kLevel2},               // most entries absent
      {0, kLevel1 - 2000, 257, kLevel1 + 2000},
      {1, 42, 100, kLevel2 * 2 + 5},
      {2, 1, 97, kLevel2},
      {3, 3, 17, kLeaf},
  };
  for (const TCase& c : cases) {
    for (bool minimal : {true, false}) {
      TCVLSparseBitmap b(minimal, false, c.Level);
      b.SetBitCount(kMaxInt);
      // Filled, cleared and filled again with other bits: a tree that keeps
      // its cleared nodes walks past the emptied ones.
      for (int round = 0; round < 3; ++round) {
        // Shifted by 7 per round, so the refill puts its bits at other places in the nodes kept
        // from the round before.
        const int32_t first = c.First + round * 7;
        b.ClearBits();
        // The round before may have ended with a lower count, which would cut the walk short.
        b.SetBitCount(kMaxInt);
        std::vector<int32_t> want;
        for (int64_t v = first; v <= c.Last; v += c.Stride) {
          b.SetBit(static_cast<int32_t>(v));
          // Asks the bitmap itself, so a bit that the root's range refuses would not be expected
          // in the walk.
          if (b.BitSet(static_cast<int32_t>(v))) want.push_back(static_cast<int32_t>(v));
        }
        if (round == 1) {
          // Every other leaf emptied bit by bit.
          std::vector<int32_t> kept;
          for (int32_t v : want) {
            // Numbers the leaves from 0 and empties the odd ones: bits 257 to 512 give 1 and are
            // cleared, bits 1 to 256 give 0 and stay.
            if (((v - 1) / kLeaf) % 2 == 1)
              b.ClearBit(v, false);
            else
              kept.push_back(v);
          }
          want = kept;
        }
        const std::set<int32_t> model(want.begin(), want.end());
        std::vector<int32_t> walked;
        for (int32_t v = 0; b.NextBitSet(v);) {
          walked.push_back(v);
          // A lookup elsewhere between the steps moves the kept leaf.
          const int32_t other = v + 3 * kLeaf;
          if (walked.size() % 5 == 0) {
            ASSERT_EQ(b.BitSet(other), model.count(other) == 1) << other;
          }
        }
        ASSERT_EQ(walked, want) << c.Level << " " << c.First << " " << minimal << " " << round;
        ASSERT_EQ(CheckTree(b.GetRootNode()), static_cast<int32_t>(want.size()));
        // Bounded by the bit count: the walk stops at the last bit below it.
        if (want.size() > 2) {
          // The count becomes the middle bit itself, which still belongs to the walk: with 5 bits
          // the one at index 2 is the limit and 2 + 1 = 3 bits are found.
          b.SetBitCount(want[want.size() / 2]);
          std::vector<int32_t> bounded;
          for (int32_t v = 0; b.NextBitSet(v);) bounded.push_back(v);
          ASSERT_EQ(bounded, std::vector<int32_t>(want.begin(), want.begin() + want.size() / 2 + 1));
        }
      }
    }
  }
}

}  // namespace
}  // namespace cvl
