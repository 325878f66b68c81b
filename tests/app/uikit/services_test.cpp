// The message and dialog services: texts reach the scripted services exactly
// as written; the Qt message box shows line breaks and answers by its button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <stdexcept>
#include <string>

#include "app/uikit/helpwindow.h"
#include "app/uikit/qtservices.h"
#include "app/uikit/report.h"
#include "app/uikit/scriptedservices.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::uikit {
namespace {

TEST(ServicesTest, DisplayTextTurnsLineEndsIntoBreaks) {
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {u"plain", u"plain"},       {u"a\rb", u"a\nb"},   {u"a\r\rb", u"a\n\nb"},
      {u"a\r\nb\nc", u"a\nb\nc"}, {u"end\r", u"end\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayText(c.In), c.Out);
}

TEST(ServicesTest, FiltersTakeQtsForm) {
  const struct {
    std::u16string In, Out;
  } cases[] = {
      {u"Zip Files : (*.Zip)|*.Zip", u"Zip Files (*.Zip)"},  // the patterns shown once
      {u"Pictures (*.png)|*.png;*.jpg", u"Pictures (*.png *.jpg)"},
      {u"Text|*.txt;*.csv|All|*", u"Text (*.txt *.csv);;All (*)"},
      {u"*.csv", u"*.csv (*.csv)"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(QtFilterText(c.In), c.Out);
}

TEST(ServicesTest, ScriptedServicesRecordExactTextsAndAnswerFromTheScript) {
  TScriptedMessageService messages;
  const std::u16string question =
      u"You can only use the ZIP backup function if:\r\r1) ...\rProceed? (yes/no)";
  messages.Answers = {false, true};
  messages.Show(TMessageKind::Warning, u"eKorvane files not found.");
  EXPECT_FALSE(messages.Confirm(question));
  EXPECT_TRUE(messages.Confirm(u"Do you wish to reconcile now?"));
  EXPECT_THROW(messages.Confirm(u"unexpected"), std::logic_error);
  using TMessage = TScriptedMessageService::TMessage;
  EXPECT_EQ(messages.Messages,
            (std::vector<TMessage>{{TMessageKind::Warning, u"eKorvane files not found.", false},
                                   {TMessageKind::Plain, question, true},
                                   {TMessageKind::Plain, u"Do you wish to reconcile now?", true},
                                   {TMessageKind::Plain, u"unexpected", true}}));

  TScriptedFileDialogService dialogs;
  dialogs.Files = {std::nullopt, u"/x/member_data.zip"};
  TOpenDialogOptions options{u"Search for member_data.zip", u"/x", u"*.zip", u"Zip Files : (*.Zip)|*.Zip",
                             u"ZIP"};
  EXPECT_EQ(dialogs.OpenFile(options), std::nullopt);
  EXPECT_EQ(dialogs.OpenFile(options), u"/x/member_data.zip");
  EXPECT_THROW(dialogs.OpenFile(options), std::logic_error);
  ASSERT_EQ(dialogs.OpenDialogs.size(), 3u);
  EXPECT_EQ(dialogs.OpenDialogs[0].Filter, u"Zip Files : (*.Zip)|*.Zip");
  EXPECT_THROW(dialogs.ChooseFolder(u"Browse for Internal Backup Path...", u"/b"), std::logic_error);
  EXPECT_EQ(dialogs.FolderDialogs.front().first, u"Browse for Internal Backup Path...");
}

TEST(ServicesTest, ErrorsNobodyMayRaiseReachTheErrorDisplay) {
  TScriptedMessageService messages;
  InstallErrorDisplay(messages);
  TCVLScopeExit uninstall([] { db::SetApplicationExceptionHandler(nullptr); });
  auto raiseAndHandle = [](auto error) {
    try {
      throw error;
    } catch (...) {
      db::HandleApplicationException();
    }
  };
  raiseAndHandle(db::EDatabaseError(u"Field 'Last Name' cannot be modified"));
  raiseAndHandle(db::EAbort());
  raiseAndHandle(
      std::runtime_error("Gr\xc3\xb6\xc3\x9f"
                         "e"));
  ShowException(messages, nullptr);
  using TMessage = TScriptedMessageService::TMessage;
  EXPECT_EQ(messages.Messages,
            (std::vector<TMessage>{{TMessageKind::Error, u"Field 'Last Name' cannot be modified", false},
                                   {TMessageKind::Error, u"Gr\u00f6\u00dfe", false}}));
}

// Answers the next modal message box with Button, keeping its text.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text) {
  QTimer::singleShot(0, [button, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;  // the test then hangs in exec: fails by its timeout
    *text = box->text();
    box->button(button)->click();
  });
}

TEST(ServicesTest, QtMessageBoxShowsBreaksAndAnswersByItsButton) {
  TQtMessageService service;
  QString shown;
  AnswerNextBox(QMessageBox::No, &shown);
  EXPECT_FALSE(service.Confirm(u"line one\rline two"));
  EXPECT_EQ(shown, QString("line one\nline two"));
  AnswerNextBox(QMessageBox::Yes, &shown);
  EXPECT_TRUE(service.Confirm(u"Proceed? (yes/no)"));
  AnswerNextBox(QMessageBox::Ok, &shown);
  service.Show(TMessageKind::Information, u"Import finished.");
  EXPECT_EQ(shown, QString("Import finished."));
}

// The window that owns the next modal dialog (null when none came up); the
// dialog is closed.
QWidget* OwnerOfNextDialog(const std::function<void()>& open) {
  QWidget* before = QApplication::activeModalWidget();
  QPointer<QWidget> owner;
  bool came = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == before) return;  // the test then hangs: fails by its timeout
    came = true;
    owner = dialog->parentWidget();
    dialog->reject();
  });
  open();
  return came ? owner.data() : nullptr;
}

// Every dialog the services open belongs to the window the user works in:
// the main window, or the modal dialog open over it (a message or a file
// dialog asked from inside a dialog must not open behind that dialog).
TEST(ServicesTest, EachDialogBelongsToTheWindowThatOpensIt) {
  QWidget main;
  main.show();
  QDialog inner(&main);
  TQtMessageService messages(&main);
  TQtFileDialogService files(&main);
  TScriptedDesktopService desktop;
  TReport report;
  report.Title = u"List";
  test::TScratch scratch;
  const std::u16string page = UTF8ToUTF16((scratch.Path() / "page.htm").string());
  test::WriteFile(scratch.Path() / "page.htm", "<p>Help</p>");
  const struct {
    const char* Name;
    std::function<void()> Open;
  } openers[] = {
      {"message", [&] { messages.Show(TMessageKind::Information, u"Import finished."); }},
      {"question", [&] { messages.Confirm(u"Do you wish to reconcile now?"); }},
      {"file dialog",
       [&] {
         files.OpenFile({u"Search for member_data.zip", u"", u"*.zip", u"", u""});
       }},
      {"folder dialog", [&] { files.ChooseFolder(u"Browse for Internal Backup Path...", u""); }},
      {"help window", [&] { ShowHelp(desktop, u"QVD Help", page, &main); }},
      {"print preview", [&] { ShowReportPreview(report, &main); }},
  };
  for (const auto& opener : openers) {
    SCOPED_TRACE(opener.Name);
    EXPECT_EQ(OwnerOfNextDialog(opener.Open), &main);
    // Opened from inside a modal dialog: that dialog owns it.
    inner.setWindowModality(Qt::ApplicationModal);
    inner.show();
    EXPECT_EQ(OwnerOfNextDialog(opener.Open), &inner);
    inner.hide();
  }
  // A service without a window of its own takes the active one.
  EXPECT_EQ(DialogOwner(nullptr), QApplication::activeWindow());
}

// The wait cursor shows from Begin until the dialog that was being
// prepared shows (or End): the user never waits on a dialog under it.
TEST(ServicesTest, TheBusySignShowsUntilTheNextWindowShows) {
  QWidget main;
  main.show();
  TQtBusyService busy;
  const auto waiting = [] {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  busy.Begin();
  busy.Begin();  // once is enough
  EXPECT_TRUE(waiting());
  QDialog dialog(&main);
  bool waitingWhenShown = true;
  QTimer::singleShot(0, &dialog, [&] {
    waitingWhenShown = waiting() || busy.Shown();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_FALSE(waitingWhenShown);
  busy.End();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Ended before any window shows, and by its end: no cursor left behind.
  {
    TQtBusyService other;
    other.Begin();
    other.End();
    other.End();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    other.Begin();
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace cvl::uikit
