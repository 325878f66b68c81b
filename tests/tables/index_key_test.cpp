// Index keys: the stored slots, the key's entry fields and moves, the row
// search within a key, and the ordering of key value lists.
#include <gtest/gtest.h>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlendian.h"
#include "index_support.h"

namespace cvl::test {
namespace {

// The slots of a key: VarChar cut to the column, Char padded with blanks,
// NULL as presence flag 0 whatever follows, in both character sets.
TEST(IndexKey, SlotsHoldTheIndexFormOfEachValue) {
  for (const int32_t charset : {0, 1}) {
    SCOPED_TRACE(charset);
    TIndexCheckTable table(charset, 1024);
    table.AddIndex(u"VC", kIndexTypeOrdinary, {u"V", u"C", u"F"});
    table.SetActive(u"VC");
    TCVLIndexPage page(table);
    TCVLIndexKey key(charset, table.GetActiveIndex());
    const int32_t width = charset == 1 ? 2 : 1;
    // V: flag, count, 6 characters; C: flag, 3 characters; F: flag, 8 bytes.
    EXPECT_EQ(key.GetKeySize(), (1 + 2 + 6 * width) + (1 + 3 * width) + 9);
    TCVLContainedIndexKeyValues values(charset, table.GetActiveIndex());
    values.GetItem(0)->SetAsString(u"abcdefgh");  // contained values cut too
    values.GetItem(1)->SetAsString(u"x");
    values.GetItem(2)->SetAsDouble(2.5);
    values.SetRowID(4);
    page.InsertKey(values, 9, key);
    const uint8_t* slot = page.Memory() + page.GetHeaderSize();
    EXPECT_EQ(slot[0], 1);
    EXPECT_EQ(LoadLE<uint16_t>(slot + 1), 6);
    EXPECT_EQ(key.GetItem(0)->GetAsString(), u"abcdef");
    EXPECT_EQ(key.GetItem(0)->GetLength(), 6);
    EXPECT_EQ(key.GetItem(1)->GetAsString(), u"x  ");
    EXPECT_EQ(key.GetItem(1)->GetLength(), 3);
    EXPECT_EQ(slot[1 + 2 + 6 * width + 1 + width], ' ');  // the first blank
    EXPECT_EQ(key.GetItem(2)->GetAsDouble(), 2.5);
    // A longer text written into the key itself is cut as well.
    key.GetItem(0)->SetAsString(u"uvwxyz12");
    EXPECT_EQ(key.GetItem(0)->GetAsString(), u"uvwxyz");
    // NULL: flag 0, the bytes after it do not matter.
    key.GetItem(2)->SetAsNull(true);
    EXPECT_EQ(slot[1 + 2 + 6 * width + 1 + 3 * width], 0);
    EXPECT_TRUE(key.GetItem(2)->GetNull());
    EXPECT_TRUE(key.AnyNull(3));
    EXPECT_FALSE(key.AllNull(3));
    EXPECT_FALSE(key.AnyNull(0));
    EXPECT_TRUE(key.AllNull(0));
  }
}

// A new entry's numbers and texts go straight into their slots: the bytes are those
// the general assignment leaves, over a slot that held a value, NULL or a
// damaged presence flag, next to values that take the general way.
TEST(IndexKey, AnEntryAssignedStraightIntoItsSlotsHasTheGeneralBytes) {
  TIndexCheckTable table(1, 1024);
  table.Column(u"B", kTypeBoolean);
  table.Column(u"S", kTypeSmallInt);
  table.Column(u"L", kTypeBigInt);
  table.Column(u"D", kTypeDate);
  table.Column(u"T", kTypeTimeStamp);
  table.AddIndex(u"Numbers", kIndexTypeOrdinary, {u"B", u"S", u"I", u"L", u"D", u"T", u"F", u"V"});
  table.SetActive(u"Numbers");
  TCVLIndex& index = table.GetActiveIndex();
  auto fill = [](TCVLIndexKeyValues& Values, int64_t N, bool Null) {
    for (int32_t i = 0; i < Values.GetCount(); ++i) Values.GetItem(i)->SetAsNull(true);
    if (Null) return;
    Values.GetItem(0)->SetAsBoolean(N % 2 != 0);
    Values.GetItem(1)->SetAsSmallInt(static_cast<int16_t>(-N));
    Values.GetItem(2)->SetAsInteger(static_cast<int32_t>(N * 1000));
    Values.GetItem(3)->SetAsLargeInt(-N * 10000000000);
    Values.GetItem(4)->SetAsDate(static_cast<int32_t>(N));
    Values.GetItem(5)->SetAsTimeStamp(N * 86400000);
    Values.GetItem(6)->SetAsDouble(0.5 * static_cast<double>(N));
    Values.GetItem(7)->SetAsString(
        u"n" + std::u16string(static_cast<size_t>(N % 9), u'x'));  // up to the column and past it
    Values.SetRowID(static_cast<int32_t>(N));
  };
  struct TCase {
    const char* Name;
    int64_t Before, After;
    bool BeforeNull, AfterNull, DamagedFlag;
  };
  const TCase cases[] = {
      {"value over value", 3, 8, false, false, false},
      {"value over NULL", 0, 7, true, false, false},
      {"NULL over value", 5, 0, false, true, false},
      {"value over a damaged flag", 4, 9, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCVLContainedIndexKeyValues values(1, index);
    std::vector<uint8_t> bytes[2];
    for (int32_t way = 0; way < 2; ++way) {
      TCVLIndexPage page(table);
      TCVLIndexKey key(1, index);
      fill(values, c.Before, c.BeforeNull);
      page.InsertKey(values, 1, key);
      if (c.DamagedFlag) page.Memory()[page.GetHeaderSize()] = 2;
      fill(values, c.After, c.AfterNull);
      if (way == 0)
        key.AssignEntry(values);
      else
        key.TCVLKeyValues::Assign(values);
      bytes[way].assign(page.Memory(), page.Memory() + page.GetTotalPageSize());
    }
    EXPECT_EQ(bytes[0], bytes[1]);
  }
}

TEST(IndexKey, UniqueKeysHaveNoRowIDAndOneRow) {
  TIndexFixture f(u"Primary");
  f.Insert(u"", 42, 7);
  f.Key->First();
  EXPECT_EQ(f.Key->GetItem(0)->GetAsInteger(), 42);
  EXPECT_EQ(f.Key->GetRowID(), 0);
  EXPECT_EQ(f.Key->GetRowCount(), 1);
  EXPECT_EQ(f.Key->GetNumber(), 1007);
  f.Key->SetRowID(99);
  f.Key->SetRowCount(5);
  EXPECT_EQ(f.Key->GetRowID(), 0);
  EXPECT_EQ(f.Key->GetRowCount(), 1);
  // The number follows the key directly.
  EXPECT_EQ(LoadLE<int32_t>(f.Page->Memory() + f.Page->GetHeaderSize() + f.Key->GetKeySize()), 1007);
  EXPECT_EQ(f.Key->SearchRow(123), 0);
  EXPECT_EQ(f.Key->SearchRowForInsert(123), 0);
}

// Row IDs 3, 7, 9 in one key: searching 7 finds the second entry; the insert
// position of 8 is the third (before 9); of 10 past the last (a search
// stands on the last), and 9 is found on the last.
TEST(IndexKey, FindRowSearchAndInsertPositions) {
  TIndexFixture f(u"Ordinary");
  for (const int32_t rowID : {9, 3, 7}) f.Insert(u"k", 1, rowID);
  EXPECT_EQ(f.Entries(*f.Page), (std::vector<std::string>{"k|1:3>1003", "k|1:7>1007", "k|1:9>1009"}));
  struct TCase {
    int32_t RowID;
    bool ForInsert;
    int32_t Result, RowIndex;
  };
  const TCase cases[] = {
      {7, false, 0, 1}, {8, true, 1, 2}, {8, false, 1, 2}, {10, true, -1, 3}, {10, false, -1, 2},
      {1, true, 1, 0},  {3, true, 0, 0}, {9, false, 0, 2}, {9, true, 0, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.RowID);
    f.Key->MoveTo(0);
    const int32_t result = c.ForInsert ? f.Key->SearchRowForInsert(c.RowID) : f.Key->SearchRow(c.RowID);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(f.Key->GetRowIndex(), c.RowIndex);
  }
}

TEST(IndexKey, MovesStopAtThePageEnds) {
  TIndexFixture f(u"Ordinary");
  f.Insert(u"a", 1, 1);
  f.Insert(u"a", 1, 2);
  f.Insert(u"b", 2, 3);
  f.Key->Last();
  EXPECT_EQ(f.Key->GetKeyIndex(), 1);
  EXPECT_FALSE(f.Key->Next());
  EXPECT_EQ(f.Key->GetKeyIndex(), 1);
  EXPECT_EQ(f.Key->GetRowIndex(), 0);
  EXPECT_TRUE(f.Key->Prior());  // the previous key's last row
  EXPECT_EQ(f.Key->GetKeyIndex(), 0);
  EXPECT_EQ(f.Key->GetRowIndex(), 1);
  EXPECT_EQ(f.Key->GetRowID(), 2);
  EXPECT_TRUE(f.Key->Prior());
  EXPECT_FALSE(f.Key->Prior());
  EXPECT_EQ(f.Key->GetRowID(), 1);
  // Bitmaps of the key's numbers, from the current entry on (or down).
  TCVLSparseBitmap bitmap(true, false, 0);
  bitmap.SetBitCount(1001);
  f.Key->First();
  f.Key->SetNextBitmapValue(bitmap);
  EXPECT_TRUE(bitmap.BitSet(1001));
  EXPECT_FALSE(bitmap.BitSet(1002));  // above the bit count
  EXPECT_EQ(f.Key->GetRowIndex(), 1);
  bitmap.SetBitCount(2000);
  f.Key->SetPriorBitmapValue(bitmap);
  EXPECT_TRUE(bitmap.BitSet(1002));
  EXPECT_EQ(f.Key->GetRowIndex(), 0);
  // A level puts its key on the page's first entry.
  TCVLIndexLevel level(1, f.Table.GetActiveIndex());
  f.Key->Last();
  level.SetPage(f.Page.get());
  EXPECT_EQ(level.GetKey().GetKeyIndex(), 0);
  EXPECT_EQ(level.GetKey().GetRowID(), 1);
}

// Key value lists compare over the shorter list, a descending column turns
// its own result only, an empty list compares below.
TEST(IndexKey, KeyValueListsCompareOverTheShorterList) {
  TIndexCheckTable table(1, 1024);
  table.AddIndex(u"Down", kIndexTypeOrdinary, {u"I", u"V"}, {false, true});
  TCVLIndex& index = *static_cast<TCVLIndex*>(table.Indexes.FindByName(u"Down", true));
  TCVLContainedIndexKeyValues a(1, index);
  TCVLContainedIndexKeyValues b(1, index);
  a.GetItem(0)->SetAsInteger(1);
  a.GetItem(1)->SetAsString(u"x");
  b.GetItem(0)->SetAsInteger(1);
  b.GetItem(1)->SetAsString(u"y");
  EXPECT_EQ(a.Compare(b, 0, false), 1);  // x before y, descending
  b.GetItem(0)->SetAsInteger(2);
  EXPECT_EQ(a.Compare(b, 0, false), -1);  // the ascending first column decides
  TCVLContainedIndexKeyValues shorter(1, index);
  shorter.SetCount(1);
  shorter.GetItem(0)->SetAsInteger(1);
  EXPECT_EQ(a.Compare(shorter, 0, false), 0);
  shorter.SetCount(0);
  EXPECT_EQ(a.Compare(shorter, 0, false), -1);
  // Assign takes the source's count and row ID.
  b.SetRowID(12);
  shorter.Assign(b);
  EXPECT_EQ(shorter.GetCount(), 2);
  EXPECT_EQ(shorter.GetRowID(), 12);
  EXPECT_EQ(shorter.GetItem(1)->GetAsString(), u"y");
  shorter.Clear();
  EXPECT_EQ(shorter.GetRowID(), 0);
  EXPECT_TRUE(shorter.GetItem(0)->GetNull());
}

}  // namespace
}  // namespace cvl::test
