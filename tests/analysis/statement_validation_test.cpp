// SQL statements: the clauses of definition and utility statements that
// must be literals of a type, user error codes, CREATE TABLE ... AS, the
// columns, values and conditions of INSERT, UPDATE and DELETE with the
// parameters they declare, and the catalog reads their unlock ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/cvlnumtext.h"
#include "routine_support.h"

namespace cvl::test {
namespace {

// One text with its expected outcome. The whole message is compared, so a case pins the reported
// column and the wording too.
struct TCase {
  std::u16string Text;
  std::u16string Message;  // of error 700; empty: compiles
};

// Compiles the texts in turn against one shared catalog. The read count is checked after each
// case, so a read left open is reported under the text that began it.
void ExpectMessages(std::initializer_list<TCase> Cases) {
  TFakeCatalog catalog;
  for (const TCase& c : Cases) {
    SCOPED_TRACE(U8(c.Text));
    TRoutineExpr expr(catalog, c.Text);
    EXPECT_EQ(U8(CompileMessage(expr)), U8(c.Message));
    // Only a compiled statement is unlocked here. After a refused one the count must be 0 without
    // this call, so a failing compile has to end the reads it had begun.
    if (expr.GetCompiled()) expr.Unlock();
    EXPECT_EQ(catalog.OpenReads, 0);
  }
}

// Puts Detail into the frame of a statement error. The line is fixed at 1, so the texts must stay
// on one line, and columns count from 1: in CREATE USER u PASSWORD 123 the literal follows 22
// characters and a blank, which makes it column 24.
std::u16string StatementError(int32_t Column, std::u16string_view Detail) {
  return u"An error was found in the statement at line 1 and column " + IntToString(Column) + u" (" +
         std::u16string(Detail) + u")";
}

// The shared texts end with the refused literal as the statement spells it, so they fit only cases
// that use 5 or 'x' there. A case with another literal, such as PASSWORD 123, has to write its
// message out.
constexpr std::u16string_view kNotAString = u"Expected Char, GUID, or VarChar expression but instead found 5";
constexpr std::u16string_view kNotAnInteger =
    u"Expected SmallInt, Integer, or BigInt expression but instead found 'x'";
constexpr std::u16string_view kNotANumber =
    u"Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'x'";
// What an Integer target accepts.
constexpr std::u16string_view kNotForAnInteger =
    u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
    u"Interval Minute, Interval Second, or Interval MSecond expression but instead found 'x'";

std::u16string CodeRefused(const std::u16string& Code) {
  return u"Invalid expression " + Code +
         u" found, an invalid error code was specified, the error code must be greater than or equal to "
         u"10000";
}

TEST(StatementValidation, ClausesThatHoldSettingsMustBeLiteralsOfTheirType) {
  // The first word here is not FUNCTION, TRIGGER or PROCEDURE, so TRoutineExpr parses a statement,
  // for CREATE PROCEDURE and CREATE TRIGGER too. Routine bodies and a view's query are validated
  // along with it, and errors inside them count columns from the start of the statement: nope in
  // the view stands at 25. The bare name pw is refused for not being a constant, not for its type.
  ExpectMessages({
      {u"CREATE USER u PASSWORD 'x' DESCRIPTION 'd'", u""},
      {u"CREATE USER u PASSWORD 123",
       StatementError(24, u"Expected Char, GUID, or VarChar expression but instead found 123")},
      {u"CREATE USER u PASSWORD 'x' DESCRIPTION 5", StatementError(40, kNotAString)},
      {u"ALTER USER u PASSWORD pw",
       StatementError(23, u"Expected constant value expression but instead found \"pw\"")},
      {u"CREATE DATABASE d PATH 5", StatementError(24, kNotAString)},
      {u"CREATE ROLE r DESCRIPTION 5", StatementError(27, kNotAString)},
      {u"CREATE STORE s AS LOCAL PATH 5", StatementError(30, kNotAString)},
      {u"CREATE MODULE m PATH 5", StatementError(22, kNotAString)},
      {u"CREATE INDEX i ON t (a) DESCRIPTION 5", StatementError(37, kNotAString)},
      {u"CREATE TEXT INDEX i ON t (y) INDEXED WORD LENGTH 'x'", StatementError(50, kNotAnInteger)},
      {u"CREATE VIEW v AS SELECT a FROM t VERSION 'x'", StatementError(42, kNotANumber)},
      {u"CREATE VIEW v AS SELECT nope FROM t", StatementError(25, u"The column nope does not exist")},
      {u"CREATE PROCEDURE p(IN a INTEGER) BEGIN END VERSION 'x'", StatementError(52, kNotANumber)},
      {u"CREATE PROCEDURE p(IN a INTEGER) BEGIN SET a = 1; END",
       StatementError(44, u"Invalid expression a found, a value cannot be assigned to an INPUT parameter")},
      {u"CREATE TRIGGER tr BEFORE UPDATE ON t WHEN 'x' BEGIN END",
       StatementError(43,
                      u"Expected Boolean, SmallInt, Integer, or BigInt expression but instead found 'x'")},
      {u"BACKUP DATABASE d AS b TO STORE s DESCRIPTION 'd' COMPRESSION 'x'",
       StatementError(63, kNotAnInteger)},
      {u"SAVE UPDATES FOR DATABASE d AS u TO STORE s DESCRIPTION 5", StatementError(57, kNotAString)},
      {u"DISCONNECT SERVER SESSION 'x'", StatementError(27, kNotAnInteger)},
      {u"RESET SESSION STATISTICS 'x'", StatementError(26, kNotAnInteger)},
      {u"ENABLE STATEMENT LOGGING MINIMUM EXECUTION 'x'", StatementError(44, kNotAnInteger)},
      {u"ENABLE STATEMENT LOGGING MINIMUM EXECUTION 10 MAXIMUM LOGGED 100", u""},
      // Statements that name objects pass whatever the names.
      {u"ENABLE TRIGGERS ON nowhere", u""},
      {u"DROP TABLE nowhere", u""},
      {u"GRANT ALL PRIVILEGES ON TABLE nowhere TO nobody", u""},
  });
}

TEST(StatementValidation, ColumnsAndConstraintsAreCheckedAndErrorCodesBelongToUsersFrom10000) {
  // The bound is tried from both sides: 10000 compiles, 9999 is refused at the code itself, column
  // 48. NOT NULL, a named key, a key written with its column and ALTER COLUMN must all reach this
  // check. For an identity on a VARCHAR column the error points at the column's name, at 18, and
  // not at the GENERATED clause.
  ExpectMessages({
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE 10000 MESSAGE 'm')", u""},
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE 9999 MESSAGE 'm')",
       StatementError(48, CodeRefused(u"9999"))},
      {u"CREATE TABLE t2 (a INTEGER NOT NULL ERROR CODE 10000 MESSAGE 5)", StatementError(62, kNotAString)},
      {u"CREATE TABLE t2 (a INTEGER, CONSTRAINT pk PRIMARY KEY (a) ERROR CODE 99 MESSAGE 'm')",
       StatementError(70, CodeRefused(u"99"))},
      {u"CREATE TABLE t2 (a INTEGER PRIMARY KEY ERROR CODE 99 MESSAGE 'm')",
       StatementError(51, CodeRefused(u"99"))},
      {u"CREATE TABLE t2 (a VARCHAR(10) GENERATED ALWAYS AS IDENTITY)",
       StatementError(18, u"Expected SmallInt, Integer, or BigInt expression but instead found \"a\"")},
      {u"CREATE TABLE t2 (a INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 'x'))",
       StatementError(73, kNotAnInteger)},
      {u"CREATE TABLE t2 (a INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 1, INCREMENT BY 2))", u""},
      {u"CREATE TABLE t2 (a INTEGER COMPRESSION 'x')", StatementError(40, kNotAnInteger)},
      {u"CREATE TABLE t2 (a INTEGER DESCRIPTION 5)", StatementError(40, kNotAString)},
      {u"CREATE TABLE t2 (a INTEGER) INDEX PAGE SIZE 'x'", StatementError(45, kNotAnInteger)},
      {u"CREATE TABLE t2 (a INTEGER) VERSION 'x'", StatementError(37, kNotANumber)},
      {u"ALTER TABLE t ALTER COLUMN a MOVE TO 'x'", StatementError(38, kNotAnInteger)},
      {u"ALTER TABLE t ALTER COLUMN a DESCRIPTION 5", StatementError(42, kNotAString)},
      {u"ALTER TABLE t ALTER COLUMN a RESTART WITH 'x'", StatementError(43, kNotAnInteger)},
      {u"ALTER TABLE t ALTER CONSTRAINT pk DESCRIPTION 5", StatementError(47, kNotAString)},
      {u"ALTER TABLE t ADD COLUMN b INTEGER AT 'x'", StatementError(39, kNotAnInteger)},
      {u"ALTER TABLE t ALTER COLUMN a AS INTEGER NOT NULL ERROR CODE 1 MESSAGE 'm'",
       StatementError(61, CodeRefused(u"1"))},
      // Defaults, computed columns and checks are compiled by the catalog.
      {u"CREATE TABLE t2 (a INTEGER DEFAULT 'x', CONSTRAINT c CHECK (nope > 0))", u""},
  });
}

TEST(StatementValidation, TransferAndCompareCharactersMustNotBeEmpty) {
  // An empty string is a character literal and meets the type rule, so it is refused by a separate
  // message that says which character it was for. MAX ROWS -1 must compile, so a sign may belong
  // to the literal.
  ExpectMessages({
      {u"EXPORT TABLE t TO f IN STORE s DELIMITER CHAR ';' QUOTE CHAR '\"' MAX ROWS -1", u""},
      {u"EXPORT TABLE t TO f IN STORE s DELIMITER CHAR ''",
       StatementError(47, u"Invalid expression '' found, the delimiter character cannot be empty")},
      {u"IMPORT TABLE t FROM f IN STORE s QUOTE CHAR ''",
       StatementError(45, u"Invalid expression '' found, the quote character cannot be empty")},
      {u"IMPORT TABLE t FROM f IN STORE s DECIMAL CHAR ''",
       StatementError(47, u"Invalid expression '' found, the decimal character cannot be empty")},
      {u"IMPORT TABLE t FROM f IN STORE s DATE FORMAT 5", StatementError(46, kNotAString)},
      {u"IMPORT TABLE t FROM f IN STORE s MAX ROWS 'x'", StatementError(43, kNotAnInteger)},
      {u"COMPARE DATABASE d TO e STATEMENT TERM CHAR ''",
       StatementError(45,
                      u"Invalid expression '' found, the statement termination character cannot be empty")},
      {u"COMPARE DATABASE d TO e STATEMENT TERM CHAR ';'", u""},
  });
}

TEST(StatementValidation, InsertValuesAndQueriesMustMatchTheColumns) {
  // Without a column list, ExpandAllInsertColumns adds one reference for each catalog column,
  // which gives the values something to be counted against: five fit t, two do not. The count
  // error points at the first value, column 23, not at the bracket at 22. For a query it points at
  // the first selected column, k at 29, and the expression prints as nothing, hence the two blanks
  // in the message.
  ExpectMessages({
      {u"INSERT INTO t (a, x) VALUES (1, 2)", u""},
      // Without a column list every column of the table is meant.
      {u"INSERT INTO t VALUES (1, 2, 'y', 'z', 3)", u""},
      {u"INSERT INTO t VALUES (1, 2)",
       StatementError(
           23,
           u"Invalid expression (1, 2) found, the number of INSERT values does not match the number "
           u"of columns")},
      {u"INSERT INTO t (a) VALUES ('x')", StatementError(27, kNotForAnInteger)},
      {u"INSERT INTO t (a, nope) VALUES (1, 2)", StatementError(19, u"The column nope does not exist")},
      {u"INSERT INTO t (a, x) SELECT k, x FROM u", u""},
      {u"INSERT INTO t (a, x) SELECT k FROM u",
       StatementError(29,
                      u"Invalid expression  found, the number of INSERT values does not match the number of "
                      u"columns")},
      {u"UPDATE t SET a = 'x'", StatementError(18, kNotForAnInteger)},
      {u"UPDATE t SET (a, x) = (1, 2) WHERE k = 1", u""},
      {u"DELETE FROM t WHERE y", StatementError(21, u"Expected Boolean expression but instead found \"y\"")},
  });
}

TEST(StatementValidation, JobsNeedDatesTimesAndCountsAsLiterals) {
  // Builds the statement around three variable pieces. The fixed words decide the columns expected
  // below: From starts at 28, and any change to the words before it moves all of them.
  const auto job = [](const std::u16string& From, const std::u16string& Schedule,
                      const std::u16string& Body) {
    return u"CREATE JOB j RUN AS u FROM " + From + u" TO DATE '2024-12-31' " + Schedule +
           u" BETWEEN TIME '00:00' AND TIME '23:59' BEGIN " + Body + u" END";
  };
  // A start date that compiles, for the cases that test something else. It is 17 characters long
  // and the fixed end date with its blanks takes 22, so Schedule starts at 28 + 17 + 22 = 67. In
  // EVERY 'x' DAYS the literal is six further on, at 73.
  const std::u16string from = u"DATE '2024-01-01'";
  ExpectMessages({
      {job(from, u"EVERY 2 DAYS", u""), u""},
      {job(u"1", u"ONCE", u""), StatementError(28, u"Expected Date expression but instead found 1")},
      {job(from, u"EVERY 'x' DAYS", u""), StatementError(73, kNotAnInteger)},
      {job(from, u"MONTHLY ON DAY 'x' OF Jan", u""), StatementError(82, kNotAnInteger)},
      // The job's routine is validated with the statement.
      {job(from, u"ONCE", u"RAISE ERROR CODE 'x' MESSAGE 'm';"), StatementError(133, kNotAnInteger)},
  });
}

TEST(StatementValidation, MigratorParametersAndTransferFormatsAreLiterals) {
  // Migrator parameters may differ in type, as 'x' and 2 do, but must be constants. For MAX ROWS
  // -1.5 the message shows the literal with its sign, while column 42 is that of the digit 1, one
  // past the minus.
  ExpectMessages({
      {u"MIGRATE DATABASE FROM m USING a = 'x', b = 2", u""},
      {u"MIGRATE DATABASE FROM m USING a = 'x', b = c",
       StatementError(44, u"Expected constant value expression but instead found \"c\"")},
      {u"IMPORT TABLE t FROM f IN STORE s TIME FORMAT 'hh' AM LITERAL 5 PM LITERAL 'p'",
       StatementError(62, kNotAString)},
      {u"IMPORT TABLE t FROM f IN STORE s BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 0",
       StatementError(73, u"Expected Char, GUID, or VarChar expression but instead found 0")},
      {u"EXPORT TABLE t TO f IN STORE s MAX ROWS -1.5",
       StatementError(42, u"Expected SmallInt, Integer, or BigInt expression but instead found -1.5")},
  });
}

// The catalog reads that validation begins (target tables, tables of
// queries, stored functions and procedures) end when the statement is
// unlocked.
TEST(StatementValidation, CatalogReadsOfAStatementEndWhenItIsUnlocked) {
  TFakeCatalog catalog;
  // The number is the reads open between compile and unlock. Calls are counted, not distinct
  // functions: the UPDATE gives 1 for t and 2 for its two g(), so 3. CALL p2(g()) gives 2, one for
  // the procedure and one for the function. The table of the CREATE TRIGGER adds none, so g() in
  // its condition makes the 1.
  for (const auto& [text, reads] : {std::pair<std::u16string, int32_t>{u"INSERT INTO t (a) VALUES (g())", 2},
                                    {u"INSERT INTO t (a, x) SELECT k, g() FROM u", 3},
                                    {u"UPDATE t SET a = g() WHERE x = g()", 3},
                                    {u"DELETE FROM t WHERE x = g()", 2},
                                    {u"CREATE VIEW v AS SELECT a FROM t", 1},
                                    {u"CREATE TABLE t2 AS SELECT g() FROM t WITH NO DATA", 2},
                                    {u"CREATE PROCEDURE p() BEGIN CALL p2(g()); END", 2},
                                    {u"CREATE TRIGGER tr BEFORE UPDATE ON t WHEN g() > 0 BEGIN END", 1}}) {
    SCOPED_TRACE(U8(text));
    TRoutineExpr expr(catalog, text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    // Checked before Unlock as well as after it: with the second check alone, a compile that began
    // no reads would pass.
    EXPECT_EQ(catalog.OpenReads, reads);
    expr.Unlock();
    EXPECT_EQ(catalog.OpenReads, 0);
  }
}

// Placeholders in VALUES may be read back; those of UPDATE are input.
TEST(StatementValidation, PlaceholdersAreDeclaredWithTheirDirection) {
  TFakeCatalog catalog;
  // Compiles Text and lists its parameters as name:direction, each followed by a blank, which is
  // why the expected strings end with one. EXPECT is used because ASSERT returns without a value
  // and cannot stand in a function that returns a string.
  const auto directions = [&catalog](const std::u16string& Text) {
    TRoutineExpr expr(catalog, Text);
    EXPECT_EQ(U8(CompileMessage(expr)), "");
    std::string text;
    const TCVLExprToken* params = expr.GetTokens()->GetArgumentTokens(kDmlQuery)->GetArgumentTokens(0);
    for (int32_t i = 0; i < params->GetNumArguments(); ++i) {
      const TCVLExprToken* param = params->GetArgumentTokens(i);
      text += U8(param->GetName()) + ":" + TokenOperatorName(param->GetTokenOperator()) + " ";
    }
    expr.Unlock();
    return text;
  };
  EXPECT_EQ(directions(u"INSERT INTO t (a, y) VALUES (?, ?)"),
            "Parameter1:INPUTOUTPUT Parameter2:INPUTOUTPUT ");
  // SET and WHERE share one numbering, in the order of the text, and it starts at 1 again for each
  // statement.
  EXPECT_EQ(directions(u"UPDATE t SET a = ? WHERE x = ?"), "Parameter1:INPUT Parameter2:INPUT ");
  EXPECT_EQ(directions(u"DELETE FROM t WHERE x = ?"), "Parameter1:INPUT ");
}

TEST(StatementValidation, ConditionsOfUpdateAndDeleteMoveToTheTargetTable) {
  TFakeCatalog catalog;
  // The expected text is the table, then in braces the condition placed on it. The NOT is resolved
  // on the way: NOT (k > 1) arrives as k <= 1, joined to x = 2. Without a WHERE there are no
  // braces.
  for (const auto& [text, placed] :
       {std::pair<std::u16string, std::string>{u"UPDATE t SET a = 1 WHERE x = 2", "t {x = 2}"},
        {u"DELETE FROM t WHERE x = 2 AND NOT (k > 1)", "t {x = 2 AND (k <= 1)}"},
        {u"UPDATE t SET a = 1", "t"}}) {
    SCOPED_TRACE(U8(text));
    TRoutineExpr expr(catalog, text);
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    EXPECT_EQ(DescribeFrom(expr, expr.GetTokens()->GetArgumentTokens(kDmlQuery)), placed);
    // One read, for the target table: placing the condition on it must not begin a second.
    EXPECT_EQ(catalog.OpenReads, 1);
    expr.Unlock();
    EXPECT_EQ(catalog.OpenReads, 0);
  }
}

/// CREATE TABLE ... AS with column definitions, which the text form does
/// not write: the test adds them to the parsed tree.
class TTableAsExpr : public TRoutineExpr {
 public:
  TTableAsExpr(TFakeCatalog& Catalog, const std::u16string& Text, int32_t Columns)
      : TRoutineExpr(Catalog, Text), FColumns(Columns) {}

  // Adds the definitions once the text is parsed and before the tree is handed back, so validation
  // meets them as part of the statement. Each is a clause with the operator toADD that holds one
  // column token, named c0, c1 and so on, with no data type set.
  TCVLTokenTreePtr Parse() override {
    TCVLTokenTreePtr tree = TRoutineExpr::Parse();
    TCVLExprToken* elements = tree->GetArgumentTokens(kTableDefElements);
    for (int32_t i = 0; i < FColumns; ++i) {
      auto element = std::make_unique<TCVLExprToken>();
      element->SetTokenType(ttCLAUSE);
      element->SetTokenOperator(toADD);
      auto column = std::make_unique<TCVLExprToken>();
      column->SetTokenType(ttCOLUMN);
      column->SetName(u"c" + IntToString(i));
      // The parent owns its arguments, so release gives up the column to its clause and then the
      // clause to the list. A unique_ptr that kept its token would free it a second time.
      element->AddArgument(column.release());
      elements->AddArgument(element.release());
    }
    return tree;
  }

 private:
  int32_t FColumns;
};

TEST(StatementValidation, CreateTableAsDefinesAsManyColumnsAsTheQuerySelects) {
  TFakeCatalog catalog;
  // The query selects one column. With no definitions there is nothing to compare and the
  // statement compiles; one definition matches; two do not, and the error points at the selected
  // column, at 27.
  for (const auto& [columns, message] :
       {std::pair<int32_t, std::u16string>{0, u""},
        {1, u""},
        {2, StatementError(27,
                           u"Invalid expression \"a\" found, the number of query columns does not match the "
                           u"number of defined columns for the table")}}) {
    SCOPED_TRACE(columns);
    TTableAsExpr expr(catalog, u"CREATE TABLE t2 AS SELECT a FROM t WITH DATA", columns);
    EXPECT_EQ(U8(CompileMessage(expr)), U8(message));
    if (expr.GetCompiled()) expr.Unlock();
    EXPECT_EQ(catalog.OpenReads, 0);
  }
}

}  // namespace
}  // namespace cvl::test
