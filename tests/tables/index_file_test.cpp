// The index file and its navigator: header blocks, splits and merges, walks
// and searches, deletes down to an empty tree, damaged pointers, and a crash
// between the row file and the index file of one commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config/cvlindexes.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlvalue.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"
#include "tests/tables/index_support.h"
#include "tests/tables/tables_support.h"

namespace cvl {
namespace {

using test::CorruptMessage;
using test::IntAt;
using test::NewRow;
using test::ReadDisk;
using test::TEngineFileManager;
using test::TFaultFileSystem;
using test::TScratchFolder;
using test::TTestTable;

// A table with the indexes of the index-page check ("Ordinary" on V and I,
// "Primary" on I, "Words" a text index on V).
class TIndexFileTable : public TTestTable, public TCVLIndexFileOwner {
 public:
  TIndexFileTable(TCVLFileManager& files, std::u16string path, int32_t pageSize)
      : TTestTable(files, std::move(path)), Check(1, pageSize) {}
  TCVLIndexes& GetTableIndexes() const override { return Check.Indexes; }
  int32_t GetTableIndexPageSize() const override { return Check.GetIndexPageSize(); }
  int64_t GetMaxIndexBufferSize() const override { return 1 << 20; }
  int32_t GetLastRowNumber() const override { return LastRowNumber; }

  mutable storagecheck::TIndexCheckTable Check;
  int32_t LastRowNumber = 1000000;
};

struct TIndexFixture {
  // Setup (when given) adds columns and indexes to the table before the
  // file is made.
  explicit TIndexFixture(int32_t pageSize = 256,
                         const std::function<void(storagecheck::TIndexCheckTable&)>& Setup = {})
      : Table(Files, UTF8ToUTF16(Folder.Path() + "/"), pageSize) {
    if (Setup) Setup(Table.Check);
    Table.FilesToCheck = {Index.get()};
    Index->CreateAndOpen();
  }
  std::string Path() const { return Folder.Path() + "/Customers.CVLIdx"; }
  TCVLIndexNavigator& Navigator(int32_t number) {
    while (Navigators.size() <= static_cast<size_t>(number)) Navigators.emplace_back();
    auto& navigator = Navigators[static_cast<size_t>(number)];
    if (navigator == nullptr) navigator = std::make_unique<TCVLIndexNavigator>(Index.get(), number);
    return *navigator;
  }
  // The key of row rowID (its number is rowID + 1000) in index number.
  TCVLContainedIndexKeyValues& Key(int32_t number, int32_t value, int32_t rowID, const std::u16string& text) {
    Index->SetActiveIndexNumber(number);
    Values = std::make_unique<TCVLContainedIndexKeyValues>(1, Index->GetActiveIndex());
    storagecheck::FillKeyValues(*Values, text, value, rowID);
    return *Values;
  }
  void Insert(int32_t number, int32_t value, int32_t rowID, const std::u16string& text = u"k") {
    Navigator(number).Insert(Key(number, value, rowID, text), rowID + 1000);
  }
  void Delete(int32_t number, int32_t value, int32_t rowID, const std::u16string& text = u"k") {
    Navigator(number).Delete(Key(number, value, rowID, text), rowID + 1000);
  }
  // The row numbers in index order, forward or backward.
  std::vector<int32_t> Walk(int32_t number, bool forward) {
    TCVLIndexNavigator& navigator = Navigator(number);
    std::vector<int32_t> rows;
    bool changes = false;
    for (bool on = forward ? navigator.First(changes) : navigator.Last(changes); on;
         on = forward ? navigator.Next(changes) : navigator.Prior(changes))
      rows.push_back(navigator.GetRowNumber());
    if (!forward) std::reverse(rows.begin(), rows.end());
    return rows;
  }
  // Verifies the file as it is on disk; the messages logged, "|" between.
  std::u16string Verify(bool repair, bool& found, bool* completed = nullptr) {
    Index->Write(false);
    Table.Messages.clear();
    const bool done = Index->Verify(found, repair);
    if (completed != nullptr) *completed = done;
    std::u16string messages;
    for (const std::u16string& message : Table.Messages)
      messages += (messages.empty() ? u"" : u"|") + message;
    return messages;
  }
  // The page the first entry of page number leads to.
  int32_t FirstChild(int32_t number) {
    TCVLIndexPage* page = Index->GetPage(number);
    TCVLIndexKey key(1, page->GetOwnerIndex());
    key.SetIndexPage(page);
    key.First();
    const int32_t child = key.GetNumber();
    Index->PutPage(page);
    return child;
  }
  // Changes a cached page and marks it for writing.
  void Change(int32_t number, const std::function<void(TCVLIndexPage&)>& change) {
    TCVLIndexPage* page = Index->GetPage(number);
    change(*page);
    page->SetModified(true);
    Index->PutPage(page);
  }
  int32_t FreePages() {
    int32_t count = 0;
    for (int32_t n = Index->GetFreeListHead(); n != 0 && count <= Index->GetLastNumber(); ++count) {
      TCVLIndexPage* page = Index->GetPage(n);
      n = page->GetNextNumber();
      Index->PutPage(page);
    }
    return count;
  }

  TScratchFolder Folder;
  TEngineFileManager Files;
  TIndexFileTable Table;
  std::unique_ptr<TCVLIndexManager> Index = std::make_unique<TCVLIndexManager>(&Table, &Table);
  std::vector<std::unique_ptr<TCVLIndexNavigator>> Navigators;
  std::unique_ptr<TCVLContainedIndexKeyValues> Values;
};

void ExpectZeroBlock(const TCVLIndexHeader& block) {
  EXPECT_EQ(block.RootNumber, 0);
  EXPECT_EQ(block.InternalPages, 0);
  EXPECT_EQ(block.InternalKeys, 0);
  EXPECT_EQ(block.ExternalPages, 0);
  EXPECT_EQ(block.ExternalKeys, 0);
}

constexpr int32_t kOrdinary = 0;
constexpr int32_t kPrimary = 1;
constexpr int32_t kWords = 2;

TEST(IndexFile, HeaderBlocksAndDroppingMovesTheLaterOnesDown) {
  TIndexFixture f;
  EXPECT_EQ(f.Index->GetActualHeaderSize(), 120) << "54 + 3 x 20, rounded to 8";
  for (int32_t i = 1; i <= 3; ++i) f.Insert(kOrdinary, i, i);
  for (int32_t i = 1; i <= 5; ++i) f.Insert(kWords, i, i, u"w" + std::u16string(1, char16_t(u'a' + i)));
  const TCVLIndexHeader words = f.Index->GetHeader(kWords);
  EXPECT_EQ(words.ExternalKeys, 5);
  EXPECT_EQ(words.ExternalPages, 1);
  EXPECT_EQ(words.InternalPages, 0);
  f.Index->Write(false);
  std::string bytes = ReadDisk(f.Path());
  EXPECT_EQ(IntAt(bytes, 54 + 2 * 20), words.RootNumber);
  EXPECT_EQ(IntAt(bytes, 54 + 2 * 20 + 16), 5);
  const int32_t ordinaryRoot = f.Index->GetHeader(kOrdinary).RootNumber;

  f.Navigators.clear();
  ASSERT_TRUE(f.Index->DropIndex(kPrimary));
  const std::unique_ptr<TCVLIndex> dropped(f.Table.Check.Indexes.GetIndex(kPrimary));
  f.Table.Check.Indexes.Delete(kPrimary);
  f.Index->SetModified(true);
  f.Index->Write(false);
  bytes = ReadDisk(f.Path());
  EXPECT_EQ(IntAt(bytes, 54), ordinaryRoot);
  EXPECT_EQ(IntAt(bytes, 54 + 20), words.RootNumber) << "the third block moved into the second place";
  EXPECT_EQ(IntAt(bytes, 54 + 20 + 16), 5);
  EXPECT_EQ(f.Index->GetActualHeaderSize(), 96);

  // Dropping frees the tree: the page taken next is the last one freed.
  f.Index->SetActiveIndexNumber(1);
  TCVLIndexPage* page = f.Index->GetNextFreePage(kIndexPageExternal);
  EXPECT_NE(page->GetNumber(), words.RootNumber);
  f.Index->PutPage(page);
}

TEST(IndexFile, FullRootLeafSplitsIntoARootOverTwoChainedLeaves) {
  TIndexFixture f;
  int32_t rows = 0;
  while (f.Index->GetHeader(kPrimary).ExternalPages < 2 && rows < 1000)
    ++rows, f.Insert(kPrimary, rows, rows);
  const TCVLIndexHeader header = f.Index->GetHeader(kPrimary);
  EXPECT_EQ(header.ExternalPages, 2);
  EXPECT_EQ(header.InternalPages, 0);
  EXPECT_EQ(header.ExternalKeys, rows);
  TCVLIndexPage* root = f.Index->GetPage(header.RootNumber);
  EXPECT_EQ(root->GetPageType(), kIndexPageRoot);
  ASSERT_EQ(root->GetKeyCount(), 2);
  TCVLIndexKey key(1, root->GetOwnerIndex());
  key.SetIndexPage(root);
  key.First();
  const int32_t left = key.GetNumber();
  key.Next();
  const int32_t right = key.GetNumber();
  f.Index->PutPage(root);
  TCVLIndexPage* leftPage = f.Index->GetPage(left);
  TCVLIndexPage* rightPage = f.Index->GetPage(right);
  EXPECT_EQ(leftPage->GetPageType(), kIndexPageExternal);
  EXPECT_EQ(leftPage->GetNextNumber(), right);
  EXPECT_EQ(rightPage->GetPriorNumber(), left);
  EXPECT_EQ(rightPage->GetNextNumber(), 0);
  EXPECT_EQ(leftPage->GetRowCount() + rightPage->GetRowCount(), rows);
  f.Index->PutPage(leftPage);
  f.Index->PutPage(rightPage);
  EXPECT_NE(f.Index->DumpIndex(kPrimary, false).find(u"Root Page # " + IntToString(header.RootNumber)),
            std::u16string::npos);
  EXPECT_EQ(f.Index->DumpIndex(kOrdinary, true), u"") << "an empty index dumps as empty text";
}

// Random inserts and deletes of three-level trees, for a non-unique and a
// unique index: walks in both directions, then every delete down to an
// empty tree with all pages free.
TEST(IndexFile, ThreeLevelTreesWalkInOrderAndDeleteDownToNothing) {
  for (const int32_t number : {kOrdinary, kPrimary}) {
    SCOPED_TRACE(number);
    TIndexFixture f;
    constexpr int32_t kRows = 1500;
    std::vector<int32_t> order(kRows);
    std::iota(order.begin(), order.end(), 1);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    // Values descend as row IDs ascend; the ordinary index repeats values.
    auto value = [&](int32_t row) { return number == kPrimary ? 5000 - row : 500 - row / 3; };
    for (const int32_t row : order) f.Insert(number, value(row), row);
    const TCVLIndexHeader header = f.Index->GetHeader(number);
    EXPECT_EQ(header.ExternalKeys, kRows);
    EXPECT_GT(header.InternalPages, 0) << "three levels";
    EXPECT_EQ(f.Index->CalculateInternalPages(number), header.InternalPages);

    std::vector<int32_t> expected(order);
    std::sort(expected.begin(), expected.end(),
              [&](int32_t a, int32_t b) { return value(a) != value(b) ? value(a) < value(b) : a < b; });
    for (int32_t& row : expected) row += 1000;
    EXPECT_EQ(f.Walk(number, true), expected);
    EXPECT_EQ(f.Walk(number, false), expected);

    bool changes = false;
    TCVLIndexNavigator& navigator = f.Navigator(number);
    navigator.GotoSequenceNumber(kRows + 50, changes);
    EXPECT_EQ(navigator.GetRowNumber(), expected.back()) << "beyond the count: the last row";
    navigator.GotoSequenceNumber(400, changes);
    EXPECT_EQ(navigator.GetRowNumber(), expected[399]);
    navigator.GotoSequenceNumber(1200, changes);
    EXPECT_EQ(navigator.GetRowNumber(), expected[1199]);

    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size(); ++i) {
      f.Delete(number, value(order[i]), order[i]);
      if (i == order.size() / 2) {
        std::vector<int32_t> left(order.begin() + static_cast<ptrdiff_t>(i) + 1, order.end());
        EXPECT_EQ(f.Walk(number, true).size(), left.size());
        EXPECT_EQ(f.Index->GetHeader(number).ExternalKeys, static_cast<int32_t>(left.size()));
      }
    }
    ExpectZeroBlock(f.Index->GetHeader(number));
    EXPECT_EQ(f.FreePages(), f.Index->GetLastNumber()) << "every page is on the free list";
    EXPECT_FALSE(navigator.First(changes));
    EXPECT_TRUE(navigator.GetBoF());
    EXPECT_TRUE(navigator.GetEoF());
  }
}

// The CRC of the index's header counts and of every page's bytes in use.
uint32_t PagesCRC(TIndexFixture& f, int32_t IndexNumber) {
  const TCVLIndexHeader header = f.Index->GetHeader(IndexNumber);
  uint32_t crc = kCRC32Start;
  for (const int32_t count : {header.RootNumber, header.InternalPages, header.InternalKeys,
                              header.ExternalPages, header.ExternalKeys, f.Index->GetLastNumber()})
    crc = UpdateCRC32(crc, &count, sizeof count);
  for (int32_t number = 1; number <= f.Index->GetLastNumber(); ++number) {
    TCVLIndexPage* page = f.Index->GetPage(number);
    crc = UpdateCRC32(crc, page->Memory(), static_cast<size_t>(page->GetTotalPageSize()));
    f.Index->PutPage(page);
  }
  return crc;
}

// Trees built in one order ("ascending", "descending" or "shuffled") and
// the CRCs their pages have always had.
struct TOrderCase {
  const char* Name;
  uint32_t PrimaryCRC;
  uint32_t RepeatedCRC;
};

// Inserts rows 1 to Rows in the case's order (shuffled with Seed), then
// expects CRC of the index's pages.
void ExpectPagesInOrder(TIndexFixture& f, int32_t IndexNumber, const TOrderCase& c, uint32_t CRC,
                        int32_t Rows, uint32_t Seed, const std::function<void(int32_t)>& Insert) {
  std::vector<int32_t> order(static_cast<size_t>(Rows));
  std::iota(order.begin(), order.end(), 1);
  if (c.Name[0] == 'd') std::reverse(order.begin(), order.end());
  if (c.Name[0] == 's') std::shuffle(order.begin(), order.end(), std::mt19937(Seed));
  for (const int32_t row : order) Insert(row);
  EXPECT_EQ(PagesCRC(f, IndexNumber), CRC);
}

// The primary key's tree, and the ordinary index (a text, then a number)
// of keys that repeat with several rows each, built from the same keys in
// ascending, descending and shuffled order: the pages (bytes and header
// counts) are the ones these orders have always given, and searches for
// every key, for the gaps between keys and beyond both ends land where they
// always have.
TEST(IndexFile, KeyOrdersGiveTheirKnownPagesAndSearches) {
  constexpr int32_t kRows = 1200;
  const TOrderCase cases[] = {{"ascending", 0x6793f82cu, 0xd096be26u},
                              {"descending", 0xd790b90eu, 0xb5147619u},
                              {"shuffled", 0x78143fe3u, 0x48f18351u}};
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TIndexFixture repeated;
      ExpectPagesInOrder(repeated, kOrdinary, c, c.RepeatedCRC, 900, 5, [&](int32_t row) {
        repeated.Insert(kOrdinary, row / 4 - 50, row, row % 3 == 0 ? u"a" : u"b");
      });
      EXPECT_EQ(repeated.Walk(kOrdinary, true).size(), 900u);
    }
    TIndexFixture f;
    // Even values leave a gap below every key.
    ExpectPagesInOrder(f, kPrimary, c, c.PrimaryCRC, kRows, 11,
                       [&](int32_t row) { f.Insert(kPrimary, 2 * row, row); });

    TCVLIndexNavigator& navigator = f.Navigator(kPrimary);
    bool changes = false;
    for (int32_t row = 1; row <= kRows; ++row) {
      SCOPED_TRACE(row);
      ASSERT_EQ(navigator.Search(f.Key(kPrimary, 2 * row, 0, u""), 0, false, changes), 0);
      ASSERT_EQ(navigator.GetRowNumber(), row + 1000);
      ASSERT_EQ(navigator.Search(f.Key(kPrimary, 2 * row - 1, 0, u""), 0, false, changes), 1);
      ASSERT_EQ(navigator.GetRowNumber(), row + 1000);
      ASSERT_EQ(navigator.GotoKey(f.Key(kPrimary, 2 * row, row, u""), changes), 0);
      ASSERT_EQ(navigator.GetRowNumber(), row + 1000);
      ASSERT_TRUE(navigator.Verify(f.Key(kPrimary, 2 * row, row, u""), row + 1000));
    }
    EXPECT_EQ(navigator.Search(f.Key(kPrimary, 2 * kRows + 1, 0, u""), 0, false, changes), -1);
    EXPECT_EQ(navigator.GetRowNumber(), kRows + 1000);
    EXPECT_FALSE(changes);
    bool found = false;
    EXPECT_EQ(f.Verify(false, found), u"");
    EXPECT_FALSE(found);
  }
}

// The table's indexes for TypedKeysGiveTheirKnownPages, ascending or
// descending; numbered from kTypedFirst.
void AddTypedIndexes(storagecheck::TIndexCheckTable& t, bool desc) {
  t.Column(u"B", kTypeBoolean);
  t.Column(u"S", kTypeSmallInt);
  t.Column(u"L", kTypeBigInt);
  t.Column(u"D", kTypeDate);
  t.Column(u"T", kTypeTime);
  t.Column(u"TS", kTypeTimeStamp);
  t.Column(u"M", kTypeDecimal).SetScale(2);
  t.Column(u"YM", kTypeYearMonthInterval, kIntervalYear + kIntervalMonth);
  t.Column(u"W", kTypeChar, kSubTypeNone, 6).SetCollation(1 << kCaseInsensitiveFlag);
  t.AddIndex(u"Numbers", kIndexTypeOrdinary, {u"B", u"S", u"D", u"T", u"TS", u"L"},
             {desc, false, desc, !desc, desc, false});
  t.AddIndex(u"Converted", kIndexTypeOrdinary, {u"S", u"D", u"L"}, {desc, false, desc});
  t.AddIndex(u"Text", kIndexTypeOrdinary, {u"W", u"I"}, {desc, false});
  t.AddIndex(u"Unique", kIndexTypePrimaryKey, {u"L", u"S"}, {desc, false});
  t.AddIndex(u"Decimals", kIndexTypeOrdinary, {u"M", u"YM", u"I"}, {desc, false, false});
  t.AddIndex(u"Repeated", kIndexTypeOrdinary, {u"I"}, {desc});
}
constexpr int32_t kTypedFirst = 3;

// Row n's key in the typed index number Kind (0 to 5 from kTypedFirst).
void FillTypedKey(int32_t Kind, int64_t n, TCVLIndexKeyValues& Values) {
  static const int64_t big[] = {INT64_MIN, INT64_MAX, -1, 0, 1};
  static const char16_t* words[] = {u"abc", u"ABC", u"Abd", u"abD", u"x", u"", u"ZZ", u"zz"};
  for (int32_t i = 0; i < Values.GetCount(); ++i) Values.GetItem(i)->SetAsNull(true);
  const bool null = n % 13 == 0;
  switch (Kind) {
    case 0:
      if (n % 17 != 0) Values.GetItem(0)->SetAsBoolean(n % 3 == 0);
      if (!null)
        Values.GetItem(1)->SetAsSmallInt(
            static_cast<int16_t>(n % 5 == 0 ? (n % 2 != 0 ? INT16_MIN : INT16_MAX) : n % 9 - 4));
      Values.GetItem(2)->SetAsDate(static_cast<int32_t>(n % 4 - 2));
      if (n % 19 != 0) Values.GetItem(3)->SetAsTime(static_cast<int32_t>((n * 37) % 86400000));
      Values.GetItem(4)->SetAsTimeStamp(n % 23 == 0 ? INT64_MIN + 1 : (n % 3) * -86400000LL);
      Values.GetItem(5)->SetAsLargeInt(big[n % 5] + (n % 5 >= 2 ? n : 0));
      break;
    case 2:
      if (!null) Values.GetItem(0)->SetAsString(words[n % 8]);
      Values.GetItem(1)->SetAsInteger(static_cast<int32_t>(n % 3));
      break;
    case 3:
      Values.GetItem(0)->SetAsLargeInt(n % 2 != 0 ? -n * 1000000007LL : n);
      Values.GetItem(1)->SetAsSmallInt(static_cast<int16_t>(-n));
      break;
    case 4:
      if (!null) Values.GetItem(0)->SetAsCurrency(Currency::FromRaw(n * 12345 - 4000000));
      if (n % 5 != 0) Values.GetItem(1)->SetAsYearMonthInterval(static_cast<int32_t>(n % 30 - 15));
      Values.GetItem(2)->SetAsInteger(static_cast<int32_t>(n % 4));
      break;
    default:
      Values.GetItem(0)->SetAsInteger(static_cast<int32_t>(n % 3 - 1));
      break;
  }
  Values.SetRowID(static_cast<int32_t>(n));
}

// Indexes of numbers (Booleans, small and big integers, dates, times and
// timestamps with their extremes and NULLs), of values of other types than
// their columns' (an Integer for a SmallInt and a BigInt, a timestamp for a
// date), of case-insensitive text, of unique keys, of decimals and
// intervals, and of three keys with many rows each, ascending and
// descending, built in the three orders: the pages are the ones the key
// values' general assignment and a search of every page of the descent
// have always given.
TEST(IndexFile, TypedKeysGiveTheirKnownPages) {
  struct TCase {
    const char* Name;
    uint32_t CRCs[2][3];  // ascending, descending columns; by order
  };
  const TCase cases[] = {
      {"numbers", {{0x1269dc12u, 0xc82d689cu, 0x3a80b3e9u}, {0xe2a2c27bu, 0x5b40d27au, 0x4cffd3a9u}}},
      {"converted", {{0x44d9cf4bu, 0xd06f5512u, 0x75b5ea76u}, {0x7ca918c5u, 0xd1a9efe1u, 0x08ed7a9au}}},
      {"text", {{0xde2b64afu, 0x3bd44807u, 0x2c80dbbfu}, {0x1de085b5u, 0x5a9774f2u, 0x31220192u}}},
      {"unique", {{0x3e42055cu, 0x41d81cf5u, 0x25829a48u}, {0x504796d2u, 0xd7d01fe7u, 0x421fbcbeu}}},
      {"decimals", {{0x282b88feu, 0xbf9e2462u, 0x033c454cu}, {0x262a816eu, 0xc7ec6a8fu, 0x8fe7cdf8u}}},
      {"repeated", {{0xe5a4ded4u, 0x0da0e473u, 0x70f72a99u}, {0x2bbaffb3u, 0x0077859au, 0x4b5b87b6u}}},
  };
  const char* orders[] = {"ascending", "descending", "shuffled"};
  for (int32_t kind = 0; kind < 6; ++kind) {
    for (int32_t desc = 0; desc < 2; ++desc) {
      for (int32_t order = 0; order < 3; ++order) {
        SCOPED_TRACE(std::string(cases[kind].Name) + (desc != 0 ? " descending, " : ", ") + orders[order]);
        TIndexFixture f(256, [&](storagecheck::TIndexCheckTable& t) { AddTypedIndexes(t, desc != 0); });
        const int32_t number = kTypedFirst + kind;
        f.Index->SetActiveIndexNumber(number);
        TCVLIndex& index = f.Index->GetActiveIndex();
        TCVLIndexNavigator& navigator = f.Navigator(number);
        const TOrderCase c{orders[order], 0, 0};
        ExpectPagesInOrder(f, number, c, cases[kind].CRCs[desc][order], 700, 7 + 2 * kind + desc,
                           [&](int32_t row) {
                             if (kind != 1) {
                               TCVLContainedIndexKeyValues values(1, index);
                               FillTypedKey(kind, row, values);
                               navigator.Insert(values, row + 1000);
                               return;
                             }
                             TCVLIndexKeyValues values(1, index);
                             TCVLContainedValue small(1), date(1), large(1);
                             small.SetDataType(kTypeInteger);
                             small.SetAsInteger(row % 50 - 25);
                             date.SetDataType(kTypeTimeStamp);
                             date.SetAsTimeStamp((row % 7) * 86400000LL + 5);
                             large.SetDataType(kTypeInteger);
                             if (row % 11 == 0)
                               large.SetAsNull(true);
                             else
                               large.SetAsInteger(row * 977 - 300000);
                             for (TCVLValue* value : {&small, &date, &large}) values.Add(value);
                             values.SetRowID(row);
                             navigator.Insert(values, row + 1000);
                           });
        EXPECT_EQ(f.Walk(number, true).size(), 700u);
      }
    }
  }
}

TEST(IndexFile, SearchLandsOnTheFirstOfManyEqualKeysAcrossLeaves) {
  TIndexFixture f;
  for (int32_t row = 1; row <= 40; ++row) f.Insert(kOrdinary, 1, row, u"aa");
  for (int32_t row = 41; row <= 140; ++row) f.Insert(kOrdinary, 7, row, u"same");
  for (int32_t row = 141; row <= 180; ++row) f.Insert(kOrdinary, 9, row, u"zz");
  ASSERT_GT(f.Index->GetHeader(kOrdinary).ExternalPages, 4);
  bool changes = false;
  TCVLIndexNavigator& navigator = f.Navigator(kOrdinary);
  TCVLContainedIndexKeyValues& values = f.Key(kOrdinary, 7, 0, u"same");
  EXPECT_EQ(navigator.Search(values, 0, false, changes), 0);
  EXPECT_EQ(navigator.GetRowNumber(), 1041);
  // A partial search on the first value only, and one between keys.
  values.SetCount(1);
  EXPECT_EQ(navigator.Search(values, 0, false, changes), 0);
  EXPECT_EQ(navigator.GetRowNumber(), 1041);
  TCVLContainedIndexKeyValues& between = f.Key(kOrdinary, 0, 0, u"m");
  EXPECT_EQ(navigator.Search(between, 0, false, changes), 1);
  EXPECT_EQ(navigator.GetRowNumber(), 1041);
  // The last of them is followed by the next key.
  navigator.GotoSequenceNumber(140, changes);
  EXPECT_EQ(navigator.GetRowNumber(), 1140);
  EXPECT_TRUE(navigator.Next(changes));
  EXPECT_EQ(navigator.GetRowNumber(), 1141);
  navigator.Last(changes);
  EXPECT_FALSE(navigator.Next(changes));
  EXPECT_TRUE(navigator.GetEoF());
  EXPECT_TRUE(navigator.Verify(f.Key(kOrdinary, 7, 77, u"same"), 1077));
  EXPECT_FALSE(navigator.Verify(f.Key(kOrdinary, 7, 77, u"same"), 1078));
}

// The key check's probe gives Search's found or not found for values
// before, between, equal to and after the stored ones, in a tree of three
// levels built in each order, and leaves the navigator where it stood.
TEST(IndexFile, HasKeyAnswersAsSearchWithoutMovingTheNavigator) {
  constexpr int32_t kRows = 1500;
  for (const char* order : {"ascending", "descending", "shuffled"}) {
    for (const int32_t number : {kPrimary, kOrdinary}) {
      SCOPED_TRACE(std::string(order) + " " + std::to_string(number));
      TIndexFixture f;
      TCVLIndexNavigator& navigator = f.Navigator(number);
      bool changes = false;
      EXPECT_FALSE(navigator.HasKey(f.Key(number, 2, 0, u"k"), changes)) << "no tree yet";
      std::vector<int32_t> rows(kRows);
      std::iota(rows.begin(), rows.end(), 1);
      if (order[0] == 'd') std::reverse(rows.begin(), rows.end());
      if (order[0] == 's') std::shuffle(rows.begin(), rows.end(), std::mt19937(5));
      // Even values: every stored key has a gap below it.
      for (const int32_t row : rows) f.Insert(number, 2 * row, row);
      ASSERT_GT(f.Index->GetHeader(number).InternalPages, 0) << "three levels";
      navigator.GotoSequenceNumber(kRows / 3, changes);
      for (int32_t value = -1; value <= 2 * kRows + 2; ++value) {
        SCOPED_TRACE(value);
        const int32_t standing = navigator.GetRowNumber();
        const bool expected = value >= 2 && value <= 2 * kRows && value % 2 == 0;
        ASSERT_EQ(navigator.HasKey(f.Key(number, value, 0, u"k"), changes), expected);
        ASSERT_FALSE(changes);
        ASSERT_EQ(navigator.GetRowNumber(), standing);
        ASSERT_EQ(navigator.Search(f.Key(number, value, 0, u"k"), 0, false, changes) == 0, expected);
      }
    }
  }
}

// An insert that follows its key check takes the check's descent again:
// keys checked and inserted in any order, with the splits they cause at
// every level, read back in order. When anything changed the index file
// between a check and its insert (through another navigator, as another
// cursor of the session would), the insert searches afresh, and the key
// still lands in order.
TEST(IndexFile, AnInsertAfterItsKeyCheckLandsInOrderWhateverChangedBetween) {
  // Between the check of Checked and its insert, through Other; Stored
  // follows the primary index's values.
  using TBetween = std::function<void(TIndexFixture&, TCVLIndexNavigator & Other, int32_t Checked,
                                      std::set<int32_t> & Stored)>;
  struct TCase {
    const char* Name;
    TBetween Between;
  };
  const TCase cases[] = {
      {"nothing", {}},
      {"keys placed beside it",
       [](TIndexFixture& f, TCVLIndexNavigator& other, int32_t checked, std::set<int32_t>& stored) {
         for (int32_t value = checked - 49; value <= checked + 49; ++value) {
           if (value == checked) continue;
           other.Insert(f.Key(kPrimary, value, value, u"k"), value + 1000);
           stored.insert(value);
         }
       }},
      {"keys deleted around it",
       [](TIndexFixture& f, TCVLIndexNavigator& other, int32_t checked, std::set<int32_t>& stored) {
         for (int32_t value = checked - 450; value <= checked + 450; value += 100)
           if (stored.erase(value) != 0) other.Delete(f.Key(kPrimary, value, value, u"k"), value + 1000);
       }},
      {"another index's keys placed",
       [](TIndexFixture& f, TCVLIndexNavigator&, int32_t checked, std::set<int32_t>&) {
         for (int32_t row = checked; row < checked + 200; ++row) f.Insert(kOrdinary, row, row);
       }},
      {"the cache written and dropped",
       [](TIndexFixture& f, TCVLIndexNavigator&, int32_t, std::set<int32_t>&) {
         f.Index->Write(false);
         f.Index->FreeBuffers(false);
       }},
  };
  constexpr int32_t kKeys = 600;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFixture f;
    TCVLIndexNavigator& navigator = f.Navigator(kPrimary);
    TCVLIndexNavigator other(f.Index.get(), kPrimary);
    std::set<int32_t> stored;
    bool changes = false;
    auto checkAndInsert = [&](int32_t value, bool between) {
      f.Index->SetActiveIndexNumber(kPrimary);
      TCVLContainedIndexKeyValues key(1, f.Index->GetActiveIndex());
      storagecheck::FillKeyValues(key, u"k", value, value);
      ASSERT_FALSE(navigator.HasKey(key, changes)) << value;
      if (between && c.Between) c.Between(f, other, value, stored);
      navigator.InsertChecked(key, value + 1000);
      stored.insert(value);
    };
    // Multiples of 100, then one more value in each of three gaps.
    std::vector<int32_t> values(kKeys);
    for (int32_t i = 0; i < kKeys; ++i) values[static_cast<size_t>(i)] = 100 * (i + 1);
    std::shuffle(values.begin(), values.end(), std::mt19937(11));
    for (const int32_t value : values) checkAndInsert(value, false);
    ASSERT_GT(f.Index->GetHeader(kPrimary).InternalPages, 1) << "three levels";
    for (const int32_t checked : {50, 100 * (kKeys / 2) + 50, 100 * kKeys + 50})
      checkAndInsert(checked, true);
    std::vector<int32_t> walked;
    for (const int32_t row : f.Walk(kPrimary, true)) walked.push_back(row - 1000);
    EXPECT_EQ(walked, std::vector<int32_t>(stored.begin(), stored.end()));
    for (const int32_t value : stored)
      ASSERT_TRUE(navigator.HasKey(f.Key(kPrimary, value, value, u"k"), changes)) << value;
    bool found = false;
    EXPECT_EQ(f.Verify(false, found), u"");
    EXPECT_FALSE(found);
  }
}

// Rising keys checked and inserted one by one skip the upper pages'
// searches while each check ends after the index's last key. The answers
// must stay Search's when the next value is not past the end (the last key
// again, the first key, a gap) and when the last leaf was changed through
// another navigator since the last check (a key put above the last one, the
// very key checked next put, the last key deleted) or the cache dropped;
// every key lands in order, with the splits of three levels.
TEST(IndexFile, RisingKeyChecksAnswerAsSearchWhateverChangedAtTheEnd) {
  TIndexFixture f;
  TCVLIndexNavigator& navigator = f.Navigator(kPrimary);
  TCVLIndexNavigator other(f.Index.get(), kPrimary);
  std::set<int32_t> stored;
  bool changes = false;
  auto has = [&](int32_t value) {
    const bool found = navigator.HasKey(f.Key(kPrimary, value, value, u"k"), changes);
    EXPECT_FALSE(changes);
    return found;
  };
  constexpr int32_t kKeys = 900;
  for (int32_t i = 0; i < kKeys; ++i) {
    const int32_t value = 10 * (i + 1);
    SCOPED_TRACE(value);
    // Each change follows a check that ended past the end and no probe.
    switch (i % 12) {
      case 1:
        f.Index->Write(false);
        f.Index->FreeBuffers(false);
        break;
      case 4:
        other.Insert(f.Key(kPrimary, value - 5, value - 5, u"k"), value - 5 + 1000);
        stored.insert(value - 5);
        break;
      case 7:
        other.Insert(f.Key(kPrimary, value, value, u"k"), value + 1000);
        stored.insert(value);
        break;
      case 10:
        other.Delete(f.Key(kPrimary, *stored.rbegin(), *stored.rbegin(), u"k"), *stored.rbegin() + 1000);
        stored.erase(std::prev(stored.end()));
        break;
      default:
        break;
    }
    f.Index->SetActiveIndexNumber(kPrimary);
    TCVLContainedIndexKeyValues key(1, f.Index->GetActiveIndex());
    storagecheck::FillKeyValues(key, u"k", value, value);
    const bool present = stored.count(value) != 0;
    ASSERT_EQ(navigator.HasKey(key, changes), present);
    ASSERT_FALSE(changes);
    if (!present) {
      navigator.InsertChecked(key, value + 1000);
      stored.insert(value);
    }
    if (i % 12 == 2) {
      ASSERT_TRUE(has(value));
    } else if (i % 12 == 5) {
      ASSERT_TRUE(has(*stored.begin()));
    } else if (i % 12 == 8) {
      ASSERT_FALSE(has(value - 1));
    }
  }
  ASSERT_GT(f.Index->GetHeader(kPrimary).InternalPages, 1) << "three levels";
  std::vector<int32_t> walked;
  for (const int32_t row : f.Walk(kPrimary, true)) walked.push_back(row - 1000);
  EXPECT_EQ(walked, std::vector<int32_t>(stored.begin(), stored.end()));
  for (const int32_t value : {5, 10, 15, 10 * kKeys, 10 * kKeys + 1})
    EXPECT_EQ(has(value), stored.count(value) != 0) << value;
  bool found = false;
  EXPECT_EQ(f.Verify(false, found), u"");
  EXPECT_FALSE(found);
}

// A search keeps only the place it found; the move after it must still
// give the neighbours of the entry found, whatever this process changed in
// between: keys placed beside it (leaves split), the entry and its
// neighbours deleted, the cache written and dropped. The walk on to the end
// of the index gives the rest in order. In the ordinary index three rows
// share each key (the search stands on the first of them).
TEST(IndexFile, AMoveAfterASearchFindsTheNeighboursOfTheEntryAfterChanges) {
  using TBetween = std::function<void(TIndexFixture&, TCVLIndexNavigator & Other, int32_t Number,
                                      int32_t Found, std::set<int32_t> & Stored)>;
  // Entry v: primary value v; ordinary values ("k", v / 30) and row ID v.
  auto value = [](int32_t number, int32_t v) { return number == kPrimary ? v : v / 30; };
  auto put = [&](TIndexFixture& f, TCVLIndexNavigator& other, int32_t number, int32_t v, bool insert) {
    TCVLContainedIndexKeyValues& key = f.Key(number, value(number, v), v, u"k");
    if (insert)
      other.Insert(key, v + 1000);
    else
      other.Delete(key, v + 1000);
  };
  struct TCase {
    const char* Name;
    TBetween Between;
  };
  const TCase cases[] = {
      {"nothing", {}},
      {"keys placed beside it",
       [&](TIndexFixture& f, TCVLIndexNavigator& other, int32_t number, int32_t found,
           std::set<int32_t>& stored) {
         for (int32_t v = found - 9; v <= found + 9; ++v) {
           if (v == found || v <= 0) continue;
           put(f, other, number, v, true);
           stored.insert(v);
         }
       }},
      {"the entry deleted",
       [&](TIndexFixture& f, TCVLIndexNavigator& other, int32_t number, int32_t found,
           std::set<int32_t>& stored) {
         put(f, other, number, found, false);
         stored.erase(found);
       }},
      {"the entry and its neighbours deleted",
       [&](TIndexFixture& f, TCVLIndexNavigator& other, int32_t number, int32_t found,
           std::set<int32_t>& stored) {
         for (const int32_t v : {found - 10, found, found + 10})
           if (stored.erase(v) != 0) put(f, other, number, v, false);
       }},
      {"the cache written and dropped",
       [](TIndexFixture& f, TCVLIndexNavigator&, int32_t, int32_t, std::set<int32_t>&) {
         f.Index->Write(false);
         f.Index->FreeBuffers(false);
       }},
  };
  for (const TCase& c : cases) {
    for (const int32_t number : {kPrimary, kOrdinary}) {
      for (const int32_t found : {30, 3000, 6000}) {
        for (const bool forward : {true, false}) {
          SCOPED_TRACE(std::string(c.Name) + " index " + std::to_string(number) + " entry " +
                       std::to_string(found) + (forward ? " next" : " prior"));
          TIndexFixture f;
          TCVLIndexNavigator& navigator = f.Navigator(number);
          TCVLIndexNavigator other(f.Index.get(), number);
          std::set<int32_t> stored;
          for (int32_t v = 10; v <= 6000; v += 10) {
            put(f, other, number, v, true);
            stored.insert(v);
          }
          ASSERT_GT(f.Index->GetHeader(number).InternalPages, 0) << "three levels";
          bool changes = false;
          ASSERT_EQ(navigator.Search(f.Key(number, value(number, found), 0, u"k"), 0, false, changes), 0);
          ASSERT_EQ(navigator.GetRowNumber(), found + 1000);
          if (c.Between) c.Between(f, other, number, found, stored);
          std::vector<int32_t> expected;
          if (forward)
            expected.assign(stored.upper_bound(found), stored.end());
          else
            expected.assign(std::make_reverse_iterator(stored.lower_bound(found)), stored.rend());
          std::vector<int32_t> walked;
          while (forward ? navigator.Next(changes) : navigator.Prior(changes)) {
            ASSERT_FALSE(changes);
            walked.push_back(navigator.GetRowNumber() - 1000);
          }
          EXPECT_FALSE(changes);
          EXPECT_EQ(walked, expected);
          EXPECT_TRUE(forward ? navigator.GetEoF() : navigator.GetBoF());
        }
      }
    }
  }
}

// A search that lands on the leaf the navigator copied last reads the leaf
// as it stands: between the two searches another navigator put a new key
// in the old one's place under the same row.
TEST(IndexFile, ASearchOnTheLeafCopiedLastSeesItsChanges) {
  TIndexFixture f;
  TCVLIndexNavigator& navigator = f.Navigator(kPrimary);
  TCVLIndexNavigator other(f.Index.get(), kPrimary);
  for (int32_t v = 10; v <= 300; v += 10) other.Insert(f.Key(kPrimary, v, v, u"k"), v + 1000);
  bool changes = false;
  ASSERT_EQ(navigator.Search(f.Key(kPrimary, 50, 0, u"k"), 0, false, changes), 0);
  ASSERT_EQ(navigator.GetKey().Compare(f.Key(kPrimary, 50, 0, u"k"), 0, false), 0);
  other.Delete(f.Key(kPrimary, 50, 50, u"k"), 1050);
  other.Insert(f.Key(kPrimary, 51, 50, u"k"), 1050);
  ASSERT_EQ(navigator.Search(f.Key(kPrimary, 51, 0, u"k"), 0, false, changes), 0);
  EXPECT_EQ(navigator.GetRowNumber(), 1050);
  EXPECT_EQ(navigator.GetKey().Compare(f.Key(kPrimary, 51, 0, u"k"), 0, false), 0);
  ASSERT_TRUE(navigator.Prior(changes));
  EXPECT_EQ(navigator.GetRowNumber(), 1040);
  // Unchanged since, the copy serves the next search on the leaf.
  ASSERT_EQ(navigator.Search(f.Key(kPrimary, 60, 0, u"k"), 0, false, changes), 0);
  EXPECT_EQ(navigator.GetKey().Compare(f.Key(kPrimary, 60, 0, u"k"), 0, false), 0);
  EXPECT_EQ(navigator.GetRowNumber(), 1060);
}

TEST(IndexFile, DeletingAMissingKeyIsCorruptionExceptInATextIndex) {
  TIndexFixture f;
  f.Insert(kOrdinary, 1, 1);
  f.Insert(kWords, 1, 1, u"word");
  EXPECT_EQ(CorruptMessage([&] { f.Delete(kOrdinary, 2, 2); }),
            u"The table Customers is corrupt (The index Ordinary is missing a required key)");
  EXPECT_EQ(CorruptMessage([&] { f.Delete(kPrimary, 2, 2); }),
            u"The table Customers is corrupt (The index Primary is missing a required key)");
  f.Delete(kWords, 1, 2, u"other");
  EXPECT_EQ(f.Index->GetHeader(kWords).ExternalKeys, 1) << "a text index drops the delete";
}

// Damaged page pointers raise 601 instead of looping or reading outside
// the file.
TEST(IndexFile, DamagedPointersRaiseCorruptionAndNeverLoop) {
  struct TCase {
    const char* Name;
    std::function<void(TIndexFixture&, TCVLIndexPage& root, TCVLIndexPage& first, TCVLIndexPage& second)>
        Damage;
  };
  const TCase cases[] = {
      {"leaf chain back to the first leaf",
       [](TIndexFixture&, TCVLIndexPage&, TCVLIndexPage& first, TCVLIndexPage& second) {
         second.SetNextNumber(first.GetNumber());
       }},
      {"leaf pointing beyond the file", [](TIndexFixture&, TCVLIndexPage&, TCVLIndexPage&,
                                           TCVLIndexPage& second) { second.SetNextNumber(9999); }},
      {"root entry pointing at the root",
       [](TIndexFixture&, TCVLIndexPage& root, TCVLIndexPage&, TCVLIndexPage&) {
         TCVLIndexKey key(1, root.GetOwnerIndex());
         key.SetIndexPage(&root);
         key.First();
         key.SetNumber(root.GetNumber());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIndexFixture f;
    for (int32_t row = 1; row <= 200; ++row) f.Insert(kPrimary, row, row);
    TCVLIndexPage* root = f.Index->GetPage(f.Index->GetRootNumber());
    TCVLIndexKey key(1, root->GetOwnerIndex());
    key.SetIndexPage(root);
    key.First();
    TCVLIndexPage* first = f.Index->GetPage(key.GetNumber());
    ASSERT_EQ(first->GetPageType(), kIndexPageExternal);
    TCVLIndexPage* second = f.Index->GetPage(first->GetNextNumber());
    c.Damage(f, *root, *first, *second);
    for (TCVLIndexPage* page : {root, first, second}) {
      page->SetModified(true);
      f.Index->PutPage(page);
    }
    EXPECT_FALSE(CorruptMessage([&] { f.Walk(kPrimary, true); }).empty());
  }
}

TEST(IndexFile, PageSizesThatCannotHoldTheKeysAreRefused) {
  TScratchFolder folder;
  TEngineFileManager files;
  // Smaller sizes are refused by the catalog already.
  for (const int32_t size : {65544, 1 << 20}) {
    SCOPED_TRACE(size);
    TIndexFileTable table(files, UTF8ToUTF16(folder.Path() + "/"), size);
    TCVLIndexManager index(&table, &table);
    EXPECT_FALSE(CorruptMessage([&] { index.CreateAndOpen(); }).empty());
  }
}

// One commit writes a row and its index key; a crash between the row file's
// and the index file's writes is replayed at the next open.
TEST(IndexFile, CrashBetweenRowAndIndexWritesIsReplayed) {
  struct TJournaled {
    TJournaled(TCVLFileManager& files, const std::string& folder)
        : Table(files, UTF8ToUTF16(folder + "/"), 256),
          Journal(&files, UTF8ToUTF16(folder + "/Sales") + std::u16string(TCVLRedoJournal::kRedoExtension)),
          Rows(&Table),
          Index(&Table, &Table) {
      Table.Journal = &Journal;
      Table.FilesToCheck = {&Rows, &Index};
    }
    void Commit(int32_t value) {
      Journal.BeginCommit();
      TCVLRowsetNavigator rows(&Rows, &Table);
      auto row = NewRow(Table, Rows.GetLastRowID(), u"Row", value);
      int32_t number = 0;
      int32_t counter = 0;
      rows.Insert(Rows.GetLastVersion(), *row, number, counter);
      Rows.Write(false);
      TCVLIndexNavigator keys(&Index, kPrimary);
      TCVLContainedIndexKeyValues values(1, Index.GetActiveIndex());
      storagecheck::FillKeyValues(values, u"", value, number);
      keys.Insert(values, number);
      Index.Write(false);
      Journal.Commit(false);
    }
    TIndexFileTable Table;
    TCVLRedoJournal Journal;
    TCVLRowsetManager Rows;
    TCVLIndexManager Index;
  };
  // The writes of the second commit: the journal, the row file's header and
  // slot, the index file's header and page.
  for (int32_t crashAt = 2; crashAt <= 5; ++crashAt) {
    SCOPED_TRACE(crashAt);
    TScratchFolder folder;
    {
      test::TFaultFileSystem faults;
      TEngineFileManager files(&faults);
      TJournaled table(files, folder.Path());
      table.Journal.Open();
      table.Rows.CreateAndOpen();
      table.Index.CreateAndOpen();
      table.Commit(10);
      faults.FailWrite(crashAt, TFaultFileSystem::TFault::fCrash, 0);
      try {
        table.Commit(20);
      } catch (const ECVLException&) {
        // The disk stopped.
      }
      EXPECT_TRUE(faults.GetCrashed());
    }
    TEngineFileManager files;
    TJournaled table(files, folder.Path());
    EXPECT_TRUE(table.Journal.Open());
    table.Rows.Open();
    table.Index.Open();
    EXPECT_EQ(table.Rows.GetRowCount(), 2);
    TCVLIndexNavigator keys(&table.Index, kPrimary);
    EXPECT_EQ(keys.GetRowCount(), 2);
    bool changes = false;
    ASSERT_TRUE(keys.Last(changes));
    EXPECT_EQ(keys.GetRowNumber(), 2) << "the second row's key leads to its slot";
  }
}

// Three indexes with data: the primary key three levels deep, the ordinary
// index over two leaves, the text index on one page.
void FillThreeIndexes(TIndexFixture& f) {
  for (int32_t row = 1; row <= 400; ++row) f.Insert(kPrimary, row * 10, row);
  for (int32_t row = 1; row <= 40; ++row) f.Insert(kOrdinary, row % 7, row);
  for (int32_t row = 1; row <= 4; ++row)
    f.Insert(kWords, row, row, u"w" + std::u16string(1, char16_t(u'a' + row)));
}

TEST(IndexFileVerify, ACleanFileVerifiesWithoutMessages) {
  TIndexFixture f;
  FillThreeIndexes(f);
  ASSERT_GT(f.Index->GetHeader(kPrimary).InternalPages, 0);
  // Freed pages of one index are reused by another.
  for (int32_t row = 1; row <= 40; row += 2) f.Delete(kOrdinary, row % 7, row);
  for (int32_t row = 401; row <= 600; ++row) f.Insert(kPrimary, row * 10, row);
  bool found = true;
  bool completed = false;
  EXPECT_EQ(f.Verify(false, found, &completed), u"");
  EXPECT_FALSE(found);
  EXPECT_TRUE(completed);
  ASSERT_EQ(f.Table.Statuses.size(), 3u);
  EXPECT_NE(f.Table.Statuses[1].find(u" Primary (structure-only)"), std::u16string::npos);
  EXPECT_EQ(f.Table.ProgressStarts, 3);
  EXPECT_EQ(f.Table.ProgressEnds, 3);
  EXPECT_FALSE(f.Table.Percents.empty());
  EXPECT_EQ(f.Table.Percents.back(), 100);
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(f.Table.Check.Indexes.GetIndex(i)->GetRequiresRebuild());
}

// Each damage is reported with its message; figures and roots are repaired
// in place, a damaged tree or free list empties the file on repair and
// marks every index for rebuilding.
TEST(IndexFileVerify, DamageIsReportedRepairedAndMarkedForRebuilding) {
  struct TCase {
    const char* Name;
    // Damages the file; answers the expected message.
    std::function<std::u16string(TIndexFixture&)> Damage;
    bool Rebuild;          // every index is marked for rebuilding
    bool RebuildRepaired;  // the same, when repairing
  };
  const TCase cases[] = {
      {"stored key count",
       [](TIndexFixture& f) {
         f.Index->SetActiveIndexNumber(kOrdinary);
         f.Index->SetExternalKeys(77);
         return std::u16string(u"Invalid external index page key count (77)");
       },
       false, false},
      {"stored internal page count",
       [](TIndexFixture& f) {
         f.Index->SetActiveIndexNumber(kPrimary);
         f.Index->SetInternalPages(f.Index->GetInternalPages() + 2);
         return u"Invalid internal index page count (" + IntToString(f.Index->GetInternalPages()) + u")";
       },
       false, false},
      {"root beyond the file",
       [](TIndexFixture& f) {
         f.Index->SetActiveIndexNumber(kWords);
         f.Index->SetRootNumber(f.Index->GetLastNumber() + 5);
         return u"Invalid root index page pointer (" + IntToString(f.Index->GetLastNumber() + 5) + u")";
       },
       true, false},
      {"leaf chain back to the first leaf",
       [](TIndexFixture& f) {
         f.Index->SetActiveIndexNumber(kOrdinary);
         const int32_t first = f.FirstChild(f.Index->GetRootNumber());
         int32_t second = 0;
         f.Change(first, [&](TCVLIndexPage& page) { second = page.GetNextNumber(); });
         f.Change(second, [&](TCVLIndexPage& page) { page.SetNextNumber(first); });
         return u"Recursive next index page pointer (" + IntToString(first) + u")";
       },
       true, true},
      {"root entry leading to the root",
       [](TIndexFixture& f) {
         f.Index->SetActiveIndexNumber(kPrimary);
         const int32_t root = f.Index->GetRootNumber();
         f.Change(root, [&](TCVLIndexPage& page) {
           TCVLIndexKey key(1, page.GetOwnerIndex());
           key.SetIndexPage(&page);
           key.Last();
           key.SetNumber(root);
         });
         return u"Invalid recursive index page " + IntToString(root) + u" key page pointer (" +
                IntToString(root) + u")";
       },
       true, true},
      {"row beyond the row file",
       [](TIndexFixture& f) {
         f.Table.LastRowNumber = 1003;
         f.Index->SetActiveIndexNumber(kWords);
         return u"Invalid index page " + IntToString(f.Index->GetRootNumber()) + u" key row pointer (1004)";
       },
       true, true},
      {"two entries of one row",
       [](TIndexFixture& f) {
         f.Navigator(kPrimary).Insert(f.Key(kPrimary, 1, 999, u""), 1002);
         int32_t leaf = f.Index->GetRootNumber();
         for (int32_t level = 0; level < 2; ++level) leaf = f.FirstChild(leaf);
         return u"Duplicate index page " + IntToString(leaf) + u" key row pointer (1002)";
       },
       true, true},
      {"free list in a circle",
       [](TIndexFixture& f) {
         for (int32_t row = 1; row <= 40; ++row) f.Delete(kOrdinary, row % 7, row);
         const int32_t head = f.Index->GetFreeListHead();
         int32_t next = 0;
         f.Change(head, [&](TCVLIndexPage& page) { next = page.GetNextNumber(); });
         f.Change(next, [&](TCVLIndexPage& page) { page.SetNextNumber(head); });
         return u"Recursive next index page pointer (" + IntToString(head) + u")";
       },
       false, true},
  };
  for (const TCase& c : cases) {
    for (const bool repair : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (repair ? " repaired" : ""));
      TIndexFixture f;
      FillThreeIndexes(f);
      f.Index->Write(false);
      const std::u16string expected = c.Damage(f);
      const TCVLIndexHeader primary = f.Index->GetHeader(kPrimary);
      bool found = false;
      const std::u16string messages = f.Verify(repair, found);
      EXPECT_TRUE(found);
      EXPECT_NE(messages.find(u"(" + expected + (repair ? u") - Fixed" : u") - Not Fixed")),
                std::u16string::npos)
          << UTF16ToUTF8(messages);
      const bool rebuild = repair ? c.RebuildRepaired : c.Rebuild;
      for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.Table.Check.Indexes.GetIndex(i)->GetRequiresRebuild(), rebuild) << i;
      if (!repair) continue;
      if (rebuild) {
        EXPECT_EQ(f.Index->GetLastNumber(), 0) << "the file is emptied for the rebuild";
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.Index->GetHeader(i).RootNumber, 0);
      } else {
        EXPECT_EQ(f.Index->GetHeader(kPrimary).ExternalKeys, primary.ExternalKeys);
      }
      f.Table.LastRowNumber = 1000000;
      EXPECT_EQ(f.Verify(false, found), u"") << "a repaired file verifies clean";
      EXPECT_FALSE(found);
    }
  }
}

TEST(IndexFileVerify, TheProgressCallbackStopsIt) {
  TIndexFixture f;
  FillThreeIndexes(f);
  f.Index->Write(false);
  // A damaged ordinary tree, and a stop while the primary key is checked.
  f.Index->SetActiveIndexNumber(kOrdinary);
  const int32_t first = f.FirstChild(f.Index->GetRootNumber());
  f.Change(first, [&](TCVLIndexPage& page) { page.SetNextNumber(first); });
  f.Table.StopAtPercent = 5;
  bool found = false;
  bool completed = true;
  f.Verify(true, found, &completed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(f.Table.Statuses.size(), 2u) << "the text index is not reached";
  EXPECT_GT(f.Index->GetLastNumber(), 0) << "a stopped repair empties nothing";
  for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(f.Table.Check.Indexes.GetIndex(i)->GetRequiresRebuild());
}

TEST(IndexFile, AlterIndexFreesTheTreeAndZeroesItsBlock) {
  TIndexFixture f;
  FillThreeIndexes(f);
  const std::vector<int32_t> ordinary = f.Walk(kOrdinary, true);
  const TCVLIndexHeader primary = f.Index->GetHeader(kPrimary);
  f.Index->AlterIndex(kPrimary);
  ExpectZeroBlock(f.Index->GetHeader(kPrimary));
  EXPECT_EQ(f.FreePages(), primary.InternalPages + primary.ExternalPages + 1) << "every page, the root too";
  const std::string bytes = ReadDisk(f.Path());
  for (int32_t field = 0; field < 5; ++field) EXPECT_EQ(IntAt(bytes, 54 + 20 + 4 * field), 0) << "written";
  EXPECT_EQ(f.Walk(kOrdinary, true), ordinary);
  // The rebuild takes the freed pages; the other indexes are untouched.
  for (int32_t row = 1; row <= 400; ++row) f.Insert(kPrimary, row, row);
  EXPECT_EQ(f.FreePages(), 0);
  bool found = false;
  EXPECT_EQ(f.Verify(false, found), u"");
}

TEST(IndexFile, AStoppedDropLeavesTheFileAsItWas) {
  TIndexFixture f;
  FillThreeIndexes(f);
  f.Index->Write(false);
  const std::string before = ReadDisk(f.Path());
  const std::vector<int32_t> rows = f.Walk(kPrimary, true);
  const TCVLIndexHeader header = f.Index->GetHeader(kPrimary);
  f.Navigators.clear();
  f.Table.StopAtPercent = 1;
  EXPECT_FALSE(f.Index->DropIndex(kPrimary));
  EXPECT_EQ(ReadDisk(f.Path()), before);
  EXPECT_EQ(f.Index->GetHeader(kPrimary).RootNumber, header.RootNumber);
  EXPECT_EQ(f.Index->GetHeader(kPrimary).ExternalPages, header.ExternalPages);
  EXPECT_EQ(f.Walk(kPrimary, true), rows);
  f.Table.StopAtPercent = -1;
  bool found = false;
  EXPECT_EQ(f.Verify(false, found), u"");
  EXPECT_EQ(ReadDisk(f.Path()), before);
}

// The estimates of the rows before a key: the ordinal on the page, scaled
// by the average keys of the level below at each level of the descent.
TEST(IndexFile, RowCountEstimatesFollowThePagesAndTheirAverages) {
  TIndexFixture f;
  for (int32_t row = 1; row <= 10; ++row) f.Insert(kPrimary, row * 10, row);
  TCVLIndexNavigator& navigator = f.Navigator(kPrimary);
  bool changes = false;
  auto before = [&](int32_t value) {
    return navigator.GetRowCountEstimate(f.Key(kPrimary, value, 0, u""), 0, false, changes);
  };
  auto upTo = [&](int32_t value) {
    return navigator.GetNextRowCountEstimate(f.Key(kPrimary, value, 0, u""), 0, false, changes);
  };
  EXPECT_EQ(before(30), 2);
  EXPECT_EQ(upTo(30), 3);
  EXPECT_EQ(before(35), 3);
  EXPECT_EQ(upTo(35), 3);
  EXPECT_EQ(before(5), 0);
  EXPECT_EQ(before(1000), 9) << "the last entry, which cannot step on";
  EXPECT_EQ(f.Index->GetCostForCount(10), 256) << "one page averages 10 keys";
  EXPECT_EQ(f.Index->GetCostForCount(11), 512);

  // Two leaves under a root: a = external keys div 2.
  int32_t rows = 10;
  while (f.Index->GetHeader(kPrimary).ExternalPages < 2) ++rows, f.Insert(kPrimary, rows * 10, rows);
  const int32_t left = f.FirstChild(f.Index->GetHeader(kPrimary).RootNumber);
  TCVLIndexPage* page = f.Index->GetPage(left);
  const int32_t leftRows = page->GetRowCount();
  f.Index->PutPage(page);
  f.Index->SetActiveIndexNumber(kPrimary);
  const int32_t average = rows / 2;
  EXPECT_EQ(f.Index->GetAverageExternalKeys(), average);
  EXPECT_EQ(before(20), 1);
  const int32_t right = leftRows + 2;  // the third entry of the right leaf
  EXPECT_EQ(before(right * 10 + 10), 1 + average + 2);
  EXPECT_EQ(upTo(right * 10 + 10), 1 + average + 3);
  EXPECT_EQ(f.Index->GetCostForCount(average), 256);
  EXPECT_EQ(f.Index->GetCostForCount(average + 1), 512);
  EXPECT_EQ(f.Index->GetCostForCount(2 * average + 1), 768);
}

TEST(IndexFile, DumpAndSpaceOfOnePage) {
  TIndexFixture f;
  f.Insert(kPrimary, 10, 1);
  f.Insert(kPrimary, 20, 2);
  f.Insert(kOrdinary, 5, 1);
  f.Insert(kOrdinary, 5, 2);
  f.Insert(kOrdinary, 6, 3, u"");
  const std::u16string rule(30, u'=');
  auto heading = [&](int32_t index) {
    const TCVLIndexHeader header = f.Index->GetHeader(index);
    TCVLIndexPage* page = f.Index->GetPage(header.RootNumber);
    const std::u16string text = u"\r\n\r\nRoot/External Page # " + IntToString(header.RootNumber) + u"\r\n" +
                                rule + u"\r\nPrior Page #: 0\r\nNext Page #: 0\r\nKey Count: " +
                                IntToString(page->GetKeyCount()) + u"\r\nRow Count: " +
                                IntToString(page->GetRowCount()) + u"\r\nTotal Page Size: " +
                                IntToString(page->GetTotalPageSize()) + u"\r\n" + rule + u"\r\n";
    EXPECT_EQ(f.Index->CalculateSpace(index), page->GetTotalPageSize());
    EXPECT_EQ(f.Index->CalculateSlackSpace(index), 256 - page->GetTotalPageSize());
    f.Index->PutPage(page);
    return text;
  };
  EXPECT_EQ(f.Index->DumpIndex(kPrimary, true),
            heading(kPrimary) +
                u"\r\n10\r\n\r\nRow/Page Pointer: 1001\r\n\r\n20\r\n\r\nRow/Page Pointer: 1002\r\n");
  const std::u16string keys =
      u"\r\n|6\r\n\r\nRow Count: 1\r\nFirst Row ID: 3\r\nFirst Row/Page Pointer: 1003";
  EXPECT_EQ(f.Index->DumpIndex(kOrdinary, false),
            heading(kOrdinary) + keys + u"\r\n" +
                u"\r\nk|5\r\n\r\nRow Count: 2\r\nFirst Row ID: 1\r\nFirst Row/Page Pointer: 1001\r\n");
  EXPECT_EQ(f.Index->DumpIndex(kOrdinary, true),
            heading(kOrdinary) + keys + u"\r\n3-1003\r\n" +
                u"\r\nk|5\r\n\r\nRow Count: 2\r\nFirst Row ID: 1\r\nFirst Row/Page Pointer: "
                u"1001\r\n1-1001|2-1002\r\n");
}

// The free list serves every index: a page of the ordinary index, freed and
// dropped from the cache, is read back and taken by the text index.
TEST(IndexFile, APageFreedByOneIndexIsTakenByAnother) {
  TIndexFixture f;
  for (int32_t row = 1; row <= 300; ++row) f.Insert(kOrdinary, row, row, u"abcdef");
  for (int32_t row = 1; row <= 300; ++row) f.Delete(kOrdinary, row, row, u"abcdef");
  const int32_t pages = f.Index->GetLastNumber();
  f.Index->Write(false);
  f.Index->FreeBuffers(false);
  ASSERT_EQ(f.FreePages(), pages);
  f.Index->FreeBuffers(false);
  for (int32_t row = 1; row <= 300; ++row)
    f.Insert(kWords, row, row, u"w" + std::u16string(1, char16_t(u'a' + row % 26)));
  EXPECT_EQ(f.Index->GetLastNumber(), pages) << "no page added while free ones are left";
  bool found = false;
  EXPECT_EQ(f.Verify(false, found), u"");
}

// A walk ignoring case over keys in the order of their exact texts goes
// from one key to the next that may equal the value: each case names that
// place, or none.
TEST(IndexFile, ACaseInsensitiveWalkGoesOnToTheNextTextThatMayEqualTheValue) {
  struct TCase {
    std::u16string_view Text;
    std::u16string_view Value;
    int32_t Length;
    int32_t Result;
    std::u16string_view Next;
  };
  const TCase cases[] = {
      {u"ab", u"AB", 0, 0, u""},  {u"aB  ", u"Ab", 0, 0, u""},  {u"AC", u"ab", 0, 1, u"Ab"},
      {u"A", u"ab", 0, 1, u"AB"}, {u"1", u"ab", 0, 1, u"AB"},   {u"[x", u"ab", 0, 1, u"aB"},
      {u"b", u"ab", 0, -1, u""},  {u"ABc", u"ab", 0, 1, u"Ab"}, {u"abc", u"ab", 0, -1, u""},
      {u"abc", u"ab", 2, 0, u""}, {u"AZz", u"ab", 2, 1, u"Ab"}, {u"Ab", u"a b", 0, 1, u"a B"},
      {u"]", u"[", 0, -1, u""},   {u"Äz", u"äb", 0, 1, u"äB"},  {u"\u0100", u"a", 0, -1, u""},
  };
  for (const TCase& c : cases) {
    std::u16string next;
    EXPECT_EQ(NextCaseCandidate(c.Text, c.Value, c.Length, next), c.Result)
        << UTF16ToUTF8(std::u16string(c.Text)) << " " << UTF16ToUTF8(std::u16string(c.Value));
    if (c.Result == 1) {
      EXPECT_EQ(next, c.Next) << UTF16ToUTF8(std::u16string(c.Text));
    }
  }

  // Every text of up to three characters of a small alphabet, in the
  // order of exact texts: the walk meets exactly those equal to the value
  // ignoring case (or beginning with it).
  const std::u16string alphabet = u" AB[ab";
  std::vector<std::u16string> texts{u""};
  for (size_t from = 0, to = texts.size(), length = 0; length < 3; ++length, from = to, to = texts.size())
    for (size_t i = from; i < to; ++i)
      for (char16_t c : alphabet) texts.push_back(texts[i] + c);
  std::stable_sort(texts.begin(), texts.end(), [](const std::u16string& A, const std::u16string& B) {
    return CompareStringsOrdinal(A, B, 0, false) < 0;
  });
  for (const std::u16string value : {u"a", u"Ab", u"b[", u"a b", u"[A"}) {
    for (const int32_t length : {0, static_cast<int32_t>(value.size())}) {
      std::vector<std::u16string> met;
      size_t at = 0;
      while (at < texts.size()) {
        std::u16string next;
        const int32_t result = NextCaseCandidate(texts[at], value, length, next);
        if (result < 0) break;
        if (result == 0) {
          met.push_back(texts[at++]);
          continue;
        }
        ASSERT_GT(CompareStringsOrdinal(next, texts[at], length, false), 0) << "the walk goes forward";
        while (at < texts.size() && CompareStringsOrdinal(texts[at], next, length, false) < 0) ++at;
      }
      std::vector<std::u16string> expected;
      for (const std::u16string& text : texts)
        if (CompareStringsOrdinal(text, value, length, true) == 0) expected.push_back(text);
      EXPECT_EQ(met, expected) << UTF16ToUTF8(value) << " " << length;
    }
  }
}

}  // namespace
}  // namespace cvl
