// The row-lock list: first entry wins, moving an entry between lists,
// lookups of unlocked rows, releasing everything, numbers at both ends.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "storage/cvlrowlocks.h"

namespace cvl {
namespace {

/// A holder of locks (entries freed twice or never show under the
/// sanitizers).
struct TOwner : TCVLBaseObject {};

TEST(RowLocks, AddKeepsTheFirstEntryOfARow) {
  TOwner first, second;
  TCVLRowLocks locks;
  locks.Add(&first, 7, false);
  locks.Add(&second, 7, true);
  EXPECT_EQ(locks.GetCount(), 1);
  TCVLRowLock* entry = nullptr;
  ASSERT_TRUE(locks.Find(7, entry));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetOwner(), &first);
  EXPECT_FALSE(entry->GetKeepTransaction());
}

TEST(RowLocks, DeleteAndAddRowLockMoveTheEntryItself) {
  TOwner owner;
  TCVLRowLocks from, to;
  from.Add(&owner, 42, true);
  TCVLRowLock* entry = nullptr;
  ASSERT_TRUE(from.Find(42, entry));
  from.Delete(42);
  to.AddRowLock(42, entry);
  EXPECT_FALSE(from.Find(42));
  EXPECT_EQ(from.GetCount(), 0);
  TCVLRowLock* moved = nullptr;
  ASSERT_TRUE(to.Find(42, moved));
  EXPECT_EQ(moved, entry);  // the same object, neither freed nor copied
  EXPECT_EQ(moved->GetOwner(), &owner);
  EXPECT_TRUE(moved->GetKeepTransaction());
}

TEST(RowLocks, FindOnAnUnlockedRowAnswersFalseAndNull) {
  TOwner owner;
  TCVLRowLocks locks;
  locks.Add(&owner, 3, false);
  struct TCase {
    int32_t Row;
  };
  for (const TCase& c :
       {TCase{2}, TCase{4}, TCase{0}, TCase{-1}, TCase{std::numeric_limits<int32_t>::max()}}) {
    SCOPED_TRACE(c.Row);
    TCVLRowLock sentinel(&owner, false);
    TCVLRowLock* entry = &sentinel;  // the answer must overwrite it
    EXPECT_FALSE(locks.Find(c.Row, entry));
    EXPECT_EQ(entry, nullptr);
  }
}

TEST(RowLocks, ReleasingWithFindNextAndRemoveVisitsEveryRowInOrder) {
  TOwner owner;
  TCVLRowLocks locks;
  const std::vector<int32_t> rows = {1, 255, 256, 257, 65537, 16777217, std::numeric_limits<int32_t>::max()};
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) locks.Add(&owner, *it, false);
  EXPECT_EQ(locks.GetCount(), static_cast<int32_t>(rows.size()));
  std::vector<int32_t> seen;
  int32_t row = 0;
  TCVLRowLock* entry = nullptr;
  while (locks.FindNext(row, entry)) {
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetOwner(), &owner);
    seen.push_back(row);
    locks.Remove(row);
  }
  EXPECT_EQ(seen, rows);
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(locks.GetCount(), 0);
}

TEST(RowLocks, RemoveAllLeavesNothingToFind) {
  TOwner owner;
  TCVLRowLocks locks;
  for (int32_t row : {5, 900, 70000}) locks.Add(&owner, row, row == 900);
  locks.RemoveAll();
  EXPECT_EQ(locks.GetCount(), 0);
  int32_t row = 0;
  EXPECT_FALSE(locks.FindNext(row));
  EXPECT_EQ(row, 0);
  locks.Add(&owner, 5, false);  // still usable
  EXPECT_TRUE(locks.Find(5));
}

// The count is kept beside the rows, and lookups trust it: after every kind
// of change, in both lists of a move, it matches the rows there.
TEST(RowLocks, TheCountFollowsEveryAddDeleteMoveAndClear) {
  TOwner owner;
  TCVLRowLocks from, to;
  const auto rowsIn = [](const TCVLRowLocks& locks) {
    int32_t rows = 0;
    for (int32_t number = 0; locks.FindNext(number);) ++rows;
    return rows;
  };
  const auto move = [&](int32_t row) {
    TCVLRowLock* entry = nullptr;
    ASSERT_TRUE(from.Find(row, entry));
    from.Delete(row);
    to.AddRowLock(row, entry);
  };
  struct TStep {
    const char* What;
    std::function<void()> Change;
    int32_t From, To;
  };
  const std::vector<TStep> steps = {
      {"add three",
       [&] {
         for (int32_t row : {4, 9, 300}) from.Add(&owner, row, true);
       },
       3, 0},
      {"add again", [&] { from.Add(&owner, 9, false); }, 3, 0},
      {"delete and remove absent rows",
       [&] {
         from.Delete(5);
         from.Remove(6);
         to.Delete(4);
       },
       3, 0},
      {"move one", [&] { move(9); }, 2, 1},
      {"move another", [&] { move(4); }, 1, 2},
      {"store a moved entry again",
       [&] {
         TCVLRowLock* entry = nullptr;
         to.Find(4, entry);
         to.AddRowLock(4, entry);
       },
       1, 2},
      {"remove one", [&] { to.Remove(9); }, 1, 1},
      {"clear", [&] { from.RemoveAll(); }, 0, 1},
      {"add after the clear", [&] { from.Add(&owner, 300, false); }, 1, 1},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Change();
    EXPECT_EQ(from.GetCount(), step.From);
    EXPECT_EQ(rowsIn(from), step.From);
    EXPECT_EQ(to.GetCount(), step.To);
    EXPECT_EQ(rowsIn(to), step.To);
  }
  EXPECT_TRUE(from.Find(300));
  EXPECT_TRUE(to.Find(4));
  EXPECT_FALSE(to.Find(9));
}

// A list of one row keeps it apart from the tree and moves it there when a
// second row comes: random adds, removals, moves between two lists and
// clears, checked against a model of each list (rows, their entries' very
// objects, the count and the order of a walk).
TEST(RowLocks, RandomChangesMatchAModelOfEachList) {
  TOwner owner;
  TCVLRowLocks lists[2];
  std::map<int32_t, TCVLRowLock*> models[2];
  const int32_t rows[] = {1, 2, 255, 256, 257, 70000, std::numeric_limits<int32_t>::max()};
  std::mt19937 random(7);
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  for (int32_t step = 0; step < 4000; ++step) {
    const int32_t side = pick(2);
    TCVLRowLocks& list = lists[side];
    std::map<int32_t, TCVLRowLock*>& model = models[side];
    const int32_t row = rows[pick(7)];
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {
        list.Add(&owner, row, false);
        TCVLRowLock* entry = nullptr;
        ASSERT_TRUE(list.Find(row, entry));
        model.emplace(row, entry);  // a row locked already keeps its entry
        ASSERT_EQ(model[row], entry);
        break;
      }
      case 3:
      case 4:
        list.Remove(row);
        model.erase(row);
        break;
      case 5:
      case 6: {  // moved to the other list, unless that one holds the row
        TCVLRowLock* entry = nullptr;
        if (!list.Find(row, entry) || lists[1 - side].Find(row)) break;
        list.Delete(row);
        model.erase(row);
        lists[1 - side].AddRowLock(row, entry);
        models[1 - side][row] = entry;
        break;
      }
      default:
        if (pick(8) == 0) {
          list.RemoveAll();
          model.clear();
        }
        break;
    }
    for (int32_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(testing::Message() << "step " << step << " list " << i);
      ASSERT_EQ(lists[i].GetCount(), static_cast<int32_t>(models[i].size()));
      std::map<int32_t, TCVLRowLock*> seen;
      TCVLRowLock* entry = nullptr;
      for (int32_t number = 0; lists[i].FindNext(number, entry);) seen[number] = entry;
      ASSERT_EQ(seen, models[i]);
      for (const int32_t number : rows) ASSERT_EQ(lists[i].Find(number), models[i].count(number) > 0);
      int32_t last = std::numeric_limits<int32_t>::max();
      EXPECT_FALSE(lists[i].FindNext(last));
    }
  }
}

TEST(RowLocks, RowNumbersBelowOneAreNeverLocked) {
  TOwner owner;
  TCVLRowLocks locks;
  locks.Add(&owner, 0, false);
  locks.Add(&owner, -5, false);
  EXPECT_EQ(locks.GetCount(), 0);
  auto entry = std::make_unique<TCVLRowLock>(&owner, false);
  locks.AddRowLock(0, entry.get());  // not taken: stays the caller's
  EXPECT_EQ(locks.GetCount(), 0);
}

}  // namespace
}  // namespace cvl
