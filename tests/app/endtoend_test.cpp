// The application's work from end to end on a demo root, through the
// controllers with scripted dialogs and messages: the demo's sample export
// is imported and reconciled, a difference is fixed, the unlinked families
// become local families, both reports are printed to PDF, and the database
// is backed up to the engine's store and restored from it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/qvdfixdiffs.h"
#include "app/core/qvdnewfamilies.h"
#include "app/core/qvdreconcile.h"
#include "app/uikit/report.h"
#include "foundation/cvlutf.h"
#include "tests/app/backupdialogs.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using Message = uikit::TScriptedMessageService::TMessage;
using uikit::TMessageKind;
using Texts = std::vector<std::u16string>;

// One moment for the whole run, so the backup's name is known.
std::chrono::system_clock::time_point Now() {
  static const std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
  return start;
}

TAppSettings WithBackupPath(const test::TDemoFixture& root) {
  TAppSettings settings = root.Settings();
  settings.BackupDataPath = FolderText(root.Folders().Root() / "backup data");
  fs::create_directories(root.Folders().Root() / "backup data");
  return settings;
}

// The program's pieces over one demo root, wired as the main window wires
// them.
class TEndToEnd : public test::TImportRig {
 public:
  TEndToEnd()
      : Settings(WithBackupPath(Root)),
        Reconcile(DM, Login, Messages),
        Changes(DM, Messages, Now),
        Create(DM, Login, Main.Preferences().LocalPrefsRec, Now),
        Backup(DM, State, Login, Settings, Messages, Files, BackupDialogs, Now) {
    Import.OnReconcile = [this] { Reconcile.DoReconcile(); };
  }

  static std::u16string Value(const std::u16string& table, const std::u16string& keyField,
                              const std::u16string& key, const std::u16string& field) {
    return test::TLoggedIn::Value(table, keyField, key, field);
  }
  static std::u16string Select(const std::u16string& sql) { return test::TLoggedIn::Select(sql); }
  void Run(const std::u16string& sql) { DM.QVDDatabase().Execute(sql); }
  // Every row of the query SQL, its columns joined by "|".
  static Texts Rows(const std::u16string& sql) {
    TCVLQuery query;
    query.SetSessionName(kMainSessionName);
    query.SetDatabaseName(kMainDatabaseName);
    db::TStrings lines;
    lines.Add(sql);
    query.SetSQL(lines);
    query.Open();
    Texts rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::u16string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i)
        row += (i > 0 ? u"|" : u"") + query.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }
  std::u16string PrintToPdf(const uikit::TReport& report, const char* name) {
    const fs::path pdf = Root.Folders().Root() / name;
    uikit::RenderReportToPdf(report, pdf);
    return UTF8ToUTF16(test::PdfText(pdf));
  }

  TAppSettings Settings;
  TQVDReconcile Reconcile;
  TChangesReport Changes;
  TeKrvCreateNewForQVD Create;
  test::TScriptedBackupDialogs BackupDialogs;
  TQVDBackup Backup;
};

const char16_t kPeopleLinks[] =
    u"SELECT \"Last Name\", \"First Name\", \"xPersonID\", \"xFamilyUnitID\", \"Family ID Num\" FROM "
    u"\"Individuals\" ORDER BY \"Last Name\", \"First Name\"";
const char16_t kFamilyLinks[] =
    u"SELECT \"Family ID Num\", \"Family Name\", \"xFamilyUnitID\", \"resCity\" FROM \"FamilyRecords\" "
    u"ORDER BY \"Family ID Num\"";

TEST(EndToEndTest, ImportReconcileFixCreatePrintBackupAndRestore) {
  TEndToEnd e;

  // Import of the demo's sample export, reconciled at once.
  e.Messages.Answers = {true};
  e.LoadFolder(e.Root.Folders().Root() / kSampleExportFolder);
  EXPECT_EQ(e.Statuses, (Texts{u"Reading people.csv...", u"Loading individuals...", u"Loading families...",
                               u"Creating family names...", u"Cleaning up families...", u"Finished.",
                               u"eKorvane info loaded and reconciled with QVD"}));
  EXPECT_EQ(e.Messages.Messages,
            (std::vector<Message>{{TMessageKind::Plain, u"Do you wish to reconcile now?", true},
                                  {TMessageKind::Information,
                                   u"Import finished.\r6 people and 4 families read.\r"
                                   u"2 lines of people.csv skipped: the member status is neither Member nor "
                                   u"Nonmember (Former Member: 1, Visitor: 1).\r"
                                   u"1 line of families.csv skipped: no person of the family was read.\r"
                                   u"1 value of people.csv was cut to the width of its field: last name 1 "
                                   u"(Ines Okonkwo-Vasquez-Dela 5201).",
                                   false}}));
  EXPECT_EQ(
      e.Rows(u"SELECT \"xPersonID\", \"xLastName\", \"xFirstName\", \"xFamilyUnitID\", "
             u"\"xMemberStatus\", \"xIsReconciled\" FROM \"xIndividuals\" ORDER BY \"xPersonID\""),
      (Texts{u"5101|Halloway|Brenna|901|Active Member|True", u"5102|Halloway|Tomas|901|Active Member|True",
             u"5103|Halloway|Pip|901|Non-Member Attender|False",
             u"5201|Okonkwo-Vasquez-Dela|Ines|902|Active Member|False",
             u"5302|Pendergast|Willa|903|Active Member|False",
             u"5501|Sandoval|Mireya|905|Non-Member Attender|False"}));
  EXPECT_EQ(e.Rows(u"SELECT \"xFamilyUnitID\", \"xFamilyName\", \"xDefaultCity\" FROM \"xFamilyRecords\" "
                   u"ORDER BY \"xFamilyUnitID\""),
            (Texts{u"901|Halloway, Brenna|Fairhaven", u"902|Okonkwo-Vasquez-Dela, Ines|Fairhaven",
                   u"903|Pendergast, Willa|Lyndale", u"905|Sandoval, Mireya|Fairhaven"}));
  // The two Halloways matched by name; their family follows them.
  const Texts localBefore = e.Rows(kPeopleLinks);
  ASSERT_EQ(localBefore.size(), 5u);
  EXPECT_EQ(localBefore[0].substr(0, localBefore[0].rfind(u'|')), u"Halloway|Brenna|5101|901");
  EXPECT_EQ(localBefore[1].substr(0, localBefore[1].rfind(u'|')), u"Halloway|Tomas|5102|901");
  EXPECT_EQ(localBefore[4].substr(0, localBefore[4].rfind(u'|')), u"Pendergast|Rowan||");
  const std::u16string halloway = e.Select(
      u"SELECT \"Family ID Num\" FROM \"FamilyRecords\" WHERE "
      u"\"Family Name\" = 'Halloway, Brenna'");
  EXPECT_EQ(e.Value(u"FamilyRecords", u"Family ID Num", halloway, u"xFamilyUnitID"), u"901");
  EXPECT_EQ(e.Login.Texts().MatchStatusLabel, u"Names matched : 2");

  // Fixing one difference: Brenna's middle name moves into her local row,
  // and she is marked for the changes report.
  {
    TeKrvFixDifferences fix(e.DM, e.State);
    fix.FormCreate();
    fix.FormShow();
    ASSERT_TRUE(e.DM.tbxIndivInfo().FindKey({db::TVariant(u"Halloway"), db::TVariant(u"Brenna")}));
    ASSERT_TRUE(fix.MoveButtonsEnabled());
    EXPECT_EQ(e.DM.tbIndivInfo().FieldByName(u"First Name").AsString(), u"Brenna");
    EXPECT_TRUE(e.DM.tbIndivInfo().FieldByName(u"Middle Name").IsNull());
    fix.MoveButtonClick(TMoveButton::MiddleName);
    fix.SetListed(true);
    fix.FormClose();
  }
  EXPECT_EQ(e.Value(u"Individuals", u"xPersonID", u"5101", u"Middle Name"), u"Joy");
  EXPECT_EQ(e.Value(u"Individuals", u"xPersonID", u"5102", u"Middle Name"), u"");
  EXPECT_EQ(e.Value(u"xIndividuals", u"xPersonID", u"5101", u"xListNameForeKrvChanges"), u"True");

  // The families without a local family become local families with their
  // people; Pip's family is the Halloways', so she is not created.
  e.Create.Execute();
  const Texts families = e.Rows(kFamilyLinks);
  ASSERT_EQ(families.size(), 6u);
  const auto familyNum = [&](const char16_t* unit) {
    return e.Value(u"FamilyRecords", u"xFamilyUnitID", unit, u"Family ID Num");
  };
  EXPECT_EQ(families[3], familyNum(u"902") + u"|Okonkwo-Vasquez-Dela, Ines|902|Fairhaven");
  EXPECT_EQ(families[4], familyNum(u"903") + u"|Pendergast, Willa|903|Lyndale");
  EXPECT_EQ(families[5], familyNum(u"905") + u"|Sandoval, Mireya|905|Fairhaven");
  const Texts people = e.Rows(kPeopleLinks);
  EXPECT_EQ(people, (Texts{localBefore[0], localBefore[1], localBefore[2], localBefore[3],
                           u"Okonkwo-Vasquez-Dela|Ines|5201|902|" + familyNum(u"902"), localBefore[4],
                           u"Pendergast|Willa|5302|903|" + familyNum(u"903"),
                           u"Sandoval|Mireya|5501|905|" + familyNum(u"905")}));
  EXPECT_EQ(e.Rows(u"SELECT \"xPersonID\" FROM \"xIndividuals\" WHERE \"xIsReconciled\" = False"),
            (Texts{u"5103"}));

  // The list of the people left without a link: Pip alone.
  const std::u16string list = e.PrintToPdf(e.Reconcile.NonReconciledList(u"12/14/2026"), "list.pdf");
  for (const char16_t* expected :
       {u"List of Non-Reconciled names in eKrv files as of 12/14/2026", u"Halloway, Pip", u"2009-04-30",
        u"14 Orchard Lane", u"Fairhaven WA 98225"})
    EXPECT_NE(list.find(expected), std::u16string::npos) << UTF16ToUTF8(expected) << "\n"
                                                         << UTF16ToUTF8(list);
  for (const char16_t* absent : {u"Brenna", u"Ines", u"Willa", u"Mireya"})
    EXPECT_EQ(list.find(absent), std::u16string::npos) << UTF16ToUTF8(absent);

  // The changes report of the marked Brenna: what still differs, not the
  // middle name that was moved.
  std::vector<uikit::TReport> shown;
  e.Changes.ShowReport = [&](const uikit::TReport& report) { shown.push_back(report); };
  e.Changes.PrinteKrvChangesButtonClick();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].Bands().size(), 1u);
  const std::vector<std::u16string>& band = shown[0].Bands()[0];
  ASSERT_EQ(band.size(), 4u);
  EXPECT_EQ(band[0], u"Halloway, Brenna");
  EXPECT_EQ(band[1].find(u"Middle Name"), std::u16string::npos) << UTF16ToUTF8(band[1]);
  for (const char16_t* label : {u"Marital Status", u"Occupation", u"Mobile Phone"})
    EXPECT_NE(band[1].find(label), std::u16string::npos) << UTF16ToUTF8(label) << "\n"
                                                         << UTF16ToUTF8(band[1]);
  const std::u16string changes = e.PrintToPdf(shown[0], "changes.pdf");
  for (const char16_t* expected :
       {u"List of changes to be made in the eKorvane file as of", u"Halloway, Brenna", u"Marital Status",
        u"Married", u"Teacher", u"555-201-3344"})
    EXPECT_NE(changes.find(expected), std::u16string::npos) << UTF16ToUTF8(expected) << "\n"
                                                            << UTF16ToUTF8(changes);

  // The engine backup into the store; BackupInfo records it.
  EXPECT_EQ(e.Select(u"SELECT \"Last External Backup Date\" FROM \"BackupInfo\""), u"");
  e.BackupDialogs.OnBackup = [](TBackupData& form) { form.BackupButtonClick(); };
  e.Backup.BackupButtonClick();
  const std::u16string backupFile = u"Church Data 2020 Backup " + BackupDateText(Now()) + u".QVDBkp";
  EXPECT_TRUE(fs::exists(e.Root.Folders().Backups() / UTF16ToUTF8(backupFile)));
  EXPECT_NE(e.Select(u"SELECT \"Last External Backup Date\" FROM \"BackupInfo\""), u"");
  EXPECT_TRUE(e.State.LoggedIn);

  // A row changed, then the backup restored: the row is back, and so is all
  // that the backup held.
  e.Run(u"UPDATE \"Individuals\" SET \"Middle Name\" = 'Changed' WHERE \"xPersonID\" = 5101");
  e.Run(u"DELETE FROM \"FamilyRecords\" WHERE \"xFamilyUnitID\" = 905");
  ASSERT_EQ(e.Value(u"Individuals", u"xPersonID", u"5101", u"Middle Name"), u"Changed");
  e.BackupDialogs.Choice = backupFile;
  std::u16string label;
  e.BackupDialogs.OnRestore = [&](TRestoreData& form) {
    form.RestoreCVLButtonClick();
    label = form.RestoreLabel().Text;
  };
  e.Backup.RestoreButtonClick();
  EXPECT_EQ(label, u"Finished.");
  EXPECT_EQ(e.BackupDialogs.Shown, (std::vector<std::string>{"backup", "restore"}));
  EXPECT_EQ(e.Value(u"Individuals", u"xPersonID", u"5101", u"Middle Name"), u"Joy");
  EXPECT_EQ(e.Rows(kFamilyLinks), families);
  EXPECT_EQ(e.Rows(kPeopleLinks), people);
  EXPECT_TRUE(e.State.LoggedIn);
  // No message since the import's but the restore's.
  EXPECT_EQ(e.Messages.Messages.size(), 3u);
  EXPECT_EQ(e.Messages.Messages.back(), (Message{TMessageKind::Information, kRestoreFinishedText, false}));
}

}  // namespace
}  // namespace cvl::app
