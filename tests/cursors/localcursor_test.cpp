// The local cursor in physical order over a table of a local session:
// moves and counts, Locate by a scan, reading and writing rows with the
// row-lock protocol, and the refusals of a read-only cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/cvlcolumns.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlguard.h"
#include "local/local_support.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlosbuffered.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlredojournal.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TScratchFolder;

/// The POSIX file system counting the reads at offset 0 (the header reads
/// of the table files' change checks) and the status queries of the
/// database's journal (the size its settling asks for).
class THeaderReadCounter : public TCVLPosixFileSystem {
 public:
  using TCVLPosixFileSystem::Stat;
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    const int32_t handle = TCVLPosixFileSystem::Open(path, readOnly, create);
    if (path.ends_with(UTF16ToUTF8(TCVLRedoJournal::kRedoExtension))) JournalHandle = handle;
    return handle;
  }
  int64_t PRead(int32_t handle, void* buffer, int64_t count, int64_t offset) override {
    if (offset == 0) ++HeaderReads;
    return TCVLPosixFileSystem::PRead(handle, buffer, count, offset);
  }
  int32_t Stat(int32_t handle, TCVLFileStatus& status) override {
    if (handle == JournalHandle) ++JournalQueries;
    return TCVLPosixFileSystem::Stat(handle, status);
  }
  int32_t HeaderReads = 0;
  int32_t JournalHandle = -1;
  int32_t JournalQueries = 0;
};

/// A session of a local engine, its database Sales (in a folder of its
/// own) with the table Orders (row ID, Amount), and cursors over it.
class LocalCursor : public ::testing::Test {
 protected:
  LocalCursor() : Local(MakeCounter(Files)), Session(Local.AdminSession()) {
    test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Data.Path()), false);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    TCVLBaseTable* table = Sales->BeginCreateTable(u"Orders");
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"Amount", kTypeInteger);
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    Sales->EndCreateTable(*table);
  }

  /// A cursor over Orders of Database (Sales of the fixture's session by
  /// default); it closes the table manager it was given.
  std::unique_ptr<TCVLLocalCursor> Open(bool ReadOnly = false, TCVLLocalDatabaseManager* Database = nullptr) {
    TCVLLocalDatabaseManager& database = Database != nullptr ? *Database : *Sales;
    TCVLVirtualTableManager& table = database.OpenTableManager(u"", u"Orders", false);
    return std::make_unique<TCVLLocalCursor>(table, u"Orders", ReadOnly, false);
  }

  /// Sets Amount of the current row.
  static void SetAmount(TCVLLocalCursor& Cursor, int32_t Amount) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.GetCurrentRow(*row, true);
    row->GetValues().GetItem(1)->SetAsInteger(Amount);
    row->GetValues().GetRowValue(1).SetModified(true);
    row->GetValues().MarkModified();
    ASSERT_TRUE(Cursor.Update(*row));
  }

  static void DeleteCurrent(TCVLLocalCursor& Cursor) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.GetCurrentRow(*row, false);
    ASSERT_TRUE(Cursor.Delete(*row));
  }

  static void Insert(TCVLLocalCursor& Cursor, std::optional<int32_t> Amount) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    Cursor.InitializeRow(*row);
    if (Amount) row->GetValues().GetItem(1)->SetAsInteger(*Amount);
    row->GetValues().SetModified(true);
    ASSERT_TRUE(Cursor.Insert(*row));
  }

  /// The Amounts of the rows from First forward (or from Last backward).
  static std::vector<int32_t> Walk(TCVLLocalCursor& Cursor, bool Forward) {
    std::vector<int32_t> amounts;
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
    if (Forward)
      Cursor.First();
    else
      Cursor.Last();
    while (!(Forward ? Cursor.GetEOF() : Cursor.GetBOF()) && Cursor.GetRowNumber() != 0) {
      Cursor.GetCurrentRow(*row, false);
      amounts.push_back(row->GetValues().GetItem(1)->GetAsInteger());
      if (Forward)
        Cursor.Next();
      else
        Cursor.Prior();
    }
    return amounts;
  }

  static std::unique_ptr<TCVLFileSystem> MakeCounter(THeaderReadCounter*& Counter) {
    auto counter = std::make_unique<THeaderReadCounter>();
    Counter = counter.get();
    return counter;
  }

  THeaderReadCounter* Files = nullptr;
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  TScratchFolder Data;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
};

TEST_F(LocalCursor, MovesInPhysicalOrderPassOverDeletedRowsAndCountEveryLiveRow) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  for (int32_t amount : {3, 5, 5, 7}) Insert(*cursor, amount);
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{3, 5, 5, 7}));
  EXPECT_EQ(Walk(*cursor, false), (std::vector<int32_t>{7, 5, 5, 3}));

  cursor->SetRowNumber(2);
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->GetCurrentRow(*row, false);
  ASSERT_TRUE(cursor->Delete(*row));
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{3, 5, 7}));
  EXPECT_EQ(cursor->GetRowCount(), 3);
  EXPECT_EQ(cursor->GetTotalRowCount(), 3);
}

namespace {

/// A query manager's side of a result cursor: what the cursor told it.
class TGoneCounter final : public TCVLResultCursorSource {
 public:
  void ResultCursorGone(TCVLLocalCursor& /*Cursor*/) noexcept override { ++Gone; }
  int32_t Gone = 0;
};

}  // namespace

// A cursor handed out by one query and again by a query over it is held by
// both: its reset tells each once, the outermost first answered as its
// query manager; a manager that lets it go before resetting it (its tree
// going) is not called back, the other is still told.
TEST_F(LocalCursor, EveryQueryManagerHoldingACursorIsToldOnceOfItsResetButTheOneResettingIt) {
  for (const bool innerResets : {false, true}) {
    TGoneCounter inner;
    TGoneCounter outer;
    std::unique_ptr<TCVLLocalCursor> cursor = Open();
    cursor->SetQueryManager(&inner);
    cursor->SetQueryManager(&outer);
    cursor->SetQueryManager(&outer);
    EXPECT_EQ(cursor->GetQueryManager(), &outer);
    if (innerResets) cursor->LetQueryManagerGo(inner);
    EXPECT_EQ(cursor->GetQueryManager(), &outer);
    cursor->Reset();
    cursor->Reset();
    EXPECT_EQ(inner.Gone, innerResets ? 0 : 1) << innerResets;
    EXPECT_EQ(outer.Gone, 1) << innerResets;
    EXPECT_EQ(cursor->GetQueryManager(), nullptr);
  }
}

TEST_F(LocalCursor, AnInsertLeavesTheCursorOnTheNewRowWhereverItStoodBefore) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  const auto expectOn = [&](int32_t Number, int32_t Amount, const char* Step) {
    EXPECT_EQ(cursor->GetRowNumber(), Number) << Step;
    EXPECT_FALSE(cursor->GetBOF()) << Step;
    EXPECT_FALSE(cursor->GetEOF()) << Step;
    cursor->GetCurrentRow(*row, false);
    EXPECT_EQ(row->GetNumber(), Number) << Step;
    EXPECT_EQ(row->GetValues().GetItem(1)->GetAsInteger(), Amount) << Step;
  };
  cursor->First();  // empty: at both ends
  ASSERT_TRUE(cursor->GetBOF() && cursor->GetEOF());
  Insert(*cursor, 3);
  expectOn(1, 3, "into the empty table");
  Insert(*cursor, 5);
  expectOn(2, 5, "after the last row");
  cursor->Next();
  ASSERT_TRUE(cursor->GetEOF());
  Insert(*cursor, 7);
  expectOn(3, 7, "from the end");
  cursor->First();
  cursor->Prior();
  ASSERT_TRUE(cursor->GetBOF());
  Insert(*cursor, 9);
  expectOn(4, 9, "from the beginning");
  // A deleted row's slot taken again.
  cursor->SetRowNumber(2);
  DeleteCurrent(*cursor);
  cursor->First();
  Insert(*cursor, 11);
  expectOn(2, 11, "into a freed slot");
  cursor->Next();
  expectOn(3, 7, "the next row after it");
  cursor->Prior();
  cursor->Prior();
  expectOn(1, 3, "the row before it");
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{3, 11, 7, 9}));
}

TEST_F(LocalCursor, LocateWithoutAnIndexStopsAtTheFirstMatchInPhysicalOrder) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  for (int32_t amount : {3, 5, 5, 7}) Insert(*cursor, amount);
  std::unique_ptr<TCVLMappedCursorColumns> amount = cursor->GetColumnsForNames(u"Amount");
  TCVLContainedCursorColumnValues values(*amount);
  values.GetItem(0)->SetAsInteger(5);
  EXPECT_TRUE(cursor->Locate(*amount, values, 0, false));
  EXPECT_EQ(cursor->GetRowNumber(), 2);
  values.GetItem(0)->SetAsInteger(4);
  EXPECT_FALSE(cursor->Locate(*amount, values, 0, false));
}

TEST_F(LocalCursor, UpdateKeepsOnlyTheLocksThatLockRowTookAndDeleteReleasesThemAll) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  for (int32_t amount : {3, 5}) Insert(*cursor, amount);
  auto& table = static_cast<TCVLTableManager&>(cursor->GetTableManager());
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  for (bool recorded : {false, true}) {
    cursor->SetRowNumber(1);
    cursor->GetCurrentRow(*row, !recorded);
    if (recorded) cursor->LockRow(*row, 0, 0);
    row->GetValues().GetItem(1)->SetAsInteger(recorded ? 30 : 31);
    row->GetValues().GetRowValue(1).SetModified(true);
    row->GetValues().MarkModified();
    EXPECT_TRUE(table.RowLocked(1, false));
    ASSERT_TRUE(cursor->Update(*row));
    EXPECT_EQ(table.RowLocked(1, false), recorded);
    EXPECT_EQ(cursor->GetRowLocks().Find(1), recorded);
  }
  ASSERT_TRUE(cursor->Delete(*row));
  EXPECT_FALSE(table.RowLocked(1, false));
  EXPECT_FALSE(cursor->GetRowLocks().Find(1));
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{5}));
}

TEST_F(LocalCursor, AnotherSessionsInsertUpdateAndDeleteAreSeenAtTheNextMove) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  for (int32_t amount : {1, 2}) Insert(*cursor, amount);
  cursor->Last();

  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  auto* sales = static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  std::unique_ptr<TCVLLocalCursor> writer = Open(false, sales);
  Insert(*writer, 3);
  cursor->Next();
  ASSERT_FALSE(cursor->GetEOF());
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(row->GetValues().GetItem(1)->GetAsInteger(), 3) << "inserted";

  writer->First();
  SetAmount(*writer, 10);
  writer->Next();
  DeleteCurrent(*writer);
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{10, 3})) << "updated and deleted";
  EXPECT_EQ(cursor->GetRowCount(), 2);
}

TEST_F(LocalCursor, AnInsertUpdateAndDeleteOfAnotherProcessAreSeenAtTheNextMove) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  for (int32_t amount : {1, 2}) Insert(*cursor, amount);
  cursor->Last();
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  test::TChild other([&](test::TChild& Self) {
    test::TOtherProcessSession admin(configPath, u"Sales");
    TCVLLocalCursor writer(admin.Database->OpenTableManager(u"", u"Orders", false), u"Orders", false, false);
    std::unique_ptr<TCVLCursorRow> row = writer.CreateRow(false);
    writer.InitializeRow(*row);
    row->GetValues().GetItem(1)->SetAsInteger(3);
    row->GetValues().SetModified(true);
    if (!writer.Insert(*row)) throw std::runtime_error("insert");
    Self.Report('I');
    Self.AwaitParent();
    writer.First();
    writer.GetCurrentRow(*row, true);
    row->GetValues().GetItem(1)->SetAsInteger(10);
    row->GetValues().GetRowValue(1).SetModified(true);
    row->GetValues().MarkModified();
    if (!writer.Update(*row)) throw std::runtime_error("update");
    writer.Next();
    writer.GetCurrentRow(*row, false);
    if (!writer.Delete(*row)) throw std::runtime_error("delete");
    Self.Report('U');
    Self.AwaitParent();
  });
  ASSERT_EQ(other.AwaitReport(), 'I');
  cursor->Next();
  ASSERT_FALSE(cursor->GetEOF());
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(row->GetValues().GetItem(1)->GetAsInteger(), 3) << "inserted";
  other.Release();
  ASSERT_EQ(other.AwaitReport(), 'U');
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{10, 3})) << "updated and deleted";
  EXPECT_EQ(other.Join(), 0);
}

// A hold checks the headers once; the next hold checks them again, so a
// row written between two holds is found at the first move of the second.
TEST_F(LocalCursor, ARowInsertedBetweenTwoReadLockHoldsIsSeenAtTheFirstMoveOfTheSecond) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  for (int32_t amount : {1, 2}) Insert(*cursor, amount);
  auto& table = cursor->GetTableManager();
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);

  table.LockObject(TCVLLockType::ltRead);
  cursor->First();
  cursor->Next();
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(row->GetValues().GetItem(1)->GetAsInteger(), 2);
  table.UnlockObject(TCVLLockType::ltRead);

  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  auto* sales = static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  std::unique_ptr<TCVLLocalCursor> writer = Open(false, sales);
  Insert(*writer, 3);

  table.LockObject(TCVLLockType::ltRead);
  cursor->Next();
  ASSERT_FALSE(cursor->GetEOF());
  cursor->GetCurrentRow(*row, false);
  EXPECT_EQ(row->GetValues().GetItem(1)->GetAsInteger(), 3);
  cursor->Next();
  EXPECT_TRUE(cursor->GetEOF());
  table.UnlockObject(TCVLLockType::ltRead);
}

// Without a hold every move reads the headers (the test above shows what
// that finds); a hold that keeps other writers out needs one check.
TEST_F(LocalCursor, AWalkChecksTheTableFilesOncePerReadLockHoldBatchAndOperation) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  cursor->BeginUpdate();
  for (int32_t amount = 1; amount <= 200; ++amount) Insert(*cursor, amount);
  cursor->EndUpdate();
  auto& table = cursor->GetTableManager();
  const int32_t files = 3;  // row, index and BLOB file at most

  Files->HeaderReads = 0;
  EXPECT_EQ(Walk(*cursor, true).size(), 200U);
  EXPECT_GE(Files->HeaderReads, 200) << "no hold: a check per move";

  table.LockObject(TCVLLockType::ltRead);
  Files->HeaderReads = 0;
  EXPECT_EQ(Walk(*cursor, true).size(), 200U);
  EXPECT_EQ(Walk(*cursor, false).size(), 200U);
  EXPECT_LE(Files->HeaderReads, files) << "read lock held across the walks";
  EXPECT_TRUE(table.GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked));
  table.UnlockObject(TCVLLockType::ltRead);

  cursor->BeginUpdate();
  Files->HeaderReads = 0;
  EXPECT_EQ(Walk(*cursor, true).size(), 200U);
  EXPECT_LE(Files->HeaderReads, files) << "batch";
  cursor->EndUpdate();

  std::unique_ptr<TCVLMappedCursorColumns> amount = cursor->GetColumnsForNames(u"Amount");
  TCVLContainedCursorColumnValues values(*amount);
  values.GetItem(0)->SetAsInteger(200);
  Files->HeaderReads = 0;
  EXPECT_TRUE(cursor->Locate(*amount, values, 0, false));
  EXPECT_LE(Files->HeaderReads, files) << "a scan in one operation";
  EXPECT_FALSE(table.GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked))
      << "the operation's own read lock is given back";
}

// A query's build holds the read lock of its FROM tables for its walk; a
// view's check of the tables under it (at each move of the view's cursor)
// gives back only the locks it took itself. When it gave back the build's
// hold on Orders (which the view reads too), every later row of Orders
// that the walk read locked and checked its files again. A view read alone
// is walked in one operation of its cursor: a check of Orders for each of
// its rows (each move of its cursor) locked and read Orders' files.
TEST_F(LocalCursor, AViewsCheckLeavesTheBuildsHoldOnTheTablesItReads) {
  Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  {
    std::unique_ptr<TCVLLocalCursor> cursor = Open();
    cursor->BeginUpdate();
    for (int32_t amount = 1; amount <= 60; ++amount) Insert(*cursor, amount);
    cursor->EndUpdate();
  }
  std::unique_ptr<test::TTestLocalSession> reader = Local.AdminSession(u"Reader");
  reader->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  auto& database =
      *static_cast<TCVLLocalDatabaseManager*>(reader->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  const auto run = [&](const std::u16string& Sql) {
    TCVLStatementManager* statement = database.PrepareStatement(Sql);
    statement->SetWantLiveResult(false);
    std::unique_ptr<TCVLCursor> result(statement->Execute());
    int32_t rows = 0;
    if (result) {
      for (result->First(); !result->GetEOF(); result->Next()) ++rows;
      database.FreePreparedObject(database.GetCursors(), result.release());
    }
    database.FreeStatementManager(statement);
    return rows;
  };
  run(u"CREATE INDEX Amounts ON Orders (Amount)");
  run(u"CREATE VIEW Big AS SELECT DISTINCT Amount AS A FROM Orders WHERE Amount > 10");
  const struct {
    const char16_t* Sql;
    int32_t Rows;
  } cases[] = {
      // Big read first, Orders looked up in its index for each of Big's rows.
      {u"SELECT Big.A, O.Amount FROM Big INNER JOIN Orders O ON O.Amount = Big.A", 50},
      {u"SELECT Big.A FROM Big", 50},
      {u"SELECT Big.A FROM Big WHERE Big.A > 20 ORDER BY Big.A DESC", 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    Files->HeaderReads = 0;
    EXPECT_EQ(run(c.Sql), c.Rows);
    EXPECT_LT(Files->HeaderReads, 50) << "a check for each row of the walk";
  }
}

// Opening a table that is not in use (closed, or kept open between uses)
// reads each file's header once: the open's own reading is the change
// check, which an open of a table in use makes alone.
TEST_F(LocalCursor, OpeningATableNotInUseReadsEachFileHeaderOnce) {
  for (const bool keepOpen : {false, true}) {
    Session->SetKeepTablesOpen(keepOpen);
    Insert(*Open(), 1);
    Files->HeaderReads = 0;
    std::unique_ptr<TCVLLocalCursor> first = Open();
    const int32_t notInUse = Files->HeaderReads;
    Files->HeaderReads = 0;
    std::unique_ptr<TCVLLocalCursor> second = Open();
    EXPECT_EQ(notInUse, Files->HeaderReads) << "kept open: " << keepOpen;
  }
}

// A table reference of a prepared statement is opened and moved to its
// first row under one hold of the read lock: one check of the file headers
// (not one for the open and another for the first move), which finds each
// change another session made between the preparations; a table dropped
// meanwhile is not found.
TEST_F(LocalCursor, APreparationChecksItsTableOnceAndFindsTheChangesOfOtherSessions) {
  Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  int32_t oneCheck = 0;
  {
    std::unique_ptr<TCVLLocalCursor> cursor = Open();
    Insert(*cursor, 1);
    Files->HeaderReads = 0;
    cursor->First();
    oneCheck = Files->HeaderReads;
  }
  ASSERT_GE(oneCheck, 2) << "the row and the index file";
  const auto rowsSeen = [&](TCVLLocalDatabaseManager& Database) {
    Files->HeaderReads = 0;
    TCVLStatementManager* statement = Database.PrepareStatement(u"SELECT Amount FROM Orders");
    EXPECT_EQ(Files->HeaderReads, oneCheck);
    EXPECT_FALSE(Database.GetCatalog()
                     .GetDefaultSchema()
                     .GetTables()
                     .FindByName(u"Orders", true)
                     ->GetLockState()
                     .Contains(TCVLLockState::lsReadLocked))
        << "the hold ends with the preparation";
    std::unique_ptr<TCVLCursor> result(statement->Execute());
    int32_t rows = 0;
    for (result->First(); !result->GetEOF(); result->Next()) ++rows;
    Database.FreePreparedObject(Database.GetCursors(), result.release());
    Database.FreeStatementManager(statement);
    return rows;
  };
  for (const bool keepOpen : {true, false}) {
    std::unique_ptr<test::TTestLocalSession> reader = Local.AdminSession(u"Reader");
    reader->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    reader->SetStatementCacheSize(0);
    reader->SetKeepTablesOpen(keepOpen);
    auto& database =
        *static_cast<TCVLLocalDatabaseManager*>(reader->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    const int32_t before = rowsSeen(database);
    Insert(*Open(), 2);
    EXPECT_EQ(rowsSeen(database), before + 1) << "kept open: " << keepOpen;
    Insert(*Open(), 3);
    EXPECT_EQ(rowsSeen(database), before + 2) << "kept open: " << keepOpen;
    if (keepOpen) continue;
    // A table another session holds exclusively fails the preparation (the
    // table manager made for it is freed with its hold), and leaves no lock
    // behind: once it is given back the preparation finds the rows.
    TCVLVirtualTableManager& held = Sales->OpenTableManager(u"", u"Orders", true);
    std::unique_ptr<test::TTestLocalSession> third = Local.AdminSession(u"Third");
    third->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    auto& thirds =
        *static_cast<TCVLLocalDatabaseManager*>(third->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    EXPECT_NE(CatchCVL([&] { thirds.PrepareStatement(u"SELECT Amount FROM Orders"); }).GetErrorCode(), 0);
    held.Close(true, true, true);
    EXPECT_EQ(rowsSeen(thirds), before + 2);
    // Closed between its uses, the table can be dropped by another session.
    Sales->DropTable(u"Orders");
    EXPECT_NE(CatchCVL([&] { database.PrepareStatement(u"SELECT Amount FROM Orders"); }).GetErrorCode(), 0);
  }
}

// A table closed between two preparations keeps its files open for the
// next one, holding only the owner byte that every open descriptor holds:
// a process that keeps its files to itself cannot open them, one that
// shares them can. Another process's OPTIMIZE TABLE puts new files in
// their place under the same names and writes a row into them: the next
// preparation opens the new files and finds the row.
TEST_F(LocalCursor, ATableClosedBetweenPreparationsKeepsItsFilesOpenAndFindsThemReplaced) {
  Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  std::unique_ptr<test::TTestLocalSession> reader = Local.AdminSession(u"Reader");
  reader->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  reader->SetStatementCacheSize(0);
  reader->SetKeepTablesOpen(false);
  auto& database =
      *static_cast<TCVLLocalDatabaseManager*>(reader->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  for (const char16_t* sql :
       {u"CREATE TABLE Keys (ID INTEGER PRIMARY KEY)", u"INSERT INTO Keys (ID) VALUES (1)"}) {
    TCVLStatementManager* statement = database.PrepareStatement(sql);
    statement->Execute();
    database.FreeStatementManager(statement);
  }
  const auto rowsSeen = [&] {
    TCVLStatementManager* statement = database.PrepareStatement(u"SELECT ID FROM Keys");
    std::unique_ptr<TCVLCursor> result(statement->Execute());
    int32_t rows = 0;
    for (result->First(); !result->GetEOF(); result->Next()) ++rows;
    database.FreePreparedObject(database.GetCursors(), result.release());
    database.FreeStatementManager(statement);
    return rows;
  };
  ASSERT_EQ(rowsSeen(), 1);
  TCVLBaseTable* keys = database.GetCatalog().GetDefaultSchema().GetTables().FindByName(u"Keys", true);
  TCVLTableManager& manager = database.GetTableManagers().Get(*keys);
  ASSERT_FALSE(manager.GetOpened());
  ASSERT_TRUE(manager.GetFilesParked());
  EXPECT_TRUE(manager.GetHasSpareCursor()) << "freed when the files are found replaced";
  const std::u16string rowFile = manager.RowsetManager()->GetFullFileName();
  const std::u16string configPath = Local.Engine.GetSettings().GetConfigPath();
  test::TChild other([&](test::TChild& Self) {
    char opened = 'O';
    try {
      TCVLBufferedOSFileManager owner;
      owner.Initialize();
      owner.OpenFile(rowFile, {TCVLFileOption::foLockable}).reset();
    } catch (const ECVLException&) {
      opened = 'D';
    }
    Self.Report(opened);
    test::TOtherProcessSession admin(configPath, u"Sales");
    admin.Database->OptimizeTable(u"Keys", u"", false);
    TCVLLocalCursor writer(admin.Database->OpenTableManager(u"", u"Keys", false), u"Keys", false, false);
    std::unique_ptr<TCVLCursorRow> row = writer.CreateRow(false);
    writer.InitializeRow(*row);
    row->GetValues().GetItem(1)->SetAsInteger(2);
    row->GetValues().SetModified(true);
    if (!writer.Insert(*row)) throw std::runtime_error("insert");
    Self.Report('W');
    Self.AwaitParent();
  });
  EXPECT_EQ(other.AwaitReport(), 'D') << "a file kept between uses keeps its owner byte";
  ASSERT_EQ(other.AwaitReport(), 'W');
  EXPECT_EQ(rowsSeen(), 2);
  EXPECT_EQ(database.GetCatalog().GetDefaultSchema().GetTables().FindByName(u"Keys", true), keys)
      << "the files were found replaced, not the catalog reloaded";
  EXPECT_EQ(other.Join(), 0);
}

// A prepared INSERT keeps its target open from one execution to the next;
// each execution takes in what another session wrote meanwhile: a key the
// other session took is refused, the next execution's row goes in, and
// both sessions count every row.
TEST_F(LocalCursor, APreparedInsertTakesInTheRowsOfAnotherSessionBetweenItsExecutions) {
  Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  std::unique_ptr<test::TTestLocalSession> writer = Local.AdminSession(u"Writer");
  writer->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  auto& database =
      *static_cast<TCVLLocalDatabaseManager*>(writer->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  const auto exec = [&](const char16_t* Sql) {
    TCVLStatementManager* statement = database.PrepareStatement(Sql);
    statement->Execute();
    database.FreeStatementManager(statement);
  };
  exec(u"CREATE TABLE Keys (ID INTEGER PRIMARY KEY)");
  TCVLStatementManager* insert = database.PrepareStatement(u"INSERT INTO Keys (ID) VALUES (?)");
  const auto run = [&](int32_t Id) {
    insert->GetParamValues().GetItem(0)->SetAsInteger(Id);
    return CatchCVL([&] { insert->Execute(); }).GetErrorCode();
  };
  const auto other = [&](int32_t Id) {
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"Keys", false), u"Keys", false, false);
    Insert(cursor, Id);
  };
  const auto count = [&](TCVLLocalDatabaseManager& Database) {
    TCVLLocalCursor cursor(Database.OpenTableManager(u"", u"Keys", false), u"Keys", true, false);
    return cursor.GetRowCount();
  };
  EXPECT_EQ(run(1), 0);
  other(2);
  EXPECT_NE(run(2), 0) << "the other session's key";
  EXPECT_EQ(run(3), 0);
  other(4);
  EXPECT_NE(run(4), 0);
  EXPECT_EQ(run(5), 0);
  database.FreeStatementManager(insert);
  EXPECT_EQ(count(*Sales), 5);
  EXPECT_EQ(count(database), 5);
}

// The column count of a statement's result and the sum of its column
// Amount; the result and the statement are freed.
struct TColumnsAndSum {
  int32_t Columns = 0;
  int32_t Sum = 0;
  bool operator==(const TColumnsAndSum&) const = default;
};

TColumnsAndSum ReadColumnsAndSum(TCVLLocalDatabaseManager& Database, TCVLStatementManager* Statement) {
  std::unique_ptr<TCVLCursor> result(Statement->Execute());
  TColumnsAndSum seen{result->GetColumns().GetCount(), 0};
  std::unique_ptr<TCVLCursorRow> row = result->CreateRow(false);
  int32_t amount = -1;
  for (int32_t i = 0; i < seen.Columns; ++i)
    if (result->GetColumns().GetColumn(i)->GetName() == u"Amount") amount = i;
  EXPECT_GE(amount, 0);
  for (result->First(); !result->GetEOF(); result->Next()) {
    result->GetCurrentRow(*row, false);
    seen.Sum += row->GetValues().GetItem(amount)->GetAsInteger();
  }
  Database.FreePreparedObject(Database.GetCursors(), result.release());
  Database.FreeStatementManager(Statement);
  return seen;
}

// A plain cursor that a statement's table reference gave up waits, parked,
// with the table's manager (kept open between uses) for the next statement
// on the table. It never shows an older table: another session's ALTER
// TABLE between two preparations and between a preparation and its
// execution, this session's CREATE INDEX, a catalog reload while a result
// cursor is open, and rows written meanwhile are all seen as without it.
TEST_F(LocalCursor, ACursorKeptBetweenPreparationsTakesInEveryChangeOfItsTable) {
  Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  Insert(*Open(), 1);
  std::unique_ptr<test::TTestLocalSession> reader = Local.AdminSession(u"Reader");
  reader->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  reader->SetStatementCacheSize(0);
  reader->SetKeepTablesOpen(true);
  auto& database =
      *static_cast<TCVLLocalDatabaseManager*>(reader->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  std::unique_ptr<test::TTestLocalSession> writer = Local.AdminSession(u"Writer");
  writer->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
  auto& other =
      *static_cast<TCVLLocalDatabaseManager*>(writer->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  const auto exec = [](TCVLLocalDatabaseManager& Database, const char16_t* Sql) {
    TCVLStatementManager* statement = Database.PrepareStatement(Sql);
    TCVLScopeExit freeStatement([&] { Database.FreeStatementManager(statement); });
    std::unique_ptr<TCVLCursor> result(statement->Execute());
    if (result) Database.FreePreparedObject(Database.GetCursors(), result.release());
  };
  using TSeen = TColumnsAndSum;
  const auto read = [&](TCVLStatementManager* Statement) { return ReadColumnsAndSum(database, Statement); };
  const auto select = [&](const char16_t* Sql = u"SELECT * FROM Orders") {
    return read(database.PrepareStatement(Sql));
  };
  const auto kept = [&] {
    TCVLBaseTable* orders = database.GetCatalog().GetDefaultSchema().GetTables().FindByName(u"Orders", true);
    return database.GetTableManagers().Get(*orders).GetHasSpareCursor();
  };

  const TSeen before = select();
  EXPECT_EQ(before.Sum, 1);
  ASSERT_TRUE(kept()) << "the table reference's cursor waits for the next statement";
  Insert(*Open(), 2);
  EXPECT_EQ(select(), (TSeen{before.Columns, 3})) << "a row another session wrote";
  // Kept open, the table keeps its shared lock: no other session alters it.
  EXPECT_EQ(CatchCVL([&] { exec(other, u"ALTER TABLE Orders ADD COLUMN Note VARCHAR(10)"); }).GetErrorCode(),
            300);
  exec(database, u"ALTER TABLE Orders ADD COLUMN Note VARCHAR(10)");
  EXPECT_EQ(select(), (TSeen{before.Columns + 1, 3})) << "altered between two preparations";
  // A prepared statement holds its table: neither session alters it before
  // the execution, which reads what was written meanwhile.
  TCVLStatementManager* prepared = database.PrepareStatement(u"SELECT * FROM Orders");
  for (TCVLLocalDatabaseManager* altering : {&database, &other})
    EXPECT_EQ(
        CatchCVL([&] { exec(*altering, u"ALTER TABLE Orders ADD COLUMN Extra INTEGER"); }).GetErrorCode(),
        300);
  Insert(*Open(), 4);
  EXPECT_EQ(read(prepared), (TSeen{before.Columns + 1, 7}));
  exec(database, u"ALTER TABLE Orders ADD COLUMN Extra INTEGER");
  EXPECT_EQ(select(), (TSeen{before.Columns + 2, 7})) << "altered again";

  exec(database, u"CREATE INDEX ByAmount ON Orders (Amount)");
  EXPECT_EQ(select(u"SELECT * FROM Orders WHERE Amount = 4"), (TSeen{before.Columns + 2, 4}))
      << "an index made between two preparations";
  EXPECT_EQ(select(u"SELECT * FROM Orders WHERE Amount >= 2"), (TSeen{before.Columns + 2, 6}));

  // A result cursor open over the catalog's reload (another session's new
  // table) reads on; the next preparation sees every row.
  TCVLStatementManager* open = database.PrepareStatement(u"SELECT * FROM Orders");
  std::unique_ptr<TCVLCursor> result(open->Execute());
  exec(other, u"CREATE TABLE Other (ID INTEGER)");
  Insert(*Open(), 8);
  EXPECT_EQ(select(), (TSeen{before.Columns + 2, 15}));
  int32_t rows = 0;
  for (result->First(); !result->GetEOF(); result->Next()) ++rows;
  EXPECT_GE(rows, 3);
  database.FreePreparedObject(database.GetCursors(), result.release());
  database.FreeStatementManager(open);
  EXPECT_TRUE(kept());
  exec(database, u"DROP TABLE Orders");
  EXPECT_NE(CatchCVL([&] { database.PrepareStatement(u"SELECT * FROM Orders"); }).GetErrorCode(), 0);
}

// A table closed between two preparations keeps its reference's cursor
// with its kept files for the next preparation, and the cursor never shows
// an older table: rows and columns another session added between two
// preparations and an index made meanwhile are all seen. A table whose
// columns carry an expression (a default) keeps no cursor past its close,
// and a close that keeps no files keeps none either.
TEST_F(LocalCursor, ACursorKeptWithTheFilesOfAClosedTableTakesInEveryChangeOfItsTable) {
  Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
  const auto session = [&](const char16_t* Name) {
    std::unique_ptr<test::TTestLocalSession> one = Local.AdminSession(Name);
    one->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    one->SetStatementCacheSize(0);
    one->SetKeepTablesOpen(false);
    return one;
  };
  std::unique_ptr<test::TTestLocalSession> reader = session(u"Reader");
  std::unique_ptr<test::TTestLocalSession> writer = session(u"Writer");
  auto& database =
      *static_cast<TCVLLocalDatabaseManager*>(reader->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  auto& other =
      *static_cast<TCVLLocalDatabaseManager*>(writer->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  const auto exec = [](TCVLLocalDatabaseManager& Database, const char16_t* Sql) {
    TCVLStatementManager* statement = Database.PrepareStatement(Sql);
    statement->Execute();
    Database.FreeStatementManager(statement);
  };
  const auto select = [&](const char16_t* Sql) {
    return ReadColumnsAndSum(database, database.PrepareStatement(Sql));
  };
  const auto manager = [&](const char16_t* Name) -> TCVLTableManager& {
    return database.GetTableManagers().Get(
        *database.GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, true));
  };
  exec(database, u"CREATE TABLE Keys (ID INTEGER PRIMARY KEY, Amount INTEGER)");
  exec(database, u"INSERT INTO Keys (ID, Amount) VALUES (1, 1)");
  EXPECT_EQ(select(u"SELECT * FROM Keys"), (TColumnsAndSum{3, 1}));
  ASSERT_FALSE(manager(u"Keys").GetOpened());
  ASSERT_TRUE(manager(u"Keys").GetFilesParked());
  ASSERT_TRUE(manager(u"Keys").GetHasSpareCursor()) << "the cursor waits with the kept files";
  exec(other, u"INSERT INTO Keys (ID, Amount) VALUES (2, 2)");
  EXPECT_EQ(select(u"SELECT * FROM Keys"), (TColumnsAndSum{3, 3})) << "a row another session wrote";
  EXPECT_TRUE(manager(u"Keys").GetHasSpareCursor());
  exec(other, u"ALTER TABLE Keys ADD COLUMN Note VARCHAR(10)");
  EXPECT_EQ(select(u"SELECT * FROM Keys"), (TColumnsAndSum{4, 3})) << "altered by another session";
  exec(other, u"INSERT INTO Keys (ID, Amount) VALUES (4, 4)");
  exec(database, u"CREATE INDEX ByAmount ON Keys (Amount)");
  EXPECT_EQ(select(u"SELECT * FROM Keys WHERE Amount = 4"), (TColumnsAndSum{4, 4}))
      << "an index made meanwhile";
  EXPECT_EQ(select(u"SELECT * FROM Keys WHERE Amount >= 2"), (TColumnsAndSum{4, 6}));
  EXPECT_EQ(select(u"SELECT * FROM Keys"), (TColumnsAndSum{4, 7}));
  EXPECT_TRUE(manager(u"Keys").GetHasSpareCursor());

  exec(database, u"CREATE TABLE Noted (ID INTEGER, Amount INTEGER DEFAULT 5)");
  exec(database, u"INSERT INTO Noted (ID) VALUES (1)");
  EXPECT_EQ(select(u"SELECT * FROM Noted"), (TColumnsAndSum{3, 5}));
  EXPECT_TRUE(manager(u"Noted").GetFilesParked());
  EXPECT_FALSE(manager(u"Noted").GetHasSpareCursor()) << "its columns share the table's default";
  EXPECT_EQ(select(u"SELECT * FROM Noted"), (TColumnsAndSum{3, 5}));

  // Closed for good, the kept files and the cursor go together.
  manager(u"Keys").CloseParkedFiles();
  EXPECT_FALSE(manager(u"Keys").GetHasSpareCursor());
  EXPECT_EQ(select(u"SELECT * FROM Keys"), (TColumnsAndSum{4, 7}));
}

// A table reference's row stays with its cursor between statements and
// comes back as a new row would be: nothing of the row it last read, its
// changed values, modified flags or number is left. Only a row of this
// cursor made with its computed columns is kept.
TEST_F(LocalCursor, ARowKeptWithItsCursorComesBackAsANewOne) {
  Insert(*Open(), 5);
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  const std::unique_ptr<TCVLCursorRow> fresh = cursor->CreateRow(true);
  std::unique_ptr<TCVLCursorRow> row = cursor->TakeRow();
  cursor->First();
  cursor->GetCurrentRow(*row, false);
  ASSERT_EQ(row->GetValues().GetItem(1)->GetAsInteger(), 5);
  ASSERT_NE(row->GetNumber(), 0);
  row->GetValues().GetItem(1)->SetAsInteger(6);
  row->GetValues().GetRowValue(1).SetModified(true);
  TCVLCursorRow* kept = row.get();
  cursor->KeepSpareRow(std::move(row));

  std::unique_ptr<TCVLCursorRow> taken = cursor->TakeRow();
  ASSERT_EQ(taken.get(), kept) << "the kept row, not a new one";
  EXPECT_TRUE(taken->Compare(*fresh));
  EXPECT_EQ(taken->GetNumber(), 0);
  EXPECT_FALSE(taken->GetValues().GetModified());
  const TCVLMemoryStream& bytes = taken->GetBufferStream();
  ASSERT_EQ(bytes.GetSize(), fresh->GetBufferStream().GetSize());
  EXPECT_EQ(std::memcmp(bytes.GetMemory(), fresh->GetBufferStream().GetMemory(),
                        static_cast<size_t>(bytes.GetSize())),
            0);
  for (int32_t i = 0; i < taken->GetValues().GetCount(); ++i) {
    EXPECT_TRUE(taken->GetValues().GetItem(i)->GetNull()) << i;
    EXPECT_FALSE(taken->GetValues().GetRowValue(i).GetModified()) << i;
  }
  cursor->First();
  cursor->GetCurrentRow(*taken, false);
  EXPECT_EQ(taken->GetValues().GetItem(1)->GetAsInteger(), 5) << "the stored row, not the changed one";

  std::unique_ptr<TCVLLocalCursor> other = Open(true);
  cursor->KeepSpareRow(other->CreateRow(true));
  EXPECT_EQ(&cursor->TakeRow()->GetCursor(), cursor.get()) << "another cursor's row is not kept";
  cursor->KeepSpareRow(cursor->CreateRow(false));
  EXPECT_TRUE(cursor->TakeRow()->GetValues().GetCreateComputedColumns());
}

// The journal is settled once before a change check reads the headers of
// the table's files, not once per file: the check's read lock keeps every
// writer of the table, and so its commits, out until the last is read.
TEST_F(LocalCursor, AChangeCheckSettlesTheJournalOnceForAllTheTableFiles) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  Insert(*cursor, 1);
  ASSERT_GE(Files->JournalHandle, 0);
  Files->HeaderReads = 0;
  Files->JournalQueries = 0;
  cursor->First();
  EXPECT_GE(Files->HeaderReads, 2) << "the check reads the row and the index file";
  EXPECT_EQ(Files->JournalQueries, 1);
}

// Under optimistic locking an update or delete of a row that another
// session changed since it was read fails with the row-changed error and
// changes nothing, whatever the session's row-change detection says.
TEST_F(LocalCursor, UnderOptimisticLockingAWriteOfARowChangedSinceItWasReadFailsAndChangesNothing) {
  Session->SetRowLockProtocol(TCVLRowLockProtocol::rpOptimistic);
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  auto* sales = static_cast<TCVLLocalDatabaseManager*>(other->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  std::unique_ptr<TCVLLocalCursor> writer = Open(false, sales);
  std::vector<int32_t> amounts;
  for (const bool detect : {false, true}) {
    for (const bool deleting : {false, true}) {
      SCOPED_TRACE(testing::Message() << (deleting ? "delete" : "update") << ", detection " << detect);
      Session->SetDetectRowChanges(detect);
      Insert(*cursor, 1);
      cursor->Last();
      std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
      cursor->GetCurrentRow(*row, true);
      EXPECT_FALSE(
          static_cast<TCVLTableManager&>(cursor->GetTableManager()).RowLocked(row->GetNumber(), false));

      const int32_t theirs = 10 + static_cast<int32_t>(amounts.size());
      writer->Last();
      SetAmount(*writer, theirs);
      amounts.push_back(theirs);

      row->GetValues().GetItem(1)->SetAsInteger(99);
      row->GetValues().GetRowValue(1).SetModified(true);
      row->GetValues().MarkModified();
      test::ExpectEngineError([&] { deleting ? cursor->Delete(*row) : cursor->Update(*row); }, 1008,
                              u"The row has been modified since last cached for the table Orders");
      EXPECT_EQ(Walk(*cursor, true), amounts);
    }
  }
}

TEST_F(LocalCursor, ABatchUpdateOfAThousandRowsCommitsThemAll) {
  std::unique_ptr<TCVLLocalCursor> cursor = Open();
  cursor->BeginUpdate();
  for (int32_t amount = 1; amount <= 1000; ++amount) Insert(*cursor, amount);
  cursor->EndUpdate();
  cursor.reset();
  std::unique_ptr<TCVLLocalCursor> reader = Open(true);
  const std::vector<int32_t> amounts = Walk(*reader, true);
  ASSERT_EQ(amounts.size(), 1000U);
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(amounts[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(reader->GetRowCount(), 1000);
}

TEST_F(LocalCursor, AReadOnlyCursorRefusesEveryWrite) {
  std::unique_ptr<TCVLLocalCursor> writer = Open();
  Insert(*writer, 3);
  writer.reset();
  std::unique_ptr<TCVLLocalCursor> cursor = Open(true);
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
  cursor->First();
  cursor->GetCurrentRow(*row, false);
  for (const auto& write : std::vector<std::function<void()>>{
           [&] { cursor->Insert(*row); }, [&] { cursor->Update(*row); }, [&] { cursor->Delete(*row); },
           [&] { cursor->Empty(false); }, [&] { cursor->BeginUpdate(); }})
    EXPECT_EQ(CatchCVL(write).GetErrorCode(), 1000);
  EXPECT_EQ(Walk(*cursor, true), (std::vector<int32_t>{3}));
}

}  // namespace
}  // namespace cvl
