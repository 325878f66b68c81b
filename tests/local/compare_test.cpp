// COMPARE DATABASE, SET MIGRATOR and MIGRATE. Comparisons run over real
// database files; a migration drives a fake migrator module that logs its
// calls, and its statements run through a fake statement manager that logs
// them and makes the tables and rows they name in the catalog and the
// table files.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/catalog_support.h"
#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "config/migrator_support.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "local_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprslots.h"
#include "storage/cvlcursor.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/dbmgr_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::AddDatabase;
using test::TLocalEngine;
using test::U8;

// What the module was asked and which statements ran, in order.
std::vector<std::string>& gCalls = test::MigratorCalls;

// ---- The fake migrator module ---------------------------------------------------------------------

// A module's terminated text.
std::u16string W(const CVLWideChar* Value) {
  // Copies unit by unit until the terminating zero, so Value must not be null and must be
  // terminated; an empty text gives an empty string.
  std::u16string text;
  for (; *Value != 0; ++Value) text.push_back(static_cast<char16_t>(*Value));
  return text;
}

// The text replies of the fake module go through here, which keeps the exchange of length and
// buffer in one place.
CVLBool Answer(const std::u16string& Value, CVLWideChar* Buffer, int32_t* Length) {
  return test::ModuleText(Value, Buffer, Length);
}

// Logs What once per text (on the call that asks for the length).
CVLBool Logged(const std::string& What, const std::u16string& Value, CVLWideChar* Buffer, int32_t* Length) {
  // A text is fetched in two steps, first with a null buffer for the length and then with a real
  // one. Logging only the first step gives one entry per text instead of two.
  if (Buffer == nullptr) gCalls.push_back(What);
  return Answer(Value, Buffer, Length);
}

CVLBool ObjectNames(uintptr_t, CVLWideChar* Buffer, int32_t* Length) {
  // Each entry is a name and its type. The view stands between the two tables so that the tests
  // can see that the listed order is kept on creation and that the row copy passes over what is
  // not a table.
  return Logged("Objects", u"Orders=TABLE,Recent=VIEW,Items=TABLE", Buffer, Length);
}
CVLBool CreateObject(uintptr_t, const CVLWideChar* Name, const CVLWideChar* Type, CVLBool PostCreate,
                     CVLWideChar* Buffer, int32_t* Length) {
  // One entry point serves both passes of an object migrator. The creating call is not logged here
  // because its statement logs itself when it runs, while the later call must be logged since it
  // may yield no statement.
  const std::u16string name = W(Name);
  // Only Orders has something to do after creation. Recent and Items answer with an empty text, so
  // the expected logs show "Post Recent" with no "sql" entry after it.
  if (PostCreate)
    return Logged("Post " + U8(name), name == u"Orders" ? u"ALTER TABLE Orders POST" : u"", Buffer, Length);
  // The type from the object list goes into the text: Orders with TABLE gives "CREATE TABLE
  // Orders", which the fake statement then carries out.
  return Answer(u"CREATE " + W(Type) + u" " + name, Buffer, Length);
}
CVLBool TableNames(uintptr_t, CVLWideChar* Buffer, int32_t* Length) {
  // The same tables as in ObjectNames, so both kinds of migrator end with the same tables and row
  // counts.
  return Logged("Tables", u"Orders,Items", Buffer, Length);
}
CVLBool CreateTable(uintptr_t, const CVLWideChar* Name, CVLWideChar* Buffer, int32_t* Length) {
  return Answer(u"CREATE TABLE " + W(Name), Buffer, Length);
}
CVLBool IndexNames(uintptr_t, const CVLWideChar* Table, CVLWideChar* Buffer, int32_t* Length) {
  // Only Orders has an index and, below, only Items a trigger; an empty list means there is none.
  // Each table thus shows one kind present and the other absent.
  return Answer(W(Table) == u"Orders" ? u"ByDate" : u"", Buffer, Length);
}
CVLBool TriggerNames(uintptr_t, const CVLWideChar* Table, CVLWideChar* Buffer, int32_t* Length) {
  return Answer(W(Table) == u"Items" ? u"Audit" : u"", Buffer, Length);
}
CVLBool CreateIndex(uintptr_t, const CVLWideChar* Table, const CVLWideChar* Name, CVLWideChar* Buffer,
                    int32_t* Length) {
  return Answer(u"CREATE INDEX " + W(Name) + u" ON " + W(Table), Buffer, Length);
}
CVLBool CreateTrigger(uintptr_t, const CVLWideChar* Table, const CVLWideChar* Name, CVLWideChar* Buffer,
                      int32_t* Length) {
  return Answer(u"CREATE TRIGGER " + W(Name) + u" ON " + W(Table), Buffer, Length);
}
CVLBool ViewNames(uintptr_t, CVLWideChar* Buffer, int32_t* Length) {
  // Not logged, as the statement made from the name shows up in the log by itself.
  return Answer(u"Recent", Buffer, Length);
}
CVLBool FunctionNames(uintptr_t, CVLWideChar* Buffer, int32_t* Length) {
  // MigratorEntries registers no call that creates a function, so this list has to stay empty.
  return Answer(u"", Buffer, Length);
}
CVLBool ProcedureNames(uintptr_t, CVLWideChar* Buffer, int32_t* Length) {
  // Purge is missing from ObjectNames, so its statement appears only in the log of a table
  // migrator.
  return Answer(u"Purge", Buffer, Length);
}
CVLBool CreateView(uintptr_t, const CVLWideChar* Name, CVLWideChar* Buffer, int32_t* Length) {
  return Answer(u"CREATE VIEW " + W(Name), Buffer, Length);
}
CVLBool CreateProcedure(uintptr_t, const CVLWideChar* Name, CVLWideChar* Buffer, int32_t* Length) {
  return Answer(u"CREATE PROCEDURE " + W(Name), Buffer, Length);
}
// Orders has three rows, Items two.
CVLBool RowsToInsert(uintptr_t, const CVLWideChar* Table, int32_t* Rows) {
  // The reply is a number and has no buffer step, so each call is logged; the expected logs hold
  // one such entry per copied table.
  gCalls.push_back("Rows " + U8(W(Table)));
  *Rows = W(Table) == u"Orders" ? 3 : 2;
  return 1;
}
CVLBool InsertStatement(uintptr_t, const CVLWideChar* Table, CVLWideChar* Buffer, int32_t* Length) {
  // The text carries no values and is the same for each row of a table; InsertRow makes up the
  // values when the statement runs.
  return Answer(u"INSERT INTO " + W(Table), Buffer, Length);
}

using test::ModuleEntry;

// The calls of both kinds of migrator; an object migrator adds its object
// calls.
std::map<std::string, void*> MigratorEntries(bool ObjectMigrator) {
  std::map<std::string, void*> entries = test::BasicMigratorEntries();
  // Inserting into a map leaves an existing key as it is, so a call already supplied by
  // BasicMigratorEntries would win over one of the same name listed here.
  entries.insert({{"GetCVLTableNames", ModuleEntry(&TableNames)},
                  {"GetCVLCreateTableStatement", ModuleEntry(&CreateTable)},
                  {"GetCVLIndexNames", ModuleEntry(&IndexNames)},
                  {"GetCVLCreateIndexStatement", ModuleEntry(&CreateIndex)},
                  {"GetCVLTriggerNames", ModuleEntry(&TriggerNames)},
                  {"GetCVLCreateTriggerStatement", ModuleEntry(&CreateTrigger)},
                  {"GetCVLViewNames", ModuleEntry(&ViewNames)},
                  {"GetCVLCreateViewStatement", ModuleEntry(&CreateView)},
                  {"GetCVLFunctionNames", ModuleEntry(&FunctionNames)},
                  {"GetCVLProcedureNames", ModuleEntry(&ProcedureNames)},
                  {"GetCVLCreateProcedureStatement", ModuleEntry(&CreateProcedure)},
                  {"GetCVLRowsToInsert", ModuleEntry(&RowsToInsert)},
                  {"GetCVLInsertStatement", ModuleEntry(&InsertStatement)}});
  // These two calls are the only difference between the kinds. With them a migration asks for
  // "Objects", without them for "Tables", as the expected logs show.
  if (ObjectMigrator) {
    entries["GetCVLObjectNames"] = ModuleEntry(&ObjectNames);
    entries["GetCVLCreateObjectStatement"] = ModuleEntry(&CreateObject);
  }
  return entries;
}

// ---- The statements ---------------------------------------------------------------------------------

/// Adds a table Name with an integer column "Amount" to the database's
/// catalog, as CREATE TABLE does.
void CreateTableInCatalog(TCVLLocalDatabaseManager& Database, const std::u16string& Name) {
  TCVLCatalog& catalog = Database.GetCatalog();
  // The catalog is changed between BeginUpdate and EndUpdate, and the table is finished, with
  // privileges and column IDs, before the update ends.
  Database.GetCatalogManager().BeginUpdate();
  TCVLBaseTable& table = test::AddTable(catalog, Name, {u"Amount"});
  table.GrantAllPrivileges(catalog.GetConfig()->GetSystemUser(),
                           Database.GetLocalSessionManager().GetCurrentUser());
  // IDs count from one and positions from zero: position 0 gets ID 1, position 1 gets ID 2. The
  // column information is set up only after the columns have their IDs.
  for (int32_t i = 0; i < table.GetColumns().GetCount(); ++i) table.GetColumns().GetColumn(i)->SetID(i + 1);
  table.GetColumns().SetupColumnInformation();
  Database.GetCatalogManager().EndUpdate();
}

/// Inserts one row into the table Name, as INSERT does.
void InsertRow(TCVLLocalDatabaseManager& Database, const std::u16string& Name) {
  // The cast is unchecked, so Name must be a table whose manager is a TCVLTableManager, as it is
  // for those made by CreateTableInCatalog.
  auto& table = static_cast<TCVLTableManager&>(Database.OpenTableManager(u"", Name, false));
  std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
  // The values work on the row through a plain pointer; the row stays owned here and must live as
  // long as the values are used.
  values.SetRow(row.get());
  // The first column takes the row count plus one, so three inserts into an empty table give 1, 2
  // and 3. The second is 7 in each row.
  values.GetItem(0)->SetAsInteger(table.GetRowCount() + 1);
  values.GetItem(1)->SetAsInteger(7);
  int32_t number = 0, version = 0, counter = 0;
  const bool inserted = table.Insert(values, number, version, counter, false);
  // Closed before the result is looked at, so that a refused insert does not leave the table open
  // behind the error.
  table.Close(false, true, true);
  if (!inserted) throw ECVLException(1000, u"The row was not inserted");
}

/// Logs its text when it runs; "CREATE TABLE t" and "INSERT INTO t" make
/// the table and a row; a text holding "FAIL" raises.
class TLoggingStatement : public test::TIdleStatementManager, public TCVLLocalPreparedObject {
 public:
  explicit TLoggingStatement(TCVLLocalDatabaseManager& Database) : FDatabase(Database) {}
  // Only keeps the text; nothing is parsed, so a text the SQL parser would refuse is noticed only
  // by what Execute does with it.
  void Prepare(const std::u16string& Text, int32_t, int32_t) override { FText = Text; }
  void Reset() override {}
  std::u16string GetTraceText() const override { return FText; }
  std::unique_ptr<TCVLParamValues> CreateParamValues() override {
    return std::make_unique<TCVLParamValues>(kCharacterSetUnicode);
  }
  TCVLCursor* Execute() override {
    // Logged before the check for failure, so a failing statement still appears in the log; the
    // test of a failing row relies on finding it there.
    gCalls.push_back("sql " + U8(FText));
    if (FText.find(u"FAIL") != std::u16string::npos) throw ECVLException(1000, u"The statement failed");
    const std::u16string create = u"CREATE TABLE ";
    const std::u16string insert = u"INSERT INTO ";
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. "CREATE TABLE Orders" loses its first 13 characters and leaves "Orders". Other
    // texts, such as those for views, indexes and triggers, are logged and change nothing.
    if (FText.rfind(create, 0) == 0) CreateTableInCatalog(FDatabase, FText.substr(create.size()));
    if (FText.rfind(insert, 0) == 0) InsertRow(FDatabase, FText.substr(insert.size()));
    return nullptr;
  }

 private:
  TCVLLocalDatabaseManager& FDatabase;
  std::u16string FText;
};

class TStatementFactory : public test::TStatementOnlyFactory {
 public:
  std::unique_ptr<TCVLStatementManager> CreateStatementManager(TCVLLocalDatabaseManager& Database) override {
    // Each request gets a new statement tied to the database that asked, so its tables and rows
    // land in that database.
    return std::make_unique<TLoggingStatement>(Database);
  }
};

/// A session whose progress handler answers false from the StopAt'th check
/// on (never with 0).
class TMigrateSession : public test::TTestLocalSession {
 public:
  using TTestLocalSession::CheckProgressInterval;
  using TTestLocalSession::TTestLocalSession;
  bool CheckProgressInterval(int32_t PercentDone) override {
    // Recorded before the answer is worked out, so the check that stops the copy is counted and
    // listed too.
    Percents.push_back(PercentDone);
    // With StopAt 2 the first check compares 1 with 2 and goes on, the second compares 2 with 2
    // and stops. As the list only grows, later checks answer false as well.
    return StopAt == 0 || static_cast<int32_t>(Percents.size()) < StopAt;
  }
  int32_t StopAt = 0;
  std::vector<int32_t> Percents;
};

// ---- The fixture ----------------------------------------------------------------------------------

class CompareAndMigrate : public ::testing::Test {
 protected:
  CompareAndMigrate() {
    Local.Engine.Open();
    Session = std::make_unique<TMigrateSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    // From here on the session's statements are the logging kind, which lets a migration run with
    // made-up SQL.
    Session->SetLocalObjectFactory(std::make_shared<TStatementFactory>());
    Session->SetWantStatusMessages(true);
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(U8(Text)); });
    // Each database gets a folder of its own below the engine's test folder, so its catalog and
    // table files are real ones.
    Sales = &AddDatabase(*Session, u"Sales", UTF8ToUTF16(Local.Folder.Bytes("Sales")));
    Archive = &AddDatabase(*Session, u"Archive", UTF8ToUTF16(Local.Folder.Bytes("Archive")));
    // The log is shared by the whole program, so it is emptied last, after the setup, to give each
    // test a fresh one.
    gCalls.clear();
  }

  // The cast is unchecked and relies on this session handing out local managers. Tests also rely
  // on getting the same manager for a database each time, since they look at its state through
  // separate calls.
  TCVLLocalDatabaseManager& Manager(TCVLDatabaseContainer& Database) {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(Database));
  }

  /// Adds tables to a database's catalog (the database is opened for it).
  void AddTables(TCVLDatabaseContainer& Database, const std::vector<std::u16string>& Names) {
    TCVLLocalDatabaseManager& manager = Manager(Database);
    // The open and close are paired here, so a test that needs the database afterwards must open
    // it itself.
    manager.Open(TCVLLockType::ltShared);
    for (const std::u16string& name : Names) CreateTableInCatalog(manager, name);
    manager.Close(false);
  }

  /// A migrator "Mig" over a module with the calls given.
  TCVLMigrator& AddMigrator(bool ObjectMigrator) {
    // The module's calls come from this map, so a test that wants another reply changes the entry
    // after this method and before it migrates.
    Loader.Entries = MigratorEntries(ObjectMigrator);
    TCVLConfig& config = *Session->GetConfig();
    config.SetModuleLoader(&Loader);
    Session->GetConfigManager()->BeginUpdate();
    auto module = std::make_unique<TCVLModule>(&config);
    module->SetName(u"MigModule");
    module->SetPath(u"/x/mig");
    module->SetLockSlot(config.GetNewModuleLockSlot());
    auto migrator = std::make_unique<TCVLMigrator>(&config);
    migrator->SetName(u"Mig");
    // The module's plain pointer is taken while the module is still held here; the next line
    // passes its ownership to the configuration.
    migrator->SetModule(module.get());
    config.GetModules().Add(module.release());
    config.GetMigrators().Add(migrator.get());
    Session->GetConfigManager()->EndUpdate();
    // The collection already holds the migrator, so the local owner lets go of it and the caller
    // gets a reference to the one in the configuration.
    return *migrator.release();
  }

  int32_t RowCount(TCVLLocalDatabaseManager& Database, const std::u16string& Name) {
    TCVLVirtualTableManager& table = Database.OpenTableManager(u"", Name, false);
    // Read before the table is closed, since the manager should not be used after that.
    const int32_t rows = table.GetRowCount();
    table.Close(false, true, true);
    return rows;
  }

  std::vector<std::u16string> TableNames(TCVLLocalDatabaseManager& Database) {
    // Names come in the order of the default schema's tables, so tests that compare the whole list
    // also check the order of creation.
    return test::Names(Database.GetCatalog().GetDefaultSchema().GetTables());
  }

  TLocalEngine Local;
  std::unique_ptr<TMigrateSession> Session;
  TCVLDatabaseContainer* Sales = nullptr;
  TCVLDatabaseContainer* Archive = nullptr;
  test::TFakeModuleLoader Loader;
  std::vector<std::string> Status;
};

// ---- COMPARE DATABASE --------------------------------------------------------------------------------

TEST_F(CompareAndMigrate, CompareFillsTheSourcesDifferenceAndClearsItsInformationTable) {
  // Orders is in both databases, Old only in Sales and Items only in Archive, which gives one
  // table left alone, one to drop and one to create.
  AddTables(*Sales, {u"Orders", u"Old"});
  AddTables(*Archive, {u"Orders", u"Items"});
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  sales.Open(TCVLLockType::ltShared);
  auto& shown = *static_cast<TCVLBaseTable*>(
      sales.GetCatalog().GetInformationSchema().GetTables().FindByName(u"SchemaDifference", true));
  // Marked as loaded beforehand so that finding it unmarked after the comparison proves the
  // comparison did it.
  shown.SetTableLoaded(true);
  // Closed first, so the comparison has to open both databases itself and the checks for closed
  // databases below mean something.
  sales.Close(false);
  Status.clear();

  Session->CompareDatabase(u"Sales", u"Archive", u';');

  // The result lies with the first database named, and its statements would turn that one into the
  // second: Items is created and Old dropped.
  const TCVLSchemaDifference& difference = sales.GetCatalog().GetDefaultSchema().GetSchemaDifference();
  ASSERT_EQ(difference.GetCount(), 2);
  EXPECT_EQ(difference.GetConfigObject(0)->GetName(), u"Items");
  EXPECT_NE(difference.GetConfigObject(0)->GetAlterSQL().find(u"CREATE TABLE \"Items\""),
            std::u16string::npos);
  EXPECT_EQ(difference.GetConfigObject(1)->GetName(), u"Old");
  EXPECT_NE(difference.GetConfigObject(1)->GetAlterSQL().find(u"DROP TABLE \"Old\""), std::u16string::npos);
  EXPECT_FALSE(shown.GetTableLoaded()) << "the next read shows the new difference";
  EXPECT_EQ(TableNames(sales), (std::vector<std::u16string>{u"Orders", u"Old"})) << "nothing is written";
  EXPECT_FALSE(sales.GetOpened());
  EXPECT_FALSE(Manager(*Archive).GetOpened()) << "both are closed again";
  ASSERT_EQ(Status.size(), 2u);
  EXPECT_EQ(Status[0], "Comparing the database Sales to the database Archive...");
  EXPECT_NE(Status[1].find("compared"), std::string::npos) << Status[1];
}

TEST_F(CompareAndMigrate, CompareSeesOnlyTheDatabasesTheUserMaySee) {
  AddTables(*Archive, {u"Secret"});
  // A clerk who may read Sales but not Archive.
  Session->GetConfigManager()->BeginUpdate();
  auto clerk = std::make_unique<TCVLUser>(Session->GetConfig());
  clerk->SetName(u"Clerk");
  clerk->SetPassword(u"Clerk pw");
  clerk->SetLockSlot(Session->GetConfig()->GetNewUserLockSlot());
  // The grant needs the clerk's pointer and so comes before the collection takes the clerk over.
  // No grant is made on Archive, which hides it from this user.
  Sales->GrantRestrictedPrivileges(Session->GetConfig()->GetSystemUser(), clerk.get());
  Session->GetConfig()->GetUsers()->Add(clerk.release());
  Session->GetConfigManager()->EndUpdate();
  // A second session on the same engine; it needs neither fake statements nor progress checks, so
  // the plain test session will do.
  auto session = std::make_unique<test::TTestLocalSession>(Local.Engine);
  session->Open(u"Tests", u"Clerk", u"");
  session->Login(u"Clerk", u"Clerk pw");
  std::vector<std::u16string> status;
  session->SetWantStatusMessages(true);
  session->SetOnStatusMessage([&](const std::u16string& Text) { status.push_back(Text); });

  // The session's own Configuration database has its manager already.
  const int32_t managersBefore = session->CreatedDatabaseManagers;
  struct TCase {
    std::u16string Source, Target;
  };
  // Both orders are tried so that the hidden database is once the target and once the source. With
  // Sales first, opening it before looking up Archive would raise the count of managers checked
  // below.
  for (const TCase& c : {TCase{u"Sales", u"Archive"}, TCase{u"Archive", u"Sales"}}) {
    const ECVLException error = test::CatchCVL([&] { session->CompareDatabase(c.Source, c.Target, u';'); });
    EXPECT_EQ(error.GetErrorCode(), 401) << U8(c.Source);
    // The text is that of a database that is not there, so the clerk does not learn that Archive
    // exists.
    EXPECT_EQ(error.GetErrorMsg(), u"The database Archive does not exist") << U8(c.Source);
  }
  EXPECT_TRUE(status.empty()) << "nothing starts for a database the user cannot see";
  EXPECT_EQ(session->CreatedDatabaseManagers, managersBefore) << "neither catalog was read";
  session->Logout();
  session->Close();
}

TEST_F(CompareAndMigrate, CompareRefusesASystemDatabaseAndReportsTheFailure) {
  const ECVLException error =
      test::CatchCVL([&] { Session->CompareDatabase(u"Sales", u"Configuration", u';'); });
  EXPECT_EQ(error.GetErrorCode(), 200);
  // Two messages mean the start was announced before the refusal, unlike the lookup of a hidden
  // database, which fails before any message.
  ASSERT_EQ(Status.size(), 2u);
  EXPECT_NE(Status[1].find("did not complete"), std::string::npos) << Status[1];
  EXPECT_EQ(test::CatchCVL([&] { Session->CompareDatabase(u"Sales", u"Nowhere", u';'); }).GetErrorCode(),
            401);
}

// ---- SET MIGRATOR ------------------------------------------------------------------------------------

TEST_F(CompareAndMigrate, SetMigratorKeepsTheFormerChoiceForAnUnknownName) {
  AddMigrator(true);
  Session->SetMigrator(u"Mig");
  EXPECT_EQ(Session->GetMigrator(), u"Mig");
  EXPECT_EQ(Status.back(), "The migrator setting was set successfully");
  // Emptied so that the check below shows that the failed setting reported nothing, not even a
  // failure.
  Status.clear();
  const ECVLException error = test::CatchCVL([&] { Session->SetMigrator(u"Nope"); });
  EXPECT_EQ(error.GetErrorCode(), 401);
  EXPECT_EQ(Session->GetMigrator(), u"Mig");
  EXPECT_TRUE(Status.empty());
  // An empty name is accepted without a migrator of that name, unlike "Nope" above.
  Session->SetMigrator(u"");
  EXPECT_EQ(Session->GetMigrator(), u"") << "an empty name clears the choice";
}

// ---- MIGRATE -----------------------------------------------------------------------------------------

TCVLTokenTreePtr ParseMigrate(const std::u16string& Text) {
  // Parser and expression live only in this call and the tree is handed to the caller, who must
  // keep it for as long as the argument tokens taken from it are in use.
  TCVLExprParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(Text);
  parser.Initialize(expr);
  return parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
}

TEST_F(CompareAndMigrate, ObjectMigratorCreatesEverythingThenCopiesRowsThenIndexesAndTriggers) {
  TCVLMigrator& migrator = AddMigrator(true);
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  sales.Open(TCVLLockType::ltShared);
  TCVLTokenTreePtr statement = ParseMigrate(u"MIGRATE DATABASE FROM Mig USING Path = 42 WITH DATA");
  Status.clear();

  // Only the parameter tokens come from the parsed statement; the migrator's name and the other
  // arguments are given directly.
  sales.Migrate(u"Mig", statement->GetArgumentTokens(kMigrateParameters), true, u"");

  // The objects are listed twice, once for creation and once for the pass after it. "SetParams"
  // appears because the statement has a USING part; the tests that pass null tokens have no such
  // entry. Indexes and triggers wait until the rows of both tables are in.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Open",
                                              "GetParams",
                                              "SetParams",
                                              "Objects",
                                              "sql CREATE TABLE Orders",
                                              "sql CREATE VIEW Recent",
                                              "sql CREATE TABLE Items",
                                              "Rows Orders",
                                              "sql INSERT INTO Orders",
                                              "sql INSERT INTO Orders",
                                              "sql INSERT INTO Orders",
                                              "Rows Items",
                                              "sql INSERT INTO Items",
                                              "sql INSERT INTO Items",
                                              "sql CREATE INDEX ByDate ON Orders",
                                              "sql CREATE TRIGGER Audit ON Items",
                                              "Objects",
                                              "Post Orders",
                                              "sql ALTER TABLE Orders POST",
                                              "Post Recent",
                                              "Post Items",
                                              "Close"}));
  EXPECT_EQ(migrator.GetParamValues().FindByName(u"Path")->GetAsInteger(), 42);
  EXPECT_EQ(TableNames(sales), (std::vector<std::u16string>{u"Orders", u"Items"}));
  EXPECT_EQ(RowCount(sales, u"Orders"), 3);
  EXPECT_EQ(RowCount(sales, u"Items"), 2);
  // One check follows each row, in whole percent of the table's rows, rounded: 1 of 3 is 33, 2 of
  // 3 is 67, 3 of 3 is 100, then 1 of 2 is 50 and 2 of 2 is 100.
  EXPECT_EQ(Session->Percents, (std::vector<int32_t>{33, 67, 100, 50, 100}));
  EXPECT_EQ(Status, (std::vector<std::string>{"Migrating the database Sales...",
                                              "Migrating the table Orders...", "Migrating the table Items...",
                                              "The database Sales was migrated successfully"}));
  // Orders was created first and is therefore at position 0.
  auto* orders = static_cast<TCVLBaseTable*>(sales.GetCatalog().GetDefaultSchema().GetTables().GetObject(0));
  EXPECT_TRUE(orders->GetDefaultsEnabled() && orders->GetGeneratedEnabled()) << "switched on again";
  sales.Close(false);
}

TEST_F(CompareAndMigrate, ObjectMigratorStartsAtTheStartTable) {
  AddMigrator(true);
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  AddTables(*Sales, {u"Orders"});  // made by an earlier run
  sales.Open(TCVLLockType::ltShared);
  // The start table is written in small letters and still finds Items, so case does not count.
  // Orders and Recent come earlier in the list and are skipped: no creation, no rows and no index
  // ByDate.
  sales.Migrate(u"Mig", nullptr, true, u"items");
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{"Open", "GetParams", "Objects", "sql CREATE TABLE Items", "Rows Items",
                                      "sql INSERT INTO Items", "sql INSERT INTO Items",
                                      "sql CREATE TRIGGER Audit ON Items", "Objects", "Post Orders",
                                      "sql ALTER TABLE Orders POST", "Post Recent", "Post Items", "Close"}))
      << "the post-creation pass asks about every object";

  // A start table no object has: nothing is made, yet the migration completes.
  gCalls.clear();
  Status.clear();
  sales.Migrate(u"Mig", nullptr, true, u"Nowhere");
  // With no match the skipping never ends, so neither rows nor the later pass are asked for, but
  // the module is still closed.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Open", "GetParams", "Objects", "Close"}));
  EXPECT_EQ(Status.back(), "The database Sales was migrated successfully");
  sales.Close(false);
}

TEST_F(CompareAndMigrate, TableMigratorCopiesEachTablesRowsBeforeItsIndexesAndTriggers) {
  AddMigrator(false);
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  sales.Open(TCVLLockType::ltShared);
  // Here each table is finished, with rows, indexes and triggers, before the next is created; the
  // view and the procedure follow once the tables are done.
  sales.Migrate(u"Mig", nullptr, true, u"");
  EXPECT_EQ(gCalls, (std::vector<std::string>{
                        "Open", "GetParams", "Tables", "sql CREATE TABLE Orders", "Rows Orders",
                        "sql INSERT INTO Orders", "sql INSERT INTO Orders", "sql INSERT INTO Orders",
                        "sql CREATE INDEX ByDate ON Orders", "sql CREATE TABLE Items", "Rows Items",
                        "sql INSERT INTO Items", "sql INSERT INTO Items", "sql CREATE TRIGGER Audit ON Items",
                        "sql CREATE VIEW Recent", "sql CREATE PROCEDURE Purge", "Close"}));
  EXPECT_EQ(RowCount(sales, u"Orders"), 3);
  EXPECT_EQ(RowCount(sales, u"Items"), 2);
  sales.Close(false);
}

TEST_F(CompareAndMigrate, AStoppedCopyEndsThePassesAndReportsTheFailureWithoutAnError) {
  AddMigrator(false);
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  sales.Open(TCVLLockType::ltShared);
  // The check comes after a row is inserted, so the second check stops the copy with two of the
  // three rows of Orders already in place.
  Session->StopAt = 2;
  Status.clear();
  // Returns normally although the copy was stopped; the status message is the only sign of the
  // failure that the test sees.
  sales.Migrate(u"Mig", nullptr, true, u"");
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{"Open", "GetParams", "Tables", "sql CREATE TABLE Orders", "Rows Orders",
                                      "sql INSERT INTO Orders", "sql INSERT INTO Orders", "Close"}));
  EXPECT_EQ(RowCount(sales, u"Orders"), 2) << "what was copied stays";
  EXPECT_EQ(Status.back(), "The migrate of the database Sales did not complete");
  sales.Close(false);
}

TEST_F(CompareAndMigrate, AFailingRowStopsTheMigrationAndPutsTheTableBack) {
  TCVLMigrator& migrator = AddMigrator(false);
  // Replaced before Migrate opens the module. The plus sign turns the lambda, which captures
  // nothing, into a plain function pointer for ModuleEntry.
  Loader.Entries["GetCVLInsertStatement"] =
      ModuleEntry(+[](uintptr_t, const CVLWideChar* Table, CVLWideChar* Buffer, int32_t* Length) {
        // Only the text for Items holds FAIL, so Orders is copied in full and the first row of
        // Items raises before InsertRow is reached.
        return Answer(u"INSERT INTO " + W(Table) + (W(Table) == u"Items" ? u" FAIL" : u""), Buffer, Length);
      });
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  sales.Open(TCVLLockType::ltShared);
  Status.clear();
  const ECVLException error = test::CatchCVL([&] { sales.Migrate(u"Mig", nullptr, true, u""); });
  // The code thrown by the fake statement arrives unchanged, so the cleanup must not replace the
  // error with one of its own.
  EXPECT_EQ(error.GetErrorCode(), 1000);
  EXPECT_EQ(gCalls.back(), "Close");
  EXPECT_EQ(gCalls[gCalls.size() - 2], "sql INSERT INTO Items FAIL");
  // The error path has to release the module as well; a zero handle and the final "Close" both
  // show it.
  EXPECT_EQ(migrator.GetModuleHandle(), 0u);
  EXPECT_EQ(TableNames(sales), (std::vector<std::u16string>{u"Orders", u"Items"})) << "what was made stays";
  EXPECT_EQ(RowCount(sales, u"Orders"), 3);
  // Items is the second table made, hence position 1; it was being filled when the error came, so
  // its settings are the ones at risk.
  auto* items = static_cast<TCVLBaseTable*>(sales.GetCatalog().GetDefaultSchema().GetTables().GetObject(1));
  EXPECT_TRUE(items->GetDefaultsEnabled() && items->GetGeneratedEnabled()) << "switched on again";
  EXPECT_EQ(Status.back(), "The migrate of the database Sales did not complete");
  sales.Close(false);
}

TEST_F(CompareAndMigrate, MigrateRefusalsComeBeforeAnythingIsReported) {
  AddMigrator(true);
  TCVLLocalDatabaseManager& sales = Manager(*Sales);
  EXPECT_EQ(test::CatchCVL([&] { sales.Migrate(u"Mig", nullptr, true, u""); }).GetErrorCode(), 402)
      << "not open";
  sales.Open(TCVLLockType::ltShared);
  // Opened only to provoke the refusal 404, then rolled back so that the calls below get past this
  // check.
  sales.StartTransaction({}, 1000);
  EXPECT_EQ(test::CatchCVL([&] { sales.Migrate(u"Mig", nullptr, true, u""); }).GetErrorCode(), 404);
  sales.Rollback();
  EXPECT_TRUE(Status.empty());
  EXPECT_TRUE(gCalls.empty());

  // An unknown migrator or parameter: 401 after the start, reported.
  const ECVLException unknown = test::CatchCVL([&] { sales.Migrate(u"Nope", nullptr, true, u""); });
  EXPECT_EQ(unknown.GetErrorCode(), 401);
  EXPECT_EQ(Status.back(), "The migrate of the database Sales did not complete");
  // The module has no parameter Size. That is known only after asking the module, hence "Open" and
  // "GetParams" in the log, no "SetParams", and a "Close" despite the error.
  TCVLTokenTreePtr statement = ParseMigrate(u"MIGRATE DATABASE FROM Mig USING Size = 1");
  EXPECT_EQ(test::CatchCVL([&] {
              sales.Migrate(u"Mig", statement->GetArgumentTokens(kMigrateParameters), true, u"");
            }).GetErrorCode(),
            401);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"Open", "GetParams", "Close"}));
  sales.Close(false);
}

}  // namespace
}  // namespace cvl
