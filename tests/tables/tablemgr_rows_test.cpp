// The table manager's row operations: row locks against another process,
// key and foreign-key constraints with their messages, what an update that
// changes nothing leaves alone, published-row logging, cached-row checks,
// defaults and checks through the evaluator, and BLOB values.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/cvlexprvalidater.h"
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"
#include "storage/cvlrowlocks.h"
#include "support/cvltest.h"
#include "tablemgr_support.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlschemaobjmgrs.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TChild;
using test::TRow;
using test::TScratchFolder;
using test::TTableDb;

using test::TCell;

/// A clock whose sleeps return at once and are recorded.
class TRecordingClock : public TCVLEnvironment {
 public:
  void Sleep(uint32_t value) const override { Sleeps.push_back(value); }
  mutable std::vector<uint32_t> Sleeps;
};

/// A manager that records the published-row logs and the key changes.
class TRecordingManager : public TCVLTableManager {
 public:
  using TCVLTableManager::CheckForChanges;
  using TCVLTableManager::TCVLTableManager;
  std::vector<TCVLTableOperation> Logged;
  int32_t KeyChanges = 0;
  bool FailChangeCheck = false;
  bool CheckForChanges() override {
    if (FailChangeCheck) throw ECVLException(600, u"The header cannot be read");
    return TCVLTableManager::CheckForChanges();
  }

 protected:
  void LogRowValues(TCVLTableOperation Operation, TCVLRowValues&) override { Logged.push_back(Operation); }
  void InsertNewKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) override {
    ++KeyChanges;
    TCVLTableManager::InsertNewKey(IndexNumber, RowValues, RowNumber);
  }
  void DeleteExistingKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) override {
    ++KeyChanges;
    TCVLTableManager::DeleteExistingKey(IndexNumber, RowValues, RowNumber);
  }
};

/// Orders (row ID, "Amount", "Quantity") of the database, and on demand
/// "Customers" (row ID, "ID", "Parent") beside it.
class RowOperations : public ::testing::Test {
 protected:
  RowOperations() : Db(std::make_unique<TTableDb>(Folder, &Clock)) {}
  ~RowOperations() override {
    for (auto& manager : Managers) manager->Close(true, false, false);
  }

  TCVLBaseTable& AddCustomers() {
    auto table = std::make_unique<TCVLBaseTable>(&Db->Config, nullptr, &Db->Catalog);
    table->SetName(u"Customers");
    table->SetLockSlot(2);
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"ID", kTypeInteger);
    table->GetColumns().AddColumn(u"Parent", kTypeInteger);
    Db->Catalog.GetDefaultSchema().GetTables().Add(table.get());
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    return *table.release();
  }
  /// A key or foreign key on one column with its enforcing index.
  static TCVLConstraint& AddConstraint(TCVLBaseTable& Table, const std::u16string& Name, int32_t Type,
                                       int32_t Position) {
    return test::AddKeyConstraint(Table, Name, Type, Position);
  }
  static TCVLConstraint& AddForeignKey(TCVLBaseTable& Table, const std::u16string& Name, int32_t Position,
                                       TCVLBaseTable& Target, TCVLConstraint& TargetKey,
                                       int32_t TargetPosition) {
    return test::AddForeignKeyConstraint(Table, Name, Position, Target, TargetKey, TargetPosition);
  }

  TRecordingManager& Open(TCVLBaseTable& Table) {
    Managers.push_back(std::make_unique<TRecordingManager>(Db.get(), &Table));
    Db->ConstraintManagers[&Table] = Managers.back().get();
    Managers.back()->Open(false);
    return *Managers.back();
  }
  /// Inserts the cells after the row ID; the new row's number.
  static int32_t Insert(TCVLTableManager& Manager, const std::vector<TCell>& Cells) {
    TRow row(Manager);
    for (size_t i = 0; i < Cells.size(); ++i) row.Set(static_cast<int32_t>(i) + 1, Cells[i]);
    int32_t version = 0, counter = 0;
    Manager.InsertRow(row.Values, row.Number, version, counter, false);
    return row.Number;
  }
  static void Update(TCVLTableManager& Manager, int32_t RowNumber, int32_t Column, TCell Value) {
    TRow row(Manager, RowNumber);
    row.Set(Column, Value);
    Manager.UpdateRow(row.Values, RowNumber, row.Version, row.Counter);
  }
  static void Delete(TCVLTableManager& Manager, int32_t RowNumber) {
    TRow row(Manager, RowNumber);
    Manager.DeleteRow(row.Values, RowNumber, row.Version, row.Counter);
  }
  /// The manager closed and opened again: what its files hold.
  static void Reopen(TCVLTableManager& Manager) {
    Manager.Close(true, false, false);
    Manager.Open(false);
  }

  TScratchFolder Folder;
  TRecordingClock Clock;
  std::unique_ptr<TTableDb> Db;
  std::vector<std::unique_ptr<TRecordingManager>> Managers;
};

// ---- Row locks --------------------------------------------------------------------------------

TEST_F(RowOperations, ARowLockedByAnotherProcessIsTriedRetriesPlusOneTimes) {
  TRecordingManager& orders = Open(*Db->Table);
  const int32_t number = Insert(orders, {10, 1});
  TRow cached(orders, number);
  TChild holder([&](TChild& self) {
    TTableDb db(Folder);
    TCVLTableManager manager(&db, db.Table);
    manager.Open(false);
    const bool locked = manager.LockRow(nullptr, number, false);
    self.Report(locked ? 'L' : 'F');
    self.AwaitParent();
    manager.Unlock(number);
    manager.Close(true, false, false);
  });
  ASSERT_EQ(holder.AwaitReport(), 'L');
  struct TCase {
    int32_t Retries;
    size_t Sleeps;
  };
  for (const TCase c : {TCase{15, 15}, TCase{0, 0}}) {
    SCOPED_TRACE(c.Retries);
    Db->Session.SetRowLockRetries(c.Retries);
    Db->Session.SetRowLockWait(100);
    Clock.Sleeps.clear();
    ExpectEngineError(
        [&] {
          orders.LockAndRefresh(nullptr, number, cached.Version, cached.Counter, cached.RowID(), false, false,
                                false);
        },
        1005, u"Cannot lock the row in the table Orders");
    EXPECT_EQ(Clock.Sleeps, std::vector<uint32_t>(c.Sleeps, 100));
    EXPECT_EQ(orders.GetRowLockCount(), 0);
  }
  EXPECT_EQ(holder.Join(), 0);
  EXPECT_TRUE(orders.LockAndRefresh(nullptr, number, cached.Version, cached.Counter, cached.RowID(), false,
                                    false, false));
  orders.Unlock(number);
}

TEST_F(RowOperations, ACachedRowDeletedByAnotherSessionFailsItsLockAndRefreshAndLeavesNoLock) {
  TRecordingManager& orders = Open(*Db->Table);
  const int32_t number = Insert(orders, {10, 1});
  TRow cached(orders, number);
  {
    TTableDb other(Folder);
    TCVLTableManager manager(&other, other.Table);
    manager.Open(false);
    Delete(manager, number);
    manager.Close(true, false, false);
  }
  ExpectEngineError(
      [&] {
        orders.LockAndRefresh(nullptr, number, cached.Version, cached.Counter, cached.RowID(), false, false,
                              false);
      },
      1007, u"The row has been deleted since last cached for the table Orders");
  EXPECT_FALSE(orders.RowLocked(number, true));
  EXPECT_EQ(orders.GetRowLockCount(), 0);
}

TEST_F(RowOperations, ALockedRowThatIsNoLongerVisibleIsUnlocked) {
  TRecordingManager& orders = Open(*Db->Table);
  const int32_t number = Insert(orders, {10, 1});
  TRow cached(orders, number);
  ASSERT_TRUE(orders.LockAndRefresh(&orders, number, cached.Version, cached.Counter, cached.RowID(), false,
                                    false, false));
  EXPECT_FALSE(orders.LockAndRefresh(&orders, number, cached.Version, cached.Counter, cached.RowID(), false,
                                     false, false))
      << "already locked by the same owner";
  ExpectEngineError(
      [&] {
        orders.LockAndRefresh(nullptr, number, cached.Version, cached.Counter, cached.RowID(), false, false,
                              false);
      },
      1005, u"Cannot lock the row in the table Orders");
  orders.CheckLockVisibility(number, number);
  EXPECT_TRUE(orders.RowLocked(number, false));
  ExpectEngineError([&] { orders.CheckLockVisibility(number, number + 1); }, 1010,
                    u"The row is no longer visible in the table Orders");
  EXPECT_FALSE(orders.RowLocked(number, false));
}

TEST_F(RowOperations, RowsWrittenInATransactionStayLockedUntilItEnds) {
  TRecordingManager& orders = Open(*Db->Table);
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  const int32_t number = Insert(orders, {10, 1});
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 1);
  // A cursor's lock with the keep flag passes back to the transaction.
  EXPECT_TRUE(orders.LockRow(&orders, number, true));
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
  orders.Unlock(number);
  EXPECT_TRUE(orders.RowLocked(number, true));
  orders.Commit(false);
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
  Db->Table->SetObjectState({});
  EXPECT_FALSE(orders.RowLocked(number, true));
}

// Rows appended in a transaction are locked ahead in ranges; another process
// sees each written row locked until the transaction ends, and the end gives
// back everything but the rows still locked here.
TEST_F(RowOperations, RowsAppendedInATransactionAreLockedForOtherProcessesUntilItEnds) {
  const std::vector<int32_t> probes = {1, 2, 3, 4, 1024, 1025, 1027};
  TChild prober([&](TChild& self) {
    TTableDb db(Folder);
    db.Session.SetRowLockRetries(0);
    TCVLTableManager manager(&db, db.Table);
    manager.Open(false);
    test::ServeRowLockProbes(self, manager, probes);
  });
  auto probe = [&] {
    prober.Release();
    std::string seen;
    for (size_t i = 0; i < probes.size(); ++i) seen += prober.AwaitReport();
    return seen;
  };
  TRecordingManager& orders = Open(*Db->Table);
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  for (int32_t i = 1; i <= 3; ++i) ASSERT_EQ(Insert(orders, {10 * i, i}), i);
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 3);
  const int cursor = 0;
  EXPECT_TRUE(orders.LockRow(&cursor, 2, false));  // a cursor's lock, kept past the end
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 2);
  // The list of the rows kept for the transaction (the lock monitor's).
  const TCVLRowLocks* kept = orders.GetTransactionRowLocks();
  EXPECT_TRUE(kept->Find(1));
  EXPECT_FALSE(kept->Find(2));
  EXPECT_TRUE(kept->Find(3));
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 2);
  EXPECT_EQ(probe(), "-----LL") << "rows 1 to 1024 are held";
  orders.Commit(false);
  Db->Table->SetObjectState({});
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
  EXPECT_EQ(probe(), "L-LLLLL") << "only the cursor's row stays locked";
  EXPECT_TRUE(orders.RowLocked(2, false));
  orders.Unlock(2);
  EXPECT_EQ(probe(), "LLLLLLL");

  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  ASSERT_EQ(Insert(orders, {40, 4}), 4);
  EXPECT_EQ(probe(), "LLL----") << "rows 4 to 1027 are held";
  orders.Rollback();
  Db->Table->SetObjectState({});
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
  EXPECT_EQ(probe(), "LLLLLLL");
  prober.Kill();
}

// An update's run of rows locked ahead in one range: another process finds
// exactly those rows taken until the transaction ends, never the rows
// around them. A run that would take a row another process holds takes
// nothing (each row is then tried on its own, and that one fails), and a
// run stops before the rows this manager holds already.
TEST_F(RowOperations, AnUpdatesRunLockedAheadHoldsJustItsRowsUntilTheTransactionEnds) {
  TRecordingManager& orders = Open(*Db->Table);
  for (int32_t i = 1; i <= 12; ++i) ASSERT_EQ(Insert(orders, {i, i}), i);
  const std::vector<int32_t> probes = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};  // 8: the child's own
  TChild other([&](TChild& self) {
    TTableDb db(Folder);
    db.Session.SetRowLockRetries(0);
    TCVLTableManager manager(&db, db.Table);
    manager.Open(false);
    self.Report(manager.LockRow(nullptr, 8, false) ? 'H' : 'F');
    test::ServeRowLockProbes(self, manager, probes);
  });
  ASSERT_EQ(other.AwaitReport(), 'H');
  auto probe = [&] {
    other.Release();
    std::string seen;
    for (size_t i = 0; i < probes.size(); ++i) seen += other.AwaitReport();
    return seen;
  };
  Db->Session.SetRowLockRetries(0);
  EXPECT_FALSE(orders.LockRowsForUpdate(2, 5)) << "outside a transaction";
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  const int cursor = 0;
  ASSERT_TRUE(orders.LockRow(&cursor, 11, false));
  EXPECT_TRUE(orders.LockRowsForUpdate(2, 5));
  EXPECT_FALSE(orders.LockRowsForUpdate(6, 9)) << "row 8 is the other process's";
  EXPECT_FALSE(orders.LockRowsForUpdate(4, 7)) << "row 4 is in a run already";
  EXPECT_FALSE(orders.LockRowsForUpdate(1, 2)) << "row 1 alone is left";
  EXPECT_TRUE(orders.LockRowsForUpdate(9, 12)) << "up to the cursor's row 11";
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0) << "no row written yet";
  EXPECT_EQ(probe(), "L----LL---L") << "rows 2 to 5, 9, 10 and the cursor's 11";
  EXPECT_FALSE(orders.LockRow(&orders, 8, true)) << "the other process's row, tried on its own";

  // The rows the update locks and releases with the keep flag stay held,
  // counted as the transaction's; a row of the run left alone stays held too.
  for (const int32_t row : {2, 3, 9}) {
    ASSERT_TRUE(orders.LockRow(&cursor, row, true));
    Update(orders, row, 2, row * 100);
    orders.Unlock(row);
  }
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 3);
  EXPECT_TRUE(orders.RowLocked(3, true));
  EXPECT_EQ(probe(), "L----LL---L");
  orders.Commit(false);
  Db->Table->SetObjectState({});
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
  EXPECT_EQ(probe(), "LLLLLLLLL-L") << "only the cursor's row 11 stays locked";
  orders.Unlock(11);
  EXPECT_EQ(probe(), "LLLLLLLLLLL");
  other.Kill();
}

/// Another session of this process on Orders, with its own stream: it sees
/// a row as free when it can lock it (at once) and unlock it again.
struct TOtherSession {
  explicit TOtherSession(const TScratchFolder& Folder) : Db(Folder), Prober(&Db, Db.Table) {
    Db.Session.SetRowLockRetries(0);
    Prober.Open(false);
  }
  ~TOtherSession() { Prober.Close(true, false, false); }
  bool Free(int32_t Row) {
    const bool locked = Prober.LockRow(nullptr, Row, false);
    if (locked) Prober.Unlock(Row);
    return locked;
  }
  TTableDb Db;
  TCVLTableManager Prober;
};

// A run given back whole leaves the list of runs: a row of it is then
// locked on its own, in the file, though the run was the last one found
// for a row of it.
TEST_F(RowOperations, ARunGivenBackLeavesItsRowsToTheirOwnLocks) {
  TOtherSession other(Folder);
  auto free = [&](int32_t row) { return other.Free(row); };
  TRecordingManager& orders = Open(*Db->Table);
  for (int32_t i = 1; i <= 12; ++i) ASSERT_EQ(Insert(orders, {i, i}), i);
  Db->Session.SetRowLockRetries(0);
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  const int cursor = 0;
  ASSERT_TRUE(orders.LockRowsForUpdate(6, 9));
  ASSERT_TRUE(orders.LockRowsForUpdate(2, 4));
  ASSERT_TRUE(orders.LockRow(&cursor, 3, false));  // found in the run 2 to 4
  orders.Unlock(3);                                // its byte stays with the run
  EXPECT_FALSE(free(3));
  EXPECT_TRUE(orders.UnlockRowsForUpdate(2, 4));
  EXPECT_TRUE(free(3));
  ASSERT_TRUE(orders.LockRow(&cursor, 3, false));
  EXPECT_FALSE(free(3)) << "locked on its own";
  EXPECT_TRUE(free(4));
  EXPECT_FALSE(free(7)) << "the other run is held still";
  orders.Unlock(3);
  EXPECT_TRUE(free(3));
  orders.Commit(false);
  Db->Table->SetObjectState({});
  EXPECT_TRUE(free(7));
}

// The end of a transaction gives back its runs and its own rows together:
// another process can then lock every one of them and none before, while
// the rows that another session of this process holds between them, and a
// cursor's row kept past the transaction inside a run, stay held.
TEST_F(RowOperations, TheRowsOfATransactionGoBackTogetherAroundRowsHeldStill) {
  TOtherSession session(Folder);
  TRecordingManager& orders = Open(*Db->Table);
  for (int32_t i = 1; i <= 26; ++i) ASSERT_EQ(Insert(orders, {i, i}), i);
  std::vector<int32_t> probes;
  for (int32_t i = 1; i <= 26; ++i) probes.push_back(i);
  TChild other([&](TChild& self) {
    TTableDb db(Folder);
    db.Session.SetRowLockRetries(0);
    TCVLTableManager manager(&db, db.Table);
    manager.Open(false);
    self.Report('R');
    test::ServeRowLockProbes(self, manager, probes);
  });
  ASSERT_EQ(other.AwaitReport(), 'R');
  auto probe = [&] {
    other.Release();
    std::string seen;
    for (size_t i = 0; i < probes.size(); ++i) seen += other.AwaitReport();
    return seen;
  };
  Db->Session.SetRowLockRetries(0);
  ASSERT_TRUE(session.Prober.LockRow(nullptr, 5, false));
  ASSERT_TRUE(session.Prober.LockRow(nullptr, 15, false));
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  for (const auto& [first, last] : {std::pair{2, 4}, {6, 9}, {12, 14}, {16, 20}})
    ASSERT_TRUE(orders.LockRowsForUpdate(first, last)) << first;
  const int cursor = 0;
  for (const int32_t row : {3, 24}) {  // a run's row and one of the transaction's own
    ASSERT_TRUE(orders.LockRow(&cursor, row, true));
    Update(orders, row, 2, row * 100);
    orders.Unlock(row);
  }
  ASSERT_TRUE(orders.LockRow(&cursor, 8, false));  // kept past the transaction
  //                  rows 1 to 26
  EXPECT_EQ(probe(), "L--------LL---------LLL-LL");
  orders.Commit(false);
  Db->Table->SetObjectState({});
  EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
  EXPECT_EQ(probe(), "LLLL-LL-LLLLLL-LLLLLLLLLLL");
  EXPECT_FALSE(session.Free(8)) << "the cursor's row";
  EXPECT_TRUE(session.Free(9));
  session.Prober.Unlock(5);
  session.Prober.Unlock(15);
  orders.Unlock(8);
  EXPECT_EQ(probe(), std::string(26, 'L'));
  other.Kill();
}

// Neighbouring rows that cursors keep locked past the end of the
// transaction each keep a lock of their own: unlocking one leaves the other
// held.
TEST_F(RowOperations, NeighbouringRowsKeptPastTheTransactionAreUnlockedOneByOne) {
  TOtherSession other(Folder);
  auto free = [&](int32_t row) { return other.Free(row); };
  TRecordingManager& orders = Open(*Db->Table);
  TCVLObjectStates states;
  states.Include(TCVLObjectState::osInTransaction);
  Db->Table->SetObjectState(states);
  orders.StartTransaction(false);
  for (int32_t i = 1; i <= 4; ++i) ASSERT_EQ(Insert(orders, {i, i}), i);
  const int cursor = 0;
  for (const int32_t row : {2, 3}) ASSERT_TRUE(orders.LockRow(&cursor, row, false));
  orders.Commit(false);
  Db->Table->SetObjectState({});
  EXPECT_EQ(std::vector<bool>({free(1), free(2), free(3), free(4)}),
            std::vector<bool>({true, false, false, true}));
  EXPECT_NO_THROW(orders.Unlock(2));
  EXPECT_FALSE(free(3)) << "the cursor still holds row 3";
  EXPECT_TRUE(free(2));
  EXPECT_NO_THROW(orders.Unlock(3));
  EXPECT_TRUE(free(3));
}

// A rollback (or a batch update's abort) whose files cannot be read back
// still ends the row locks: the rows written and those locked ahead are
// free for others.
TEST_F(RowOperations, AFailedRollbackStillReleasesTheRowLocks) {
  TOtherSession other(Folder);
  auto free = [&](int32_t row) { return other.Free(row); };
  TRecordingManager& orders = Open(*Db->Table);
  ASSERT_EQ(Insert(orders, {5, 5}), 1);
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch update" : "transaction");
    if (batch) {
      orders.BeginBatchUpdate();
    } else {
      TCVLObjectStates states;
      states.Include(TCVLObjectState::osInTransaction);
      Db->Table->SetObjectState(states);
      orders.StartTransaction(false);
    }
    const int cursor = 0;
    ASSERT_TRUE(orders.LockRow(&cursor, 1, true));  // kept for the transaction
    orders.Unlock(1);
    ASSERT_EQ(Insert(orders, {10, 1}), 2);  // the rows locked ahead
    ASSERT_FALSE(free(1));
    ASSERT_FALSE(free(2));
    ASSERT_FALSE(free(3));
    Db->FileSystem.FailReads = true;
    EXPECT_THROW(batch ? orders.AbortBatchUpdate() : orders.Rollback(), ECVLException);
    Db->FileSystem.FailReads = false;
    Db->Table->SetObjectState({});
    EXPECT_EQ(orders.GetTransactionRowLockCount(), 0);
    EXPECT_EQ(Db->Table->GetTransactionLockCount(), 0);
    for (const int32_t row : {1, 2, 3, 1025}) {
      SCOPED_TRACE(row);
      EXPECT_TRUE(free(row));
    }
    Reopen(orders);  // the cache as the files hold it
  }
}

// A session's rollback goes on through every table when one of them fails:
// each one's transaction ends and its row locks go.
TEST_F(RowOperations, ASessionsRollbackReachesEveryTableWhenOneFails) {
  TCVLBaseTable& customers = AddCustomers();
  TCVLTableManagers list(Db.get());
  std::vector<TCVLTableManager*> managers;
  for (TCVLBaseTable* table : {Db->Table, &customers}) {
    managers.push_back(&static_cast<TCVLTableManager&>(list.Get(*table)));
    managers.back()->Open(false);
    TCVLObjectStates states;
    states.Include(TCVLObjectState::osInTransaction);
    table->SetObjectState(states);
  }
  list.StartTransaction();
  for (TCVLTableManager* manager : managers) {
    ASSERT_EQ(Insert(*manager, {1, 1}), 1);
    ASSERT_EQ(manager->GetTransactionRowLockCount(), 1);
  }
  Db->FileSystem.FailReads = true;
  EXPECT_THROW(list.Rollback(), ECVLException);
  Db->FileSystem.FailReads = false;
  for (TCVLTableManager* manager : managers) {
    SCOPED_TRACE(UTF16ToUTF8(manager->GetTableName()));
    EXPECT_EQ(manager->GetTransactionRowLockCount(), 0);
    manager->GetTable().SetObjectState({});
    manager->Close(true, false, false);
  }
}

// Row writes inside a transaction that holds the table's transaction lock
// (a batch update) each count it once more: every one, failed or not, has
// to give its count back, or the lock outlives the transaction.
TEST_F(RowOperations, RowWritesInsideATransactionLockGiveTheLockBack) {
  AddConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TRecordingManager& orders = Open(*Db->Table);
  orders.BeginBatchUpdate();
  ASSERT_EQ(Db->Table->GetTransactionLockCount(), 1);
  const int32_t number = Insert(orders, {10, 1});
  EXPECT_THROW(Insert(orders, {10, 2}), ECVLException);
  Update(orders, number, 2, 3);
  Delete(orders, number);
  EXPECT_TRUE(orders.Empty(true));
  EXPECT_EQ(Db->Table->GetTransactionLockCount(), 1);
  orders.EndBatchUpdate();
  EXPECT_EQ(Db->Table->GetTransactionLockCount(), 0);
  EXPECT_FALSE(Db->Table->GetLockState().Contains(TCVLLockState::lsTransactionLocked));
}

// ---- Keys ----------------------------------------------------------------------------------------

TEST_F(RowOperations, KeyConstraintsRefuseNullAndDuplicateKeysWithTheirMessages) {
  AddConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  AddConstraint(*Db->Table, u"QuantityKey", kConstraintTypeUnique, 2);
  TRecordingManager& orders = Open(*Db->Table);
  Insert(orders, {10, 5});
  struct TCase {
    const char* Name;
    TCell Amount;
    TCell Quantity;
    int32_t Code;  // 0: inserted
    std::u16string Message;
  };
  const TCase cases[] = {
      {"null primary key", std::nullopt, 1, 1004,
       u"The primary key constraint OrdersKey for the table Orders has been violated (NULL values are not "
       u"allowed in a primary key)"},
      {"duplicate primary key", 10, 1, 1004,
       u"The primary key constraint OrdersKey for the table Orders has been violated (Duplicate key 10 "
       u"found)"},
      {"duplicate unique key", 11, 5, 1004,
       u"The unique constraint QuantityKey for the table Orders has been violated (Duplicate key 5 found)"},
      {"unique key of nulls", 12, std::nullopt, 0, u""},
      {"another unique key of nulls", 13, std::nullopt, 0, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t before = orders.GetRowCount();
    if (c.Code == 0) {
      Insert(orders, {c.Amount, c.Quantity});
      EXPECT_EQ(orders.GetRowCount(), before + 1);
    } else {
      ExpectEngineError([&] { Insert(orders, {c.Amount, c.Quantity}); }, c.Code, c.Message);
      EXPECT_EQ(orders.GetRowCount(), before);
    }
  }
}

// Keys in a tree of three levels, stored in ascending, descending and
// shuffled runs: a stored key is refused with its text wherever its leaf
// lies, a key before, between or after them is taken.
TEST_F(RowOperations, KeyChecksFindDuplicatesOnEveryLeafOfADeepIndex) {
  Db->Table->SetIndexPageSize(256);
  AddConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  AddConstraint(*Db->Table, u"QuantityKey", kConstraintTypeUnique, 2);
  TRecordingManager& orders = Open(*Db->Table);
  constexpr int32_t kRun = 300;
  std::vector<int32_t> keys;
  for (int32_t run = 0; run < 3; ++run) {
    std::vector<int32_t> values(kRun);
    // Multiples of 4 from 4 up: room for keys before and between them.
    for (int32_t i = 0; i < kRun; ++i) values[static_cast<size_t>(i)] = 4 * (run * kRun + i + 1);
    if (run == 1) std::reverse(values.begin(), values.end());
    if (run == 2) std::shuffle(values.begin(), values.end(), std::mt19937(3));
    for (const int32_t value : values) Insert(orders, {value, value});
    keys.insert(keys.end(), values.begin(), values.end());
  }
  ASSERT_GT(orders.GetIndexNavigator(0)->GetIndexManager()->GetHeader(0).InternalPages, 0) << "three levels";
  const std::u16string primary =
      u"The primary key constraint OrdersKey for the table Orders has been violated ";
  const std::u16string unique = u"The unique constraint QuantityKey for the table Orders has been violated ";
  for (const int32_t key : {keys.front(), keys[kRun - 1], keys[kRun], keys[2 * kRun - 1], keys[2 * kRun + 7],
                            keys.back(), 4, 12 * kRun}) {
    SCOPED_TRACE(key);
    ExpectEngineError(
        [&] {
          Insert(orders, {key, -key});
        },
        1004, primary + u"(Duplicate key " + IntToString(key) + u" found)");
    ExpectEngineError(
        [&] {
          Insert(orders, {-key, key});
        },
        1004, unique + u"(Duplicate key " + IntToString(key) + u" found)");
  }
  EXPECT_EQ(orders.GetRowCount(), 3 * kRun);
  for (const int32_t key : {0, 2, 4 * kRun + 1, 4 * kRun + 2, 8 * kRun + 3, 12 * kRun + 1, 12 * kRun + 4}) {
    SCOPED_TRACE(key);
    Insert(orders, {key, key});
  }
  EXPECT_EQ(orders.GetRowCount(), 3 * kRun + 7);
}

TEST_F(RowOperations, AConstraintsOwnMessageKeepsItsKindForTheCaller) {
  TCVLConstraint& key = AddConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  key.SetErrorCode(2001);
  key.SetErrorMessage(u"Order numbers are unique");
  Db->Table->GetColumns().GetColumn(2)->SetRequired(true);
  Db->Table->GetColumns().SetupColumnInformation();
  TRecordingManager& orders = Open(*Db->Table);
  Insert(orders, {10, 5});
  try {
    Insert(orders, {10, 6});
    ADD_FAILURE() << "duplicate key inserted";
  } catch (const ECVLConstraintException& e) {
    EXPECT_EQ(e.GetErrorCode(), 2001);
    EXPECT_EQ(e.GetErrorMsg(), u"Order numbers are unique");
    EXPECT_EQ(e.GetConstraintType(), kConstraintTypePrimaryKey);
  }
  ExpectEngineError(
      [&] {
        Insert(orders, {11, std::nullopt});
      },
      1004, u"The column Quantity in the table Orders cannot be NULL");
}

TEST_F(RowOperations, AnUpdateToTheSameKeyValueTouchesNoIndexAndChecksNoKey) {
  AddConstraint(*Db->Table, u"OrdersKey", kConstraintTypePrimaryKey, 1);
  TRecordingManager& orders = Open(*Db->Table);
  const int32_t number = Insert(orders, {10, 5});
  Insert(orders, {20, 6});
  orders.KeyChanges = 0;
  Update(orders, number, 1, 10);
  EXPECT_EQ(orders.KeyChanges, 0);
  ExpectEngineError(
      [&] { Update(orders, number, 1, 20); }, 1004,
      u"The primary key constraint OrdersKey for the table Orders has been violated (Duplicate key 20 "
      u"found)");
  Update(orders, number, 1, 30);
  EXPECT_EQ(orders.KeyChanges, 2) << "the old key out, the new one in";
  TRow probe(orders);
  probe.Set(1, 30);
  EXPECT_TRUE(orders.GetRowForKey(probe.Values, 0, true));
  EXPECT_EQ(probe.Values.GetItem(2)->GetAsInteger(), 5);
  probe.Set(1, 10);
  EXPECT_FALSE(orders.GetRowForKey(probe.Values, 0, false));
}

// ---- Foreign keys --------------------------------------------------------------------------------

TEST_F(RowOperations, ForeignKeysNeedTheirParentAndKeepItWhileChildrenReferToIt) {
  TCVLBaseTable& customers = AddCustomers();
  TCVLConstraint& customerKey = AddConstraint(customers, u"CustomerKey", kConstraintTypePrimaryKey, 1);
  AddForeignKey(customers, u"ParentKey", 2, customers, customerKey, 1);
  AddForeignKey(*Db->Table, u"OrderCustomer", 1, customers, customerKey, 1);
  TRecordingManager& parents = Open(customers);
  TRecordingManager& orders = Open(*Db->Table);

  // A customer that refers to itself passes; one that refers to a missing
  // customer does not.
  const int32_t parent = Insert(parents, {7, 7});
  ExpectEngineError(
      [&] {
        Insert(parents, {8, 9});
      },
      1004,
      u"The foreign key constraint ParentKey for the table Customers has been violated (The foreign "
      u"key 9 does not match any existing primary or unique key in the table Customers)");
  ExpectEngineError(
      [&] {
        Insert(orders, {3, 1});
      },
      1004,
      u"The foreign key constraint OrderCustomer for the table Orders has been violated (The foreign "
      u"key 3 does not match any existing primary or unique key in the table Customers)");
  Insert(orders, {7, 1});
  EXPECT_EQ(parents.GetConstraintRowLockCount(), 0) << "the parent's lock ends with the write";

  // Deleting the parent fails with the child's error and writes nothing.
  ExpectEngineError(
      [&] { Delete(parents, parent); }, 1004,
      u"The foreign key constraint OrderCustomer for the table Orders has been violated (Foreign keys "
      u"exist which refer to the primary or unique key 7 in the table Customers)");
  Reopen(parents);
  Reopen(orders);
  EXPECT_EQ(parents.GetRowCount(), 1);
  EXPECT_EQ(orders.GetRowCount(), 1);
  EXPECT_EQ(TRow(parents, parent).Row->GetStatus(), TCVLRowsetRow::kActive);

  // Emptying checks every row as if deleted, unless told not to; the
  // failing row is logged by its key.
  std::vector<std::u16string> logged;
  Db->Session.SetWantLogMessages(true);
  Db->Session.SetOnLogMessage([&](const std::u16string& Text) { logged.push_back(Text); });
  ExpectEngineError(
      [&] { parents.Empty(false); }, 1004,
      u"The foreign key constraint OrderCustomer for the table Orders has been violated (Foreign keys "
      u"exist which refer to the primary or unique key 7 in the table Customers)");
  EXPECT_EQ(logged,
            std::vector<std::u16string>{
                u"The empty could not complete due to an error with the row 7 (The foreign key "
                u"constraint OrderCustomer for the table Orders has been violated (Foreign keys exist "
                u"which refer to the primary or unique key 7 in the table Customers))"});
  EXPECT_EQ(parents.GetRowCount(), 1);
  EXPECT_TRUE(orders.Empty(true));
  EXPECT_TRUE(parents.Empty(false));
  Reopen(parents);
  EXPECT_EQ(parents.GetRowCount(), 0);
}

// The parent's check fills the table's own key buffer with the parent's
// key: each row is still indexed by its own key.
TEST_F(RowOperations, ARowThatRefersToAnotherOfItsTableIsIndexedByItsOwnKey) {
  TCVLBaseTable& customers = AddCustomers();
  TCVLConstraint& customerKey = AddConstraint(customers, u"CustomerKey", kConstraintTypePrimaryKey, 1);
  AddForeignKey(customers, u"ParentKey", 2, customers, customerKey, 1);
  TRecordingManager& parents = Open(customers);
  Insert(parents, {7, std::nullopt});
  Insert(parents, {8, 7});
  Insert(parents, {9, 8});
  for (const int32_t key : {7, 8, 9}) {
    SCOPED_TRACE(key);
    TRow probe(parents);
    probe.Set(1, key);
    ASSERT_TRUE(parents.GetRowForKey(probe.Values, 0, true));
    EXPECT_EQ(probe.Values.GetItem(1)->GetAsInteger(), key);
  }
  ExpectEngineError(
      [&] {
        Insert(parents, {9, 7});
      },
      1004,
      u"The primary key constraint CustomerKey for the table Customers has been violated (Duplicate key 9 "
      u"found)");
}

TEST_F(RowOperations, AForeignKeyCheckNeedsTheOtherTablesManager) {
  TCVLBaseTable& customers = AddCustomers();
  TCVLConstraint& customerKey = AddConstraint(customers, u"CustomerKey", kConstraintTypePrimaryKey, 1);
  AddForeignKey(*Db->Table, u"OrderCustomer", 1, customers, customerKey, 1);
  TRecordingManager& orders = Open(*Db->Table);
  ExpectEngineError(
      [&] {
        Insert(orders, {3, 1});
      },
      402, u"The table Customers must be open in order to perform this operation (CHECK CONSTRAINT)");
  Insert(orders, {std::nullopt, 1});  // a null foreign key is not checked
  EXPECT_EQ(orders.GetRowCount(), 1);
}

// The other table's read lock, taken for the search, ends also when its
// change check fails.
TEST_F(RowOperations, AFailedChangeCheckOfTheOtherTableLeavesItUnlocked) {
  TCVLBaseTable& customers = AddCustomers();
  TCVLConstraint& customerKey = AddConstraint(customers, u"CustomerKey", kConstraintTypePrimaryKey, 1);
  AddForeignKey(*Db->Table, u"OrderCustomer", 1, customers, customerKey, 1);
  TRecordingManager& parents = Open(customers);
  TRecordingManager& orders = Open(*Db->Table);
  const int32_t parent = Insert(parents, {7, 0});
  Insert(orders, {7, 1});
  parents.FailChangeCheck = true;
  ExpectEngineError([&] { Insert(orders, {7, 2}); }, 600, u"The header cannot be read");
  EXPECT_FALSE(customers.GetLockState().Contains(TCVLLockState::lsReadLocked)) << "after a child's check";
  parents.FailChangeCheck = false;
  orders.FailChangeCheck = true;
  ExpectEngineError([&] { Delete(parents, parent); }, 600, u"The header cannot be read");
  EXPECT_FALSE(Db->Table->GetLockState().Contains(TCVLLockState::lsReadLocked)) << "after a parent's check";
  orders.FailChangeCheck = false;
  EXPECT_EQ(orders.GetRowCount(), 1);
}

// ---- Published tables ------------------------------------------------------------------------------

TEST_F(RowOperations, APublishedTableLogsEveryRealChangeOnly) {
  Db->Table->SetPublished(true);
  TRecordingManager& orders = Open(*Db->Table);
  const int32_t number = Insert(orders, {10, 1});
  Update(orders, number, 1, 10);
  Update(orders, number, 1, 11);
  Delete(orders, number);
  const std::vector<TCVLTableOperation> expected = {
      TCVLTableOperation::toInsertRow, TCVLTableOperation::toUpdateRow, TCVLTableOperation::toDeleteRow};
  EXPECT_EQ(orders.Logged, expected);
  TRow loaded(orders);
  loaded.Set(1, 12);
  int32_t version = 0, counter = 0;
  orders.InsertRow(loaded.Values, loaded.Number, version, counter, true);
  EXPECT_EQ(orders.Logged.size(), expected.size()) << "rows loaded from updates are not logged";
}

// ---- Values through the evaluator ---------------------------------------------------------------------

TEST_F(RowOperations, DefaultsAndChecksAreEvaluatedOverTheRow) {
  TCVLExprParser parser;
  TCVLExprValidater validater;
  TCVLExprBuilder builder;
  Db->Config.SetParser(&parser);
  Db->Config.SetValidater(&validater);
  Db->Config.SetBuilder(&builder);
  TCVLColumns& columns = Db->Table->GetColumns();
  columns.GetColumn(2)->SetDefaulted(true);
  columns.GetColumn(2)->GetDefaultExpr()->SetExpression(u"7");
  std::unique_ptr<TCVLConstraint> check =
      Db->Table->GetConstraints().NewConstraint(u"Positive", kConstraintTypeCheck);
  check->GetCheckExpr()->SetExpression(u"Amount > 0");
  Db->Table->GetConstraints().Add(check.release());
  columns.SetupColumnInformation();
  TRecordingManager& orders = Open(*Db->Table);
  ASSERT_NE(columns.GetColumn(2)->GetDefaultExpr()->GetTokens(), nullptr) << "default";
  ASSERT_NE(Db->Table->GetConstraints().GetConstraint(0)->GetCheckExpr()->GetTokens(), nullptr) << "check";
  const int32_t number = Insert(orders, {10, std::nullopt});
  EXPECT_EQ(TRow(orders, number).Values.GetItem(2)->GetAsInteger(), 7);
  ExpectEngineError(
      [&] {
        Insert(orders, {-1, 1});
      },
      1004,
      u"The check constraint Positive for the table Orders has been violated (Check expression "
      u"evaluated to False)");
  Insert(orders, {std::nullopt, 1});  // NULL passes a check
  EXPECT_EQ(orders.GetRowCount(), 2);
}

// ---- BLOBs ------------------------------------------------------------------------------------------

TEST_F(RowOperations, BlobsAreStoredAsTheyAreOrCompressedAndAnEmptyOneReleasesTheChain) {
  Db->Table->GetColumns().AddColumn(u"Notes", kTypeBlob).SetID(4);
  Db->Table->GetColumns().SetupColumnInformation();
  TRecordingManager& orders = Open(*Db->Table);
  TCVLMemoryStream text(-1);
  const std::string content(5000, 'x');
  text.Write(content.data(), static_cast<int32_t>(content.size()));
  struct TCase {
    int32_t Level;
    bool Smaller;
  };
  for (const TCase c : {TCase{0, false}, TCase{6, true}}) {
    SCOPED_TRACE(c.Level);
    int32_t block = 0, stored = 0;
    orders.WriteBlobStream(1, block, text, c.Level, stored);
    EXPECT_GT(block, 0);
    EXPECT_EQ(stored < 5000, c.Smaller) << stored;
    TCVLMemoryStream back(-1);
    orders.ReadBlobStream(1, block, back, c.Level > 0);
    ASSERT_EQ(back.GetSize(), 5000);
    std::string read(5000, '\0');
    back.SetPosition(0);
    back.Read(read.data(), 5000);
    EXPECT_EQ(read, content);
  }
  // An empty value is written over its chain (which stays for the next
  // value): it reads back empty, and the chain takes a value again in place.
  int32_t block = 0, stored = 0;
  orders.WriteBlobStream(1, block, text, 0, stored);
  const int32_t first = block;
  const int32_t last = orders.BlobManager()->GetLastNumber();
  TCVLMemoryStream empty(-1);
  orders.WriteBlobStream(1, block, empty, 0, stored);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(block, first);
  TCVLMemoryStream back(-1);
  orders.ReadBlobStream(1, block, back, false);
  EXPECT_EQ(back.GetSize(), 0);
  orders.WriteBlobStream(1, block, text, 0, stored);
  EXPECT_EQ(orders.BlobManager()->GetLastNumber(), last);
  // Nothing to write and no chain: no block.
  int32_t none = 0;
  orders.WriteBlobStream(1, none, empty, 0, stored);
  EXPECT_EQ(none, 0);
}

// ---- Private appends -------------------------------------------------------------------------

/// A temporary table private to its owner (a query's result) of every
/// stored kind of value, with an ordinary index on Amount.
TCVLBaseTable& AddResultTable(TTableDb& Db, const std::u16string& Name, int32_t LockSlot, bool Blob = true) {
  auto table = std::make_unique<TCVLBaseTable>(&Db.Config, nullptr, &Db.Catalog);
  table->SetName(Name);
  table->SetLockSlot(LockSlot);
  table->SetTemporary(true);
  table->CreateSystemColumns();
  TCVLColumns& columns = table->GetColumns();
  columns.AddColumn(u"Amount", kTypeInteger);
  columns.AddColumn(u"Big", kTypeBigInt);
  columns.AddColumn(u"Ratio", kTypeFloat);
  columns.AddColumn(u"Flag", kTypeBoolean);
  columns.AddColumn(u"Name", kTypeChar, kSubTypeNone, 40);
  columns.AddColumn(u"Code", kTypeChar, kSubTypeFixed, 3);
  if (Blob) columns.AddColumn(u"Notes", kTypeBlob, kSubTypeCLOB);
  for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
  columns.SetupColumnInformation();
  std::unique_ptr<TCVLIndex> index = table->GetIndexes().NewIndex(Name + u"_Amount", kIndexTypeOrdinary);
  index->GetColumns().AddIndexColumn(columns.FindColumn(u"Amount"), false);
  table->GetIndexes().Add(index.release());
  Db.Catalog.GetDefaultSchema().GetTables().Add(table.get());
  return *table.release();
}

/// Row I of the private-append cases: NULLs in turn, texts of every length
/// a VARCHAR(40) takes, BLOBs empty, short and of several blocks.
void FillResultRow(TRow& Row, int32_t I) {
  TCVLRowValues& values = Row.Values;
  const auto set = [&](int32_t Column, const std::function<void(TCVLValue&)>& Assign) {
    TCVLValue& value = *values.GetItem(Column);
    if ((I + Column) % 7 == 0)
      value.SetAsNull(true);
    else
      Assign(value);
  };
  set(1, [&](TCVLValue& V) { V.SetAsInteger((I * 37) % 11 - 5); });
  set(2, [&](TCVLValue& V) { V.SetAsLargeInt(int64_t{I} << 40); });
  set(3, [&](TCVLValue& V) { V.SetAsDouble(I * 0.25); });
  set(4, [&](TCVLValue& V) { V.SetAsBoolean(I % 2 == 0); });
  set(5, [&](TCVLValue& V) { V.SetAsString(std::u16string(static_cast<size_t>(I % 41), u'a' + I % 26)); });
  set(6, [&](TCVLValue& V) { V.SetAsString(u"x" + std::u16string(static_cast<size_t>(I % 3), u'y')); });
  if (values.GetCount() > 7)
    set(7, [&](TCVLValue& V) {
      const size_t lengths[] = {0, 1, 100, 5000, 20000};
      V.SetAsString(std::u16string(lengths[static_cast<size_t>(I) % 5], u'b'));
    });
}

/// What a table's files hold: each row's slot bytes with its number, then
/// the row numbers in the index's order, then the files' update counter.
/// A row still waiting in the cache has its slot header stored from its
/// fields as its write would store it.
std::vector<std::string> Stored(TCVLTableManager& Manager) {
  std::vector<std::string> stored;
  for (int32_t number = 1; number <= Manager.GetPhysicalRowCount(); ++number) {
    TRow row(Manager, number);
    row.Row->Save();
    const TCVLMemoryStream& bytes = row.Row->GetBufferStream();
    stored.push_back(
        std::to_string(number) + ":" + std::to_string(row.Version) + ":" + std::to_string(row.Counter) + ":" +
        std::string(reinterpret_cast<const char*>(bytes.GetMemory()), static_cast<size_t>(bytes.GetSize())));
    for (int32_t column = 1; column < row.Values.GetCount(); ++column)
      stored.back() += "|" + (row.Values.GetItem(column)->GetNull()
                                  ? std::string("NULL")
                                  : UTF16ToUTF8(row.Values.GetItem(column)->GetAsString()));
  }
  TRow sought(Manager);
  std::string order = "order:";
  for (bool found = Manager.GetRowForFirstKey(sought.Values, 0); found;
       found = Manager.GetRowForNextKey(sought.Values, 0))
    order += std::to_string(Manager.GetIndexNavigator(0)->GetRowNumber()) + ",";
  stored.push_back(order);
  stored.push_back("counter:" + std::to_string(Manager.GetUpdateCounter()));
  return stored;
}

// A private table's append in its batch stores what InsertRow stores (each
// row's slot, its values, its index key, the files' counters), leaves the
// values unmodified as InsertRow does, and a batch that fails is rolled
// back with its appended rows, the rows of the batches before it kept.
TEST_F(RowOperations, APrivateTablesAppendStoresWhatAnInsertStoresAndItsAbortedBatchTakesItBack) {
  TCVLTableManager& inserted = Open(AddResultTable(*Db, u"Inserted", 3));
  TCVLTableManager& appended = Open(AddResultTable(*Db, u"Appended", 4));
  constexpr int32_t kRows = 90;
  for (const int32_t from : {0, kRows / 2}) {
    inserted.BeginBatchUpdate();
    appended.BeginBatchUpdate();
    for (int32_t i = from; i < from + kRows / 2; ++i) {
      TRow row(inserted), copy(appended);
      FillResultRow(row, i);
      FillResultRow(copy, i);
      row.Values.SetModified(true);
      int32_t version = 0, counter = 0;
      inserted.InsertRow(row.Values, row.Number, version, counter, false);
      ASSERT_TRUE(appended.AppendPrivateRow(copy.Values));
      EXPECT_FALSE(copy.Values.GetModified());
      EXPECT_FALSE(copy.Values.GetRowValue(1).GetModified());
    }
    inserted.EndBatchUpdate();
    appended.EndBatchUpdate();
  }
  const std::vector<std::string> stored = Stored(inserted);
  ASSERT_EQ(stored.size(), static_cast<size_t>(kRows) + 2);
  EXPECT_EQ(Stored(appended), stored);

  appended.BeginBatchUpdate();
  for (int32_t i = 0; i < 3; ++i) {
    TRow row(appended);
    FillResultRow(row, i);
    ASSERT_TRUE(appended.AppendPrivateRow(row.Values));
  }
  EXPECT_EQ(appended.GetPhysicalRowCount(), kRows + 3);
  appended.AbortBatchUpdate();
  std::vector<std::string> after = Stored(appended);
  after.pop_back();
  std::vector<std::string> before = stored;
  before.pop_back();
  EXPECT_EQ(after, before);
}

// A private table emptied for its next build keeps its buffers, and the
// next build's rows go into them over the bytes of the rows before: what
// it stores is what InsertRow stores in a table emptied alike, with BLOBs
// (InsertRow's slot write) and without (the slot filled in one step),
// across a flush that lets buffers leave the cache mid-batch.
TEST_F(RowOperations, APrivateTablesAppendIntoItsKeptBuffersStoresWhatAnInsertStores) {
  int32_t slot = 30;
  for (const bool blob : {false, true}) {
    SCOPED_TRACE(blob ? "with a BLOB column" : "without BLOBs");
    const auto add = [&](const char16_t* Name) -> TCVLTableManager& {
      TCVLBaseTable& table = AddResultTable(*Db, Name + UTF8ToUTF16(std::to_string(slot)), slot, blob);
      ++slot;
      // The smallest cache (64 rows): a flush lets the rows past it go.
      table.SetMaxRowBufferSize(1);
      return Open(table);
    };
    TCVLTableManager& inserted = add(u"Inserted");
    TCVLTableManager& appended = add(u"Appended");
    // A long build, then others of other rows: the later rows land in
    // buffers that held other texts and values.
    for (const auto& [from, count] : {std::pair{40, 200}, std::pair{0, 45}, std::pair{7, 150}}) {
      inserted.Empty(true, true);
      appended.Empty(true, true);
      inserted.BeginBatchUpdate();
      appended.BeginBatchUpdate();
      for (int32_t i = from; i < from + count; ++i) {
        TRow row(inserted), copy(appended);
        FillResultRow(row, i);
        FillResultRow(copy, i);
        row.Values.SetModified(true);
        int32_t version = 0, counter = 0;
        inserted.InsertRow(row.Values, row.Number, version, counter, false);
        ASSERT_TRUE(appended.AppendPrivateRow(copy.Values));
        if (i == from + count / 2) {
          inserted.FlushBatchUpdate();
          appended.FlushBatchUpdate();
        }
      }
      inserted.EndBatchUpdate();
      appended.EndBatchUpdate();
      const std::vector<std::string> stored = Stored(inserted);
      ASSERT_EQ(stored.size(), static_cast<size_t>(count) + 2);
      EXPECT_EQ(Stored(appended), stored) << "rows " << from << " to " << from + count - 1;
    }
  }
}

// A private table's commit leaves its rows in the cache. Emptied for a new
// build whose batch then fails, it is empty again (not the rows of the
// commit before the emptying, which its file may still hold), and the next
// batch's rows are read back in full.
TEST_F(RowOperations, APrivateTablesFailedBatchAfterAnEmptyingLeavesItEmpty) {
  TCVLTableManager& table = Open(AddResultTable(*Db, u"Emptied", 4));
  TCVLTableManager& model = Open(AddResultTable(*Db, u"Model", 3));
  const auto build = [&](TCVLTableManager& Table, int32_t From, int32_t To) {
    Table.BeginBatchUpdate();
    for (int32_t i = From; i < To; ++i) {
      TRow row(Table);
      FillResultRow(row, i);
      ASSERT_TRUE(Table.AppendPrivateRow(row.Values));
    }
  };
  // The rows' values and the index's order, without the slots' versions
  // (an emptied table goes on from its last version).
  const auto rows = [](TCVLTableManager& Table) {
    std::vector<std::string> stored = Stored(Table);
    stored.pop_back();
    for (std::string& row : stored)
      if (row.rfind("order:", 0) != 0)
        row = std::to_string(&row - stored.data() + 1) + row.substr(row.find('|'));
    return stored;
  };
  build(model, 30, 40);
  model.EndBatchUpdate();
  const std::vector<std::string> expected = rows(model);
  ASSERT_EQ(expected.size(), 11u);
  for (const bool writtenFirst : {false, true}) {
    SCOPED_TRACE(writtenFirst ? "the rows written before the emptying" : "the rows left in the cache");
    build(table, 0, 20);
    table.EndBatchUpdate();
    if (writtenFirst) table.Flush();
    ASSERT_TRUE(table.Empty(true, true));
    build(table, 20, 30);
    table.AbortBatchUpdate();
    EXPECT_EQ(table.GetPhysicalRowCount(), 0);
    EXPECT_EQ(rows(table), std::vector<std::string>{"order:"});
    build(table, 30, 40);
    table.EndBatchUpdate();
    EXPECT_EQ(rows(table), expected);
    ASSERT_TRUE(table.Empty(true, true));
  }
}

// Only a private table inside its own batch is appended to; every other
// table (or a private one outside a batch, or one whose insert has more to
// do) is left untouched for InsertRow.
TEST_F(RowOperations, APrivateAppendServesOnlyAPrivateTableInItsBatch) {
  struct TCase {
    const char* Name;
    std::function<void(TCVLBaseTable&)> Shape;
    bool Batch;
    bool Served;
  };
  const TCase cases[] = {
      {"private, in its batch", [](TCVLBaseTable&) {}, true, true},
      {"private, outside a batch", [](TCVLBaseTable&) {}, false, false},
      {"shared", [](TCVLBaseTable& T) { T.SetTemporary(false); }, true, false},
      {"temporary for the session", [](TCVLBaseTable& T) { T.SetTemporaryForSession(true); }, true, false},
      {"a required column",
       [](TCVLBaseTable& T) {
         T.GetColumns().GetColumn(1)->SetRequired(true);
         T.GetColumns().SetupColumnInformation();
       },
       true, false},
  };
  int32_t slot = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCVLBaseTable& table = AddResultTable(*Db, u"Result" + UTF8ToUTF16(std::to_string(slot)), slot);
    ++slot;
    c.Shape(table);
    TCVLTableManager& manager = Open(table);
    if (c.Batch) manager.BeginBatchUpdate();
    TRow row(manager);
    FillResultRow(row, 1);
    EXPECT_EQ(manager.AppendPrivateRow(row.Values), c.Served);
    EXPECT_EQ(manager.GetPhysicalRowCount(), c.Served ? 1 : 0);
    if (c.Batch) manager.EndBatchUpdate();
  }
}

}  // namespace
}  // namespace cvl
