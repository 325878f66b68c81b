// Table DDL of the local database manager: CREATE TABLE over old files,
// names that would leave the database folder, DROP and RENAME with their
// files, temporary tables at close, ALTER TABLE against another process's
// open table, and the administrator checks of GRANT and EMPTY TABLE.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
#include "config/cvlusers.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using test::TChild;
using test::TLocalEngine;
using test::U8;

class TableDDL : public ::testing::Test {
 protected:
  TableDDL()
      : Session(StartSession()),
        Folder(Local.Folder.Bytes("Sales")),
        Definition(&test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Folder))) {
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
    Session->SetWantLogMessages(true);
    Session->SetOnLogMessage([this](const std::u16string& Text) { Logged.push_back(U8(Text)); });
    Manager().Open(TCVLLockType::ltShared);
  }
  ~TableDDL() override { Manager().Close(true); }

  std::unique_ptr<test::TTestLocalSession> StartSession() {
    fs::create_directories(Temp);
    Local.Engine.GetSettings().SetTempTablesPath(UTF8ToUTF16(Temp));
    return Local.AdminSession();
  }

  TCVLLocalDatabaseManager& Manager() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }
  TCVLSchema& Schema() { return Manager().GetCatalog().GetDefaultSchema(); }
  TCVLBaseTable* Find(const std::u16string& Name) {
    return static_cast<TCVLBaseTable*>(Schema().GetTables().FindByName(Name, false));
  }

  /// CREATE TABLE Name with an integer column "Amount" (and what Extend
  /// adds), as the evaluator runs it.
  TCVLBaseTable* Create(
      const std::u16string& Name, const std::function<void(TCVLBaseTable&)>& Extend = [](TCVLBaseTable&) {}) {
    TCVLBaseTable* table = Manager().BeginCreateTable(Name);
    try {
      table->CreateSystemColumns();
      table->GetColumns().AddColumn(u"Amount", kTypeInteger);
      auto numberColumns = [&] {
        for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
          table->GetColumns().GetColumn(i)->SetID(i + 1);
      };
      numberColumns();
      Extend(*table);
      numberColumns();
      table->GetColumns().SetupColumnInformation();
      Manager().EndCreateTable(*table);
    } catch (...) {
      Manager().CancelCreateTable(table);
      throw;
    }
    return table;
  }

  /// A row of Amount RowID × 10 (and Code, when given, in the third
  /// column).
  void Insert(const std::u16string& Name, int32_t RowID, const std::u16string& Code = {}) {
    auto& table = static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", Name, false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    values.GetItem(0)->SetAsInteger(RowID);
    values.GetItem(1)->SetAsInteger(RowID * 10);
    if (!Code.empty()) values.GetItem(2)->SetAsString(Code);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    table.Close(false, true, true);
  }

  int32_t RowCount(const std::u16string& Name) {
    TCVLVirtualTableManager& table = Manager().OpenTableManager(u"", Name, false);
    const int32_t rows = table.GetRowCount();
    table.Close(false, true, true);
    return rows;
  }

  /// The full names of the row and index files of Name in Path.
  std::vector<std::string> Files(const std::string& Path, const std::u16string& Name) {
    const TCVLEngineManagerSettings& settings = Session->GetSettings();
    return {Path + "/" + U8(Name + settings.GetRowExtension()),
            Path + "/" + U8(Name + settings.GetIndexExtension())};
  }
  static bool AllExist(const std::vector<std::string>& Names) {
    for (const std::string& name : Names)
      if (!fs::exists(name)) return false;
    return true;
  }
  static bool NoneExist(const std::vector<std::string>& Names) {
    for (const std::string& name : Names)
      if (fs::exists(name)) return false;
    return true;
  }

  /// ALTER TABLE Name as the evaluator runs it: the database's maintenance
  /// copy of the table (its files beside the table's, each column at its
  /// old position) that Change alters, with the alter states; Cancel after
  /// any error. The copy's internal name is kept in CopyName.
  void Alter(const std::u16string& Name, TCVLAlterStates States,
             const std::function<void(TCVLBaseTable&)>& Change) {
    TCVLBaseTable* existing = Manager().BeginAlterTable(Name);
    TCVLBaseTable* newTable = nullptr;
    try {
      newTable = Manager().CreateMaintenanceTable(*existing);
      CopyName = newTable->GetInternalName();
      Change(*newTable);
      newTable->GetColumns().SetupColumnInformation();
      newTable->SetAlterStates(States);
      Manager().EndAlterTable(*existing, newTable);
    } catch (...) {
      Manager().CancelAlterTable(existing, newTable);
      throw;
    }
  }
  /// The values of the rows of Name in row order, as text.
  std::vector<std::string> Rows(const std::u16string& Name) {
    auto& table = static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", Name, false));
    std::vector<std::string> rows;
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    for (int32_t number = 1; table.GetRowByNumber(values, number); ++number) {
      std::string text;
      for (int32_t i = 0; i < values.GetCount(); ++i)
        text += (i > 0 ? "," : "") +
                (values.GetItem(i)->GetNull() ? "NULL" : U8(values.GetItem(i)->GetAsString()));
      rows.push_back(text);
    }
    table.Close(false, true, true);
    return rows;
  }

  /// Reopens the database so that the catalog is read from its file.
  void Reopen() {
    Manager().Close(true);
    Manager().Open(TCVLLockType::ltShared);
  }

  test::TSuffixFaultFileSystem* Faults = new test::TSuffixFaultFileSystem();
  TLocalEngine Local{std::unique_ptr<TCVLFileSystem>(Faults)};
  std::string Temp = Local.Folder.Bytes("Temp");
  std::unique_ptr<test::TTestLocalSession> Session;
  std::string Folder;
  TCVLDatabaseContainer* Definition;
  std::vector<std::string> Status;
  std::vector<std::string> Logged;
  std::u16string CopyName;
};

// ---- CREATE TABLE ------------------------------------------------------------------------------

TEST_F(TableDDL, CreateTableOverOldFilesKeepsThemAsBackupCopiesAndStartsEmpty) {
  const std::vector<std::string> files = Files(Folder, u"Orders");
  for (const std::string& name : files) test::WriteDisk(name, "left over");
  TCVLBaseTable* table = Create(u"Orders");
  EXPECT_EQ(Manager().GetLastCreatedTable(), table);
  for (const std::string& name : files) {
    EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_EQ(test::ReadDisk(name + ".Old"), "left over") << name;
  }
  EXPECT_EQ(RowCount(u"Orders"), 0);
  Insert(u"Orders", 1);
  Reopen();
  ASSERT_NE(Find(u"Orders"), nullptr);
  EXPECT_EQ(RowCount(u"Orders"), 1);
  EXPECT_EQ(Status.front(), "Creating the table Orders...");
}

TEST_F(TableDDL, NamesThatWouldLeaveTheDatabaseFolderAreRefused) {
  const std::u16string names[] = {u"../Outside", u"a/b", u".", u"..", std::u16string(u"a\0b", 3)};
  Create(u"Orders");
  for (const std::u16string& name : names) {
    EXPECT_EQ(test::CatchCVL([&] { Create(name); }).GetErrorCode(), 409) << U8(name);
    // The list's name rules refuse these names before the files' check.
    EXPECT_EQ(test::CatchCVL([&] { Manager().RenameTable(u"Orders", name); }).GetErrorCode(), 406)
        << U8(name);
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  }
  EXPECT_FALSE(fs::exists(Local.Folder.Bytes("Outside") + U8(Session->GetSettings().GetRowExtension())));
  Reopen();
  EXPECT_EQ(Schema().GetTables().GetCount(), 1);
  EXPECT_NE(Find(u"Orders"), nullptr);
}

TEST_F(TableDDL, ACancelledCreateLeavesTheCatalogAsItWas) {
  TCVLBaseTable* table = Manager().BeginCreateTable(u"Orders");
  Manager().CancelCreateTable(table);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(Manager().GetLastCreatedTable(), nullptr);
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  EXPECT_EQ(Status.back(), "The creation of the table Orders did not complete");
  Reopen();
  EXPECT_EQ(Find(u"Orders"), nullptr);
}

// ---- DROP and RENAME ---------------------------------------------------------------------------

TEST_F(TableDDL, DropRemovesTheFilesAndTheCatalogEntry) {
  Create(u"Orders");
  Insert(u"Orders", 1);
  const std::vector<std::string> files = Files(Folder, u"Orders");
  ASSERT_TRUE(AllExist(files));
  Manager().DropTable(u"Orders");
  EXPECT_TRUE(NoneExist(files));
  EXPECT_EQ(Status.back(), "The table Orders was dropped successfully");
  Reopen();
  EXPECT_EQ(Find(u"Orders"), nullptr);
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropTable(u"Orders"); }).GetErrorCode(), 401);
}

// The index file cannot be deleted (a folder stands in its place): the
// table still leaves the catalog, and the file left behind is logged.
TEST_F(TableDDL, FilesThatDropCannotDeleteAreLoggedAsWarnings) {
  Create(u"Orders");
  Insert(u"Orders", 1);
  Manager().Close(true);
  const std::string index = Files(Folder, u"Orders")[1];
  fs::remove(index);
  fs::create_directories(index + "/inside");
  Manager().Open(TCVLLockType::ltShared);
  Manager().DropTable(u"Orders");
  EXPECT_EQ(Find(u"Orders"), nullptr);
  int32_t warnings = 0;
  for (const test::TLogged& event : test::ReadLog(*Session))
    if (event.Category == kLogWarning && event.FunctionCode == 122 &&
        event.Description.find(UTF8ToUTF16(index)) != std::u16string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 1);
}

TEST_F(TableDDL, RenameRenamesTheFilesAndTheTable) {
  Create(u"Orders");
  Insert(u"Orders", 1);
  Manager().RenameTable(u"Orders", u"Invoices");
  EXPECT_TRUE(NoneExist(Files(Folder, u"Orders")));
  EXPECT_TRUE(AllExist(Files(Folder, u"Invoices")));
  Reopen();
  EXPECT_EQ(Find(u"Orders"), nullptr);
  ASSERT_NE(Find(u"Invoices"), nullptr);
  EXPECT_EQ(Find(u"Invoices")->GetInternalName(), u"Invoices");
  EXPECT_EQ(RowCount(u"Invoices"), 1);
  Create(u"Orders");
  EXPECT_EQ(test::CatchCVL([&] { Manager().RenameTable(u"Orders", u"Invoices"); }).GetErrorCode(), 400);
  EXPECT_TRUE(AllExist(Files(Folder, u"Invoices")));
}

TEST_F(TableDDL, DropAndRenameAreRefusedInATransactionExceptForSessionTemporaryTables) {
  Create(u"Orders");
  TCVLBaseTable* scratch = Manager().BeginCreateTemporaryTable(u"Scratch", true);
  scratch->CreateSystemColumns();
  Manager().EndCreateTemporaryTable(*scratch);
  Manager().StartTransaction({}, -1);
  EXPECT_EQ(test::CatchCVL([&] { Manager().DropTable(u"Orders"); }).GetErrorCode(), 404);
  EXPECT_EQ(test::CatchCVL([&] { Manager().RenameTable(u"Orders", u"Other"); }).GetErrorCode(), 404);
  EXPECT_EQ(Status.back(), "The rename of the table Orders did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  Manager().RenameTable(u"Scratch", u"Notes");
  Manager().DropTable(u"Notes");
  Manager().Rollback();
  EXPECT_NE(Find(u"Orders"), nullptr);
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
}

// ---- Temporary tables ----------------------------------------------------------------------------

TEST_F(TableDDL, TemporaryTablesAreNumberedAndVanishWithTheirFilesAtClose) {
  // Internal tables (the first three) and a user's session table.
  const std::pair<std::u16string, bool> requested[] = {
      {u"Result", false}, {u"Result", false}, {u"", false}, {u"Scratch", true}};
  std::vector<std::u16string> internalNames;
  for (const auto& [name, sessionScope] : requested) {
    TCVLBaseTable* table = Manager().BeginCreateTemporaryTable(name, sessionScope);
    table->CreateSystemColumns();
    table->GetColumns().SetupColumnInformation();
    Manager().EndCreateTemporaryTable(*table);
    internalNames.push_back(table->GetInternalName());
  }
  TCVLTemporaryTables& list = Schema().GetTemporaryTables();
  ASSERT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetTable(0)->GetName(), u"Result1");
  EXPECT_EQ(list.GetTable(1)->GetName(), u"Result2");
  EXPECT_EQ(list.GetTable(2)->GetName(), internalNames[2]);
  EXPECT_EQ(list.GetTable(3)->GetName(), u"Scratch");
  EXPECT_NE(internalNames[0], internalNames[1]);
  EXPECT_EQ(Find(u"Scratch"), nullptr);  // not in the catalog's table list
  // The open makes the files, in the temporary folder; the table stays open
  // until the database closes.
  Manager().OpenTableManager(u"", u"Scratch", false);
  const std::vector<std::string> files = Files(Temp, internalNames[3]);
  ASSERT_TRUE(AllExist(files));
  EXPECT_TRUE(NoneExist(Files(Folder, internalNames[3])));
  Manager().Close(true);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(NoneExist(files));
  Manager().Open(TCVLLockType::ltShared);
  EXPECT_EQ(test::CatchCVL([&] { RowCount(u"Scratch"); }).GetErrorCode(), 401);
}

// ---- ALTER TABLE -----------------------------------------------------------------------------------

// Another process holds the table open: EndAlterTable fails at the
// exclusive open lock, the catalog keeps the old definition and the
// statement reports that it did not complete.
TEST_F(TableDDL, AlterFailsAtTheLockWhileAnotherProcessHasTheTableOpen) {
  Create(u"Orders");
  Insert(u"Orders", 1);
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  TChild other([&](TChild& self) {
    test::WithOtherProcessDatabase(configPath, u"Sales", [&](TCVLLocalDatabaseManager& Database) {
      Database.OpenTableManager(u"", u"Orders", false);
      self.Report('O');
      self.AwaitParent();
    });
  });
  ASSERT_EQ(other.AwaitReport(), 'O');
  const uint32_t checkSum = Find(u"Orders")->GetCheckSum();
  const ECVLException error = test::CatchCVL([&] {
    Alter(
        u"Orders", {TCVLAlterState::asColumnsAltered, TCVLAlterState::asColumnAdded},
        [](TCVLBaseTable& Table) { Table.GetColumns().AddColumn(u"Note", kTypeInteger).SetOldPosition(-1); });
  });
  EXPECT_EQ(error.GetErrorCode(), 300);
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  EXPECT_EQ(Status.back(), "The alteration of the table Orders did not complete");
  other.Join();
  Reopen();
  ASSERT_NE(Find(u"Orders"), nullptr);
  EXPECT_EQ(Find(u"Orders")->GetCheckSum(), checkSum);
  EXPECT_EQ(Find(u"Orders")->GetColumns().GetCount(), 2);
  EXPECT_EQ(RowCount(u"Orders"), 1);
}

// ---- ALTER TABLE ------------------------------------------------------------------------------------

// The text column Code becomes an integer: the row whose code is no number
// fails the statement with its conversion error (the log names the row),
// and the table's definition and rows stay as they were.
TEST_F(TableDDL, AlterFailsOnAValueThatCannotBeConvertedAndChangesNothing) {
  Create(u"Orders", [](TCVLBaseTable& Table) { Table.GetColumns().AddColumn(u"Code", kTypeChar, 0, 10); });
  Insert(u"Orders", 1, u"12");
  Insert(u"Orders", 2, u"abc");
  const ECVLException error = test::CatchCVL([&] {
    Alter(u"Orders",
          {TCVLAlterState::asRebuild, TCVLAlterState::asRebuildRows, TCVLAlterState::asColumnsAltered,
           TCVLAlterState::asColumnAltered},
          [](TCVLBaseTable& Table) { Table.GetColumns().GetColumn(2)->SetDataType(kTypeInteger); });
  });
  EXPECT_EQ(error.GetErrorCode(), 1011) << U8(error.GetMessage());
  EXPECT_EQ(Status.back(), "The alteration of the table Orders did not complete");
  int32_t failed = 0;
  for (const std::string& line : Logged)
    failed += line.rfind("The alteration could not complete due to an error with the row 2 (", 0) == 0;
  EXPECT_EQ(failed, 1) << ::testing::PrintToString(Logged);
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  Reopen();
  EXPECT_EQ(Find(u"Orders")->GetColumns().GetColumn(2)->GetDataType(), kTypeChar);
  EXPECT_EQ(Rows(u"Orders"), (std::vector<std::string>{"1,10,12", "2,20,abc"}));
}

// A new required column without a default cannot be filled: the statement
// fails on the first row, which the log names by its key, and the table's
// files and its definition stay as they were.
TEST_F(TableDDL, AlterAddingARequiredColumnToRowsFailsAndChangesNothing) {
  Create(u"Orders", [](TCVLBaseTable& Table) {
    std::unique_ptr<TCVLConstraint> key =
        Table.GetConstraints().NewConstraint(u"OrderKey", kConstraintTypePrimaryKey);
    key->GetConstraintColumns()->AddConstraintColumn(Table.GetColumns().GetColumn(1));
    Table.GetConstraints().Add(key.get());
    std::unique_ptr<TCVLIndex> index = Table.GetIndexes().NewIndex(u"OrderKey", kIndexTypePrimaryKey);
    index->GetColumns().AddIndexColumn(Table.GetColumns().GetColumn(1), false);
    index->SetOwnerConstraintID(key->GetID());
    Table.GetIndexes().Add(index.get());
    key.release()->SetEnforcingIndex(index.release());
  });
  Insert(u"Orders", 1);
  Insert(u"Orders", 2);
  const std::vector<std::string> files = Files(Folder, u"Orders");
  const std::vector<std::string> before{test::ReadDisk(files[0]), test::ReadDisk(files[1])};
  const uint32_t checkSum = Find(u"Orders")->GetCheckSum();
  const ECVLException error = test::CatchCVL([&] {
    Alter(u"Orders",
          {TCVLAlterState::asRebuild, TCVLAlterState::asRebuildRows, TCVLAlterState::asColumnsAltered,
           TCVLAlterState::asColumnAdded},
          [](TCVLBaseTable& Table) {
            TCVLColumn& note = Table.GetColumns().AddColumn(u"Note", kTypeInteger);
            note.SetID(10);
            note.SetRequired(true);
            note.SetOldPosition(-1);
          });
  });
  EXPECT_EQ(error.GetErrorCode(), 1004);
  EXPECT_EQ(U8(error.GetErrorMsg()), "The column Note in the table Orders cannot be NULL");
  EXPECT_NE(
      std::find(Logged.begin(), Logged.end(),
                "The alteration could not complete due to an error with the row 10 (The column Note in the "
                "table Orders cannot be NULL)"),
      Logged.end())
      << ::testing::PrintToString(Logged);
  EXPECT_EQ(Status.back(), "The alteration of the table Orders did not complete");
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
  EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
  EXPECT_TRUE(NoneExist(Files(Folder, CopyName)));
  EXPECT_EQ((std::vector<std::string>{test::ReadDisk(files[0]), test::ReadDisk(files[1])}), before);
  Reopen();
  EXPECT_EQ(Find(u"Orders")->GetColumns().GetCount(), 2);
  EXPECT_EQ(Find(u"Orders")->GetCheckSum(), checkSum);
  EXPECT_EQ(Rows(u"Orders"), (std::vector<std::string>{"1,10", "2,20"}));
}

// A write fails while the alteration is committed. The catalog's, once
// the table's files were rebuilt or checked in place: the error goes on and
// the table opens with its old definition (an identity restart included)
// and its rows, also after a reopen. The table's own files', once the
// catalog was written: their commit is whole in the database's journal,
// which the next read or open writes, so the alteration stands and is
// reported done.
TEST_F(TableDDL, AnAlterationWhoseCommitFailsLeavesTheTableWhole) {
  Create(u"Orders", [](TCVLBaseTable& Table) {
    Table.GetColumns().AddColumn(u"Code", kTypeChar, 0, 10);
    TCVLColumn& number = Table.GetColumns().AddColumn(u"No", kTypeInteger);
    number.SetIdentity(true);
    number.SetSeedValue(1);
  });
  Insert(u"Orders", 1, u"12");
  Insert(u"Orders", 2, u"34");
  const std::vector<std::string> rows{"1,10,12,2", "2,20,34,3"};
  ASSERT_EQ(Rows(u"Orders"), rows);
  const std::string catalogWrite = ".CVLCat.Tmp";
  const std::string tableWrite = Files(Folder, u"Orders")[0];
  using S = TCVLAlterState;
  struct TCase {
    std::string Name;
    TCVLAlterStates States;
    std::function<void(TCVLBaseTable&)> Change;
    std::string FailedWrite;
    std::vector<std::string> RowsAfter;  ///< empty: the table as it was
  };
  const TCase cases[] = {
      {"rebuilt, catalog",
       {S::asRebuild, S::asRebuildRows, S::asColumnsAltered, S::asColumnAltered},
       [](TCVLBaseTable& Table) { Table.GetColumns().GetColumn(2)->SetDataType(kTypeInteger); },
       catalogWrite,
       {}},
      {"identity restarted in place, catalog",
       {S::asColumnsAltered, S::asColumnAltered, S::asIdentityColumnsAltered},
       [](TCVLBaseTable& Table) {
         TCVLColumn& number = *Table.GetColumns().GetColumn(3);
         number.SetSeedValue(100);
         number.SetAlterRestartIdentity(true);
       },
       catalogWrite,
       {}},
      {"rebuilt, table files",
       {S::asRebuild, S::asRebuildRows, S::asColumnsAltered, S::asColumnAltered},
       [](TCVLBaseTable& Table) { Table.GetColumns().GetColumn(2)->SetDataType(kTypeInteger); },
       tableWrite,
       {"1,10,12,2", "2,20,34,3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t checkSum = Find(u"Orders")->GetCheckSum();
    Manager().GetTableManagers().CloseAll();
    Faults->FailFirstWriteTo(c.FailedWrite);
    if (c.RowsAfter.empty()) {
      EXPECT_THROW(Alter(u"Orders", c.States, c.Change), ECVLException);
      EXPECT_EQ(Status.back(), "The alteration of the table Orders did not complete");
    } else {
      // The table files' write failed after their journal was whole: the
      // commit is decided, and the alteration with it.
      Alter(u"Orders", c.States, c.Change);
      EXPECT_EQ(Status.back(), "The table Orders was altered successfully");
    }
    EXPECT_TRUE(Faults->GetFired());
    EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
    EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
    if (c.RowsAfter.empty()) {
      EXPECT_EQ(Rows(u"Orders"), rows);
    }
    Reopen();
    if (c.RowsAfter.empty()) {
      EXPECT_EQ(Find(u"Orders")->GetCheckSum(), checkSum);
      EXPECT_EQ(Find(u"Orders")->GetColumns().GetColumn(2)->GetDataType(), kTypeChar);
      EXPECT_EQ(Rows(u"Orders"), rows);
    } else {
      EXPECT_EQ(Find(u"Orders")->GetColumns().GetColumn(2)->GetDataType(), kTypeInteger);
      EXPECT_EQ(Rows(u"Orders"), c.RowsAfter);
    }
  }
  // The identity goes on from where it was.
  Insert(u"Orders", 3);
  EXPECT_EQ(Rows(u"Orders").back(), "3,30,NULL,4");
}

// A session temporary table whose files cannot be opened to take the new
// checksum after a rebuild: its definition, which no catalog file holds, is
// the old one again.
TEST_F(TableDDL, AFailedAlterationOfATemporaryTableKeepsItsDefinition) {
  TCVLBaseTable* scratch = Manager().BeginCreateTemporaryTable(u"Scratch", true);
  scratch->CreateSystemColumns();
  scratch->GetColumns().AddColumn(u"Amount", kTypeInteger);
  scratch->GetColumns().AddColumn(u"Code", kTypeChar, 0, 10);
  for (int32_t i = 0; i < scratch->GetColumns().GetCount(); ++i)
    scratch->GetColumns().GetColumn(i)->SetID(i + 1);
  scratch->GetColumns().SetupColumnInformation();
  Manager().EndCreateTemporaryTable(*scratch);
  const uint32_t checkSum = scratch->GetCheckSum();
  // Its files are made anew at each open: the rebuild's open goes through,
  // the one that gives them the new checksum fails.
  const std::string rowFile = Files(Temp, scratch->GetInternalName())[0];
  Faults->FailFirstWriteTo(rowFile, rowFile);
  EXPECT_THROW(
      Alter(u"Scratch",
            {TCVLAlterState::asRebuild, TCVLAlterState::asRebuildRows, TCVLAlterState::asColumnsAltered,
             TCVLAlterState::asColumnAltered},
            [](TCVLBaseTable& Table) { Table.GetColumns().GetColumn(2)->SetDataType(kTypeInteger); }),
      ECVLException);
  EXPECT_TRUE(Faults->GetFired());
  EXPECT_EQ(Status.back(), "The alteration of the temporary table Scratch did not complete");
  ASSERT_EQ(Schema().GetTemporaryTables().GetCount(), 1);
  EXPECT_EQ(Schema().GetTemporaryTables().GetTable(0), scratch);
  EXPECT_EQ(scratch->GetColumns().GetColumn(2)->GetDataType(), kTypeChar);
  EXPECT_EQ(scratch->GetCheckSum(), checkSum);
  EXPECT_EQ(RowCount(u"Scratch"), 0) << "the table opens";
}

// ---- GRANT, REVOKE and EMPTY TABLE ------------------------------------------------------------------

TEST_F(TableDDL, EmptyTableDeletesEveryRow) {
  Create(u"Orders");
  Insert(u"Orders", 1);
  Insert(u"Orders", 2);
  Manager().EmptyTable(u"Orders", false);
  EXPECT_EQ(Status.back(), "The table Orders was emptied successfully");
  EXPECT_EQ(RowCount(u"Orders"), 0);
}

TEST_F(TableDDL, GrantAndEmptyIgnoringConstraintsNeedAnAdministrator) {
  Create(u"Orders");
  Session->GetConfigManager()->BeginUpdate();
  auto bobUser = std::make_unique<TCVLUser>(Session->GetConfig());
  bobUser->SetName(u"Bob");
  bobUser->SetPassword(u"Bob pw");
  bobUser->SetLockSlot(Session->GetConfig()->GetNewUserLockSlot());
  Session->GetConfig()->GetUsers()->Add(bobUser.get());
  TCVLUser* bob = bobUser.release();
  Session->GetConfigManager()->EndUpdate();

  Manager().GrantPrivilege(u"Bob", u"Orders", TCVLPrivilegedCatalogObjectType::otTable, kPrivilegeAll);
  TCVLBaseTable& orders = *Find(u"Orders");
  for (int32_t privilege = kPrivilegeSelect; privilege <= kPrivilegeDrop; ++privilege)
    EXPECT_TRUE(orders.CheckPrivilege(bob, privilege)) << privilege;
  EXPECT_EQ(Status.back(), "The privilege All was granted successfully on the table Orders");

  auto session = Local.NewSession();
  session->Open(u"Tests", u"Bob", u"");
  session->Login(u"Bob", u"Bob pw");
  auto* sales =
      static_cast<TCVLDatabaseContainer*>(session->GetConfig()->GetDatabases().FindByName(u"Sales", true));
  auto& database = static_cast<TCVLLocalDatabaseManager&>(session->GetDatabaseManager(*sales));
  database.Open(TCVLLockType::ltShared);
  struct TCase {
    std::function<void()> Statement;
    std::string Text;
  };
  const TCase cases[] = {
      {[&] { database.GrantPrivilege(u"Bob", u"Orders", TCVLPrivilegedCatalogObjectType::otTable, 0); },
       "Administrator privileges are required to perform this operation (GRANT Select ON Orders TO Bob)"},
      {[&] { database.RevokePrivilege(u"Bob", u"Orders", TCVLPrivilegedCatalogObjectType::otTable, 11); },
       "Administrator privileges are required to perform this operation (REVOKE All ON Orders FROM Bob)"},
      {[&] { database.EmptyTable(u"Orders", true); },
       "Administrator privileges are required to perform this operation (EMPTY TABLE Orders)"},
  };
  for (const TCase& c : cases) {
    const ECVLException error = test::CatchCVL(c.Statement);
    EXPECT_EQ(error.GetErrorCode(), 502) << c.Text;
    EXPECT_EQ(U8(error.GetErrorMsg()), c.Text);
  }
  database.Close(true);

  Manager().RevokePrivilege(u"Bob", u"Orders", TCVLPrivilegedCatalogObjectType::otTable, kPrivilegeAll);
  for (int32_t privilege = kPrivilegeSelect; privilege <= kPrivilegeDrop; ++privilege)
    EXPECT_FALSE(Find(u"Orders")->CheckPrivilege(bob, privilege)) << privilege;
  EXPECT_EQ(test::CatchCVL([&] {
              Manager().GrantPrivilege(u"Nobody", u"Orders", TCVLPrivilegedCatalogObjectType::otTable, 0);
            }).GetErrorCode(),
            401);
  EXPECT_FALSE(Manager().GetCatalogManager().GetUpdating());
}

}  // namespace
}  // namespace cvl
