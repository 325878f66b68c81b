// What the table managers run through the session's evaluator: triggers
// made through the catalog, with their condition and old and new rows, and
// the generated and check expressions of a table; the paths that raise give
// every context back and leave no row behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlcolumns.h"
#include "config/cvlconstraints.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "local/local_support.h"
#include "sql/cvlexprtoken.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ExpectEngineError;

// The function code under which the tests look up a failed trigger in the session's log.
constexpr int32_t kExecuteTriggerFunction = 153;

/// What an evaluation over a table saw of its context.
struct TSeen {
  TCVLTableOperation Operation;
  std::u16string Table;
  // Lets whole vectors of these be compared with the expected ones in one assertion.
  bool operator==(const TSeen&) const = default;
};

/// The local evaluator, noting what each trigger run answered (its
/// operation code, and whether the routine ran) and the context of each
/// evaluation over a table (conditions, generated columns, checks).
class TNotingEvaluator : public TCVLLocalExprEvaluator {
 public:
  using TCVLLocalExprEvaluator::TCVLLocalExprEvaluator;
  // The base class runs first, so a run that raises leaves no entry in Runs. The old row test
  // relies on this: its failed insert does not show up between the update and the delete.
  bool RunTrigger(TCVLEvaluatorContext& Template, TCVLTriggerRun& Run) override {
    const bool ran = TCVLLocalExprEvaluator::RunTrigger(Template, Run);
    Runs.emplace_back(Run.Operation, ran);
    return ran;
  }
  void Evaluate(TCVLExprToken* Token) override {
    // Noted before the evaluation, so an expression that fails is recorded as well. Evaluations
    // without a context or without a current table are passed over.
    const TCVLEvaluatorContext* context = GetContext();
    if (context != nullptr && context->GetCurrentTable() != nullptr)
      Seen.push_back({context->GetOperationType(), context->GetCurrentTable()->GetName()});
    TCVLLocalExprEvaluator::Evaluate(Token);
  }
  // In the tests below the first number is 0 for an insert, 1 for an update and 2 for a delete.
  std::vector<std::pair<int32_t, bool>> Runs;
  std::vector<TSeen> Seen;
};

/// A session of a local engine, with the noting evaluator, and its database
/// Sales in memory.
class RowWork : public ::testing::Test {
 protected:
  RowWork() : Session(Local.NewSession()) {
    // Set before the session is opened, so that the evaluator the session makes is the noting one.
    // The session owns it; Noting is a plain pointer to the latest one made.
    Session->SetEvaluatorFactory([this](int32_t CharacterSet) {
      auto evaluator = std::make_unique<TNotingEvaluator>(CharacterSet);
      Noting = evaluator.get();
      return evaluator;
    });
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    test::AddDatabase(*Session, u"Sales", u"", true);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
  }

  // Valid once the session has asked the factory for its evaluator; until then Noting is null.
  TNotingEvaluator& Evaluator() { return *Noting; }

  /// The table Name (row ID, then Amount) with what Fill adds.
  void CreateTable(const std::u16string& Name, const std::function<void(TCVLBaseTable&)>& Fill = {}) {
    TCVLBaseTable* table = Sales->BeginCreateTable(Name);
    // The system columns come first, which puts the row ID at position 0 and Amount at 1. Columns
    // added by Fill start at 2, and the tests address them by these positions.
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"Amount", kTypeInteger);
    if (Fill) Fill(*table);
    // Numbered after Fill, so its columns get an ID as well: position plus one, which makes the
    // row ID 1 and Amount 2.
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    Sales->EndCreateTable(*table);
  }

  /// A trigger of Orders through the catalog's calls, Cancel when filling
  /// or End fails.
  void CreateTrigger(const std::u16string& Name, int32_t Time, int32_t Type,
                     const std::u16string& Condition) {
    // Begin sets this pointer through its parameter; End and Cancel both need it along with the
    // trigger.
    TCVLBaseTable* table = nullptr;
    TCVLTrigger* trigger = Sales->BeginCreateTrigger(u"Orders", table, Name);
    try {
      trigger->SetActionTime(Time);
      trigger->SetActionType(Type);
      trigger->GetConditionExpr().SetExpression(Condition);
      // The routine's body is empty: the tests care whether it ran, which the noting evaluator
      // records, not what it did.
      trigger->GetDefinition().SetExpression(u"TRIGGER \"" + Name + u"\"\r\nBEGIN\r\nEND");
      Sales->EndCreateTrigger(*table, *trigger);
    } catch (...) {
      Sales->CancelCreateTrigger(table, trigger);
      throw;
    }
  }

  TCVLTableManager& Open(const std::u16string& Name) {
    return static_cast<TCVLTableManager&>(Sales->OpenTableManager(u"", Name, false));
  }

  /// Inserts a row with Amount; its number.
  static int32_t Insert(TCVLTableManager& Table, std::optional<int32_t> Amount) {
    std::unique_ptr<TCVLRowsetRow> row = Table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, Table.GetColumns(), &Table);
    values.SetRow(row.get());
    // Without Amount the column is left unset, which is how a test inserts a NULL.
    if (Amount) values.GetItem(1)->SetAsInteger(*Amount);
    values.SetModified(true);
    int32_t number = 0, version = 0, counter = 0;
    EXPECT_TRUE(Table.Insert(values, number, version, counter, false));
    return number;
  }

  /// Sets Amount of row Number (Update), or deletes the row (no Amount).
  static void Change(TCVLTableManager& Table, int32_t Number, std::optional<int32_t> Amount) {
    TCVLRowsetRow* cached = Table.GetRow(Number, 0);
    std::unique_ptr<TCVLRowsetRow> row = Table.CreateNewRow();
    // Works on a copy and hands the cached row back at once, so the change does not touch the row
    // in the cache and the GetRow is matched by its PutRow.
    row->Assign(*cached);
    row->SetNumber(Number);
    Table.PutRow(cached);
    TCVLRowsetRowValues values(kCharacterSetUnicode, Table.GetColumns(), &Table);
    values.SetRow(row.get());
    values.SetModified(false);
    // Version and update counter are those read with the row; both Delete and Update are given
    // them along with its number.
    int32_t counter = row->GetUpdateCounter();
    if (!Amount) {
      EXPECT_TRUE(Table.Delete(nullptr, values, Number, row->GetVersion(), counter));
      return;
    }
    values.GetItem(1)->SetAsInteger(*Amount);
    // The values start as unmodified, so the column and the row are marked by hand to tell Update
    // that Amount has changed.
    values.GetRowValue(1).SetModified(true);
    values.MarkModified();
    EXPECT_TRUE(Table.Update(nullptr, values, Number, row->GetVersion(), counter));
  }

  /// The integer stored in column Position of row Number.
  static int32_t IntegerAt(TCVLTableManager& Table, int32_t Number, int32_t Position) {
    TCVLRowsetRow* cached = Table.GetRow(Number, 0);
    std::unique_ptr<TCVLRowsetRow> row = Table.CreateNewRow();
    // Copied before the cached row is given back, so the value is read from a row this method
    // owns.
    row->Assign(*cached);
    Table.PutRow(cached);
    TCVLRowsetRowValues values(kCharacterSetUnicode, Table.GetColumns(), &Table);
    values.SetRow(row.get());
    return values.GetItem(Position)->GetAsInteger();
  }

  bool Logged(int32_t FunctionCode, int32_t ErrorCode) {
    for (const test::TLogged& event : test::ReadLog(*Session))
      if (event.FunctionCode == FunctionCode && event.ErrorCode == ErrorCode) return true;
    return false;
  }

  // Declared before Session, which is made from it and, in reverse order, is destroyed before it.
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TNotingEvaluator* Noting = nullptr;
};

using TRuns = std::vector<std::pair<int32_t, bool>>;

// Of the amounts 5, 500 and NULL only 500 makes the condition true; NULL > 100 is not true, so
// that routine stays out as well. The rows are inserted in all three cases, as the condition
// decides about the routine and not about the insert.
TEST_F(RowWork, ATriggersConditionReadsTheNewRowAndDecidesWhetherItsRoutineRuns) {
  CreateTable(u"Orders");
  CreateTrigger(u"Large", kTriggerBefore, kTriggerInsert, u"NewRow.Amount > 100");
  TCVLTableManager& orders = Open(u"Orders");
  Insert(orders, 5);
  Insert(orders, 500);
  Insert(orders, std::nullopt);
  EXPECT_EQ(Evaluator().Runs, (TRuns{{0, false}, {0, true}, {0, false}}));
  EXPECT_EQ(Evaluator().Seen, std::vector<TSeen>(3, TSeen{TCVLTableOperation::toInsertRow, u"Orders"}));
  EXPECT_EQ(orders.GetRowCount(), 3);
  EXPECT_EQ(Evaluator().GetContext(), nullptr);
  EXPECT_EQ(Evaluator().GetValueStackCount(), 0);
}

TEST_F(RowWork, ATriggerReadingTheOldRowOfAnInsertRaisesAndEveryContextComesBack) {
  CreateTable(u"Orders");
  TCVLTableManager& orders = Open(u"Orders");
  // Inserted before the trigger exists, so this run is not noted and the update below has a row to
  // work on.
  const int32_t number = Insert(orders, 7);
  // The table is closed before the trigger is created and opened again afterwards, so the new
  // manager works with it. The reference orders is not used past this line.
  orders.Close(false, true, true);
  CreateTrigger(u"Old", kTriggerBefore, kTriggerAll, u"OldRow.Amount > 0");
  TCVLTableManager& watched = Open(u"Orders");

  // An update has an old row: the condition reads it.
  Change(watched, number, 8);
  EXPECT_EQ(Evaluator().Runs, (TRuns{{1, true}}));

  // An insert has none: the error goes to the caller, logged as the
  // trigger's, inside an outer evaluation that keeps its own context.
  TCVLEvaluatorContext outer;
  // These values differ from what an insert's condition runs with, so a context that was
  // overwritten or not put back would show in the checks below.
  outer.SetDatabaseManager(Sales);
  outer.SetEvaluationState(TCVLEvaluationState::esStepInto);
  outer.SetOperationType(TCVLTableOperation::toVerifyRow);
  TCVLEvaluatorContextGuard bracket(Evaluator(), outer);
  TCVLEvaluatorContext* installed = Evaluator().GetContext();
  ExpectEngineError(
      [&] { Insert(watched, 9); }, 1011,
      u"An error occurred with the row OldRow (The row value cannot be referenced in an INSERT operation)");
  // The address is compared, not just the contents: the same context object must be back in place.
  // It is an ASSERT because the lines after it read through that pointer.
  ASSERT_EQ(Evaluator().GetContext(), installed);
  EXPECT_EQ(installed->GetEvaluationState(), TCVLEvaluationState::esStepInto);
  EXPECT_EQ(installed->GetOperationType(), TCVLTableOperation::toVerifyRow);
  EXPECT_EQ(installed->GetCurrentTable(), nullptr);
  EXPECT_EQ(Evaluator().GetValueStackCount(), 0);
  EXPECT_EQ(watched.GetRowCount(), 1) << "the row is not inserted";
  EXPECT_TRUE(Logged(kExecuteTriggerFunction, 1011));
  // Ended by hand so that the delete runs without an outer context and the last check can expect
  // none to be installed.
  bracket.End();

  // A delete has an old row again.
  Change(watched, number, std::nullopt);
  EXPECT_EQ(Evaluator().Runs, (TRuns{{1, true}, {2, true}}));
  EXPECT_EQ(watched.GetRowCount(), 0);
  EXPECT_EQ(Evaluator().GetContext(), nullptr);
}

// An amount of 10 gives Twice = 20, within the check's limit, and Large = 10000000. An amount of
// 60 gives Twice = 120, which the check refuses; it reads a generated column, so the generated
// values must be in place before the checks run.
TEST_F(RowWork, GeneratedAndCheckExpressionsRunOverTheRowAndAFailureInsertsNothing) {
  CreateTable(u"Items", [](TCVLBaseTable& Table) {
    TCVLColumns& columns = Table.GetColumns();
    TCVLColumn& twice = columns.AddColumn(u"Twice", kTypeInteger);
    twice.SetGenerated(true);
    twice.GetGenerateExpr()->SetExpression(u"Amount * 2");
    TCVLColumn& large = columns.AddColumn(u"Large", kTypeInteger);
    large.SetGenerated(true);
    large.GetGenerateExpr()->SetExpression(u"Amount * 1000000");
    std::unique_ptr<TCVLConstraint> check =
        Table.GetConstraints().NewConstraint(u"Small", kConstraintTypeCheck);
    check->GetCheckExpr()->SetExpression(u"Twice < 100");
    // The constraints take over ownership of the check here.
    Table.GetConstraints().Add(check.release());
  });
  TCVLTableManager& items = Open(u"Items");
  const int32_t number = Insert(items, 10);
  EXPECT_EQ(IntegerAt(items, number, 2), 20);
  EXPECT_EQ(IntegerAt(items, number, 3), 10000000);
  // Three evaluations for one insert: the two generated columns and the check.
  EXPECT_EQ(Evaluator().Seen, std::vector<TSeen>(3, TSeen{TCVLTableOperation::toInsertRow, u"Items"}));

  ExpectEngineError([&] { Insert(items, 60); }, 1004,
                    u"The check constraint Small for the table Items has been violated (Check expression "
                    u"evaluated to False)");
  // 3000 * 1000000 is 3000000000, more than the 2147483647 an INTEGER can hold.
  const ECVLException range = CatchCVL([&] { Insert(items, 3000); });
  EXPECT_NE(range.GetErrorCode(), 0) << "a generated column out of its type's range";
  EXPECT_EQ(items.GetRowCount(), 1);
  EXPECT_EQ(Evaluator().GetContext(), nullptr);
}

// A column token without a source token belongs to the context's current table, here Items. With
// one, the table is looked up by schema and name: "orders" finds Orders, so case does not matter,
// and an unknown table and an unknown schema both end in error 401.
TEST_F(RowWork, ATokensTableIsTheContextsCurrentTableOrTheOneItsSourceNames) {
  CreateTable(u"Orders");
  CreateTable(u"Items");
  TCVLCatalog& catalog = Sales->GetCatalog();
  // The expected tables come straight from the catalog, so the test compares pointers: GetTableRef
  // must give the catalog's own object, not an equal one.
  TCVLVirtualTable* orders = catalog.FindVirtualTable(nullptr, u"Orders", nullptr, true, false);
  TCVLVirtualTable* items = catalog.FindVirtualTable(nullptr, u"Items", nullptr, true, false);

  struct TCase {
    const char16_t* Schema;  // null: the column has no source token
    const char16_t* Table;
    TCVLVirtualTable* Found;
    int32_t Error;
  };
  TCVLEvaluatorContext context;
  context.SetDatabaseManager(Sales);
  context.SetCurrentTable(items);
  TCVLEvaluatorContextGuard bracket(Evaluator(), context);
  for (const TCase& c : {TCase{nullptr, u"", items, 0}, TCase{u"", u"Orders", orders, 0},
                         TCase{u"Default", u"orders", orders, 0}, TCase{u"", u"Missing", nullptr, 401},
                         TCase{u"Missing", u"Orders", nullptr, 401}}) {
    // Both tokens live for one pass of the loop; column points at table, so table must outlive the
    // call.
    TCVLExprToken table;
    table.SetTokenType(ttTABLEREF);
    table.SetName(c.Table);
    if (c.Schema != nullptr) table.SetSourceName(c.Schema);
    TCVLExprToken column;
    column.SetTokenType(ttCOLUMNREF);
    if (c.Schema != nullptr) column.SetSourceToken(&table);
    // Stays null when the call raises, which is what the two failing cases expect in Found.
    TCVLVirtualTable* found = nullptr;
    const ECVLException error = CatchCVL([&] { found = Evaluator().GetTableRef(&column); });
    EXPECT_EQ(error.GetErrorCode(), c.Error) << test::U8(error.GetMessage());
    EXPECT_EQ(found, c.Found) << test::U8(c.Table);
  }
}

// No evaluator factory is set here, unlike in the fixture above, so this shows what the local
// engine gives its sessions by itself.
TEST(LocalEngine, ItsSessionsRunTheLocalEvaluator) {
  test::TBasicLocalEngine<TCVLLocalEngineManager> local;
  std::unique_ptr<test::TTestLocalSession> session = local.AdminSession();
  EXPECT_NE(dynamic_cast<TCVLLocalExprEvaluator*>(session->GetEvaluator()), nullptr);
}

}  // namespace
}  // namespace cvl
