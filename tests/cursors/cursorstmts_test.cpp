// Statement and cursor variables of the procedural language: procedures
// made through the catalog's calls from SQL text run their PREPARE,
// EXECUTE, OPEN, FETCH and CLOSE through the statement values of this
// area, each run leaving a trace of status messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlroutines.h"
#include "config/cvlusers.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlcursorvalue.h"
#include "evaluator/cvllocalengine.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "local/local_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlstmtmgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::U8;

// The outcome of one run. Error starts with code 0, the value the tests read as "nothing was
// raised", and Trace holds the messages sent before the run ended, also when it ended in an error.
struct TRun {
  std::vector<std::string> Trace;
  ECVLException Error{0, u""};
};

/// A session whose evaluator makes cursor and statement values, with the
/// database Main in memory.
class CursorStatements : public ::testing::Test {
 protected:
  // The evaluator factory is set on the engine before the session is made, and the cursor factory
  // on the session before Main is opened. Context carries Main and a message callback that appends
  // to the fixture's own Trace, so Run can clear and copy that one vector between runs.
  CursorStatements() {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Main", u"", true);
    Main = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
    Context.SetDatabaseManager(Main);
    Context.SetOnStatusMessage([this](const std::u16string& Text, bool) { Trace.push_back(U8(Text)); });
  }

  // The cast is checked because Run needs calls of the local evaluator class. A session with
  // another evaluator throws here with a plain message instead of handing back a null reference.
  TCVLLocalExprEvaluator& Evaluator() {
    auto* evaluator = dynamic_cast<TCVLLocalExprEvaluator*>(Session->GetEvaluator());
    if (evaluator == nullptr) throw std::logic_error("the session runs no local evaluator");
    return *evaluator;
  }

  /// The routine of Text made (or, with Alter, changed) through the
  /// catalog's calls.
  TCVLRoutine& Define(const std::u16string& Name, const std::u16string& Text, bool Function,
                      bool Alter = false) {
    TCVLRoutine* routine = nullptr;
    if (Function)
      routine = Alter ? Main->BeginAlterFunction(Name) : Main->BeginCreateFunction(Name);
    else
      routine = Alter ? Main->BeginAlterProcedure(Name) : Main->BeginCreateProcedure(Name);
    // Armed as soon as a begin call has returned, so a throw from compiling, building or ending
    // gives the half-made routine back to the catalog. A routine is either a function or a
    // procedure, so together with Alter exactly one of the four calls matches the begin call
    // above.
    TCVLScopeExit cancel([&] {
      auto* function = dynamic_cast<TCVLFunction*>(routine);
      auto* procedure = dynamic_cast<TCVLProcedure*>(routine);
      if (function != nullptr && Alter) Main->CancelAlterFunction(function);
      if (function != nullptr && !Alter) Main->CancelCreateFunction(function);
      if (procedure != nullptr && Alter) Main->CancelAlterProcedure(procedure);
      if (procedure != nullptr && !Alter) Main->CancelCreateProcedure(procedure);
    });
    routine->GetDefinition().SetExpression(Text);
    // The tokens are fetched after Compile has worked on the text set just before, and the three
    // build calls all read those same tokens. BuildResultParam is called for procedures as well as
    // for functions.
    routine->Compile();
    const TCVLExprToken& tokens = *routine->GetDefinition().GetTokens();
    routine->BuildParams(tokens);
    routine->BuildResultParam(tokens);
    routine->BuildModule(tokens);
    // The end call must be of the same kind as the begin call: function or procedure by the
    // object's real type, create or alter by the flag.
    if (auto* function = dynamic_cast<TCVLFunction*>(routine))
      Alter ? Main->EndAlterFunction(*function) : Main->EndCreateFunction(*function);
    else if (auto* procedure = dynamic_cast<TCVLProcedure*>(routine))
      Alter ? Main->EndAlterProcedure(*procedure) : Main->EndCreateProcedure(*procedure);
    // Released only once the end call has returned, so an end call that throws still reaches the
    // cancel.
    cancel.Release();
    return *routine;
  }

  /// Runs a procedure of Body's statements, made through the catalog.
  TRun Run(const std::u16string& Body) {
    // The counter gives P1, P2 and so on, so a test may call Run several times without creating
    // the same procedure twice.
    const std::u16string name = u"P" + IntToString(++Routines);
    TCVLRoutine* procedure =
        &Define(name, u"PROCEDURE \"" + name + u"\" ()\r\nBEGIN\r\n" + Body + u"END", false);
    TCVLExprToken* routine = procedure->GetDefinition().GetTokens();
    TCVLLocalExprEvaluator& evaluator = Evaluator();
    // Emptied after Define and just before the run, so the trace compared by a test holds nothing
    // from an earlier run.
    Trace.clear();
    TRun run;
    {
      // The inner block fixes the order of the clean-up. The guards are destroyed in reverse, so
      // the evaluator is reset for this routine while Context is still in place, and both are done
      // before the value stack is counted below.
      TCVLEvaluatorContextGuard bracket(evaluator, Context);
      // Set up before Initialize, so the reset also happens when Initialize throws.
      TCVLScopeExit release([&] { evaluator.Reset(routine); });
      evaluator.Initialize(routine);
      // Only errors of the evaluation itself end up in the result. One raised by Define or
      // Initialize leaves Run as an exception and fails the test, so a test that expects an error
      // code knows it came from running the body.
      run.Error = CatchCVL([&] { evaluator.EvaluateRoutine(routine); });
    }
    run.Trace = Trace;
    // Checked for failed runs too: an error in the middle of an expression must not leave values
    // on the evaluator's stack for the next run.
    EXPECT_EQ(evaluator.GetValueStackCount(), 0);
    return run;
  }

  // Declared ahead of Session because members are destroyed in reverse order: the session goes
  // first and the engine it was made from outlives it.
  test::TBasicLocalEngine<TCVLLocalEngineManager> Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Main = nullptr;
  TCVLEvaluatorContext Context;
  std::vector<std::string> Trace;
  int32_t Routines = 0;
};

/// The declarations of a cursor c over the rows 1, 2 and 3, opened, and a
/// variable x.
const std::u16string kOpenCursor =
    u"DECLARE c CURSOR FOR s;\r\n"
    u"DECLARE x INTEGER;\r\n"
    u"PREPARE s FROM 'SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3';\r\n"
    u"OPEN c;\r\n";

// Each use adds exactly one entry to the trace, the value of x after the fetch. A fetch that moved
// to the wrong row is therefore visible at its place in the expected list.
std::u16string Fetch(const std::u16string& Orientation) {
  return u"FETCH " + Orientation + u" FROM c INTO x;\r\nSET STATUS MESSAGE TO CAST(x AS VARCHAR(10));\r\n";
}

// The rows are 1, 2, 3. FIRST, NEXT, NEXT give 1, 2, 3; RELATIVE -2 goes back to 1, and repeated
// it stays on 1 instead of leaving the rows. LAST gives 3, PRIOR 2, RELATIVE 5 stops at 3,
// ABSOLUTE 2 gives 2. The final 3 is the row count, not a fetched value.
TEST_F(CursorStatements, FetchMovesByItsOrientationAndRelativeStopsAtEitherEnd) {
  const TRun run =
      Run(kOpenCursor + Fetch(u"FIRST") + Fetch(u"NEXT") + Fetch(u"NEXT") + Fetch(u"RELATIVE (-2)") +
          Fetch(u"RELATIVE (-2)") + Fetch(u"LAST") + Fetch(u"PRIOR") + Fetch(u"RELATIVE 5") +
          Fetch(u"ABSOLUTE 2") + u"SET STATUS MESSAGE TO CAST(ROWCOUNT(c) AS VARCHAR(10));\r\nCLOSE c;\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, (std::vector<std::string>{"1", "2", "3", "1", "1", "3", "2", "3", "2", "3"}));
}

TEST_F(CursorStatements, MisusedStatementsAndCursorsRaiseTheirErrors) {
  struct TCase {
    const char* Name;
    std::u16string Body;
    int32_t Code;
    // Compared in full unless empty; an empty text means that only the code is checked, as in the
    // last case.
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"EXECUTE of a statement never prepared", u"DECLARE s STATEMENT;\r\nEXECUTE s;\r\n", 900,
       "An error occurred with the statement at line 4 and column 9 (An attempt was made to execute the "
       "unprepared statement s)"},
      {"EXECUTE after UNPREPARE",
       u"DECLARE s STATEMENT;\r\nPREPARE s FROM 'SELECT 1';\r\nUNPREPARE s;\r\nEXECUTE s;\r\n", 900,
       "An error occurred with the statement at line 6 and column 9 (An attempt was made to execute the "
       "unprepared statement s)"},
      {"FETCH from a cursor never opened",
       u"DECLARE c CURSOR FOR s;\r\nDECLARE x INTEGER;\r\n"
       u"PREPARE s FROM 'SELECT 1';\r\nFETCH FROM c INTO x;\r\n",
       1000,
       "An error occurred with the cursor c at line 6 and column 1 (An attempt was made to access a closed "
       "cursor)"},
      {"FETCH after CLOSE", kOpenCursor + u"CLOSE c;\r\nFETCH FROM c INTO x;\r\n", 1000,
       "An error occurred with the cursor c at line 8 and column 1 (An attempt was made to access a closed "
       "cursor)"},
      {"FETCH into more targets than columns", kOpenCursor + u"FETCH FROM c INTO x, x;\r\n", 1000,
       "An error occurred with the cursor c at line 7 and column 1 (The number of columns in the cursor does "
       "not match the source or target values for the FETCH)"},
      {"ROWCOUNT of a closed cursor", kOpenCursor + u"CLOSE c;\r\nSET x = ROWCOUNT(c);\r\n", 1000,
       "An error occurred with the cursor c at line 8 and column 9 (An attempt was made to access a closed "
       "cursor)"},
      {"a compile error placed in the routine",
       u"DECLARE s STATEMENT;\r\nPREPARE s FROM 'SELECT Missing FROM Nowhere';\r\n", 700, ""},
  };
  // Each case runs as a procedure of its own on the same session, so a failed case also has to
  // leave the evaluator fit for the next one.
  for (const TCase& c : cases) {
    const TRun run = Run(c.Body);
    EXPECT_EQ(run.Error.GetErrorCode(), c.Code) << c.Name << ": " << U8(run.Error.GetErrorMsg());
    if (!c.Message.empty()) {
      EXPECT_EQ(U8(run.Error.GetErrorMsg()), c.Message) << c.Name;
    }
  }
}

TEST_F(CursorStatements, ExecuteImmediateRunsAStatementAndFramesItsError) {
  // The quotes are doubled nowhere because the role name uses double quotes inside a single-quoted
  // SQL string. The role is looked up afterwards in the session's configuration, which proves that
  // the statement ran and was not only prepared.
  TRun run = Run(u"EXECUTE IMMEDIATE 'CREATE ROLE \"Readers\"';\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_NE(Session->GetConfig()->GetRoles()->FindByName(u"Readers", false), nullptr);
  // Nothing stays prepared, also after a failure.
  run = Run(u"EXECUTE IMMEDIATE 'CREATE ROLE \"Readers\"';\r\n");
  // The second run fails because the role now exists. Its exact inner text is left open; only the
  // frame is compared.
  EXPECT_NE(run.Error.GetErrorCode(), 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Column 19 is the opening quote of the statement text: EXECUTE fills 1 to 7, IMMEDIATE 9 to 17.
  EXPECT_EQ(
      U8(run.Error.GetErrorMsg()).rfind("An error occurred with the statement at line 3 and column 19 (", 0),
      0u)
      << U8(run.Error.GetErrorMsg());
  // The walk starts at handle 0, and NextObject moves handle and object on until it returns false.
  // Objects held by the statement cache are skipped, since they may stay after a statement is
  // finished; what remains would be a statement that EXECUTE IMMEDIATE left behind.
  int32_t handle = 0;
  TCVLHandleObject* object = nullptr;
  int32_t prepared = 0;
  while (Main->GetStatementManagers().NextObject(handle, object))
    if (!dynamic_cast<TCVLLocalPreparedObject&>(*object).GetCached()) ++prepared;
  EXPECT_EQ(prepared, 0);
}

// ---- Routine calls ----------------------------------------------------------------------------------

TEST_F(CursorStatements, AProcedureRunsAsItsOwnerWithItsParametersInAndOut) {
  // The procedure's messages reach the session, which notes who runs: its
  // owner (who defined it), not the System user.
  std::vector<std::string> users;
  // Needed because a called procedure's messages go to the session and not to Context's callback.
  // That is why "inside" shows up in users and is missing from run.Trace below.
  Session->SetWantStatusMessages(true);
  Session->SetOnStatusMessage([&](const std::u16string& Text) {
    // Other messages can arrive through the same callback, for example from the catalog, so only
    // the procedure's own text is noted. The user is read while the procedure is still running.
    if (Text == u"inside") users.push_back(U8(Session->GetCurrentUser()->GetName()));
  });
  Define(u"Twice",
         u"PROCEDURE \"Twice\" (IN a INTEGER, OUT b INTEGER, INOUT c INTEGER)\r\n"
         u"BEGIN\r\nSET STATUS MESSAGE TO 'inside';\r\nSET b = a * 2;\r\nSET c = c + 1;\r\nEND",
         false);
  // With a = 21 the OUT parameter gives y = 42, and the INOUT parameter takes z = 5 in and brings
  // 6 back, hence "42 6".
  const TRun run =
      Run(u"DECLARE y INTEGER;\r\nDECLARE z INTEGER DEFAULT 5;\r\nCALL Twice(21, y, z);\r\n"
          u"SET STATUS MESSAGE TO CAST(y AS VARCHAR(10)) || ' ' || CAST(z AS VARCHAR(10));\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, (std::vector<std::string>{"42 6"}));
  EXPECT_EQ(users, (std::vector<std::string>{"Administrator"}));
  // The call has to put the caller's user back when it returns.
  EXPECT_EQ(Session->GetCurrentUser()->GetName(), u"Administrator");
}

TEST_F(CursorStatements, AFailingProcedureGivesTheCallerItsUserBackAndTheErrorItsFrame) {
  Define(u"Fails", u"PROCEDURE \"Fails\" ()\r\nBEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'inside';\r\nEND",
         false);
  // The handler runs in the caller, so the run as a whole ends without an error. CURRENT_USER is
  // asked after the block to see which user the caller has once the failed call is over.
  const TRun run =
      Run(u"BEGIN\r\nCALL Fails();\r\nEXCEPTION\r\n"
          u"SET STATUS MESSAGE TO CAST(ERRORCODE() AS VARCHAR(10)) || ' ' || ERRORMSG();\r\nEND;\r\n"
          u"SET STATUS MESSAGE TO CURRENT_USER;\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  // A fatal check, because the lines below index both entries.
  ASSERT_EQ(run.Trace.size(), 2u);
  EXPECT_EQ(run.Trace[0].rfind("1234 An error occurred with the Fails routine at line 4 and column", 0), 0u)
      << run.Trace[0];
  EXPECT_NE(run.Trace[0].find("(inside)"), std::string::npos) << run.Trace[0];
  EXPECT_EQ(run.Trace[1], "Administrator");
  EXPECT_EQ(Session->GetCurrentUser()->GetName(), u"Administrator");
}

TEST_F(CursorStatements, FunctionResultsAndRecursion) {
  // A function that reaches its END without RETURN gives NULL. The variable receiving it starts at
  // 5, so the message 'null' shows that the assignment took place.
  Define(u"Nothing", u"FUNCTION \"Nothing\" () RETURNS INTEGER\r\nBEGIN\r\nEND", true);
  // The recursive body compiles once the function is in its list.
  const auto recursive = [&](const std::u16string& Name, const std::u16string& Body) {
    // Both definitions share this header, so the altered function keeps the signature that the
    // recursive call was compiled against. The first body only returns 0 and exists to put the
    // name in the catalog.
    const std::u16string header = u"FUNCTION \"" + Name + u"\" (IN n INTEGER) RETURNS INTEGER\r\nBEGIN\r\n";
    Define(Name, header + u"RETURN 0;\r\nEND", true);
    Define(Name, header + Body + u"END", true, true);
  };
  // Each level keeps its own parameter and variable across the inner call:
  // 3 + 2 + 1 + 0.
  recursive(u"Total",
            u"DECLARE v INTEGER DEFAULT n;\r\nDECLARE inner INTEGER DEFAULT 0;\r\n"
            u"IF n > 0 THEN SET inner = Total(n - 1); END IF;\r\nRETURN v + inner;\r\n");
  const TRun run =
      Run(u"DECLARE x INTEGER DEFAULT 5;\r\nSET x = Nothing();\r\n"
          u"IF x IS NULL THEN SET STATUS MESSAGE TO 'null'; END IF;\r\n"
          u"SET STATUS MESSAGE TO CAST(Total(3) AS VARCHAR(10));\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, (std::vector<std::string>{"null", "6"}));
}

// Far more levels than a thread's stack holds end with the routine error,
// not a crash.
TEST_F(CursorStatements, RunawayRecursionEndsWithAnError) {
  // Defined first without the recursive call and then altered, since the body can refer to Deep
  // only once Deep exists.
  Define(u"Deep", u"FUNCTION \"Deep\" (IN n INTEGER) RETURNS INTEGER\r\nBEGIN\r\nRETURN 0;\r\nEND", true);
  Define(u"Deep",
         u"FUNCTION \"Deep\" (IN n INTEGER) RETURNS INTEGER\r\nBEGIN\r\n"
         u"IF n > 0 THEN RETURN Deep(n - 1); END IF;\r\nRETURN 0;\r\nEND",
         true, true);
  // The depth asked for is far above the bound of 200, so the error has to come from the count of
  // nested calls, and it then has to unwind through all the levels already entered.
  TRun run = Run(u"SET STATUS MESSAGE TO CAST(Deep(100000) AS VARCHAR(10));\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 901);
  EXPECT_NE(U8(run.Error.GetErrorMsg()).find("routine calls nest deeper than 200"), std::string::npos);
  // Within the bound the same function runs, and the session goes on.
  run = Run(u"SET STATUS MESSAGE TO CAST(Deep(150) AS VARCHAR(10));\r\n");
  // Deep(150) enters 151 levels, from n = 150 down to n = 0, which stays under 200. Passing right
  // after the failure also shows that the nesting count went back down during the unwinding.
  EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  EXPECT_EQ(run.Trace, (std::vector<std::string>{"0"}));
  EXPECT_EQ(Session->GetCurrentUser()->GetName(), u"Administrator");
}

// ---- Returned cursors ----------------------------------------------------------------------------

/// A procedure returning the cursor c over the rows of T up to n, left on
/// its second row.
const std::u16string kListed =
    u"PROCEDURE \"Listed\" (IN n INTEGER)\r\nBEGIN\r\n"
    u"DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s;\r\n"
    u"DECLARE x INTEGER;\r\n"
    u"PREPARE s FROM 'SELECT v FROM T WHERE v <= ? ORDER BY v';\r\n"
    u"OPEN c USING n;\r\n"
    u"FETCH NEXT FROM c INTO x;\r\n"
    u"END";

/// The first visible column of Row.
int32_t FirstColumn(TCVLCursorRow& Row) {
  // Hidden columns are skipped by asking each value's column, so callers need not know how many
  // come before the first column of the query. A row with no visible column gives -1, which none
  // of the expected lists contains.
  TCVLRowValues& values = Row.GetValues();
  for (int32_t i = 0; i < values.GetCount(); ++i)
    if (!values.GetRowValue(i).GetColumn().GetHidden()) return values.GetItem(i)->GetAsInteger();
  return -1;
}

/// The first column of every row of Cursor, from its first row.
std::vector<int32_t> Numbers(TCVLCursor& Cursor) {
  std::vector<int32_t> numbers;
  // One row buffer is filled again for each position. The loop starts with First and ends past the
  // last row, so the position the cursor had before is lost; check that position before calling
  // this.
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(false);
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    numbers.push_back(FirstColumn(*row));
  }
  return numbers;
}

/// The table T with the rows 1, 2 and 3.
class ReturnedCursors : public CursorStatements {
 protected:
  ReturnedCursors() {
    const TRun run =
        Run(u"EXECUTE IMMEDIATE 'CREATE TABLE \"T\" (v INTEGER)';\r\n"
            u"EXECUTE IMMEDIATE 'INSERT INTO \"T\" VALUES (1), (2), (3)';\r\n");
    // An EXPECT and not an ASSERT, because fatal assertions return from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(run.Error.GetErrorCode(), 0) << U8(run.Error.GetErrorMsg());
  }

  /// Statements still prepared outside the cache, and cursors open.
  int32_t Prepared() const {
    int32_t handle = 0;
    TCVLHandleObject* object = nullptr;
    int32_t prepared = 0;
    // The returned cursor's statement counts here for as long as the cursor lives, so a test sees
    // 1 while it holds a cursor and 0 once everything is freed.
    while (Main->GetStatementManagers().NextObject(handle, object))
      if (!dynamic_cast<TCVLLocalPreparedObject&>(*object).GetCached()) ++prepared;
    return prepared;
  }
  /// Open cursors of the procedures' declarations (named c).
  int32_t OpenCursors() const {
    int32_t handle = 0;
    TCVLCursor* cursor = nullptr;
    int32_t open = 0;
    // Counting by name leaves out cursors opened for other purposes. It works because the
    // procedures of these tests all name their cursor c; a new test with another name would not be
    // counted.
    while (Main->GetCursors().NextObject(handle, cursor))
      if (cursor->GetName() == u"c") ++open;
    return open;
  }

  /// Frees a cursor the caller received.
  void Free(TCVLCursor* Cursor) const { Main->FreePreparedObject(Main->GetCursors(), Cursor); }
};

// The procedure's WITH RETURN cursor reaches the one who runs it, open and
// where the procedure left it; freeing it frees its statement too. A
// procedure that returns none, or whose cursor is not open, gives null.
TEST_F(ReturnedCursors, AProcedureHandsItsResultCursorToItsCaller) {
  Define(u"Listed", kListed, false);
  Define(u"Unopened",
         u"PROCEDURE \"Unopened\" ()\r\nBEGIN\r\nDECLARE c CURSOR WITH RETURN FOR s;\r\n"
         u"PREPARE s FROM 'SELECT 1';\r\nEND",
         false);
  Define(u"Plain", u"PROCEDURE \"Plain\" ()\r\nBEGIN\r\nSET STATUS MESSAGE TO 'plain';\r\nEND", false);
  struct TCase {
    std::u16string Procedure;
    // The value for the only parameter; -1 marks a procedure without parameters, for which nothing
    // is set.
    int32_t N;
    std::vector<int32_t> Rows;  // empty: no cursor
  };
  for (const TCase& c : {TCase{u"Listed", 3, {1, 2, 3}}, TCase{u"Listed", 0, {}}, TCase{u"Unopened", -1, {}},
                         TCase{u"Plain", -1, {}}}) {
    const std::string name = U8(c.Procedure) + "(" + std::to_string(c.N) + ")";
    TCVLProcedureManager* procedure = Main->PrepareProcedure(c.Procedure);
    if (c.N >= 0) procedure->GetParamValues().GetItem(0)->SetAsInteger(c.N);
    TCVLCursor* cursor = procedure->Execute();
    if (c.Procedure == u"Listed") {
      // An empty result is still a cursor.
      ASSERT_NE(cursor, nullptr) << name;
      // Read before Numbers, which moves the cursor. OPEN leaves it on row 1 and the procedure's
      // FETCH NEXT moves it to row 2, so the value must be 2. With n = 0 there is no current row
      // to read, and the check is skipped.
      if (!c.Rows.empty()) {
        std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(false);
        cursor->GetCurrentRow(*row, false);
        EXPECT_EQ(FirstColumn(*row), 2) << name;
      }
      EXPECT_EQ(Numbers(*cursor), c.Rows) << name;
      EXPECT_EQ(Prepared(), 1) << name << ": the cursor keeps its statement";
      // The caller owns the cursor it received and has to free it; the statement count drops to 0
      // only after that.
      Free(cursor);
    } else {
      EXPECT_EQ(cursor, nullptr) << name;
    }
    Main->FreeProcedureManager(procedure);
    EXPECT_EQ(Prepared(), 0) << name;
    EXPECT_EQ(OpenCursors(), 0) << name;
  }
}

// A run that fails after opening its cursor returns nothing and leaves
// nothing open.
TEST_F(ReturnedCursors, AFailedRunFreesTheCursorItOpened) {
  Define(u"Broken",
         u"PROCEDURE \"Broken\" ()\r\nBEGIN\r\nDECLARE c CURSOR WITH RETURN FOR s;\r\n"
         u"PREPARE s FROM 'SELECT 1';\r\nOPEN c;\r\nRAISE ERROR CODE 1234 MESSAGE 'late';\r\nEND",
         false);
  TCVLProcedureManager* procedure = Main->PrepareProcedure(u"Broken");
  TCVLCursor* cursor = nullptr;
  // The error leaves Execute before the assignment, so cursor keeps its null. The caller has
  // nothing to free, and the cursor opened by the procedure must be cleaned up by the run itself.
  const ECVLException error = test::CatchCVL([&] { cursor = procedure->Execute(); });
  EXPECT_EQ(error.GetErrorCode(), 1234);
  EXPECT_EQ(cursor, nullptr);
  Main->FreeProcedureManager(procedure);
  EXPECT_EQ(Prepared(), 0);
  EXPECT_EQ(OpenCursors(), 0);
}

// A procedure that calls itself keeps each level's cursor: the inner run's
// returned cursor does not replace the outer run's open one.
TEST_F(ReturnedCursors, EachLevelOfARecursiveProcedureKeepsItsOwnCursor) {
  const std::u16string header = u"PROCEDURE \"Nested\" (IN n INTEGER)\r\nBEGIN\r\n";
  // An empty body first, so that the CALL of Nested in the second body finds the procedure.
  Define(u"Nested", header + u"END", false);
  Define(u"Nested",
         header +
             u"DECLARE c CURSOR WITH RETURN FOR s;\r\nDECLARE x INTEGER;\r\n"
             u"PREPARE s FROM 'SELECT v FROM T WHERE v = ?';\r\nOPEN c USING n;\r\n"
             u"IF n > 1 THEN CALL Nested(n - 1); END IF;\r\n"
             u"FETCH FIRST FROM c INTO x;\r\nSET STATUS MESSAGE TO CAST(x AS VARCHAR(10));\r\nEND",
         false, true);
  TCVLProcedureManager* procedure = Main->PrepareProcedure(u"Nested");
  procedure->GetParamValues().GetItem(0)->SetAsInteger(3);
  Session->SetWantStatusMessages(true);
  std::vector<std::string> messages;
  Session->SetOnStatusMessage([&](const std::u16string& Text) {
    // Keeps the one-digit values and drops the longer texts, such as the report that the procedure
    // is being executed.
    if (Text.size() == 1) messages.push_back(U8(Text));
  });
  TCVLCursor* cursor = procedure->Execute();
  ASSERT_NE(cursor, nullptr);
  // Level 3 opens its cursor on v = 3, calls level 2, which calls level 1, and each fetches only
  // after its inner call is back. So 1 comes first and 3 last. If the levels shared one cursor,
  // the outer ones would fetch an inner level's row.
  EXPECT_EQ(messages, (std::vector<std::string>{"1", "2", "3"}));
  // The caller gets the outermost level's cursor, whose only row is 3, and not one returned by an
  // inner CALL.
  EXPECT_EQ(Numbers(*cursor), (std::vector<int32_t>{3}));
  Free(cursor);
  Main->FreeProcedureManager(procedure);
}

// Run by a caller outside any routine a procedure reports its start and its
// end; called from inside a routine it reports neither.
TEST_F(ReturnedCursors, OnlyAProcedureRunFromOutsideReportsItsStatus) {
  Define(u"Plain", u"PROCEDURE \"Plain\" ()\r\nBEGIN\r\nSET STATUS MESSAGE TO 'inside';\r\nEND", false);
  Define(u"Failing", u"PROCEDURE \"Failing\" ()\r\nBEGIN\r\nRAISE ERROR CODE 1234 MESSAGE 'no';\r\nEND",
         false);
  std::vector<std::string> messages;
  Session->SetWantStatusMessages(true);
  Session->SetOnStatusMessage([&](const std::u16string& Text) { messages.push_back(U8(Text)); });
  // Clears the messages first, so each call leaves exactly those of one execution, and returns the
  // error code, 0 for none. The manager is freed also after a failure, because the error is caught
  // before that line.
  const auto execute = [&](const std::u16string& Name) {
    messages.clear();
    TCVLProcedureManager* procedure = Main->PrepareProcedure(Name);
    const ECVLException error = test::CatchCVL([&] { procedure->Execute(); });
    Main->FreeProcedureManager(procedure);
    return error.GetErrorCode();
  };
  EXPECT_EQ(execute(u"Plain"), 0);
  // Three messages: the start, the procedure's own, and the end. The check is fatal because the
  // entries are indexed below.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Executing the Plain procedure...");
  EXPECT_EQ(messages[1], "inside");
  // Only the beginning is compared; whatever follows "in " is left open.
  EXPECT_EQ(messages[2].rfind("The Plain procedure was executed successfully in ", 0), 0u) << messages[2];
  EXPECT_EQ(execute(u"Failing"), 1234);
  EXPECT_EQ(messages, (std::vector<std::string>{"Executing the Failing procedure...",
                                                "The execution of the Failing procedure did not complete"}));

  // Run is defined through the catalog, whose messages come first.
  messages.clear();
  // Failing ends the run with its own code 1234, as the body has no handler.
  const TRun run = Run(u"CALL Plain();\r\nCALL Failing();\r\n");
  EXPECT_EQ(run.Error.GetErrorCode(), 1234);
  ASSERT_GE(messages.size(), 1u);
  // "inside" comes from Plain, which runs first. Being the last message, it shows that the call of
  // Failing reported neither a start nor that it did not complete. The loop below rules out a
  // start or end report for Plain.
  EXPECT_EQ(messages.back(), "inside");
  for (const std::string& message : messages)
    EXPECT_EQ(message.find("Plain procedure"), std::string::npos) << message;
}

}  // namespace
}  // namespace cvl
