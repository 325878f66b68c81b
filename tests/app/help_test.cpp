// The help buttons of the main window and of the start-up, import and
// reconciliation dialogs, each pressed on the offscreen platform: the page
// each one shows in the help window. A web help address reaches the scripted
// desktop; the import-side find-person dialog prefers a page of the root's
// help folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/qvdconfirm.h"
#include "app/core/qvdfindperson.h"
#include "app/core/qvdreconcile.h"
#include "app/ui/aboutform.h"
#include "app/ui/ekrvconfirmform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/ekrvhelp.h"
#include "app/ui/findekrvfilesform.h"
#include "app/ui/incomingdatagridform.h"
#include "app/ui/qtreconciledialogs.h"
#include "app/ui/qtstartupdialogs.h"
#include "foundation/cvlutf.h"
#include "tests/app/helpcapture.h"
#include "tests/app/importrig.h"

namespace cvl::app {
namespace {

QPushButton* HelpButton(QWidget& window) {
  for (QPushButton* button : window.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Help")) return button;
  return nullptr;
}

// Once the next modal dialog is up: presses its "Help", catching the help
// window, and rejects it.
std::shared_ptr<test::TShownHelp> PressHelpInNextDialog() {
  auto shown = std::make_shared<test::TShownHelp>();
  QTimer::singleShot(0, [shown] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QPushButton* help = HelpButton(*dialog);
    ASSERT_NE(help, nullptr) << dialog->windowTitle().toStdString();
    std::shared_ptr<test::TShownHelp> caught = test::CloseNextHelpWindow();
    help->click();
    *shown = *caught;
    dialog->reject();
  });
  return shown;
}

class THelpRig : public test::TImportRig {
 public:
  THelpRig()
      : Help(Desktop, Root.Settings(), Root.Folders()),
        Find(Main.Preferences(), State),
        Dialogs(Find),
        Reconcile(DM, Login, Messages),
        Confirm(DM, State, Reconcile, Dialogs) {
    Help.Connect(Dialogs);
  }

  uikit::TScriptedDesktopService Desktop;
  TeKrvHelp Help;
  TFindPerson Find;
  TQtConfirmDialogs Dialogs;
  TQVDReconcile Reconcile;
  TeKrvConfirm Confirm;
};

// Out of the box each Help shows, in the program's help window, the shipped
// page about its own window (the page's title is the window's).
TEST(HelpTest, EachHelpButtonShowsThePageAboutItsWindow) {
  THelpRig rig;
  struct TCase {
    std::function<std::shared_ptr<test::TShownHelp>()> PressHelp;
    const char16_t* Window;
  };
  const std::vector<TCase> cases = {
      {[&] {
         TeKrvForm form;
         rig.Help.Connect(form, [](std::function<void()> handler) { return handler; });
         auto shown = test::CloseNextHelpWindow("help_window");
         form.Button(u"Help")->click();
         return shown;
       },
       u"eKorvane Reconciliation Tools 2020"},
      {[&] {
         TQtStartupDialogs dialogs;
         rig.Help.Connect(dialogs);
         auto shown = PressHelpInNextDialog();
         EXPECT_EQ(dialogs.ChooseDatabase(rig.DM), TChoiceResult::Cancel);
         return shown;
       },
       u"Open QVD File"},
      {[&] {
         TeKrvConfirmForm dialog(rig.DM, rig.Confirm);
         rig.Help.Connect(dialog);
         auto shown = test::CloseNextHelpWindow();
         HelpButton(dialog)->click();
         rig.Confirm.FormClose();
         return shown;
       },
       u"eKorvane Confirm and Manual Reconciliation"},
      {[&] {
         auto shown = PressHelpInNextDialog();
         EXPECT_EQ(rig.Dialogs.FindPerson(), std::nullopt);
         return shown;
       },
       u"Find a Person"},
      {[&] {
         auto shown = PressHelpInNextDialog();
         rig.DM.tbxIndivInfo().Open();
         rig.Dialogs.FindImportedPerson(rig.DM.tbxIndivInfo(), 0);
         return shown;
       },
       u"Lookup Person in eKorvane Data"},
      {[&] {
         TIncomingDataGridForm dialog;
         rig.Help.Connect(dialog);
         auto shown = test::CloseNextHelpWindow();
         HelpButton(dialog)->click();
         return shown;
       },
       u"Incoming eKorvane Data"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Window));
    const std::shared_ptr<test::TShownHelp> shown = c.PressHelp();
    EXPECT_EQ(shown->Title, c.Window);
    EXPECT_GT(shown->Text.size(), 100u);
  }
  EXPECT_TRUE(rig.Desktop.Urls.empty());

  // The about box and the question where the files are have no help.
  TAboutForm about;
  EXPECT_EQ(HelpButton(about), nullptr);
  TFindeKrvFilesForm files(TImportWay::Zip);
  EXPECT_EQ(HelpButton(files), nullptr);
}

// A web help address set in the settings goes to the desktop's browser.
TEST(HelpTest, AWebHelpAddressGoesToTheDesktop) {
  test::TImportRig rig;
  TAppSettings settings = rig.Root.Settings();
  settings.HelpBaseAddress = u"https://help.example/";
  uikit::TScriptedDesktopService desktop;
  TeKrvHelp help(desktop, settings, rig.Root.Folders());
  TeKrvForm form;
  help.Connect(form, [](std::function<void()> handler) { return handler; });
  form.Button(u"Help")->click();
  EXPECT_EQ(desktop.Urls,
            std::vector<std::u16string>{u"https://help.example/using_the_ekorvane_reconcili.htm"});
}

TEST(HelpTest, TheImportSideFindPersonShowsItsLocalPage) {
  THelpRig rig;
  test::WriteFile(rig.Root.Folders().HelpPages() / "Find-Person-in-eKorvane-.htm",
                  "<html><body>How to find a person in the eKorvane data</body></html>");
  std::u16string shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The help window comes up modally over the dialog.
    QTimer::singleShot(0, [&] {
      auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(window, nullptr);
      EXPECT_EQ(window->windowTitle(), QStringLiteral("QVD Help"));
      if (auto* browser = window->findChild<QTextBrowser*>()) shown = browser->toPlainText().toStdU16String();
      window->reject();
    });
    HelpButton(*dialog)->click();
    dialog->reject();
  });
  rig.DM.tbxIndivInfo().Open();
  rig.Dialogs.FindImportedPerson(rig.DM.tbxIndivInfo(), 0);
  EXPECT_EQ(shown, u"How to find a person in the eKorvane data");
  EXPECT_TRUE(rig.Desktop.Urls.empty());
}

}  // namespace
}  // namespace cvl::app
