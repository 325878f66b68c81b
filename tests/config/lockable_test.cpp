// Lockable objects: the lock spaces of both lock files, the timeouts, the
// recorded lock state, the lock errors and the Attributes field.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/cvllockable.h"
#include "foundation/cvlutf.h"
#include "security_support.h"

namespace cvl::test {
namespace {

using LT = TCVLLockType;

// Checks the byte ranges that locks take in the two lock files, then the lockable objects that
// answer with them. The space functions turn a slot number and a lock type into an offset, a range
// and an index, and an object passes its own slot to them. A range of 0 with index -1 means that
// there is nothing to lock. The later tests follow what an object records and saves itself: its
// lock state, its error texts and its attributes, whose place in the record depends on the root's
// version.
struct SpaceCase {
  const char* Label;
  TCVLLockSpace Actual;
  TCVLLockSpace Expected;
};

// Slot blocks are 4096 bytes wide and count from 1, so user 2 lies at 12290 + 4096 = 16386 with
// index 4 + 1 = 5. Rows at both ends of a range, such as module 1024 and 1025, catch a limit that
// is off by one. Changing an offset would make programs that share the lock files disagree about
// what is locked.
TEST(LockSpaces, BothLockFilesRowByRow) {
  const SpaceCase cases[] = {
      {"root transaction", ConfigRootLockSpace(LT::ltTransaction), {4096, 1, 0}},
      {"root read", ConfigRootLockSpace(LT::ltRead), {4097, 4096, 1}},
      {"root write", ConfigRootLockSpace(LT::ltWrite), {4097, 4096, 1}},
      {"root shared (none)", ConfigRootLockSpace(LT::ltShared), {0, 0, -1}},
      {"log transaction", LogLockSpace(LT::ltTransaction), {8193, 1, 2}},
      {"log read", LogLockSpace(LT::ltRead), {8194, 4096, 3}},
      {"log write", LogLockSpace(LT::ltWrite), {8194, 4096, 3}},
      {"user 1 exclusive", UserLockSpace(1, LT::ltExclusive), {12290, 4096, 4}},
      {"user 1 shared", UserLockSpace(1, LT::ltShared), {12290, 4096, 4}},
      {"user 2 exclusive", UserLockSpace(2, LT::ltExclusive), {16386, 4096, 5}},
      {"user 4096 exclusive", UserLockSpace(4096, LT::ltExclusive), {16785410, 4096, 4099}},
      {"user 1 read (none)", UserLockSpace(1, LT::ltRead), {0, 0, -1}},
      {"user without a slot", UserLockSpace(0, LT::ltExclusive), {0, 0, -1}},
      {"user slot 4097", UserLockSpace(4097, LT::ltExclusive), {0, 0, -1}},
      {"job 1", JobLockSpace(1, LT::ltShared), {16789506, 4096, 4100}},
      {"store 1", StoreLockSpace(1, LT::ltExclusive), {33566722, 4096, 8196}},
      {"module 1", ModuleLockSpace(1, LT::ltExclusive), {50343938, 4096, 12292}},
      {"module 1024", ModuleLockSpace(1024, LT::ltExclusive), {54534146, 4096, 13315}},
      {"module 1025", ModuleLockSpace(1025, LT::ltExclusive), {0, 0, -1}},
      {"database shared", DatabaseLockSpace(LT::ltShared), {4096, 4096, 0}},
      {"database transaction", DatabaseLockSpace(LT::ltTransaction), {16789505, 4096, 4099}},
      {"database write", DatabaseLockSpace(LT::ltWrite), {16793601, 16777216, 8195}},
      {"catalog transaction", CatalogLockSpace(LT::ltTransaction), {8192, 1, 1}},
      {"catalog read", CatalogLockSpace(LT::ltRead), {8193, 4096, 2}},
      {"table 1 exclusive", VirtualTableLockSpace(1, LT::ltExclusive), {12289, 4096, 3}},
      {"table 2 transaction", VirtualTableLockSpace(2, LT::ltTransaction), {16789506, 1, 4100}},
      {"table 2 write", VirtualTableLockSpace(2, LT::ltWrite), {16797697, 4096, 8196}},
      {"table 4096 read", VirtualTableLockSpace(4096, LT::ltRead), {33566721, 4096, 12290}},
      {"routine 1", RoutineLockSpace(1, LT::ltShared), {33570817, 4096, 12291}},
  };
  // The fields are compared one at a time, so a failure names the row and tells whether offset,
  // range or index is off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Actual.Offset, c.Expected.Offset);
    EXPECT_EQ(c.Actual.Range, c.Expected.Range);
    EXPECT_EQ(c.Actual.Index, c.Expected.Index);
  }
}

TEST(LockSpaces, BlocksLieBackToBack) {
  // The last user slot ends where the first job slot begins, and so on; the
  // database's transaction and read/write locks cover every table's.
  const TCVLLockSpace lastUser = UserLockSpace(4096, LT::ltExclusive);
  // In numbers, 16785410 + 4096 = 16789506, the offset of job slot 1. An overlap would make locks
  // on unrelated objects block each other.
  EXPECT_EQ(lastUser.Offset + lastUser.Range, JobLockSpace(1, LT::ltExclusive).Offset);
  const TCVLLockSpace lastJob = JobLockSpace(4096, LT::ltExclusive);
  EXPECT_EQ(lastJob.Offset + lastJob.Range, StoreLockSpace(1, LT::ltExclusive).Offset);
  const TCVLLockSpace lastStore = StoreLockSpace(4096, LT::ltExclusive);
  EXPECT_EQ(lastStore.Offset + lastStore.Range, ModuleLockSpace(1, LT::ltExclusive).Offset);
  const TCVLLockSpace database = DatabaseLockSpace(LT::ltWrite);
  const TCVLLockSpace lastTable = VirtualTableLockSpace(4096, LT::ltWrite);
  // The database's range is 4096 tables of 4096 bytes, 16777216 in all, so both sides come to
  // 33570817. Holding it therefore conflicts with a read or write lock on a table.
  EXPECT_EQ(lastTable.Offset + lastTable.Range, database.Offset + database.Range);
  const TCVLLockSpace databaseTransaction = DatabaseLockSpace(LT::ltTransaction);
  // A table's transaction lock is a single byte, so table 4096 sits on the last byte of the
  // database's 4096: 16789505 + 4095 = 16793600.
  EXPECT_EQ(VirtualTableLockSpace(4096, LT::ltTransaction).Offset,
            databaseTransaction.Offset + databaseTransaction.Range - 1);
}

TEST(LockableObjects, UsersAnswerTheirSlotAndEveryKindAnswersNothingForNone) {
  TSecurityRoot root;
  TCVLUser& user = root.AddUser(u"u1");
  // Slot 1 gives the values of the user 1 rows in the table above, now reached through the object.
  user.SetLockSlot(1);
  EXPECT_EQ(user.GetLockSpaceOffset(LT::ltExclusive), 12290);
  EXPECT_EQ(user.GetLockSpaceRange(LT::ltShared), 4096);
  EXPECT_EQ(user.GetLockIndex(LT::ltShared), 4);
  TCVLRole& role = root.AddRole(u"r1");
  TTestPrivileged privileged(&root);
  TCVLLockableConfigObject plain(&root);
  // All four are asked through the common base type, as code that locks objects without knowing
  // their kind would do.
  for (TCVLLockableConfigObject* object :
       std::vector<TCVLLockableConfigObject*>{&user, &role, &privileged, &plain}) {
    SCOPED_TRACE(UTF16ToUTF8(object->GetTypeName()));
    EXPECT_EQ(object->GetLockSpaceOffset(LT::ltNone), 0);
    EXPECT_EQ(object->GetLockSpaceRange(LT::ltNone), 0);
    EXPECT_EQ(object->GetLockIndex(LT::ltNone), -1);
    EXPECT_EQ(object->GetLockTimeout(LT::ltNone), 0);
  }
  // Roles have no lock space of their own.
  EXPECT_EQ(role.GetLockIndex(LT::ltExclusive), -1);
}

TEST(LockableObjects, Timeouts) {
  TCVLLockableConfigObject object(nullptr);
  // The short timeout belongs to the shared and exclusive locks, the long one to read, write and
  // transaction locks, and no lock means no waiting.
  const std::pair<LT, int32_t> cases[] = {{LT::ltNone, 0},         {LT::ltShared, 1000},
                                          {LT::ltExclusive, 1000}, {LT::ltRead, 90000},
                                          {LT::ltWrite, 90000},    {LT::ltTransaction, 90000}};
  for (const auto& [type, timeout] : cases) EXPECT_EQ(object.GetLockTimeout(type), timeout);
}

TEST(LockableObjects, LockStateAndTransactionCount) {
  TCVLLockableConfigObject object(nullptr);
  object.Lock(LT::ltShared);
  object.Lock(LT::ltTransaction);
  object.Lock(LT::ltNone);
  // Each type held is one bit: shared is 1 and transaction is 16. Locking with ltNone adds no bit.
  EXPECT_EQ(object.GetLockState().Mask(), 1u | 16u);
  object.Unlock(LT::ltShared);
  // Unlocking clears the bit of its own type only, so the transaction lock is still recorded.
  EXPECT_EQ(object.GetLockState().Mask(), 16u);
  object.DecTransactionLockCount();
  EXPECT_EQ(object.GetTransactionLockCount(), 0);
  object.IncTransactionLockCount();
  object.IncTransactionLockCount();
  object.DecTransactionLockCount();
  // Counted on from the zero above: two up and one down leave 1.
  EXPECT_EQ(object.GetTransactionLockCount(), 1);
}

TEST(LockableObjects, LockErrorTexts) {
  TSecurityRoot root;
  TCVLUser& user = root.AddUser(u"Alice");
  TNamedParent table(&root, u"Orders");
  TCVLLockableConfigObject part(&root);
  part.SetName(u"Amount");
  // The parent is what adds the words "in the table Orders" to the message; the user has none and
  // is named alone.
  part.SetParent(&table);
  const struct {
    const char* Label;
    // The actions capture the local objects by reference, which needs std::function instead of a
    // plain function pointer; they run before those objects go out of scope.
    std::function<void()> Action;
    int32_t Code;
    std::u16string Text;
  } cases[] = {
      {"lock without parent", [&] { user.LockError(LT::ltExclusive); }, 300,
       u"Cannot lock the user Alice for exclusive access"},
      {"unlock without parent", [&] { user.UnlockError(LT::ltShared); }, 301,
       u"Cannot unlock the user Alice for shared access"},
      {"lock with parent", [&] { part.LockError(LT::ltTransaction); }, 300,
       u"Cannot lock the object Amount in the table Orders for transaction access"},
      {"unlock with parent", [&] { part.UnlockError(LT::ltWrite); }, 301,
       u"Cannot unlock the object Amount in the table Orders for write access"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // Both error methods are expected to throw, with 300 for a failed lock and 301 for a failed
    // unlock, so callers can tell them apart by code.
    const ECVLException e = CatchCVL(c.Action);
    EXPECT_EQ(e.GetErrorCode(), c.Code);
    EXPECT_EQ(e.GetErrorMsg(), c.Text);
  }
}

TEST(LockableObjects, AttributesAreReadFrom204OnAndAlwaysWritten) {
  TSecurityRoot root;
  TCVLRole& role = root.AddRole(u"r1");
  role.SetAttributes(u"tag");
  role.SetID(3);
  // With character set 0 the text takes one byte per character, so the expected bytes can be
  // written as letters.
  TCVLMemoryStream full(0);
  role.Save(full, false);
  // ID, name, description, Hidden, ReadOnly, then the attributes.
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 2, 0, 0, 0, 'r', '1', 0,  0,
                                         0, 0, 0, 0, 3, 0, 0, 0, 't', 'a', 'g'};
  // The name and the attributes each start with a four-byte length; the six zeros between them are
  // the empty description's length and the two flags.
  EXPECT_EQ(StreamBytes(full), expected);
  TCVLMemoryStream crc(0);
  role.Save(crc, true);
  // The CRC form leaves out the ID, the description and the attributes, so changing the attributes
  // of a role does not change its CRC.
  EXPECT_EQ(StreamBytes(crc), (std::vector<uint8_t>{2, 0, 0, 0, 'r', '1', 0}));

  // A 2.03 body has no attributes: the record ends after ReadOnly.
  root.Version = Currency::FromRaw(20300);
  TCVLRole old(&root);
  auto stream = StreamOf({7, 0, 0, 0, 2, 0, 0, 0, 'r', '2', 0, 0, 0, 0, 0, 0});
  old.Load(*stream);
  EXPECT_EQ(stream->GetAvailable(), 0);
  EXPECT_EQ(old.GetAttributes(), u"");
  root.Version = Currency::FromRaw(20500);
  TCVLMemoryStream again(0);
  old.Save(again, false);
  // The record read had 16 bytes; empty attributes add just their four-byte length, which makes
  // 20.
  EXPECT_EQ(StreamBytes(again).size(), 20u);  // the attributes field is written
}

TEST(LockableObjects, AttributesCompareIgnoringCaseAndAreCopied) {
  TSecurityRoot root;
  TCVLRole a(&root);
  TCVLRole b(&root);
  // The names are equal so that the attributes alone decide the comparison.
  a.SetName(u"r");
  b.SetName(u"r");
  a.SetAttributes(u"Tag One");
  b.SetAttributes(u"tag one");
  EXPECT_TRUE(a.Compare(b, false));
  b.SetAttributes(u"tag two");
  EXPECT_FALSE(a.Compare(b, false));
  b.Assign(a, false);
  // Compare ignores letter case but Assign keeps it, so the copy has the capitals of the source.
  EXPECT_EQ(b.GetAttributes(), u"Tag One");
}

}  // namespace
}  // namespace cvl::test
