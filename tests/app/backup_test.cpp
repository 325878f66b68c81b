// Backup and restore over a logged-in demo root, with scripted dialogs: the
// statements and names, the engine backup and restore through the store,
// the zip archives of the database and the pictures, and the exclusive-use
// checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/appsettings.h"
#include "app/core/qvdbackup.h"
#include "app/core/qvdreconcile.h"
#include "app/uikit/zipfile.h"
#include "components/cvlsession.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "tests/app/backupdialogs.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::TMessageKind;
using Message = uikit::TScriptedMessageService::TMessage;

// Noon of 12/18/2016, local time.
std::chrono::system_clock::time_point Dec18() {
  std::tm local{};
  local.tm_year = 116;
  local.tm_mon = 11;
  local.tm_mday = 18;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

class TBackupFixture : public test::TLoggedIn {
 public:
  explicit TBackupFixture(const TDemoRootOptions& options = {}, std::deque<test::TTypedLogin> logins = {})
      : TLoggedIn(options, std::move(logins)),
        Settings(MakeSettings(Root)),
        Backup(DM, State, Login, Settings, Messages, Files, BackupDialogs, [] { return Dec18(); }) {}

  static TAppSettings MakeSettings(const test::TDemoFixture& root) {
    TAppSettings settings = test::WithBackupFolder(root);
    settings.PicturesPath = FolderText(root.Folders().Root() / "pictures");
    return settings;
  }
  // Brenna Halloway's first name.
  std::u16string FirstName() { return Value(u"Individuals", u"Birth", u"DATE '1972-03-14'", u"First Name"); }
  void ChangeFirstName() {
    Run(u"UPDATE \"Individuals\" SET \"First Name\" = 'Changed' WHERE \"Birth\" = DATE '1972-03-14'");
  }
  fs::path Data() const { return Root.Folders().Data(); }

  TAppSettings Settings;
  test::TScriptedBackupDialogs BackupDialogs;
  TQVDBackup Backup;
};

TEST(BackupTest, StatementsAndNames) {
  EXPECT_EQ(BackupDateText(Dec18()), u"12-18-2016");
  EXPECT_EQ(BackupStatement(u"Church Data 2020", u"12-18-2016"),
            u"BACKUP DATABASE \"Church Data 2020\" AS \"Church Data 2020 Backup 12-18-2016\" TO STORE "
            u"\"QVD2020Backups\" INCLUDE CATALOG ");
  EXPECT_EQ(RestoreStatement(u"Church Data 2020", u"Church Data 2020 Backup 12-18-2016"),
            u"RESTORE DATABASE \"Church Data 2020\" FROM \"Church Data 2020 Backup 12-18-2016\" IN STORE "
            u"\"QVD2020Backups\" INCLUDE CATALOG");
  // An inner quote is doubled, so the name cannot end the identifier.
  EXPECT_EQ(RestoreStatement(u"A\" x", u"b\"\""),
            u"RESTORE DATABASE \"A\"\" x\" FROM \"b\"\"\"\"\" IN STORE \"QVD2020Backups\" INCLUDE CATALOG");
  for (const auto& [name, safe] : std::vector<std::pair<std::u16string, bool>>{{u"Church Data 2020", true},
                                                                               {u"Say \"hi\"", true},
                                                                               {u"", false},
                                                                               {u"a/b", false},
                                                                               {u"..\\b", false},
                                                                               {u"line\rbreak", false},
                                                                               {u"tab\t", false}})
    EXPECT_EQ(SafeBackupName(name), safe) << UTF16ToUTF8(name);
  for (const auto& [file, title] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"Data Backup 12-18-2016.QVDBkp", u"Data Backup 12-18-2016"},
           {u"Data.qvdbkp", u"Data"},
           {u"a.QVDBkp b.QVDBkp", u"a.QVDBkp b"},
           {u"Data.zip", u"Data.zip"}})
    EXPECT_EQ(BackupFileTitle(file), title);

  const std::vector<std::u16string>& files = ZipBackupFileNames();
  ASSERT_EQ(files.size(), 140u);
  EXPECT_EQ(std::set<std::u16string>(files.begin(), files.end()).size(), 140u);
  EXPECT_EQ(std::vector<std::u16string>(files.begin(), files.begin() + 5),
            (std::vector<std::u16string>{u"QVD2020.JTW", u"QVD.Cat", u"Activities.QVDIdx",
                                         u"Activities.QVDTbl", u"AddressChanges.QVDIdx"}));
  EXPECT_EQ(std::vector<std::u16string>(files.end() - 3, files.end()),
            (std::vector<std::u16string>{u"Documents.QVDTbl", u"Documents.QVDIdx", u"Documents.QVDBlb"}));
  const auto sms = std::find(files.begin(), files.end(), u"SMSParams.QVDTbl");
  ASSERT_NE(sms, files.end());
  EXPECT_EQ(*(sms + 1), u"SMSParams.QVDIdx");
}

TEST(BackupTest, EngineBackupThenRestoreBringsTheRowBack) {
  TBackupFixture f;
  f.Run(u"DELETE FROM \"BackupInfo\"");  // a missing row is appended
  f.AddRow(f.DM.tbxFamilyInfo(), {{u"xFamilyUnitID", u"500"}, {u"xFamilyName", u"Halloway, Brenna"}});
  f.BackupDialogs.OnBackup = [](TBackupData& form) { form.BackupButtonClick(); };
  f.Backup.BackupButtonClick();
  EXPECT_EQ(f.BackupDialogs.Shown, (std::vector<std::string>{"backup"}));
  EXPECT_TRUE(f.Messages.Messages.empty());
  EXPECT_TRUE(fs::exists(f.Root.Folders().Backups() / "Church Data 2020 Backup 12-18-2016.QVDBkp"));
  // Logged in again, and BackupInfo's one row has the backup's values.
  EXPECT_TRUE(f.State.LoggedIn);
  EXPECT_TRUE(f.DM.tbFamilyInfo().Active());
  TCVLTable& info = f.DM.tbBackup();
  info.Open();
  EXPECT_EQ(info.RecordCount(), 1);
  EXPECT_FALSE(info.FieldByName(u"Last External Backup Date").IsNull());
  EXPECT_EQ(info.FieldByName(u"Current Record Talley").AsString(), u"0");
  EXPECT_FALSE(info.FieldByName(u"Deposit Record Printed").AsBoolean());
  info.Close();

  f.ChangeFirstName();
  ASSERT_EQ(f.FirstName(), u"Changed");
  // A reconciliation since the backup: its count is not of the restored data.
  TQVDReconcile(f.DM, f.Login, f.Messages).DoReconcile();
  ASSERT_TRUE(f.Login.Texts().MatchStatusVisible);
  // The import cleared since the backup: the main window says so.
  f.Run(u"DELETE FROM \"xFamilyRecords\"");
  TStatusTexts cleared = f.Login.Texts();
  cleared.LoadStatusLabel = u"No eKorvane info loaded";
  f.Login.SetTexts(cleared);
  // A file of the store in other letter case is listed too; other files not.
  uikit::test::WriteFile(f.Root.Folders().Backups() / "Bogus.qvdbkp", "not a backup");
  uikit::test::WriteFile(f.Root.Folders().Backups() / "notes.txt", "x");
  f.BackupDialogs.Choice = u"Church Data 2020 Backup 12-18-2016.QVDBkp";
  std::u16string label;
  bool canRestore = true;  // the dialog's restore buttons after the restore
  f.BackupDialogs.OnRestore = [&](TRestoreData& form) {
    EXPECT_EQ(form.DescriptionLabel(), u"Church Data 2020");
    form.RestoreCVLButtonClick();
    canRestore = form.CanRestore();
    label = form.RestoreLabel().Text;
  };
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(label, u"Finished.");
  EXPECT_FALSE(canRestore);  // until the dialog is closed and the database reopened
  ASSERT_EQ(f.BackupDialogs.Listed.size(), 1u);
  EXPECT_EQ(std::set<std::u16string>(f.BackupDialogs.Listed[0].begin(), f.BackupDialogs.Listed[0].end()),
            (std::set<std::u16string>{u"Bogus.qvdbkp", u"Church Data 2020 Backup 12-18-2016.QVDBkp"}));
  // The dialog told "Finished."; once it is closed the main window shows the
  // restored database, its import back, and tells so.
  EXPECT_EQ(f.Messages.Messages,
            (std::vector<Message>{{TMessageKind::Information, kRestoreFinishedText, false}}));
  EXPECT_EQ(f.Login.Texts().LoadStatusLabel, u"eKorvane info loaded");
  EXPECT_FALSE(f.Login.Texts().MatchStatusVisible);
  EXPECT_TRUE(f.State.LoggedIn);
  EXPECT_EQ(f.FirstName(), u"Brenna");
  f.Messages.Messages.clear();

  // A damaged backup: the engine's error in the two messages.
  f.BackupDialogs.Choice = u"Bogus.qvdbkp";
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(label, u"Unable to restore.");
  EXPECT_TRUE(canRestore);  // another file may be tried
  ASSERT_EQ(f.Messages.Messages.size(), 2u);
  EXPECT_EQ(
      f.Messages.Messages[0].Text.rfind(u"Can't complete the restore because of database engine error # ", 0),
      0u);
  EXPECT_EQ(f.Messages.Messages[1].Text.rfind(u"Error Msg : ", 0), 0u);
  EXPECT_EQ(f.FirstName(), u"Brenna");

  // Cancelling the choice restores nothing.
  f.BackupDialogs.Choice.clear();
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(label, u"Unable to restore.");
  EXPECT_EQ(f.Messages.Messages.size(), 2u);
}

// With a login required and two users, the user who logged in stays logged
// in through a backup and a restore: the login dialog is not shown again.
TEST(BackupTest, BackupAndRestoreKeepTheLoggedInUser) {
  TDemoRootOptions options;
  options.DefaultStartupRows = false;
  options.StartupRows = {
      {kDefaultMainDatabase, u"Church Data 2020", u"/data/", u"Local", u"", u"", true, true}};
  options.Users = {{u"ann", u"Ann Reed", u"Secret", u"Boss"},
                   {u"bob", u"Bob Hale", u"other", u"General Access"}};
  TBackupFixture f(options, {{u"bob", u"OTHER"}});
  ASSERT_EQ(f.Dialogs.LoginsShown, 1);
  ASSERT_TRUE(f.State.LoggedIn);

  f.BackupDialogs.OnBackup = [](TBackupData& form) { form.BackupButtonClick(); };
  f.Backup.BackupButtonClick();
  f.BackupDialogs.Choice = u"Church Data 2020 Backup 12-18-2016.QVDBkp";
  f.BackupDialogs.OnRestore = [](TRestoreData& form) { form.RestoreCVLButtonClick(); };
  f.Backup.RestoreButtonClick();
  // Closed without restoring: the count of a reconciliation stays.
  TQVDReconcile(f.DM, f.Login, f.Messages).DoReconcile();
  f.BackupDialogs.OnRestore = [](TRestoreData&) {};
  f.Backup.RestoreButtonClick();
  EXPECT_TRUE(f.Login.Texts().MatchStatusVisible);
  EXPECT_EQ(f.Dialogs.LoginsShown, 1);
  EXPECT_TRUE(f.State.LoggedIn);
  // Told for the restore only, not for the dialog closed without one.
  EXPECT_EQ(f.Messages.Messages,
            (std::vector<Message>{{TMessageKind::Information, kRestoreFinishedText, false}}));
  EXPECT_TRUE(f.DM.tbFamilyInfo().Active());
  EXPECT_EQ(f.DM.tbUPR().FieldByName(u"User Name").AsString(), u"bob");
}

// A root read as the program reads it backs up into its Backups folder
// without any setting made by hand.
TEST(BackupTest, TheEngineBackupWorksWithTheRootsOwnSettings) {
  TBackupFixture f;
  const TAppFolders& folders = f.Root.Folders();
  f.Settings = ReadAppSettings(folders.Root() / kSettingsFileName, DefaultAppSettings(folders));
  TStatusLabel label;
  f.BackupDialogs.OnBackup = [&](TBackupData& form) {
    form.OnLabelChanged = [&] {
      if (label.Text.empty()) label = form.BULabel();
    };
    form.BackupButtonClick();
  };
  f.Backup.BackupButtonClick();
  EXPECT_TRUE(f.Messages.Messages.empty());
  EXPECT_TRUE(fs::exists(folders.Backups() / "Church Data 2020 Backup 12-18-2016.QVDBkp"));
  EXPECT_EQ(label.Text, u"Backing up Church Data 2020 to " + FolderText(folders.Backups()));
}

// A second engine backup on the same day has the first one's name: the
// user is asked before it is replaced.
TEST(BackupTest, ASecondEngineBackupOfTheDayReplacesTheFirstOnlyWhenTheUserSaysSo) {
  TBackupFixture f;
  const fs::path file = f.Root.Folders().Backups() / "Church Data 2020 Backup 12-18-2016.QVDBkp";
  std::vector<bool> backedUp;
  f.BackupDialogs.OnBackup = [&](TBackupData& form) {
    form.BackupButtonClick();
    backedUp.push_back(form.DataBackedUp());
  };
  f.Backup.BackupButtonClick();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(f.Messages.Messages.empty());
  // Marked so that a replaced file shows: the backup writes the file anew.
  fs::resize_file(file, fs::file_size(file) + 1);
  const uintmax_t marked = fs::file_size(file);

  f.Messages.Answers = {false};
  f.Backup.BackupButtonClick();
  ASSERT_EQ(f.Messages.Messages.size(), 1u);
  EXPECT_EQ(
      f.Messages.Messages[0],
      (Message{TMessageKind::Plain,
               u"The backup \"Church Data 2020 Backup 12-18-2016.QVDBkp\" was made earlier today. Replace it "
               u"with a new backup?",
               true}));
  EXPECT_EQ(fs::file_size(file), marked);

  f.Messages.Answers = {true};
  f.Backup.BackupButtonClick();
  EXPECT_EQ(f.Messages.Messages.size(), 2u);
  EXPECT_NE(fs::file_size(file), marked);
  EXPECT_EQ(backedUp, (std::vector<bool>{true, false, true}));
}

TEST(BackupTest, WithoutABackupPathTheEngineBackupDoesNothing) {
  TBackupFixture f;
  f.Settings.BackupDataPath.clear();
  bool backedUp = true;
  bool labelShown = false;
  f.BackupDialogs.OnBackup = [&](TBackupData& form) {
    form.BackupButtonClick();
    backedUp = form.DataBackedUp();
    labelShown = form.BULabel().Visible;
  };
  f.Backup.BackupButtonClick();
  EXPECT_FALSE(backedUp);
  EXPECT_FALSE(labelShown);
  EXPECT_EQ(f.Messages.Messages, (std::vector<Message>{{TMessageKind::Plain, kNoBackupPathText, false}}));
  // The message tells where the folder is set.
  const std::u16string text = kNoBackupPathText;
  EXPECT_NE(text.find(u"BackupDataPath"), std::u16string::npos);
  EXPECT_NE(text.find(u"\"" + UTF8ToUTF16(kSettingsFileName) + u"\""), std::u16string::npos);
  EXPECT_TRUE(fs::is_empty(f.Root.Folders().Backups()));
}

TEST(BackupTest, ATableHeldByAnotherSessionStopsBothCommands) {
  TBackupFixture f;
  test::THeldByAnotherUser held(f.Root);

  f.BackupDialogs.OnBackup = [](TBackupData&) { FAIL() << "the backup dialog was shown"; };
  f.BackupDialogs.OnRestore = [](TRestoreData&) { FAIL() << "the restore dialog was shown"; };
  f.Backup.BackupButtonClick();
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(f.BackupDialogs.Shown, (std::vector<std::string>{"backup warning", "restore warning"}));
  EXPECT_TRUE(fs::is_empty(f.Root.Folders().Backups()));
  EXPECT_TRUE(f.DM.tbFamilyInfo().Active());
  EXPECT_FALSE(f.DM.tbFamilyInfo().GetExclusive());
  held.Close();
  EXPECT_TRUE(f.Backup.OKToRestore());
}

TEST(BackupTest, ZipBackupAndRestore) {
  TBackupFixture f;
  const fs::path chosen = f.Root.Folders().Root() / "chosen";
  fs::create_directories(chosen);
  std::vector<std::u16string> labels;  // as each backup dialog ended
  f.BackupDialogs.OnBackup = [&](TBackupData& form) {
    form.ZipFileBackupClick();
    labels.push_back(form.BULabel().Visible ? form.BULabel().Text : u"(hidden)");
  };
  f.Messages.Answers = {false, true};  // the first question is declined
  f.Files.Folders = {FolderText(chosen)};
  f.Backup.BackupButtonClick();
  f.Backup.BackupButtonClick();
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"(hidden)", u"Finished."}));
  EXPECT_EQ(f.Messages.Messages.size(), 2u);
  EXPECT_EQ(
      f.Messages.Messages[0].Text.rfind(u"You can only use the ZIP backup function if:\r\r1) You use", 0),
      0u);
  const fs::path archive = chosen / "Church Data 2020 QVD 2020 Backup 12-18-2016.zip";
  ASSERT_TRUE(fs::exists(archive));
  // Every file of the list that the database has, in the list's order.
  std::vector<std::string> expected;
  for (const std::u16string& name : ZipBackupFileNames())
    if (fs::exists(f.Data() / UTF16ToUTF8(name))) expected.push_back(UTF16ToUTF8(name));
  std::vector<std::string> stored;
  const uikit::TZipReader reader = uikit::TZipReader::OpenFile(archive);
  for (const uikit::TZipEntry& entry : reader.Entries()) stored.push_back(entry.Name);
  EXPECT_EQ(stored, expected);
  EXPECT_GE(stored.size(), 13u);  // the catalog and six tables' files

  // The same files under names in other letter case.
  const fs::path lower = chosen / "lower.zip";
  {
    uikit::TZipFile zip;
    zip.Open(lower);
    for (const std::string& name : expected)
      zip.Add(f.Data() / name, UTF16ToUTF8(UpperCaseString(UTF8ToUTF16(name))));
    zip.Close();
  }
  f.ChangeFirstName();
  const std::string rowsBefore = uikit::test::ReadFile(f.Data() / "Individuals.QVDTbl");
  // Refused whole: a name that is not the backup's, a cancelled dialog.
  const fs::path foreign = chosen / "foreign.zip";
  {
    uikit::TZipFile zip;
    zip.Open(foreign);
    zip.Add(f.Data() / "Individuals.QVDTbl", "individuals.qvdtbl");
    zip.Add(archive, "extra.txt");
    zip.Close();
  }
  f.Messages.Messages.clear();
  f.Messages.Answers = {true, true};
  f.Files.Files = {UTF8ToUTF16(foreign.string()), std::nullopt};
  std::vector<bool> restored;
  f.BackupDialogs.OnRestore = [&](TRestoreData& form) {
    form.RestoreZipButtonClick();
    form.RestoreZipButtonClick();
    restored.push_back(!form.CanRestore());
    EXPECT_FALSE(form.RestoreLabel().Visible);
  };
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(restored, std::vector<bool>{false});
  ASSERT_EQ(f.Messages.Messages.size(), 4u);
  EXPECT_EQ(f.Messages.Messages[1], (Message{TMessageKind::Information, kNoValidZipText, false}));
  EXPECT_EQ(f.Messages.Messages[3], (Message{TMessageKind::Information, kNoValidZipText, false}));
  EXPECT_EQ(uikit::test::ReadFile(f.Data() / "Individuals.QVDTbl"), rowsBefore);
  EXPECT_EQ(f.FirstName(), u"Changed");

  // The backup itself, with names in other letter case, restores the row.
  f.Messages.Answers = {true};
  f.Files.Files = {UTF8ToUTF16(lower.string())};
  f.BackupDialogs.OnRestore = [&](TRestoreData& form) {
    form.RestoreZipButtonClick();
    restored.push_back(!form.CanRestore());
    EXPECT_EQ(form.RestoreLabel().Text, u"Finished.");
  };
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(restored, (std::vector<bool>{false, true}));
  EXPECT_EQ(f.Messages.Messages.back(), (Message{TMessageKind::Information, kRestoreFinishedText, false}));
  EXPECT_TRUE(fs::exists(f.Data() / "Individuals.QVDTbl"));
  EXPECT_FALSE(fs::exists(f.Data() / "INDIVIDUALS.QVDTBL"));
  EXPECT_EQ(f.FirstName(), u"Brenna");
  ASSERT_FALSE(f.Files.OpenDialogs.empty());
  EXPECT_EQ(f.Files.OpenDialogs.back().Title, u"Choose the Zip File to Restore");
  for (const fs::directory_entry& entry : fs::directory_iterator(f.Data()))
    EXPECT_FALSE(entry.is_directory()) << entry.path();  // the temporary folder is gone
}

TEST(BackupTest, PicturesBackupAndRestore) {
  TBackupFixture f;
  const fs::path pictures = f.Root.Folders().Root() / "pictures";
  uikit::test::WriteFile(pictures / "a.jpg", "picture a");
  uikit::test::WriteFile(pictures / "family" / "b.jpg", "picture b");
  f.Messages.Answers = {true};
  f.BackupDialogs.OnBackup = [](TBackupData& form) { form.BackupPicturesButtonClick(); };
  f.Backup.BackupButtonClick();
  const fs::path archive = f.Root.Folders().Root() / "backup data" / "QVD Pictures Backup 12-18-2016.zip";
  ASSERT_TRUE(fs::exists(archive));

  fs::remove_all(pictures);
  const fs::path escaping = f.Root.Folders().Root() / "escaping.zip";
  {
    uikit::TZipFile zip;
    zip.Open(escaping);
    zip.Add(archive, "../outside.jpg");
    zip.Close();
  }
  f.Files.Files = {UTF8ToUTF16(escaping.string()), UTF8ToUTF16(archive.string())};
  f.BackupDialogs.OnRestore = [](TRestoreData& form) {
    EXPECT_THROW(form.RestorePicsButtonClick(), uikit::EZipError);
    std::vector<std::u16string> labels;
    form.OnLabelChanged = [&] { labels.push_back(form.RestoreLabel().Text); };
    form.RestorePicsButtonClick();
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"Restoring pictures...", u"Finished."}));
    EXPECT_FALSE(form.Restored());  // the database's files are untouched
  };
  f.Backup.RestoreButtonClick();
  EXPECT_FALSE(fs::exists(f.Root.Folders().Root() / "outside.jpg"));
  EXPECT_EQ(uikit::test::ReadFile(pictures / "family" / "b.jpg"), "picture b");

  // Without a pictures folder both refuse with a message.
  f.Settings.PicturesPath.clear();
  f.Messages.Messages.clear();
  f.Messages.Answers = {true};
  f.Backup.BackupButtonClick();
  f.BackupDialogs.OnRestore = [](TRestoreData& form) { form.RestorePicsButtonClick(); };
  f.Backup.RestoreButtonClick();
  EXPECT_EQ(f.Messages.Messages.back(), (Message{TMessageKind::Plain, kNoPicturesPathText, false}));
  EXPECT_EQ(f.Messages.Messages.size(), 3u);
}

}  // namespace
}  // namespace cvl::app
