// The main window's own handlers, without the window: its creation (the
// local preferences are read), its first showing (the start-up and login,
// then the import tables' state), its closing, "Close" and
// "Open New QVD File". The window shows Login().Texts().
//
// A long command (the import, the reconciliation, the copy of new families)
// lets the window handle events while it runs, so that its progress is
// painted: meanwhile the window may not close (the command's tables would
// be closed under it) and no other command may start.
#pragma once

#include <functional>
#include <string>

#include "app/core/preferences.h"
#include "app/core/qvdloginprocedures.h"

namespace cvl::uikit {
class TMessageService;
}

namespace cvl::app {

/// What closing the window during the long command Command tells.
std::u16string WaitText(const std::u16string& command);

/// The nouns of the long commands in WaitText.
inline constexpr char16_t kImportCommand[] = u"import";
inline constexpr char16_t kReconcileCommand[] = u"reconciliation";
inline constexpr char16_t kCopyFamiliesCommand[] = u"copy of the families";

class TeKrvMain {
 public:
  TeKrvMain(TeDM& dm, TAppState& state, const TAppFolders& folders, TQVDLogin& login);

  /// ModuleState becomes the main window's; the preferences are read (a
  /// missing or short file is replaced by the defaults).
  void FormCreate();
  /// The start-up and login (EEndProgram when the program must end), then
  /// the import tables: xFamilyRecords in "xFamilyUnitID Order", the load
  /// status, and the people tables without their master links.
  void FormShow();
  /// Closes the import tables; ModuleState becomes "main window closed".
  void FormClose();
  /// Closes the data files (the window then closes).
  void CloseButtonClick();
  /// Only when logged in: the start-up and login again, then the load
  /// status of the database now open.
  void OpenNewQVDFileButtonClick();

  /// Runs Work as the long command Name (the noun the wait message uses:
  /// "import"); nothing while another one runs. OnBusyChanged is told when
  /// it starts and when it ends (also by an error, which goes on).
  void RunLongCommand(const std::u16string& name, const std::function<void()>& work);
  /// A long command runs.
  bool Busy() const noexcept { return !FState.RunningCommand.empty(); }
  /// Whether the main window may close now: not while a long command runs,
  /// when the user is asked to wait for it ("Please wait until the import
  /// has finished.").
  bool FormCloseQuery(uikit::TMessageService& messages);
  /// Told when a long command starts or ends.
  std::function<void()> OnBusyChanged;

  TLocalPreferences& Preferences() noexcept { return FPreferences; }

 private:
  TeDM& FDM;
  TAppState& FState;
  TQVDLogin& FLogin;
  TLocalPreferences FPreferences;
};

}  // namespace cvl::app
