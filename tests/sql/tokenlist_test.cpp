// The list of a node's members gathered in place: its entries in order,
// read forwards and backwards, across the step from its own room to the
// heap, and its copies. The walks' stack: last in, first out across the
// same step, its top entry changed in place.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sql/cvltokenstack.h"

namespace cvl {
namespace {

TEST(TokenListTest, KeepsItsEntriesInOrderInPlaceAndOnTheHeap) {
  for (const int count : {0, 1, 3, 4, 5, 40}) {
    SCOPED_TRACE(count);
    TCVLTokenList<int, 4> list;
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) {
      list.push_back(i * 7);
      expected.push_back(i * 7);
    }
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), count == 0);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
    EXPECT_EQ(std::vector<int>(list.rbegin(), list.rend()),
              std::vector<int>(expected.rbegin(), expected.rend()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]);
    if (count > 0) {
      EXPECT_EQ(list.front(), 0);
      EXPECT_EQ(list.back(), (count - 1) * 7);
    }

    // A copy holds the same entries and goes its own way.
    TCVLTokenList<int, 4> copy = list;
    copy.push_back(-1);
    EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
    expected.push_back(-1);
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), expected);
    copy = list;
    EXPECT_EQ(copy.size(), list.size());
  }
}

TEST(TokenStackTest, GivesBackItsEntriesLastFirstInPlaceAndOnTheHeap) {
  for (const int count : {0, 1, 3, 4, 5, 9, 40}) {
    SCOPED_TRACE(count);
    TCVLTokenStack<std::pair<int, bool>, 4> stack;
    for (int i = 0; i < count; ++i) {
      stack.emplace_back(i, false);
      ASSERT_EQ(stack.back().first, i);
      // A walk marks its top entry as expanded where it stands.
      stack.back().second = i % 2 == 0;
    }
    ASSERT_EQ(stack.size(), static_cast<size_t>(count));
    for (int i = count - 1; i >= 0; --i) {
      ASSERT_FALSE(stack.empty());
      EXPECT_EQ(stack.back(), std::make_pair(i, i % 2 == 0));
      stack.pop_back();
    }
    EXPECT_TRUE(stack.empty());
    // Pushed again after emptying, across the step once more.
    for (int i = 0; i < 6; ++i) stack.push_back({100 + i, true});
    for (int i = 5; i >= 0; --i) {
      EXPECT_EQ(stack.back().first, 100 + i);
      stack.pop_back();
    }
  }
}

}  // namespace
}  // namespace cvl
