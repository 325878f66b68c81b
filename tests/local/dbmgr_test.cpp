// The local database manager: opening a database whose folder is missing,
// counted opens and the database lock (probed from another process), drop,
// catalog facts without opening, in-memory lock files, the statement cache
// (two managers for one text in use, hits, texts that share a CRC-32,
// eviction, no cache) and transactions: the locks they take, commits that
// keep their locks, and commits of two tables that a crash cannot split.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlpath.h"
#include "fuzz/neutral_cursor.h"
#include "local_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"
#include "storage/dbmgr_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::AddDatabase;
using test::ReadLog;
using test::TChild;
using test::TLocalEngine;
using test::TLogged;

// ---- Fakes of the prepared objects ------------------------------------------------------------

struct TFactoryLog {
  int32_t Prepared = 0;
  int32_t Destroyed = 0;
};

class TFakeStatement : public test::TIdleStatementManager, public TCVLLocalPreparedObject {
 public:
  explicit TFakeStatement(TFactoryLog& Log) : FLog(Log) {}
  ~TFakeStatement() override { ++FLog.Destroyed; }
  void Prepare(const std::u16string& Text, int32_t, int32_t) override {
    ++FLog.Prepared;
    FText = Text;
  }
  void Reset() override {}
  std::u16string GetTraceText() const override { return FText; }
  std::unique_ptr<TCVLParamValues> CreateParamValues() override {
    return std::make_unique<TCVLParamValues>(kCharacterSetUnicode);
  }

 private:
  TFactoryLog& FLog;
  std::u16string FText;
};

/// A cursor holding the use of its table manager that the open counted.
class TFakeCursor : public storagecheck::TNeutralCursor {
 public:
  TFakeCursor(TCVLVirtualTableManager& Table, const std::u16string& Name, bool ReadOnly, bool Exclusive,
              bool Indexed)
      : TNeutralCursor(Name, kCharacterSetUnicode, ReadOnly, Exclusive), FTable(Table), FIndexed(Indexed) {}
  ~TFakeCursor() override { FTable.Close(false, true, true); }
  TCVLVirtualTableManager& GetTable() const { return FTable; }
  bool GetIndexed() const { return FIndexed; }
  void ReadBlobStream(int32_t, int32_t, TCVLMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, TCVLMemoryStream&, int32_t, int32_t&) override {}
  void Evaluate(TCVLExprToken*, TCVLRowValues&, TCVLValue&) override {}

 private:
  TCVLVirtualTableManager& FTable;
  bool FIndexed;
};

class TFakeFactory : public TCVLLocalObjectFactory {
 public:
  explicit TFakeFactory(TFactoryLog& Log) : FLog(Log) {}
  std::unique_ptr<TCVLStatementManager> CreateStatementManager(TCVLLocalDatabaseManager&) override {
    return std::make_unique<TFakeStatement>(FLog);
  }
  std::unique_ptr<TCVLProcedureManager> CreateProcedureManager(TCVLLocalDatabaseManager&) override {
    return nullptr;
  }
  std::unique_ptr<TCVLScriptManager> CreateScriptManager(TCVLLocalDatabaseManager&) override {
    return nullptr;
  }
  std::unique_ptr<TCVLCursor> CreateCursor(TCVLLocalDatabaseManager&, TCVLVirtualTableManager& Table,
                                           const std::u16string& Name, bool ReadOnly, bool Exclusive,
                                           bool Indexed) override {
    return std::make_unique<TFakeCursor>(Table, Name, ReadOnly, Exclusive, Indexed);
  }
  void ResetCursor(TCVLCursor&) override {}

 private:
  TFactoryLog& FLog;
};

// ---- A file system recording locks and failing a table file's writes ------------------------------------

class TWatchingFileSystem : public TCVLPosixFileSystem {
 public:
  int32_t Open(const std::string& path, bool readOnly, bool create) override {
    const int32_t handle = TCVLPosixFileSystem::Open(path, readOnly, create);
    if (handle >= 0) Paths[handle] = path;
    return handle;
  }
  int64_t PWrite(int32_t handle, const void* buffer, int64_t count, int64_t offset) override {
    if (!FailWritesTo.empty() && Paths[handle].find(FailWritesTo) != std::string::npos) {
      const std::string bytes(static_cast<const char*>(buffer), static_cast<size_t>(count));
      if (FailWritesHolding.empty() || bytes.find(FailWritesHolding) != std::string::npos) return -5;
    }
    return TCVLPosixFileSystem::PWrite(handle, buffer, count, offset);
  }
  int32_t Lock(int32_t handle, int64_t offset, int64_t length, TCVLRangeLockType type) override {
    if (type != TCVLRangeLockType::rlUnlock) Locked.emplace_back(offset, length);
    return TCVLPosixFileSystem::Lock(handle, offset, length, type);
  }

  std::map<int32_t, std::string> Paths;
  /// Writes to files whose path holds FailWritesTo fail (only those whose
  /// bytes hold FailWritesHolding when it is set).
  std::string FailWritesTo;
  std::string FailWritesHolding;
  std::vector<std::pair<int64_t, int64_t>> Locked;
};

// ---- The fixture ---------------------------------------------------------------------------------

class LocalDatabase : public ::testing::Test {
 protected:
  LocalDatabase()
      : FileSystem(new TWatchingFileSystem()),
        Local(std::unique_ptr<TCVLFileSystem>(FileSystem)),
        Session(Local.AdminSession()),
        Folder(Local.Folder.Bytes("Sales")),
        Definition(&AddDatabase(*Session, u"Sales", UTF8ToUTF16(Folder))) {
    Session->SetLocalObjectFactory(std::make_shared<TFakeFactory>(Log));
  }

  TCVLLocalDatabaseManager& Manager() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }

  /// Adds a table Name with an integer column "Amount" to the catalog, with
  /// every privilege for the session's user.
  void AddTable(const std::u16string& Name) { test::AddTestTable(Manager(), *Session, Name); }

  /// Inserts one row into the open table Name.
  void Insert(const std::u16string& Name, int32_t RowID) {
    auto& table = static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", Name, false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    values.GetItem(0)->SetAsInteger(RowID);
    values.GetItem(1)->SetAsInteger(RowID * 10);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    table.Close(false, true, true);
  }

  int32_t RowCount(const std::u16string& Name) {
    TCVLVirtualTableManager& table = Manager().OpenTableManager(u"", Name, false);
    const int32_t rows = table.GetRowCount();
    table.Close(false, true, true);
    return rows;
  }

  size_t PathWarnings() {
    size_t count = 0;
    for (const TLogged& event : ReadLog(*Session))
      if (event.FunctionCode == 33 && event.Category == kLogWarning &&
          event.Description.find(u"database path") != std::u16string::npos)
        ++count;
    return count;
  }

  TFactoryLog Log;
  TWatchingFileSystem* FileSystem;
  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  std::string Folder;
  TCVLDatabaseContainer* Definition;
};

// ---- Open, close, drop ----------------------------------------------------------------------------

TEST_F(LocalDatabase, OpeningAMissingFolderCreatesItAndLogsItOnce) {
  ASSERT_FALSE(std::filesystem::exists(Folder));
  Manager().Open(TCVLLockType::ltShared);
  EXPECT_TRUE(std::filesystem::is_directory(Folder));
  Manager().Close(false);
  Manager().Open(TCVLLockType::ltShared);
  Manager().Close(false);
  EXPECT_EQ(PathWarnings(), 1u);
  const std::vector<TLogged> events = ReadLog(*Session);
  bool found = false;
  for (const TLogged& event : events)
    found = found || event.Description == u"The database path " + UTF8ToUTF16(Folder) +
                                              u"/ was not present on disk and was automatically created";
  EXPECT_TRUE(found);
}

// Whether another process can lock Sales exclusively now.
char ProbeExclusive(const std::string& ConfigFolder) {
  TChild child([&](TChild& Self) {
    TCVLEngineManager engine(TLocalEngine::MakeEnvironment());
    engine.GetSettings().SetConfigPath(UTF8ToUTF16(ConfigFolder));
    engine.Open();
    test::TTestLocalSession session(engine);
    session.Open(u"Probe", u"Probe", u"");
    session.Login(u"Administrator", u"Admin pw");
    auto* sales =
        static_cast<TCVLDatabaseContainer*>(session.GetConfig()->GetDatabases().FindByName(u"Sales", true));
    auto& manager = static_cast<TCVLLocalDatabaseManager&>(session.GetDatabaseManager(*sales));
    manager.GetDatabaseLockManager().Open();
    TCVLConfigObjectLock lock(*sales);
    try {
      manager.GetDatabaseLockManager().LockObject(lock, TCVLObjectLockType::ltExclusive, 5);
      Self.Report('S');
    } catch (const ECVLException&) {
      Self.Report('F');
    }
  });
  const char answer = child.AwaitReport();
  EXPECT_EQ(child.Join(), 0);
  return answer;
}

TEST_F(LocalDatabase, TwoOpensNeedTwoClosesUnlessTheCloseIsForced) {
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  manager.Open(TCVLLockType::ltShared);
  manager.Close(false);
  EXPECT_TRUE(manager.GetOpened());
  EXPECT_EQ(ProbeExclusive(Local.Folder.Path()), 'F') << "still shared";
  manager.Open(TCVLLockType::ltShared);
  manager.Close(true);
  EXPECT_FALSE(manager.GetOpened());
  EXPECT_EQ(manager.GetUseCount(), 0);
  EXPECT_EQ(ProbeExclusive(Local.Folder.Path()), 'S');
}

TEST_F(LocalDatabase, DropKeepsTheFilesOnlyWhenAskedTo) {
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  AddTable(u"Orders");
  Insert(u"Orders", 1);
  manager.Close(true);
  manager.Drop(true);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/CVLDatabase.CVLCat"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "/Orders.CVLTbl"));
  manager.Drop(false);
  // Only the catalog's backup copy stays (and with it the folder).
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"CVLDatabase.CVLCat.Old"});
}

TEST_F(LocalDatabase, TheCatalogVersionIsReadWithoutOpeningAndIs0WithoutAFolder) {
  TCVLLocalDatabaseManager& manager = Manager();
  EXPECT_EQ(manager.GetCatalogVersion(), Currency{});
  EXPECT_FALSE(std::filesystem::exists(Folder)) << "nothing is created";
  manager.Open(TCVLLockType::ltShared);
  manager.Close(false);
  EXPECT_EQ(manager.GetCatalogVersion(), kCatalogVersion);
  EXPECT_EQ(manager.GetCatalogCharacterSet(), Session->GetCharacterSet());
  EXPECT_FALSE(manager.GetOpened());
  EXPECT_FALSE(manager.GetDatabaseLockManager().GetOpened());
}

TEST_F(LocalDatabase, AnInMemoryDatabaseWithSessionIsolationDropsItsLockFileOnClose) {
  for (const bool isolated : {false, true}) {
    SCOPED_TRACE(isolated ? "isolated" : "shared");
    TCVLDatabaseContainer& scratch = AddDatabase(*Session, isolated ? u"Isolated" : u"Shared", u"", true);
    scratch.SetSessionIsolation(isolated);
    auto& manager = static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(scratch));
    TCVLFileManager& files = manager.GetFileManager();
    const std::u16string lockFile = manager.GetDatabaseLockManager().GetFullFileName();
    const TCVLFileOptions hidden{TCVLFileOption::foHidden};
    manager.Open(TCVLLockType::ltShared);
    EXPECT_TRUE(files.FileExists(lockFile, hidden));
    manager.Close(false);
    EXPECT_EQ(files.FileExists(lockFile, hidden), !isolated);
  }
}

TEST_F(LocalDatabase, OperationsOnAClosedDatabaseAreRefused) {
  const ECVLException error = test::CatchCVL([&] { Manager().PrepareStatement(u"SELECT 1"); });
  EXPECT_EQ(error.GetErrorCode(), 402);
  EXPECT_EQ(
      error.GetErrorMsg(),
      u"The database Sales must be open in order to perform this operation (PREPARE STATEMENT SELECT 1)");
  const std::vector<TLogged> events = ReadLog(*Session);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().FunctionCode, 250);
}

// ---- The statement cache ---------------------------------------------------------------------------------

// A text whose CRC-32 equals Target's: Text followed by two code units that
// bring the register to the target's (the register runs backwards through
// the table one byte at a time).
std::u16string WithSameCRC(const std::u16string& Text, const std::u16string& Target) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  uint32_t wanted = CalculateCRC32(Target);
  for (int step = 0; step < 4; ++step) {
    uint32_t index = 0;
    while ((table[index] >> 24) != (wanted >> 24)) ++index;
    wanted = ((wanted ^ table[index]) << 8) | index;
  }
  const uint32_t bytes = wanted ^ CalculateCRC32(Text);
  std::u16string forged = Text;
  forged += static_cast<char16_t>(bytes & 0xFFFF);
  forged += static_cast<char16_t>(bytes >> 16);
  return forged;
}

TEST_F(LocalDatabase, AStatementInUseIsPreparedAgainAndAFreedOneIsACacheHit) {
  Session->SetStatementCacheSize(8);
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  TCVLStatementManager* first = manager.PrepareStatement(u"SELECT * FROM Orders");
  TCVLStatementManager* second = manager.PrepareStatement(u"SELECT * FROM Orders");
  EXPECT_NE(first, second);
  TCVLStatementManager* kept = first;
  manager.FreeStatementManager(first);
  EXPECT_EQ(first, nullptr);
  TCVLStatementManager* third = manager.PrepareStatement(u"SELECT * FROM Orders");
  EXPECT_EQ(third, kept);
  EXPECT_EQ(manager.GetCachedStatementHits(), 1);
  EXPECT_EQ(manager.GetCachedStatementMisses(), 2);
  EXPECT_EQ(Log.Prepared, 2);
  EXPECT_EQ(Log.Destroyed, 0);
  manager.Close(true);
  EXPECT_EQ(Log.Destroyed, 2) << "the database frees what it made";
}

TEST_F(LocalDatabase, TheCacheReusesAStatementOnlyForTheSameText) {
  const std::u16string text = u"SELECT * FROM Orders";
  const std::u16string other = WithSameCRC(u"DELETE FROM Orders", text);
  ASSERT_EQ(CalculateCRC32(other), CalculateCRC32(text));
  Session->SetStatementCacheSize(8);
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  TCVLStatementManager* select = manager.PrepareStatement(text);
  TCVLStatementManager* kept = select;
  manager.FreeStatementManager(select);
  TCVLStatementManager* remove = manager.PrepareStatement(other);
  EXPECT_NE(remove, kept);
  EXPECT_EQ(dynamic_cast<TCVLLocalPreparedObject&>(*remove).GetTraceText(), other);
  manager.FreeStatementManager(remove);
  select = manager.PrepareStatement(text);
  EXPECT_EQ(select, kept);
  EXPECT_EQ(manager.GetCachedStatementHits(), 1);
  manager.FreeStatementManager(select);
  manager.Close(true);
}

TEST_F(LocalDatabase, AStatementTheCacheDropsLeavesTheDatabaseToo) {
  Session->SetStatementCacheSize(1);
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  TCVLStatementManager* first = manager.PrepareStatement(u"SELECT 1");
  manager.FreeStatementManager(first);
  TCVLStatementManager* second = manager.PrepareStatement(u"SELECT 2");
  EXPECT_EQ(Log.Destroyed, 1) << "the idle one made room";
  int32_t handle = 0, registered = 0;
  TCVLHandleObject* object = nullptr;
  while (manager.GetStatementManagers().NextObject(handle, object)) ++registered;
  EXPECT_EQ(registered, 1);
  manager.FreeStatementManager(second);
  manager.Close(true);
  EXPECT_EQ(Log.Destroyed, 2);
}

TEST_F(LocalDatabase, WithoutACacheEveryPrepareMakesAndEveryFreeDestroys) {
  Session->SetStatementCacheSize(0);
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  EXPECT_EQ(manager.GetCachedStatementManagers(), nullptr);
  for (int32_t round = 1; round <= 2; ++round) {
    TCVLStatementManager* statement = manager.PrepareStatement(u"SELECT 1");
    EXPECT_EQ(Log.Prepared, round);
    manager.FreeStatementManager(statement);
    EXPECT_EQ(Log.Destroyed, round);
  }
  EXPECT_EQ(manager.GetCachedStatementHits() + manager.GetCachedStatementMisses(), 0);
  manager.Close(true);
}

// ---- Transactions ------------------------------------------------------------------------------------

class LocalTransactions : public LocalDatabase {
 protected:
  void SetUp() override {
    Manager().Open(TCVLLockType::ltShared);
    AddTable(u"Orders");
    AddTable(u"Items");
  }
  void TearDown() override { Manager().Close(true); }
  TCVLBaseTable& Table(const std::u16string& Name) {
    return *static_cast<TCVLBaseTable*>(
        Manager().GetCatalog().GetDefaultSchema().GetTables().FindByName(Name, true));
  }
  /// How often StartTransaction for TableNames locked the transaction
  /// region of each of Objects.
  std::vector<int32_t> LocksFor(const std::vector<std::u16string>& TableNames,
                                const std::vector<TCVLLockableConfigObject*>& Objects) {
    FileSystem->Locked.clear();
    Manager().StartTransaction(TableNames, -1);
    std::vector<int32_t> counts;
    for (TCVLLockableConfigObject* object : Objects) {
      const TCVLConfigObjectLock lock(*object);
      const auto region = std::make_pair(lock.GetLockSpaceOffset(TCVLObjectLockType::ltTransaction),
                                         lock.GetLockSpaceRange(TCVLObjectLockType::ltTransaction));
      counts.push_back(
          static_cast<int32_t>(std::count(FileSystem->Locked.begin(), FileSystem->Locked.end(), region)));
    }
    Manager().Rollback();
    return counts;
  }
};

TEST_F(LocalTransactions, TheTablesOfATransactionAreLockedOnceEach) {
  const std::vector<TCVLLockableConfigObject*> objects{Definition, &Table(u"Orders"), &Table(u"Items")};
  struct TCase {
    std::vector<std::u16string> Names;
    std::vector<int32_t> Locks;  // database, Orders, Items
  };
  const TCase cases[] = {
      {{}, {1, 0, 0}},                      // every table: the database object
      {{u"Items", u"Orders"}, {1, 0, 0}},   // every table by name too
      {{u"Orders"}, {0, 1, 0}},             // one table
      {{u"Orders", u"orders"}, {0, 1, 0}},  // one table named twice
  };
  for (const TCase& c : cases) EXPECT_EQ(LocksFor(c.Names, objects), c.Locks);
  Manager().StartTransaction({u"Orders", u"orders"}, -1);
  EXPECT_EQ(Manager().GetCatalog().GetDefaultSchema().GetTransactionTables().GetCount(), 1);
  Manager().Rollback();
  EXPECT_EQ(Manager().GetCatalog().GetDefaultSchema().GetTransactionTables().GetCount(), 0);
  EXPECT_EQ(test::CatchCVL([&] { Manager().StartTransaction({u"Missing"}, -1); }).GetErrorCode(), 401);
  EXPECT_EQ(ReadLog(*Session).back().FunctionCode, 40);
  EXPECT_FALSE(Manager().GetInTransaction());
  EXPECT_EQ(Manager().GetCatalog().GetDefaultSchema().GetTransactionTables().GetCount(), 0);
}

TEST_F(LocalTransactions, ACommitThatKeepsItsLocksStaysInTheTransaction) {
  Manager().StartTransaction({}, -1);
  Insert(u"Orders", 1);
  Manager().Commit(false, true);
  EXPECT_TRUE(Manager().GetInTransaction());
  EXPECT_TRUE(Definition->GetLockState().Contains(TCVLLockState::lsTransactionLocked));
  Insert(u"Orders", 2);
  Manager().Commit(false, false);
  EXPECT_FALSE(Manager().GetInTransaction());
  EXPECT_FALSE(Definition->GetLockState().Contains(TCVLLockState::lsTransactionLocked));
  const ECVLException none = test::CatchCVL([&] { Manager().Commit(false, false); });
  EXPECT_EQ(
      none.GetErrorMsg(),
      u"Transaction error: This operation cannot be performed without an active transaction on the database "
      u"Sales (COMMIT ON Sales)");
  EXPECT_EQ(ReadLog(*Session).back().FunctionCode, 41);
  EXPECT_EQ(RowCount(u"Orders"), 2);
}

TEST_F(LocalTransactions, RollbackDropsTheRowsOfEveryTable) {
  Manager().StartTransaction({}, -1);
  Insert(u"Orders", 1);
  Insert(u"Items", 1);
  Manager().Rollback();
  EXPECT_EQ(RowCount(u"Orders"), 0);
  EXPECT_EQ(RowCount(u"Items"), 0);
  Manager().Close(true);
  Manager().Open(TCVLLockType::ltShared);
  EXPECT_EQ(RowCount(u"Orders"), 0);
  EXPECT_EQ(RowCount(u"Items"), 0);
}

// The journal holds both tables' images before either file is written: a
// commit whose second table's file cannot be written is decided (reported
// done) and completed from the journal, and one whose journal cannot be
// written fails and leaves neither table changed (the table committed first
// is not written alone).
TEST_F(LocalTransactions, ACommitOfTwoTablesIsWholeOrAbsentAfterAFailure) {
  struct TCase {
    const char* FailWritesTo;
    const char* FailWritesHolding;
    int32_t Rows;
  };
  const TCase cases[] = {{"Items.CVLTbl", "", 1}, {".CVLRdo", "Items.CVLTbl", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.FailWritesTo);
    Manager().StartTransaction({}, -1);
    Insert(u"Orders", 1);
    Insert(u"Items", 1);
    FileSystem->FailWritesTo = c.FailWritesTo;
    FileSystem->FailWritesHolding = c.FailWritesHolding;
    const ECVLException error = test::CatchCVL([&] { Manager().Commit(true, false); });
    EXPECT_EQ(error.GetErrorCode() != 0, c.Rows == 0) << test::U8(error.GetMessage());
    FileSystem->FailWritesTo.clear();
    Manager().Close(true);
    Manager().Open(TCVLLockType::ltShared);
    EXPECT_EQ(RowCount(u"Orders"), c.Rows);
    EXPECT_EQ(RowCount(u"Items"), c.Rows);
    if (c.Rows > 0) {
      // Empty the tables again for the next case.
      Manager().Close(true);
      for (const char* file : {"/Orders.CVLTbl", "/Orders.CVLIdx", "/Items.CVLTbl", "/Items.CVLIdx"})
        std::filesystem::remove(Folder + file);
      Manager().Open(TCVLLockType::ltShared);
    }
  }
}

// Opening takes only the database lock: a transaction of another session
// (which holds transaction locks until it ends) does not keep it waiting.
TEST_F(LocalTransactions, AnotherSessionOpensTheDatabaseWhileATransactionRuns) {
  for (const std::vector<std::u16string>& names : {std::vector<std::u16string>{}, {u"Orders"}}) {
    SCOPED_TRACE(names.empty() ? "every table" : "one table");
    Manager().StartTransaction(names, -1);
    std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
    auto* sales =
        static_cast<TCVLDatabaseContainer*>(other->GetConfig()->GetDatabases().FindByName(u"Sales", true));
    auto& manager = static_cast<TCVLLocalDatabaseManager&>(other->GetDatabaseManager(*sales));
    std::future<void> opened = std::async(std::launch::async, [&] { manager.Open(TCVLLockType::ltShared); });
    const bool inTime = opened.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    Manager().Rollback();
    opened.get();
    EXPECT_TRUE(inTime) << "the open waited for the other session's transaction";
    manager.Close(true);
  }
}

// A table that another session holds: the tables locked before it in this
// call are given back, and the error is the lock error.
TEST_F(LocalTransactions, ATransactionLockThatCannotBeHadGivesBackTheOnesTaken) {
  AddTable(u"Lines");  // so that Orders and Items are not every table
  std::unique_ptr<test::TTestLocalSession> other = Local.AdminSession(u"Other");
  auto* sales =
      static_cast<TCVLDatabaseContainer*>(other->GetConfig()->GetDatabases().FindByName(u"Sales", true));
  auto& manager = static_cast<TCVLLocalDatabaseManager&>(other->GetDatabaseManager(*sales));
  manager.Open(TCVLLockType::ltShared);
  manager.StartTransaction({u"Items"}, 0);
  ASSERT_LT(Table(u"Orders").GetLockSlot(), Table(u"Items").GetLockSlot()) << "Orders is locked first";
  const ECVLException error = test::CatchCVL([&] { Manager().StartTransaction({u"Items", u"Orders"}, 0); });
  EXPECT_EQ(error.GetErrorCode(), 300);
  EXPECT_EQ(ReadLog(*Session).back().FunctionCode, 40);
  EXPECT_FALSE(Manager().GetInTransaction());
  EXPECT_FALSE(Table(u"Orders").GetLockState().Contains(TCVLLockState::lsTransactionLocked));
  manager.Rollback();
  EXPECT_NO_THROW(manager.StartTransaction({u"Orders"}, 0)) << "Orders was given back";
  manager.Rollback();
  manager.Close(true);
}

// ---- Tables, cursors, trace, rename -------------------------------------------------------------------

TEST_F(LocalTransactions, CursorsHoldTheirTablesAndAreListedInTheTrace) {
  TCVLLocalDatabaseManager& manager = Manager();
  auto* orders = static_cast<TFakeCursor*>(manager.OpenTable(u"", u"Orders", false, false));
  auto* items = static_cast<TFakeCursor*>(manager.OpenQueryTable(u"", u"Items", true));
  EXPECT_EQ(orders->GetName(), u"Orders");
  EXPECT_TRUE(orders->GetIndexed());
  EXPECT_FALSE(items->GetIndexed());
  EXPECT_TRUE(items->GetReadOnly());
  EXPECT_EQ(orders->GetTable().GetUseCount(), 1);
  EXPECT_EQ(manager.GetConstraintTableManager(Table(u"Orders")), &orders->GetTable())
      << "one manager per table and session";
  TCVLStatementManager* statement = manager.PrepareStatement(u"SELECT 1");
  EXPECT_EQ(manager.GetTraceData(),
            u"Database Objects\r\n\r\nStatement: SELECT 1\r\n\r\nCursor: Orders\r\n\r\nCursor: Items\r\n\r\n"
            u"Temporary Views/Tables\r\n\r\n");
  manager.FreeStatementManager(statement);
  const ECVLException missing = test::CatchCVL([&] { manager.OpenTable(u"", u"Missing", false, false); });
  EXPECT_EQ(missing.GetErrorCode(), 401);
  EXPECT_EQ(ReadLog(*Session).back().FunctionCode, 123);
  TCVLVirtualTableManager& table = orders->GetTable();
  manager.Close(true);  // frees the cursors, which give their tables back
  EXPECT_EQ(table.GetUseCount(), 0);
}

TEST_F(LocalDatabase, RenameNamesTheCatalogAndSettlesTheOldJournal) {
  TCVLLocalDatabaseManager& manager = Manager();
  manager.Open(TCVLLockType::ltShared);
  manager.Close(false);
  ASSERT_TRUE(std::filesystem::exists(Folder + "/.Sales.CVLRdo"));
  manager.Rename(u"Orders");
  EXPECT_EQ(manager.GetCatalog().GetName(), u"Orders");
  EXPECT_FALSE(std::filesystem::exists(Folder + "/.Sales.CVLRdo"));
  EXPECT_FALSE(manager.GetDatabaseLockManager().GetOpened());
  EXPECT_FALSE(manager.GetCatalogManager().GetOpened());
}

TEST_F(LocalDatabase, TheLocalSessionMakesLocalDatabaseManagers) {
  TCVLDatabaseContainer& other = AddDatabase(*Session, u"Other", UTF8ToUTF16(Local.Folder.Bytes("Other")));
  std::unique_ptr<TCVLSessionDatabaseManager> made = Session->TCVLLocalSessionManager::CreateDatabaseManager(
      other, Local.Engine.GetFileManagerForDatabase(other), false);
  auto* local = dynamic_cast<TCVLLocalDatabaseManager*>(made.get());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(dynamic_cast<test::TTestDatabaseManager*>(made.get()), nullptr);
  EXPECT_EQ(&local->GetCatalog(), other.GetCatalog());
  made.reset();
  EXPECT_EQ(other.GetCatalog(), nullptr);
}

}  // namespace
}  // namespace cvl
