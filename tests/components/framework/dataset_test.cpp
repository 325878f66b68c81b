// The dataset base over the in-memory dataset: editing, navigation through
// the buffer window, bookmarks, fields, calculated fields, BLOBs, filters and
// searches.
#include "components/framework/dbdataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/framework/dbconsts.h"
#include "components/framework/dblinks.h"
#include "tests/components/framework/framework_support.h"
#include "tests/components/framework/memdataset.h"

namespace cvl::db {
namespace {

using test::ErrorOf;
using test::TMemDataSet;

// Columns a (integer), b (text) and c (float); rows (i, names[i-1], i / 2).
std::unique_ptr<TMemDataSet> MakeDataSet(const std::vector<std::u16string>& names) {
  // The columns must be added before the rows, and their order is the order of the values in a
  // row. Tests use that order when they look into Rows directly.
  auto dataSet = std::make_unique<TMemDataSet>();
  dataSet->AddColumn(u"a", TFieldType::ftInteger);
  dataSet->AddColumn(u"b", TFieldType::ftWideString, 20);
  dataSet->AddColumn(u"c", TFieldType::ftFloat);
  int32_t i = 0;
  for (const std::u16string& name : names) {
    ++i;
    // Dividing by 2.0 keeps the fraction, so the first row has 0.5 in c.
    dataSet->AddRow({i, name, i / 2.0});
  }
  return dataSet;
}

// The values of column a, walking from the first record.
std::vector<int32_t> Walk(TDataSet& dataSet) {
  std::vector<int32_t> seen;
  // Walking moves the cursor: afterwards the data set is at its end, on the last record. Tests
  // that go on from there have to position it again.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) seen.push_back(dataSet.FieldByName(u"a").AsInteger());
  return seen;
}

// A link that asks for a window of several records.
class WindowLink : public TDataLink {};

// A change lives in the record buffer until Post, and only then reaches the source rows.
TEST(DataSetEditTest, EditSetPostChangesTheRecord) {
  auto ds = MakeDataSet({u"one", u"two", u"three"});
  ds->Open();
  ds->Next();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  ds->Edit();
  EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
  ds->FieldByName(u"b").SetAsString(u"TWO");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"TWO");
  // Rows count from 0, so the second record is Rows[1]. Its neighbour is compared too, to show
  // that the post hit the right row.
  EXPECT_EQ(ds->Rows[1].Values[1], TVariant(u"TWO"));
  EXPECT_EQ(ds->Rows[0].Values[1], TVariant(u"one"));
  // Leaving the record and coming back reads it from the source again.
  ds->First();
  ds->Next();
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"TWO");
}

TEST(DataSetEditTest, WritingOutsideEditingFails) {
  auto ds = MakeDataSet({u"one"});
  ds->Open();
  // Writing a field and posting are refused with the same message while browsing, and the source
  // row stays as it was.
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName(u"b").SetAsString(u"x"); }), u"Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), u"Dataset not in edit or insert mode");
  EXPECT_EQ(ds->Rows[0].Values[1], TVariant(u"one"));
}

TEST(DataSetEditTest, CancelRestoresTheOldValues) {
  auto ds = MakeDataSet({u"one", u"two"});
  ds->Open();
  ds->Edit();
  ds->FieldByName(u"a").SetAsInteger(99);
  // Clearing makes the field null in the buffer only; Cancel brings back its old text along with
  // the old number.
  ds->FieldByName(u"b").Clear();
  EXPECT_TRUE(ds->FieldByName(u"b").IsNull());
  ds->Cancel();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"one");
  EXPECT_EQ(ds->Rows[0].Values[0], TVariant(1));
}

TEST(DataSetEditTest, InsertGoesBeforeTheActiveRecordAndAppendAtTheEnd) {
  auto ds = MakeDataSet({u"one", u"two", u"three"});
  ds->Open();
  ds->Next();
  // The cursor is on the second record, so the new one goes between 1 and 2 and starts with null
  // fields.
  ds->Insert();
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
  EXPECT_TRUE(ds->FieldByName(u"a").IsNull());
  ds->FieldByName(u"a").SetAsInteger(10);
  ds->Post();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 10);
  // Append ignores the current position: the record goes behind 3 although the cursor is on 10.
  ds->Append();
  ds->FieldByName(u"a").SetAsInteger(20);
  ds->Post();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 20);
  EXPECT_EQ(Walk(*ds), (std::vector<int32_t>{1, 10, 2, 3, 20}));

  // A cancelled insert returns to the record it was to go before; a
  // cancelled append to the last record.
  ds->First();
  // Two steps from the start lead through 1 and 10 to 2, the record the insert is then placed
  // before.
  ds->Next();
  ds->Next();
  ds->Insert();
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 2);
  ds->First();
  ds->Append();
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 20);
  // Neither cancelled record has left a row behind.
  EXPECT_EQ(ds->Rows.size(), 5u);
}

// With no records the data set is at its beginning and its end at once, and there is nothing to
// delete.
TEST(DataSetEditTest, NewRecordsInAnEmptyDataSet) {
  auto ds = MakeDataSet({});
  bool newRecord = false;
  // Called when a new record is started, before the caller gets to write to it, which makes it the
  // place for defaults.
  ds->OnNewRecord = [&](TDataSet& d) {
    newRecord = true;
    d.FieldByName(u"b").SetAsString(u"default");
  };
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ErrorOf([&] { ds->Delete(); }), u"Cannot perform this operation on an empty dataset");
  ds->Edit();  // an empty dataset edits a new record
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);
  EXPECT_TRUE(newRecord);
  // Defaults written by the handler do not count as a change, so leaving the record untouched can
  // still drop it.
  EXPECT_FALSE(ds->Modified());
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
  ds->Insert();
  ds->FieldByName(u"a").SetAsInteger(5);
  ds->Post();
  ASSERT_EQ(ds->Rows.size(), 1u);
  // The caller wrote only column a; the text comes from the handler, which ran again for this
  // second insert.
  EXPECT_EQ(ds->Rows[0].Values[1], TVariant(u"default"));
}

TEST(DataSetEditTest, DeleteMovesToTheNextRecord) {
  auto ds = MakeDataSet({u"one", u"two", u"three"});
  ds->Open();
  ds->Next();
  // The record behind moves up, so the cursor is on 3. Deleting that one, the last, leaves none
  // behind it and the cursor falls back to 1.
  ds->Delete();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 3);
  ds->Delete();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 1);
  EXPECT_EQ(Walk(*ds), (std::vector<int32_t>{1}));
}

TEST(DataSetEditTest, MovingPostsAChangedRecordAndCancelsAnUnchangedOne) {
  auto ds = MakeDataSet({u"one", u"two"});
  ds->Open();
  ds->Edit();
  ds->FieldByName(u"b").SetAsString(u"ONE");
  // Moving away while editing ends the edit. As a field was written, the record is posted first,
  // with no call to Post.
  ds->Next();
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->Rows[0].Values[1], TVariant(u"ONE"));
  ds->Insert();
  ds->Next();  // nothing written: the new record is dropped
  EXPECT_EQ(ds->Rows.size(), 2u);
}

// Three levels are checked: the whole source, a single column, and a column that stays writable
// beside a read-only one.
TEST(DataSetEditTest, ReadOnlyDataSetsAndFieldsRefuseChanges) {
  auto ds = MakeDataSet({u"one"});
  ds->Columns[1].ReadOnly = true;
  ds->SourceReadOnly = true;
  ds->Open();
  EXPECT_EQ(ErrorOf([&] { ds->Edit(); }), u"Cannot modify a read-only dataset");
  EXPECT_EQ(ErrorOf([&] { ds->Append(); }), u"Cannot modify a read-only dataset");
  // The flag is looked at when an edit begins, so changing it takes effect without reopening.
  ds->SourceReadOnly = false;
  ds->Edit();
  ds->FieldByName(u"b").SetDisplayLabel(u"Name");
  // The error shows the display label instead of the field name, which is why the message says
  // 'Name' and not 'b'.
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName(u"b").SetAsString(u"x"); }), u"Field 'Name' cannot be modified");
  ds->FieldByName(u"a").SetAsInteger(7);
  ds->Post();
  EXPECT_EQ(ds->Rows[0].Values, (std::vector<TVariant>{7, u"one", 0.5}));
}

TEST(DataSetEditTest, ValidationAndPostErrors) {
  auto ds = MakeDataSet({u"one"});
  ds->Open();
  // The handler sees the value before it is stored, and rejects it by raising. The field then
  // keeps its 1.
  ds->FieldByName(u"a").OnValidate = [](TField&, const TVariant& v) {
    if (v.AsInteger() < 0) DatabaseError(u"negative");
  };
  ds->Edit();
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName(u"a").SetAsInteger(-1); }), u"negative");
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 1);
  ds->FieldByName(u"a").SetAsInteger(2);

  int asked = 0;
  TDataAction answer = TDataAction::daFail;
  // The handler is asked on a failed post and answers through action; the three answers are tried
  // one after the other.
  ds->OnPostError = [&](TDataSet&, const EDatabaseError& error, TDataAction& action) {
    EXPECT_EQ(error.GetMessage(), u"post failed");
    ++asked;
    action = answer;
  };
  // One post is made to fail. With daFail the original error reaches the caller and the record
  // stays in edit state, so nothing typed is lost.
  ds->FailPosts = 1;
  EXPECT_EQ(ErrorOf([&] { ds->Post(); }), u"post failed");
  EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
  answer = TDataAction::daAbort;
  ds->FailPosts = 1;
  // daAbort ends the post as well, but with EAbort in place of the original error.
  EXPECT_THROW(ds->Post(), EAbort);
  EXPECT_EQ(ds->State(), TDataSetState::dsEdit);
  answer = TDataAction::daRetry;
  // Two failures with daRetry mean two questions and a third attempt that succeeds, all within one
  // call to Post.
  ds->FailPosts = 2;
  asked = 0;
  ds->Post();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ds->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds->Rows[0].Values[0], TVariant(2));
}

TEST(DataSetNavigationTest, WalksAWindowOfBuffersBothWays) {
  std::vector<std::u16string> names;
  // The remainder keeps the digit to one character: the names run from n1 to n9 and then n0.
  for (int i = 1; i <= 10; ++i)
    names.push_back(u"n" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
  auto ds = MakeDataSet(names);
  TDataSource source;
  source.SetDataSet(ds.get());
  WindowLink link;
  // The link makes the data set hold 4 records at a time, so a walk over 10 has to scroll.
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  ds->Open();
  EXPECT_EQ(ds->BufferCount(), 4);
  EXPECT_EQ(ds->BufferedRecordCount(), 4);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(Walk(*ds), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(ds->Eof());
  // Positions in the window count from 0. Going forward, the cursor rests on the last of the 4
  // places; going backward it ends on place 0.
  EXPECT_EQ(link.ActiveRecord(), 3);

  std::vector<int32_t> backward;
  for (ds->Last(); !ds->Bof(); ds->Prior()) backward.push_back(ds->FieldByName(u"a").AsInteger());
  EXPECT_EQ(backward, (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(link.ActiveRecord(), 0);

  ds->First();
  // MoveBy returns the distance really covered. From 1, six steps lead to 7 and three back to 4;
  // of the next 100 only 6 are possible, which ends on 10 with Eof set.
  EXPECT_EQ(ds->MoveBy(6), 6);
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 7);
  EXPECT_EQ(ds->MoveBy(-3), -3);
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 4);
  EXPECT_EQ(ds->MoveBy(100), 6);
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 10);
  EXPECT_EQ(ds->RecordCount(), 10);

  // The window's records read one by one through the link.
  ds->First();
  std::vector<int32_t> window;
  // Choosing another place in the window changes which record the fields read, so the old place is
  // kept and put back afterwards. The data set itself does not move.
  int32_t active = link.ActiveRecord();
  for (int32_t i = 0; i < link.RecordCount(); ++i) {
    link.SetActiveRecord(i);
    window.push_back(ds->FieldByName(u"a").AsInteger());
  }
  link.SetActiveRecord(active);
  EXPECT_EQ(window, (std::vector<int32_t>{1, 2, 3, 4}));

  // An edit in the middle of a scrolled window posts to the right row.
  ds->MoveBy(5);
  ds->Edit();
  ds->FieldByName(u"b").SetAsString(u"six");
  ds->Post();
  // Five steps from the first record lead to the sixth, which is Rows[5]. A post that mistook the
  // place in the window for the row number would hit another one.
  EXPECT_EQ(ds->Rows[5].Values[1], TVariant(u"six"));
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 6);
  ds->Close();
}

TEST(DataSetNavigationTest, EditingInAFullWindow) {
  auto ds = MakeDataSet({u"1", u"2", u"3", u"4", u"5", u"6"});
  TDataSource source;
  source.SetDataSet(ds.get());
  WindowLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  ds->Open();
  ds->MoveBy(4);  // the window holds 3, 4, 5; 5 is its last record
  ASSERT_EQ(ds->FieldByName(u"a").AsInteger(), 5);
  ds->Insert();
  // The window is full, so the new record pushes one out instead of adding a fourth.
  EXPECT_EQ(ds->BufferedRecordCount(), 3);
  ds->FieldByName(u"a").SetAsInteger(45);
  ds->Post();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 45);
  // The new record was inserted before 5, so 5 is the next one.
  ds->Next();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 5);
  ds->Append();
  // An appended record takes the last place of the window, index 2 of 3.
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds->FieldByName(u"a").SetAsInteger(70);
  ds->Post();
  ds->Prior();
  // From 70 the steps back lead over 6 to 5.
  ds->Prior();
  ds->Delete();  // 5 goes; 6 follows
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 6);
  ds->Prior();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 45);
  // Both directions are walked, since a window that disagrees with the cursor after the edits
  // could show correct records one way only.
  EXPECT_EQ(Walk(*ds), (std::vector<int32_t>{1, 2, 3, 4, 45, 6, 70}));
  std::vector<int32_t> backward;
  for (ds->Last(); !ds->Bof(); ds->Prior()) backward.push_back(ds->FieldByName(u"a").AsInteger());
  EXPECT_EQ(backward, (std::vector<int32_t>{70, 6, 45, 4, 3, 2, 1}));
}

TEST(DataSetNavigationTest, RefreshShowsChangesOfTheSource) {
  auto ds = MakeDataSet({u"one", u"two"});
  ds->Open();
  ds->Next();
  // The source row is changed behind the data set's back. The buffer keeps showing the old text
  // until Refresh reads the record again.
  ds->Rows[1].Values[1] = u"changed";
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"two");
  ds->Refresh();
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"changed");
}

TEST(DataSetNavigationTest, EventsOfAMove) {
  auto ds = MakeDataSet({u"one", u"two"});
  std::vector<std::string> events;
  // Logs the moves as they happen; the handler after a move adds the record it arrived at.
  ds->BeforeScroll = [&](TDataSet&) { events.push_back("before"); };
  ds->AfterScroll = [&](TDataSet& d) {
    events.push_back("after " + std::to_string(d.FieldByName(u"a").AsInteger()));
  };
  ds->AfterOpen = [&](TDataSet&) { events.push_back("open"); };
  ds->Open();
  ds->Next();
  ds->Next();  // at the end: nothing moves
  ds->Next();  // Eof already: no events
  // Opening reports the arrival on record 1 without a "before". The second Next finds no further
  // record but still runs both events and sets Eof; the third sees Eof and does nothing.
  EXPECT_EQ(events, (std::vector<std::string>{"open", "after 1", "before", "after 2", "before", "after 2"}));
  EXPECT_TRUE(ds->Eof());
}

TEST(DataSetBookmarkTest, BookmarksSurviveMovesAndCompareInOrder) {
  auto ds = MakeDataSet({u"one", u"two", u"three", u"four"});
  ds->Open();
  ds->Next();
  // A bookmark is kept by the caller and stays usable after moves and after a post to another
  // record.
  TBookmark second = ds->GetBookmark();
  ds->Last();
  TBookmark last = ds->GetBookmark();
  ds->First();
  ds->Edit();
  ds->FieldByName(u"b").SetAsString(u"ONE");
  ds->Post();
  ds->GotoBookmark(second);
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"two");
  ds->GotoBookmark(last);
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"four");
  EXPECT_TRUE(ds->BookmarkValid(second));

  EXPECT_EQ(ds->CompareBookmarks(second, last), -1);
  EXPECT_EQ(ds->CompareBookmarks(last, second), 1);
  EXPECT_EQ(ds->CompareBookmarks(second, second), 0);
  // An empty bookmark is ordered behind a real one, and two empty ones are equal.
  EXPECT_EQ(ds->CompareBookmarks(second, TBookmark()), -1);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), second), 1);
  EXPECT_EQ(ds->CompareBookmarks(TBookmark(), TBookmark()), 0);

  ds->GotoBookmark(second);
  ds->Delete();
  // A bookmark belongs to its record and not to the position: after the delete it is invalid,
  // although another record has taken the place.
  EXPECT_FALSE(ds->BookmarkValid(second));
  EXPECT_EQ(ErrorOf([&] { ds->GotoBookmark(second); }), u"Bookmark not found");
  ds->Insert();
  // A record that has not been posted has no place in the source yet, so its bookmark is empty.
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Cancel();
}

TEST(DataSetFieldTest, FieldsConvertToTheirKind) {
  auto ds = std::make_unique<TMemDataSet>();
  ds->AddColumn(u"i", TFieldType::ftInteger);
  ds->AddColumn(u"big", TFieldType::ftLargeint);
  ds->AddColumn(u"flag", TFieldType::ftBoolean);
  ds->AddColumn(u"amount", TFieldType::ftBCD, 4);
  ds->AddColumn(u"day", TFieldType::ftDate);
  ds->AddColumn(u"at", TFieldType::ftTime);
  ds->AddColumn(u"text", TFieldType::ftString, 10);
  // The row starts with nulls only, so the values compared after the post must come from the
  // assignments below.
  ds->AddRow({TVariant(), TVariant(), TVariant(), TVariant(), TVariant(), TVariant(), TVariant()});
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 7);
  // FieldNo counts from 1 and Index from 0: "big" is number 2, and number 3 is the field at index
  // 2. With 7 fields, index 7 is the first one out of range.
  EXPECT_EQ(ds->FieldByName(u"BIG").FieldNo(), 2);
  EXPECT_EQ(ds->FieldByNumber(3), &ds->Fields(2));
  EXPECT_EQ(ds->Fields(2).Index(), 2);
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName(u"nothing"); }), u"Field 'nothing' not found");
  EXPECT_EQ(ErrorOf([&] { ds->Fields(7); }), u"Field index out of range");

  ds->Edit();
  ds->FieldByName(u"i").SetAsString(u"12");
  // 3e12 is far beyond 32 bits, so the value shows that the field keeps the full 64.
  ds->FieldByName(u"big").SetAsFloat(3e12);
  ds->FieldByName(u"flag").SetAsString(u"true");
  ds->FieldByName(u"amount").SetAsString(u"1.25");
  ds->FieldByName(u"day").SetAsString(u"2024-03-05");
  ds->FieldByName(u"at").SetValue(EncodeDateTime(1899, 12, 30, 8, 30));
  ds->FieldByName(u"text").SetAsInteger(42);
  // A text that cannot be converted is refused before anything is stored, and the field keeps its
  // 12.
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName(u"i").SetAsString(u"x"); }), u"'x' is not a valid integer value");
  ds->Post();
  // Each value has the kind of its column, not of what was assigned: the text "12" became a number
  // and the number 42 a text. Currency counts in ten-thousandths, so 1.25 has the raw value 12500.
  EXPECT_EQ(ds->Rows[0].Values,
            (std::vector<TVariant>{12, int64_t{3000000000000}, true, Currency::FromRaw(12500),
                                   EncodeDateTime(2024, 3, 5), EncodeDateTime(1899, 12, 30, 8, 30), u"42"}));
  EXPECT_EQ(ds->FieldByName(u"day").AsString(), u"2024-03-05");
  EXPECT_EQ(ds->FieldByName(u"at").AsString(), u"08:30:00");
  EXPECT_EQ(ds->FieldByName(u"amount").AsString(), u"1.25");
  EXPECT_EQ(ds->FieldByName(u"i").AsFloat(), 12.0);
  // Several names separated by semicolons give an array in the order asked for.
  EXPECT_EQ(ds->FieldValues(u"i;text"), VarArrayOf({12, u"42"}));
}

TEST(DataSetFieldTest, CalculatedFieldsFollowTheRecord) {
  auto ds = MakeDataSet({u"one", u"two"});
  // Creating fields before opening replaces the automatic set: the data set then has just these,
  // and they outlive Close.
  ds->CreateField(u"a", TFieldType::ftInteger);
  ds->CreateField(u"b", TFieldType::ftWideString, 20);
  TField& label = ds->CreateField(u"label", TFieldType::ftWideString, 30, TFieldKind::fkCalculated);
  int calls = 0;
  ds->OnCalcFields = [&](TDataSet& d) {
    ++calls;
    d.FieldByName(u"label").SetAsString(d.FieldByName(u"b").AsString() + u"#" +
                                        d.FieldByName(u"a").AsString());
    // The handler may write calculated fields although the data set is only browsing; a stored
    // field is still refused.
    EXPECT_EQ(ErrorOf([&] { d.FieldByName(u"a").SetAsInteger(0); }), u"Dataset not in edit or insert mode");
  };
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 3);  // column c has no field: a chosen set of fields
  EXPECT_EQ(label.AsString(), u"one#1");
  ds->Next();
  EXPECT_EQ(label.AsString(), u"two#2");
  ds->Edit();
  ds->FieldByName(u"b").SetAsString(u"TWO");
  EXPECT_EQ(label.AsString(), u"TWO#2");  // recomputed on the field change
  // From here on a field change no longer triggers the calculation, so the label keeps "TWO#2"
  // after a becomes 9. The post runs it again and gives "TWO#9".
  ds->SetAutoCalcFields(false);
  ds->FieldByName(u"a").SetAsInteger(9);
  EXPECT_EQ(label.AsString(), u"TWO#2");
  ds->Post();
  EXPECT_EQ(label.AsString(), u"TWO#9");
  // How often the handler runs is left open; that it ran is enough.
  EXPECT_GT(calls, 0);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 3);  // chosen fields stay
  EXPECT_EQ(ErrorOf([&] { ds->Open(), ds->CreateField(u"x", TFieldType::ftInteger); }),
            u"Fields cannot be added to an open dataset");
}

TEST(DataSetFieldTest, BlobFieldsGoThroughStreams) {
  auto ds = std::make_unique<TMemDataSet>();
  ds->AddColumn(u"memo", TFieldType::ftMemo);
  ds->AddColumn(u"wide", TFieldType::ftWideMemo);
  ds->AddColumn(u"data", TFieldType::ftBlob);
  // The two bytes are the codes of "h" and "i": a memo holds one byte for each of these
  // characters.
  ds->AddRow({TVariant(TBytes{0x68, 0x69}), TVariant(), TVariant()});
  ds->Open();
  EXPECT_EQ(ds->FieldByName(u"memo").AsString(), u"hi");
  EXPECT_TRUE(ds->FieldByName(u"wide").IsNull());
  ds->Edit();
  // Three characters become six bytes in the row, two for each with the low byte first, so the
  // accented letter with code E9 is stored as E9 00.
  ds->FieldByName(u"wide").SetAsString(u"\u00E9t\u00E9");
  ds->FieldByName(u"data").SetAsBytes(TBytes{1, 2, 3});
  ds->FieldByName(u"memo").Clear();
  EXPECT_TRUE(ds->FieldByName(u"data").Modified());
  ds->Post();
  EXPECT_EQ(ds->Rows[0].Values[1], TVariant(TBytes{0xE9, 0x00, 0x74, 0x00, 0xE9, 0x00}));
  EXPECT_EQ(ds->FieldByName(u"wide").AsString(), u"\u00E9t\u00E9");
  EXPECT_EQ(ds->FieldByName(u"data").AsBytes(), (TBytes{1, 2, 3}));
  EXPECT_TRUE(ds->FieldByName(u"memo").IsNull());
}

TEST(DataSetSearchTest, LocateMatchesSeveralFields) {
  auto ds = MakeDataSet({u"Y", u"Xa", u"x"});
  // Two rows now share the number 1, so a search over a and b has to compare both fields to find
  // the right one.
  ds->Rows[2].Values[0] = 1;  // rows (1, "Y"), (2, "Xa"), (1, "x")
  ds->Open();
  ds->Next();
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet&) { ++scrolls; };

  // No row has 1 together with a capital "X", as case counts here. A failed search leaves the
  // cursor on "Xa" and raises no scroll event.
  EXPECT_FALSE(ds->Locate(u"a;b", VarArrayOf({1, u"X"}), 0));
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"Xa");
  EXPECT_EQ(scrolls, 0);

  // With case ignored the third row matches. "Y" in the first row has the same number and is
  // passed over because of its text.
  EXPECT_TRUE(ds->Locate(u"a;b", VarArrayOf({1, u"X"}), loCaseInsensitive));
  EXPECT_EQ(ds->Rows[2].Id, 3);
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"x");
  EXPECT_EQ(scrolls, 1);

  // A partial key has to match the beginning of the text, and case counts again without the other
  // option. "Xa" fits; "x" does not.
  EXPECT_TRUE(ds->Locate(u"b", u"X", loPartialKey));
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 2);
  EXPECT_TRUE(ds->Locate(u"a", u"1", 0));  // the key converts to the field's kind
  EXPECT_EQ(ds->FieldByName(u"b").AsString(), u"Y");
  // A key that cannot be converted simply matches nothing. An unknown field name is an error.
  EXPECT_FALSE(ds->Locate(u"a", u"not a number", 0));
  EXPECT_EQ(ErrorOf([&] { ds->Locate(u"a;zz", VarArrayOf({1, 2}), 0); }), u"Field 'zz' not found");

  // After a failed search the window and the cursor still agree.
  ds->Next();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 2);
}

TEST(DataSetSearchTest, LookupReadsWithoutMoving) {
  auto ds = MakeDataSet({u"one", u"two", u"three"});
  ds->Open();
  ds->Next();
  // One result field gives its plain value; several give an array, and a key that is not found
  // gives null.
  EXPECT_EQ(ds->Lookup(u"b", u"three", u"a"), TVariant(3));
  EXPECT_EQ(ds->Lookup(u"a", 1, u"b;c"), VarArrayOf({u"one", 0.5}));
  EXPECT_TRUE(ds->Lookup(u"b", u"four", u"a").IsNull());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 2);
  // The next record is 3, so the lookups have moved neither the visible record nor the cursor
  // behind it.
  ds->Next();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 3);
}

TEST(DataSetSearchTest, FiltersAndFinds) {
  auto ds = MakeDataSet({u"a1", u"b2", u"a3", u"b4", u"a5"});
  // Accepts the names that begin with "a", which are records 1, 3 and 5. Setting the handler does
  // not yet hide the others.
  ds->SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName(u"b").AsString()[0] == u'a'; });
  ds->Open();
  // Unfiltered, Find… visit the accepted records.
  EXPECT_TRUE(ds->FindLast());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 5);
  EXPECT_TRUE(ds->FindPrior());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 3);
  EXPECT_TRUE(ds->FindFirst());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 1);
  EXPECT_TRUE(ds->FindNext());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 3);
  EXPECT_TRUE(ds->Found());
  ds->Last();
  // Behind the last record there is nothing to find. The cursor stays on 5, and Found remembers
  // the failure.
  EXPECT_FALSE(ds->FindNext());
  EXPECT_FALSE(ds->Found());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 5);
  EXPECT_EQ(Walk(*ds), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  // Now ordinary navigation skips the rejected records too.
  ds->SetFiltered(true);
  EXPECT_EQ(Walk(*ds), (std::vector<int32_t>{1, 3, 5}));

  // A handler that raises hands the error on and keeps the record.
  std::vector<std::u16string> handled;
  // The handler receives the error as a pointer, so it has to be thrown again to read its message.
  SetApplicationExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const Exception& e) {
      handled.push_back(e.GetMessage());
    }
  });
  // Record 1 is rejected. On record 2 the error comes before accept is set to false, and the
  // record counts as accepted.
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) {
    if (d.FieldByName(u"a").AsInteger() == 2) DatabaseError(u"filter failed");
    accept = false;
  });
  ds->First();
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 2);
  EXPECT_EQ(handled, (std::vector<std::u16string>{u"filter failed"}));
  // The handler refers to the local list, so it must be removed before the test returns.
  SetApplicationExceptionHandler(nullptr);
}

TEST(DataSetLifeTest, OpenWhileLoadingWaitsForLoaded) {
  TComponent owner;
  // The owner destroys the data set, so the plain pointer is valid as long as the owner lives.
  auto* ds = CreateComponent<TMemDataSet>(owner);
  ds->AddColumn(u"a", TFieldType::ftInteger);
  ds->AddRow({1});
  owner.BeginLoading();
  // The request is kept while the owner loads, and the data set opens when loading ends.
  ds->Open();
  EXPECT_FALSE(ds->Active());
  owner.EndLoading();
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldByName(u"a").AsInteger(), 1);
  EXPECT_EQ(ErrorOf([&] { ds->CheckInactive(); }), u"Cannot perform this operation on an open dataset");
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
  // After closing, navigation is refused rather than treated as a move in an empty data set.
  EXPECT_EQ(ErrorOf([&] { ds->First(); }), u"Cannot perform this operation on a closed dataset");
}

}  // namespace
}  // namespace cvl::db
