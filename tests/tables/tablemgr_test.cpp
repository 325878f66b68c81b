// The table manager's life cycle: files created by one process only, a
// table with some files missing, writes inside transactions and batches,
// what a failed row write leaves, index builds over a corrupt row; and the
// virtual table manager's checks and triggers around row operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cvlindexes.h"
#include "storage/cvlconfiglock.h"
#include "tablemgr_support.h"
#include "tables/cvlindexnav.h"
#include "tables_support.h"

namespace cvl {
namespace {

using test::TChild;
using test::TScratchFolder;
using test::TTableDb;

/// A manager whose key inserts fail for chosen rows.
class TFailingKeys : public TCVLTableManager {
 public:
  using TCVLTableManager::TCVLTableManager;
  // The row number whose key insert throws. 0 hits no row here, since the tests' rows are numbered
  // from 1.
  int32_t FailRow = 0;
  // The code decides what the caller makes of the failure: an index build marks the row deleted
  // and goes on for 601, but ends with the exception for 600.
  int32_t FailCode = 601;
  /// Off: keys are only recorded (a build over rows already indexed).
  bool RealKeys = true;
  // Row numbers in the order their keys were asked for. Ordinary inserts are recorded too, so a
  // test clears the list before the build it wants to watch.
  std::vector<int32_t> Keyed;

 protected:
  void InsertNewKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) override {
    // Throwing comes first, so a failing row is neither recorded in Keyed nor passed to the real
    // index.
    if (RowNumber == FailRow) throw ECVLException(FailCode, u"The index file is corrupt");
    Keyed.push_back(RowNumber);
    if (RealKeys) TCVLTableManager::InsertNewKey(IndexNumber, RowValues, RowNumber);
  }
};

/// A copy of an existing row to edit, with its version and counter.
struct TEdit {
  TEdit(TCVLTableManager& Manager, int32_t Number)
      : Row(Manager.CreateNewRow()), Values(kCharacterSetUnicode, Manager.GetColumns(), &Manager) {
    // The stored row is only borrowed: its content, version and counter are copied out before
    // PutRow hands it back, and later edits touch the copy alone.
    TCVLRowsetRow* existing = Manager.GetRow(Number, 0);
    Row->Assign(*existing);
    Version = existing->GetVersion();
    Counter = existing->GetUpdateCounter();
    Manager.PutRow(existing);
    Values.SetRow(Row.get());
    // Clears the modified flags, so that an update sees as modified only the columns given to Set
    // afterwards.
    Values.SetModified(false);
  }
  // Column is a position counted from 0: 0 is the row ID, 1 is Amount, 2 is Quantity. The column
  // is marked modified even if Value equals the value already there.
  void Set(int32_t Column, int32_t Value) {
    Values.GetItem(Column)->SetAsInteger(Value);
    Values.GetRowValue(Column).SetModified(true);
  }
  std::unique_ptr<TCVLRowsetRow> Row;
  TCVLRowsetRowValues Values;
  int32_t Version = 0;
  int32_t Counter = 0;
};

// Gives each test a folder and one session's database in it. A test that needs a second session or
// process builds another TTableDb on the same Folder, which shares the files but has its own locks
// object, file counters and table definition.
class TableManagers : public ::testing::Test {
 protected:
  TableManagers() : Db(std::make_unique<TTableDb>(Folder)) {}

  // Adds an index on Amount to this session's table definition. The tests call it before Open, so
  // the manager finds the index when it opens.
  void AddIndex() {
    std::unique_ptr<TCVLIndex> index = Db->Table->GetIndexes().NewIndex(u"ByAmount", 0);
    index->GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(1), false);
    Db->Table->GetIndexes().Add(index.get());
    // The table's index list keeps the pointer from Add on. Without the release the index would be
    // deleted on return and the list would point at freed memory.
    index.release();
  }
  // Hands back an open manager. The test closes it itself, and before it counts rows on disk if it
  // wants the closed state.
  std::unique_ptr<TFailingKeys> Open() {
    auto manager = std::make_unique<TFailingKeys>(Db.get(), Db->Table);
    manager->Open(false);
    return manager;
  }
  /// Inserts (RowID, Amount) through the checks and triggers.
  static bool Insert(TCVLTableManager& Manager, int32_t RowID, int32_t Amount) {
    // Quantity is not set. The result is false when a trigger aborts the insert or an error
    // trigger consumes its error; other errors reach the caller as exceptions.
    std::unique_ptr<TCVLRowsetRow> row = Manager.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, Manager.GetColumns(), &Manager);
    values.SetRow(row.get());
    values.GetItem(0)->SetAsInteger(RowID);
    values.GetItem(1)->SetAsInteger(Amount);
    int32_t number = 0, version = 0, counter = 0;
    return Manager.Insert(values, number, version, counter, false);
  }
  /// The row count as a fresh manager reads it from disk.
  int32_t RowsOnDisk() {
    // A second database has its own file system object and manager, so it sees only what has been
    // written to the files, not rows that Db's manager keeps back. Its syncs and creates do not
    // disturb the counters in Db->FileSystem. Its table lacks the ByAmount index even after
    // AddIndex, as only the row count is wanted.
    TTableDb other(Folder);
    TCVLTableManager manager(&other, other.Table);
    manager.Open(false);
    const int32_t rows = manager.GetRowCount();
    manager.Close(true, false, false);
    return rows;
  }

  /// Whether a session of another process could take the table's
  /// transaction lock now (without waiting).
  bool OtherProcessTakesTheTransactionLock() {
    TChild other([&](TChild& self) {
      TTableDb db(Folder);
      TCVLConfigObjectLock lock(*db.Table);
      try {
        // The timeout of 0 matters: the parent blocks in AwaitReport until the child answers, so a
        // child waiting for a lock the parent holds would wait for something that cannot be
        // released meanwhile.
        db.Locks.LockObject(lock, TCVLObjectLockType::ltTransaction, 0);
      } catch (const ECVLException&) {
        self.Report('N');
        return;
      }
      self.Report('Y');
    });
    return other.AwaitReport() == 'Y';
  }

  // Must stay declared before Db: members are built in declaration order and Db's initializer uses
  // Folder. Destruction runs in reverse, so the database goes before its folder.
  TScratchFolder Folder;
  std::unique_ptr<TTableDb> Db;
};

TEST_F(TableManagers, TwoProcessesOpeningATableWithoutFilesCreateThemOnce) {
  auto opener = [&](TChild& self) {
    TTableDb db(Folder);
    TCVLTableManager manager(&db, db.Table);
    // Database and manager are built before this wait, so that after the release little but Open
    // is left and the two processes meet in it.
    self.AwaitParent();
    manager.Open(false);
    // A report is a single character, so the count travels as a digit: two files created arrive as
    // '2'.
    self.Report(static_cast<char>('0' + db.FileSystem.Creates));
    manager.Close(true, false, false);
  };
  TChild first(opener);
  TChild second(opener);
  // Both children are released before either report is awaited. Waiting for the first in between
  // would run the opens one after the other.
  first.Release();
  second.Release();
  const char a = first.AwaitReport();
  const char b = second.AwaitReport();
  EXPECT_EQ((a - '0') + (b - '0'), 2) << "row and index file, each created once";
  // The sum alone would also accept 1 + 1, each process creating one of the files. Requiring a 0
  // leaves only 2 + 0: one process creates the whole set and the other finds it.
  EXPECT_TRUE(a == '0' || b == '0') << a << b;
}

TEST_F(TableManagers, FilesAreCreatedOnlyWhenAllAreMissing) {
  {
    std::unique_ptr<TFailingKeys> manager = Open();
    EXPECT_EQ(Db->FileSystem.Creates, 2);
    EXPECT_TRUE(manager->Exists());
    Insert(*manager, 1, 10);
    manager->Close(true, false, false);
  }
  // A lost index file must not become an empty index over live rows.
  {
    // This manager is not opened; it only asks whether the table is there. One missing file is
    // enough for Exists to say no, though the row file remains.
    TCVLTableManager probe(Db.get(), Db->Table);
    const std::u16string index = Folder.Name("") + u"Orders" + u".CVLIdx";
    ASSERT_TRUE(test::TCountingFileSystem::Exists(UTF16ToUTF8(index)));
    ASSERT_EQ(::unlink(UTF16ToUTF8(index).c_str()), 0);
    EXPECT_FALSE(probe.Exists());
  }
  // A fresh database starts its Creates counter at 0, so the last check of the test shows that the
  // refused open created nothing.
  Db = std::make_unique<TTableDb>(Folder);
  auto manager = std::make_unique<TCVLTableManager>(Db.get(), Db->Table);
  try {
    manager->Open(false);
    ADD_FAILURE() << "opened with its index file missing";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 100);
    EXPECT_NE(e.GetErrorMsg().find(u"repair"), std::u16string::npos);
  }
  EXPECT_EQ(Db->FileSystem.Creates, 0);
}

// Files created while the session holds the table's transaction lock
// already (a transaction over a list of tables, a backup) count that lock
// once more and must give the count back: the lock then goes with its
// holder's release, and another process can take it.
TEST_F(TableManagers, FilesCreatedUnderAHeldTransactionLockGiveItsCountBack) {
  TCVLConfigObjectLock lock(*Db->Table);
  ASSERT_TRUE(Db->Locks.LockObject(lock, TCVLObjectLockType::ltTransaction));
  std::unique_ptr<TFailingKeys> manager = Open();
  EXPECT_EQ(Db->FileSystem.Creates, 2);
  // The count is 1 from the test's own lock. Had the file creation kept its count, it would be 2
  // here, and the single unlock below would leave the lock held.
  EXPECT_EQ(Db->Table->GetTransactionLockCount(), 1);
  EXPECT_FALSE(OtherProcessTakesTheTransactionLock());
  Db->Locks.UnlockObject(lock, TCVLObjectLockType::ltTransaction);
  EXPECT_EQ(Db->Table->GetTransactionLockCount(), 0);
  EXPECT_FALSE(Db->Table->GetLockState().Contains(TCVLLockState::lsTransactionLocked));
  EXPECT_TRUE(OtherProcessTakesTheTransactionLock());
  manager->Close(true, false, false);
}

TEST_F(TableManagers, ReadOnlyTablesRefuseRowOperationsUnlessSystemObjects) {
  std::unique_ptr<TFailingKeys> manager = Open();
  Db->Table->SetReadOnly(true);
  try {
    Insert(*manager, 1, 10);
    ADD_FAILURE() << "inserted into a read-only table";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 403);
    EXPECT_EQ(e.GetErrorMsg(),
              u"The table Orders is read-only and this operation cannot be performed (INSERT)");
  }
  EXPECT_EQ(manager->GetRowCount(), 0);
  // Marking the table as a system object lifts the refusal while the read-only flag is still set.
  Db->Table->SetSystemObject(true);
  EXPECT_TRUE(Insert(*manager, 1, 10));
  EXPECT_EQ(manager->GetRowCount(), 1);
  Db->Table->SetReadOnly(false);
  // CheckPrivilege in TTableDb throws 503 when the privilege asked for equals Refused. Read-only
  // is off by now, so it is not what stops this insert.
  Db->Refused = 1;
  EXPECT_THROW(Insert(*manager, 2, 10), ECVLException);
  manager->Close(true, false, false);
}

TEST_F(TableManagers, AnUpdateWithoutModifiedValuesDoesNothing) {
  Db->AddTrigger(u"BeforeUpdate", kTriggerBefore, kTriggerUpdate);
  std::unique_ptr<TFailingKeys> manager = Open();
  ASSERT_TRUE(Insert(*manager, 1, 10));
  std::unique_ptr<TCVLRowsetRow> row = manager->CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, manager->GetColumns(), manager.get());
  values.SetRow(row.get());
  // With every flag cleared, Update returns false early: the trigger does not run and the table's
  // update counter stays where it was.
  values.SetModified(false);
  int32_t counter = 1;
  const int32_t before = manager->GetUpdateCounter();
  EXPECT_FALSE(manager->Update(nullptr, values, 1, 1, counter));
  EXPECT_TRUE(Db->Evaluator.Runs.empty());
  EXPECT_EQ(manager->GetUpdateCounter(), before);
  manager->Close(true, false, false);
}

TEST_F(TableManagers, AnUpdateTriggerOnAColumnFiresOnlyWhenItsValueChanges) {
  TCVLTrigger& trigger = Db->AddTrigger(u"OfAmount", kTriggerBefore, kTriggerUpdate);
  trigger.GetTriggerColumns().AddTriggerColumn(Db->Table->GetColumns().GetColumn(1));
  std::unique_ptr<TFailingKeys> manager = Open();
  ASSERT_TRUE(Insert(*manager, 1, 10));
  struct TCase {
    int32_t Column;
    int32_t Value;
    bool Fires;
  };
  // The order matters, as all cases edit the same row, whose Amount starts at 10. Setting Quantity
  // to 5 is no change of Amount; writing 10 over 10 marks Amount modified but changes nothing;
  // only 10 to 20 fires. The update itself succeeds in all three.
  const TCase cases[] = {{2, 5, false}, {1, 10, false}, {1, 20, true}};
  for (const TCase& c : cases) {
    Db->Evaluator.Runs.clear();
    // Copied anew in each round, because the update before it changed the stored row and the copy
    // must carry its present version and counter.
    TEdit edit(*manager, 1);
    edit.Set(c.Column, c.Value);
    EXPECT_TRUE(manager->Update(nullptr, edit.Values, 1, edit.Version, edit.Counter));
    EXPECT_EQ(!Db->Evaluator.Runs.empty(), c.Fires) << c.Column << " " << c.Value;
  }
  EXPECT_EQ(TEdit(*manager, 1).Values.GetItem(1)->GetAsInteger(), 20);
  manager->Close(true, false, false);
}

TEST_F(TableManagers, AnAbortedOptimisticUpdateLeavesTheRowUnchangedAndUnlocked) {
  Db->AddTrigger(u"Abort", kTriggerBefore, kTriggerUpdate);
  Db->Evaluator.Actions[u"Abort"] = [](TCVLTriggerRun& run) {
    ASSERT_NE(run.OldRow, nullptr);
    EXPECT_EQ(run.OldRow->GetItem(1)->GetAsInteger(), 10);
    EXPECT_EQ(run.NewRow->GetItem(1)->GetAsInteger(), 30);
    run.Aborted = true;
  };
  Db->Session.SetRowLockProtocol(TCVLRowLockProtocol::rpOptimistic);
  std::unique_ptr<TFailingKeys> manager = Open();
  ASSERT_TRUE(Insert(*manager, 1, 10));
  TEdit edit(*manager, 1);
  edit.Set(1, 30);
  EXPECT_FALSE(manager->Update(nullptr, edit.Values, 1, edit.Version, edit.Counter));
  EXPECT_EQ(Db->Evaluator.Runs.size(), 1u);
  EXPECT_EQ(TEdit(*manager, 1).Values.GetItem(1)->GetAsInteger(), 10);
  // The aborted run must also take its trigger state off again; a depth above 0 would mean that it
  // was left behind.
  EXPECT_EQ(manager->GetTriggerStateDepth(), 0);
  // The lock was given back: locking the row takes it anew.
  EXPECT_TRUE(manager->LockAndRefresh(nullptr, 1, edit.Version, edit.Counter, 1, false, false, false));
  manager->Unlock(1);
  manager->Close(true, false, false);
}

TEST_F(TableManagers, DeleteTriggersSeeTheOldRowAndNoNewRow) {
  Db->AddTrigger(u"BeforeDelete", kTriggerBefore, kTriggerDelete);
  Db->Evaluator.Actions[u"BeforeDelete"] = [](TCVLTriggerRun& run) {
    ASSERT_NE(run.OldRow, nullptr);
    EXPECT_EQ(run.OldRow->GetItem(1)->GetAsInteger(), 10);
    EXPECT_EQ(run.NewRow, nullptr);
    EXPECT_EQ(run.Operation, 2);
  };
  std::unique_ptr<TFailingKeys> manager = Open();
  ASSERT_TRUE(Insert(*manager, 1, 10));
  TEdit edit(*manager, 1);
  EXPECT_TRUE(manager->Delete(nullptr, edit.Values, 1, edit.Version, edit.Counter));
  EXPECT_EQ(Db->Evaluator.Runs, std::vector<std::u16string>{u"BeforeDelete"});
  EXPECT_EQ(manager->GetRowCount(), 0);
  manager->Close(true, false, false);
  EXPECT_EQ(RowsOnDisk(), 0);
}

TEST_F(TableManagers, AnErrorTriggerRetriesOrConsumesTheError) {
  Db->AddTrigger(u"Before", kTriggerBefore, kTriggerInsert);
  Db->AddTrigger(u"After", kTriggerAfter, kTriggerInsert);
  Db->AddTrigger(u"OnError", kTriggerError, kTriggerInsert);
  std::unique_ptr<TFailingKeys> manager = Open();
  int32_t failures = 1;
  bool retry = true;
  Db->Evaluator.Actions[u"Before"] = [&](TCVLTriggerRun&) {
    // The count drops on every run, thrown or not. Starting at 1, the first run throws and the
    // retry, seeing 0, passes and leaves -1, which is why the second half sets it again.
    if (failures-- > 0) throw ECVLException(1009, u"A constraint failed");
  };
  Db->Evaluator.Actions[u"OnError"] = [&](TCVLTriggerRun& run) {
    ASSERT_NE(run.Error, nullptr);
    run.Retry = retry;
  };

  EXPECT_TRUE(Insert(*manager, 1, 10));
  EXPECT_EQ(Db->Evaluator.Runs, (std::vector<std::u16string>{u"Before", u"OnError", u"Before", u"After"}));
  EXPECT_EQ(manager->GetRowCount(), 1);
  // Triggers run as the System user; the user before is back afterwards.
  EXPECT_EQ(Db->Evaluator.Users, std::vector<std::u16string>(4, u"System"));
  EXPECT_EQ(Db->User, u"Admin");
  // The error is reported once even though the retry made the insert succeed.
  EXPECT_EQ(Db->Handled, std::vector<int32_t>{153});

  Db->Evaluator.Runs.clear();
  failures = 1;
  // Without a retry the error trigger consumes the error: Insert returns false instead of
  // throwing, and the After trigger does not run.
  retry = false;
  EXPECT_FALSE(Insert(*manager, 2, 20));
  EXPECT_EQ(Db->Evaluator.Runs, (std::vector<std::u16string>{u"Before", u"OnError"}));
  EXPECT_EQ(manager->GetRowCount(), 1);
  EXPECT_EQ(Db->User, u"Admin");
  manager->Close(true, false, false);
}

TEST_F(TableManagers, AnAbortingBeforeTriggerStopsTheInsert) {
  Db->AddTrigger(u"Before", kTriggerBefore, kTriggerInsert);
  Db->AddTrigger(u"After", kTriggerAfter, kTriggerInsert);
  Db->Evaluator.Actions[u"Before"] = [](TCVLTriggerRun& run) { run.Aborted = true; };
  std::unique_ptr<TFailingKeys> manager = Open();
  EXPECT_FALSE(Insert(*manager, 1, 10));
  EXPECT_EQ(Db->Evaluator.Runs, std::vector<std::u16string>{u"Before"});
  EXPECT_EQ(manager->GetRowCount(), 0);
  manager->Close(true, false, false);
}

TEST_F(TableManagers, AFailedInsertLeavesNothingToBeWrittenLater) {
  AddIndex();
  std::unique_ptr<TFailingKeys> manager = Open();
  // The first row inserted gets number 1, so its key insert fails in the middle of the row write.
  manager->FailRow = 1;
  manager->FailCode = 1009;
  EXPECT_THROW(Insert(*manager, 1, 10), ECVLException);
  EXPECT_EQ(manager->GetRowCount(), 0);
  manager->FailRow = 0;
  EXPECT_TRUE(Insert(*manager, 2, 20));
  manager->Close(true, false, false);
  // Only row ID 2 may be there. Had the failed row stayed pending, the next successful write would
  // have carried it along and the count would be 2.
  EXPECT_EQ(RowsOnDisk(), 1);
}

TEST_F(TableManagers, WriteInsideATransactionWritesNothingButChangesTheCounter) {
  AddIndex();
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  // Set before Open, which is when the manager looks at the state and joins the transaction.
  Db->Table->SetObjectState(states);
  std::unique_ptr<TFailingKeys> manager = Open();  // joins the transaction at once
  const int32_t before = manager->GetUpdateCounter();
  const int32_t syncs = Db->FileSystem.Syncs;
  ASSERT_TRUE(Insert(*manager, 1, 10));
  EXPECT_NE(manager->GetUpdateCounter(), before);
  // The row is visible to this manager but not in the files: a count from disk stays 0 until the
  // commit.
  EXPECT_EQ(RowsOnDisk(), 0);
  manager->Commit(false);
  EXPECT_EQ(Db->FileSystem.Syncs, syncs) << "no flush asked";
  EXPECT_EQ(RowsOnDisk(), 1);

  manager->StartTransaction(true);
  ASSERT_TRUE(Insert(*manager, 2, 20));
  manager->Commit(true);
  EXPECT_GT(Db->FileSystem.Syncs, syncs);
  EXPECT_EQ(RowsOnDisk(), 2);

  manager->StartTransaction(true);
  ASSERT_TRUE(Insert(*manager, 3, 30));
  manager->Rollback();
  EXPECT_EQ(manager->GetRowCount(), 2);
  // The test put the table into the transaction state by hand, so it takes the state off before
  // the close.
  Db->Table->SetObjectState({});
  manager->Close(true, false, false);
  EXPECT_EQ(RowsOnDisk(), 2);
}

TEST_F(TableManagers, BatchUpdatesFlushOnlyWhenTheSessionAsks) {
  std::unique_ptr<TFailingKeys> manager = Open();
  for (const bool flush : {false, true}) {
    Db->Session.SetFlushWrites(flush);
    const int32_t syncs = Db->FileSystem.Syncs;
    manager->BeginBatchUpdate();
    ASSERT_TRUE(Insert(*manager, flush ? 2 : 1, 10));
    // Counted inside the batch, before the new row is written. The rounds see 0 then 1, and 1 then
    // 2, so it is EndBatchUpdate that brings each row to disk.
    const int32_t rows = RowsOnDisk();
    manager->EndBatchUpdate();
    EXPECT_EQ(RowsOnDisk(), rows + 1);
    EXPECT_EQ(Db->FileSystem.Syncs > syncs, flush);
    EXPECT_FALSE(Db->Table->GetObjectState().Contains(TCVLObjectState::osInBatchUpdate));
  }
  manager->BeginBatchUpdate();
  ASSERT_TRUE(Insert(*manager, 3, 10));
  manager->AbortBatchUpdate();
  EXPECT_EQ(manager->GetRowCount(), 2);
  manager->Close(true, false, false);
}

// A batch update that cannot start gives back the transaction lock it
// counted, also when the session held that lock already.
TEST_F(TableManagers, ABatchUpdateThatCannotStartGivesBackTheTransactionLockItCounted) {
  std::unique_ptr<TFailingKeys> manager = Open();
  TCVLConfigObjectLock lock(*Db->Table);
  ASSERT_TRUE(Db->Locks.LockObject(lock, TCVLObjectLockType::ltTransaction));
  Db->FileSystem.FailReads = true;
  EXPECT_THROW(manager->BeginBatchUpdate(), ECVLException);
  // Reads must work again before the checks and the close that follow.
  Db->FileSystem.FailReads = false;
  EXPECT_FALSE(Db->Table->GetObjectState().Contains(TCVLObjectState::osInBatchUpdate));
  // The one count left is the test's own; 2 would mean that the failed start kept its lock.
  EXPECT_EQ(Db->Table->GetTransactionLockCount(), 1);
  Db->Locks.UnlockObject(lock, TCVLObjectLockType::ltTransaction);
  EXPECT_FALSE(Db->Table->GetLockState().Contains(TCVLLockState::lsTransactionLocked));
  EXPECT_TRUE(OtherProcessTakesTheTransactionLock());
  manager->Close(true, false, false);
}

TEST_F(TableManagers, AnIndexBuildMarksACorruptRowDeletedAndCompletes) {
  AddIndex();
  std::unique_ptr<TFailingKeys> manager = Open();
  for (int32_t id = 1; id <= 3; ++id) ASSERT_TRUE(Insert(*manager, id, id * 10));
  ASSERT_EQ(manager->GetRowCount(), 3);
  ASSERT_EQ(manager->GetPhysicalRowCount(), 3);
  manager->FailRow = 2;
  manager->RealKeys = false;
  // The three inserts recorded 1, 2 and 3 as well; only the build's keys are to be compared.
  manager->Keyed.clear();
  EXPECT_TRUE(manager->BuildIndex(0, false));
  EXPECT_EQ(manager->Keyed, (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(manager->GetIndexBuildDeletedRows());
  EXPECT_EQ(manager->GetRowCount(), 2);
  TCVLRowsetRow* row = manager->GetRow(2, 0);
  // The row keeps its number and can still be fetched; only its status changes, and the row count
  // falls from 3 to 2.
  EXPECT_EQ(row->GetStatus(), TCVLRowsetRow::kDeleted);
  manager->PutRow(row);
  // Another error ends the build.
  manager->FailRow = 3;
  manager->FailCode = 600;
  EXPECT_THROW(manager->BuildIndex(0, false), ECVLException);
  manager->Close(true, false, false);
}

TEST_F(TableManagers, ChangesOfAnotherSessionAreSeenUnderTheReadLock) {
  std::unique_ptr<TFailingKeys> manager = Open();
  EXPECT_FALSE(manager->CheckForChanges(false));
  // CheckForChanges leaves the read lock held whatever it returns. It has to go before the other
  // session can write.
  manager->UnlockObject(TCVLLockType::ltRead);
  {
    TTableDb other(Folder);
    TCVLTableManager writer(&other, other.Table);
    writer.Open(false);
    ASSERT_TRUE(Insert(writer, 1, 10));
    writer.Close(true, false, false);
  }
  EXPECT_TRUE(manager->CheckForChanges(false));
  EXPECT_TRUE(Db->Table->GetLockState().Contains(TCVLLockState::lsReadLocked)) << "held for the caller";
  manager->UnlockObject(TCVLLockType::ltRead);
  EXPECT_EQ(manager->GetRowCount(), 1);
  manager->Close(true, false, false);
}

// Nobody else can write the table while the session holds its read lock:
// the check that took the lock read the headers, and the rows read one by
// one under it (each a cache miss) read none. Without the lock every miss
// reads the headers again.
TEST_F(TableManagers, RowsReadUnderOneReadLockReadTheHeadersOnlyAtItsCheck) {
  constexpr int32_t kRows = 30;
  AddIndex();
  {
    std::unique_ptr<TFailingKeys> writer = Open();
    for (int32_t id = 1; id <= kRows; ++id) ASSERT_TRUE(Insert(*writer, id, id * 10));
    writer->Close(true, false, false);
  }
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "under the read lock" : "without a lock");
    std::unique_ptr<TFailingKeys> reader = Open();  // nothing cached
    test::TRow row(*reader);
    if (locked) {
      EXPECT_FALSE(reader->CheckForChanges(false));
    }
    // Taken after the open and the check, so that their own header reads are not counted.
    const int32_t before = Db->FileSystem.HeaderReads;
    for (int32_t number = 1; number <= kRows; ++number) {
      ASSERT_TRUE(reader->GetRowByNumber(row.Values, number));
      // Amount was written as ten times the row ID, so row 7 must give 70; a row served with
      // another row's values would show.
      EXPECT_EQ(row.Values.GetItem(1)->GetAsInteger(), row.RowID() * 10);
    }
    const int32_t headerReads = Db->FileSystem.HeaderReads - before;
    if (locked) {
      EXPECT_EQ(headerReads, 0);
      reader->UnlockObject(TCVLLockType::ltRead);
    } else {
      EXPECT_GE(headerReads, kRows);
    }
    reader->Close(true, false, false);
  }
}

TEST_F(TableManagers, RowWritesCommitThroughTheJournalUnlessTheTableIsTemporary) {
  AddIndex();
  TCVLRedoJournal journal(&Db->Files, Folder.Name("Sales") + std::u16string(TCVLRedoJournal::kRedoExtension));
  journal.Open();
  // The database hands this pointer to its managers and does not own it, so it is set before the
  // manager is created.
  Db->Journal = &journal;
  {
    std::unique_ptr<TFailingKeys> manager = Open();
    EXPECT_EQ(manager->GetRedoJournal(), &journal);
    ASSERT_TRUE(Insert(*manager, 1, 10));
    EXPECT_FALSE(journal.GetCommitting());
    // The insert's commit is finished by the time it returns, leaving no entries behind.
    EXPECT_EQ(journal.GetEntryCount(), 0);
    manager->Close(true, false, false);
  }
  EXPECT_EQ(RowsOnDisk(), 1);
  Db->Table->SetTemporary(true);
  TCVLTableManager temporary(Db.get(), Db->Table);
  EXPECT_EQ(temporary.GetRedoJournal(), nullptr);
  Db->Table->SetTemporary(false);
  journal.Close();
}

// An exclusively opened table writes a change it keeps back (emptying the
// table) when it closes, all its files in one journal commit: a file write
// that fails leaves the commit, decided, in the journal (the close does not
// fail for it), and the reopened table has every file's new image (no keys
// of rows that are gone).
TEST_F(TableManagers, AnExclusiveTableClosesItsFilesInOneJournalCommit) {
  AddIndex();
  TCVLRedoJournal journal(&Db->Files, Folder.Name("Sales") + std::u16string(TCVLRedoJournal::kRedoExtension));
  journal.Open();
  Db->Journal = &journal;
  for (const char* failing : {".CVLTbl", ".CVLIdx"}) {
    SCOPED_TRACE(failing);
    // Taken before Open, so the manager opens the table exclusively and may keep the emptying
    // back.
    Db->Table->Lock(TCVLLockType::ltExclusive);
    {
      std::unique_ptr<TFailingKeys> manager = Open();
      for (int32_t i = 1; i <= 3; ++i) ASSERT_TRUE(Insert(*manager, i, 10 * i));
      ASSERT_TRUE(manager->Empty(true));
      EXPECT_EQ(RowsOnDisk(), 3) << "the emptying is kept back until the close";
      // Set only now, so that the inserts above reach their files and just the writes of the close
      // fail, for one of the two files in each round.
      Db->FileSystem.FailWritesTo = failing;
      manager->Close(true, false, false);
      EXPECT_TRUE(journal.GetCommitHeld());
      Db->FileSystem.FailWritesTo.clear();
    }
    Db->Table->Unlock(TCVLLockType::ltExclusive);
    journal.Close();
    EXPECT_TRUE(journal.Open()) << "the held commit is replayed";
    std::unique_ptr<TFailingKeys> reopened = Open();
    EXPECT_EQ(reopened->GetRowCount(), 0);
    // Rows and keys are checked separately because they live in different files. If one kept its
    // old image, the counts would disagree, such as 0 rows with 3 keys.
    EXPECT_EQ(reopened->GetIndexNavigator(0)->GetRowCount(), 0) << "no keys of the rows emptied";
    bool found = false;
    reopened->Verify(found, false, false);
    EXPECT_FALSE(found);
    reopened->Close(true, false, false);
  }
  // The journal is a local that ends with the test body, while Db lives on in the fixture; the
  // pointer must not outlast it.
  Db->Journal = nullptr;
  journal.Close();
}

TEST_F(TableManagers, ASessionTemporaryTableDropsItsFilesWithItsManager) {
  Db->Table->SetTemporaryForSession(true);
  {
    std::unique_ptr<TFailingKeys> manager = Open();
    EXPECT_TRUE(manager->Exists());
    manager->Close(true, false, false);
  }
  // Only asked, not opened: opening a table with all its files missing would create them again and
  // hide the result.
  TCVLTableManager probe(Db.get(), Db->Table);
  Db->Table->SetTemporaryForSession(false);
  EXPECT_FALSE(probe.Exists());
}

}  // namespace
}  // namespace cvl
