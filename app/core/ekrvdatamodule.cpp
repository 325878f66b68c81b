// The data module's components and their settings.
#include "app/core/ekrvdatamodule.h"

#include "app/core/appstate.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "components/framework/dblinks.h"

namespace cvl::app {
namespace {

constexpr TCVLLogCategories kLogCategories{TCVLLogCategory::lcInformation, TCVLLogCategory::lcWarning,
                                           TCVLLogCategory::lcError};

}  // namespace

// The main session keeps its configuration in the root itself, the other one in the "Startup"
// sub-folder.
std::filesystem::path ConfigFolderOf(TDataSession which, const TAppFolders& folders) {
  return which == TDataSession::Main ? folders.Root() : folders.Startup();
}

// Ties the table to its session and database by name, not by pointer, so both names must match
// those the TeDM constructor gives its components. Index must not be null; an empty one leaves the
// table's index name as it was.
void NameMainTable(TCVLTable& Table, const char16_t* Name, const char16_t* Index) {
  Table.SetSessionName(kMainSessionName);
  Table.SetDatabaseName(kMainDatabaseName);
  Table.SetTableName(Name);
  if (*Index != u'\0') Table.SetIndexName(Index);
}

// The engine gets the main session's configuration folder, configuration name and catalog name.
// The extensions, log categories and encryption password are the same ones ConfigureDataSession
// hands to every session, so a change to one of them belongs in both functions.
void ConfigureDataEngine(TCVLEngine& engine, const TAppFolders& folders, const TAppSettings& settings) {
  TCVLEngineInstance& e = engine.Instance();
  e.SetUseLocalSessionEngineSettings(true);
  e.SetEncryptionPassword(settings.EncryptionPassword);
  e.SetConfigPath(FolderText(folders.Root()));
  e.SetConfigName(ConfigNameOf(TDataSession::Main));
  e.SetConfigExtension(kConfigExtension);
  e.SetLockExtension(kLockExtension);
  e.SetLogExtension(kLogExtension);
  e.SetLogCategories(kLogCategories);
  e.SetCatalogName(CatalogNameOf(TDataSession::Main));
  e.SetCatalogExtension(kCatalogExtension);
  e.SetBackupExtension(kBackupExtension);
  e.SetUpdateExtension(kUpdateExtension);
  e.SetTableExtension(kTableExtension);
  e.SetTableIndexExtension(kTableIndexExtension);
  e.SetTableBlobExtension(kTableBlobExtension);
  e.SetTablePublishExtension(kTablePublishExtension);
  e.SetCacheModules(false);
  e.SetShowUserPasswords(false);
  e.SetServerName(u"QVDServer");
  e.SetServerDescription(u"Corvalith Server");
  // The same value goes to each session as its remote encryption password, so the two ends of a
  // connection agree.
  e.SetServerEncryptionPassword(settings.CommsEncryptionPassword);
  e.SetServerSessionTimeout(600);
}

// The value of which selects the folder, the configuration name and the catalog name. A name that
// is not empty replaces only the session name, so a further session can use the same files under a
// name of its own.
void ConfigureDataSession(TCVLSession& session, TDataSession which, const TAppFolders& folders,
                          const TAppSettings& settings, const std::u16string& name) {
  const bool main = which == TDataSession::Main;
  session.SetSessionName(!name.empty() ? name : main ? kMainSessionName : kStartupSessionName);
  session.SetSessionDescription(main ? u"QVD 2020" : u"");
  session.SetLoginUser(settings.EngineLoginUser);
  session.SetLoginPassword(settings.EngineLoginPassword);
  session.SetLocalEncryptionPassword(settings.EncryptionPassword);
  session.SetLocalConfigPath(FolderText(ConfigFolderOf(which, folders)));
  session.SetLocalConfigName(ConfigNameOf(which));
  session.SetLocalConfigExtension(kConfigExtension);
  session.SetLocalLockExtension(kLockExtension);
  session.SetLocalLogExtension(kLogExtension);
  session.SetLocalLogCategories(kLogCategories);
  session.SetLocalCatalogName(CatalogNameOf(which));
  session.SetLocalCatalogExtension(kCatalogExtension);
  session.SetLocalBackupExtension(kBackupExtension);
  session.SetLocalUpdateExtension(kUpdateExtension);
  session.SetLocalTableExtension(kTableExtension);
  session.SetLocalTableIndexExtension(kTableIndexExtension);
  session.SetLocalTableBlobExtension(kTableBlobExtension);
  session.SetLocalTablePublishExtension(kTablePublishExtension);
  session.SetLocalCacheModules(false);
  session.SetLocalShowUserPasswords(false);
  session.SetRemoteEncryptionPassword(settings.CommsEncryptionPassword);
  session.SetRemoteAddress(u"127.0.0.1");
}

// Builds and links the components without opening a table or the query. Each database receives its
// session's pointer and also its name, while the tables and the query find theirs by name alone.
TeDM::TeDM(const TAppFolders& folders, const TAppSettings& settings)
    : FEngine(std::make_unique<TCVLEngine>()),
      FSession(std::make_unique<TCVLSession>()),
      FStartupSession(std::make_unique<TCVLSession>()),
      FDatabase(std::make_unique<TCVLDatabase>(FSession.get())),
      FStartup(std::make_unique<TCVLDatabase>(FStartupSession.get())) {
  ConfigureDataEngine(*FEngine, folders, settings);
  ConfigureDataSession(*FSession, TDataSession::Main, folders, settings);
  ConfigureDataSession(*FStartupSession, TDataSession::Startup, folders, settings);
  FDatabase->SetDatabaseName(kMainDatabaseName);
  FDatabase->SetSessionName(kMainSessionName);
  FDatabase->SetDatabase(kDefaultMainDatabase);
  FStartup->SetDatabaseName(kStartupDatabaseName);
  FStartup->SetSessionName(kStartupSessionName);
  FStartup->SetDatabase(kStartupDatabaseName);

  struct TTableSetting {
    const char16_t* Table;
    const char16_t* Index;
  };
  // The row number is also the index into FTables and FSources, so the rows must stay in the order
  // of constants such as kStartup and kFamily, and number kTableCount.
  const TTableSetting tables[kTableCount] = {
      {u"StartupInfo", u"Description Order"},
      {u"UPR", u"User Name Order"},
      {u"FamilyRecords", u"Family ID Num Order"},
      {u"Individuals", u"Family ID Rank Order"},
      {u"xFamilyRecords", u""},
      {u"xIndividuals", u""},
      {u"BackupInfo", u""},
  };
  for (int i = 0; i < kTableCount; ++i) {
    FTables[i] = std::make_unique<TCVLTable>();
    // Only the StartupInfo table belongs to the startup session; all the others use the main one.
    FTables[i]->SetSessionName(i == kStartup ? kStartupSessionName : kMainSessionName);
    FTables[i]->SetDatabaseName(i == kStartup ? kStartupDatabaseName : kMainDatabaseName);
    FTables[i]->SetTableName(tables[i].Table);
    if (*tables[i].Index != u'\0') FTables[i]->SetIndexName(tables[i].Index);
    FSources[i] = std::make_unique<db::TDataSource>();
    FSources[i]->SetDataSet(FTables[i].get());
  }
  // Makes Individuals a detail of FamilyRecords: it shows the rows whose family number equals that
  // of the current family. The link goes through the family table's data source, so that source
  // must outlive its use here.
  FTables[kIndiv]->SetMasterFields(u"Family ID Num");
  FTables[kIndiv]->SetMasterSource(FSources[kFamily].get());

  FQDBList = std::make_unique<TCVLQuery>();
  // This query reads the Configuration database through the main session, not the main data.
  FQDBList->SetSessionName(kMainSessionName);
  FQDBList->SetDatabaseName(u"Configuration");
  db::TStrings sql;
  sql.Add(u"Select Name, Description, Path from Databases where SubString(Path, 17 for 8) = 'Data2017'");
  FQDBList->SetSQL(sql);
}

void TeDM::ClearxFamilies() {
  QVDDatabase().Execute(u"Empty Table \"xFamilyRecords\"");
}

void TeDM::ClearxIndividuals() {
  QVDDatabase().Execute(u"Empty Table \"xIndividuals\"");
}

// Lets the engine do the counting: imported ids 7, 7 and 9 give a set holding only 7. Nulls are
// left out first, since grouping would gather them into one group that could pass the count and be
// read as a number.
std::unordered_set<int32_t> TeDM::RepeatedImportedIds() {
  TCVLQuery query;
  query.SetSessionName(kMainSessionName);
  query.SetDatabaseName(kMainDatabaseName);
  db::TStrings sql;
  sql.Add(u"SELECT \"xPersonID\" FROM \"xIndividuals\" WHERE \"xPersonID\" IS NOT NULL");
  sql.Add(u"  GROUP BY \"xPersonID\" HAVING COUNT(*) > 1");
  query.SetSQL(sql);
  query.Open();
  std::unordered_set<int32_t> ids;
  for (query.First(); !query.Eof(); query.Next()) ids.insert(query.Fields(0).AsInteger());
  query.Close();
  return ids;
}

// Replaces all users with the single default row from the settings. The rows are emptied by a
// statement that bypasses the table component, so Refresh must come before Insert to drop the rows
// it still holds. The table has to be open already.
void TeDM::ClearUPR(const TAppSettings& settings) {
  TCVLTable& upr = tbUPR();
  QVDDatabase().Execute(u"Empty Table \"UPR\"");
  upr.Refresh();
  upr.Insert();
  upr.FieldByName(u"User Name").SetAsString(settings.DefaultUserName);
  upr.FieldByName(u"Full Name").SetAsString(settings.DefaultUserFullName);
  upr.FieldByName(u"Password").SetAsString(settings.DefaultUserPassword);
  upr.FieldByName(u"Role").SetAsString(settings.DefaultUserRole);
  upr.Post();
}

void TeDM::SetBasicIndexes() {
  tbFamilyInfo().SetIndexName(u"Family Name Order");
  tbIndivInfo().SetIndexName(u"Last Name and Goes By Order");
}

// Turns a database error into a message for the user and then EEndProgram, so a caller never goes
// on with part of the tables; other exceptions pass through. FamilyRecords is opened before its
// detail, Individuals. StartupInfo and BackupInfo are not opened here.
void TeDM::OpenMainDataFiles(uikit::TMessageService& messages) {
  try {
    for (int i : {kFamily, kIndiv, kxFamily, kxIndiv, kUPR}) FTables[i]->Open();
  } catch (const db::EDatabaseError&) {
    messages.Show(uikit::TMessageKind::Plain, kCannotOpenText);
    throw EEndProgram();
  }
}

// Closes the same five tables that OpenMainDataFiles opens, so the two lists must be kept alike.
void TeDM::CloseDataFiles() {
  for (int i : {kFamily, kIndiv, kxFamily, kxIndiv, kUPR}) FTables[i]->Close();
}

// Releases the users before what they use: the query and the data sources, then the tables, the
// databases, and last the sessions the databases were built on. The engine is not reset here, so
// it lives until the members are destroyed after this body.
TeDM::~TeDM() {
  FQDBList.reset();
  for (auto& source : FSources) source.reset();
  for (int i = kTableCount - 1; i >= 0; --i) FTables[i].reset();
  FStartup.reset();
  FDatabase.reset();
  FStartupSession.reset();
  FSession.reset();
}

}  // namespace cvl::app
