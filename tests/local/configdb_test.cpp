// The Configuration database of a local session: its 29 tables in order,
// who sees which rows, when a table is filled again (a change of this
// session, of another process, of the user; nothing when nothing changed),
// and the columns that never show a secret.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvldatatypes.h"
#include "config/cvlinfotables.h"
#include "config/cvlmodules.h"
#include "config/cvlschema.h"
#include "config/cvlstores.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "foundation/cvlvalue.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstorestmts.h"
#include "local_support.h"
#include "storage/cvllogmgr.h"
#include "store_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::AddUser;
using test::kNull;
using test::TConfigTables;

using test::TChild;
using test::TLocalEngine;
using test::TTestLocalSession;

// Checks what a local session's Configuration database shows by changing something and then
// reading its tables back. Most cases share a fixture with an administrator session and a
// TConfigTables reader on it, whose Check, Rows and Column calls report whether a table was filled
// and with what. Cases about visibility log Bob in on the same engine and give his session a
// reader of its own. Changes to the configuration object run between BeginUpdate and EndUpdate,
// and a table's GetTableLoaded mark tells whether its rows still count as current.
bool Contains(const std::vector<std::u16string>& Values, const std::u16string& Value) {
  return std::find(Values.begin(), Values.end(), Value) != Values.end();
}

/// Adds a role through the configuration file, granted to Grantee when
/// given.
void AddRole(TCVLLocalSessionManager& Session, const std::u16string& Name, TCVLUser* Grantee = nullptr) {
  Session.GetConfigManager()->BeginUpdate();
  auto role = std::make_unique<TCVLRole>(Session.GetConfig());
  role->SetName(Name);
  // The unique_ptr still owns the role during Add, so a throw there frees it. Ownership is given
  // up on the next line, and the grant then has to use the raw pointer because role is empty by
  // that time.
  Session.GetConfig()->GetRoles()->Add(role.get());
  TCVLRole* added = role.release();
  if (Grantee != nullptr) Grantee->GrantRole(nullptr, added);
  Session.GetConfigManager()->EndUpdate();
}

/// Adds the database "Sales" and the remote store "Remote", Select on
/// both granted to Grantee.
void AddSalesAndRemote(TCVLLocalSessionManager& Session, TCVLUser& Grantee) {
  TCVLConfig& config = *Session.GetConfig();
  // One update covers both objects and their grants, so the configuration moves from having
  // neither to having both in a single step.
  Session.GetConfigManager()->BeginUpdate();
  std::unique_ptr<TCVLConfigObject> database(config.GetDatabases().GetNewObject(Session.GetCurrentUser()));
  auto& sales = static_cast<TCVLDatabaseContainer&>(*database);
  sales.SetName(u"Sales");
  sales.SetPath(u"/data/Sales");
  // The pointer is given up in the call itself. The reference sales stays usable afterwards
  // because it refers to the object, not to the unique_ptr.
  config.GetDatabases().Add(database.release());
  sales.GrantPrivilege(nullptr, &Grantee, 0);
  std::unique_ptr<TCVLConfigObject> store(config.GetStores().GetNewObject(Session.GetCurrentUser()));
  auto& remote = static_cast<TCVLStore&>(*store);
  remote.SetName(u"Remote");
  remote.SetStoreType(kStoreTypeRemote);
  remote.SetHostName(u"backup.example");
  remote.SetUserName(u"copier");
  // Both secrets are given real values. With nothing set, a null in the Password or
  // EncryptionPassword column would not show that the column hides anything.
  remote.SetPassword(u"store secret");
  remote.SetEncrypted(true);
  remote.SetEncryptionPassword(u"wire secret");
  config.GetStores().Add(store.release());
  remote.GrantPrivilege(nullptr, &Grantee, 0);
  Session.GetConfigManager()->EndUpdate();
}

class ConfigurationDatabase : public ::testing::Test {
 protected:
  ConfigurationDatabase() : Session(Local.AdminSession()), Tables(*Session) {}
  // The order of these three members matters. Session is made from Local and Tables from *Session,
  // members are built in order of declaration, and they are destroyed in reverse, so the reader
  // goes first and the engine last.
  TLocalEngine Local;
  std::unique_ptr<TTestLocalSession> Session;
  TConfigTables Tables;
};

TEST_F(ConfigurationDatabase, TheTwentyNineTablesInTheirOrderWithTheirFlags) {
  // The position in this list is part of the check: the load method is the index plus one, so
  // DataTypes at 0 has 1 and StorePrivileges at 28 has 29. A table inserted in the middle shifts
  // the number of each table after it.
  const std::vector<std::u16string> names{u"DataTypes",
                                          u"Collations",
                                          u"Modules",
                                          u"TextFilters",
                                          u"WordGenerators",
                                          u"Migrators",
                                          u"MigratorParams",
                                          u"MigratorTables",
                                          u"MigratorViews",
                                          u"MigratorFunctions",
                                          u"MigratorProcedures",
                                          u"FileIOStatistics",
                                          u"SessionStatistics",
                                          u"LogEvents",
                                          u"LoggedStatements",
                                          u"Backups",
                                          u"ServerSessions",
                                          u"ServerSessionLocks",
                                          u"ServerSessionStatistics",
                                          u"Updates",
                                          u"Users",
                                          u"Roles",
                                          u"UserRoles",
                                          u"Databases",
                                          u"DatabasePrivileges",
                                          u"Jobs",
                                          u"Stores",
                                          u"Files",
                                          u"StorePrivileges"};
  // These ten are filled at each check, whether or not the configuration changed. LogEvents is not
  // one of them, although its rows come from the log.
  const std::vector<std::u16string> alwaysLoaded{
      u"FileIOStatistics",   u"SessionStatistics",       u"LoggedStatements", u"Backups", u"ServerSessions",
      u"ServerSessionLocks", u"ServerSessionStatistics", u"Updates",          u"Jobs",    u"Files"};
  TCVLBaseTables& tables =
      Session->GetConfig()->GetConfigDatabase()->GetCatalog()->GetDefaultSchema().GetTables();
  // A wrong count has to stop the case here, because the loop below asks for tables by index up to
  // 28.
  ASSERT_EQ(tables.GetCount(), 29);
  for (int32_t i = 0; i < 29; ++i) {
    TCVLBaseTable& table = *tables.GetTable(i);
    const std::u16string& name = names[static_cast<size_t>(i)];
    SCOPED_TRACE(test::U8(name));
    EXPECT_EQ(table.GetName(), name);
    EXPECT_EQ(table.GetInternalName(), name);
    EXPECT_EQ(table.GetTableLoadMethod(), i + 1);
    EXPECT_TRUE(table.GetSystemObject() && table.GetReadOnly() && table.GetDynamicCreation());
    EXPECT_NE(table.GetLockSlot(), 0);
    // The tables exist after login but hold no rows yet. The loop has to run before the reader is
    // used, since a fill sets this mark.
    EXPECT_FALSE(table.GetTableLoaded());
    EXPECT_EQ(table.GetAlwaysLoadTable(), Contains(alwaysLoaded, name));
    // Jobs is the one table where the two flags differ: it is filled each time, yet its load does
    // not count as a non-catalog one. For the other nine both are true.
    EXPECT_EQ(table.GetNonCatalogTableLoad(), Contains(alwaysLoaded, name) && name != u"Jobs");
  }
  // The columns arrive at the first lookup: the row ID, then the list's.
  TCVLBaseTable& users = Tables.Table(u"Users");
  // Eight is the row ID plus seven columns of the list. Index 0 is the row ID, so the list starts
  // at 1 and Password, its second column, is at 2.
  ASSERT_EQ(users.GetColumns().GetCount(), 8);
  EXPECT_EQ(users.GetColumns().GetColumn(0)->GetName(), u"__RowID");
  EXPECT_EQ(users.GetColumns().GetColumn(2)->GetName(), u"Password");
  EXPECT_EQ(users.GetMaxRowBufferSize(), 4096);
  // The built-in lists arrive whole.
  EXPECT_EQ(Tables.Rows(u"DataTypes"), Session->GetConfig()->GetDataTypes().GetCount());
  EXPECT_EQ(Tables.Rows(u"Collations"), Session->GetConfig()->GetCollations()->GetCount());
}

TEST_F(ConfigurationDatabase, AnUnchangedConfigurationRefillsNothingAndAChangeOfThisSessionShows) {
  // Check returns true when the call filled the table and false when the rows were kept. Here that
  // gives true for the first fill, false twice while nothing changes, and true again after
  // AddUser.
  EXPECT_TRUE(Tables.Check(u"Users"));
  EXPECT_EQ(Tables.Column(u"Users", u"Name"), (std::vector<std::u16string>{u"System", u"Administrator"}));
  EXPECT_FALSE(Tables.Check(u"Users"));
  EXPECT_FALSE(Tables.Check(u"Users"));
  AddUser(*Session, u"Bob");
  EXPECT_TRUE(Tables.Check(u"Users"));
  EXPECT_TRUE(Contains(Tables.Column(u"Users", u"Name"), u"Bob"));
  // Tables shown from the engine's running state are filled at every check.
  EXPECT_TRUE(Tables.Check(u"Jobs"));
  // Nothing happens between the two calls, yet the second is true as well, where Users gave false.
  EXPECT_TRUE(Tables.Check(u"Jobs"));
}

TEST_F(ConfigurationDatabase, ARoleCreatedByAnotherProcessShowsAtTheNextOpen) {
  // This read fills Roles, and the false Check after it proves the rows are current. Without that
  // baseline, the true Check further down could be no more than the first fill.
  EXPECT_FALSE(Contains(Tables.Column(u"Roles", u"Name"), u"Auditors"));
  EXPECT_FALSE(Tables.Check(u"Roles"));
  const std::u16string folder = UTF8ToUTF16(Local.Folder.Path());
  // The role is added in a separate process, so this session can learn of it only through the
  // configuration stored in the shared folder, not through anything in its own memory.
  TChild other([&](TChild&) {
    test::WithOtherProcessAdmin(folder, [](TTestLocalSession& Admin) { AddRole(Admin, u"Auditors"); });
  });
  // Join has to come before the next Check, as the role is certain to be there only once the child
  // has ended. A child that failed stops the case, since the later expectations would mean
  // nothing.
  ASSERT_EQ(other.Join(), 0);
  EXPECT_TRUE(Tables.Check(u"Roles"));
  EXPECT_TRUE(Contains(Tables.Column(u"Roles", u"Name"), u"Auditors"));
}

TEST_F(ConfigurationDatabase, OpeningATableThroughTheDatabaseFillsItWhenItMust) {
  // A dynamic_cast to a reference throws std::bad_cast when the manager is of another type, so a
  // wrong type ends the case here.
  auto& database = dynamic_cast<TCVLLocalDatabaseManager&>(*Session->GetConfigDatabaseManager());
  // Each call is a complete open, count and close, so the table manager of one call is not still
  // open during the next.
  auto rowsAtOpen = [&] {
    TCVLVirtualTableManager& users = database.OpenTableManager(u"", u"Users", false);
    const int32_t rows = users.GetRowCount();
    users.Close(false, true, true);
    return rows;
  };
  TCVLBaseTable& users = Tables.Table(u"Users");
  EXPECT_EQ(rowsAtOpen(), 2);
  EXPECT_TRUE(users.GetTableLoaded());
  // The rows depend on who reads them, so the fill records its user. Another user needs a fill of
  // their own even when the configuration is the same.
  EXPECT_EQ(users.GetTableLoadUserName(), u"Administrator");
  // The rows stay between opens while the mark holds.
  EXPECT_EQ(rowsAtOpen(), 2);
  AddUser(*Session, u"Bob");
  // The mark already reads false before anything is opened. The next open then fills the table
  // again, and the count goes from 2 to 3.
  EXPECT_FALSE(users.GetTableLoaded());
  EXPECT_EQ(rowsAtOpen(), 3);
}

TEST_F(ConfigurationDatabase, PasswordsAreNeverShown) {
  // With the setting on, the nulls below come from the table itself and not from passwords being
  // switched off for the session.
  Session->GetSettings().SetShowPasswords(true);
  EXPECT_EQ(Tables.Column(u"Users", u"Password"), (std::vector<std::u16string>{kNull, kNull}));
  // Index 1 is the Administrator row, after System. The generated statement keeps its password
  // clause but carries a placeholder where the password would be.
  EXPECT_NE(Tables.Column(u"Users", u"CreateSQL")[1].find(u"'<Password>'"), std::u16string::npos);
}

TEST_F(ConfigurationDatabase, DatabasesLeaveOutTheSystemDatabasesAndStoresTheTemporaryStore) {
  const std::vector<std::u16string> databases = Tables.Column(u"Databases", u"Name");
  EXPECT_FALSE(Contains(databases, u"Configuration"));
  EXPECT_FALSE(Contains(databases, u"__Cursor__Cache"));
  // The four spellings show that the comparison ignores case. The name with an added "s" below
  // shows that the whole name has to match, not just its beginning.
  for (const char16_t* name : {u"Configuration", u"CONFIGURATION", u"__cursor__cache", u"__Cursor__Cache"})
    EXPECT_TRUE(HiddenConfigDatabase(name)) << test::U8(name);
  EXPECT_FALSE(HiddenConfigDatabase(u"Configurations"));
  const std::u16string temporary = Session->GetConfig()->GetTemporaryStore()->GetName();
  EXPECT_FALSE(Contains(Tables.Column(u"Stores", u"Name"), temporary));
  // The temporary store is left out of Stores but not out of StorePrivileges, so a store name
  // found there may have no row in Stores.
  EXPECT_TRUE(Contains(Tables.Column(u"StorePrivileges", u"Name"), temporary));
}

TEST_F(ConfigurationDatabase, ANonAdministratorSeesOnlyOwnRowsAndNoRunningState) {
  TCVLUser& bob = AddUser(*Session, u"Bob");
  // One role is granted to Bob and the other to nobody, so the Roles rows he gets show the effect
  // of the grant: Clerks is listed and Auditors is not.
  AddRole(*Session, u"Clerks", &bob);
  AddRole(*Session, u"Auditors");
  auto bobs = Local.NewSession();
  bobs->Open(u"Tests", u"Bob's", u"");
  bobs->Login(u"Bob", u"Bob pw");
  // The event makes sure the log is not empty. Bob's zero rows in LogEvents then come from his
  // rights, and the administrator's count further down confirms that there was something to see.
  bobs->LogEvent(kLogError, 0, 1234, u"Something failed");
  TConfigTables tables(*bobs);
  EXPECT_EQ(tables.Column(u"Users", u"Name"), (std::vector<std::u16string>{u"Bob"}));
  EXPECT_EQ(tables.Column(u"UserRoles", u"Name"), (std::vector<std::u16string>{u"Clerks"}));
  const std::vector<std::u16string> roles = tables.Column(u"Roles", u"Name");
  EXPECT_TRUE(Contains(roles, u"Clerks"));
  EXPECT_FALSE(Contains(roles, u"Auditors"));
  for (const char16_t* table :
       {u"FileIOStatistics", u"SessionStatistics", u"LogEvents", u"LoggedStatements", u"Jobs",
        u"ServerSessions", u"ServerSessionLocks", u"ServerSessionStatistics"})
    EXPECT_EQ(tables.Rows(table), 0) << test::U8(table);
  // The administrator sees the log.
  EXPECT_GT(Tables.Rows(u"LogEvents"), 0);
  EXPECT_EQ(Tables.Rows(u"Users"), 3);  // System, Administrator, Bob
}

TEST_F(ConfigurationDatabase, SessionStatisticsShowTheOpenTablesOfEveryLocalSession) {
  test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Local.Folder.Bytes("Sales")));
  auto other = Local.AdminSession(u"Other");
  // The table is left open on purpose: the statistics describe open tables, so closing it here
  // would take away the rows the case looks for. The shared lock lets both sessions hold Sales at
  // once.
  const auto openTable = [](TCVLLocalSessionManager& Owner, const std::u16string& Name) {
    auto* sales =
        static_cast<TCVLLocalDatabaseManager*>(Owner.OpenDatabase(u"Sales", TCVLLockType::ltShared));
    test::AddTestTable(*sales, Owner, Name);
    sales->OpenTableManager(u"", Name, false);
  };
  openTable(*Session, u"Orders");
  openTable(*other, u"Items");
  // Two open tables with two buffer managers each, Row and Index Page, give four rows. They come
  // session by session, so Main's two rows stand before Other's two.
  EXPECT_EQ(Tables.Column(u"SessionStatistics", u"SessionName"),
            (std::vector<std::u16string>{u"Main", u"Main", u"Other", u"Other"}));
  EXPECT_EQ(Tables.Column(u"SessionStatistics", u"TableName"),
            (std::vector<std::u16string>{u"Orders", u"Orders", u"Items", u"Items"}));
  EXPECT_EQ(Tables.Column(u"SessionStatistics", u"BufferMgr"),
            (std::vector<std::u16string>{u"Row", u"Index Page", u"Row", u"Index Page"}));
  EXPECT_EQ(other->GetNumStatistics(), 0) << "the described session's list is freed";
  EXPECT_EQ(Tables.Rows(u"ServerSessionStatistics"), 0) << "not a server engine";
}

TEST_F(ConfigurationDatabase, ALoginAsAnotherUserRefillsTheTables) {
  AddUser(*Session, u"Bob");
  // This fills Users for the administrator with System, Administrator and Bob.
  EXPECT_EQ(Tables.Rows(u"Users"), 3);
  Session->Logout();
  Session->Login(u"Bob", u"Bob pw");
  // No user was added since the last fill, so it is the change of login that makes Check fill
  // again. Keeping the old rows would show Bob the two other users.
  EXPECT_TRUE(Tables.Check(u"Users"));
  EXPECT_EQ(Tables.Column(u"Users", u"Name"), (std::vector<std::u16string>{u"Bob"}));
}

TEST_F(ConfigurationDatabase, OnlyAnErrorEventShowsItsErrorCode) {
  // Written as they come, whatever categories the settings log.
  for (const auto& [category, code, text] :
       std::vector<std::tuple<int32_t, int32_t, std::u16string>>{{kLogInformation, 11, u"Information"},
                                                                 {kLogWarning, 22, u"Warning"},
                                                                 {kLogError, 33, u"Error"},
                                                                 {kLogError, 0, u"Error without a code"}}) {
    TCVLLogEvent event;
    event.Category = category;
    // The information and warning events carry codes 11 and 22, so a null in their rows means the
    // code was left out and not that there was none.
    event.ErrorCode = code;
    event.Description = text;
    Session->GetLogManager()->LogEvent(event);
  }
  const std::vector<std::u16string> categories = Tables.Column(u"LogEvents", u"Category");
  const std::vector<std::u16string> codes = Tables.Column(u"LogEvents", u"ErrorCode");
  // Category and ErrorCode are read in two calls and paired by index below, which needs lists of
  // equal length.
  ASSERT_EQ(categories.size(), codes.size());
  std::map<std::u16string, std::vector<std::u16string>> codesOf;
  // Grouping by category lets the case ignore information and warning events that the session
  // logged on its own.
  for (size_t i = 0; i < categories.size(); ++i) codesOf[categories[i]].push_back(codes[i]);
  for (const char16_t* category : {u"Information", u"Warning"}) {
    // Indexing a std::map adds an empty entry for a missing key. Without this check, a category
    // that is absent would pass the loop below without a single comparison.
    ASSERT_FALSE(codesOf[category].empty());
    for (const std::u16string& code : codesOf[category]) EXPECT_EQ(code, kNull) << test::U8(category);
  }
  // This is the exact list, in the order written: code 33 is shown, and code 0 becomes null even
  // for an error. One more error event in the log would make it fail.
  EXPECT_EQ(codesOf[u"Error"], (std::vector<std::u16string>{u"33", kNull}));
}

TEST_F(ConfigurationDatabase, ChoosingAStoreMarksItsFilesTableNotLoaded) {
  for (const auto& [table, choose] :
       std::vector<std::pair<std::u16string, void (*)(TCVLLocalSessionManager&, const std::u16string&)>>{
           {u"Backups", SetBackupsStore}, {u"Updates", SetUpdatesStore}, {u"Files", SetFilesStore}}) {
    SCOPED_TRACE(test::U8(table));
    EXPECT_EQ(Tables.Rows(table), 0);
    // The mark is set by hand so that it is known to be true before the store is chosen. The false
    // afterwards is then the work of that call.
    Tables.Table(table).SetTableLoaded(true);
    choose(*Session, u"");
    EXPECT_FALSE(Tables.Table(table).GetTableLoaded());
  }
}

TEST_F(ConfigurationDatabase, SecretsAndAdministratorColumnsOfDatabasesAndStores) {
  TCVLUser& bob = AddUser(*Session, u"Bob");
  AddSalesAndRemote(*Session, bob);
  auto bobs = Local.NewSession();
  bobs->Open(u"Tests", u"Bob's", u"");
  bobs->Login(u"Bob", u"Bob pw");
  TConfigTables bobsTables(*bobs);
  // One expected cell: the reader decides whose view is checked, Name picks the row, and Column
  // and Value give the cell and its content.
  struct TCase {
    TConfigTables* Tables;
    std::u16string Table, Name, Column, Value;
  };
  // Path and Host have a value for the administrator and are null for Bob, while Type is readable
  // by both. The two password columns are null even for the administrator.
  for (const TCase& c : std::vector<TCase>{
           {&Tables, u"Databases", u"Sales", u"Path", u"/data/Sales"},
           {&bobsTables, u"Databases", u"Sales", u"Path", kNull},
           {&Tables, u"Stores", u"Remote", u"Host", u"backup.example"},
           {&Tables, u"Stores", u"Remote", u"Type", u"Remote"},
           {&Tables, u"Stores", u"Remote", u"Password", kNull},
           {&Tables, u"Stores", u"Remote", u"EncryptionPassword", kNull},
           {&bobsTables, u"Stores", u"Remote", u"Host", kNull},
           {&bobsTables, u"Stores", u"Remote", u"Type", u"Remote"},
       }) {
    SCOPED_TRACE(test::U8(c.Table + u"." + c.Column));
    const std::vector<std::u16string> names = c.Tables->Column(c.Table, u"Name");
    const auto at = std::find(names.begin(), names.end(), c.Name);
    // The position found here indexes the other column, so a missing name has to stop the case
    // before that read goes past the end. The pairing holds because both reads return the rows in
    // the same order.
    ASSERT_NE(at, names.end());
    EXPECT_EQ(c.Tables->Column(c.Table, c.Column)[static_cast<size_t>(at - names.begin())], c.Value);
  }
  // Bob's privilege rows are his own.
  EXPECT_EQ(bobsTables.Column(u"DatabasePrivileges", u"GrantedTo"), (std::vector<std::u16string>{u"Bob"}));
  EXPECT_TRUE(Contains(bobsTables.Column(u"StorePrivileges", u"Name"), u"Remote"));
  // Rows granted to Public may appear beside Bob's own, so the grantees are checked one by one
  // instead of against a fixed list.
  for (const std::u16string& grantee : bobsTables.Column(u"StorePrivileges", u"GrantedTo"))
    EXPECT_TRUE(grantee == u"Bob" || grantee == u"Public") << test::U8(grantee);
}

TEST_F(ConfigurationDatabase, AFailingLoaderLeavesTheTableNotLoadedAndTheUserRestored) {
  Session->SetMigratorName(u"Missing");
  // The loader throws because no migrator has the name set above. The error reaches the caller of
  // Check, and the table must not be marked as loaded with whatever rows it had by then.
  EXPECT_EQ(test::CatchCVL([&] { Tables.Check(u"MigratorParams"); }).GetErrorCode(), 401);
  EXPECT_FALSE(Tables.Table(u"MigratorParams").GetTableLoaded());
  // The failure must leave no trace in the session either: the filling flag is off, Administrator
  // is the current user again, and the number of current users is back to 0.
  EXPECT_FALSE(Session->GetPopulatingConfigDatabase());
  EXPECT_EQ(Session->GetCurrentUser()->GetName(), u"Administrator");
  EXPECT_EQ(Session->GetNumCurrentUsers(), 0);
  Session->SetMigratorName(u"");
  EXPECT_TRUE(Tables.Check(u"MigratorParams"));
  // Loaded and empty are separate states: the mark is true although the table has 0 rows. It also
  // shows that the earlier failure does not block a later fill.
  EXPECT_TRUE(Tables.Table(u"MigratorParams").GetTableLoaded());
  EXPECT_EQ(Tables.Rows(u"MigratorParams"), 0);
  // Choosing a migrator fills the table again at its next open.
  Session->SetMigratorName(u"");
  EXPECT_FALSE(Tables.Table(u"MigratorParams").GetTableLoaded());
}

TEST_F(ConfigurationDatabase, AModuleWhoseLibraryCannotBeLoadedShowsWhatCouldBeRead) {
  TCVLConfig& config = *Session->GetConfig();
  Session->GetConfigManager()->BeginUpdate();
  auto module = std::make_unique<TCVLModule>(&config);
  module->SetName(u"Missing");
  module->SetPath(u"/nowhere/libmissing.so");
  module->SetLockSlot(config.GetNewModuleLockSlot());
  config.GetModules().Add(module.release());
  Session->GetConfigManager()->EndUpdate();
  // The module keeps its row even though its library cannot be opened. Name and path come from the
  // configuration, so they do not depend on the file.
  EXPECT_EQ(Tables.Column(u"Modules", u"Name"), (std::vector<std::u16string>{u"Missing"}));
  EXPECT_EQ(Tables.Column(u"Modules", u"FilePath"), (std::vector<std::u16string>{u"/nowhere/libmissing.so"}));
  // Nothing is read from the library, and no error is reported.
  EXPECT_EQ(Tables.Column(u"Modules", u"FileVersion"), (std::vector<std::u16string>{u""}));
  // The expected text has a carriage return and line feed between its two lines, the name in
  // double quotes and the path in single quotes.
  EXPECT_EQ(Tables.Column(u"Modules", u"CreateSQL"),
            (std::vector<std::u16string>{u"CREATE MODULE \"Missing\"\r\nPATH '/nowhere/libmissing.so'"}));
}

TEST(ConfigurationDatabaseCreation, ASessionOpenedAgainCreatesTheTablesAgain) {
  TLocalEngine local;
  auto session = local.AdminSession();
  {
    // The reader has a block of its own so that it is destroyed before the session closes. A new
    // one is made after the second login.
    TConfigTables tables(*session);
    EXPECT_EQ(tables.Rows(u"Users"), 2);
  }
  session->Close();
  session->Open(u"Tests", u"Main", u"");
  session->Login(u"Administrator", u"Admin pw");
  TConfigTables tables(*session);
  // The count is 29 and not 58, so opening again does not add a second set to the first.
  EXPECT_EQ(
      session->GetConfig()->GetConfigDatabase()->GetCatalog()->GetDefaultSchema().GetTables().GetCount(), 29);
  // The earlier read had filled Users, so a false mark here shows that the table starts afresh. It
  // has to be checked before Rows, which fills it.
  EXPECT_FALSE(tables.Table(u"Users").GetTableLoaded());
  EXPECT_EQ(tables.Rows(u"Users"), 2);
}

// Adds nothing to TStoreTest and only gives these cases a suite name of their own.
class ConfigurationStoreFiles : public test::TStoreTest {};

TEST_F(ConfigurationStoreFiles, BackupsAndFilesListTheChosenStoreAtEveryOpen) {
  CreateStore(u"Archive", u"archive");
  std::filesystem::create_directories(Disk("archive"));
  // The bytes are made with this session's signature and character set, so that the session can
  // read the file as one of its own backups.
  const std::string backup = test::StoreFileBytes(Signature(), Session->GetCharacterSet(), {});
  test::WriteDisk(Disk("archive/Nightly.CVLBkp"), backup);
  test::WriteDisk(Disk("archive/notes.txt"), "x");
  TConfigTables tables(*Session);
  // Both files are already on disk, yet the tables are empty, because no store has been chosen for
  // them.
  EXPECT_EQ(tables.Rows(u"Backups"), 0);
  EXPECT_EQ(tables.Rows(u"Files"), 0);
  SetBackupsStore(*Session, u"Archive");
  SetFilesStore(*Session, u"Archive");
  // Backups shows the name without its extension and leaves out notes.txt. Files, further down,
  // lists both kinds under their full names.
  EXPECT_EQ(tables.Column(u"Backups", u"Name"), (std::vector<std::u16string>{u"Nightly"}));
  EXPECT_EQ(tables.Column(u"Backups", u"NumTables"), (std::vector<std::u16string>{u"2"}));
  EXPECT_EQ(tables.Column(u"Backups", u"CreatedBy"), (std::vector<std::u16string>{u"Administrator"}));
  // A file copied into the store shows at the next open, nothing else
  // changed.
  test::WriteDisk(Disk("archive/Weekly.CVLBkp"), backup);
  const std::vector<std::u16string> backups = tables.Column(u"Backups", u"Name");
  // Size and membership are checked instead of an exact list, so the case does not depend on the
  // order in which the folder returns its files.
  EXPECT_EQ(backups.size(), 2u);
  EXPECT_TRUE(Contains(backups, u"Weekly"));
  const std::vector<std::u16string> files = tables.Column(u"Files", u"Name");
  for (const char16_t* name : {u"Nightly.CVLBkp", u"Weekly.CVLBkp", u"notes.txt"})
    EXPECT_TRUE(Contains(files, name)) << test::U8(name);
}

TEST(ConfigurationDatabaseCreation, ASessionWithoutConfigurationInformationHasNoTables) {
  TLocalEngine local;
  local.Engine.Open();
  TTestLocalSession bare(local.Engine, false);
  bare.Open(u"Tests", u"Bare", u"");
  // The Configuration database, its catalog and its default schema are still there to be asked;
  // the schema just holds no tables.
  EXPECT_EQ(bare.GetConfig()->GetConfigDatabase()->GetCatalog()->GetDefaultSchema().GetTables().GetCount(),
            0);
  bare.Close();
}

}  // namespace
}  // namespace cvl
