// Row writes of several real processes on one database on disk: increments
// of one row inside transactions that lose none, also with rolled-back
// changes read back between them, and two-table commits
// killed at random moments that leave each transaction wholly present or
// wholly absent, with files that verify clean: of one process at a time,
// and of four at once, one of them killed every half second while the
// others go on.
//
// The suite runs short versions; CVL_SOAK=1 (scripts/soak.sh) runs the
// long ones: 4 processes x 500 increments, 50 kills and 20 of large commits
// of one process, 60 kills among four processes with and without flushing.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/cvlconstraints.h"
#include "config/cvldatabases.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::TChild;
using test::TFaultFileSystem;
using test::TLocalEngine;

bool Soak() {
  const char* value = std::getenv("CVL_SOAK");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

int32_t SuiteOrSoak(int32_t Suite, int32_t Long) {
  return Soak() ? Long : Suite;
}

// Column positions of the test tables: row ID, "ID" (the primary key),
// "Amount".
constexpr int32_t kID = 1;
constexpr int32_t kAmount = 2;
// The amounts of one round of kills lie apart from the next round's.
constexpr int32_t kRoundAmounts = 1000000;

/// One process's way into the database Sales: its own engine on the shared
/// configuration folder and an administrator's session with Sales open.
class TProcessDb {
 public:
  explicit TProcessDb(const std::string& ConfigFolder, std::unique_ptr<TCVLFileSystem> FileSystem = nullptr)
      : Engine(TLocalEngine::MakeEnvironment(), std::move(FileSystem)) {
    Engine.GetSettings().SetConfigPath(UTF8ToUTF16(ConfigFolder));
    Engine.Open();
    Session = std::make_unique<test::TTestLocalSession>(Engine);
    Session->Open(u"Tests", u"Worker", u"");
    Session->Login(u"Administrator", u"Admin pw");
    auto* sales =
        static_cast<TCVLDatabaseContainer*>(Session->GetConfig()->GetDatabases().FindByName(u"Sales", true));
    Manager = &static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*sales));
    Manager->Open(TCVLLockType::ltShared);
  }
  ~TProcessDb() { Manager->Close(true); }
  TProcessDb(const TProcessDb&) = delete;
  TProcessDb& operator=(const TProcessDb&) = delete;

  TCVLTableManager& Table(const std::u16string& Name) {
    return static_cast<TCVLTableManager&>(Manager->OpenTableManager(u"", Name, false));
  }

  TCVLEngineManager Engine;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Manager = nullptr;
};

/// The values of one row of a table manager.
struct TRowBuffer {
  explicit TRowBuffer(TCVLTableManager& Table)
      : Row(Table.CreateNewRow()), Values(kCharacterSetUnicode, Table.GetColumns(), &Table) {
    Values.SetRow(Row.get());
  }
  int32_t Get(int32_t Column) { return Values.GetItem(Column)->GetAsInteger(); }
  void Set(int32_t Column, int32_t Value) {
    Values.GetItem(Column)->SetAsInteger(Value);
    Values.GetRowValue(Column).SetModified(true);
  }
  std::unique_ptr<TCVLRowsetRow> Row;
  TCVLRowsetRowValues Values;
};

void InsertRow(TCVLTableManager& Table, int32_t ID, int32_t Amount) {
  TRowBuffer row(Table);
  row.Set(kID, ID);
  row.Set(kAmount, Amount);
  int32_t number = 0, version = 0, counter = 0;
  Table.InsertRow(row.Values, number, version, counter, false);
}

/// Every live row's ("ID", "Amount") in row-number order, read under the
/// table's read lock: one state of the table, its headers checked once.
std::vector<std::pair<int32_t, int32_t>> ReadRows(TCVLTableManager& Table) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  TCVLLockGuard read(Table, TCVLLockType::ltRead);
  TRowBuffer row(Table);
  for (int32_t number = 1; number <= Table.RowsetManager()->GetLastNumber(); ++number)
    if (Table.GetRowByNumber(row.Values, number)) rows.emplace_back(row.Get(kID), row.Get(kAmount));
  return rows;
}

/// The file verifies of the table's row and index files: the messages of
/// the errors found (none when both are clean).
std::vector<std::u16string> VerifyErrors(TCVLTableManager& Table) {
  std::vector<std::u16string> errors;
  for (TCVLTableFileManager* file : {static_cast<TCVLTableFileManager*>(Table.RowsetManager()),
                                     static_cast<TCVLTableFileManager*>(Table.IndexManager())}) {
    bool found = false;
    file->Verify(found, false);
    if (found) errors.push_back(file->GetFullFileName());
  }
  return errors;
}

class Reliability : public ::testing::Test {
 protected:
  Reliability()
      : Session(Local.AdminSession()),
        Definition(&test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Local.Folder.Bytes("Sales")))) {
    Manager().Open(TCVLLockType::ltShared);
  }
  ~Reliability() override { Manager().Close(true); }

  TCVLLocalDatabaseManager& Manager() {
    return static_cast<TCVLLocalDatabaseManager&>(Session->GetDatabaseManager(*Definition));
  }

  /// CREATE TABLE Name (ID INTEGER PRIMARY KEY, Amount INTEGER), as the
  /// evaluator runs it; with a NoteLength, a column Note CHAR(NoteLength)
  /// after them that widens each row.
  void CreateTable(const std::u16string& Name, int32_t NoteLength = 0) {
    TCVLBaseTable* table = Manager().BeginCreateTable(Name);
    try {
      table->CreateSystemColumns();
      TCVLColumn& id = table->GetColumns().AddColumn(u"ID", kTypeInteger);
      table->GetColumns().AddColumn(u"Amount", kTypeInteger);
      if (NoteLength > 0) table->GetColumns().AddColumn(u"Note", kTypeChar, 0, NoteLength);
      for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
        table->GetColumns().GetColumn(i)->SetID(i + 1);
      table->GetColumns().SetupColumnInformation();
      std::unique_ptr<TCVLConstraint> key =
          table->GetConstraints().NewConstraint(Name + u"_PK", kConstraintTypePrimaryKey);
      key->GetConstraintColumns()->AddConstraintColumn(&id);
      std::unique_ptr<TCVLIndex> index = table->GetIndexes().NewIndex(Name + u"_PK", kIndexTypePrimaryKey);
      index->GetColumns().AddIndexColumn(&id, false);
      index->SetOwnerConstraintID(key->GetID());
      key->SetEnforcingIndex(index.get());
      table->GetIndexes().Add(index.release());
      table->GetConstraints().Add(key.release());
      Manager().EndCreateTable(*table);
    } catch (...) {
      Manager().CancelCreateTable(table);
      throw;
    }
  }

  TCVLTableManager& Table(const std::u16string& Name) {
    return static_cast<TCVLTableManager&>(Manager().OpenTableManager(u"", Name, false));
  }

  void IncrementOneRowInProcesses(bool RollBackBetween);
  void KillCommitsAtRandom(int32_t RowsPerStep, int32_t Rounds);
  void KillProcessesAtRandom(int32_t Processes, int32_t Kills, bool Flush);
  void CrashAtEachWriteOfACommit(int32_t Rows, bool Flush, bool WritesAhead, int32_t NoteLength = 0);

  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLDatabaseContainer* Definition;
};

// Each process reads the row inside its transaction on Counter and writes
// the value plus one: with the transaction lock held from the read to the
// commit no increment is lost. With RollBackBetween, before every other
// increment the process adds 1000, reads the row back and rolls back: the
// copy of the row it read then is never read again, also when another
// process's next commit gives the row the number, version and update
// counter that the copy has (a stale read would add 1000 to the total).
void Reliability::IncrementOneRowInProcesses(bool RollBackBetween) {
  const int32_t processes = 4;
  const int32_t increments = SuiteOrSoak(100, 500);
  CreateTable(u"Counter");
  TCVLTableManager& counter = Table(u"Counter");
  InsertRow(counter, 1, 0);
  counter.Close(false, true, true);
  const std::string config = Local.Folder.Path();
  std::vector<std::unique_ptr<TChild>> children;
  for (int32_t p = 0; p < processes; ++p)
    children.push_back(std::make_unique<TChild>([&](TChild&) {
      TProcessDb db(config);
      TCVLTableManager& table = db.Table(u"Counter");
      TRowBuffer row(table);
      auto add = [&](int32_t Amount) {
        if (!table.GetRowByNumber(row.Values, 1)) std::_Exit(3);
        TCVLRowsetRow* stored = table.GetRow(1, 0);
        const int32_t version = stored->GetVersion();
        int32_t updates = stored->GetUpdateCounter();
        table.PutRow(stored);
        row.Values.SetModified(false);
        row.Set(kAmount, row.Get(kAmount) + Amount);
        table.UpdateRow(row.Values, 1, version, updates);
      };
      for (int32_t i = 0; i < increments; ++i) {
        if (RollBackBetween && i % 2 == 0) {
          db.Manager->StartTransaction({u"Counter"}, -1);
          add(1000);
          if (!table.GetRowByNumber(row.Values, 1)) std::_Exit(3);
          db.Manager->Rollback();
          // Another process's commit most often comes between.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        db.Manager->StartTransaction({u"Counter"}, -1);
        add(1);
        db.Manager->Commit(false, false);
      }
      table.Close(false, true, true);
    }));
  for (auto& child : children) EXPECT_EQ(child->Join(), 0);
  TCVLTableManager& table = Table(u"Counter");
  EXPECT_EQ(ReadRows(table), (std::vector<std::pair<int32_t, int32_t>>{{1, processes * increments}}));
  EXPECT_TRUE(VerifyErrors(table).empty());
  table.Close(false, true, true);
}

TEST_F(Reliability, IncrementsOfOneRowByFourProcessesAreAllKept) {
  IncrementOneRowInProcesses(false);
}

TEST_F(Reliability, IncrementsOfOneRowBetweenRolledBackChangesAreAllKeptAndNoneRolledBackIsRead) {
  IncrementOneRowInProcesses(true);
}

// A child commits transactions that write the same rows into Orders and
// Items (transaction n: (n % 4 + 1) x RowsPerStep rows of "Amount" n in
// each) until it is killed at a random moment. Each reopen must find the two
// tables holding the same rows, each transaction's rows all there or none,
// files that verify clean and open without a repair.
void Reliability::KillCommitsAtRandom(int32_t RowsPerStep, int32_t Rounds) {
  CreateTable(u"Orders");
  CreateTable(u"Items");
  Manager().Close(true);
  const std::string config = Local.Folder.Path();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int32_t> delay(0, 40);
  int32_t committed = 0;
  for (int32_t round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TChild child([&](TChild& Self) {
      TProcessDb db(config);
      TCVLTableManager& orders = db.Table(u"Orders");
      TCVLTableManager& items = db.Table(u"Items");
      int32_t id = static_cast<int32_t>(ReadRows(orders).size());
      for (int32_t n = 1;; ++n) {
        db.Manager->StartTransaction({}, -1);
        for (int32_t k = 0; k < (n % 4 + 1) * RowsPerStep; ++k) {
          ++id;
          InsertRow(orders, id, round * kRoundAmounts + n);
          InsertRow(items, id, round * kRoundAmounts + n);
        }
        db.Manager->Commit(false, false);
        if (n == 1) Self.Report('C');
      }
    });
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(child.AwaitReport(), 'C');
    // Killed within about two transactions' time: large ones take longer.
    const auto first = std::chrono::steady_clock::now() - started;
    std::this_thread::sleep_for(
        std::max(std::chrono::milliseconds(delay(random)),
                 std::chrono::duration_cast<std::chrono::milliseconds>(first * delay(random) / 20)));
    child.Kill();
    EXPECT_EQ(child.Join(), -1);

    Manager().Open(TCVLLockType::ltShared);
    TCVLTableManager& orders = Table(u"Orders");
    TCVLTableManager& items = Table(u"Items");
    const std::vector<std::pair<int32_t, int32_t>> rows = ReadRows(orders);
    EXPECT_EQ(ReadRows(items), rows);
    EXPECT_TRUE(VerifyErrors(orders).empty());
    EXPECT_TRUE(VerifyErrors(items).empty());
    // The rows of a round's transaction n share their "Amount" and follow
    // each other: each run of equal amounts is (n % 4 + 1) x RowsPerStep
    // rows long.
    for (size_t i = 0, start = 0; i < rows.size(); ++i) {
      if (i + 1 < rows.size() && rows[i + 1].second == rows[i].second &&
          rows[i + 1].first == rows[i].first + 1)
        continue;
      const int32_t amount = rows[i].second;
      EXPECT_EQ(static_cast<int32_t>(i - start + 1), (amount % kRoundAmounts % 4 + 1) * RowsPerStep)
          << "transaction " << amount;
      start = i + 1;
    }
    committed = static_cast<int32_t>(rows.size());
    orders.Close(false, true, true);
    items.Close(false, true, true);
    Manager().Close(true);
    if (HasFailure()) break;
  }
  EXPECT_GT(committed, 0);
  Manager().Open(TCVLLockType::ltShared);
}

// ---- Several processes, one killed at a time ------------------------------------------------------

// The rows of transaction n of process p: IDs p x kProcessRows + n x
// kTransactionRows + j for j below the row count, which every row carries
// as its "Amount".
constexpr int32_t kProcessRows = 10000000;
constexpr int32_t kTransactionRows = 8;

/// A process that commits transactions until it is killed, reporting the
/// number of each one after its commit returned.
struct TWorker {
  int32_t Number;
  std::unique_ptr<TChild> Child;
};

// Processes commit transactions of 1 to 4 rows into Orders and the same
// rows into Items. Every 0.4 to 0.6 s one of them that has committed since
// it started is killed and a new one started, until Kills kills; then the
// rest are killed. The next opener must find each transaction whole or
// absent, every transaction a process reported committed present, and
// both tables verifying clean without a repair.
void Reliability::KillProcessesAtRandom(int32_t Processes, int32_t Kills, bool Flush) {
  ASSERT_LT(Processes + Kills, INT32_MAX / kProcessRows) << "the row IDs must stay apart";
  CreateTable(u"Orders");
  CreateTable(u"Items");
  Manager().Close(true);
  const std::string config = Local.Folder.Path();
  std::vector<TWorker> workers;
  std::map<int32_t, int32_t> reported;  // the last reported transaction of each process
  int32_t started = 0;
  auto start = [&] {
    const int32_t number = ++started;
    reported[number] = 0;
    workers.push_back({number, std::make_unique<TChild>([&](TChild& Self) {
                         TProcessDb db(config);
                         TCVLTableManager& orders = db.Table(u"Orders");
                         TCVLTableManager& items = db.Table(u"Items");
                         std::mt19937 random(static_cast<uint32_t>(number));
                         for (int32_t n = 1;; ++n) {
                           const auto rows = static_cast<int32_t>(random() % 4 + 1);
                           db.Manager->StartTransaction({}, -1);
                           for (int32_t j = 0; j < rows; ++j) {
                             const int32_t id = number * kProcessRows + n * kTransactionRows + j;
                             InsertRow(orders, id, rows);
                             InsertRow(items, id, rows);
                           }
                           db.Manager->Commit(Flush, false);
                           Self.ReportNumber(n);
                         }
                       })});
  };
  auto take = [&](TWorker& Worker) {
    int32_t n = 0;
    if (!Worker.Child->AwaitNumber(n)) return false;
    EXPECT_EQ(n, reported[Worker.Number] + 1) << "process " << Worker.Number;
    reported[Worker.Number] = n;
    return true;
  };
  // Takes the reports that come within Wait; false when a process ended by
  // itself (it failed).
  auto collect = [&](std::chrono::milliseconds Wait) {
    const auto until = std::chrono::steady_clock::now() + Wait;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      std::vector<pollfd> handles;
      for (const TWorker& worker : workers) handles.push_back({worker.Child->ReportHandle(), POLLIN, 0});
      if (::poll(handles.data(), handles.size(), static_cast<int>(left.count())) <= 0) continue;
      for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i].revents != 0 && !take(workers[i])) {
          ADD_FAILURE() << "process " << workers[i].Number
                        << " ended by itself: " << workers[i].Child->Join();
          return false;
        }
    }
  };
  auto kill = [&](size_t At) {
    TWorker& worker = workers[At];
    worker.Child->Kill();
    EXPECT_EQ(worker.Child->Join(), -1);
    while (take(worker)) {
    }
    workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(At));
  };

  for (int32_t p = 0; p < Processes; ++p) start();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int32_t> pause(400, 600);
  bool running = true;
  for (int32_t k = 0; k < Kills && running; ++k) {
    running = collect(std::chrono::milliseconds(pause(random)));
    // Only a process that has committed is killed: every round makes
    // progress however slow the machine is.
    std::vector<size_t> committed;
    const auto stuck = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (running && committed.empty()) {
      for (size_t i = 0; i < workers.size(); ++i)
        if (reported[workers[i].Number] > 0) committed.push_back(i);
      if (committed.empty()) running = collect(std::chrono::milliseconds(20));
      if (std::chrono::steady_clock::now() > stuck) {
        ADD_FAILURE() << "no process commits";
        running = false;
      }
    }
    if (!running) break;
    kill(committed[random() % committed.size()]);
    start();
  }
  while (!workers.empty()) kill(0);
  ASSERT_TRUE(running);

  Manager().Open(TCVLLockType::ltShared);
  // Per transaction (process, n): its rows in Orders, in Items, and the
  // count they carry.
  struct TFound {
    int32_t Orders = 0;
    int32_t Items = 0;
    int32_t Rows = 0;
  };
  std::map<std::pair<int32_t, int32_t>, TFound> found;
  for (const std::u16string name : {u"Orders", u"Items"}) {
    TCVLTableManager& table = Table(name);
    for (const auto& [id, rows] : ReadRows(table)) {
      TFound& transaction = found[{id / kProcessRows, id % kProcessRows / kTransactionRows}];
      ++(name == u"Orders" ? transaction.Orders : transaction.Items);
      transaction.Rows = rows;
    }
    table.Close(false, true, true);
  }
  int32_t torn = 0;
  std::map<int32_t, int32_t> last;  // the last transaction of each process in the tables
  for (const auto& [key, transaction] : found) {
    if (transaction.Orders != transaction.Rows || transaction.Items != transaction.Rows) {
      ++torn;
      ADD_FAILURE() << "transaction " << key.second << " of process " << key.first << " of "
                    << transaction.Rows << " rows: " << transaction.Orders << " in Orders, "
                    << transaction.Items << " in Items";
    }
    last[key.first] = std::max(last[key.first], key.second);
  }
  int32_t lost = 0;
  for (const auto& [process, n] : reported) {
    // Transactions 1 to the last are there, the reported ones among them.
    int32_t present = 0;
    for (auto at = found.lower_bound({process, 0}); at != found.end() && at->first.first == process; ++at)
      ++present;
    EXPECT_EQ(present, last[process]) << "process " << process;
    if (last[process] < n) ++lost;
    EXPECT_TRUE(last[process] == n || last[process] == n + 1)
        << "process " << process << " reported " << n << ", the tables hold " << last[process];
  }
  std::vector<std::string> problems;
  auto problem = [&](const std::u16string& Text) {
    if (Text.starts_with(u"Verification error")) problems.push_back(UTF16ToUTF8(Text));
  };
  Session->SetOnLogMessage(problem);
  Session->SetOnStatusMessage(problem);
  EXPECT_FALSE(Manager().VerifyTable(u"Orders", false));
  EXPECT_FALSE(Manager().VerifyTable(u"Items", false));
  Session->SetOnLogMessage(nullptr);
  Session->SetOnStatusMessage(nullptr);
  EXPECT_EQ(problems, std::vector<std::string>{});
  EXPECT_GT(found.size(), 0U);
  RecordProperty("transactions", static_cast<int>(found.size()));
  RecordProperty("kills", started);
  RecordProperty("torn", torn);
  RecordProperty("verify_problems", static_cast<int>(problems.size()));
  if (Soak())
    std::printf("%s: %zu transactions, %d kills, %d torn, %d lost, %d verify problems\n",
                Flush ? "flushed" : "not flushed", found.size(), started, torn, lost,
                static_cast<int>(problems.size()));
}

TEST_F(Reliability, TransactionsOfProcessesKilledOneAtATimeAreWholeOrAbsent) {
  KillProcessesAtRandom(4, SuiteOrSoak(10, 60), false);
}

TEST_F(Reliability, FlushedTransactionsOfProcessesKilledOneAtATimeAreWholeOrAbsent) {
  KillProcessesAtRandom(4, SuiteOrSoak(6, 60), true);
}

// ---- A crash at each write of a commit of two tables ---------------------------------------------

// A child commits transactions of Rows rows into Orders and Items; the
// disk stops at the n-th write of transaction n's commit (keeping 30 bytes
// of it when n is odd) and the child dies there, until a commit ends before
// its n-th write. This process has the database open all along: after each
// crash its own next transaction (a row in each table) must find the
// child's one whole or absent (whole when its commit returned), and so must
// the next opener, with both tables verifying clean.
void Reliability::CrashAtEachWriteOfACommit(int32_t Rows, bool Flush, bool WritesAhead, int32_t NoteLength) {
  // The rows of transaction t: IDs t x kCrashRows + j.
  constexpr int32_t kCrashRows = 1000;
  CreateTable(u"Orders", NoteLength);
  CreateTable(u"Items", NoteLength);
  const std::string config = Local.Folder.Path();
  auto insert = [&](TCVLTableManager& Orders, TCVLTableManager& Items, int32_t Transaction, int32_t Count) {
    for (int32_t j = 0; j < Count; ++j) {
      InsertRow(Orders, Transaction * kCrashRows + j, Count);
      InsertRow(Items, Transaction * kCrashRows + j, Count);
    }
  };
  // Per transaction: its rows in Orders and in Items.
  using TCounts = std::map<int32_t, std::pair<int32_t, int32_t>>;
  auto count = [&](TCVLTableManager& Orders, TCVLTableManager& Items) {
    TCounts rows;
    for (const auto& [id, amount] : ReadRows(Orders)) ++rows[id / kCrashRows].first;
    for (const auto& [id, amount] : ReadRows(Items)) ++rows[id / kCrashRows].second;
    return rows;
  };
  TCVLTableManager& orders = Table(u"Orders");
  TCVLTableManager& items = Table(u"Items");
  // The child's transaction n is n; this process's one after it is 1000 + n.
  TCounts held;
  bool crashed = true;
  int32_t n = 1;
  int32_t guarded = 0;
  for (; crashed && n < 1000; ++n) {
    SCOPED_TRACE("crash at write " + std::to_string(n));
    TChild child([&](TChild& Self) {
      auto faults = std::make_unique<TFaultFileSystem>();
      TFaultFileSystem& disk = *faults;
      TProcessDb db(config, std::move(faults));
      db.Manager->StartTransaction({}, -1);
      insert(db.Table(u"Orders"), db.Table(u"Items"), n, Rows);
      disk.FailWrite(n, TFaultFileSystem::TFault::fCrash, n % 2 == 1 ? 30 : 0);
      bool committed = false;
      try {
        db.Manager->Commit(Flush, false);
        committed = true;
      } catch (const std::exception&) {
        // The disk stopped.
      }
      Self.ReportNumber((disk.GetCrashed() ? 1 : 0) + (committed ? 2 : 0));
      std::_Exit(0);  // dead where it stands, as a killed process
    });
    int32_t outcome = 0;
    ASSERT_TRUE(child.AwaitNumber(outcome));
    EXPECT_EQ(child.Join(), 0);
    crashed = (outcome & 1) != 0;
    // A journal the child left in the layout with a guard record wrote
    // bytes ahead of it.
    guarded += test::ReadDisk(Local.Folder.Bytes("Sales") + "/.Sales.CVLRdo").starts_with("CVLRedo2") ? 1 : 0;

    Manager().StartTransaction({}, -1);
    TCounts found = count(orders, items);
    const std::pair<int32_t, int32_t> childRows = found[n];
    EXPECT_TRUE(childRows == std::make_pair(0, 0) || childRows == std::make_pair(Rows, Rows))
        << childRows.first << " rows in Orders, " << childRows.second << " in Items";
    if ((outcome & 2) != 0) {
      EXPECT_EQ(childRows.first, Rows) << "a commit that returned is there";
    }
    insert(orders, items, 1000 + n, 1);
    Manager().Commit(Flush, false);
    found.erase(n);
    EXPECT_EQ(found, held) << "the transactions before stand";
    if (childRows.first > 0) held[n] = {Rows, Rows};
    held[1000 + n] = {1, 1};
    EXPECT_EQ(count(orders, items), held);
    if (HasFailure()) break;
  }
  // The journal, then a header and a buffer of each table's row and index
  // files at the least.
  EXPECT_GT(n, 5) << "the commit's writes";
  RecordProperty("writes", n - 1);
  EXPECT_EQ(guarded > 0, WritesAhead) << "bytes written ahead of the journal";
  orders.Close(false, true, true);
  items.Close(false, true, true);
  Manager().Close(true);
  Manager().Open(TCVLLockType::ltShared);
  TCVLTableManager& reopenedOrders = Table(u"Orders");
  TCVLTableManager& reopenedItems = Table(u"Items");
  EXPECT_EQ(count(reopenedOrders, reopenedItems), held);
  reopenedOrders.Close(false, true, true);
  reopenedItems.Close(false, true, true);
  EXPECT_FALSE(Manager().VerifyTable(u"Orders", false));
  EXPECT_FALSE(Manager().VerifyTable(u"Items", false));
}

TEST_F(Reliability, ACrashAtEachWriteOfATwoTableCommitLeavesItWholeOrAbsent) {
  CrashAtEachWriteOfACommit(3, false, false);
}

TEST_F(Reliability, ACrashAtEachWriteOfAFlushedTwoTableCommitLeavesItWholeOrAbsent) {
  CrashAtEachWriteOfACommit(3, true, false);
}

// Large enough to write its appended bytes ahead of the journal.
TEST_F(Reliability, ACrashAtEachWriteOfALargeTwoTableCommitLeavesItWholeOrAbsent) {
  CrashAtEachWriteOfACommit(600, false, true);
}

// Flushed, a commit writes its appended bytes ahead of the journal only
// from a larger size (wide rows keep the count down), with the guard record
// and the appended files forced to disk between.
TEST_F(Reliability, ACrashAtEachWriteOfALargeFlushedTwoTableCommitLeavesItWholeOrAbsent) {
  CrashAtEachWriteOfACommit(300, true, true, 500);
}

TEST_F(Reliability, TwoTableCommitsKilledAtRandomAreWholeOrAbsent) {
  KillCommitsAtRandom(1, SuiteOrSoak(8, 50));
}

// Commits of 40 to 160 KB, most of them large enough to write their
// appended bytes ahead of the journal.
TEST_F(Reliability, LargeTwoTableCommitsKilledAtRandomAreWholeOrAbsent) {
  KillCommitsAtRandom(400, SuiteOrSoak(3, 20));
}

}  // namespace
}  // namespace cvl
