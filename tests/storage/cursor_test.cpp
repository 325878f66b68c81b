// The abstract cursor's shared work: a new cursor's state, the active index
// and its bookmark columns, column selections, moving off rows the filter
// rejects, comparing the current row, index choice for columns, keys, row
// locks, cloning the current row, and its two errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cursor_support.h"
#include "foundation/cvlerror.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TTestCursor;
using test::TTestRow;

// The names come back in selection order, so the comparisons that use this check the order of the
// columns as well as which ones are present.
std::vector<std::u16string> Names(const TCVLCursorColumns& Columns) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < Columns.GetCount(); ++i) names.push_back(Columns.GetCursorColumn(i)->GetName());
  return names;
}

TEST(Cursor, NewCursorState) {
  TTestCursor cursor;
  // The qualified call bypasses the override in TTestCursor, which answers from its own Active
  // field, and so reads the state kept by the base class.
  EXPECT_EQ(cursor.TCVLCursor::GetActiveIndex(), -1);
  EXPECT_EQ(cursor.GetRowsToRead(), 1);
  EXPECT_EQ(cursor.GetRowLocks().GetCount(), 0);
  EXPECT_EQ(Names(cursor.GetCursorColumns()),
            (std::vector<std::u16string>{u"A", u"T", u"B"}));  // __RowID hidden
  // Cursor positions and table positions differ by one here: the hidden row identifier takes table
  // position 0 but no cursor column, so T is cursor column 1 and table column 2.
  EXPECT_EQ(cursor.GetCursorColumns().GetCursorColumn(1)->GetSourceColumn(),
            cursor.GetColumns().GetColumn(2));
}

TEST(Cursor, ErrorsNameTheCursor) {
  TTestCursor readOnly(true);
  // The message carries the cursor's name, Things, which the TTestCursor constructor hands to its
  // base.
  ExpectEngineError(
      [&] { readOnly.CheckUpdateable(); }, 1000,
      u"An error occurred with the cursor Things (An attempt was made to update a read-only cursor)");
  TTestCursor writable;
  // Must return without throwing; an exception here would fail the test.
  writable.CheckUpdateable();
  ExpectEngineError([&] { writable.FilterError(u"bad"); }, 1001, u"A filter error occurred (bad)");
}

TEST(Cursor, SetActiveIndexChangesOnlyForAnotherValidNumber) {
  TTestCursor cursor;
  cursor.AddIndex(u"ByA", kIndexTypeOrdinary, {1});
  cursor.AddIndex(u"Key", kIndexTypePrimaryKey, {0});
  cursor.Rows = {{1, u"x", {}}};
  cursor.Start(0);
  // The filter row is registered before an index is chosen, so each change of index has to rebuild
  // the bookmark values of a row that already exists.
  auto filterRow = cursor.CreateRow(false);
  cursor.SetFilterRow(filterRow.get());

  cursor.SetActiveIndex(1);
  EXPECT_EQ(cursor.GetActiveIndex(), 1);
  EXPECT_EQ(cursor.GetActiveIndexName(), u"Key");
  // A primary key identifies the row by itself, so the bookmark needs no separate row identifier.
  EXPECT_FALSE(cursor.GetBookmarkRowID());
  ASSERT_EQ(filterRow->GetBookmarkValues().GetCount(), 1);
  // This compares pointers: the bookmark entry is the very value object of the row, not a copy, so
  // a change to the row's value shows in the bookmark too.
  EXPECT_EQ(filterRow->GetBookmarkValues().GetItem(0), filterRow->GetValues().GetItem(0));

  struct TCase {
    int32_t Value;
  };
  // With two indexes the valid numbers are 0 and 1. The cases are the index already active, one
  // below the range, the first number past it and one far past it; each must leave the number, the
  // name and the bookmark flag as they were.
  for (const TCase& c : {TCase{1}, TCase{-1}, TCase{2}, TCase{99}}) {
    SCOPED_TRACE(c.Value);
    cursor.SetActiveIndex(c.Value);
    EXPECT_EQ(cursor.GetActiveIndex(), 1);
    EXPECT_EQ(cursor.GetActiveIndexName(), u"Key");
    EXPECT_FALSE(cursor.GetBookmarkRowID());
  }
  cursor.SetActiveIndex(0);
  // ByA is an ordinary index whose values may repeat, so the row identifier now has to complete
  // the bookmark. It is reported by this flag and not counted among the bookmark columns, which
  // hold A alone.
  EXPECT_TRUE(cursor.GetBookmarkRowID());
  EXPECT_EQ(cursor.GetBookmarkColumns().GetCount(), 1);
  EXPECT_EQ(cursor.GetBookmarkColumns().GetBookmarkColumn(0)->GetSourceColumn(),
            cursor.GetColumns().GetColumn(1));
  // The filter row's bookmark values follow the new index.
  ASSERT_EQ(filterRow->GetBookmarkValues().GetCount(), 1);
  EXPECT_EQ(filterRow->GetBookmarkValues().GetItem(0), filterRow->GetValues().GetItem(1));
}

TEST(Cursor, AnEmptyIndexNameChoosesThePrimaryKeyThenAPlainIndex) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Types;
    // The expected index number, where -1 stands for no candidate.
    int32_t Expected;
  };
  // In the first case the ordinary index comes first, yet the primary key at 1 wins, so kind goes
  // before position. In the second the unique index at 0 is passed over for the ordinary one at 1.
  const TCase cases[] = {
      {"plain and primary key", {kIndexTypeOrdinary, kIndexTypePrimaryKey}, 1},
      {"plain only", {kIndexTypeUnique, kIndexTypeOrdinary}, 1},
      {"neither", {kIndexTypeUnique, kIndexTypeText}, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestCursor cursor;
    // The indexes are named I0, I1 by position. A text index is put on T, the others on the
    // integer A.
    for (size_t i = 0; i < c.Types.size(); ++i)
      cursor.AddIndex(u"I" + std::u16string(1, static_cast<char16_t>(u'0' + i)), c.Types[i],
                      {c.Types[i] == kIndexTypeText ? 2 : 1});
    cursor.SetActiveIndexName(u"I0");  // a name first, so that "" differs
    cursor.SetActiveIndexName(u"");
    // Without a candidate the empty name changes nothing, so index 0, chosen by name just before,
    // stays active.
    EXPECT_EQ(cursor.GetActiveIndex(), c.Expected == -1 ? 0 : c.Expected);
  }
  TTestCursor cursor;
  // A name that matches no index is an error, unlike the empty name.
  EXPECT_THROW(cursor.SetActiveIndexName(u"Missing"), ECVLException);
}

TEST(Cursor, ColumnSelectionsByNamesAndByIndex) {
  TTestCursor cursor;
  // The single-string form splits at the semicolon and drops the blank before A. The result
  // follows the order of the names given, not that of the table.
  auto byNames = cursor.GetColumnsForNames(u"T; A");
  EXPECT_EQ(Names(*byNames), (std::vector<std::u16string>{u"T", u"A"}));
  EXPECT_THROW(cursor.GetColumnsForNames(u"A;Nope"), ECVLException);  // the selection is freed (sanitizers)
  EXPECT_THROW(cursor.GetColumnsForNames(std::vector<std::u16string>{u" A"}), ECVLException);  // no stripping
  EXPECT_EQ(cursor.GetColumnsForActiveIndex()->GetCount(), 0);                                 // no index
  // The index lists T before A, the reverse of the cursor's columns, so the expected names show
  // that the index order is kept.
  cursor.AddIndex(u"TA", kIndexTypeUnique, {2, 1});
  cursor.SetActiveIndex(0);
  EXPECT_EQ(Names(*cursor.GetColumnsForActiveIndex()), (std::vector<std::u16string>{u"T", u"A"}));
  EXPECT_EQ(Names(*cursor.GetColumnsForIndex(0)), (std::vector<std::u16string>{u"T", u"A"}));
}

// A result may show a column under another name and another column under
// that name: an index's selection takes the cursor column that shows each
// indexed column, and a column that none shows is an error.
TEST(Cursor, AnIndexSelectionTakesTheColumnsThatShowTheIndexedOnes) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::u16string, int32_t>> Shown;  // name, column position
    std::vector<int32_t> Indexed;
    std::vector<std::u16string> Expected;  // empty: not found
  };
  // Matching goes by source column, not by name. With T shown as A and A shown as Label, an index
  // on table column 1 must yield Label; a search for the name A would pick the column that shows
  // T.
  const TCase cases[] = {
      {"alias named like another column", {{u"A", 2}, {u"Label", 1}}, {2}, {u"A"}},
      {"alias of the indexed column", {{u"A", 2}, {u"Label", 1}}, {1}, {u"Label"}},
      {"both", {{u"A", 2}, {u"Label", 1}}, {1, 2}, {u"Label", u"A"}},
      {"indexed column not shown", {{u"A", 2}}, {1}, {}},
      {"own names", {{u"A", 1}, {u"T", 2}}, {2, 1}, {u"T", u"A"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestCursor cursor;
    // Drops the default mapping made by the constructor, so that the cursor shows just the columns
    // of the case.
    cursor.GetCursorColumns().Clear();
    for (const auto& [name, position] : c.Shown) {
      auto column = std::make_unique<TCVLCursorColumn>(nullptr, nullptr);
      column->SetSourceColumn(cursor.GetColumns().GetColumn(position));
      column->SetName(name);
      cursor.GetCursorColumns().Add(column.release());
    }
    cursor.AddIndex(u"I", kIndexTypeOrdinary, c.Indexed);
    // An empty expectation marks the case that must throw, here an index on A while only T is
    // shown.
    if (c.Expected.empty())
      EXPECT_THROW(cursor.GetColumnsForIndex(0), ECVLException);
    else
      EXPECT_EQ(Names(*cursor.GetColumnsForIndex(0)), c.Expected);
  }
}

TEST(Cursor, MappedSelectionStreamsPositions) {
  TTestCursor cursor;
  auto selection = cursor.GetColumnsForNames(u"B;A");  // positions 2 and 0
  TCVLMemoryStream stream(1);
  selection->Save(stream, false);
  // Little-endian 32-bit integers: the count 2, then the cursor positions 2 for B and 0 for A.
  // Positions refer to the cursor's columns, so the stream has meaning only for a cursor with the
  // same column layout.
  EXPECT_EQ(test::Bytes(stream), (std::vector<uint8_t>{2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  TCVLMappedCursorColumns loaded(cursor.GetCursorColumns());
  stream.SetPosition(0);
  loaded.Load(stream);
  EXPECT_EQ(Names(loaded), (std::vector<std::u16string>{u"B", u"A"}));
  // Three bad streams: one entry with position 3, where the cursor has positions 0 to 2; a count
  // of 65535 with no entries after it; and a single byte, too short to hold a count.
  for (const std::vector<uint8_t>& hostile :
       {std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0}, std::vector<uint8_t>{0xFF, 0xFF, 0, 0},
        std::vector<uint8_t>{1}}) {
    TCVLMemoryStream bad(1);
    bad.Write(hostile.data(), static_cast<int32_t>(hostile.size()));
    bad.SetPosition(0);
    EXPECT_THROW(loaded.Load(bad), ECVLException);
  }
}

TEST(Cursor, ValidateFilteredPositionMovesOffRejectedRows) {
  struct TCase {
    const char* Name;
    int32_t Start;
    std::vector<int32_t> Accepted;  // values of A the filter accepts
    // 1 searches forward first, 2 backward first.
    int32_t Direction;
    // True only if the starting row was itself accepted; a successful move to another row still
    // answers false.
    bool Answer;
    int32_t End;
    bool Bof, Eof;
  };
  // Row values are one above their positions. Third case: from position 2 forward, the value 4 is
  // rejected and the end is reached, so the search turns back and stops at position 0 with Eof
  // set. The fourth mirrors this and ends at 3 with Bof set. If neither direction finds a row,
  // both flags are set.
  const TCase cases[] = {
      {"current row accepted", 2, {3}, 1, true, 2, false, false},
      {"forward to a later row", 1, {4}, 1, false, 3, false, false},
      {"forward, only an earlier row accepted", 2, {1}, 1, false, 0, false, true},
      {"backward, only a later row accepted", 2, {4}, 2, false, 3, true, false},
      {"no row accepted", 1, {}, 1, false, 0, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestCursor cursor;
    cursor.Rows = {{1, u"a", {}}, {2, u"b", {}}, {3, u"c", {}}, {4, u"d", {}}};
    cursor.Start(c.Start);
    auto filterRow = cursor.CreateRow(false);
    cursor.SetFilterRow(filterRow.get());
    // The handler looks only at the filter row, so the cursor must load each candidate into it
    // before asking. A stale filter row would judge the wrong record.
    cursor.SetOnFilterRow([&](bool& Accept) {
      const int32_t a = filterRow->GetValues().GetItem(1)->GetAsInteger();
      Accept = std::find(c.Accepted.begin(), c.Accepted.end(), a) != c.Accepted.end();
    });
    EXPECT_EQ(cursor.ValidateFilteredPosition(c.Direction), c.Answer);
    EXPECT_EQ(cursor.Position, c.End);
    EXPECT_EQ(cursor.GetBoF(), c.Bof);
    EXPECT_EQ(cursor.GetEoF(), c.Eof);
  }
}

TEST(Cursor, ValidateRowValuesComparesTheCurrentRow) {
  TTestCursor cursor;
  cursor.ValidatePosition();  // no rows: both flags
  auto columns = cursor.GetColumnsForNames(u"A;T");
  TCVLContainedCursorColumnValues search(cursor.GetCursorColumns());
  TCVLValues values(1);
  EXPECT_FALSE(cursor.ValidateRowValues(*columns, values, 0, false));
  // With both flags set the answer is false before a row is fetched; InternalGetCurrentRow would
  // otherwise have counted.
  EXPECT_EQ(cursor.Fetches, 0);  // nothing read

  cursor.Rows = {{7, u"Hello", {}}};
  cursor.Start(0);
  cursor.Bof = cursor.Eof = false;
  // The earlier call saw an empty cursor, so the position is validated again now that there is a
  // row.
  cursor.ValidatePosition();
  auto a = std::make_unique<TCVLContainedValue>(1);
  a->SetDataType(kTypeInteger);
  a->SetAsInteger(7);
  auto t = std::make_unique<TCVLContainedValue>(1);
  t->SetDataType(kTypeChar);
  t->SetAsString(u"Help");
  values.Add(a.release());
  values.Add(t.release());
  // A partial length of 3 compares only the start of the text, where Help and Hello agree; A must
  // still equal 7. A length of 0 turns this off, and the whole texts differ.
  EXPECT_TRUE(cursor.ValidateRowValues(*columns, values, 3, false));   // "Hel"
  EXPECT_FALSE(cursor.ValidateRowValues(*columns, values, 0, false));  // whole text
  EXPECT_EQ(search.GetCount(), 3);
  EXPECT_EQ(search.GetItem(1)->GetDataType(), kTypeChar);
}

TEST(Cursor, GetIndexForColumnsSkipsTextIndexesAndOtherCaseRules) {
  TTestCursor cursor;
  // Added first, so a choice by column alone would return it.
  cursor.AddIndex(u"Words", kIndexTypeText, {2});
  cursor.AddIndex(u"Cased", kIndexTypeOrdinary, {2, 1});
  cursor.AddIndex(u"Uncased", kIndexTypeOrdinary, {2}, true);
  auto t = cursor.GetColumnsForNames(u"T");
  TCVLIndex* sensitive = cursor.GetIndexForColumns(*t, false);
  ASSERT_NE(sensitive, nullptr);
  // Cased also holds A, so the wanted columns need only be the leading ones of the index.
  EXPECT_EQ(sensitive->GetName(), u"Cased");
  TCVLIndex* insensitive = cursor.GetIndexForColumns(*t, true);
  ASSERT_NE(insensitive, nullptr);
  EXPECT_EQ(insensitive->GetName(), u"Uncased");
  auto ta = cursor.GetColumnsForNames(u"T;A");
  // Cased covers T and A but heeds case, and Uncased ignores case but ends after T, so neither
  // qualifies.
  EXPECT_EQ(cursor.GetIndexForColumns(*ta, true), nullptr);  // Uncased is too short
  auto at = cursor.GetColumnsForNames(u"A;T");
  EXPECT_EQ(cursor.GetIndexForColumns(*at, false), nullptr);  // order counts
}

TEST(Cursor, KeysPartialLengthAndRowIDs) {
  TTestCursor cursor;
  cursor.AddIndex(u"TA", kIndexTypeUnique, {2, 1});
  cursor.AddIndex(u"Key", kIndexTypePrimaryKey, {1});
  cursor.Rows = {{7, u"Hello", {}}};
  cursor.Start(0);
  auto row = cursor.CreateRow(false);
  cursor.GetCurrentRow(*row, false);
  // A count of -1 asks for the full key of the active index. With none active the key stays empty.
  cursor.PopulateKey(*row, -1);  // no active index
  EXPECT_EQ(row->GetKeyValues().GetCount(), 0);
  cursor.SetActiveIndex(0);
  cursor.PopulateKey(*row, 1);
  ASSERT_EQ(row->GetKeyValues().GetCount(), 1);
  // The key shares the row's value object, as the bookmark values do.
  EXPECT_EQ(row->GetKeyValues().GetItem(0), row->GetValues().GetItem(2));
  EXPECT_EQ(cursor.GetPartialLength(row->GetKeyValues()), 5);  // "Hello"
  cursor.PopulateKey(*row, -1);
  EXPECT_EQ(row->GetKeyValues().GetCount(), 2);
  // The key is now T followed by A. The integer comes last, so there is no partial length even
  // though T is still text.
  EXPECT_EQ(cursor.GetPartialLength(row->GetKeyValues()), 0);  // A is no text
  EXPECT_EQ(row->GetKeyValues().GetRowID(), 1);
  cursor.SetActiveIndex(1);
  // The key is not populated again: the same object answers differently once the active index is a
  // primary key.
  EXPECT_EQ(row->GetKeyValues().GetRowID(), 0);  // primary key, whatever the row holds
  TCVLContainedCursorKeyValues keys(cursor);
  ASSERT_EQ(keys.GetCount(), 1);
  EXPECT_EQ(keys.GetItem(0)->GetDataType(), kTypeInteger);
  keys.SetRowID(9);
  // This key keeps an identifier of its own, so the one set is returned even while the primary key
  // is active.
  EXPECT_EQ(keys.GetRowID(), 9);
}

TEST(Cursor, RowLocksAreRecordedPerRow) {
  TTestCursor cursor;
  cursor.Rows = {{1, u"a", {}}, {2, u"b", {}}};
  cursor.Start(1);
  auto row = cursor.CreateRow(false);
  cursor.GetCurrentRow(*row, false);
  EXPECT_FALSE(cursor.GetRowLocked());
  cursor.LockRow(*row, 0, 0);
  EXPECT_TRUE(cursor.GetRowLocked());
  TCVLRowLock* entry = nullptr;
  // Locks are found by row number, which counts from 1: position 1 is row 2.
  ASSERT_TRUE(cursor.GetRowLocks().Find(2, entry));
  EXPECT_EQ(entry->GetOwner(), &cursor);
  EXPECT_TRUE(entry->GetKeepTransaction());
  cursor.UnlockRow(*row);
  EXPECT_FALSE(cursor.GetRowLocked());
  // Locked again so that UnlockAllRows has an entry to remove.
  cursor.LockRow(*row, 0, 0);
  cursor.UnlockAllRows();
  EXPECT_EQ(cursor.GetRowLocks().GetCount(), 0);
}

TEST(Cursor, CloneCurrentRowMakesANewRowWithItsContents) {
  TTestCursor cursor;
  cursor.Rows = {{1, u"a", {}}, {2, u"b", {5, 6, 7}}};
  cursor.Start(1);
  auto clone = cursor.CreateRow(false);
  cursor.CloneCurrentRow(*clone);
  // The stored row has number 2 and update counter 5; the clone starts at 0 for both, like a row
  // not yet stored. Its row identifier is cleared as well, while A keeps its value 2.
  EXPECT_EQ(clone->GetNumber(), 0);
  EXPECT_EQ(clone->GetUpdateCounter(), 0);
  EXPECT_EQ(clone->GetValues().GetItem(0)->GetAsInteger(), 0);
  EXPECT_EQ(clone->GetValues().GetItem(1)->GetAsInteger(), 2);
  // The values are marked modified because a new row has to be written in full, not just where it
  // differs from its source.
  for (int32_t i = 0; i < clone->GetValues().GetCount(); ++i)
    EXPECT_TRUE(clone->GetValues().GetRowValue(i).GetModified());
  EXPECT_TRUE(clone->GetValues().GetModified());
  // The content was read while the row was the stored one's.
  EXPECT_EQ(cursor.Blobs.Reads, 1);
  // Version 3 is what the stored row reports, so the BLOB was loaded before the clone's own fields
  // were reset.
  EXPECT_EQ(cursor.Blobs.Versions, std::vector<int32_t>{3});
  EXPECT_EQ(clone->GetValues().GetItem(3)->GetAsBytes(), (TCVLBytes{5, 6, 7}));
  // Asking for the bytes caused no second read; the clone already holds the content and no longer
  // depends on the source's BLOB chain.
  EXPECT_EQ(cursor.Blobs.Reads, 1);
}

}  // namespace
}  // namespace cvl
