// Backup and restore of the open QVD database, without windows: through the
// engine's backup store "QVD2020Backups", as a zip archive of the
// database's files, and a zip archive of the pictures folder.
//
// The main window's two commands (TQVDBackup) prove that no other user has
// the database open, close the application's tables, run the backup or
// restore dialog through TBackupRestoreDialogs, then reconnect and log the
// same user in again. The dialogs' own handlers are TBackupData,
// TRestoreData and TFindBackupFile; their windows only show and forward.
//
// Names that go into the engine's statements are quoted as identifiers; a
// name holding a control character or a path separator is refused. A zip
// restore takes only the backup's own file names and writes them through a
// temporary folder, so a failed extraction leaves the database as it was.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/appsettings.h"
#include "app/core/appstate.h"

namespace cvl {
class TCVLTable;
class TCVLQuery;
namespace db {
class TDataSource;
struct TDateTime;
}  // namespace db
}  // namespace cvl

namespace cvl::uikit {
class TMessageService;
class TFileDialogService;
}  // namespace cvl::uikit

namespace cvl::app {

class TeDM;
class TQVDLogin;

inline constexpr char16_t kBackupStoreName[] = u"QVD2020Backups";

inline constexpr char16_t kNoBackupPathText[] =
    u"QVD's backup system needs a backup folder. Set it with the line\r"
    u"BackupDataPath = (the folder)\r"
    u"in the settings file \"QVD Settings.conf\" in QVD's root folder, then start QVD again.";
inline constexpr char16_t kNoPicturesPathText[] =
    u"The pictures backup and restore need the pictures folder. Set it with the line\r"
    u"PicturesPath = (the folder)\r"
    u"in the settings file \"QVD Settings.conf\" in QVD's root folder, then start QVD again.";
inline constexpr char16_t kUnsafeNameText[] =
    u"The name cannot be used for a backup: it holds a control character or a path separator.";
inline constexpr char16_t kZipConditionsText[] =
    u"1) You use QVD on a single, stand-alone computer, or\r2) You are at the host computer when QVD is set "
    u"up\r     with the remote database server software.\r\rProceed? (yes/no)";
/// Told after a restore of the database's files, once the main window
/// shows the restored database.
inline constexpr char16_t kRestoreFinishedText[] = u"Restore finished.";
inline constexpr char16_t kNoValidZipText[] =
    u"Sorry! There were no valid QVD 2020 data files\rin the zip file you selected.";

/// The clock of the backup names and dates.
using TClock = std::function<std::chrono::system_clock::time_point()>;

/// The local date of Now as month-day-year ("12-18-2016").
std::u16string BackupDateText(std::chrono::system_clock::time_point now);

/// The local time of Now as a date-time value.
db::TDateTime LocalDateTime(std::chrono::system_clock::time_point now);

/// Name as an SQL identifier in double quotes (an inner " doubled).
std::u16string QuotedIdentifier(const std::u16string& name);
/// Whether Name may name a database or a backup file: no control character
/// and no path separator.
bool SafeBackupName(const std::u16string& name);

/// The engine backup of Database into the store, named "<Database> Backup
/// <date>".
std::u16string BackupStatement(const std::u16string& database, const std::u16string& dateText);
/// The engine restore of Database from the backup File of the store.
std::u16string RestoreStatement(const std::u16string& database, const std::u16string& file);
/// A store file's name without its trailing backup extension (any letter
/// case); a name without it is kept.
std::u16string BackupFileTitle(const std::u16string& storeFileName);

/// The bare names of the files of a zip backup, in the archive's order.
const std::vector<std::u16string>& ZipBackupFileNames();

/// Whether Table can be opened for exclusive use: it is closed, opened
/// exclusively and closed again, and the exclusive setting cleared; any
/// failure answers false.
bool OKToUseExclusively(TCVLTable& table);

/// The status label of the backup and restore dialogs.
struct TStatusLabel {
  std::u16string Text;
  bool Visible = false;
};

/// The backup dialog's handlers.
class TBackupData {
 public:
  TBackupData(TeDM& dm, const TAppSettings& settings, uikit::TMessageService& messages,
              uikit::TFileDialogService& files, TClock clock);

  void FormShow();
  /// The engine backup into the store.
  void BackupButtonClick();
  /// The database's files as a zip archive in a chosen folder.
  void ZipFileBackupClick();
  /// The pictures folder as a zip archive in the backup data path.
  void BackupPicturesButtonClick();

  bool BackupFailed() const noexcept { return FBackupFailed; }
  bool DataBackedUp() const noexcept { return FDataBackedUp; }
  const std::u16string& BUPath() const noexcept { return FBUPath; }
  const TStatusLabel& BULabel() const noexcept { return FLabel; }
  /// Told after the status label changed.
  std::function<void()> OnLabelChanged;

 private:
  void SetLabel(const std::u16string& text);
  /// True when the backup store holds a file named File (any letter case).
  bool StoreHolds(const std::u16string& file) const;
  std::u16string DatabaseName() const;

  TeDM& FDM;
  const TAppSettings& FSettings;
  uikit::TMessageService& FMessages;
  uikit::TFileDialogService& FFiles;
  TClock FClock;
  bool FBackupFailed = false;
  bool FDataBackedUp = false;
  std::u16string FBUPath;
  TStatusLabel FLabel{u"Backing up your data now...", false};
};

/// The choice of an engine backup file: the store's files whose names end
/// in the backup extension (any letter case).
class TFindBackupFile {
 public:
  TFindBackupFile();
  ~TFindBackupFile();
  TFindBackupFile(const TFindBackupFile&) = delete;
  TFindBackupFile& operator=(const TFindBackupFile&) = delete;

  /// Points the session's Files table at the backup store and opens the
  /// list.
  void FormActivate();
  TCVLQuery& BUQuery() { return *FQuery; }
  db::TDataSource& DataSource() { return *FSource; }

 private:
  std::unique_ptr<TCVLQuery> FQuery;
  std::unique_ptr<db::TDataSource> FSource;
};

class TBackupRestoreDialogs;

/// The restore dialog's handlers.
class TRestoreData {
 public:
  TRestoreData(TeDM& dm, TAppState& state, const TAppSettings& settings, uikit::TMessageService& messages,
               uikit::TFileDialogService& files, TBackupRestoreDialogs& dialogs);

  void FormActivate();
  /// The engine restore from a chosen backup file of the store.
  void RestoreCVLButtonClick();
  /// The database's files from a chosen zip backup.
  void RestoreZipButtonClick();
  /// The pictures folder from a chosen zip archive.
  void RestorePicsButtonClick();

  const std::u16string& DescriptionLabel() const noexcept { return FDescription; }
  /// How the last restore went: it ends with "Finished." or "Unable to
  /// restore.", which the dialog shows until the user closes it.
  const TStatusLabel& RestoreLabel() const noexcept { return FLabel; }
  /// The database's files were restored (by the engine or from a zip).
  bool Restored() const noexcept { return FRestored; }
  /// The restore buttons take a click: not once the database's files were
  /// restored (the database is disconnected until the dialog closes).
  bool CanRestore() const noexcept { return !FRestored; }
  /// Told after the status label or CanRestore changed.
  std::function<void()> OnLabelChanged;

 private:
  void SetLabel(const std::u16string& text);
  /// The zip archive the user picks in the backup folder (nothing when the
  /// dialog is cancelled or gives no name).
  std::optional<std::u16string> ChooseZipFile();

  TeDM& FDM;
  TAppState& FState;
  const TAppSettings& FSettings;
  uikit::TMessageService& FMessages;
  uikit::TFileDialogService& FFiles;
  TBackupRestoreDialogs& FDialogs;
  std::u16string FDescription;
  TStatusLabel FLabel{u"Restoring QVD Data Files...", false};
  bool FRestored = false;
};

/// The modal windows of the backup and restore.
class TBackupRestoreDialogs {
 public:
  virtual ~TBackupRestoreDialogs() = default;
  /// "Backup Warning!": another user holds the database.
  virtual void BackupWarning() = 0;
  /// "Cannot Restore Data!": another user holds the database.
  virtual void RestoreWarning() = 0;
  /// The backup dialog, until it is closed.
  virtual void Backup(TBackupData& form) = 0;
  /// The restore dialog, until it is closed.
  virtual void Restore(TRestoreData& form) = 0;
  /// The backup file choice (activated); true for OK, with the chosen row
  /// current in its query.
  virtual bool FindBackupFile(TFindBackupFile& form) = 0;
};

/// The main window's "Backup data" and "Restore data".
class TQVDBackup {
 public:
  TQVDBackup(TeDM& dm, TAppState& state, TQVDLogin& login, const TAppSettings& settings,
             uikit::TMessageService& messages, uikit::TFileDialogService& files,
             TBackupRestoreDialogs& dialogs, TClock clock);

  void BackupButtonClick();
  /// The restore dialog; after a restore of the database's files, once
  /// reconnected, the main window's texts are those of the restored
  /// database (the match status of an earlier reconciliation hidden) and a
  /// message tells that the restore finished.
  void RestoreButtonClick();
  /// Whether FamilyRecords can be used exclusively (with the tables open).
  bool OKToBackup();
  /// The same, after the tables were closed.
  bool OKToRestore();

 private:
  void RememberUser();
  void Reconnect();

  TeDM& FDM;
  TAppState& FState;
  TQVDLogin& FLogin;
  const TAppSettings& FSettings;
  uikit::TMessageService& FMessages;
  uikit::TFileDialogService& FFiles;
  TBackupRestoreDialogs& FDialogs;
  TClock FClock;
};

/// Sets BackupInfo's first row (appended when the table has none): Apply
/// fills the fields, then the row is posted.
void UpdateBackupInfo(TeDM& dm, const std::function<void(TCVLTable&)>& apply);

}  // namespace cvl::app
