// The database statements of the local session: CREATE DATABASE leaves the
// disk alone until the first open, ALTER DATABASE refuses the Configuration
// database and a move that would leave the tables behind, DROP DATABASE
// with and without the contents, RENAME keeps the files, OPEN finds only
// what the user may see, and ALTER and DROP refuse a database this
// session has open.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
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
using test::CatchCVL;
using test::TLocalEngine;
using test::U8;

class DatabaseStatements : public ::testing::Test {
 protected:
  DatabaseStatements() : Session(Local.AdminSession()) {
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
  }
  ~DatabaseStatements() override {
    Session->Logout();
    Session->Close();
  }

  std::u16string PathOf(const std::string& Name) { return UTF8ToUTF16(Local.Folder.Bytes(Name)); }
  std::string CatalogFile(const std::string& Folder) {
    const TCVLEngineManagerSettings& settings = Session->GetSettings();
    return Local.Folder.Bytes(Folder) + "/" + U8(settings.GetCatalogName() + settings.GetCatalogExtension());
  }

  /// CREATE DATABASE Name in the folder Folder, as the evaluator runs it.
  void Create(const std::u16string& Name, const std::string& Folder) {
    TCVLDatabaseContainer* database = Session->BeginCreateDatabase(Name);
    try {
      database->SetPath(PathOf(Folder));
      Session->EndCreateDatabase(*database);
    } catch (...) {
      Session->CancelCreateDatabase(database);
      throw;
    }
  }

  /// ALTER DATABASE Name: Change fills the wanted definition.
  template <typename F>
  void Alter(const std::u16string& Name, F&& Change) {
    TCVLDatabaseContainer* existing = Session->BeginAlterDatabase(Name);
    TCVLDatabaseContainer* wanted = nullptr;
    try {
      wanted = static_cast<TCVLDatabaseContainer*>(Session->GetConfig()->GetDatabases().CreateObject());
      wanted->Assign(*existing, true);
      Change(*wanted);
      Session->EndAlterDatabase(*existing, wanted);
    } catch (...) {
      Session->CancelAlterDatabase(existing, wanted);
      throw;
    }
    EXPECT_EQ(wanted, nullptr);
  }

  TCVLDatabaseContainer* Find(const std::u16string& Name) {
    return static_cast<TCVLDatabaseContainer*>(Session->GetConfig()->GetDatabases().FindByName(Name, false));
  }

  TCVLLocalDatabaseManager& Open(const std::u16string& Name) {
    return static_cast<TCVLLocalDatabaseManager&>(*Session->OpenDatabase(Name, TCVLLockType::ltShared));
  }
  void Close(TCVLLocalDatabaseManager& Manager) {
    TCVLDatabaseManager* manager = &Manager;
    Session->CloseDatabase(manager);
    EXPECT_EQ(manager, nullptr);
  }

  /// Opens Name, adds the table Orders with Rows rows, closes it again.
  void FillOrders(const std::u16string& Name, int32_t Rows) {
    TCVLLocalDatabaseManager& manager = Open(Name);
    test::AddTestTable(manager, *Session, u"Orders");
    auto& table = static_cast<TCVLTableManager&>(manager.OpenTableManager(u"", u"Orders", false));
    for (int32_t id = 1; id <= Rows; ++id) {
      std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
      TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
      values.SetRow(row.get());
      values.GetItem(0)->SetAsInteger(id);
      values.GetItem(1)->SetAsInteger(id * 10);
      int32_t number = 0, version = 0, counter = 0;
      EXPECT_TRUE(table.Insert(values, number, version, counter, false));
    }
    table.Close(false, true, true);
    Close(manager);
  }

  /// The rows of Orders in Name as a fresh open reads them (-1: no table).
  int32_t OrdersRows(const std::u16string& Name) {
    TCVLLocalDatabaseManager& manager = Open(Name);
    int32_t rows = -1;
    if (manager.GetCatalog().GetDefaultSchema().GetTables().FindByName(u"Orders", false) != nullptr) {
      TCVLVirtualTableManager& table = manager.OpenTableManager(u"", u"Orders", false);
      rows = table.GetRowCount();
      table.Close(false, true, true);
    }
    Close(manager);
    return rows;
  }

  /// A session of the user Clerk, who is no administrator and has no
  /// privilege on any database.
  std::unique_ptr<test::TTestLocalSession> ClerkSession() {
    Session->GetConfigManager()->BeginUpdate();
    auto clerk = std::make_unique<TCVLUser>(Session->GetConfig());
    clerk->SetName(u"Clerk");
    clerk->SetPassword(u"Clerk pw");
    clerk->SetLockSlot(Session->GetConfig()->GetNewUserLockSlot());
    Session->GetConfig()->GetUsers()->Add(clerk.release());
    Session->GetConfigManager()->EndUpdate();
    auto session = Local.NewSession();
    session->Open(u"Tests", u"Clerk", u"");
    session->Login(u"Clerk", u"Clerk pw");
    return session;
  }

  bool Failed() const {
    return !Status.empty() && Status.back().find("did not complete") != std::string::npos;
  }

  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  std::vector<std::string> Status;
};

// ---- CREATE and OPEN ----------------------------------------------------------------------------------

TEST_F(DatabaseStatements, CreateWritesNoFileAndTheFirstOpenCreatesTheFolderWithItsWarning) {
  Create(u"Sales", "Sales");
  EXPECT_FALSE(fs::exists(Local.Folder.Bytes("Sales")));
  ASSERT_EQ(Status.size(), 2u);
  EXPECT_EQ(Find(u"Sales")->GetOwnerName(), u"Administrator");

  // A second session reads the definition from the configuration file.
  auto other = Local.AdminSession(u"Other");
  TCVLLocalDatabaseManager& manager =
      static_cast<TCVLLocalDatabaseManager&>(*other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  EXPECT_TRUE(fs::exists(CatalogFile("Sales")));
  size_t warnings = 0;
  for (const test::TLogged& event : test::ReadLog(*other))
    if (event.Category == kLogWarning && event.FunctionCode == 33 &&
        event.Description.find(u"The database path ") == 0 &&
        event.Description.find(u"was not present on disk and was automatically created") !=
            std::u16string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 1u);
  TCVLDatabaseManager* open = &manager;
  other->CloseDatabase(open);
  EXPECT_EQ(open, nullptr);
  EXPECT_FALSE(manager.GetOpened()) << "the manager stays in the cache, closed";
  other->Logout();
  other->Close();
}

TEST_F(DatabaseStatements, CancelledCreateLeavesNoDefinition) {
  TCVLDatabaseContainer* database = Session->BeginCreateDatabase(u"Sales");
  Session->CancelCreateDatabase(database);
  EXPECT_EQ(database, nullptr);
  EXPECT_EQ(Find(u"Sales"), nullptr);
  EXPECT_TRUE(Failed());
  EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
}

TEST_F(DatabaseStatements, OpenOfADatabaseTheUserCannotSeeSaysItDoesNotExist) {
  Create(u"Sales", "Sales");
  auto session = ClerkSession();

  const int32_t managers = session->CreatedDatabaseManagers;
  const ECVLException error = CatchCVL([&] { session->OpenDatabase(u"Sales", TCVLLockType::ltShared); });
  EXPECT_EQ(error.GetErrorCode(), 401);
  EXPECT_EQ(error.GetErrorMsg(), u"The database Sales does not exist");
  EXPECT_EQ(session->CreatedDatabaseManagers, managers) << "no manager was made for it";
  EXPECT_FALSE(fs::exists(Local.Folder.Bytes("Sales"))) << "nothing was opened";
  bool logged = false;
  for (const test::TLogged& event : test::ReadLog(*session))
    logged |= event.Category == kLogError && event.FunctionCode == 33 && event.ErrorCode == 401;
  EXPECT_TRUE(logged);
  session->Logout();
  session->Close();
}

// ---- ALTER ----------------------------------------------------------------------------------------------

TEST_F(DatabaseStatements, AlterOfTheConfigurationDatabaseIsRefusedEvenForSystem) {
  for (const bool system : {false, true}) {
    if (system) {
      Session->PushCurrentUser();
      Session->SetCurrentUser(Session->GetConfig()->GetSystemUser());
    }
    Status.clear();
    const ECVLException error =
        CatchCVL([&] { Alter(u"Configuration", [](TCVLDatabaseContainer& D) { D.SetDescription(u"x"); }); });
    EXPECT_EQ(error.GetErrorCode(), 200) << system;
    EXPECT_TRUE(Failed()) << system;
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating()) << system;
    if (system) Session->PopCurrentUser();
  }
  // DROP and RENAME of a system database are the System user's alone.
  EXPECT_EQ(CatchCVL([&] { Session->DropDatabase(u"Configuration", true); }).GetErrorCode(), 200);
  EXPECT_EQ(CatchCVL([&] { Session->RenameDatabase(u"Configuration", u"Other"); }).GetErrorCode(), 200);
  EXPECT_NE(Find(u"Configuration"), nullptr);
}

TEST_F(DatabaseStatements, AlterOfADatabaseNotOnDiskChangesOnlyTheConfiguration) {
  Create(u"Sales", "Sales");
  Alter(u"Sales", [&](TCVLDatabaseContainer& D) { D.SetPath(PathOf("Elsewhere")); });
  EXPECT_EQ(Find(u"Sales")->GetPath(), PathOf("Elsewhere"));
  EXPECT_FALSE(fs::exists(Local.Folder.Bytes("Sales")));
  EXPECT_FALSE(fs::exists(Local.Folder.Bytes("Elsewhere")));
  EXPECT_EQ(OrdersRows(u"Sales"), -1);
  EXPECT_TRUE(fs::exists(CatalogFile("Elsewhere"))) << "the next open uses the new path";
}

// A new location takes only the catalog: a database with tables keeps its
// place, so that its rows are never left behind.
TEST_F(DatabaseStatements, AlterOfThePathOfADatabaseWithTablesIsRefusedAndTheRowsStayReachable) {
  Create(u"Sales", "Sales");
  FillOrders(u"Sales", 3);
  const ECVLException error =
      CatchCVL([&] { Alter(u"Sales", [&](TCVLDatabaseContainer& D) { D.SetPath(PathOf("Moved")); }); });
  EXPECT_EQ(error.GetErrorCode(), 402);
  EXPECT_NE(error.GetErrorMsg().find(u"holds tables"), std::u16string::npos) << U8(error.GetErrorMsg());
  EXPECT_TRUE(Failed());
  EXPECT_EQ(Find(u"Sales")->GetPath(), PathOf("Sales")) << "the configuration was re-read";
  EXPECT_FALSE(fs::exists(Local.Folder.Bytes("Moved")));
  EXPECT_EQ(OrdersRows(u"Sales"), 3);
  // A second session sees the same.
  auto other = Local.AdminSession(u"Other");
  auto* database =
      static_cast<TCVLDatabaseContainer*>(other->GetConfig()->GetDatabases().FindByName(u"Sales", true));
  EXPECT_EQ(database->GetPath(), PathOf("Sales"));
  other->Logout();
  other->Close();
}

TEST_F(DatabaseStatements, AlterOfThePathOfAnEmptyDatabaseWritesItsCatalogAtTheNewPlace) {
  Create(u"Sales", "Sales");
  Close(Open(u"Sales"));
  Alter(u"Sales", [&](TCVLDatabaseContainer& D) { D.SetPath(PathOf("Moved")); });
  EXPECT_TRUE(fs::exists(CatalogFile("Moved")));
  EXPECT_TRUE(fs::exists(CatalogFile("Sales"))) << "the old folder is left as it was";
  EXPECT_EQ(Find(u"Sales")->GetPath(), PathOf("Moved"));
  FillOrders(u"Sales", 2);
  EXPECT_TRUE(
      fs::exists(Local.Folder.Bytes("Moved") + "/Orders" + U8(Session->GetSettings().GetRowExtension())));
  EXPECT_EQ(OrdersRows(u"Sales"), 2);
}

TEST_F(DatabaseStatements, AlterOfTheCatalogEncryptionRewritesTheCatalogAndKeepsTheTables) {
  Create(u"Sales", "Sales");
  FillOrders(u"Sales", 2);
  const std::string plain = test::ReadDisk(CatalogFile("Sales"));
  Alter(u"Sales", [](TCVLDatabaseContainer& D) { D.SetEncryptedCatalog(true); });
  EXPECT_TRUE(Find(u"Sales")->GetEncryptedCatalog());
  EXPECT_NE(test::ReadDisk(CatalogFile("Sales")), plain);
  EXPECT_EQ(OrdersRows(u"Sales"), 2);
}

// ---- DROP and RENAME ----------------------------------------------------------------------------------

TEST_F(DatabaseStatements, DropKeepingTheContentsRemovesOnlyTheDefinition) {
  Create(u"Sales", "Sales");
  FillOrders(u"Sales", 1);
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(Local.Folder.Bytes("Sales")))
    before.push_back(entry.path());
  Status.clear();
  Session->DropDatabase(u"Sales", true);
  EXPECT_EQ(Find(u"Sales"), nullptr);
  ASSERT_EQ(Status.size(), 2u);
  EXPECT_FALSE(Failed());
  for (const std::string& name : before) EXPECT_TRUE(fs::exists(name)) << name;
}

TEST_F(DatabaseStatements, DropWithTheContentsLeavesOnlyTheCatalogsBackupCopy) {
  Create(u"Sales", "Sales");
  FillOrders(u"Sales", 1);
  Session->DropDatabase(u"Sales", false);
  EXPECT_EQ(Find(u"Sales"), nullptr);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Local.Folder.Bytes("Sales")))
    left.push_back(entry.path().filename());
  const TCVLEngineManagerSettings& settings = Session->GetSettings();
  EXPECT_EQ(left, std::vector<std::string>{U8(settings.GetCatalogName() + settings.GetCatalogExtension() +
                                              settings.GetCopyExtension())});
}

TEST_F(DatabaseStatements, RenameKeepsTheFolderAndItsFiles) {
  Create(u"Sales", "Sales");
  FillOrders(u"Sales", 2);
  Session->RenameDatabase(u"Sales", u"Shop");
  EXPECT_EQ(Find(u"Sales"), nullptr);
  EXPECT_EQ(Find(u"Shop")->GetPath(), PathOf("Sales"));
  EXPECT_EQ(OrdersRows(u"Shop"), 2);
  Create(u"Other", "Other");
  EXPECT_NE(CatchCVL([&] { Session->RenameDatabase(u"Other", u"Shop"); }).GetErrorCode(), 0);
  EXPECT_TRUE(Failed());
}

// DROP DATABASE waits for the database's exclusive lock: while another
// process has the database open, nothing of it is deleted.
TEST_F(DatabaseStatements, DropOfADatabaseAnotherProcessHasOpenDeletesNothing) {
  Create(u"Sales", "Sales");
  FillOrders(u"Sales", 2);
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(Local.Folder.Bytes("Sales")))
    before.push_back(entry.path());
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  test::TChild other([&](test::TChild& self) {
    TCVLEngineManager engine;
    engine.GetSettings().SetConfigPath(configPath);
    engine.Open();
    test::TTestLocalSession admin(engine);
    admin.Open(u"Other", u"Other", u"");
    admin.Login(u"Administrator", u"Admin pw");
    admin.OpenDatabase(u"Sales", TCVLLockType::ltShared);
    self.Report('O');
    self.AwaitParent();
  });
  ASSERT_EQ(other.AwaitReport(), 'O');
  EXPECT_NE(CatchCVL([&] { Session->DropDatabase(u"Sales", false); }).GetErrorCode(), 0);
  EXPECT_TRUE(Failed());
  EXPECT_NE(Find(u"Sales"), nullptr);
  for (const std::string& name : before) EXPECT_TRUE(fs::exists(name)) << name;
  EXPECT_EQ(other.Join(), 0);
  EXPECT_EQ(OrdersRows(u"Sales"), 2);
}

// The statements free the session's manager at their end; one that the
// session still uses must not go from under it.
TEST_F(DatabaseStatements, AlterAndDropRefuseADatabaseThisSessionHasOpen) {
  Create(u"Sales", "Sales");
  TCVLLocalDatabaseManager& manager = Open(u"Sales");
  EXPECT_EQ(CatchCVL([&] {
              Alter(u"Sales", [](TCVLDatabaseContainer& D) { D.SetDescription(u"x"); });
            }).GetErrorCode(),
            408);
  EXPECT_EQ(CatchCVL([&] { Session->DropDatabase(u"Sales", false); }).GetErrorCode(), 408);
  EXPECT_TRUE(manager.GetOpened());
  EXPECT_NE(Find(u"Sales"), nullptr);
  Close(manager);
  Alter(u"Sales", [](TCVLDatabaseContainer& D) { D.SetDescription(u"Orders and invoices"); });
  EXPECT_EQ(Find(u"Sales")->GetDescription(), u"Orders and invoices");
}

TEST_F(DatabaseStatements, StatementsNeedAnAdministrator) {
  auto session = ClerkSession();
  EXPECT_EQ(CatchCVL([&] { session->BeginCreateDatabase(u"Sales"); }).GetErrorCode(), 502);
  EXPECT_EQ(CatchCVL([&] { session->DropDatabase(u"Configuration", true); }).GetErrorCode(), 502);
  EXPECT_FALSE(session->GetConfigManager()->GetUpdating());
  session->Logout();
  session->Close();
}

}  // namespace
}  // namespace cvl
