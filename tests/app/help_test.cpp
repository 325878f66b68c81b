// The help buttons of the main window and of the start-up, import and
// reconciliation dialogs, each pressed on the offscreen platform: the page
// each one asks for. Web pages reach the scripted desktop; the import-side
// find-person dialog's page is local and opens in the help window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <functional>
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
#include "tests/app/importrig.h"

namespace cvl::app {
namespace {

QPushButton* HelpButton(QWidget& window) {
  for (QPushButton* button : window.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Help")) return button;
  return nullptr;
}

// Once the next modal dialog is up: presses its "Help" and rejects it.
void PressHelpInNextDialog() {
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QPushButton* help = HelpButton(*dialog);
    ASSERT_NE(help, nullptr) << dialog->windowTitle().toStdString();
    help->click();
    dialog->reject();
  });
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

TEST(HelpTest, EachHelpButtonAsksForItsPage) {
  THelpRig rig;
  const std::u16string base = rig.Root.Settings().HelpBaseAddress;
  ASSERT_EQ(base.rfind(u"https://", 0), 0u);  // web pages go to the desktop

  struct TCase {
    const char* Window;
    std::function<void()> PressHelp;
    const char16_t* Page;
  };
  const std::vector<TCase> cases = {
      {"main window",
       [&] {
         TeKrvForm form;
         rig.Help.Connect(form, [](std::function<void()> handler) { return handler; });
         form.Button(u"Help")->click();
       },
       u"using_the_ekorvane_reconcili.htm"},
      {"start-up database choice",
       [&] {
         TQtStartupDialogs dialogs;
         rig.Help.Connect(dialogs);
         PressHelpInNextDialog();
         EXPECT_EQ(dialogs.ChooseDatabase(rig.DM), TChoiceResult::Cancel);
       },
       u"open_qvd_file.htm"},
      {"confirm dialog",
       [&] {
         TeKrvConfirmForm dialog(rig.DM, rig.Confirm);
         rig.Help.Connect(dialog);
         HelpButton(dialog)->click();
         rig.Confirm.FormClose();
       },
       u"confirm_and_manual_reconciliat.htm"},
      {"local find-person dialog",
       [&] {
         PressHelpInNextDialog();
         EXPECT_EQ(rig.Dialogs.FindPerson(), std::nullopt);
       },
       u"Find_a_Person_Search_dialog.htm"},
      {"grid of the imported data",
       [&] {
         TIncomingDataGridForm dialog;
         rig.Help.Connect(dialog);
         HelpButton(dialog)->click();
       },
       u"view-ekorvane-data-in-grid.htm"},
  };
  for (const TCase& c : cases) {
    rig.Desktop.Urls.clear();
    c.PressHelp();
    EXPECT_EQ(rig.Desktop.Urls, std::vector<std::u16string>{base + c.Page}) << c.Window;
  }

  // The about box and the question where the files are have no help.
  TAboutForm about;
  EXPECT_EQ(HelpButton(about), nullptr);
  TFindeKrvFilesForm files(TImportWay::Zip);
  EXPECT_EQ(HelpButton(files), nullptr);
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
