// Administrative statements: statement texts against the slots of their
// trees, refusals against their messages and positions.
#include <gtest/gtest.h>

#include <string>

#include "foundation/cvlutf.h"
#include "tests/sql/parse_ddl_support.h"

namespace cvl {
namespace {

using test::ExpectDumps;
using test::ExpectRefusals;
using test::U8;

// Each expected string spells out a whole tree. After a node's type and subtype come its text, id,
// database, name, data type and length where the dump shows them; square brackets hold its
// arguments in slot order, braces its operands, and a dash marks a slot left empty. Slots are
// fixed by position, so an omitted clause still leaves its dash. In BACKUPDB slot 3 is TABLES, 4
// DESCRIPTION, 5 COMPRESSION, 6 INCLUDE CATALOG, 7 ONLY and 8 EXCLUDE PUBLISHED UPDATES; a new
// slot put in the middle would shift the rest and break these strings.
TEST(ParseDdlAdminTest, StatementTrees) {
  // Some rows pin details that are easy to lose. Tables in a TABLES list take the statement's
  // database, so t1 in a backup of d gives db=d, while the table of START AT TABLE has no
  // database. MIGRATE without USING still has an empty CLAUSE in slot 1, and WITH NO DATA gives
  // the same tree as saying nothing; only WITH DATA fills slot 2. SERVER is optional in RESET
  // SESSION STATISTICS, and both spellings give id=18. SET INFORMATION COLLATE TO may end without
  // a name, which leaves its one slot empty.
  ExpectDumps({
      {u"SET BACKUPS STORE TO s", "DYNSTATEMENT:SETDYN id=21 [STORE name=s]"},
      {u"SET FILES STORE TO s", "DYNSTATEMENT:SETDYN id=22 [STORE name=s]"},
      {u"SET UPDATES STORE TO s", "DYNSTATEMENT:SETDYN id=23 [STORE name=s]"},
      {u"SET INFORMATION COLLATE TO ANSI_CI", "DYNSTATEMENT:SETDYN id=24 [COLLATIONREF name=ANSI_CI]"},
      {u"SET INFORMATION COLLATE TO", "DYNSTATEMENT:SETDYN id=24 [-]"},
      {u"SET MIGRATOR TO g", "DYNSTATEMENT:SETDYN id=7 [MIGRATOR name=g]"},
      // The form the application builds for its backups.
      {u"BACKUP DATABASE \"QVD\" AS \"Backup 1\" TO STORE \"Backups\" INCLUDE CATALOG",
       "DYNSTATEMENT:BACKUPDB [DATABASE name=QVD, BACKUP name=Backup 1, STORE name=Backups, -, -, -, CONST "
       "'TRUE', "
       "-, -]"},
      {u"BACKUP DATABASE d AS b TO STORE s TABLES t1, t2 DESCRIPTION 'x' COMPRESSION 6 INCLUDE CATALOG "
       u"EXCLUDE "
       u"PUBLISHED UPDATES",
       "DYNSTATEMENT:BACKUPDB [DATABASE name=d, BACKUP name=b, STORE name=s, CLAUSE [TABLE db=d name=t1, "
       "TABLE db=d "
       "name=t2], CONST 'x' dt=1 len=1, CONST '6' dt=6, CONST 'TRUE', -, CONST 'TRUE']"},
      {u"BACKUP DATABASE d AS b TO STORE s INCLUDE CATALOG ONLY EXCLUDE PUBLISHED UPDATES",
       "DYNSTATEMENT:BACKUPDB [DATABASE name=d, BACKUP name=b, STORE name=s, -, -, -, CONST 'TRUE', CONST "
       "'TRUE', "
       "CONST 'TRUE']"},
      {u"RESTORE DATABASE \"QVD\" FROM \"Backup 1\" IN STORE \"Backups\" INCLUDE CATALOG",
       "DYNSTATEMENT:RESTOREDB [DATABASE name=QVD, BACKUP name=Backup 1, STORE name=Backups, -, CONST "
       "'TRUE', -, -]"},
      {u"RESTORE DATABASE d FROM b IN STORE s TABLES t1 INCLUDE CATALOG RESET PUBLISHED TABLES",
       "DYNSTATEMENT:RESTOREDB [DATABASE name=d, BACKUP name=b, STORE name=s, CLAUSE [TABLE db=d name=t1], "
       "CONST "
       "'TRUE', -, CONST 'TRUE']"},
      {u"RESTORE DATABASE d FROM b IN STORE s INCLUDE CATALOG ONLY",
       "DYNSTATEMENT:RESTOREDB [DATABASE name=d, BACKUP name=b, STORE name=s, -, CONST 'TRUE', CONST 'TRUE', "
       "-]"},
      {u"COMPARE DATABASE d1 TO d2", "DYNSTATEMENT:COMPAREDB [DATABASE name=d1, DATABASE name=d2, -]"},
      {u"COMPARE DATABASE d1 TO d2 STATEMENT TERM CHAR ';'",
       "DYNSTATEMENT:COMPAREDB [DATABASE name=d1, DATABASE name=d2, CONST ';' dt=1 len=1]"},
      {u"MIGRATE DATABASE FROM g", "DYNSTATEMENT:MIGRATEDB [MIGRATOR name=g, CLAUSE, -, -]"},
      {u"MIGRATE DATABASE FROM g USING path = '/old', tables = 3 WITH DATA START AT TABLE t",
       "DYNSTATEMENT:MIGRATEDB [MIGRATOR name=g, CLAUSE [CLAUSE {PARAM name=path, CONST '/old' dt=1 len=4}, "
       "CLAUSE "
       "{PARAM name=tables, CONST '3' dt=6}], CLAUSE, TABLE name=t]"},
      {u"MIGRATE DATABASE FROM g WITH NO DATA", "DYNSTATEMENT:MIGRATEDB [MIGRATOR name=g, CLAUSE, -, -]"},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s TABLES t DESCRIPTION 'x' COMPRESSION 2 IF NOT EMPTY",
       "DYNSTATEMENT:SAVEDBUPDATES [DATABASE name=d, UPDATES name=u, STORE name=s, CLAUSE [TABLE db=d "
       "name=t], CONST "
       "'x' dt=1 len=1, CONST '2' dt=6, CLAUSE]"},
      {u"LOAD UPDATES FOR DATABASE d FROM u IN STORE s INSERT MISSING UPDATES",
       "DYNSTATEMENT:LOADDBUPDATES [DATABASE name=d, UPDATES name=u, STORE name=s, -, -, -, CLAUSE, -]"},
      {u"LOAD UPDATES FOR DATABASE d FROM u IN STORE s TABLES t MERGE DUPLICATE INSERTS IGNORE MISSING "
       u"UPDATES "
       u"DISABLE TRIGGERS",
       "DYNSTATEMENT:LOADDBUPDATES [DATABASE name=d, UPDATES name=u, STORE name=s, CLAUSE [TABLE db=d "
       "name=t], "
       "CLAUSE, CLAUSE, -, CLAUSE]"},
      {u"PUBLISH DATABASE d TABLES a, b BY ROW",
       "DYNSTATEMENT:PUBLISH [DATABASE name=d, CLAUSE [TABLE db=d name=a, TABLE db=d name=b], CLAUSE id=1]"},
      {u"PUBLISH DATABASE d BY COLUMN", "DYNSTATEMENT:PUBLISH [DATABASE name=d, -, CLAUSE]"},
      {u"UNPUBLISH DATABASE d", "DYNSTATEMENT:UNPUBLISH [DATABASE name=d, -]"},
      {u"REPAIR TABLE t STRUCTURE ONLY STATISTICS",
       "DYNSTATEMENT:REPAIRTABLE [TABLE name=t, CLAUSE, CLAUSE]"},
      {u"REPAIR TABLE t STATISTICS", "DYNSTATEMENT:REPAIRTABLE [TABLE name=t, -, CLAUSE]"},
      {u"VERIFY TABLE t", "DYNSTATEMENT:VERIFYTABLE [TABLE name=t, -]"},
      {u"OPTIMIZE TABLE t USING i NO BACKUP FILES",
       "DYNSTATEMENT:OPTIMIZETABLE [TABLE name=t, INDEX name=i, CONST 'TRUE' dt=4]"},
      {u"OPTIMIZE TABLE t", "DYNSTATEMENT:OPTIMIZETABLE [TABLE name=t, -, -]"},
      {u"COPY FILE a IN STORE s TO b", "DYNSTATEMENT:COPYFILE [FILE name=a, STORE name=s, FILE name=b, -]"},
      {u"COPY FILE \"a.txt\" IN STORE s TO \"b.txt\" IN STORE s2",
       "DYNSTATEMENT:COPYFILE [FILE name=a.txt, STORE name=s, FILE name=b.txt, STORE name=s2]"},
      {u"RENAME FILE a IN STORE s TO b", "DYNSTATEMENT:RENAMEFILE [FILE name=a, STORE name=s, FILE name=b]"},
      // DELETE FILE comes through the DELETE statement.
      {u"DELETE FILE a FROM STORE s", "DYNSTATEMENT:DELETEFILE [FILE name=a, STORE name=s]"},
      {u"DISCONNECT SERVER SESSION 5", "DYNSTATEMENT:DISCONNECTSESSION [CONST '5' dt=6]"},
      {u"REMOVE SERVER SESSION 'x'", "DYNSTATEMENT:REMOVESESSION [CONST 'x' dt=1 len=1]"},
      {u"RESET SESSION STATISTICS 5", "DYNSTATEMENT:RESET id=18 [CONST '5' dt=6]"},
      {u"RESET SERVER SESSION STATISTICS 5", "DYNSTATEMENT:RESET id=18 [CONST '5' dt=6]"},
      {u"RESET JOB j", "DYNSTATEMENT:RESET id=5 [JOB name=j]"},
  });
}

// Import and export share one layout of thirteen slots: table, file, store, columns, encoding,
// delimiter, quote, date format, time format, decimal, boolean, headers and row limit. The format
// is not a slot but the statement's own id, 1 for XML and not shown for DELIMITED.
TEST(ParseDdlAdminTest, ImportAndExport) {
  // The encoding slot is filled even when the clause is left out: its id is then -1, the same as
  // for AUTO, while ANSI shows no id and UNICODE shows 1. The AM and PM literals hang below the
  // time format constant, and the two boolean literals below a CLAUSE. In QUOTE CHAR '''' the
  // length of 1 shows that the doubled quote is stored as one character. A negative row limit
  // arrives as the single constant -5, not as a minus applied to 5.
  ExpectDumps({
      {u"IMPORT TABLE t FROM f IN STORE s",
       "DYNSTATEMENT:IMPORTTABLE [TABLE name=t, FILE name=f, STORE name=s, -, CLAUSE id=-1, -, -, -, -, -, "
       "-, -, -]"},
      {u"IMPORT TABLE t FROM \"people.csv\" IN STORE s (a, b) FORMAT DELIMITED ENCODING UNICODE DELIMITER "
       u"CHAR ',' "
       u"QUOTE CHAR '\"' DATE FORMAT 'yyyy-mm-dd' TIME FORMAT 'hh:mm' AM LITERAL 'am' PM LITERAL 'pm' "
       u"DECIMAL CHAR '.' BOOLEAN TRUE LITERAL 'yes' FALSE LITERAL 'no' USE HEADERS MAX ROWS 1000",
       "DYNSTATEMENT:IMPORTTABLE [TABLE name=t, FILE name=people.csv, STORE name=s, CLAUSE [COLUMN name=a, "
       "COLUMN "
       "name=b], CLAUSE id=1, CONST ',' dt=1 len=1, CONST '\"' dt=1 len=1, CONST 'yyyy-mm-dd' dt=1 len=10, "
       "CONST "
       "'hh:mm' dt=1 len=5 [CONST 'am' dt=1 len=2, CONST 'pm' dt=1 len=2], CONST '.' dt=1 len=1, CLAUSE "
       "[CONST 'yes' "
       "dt=1 len=3, CONST 'no' dt=1 len=2], CLAUSE, CONST '1000' dt=6]"},
      {u"EXPORT TABLE d.t TO f IN STORE s FORMAT XML ENCODING ANSI QUOTE CHAR '''' INCLUDE HEADERS MAX ROWS "
       u"-5",
       "DYNSTATEMENT:EXPORTTABLE id=1 [TABLE db=d name=t, FILE name=f, STORE name=s, -, CLAUSE, -, CONST "
       "'''' dt=1 "
       "len=1, -, -, -, -, CLAUSE, CONST '-5' dt=6]"},
      // The row limit is a unary-level operand, so a parameter may stand there.
      {u"EXPORT TABLE t TO f IN STORE s ENCODING AUTO MAX ROWS ?",
       "DYNSTATEMENT:EXPORTTABLE [TABLE name=t, FILE name=f, STORE name=s, -, CLAUSE id=-1, -, -, -, -, -, "
       "-, -, "
       "DYNPARAMREF]"},
  });
  // The numbers after a message are line and column, both counted from 1, and they point at the
  // token that was refused. In the first row FORMAT starts at column 32 and XML at 39, so
  // DELIMITER is at 43. IMPORT accepts USE HEADERS and EXPORT accepts INCLUDE HEADERS, and each
  // refuses the other's word as text after the end. A file name has to be an identifier, so
  // "people.csv" in double quotes is accepted above and 'people.csv' in single quotes is refused
  // here.
  ExpectRefusals({
      // DELIMITER is not looked for with the XML format.
      {u"EXPORT TABLE t TO f IN STORE s FORMAT XML DELIMITER CHAR ','",
       "Expected end of expression but instead found DELIMITER", 1, 43},
      {u"EXPORT TABLE t TO f IN STORE s FORMAT CSV", "Expected DELIMITED, XML but instead found CSV", 1, 39},
      {u"IMPORT TABLE t FROM f IN STORE s ENCODING UTF8",
       "Expected AUTO, ANSI, UNICODE but instead found UTF8", 1, 43},
      {u"IMPORT TABLE t FROM f IN STORE s INCLUDE HEADERS",
       "Expected end of expression but instead found INCLUDE", 1, 34},
      {u"EXPORT TABLE t TO f IN STORE s USE HEADERS", "Expected end of expression but instead found USE", 1,
       32},
      {u"IMPORT TABLE t FROM 'people.csv' IN STORE s", "Expected file name but instead found 'people.csv'", 1,
       21},
      {u"IMPORT TABLE t FROM f STORE s", "Expected IN but instead found STORE", 1, 23},
      {u"IMPORT TABLE t FROM f IN STORE s (a b)", "Expected ) but instead found b", 1, 37},
      {u"EXPORT TABLE t TO f IN STORE s TIME FORMAT 'hh' AM 'am'", "Expected LITERAL but instead found 'am'",
       1, 52},
  });
}

// A wrong token gives "Expected ... but instead found ..." at that token. When the text runs out,
// the message is "Missing ..." and the column is that of the last character: MIGRATE DATABASE FROM
// g WITH is 28 characters long and reports column 28.
TEST(ParseDdlAdminTest, Refusals) {
  // A clause that the parser does not look for at that point is reported as text after the end of
  // the expression, without saying where it would have been allowed. A conflict is reported at the
  // later word: with TABLES at column 35 and ONLY at 65, the error stands at 65. For a qualified
  // table name the position is that of the first dot, not of the name. Close relatives differ on
  // purpose in the table: VERIFY refuses the STATISTICS that REPAIR takes, and DISCONNECT insists
  // on the SERVER that RESET can do without.
  ExpectRefusals({
      {u"BACKUP DATABASE d AS b TO STORE s TABLES t1, t2 INCLUDE CATALOG ONLY",
       "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES clause is not "
       "specified",
       1, 65},
      {u"RESTORE DATABASE d FROM b IN STORE s TABLES t1 INCLUDE CATALOG ONLY",
       "Invalid expression ONLY found, the ONLY clause can only be specified when the TABLES clause is not "
       "specified",
       1, 64},
      // RESET PUBLISHED TABLES is looked for only after INCLUDE CATALOG.
      {u"RESTORE DATABASE d FROM b IN STORE s RESET PUBLISHED TABLES",
       "Expected end of expression but instead found RESET", 1, 38},
      {u"BACKUP DATABASE d AS b TO s", "Expected STORE but instead found s", 1, 27},
      {u"BACKUP d AS b TO STORE s", "Expected DATABASE but instead found d", 1, 8},
      {u"BACKUP DATABASE d AS b TO STORE s TABLES x.y.t",
       "Invalid expression . found, schema qualifier not allowed", 1, 43},
      {u"BACKUP DATABASE d AS b TO STORE s INCLUDE ONLY", "Expected CATALOG but instead found ONLY", 1, 43},
      {u"SET LOG MESSAGE TO 'x'",
       "Expected BACKUPS, FILES, UPDATES, INFORMATION, MIGRATOR but instead found LOG", 1, 5},
      {u"SET BACKUPS TO s", "Expected STORE but instead found TO", 1, 13},
      {u"SET INFORMATION COLLATE TO 'ANSI'", "Expected end of expression but instead found 'ANSI'", 1, 28},
      {u"MIGRATE DATABASE g", "Expected FROM but instead found g", 1, 18},
      {u"MIGRATE DATABASE FROM g USING a 1", "Expected = but instead found 1", 1, 33},
      {u"MIGRATE DATABASE FROM g WITH", "Missing DATA", 1, 28},
      {u"MIGRATE DATABASE FROM g START AT TABLE d.t",
       "Invalid expression . found, schema qualifier not allowed", 1, 41},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s IF EMPTY", "Expected NOT but instead found EMPTY", 1,
       48},
      // IGNORE and INSERT MISSING UPDATES exclude each other.
      {u"LOAD UPDATES FOR DATABASE d FROM u IN STORE s IGNORE MISSING UPDATES INSERT MISSING UPDATES",
       "Expected end of expression but instead found INSERT", 1, 70},
      {u"LOAD UPDATES d FROM u IN STORE s", "Expected FOR but instead found d", 1, 14},
      {u"PUBLISH DATABASE d BY CELL", "Expected COLUMN, ROW but instead found CELL", 1, 23},
      {u"REPAIR TABLE t STRUCTURE", "Missing ONLY", 1, 24},
      {u"VERIFY TABLE t STATISTICS", "Expected end of expression but instead found STATISTICS", 1, 16},
      {u"OPTIMIZE TABLE s.t", "Invalid expression . found, schema qualifier not allowed", 1, 17},
      {u"COPY FILE a TO b", "Expected IN but instead found TO", 1, 13},
      {u"RENAME FILE a IN STORE s TO b IN STORE s2", "Expected end of expression but instead found IN", 1,
       31},
      {u"DELETE FILE a IN STORE s", "Expected FROM but instead found IN", 1, 15},
      {u"DISCONNECT SESSION 5", "Expected SERVER but instead found SESSION", 1, 12},
      {u"REMOVE SERVER SESSION", "Missing expression", 1, 21},
      {u"RESET SERVER STATISTICS 5", "Expected SESSION but instead found STATISTICS", 1, 14},
      {u"RESET CACHE", "Expected SERVER SESSION STATISTICS, JOB but instead found CACHE", 1, 7},
  });
}

// These are short forms of the statements, lower case and ended by a semicolon, and only the root
// of the tree is checked; the slots are covered by the dump tests.
TEST(ParseDdlAdminTest, StatementEntryReachesEveryHandler) {
  // Each first word reaches its handler in any letter case, and the line
  // terminator may follow.
  for (const char16_t* text : {u"set backups store to s;",
                               u"backup database d as b to store s;",
                               u"restore database d from b in store s;",
                               u"compare database a to b;",
                               u"migrate database from g;",
                               u"save updates for database d as u to store s;",
                               u"load updates for database d from u in store s;",
                               u"publish database d;",
                               u"unpublish database d;",
                               u"repair table t;",
                               u"verify table t;",
                               u"optimize table t;",
                               u"import table t from f in store s;",
                               u"export table t to f in store s;",
                               u"copy file a in store s to b;",
                               u"rename file a in store s to b;",
                               u"delete file a from store s;",
                               u"disconnect server session 1;",
                               u"remove server session 1;",
                               u"reset job j;",
                               u"create role r;",
                               u"alter role r;",
                               u"drop role r;",
                               u"rename role r to q;",
                               u"enable jobs;",
                               u"disable jobs;",
                               u"grant r to u;",
                               u"revoke r from u;"}) {
    SCOPED_TRACE(U8(text));
    const test::TDdlParsed parsed = test::ParseDdl(text);
    EXPECT_EQ(parsed.Error, "");
    // An ASSERT and not an EXPECT, because the lines below dereference the tree.
    ASSERT_NE(parsed.Tree, nullptr);
    // The root type is the same for the whole list, even for DELETE FILE, which comes in through
    // DELETE, so this check tells these statements apart from ordinary queries and data changes
    // but not from one another.
    EXPECT_EQ(parsed.Tree->GetTokenType(), ttDYNSTATEMENT);
    // The root takes the position of the statement's first word, which here is the first character
    // of the text.
    EXPECT_EQ(parsed.Tree->GetLine(), 1);
    EXPECT_EQ(parsed.Tree->GetCol(), 1);
  }
}

// The statements were picked to run through many nested clauses, so that cuts fall inside lists,
// parentheses, string literals and keywords. Some cuts are complete statements in themselves: the
// trigger text parses when it stops after END, since DESCRIPTION is optional, but fails when it
// stops right after the word DESCRIPTION. That is why the loop accepts either result and does not
// say which one a given length must give.
TEST(ParseDdlAdminTest, EveryCutOfAStatementFailsCleanly) {
  // Cut anywhere, a statement either parses or fails with error 700, and
  // a failure leaves no tree and nothing allocated behind (the sanitizer
  // build checks the leaks).
  for (const char16_t* text :
       {u"CREATE TABLE t (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 2) NOT NULL, b "
        u"VARCHAR(9) DEFAULT 'x' REFERENCES u (c) ON UPDATE CASCADE ON DELETE SET NULL DESCRIPTION 'b', "
        u"CONSTRAINT "
        u"k UNIQUE (a, b) ERROR CODE 1 MESSAGE 'm', LIKE v INCLUDING INDEXES) PUBLISH BLOCK SIZE 64 MAX ROW "
        u"BUFFER "
        u"SIZE 5 NO BACKUP FILES",
        u"ALTER TABLE t ALTER COLUMN c SET 1 + 2, ADD CONSTRAINT k CHECK c > 0, RENAME d TO e DESCRIPTION "
        u"'x'",
        u"CREATE JOB j RUN AS u FROM 1 TO 2 MONTHLY ON LAST Fri OF Jan, Jul BETWEEN 3 AND 4 CATEGORY 'c' "
        u"BEGIN "
        u"END",
        u"CREATE TRIGGER tr AFTER UPDATE OF a, b ON t AT 1 WHEN a > b BEGIN END DESCRIPTION 'x'",
        u"CREATE STORE s AS REMOTE HOST 'h' PORT 1 USER u PASSWORD 'p' STORE s2 ENCRYPTED WITH PASSWORD 'k'",
        u"IMPORT TABLE t FROM f IN STORE s (a) FORMAT DELIMITED ENCODING ANSI DELIMITER CHAR ',' DATE FORMAT "
        u"'y' "
        u"BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n' USE HEADERS MAX ROWS 5",
        u"BACKUP DATABASE d AS b TO STORE s TABLES t1, t2 DESCRIPTION 'x' INCLUDE CATALOG EXCLUDE PUBLISHED "
        u"UPDATES"}) {
    const std::u16string whole(text);
    // The bound is inclusive and the start is zero, so a text of n characters gives n + 1 parses,
    // from the empty text to the whole statement.
    for (size_t length = 0; length <= whole.size(); ++length) {
      // Declared ahead of the parser and the expression, the cut text is destroyed after both of
      // them.
      const std::u16string cut = whole.substr(0, length);
      // A new parser and a new expression for each cut keep the state of a failed parse from
      // reaching the next one.
      TCVLExprParser parser;
      TCVLTextExpr expr;
      expr.SetExpression(cut);
      try {
        // Initialize is inside the try as well, so an error raised there, before any statement is
        // parsed, is held to the same error code.
        parser.Initialize(expr);
        // The parser is called directly and not through ParseDdl, so that the exception itself can
        // be caught and its code read. The tree lives only inside the try block and is released
        // before the next cut.
        const TCVLTokenTreePtr tree = parser.ParseStatement(TCVLExprParser::kDatabaseStatementOptions);
        EXPECT_NE(tree, nullptr);
      } catch (const ECVLException& e) {
        // Another code fails the check and prints the cut that caused it, and the loop goes on. An
        // exception of an unrelated type is not caught here and ends the whole test as failed.
        EXPECT_EQ(e.GetErrorCode(), 700) << U8(cut);
      }
    }
  }
}

}  // namespace
}  // namespace cvl
