// The catalog statements run from their SQL text, compiled against the
// database's catalog: the default names of unnamed keys, ALTER TABLE on a
// table with rows, a refused column drop, EMPTY TABLE, indexes, views,
// triggers and routines, and a failed catalog write that leaves the catalog
// as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalog.h"
#include "config/cvlcatalogexpr.h"
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "config/cvlviews.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlevaltokens.h"
#include "foundation/cvlguard.h"
#include "local/cvllocaldbmgr.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "support/cvltest.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::U8;
using TRows = std::vector<std::string>;

/// An administrator session of the local evaluator's engine with the
/// database Sales on disk, whose catalog writes can be made to fail.
class CatalogStatements : public ::testing::Test {
 protected:
  // Defines Sales in the session before opening it by name, then hands the opened manager to
  // Context, in which Execute runs the statements. The tests work on this one connection, held
  // under a shared lock.
  CatalogStatements() {
    Session = Local.AdminSession();
    Definition = &test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Local.Folder.Bytes("Sales")));
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    Context.SetDatabaseManager(Sales);
  }

  // The cast gives null when the session runs another kind of evaluator. Throwing there lets
  // callers use the result at once, without a check of their own.
  TCVLLocalExprEvaluator& Evaluator() {
    auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session->GetEvaluator());
    if (evaluator == nullptr) throw std::logic_error("the session runs no local evaluator");
    return *evaluator;
  }

  /// Text compiled against the catalog.
  std::unique_ptr<TCVLCatalogStatement> Prepare(const std::u16string& Text) {
    auto statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    // The catalog has to be set before Compile, which resolves the statement's table and column
    // names against it.
    statement->SetCatalog(&Sales->GetCatalog());
    statement->SetExpression(Text);
    statement->Compile();
    return statement;
  }
  /// Runs the prepared statement; the error it raised (code 0 for none).
  ECVLException Execute(TCVLCatalogStatement& Statement) {
    // Initializes the tokens, evaluates them and resets them, all inside CatchCVL, so a raised
    // error comes back as a value that the tests can compare.
    return CatchCVL([&] {
      TCVLLocalExprEvaluator& evaluator = Evaluator();
      TCVLEvaluatorContextGuard bracket(evaluator, Context);
      TCVLExprToken* tokens = Statement.GetTokens();
      evaluator.InitializeTokens(tokens);
      // Runs on leaving the lambda, also when EvaluateStatement throws. As it is declared after
      // bracket it is destroyed before it, so the tokens are reset while Context is still in
      // force.
      TCVLScopeExit reset([&] { evaluator.ResetTokens(tokens); });
      evaluator.EvaluateStatement(tokens);
    });
  }
  /// Prepares and runs Text; the error of either (code 0 for none).
  ECVLException Run(const std::u16string& Text) {
    // Stays null when Prepare raises, which is how the last line tells a failed compile from a
    // statement that can be executed.
    std::unique_ptr<TCVLCatalogStatement> statement;
    const ECVLException prepared = CatchCVL([&] { statement = Prepare(Text); });
    return statement ? Execute(*statement) : prepared;
  }
  // A failed ASSERT leaves only this function, not the test that called it, so the test goes on
  // after reporting the statement and its message.
  void Ok(const std::u16string& Text) {
    const ECVLException error = Run(Text);
    ASSERT_EQ(error.GetErrorCode(), 0) << U8(Text) << ": " << U8(error.GetMessage());
  }

  // Fetched anew on each call instead of being kept, because Reopen reads the catalog again.
  TCVLSchema& Schema() { return Sales->GetCatalog().GetDefaultSchema(); }
  // Null when the schema has no such table, as the cast keeps a null pointer null. Temporary
  // tables are not found here; they are listed in GetTemporaryTables().
  TCVLBaseTable* Table(const std::u16string& Name) {
    return static_cast<TCVLBaseTable*>(Schema().GetTables().FindByName(Name, false));
  }
  /// The names of the table's visible columns, in order.
  std::vector<std::string> Columns(const std::u16string& Name) {
    // The table must exist, since the result of Table is used unchecked.
    std::vector<std::string> names;
    const TCVLColumns& columns = Table(Name)->GetColumns();
    for (int32_t i = 0; i < columns.GetCount(); ++i)
      if (!columns.GetColumn(i)->GetHidden()) names.push_back(U8(columns.GetColumn(i)->GetName()));
    return names;
  }

  /// A row of Orders with the ID and the Amount.
  void Insert(int32_t ID, int32_t Amount) {
    // Writes through the table manager, not through an INSERT statement, so rows can be set up
    // independently of the statements under test. The table must have columns named ID and Amount.
    // Code is not set and reads back as NULL.
    auto& table = static_cast<TCVLTableManager&>(Sales->OpenTableManager(u"", u"Orders", false));
    std::unique_ptr<TCVLRowsetRow> row = table.CreateNewRow();
    TCVLRowsetRowValues values(kCharacterSetUnicode, table.GetColumns(), &table);
    values.SetRow(row.get());
    // The column is looked up by name and its position used as the index, so the code doesn't
    // depend on where the column stands in the table.
    values.GetItem(table.GetColumns().FindColumn(u"ID")->GetPosition())->SetAsInteger(ID);
    values.GetItem(table.GetColumns().FindColumn(u"Amount")->GetPosition())->SetAsInteger(Amount);
    int32_t number = 0, version = 0, counter = 0;
    ASSERT_TRUE(table.Insert(values, number, version, counter, false));
    table.Close(false, true, true);
  }
  /// The visible values of the live rows of the table, joined by ",".
  TRows Rows(const std::u16string& Name) {
    // Reads the stored rows through the table manager, in the order in which ForEachLiveRow visits
    // them.
    auto& table = static_cast<TCVLTableManager&>(Sales->OpenTableManager(u"", Name, false));
    TRows rows;
    test::ForEachLiveRow(table, [&](TCVLRowsetRowValues& Values) {
      std::string text;
      for (int32_t i = 0; i < Values.GetCount(); ++i) {
        if (table.GetColumns().GetColumn(i)->GetHidden()) continue;
        const TCVLValue& value = *Values.GetItem(i);
        // The comma goes in front of every value after the first: for ID 1, Amount 10 and no Code
        // the text grows from "1" to "1,10" to "1,10,NULL". Null is tested before the value is
        // read as text.
        text += (text.empty() ? "" : ",") + (value.GetNull() ? std::string("NULL") : U8(value.GetAsString()));
      }
      rows.push_back(text);
    });
    table.Close(false, true, true);
    return rows;
  }

  /// Reopens the database so that the catalog is read from its file.
  void Reopen() {
    // Sales remains the same object, so Context stays valid. Pointers to tables, indexes or
    // functions taken before the call must be looked up again afterwards, as the tests do.
    Sales->Close(true);
    Sales->Open(TCVLLockType::ltShared);
  }
  /// The number of error events logged with FunctionCode.
  int32_t LoggedErrors(int32_t FunctionCode) {
    // Counts over the session's log as read at this moment, so errors of earlier statements in the
    // same test are included in the number.
    int32_t count = 0;
    for (const test::TLogged& event : test::ReadLog(*Session))
      count += event.Category == kLogError && event.FunctionCode == FunctionCode;
    return count;
  }

  // Local takes ownership through the unique_ptr below; this pointer only lets the tests arm and
  // query the faults. It must be declared before Local, because members are initialized in the
  // order of their declaration.
  test::TSuffixFaultFileSystem* Faults = new test::TSuffixFaultFileSystem();
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local{std::unique_ptr<TCVLFileSystem>(Faults)};
  // Declared after Local so that it is destroyed first, while the engine it works on still exists.
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLDatabaseContainer* Definition = nullptr;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLEvaluatorContext Context;
};

// Rows of this table read as ID, Amount, Code. Its one constraint is the primary key on ID, which
// is the count the tests below start from.
constexpr char16_t kOrders[] =
    u"CREATE TABLE Orders (ID INTEGER NOT NULL, Amount INTEGER, Code VARCHAR(10), PRIMARY KEY (ID))";

// ---- Tables ---------------------------------------------------------------------------------------

TEST_F(CatalogStatements, UnnamedKeysGetTheDefaultNamesAndTheirIndexes) {
  Ok(u"CREATE TABLE Items (ID INTEGER, Code VARCHAR(10), Ref INTEGER, Note VARCHAR(20) DESCRIPTION 'free', "
     u"PRIMARY KEY (ID), UNIQUE (Code), UNIQUE (Ref)) DESCRIPTION 'Stock'");
  // The same checks run twice: on the catalog the statement left in memory, then on the one read
  // back, which shows that names, descriptions and the links between keys and indexes survive the
  // file.
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "read from the file" : "as created");
    if (reopened) Reopen();
    TCVLBaseTable* items = Table(u"Items");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(U8(items->GetDescription()), "Stock");
    EXPECT_EQ(Columns(u"Items"), (std::vector<std::string>{"ID", "Code", "Ref", "Note"}));
    EXPECT_EQ(items->GetColumns().FindColumn(u"Code")->GetLength(), 10);
    EXPECT_EQ(U8(items->GetColumns().FindColumn(u"Note")->GetDescription()), "free");
    const TCVLConstraints& constraints = items->GetConstraints();
    ASSERT_EQ(constraints.GetCount(), 3) << "no system primary key beside the declared one";
    std::vector<std::string> uniques;
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
      const TCVLConstraint& constraint = *constraints.GetConstraint(i);
      const TCVLIndex* index = constraint.GetEnforcingIndex();
      ASSERT_NE(index, nullptr) << U8(constraint.GetName());
      // A key and its index are tied both ways: the constraint leads to the index, and the index
      // carries the constraint's name and its ID.
      EXPECT_EQ(index->GetName(), constraint.GetName());
      EXPECT_EQ(index->GetOwnerConstraintID(), constraint.GetID());
      if (constraint.GetConstraintType() == kConstraintTypePrimaryKey) {
        EXPECT_EQ(U8(constraint.GetName()), "PrimaryKey");
        EXPECT_EQ(index->GetIndexType(), 1);
      } else {
        EXPECT_EQ(constraint.GetConstraintType(), kConstraintTypeUnique);
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means that the name starts with the prefix.
        EXPECT_EQ(U8(constraint.GetName()).rfind("UniqueKey_", 0), 0U) << U8(constraint.GetName());
        EXPECT_EQ(index->GetIndexType(), 3);
        uniques.push_back(U8(constraint.GetName()));
      }
    }
    ASSERT_EQ(uniques.size(), 2U);
    // Only the prefix and the difference between the two names are required, not the rest of each
    // name.
    EXPECT_NE(uniques[0], uniques[1]);
  }
  // A temporary table is the session's alone: in no catalog file.
  Ok(u"CREATE TEMPORARY TABLE Scratch (A INTEGER, UNIQUE (A))");
  EXPECT_EQ(Table(u"Scratch"), nullptr);
  ASSERT_EQ(Schema().GetTemporaryTables().GetCount(), 1);
  EXPECT_EQ(U8(Schema().GetTemporaryTables().GetTable(0)->GetName()), "Scratch");
}

TEST_F(CatalogStatements, ForeignKeysFindTheirTargetKeyAndLikeCopiesPlainColumns) {
  // The identity and the default matter only further down, where LIKE must not carry them over to
  // the copy.
  Ok(u"CREATE TABLE Orders (ID INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 5), Amount INTEGER DEFAULT "
     u"1, "
     u"PRIMARY KEY (ID))");
  Ok(u"CREATE TABLE Lines (No INTEGER PRIMARY KEY, OrderID INTEGER REFERENCES Orders (ID) ON DELETE "
     u"RESTRICT)");
  const TCVLConstraint* key = Table(u"Lines")->GetConstraints().FindByName(u"ForeignKey_1", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetConstraintType(), kConstraintTypeForeignKey);
  EXPECT_EQ(key->GetEnforcingIndex()->GetIndexType(), 2);
  EXPECT_EQ(key->GetDeleteAction(), kActionRestrict);
  // Compares pointers: the foreign key must lead to the very constraint object of Orders. The
  // check after it covers the way back, where the primary key lists one source, the key of Lines.
  EXPECT_EQ(key->GetTargetTableConstraint(),
            Table(u"Orders")->GetConstraints().FindByName(u"PrimaryKey", false));
  EXPECT_EQ(
      Table(u"Orders")->GetConstraints().FindByName(u"PrimaryKey", false)->GetSourceConstraints()->GetCount(),
      1);
  EXPECT_EQ(Run(u"DROP TABLE Orders").GetErrorCode(), 201) << "Lines refers to it";
  // The catalog takes no cascading action: the table is not made.
  EXPECT_NE(
      Run(u"CREATE TABLE Other (OrderID INTEGER REFERENCES Orders (ID) ON DELETE CASCADE)").GetErrorCode(),
      0);
  EXPECT_EQ(Table(u"Other"), nullptr);

  Ok(u"CREATE TABLE Copy (Note VARCHAR(5), LIKE Orders)");
  // The copied columns follow Note, at the place where LIKE stands in the list.
  EXPECT_EQ(Columns(u"Copy"), (std::vector<std::string>{"Note", "ID", "Amount"}));
  const TCVLColumn& id = *Table(u"Copy")->GetColumns().FindColumn(u"ID");
  EXPECT_FALSE(id.GetIdentity());
  EXPECT_FALSE(id.GetReadOnly());
  EXPECT_FALSE(Table(u"Copy")->GetColumns().FindColumn(u"Amount")->GetDefaulted());
  // A copied column gets an ID of its own, so the two tables share no column identity.
  EXPECT_NE(Table(u"Copy")->GetColumns().FindColumn(u"ID")->GetID(),
            Table(u"Orders")->GetColumns().FindColumn(u"ID")->GetID());
}

TEST_F(CatalogStatements, AlterTableKeepsTheRowsAndEmptyTableLeavesNone) {
  Ok(kOrders);
  Insert(1, 10);
  Insert(2, 20);
  // One statement adds, renames and drops, so the rows have to be carried over to the new layout
  // in a single step.
  Ok(u"ALTER TABLE Orders ADD Note VARCHAR(20) DEFAULT 'none', RENAME Amount TO Total, DROP Code");
  EXPECT_EQ(Columns(u"Orders"), (std::vector<std::string>{"ID", "Total", "Note"}));
  // The default is not applied to rows that already exist: Note is NULL in both, while the amounts
  // are kept under the new name Total.
  EXPECT_EQ(Rows(u"Orders"), (TRows{"1,10,NULL", "2,20,NULL"}));
  // Positions count from 1 and the actions apply in the order written. From ID, Total, Note the
  // ADD gives Code, ID, Total, Note, and the move then gives Code, Note, ID, Total.
  Ok(u"ALTER TABLE Orders ADD Code INTEGER AT 1, ALTER Note MOVE TO 2");
  EXPECT_EQ(Columns(u"Orders"), (std::vector<std::string>{"Code", "Note", "ID", "Total"}));
  Reopen();
  EXPECT_EQ(Rows(u"Orders"), (TRows{"NULL,NULL,1,10", "NULL,NULL,2,20"}));
  EXPECT_TRUE(Schema().GetTemporaryTables().GetCount() == 0) << "the maintenance copy is gone";

  // Without its declared primary key the table gets the system one back.
  Ok(u"ALTER TABLE Orders DROP CONSTRAINT PrimaryKey");
  // The count stays at 1 because a hidden constraint takes the place of the dropped key.
  ASSERT_EQ(Table(u"Orders")->GetConstraints().GetCount(), 1);
  EXPECT_TRUE(Table(u"Orders")->GetConstraints().GetConstraint(0)->GetHidden());
  Ok(u"ALTER TABLE Orders ADD PRIMARY KEY (ID)");
  // Again 1: the declared key replaces the hidden one instead of standing beside it.
  ASSERT_EQ(Table(u"Orders")->GetConstraints().GetCount(), 1);
  EXPECT_EQ(U8(Table(u"Orders")->GetConstraints().GetConstraint(0)->GetName()), "PrimaryKey");
  EXPECT_EQ(Rows(u"Orders"), (TRows{"NULL,NULL,1,10", "NULL,NULL,2,20"}));

  Ok(u"EMPTY TABLE Orders");
  EXPECT_TRUE(Rows(u"Orders").empty());
  Reopen();
  EXPECT_TRUE(Rows(u"Orders").empty());
  ASSERT_NE(Table(u"Orders"), nullptr);
}

TEST_F(CatalogStatements, RefusedAlterationsLeaveTheTableAsItWas) {
  Ok(kOrders);
  Ok(u"CREATE INDEX ByCode ON Orders (Code)");
  Insert(1, 10);
  struct TCase {
    const char16_t* Text;
    int32_t Error;
  };
  // 201 stands for an object still in use, 400 for a name already taken and 401 for a name not
  // found. In the last case the ADD is valid by itself, so the test shows that one bad action
  // refuses the whole statement.
  for (const TCase& c : {TCase{u"ALTER TABLE Orders DROP Code", 201},  // the index uses it
                         TCase{u"ALTER TABLE Orders DROP ID", 201},    // the primary key uses it
                         TCase{u"ALTER TABLE Orders ADD Amount INTEGER", 400},
                         TCase{u"ALTER TABLE Orders ADD Note INTEGER, DROP Missing", 401}}) {
    SCOPED_TRACE(U8(c.Text));
    // Taken anew before each case, so that the comparison covers just the statement of this case.
    const uint32_t checkSum = Table(u"Orders")->GetCheckSum();
    EXPECT_EQ(Run(c.Text).GetErrorCode(), c.Error);
    EXPECT_EQ(Columns(u"Orders"), (std::vector<std::string>{"ID", "Amount", "Code"}));
    EXPECT_EQ(Table(u"Orders")->GetCheckSum(), checkSum);
    EXPECT_EQ(Schema().GetTemporaryTables().GetCount(), 0);
    EXPECT_FALSE(Sales->GetCatalogManager().GetUpdating());
    EXPECT_EQ(Rows(u"Orders"), (TRows{"1,10,NULL"}));
  }
  // One logged error for each of the four refused statements.
  EXPECT_EQ(LoggedErrors(TCVLLocalExprEvaluator::kAlterTableFunction), 4);

  // A new key is checked against the rows there are.
  Insert(2, 10);
  // Both rows hold Amount 10, so a unique key on Amount alone can't be met. The one constraint
  // left is the primary key.
  EXPECT_NE(Run(u"ALTER TABLE Orders ADD UNIQUE (Amount)").GetErrorCode(), 0);
  EXPECT_EQ(Table(u"Orders")->GetConstraints().GetCount(), 1);
  EXPECT_EQ(Rows(u"Orders"), (TRows{"1,10,NULL", "2,10,NULL"}));
  // The pairs (1, 10) and (2, 10) differ in their ID, so this key is accepted and joins the
  // primary key.
  Ok(u"ALTER TABLE Orders ADD UNIQUE (ID, Amount)");
  EXPECT_EQ(Table(u"Orders")->GetConstraints().GetCount(), 2);
}

// ---- Indexes and views ---------------------------------------------------------------------------

TEST_F(CatalogStatements, IndexesAreCreatedRenamedAndDropped) {
  Ok(kOrders);
  Insert(1, 30);
  Insert(2, 10);
  Ok(u"CREATE INDEX ByAmount ON Orders (Amount DESC) DESCRIPTION 'largest first'");
  const TCVLIndex* index = Table(u"Orders")->GetIndexes().FindByName(u"ByAmount", false);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetIndexType(), 0);
  EXPECT_TRUE(index->GetColumns().GetIndexColumn(0)->GetDescending());
  EXPECT_EQ(U8(index->GetDescription()), "largest first");
  // The new column list replaces the old one as a whole: the single descending Amount becomes
  // Amount ascending followed by ID descending.
  Ok(u"ALTER INDEX ByAmount ON Orders (Amount ASC, ID DESC)");
  // Looked up again, since the pointer from before the ALTER may not be the index the catalog
  // holds now.
  index = Table(u"Orders")->GetIndexes().FindByName(u"ByAmount", false);
  ASSERT_EQ(index->GetColumns().GetCount(), 2);
  EXPECT_FALSE(index->GetColumns().GetIndexColumn(0)->GetDescending());
  EXPECT_TRUE(index->GetColumns().GetIndexColumn(1)->GetDescending());
  Ok(u"CREATE TEXT INDEX Words ON Orders (Code) INDEXED WORD LENGTH 20");
  const TCVLIndex* words = Table(u"Orders")->GetIndexes().FindByName(u"Words", false);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->GetIndexType(), 4);
  EXPECT_EQ(words->GetTextWordLength(), 20);
  Ok(u"RENAME INDEX ByAmount ON Orders TO Largest");
  // Reopening before the checks makes them look at the stored name, not just at the one in memory.
  Reopen();
  EXPECT_EQ(Table(u"Orders")->GetIndexes().FindByName(u"ByAmount", false), nullptr);
  ASSERT_NE(Table(u"Orders")->GetIndexes().FindByName(u"Largest", false), nullptr);
  Ok(u"DROP INDEX Largest FROM Orders");
  EXPECT_EQ(Table(u"Orders")->GetIndexes().FindByName(u"Largest", false), nullptr);
  EXPECT_EQ(Run(u"DROP INDEX Largest FROM Orders").GetErrorCode(), 401);
  EXPECT_EQ(Rows(u"Orders"), (TRows{"1,30,NULL", "2,10,NULL"}));
}

TEST_F(CatalogStatements, AViewIsCreatedFromItsQueryAndRead) {
  Ok(kOrders);
  Insert(1, 30);
  Insert(2, 10);
  Ok(u"CREATE VIEW Amounts AS SELECT ID, Amount FROM Orders WITH CHECK OPTION DESCRIPTION 'all'");
  TCVLView* view = static_cast<TCVLView*>(Schema().GetViews().FindByName(u"Amounts", false));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->GetUpdateable());
  EXPECT_TRUE(view->GetWithCheck());
  EXPECT_EQ(U8(view->GetDescription()), "all");
  // A query reads the view's columns, not the table's.
  EXPECT_EQ(CatchCVL([&] { Prepare(u"SELECT Amount FROM Amounts WHERE ID > 1"); }).GetErrorCode(), 0);
  // Code is a column of Orders but not of the view, so the query fails while being compiled;
  // neither of the two queries is executed.
  EXPECT_NE(CatchCVL([&] { Prepare(u"SELECT Code FROM Amounts"); }).GetErrorCode(), 0);
  Ok(u"RENAME VIEW Amounts TO AllAmounts");
  Ok(u"DROP VIEW AllAmounts");
  EXPECT_EQ(Schema().GetViews().GetCount(), 0);
}

// ---- Triggers and routines -------------------------------------------------------------------------

TEST_F(CatalogStatements, ATriggerIsCompiledBeforeItIsKept) {
  Ok(kOrders);
  // Prepared while its condition's column was there: the trigger that
  // could no longer run is refused when the statement runs.
  std::unique_ptr<TCVLCatalogStatement> stale =
      Prepare(u"CREATE TRIGGER Checked BEFORE UPDATE ON Orders WHEN NEWROW.Code > '' BEGIN END");
  // Allowed although the trigger's condition uses Code, because the trigger is only prepared and
  // not yet in the catalog.
  Ok(u"ALTER TABLE Orders DROP Code");
  EXPECT_NE(Execute(*stale).GetErrorCode(), 0);
  EXPECT_EQ(Table(u"Orders")->GetTriggers().GetCount(), 0);
  EXPECT_FALSE(Sales->GetCatalogManager().GetUpdating());
  EXPECT_EQ(LoggedErrors(TCVLLocalExprEvaluator::kCreateTriggerFunction), 1);

  // The same name can be used again, as the refused statement left no trigger behind.
  Ok(u"CREATE TRIGGER Checked BEFORE UPDATE OF Amount ON Orders WHEN NEWROW.Amount > 0 BEGIN END "
     u"DESCRIPTION 'positive'");
  EXPECT_NE(Table(u"Orders")->GetTriggers().GetTrigger(0)->GetConditionExpr().GetTokens(), nullptr);
  Reopen();
  TCVLTriggers& triggers = Table(u"Orders")->GetTriggers();
  ASSERT_EQ(triggers.GetCount(), 1);
  const TCVLTrigger& trigger = *triggers.GetTrigger(0);
  EXPECT_EQ(trigger.GetActionTime(), kTriggerBefore);
  EXPECT_EQ(trigger.GetActionType(), kTriggerUpdate);
  EXPECT_EQ(trigger.GetTriggerColumns().GetCount(), 1);
  EXPECT_EQ(U8(trigger.GetConditionExpr().GetExpression()).rfind("NEWROW.Amount > 0", 0), 0U);
  EXPECT_EQ(U8(trigger.GetDescription()), "positive");
  Ok(u"RENAME TRIGGER Checked ON Orders TO Positive");
  Ok(u"DROP TRIGGER Positive FROM Orders");
  EXPECT_EQ(Table(u"Orders")->GetTriggers().GetCount(), 0);
}

/// Runs the function's compiled body with no arguments; its result as text.
std::string RunFunction(TCVLLocalExprEvaluator& Evaluator, TCVLEvaluatorContext& Context,
                        TCVLFunction& Function) {
  TCVLExprToken* tokens = Function.GetDefinition().GetTokens();
  // EXPECT instead of ASSERT, which needs a function returning void; the explicit return below
  // then stops the run.
  EXPECT_NE(tokens, nullptr);
  if (tokens == nullptr) return {};
  TCVLEvaluatorContextGuard bracket(Evaluator, Context);
  // Registered before Initialize, so the tokens are reset even when that call throws. The result's
  // text is built before this runs, as a return value is evaluated before local objects are
  // destroyed.
  TCVLScopeExit release([&] { Evaluator.Reset(tokens); });
  Evaluator.Initialize(tokens);
  Evaluator.EvaluateRoutine(tokens);
  // The result is held by the first argument under the routine's kRoutineReturns argument.
  const TCVLExprToken* result = evaluator::ArgumentOf(evaluator::ArgumentOf(tokens, kRoutineReturns), 0);
  const TCVLValue* value = result != nullptr ? result->GetValue() : nullptr;
  return value == nullptr || value->GetNull() ? "NULL" : U8(value->GetAsString());
}

TEST_F(CatalogStatements, AFunctionMayCallItselfAndAlterAndDropReachItsCallers) {
  // The recursive branch is not taken: the call resolves at CREATE.
  Ok(u"CREATE FUNCTION Depth(IN N INTEGER) RETURNS INTEGER BEGIN IF N > 100 THEN RETURN Depth(N - 1); "
     u"END IF; RETURN 7; END DESCRIPTION 'self'");
  TCVLFunction* function = Schema().GetFunctions().FindByName(u"Depth", false);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(U8(function->GetDescription()), "self");
  EXPECT_EQ(function->GetParams().GetCount(), 1);
  // No value is passed for N, so the condition N > 100 does not hold and the body falls through to
  // RETURN 7.
  EXPECT_EQ(RunFunction(Evaluator(), Context, *function), "7");

  Ok(u"ALTER FUNCTION Depth(IN N INTEGER) RETURNS INTEGER BEGIN RETURN 8; END");
  Reopen();
  function = Schema().GetFunctions().FindByName(u"Depth", false);
  ASSERT_NE(function, nullptr);
  // RunFunction needs compiled tokens, so the definition read from the file is compiled first.
  function->Compile();
  EXPECT_EQ(RunFunction(Evaluator(), Context, *function), "8");

  // A body that does not compile leaves no function behind.
  EXPECT_NE(Run(u"CREATE FUNCTION Broken() RETURNS INTEGER BEGIN RETURN Missing(1); END").GetErrorCode(), 0);
  EXPECT_EQ(Schema().GetFunctions().FindByName(u"Broken", false), nullptr);
  Reopen();
  EXPECT_EQ(Schema().GetFunctions().FindByName(u"Broken", false), nullptr);

  Ok(u"CREATE PROCEDURE Caller() BEGIN DECLARE X INTEGER; SET X = Depth(1); END");
  EXPECT_EQ(Run(u"DROP FUNCTION Depth").GetErrorCode(), 201) << "the procedure still calls it";
  // The caller has to go first; only then is Depth free to be dropped.
  Ok(u"DROP PROCEDURE Caller");
  Ok(u"DROP FUNCTION Depth");
  const ECVLException gone = Run(u"CREATE PROCEDURE Caller() BEGIN DECLARE X INTEGER; SET X = Depth(1); END");
  EXPECT_EQ(gone.GetErrorCode(), 700);
  EXPECT_NE(U8(gone.GetMessage()).find("Depth"), std::string::npos) << U8(gone.GetMessage());
}

// ---- Failed catalog writes ------------------------------------------------------------------------

TEST_F(CatalogStatements, AFailedCatalogWriteLeavesTheCatalogAsItWas) {
  Ok(kOrders);
  using E = TCVLLocalExprEvaluator;
  struct TCase {
    const char16_t* Text;
    int32_t Function;
    // A function, not a stored result, because it is asked twice, in memory and after Reopen, and
    // must look the object up anew each time.
    std::function<bool()> Exists;
  };
  const TCase cases[] = {
      {u"CREATE TABLE Lines (ID INTEGER, UNIQUE (ID))", E::kCreateTableFunction,
       [&] { return Table(u"Lines") != nullptr; }},
      {u"ALTER TABLE Orders ADD Note VARCHAR(20)", E::kAlterTableFunction,
       [&] { return Table(u"Orders")->GetColumns().FindColumn(u"Note") != nullptr; }},
      {u"CREATE INDEX ByAmount ON Orders (Amount)", E::kCreateIndexFunction,
       [&] { return Table(u"Orders")->GetIndexes().FindByName(u"ByAmount", false) != nullptr; }},
      {u"CREATE VIEW Amounts AS SELECT Amount FROM Orders", E::kCreateViewFunction,
       [&] { return Schema().GetViews().FindByName(u"Amounts", false) != nullptr; }},
      {u"CREATE TRIGGER Noted AFTER INSERT ON Orders BEGIN END", E::kCreateTriggerFunction,
       [&] { return Table(u"Orders")->GetTriggers().GetCount() > 0; }},
      {u"CREATE FUNCTION One() RETURNS INTEGER BEGIN RETURN 1; END", E::kCreateFunctionFunction,
       [&] { return Schema().GetFunctions().FindByName(u"One", false) != nullptr; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    // Armed again for each case, directly before the statement, so that the catalog write of
    // kOrders above is not affected.
    Faults->FailFirstWriteTo(".CVLCat.Tmp");
    EXPECT_NE(Run(c.Text).GetErrorCode(), 0);
    // Shows that the failure was really reached; without it, an error raised earlier, say in
    // compiling the text, would pass for a failed write.
    EXPECT_TRUE(Faults->GetFired());
    EXPECT_FALSE(Sales->GetCatalogManager().GetUpdating());
    EXPECT_FALSE(c.Exists());
    // Each case has a function code of its own, so the count is 1 although the log keeps the
    // errors of the cases before.
    EXPECT_EQ(LoggedErrors(c.Function), 1);
    Reopen();
    // The check before Reopen covers the catalog in memory, this one the catalog file. Since
    // nothing is kept, the next case starts from Orders as it was created.
    EXPECT_FALSE(c.Exists());
  }
}

}  // namespace
}  // namespace cvl
