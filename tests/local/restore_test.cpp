// The restore of a database from a backup in a store: rows as they were at
// the backup with the former files kept as ".Old" copies, chosen tables
// only, the catalog; the argument and header checks made before the
// database is taken exclusively; and every failure (a write of a table
// file, a damaged or cut backup file, a version mismatch, a stop by the
// progress handler) leaving the database as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlstream.h"
#include "local/cvllocaldbmgr.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "store_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::ReadDisk;
using test::WriteDisk;
using TAmounts = std::vector<int32_t>;

class LocalRestore : public test::TStoreTest {
 protected:
  void SetUp() override {
    TStoreTest::SetUp();
    Definition = &test::AddDatabase(*Session, u"Main", UTF8ToUTF16(Disk("Main")));
    CreateStore(u"Backups", UTF8ToUTF16(Disk("Store")));
    Database().Open(TCVLLockType::ltShared);
    for (const char16_t* name : {u"A", u"B"}) test::AddTestTable(Database(), *Session, name);
    test::AddTestTable(Database(), *Session, u"P", true);
    Insert(u"A", {1, 2});
    Insert(u"B", {3});
    Database().Close(false);
    Session->BackupDatabase(u"Main", u"Nightly", u"Backups", {}, u"", 0, true, false, true);
    // The rows change after the backup.
    Database().Open(TCVLLockType::ltShared);
    Insert(u"A", {7});
    Insert(u"B", {8, 9});
    Database().Close(false);
    Status.clear();
  }

  TCVLLocalDatabaseManager& Database() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  TCVLBaseTable& TableDef(const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(
        Database().GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, true));
  }
  void Insert(const std::u16string& Table, const TAmounts& Amounts) {
    auto& table = static_cast<TCVLTableManager&>(Database().OpenTableManager(u"", Table, false));
    for (const int32_t amount : Amounts) {
      std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
      TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
      values.SetRow(row.get());
      values.GetItem(0)->SetAsInteger(amount);
      values.GetItem(1)->SetAsInteger(amount);
      int32_t number = 0, version = 0, counter = 0;
      ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    }
    table.Close(false, true, true);
  }
  // The "Amount" of each live row of Table, in row order.
  TAmounts Amounts(const std::u16string& Table) {
    Database().Open(TCVLLockType::ltShared);
    auto& table = static_cast<TCVLTableManager&>(Database().OpenTableManager(u"", Table, false));
    std::unique_ptr<TCVLRowsetRow> copy = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(copy.get());
    const int32_t amount = table.GetColumns().FindByName(u"Amount", true)->GetPosition();
    TAmounts amounts;
    for (int32_t number = 1; number <= table.GetPhysicalRowCount(); ++number) {
      TCVLRowsetRow* row = table.GetRow(number, 0);
      const bool live = row->GetStatus() != TCVLRowsetRow::kDeleted;
      if (live) copy->Assign(*row);
      table.PutRow(row);
      if (!live) continue;
      values.Reset();
      amounts.push_back(values.GetItem(amount)->GetAsInteger());
    }
    table.Close(false, true, true);
    Database().Close(false);
    return amounts;
  }
  void Restore(const std::vector<std::u16string>& Tables, bool Catalog = false, bool CatalogOnly = false,
               const std::u16string& Name = u"Nightly") {
    Session->RestoreDatabase(u"Main", Name, u"Backups", Tables, Catalog, CatalogOnly, false);
  }
  std::string File(const std::string& Name) const { return Disk("Main/" + Name); }
  bool HasOldCopies(const std::string& Table) const {
    return std::filesystem::exists(File(Table + ".CVLTbl.Old")) &&
           std::filesystem::exists(File(Table + ".CVLIdx.Old"));
  }
  std::string BackupFile() const { return Disk("Store/Nightly.CVLBkp"); }
  // A write that fails after its commit's journal is whole does not fail
  // the commit: the restore goes on and completes. The database is then
  // put back as a backup "Start" holds it, without backup copies.
  void BackToTheStart() {
    Restore({}, true, false, u"Start");
    for (const char* table : {"A", "B", "P", "Later"})
      for (const char* extension : {".CVLTbl.Old", ".CVLIdx.Old", ".CVLBlb.Old", ".CVLPbl.Old"})
        std::filesystem::remove(File(std::string(table) + extension));
  }
  // The database's state as a test compares it: rows and files left over.
  void ExpectUnchanged() {
    EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2, 7}));
    EXPECT_EQ(Amounts(u"B"), (TAmounts{3, 8, 9}));
    EXPECT_FALSE(HasOldCopies("A"));
    EXPECT_FALSE(HasOldCopies("B"));
    // No image written under a name of its own and no intent is left.
    for (const auto& entry : std::filesystem::directory_iterator(Disk("Main"))) {
      const std::string name = entry.path().filename().string();
      bool known = name.starts_with(".");
      for (const char* root : {"A.", "B.", "P.", "Later.", "CVLDatabase."})
        known = known || name.starts_with(root);
      EXPECT_TRUE(known) << name << " is left in the database's folder";
    }
    EXPECT_EQ(Database().GetUseCount(), 0);
    EXPECT_EQ(Database().GetCatalog().GetDefaultSchema().GetBatchTables().GetCount(), 0);
    EXPECT_TRUE(StatusHas("The restore of the database Main did not complete"));
  }

  TCVLDatabaseContainer* Definition = nullptr;
};

TEST_F(LocalRestore, RowsAreThoseOfTheBackupAndTheFormerFilesStayAsOldCopies) {
  const std::string changedA = ReadDisk(File("A.CVLTbl"));
  Restore({});
  EXPECT_TRUE(StatusHas("Restoring the database Main..."));
  EXPECT_TRUE(StatusHas("The database Main was restored successfully"));
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
  EXPECT_EQ(Amounts(u"B"), (TAmounts{3}));
  EXPECT_TRUE(HasOldCopies("A"));
  EXPECT_TRUE(HasOldCopies("B"));
  EXPECT_EQ(ReadDisk(File("A.CVLTbl.Old")), changedA);
  EXPECT_EQ(Database().GetCatalog().GetDefaultSchema().GetBatchTables().GetCount(), 0);
  EXPECT_EQ(Database().GetUseCount(), 0);
}

TEST_F(LocalRestore, AChosenTableIsTheOnlyOneRestored) {
  Restore({u"B"});
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2, 7}));
  EXPECT_EQ(Amounts(u"B"), (TAmounts{3}));
  EXPECT_FALSE(HasOldCopies("A"));
  EXPECT_TRUE(HasOldCopies("B"));
}

// The restored catalog drops a table added since; with the catalog alone no
// table file changes.
TEST_F(LocalRestore, TheCatalogComesBackFromTheBackup) {
  Database().Open(TCVLLockType::ltShared);
  test::AddTestTable(Database(), *Session, u"Later");
  Database().Close(false);
  Restore({}, true, true);
  EXPECT_EQ(Database().GetCatalog().GetDefaultSchema().GetTables().FindByName(u"Later", false), nullptr);
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2, 7}));
  EXPECT_FALSE(HasOldCopies("A"));
  // The published table keeps its publish ID unless it is reset.
  const std::u16string publishID = TableDef(u"P").GetPublishID();
  ASSERT_FALSE(publishID.empty());
  Restore({}, true, true);
  EXPECT_EQ(TableDef(u"P").GetPublishID(), publishID);
  Session->RestoreDatabase(u"Main", u"Nightly", u"Backups", {}, true, true, true);
  EXPECT_NE(TableDef(u"P").GetPublishID(), publishID);
  Restore({}, true);
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
  EXPECT_TRUE(HasOldCopies("A"));
}

// Every write failing in turn up to the first table's: the catalog stays as
// it was, and so do the tables.
TEST_F(LocalRestore, AFailedTablePutsBackARestoredCatalog) {
  Database().Open(TCVLLockType::ltShared);
  test::AddTestTable(Database(), *Session, u"Later");
  Database().Close(false);
  Session->BackupDatabase(u"Main", u"Start", u"Backups", {}, u"", 0, true, false, true);
  bool tableFailed = false;
  for (int32_t write = 1; write < 100 && !tableFailed; ++write) {
    SCOPED_TRACE(write);
    Faults->FailWrite(write, test::TFaultFileSystem::TFault::fError);
    const ECVLException error = test::CatchCVL([&] { Restore({}, true); });
    Faults->FailWrite(0, test::TFaultFileSystem::TFault::fNone);
    if (error.GetErrorCode() == 0) {
      EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2})) << "the restore is whole";
      EXPECT_EQ(Amounts(u"B"), (TAmounts{3}));
      BackToTheStart();
      continue;
    }
    tableFailed = error.GetErrorMsg().find(u"restoring the table A (") != std::u16string::npos;
    EXPECT_NE(Database().GetCatalog().GetDefaultSchema().GetTables().FindByName(u"Later", false), nullptr);
  }
  EXPECT_TRUE(tableFailed);
  ExpectUnchanged();
  EXPECT_EQ(Amounts(u"Later"), TAmounts{});
}

// The whole database into another, new one: the catalog and then every
// table, which had no files to keep.
TEST_F(LocalRestore, ABackupRestoresIntoANewDatabase) {
  Definition = &test::AddDatabase(*Session, u"Copy", UTF8ToUTF16(Disk("Copy")));
  Session->RestoreDatabase(u"Copy", u"Nightly", u"Backups", {}, true, false, false);
  EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2}));
  EXPECT_EQ(Amounts(u"B"), (TAmounts{3}));
  EXPECT_FALSE(std::filesystem::exists(Disk("Copy/A.CVLTbl.Old")));
}

// Argument and header errors come before the exclusive open: while another
// process holds the database open they are raised as themselves, and a
// sound restore meets the lock.
TEST_F(LocalRestore, ArgumentAndHeaderErrorsComeBeforeTheExclusiveOpen) {
  Session->BackupDatabase(u"Main", u"NoCatalog", u"Backups", {}, u"", 0, false, false, true);
  test::TChild child([&](test::TChild& Self) {
    TCVLEngineManager engine(test::TLocalEngine::MakeEnvironment());
    engine.GetSettings().SetConfigPath(UTF8ToUTF16(Local.Folder.Path()));
    engine.Open();
    test::TTestLocalSession other(engine);
    other.Open(u"Other", u"Other", u"");
    other.Login(u"Administrator", u"Admin pw");
    TCVLDatabaseManager* main = other.OpenDatabase(u"Main", TCVLLockType::ltShared);
    Self.Report('O');
    Self.AwaitParent();
    main->Close(false);
  });
  ASSERT_EQ(child.AwaitReport(), 'O');
  struct TCase {
    const char* Name;
    std::vector<std::u16string> Tables;
    bool Catalog;
    std::u16string Backup;
    std::u16string Detail;
  };
  const TCase cases[] = {
      {"tables with the catalog",
       {u"A"},
       true,
       u"Nightly",
       u"Restoration of individual tables is not permitted when also restoring the database catalog"},
      {"no catalog in the backup",
       {},
       true,
       u"NoCatalog",
       u"Cannot restore the catalog, the backup does not contain a catalog"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ECVLException error = test::CatchCVL([&] { Restore(c.Tables, c.Catalog, false, c.Backup); });
    EXPECT_EQ(error.GetErrorCode(), 1301);
    EXPECT_EQ(error.GetErrorMsg(), u"Error restoring the database Main (" + c.Detail + u")");
  }
  const ECVLException locked = test::CatchCVL([&] { Restore({}); });
  EXPECT_NE(locked.GetErrorCode(), 1301);
  child.Release();
  EXPECT_EQ(child.Join(), 0);
  ExpectUnchanged();
}

// Every write of the restore failing in turn: whichever table it hits, no
// table's files are replaced and the images written so far are deleted.
TEST_F(LocalRestore, AFailedWritePutsBackEveryTableOfTheRestore) {
  Session->BackupDatabase(u"Main", u"Start", u"Backups", {}, u"", 0, true, false, true);
  bool completed = false;
  std::set<std::u16string> failedTables;
  for (int32_t write = 1; write < 200 && !completed; ++write) {
    SCOPED_TRACE(write);
    Status.clear();
    const int32_t writesBefore = Faults->GetWrites();
    Faults->FailWrite(write, test::TFaultFileSystem::TFault::fError);
    try {
      Restore({});
      // The last round reaches no fault; before it, a fault after a
      // commit's journal was whole let the restore complete.
      completed = Faults->GetWrites() < writesBefore + write;
      if (!completed) {
        Faults->FailWrite(0, test::TFaultFileSystem::TFault::fNone);
        EXPECT_EQ(Amounts(u"A"), (TAmounts{1, 2})) << "the restore is whole";
        EXPECT_EQ(Amounts(u"B"), (TAmounts{3}));
        BackToTheStart();
      }
    } catch (const ECVLException& E) {
      Faults->FailWrite(0, test::TFaultFileSystem::TFault::fNone);
      for (const char16_t* table : {u"A", u"B"})
        if (E.GetErrorMsg().find(std::u16string(u"restoring the table ") + table + u" (") !=
            std::u16string::npos)
          failedTables.insert(table);
      ExpectUnchanged();
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_EQ(failedTables, (std::set<std::u16string>{u"A", u"B"})) << "failures in both tables";
  EXPECT_EQ(Amounts(u"B"), (TAmounts{3}));
}

// A damaged or cut backup file raises and changes nothing.
TEST_F(LocalRestore, ADamagedBackupFileChangesNothing) {
  const std::string bytes = ReadDisk(BackupFile());
  TCVLMemoryStream stream(Session->GetCharacterSet());
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  const int32_t headerLength = stream.ReadInteger();
  const size_t imagesStart = 4 + static_cast<size_t>(headerLength);
  const std::string withHeaderLength = std::string("\xFF\xFF\xFF\x7F", 4) + bytes.substr(4);
  std::string withSignature = bytes;
  withSignature[4] = static_cast<char>(withSignature[4] ^ 1);
  // The last 8 bytes of the header: the last entry's size.
  std::string withSize = bytes;
  withSize[imagesStart - 1] = '\x80';
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::u16string Detail;  // empty: a table file's read error
  };
  const TCase cases[] = {
      {"cut in the length", bytes.substr(0, 2), u"Error reading the header from the backup"},
      {"cut in the header", bytes.substr(0, imagesStart - 1), u"Error reading the header from the backup"},
      {"header length past the file", withHeaderLength, u"Error reading the header from the backup"},
      {"foreign signature", withSignature, u"Invalid backup header signature"},
      {"negative table size", withSize, u"Invalid backup header signature"},
      {"cut before the last image", bytes.substr(0, imagesStart + 10), u"Invalid backup header signature"},
      {"cut in the last image", bytes.substr(0, bytes.size() - 3), u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Status.clear();
    WriteDisk(BackupFile(), c.Bytes);
    const ECVLException error = test::CatchCVL([&] { Restore({}); });
    EXPECT_EQ(error.GetErrorCode(), 1301);
    if (c.Detail.empty()) {
      EXPECT_NE(error.GetErrorMsg().find(u"from the backup)"), std::u16string::npos)
          << UTF16ToUTF8(error.GetErrorMsg());
    } else {
      EXPECT_EQ(error.GetErrorMsg(), u"Error restoring the database Main (" + c.Detail + u")");
    }
    ExpectUnchanged();
  }
}

// A table whose definition changed since the backup is refused by name, and
// so is an unknown table; no table is touched.
TEST_F(LocalRestore, AVersionMismatchOrAnUnknownTableTouchesNoTable) {
  EXPECT_EQ(test::CatchCVL([&] { Restore({u"A", u"Missing"}); }).GetErrorCode(), 401);
  ExpectUnchanged();

  TCVLBaseTable& table = TableDef(u"B");
  const uint32_t checkSum = table.GetCheckSum();
  table.AssignCheckSum(checkSum + 1);
  const ECVLException error = test::CatchCVL([&] { Restore({}); });
  table.AssignCheckSum(checkSum);
  EXPECT_EQ(
      error.GetErrorMsg(),
      u"Error restoring the database Main (The table B version in the backup does not match the version "
      u"in the database catalog)");
  ExpectUnchanged();
}

// A stop inside a table's images leaves that table with its former files;
// the restore answers that it did not complete, without an error.
TEST_F(LocalRestore, AStopByTheProgressHandlerKeepsTheStoppedTable) {
  Session->SetProgressInterval(0);
  Session->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  Restore({});
  Session->SetOnProgress(nullptr);
  EXPECT_FALSE(StatusHas("restored successfully"));
  ExpectUnchanged();
}

}  // namespace
}  // namespace cvl
