// The links between imported and local people: the automatic pass, the
// clearing of the links and the list of the people left without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/qvdreconcile.h"
#include "app/uikit/report.h"
#include "components/cvldatabase.h"
#include "tests/app/importrig.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using Message = uikit::TScriptedMessageService::TMessage;
using uikit::TMessageKind;

// The demo's local people: Halloway Brenna and Tomas (family 1), Pendergast
// Rowan (2), Marchetti Luca and Sofia (3). Imported: Brenna twice (the
// second of that name finds Brenna linked), Tomas already linked by id
// below, Rowan by name, and a stranger.
const std::string kPeople =
    test::CsvHeader(31) + "\n" +
    test::CsvLine(31, {{1, "11"}, {2, "Halloway"}, {3, "Brenna"}, {10, "100"}, {18, "Member"}}) + "\n" +
    test::CsvLine(31, {{1, "19"}, {2, "Halloway"}, {3, "Brenna"}, {10, "900"}, {18, "Member"}}) + "\n" +
    test::CsvLine(31, {{1, "12"}, {2, "Halloway"}, {3, "Tom"}, {10, "100"}, {18, "Member"}}) + "\n" +
    test::CsvLine(31, {{1, "21"}, {2, "Pendergast"}, {3, "Rowan"}, {10, "200"}, {18, "Member"}}) + "\n" +
    test::CsvLine(31, {{1, "31"}, {2, "Quill"}, {3, "Ada"}, {10, "300"}, {18, "Member"}}) + "\n";
const std::string kFamilies =
    test::CsvHeader(46) + "\n" + test::CsvLine(46, {{1, "100"}, {2, "11"}, {10, "1 Elm"}, {11, "Fair"}}) +
    "\n" + test::CsvLine(46, {{1, "200"}, {2, "21"}}) + "\n" +
    test::CsvLine(46, {{1, "300"}, {2, "31"}, {10, "9 Oak"}, {11, "Lyn"}, {12, "WA"}}) + "\n" +
    test::CsvLine(46, {{1, "900"}, {2, "19"}}) + "\n";

class TReconcileRig : public test::TImportRig {
 public:
  TReconcileRig() : Reconcile(DM, Login, Messages) {
    const fs::path folder = Root.Folders().Root() / "export";
    test::WriteFile(folder / "people.csv", kPeople);
    test::WriteFile(folder / "families.csv", kFamilies);
    Messages.Answers = {false};
    LoadFolder(folder);
    Messages.Messages.clear();
    // Tomas was linked to imported person 12 by an earlier pass.
    TCVLTable& people = DM.tbIndivInfo();
    people.SetIndexName(u"Last Name and First Name Order");
    EXPECT_TRUE(people.FindKey({db::TVariant(u"Halloway"), db::TVariant(u"Tomas")}));
    people.Edit();
    people.FieldByName(u"xPersonID").SetAsInteger(12);
    people.Post();
    Login.OnTextsChanged = [this] { MatchTexts.push_back(Login.Texts().MatchStatusLabel); };
  }

  // Each local person as "Last First: xPersonID/xFamilyUnitID", by name.
  std::vector<std::u16string> LocalLinks() {
    std::vector<std::u16string> links;
    TCVLTable& people = DM.tbIndivInfo();
    people.SetIndexName(u"Last Name and First Name Order");
    for (people.First(); !people.Eof(); people.Next())
      links.push_back(people.FieldByName(u"Last Name").AsString() + u" " +
                      people.FieldByName(u"First Name").AsString() + u": " +
                      people.FieldByName(u"xPersonID").AsString() + u"/" +
                      people.FieldByName(u"xFamilyUnitID").AsString());
    return links;
  }
  // Each family's "Family Name: xFamilyUnitID", by number.
  std::vector<std::u16string> FamilyLinks() {
    std::vector<std::u16string> links;
    TCVLTable& families = DM.tbFamilyInfo();
    families.SetIndexName(u"Family ID Num Order");
    for (families.First(); !families.Eof(); families.Next())
      links.push_back(families.FieldByName(u"Family Name").AsString() + u": " +
                      families.FieldByName(u"xFamilyUnitID").AsString());
    return links;
  }
  // The imported ids marked reconciled, by id.
  std::vector<std::u16string> Reconciled() {
    std::vector<std::u16string> ids;
    TCVLTable& imported = DM.tbxIndivInfo();
    imported.SetIndexName(u"xPersonID Order");
    for (imported.First(); !imported.Eof(); imported.Next())
      if (imported.FieldByName(u"xIsReconciled").AsBoolean())
        ids.push_back(imported.FieldByName(u"xPersonID").AsString());
    return ids;
  }

  TQVDReconcile Reconcile;
  std::vector<std::u16string> MatchTexts;
};

TEST(ReconcileTest, LinksByIdThenByTheFirstUnlinkedNameAndCountsTheNames) {
  TReconcileRig rig;
  rig.Reconcile.ReconcilButtonClick();
  EXPECT_EQ(rig.LocalLinks(), (std::vector<std::u16string>{u"Halloway Brenna: 11/100", u"Halloway Tomas: 12/",
                                                           u"Marchetti Luca: /", u"Marchetti Sofia: /",
                                                           u"Pendergast Rowan: 21/200"}));
  EXPECT_EQ(rig.FamilyLinks(),
            (std::vector<std::u16string>{u"Halloway, Brenna: 100", u"Pendergast, Rowan: 200",
                                         u"Marchetti, Luca: "}));
  EXPECT_EQ(rig.Reconciled(), (std::vector<std::u16string>{u"11", u"12", u"21"}));
  EXPECT_EQ(rig.MatchTexts.back(), u"Names matched : 2");
  EXPECT_TRUE(rig.Login.Texts().MatchStatusVisible);
  EXPECT_EQ(rig.Messages.Messages,
            (std::vector<Message>{{TMessageKind::Information, u"Reconciliation finished.", false}}));

  // A second pass changes nothing and counts no name: its own count, 0,
  // not the first pass's.
  rig.MatchTexts.clear();
  rig.Reconcile.DoReconcile();
  EXPECT_EQ(rig.Reconciled(), (std::vector<std::u16string>{u"11", u"12", u"21"}));
  EXPECT_EQ(rig.MatchTexts, std::vector<std::u16string>{u"Names matched : 0"});
  EXPECT_TRUE(rig.Login.Texts().MatchStatusVisible);

  // Clearing: only after Yes; then every link field and flag is empty.
  rig.Messages.Answers = {false, true};
  rig.Reconcile.ClearReconciliationFieldsButtonClick();
  EXPECT_EQ(rig.Reconciled().size(), 3u);
  rig.Reconcile.ClearReconciliationFieldsButtonClick();
  EXPECT_EQ(rig.LocalLinks(),
            (std::vector<std::u16string>{u"Halloway Brenna: /", u"Halloway Tomas: /", u"Marchetti Luca: /",
                                         u"Marchetti Sofia: /", u"Pendergast Rowan: /"}));
  EXPECT_EQ(rig.FamilyLinks(), (std::vector<std::u16string>{u"Halloway, Brenna: ", u"Pendergast, Rowan: ",
                                                            u"Marchetti, Luca: "}));
  EXPECT_TRUE(rig.Reconciled().empty());
  EXPECT_EQ(rig.Login.Texts().MatchStatusLabel, u"eKrv/QVD links cleared.");
}

// "Clear eKorvane info" takes the count of the last pass away with the
// import; a pass over no imported person counts 0.
TEST(ReconcileTest, TheMatchCountDoesNotOutliveTheImport) {
  TReconcileRig rig;
  rig.Reconcile.DoReconcile();
  EXPECT_EQ(rig.Login.Texts().MatchStatusLabel, u"Names matched : 2");
  rig.Import.CleareKrvInfoButtonClick();
  EXPECT_FALSE(rig.Login.Texts().MatchStatusVisible);
  rig.Reconcile.DoReconcile();
  EXPECT_EQ(rig.Login.Texts().MatchStatusLabel, u"Names matched : 0");
  EXPECT_TRUE(rig.Login.Texts().MatchStatusVisible);
}

TEST(ReconcileTest, TheNonReconciledListPrintsTheUnlinkedPeopleWithTheirAddress) {
  TReconcileRig rig;
  rig.Reconcile.DoReconcile();
  // People with no family line are listed too, with an empty address: one
  // with no family id, one whose family no line of families.csv holds.
  rig.DM.QVDDatabase().Execute(
      u"INSERT INTO xIndividuals (xPersonID, xLastName, xFirstName, xIsReconciled) "
      u"VALUES (41, 'Nofam', 'Ned', False)");
  rig.DM.QVDDatabase().Execute(
      u"INSERT INTO xIndividuals (xPersonID, xLastName, xFirstName, xFamilyUnitID, xIsReconciled) "
      u"VALUES (42, 'Lostfam', 'Lea', 777, False)");
  const uikit::TReport report = rig.Reconcile.NonReconciledList(u"12/14/2026");
  // Brenna's namesake (19), Ada, Ned and Lea; Tomas (12) is linked by id.
  ASSERT_EQ(report.Bands().size(), 4u);
  const fs::path pdf = rig.Root.Folders().Root() / "list.pdf";
  uikit::RenderReportToPdf(report, pdf);
  const std::string text = test::PdfText(pdf);
  for (const char* expected : {"List of Non-Reconciled names in eKrv files as of 12/14/2026", "Name",
                               "Birth Date", "Address", "City, State, Zip", "Halloway, Brenna", "Quill, Ada",
                               "9 Oak", "Lyn WA", "Nofam, Ned", "Lostfam, Lea"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("Pendergast"), std::string::npos) << text;
}

// The list's date is the local date: late in the UTC day it is already the
// next day east of Greenwich, early in it still the day before in the west.
TEST(ReconcileTest, TheListIsDatedWithTheLocalDate) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  struct TCase {
    const char* Zone;  // POSIX form: the hours to add to local time for UTC
    int Hour;          // UTC, on 12/18/2016
    const char16_t* Date;
  };
  for (const TCase& c : {TCase{"EAST-14", 20, u"12/19/2016"}, TCase{"WEST+10", 3, u"12/17/2016"},
                         TCase{"UTC0", 12, u"12/18/2016"}}) {
    setenv("TZ", c.Zone, 1);
    tzset();
    const auto time = std::chrono::sys_days{std::chrono::year{2016} / 12 / 18} + std::chrono::hours{c.Hour};
    EXPECT_EQ(ReportDate(time), c.Date) << c.Zone;
  }
  if (saved != nullptr)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace cvl::app
