// The navigator's position rule over a scripted set of rows: which rows are
// valid, which report changes, where the walk ends and how the flags stand.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "storage/cvlnavigate.h"

namespace cvl {
namespace {

/// Rows 1 to Count in order.
class TScriptedNavigator : public TCVLNavigator {
 public:
  int32_t Count = 0;
  int32_t Position = 0;
  std::set<int32_t> Valid;          // rows RowValid accepts
  std::set<int32_t> ChangedAt;      // rows whose RowValid reports changes once (answering false)
  std::set<int32_t> MoveChangesAt;  // a move onto these rows reports changes
  bool Cleared = false;
  bool Reenter = false;  // RowValid calls ValidatePosition again
  std::vector<int32_t> Asked;

  void Start(int32_t Row, bool Bof, bool Eof) {
    Position = Row;
    SetBOF(Bof);
    SetEOF(Eof);
  }
  int32_t GetRowCount() override { return Count; }
  void ClearActiveRow() override { Cleared = true; }
  int32_t GetRowNumber() override { return Position; }
  bool RowValid(int32_t RowNumber, int32_t, bool& FoundChanges) override {
    Asked.push_back(RowNumber);
    if (Reenter) {
      bool ignored = false;
      ValidatePosition(1, ignored);  // must return at once
    }
    FoundChanges = ChangedAt.erase(RowNumber) != 0;  // reported once
    return !FoundChanges && Valid.count(RowNumber) != 0;
  }
  int32_t Search(TCVLValues&, int32_t, bool, bool&) override { return 0; }
  bool GotoNumber(int32_t, int32_t, bool&) override { return false; }
  void GotoSequenceNumber(int32_t, bool&) override {}
  // Moving past either end sets that end's flag and stays on the last row.
  bool Next(bool& FoundChanges) override {
    if (Position >= Count) {
      SetEOF(true);
    } else {
      ++Position;
      SetBOF(false);
    }
    FoundChanges = MoveChangesAt.count(Position) != 0;
    return true;
  }
  bool Prior(bool& FoundChanges) override {
    if (Position <= 1) {
      SetBOF(true);
    } else {
      --Position;
      SetEOF(false);
    }
    FoundChanges = MoveChangesAt.count(Position) != 0;
    return true;
  }
};

struct TCase {
  const char* Name;
  int32_t Count;
  int32_t Start;
  bool StartBof;
  std::set<int32_t> Valid;
  std::set<int32_t> ChangedAt;
  std::set<int32_t> MoveChangesAt;
  int32_t Direction;
  // Expected
  int32_t EndRow;
  bool Bof;
  bool Eof;
  bool Cleared;
  bool FoundChanges;
};

TEST(Navigator, ValidatePositionWalksAndSetsTheFlags) {
  const TCase cases[] = {
      {"current row valid", 5, 3, false, {3}, {}, {}, 1, 3, false, false, false, false},
      {"forward to a later valid row", 5, 2, false, {4}, {}, {}, 1, 4, false, false, false, false},
      // The end reached: back to the earlier valid row, EOF set, BOF as before.
      {"forward, only an earlier row valid", 5, 3, false, {2}, {}, {}, 1, 2, false, true, false, false},
      {"forward, only an earlier row valid, BOF kept",
       5,
       3,
       true,
       {2},
       {},
       {},
       0,
       2,
       true,
       true,
       false,
       false},
      {"backward to an earlier valid row", 5, 4, false, {2}, {}, {}, 2, 2, false, false, false, false},
      {"backward, only a later row valid", 5, 3, false, {5}, {}, {}, 2, 5, true, false, false, false},
      {"no valid row", 4, 2, false, {}, {}, {}, 1, 1, true, true, true, false},
      {"no rows", 0, 0, false, {}, {}, {}, 1, 0, true, true, true, false},
      // Changes in the forward walk switch to the backward walk at once.
      {"changes switch direction", 5, 3, false, {1}, {3}, {}, 1, 1, false, true, false, false},
      // Changes again in the backward walk: no current row.
      {"changes in both walks", 5, 3, false, {1}, {3, 2}, {}, 1, 2, true, true, true, false},
      // A move that reports changes ends the walk where it stands.
      {"a move reports changes", 5, 2, false, {5}, {}, {3}, 1, 3, false, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedNavigator nav;
    nav.Count = c.Count;
    nav.Valid = c.Valid;
    nav.ChangedAt = c.ChangedAt;
    nav.MoveChangesAt = c.MoveChangesAt;
    nav.Start(c.Start, c.StartBof, false);
    bool found = false;
    nav.ValidatePosition(c.Direction, found);
    EXPECT_EQ(nav.Cleared, c.Cleared);
    EXPECT_EQ(nav.GetBoF(), c.Bof);
    EXPECT_EQ(nav.GetEoF(), c.Eof);
    EXPECT_EQ(found, c.FoundChanges);
    if (!c.Cleared) {
      EXPECT_EQ(nav.GetRowNumber(), c.EndRow);
    }
  }
}

TEST(Navigator, ValidatePositionCalledFromRowValidReturnsAtOnce) {
  TScriptedNavigator nav;
  nav.Count = 3;
  nav.Valid = {2};
  nav.Reenter = true;
  nav.Start(1, false, false);
  bool found = false;
  nav.ValidatePosition(1, found);
  EXPECT_EQ(nav.GetRowNumber(), 2);
  // Rows 1 and 2 were asked once each: the inner calls did no walk.
  EXPECT_EQ(nav.Asked, (std::vector<int32_t>{1, 2}));
}

TEST(Navigator, BaseAnswersOfTheOptionalOperations) {
  TScriptedNavigator nav;
  bool found = true;
  EXPECT_TRUE(nav.TCVLNavigator::RowValid(1, 1, found));
  EXPECT_FALSE(found);
  EXPECT_EQ(nav.TCVLNavigator::GetReadAhead(1, 1, 64), 1);
  EXPECT_TRUE(nav.TCVLNavigator::First(found));
  EXPECT_TRUE(nav.TCVLNavigator::Last(found));
}

}  // namespace
}  // namespace cvl
