// The row file: header and slot layout, the free list, row IDs, versions
// and identity values (never wrapping onto live rows), row locks,
// navigation and verification.
#include <gtest/gtest.h>

#include <limits>

#include "foundation/cvlerror.h"
#include "storage/cvlosbuffered.h"
#include "tests/tables/tables_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::IntAt;
using test::NewRow;
using test::ReadDisk;
using test::TEngineFileManager;
using test::TScratchFolder;
using test::TTestTable;
using test::WriteDisk;

// Table is built on Files, Rows on Table and Navigator on Rows, so the declaration order is also
// the order of construction, and destruction runs backwards. TFiles decides how rows are locked:
// by bytes in the file or within the process.
template <typename TFiles>
struct TRowFixtureOn {
  TScratchFolder Folder;
  TFiles Files;
  TTestTable Table{Files, UTF8ToUTF16(Folder.Path() + "/")};
  std::unique_ptr<TCVLRowsetManager> Rows = std::make_unique<TCVLRowsetManager>(&Table);
  std::unique_ptr<TCVLRowsetNavigator> Navigator;

  TRowFixtureOn() {
    Table.FilesToCheck = {Rows.get()};
    Rows->CreateAndOpen();
    Navigator = std::make_unique<TCVLRowsetNavigator>(Rows.get(), &Table);
  }
  std::string Path() const { return Folder.Path() + "/Customers.CVLTbl"; }
  // Inserts a row the way the table manager does and writes the file.
  int32_t Insert(const std::u16string& name, int32_t counter) {
    // GetLastRowID takes the next ID and moves the mark, and GetLastVersion below does the same
    // for versions. The GetLast...Value calls used elsewhere just read the mark, so don't swap one
    // for the other.
    auto values = NewRow(Table, Rows->GetLastRowID(), name, counter);
    int32_t number = 0;
    int32_t updates = 0;
    Navigator->Insert(Rows->GetLastVersion(), *values, number, updates);
    Rows->Write(false);
    return number;
  }
  void Delete(int32_t number) {
    int32_t updates = 0;
    // The slot is chosen by number; the navigator's own row values are handed in as the row buffer
    // to work with.
    Navigator->Delete(Navigator->GetRowValues(), number, updates);
    Rows->Write(false);
  }
  // Closes and opens the file again (in repair when asked).
  void Reopen(bool repair) {
    // The navigator holds a pointer to the manager and must go first. The manager goes before its
    // successor is made, so two managers don't have the file open together.
    Navigator.reset();
    Rows.reset();
    // The state is added here but not taken away: a later Reopen(false) still runs in repair
    // unless the test clears ObjectState itself.
    if (repair) Table.ObjectState.Include(TCVLObjectState::osInRepair);
    Rows = std::make_unique<TCVLRowsetManager>(&Table);
    Table.FilesToCheck = {Rows.get()};
    Rows->Open();
    Navigator = std::make_unique<TCVLRowsetNavigator>(Rows.get(), &Table);
  }
  size_t Slot(int32_t number) const {
    // The row size includes the 17-byte slot header. With the default three columns it is 17 + 5 +
    // 43 + 5 = 70 bytes, so slot 1 starts at 16384 and slot 2 at 16454.
    return 16384 + static_cast<size_t>(number - 1) * static_cast<size_t>(Table.Columns->GetRowsetRowSize());
  }
};

using TRowFixture = TRowFixtureOn<TEngineFileManager>;

/// The buffered file manager as the engine runs it: exclusive access, with
/// no end to the locked file size.
class TBufferedEngineFileManager : public TCVLBufferedOSFileManager {
 public:
  TBufferedEngineFileManager() { Initialize(); }
  // Row locks lie at this size plus the row number. With the largest 64-bit value there is no room
  // above it, which is the case RowLockOffset answers with -1.
  int64_t GetMaximumLockedFileSize() override { return std::numeric_limits<int64_t>::max(); }
};

TEST(RowFile, HeaderAndSlotLayout) {
  TRowFixture f;
  // Three columns give 75 + 3 * 4 = 87, rounded up to 88.
  EXPECT_EQ(f.Rows->GetActualHeaderSize(), 88) << "75 + 4 per column, rounded up to 8";
  f.Insert(u"Ann", 41);
  const std::string disk = ReadDisk(f.Path());
  // The file ends right behind the slot just written; no spare slots are laid out ahead.
  ASSERT_EQ(disk.size(), f.Slot(2));
  EXPECT_EQ(IntAt(disk, 54), 1);  // row count
  EXPECT_EQ(IntAt(disk, 58), 1);  // last row ID
  EXPECT_EQ(IntAt(disk, 62), 1);  // last version
  EXPECT_EQ(disk[66], 0);         // status
  // Marks are stored by column position, 4 bytes apiece from offset 75, so column 2 has its mark
  // at 83. The inserted value 41 raised it.
  EXPECT_EQ(IntAt(disk, 75 + 8), 41) << "the identity column's mark";
  const size_t slot = f.Slot(1);
  EXPECT_EQ(IntAt(disk, slot), 0);       // next number
  EXPECT_EQ(disk[slot + 4], 0);          // active
  EXPECT_EQ(IntAt(disk, slot + 5), 1);   // version
  EXPECT_EQ(IntAt(disk, slot + 9), 1);   // update counter
  EXPECT_EQ(IntAt(disk, slot + 13), 0);  // internal counter
  EXPECT_EQ(disk[slot + 17], 1);         // the row ID has a value
  EXPECT_EQ(IntAt(disk, slot + 18), 1);  // row ID

  f.Reopen(false);
  EXPECT_EQ(f.Rows->GetRowCount(), 1);
  EXPECT_EQ(f.Rows->GetLastValueOf(2), 41);
  // GetLastValueOf reads the mark, while GetLastValue moves it on by the increment and returns the
  // new value: 41, then 42.
  EXPECT_EQ(f.Rows->GetLastValue(2), 42);
}

TEST(RowFile, WritingFlagRefusesTheOpenUntilARepairClearsIt) {
  TRowFixture f;
  f.Insert(u"Ann", 1);
  // Both are dropped before the file is patched, so that nothing cached can hide the changed byte
  // or write over it.
  f.Navigator.reset();
  f.Rows.reset();
  std::string disk = ReadDisk(f.Path());
  disk[TCVLTableFileManager::kWritingOffset] = 1;
  WriteDisk(f.Path(), disk);
  ExpectEngineError(
      [&] { f.Reopen(false); }, 100,
      u"There is an error in the metadata for the table Customers (A write operation did not complete "
      u"and a repair is required)");
  // An open in repair gets past the set flag; otherwise Verify could not be reached to clear it.
  f.Reopen(true);
  bool found = false;
  EXPECT_TRUE(f.Rows->Verify(found, true));
  EXPECT_TRUE(found);
  EXPECT_EQ(f.Table.Messages.front(), u"Verification error for the Customers table file " +
                                          f.Rows->GetFullFileName() + u" (Write interrupted) - Fixed");
  f.Rows->Write(true);
  EXPECT_EQ(ReadDisk(f.Path())[TCVLTableFileManager::kWritingOffset], 0);
  // Reopen(false) leaves the repair state in place, so it is cleared by hand. Only then does the
  // last open show that a normal one succeeds again.
  f.Table.ObjectState = {};
  f.Reopen(false);
  EXPECT_EQ(f.Rows->GetRowCount(), 1);
}

TEST(RowFile, DeletingTheOnlyRowFreesItsSlotForTheNextInsert) {
  TRowFixture f;
  ASSERT_EQ(f.Insert(u"Ann", 1), 1);
  f.Delete(1);
  EXPECT_EQ(f.Rows->GetRowCount(), 0);
  // The row count drops but the slot stays in the file: the last number is still 1, and the slot
  // is now the head of the free list.
  EXPECT_EQ(f.Rows->GetLastNumber(), 1);
  EXPECT_EQ(f.Rows->GetFreeListHead(), 1);
  EXPECT_EQ(ReadDisk(f.Path())[f.Slot(1) + 4], TCVLRowsetRow::kDeleted);

  EXPECT_EQ(f.Insert(u"Bob", 2), 1) << "the free slot is reused";
  EXPECT_EQ(f.Rows->GetLastNumber(), 1);
  EXPECT_EQ(f.Rows->GetFreeListHead(), 0);
  EXPECT_EQ(f.Rows->GetRowCount(), 1);
  const std::string disk = ReadDisk(f.Path());
  EXPECT_EQ(disk[f.Slot(1) + 4], TCVLRowsetRow::kActive);
  EXPECT_EQ(IntAt(disk, f.Slot(1) + 18), 2) << "a new row ID";
  bool changes = false;
  ASSERT_TRUE(f.Navigator->First(changes));
  EXPECT_EQ(f.Navigator->GetRowValues().GetItem(1)->GetAsString(), u"Bob");
}

// A row written into a fresh slot and the same row written into a reused
// slot leave the same value bytes on disk: the row's own bytes, padding and
// NULL flags included.
TEST(RowFile, AFreshAndAReusedSlotHoldTheSameValueBytes) {
  struct TCase {
    std::u16string Name;
    bool Null;
  };
  // A short name leaves padding, a name of 20 characters fills the column, and the NULL leaves the
  // whole name area unused.
  for (const TCase& c : {TCase{u"Ann", false}, TCase{u"ABCDEFGHIJKLMNOPQRST", false}, TCase{u"", true}}) {
    SCOPED_TRACE(UTF16ToUTF8(c.Name));
    TRowFixture f;
    // The same values, row ID included, serve both inserts, so a difference between the two slots
    // can only come from how the slot was filled.
    auto values = NewRow(f.Table, 7, c.Name, 41);
    if (c.Null) values->GetItem(1)->SetNull(true);
    const size_t size = static_cast<size_t>(f.Table.Columns->GetRowsetRowSize()) - 17;
    // The row's buffer also starts with 17 header bytes, so cutting both at 17 compares the same
    // 53 value bytes. The header is left out because version and counters may differ between the
    // passes.
    const std::string expected = test::StreamBytes(*values->GetBufferStream()).substr(17, size);
    std::string written[2];  // a fresh slot, then the same slot reused
    for (std::string& bytes : written) {
      int32_t number = 0;
      int32_t updates = 0;
      f.Navigator->Insert(f.Rows->GetLastVersion(), *values, number, updates);
      f.Rows->Write(false);
      ASSERT_EQ(number, 1);
      // The bytes are taken before the delete below, which puts slot 1 on the free list for the
      // second pass.
      bytes = ReadDisk(f.Path()).substr(f.Slot(1) + 17, size);
      f.Delete(1);
    }
    EXPECT_EQ(written[0], expected) << "a fresh slot";
    EXPECT_EQ(written[1], expected) << "a reused slot";
  }
}

// The stored bytes of fresh slots, pinned: the header, the values, a NULL
// string and the padding behind a short one.
TEST(RowFile, FreshSlotsHoldTheirKnownBytes) {
  TRowFixture f;
  f.Insert(u"Ann", 41);
  auto values = NewRow(f.Table, f.Rows->GetLastRowID(), u"", 42);
  values->GetItem(1)->SetNull(true);
  int32_t number = 0;
  int32_t updates = 0;
  f.Navigator->Insert(f.Rows->GetLastVersion(), *values, number, updates);
  f.Insert(u"ABCDEFGHIJKLMNOPQRST", 43);
  // Per slot: next number, status, version, update counter, internal
  // counter; then each column's has-value byte and bytes (the name: a count
  // and 20 UTF-16 units padded with zeros).
  const std::string slots[] = {
      "00000000 00 01000000 01000000 00000000  01 01000000  01 0300 41006e006e00" + std::string(68, '0') +
          "  01 29000000",
      "00000000 00 02000000 01000000 00000000  01 02000000  00 0000 " + std::string(80, '0') +
          "  01 2a000000",
      "00000000 00 03000000 01000000 00000000  01 03000000  01 1400 "
      "4100420043004400450046004700480049004a004b004c004d004e004f0050005100520053005400  01 2b000000",
  };
  const std::string disk = ReadDisk(f.Path());
  ASSERT_EQ(disk.size(), f.Slot(4));
  for (int32_t row = 1; row <= 3; ++row) {
    std::string expected = slots[row - 1];
    std::erase(expected, ' ');
    std::string hex;
    for (size_t i = f.Slot(row); i < f.Slot(row + 1); ++i) {
      static constexpr char kDigits[] = "0123456789abcdef";
      // The cast matters where char is signed: a byte of 0x80 or more would otherwise shift to a
      // negative index.
      hex += kDigits[static_cast<uint8_t>(disk[i]) >> 4];
      hex += kDigits[static_cast<uint8_t>(disk[i]) & 15];
    }
    EXPECT_EQ(hex, expected) << "row " << row;
  }
}

TEST(RowFile, AReusedSlotKeepsTheOldRowsBlobChain) {
  TScratchFolder folder;
  TEngineFileManager files;
  // The last argument adds a text column at position 3. Its content goes to table.Blobs, which
  // records the chains and the version passed with each write.
  TTestTable table(files, UTF8ToUTF16(folder.Path() + "/"), 1, true);
  TCVLRowsetManager rows(&table);
  rows.CreateAndOpen();
  TCVLRowsetNavigator navigator(&rows, &table);
  auto insert = [&](const std::u16string& notes) {
    auto values = NewRow(table, rows.GetLastRowID(), u"Ann", 1);
    values->GetItem(3)->SetAsString(notes);
    int32_t number = 0;
    int32_t counter = 0;
    navigator.Insert(rows.GetLastVersion(), *values, number, counter);
    rows.Write(false);
    return number;
  };
  ASSERT_EQ(insert(u"first notes"), 1);
  ASSERT_EQ(table.Blobs.Chains.size(), 1u);
  const int32_t chain = table.Blobs.Chains.begin()->first;
  int32_t counter = 0;
  navigator.Delete(navigator.GetRowValues(), 1, counter);
  ASSERT_EQ(insert(u"second notes"), 1);
  // The deleted slot keeps its block number, so the new row's text goes into the chain the old row
  // used. Dropping that number on reuse would leave the first chain behind without an owner.
  EXPECT_EQ(table.Blobs.Chains.size(), 1u) << "no new chain";
  EXPECT_EQ(table.Blobs.Chains.begin()->first, chain);
  EXPECT_EQ(table.Blobs.Versions, (std::vector<int32_t>{1, 2}))
      << "each chain written with its row's version";
  // The free list is empty again by now, so this insert gets slot 2, which has no earlier chain to
  // take over.
  ASSERT_EQ(insert(u"third notes"), 2);
  EXPECT_EQ(table.Blobs.Chains.size(), 2u) << "a new slot starts a new chain";
}

// Values over a copy of the table's columns (a cursor's row) are stored as
// values over the table's own: the same value bytes, and a BLOB written as
// its own chain with the row's version, its block number in the slot.
TEST(RowFile, ValuesOverACopyOfTheColumnsStoreAsTheTablesOwn) {
  for (const bool withText : {false, true}) {
    SCOPED_TRACE(withText ? "with a CLOB" : "without a BLOB");
    TScratchFolder folder;
    TEngineFileManager files;
    TTestTable table(files, UTF8ToUTF16(folder.Path() + "/"), 1, withText);
    TCVLRowsetManager rows(&table);
    rows.CreateAndOpen();
    TCVLRowsetNavigator navigator(&rows, &table);
    std::unique_ptr<TCVLColumns> copy = test::MakeColumns(1);
    // The copy has to match the table's layout byte for byte, since the values built on it go into
    // the same slots; the row sizes are compared first for that reason.
    copy->Assign(*table.Columns, true);
    ASSERT_EQ(copy->GetRowsetRowSize(), table.Columns->GetRowsetRowSize());
    // Both rows get the same row ID, name and counter, so what differs on disk can only come from
    // the column set behind the values.
    const auto insert = [&](TCVLColumns& columns) {
      test::TTestRowValues values(table.Settings.GetCharacterSet(), columns, false, &table.Blobs);
      values.GetItem(0)->SetAsInteger(7);
      values.GetItem(1)->SetAsString(u"Ann");
      values.GetItem(2)->SetAsInteger(41);
      if (withText) values.GetItem(3)->SetAsString(u"notes of Ann");
      int32_t number = 0;
      int32_t counter = 0;
      navigator.Insert(rows.GetLastVersion(), values, number, counter);
      rows.Write(false);
      return number;
    };
    ASSERT_EQ(insert(*table.Columns), 1);
    ASSERT_EQ(insert(*copy), 2);
    const size_t size = static_cast<size_t>(table.Columns->GetRowsetRowSize());
    const std::string disk = ReadDisk(folder.Path() + "/Customers.CVLTbl");
    ASSERT_EQ(disk.size(), 16384 + 2 * size);
    std::string stored[2];
    // The 17 header bytes are skipped: the two rows are written with different versions.
    for (size_t i = 0; i < 2; ++i) stored[i] = disk.substr(16384 + i * size + 17, size - 17);
    if (!withText) {
      EXPECT_EQ(stored[1], stored[0]);
      continue;
    }
    ASSERT_EQ(table.Blobs.Chains.size(), 2u) << "each row's text in a chain of its own";
    EXPECT_EQ(table.Blobs.Versions, (std::vector<int32_t>{1, 2}));
    const TCVLColumn& notes = *table.Columns->GetColumn(3);
    // A column's row offset counts from the start of the slot, but the stored bytes here begin
    // behind the header, so 17 is taken off. The byte at this place says whether there is a value,
    // and the block number follows it.
    const size_t at = static_cast<size_t>(notes.GetRowOffset()) - 17;
    EXPECT_EQ(stored[1].substr(0, at), stored[0].substr(0, at)) << "the columns before the text";
    const int32_t blocks[2] = {IntAt(stored[0], at + 1), IntAt(stored[1], at + 1)};
    EXPECT_NE(blocks[1], blocks[0]) << "the slot names the second chain";
    // Both numbers must be known chains. As they differ, a count of 2 means one entry for each
    // row.
    ASSERT_EQ(table.Blobs.Chains.count(blocks[0]) + table.Blobs.Chains.count(blocks[1]), 2u);
    EXPECT_FALSE(table.Blobs.Chains.at(blocks[1]).empty());
    EXPECT_EQ(table.Blobs.Chains.at(blocks[1]), table.Blobs.Chains.at(blocks[0])) << "the same text";
  }
}

TEST(RowFile, CopyHeaderTakesCountersAndIdentityMarksByOldPosition) {
  TRowFixture f;
  // Leaves row ID mark 3 and identity mark 300 in the source header.
  for (int32_t i = 1; i <= 3; ++i) f.Insert(u"Row", i * 100);
  TScratchFolder other;
  TTestTable rebuilt(f.Files, UTF8ToUTF16(other.Path() + "/"));
  // The rebuilt table has its identity column first after the row ID.
  rebuilt.Columns = test::MakeColumns(1);
  rebuilt.Columns->AddColumn(u"__RowID", kTypeInteger);
  rebuilt.Columns->AddColumn(u"Counter", kTypeInteger);
  rebuilt.Columns->AddColumn(u"Restarted", kTypeInteger);
  rebuilt.Columns->GetColumn(1)->SetIdentity(true);
  rebuilt.Columns->GetColumn(2)->SetIdentity(true);
  test::LayOut(*rebuilt.Columns);
  // The old position says which source column a new column came from. Counter moved from 2 to 1,
  // so copying marks by the new position would give it the mark of another column.
  rebuilt.Columns->GetColumn(0)->SetOldPosition(0);
  rebuilt.Columns->GetColumn(1)->SetOldPosition(2);
  // Both identity columns point at old column 2, whose mark is 300. Only the restart setting on
  // the second keeps it from taking that mark too.
  rebuilt.Columns->GetColumn(2)->SetOldPosition(2);
  rebuilt.Columns->GetColumn(2)->SetAlterRestartIdentity(true);
  TCVLRowsetManager copy(&rebuilt);
  copy.CreateAndOpen();
  copy.CopyHeader(*f.Rows);
  EXPECT_TRUE(copy.GetModified());
  EXPECT_EQ(copy.GetLastRowIDValue(), 3);
  EXPECT_EQ(copy.GetLastVersionValue(), f.Rows->GetLastVersionValue());
  EXPECT_EQ(copy.GetLastValueOf(1), 300);
  EXPECT_EQ(copy.GetLastValueOf(2), 0) << "a restarted identity keeps its seed";
}

// Append fills a new slot as Insert writes one, also a slot whose buffer
// held another row before the file was emptied and was kept: the same
// stored bytes and header counts for a full row, a NULL, and values whose
// bytes end before the slot's (the rest zeroed as in a fresh slot). It
// refuses, doing nothing, what Insert alone writes: a free slot to reuse,
// an identity column, values over other columns.
TEST(RowFile, AnAppendStoresWhatAnInsertStoresAlsoInAKeptBuffer) {
  // Name lengths run 7, 14, 0 and round again. Rows 1, 4 and 7 get a NULL name. Rows 3 and 7 have
  // their bytes cut to 30 of 70, which ends inside the name, so the counter behind it must be
  // stored as zeros.
  const auto row = [](TTestTable& Table, int32_t I) {
    auto values = NewRow(Table, I, std::u16string(static_cast<size_t>(I * 7 % 21), u'a' + I), 40 + I);
    if (I % 3 == 1) values->GetItem(1)->SetNull(true);
    if (I % 4 == 3) values->GetBufferStream()->SetSize(30);
    return values;
  };
  // Append refuses a table with an identity column, so the setting is taken off and the derived
  // column information set up again. Both fixtures get this, so their files stay comparable.
  const auto plain = [](TRowFixture& F) {
    F.Table.Columns->GetColumn(2)->SetIdentity(false);
    F.Table.Columns->SetupColumnInformation();
  };
  TRowFixture inserted;
  plain(inserted);
  for (int32_t i = 1; i <= 8; ++i) {
    int32_t number = 0, updates = 0;
    inserted.Navigator->Insert(i + 100, *row(inserted.Table, i), number, updates);
  }
  inserted.Rows->Write(false);
  TRowFixture appended;
  plain(appended);
  for (int32_t i = 1; i <= 8; ++i) {
    // These rows just dirty the buffers: 20 characters of text and a counter of -1 leave non-zero
    // bytes across the whole value area, so anything not cleared later shows up in the comparison.
    auto values = NewRow(appended.Table, 900 + i, std::u16string(20, u'z'), -1);
    int32_t number = 0;
    ASSERT_TRUE(appended.Navigator->Append(7, 900 + i, *values, number));
  }
  appended.Rows->Write(false);
  appended.Rows->Empty();
  // The test needs this: without kept buffers the appends below would fill fresh ones, and old
  // bytes could not show through.
  ASSERT_GT(appended.Rows->GetSpareBufferCount(), 0);
  for (int32_t i = 1; i <= 8; ++i) {
    int32_t number = 0;
    ASSERT_TRUE(appended.Navigator->Append(i + 100, i, *row(appended.Table, i), number));
    EXPECT_EQ(number, i);
  }
  appended.Rows->Write(false);
  EXPECT_EQ(appended.Rows->GetRowCount(), inserted.Rows->GetRowCount());
  // The filler rows went up to 908, so a mark of 8 shows that emptying the file restarted the row
  // IDs.
  EXPECT_EQ(appended.Rows->GetLastRowIDValue(), 8);
  EXPECT_EQ(appended.Rows->GetLastVersionValue(), 108);
  const std::string disk = ReadDisk(inserted.Path());
  ASSERT_EQ(disk.size(), inserted.Slot(9));
  // The slots are compared from slot 1 to the end of the file. The header stays out of it, and its
  // counts are checked through the getters above.
  EXPECT_EQ(ReadDisk(appended.Path()).substr(inserted.Slot(1)), disk.substr(inserted.Slot(1)));

  // Refused: nothing changes.
  const auto refused = [&](TRowFixture& F, const TCVLRowValues& Values) {
    const int32_t next = F.Rows->GetNextNumber(), count = F.Rows->GetRowCount();
    int32_t number = 0;
    EXPECT_FALSE(F.Navigator->Append(1, 50, Values, number));
    EXPECT_EQ(F.Rows->GetNextNumber(), next);
    EXPECT_EQ(F.Rows->GetRowCount(), count);
  };
  TRowFixture identity;
  // This fixture did not go through plain, so its identity column is the one reason to refuse.
  refused(identity, *row(identity.Table, 1));
  TTestTable other(appended.Files, UTF8ToUTF16(appended.Folder.Path() + "/"));
  // The columns look the same but belong to another table object. Append goes by which columns the
  // values stand on, not by their layout.
  refused(appended, *row(other, 1));
  // The same kind of row was accepted before; the free slot left by this delete is what makes the
  // append refuse now. Slots on the free list are left to Insert.
  appended.Delete(3);
  refused(appended, *row(appended.Table, 1));
}

TEST(RowFile, EmptyRestartsRowIDsButNotVersions) {
  TRowFixture f;
  for (int32_t i = 0; i < 3; ++i) f.Insert(u"Row", i);
  const int32_t lastVersion = f.Rows->GetLastVersionValue();
  f.Rows->Empty();
  f.Rows->Write(false);
  // The file shrinks to the header area; the slots are cut off, not marked as deleted.
  EXPECT_EQ(ReadDisk(f.Path()).size(), 16384u);
  f.Reopen(false);
  EXPECT_EQ(f.Rows->GetRowCount(), 0);
  f.Insert(u"First", 1);
  EXPECT_EQ(IntAt(ReadDisk(f.Path()), f.Slot(1) + 18), 1);
  // Versions go on from the old mark, so a new row that reuses row ID 1 can still be told from the
  // row that had it before.
  EXPECT_GT(IntAt(ReadDisk(f.Path()), f.Slot(1) + 5), lastVersion);
}

TEST(RowFile, RowIDsAndIdentityValuesNeverWrap) {
  TRowFixture f;
  const std::u16string full = u"The table Customers is full (" + f.Rows->GetFullFileName() + u")";
  // One ID is left. The next call hands it out and the one after that is refused, leaving the mark
  // at the maximum.
  f.Rows->SetLastRowID(INT32_MAX - 1);
  EXPECT_EQ(f.Rows->GetLastRowID(), INT32_MAX);
  ExpectEngineError([&] { f.Rows->GetLastRowID(); }, 407, full);
  EXPECT_EQ(f.Rows->GetLastRowIDValue(), INT32_MAX);

  f.Rows->SetLastValue(2, INT32_MAX - 1);
  EXPECT_EQ(f.Rows->GetLastValue(2), INT32_MAX);
  ExpectEngineError([&] { f.Rows->GetLastValue(2); }, 407, full);
  // Identity values can also run downwards: INT32_MIN + 2 - 5 would pass below the smallest
  // integer, so it must be refused as the upper end is.
  f.Table.Columns->GetColumn(2)->SetIncrementValue(-5);
  f.Rows->SetLastValue(2, INT32_MIN + 2);
  ExpectEngineError([&] { f.Rows->GetLastValue(2); }, 407, full);

  // Versions may start over where IDs may not. They go on at 1, so neither 0 nor a negative number
  // is handed out.
  f.Rows->SetLastVersion(INT32_MAX);
  EXPECT_EQ(f.Rows->GetLastVersion(), 1) << "versions wrap to 1";
}

TEST(RowFile, RowsEndBelowTheRowLockRegion) {
  TRowFixture f;
  const int64_t slot = f.Table.Columns->GetRowsetRowSize();
  // The last slot that still ends at the region, then one too many.
  const auto fits = static_cast<int32_t>((128000000000 - 16384) / slot);
  // With 70-byte slots, fits is 1,828,571,194 and that slot ends at 127,999,999,964, 36 bytes
  // below the region. One more slot would end at 128,000,000,034, on bytes that stand for row
  // locks. The number is set directly, as a file of that size can't be written here.
  f.Rows->SetNextNumber(fits);
  EXPECT_NO_THROW(f.Rows->CheckMaxBuffers());
  f.Rows->SetNextNumber(fits + 1);
  ExpectEngineError([&] { f.Rows->GetNextFreeRow(); }, 407,
                    u"The table Customers is full (" + f.Rows->GetFullFileName() + u")");
}

TEST(RowFile, RowLocksAreBytesAboveTheLockedFileSize) {
  TRowFixture f;
  f.Insert(u"Ann", 1);
  // Slots are numbered from 1, so 0 and negative numbers are refused with false and not with an
  // exception.
  EXPECT_FALSE(f.Rows->LockRow(0));
  EXPECT_FALSE(f.Rows->UnlockRow(-1));
  EXPECT_EQ(f.Rows->RowLockOffset(7), 128000000007);
  EXPECT_TRUE(f.Rows->LockRow(7));
  // A second handle on the same file stands in for another session, and its locks on single bytes
  // show which byte the manager holds or has given back.
  auto other = f.Files.OpenFile(f.Rows->GetFullFileName(), {TCVLFileOption::foLockable});
  EXPECT_FALSE(other->LockRegion(128000000007, 1)) << "row 7 is held";
  EXPECT_TRUE(other->LockRegion(128000000006, 1));
  EXPECT_FALSE(f.Rows->LockRow(6)) << "a held row fails at once";
  EXPECT_TRUE(f.Rows->UnlockRow(7));
  EXPECT_TRUE(other->LockRegion(128000000007, 1));

  TRowFixture closed;
  // Locking a row of a closed file also answers false, so a caller has to check the result.
  closed.Rows->Close();
  EXPECT_FALSE(closed.Rows->LockRow(1));
}

// Exclusive access keeps row locks in the process: no byte past the largest
// offset is ever asked for, and no range is taken or given back.
TEST(RowFile, ExclusiveAccessLocksRowsWithoutBytes) {
  TRowFixtureOn<TBufferedEngineFileManager> f;
  f.Insert(u"Ann", 1);
  EXPECT_EQ(f.Rows->RowLockOffset(1), -1);
  EXPECT_TRUE(f.Rows->LockRow(1));
  // The process keeps track of held rows itself here, so even the same manager can't take a row
  // twice. The unlock further down makes it free again.
  EXPECT_FALSE(f.Rows->LockRow(1)) << "held";
  EXPECT_FALSE(f.Rows->LockRows(2, 3));
  EXPECT_FALSE(f.Rows->UnlockRows(1, 1));
  EXPECT_TRUE(f.Rows->UnlockRow(1));
  EXPECT_TRUE(f.Rows->LockRow(1));
}

TEST(RowFile, NavigationWalksSlotsInPhysicalOrder) {
  TRowFixture f;
  bool changes = false;
  EXPECT_FALSE(f.Navigator->First(changes));
  EXPECT_TRUE(f.Navigator->GetBoF());
  EXPECT_TRUE(f.Navigator->GetEoF());
  auto wanted = NewRow(f.Table, 0, u"Cid", 0);
  // Search answers 0 when it finds the row and 1 here, so the result must not be read as a yes or
  // no.
  EXPECT_EQ(f.Navigator->Search(*wanted, 0, false, changes), 1) << "nothing in an empty table";
  EXPECT_TRUE(f.Navigator->GetBoF() && f.Navigator->GetEoF());

  for (const char16_t* name : {u"Ann", u"Bob", u"Cid"}) f.Insert(name, 1);
  f.Delete(2);
  std::vector<int32_t> forward;
  for (bool on = f.Navigator->First(changes); on; on = f.Navigator->Next(changes))
    forward.push_back(f.Navigator->GetRowNumber());
  EXPECT_EQ(forward, (std::vector<int32_t>{1, 2, 3})) << "deleted slots are visited too";
  EXPECT_TRUE(f.Navigator->GetEoF());
  std::vector<int32_t> backward;
  for (bool on = f.Navigator->Last(changes); on; on = f.Navigator->Prior(changes))
    backward.push_back(f.Navigator->GetRowNumber());
  EXPECT_EQ(backward, (std::vector<int32_t>{3, 2, 1}));

  auto search = NewRow(f.Table, 3, u"Cid", 1);
  EXPECT_EQ(f.Navigator->Search(*search, 0, false, changes), 0);
  EXPECT_EQ(f.Navigator->GetRowNumber(), 3);
  auto missing = NewRow(f.Table, 9, u"Zed", 1);
  EXPECT_EQ(f.Navigator->Search(*missing, 0, false, changes), 1);

  // Numbers outside the file are pulled to the nearest end: 0 lands on slot 1 and 10 on slot 3,
  // with the flag for that end set.
  EXPECT_TRUE(f.Navigator->GotoNumber(0, 1, changes));
  EXPECT_EQ(f.Navigator->GetRowNumber(), 1);
  EXPECT_TRUE(f.Navigator->GetBoF());
  EXPECT_TRUE(f.Navigator->GotoNumber(10, 1, changes));
  EXPECT_EQ(f.Navigator->GetRowNumber(), 3);
  EXPECT_TRUE(f.Navigator->GetEoF());
}

TEST(RowFile, UpdateRewritesTheSlotAndBumpsItsCounter) {
  TRowFixture f;
  f.Insert(u"Ann", 5);
  auto values = NewRow(f.Table, 1, u"Anne", 5);
  int32_t counter = 0;
  f.Navigator->Update(*values, 1, counter);
  f.Rows->Write(false);
  // An insert stores an update counter of 1, so the first update makes it 2. The caller gets the
  // new value back, and the reopen below checks that the slot holds it too.
  EXPECT_EQ(counter, 2);
  f.Reopen(false);
  bool changes = false;
  ASSERT_TRUE(f.Navigator->First(changes));
  EXPECT_EQ(f.Navigator->GetRowValues().GetItem(1)->GetAsString(), u"Anne");
  EXPECT_EQ(f.Navigator->GetRow().GetUpdateCounter(), 2);
}

TEST(RowFile, ADamagedFreeListNeverHandsOutALiveSlot) {
  TRowFixture f;
  f.Insert(u"Ann", 1);
  f.Insert(u"Bob", 2);
  f.Rows->SetNextFreeNumber(2);  // points at a live row
  // The slot's status is what counts, not the list: slot 2 is active, so the request fails.
  // Handing it out would let the next insert overwrite Bob.
  EXPECT_THROW(f.Rows->GetNextFreeRow(), ECVLException);
  f.Reopen(false);
  bool changes = false;
  ASSERT_TRUE(f.Navigator->GotoNumber(2, 0, changes));
  EXPECT_EQ(f.Navigator->GetRowValues().GetItem(1)->GetAsString(), u"Bob");
}

// ---- Verification ------------------------------------------------------------------

TEST(RowFileVerify, FreeListCycleIsReportedAndRebuilt) {
  TRowFixture f;
  for (int32_t i = 0; i < 4; ++i) f.Insert(u"Row", i);
  f.Delete(1);
  f.Delete(3);  // list: 3 -> 1 -> 0
  f.Reopen(false);
  f.Navigator.reset();
  f.Rows.reset();
  std::string disk = ReadDisk(f.Path());
  // A slot's first 4 bytes are its link, so this turns the end of the list back to its head.
  StoreLE<int32_t>(disk.data() + f.Slot(1), 3);  // 3 -> 1 -> 3
  WriteDisk(f.Path(), disk);
  f.Reopen(true);
  const std::u16string prefix =
      u"Verification error for the Customers table file " + f.Rows->GetFullFileName();

  bool found = false;
  // Without repair the errors are reported as Not Fixed and the list stays as it is, which is why
  // the second pass finds the same error.
  EXPECT_TRUE(f.Rows->Verify(found, false));
  EXPECT_TRUE(found);
  EXPECT_EQ(f.Table.Messages,
            std::vector<std::u16string>{prefix + u" (Recursive next row pointer (3)) - Not Fixed"});
  EXPECT_EQ(f.Table.Statuses, std::vector<std::u16string>{u"Verifying rows (structure-only)"});
  EXPECT_EQ(f.Table.ProgressStarts, 1);
  EXPECT_EQ(f.Table.ProgressEnds, 1);
  EXPECT_EQ(f.Table.Percents.back(), 100);

  f.Table.Messages.clear();
  EXPECT_TRUE(f.Rows->Verify(found, true));
  EXPECT_EQ(f.Table.Messages,
            std::vector<std::u16string>{prefix + u" (Recursive next row pointer (3)) - Fixed"});
  f.Rows->Write(true);
  f.Reopen(false);
  f.Table.Messages.clear();
  EXPECT_TRUE(f.Rows->Verify(found, false));
  EXPECT_FALSE(found) << "the list was rebuilt from the deleted slots";
  // Both deleted slots are handed out again, and then a new one.
  EXPECT_EQ(f.Insert(u"A", 0) + f.Insert(u"B", 0), 1 + 3);
  // Slots 1 and 3 are in use again and the list is empty, so the file grows by a slot.
  EXPECT_EQ(f.Insert(u"C", 0), 5);
}

TEST(RowFileVerify, SlotAndTotalErrorsAreRepaired) {
  TRowFixture f;
  for (int32_t i = 1; i <= 3; ++i) f.Insert(u"Row", i * 10);
  f.Navigator.reset();
  f.Rows.reset();
  std::string disk = ReadDisk(f.Path());
  StoreLE<int32_t>(disk.data() + f.Slot(2) + 18, 1);  // the ID of row 1 again
  StoreLE<int32_t>(disk.data() + f.Slot(3) + 9, -4);  // update counter
  StoreLE<int32_t>(disk.data() + f.Slot(3), 7);       // a live row with a link
  StoreLE<int32_t>(disk.data() + 54, 9);              // row count
  // The identity column is column 2, so its mark is at 75 + 2 * 4 = 83.
  StoreLE<int32_t>(disk.data() + 75 + 8, 5);          // identity mark below 30
  WriteDisk(f.Path(), disk);
  f.Reopen(true);
  bool found = false;
  EXPECT_TRUE(f.Rows->Verify(found, true));
  const std::u16string prefix =
      u"Verification error for the Customers table file " + f.Rows->GetFullFileName() + u" (";
  // Messages come in the order of the checks: slots by number, the link of a slot before its
  // counter, then the header totals, which can't be judged until all rows have been seen.
  EXPECT_EQ(f.Table.Messages, (std::vector<std::u16string>{
                                  prefix + u"Invalid row 2 ID (1)) - Fixed",
                                  prefix + u"Invalid next row pointer (7)) - Fixed",
                                  prefix + u"Invalid row 3 update counter (-4)) - Fixed",
                                  prefix + u"Invalid row count (9)) - Fixed",
                                  prefix + u"Invalid last row identity value (5)) - Fixed",
                              }));
  f.Rows->Write(true);
  f.Reopen(false);
  f.Table.Messages.clear();
  EXPECT_TRUE(f.Rows->Verify(found, false));
  EXPECT_FALSE(found);
  EXPECT_EQ(f.Rows->GetRowCount(), 3);
  // The mark is raised to the largest value found in the rows, 30, so the next identity value
  // can't repeat one in use.
  EXPECT_EQ(f.Rows->GetLastValueOf(2), 30);
  // Row 1 keeps ID 1 as the first to hold it; the second holder gets a new ID, one above the last
  // used, 3.
  EXPECT_EQ(IntAt(ReadDisk(f.Path()), f.Slot(2) + 18), 4) << "the next row ID";
}

// A stored slot is active or deleted (4 marks a reused slot only in the
// cache during an insert). Another status byte is refused where the slot is
// read; a verify reads it, reports it and leaves it out of the cache; a
// repair makes the slot deleted when the free list holds it, else active.
TEST(RowFileVerify, ASlotOfAnotherStatusIsRefusedReportedAndMadeActiveOrDeleted) {
  TRowFixture f;
  for (int32_t i = 1; i <= 3; ++i) f.Insert(u"Row", i * 10);
  f.Delete(3);
  f.Navigator.reset();
  f.Rows.reset();
  std::string disk = ReadDisk(f.Path());
  disk[f.Slot(2) + 4] = '\x55';
  // Slot 3 is on the free list and slot 2 is not, so one bad status stands for each way a repair
  // can go.
  disk[f.Slot(3) + 4] = '\x04';
  WriteDisk(f.Path(), disk);
  f.Reopen(false);
  const auto read = [&](int32_t number) {
    bool changes = false;
    f.Navigator->GotoNumber(number, 0, changes);
  };
  const std::u16string refused = u"The table Customers is corrupt (Invalid row 2 status (85))";
  ExpectEngineError([&] { read(2); }, 601, refused);
  // Asked twice on purpose: a failed read must not leave the slot in the cache, where a second
  // read would find it and accept it.
  ExpectEngineError([&] { read(2); }, 601, refused);

  const std::u16string prefix =
      u"Verification error for the Customers table file " + f.Rows->GetFullFileName() + u" (";
  bool found = false;
  EXPECT_TRUE(f.Rows->Verify(found, false));
  EXPECT_TRUE(found);
  // Slot 3 comes before slot 2 because the free list is walked before the slots are gone through
  // by number.
  EXPECT_EQ(f.Table.Messages,
            (std::vector<std::u16string>{prefix + u"Invalid row 3 status (4)) - Not Fixed",
                                         prefix + u"Invalid row 2 status (85)) - Not Fixed"}));
  EXPECT_EQ(f.Rows->GetVerifiedRowCount(), 2) << "slot 2, on no free list, counts as live";
  // Verify has read the bad slot, but a later read must still be refused, so the slot may not have
  // stayed in the cache.
  ExpectEngineError([&] { read(2); }, 601, refused);

  f.Reopen(true);
  f.Table.Messages.clear();
  EXPECT_TRUE(f.Rows->Verify(found, true));
  EXPECT_EQ(f.Table.Messages, (std::vector<std::u16string>{prefix + u"Invalid row 3 status (4)) - Fixed",
                                                           prefix + u"Invalid row 2 status (85)) - Fixed"}));
  f.Rows->Write(true);
  // Leaves the repair state, so the checks below run on a normally opened file.
  f.Table.ObjectState.Exclude(TCVLObjectState::osInRepair);
  f.Reopen(false);
  read(2);
  EXPECT_EQ(f.Navigator->GetRow().GetStatus(), TCVLRowsetRow::kActive);
  // The repair changed just the status; the row's values are still there.
  EXPECT_EQ(f.Navigator->GetRowValues().GetItem(2)->GetAsInteger(), 20);
  f.Table.Messages.clear();
  EXPECT_TRUE(f.Rows->Verify(found, false));
  EXPECT_FALSE(found);
  EXPECT_EQ(f.Insert(u"Again", 40), 3) << "the deleted slot is handed out again";
}

TEST(RowFileVerify, StopsWhenProgressSaysSo) {
  TRowFixture f;
  for (int32_t i = 0; i < 4; ++i) f.Insert(u"Row", i);
  f.Table.StopAtPercent = 50;
  bool found = false;
  EXPECT_FALSE(f.Rows->Verify(found, false));
  // Four rows make steps of 25 percent. The stop is asked for at 50, so rows 3 and 4 are not
  // reported on. Verify then returns false, meaning it did not finish, and found says nothing
  // about the rest of the file.
  EXPECT_EQ(f.Table.Percents, (std::vector<int32_t>{25, 50}));
  // The progress is closed even when the run is cut short, so starts and ends stay paired.
  EXPECT_EQ(f.Table.ProgressEnds, 1);
}

}  // namespace
}  // namespace cvl
