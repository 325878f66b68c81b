// The data module's components and their settings.
#include "app/core/ekrvdatamodule.h"

#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"

namespace cvl::app {
namespace {

constexpr TCVLLogCategories kLogCategories{TCVLLogCategory::lcInformation, TCVLLogCategory::lcWarning,
                                           TCVLLogCategory::lcError};

}  // namespace

void ConfigureDataEngine(TCVLEngine& engine, const TAppFolders& folders, const TAppSettings& settings) {
  TCVLEngineInstance& e = engine.Instance();
  e.SetUseLocalSessionEngineSettings(true);
  e.SetEncryptionPassword(settings.EncryptionPassword);
  e.SetConfigPath(FolderText(folders.Root()));
  e.SetConfigName(u"QVD");
  e.SetConfigExtension(u".Cfg");
  e.SetLockExtension(u".Lck");
  e.SetLogExtension(u".Log");
  e.SetLogCategories(kLogCategories);
  e.SetCatalogName(u"QVD");
  e.SetCatalogExtension(u".Cat");
  e.SetBackupExtension(u".QVDBkp");
  e.SetUpdateExtension(u".QVDUpd");
  e.SetTableExtension(u".QVDTbl");
  e.SetTableIndexExtension(u".QVDIdx");
  e.SetTableBlobExtension(u".QVDBlb");
  e.SetTablePublishExtension(u".QVDPbl");
  e.SetCacheModules(false);
  e.SetShowUserPasswords(false);
  e.SetServerName(u"QVDServer");
  e.SetServerDescription(u"Corvalith Server");
  e.SetServerEncryptionPassword(settings.CommsEncryptionPassword);
  e.SetServerSessionTimeout(600);
}

void ConfigureDataSession(TCVLSession& session, TDataSession which, const TAppFolders& folders,
                          const TAppSettings& settings) {
  const bool main = which == TDataSession::Main;
  session.SetSessionName(main ? kMainSessionName : kStartupSessionName);
  session.SetSessionDescription(main ? u"QVD 2020" : u"");
  session.SetLoginUser(settings.EngineLoginUser);
  session.SetLoginPassword(settings.EngineLoginPassword);
  session.SetLocalEncryptionPassword(settings.EncryptionPassword);
  session.SetLocalConfigPath(FolderText(main ? folders.Root() : folders.Startup()));
  session.SetLocalConfigName(main ? u"QVD" : u"QVDStartupCfg");
  session.SetLocalConfigExtension(u".Cfg");
  session.SetLocalLockExtension(u".Lck");
  session.SetLocalLogExtension(u".Log");
  session.SetLocalLogCategories(kLogCategories);
  session.SetLocalCatalogName(main ? u"QVD" : u"QVDStartupCat");
  session.SetLocalCatalogExtension(u".Cat");
  session.SetLocalBackupExtension(u".QVDBkp");
  session.SetLocalUpdateExtension(u".QVDUpd");
  session.SetLocalTableExtension(u".QVDTbl");
  session.SetLocalTableIndexExtension(u".QVDIdx");
  session.SetLocalTableBlobExtension(u".QVDBlb");
  session.SetLocalTablePublishExtension(u".QVDPbl");
  session.SetLocalCacheModules(false);
  session.SetLocalShowUserPasswords(false);
  session.SetRemoteEncryptionPassword(settings.CommsEncryptionPassword);
  session.SetRemoteAddress(u"127.0.0.1");
}

TeDM::TeDM(const TAppFolders& folders, const TAppSettings& settings)
    : FEngine(std::make_unique<TCVLEngine>()),
      FSession(std::make_unique<TCVLSession>()),
      FStartupSession(std::make_unique<TCVLSession>()),
      FDatabase(std::make_unique<TCVLDatabase>()),
      FStartup(std::make_unique<TCVLDatabase>()) {
  ConfigureDataEngine(*FEngine, folders, settings);
  ConfigureDataSession(*FSession, TDataSession::Main, folders, settings);
  ConfigureDataSession(*FStartupSession, TDataSession::Startup, folders, settings);
  FDatabase->SetDatabaseName(kMainDatabaseName);
  FDatabase->SetSessionName(kMainSessionName);
  FDatabase->SetDatabase(kDefaultMainDatabase);
  FStartup->SetDatabaseName(kStartupDatabaseName);
  FStartup->SetSessionName(kStartupSessionName);
  FStartup->SetDatabase(kStartupDatabaseName);
}

TeDM::~TeDM() {
  FStartup.reset();
  FDatabase.reset();
  FStartupSession.reset();
  FSession.reset();
}

}  // namespace cvl::app
