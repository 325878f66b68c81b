// Published updates: changes of a published table logged as records, saved
// to update files and cached-updates streams, and loaded into another copy
// of the table by primary key with the load options; publishing and
// unpublishing a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "foundation/cvlstream.h"
#include "tablemgr_support.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvlrowfile.h"
#include "tables/internal/cvlupdaterecord.h"
#include "tables_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TScratchFolder;
using test::TTableDb;

using TRow = std::pair<int32_t, int32_t>;  // Amount (the primary key), Quantity
constexpr auto kMerge = TCVLLoadUpdatesOption::loMergeDuplicateInserts;
constexpr auto kIgnore = TCVLLoadUpdatesOption::loIgnoreMissingUpdates;
constexpr auto kInsertMissing = TCVLLoadUpdatesOption::loInsertMissingUpdates;

/// A table manager whose inserts can be refused as duplicates of the
/// primary key (a key constraint with its own message and code).
class TPublishingManager : public TCVLTableManager {
 public:
  using TCVLTableManager::LogRowValues;
  using TCVLTableManager::TCVLTableManager;
  // While this is true the override throws before it reaches the base class, so no row is stored.
  // The tests set it only after their own setup inserts, and the OnError handler clears it to let
  // a retry through.
  bool RefuseInserts = false;

  void InsertRow(TCVLRowValues& Values, int32_t& Number, int32_t& Version, int32_t& Counter,
                 bool KeepExistingValues) override {
    // The constraint type matters as much as the exception: it marks the failure as a primary key
    // duplicate, the case that the merge option turns into an update.
    if (RefuseInserts)
      throw ECVLConstraintException(2001, u"Order numbers are unique", kConstraintTypePrimaryKey);
    TCVLTableManager::InsertRow(Values, Number, Version, Counter, KeepExistingValues);
  }
};

/// One database's "Orders" with a primary key on Amount.
struct TSide {
  // The order of the steps counts: the columns and the key are complete before the manager is
  // created, and publishing happens before Open. The compression and PublishBy are used only when
  // Published is true, and a negative NoteType leaves the table without the Note column.
  explicit TSide(bool Published, int32_t PublishCompression = 0, int32_t NoteType = -1, int32_t PublishBy = 1)
      : Db(std::make_unique<TTableDb>(Folder)) {
    TCVLBaseTable& table = *Db->Table;
    if (NoteType >= 0) {
      table.GetColumns().AddColumn(u"Note", NoteType);
      // The added column lands at index 3, behind Amount at 1 and Quantity at 2, and its ID is
      // index plus one. SetupColumnInformation has to run after both the column and its ID are in
      // place.
      table.GetColumns().GetColumn(3)->SetID(4);
      table.GetColumns().SetupColumnInformation();
    }
    std::unique_ptr<TCVLIndex> key = table.GetIndexes().NewIndex(u"PK", kIndexTypePrimaryKey);
    key->GetColumns().AddIndexColumn(table.GetColumns().GetColumn(1), false);
    table.GetIndexes().Add(key.get());
    // The pointer is released only after Add has returned, so the index is still freed here if Add
    // throws.
    key.release();
    Manager = std::make_unique<TPublishingManager>(Db.get(), Db->Table);
    if (Published) {
      table.SetPublishCompression(PublishCompression);
      Manager->Publish(PublishBy);
    }
    Manager->Open(false);
  }
  // Closing comes first because the members are destroyed right after this body, the manager
  // before the database it points to.
  ~TSide() { Manager->Close(true, false, false); }

  // The result is given the address of Row, so the row has to outlive it. Callers declare the row
  // first, which makes the values go away before it.
  std::unique_ptr<TCVLRowsetRowValues> Values(TCVLRowsetRow& Row) {
    auto values =
        std::make_unique<TCVLRowsetRowValues>(kCharacterSetUnicode, Manager->GetColumns(), Manager.get());
    values->SetRow(&Row);
    return values;
  }
  void Insert(int32_t Amount, int32_t Quantity, int32_t Note = 0) {
    std::unique_ptr<TCVLRowsetRow> row = Manager->CreateNewRow();
    const std::unique_ptr<TCVLRowsetRowValues> owner = Values(*row);
    TCVLRowsetRowValues& values = *owner;
    values.GetItem(0)->SetAsInteger(Amount);
    values.GetItem(1)->SetAsInteger(Amount);
    values.GetItem(2)->SetAsInteger(Quantity);
    // A Note of 0 means "not given": the column is then not touched, which also lets tables
    // without a Note column use this method.
    if (Note != 0) values.GetItem(3)->SetAsInteger(Note);
    values.SetModified(true);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(Manager->Insert(values, number, version, counter, false));
  }
  /// Changes the row with that Amount: a new Quantity, or deleted.
  void Change(int32_t Amount, int32_t Quantity, bool Delete = false) {
    for (int32_t number = 1; number <= Manager->GetPhysicalRowCount(); ++number) {
      TCVLRowsetRow* cached = Manager->GetRow(number, 0);
      // The change is made on a private copy, and the cached row goes back through PutRow at once,
      // so that neither the continue below, the return nor a failed assertion can leave it taken.
      std::unique_ptr<TCVLRowsetRow> row = Manager->CreateNewRow();
      row->Assign(*cached);
      row->SetNumber(number);
      Manager->PutRow(cached);
      const std::unique_ptr<TCVLRowsetRowValues> owner = Values(*row);
      TCVLRowsetRowValues& values = *owner;
      // Deleted rows still count as physical rows, so their status is checked before Amount is
      // compared; otherwise a deleted row could be picked.
      if (row->GetStatus() == TCVLRowsetRow::kDeleted || values.GetItem(1)->GetAsInteger() != Amount)
        continue;
      // All marks are cleared and then only Quantity is marked, so the update has exactly one
      // changed column. The test of the publish types relies on this when it expects Quantity
      // alone for type 0.
      values.SetModified(false);
      int32_t counter = row->GetUpdateCounter();
      if (Delete) {
        ASSERT_TRUE(Manager->Delete(nullptr, values, number, row->GetVersion(), counter));
      } else {
        values.GetItem(2)->SetAsInteger(Quantity);
        values.GetRowValue(2).SetModified(true);
        values.MarkModified();
        ASSERT_TRUE(Manager->Update(nullptr, values, number, row->GetVersion(), counter));
      }
      return;
    }
    // Reached only when no live row has that Amount. The failure is not fatal, so the calling test
    // goes on.
    ADD_FAILURE() << "no row with Amount " << Amount;
  }
  /// The live rows in row order.
  std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    for (int32_t number = 1; number <= Manager->GetPhysicalRowCount(); ++number) {
      TCVLRowsetRow* row = Manager->GetRow(number, 0);
      if (row->GetStatus() != TCVLRowsetRow::kDeleted) {
        const std::unique_ptr<TCVLRowsetRowValues> owner = Values(*row);
        TCVLRowsetRowValues& values = *owner;
        rows.emplace_back(values.GetItem(1)->GetAsInteger(), values.GetItem(2)->GetAsInteger());
      }
      // Each GetRow is matched by a PutRow, for deleted rows as well, and the values object that
      // uses the row is gone by then.
      Manager->PutRow(row);
    }
    return rows;
  }
  /// The logged records as a cached-updates stream with its total first.
  std::unique_ptr<TCVLMemoryStream> Saved() {
    auto stream = std::make_unique<TCVLMemoryStream>(-1);
    Manager->SaveUpdatesToStream(*stream, true);
    // Rewound so that a reader starts at the total, not at the end of what was just written.
    stream->SetPosition(0);
    return stream;
  }
  /// Loads a stream that Saved made.
  void Load(TCVLMemoryStream& Stream, TCVLLoadUpdatesOptions Options = {}, bool NoTriggers = false) {
    // Rewinding here lets one saved stream be loaded several times, as the tests do when they try
    // the same records on several targets. The total is then consumed, so the manager gets the
    // stream placed at the first item.
    Stream.SetPosition(0);
    const int32_t total = Stream.ReadInteger();
    Manager->BeginLoadUpdates(NoTriggers);
    try {
      Manager->LoadUpdatesFromStream(Stream, total, Options);
    } catch (...) {
      // The load is ended on the failing path too, before the exception goes on to the caller.
      // Tests can therefore still read the rows of a target whose load failed. If BeginLoadUpdates
      // itself throws, there is no load to end and this is not reached.
      Manager->EndLoadUpdates(NoTriggers);
      throw;
    }
    Manager->EndLoadUpdates(NoTriggers);
  }

  TScratchFolder Folder;
  std::unique_ptr<TTableDb> Db;
  std::unique_ptr<TPublishingManager> Manager;
};

std::unique_ptr<TCVLMemoryStream> Bytes(const std::string& Content) {
  auto stream = std::make_unique<TCVLMemoryStream>(-1);
  // The length comes from the string object, so content with zero bytes inside is written whole.
  stream->Write(Content.data(), static_cast<int32_t>(Content.size()));
  return stream;
}

TEST(PublishedUpdates, InsertsUpdatesAndDeletesArriveInTheOtherCopyAtEachCompression) {
  for (const int32_t compression : {0, 6}) {
    SCOPED_TRACE(compression);
    TSide source(true, compression);
    source.Insert(1, 10);
    source.Insert(2, 20);
    source.Insert(3, 30);
    // Five records are logged in all. Replayed in order, row 2 goes from 20 to 21 and row 3 is
    // inserted and then deleted, which leaves {1, 10} and {2, 21}.
    source.Change(2, 21);
    source.Change(3, 0, true);
    TSide target(false);
    target.Load(*source.Saved());
    EXPECT_EQ(target.Rows(), (std::vector<TRow>{{1, 10}, {2, 21}}));
  }
}

TEST(PublishedUpdates, AnUpdateRecordHoldsTheKeyAndTheColumnsOfThePublishType) {
  struct TCase {
    int32_t PublishBy;
    std::vector<std::u16string> Columns;
  };
  // Type 0 records the changed column only, type 1 all the columns, and type 2 none. The key entry
  // is checked separately below because it is present for each of the three.
  const TCase cases[] = {{0, {u"Quantity"}}, {1, {u"Amount", u"Quantity"}}, {2, {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.PublishBy);
    TSide table(true, 0, -1, c.PublishBy);
    table.Insert(1, 10);
    // Drops the record of the insert, so that block 1 below is the record of the update.
    table.Manager->EmptyUpdates();
    table.Change(1, 11);
    TCVLMemoryStream record(kCharacterSetUnicode);
    int32_t block = 1;
    table.Manager->ReadPublishedUpdatesStream(block, record, false);
    updaterecord::THeader header;
    // Reading the header leaves the position at the first key entry, and the byte comparison below
    // starts from there.
    ASSERT_TRUE(updaterecord::ReadHeader(record, header));
    EXPECT_EQ(header.PublishIDs, std::vector<std::u16string>{table.Db->Table->GetPublishID()});
    EXPECT_EQ(header.Operation, updaterecord::kUpdate);
    EXPECT_EQ(header.TimeStamp, table.Manager->PublishedUpdatesManager()->GetLastTimeStamp());
    // One key entry: "Amount", Integer, subtype 0, not null, 1.
    const std::string key = test::StreamBytes(record).substr(static_cast<size_t>(record.GetPosition()), 33);
    // The 33 bytes are 4 for the entry count, 4 for the name length, 12 for the name, 9 for type,
    // subtype and null flag, and 4 for the value. The name length is 6 because it counts
    // characters, not bytes. The explicit 33 is needed since the literal contains zeros, at the
    // first of which a plain C string would end.
    EXPECT_EQ(key, std::string("\x01\0\0\0\x06\0\0\0A\0m\0o\0u\0n\0t\0\x06\0\0\0\0\0\0\0\0\x01\0\0\0", 33));
    record.SetPosition(record.GetPosition() + 33);
    int32_t count = 0;
    ASSERT_TRUE(updaterecord::ReadEntryCount(record, count));
    std::vector<std::u16string> names;
    updaterecord::TEntryHead head;
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(updaterecord::ReadEntryHead(record, head));
      EXPECT_EQ(head.DataType, kTypeInteger);
      names.push_back(head.Name);
      // The value has to be passed over to reach the head of the next entry. After the last one
      // nothing may be left, which the check of GetAvailable confirms.
      ASSERT_TRUE(updaterecord::SkipValue(record, head.DataType));
    }
    EXPECT_EQ(names, c.Columns);
    EXPECT_EQ(record.GetAvailable(), 0);
  }
}

TEST(PublishedUpdates, TheKeyOfAnUpdateIsTheStoredOneSoAChangedKeyFindsItsRow) {
  TSide source(true);
  source.Insert(5, 50);
  TSide target(false);
  target.Load(*source.Saved());
  // Without this the second stream would carry the insert of 5 again, ahead of the update.
  source.Manager->EmptyUpdates();
  // The primary key itself changes: the record must name the old key.
  for (int32_t number = 1; number <= source.Manager->GetPhysicalRowCount(); ++number) {
    TCVLRowsetRow* cached = source.Manager->GetRow(number, 0);
    std::unique_ptr<TCVLRowsetRow> row = source.Manager->CreateNewRow();
    row->Assign(*cached);
    row->SetNumber(number);
    source.Manager->PutRow(cached);
    const std::unique_ptr<TCVLRowsetRowValues> owner = source.Values(*row);
    TCVLRowsetRowValues& values = *owner;
    values.SetModified(false);
    values.GetItem(1)->SetAsInteger(6);
    values.GetRowValue(1).SetModified(true);
    values.MarkModified();
    int32_t counter = row->GetUpdateCounter();
    ASSERT_TRUE(source.Manager->Update(nullptr, values, number, row->GetVersion(), counter));
  }
  target.Load(*source.Saved());
  // The record has key 5 and new Amount 6. Had it named 6 as the key, the target would have found
  // no such row, and a load without options fails on that.
  EXPECT_EQ(target.Rows(), (std::vector<TRow>{{6, 50}}));
}

TEST(PublishedUpdates, ReadingARecordReleasesTheReadLockOfTheChangeCheck) {
  for (const bool decompress : {false, true}) {
    TSide table(true, decompress ? 6 : 0);
    table.Insert(1, 10);
    table.Manager->CheckForChanges(false);
    // Makes sure that the check really left the lock held; otherwise the last expectation would
    // pass without proving a release.
    ASSERT_TRUE(table.Db->Table->GetLockState().Contains(TCVLLockState::lsReadLocked));
    TCVLMemoryStream record(kCharacterSetUnicode);
    int32_t block = 1;
    table.Manager->ReadPublishedUpdatesStream(block, record, decompress);
    EXPECT_GT(record.GetSize(), 0);
    EXPECT_FALSE(table.Db->Table->GetLockState().Contains(TCVLLockState::lsReadLocked));
  }
}

TEST(PublishedUpdates, ARecordCarryingTheTablesOwnPublishIDIsSkipped) {
  TSide table(true);
  table.Insert(1, 10);
  std::unique_ptr<TCVLMemoryStream> saved = table.Saved();
  // Back into the table that logged it: without the skip a second row.
  table.Load(*saved);
  EXPECT_EQ(table.Rows(), (std::vector<TRow>{{1, 10}}));
  // Another published copy takes it and logs it again, carrying the first
  // table's publish ID before its own; sent back, the first table skips it.
  TSide other(true);
  other.Load(*saved);
  EXPECT_EQ(other.Rows(), (std::vector<TRow>{{1, 10}}));
  TCVLMemoryStream record(kCharacterSetUnicode);
  int32_t block = 1;
  other.Manager->ReadPublishedUpdatesStream(block, record, false);
  updaterecord::THeader header;
  ASSERT_TRUE(updaterecord::ReadHeader(record, header));
  // IDs are appended in the order the record travelled: the first table's, then the other copy's.
  // When the record returns, the first table has to find its ID although it is no longer the last
  // in the list.
  EXPECT_EQ(header.PublishIDs,
            (std::vector<std::u16string>{table.Db->Table->GetPublishID(), other.Db->Table->GetPublishID()}));
  EXPECT_EQ(header.Operation, updaterecord::kInsert);
  table.Load(*other.Saved());
  EXPECT_EQ(table.Rows(), (std::vector<TRow>{{1, 10}}));
}

TEST(PublishedUpdates, AStreamWithItsSizeStartsWithTheTotalOfItsItems) {
  TSide table(true);
  table.Manager->StartWriting();
  // These are filler bytes, not valid records, so the expected stream shows that saving copies the
  // logged content as it is.
  for (const std::string& record : {std::string(10, 'a'), std::string(20, 'b')}) {
    std::unique_ptr<TCVLMemoryStream> stream = Bytes(record);
    table.Manager->WritePublishedUpdatesStream(*stream, 0);
  }
  table.Manager->Write(false);
  std::unique_ptr<TCVLMemoryStream> saved = table.Saved();
  // The total is 0x26, or 38: (4 + 10) + (4 + 20), each item counted with its own size field. The
  // 4 bytes of the total itself are not included, which is why the stream without it is exactly 38
  // bytes long.
  EXPECT_EQ(test::StreamBytes(*saved), std::string("\x26\0\0\0\x0a\0\0\0", 8) + std::string(10, 'a') +
                                           std::string("\x14\0\0\0", 4) + std::string(20, 'b'));
  // Without the size the items alone.
  TCVLMemoryStream bare(-1);
  table.Manager->SaveUpdatesToStream(bare, false);
  EXPECT_EQ(bare.GetSize(), 38);
}

TEST(PublishedUpdates, MissingRowsFollowTheOptions) {
  TSide source(true);
  source.Insert(7, 70);
  TSide prepared(false);
  prepared.Load(*source.Saved());
  source.Manager->EmptyUpdates();
  source.Change(7, 71);
  std::unique_ptr<TCVLMemoryStream> update = source.Saved();
  struct TCase {
    TCVLLoadUpdatesOptions Options;
    bool Inserted;
  };
  // By these results both kInsertMissing and kIgnore end with the row inserted, while kMerge does
  // not help with a missing row and fails like no options at all. The inserted row is complete,
  // {7, 71}, because publish type 1 puts all the columns in the update record.
  const TCase cases[] = {{{}, false}, {{kInsertMissing}, true}, {{kIgnore}, true}, {{kMerge}, false}};
  for (const TCase& c : cases) {
    TSide target(false);
    if (c.Inserted) {
      target.Load(*update, c.Options);
      EXPECT_EQ(target.Rows(), (std::vector<TRow>{{7, 71}}));
    } else {
      ExpectEngineError(
          [&] { target.Load(*update, c.Options); }, 1305,
          u"Error loading the updates for the table Orders (No row found in the table Orders with "
          u"the primary key values of 7)");
      EXPECT_TRUE(target.Rows().empty());
    }
  }
  // A delete of a row that is not there is skipped.
  source.Manager->EmptyUpdates();
  source.Change(7, 0, true);
  TSide target(false);
  target.Load(*source.Saved());
  EXPECT_TRUE(target.Rows().empty());
}

TEST(PublishedUpdates, ADuplicateInsertBecomesAnUpdateOnlyWhenMerging) {
  TSide source(true);
  source.Insert(4, 40);
  std::unique_ptr<TCVLMemoryStream> insert = source.Saved();
  for (const bool merge : {false, true}) {
    TSide target(false);
    target.Insert(4, 1);
    // Set after the row with Amount 4 is in, since the setup insert would otherwise be refused as
    // well.
    target.Manager->RefuseInserts = true;
    if (merge) {
      target.Load(*insert, {kMerge});
      // With merging the refused insert is carried out as an update of the row with key 4, so its
      // Quantity goes from 1 to 40. Without it the exception leaves the row at 1.
      EXPECT_EQ(target.Rows(), (std::vector<TRow>{{4, 40}}));
    } else {
      EXPECT_THROW(target.Load(*insert), ECVLException);
      EXPECT_EQ(target.Rows(), (std::vector<TRow>{{4, 1}}));
    }
  }
}

TEST(PublishedUpdates, UnknownColumnsAreSkippedAndAnotherDataTypeFails) {
  TSide source(true, 0, kTypeInteger);
  source.Insert(1, 10, 99);
  std::unique_ptr<TCVLMemoryStream> saved = source.Saved();
  TSide without(false);
  without.Load(*saved);
  EXPECT_EQ(without.Rows(), (std::vector<TRow>{{1, 10}}));
  // This Note has the same name but another type than the recorded one. Only a column that is
  // absent by name is skipped; one that is present must match in type.
  TSide other(false, 0, kTypeBigInt);
  ExpectEngineError([&] { other.Load(*saved); }, 1305,
                    u"Error loading the updates for the table Orders (Invalid or mismatched metadata for the "
                    u"column Note in the table Orders in the update file)");
}

TEST(PublishedUpdates, DamagedStreamsFailWithTheReadError) {
  TSide source(true);
  source.Insert(1, 10);
  const std::string good = test::StreamBytes(*source.Saved());
  // Cuts off the leading total, which leaves one item: its 4-byte size and then the record.
  const std::string body = good.substr(4);
  // Puts a 4-byte number in front, lowest byte first: 38 becomes 26 00 00 00. Item sizes have the
  // same form as the total, so it serves for both.
  auto withTotal = [](const std::string& Items, int32_t Total) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((Total >> (8 * i)) & 0xff);
    return bytes + Items;
  };
  const auto size = static_cast<int32_t>(body.size());
  // The item's size and the total agree, but the record ends inside its
  // last value (an item is a record with its size in front).
  const std::string record = body.substr(4);
  // With a 60-byte record, size is 64. The cut record has 57 bytes, so its size field says size -
  // 7 = 57, and the total passed below is size - 3 = 61, which is 4 + 57. Both numbers are
  // consistent, and only parsing the record can find the damage.
  const std::string cut = withTotal(record.substr(0, record.size() - 3), size - 7);
  // The fourth case uses the largest int32_t as item size, so a bounds check that adds to it in 32
  // bits would overflow. The last one overwrites bytes 4 to 7 of the item, the record's count of
  // publish IDs, with 5 where the record has one; its length stays right.
  const std::string cases[] = {
      withTotal(cut, size - 3),                                        // a value cut short
      withTotal(body.substr(0, body.size() - 3), size),                // the item ends early
      withTotal(body, size - 1),                                       // the item exceeds the total
      withTotal(std::string("\xff\xff\xff\x7f", 4) + body, size + 4),  // a size beyond everything
      withTotal(std::string("\x03\0\0\0abc", 7), 7),                   // too short for a record
      withTotal(body.substr(0, 4) + std::string("\x05\0\0\0", 4) + body.substr(8), size),  // 5 publish IDs
  };
  for (const std::string& bytes : cases) {
    TSide target(false);
    std::unique_ptr<TCVLMemoryStream> stream = Bytes(bytes);
    ExpectEngineError(
        [&] { target.Load(*stream); }, 1305,
        u"Error loading the updates for the table Orders (Error reading the table Orders from the "
        u"update file)");
    // A damaged item must not leave a partly loaded row behind.
    EXPECT_TRUE(target.Rows().empty());
  }
}

TEST(PublishedUpdates, UpdateFilesCarryCompressedItemsInTimeStampOrder) {
  TSide source(true, 3);
  TCVLMemoryStream file(-1);
  int64_t current = 0, last = 0;
  // Nothing logged: nothing written, and success.
  EXPECT_TRUE(source.Manager->SaveUpdates(file, 1, current, last, 5));
  EXPECT_EQ(file.GetSize(), 0);
  for (int32_t i = 1; i <= 40; ++i) source.Insert(i, i * 10);
  EXPECT_TRUE(source.Manager->SaveUpdates(file, 100, current, last, 5));
  EXPECT_GT(current, 0);
  TSide target(false);
  target.Manager->BeginLoadUpdates(false);
  file.SetPosition(0);
  int64_t read = 0, previous = 0;
  // Each turn reads one item, looks at its time stamp and only then applies it. LoadNextUpdate
  // returns the bytes it took, which exceed 4 because the size field is included, and adds them to
  // the running count in read.
  while (file.GetPosition() < file.GetSize()) {
    const int32_t consumed = target.Manager->LoadNextUpdate(file, file.GetSize(), read, 5);
    EXPECT_GT(consumed, 4);
    const int64_t stamp = target.Manager->GetNextUpdateTimestamp();
    // The comparison is strict: no two records may share a time stamp, even when they are logged
    // in quick succession.
    EXPECT_GT(stamp, previous);
    previous = stamp;
    target.Manager->LoadUpdate({});
  }
  target.Manager->EndLoadUpdates(false);
  EXPECT_EQ(read, file.GetSize());
  // The last time stamp reported by SaveUpdates is that of the last item read back.
  EXPECT_EQ(previous, last);
  EXPECT_EQ(target.Rows().size(), 40U);
  // A damaged compressed item is the load error, not a decompression one.
  std::unique_ptr<TCVLMemoryStream> damaged = Bytes(std::string("\x04\0\0\0\x78\x9c\x01\x02", 8));
  int64_t at = 0;
  // Caught by hand because only the error code is compared here, not the message.
  try {
    target.Manager->LoadNextUpdate(*damaged, 8, at, 5);
    ADD_FAILURE() << "a damaged item was read";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 1305);
  }
}

TEST(PublishedUpdates, SavingAnUnpublishedTableAndLoadingWithoutAPrimaryKeyFail) {
  TSide table(false);
  TCVLMemoryStream out(-1);
  ExpectEngineError([&] { table.Manager->SaveUpdatesToStream(out, true); }, 1304,
                    u"Error saving updates for the table Orders (The table Orders is not published)");
  int64_t current = 0, last = 0;
  ExpectEngineError([&] { table.Manager->SaveUpdates(out, 1, current, last, 0); }, 1304,
                    u"Error saving updates for the table Orders (The table Orders is not published)");
  TScratchFolder folder;
  // This database is set up directly because TSide adds a primary key to its table in each case.
  // The error comes from BeginLoadUpdates, before any stream is involved.
  TTableDb db(folder);
  TCVLTableManager manager(&db, db.Table);
  manager.Open(false);
  ExpectEngineError(
      [&] { manager.BeginLoadUpdates(false); }, 1305,
      u"Error loading the updates for the table Orders (No primary key constraint present in the "
      u"table Orders)");
  manager.Close(true, false, false);
}

TEST(PublishedUpdates, LoadingWithoutTriggersDisablesThemForTheLoadOnly) {
  TSide source(true);
  source.Insert(1, 10);
  std::unique_ptr<TCVLMemoryStream> saved = source.Saved();
  for (const bool noTriggers : {true, false}) {
    TSide target(false);
    target.Db->AddTrigger(u"OnInsert", kTriggerBefore, kTriggerInsert);
    // TSide has already opened the manager, so it is closed and opened again now that the trigger
    // exists.
    target.Manager->Close(true, false, false);
    target.Manager->Open(false);
    target.Load(*saved, {}, noTriggers);
    EXPECT_EQ(target.Db->Evaluator.Runs.empty(), noTriggers);
    // The trigger is enabled again after the load, whether or not it was held back, and the row
    // arrives in both cases.
    EXPECT_TRUE(target.Db->Table->GetTriggers().GetTrigger(0)->GetEnabled());
    EXPECT_EQ(target.Rows().size(), 1U);
  }
}

TEST(PublishedUpdates, LoadTriggersSeeTheChangesOperationAbortAndRetry) {
  TSide source(true);
  source.Insert(1, 10);
  source.Change(1, 11);
  std::unique_ptr<TCVLMemoryStream> saved = source.Saved();
  struct TCase {
    const char16_t* Abort;  // the trigger that aborts (none: null)
    bool Refuse;            // the first insert fails and the ERROR trigger retries
    std::vector<TRow> Rows;
  };
  // An abort drops the change without failing the load. In the last case the insert is dropped in
  // OnError and the update that follows has no row to change, yet Load returns normally and the
  // table stays empty.
  const TCase cases[] = {{nullptr, false, {{1, 11}}},
                         {u"BeforeLoad", false, {}},
                         {nullptr, true, {{1, 11}}},
                         {u"OnError", true, {}}};
  for (const TCase& c : cases) {
    TSide target(false);
    target.Db->AddTrigger(u"BeforeLoad", kTriggerBefore, kTriggerLoadUpdate);
    target.Db->AddTrigger(u"AfterLoad", kTriggerAfter, kTriggerLoadUpdate);
    target.Db->AddTrigger(u"OnError", kTriggerError, kTriggerLoadUpdate);
    target.Manager->Close(true, false, false);
    target.Manager->Open(false);
    std::vector<int32_t> operations;
    for (const char16_t* name : {u"BeforeLoad", u"AfterLoad", u"OnError"}) {
      // name is captured by value because the loop variable changes with each turn, while the
      // handler runs later, during the load.
      target.Db->Evaluator.Actions[name] = [&, name](TCVLTriggerRun& Run) {
        EXPECT_TRUE(Run.LoadingUpdates);
        operations.push_back(Run.Operation);
        // The null test has to come first, as a string cannot be built from a null pointer.
        if (c.Abort != nullptr && std::u16string(c.Abort) == name) {
          Run.Aborted = true;
          return;
        }
        if (std::u16string(name) == u"OnError") {
          // Cleared before asking for the retry, or the insert would be refused again.
          target.Manager->RefuseInserts = false;
          Run.Retry = true;
        }
      };
    }
    target.Manager->RefuseInserts = c.Refuse;
    target.Load(*saved);
    EXPECT_EQ(target.Rows(), c.Rows);
    if (c.Abort == nullptr) {
      // Insert, then update: each with its own operation.
      std::vector<int32_t> expected =
          c.Refuse ? std::vector<int32_t>{0, 0, 0, 1, 1} : std::vector<int32_t>{0, 0, 1, 1};
      EXPECT_EQ(operations, expected);
    }
  }
}

TEST(PublishedUpdates, ListingWritesOneRowPerRecordWithItsEntriesAsText) {
  TSide source(true);
  source.Insert(1, 10);
  source.Change(1, 11);
  TCVLMemoryStream file(-1);
  int64_t current = 0, last = 0;
  ASSERT_TRUE(source.Manager->SaveUpdates(file, 1, current, last, 0));
  TSide reader(false);
  TTableDb& db = *reader.Db;
  auto owned = std::make_unique<TCVLBaseTable>(&db.Config, nullptr, &db.Catalog);
  TCVLBaseTable& table = *owned;
  table.SetName(u"Listing");
  table.SetLockSlot(2);
  // The system columns come first, so the six named ones get the indexes 1 to 6 that are read back
  // below. IDs are assigned once all the columns exist, and SetupColumnInformation follows.
  table.CreateSystemColumns();
  for (const char16_t* name : {u"TableName", u"Operation"})
    table.GetColumns().AddColumn(name, kTypeChar, 0, 40);
  table.GetColumns().AddColumn(u"Stamp", kTypeTimeStamp);
  for (const char16_t* name : {u"IDs", u"KeyValues", u"ColumnValues"})
    table.GetColumns().AddColumn(name, kTypeChar, 0, 200);
  // The schema takes over the table here. The reference stays valid, and the reader that holds the
  // catalog is declared before the listing manager, so it outlives it.
  db.Catalog.GetDefaultSchema().GetTables().Add(owned.release());
  for (int32_t i = 0; i < table.GetColumns().GetCount(); ++i) table.GetColumns().GetColumn(i)->SetID(i + 1);
  table.GetColumns().SetupColumnInformation();
  TCVLTableManager listing(&db, &table);
  listing.Open(false);
  reader.Manager->BeginLoadUpdates(false);
  file.SetPosition(0);
  int64_t read = 0;
  while (file.GetPosition() < file.GetSize()) {
    reader.Manager->LoadNextUpdate(file, file.GetSize(), read, 0);
    // Called in place of LoadUpdate, so the record is written to the listing as a row and the
    // reader's own table stays unchanged.
    reader.Manager->LoadUpdatesIntoTable(listing);
  }
  reader.Manager->EndLoadUpdates(false);
  EXPECT_TRUE(reader.Rows().empty()) << "listed, not applied";
  const std::u16string id = source.Db->Table->GetPublishID() + u"\r\n";
  // Each entry ends with a line break, so even a single ID has one. The update shows both columns
  // because the source publishes with type 1, and the key values hold the key it had before the
  // change.
  const std::vector<std::vector<std::u16string>> expected = {
      {u"Orders", u"Insert", id, u"", u"Amount: 1\r\nQuantity: 10\r\n"},
      {u"Orders", u"Update", id, u"Amount: 1\r\n", u"Amount: 1\r\nQuantity: 11\r\n"}};
  ASSERT_EQ(listing.GetPhysicalRowCount(), 2);
  for (int32_t number = 1; number <= 2; ++number) {
    TCVLRowsetRow* row = listing.GetRow(number, 0);
    TCVLRowsetRowValues values(kCharacterSetUnicode, listing.GetColumns(), &listing);
    values.SetRow(row);
    const std::vector<std::u16string> got = {
        values.GetItem(1)->GetAsString(), values.GetItem(2)->GetAsString(), values.GetItem(4)->GetAsString(),
        values.GetItem(5)->GetAsString(), values.GetItem(6)->GetAsString()};
    EXPECT_EQ(got, expected[static_cast<size_t>(number - 1)]);
    EXPECT_GT(values.GetItem(3)->GetAsLargeInt(), 0);
    // An insert has no key entries, and its KeyValues is null rather than an empty text.
    EXPECT_EQ(values.GetItem(5)->GetNull(), number == 1);
    listing.PutRow(row);
  }
  listing.Close(true, false, false);
}

TEST(PublishedUpdates, PublishingCreatesTheUpdateFileAndUnpublishingDropsIt) {
  TSide table(false);
  const std::filesystem::path file = table.Folder.Path() + "/Orders.CVLPbl";
  table.Manager->Close(true, false, false);
  // Taken before publishing so that the comparison below shows that the publish settings are part
  // of the table's checksum.
  const uint32_t before = table.Db->Table->GetCheckSum();
  table.Manager->Publish(1);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(table.Db->Table->GetIsPublished());
  EXPECT_FALSE(table.Db->Table->GetPublishID().empty());
  EXPECT_NE(table.Db->Table->GetCheckSum(), before);
  table.Manager->Open(false);
  table.Insert(1, 10);
  EXPECT_GT(table.Manager->PublishedUpdatesManager()->GetLastNumber(), 0);
  // Closed again before Unpublish, just as it was before Publish. The row inserted while the table
  // was published is still there afterwards; only the update file goes.
  table.Manager->Close(true, false, false);
  table.Manager->Unpublish();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(table.Db->Table->GetIsPublished());
  table.Manager->Open(false);
  EXPECT_EQ(table.Rows(), (std::vector<TRow>{{1, 10}}));
}

}  // namespace
}  // namespace cvl
