// Data sources and data links: events reaching links, disabled controls,
// master/detail links and circular links.
#include "components/framework/dblinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/components/framework/framework_support.h"
#include "tests/components/framework/memdataset.h"

namespace cvl::db {
namespace {

using test::TMemDataSet;

// Checks how a dataset's events travel through a TDataSource to the links attached to it, using
// small in-memory datasets. MakeDataSet returns a closed dataset, so a test can attach sources and
// links first and then see what Open itself reports. RecordingLink, the callbacks of a source and
// DetailDataSet append what they hear to vectors, and the tests compare content and order,
// clearing the vectors between steps. The last test covers link chains that would lead back to
// their own start.
std::unique_ptr<TMemDataSet> MakeDataSet(int32_t rows) {
  auto dataSet = std::make_unique<TMemDataSet>();
  dataSet->AddColumn(u"id", TFieldType::ftInteger);
  dataSet->AddColumn(u"name", TFieldType::ftWideString, 20);
  // The digit is a single character, '0' + i, so the names are readable for 1 to 9 rows; a tenth
  // row would be named "n:".
  for (int32_t i = 1; i <= rows; ++i)
    dataSet->AddRow({i, u"n" + std::u16string(1, static_cast<char16_t>(u'0' + i))});
  return dataSet;
}

// A link that writes down what it is told.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> Events;

 protected:
  void ActiveChanged() override { Events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Events.push_back("changed"); }
  void DataSetScrolled(int32_t) override { Events.push_back("scrolled"); }
  void EditingChanged() override { Events.push_back(Editing() ? "editing" : "not editing"); }
  // A null field stands for the record as a whole and is logged as plain "record".
  void RecordChanged(TField* field) override {
    Events.push_back(field ? "record " + std::string(field->FieldName().begin(), field->FieldName().end())
                           : "record");
  }
  void UpdateData() override { Events.push_back("update"); }
};

TEST(DataLinkTest, LinksHearMovesAndChanges) {
  auto ds = MakeDataSet(3);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  ds->Open();
  ASSERT_TRUE(link.Active());
  link.Events.clear();

  ds->Next();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"scrolled"}));
  link.Events.clear();

  ds->Edit();
  ds->FieldByName(u"name").SetAsString(u"x");
  ds->Post();
  // Edit gives "editing" and a "record" without a field, the assignment gives "record name", and
  // Post gives the last three. "update" must precede "not editing", as a link can write its
  // pending edits only while the dataset still accepts them.
  EXPECT_EQ(link.Events, (std::vector<std::string>{"editing", "record", "record name", "update",
                                                   "not editing", "changed"}));
  link.Events.clear();

  // Disabling nests: two calls need two EnableControls. The first one releases nothing, so only
  // "update" is logged; the second sends one "changed" in place of the separate scroll, edit and
  // post events.
  ds->DisableControls();
  ds->DisableControls();
  ds->Next();
  ds->Edit();
  ds->FieldByName(u"name").SetAsString(u"y");
  ds->Post();  // the link still writes its pending edits
  ds->EnableControls();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"update"}));
  ds->EnableControls();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"update", "changed"}));
  EXPECT_EQ(ds->Rows[2].Values[1], TVariant(u"y"));
  link.Events.clear();

  // Disabled controls over an open and a close report the state at the end.
  ds->DisableControls();
  ds->Close();
  ds->EnableControls();
  EXPECT_EQ(link.Events, (std::vector<std::string>{"inactive"}));
}

TEST(DataLinkTest, SourcesReportStateAndData) {
  auto ds = MakeDataSet(2);
  TDataSource source;
  std::vector<TDataSetState> states;
  std::vector<std::u16string> changes;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  source.OnDataChange = [&](TDataSource&, TField* field) {
    changes.push_back(field ? field->FieldName() : u"-");
  };
  source.SetDataSet(ds.get());
  RecordingLink link;
  link.SetDataSource(&source);
  ds->Open();
  link.Edit();  // AutoEdit puts the dataset in edit state
  EXPECT_TRUE(link.Editing());
  ds->FieldByName(u"id").SetAsInteger(5);
  ds->Cancel();
  EXPECT_EQ(states, (std::vector<TDataSetState>{TDataSetState::dsBrowse, TDataSetState::dsEdit,
                                                TDataSetState::dsBrowse}));
  // One entry per step: Open, Edit, the assignment to id, Cancel. Only the assignment names a
  // field.
  EXPECT_EQ(changes, (std::vector<std::u16string>{u"-", u"-", u"id", u"-"}));

  // A disabled source looks inactive to its links while the dataset stays open: Next still moves
  // the cursor, but the link hears nothing of it.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), TDataSetState::dsInactive);
  link.Events.clear();
  ds->Next();
  EXPECT_TRUE(link.Events.empty());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());

  link.SetReadOnly(true);
  link.Edit();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);

  // A dataset destroyed under its source leaves the link inactive.
  ds.reset();
  EXPECT_EQ(source.DataSet(), nullptr);
  EXPECT_FALSE(link.Active());
}

// A detail dataset with a master link, as a dataset with ranges has one.
class DetailDataSet : public TMemDataSet {
 public:
  DetailDataSet() : MasterLink(this) {
    MasterLink.OnMasterChange = [this] {
      std::vector<TVariant> values;
      // Values are read at the moment of the notification, so each entry is a snapshot of the
      // master's record in link field order.
      for (TField* field : MasterLink.Fields()) values.push_back(field->Value());
      MasterValues.push_back(values);
    };
    MasterLink.OnMasterDisable = [this] { ++Disabled; };
  }
  TDataSource* GetDataSource() override { return MasterLink.DataSource(); }

  TMasterDataLink MasterLink;
  std::vector<std::vector<TVariant>> MasterValues;
  int Disabled = 0;
};

TEST(DataLinkTest, MovingAMasterTellsTheDetailItsFieldValues) {
  auto master = MakeDataSet(3);
  TDataSource masterSource;
  masterSource.SetDataSet(master.get());
  DetailDataSet detail;
  detail.AddColumn(u"x", TFieldType::ftInteger);
  detail.MasterLink.SetFieldNames(u"id;name");
  detail.MasterLink.SetDataSource(&masterSource);
  detail.Open();
  master->Open();
  master->Next();
  master->Edit();
  master->FieldByName(u"name").SetAsString(u"two");
  master->Post();
  master->Last();
  using Values = std::vector<TVariant>;
  // The six entries come from Open, Next, Edit, the assignment, Post and Last. Edit repeats {2,
  // n2} because it reports the whole record before a value has changed.
  EXPECT_EQ(detail.MasterValues,
            (std::vector<Values>{{1, u"n1"}, {2, u"n2"}, {2, u"n2"}, {2, u"two"}, {2, u"two"}, {3, u"n3"}}));
  detail.MasterValues.clear();

  // A change of another field of the master does not concern the detail.
  detail.MasterLink.SetFieldNames(u"id");
  master->Edit();
  // Edit also notifies the detail, so the list is emptied after it; what remains would come from
  // the assignment to name alone.
  detail.MasterValues.clear();
  master->FieldByName(u"name").SetAsString(u"three");
  EXPECT_TRUE(detail.MasterValues.empty());
  master->Cancel();

  master->Close();
  EXPECT_GE(detail.Disabled, 1);
}

TEST(DataLinkTest, CircularLinksAreRefused) {
  DetailDataSet a;
  DetailDataSet b;
  TDataSource sourceA;
  TDataSource sourceB;
  sourceA.SetDataSet(&a);
  sourceB.SetDataSet(&b);
  EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { a.MasterLink.SetDataSource(&sourceA); }),
            u"Circular datalinks are not allowed");
  b.MasterLink.SetDataSource(&sourceA);  // b follows a
  // b already follows a through sourceA, so attaching a to sourceB would close the loop a, b, a.
  // The refused call leaves a without a source.
  EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { a.MasterLink.SetDataSource(&sourceB); }),
            u"Circular datalinks are not allowed");
  EXPECT_EQ(a.MasterLink.DataSource(), nullptr);
  EXPECT_TRUE(sourceB.IsLinkedTo(&a));
  EXPECT_FALSE(sourceA.IsLinkedTo(&b));
  // A source may not show a dataset that follows the source itself.
  TDataSource sourceC;
  b.MasterLink.SetDataSource(&sourceC);
  EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { sourceC.SetDataSet(&b); }),
            u"Circular datalinks are not allowed");
}

}  // namespace
}  // namespace cvl::db
