// The start-up and login of the application, without windows: the check
// for the startup database, the choice of the QVD database from StartupInfo,
// the connection of the main session, the opening of the main tables, the
// default user of an empty UPR, the login with three tries, and the texts
// of the main window's status bar. The dialogs are asked through
// TStartupDialogs and the messages through the UI kit's message service;
// where the program must end, EEndProgram is raised after the message was
// shown, and the program's main loop ends on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"
#include "app/core/appstate.h"

namespace cvl::uikit {
class TMessageService;
}

namespace cvl::app {

class TeDM;

/// The result of the database-choice dialog.
enum class TChoiceResult { OK, Cancel, Other };

/// The modal dialogs of the start-up.
class TStartupDialogs {
 public:
  virtual ~TStartupDialogs() = default;
  /// The database choice over the data module's StartupInfo table, which
  /// stands on the preselected row; the chosen row is the current one.
  virtual TChoiceResult ChooseDatabase(TeDM& dm) = 0;
  /// The login dialog (both edits empty); Failed: the top label shows the
  /// invalid-login text in red. False when it was cancelled.
  virtual bool Login(bool failed, std::u16string& userName, std::u16string& password) = 0;
};

/// Whether the root's startup database exists; when not, shows the
/// refusal and answers false (the program then ends).
bool CheckStartupDatabase(const TAppFolders& folders, uikit::TMessageService& messages);

/// Whether the program may write in its root folder (TAppFolders::
/// FirstUnwritable); when not, shows that the root folder must be writable,
/// naming it and the place that is not, and answers false (the program then
/// ends).
bool CheckRootWritable(const TAppFolders& folders, uikit::TMessageService& messages);
/// The message of a root folder Root in which Unwritable may not be written.
std::u16string RootNotWritableText(const std::filesystem::path& root,
                                   const std::filesystem::path& unwritable);

/// The start-up and login procedures over the data module.
class TQVDLogin {
 public:
  TQVDLogin(TeDM& dm, TAppState& state, const TAppSettings& settings, uikit::TMessageService& messages,
            TStartupDialogs& dialogs);

  /// Database choice, connection and login (or EEndProgram).
  void DoQVDLogin();
  /// Connects the main session to StartupInfo's current row, opens the
  /// tables, gives an empty UPR its default user, logs in, refreshes the
  /// status bar.
  void SetConnectionsAndOpenFiles();
  void GetLogin();
  void RefreshStatusBar();
  void GetNameCount();
  /// The load-status text from the open database: "eKorvane info loaded"
  /// when xFamilyRecords holds rows, else "No eKorvane info loaded".
  void RefreshLoadStatus();

  /// The choice dialog: StartupInfo on its first default row (else its
  /// first row), then the dialog.
  TChoiceResult StartupAskExecute();
  /// Makes StartupInfo's current row the only default one.
  void ChangeDefault();

  const TStatusTexts& Texts() const noexcept { return FTexts; }
  /// Sets the texts and tells OnTextsChanged.
  void SetTexts(const TStatusTexts& texts);
  /// Told after a text changed.
  std::function<void()> OnTextsChanged;

 private:
  void HandleLogInDetails();

  TeDM& FDM;
  TAppState& FState;
  const TAppSettings& FSettings;
  uikit::TMessageService& FMessages;
  TStartupDialogs& FDialogs;
  TStatusTexts FTexts;
};

}  // namespace cvl::app
