// The table manager's alteration steps: values that cannot take their new
// type, a new required column over existing rows, a unique constraint added
// over existing rows, restarted identity columns, and an index file derived
// from the old one where only the altered tree is built again.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "foundation/cvlutf.h"
#include "support/cvltest.h"
#include "tablemgr_support.h"
#include "tables/cvlindexfile.h"

namespace cvl {
namespace {

using test::AddKeyConstraint;
using test::TRow;
using test::TScratchFolder;
using test::TTableDb;
using S = TCVLAlterState;

/// A manager that counts the keys added to each index.
class TCountingManager : public TCVLTableManager {
 public:
  using TCVLTableManager::TCVLTableManager;
  std::map<int32_t, int32_t> KeysAdded;

 protected:
  void InsertNewKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) override {
    ++KeysAdded[IndexNumber];
    TCVLTableManager::InsertNewKey(IndexNumber, RowValues, RowNumber);
  }
};

/// Orders (row ID, "Amount" with its primary key "OrderKey", "Quantity")
/// and on demand its new definition, each with its manager.
class TableAlteration : public ::testing::Test {
 protected:
  TableAlteration() : Db(std::make_unique<TTableDb>(Folder)) {
    Db->Session.SetWantLogMessages(true);
    Db->Session.SetOnLogMessage([this](const std::u16string& Text) { Logged.push_back(UTF16ToUTF8(Text)); });
    AddKeyConstraint(*Db->Table, u"OrderKey", kConstraintTypePrimaryKey, 1);
  }
  ~TableAlteration() override {
    for (auto& manager : Managers) manager->Close(true, false, false);
    Managers.clear();
  }

  TCountingManager& Open(TCVLBaseTable& Table) {
    Managers.push_back(std::make_unique<TCountingManager>(Db.get(), &Table));
    Managers.back()->Open(false);
    return *Managers.back();
  }
  /// The maintenance copy of Orders under its own file name; each column
  /// keeps its position unless Change moves it (-1: a new column), and the
  /// changed definition is validated as the caller does.
  TCVLBaseTable& NewDefinition(TCVLAlterStates States, const std::function<void(TCVLBaseTable&)>& Change) {
    auto table = std::make_unique<TCVLBaseTable>(&Db->Config, nullptr, &Db->Catalog);
    table->Assign(*Db->Table, true);
    table->SetInternalName(u"OrdersNew");
    table->SetLockSlot(3);
    table->SetMaintenance(true);
    TCVLColumns& columns = table->GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetOldPosition(i);
    Change(*table);
    columns.SetupColumnInformation();
    table->Validate();
    table->SetAlterStates(States);
    Definitions.push_back(std::move(table));
    return *Definitions.back();
  }
  /// Orders with a plain index "QuantityKey" and a row of amount 10, 20 …
  /// for each quantity.
  TCVLTableManager& OpenWithQuantities(const std::vector<int32_t>& Quantities) {
    std::unique_ptr<TCVLIndex> index = Db->Table->GetIndexes().NewIndex(u"QuantityKey", kIndexTypeOrdinary);
    index->GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(2), false);
    Db->Table->GetIndexes().Add(index.release());
    TCVLTableManager& orders = Open(*Db->Table);
    for (size_t i = 0; i < Quantities.size(); ++i)
      Insert(orders, static_cast<int32_t>(i + 1) * 10, Quantities[i]);
    return orders;
  }
  TCVLBaseTable& AddUniqueQuantityKey() {
    return NewDefinition(
        {S::asRebuild, S::asRebuildIndexes, S::asConstraintsAltered, S::asKeyConstraintAdded},
        [](TCVLBaseTable& Table) {
          std::unique_ptr<TCVLConstraint> unique =
              Table.GetConstraints().NewConstraint(u"QuantityKey", kConstraintTypeUnique);
          unique->GetConstraintColumns()->AddConstraintColumn(Table.GetColumns().GetColumn(2));
          Table.GetConstraints().Add(unique.release());
        });
  }
  static int32_t Insert(TCVLTableManager& Manager, int32_t Amount, int32_t Quantity) {
    TRow row(Manager);
    row.Set(1, Amount);
    row.Set(2, Quantity);
    int32_t version = 0, counter = 0;
    Manager.InsertRow(row.Values, row.Number, version, counter, false);
    return row.Number;
  }
  static void Delete(TCVLTableManager& Manager, int32_t RowNumber) {
    TRow row(Manager, RowNumber);
    Manager.DeleteRow(row.Values, RowNumber, row.Version, row.Counter);
  }

  TScratchFolder Folder;
  std::unique_ptr<TTableDb> Db;
  std::vector<std::unique_ptr<TCVLBaseTable>> Definitions;
  std::vector<std::unique_ptr<TCountingManager>> Managers;
  std::vector<std::string> Logged;
};

// ---- Rows --------------------------------------------------------------------------------------

// A text column becomes an integer: the value that is no number fails the
// rewrite with its conversion error, which the log names by the row's key,
// whether Alter packs the live rows or AlterRows keeps every slot.
TEST_F(TableAlteration, AValueThatCannotTakeItsNewTypeFailsTheRewriteAtItsRow) {
  Db->Table->GetColumns().AddColumn(u"Code", kTypeChar, 0, 10).SetID(4);
  Db->Table->GetColumns().SetupColumnInformation();
  TCVLTableManager& orders = Open(*Db->Table);
  const char16_t* codes[] = {u"12", u"gone", u"abc"};
  for (int32_t i = 0; i < 3; ++i) {
    TRow row(orders);
    row.Set(1, (i + 1) * 10);
    row.Values.GetItem(3)->SetAsString(codes[i]);
    int32_t version = 0, counter = 0;
    orders.InsertRow(row.Values, row.Number, version, counter, false);
  }
  Delete(orders, 2);

  for (const bool rows : {false, true}) {
    SCOPED_TRACE(rows ? "AlterRows" : "Alter");
    Logged.clear();
    TCVLBaseTable& definition = NewDefinition(
        {S::asRebuild, rows ? S::asRebuildRows : S::asRebuildAll},
        [](TCVLBaseTable& Table) { Table.GetColumns().GetColumn(3)->SetDataType(kTypeInteger); });
    definition.SetInternalName(rows ? u"AlterRows" : u"Alter");
    TCVLTableManager& altered = Open(definition);
    const ECVLException error =
        test::CatchCVL([&] { static_cast<void>(rows ? orders.AlterRows(altered) : orders.Alter(altered)); });
    EXPECT_EQ(error.GetErrorCode(), 1011) << UTF16ToUTF8(error.GetMessage());
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0].rfind("The alteration could not complete due to an error with the row 30 (", 0), 0u)
        << Logged[0];
  }
  // The table itself is untouched.
  EXPECT_EQ(orders.GetRowCount(), 2);
  EXPECT_EQ(UTF16ToUTF8(TRow(orders, 3).Values.GetItem(3)->GetAsString()), "abc");
}

// The rows cannot give the new column a value: the rewrite stops at the
// first live row, logs it by its key, and the table's files stay as they
// were.
TEST_F(TableAlteration, ANewRequiredColumnWithoutDefaultFailsOnTheFirstLiveRow) {
  TCVLTableManager& orders = Open(*Db->Table);
  for (int32_t amount : {10, 20, 30}) Insert(orders, amount, 1);
  Delete(orders, 1);
  TCVLBaseTable& definition = NewDefinition({S::asRebuild, S::asRebuildRows}, [](TCVLBaseTable& Table) {
    TCVLColumn& note = Table.GetColumns().AddColumn(u"Note", kTypeInteger);
    note.SetID(4);
    note.SetRequired(true);
    note.SetOldPosition(-1);
  });
  TCVLTableManager& altered = Open(definition);
  const ECVLException error = test::CatchCVL([&] { orders.AlterRows(altered); });
  EXPECT_EQ(error.GetErrorCode(), 1004);
  EXPECT_EQ(UTF16ToUTF8(error.GetErrorMsg()), "The column Note in the table Orders cannot be NULL");
  EXPECT_EQ(Logged,
            std::vector<std::string>{"The alteration could not complete due to an error with the row 20 "
                                     "(The column Note in the table Orders cannot be NULL)"});
  orders.Close(true, false, false);
  orders.Open(false);
  EXPECT_EQ(orders.GetRowCount(), 2);
  EXPECT_EQ(TRow(orders, 2).Values.GetItem(1)->GetAsInteger(), 20);
}

TEST_F(TableAlteration, ARestartedIdentityColumnStartsAgainAtItsSeed) {
  TCVLColumn& sequence = Db->Table->GetColumns().AddColumn(u"Sequence", kTypeInteger);
  sequence.SetID(4);
  sequence.SetIdentity(true);
  Db->Table->GetColumns().SetupColumnInformation();
  TCVLTableManager& orders = Open(*Db->Table);
  for (int32_t amount : {10, 20, 30}) Insert(orders, amount, 1);
  ASSERT_EQ(orders.RowsetManager()->GetLastValueOf(3), 3);
  TCVLBaseTable& definition = NewDefinition({S::asIdentityColumnsAltered}, [](TCVLBaseTable& Table) {
    TCVLColumn& column = *Table.GetColumns().GetColumn(3);
    column.SetSeedValue(100);
    column.SetAlterRestartIdentity(true);
  });
  EXPECT_TRUE(orders.AlterIdentityColumns(definition));
  EXPECT_EQ(orders.RowsetManager()->GetLastValueOf(3), 100);
  EXPECT_EQ(Insert(orders, 40, 1), 4);
  EXPECT_EQ(TRow(orders, 4).Values.GetItem(3)->GetAsInteger(), 101);
}

// ---- Indexes and constraints ---------------------------------------------------------------------

// A unique constraint "QuantityKey" over Quantity, whose name a plain index
// of the table carries already.
TEST_F(TableAlteration, AnAddedUniqueConstraintFailsOnTheSecondOfTwoEqualKeys) {
  TCVLTableManager& orders = OpenWithQuantities({1, 2, 1, 1});
  TCVLTableManager& altered = Open(AddUniqueQuantityKey());
  const ECVLException error = test::CatchCVL([&] { orders.AlterConstraints(altered); });
  const std::string message =
      "The unique constraint QuantityKey for the table Orders has been violated (Duplicate key 1 found)";
  EXPECT_EQ(error.GetErrorCode(), 1004);
  EXPECT_EQ(UTF16ToUTF8(error.GetErrorMsg()), message);
  EXPECT_EQ(Logged,
            std::vector<std::string>{"The alteration could not complete due to an error with the row 30 (" +
                                     message + ")"});
}

TEST_F(TableAlteration, AnAddedUniqueConstraintIndexesEveryRowUnderANameOfItsOwn) {
  TCVLTableManager& orders = OpenWithQuantities({1, 2, 3, 4});
  TCVLBaseTable& definition = AddUniqueQuantityKey();
  TCountingManager& altered = Open(definition);
  ASSERT_TRUE(orders.AlterConstraints(altered));
  TCVLIndexes& indexes = definition.GetIndexes();
  ASSERT_EQ(indexes.GetCount(), 3);
  EXPECT_EQ(UTF16ToUTF8(indexes.GetIndex(2)->GetName()), "QuantityKey1");
  EXPECT_EQ(indexes.GetIndex(2)->GetIndexType(), kIndexTypeUnique);
  EXPECT_EQ(altered.KeysAdded, (std::map<int32_t, int32_t>{{2, 4}})) << "the other trees are copies";
  // The rows stay in the table's own file; the new index finds their keys.
  TRow key(altered);
  key.Set(2, 3);
  EXPECT_TRUE(altered.GetRowForKey(key.Values, 2, false));
  key.Set(2, 5);
  EXPECT_FALSE(altered.GetRowForKey(key.Values, 2, false));
}

// Of three indexes one is altered: the file is the old one's copy, only
// the altered tree is built again, and every index reads as before.
TEST_F(TableAlteration, OnlyTheAlteredIndexIsBuiltAgain) {
  auto addIndex = [&](const std::u16string& Name, int32_t Position) {
    std::unique_ptr<TCVLIndex> index = Db->Table->GetIndexes().NewIndex(Name, kIndexTypeOrdinary);
    index->GetColumns().AddIndexColumn(Db->Table->GetColumns().GetColumn(Position), false);
    Db->Table->GetIndexes().Add(index.release());
  };
  addIndex(u"ByQuantity", 2);
  addIndex(u"ByAmount", 1);
  TCVLTableManager& orders = Open(*Db->Table);
  for (int32_t i = 1; i <= 300; ++i) Insert(orders, i, (i * 37) % 101);
  TCVLBaseTable& definition =
      NewDefinition({S::asRebuild, S::asRebuildIndexes, S::asIndexesAltered},
                    [](TCVLBaseTable& Table) { Table.GetIndexes().GetIndex(1)->SetAltered(true); });
  TCountingManager& altered = Open(definition);
  ASSERT_TRUE(orders.AlterIndexes(altered));
  EXPECT_EQ(altered.KeysAdded, (std::map<int32_t, int32_t>{{1, 300}}));
  TCVLIndexManager& before = *orders.IndexManager();
  TCVLIndexManager& after = *altered.IndexManager();
  for (int32_t i : {0, 2}) {
    EXPECT_EQ(after.GetHeader(i).RootNumber, before.GetHeader(i).RootNumber) << i;
    EXPECT_EQ(after.GetHeader(i).ExternalPages, before.GetHeader(i).ExternalPages) << i;
  }
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(after.DumpIndex(i, true), before.DumpIndex(i, true)) << i;
}

}  // namespace
}  // namespace cvl
