// The lock-file manager: session slots between processes and between
// sessions of one process, read and write locks with their waits, the skip
// rules of object locks, the in-process path of exclusive file access, and
// the read-only fallback, and waits that another thread interrupts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/cvllockable.h"
#include "foundation/cvlthread.h"
#include "lock_support.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvlmemfilemgr.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::ExpectEngineError;
using test::TChild;
using test::TFakeLockable;
using test::TScratchFolder;
using test::TSharedFileManager;
using test::TTestLockManager;
using LT = TCVLObjectLockType;
using LS = TCVLObjectLockState;

/// One session on a lock file: its configuration object, file manager and
/// lock manager.
struct TSession {
  explicit TSession(const std::u16string& name) : Locks(&Root, &Files, name) {}
  TFakeLockable Root;
  TSharedFileManager Files;
  TTestLockManager Locks;
};

TEST(LockManager, ProcessesTakeTheLowestFreeSlotAndADeadProcessGivesItsSlotBack) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("CVLConfig.CVLLck");
  auto session = [&](TChild& self) {
    TSession s(name);
    s.Locks.Open();
    self.Report(static_cast<char>('0' + s.Locks.Slot));
    self.AwaitParent();
  };
  TChild first(session);
  EXPECT_EQ(first.AwaitReport(), '1');
  TChild second(session);
  EXPECT_EQ(second.AwaitReport(), '2');
  EXPECT_EQ(first.Join(), 0);
  TChild third(session);
  EXPECT_EQ(third.AwaitReport(), '1');
  EXPECT_EQ(second.Join(), 0);
  EXPECT_EQ(third.Join(), 0);
  // The file lives under its hidden name and stays empty.
  EXPECT_TRUE(std::filesystem::exists(folder.Bytes(".CVLConfig.CVLLck")));
  EXPECT_EQ(std::filesystem::file_size(folder.Bytes(".CVLConfig.CVLLck")), 0u);
}

TEST(LockManager, SessionsOfOneProcessGetDifferentSlotsAndASlotTakenMeanwhileIsLeft) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("Db.CVLLck");
  TSession a(name), b(name), c(name);
  a.Locks.Open();
  b.Locks.Open();
  EXPECT_EQ(a.Locks.Slot, 1);
  EXPECT_EQ(b.Locks.Slot, 2);
  a.Locks.Close();  // the slot number stays recorded
  EXPECT_EQ(a.Locks.Slot, 1);
  c.Locks.Open();
  EXPECT_EQ(c.Locks.Slot, 1);
  a.Locks.Open();  // slot 1 is c's now: a searches again
  EXPECT_EQ(a.Locks.Slot, 3);
  EXPECT_FALSE(c.Locks.SessionLock(3));
}

TEST(LockManager, AReadLockOfAnotherProcessHoldsOffAWriteLockUntilTheWaitEnds) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("CVLConfig.CVLLck");
  TChild reader([&](TChild& self) {
    TSession s(name);
    s.Locks.Open();
    if (!s.Locks.LockObject(s.Root, LT::ltRead)) ::_exit(3);
    self.Report('R');
    self.AwaitParent();
  });
  ASSERT_EQ(reader.AwaitReport(), 'R');
  TSession writer(name);
  writer.Locks.Open();
  ASSERT_TRUE(writer.Locks.LockObject(writer.Root, LT::ltTransaction));
  const auto started = std::chrono::steady_clock::now();
  ExpectEngineError([&] { writer.Locks.LockObject(writer.Root, LT::ltWrite, 20); }, 300,
                    u"Cannot lock the configuration Test for write access");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(200));  // 20 centiseconds
  EXPECT_LT(waited, std::chrono::seconds(15));        // 20 seconds: the unit misread
  EXPECT_FALSE(writer.Root.State.Contains(LS::lsWriteLocked));
  EXPECT_EQ(reader.Join(), 0);
  EXPECT_TRUE(writer.Locks.LockObject(writer.Root, LT::ltWrite, 20));
}

TEST(LockManager, ReadAndWriteLocksExcludeEachOtherBetweenSessionsOfOneProcess) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("CVLConfig.CVLLck");
  TSession a(name), b(name);
  a.Locks.Open();
  b.Locks.Open();
  TSession c(name);
  c.Locks.Open();
  ASSERT_TRUE(a.Locks.LockObject(a.Root, LT::ltRead));
  ASSERT_TRUE(c.Locks.LockObject(c.Root, LT::ltRead));  // readers share the region
  c.Locks.UnlockObject(c.Root, LT::ltRead);
  ASSERT_TRUE(b.Locks.LockObject(b.Root, LT::ltTransaction));
  EXPECT_THROW(b.Locks.LockObject(b.Root, LT::ltWrite, 0), ECVLException);
  a.Locks.UnlockObject(a.Root, LT::ltRead);
  EXPECT_TRUE(b.Locks.LockObject(b.Root, LT::ltWrite, 0));
  EXPECT_THROW(a.Locks.LockObject(a.Root, LT::ltRead, 0), ECVLException);
  // A second transaction lock waits for the first.
  EXPECT_THROW(a.Locks.LockObject(a.Root, LT::ltTransaction, 0), ECVLException);
  EXPECT_EQ(a.Root.TransactionCount, 0);  // undone with the refusal
}

TEST(LockManager, ObjectLockRules) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("CVLConfig.CVLLck");
  TSession s(name), other(name);
  s.Locks.Open();
  other.Locks.Open();
  TFakeLockable user(u"user", u"Ann", 12290, 12290, 4);

  // A write lock outside a transaction lock answers false and locks nothing.
  EXPECT_FALSE(s.Locks.LockObject(s.Root, LT::ltWrite));
  EXPECT_TRUE(s.Root.State.Empty());
  EXPECT_TRUE(other.Locks.LockObject(other.Root, LT::ltRead, 0));
  other.Locks.UnlockObject(other.Root, LT::ltRead);

  // Shared twice: false the second time; exclusive over shared: 300.
  EXPECT_TRUE(s.Locks.LockObject(user, LT::ltShared));
  EXPECT_FALSE(s.Locks.LockObject(user, LT::ltShared));
  ExpectEngineError([&] { s.Locks.LockObject(user, LT::ltExclusive); }, 300,
                    u"Cannot lock the user Ann for exclusive access");
  s.Locks.UnlockObject(user, LT::ltShared);
  EXPECT_TRUE(s.Locks.LockObject(user, LT::ltExclusive));
  ExpectEngineError([&] { s.Locks.LockObject(user, LT::ltShared); }, 300,
                    u"Cannot lock the user Ann for shared access");
  // An object held exclusively needs no read, write or transaction locks.
  EXPECT_FALSE(s.Locks.LockObject(user, LT::ltRead));
  EXPECT_FALSE(s.Locks.LockObject(user, LT::ltTransaction));
  s.Locks.UnlockObject(user, LT::ltExclusive);
  EXPECT_TRUE(other.Locks.LockObject(user, LT::ltShared, 0));

  // Transaction locks nest; the region is taken at the outermost level only,
  // and the write lock only at depth 1.
  EXPECT_TRUE(s.Locks.LockObject(s.Root, LT::ltTransaction));
  EXPECT_FALSE(s.Locks.LockObject(s.Root, LT::ltTransaction));
  EXPECT_EQ(s.Root.TransactionCount, 2);
  EXPECT_FALSE(s.Locks.LockObject(s.Root, LT::ltWrite));
  s.Locks.UnlockObject(s.Root, LT::ltTransaction);
  EXPECT_EQ(s.Root.TransactionCount, 1);
  EXPECT_THROW(other.Locks.LockObject(other.Root, LT::ltTransaction, 0), ECVLException);
  EXPECT_TRUE(s.Locks.LockObject(s.Root, LT::ltWrite));
  EXPECT_FALSE(s.Locks.LockObject(s.Root, LT::ltRead));  // write-locked: no read lock needed
  s.Locks.UnlockObject(s.Root, LT::ltWrite);
  s.Locks.UnlockObject(s.Root, LT::ltTransaction);
  EXPECT_EQ(s.Root.TransactionCount, 0);
  EXPECT_TRUE(s.Root.State.Empty());
  EXPECT_TRUE(other.Locks.LockObject(other.Root, LT::ltTransaction, 0));
  EXPECT_FALSE(s.Locks.LockObject(s.Root, LT::ltNone));
}

TEST(LockManager, ALockFileThatCannotBeCreatedMakesTheObjectReadOnlyAndEveryLockSucceeds) {
  TScratchFolder folder;
  TSession s(folder.Name("missing/CVLConfig.CVLLck"));
  s.Locks.Open();
  EXPECT_TRUE(s.Root.ReadOnly);
  EXPECT_EQ(s.Locks.GetFileStream(), nullptr);
  EXPECT_TRUE(s.Locks.LockObject(s.Root, LT::ltShared));
  TFakeLockable table(u"table", u"Orders", 9000, 9000, 6);
  EXPECT_TRUE(s.Locks.LockObject(table, LT::ltExclusive, 0));
  EXPECT_FALSE(s.Locks.LockObject(s.Root, LT::ltRead));  // a read-only object takes no read lock
}

TEST(LockManager, ALockFileOpenedReadOnlyMakesTheObjectReadOnly) {
  TScratchFolder folder;
  test::WriteDisk(folder.Bytes(".CVLConfig.CVLLck"), "");
  test::TFaultFileSystem fileSystem;
  fileSystem.RefuseReadWriteOpens(EACCES);
  TFakeLockable root;
  TSharedFileManager files(&fileSystem);
  TTestLockManager locks(&root, &files, folder.Name("CVLConfig.CVLLck"));
  locks.Open();
  EXPECT_TRUE(root.ReadOnly);
  ASSERT_NE(locks.GetFileStream(), nullptr);
  EXPECT_TRUE(locks.LockObject(root, LT::ltShared));
}

TEST(LockManager, DropDeletesTheHiddenFile) {
  TScratchFolder folder;
  TSession s(folder.Name("Db.CVLLck"));
  s.Locks.Open();
  ASSERT_TRUE(std::filesystem::exists(folder.Bytes(".Db.CVLLck")));
  s.Locks.Drop();
  EXPECT_FALSE(s.Locks.GetOpened());
  EXPECT_FALSE(std::filesystem::exists(folder.Bytes(".Db.CVLLck")));
  s.Locks.Drop();  // a missing file is no error
}

TEST(LockManager, ExclusiveFileAccessCountsSessionsAndLocksInTheProcess) {
  TCVLMemoryFileManager files;
  files.Initialize();
  TFakeLockable rootA, rootB;
  TTestLockManager a(&rootA, &files, u"CVLConfig.CVLLck");
  TTestLockManager b(&rootB, &files, u"CVLConfig.CVLLck");
  a.Open();
  b.Open();
  EXPECT_TRUE(a.Checked);
  EXPECT_EQ(a.Slot, 0);  // no slot bytes
  EXPECT_EQ(a.GetFileStream()->ExclusiveIncSessionCount(), 3);
  a.GetFileStream()->ExclusiveDecSessionCount();
  ASSERT_TRUE(a.LockObject(rootA, LT::ltRead));
  ASSERT_TRUE(b.LockObject(rootB, LT::ltTransaction));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(b.LockObject(rootB, LT::ltWrite, 30), ECVLException);                // 30 ms here
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));  // 30 s: the unit misread
  a.UnlockObject(rootA, LT::ltRead);
  EXPECT_TRUE(b.LockObject(rootB, LT::ltWrite, 30));
  b.Close();
  EXPECT_EQ(a.GetFileStream()->ExclusiveIncSessionCount(), 2);
}

// A wait for a held lock that another thread interrupts fails at once
// instead of waiting out its time (here 100,000 centiseconds on a lock
// file, 1,000,000 ms in the process); a free lock is still taken by an
// interrupted thread.
TEST(LockManager, AnInterruptedWaitFailsAtOnceOnALockFileAndInTheProcess) {
  TScratchFolder folder;
  TCVLMemoryFileManager memory;
  memory.Initialize();
  TSession diskA(folder.Name("CVLConfig.CVLLck")), diskB(folder.Name("CVLConfig.CVLLck"));
  TFakeLockable memoryRootA, memoryRootB;
  TTestLockManager memoryA(&memoryRootA, &memory, u"CVLConfig.CVLLck");
  TTestLockManager memoryB(&memoryRootB, &memory, u"CVLConfig.CVLLck");
  struct TCase {
    const char* Path;
    TTestLockManager& Holder;
    TFakeLockable& HolderRoot;
    TTestLockManager& Waiter;
    TFakeLockable& WaiterRoot;
    int32_t Wait;
  };
  const TCase cases[] = {{"lock file", diskA.Locks, diskA.Root, diskB.Locks, diskB.Root, 100000},
                         {"in the process", memoryA, memoryRootA, memoryB, memoryRootB, 1000000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    c.Holder.Open();
    c.Waiter.Open();
    ASSERT_TRUE(c.Holder.LockObject(c.HolderRoot, LT::ltTransaction));
    TCVLWaitInterrupt interrupt;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      interrupt.Interrupt();
    });
    const auto started = std::chrono::steady_clock::now();
    {
      const TCVLWaitInterruptScope watching(&interrupt);
      EXPECT_THROW(c.Waiter.LockObject(c.WaiterRoot, LT::ltTransaction, c.Wait), ECVLException);
      EXPECT_EQ(c.WaiterRoot.TransactionCount, 0);
      // Interrupted: a held lock fails without a wait, a free one is taken.
      EXPECT_THROW(c.Waiter.LockObject(c.WaiterRoot, LT::ltTransaction, c.Wait), ECVLException);
      c.Holder.UnlockObject(c.HolderRoot, LT::ltTransaction);
      EXPECT_TRUE(c.Waiter.LockObject(c.WaiterRoot, LT::ltTransaction, c.Wait));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    stopper.join();
    EXPECT_FALSE(WaitInterrupted());  // the scope is over
    c.Waiter.UnlockObject(c.WaiterRoot, LT::ltTransaction);
  }
}

/// A configuration object with the configuration root's lock spaces.
class TRootLikeObject : public TCVLLockableConfigObject {
 public:
  TRootLikeObject() : TCVLLockableConfigObject(nullptr) { SetName(u"Main"); }
  std::u16string GetTypeName() const override { return u"configuration"; }
  int32_t GetLockSpaceOffset(TCVLLockType t) const override { return ConfigRootLockSpace(t).Offset; }
  int32_t GetLockSpaceRange(TCVLLockType t) const override { return ConfigRootLockSpace(t).Range; }
  int32_t GetLockIndex(TCVLLockType t) const override { return ConfigRootLockSpace(t).Index; }
};

TEST(LockManager, ConfigurationObjectsAreLockedThroughTheirView) {
  TScratchFolder folder;
  const std::u16string name = folder.Name("CVLConfig.CVLLck");
  TRootLikeObject rootA, rootB;
  TCVLConfigObjectLock a(rootA), b(rootB);
  TSharedFileManager filesA, filesB;
  TTestLockManager locksA(&a, &filesA, name), locksB(&b, &filesB, name);
  locksA.Open();
  locksB.Open();
  ASSERT_TRUE(locksA.LockObject(a, LT::ltRead));
  EXPECT_TRUE(rootA.GetLockState().Contains(TCVLLockState::lsReadLocked));
  ASSERT_TRUE(locksB.LockObject(b, LT::ltTransaction));
  EXPECT_EQ(rootB.GetTransactionLockCount(), 1);
  ExpectEngineError([&] { locksB.LockObject(b, LT::ltWrite, 0); }, 300,
                    u"Cannot lock the configuration Main for write access");
  locksA.UnlockObject(a, LT::ltRead);
  EXPECT_TRUE(rootA.GetLockState().Empty());
  EXPECT_TRUE(locksB.LockObject(b, LT::ltWrite, 0));
}

}  // namespace
}  // namespace cvl
