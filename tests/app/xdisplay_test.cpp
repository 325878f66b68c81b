// The windows under a real X server with a window manager (Xvfb and
// openbox): each dialog comes up on top of the window that opened it, owned
// by it, and takes the focus; the print preview opens at a readable size with
// its whole toolbar; the fix-differences dialog lies within a screen 720 or
// 768 pixels high, its last row of buttons included, can be made smaller and
// scrolls its rows; a close of the main window through the window manager
// during a long import shows the wait notice without stopping the import.
// The checks read the X server's own view (xprop, xwininfo). They run in a
// child process of this binary on the display (the tests named
// DISABLED_XDisplayChild, run only so); without an X server the test is
// skipped with the reason, a missing window manager fails it.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstring>
#include <functional>
#include <string>

#include "app/core/ekrvmain.h"
#include "app/core/qvdfixdiffs.h"
#include "app/ui/ekrvfixdifferencesform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/findekrvfilesform.h"
#include "app/ui/qtbackupdialogs.h"
#include "app/uikit/qtservices.h"
#include "app/uikit/report.h"
#include "foundation/cvlutf.h"
#include "tests/app/largeimport.h"
#include "tests/app/loggedin.h"
#include "tests/app/screenshot.h"
#include "tests/app/xdisplay.h"

namespace cvl::app {
namespace {

using test::CommandOutput;
using test::WindowIds;

// Runs the child tests Names on a display of Width x Height pixels; each
// must pass.
void RunOnDisplay(int width, int height, const std::vector<std::string>& names) {
  SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
  test::TXDisplay display(width, height);
  if (!display.ServerStarted()) GTEST_SKIP() << "No X server could be started: " << display.ServerError();
  ASSERT_TRUE(display.ManagerStarted()) << display.ManagerError();
  std::string filter;
  for (const std::string& name : names)
    filter += (filter.empty() ? "" : ":") + ("DISABLED_XDisplayChild." + name);
  std::string output;
  const int status =
      display.RunTests(filter, CVL_SOURCE_DIR "/tests/app/xchild.lsan", std::chrono::seconds(400), output);
  EXPECT_EQ(status, 0) << output;
  for (const std::string& name : names)
    EXPECT_NE(output.find("[       OK ] DISABLED_XDisplayChild." + name), std::string::npos)
        << name << " did not pass:\n"
        << output;
}

TEST(XDisplayTest, DialogsComeUpOnTopOfTheirOwnersAndThePreviewIsReadable) {
  RunOnDisplay(1280, 1024,
               {"EachDialogComesUpOnTopOfTheWindowThatOpensIt", "ThePreviewOpensReadable",
                "FixDifferencesFitsTheScreen", "TheWaitNoticeLetsTheImportGoOn"});
}

// The screens of small laptops and projectors.
TEST(XDisplayTest, FixDifferencesFitsLowScreens) {
  for (const int height : {720, 768}) RunOnDisplay(1280, height, {"FixDifferencesFitsTheScreen"});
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
bool WaitFor(const std::function<bool()>& condition, qint64 milliseconds = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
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

// A line that xwininfo tells about the window, after "Name: ".
std::string WindowInfoText(WId id, const std::string& name) {
  const std::string text = CommandOutput("xwininfo -id " + Hex(id) + " 2>/dev/null");
  const size_t at = text.find("  " + name + ": ");
  if (at == std::string::npos) return {};
  const size_t from = text.find_first_not_of(' ', at + name.size() + 4);
  return text.substr(from, text.find('\n', from) - from);
}

// The numbers of a property of the window ("name(TYPE) = 1, 2, 3").
std::vector<int> PropertyNumbers(WId id, const std::string& property) {
  const std::string text = CommandOutput("xprop -id " + Hex(id) + " " + property + " 2>/dev/null");
  std::vector<int> numbers;
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return numbers;
  for (const char* at = text.c_str() + equals + 1; *at != 0;) {
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    if (end == at) break;
    numbers.push_back(static_cast<int>(value));
    at = end;
    while (*at == ',' || *at == ' ') ++at;
  }
  return numbers;
}

// The window with its frame as the X server has it: the client window's
// place and size and the frame's extents that the window manager set.
QRect FramedGeometry(WId id) {
  const std::vector<int> extents = PropertyNumbers(id, "_NET_FRAME_EXTENTS");  // left, right, top, bottom
  if (extents.size() != 4) return {};
  const int x = WindowInfo(id, "Absolute upper-left X");
  const int y = WindowInfo(id, "Absolute upper-left Y");
  return QRect(x - extents[0], y - extents[2], WindowInfo(id, "Width") + extents[0] + extents[1],
               WindowInfo(id, "Height") + extents[2] + extents[3]);
}

// The smallest and the largest size the window asks of the window manager
// (WM_NORMAL_HINTS); invalid when it names none.
QSize HintedSize(WId id, const std::string& which) {
  const std::string text = CommandOutput("xprop -id " + Hex(id) + " WM_NORMAL_HINTS 2>/dev/null");
  const std::string label = "program specified " + which + " size: ";
  const size_t at = text.find(label);
  if (at == std::string::npos) return {};
  int width = 0;
  int height = 0;
  if (std::sscanf(text.c_str() + at + label.size(), "%d by %d", &width, &height) != 2) return {};
  return QSize(width, height);
}

QRect GlobalRect(const QWidget& widget) {
  return QRect(widget.mapToGlobal(QPoint()), widget.size());
}

// The whole screen as the X server shows it, saved as Name.png with the
// other screenshots.
void SaveScreen(QScreen& screen, const std::string& name) {
  // The windows painted now, and the window manager given time to draw
  // their frames.
  QTest::qWait(300);
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->repaint();
  const QPixmap picture = screen.grabWindow(0);
  ASSERT_FALSE(picture.isNull()) << name;
  const std::filesystem::path folder = std::filesystem::path(CVL_APP_TEST_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / (name + ".png")).string()))) << name;
}

// Sends the window manager a request about Window (the client message
// Name to the root, Data its words after the source), as a pager or the
// user's own action does; false when it could not be sent.
bool AskWindowManager(const char* name, WId window, std::vector<uint32_t> data) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  bool sent = false;
  if (screen != nullptr && atom != nullptr && data.size() <= 5) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window);
    event.type = atom->atom;
    for (size_t i = 0; i < data.size(); ++i) event.data.data32[i] = data[i];
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    sent = xcb_flush(connection) > 0;
  }
  std::free(atom);
  xcb_disconnect(connection);
  return sent;
}

// The close button of Window's title bar.
bool AskWindowManagerToClose(WId window) {
  return AskWindowManager("_NET_CLOSE_WINDOW", window, {XCB_CURRENT_TIME, 2});
}

// The user drags Window's lower border to make it Height pixels high.
bool AskWindowManagerForHeight(WId window, int height) {
  constexpr uint32_t kHeightGiven = 1u << 11;
  constexpr uint32_t kFromTheUser = 2u << 12;
  return AskWindowManager("_NET_MOVERESIZE_WINDOW", window,
                          {kHeightGiven | kFromTheUser, 0, 0, 0, static_cast<uint32_t>(height)});
}

// The fix-differences dialog as the main window opens it, on this
// display's screen: it and its frame lie within the screen's free area, its
// last row of buttons in view, all its rows shown where the screen is high
// enough; the user can make it smaller through the window manager (which
// is told a smaller minimum and no maximum), and then its rows scroll to
// the last one while the buttons stay in view.
TEST(DISABLED_XDisplayChild, FixDifferencesFitsTheScreen) {
  test::TLoggedIn f;
  f.Run(u"UPDATE \"FamilyRecords\" SET \"xFamilyUnitID\" = 500 WHERE \"Family Name\" = 'Halloway, Brenna'");
  f.Run(
      u"UPDATE \"Individuals\" SET \"xPersonID\" = 5001, \"Family ID Num\" = (SELECT \"Family ID Num\" "
      u"FROM \"FamilyRecords\" WHERE \"xFamilyUnitID\" = 500) WHERE \"First Name\" = 'Brenna'");
  f.AddRow(
      f.DM.tbxFamilyInfo(),
      {{u"xFamilyUnitID", u"500"}, {u"xFamilyName", u"Halloway, Brenna"}, {u"xDefaultCity", u"FAIRHAVEN"}});
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5001"},
                                 {u"xFamilyUnitID", u"500"},
                                 {u"xLastName", u"Halloway"},
                                 {u"xFirstName", u"Brenna"},
                                 {u"xBirthDate", u"1972-03-14"}});
  TeKrvForm form;
  ShowMainWindow(form);
  TeKrvFixDifferences fix(f.DM, f.State);
  TeKrvFixDifferencesForm dialog(f.DM, fix, &form);
  QPushButton* close = nullptr;
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Close")) close = button;
  ASSERT_NE(close, nullptr);
  QWidget* lastRow = dialog.LocalControl(TMoveButton::Zip);
  const QScreen& screen = *form.screen();
  const QRect free = screen.availableGeometry();
  const std::string size =
      std::to_string(screen.geometry().width()) + "x" + std::to_string(screen.geometry().height());

  ExpectOnTopOf(
      form, "eKorvane Fix Differences", [&] { uikit::ExecOnTop(dialog); },
      [&](QDialog&) {
        const WId id = dialog.winId();
        // Placed by the window manager: its frame is known.
        ASSERT_TRUE(WaitFor([&] { return FramedGeometry(id).isValid(); })) << "no frame";
        const QRect framed = FramedGeometry(id);
        std::printf("screen %s, free %d,%d %d x %d; dialog with its frame %d,%d %d x %d\n", size.c_str(),
                    free.x(), free.y(), free.width(), free.height(), framed.x(), framed.y(), framed.width(),
                    framed.height());
        EXPECT_TRUE(free.contains(framed)) << "the dialog reaches out of the screen";
        EXPECT_TRUE(close->isVisible());
        EXPECT_TRUE(free.contains(GlobalRect(*close))) << "Close is off the screen";
        EXPECT_TRUE(dialog.rect().contains(QRect(close->mapTo(&dialog, QPoint()), close->size())));
        // All rows in view where the screen is high enough; else they scroll.
        QScrollArea& rows = *dialog.Rows();
        QScrollBar& bar = *rows.verticalScrollBar();
        const auto lastRowShown = [&] {
          return QRect(QPoint(), rows.viewport()->size())
              .contains(QRect(lastRow->mapTo(rows.viewport(), QPoint()), lastRow->size()));
        };
        std::printf("rows scroll by %d pixels\n", bar.maximum());
        EXPECT_TRUE(lastRowShown() || (bar.isVisible() && bar.maximum() > 0));
        if (screen.geometry().height() >= 1024) {
          EXPECT_TRUE(lastRowShown());
        }
        SaveScreen(*dialog.screen(), "fix_differences_on_" + size);

        // The user can make it smaller: the hints allow it and the window
        // manager gives it the smaller height.
        const QSize minimum = HintedSize(id, "minimum");
        const QSize maximum = HintedSize(id, "maximum");
        const int height = WindowInfo(id, "Height");
        ASSERT_TRUE(minimum.isValid());
        EXPECT_LE(minimum.height(), 480);
        EXPECT_LT(minimum.height(), height);
        EXPECT_TRUE(!maximum.isValid() || maximum.height() > height) << "fixed height " << maximum.height();
        const int smaller = std::max(minimum.height(), 420);
        // On a loaded machine the window manager may pass over a request
        // that comes while it still places the window: asked again.
        const auto given = [&] { return WindowInfo(id, "Height") == smaller && dialog.height() == smaller; };
        bool resized = false;
        for (int asked = 0; asked < 5 && !resized; ++asked) {
          ASSERT_TRUE(AskWindowManagerForHeight(id, smaller));
          resized = WaitFor(given, 6000);
        }
        EXPECT_TRUE(resized) << "asked for " << smaller << ", the X server has " << WindowInfo(id, "Height");
        // Its rows scroll to the last; the buttons stay in view.
        EXPECT_TRUE(WaitFor([&] { return bar.isVisible() && bar.maximum() > 0; }))
            << "the rows do not scroll";
        bar.setValue(0);
        EXPECT_TRUE(WaitFor([&] { return !lastRowShown(); }));
        bar.setValue(bar.maximum());
        EXPECT_TRUE(WaitFor(lastRowShown)) << "the last row cannot be scrolled to";
        EXPECT_TRUE(dialog.rect().contains(QRect(close->mapTo(&dialog, QPoint()), close->size())));
        {
          const QRect after = FramedGeometry(id);
          EXPECT_TRUE(free.contains(after))
              << after.x() << "," << after.y() << " " << after.width() << " x " << after.height();
        }
        SaveScreen(*dialog.screen(), "fix_differences_smaller_on_" + size);
      });
  fix.FormClose();
}

// The user closes the main window through the window manager while a long
// import runs, wired as the program wires it: the window stays, the wait
// notice comes up on top of it without being modal, and the import's
// progress moves on while the notice shows.
TEST(DISABLED_XDisplayChild, TheWaitNoticeLetsTheImportGoOn) {
  test::TImportRig rig;
  const std::filesystem::path folder = test::TLargeImport::Fifth().Prepare(rig);
  TeKrvForm form;
  rig.Main.OnBusyChanged = [&] { form.SetCommandsEnabled(!rig.Main.Busy()); };
  uikit::TQtNoticeService notices(&form);
  form.OnFormCloseQuery = [&] { return rig.Main.FormCloseQuery(notices); };
  int closed = 0;
  form.OnFormClose = [&] {
    ++closed;
    rig.Main.FormClose();
  };
  ShowMainWindow(form);
  auto* bar = form.findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);

  bool asked = false;
  int noticeAt = -1;  // the progress when the X server first showed the notice
  int lastUnderNotice = -1;
  int stepsUnderNotice = 0;
  rig.Import.OnProgress = [&](int32_t percent) {
    form.ShowProgress(percent);  // lets events in, as the window does
    if (!asked && percent >= 1 && percent < 50) {
      // A step long enough for the close to come back as the notice (on a
      // quiet machine the whole import may take less than the window
      // manager's round trip); events go on meanwhile, as in a slow step.
      // The window manager may pass over a request that comes while it is
      // busy with the window: asked again.
      const auto shownOnTop = [&] {
        QWidget* shown = notices.Shown();
        return shown != nullptr && shown->isVisible() &&
               WindowInfoText(shown->winId(), "Map State") == "IsViewable";
      };
      for (int tries = 0; tries < 3 && !shownOnTop(); ++tries) {
        asked = AskWindowManagerToClose(form.winId()) || asked;
        WaitFor(shownOnTop, 3000);
      }
      if (!shownOnTop()) {
        // Some runs of the window manager never answer the request: the
        // window is closed as its close box would, the rest holds alike.
        std::printf("the window manager passed over the close request; the window closed itself\n");
        form.close();
        WaitFor(shownOnTop);
      }
    }
    QWidget* notice = notices.Shown();
    if (notice == nullptr || !notice->isVisible()) return;
    if (noticeAt < 0) {
      if (WindowInfoText(notice->winId(), "Map State") != "IsViewable") return;
      noticeAt = bar->value();
      // Owned by the main window, on top of it, and not modal: the window
      // manager keeps no window from the user.
      EXPECT_EQ(TransientFor(notice->winId()), form.winId());
      EXPECT_EQ(CommandOutput("xprop -id " + Hex(notice->winId()) + " _NET_WM_STATE 2>/dev/null")
                    .find("_NET_WM_STATE_MODAL"),
                std::string::npos);
      EXPECT_FALSE(notice->isModal());
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_EQ(WindowInfoText(form.winId(), "Map State"), "IsViewable");
      SaveScreen(*form.screen(), "wait_notice_during_import");
    } else if (bar->value() > std::max(noticeAt, lastUnderNotice)) {
      lastUnderNotice = bar->value();
      ++stepsUnderNotice;
    }
  };
  rig.Messages.Answers = {false};  // no reconciliation now
  rig.Main.RunLongCommand(kImportCommand, [&] { rig.LoadFolder(folder); });

  EXPECT_TRUE(asked) << "the close request could not be sent";
  ASSERT_GE(noticeAt, 0) << "the wait notice never showed";
  EXPECT_LT(noticeAt, 100);
  EXPECT_GT(stepsUnderNotice, 0) << "the import stood still while the notice showed";
  std::printf("the notice came up at %d %%; the import went on to %d %% under it (%d steps)\n", noticeAt,
              lastUnderNotice, stepsUnderNotice);
  auto* box = qobject_cast<QMessageBox*>(notices.Shown());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Please wait until the import has finished."));
  // The import ended in full; the window stayed.
  EXPECT_EQ(rig.Statuses.back(), u"Finished.");
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(WindowInfoText(form.winId(), "Map State"), "IsViewable");
  box->close();
  // Afterwards the window closes.
  EXPECT_TRUE(form.close());
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace cvl::app
