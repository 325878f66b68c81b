// The demo root's builder: the two configurations with the data module's
// file names, their databases, tables and rows through SQL.
#include "app/demo/demoroot.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/ekrvdatamodule.h"
#include "client_server/cvlmixed.h"
#include "config/cvlconfigroot.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;

// A text as an SQL string literal.
std::u16string Literal(const std::u16string& text) {
  // Each quote inside the text is doubled, so O'Neil becomes 'O''Neil'. A single one would end the
  // literal early and turn the rest of the text into SQL.
  std::u16string out = u"'";
  for (char16_t c : text) {
    out += c;
    if (c == u'\'') out += u'\'';
  }
  return out + u"'";
}

std::u16string Bool(bool value) {
  return value ? u"TRUE" : u"FALSE";
}

// The scope guard frees the statement when Execute throws as well. Each statement is prepared only
// when its turn comes, so it can refer to a table that the one before it created.
void Run(TCVLDatabaseManager& database, const std::u16string& sql) {
  TCVLStatementManager* statement = database.PrepareStatement(sql);
  TCVLScopeExit free([&] { database.FreeStatementManager(statement); });
  statement->Execute();
}

// Runs the statements in list order and stops at the first that throws. The lists rely on this: a
// table comes before its indexes and before the rows put into it.
void RunAll(TCVLDatabaseManager& database, const std::vector<std::u16string>& statements) {
  for (const std::u16string& sql : statements) Run(database, sql);
}

// A configuration of the data module's (its files named as the data module
// names them), made and logged in to as its administrator, whose password
// is the settings' engine login password.
class TConfiguration {
 public:
  // The steps build on each other: the engine gets its names and password before it opens, the
  // session is made on the open engine, its security settings are in place before it opens, and
  // the login comes last. Which selects the folder, the configuration name and the catalog name,
  // so the same code serves both the startup and the main configuration.
  TConfiguration(TDataSession which, const TAppFolders& folders, const TAppSettings& settings,
                 int32_t passwordIterations) {
    FEngine = CreateLocalEngineManager();
    TCVLEngineManagerSettings& e = FEngine->GetSettings();
    // These values have to be the ones the data module uses. With another extension or catalog
    // name the files made here would not be found under the names it looks for, and with another
    // encryption password it could not read what is encrypted.
    e.SetEncryptionPassword(settings.EncryptionPassword);
    e.SetConfigPath(FolderText(ConfigFolderOf(which, folders)));
    e.SetConfigName(ConfigNameOf(which));
    e.SetConfigExtension(kConfigExtension);
    e.SetLockExtension(kLockExtension);
    e.SetLogExtension(kLogExtension);
    e.SetCatalogName(CatalogNameOf(which));
    e.SetCatalogExtension(kCatalogExtension);
    e.SetBackupExtension(kBackupExtension);
    e.SetUpdateExtension(kUpdateExtension);
    e.SetRowExtension(kTableExtension);
    e.SetIndexExtension(kTableIndexExtension);
    e.SetBlobExtension(kTableBlobExtension);
    e.SetPublishExtension(kTablePublishExtension);
    e.SetShowPasswords(false);
    FEngine->Open();
    FSession = std::make_unique<TCVLMixedSessionManager>(FEngine.get(), false);
    TCVLSecuritySettings security;
    // The login below gives this same setting as its password; the two have to stay the same.
    security.AdminPassword = settings.EngineLoginPassword;
    // Zero or a negative count leaves the default of TCVLSecuritySettings in place.
    if (passwordIterations > 0) security.PasswordIterations = passwordIterations;
    FSession->SetSecuritySettings(security);
    FSession->Open(u"qvd2020", u"QVDDemoRoot", u"");
    FSession->Login(u"Administrator", settings.EngineLoginPassword);
  }
  // The session was given a plain pointer to the engine, so it is destroyed first, while the
  // engine is still open; only then is the engine closed.
  ~TConfiguration() {
    FSession.reset();
    FEngine->Close();
  }
  TConfiguration(const TConfiguration&) = delete;
  TConfiguration& operator=(const TConfiguration&) = delete;

  // Runs Statements in the database Name.
  void Run(const std::u16string& name, const std::vector<std::u16string>& statements) {
    // The database is open only for this call, and the guard closes it even when a statement
    // throws. Name may be a database that an earlier Run on the same object created, which is how
    // the callers go from Configuration to the new database.
    TCVLDatabaseManager* database = FSession->OpenDatabase(name, TCVLLockType::ltShared);
    TCVLScopeExit close([&] { FSession->CloseDatabase(database); });
    RunAll(*database, statements);
  }

 private:
  // Members are destroyed in reverse order of declaration. With the engine declared first, the
  // session goes before it even when the constructor throws and the destructor above does not run.
  std::unique_ptr<TCVLEngineManager> FEngine;
  std::unique_ptr<TCVLMixedSessionManager> FSession;
};

// StartupInsert names these columns one by one, so a column renamed here has to be renamed there
// too, and a new one stays unfilled until it is added there.
const std::vector<std::u16string> kStartupTable = {
    u"CREATE TABLE \"StartupInfo\" (\"Name\" VARCHAR(60), \"Description\" VARCHAR(60), \"Path\" "
    u"VARCHAR(255), "
    u"\"ConnectionType\" VARCHAR(10), \"RemoteAddressType\" VARCHAR(10), \"RemoteAddress\" VARCHAR(60), "
    u"\"Default\" BOOLEAN, \"LoginRequired\" BOOLEAN)",
    u"CREATE INDEX \"Description Order\" ON \"StartupInfo\" (\"Description\")",
};

// The index names are part of the contract with the code that opens the tables: DoReconcile, for
// one, selects "Family ID Num Order", "Last Name and First Name Order" and "xLastName Order" by
// name. A name such as "xFamilyUnitID Order" occurs on several tables, each with its own index.
// None of the indexes is unique, so two imported people can hold the same xPersonID. The columns
// generated as identity are numbered by the table, which is why the inserts leave them out.
const std::vector<std::u16string> kMainTables = {
    u"CREATE TABLE \"FamilyRecords\" (\"Family ID Num\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1), "
    u"\"Family Name\" VARCHAR(60), \"xFamilyUnitID\" INTEGER, \"resAddress1\" VARCHAR(40), "
    u"\"resAddress2\" VARCHAR(40), \"resCity\" VARCHAR(30), \"resState\" VARCHAR(4), \"resZip\" VARCHAR(10), "
    u"\"mailAddress1\" VARCHAR(40), \"mailAddress2\" VARCHAR(40), \"mailCity\" VARCHAR(30), "
    u"\"mailState\" VARCHAR(4), \"mailZip\" VARCHAR(10), \"Home Phone\" VARCHAR(20), "
    u"\"Home Phone Confidential\" BOOLEAN, \"alt Home Phone Confidential\" BOOLEAN, "
    u"\"Address for Directory\" VARCHAR(20), \"Address Format\" VARCHAR(20), \"Member Household\" BOOLEAN, "
    u"\"Include Family in Directory\" BOOLEAN, \"Front Desk OK\" BOOLEAN, \"Track Address Changes\" BOOLEAN, "
    u"\"Interest File Family\" BOOLEAN, \"Last Update\" TIMESTAMP)",
    u"CREATE INDEX \"Family ID Num Order\" ON \"FamilyRecords\" (\"Family ID Num\")",
    u"CREATE INDEX \"Family Name Order\" ON \"FamilyRecords\" (\"Family Name\")",
    u"CREATE INDEX \"xFamilyUnitID Order\" ON \"FamilyRecords\" (\"xFamilyUnitID\")",

    u"CREATE TABLE \"Individuals\" (\"Indiv ID Num\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1), "
    u"\"Family ID Num\" INTEGER, \"Family Rank Order\" INTEGER, \"xPersonID\" INTEGER, \"xFamilyUnitID\" "
    u"INTEGER, "
    u"\"Last Name\" VARCHAR(30), \"First Name\" VARCHAR(30), \"Goes By\" VARCHAR(30), \"Middle Name\" "
    u"VARCHAR(30), "
    u"\"Suffix\" VARCHAR(10), \"Title\" VARCHAR(10), \"Occupation\" VARCHAR(40), \"Marital Status\" "
    u"VARCHAR(30), "
    u"\"Gender\" VARCHAR(10), \"Birth\" DATE, \"Anniversary\" DATE, \"EMail Address\" VARCHAR(60), "
    u"\"Membership Status\" VARCHAR(30), \"Work Phone\" VARCHAR(20), \"Cell\" VARCHAR(20), \"Baptism\" DATE, "
    u"\"Joining Specifics\" VARCHAR(40), \"EMail OK\" BOOLEAN, \"EMail Confidential\" BOOLEAN, "
    u"\"Work Phone Confidential\" BOOLEAN, \"Fax Confidential\" BOOLEAN, \"Cell OK\" BOOLEAN, "
    u"\"Cell Confidential\" BOOLEAN, \"Other Phone Confidential\" BOOLEAN, \"Preferred Notification\" "
    u"VARCHAR(20), "
    u"\"Prime Addressee\" BOOLEAN, \"Include in Directory\" BOOLEAN, \"Regular Attender\" BOOLEAN, "
    u"\"Get Newsletter\" BOOLEAN, \"Retired\" BOOLEAN, \"Contributor\" BOOLEAN, \"Interest File Name\" "
    u"BOOLEAN, "
    u"\"Other Phone Label\" VARCHAR(20), \"SS Dept\" VARCHAR(30), \"User 4\" VARCHAR(30), "
    u"\"Affiliation\" VARCHAR(30))",
    u"CREATE INDEX \"Family ID Rank Order\" ON \"Individuals\" (\"Family ID Num\", \"Family Rank Order\")",
    u"CREATE INDEX \"Family ID Num Order\" ON \"Individuals\" (\"Family ID Num\")",
    u"CREATE INDEX \"Last Name and Goes By Order\" ON \"Individuals\" (\"Last Name\", \"Goes By\")",
    u"CREATE INDEX \"Last Name and First Name Order\" ON \"Individuals\" (\"Last Name\", \"First Name\")",
    u"CREATE INDEX \"First Name and Last Name Order\" ON \"Individuals\" (\"First Name\", \"Last Name\")",
    u"CREATE INDEX \"Goes By and Last Name Order\" ON \"Individuals\" (\"Goes By\", \"Last Name\")",
    u"CREATE INDEX \"xPersonID Order\" ON \"Individuals\" (\"xPersonID\")",
    u"CREATE INDEX \"Indiv ID Num Order\" ON \"Individuals\" (\"Indiv ID Num\")",

    u"CREATE TABLE \"xFamilyRecords\" (\"xFamilyUnitID\" INTEGER, \"xPrimaryContactID\" VARCHAR(8), "
    u"\"xFamilyName\" VARCHAR(60), \"xKeepFamily\" BOOLEAN, \"xDefaultOptionalLine\" VARCHAR(40), "
    u"\"xDefaultAddress\" VARCHAR(40), \"xDefaultCity\" VARCHAR(20), \"xDefaultState\" VARCHAR(4), "
    u"\"xDefaultZip\" VARCHAR(10), \"xMailOptionalLine\" VARCHAR(40), \"xMailAddress\" VARCHAR(40), "
    u"\"xMailCity\" VARCHAR(20), \"xMailState\" VARCHAR(4), \"xMailZip\" VARCHAR(10), \"xHomePhone\" "
    u"VARCHAR(12))",
    u"CREATE INDEX \"xFamilyUnitID Order\" ON \"xFamilyRecords\" (\"xFamilyUnitID\")",
    u"CREATE INDEX \"xFamilyName Order\" ON \"xFamilyRecords\" (\"xFamilyName\")",

    u"CREATE TABLE \"xIndividuals\" (\"xIndiv ID Num\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1), "
    u"\"xPersonID\" INTEGER, \"xLastName\" VARCHAR(20), \"xFirstName\" VARCHAR(20), \"xMiddleName\" "
    u"VARCHAR(20), "
    u"\"xSuffix\" VARCHAR(10), \"xSalutation\" VARCHAR(10), \"xOccupation\" VARCHAR(40), "
    u"\"xMaritalStatus\" VARCHAR(20), \"xFamilyUnitID\" INTEGER, \"xGender\" VARCHAR(10), \"xMarriageDate\" "
    u"DATE, "
    u"\"xBirthDate\" DATE, \"xEmail\" VARCHAR(40), \"xMemberStatus\" VARCHAR(30), \"xMemberStatusDate\" "
    u"DATE, "
    u"\"xMembershipBy\" VARCHAR(40), \"xMembershipDate\" DATE, \"xBaptizedBy\" VARCHAR(40), \"xEvent\" "
    u"VARCHAR(40), "
    u"\"xSchoolType\" VARCHAR(20), \"xSchoolName\" VARCHAR(40), \"xMobilePhone\" VARCHAR(12), "
    u"\"xWorkPhone\" VARCHAR(12), \"xIsReconciled\" BOOLEAN, \"xListNameForeKrvChanges\" BOOLEAN)",
    u"CREATE INDEX \"xPersonID Order\" ON \"xIndividuals\" (\"xPersonID\")",
    u"CREATE INDEX \"xFamilyUnitID Order\" ON \"xIndividuals\" (\"xFamilyUnitID\")",
    u"CREATE INDEX \"xLastName Order\" ON \"xIndividuals\" (\"xLastName\", \"xFirstName\")",

    u"CREATE TABLE \"UPR\" (\"User Name\" VARCHAR(30), \"Full Name\" VARCHAR(40), \"Password\" VARCHAR(30), "
    u"\"Role\" VARCHAR(20), \"Logged In\" BOOLEAN)",
    u"CREATE INDEX \"User Name Order\" ON \"UPR\" (\"User Name\")",

    u"CREATE TABLE \"BackupInfo\" (\"Last External Backup Date\" TIMESTAMP, \"Current Record Talley\" "
    u"INTEGER, "
    u"\"Current Session Talley\" INTEGER, \"Deposit Record Printed\" BOOLEAN)",
};

// The local families and people (FamilyRecords numbers its rows from 1).
const std::vector<std::u16string> kMainRows = {
    u"INSERT INTO \"FamilyRecords\" (\"Family Name\", \"resAddress1\", \"resCity\", \"resState\", "
    u"\"resZip\", "
    u"\"Home Phone\", \"Address for Directory\", \"Address Format\", \"Member Household\", "
    u"\"Include Family in Directory\", \"Front Desk OK\") VALUES "
    u"('Halloway, Brenna', '14 Orchard Lane', 'Fairhaven', 'WA', '98225', '(555) 201-1000', 'Residence', "
    u"'US/Canadian', TRUE, TRUE, TRUE), "
    u"('Pendergast, Rowan', '22 Birch Row', 'Lyndale', 'WA', '98264', '(555) 400-1000', 'Residence', "
    u"'US/Canadian', TRUE, TRUE, TRUE), "
    u"('Marchetti, Luca', '5 Mill Street', 'Fairhaven', 'WA', '98225', '(555) 700-1000', 'Residence', "
    u"'US/Canadian', TRUE, TRUE, TRUE)",
    u"INSERT INTO \"Individuals\" (\"Family ID Num\", \"Family Rank Order\", \"Last Name\", \"First Name\", "
    u"\"Goes By\", \"Title\", \"Gender\", \"Birth\", \"Membership Status\") VALUES "
    u"(1, 1, 'Halloway', 'Brenna', 'Brenna', 'Mrs.', 'Female', DATE '1972-03-14', 'Active Member'), "
    u"(1, 2, 'Halloway', 'Tomas', 'Tomas', 'Mr.', 'Male', DATE '1970-11-02', 'Active Member'), "
    u"(2, 1, 'Pendergast', 'Rowan', 'Rowan', 'Mr.', 'Male', DATE '1984-12-01', 'Active Member'), "
    u"(3, 1, 'Marchetti', 'Luca', 'Luca', 'Mr.', 'Male', DATE '1966-02-21', 'Active Member'), "
    u"(3, 2, 'Marchetti', 'Sofia', 'Sofia', 'Mrs.', 'Female', DATE '1968-07-09', 'Active Member')",
    // The people name their families by the order in which they were
    // inserted, whatever number the table gave the first one.
    u"UPDATE \"Individuals\" SET \"Family ID Num\" = \"Family ID Num\" - 1 + (SELECT MIN(\"Family ID Num\") "
    u"FROM \"FamilyRecords\")",
    u"INSERT INTO \"BackupInfo\" (\"Current Record Talley\", \"Current Session Talley\", "
    u"\"Deposit Record Printed\") VALUES (0, 0, FALSE)",
};

// The eight values follow the order of the eight column names. The texts pass through Literal, so
// a path with an apostrophe stays one value, while the two flags go in as bare TRUE or FALSE.
// Moving a column means moving its value as well.
std::u16string StartupInsert(const TDemoStartupRow& row) {
  return u"INSERT INTO \"StartupInfo\" (\"Name\", \"Description\", \"Path\", \"ConnectionType\", "
         u"\"RemoteAddressType\", \"RemoteAddress\", \"Default\", \"LoginRequired\") VALUES (" +
         Literal(row.Name) + u", " + Literal(row.Description) + u", " + Literal(row.Path) + u", " +
         Literal(row.ConnectionType) + u", " + Literal(row.RemoteAddressType) + u", " +
         Literal(row.RemoteAddress) + u", " + Bool(row.Default) + u", " + Bool(row.LoginRequired) + u")";
}

// Logged In is written as FALSE for each user whatever the options say, so nobody starts out as
// logged in.
std::u16string UserInsert(const TDemoUser& user) {
  return u"INSERT INTO \"UPR\" (\"User Name\", \"Full Name\", \"Password\", \"Role\", \"Logged In\") VALUES "
         u"(" +
         Literal(user.UserName) + u", " + Literal(user.FullName) + u", " + Literal(user.Password) + u", " +
         Literal(user.Role) + u", FALSE)";
}

// One error code serves the folder and the files. When the folder cannot be made, the first copy
// is skipped and the exception names that first file with the folder's error. The first file that
// fails ends the copying; files copied before it stay. A file already in the target folder is
// replaced.
void CopySample(const fs::path& from, const fs::path& to, std::initializer_list<const char*> names) {
  std::error_code error;
  fs::create_directories(to, error);
  for (const char* name : names) {
    if (!error) fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing, error);
    if (error)
      throw EAppFileError(u"The sample file " + UTF8ToUTF16(name) + u" cannot be copied: " +
                          UTF8ToUTF16(error.message()));
  }
}

}  // namespace

// The name and the path have to match the database that BuildDemoRoot creates in the main
// configuration: kDefaultMainDatabase in the Data folder.
std::vector<TDemoStartupRow> DemoStartupRows(const TAppFolders& folders) {
  const std::u16string data = FolderText(folders.Data());
  // Only the local row: the demo starts no server, and a row that cannot
  // connect would end the program.
  return {
      {kDefaultMainDatabase, u"Church Data 2020", data, u"Local", u"", u"", true, false},
  };
}

// Builds in two stages, first the startup configuration with the list of databases, then the main
// one with the church's tables and rows. The startup table's file is looked for before anything is
// written, so a root that holds one is left as it was. The engine login user is compared without
// regard to case, so "administrator" passes; TConfiguration logs in under the fixed name
// Administrator whatever the spelling in the settings.
void BuildDemoRoot(const TAppFolders& folders, const TAppSettings& settings, const fs::path& sampleData,
                   const TDemoRootOptions& options) {
  if (fs::exists(folders.Startup() / kStartupTableFile))
    throw EAppFileError(u"The root " + UTF8ToUTF16(folders.Root().string()) +
                        u" already holds a startup database");
  // Comes before the rest because the configurations, the databases and the backup store are all
  // placed in these folders.
  folders.CreateFolders();
  CopySample(sampleData, folders.Root() / kSampleExportFolder, {"people.csv", "families.csv"});
  CopySample(sampleData, folders.Styles(), {kStyleFileName});

  // The built-in administrator is the data module's login user.
  if (UpperCaseString(settings.EngineLoginUser) != u"ADMINISTRATOR")
    throw EAppFileError(u"A demo root is made only for the engine login user Administrator");
  {
    // The inner block ends the startup configuration, its session and its engine, before the main
    // one is opened.
    TConfiguration startup(TDataSession::Startup, folders, settings, options.PasswordIterations);
    // A database is created from within the Configuration database; the Run further down then
    // opens the new one by its name. The path goes through Literal because a folder name may
    // contain an apostrophe.
    startup.Run(u"Configuration", {u"CREATE DATABASE \"" + std::u16string(kStartupDatabaseName) +
                                   u"\" PATH " + Literal(FolderText(folders.Startup()))});
    // Without this option the startup database is still created, but holds no table, and the rows
    // of the options are not used.
    if (options.StartupTable) {
      // A copy, so that the inserts are added to this list and the shared constant keeps only the
      // table and its index.
      std::vector<std::u16string> statements = kStartupTable;
      // DefaultStartupRows takes precedence: when it is set, the rows in StartupRows are ignored.
      // Either way the loop walks a temporary list, which the range-based for keeps alive until
      // its end.
      for (const TDemoStartupRow& row :
           options.DefaultStartupRows ? DemoStartupRows(folders) : options.StartupRows)
        statements.push_back(StartupInsert(row));
      startup.Run(kStartupDatabaseName, statements);
    }
  }
  // Stays open until the function returns; its destructor then closes the session and the engine,
  // also when a statement below throws.
  TConfiguration main(TDataSession::Main, folders, settings, options.PasswordIterations);
  // The database and the backup store both belong to the configuration, so they are created in one
  // Run, before any table.
  main.Run(u"Configuration",
           {u"CREATE DATABASE \"" + std::u16string(kDefaultMainDatabase) + u"\" PATH " +
                Literal(FolderText(folders.Data())),
            u"CREATE STORE \"QVD2020Backups\" AS LOCAL PATH " + Literal(FolderText(folders.Backups()))});
  // Tables, then the fixed rows, then the users, since each insert needs its table. Among the
  // fixed rows, the update of the family numbers must run once, after the families and people are
  // in. With a first family numbered 1, a person of family 3 keeps 3 - 1 + 1 = 3; with a first one
  // numbered 5 she gets 3 - 1 + 5 = 7. A second run would shift her again. These people have no
  // xPersonID yet, so DoReconcile can link them by name.
  std::vector<std::u16string> statements = kMainTables;
  statements.insert(statements.end(), kMainRows.begin(), kMainRows.end());
  for (const TDemoUser& user : options.Users) statements.push_back(UserInsert(user));
  main.Run(kDefaultMainDatabase, statements);
}

}  // namespace cvl::app
