// The row-lock list: first entry wins, moving an entry between lists,
// lookups of unlocked rows, releasing everything, numbers at both ends.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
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
