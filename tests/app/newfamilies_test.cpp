// The creation of local families from imported families, over a logged-in
// demo root whose import tables are filled directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/preferences.h"
#include "app/core/qvdfixdiffs.h"
#include "app/core/qvdnewfamilies.h"
#include "app/core/qvdreconcile.h"
#include "foundation/cvlutf.h"
#include "tests/app/importrig.h"
#include "tests/app/loggedin.h"

namespace cvl::app {
namespace {

class TNewFamilies : public test::TLoggedIn {
 public:
  TNewFamilies() : Create(DM, Login, Preferences, [] { return std::chrono::system_clock::now(); }) {}

  void AddFamily(const std::u16string& id, const std::u16string& name) {
    AddRow(DM.tbxFamilyInfo(), {{u"xFamilyUnitID", id},
                                {u"xFamilyName", name},
                                {u"xDefaultAddress", u"9 Elm Road"},
                                {u"xDefaultCity", u"Lyndale"},
                                {u"xMailCity", u"Mailtown"},
                                {u"xHomePhone", u"555-0100"}});
  }
  void AddPerson(const std::u16string& id, const std::u16string& family, const std::u16string& first,
                 const std::u16string& gender, const std::u16string& birth = u"",
                 const std::u16string& reconciled = u"False") {
    AddRow(DM.tbxIndivInfo(), {{u"xPersonID", id},
                               {u"xFamilyUnitID", family},
                               {u"xLastName", u"Quill"},
                               {u"xFirstName", first},
                               {u"xGender", gender},
                               {u"xBirthDate", birth},
                               {u"xMemberStatus", u"Active Member"},
                               {u"xIsReconciled", reconciled}});
  }
  int Count(const std::u16string& table) {
    return std::stoi(UTF16ToUTF8(Select(u"SELECT COUNT(*) FROM \"" + table + u"\"")));
  }
  std::u16string Person(const std::u16string& id, const std::u16string& field) {
    return Value(u"Individuals", u"xPersonID", id, field);
  }

  TLocalPrefsRecord Preferences;
  TeKrvCreateNewForQVD Create;
};

TEST(NewFamiliesTest, AnImportedFamilyBecomesALocalFamilyOnce) {
  TNewFamilies f;
  f.AddFamily(u"700", u"Quill, Ada");
  f.AddPerson(u"7001", u"700", u"Ada", u"F", u"1980-05-06");
  f.AddPerson(u"7002", u"700", u"Ben", u"U");
  const int families = f.Count(u"FamilyRecords");
  const int people = f.Count(u"Individuals");
  f.Create.Execute();
  ASSERT_EQ(f.Count(u"FamilyRecords"), families + 1);
  ASSERT_EQ(f.Count(u"Individuals"), people + 2);

  const std::u16string family = f.Value(u"FamilyRecords", u"xFamilyUnitID", u"700", u"Family ID Num");
  for (const auto& [field, value] :
       std::vector<std::pair<std::u16string, std::u16string>>{{u"Family Name", u"Quill, Ada"},
                                                              {u"resAddress1", u"9 Elm Road"},
                                                              {u"resCity", u"Lyndale"},
                                                              {u"mailCity", u"Mailtown"},
                                                              {u"Home Phone", u"555-0100"},
                                                              {u"Address for Directory", u"Residence"},
                                                              {u"Address Format", u"US/Canadian"},
                                                              {u"Member Household", u"True"},
                                                              {u"Track Address Changes", u"False"}})
    EXPECT_EQ(f.Value(u"FamilyRecords", u"xFamilyUnitID", u"700", field), value) << UTF16ToUTF8(field);
  EXPECT_NE(f.Value(u"FamilyRecords", u"xFamilyUnitID", u"700", u"Last Update"), u"");

  struct TCase {
    std::u16string Id, Field, Expected;
  };
  for (const TCase& c : std::vector<TCase>{{u"7001", u"Family ID Num", family},
                                           {u"7002", u"Family ID Num", family},
                                           {u"7001", u"Family Rank Order", u"1"},
                                           {u"7002", u"Family Rank Order", u"2"},
                                           {u"7001", u"Goes By", u"Ada"},
                                           {u"7001", u"Gender", u"Female"},
                                           {u"7002", u"Gender", u"Unknown"},  // the preferences' default
                                           {u"7002", u"Birth", u""},          // no date stays NULL
                                           {u"7001", u"Membership Status", u"Active Member"},
                                           {u"7001", u"Marital Status", u""},
                                           {u"7001", u"SS Dept", u"Unknown/Undefined"},
                                           {u"7001", u"Preferred Notification", u"None"},
                                           {u"7001", u"Other Phone Label", u"OtherPh"},
                                           {u"7001", u"EMail OK", u"True"},
                                           {u"7001", u"Retired", u"False"}})
    EXPECT_EQ(f.Person(c.Id, c.Field), c.Expected) << UTF16ToUTF8(c.Id + u" " + c.Field);
  EXPECT_NE(f.Person(u"7001", u"Birth"), u"");
  for (const char16_t* id : {u"7001", u"7002"})
    EXPECT_EQ(f.Value(u"xIndividuals", u"xPersonID", id, u"xIsReconciled"), u"True");

  f.Create.Execute();
  EXPECT_EQ(f.Count(u"FamilyRecords"), families + 1);
  EXPECT_EQ(f.Count(u"Individuals"), people + 2);
  EXPECT_EQ(f.Login.Texts().NameCountLabel, u"Families/Names : " + UTF8ToUTF16(std::to_string(families + 1)) +
                                                u"/" + UTF8ToUTF16(std::to_string(people + 2)));
}

TEST(NewFamiliesTest, LinkedMembersAreNotCreatedAgain) {
  TNewFamilies f;
  f.AddFamily(u"800", u"Quill, Cy");
  f.AddPerson(u"8001", u"800", u"Cy", u"M", u"", u"True");  // already reconciled
  f.AddPerson(u"8002", u"800", u"Rowan", u"M");             // its id links a local person
  f.AddPerson(u"8003", u"800", u"Dee", u"F");
  // Rowan's local family is linked to another imported family.
  f.Run(u"UPDATE \"Individuals\" SET \"xPersonID\" = 8002 WHERE \"First Name\" = 'Rowan'");
  f.Run(
      u"UPDATE \"FamilyRecords\" SET \"xFamilyUnitID\" = 200 WHERE \"Family ID Num\" = (SELECT \"Family ID "
      u"Num\" FROM \"Individuals\" WHERE \"First Name\" = 'Rowan')");
  const int people = f.Count(u"Individuals");
  f.Create.Execute();
  EXPECT_EQ(f.Count(u"Individuals"), people + 1);
  EXPECT_EQ(f.Person(u"8003", u"Family Rank Order"), u"1");
  EXPECT_EQ(f.Count(u"FamilyRecords"), 4);
  EXPECT_EQ(f.Value(u"Individuals", u"xPersonID", u"8002", u"First Name"), u"Rowan");
  EXPECT_THROW(f.Person(u"8001", u"First Name"), std::logic_error);
  EXPECT_EQ(f.Value(u"xIndividuals", u"xPersonID", u"8002", u"xIsReconciled"), u"True");
  // Rowan moved online: he stays in his local family, and is named.
  EXPECT_EQ(f.Create.Summary().Moved, (std::vector<std::u16string>{u"Rowan Quill 8002"}));
  EXPECT_EQ(
      MovedSummary(f.Create.Summary()),
      u"1 linked person moved online into another family and stays in the same family in QVD: Rowan Quill "
      u"8002. Move them by hand where needed.");
}

// A family is never made with nobody in it: a family whose only member is
// linked (she moved online into it) makes none.
TEST(NewFamiliesTest, AFamilyOfLinkedPeopleOnlyMakesNoEmptyLocalFamily) {
  TNewFamilies f;
  f.AddFamily(u"810", u"Quill, Rowan");
  f.AddPerson(u"8102", u"810", u"Rowan", u"M");
  f.Run(u"UPDATE \"Individuals\" SET \"xPersonID\" = 8102 WHERE \"First Name\" = 'Rowan'");
  f.Run(
      u"UPDATE \"FamilyRecords\" SET \"xFamilyUnitID\" = 200 WHERE \"Family ID Num\" = (SELECT \"Family ID "
      u"Num\" FROM \"Individuals\" WHERE \"First Name\" = 'Rowan')");
  const int families = f.Count(u"FamilyRecords");
  f.Create.Execute();
  EXPECT_EQ(f.Count(u"FamilyRecords"), families);
  EXPECT_EQ(f.Create.Summary().Moved.size(), 1u);
  EXPECT_EQ(f.Create.Summary().Families, 0);
}

// Break Link empties a local family's link while its other members stay
// linked: the copy gives the link back and makes no second family; a
// member without a local person there (a newcomer) is added only when the
// user says so.
TEST(NewFamiliesTest, AnImportedFamilyWhoseMembersAreLinkedGetsNoSecondLocalFamily) {
  TNewFamilies f;
  f.AddFamily(u"820", u"Quill, Luca");
  f.AddPerson(u"8201", u"820", u"Luca", u"M");
  f.AddPerson(u"8202", u"820", u"Newt", u"M");
  f.Run(u"UPDATE \"Individuals\" SET \"xPersonID\" = 8201 WHERE \"First Name\" = 'Luca'");
  const std::u16string home =
      f.Select(u"SELECT \"Family ID Num\" FROM \"Individuals\" WHERE \"First Name\" = 'Luca'");
  const int families = f.Count(u"FamilyRecords");
  const int people = f.Count(u"Individuals");
  std::vector<int32_t> asked;
  f.Create.AskAddNewcomers = [&](int32_t count) {
    asked.push_back(count);
    return false;
  };
  f.Create.Execute();
  EXPECT_EQ(asked, (std::vector<int32_t>{1}));
  EXPECT_EQ(f.Count(u"FamilyRecords"), families);
  EXPECT_EQ(f.Count(u"Individuals"), people);
  EXPECT_EQ(f.Value(u"FamilyRecords", u"Family ID Num", home, u"xFamilyUnitID"), u"820");

  f.Create.AskAddNewcomers = [&](int32_t count) {
    asked.push_back(count);
    return true;
  };
  f.Create.Execute();
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(f.Count(u"FamilyRecords"), families);
  EXPECT_EQ(f.Count(u"Individuals"), people + 1);
  EXPECT_EQ(f.Person(u"8202", u"Family ID Num"), home);
  EXPECT_EQ(f.Create.Summary().NewcomersAdded, 1);
  // Nothing is left to add.
  f.Create.Execute();
  EXPECT_EQ(asked.size(), 2u);
}

// A family and its members are copied in one transaction: a member that
// cannot be stored leaves neither the family nor its other members, and
// the next copy makes the family whole.
TEST(NewFamiliesTest, AFamilyIsCopiedWholeOrNotAtAll) {
  TNewFamilies f;
  f.AddFamily(u"830", u"Quill, Ida");
  f.AddPerson(u"8301", u"830", u"Ida", u"F");
  f.AddPerson(u"8302", u"830", u"Ida", u"F");
  const auto alter = [&](const std::u16string& sql) {
    f.DM.tbIndivInfo().Close();
    f.Run(sql);
    f.DM.tbIndivInfo().Open();
  };
  alter(u"ALTER TABLE \"Individuals\" ADD CONSTRAINT \"One Ida\" UNIQUE (\"First Name\")");
  const int families = f.Count(u"FamilyRecords");
  const int people = f.Count(u"Individuals");
  EXPECT_ANY_THROW(f.Create.Execute());
  EXPECT_EQ(f.Count(u"FamilyRecords"), families);
  EXPECT_EQ(f.Count(u"Individuals"), people);
  EXPECT_EQ(f.Value(u"xIndividuals", u"xPersonID", u"8301", u"xIsReconciled"), u"False");
  alter(u"ALTER TABLE \"Individuals\" DROP CONSTRAINT \"One Ida\"");
  f.DM.tbFamilyInfo().Refresh();
  f.DM.tbxIndivInfo().Refresh();
  f.Create.Execute();
  EXPECT_EQ(f.Count(u"FamilyRecords"), families + 1);
  EXPECT_EQ(f.Count(u"Individuals"), people + 2);
}

// An import table filled before repeated ids were refused: Chloe and Ana
// share an id. A link through it cannot tell them apart, so no step takes
// one for the other: the copy creates and marks neither (Ana was dropped
// and marked), the reconciliation links and marks neither once a local
// person holds the id (Ana was marked), and fixing differences changes
// nothing of that local person from either (Ana's name and birth date
// overwrote Chloe's).
TEST(NewFamiliesTest, PeopleWhoShareAnImportedIdAreNeitherDroppedNorOverwritten) {
  TNewFamilies f;
  f.AddFamily(u"700", u"Quill, Ben");
  f.AddPerson(u"7001", u"700", u"Chloe", u"F", u"1978-04-28");
  f.AddPerson(u"7002", u"700", u"Ben", u"M");
  f.AddPerson(u"7001", u"700", u"Ana", u"F", u"2012-09-10");
  const auto count = [&](const std::u16string& where) { return f.Select(u"SELECT COUNT(*) FROM " + where); };
  const std::u16string marked = u"\"xIndividuals\" WHERE \"xIsReconciled\" = True AND \"xPersonID\" = ";
  f.Create.Execute();
  EXPECT_EQ(f.Person(u"7002", u"First Name"), u"Ben");
  EXPECT_EQ(count(u"\"Individuals\" WHERE \"xPersonID\" = 7001"), u"0");
  EXPECT_EQ(count(marked + u"7001"), u"0");
  EXPECT_EQ(count(marked + u"7002"), u"1");

  // A local Chloe that an earlier version linked to the id.
  const std::u16string family = f.Value(u"FamilyRecords", u"xFamilyUnitID", u"700", u"Family ID Num");
  f.Run(
      u"INSERT INTO \"Individuals\" (\"Family ID Num\", \"xPersonID\", \"xFamilyUnitID\", \"Last Name\", "
      u"\"First Name\", \"Birth\") VALUES (" +
      family + u", 7001, 700, 'Quill', 'Chloe', DATE '1978-04-28')");
  TQVDReconcile reconcile(f.DM, f.Login, f.Messages);
  reconcile.DoReconcile();
  EXPECT_EQ(count(marked + u"7001"), u"0");
  EXPECT_EQ(f.Login.Texts().MatchStatusLabel, u"Names matched : 0");

  TeKrvFixDifferences fix(f.DM, f.State);
  fix.FormCreate();
  fix.FormShow();  // Quill, Ana: the first by last and first name
  for (const char16_t* first : {u"Ana", u"Ben", u"Chloe"}) {
    SCOPED_TRACE(UTF16ToUTF8(first));
    ASSERT_EQ(f.DM.tbxIndivInfo().FieldByName(u"xFirstName").AsString(), first);
    const bool own = std::u16string_view(first) == u"Ben";
    EXPECT_EQ(fix.MoveButtonsEnabled(), own);
    EXPECT_EQ(fix.LocalPersonEditable(), own);
    if (!own) {
      EXPECT_EQ(f.DM.tbIndivInfo().FieldByName(u"First Name").AsString(), u"Chloe");  // shown, not taken
      fix.MoveButtonClick(TMoveButton::FirstName);
      fix.MoveButtonClick(TMoveButton::Birth);
    }
    f.DM.tbxIndivInfo().Next();
  }
  fix.FormClose();
  EXPECT_EQ(f.Person(u"7001", u"First Name"), u"Chloe");
  EXPECT_EQ(f.Person(u"7001", u"Birth"), u"1978-04-28");
}

// A person whose export gives no membership date (or its sentinel) gets no
// Baptism; a row that an earlier import stored with the zero date neither.
TEST(NewFamiliesTest, NoMembershipDateGivesNoBaptism) {
  test::TImportRig rig;
  rig.Messages.Answers = {false};
  rig.LoadFolder(rig.Root.Folders().Root() / kSampleExportFolder);
  test::TLoggedIn::AddRow(rig.DM.tbxFamilyInfo(),
                          {{u"xFamilyUnitID", u"990"}, {u"xFamilyName", u"Old, Import"}});
  test::TLoggedIn::AddRow(rig.DM.tbxIndivInfo(), {{u"xPersonID", u"9901"},
                                                  {u"xFamilyUnitID", u"990"},
                                                  {u"xLastName", u"Old"},
                                                  {u"xFirstName", u"Import"},
                                                  {u"xMembershipDate", u"1899-12-30"}});
  TLocalPrefsRecord preferences;
  TeKrvCreateNewForQVD create(rig.DM, rig.Login, preferences,
                              [] { return std::chrono::system_clock::now(); });
  create.Execute();
  for (const auto& [id, baptism] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"5101", u"2005-09-11"},  // the export's date
           {u"5103", u""},            // 1800-01-01
           {u"5501", u""},            // empty
           {u"9901", u""}})           // the zero date stored earlier
    EXPECT_EQ(test::TLoggedIn::Value(u"Individuals", u"xPersonID", id, u"Baptism"), baptism)
        << UTF16ToUTF8(id);
  EXPECT_EQ(
      test::TLoggedIn::Select(u"SELECT COUNT(*) FROM \"Individuals\" WHERE \"Baptism\" = DATE '1899-12-30'"),
      u"0");
}

TEST(NewFamiliesTest, TheProgressMovesEveryTenFamilies) {
  TNewFamilies f;
  for (int i = 1; i <= 25; ++i) f.AddFamily(UTF8ToUTF16(std::to_string(900 + i)), u"Family");
  std::vector<int32_t> positions;
  f.Create.OnProgress = [&] { positions.push_back(f.Create.ProgBar().Position); };
  f.Create.Execute();
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 10, 20, 25}));
  EXPECT_EQ(f.Create.ProgBar().Max, 25);
  // Families with nobody to create make no local family.
  EXPECT_EQ(f.Count(u"FamilyRecords"), 3);
}

}  // namespace
}  // namespace cvl::app
