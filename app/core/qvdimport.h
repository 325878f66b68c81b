// The main window's import of the membership register's export files:
// "Load eKorvane files" reads people.csv and families.csv from a zip archive
// or a folder into xIndividuals and xFamilyRecords, names the families,
// drops those without a member and offers the reconciliation; "Clear
// eKorvane info" empties both tables.
//
// Both files are read and checked whole before a table is touched, so a
// file that cannot be read leaves the import tables as they were. The
// values reach the tables only through the tables' fields, each table's
// rows in one transaction. The progress is told through the load-status
// text and OnProgress.
#pragma once

#include <cstdint>
#include <functional>

#include "app/core/appfolders.h"

namespace cvl::uikit {
class TMessageService;
class TFileDialogService;
}  // namespace cvl::uikit

namespace cvl::app {

class TeDM;
class TQVDLogin;
struct TImportedPerson;
struct TImportedFamily;

/// Where the export files are (the dialog "Where are the files?").
enum class TImportWay : int32_t { Zip = 0, Folder = 1 };

/// The import's own dialog.
class TImportDialogs {
 public:
  virtual ~TImportDialogs() = default;
  /// "Where are the files?": "In Zip File" or "In Folder"; closed otherwise,
  /// it answers Current.
  virtual TImportWay WhereAreTheFiles(TImportWay current) = 0;
};

/// The files of the application folder that a load removes at its end.
inline constexpr const char* kExportFileNames[] = {
    "committee_members.csv", "committees.csv", "families.csv",    "officers.csv",      "offices.csv",
    "organizations.csv",     "people.csv",     "person_tags.csv", "tagged_people.csv", "stats.csv"};

class TQVDImport {
 public:
  TQVDImport(TeDM& dm, const TAppFolders& folders, TQVDLogin& login, uikit::TMessageService& messages,
             uikit::TFileDialogService& files, TImportDialogs& dialogs);

  /// "Load eKorvane files". A file that cannot be read or fails the
  /// readers' checks shows its error and stops the load before a table is
  /// touched; the closing message tells what was read and what was skipped.
  void LoadeKrvFilesButtonClick();
  /// "Clear eKorvane info"; the match status of an earlier reconciliation
  /// is hidden with the import it counted.
  void CleareKrvInfoButtonClick();

  TImportWay GetImportWay() const noexcept { return FImportWay; }

  /// The automatic reconciliation, asked after a load when FamilyRecords
  /// held rows.
  std::function<void()> OnReconcile;
  /// The share of the current table's rows written (0 to 100); the window
  /// shows it and processes its pending messages.
  std::function<void(int32_t percent)> OnProgress;

 private:
  void SetLoadStatus(const std::u16string& text);
  void SetMatchStatusVisible(bool visible);
  void Progress(size_t done, size_t total);
  void StorePeople(const std::vector<TImportedPerson>& people);
  void StoreFamilies(const std::vector<TImportedFamily>& families);
  void RemoveExportFiles();

  TeDM& FDM;
  const TAppFolders& FFolders;
  TQVDLogin& FLogin;
  uikit::TMessageService& FMessages;
  uikit::TFileDialogService& FFiles;
  TImportDialogs& FDialogs;
  TImportWay FImportWay = TImportWay::Zip;
  int32_t FLastPercent = -1;
};

}  // namespace cvl::app
