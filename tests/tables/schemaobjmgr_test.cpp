// Schema object managers: use counts, kept-open managers, the open lock in
// a database lock file on disk (also against another process), and what a
// failed first open leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvltables.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "storage/cvlevaluator.h"
#include "storage/lock_support.h"
#include "storage/session_support.h"
#include "storage/storage_support.h"
#include "tables/cvlschemaobjmgr.h"

namespace cvl {
namespace {

using test::TChild;
using test::TScratchFolder;

/// A clock whose ticks run fast, so that a lock wait on disk ends at once.
class TFastClock : public TCVLEnvironment {
 public:
  // Each read moves the time on by 100000, so two reads in a row already lie that far apart and a
  // wait measured between them runs out without real time passing.
  uint32_t GetTickCount() const override { return FTicks += 100000; }
  uint32_t GetCoarseTickCount() const override { return GetTickCount(); }

 private:
  // Mutable because reading the time is const in the interface, while here each read changes the
  // counter.
  mutable uint32_t FTicks = 0;
};

/// Settings whose built-in administrator is made quickly.
TCVLSecuritySettings QuickSettings() {
  TCVLSecuritySettings settings;
  settings.PasswordIterations = 1000;
  return settings;
}

/// A manager that records its steps and fails where it is told to.
class TTestManager : public TCVLSchemaObjectManager {
 public:
  // FailAt and Steps stay the fixture's own objects, so a test can choose another failing step
  // after the manager exists. KeepOpen is copied, so changing the fixture's flag later does not
  // affect a manager already made.
  TTestManager(TCVLSchemaObjectDatabase* Database, TCVLPrivilegedSchemaObject* Object, bool KeepOpen,
               const std::string* FailAt, std::vector<std::string>* Steps)
      : TCVLSchemaObjectManager(Database, Object), FKeep(KeepOpen), FFailAt(FailAt), FSteps(Steps) {}

  bool GetKeepOpen() override { return FKeep; }
  void InternalOpen() override { Step("open"); }
  void InternalReopen() override { Step("reopen"); }
  void InternalOpenReferenced() override { Step("open-referenced"); }
  void InternalInitialize() override { Step("initialize"); }
  void InternalReset() override { Step("reset"); }
  void InternalCloseReferenced() override { Step("close-referenced"); }
  void InternalClose() override { Step("close"); }

 private:
  // The name is recorded before the throw, so a failing step still shows up in the list. An empty
  // FailAt matches no step, because every step has a name.
  void Step(const std::string& Name) {
    FSteps->push_back(Name);
    if (Name == *FFailAt) throw ECVLException(600, u"The step failed");
  }

  bool FKeep;
  const std::string* FFailAt;
  std::vector<std::string>* FSteps;
};

/// One session's database: a lock file on disk, a catalog with the table
/// "Orders" on slot 1, and the list of managers.
class SchemaObjectManagers : public ::testing::Test, public TCVLSchemaObjectDatabase {
 protected:
  class TManagers : public TCVLSchemaObjectManagers {
   public:
    explicit TManagers(SchemaObjectManagers* Owner) : TCVLSchemaObjectManagers(Owner), FOwner(Owner) {}
    std::unique_ptr<TCVLSchemaObjectManager> CreateNew(TCVLPrivilegedSchemaObject& Object) override {
      // Runs when the list needs a new manager, so KeepOpen has to be set before the first Open or
      // Get of the table in a test.
      return std::make_unique<TTestManager>(FOwner, &Object, FOwner->KeepOpen, &FOwner->FailAt,
                                            &FOwner->Steps);
    }
    int32_t GetMaximumCapacity() const override { return 16; }

   private:
    SchemaObjectManagers* FOwner;
  };

  // Members are built in the order of their declaration, not of this list: Folder, Files, Clock
  // and DatabaseLock come before Locks, which takes its file name from the folder and keeps
  // pointers to the others.
  SchemaObjectManagers()
      : Locks(&DatabaseLock, &Files, Folder.Name("CVLDatabase.CVLLck"), &Clock),
        Session(Engine),
        Config(kCharacterSetUnicode, QuickSettings()),
        Catalog(&Config),
        Managers(this) {
    Locks.Open();
    // The unique_ptr covers the table until it has been added to the schema. After release() the
    // fixture keeps only a plain pointer and never deletes the table itself.
    auto table = std::make_unique<TCVLBaseTable>(&Config, nullptr, &Catalog);
    table->SetName(u"Orders");
    // The slot is what sessions of different processes contend for, so the tables built in the
    // child processes must use the same number.
    table->SetLockSlot(1);
    Catalog.GetDefaultSchema().GetTables().Add(table.get());
    Table = table.release();
  }

  TCVLLockManager& GetLockManager() override { return Locks; }
  TCVLSessionManager& GetSessionManager() override { return Session; }
  TCVLLocalEvaluator& GetEvaluator() override { return Evaluator; }
  TCVLDatabaseManager* GetContextDatabaseManager() override { return nullptr; }
  // Stands in for the session's rights: privilege 0 passes, any other value throws 503 with the
  // operation's name.
  void CheckPrivilege(TCVLPrivilegedConfigObject&, int32_t Privilege,
                      const std::u16string& Operation) override {
    if (Privilege != 0) throw ECVLException(503, Operation);
  }

  TCVLLockStates TableLocks() const { return Table->GetLockState(); }

  /// Whether a session of another process could open the table exclusively.
  static bool OtherProcessOpensExclusively(const std::u16string& LockFile) {
    return OtherProcessTakes(LockFile, TCVLObjectLockType::ltExclusive);
  }
  /// Whether a session of another process could take the table's lock of
  /// LockType (its waits end at once).
  static bool OtherProcessTakes(const std::u16string& LockFile, TCVLObjectLockType LockType) {
    // The child builds its own lock manager, catalog and table over the same lock file, so the
    // answer depends on what is locked in the file and not on state in this process's memory. It
    // reports N when LockObject throws and Y otherwise; the bool that LockObject returns is not
    // looked at.
    TChild other([&](TChild& self) {
      test::TFakeLockable database;
      test::TSharedFileManager files;
      TFastClock clock;
      test::TTestLockManager locks(&database, &files, LockFile, &clock);
      locks.Open();
      TCVLConfig config(kCharacterSetUnicode, QuickSettings());
      TCVLCatalog catalog(&config);
      TCVLBaseTable table(&config, nullptr, &catalog);
      table.SetName(u"Orders");
      table.SetLockSlot(1);
      TCVLConfigObjectLock lock(table);
      try {
        locks.LockObject(lock, LockType);
      } catch (const ECVLException&) {
        self.Report('N');
        return;
      }
      self.Report('Y');
    });
    // Any report other than Y counts as a refusal.
    return other.AwaitReport() == 'Y';
  }

  TScratchFolder Folder;
  test::TSharedFileManager Files;
  TFastClock Clock;
  test::TFakeLockable DatabaseLock;
  test::TTestLockManager Locks;
  TCVLEngineManager Engine;
  test::TTestSession Session;
  TCVLLocalEvaluator Evaluator{kCharacterSetUnicode};
  TCVLConfig Config;
  TCVLCatalog Catalog;
  TCVLBaseTable* Table = nullptr;
  bool KeepOpen = false;
  std::string FailAt;
  std::vector<std::string> Steps;
  // Declared last and so destroyed first: a manager that a test leaves open goes while the lock
  // manager, the catalog, FailAt and Steps still exist.
  TManagers Managers;
};

TEST_F(SchemaObjectManagers, TwoUsesShareOneManagerAndTheLastCloseReleasesTheOpenLock) {
  TCVLSchemaObjectManager& first = Managers.Open(*Table, TCVLLockType::ltShared);
  TCVLSchemaObjectManager& second = Managers.Open(*Table, TCVLLockType::ltShared);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(Table->GetManagerHandle(), first.GetHandle());
  EXPECT_EQ(first.GetUseCount(), 2);
  EXPECT_TRUE(TableLocks().Contains(TCVLLockState::lsSharedLocked));
  // Shows that the shared lock really is in the file, since the other process can see nothing else
  // of this session.
  EXPECT_FALSE(OtherProcessOpensExclusively(Folder.Name("CVLDatabase.CVLLck")));

  first.Close(false, true, true);
  EXPECT_TRUE(first.GetOpened());
  EXPECT_EQ(first.GetUseCount(), 1);
  EXPECT_TRUE(TableLocks().Contains(TCVLLockState::lsSharedLocked));
  first.Close(false, true, true);
  EXPECT_FALSE(first.GetOpened());
  EXPECT_TRUE(TableLocks().Empty());
  // The first Open runs open, initialize and open-referenced, the second only open-referenced.
  // Each Close runs close-referenced, and the one that takes the count from 1 to 0 adds reset and
  // close.
  EXPECT_EQ(Steps, (std::vector<std::string>{"open", "initialize", "open-referenced", "open-referenced",
                                             "close-referenced", "close-referenced", "reset", "close"}));
  EXPECT_TRUE(OtherProcessOpensExclusively(Folder.Name("CVLDatabase.CVLLck")));
}

TEST_F(SchemaObjectManagers, CloseAllLeavesAManagerUsedTwiceOpenWithOneUse) {
  KeepOpen = true;
  TCVLSchemaObjectManager& manager = Managers.Open(*Table, TCVLLockType::ltShared);
  Managers.Open(*Table, TCVLLockType::ltShared);
  // Takes away one use, 2 to 1, and clears the keep-open flag. That is why the second CloseAll,
  // going from 1 to 0, really closes a manager that was created to be kept open.
  Managers.CloseAll();
  EXPECT_TRUE(manager.GetOpened());
  EXPECT_EQ(manager.GetUseCount(), 1);
  EXPECT_FALSE(manager.GetKeepOpenValue());
  Managers.CloseAll();
  EXPECT_FALSE(manager.GetOpened());
  EXPECT_TRUE(TableLocks().Empty());
  // Closing does not take a manager out of the list. Once this removes it, the table's handle is
  // back to 0.
  Managers.RemoveAllUnused();
  EXPECT_EQ(Table->GetManagerHandle(), 0);
}

TEST_F(SchemaObjectManagers, AFailedFirstOpenLeavesNoManagerAndNoLock) {
  // Pairs the failing step with the full list of steps expected, including the clean-up. Close
  // runs even when open itself failed, a failed initialize leads to two resets, and a failed
  // open-referenced is not followed by close-referenced.
  struct Case {
    const char* failAt;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"open", {"open", "close"}},
      {"initialize", {"open", "initialize", "reset", "reset", "close"}},
      {"open-referenced", {"open", "initialize", "open-referenced", "reset", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    FailAt = c.failAt;
    Steps.clear();
    EXPECT_THROW(Managers.Open(*Table, TCVLLockType::ltShared), ECVLException);
    EXPECT_EQ(Steps, c.steps);
    EXPECT_EQ(Table->GetManagerHandle(), 0);
    EXPECT_TRUE(TableLocks().Empty());
    // Starting from handle 0 and finding nothing means the list is empty, not merely that the
    // table has lost its handle.
    int32_t handle = 0;
    TCVLSchemaObjectManager* manager = nullptr;
    EXPECT_FALSE(Managers.NextManager(handle, manager));
  }
  EXPECT_TRUE(OtherProcessOpensExclusively(Folder.Name("CVLDatabase.CVLLck")));
  // Managers read FailAt through a pointer, so clearing it lets the next open run through. That an
  // exclusive open then works shows the failures left nothing behind in the way.
  FailAt.clear();
  EXPECT_EQ(Managers.Open(*Table, TCVLLockType::ltExclusive).GetUseCount(), 1);
}

TEST_F(SchemaObjectManagers, AFailedOpenOfASecondUserKeepsTheFirstUsersLockAndManager) {
  TCVLSchemaObjectManager& manager = Managers.Open(*Table, TCVLLockType::ltShared);
  // The second use takes no lock of its own (the shared lock is held), so
  // its failure gives none back.
  FailAt = "open-referenced";
  EXPECT_THROW(Managers.Open(*Table, TCVLLockType::ltShared), ECVLException);
  // An exclusive open while the table is in use fails on the lock.
  EXPECT_THROW(Managers.Open(*Table, TCVLLockType::ltExclusive), ECVLException);
  // Both failed opens leave the count at 1, the use of the first open alone.
  EXPECT_EQ(manager.GetUseCount(), 1);
  EXPECT_TRUE(TableLocks().Contains(TCVLLockState::lsSharedLocked));
  EXPECT_EQ(Table->GetManagerHandle(), manager.GetHandle());
  EXPECT_FALSE(OtherProcessOpensExclusively(Folder.Name("CVLDatabase.CVLLck")));
}

TEST_F(SchemaObjectManagers, AnExclusiveOpenSucceedsWhenOnlyThisSessionKeepsTheTableOpenShared) {
  KeepOpen = true;
  TCVLSchemaObjectManager& manager = Managers.Open(*Table, TCVLLockType::ltShared);
  // The count goes from 1 to 0, but the keep-open flag leaves the manager open.
  manager.Close(false, true, true);
  ASSERT_TRUE(manager.GetOpened());  // kept open, unused, still holding its shared lock
  ASSERT_TRUE(TableLocks().Contains(TCVLLockState::lsSharedLocked));
  Steps.clear();

  // The kept manager is used again instead of being replaced, and its shared lock gives way to the
  // exclusive one. The steps below therefore begin with reopen, with no close before it.
  EXPECT_EQ(&Managers.Open(*Table, TCVLLockType::ltExclusive), &manager);
  EXPECT_TRUE(TableLocks().Contains(TCVLLockState::lsExclusiveLocked));
  EXPECT_FALSE(TableLocks().Contains(TCVLLockState::lsSharedLocked));
  EXPECT_FALSE(manager.GetKeepOpenValue());  // an exclusive open is not kept
  EXPECT_EQ(Steps, (std::vector<std::string>{"reopen", "initialize", "open-referenced"}));
  // With the flag cleared by the exclusive open, this last close closes the manager and gives up
  // the lock.
  manager.Close(false, true, true);
  EXPECT_FALSE(manager.GetOpened());
  EXPECT_TRUE(TableLocks().Empty());
}

TEST_F(SchemaObjectManagers, AnExclusiveOpenFailsWhileAnotherProcessHoldsTheTable) {
  const std::u16string lockFile = Folder.Name("CVLDatabase.CVLLck");
  TChild holder([&](TChild& self) {
    test::TFakeLockable database;
    test::TSharedFileManager files;
    test::TTestLockManager locks(&database, &files, lockFile, nullptr);
    locks.Open();
    TCVLConfig config(kCharacterSetUnicode, QuickSettings());
    TCVLCatalog catalog(&config);
    TCVLBaseTable table(&config, nullptr, &catalog);
    // The table has no name here; the slot number alone makes its lock collide with that of
    // "Orders".
    table.SetLockSlot(1);
    TCVLConfigObjectLock lock(table);
    // The exit code 3 would surface at the Join below, which expects 0.
    if (!locks.LockObject(lock, TCVLObjectLockType::ltShared)) ::_exit(3);
    // Reported only once the lock is held, so the parent's attempt cannot come too early. The
    // child then keeps the lock until the parent lets it go.
    self.Report('S');
    self.AwaitParent();
  });
  ASSERT_EQ(holder.AwaitReport(), 'S');
  try {
    Managers.Open(*Table, TCVLLockType::ltExclusive);
    ADD_FAILURE() << "opened";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 300);
  }
  EXPECT_EQ(Table->GetManagerHandle(), 0);
  // No step ran, so the lock is asked for before the manager's first step.
  EXPECT_TRUE(Steps.empty());
  // The child has ended after this, and its shared lock with it, so the same exclusive open now
  // succeeds.
  EXPECT_EQ(holder.Join(), 0);
  EXPECT_EQ(Managers.Open(*Table, TCVLLockType::ltExclusive).GetUseCount(), 1);
}

// Every row write inside a transaction takes the table's transaction lock
// again and asks for its write lock: while the session holds the
// transaction lock both are only counted, another process still finds the
// transaction lock taken until the last one is given back, and a write lock
// under the one transaction lock is taken in the file.
TEST_F(SchemaObjectManagers, TransactionLocksTakenAgainAreCountedAndTheFileLockHeldUntilTheLastGoes) {
  const std::u16string lockFile = Folder.Name("CVLDatabase.CVLLck");
  TCVLSchemaObjectManager& manager = Managers.Open(*Table, TCVLLockType::ltShared);
  // LockObject returns true when it takes the lock in the file and false when the request is only
  // counted.
  ASSERT_TRUE(manager.LockObject(TCVLLockType::ltTransaction));
  // In each round the count goes from 1 to 2 and back to 1. The write request made at 2 returns
  // false and sets no write state, so no unlock for it follows.
  for (int32_t row = 1; row <= 3; ++row) {
    EXPECT_FALSE(manager.LockObject(TCVLLockType::ltTransaction));
    EXPECT_FALSE(manager.LockObject(TCVLLockType::ltWrite));
    EXPECT_EQ(Table->GetTransactionLockCount(), 2);
    EXPECT_FALSE(TableLocks().Contains(TCVLLockState::lsWriteLocked));
    manager.UnlockObject(TCVLLockType::ltTransaction);
    EXPECT_EQ(Table->GetTransactionLockCount(), 1);
  }
  EXPECT_TRUE(TableLocks().Contains(TCVLLockState::lsTransactionLocked));
  EXPECT_FALSE(OtherProcessTakes(lockFile, TCVLObjectLockType::ltTransaction));

  // The write lock keeps readers of other processes out.
  EXPECT_TRUE(OtherProcessTakes(lockFile, TCVLObjectLockType::ltRead));
  // Returns true this time because the count is back at 1, unlike the requests inside the loop.
  EXPECT_TRUE(manager.LockObject(TCVLLockType::ltWrite));
  EXPECT_FALSE(OtherProcessTakes(lockFile, TCVLObjectLockType::ltRead));
  manager.UnlockObject(TCVLLockType::ltWrite);
  EXPECT_TRUE(OtherProcessTakes(lockFile, TCVLObjectLockType::ltRead));

  // The count goes from 1 to 0, and only now can another process take the transaction lock.
  manager.UnlockObject(TCVLLockType::ltTransaction);
  EXPECT_EQ(Table->GetTransactionLockCount(), 0);
  EXPECT_FALSE(TableLocks().Contains(TCVLLockState::lsTransactionLocked));
  EXPECT_TRUE(OtherProcessTakes(lockFile, TCVLObjectLockType::ltTransaction));
  manager.Close(false, true, true);
}

TEST_F(SchemaObjectManagers, PrivilegesAndReportsGoToTheSession) {
  TCVLSchemaObjectManager& manager = Managers.Get(*Table);
  EXPECT_EQ(&Managers.Get(*Table), &manager);
  // The manager passes the check on to the fixture's CheckPrivilege, which lets 0 through and
  // refuses 1.
  EXPECT_NO_THROW(manager.CheckPrivilege(0, u"Select"));
  EXPECT_THROW(manager.CheckPrivilege(1, u"Insert"), ECVLException);

  std::vector<std::u16string> messages;
  Session.SetWantStatusMessages(true);
  Session.SetWantLogMessages(true);
  Session.SetOnStatusMessage([&](const std::u16string& Text) { messages.push_back(u"status " + Text); });
  Session.SetOnLogMessage([&](const std::u16string& Text) { messages.push_back(u"log " + Text); });
  // The session's handler receives only the text; the second argument does not reach it.
  manager.GetContext().GetOnStatusMessage()(u"Halfway", true);
  manager.GetContext().GetOnLogMessage()(u"Noted");
  EXPECT_EQ(messages, (std::vector<std::u16string>{u"status Halfway", u"log Noted"}));

  // A handle that no longer names a manager gets a new one.
  Table->SetManagerHandle(9);
  TCVLSchemaObjectManager& fresh = Managers.Get(*Table);
  EXPECT_NE(fresh.GetHandle(), 9);
  EXPECT_EQ(Table->GetManagerHandle(), fresh.GetHandle());
}

}  // namespace
}  // namespace cvl
