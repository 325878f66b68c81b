// The main window's own handlers.
#include "app/core/ekrvmain.h"

#include "app/core/ekrvdatamodule.h"
#include "app/uikit/services.h"
#include "components/cvlcomps.h"
#include "foundation/cvlguard.h"

namespace cvl::app {

TeKrvMain::TeKrvMain(TeDM& dm, TAppState& state, const TAppFolders& folders, TQVDLogin& login)
    : FDM(dm), FState(state), FLogin(login), FPreferences(folders.Root()) {}

void TeKrvMain::FormCreate() {
  FState.ModuleState = kModuleMainWindow;
  FPreferences.ReadLocalPrefs();
}

void TeKrvMain::FormShow() {
  // DoQVDLogin goes first because it may leave by EEndProgram, and the load status read afterwards
  // belongs to the database it opened.
  FLogin.DoQVDLogin();
  FDM.tbxFamilyInfo().SetIndexName(u"xFamilyUnitID Order");
  FLogin.RefreshLoadStatus();
  // Without a master source neither people table is narrowed to the current family's rows.
  FDM.tbxIndivInfo().SetMasterSource(nullptr);
  FDM.tbIndivInfo().SetMasterSource(nullptr);
}

void TeKrvMain::FormClose() {
  FDM.tbxFamilyInfo().Close();
  FDM.tbxIndivInfo().Close();
  FState.ModuleState = kModuleMainClosed;
}

void TeKrvMain::CloseButtonClick() {
  FDM.CloseDataFiles();
}

void TeKrvMain::OpenNewQVDFileButtonClick() {
  if (!FState.LoggedIn) return;
  FLogin.DoQVDLogin();
  // The import state of the database now open, not of the one before.
  FLogin.RefreshLoadStatus();
}

void TeKrvMain::RunLongCommand(const std::u16string& name, const std::function<void()>& work) {
  if (Busy()) return;
  // The name is set before the callback, so a listener that asks Busy() already gets true. An
  // empty name would leave Busy() false.
  FState.RunningCommand = name;
  if (OnBusyChanged) OnBusyChanged();
  // The guard runs on a normal return and when work throws, so an error cannot leave the window
  // blocked. It clears the name first, so the listener sees Busy() as false.
  TCVLScopeExit done([&] {
    FState.RunningCommand.clear();
    if (OnBusyChanged) OnBusyChanged();
  });
  work();
}

bool TeKrvMain::FormCloseQuery(uikit::TMessageService& messages) {
  if (!Busy()) return true;
  messages.Show(uikit::TMessageKind::Information, WaitText(FState.RunningCommand));
  return false;
}

std::u16string WaitText(const std::u16string& command) {
  return u"Please wait until the " + command + u" has finished.";
}

}  // namespace cvl::app
