// The confirm dialog's links by hand and the local find-person dialog's
// orders, with scripted dialogs over a demo root.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/preferences.h"
#include "app/core/qvdconfirm.h"
#include "app/core/qvdfindperson.h"
#include "app/core/qvdfixdiffs.h"
#include "app/core/qvdreconcile.h"
#include "app/uikit/report.h"
#include "components/cvldatabase.h"
#include "foundation/cvlutf.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;

const std::string kPeople =
    test::CsvHeader(31) + "\n" +
    test::CsvLine(31, {{1, "11"}, {2, "Halloway"}, {3, "Brenna"}, {10, "100"}, {18, "Member"}}) + "\n" +
    test::CsvLine(31, {{1, "21"}, {2, "Pendergast"}, {3, "Rowan"}, {10, "200"}, {18, "Member"}}) + "\n" +
    test::CsvLine(31, {{1, "31"}, {2, "Quill"}, {3, "Ada"}, {10, "300"}, {18, "Member"}}) + "\n";
const std::string kFamilies = test::CsvHeader(46) + "\n" + test::CsvLine(46, {{1, "100"}, {2, "11"}}) + "\n" +
                              test::CsvLine(46, {{1, "200"}, {2, "21"}}) + "\n" +
                              test::CsvLine(46, {{1, "300"}, {2, "31"}}) + "\n";

class TScriptedConfirmDialogs : public TConfirmDialogs {
 public:
  std::optional<int32_t> FindPerson() override {
    BusyWhenAsked.push_back(Busy.On);
    if (People.empty()) throw std::logic_error("unexpected find-person dialog");
    const std::optional<int32_t> chosen = People.front();
    People.pop_front();
    return chosen;
  }
  int32_t FindImportedPerson(TCVLTable& table, int32_t start) override {
    BusyWhenAsked.push_back(Busy.On);
    Starts.push_back(start);
    Shown.push_back(table.RecordCount());
    // Chooses the last row of the list.
    table.Last();
    return table.FieldByName(u"xIndiv ID Num").AsInteger();
  }
  void ShowReport(const uikit::TReport& report) override { Reports.push_back(report.Bands().size()); }

  std::deque<std::optional<int32_t>> People;  ///< Indiv ID Num, none: Cancel
  std::vector<int32_t> Starts;
  std::vector<int64_t> Shown;  ///< the rows the import-side dialog listed
  std::vector<size_t> Reports;
  /// The busy sign the controllers are given, and whether it showed when
  /// each find dialog was asked for (while it reads its list).
  uikit::TScriptedBusyService Busy;
  std::vector<bool> BusyWhenAsked;
};

class TConfirmRig : public test::TImportRig {
 public:
  TConfirmRig() : Reconcile(DM, Login, Messages), Confirm(DM, State, Reconcile, Dialogs) {
    const fs::path folder = Root.Folders().Root() / "export";
    test::WriteFile(folder / "people.csv", kPeople);
    test::WriteFile(folder / "families.csv", kFamilies);
    Messages.Answers = {true};
    Import.OnReconcile = [this] { Reconcile.DoReconcile(); };
    LoadFolder(folder);
  }
  // Moves the confirm dialog to the imported person Id.
  void GoTo(int32_t id) { ASSERT_TRUE(DM.tbxIndivInfo().Locate(u"xPersonID", db::TVariant(id), 0)); }
  // The local person shown beside the imported one: "Last First", or "".
  std::u16string Shown() {
    TCVLTable& people = DM.tbIndivInfo();
    if (people.IsEmpty()) return u"";
    return people.FieldByName(u"Last Name").AsString() + u" " + people.FieldByName(u"First Name").AsString();
  }
  // A local person's "xPersonID/xFamilyUnitID" and its family's link.
  std::u16string LinkOf(int32_t indivId) {
    TCVLTable people;
    NameMainTable(people, u"Individuals", u"Indiv ID Num Order");
    people.Open();
    EXPECT_TRUE(people.FindKey({db::TVariant(indivId)}));
    const std::u16string link =
        people.FieldByName(u"xPersonID").AsString() + u"/" + people.FieldByName(u"xFamilyUnitID").AsString();
    const db::TVariant family = people.FieldByName(u"Family ID Num").Value();
    people.Close();
    TCVLTable families;
    NameMainTable(families, u"FamilyRecords", u"Family ID Num Order");
    families.Open();
    EXPECT_TRUE(families.FindKey({family}));
    return link + u" family " + families.FieldByName(u"xFamilyUnitID").AsString();
  }
  bool Reconciled() { return DM.tbxIndivInfo().FieldByName(u"xIsReconciled").AsBoolean(); }
  // Answers the confirm dialog's questions with Answers, in order; the
  // questions asked.
  const std::vector<std::u16string>& Answer(std::deque<bool> answers) {
    Answers = std::move(answers);
    Confirm.Ask = [this](const std::u16string& question) {
      Asked.push_back(question);
      if (Answers.empty()) throw std::logic_error("unexpected question");
      const bool answer = Answers.front();
      Answers.pop_front();
      return answer;
    };
    return Asked;
  }

  TQVDReconcile Reconcile;
  TScriptedConfirmDialogs Dialogs;
  TeKrvConfirm Confirm;
  std::deque<bool> Answers;
  std::vector<std::u16string> Asked;
};

// Local people: Brenna, Tomas (family 1), Rowan (2), Luca, Sofia (3).
TEST(ConfirmTest, ALinkByHandReplacesTheOldOneOnlyWhenAPersonWasChosen) {
  TConfirmRig rig;
  const int32_t rowan = rig.IndivIdOf(u"Pendergast", u"Rowan");
  const int32_t luca = rig.IndivIdOf(u"Marchetti", u"Luca");
  rig.Confirm.FormCreate();
  rig.Confirm.FormShow();
  EXPECT_EQ(rig.State.ModuleState, kModuleConfirm);
  EXPECT_EQ(rig.Shown(), u"Halloway Brenna");  // the first imported person, linked by name
  EXPECT_TRUE(rig.Confirm.BreakLinkEnabled());

  // Cancel keeps the link.
  rig.GoTo(21);
  EXPECT_EQ(rig.Shown(), u"Pendergast Rowan");
  rig.Dialogs.People = {std::nullopt};
  rig.Confirm.FindQVDPersonButtonClick();
  EXPECT_EQ(rig.LinkOf(rowan), u"21/200 family 200");
  EXPECT_TRUE(rig.Reconciled());

  // Choosing Luca moves the link: Rowan and his family keep nothing.
  rig.Dialogs.People = {luca};
  rig.Confirm.FindQVDPersonButtonClick();
  EXPECT_EQ(rig.LinkOf(rowan), u"/ family ");
  EXPECT_EQ(rig.LinkOf(luca), u"21/200 family 200");
  EXPECT_EQ(rig.Shown(), u"Marchetti Luca");
  EXPECT_TRUE(rig.Reconciled());
  EXPECT_TRUE(rig.Confirm.BreakLinkEnabled());

  // Breaking the link empties both sides.
  rig.Confirm.BreakLinkButtonClick();
  EXPECT_EQ(rig.LinkOf(luca), u"/ family ");
  EXPECT_FALSE(rig.Reconciled());
  EXPECT_FALSE(rig.Confirm.BreakLinkEnabled());
  EXPECT_EQ(rig.Shown(), u"");

  // Only the people without a link: Rowan (21) and Ada (31); the
  // import-side dialog lists the same and its choice becomes current.
  rig.Confirm.ShowNonRecNamesOnlyChange(true);
  EXPECT_EQ(rig.DM.tbxIndivInfo().RecordCount(), 2);
  rig.Confirm.FindeKrvPersonButtonClick();
  EXPECT_EQ(rig.Dialogs.Shown, std::vector<int64_t>{2});
  EXPECT_EQ(rig.DM.tbxIndivInfo().FieldByName(u"xLastName").AsString(), u"Quill");
  rig.Confirm.PrintListButtonClick();
  EXPECT_EQ(rig.Dialogs.Reports, std::vector<size_t>{2});

  rig.Confirm.FormClose();
  EXPECT_EQ(rig.State.ModuleState, kModuleMainWindow);
  EXPECT_EQ(rig.DM.tbxIndivInfo().RecordCount(), 3);
  EXPECT_EQ(rig.DM.tbIndivInfo().RecordCount(), 5);
}

// A local person linked to another imported person is taken only after a
// question; the other imported person is then unreconciled, and a family
// whose other members are linked keeps its link (households never cross).
TEST(ConfirmTest, ALinkHeldByAnotherImportedPersonMovesOnlyWhenTheUserSaysSo) {
  TConfirmRig rig;
  const int32_t brenna = rig.IndivIdOf(u"Halloway", u"Brenna");
  rig.DM.QVDDatabase().Execute(
      u"UPDATE \"Individuals\" SET \"xPersonID\" = 12, \"xFamilyUnitID\" = 100 WHERE \"First Name\" = "
      u"'Tomas'");
  const std::vector<std::u16string>& asked = rig.Answer({false, true});
  rig.Confirm.FormCreate();
  rig.Confirm.FormShow();
  rig.GoTo(31);  // Ada, not linked
  ASSERT_FALSE(rig.Reconciled());
  rig.Dialogs.People = {brenna, brenna};
  rig.Confirm.FindQVDPersonButtonClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(
      asked[0],
      u"Brenna Halloway in QVD is linked to Brenna Halloway (11). Link Brenna Halloway to Ada Quill (31) "
      u"instead? Brenna Halloway (11) will then be unreconciled. (yes/no)");
  EXPECT_EQ(rig.LinkOf(brenna), u"11/100 family 100");
  EXPECT_FALSE(rig.Reconciled());

  rig.Confirm.FindQVDPersonButtonClick();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(rig.LinkOf(brenna), u"31/300 family 100");  // Tomas keeps the family on 100
  EXPECT_TRUE(rig.Reconciled());
  EXPECT_EQ(test::TLoggedIn::Value(u"xIndividuals", u"xPersonID", u"11", u"xIsReconciled"), u"False");
  EXPECT_EQ(test::TLoggedIn::Value(u"xIndividuals", u"xPersonID", u"31", u"xIsReconciled"), u"True");
  rig.Confirm.FormClose();
}

// Break Link empties the shown family's link while its other members stay
// linked: it says so first.
TEST(ConfirmTest, BreakLinkSaysThatTheFamilysLinkGoesToo) {
  TConfirmRig rig;
  const int32_t brenna = rig.IndivIdOf(u"Halloway", u"Brenna");
  rig.DM.QVDDatabase().Execute(
      u"UPDATE \"Individuals\" SET \"xPersonID\" = 12, \"xFamilyUnitID\" = 100 WHERE \"First Name\" = "
      u"'Tomas'");
  const std::vector<std::u16string>& asked = rig.Answer({false, true});
  rig.Confirm.FormCreate();
  rig.Confirm.FormShow();
  rig.GoTo(11);
  rig.Confirm.BreakLinkButtonClick();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(
      asked[0].find(u"Break Link also empties the link of the QVD family \"Halloway, Brenna\", whose other "
                    u"member stays linked."),
      std::u16string::npos)
      << UTF16ToUTF8(asked[0]);
  EXPECT_EQ(rig.LinkOf(brenna), u"11/100 family 100");
  rig.Confirm.BreakLinkButtonClick();
  EXPECT_EQ(rig.LinkOf(brenna), u"/ family ");
  EXPECT_FALSE(rig.Reconciled());
  rig.Confirm.FormClose();
}

TEST(ConfirmTest, TheFindPersonOrderIsSavedAtOnceAndTheCurrentRowHandedBack) {
  TConfirmRig rig;
  TLocalPreferences preferences(rig.Root.Folders().Root());
  preferences.ReadLocalPrefs();
  TFindPerson find(preferences, rig.State);
  find.FormCreate();
  EXPECT_EQ(find.ComboIndex(), 1);  // the default: Last Name & Goes By
  find.IndexOrderComboChange(2);
  EXPECT_EQ(find.Columns(), (std::vector<TFindPerson::TColumn>{
                                {u"First Name", 130}, {u"Last Name", 130}, {u"Title", 70}, {u"Suffix", 53}}));
  // A restart reads the order back.
  TLocalPreferences again(rig.Root.Folders().Root());
  again.ReadLocalPrefs();
  EXPECT_EQ(again.LocalPrefsRec.fpFirstName, tfpFirstNameOption::UseFirstNameFirst);

  find.tbIndiv().Open();
  find.FormActivate();
  EXPECT_EQ(rig.State.ModuleState, kModuleFindPerson);
  find.Search(u"Lu");
  find.FormClose();
  EXPECT_EQ(find.Chosen().IndivIdNum, rig.IndivIdOf(u"Marchetti", u"Luca"));
  const int32_t lucasFamily = find.Chosen().FamilyIdNum;
  EXPECT_NE(lucasFamily, 0);
  EXPECT_EQ(find.Chosen().FamilyRankOrder, 1);
  find.IndexOrderComboChange(3);  // Goes By & Last Name
  find.Search(u"Sof");
  find.FormClose();
  EXPECT_EQ(find.Chosen().IndivIdNum, rig.IndivIdOf(u"Marchetti", u"Sofia"));
  EXPECT_EQ(find.Chosen().FamilyIdNum, lucasFamily);
  EXPECT_EQ(find.Chosen().FamilyRankOrder, 2);
  find.tbIndiv().Close();
}

// Each find button shows the busy sign from its click while the dialog
// reads its list, and takes it away afterwards, also when it fails.
TEST(ConfirmTest, TheFindButtonsShowTheBusySignWhileTheirDialogReads) {
  TConfirmRig rig;
  rig.Confirm.Busy = &rig.Dialogs.Busy;
  rig.Confirm.FormCreate();
  rig.Confirm.FormShow();
  TeKrvFixDifferences fix(rig.DM, rig.State);
  fix.Busy = &rig.Dialogs.Busy;
  fix.FindImportedPerson = [&](TCVLTable& table, int32_t start) {
    return rig.Dialogs.FindImportedPerson(table, start);
  };
  const struct {
    const char* Button;
    std::function<void()> Click;
  } buttons[] = {
      {"Find person in QVD file", [&] { rig.Confirm.FindQVDPersonButtonClick(); }},
      {"Find person in eKorvane file", [&] { rig.Confirm.FindeKrvPersonButtonClick(); }},
      {"Fix differences: Find person in eKorvane file", [&] { fix.FindPersonButtonClick(); }},
  };
  for (const auto& button : buttons) {
    SCOPED_TRACE(button.Button);
    rig.Dialogs.BusyWhenAsked.clear();
    rig.Dialogs.People = {std::nullopt};
    button.Click();
    EXPECT_EQ(rig.Dialogs.BusyWhenAsked, std::vector<bool>{true});
    EXPECT_FALSE(rig.Dialogs.Busy.On);
  }
  EXPECT_EQ(rig.Dialogs.Busy.Begins, 3);
  // A dialog that fails (People empty) leaves no busy sign behind.
  rig.Dialogs.People.clear();
  EXPECT_THROW(rig.Confirm.FindQVDPersonButtonClick(), std::logic_error);
  EXPECT_FALSE(rig.Dialogs.Busy.On);
}

}  // namespace
}  // namespace cvl::app
