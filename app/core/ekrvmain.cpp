// The main window's own handlers.
#include "app/core/ekrvmain.h"

#include "app/core/ekrvdatamodule.h"
#include "components/cvlcomps.h"

namespace cvl::app {

TeKrvMain::TeKrvMain(TeDM& dm, TAppState& state, const TAppFolders& folders, TQVDLogin& login)
    : FDM(dm), FState(state), FLogin(login), FPreferences(folders.Root()) {}

void TeKrvMain::FormCreate() {
  FState.ModuleState = kModuleMainWindow;
  FPreferences.ReadLocalPrefs();
}

void TeKrvMain::FormShow() {
  FLogin.DoQVDLogin();
  FDM.tbxFamilyInfo().SetIndexName(u"xFamilyUnitID Order");
  FLogin.RefreshLoadStatus();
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

}  // namespace cvl::app
