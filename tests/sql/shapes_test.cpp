// The shape table of token trees: trees the parser builds through each of its
// entries fit it, a tree that breaks it is reported at the right node, and
// docs/formats/token-trees.md shows exactly the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprparser.h"
#include "sql/cvlexprshapes.h"
#include "sql/cvlexprslots.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

// The build passes the source directory in as a macro, so the documentation is found whatever
// directory the test runs in.
const fs::path kSourceRoot = CVL_SOURCE_DIR;

// Selects the parser method that reads a text and, with it, the options it gets. A new entry needs
// a case in Parse.
enum class TEntry { Statement, Expression, Control, Function, Procedure, Script, Job, Trigger };

// Parses one text with a parser of its own and hands the tree to the caller; parser and expression
// end with this call, the tree does not. A parse error is not caught here but reaches the caller
// as ECVLException.
TCVLTokenTreePtr Parse(TEntry Entry, std::u16string_view Text) {
  TCVLExprParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  parser.Initialize(expr);
  // Shared by the procedure and script entries; the other routine entries list their own options.
  const TCVLParseOptions routine{poAllowCursorReturn, poCheckEndRoutine, poAllowDatabaseUse,
                                 poAllowSchemaQualifier, poAllowTableQualifier};
  switch (Entry) {
    case TEntry::Statement:
      return parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
    case TEntry::Expression:
      // A wide set, since the expression texts use aggregates, subqueries, row values and
      // qualified names, which need not be allowed in each place an expression can stand.
      return parser.ParseExpr({poAllowParameters, poAllowQueries, poAllowAggregates, poAllowTableQualifier,
                               poAllowRowValues, poAllowContains, poAllowExceptionHandling});
    case TEntry::Control:
      return parser.ParseControl({poAllowDeclarations, poAllowCursorReturn, poAllowDatabaseUse,
                                  poAllowExceptionHandling, poConvertDynamic, poAllowQueries},
                                 u"");
    case TEntry::Function:
      return parser.ParseFunctionRoutine({poCheckEndRoutine});
    case TEntry::Procedure:
      return parser.ParseProcedureRoutine(routine);
    case TEntry::Script:
      return parser.ParseScriptRoutine(routine);
    case TEntry::Job:
      return parser.ParseJobRoutine({poNoParameters, poAllowDatabaseUse, poCheckEndRoutine});
    case TEntry::Trigger:
      return parser.ParseTriggerRoutine({poNoParameters, poCheckEndRoutine, poAllowExceptionHandling});
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration.
  return nullptr;
}

// Texts beyond the statements of the fuzz corpus (which fuzz_regression_test
// checks with the same table): the other entries and the forms the corpus
// does not reach.
TEST(TokenTreeShapeTest, TreesOfEveryEntryFitTheTable) {
  // The text has to begin with the word its entry requires: FUNCTION for the function entry, JOB
  // for the job entry. The same construct can appear under two entries, as INSERT does, because a
  // statement and a control statement build different trees.
  const struct {
    TEntry entry;
    std::u16string_view text;
  } cases[] = {
      {TEntry::Expression,
       u"a BETWEEN 1 AND 2 OR b NOT LIKE 'x%' ESCAPE '!' AND c IN (1, 2) AND d IS NOT NULL"},
      {TEntry::Expression,
       u"-x + CAST(y AS VARCHAR(10) COLLATE \"ANSI\" TIME FORMAT 'hh' AM LITERAL 'a' PM "
       u"LITERAL 'p' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')"},
      {TEntry::Expression, u"CASE a WHEN 1 THEN 'x' ELSE 'y' END || TRIM(LEADING 'x' FROM b) || LTRIM(c)"},
      {TEntry::Expression, u"SUBSTRING(a FROM 1) || LIST(DISTINCT b, ';') || COALESCE(c, d, e) || f(1, 2)"},
      {TEntry::Expression, u"EXTRACT(YEAR FROM d) + RAND() + CURRENT_DATE(UTC) + (d1 - d2) DAY TO SECOND"},
      {TEntry::Expression,
       u"a[1] = 2 AND (1, 2) = (SELECT x, y FROM t) AND w CONTAINS ANY 'x' AND ERRORCODE()"},
      {TEntry::Expression, u"IF(a THEN b ELSE c) + IFNULL(a, b, c) + REPLACE('a' WITH 'b' IN c) + PI"},
      {TEntry::Statement,
       u"SELECT DISTINCT a AS x, COUNT(*) FROM t INNER JOIN u ON t.a = u.a, v LEFT JOIN w "
       u"ON v.b = w.b WHERE a > 1 GROUP BY a HAVING COUNT(*) > 1 UNION ALL SELECT 1, 2 "
       u"FROM x ORDER BY 1 DESC RANGE 1 TO 10 NOJOINOPTIMIZE JOININDEXTHRESHHOLD 5"},
      {TEntry::Statement, u"INSERT INTO t (a, b) SELECT a, b FROM u"},
      {TEntry::Statement, u"UPDATE t SET (a, b) = (1, 2), c = ? WHERE d = 1"},
      {TEntry::Statement,
       u"CREATE TABLE t (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1), b "
       u"DECIMAL(10, 2) DEFAULT 1 NOT NULL ERROR CODE 1 MESSAGE 'm' CONSTRAINT c CHECK (b > "
       u"0) ERROR CODE 2 MESSAGE 'n', LIKE u INCLUDING IDENTITY EXCLUDING TRIGGERS, PRIMARY "
       u"KEY (a)) DESCRIPTION 'd' READONLY MAX ROW BUFFER SIZE 10 NO BACKUP FILES"},
      {TEntry::Statement,
       u"ALTER TABLE t ADD COLUMN c INTEGER AT 1, ALTER COLUMN d MOVE TO 2, RENAME COLUMN e "
       u"TO f, DROP g, ALTER CONSTRAINT k DESCRIPTION 'x', RENAME CONSTRAINT l TO m"},
      {TEntry::Statement,
       u"CREATE JOB j RUN AS u FROM DATE '2024-01-01' TO DATE '2025-01-01' MONTHLY ON "
       u"SECOND Tue OF Jan, Jul BETWEEN TIME '00:00' AND TIME '01:00' BEGIN END"},
      {TEntry::Statement, u"CREATE TRIGGER tr AFTER UPDATE OF a ON t WHEN (a > 1) BEGIN END"},
      {TEntry::Statement,
       u"CREATE PROCEDURE p (IN a INTEGER, OUT b CHAR(5)) BEGIN DECLARE c CURSOR WITH "
       u"RETURN FOR s; DECLARE x, y INTEGER DEFAULT 1; OPEN c; FETCH NEXT FROM c INTO x; "
       u"IF x > 1 THEN LEAVE; ELSEIF x < 0 THEN ITERATE; ELSE SET y = 2; END IF; END"},
      {TEntry::Statement,
       u"IMPORT TABLE t FROM f IN STORE s (a, b) FORMAT DELIMITED ENCODING ANSI DATE "
       u"FORMAT 'yyyy' TIME FORMAT 'hh' USE HEADERS MAX ROWS 10"},
      {TEntry::Statement, u"MIGRATE DATABASE FROM m USING a = 1, b = 'x' WITH DATA START AT TABLE t"},
      {TEntry::Statement, u"GRANT SELECT, INSERT ON TABLE t TO u, r"},
      {TEntry::Control, u"START TRANSACTION ON TABLES a, 'b' TIMEOUT 10"},
      {TEntry::Control, u"UPDATE c SET a = 1, b = 2"},
      {TEntry::Control, u"INSERT INTO c (a, b) VALUES (1)"},
      {TEntry::Control, u"EXECUTE IMMEDIATE 'x' USING 1, 2"},
      {TEntry::Control, u"CASE x WHEN 1 THEN RAISE; ELSE ABORT; END CASE"},
      {TEntry::Control, u"WHILE a DO REPEAT CALL p(1); UNTIL b END REPEAT; END WHILE"},
      {TEntry::Function, u"FUNCTION f (a INTEGER) RETURNS INTEGER BEGIN RETURN a; EXCEPTION RAISE; END"},
      {TEntry::Procedure, u"PROCEDURE p EXTERNAL NAME m"},
      {TEntry::Script, u"SCRIPT BEGIN USE d; END"},
      {TEntry::Job, u"JOB j BEGIN END"},
      {TEntry::Trigger, u"TRIGGER t BEGIN FINALLY COMMIT; END"},
  };
  for (const auto& c : cases) {
    const std::string text = UTF16ToUTF8(c.text);
    // Caught inside the loop, so a text that does not parse is recorded with its message and the
    // remaining texts are still checked.
    try {
      const TCVLTokenTreePtr tree = Parse(c.entry, c.text);
      ASSERT_NE(tree, nullptr) << text;
      // An empty report means that the tree fits; otherwise the report shows up in the failure,
      // followed by the text.
      EXPECT_EQ(CheckTreeShapes(tree.get()), "") << text;
    } catch (const ECVLException& e) {
      ADD_FAILURE() << text << ": " << UTF16ToUTF8(e.GetMessage());
    }
  }
}

// A tree that breaks the table is reported with the path to the node, the
// node and what is wrong.
TEST(TokenTreeShapeTest, MisfitsAreReportedAtTheirNode) {
  // Parses a text, lets Break damage the tree and returns the report. The check before Break makes
  // sure that the misfit comes from the damage and not from the parser. The tree is freed on
  // return, so Break must leave it without pointers to nodes it has freed.
  const auto check = [](std::u16string_view Text, auto Break) {
    TCVLTokenTreePtr tree = Parse(TEntry::Statement, Text);
    EXPECT_EQ(CheckTreeShapes(tree.get()), "");
    Break(*tree);
    return CheckTreeShapes(tree.get());
  };
  // A slot too many.
  EXPECT_EQ(check(u"SELECT a FROM t", [](TCVLExprToken& Q) { Q.AddArgument(nullptr); }).substr(0, 2), "/ ");
  // An empty slot where one is required: the FROM table's join clause.
  EXPECT_EQ(check(u"SELECT a FROM t",
                  [](TCVLExprToken& Q) {
                    // The report names a node by the slots that lead to it: /6/0 is slot 6 of the
                    // query, its FROM clause, and then the first table in it. The slot named after
                    // the colon belongs to that table.
                    TCVLExprToken* table = Q.GetArgumentTokens(kQueryFrom)->GetArgumentTokens(0);
                    TCVLExprToken* joins = table->GetArgumentTokens(kTableJoins);
                    // Emptying the slot does not free the node. It has to come first, or the tree
                    // would keep a pointer to freed memory; the clause is then freed by hand.
                    table->SetArgument(kTableJoins, nullptr);
                    FreeTokens(joins);
                  }),
            "/6/0 TABLEREF: FROM table: slot 2 is empty");
  // A node of a kind the slot does not hold.
  EXPECT_EQ(check(u"DELETE FROM t WHERE a = 1",
                  [](TCVLExprToken& S) {
                    // Lifts the condition into the slot of the WHERE clause, so that slot 7 of the
                    // query holds a BINARY node directly. The three nodes are fetched first,
                    // because they can't be reached from the root once the links change.
                    TCVLExprToken* query = S.GetArgumentTokens(kDmlQuery);
                    TCVLExprToken* where = query->GetArgumentTokens(kDmlWhere);
                    TCVLExprToken* condition = where->GetArgumentTokens(kWhereCondition);
                    where->SetArgument(kWhereCondition, nullptr);
                    // The condition now belongs to the query. Its old slot was emptied before, so
                    // freeing the clause below does not take the condition along.
                    query->SetArgument(kDmlWhere, condition);
                    FreeTokens(where);
                  }),
            "/0 QUERY: slot 7 holds BINARY");
  // A clause with more slots than the shape its slot names, and a binary
  // operator without its right operand.
  EXPECT_EQ(check(u"SELECT a FROM t WHERE a = 1",
                  [](TCVLExprToken& Q) { Q.GetArgumentTokens(kQueryWhere)->AddArgument(nullptr); }),
            "/7 CLAUSE: 2 slots, at most 1 expected");
  EXPECT_EQ(check(u"SELECT a FROM t WHERE a = 1",
                  [](TCVLExprToken& Q) {
                    // Slot 0 of the WHERE clause is the comparison, which gives the path /7/0. Its
                    // operands hang on the left and right links and not in argument slots.
                    TCVLExprToken* equal = Q.GetArgumentTokens(kQueryWhere)->GetArgumentTokens(0);
                    TCVLExprToken* right = equal->GetRightToken();
                    // Detached before it is freed, for the same reason as the join clause above;
                    // the left operand stays in place.
                    equal->SetRightToken(nullptr);
                    FreeTokens(right);
                  }),
            "/7/0 BINARY:EQ: Binary operator: needs both operands");
}

// The documentation shows the table: the part between the two marker lines
// of docs/formats/token-trees.md is what DescribeNodeShapes writes.
TEST(TokenTreeShapeTest, DocumentationShowsTheTable) {
  const fs::path path = kSourceRoot / "docs" / "formats" / "token-trees.md";
  // Opened in text mode, so line ends arrive as the single character that the begin marker and the
  // table use.
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  // Includes its line break, so the part shown starts with the first line of the table. The end
  // marker has none, so a line break in front of it counts as part of the table.
  const std::string begin = "<!-- shapes begin: written by DescribeNodeShapes -->\n";
  const std::string end = "<!-- shapes end -->";
  const size_t from = text.find(begin);
  const size_t to = text.find(end);
  // Both markers have to be found before the arithmetic below: npos plus the length of the marker
  // wraps around to a small number, and substr would then quietly take the wrong text.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // With the begin marker at 100 and the end marker at 400, the 53 characters of the begin marker
  // are skipped, so the part starts at 153 and has 400 - 100 - 53 = 247 characters.
  const std::string shown = text.substr(from + begin.size(), to - from - begin.size());
  const std::string expected = DescribeNodeShapes();
  // The new table goes to the current directory, so a failing run leaves the documentation itself
  // as it was.
  if (shown != expected) {
    // The table's text, to put between the markers.
    std::ofstream("token-trees-shapes.md") << expected;
  }
  // Compares with == inside EXPECT_TRUE, because EXPECT_EQ would print both tables in full.
  EXPECT_TRUE(shown == expected) << "the table changed: put "
                                 << (fs::current_path() / "token-trees-shapes.md")
                                 << " between the markers of " << path;
}

}  // namespace
}  // namespace cvl
