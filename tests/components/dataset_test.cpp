// The dataset over a table cursor of a local and of a remote session: opening, records and
// bookmarks, editing, BLOB streams, filters and searches, streams, text
// import and export, and cached updates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client_server/cancel_fault_support.h"
#include "components/cvlblobstream.h"
#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "components/cvldataset.h"
#include "components/framework/dbstream.h"
#include "comps_support.h"
#include "dataset_support.h"
#include "foundation/cvlutf.h"
#include "remote_support.h"
#include "storage/cvlcursor.h"
#include "storage/storage_support.h"

namespace cvl {
namespace {

using db::TBlobStreamMode;
using db::TGetResult;
using db::TVariant;
using test::RaisedMessage;
using test::TTableDataSet;

/// The table People (Code, the primary key; Name; Notes, a BLOB) with the
/// rows given as code and name.
class DataSetTest : public ::testing::TestWithParam<test::TSessionMode> {
 protected:
  // Names go in through QuotedSQLStr, so one with an apostrophe such as O'Brien still makes a
  // valid literal. Notes is not in the insert, so each row starts with a null BLOB; an empty Rows
  // leaves an empty table.
  void CreatePeople(const std::vector<std::pair<int32_t, std::u16string>>& Rows) {
    Db.Execute(u"CREATE TABLE People (Code INTEGER, Name VARCHAR(30), Notes BLOB, PRIMARY KEY (Code))");
    for (const auto& [code, name] : Rows)
      Db.Execute(u"INSERT INTO People (Code, Name) VALUES (" + UTF8ToUTF16(std::to_string(code)) + u", " +
                 TCVLSQLLiterals::QuotedSQLStr(name) + u")");
  }
  // The caller owns the dataset, whose destructor closes it through the manager of Db. Held as a
  // local of the test body, it is gone before the fixture's member Db is destroyed.
  std::unique_ptr<TTableDataSet> OpenPeople() {
    auto dataSet = std::make_unique<TTableDataSet>(Db.Manager(), u"People");
    dataSet->Open();
    return dataSet;
  }
  /// The names of the records, walked from the first.
  static std::vector<std::u16string> Names(db::TDataSet& DataSet) {
    std::vector<std::u16string> names;
    // The walk moves the dataset itself and leaves it at Eof, so a test that needs a certain
    // record afterwards has to position again. With a filter on, the walk returns just the rows
    // that pass it.
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      names.push_back(DataSet.FieldByName(u"Name").AsString());
    return names;
  }

  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used in a
  // member initializer. Each test gets a new session and database of its mode.
  test::TModeSession Db{GetParam()};
};

// Without an instantiation a TEST_P body does not run; with this one each test of the fixture runs
// once per mode in kBothModes.
INSTANTIATE_TEST_SUITE_P(Both, DataSetTest, test::kBothModes, test::ModeName);

// ---- Records and bookmarks ----

TEST_P(DataSetTest, EmptyTableGivesTheErrorResultAndNoActiveBuffer) {
  CreatePeople({});
  auto people = OpenPeople();
  EXPECT_TRUE(people->IsEmpty());
  // With no row to read, the current-record read reports grError, and there is no active buffer
  // for the fields to read from.
  EXPECT_EQ(people->GetCurrent(), TGetResult::grError);
  EXPECT_FALSE(people->HasActiveRecordBuffer());
  // The field objects exist even without a record; a read gives null instead of raising.
  EXPECT_TRUE(people->FieldByName(u"Name").IsNull());
}

TEST_P(DataSetTest, OpensWalksAndReadsTheColumns) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  auto people = OpenPeople();
  EXPECT_EQ(people->FieldCount(), 3);
  EXPECT_EQ(people->FieldByName(u"Code").DataType(), db::TFieldType::ftInteger);
  // The size is the declared length of VARCHAR(30), not the length of a stored name.
  EXPECT_EQ(people->FieldByName(u"Name").Size(), 30);
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cy"}));
  EXPECT_EQ(people->RecordCount(), 3);
  // Names left the dataset at Eof, so Last sets a known position before Prior steps from Cy back
  // to Bob.
  people->Last();
  EXPECT_EQ(people->FieldByName(u"Code").AsInteger(), 3);
  people->Prior();
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Bob");
}

TEST_P(DataSetTest, NextAtTheOnlyRowReturnsItAndStaysOnIt) {
  CreatePeople({{7, u"Solo"}});
  auto people = OpenPeople();
  // The cursor is moved directly, below the dataset, so that the gmNext read starts from a known
  // position: on the single row, which is also the last one.
  people->GetHandle()->First();
  EXPECT_EQ(people->GetNext(), TGetResult::grOK);
  // The read must not push the cursor past the row. At EOF the gmCurrent read that follows would
  // have no row to return.
  EXPECT_FALSE(people->GetHandle()->GetEOF());
  EXPECT_EQ(people->GetCurrent(), TGetResult::grOK);
}

TEST_P(DataSetTest, BookmarksCompareGoAndMissingOnesSortLast) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  auto people = OpenPeople();
  const db::TBookmark first = people->GetBookmark();
  // The size the dataset reports has to match the bytes it hands out, since a caller may use it to
  // store a bookmark.
  EXPECT_EQ(static_cast<int32_t>(first.size()), people->GetBookmarkSize());
  people->Last();
  const db::TBookmark last = people->GetBookmark();
  // Bookmarks order by position: row 1 against row 3 gives -1, the reverse gives 1, and a bookmark
  // against itself 0.
  EXPECT_EQ(people->CompareBookmarks(first, last), -1);
  EXPECT_EQ(people->CompareBookmarks(last, first), 1);
  EXPECT_EQ(people->CompareBookmarks(first, first), 0);
  // An empty bookmark counts as greater than a real one, so it gives -1 on the right and 1 on the
  // left; two empty ones are equal.
  EXPECT_EQ(people->CompareBookmarks(first, {}), -1);
  EXPECT_EQ(people->CompareBookmarks({}, first), 1);
  EXPECT_EQ(people->CompareBookmarks({}, {}), 0);

  people->GotoBookmark(first);
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Ann");
  EXPECT_TRUE(people->BookmarkValid(last));
  EXPECT_FALSE(people->BookmarkValid({}));
  // The bookmark of a deleted row finds no row, whoever deleted it.
  Db.Execute(u"DELETE FROM People WHERE Code = 3");
  // Code 3 was deleted by a separate statement, not by this dataset, so the check has to look for
  // the row in the table and not rely on what the dataset has buffered.
  EXPECT_FALSE(people->BookmarkValid(last));
  // Going back to Ann first makes Delete remove the row that the bookmark names; the dataset's own
  // delete must invalidate it just as the SQL one did.
  people->GotoBookmark(first);
  people->Delete();
  EXPECT_FALSE(people->BookmarkValid(first));
}

TEST_P(DataSetTest, RemoteReadSizeIgnoresZeroAndReachesTheOpenCursor) {
  CreatePeople({{1, u"Ann"}});
  TTableDataSet people(Db.Manager(), u"People");
  // Zero is refused silently: the size stays at its default of 10, and that value reaches the
  // cursor when the dataset opens.
  people.SetRemoteReadSize(0);
  EXPECT_EQ(people.GetRemoteReadSize(), 10);
  people.Open();
  EXPECT_EQ(people.GetHandle()->GetRowsToRead(), 10);
  // A change while open is passed to the existing cursor at once, with no reopening. The negative
  // size further down is ignored like the zero, so 25 remains.
  people.SetRemoteReadSize(25);
  EXPECT_EQ(people.GetHandle()->GetRowsToRead(), 25);
  people.SetRemoteReadSize(-3);
  EXPECT_EQ(people.GetRemoteReadSize(), 25);
}

// ---- Editing ----

TEST_P(DataSetTest, EditsInsertsAndDeletesReachTheTable) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}});
  {
    auto people = OpenPeople();
    people->Edit();
    people->FieldByName(u"Name").SetAsString(u"Anne");
    people->Post();
    people->Append();
    people->FieldByName(u"Code").SetAsInteger(3);
    people->FieldByName(u"Name").SetAsString(u"Cy");
    people->Post();
    // ASSERT and not EXPECT: if the search failed, the Delete below would remove whatever row
    // happened to be current.
    ASSERT_TRUE(people->Locate(u"Code", 2, 0));
    people->Delete();
  }
  // The first dataset is closed by now, so these names come from the table and not from its
  // buffers. Ann became Anne, Bob (2) was deleted and Cy (3) was appended.
  auto again = OpenPeople();
  EXPECT_EQ(Names(*again), (std::vector<std::u16string>{u"Anne", u"Cy"}));
}

// A computed column is an internal calculated field: while a record is
// edited it follows the columns it reads, and so do the calculated fields
// that read it.
TEST_P(DataSetTest, ComputedColumnsAndCalculatedFieldsFollowAnEdit) {
  // Total is computed by the engine from Qty, so the insert below leaves it out; with Qty 2 it
  // reads 2 * 3 = 6.
  Db.Execute(
      u"CREATE TABLE Lines (Code INTEGER, Qty INTEGER, Total INTEGER COMPUTED ALWAYS AS Qty * 3, "
      u"PRIMARY KEY (Code))");
  Db.Execute(u"INSERT INTO Lines (Code, Qty) VALUES (1, 2)");
  TTableDataSet lines(Db.Manager(), u"Lines");
  // The fields are created by hand before Open because Label has no column in the table and Total
  // needs the kind fkInternalCalc.
  lines.CreateField(u"Code", db::TFieldType::ftInteger);
  lines.CreateField(u"Qty", db::TFieldType::ftInteger);
  db::TField& total =
      lines.CreateField(u"Total", db::TFieldType::ftInteger, 0, db::TFieldKind::fkInternalCalc);
  db::TField& label =
      lines.CreateField(u"Label", db::TFieldType::ftWideString, 20, db::TFieldKind::fkCalculated);
  // The handler reads Total, so Total must be brought up to date before the handler runs;
  // otherwise Label would show the value from before the edit.
  lines.OnCalcFields = [&](db::TDataSet& DataSet) {
    DataSet.FieldByName(u"Label").SetAsString(u"=" + DataSet.FieldByName(u"Total").AsString());
  };
  lines.Open();
  EXPECT_EQ(total.AsInteger(), 6);
  EXPECT_EQ(label.AsString(), u"=6");
  lines.Edit();
  // Setting Qty to 5 gives Total 5 * 3 = 15 and Label "=15" while the record is still being
  // edited, before any Post.
  lines.FieldByName(u"Qty").SetAsInteger(5);
  EXPECT_EQ(total.AsInteger(), 15);
  EXPECT_EQ(label.AsString(), u"=15");
  lines.Post();
  EXPECT_EQ(total.AsInteger(), 15);
  // With automatic calculation off, a change of Qty to 1 still brings Total to 1 * 3 = 3, but
  // OnCalcFields is not run again, so Label keeps "=15".
  lines.SetAutoCalcFields(false);
  lines.Edit();
  lines.FieldByName(u"Qty").SetAsInteger(1);
  EXPECT_EQ(total.AsInteger(), 3);  // the engine's value, not a calculation
  EXPECT_EQ(label.AsString(), u"=15");
  lines.Cancel();
}

TEST_P(DataSetTest, ACancelledEditLeavesTheRowAsItWas) {
  CreatePeople({{1, u"Ann"}});
  auto people = OpenPeople();
  people->Edit();
  people->FieldByName(u"Name").SetAsString(u"Changed");
  people->Cancel();
  // This first check reads the dataset's record after the cancel; the one after Close and Open
  // shows that the table was not changed either.
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Ann");
  people->Close();
  people->Open();
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Ann");
}

TEST_P(DataSetTest, AFailedPostRaisesTheEngineErrorAndKeepsEditing) {
  CreatePeople({{1, u"Ann"}});
  auto people = OpenPeople();
  people->Append();
  people->FieldByName(u"Code").SetAsInteger(1);  // the key is taken
  people->FieldByName(u"Name").SetAsString(u"Twin");
  // The engine's own exception type must come through Post, so that a caller can tell the cause by
  // its error code.
  try {
    people->Post();
    FAIL() << "a duplicate key was posted";
  } catch (const ECVLError& e) {
    EXPECT_NE(e.GetErrorCode(), 9999);
  }
  // The refused record stays in insert state with its values, so a user could correct the key and
  // post again. Here Cancel drops it, and the walk finds Ann alone.
  EXPECT_EQ(people->State(), db::TDataSetState::dsInsert);
  people->Cancel();
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann"}));
}

// ---- BLOB streams ----

TEST_P(DataSetTest, BlobStreamsReadWriteAndRefuseWritesInReadMode) {
  CreatePeople({{1, u"Ann"}});
  auto people = OpenPeople();
  db::TField& notes = people->FieldByName(u"Notes");
  const db::TBytes text{'h', 'e', 'l', 'l', 'o'};
  people->Edit();
  notes.SetAsBytes(text);
  people->Post();
  {
    std::unique_ptr<db::TStream> stream = people->CreateBlobStream(notes, TBlobStreamMode::bmRead);
    EXPECT_EQ(stream->ReadAll(), text);
    stream->SetPosition(0);
    EXPECT_EQ(stream->ReadAll(), text);  // the same bytes again from the start
    try {
      // The refusal comes from the write itself, not from opening the stream, and the message
      // names the field.
      stream->Write("x", 1);
      FAIL() << "a read-mode stream took a write";
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.GetMessage(), u"Field 'Notes' cannot be modified");
    }
  }
  people->Edit();
  // Assigning Notes earlier may have left the flag set. Clearing it here makes the later Modified
  // check prove that the write stream set it.
  notes.SetModified(false);
  {
    // Opening for write starts with an empty BLOB. Nothing is written before the stream goes, yet
    // the field ends up modified and null, so opening one is enough to clear the old "hello".
    std::unique_ptr<db::TStream> stream = people->CreateBlobStream(notes, TBlobStreamMode::bmWrite);
    EXPECT_EQ(stream->Size(), 0);
    EXPECT_TRUE(stream->ReadAll().empty());
  }
  EXPECT_TRUE(notes.Modified());
  EXPECT_TRUE(notes.IsNull());
  people->Post();
  people->Close();
  people->Open();
  EXPECT_TRUE(people->FieldByName(u"Notes").IsNull());
}

TEST_P(DataSetTest, BlobStreamNeedsAnEditingStateToWrite) {
  CreatePeople({{1, u"Ann"}});
  auto people = OpenPeople();
  try {
    // The row exists but the dataset is in browse state, so creating the stream already raises; no
    // write is needed to trigger the check.
    people->CreateBlobStream(people->FieldByName(u"Notes"), TBlobStreamMode::bmWrite);
    FAIL() << "a write stream outside editing";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.GetMessage(), u"Dataset not in edit or insert mode");
  }
}

// A BLOB written in one edit is no longer marked modified once the edit
// posts or cancels: a later write stream is checked again, in browse state
// and on a read-only field, and changes nothing when refused.
TEST_P(DataSetTest, AWrittenBlobIsCheckedAgainAfterThePostOrCancel) {
  CreatePeople({{1, u"Ann"}});
  auto people = OpenPeople();
  const db::TBytes kept{'k', 'e', 'p', 't'};
  // Both endings run through the same loop body. Each pass first posts "kept" as a known value,
  // then assigns "new" and ends the edit one way or the other.
  const std::vector<std::pair<const char*, std::function<void()>>> endings = {
      {"post", [&] { people->Post(); }}, {"cancel", [&] { people->Cancel(); }}};
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    db::TField& notes = people->FieldByName(u"Notes");  // the fields are made anew at each opening
    people->Edit();
    notes.SetAsBytes(kept);
    people->Post();
    people->Edit();
    notes.SetAsBytes({'n', 'e', 'w'});
    end();
    EXPECT_FALSE(notes.Modified());
    // After the post this holds "new", after the cancel "kept". Both refused attempts below must
    // leave exactly these bytes.
    const db::TBytes before = notes.AsBytes();

    EXPECT_EQ(RaisedMessage([&] { people->CreateBlobStream(notes, TBlobStreamMode::bmWrite); }),
              u"Dataset not in edit or insert mode");
    EXPECT_EQ(notes.AsBytes(), before);

    notes.SetReadOnly(true);
    people->Edit();
    // Creating the stream and writing to it share one lambda, so the test accepts the refusal at
    // either step.
    EXPECT_EQ(RaisedMessage([&] {
                std::unique_ptr<db::TStream> stream =
                    people->CreateBlobStream(notes, TBlobStreamMode::bmWrite);
                stream->Write("xyz", 3);
              }),
              u"Field 'Notes' cannot be modified");
    people->Post();
    // Reopening reads the value back from the table. It also makes new field objects, so the
    // read-only flag does not carry over into the second pass.
    people->Close();
    people->Open();
    EXPECT_EQ(people->FieldByName(u"Notes").AsBytes(), before);
  }
}

TEST_P(DataSetTest, BlobStreamWithoutACurrentRecordReadsNothing) {
  CreatePeople({});
  auto people = OpenPeople();
  std::unique_ptr<db::TStream> stream =
      people->CreateBlobStream(people->FieldByName(u"Notes"), TBlobStreamMode::bmRead);
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  // The stream is empty, so a seek to offset 2 is held at the end, position 0, and does not fail.
  EXPECT_EQ(stream->Seek(2, db::TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(stream->Size(), 0);
}

// ---- Filters and searches ----

TEST_P(DataSetTest, FilterExpressionAndHandlerHideRowsAndFindWalksTheRest) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}, {4, u"Dee"}});
  auto people = OpenPeople();
  people->SetFilterText(u"Code > 1");
  people->SetFiltered(true);
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Bob", u"Cy", u"Dee"}));
  // The handler works together with the expression: Code > 1 keeps Bob, Cy and Dee, then the
  // handler rejects Cy.
  people->SetOnFilterRecord(
      [](db::TDataSet& DataSet, bool& Accept) { Accept = DataSet.FieldByName(u"Name").AsString() != u"Cy"; });
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Bob", u"Dee"}));
  // New filter text takes effect while Filtered is on. Code < 4 keeps Ann, Bob and Cy, and the
  // handler still removes Cy.
  people->SetFilterText(u"Code < 4");
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Bob"}));
  people->SetFiltered(false);
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cy", u"Dee"}));

  // With Filtered off the searches still walk only the rows the filters keep.
  people->Last();
  ASSERT_TRUE(people->FindFirst());
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Ann");
  ASSERT_TRUE(people->FindNext());
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Bob");
  // After Bob no row is left that passes both filters: the handler rejects Cy and the expression
  // rejects Dee. The failed search stays on Bob.
  EXPECT_FALSE(people->FindNext());
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Bob");
  ASSERT_TRUE(people->FindLast());
  EXPECT_EQ(people->FieldByName(u"Name").AsString(), u"Bob");
  // A search must not leave filtering switched on behind it, so the count is again the full four
  // rows.
  EXPECT_FALSE(people->Filtered());
  EXPECT_EQ(people->RecordCount(), 4);
}

TEST_P(DataSetTest, LocateAndLookup) {
  CreatePeople({{1, u"Ann"}, {2, u"Bobby"}, {3, u"Cy"}});
  auto people = OpenPeople();
  try {
    people->Locate(u"  ", 1, 0);
    FAIL() << "no fields";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.GetMessage(), u"No fields specified for locate");
  }
  // loPartialKey lets "Bob" match the start of "Bobby"; the same search without the option, two
  // lines below, finds nothing.
  EXPECT_TRUE(people->Locate(u"Name", u"Bob", db::loPartialKey));
  EXPECT_EQ(people->FieldByName(u"Code").AsInteger(), 2);
  EXPECT_FALSE(people->Locate(u"Name", u"Bob", 0));
  EXPECT_TRUE(people->Locate(u"name", u"cy", db::loCaseInsensitive));
  EXPECT_EQ(people->FieldByName(u"Code").AsInteger(), 3);
  // Several key fields are separated by semicolons, with the values given in the same order as the
  // names.
  EXPECT_TRUE(people->Locate(u"Code;Name", std::vector<TVariant>{1, u"Ann"}, 0));

  // Lookup must return a value without moving the dataset. Starting on Cy (3) makes a move
  // visible, both for the missing code 99 and for the found code 2.
  people->Last();
  EXPECT_TRUE(people->Lookup(u"Code", 99, u"Name").IsNull());
  EXPECT_EQ(people->FieldByName(u"Code").AsInteger(), 3);
  EXPECT_EQ(people->Lookup(u"Code", 2, u"Name").AsString(), u"Bobby");
  EXPECT_EQ(people->FieldByName(u"Code").AsInteger(), 3);
}

// ---- Streams, import and export ----

TEST_P(DataSetTest, SaveToStreamAndLoadFromStreamCarryTheRows) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}});
  // The stream is declared outside the block because it has to outlive the dataset that fills it.
  db::TMemoryStream saved;
  {
    auto people = OpenPeople();
    people->SaveToStream(saved);
  }
  Db.Execute(u"CREATE TABLE Copy (Code INTEGER, Name VARCHAR(30), Notes BLOB, PRIMARY KEY (Code))");
  TTableDataSet copy(Db.Manager(), u"Copy");
  copy.Open();
  // The test passes the stream on without rewinding it, so the save and load have to handle the
  // position between them.
  copy.LoadFromStream(saved);
  EXPECT_EQ(Names(copy), (std::vector<std::u16string>{u"Ann", u"Bob"}));
}

TEST_P(DataSetTest, ExportThenImportThroughATextFileGivesTheSameRows) {
  // The names are picked for trouble: one has a letter outside ASCII, another an apostrophe.
  CreatePeople({{1, u"Ann"}, {2, u"Zo\u00EB"}, {3, u"O'Brien"}});
  test::TScratchFolder folder;
  // Export and Import name a store and a file, not a path; the store Files maps to the scratch
  // folder, which lets the test read the exported file directly.
  Db.Execute(u"CREATE STORE Files AS LOCAL PATH " +
             TCVLSQLLiterals::QuotedSQLStr(UTF8ToUTF16(folder.Path())));
  const std::u16string file = u"people.txt";
  TCVLTextFileOptions options;
  options.Encoding = TCVLFileEncoding::feAnsi;
  options.Headers = true;
  {
    auto people = OpenPeople();
    people->Export(file, u"Files", {u"Code", u"Name"}, options);
  }
  {
    // ANSI text is UTF-8 without a byte-order mark.
    const std::string path = folder.Path() + "/people.txt";
    std::string text(static_cast<size_t>(std::filesystem::file_size(path)), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // U+00EB takes two bytes in UTF-8, C3 AB, so finding them after "Zo" shows which encoding was
    // written.
    EXPECT_NE(text.find("Zo\xC3\xAB"), std::string::npos) << text;
    // rfind with position 0 can match at the very start alone, so a result other than 0 means that
    // the file does not begin with the UTF-16 little-endian mark.
    EXPECT_NE(text.rfind("\xFF\xFE", 0), 0u);
  }
  Db.Execute(u"CREATE TABLE Copy (Code INTEGER, Name VARCHAR(30), Notes BLOB, PRIMARY KEY (Code))");
  TTableDataSet copy(Db.Manager(), u"Copy");
  copy.Open();
  // The import uses the options of the export: with Headers set on both sides, the line of column
  // names is not taken for a data row.
  copy.Import(file, u"Files", {u"Code", u"Name"}, options);
  EXPECT_EQ(Names(copy), (std::vector<std::u16string>{u"Ann", u"Zo\u00EB", u"O'Brien"}));
  EXPECT_EQ(CursorFileEncoding(TCVLFileEncoding::feAuto), -1);
  EXPECT_EQ(CursorFileEncoding(TCVLFileEncoding::feAnsi), 0);
  EXPECT_EQ(CursorFileEncoding(TCVLFileEncoding::feUnicode), 1);
}

// ---- Cached updates ----

class CachedUpdatesTest : public DataSetTest {};
// A derived fixture forms a suite of its own and does not inherit the instantiation of
// DataSetTest, so it needs this one for its tests to run.
INSTANTIATE_TEST_SUITE_P(Both, CachedUpdatesTest, test::kBothModes, test::ModeName);

TEST_P(CachedUpdatesTest, CachedUpdatesApplyOrCancel) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}});
  auto people = OpenPeople();
  people->ApplyCachedUpdates();  // not caching: nothing
  people->BeginCachedUpdates();
  // The handle is kept to show that a second BeginCachedUpdates neither replaces the caching
  // cursor nor starts a new cache.
  TCVLCursor* caching = people->GetHandle();
  people->BeginCachedUpdates();  // already caching: nothing
  EXPECT_EQ(people->GetHandle(), caching);
  EXPECT_TRUE(people->GetCachingUpdates());
  people->Edit();
  people->FieldByName(u"Name").SetAsString(u"Anne");
  people->Post();
  EXPECT_TRUE(people->GetCachedUpdatesModified());
  {
    // A second dataset has its own cursor on the table, so it shows what is stored there: still
    // Ann, although Anne is already posted to the cache.
    TTableDataSet other(Db.Manager(), u"People");
    other.Open();
    EXPECT_EQ(other.FieldByName(u"Name").AsString(), u"Ann");  // not applied yet
  }
  // Applying writes the cache to the table and also ends caching, so the next round has to begin
  // again.
  people->ApplyCachedUpdates();
  EXPECT_FALSE(people->GetCachingUpdates());
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Anne", u"Bob"}));

  people->BeginCachedUpdates();
  people->Last();
  // The delete of Bob goes to the cache alone; cancelling discards it, and both rows show again.
  people->Delete();
  people->CancelCachedUpdates();
  EXPECT_FALSE(people->GetCachingUpdates());
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Anne", u"Bob"}));
}

TEST_P(CachedUpdatesTest, AFailedApplyKeepsCachingWithTheChangesPending) {
  CreatePeople({{1, u"Ann"}});
  auto people = OpenPeople();
  people->BeginCachedUpdates();
  people->Append();
  people->FieldByName(u"Code").SetAsInteger(2);
  people->FieldByName(u"Name").SetAsString(u"Bob");
  people->Post();
  // This row takes Code 2 in the table after the cached insert was posted with the same key, so
  // the conflict appears when the cache is applied.
  Db.Execute(u"INSERT INTO People (Code, Name) VALUES (2, 'Taken')");
  EXPECT_ANY_THROW(people->ApplyCachedUpdates());
  // A failed apply loses nothing: caching stays on and the walk still shows the pending Bob. After
  // the cancel the table's own row, Taken, appears in its place.
  EXPECT_TRUE(people->GetCachingUpdates());
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Bob"}));
  people->CancelCachedUpdates();
  EXPECT_FALSE(people->GetCachingUpdates());
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Taken"}));
}

// A cancel that fails below (the local cursor's discard of its cache) still
// ends caching: the dataset is back on its own cursor, in browse mode, and
// shows the table's rows; the error reaches the caller. Local sessions only:
// a remote cursor discards its cache on the client, with no layer below it
// that could fail.
class CancelFaultTest : public CachedUpdatesTest {};
INSTANTIATE_TEST_SUITE_P(Local, CancelFaultTest, ::testing::Values(test::TSessionMode::smLocal),
                         test::ModeName);

TEST_P(CancelFaultTest, AFailedCancelStillEndsCaching) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}});
  // The faulty cursors are set up before the dataset opens, so before it has any cursor. Without
  // them the cancel would not fail and the test would prove nothing, hence the ASSERT.
  ASSERT_TRUE(test::UseCancelFaultCursors(Db.Session().GetHandle()));
  auto people = OpenPeople();
  TCVLCursor* own = people->GetHandle();
  people->BeginCachedUpdates();
  // Caching works on a cursor other than the dataset's own. The pointer kept in own is compared
  // again after the cancel to show that the dataset returned to it.
  ASSERT_NE(people->GetHandle(), own);
  people->Edit();
  people->FieldByName(u"Name").SetAsString(u"Anne");
  people->Post();
  people->Last();
  people->Edit();
  // The cancel now has two things to undo: a change already posted to the cache (Anne) and an edit
  // that was never posted (Bobby).
  people->FieldByName(u"Name").SetAsString(u"Bobby");  // left in edit mode
  try {
    people->CancelCachedUpdates();
    // ADD_FAILURE, unlike FAIL, does not return from the test, so the checks of the state after
    // the cancel still run.
    ADD_FAILURE() << "the cancel's error was dropped";
  } catch (const ECVLException& E) {
    EXPECT_NE(E.GetMessage().find(test::kCancelFaultText), std::u16string::npos);
  }
  EXPECT_FALSE(people->GetCachingUpdates());
  EXPECT_FALSE(people->GetCachedUpdatesModified());
  EXPECT_EQ(people->GetHandle(), own);
  EXPECT_EQ(people->State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Bob"}));
  people->ApplyCachedUpdates();  // not caching any more: nothing
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Bob"}));
}

TEST_P(CachedUpdatesTest, CachingKeepsTheFilterStateForAfterwards) {
  CreatePeople({{1, u"Ann"}, {2, u"Bob"}, {3, u"Cy"}});
  auto people = OpenPeople();
  people->SetFilterText(u"Code <> 2");
  people->SetFiltered(true);
  people->BeginCachedUpdates();
  // Caching starts with the filter switched off. The cancel switches it back on with its text
  // unchanged, so Code 2 is hidden again and Ann and Cy remain.
  EXPECT_FALSE(people->Filtered());
  people->CancelCachedUpdates();
  EXPECT_TRUE(people->Filtered());
  EXPECT_EQ(people->Filter(), u"Code <> 2");
  EXPECT_EQ(Names(*people), (std::vector<std::u16string>{u"Ann", u"Cy"}));
}

}  // namespace
}  // namespace cvl
