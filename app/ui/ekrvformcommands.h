// The main window's commands of the group " Handling differences " and its
// "Backup data" and "Restore data": each button opens its window or runs
// its controller. The fix-differences dialog, the changes report's preview,
// the progress window of the new families and the backup and restore
// windows are shown here; the work is the controllers'.
#pragma once

#include <functional>
#include <string>

#include "app/core/qvdbackup.h"
#include "app/core/qvdfixdiffs.h"
#include "app/ui/formhandler.h"
#include "app/ui/qtbackupdialogs.h"
#include "app/uikit/services.h"

namespace cvl::uikit {
class TDesktopService;
class TFileDialogService;
class TMessageService;
class TReport;
}  // namespace cvl::uikit

namespace cvl::app {

class TConfirmDialogs;
class TeDM;
class TeKrvForm;
class TQVDLogin;
struct TLocalPrefsRecord;

/// What the commands work with; each must outlive them.
struct TeKrvFormServices {
  TeDM& DM;
  TAppState& State;
  TQVDLogin& Login;
  /// The local preferences (their defaults fill new families and people).
  const TLocalPrefsRecord& Preferences;
  const TAppSettings& Settings;
  uikit::TMessageService& Messages;
  uikit::TFileDialogService& Files;
  /// The help pages' way to the browser.
  uikit::TDesktopService& Desktop;
  /// The import-side find-person dialog of the fix-differences dialog.
  TConfirmDialogs& FindDialogs;
  TClock Clock;
};

class TeKrvFormCommands {
 public:
  TeKrvFormCommands(TeKrvForm& form, const TeKrvFormServices& services);
  TeKrvFormCommands(const TeKrvFormCommands&) = delete;
  TeKrvFormCommands& operator=(const TeKrvFormCommands&) = delete;

  /// Turns a handler into a button's slot (one that shows its errors and
  /// catches the end of the program).
  using TGuard = std::function<std::function<void()>(std::function<void()>)>;
  /// Connects the buttons "Fix differences", "Print changes for eKorvane",
  /// "Clear eKorvane changes list", "Copy eKorvane families into QVD",
  /// "Backup data" and "Restore data" of the window, each through Guard.
  void Connect(const TGuard& guard);

  void FixDifferencesButtonClick();
  void PrinteKrvChangesButtonClick();
  void CleareKrvChangesListButtonClick();
  void CreateQVDfromeKrvButtonClick();
  void BackupButtonClick();
  void RestoreButtonClick();

  /// How the dialogs are shown (the fix-differences, backup and restore
  /// dialogs, the backup file choice and the warning forms).
  TShowModal ShowModal = ExecModal;
  /// Shows the changes report: a print preview.
  std::function<void(const uikit::TReport& report)> ShowReport;
  /// Shows the error of a handler that runs inside a dialog.
  std::function<void()> OnError;
  /// The busy sign while a find-person dialog reads its list (none when
  /// null).
  uikit::TBusyService* Busy = nullptr;
  /// Runs a long command (TeKrvMain::RunLongCommand): the copy of new
  /// families, whose progress window lets events through. Unset: it runs
  /// as it is.
  std::function<void(const std::u16string& name, const std::function<void()>& work)> RunLongCommand;

 private:
  std::function<void()> Help(const char16_t* page);

  TeKrvForm& FForm;
  TeKrvFormServices FServices;
  TChangesReport FReport;
  TQtBackupRestoreDialogs FBackupDialogs;
  TQVDBackup FBackup;
};

}  // namespace cvl::app
