// The windows under a real X server with a window manager (Xvfb and
// openbox): each dialog comes up on top of the window that opened it, owned
// by it, and takes the focus; the print preview opens at a readable size with
// its whole toolbar. The checks read the X server's own view (xprop,
// xwininfo). They run in a child process of this binary on the display
// (the tests named DISABLED_XDisplayChild, run only so); without an X server
// the test is skipped with the reason, a missing window manager fails it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>
#include <string>

#include "app/ui/ekrvform.h"
#include "app/ui/findekrvfilesform.h"
#include "app/ui/qtbackupdialogs.h"
#include "app/uikit/qtservices.h"
#include "app/uikit/report.h"
#include "foundation/cvlutf.h"
#include "tests/app/xdisplay.h"

namespace cvl::app {
namespace {

using test::CommandOutput;
using test::WindowIds;

TEST(XDisplayTest, DialogsComeUpOnTopOfTheirOwnersAndThePreviewIsReadable) {
  test::TXDisplay display;
  if (!display.ServerStarted()) GTEST_SKIP() << "No X server could be started: " << display.ServerError();
  ASSERT_TRUE(display.ManagerStarted()) << display.ManagerError();
  std::string output;
  const int status = display.RunTests("DISABLED_XDisplayChild.*", CVL_SOURCE_DIR "/tests/app/xchild.lsan",
                                      std::chrono::seconds(240), output);
  EXPECT_EQ(status, 0) << output;
  for (const char* name : {"EachDialogComesUpOnTopOfTheWindowThatOpensIt", "ThePreviewOpensReadable"})
    EXPECT_NE(output.find(std::string("[       OK ] DISABLED_XDisplayChild.") + name), std::string::npos)
        << name << " did not pass:\n"
        << output;
}

// ---- In the child process, on the display ---------------------------------------------------

std::string Hex(WId id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
  return text;
}

// The client windows from the bottom to the top, as the window manager
// stacks them.
std::vector<unsigned long> Stacking() {
  return WindowIds(CommandOutput("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null"));
}

unsigned long ActiveWindow() {
  const std::vector<unsigned long> ids =
      WindowIds(CommandOutput("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null"));
  return ids.empty() ? 0 : ids.front();
}

unsigned long TransientFor(WId id) {
  const std::vector<unsigned long> ids =
      WindowIds(CommandOutput("xprop -id " + Hex(id) + " WM_TRANSIENT_FOR 2>/dev/null"));
  return ids.empty() ? 0 : ids.front();
}

// A number that xwininfo tells about the window ("Width", "Height").
int WindowInfo(WId id, const std::string& name) {
  const std::string text = CommandOutput("xwininfo -id " + Hex(id) + " 2>/dev/null");
  const size_t at = text.find("  " + name + ": ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 4);
}

// Processes events until Condition holds, at most ten seconds.
bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

std::string StackingText() {
  std::string text;
  for (const unsigned long id : Stacking()) text += Hex(id) + " ";
  return text;
}

// Opens a modal dialog with Open and checks, once the window manager shows
// it, that it belongs to Owner (its transient), is the top window and has the
// focus; then Inside runs with it (dialogs opened from it) and it is closed.
void ExpectOnTopOf(QWidget& owner, const std::string& name, const std::function<void()>& open,
                   const std::function<void(QDialog&)>& inside = {}) {
  SCOPED_TRACE(name);
  QPointer<QWidget> before = QApplication::activeModalWidget();
  bool seen = false;
  QTimer::singleShot(0, [&] {
    QDialog* dialog = nullptr;
    WaitFor([&] {
      dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      return dialog != nullptr && dialog != before;
    });
    if (dialog == nullptr || dialog == before) {
      ADD_FAILURE() << "no dialog came up";
      return;  // Open then waits for ever: the parent process stops the child
    }
    seen = true;
    const unsigned long id = dialog->winId();
    const bool onTop = WaitFor([&] {
      const std::vector<unsigned long> stacking = Stacking();
      return !stacking.empty() && stacking.back() == id && ActiveWindow() == id;
    });
    EXPECT_TRUE(onTop) << "dialog " << Hex(id) << ", owner " << Hex(owner.winId())
                       << ", stacking (bottom up) " << StackingText() << ", active " << Hex(ActiveWindow());
    EXPECT_EQ(TransientFor(id), owner.winId());
    if (inside) inside(*dialog);
    dialog->reject();
  });
  open();
  EXPECT_TRUE(seen);
}

// The main window, shown and active.
void ShowMainWindow(TeKrvForm& form) {
  form.show();
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == form.winId(); }))
      << "the main window " << Hex(form.winId()) << " is not active: " << Hex(ActiveWindow());
}

TEST(DISABLED_XDisplayChild, EachDialogComesUpOnTopOfTheWindowThatOpensIt) {
  TeKrvForm form;
  ShowMainWindow(form);
  // The services and dialogs as the program makes them: for the main window.
  uikit::TQtMessageService messages(&form);
  uikit::TQtFileDialogService files(&form);
  TQtImportDialogs import(&form);
  TQtBackupRestoreDialogs backup(&form);
  const uikit::TOpenDialogOptions zip{u"Search for member_data.zip", u"/tmp", u"*.zip",
                                      u"Zip Files : (*.Zip)|*.Zip", u"ZIP"};

  ExpectOnTopOf(form, "Cannot Restore Data!", [&] { backup.RestoreWarning(); });
  ExpectOnTopOf(form, "Do you wish to reconcile now?",
                [&] { messages.Confirm(u"Do you wish to reconcile now?"); });
  ExpectOnTopOf(form, "the file dialog", [&] { files.OpenFile(zip); });
  // What a dialog opens belongs to that dialog, not to the main window
  // beneath it.
  ExpectOnTopOf(
      form, "Where are the files?", [&] { import.WhereAreTheFiles(TImportWay::Zip); },
      [&](QDialog& where) {
        ExpectOnTopOf(where, "a message from the dialog",
                      [&] { messages.Show(uikit::TMessageKind::Warning, u"eKorvane files not found."); });
        ExpectOnTopOf(where, "a file dialog from the dialog", [&] { files.OpenFile(zip); });
      });
}

TEST(DISABLED_XDisplayChild, ThePreviewOpensReadable) {
  TeKrvForm form;
  ShowMainWindow(form);
  uikit::TReport report;
  report.Title = u"List of changes to be made in the eKorvane file as of 12/18/2016";
  report.Columns = {
      {u"Name", 1.5}, {u"Field", 1.2}, {u"Current in eKrv", 1.5}, {u"Change eKrv to Read", 1.5}};
  std::u16string lines;
  for (int line = 0; line < 35; ++line) lines += u"Springfield\n";
  for (int i = 1; i <= 140; ++i)  // a page each
    report.AddBand({u"Person" + UTF8ToUTF16(std::to_string(i)) + u", First", lines, lines, lines});

  ExpectOnTopOf(
      form, "the print preview", [&] { uikit::ShowReportPreview(report, &form); },
      [&](QDialog& preview) {
        // Its size as the X server has it, after the window manager placed it.
        const QRect screen = preview.screen()->geometry();
        const int width = WindowInfo(preview.winId(), "Width");
        const int height = WindowInfo(preview.winId(), "Height");
        const auto* pages = preview.findChild<QPrintPreviewWidget*>();
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->pageCount(), 140);
        // Most of the screen's height, and a page's width at its real size.
        EXPECT_GE(height, screen.height() * 8 / 10);
        EXPECT_GE(width, 8.5 * preview.screen()->logicalDotsPerInchX());
        EXPECT_LE(width, screen.width());
        EXPECT_GE(pages->zoomFactor(), 0.75);
        // The whole toolbar, the print button with it, not behind the overflow.
        const auto* toolbar = preview.findChild<QToolBar*>();
        ASSERT_NE(toolbar, nullptr);
        bool print = false;
        for (QAction* action : toolbar->actions()) {
          if (action->isSeparator()) continue;
          const QWidget* shown = toolbar->widgetForAction(action);
          ASSERT_NE(shown, nullptr) << action->text().toStdString();
          EXPECT_TRUE(shown->isVisible() && toolbar->rect().contains(shown->geometry()))
              << action->text().toStdString();
          print = print || action->text().contains(QStringLiteral("Print"), Qt::CaseInsensitive);
        }
        EXPECT_TRUE(print);
        for (const QToolButton* button :
             toolbar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
          EXPECT_FALSE(button->isVisible());
        std::printf("preview %d x %d at %.0f %% of a page's size\n", width, height,
                    pages->zoomFactor() * 100);
      });
}

}  // namespace
}  // namespace cvl::app
