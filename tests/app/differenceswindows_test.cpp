// The windows of fixing differences, the new families, the backup and the
// restore: each built once on the offscreen platform with its key controls
// checked and its screenshot saved, and the main window's buttons that open
// them, pressed over a logged-in demo root whose imported Brenna Halloway is
// linked to the local one. Dialogs are worked by a script instead of their
// event loop; help pages go to a scripted desktop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/preferences.h"
#include "app/core/qvdbackup.h"
#include "app/core/qvdconfirm.h"
#include "app/core/qvdfixdiffs.h"
#include "app/core/qvdnewfamilies.h"
#include "app/ui/backupdataform.h"
#include "app/ui/backupfailform.h"
#include "app/ui/ekrvcreatenewforqvdform.h"
#include "app/ui/ekrvfixdifferencesform.h"
#include "app/ui/ekrvform.h"
#include "app/ui/ekrvformcommands.h"
#include "app/ui/findbackupfileform.h"
#include "app/ui/restorefailform.h"
#include "app/ui/restoreform.h"
#include "app/uikit/dbcontrols.h"
#include "app/uikit/dbgrid.h"
#include "app/uikit/dbnavigator.h"
#include "app/uikit/report.h"
#include "components/cvlsession.h"
#include "foundation/cvlutf.h"
#include "tests/app/backupdialogs.h"
#include "tests/app/helpcapture.h"
#include "tests/app/loggedin.h"
#include "tests/app/screenshot.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using Message = uikit::TScriptedMessageService::TMessage;
using uikit::TMessageKind;

// Drives the dialogs in two ways, mostly over a TCommandsRig. Some tests build a controller and
// its form themselves; others click the main window's buttons, and the dialog that opens comes
// back through the rig's ShowModal to the test's Script. By the time the click returns, the rig
// has collected the dialog titles, the errors, the messages and the addresses opened, and the test
// compares these with what the tables hold. A test that builds the fix-differences form itself
// also hides it and calls the controller's FormClose.
std::chrono::system_clock::time_point Now() {
  return std::chrono::system_clock::now();
}

// The import-side find-person dialog, closed at once.
class TClosedFindDialogs : public TConfirmDialogs {
 public:
  // No value stands for a dialog closed without a choice.
  std::optional<int32_t> FindPerson() override { return std::nullopt; }
  // Answers with the position it was given, as if nothing had been picked, and notes it so that a
  // test can count the calls.
  int32_t FindImportedPerson(TCVLTable&, int32_t start) override {
    Starts.push_back(start);
    return start;
  }
  void ShowReport(const uikit::TReport&) override {}
  std::vector<int32_t> Starts;
};

// The texts of Form's labels, in the order of the form's children.
std::vector<std::u16string> LabelTexts(const QWidget& form) {
  std::vector<std::u16string> texts;
  // The search goes through all levels of children, so labels inside nested containers such as the
  // scrolled rows are found too.
  for (const QLabel* label : form.findChildren<QLabel*>()) texts.push_back(label->text().toStdU16String());
  return texts;
}

// Compares whole texts: a colon or other punctuation on the label must be in the expected text as
// well.
bool Has(const std::vector<std::u16string>& texts, const std::u16string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A logged-in demo root whose imported Brenna Halloway (marked for the
// changes report) is linked to the local one, with the main window and its
// commands.
class TCommandsRig : public test::TLoggedIn {
 public:
  /// WebHelp: the help pages on a web address (for the scripted desktop),
  /// else the program's own.
  explicit TCommandsRig(bool webHelp = true)
      : Settings(MakeSettings(Root, webHelp)),
        Commands(Form,
                 {DM, State, Login, Preferences, Settings, Messages, Files, Desktop, FindDialogs, Now}) {
    // The family has to be linked first: the next statement finds the family's number through
    // xFamilyUnitID = 500, and without this row its subquery would give null.
    Run(u"UPDATE \"FamilyRecords\" SET \"xFamilyUnitID\" = 500 WHERE \"Family Name\" = 'Halloway, Brenna'");
    Run(u"UPDATE \"Individuals\" SET \"xPersonID\" = 5001, \"Family ID Num\" = (SELECT \"Family ID Num\" "
        u"FROM \"FamilyRecords\" WHERE \"xFamilyUnitID\" = 500) WHERE \"First Name\" = 'Brenna'");
    // The imported rows carry the same ids as the local ones, 500 for the family and 5001 for the
    // person; these equal ids are what link the two sides.
    AddRow(
        DM.tbxFamilyInfo(),
        {{u"xFamilyUnitID", u"500"}, {u"xFamilyName", u"Halloway, Brenna"}, {u"xDefaultCity", u"FAIRHAVEN"}});
    AddRow(DM.tbxIndivInfo(), {{u"xPersonID", u"5001"},
                               {u"xFamilyUnitID", u"500"},
                               {u"xLastName", u"Halloway"},
                               {u"xFirstName", u"Brenna"},
                               {u"xBirthDate", u"1972-03-14"},
                               {u"xMobilePhone", u"555-0199"},
                               {u"xListNameForeKrvChanges", u"True"}});
    // Takes the place of the modal event loop. The dialog is really shown, so its show handling
    // runs and isVisible can be tested, and it is hidden again once the script returns. The title
    // is noted before the script runs, so a dialog opened from within another is listed after it.
    // Without a script the dialog counts as rejected.
    Commands.ShowModal = [this](QDialog& dialog) {
      Titles.push_back(dialog.windowTitle().toStdString());
      dialog.show();
      const int result = Script ? Script(dialog) : QDialog::Rejected;
      dialog.hide();
      return result;
    };
    // OnError passes no text, so a fixed one tells these errors apart from the ones caught in the
    // wrapper below.
    Commands.OnError = [this] { Errors.push_back("in a dialog"); };
    // An exception must not leave a Qt slot, so the wrapper turns it into an entry of Errors,
    // which the tests expect to be empty. The handler is captured by value because the clicks come
    // long after Connect has returned.
    Commands.Connect([this](std::function<void()> handler) {
      return [this, handler] {
        try {
          handler();
        } catch (const std::exception& error) {
          Errors.push_back(error.what());
        }
      };
    });
  }

  // Static, because it runs while the rig's first member is still being built; it relies on Root
  // alone, which is complete by then as it comes with the base class.
  static TAppSettings MakeSettings(const test::TDemoFixture& root, bool webHelp) {
    TAppSettings settings = test::WithBackupFolder(root);
    if (webHelp) settings.HelpBaseAddress = u"https://help.example/";
    return settings;
  }
  // A failed ASSERT_NE returns from this helper only, so the test goes on after a button that is
  // missing.
  void Click(const char16_t* button) {
    ASSERT_NE(Form.Button(button), nullptr);
    Form.Button(button)->click();
  }
  // Finds the local row by its imported id and not by name, so it still works after a test has
  // changed the first name.
  std::u16string Brenna(const std::u16string& field) {
    return Value(u"Individuals", u"xPersonID", u"5001", field);
  }

  // The order of these members matters: Commands is built from the ones declared above it, so it
  // must stay below them, and it is destroyed before them.
  TAppSettings Settings;
  TeKrvForm Form;
  uikit::TScriptedDesktopService Desktop;
  TClosedFindDialogs FindDialogs;
  TLocalPrefsRecord Preferences;
  TeKrvFormCommands Commands;
  /// Works each modal dialog (it is shown); its result.
  std::function<int(QDialog&)> Script;
  std::vector<std::string> Titles;  ///< of the modal dialogs, in order
  // Holds what the main window's handlers threw and a mark for each OnError call. An error caught
  // here does not fail a test by itself, so a test has to check that the list is empty.
  std::vector<std::string> Errors;
};

// The blocks share one rig, and each has its own scope so that its controller and form are gone
// before the next ones start on the same data module. The texts and states are checked in the same
// block that saves the picture.
TEST(DifferencesWindowsTest, EachWindowIsBuiltAndPictured) {
  TCommandsRig f;
  {
    TeKrvFixDifferences fix(f.DM, f.State);
    TeKrvFixDifferencesForm form(f.DM, fix);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("eKorvane Fix Differences"));
    form.show();  // FormShow: the first imported person, linked
    EXPECT_EQ(f.State.ModuleState, kModuleFixDifferences);
    // A move beside an empty imported value is disabled: it would clear
    // the local value. The rows whose values differ are marked.
    for (int32_t button = 0; button < kMoveButtonCount; ++button) {
      QPushButton* move = form.MoveButton(static_cast<TMoveButton>(button));
      EXPECT_EQ(move->text(), QStringLiteral("->")) << button;
      EXPECT_EQ(move->isEnabled(), fix.MoveButtonUsable(static_cast<TMoveButton>(button))) << button;
      EXPECT_EQ(form.RowLabel(static_cast<TMoveButton>(button))->font().bold(),
                fix.RowDiffers(static_cast<TMoveButton>(button)))
          << button;
    }
    // The loop above only compares the form with its controller, and would pass if both were wrong
    // in the same way. These four lines fix the outcome for known data: a last name was imported
    // and a suffix was not; the city differs and the last name does not.
    EXPECT_TRUE(form.MoveButton(TMoveButton::LastName)->isEnabled());
    EXPECT_FALSE(form.MoveButton(TMoveButton::Suffix)->isEnabled());
    EXPECT_TRUE(form.RowLabel(TMoveButton::City)->font().bold());
    EXPECT_FALSE(form.RowLabel(TMoveButton::LastName)->font().bold());
    const std::vector<std::u16string> labels = LabelTexts(form);
    for (const char16_t* label : {u"Last Name", u"Middle", u"Marital Status", u"Anniversary", u"E-Mail",
                                  u"Address1", u"Address2", u"Zip"})
      EXPECT_TRUE(Has(labels, label)) << UTF16ToUTF8(label);
    EXPECT_EQ(form.ListedCheckBox()->text(), QStringLiteral("Include name in list of eKrv changes"));
    EXPECT_TRUE(form.ListedCheckBox()->isChecked());
    EXPECT_EQ(form.FindPersonButton()->text(), QStringLiteral("Find person in eKorvane file"));
    EXPECT_EQ(form.HelpButton()->text(), QStringLiteral("Help"));
    test::Save(form, "fix_differences_dialog");
    // Both sides level on every row, down to the last; a date shows alike.
    for (int32_t row = 0; row < kMoveButtonCount; ++row) {
      const auto button = static_cast<TMoveButton>(row);
      // Both positions are mapped to the form, since each control's own position is relative to
      // its parent and the two could not be compared directly.
      const QRect imported(form.ImportedControl(button)->mapTo(&form, QPoint()),
                           form.ImportedControl(button)->size());
      const QRect local(form.LocalControl(button)->mapTo(&form, QPoint()), form.LocalControl(button)->size());
      EXPECT_EQ(imported.top(), local.top()) << row;
      EXPECT_EQ(imported.height(), local.height()) << row;
      // Every row lies in the scrolled rows, which the dialog shows.
      QWidget* rows = form.Rows()->widget();
      // Measured against the whole scrolled content and not the visible part: a row that needs
      // scrolling passes, one cut off by the content's edge does not.
      EXPECT_TRUE(rows->rect().contains(
          QRect(form.LocalControl(button)->mapTo(rows, QPoint()), form.LocalControl(button)->size())))
          << row;
    }
    // The two sides use different controls, a plain text field for the imported date and a date
    // editor for the local one, so their formats could drift apart without this check.
    const auto* importedBirth = dynamic_cast<QLineEdit*>(form.ImportedControl(TMoveButton::Birth));
    const auto* localBirth = dynamic_cast<QDateEdit*>(form.LocalControl(TMoveButton::Birth));
    ASSERT_NE(importedBirth, nullptr);
    ASSERT_NE(localBirth, nullptr);
    EXPECT_EQ(importedBirth->text(), QStringLiteral("1972-03-14"));
    EXPECT_EQ(localBirth->text(), importedBirth->text());
    form.hide();
    // No command closes the dialog here, so the test ends the controller's work itself before the
    // next block uses the tables.
    fix.FormClose();
  }

  {
    TeKrvCreateNewForQVD create(f.DM, f.Login, f.Preferences, Now);
    TeKrvCreateNewForQVDForm window(create);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Create new QVD families from eKorvane data"));
    EXPECT_EQ(window.Label()->text(), QStringLiteral("Copying families from eKorvane to QVD..."));
    EXPECT_EQ(window.ProgBar()->orientation(), Qt::Horizontal);
    // The picture is taken before Execute, because the window is no longer visible once that
    // returns.
    test::Save(window, "create_new_families_window");
    // The imported family is linked already: nothing is created, and the
    // bar ends full.
    window.Execute();
    EXPECT_FALSE(window.isVisible());
    // The bar counts the imported families, not the created ones: the single family 500 gives a
    // maximum of 1, and skipping it still moves the value to 1.
    EXPECT_EQ(window.ProgBar()->maximum(), 1);
    EXPECT_EQ(window.ProgBar()->value(), 1);
  }

  {
    TBackupData backup(f.DM, f.Settings, f.Messages, f.Files, Now);
    // The controllers are prepared by hand before their forms are built, here with FormShow and
    // below with FormActivate, as no command does it in this test.
    backup.FormShow();
    TBackupDataForm form(backup);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Backup QVD Data"));
    EXPECT_EQ(form.BackupButton()->text(),
              QStringLiteral("&Backup data using internal backup process to QVD-designated destination"));
    EXPECT_EQ(form.ZipFileBackupButton()->text(),
              QStringLiteral("Backup data as a zip file to a user-designated destination"));
    EXPECT_EQ(form.BackupPicturesButton()->text(), QStringLiteral("Backup Pictures"));
    EXPECT_EQ(form.BULabel()->text(), QStringLiteral("Backing up your data now..."));
    // Asks isHidden and not isVisible: the form itself has not been shown yet, so isVisible would
    // be false for the label whether or not it had been hidden.
    EXPECT_TRUE(form.BULabel()->isHidden());
    test::Save(form, "backup_dialog");
  }

  {
    TQtBackupRestoreDialogs dialogs;
    TRestoreData restore(f.DM, f.State, f.Settings, f.Messages, f.Files, dialogs);
    restore.FormActivate();
    TRestoreDataForm form(restore);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Restore Data"));
    EXPECT_TRUE(Has(LabelTexts(form), u"QVD File Description:"));
    EXPECT_EQ(form.DescriptionLabel()->text(), QStringLiteral("Church Data 2020"));
    EXPECT_EQ(form.RestoreCVLButton()->text(),
              QStringLiteral("Find and restore backup file created using QVD-Designated file format"));
    EXPECT_EQ(form.RestoreZipButton()->text(),
              QStringLiteral("Find and restore backup file created in Zip format"));
    EXPECT_EQ(form.RestorePicsButton()->text(), QStringLiteral("Find and Restore Pictures Backup"));
    EXPECT_EQ(form.RestoreLabel()->text(), QStringLiteral("Restoring QVD Data Files..."));
    EXPECT_TRUE(form.RestoreLabel()->isHidden());
    test::Save(form, "restore_dialog");
  }

  {
    TFindBackupFile find;
    find.FormActivate();
    TFindBackupFileForm form(find);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Backup File to Restore"));
    EXPECT_EQ(form.Grid()->model()->columnCount(), 1);
    EXPECT_EQ(form.Grid()->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Backup File Name"));
    EXPECT_EQ(form.Grid()->columnWidth(0), 315);
    test::ExpectColumnsFitTheirTexts(*form.Grid(), "find_backup_file_dialog");
    EXPECT_EQ(form.OKButton()->text(), QStringLiteral("OK"));
    test::Save(form, "find_backup_file_dialog");
  }

  {
    TBackupFailForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Backup Warning!"));
    const std::vector<std::u16string> labels = LabelTexts(form);
    EXPECT_TRUE(Has(labels, u"Warning! Cannot backup data!"));
    EXPECT_TRUE(
        Has(labels, u"Wait until you're the only one using QVD and then return here to make a backup."));
    EXPECT_EQ(form.OKButton()->text(), QStringLiteral("OK"));
    test::Save(form, "backup_warning");
  }
  {
    TRestoreFailForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Cannot Restore Data!"));
    EXPECT_TRUE(Has(LabelTexts(form), u"Try the restore again when there are no other users running QVD."));
    EXPECT_EQ(form.OKButton()->text(), QStringLiteral("OK"));
    test::Save(form, "restore_warning");
  }
}

// On an imported person without a linked local person the local side is
// read-only like the move buttons: what is typed there makes no local row.
TEST(DifferencesWindowsTest, WithoutALinkedPersonTheLocalSideTakesNoChange) {
  TCommandsRig f;
  // No local row has the id 5002. Una Aab comes before Brenna Halloway in the imported table, so
  // the dialog opens on the unlinked person, and Last() further down reaches the linked one.
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5002"}, {u"xLastName", u"Aab"}, {u"xFirstName", u"Una"}});
  // Counted once the imported person is in place and compared again after FormClose, so a local
  // row made at any point between, even while closing, would show.
  const std::u16string people = f.Select(u"SELECT COUNT(*) FROM \"Individuals\"");
  TeKrvFixDifferences fix(f.DM, f.State);
  TeKrvFixDifferencesForm form(f.DM, fix);
  form.show();  // the first imported person: Aab, linked to no one
  ASSERT_EQ(f.DM.tbxIndivInfo().FieldByName(u"xLastName").AsString(), u"Aab");
  // The local controls are either text fields or date editors. Any other kind makes the cast to a
  // reference throw, so a new kind of control cannot slip through unchecked.
  const auto localIsReadOnly = [&](TMoveButton button) {
    QWidget* control = form.LocalControl(button);
    if (auto* edit = dynamic_cast<QLineEdit*>(control)) return edit->isReadOnly();
    return dynamic_cast<QDateEdit&>(*control).isReadOnly();
  };
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    EXPECT_TRUE(localIsReadOnly(static_cast<TMoveButton>(row))) << row;
    // It looks so: disabled, it takes neither the focus nor the caret.
    EXPECT_FALSE(form.LocalControl(static_cast<TMoveButton>(row))->isEnabled()) << row;
    EXPECT_FALSE(form.MoveButton(static_cast<TMoveButton>(row))->isEnabled()) << row;
  }
  test::Save(form, "fix_differences_dialog_unlinked");

  // A last name typed into the empty local field, then Tab and a move button.
  QWidget* lastName = form.LocalControl(TMoveButton::LastName);
  // The key presses go straight to the control, because a disabled one cannot be given the focus.
  // They carry only their text, with no key code.
  for (const QChar c : QStringLiteral("Aab")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(lastName, &press);
  }
  QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(lastName, &focusOut);
  form.MoveButton(TMoveButton::LastName)->click();
  // Still browsing means that no insert or edit has begun which a later move or close could write
  // to the local table.
  EXPECT_EQ(f.DM.tbIndivInfo().State(), db::TDataSetState::dsBrowse);

  // The linked Brenna: the local side takes changes.
  f.DM.tbxIndivInfo().Last();
  // The form is not called here: moving the imported table alone must make the local side usable
  // again.
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    EXPECT_FALSE(localIsReadOnly(static_cast<TMoveButton>(row))) << row;
    EXPECT_TRUE(form.LocalControl(static_cast<TMoveButton>(row))->isEnabled()) << row;
  }
  form.hide();
  fix.FormClose();
  EXPECT_EQ(f.Select(u"SELECT COUNT(*) FROM \"Individuals\""), people);
  EXPECT_TRUE(f.Errors.empty());
}

// Keyboard users move among the imported people with Page Down and Page Up
// from whatever control has the focus; a long e-mail address shows its start.
TEST(DifferencesWindowsTest, PageDownAndPageUpMoveToTheNextAndThePreviousPerson) {
  TCommandsRig f;
  // A second imported person is needed to have somewhere to move. As in the test above, Aab comes
  // first and Halloway last.
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5002"}, {u"xLastName", u"Aab"}, {u"xFirstName", u"Una"}});
  f.Run(
      u"UPDATE \"xIndividuals\" SET \"xEmail\" = 'brenna.halloway.fairhaven@example.org' "
      u"WHERE \"xPersonID\" = 5001");
  TeKrvFixDifferences fix(f.DM, f.State);
  TeKrvFixDifferencesForm form(f.DM, fix);
  form.show();
  // setFocus only gives a control the focus once its window is active, so the test waits for that
  // before it sends keys.
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Reads the current row of the imported table and not the form's text, so it shows that the
  // table itself has moved.
  const auto lastName = [&] { return f.DM.tbxIndivInfo().FieldByName(u"xLastName").AsString(); };
  ASSERT_EQ(lastName(), u"Aab");
  // From a read-only field of the imported side, then from a local field.
  QWidget* imported = form.ImportedControl(TMoveButton::FirstName);
  imported->setFocus();
  QTest::keyClick(imported, Qt::Key_PageDown);
  EXPECT_EQ(lastName(), u"Halloway");
  QTest::keyClick(imported, Qt::Key_PageDown);  // the last one: stays
  EXPECT_EQ(lastName(), u"Halloway");
  auto* email = dynamic_cast<QLineEdit*>(form.ImportedControl(TMoveButton::EMail));
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->text(), QStringLiteral("brenna.halloway.fairhaven@example.org"));
  // Setting a QLineEdit's text normally leaves the cursor at the end, which scrolls a long address
  // to its tail; at position 0 the start is in view.
  EXPECT_EQ(email->cursorPosition(), 0);
  // Brenna is linked, so this local field is enabled and can hold the focus. Page Up must move the
  // imported table from here as well, without starting an edit in the local one.
  QWidget* local = form.LocalControl(TMoveButton::Cell);
  local->setFocus();
  QTest::keyClick(local, Qt::Key_PageUp);
  EXPECT_EQ(lastName(), u"Aab");
  EXPECT_EQ(f.DM.tbIndivInfo().State(), db::TDataSetState::dsBrowse);
  for (const auto which : {uikit::TNavigateBtn::nbPrior, uikit::TNavigateBtn::nbNext})
    EXPECT_TRUE(form.PeopleNavigator()->Button(which)->toolTip().contains(QStringLiteral("Page")));
  form.hide();
  fix.FormClose();
  EXPECT_TRUE(f.Errors.empty());
}

TEST(DifferencesWindowsTest, FixDifferencesOpensTheDialogWhoseButtonsReachTheController) {
  TCommandsRig f;
  f.Script = [&](QDialog& dialog) {
    // A cast to a reference throws if another dialog has opened, so the script cannot go on with
    // the wrong form.
    auto& form = dynamic_cast<TeKrvFixDifferencesForm&>(dialog);
    EXPECT_EQ(f.State.ModuleState, kModuleFixDifferences);
    form.MoveButton(TMoveButton::Cell)->click();
    form.FindPersonButton()->click();
    form.HelpButton()->click();
    form.ListedCheckBox()->click();  // written at once
    return QDialog::Accepted;
  };
  f.Click(u"Fix differences");
  EXPECT_EQ(f.Titles, std::vector<std::string>{"eKorvane Fix Differences"});
  // Read from the table after the dialog has closed, so the moved number must have been stored and
  // not merely shown in the control.
  EXPECT_EQ(f.Brenna(u"Cell"), u"555-0199");
  EXPECT_EQ(f.FindDialogs.Starts.size(), 1u);
  EXPECT_EQ(f.Desktop.Urls, std::vector<std::u16string>{u"https://help.example/fix_differences.htm"});
  // The rig imports Brenna with this mark set to True, so a single click on the box must store
  // False.
  EXPECT_EQ(f.Value(u"xIndividuals", u"xPersonID", u"5001", u"xListNameForeKrvChanges"), u"False");
  // Closed: the tables are back as the main window keeps them.
  EXPECT_EQ(f.State.ModuleState, kModuleMainWindow);
  // The dialog's master link and scroll handler must be gone, or moving through the tables in the
  // main window would still act as if the dialog were open.
  EXPECT_EQ(f.DM.tbIndivInfo().GetMasterSource(), nullptr);
  EXPECT_FALSE(f.DM.tbxIndivInfo().AfterScroll);
  EXPECT_TRUE(f.Errors.empty());
}

// Out of the box the Help of the fix-differences, backup and restore
// dialogs shows the shipped page about the dialog in the help window.
TEST(DifferencesWindowsTest, TheDialogsHelpShowsThePageAboutEach) {
  // With false the rig leaves the help address as the fixture's settings have it, so Help opens
  // the program's own window and the scripted desktop receives no address.
  TCommandsRig f(false);
  std::vector<std::u16string> pages;
  f.Script = [&](QDialog& dialog) {
    QPushButton* help = nullptr;
    // The three dialogs are of different classes, so the button is looked up by its text.
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Help")) help = button;
    EXPECT_NE(help, nullptr);
    // ASSERT_NE cannot be used here, since it returns without a value from a lambda that has to
    // return one. Writing int{...} gives both returns the same type, which the deduced return type
    // requires.
    if (help == nullptr) return int{QDialog::Rejected};
    // Set up before the click, because the help window opens and is closed while the click is
    // still running; its title is read from the shared record afterwards.
    const std::shared_ptr<test::TShownHelp> shown = test::CloseNextHelpWindow();
    help->click();
    EXPECT_EQ(shown->Title, dialog.windowTitle().toStdU16String());
    pages.push_back(shown->Title);
    return int{QDialog::Rejected};
  };
  f.Click(u"Fix differences");
  f.Click(u"Backup data");
  f.Click(u"Restore data");
  EXPECT_EQ(pages,
            (std::vector<std::u16string>{u"eKorvane Fix Differences", u"Backup QVD Data", u"Restore Data"}));
  EXPECT_TRUE(f.Desktop.Urls.empty());
  EXPECT_TRUE(f.Errors.empty());
}

TEST(DifferencesWindowsTest, ThePrintAndClearButtonsReachTheChangesReport) {
  TCommandsRig f;
  std::vector<size_t> bands;
  // Replaces the preview and keeps only the number of bands. Brenna is the one person marked for
  // the report, hence a single band.
  f.Commands.ShowReport = [&](const uikit::TReport& report) { bands.push_back(report.Bands().size()); };
  f.Click(u"Print changes for eKorvane");
  EXPECT_EQ(bands, std::vector<size_t>{1});
  f.Click(u"Clear eKorvane changes list");
  f.Click(u"Print changes for eKorvane");
  // The second print comes after the list was cleared, so it shows no report: the count stays at
  // 1, and the text saying that there are no marks follows "List cleared." among the messages.
  EXPECT_EQ(bands.size(), 1u);
  EXPECT_EQ(f.Messages.Messages, (std::vector<Message>{{TMessageKind::Information, u"List cleared.", false},
                                                       {TMessageKind::Plain, kNoMarksText, false}}));
  EXPECT_TRUE(f.Errors.empty());
}

// A long report's preview opens wide enough for its whole toolbar: the
// print button is not hidden behind the toolbar's overflow.
TEST(DifferencesWindowsTest, ALongReportsPreviewShowsItsWholeToolbar) {
  uikit::TReport report;
  report.Title = u"List of changes to be made in the eKorvane file as of 12/18/2016";
  report.Columns = {
      {u"Name", 1.5}, {u"Field", 1.2}, {u"Current in eKrv", 1.5}, {u"Change eKrv to Read", 1.5}};
  // Each band more than half a page tall: one page each.
  std::u16string fields, values;
  // Thirty-five lines make a band too tall for two to share a page, so the 49 bands added below
  // must give exactly 49 pages.
  for (int line = 0; line < 35; ++line) {
    fields += u"City\n";
    values += u"Springfield\n";
  }
  for (int i = 1; i <= 49; ++i)
    report.AddBand({u"Person" + UTF8ToUTF16(std::to_string(i)) + u", First", fields, values, values});
  const std::unique_ptr<QPrintPreviewDialog> preview = uikit::CreateReportPreview(report);
  preview->show();
  // Lets Qt finish the layout before the toolbar's geometry is read.
  QApplication::processEvents();
  const auto* pages = preview->findChild<QPrintPreviewWidget*>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->pageCount(), 49);
  const auto* toolbar = preview->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  bool print = false;
  for (QAction* action : toolbar->actions()) {
    // Separators are left out, as the check is about the buttons a user needs to reach.
    if (action->isSeparator()) continue;
    const QWidget* shown = toolbar->widgetForAction(action);
    ASSERT_NE(shown, nullptr) << action->text().toStdString();
    EXPECT_TRUE(shown->isVisible()) << action->text().toStdString();
    // An item's geometry is given in its parent's coordinates, the same ones as the toolbar's own
    // rect, so the two can be compared without mapping.
    EXPECT_TRUE(toolbar->rect().contains(shown->geometry())) << action->text().toStdString();
    print = print || action->text().contains(QStringLiteral("Print"), Qt::CaseInsensitive);
  }
  EXPECT_TRUE(print);
  // This is the object name Qt gives to the button that opens a toolbar's overflow; if it is
  // visible, some items did not fit.
  for (const QToolButton* button :
       toolbar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    EXPECT_FALSE(button->isVisible());
  test::Save(*preview, "report_preview_49_pages", true);
  preview->close();
}

TEST(DifferencesWindowsTest, CopyFamiliesCreatesTheUnlinkedFamilies) {
  TCommandsRig f;
  // Family 600 has no local counterpart, unlike the rig's family 500, so this family and its one
  // person are what the command has to create.
  f.AddRow(f.DM.tbxFamilyInfo(), {{u"xFamilyUnitID", u"600"}, {u"xFamilyName", u"Quill, Ada"}});
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"6001"},
                                 {u"xFamilyUnitID", u"600"},
                                 {u"xLastName", u"Quill"},
                                 {u"xFirstName", u"Ada"}});
  f.Click(u"Copy eKorvane families into QVD");
  // The new rows are looked up by their imported ids, which shows that they were linked as well as
  // copied.
  EXPECT_EQ(f.Value(u"FamilyRecords", u"xFamilyUnitID", u"600", u"Family Name"), u"Quill, Ada");
  EXPECT_EQ(f.Value(u"Individuals", u"xPersonID", u"6001", u"First Name"), u"Ada");
  EXPECT_EQ(f.Value(u"xIndividuals", u"xPersonID", u"6001", u"xIsReconciled"), u"True");
  EXPECT_TRUE(f.Titles.empty());  // the progress window is not modal
  EXPECT_TRUE(f.Errors.empty());
}

TEST(DifferencesWindowsTest, BackupAndRestoreRunTheirDialogs) {
  TCommandsRig f;
  std::u16string label;
  // One script works three dialogs and is entered again from within itself: the click on the
  // restore button opens the file choice while the restore dialog's call is still running. The two
  // pointer casts therefore try the outer dialogs first, and what is left must be the file choice.
  f.Script = [&](QDialog& dialog) -> int {
    if (auto* backup = dynamic_cast<TBackupDataForm*>(&dialog)) {
      backup->HelpButton()->click();
      backup->BackupButton()->click();
      // The label has to be read inside the script, because ShowModal hides the dialog afterwards
      // and isVisible would then be false. The text "(hidden)" makes a label that was never shown
      // fail the comparison.
      label = backup->BULabel()->isVisible() ? backup->BULabel()->text().toStdU16String() : u"(hidden)";
      return QDialog::Rejected;
    }
    if (auto* restore = dynamic_cast<TRestoreDataForm*>(&dialog)) {
      restore->HelpButton()->click();
      restore->RestoreCVLButton()->click();  // the backup file choice, then the restore
      // The dialog stays with its end message until the user closes it; it
      // restores no more meanwhile.
      label = restore->RestoreLabel()->isVisible() ? restore->RestoreLabel()->text().toStdU16String()
                                                   : u"(hidden)";
      EXPECT_TRUE(restore->isVisible());
      EXPECT_FALSE(restore->RestoreCVLButton()->isEnabled());
      EXPECT_FALSE(restore->RestoreZipButton()->isEnabled());
      EXPECT_FALSE(restore->RestorePicsButton()->isEnabled());
      return QDialog::Rejected;  // Close
    }
    auto& find = dynamic_cast<TFindBackupFileForm&>(dialog);
    // The one row is the backup made by the first click, so accepting the dialog as it stands
    // restores that file.
    EXPECT_EQ(find.Grid()->model()->rowCount(), 1);
    return QDialog::Accepted;
  };
  f.Click(u"Backup data");
  EXPECT_EQ(label, u"Finished.");
  EXPECT_FALSE(fs::is_empty(f.Root.Folders().Backups()));
  EXPECT_TRUE(f.State.LoggedIn);

  // Changed after the backup was made, so the old name can only come back through the restore. The
  // rig linked the row before the backup, so it can still be found by 5001 afterwards.
  f.Run(u"UPDATE \"Individuals\" SET \"First Name\" = 'Changed' WHERE \"xPersonID\" = 5001");
  f.Click(u"Restore data");
  EXPECT_EQ(label, u"Finished.");
  EXPECT_EQ(f.Brenna(u"First Name"), u"Brenna");
  EXPECT_TRUE(f.State.LoggedIn);
  EXPECT_EQ(f.Titles,
            (std::vector<std::string>{"Backup QVD Data", "Restore Data", "Select Backup File to Restore"}));
  // Each Help button adds its own page name to the rig's web address; the file choice asks for no
  // help.
  EXPECT_EQ(f.Desktop.Urls, (std::vector<std::u16string>{u"https://help.example/backup-data.htm",
                                                         u"https://help.example/restore-data.htm"}));
  EXPECT_EQ(f.Messages.Messages,
            (std::vector<Message>{{TMessageKind::Information, kRestoreFinishedText, false}}));
  EXPECT_TRUE(f.Errors.empty());
}

TEST(DifferencesWindowsTest, AnotherUserGetsTheWarningForms) {
  TCommandsRig f;
  // Taken after the rig has logged in, so it is the backup and the restore that meet the other
  // user, not the login.
  test::THeldByAnotherUser held(f.Root);
  f.Script = [](QDialog& dialog) {
    // A single button tells the warnings from the ordinary backup and restore dialogs, which also
    // have Help and their action buttons.
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);  // OK alone
    return QDialog::Accepted;
  };
  f.Click(u"Backup data");
  f.Click(u"Restore data");
  EXPECT_EQ(f.Titles, (std::vector<std::string>{"Backup Warning!", "Cannot Restore Data!"}));
  // The warning comes in place of the backup, so not even a partial file may be left in the
  // folder.
  EXPECT_TRUE(fs::is_empty(f.Root.Folders().Backups()));
  EXPECT_TRUE(f.State.LoggedIn);
  EXPECT_TRUE(f.Errors.empty());
  held.Close();
}

}  // namespace
}  // namespace cvl::app
