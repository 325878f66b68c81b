// The application's root folder and its settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/appfolders.h"
#include "app/core/appsettings.h"
#include "foundation/cvlutf.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::test::ReadFile;
using uikit::test::TScratch;
using uikit::test::WriteFile;

// Checks how the application's root folder is chosen and how its settings file is read and
// written. The folder tests hand ResolveRoot and FromLookup their variables directly, so the
// result does not depend on the environment the tests run in. The settings tests each work in a
// scratch folder and go through ReadAppSettings and WriteAppSettings. Reading starts from a set of
// defaults, built in or taken from DefaultAppSettings, and a line of the file replaces the one
// value it names. What cannot be resolved, read or written is refused with EAppFileError.
TEST(AppFoldersTest, TheRootComesFromTheEnvironmentAndNeverFromTheCurrentFolder) {
  struct TCase {
    const char* Root;
    const char* Xdg;
    const char* Home;
    const char* Expected;  // null: refused
  };
  // Root wins over Xdg, and Xdg over Home. An absolute root is taken as it stands, while the other
  // two get a folder appended: "/x" gives "/x/QVD 2020". An empty root counts as unset. A relative
  // Xdg is passed over in favour of Home, but a relative root or Home is refused.
  const TCase cases[] = {
      {"/srv/qvd", "/x", "/h", "/srv/qvd"},
      {"/srv/qvd/", nullptr, nullptr, "/srv/qvd/"},
      {"qvd", "/x", "/h", nullptr},  // a relative root is refused, not taken from the current folder
      {"", "/x", "/h", "/x/QVD 2020"},
      {nullptr, "/x", "/h", "/x/QVD 2020"},
      {nullptr, "relative", "/h", "/h/.local/share/QVD 2020"},
      {nullptr, nullptr, "/h", "/h/.local/share/QVD 2020"},
      {nullptr, nullptr, "h", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    // The nulls are replaced before the text is joined, because a std::string cannot be built from
    // a null pointer.
    SCOPED_TRACE(std::string(c.Root ? c.Root : "-") + " " + (c.Xdg ? c.Xdg : "-") + " " +
                 (c.Home ? c.Home : "-"));
    if (c.Expected == nullptr) {
      EXPECT_THROW(ResolveRoot(c.Root, c.Xdg, c.Home), EAppFileError);
    } else {
      EXPECT_EQ(ResolveRoot(c.Root, c.Xdg, c.Home), fs::path(c.Expected));
    }
  }
}

TEST(AppFoldersTest, TheSubFoldersAreCreatedUnderTheRoot) {
  TScratch scratch;
  const std::string root = (scratch.Path() / "root").string();
  // The lookup hands out a pointer into root, so root must outlive the call.
  const TAppFolders folders = TAppFolders::FromLookup([&](const char* name) -> const char* {
    return std::string(name) == kRootVariable ? root.c_str() : nullptr;
  });
  folders.CreateFolders();
  for (const char* sub : {"Startup", "Data2020", "Backups", "Styles", "Reports", "eKrvHTML"})
    EXPECT_TRUE(fs::is_directory(scratch.Path() / "root" / sub)) << sub;
  EXPECT_EQ(folders.Startup(), scratch.Path() / "root" / "Startup");
  // FolderText ends in one separator: it is added to Startup's path, and "/a/" does not get a
  // second.
  EXPECT_EQ(FolderText(folders.Startup()), UTF8ToUTF16((scratch.Path() / "root/Startup/").string()));
  EXPECT_EQ(FolderText(fs::path("/a/")), u"/a/");
}

TEST(AppSettingsTest, AMissingFileGivesTheBuiltInValues) {
  TScratch scratch;
  const TAppSettings settings = ReadAppSettings(scratch.Path() / kSettingsFileName);
  EXPECT_EQ(settings.EngineLoginUser, u"Administrator");
  EXPECT_EQ(settings.EngineLoginPassword, u"XKPStandby");
  EXPECT_EQ(settings.EncryptionPassword, u"quorbinalex");
  EXPECT_EQ(settings.CommsEncryptionPassword, u"quorbinalex");
  EXPECT_EQ(settings.DefaultUserName, u"bwestorn");
  EXPECT_EQ(settings.DefaultUserFullName, u"Lor Banwick");
  EXPECT_EQ(settings.DefaultUserPassword, u"plowmark");
  EXPECT_EQ(settings.DefaultUserRole, u"Boss");
  EXPECT_EQ(settings.BackupDataPath, u"");
  EXPECT_EQ(settings.PicturesPath, u"");
  EXPECT_FALSE(settings.HelpBaseAddress.empty());
  // Reading must not create the file.
  EXPECT_FALSE(fs::exists(scratch.Path() / kSettingsFileName));
}

TEST(AppSettingsTest, WrittenSettingsReadBackAndTheFileIsPrivate) {
  TScratch scratch;
  const fs::path file = scratch.Path() / kSettingsFileName;
  TAppSettings settings;
  settings.EngineLoginPassword = u"p = w \u00e9 ";  // an "=", a blank at the end, a non-ASCII letter
  settings.BackupDataPath = u"/backups/";
  // An empty value has to be written out and read back as empty; if it were left out, the built-in
  // address, which is not empty, would return.
  settings.HelpBaseAddress = u"";
  WriteAppSettings(file, settings);
  EXPECT_EQ(ReadAppSettings(file), settings);
  // The mask leaves only the owner, group and other bits, so the comparison asks for exactly 0600.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(scratch.Path() / (std::string(kSettingsFileName) + ".part")));

  // A setting takes one line, so a value with a line break would read back as two lines; the write
  // is refused instead.
  settings.DefaultUserRole = u"two\nlines";
  EXPECT_THROW(WriteAppSettings(file, settings), EAppFileError);
}

TEST(AppSettingsTest, AHandWrittenFileSetsOnlyWhatItNames) {
  TScratch scratch;
  const fs::path file = scratch.Path() / kSettingsFileName;
  // Windows line ends, a blank line and an indented name are all accepted. One blank after the "="
  // belongs to the separator, so of the two blanks the second stays in the value.
  WriteFile(file, "# comment\r\n\r\n  PicturesPath=/pics/\r\nEngineLoginUser =  two blanks\n");
  const TAppSettings settings = ReadAppSettings(file);
  EXPECT_EQ(settings.PicturesPath, u"/pics/");
  EXPECT_EQ(settings.EngineLoginUser, u" two blanks");
  EXPECT_EQ(settings.EngineLoginPassword, u"XKPStandby");
}

// A root's backup data path is its Backups folder until its file names
// another or none.
TEST(AppSettingsTest, ARootBacksUpIntoItsBackupsFolderUnlessItsFileSaysOtherwise) {
  TScratch scratch;
  const TAppFolders folders(scratch.Path() / "root");
  folders.CreateFolders();
  const fs::path file = folders.Root() / kSettingsFileName;
  const std::u16string backups = FolderText(folders.Backups());
  EXPECT_EQ(ReadAppSettings(file, DefaultAppSettings(folders)).BackupDataPath, backups);
  WriteFile(file, "PicturesPath = /pics/\n");
  EXPECT_EQ(ReadAppSettings(file, DefaultAppSettings(folders)).BackupDataPath, backups);
  WriteFile(file, "BackupDataPath = /elsewhere/\n");
  EXPECT_EQ(ReadAppSettings(file, DefaultAppSettings(folders)).BackupDataPath, u"/elsewhere/");
  // A name with nothing after the "=" still counts as set: it switches the default off, whereas a
  // file that does not name the path keeps it.
  WriteFile(file, "BackupDataPath =\n");
  EXPECT_EQ(ReadAppSettings(file, DefaultAppSettings(folders)).BackupDataPath, u"");
}

TEST(AppSettingsTest, ALineItCannotTakeIsReportedWithoutItsText) {
  TScratch scratch;
  const fs::path file = scratch.Path() / kSettingsFileName;
  struct TCase {
    const char* Text;
    const char* Shown;
  };
  // The first text has no "=" on its second line, so only the line number may be shown, as the
  // whole line could be a password. The second has an unknown name, misspelt on purpose, which is
  // shown with its line but without its value.
  const TCase cases[] = {
      {"EngineLoginUser = a\nsecret-pass-word\n", "line 2"},
      {"EncryptionPasword = secret-pass-word\n", "EncryptionPasword\" on line 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    WriteFile(file, c.Text);
    try {
      ReadAppSettings(file);
      ADD_FAILURE() << "no error";
    } catch (const EAppFileError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.Shown), std::string::npos) << message;
      EXPECT_EQ(message.find("secret-pass-word"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace cvl::app
