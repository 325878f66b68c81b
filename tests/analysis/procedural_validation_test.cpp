// Procedural statements: what a value may be assigned to (parameters,
// trigger rows, arrays), CALL against the catalog and recursively, the
// types of the message, setting, dynamic SQL and cursor statements, and the
// catalog reads and database switches that the unlock walk ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cvlnumtext.h"
#include "routine_support.h"

namespace cvl::test {
namespace {

// One row of a table-driven check: the routine source and the exact outcome expected of compiling
// it. The struct stays an aggregate, so a row may leave out the last member and take its default.
struct TCase {
  std::u16string Text;
  std::u16string Message;  // of error 700; empty: compiles
  // Handed to the compiler beside the text, which does not set it, so a trigger case must keep the
  // two in step: the rows below pair UPDATE with the default 2, INSERT with 1 and LOAD UPDATE with
  // 5.
  int32_t TriggerOperation = 2;
};

// Compiles each case in its own expression but against one shared catalog, so the read count has
// to return to zero after every case. A read left open by one case also fails the cases after it;
// the first failing trace names the culprit.
void ExpectMessages(std::initializer_list<TCase> Cases) {
  TFakeCatalog catalog;
  for (const TCase& c : Cases) {
    // All cases fail at the same source lines, so the routine text in the trace is what tells them
    // apart.
    SCOPED_TRACE(U8(c.Text));
    TRoutineExpr expr(catalog, c.Text, c.TriggerOperation);
    // The whole message is compared, position included, so rewording an error or adding a space to
    // a routine's text before the faulty token breaks the case.
    EXPECT_EQ(U8(CompileMessage(expr)), U8(c.Message));
    // A failed compile has ended its reads; a compiled one ends them when
    // it is unlocked.
    if (expr.GetCompiled()) expr.Unlock();
    EXPECT_EQ(catalog.OpenReads, 0);
  }
}

// Ends with the offending token, so it fits only cases whose wrong value is the literal 'x'.
constexpr std::u16string_view kNotAnInteger =
    u"Expected SmallInt, Integer, or BigInt expression but instead found 'x'";
// Longer than the integer list because assignment and parameter passing to a numeric target also
// admit NULL, fractional numbers and intervals. It too fits only the literal 'x'.
constexpr std::u16string_view kNotANumber =
    u"Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
    u"Interval Minute, Interval Second, or Interval MSecond expression but instead found 'x'";

std::u16string RoutineError(int32_t Line, int32_t Column, std::u16string_view Detail) {
  return u"An error was found in the routine at line " + IntToString(Line) + u" and column " +
         IntToString(Column) + u" (" + std::u16string(Detail) + u")";
}

TEST(ProceduralValidation, OnlyOutputParametersVariablesAndArraysTakeValues) {
  // The column shows which side was refused. For a mix of array and plain variable it is the
  // array, wherever it stands: column 5 in "SET s = v", column 9 in "SET v = s". For arrays of
  // unequal size it is the source, since 10 elements do not go into 5 while 5 go into 10.
  ExpectMessages({
      {u"PROCEDURE p(IN a INTEGER) BEGIN\nSET a = 1; END",
       RoutineError(2, 5, u"Invalid expression a found, a value cannot be assigned to an INPUT parameter")},
      {u"PROCEDURE p(a INTEGER) BEGIN\nSET a = 1; END",
       RoutineError(2, 5, u"Invalid expression a found, a value cannot be assigned to an INPUT parameter")},
      {u"PROCEDURE p(OUT a INTEGER, INOUT b INTEGER) BEGIN\nDECLARE v INTEGER;\nSET a = 1, b = a, v = b; END",
       u""},
      // The value must fit the target, and is checked before the target's
      // kind.
      {u"PROCEDURE p(OUT a INTEGER) BEGIN\nSET a = 'x'; END", RoutineError(2, 9, kNotANumber)},
      // Arrays: only to arrays, and never to a smaller one; elements are
      // values.
      {u"PROCEDURE p() BEGIN\nDECLARE s INTEGER ARRAY [5];\nDECLARE l INTEGER ARRAY [10];\n"
       u"SET s = l; END",
       RoutineError(4, 9, u"Invalid expression l found, maximum array cardinality exceeded")},
      {u"PROCEDURE p() BEGIN\nDECLARE s INTEGER ARRAY [5];\nDECLARE l INTEGER ARRAY [10];\n"
       u"SET l = s, s[1] = l[2]; END",
       u""},
      {u"PROCEDURE p() BEGIN\nDECLARE s INTEGER ARRAY [5];\nDECLARE v INTEGER;\nSET s = v; END",
       RoutineError(4, 5, u"Invalid expression s found, invalid array assignment")},
      {u"PROCEDURE p() BEGIN\nDECLARE s INTEGER ARRAY [5];\nDECLARE v INTEGER;\nSET v = s; END",
       RoutineError(4, 9, u"Invalid expression s found, invalid array assignment")},
  });
}

// The trigger's timing and operation decide which rows it may change.
TEST(ProceduralValidation, TriggerRowsTakeValuesOnlyBeforeTheChange) {
  // Builds a trigger whose single assignment goes to column x of the given row, so that timing,
  // event and row are all that vary.
  const auto trigger = [](const std::u16string& Timing, const std::u16string& Event,
                          const std::u16string& Row) {
    return u"CREATE TRIGGER tr " + Timing + u" " + Event + u" ON t BEGIN SET " + Row + u".x = 1; END";
  };
  // Separate from RoutineError because a CREATE TRIGGER text is reported as a statement, and the
  // row and column names come back in double quotes.
  const auto refused = [](int32_t Column, const std::u16string& Row) {
    return u"An error was found in the statement at line 1 and column " + IntToString(Column) +
           u" (Invalid expression \"" + Row +
           u"\".\"x\" found, a value cannot be assigned to this column "
           u"reference)";
  };
  // The expected column follows from the words before the row name. "CREATE TRIGGER tr AFTER
  // UPDATE ON t BEGIN SET " has 46 characters, which puts NewRow at 47; BEFORE adds one for 48,
  // and AFTER with LOAD UPDATE adds five for 52.
  ExpectMessages({
      {trigger(u"BEFORE", u"UPDATE", u"NewRow"), u""},
      {trigger(u"BEFORE", u"INSERT", u"NewRow"), u"", 1},
      {trigger(u"AFTER", u"UPDATE", u"NewRow"), refused(47, u"NewRow")},
      {trigger(u"BEFORE", u"UPDATE", u"OldRow"), refused(48, u"OldRow")},
      {trigger(u"BEFORE", u"LOAD UPDATE", u"OldRow"), u"", 5},
      {trigger(u"AFTER", u"LOAD UPDATE", u"OldRow"), refused(52, u"OldRow"), 5},
  });
}

TEST(ProceduralValidation, CallsAreCheckedAgainstTheProceduresParameters) {
  // The catalog's p2 wants a number first, while the routines named p2 here declare a VARCHAR.
  // That 'x' passes and 1 is refused inside them shows that the catalog's version was not
  // consulted. With too many arguments, the error points at the first surplus one, such as the 3
  // at column 17.
  ExpectMessages({
      {u"PROCEDURE p() BEGIN\nCALL p2(1, 'x'); END", u""},
      // Fewer arguments than parameters pass; more do not.
      {u"PROCEDURE p() BEGIN\nCALL p2(1); END", u""},
      {u"PROCEDURE p() BEGIN\nCALL p2(1, 'x', 3); END",
       RoutineError(2, 17, u"Invalid expression 3 found, invalid number of parameters specified")},
      {u"PROCEDURE p() BEGIN\nCALL p2('x'); END", RoutineError(2, 9, kNotANumber)},
      {u"PROCEDURE p() BEGIN\nCALL nowhere(1); END",
       RoutineError(2, 6, u"The procedure nowhere does not exist")},
      // A recursive call is checked against the routine's own parameters.
      {u"PROCEDURE p2(a VARCHAR(5)) BEGIN\nCALL p2('x'); END", u""},
      {u"PROCEDURE p2(a VARCHAR(5)) BEGIN\nCALL p2('x', 'y'); END",
       RoutineError(2, 14, u"Invalid expression 'y' found, invalid number of parameters specified")},
      {u"PROCEDURE p2(a VARCHAR(5)) BEGIN\nCALL p2(1); END",
       RoutineError(2, 9, u"Expected NULL, Char, GUID, or VarChar expression but instead found 1")},
  });
}

TEST(ProceduralValidation, ACallReadsTheCatalogUnlessItIsRecursive) {
  TFakeCatalog catalog;
  {
    TRoutineExpr expr(catalog, u"PROCEDURE p() BEGIN CALL p2(1); CALL p2(2, 'x'); END");
    ASSERT_EQ(U8(CompileMessage(expr)), "");
    // Each CALL holds a read of its own, even when both name the same procedure, and compiling
    // alone does not end them.
    EXPECT_EQ(catalog.OpenReads, 2);
    EXPECT_EQ(expr.Calls, (std::vector<std::string>{"Found p2", "Found p2"}));
    expr.Unlock();
    // Back at zero, which the recursive case below also relies on, as it uses the same catalog.
    EXPECT_EQ(catalog.OpenReads, 0);
  }
  TRoutineExpr recursive(catalog, u"PROCEDURE p2(a INTEGER) BEGIN CALL p2(1); END");
  ASSERT_EQ(U8(CompileMessage(recursive)), "");
  EXPECT_EQ(catalog.OpenReads, 0);
  recursive.Unlock();
  // Unlocking must not end a read that was never begun, which would take the count below zero.
  EXPECT_EQ(catalog.OpenReads, 0);
}

// Each USE is told to the expression when validated and again when
// unlocked, in order, so that the switches are replayed.
TEST(ProceduralValidation, UseSwitchesTheDatabaseAndIsReplayedOnUnlock) {
  TFakeCatalog catalog;
  TRoutineExpr expr(catalog, u"PROCEDURE p() BEGIN USE db1; USE; END");
  ASSERT_EQ(U8(CompileMessage(expr)), "");
  expr.Unlock();
  // The whole list is compared, so a missing, extra or reordered call fails. A USE without a name
  // is recorded as "-", and the unlock entries run in source order, not in reverse.
  EXPECT_EQ(expr.Calls, (std::vector<std::string>{"Use db1", "Use -", "Unlock db1", "Unlock -"}));
}

TEST(ProceduralValidation, StatementValuesMustHaveTheirTypes) {
  // The accepted types differ by statement: an error code must be an integer while progress may be
  // fractional, and the log and status texts admit large objects that a RAISE message does not.
  // The cache sizes must also be constant, so v is refused although it is an INTEGER.
  ExpectMessages({
      {u"PROCEDURE p() BEGIN\nRAISE ERROR CODE 10001 MESSAGE 'm'; END", u""},
      {u"PROCEDURE p() BEGIN\nRAISE ERROR CODE 'x' MESSAGE 'm'; END", RoutineError(2, 18, kNotAnInteger)},
      {u"PROCEDURE p() BEGIN\nRAISE ERROR CODE 1 MESSAGE 2; END",
       RoutineError(2, 28, u"Expected Char, GUID, or VarChar expression but instead found 2")},
      {u"PROCEDURE p() BEGIN\nLOG WARNING EVENT 'w'; SET LOG MESSAGE TO 'l'; SET STATUS MESSAGE TO 's'; "
       u"SET PROGRESS TO 50; END",
       u""},
      {u"PROCEDURE p() BEGIN\nLOG WARNING EVENT 5; END",
       RoutineError(2, 19, u"Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 5")},
      {u"PROCEDURE p() BEGIN\nSET STATUS MESSAGE TO 5; END",
       RoutineError(2, 23, u"Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found 5")},
      {u"PROCEDURE p() BEGIN\nSET PROGRESS TO 'x'; END",
       RoutineError(
           2, 17, u"Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found 'x'")},
      {u"PROCEDURE p() BEGIN\nSET STATEMENT CACHE TO 10; SET PROCEDURE CACHE TO 5; END", u""},
      {u"PROCEDURE p() BEGIN\nDECLARE v INTEGER DEFAULT 3;\nSET STATEMENT CACHE TO v; END",
       RoutineError(3, 24, u"Expected constant value expression but instead found v")},
      {u"PROCEDURE p() BEGIN\nSET PROCEDURE CACHE TO 'x'; END", RoutineError(2, 24, kNotAnInteger)},
      {u"PROCEDURE p() BEGIN\nSTART TRANSACTION ON TABLES 't', 'u'; COMMIT; ROLLBACK; ABORT; END", u""},
  });
}

TEST(ProceduralValidation, DynamicSqlAndCursorStatementsAreChecked) {
  const std::u16string head = u"PROCEDURE p() BEGIN\nDECLARE c CURSOR FOR s;\nDECLARE v INTEGER;\n";
  // When the column names outnumber the values or targets, the error falls on the first name
  // without a partner: 'b' at column 25 of the FETCH and column 21 of the INSERT.
  ExpectMessages({
      {head +
           u"EXECUTE IMMEDIATE 'DELETE FROM t WHERE a = ?' USING v;\n"
           u"PREPARE s FROM 'SELECT * FROM t';\nOPEN c USING v;\nFETCH NEXT FROM c INTO v;\n"
           u"FETCH ABSOLUTE 2 FROM c ('a') INTO v;\nINSERT INTO c ('a') VALUES (v);\nUPDATE c SET 'a' = v;\n"
           u"DELETE FROM c;\nREFRESH c;\nCLOSE c;\nEXECUTE s;\nUNPREPARE s; END",
       u""},
      {head + u"EXECUTE IMMEDIATE 5; END",
       RoutineError(4, 19, u"Expected Char, GUID, or VarChar expression but instead found 5")},
      {head + u"PREPARE s FROM v; END",
       RoutineError(4, 16, u"Expected Char, GUID, or VarChar expression but instead found v")},
      {head + u"OPEN d; END",
       RoutineError(4, 6, u"Invalid expression d found, the referenced cursor does not exist")},
      {head + u"FETCH ABSOLUTE 'x' FROM c; END", RoutineError(4, 16, kNotAnInteger)},
      {head + u"FETCH NEXT FROM c ('a', 'b') INTO v; END",
       RoutineError(4, 25,
                    u"Invalid expression 'b' found, the number of FETCH target variables does not match the "
                    u"number of columns")},
      {head + u"FETCH NEXT FROM c (5) INTO v; END",
       RoutineError(4, 20, u"Expected Char, GUID, or VarChar expression but instead found 5")},
      {head + u"INSERT INTO c ('a', 'b') VALUES (v); END",
       RoutineError(4, 21,
                    u"Invalid expression 'b' found, the number of INSERT values does not match the number of "
                    u"columns")},
      {head + u"UPDATE c SET 5 = v; END",
       RoutineError(4, 14, u"Expected Char, GUID, or VarChar expression but instead found 5")},
  });
}

}  // namespace
}  // namespace cvl::test
