// The demo root: a root folder with everything the program needs to start,
// for trying the program and as the fixture of the application's tests.
//
// It holds the startup database (the table StartupInfo), the main database
// "Church Data 2020" with the tables FamilyRecords, Individuals,
// xFamilyRecords, xIndividuals, UPR and BackupInfo, a few local families and
// people, the backup store "QVD2020Backups" (the Backups folder), and the
// folder "Sample export" with a people.csv and a families.csv to import.
// The engine's files carry the data module's names and extensions
// (ekrvdatamodule.h); the administrator's password is the settings' engine
// login password, so the data module logs in with the settings it reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"

namespace cvl::app {

/// One row of StartupInfo.
struct TDemoStartupRow {
  std::u16string Name;
  std::u16string Description;
  std::u16string Path;
  std::u16string ConnectionType;     ///< "Remote", else local
  std::u16string RemoteAddressType;  ///< "IP", else a host name
  std::u16string RemoteAddress;
  bool Default = false;
  bool LoginRequired = false;
};

/// One row of UPR (the password is stored as the application's users table
/// has always held it).
struct TDemoUser {
  std::u16string UserName;
  std::u16string FullName;
  std::u16string Password;
  std::u16string Role;
};

/// What a demo root holds besides its fixed tables.
struct TDemoRootOptions {
  /// False: the startup database is made without its StartupInfo table.
  bool StartupTable = true;
  /// The rows of StartupInfo (DemoStartupRows by default).
  std::vector<TDemoStartupRow> StartupRows;
  bool DefaultStartupRows = true;  ///< use DemoStartupRows, not StartupRows
  /// The rows of UPR (none: the program gives it its default user).
  std::vector<TDemoUser> Users;
  /// The hash iterations of the administrator's password (0: the engine's
  /// default). Tests take a small count to stay fast.
  int32_t PasswordIterations = 0;
};

/// The application's style file in the styles folder.
inline constexpr char kStyleFileName[] = "Diamond.style";

/// The folder of the sample export under the root.
inline constexpr char kSampleExportFolder[] = "Sample export";

/// The demo's StartupInfo row: the main database in the data folder, local
/// and default.
std::vector<TDemoStartupRow> DemoStartupRows(const TAppFolders& folders);

/// Makes the demo root under Folders (an empty or new root): creates the
/// folders, both databases with their
/// tables and rows, and copies people.csv and families.csv from SampleData
/// into the sample export folder. Refuses a root that already holds a
/// startup database. EAppFileError or the engine's error on failure.
void BuildDemoRoot(const TAppFolders& folders, const TAppSettings& settings,
                   const std::filesystem::path& sampleData, const TDemoRootOptions& options = {});

}  // namespace cvl::app
