// The execution plan text of the execution managers: line joining and
// wrapping, and whole plans of a query and of a row change compared byte
// for byte with golden files written from the documented layout.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cursors/cvlexecmgr.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlutf.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"

namespace cvl {
namespace {

// The golden file as its bytes (its lines end with CR LF).
std::string ReadGolden(const char* Name) {
  // Binary mode keeps the CR LF pairs as they stand in the file. Text mode would turn them into LF
  // on Windows, and the byte comparison would fail. A file that can't be opened records a failure
  // and gives an empty text, so the caller's comparison fails as well.
  std::ifstream in(std::string(CVL_SOURCE_DIR) + "/tests/cursors/golden/" + Name, std::ios::binary);
  EXPECT_TRUE(in.good()) << Name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tree outlives the expression and the parser, which end with this call. The caller owns it
// and passes plain pointers to the manager, so it has to keep the tree until those calls are done.
TCVLTokenTreePtr ParseStatement(const std::u16string& Sql) {
  constexpr TCVLParseOptions kOptions{poAllowParameters, poAllowQueries, poAllowTableQualifier};
  TCVLTextExpr expr;
  expr.SetExpression(Sql);
  TCVLExprParser parser;
  parser.Initialize(expr);
  return parser.ParseStatement(kOptions);
}

class ExecutionPlanTest : public ::testing::Test {
 protected:
  std::string Plan() const { return UTF16ToUTF8(FManager.GetExecutionPlan()); }

  // Declared before FManager, which takes its address: the evaluator is made first and destroyed
  // last.
  TCVLLocalExprEvaluator FEvaluator{kCharacterSetUnicode};
  TCVLExecutionManager FManager{&FEvaluator, nullptr};
};

TEST_F(ExecutionPlanTest, LinesAreJoinedWithCrLfAndWrappedAtTheLastBlankWithin80) {
  FManager.AddToPlan(u"first");
  // An empty text still makes a line of its own, seen below as two CR LF pairs in a row after
  // "first".
  FManager.AddToPlan({});
  // 75 characters, a blank, 10 more: broken at the blank.
  FManager.AddToPlan(std::u16string(75, u'a') + u" " + std::u16string(10, u'b'));
  // No blank or comma: stays long.
  FManager.AddToPlan(std::u16string(100, u'c'));
  // Not wrapped when asked so.
  FManager.AddToPlan(std::u16string(75, u'd') + u" " + std::u16string(10, u'e'), false);
  // The a line would have 75 + 1 + 10 = 86 characters, more than 80, so CR LF takes the place of
  // its blank. The d line is just as long but keeps its blank because of the false passed with it.
  // The last line has no CR LF after it.
  EXPECT_EQ(Plan(), "first\r\n\r\n" + std::string(75, 'a') + "\r\n" + std::string(10, 'b') + "\r\n" +
                        std::string(100, 'c') + "\r\n" + std::string(75, 'd') + " " + std::string(10, 'e'));

  // A reset also has to forget that a line was written before. Otherwise the next line would start
  // with the CR LF that joins it to an earlier one.
  FManager.ResetPlan();
  EXPECT_EQ(Plan(), "");
  FManager.AddToPlan(u"again");
  EXPECT_EQ(Plan(), "again");  // no leading line break after a reset
}

TEST_F(ExecutionPlanTest, ExecuteResetsTheCountsAndTheFooterWritesSeconds) {
  struct Case {
    TCVLPlanStatement Statement;
    bool Aborted;
    int32_t Rows;
    uint32_t Milliseconds;
    const char* Line;
  };
  // The statement picks the verb, and the time is written in seconds without trailing zeros: 1500
  // ms gives 1.5, 20 ms gives 0.02 and 1000 ms gives plain 1.
  const Case cases[] = {
      {TCVLPlanStatement::psQuery, false, 3, 1500, "3 row(s) returned in 1.5 secs"},
      {TCVLPlanStatement::psQuery, true, 0, 0, "The execution was aborted, 0 row(s) returned in 0 secs"},
      {TCVLPlanStatement::psInsert, false, 12, 20, "12 row(s) inserted in 0.02 secs"},
      {TCVLPlanStatement::psUpdate, true, 1, 61001,
       "The execution was aborted, 1 row(s) updated in 61.001 secs"},
      {TCVLPlanStatement::psDelete, false, 7, 1000, "7 row(s) deleted in 1 secs"},
  };
  const std::string rule(80, '=');
  for (const Case& c : cases) {
    // The 99s make the reset visible: without them, the zeros checked after Execute could simply
    // be the values of a new manager.
    FManager.SetAffectedRowCount(99);
    FManager.SetElapsedTime(99);
    EXPECT_FALSE(FManager.Execute());
    EXPECT_EQ(FManager.GetAffectedRowCount(), 0);
    EXPECT_EQ(FManager.GetElapsedTime(), 0u);
    FManager.ResetPlan();
    // The counts are set after Execute, which puts them back to zero, and before AddFooter, which
    // writes the values it finds at that moment.
    FManager.SetAffectedRowCount(c.Rows);
    FManager.SetElapsedTime(c.Milliseconds);
    FManager.AddFooter(c.Statement, c.Aborted);
    EXPECT_EQ(Plan(), rule + "\r\n" + c.Line + "\r\n" + rule + "\r\n") << c.Line;
  }
}

TEST_F(ExecutionPlanTest, LiveResultNamesItsIndexUnlessTheEngineMadeIt) {
  const char* natural = "The result set was ordered using the table's natural order";
  // These four names stand for indexes the engine makes itself. The plan speaks of natural order
  // for them and doesn't show a name the user never gave.
  for (const char16_t* index : {u"__PrimaryKey", u"__Distinct", u"__GroupBy", u"__OrderBy"}) {
    FManager.ResetPlan();
    FManager.AddLiveResultSet(index);
    EXPECT_NE(Plan().find(natural), std::string::npos) << UTF16ToUTF8(index);
  }
  FManager.ResetPlan();
  FManager.AddSourceTable(u"People", u"P", 3);
  FManager.AddLiveResultSet(u"ByName");
  // The heading has a blank line before and after it and is underlined to its own length, ten
  // dashes for "Result Set".
  EXPECT_EQ(Plan(),
            "People (P): 3 rows\r\n\r\nResult Set\r\n----------\r\n\r\nThe result set was sensitive\r\n"
            "The result set consisted of zero or more rows\r\n"
            "The result set was ordered using the index ByName\r\n");
}

TEST_F(ExecutionPlanTest, TheManagerMeasuresTheTimeOfAnExecution) {
  // A value no run this short can reach. It would still be there if EndProgress didn't store the
  // measured time, so the test needs only an upper bound and not an exact duration.
  FManager.SetElapsedTime(12345);
  FManager.StartProgress();
  EXPECT_TRUE(FManager.GetProgress().CheckInterval());  // its progress always goes on
  FManager.EndProgress();
  EXPECT_LT(FManager.GetElapsedTime(), 12345u);
}

TEST_F(ExecutionPlanTest, QueryPlanMatchesTheGoldenFile) {
  const TCVLTokenTreePtr query = ParseStatement(
      u"SELECT C.Name, O.Total FROM Customers C INNER JOIN Orders ON C.ID = Orders.CustID "
      u"WHERE C.Region = 'North' AND Orders.Total > 100");
  FManager.AddBanner(TCVLPlanStatement::psQuery);
  // Only this call reads the parsed query. The filter, join and index texts further down are given
  // by the test, so the plan's sections follow the order of the calls and not an analysis of the
  // statement.
  FManager.AddStatementText(query.get(), TCVLPlanStatement::psQuery);
  FManager.AddHeading(u"Source Tables");
  FManager.AddSourceTable(u"Customers", u"C", 1200);
  FManager.AddSourceTable(u"Orders", {}, 35);
  FManager.AddStaticResultSet(false);
  FManager.AddHeading(u"Filtering");
  FManager.AddTableFilter(u"Customers (C)", u"C.Region = 'North' [Index scan: ByRegion]", false);
  FManager.AddRowTest(u"Orders.Total > 100");
  FManager.AddHeading(u"Joins");
  FManager.AddDriverTable(u"Customers (C)");
  FManager.AddJoin(u"Customers (C)", u"Orders", TCVLPlanJoin::pjInner, u"C.ID = Orders.CustID");
  FManager.AddJoinListEnd();
  FManager.AddJoinOrder(false, true);
  FManager.AddDriverTable(u"Orders");
  FManager.AddJoin(u"Orders", u"Customers (C)", TCVLPlanJoin::pjInner, u"C.ID = Orders.CustID");
  FManager.AddJoinListEnd();
  FManager.AddTableFilter(u"Customers (C)", u"C.ID = Orders.CustID [Index scan: PK]", true);
  // The two records have their zeros in different places, so a figure written in the wrong
  // position or for the wrong file shows up in the comparison.
  TCVLPlanFileStatistics rows{u"row", 4096, 64, 3, 10, 0, 3, 12288, 0, 0};
  TCVLPlanFileStatistics index{u"index page", 8192, 1280, 2, 0, 0, 0, 0, 2, 16384};
  FManager.AddStatistics(14, {rows, index});
  FManager.SetAffectedRowCount(14);
  FManager.SetElapsedTime(1500);
  FManager.AddFooter(TCVLPlanStatement::psQuery, false);
  EXPECT_EQ(Plan(), ReadGolden("query_plan.txt"));
}

TEST_F(ExecutionPlanTest, CachedAndMergedPlansAndRowChangesMatchTheGoldenFile) {
  // A merged input's own plan, kept as it stands (its long line unwrapped).
  TCVLExecutionManager input(&FEvaluator, nullptr);
  input.AddToPlan(u"Source Tables");
  // The line has 16 + 80 = 96 characters and a blank where it could be broken. If merging wrapped
  // the input's text again, the x run would move to a line of its own.
  input.AddToPlan(u"Archive: 2 rows " + std::u16string(80, u'x'), false);
  FManager.AddToPlan(u"Earlier plan");
  FManager.AddMergedPlan(input.GetExecutionPlan());
  FManager.AddCachedPlanPrefix();
  TCVLPlanFileStatistics blob{u"BLOB block", 512, 0, 0, 1, 3, 0, 0, 0, 0};
  FManager.AddStatistics(0, {blob});

  // A row change's rebuilt text starts with a line break of its own.
  const TCVLTokenTreePtr remove = ParseStatement(u"DELETE FROM Orders WHERE Total < 0");
  FManager.AddBanner(TCVLPlanStatement::psDelete);
  FManager.AddStatementText(remove.get(), TCVLPlanStatement::psDelete);
  FManager.AddTargetTable(u"Orders", 35);
  FManager.SetAffectedRowCount(2);
  FManager.SetElapsedTime(2250);
  FManager.AddFooter(TCVLPlanStatement::psDelete, true);
  EXPECT_EQ(Plan(), ReadGolden("cached_merged_delete_plan.txt"));
}

TEST_F(ExecutionPlanTest, JoinListNamesEveryJoinButCrossJoinsInFromOrder) {
  const TCVLTokenTreePtr query = ParseStatement(
      u"SELECT * FROM Customers C INNER JOIN Orders O ON C.ID = O.CustID "
      u"LEFT OUTER JOIN Notes ON O.ID = Notes.OrderID, Regions, Archive A "
      u"RIGHT OUTER JOIN Lines L ON A.ID = L.ArchiveID OR L.ArchiveID IS NULL");
  // The commas make cross joins of Regions and Archive, so Regions appears nowhere and the list
  // goes from the join of Notes straight to that of Lines. Expressions are rebuilt from the tokens
  // with quoted names. The first join sentence breaks after "inner join" because it has 78
  // characters there and "expression:" would take it past 80.
  FManager.AddJoinsPlan(query.get());
  EXPECT_EQ(Plan(),
            "The driver table was the Customers (C) table\r\n"
            "\r\n"
            "The Customers (C) table was joined to the Orders (O) table with the inner join\r\n"
            "expression:\r\n"
            "\r\n"
            "\"C\".\"ID\" = \"O\".\"CustID\"\r\n"
            "\r\n"
            "The Orders (O) table was joined to the Notes table with the left outer join\r\n"
            "expression:\r\n"
            "\r\n"
            "\"O\".\"ID\" = \"Notes\".\"OrderID\"\r\n"
            "\r\n"
            "The Archive (A) table was joined to the Lines (L) table with the right outer\r\n"
            "join expression:\r\n"
            "\r\n"
            "\"A\".\"ID\" = \"L\".\"ArchiveID\" OR \"L\".\"ArchiveID\" IS NULL");
}

}  // namespace
}  // namespace cvl
