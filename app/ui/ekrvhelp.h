// The help buttons of the main window and of the dialogs of the start-up,
// the import and the reconciliation. Each opens its page under the help base
// address of the settings (by default the pages shipped in the program,
// shown in its help window); the import-side find-person dialog opens its
// page among the help pages of the application folder when it is there.
#pragma once

#include <functional>
#include <string>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"

class QWidget;

namespace cvl::uikit {
class TDesktopService;
}

namespace cvl::app {

class TeKrvForm;
class TeKrvConfirmForm;
class TIncomingDataGridForm;
class TQtConfirmDialogs;
class TQtStartupDialogs;

/// Makes the help pages shipped in the program readable under ":/help/"
/// (once; a help object does it when made).
void LoadHelpPages();

class TeKrvHelp {
 public:
  /// Desktop, Settings and Folders must outlive the help; Parent is the
  /// help window's parent.
  TeKrvHelp(uikit::TDesktopService& desktop, const TAppSettings& settings, const TAppFolders& folders,
            QWidget* parent = nullptr);

  /// A help button's work: Page under the help base address.
  std::function<void()> Page(const char16_t* page) const;

  /// The main window's "Help", connected through Guard (the main window's
  /// way of showing a handler's errors).
  void Connect(TeKrvForm& form,
               const std::function<std::function<void()>(std::function<void()>)>& guard) const;
  /// The start-up dialog's "Help".
  void Connect(TQtStartupDialogs& dialogs) const;
  /// The "Help" of the two find-person dialogs of the confirm dialog.
  void Connect(TQtConfirmDialogs& dialogs) const;
  void Connect(TeKrvConfirmForm& form) const;
  void Connect(TIncomingDataGridForm& form) const;

 private:
  void Show(const std::u16string& address) const;

  uikit::TDesktopService& FDesktop;
  const TAppSettings& FSettings;
  const TAppFolders& FFolders;
  QWidget* FParent;
};

}  // namespace cvl::app
