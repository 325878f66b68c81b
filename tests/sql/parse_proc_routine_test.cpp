// Whole routines through the five header entries: the six slots of each kind
// of routine, the bodies with their option sets (where RETURN, RAISE, RETRY,
// USE and result cursors may stand), and the refusals of the headers.
#include <gtest/gtest.h>

#include <string>

#include "parse_proc_support.h"

namespace cvl {
namespace {

using test::TEntry;
using test::TreeOf;

// Parses complete routine texts through the function, procedure, script, job and trigger entries
// and compares the outcome with a literal. Accepted texts go through TreeOf, which gives back the
// dumped tree or an "error: ..." string, so an unexpected refusal shows up as a text mismatch.
// Refused texts go through ExpectRefusals, which checks code, message, line and column. Both take
// the option set of the routine kind, because that set decides which statements the body may hold.
// This constant is the result slot shared by the function trees that declare RETURNS INTEGER.
constexpr const char* kIntegerResult = "CLAUSE [PARAM:RESULT name=Result [DATATYPE 'INTEGER' dt=6]]";

// A routine's slots are, in order, the parameter clause, the trigger rows, the result, one that is
// empty in these cases, the external module and the body. A block has four of its own:
// declarations, statements, the RETURN and the closing section. RETURN is therefore not part of
// the statement list: in the first text SET and IF stand in the body's second slot and RETURN 0 in
// its third.
TEST(ParseProcRoutineTest, FunctionsReturnTheirValue) {
  // Parameters (output ones allowed), RETURNS, declarations and RETURN at
  // the end of the body and of a branch list written directly in it.
  EXPECT_EQ(
      TreeOf(u"FUNCTION f(a INTEGER, OUT b VARCHAR(10) DESCRIPTION 'out') RETURNS INTEGER\n"
             u"BEGIN\n"
             u"  DECLARE x INTEGER DEFAULT 0;\n"
             u"  SET x = a + 1;\n"
             u"  IF x > 10 THEN RETURN x; END IF;\n"
             u"  RETURN 0;\n"
             u"END",
             TEntry::Function, test::kFunctionOptions),
      std::string(
          "FUNCTION name=f [CLAUSE [PARAM:INPUT name=a [DATATYPE 'INTEGER' dt=6, -], PARAM:OUTPUT "
          "name=b [DATATYPE 'VARCHAR' dt=1 paren [CONST '10' dt=6, -], CONST 'out' dt=1 len=3]], -, ") +
          kIntegerResult +
          ", -, -, BLOCK:NAMED [BLOCKCLAUSE [CONTROL:DECLARE [CLAUSE [VARIABLE name=x], DATATYPE "
          "'INTEGER' dt=6, -, CONST '0' dt=6]], BLOCKCLAUSE [CONTROL:SET [CLAUSE {COLUMNREF name=x [-, -], "
          "BINARY:ADD {COLUMNREF name=a [-, -], CONST '1' dt=6}}], CONTROL:IF [CLAUSE:IFOPTION [BINARY:GT "
          "dt=4 {COLUMNREF name=x [-, -], CONST '10' dt=6}], CLAUSE:IFRESULT [BLOCK [BLOCKCLAUSE, "
          "BLOCKCLAUSE, CONTROL:RETURN [COLUMNREF name=x [-, -]], -]]]], CONTROL:RETURN [CONST '0' dt=6], "
          "-]]");

  // RETURN also closes nested blocks, CASE branches and loop bodies.
  EXPECT_EQ(
      TreeOf(u"FUNCTION f() RETURNS INTEGER BEGIN BEGIN RETURN 1; END; CASE WHEN a THEN RETURN 2; END CASE; "
             u"LOOP RETURN 3; END LOOP; WHILE a DO RETURN 4; END WHILE; REPEAT RETURN 5; UNTIL a END "
             u"REPEAT; RETURN 0; END",
             TEntry::Function, test::kFunctionOptions),
      std::string("FUNCTION name=f [CLAUSE, -, ") + kIntegerResult +
          ", -, -, BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE, "
          "CONTROL:RETURN [CONST '1' dt=6], -], CONTROL:CASE [CLAUSE:CASEOPTION [COLUMNREF name=a [-, -]], "
          "CLAUSE:CASERESULT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, CONTROL:RETURN [CONST '2' dt=6], -]]], "
          "CONTROL:LOOP [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, CONTROL:RETURN [CONST '3' dt=6], -]], "
          "CONTROL:WHILE [COLUMNREF name=a [-, -], BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, CONTROL:RETURN [CONST "
          "'4' "
          "dt=6], -]], CONTROL:REPEAT [BLOCK [BLOCKCLAUSE, BLOCKCLAUSE, CONTROL:RETURN [CONST '5' dt=6], -], "
          "COLUMNREF name=a [-, -]]], CONTROL:RETURN [CONST '0' dt=6], -]]");

  // Without parentheses the parameter CLAUSE is still present but empty, so the later slots keep
  // their positions. An external routine fills the fifth slot with a MODULE and leaves the sixth,
  // the body, empty.
  EXPECT_EQ(
      TreeOf(u"FUNCTION f RETURNS INTEGER EXTERNAL NAME mymod", TEntry::Function, test::kFunctionOptions),
      std::string("FUNCTION name=f [CLAUSE, -, ") + kIntegerResult + ", -, MODULE name=mymod, -]");
}

// These kinds leave the result slot empty instead of dropping it, so a slot number means the same
// for each kind of routine. Jobs and triggers also keep an empty parameter CLAUSE, although
// poNoParameters stops them from reading a list.
TEST(ParseProcRoutineTest, ProceduresScriptsJobsAndTriggers) {
  // Cursor c refers to s one line before s is declared and the text still parses, so the parser
  // does not demand that order. WITH RETURN is visible as the nameless STATEMENT in the cursor's
  // first slot. The bare RAISE passes because it stands in the EXCEPTION section:
  // kProcedureOptions does not contain poAllowExceptionHandling.
  EXPECT_EQ(
      TreeOf(u"PROCEDURE p(IN a INTEGER, INOUT b INTEGER)\n"
             u"BEGIN\n"
             u"  DECLARE c CURSOR WITH RETURN FOR s;\n"
             u"  DECLARE s STATEMENT;\n"
             u"  PREPARE s FROM 'SELECT * FROM t';\n"
             u"  OPEN c;\n"
             u"EXCEPTION\n"
             u"  RAISE;\n"
             u"END",
             TEntry::Procedure, test::kProcedureOptions),
      "PROCEDURE name=p [CLAUSE [PARAM:INPUT name=a [DATATYPE 'INTEGER' dt=6, -], PARAM:INPUTOUTPUT name=b "
      "[DATATYPE 'INTEGER' dt=6, -]], -, -, -, -, BLOCK:NAMED [BLOCKCLAUSE [CONTROL:DECLARE [CLAUSE [CURSOR "
      "id=1 name=c [STATEMENT, STATEMENT name=s]]], CONTROL:DECLARE [CLAUSE [STATEMENT name=s]]], "
      "BLOCKCLAUSE "
      "[CONTROL:PREPARE [STATEMENTREF name=s, CONST 'SELECT * FROM t' dt=1 len=15], CONTROL:OPEN [CURSORREF "
      "name=c, CLAUSE]], -, BLOCKCLAUSE id=1 [CONTROL:RAISE [-, -]]]]");
  // The quotes belong to the spelling and not to the name: "mod" is stored as name=mod, in the
  // same form as an unquoted module name.
  EXPECT_EQ(TreeOf(u"PROCEDURE p EXTERNAL NAME \"mod\"", TEntry::Procedure, test::kProcedureOptions),
            "PROCEDURE name=p [CLAUSE, -, -, -, MODULE name=mod, -]");

  // A script is a nameless node; it may use databases.
  EXPECT_EQ(
      TreeOf(u"SCRIPT (IN a INTEGER, OUT b INTEGER) BEGIN USE mydb; SET b = a * 2; END", TEntry::Script,
             test::kScriptOptions),
      "SCRIPT [CLAUSE [PARAM:INPUT name=a [DATATYPE 'INTEGER' dt=6, -], PARAM:OUTPUT name=b [DATATYPE "
      "'INTEGER' dt=6, -]], -, -, -, -, BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:USEDB [DATABASE "
      "name=mydb], CONTROL:SET [CLAUSE {COLUMNREF name=b [-, -], BINARY:MUL {COLUMNREF name=a [-, -], CONST "
      "'2' dt=6}}]], -, -]]");

  // USE passes here because kJobOptions contains poAllowDatabaseUse; the same statement is refused
  // for procedures and triggers in RoutineRefusals. LOG without a kind gives a LOGEVENT node that
  // shows no id.
  EXPECT_EQ(TreeOf(u"JOB j BEGIN USE db; LOG 'ran'; END", TEntry::Job, test::kJobOptions),
            "JOB name=j [CLAUSE, -, -, -, -, BLOCK:NAMED [BLOCKCLAUSE, BLOCKCLAUSE [CONTROL:USEDB [DATABASE "
            "name=db], CONTROL:LOGEVENT [CONST 'ran' dt=1 len=3]], -, -]]");

  // A trigger carries its old and new row; an ERROR trigger may raise and
  // retry anywhere in its body.
  EXPECT_EQ(
      TreeOf(u"TRIGGER t BEGIN SET t.a = 1; END", TEntry::Trigger, test::kTriggerOptions),
      "TRIGGER name=t [CLAUSE, CLAUSE [ROWVARIABLE, ROWVARIABLE id=1], -, -, -, BLOCK:NAMED [BLOCKCLAUSE, "
      "BLOCKCLAUSE [CONTROL:SET [CLAUSE {COLUMNREF src=t name=a [-, -], CONST '1' dt=6}]], -, -]]");
  // kErrorTriggerOptions adds poAllowExceptionHandling and poAllowRetry, so RAISE and RETRY pass
  // in the main statement list and RAISE also in FINALLY. FINALLY fills the same fourth block slot
  // as EXCEPTION, but without the id=1 that marks an EXCEPTION section.
  EXPECT_EQ(
      TreeOf(u"TRIGGER t BEGIN RAISE; RETRY; FINALLY RAISE; END", TEntry::Trigger,
             test::kErrorTriggerOptions),
      "TRIGGER name=t [CLAUSE, CLAUSE [ROWVARIABLE, ROWVARIABLE id=1], -, -, -, BLOCK:NAMED [BLOCKCLAUSE, "
      "BLOCKCLAUSE [CONTROL:RAISE [-, -], CONTROL:RETRY], -, BLOCKCLAUSE [CONTROL:RAISE [-, -]]]]");
}

// The numbers after each message are the one-based line and column of the token that was refused,
// not of the statement around it. In the text that ends in "END;" the last END covers columns 46
// to 48, so the extra semicolon is reported at column 49. A change to the spacing of a text
// therefore changes its expected column.
TEST(ParseProcRoutineTest, RoutineRefusals) {
  // This set holds nothing but poCheckEndRoutine, which is why WITH RETURN is refused inside a
  // function.
  const TCVLParseOptions function = test::kFunctionOptions;
  // Compared with the function set this one adds poAllowCursorReturn, but neither database use nor
  // exception handling, so USE and a bare RAISE in the main body are refused.
  const TCVLParseOptions procedure = test::kProcedureOptions;
  // ExpectRefusals leaves its loop at the first text that parses although it should not, because
  // it uses ASSERT_TRUE there; the cases after it are then not run. A wrong code, message or
  // position is reported and the loop goes on.
  test::ExpectRefusals({
      // Each header starts with its own word.
      {u"PROCEDURE p BEGIN END", TEntry::Function, function, "Expected FUNCTION but instead found PROCEDURE",
       1, 1},
      {u"FUNCTION f BEGIN END", TEntry::Procedure, procedure, "Expected PROCEDURE but instead found FUNCTION",
       1, 1},
      {u"", TEntry::Script, test::kScriptOptions, "Missing SCRIPT", 1, 1},
      {u"SCRIPT j BEGIN END", TEntry::Job, test::kJobOptions, "Expected JOB but instead found SCRIPT", 1, 1},
      {u"JOB t BEGIN END", TEntry::Trigger, test::kTriggerOptions, "Expected TRIGGER but instead found JOB",
       1, 1},
      {u"FUNCTION 'f' RETURNS INTEGER BEGIN END", TEntry::Function, function,
       "Expected function name but instead found 'f'", 1, 10},
      {u"FUNCTION f() BEGIN RETURN 1; END", TEntry::Function, function,
       "Expected RETURNS but instead found BEGIN", 1, 14},
      {u"FUNCTION f RETURNS INTEGER EXTERNAL mymod", TEntry::Function, function,
       "Expected NAME but instead found mymod", 1, 37},
      // The outermost END ends the text.
      {u"FUNCTION f() RETURNS INTEGER BEGIN RETURN 1; END;", TEntry::Function, function,
       "Expected end of expression but instead found ;", 1, 49},
      {u"PROCEDURE p EXTERNAL NAME m x", TEntry::Procedure, procedure,
       "Expected end of expression but instead found x", 1, 29},
      // RETURN ends a block's statements; it is refused where no value is returned.
      {u"FUNCTION f() RETURNS INTEGER BEGIN RETURN 1; SET a = 1; END", TEntry::Function, function,
       "Expected END but instead found SET", 1, 46},
      {u"FUNCTION f() RETURNS INTEGER BEGIN IF a THEN IF b THEN RETURN 1; END IF; END IF; RETURN 0; END",
       TEntry::Function, function, "Invalid expression RETURN found, RETURN statement not allowed", 1, 56},
      {u"PROCEDURE p BEGIN\n  RETURN 1;\nEND", TEntry::Procedure, procedure,
       "Invalid expression RETURN found, RETURN statement not allowed", 2, 3},
      // Declarations only at the start of a block.
      {u"PROCEDURE p BEGIN SET a = 1; DECLARE b INTEGER; END", TEntry::Procedure, procedure,
       "Invalid expression DECLARE found, declarations not allowed", 1, 30},
      {u"PROCEDURE p BEGIN IF a THEN DECLARE b INTEGER; END IF; END", TEntry::Procedure, procedure,
       "Invalid expression DECLARE found, declarations not allowed", 1, 29},
      // A bare RAISE only in an EXCEPTION section (anywhere in an ERROR trigger).
      {u"PROCEDURE p BEGIN RAISE; END", TEntry::Procedure, procedure,
       "Invalid expression RAISE found, exception handling statements and functions not allowed", 1, 19},
      {u"PROCEDURE p BEGIN FINALLY RAISE; END", TEntry::Procedure, procedure,
       "Invalid expression RAISE found, exception handling statements and functions not allowed", 1, 27},
      {u"TRIGGER t BEGIN EXCEPTION RETRY; END", TEntry::Trigger, test::kTriggerOptions,
       "Invalid expression RETRY found, exception handling statements and functions not allowed", 1, 27},
      // Databases only in scripts and jobs; result cursors only in procedures and scripts.
      {u"PROCEDURE p BEGIN USE db; END", TEntry::Procedure, procedure,
       "Invalid expression USE found, database operations not allowed", 1, 19},
      {u"TRIGGER t BEGIN USE db; END", TEntry::Trigger, test::kTriggerOptions,
       "Invalid expression USE found, database operations not allowed", 1, 17},
      {u"FUNCTION f RETURNS INTEGER BEGIN DECLARE c CURSOR WITH RETURN FOR s; RETURN 1; END",
       TEntry::Function, function, "Invalid expression WITH found, result cursor declarations not allowed", 1,
       51},
      {u"JOB j BEGIN DECLARE c CURSOR WITH RETURN FOR s; END", TEntry::Job, test::kJobOptions,
       "Invalid expression WITH found, result cursor declarations not allowed", 1, 30},
      // Jobs and triggers read no parameter list.
      {u"JOB j (a INTEGER) BEGIN END", TEntry::Job, test::kJobOptions, "Expected BEGIN but instead found (",
       1, 7},
      {u"TRIGGER t (a INTEGER) BEGIN END", TEntry::Trigger, test::kTriggerOptions,
       "Expected BEGIN but instead found (", 1, 11},
  });
}

}  // namespace
}  // namespace cvl
