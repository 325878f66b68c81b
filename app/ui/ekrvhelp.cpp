// The help buttons of the start-up, import and reconciliation windows.
#include "app/ui/ekrvhelp.h"

#include <QtGlobal>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "app/ui/ekrvconfirmform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/incomingdatagridform.h"
#include "app/ui/qtreconciledialogs.h"
#include "app/ui/qtstartupdialogs.h"
#include "app/uikit/helpwindow.h"

// At global scope: the registration function is declared where it is named.
static void RegisterHelpResources() {
  Q_INIT_RESOURCE(help);
}

namespace cvl::app {

void LoadHelpPages() {
  static std::once_flag loaded;
  std::call_once(loaded, RegisterHelpResources);
}

TeKrvHelp::TeKrvHelp(uikit::TDesktopService& desktop, const TAppSettings& settings,
                     const TAppFolders& folders, QWidget* parent)
    : FDesktop(desktop), FSettings(settings), FFolders(folders), FParent(parent) {
  LoadHelpPages();
}

void TeKrvHelp::Show(const std::u16string& address) const {
  uikit::ShowHelp(FDesktop, u"QVD Help", address, FParent);
}

std::function<void()> TeKrvHelp::Page(const char16_t* page) const {
  return [this, page] { Show(FSettings.HelpBaseAddress + page); };
}

void TeKrvHelp::Connect(TeKrvForm& form,
                        const std::function<std::function<void()>(std::function<void()>)>& guard) const {
  form.OnClick(u"Help", guard(Page(u"using_the_ekorvane_reconcili.htm")));
}

void TeKrvHelp::Connect(TQtStartupDialogs& dialogs) const {
  dialogs.OnHelp = Page(u"open_qvd_file.htm");
}

void TeKrvHelp::Connect(TQtConfirmDialogs& dialogs) const {
  dialogs.OnFindPersonHelp = Page(u"Find_a_Person_Search_dialog.htm");
  dialogs.OnxFindPersonHelp = [this] {
    // A page put in the root's help folder comes first, else the one under
    // the help base address.
    constexpr char16_t kPage[] = u"Find-Person-in-eKorvane-.htm";
    std::error_code ignored;
    if (std::filesystem::is_regular_file(FFolders.HelpPages() / kPage, ignored))
      Show(FolderText(FFolders.HelpPages()) + u"index.html?" + kPage);
    else
      Show(FSettings.HelpBaseAddress + kPage);
  };
}

void TeKrvHelp::Connect(TeKrvConfirmForm& form) const {
  form.OnHelp = Page(u"confirm_and_manual_reconciliat.htm");
}

void TeKrvHelp::Connect(TIncomingDataGridForm& form) const {
  form.OnHelp = Page(u"view-ekorvane-data-in-grid.htm");
}

}  // namespace cvl::app
