// VERIFY, REPAIR and OPTIMIZE TABLE through the database manager: a BLOB
// chain named by two rows, the optimized files in key order with and
// without their backup copies, a cancelled optimization, the entry checks,
// and a table another process holds open.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvlconstraints.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvlprivileges.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using test::TChild;
using test::TLocalEngine;
using test::U8;

/// Real files; one rename onto a name ending in FailSuffix fails (EIO).
class TRenameFailingFileSystem : public TCVLPosixFileSystem {
 public:
  int32_t Rename(const std::string& Path, const std::string& NewPath) override {
    if (!FailSuffix.empty() && NewPath.size() >= FailSuffix.size() &&
        NewPath.compare(NewPath.size() - FailSuffix.size(), FailSuffix.size(), FailSuffix) == 0) {
      FailSuffix.clear();
      return -EIO;
    }
    return TCVLPosixFileSystem::Rename(Path, NewPath);
  }
  std::string FailSuffix;
};

/// A stored row: row ID, "Amount" and the CLOB "Notes" with its chain.
struct TStoredRow {
  int32_t RowID = 0;
  int32_t Amount = 0;
  std::u16string Notes;
  int32_t Block = 0;
  int32_t Size = 0;
};

/// The database Sales of an administrator's session with the table Orders
/// (row ID, "Amount" as its primary key, the CLOB "Notes"); status and log
/// messages are kept.
class TableMaintenance : public ::testing::Test {
 protected:
  TableMaintenance()
      : FileSystem(new TRenameFailingFileSystem()),
        Local(std::unique_ptr<TCVLFileSystem>(FileSystem)),
        Session(Local.AdminSession()),
        Folder(Local.Folder.Bytes("Sales")),
        Definition(&test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Folder))) {
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
    Session->SetWantLogMessages(true);
    Session->SetOnLogMessage([this](const std::u16string& Text) { Logged.push_back(U8(Text)); });
    Manager().Open(TCVLLockType::ltShared);
    Create(u"Orders", true);
  }
  ~TableMaintenance() override { Manager().Close(true); }

  TCVLLocalDatabaseManager& Manager() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  TCVLSchema& Schema() { return Manager().GetCatalog().GetDefaultSchema(); }
  TCVLBaseTable& Table(const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(Schema().GetTables().FindByName(Name, true));
  }

  void Create(const std::u16string& Name, bool WithKey, bool Published = false) {
    TCVLBaseTable* table = Manager().BeginCreateTable(Name);
    try {
      table->SetPublished(Published);
      table->CreateSystemColumns();
      table->GetColumns().AddColumn(u"Amount", kTypeInteger);
      table->GetColumns().AddColumn(u"Notes", kTypeBlob, kSubTypeCLOB);
      for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
        table->GetColumns().GetColumn(i)->SetID(i + 1);
      table->GetColumns().SetupColumnInformation();
      if (WithKey) {
        std::unique_ptr<TCVLConstraint> key =
            table->GetConstraints().NewConstraint(Name + u"Key", kConstraintTypePrimaryKey);
        key->GetConstraintColumns()->AddConstraintColumn(table->GetColumns().GetColumn(1));
        table->GetConstraints().Add(key.get());
        std::unique_ptr<TCVLIndex> index = table->GetIndexes().NewIndex(Name + u"Key", kIndexTypePrimaryKey);
        index->GetColumns().AddIndexColumn(table->GetColumns().GetColumn(1), false);
        index->SetOwnerConstraintID(key->GetID());
        table->GetIndexes().Add(index.get());
        key.release()->SetEnforcingIndex(index.release());
      }
      Manager().EndCreateTable(*table);
    } catch (...) {
      Manager().CancelCreateTable(table);
      throw;
    }
  }

  /// Runs Body with the opened manager of Orders, closed afterwards.
  void WithOrders(const std::function<void(TCVLTableManager&)>& Body) {
    auto& orders = static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", u"Orders", false));
    try {
      Body(orders);
    } catch (...) {
      orders.Close(false, true, true);
      throw;
    }
    orders.Close(false, true, true);
  }
  void Insert(int32_t Amount, const std::u16string& Notes) {
    WithOrders([&](TCVLTableManager& Orders) {
      std::unique_ptr<TCVLRowsetRow> row = Orders.CreateNewRow();
      TCVLRowsetRowValues values(kCharacterSetUnicode, Orders.GetColumns(), &Orders);
      values.SetRow(row.get());
      values.GetItem(1)->SetAsInteger(Amount);
      if (!Notes.empty()) values.GetItem(2)->SetAsString(Notes);
      int32_t number = 0, version = 0, counter = 0;
      Orders.InsertRow(values, number, version, counter, false);
    });
  }
  /// Runs Change over the stored slot Number of the open Orders.
  static void WithSlot(TCVLTableManager& Orders, int32_t Number,
                       const std::function<void(TCVLRowsetRow&, TCVLRowsetRowValues&)>& Change) {
    TCVLRowsetRow* slot = Orders.GetRow(Number, 0);
    TCVLRowsetRowValues values(kCharacterSetUnicode, Orders.GetColumns(), &Orders);
    values.SetRow(slot);
    Change(*slot, values);
    values.SetRow(nullptr);
    Orders.PutRow(slot);
  }
  void Delete(int32_t Number) {
    WithOrders([&](TCVLTableManager& Orders) {
      std::unique_ptr<TCVLRowsetRow> row = Orders.CreateNewRow();
      TCVLRowsetRow* stored = Orders.GetRow(Number, 0);
      row->Assign(*stored);
      const int32_t version = stored->GetVersion();
      int32_t counter = stored->GetUpdateCounter();
      Orders.PutRow(stored);
      TCVLRowsetRowValues values(kCharacterSetUnicode, Orders.GetColumns(), &Orders);
      values.SetRow(row.get());
      values.SetModified(false);
      Orders.DeleteRow(values, Number, version, counter);
    });
  }
  /// The slots of Orders in row order (a deleted one with Amount -1).
  std::vector<TStoredRow> Slots() {
    std::vector<TStoredRow> rows;
    WithOrders([&](TCVLTableManager& Orders) {
      for (int32_t number = 1; number <= Orders.RowsetManager()->GetLastNumber(); ++number)
        WithSlot(Orders, number, [&](TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values) {
          TStoredRow row;
          if (Slot.GetStatus() == TCVLRowsetRow::kDeleted) {
            row.Amount = -1;
            rows.push_back(row);
            return;
          }
          row.RowID = Values.GetItem(0)->GetAsInteger();
          row.Amount = Values.GetItem(1)->GetAsInteger();
          row.Notes = Values.GetItem(2)->GetNull() ? u"" : Values.GetItem(2)->GetAsString();
          row.Block = Values.GetRowValue(2).GetBlobBlockNumber();
          row.Size = Values.GetRowValue(2).GetBlobSize();
          rows.push_back(row);
        });
    });
    return rows;
  }
  /// The records of Orders' published-update log as stored, in order.
  std::vector<std::string> UpdateRecords() {
    std::vector<std::string> records;
    WithOrders([&](TCVLTableManager& Orders) {
      TCVLMemoryStream record(-1);
      const int32_t last = Orders.PublishedUpdatesManager()->GetLastNumber();
      for (int32_t block = 1; block <= last;) {
        record.SetSize(0);
        Orders.ReadPublishedUpdatesStream(block, record, false);
        records.emplace_back(reinterpret_cast<const char*>(record.GetMemory()), record.GetSize());
      }
    });
    return records;
  }
  /// The bytes of every file in the database folder, by name.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(Folder))
      if (entry.is_regular_file())
        files[entry.path().filename().string()] = test::ReadDisk(entry.path().string());
    return files;
  }
  /// The names of the files whose bytes differ between two listings (or
  /// that only one holds).
  static std::vector<std::string> Changed(const std::map<std::string, std::string>& Before,
                                          const std::map<std::string, std::string>& After) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Before) {
      const auto found = After.find(name);
      if (found == After.end() || found->second != bytes) names.push_back(name);
    }
    for (const auto& [name, bytes] : After)
      if (Before.count(name) == 0) names.push_back(name);
    return names;
  }
  /// The files of Orders: the table's own, or (Backups) its backup copies
  /// under the names of the files they were.
  std::map<std::string, std::string> OrdersFiles(bool Backups) const {
    const std::string copy = U8(Session->GetSettings().GetCopyExtension());
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : Files()) {
      if (name.rfind("Orders.", 0) != 0) continue;
      const bool backup =
          name.size() > copy.size() && name.compare(name.size() - copy.size(), copy.size(), copy) == 0;
      if (backup == Backups) files[backup ? name.substr(0, name.size() - copy.size()) : name] = bytes;
    }
    return files;
  }
  bool Logs(const std::string& Text) const {
    for (const std::string& line : Logged)
      if (line == Text) return true;
    return false;
  }

  TRenameFailingFileSystem* FileSystem;  // owned by Local
  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  std::string Folder;
  TCVLDatabaseContainer* Definition;
  std::vector<std::string> Status;
  std::vector<std::string> Logged;
};

// ---- VERIFY and REPAIR TABLE -------------------------------------------------------------------------

// The second row names the first row's BLOB chain: VERIFY reports it and
// changes nothing; REPAIR, with the table marked in repair while it works,
// clears only that reference; a second VERIFY finds nothing.
TEST_F(TableMaintenance, VerifyReportsASharedBlobChainAndRepairClearsTheSecondReference) {
  Insert(10, u"first");
  Insert(20, u"");
  Insert(30, u"third");
  const TStoredRow first = Slots()[0];
  const int32_t block = first.Block;
  ASSERT_GT(block, 0);
  WithOrders([&](TCVLTableManager& Orders) {
    WithSlot(Orders, 2, [&](TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values) {
      Values.GetRowValue(2).SetBlobBlockNumber(block);
      Values.GetRowValue(2).SetBlobSize(first.Size);
      Slot.SetModified(true);
    });
    Orders.Write(false);
  });
  const std::vector<TStoredRow> before = Slots();
  const auto files = Files();
  const std::string problem =
      "Verification error for the column Notes in the Orders table (Invalid BLOB block number in the row 20 "
      "(" +
      U8(IntToString(block)) + "))";

  Status.clear();
  EXPECT_TRUE(Manager().VerifyTable(u"Orders", false));
  EXPECT_TRUE(Logs(problem + " - Not Fixed")) << ::testing::PrintToString(Logged);
  EXPECT_EQ(Changed(files, Files()), std::vector<std::string>{});
  EXPECT_EQ(Status.front(), "Verifying the table Orders...");
  EXPECT_EQ(Status.back(), "The verify of the table Orders found errors");

  bool inRepair = false;
  Session->SetProgressInterval(0);
  Session->SetOnProgress([&](int32_t, bool&) {
    inRepair = inRepair || Table(u"Orders").GetObjectState().Contains(TCVLObjectState::osInRepair);
  });
  Logged.clear();
  EXPECT_TRUE(Manager().RepairTable(u"Orders", false));
  Session->SetOnProgress(nullptr);
  EXPECT_TRUE(inRepair);
  EXPECT_FALSE(Table(u"Orders").GetObjectState().Contains(TCVLObjectState::osInRepair));
  EXPECT_TRUE(Logs(problem + " - Fixed")) << ::testing::PrintToString(Logged);
  EXPECT_EQ(Status.back(), "The table Orders was verified successfully");
  const std::vector<TStoredRow> after = Slots();
  ASSERT_EQ(after.size(), 3U);
  EXPECT_EQ(after[1].Block, 0);
  EXPECT_EQ(after[1].Size, 0);
  EXPECT_EQ(after[1].Notes, u"");
  for (int32_t i : {0, 2}) {
    EXPECT_EQ(after[i].Notes, before[i].Notes);
    EXPECT_EQ(after[i].Block, before[i].Block);
  }
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].RowID, before[i].RowID);
    EXPECT_EQ(after[i].Amount, before[i].Amount);
  }
  EXPECT_FALSE(Manager().VerifyTable(u"Orders", false));
  EXPECT_EQ(Status.back(), "The table Orders was verified successfully");
}

// ---- OPTIMIZE TABLE ----------------------------------------------------------------------------------

// The live rows go to as many slots in key order with their row IDs and
// BLOBs; with BackupFiles the former files stay as backup copies (a later
// run without it removes them); the copy leaves no file or definition.
TEST_F(TableMaintenance, OptimizeRewritesTheLiveRowsInKeyOrderAndKeepsBackupsOnlyWhenAsked) {
  for (int32_t amount : {30, 10, 20, 40}) Insert(amount, u"note " + IntToString(amount));
  std::map<int32_t, int32_t> ids;  // row ID by amount
  for (const TStoredRow& row : Slots()) ids[row.Amount] = row.RowID;
  Delete(3);
  const auto former = OrdersFiles(false);
  const size_t fileCount = Files().size();
  ASSERT_TRUE(OrdersFiles(true).empty());

  Status.clear();
  Manager().OptimizeTable(u"Orders", u"", true);
  EXPECT_EQ(Status.front(), "Optimizing the table Orders...");
  EXPECT_EQ(Status.back(), "The table Orders was optimized successfully");
  EXPECT_EQ(Changed(former, OrdersFiles(true)), std::vector<std::string>{})
      << "every former file is kept as its backup copy";
  EXPECT_EQ(Files().size(), fileCount + former.size()) << "no file of the copy is left";
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  EXPECT_FALSE(Table(u"Orders").GetMaintaining());

  const int32_t amounts[] = {10, 30, 40};
  const std::vector<TStoredRow> rows = Slots();
  ASSERT_EQ(rows.size(), 3U);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Amount, amounts[i]);
    EXPECT_EQ(rows[i].RowID, ids[amounts[i]]);
    EXPECT_EQ(rows[i].Notes, u"note " + IntToString(amounts[i]));
  }
  EXPECT_FALSE(Manager().VerifyTable(u"Orders", false)) << ::testing::PrintToString(Logged);

  Manager().OptimizeTable(u"Orders", u"OrdersKey", false);
  EXPECT_TRUE(OrdersFiles(true).empty());
  EXPECT_EQ(Files().size(), fileCount);
  EXPECT_EQ(Slots().size(), 3U);
}

// The published-update log of a published table survives the rewrite
// record by record.
TEST_F(TableMaintenance, OptimizeKeepsThePublishedUpdateLog) {
  Manager().DropTable(u"Orders");
  Create(u"Orders", true, true);
  for (int32_t amount : {30, 10, 20}) Insert(amount, u"note " + IntToString(amount));
  Delete(1);
  const std::vector<std::string> records = UpdateRecords();
  ASSERT_EQ(records.size(), 4U);
  Manager().OptimizeTable(u"Orders", u"", false);
  EXPECT_EQ(Status.back(), "The table Orders was optimized successfully");
  EXPECT_EQ(UpdateRecords(), records);
  EXPECT_EQ(Slots().size(), 2U);
}

// A progress handler that stops the copy: no error, the table's files are
// as they were, the copy's files are gone and the status says so.
TEST_F(TableMaintenance, ACancelledOptimizeLeavesTheTableAndDeletesTheCopy) {
  for (int32_t amount : {30, 10, 20}) Insert(amount, u"note");
  const auto files = Files();
  Session->SetProgressInterval(0);
  Session->SetOnProgress([](int32_t, bool& Continue) { Continue = false; });
  Manager().OptimizeTable(u"Orders", u"", true);
  Session->SetOnProgress(nullptr);
  EXPECT_EQ(Status.back(), "The optimization of the table Orders did not complete");
  EXPECT_EQ(Changed(files, Files()), std::vector<std::string>{});
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  EXPECT_FALSE(Table(u"Orders").GetMaintaining());
  EXPECT_EQ(Slots().size(), 3U);
}

// The copy's index file cannot take the table's name: the table's former
// files come back from their backup copies, and the error goes on after
// the status says the optimization did not complete.
TEST_F(TableMaintenance, AFailedSwapPutsTheFormerFilesBack) {
  for (int32_t amount : {30, 10, 20}) Insert(amount, u"note " + IntToString(amount));
  Delete(2);
  const auto former = OrdersFiles(false);
  FileSystem->FailSuffix = "/Orders" + U8(Session->GetSettings().GetIndexExtension());
  Status.clear();
  EXPECT_THROW(Manager().OptimizeTable(u"Orders", u"", false), ECVLException);
  EXPECT_TRUE(FileSystem->FailSuffix.empty()) << "the rename was tried";
  EXPECT_EQ(Status.back(), "The optimization of the table Orders did not complete");
  EXPECT_EQ(Changed(former, OrdersFiles(false)), std::vector<std::string>{});
  EXPECT_TRUE(OrdersFiles(true).empty());
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  EXPECT_FALSE(Table(u"Orders").GetMaintaining());
  const std::vector<TStoredRow> rows = Slots();
  ASSERT_EQ(rows.size(), 3U) << "the former row file, deleted slot included";
  EXPECT_EQ(rows[0].Amount, 30);
  EXPECT_EQ(rows[1].Amount, -1);
  EXPECT_EQ(rows[2].Notes, u"note 20");
}

// ---- Refusals ------------------------------------------------------------------------------------------

TEST_F(TableMaintenance, TheStatementsRefuseWhatTheyMayNotTouch) {
  Create(u"Plain", false);
  EXPECT_FALSE(Manager().VerifyTable(u"Plain", false)) << "a table without a primary key verifies";
  TCVLBaseTable* scratch = Manager().BeginCreateTemporaryTable(u"Scratch", true);
  scratch->CreateSystemColumns();
  Manager().EndCreateTemporaryTable(*scratch);
  const auto files = Files();
  struct TCase {
    const char* Name;
    std::function<void()> Statement;
    int32_t Code;
    std::string Message;  // empty: not compared
  };
  const TCase cases[] = {
      {"temporary table", [&] { Manager().VerifyTable(u"Scratch", false); }, 401, ""},
      {"temporary table", [&] { Manager().OptimizeTable(u"Scratch", u"", false); }, 401, ""},
      {"missing index", [&] { Manager().OptimizeTable(u"Orders", u"Nothing", false); }, 401, ""},
      {"no primary key", [&] { Manager().OptimizeTable(u"Plain", u"", false); }, 100,
       "There is an error in the metadata for the table Plain (The table has no primary key: name the index "
       "that orders the optimization)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ECVLException error = test::CatchCVL(c.Statement);
    EXPECT_EQ(error.GetErrorCode(), c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(U8(error.GetErrorMsg()), c.Message);
    }
    EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 1) << "only Scratch";
    EXPECT_EQ(Changed(files, Files()), std::vector<std::string>{});
  }
  EXPECT_EQ(Status.back(), "The optimization of the table Plain did not complete");

  // A system table is the System user's alone, not even an administrator's.
  Table(u"Orders").SetSystemObject(true);
  EXPECT_EQ(test::CatchCVL([&] { Manager().RepairTable(u"Orders", false); }).GetErrorCode(), 200);
  Table(u"Orders").SetSystemObject(false);

  Manager().StartTransaction({}, -1);
  const ECVLException inTransaction = test::CatchCVL([&] { Manager().VerifyTable(u"Orders", false); });
  EXPECT_EQ(inTransaction.GetErrorCode(), 404);
  EXPECT_NE(U8(inTransaction.GetErrorMsg()).find("VERIFY TABLE Orders"), std::string::npos)
      << U8(inTransaction.GetErrorMsg());
  Manager().Rollback();

  Definition->SetReadOnly(true);
  EXPECT_EQ(test::CatchCVL([&] { Manager().VerifyTable(u"Orders", false); }).GetErrorCode(), 403);
  Definition->SetReadOnly(false);
}

// Another process has Orders open: it can still be verified, but neither
// repaired nor optimized (the open lock), and its files stay as they were.
TEST_F(TableMaintenance, ATableAnotherProcessHasOpenIsVerifiedButNotRepairedOrOptimized) {
  Insert(10, u"note");
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  TChild other([&](TChild& self) {
    test::WithOtherProcessDatabase(configPath, u"Sales", [&](TCVLLocalDatabaseManager& Database) {
      Database.OpenTableManager(u"", u"Orders", false);
      self.Report('O');
      self.AwaitParent();
    });
  });
  ASSERT_EQ(other.AwaitReport(), 'O');
  const auto files = Files();
  EXPECT_FALSE(Manager().VerifyTable(u"Orders", false));
  EXPECT_EQ(test::CatchCVL([&] { Manager().RepairTable(u"Orders", false); }).GetErrorCode(), 300);
  EXPECT_FALSE(Table(u"Orders").GetObjectState().Contains(TCVLObjectState::osInRepair));
  EXPECT_EQ(test::CatchCVL([&] { Manager().OptimizeTable(u"Orders", u"", false); }).GetErrorCode(), 300);
  EXPECT_EQ(Status.back(), "The optimization of the table Orders did not complete");
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  EXPECT_EQ(Changed(files, Files()), std::vector<std::string>{});
  other.Join();
}

}  // namespace
}  // namespace cvl
