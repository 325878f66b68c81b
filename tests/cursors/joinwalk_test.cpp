// The values of FROM tables and the nested-loop walk of their joins: query
// texts compiled against a database, the tables opened through the
// evaluator, the join conditions placed as query filters on the joined
// tables' cursors, and the row combinations read through the column
// references of the select list, forward and backward.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::TScratchFolder;

/// A session whose evaluator makes cursor values, and its database Sales
/// with the tables A (ID, Name), B (ID, AID) and C (ID).
class JoinWalk : public ::testing::Test {
 protected:
  JoinWalk() {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", UTF8ToUTF16(Data.Path()), false);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    CreateTable(u"A", {u"ID", u"Name"}, {{1, 10}, {2, 20}, {3, 30}});
    CreateTable(u"B", {u"ID", u"AID"}, {{10, 1}, {11, 1}, {12, 3}});
    CreateTable(u"C", {u"ID"}, {{100}, {200}});
    Evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session->GetEvaluator());
    Context.SetDatabaseManager(Sales);
  }

  void CreateTable(const std::u16string& Name, const std::vector<std::u16string>& Columns,
                   const std::vector<std::vector<int32_t>>& Rows) {
    TCVLBaseTable* table = Sales->BeginCreateTable(Name);
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    for (const std::u16string& column : Columns) columns.AddColumn(column, kTypeInteger);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    Sales->EndCreateTable(*table);
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", Name, false), Name, false, false);
    for (const std::vector<int32_t>& values : Rows) {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
      cursor.InitializeRow(*row);
      for (size_t i = 0; i < values.size(); ++i)
        row->GetValues().GetItem(static_cast<int32_t>(i) + 1)->SetAsInteger(values[i]);
      row->GetValues().SetModified(true);
      ASSERT_TRUE(cursor.Insert(*row));
    }
  }

  /// The compiled query of Sql; its FROM tables opened as cursor values and
  /// every join condition placed as a query filter on its target's cursor.
  TCVLExprToken* Prepare(const std::u16string& Sql) {
    Statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    Statement->SetCatalog(&Sales->GetCatalog());
    Statement->SetExpression(Sql);
    Statement->Compile();
    TCVLExprToken* query = Statement->GetTokens();
    TCVLExprToken* from = query->GetArgumentTokens(kQueryFrom);
    for (int32_t t = 0; t < from->GetNumArguments(); ++t)
      Evaluator->EvaluateTableRef(from->GetArgumentTokens(t));
    for (int32_t t = 0; t < from->GetNumArguments(); ++t) {
      TCVLExprToken* table = from->GetArgumentTokens(t);
      TCVLExprToken* joins = table->GetArgumentTokens(kTableJoins);
      for (int32_t j = 0; joins != nullptr && j < joins->GetNumArguments(); ++j) {
        TCVLExprToken* join = joins->GetArgumentTokens(j);
        if (join->GetTokenOperator() == toCROSSJOIN) continue;
        TCVLLocalCursor& target = *Value(join->GetTargetToken()).GetCursor();
        join->SetFilterObject(target.CreateQueryFilter(join->GetArgumentTokens(kJoinCondition),
                                                       join->GetTargetToken(), 2.0, false, false, false,
                                                       false));
      }
    }
    return query;
  }

  TCVLCursorValue& Value(TCVLExprToken* Table) {
    auto* value = dynamic_cast<TCVLCursorValue*>(Evaluator->GetTokenValue(Table));
    EXPECT_NE(value, nullptr);
    return *value;
  }

  TCVLCursorValue& Driver(TCVLExprToken* Query) {
    return Value(Query->GetArgumentTokens(kQueryFrom)->GetArgumentTokens(0));
  }

  /// The select list's columns of the current combination, "-" for NULL.
  std::u16string Combination(TCVLExprToken* Query) {
    std::u16string text;
    TCVLExprToken* list = Query->GetArgumentTokens(kQuerySelectList);
    for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
      if (list->GetArgumentTokens(i)->GetHidden()) continue;
      TCVLExprToken* column = list->GetArgumentTokens(i)->GetArgumentTokens(0);
      TCVLValue* value = static_cast<TCVLReferenceValue*>(Evaluator->GetTokenValue(column))->GetValue();
      if (!text.empty()) text += u' ';
      text += value == nullptr || value->GetNull() ? u"-" : IntToString(value->GetAsInteger());
    }
    return text;
  }

  std::vector<std::u16string> Walk(TCVLExprToken* Query, bool Forward) {
    std::vector<std::u16string> rows;
    TCVLCursorValue& driver = Driver(Query);
    bool go = true;
    for (bool found = Forward ? driver.FirstRow(false, go) : driver.LastRow(false, go); found && go;
         found = Forward ? driver.NextRow(false, go) : driver.PriorRow(false, go))
      rows.push_back(Combination(Query));
    EXPECT_TRUE(go);
    return rows;
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  TScratchFolder Data;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLLocalExprEvaluator* Evaluator = nullptr;
  TCVLEvaluatorContext Context;
  std::unique_ptr<TCVLCatalogStatement> Statement;
};

TEST_F(JoinWalk, InnerOuterAndCrossJoinsYieldTheirCombinationsInOdometerOrder) {
  struct TCase {
    std::u16string Sql;
    std::vector<std::u16string> Rows;
  };
  const TCase cases[] = {
      {u"SELECT A.ID, B.ID FROM A INNER JOIN B ON A.ID = B.AID", {u"1 10", u"1 11", u"3 12"}},
      // A has no match for 2: the row comes once, B's columns NULL.
      {u"SELECT A.ID, B.ID FROM A LEFT OUTER JOIN B ON A.ID = B.AID", {u"1 10", u"1 11", u"2 -", u"3 12"}},
      {u"SELECT A.ID, C.ID FROM A, C", {u"1 100", u"1 200", u"2 100", u"2 200", u"3 100", u"3 200"}},
      // A drives both joins: the last one (C) cycles fastest.
      {u"SELECT A.ID, B.ID, C.ID FROM A INNER JOIN B ON A.ID = B.AID, C",
       {u"1 10 100", u"1 10 200", u"1 11 100", u"1 11 200", u"3 12 100", u"3 12 200"}},
      // A chain: B drives C, and only B's rows joined to C join A; A's
      // rows without such a row come once, with NULLs (B's cursor has
      // passed its last row 12 for A = 3).
      {u"SELECT A.ID, B.ID, C.ID FROM A LEFT OUTER JOIN B ON A.ID = B.AID INNER JOIN C ON C.ID = (B.ID - 10) "
       u"* 200",
       {u"1 11 200", u"2 - -", u"3 - -"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    TCVLEvaluatorContextGuard context(*Evaluator, Context);
    TCVLExprToken* query = Prepare(c.Sql);
    EXPECT_EQ(Walk(query, true), c.Rows);
    EXPECT_EQ(Walk(query, false), std::vector<std::u16string>(c.Rows.rbegin(), c.Rows.rend()));
    Statement.reset();
  }
}

TEST_F(JoinWalk, ACrossJoinPlacesNoFilterOnItsTarget) {
  TCVLEvaluatorContextGuard context(*Evaluator, Context);
  TCVLExprToken* query = Prepare(u"SELECT A.ID, C.ID FROM A, C");
  TCVLExprToken* join = query->GetArgumentTokens(kQueryFrom)
                            ->GetArgumentTokens(0)
                            ->GetArgumentTokens(kTableJoins)
                            ->GetArgumentTokens(0);
  TCVLCursorValue& c = Value(join->GetTargetToken());
  bool go = true;
  ASSERT_TRUE(Driver(query).FirstRow(false, go));
  EXPECT_FALSE(c.GetCursor()->GetFiltersInEffect());
  EXPECT_EQ(c.GetCursor()->GetTopLayer().FQueryFilters->GetCount(), 0);
}

TEST_F(JoinWalk, AColumnOfATableNotOpenRaises1000) {
  TCVLEvaluatorContextGuard context(*Evaluator, Context);
  Statement = std::make_unique<TCVLCatalogStatement>(nullptr);
  Statement->SetCatalog(&Sales->GetCatalog());
  Statement->SetExpression(u"SELECT ID\nFROM   A");
  Statement->Compile();
  TCVLExprToken* column =
      Statement->GetTokens()->GetArgumentTokens(kQuerySelectList)->GetArgumentTokens(0)->GetArgumentTokens(0);
  const ECVLException error =
      test::CatchCVL([&] { static_cast<TCVLReferenceValue*>(Evaluator->GetTokenValue(column))->GetValue(); });
  EXPECT_EQ(error.GetErrorCode(), 1000);
  EXPECT_EQ(
      error.GetErrorMsg(),
      u"An error occurred with the cursor A at line 2 and column 8 (An attempt was made to access a closed "
      u"cursor)");
}

}  // namespace
}  // namespace cvl
