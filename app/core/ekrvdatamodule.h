// The data module: every engine component the application uses, with the
// settings the application gives them. The engine runs the application's
// own file extensions and never shows user passwords; the main session
// keeps its configuration in the application folder, the startup session
// in the startup folder. The passwords come from the settings file.
//
// ConfigureDataEngine and ConfigureDataSession are also used by the demo
// root's builder, so the files it makes are the ones the module opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"

namespace cvl {
class TCVLEngine;
class TCVLSession;
class TCVLDatabase;
class TCVLTable;
class TCVLQuery;
namespace db {
class TDataSource;
}
}  // namespace cvl

namespace cvl::uikit {
class TMessageService;
}

namespace cvl::app {

inline constexpr char16_t kMainSessionName[] = u"QVDSession";
inline constexpr char16_t kStartupSessionName[] = u"QVDStartupSession";
inline constexpr char16_t kMainDatabaseName[] = u"QVDDatabase";
inline constexpr char16_t kStartupDatabaseName[] = u"QVDStartupDB";
/// The main database's stored name (replaced by StartupInfo.Name).
inline constexpr char16_t kDefaultMainDatabase[] = u"Church Data 2020";
/// The row file whose presence the program checks before it starts.
inline constexpr char kStartupTableFile[] = "StartupInfo.QVDTbl";

enum class TDataSession { Main, Startup };

/// Names Table a table of the main database, read in the order of Index
/// (none: empty).
void NameMainTable(TCVLTable& Table, const char16_t* Name, const char16_t* Index);

/// The engine's file names and extensions in the application's files.
inline constexpr char16_t kConfigExtension[] = u".Cfg";
inline constexpr char16_t kLockExtension[] = u".Lck";
inline constexpr char16_t kLogExtension[] = u".Log";
inline constexpr char16_t kCatalogExtension[] = u".Cat";
inline constexpr char16_t kBackupExtension[] = u".QVDBkp";
inline constexpr char16_t kUpdateExtension[] = u".QVDUpd";
inline constexpr char16_t kTableExtension[] = u".QVDTbl";
inline constexpr char16_t kTableIndexExtension[] = u".QVDIdx";
inline constexpr char16_t kTableBlobExtension[] = u".QVDBlb";
inline constexpr char16_t kTablePublishExtension[] = u".QVDPbl";
/// A session's configuration name and catalog name.
inline const char16_t* ConfigNameOf(TDataSession which) {
  return which == TDataSession::Main ? u"QVD" : u"QVDStartupCfg";
}
inline const char16_t* CatalogNameOf(TDataSession which) {
  return which == TDataSession::Main ? u"QVD" : u"QVDStartupCat";
}
/// A session's configuration folder.
std::filesystem::path ConfigFolderOf(TDataSession which, const TAppFolders& folders);

/// The engine's settings (stopped-only: call before a session connects).
void ConfigureDataEngine(TCVLEngine& engine, const TAppFolders& folders, const TAppSettings& settings);
/// A session's name (Name, else the module's name of Which), login and
/// local and remote settings.
void ConfigureDataSession(TCVLSession& session, TDataSession which, const TAppFolders& folders,
                          const TAppSettings& settings, const std::u16string& name = {});

/// The data module's engine, sessions, databases and tables, each table
/// with its data source.
class TeDM {
 public:
  TeDM(const TAppFolders& folders, const TAppSettings& settings);
  ~TeDM();
  TeDM(const TeDM&) = delete;
  TeDM& operator=(const TeDM&) = delete;

  TCVLEngine& QVDDataEngine() { return *FEngine; }
  TCVLSession& QVDSession() { return *FSession; }
  TCVLSession& QVDStartupSession() { return *FStartupSession; }
  TCVLDatabase& QVDDatabase() { return *FDatabase; }
  TCVLDatabase& QVDStartup() { return *FStartup; }

  /// StartupInfo of the startup database, in "Description Order".
  TCVLTable& tbStartup() { return *FTables[kStartup]; }
  /// UPR, in "User Name Order".
  TCVLTable& tbUPR() { return *FTables[kUPR]; }
  /// FamilyRecords, in "Family ID Num Order".
  TCVLTable& tbFamilyInfo() { return *FTables[kFamily]; }
  /// Individuals, in "Family ID Rank Order", following tbFamilyInfo by
  /// "Family ID Num".
  TCVLTable& tbIndivInfo() { return *FTables[kIndiv]; }
  TCVLTable& tbxFamilyInfo() { return *FTables[kxFamily]; }
  TCVLTable& tbxIndivInfo() { return *FTables[kxIndiv]; }
  TCVLTable& tbBackup() { return *FTables[kBackup]; }
  db::TDataSource& dsStartup() { return *FSources[kStartup]; }
  db::TDataSource& dsUPR() { return *FSources[kUPR]; }
  db::TDataSource& dsFamily() { return *FSources[kFamily]; }
  db::TDataSource& dsIndivInfo() { return *FSources[kIndiv]; }
  db::TDataSource& dsxFamilyInfo() { return *FSources[kxFamily]; }
  db::TDataSource& dsxIndivInfo() { return *FSources[kxIndiv]; }
  db::TDataSource& dsBackup() { return *FSources[kBackup]; }
  /// The main session's databases in the data folder of the 2017 layout, from
  /// the configuration's "Databases" (opened with the main tables).
  TCVLQuery& QDBList() { return *FQDBList; }

  /// Empties xFamilyRecords / xIndividuals through the main database.
  void ClearxFamilies();
  void ClearxIndividuals();
  /// The xPersonID values that more than one row of xIndividuals holds (an
  /// import table filled before such exports were refused). A link through
  /// such an id cannot tell its people apart, so the reconciliation, the
  /// copy of new families and the fixing of differences leave them alone.
  std::unordered_set<int32_t> RepeatedImportedIds();

  /// Empties UPR, then gives it its one row: the settings' default user,
  /// posted.
  void ClearUPR(const TAppSettings& settings);
  /// FamilyRecords in "Family Name Order", Individuals in "Last Name and
  /// Goes By Order".
  void SetBasicIndexes();
  /// Opens FamilyRecords, Individuals, xFamilyRecords, xIndividuals and UPR
  /// in this order. A database or engine error shows "Can't open data
  /// files." and ends the program (EEndProgram).
  void OpenMainDataFiles(uikit::TMessageService& messages);
  /// Closes the same five tables in the same order.
  void CloseDataFiles();

 private:
  enum { kStartup, kUPR, kFamily, kIndiv, kxFamily, kxIndiv, kBackup, kTableCount };

  std::unique_ptr<TCVLEngine> FEngine;
  std::unique_ptr<TCVLSession> FSession;
  std::unique_ptr<TCVLSession> FStartupSession;
  std::unique_ptr<TCVLDatabase> FDatabase;
  std::unique_ptr<TCVLDatabase> FStartup;
  std::unique_ptr<TCVLTable> FTables[kTableCount];
  std::unique_ptr<db::TDataSource> FSources[kTableCount];
  std::unique_ptr<TCVLQuery> FQDBList;
};

}  // namespace cvl::app
