// The insert, update and delete managers over a local session's database:
// each case compiles one statement against the database's catalog (the
// table made through catalog calls), executes it through its manager and
// reads the table back through a cursor of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcolumns.h"
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvldeletemgr.h"
#include "cursors/cvlinsertmgr.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "cursors/cvlupdatemgr.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"
#include "tables/cvltablemgr.h"

namespace cvl {
namespace {

const std::string kRule(80, '=');

/// A session whose evaluator makes cursor values, its in-memory database
/// Sales and the table People: ID (identity), Code (primary key), Age
/// (indexed), Active, Paid.
class RowChanges : public ::testing::Test {
 protected:
  /// Sales in the folder Path, or in memory when Path is empty.
  explicit RowChanges(const std::u16string& Path = u"") {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", Path, Path.empty());
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    Context.SetDatabaseManager(Sales);
    TCVLBaseTable* table = Sales->BeginCreateTable(u"People");
    table->CreateSystemColumns();
    TCVLColumns& columns = table->GetColumns();
    columns.AddColumn(u"ID", kTypeInteger).SetIdentity(true);
    TCVLColumn& code = columns.AddColumn(u"Code", kTypeInteger);
    TCVLColumn& age = columns.AddColumn(u"Age", kTypeInteger);
    columns.AddColumn(u"Active", kTypeBoolean);
    columns.AddColumn(u"Paid", kTypeBoolean);
    for (int32_t i = 0; i < columns.GetCount(); ++i) columns.GetColumn(i)->SetID(i + 1);
    columns.SetupColumnInformation();
    std::unique_ptr<TCVLConstraint> key =
        table->GetConstraints().NewConstraint(u"People_PK", kConstraintTypePrimaryKey);
    key->GetConstraintColumns()->AddConstraintColumn(&code);
    table->GetConstraints().Add(key.get());
    std::unique_ptr<TCVLIndex> primary = table->GetIndexes().NewIndex(u"People_PK", kIndexTypePrimaryKey);
    primary->GetColumns().AddIndexColumn(&code, false);
    primary->SetOwnerConstraintID(key->GetID());
    table->GetIndexes().Add(primary.get());
    key.release()->SetEnforcingIndex(primary.release());
    std::unique_ptr<TCVLIndex> byAge = table->GetIndexes().NewIndex(u"People_Age", kIndexTypeOrdinary);
    byAge->GetColumns().AddIndexColumn(&age, false);
    table->GetIndexes().Add(byAge.release());
    Sales->EndCreateTable(*table);
  }

  TCVLLocalExprEvaluator& Evaluator() const {
    auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session->GetEvaluator());
    if (evaluator == nullptr) throw std::logic_error("the session runs no local evaluator");
    return *evaluator;
  }

  /// The statement compiled against Sales' catalog.
  std::unique_ptr<TCVLCatalogStatement> Compile(const std::u16string& Sql) {
    auto statement = std::make_unique<TCVLCatalogStatement>(nullptr);
    statement->SetCatalog(&Sales->GetCatalog());
    statement->SetExpression(Sql);
    statement->Compile();
    return statement;
  }

  /// A prepared manager of the compiled statement, made in the database's
  /// context, asking for the plan.
  template <typename TManager>
  std::unique_ptr<TManager> Manager(TCVLCatalogStatement& Statement) {
    TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
    auto manager = std::make_unique<TManager>(&Evaluator(), Statement.GetTokens());
    manager->SetWantExecutionPlan(true);
    manager->Prepare();
    return manager;
  }

  /// Sql compiled, prepared and executed by its manager; the manager's
  /// affected row count.
  template <typename TManager>
  int32_t Run(const std::u16string& Sql) {
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(Sql);
    std::unique_ptr<TManager> manager = Manager<TManager>(*statement);
    EXPECT_TRUE(manager->Execute()) << UTF16ToUTF8(Sql);
    return manager->GetAffectedRowCount();
  }

  /// Rows of People with Code from 1 to Count, Age Code * 10, Active for
  /// odd codes, Paid for codes divisible by 3.
  void Fill(int32_t Count) {
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"People", false), u"People", false, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    for (int32_t code = 1; code <= Count; ++code) {
      cursor.InitializeRow(*row);
      TCVLRowValues& values = row->GetValues();
      values.GetItem(2)->SetAsInteger(code);
      values.GetItem(3)->SetAsInteger(code * 10);
      values.GetItem(4)->SetAsBoolean(code % 2 == 1);
      values.GetItem(5)->SetAsBoolean(code % 3 == 0);
      values.SetModified(true);
      ASSERT_TRUE(cursor.Insert(*row));
    }
  }

  /// Every row of People as "Code:Age" (NULL as "-"), by code.
  std::vector<std::string> Rows() {
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"People", false), u"People", true, false);
    std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
    std::vector<std::pair<int32_t, std::string>> rows;
    for (cursor.First(); !cursor.GetEOF(); cursor.Next()) {
      cursor.GetCurrentRow(*row, false);
      const TCVLRowValues& values = row->GetValues();
      const TCVLValue& code = *values.GetItem(2);
      const TCVLValue& age = *values.GetItem(3);
      rows.emplace_back(code.GetNull() ? 0 : code.GetAsInteger(),
                        (code.GetNull() ? std::string("-") : std::to_string(code.GetAsInteger())) + ":" +
                            (age.GetNull() ? std::string("-") : std::to_string(age.GetAsInteger())));
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> texts;
    for (const auto& [code, text] : rows) texts.push_back(text);
    return texts;
  }

  /// The codes whose age is Age.
  std::vector<std::string> CodesAged(int32_t Age) {
    std::vector<std::string> codes;
    const std::string suffix = ":" + std::to_string(Age);
    for (const std::string& row : Rows())
      if (row.size() > suffix.size() && row.compare(row.size() - suffix.size(), suffix.size(), suffix) == 0)
        codes.push_back(row.substr(0, row.size() - suffix.size()));
    return codes;
  }

  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLEvaluatorContext Context;
};

TEST_F(RowChanges, InsertValuesInsertsEveryRowAndEndsThePlanWithItsFooter) {
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"INSERT INTO People (Code, Age) VALUES (1, 10), (2, 2 * 10)");
  std::unique_ptr<TCVLInsertManager> manager = Manager<TCVLInsertManager>(*statement);
  EXPECT_TRUE(manager->Execute());
  EXPECT_EQ(manager->GetAffectedRowCount(), 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10", "2:20"}));
  const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
  EXPECT_EQ(plan.rfind(kRule + "\r\nSQL Insert (Executed by Corvalith 2.31 Build 11)\r\n", 0), 0u) << plan;
  // The target's rows before the insert.
  EXPECT_NE(plan.find("\r\nTarget Table\r\n------------\r\n\r\nPeople: 0 rows\r\n\r\n" + kRule +
                      "\r\n2 row(s) "
                      "inserted in "),
            std::string::npos)
      << plan;
  const size_t footer = plan.rfind("\r\n2 row(s) inserted in ");
  ASSERT_NE(footer, std::string::npos);
  const size_t secs = plan.find(" secs\r\n" + kRule + "\r\n", footer);
  EXPECT_EQ(secs + 7 + kRule.size() + 2, plan.size()) << plan;

  // A second execution inserts again, and a primary key refuses the rows.
  EXPECT_THROW(manager->Execute(), ECVLException);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10", "2:20"}));
}

TEST_F(RowChanges, AnOutputParameterReceivesTheIdentityOfEachInsertedRow) {
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"INSERT INTO People (ID, Code) VALUES (?, ?)");
  std::unique_ptr<TCVLInsertManager> manager = Manager<TCVLInsertManager>(*statement);
  ASSERT_TRUE(manager->HasParams());
  TCVLExprToken* params = statement->GetTokens()->GetArgumentTokens(kDmlQuery)->GetArgumentTokens(kQueryHead);
  ASSERT_EQ(params->GetNumArguments(), 2);
  std::vector<int32_t> identities;
  for (int32_t code = 5; code <= 6; ++code) {
    TCVLEvaluatorContextGuard bracket(Evaluator(), Context);
    TCVLValue& id = *Evaluator().GetTokenValue(params->GetArgumentTokens(0));
    id.SetAsNull(true);
    Evaluator().GetTokenValue(params->GetArgumentTokens(1))->SetAsInteger(code);
    ASSERT_TRUE(manager->Execute());
    ASSERT_FALSE(id.GetNull());
    identities.push_back(id.GetAsInteger());
  }
  EXPECT_GT(identities[0], 0);
  EXPECT_EQ(identities[1], identities[0] + 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"5:-", "6:-"}));
}

TEST_F(RowChanges, InsertFromAQueryInsertsItsRows) {
  EXPECT_EQ(Run<TCVLInsertManager>(u"INSERT INTO People (Code, Age) SELECT 7, 70 UNION ALL SELECT 8, 80"), 2);
  EXPECT_EQ(Run<TCVLInsertManager>(u"INSERT INTO People (Age, Code) SELECT 90, 9"), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7:70", "8:80", "9:90"}));
}

// A query over the target itself reads the rows as they were when it ran
// (the inserted rows would meet its condition again), and its columns go
// into the target's by position: also from a live result whose columns
// are the table's in another order.
TEST_F(RowChanges, InsertFromAQueryOverATableTakesItsRowsAsTheyWereWhenItRan) {
  Fill(3);
  EXPECT_EQ(Run<TCVLInsertManager>(u"INSERT INTO People (Code, Age) SELECT Code + 100, Age + 1 FROM People "
                                   u"WHERE Age >= 20"),
            2);
  EXPECT_EQ(
      Run<TCVLInsertManager>(u"INSERT INTO People (Age, Code) SELECT Code, Age FROM People WHERE Code = 1"),
      1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10", "2:20", "3:30", "10:1", "102:21", "103:31"}));
}

TEST_F(RowChanges, DeleteWithoutWhereDeletesEveryRowAndReportsTheFormerCount) {
  Fill(25);
  EXPECT_EQ(Run<TCVLDeleteManager>(u"DELETE FROM People"), 25);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Run<TCVLDeleteManager>(u"DELETE FROM People"), 0);
}

// A condition on the target's indexed column selects the rows through a
// query filter on the target's cursor, before any row is read.
TEST_F(RowChanges, AWhereOnTheTargetIsAQueryFilterOnItsCursor) {
  Fill(10);
  struct TCase {
    const char16_t* Sql;
    int32_t Affected;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {u"UPDATE People SET Age = Age + 1 WHERE Age >= 80",
       3,
       {"1:10", "2:20", "3:30", "4:40", "5:50", "6:60", "7:70", "8:81", "9:91", "10:101"}},
      {u"DELETE FROM People WHERE Age BETWEEN 20 AND 40",
       3,
       {"1:10", "5:50", "6:60", "7:70", "8:81", "9:91", "10:101"}},
      {u"UPDATE People P SET Age = 0 WHERE P.Code = 5 OR P.Code = 7",
       2,
       {"1:10", "5:0", "6:60", "7:0", "8:81", "9:91", "10:101"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(c.Sql);
    const bool update = statement->GetTokens()->GetTokenOperator() == toUPDATE;
    std::unique_ptr<TCVLExecutionManager> manager;
    if (update)
      manager = Manager<TCVLUpdateManager>(*statement);
    else
      manager = Manager<TCVLDeleteManager>(*statement);
    EXPECT_TRUE(manager->Execute());
    EXPECT_EQ(manager->GetAffectedRowCount(), c.Affected);
    EXPECT_EQ(Rows(), c.Rows);
    const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
    const size_t filtering = plan.find(
        "\r\nFiltering\r\n---------\r\n\r\nThe following filter condition was "
        "applied to the People");
    EXPECT_NE(filtering, std::string::npos) << plan;
    EXPECT_EQ(plan.find("as they were generated"), std::string::npos) << plan;
  }
  // The manager keeps the filter of the condition, served by the index on
  // Age.
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"DELETE FROM People WHERE Age >= 80");
  std::unique_ptr<TCVLDeleteManager> manager = Manager<TCVLDeleteManager>(*statement);
  EXPECT_TRUE(manager->Execute());
  EXPECT_EQ(manager->GetAffectedRowCount(), 3);
  const TCVLExprToken* conditions = statement->GetTokens()
                                        ->GetArgumentTokens(kDmlQuery)
                                        ->GetArgumentTokens(kDmlTable)
                                        ->GetArgumentTokens(0)
                                        ->GetArgumentTokens(kTableConditions);
  ASSERT_EQ(conditions->GetNumArguments(), 1);
  const TCVLQueryFilter* filter = manager->GetTableFilter(conditions->GetArgumentTokens(0));
  ASSERT_NE(filter, nullptr);
  const TCVLExprToken* root = filter->GetExpr().GetTokens();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(UTF16ToUTF8(root->GetOptimizeName()), "People.People_Age");
  EXPECT_EQ(root->GetOptimizeType(), 2);
}

// The conditions the validater could not place on the target (a
// correlated sub-query's) stay in the WHERE clause and are tested on each
// row in order; here two conditions are moved there from the target.
TEST_F(RowChanges, UpdateChangesOnlyTheRowsThatPassEveryRowTest) {
  Fill(12);
  std::unique_ptr<TCVLCatalogStatement> statement =
      Compile(u"UPDATE People SET Age = -1 WHERE Active AND Code > 4");
  TCVLExprToken* query = statement->GetTokens()->GetArgumentTokens(kDmlQuery);
  TCVLExprToken* conditions =
      query->GetArgumentTokens(kDmlTable)->GetArgumentTokens(0)->GetArgumentTokens(kTableConditions);
  TCVLExprToken* where = query->GetArgumentTokens(kDmlWhere);
  ASSERT_EQ(conditions->GetNumArguments(), 1);
  ASSERT_EQ(where->GetNumArguments(), 0);
  TCVLExprToken* both = conditions->GetArgumentTokens(0);
  ASSERT_EQ(both->GetTokenOperator(), toAND);
  conditions->DeleteArgument(0);
  for (TCVLExprToken* condition : {both->GetLeftToken(), both->GetRightToken()})
    where->AddArgument(condition);
  both->SetLeftToken(nullptr);
  both->SetRightToken(nullptr);
  delete both;

  std::unique_ptr<TCVLUpdateManager> manager = Manager<TCVLUpdateManager>(*statement);
  EXPECT_TRUE(manager->Execute());
  EXPECT_EQ(manager->GetAffectedRowCount(), 4);
  EXPECT_EQ(CodesAged(-1), (std::vector<std::string>{"5", "7", "9", "11"}));
  const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
  // The phrase is wrapped at 80 characters.
  const std::string test =
      "The following filter condition was applied to the result set rows as they were\r\ngenerated:\r\n\r\n";
  const size_t first = plan.find(test + "\"Active\" = TRUE\r\n\r\n");
  ASSERT_NE(first, std::string::npos) << plan;
  EXPECT_NE(plan.find(test + "\"Code\" > 4\r\n\r\n", first), std::string::npos) << plan;
}

// A row the table refuses ends the statement: the rows of the batch not
// yet written go with it, and the error reaches the caller.
TEST_F(RowChanges, AConstraintFailureAbortsTheBatchAndRaises) {
  Fill(3);
  struct TCase {
    const char16_t* Sql;
  };
  const TCase cases[] = {
      {u"INSERT INTO People (Code, Age) VALUES (4, 40), (5, 50), (2, 99), (6, 60)"},
      {u"UPDATE People SET Code = Code + 1, Age = 0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Sql));
    std::unique_ptr<TCVLCatalogStatement> statement = Compile(c.Sql);
    std::unique_ptr<TCVLExecutionManager> manager;
    if (statement->GetTokens()->GetTokenOperator() == toUPDATE)
      manager = Manager<TCVLUpdateManager>(*statement);
    else
      manager = Manager<TCVLInsertManager>(*statement);
    EXPECT_THROW(manager->Execute(), ECVLException);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10", "2:20", "3:30"}));
  }
}

TEST_F(RowChanges, CancellingTheProgressStopsAnUpdate) {
  Fill(200);
  Session->SetProgressInterval(0);
  Session->SetOnProgress([](int32_t PercentDone, bool& Continue) {
    if (PercentDone >= 50 && PercentDone < 100) Continue = false;
  });
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"UPDATE People SET Age = 0");
  std::unique_ptr<TCVLUpdateManager> manager = Manager<TCVLUpdateManager>(*statement);
  EXPECT_FALSE(manager->Execute());
  const int32_t updated = manager->GetAffectedRowCount();
  EXPECT_GT(updated, 0);
  EXPECT_LT(updated, 200);
  // The rows updated before the stop are written and counted.
  EXPECT_EQ(static_cast<int32_t>(CodesAged(0).size()), updated);
  const std::string plan = UTF16ToUTF8(manager->GetExecutionPlan());
  const std::string footer =
      kRule + "\r\nThe execution was aborted, " + std::to_string(updated) + " row(s) updated in ";
  const size_t at = plan.rfind(footer);
  ASSERT_NE(at, std::string::npos) << plan;
  EXPECT_EQ(plan.find(" secs\r\n" + kRule + "\r\n", at) + 7 + kRule.size() + 2, plan.size()) << plan;
}

// ---- Row locks between processes ------------------------------------------------------------

/// The folder of the database of RowChangesOnDisk, made before it.
struct TDatabaseFolder {
  test::TScratchFolder Folder;
};

/// RowChanges with Sales on disk, where the row locks that keep processes
/// apart are byte ranges of its row file.
class RowChangesOnDisk : protected TDatabaseFolder, public RowChanges {
 protected:
  RowChangesOnDisk() : RowChanges(UTF8ToUTF16(Folder.Path())) {}

  /// Another process on Sales: it locks the rows it is told to hold, and
  /// answers for the rows of Probes whether it could lock each (L) or not
  /// (-), each time the parent lets it go on.
  test::TChild Other(const std::vector<int32_t>& Hold, const std::vector<int32_t>& Probes) {
    const std::u16string config = Local.Engine.GetSettings().GetConfigPath();
    return test::TChild([config, Hold, Probes](test::TChild& Self) {
      test::TOtherProcessSession other(config, u"Sales");
      other.Session->SetRowLockRetries(0);
      auto& people = static_cast<TCVLTableManager&>(other.Database->OpenTableManager(u"", u"People", false));
      for (const int32_t row : Hold)
        if (!people.LockRow(nullptr, row, false)) throw std::runtime_error("hold");
      Self.Report('H');
      test::ServeRowLockProbes(Self, people, Probes);
    });
  }
  static std::string Probe(test::TChild& Child, size_t Count) {
    Child.Release();
    std::string seen;
    for (size_t i = 0; i < Count; ++i) seen += Child.AwaitReport();
    return seen;
  }
};

// An update whose filters select its rows locks each run of neighbouring
// rows at once: inside a transaction another process finds the updated rows
// locked until the commit and the rows between them free.
TEST_F(RowChangesOnDisk, AnotherProcessFindsJustTheUpdatedRowsLockedUntilTheCommit) {
  Fill(12);
  const std::vector<int32_t> probes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  test::TChild other = Other({}, probes);
  ASSERT_EQ(other.AwaitReport(), 'H');
  Sales->StartTransaction({}, -1);
  EXPECT_EQ(Run<TCVLUpdateManager>(u"UPDATE People SET Paid = TRUE WHERE Age BETWEEN 30 AND 60 OR Age = 90"),
            5);
  EXPECT_EQ(Probe(other, probes.size()), "LL----LL-LLL");
  Sales->Commit(false, false);
  EXPECT_EQ(Probe(other, probes.size()), "LLLLLLLLLLLL");
  other.Kill();
}

// A row another process holds is never written by the update: the run it
// lies in is not taken at once, the row is tried on its own and refused,
// and the statement ends with the row-lock error, having changed nothing.
TEST_F(RowChangesOnDisk, AnUpdateStopsAtARowAnotherProcessHoldsAndChangesNothing) {
  Fill(12);
  test::TChild other = Other({5}, {4, 6});
  ASSERT_EQ(other.AwaitReport(), 'H');
  Session->SetRowLockRetries(0);
  const std::vector<std::string> before = Rows();
  test::ExpectEngineError(
      [&] { Run<TCVLUpdateManager>(u"UPDATE People SET Age = 0 WHERE Age BETWEEN 30 AND 80"); }, 1005,
      u"Cannot lock the row in the table People");
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Probe(other, 2), "LL") << "no row is left locked";
  other.Kill();
}

// A searched DELETE locks its runs of rows the same way: another process
// finds the deleted rows locked until the commit and the rows between them
// free.
TEST_F(RowChangesOnDisk, AnotherProcessFindsJustTheDeletedRowsLockedUntilTheCommit) {
  Fill(12);
  const std::vector<int32_t> probes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  test::TChild other = Other({}, probes);
  ASSERT_EQ(other.AwaitReport(), 'H');
  Sales->StartTransaction({}, -1);
  EXPECT_EQ(Run<TCVLDeleteManager>(u"DELETE FROM People WHERE Age BETWEEN 30 AND 60 OR Age = 90"), 5);
  EXPECT_EQ(Probe(other, probes.size()), "LL----LL-LLL");
  Sales->Commit(false, false);
  EXPECT_EQ(Probe(other, probes.size()), "LLLLLLLLLLLL");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:10", "2:20", "7:70", "8:80", "10:100", "11:110", "12:120"}));
  other.Kill();
}

// The runs of a batch are locked before the walk reaches them; a row that
// another process holds in a later run is still never written: its run is
// not taken, the row is tried on its own and refused, and the statement
// changes nothing.
TEST_F(RowChangesOnDisk, AChangeStopsAtARowAnotherProcessHoldsInALaterRun) {
  Fill(12);
  test::TChild other = Other({9}, {2, 4, 6, 8, 12});
  ASSERT_EQ(other.AwaitReport(), 'H');
  Session->SetRowLockRetries(0);
  const std::vector<std::string> before = Rows();
  for (const char16_t* sql :
       {u"UPDATE People SET Age = 0 WHERE Age BETWEEN 20 AND 40 OR Age BETWEEN 60 AND 120",
        u"DELETE FROM People WHERE Age BETWEEN 20 AND 40 OR Age BETWEEN 60 AND 120"}) {
    SCOPED_TRACE(UTF16ToUTF8(sql));
    test::ExpectEngineError(
        [&] {
          if (sql[0] == u'U')
            Run<TCVLUpdateManager>(sql);
          else
            Run<TCVLDeleteManager>(sql);
        },
        1005, u"Cannot lock the row in the table People");
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(Probe(other, 5), "LLLLL") << "no row is left locked";
  }
  other.Kill();
}

// Inside a transaction a change that stops early gives back the rows it
// locked ahead and did not change; the rows it changed stay locked until
// the transaction ends. Stopped by an error (a duplicate key at the second
// row of the first run: that row keeps the lock it took for the change) and
// by the progress.
TEST_F(RowChangesOnDisk, AChangeThatStopsEarlyGivesBackTheRowsItDidNotChange) {
  Fill(12);
  const std::vector<int32_t> probes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  test::TChild other = Other({}, probes);
  ASSERT_EQ(other.AwaitReport(), 'H');
  Sales->StartTransaction({}, -1);
  EXPECT_THROW(Run<TCVLUpdateManager>(
                   u"UPDATE People SET Code = 50 WHERE Age BETWEEN 20 AND 40 OR Age BETWEEN 70 AND 90"),
               ECVLException);
  EXPECT_EQ(Probe(other, probes.size()), "L--LLLLLLLLL")
      << "row 2 was written; row 3, where the error came, keeps its lock as the transaction's";
  Sales->Rollback();
  EXPECT_EQ(Probe(other, probes.size()), "LLLLLLLLLLLL");

  Session->SetProgressInterval(0);
  Session->SetOnProgress([](int32_t PercentDone, bool& Continue) {
    if (PercentDone >= 25 && PercentDone < 100) Continue = false;
  });
  Sales->StartTransaction({}, -1);
  std::unique_ptr<TCVLCatalogStatement> statement = Compile(u"UPDATE People SET Age = 0 WHERE Age >= 20");
  std::unique_ptr<TCVLUpdateManager> manager = Manager<TCVLUpdateManager>(*statement);
  EXPECT_FALSE(manager->Execute());
  const int32_t updated = manager->GetAffectedRowCount();
  ASSERT_GT(updated, 0);
  ASSERT_LT(updated, 11);
  std::string expected = "L" + std::string(static_cast<size_t>(updated), '-');
  expected.resize(probes.size(), 'L');
  EXPECT_EQ(Probe(other, probes.size()), expected);
  Sales->Commit(false, false);
  EXPECT_EQ(Probe(other, probes.size()), "LLLLLLLLLLLL");
  other.Kill();
}

}  // namespace
}  // namespace cvl
