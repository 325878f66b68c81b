// The dataset bound to a database by name and the table component, over a
// local and a remote session: the database held while a reason needs it,
// name rules, opening by schema and table name, index
// selection, key searches, the set-key state, ranges and master/detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dbconsts.h"
#include "components/framework/dberrors.h"
#include "components/framework/dblinks.h"
#include "components/framework/dbparams.h"
#include "remote_support.h"
#include "storage/cvldbmgr.h"

namespace cvl {
namespace {

// Returns an empty string when Action raises nothing, so comparing the result with u"" checks for
// success. Only Exception and its descendants are caught; anything else escapes and fails the
// test.
template <typename F>
std::u16string MessageOf(F&& Action) {
  try {
    Action();
  } catch (const Exception& E) {
    return E.GetMessage();
  }
  return {};
}

// In either mode, the fixture's session and database component over a
// database holding families and their people:
//   Families (Id PK, Name)            1 Ash, 2 Birch, 3 Cedar
//   People (Family, Id, Name; PK (Family, Id); index ByName on Name)
//     (1,1,Ann) (1,2,Bob) (2,1,Cid) (2,2,Dee) (2,3,Eve) (3,1,Fay)
class TableTest : public ::testing::TestWithParam<test::TSessionMode> {
 protected:
  // Both is a member and therefore already constructed when this runs. Eve, key (2,3), is inserted
  // before Cid (2,1) and Dee (2,2) so that a test expecting Cid, Dee, Eve checks key order and not
  // the order of insertion.
  void SetUp() override {
    for (const char16_t* sql : {
             u"CREATE TABLE Families (Id INTEGER, Name VARCHAR(20), PRIMARY KEY (Id))",
             u"CREATE TABLE People (Family INTEGER, Id INTEGER, Name VARCHAR(20), PRIMARY KEY (Family, Id))",
             u"CREATE INDEX ByName ON People (Name)",
             u"INSERT INTO Families VALUES (1, 'Ash')",
             u"INSERT INTO Families VALUES (2, 'Birch')",
             u"INSERT INTO Families VALUES (3, 'Cedar')",
             u"INSERT INTO People VALUES (1, 1, 'Ann')",
             u"INSERT INTO People VALUES (1, 2, 'Bob')",
             u"INSERT INTO People VALUES (2, 3, 'Eve')",
             u"INSERT INTO People VALUES (2, 1, 'Cid')",
             u"INSERT INTO People VALUES (2, 2, 'Dee')",
             u"INSERT INTO People VALUES (3, 1, 'Fay')",
         })
      Both.Execute(sql);
  }

  // A closed table component of the fixture's database component.
  std::unique_ptr<TCVLTable> Table(const std::u16string& TableName) {
    // Nothing is opened or looked up for the caller here, so a missing or empty table name raises
    // only when the test calls Open.
    auto table = std::make_unique<TCVLTable>();
    table->SetSessionName(Both.Session().GetSessionName());
    table->SetDatabaseName(test::TModeSession::kDatabaseName);
    table->SetTableName(TableName);
    return table;
  }

  // The values of Field in every row from the first on.
  static std::vector<std::u16string> Column(TCVLTable& Table, const std::u16string& Field) {
    std::vector<std::u16string> values;
    // The walk moves the table's own cursor and leaves it past the last row. A test that needs a
    // certain row afterwards has to position the table again.
    for (Table.First(); !Table.Eof(); Table.Next()) values.push_back(Table.FieldByName(Field).AsString());
    return values;
  }

  // As a fixture member it outlives the tables that a test body declares locally, so they are
  // destroyed while the session still exists.
  test::TModeSession Both{GetParam()};
};

using Names = std::vector<std::u16string>;

// ---- The dataset bound by name ----

TEST_P(TableTest, TheDatabaseIsHeldWhileAReasonNeedsIt) {
  auto table = Table(u"Families");
  // Setting the names alone takes no hold on the database; both the component and its handle stay
  // null until Open.
  EXPECT_EQ(table->GetDatabase(), nullptr);
  EXPECT_EQ(table->GetDBHandle(), nullptr);
  table->Open();
  TCVLDatabase* database = table->GetDatabase();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetSession(), &Both.Session());
  EXPECT_EQ(table->GetDBHandle(), database->GetHandle());
  // One open table counts once as a reference and once as a dataset, which gives the baseline for
  // the counts checked after closing.
  EXPECT_EQ(database->GetRefCount(), 1);
  EXPECT_EQ(database->DataSetCount(), 1);
  EXPECT_TRUE(table->GetDatabaseFlags().Contains(TCVLDatabaseFlag::dbfOpened));

  // A second reason keeps the database after the first one ends.
  EXPECT_FALSE(table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, true));
  // The return value is the flag's previous state: false on the first call, true here because the
  // flag is already set, and true once more when it is cleared below.
  EXPECT_TRUE(table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, true));
  table->Close();
  EXPECT_EQ(table->GetDatabase(), database);
  EXPECT_EQ(database->GetRefCount(), 1);
  // Clearing the last flag is what releases the database: the table's pointer becomes null, and
  // the reference and dataset counts both fall from 1 to 0.
  EXPECT_TRUE(table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, false));
  EXPECT_EQ(table->GetDatabase(), nullptr);
  EXPECT_EQ(database->GetRefCount(), 0);
  EXPECT_EQ(database->DataSetCount(), 0);
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
}

TEST_P(TableTest, AFailedOpenLetsGoOfTheDatabase) {
  auto table = Table(u"Missing");
  // Open has to take hold of the database before it can find out that the table is missing, so the
  // failure path must undo that hold as well as leave the table inactive.
  EXPECT_THROW(table->Open(), ECVLError);
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->GetDatabase(), nullptr);
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
  TCVLDatabase* tests = Both.Session().FindDatabase(test::TModeSession::kDatabaseName);
  // The session may have no such component left after the failure, so the count is checked only
  // when one is found.
  if (tests != nullptr) {
    EXPECT_EQ(tests->GetRefCount(), 0);
  }
}

TEST_P(TableTest, NamesChangeOnlyOnAClosedDatasetWithoutAHeldDatabase) {
  auto table = Table(u"Families");
  table->Open();
  // The same database name in other letters changes nothing.
  EXPECT_EQ(MessageOf([&] { table->SetDatabaseName(u"TESTDB"); }), u"");
  // A name that really differs is refused while the dataset is open, and the session name falls
  // under the same rule.
  EXPECT_EQ(MessageOf([&] { table->SetDatabaseName(u"Other"); }), db::SDataSetOpen);
  EXPECT_EQ(MessageOf([&] { table->SetSessionName(u"Other"); }), db::SDataSetOpen);
  table->Close();
  table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, true);
  // The table is closed now but still holds the database through dbfProvider, so the refusal comes
  // from the database check and carries another message than the two above.
  EXPECT_EQ(MessageOf([&] { table->SetDatabaseName(u"Other"); }),
            u"Cannot perform this operation on an open database");
  // A refused change must leave the old name in place.
  EXPECT_EQ(table->GetDatabaseName(), u"TestDB");
  table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, false);
  // With the last flag cleared nothing blocks the change any more.
  table->SetDatabaseName(u"Other");
  EXPECT_EQ(table->GetDatabaseName(), u"Other");
  // While loading a value is only stored.
  table->BeginLoading();
  table->SetDatabaseName(u"TestDB");
  table->EndLoading();
  EXPECT_EQ(table->GetDatabaseName(), u"TestDB");
}

TEST_P(TableTest, DBSessionIsTheHeldDatabasesElseTheNamedElseTheDefault) {
  auto table = Table(u"Families");
  // The table is still closed and holds no database, so the session is found by its name.
  EXPECT_EQ(&table->GetDBSession(), &Both.Session());
  table->SetSessionName(u"");
  EXPECT_EQ(&table->GetDBSession(), &DefaultSession());
  // A name that no session bears falls back to the default session, as the empty name does,
  // instead of raising.
  table->SetSessionName(u"NoSuchSession");
  EXPECT_EQ(&table->GetDBSession(), &DefaultSession());
  // The right name is put back before Open so that the table finds its database in the fixture's
  // session; from then on the held database supplies the answer.
  table->SetSessionName(Both.Session().GetSessionName());
  table->Open();
  EXPECT_EQ(&table->GetDBSession(), &Both.Session());
}

TEST_P(TableTest, ClosingTheDatabaseDisconnectsItsTables) {
  auto table = Table(u"Families");
  table->Open();
  TCVLDatabase* database = table->GetDatabase();
  ASSERT_NE(database, nullptr);
  // The close starts at the database here, and the table must follow by becoming inactive and
  // dropping its pointer without a call of its own.
  database->Close();
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->GetDatabase(), nullptr);
  // AutoOpenCursor without a cursor only lets go of the open reason.
  table->SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, true);
  // The flag was set by hand, so the table holds the database without being open, and the null
  // cursor must end that hold without raising.
  table->AutoOpenCursor(nullptr);
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
  // A closed dataset holding the database for another reason does not keep
  // the database from closing.
  table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, true);
  // The pointer is fetched again because the table let go of the database above and has just taken
  // hold of it anew.
  database = table->GetDatabase();
  ASSERT_NE(database, nullptr);
  database->Close();
  EXPECT_FALSE(database->Connected());
  table->SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, false);
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
}

// ---- Opening, walking and editing ----

TEST_P(TableTest, OpensByNameWalksAndEdits) {
  auto table = Table(u"Families");
  EXPECT_EQ(table->GetEngineVersion(), u"2.31 Build 11");
  table->Open();
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Ash", u"Birch", u"Cedar"}));
  // The key is the primary key Id, so this lands on Birch, and the edit that follows changes that
  // row to Beech.
  ASSERT_TRUE(table->FindKey({db::TVariant(2)}));
  table->Edit();
  table->FieldByName(u"Name").SetAsString(u"Beech");
  table->Post();
  table->Append();
  table->FieldByName(u"Id").SetAsInteger(4);
  table->FieldByName(u"Name").SetAsString(u"Dogwood");
  table->Post();
  // Three families from the fixture and the appended Dogwood make four.
  EXPECT_EQ(table->GetPhysicalRecordCount(), 4);
  table->Close();
  // Closing and opening again makes the check read stored rows instead of what the open cursor
  // still had at hand.
  table->Open();
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Ash", u"Beech", u"Cedar", u"Dogwood"}));
}

TEST_P(TableTest, ATableNameWithAFullStopNamesTheSchemaFirst) {
  // A table of the default schema named as a table of the Information schema.
  Both.Execute(u"CREATE TABLE Tables (Mine INTEGER)");
  // A name without a full stop is looked up in the default schema. The column Mine exists only in
  // the table created above, so finding it or not tells which of the two tables was opened.
  auto own = Table(u"Tables");
  own->Open();
  EXPECT_NE(own->FindField(u"Mine"), nullptr);
  auto information = Table(u"Information.Tables");
  information->Open();
  EXPECT_EQ(information->FindField(u"Mine"), nullptr);
  EXPECT_TRUE(information->Locate(u"Name", db::TVariant(u"People"), db::loCaseInsensitive));
  // The empty name passes SetTableName and is refused by Open.
  EXPECT_EQ(MessageOf([&] { Table(u"")->Open(); }), u"Missing table name");
}

// ---- Indexes ----

TEST_P(TableTest, IndexNameAndIndexFieldNamesChooseTheOrder) {
  auto table = Table(u"People");
  table->Open();
  // With no index chosen the primary key (Family, Id) gives the order. The names also happen to be
  // alphabetical in that order, so the later checks look at the index fields and not just at the
  // rows.
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Ann", u"Bob", u"Cid", u"Dee", u"Eve", u"Fay"}));
  table->SetIndexFieldNames(u"Name");
  EXPECT_EQ(table->GetIndexFieldNames(), u"Name");
  // The two properties exclude each other: choosing an index by its fields leaves the index name
  // empty, and choosing it by name further down empties the field list.
  EXPECT_EQ(table->GetIndexName(), u"");
  EXPECT_EQ(table->GetIndexFieldCount(), 1);
  EXPECT_EQ(table->GetIndexFields(0).FieldName(), u"Name");
  EXPECT_TRUE(table->FieldByName(u"Name").IsIndexField());
  EXPECT_FALSE(table->FieldByName(u"Id").IsIndexField());
  // An empty field list is the default order, not a fields index.
  table->SetIndexFieldNames(u"");
  EXPECT_EQ(table->GetIndexFieldNames(), u"");
  EXPECT_EQ(table->GetIndexName(), u"");
  // The default order is the two-field primary key. The Ids 1, 2, 1, 2, 3, 1 below show the rows
  // sorted by Family first and by Id within a family.
  EXPECT_EQ(table->GetIndexFieldCount(), 2);
  EXPECT_EQ(Column(*table, u"Id"), (Names{u"1", u"2", u"1", u"2", u"3", u"1"}));
  table->SetIndexName(u"ByName");
  EXPECT_EQ(table->GetIndexName(), u"ByName");
  EXPECT_EQ(table->GetIndexFieldNames(), u"");
  // Key values follow the active index, so with ByName a person's name is the key. Eve is row
  // (2,3), which gives Family 2.
  ASSERT_TRUE(table->FindKey({db::TVariant(u"Eve")}));
  EXPECT_EQ(table->FieldByName(u"Family").AsInteger(), 2);

  // Id is the second field of the primary key and no index starts with it, so there is nothing to
  // choose for that field alone.
  EXPECT_EQ(MessageOf([&] { table->SetIndexFieldNames(u"Id"); }), u"No index for fields 'Id'");
  // ByName has a single field, which makes 0 the only valid position.
  EXPECT_EQ(MessageOf([&] { table->GetIndexFields(1); }), db::SFieldIndexError);

  std::vector<std::u16string> names;
  table->GetIndexNames(names);
  // The two are the primary key's index and ByName. The primary one was given no name in CREATE
  // TABLE, so only ByName is looked for.
  EXPECT_EQ(names.size(), 2U);
  EXPECT_NE(std::find(names.begin(), names.end(), u"ByName"), names.end());
}

TEST_P(TableTest, IndexDefinitionsAreReadWithoutOpening) {
  auto table = Table(u"People");
  table->GetIndexDefs().Update();
  ASSERT_EQ(table->GetIndexDefs().Count(), 2);
  const db::TIndexDef* primary = nullptr;
  // The primary index is recognised by its option bit because the test does not rely on its name.
  for (int32_t i = 0; i < table->GetIndexDefs().Count(); ++i)
    if ((table->GetIndexDefs().Items(i).Options & db::ixPrimary) != 0)
      primary = &table->GetIndexDefs().Items(i);
  ASSERT_NE(primary, nullptr);
  // Several fields are listed in key order with a semicolon between them.
  EXPECT_EQ(primary->Fields, u"Family;Id");
  EXPECT_EQ(table->GetIndexDefs().Find(u"ByName").Fields, u"Name");
  EXPECT_FALSE(table->GetStoreDefs());
  table->FieldDefs().Update();
  EXPECT_EQ(table->FieldDefs().Count(), 3);
  // Both updates needed the database for a moment, and neither may leave a hold on the closed
  // table.
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
}

// ---- Keys ----

TEST_P(TableTest, FindKeyWithFewerValuesSearchesThatPrefix) {
  auto table = Table(u"People");
  table->Open();
  // A single value is compared with Family alone. Three rows match 2, and the search stops at the
  // first in key order, (2,1), which is Cid.
  ASSERT_TRUE(table->FindKey({db::TVariant(2)}));
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Cid");
  ASSERT_TRUE(table->FindKey({db::TVariant(2), db::TVariant(3)}));
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Eve");
  // Not found: the dataset stays where it was.
  EXPECT_FALSE(table->FindKey({db::TVariant(4)}));
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Eve");
  EXPECT_FALSE(table->FindKey({db::TVariant(2), db::TVariant(9)}));
  // Nearest: the first key at or after the values.
  table->FindNearest({db::TVariant(2), db::TVariant(9)});
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Fay");
}

TEST_P(TableTest, SetKeyAndGotoKeyThroughTheFields) {
  auto table = Table(u"People");
  table->Open();
  // In the set-key state the field assignments fill a key buffer instead of a row. GotoKey
  // searches with that buffer and returns the dataset to browsing.
  table->SetKey();
  EXPECT_EQ(table->State(), db::TDataSetState::dsSetKey);
  table->FieldByName(u"Family").SetAsInteger(3);
  table->FieldByName(u"Id").SetAsInteger(1);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Fay");
  table->SetKey();
  table->FieldByName(u"Family").SetAsInteger(1);
  // Only Family was given a value. The count of 1 keeps the empty Id out of the search, so the
  // first row of family 1, Ann, is found.
  table->SetKeyFieldCount(1);
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Ann");
}

TEST_P(TableTest, KeyFieldCountOutsideTheSetKeyStateRaises) {
  auto table = Table(u"People");
  table->Open();
  // The count belongs to the key buffer and cannot be reached while browsing; reading and writing
  // it raise the same message.
  EXPECT_EQ(MessageOf([&] { table->GetKeyFieldCount(); }), u"Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { table->SetKeyFieldCount(1); }), u"Dataset not in edit or insert mode");
}

TEST_P(TableTest, CancelInTheSetKeyStateRestoresTheKeyExactly) {
  auto table = Table(u"People");
  table->Open();
  table->SetKey();
  table->FieldByName(u"Family").SetAsInteger(2);
  table->SetKeyFieldCount(1);
  // Post in this state keeps the key and writes no row. The kept key, Family 2 with a field count
  // of 1, is what each Cancel below has to bring back.
  table->Post();
  // EditKey starts from the kept key and SetKey from a cleared one. Cancel must undo the changes
  // after either start.
  for (bool clear : {false, true}) {
    if (clear)
      table->SetKey();
    else
      table->EditKey();
    table->FieldByName(u"Family").SetAsInteger(3);
    table->FieldByName(u"Id").SetAsInteger(1);
    table->SetKeyFieldCount(2);
    table->Cancel();
    EXPECT_EQ(table->State(), db::TDataSetState::dsBrowse);
    // Opening the buffer again is how the test sees what Cancel restored. Family is 2 instead of
    // 3, Id is null instead of 1, the count is 1 instead of 2, and the modified mark is back as
    // well.
    table->EditKey();
    EXPECT_EQ(table->FieldByName(u"Family").AsInteger(), 2);
    EXPECT_TRUE(table->FieldByName(u"Id").IsNull());
    EXPECT_EQ(table->GetKeyFieldCount(), 1);
    EXPECT_TRUE(table->Modified());
    // Leaves the set-key state without a change, so the next round and the final GotoKey start
    // from the same kept key.
    table->Cancel();
  }
  // GotoKey also works from the browse state with the kept key. One field with the value 2 leads
  // to Cid.
  EXPECT_TRUE(table->GotoKey());
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Cid");
}

// ---- Ranges ----

TEST_P(TableTest, RangesLimitTheRowsAndAnUnchangedRangeIsNotAppliedAgain) {
  auto table = Table(u"People");
  table->Open();
  // Both ends give only Family, so the range takes in the whole of family 2 whatever the Id.
  table->SetRange({db::TVariant(2)}, {db::TVariant(2)});
  EXPECT_TRUE(table->GetRanged());
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Cid", u"Dee", u"Eve"}));
  // Dee is deliberately not the first row of the range. If the range were applied again the table
  // would jump to Cid, and the checks below would notice.
  table->First();
  table->Next();
  // The same range again reaches no cursor and stays on the row.
  table->ApplyRange();
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Dee");
  table->SetRange({db::TVariant(2)}, {db::TVariant(2)});
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Dee");
  // Another range is applied and goes to its first row.
  table->SetRangeStart();
  table->FieldByName(u"Family").SetAsInteger(1);
  // The start compares Family alone while the end uses both fields. From (1) to (2,1) the range
  // holds Ann, Bob and Cid, and leaves out Dee at (2,2).
  table->SetKeyFieldCount(1);
  table->SetRangeEnd();
  table->FieldByName(u"Family").SetAsInteger(2);
  table->FieldByName(u"Id").SetAsInteger(1);
  table->ApplyRange();
  EXPECT_EQ(table->FieldByName(u"Name").AsString(), u"Ann");
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Ann", u"Bob", u"Cid"}));
  table->CancelRange();
  EXPECT_FALSE(table->GetRanged());
  EXPECT_EQ(Column(*table, u"Name").size(), 6U);
  // Cancelled, the same range is handed to the cursor again.
  table->SetRange({db::TVariant(2)}, {db::TVariant(2)});
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Cid", u"Dee", u"Eve"}));
}

// ---- Master and detail ----

TEST_P(TableTest, ADetailShowsTheMastersRowsAndNewRowsStartWithItsValues) {
  auto families = Table(u"Families");
  // Declared between the two tables so that, when the test ends, the detail is destroyed first,
  // then the source, then the master.
  db::TDataSource source;
  source.SetDataSet(families.get());
  families->Open();
  auto people = Table(u"People");
  people->SetMasterSource(&source);
  // The name is that of the master's field. It is matched by place with the detail's index, so the
  // master's Id goes with Family, the first field of the primary key.
  people->SetMasterFields(u"Id");
  people->Open();
  EXPECT_EQ(Column(*people, u"Name"), (Names{u"Ann", u"Bob"}));
  // Only the master moves. The detail's range must follow from family 1 to family 2, and then to
  // family 3 with Last.
  families->Next();
  EXPECT_EQ(Column(*people, u"Name"), (Names{u"Cid", u"Dee", u"Eve"}));
  families->Last();
  EXPECT_EQ(Column(*people, u"Name"), (Names{u"Fay"}));

  people->Append();
  // The new row has taken Family from the master, so the test supplies only Id and Name. The key
  // (3,2) lies inside the current range, which is why Gus shows up beside Fay.
  EXPECT_EQ(people->FieldByName(u"Family").AsInteger(), 3);
  people->FieldByName(u"Id").SetAsInteger(2);
  people->FieldByName(u"Name").SetAsString(u"Gus");
  people->Post();
  EXPECT_EQ(Column(*people, u"Name"), (Names{u"Fay", u"Gus"}));

  std::vector<db::TField*> masterFields, detailFields;
  people->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1U);
  // Addresses are compared, so the list must hold the master's own field object and not merely one
  // of the same name.
  EXPECT_EQ(masterFields[0], &families->FieldByName(u"Id"));
  // The detail list covers the whole index, Family and Id, although only one master field is
  // linked. The pairs go by place, and Id here has no partner.
  ASSERT_EQ(detailFields.size(), 2U);
  EXPECT_EQ(detailFields[0], &people->FieldByName(u"Family"));

  // A detail cannot become its own master.
  db::TDataSource peopleSource;
  peopleSource.SetDataSet(people.get());
  EXPECT_EQ(MessageOf([&] { people->SetMasterSource(&peopleSource); }), db::SCircularDataLink);
  // The master closing lifts the range.
  families->Close();
  // All families are visible again: the six people of the fixture plus Gus.
  EXPECT_EQ(Column(*people, u"Name").size(), 7U);
  people->Close();
}

// ---- Positioning, cached updates and provider support ----

TEST_P(TableTest, GotoCurrentTakesTheOtherTablesRow) {
  auto first = Table(u"People");
  auto second = Table(u"People");
  first->Open();
  second->Open();
  ASSERT_TRUE(first->FindKey({db::TVariant(2), db::TVariant(2)}));
  // Each table has its own cursor, so finding Dee in the first did not move the second until this
  // call.
  second->GotoCurrent(*first);
  EXPECT_EQ(second->FieldByName(u"Name").AsString(), u"Dee");
  auto families = Table(u"Families");
  families->Open();
  // A position in People means nothing in Families, so two tables that differ are refused.
  EXPECT_EQ(MessageOf([&] { families->GotoCurrent(*first); }),
            u"Source and destination tables are incompatible");
}

// A remote cursor caches no updates yet.
using TableLocalTest = TableTest;

TEST_P(TableLocalTest, CachedUpdatesKeepTheRangeAndTheKeys) {
  auto table = Table(u"People");
  table->Open();
  table->SetRange({db::TVariant(2)}, {db::TVariant(2)});
  // The key is given family 3 while the range stands at family 2, so a mix-up of the two buffers
  // would show in the checks below.
  table->SetKey();
  table->FieldByName(u"Family").SetAsInteger(3);
  table->Post();
  table->BeginCachedUpdates();
  // The range is off while updates are cached. Cancelling them must put it back, together with its
  // rows and the separate search key.
  EXPECT_FALSE(table->GetRanged());
  table->CancelCachedUpdates();
  EXPECT_TRUE(table->GetRanged());
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Cid", u"Dee", u"Eve"}));
  table->EditKey();
  EXPECT_EQ(table->FieldByName(u"Family").AsInteger(), 3);
  table->Cancel();
}

TEST_P(TableTest, ProviderHooksAnswerFromTheTableAndItsIndexes) {
  Both.Execute(u"CREATE TABLE Codes (Code INTEGER, Label VARCHAR(10), CONSTRAINT ByCode UNIQUE (Code))");
  auto codes = Table(u"Codes");
  codes->Open();
  // Codes has no primary key, so the key fields and the default order both come from its unique
  // constraint.
  EXPECT_EQ(codes->PSGetKeyFields(), u"Code");
  std::unique_ptr<db::TIndexDef> order = codes->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Name, u"ByCode");

  auto table = Table(u"People");
  EXPECT_EQ(table->PSGetTableName(), u"People");
  // An empty command text must not wipe the table name.
  table->PSSetCommandText(u"");
  EXPECT_EQ(table->GetTableName(), u"People");
  table->SetIndexName(u"ByName");
  // The table is still closed. The index chosen by name takes precedence over the primary key as
  // the default order.
  order = table->PSGetDefaultOrder();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Fields, u"Name");

  // Goes back to the primary key, since the unnamed parameter below finds its field by its place
  // in the active index.
  table->SetIndexName(u"");
  db::TParams params;
  // A named parameter goes into its field, an unnamed one into the index
  // field at its place.
  params.CreateParam(db::TFieldType::ftInteger, u"Family", db::TParamType::ptInput).SetValue(db::TVariant(2));
  params.CreateParam(db::TFieldType::ftInteger, u"", db::TParamType::ptInput).SetValue(db::TVariant(3));
  // The second parameter stands at place 1 of (Family, Id) and so fills Id. The range becomes
  // (2,3), which is Eve alone, and the closed table is opened on the way.
  table->PSSetParams(params);
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(Column(*table, u"Name"), (Names{u"Eve"}));
  EXPECT_EQ(table->PSGetIndexDefs(db::ixPrimary).size(), 1U);
  // An empty list of parameters lifts the range.
  table->PSSetParams(db::TParams());
  EXPECT_FALSE(table->GetRanged());

  EXPECT_FALSE(table->PSInTransaction());
  table->PSStartTransaction();
  EXPECT_TRUE(table->PSInTransaction());
  table->First();
  table->Delete();
  // Passing false rolls back, so the deleted first row returns and six rows are counted after the
  // refresh. The transaction's hold on the database ends here too, leaving only the open reason.
  table->PSEndTransaction(false);
  EXPECT_FALSE(table->PSInTransaction());
  EXPECT_TRUE(table->GetDatabaseFlags() == TCVLDatabaseFlags{TCVLDatabaseFlag::dbfOpened});
  table->Refresh();
  EXPECT_EQ(Column(*table, u"Name").size(), 6U);
}

// The provider's statements run through the database component, which the
// table holds for the call only (an open table keeps its own hold).
TEST_P(TableTest, ProviderStatementsRunThroughTheDatabase) {
  auto table = Table(u"People");
  db::TParams params;
  db::TParam& family = params.CreateParam(db::TFieldType::ftUnknown, u"Family", db::TParamType::ptInput);
  family.SetValue(db::TVariant(2));
  // The type is reset after the value has been assigned. The ftInteger seen after the call must
  // therefore come from running the statement.
  family.SetDataType(db::TFieldType::ftUnknown);
  // Family 2 has three people, so three rows are changed; each name gets an exclamation mark that
  // the query further down reads back.
  EXPECT_EQ(
      table->PSExecuteStatement(u"UPDATE People SET Name = Name || '!' WHERE Family = :Family", &params), 3);
  EXPECT_EQ(family.DataType(), db::TFieldType::ftInteger);
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
  EXPECT_EQ(table->GetDatabase(), nullptr);

  table->Open();
  std::unique_ptr<db::TDataSet> result;
  // For a query the return value is the number of rows, and the rows themselves arrive as an open
  // dataset that the caller owns.
  EXPECT_EQ(table->PSExecuteStatement(u"SELECT Name FROM People WHERE Family = :Family ORDER BY Id", &params,
                                      &result),
            3);
  EXPECT_TRUE(table->GetDatabaseFlags() == TCVLDatabaseFlags{TCVLDatabaseFlag::dbfOpened});
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->Active());
  std::vector<std::u16string> names;
  for (result->First(); !result->Eof(); result->Next())
    names.push_back(result->FieldByName(u"Name").AsString());
  EXPECT_EQ(names, (Names{u"Cid!", u"Dee!", u"Eve!"}));
  result.reset();
  table->Close();
  EXPECT_EQ(table->GetDatabase(), nullptr);
  // A failing statement lets go of the database too.
  EXPECT_THROW(table->PSExecuteStatement(u"DELETE FROM Missing", nullptr), ECVLError);
  EXPECT_TRUE(table->GetDatabaseFlags().Empty());
}

INSTANTIATE_TEST_SUITE_P(Both, TableTest, test::kBothModes, test::ModeName);
// The alias has a suite name of its own in the test framework, so its tests need their own
// instantiation and run in the local mode only.
INSTANTIATE_TEST_SUITE_P(Local, TableLocalTest, ::testing::Values(test::TSessionMode::smLocal),
                         test::ModeName);

}  // namespace
}  // namespace cvl
