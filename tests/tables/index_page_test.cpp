// Index pages: inserting, deleting, the searches on external and internal
// pages, splitting, merging, read-ahead, and the checks of a loaded page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/cvlendian.h"
#include "foundation/cvlnumtext.h"
#include "index_support.h"

namespace cvl::test {
namespace {

TEST(IndexPage, TheFirstEntryFollowsTheHeader) {
  TIndexFixture f(u"Primary");
  EXPECT_EQ(f.Page->GetPageType(), kIndexPageRootExternal);
  f.Insert(u"", 5, 1);
  EXPECT_EQ(f.Key->GetKeyIndex(), 0);
  EXPECT_EQ(f.Key->GetKeyOffset(), 11);
  EXPECT_EQ(f.Page->Memory()[11], 1);  // the presence flag of the first key
  EXPECT_EQ(f.Page->GetTotalPageSize(), 11 + 5 + 4);
  EXPECT_EQ(f.Table.ExternalKeys, 1);
  EXPECT_TRUE(f.Page->GetModified());
  // Saved and loaded, the page reads the same.
  f.Page->Save();
  auto copy = f.NewPage();
  std::memcpy(copy->Memory(), f.Page->Memory(), 1024);
  copy->Load();
  EXPECT_TRUE(copy->Compare(*f.Page));
  EXPECT_EQ(f.Entries(*copy), (std::vector<std::string>{"5:0>1001"}));
}

// Entries go in order of key values, then of row ID; the first-row table and
// the header counters follow every insert and delete.
TEST(IndexPage, InsertAndDeleteKeepTheOrderAndTheCounts) {
  TIndexFixture f(u"Ordinary");
  f.Insert(u"b", 2, 20);
  f.Insert(u"a", 1, 11);
  f.Insert(u"c", 3, 30);
  f.Insert(u"b", 2, 21);
  f.Insert(u"a", 1, 10);
  EXPECT_EQ(f.Entries(*f.Page), (std::vector<std::string>{"a|1:10>1010", "a|1:11>1011", "b|2:20>1020",
                                                          "b|2:21>1021", "c|3:30>1030"}));
  EXPECT_EQ(f.Page->GetKeyCount(), 3);
  EXPECT_EQ(f.Page->GetRowCount(), 5);
  EXPECT_EQ(f.Page->GetKeyFirstRow(2), 4);
  EXPECT_EQ(f.Table.ExternalKeys, 5);
  // Delete b/20 (a key keeps one row), then a/10 and a/11 (the key goes).
  f.Values->SetRowID(20);
  storagecheck::FillKeyValues(*f.Values, u"b", 2, 20);
  EXPECT_EQ(f.Page->SearchKey(*f.Values, *f.Key), 0);
  f.Page->DeleteKey(*f.Key);
  for (const int32_t rowID : {10, 11}) {
    storagecheck::FillKeyValues(*f.Values, u"a", 1, rowID);
    EXPECT_EQ(f.Page->SearchKey(*f.Values, *f.Key), 0);
    f.Page->DeleteKey(*f.Key);
  }
  EXPECT_EQ(f.Entries(*f.Page), (std::vector<std::string>{"b|2:21>1021", "c|3:30>1030"}));
  EXPECT_EQ(f.Page->GetTotalPageSize(), 11 + 2 * (20 + 2) + 2 * 8);
  EXPECT_EQ(f.Table.ExternalKeys, 2);
  // On an internal page the counts go to the internal keys; a root counts
  // nothing.
  auto internal = f.NewPage();
  internal->SetPageType(kIndexPageInternal);
  f.Insert(u"x", 1, 1, internal.get());
  auto root = f.NewPage();
  root->SetPageType(kIndexPageRoot);
  f.Insert(u"x", 1, 1, root.get());
  EXPECT_EQ(f.Table.InternalKeys, 1);
  EXPECT_EQ(f.Table.ExternalKeys, 2);
}

TEST(IndexPage, DeletingTheLastRowOfTheLastKeyChangesNoOtherBytes) {
  TIndexFixture f(u"Ordinary");
  f.Insert(u"a", 1, 1);
  f.Insert(u"b", 2, 2);
  f.Insert(u"b", 2, 3);
  f.Key->Last();
  const std::vector<uint8_t> before = f.Bytes(*f.Page);
  f.Page->DeleteKey(*f.Key);
  std::vector<uint8_t> after = f.Bytes(*f.Page);
  ASSERT_EQ(after.size() + 8, before.size());
  // Only the key's row count changed.
  const size_t count = 11 + 22 + 20;
  EXPECT_EQ(after[count], 1);
  after[count] = 2;
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.begin()));
}

TEST(IndexPage, ADuplicateEntryIsDroppedInATextIndexAndCorruptElsewhere) {
  for (const char16_t* name : {u"Words", u"Ordinary", u"Primary"}) {
    SCOPED_TRACE(UTF16ToUTF8(name));
    TIndexFixture f(name);
    f.Insert(u"word", 1, 5);
    const std::vector<uint8_t> before = f.Bytes(*f.Page);
    if (std::u16string(name) == u"Words") {
      f.Insert(u"word", 1, 5);
      EXPECT_EQ(f.Bytes(*f.Page), before);
      EXPECT_EQ(f.Table.ExternalKeys, 1);
    } else {
      EXPECT_EQ(CorruptMessage([&] { f.Insert(u"word", 1, 5); }),
                u"The table T is corrupt (The index " + std::u16string(name) + u" contains duplicate keys)");
    }
  }
}

// Keys 10, 20, 30 of the primary key: where each search ends on an
// external and on an internal page.
TEST(IndexPage, SearchesEndOnTheEntryTheTreeNeeds) {
  enum TOp { Search, Next, RangeStart, RangeEnd, Key };
  struct TCase {
    const char* Name;
    TOp Op;
    int32_t Value;
    bool External;
    int32_t Result, KeyIndex;
  };
  const TCase cases[] = {
      {"equal", Search, 20, true, 0, 1},
      {"between", Search, 25, true, 1, 2},
      {"above every key", Search, 35, true, -1, 2},
      {"below every key", Search, 5, true, 1, 0},
      {"next after equal", Next, 20, true, 1, 2},
      {"range start", RangeStart, 20, true, 0, 1},
      {"range end on equal: back from the key above", RangeEnd, 20, true, 1, 1},
      {"range end between", RangeEnd, 25, true, 1, 1},
      {"range end above every key", RangeEnd, 35, true, -1, 2},
      {"key", Key, 30, true, 0, 2},
      {"internal: between", Search, 25, false, 1, 1},
      {"internal: equal", Search, 20, false, 0, 1},
      {"internal: below every key", Search, 5, false, 1, 0},
      {"internal: range start on equal", RangeStart, 20, false, -1, 0},
      {"internal: range end between", RangeEnd, 25, false, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFixture f(u"Primary");
    if (!c.External) f.Page->SetPageType(kIndexPageInternal);
    for (const int32_t value : {30, 10, 20}) f.Insert(u"", value, value);
    storagecheck::FillKeyValues(*f.Values, u"", c.Value, 0);
    TCVLIndexPage& page = *f.Page;
    int32_t result = 0;
    switch (c.Op) {
      case Search:
        result = page.Search(*f.Values, *f.Key, false);
        break;
      case Next:
        result = page.SearchNext(*f.Values, *f.Key, false);
        break;
      case RangeStart:
        result = page.SearchRangeStartKey(*f.Values, *f.Key);
        break;
      case RangeEnd:
        result = page.SearchRangeEndKey(*f.Values, *f.Key);
        break;
      case Key:
        result = page.SearchKey(*f.Values, *f.Key);
        break;
    }
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(f.Key->GetKeyIndex(), c.KeyIndex);
  }
}

// Partial searches on words: the first key not below "ab" (its first two
// characters), and the first above it, bisecting or walking.
TEST(IndexPage, PartialSearches) {
  TIndexFixture f(u"Words");
  int32_t rowID = 0;
  for (const char16_t* word : {u"aa", u"ab", u"abc", u"abd", u"b"}) f.Insert(word, 0, ++rowID);
  storagecheck::FillKeyValues(*f.Values, u"AB", 0, 0);
  for (const bool sequential : {false, true}) {
    SCOPED_TRACE(sequential);
    EXPECT_EQ(f.Page->SearchPartial(*f.Values, *f.Key, 2, true, sequential), 0);
    EXPECT_EQ(f.Key->GetKeyIndex(), 1);
    EXPECT_EQ(f.Page->SearchNextPartial(*f.Values, *f.Key, 2, true, sequential), 1);
    EXPECT_EQ(f.Key->GetKeyIndex(), 4);
  }
}

TEST(IndexPage, ASearchOnAnEmptyPageIsCorrupt) {
  TIndexFixture f(u"Primary");
  EXPECT_EQ(CorruptMessage([&] { f.Page->Search(*f.Values, *f.Key, false); }),
            u"The table T is corrupt (The index page is empty)");
  EXPECT_EQ(CorruptMessage([&] { f.Page->GetReadAhead(*f.Key, 1, 4); }),
            u"The table T is corrupt (The index page is empty)");
}

TEST(IndexPage, AUniquePageOfFiveKeysSplitsThreeTwo) {
  TIndexFixture f(u"Primary");
  for (int32_t i = 1; i <= 5; ++i) f.Insert(u"", i, i);
  auto upper = f.NewPage();
  f.Page->SetPageType(kIndexPageExternal);
  f.Page->Split(*upper);
  EXPECT_EQ(f.Entries(*f.Page), (std::vector<std::string>{"1:0>1001", "2:0>1002", "3:0>1003"}));
  EXPECT_EQ(f.Entries(*upper), (std::vector<std::string>{"4:0>1004", "5:0>1005"}));
  EXPECT_EQ(upper->GetPageType(), kIndexPageExternal);
  EXPECT_EQ(f.Table.ExternalKeys, 5);  // a split counts nothing
  // Merged back, the left page holds all five again.
  upper->Merge(*f.Page, 0);
  EXPECT_EQ(f.Page->GetKeyCount(), 5);
  EXPECT_EQ(upper->GetKeyCount(), 0);
  EXPECT_EQ(upper->GetTotalPageSize(), upper->GetHeaderSize());
}

// One key with 100 row entries overflows a page of 800 bytes and splits
// into two copies of the key with 50 rows each.
TEST(IndexPage, ANonUniqueKeyOfOneHundredRowsSplitsFiftyFifty) {
  TIndexFixture f(u"Ordinary", 1, 816);
  for (int32_t rowID = 1; rowID <= 100; ++rowID) f.Insert(u"k", 7, rowID);
  EXPECT_TRUE(f.Page->GetOverflowed());
  auto upper = f.NewPage();
  f.Page->Split(*upper);
  EXPECT_FALSE(f.Page->GetOverflowed());
  for (TCVLIndexPage* page : {f.Page.get(), upper.get()}) {
    EXPECT_EQ(page->GetKeyCount(), 1);
    EXPECT_EQ(page->GetRowCount(), 50);
  }
  f.Key->SetIndexPage(upper.get());
  f.Key->First();
  EXPECT_EQ(f.Key->GetItem(0)->GetAsString(), u"k");
  EXPECT_EQ(f.Key->GetRowID(), 51);
  f.Key->Last();
  EXPECT_EQ(f.Key->GetRowID(), 100);
  f.Key->SetIndexPage(f.Page.get());
  f.Key->Last();
  EXPECT_EQ(f.Key->GetRowID(), 50);
  // Merging the right half back: its key continues the left page's last.
  f.Key->IncRowCount(50);
  upper->Merge(*f.Page, 1);
  EXPECT_EQ(f.Page->GetKeyCount(), 1);
  EXPECT_EQ(f.Page->GetRowCount(), 100);
  f.Key->Last();
  EXPECT_EQ(f.Key->GetRowID(), 100);
}

// Splitting between keys: three keys of 3, 3 and 2 rows keep the first four
// rows (the second key split 1/2).
TEST(IndexPage, ASplitWithinAKeyCopiesIt) {
  TIndexFixture f(u"Ordinary");
  for (int32_t rowID = 1; rowID <= 8; ++rowID)
    f.Insert(rowID <= 3 ? u"a" : (rowID <= 6 ? u"b" : u"c"), 0, rowID);
  auto upper = f.NewPage();
  f.Page->Split(*upper);
  EXPECT_EQ(f.Entries(*f.Page),
            (std::vector<std::string>{"a|0:1>1001", "a|0:2>1002", "a|0:3>1003", "b|0:4>1004"}));
  EXPECT_EQ(f.Entries(*upper),
            (std::vector<std::string>{"b|0:5>1005", "b|0:6>1006", "c|0:7>1007", "c|0:8>1008"}));
}

TEST(IndexPage, ReadAheadCountsARunOfNumbers) {
  TIndexFixture f(u"Primary");
  for (const int32_t n : {5, 6, 7, 9, 10}) f.Insert(u"", n, n);
  f.Key->First();
  EXPECT_EQ(f.Page->GetReadAhead(*f.Key, 1, 10), 3);
  EXPECT_EQ(f.Key->GetKeyIndex(), 2);
  EXPECT_EQ(f.Page->GetReadAhead(*f.Key, 2, 2), 2);
  f.Key->First();
  EXPECT_EQ(f.Page->GetReadAhead(*f.Key, 1, 2), 2);
}

// A page's type changes with its header size: the entries move with it.
TEST(IndexPage, ChangingTheTypeKeepsTheEntries) {
  TIndexFixture f(u"Ordinary");
  f.Insert(u"a", 1, 1);
  f.Insert(u"b", 2, 2);
  f.Page->SetPageType(kIndexPageRoot);
  EXPECT_EQ(f.Page->GetHeaderSize(), 7);
  EXPECT_EQ(f.Entries(*f.Page), (std::vector<std::string>{"a|1:1>1001", "b|2:2>1002"}));
  f.Page->SetPageType(kIndexPageExternal);
  EXPECT_EQ(f.Entries(*f.Page), (std::vector<std::string>{"a|1:1>1001", "b|2:2>1002"}));
}

// Every field read from the page is checked against the page size.
TEST(IndexPage, ADamagedPageIsCorrupt) {
  struct TCase {
    const char* Name;
    void (*Damage)(uint8_t*);
    const char16_t* Detail;
  };
  // Two keys "a" (rows 1, 2) and "b" (row 3) of the ordinary index, an
  // external page: key count at 9, keys of 22 bytes from 11.
  const TCase cases[] = {
      {"unknown type", [](uint8_t* p) { p[4] = 9; }, u"Invalid index page 4 type (9)"},
      {"key count beyond the page", [](uint8_t* p) { StoreLE<uint16_t>(p + 9, 60000); },
       u"Invalid index page 4 key count (60000)"},
      {"row count beyond the page", [](uint8_t* p) { StoreLE<uint16_t>(p + 11 + 20, 5000); },
       u"Invalid index page 4 row count (5001)"},
      {"key without rows", [](uint8_t* p) { StoreLE<uint16_t>(p + 33 + 20, 0); },
       u"Invalid index page 4 key row count (1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFixture f(u"Ordinary");
    f.Page->SetPageType(kIndexPageExternal);
    f.Insert(u"a", 1, 1);
    f.Insert(u"a", 1, 2);
    f.Insert(u"b", 2, 3);
    f.Page->Save();
    auto page = f.NewPage();
    page->SetNumber(4);
    std::memcpy(page->Memory(), f.Page->Memory(), 1024);
    c.Damage(page->Memory());
    EXPECT_EQ(CorruptMessage([&] { page->Load(); }),
              u"The table T is corrupt (" + std::u16string(c.Detail) + u")");
  }
  // A VarChar count beyond its column is met when the value is read.
  TIndexFixture f(u"Ordinary");
  f.Insert(u"a", 1, 1);
  f.Page->SetNumber(4);
  StoreLE<uint16_t>(f.Page->Memory() + 12, 7);
  f.Key->First();
  EXPECT_EQ(CorruptMessage([&] { f.Key->GetItem(0)->GetAsString(); }),
            u"The table T is corrupt (Invalid index page 4 key value length (7))");
  EXPECT_EQ(CorruptMessage([&] { f.Page->Search(*f.Values, *f.Key, false); }),
            u"The table T is corrupt (Invalid index page 4 key value length (7))");
}

// Unique keys of a number and a text (either first, either direction) and
// of a number and a float: a comparison of stored numbers covers only the
// leading numbers of a key. Inserted shuffled, the keys stand in the order
// of their values; a search for each key lands on it, and one for the gap
// below its number on the first key above the gap.
TEST(IndexPage, KeysOfNumbersAndOtherValuesFollowTheirValuesOrder) {
  struct TCase {
    const char* Name;
    const char16_t* First;
    const char16_t* Second;
    bool FirstDown, SecondDown;
  };
  const TCase cases[] = {
      {"number, text", u"I", u"V", false, false},      {"number down, text", u"I", u"V", true, false},
      {"number, text down", u"I", u"V", false, true},  {"text, number down", u"V", u"I", false, true},
      {"number down, float", u"I", u"F", true, false},
  };
  constexpr int32_t kKeys = 30;
  // Key r: the number r % 10 * 2 - 8 (NULL for r % 10 == 3) and the other
  // value r / 10 (the text "w0" to "w2", or the float).
  struct TKey {
    bool Null;
    int32_t Number;
    int32_t Other;
  };
  auto keyOf = [](int32_t r) { return TKey{r % 10 == 3, r % 10 * 2 - 8, r / 10}; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFixture f(u"Primary");
    f.Table.AddIndex(u"Mixed", kIndexTypeUnique, {c.First, c.Second}, {c.FirstDown, c.SecondDown});
    f.Table.SetActive(u"Mixed");
    f.Page = f.NewPage();
    TCVLIndex& index = f.Table.GetActiveIndex();
    f.Key = std::make_unique<TCVLIndexKey>(1, index);
    f.Values = std::make_unique<TCVLContainedIndexKeyValues>(1, index);
    const bool numberFirst = c.First[0] == u'I';
    auto fill = [&](const TKey& key) {
      TCVLValue& number = *f.Values->GetItem(numberFirst ? 0 : 1);
      TCVLValue& other = *f.Values->GetItem(numberFirst ? 1 : 0);
      if (key.Null)
        number.SetNull(true);
      else
        number.SetAsInteger(key.Number);
      if (c.Second[0] == u'F')
        other.SetAsDouble(key.Other * 0.5);
      else
        other.SetAsString(u"w" + IntToString(key.Other));
      f.Values->SetRowID(0);
    };
    // The order the values give: NULL below every number, each column
    // turned round when it descends.
    auto compare = [&](const TKey& a, const TKey& b) {
      const int32_t numbers = a.Null || b.Null ? (a.Null == b.Null ? 0 : (a.Null ? -1 : 1))
                                               : (a.Number < b.Number ? -1 : (a.Number > b.Number ? 1 : 0));
      const int32_t others = a.Other < b.Other ? -1 : (a.Other > b.Other ? 1 : 0);
      const bool numberDown = numberFirst ? c.FirstDown : c.SecondDown;
      const bool otherDown = numberFirst ? c.SecondDown : c.FirstDown;
      const int32_t first = numberFirst ? (numberDown ? -numbers : numbers) : (otherDown ? -others : others);
      const int32_t second = numberFirst ? (otherDown ? -others : others) : (numberDown ? -numbers : numbers);
      return first != 0 ? first : second;
    };
    std::vector<int32_t> rows(kKeys);
    for (int32_t r = 0; r < kKeys; ++r) rows[static_cast<size_t>(r)] = (r * 7) % kKeys;
    for (const int32_t r : rows) {
      fill(keyOf(r));
      f.Key->SetIndexPage(f.Page.get());
      f.Page->InsertKey(*f.Values, r, *f.Key);
    }
    std::sort(rows.begin(), rows.end(),
              [&](int32_t a, int32_t b) { return compare(keyOf(a), keyOf(b)) < 0; });
    f.Key->SetIndexPage(f.Page.get());
    for (int32_t at = 0; at < kKeys; ++at) {
      f.Key->MoveTo(at);
      ASSERT_EQ(f.Key->GetNumber(), rows[static_cast<size_t>(at)]) << at;
    }
    for (int32_t r = 0; r < kKeys; ++r) {
      SCOPED_TRACE(r);
      fill(keyOf(r));
      EXPECT_EQ(f.Page->Search(*f.Values, *f.Key, false), 0);
      EXPECT_EQ(f.Key->GetNumber(), r);
      TKey gap = keyOf(r);
      if (gap.Null) continue;
      --gap.Number;
      fill(gap);
      const auto above =
          std::find_if(rows.begin(), rows.end(), [&](int32_t k) { return compare(keyOf(k), gap) > 0; });
      EXPECT_EQ(f.Page->Search(*f.Values, *f.Key, false), above == rows.end() ? -1 : 1);
      EXPECT_EQ(f.Key->GetNumber(), above == rows.end() ? rows.back() : *above);
    }
  }
}

// A descending unique index on I holding 30, 20, 10 and NULL (the lowest
// value, so last): searches compare the stored numbers and NULLs in that
// order, and the key they end on compares to the values as they answer.
TEST(IndexPage, NumberSearchesFollowADescendingOrderWithNulls) {
  struct TCase {
    const char* Name;
    bool Null;
    int32_t Value;
    int32_t Result, KeyIndex;
  };
  const TCase cases[] = {
      {"equal", false, 20, 0, 1},           {"between", false, 25, 1, 1},        {"NULL", true, 0, 0, 3},
      {"above every key", false, 35, 1, 0}, {"below every key", false, 5, 1, 3},
  };
  TIndexFixture f(u"Primary");
  f.Table.AddIndex(u"Down", kIndexTypeUnique, {u"I"}, {true});
  f.Table.SetActive(u"Down");
  f.Page = f.NewPage();
  f.Key = std::make_unique<TCVLIndexKey>(1, f.Table.GetActiveIndex());
  f.Values = std::make_unique<TCVLContainedIndexKeyValues>(1, f.Table.GetActiveIndex());
  int32_t number = 0;
  for (const int32_t value : {10, 30, 0, 20}) {
    if (value == 0)
      f.Values->GetItem(0)->SetNull(true);
    else
      f.Values->GetItem(0)->SetAsInteger(value);
    f.Key->SetIndexPage(f.Page.get());
    f.Page->InsertKey(*f.Values, ++number, *f.Key);
  }
  ASSERT_EQ(f.Entries(*f.Page),
            (std::vector<std::string>{"30:0>2", "20:0>4", "10:0>1", "0:0>3"}));  // NULL reads as 0
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Null)
      f.Values->GetItem(0)->SetNull(true);
    else
      f.Values->GetItem(0)->SetAsInteger(c.Value);
    EXPECT_EQ(f.Page->Search(*f.Values, *f.Key, false), c.Result);
    EXPECT_EQ(f.Key->GetKeyIndex(), c.KeyIndex);
    EXPECT_EQ(f.Key->Compare(*f.Values, 0, false), c.Result);
  }
}
// A key of one integer column is bisected with a comparison made for it.
// Every search of a page of such keys (unique or not, with duplicates,
// either direction, leaf or internal, NULL and the type's extremes among
// them) ends on the entry, with the answer, that the general comparison
// ends on: the same values in the other integer type, which the page
// compares value by value. Values the other type cannot hold (the 64-bit
// extremes) must find their keys.
TEST(IndexPage, OneIntegerKeySearchesEndWhereTheGeneralComparisonEnds) {
  enum TOp { Search, Next, RangeStart, RangeEnd, Partial, NextPartial, Key, kOps };
  struct TCase {
    const char* Name;
    int32_t IndexType;
    bool Wide, Down, External;
  };
  const TCase cases[] = {
      {"unique", kIndexTypeUnique, false, false, true},
      {"unique down", kIndexTypeUnique, false, true, true},
      {"unique internal", kIndexTypeUnique, false, false, false},
      {"duplicates", kIndexTypeOrdinary, false, false, true},
      {"duplicates down", kIndexTypeOrdinary, false, true, true},
      {"64-bit unique", kIndexTypeUnique, true, false, true},
      {"64-bit duplicates down", kIndexTypeOrdinary, true, true, true},
      {"64-bit internal down", kIndexTypeUnique, true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFixture f(u"Primary");
    f.Table.Column(u"B", kTypeBigInt);
    f.Table.AddIndex(u"One", c.IndexType, {c.Wide ? u"B" : u"I"}, {c.Down});
    f.Table.SetActive(u"One");
    TCVLIndex& index = f.Table.GetActiveIndex();
    f.Page = f.NewPage();
    if (!c.External) f.Page->SetPageType(kIndexPageInternal);
    f.Key = std::make_unique<TCVLIndexKey>(1, index);
    f.Values = std::make_unique<TCVLContainedIndexKeyValues>(1, index);
    // The general comparison's values: one of the other integer type.
    TCVLContainedValue other(1);
    other.SetDataType(c.Wide ? kTypeInteger : kTypeBigInt);
    TCVLIndexKeyValues general(1, index);
    general.Add(&other);
    const int64_t low = c.Wide ? INT64_MIN : INT32_MIN;
    const int64_t high = c.Wide ? INT64_MAX : INT32_MAX;
    std::vector<int64_t> keys{low, low + 1, -1000, -3, -2, -1, 0, 1, 2, 7, 8, 1000, high - 1, high};
    for (int64_t k = 100; k < 140; k += 2) keys.push_back(k);
    // kNull (no key of the page) stands for NULL.
    constexpr int64_t kNull = 12345;
    auto fill = [&](TCVLValue& value, int64_t number) {
      if (number == kNull)
        value.SetNull(true);
      else if (value.GetDataType() == kTypeBigInt)
        value.SetAsLargeInt(number);
      else
        value.SetAsInteger(static_cast<int32_t>(number));
    };
    keys.push_back(kNull);
    int32_t entry = 0;
    for (const int64_t k : keys) {
      // Up to three rows a key in an index that is not unique.
      const int64_t rows = c.IndexType == kIndexTypeUnique ? 1 : (k & 3) % 3 + 1;
      for (int64_t row = 1; row <= rows; ++row) {
        fill(*f.Values->GetItem(0), k);
        f.Values->SetRowID(static_cast<int32_t>(row * 10));
        f.Key->SetIndexPage(f.Page.get());
        f.Page->InsertKey(*f.Values, ++entry, *f.Key);
      }
    }
    TCVLIndexKey generalKey(1, index);
    auto search = [&](TOp op, const TCVLKeyValues& values, TCVLIndexKey& key) {
      TCVLIndexPage& page = *f.Page;
      switch (op) {
        case Search:
          return page.Search(values, key, false);
        case Next:
          return page.SearchNext(values, key, false);
        case RangeStart:
          return page.SearchRangeStartKey(values, key);
        case RangeEnd:
          return page.SearchRangeEndKey(values, key);
        case Partial:
          return page.SearchPartial(values, key, 0, false, false);
        case NextPartial:
          return page.SearchNextPartial(values, key, 0, false, false);
        default:
          return page.SearchKey(values, key);
      }
    };
    std::vector<int64_t> probes{kNull};
    for (const int64_t k : keys)
      if (k != kNull)
        for (const int64_t step : {-1, 0, 1})
          if (!(step < 0 && k == low) && !(step > 0 && k == high)) probes.push_back(k + step);
    for (const int64_t probe : probes) {
      SCOPED_TRACE(probe);
      for (int32_t rowID : {0, 20}) {
        fill(*f.Values->GetItem(0), probe);
        f.Values->SetRowID(rowID);
        const bool held = probe == kNull || (probe >= INT32_MIN && probe <= INT32_MAX);
        if (!held) {
          // The other type cannot hold it: a key is found.
          if (std::find(keys.begin(), keys.end(), probe) == keys.end()) continue;
          EXPECT_EQ(search(Search, *f.Values, *f.Key), 0);
          if (c.External) {
            EXPECT_EQ(f.Key->GetItem(0)->GetAsLargeInt(), probe);
          }
          continue;
        }
        fill(other, probe);
        general.SetRowID(rowID);
        for (int32_t op = 0; op < kOps; ++op) {
          SCOPED_TRACE(op);
          const int32_t result = search(static_cast<TOp>(op), *f.Values, *f.Key);
          ASSERT_EQ(result, search(static_cast<TOp>(op), general, generalKey));
          EXPECT_EQ(f.Key->GetKeyIndex(), generalKey.GetKeyIndex());
          EXPECT_EQ(f.Key->GetRowIndex(), generalKey.GetRowIndex());
        }
      }
    }
  }
}
}  // namespace
}  // namespace cvl::test
