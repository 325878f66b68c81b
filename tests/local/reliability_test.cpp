// Row writes of several real processes on one database on disk: increments
// of one row inside transactions that lose none, and two-table commits
// killed at random moments that leave each transaction wholly present or
// wholly absent, with files that verify clean.
//
// The suite runs short versions; CVL_SOAK=1 (scripts/soak.sh) runs the
// long ones: 4 processes x 500 increments, 50 kills and 20 of large commits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "local_support.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::TChild;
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
  explicit TProcessDb(const std::string& ConfigFolder) : Engine(TLocalEngine::MakeEnvironment()) {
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

/// Every live row's ("ID", "Amount") in row-number order.
std::vector<std::pair<int32_t, int32_t>> ReadRows(TCVLTableManager& Table) {
  std::vector<std::pair<int32_t, int32_t>> rows;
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
  /// evaluator runs it.
  void CreateTable(const std::u16string& Name) {
    TCVLBaseTable* table = Manager().BeginCreateTable(Name);
    try {
      table->CreateSystemColumns();
      TCVLColumn& id = table->GetColumns().AddColumn(u"ID", kTypeInteger);
      table->GetColumns().AddColumn(u"Amount", kTypeInteger);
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

  void KillCommitsAtRandom(int32_t RowsPerStep, int32_t Rounds);

  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLDatabaseContainer* Definition;
};

// Each process reads the row inside its transaction on Counter and writes
// the value plus one: with the transaction lock held from the read to the
// commit no increment is lost.
TEST_F(Reliability, IncrementsOfOneRowByFourProcessesAreAllKept) {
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
      for (int32_t i = 0; i < increments; ++i) {
        db.Manager->StartTransaction({u"Counter"}, -1);
        if (!table.GetRowByNumber(row.Values, 1)) std::_Exit(3);
        TCVLRowsetRow* stored = table.GetRow(1, 0);
        const int32_t version = stored->GetVersion();
        int32_t updates = stored->GetUpdateCounter();
        table.PutRow(stored);
        row.Values.SetModified(false);
        row.Set(kAmount, row.Get(kAmount) + 1);
        table.UpdateRow(row.Values, 1, version, updates);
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
