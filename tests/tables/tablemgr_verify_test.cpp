// Verifying, repairing and optimizing a table: a BLOB chain named by two
// rows, a damaged index, the optimized copy's order, slots and row IDs, and
// an optimization that is cancelled or cannot be ordered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "support/cvltest.h"
#include "tablemgr_support.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"

namespace cvl {
namespace {

using test::AddKeyConstraint;
using test::TScratchFolder;
using test::TTableDb;

// The bytes of every file of the table in the folder, by file name.
std::map<std::string, std::string> TableFiles(const TScratchFolder& Folder, const std::string& Table) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) {
    const std::string name = entry.path().filename().string();
    // The dot is part of the prefix, so "OrdersCopy.…" is not counted among the files of "Orders".
    // The optimize tests keep both tables in one folder and compare the files of Orders alone.
    if (name.rfind(Table + ".", 0) != 0) continue;
    files[name] = test::ReadDisk(entry.path().string());
  }
  return files;
}

/// A stored row of Orders: row ID, "Amount", "Notes" and the CLOB's chain.
struct TStoredRow {
  int32_t RowID = 0;
  int32_t Amount = 0;
  std::u16string Notes;
  // Block and Size come straight from the row's BLOB reference, not from the text. A row that
  // names no chain has 0 in both, which is what the repair of a shared chain is checked for.
  int32_t Block = 0;
  int32_t Size = 0;
};

/// Orders (row ID, "Amount", "Quantity", the CLOB "Notes") with its primary
/// key on "Amount"; the session's log and status messages are kept.
class TableVerify : public ::testing::Test {
 protected:
  TableVerify() : Db(std::make_unique<TTableDb>(Folder)) {
    // IDs follow the column's position plus one, so "Notes" at index 3 gets ID 4, the same ID that
    // AddCopy gives it. SetupColumnInformation has to run again after the list changes, and tests
    // that add a "Title" column repeat both steps.
    Db->Table->GetColumns().AddColumn(u"Notes", kTypeBlob, kSubTypeCLOB).SetID(4);
    Db->Table->GetColumns().SetupColumnInformation();
    Db->Session.SetWantLogMessages(true);
    Db->Session.SetOnLogMessage([this](const std::u16string& Text) { Log.push_back(Text); });
    Db->Session.SetWantStatusMessages(true);
    Db->Session.SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(Text); });
  }
  ~TableVerify() override {
    // The managers work on tables and a session that belong to Db, so they are closed here, before
    // any member is destroyed.
    for (auto& manager : Managers) manager->Close(true, false, false);
  }

  /// A table of Orders' definition (the maintenance copy of an optimize).
  TCVLBaseTable& AddCopy(const std::u16string& Name, bool WithKey, bool Maintenance = true) {
    // Builds the table in the order the later steps need: system columns first, so that "Amount"
    // is at index 1 as in Orders, then the IDs and the column layout, and the key constraint last
    // because it names its column by index. WithKey false gives a table without a primary key;
    // Maintenance false gives an ordinary table, as the parent of a foreign key needs.
    auto table = std::make_unique<TCVLBaseTable>(&Db->Config, nullptr, &Db->Catalog);
    table->SetName(Name);
    table->SetLockSlot(2);
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"Amount", kTypeInteger);
    table->GetColumns().AddColumn(u"Quantity", kTypeInteger);
    table->GetColumns().AddColumn(u"Notes", kTypeBlob, kSubTypeCLOB);
    Db->Catalog.GetDefaultSchema().GetTables().Add(table.get());
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    if (WithKey) AddKeyConstraint(*table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
    table->SetMaintenance(Maintenance);
    // The schema's list was handed the bare pointer above, so the unique_ptr must let go here.
    // Otherwise the table would be destroyed on return while the list and the caller still refer
    // to it.
    return *table.release();
  }
  TCVLTableManager& Open(TCVLBaseTable& Table) {
    // The vector holds pointers rather than managers, so a reference returned by an earlier call
    // stays valid when a later call makes the vector grow. Tests rely on this when they open a
    // copy or a parent table beside Orders.
    Managers.push_back(std::make_unique<TCVLTableManager>(Db.get(), &Table));
    Db->ConstraintManagers[&Table] = Managers.back().get();
    Managers.back()->Open(false);
    return *Managers.back();
  }
  static void Reopen(TCVLTableManager& Manager) {
    // The same manager object is closed and opened again, so references to it stay usable. Tests
    // call this before checking a result, to look at the table as a fresh open finds it.
    Manager.Close(true, false, false);
    Manager.Open(false);
  }
  static int32_t Insert(TCVLTableManager& Manager, int32_t Amount, const std::u16string& Notes) {
    std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
    values.SetRow(row.get());
    values.GetItem(1)->SetAsInteger(Amount);
    // "Quantity" is a tenth of "Amount" by integer division, which lets one argument also choose a
    // foreign key value: 100 and 105 both give 10, and 200 gives 20.
    values.GetItem(2)->SetAsInteger(Amount / 10);
    // An empty text leaves the CLOB unassigned instead of storing an empty value, so a test can
    // ask for a row without notes.
    if (!Notes.empty()) values.GetItem(3)->SetAsString(Notes);
    int32_t number = 0, version = 0, counter = 0;
    Manager.InsertRow(values, number, version, counter, false);
    // The slot number, not the row ID or the amount. In a new table the tests count on slots 1, 2,
    // 3 in the order of insertion.
    return number;
  }
  /// Runs Change over the values of the stored row (slot number).
  static void WithRow(TCVLTableManager& Manager, int32_t Number,
                      const std::function<void(TCVLRowsetRow&, TCVLRowsetRowValues&)>& Change) {
    // The values are laid directly over the slot that GetRow hands out, so Change edits the stored
    // row and not a copy. A callback that alters something must also call SetModified(true) on the
    // slot, as the damaging tests do. The values are detached before PutRow gives the slot back.
    TCVLRowsetRow* slot = Manager.GetRow(Number, 0);
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
    values.SetRow(slot);
    Change(*slot, values);
    values.SetRow(nullptr);
    Manager.PutRow(slot);
  }
  static void Delete(TCVLTableManager& Manager, int32_t Number) {
    std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
    TCVLRowsetRow* stored = Manager.GetRow(Number, 0);
    // The deletion works on a copy of the row. The version and update counter are read while the
    // slot is still held, because the slot is given back before DeleteRow is called with them.
    row->Assign(*stored);
    const int32_t version = stored->GetVersion();
    int32_t counter = stored->GetUpdateCounter();
    Manager.PutRow(stored);
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
    values.SetRow(row.get());
    values.SetModified(false);
    Manager.DeleteRow(values, Number, version, counter);
  }
  /// The row's key taken out of the first index, and the files written.
  static void DropFirstIndexKey(TCVLTableManager& Manager, int32_t Number) {
    WithRow(Manager, Number, [&](TCVLRowsetRow&, TCVLRowsetRowValues& Values) {
      // SetKeyValues builds the key of index 0 from the row's current values, and the navigator
      // then deletes that key together with the row number. The row stays in its slot, so
      // afterwards the table has a row that its first index cannot find.
      Manager.SetKeyValues(Values, 0, true);
      Manager.GetIndexNavigator(0)->Delete(Manager.GetKeyValues(0), Number);
    });
    Manager.Write(false);
  }
  static TStoredRow Read(TCVLTableManager& Manager, int32_t Number) {
    TStoredRow stored;
    WithRow(Manager, Number, [&](TCVLRowsetRow&, TCVLRowsetRowValues& Values) {
      stored.RowID = Values.GetItem(0)->GetAsInteger();
      stored.Amount = Values.GetItem(1)->GetAsInteger();
      // NULL and an empty text both read as an empty string here; Block and Size are the fields
      // that show whether the row refers to a chain.
      stored.Notes = Values.GetItem(3)->GetNull() ? u"" : Values.GetItem(3)->GetAsString();
      stored.Block = Values.GetRowValue(3).GetBlobBlockNumber();
      stored.Size = Values.GetRowValue(3).GetBlobSize();
    });
    return stored;
  }
  bool Verify(TCVLTableManager& Manager, bool Repair, bool& Found) {
    // Both lists are emptied first, so a test can compare them with exactly what this run
    // produced. The result tells whether the run completed, and Found whether it met a problem: a
    // run that reports errors still answers true, a cancelled one false.
    Log.clear();
    Status.clear();
    return Manager.Verify(Found, Repair, false);
  }
  bool StatusHas(const std::u16string& Text) const {
    return std::find(Status.begin(), Status.end(), Text) != Status.end();
  }

  TScratchFolder Folder;
  std::unique_ptr<TTableDb> Db;
  std::vector<std::unique_ptr<TCVLTableManager>> Managers;
  std::vector<std::u16string> Log;
  std::vector<std::u16string> Status;
};

// ---- Verify and repair ----------------------------------------------------------------------------

TEST_F(TableVerify, ASecondRowNamingTheSameBlobChainIsReportedAndLosesOnlyItsReferenceOnRepair) {
  AddKeyConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TCVLTableManager& orders = Open(*Db->Table);
  Insert(orders, 10, u"first");
  Insert(orders, 20, u"");
  Insert(orders, 30, u"third");
  const TStoredRow first = Read(orders, 1);
  ASSERT_GT(first.Block, 0);
  // Row 2 was stored without notes and now borrows the block number and size of row 1, so two rows
  // name one chain. The damage bypasses the normal update path, hence the explicit modified mark
  // and the Write that follows.
  WithRow(orders, 2, [&](TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values) {
    Values.GetRowValue(3).SetBlobBlockNumber(first.Block);
    Values.GetRowValue(3).SetBlobSize(first.Size);
    Slot.SetModified(true);
  });
  orders.Write(false);
  // Taken after the damage, so before[1] describes row 2 with the borrowed reference; its row ID
  // must survive the repair.
  const std::vector<TStoredRow> before = {Read(orders, 1), Read(orders, 2), Read(orders, 3)};
  const auto files = TableFiles(Folder, "Orders");
  // The row is named by its primary key value, 20, although it sits in slot 2. The number in the
  // inner parentheses is the block that row 1 already owns.
  const std::u16string problem =
      u"Verification error for the column Notes in the Orders table (Invalid BLOB "
      u"block number in the row 20 (" +
      IntToString(first.Block) + u"))";

  bool found = false;
  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(Log, std::vector<std::u16string>{problem + u" - Not Fixed"});
  EXPECT_EQ(TableFiles(Folder, "Orders"), files);
  EXPECT_EQ(Status.front().rfind(u"Verification of the table Orders started at ", 0), 0U);
  EXPECT_EQ(Status.back().rfind(u"Verification of the table Orders ended at ", 0), 0U);

  EXPECT_TRUE(Verify(orders, true, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(Log, std::vector<std::u16string>{problem + u" - Fixed"});
  Reopen(orders);
  const TStoredRow second = Read(orders, 2);
  EXPECT_EQ(second.Block, 0);
  EXPECT_EQ(second.Size, 0);
  EXPECT_EQ(second.RowID, before[1].RowID);
  EXPECT_EQ(second.Amount, 20);
  // Row 1 must keep its chain, since clearing the second reference must not release the blocks,
  // and row 3 shows that an unrelated chain is untouched.
  for (int32_t number : {1, 3}) {
    const TStoredRow row = Read(orders, number);
    const TStoredRow& old = before[static_cast<size_t>(number - 1)];
    EXPECT_EQ(row.RowID, old.RowID);
    EXPECT_EQ(row.Notes, old.Notes);
    EXPECT_EQ(row.Block, old.Block);
  }
  EXPECT_EQ(Read(orders, 1).Notes, u"first");

  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(Log.empty());
}

TEST_F(TableVerify, AMissingIndexKeyIsReportedAgainstItsIndexAndTheIndexIsRebuiltByRepair) {
  AddKeyConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TCVLTableManager& orders = Open(*Db->Table);
  for (int32_t amount : {10, 20, 30}) Insert(orders, amount, u"");
  // The key of row 2 goes missing from the index.
  DropFirstIndexKey(orders, 2);
  const std::u16string problem =
      u"Verification error for the index OrdersKey in the Orders table (Invalid index key value for row 20 "
      u"(20))";

  bool found = false;
  for (int32_t pass = 0; pass < 2; ++pass) {  // a verify without repair leaves nothing marked behind
    EXPECT_TRUE(Verify(orders, false, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(Log, std::vector<std::u16string>{problem + u" - Not Fixed"});
  }
  // A repair cancelled during the row pass rebuilds nothing.
  Db->Session.SetProgressInterval(0);
  Db->Session.SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  EXPECT_FALSE(Verify(orders, true, found));
  EXPECT_FALSE(StatusHas(u"Rebuilding index OrdersKey"));
  // The cancelling callback has to go before the next call, or the real repair would be stopped as
  // well. That repair still finds the problem, which shows that the cancelled run had not mended
  // it.
  Db->Session.SetOnProgress(nullptr);

  EXPECT_TRUE(Verify(orders, true, found));
  EXPECT_EQ(Log, std::vector<std::u16string>{problem + u" - Fixed"});
  EXPECT_TRUE(StatusHas(u"Rebuilding index OrdersKey"));

  Reopen(orders);
  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(Log.empty());
  std::unique_ptr<TCVLRowsetRow> row = orders.CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, orders.GetColumns(), &orders);
  values.SetRow(row.get());
  // The search row carries nothing but the amount, so the row can be found through the rebuilt
  // index alone. The navigator must then stand on slot 2, where 20 was inserted.
  values.GetItem(1)->SetAsInteger(20);
  ASSERT_TRUE(orders.GetRowForKey(values, 0, false));
  EXPECT_EQ(orders.GetIndexNavigator(0)->GetRowNumber(), 2);
}

TEST_F(TableVerify, AStructureOnlyVerifyReadsNoRows) {
  AddKeyConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TCVLTableManager& orders = Open(*Db->Table);
  Insert(orders, 10, u"");
  DropFirstIndexKey(orders, 1);
  // Starts as true so that the later check proves Verify sets it. The missing key would be
  // reported by a full verify, and it goes unseen here because finding it means comparing rows
  // with the index. The fixture's Verify always asks for the full check, so the manager is called
  // directly.
  bool found = true;
  EXPECT_TRUE(orders.Verify(found, false, true));
  EXPECT_FALSE(found);
  EXPECT_TRUE(Log.empty());
}

TEST_F(TableVerify, ARowWhoseParentKeyIsGoneIsDeletedByRepairAndEveryIndexIsRebuilt) {
  TCVLBaseTable& customers = AddCopy(u"Customers", true, false);
  AddKeyConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  // Column 2 is "Quantity", so the order of 200 refers to customer 20, whose key is about to
  // vanish from the parent's index while the customer's row remains.
  test::AddForeignKeyConstraint(*Db->Table, u"OrderCustomer", 2, customers,
                                *customers.GetConstraints().GetConstraint(0), 1);
  TCVLTableManager& parents = Open(customers);
  TCVLTableManager& orders = Open(*Db->Table);
  Insert(parents, 10, u"");
  Insert(parents, 20, u"");
  for (int32_t amount : {100, 200, 105}) Insert(orders, amount, u"");  // customers 10, 20, 10
  // Customer 20 can no longer be found.
  DropFirstIndexKey(parents, 2);
  const std::u16string problem =
      u"Verification error for the Orders table (Row 200 deleted (The foreign key constraint OrderCustomer "
      u"for "
      u"the table Orders has been violated (The foreign key 20 does not match any existing primary or unique "
      u"key in the table Customers)))";

  bool found = false;
  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_EQ(Log, std::vector<std::u16string>{problem + u" - Not Fixed"});
  // Although the message already says "deleted", a run without repair leaves all three rows in
  // place.
  EXPECT_EQ(orders.GetRowCount(), 3);
  EXPECT_TRUE(Verify(orders, true, found));
  EXPECT_EQ(Log, std::vector<std::u16string>{problem + u" - Fixed"});
  EXPECT_TRUE(StatusHas(u"Rebuilding index OrdersKey"));
  EXPECT_TRUE(StatusHas(u"Rebuilding index OrderCustomer"));
  Reopen(orders);
  EXPECT_EQ(orders.GetRowCount(), 2);
  // Deleting a row frees its slot without removing it: the count drops from 3 to 2, yet slot 2 can
  // still be read and carries the deleted status.
  TCVLRowsetRow* gone = orders.GetRow(2, 0);
  EXPECT_EQ(gone->GetStatus(), TCVLRowsetRow::kDeleted);
  orders.PutRow(gone);
  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_FALSE(found) << (Log.empty() ? "" : UTF16ToUTF8(Log.front()));
}

TEST_F(TableVerify, AStringLongerThanItsColumnIsReportedWithoutStoppingTheRowAndCutByRepair) {
  Db->Table->GetColumns().AddColumn(u"Title", kTypeChar, 0, 5).SetID(5);
  Db->Table->GetColumns().SetupColumnInformation();
  AddKeyConstraint(*Db->Table, u"TitleKey", kConstraintTypeUnique, 4);
  TCVLTableManager& orders = Open(*Db->Table);
  const int32_t number = Insert(orders, 10, u"");
  WithRow(orders, number, [&](TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values) {
    Values.GetItem(4)->SetAsString(u"abc");
    // The stored count claims 9 characters.
    const TCVLColumn& title = *orders.GetColumns().GetColumn(4);
    // This must come after SetAsString, which stores the true count of 3 and would overwrite the
    // false one. With a column size of 5, a count of 9 is out of range.
    Values.GetBufferStream()->GetMemory()[title.GetRowOffset() + 1] = 9;
    Slot.SetModified(true);
  });
  orders.Write(false);
  // Without a primary key the row is named by its row ID.
  const std::u16string problem =
      u"Verification error for the column Title in the Orders table (Invalid string column size in the row 1 "
      u"(9))";

  bool found = false;
  // The cut value fills the column's 5 characters: "abc" and two NULs, which therefore appear in
  // the expected key text.
  const std::u16string key =
      u"Verification error for the index TitleKey in the Orders table (Invalid index key "
      u"value for row 1 (abc" +
      std::u16string(2, u'\0') + u"))";
  // The value cut to its column no longer matches the key stored for it,
  // and the index is rebuilt from the cut values.
  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_EQ(Log, (std::vector<std::u16string>{problem + u" - Not Fixed", key + u" - Not Fixed"}));
  EXPECT_TRUE(Verify(orders, true, found));
  EXPECT_EQ(Log, (std::vector<std::u16string>{problem + u" - Fixed", key + u" - Fixed"}));
  Reopen(orders);
  WithRow(orders, number, [&](TCVLRowsetRow&, TCVLRowsetRowValues& Values) {
    EXPECT_EQ(Values.GetItem(4)->GetAsString().substr(0, 3), u"abc");
    EXPECT_EQ(Values.GetItem(4)->GetAsString().size(), 5U);
  });
  EXPECT_TRUE(Verify(orders, false, found));
  EXPECT_FALSE(found) << (Log.empty() ? "" : UTF16ToUTF8(Log.front()));
}

// ---- Optimize ----------------------------------------------------------------------------------------

TEST_F(TableVerify, OptimizeCopiesTheLiveRowsInKeyOrderIntoAsManySlotsKeepingTheirRowIDs) {
  AddKeyConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TCVLTableManager& orders = Open(*Db->Table);
  // The amounts are inserted out of key order, so slot order and key order differ and the copy
  // shows which one was followed. Amount 20 gets no note and is the row in slot 3 that is deleted
  // below.
  for (int32_t amount : {30, 10, 20, 40})
    Insert(orders, amount, amount == 20 ? u"" : u"note " + IntToString(amount));
  std::map<int32_t, int32_t> ids;  // row ID by amount
  for (int32_t number = 1; number <= 4; ++number)
    ids[Read(orders, number).Amount] = Read(orders, number).RowID;
  Delete(orders, 3);
  const auto files = TableFiles(Folder, "Orders");
  TCVLTableManager& copy = Open(AddCopy(u"OrdersCopy", true));
  Log.clear();

  ASSERT_TRUE(orders.Optimize(copy, nullptr));
  EXPECT_EQ(Log.size(), 2U);
  EXPECT_EQ(Log.front().rfind(u"Optimization of the table Orders started at ", 0), 0U);
  EXPECT_EQ(Log.back().rfind(u"Optimization of the table Orders ended at ", 0), 0U);
  EXPECT_EQ(TableFiles(Folder, "Orders"), files);
  Reopen(copy);
  EXPECT_EQ(copy.RowsetManager()->GetLastNumber(), 3);
  // The copy takes over the last row ID of its source, not the highest one among the copied rows,
  // so numbering goes on from the same point after the optimization.
  EXPECT_EQ(copy.RowsetManager()->GetLastRowIDValue(), orders.RowsetManager()->GetLastRowIDValue());
  // Slots 1 to 4 held 30, 10, 20, 40. Without the deleted 20, key order gives 10, 30, 40 in slots
  // 1 to 3, with no gap left for the deleted row.
  const int32_t amounts[] = {10, 30, 40};
  for (int32_t number = 1; number <= 3; ++number) {
    const TStoredRow row = Read(copy, number);
    const int32_t amount = amounts[number - 1];
    EXPECT_EQ(row.Amount, amount);
    EXPECT_EQ(row.RowID, ids[amount]);
    EXPECT_EQ(row.Notes, u"note " + IntToString(amount));
  }
  bool found = true;
  EXPECT_TRUE(Verify(copy, false, found));
  EXPECT_FALSE(found) << (Log.empty() ? "" : UTF16ToUTF8(Log.front()));
}

TEST_F(TableVerify, ACancelledOptimizeAnswersFalseAndLeavesTheTableAsItWas) {
  AddKeyConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TCVLTableManager& orders = Open(*Db->Table);
  for (int32_t amount : {30, 10, 20}) Insert(orders, amount, u"note");
  const auto files = TableFiles(Folder, "Orders");
  TCVLTableManager& copy = Open(AddCopy(u"OrdersCopy", true));
  int32_t reports = 0;
  Db->Session.SetProgressInterval(0);
  // The callback refuses at its first call. Counting the calls proves that the false result comes
  // with a cancellation that was really asked for.
  Db->Session.SetOnProgress([&](int32_t, bool& Continue) {
    ++reports;
    Continue = false;
  });
  Log.clear();
  EXPECT_FALSE(orders.Optimize(copy, nullptr));
  EXPECT_GT(reports, 0);
  EXPECT_LT(copy.RowsetManager()->GetRowCount(), 3);
  // The start and end messages are both logged even when the run is cancelled.
  EXPECT_EQ(Log.size(), 2U);
  // The files are compared after closing and reopening, so a change that reached the disk only on
  // close would show up too.
  Reopen(orders);
  EXPECT_EQ(TableFiles(Folder, "Orders"), files);
}

TEST_F(TableVerify, OptimizeRefusesAnOrderThatIsNotOneEntryPerRow) {
  Db->Table->GetColumns().AddColumn(u"Title", kTypeChar, 0, 40).SetID(5);
  Db->Table->GetColumns().SetupColumnInformation();
  std::unique_ptr<TCVLIndex> words = Db->Table->GetIndexes().NewIndex(u"Words", kIndexTypeText);
  words->GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(4), false);
  // The reference is taken before release() empties the pointer, so the index can still be named
  // in the cases once the table's list has it.
  TCVLIndex& text = *words;
  Db->Table->GetIndexes().Add(words.release());
  TCVLTableManager& orders = Open(*Db->Table);
  TCVLTableManager& copy = Open(AddCopy(u"OrdersCopy", false));
  struct TCase {
    const char* Name;
    TCVLIndex* Index;
    std::u16string Detail;
  };
  // A null index asks for the primary key's order, which this table lacks. The text index is
  // refused for another reason: a title of several words would list its row several times, and a
  // title without words not at all.
  const TCase cases[] = {
      {"no primary key", nullptr,
       u"The table has no primary key: name the index that orders the optimization"},
      {"text index", &text,
       u"The text index Words holds one entry per word and cannot order the optimization"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.clear();
    test::ExpectEngineError([&] { orders.Optimize(copy, c.Index); }, 100,
                            u"There is an error in the metadata for the table Orders (" + c.Detail + u")");
    // An empty log means that the refusal comes before the start message, and the copy has not
    // received a row.
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(copy.RowsetManager()->GetRowCount(), 0);
  }
}

}  // namespace
}  // namespace cvl
