// The indexed local cursor over a table of a local session: walks in the
// order of ascending and descending indexes, Find with and without a
// nearest match, bookmarks and sequence numbers, key ranges and their end
// at an index change, Locate through an index, key buffers, and moves while
// another session changes the table.
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlindexedcursor.h"
#include "cursors/people_support.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "storage/cvlcursorcols.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlindexkey.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::kCode;
using test::kName;
// Column position of Age.
constexpr int32_t kAge = 3;
// Index numbers.
constexpr int32_t kByCode = test::kPeopleKey;  // primary key (type 1)
constexpr int32_t kByName = 1;                 // ordinary, ascending
constexpr int32_t kByAge = 2;                  // ordinary, descending
constexpr int32_t kWords = 3;                  // text index on Name

struct TPerson {
  int32_t Code;
  const char16_t* Name;
  int32_t Age;
};

// Physical order differs from every index order: "Alicia" stands before
// "Alice".
const TPerson kPeople[] = {
    {5, u"Alicia", 30}, {3, u"Carol", 40}, {1, u"Alice", 30}, {4, u"Dave", 25}, {2, u"Bob", 35},
};

/// Sales and People with Age Integer after Name and the indexes above,
/// filled with kPeople.
class IndexedCursor : public test::TSalesPeopleTest {
 protected:
  IndexedCursor() {
    TCVLColumn* age = nullptr;
    CreateSalesPeople(
        [&](TCVLColumns& Columns) { age = &Columns.AddColumn(u"Age", kTypeInteger); },
        [&](TCVLBaseTable& Table) {
          AddIndex(Table, u"ByName", kIndexTypeOrdinary, *Table.GetColumns().GetColumn(kName), false);
          AddIndex(Table, u"ByAge", kIndexTypeOrdinary, *age, true);
          AddIndex(Table, u"Words", kIndexTypeText, *Table.GetColumns().GetColumn(kName), false);
        });
    std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open();
    for (const TPerson& person : kPeople) Insert(*cursor, person);
  }

  static void Insert(TCVLLocalCursor& Cursor, const TPerson& Person) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.InitializeRow(*row);
    row->GetValues().GetItem(kCode)->SetAsInteger(Person.Code);
    row->GetValues().GetItem(kName)->SetAsString(Person.Name);
    row->GetValues().GetItem(kAge)->SetAsInteger(Person.Age);
    row->GetValues().SetModified(true);
    ASSERT_TRUE(Cursor.Insert(*row));
  }

  static int32_t Current(TCVLCursor& Cursor, int32_t Column = kCode) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.GetCurrentRow(*row, false);
    return row->GetValues().GetItem(Column)->GetAsInteger();
  }

  /// The codes of the rows from First forward (or from Last backward).
  static std::vector<int32_t> Walk(TCVLCursor& Cursor, bool Forward = true, int32_t Column = kCode) {
    std::vector<int32_t> values;
    if (Forward)
      Cursor.First();
    else
      Cursor.Last();
    while (!(Forward ? Cursor.GetEOF() : Cursor.GetBOF()) && Cursor.GetRowNumber() != 0) {
      values.push_back(Current(Cursor, Column));
      if (values.size() > 100) break;
      if (Forward)
        Cursor.Next();
      else
        Cursor.Prior();
    }
    return values;
  }

  /// A key of the cursor's active index holding Name.
  static std::unique_ptr<TCVLContainedCursorKeyValues> NameKey(TCVLCursor& Cursor,
                                                               const std::u16string& Name) {
    auto key = std::make_unique<TCVLContainedCursorKeyValues>(Cursor);
    key->SetCount(1);
    key->GetItem(0)->SetAsString(Name);
    return key;
  }
};

TEST_F(IndexedCursor, WalksFollowTheActiveIndexAscendingAndDescendingInBothDirections) {
  struct TCase {
    int32_t Index;
    int32_t Column;
    std::vector<int32_t> Forward;
  };
  const TCase cases[] = {
      {-1, kCode, {5, 3, 1, 4, 2}},          // physical order
      {kByCode, kCode, {1, 2, 3, 4, 5}},     // primary key
      {kByName, kCode, {1, 5, 2, 3, 4}},     // Alice, Alicia, Bob, Carol, Dave
      {kByAge, kAge, {40, 35, 30, 30, 25}},  // descending
  };
  for (const TCase& c : cases) {
    std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(c.Index);
    EXPECT_EQ(cursor->GetActiveIndex(), c.Index);
    EXPECT_EQ(Walk(*cursor, true, c.Column), c.Forward) << "index " << c.Index;
    std::vector<int32_t> backward(c.Forward.rbegin(), c.Forward.rend());
    EXPECT_EQ(Walk(*cursor, false, c.Column), backward) << "index " << c.Index;
    EXPECT_TRUE(cursor->GetBOF());
    EXPECT_EQ(cursor->GetRowCount(), 5);
  }
}

TEST_F(IndexedCursor, AnIndexChangeKeepsTheRowAndGoesOnInTheNewOrder) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByCode);
  cursor->First();
  cursor->Next();  // Code 2, Bob
  cursor->SetActiveIndexName(u"ByName");
  EXPECT_EQ(cursor->GetActiveIndex(), kByName);
  EXPECT_EQ(Current(*cursor), 2);
  cursor->Next();
  EXPECT_EQ(Current(*cursor), 3) << "Carol follows Bob by name";
  cursor->Prior();
  cursor->Prior();
  EXPECT_EQ(Current(*cursor), 5) << "Alicia precedes Bob by name";
}

TEST_F(IndexedCursor, FindWithANearestMatchTakesTheNextKeyAndWithoutOneOnlyAnEqualKey) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByName);
  struct TCase {
    const char16_t* Name;
    bool NearestMatch;
    bool Found;
    int32_t Code;  // the row after the move; 0: none
  };
  const TCase cases[] = {
      {u"Bob", false, true, 2},
      {u"Bob", true, true, 2},
      {u"Ali", true, true, 1},    // a prefix of the last value: the first key it begins
      {u"Ali", false, false, 0},  // no key equals it: a longer one does not count
      {u"Bz", true, false, 3},    // missing: on the next key
      {u"Bz", false, false, 0},
      {u"Zed", true, false, 4},  // beyond the last key: on the last row the search reached
  };
  for (const TCase& c : cases) {
    cursor->First();
    std::unique_ptr<TCVLContainedCursorKeyValues> key = NameKey(*cursor, c.Name);
    EXPECT_EQ(cursor->Find(*key, c.NearestMatch, false), c.Found) << UTF16ToUTF8(c.Name) << c.NearestMatch;
    if (c.Code != 0)
      EXPECT_EQ(Current(*cursor), c.Code) << UTF16ToUTF8(c.Name) << c.NearestMatch;
    else
      EXPECT_TRUE(cursor->GetRowNumber() == 0 || cursor->GetEOF()) << UTF16ToUTF8(c.Name) << c.NearestMatch;
  }
}

TEST_F(IndexedCursor, BookmarksRowValuesAndSequenceNumbersPositionInIndexOrder) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByName);
  cursor->SetToSequenceNumber(3);
  EXPECT_EQ(Current(*cursor), 2) << "the third by name is Bob";

  // The bookmark of Carol's row, read while the cursor stood on it.
  cursor->SetToSequenceNumber(4);
  std::unique_ptr<TCVLCursorRow> carol = cursor->CreateRow(false);
  cursor->GetCurrentRow(*carol, false);
  cursor->First();
  EXPECT_TRUE(cursor->SetToBookmark(carol->GetBookmarkValues()));
  EXPECT_EQ(Current(*cursor), 3);

  cursor->First();
  cursor->SetToRowValues(carol->GetValues());
  EXPECT_EQ(Current(*cursor), 3);

  std::unique_ptr<TCVLContainedCursorKeyValues> missing = NameKey(*cursor, u"Cz");
  EXPECT_FALSE(cursor->SetToBookmark(*missing));
  EXPECT_EQ(Current(*cursor), 4) << "on the nearest key, Dave";

  // Without an index there are no bookmarks.
  std::unique_ptr<TCVLIndexedLocalCursor> physical = Open();
  EXPECT_FALSE(physical->SetToBookmark(*missing));
}

TEST_F(IndexedCursor, ARangeRestrictsTheWalkAndEndsWithAnIndexChange) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByName);
  EXPECT_FALSE(cursor->GetRangeInEffect());
  std::unique_ptr<TCVLContainedCursorKeyValues> bob = NameKey(*cursor, u"Bob");
  cursor->SetRange(*bob, *bob);
  EXPECT_TRUE(cursor->GetRangeInEffect());
  ASSERT_NE(cursor->GetRangeStartValues(), nullptr);
  EXPECT_EQ(cursor->GetRangeStartValues()->GetItem(0)->GetAsString(), u"Bob");
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{2})) << "equal ends: that key alone";
  EXPECT_EQ(cursor->GetRowCount(), 1);
  EXPECT_EQ(Walk(*cursor, false), (std::vector<int32_t>{2}));

  std::unique_ptr<TCVLContainedCursorKeyValues> from = NameKey(*cursor, u"Alicia");
  std::unique_ptr<TCVLContainedCursorKeyValues> to = NameKey(*cursor, u"Carol");
  cursor->SetRange(*from, *to);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{5, 2, 3}));
  std::unique_ptr<TCVLContainedCursorKeyValues> dave = NameKey(*cursor, u"Dave");
  EXPECT_FALSE(cursor->Find(*dave, false, false)) << "outside the range";

  cursor->SetActiveIndex(kByCode);
  EXPECT_FALSE(cursor->GetRangeInEffect());
  EXPECT_EQ(cursor->GetRangeStartValues(), nullptr);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  cursor->SetActiveIndex(kByName);
  cursor->SetRange(*from, *to);
  cursor->CancelRange();
  EXPECT_EQ(Walk(*cursor).size(), 5U);
}

// The sequence range and the user filters stay through an index change;
// only the key range goes.
TEST_F(IndexedCursor, AnIndexChangeEndsTheRangeButKeepsTheSequenceRangeAndFilters) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByCode);
  cursor->SetSequenceRange(2, 4);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(cursor->GetRowCount(), 3);
  const int32_t handle = cursor->CreateFilter(u"Age < 40", false, false, true);
  cursor->ActivateFilter(handle);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{2, 4}));
  auto codeKey = [&](int32_t Code) {
    auto key = std::make_unique<TCVLContainedCursorKeyValues>(*cursor);
    key->SetCount(1);
    key->GetItem(0)->SetAsInteger(Code);
    return key;
  };
  std::unique_ptr<TCVLContainedCursorKeyValues> low = codeKey(3);
  std::unique_ptr<TCVLContainedCursorKeyValues> high = codeKey(5);
  cursor->SetRange(*low, *high);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{4}));
  cursor->SetActiveIndex(kByName);
  // Alicia, Bob and Carol are the second to fourth by name; Carol is 40.
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{5, 2})) << "sequence range (now by name) and filter stay";
  EXPECT_TRUE(cursor->GetRangeInEffect()) << "the sequence range bounds the keys";
  cursor->CancelSequenceRange();
  EXPECT_FALSE(cursor->GetRangeInEffect()) << "the key range went with the index change";
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 5, 2, 4}));
  cursor->DeactivateFilter(handle);
  EXPECT_EQ(Walk(*cursor).size(), 5U);
}

// Without a key range to end, an index change still takes the sequence
// range in the new order at once: a later write of another session (which
// makes the cursor take in the change and build its filter again) changes
// nothing of what the cursor shows.
TEST_F(IndexedCursor, AnIndexChangeTakesTheSequenceRangeInTheNewOrderAtOnce) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByCode);
  cursor->SetSequenceRange(2, 4);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{2, 3, 4}));
  cursor->SetActiveIndex(kByName);
  // Alicia, Bob and Carol are the second to fourth by name.
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{5, 2, 3}));
  EXPECT_EQ(cursor->GetRowCount(), 3);

  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  auto* sales = static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  std::unique_ptr<TCVLIndexedLocalCursor> writer = Open(kByCode, sales);
  writer->Last();
  std::unique_ptr<TCVLCursorRow> row = writer->CreateRow(false);
  writer->GetCurrentRow(*row, true);
  row->GetValues().GetItem(kAge)->SetAsInteger(26);
  row->GetValues().GetRowValue(kAge).SetModified(true);
  row->GetValues().MarkModified();
  ASSERT_TRUE(writer->Update(*row));
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{5, 2, 3})) << "after another session's write";
  cursor->SetActiveIndex(kByAge);
  // By age (descending): Carol 40, Bob 35, Alice 30, Alicia 26, Dave 25.
  EXPECT_EQ(Walk(*cursor, true, kAge), (std::vector<int32_t>{35, 30, 26}));
}

// A filter that keeps fewer than 2 rows in 100 becomes a key range on the
// active index, from the lowest to the highest key of its rows.
TEST_F(IndexedCursor, AFilterKeepingOneRowInAHundredBecomesAKeyRange) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByCode);
  cursor->BeginUpdate();
  for (int32_t code = 6; code <= 100; ++code)
    Insert(*cursor, {code, (u"Person " + UTF8ToUTF16(std::to_string(code))).c_str(), code});
  cursor->EndUpdate();
  ASSERT_EQ(cursor->GetRowCount(), 100);
  struct TCase {
    const char16_t* Filter;
    bool Range;
    std::vector<int32_t> Codes;
  };
  const TCase cases[] = {
      {u"Code = 50", true, {50}},
      {u"Age = 77", true, {77}},  // served by another index, or none
      {u"Code = 50 OR Code = 51", false, {50, 51}},
      {u"Age = 35", false, {2, 35}},
  };
  for (const TCase& c : cases) {
    const int32_t handle = cursor->CreateFilter(c.Filter, false, false, true);
    cursor->ActivateFilter(handle);
    EXPECT_EQ(cursor->GetRangeInEffect(), c.Range) << UTF16ToUTF8(c.Filter);
    if (c.Range) {
      ASSERT_NE(cursor->GetRangeStartValues(), nullptr);
      EXPECT_EQ(cursor->GetRangeStartValues()->GetItem(0)->GetAsInteger(), c.Codes.front());
      EXPECT_EQ(cursor->GetRangeEndValues()->GetItem(0)->GetAsInteger(), c.Codes.back());
    }
    EXPECT_EQ(Walk(*cursor), c.Codes) << UTF16ToUTF8(c.Filter);
    EXPECT_EQ(cursor->GetRowCount(), static_cast<int32_t>(c.Codes.size()));
    cursor->DropFilter(handle);
    EXPECT_FALSE(cursor->GetRangeInEffect());
  }
}

// The key range a filter became goes with the filter: rows written while no
// filter is in effect leave it off, and the next filter makes its own over
// them.
TEST_F(IndexedCursor, AFiltersKeyRangeGoesWithItAndRowsWrittenWithoutFiltersLeaveItOff) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByCode);
  cursor->BeginUpdate();
  for (int32_t code = 6; code <= 100; ++code) Insert(*cursor, {code, u"Someone", code});
  cursor->EndUpdate();
  for (int32_t code = 101; code <= 103; ++code) {
    const std::u16string condition = u"Code = " + UTF8ToUTF16(std::to_string(code - 1));
    const int32_t handle = cursor->CreateFilter(condition, false, false, true);
    cursor->ActivateFilter(handle);
    ASSERT_TRUE(cursor->GetRangeInEffect()) << code;
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{code - 1}));
    cursor->DropFilter(handle);
    EXPECT_FALSE(cursor->GetRangeInEffect()) << code;
    Insert(*cursor, {code, u"Someone", code});
    Insert(*cursor, {code + 100, u"Someone", code});
    EXPECT_FALSE(cursor->GetRangeInEffect()) << code;
    EXPECT_EQ(cursor->GetRowCount(), 2 * code - 100) << code;
    cursor->First();
    EXPECT_EQ(Current(*cursor), 1) << code;
    cursor->Last();
    EXPECT_EQ(Current(*cursor), code + 100) << code;
    cursor->Prior();
    EXPECT_EQ(Current(*cursor), code == 101 ? 101 : code + 99) << code;  // the last round's higher row
  }
}

TEST_F(IndexedCursor, LocateOnAnIndexedColumnSearchesTheIndex) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open();
  std::unique_ptr<TCVLMappedCursorColumns> name = cursor->GetColumnsForNames(u"Name");
  TCVLContainedCursorColumnValues values(*name);
  values.GetItem(0)->SetAsString(u"Ali");
  // The index finds Alice first; a scan in physical order would find
  // Alicia.
  EXPECT_TRUE(cursor->Locate(*name, values, 3, false));
  EXPECT_EQ(Current(*cursor), 1);
  EXPECT_FALSE(cursor->Locate(*name, values, 0, false)) << "a longer key is no match";
  values.GetItem(0)->SetAsString(u"Dave");
  EXPECT_TRUE(cursor->Locate(*name, values, 0, false));
  EXPECT_EQ(Current(*cursor), 4);

  // Located under an active index, the cursor goes on in its order.
  std::unique_ptr<TCVLIndexedLocalCursor> byCode = Open(kByCode);
  values.GetItem(0)->SetAsString(u"Bob");
  EXPECT_TRUE(byCode->Locate(*name, values, 0, false));
  byCode->Next();
  EXPECT_EQ(Current(*byCode), 3);
}

TEST_F(IndexedCursor, KeysCarryTheRowIDOnlyForIndexesOfTypes023) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByCode);
  cursor->First();
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->GetCurrentRow(*row, false);  // Alice, the third row inserted
  const int32_t rowID = row->GetValues().GetItem(0)->GetAsInteger();
  ASSERT_NE(rowID, 0);
  const std::tuple<int32_t, int32_t, std::u16string> cases[] = {
      {kByCode, 0, u"1"}, {kByName, rowID, u"Alice"}, {kByAge, rowID, u"30"}, {kWords, 0, u"Alice"}};
  for (const auto& [index, expected, first] : cases) {
    TCVLContainedIndexKeyValues& key = cursor->SetKeyValues(row->GetValues(), index);
    EXPECT_EQ(key.GetRowID(), expected) << "index " << index;
    EXPECT_EQ(key.GetItem(0)->GetAsString(), first) << "index " << index;
    EXPECT_EQ(&cursor->GetKeyValues(index), &key);
  }
  EXPECT_EQ(&cursor->GetKeyValues(-1), &cursor->GetKeyValues(kByCode)) << "-1: the active index";
}

TEST_F(IndexedCursor, MovesTakeInAnotherSessionsInsertsAndDeletes) {
  std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByName);
  cursor->First();
  cursor->Next();  // Alicia
  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  auto* sales = static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  std::unique_ptr<TCVLIndexedLocalCursor> writer = Open(kByName, sales);
  Insert(*writer, {6, u"Alma", 50});
  std::unique_ptr<TCVLContainedCursorKeyValues> bob = NameKey(*writer, u"Bob");
  ASSERT_TRUE(writer->Find(*bob, false, false));
  std::unique_ptr<TCVLCursorRow> row = writer->CreateRow(false);
  writer->GetCurrentRow(*row, false);
  ASSERT_TRUE(writer->Delete(*row));

  cursor->Next();
  EXPECT_EQ(Current(*cursor), 6) << "inserted after Alicia";
  cursor->Next();
  EXPECT_EQ(Current(*cursor), 3) << "Bob deleted: Carol";
  cursor->Prior();
  cursor->Prior();
  EXPECT_EQ(Current(*cursor), 5);
  EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 5, 6, 3, 4}));
}

// A filter-row event that refuses the row a move lands on makes the cursor
// walk on after the move. The walk's steps give the table's read lock back:
// another process inserts while the cursor stands on the row the event took,
// in the file's order and an index's, forward and backward.
TEST_F(IndexedCursor, AnotherProcessInsertsWhileAFilterRowEventsWalkStandsOnARow) {
  struct TCase {
    int32_t Index;
    bool Forward;
  };
  const TCase cases[] = {{-1, true}, {-1, false}, {kByName, true}, {kByName, false}};
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  test::TChild writer([&](test::TChild& Self) {
    test::TOtherProcessSession other(configPath, u"Sales");
    TCVLIndexedLocalCursor cursor(other.Database->OpenTableManager(u"", u"People", false), u"People", false,
                                  false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    for (int32_t code = 10; code < 10 + static_cast<int32_t>(std::size(cases)); ++code) {
      Self.Report('R');
      Self.AwaitParent();
      cursor.InitializeRow(*row);
      row->GetValues().GetItem(kCode)->SetAsInteger(code);
      row->GetValues().GetItem(kName)->SetAsString(u"Zed");
      row->GetValues().SetModified(true);
      if (!cursor.Insert(*row)) throw std::runtime_error("insert");
      Self.Report('I');
    }
    Self.AwaitParent();
  });
  for (const TCase& c : cases) {
    ASSERT_EQ(writer.AwaitReport(), 'R');
    std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(c.Index);
    const std::vector<int32_t> order = Walk(*cursor, c.Forward);
    ASSERT_GE(order.size(), 2U);
    std::unique_ptr<TCVLCursorRow> filterRow = cursor->CreateRow(false);
    cursor->SetFilterRow(filterRow.get());
    cursor->SetOnFilterRow(
        [&](bool& Accept) { Accept = filterRow->GetValues().GetItem(kCode)->GetAsInteger() != order[0]; });
    if (c.Forward)
      cursor->First();
    else
      cursor->Last();
    EXPECT_EQ(Current(*cursor), order[1]) << "index " << c.Index << (c.Forward ? " forward" : " backward");
    EXPECT_FALSE(
        cursor->GetTableManager().GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked));

    writer.Release();
    pollfd report{writer.ReportHandle(), POLLIN, 0};
    if (::poll(&report, 1, 1000) != 1) {
      writer.Kill();
      FAIL() << "the insert waited for the cursor's read lock";
    }
    ASSERT_EQ(writer.AwaitReport(), 'I');
    EXPECT_EQ(Current(*cursor), order[1]);
  }
  EXPECT_EQ(writer.Join(), 0);
}

// The row a cursor stands on is deleted through another cursor: the next
// move goes to that row's neighbour in its direction and skips none.
TEST_F(IndexedCursor, AMoveFromARowDeletedThroughAnotherCursorGoesToItsNeighbour) {
  // ByName: Alice 1, Alicia 5, Bob 2, Carol 3, Dave 4; 0 stands for EOF or
  // BOF.
  struct TCase {
    TPerson Deleted;
    bool Forward;
    int32_t Expected;
  };
  const TCase cases[] = {
      {{2, u"Bob", 35}, true, 3},
      {{2, u"Bob", 35}, false, 5},
      {{4, u"Dave", 25}, true, 0},
      {{1, u"Alice", 30}, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Deleted.Name) + (c.Forward ? " Next" : " Prior"));
    std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByName);
    std::unique_ptr<TCVLIndexedLocalCursor> writer = Open(kByName);
    std::unique_ptr<TCVLContainedCursorKeyValues> key = NameKey(*cursor, c.Deleted.Name);
    ASSERT_TRUE(cursor->Find(*key, false, false));
    ASSERT_TRUE(writer->Find(*key, false, false));
    std::unique_ptr<TCVLCursorRow> row = writer->CreateRow(false);
    writer->GetCurrentRow(*row, false);
    ASSERT_TRUE(writer->Delete(*row));
    if (c.Forward)
      cursor->Next();
    else
      cursor->Prior();
    if (c.Expected == 0)
      EXPECT_TRUE(c.Forward ? cursor->GetEOF() : cursor->GetBOF());
    else
      EXPECT_EQ(Current(*cursor), c.Expected);
    Insert(*writer, c.Deleted);
  }
}

// A Locate keeps the cursor on the row it found, and the move after it goes
// on from that row in index order, whoever changed the index in between:
// another cursor of this session, another session, another process: rows
// placed on both sides of it and a row before it deleted, then the row it
// stands on deleted.
TEST_F(IndexedCursor, AMoveAfterALocateGoesOnFromTheLocatedRowAfterChanges) {
  // Step 1: Alicia goes, Ba (7) and Bz (8) come; step 2: Carol goes.
  auto change = [](TCVLIndexedLocalCursor& Writer, int32_t Step) {
    auto remove = [&](const std::u16string& Name) {
      std::unique_ptr<TCVLContainedCursorKeyValues> key = NameKey(Writer, Name);
      if (!Writer.Find(*key, false, false)) throw std::runtime_error("find");
      std::unique_ptr<TCVLCursorRow> row = Writer.CreateRow(false);
      Writer.GetCurrentRow(*row, false);
      if (!Writer.Delete(*row)) throw std::runtime_error("delete");
    };
    if (Step == 1) {
      remove(u"Alicia");
      Insert(Writer, {7, u"Ba", 20});
      Insert(Writer, {8, u"Bz", 21});
    } else {
      remove(u"Carol");
    }
  };
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  for (const char* who : {"this session", "another session", "another process"}) {
    SCOPED_TRACE(who);
    if (who[0] != 't') {
      // Back to the five rows for the next writer.
      std::unique_ptr<TCVLIndexedLocalCursor> restore = Open(kByName);
      for (const TPerson& person : {TPerson{7, u"Ba", 20}, TPerson{8, u"Bz", 21}}) {
        std::unique_ptr<TCVLContainedCursorKeyValues> key = NameKey(*restore, person.Name);
        ASSERT_TRUE(restore->Find(*key, false, false));
        std::unique_ptr<TCVLCursorRow> row = restore->CreateRow(false);
        restore->GetCurrentRow(*row, false);
        ASSERT_TRUE(restore->Delete(*row));
      }
      Insert(*restore, {5, u"Alicia", 30});
      Insert(*restore, {3, u"Carol", 40});
    }
    std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(kByName);
    std::unique_ptr<TCVLMappedCursorColumns> name = cursor->GetColumnsForNames(u"Name");
    TCVLContainedCursorColumnValues values(*name);
    auto locate = [&](const std::u16string& Name, int32_t Code) {
      values.GetItem(0)->SetAsString(Name);
      ASSERT_TRUE(cursor->Locate(*name, values, 0, false));
      ASSERT_EQ(Current(*cursor), Code);
    };
    std::unique_ptr<test::TTestLocalSession> session;
    std::unique_ptr<TCVLIndexedLocalCursor> writer;
    std::optional<test::TChild> child;
    if (who[0] == 't') {
      writer = Open(kByName);
    } else if (who[8] == 's') {
      session = Local.AdminSession(u"Other");
      writer = Open(kByName, static_cast<TCVLLocalDatabaseManager*>(
                                 session->OpenDatabase(u"Sales", TCVLLockType::ltShared)));
    } else {
      child.emplace([&](test::TChild& Self) {
        test::TOtherProcessSession admin(configPath, u"Sales");
        TCVLIndexedLocalCursor other(admin.Database->OpenTableManager(u"", u"People", false), u"People",
                                     false, false);
        other.SetActiveIndex(kByName);
        for (int32_t step = 1; step <= 2; ++step) {
          Self.AwaitParent();
          change(other, step);
          Self.Report(static_cast<char>('0' + step));
        }
      });
    }
    auto apply = [&](int32_t Step) {
      if (writer != nullptr) {
        change(*writer, Step);
        return;
      }
      child->Release();
      ASSERT_EQ(child->AwaitReport(), '0' + Step);
    };
    locate(u"Bob", 2);
    apply(1);
    cursor->Next();
    EXPECT_EQ(Current(*cursor), 8) << "Bz follows Bob";
    locate(u"Carol", 3);
    apply(2);
    cursor->Prior();
    EXPECT_EQ(Current(*cursor), 8) << "Carol gone: Bz precedes";
    cursor->Prior();
    EXPECT_EQ(Current(*cursor), 2);
    EXPECT_EQ(Walk(*cursor), (std::vector<int32_t>{1, 7, 2, 8, 4}));
    if (child) {
      EXPECT_EQ(child->Join(), 0);
    }
  }
}

// The database opens a table as an indexed cursor on its primary key, and
// for a query as a cursor in physical order; it frees them at its close.
TEST_F(IndexedCursor, TheFactoryOpensTablesAsIndexedCursorsAndQueryTablesInPhysicalOrder) {
  Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  TCVLCursor* table = Sales->OpenTable(u"", u"People", false, false);
  ASSERT_NE(dynamic_cast<TCVLIndexedLocalCursor*>(table), nullptr);
  EXPECT_EQ(table->GetActiveIndexName(), u"People_PK");
  EXPECT_EQ(Walk(*table), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  TCVLCursor* query = Sales->OpenQueryTable(u"", u"People", true);
  EXPECT_EQ(dynamic_cast<TCVLIndexedLocalCursor*>(query), nullptr);
  EXPECT_EQ(Walk(*query), (std::vector<int32_t>{5, 3, 1, 4, 2}));
  EXPECT_EQ(Sales->GetCursors().FindObject(table->GetHandle()), table);
}

/// People with Alias, compared ignoring case, under an ascending and a
/// descending index. In the order of the exact texts the aliases equal to
/// "AB" ignoring case do not lie together: AC, Ab, [x, aB, ab, b.
class CaseIndexedCursor : public test::TSalesPeopleTest {
 protected:
  static constexpr int32_t kAlias = 3;
  static constexpr int32_t kByAlias = 1;
  static constexpr int32_t kByAliasD = 2;

  CaseIndexedCursor() {
    TCVLColumn* alias = nullptr;
    CreateSalesPeople(
        [&](TCVLColumns& Columns) {
          alias = &Columns.AddColumn(u"Alias", kTypeChar, kSubTypeNone, 10);
          alias->SetIgnoreCase(true);
        },
        [&](TCVLBaseTable& Table) {
          AddIndex(Table, u"ByAlias", kIndexTypeOrdinary, *alias, false);
          AddIndex(Table, u"ByAliasD", kIndexTypeOrdinary, *alias, true);
        });
    std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open();
    const std::pair<int32_t, const char16_t*> people[] = {{1, u"Ab"}, {2, u"AC"}, {3, u"[x"},
                                                          {4, u"ab"}, {5, u"b"},  {6, u"aB"}};
    for (const auto& [code, text] : people) {
      std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
      cursor->InitializeRow(*row);
      row->GetValues().GetItem(kCode)->SetAsInteger(code);
      row->GetValues().GetItem(kAlias)->SetAsString(text);
      row->GetValues().SetModified(true);
      EXPECT_TRUE(cursor->Insert(*row));
    }
  }

  static std::u16string Alias(TCVLCursor& Cursor) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.GetCurrentRow(*row, false);
    return row->GetValues().GetItem(kAlias)->GetAsString();
  }
};

// Locate and Find ignoring case search an index that keeps the exact texts'
// order: they find the first alias in that order equal to the value
// ignoring case, and nothing when none is, in either direction of the
// index.
TEST_F(CaseIndexedCursor, SearchesIgnoringCaseFindTheFirstEqualKeyInTheIndexOrder) {
  struct TCase {
    const char16_t* Value;
    int32_t PartialLength;
    const char16_t* Ascending;  // the alias found, null: none
    const char16_t* Descending;
  };
  const TCase cases[] = {
      {u"ab", 0, u"Ab", u"ab"}, {u"[X", 0, u"[x", u"[x"},     {u"B", 0, u"b", u"b"},
      {u"ac", 0, u"AC", u"AC"}, {u"ad", 0, nullptr, nullptr}, {u"A", 0, nullptr, nullptr},
      {u"a", 1, u"AC", u"ab"},
  };
  std::unique_ptr<TCVLIndexedLocalCursor> physical = Open();
  std::unique_ptr<TCVLMappedCursorColumns> alias = physical->GetColumnsForNames(u"Alias");
  TCVLContainedCursorColumnValues values(*alias);
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Value));
    values.GetItem(0)->SetAsString(c.Value);
    // Locate takes the ascending index, the first that serves it.
    EXPECT_EQ(physical->Locate(*alias, values, c.PartialLength, true), c.Ascending != nullptr);
    if (c.Ascending != nullptr) {
      EXPECT_EQ(Alias(*physical), c.Ascending);
    }
    if (c.PartialLength != 0) continue;
    for (const int32_t index : {kByAlias, kByAliasD}) {
      std::unique_ptr<TCVLIndexedLocalCursor> cursor = Open(index);
      const char16_t* expected = index == kByAlias ? c.Ascending : c.Descending;
      auto key = std::make_unique<TCVLContainedCursorKeyValues>(*cursor);
      key->SetCount(1);
      key->GetItem(0)->SetAsString(c.Value);
      cursor->First();
      EXPECT_EQ(cursor->Find(*key, false, true), expected != nullptr) << index;
      if (expected != nullptr) {
        EXPECT_EQ(Alias(*cursor), expected) << index;
      } else {
        EXPECT_TRUE(cursor->GetRowNumber() == 0 || cursor->GetEOF()) << index;
      }
      // With a nearest match the whole value is a prefix; these begin no
      // other alias.
      if (expected == nullptr) continue;
      cursor->First();
      EXPECT_TRUE(cursor->Find(*key, true, true)) << index;
      EXPECT_EQ(Alias(*cursor), expected) << index;
    }
  }
}

}  // namespace
}  // namespace cvl
