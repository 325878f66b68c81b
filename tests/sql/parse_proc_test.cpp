// Procedural statements and the blocks that hold them: the tree of each
// statement form with its fixed slots, labels, statement lists and block
// sections, and the refusals with their exact texts and positions.
#include <gtest/gtest.h>

#include <string>

#include "parse_proc_support.h"

namespace cvl {
namespace {

using test::ParseProc;
using test::TEntry;
using test::TreeOf;

// Statement forms and their trees.
struct TShape {
  // For the Control entry this is one statement with its semicolon; for the Body entry it runs
  // from BEGIN to the outermost END, with nothing after it.
  const char16_t* Text;
  // An empty set grants no permissions, which is enough for statements that are allowed
  // everywhere. ParseProc adds poRequireLineTerm itself for the Control entry, so the cases do not
  // list it.
  TCVLParseOptions Options;
  // The expected dump, compared character by character. Square brackets hold a node's arguments,
  // braces its left and right operand, and a dash is a slot without a node. Slots are positional,
  // so a missing part has to be written as a dash.
  const char* Tree;
};

// Runs each case through TreeOf and compares the text. A refused statement does not end the run:
// TreeOf turns it into "error: " plus the message, which then fails the comparison and shows why
// the parser refused it.
void ExpectShapes(TEntry Entry, std::initializer_list<TShape> Cases) {
  for (const TShape& c : Cases) {
    // All cases fail on the same source line, so the trace is what tells which text was being
    // parsed.
    SCOPED_TRACE(test::U8(c.Text));
    // EXPECT and not ASSERT, so that one wrong tree does not hide the results of the cases after
    // it. The left side is a std::string, which makes this a comparison of contents and not of
    // pointers.
    EXPECT_EQ(TreeOf(c.Text, Entry, c.Options), c.Tree);
  }
}

// A loop body is a BLOCK with the four slots of a routine body, but without the NAMED kind that
// BEGIN ... END gets. Its first two slots are present even when empty, so LOOP END LOOP still
// yields two BLOCKCLAUSE nodes followed by two dashes.
TEST(ParseProcTest, SimpleStatementsAndLoops) {
  // Optional words that change nothing leave no trace: ROLLBACK and ROLLBACK WORK give the same
  // tree. NO FLUSH does matter and is kept as an empty CLAUSE where a plain COMMIT has a dash, so
  // the presence of the node is the whole information. Both FINALLY and EXCEPTION fill the fourth
  // block slot, and id=1 tells the latter apart.
  ExpectShapes(
      TEntry::Control,
      {
          {u"ABORT;", {}, "CONTROL:ABORT"},
          {u"retry;", {poAllowRetry}, "CONTROL:RETRY"},
          {u"COMMIT;", {}, "CONTROL:COMMIT [-]"},
          {u"COMMIT WORK NO FLUSH;", {}, "CONTROL:COMMIT [CLAUSE]"},
          {u"COMMIT NO FLUSH;", {}, "CONTROL:COMMIT [CLAUSE]"},
          {u"ROLLBACK;", {}, "CONTROL:ROLLBACK"},
          {u"ROLLBACK WORK;", {}, "CONTROL:ROLLBACK"},
          {u"ITERATE outer;", {}, "CONTROL:ITERATE name=outer"},
          {u"LEAVE \"my loop\";", {}, "CONTROL:LEAVE name=my loop"},
          {u"LEAVE;", {}, "CONTROL:LEAVE"},
          {u"LOOP END LOOP;", {}, "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, -]]"},
          {u"LOOP ABORT; ROLLBACK; END LOOP;",
           {},
           "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT, CONTROL:ROLLBACK], -, -]]"},
          // A label before the list's first statement is read and not kept;
          // later statements keep theirs.
          {u"LOOP first: LOOP END LOOP; second: LOOP END LOOP second; END LOOP;",
           {},
           "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:LOOP [BLOCK [BLOCKCLAUSE, "
           "BLOCKCLAUSE, -, -]], CONTROL:LOOP name=second [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, -]]], "
           "-, -]]"},
          // A list may end with its own FINALLY or EXCEPTION section.
          {u"LOOP ABORT; EXCEPTION ROLLBACK; END LOOP;",
           {},
           "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, BLOCKCLAUSE id=1 "
           "[CONTROL:ROLLBACK]]]"},
          {u"LOOP FINALLY ABORT; END LOOP;",
           {},
           "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, BLOCKCLAUSE [CONTROL:ABORT]]]"},
      });
}

// A DECLARE of variables has four slots: the names, the type, the array size and the default.
// Names in one statement share a single type and default, so "a, b INTEGER DEFAULT 0" gives two
// VARIABLE nodes but one DATATYPE and one CONST. With ARRAY the names become ARRAY nodes and the
// third slot is filled. Statements and cursors have the first slot alone.
TEST(ParseProcTest, DeclarationsAndSettings) {
  // A single statement has no surrounding block that could open its declaration part, so the
  // permission has to be passed in by hand. Without it DECLARE is refused at its first word, as
  // StatementRefusals checks.
  const TCVLParseOptions declare{poAllowDeclarations};
  // Concatenation and addition both appear as BINARY:ADD, and in these cases dt follows the left
  // operand: 'a' || y has dt=1, 10000 + 1 has dt=6, and t || 'b' has none because the left side is
  // a plain name. Each SET assignment is a CLAUSE with the target on the left and the value on the
  // right, while the SET ... TO settings hold their value directly.
  ExpectShapes(
      TEntry::Control,
      {
          {u"DECLARE a, b INTEGER DEFAULT 0;", declare,
           "CONTROL:DECLARE [CLAUSE [VARIABLE name=a, VARIABLE name=b], DATATYPE 'INTEGER' dt=6, -, CONST "
           "'0' dt=6]"},
          {u"DECLARE x VARCHAR(20) COLLATE ANSI_CI DEFAULT 'a' || y;", declare,
           "CONTROL:DECLARE [CLAUSE [VARIABLE name=x], DATATYPE 'VARCHAR' dt=1 paren [CONST '20' dt=6, "
           "COLLATIONREF name=ANSI_CI], -, BINARY:ADD dt=1 {CONST 'a' dt=1 len=1, COLUMNREF name=y [-, -]}]"},
          {u"DECLARE x, \"y z\" INTEGER ARRAY [10];", declare,
           "CONTROL:DECLARE [CLAUSE [ARRAY name=x, ARRAY name=y z], DATATYPE 'INTEGER' dt=6, CONST '10' "
           "dt=6, -]"},
          {u"DECLARE s1, s2 STATEMENT;", declare,
           "CONTROL:DECLARE [CLAUSE [STATEMENT name=s1, STATEMENT name=s2]]"},
          // Cursors: sensitive unless said otherwise; WITH RETURN adds the result marker.
          {u"DECLARE c CURSOR FOR s;", declare,
           "CONTROL:DECLARE [CLAUSE [CURSOR id=1 name=c [-, STATEMENT name=s]]]"},
          {u"DECLARE c ASENSITIVE CURSOR FOR s;", declare,
           "CONTROL:DECLARE [CLAUSE [CURSOR name=c [-, STATEMENT name=s]]]"},
          {u"DECLARE c INSENSITIVE CURSOR WITHOUT RETURN FOR s;", declare,
           "CONTROL:DECLARE [CLAUSE [CURSOR id=2 name=c [-, STATEMENT name=s]]]"},
          {u"DECLARE c SENSITIVE CURSOR WITH RETURN FOR s;", declare + TCVLParseOptions{poAllowCursorReturn},
           "CONTROL:DECLARE [CLAUSE [CURSOR id=1 name=c [STATEMENT, STATEMENT name=s]]]"},
          // SET: assignments (the target may be qualified) and the four settings.
          {u"SET a = 1, t.b = x OR y;",
           {},
           "CONTROL:SET [CLAUSE {COLUMNREF name=a [-, -], CONST '1' dt=6}, CLAUSE {COLUMNREF src=t name=b "
           "[-, -], "
           "BINARY:OR dt=4 {COLUMNREF name=x [-, -], COLUMNREF name=y [-, -]}}]"},
          {u"SET STATEMENT CACHE TO 10;", {}, "CONTROL:SETCACHE id=2 [CONST '10' dt=6]"},
          {u"SET PROCEDURE CACHE TO 20;", {}, "CONTROL:SETCACHE id=8 [CONST '20' dt=6]"},
          {u"SET LOG MESSAGE TO 'x' || y;",
           {},
           "CONTROL:SETLOGMSG [BINARY:ADD dt=1 {CONST 'x' dt=1 len=1, COLUMNREF name=y [-, -]}]"},
          {u"SET PROGRESS TO p > 50;",
           {},
           "CONTROL:SETPROGRESS [BINARY:GT dt=4 {COLUMNREF name=p [-, -], CONST '50' dt=6}]"},
          {u"SET STATUS MESSAGE TO 'working';", {}, "CONTROL:SETSTATUSMSG [CONST 'working' dt=1 len=7]"},
          // RAISE: the raising form anywhere, the bare form where errors are handled.
          {u"RAISE ERROR CODE 10000 + 1 MESSAGE 'x';",
           {},
           "CONTROL:RAISE [BINARY:ADD dt=6 {CONST '10000' dt=6, CONST '1' dt=6}, CONST 'x' dt=1 len=1]"},
          {u"RAISE;", {poAllowExceptionHandling}, "CONTROL:RAISE [-, -]"},
          // LOG: information unless a kind is named.
          {u"LOG 'x';", {}, "CONTROL:LOGEVENT [CONST 'x' dt=1 len=1]"},
          {u"LOG INFORMATION EVENT 'x';", {}, "CONTROL:LOGEVENT [CONST 'x' dt=1 len=1]"},
          {u"LOG WARNING EVENT 'x';", {}, "CONTROL:LOGEVENT id=1 [CONST 'x' dt=1 len=1]"},
          {u"LOG ERROR EVENT 'x';", {}, "CONTROL:LOGEVENT id=2 [CONST 'x' dt=1 len=1]"},
          // Transactions and databases.
          {u"START TRANSACTION;", {}, "CONTROL:STARTTRANS [-, -]"},
          {u"START TRANSACTION ON TABLES 'a', t || 'b' TIMEOUT 100;",
           {},
           "CONTROL:STARTTRANS [CLAUSE [CONST 'a' dt=1 len=1, BINARY:ADD {COLUMNREF name=t [-, -], CONST 'b' "
           "dt=1 "
           "len=1}], CONST '100' dt=6]"},
          {u"USE;", {poAllowDatabaseUse}, "CONTROL:USEDB [-]"},
          {u"USE \"my db\";", {poAllowDatabaseUse}, "CONTROL:USEDB [DATABASE name=my db]"},
      });
}

// IF and CASE keep two parallel lists, conditions and blocks, matched by index. In the first text
// a > 1 belongs to the block with SET, a > 0 to an empty block, and the dash in third place to the
// ELSE block with ABORT. An empty branch must still produce its BLOCK, or the later pairs would
// slip. Without an ELSE there is no trailing dash.
TEST(ParseProcTest, ConditionsLoopsAndCalls) {
  // Loop slots follow the order of the source: WHILE has its condition before the block, REPEAT
  // has the block before its UNTIL condition. Code that reads these nodes cannot use one fixed
  // slot for the condition of both. The arguments of CALL hang on the PROCREF and not on the CALL
  // node.
  ExpectShapes(
      TEntry::Control,
      {
          {u"IF a > 1 THEN SET b = 1; ELSEIF a > 0 THEN ELSE ABORT; END IF;",
           {},
           "CONTROL:IF [CLAUSE:IFOPTION [BINARY:GT dt=4 {COLUMNREF name=a [-, -], CONST '1' dt=6}, BINARY:GT "
           "dt=4 "
           "{COLUMNREF name=a [-, -], CONST '0' dt=6}, -], CLAUSE:IFRESULT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE "
           "[CONTROL:SET [CLAUSE {COLUMNREF name=b [-, -], CONST '1' dt=6}]], -, -], BLOCK [BLOCKCLAUSE, "
           "BLOCKCLAUSE, -, -], BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, -]]]"},
          // A branch list may end with its own EXCEPTION section.
          {u"IF x THEN ABORT; EXCEPTION ROLLBACK; END IF;",
           {},
           "CONTROL:IF [CLAUSE:IFOPTION [COLUMNREF name=x [-, -]], CLAUSE:IFRESULT [BLOCK [BLOCKCLAUSE, "
           "BLOCKCLAUSE "
           "[CONTROL:ABORT], -, BLOCKCLAUSE id=1 [CONTROL:ROLLBACK]]]]"},
          // With a selector each WHEN value is compared with a copy of it.
          {u"CASE x + 1 WHEN 1 THEN ABORT; WHEN 2 THEN END CASE;",
           {},
           "CONTROL:CASE [CLAUSE:CASEOPTION [BINARY:EQ dt=4 {BINARY:ADD {COLUMNREF name=x [-, -], CONST '1' "
           "dt=6}, "
           "CONST '1' dt=6}, BINARY:EQ dt=4 {BINARY:ADD {COLUMNREF name=x [-, -], CONST '1' dt=6}, CONST '2' "
           "dt=6}], CLAUSE:CASERESULT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, -], BLOCK "
           "[BLOCKCLAUSE, "
           "BLOCKCLAUSE, -, -]]]"},
          {u"CASE WHEN x = 1 THEN ABORT; ELSE ROLLBACK; END CASE;",
           {},
           "CONTROL:CASE [CLAUSE:CASEOPTION [BINARY:EQ dt=4 {COLUMNREF name=x [-, -], CONST '1' dt=6}, -], "
           "CLAUSE:CASERESULT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, -], BLOCK [BLOCKCLAUSE, "
           "BLOCKCLAUSE [CONTROL:ROLLBACK], -, -]]]"},
          {u"WHILE a < 10 DO ABORT; END WHILE;",
           {},
           "CONTROL:WHILE [BINARY:LT dt=4 {COLUMNREF name=a [-, -], CONST '10' dt=6}, BLOCK [BLOCKCLAUSE, "
           "BLOCKCLAUSE [CONTROL:ABORT], -, -]]"},
          {u"REPEAT ABORT; UNTIL a > 10 END REPEAT;",
           {},
           "CONTROL:REPEAT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, -], BINARY:GT dt=4 "
           "{COLUMNREF "
           "name=a [-, -], CONST '10' dt=6}]"},
          {u"REPEAT UNTIL a END REPEAT;",
           {},
           "CONTROL:REPEAT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, -], COLUMNREF name=a [-, -]]"},
          {u"CALL p;", {}, "CONTROL:CALL [PROCREF name=p]"},
          {u"CALL p(1, a + b);",
           {},
           "CONTROL:CALL [PROCREF name=p [CONST '1' dt=6, BINARY:ADD {COLUMNREF name=a [-, -], COLUMNREF "
           "name=b "
           "[-, -]}]]"},
      });
}

// Optional parts are absent in two different ways here. EXECUTE and OPEN keep an empty CLAUSE when
// USING is left out, while FETCH puts a dash in its third slot when there is no INTO.
TEST(ParseProcTest, DynamicStatementsAndCursors) {
  // Columns and values are paired by position, and the longer list decides how many pairs there
  // are. "(name) INTO a, b" gives {name, a} and {-, b}; "('a', 'b') INTO x" gives {'a', x} and
  // {'b', -}. Lists of unequal length are therefore no parse error, and either side of a pair can
  // be empty. Of the FETCH orientations, ABSOLUTE and RELATIVE carry an argument, and (-1) arrives
  // there as a single constant.
  ExpectShapes(
      TEntry::Control,
      {
          {u"EXECUTE s;", {}, "CONTROL:EXECUTE [STATEMENTREF name=s, CLAUSE]"},
          // USING values may be qualified; IMMEDIATE text too.
          {u"EXECUTE s USING a, t.b;",
           {},
           "CONTROL:EXECUTE [STATEMENTREF name=s, CLAUSE [COLUMNREF name=a [-, -], COLUMNREF src=t name=b "
           "[-, -]]]"},
          {u"EXECUTE IMMEDIATE 'DELETE FROM ' || t.name USING 1;",
           {},
           "CONTROL:EXECUTEIMMEDIATE [BINARY:ADD dt=1 {CONST 'DELETE FROM ' dt=1 len=12, COLUMNREF src=t "
           "name=name "
           "[-, -]}, CLAUSE [CONST '1' dt=6]]"},
          {u"PREPARE s FROM 'SELECT * FROM t';",
           {},
           "CONTROL:PREPARE [STATEMENTREF name=s, CONST 'SELECT * FROM t' dt=1 len=15]"},
          {u"UNPREPARE s;", {}, "CONTROL:UNPREPARE [STATEMENTREF name=s]"},
          {u"OPEN c;", {}, "CONTROL:OPEN [CURSORREF name=c, CLAUSE]"},
          {u"OPEN c USING 1, 2;",
           {},
           "CONTROL:OPEN [CURSORREF name=c, CLAUSE [CONST '1' dt=6, CONST '2' dt=6]]"},
          {u"CLOSE c;", {}, "CONTROL:CLOSE [CURSORREF name=c]"},
          {u"REFRESH c;", {}, "CONTROL:REFRESH [CURSORREF name=c]"},
          {u"DELETE FROM c;", {}, "CONTROL:DELETECURSOR [CURSORREF name=c]"},
          // FETCH: orientation, cursor, and pairs matched by position.
          {u"FETCH FROM c;", {}, "CONTROL:FETCH [CLAUSE, CURSORREF name=c, -]"},
          {u"FETCH FROM c INTO a, b;",
           {},
           "CONTROL:FETCH [CLAUSE, CURSORREF name=c, CLAUSE [CLAUSE {-, COLUMNREF name=a [-, -]}, CLAUSE {-, "
           "COLUMNREF name=b [-, -]}]]"},
          {u"FETCH NEXT FROM c (name) INTO a, b;",
           {},
           "CONTROL:FETCH [CLAUSE id=1, CURSORREF name=c, CLAUSE [CLAUSE {COLUMNREF name=name [-, -], "
           "COLUMNREF "
           "name=a [-, -]}, CLAUSE {-, COLUMNREF name=b [-, -]}]]"},
          {u"FETCH PRIOR FROM c ('a', 'b') INTO x;",
           {},
           "CONTROL:FETCH [CLAUSE id=2, CURSORREF name=c, CLAUSE [CLAUSE {CONST 'a' dt=1 len=1, COLUMNREF "
           "name=x "
           "[-, -]}, CLAUSE {CONST 'b' dt=1 len=1, -}]]"},
          {u"FETCH FIRST FROM c;", {}, "CONTROL:FETCH [CLAUSE id=3, CURSORREF name=c, -]"},
          {u"FETCH LAST FROM c;", {}, "CONTROL:FETCH [CLAUSE id=4, CURSORREF name=c, -]"},
          {u"FETCH ABSOLUTE 5 FROM c;",
           {},
           "CONTROL:FETCH [CLAUSE id=5 [CONST '5' dt=6], CURSORREF name=c, -]"},
          {u"FETCH RELATIVE (-1) FROM c;",
           {},
           "CONTROL:FETCH [CLAUSE id=6 [CONST '-1' dt=6 paren], CURSORREF name=c, -]"},
          {u"INSERT INTO c VALUES (1, a + 1);",
           {},
           "CONTROL:INSERTCURSOR [CURSORREF name=c, CLAUSE [CLAUSE {-, CONST '1' dt=6}, CLAUSE {-, "
           "BINARY:ADD "
           "{COLUMNREF name=a [-, -], CONST '1' dt=6}}]]"},
          {u"INSERT INTO c (a, b, d) VALUES (1);",
           {},
           "CONTROL:INSERTCURSOR [CURSORREF name=c, CLAUSE [CLAUSE {COLUMNREF name=a [-, -], CONST '1' "
           "dt=6}, "
           "CLAUSE {COLUMNREF name=b [-, -], -}, CLAUSE {COLUMNREF name=d [-, -], -}]]"},
          {u"UPDATE c SET 'a' = 1, b = x + 1;",
           {},
           "CONTROL:UPDATECURSOR [CURSORREF name=c, CLAUSE [CLAUSE {CONST 'a' dt=1 len=1, CONST '1' dt=6}, "
           "CLAUSE "
           "{COLUMNREF name=b [-, -], BINARY:ADD {COLUMNREF name=x [-, -], CONST '1' dt=6}}]]"},
      });
}

// Routine texts of old versions name columns and tables bare: with
// poConvertDynamic those names become character constants.
TEST(ParseProcTest, OldRoutineTextsTurnBareNamesIntoStrings) {
  // In this test the option changes column names in FETCH and INSERT, SET targets in UPDATE, and
  // table names in START TRANSACTION. It is passed case by case, so the same START TRANSACTION
  // form can also be shown without it.
  const TCVLParseOptions convert{poConvertDynamic};
  // A converted name can be told from a quoted string in the dump: it shows no len and keeps the
  // two empty slots of a column reference, as in CONST 'name' dt=1 [-, -] beside CONST 'x' dt=1
  // len=1. Conversion applies to a name that stands alone, so a + b keeps its references. For f(1)
  // the call keeps its argument and becomes CONST:UDF.
  ExpectShapes(
      TEntry::Control,
      {
          {u"FETCH FROM c (name, 'x', a + b) INTO v;", convert,
           "CONTROL:FETCH [CLAUSE, CURSORREF name=c, CLAUSE [CLAUSE {CONST 'name' dt=1 [-, -], COLUMNREF "
           "name=v [-, -]}, CLAUSE {CONST 'x' dt=1 len=1, -}, CLAUSE {BINARY:ADD {COLUMNREF name=a [-, -], "
           "COLUMNREF name=b [-, -]}, -}]]"},
          {u"INSERT INTO c (a) VALUES (b);", convert,
           "CONTROL:INSERTCURSOR [CURSORREF name=c, CLAUSE [CLAUSE {CONST 'a' dt=1 [-, -], COLUMNREF name=b "
           "[-, -]}]]"},
          {u"UPDATE c SET a = b;", convert,
           "CONTROL:UPDATECURSOR [CURSORREF name=c, CLAUSE [CLAUSE {CONST 'a' dt=1 [-, -], COLUMNREF name=b "
           "[-, -]}]]"},
          {u"START TRANSACTION ON TABLES orders, f(1);", convert,
           "CONTROL:STARTTRANS [CLAUSE [CONST 'orders' dt=1 [-, -], CONST:UDF 'f' dt=1 [CONST '1' dt=6]], "
           "-]"},
          // Without the option the names stay references; values are never converted.
          {u"START TRANSACTION ON TABLES orders;",
           {},
           "CONTROL:STARTTRANS [CLAUSE [COLUMNREF name=orders [-, -]], -]"},
          {u"SET a = b;", convert, "CONTROL:SET [CLAUSE {COLUMNREF name=a [-, -], COLUMNREF name=b [-, -]}]"},
      });
}

// A dump prints the same text whether the selector is copied or one node is shared, so the shape
// tests cannot tell the two apart. This test looks at the nodes themselves: a node has one upper
// token, so a shared selector could point back to just one of its comparisons.
TEST(ParseProcTest, CaseSelectorCopiesAreSeparateTrees) {
  // The parser is driven directly, because ParseProc gives back text and drops the tree that has
  // to be examined here.
  test::TProcParser parser;
  TCVLTextExpr expr;
  // Three WHEN values and no ELSE give exactly three comparisons, each with its own place for the
  // selector x.
  expr.SetExpression(u"CASE x WHEN 1 THEN ABORT; WHEN 2 THEN ABORT; WHEN 3 THEN ABORT; END CASE;");
  // ParseControl receives no text, so the expression must be handed over here first.
  parser.Initialize(expr);
  // This call bypasses ParseProc, so poRequireLineTerm is given explicitly to have the closing
  // semicolon read as part of the statement.
  TCVLTokenTreePtr tree = parser.ParseControl({poRequireLineTerm}, u"");
  // Argument 0 of a CASE is the list of conditions; argument 1 would be the blocks. The pointer
  // refers into the tree, which has to stay alive for the rest of the test.
  const TCVLExprToken* options = tree->GetArgumentTokens(0);
  // ASSERT stops the test here if the count is wrong, because the loop below reads indexes 0 to 2
  // without checking them.
  ASSERT_EQ(options->GetNumArguments(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TCVLExprToken* comparison = options->GetArgumentTokens(i);
    // The upper links are checked at two levels: the comparison must point to the condition list,
    // and the selector copy to its own comparison. A copy that was inserted without setting its
    // link would pass the dump tests but fail here.
    EXPECT_EQ(comparison->GetUpperToken(), options);
    EXPECT_EQ(comparison->GetLeftToken()->GetUpperToken(), comparison);
    // Comparing with the earlier entries alone covers each pair once and avoids comparing a node
    // with itself: i=1 checks against 0, and i=2 checks against 0 and 1.
    for (int32_t j = 0; j < i; ++j)
      EXPECT_NE(comparison->GetLeftToken(), options->GetArgumentTokens(j)->GetLeftToken());
  }
}

// The position is that of the first token that does not fit, even when the mistake is a word left
// out before it. In "START TRANSACTION ON t;" TABLES is missing, and the error points to t at
// column 22. The message repeats the token as it was written, so 'x' keeps its quotes.
TEST(ParseProcTest, StatementRefusals) {
  // Several cases pass a permission in order to get past one check and reach the next. With
  // poAllowDeclarations DECLARE is accepted, and the refusal comes from WITH at column 18. RETRY
  // is tried with poAllowExceptionHandling to show that this permission does not cover it: it
  // needs poAllowRetry.
  test::ExpectRefusals({
      // DECLARE only where declarations are allowed; result cursors only in
      // procedures and scripts.
      {u"DECLARE x INTEGER;",
       TEntry::Control,
       {},
       "Invalid expression DECLARE found, declarations not allowed",
       1,
       1},
      {u"DECLARE c CURSOR WITH RETURN FOR s;",
       TEntry::Control,
       {poAllowDeclarations},
       "Invalid expression WITH found, result cursor declarations not allowed",
       1,
       18},
      {u"DECLARE c SENSITIVE FOR s;",
       TEntry::Control,
       {poAllowDeclarations},
       "Expected CURSOR but instead found FOR",
       1,
       21},
      {u"DECLARE c CURSOR s;",
       TEntry::Control,
       {poAllowDeclarations},
       "Expected FOR but instead found s",
       1,
       18},
      {u"DECLARE 'x' INTEGER;",
       TEntry::Control,
       {poAllowDeclarations},
       "Expected variable name but instead found 'x'",
       1,
       9},
      {u"DECLARE x;",
       TEntry::Control,
       {poAllowDeclarations},
       "Expected data type but instead found ;",
       1,
       10},
      {u"DECLARE x INTEGER ARRAY 10;",
       TEntry::Control,
       {poAllowDeclarations},
       "Expected [ but instead found 10",
       1,
       25},
      {u"DECLARE c CURSOR FOR 1;",
       TEntry::Control,
       {poAllowDeclarations},
       "Expected statement name but instead found 1",
       1,
       22},
      // A bare RAISE only where errors are handled; RETRY only in ERROR triggers.
      {u"RAISE;",
       TEntry::Control,
       {},
       "Invalid expression RAISE found, exception handling statements and functions not allowed",
       1,
       1},
      {u"RAISE ERROR 10000;", TEntry::Control, {}, "Expected CODE but instead found 10000", 1, 13},
      {u"RAISE ERROR CODE 1;", TEntry::Control, {}, "Expected MESSAGE but instead found ;", 1, 19},
      {u"RETRY;",
       TEntry::Control,
       {poAllowExceptionHandling},
       "Invalid expression RETRY found, exception handling statements and functions not allowed",
       1,
       1},
      {u"USE db;",
       TEntry::Control,
       {},
       "Invalid expression USE found, database operations not allowed",
       1,
       1},
      {u"USE 'db';",
       TEntry::Control,
       {poAllowDatabaseUse},
       "Expected database name but instead found 'db'",
       1,
       5},
      {u"LOG WARNING 'x';", TEntry::Control, {}, "Expected EVENT but instead found 'x'", 1, 13},
      {u"SET PROGRESS = 5;", TEntry::Control, {}, "Expected TO but instead found =", 1, 14},
      {u"SET STATEMENT TO 5;", TEntry::Control, {}, "Expected CACHE but instead found TO", 1, 15},
      {u"SET a := 1;", TEntry::Control, {}, "Expected = but instead found :", 1, 7},
      {u"SET a = 1 b = 2;", TEntry::Control, {}, "Expected ; but instead found b", 1, 11},
      {u"CASE x ELSE ABORT; END CASE;", TEntry::Control, {}, "Expected WHEN but instead found ELSE", 1, 8},
      {u"IF a THEN ABORT; END;", TEntry::Control, {}, "Expected IF but instead found ;", 1, 21},
      {u"IF a ABORT; END IF;", TEntry::Control, {}, "Expected THEN but instead found ABORT", 1, 6},
      {u"WHILE a ABORT; END WHILE;", TEntry::Control, {}, "Expected DO but instead found ABORT", 1, 9},
      {u"REPEAT ABORT; END REPEAT;", TEntry::Control, {}, "Expected UNTIL but instead found END", 1, 15},
      {u"START WORK;", TEntry::Control, {}, "Expected TRANSACTION but instead found WORK", 1, 7},
      {u"START TRANSACTION ON t;", TEntry::Control, {}, "Expected TABLES but instead found t", 1, 22},
      {u"EXECUTE 'x';", TEntry::Control, {}, "Expected statement name but instead found 'x'", 1, 9},
      {u"PREPARE s 'x';", TEntry::Control, {}, "Expected FROM but instead found 'x'", 1, 11},
      {u"OPEN 'c';", TEntry::Control, {}, "Expected cursor name but instead found 'c'", 1, 6},
      {u"FETCH c;", TEntry::Control, {}, "Expected FROM but instead found c", 1, 7},
      {u"FETCH FROM c (a);", TEntry::Control, {}, "Expected INTO but instead found ;", 1, 17},
      {u"FETCH FROM c (a INTO b;", TEntry::Control, {}, "Expected ) but instead found INTO", 1, 17},
      {u"INSERT c VALUES (1);", TEntry::Control, {}, "Expected INTO but instead found c", 1, 8},
      {u"INSERT INTO c (a) (1);", TEntry::Control, {}, "Expected VALUES but instead found (", 1, 19},
      {u"INSERT INTO c VALUES (1;", TEntry::Control, {}, "Expected ) but instead found ;", 1, 24},
      {u"UPDATE c a = 1;", TEntry::Control, {}, "Expected SET but instead found a", 1, 10},
      {u"DELETE c;", TEntry::Control, {}, "Expected FROM but instead found c", 1, 8},
  });
}

// BEGIN ... END always dumps as BLOCK:NAMED here, with or without a label; the label itself
// appears as name=. Unlike in a LOOP list, a label before the first statement of a BEGIN block is
// kept, as inner and lbl show.
TEST(ParseProcTest, BlocksAndLabels) {
  // The label after END LOOP is compared without regard to case: "LBL" closes lbl, and the node
  // keeps the spelling from the front. The Body entry takes no semicolon after the outermost END,
  // whereas a nested END needs one.
  ExpectShapes(
      TEntry::Body,
      {
          {u"BEGIN END", test::kProcedureOptions, "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, -]"},
          {u"begin abort; end", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, -]"},
          // A labelled nested block keeps its label; nested blocks end with the terminator.
          {u"BEGIN inner: BEGIN ABORT; END; BEGIN END; END", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [BLOCK:NAMED name=inner [BLOCKCLAUSE, BLOCKCLAUSE "
           "[CONTROL:ABORT], -, -], BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, -]], -, -]"},
          // A loop takes the label; it may be repeated after END LOOP, also quoted.
          {u"BEGIN lbl: LOOP LEAVE lbl; END LOOP \"LBL\"; \"x y\": LOOP END LOOP; END",
           test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:LOOP name=lbl [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE "
           "[CONTROL:LEAVE name=lbl], -, -]], CONTROL:LOOP name=x y [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, -, "
           "-]]], "
           "-, -]"},
          {u"BEGIN ABORT; FINALLY COMMIT; ROLLBACK; END", test::kProcedureOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:ABORT], -, BLOCKCLAUSE [CONTROL:COMMIT [-], "
           "CONTROL:ROLLBACK]]"},
          {u"BEGIN EXCEPTION RETRY; END", test::kErrorTriggerOptions,
           "BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, -, BLOCKCLAUSE id=1 [CONTROL:RETRY]]"},
      });
}

// Positions are left out of the other dumps, so this is the test that guards them. The text mixes
// \r\n and \n to show that either counts as one line break, and spreads statements over several
// lines so that the first word, a later word and a label have different line numbers.
TEST(ParseProcTest, ControlNodesTakeTheLineOfTheirFirstWord) {
  // The last argument switches on the @line:column marks; TreeOf has no such parameter, hence the
  // direct call of ParseProc.
  const test::TProcOutcome outcome =
      ParseProc(u"BEGIN\r\n  ABORT;\n  COMMIT\n  WORK;\n  x:\n LOOP\nEND LOOP;\nEND", TEntry::Body,
                test::kProcedureOptions, true);
  // After a refusal there is no dump to compare, so the test stops here and prints the parser's
  // message instead.
  ASSERT_FALSE(outcome.Failed) << outcome.Error;
  EXPECT_EQ(outcome.Tree,
            "BLOCK:NAMED@1:1 [BLOCKCLAUSE@2:3, BLOCKCLAUSE@2:3 [CONTROL:ABORT@2:3, CONTROL:COMMIT@3:3 [-], "
            "CONTROL:LOOP@6:2 name=x [BLOCK@7:1 [BLOCKCLAUSE@7:1, BLOCKCLAUSE@7:1, -, -]]], -, -]");
}

// The words the parser names when a statement cannot begin with the token it found. The tests
// compare whole messages, so the order and the separators matter as much as the words.
constexpr const char* kControlList =
    "BEGIN, DECLARE, SET, LOG, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, COMMIT, "
    "ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";
// The same list with RAISE after DECLARE, used where a bare RAISE is allowed: inside an EXCEPTION
// section, or when poAllowExceptionHandling is passed in. The parser's message thus depends on
// where the wrong token stands.
constexpr const char* kControlListWithRaise =
    "BEGIN, DECLARE, RAISE, SET, LOG, ABORT, IF, CASE, LOOP, REPEAT, WHILE, ITERATE, LEAVE, USE, START, "
    "COMMIT, ROLLBACK, PREPARE, EXECUTE, UNPREPARE, OPEN, CLOSE, FETCH, INSERT, UPDATE, DELETE";

// When the text runs out, the message begins with "Missing" and the position is that of the last
// character: "LOOP END LOOP" has 13 characters and reports column 13. Empty text reports 1, 1.
// After "BEGIN ABORT;" the parser is ready for another statement, so what it misses is a label
// name and not END.
TEST(ParseProcTest, BlockAndLabelRefusals) {
  // This set has no poAllowExceptionHandling, so the cases that expect the list with RAISE show
  // that the EXCEPTION section itself opens that permission.
  const TCVLParseOptions proc = test::kProcedureOptions;
  // The two orders of FINALLY and EXCEPTION fail in different ways. After FINALLY, the word
  // EXCEPTION is refused on the spot at column 29. After EXCEPTION, the word FINALLY is read as a
  // label, so the error is the missing colon at ABORT, column 32. For a loop without a label the
  // expected name is blank, which is why that message has two spaces after "Expected".
  test::ExpectRefusals({
      // The outermost END is the last token of a routine.
      {u"BEGIN END;", TEntry::Body, proc, "Expected end of expression but instead found ;", 1, 10},
      {u"ABORT", TEntry::Body, proc, "Expected BEGIN but instead found ABORT", 1, 1},
      {u"BEGIN ABORT END", TEntry::Body, proc, "Expected ; but instead found END", 1, 13},
      {u"BEGIN ABORT;", TEntry::Body, proc, "Missing label name", 1, 12},
      {u"BEGIN BEGIN END END", TEntry::Body, proc, "Expected ; but instead found END", 1, 17},
      // Labels stand only before BEGIN and loops, and are names.
      {u"BEGIN lbl: ABORT; END", TEntry::Body, proc,
       "Expected BEGIN, LOOP, REPEAT, WHILE, FOR but instead found ABORT", 1, 12},
      {u"BEGIN 12: LOOP END LOOP; END", TEntry::Body, proc, "Expected label name but instead found 12", 1, 7},
      {u"BEGIN lbl LOOP END LOOP; END", TEntry::Body, proc, "Expected : but instead found LOOP", 1, 11},
      // An unknown word reads as a label.
      {u"BEGIN SELEC x; END", TEntry::Body, proc, "Expected : but instead found x", 1, 13},
      {u"BEGIN\n  SELECT * FROM t;\nEND", TEntry::Body, proc, "Expected : but instead found *", 2, 10},
      // FOR passes the label check but is no statement.
      {u"BEGIN lbl: FOR x; END", TEntry::Body, proc,
       (std::string("Expected ") + kControlList + " but instead found FOR"), 1, 12},
      {u"BEGIN EXCEPTION FOR x; END", TEntry::Body, proc,
       (std::string("Expected ") + kControlListWithRaise + " but instead found FOR"), 1, 17},
      {u"BEGIN ELSE ABORT; END", TEntry::Body, proc,
       (std::string("Expected ") + kControlList + " but instead found ELSE"), 1, 7},
      {u"BEGIN EXCEPTION ELSE; END", TEntry::Body, proc, "Expected END but instead found ELSE", 1, 17},
      {u"BEGIN LOOP ELSE; END LOOP; END", TEntry::Body, proc, "Expected END but instead found ELSE", 1, 12},
      // A loop without a label takes none after END LOOP; a labelled one only its own.
      {u"BEGIN LOOP END LOOP other; END", TEntry::Body, proc, "Expected  but instead found other", 1, 21},
      {u"BEGIN a: LOOP END LOOP b; END", TEntry::Body, proc, "Expected a but instead found b", 1, 24},
      // At most one of FINALLY and EXCEPTION.
      {u"BEGIN ABORT; FINALLY ABORT; EXCEPTION ABORT; END", TEntry::Body, proc,
       "Expected END but instead found EXCEPTION", 1, 29},
      {u"BEGIN EXCEPTION ABORT; FINALLY ABORT; END", TEntry::Body, proc, "Expected : but instead found ABORT",
       1, 32},
      // RETURN only where a value must be returned.
      {u"BEGIN RETURN 1; END", TEntry::Body, proc,
       "Invalid expression RETURN found, RETURN statement not allowed", 1, 7},
      // RETRY only in ERROR triggers; DECLARE only at the start of a block.
      {u"BEGIN EXCEPTION RETRY; END", TEntry::Body, test::kTriggerOptions,
       "Invalid expression RETRY found, exception handling statements and functions not allowed", 1, 17},
      {u"LOOP END LOOP", TEntry::Control, {}, "Missing ;", 1, 13},
      {u"LOOP ABORT; END", TEntry::Control, {}, "Missing LOOP", 1, 15},
      {u"COMMIT NO WORK;", TEntry::Control, {}, "Expected FLUSH but instead found WORK", 1, 11},
      {u"\"ABORT\";",
       TEntry::Control,
       {},
       (std::string("Expected ") + kControlList + " but instead found \"ABORT\""),
       1,
       1},
      {u"FOR;",
       TEntry::Control,
       {poAllowExceptionHandling},
       (std::string("Expected ") + kControlListWithRaise + " but instead found FOR"),
       1,
       1},
      {u"", TEntry::Control, {}, (std::string("Missing ") + kControlList), 1, 1},
  });
}

// Each nested block is parsed inside the one around it, so depth in the text costs depth in the
// parser. The two halves fix both sides of the limit: ordinary nesting must pass, and extreme
// nesting must end in a normal error.
TEST(ParseProcTest, DeepNestingIsRefusedNotCrashing) {
  // Nested blocks and loops up to the limit parse; beyond it error 700.
  std::u16string shallow = u"BEGIN ";
  // One hundred loops are opened first and closed by as many END LOOP; in the next line, all
  // inside the single BEGIN ... END that the Body entry requires.
  for (int i = 0; i < 100; ++i) shallow += u"LOOP ";
  for (int i = 0; i < 100; ++i) shallow += u"END LOOP; ";
  shallow += u"END";
  // Success is all that matters for this text; its tree would be far too long to compare usefully.
  EXPECT_FALSE(ParseProc(shallow, TEntry::Body, test::kProcedureOptions).Failed);

  std::u16string deep = u"BEGIN ";
  // None of these blocks is closed. The depth check has to act while the parser is still
  // descending, since an error at the end of the text would give a different message.
  for (int i = 0; i < 5000; ++i) deep += u"BEGIN ";
  const test::TProcOutcome outcome = ParseProc(deep, TEntry::Body, test::kProcedureOptions);
  // The checks below describe an error, so they make no sense if the text was accepted.
  ASSERT_TRUE(outcome.Failed);
  EXPECT_EQ(outcome.Code, 700);
  EXPECT_EQ(outcome.Error, "Invalid expression BEGIN found, expression nested too deeply");
  // Each "BEGIN " takes six columns, so 256 of them fill columns 1 to 1536 and the next one starts
  // at 1537. The refusal there means that 256 levels are accepted and the 257th is not; the number
  // must follow if the parser's limit changes.
  EXPECT_EQ(outcome.Column, 256 * 6 + 1);
}

}  // namespace
}  // namespace cvl
