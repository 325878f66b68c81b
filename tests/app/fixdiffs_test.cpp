// Fixing differences and the changes report over a logged-in demo root: an
// imported family and person are put in directly and linked to the local
// Halloway family and Brenna Halloway by their ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/qvdfixdiffs.h"
#include "components/framework/dberrors.h"
#include "foundation/cvlutf.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::TMessageKind;
using Message = uikit::TScriptedMessageService::TMessage;

class TFixDiffs : public test::TLoggedIn {
 public:
  TFixDiffs() : Report(DM, Messages, [] { return std::chrono::system_clock::now(); }) {
    Run(u"UPDATE \"FamilyRecords\" SET \"xFamilyUnitID\" = 500, \"Home Phone\" = '555-201-1000' WHERE "
        u"\"Family Name\" = 'Halloway, Brenna'");
    // The demo's people name their families by number; the family rows'
    // numbers are the table's, so Brenna is tied to hers by its number.
    Run(u"UPDATE \"Individuals\" SET \"xPersonID\" = 5001, \"Family ID Num\" = (SELECT \"Family ID Num\" "
        u"FROM \"FamilyRecords\" WHERE \"xFamilyUnitID\" = 500) WHERE \"First Name\" = 'Brenna'");
    // The same as the local rows but for the city's letter case; "F" is
    // what the register holds for "Female".
    AddRow(DM.tbxFamilyInfo(), {{u"xFamilyUnitID", u"500"},
                                {u"xFamilyName", u"Halloway, Brenna"},
                                {u"xDefaultAddress", u"14 Orchard Lane"},
                                {u"xDefaultCity", u"FAIRHAVEN"},
                                {u"xDefaultState", u"WA"},
                                {u"xDefaultZip", u"98225"},
                                {u"xHomePhone", u"555-201-1000"}});
    AddRow(DM.tbxIndivInfo(), {{u"xPersonID", u"5001"},
                               {u"xFamilyUnitID", u"500"},
                               {u"xLastName", u"Halloway"},
                               {u"xFirstName", u"Brenna"},
                               {u"xSalutation", u"Mrs."},
                               {u"xGender", u"F"},
                               {u"xBirthDate", u"1972-03-14"},
                               {u"xMobilePhone", u"555-0199"},
                               {u"xListNameForeKrvChanges", u"True"}});
  }
  std::u16string Brenna(const std::u16string& field) {
    return Value(u"Individuals", u"xPersonID", u"5001", field);
  }

  TChangesReport Report;
};

TEST(FixDiffsTest, TheReportListsOnlyRealDifferences) {
  TFixDiffs f;
  f.Run(u"UPDATE \"Individuals\" SET \"Cell\" = '555-0199' WHERE \"xPersonID\" = 5001");
  std::vector<uikit::TReport> shown;
  f.Report.ShowReport = [&](const uikit::TReport& report) { shown.push_back(report); };
  f.Report.PrinteKrvChangesButtonClick();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].Bands().size(), 1u);
  EXPECT_EQ(shown[0].Bands()[0],
            (std::vector<std::u16string>{u"Halloway, Brenna", u"DefaultCity", u"FAIRHAVEN", u"Fairhaven"}));
  EXPECT_TRUE(f.Messages.Messages.empty());
  // The links are back as the main window keeps them.
  EXPECT_EQ(f.DM.tbIndivInfo().GetMasterSource(), &f.DM.dsFamily());
  EXPECT_EQ(f.DM.tbIndivInfo().GetIndexName(), u"Last Name and Goes By Order");
  EXPECT_EQ(f.DM.tbFamilyInfo().GetMasterSource(), nullptr);
  EXPECT_EQ(f.DM.tbFamilyInfo().GetIndexName(), u"Family Name Order");

  const fs::path pdf = f.Root.Folders().Root() / "changes.pdf";
  uikit::RenderReportToPdf(shown[0], pdf);
  const std::string text = test::PdfText(pdf);
  for (const char* expected : {"List of changes to be made in the eKorvane file as of", "Name", "Field",
                               "Current in eKrv", "Change eKrv to Read", "Halloway, Brenna", "DefaultCity"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;

  // A differing gender and a person without a linked local person.
  f.Run(u"UPDATE \"Individuals\" SET \"Gender\" = 'Male' WHERE \"xPersonID\" = 5001");
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5002"},
                                 {u"xFamilyUnitID", u"501"},
                                 {u"xLastName", u"Zed"},
                                 {u"xFirstName", u"Una"},
                                 {u"xListNameForeKrvChanges", u"True"}});
  shown.clear();
  f.Report.PrinteKrvChangesButtonClick();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].Bands().size(), 2u);
  EXPECT_EQ(shown[0].Bands()[0], (std::vector<std::u16string>{u"Halloway, Brenna", u"Gender\nDefaultCity",
                                                              u"F\nFAIRHAVEN", u"M\nFairhaven"}));
  EXPECT_EQ(shown[0].Bands()[1],
            (std::vector<std::u16string>{u"Zed, Una", u"First Name\nLast Name", u"Una\nZed", u"\n"}));

  f.Report.CleareKrvChangesListButtonClick();
  f.Report.PrinteKrvChangesButtonClick();
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(f.Messages.Messages, (std::vector<Message>{{TMessageKind::Information, u"List cleared.", false},
                                                       {TMessageKind::Plain, kNoMarksText, false}}));
  EXPECT_EQ(f.DM.tbIndivInfo().GetMasterSource(), &f.DM.dsFamily());
}

// A move beside an empty imported value would clear a good local value: its
// button takes no click. The rows whose values differ are told apart.
TEST(FixDiffsTest, AnEmptyImportedValueNeverClearsALocalOneAndDifferingRowsAreKnown) {
  TFixDiffs f;
  f.Run(
      u"UPDATE \"Individuals\" SET \"Birth\" = DATE '1972-03-14', \"Occupation\" = 'Teacher' WHERE "
      u"\"xPersonID\" = 5001");
  TCVLTable& xPerson = f.DM.tbxIndivInfo();
  TeKrvFixDifferences fix(f.DM, f.State);
  fix.FormCreate();
  fix.FormShow();
  xPerson.Edit();
  xPerson.FieldByName(u"xBirthDate").Clear();
  xPerson.Post();
  f.DM.tbIndivInfo().Refresh();
  ASSERT_TRUE(fix.MoveButtonsEnabled());
  for (const TMoveButton empty : {TMoveButton::Birth, TMoveButton::Occupation, TMoveButton::MiddleName}) {
    EXPECT_FALSE(fix.MoveButtonUsable(empty)) << int(empty);
    fix.MoveButtonClick(empty);
  }
  EXPECT_EQ(f.Brenna(u"Occupation"), u"Teacher");
  EXPECT_FALSE(f.Brenna(u"Birth").empty());
  EXPECT_TRUE(fix.MoveButtonUsable(TMoveButton::LastName));
  EXPECT_TRUE(fix.MoveButtonUsable(TMoveButton::City));

  // The city's letter case and the occupation differ, the name and the
  // gender ("F" for "Female") not; a move makes its row equal.
  f.Run(u"UPDATE \"Individuals\" SET \"Gender\" = 'Female' WHERE \"xPersonID\" = 5001");
  f.DM.tbIndivInfo().Refresh();
  EXPECT_TRUE(fix.RowDiffers(TMoveButton::City));
  EXPECT_TRUE(fix.RowDiffers(TMoveButton::Occupation));
  EXPECT_TRUE(fix.RowDiffers(TMoveButton::Birth));
  EXPECT_FALSE(fix.RowDiffers(TMoveButton::LastName));
  EXPECT_FALSE(fix.RowDiffers(TMoveButton::Gender));
  fix.MoveButtonClick(TMoveButton::City);
  EXPECT_FALSE(fix.RowDiffers(TMoveButton::City));
  fix.FormClose();
}

TEST(FixDiffsTest, MovesCopyIntoTheLinkedLocalRows) {
  TFixDiffs f;
  TeKrvFixDifferences fix(f.DM, f.State);
  fix.FormCreate();
  fix.FormShow();
  EXPECT_EQ(f.State.ModuleState, kModuleFixDifferences);
  ASSERT_TRUE(fix.MoveButtonsEnabled());

  fix.MoveButtonClick(TMoveButton::Cell);
  fix.MoveButtonClick(TMoveButton::City);
  fix.MoveButtonClick(TMoveButton::Gender);  // "F" on Female
  EXPECT_EQ(f.Brenna(u"Cell"), u"555-0199");
  EXPECT_EQ(f.Brenna(u"Gender"), u"Female");
  EXPECT_EQ(f.Value(u"FamilyRecords", u"xFamilyUnitID", u"500", u"resCity"), u"FAIRHAVEN");
  for (const auto& [imported, local] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"U", u"Male"}, {u"M", u"Male"}, {u"F", u"Female"}}) {
    f.Run(u"UPDATE \"Individuals\" SET \"Gender\" = 'Male' WHERE \"xPersonID\" = 5001");
    TCVLTable& xPerson = f.DM.tbxIndivInfo();
    xPerson.Edit();
    xPerson.FieldByName(u"xGender").SetAsString(imported);
    xPerson.Post();
    f.DM.tbIndivInfo().Refresh();
    fix.MoveButtonClick(TMoveButton::Gender);
    EXPECT_EQ(f.Brenna(u"Gender"), local) << UTF16ToUTF8(imported);
  }
  fix.SetListed(false);
  EXPECT_EQ(f.Value(u"xIndividuals", u"xPersonID", u"5001", u"xListNameForeKrvChanges"), u"False");

  // An imported person without a linked local person disables the moves.
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5002"}, {u"xLastName", u"Aab"}, {u"xFirstName", u"Una"}});
  f.DM.tbxIndivInfo().First();
  EXPECT_FALSE(fix.MoveButtonsEnabled());
  fix.MoveButtonClick(TMoveButton::LastName);
  f.DM.tbxIndivInfo().Last();
  EXPECT_TRUE(fix.MoveButtonsEnabled());

  fix.FormClose();
  EXPECT_EQ(f.State.ModuleState, kModuleMainWindow);
  EXPECT_EQ(f.DM.tbIndivInfo().GetMasterSource(), nullptr);
  EXPECT_EQ(f.DM.tbIndivInfo().GetIndexName(), u"Last Name and First Name Order");
}

// On an imported person without a linked local person the local side takes
// no change: an edit there (what a control starts when the user types) never
// inserts a local person or family.
TEST(FixDiffsTest, WithoutALinkedPersonNothingIsInsertedLocally) {
  TFixDiffs f;
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5002"}, {u"xLastName", u"Aab"}, {u"xFirstName", u"Una"}});
  const std::u16string people = f.Select(u"SELECT COUNT(*) FROM \"Individuals\"");
  const std::u16string families = f.Select(u"SELECT COUNT(*) FROM \"FamilyRecords\"");
  TeKrvFixDifferences fix(f.DM, f.State);
  fix.FormCreate();
  fix.FormShow();
  ASSERT_EQ(f.DM.tbxIndivInfo().FieldByName(u"xLastName").AsString(), u"Aab");
  EXPECT_FALSE(fix.LocalPersonEditable());
  EXPECT_FALSE(fix.LocalFamilyEditable());
  for (TCVLTable* local : {&f.DM.tbIndivInfo(), &f.DM.tbFamilyInfo()}) {
    EXPECT_THROW(local->Edit(), db::EAbort);
    EXPECT_EQ(local->State(), db::TDataSetState::dsBrowse);
  }
  fix.MoveButtonClick(TMoveButton::LastName);

  // The linked Brenna takes changes.
  f.DM.tbxIndivInfo().Last();
  EXPECT_TRUE(fix.LocalPersonEditable());
  EXPECT_TRUE(fix.LocalFamilyEditable());
  f.DM.tbIndivInfo().Edit();
  f.DM.tbIndivInfo().FieldByName(u"Cell").SetAsString(u"555-0100");
  f.DM.tbIndivInfo().Post();
  fix.FormClose();
  EXPECT_EQ(f.Brenna(u"Cell"), u"555-0100");
  EXPECT_EQ(f.Select(u"SELECT COUNT(*) FROM \"Individuals\""), people);
  EXPECT_EQ(f.Select(u"SELECT COUNT(*) FROM \"FamilyRecords\""), families);
  // Closed, the dialog no longer holds the tables back.
  EXPECT_FALSE(f.DM.tbIndivInfo().BeforeInsert);
  EXPECT_FALSE(f.DM.tbFamilyInfo().BeforeInsert);
}

TEST(FixDiffsTest, TheSearchOfTheImportedFileMovesToTheChosenPerson) {
  TFixDiffs f;
  f.AddRow(f.DM.tbxIndivInfo(), {{u"xPersonID", u"5002"}, {u"xLastName", u"Zed"}, {u"xFirstName", u"Una"}});
  TeKrvFixDifferences fix(f.DM, f.State);
  fix.FormCreate();
  fix.FormShow();
  TCVLTable& xPerson = f.DM.tbxIndivInfo();
  ASSERT_EQ(xPerson.FieldByName(u"xLastName").AsString(), u"Halloway");
  const int32_t brenna = xPerson.FieldByName(u"xIndiv ID Num").AsInteger();

  // The dialog lists every imported person, starts at the current one and
  // chooses the last; the dialog's own table leaves the main one alone.
  std::vector<std::pair<int32_t, int64_t>> asked;
  fix.FindImportedPerson = [&](TCVLTable& table, int32_t start) {
    asked.emplace_back(start, table.RecordCount());
    table.Last();
    return table.FieldByName(u"xIndiv ID Num").AsInteger();
  };
  fix.FindPersonButtonClick();
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int64_t>>{{brenna, 2}}));
  EXPECT_EQ(xPerson.FieldByName(u"xLastName").AsString(), u"Zed");
  EXPECT_FALSE(fix.MoveButtonsEnabled());

  // Closed: the start is handed back and the person stays where it was.
  fix.FindImportedPerson = [](TCVLTable&, int32_t start) { return start; };
  xPerson.First();
  fix.FindPersonButtonClick();
  EXPECT_EQ(xPerson.FieldByName(u"xIndiv ID Num").AsInteger(), brenna);
  EXPECT_TRUE(fix.MoveButtonsEnabled());
  fix.FormClose();
}

}  // namespace
}  // namespace cvl::app
