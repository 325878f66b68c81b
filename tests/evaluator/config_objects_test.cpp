// The configuration statements of databases, stores, modules and the
// objects bound to modules, privileges, store files and the session's
// choices, run from their SQL text: what each leaves in the configuration,
// what a refused one leaves alone, and what reaches the session's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfigroot.h"
#include "config/cvlmigrators.h"
#include "config/cvlmoduleloader.h"
#include "config/cvlmodules.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvltextfilters.h"
#include "config/migrator_support.h"
#include "evaluator/config_support.h"
#include "foundation/cvlpath.h"

namespace cvl {
namespace {

using E = TCVLLocalExprEvaluator;
using test::ConfigurationStatements;

// ---- Stores -------------------------------------------------------------------------------------------

TEST_F(ConfigurationStatements, ARemoteStoreTakesTheDefaultsOfWhatTheStatementLeavesOut) {
  // Both passwords used in this test contain the word secret, so one search for that word finds
  // either of them in an error message or in the log.
  const std::u16string login = u" USER Administrator PASSWORD 'Login-secret' STORE Backups";
  struct TCase {
    std::u16string Text;
    const char16_t* Name;
    const char16_t* Host;
    const char16_t* Address;
    // Stays 0 when the statement names a SERVICE instead of a PORT, as R2 does; R1 and R3 have an
    // empty service in turn.
    int32_t Port;
    const char16_t* Service;
    // 6 is the compression and 180 the timeout of a statement that gives neither, as R1 and R3
    // show; R2 sets both.
    int32_t Compression;
    int32_t Timeout;
    bool Ping;
    int32_t PingInterval;
  };
  const TCase cases[] = {
      // A ping interval below 10 seconds is raised to 10.
      {u"CREATE STORE R1 AS REMOTE HOST 'files.example' PORT 12010" + login + u" PING 5", u"R1",
       u"files.example", u"", 12010, u"", 6, 180, true, 10},
      {u"CREATE STORE R2 AS REMOTE ADDRESS '10.0.0.9' SERVICE 'cvl'" + login +
           u" COMPRESSION 2 TIMEOUT 20 PING 60",
       u"R2", u"", u"10.0.0.9", 0, u"cvl", 2, 20, true, 60},
      // Without PING: ping off, interval 30.
      {u"CREATE STORE R3 AS REMOTE HOST 'h' PORT 1" + login, u"R3", u"h", u"", 1, u"", 6, 180, false, 30},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::U8(c.Name));
    Succeeds(c.Text);
    const TCVLStore* store = Store(c.Name);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->GetStoreType(), kStoreTypeRemote);
    EXPECT_EQ(store->GetHostName(), c.Host);
    EXPECT_EQ(store->GetAddress(), c.Address);
    EXPECT_EQ(store->GetPort(), c.Port);
    EXPECT_EQ(store->GetService(), c.Service);
    EXPECT_EQ(store->GetCompression(), c.Compression);
    EXPECT_EQ(store->GetTimeout(), c.Timeout);
    EXPECT_EQ(store->GetPing(), c.Ping);
    EXPECT_EQ(store->GetPingInterval(), c.PingInterval);
    EXPECT_EQ(store->GetUserName(), u"Administrator");
    EXPECT_EQ(store->GetPassword(), u"Login-secret");
    EXPECT_EQ(store->GetRemoteStore(), u"Backups");
    // None of the three statements mentions encryption, so it is off, while the signature and the
    // encryption password still hold their defaults rather than being empty.
    EXPECT_FALSE(store->GetEncrypted());
    EXPECT_EQ(store->GetSignature(), kDefaultSignature);
    EXPECT_EQ(store->GetEncryptionPassword(), kDefaultEncryptionPassword);
  }

  // ALTER replaces the connection: what it names is taken, the ping it
  // leaves out is off again.
  Succeeds(u"ALTER STORE R1 AS REMOTE HOST 'files.example' PORT 12010" + login +
           u" SIGNATURE 'Own' ENCRYPTED ENCRYPTION PASSWORD 'Cipher-secret'");
  ASSERT_NE(Store(u"R1"), nullptr);
  EXPECT_TRUE(Store(u"R1")->GetEncrypted());
  EXPECT_EQ(Store(u"R1")->GetEncryptionPassword(), u"Cipher-secret");
  EXPECT_EQ(Store(u"R1")->GetSignature(), u"Own");
  // R1 was created with ping on and an interval of 10. Losing both here shows that ALTER starts
  // again from the defaults and does not merge with the old connection.
  EXPECT_FALSE(Store(u"R1")->GetPing());
  EXPECT_EQ(Store(u"R1")->GetPingInterval(), 30);

  // The folder's path comes as UTF-8 bytes and SQL text is UTF-16, so it is converted on the way
  // in, and the stored path is converted back for the comparison.
  Succeeds(u"CREATE STORE Nearby AS LOCAL PATH '" + UTF8ToUTF16(Local.Folder.Bytes("Nearby")) + u"'");
  ASSERT_NE(Store(u"Nearby"), nullptr);
  EXPECT_EQ(Store(u"Nearby")->GetStoreType(), kStoreTypeLocal);
  EXPECT_EQ(test::U8(Store(u"Nearby")->GetPath()), Local.Folder.Bytes("Nearby"));
  Succeeds(u"RENAME STORE Nearby TO Close");
  EXPECT_NE(Store(u"Close"), nullptr);
  Succeeds(u"DROP STORE Close");
  EXPECT_EQ(Store(u"Close"), nullptr);

  // Failures with passwords in the statement: a store that exists already,
  // one that does not.
  for (const std::u16string& text :
       {u"CREATE STORE R2 AS REMOTE HOST 'h' PORT 1" + login + u" ENCRYPTION PASSWORD 'Cipher-secret'",
        u"ALTER STORE Missing AS REMOTE HOST 'h' PORT 1" + login + u" ENCRYPTION PASSWORD 'Cipher-secret'"}) {
    // Run hands back the error instead of failing the test; a code of 0 means the statement
    // succeeded. Succeeds is for the statements that have to work.
    const ECVLException error = Run(text);
    ASSERT_NE(error.GetErrorCode(), 0) << test::U8(text);
    EXPECT_EQ(error.GetMessage().find(u"secret"), std::u16string::npos) << test::U8(error.GetMessage());
    // A failed statement has to close the configuration update it opened. If updating stayed true,
    // the configuration would be left in the middle of a change.
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
  }
  // These checks also give the search below its meaning: the failed statements did reach the log,
  // so it is not clean merely because nothing was written.
  EXPECT_TRUE(LoggedError(E::kCreateStoreFunction));
  EXPECT_TRUE(LoggedError(E::kAlterStoreFunction));
  // No password of these statements reached the log.
  for (const test::TLogged& event : test::ReadLog(*Session))
    EXPECT_EQ(event.Description.find(u"secret"), std::u16string::npos) << test::U8(event.Description);
}

// ---- Databases ----------------------------------------------------------------------------------------

TEST_F(ConfigurationStatements, DatabaseStatementsChangeTheDefinitionsAndKeepWhatTheyDoNotName) {
  const std::u16string disk = UTF8ToUTF16(Local.Folder.Bytes("Disk"));
  struct TStep {
    std::u16string Text;
    // Runs right after its statement. An ASSERT inside such a lambda returns from the lambda only,
    // so the later steps are still tried, and it needs the lambda to return void.
    std::function<void()> Check;
  };
  // The order matters, since each step works on what the earlier ones left: Disk is created,
  // altered and then renamed to Ledger, and Extra is dropped last. The lambdas hold references to
  // locals, so they may only run inside this test.
  const std::vector<TStep> steps = {
      {u"CREATE DATABASE Extra IN MEMORY DESCRIPTION 'Scratch'",
       [&] {
         ASSERT_NE(Database(u"Extra"), nullptr);
         EXPECT_TRUE(Database(u"Extra")->GetInMemory());
         EXPECT_EQ(Database(u"Extra")->GetPath(), u"");
         EXPECT_EQ(Database(u"Extra")->GetDescription(), u"Scratch");
       }},
      {u"CREATE DATABASE Disk PATH '" + disk + u"' ENCRYPTED CATALOG",
       [&] {
         ASSERT_NE(Database(u"Disk"), nullptr);
         EXPECT_FALSE(Database(u"Disk")->GetInMemory());
         EXPECT_EQ(Database(u"Disk")->GetPath(), disk);
         EXPECT_TRUE(Database(u"Disk")->GetEncryptedCatalog());
       }},
      // The catalog's encryption is not named: it stays.
      {u"ALTER DATABASE Disk PATH '" + disk + u"' DESCRIPTION 'Orders'",
       [&] {
         EXPECT_EQ(Database(u"Disk")->GetDescription(), u"Orders");
         EXPECT_EQ(Database(u"Disk")->GetPath(), disk);
         EXPECT_TRUE(Database(u"Disk")->GetEncryptedCatalog());
       }},
      {u"RENAME DATABASE Disk TO Ledger",
       [&] {
         EXPECT_EQ(Database(u"Disk"), nullptr);
         EXPECT_NE(Database(u"Ledger"), nullptr);
       }},
      {u"DROP DATABASE Extra", [&] { EXPECT_EQ(Database(u"Extra"), nullptr); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(test::U8(step.Text));
    Succeeds(step.Text);
    // Checked after each statement, before its result is looked at: a successful statement must
    // not leave the configuration in an open update.
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
    step.Check();
  }
  // The database the statements run in cannot be altered under them.
  EXPECT_NE(Run(u"ALTER DATABASE Main IN MEMORY").GetErrorCode(), 0);
  EXPECT_TRUE(LoggedError(E::kAlterDatabaseFunction));
  // The refused ALTER would have turned Main into a database in memory, so this shows that nothing
  // of it was applied.
  EXPECT_FALSE(Database(u"Main")->GetInMemory());
}

// ---- Modules and the objects that use them ------------------------------------------------------------

CVLBool AcceptTextFilter(int32_t Type) {
  // Plays the ValidateCVLModule entry point of a library. It is asked about one kind of module at
  // a time and answers 1 for text filters only, so binding the module to another kind of object
  // has to fail.
  return Type == kModuleTypeTextFilter ? 1 : 0;
}

TEST_F(ConfigurationStatements, AModuleMustBeALibraryOfItsKindAndTheObjectsBoundToItTooAreChecked) {
  const std::u16string ghost = UTF8ToUTF16(Local.Folder.Bytes("none.so"));
  // No fake loader is set yet, so the path is looked for on the disk, where no such file was made.
  const ECVLException missing = Run(u"CREATE MODULE Ghost PATH '" + ghost + u"'");
  EXPECT_EQ(missing.GetErrorCode(), 202);
  EXPECT_NE(missing.GetMessage().find(u"The module " + ghost + u" does not exist"), std::u16string::npos)
      << test::U8(missing.GetMessage());
  // The refused module must not be listed, or later statements could bind objects to a library
  // that is not there.
  EXPECT_EQ(Module(u"Ghost"), nullptr);
  EXPECT_TRUE(LoggedError(E::kCreateModuleFunction));
  EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());

  // A library that validates as a text filter module.
  test::TFakeModuleLoader loader;
  loader.Entries = {{"ValidateCVLModule", reinterpret_cast<void*>(&AcceptTextFilter)}};
  // The configuration keeps a pointer to a local of this test, so the loader has to outlive its
  // use there and is taken out again at the end.
  Config().SetModuleLoader(&loader);
  Succeeds(u"CREATE MODULE Filters PATH 'filters.so' DESCRIPTION 'Markup'");
  ASSERT_NE(Module(u"Filters"), nullptr);
  EXPECT_EQ(Module(u"Filters")->GetDescription(), u"Markup");
  Succeeds(u"CREATE TEXT FILTER Html TYPE 'html' MODULE Filters DESCRIPTION 'Pages'");
  // With false as the second argument a missing name gives a null pointer, which the checks for
  // dropped and refused objects below count on.
  TCVLTextFilter* filter = Config().GetTextFilters().FindByName(u"Html", false);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetFilterType(), u"html");
  EXPECT_EQ(filter->GetModuleName(), u"Filters");
  // ALTER sets the description only.
  Succeeds(u"ALTER TEXT FILTER Html DESCRIPTION 'Web pages'");
  // Looked up again after ALTER so that the checks read what the configuration holds now, not an
  // object found before the change.
  filter = Config().GetTextFilters().FindByName(u"Html", false);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetDescription(), u"Web pages");
  EXPECT_EQ(filter->GetFilterType(), u"html");

  // The same module is no word generator or migrator.
  for (const char16_t* text :
       {u"CREATE WORD GENERATOR Words MODULE Filters", u"CREATE MIGRATOR Moves MODULE Filters"}) {
    // The module itself exists and loads. The refusal comes from its validation, which answers 0
    // for word generators and migrators.
    EXPECT_NE(Run(text).GetErrorCode(), 0) << test::U8(text);
    EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
  }
  EXPECT_EQ(Config().GetWordGenerators().FindByName(u"Words", false), nullptr);
  EXPECT_EQ(Config().GetMigrators().FindByName(u"Moves", false), nullptr);
  EXPECT_TRUE(LoggedError(E::kCreateWordGeneratorFunction));
  EXPECT_TRUE(LoggedError(E::kCreateMigratorFunction));

  Succeeds(u"RENAME TEXT FILTER Html TO Web");
  EXPECT_NE(Config().GetTextFilters().FindByName(u"Web", false), nullptr);
  Succeeds(u"DROP TEXT FILTER Web");
  EXPECT_EQ(Config().GetTextFilters().FindByName(u"Web", false), nullptr);
  // The module is renamed and dropped only after its text filter is gone, so no object is bound to
  // it by then.
  Succeeds(u"RENAME MODULE Filters TO Markup");
  Succeeds(u"DROP MODULE Markup");
  EXPECT_EQ(Module(u"Markup"), nullptr);
  // The loader is destroyed when the test body ends, before the fixture and its configuration, so
  // the pointer must not stay behind.
  Config().SetModuleLoader(nullptr);
}

TEST_F(ConfigurationStatements, ANonAdministratorIsRefusedBeforeAnyLibraryIsLoaded) {
  test::AddUser(*Session, u"Bob");
  // Bob gets every privilege on the database, so the refusals below cannot come from a lack of
  // rights there.
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  auto bobs = Local.NewSession();
  bobs->Open(u"Tests", u"Bob's", u"");
  bobs->Login(u"Bob", u"Bob pw");
  test::TFakeModuleLoader loader;
  // This library would be accepted as a text filter module, so an administrator could register it.
  // What stops Bob is his missing right, not a bad library.
  loader.Entries = {{"ValidateCVLModule", reinterpret_cast<void*>(&AcceptTextFilter)}};
  bobs->GetConfig()->SetModuleLoader(&loader);
  TCVLEvaluatorContext context;
  // Bob's statements run through RunIn with this context, while the fixture's own helpers run in
  // the administrator's session.
  context.SetDatabaseManager(bobs->OpenDatabase(u"Main", TCVLLockType::ltShared));
  for (const char16_t* text :
       {u"CREATE MODULE Filters PATH 'filters.so'", u"ALTER MODULE Filters PATH 'other.so'"}) {
    const ECVLException error = test::RunIn(*bobs, context, text);
    // ALTER names a module that does not exist, yet the error is the same 502: the right is
    // checked before the module is looked up.
    EXPECT_EQ(error.GetErrorCode(), 502) << test::U8(error.GetMessage());
  }
  // Loading a library can already run code in it, through its initialisers. A refusal after the
  // load would therefore come too late, even if no module were registered.
  EXPECT_EQ(loader.Loads, 0);
  // Looked for in Bob's configuration as well as the administrator's, so a change left in only one
  // of them would show.
  EXPECT_EQ(bobs->GetConfig()->GetModules().FindByName(u"Filters", false), nullptr);
  EXPECT_EQ(Module(u"Filters"), nullptr);
  bobs->GetConfig()->SetModuleLoader(nullptr);
}

CVLBool AcceptRoutines(int32_t Type) {
  return Type == kModuleTypeRoutines ? 1 : 0;
}

// A routine with EXTERNAL NAME runs a library's code: only an administrator
// may name one, and a refused statement loads nothing.
TEST_F(ConfigurationStatements, ANonAdministratorCannotMakeAnExternalRoutineAndNoLibraryIsLoaded) {
  test::TFakeModuleLoader loader;
  loader.Entries = {{"ValidateCVLModule", reinterpret_cast<void*>(&AcceptRoutines)}};
  Config().SetModuleLoader(&loader);
  // Made by the administrator, so that Calc exists and Bob's statements cannot fail for a missing
  // module.
  Succeeds(u"CREATE MODULE Calc PATH 'calc.so'");
  Config().SetModuleLoader(nullptr);
  test::AddUser(*Session, u"Bob");
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  auto bobs = Local.NewSession();
  bobs->Open(u"Tests", u"Bob's", u"");
  bobs->Login(u"Bob", u"Bob pw");
  test::TFakeModuleLoader bobsLoader;
  // Bob's session has its own loader with the same entries, which counts only the loads his
  // statements cause.
  bobsLoader.Entries = loader.Entries;
  bobs->GetConfig()->SetModuleLoader(&bobsLoader);
  TCVLEvaluatorContext context;
  // GetCatalog is needed below to look into the schema, so the manager is cast to the local type
  // that gives access to it.
  auto* main = dynamic_cast<TCVLLocalDatabaseManager*>(bobs->OpenDatabase(u"Main", TCVLLockType::ltShared));
  ASSERT_NE(main, nullptr);
  context.SetDatabaseManager(main);
  // An SQL routine of his own stays his to make and to alter.
  ASSERT_EQ(test::RunIn(*bobs, context, u"CREATE FUNCTION Own () RETURNS INTEGER BEGIN RETURN 1; END")
                .GetErrorCode(),
            0);
  for (const char16_t* text : {u"CREATE FUNCTION Tax () RETURNS INTEGER EXTERNAL NAME Calc",
                               u"CREATE PROCEDURE Post () EXTERNAL NAME Calc",
                               u"ALTER FUNCTION Own () RETURNS INTEGER EXTERNAL NAME Calc"}) {
    SCOPED_TRACE(test::U8(text));
    const ECVLException error = test::RunIn(*bobs, context, text);
    // The ALTER case matters most: Own is Bob's own function, but turning it into an external one
    // needs the same right as creating one.
    EXPECT_EQ(error.GetErrorCode(), 502) << test::U8(error.GetMessage());
  }
  EXPECT_EQ(bobsLoader.Loads, 0);
  TCVLSchema& schema = main->GetCatalog().GetDefaultSchema();
  EXPECT_EQ(schema.GetFunctions().FindByName(u"Tax", false), nullptr);
  EXPECT_EQ(schema.GetProcedures().FindByName(u"Post", false), nullptr);
  TCVLFunction* own = schema.GetFunctions().FindByName(u"Own", false);
  ASSERT_NE(own, nullptr);
  // A refused ALTER must leave the routine as it was: still SQL, not half changed into an external
  // one.
  EXPECT_EQ(own->GetImplementationType(), kRoutineSQL);
  bobs->GetConfig()->SetModuleLoader(nullptr);
}

/// A loader whose libraries answer by their path: "words*.so" validates
/// as a word generator, "moves.so" as a migrator, "plain.so" as nothing;
/// any other path cannot be loaded.
struct TKindLoader : TCVLModuleLoader {
  // Static, so that its address is that of a plain function, which GetEntryPoint can hand out as a
  // void pointer.
  static CVLBool Words(int32_t Type) { return Type == kModuleTypeWordGenerator ? 1 : 0; }
  static CVLBool Moves(int32_t Type) { return Type == kModuleTypeMigrator ? 1 : 0; }
  uintptr_t LoadLibrary(const std::u16string& Path) override {
    // Counts attempts, so a path that cannot be loaded raises it too.
    ++Loads;
    // The loader may be handed the path made absolute.
    const std::u16string name = Path.substr(Path.find_last_of(u'/') + 1);
    // The handles are made-up numbers that GetEntryPoint tells apart, and 0 means failure. A path
    // without a slash works as well: find_last_of gives npos, npos + 1 wraps to 0, and substr
    // keeps the whole name. So both plain.so and /tmp/plain.so give 3.
    if (name.starts_with(u"words")) return 1;
    if (name == u"moves.so") return 2;
    return name == u"plain.so" ? 3 : 0;
  }
  void* GetEntryPoint(uintptr_t Library, const char* Name) override {
    // No other entry point is offered, so a test with this loader can bind objects to a module but
    // not run them.
    if (std::string(Name) != "ValidateCVLModule") return nullptr;
    if (Library == 1) return reinterpret_cast<void*>(&Words);
    // Handle 3, from plain.so, loads but has no entry point, which is the case of a library that
    // is no module.
    return Library == 2 ? reinterpret_cast<void*>(&Moves) : nullptr;
  }
  bool FreeLibrary(uintptr_t) override { return true; }
  std::u16string GetLastErrorText() const override { return {}; }
  int Loads = 0;
};

TEST_F(ConfigurationStatements,
       WordGeneratorsAndMigratorsBindToModulesOfTheirKindAndAModuleMovesToAValidLibrary) {
  TKindLoader loader;
  Config().SetModuleLoader(&loader);
  Succeeds(u"CREATE MODULE Words PATH 'words.so'");
  Succeeds(u"CREATE MODULE Moves PATH 'moves.so'");
  Succeeds(u"CREATE WORD GENERATOR Stems MODULE Words DESCRIPTION 'Stemming'");
  Succeeds(u"CREATE MIGRATOR Legacy MODULE Moves DESCRIPTION 'Old files'");
  TCVLWordGenerator* generator = Config().GetWordGenerators().FindByName(u"Stems", false);
  TCVLMigrator* migrator = Config().GetMigrators().FindByName(u"Legacy", false);
  ASSERT_NE(generator, nullptr);
  ASSERT_NE(migrator, nullptr);
  EXPECT_EQ(generator->GetModuleName(), u"Words");
  EXPECT_EQ(generator->GetDescription(), u"Stemming");
  EXPECT_EQ(migrator->GetModuleName(), u"Moves");
  EXPECT_EQ(migrator->GetDescription(), u"Old files");
  // ALTER changes the description only.
  Succeeds(u"ALTER MIGRATOR Legacy DESCRIPTION 'Older files'");
  // Found anew after the change, as the pointer from before ALTER may not be the object now in the
  // configuration.
  migrator = Config().GetMigrators().FindByName(u"Legacy", false);
  ASSERT_NE(migrator, nullptr);
  EXPECT_EQ(migrator->GetDescription(), u"Older files");
  EXPECT_EQ(migrator->GetModuleName(), u"Moves");

  // A module moves to another library of its kind, which is loaded to be
  // checked; a library that is no module is refused and the path stays.
  const int loads = loader.Loads;
  Succeeds(u"ALTER MODULE Words PATH 'words2.so' DESCRIPTION 'Second'");
  // Only asks for more loads than before, since the exact number is not part of what is tested.
  EXPECT_GT(loader.Loads, loads);
  ASSERT_NE(Module(u"Words"), nullptr);
  // The path is kept as the statement gave it, even if the loader was handed an absolute one.
  EXPECT_EQ(Module(u"Words")->GetPath(), u"words2.so");
  EXPECT_EQ(Module(u"Words")->GetDescription(), u"Second");
  // The loader does open plain.so, with handle 3, so it is the missing ValidateCVLModule that
  // makes this fail, not a missing file. The code 202 is the same as for a missing library; only
  // the message differs.
  const ECVLException invalid = Run(u"ALTER MODULE Words PATH 'plain.so'");
  EXPECT_EQ(invalid.GetErrorCode(), 202);
  EXPECT_NE(invalid.GetMessage().find(u"The module plain.so is not a valid Corvalith module"),
            std::u16string::npos)
      << test::U8(invalid.GetMessage());
  EXPECT_TRUE(LoggedError(E::kAlterModuleFunction));
  EXPECT_FALSE(Session->GetConfigManager()->GetUpdating());
  ASSERT_NE(Module(u"Words"), nullptr);
  // Still the path of the last ALTER that succeeded, so the new path must not be stored before the
  // library has been checked.
  EXPECT_EQ(Module(u"Words")->GetPath(), u"words2.so");

  Succeeds(u"DROP WORD GENERATOR Stems");
  Succeeds(u"DROP MIGRATOR Legacy");
  EXPECT_EQ(Config().GetWordGenerators().FindByName(u"Stems", false), nullptr);
  EXPECT_EQ(Config().GetMigrators().FindByName(u"Legacy", false), nullptr);
  Config().SetModuleLoader(nullptr);
}

// ---- Server sessions --------------------------------------------------------------------------------------

/// A session that records the server-session controls it is asked for.
class TServerControlSession : public test::TStoreSession {
 public:
  using test::TStoreSession::TStoreSession;
  // The three overrides only note the call and its number, so no real session is touched and the
  // test can name session numbers that do not exist.
  void DisconnectServerSession(int32_t SessionID) override {
    Calls.push_back("disconnect " + std::to_string(SessionID));
  }
  void RemoveServerSession(int32_t SessionID) override {
    Calls.push_back("remove " + std::to_string(SessionID));
  }
  void ResetServerSessionStatistics(int32_t SessionID) override {
    Calls.push_back("reset " + std::to_string(SessionID));
  }
  std::vector<std::string> Calls;
};

TEST_F(ConfigurationStatements, ServerSessionControlsReachTheSessionWithTheSessionNumber) {
  // Built directly on the engine because the session has to be of this class, not the one that
  // NewSession makes.
  TServerControlSession controls(Local.Engine);
  controls.Open(u"Tests", u"Controls", u"");
  controls.Login(u"Administrator", u"Admin pw");
  TCVLEvaluatorContext context;
  context.SetDatabaseManager(controls.OpenDatabase(u"Main", TCVLLockType::ltShared));
  struct TCase {
    const char16_t* Sql;
    std::string Call;  // empty: refused, nothing called
  };
  const TCase cases[] = {
      {u"DISCONNECT SERVER SESSION 5", "disconnect 5"},
      {u"REMOVE SERVER SESSION 7", "remove 7"},
      {u"RESET SERVER SESSION STATISTICS 9", "reset 9"},
      {u"RESET SESSION STATISTICS 12", "reset 12"},
      {u"REMOVE SERVER SESSION 'x'", ""},
  };
  for (const TCase& c : cases) {
    // Emptied for each case, so that the comparison below sees the calls of one statement only.
    controls.Calls.clear();
    const ECVLException error = test::RunIn(controls, context, c.Sql);
    // The refused case gives a text where a session number belongs. Besides the error, no control
    // may have been called on the way.
    if (c.Call.empty()) {
      EXPECT_NE(error.GetErrorCode(), 0) << test::U8(c.Sql);
      EXPECT_TRUE(controls.Calls.empty()) << test::U8(c.Sql);
    } else {
      EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(c.Sql) << ": " << test::U8(error.GetMessage());
      // Compares the whole list, so a statement that called a control twice, or a second control
      // as well, would fail. Both forms of RESET, with and without SERVER, reach the same method.
      EXPECT_EQ(controls.Calls, std::vector<std::string>{c.Call}) << test::U8(c.Sql);
    }
  }
}

// ---- Privileges -----------------------------------------------------------------------------------------

TEST_F(ConfigurationStatements, GrantAndRevokeChangeWhatAnotherSessionMayDoAtItsNextStatement) {
  test::AddUser(*Session, u"Bob");
  Session->GrantPrivilege(u"Bob", u"Main", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  auto bobs = Local.NewSession();
  bobs->Open(u"Tests", u"Bob's", u"");
  bobs->Login(u"Bob", u"Bob pw");
  TCVLEvaluatorContext context;
  // Bob's session, his login and this context stay the same through the whole test. A change of
  // his rights therefore has to be seen without logging in again.
  context.SetDatabaseManager(bobs->OpenDatabase(u"Main", TCVLLockType::ltShared));
  // A missing file is no error: only Bob's rights on the store decide.
  const std::u16string remove = u"DELETE FILE \"old.txt\" FROM STORE Backups";
  // Without any privilege the store is not even visible to him.
  EXPECT_EQ(test::RunIn(*bobs, context, remove).GetErrorCode(), 401);

  // SELECT makes the store visible to him and DROP lets him delete files in it. Both are granted
  // so that one can be taken away later without the other.
  Succeeds(u"GRANT SELECT, DROP ON STORE Backups TO Bob");
  const ECVLException granted = test::RunIn(*bobs, context, remove);
  EXPECT_EQ(granted.GetErrorCode(), 0) << test::U8(granted.GetMessage());

  // He still sees the store, but may no longer delete in it.
  Succeeds(u"REVOKE DROP ON STORE Backups FROM Bob");
  // The code tells the two refusals apart: 401 when he cannot see the store at all, 503 when he
  // sees it but lacks the right to delete. Here SELECT is left, so it is 503.
  EXPECT_EQ(test::RunIn(*bobs, context, remove).GetErrorCode(), 503);

  // Bob may not grant himself what he lacks.
  EXPECT_NE(test::RunIn(*bobs, context, u"GRANT ALL PRIVILEGES ON STORE Backups TO Bob").GetErrorCode(), 0);
  // Repeated after his failed GRANT, because an error alone would not show that his rights stayed
  // as they were.
  EXPECT_EQ(test::RunIn(*bobs, context, remove).GetErrorCode(), 503);
}

// ---- Files in stores ------------------------------------------------------------------------------------

TEST_F(ConfigurationStatements, StoreFilesAreNamedByBareNamesOnly) {
  namespace fs = std::filesystem;
  const fs::path store = StoreFolder();
  fs::create_directories(store);
  // The stream is a temporary that closes at the end of the statement, so the text is on the disk
  // before the next SQL statement runs.
  const auto write = [](const fs::path& Path, const char* Text) { std::ofstream(Path) << Text; };
  // A file that is missing reads as an empty text, so comparing with "alpha" or "keep" also proves
  // that the file exists.
  const auto read = [](const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  write(store / "a.txt", "alpha");
  // A real file that the refused statements aim at, both by "../" and by its full path, so a name
  // let through would do visible harm to it.
  const fs::path outside = fs::path(Local.Folder.Path()) / "victim.txt";
  write(outside, "keep");

  Succeeds(u"COPY FILE \"a.txt\" IN STORE Backups TO \"b.txt\"");
  EXPECT_EQ(read(store / "b.txt"), "alpha");
  Succeeds(u"RENAME FILE \"b.txt\" IN STORE Backups TO \"c.txt\"");
  EXPECT_FALSE(fs::exists(store / "b.txt"));
  EXPECT_EQ(read(store / "c.txt"), "alpha");
  Succeeds(u"DELETE FILE \"c.txt\" FROM STORE Backups");
  EXPECT_FALSE(fs::exists(store / "c.txt"));

  const std::u16string victim = UTF8ToUTF16(outside.string());
  struct TCase {
    std::u16string Text;
    // The function whose error has to be in the log, since the three statements share one error
    // code.
    int32_t Function;
  };
  const TCase refused[] = {
      {u"COPY FILE \"a.txt\" IN STORE Backups TO \"../copied.txt\"", E::kCopyFileFunction},
      {u"COPY FILE \"../victim.txt\" IN STORE Backups TO \"stolen.txt\"", E::kCopyFileFunction},
      {u"RENAME FILE \"a.txt\" IN STORE Backups TO \"sub/a.txt\"", E::kRenameFileFunction},
      {u"RENAME FILE \"a.txt\" IN STORE Backups TO \"..\"", E::kRenameFileFunction},
      {u"DELETE FILE \"" + victim + u"\" FROM STORE Backups", E::kDeleteFileFunction},
      {u"DELETE FILE \"../victim.txt\" FROM STORE Backups", E::kDeleteFileFunction},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(test::U8(c.Text));
    // Any name with a folder part is refused, also sub/a.txt, which would stay inside the store.
    // The bare name ".." has no separator and is refused as well.
    EXPECT_EQ(Run(c.Text).GetErrorCode(), kInvalidFileNameError);
    EXPECT_TRUE(LoggedError(c.Function));
  }
  // The refused statements named a.txt as the source of a copy and of two renames, so its being
  // unchanged shows that none of them was carried out.
  EXPECT_EQ(read(store / "a.txt"), "alpha");
  EXPECT_EQ(read(outside), "keep");
  EXPECT_FALSE(fs::exists(fs::path(Local.Folder.Path()) / "copied.txt"));
  EXPECT_FALSE(fs::exists(store / "stolen.txt"));
}

// ---- The session's choices ------------------------------------------------------------------------------

TEST_F(ConfigurationStatements, SetChoosesTheSessionsStoresAndAnUnknownMigratorIsRefused) {
  Succeeds(u"SET BACKUPS STORE TO Backups");
  Succeeds(u"SET UPDATES STORE TO Backups");
  Succeeds(u"SET FILES STORE TO Backups");
  EXPECT_EQ(Session->GetBackupsStore(), u"Backups");
  EXPECT_EQ(Session->GetUpdatesStore(), u"Backups");
  EXPECT_EQ(Session->GetFilesStore(), u"Backups");
  EXPECT_NE(Run(u"SET BACKUPS STORE TO Elsewhere").GetErrorCode(), 0);
  EXPECT_TRUE(LoggedError(E::kSetBackupsStoreFunction));
  // A failed choice keeps the earlier one instead of clearing it.
  EXPECT_EQ(Session->GetBackupsStore(), u"Backups");
  EXPECT_NE(Run(u"SET MIGRATOR TO Nowhere").GetErrorCode(), 0);
  EXPECT_TRUE(LoggedError(E::kSetMigratorFunction));
  EXPECT_EQ(Session->GetMigrator(), u"");
}

TEST_F(ConfigurationStatements, StatementLoggingTakesTheLimitsGivenAndKeepsTheOthers) {
  // The settings belong to the engine, not to the session that runs the statements. Held by
  // reference, so the checks read the current values after each statement.
  TCVLEngineManagerSettings& settings = Local.Engine.GetSettings();
  Succeeds(u"ENABLE STATEMENT LOGGING MINIMUM EXECUTION 2 MAXIMUM LOGGED 50");
  EXPECT_TRUE(settings.GetStatementLogging());
  // The limit is kept in units a thousand times finer than the statement's: 2 becomes 2000.
  EXPECT_EQ(settings.GetMinStatementExecutionTime(), 2000U);
  EXPECT_EQ(settings.GetMaxLoggedStatements(), 50);
  Succeeds(u"DISABLE STATEMENT LOGGING");
  EXPECT_FALSE(settings.GetStatementLogging());
  // Limits left out stay as they were.
  Succeeds(u"ENABLE STATEMENT LOGGING MAXIMUM LOGGED 7");
  EXPECT_TRUE(settings.GetStatementLogging());
  // Still 2000 from the first statement: neither DISABLE nor an ENABLE that names only the other
  // limit resets it.
  EXPECT_EQ(settings.GetMinStatementExecutionTime(), 2000U);
  EXPECT_EQ(settings.GetMaxLoggedStatements(), 7);
}

}  // namespace
}  // namespace cvl
