// Indexes built in bulk: the keys a batch of inserts gathers for one index,
// sorted in runs, merged and laid into the tree from the leaves up, give
// the tree that inserting them one by one gives (the same walk both ways,
// the same lookups, a file that verifies), and later inserts and deletes
// work on it as on any other tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/cvlindexes.h"
#include "foundation/cvlcollation.h"
#include "support/cvltest.h"
#include "tablemgr_support.h"
#include "tables/cvlindexbulk.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"

namespace cvl {
namespace {

using test::TScratchFolder;
using test::TTableDb;

// Orders gets "Name" VARCHAR(12) (case-insensitive collation) and "Price"
// DOUBLE PRECISION after "Amount" and "Quantity".
constexpr int32_t kAmount = 1;
constexpr int32_t kName = 3;
constexpr int32_t kPrice = 4;

struct TValues {
  std::optional<int32_t> Amount;
  std::optional<std::u16string> Name;
  std::optional<double> Price;
};

// Texts that end in blanks, differ in case only, share their first eight
// characters, lie above U+00FF, are empty or fill the column.
const std::vector<std::u16string>& Names() {
  static const std::vector<std::u16string> names = {u"ab",
                                                    u"ab ",
                                                    u"AB",
                                                    u"",
                                                    u" ",
                                                    u"abc",
                                                    u"prefix-same1",
                                                    u"prefix-same2",
                                                    u"prefix-same",
                                                    u"\u00e9t\u00e9",
                                                    u"\u4e2d\u6587",
                                                    u"\u4e2d",
                                                    u"zzzz",
                                                    u"a",
                                                    u"a\u0001",
                                                    u"twelve chars",
                                                    u"twelve chars "};
  return names;
}

TValues RandomValues(std::mt19937& Random) {
  TValues values;
  if (Random() % 20 != 0) values.Amount = static_cast<int32_t>(Random() % 60) - 20;
  if (Random() % 15 != 0) values.Name = Names()[Random() % Names().size()];
  if (Random() % 10 != 0) values.Price = static_cast<double>(static_cast<int32_t>(Random() % 400) - 200) / 8;
  return values;
}

class IndexBulkBuild : public ::testing::Test {
 protected:
  IndexBulkBuild() { Fresh(); }
  ~IndexBulkBuild() override {
    if (Manager) Manager->Close(true, false, false);
  }

  /// A new database whose Orders has no index yet.
  void Fresh() {
    if (Manager) Manager->Close(true, false, false);
    Manager.reset();
    Db.reset();
    Folder = std::make_unique<TScratchFolder>();
    Db = std::make_unique<TTableDb>(*Folder);
    Db->Table->SetIndexPageSize(256);
    TCVLColumns& columns = Db->Table->GetColumns();
    columns.AddColumn(u"Name", kTypeChar, kSubTypeNone, 12).SetCollation(1 << kCaseInsensitiveFlag);
    columns.AddColumn(u"Price", kTypeFloat);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
  }

  /// An ordinary index on the columns (position, descending).
  void AddIndex(const std::u16string& Name, const std::vector<std::pair<int32_t, bool>>& Columns,
                int32_t Type = kIndexTypeOrdinary) {
    std::unique_ptr<TCVLIndex> index = Db->Table->GetIndexes().NewIndex(Name, Type);
    for (const auto& [position, descending] : Columns)
      index->GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(position), descending);
    Db->Table->GetIndexes().Add(index.release());
  }
  TCVLTableManager& Open() {
    Manager = std::make_unique<TCVLTableManager>(Db.get(), Db->Table);
    Manager->Open(false);
    return *Manager;
  }
  void Reopen() {
    Manager->Close(true, false, false);
    Manager->Open(false);
  }
  int32_t Insert(const TValues& Values) {
    test::TRow row(*Manager);
    const auto set = [&](int32_t Column, bool Present, const auto& Assign) {
      TCVLValue& value = *row.Values.GetItem(Column);
      if (Present)
        Assign(value);
      else
        value.SetAsNull(true);
      row.Values.GetRowValue(Column).SetModified(true);
    };
    set(kAmount, Values.Amount.has_value(), [&](TCVLValue& V) { V.SetAsInteger(*Values.Amount); });
    set(kName, Values.Name.has_value(), [&](TCVLValue& V) { V.SetAsString(*Values.Name); });
    set(kPrice, Values.Price.has_value(), [&](TCVLValue& V) { V.SetAsDouble(*Values.Price); });
    int32_t version = 0, counter = 0;
    Manager->InsertRow(row.Values, row.Number, version, counter, false);
    return row.Number;
  }
  void Delete(int32_t RowNumber) {
    test::TRow row(*Manager, RowNumber);
    Manager->DeleteRow(row.Values, RowNumber, row.Version, row.Counter);
  }
  /// The row numbers of the index in its order, or in reverse order.
  std::vector<int32_t> Walk(int32_t IndexNumber, bool Forward = true) {
    std::vector<int32_t> numbers;
    TCVLIndexNavigator& navigator = *Manager->GetIndexNavigator(IndexNumber);
    bool changes = false;
    for (bool found = Forward ? navigator.First(changes) : navigator.Last(changes); found;
         found = Forward ? navigator.Next(changes) : navigator.Prior(changes))
      numbers.push_back(navigator.GetRowNumber());
    return numbers;
  }
  /// The row the index finds for the key of the stored row RowNumber.
  int32_t Lookup(int32_t IndexNumber, int32_t RowNumber) {
    test::TRow row(*Manager, RowNumber);
    if (!Manager->GetRowForKey(row.Values, IndexNumber, false)) return 0;
    return Manager->GetIndexNavigator(IndexNumber)->GetRowNumber();
  }
  /// Index 1 holds what index 0, grown key by key, holds: the walks both
  /// ways, the lookups of Rows, and the whole table verifies.
  void ExpectSameAsGrown(const std::vector<int32_t>& Rows) {
    const std::vector<int32_t> grown = Walk(0);
    EXPECT_EQ(grown.size(), Rows.size());
    EXPECT_EQ(Walk(1), grown);
    EXPECT_EQ(Walk(1, false), Walk(0, false));
    for (size_t i = 0; i < Rows.size(); i += 7) EXPECT_EQ(Lookup(1, Rows[i]), Lookup(0, Rows[i])) << Rows[i];
    bool foundErrors = false;
    EXPECT_TRUE(Manager->Verify(foundErrors, false, false));
    EXPECT_FALSE(foundErrors);
  }

  std::unique_ptr<TScratchFolder> Folder;
  std::unique_ptr<TTableDb> Db;
  std::unique_ptr<TCVLTableManager> Manager;
};

TEST_F(IndexBulkBuild, ABulkBuiltIndexIsTheTreeInsertsGrowAndTakesLaterChanges) {
  using TColumns = std::vector<std::pair<int32_t, bool>>;
  const std::vector<std::pair<const char*, TColumns>> cases = {
      {"text", {{kName, false}}},
      {"text descending, then number", {{kName, true}, {kAmount, false}}},
      {"number with NULLs, then text descending", {{kAmount, false}, {kName, true}}},
      {"number descending", {{kAmount, true}}},
      {"floating point", {{kPrice, false}, {kAmount, true}}},
  };
  for (const auto& [name, columns] : cases) {
    SCOPED_TRACE(name);
    Fresh();
    AddIndex(u"Grown", columns);
    AddIndex(u"Built", columns);
    Open();
    std::mt19937 random(11);
    std::vector<int32_t> rows;
    Manager->BeginBatchUpdate();
    // Runs of about twenty entries: the merge takes from a hundred of them.
    ASSERT_TRUE(Manager->DeferIndexKeys(1, 1000));
    for (int32_t i = 0; i < 2000; ++i) rows.push_back(Insert(RandomValues(random)));
    EXPECT_EQ(Manager->IndexManager()->GetHeader(1).RootNumber, 0) << "nothing in the tree yet";
    Manager->EndBatchUpdate();
    EXPECT_EQ(Manager->GetDeferredIndexNumber(), -1);
    const TCVLIndexHeader built = Manager->IndexManager()->GetHeader(1);
    EXPECT_EQ(built.ExternalKeys, 2000);
    EXPECT_GT(built.InternalPages, 0) << "three levels at least";
    EXPECT_LT(built.ExternalPages, Manager->IndexManager()->GetHeader(0).ExternalPages) << "leaves filled";
    ExpectSameAsGrown(rows);

    // Inserts and deletes on both trees, then what the files hold.
    for (int32_t i = 0; i < 300; ++i) rows.push_back(Insert(RandomValues(random)));
    std::shuffle(rows.begin(), rows.end(), random);
    for (int32_t i = 0; i < 1500; ++i) {
      Delete(rows.back());
      rows.pop_back();
    }
    ExpectSameAsGrown(rows);
    Reopen();
    ExpectSameAsGrown(rows);
  }
}

// A run's bytes start small and grow as keys come: the tree of one key, of
// two, and of keys that outgrow the first bytes many times over in one run
// or fill several runs is the tree of the same keys inserted one by one.
TEST_F(IndexBulkBuild, KeysOfAFewRowsOrOfManyGiveTheTreeInsertsGrow) {
  const std::vector<std::pair<int32_t, int64_t>> cases = {
      {1, TCVLIndexBulkBuilder::kRunBytes},
      {2, TCVLIndexBulkBuilder::kRunBytes},
      {37, TCVLIndexBulkBuilder::kRunBytes},
      {3000, TCVLIndexBulkBuilder::kRunBytes},
      {3000, 50000},
  };
  for (const auto& [count, runBytes] : cases) {
    SCOPED_TRACE(std::to_string(count) + " keys, runs of " + std::to_string(runBytes) + " bytes");
    Fresh();
    AddIndex(u"Grown", {{kName, false}, {kAmount, false}});
    AddIndex(u"Built", {{kName, false}, {kAmount, false}});
    Open();
    std::mt19937 random(static_cast<uint32_t>(count));
    std::vector<int32_t> rows;
    Manager->BeginBatchUpdate();
    ASSERT_TRUE(Manager->DeferIndexKeys(1, runBytes));
    for (int32_t i = 0; i < count; ++i) rows.push_back(Insert(RandomValues(random)));
    Manager->EndBatchUpdate();
    EXPECT_EQ(Manager->IndexManager()->GetHeader(1).ExternalKeys, count);
    ExpectSameAsGrown(rows);
  }
}

// A table emptied and filled again at every use (a query's result) builds
// each time in what the builds before kept: the largest run's room, the
// levels' lists, the cache's buffer index. Builds of a deep tree, of a
// few keys and of a deep tree again, in one batch each, give the tree the
// inserts grow every time.
TEST_F(IndexBulkBuild, ATableEmptiedAndFilledAgainBuildsInWhatEarlierBuildsKept) {
  AddIndex(u"Grown", {{kName, false}, {kAmount, false}});
  AddIndex(u"Built", {{kName, false}, {kAmount, false}});
  Open();
  std::mt19937 random(5);
  for (const int32_t count : {3000, 37, 1, 2500}) {
    SCOPED_TRACE(std::to_string(count) + " keys");
    ASSERT_TRUE(Manager->Empty(true, true));
    std::vector<int32_t> rows;
    Manager->BeginBatchUpdate();
    ASSERT_TRUE(Manager->DeferIndexKeys(1, 20000));
    for (int32_t i = 0; i < count; ++i) rows.push_back(Insert(RandomValues(random)));
    Manager->EndBatchUpdate();
    EXPECT_EQ(Manager->IndexManager()->GetHeader(1).ExternalKeys, count);
    ExpectSameAsGrown(rows);
  }
}

// Keys that come in the index's order are laid down as they came; keys in
// order but for the last, or one key for every row (equal prefixes, the
// rows deciding), are sorted as any others.
TEST_F(IndexBulkBuild, KeysThatComeInOrderOrNearlyGiveTheTreeInsertsGrow) {
  const auto ascending = [](int32_t I) { return I - 20; };
  const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> cases = {
      {"ascending", ascending},
      {"ascending but the last", [&](int32_t I) { return I == 299 ? -50 : ascending(I); }},
      {"one key", [](int32_t) { return 7; }},
      {"descending", [](int32_t I) { return 300 - I; }},
  };
  for (const auto& [name, amountOf] : cases) {
    SCOPED_TRACE(name);
    Fresh();
    AddIndex(u"Grown", {{kAmount, false}});
    AddIndex(u"Built", {{kAmount, false}});
    Open();
    std::vector<int32_t> rows;
    Manager->BeginBatchUpdate();
    ASSERT_TRUE(Manager->DeferIndexKeys(1, TCVLIndexBulkBuilder::kRunBytes));
    for (int32_t i = 0; i < 300; ++i) {
      TValues values;
      values.Amount = amountOf(i);
      rows.push_back(Insert(values));
    }
    Manager->EndBatchUpdate();
    EXPECT_EQ(Manager->IndexManager()->GetHeader(1).ExternalKeys, 300);
    ExpectSameAsGrown(rows);
  }
}

// Keys beyond the memory bound are laid into the tree at the next flush of
// the batch; the rows after it insert theirs into that tree one by one.
TEST_F(IndexBulkBuild, KeysBeyondTheBoundAreBuiltAtAFlushAndTheRestInserted) {
  AddIndex(u"Grown", {{kName, false}, {kAmount, false}});
  AddIndex(u"Built", {{kName, false}, {kAmount, false}});
  Open();
  std::mt19937 random(17);
  std::vector<int32_t> rows;
  Manager->BeginBatchUpdate();
  ASSERT_TRUE(Manager->DeferIndexKeys(1, 1000, 20000));
  int32_t builtAt = -1;
  for (int32_t i = 0; i < 1000; ++i) {
    rows.push_back(Insert(RandomValues(random)));
    if (i % 100 == 99) {
      Manager->FlushBatchUpdate();
      if (builtAt < 0 && Manager->GetDeferredIndexNumber() == -1) builtAt = i + 1;
    }
  }
  ASSERT_GT(builtAt, 0) << "built once the keys passed the bound";
  EXPECT_LT(builtAt, 1000);
  EXPECT_NE(Manager->IndexManager()->GetHeader(1).RootNumber, 0);
  Manager->EndBatchUpdate();
  EXPECT_EQ(Manager->IndexManager()->GetHeader(1).ExternalKeys, 1000);
  ExpectSameAsGrown(rows);
}

TEST_F(IndexBulkBuild, OnlyAnEmptyOrdinaryIndexIsDeferredAndOnlyInABatch) {
  AddIndex(u"Grown", {{kAmount, false}});
  AddIndex(u"Unique", {{kAmount, false}}, kIndexTypeUnique);
  AddIndex(u"Built", {{kName, false}});
  Open();
  EXPECT_FALSE(Manager->DeferIndexKeys(0)) << "outside a batch";
  Insert({1, u"a", 1.0});
  Manager->BeginBatchUpdate();
  EXPECT_FALSE(Manager->DeferIndexKeys(0)) << "not empty";
  EXPECT_FALSE(Manager->DeferIndexKeys(1)) << "unique";
  EXPECT_FALSE(Manager->DeferIndexKeys(3)) << "no such index";
  Manager->EndBatchUpdate();
  // An index emptied with its table is deferred again.
  ASSERT_TRUE(Manager->Empty());
  Manager->BeginBatchUpdate();
  EXPECT_TRUE(Manager->DeferIndexKeys(2));
  EXPECT_FALSE(Manager->DeferIndexKeys(0)) << "one at a time";
  Manager->EndBatchUpdate();
}

// Keys gathered then dropped with their batch leave nothing behind; an
// update or delete inside the batch builds the tree first and changes it.
TEST_F(IndexBulkBuild, AnAbortedBatchDropsTheKeysAndAChangeBuildsTheTreeFirst) {
  AddIndex(u"Grown", {{kName, false}, {kAmount, false}});
  AddIndex(u"Built", {{kName, false}, {kAmount, false}});
  Open();
  std::mt19937 random(5);
  Manager->BeginBatchUpdate();
  ASSERT_TRUE(Manager->DeferIndexKeys(1, 500));
  for (int32_t i = 0; i < 50; ++i) Insert(RandomValues(random));
  Manager->AbortBatchUpdate();
  EXPECT_EQ(Manager->GetDeferredIndexNumber(), -1);
  EXPECT_EQ(Manager->IndexManager()->GetHeader(1).RootNumber, 0);

  Manager->BeginBatchUpdate();
  ASSERT_TRUE(Manager->DeferIndexKeys(1, 500));
  std::vector<int32_t> rows;
  for (int32_t i = 0; i < 400; ++i) rows.push_back(Insert(RandomValues(random)));
  {
    test::TRow row(*Manager, rows[10]);
    row.Values.GetItem(kName)->SetAsString(u"changed");
    row.Values.GetRowValue(kName).SetModified(true);
    Manager->UpdateRow(row.Values, rows[10], row.Version, row.Counter);
  }
  EXPECT_EQ(Manager->GetDeferredIndexNumber(), -1) << "built for the update";
  Delete(rows[20]);
  rows.erase(rows.begin() + 20);
  for (int32_t i = 0; i < 100; ++i) rows.push_back(Insert(RandomValues(random)));
  Manager->EndBatchUpdate();
  ExpectSameAsGrown(rows);
}

// The first key is held until a second one starts the gathering: a single
// held key is dropped with its batch, goes into the tree before the index
// is read (the rows after it insert theirs one by one), and a deferral that
// got no key leaves the index empty, to be deferred again.
TEST_F(IndexBulkBuild, TheFirstKeyIsHeldDroppedWithItsBatchAndInsertedBeforeARead) {
  AddIndex(u"Grown", {{kName, false}, {kAmount, false}});
  AddIndex(u"Built", {{kName, false}, {kAmount, false}});
  Open();
  std::mt19937 random(23);
  Manager->BeginBatchUpdate();
  ASSERT_TRUE(Manager->DeferIndexKeys(1));
  Insert(RandomValues(random));
  EXPECT_EQ(Manager->GetDeferredIndexNumber(), 1);
  EXPECT_FALSE(Manager->DeferIndexKeys(2)) << "one at a time";
  Manager->AbortBatchUpdate();
  EXPECT_EQ(Manager->GetDeferredIndexNumber(), -1);
  EXPECT_EQ(Manager->IndexManager()->GetHeader(1).RootNumber, 0);

  Manager->BeginBatchUpdate();
  ASSERT_TRUE(Manager->DeferIndexKeys(1));
  Manager->EndBatchUpdate();
  EXPECT_EQ(Manager->GetDeferredIndexNumber(), -1);
  EXPECT_EQ(Manager->IndexManager()->GetHeader(1).RootNumber, 0) << "no key, no tree";

  Manager->BeginBatchUpdate();
  ASSERT_TRUE(Manager->DeferIndexKeys(1));
  std::vector<int32_t> rows{Insert(RandomValues(random))};
  EXPECT_EQ(Manager->IndexManager()->GetHeader(1).RootNumber, 0) << "held";
  EXPECT_EQ(Lookup(1, rows[0]), rows[0]);
  EXPECT_EQ(Manager->GetDeferredIndexNumber(), -1) << "inserted for the read";
  for (int32_t i = 0; i < 30; ++i) rows.push_back(Insert(RandomValues(random)));
  Manager->EndBatchUpdate();
  EXPECT_EQ(Manager->IndexManager()->GetHeader(1).ExternalKeys, 31);
  ExpectSameAsGrown(rows);
}

// A build leaves its full runs' rooms to the next build of the table (a
// query's result is built anew at each execution): the next build writes
// its keys over the earlier ones, here fewer keys than those, and gets the
// tree the inserts grow.
TEST_F(IndexBulkBuild, TheNextBuildOfTheTableFillsTheRoomsTheLastOneLeft) {
  AddIndex(u"Grown", {{kName, false}, {kAmount, false}});
  AddIndex(u"Built", {{kName, false}, {kAmount, false}});
  Open();
  std::mt19937 random(29);
  for (const int32_t count : {2000, 300, 2}) {
    SCOPED_TRACE(std::to_string(count) + " keys");
    ASSERT_TRUE(Manager->Empty());
    Manager->BeginBatchUpdate();
    ASSERT_TRUE(Manager->DeferIndexKeys(1, 1000));
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < count; ++i) rows.push_back(Insert(RandomValues(random)));
    Manager->EndBatchUpdate();
    EXPECT_EQ(Manager->IndexManager()->GetHeader(1).ExternalKeys, count);
    ExpectSameAsGrown(rows);
  }
}

// The rooms a builder gives back: its runs' rooms, up to the number kept,
// whether it built or was dropped; a room of another size is not taken for
// a run after the first.
TEST_F(IndexBulkBuild, ABuilderTakesTheKeptRoomsAndGivesItsFullRunsBack) {
  AddIndex(u"Built", {{kAmount, false}});
  Open();
  TCVLContainedIndexKeyValues key(kCharacterSetUnicode, *Db->Table->GetIndexes().GetIndex(0));
  const auto add = [&](TCVLIndexBulkBuilder& Builder, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      key.GetItem(0)->SetAsInteger(Count - i);
      key.SetRowID(i + 1);
      Builder.Add(key, i + 1);
    }
  };
  TCVLRunRooms rooms;
  EXPECT_EQ(rooms.Take(100), nullptr);
  {
    TCVLIndexBulkBuilder builder(*Manager->IndexManager(), 0, 100, &rooms);
    add(builder, 40);  // runs of a few entries
    EXPECT_EQ(rooms.GetCount(), 0u);
  }
  EXPECT_EQ(rooms.GetCount(), TCVLRunRooms::kMaxKept) << "a dropped builder gives its rooms back too";
  EXPECT_EQ(rooms.Take(200), nullptr) << "another size";
  {
    TCVLIndexBulkBuilder builder(*Manager->IndexManager(), 0, 100, &rooms);
    add(builder, 1);
    EXPECT_EQ(rooms.GetCount(), TCVLRunRooms::kMaxKept - 1) << "the first run takes a kept room";
    builder.Build(nullptr);
    EXPECT_EQ(rooms.GetCount(), TCVLRunRooms::kMaxKept);
  }
  EXPECT_EQ(Walk(0), std::vector<int32_t>{1});
  // The room a lone first run grew to is kept as well, and the next first
  // run starts in it.
  TCVLRunRooms grown;
  {
    TCVLIndexBulkBuilder builder(*Manager->IndexManager(), 0, 1 << 20, &grown);
    add(builder, 100);
  }
  EXPECT_EQ(grown.GetCount(), 1u);
  {
    TCVLIndexBulkBuilder builder(*Manager->IndexManager(), 0, 1 << 20, &grown);
    add(builder, 1);
    EXPECT_EQ(grown.GetCount(), 0u);
  }
  EXPECT_EQ(grown.GetCount(), 1u);
}

TEST_F(IndexBulkBuild, TwoEntriesOfOneKeyAndRowAreCorrupt) {
  AddIndex(u"Built", {{kAmount, false}});
  Open();
  TCVLIndexBulkBuilder builder(*Manager->IndexManager(), 0, 100);
  TCVLContainedIndexKeyValues key(kCharacterSetUnicode, *Db->Table->GetIndexes().GetIndex(0));
  for (int32_t i = 0; i < 20; ++i) {
    key.GetItem(0)->SetAsInteger(i % 3);
    key.SetRowID(i == 19 ? 2 : i + 1);  // row 2 holds key 1 as well
    builder.Add(key, i + 1);
  }
  test::ExpectEngineError([&] { builder.Build(nullptr); }, 601,
                          u"The table Orders is corrupt (The index Built contains duplicate keys)");
}

}  // namespace
}  // namespace cvl
