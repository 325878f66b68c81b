// The main window's own handlers, without the window: its creation (the
// local preferences are read), its first showing (the start-up and login,
// then the import tables' state), its closing, "Close" and
// "Open New QVD File". The window shows Login().Texts().
#pragma once

#include "app/core/preferences.h"
#include "app/core/qvdloginprocedures.h"

namespace cvl::app {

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

  TLocalPreferences& Preferences() noexcept { return FPreferences; }

 private:
  TeDM& FDM;
  TAppState& FState;
  TQVDLogin& FLogin;
  TLocalPreferences FPreferences;
};

}  // namespace cvl::app
