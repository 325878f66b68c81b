/*
 * Checks how TCVLExprParser reads whole statements, chiefly those that change data, by comparing a
 * text dump of the tree, or an error with its position, against the expected one. Each test is a
 * table of cases run in a loop, and each case goes through Statement, which sets up its own parser
 * and text and runs ParseStatement under test::RunParse. No parser state passes from one case to
 * the next. The dumps fix the number and order of child slots, so a new slot in the query node
 * changes many expected strings here.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlerror.h"
#include "parse_support.h"
#include "sql/cvlexpr.h"
#include "sql/cvlexprparser.h"
#include "support/cvltest.h"
#include "support/cvltreedump.h"

namespace cvl {
namespace {

using test::DumpTree;
using test::U8;

const TCVLParseOptions kDatabase = TCVLExprParser::kDatabaseStatementOptions;
const TCVLParseOptions kCatalog = TCVLExprParser::kCatalogStatementOptions;

// One statement: its tree, or the error.
struct TParsed : test::TParseError {
  // Set only after ParseStatement has returned, so it stays empty when the parse ends in an error;
  // StatementEntry relies on this to tell the two outcomes apart.
  std::string Dump;
};

// Each call builds a new parser and text object, so an error in one case cannot affect the next.
// The terminator belongs to the text object and is set before parsing, while the options go to
// ParseStatement.
TParsed Statement(std::u16string_view Text, TCVLParseOptions Options = kDatabase, char16_t LineTerm = u';') {
  TCVLExprParser parser;
  TCVLTextExpr expr;
  expr.SetExpression(std::u16string(Text));
  expr.SetLineTerm(LineTerm);
  TParsed result;
  test::RunParse(parser, expr, result, [&] {
    const TCVLTokenTreePtr tree = parser.ParseStatement(Options);
    result.Dump = DumpTree(tree.get());
  });
  return result;
}

// Expected dump of slot 6 for a bare t. It fits only without qualifier and alias: d.s.t or t AS x
// adds fields to the TABLEREF, so those cases write the clause out.
constexpr const char* kTableT = "CLAUSE [TABLEREF name=t [-, CLAUSE, CLAUSE]]";

// kTableT is a variable, so it cannot be spliced in by writing literals side by side. No separator
// is added: each piece must bring its own commas, blanks and brackets.
std::string Join(std::initializer_list<std::string> Parts) {
  std::string out;
  for (const std::string& part : Parts) out += part;
  return out;
}

// INSERT, UPDATE and DELETE hold one query-shaped node; the table reference
// in its slot 6 has a FROM item's three slots.
TEST(ParseQueryDmlTest, StatementTrees) {
  struct TCase {
    const char16_t* Text;
    std::string Dump;
  };
  // A dash is an empty slot, while CLAUSE without brackets is a node with no children. Counting
  // from 0, slot 2 holds the target columns, 3 the values, 4 the source query of an INSERT, 6 the
  // table and 7 the WHERE condition of UPDATE and DELETE. VALUES (1) puts a ROWVALUE into slot 3,
  // VALUES 1 the bare constant. With a SELECT source, slot 3 is an empty clause and slot 4 gets
  // the QUERY.
  const TCase cases[] = {
      {u"INSERT INTO t VALUES (1)",
       Join({"DYNSTATEMENT:INSERT [QUERY [CLAUSE, CLAUSE, CLAUSE, CLAUSE [ROWVALUE [CONST '1' dt=6]], -, -, ",
             kTableT, "]]"})},
      {u"INSERT INTO t VALUES 1",
       Join({"DYNSTATEMENT:INSERT [QUERY [CLAUSE, CLAUSE, CLAUSE, CLAUSE [CONST '1' dt=6], -, -, ", kTableT,
             "]]"})},
      {u"insert into d.s.t (a, t.b) values (1, 'x'), (?, -2)",
       "DYNSTATEMENT:INSERT [QUERY [CLAUSE, CLAUSE, CLAUSE [COLUMNREF name=a [-, -], COLUMNREF src=t name=b "
       "[-, -]], "
       "CLAUSE [ROWVALUE [CONST '1' dt=6, CONST 'x' dt=1 len=1], ROWVALUE [DYNPARAMREF, CONST '-2' dt=6]], "
       "-, -, "
       "CLAUSE [TABLEREF db=d src=s name=t [-, CLAUSE, CLAUSE]]]]"},
      {u"INSERT INTO t (a, b) SELECT x, y FROM s",
       Join({"DYNSTATEMENT:INSERT [QUERY [CLAUSE, CLAUSE, CLAUSE [COLUMNREF name=a [-, -], COLUMNREF name=b "
             "[-, -]], "
             "CLAUSE, QUERY [CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN 'x' [COLUMNREF name=x [-, -]], "
             "SELECTCOLUMN 'y ' [COLUMNREF name=y [-, -]]], -, -, -, CLAUSE [TABLEREF name=s [-, CLAUSE, "
             "CLAUSE]], "
             "-, -, -, -, -], -, ",
             kTableT, "]]"})},
      {u"INSERT INTO t (a) (TABLE s)",
       Join({"DYNSTATEMENT:INSERT [QUERY [CLAUSE, CLAUSE, CLAUSE [COLUMNREF name=a [-, -]], CLAUSE, QUERY "
             "paren "
             "[CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN '*' [COLUMNREF name=* [-, -]]], -, -, -, "
             "CLAUSE [TABLEREF name=s [-, CLAUSE, CLAUSE]], -, -, -, -, -], -, ",
             kTableT, "]]"})},
      {u"UPDATE t SET a = 1, b = a + 1",
       Join({"DYNSTATEMENT:UPDATE [QUERY [CLAUSE, CLAUSE, CLAUSE [COLUMNREF name=a [-, -], COLUMNREF name=b "
             "[-, -]], "
             "CLAUSE [CONST '1' dt=6, BINARY:ADD {COLUMNREF name=a [-, -], CONST '1' dt=6}], -, -, ",
             kTableT, ", -]]"})},
      {u"UPDATE t AS x SET (a, x.b) = (?, 2) WHERE x.a = 1",
       "DYNSTATEMENT:UPDATE [QUERY [CLAUSE, CLAUSE, "
       "CLAUSE [ROWVALUE [COLUMNREF name=a [-, -], COLUMNREF src=x name=b [-, -]]], "
       "CLAUSE [ROWVALUE [DYNPARAMREF, CONST '2' dt=6]], -, -, CLAUSE [TABLEREF name=t as=x [-, CLAUSE, "
       "CLAUSE]], "
       "CLAUSE [BINARY:EQ dt=4 {COLUMNREF src=x name=a [-, -], CONST '1' dt=6}]]]"},
      {u"DELETE FROM t",
       Join({"DYNSTATEMENT:DELETE [QUERY [CLAUSE, CLAUSE, -, -, -, -, ", kTableT, ", -]]"})},
      {u"DELETE FROM t x WHERE x.a = 1",
       "DYNSTATEMENT:DELETE [QUERY [CLAUSE, CLAUSE, -, -, -, -, CLAUSE [TABLEREF name=t as=x [-, CLAUSE, "
       "CLAUSE]], "
       "CLAUSE [BINARY:EQ dt=4 {COLUMNREF src=x name=a [-, -], CONST '1' dt=6}]]]"},
      {u"DELETE FILE \"a b.txt\" FROM STORE s", "DYNSTATEMENT:DELETEFILE [FILE name=a b.txt, STORE name=s]"},
      {u"EMPTY TABLE t", "DYNSTATEMENT:EMPTYTABLE [TABLE name=t, -]"},
      {u"empty table t ignore constraints;", "DYNSTATEMENT:EMPTYTABLE [TABLE name=t, CLAUSE]"},
      {u"TABLE t",
       Join({"QUERY [CLAUSE, CLAUSE, CLAUSE:ALL [SELECTCOLUMN '*' [COLUMNREF name=* [-, -]]], -, -, -, ",
             kTableT, ", -, -, -, -, -]"})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Statement(c.Text);
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(parsed.Dump, c.Dump);
  }
}

TEST(ParseQueryDmlTest, StatementRefusals) {
  struct TCase {
    const char16_t* Text;
    // The last two cases pass an empty set: without poAllowQueries a query is refused at its first
    // word.
    TCVLParseOptions Options;
    const char* Error;
    // Counted from 1. An unexpected token is reported where it starts, and text that ends too soon
    // at its last character, so INSERT alone gives 6.
    int32_t Column;
  };
  // In INSERT INTO t (SELECT x FROM s) the word SELECT is read as a column name, so the error
  // comes only at x, column 23. After a real column list a query in parentheses is accepted, and
  // TABLE s needs those parentheses: bare, it is refused at column 19.
  const TCase cases[] = {
      {u"INSERT t VALUES (1)", kDatabase, "Expected INTO but instead found t", 8},
      {u"INSERT", kDatabase, "Missing INTO", 6},
      {u"INSERT INTO", kDatabase, "Missing table name", 11},
      // A "(" right after the table is always the column list.
      {u"INSERT INTO t (SELECT x FROM s)", kDatabase, "Expected ) but instead found x", 23},
      {u"INSERT INTO t (1) VALUES (2)", kDatabase, "Expected column name but instead found 1", 16},
      {u"INSERT INTO t (a VALUES (1)", kDatabase, "Expected ) but instead found VALUES", 18},
      {u"INSERT INTO t SELECT a INTO b FROM s", kDatabase,
       "Invalid expression INTO found, INTO clause not allowed", 24},
      {u"INSERT INTO t", kDatabase, "Missing VALUES, SELECT", 13},
      {u"INSERT INTO t SET a = 1", kDatabase, "Expected VALUES, SELECT but instead found SET", 15},
      {u"INSERT INTO t (a) TABLE s", kDatabase, "Expected VALUES, SELECT but instead found TABLE", 19},
      {u"INSERT INTO t (a) (SELECT x FROM s", kDatabase, "Missing )", 34},
      {u"INSERT INTO t VALUES (1) (2)", kDatabase, "Expected end of expression but instead found (", 26},
      {u"INSERT INTO t x VALUES (1)", kDatabase, "Expected VALUES, SELECT but instead found x", 15},
      {u"DELETE t", kDatabase, "Expected FROM, FILE but instead found t", 8},
      {u"DELETE", kDatabase, "Missing FROM, FILE", 6},
      {u"DELETE FILE f STORE s", kDatabase, "Expected FROM but instead found STORE", 15},
      {u"DELETE FILE f FROM s", kDatabase, "Expected STORE but instead found s", 20},
      {u"DELETE FROM t WHERE", kDatabase, "Missing expression", 19},
      {u"UPDATE t", kDatabase, "Missing SET", 8},
      {u"UPDATE t SET a 1", kDatabase, "Expected = but instead found 1", 16},
      {u"UPDATE t SET a = 1 b = 2", kDatabase, "Expected end of expression but instead found b", 20},
      {u"UPDATE s.t SET a = 1", kCatalog - TCVLParseOptions{poAllowSchemaQualifier},
       "Invalid expression . found, schema qualifier not allowed", 9},
      {u"EMPTY TABLE s.t", kDatabase, "Invalid expression . found, schema qualifier not allowed", 14},
      {u"EMPTY TABLE t IGNORE", kDatabase, "Missing CONSTRAINTS", 20},
      {u"EMPTY t", kDatabase, "Expected TABLE but instead found t", 7},
      {u"SELECT 1", {}, "Invalid expression SELECT found, query expression not allowed", 1},
      {u"TABLE t", {}, "Invalid expression TABLE found, query expression not allowed", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Statement(c.Text, c.Options);
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Line, 1);
    EXPECT_EQ(parsed.Column, c.Column);
  }
}

// What the two option sets of the engine allow: a catalog object's statement
// takes no parameters, database qualifiers or INTO; INSERT VALUES and UPDATE
// values take parameters whatever the options.
TEST(ParseQueryDmlTest, EngineOptionSets) {
  struct TCase {
    const char16_t* Text;
    const char* DatabaseError;
    const char* CatalogError;
  };
  // Information.Tables has one qualifier and passes under both sets; d.s.t has two, which takes
  // poAllowDatabaseQualifier, absent from kCatalog. A ? in a WHERE condition does depend on
  // poAllowParameters, for DELETE as well as SELECT.
  const TCase cases[] = {
      {u"SELECT a FROM d.s.t", "", "Invalid expression . found, database qualifier not allowed"},
      {u"SELECT a FROM Information.Tables", "", ""},
      {u"SELECT t.a FROM t", "", ""},
      {u"SELECT a FROM t WHERE a = ?", "",
       "Invalid expression ? found, dynamic parameter references not allowed"},
      {u"SELECT a INTO b FROM t", "", "Invalid expression INTO found, INTO clause not allowed"},
      {u"SELECT a FROM t WHERE a IN (SELECT b FROM u)", "", ""},
      {u"INSERT INTO t VALUES (?)", "", ""},
      {u"UPDATE t SET a = ?", "", ""},
      {u"DELETE FROM t WHERE a = ?", "",
       "Invalid expression ? found, dynamic parameter references not allowed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    EXPECT_EQ(Statement(c.Text, kDatabase).Error, c.DatabaseError);
    EXPECT_EQ(Statement(c.Text, kCatalog).Error, c.CatalogError);
  }
  // The outer parentheses keep the commas of the braced list from separating macro arguments.
  // kDatabase has six options; kCatalog is left with three once parameters, the database qualifier
  // and INTO are taken away.
  EXPECT_EQ(kDatabase, (TCVLParseOptions{poAllowParameters, poAllowQueries, poAllowDatabaseQualifier,
                                         poAllowSchemaQualifier, poAllowTableQualifier, poAllowInto}));
  EXPECT_EQ(kCatalog, (TCVLParseOptions{poAllowQueries, poAllowSchemaQualifier, poAllowTableQualifier}));
}

// The statement entry: the first word through the statement table, then the
// optional (or required) line terminator, then the end of the text.
TEST(ParseQueryDmlTest, StatementEntry) {
  // The Expected and the Missing message both quote this list word for word, so a change of order
  // or wording breaks the four cases that use it.
  const std::string list =
      "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, GRANT, REVOKE, BACKUP, RESTORE, COMPARE, SET "
      "BACKUPS, "
      "MIGRATE, REPAIR, VERIFY, OPTIMIZE, IMPORT, EXPORT, DISCONNECT, REMOVE, PUBLISH, UNPUBLISH, SAVE, "
      "LOAD, "
      "SET UPDATES, COPY FILE, RENAME FILE, DELETE FILE";
  const TCVLParseOptions required = kDatabase + TCVLParseOptions{poRequireLineTerm};
  struct TCase {
    const char16_t* Text;
    TCVLParseOptions Options;
    char16_t LineTerm;
    std::string Error;  // "" when the statement parses
    int32_t Line;
    int32_t Column;
  };
  const TCase cases[] = {
      {u"SELECT * FROM t;", kDatabase, u';', "", 0, 0},
      {u"SELECT * FROM t", kDatabase, u';', "", 0, 0},
      {u"select * from t ; -- done", kDatabase, u';', "", 0, 0},
      {u"SELECT 1; SELECT 2", kDatabase, u';', "Expected end of expression but instead found SELECT", 1, 11},
      {u"SELECT 1;;", kDatabase, u';', "Expected end of expression but instead found ;", 1, 10},
      {u"SELECT 1", required, u';', "Missing ;", 1, 8},
      {u"SELECT 1 x y", required, u';', "Expected ; but instead found y", 1, 12},
      {u"SELECT 1\n;", required, u';', "", 0, 0},
      {u"SELECT 1 !", required, u'!', "", 0, 0},
      {u"SELECT 1;", required, u'!', "Expected ! but instead found ;", 1, 9},
      {u"CALL p()", kDatabase, u';', "Expected " + list + " but instead found CALL", 1, 1},
      {u"\"SELECT\" 1", kDatabase, u';', "Expected " + list + " but instead found \"SELECT\"", 1, 1},
      {u"", kDatabase, u';', "Missing " + list, 1, 1},
      {u"  -- nothing\n", kDatabase, u';', "Missing " + list, 2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const TParsed parsed = Statement(c.Text, c.Options, c.LineTerm);
    EXPECT_EQ(parsed.Error, c.Error);
    EXPECT_EQ(parsed.Line, c.Line);
    EXPECT_EQ(parsed.Column, c.Column);
    // Trees are not compared in this test; it only checks that a dump came back exactly when no
    // error was expected.
    EXPECT_EQ(parsed.Dump.empty(), !c.Error.empty());
  }
}

}  // namespace
}  // namespace cvl
