// The table manager's files: renaming, backup copies and images of the
// files, index creation, alteration and removal over existing rows, and the
// tables opened with it because foreign keys link them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/cvlindexes.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlutf.h"
#include "storage/cvlfilemgr.h"
#include "tablemgr_support.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"

namespace cvl {
namespace {

using test::TScratchFolder;
using test::TTableDb;

/// A manager whose key inserts fail from a chosen row on (600: not a
/// corrupt file, so a build ends).
class TKeyFailures : public TCVLTableManager {
 public:
  using TCVLTableManager::TCVLTableManager;
  int32_t FailRow = 0;

 protected:
  void InsertNewKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) override {
    if (FailRow != 0 && RowNumber >= FailRow) throw ECVLException(600, u"The key cannot be added");
    TCVLTableManager::InsertNewKey(IndexNumber, RowValues, RowNumber);
  }
};

/// A manager whose open fails, recording who it was asked by.
class TFailingOpen : public TCVLTableManager {
 public:
  TFailingOpen(TTableDb* Db, TCVLBaseTable* Table) : TCVLTableManager(Db, Table), FDb(Db) {}
  void InternalOpen() override {
    Users.push_back(FDb->User);
    if (Fail) throw ECVLException(300, u"The table is locked");
    TCVLTableManager::InternalOpen();
  }
  bool Fail = false;
  std::vector<std::u16string> Users;

 private:
  TTableDb* FDb;
};

class TableManagerFiles : public ::testing::Test {
 protected:
  TableManagerFiles() : Db(std::make_unique<TTableDb>(Folder)) {}

  void AddIndex(const std::u16string& Name, int32_t Column) {
    std::unique_ptr<TCVLIndex> index = Db->Table->GetIndexes().NewIndex(Name, 0);
    index->GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(Column), false);
    Db->Table->GetIndexes().Add(index.get());
    index.release();
  }
  std::unique_ptr<TKeyFailures> Open() {
    auto manager = std::make_unique<TKeyFailures>(Db.get(), Db->Table);
    manager->Open(false);
    return manager;
  }
  static void Insert(TCVLTableManager& Manager, int32_t RowID, int32_t Amount) {
    std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
    values.SetRow(row.get());
    values.GetItem(0)->SetAsInteger(RowID);
    values.GetItem(1)->SetAsInteger(Amount);
    values.GetItem(2)->SetAsInteger(RowID * 100);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(Manager.Insert(values, number, version, counter, false));
  }
  /// The rows of kThree, unless the table has rows already.
  static void InsertThree(TCVLTableManager& Manager) {
    if (Manager.GetRowCount() > 0) return;
    Insert(Manager, 1, 30);
    Insert(Manager, 2, 10);
    Insert(Manager, 3, 20);
  }
  /// (Amount, Quantity) of every live row in row-number order.
  static std::vector<std::pair<int32_t, int32_t>> Rows(TCVLTableManager& Manager) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (int32_t number = 1; number <= Manager.GetPhysicalRowCount(); ++number) {
      TCVLRowsetRow* row = Manager.GetRow(number, 0);
      if (row->GetStatus() != TCVLRowsetRow::kDeleted) {
        TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
        values.SetRow(row);
        rows.emplace_back(values.GetItem(1)->GetAsInteger(), values.GetItem(2)->GetAsInteger());
      }
      Manager.PutRow(row);
    }
    return rows;
  }
  /// The row numbers that the index's tree holds, in key order.
  static std::vector<int32_t> IndexedRows(TCVLTableManager& Manager, int32_t IndexNumber) {
    std::vector<int32_t> numbers;
    TCVLIndexNavigator& navigator = *Manager.GetIndexNavigator(IndexNumber);
    bool changes = false;
    for (bool found = navigator.First(changes); found; found = navigator.Next(changes))
      numbers.push_back(navigator.GetRowNumber());
    return numbers;
  }
  /// A fresh session's view of the table.
  std::vector<std::pair<int32_t, int32_t>> RowsOnDisk() {
    TCVLTableManager manager(Db.get(), Db->Table);
    manager.Open(false);
    std::vector<std::pair<int32_t, int32_t>> rows = Rows(manager);
    manager.Close(true, false, false);
    return rows;
  }
  bool FileExists(const std::u16string& Name) { return Db->Files.FileExists(Name, {}); }
  /// Adds "ByAmount" as the first index and builds it, saves it and opens
  /// the table again: the index finds every row of kThree.
  void CreateByAmountAndReopen(std::unique_ptr<TKeyFailures>& Manager) {
    AddIndex(u"ByAmount", 1);
    ASSERT_TRUE(Manager->CreateIndex(0, false));
    EXPECT_EQ(IndexedRows(*Manager, 0), (std::vector<int32_t>{2, 3, 1}));
    Manager->Flush();
    Manager->DropBackupCopy(false, true, false, false);
    Manager->Close(true, false, false);
    Manager = Open();
    EXPECT_EQ(IndexedRows(*Manager, 0), (std::vector<int32_t>{2, 3, 1}));
  }
  /// How an index build in NotCompleted ends: its second key fails, or
  /// the progress stops it on the first or on the last row.
  enum class TEnd { Failed, StoppedAtOnce, StoppedOnTheLastRow };
  static constexpr TEnd kEnds[] = {TEnd::Failed, TEnd::StoppedAtOnce, TEnd::StoppedOnTheLastRow};
  static const char* EndName(TEnd End) {
    return End == TEnd::Failed          ? "failed"
           : End == TEnd::StoppedAtOnce ? "stopped"
                                        : "stopped on the last row";
  }
  /// Runs an index build (Build) that ends as End says: a stopped build
  /// answers false, a failed one passes its own error on.
  void NotCompleted(TKeyFailures& Manager, TEnd End, const std::function<bool()>& Build) {
    if (End != TEnd::Failed) {
      const bool atOnce = End == TEnd::StoppedAtOnce;
      Db->Session.SetProgressInterval(0);
      Db->Session.SetOnProgress(
          [atOnce](int32_t Percent, bool& Continue) { Continue = !atOnce && Percent < 100; });
      EXPECT_FALSE(Build());
      Db->Session.SetOnProgress(nullptr);
      return;
    }
    Manager.FailRow = 2;
    test::ExpectEngineError([&] { Build(); }, 600, u"The key cannot be added");
    Manager.FailRow = 0;
  }

  const std::vector<std::pair<int32_t, int32_t>> kThree{{30, 100}, {10, 200}, {20, 300}};
  TScratchFolder Folder;
  std::unique_ptr<TTableDb> Db;
};

TEST_F(TableManagerFiles, ARenamedTableOpensUnderItsNewName) {
  AddIndex(u"ByAmount", 1);
  {
    std::unique_ptr<TKeyFailures> manager = Open();
    InsertThree(*manager);
    manager->Close(true, false, false);
  }
  const std::u16string oldRows = Folder.Name("Orders.CVLDat");
  TCVLTableManager closed(Db.get(), Db->Table);
  closed.Rename(u"Sales", true, true, true, true);
  EXPECT_FALSE(closed.Exists()) << "nothing left under the old name";
  Db->Table->SetInternalName(u"Sales");
  const int32_t creates = Db->FileSystem.Creates;
  std::unique_ptr<TKeyFailures> manager = Open();
  EXPECT_EQ(Db->FileSystem.Creates, creates) << "the renamed files were opened, not created";
  EXPECT_EQ(Rows(*manager), kThree);
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
  manager->Close(true, false, false);
}

TEST_F(TableManagerFiles, ARestoredBackupCopyBringsTheOldRowsBack) {
  std::unique_ptr<TKeyFailures> manager = Open();
  Insert(*manager, 1, 30);
  Insert(*manager, 2, 10);
  manager->CreateBackupCopy(false, true, true, true, true, false);
  const std::u16string copy = manager->RowsetManager()->GetFullBackupCopyFileName();
  const std::u16string rows = manager->RowsetManager()->GetFullFileName();
  EXPECT_TRUE(FileExists(copy));
  Insert(*manager, 3, 20);
  ASSERT_EQ(RowsOnDisk().size(), 3u);
  manager->RestoreBackupCopy(false, true, true, true, true);
  manager->ClearModified();
  EXPECT_EQ(Rows(*manager), (std::vector<std::pair<int32_t, int32_t>>{{30, 100}, {10, 200}}));
  manager->DropBackupCopy(true, true, true, true);
  EXPECT_FALSE(FileExists(copy));
  manager->Close(true, false, false);
  EXPECT_EQ(RowsOnDisk().size(), 2u);

  // The renaming form moves a closed table's files aside and back.
  TCVLTableManager closed(Db.get(), Db->Table);
  closed.CreateBackupCopy(true, true, true, false, false, false);
  EXPECT_FALSE(closed.Exists());
  EXPECT_TRUE(FileExists(copy));
  closed.RestoreBackupCopy(true, true, true, false, false);
  EXPECT_FALSE(FileExists(copy));
  EXPECT_EQ(RowsOnDisk().size(), 2u);

  // Files that do not exist are not moved aside, and an older copy of them
  // goes: putting back then leaves no file where there was none.
  closed.Drop(false);
  Db->Files.CreateFile(copy, {}).reset();
  closed.CreateBackupCopy(true, true, true, false, false, false);
  EXPECT_FALSE(FileExists(copy));
  Db->Files.CreateFile(rows, {}).reset();
  closed.RestoreBackupCopy(true, true, true, false, false);
  EXPECT_FALSE(closed.Exists());
}

TEST_F(TableManagerFiles, AnImageRestoredIntoAnEmptyTableHasTheSameRowsAndKeys) {
  AddIndex(u"ByAmount", 1);
  std::unique_ptr<TCVLFileStream> image = Db->Files.CreateFile(Folder.Name("Orders.image"), {});
  for (const int32_t compression : {0, 6}) {
    SCOPED_TRACE(compression);
    image->SetSize(0);
    {
      std::unique_ptr<TKeyFailures> manager = Open();
      InsertThree(*manager);
      int64_t done = 0;
      ASSERT_TRUE(manager->Backup(*image, manager->GetSize(false), done, compression, false));
      EXPECT_EQ(done, manager->GetSize(false));
      manager->Close(true, false, false);
      manager->Drop(false);
    }
    std::unique_ptr<TKeyFailures> manager = Open();
    ASSERT_EQ(manager->GetRowCount(), 0);
    image->SetPosition(0);
    int64_t done = 0;
    ASSERT_TRUE(manager->Restore(*image, image->GetSize(), done, compression));
    EXPECT_EQ(Rows(*manager), kThree);
    EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
    manager->Close(true, false, false);
    EXPECT_EQ(RowsOnDisk(), kThree);
  }
}

TEST_F(TableManagerFiles, ACreatedIndexFindsEveryExistingRow) {
  std::unique_ptr<TKeyFailures> manager = Open();
  InsertThree(*manager);
  CreateByAmountAndReopen(manager);
  // A failed build leaves the index file as it was and no navigator.
  AddIndex(u"ByQuantity", 2);
  manager->FailRow = 2;
  EXPECT_THROW(manager->CreateIndex(1, false), ECVLException);
  EXPECT_EQ(manager->GetIndexNavigatorCount(), 1);
  EXPECT_FALSE(FileExists(manager->IndexManager()->GetFullBackupCopyFileName()));
  manager->FailRow = 0;
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
  manager->Close(true, false, false);
}

// A text index built over existing rows holds one key per word, the same
// keys as a text index whose rows were inserted after it, and verifies.
TEST_F(TableManagerFiles, ATextIndexCreatedOverRowsHoldsAKeyPerWord) {
  TCVLColumns& columns = Db->Table->GetColumns();
  columns.AddColumn(u"Title", kTypeChar, 0, 40).SetID(4);
  columns.SetupColumnInformation();
  auto addTextIndex = [&](const std::u16string& Name) {
    std::unique_ptr<TCVLIndex> index = Db->Table->GetIndexes().NewIndex(Name, kIndexTypeText);
    index->GetColumns().AddIndexColumn(columns.GetColumn(3), false);
    Db->Table->GetIndexes().Add(index.release());
  };
  addTextIndex(u"Before");
  std::unique_ptr<TKeyFailures> manager = Open();
  const std::u16string titles[] = {u"red fox", u"blue", u"", u"red sky blue"};
  for (const std::u16string& title : titles) {
    std::unique_ptr<TCVLRowsetRow> row = manager->CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, manager->GetColumns(), manager.get());
    values.SetRow(row.get());
    if (!title.empty()) values.GetItem(3)->SetAsString(title);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(manager->Insert(values, number, version, counter, false));
  }
  addTextIndex(u"After");
  ASSERT_TRUE(manager->CreateIndex(1, false));

  using TEntry = std::tuple<std::u16string, int32_t, int32_t>;  // word, row ID, row number
  auto entries = [&](int32_t IndexNumber) {
    std::vector<TEntry> found;
    TCVLIndexNavigator& navigator = *manager->GetIndexNavigator(IndexNumber);
    bool changes = false;
    for (bool more = navigator.First(changes); more; more = navigator.Next(changes))
      found.emplace_back(navigator.GetKey().GetItem(0)->GetAsString(), navigator.GetKey().GetRowID(),
                         navigator.GetRowNumber());
    return found;
  };
  const std::vector<TEntry> built = entries(1);
  EXPECT_EQ(built.size(), 2U + 1U + 0U + 3U) << "one key per word";
  EXPECT_EQ(built, entries(0));
  EXPECT_EQ(manager->GetIndexNavigator(1)->GetRowCount(), manager->GetIndexNavigator(0)->GetRowCount());
  // A word finds its row.
  TCVLContainedIndexKeyValues& key = manager->GetKeyValues(1);
  key.GetItem(0)->SetAsString(u"fox");
  key.SetRowID(0);
  bool changes = false;
  EXPECT_EQ(manager->GetIndexNavigator(1)->Search(key, 0, true, changes), 0);
  EXPECT_EQ(manager->GetIndexNavigator(1)->GetRowNumber(), 1);
  // The verification reads the files.
  manager->Flush();
  bool errors = true;
  EXPECT_TRUE(manager->Verify(errors, false, false));
  EXPECT_FALSE(errors);
  manager->Close(true, false, false);
}

TEST_F(TableManagerFiles, AFailedIndexAlterationRestoresTheIndexFile) {
  AddIndex(u"ByAmount", 1);
  std::unique_ptr<TKeyFailures> manager = Open();
  InsertThree(*manager);
  manager->BeginAlterIndex(0);
  EXPECT_EQ(manager->GetIndexNavigator(0), nullptr);
  manager->FailRow = 3;
  EXPECT_THROW(manager->EndAlterIndex(0, false), ECVLException);
  manager->FailRow = 0;
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_FALSE(FileExists(manager->IndexManager()->GetFullBackupCopyFileName()));

  // A cancelled alteration brings the index and its navigator back.
  manager->BeginAlterIndex(0);
  manager->CancelAlterIndex(0);
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
  // And a completed one rebuilds it.
  manager->BeginAlterIndex(0);
  EXPECT_TRUE(manager->EndAlterIndex(0, false));
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
  manager->Close(true, false, false);
}

// A table's first index: the index file has no block and no page yet, so
// the copy put back is shorter than a header with the new index's block.
// A build that fails raises its own error, one that is stopped (also on
// its last row) ends without one; either way the index file is as it was, byte for byte, and
// the table goes on (the caller takes the index out of the list again).
TEST_F(TableManagerFiles, AFirstIndexThatIsNotBuiltLeavesTheIndexFileAsItWas) {
  for (const TEnd end : kEnds) {
    SCOPED_TRACE(EndName(end));
    std::unique_ptr<TKeyFailures> manager = Open();
    InsertThree(*manager);
    const std::string indexFile = UTF16ToUTF8(manager->IndexManager()->GetFullFileName());
    const std::string before = test::ReadDisk(indexFile);
    AddIndex(u"ByAmount", 1);
    NotCompleted(*manager, end, [&] { return manager->CreateIndex(0, false); });
    EXPECT_EQ(test::ReadDisk(indexFile), before);
    EXPECT_FALSE(FileExists(manager->IndexManager()->GetFullBackupCopyFileName()));
    EXPECT_EQ(manager->GetIndexNavigatorCount(), 0);
    // The caller's cancel takes the index out of the list again.
    std::unique_ptr<TCVLIndex> index(Db->Table->GetIndexes().GetIndex(0));
    Db->Table->GetIndexes().Delete(0);
    EXPECT_EQ(Rows(*manager), kThree);
    manager->Close(true, false, false);
    EXPECT_EQ(test::ReadDisk(indexFile), before) << "nothing left to write at the close";
  }
  // A later creation builds the index over every row.
  std::unique_ptr<TKeyFailures> manager = Open();
  CreateByAmountAndReopen(manager);
  EXPECT_EQ(Rows(*manager), kThree);
  manager->Close(true, false, false);
}

// The same for the rebuild of a table's only index: the index file comes
// back as it was before the alteration began.
TEST_F(TableManagerFiles, AnOnlyIndexThatIsNotRebuiltLeavesTheIndexFileAsItWas) {
  AddIndex(u"ByAmount", 1);
  std::unique_ptr<TKeyFailures> manager = Open();
  InsertThree(*manager);
  manager->Flush();
  const std::string indexFile = UTF16ToUTF8(manager->IndexManager()->GetFullFileName());
  const std::string before = test::ReadDisk(indexFile);
  for (const TEnd end : kEnds) {
    SCOPED_TRACE(EndName(end));
    manager->BeginAlterIndex(0);
    NotCompleted(*manager, end, [&] { return manager->EndAlterIndex(0, false); });
    EXPECT_EQ(test::ReadDisk(indexFile), before);
    EXPECT_FALSE(FileExists(manager->IndexManager()->GetFullBackupCopyFileName()));
    EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(Rows(*manager), kThree);
  }
  manager->Close(true, false, false);
  EXPECT_EQ(test::ReadDisk(indexFile), before);
}

// An alteration that changes the index's columns: the key buffer of the
// old definition (made by inserts while the table stayed open) is not used
// for the rebuilt index.
TEST_F(TableManagerFiles, AnAlteredIndexIsBuiltWithKeysOfItsNewColumns) {
  AddIndex(u"ByAmount", 1);
  std::unique_ptr<TKeyFailures> manager = Open();
  Insert(*manager, 1, 10);
  Insert(*manager, 2, 10);
  Insert(*manager, 3, 5);
  manager->BeginAlterIndex(0);
  TCVLIndex& index = *Db->Table->GetIndexes().GetIndex(0);
  index.GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(2), true);
  ASSERT_TRUE(manager->EndAlterIndex(0, false));
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{3, 2, 1})) << "amount, then quantity descending";
  Insert(*manager, 4, 10);
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{3, 4, 2, 1}));
  manager->Close(true, false, false);
}

// The index file's backup copy cannot be written: the error names the
// copy, the table is not called corrupt, and nothing changed.
TEST_F(TableManagerFiles, ABackupCopyThatCannotBeWrittenReportsTheCopysWrite) {
  std::unique_ptr<TKeyFailures> manager = Open();
  InsertThree(*manager);
  const std::string indexFile = UTF16ToUTF8(manager->IndexManager()->GetFullFileName());
  const std::string before = test::ReadDisk(indexFile);
  const std::u16string copy = manager->IndexManager()->GetFullBackupCopyFileName();
  AddIndex(u"ByAmount", 1);
  Db->FileSystem.FailWrite(1, test::TFaultFileSystem::TFault::fError);
  test::ExpectEngineError([&] { manager->CreateIndex(0, false); }, 600,
                          u"File manager error (Cannot write to the file " + copy + u" (OS Error: " +
                              Environment().ErrorMessage(EIO) + u"))");
  EXPECT_EQ(test::ReadDisk(indexFile), before);
  EXPECT_EQ(manager->GetIndexNavigatorCount(), 0);
  ASSERT_TRUE(manager->CreateIndex(0, false));
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{2, 3, 1}));
  manager->Close(true, false, false);
}

TEST_F(TableManagerFiles, ADroppedIndexIsGoneAndTheOnesBehindMoveDown) {
  AddIndex(u"ByAmount", 1);
  AddIndex(u"ByQuantity", 2);
  std::unique_ptr<TKeyFailures> manager = Open();
  InsertThree(*manager);
  const int32_t pages = manager->IndexManager()->GetHeader(0).ExternalPages;
  ASSERT_GT(pages, 0);
  ASSERT_TRUE(manager->DropIndex(0, true));
  EXPECT_EQ(manager->GetIndexNavigatorCount(), 2 - 1);
  EXPECT_EQ(manager->GetIndexNavigator(0)->GetIndexNumber(), 0);
  std::unique_ptr<TCVLIndex> dropped(Db->Table->GetIndexes().GetIndex(0));
  Db->Table->GetIndexes().Delete(0);
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{1, 2, 3})) << "the quantity index";
  manager->DropBackupCopy(false, true, false, false);
  manager->Flush();
  manager->Close(true, false, false);
  manager = Open();
  EXPECT_EQ(IndexedRows(*manager, 0), (std::vector<int32_t>{1, 2, 3}));
  manager->Close(true, false, false);
}

TEST_F(TableManagerFiles, LinkedTablesOpenAsTheSystemUserAndCloseWithTheTable) {
  std::vector<std::unique_ptr<TCVLBaseTable>> linked;
  std::vector<std::unique_ptr<TFailingOpen>> managers;
  for (int32_t i = 0; i < 2; ++i) {
    auto table = std::make_unique<TCVLBaseTable>(&Db->Config, nullptr, &Db->Catalog);
    table->SetName(i == 0 ? u"Customers" : u"Products");
    table->SetLockSlot(2 + i);
    table->CreateSystemColumns();
    table->GetColumns().SetupColumnInformation();
    Db->Table->GetConstraintTables().Add(table.get());
    managers.push_back(std::make_unique<TFailingOpen>(Db.get(), table.get()));
    Db->ConstraintManagers[table.get()] = managers.back().get();
    linked.push_back(std::move(table));
  }
  TCVLTableManager orders(Db.get(), Db->Table);
  orders.Open(true);
  for (auto& manager : managers) {
    EXPECT_TRUE(manager->GetOpened());
    EXPECT_EQ(manager->Users, std::vector<std::u16string>{u"System"});
  }
  EXPECT_EQ(Db->User, u"Admin");
  orders.Close(false, true, true);
  for (auto& manager : managers) EXPECT_FALSE(manager->GetOpened());

  // When one fails, those opened before it are closed again.
  managers[1]->Fail = true;
  EXPECT_THROW(orders.Open(true), ECVLException);
  EXPECT_FALSE(managers[0]->GetOpened());
  EXPECT_EQ(managers[0]->GetUseCount(), 0);
  EXPECT_EQ(Db->User, u"Admin");
  orders.Close(true, false, true);
  Db->Table->GetConstraintTables().Clear();
}

// An open finds the table's files by opening them: all there, they open
// (whatever keeps one from opening is reported); none there, they are made;
// one missing, the table needs a repair, and nothing of the attempt stays
// open: the file put back, the table opens with its rows.
TEST_F(TableManagerFiles, AnOpenTellsPresentMissingAndBrokenFilesApart) {
  std::u16string rowFile, indexFile;
  {
    const int32_t creates = Db->FileSystem.Creates;
    std::unique_ptr<TKeyFailures> manager = Open();
    EXPECT_EQ(Db->FileSystem.Creates, creates + 2) << "the first open makes the row and index files";
    InsertThree(*manager);
    rowFile = manager->RowsetManager()->GetFullFileName();
    indexFile = manager->IndexManager()->GetFullFileName();
    manager->Close(true, false, false);
  }
  const std::string index = UTF16ToUTF8(indexFile), aside = index + ".aside";
  ASSERT_EQ(std::rename(index.c_str(), aside.c_str()), 0);
  const int32_t creates = Db->FileSystem.Creates;
  test::ExpectEngineError([&] { Open(); }, 100,
                          u"There is an error in the metadata for the table Orders (Some of the table's "
                          u"files are missing and a repair is required)");
  EXPECT_EQ(Db->FileSystem.Creates, creates) << "no file made for a table that has some";
  EXPECT_FALSE(FileExists(indexFile));
  ASSERT_EQ(std::rename(aside.c_str(), index.c_str()), 0);
  {
    std::unique_ptr<TKeyFailures> manager = Open();
    EXPECT_EQ(Rows(*manager), kThree);
    manager->Close(true, false, false);
  }

  // Present but unreadable: the read's own error, nothing made.
  Db->FileSystem.FailReads = true;
  try {
    Open();
    ADD_FAILURE() << "an unreadable header opened";
  } catch (const ECVLException& E) {
    EXPECT_EQ(std::u16string(E.GetErrorMsg()).find(u"repair"), std::u16string::npos)
        << UTF16ToUTF8(E.GetErrorMsg());
  }
  Db->FileSystem.FailReads = false;
  EXPECT_EQ(Db->FileSystem.Creates, creates);

  // Neither file there: both made anew, the table empty.
  ASSERT_EQ(std::remove(index.c_str()), 0);
  ASSERT_EQ(std::remove(UTF16ToUTF8(rowFile).c_str()), 0);
  std::unique_ptr<TKeyFailures> manager = Open();
  EXPECT_EQ(Db->FileSystem.Creates, creates + 2);
  EXPECT_EQ(manager->GetRowCount(), 0);
  manager->Close(true, false, false);
}

// An open table makes its row navigator at its first write: work on fresh
// file objects before it (a backup copy) leaves the rows written after it in
// the table's own files.
TEST_F(TableManagerFiles, RowsWrittenAfterWorkOnFreshFilesGoToTheTablesOwnFiles) {
  std::unique_ptr<TKeyFailures> manager = Open();
  manager->CreateBackupCopy(false, true, true, true, true, false);
  InsertThree(*manager);
  EXPECT_EQ(Rows(*manager), kThree);
  manager->DropBackupCopy(true, true, true, true);
  manager->CreateBackupCopy(false, true, true, true, true, false);
  Insert(*manager, 4, 40);
  manager->DropBackupCopy(true, true, true, true);
  manager->Close(true, false, false);
  std::vector<std::pair<int32_t, int32_t>> four = kThree;
  four.emplace_back(40, 400);
  EXPECT_EQ(RowsOnDisk(), four);
}

}  // namespace
}  // namespace cvl
