// Monitoring of a local session: the lock list (object locks by type, then
// the locked rows in ascending order, transaction rows last), the
// statistics list (which files, hit ratios), freeing cached statements per
// database, statement logging on the engine's settings, and the server
// session operations that a local session ignores.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvldatabases.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "local_support.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlstmtmgr.h"
#include "storage/dbmgr_support.h"
#include "support/cvltest.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::AddDatabase;
using test::CatchCVL;
using test::TLocalEngine;

// ---- Prepared statements that count their destruction ---------------------------------------------

class TCountedStatement : public test::TIdleStatementManager, public TCVLLocalPreparedObject {
 public:
  // Keeps a reference to the caller's counter, so the counter has to outlive each statement,
  // including one still idle in a cache.
  explicit TCountedStatement(int32_t& Destroyed) : FDestroyed(Destroyed) {}
  // Each destroyed statement adds one, which lets a test tell a statement parked in a cache (count
  // unchanged) from one that was really freed.
  ~TCountedStatement() override { ++FDestroyed; }
  // Accepts whatever text it is given without parsing, so a test can prepare SELECT 1 with no
  // tables behind it.
  void Prepare(const std::u16string&, int32_t, int32_t) override {}
  void Reset() override {}
  std::u16string GetTraceText() const override { return {}; }
  std::unique_ptr<TCVLParamValues> CreateParamValues() override {
    return std::make_unique<TCVLParamValues>(kCharacterSetUnicode);
  }

 private:
  int32_t& FDestroyed;
};

// Hands out counting statements that all share one counter, so the count covers every database of
// the session that uses this factory.
class TStatementFactory : public test::TStatementOnlyFactory {
 public:
  explicit TStatementFactory(int32_t& Destroyed) : FDestroyed(Destroyed) {}
  std::unique_ptr<TCVLStatementManager> CreateStatementManager(TCVLLocalDatabaseManager&) override {
    return std::make_unique<TCountedStatement>(FDestroyed);
  }

 private:
  int32_t& FDestroyed;
};

// ---- The fixture -------------------------------------------------------------------------------------

class LocalMonitor : public ::testing::Test {
 protected:
  // Session is made from Local, which works because members are initialised in declaration order:
  // Destroyed, then Local, then Session.
  LocalMonitor() : Session(Local.AdminSession()) {
    // Installed before a test prepares anything, so that the statements prepared through this
    // session are the counting ones.
    Session->SetLocalObjectFactory(std::make_shared<TStatementFactory>(Destroyed));
  }

  // Looks the database up by name and defines it on first use, in a subfolder of the engine's
  // folder named after it. It does not open it; tests call Open themselves, and one relies on the
  // database staying closed.
  TCVLLocalDatabaseManager& Database(const std::u16string& Name) {
    // The last argument makes an unknown name come back as null instead of raising, and the check
    // below depends on that.
    TCVLDatabaseContainer* definition = static_cast<TCVLDatabaseContainer*>(
        Session->GetConfig()->GetDatabases().FindByName(Name, nullptr, false));
    if (definition == nullptr)
      definition = &AddDatabase(*Session, Name, UTF8ToUTF16(Local.Folder.Bytes(UTF16ToUTF8(Name))));
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*definition));
  }

  /// The open manager of a new table Name of the open database Sales.
  TCVLTableManager& OpenTable(const std::u16string& Name, bool Published = false) {
    // Database() is called anew each time and finds the definition made earlier, so the table is
    // created in and opened from the same database.
    test::AddTestTable(Database(u"Sales"), *Session, Name, Published);
    return static_cast<TCVLTableManager&>(Database(u"Sales").OpenTableManager(u"", Name, false));
  }

  // A lock copied out by value. The defaulted comparison covers all five fields, so a whole list,
  // order included, can be compared with one assertion.
  struct TLockRow {
    std::u16string Database;
    std::u16string Object;
    std::u16string Type;
    int32_t LockType;
    int32_t Number;
    bool operator==(const TLockRow&) const = default;
  };

  // Builds the session's list, copies it and frees it again, so each call shows the locks held at
  // that moment. The copy is taken before FreeLocks because the entries belong to the session's
  // list.
  std::vector<TLockRow> Locks() {
    Session->GetLocks();
    std::vector<TLockRow> rows;
    for (int32_t i = 0; i < Session->GetNumLocks(); ++i) {
      const TCVLLock& lock = Session->GetLock(i);
      rows.push_back({lock.GetDatabaseName(), lock.GetObjectName(), lock.GetObjectType(), lock.GetLockType(),
                      lock.GetNumber()});
    }
    Session->FreeLocks();
    return rows;
  }

  // Gives each entry as table name, colon and buffer manager name, such as Orders:Row, in list
  // order, and frees the session's list before returning.
  std::vector<std::u16string> StatisticsFiles() {
    Session->GetStatistics();
    std::vector<std::u16string> files;
    for (int32_t i = 0; i < Session->GetNumStatistics(); ++i)
      files.push_back(Session->GetStatisticsEntry(i).GetTableName() + u":" +
                      Session->GetStatisticsEntry(i).GetBufferManagerName());
    Session->FreeStatistics();
    return files;
  }

  // Declared first and therefore destroyed last: statements still cached when Session and Local go
  // away count themselves here through their reference.
  int32_t Destroyed = 0;
  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
};

// ---- The lock list -----------------------------------------------------------------------------------

TEST_F(LocalMonitor, WithOnlyTheConfigurationDatabaseOpenBothListsAreEmpty) {
  // Establishes that a database is in fact open, so the empty lists below mean it is left out
  // rather than that there was nothing to list.
  ASSERT_NE(Session->GetConfigDatabaseManager(), nullptr);
  EXPECT_TRUE(Locks().empty());
  EXPECT_TRUE(StatisticsFiles().empty());
}

TEST_F(LocalMonitor, TheLockListGivesObjectLocksByTypeThenRowsInAscendingOrder) {
  Database(u"Sales").Open(TCVLLockType::ltShared);
  TCVLTableManager& orders = OpenTable(u"Orders");
  OpenTable(u"Items");
  Database(u"Sales").StartTransaction({u"Orders"}, 1000);
  int owner = 0;
  // Rows are locked out of order, 7 before 3, so that ascending order in the list can only come
  // from sorting. Row 5 differs in its last argument, which ties it to the transaction.
  ASSERT_TRUE(orders.LockRow(&owner, 7, false));
  ASSERT_TRUE(orders.LockRow(&owner, 3, false));
  ASSERT_TRUE(orders.LockRow(&owner, 5, true));
  // The unlock reports success, yet row 5 still has to appear in the list below until the
  // transaction ends.
  ASSERT_TRUE(orders.UnlockRow(5)) << "kept for the transaction";
  // Orders appears twice among the object locks, with type 1 from being open and type 5 from the
  // transaction, and the two stay together ahead of Items. Type 6 entries are rows: 3 and 7
  // sorted, then 5, which comes last despite its lower number because it belongs to the
  // transaction.
  const std::vector<TLockRow> expected{
      {u"Sales", u"Sales", u"Database", 1, 0}, {u"Sales", u"Orders", u"Table", 1, 0},
      {u"Sales", u"Orders", u"Table", 5, 0},   {u"Sales", u"Items", u"Table", 1, 0},
      {u"Sales", u"Orders", u"Table", 6, 3},   {u"Sales", u"Orders", u"Table", 6, 7},
      {u"Sales", u"Orders", u"Table", 6, 5},
  };
  EXPECT_EQ(Locks(), expected);
  EXPECT_EQ(Session->GetNumLocks(), 0) << "freed after each listing";

  // Rollback and UnlockAllRows together must remove the type 5 lock and all three row locks,
  // leaving just the locks of the open database and tables.
  Database(u"Sales").Rollback();
  orders.UnlockAllRows(nullptr);
  const std::vector<TLockRow> afterwards{{u"Sales", u"Sales", u"Database", 1, 0},
                                         {u"Sales", u"Orders", u"Table", 1, 0},
                                         {u"Sales", u"Items", u"Table", 1, 0}};
  EXPECT_EQ(Locks(), afterwards) << "the transaction's rows went with it";
}

TEST_F(LocalMonitor, TheListArraysGrowInStepsOf256AndAreNeverShortened) {
  TCVLLocalDatabaseManager& sales = Database(u"Sales");
  sales.Open(TCVLLockType::ltShared);
  EXPECT_EQ(Session->GetLocksCapacity(), 0);
  // One more than 256, so the array has to grow twice: 0 to 256 at the first lock, then to 512 at
  // the 257th, which has index 256.
  for (int32_t i = 0; i < 257; ++i) Session->AddLock(sales, sales.GetDatabase(), -1, 1);
  EXPECT_EQ(Session->GetLocksCapacity(), 512);
  EXPECT_EQ(Session->GetLock(256).GetNumber(), 0) << "-1 leaves no row number";
  Session->FreeLocks();
  EXPECT_EQ(Session->GetNumLocks(), 0);
  EXPECT_EQ(Session->GetLocksCapacity(), 512);
  // A request below the present capacity changes nothing; freeing the list above did not shrink
  // the array either.
  Session->SetLocksCapacity(1);
  EXPECT_EQ(Session->GetLocksCapacity(), 512);
  // Capacities are rounded up to a multiple of 256, so 300 becomes 512.
  Session->SetStatisticsCapacity(300);
  EXPECT_EQ(Session->GetStatisticsCapacity(), 512);
}

// ---- The statistics list -----------------------------------------------------------------------------

TEST_F(LocalMonitor, StatisticsListTheRowAndIndexFilesAndThePublishedUpdatesOfAPublishedTable) {
  Database(u"Sales").Open(TCVLLockType::ltShared);
  OpenTable(u"Orders");
  // Published, so it brings a third file for its updates, while Orders lists two.
  OpenTable(u"Ledger", true);
  const std::vector<std::u16string> expected{u"Orders:Row", u"Orders:Index Page", u"Ledger:Row",
                                             u"Ledger:Index Page", u"Ledger:Published Updates Log Block"};
  EXPECT_EQ(StatisticsFiles(), expected);
}

TEST_F(LocalMonitor, HitRatiosAreHitsOverAccessesToTwoPlacesAnd0WithoutAccesses) {
  Database(u"Sales").Open(TCVLLockType::ltShared);
  TCVLTableManager& orders = OpenTable(u"Orders");
  std::unique_ptr<TCVLRowsetRow> row = orders.CreateNewRow();
  TCVLRowsetRowValues values(kCharacterSetUnicode, orders.GetColumns(), &orders);
  values.SetRow(row.get());
  for (int32_t i = 1; i <= 3; ++i) {
    values.GetItem(1)->SetAsInteger(i);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(orders.Insert(values, number, version, counter, false));
  }
  // The inserts above have already used the buffers; clearing brings hits and misses back to 0,
  // the case in which a ratio would divide by zero.
  Session->ClearStatistics();
  Session->GetStatistics();
  ASSERT_EQ(Session->GetNumStatistics(), 2);
  const TCVLStatistics& cleared = Session->GetStatisticsEntry(0);
  EXPECT_EQ(std::make_tuple(cleared.GetHits(), cleared.GetMisses(), cleared.GetHitRatio().Raw()),
            std::make_tuple(int64_t{0}, int64_t{0}, int64_t{0}));
  Session->FreeStatistics();

  // Nine fetches of three rows, repeated so that later passes can find rows already buffered. Each
  // GetRow is paired with a PutRow that gives the row back.
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t number = 1; number <= 3; ++number) orders.PutRow(orders.GetRow(number, 0));
  Session->GetStatistics();
  const TCVLStatistics& rows = Session->GetStatisticsEntry(0);
  ASSERT_EQ(rows.GetBufferManagerName(), u"Row");
  const int64_t accesses = rows.GetHits() + rows.GetMisses();
  // Guards the division below.
  ASSERT_GT(accesses, 0);
  const double ratio = static_cast<double>(rows.GetHits()) / static_cast<double>(accesses);
  // Raw counts ten-thousandths, while the ratio is rounded to hundredths. With 8 hits and 1 miss,
  // 0.8889 times 100 rounds to 89, and times 100 again gives 8900, that is 0.89.
  EXPECT_EQ(rows.GetHitRatio().Raw(), static_cast<int64_t>(std::llround(ratio * 100.0)) * 100);
  EXPECT_GT(rows.GetMaxBufferSize(), 0);
  EXPECT_EQ(rows.GetDatabaseName(), u"Sales");
  Session->FreeStatistics();
}

// ---- Cached statements -------------------------------------------------------------------------------

TEST_F(LocalMonitor, FreeCachedStatementsEmptiesTheNamedDatabasesCacheOnly) {
  Session->SetStatementCacheSize(8);
  for (const char16_t* name : {u"Sales", u"Stock"}) {
    TCVLLocalDatabaseManager& database = Database(name);
    database.Open(TCVLLockType::ltShared);
    TCVLStatementManager* statement = database.PrepareStatement(u"SELECT 1");
    // Giving a statement back puts it in its database's cache instead of destroying it, which the
    // zero count below confirms.
    database.FreeStatementManager(statement);
  }
  ASSERT_EQ(Destroyed, 0) << "both idle in their caches";
  Session->FreeCachedStatementManagers(u"Sales");
  EXPECT_EQ(Destroyed, 1);
  // The same text as before, so it is served from the cache and counts as a hit.
  TCVLStatementManager* again = Database(u"Stock").PrepareStatement(u"SELECT 1");
  EXPECT_EQ(Database(u"Stock").GetCachedStatementHits(), 1) << "Stock kept its cache";
  // Returned first, so that it is idle in the cache when the next call clears it.
  Database(u"Stock").FreeStatementManager(again);
  // Sales is already empty, so only the one statement of Stock is added: 1 + 1 = 2.
  Session->FreeCachedStatementManagers(u"");
  EXPECT_EQ(Destroyed, 2) << "an empty name clears every open database";
}

TEST_F(LocalMonitor, FreeCachedStatementsChecksTheNameAndLeavesAClosedDatabaseAlone) {
  // Defines the database without opening it; neither call below may open it as a side effect.
  Database(u"Closed");
  Session->FreeCachedStatementManagers(u"Closed");
  Session->FreeCachedProcedureManagers(u"Closed");
  EXPECT_FALSE(Database(u"Closed").GetOpened());
  EXPECT_EQ(CatchCVL([&] { Session->FreeCachedStatementManagers(u"Missing"); }).GetErrorCode(), 401);
  Session->Logout();
  // The login is checked even for an empty name, which needs no lookup.
  EXPECT_EQ(CatchCVL([&] { Session->FreeCachedProcedureManagers(u""); }).GetErrorCode(), 500);
}

// ---- Statement logging and server sessions -------------------------------------------------------------

TEST_F(LocalMonitor, StatementLoggingSwitchesTheEnginesSettings) {
  // A reference to the engine's own settings, so the changes made through the session show here
  // without fetching it again.
  TCVLEngineManagerSettings& settings = Local.Engine.GetSettings();
  const uint32_t minimum = settings.GetMinStatementExecutionTime();
  const int32_t maximum = settings.GetMaxLoggedStatements();
  Session->EnableStatementLogging(0, -1);
  EXPECT_TRUE(settings.GetStatementLogging());
  EXPECT_EQ(settings.GetMinStatementExecutionTime(), minimum) << "0 is ignored, -1 not given";
  EXPECT_EQ(settings.GetMaxLoggedStatements(), maximum);
  // The time is stored multiplied by 1000, so 5 becomes 5000; the count is stored as given.
  Session->EnableStatementLogging(5, 20);
  EXPECT_EQ(settings.GetMinStatementExecutionTime(), 5000u);
  EXPECT_EQ(settings.GetMaxLoggedStatements(), 20);
  Session->EnableStatementLogging(-7, -1);
  EXPECT_EQ(settings.GetMinStatementExecutionTime(), 5000u) << "a negative time is not a value";
  Session->DisableStatementLogging();
  EXPECT_FALSE(settings.GetStatementLogging());
  EXPECT_FALSE(Session->GetSettings().GetStatementLogging()) << "the session's copy is not the one switched";
}

TEST_F(LocalMonitor, StatementLoggingNeedsALoggedInAdministrator) {
  test::AddUser(*Session, u"Clerk");
  Session->Logout();
  // Two different refusals are told apart: 500 with nobody logged in, and 502 below for a user who
  // is logged in but is not an administrator.
  EXPECT_EQ(CatchCVL([&] { Session->EnableStatementLogging(-1, -1); }).GetErrorCode(), 500);
  Session->Login(u"Clerk", u"Clerk pw");
  EXPECT_EQ(CatchCVL([&] { Session->EnableStatementLogging(-1, -1); }).GetErrorCode(), 502);
  EXPECT_EQ(CatchCVL([&] { Session->DisableStatementLogging(); }).GetErrorCode(), 502);
  // The refused calls must have left the engine's switch untouched.
  EXPECT_FALSE(Local.Engine.GetSettings().GetStatementLogging());
}

TEST_F(LocalMonitor, ServerSessionOperationsDoNothingInALocalSession) {
  Session->DisconnectServerSession(1);
  Session->RemoveServerSession(1);
  Session->ResetServerSessionStatistics(1);
  // Besides not raising, the calls must leave this session itself logged in.
  EXPECT_TRUE(Session->GetLoggedIn());
}

}  // namespace
}  // namespace cvl
