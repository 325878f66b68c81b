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
  if (FDM.tbxFamilyInfo().RecordCount() > 0) {
    TStatusTexts texts = FLogin.Texts();
    texts.LoadStatusLabel = u"eKorvane info loaded";
    FLogin.SetTexts(texts);
  }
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
  if (FState.LoggedIn) FLogin.DoQVDLogin();
}

}  // namespace cvl::app
