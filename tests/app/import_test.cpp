// The import of the export files into the import tables, through the main
// window's controller with scripted dialogs: the rows a small pair of files
// gives, the status texts, the messages, the removed files, the zip
// archive, and the clearing of the tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/uikit/zipfile.h"
#include "foundation/cvlutf.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using Message = uikit::TScriptedMessageService::TMessage;
using uikit::TMessageKind;

// Every row of Table in its current order, each as its Fields' texts
// ("null" for the empty value).
std::vector<std::vector<std::u16string>> Rows(TCVLTable& table, const std::vector<const char16_t*>& fields) {
  std::vector<std::vector<std::u16string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<std::u16string> row;
    for (const char16_t* name : fields) {
      db::TField& field = table.FieldByName(name);
      row.push_back(field.IsNull() ? u"null" : field.AsString());
    }
    rows.push_back(row);
  }
  return rows;
}

// people.csv: a stored member whose last name carries SQL, a quoted
// occupation with a comma and no birth date; a non-member with the sentinel
// marriage date; a former member (dropped); a blank line between them.
const std::string kPeople =
    test::CsvHeader(32) + "\n" +
    test::CsvLine(32, {{1, "11"},
                       {2, "O'Brien\"; DROP TABLE xIndividuals; --"},
                       {3, "Ann"},
                       {7, "\"Carpenter, finish work\""},
                       {10, "100"},
                       {15, "1998-06-20"},
                       {18, "Member"},
                       {19, "2005-09-11"},
                       {31, "\"(555) 201-9000\""}}) +
    "\n\n" +
    test::CsvLine(32, {{1, "12"},
                       {2, "Smith"},
                       {3, "Bo"},
                       {10, "100"},
                       {15, "01/01/1800"},
                       {16, "11/2/1970"},
                       {18, "Nonmember"},
                       {21, "2001-01-07"}}) +
    "\n" + test::CsvLine(32, {{1, "13"}, {2, "Gone"}, {3, "Cy"}, {10, "200"}, {18, "Former Member"}}) + "\n";
// families.csv: one named after its contact, one whose only person was
// dropped (removed).
const std::string kFamilies = test::CsvHeader(46) + "\n" +
                              test::CsvLine(46, {{1, "100"},
                                                 {2, "11"},
                                                 {10, "14 Orchard Lane"},
                                                 {11, "\"  Fairhaven \""},
                                                 {29, "\"  Fairhaven \""},
                                                 {46, "\"(555) 201-1000\""}}) +
                              "\n" + test::CsvLine(46, {{1, "200"}, {2, "13"}}) + "\n";

const std::vector<const char16_t*> kPersonFields = {
    u"xPersonID",         u"xLastName",       u"xFirstName", u"xOccupation",
    u"xFamilyUnitID",     u"xMarriageDate",   u"xBirthDate", u"xMemberStatus",
    u"xMemberStatusDate", u"xMembershipDate", u"xWorkPhone", u"xIsReconciled"};
const std::vector<std::vector<std::u16string>> kPersonRows = {
    {u"11", u"O'Brien\"; DROP TABLE", u"Ann", u"Carpenter, finish work", u"100", u"1998-06-20", u"null",
     u"Active Member", u"2005-09-11", u"null", u"555-201-9000", u"False"},
    {u"12", u"Smith", u"Bo", u"", u"100", u"null", u"1970-11-02", u"Non-Member Attender", u"null",
     u"2001-01-07", u"", u"False"},
};
const std::vector<const char16_t*> kFamilyFields = {u"xFamilyUnitID", u"xPrimaryContactID", u"xFamilyName",
                                                    u"xKeepFamily",   u"xDefaultCity",      u"xMailCity",
                                                    u"xHomePhone"};
const std::vector<std::vector<std::u16string>> kFamilyRows = {
    {u"100", u"11", u"O'Brien\"; DROP TABLE, Ann", u"True", u"Fairhaven", u"  Fairhaven ", u"555-201-1000"}};

// The closing message of a load of the two files above: Ann's last name
// was cut to its field.
const std::u16string kFinished =
    u"Import finished.\r2 people and 1 family read.\r"
    u"1 line of people.csv skipped: the member status is neither Member nor Nonmember (Former Member: 1).\r"
    u"1 line of families.csv skipped: no person of the family was read.\r"
    u"1 value of people.csv was cut to the width of its field: last name 1 (Ann O'Brien\"; DROP TABLE 11).";

void ExpectImported(test::TImportRig& rig) {
  TCVLTable& people = rig.DM.tbxIndivInfo();
  people.SetIndexName(u"xPersonID Order");
  EXPECT_EQ(Rows(people, kPersonFields), kPersonRows);
  TCVLTable& families = rig.DM.tbxFamilyInfo();
  EXPECT_EQ(Rows(families, kFamilyFields), kFamilyRows);
}

TEST(ImportTest, AFolderLoadGivesExactlyTheExpectedRowsAndStatuses) {
  test::TImportRig rig;
  const fs::path folder = rig.Root.Folders().Root() / "export";
  test::WriteFile(folder / "People.CSV", kPeople);
  test::WriteFile(folder / "families.csv", kFamilies);
  // Files of an earlier extraction in the application folder.
  for (const char* name : {"people.csv", "stats.csv", "officers.csv"})
    test::WriteFile(rig.Root.Folders().Root() / name, "x\n");
  rig.Messages.Answers = {false};  // FamilyRecords holds rows: the question comes

  rig.LoadFolder(folder);
  ExpectImported(rig);
  EXPECT_EQ(rig.Files.OpenDialogs.at(0).Title, u"Search for folder with People.csv file");
  EXPECT_EQ(rig.Files.OpenDialogs.at(0).FileName, u"*.csv");
  EXPECT_EQ(rig.Statuses, (std::vector<std::u16string>{u"Reading people.csv...", u"Loading individuals...",
                                                       u"Loading families...", u"Creating family names...",
                                                       u"Cleaning up families...", u"Finished."}));
  EXPECT_FALSE(rig.Login.Texts().MatchStatusVisible);
  EXPECT_EQ(rig.Messages.Messages,
            (std::vector<Message>{{TMessageKind::Plain, u"Do you wish to reconcile now?", true},
                                  {TMessageKind::Information, kFinished, false}}));
  for (const char* name : kExportFileNames)
    EXPECT_FALSE(fs::exists(rig.Root.Folders().Root() / name)) << name;
  // The other tables are untouched.
  EXPECT_EQ(rig.DM.tbFamilyInfo().RecordCount(), 3);

  // "Clear eKorvane info" empties both tables.
  rig.Statuses.clear();
  rig.Import.CleareKrvInfoButtonClick();
  EXPECT_EQ(rig.DM.tbxIndivInfo().RecordCount(), 0);
  EXPECT_EQ(rig.DM.tbxFamilyInfo().RecordCount(), 0);
  EXPECT_EQ(rig.Statuses,
            (std::vector<std::u16string>{u"Clearing eKorvane info...", u"No eKorvane info loaded"}));
}

TEST(ImportTest, AZipLoadReplacesTheRowsAndOffersTheReconciliation) {
  test::TImportRig rig;
  const fs::path folder = rig.Root.Folders().Root() / "export";
  test::WriteFile(folder / "people.csv", kPeople);
  test::WriteFile(folder / "FAMILIES.csv", kFamilies);
  const fs::path archive = rig.Root.Folders().Root() / "member_data.zip";
  {
    uikit::TZipFile zip;
    zip.Open(archive);
    zip.Add(folder / "people.csv");
    zip.Add(folder / "FAMILIES.csv");
    zip.Close();
  }
  int reconciled = 0;
  rig.Import.OnReconcile = [&] { ++reconciled; };
  std::vector<int32_t> progress;
  rig.Import.OnProgress = [&](int32_t percent) { progress.push_back(percent); };

  // Loaded twice: the second load replaces the rows of the first.
  for (int round = 0; round < 2; ++round) {
    rig.Dialogs.Way = TImportWay::Zip;
    rig.Files.Files.push_back(UTF8ToUTF16(archive.string()));
    rig.Messages.Answers = {true};
    rig.Import.LoadeKrvFilesButtonClick();
    ExpectImported(rig);
  }
  EXPECT_EQ(reconciled, 2);
  EXPECT_EQ(rig.Statuses.back(), u"eKorvane info loaded and reconciled with QVD");
  EXPECT_EQ(rig.Files.OpenDialogs.at(0).Title, u"Search for member_data.zip");
  EXPECT_EQ(rig.Files.OpenDialogs.at(0).Filter, u"Zip Files : (*.Zip)|*.Zip");
  EXPECT_EQ(rig.Import.GetImportWay(), TImportWay::Zip);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST(ImportTest, NoFileOrAnUnreadableFileLeavesTheTablesAsTheyWere) {
  test::TImportRig rig;
  const fs::path folder = rig.Root.Folders().Root() / "export";
  test::WriteFile(folder / "people.csv", kPeople);
  test::WriteFile(folder / "families.csv", kFamilies);
  rig.Messages.Answers = {false};
  rig.LoadFolder(folder);
  rig.Messages.Messages.clear();

  // Cancelled file dialog.
  rig.Files.Files.push_back(std::nullopt);
  rig.Import.LoadeKrvFilesButtonClick();
  // A family id that is no number, on line 3.
  test::WriteFile(folder / "families.csv", kFamilies + "x9,1\n");
  rig.LoadFolder(folder);
  // A folder without families.csv.
  fs::remove(folder / "families.csv");
  rig.LoadFolder(folder);

  ASSERT_EQ(rig.Messages.Messages.size(), 3u);
  EXPECT_EQ(rig.Messages.Messages[0], (Message{TMessageKind::Warning, u"eKorvane files not found.", false}));
  EXPECT_EQ(rig.Messages.Messages[1].Kind, TMessageKind::Error);
  EXPECT_NE(rig.Messages.Messages[1].Text.find(u"Line 4 of families.csv"), std::u16string::npos);
  EXPECT_NE(rig.Messages.Messages[2].Text.find(u"families.csv"), std::u16string::npos);
  ExpectImported(rig);
}

// A file that is no export, or one cut short, is refused with its name and
// line before a table is touched: the earlier import stays.
TEST(ImportTest, AFileThatIsNoExportOrIsCutShortLeavesTheEarlierImport) {
  test::TImportRig rig;
  const fs::path folder = rig.Root.Folders().Root() / "export";
  test::WriteFile(folder / "people.csv", kPeople);
  test::WriteFile(folder / "families.csv", kFamilies);
  rig.Messages.Answers = {false};
  rig.LoadFolder(folder);
  rig.Messages.Messages.clear();
  rig.Statuses.clear();

  std::string noise;
  for (int i = 0; i < 2000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  const std::string cutPeople = kPeople.substr(0, kPeople.size() - 20);
  const std::string cutFamilies = kFamilies.substr(0, kFamilies.size() - 30);
  struct TCase {
    const char* Name;
    std::string People, Families;
    const char16_t* Error;
  };
  const TCase cases[] = {
      {"noise", noise, kFamilies, u"Line 1 of people.csv is not UTF-8 text"},
      // What a spreadsheet saves as plain "CSV": a few lines in Windows-1252.
      {"Windows-1252 people",
       kPeople +
           test::CsvLine(32, {{1, "77"}, {2, "M\xFCller"}, {3, "Zo\xEB"}, {10, "100"}, {18, "Member"}}) +
           "\n",
       kFamilies, u"Line 6 of people.csv is not UTF-8 text: its byte 5 (0xFC) is no UTF-8 character."},
      {"people cut mid-line", cutPeople, kFamilies, u"Line 5 of people.csv is cut short"},
      {"families cut mid-line", kPeople, cutFamilies, u"Line 3 of families.csv is cut short"},
      {"both cut", cutPeople, cutFamilies, u"Line 5 of people.csv is cut short"},
      {"a person id twice",
       kPeople + test::CsvLine(32, {{1, "12"}, {2, "Twin"}, {3, "Tess"}, {10, "100"}, {18, "Member"}}) + "\n",
       kFamilies, u"Lines 4 and 6 of people.csv have the same person id 12: Bo Smith and Tess Twin."},
      {"a family id twice", kPeople, kFamilies + test::CsvLine(46, {{1, "100"}}) + "\n",
       u"Lines 2 and 4 of families.csv have the same family id 100."},
      {"families cut inside its last quoted value", kPeople,
       kFamilies + test::CsvLine(46, {{1, "300"}, {46, "\"(555) 300-1000"}}),
       u"Line 4 of families.csv is cut short: its last value has no closing quote."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::WriteFile(folder / "people.csv", c.People);
    test::WriteFile(folder / "families.csv", c.Families);
    rig.LoadFolder(folder);
    ASSERT_EQ(rig.Messages.Messages.size(), 1u);
    EXPECT_EQ(rig.Messages.Messages[0].Kind, TMessageKind::Error);
    EXPECT_NE(rig.Messages.Messages[0].Text.find(c.Error), std::u16string::npos)
        << UTF16ToUTF8(rig.Messages.Messages[0].Text);
    rig.Messages.Messages.clear();
    // The reading was said, then the earlier status put back.
    EXPECT_EQ(rig.Statuses, (std::vector<std::u16string>{u"Reading people.csv...", u"Finished."}));
    rig.Statuses.clear();
    ExpectImported(rig);
  }
}

// The closing message counts the values cut to their field and the dates
// that are no day, field by field with the first three people named (the
// families' values only of the families kept), and names the people whose
// family no line of families.csv holds, the first five.
TEST(ImportTest, TheClosingMessageTellsWhatTheImportChanged) {
  test::TImportRig rig;
  const std::string email = "al.lee.of.the.orchard.lane.household@example.org";
  const std::string address = "\"1400 Orchard Lane, Building C, Apartment 12\"";  // 43 characters
  std::string people = test::CsvHeader(31) + "\r\n";
  for (int i = 1; i <= 5; ++i)
    people +=
        test::CsvLine(
            31,
            {{1, std::to_string(20 + i)}, {2, "Lee"}, {3, "Al"}, {10, "100"}, {17, email}, {18, "Member"}}) +
        "\r\n";
  for (int i = 1; i <= 6; ++i)
    people += test::CsvLine(31, {{1, std::to_string(30 + i)},
                                 {2, "Roe"},
                                 {3, "Cy"},
                                 {10, std::to_string(300 + i)},
                                 {18, "Nonmember"}}) +
              "\r\n";
  people += test::CsvLine(31, {{1, "40"},
                               {2, "Ray"},
                               {3, "Di"},
                               {10, "100"},
                               {15, "2/30/1999"},
                               {16, "1980-02-30"},
                               {18, "Member"}}) +
            "\r\n";
  const std::string families = test::CsvHeader(46) + "\r\n" +
                               test::CsvLine(46, {{1, "100"}, {2, "21"}, {10, address}}) + "\r\n" +
                               test::CsvLine(46, {{1, "200"}, {10, address}}) + "\r\n";
  const fs::path folder = rig.Root.Folders().Root() / "export";
  test::WriteFile(folder / "people.csv", people);
  test::WriteFile(folder / "families.csv", families);
  rig.Messages.Answers = {false};
  rig.LoadFolder(folder);
  ASSERT_EQ(rig.Messages.Messages.size(), 2u);
  EXPECT_EQ(
      rig.Messages.Messages[1],
      (Message{TMessageKind::Information,
               u"Import finished.\r12 people and 1 family read.\r"
               u"1 line of families.csv skipped: no person of the family was read.\r"
               u"5 values of people.csv were cut to the width of their field: e-mail 5 (Al Lee 21, Al Lee "
               u"22, Al Lee 23, ...).\r"
               u"2 dates of people.csv are no day of the calendar and were stored as no date: marriage "
               u"date 1 (Di Ray 40); birth date 1 (Di Ray 40).\r"
               u"1 value of families.csv was cut to the width of its field: address 1 (family 100).\r"
               u"6 people of people.csv have a family that is in no line of families.csv, the first 5: 31 "
               u"(family 301), 32 (family 302), 33 (family 303), 34 (family 304), 35 (family 305).",
               false}));
  // Stored as before: cut, and no date.
  EXPECT_EQ(test::TLoggedIn::Value(u"xIndividuals", u"xPersonID", u"21", u"xEmail"),
            UTF8ToUTF16(email.substr(0, 40)));
  EXPECT_EQ(test::TLoggedIn::Value(u"xIndividuals", u"xPersonID", u"40", u"xBirthDate"), u"");
  EXPECT_EQ(test::TLoggedIn::Value(u"xIndividuals", u"xPersonID", u"31", u"xFamilyUnitID"), u"301");
}

}  // namespace
}  // namespace cvl::app
