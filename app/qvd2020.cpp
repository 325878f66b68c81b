// The program.
#include "app/qvd2020.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"
#include "app/core/ekrvdatamodule.h"
#include "app/core/ekrvmain.h"
#include "app/core/qvdconfirm.h"
#include "app/core/qvdfindperson.h"
#include "app/core/qvdimport.h"
#include "app/core/qvdloginprocedures.h"
#include "app/core/qvdreconcile.h"
#include "app/demo/demoroot.h"
#include "app/ui/aboutform.h"
#include "app/ui/ekrvconfirmform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/ekrvformcommands.h"
#include "app/ui/ekrvhelp.h"
#include "app/ui/findekrvfilesform.h"
#include "app/ui/incomingdatagridform.h"
#include "app/ui/qtreconciledialogs.h"
#include "app/ui/qtstartupdialogs.h"
#include "app/uikit/qtservices.h"
#include "app/uikit/services.h"
#include "app/uikit/stylesheet.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace {

// Offers (or, with --demo, makes) a demo root when the root holds no
// startup database.
void OfferDemoRoot(const TAppFolders& folders, const TAppSettings& settings, uikit::TMessageService& messages,
                   bool make) {
  if (std::filesystem::exists(folders.Startup() / kStartupTableFile)) return;
  if (!make)
    make =
        messages.Confirm(u"The folder " + UTF8ToUTF16(folders.Root().string()) +
                         u" holds no QVD data yet.\rMake a demo root there with sample families and people?");
  if (make) BuildDemoRoot(folders, settings, CVL_DEMO_DATA_DIR);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--demo") == 0) {
      demo = true;
    } else {
      std::cerr << "usage: qvd2020 [--demo]\n";
      return 2;
    }
  }
  uikit::TQtMessageService messages;
  uikit::InstallErrorDisplay(messages);
  try {
    const TAppFolders folders = TAppFolders::FromEnvironment();
    // Before anything is written there: a read-only root is named as such.
    if (!CheckRootWritable(folders, messages)) return 1;
    folders.CreateFolders();
    const TAppSettings settings =
        ReadAppSettings(folders.Root() / kSettingsFileName, DefaultAppSettings(folders));
    // The style file comes with the root: a demo root made now brings it.
    OfferDemoRoot(folders, settings, messages, demo);
    uikit::ApplyStyleSheetFile(folders.Styles() / kStyleFileName);
    if (!CheckStartupDatabase(folders, messages)) return 0;

    TAppState state;
    TeKrvForm form;
    TeDM dm(folders, settings);
    uikit::TQtMessageService formMessages(&form);
    TQtStartupDialogs dialogs(&form);
    TQVDLogin login(dm, state, settings, formMessages, dialogs);
    TeKrvMain main(dm, state, folders, login);
    uikit::TQtDesktopService desktop;
    dialogs.OnChangeDefault = [&] { login.ChangeDefault(); };
    const TeKrvHelp help(desktop, settings, folders, &form);
    help.Connect(dialogs);
    login.OnTextsChanged = [&] { form.ShowTexts(login.Texts()); };

    // A handler that ends the program quits the event loop.
    auto guarded = [&](auto&& handler) {
      return [&, handler] {
        try {
          handler();
        } catch (const EEndProgram&) {
          QApplication::exit(0);
        } catch (...) {
          uikit::ShowException(formMessages, std::current_exception());
        }
      };
    };
    // While a long command runs the window keeps it: a close asks to wait,
    // and the other commands' buttons are disabled.
    main.OnBusyChanged = [&] { form.SetCommandsEnabled(!main.Busy()); };
    // The wait notice does not stop a long command running under it.
    uikit::TQtNoticeService notices(&form);
    form.OnFormCloseQuery = [&] { return main.FormCloseQuery(notices); };
    form.OnClick(u"Close", guarded([&] {
                   if (!main.FormCloseQuery(notices)) return;
                   main.CloseButtonClick();
                   form.close();
                 }));
    form.OnClick(u"Open New QVD File", guarded([&] { main.OpenNewQVDFileButtonClick(); }));

    // Import, reconciliation and the small dialogs.
    uikit::TQtFileDialogService files(&form);
    TQtImportDialogs importDialogs(&form);
    TQVDImport import(dm, folders, login, formMessages, files, importDialogs);
    TQVDReconcile reconcile(dm, login, formMessages);
    TFindPerson findPerson(main.Preferences(), state);
    TQtConfirmDialogs confirmDialogs(findPerson, &form);
    help.Connect(confirmDialogs);
    TeKrvConfirm confirm(dm, state, reconcile, confirmDialogs);
    confirm.Ask = [&](const std::u16string& question) { return formMessages.Confirm(question); };
    // The wait cursor from a find button's click until its dialog shows.
    uikit::TQtBusyService busy;
    confirm.Busy = &busy;

    // Differences, new families, backup and restore.
    TeKrvFormCommands commands(
        form, {dm, state, login, main.Preferences().LocalPrefsRec, settings, formMessages, files, desktop,
               confirmDialogs, [] { return std::chrono::system_clock::now(); }});
    commands.OnError = [&] { uikit::ShowException(formMessages, std::current_exception()); };
    commands.Busy = &busy;
    commands.RunLongCommand = [&](const std::u16string& name, const std::function<void()>& work) {
      main.RunLongCommand(name, work);
    };
    commands.Connect(guarded);
    import.OnReconcile = [&] { reconcile.DoReconcile();
  };
  import.OnProgress = [&](int32_t percent) { form.ShowProgress(percent);
};
reconcile.OnProgress = [&](int32_t percent) { form.ShowProgress(percent); };
form.OnClick(u"Load eKorvane files", guarded([&] {
               main.RunLongCommand(kImportCommand, [&] { import.LoadeKrvFilesButtonClick(); });
             }));
form.OnClick(u"Clear eKorvane info", guarded([&] { import.CleareKrvInfoButtonClick(); }));
form.OnClick(u"Reconcile eKrv and QVD lists", guarded([&] {
               main.RunLongCommand(kReconcileCommand, [&] { reconcile.ReconcilButtonClick(); });
             }));
form.OnClick(u"Clear reconciliation fields",
             guarded([&] { reconcile.ClearReconciliationFieldsButtonClick(); }));
form.OnClick(u"Confirm and manual reconciliation", guarded([&] {
               TeKrvConfirmForm dialog(dm, confirm, &form);
               help.Connect(dialog);
               dialog.OnError = [&] { uikit::ShowException(formMessages, std::current_exception()); };
               uikit::ExecOnTop(dialog);
               confirm.FormClose();
             }));
form.OnClick(u"View eKorvane data in grid", guarded([&] {
               TIncomingDataGridForm dialog(&form);
               help.Connect(dialog);
               uikit::ExecOnTop(dialog);
             }));
form.OnClick(u"About", guarded([&] {
               TAboutForm dialog(&form);
               uikit::ExecOnTop(dialog);
             }));
help.Connect(form, guarded);
form.OnFormClose = [&] {
  try {
    main.FormClose();
  } catch (...) {
    uikit::ShowException(formMessages, std::current_exception());
  }
};

main.FormCreate();
form.show();
try {
  main.FormShow();
} catch (const EEndProgram&) {
  return 0;
}
return QApplication::exec();
}  // namespace cvl::app
catch (const Exception& error) {
  messages.Show(uikit::TMessageKind::Error, error.GetMessage());
  return 1;
}
}

}  // namespace cvl::app

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  return cvl::app::RunProgram(argc, argv);
}
