// Index DDL of the local database manager: CREATE INDEX building the index
// and keeping the index file's backup copy only on request, ALTER INDEX
// that needs no rebuild, RENAME INDEX on a table and on a view, the checks
// (not indexable, a constraint that relies on the index, system objects,
// transactions) and an index file that a failed write leaves as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/catalog_support.h"
#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvlconfig.h"
#include "config/cvlconstraints.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::U8;

namespace fs = std::filesystem;

using TFileFaults = test::TSuffixFaultFileSystem;

class IndexDDL : public ::testing::Test {
 protected:
  IndexDDL()
      : Faults(new TFileFaults()),
        Local(std::unique_ptr<TCVLFileSystem>(Faults)),
        Session(Local.AdminSession()),
        Folder(Local.Folder.Bytes("Sales")),
        Definition(&test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Folder))) {
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
    Manager().Open(TCVLLockType::ltShared);
    test::AddTestTable(Manager(), *Session, u"Orders");
    for (int32_t amount : {30, 10, 20}) Insert(amount);
  }
  ~IndexDDL() override { Manager().Close(true); }

  TCVLLocalDatabaseManager& Manager() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  TCVLSchema& Schema() { return Manager().GetCatalog().GetDefaultSchema(); }
  TCVLVirtualTable& Table(const std::u16string& Name) {
    return *Manager().GetCatalog().FindVirtualTable(&Schema(), Name, nullptr, true, true);
  }
  TCVLIndex* FindIndex(const std::u16string& TableName, const std::u16string& Name) {
    return static_cast<TCVLIndex*>(Table(TableName).GetIndexes().FindByName(Name, false));
  }
  std::string IndexFile() { return Folder + "/Orders" + U8(Session->GetSettings().GetIndexExtension()); }
  std::string RowFile() { return Folder + "/Orders" + U8(Session->GetSettings().GetRowExtension()); }

  void Insert(int32_t Amount, const std::u16string& TableName = u"Orders") {
    auto& table = static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", TableName, false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    values.GetItem(1)->SetAsInteger(Amount);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    table.Close(false, true, true);
  }

  /// CREATE INDEX Name ON TableName (Amount), as the evaluator runs it.
  void Create(const std::u16string& TableName, const std::u16string& Name, bool BackupFile,
              int32_t IndexType = kIndexTypeOrdinary) {
    TCVLVirtualTable* table = nullptr;
    TCVLIndex* index = Manager().BeginCreateIndex(TableName, table, Name);
    try {
      index->SetIndexType(IndexType);
      index->GetColumns().AddIndexColumn(
          static_cast<TCVLColumn*>(table->GetColumns().FindByName(u"Amount", true)));
      Manager().EndCreateIndex(*table, *index, BackupFile);
    } catch (...) {
      Manager().CancelCreateIndex(table, index);
      throw;
    }
  }

  /// ALTER INDEX Name ON TableName making its column descending (a
  /// rebuild, the old index file kept as a copy), as the evaluator runs it.
  void MakeDescending(const std::u16string& TableName, const std::u16string& Name) {
    TCVLVirtualTable* table = nullptr;
    TCVLIndex* existing = Manager().BeginAlterIndex(TableName, table, Name);
    TCVLIndex* newIndex = nullptr;
    try {
      auto changed = std::make_unique<TCVLIndex>(Session->GetConfig(), &Manager().GetCatalog());
      changed->Assign(*existing, true);
      changed->GetColumns().GetIndexColumn(0)->SetDescending(true);
      changed->SetAlterStates(changed->GetAlterState(*existing));
      newIndex = changed.release();
      Manager().EndAlterIndex(*table, *existing, newIndex, true);
    } catch (...) {
      Manager().CancelAlterIndex(table, existing, newIndex);
      throw;
    }
  }

  /// The amounts of the rows in the order of the index Name.
  std::vector<int32_t> AmountsInOrderOf(const std::u16string& Name,
                                        const std::u16string& TableName = u"Orders") {
    const int32_t number = FindIndex(TableName, Name)->GetPosition();
    auto& table = static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", TableName, false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    std::vector<int32_t> amounts;
    for (bool found = table.GetRowForFirstKey(values, number); found;
         found = table.GetRowForNextKey(values, number))
      amounts.push_back(values.GetItem(1)->GetAsInteger());
    table.Close(false, true, true);
    return amounts;
  }

  void Reopen() {
    Manager().Close(true);
    Manager().Open(TCVLLockType::ltShared);
  }

  /// A view over Orders added through the catalog file.
  TCVLView& AddView(const std::u16string& Name, const std::u16string& Query) {
    Manager().GetCatalogManager().BeginUpdate();
    TCVLView& view = test::AddView(Manager().GetCatalog(), Name, Query);
    view.GrantAllPrivileges(Session->GetConfig()->GetSystemUser(), Session->GetCurrentUser());
    Manager().GetCatalogManager().EndUpdate();
    return view;
  }

  TFileFaults* Faults;
  test::TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  std::string Folder;
  TCVLDatabaseContainer* Definition;
  std::vector<std::string> Status;
};

// ---- CREATE INDEX ------------------------------------------------------------------------------

TEST_F(IndexDDL, CreateBuildsTheIndexAndKeepsTheBackupCopyOnlyWhenAsked) {
  Create(u"Orders", u"ByAmount", false);
  EXPECT_FALSE(fs::exists(IndexFile() + ".Old"));
  EXPECT_EQ(Status.front(), "Creating the index ByAmount...");
  EXPECT_EQ(Status.back(), "The index ByAmount was created successfully");
  EXPECT_EQ(AmountsInOrderOf(u"ByAmount"), (std::vector<int32_t>{10, 20, 30}));
  const std::string before = test::ReadDisk(IndexFile());
  Create(u"Orders", u"Again", true);
  EXPECT_EQ(test::ReadDisk(IndexFile() + ".Old"), before) << "the file before the second index";
  Insert(15);
  Reopen();
  ASSERT_NE(FindIndex(u"Orders", u"ByAmount"), nullptr);
  ASSERT_NE(FindIndex(u"Orders", u"Again"), nullptr);
  EXPECT_EQ(AmountsInOrderOf(u"ByAmount"), (std::vector<int32_t>{10, 15, 20, 30}));
  EXPECT_EQ(AmountsInOrderOf(u"Again"), (std::vector<int32_t>{10, 15, 20, 30}));
}

// The table manager's backup copy of the index file, and then the
// catalog's write after the index was built, fail: each attempt raises
// with the did-not-complete status (after the build twice: End's and
// Cancel's), leaves the index file as it was with no copy beside it and,
// also after a reopen, no index in the catalog.
TEST_F(IndexDDL, AFailedStepLeavesTheIndexFileAndTheCatalogAsTheyWere) {
  const std::string before = test::ReadDisk(IndexFile());
  const std::pair<std::string, size_t> faults[] = {{".CVLIdx.Old", 1}, {".CVLCat.Tmp", 2}};
  for (const auto& [suffix, failedStatuses] : faults) {
    SCOPED_TRACE(suffix);
    Status.clear();
    Faults->FailFirstWriteTo(suffix);
    EXPECT_THROW(Create(u"Orders", u"ByAmount", false), ECVLException);
    EXPECT_TRUE(Faults->GetFired());
    std::vector<std::string> expected{"Creating the index ByAmount..."};
    expected.resize(1 + failedStatuses, "The creation of the index ByAmount did not complete");
    EXPECT_EQ(Status, expected);
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
    EXPECT_EQ(FindIndex(u"Orders", u"ByAmount"), nullptr);
    EXPECT_EQ(test::ReadDisk(IndexFile()), before);
    Reopen();
    EXPECT_EQ(FindIndex(u"Orders", u"ByAmount"), nullptr);
    TCVLVirtualTableManager& table = Manager().OpenTableManager(u"", u"Orders", false);
    EXPECT_EQ(table.GetRowCount(), 3);
    table.Close(false, true, true);
  }
  Create(u"Orders", u"ByAmount", false);
  EXPECT_EQ(AmountsInOrderOf(u"ByAmount"), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(IndexDDL, AViewThatCannotCarryIndexesIsRefusedBeforeAnythingChanges) {
  TCVLView& view = AddView(u"Amounts", u"SELECT \"Amount\" FROM \"Orders\"");
  ASSERT_TRUE(view.GetUpdateable());
  TCVLVirtualTable* table = nullptr;
  const ECVLException error =
      test::CatchCVL([&] { Manager().BeginCreateIndex(u"Amounts", table, u"ByAmount"); });
  EXPECT_EQ(error.GetErrorCode(), 902);
  EXPECT_EQ(table, &view);
  EXPECT_TRUE(Status.empty());
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  EXPECT_EQ(view.GetIndexes().GetCount(), 0);
}

// ---- ALTER, RENAME and DROP ----------------------------------------------------------------------

// Without asRebuildIndex the index file is not even opened: the index
// file's bytes stay, no backup copy is made, the catalog takes the change.
TEST_F(IndexDDL, AlterWithoutARebuildWritesOnlyTheCatalog) {
  Create(u"Orders", u"ByAmount", false);
  Manager().GetTableManagers().CloseAll();
  const std::string before = test::ReadDisk(IndexFile());
  const int32_t writes = Faults->GetWrites();
  TCVLVirtualTable* table = nullptr;
  TCVLIndex* existing = Manager().BeginAlterIndex(u"Orders", table, u"ByAmount");
  auto changed = std::make_unique<TCVLIndex>(Session->GetConfig(), &Manager().GetCatalog());
  changed->Assign(*existing, true);
  changed->SetTextWordLength(12);
  TCVLIndex* newIndex = changed.release();
  Manager().EndAlterIndex(*table, *existing, newIndex, false);
  EXPECT_EQ(newIndex, nullptr);
  EXPECT_EQ(Status.back(), "The index ByAmount was altered successfully");
  EXPECT_EQ(test::ReadDisk(IndexFile()), before);
  EXPECT_FALSE(fs::exists(IndexFile() + ".Old"));
  EXPECT_GT(Faults->GetWrites(), writes) << "the catalog was written";
  Reopen();
  EXPECT_EQ(FindIndex(u"Orders", u"ByAmount")->GetTextWordLength(), 12);
  EXPECT_EQ(AmountsInOrderOf(u"ByAmount"), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(IndexDDL, RenameOnATableRewritesItsFilesAndOnAViewOnlyTheCatalog) {
  Create(u"Orders", u"ByAmount", false);
  Manager().GetTableManagers().CloseAll();
  const std::string rows = test::ReadDisk(RowFile());
  Manager().RenameIndex(u"Orders", u"ByAmount", u"Sorted");
  EXPECT_EQ(Status.back(), "The index Sorted was renamed successfully");
  EXPECT_NE(test::ReadDisk(RowFile()), rows) << "the file managers were marked modified";
  Reopen();
  EXPECT_EQ(FindIndex(u"Orders", u"ByAmount"), nullptr);
  EXPECT_EQ(AmountsInOrderOf(u"Sorted"), (std::vector<int32_t>{10, 20, 30}));

  TCVLView& view = AddView(u"Distinct", u"SELECT DISTINCT \"Amount\" FROM \"Orders\"");
  ASSERT_FALSE(view.GetUpdateable());
  Create(u"Distinct", u"ByAmount", false);
  Manager().GetTableManagers().CloseAll();
  const std::string files[] = {test::ReadDisk(RowFile()), test::ReadDisk(IndexFile())};
  Manager().RenameIndex(u"Distinct", u"ByAmount", u"Sorted");
  EXPECT_EQ(test::ReadDisk(RowFile()), files[0]);
  EXPECT_EQ(test::ReadDisk(IndexFile()), files[1]);
  Reopen();
  EXPECT_NE(FindIndex(u"Distinct", u"Sorted"), nullptr);
  EXPECT_EQ(FindIndex(u"Distinct", u"ByAmount"), nullptr);
}

TEST_F(IndexDDL, DropRemovesTheIndexAndKeepsTheCopyOnlyWhenAsked) {
  Create(u"Orders", u"ByAmount", false);
  Create(u"Orders", u"Again", false);
  Manager().DropIndex(u"Orders", u"ByAmount", true);
  EXPECT_TRUE(fs::exists(IndexFile() + ".Old"));
  EXPECT_EQ(Status.back(), "The index ByAmount was dropped successfully");
  Manager().DropIndex(u"Orders", u"Again", false);
  EXPECT_FALSE(fs::exists(IndexFile() + ".Old"));
  Reopen();
  EXPECT_EQ(Table(u"Orders").GetIndexes().GetCount(), 0);
  TCVLVirtualTableManager& table = Manager().OpenTableManager(u"", u"Orders", false);
  EXPECT_EQ(table.GetRowCount(), 3);
  table.Close(false, true, true);
}

// The catalog's write fails once the index left the index file (DROP) or
// was rebuilt in it (ALTER), or before the files take the new name's
// checksum (RENAME): the error goes
// on, the table's files stay as they were and the index stays in the
// catalog under its name, usable, also after a reopen.
TEST_F(IndexDDL, AChangeWhoseCatalogCannotBeWrittenKeepsTheIndex) {
  Create(u"Orders", u"ByAmount", false);
  struct TCase {
    std::string Name;
    std::function<void()> Statement;
    std::string Failed;
  };
  const TCase cases[] = {
      {"drop", [&] { Manager().DropIndex(u"Orders", u"ByAmount", false); },
       "The drop of the index ByAmount did not complete"},
      {"rename", [&] { Manager().RenameIndex(u"Orders", u"ByAmount", u"Sorted"); },
       "The rename of the index ByAmount did not complete"},
      {"alter", [&] { MakeDescending(u"Orders", u"ByAmount"); },
       "The alteration of the index ByAmount did not complete"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Manager().GetTableManagers().CloseAll();
    const std::string files[] = {test::ReadDisk(RowFile()), test::ReadDisk(IndexFile())};
    Status.clear();
    Faults->FailFirstWriteTo(".CVLCat.Tmp");
    EXPECT_THROW(c.Statement(), ECVLException);
    EXPECT_TRUE(Faults->GetFired());
    EXPECT_EQ(Status.back(), c.Failed);
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
    EXPECT_TRUE(test::ReadDisk(RowFile()) == files[0]) << "the row file as it was";
    EXPECT_TRUE(test::ReadDisk(IndexFile()) == files[1]) << "the index file as it was";
    EXPECT_FALSE(fs::exists(IndexFile() + ".Old"));
    EXPECT_EQ(AmountsInOrderOf(u"ByAmount"), (std::vector<int32_t>{10, 20, 30}));
    Reopen();
    EXPECT_EQ(FindIndex(u"Orders", u"Sorted"), nullptr);
    EXPECT_EQ(AmountsInOrderOf(u"ByAmount"), (std::vector<int32_t>{10, 20, 30}));
  }
}

// The table's files cannot be written after the catalog was: the commit is
// whole in the database's journal, so it is decided and the statement
// reports it done; the files are written from the journal before they are
// read again (here by the next open). The index is there (CREATE), gone
// (DROP) or renamed (RENAME) and the table opens.
TEST_F(IndexDDL, AChangeTheJournalHoldsIsCompleteWhenTheDatabaseOpensAgain) {
  Create(u"Orders", u"ByAmount", false);
  Manager().GetTableManagers().CloseAll();
  Faults->FailFirstWriteTo(".CVLTbl");
  Create(u"Orders", u"Again", false);
  EXPECT_TRUE(Faults->GetFired());
  EXPECT_EQ(Status.back(), "The index Again was created successfully");
  Reopen();
  EXPECT_EQ(AmountsInOrderOf(u"Again"), (std::vector<int32_t>{10, 20, 30}));
  Manager().GetTableManagers().CloseAll();
  Faults->FailFirstWriteTo(".CVLTbl");
  Manager().DropIndex(u"Orders", u"ByAmount", false);
  EXPECT_TRUE(Faults->GetFired());
  EXPECT_EQ(Status.back(), "The index ByAmount was dropped successfully");
  Reopen();
  EXPECT_EQ(FindIndex(u"Orders", u"ByAmount"), nullptr);
  EXPECT_EQ(AmountsInOrderOf(u"Again"), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_FALSE(fs::exists(IndexFile() + ".Old"));
  // RENAME writes the table's files when it closes the table.
  Manager().GetTableManagers().CloseAll();
  Faults->FailFirstWriteTo(".CVLTbl");
  Manager().RenameIndex(u"Orders", u"Again", u"Sorted");
  EXPECT_TRUE(Faults->GetFired());
  EXPECT_EQ(Status.back(), "The index Sorted was renamed successfully");
  Reopen();
  EXPECT_EQ(FindIndex(u"Orders", u"Again"), nullptr);
  EXPECT_EQ(AmountsInOrderOf(u"Sorted"), (std::vector<int32_t>{10, 20, 30}));
}

// A write of a session temporary table's files fails after its index file
// changed (DROP and a rebuilding ALTER: once the index file's copy is made)
// or when they take the new checksum (RENAME): the index file comes back
// from its copy, and the index is in the table's list again as it was, for
// no catalog file holds that list.
TEST_F(IndexDDL, AFailedChangeOnATemporaryTableKeepsTheIndexInItsList) {
  TCVLBaseTable* scratch = Manager().BeginCreateTemporaryTable(u"Scratch", true);
  scratch->CreateSystemColumns();
  scratch->GetColumns().AddColumn(u"Amount", kTypeInteger);
  for (int32_t i = 0; i < scratch->GetColumns().GetCount(); ++i)
    scratch->GetColumns().GetColumn(i)->SetID(i + 1);
  scratch->GetColumns().SetupColumnInformation();
  Manager().EndCreateTemporaryTable(*scratch);
  Create(u"Scratch", u"ByAmount", false);
  const uint32_t checkSum = scratch->GetCheckSum();
  const TCVLEngineManagerSettings& settings = Session->GetSettings();
  const std::string rowFile = U8(scratch->GetInternalName() + settings.GetRowExtension());
  const std::string indexCopy =
      U8(scratch->GetInternalName() + settings.GetIndexExtension() + settings.GetCopyExtension());
  struct TCase {
    std::string Name;
    std::function<void()> Statement;
    std::string After;  ///< the write that arms the fault
    std::string Failed;
  };
  const TCase cases[] = {
      {"drop", [&] { Manager().DropIndex(u"Scratch", u"ByAmount", false); }, indexCopy,
       "The drop of the index ByAmount did not complete"},
      {"alter", [&] { MakeDescending(u"Scratch", u"ByAmount"); }, indexCopy,
       "The alteration of the index ByAmount did not complete"},
      {"rename",
       [&] { Manager().RenameIndex(u"Scratch", u"ByAmount", u"Sorted"); },
       {},
       "The rename of the index ByAmount did not complete"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Faults->FailFirstWriteTo(rowFile, c.After);
    EXPECT_THROW(c.Statement(), ECVLException);
    EXPECT_TRUE(Faults->GetFired());
    EXPECT_EQ(Status.back(), c.Failed);
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
    ASSERT_EQ(scratch->GetIndexes().GetCount(), 1);
    const TCVLIndex& index = *scratch->GetIndexes().GetIndex(0);
    EXPECT_EQ(index.GetName(), u"ByAmount");
    EXPECT_FALSE(index.GetColumns().GetIndexColumn(0)->GetDescending());
    EXPECT_EQ(scratch->GetCheckSum(), checkSum);
    // The table opens with the index (empty: a temporary table's files are
    // made anew when it opens).
    EXPECT_EQ(AmountsInOrderOf(u"ByAmount", u"Scratch"), std::vector<int32_t>{});
  }
}

// ---- Checks ------------------------------------------------------------------------------------------

TEST_F(IndexDDL, ChecksRefuseDependentSystemAndTransactionalChanges) {
  Create(u"Orders", u"ByAmount", false);
  Create(u"Orders", u"Kept", false);
  struct TCase {
    std::string Name;
    std::function<void()> Prepare;
    std::function<void()> Statement;
    int32_t Code;
    std::string Message;  ///< empty: not compared
  };
  // A unique constraint that relies on the index Kept.
  auto addUniqueOnKept = [&] {
    Manager().GetCatalogManager().BeginUpdate();
    auto& orders = static_cast<TCVLBaseTable&>(Table(u"Orders"));
    std::unique_ptr<TCVLConstraint> unique =
        orders.GetConstraints().NewConstraint(u"OneAmount", kConstraintTypeUnique);
    unique->GetConstraintColumns()->AddConstraintColumn(
        static_cast<TCVLColumn*>(orders.GetColumns().FindByName(u"Amount", true)));
    orders.GetConstraints().Add(unique.get());
    unique.release()->SetEnforcingIndex(FindIndex(u"Orders", u"Kept"));
    Manager().GetCatalogManager().EndUpdate();
  };
  const TCase cases[] = {
      {"dependent", addUniqueOnKept, [&] { Manager().DropIndex(u"Orders", u"Kept", false); }, 201,
       "The index Kept in the table Orders cannot be dropped because it is still referenced by the "
       "constraint OneAmount in the table Orders"},
      {"system table", [&] { Table(u"Orders").SetSystemObject(true); },
       [&] { Manager().RenameIndex(u"Orders", u"ByAmount", u"Other"); }, 200, ""},
      {"transaction",
       [&] {
         Table(u"Orders").SetSystemObject(false);
         Manager().StartTransaction({}, -1);
       },
       [&] { Manager().DropIndex(u"Orders", u"ByAmount", false); }, 404, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    const ECVLException error = test::CatchCVL(c.Statement);
    EXPECT_EQ(error.GetErrorCode(), c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(U8(error.GetErrorMsg()), c.Message);
    }
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
    EXPECT_NE(Status.back().find("did not complete"), std::string::npos) << Status.back();
  }
  // A session temporary table is the session's own, also in a transaction.
  TCVLBaseTable* scratch = Manager().BeginCreateTemporaryTable(u"Scratch", true);
  scratch->CreateSystemColumns();
  scratch->GetColumns().AddColumn(u"Amount", kTypeInteger);
  for (int32_t i = 0; i < scratch->GetColumns().GetCount(); ++i)
    scratch->GetColumns().GetColumn(i)->SetID(i + 1);
  scratch->GetColumns().SetupColumnInformation();
  Manager().EndCreateTemporaryTable(*scratch);
  Create(u"Scratch", u"ByAmount", false);
  Manager().RenameIndex(u"Scratch", u"ByAmount", u"Sorted");
  Manager().DropIndex(u"Scratch", u"Sorted", false);
  EXPECT_EQ(scratch->GetIndexes().GetCount(), 0);
  Manager().Rollback();
  EXPECT_NE(FindIndex(u"Orders", u"ByAmount"), nullptr);
  EXPECT_NE(FindIndex(u"Orders", u"Kept"), nullptr);
}

}  // namespace
}  // namespace cvl
