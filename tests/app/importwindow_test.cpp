// The import's messages and the match count where the user meets them: the
// main window on the offscreen platform, its "Load eKorvane files" wired to
// the import as the program wires it, with the real message boxes over the
// window (answered by the test) and an export written here with a BOM,
// Windows line ends and quoted commas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/qvdbackup.h"
#include "app/core/qvdfixdiffs.h"
#include "app/core/qvdimport.h"
#include "app/core/qvdreconcile.h"
#include "app/ui/ekrvfixdifferencesform.h"
#include "app/ui/ekrvform.h"
#include "app/uikit/qtservices.h"
#include "foundation/cvlutf.h"
#include "tests/app/backupdialogs.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;

// Answers every message box shown while it lives, No where it asks, and
// keeps each box's text.
class TAnsweredBoxes {
 public:
  TAnsweredBoxes() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      Texts.push_back(box->text().toStdU16String());
      QAbstractButton* no = box->button(QMessageBox::No);
      (no != nullptr ? no : box->button(QMessageBox::Ok))->click();
    });
    FTimer.start(5);
  }
  std::vector<std::u16string> Texts;

 private:
  QTimer FTimer;
};

const std::string kUtf8Bom = "\xEF\xBB\xBF";

std::string UnderhillPerson(const std::string& id, const std::string& last, const std::string& first,
                            const std::string& family, std::map<size_t, std::string> more = {}) {
  more.emplace(1, id);
  more.emplace(2, last);
  more.emplace(3, first);
  more.emplace(10, family);
  more.emplace(18, "Member");
  return test::CsvLine(31, more) + "\r\n";
}

std::string UnderhillFamily(const std::string& id, const std::string& contact, const std::string& phone) {
  return test::CsvLine(46, {{1, id}, {2, contact}, {10, "\"12 Elm Row, Unit 3\""}, {46, phone}});
}

// The export of the Underhill and O'Hara families; Ana gets the id given.
std::string UnderhillPeople(const std::string& anaId, const std::string& anaEmail = "",
                            const std::string& seanBirth = "") {
  return kUtf8Bom + test::CsvHeader(31) + "\r\n" +
         UnderhillPerson("200010", "Underhill", "Bram", "9001", {{7, "\"Carpenter, finish work\""}}) +
         UnderhillPerson("200030", "Underhill", "Chlo\xc3\xa9", "9001", {{16, "1978-04-28"}}) +
         UnderhillPerson("200040", "O'Hara", "Se\xc3\xa1n", "9002", {{16, seanBirth}}) +
         UnderhillPerson(anaId, "Underhill",
                         "Ana-Mar\xc3\xad"
                         "a",
                         "9001", {{16, "2012-09-10"}, {17, anaEmail}});
}
const std::string kUnderhillFamilies = kUtf8Bom + test::CsvHeader(46) + "\r\n" +
                                       UnderhillFamily("9001", "200010", "\"(555) 300-1000\"") + "\r\n" +
                                       UnderhillFamily("9002", "200040", "\"(555) 300-2000\"") + "\r\n";

TEST(ImportWindowTest, TheMainWindowShowsTheRefusalsAndWhatTheImportChanged) {
  test::TImportRig rig;
  rig.Messages.Answers = {false};
  rig.LoadFolder(rig.Root.Folders().Root() / kSampleExportFolder);  // the earlier import
  ASSERT_EQ(rig.DM.tbxFamilyInfo().RecordCount(), 4);

  TeKrvForm form;
  uikit::TQtMessageService messages(&form);
  TQVDImport import(rig.DM, rig.Root.Folders(), rig.Login, messages, rig.Files, rig.Dialogs);
  const auto recordStatus = rig.Login.OnTextsChanged;
  rig.Login.OnTextsChanged = [&] {
    recordStatus();
    form.ShowTexts(rig.Login.Texts());
  };
  rig.Login.RefreshLoadStatus();
  form.OnClick(u"Load eKorvane files", [&] { import.LoadeKrvFilesButtonClick(); });
  form.show();
  const fs::path folder = rig.Root.Folders().Root() / "export";
  const auto load = [&](const std::string& people, const std::string& families) {
    test::WriteFile(folder / "people.csv", people);
    test::WriteFile(folder / "families.csv", families);
    rig.Files.Files.push_back(FolderText(folder) + u"people.csv");
    TAnsweredBoxes answers;
    form.Button(u"Load eKorvane files")->click();
    return answers.Texts;
  };

  // Ana has Chloe's id: refused, naming the id and both lines.
  EXPECT_EQ(load(UnderhillPeople("200030"), kUnderhillFamilies),
            std::vector<std::u16string>{u"Lines 3 and 5 of people.csv have the same person id 200030: "
                                        u"Chlo\u00e9 Underhill and Ana-Mar\u00eda Underhill."});
  // families.csv cut inside its last quoted value: refused.
  EXPECT_EQ(load(UnderhillPeople("200031"), kUnderhillFamilies.substr(0, kUnderhillFamilies.size() - 3)),
            std::vector<std::u16string>{
                u"Line 3 of families.csv is cut short: its last value has no closing quote."});
  // Nothing was emptied: the earlier import stays, and so does its label.
  EXPECT_EQ(rig.DM.tbxIndivInfo().RecordCount(), 6);
  EXPECT_EQ(rig.DM.tbxFamilyInfo().RecordCount(), 4);
  EXPECT_EQ(form.LoadStatusLabel()->text(), QStringLiteral("eKorvane info loaded"));

  // families.csv ends after a whole line, without the O'Haras' family; an
  // e-mail too long for its field and a day that does not exist.
  const std::string email = "ana.maria.underhill.and.family@example.org";
  const std::vector<std::u16string> texts =
      load(UnderhillPeople("200031", email, "1980-02-30"),
           kUnderhillFamilies.substr(0, kUnderhillFamilies.find("\r\n9002") + 2));
  EXPECT_EQ(texts, (std::vector<std::u16string>{
                       u"Do you wish to reconcile now?",
                       u"Import finished.\n4 people and 1 family read.\nNo line was skipped.\n"
                       u"1 value of people.csv was cut to the width of its field: e-mail 1 (Ana-Mar\u00eda "
                       u"Underhill 200031).\n"
                       u"1 date of people.csv is no day of the calendar and was stored as no date: birth "
                       u"date 1 (Se\u00e1n O'Hara 200040).\n"
                       u"1 person of people.csv has a family that is in no line of families.csv: 200040 "
                       u"(family 9002)."}));
  EXPECT_EQ(rig.DM.tbxIndivInfo().RecordCount(), 4);
  EXPECT_EQ(form.LoadStatusLabel()->text(), QStringLiteral("Finished."));
  form.hide();
}

// After a restore the main window no longer shows the count of a
// reconciliation made since the backup; a restore dialog closed without
// restoring keeps it.
TEST(ImportWindowTest, ARestoreHidesTheMatchCountOfTheMainWindow) {
  test::TImportRig rig;
  TeKrvForm form;
  rig.Login.OnTextsChanged = [&] { form.ShowTexts(rig.Login.Texts()); };
  form.show();
  const auto now = [] { return std::chrono::system_clock::now(); };
  const TAppSettings settings = test::WithBackupFolder(rig.Root);
  test::TScriptedBackupDialogs dialogs;
  TQVDBackup backup(rig.DM, rig.State, rig.Login, settings, rig.Messages, rig.Files, dialogs, now);
  dialogs.OnBackup = [](TBackupData& data) { data.BackupButtonClick(); };
  backup.BackupButtonClick();

  rig.Messages.Answers = {true};
  TQVDReconcile reconcile(rig.DM, rig.Login, rig.Messages);
  rig.Import.OnReconcile = [&] { reconcile.DoReconcile(); };
  rig.LoadFolder(rig.Root.Folders().Root() / kSampleExportFolder);
  EXPECT_EQ(form.MatchStatusLabel()->text(), QStringLiteral("Names matched : 2"));
  EXPECT_TRUE(form.MatchStatusLabel()->isVisible());

  dialogs.OnRestore = [](TRestoreData&) {};  // closed without restoring
  backup.RestoreButtonClick();
  EXPECT_TRUE(form.MatchStatusLabel()->isVisible());

  dialogs.Choice = u"Church Data 2020 Backup " + BackupDateText(now()) + u".QVDBkp";
  dialogs.OnRestore = [](TRestoreData& data) { data.RestoreCVLButtonClick(); };
  backup.RestoreButtonClick();
  EXPECT_EQ(rig.Messages.Messages.back().Text, kRestoreFinishedText);
  EXPECT_FALSE(form.MatchStatusLabel()->isVisible());
  EXPECT_EQ(form.LoadStatusLabel()->text(), QStringLiteral("No eKorvane info loaded"));
  form.hide();
}

// An import table filled before repeated ids were refused: the
// fix-differences dialog shows Ana beside the local Chloe that their shared
// id links, with every move button disabled; a click moves nothing.
TEST(ImportWindowTest, FixDifferencesMovesNothingThroughAnIdTwoImportedPeopleShare) {
  test::TLoggedIn f;
  f.Run(u"UPDATE \"Individuals\" SET \"xPersonID\" = 200030 WHERE \"First Name\" = 'Brenna'");
  for (const char16_t* first : {u"Brenna", u"Ana"})
    f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"200030"},
                                   {u"xLastName", u"Halloway"},
                                   {u"xFirstName", first},
                                   {u"xBirthDate", u"2012-09-10"}});
  TeKrvFixDifferences fix(f.DM, f.State);
  TeKrvFixDifferencesForm form(f.DM, fix);
  form.show();  // Halloway, Ana: the first
  ASSERT_EQ(f.DM.tbxIndivInfo().FieldByName(u"xFirstName").AsString(), u"Ana");
  ASSERT_EQ(f.DM.tbIndivInfo().FieldByName(u"First Name").AsString(), u"Brenna");
  for (int32_t row = 0; row < kMoveButtonCount; ++row) {
    QPushButton* move = form.MoveButton(static_cast<TMoveButton>(row));
    EXPECT_FALSE(move->isEnabled()) << row;
    move->click();
  }
  fix.MoveButtonClick(TMoveButton::FirstName);  // not even when asked directly
  form.hide();
  fix.FormClose();
  EXPECT_EQ(f.Value(u"Individuals", u"xPersonID", u"200030", u"First Name"), u"Brenna");
  EXPECT_EQ(f.Value(u"Individuals", u"xPersonID", u"200030", u"Birth"), u"1972-03-14");
}

}  // namespace
}  // namespace cvl::app
