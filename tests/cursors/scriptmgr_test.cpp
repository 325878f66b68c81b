// Prepared scripts of a local database: runs on the caller's thread, and
// debug runs on the script's own thread driven from the test's thread. The
// debug cases' suite names hold "Thread", so the ThreadSanitizer build runs
// them too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/cvltables.h"
#include "cursors/cvlcursorfactory.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalscriptmgr.h"
#include "cursors/result_rows.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "local/local_support.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlscriptmgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

/// A session whose evaluator makes cursor values, with the database Sales
/// (in memory) holding the table T (ID 1 to 4).
class Scripts : public ::testing::Test {
 protected:
  // Builds the engine, session, database and table anew for each test, so no test sees rows or
  // scripts another one left. The engine comes first because the session is taken from it, and the
  // database is opened through the session.
  Scripts() : Local(nullptr, Engine::MakeEnvironment()) {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    Session = Local.AdminSession();
    Session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    test::AddDatabase(*Session, u"Sales", u"", true);
    Sales = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Sales", TCVLLockType::ltShared));
    TCVLBaseTable* table = Sales->BeginCreateTable(u"T");
    table->CreateSystemColumns();
    table->GetColumns().AddColumn(u"ID", kTypeInteger);
    // Column IDs follow position and start at 1, system columns included, so the loop runs only
    // after ID has been added.
    for (int32_t i = 0; i < table->GetColumns().GetCount(); ++i)
      table->GetColumns().GetColumn(i)->SetID(i + 1);
    table->GetColumns().SetupColumnInformation();
    Sales->EndCreateTable(*table);
    // This cursor lives only until the constructor returns; tests that read T open cursors of
    // their own.
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"T", false), u"T", false, false);
    for (int32_t id = 1; id <= 4; ++id) {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
      cursor.InitializeRow(*row);
      // The ID value stands at index 1, not 0, because the system columns were created before the
      // ID column. The results "2", "3", "4" that later tests read depend on this index.
      row->GetValues().GetItem(1)->SetAsInteger(id);
      row->GetValues().SetModified(true);
      EXPECT_TRUE(cursor.Insert(*row));
    }
  }

  // The body of a destructor runs before the members are destroyed, so Sales and its session still
  // exist when the script is freed.
  ~Scripts() override {
    if (Script != nullptr) Sales->FreeScriptManager(Script);
  }

  /// Prepares Text as the fixture's script.
  TCVLScriptManager& Prepare(const std::u16string& Text) {
    // Overwrites the fixture's only pointer to a script without freeing what it held. A test that
    // prepares a second script has to free the first one beforehand, or the destructor can no
    // longer reach it.
    Script = Sales->PrepareScript(Text);
    // Several tests later cast the script to its local class or to a base of it; this reports a
    // wrong type here rather than as a failed cast there.
    EXPECT_NE(dynamic_cast<TCVLLocalScriptManager*>(Script), nullptr);
    return *Script;
  }

  int32_t RowCount() {
    // Opens a fresh cursor on each call, so the count covers rows that scripts inserted since the
    // table was filled.
    TCVLLocalCursor cursor(Sales->OpenTableManager(u"", u"T", false), u"T", true, false);
    return cursor.GetRowCount();
  }

  using Engine = test::TBasicLocalEngine<TCVLLocalEngineManager>;
  // Members are destroyed in reverse order, so Session goes before the engine it was taken from.
  // Sales and Script are plain pointers that these members do not delete.
  Engine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
  TCVLLocalDatabaseManager* Sales = nullptr;
  TCVLScriptManager* Script = nullptr;
};

TEST_F(Scripts, AScriptRunsWithItsParametersAndCanBeRunAgain) {
  TCVLScriptManager& script = Prepare(
      u"SCRIPT (IN Base INTEGER, OUT Doubled INTEGER)\r\n"
      u"BEGIN\r\n"
      u"  EXECUTE IMMEDIATE 'INSERT INTO T (ID) VALUES (9)';\r\n"
      u"  SET Doubled = Base * 2;\r\n"
      u"END");
  // The reference is taken once and used again after the reset below, so the test also relies on
  // the parameter list staying the same object through runs and resets.
  TCVLParamValues& params = script.GetParamValues();
  ASSERT_EQ(params.GetCount(), 2);
  // The input changes between runs, so a result left over from the first run would show: 21 must
  // give 42, then 30 must give 60.
  for (int32_t base : {21, 30}) {
    params.GetItem(0)->SetAsInteger(base);
    // The script declares no cursor to return, hence null.
    EXPECT_EQ(script.Execute(), nullptr);
    EXPECT_EQ(params.GetItem(1)->GetAsInteger(), base * 2);
  }
  // Four rows come from the fixture and each of the two runs added one with ID 9: 4 + 2 = 6. The
  // run after the reset inserts one more, which is not counted here.
  EXPECT_EQ(RowCount(), 6);
  // A reset (the database's, when it closes) releases the tree's values;
  // the script runs again on fresh ones.
  dynamic_cast<TCVLLocalPreparedObject&>(script).Reset();
  ASSERT_EQ(params.GetCount(), 2);
  params.GetItem(0)->SetAsInteger(5);
  script.Execute();
  EXPECT_EQ(params.GetItem(1)->GetAsInteger(), 10);
}

TEST_F(Scripts, AFailingScriptRaisesItsErrorAndLogsItUnderExecuteScript) {
  TCVLScriptManager& script = Prepare(u"SCRIPT\r\nBEGIN\r\n  RAISE ERROR CODE 1234 MESSAGE 'boom';\r\nEND");
  // Taken after the script is prepared, so whatever preparing may log is not counted against the
  // run.
  const size_t before = test::ReadLog(*Session).size();
  const ECVLException error = test::CatchCVL([&] { script.Execute(); });
  EXPECT_EQ(error.GetErrorCode(), 1234) << U8(error.GetMessage());
  // Lines and columns count from 1: RAISE is on the script's third line, behind two spaces, so it
  // starts at column 3.
  EXPECT_EQ(error.GetErrorLine(), 3);
  EXPECT_EQ(error.GetErrorColumn(), 3);
  const std::vector<test::TLogged> log = test::ReadLog(*Session);
  // Exactly one entry more: the error must be logged, and logged once. The assertion also keeps
  // log.back() from being called on an empty list.
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().FunctionCode, TCVLLocalScriptManager::kExecuteScriptFunction);
  EXPECT_EQ(log.back().ErrorCode, 1234);
}

/// A script returning the cursor c over the rows of T above 1, open from
/// line 6 on.
constexpr const char16_t* kReturningScript =
    u"SCRIPT\r\nBEGIN\r\n  DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s;\r\n  DECLARE x INTEGER;\r\n"
    u"  PREPARE s FROM 'SELECT ID FROM T WHERE ID > 1 ORDER BY ID';\r\n  OPEN c;\r\n"
    u"  FETCH NEXT FROM c INTO x;\r\nEND";

/// Cursors of the database still open under the name c.
int32_t OpenCursorsNamedC(TCVLLocalDatabaseManager& Database) {
  // The handle carries the position of the walk from one NextObject call to the next; it starts at
  // 0 and the loop ends when the call returns false.
  int32_t handle = 0;
  TCVLCursor* cursor = nullptr;
  int32_t open = 0;
  while (Database.GetCursors().NextObject(handle, cursor))
    if (cursor->GetName() == u"c") ++open;
  return open;
}

// The cursor a script returns reaches the one who runs it, at each run;
// freeing it frees its statement. A script that returns none gives null.
TEST_F(Scripts, AScriptHandsTheCursorItReturnsToItsCaller) {
  TCVLScriptManager& script = Prepare(kReturningScript);
  for (int32_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // The caller owns the returned cursor for as long as it needs it and gives it back through
    // FreePreparedObject, as below.
    TCVLCursor* cursor = script.Execute();
    ASSERT_NE(cursor, nullptr);
    // The script has already fetched one row before it ends, yet all three are expected, because
    // ResultRows goes back to the first row before it reads.
    EXPECT_EQ(test::ResultRows(*cursor), (std::vector<std::string>{"2", "3", "4"}));
    Sales->FreePreparedObject(Sales->GetCursors(), cursor);
    // Checked inside the loop, so that the second run starts with no cursor c left from the first.
    EXPECT_EQ(OpenCursorsNamedC(*Sales), 0);
  }
  // Freed before Prepare stores the next script in the same member.
  Sales->FreeScriptManager(Script);
  EXPECT_EQ(Prepare(u"SCRIPT\r\nBEGIN\r\n  DECLARE i INTEGER;\r\nEND").Execute(), nullptr);
}

// SET of a whole array copies its elements (the target takes the source's
// size); a value a variable cannot hold is reported under the variable's
// name, and the variable keeps its value.
TEST_F(Scripts, AnArrayIsCopiedWholeAndAnOverflowNamesTheVariable) {
  struct TCase {
    const char* Name;
    std::u16string Body;  // of SCRIPT (OUT R VARCHAR(60))
    std::string Result;
    int32_t Error;
    std::string Message;
  };
  // In the first case D is copied while B holds 4, null, 6; setting B[1] to 9 afterwards must not
  // reach D, so R reads "3 4 null 6" with the size in front. In the second, D had four elements
  // and takes over two, each 2 by default, giving "2 2". In the range and truncation cases R is
  // set to 'before' first, which proves that the script ran up to the failing SET.
  const TCase cases[] = {
      {"an array assigned to another",
       u"DECLARE B INTEGER ARRAY[3];\r\nDECLARE D INTEGER ARRAY[3];\r\nSET B[1] = 4;\r\nSET B[3] = 6;\r\n"
       u"SET D = B;\r\nSET B[1] = 9;\r\n"
       u"SET R = CAST(CARDINALITY(D) AS VARCHAR(5)) || ' ' || CAST(D[1] AS VARCHAR(5)) || ' ' || "
       u"COALESCE(CAST(D[2] AS VARCHAR(5)), 'null') || ' ' || CAST(D[3] AS VARCHAR(5));\r\n",
       "3 4 null 6", 0, ""},
      {"a larger array takes a smaller one's size",
       u"DECLARE B INTEGER ARRAY[2] DEFAULT 2;\r\nDECLARE D INTEGER ARRAY[4];\r\nSET D[4] = 9;\r\n"
       u"SET D = B;\r\nSET R = CAST(CARDINALITY(D) AS VARCHAR(5)) || ' ' || CAST(D[2] AS VARCHAR(5));\r\n",
       "2 2", 0, ""},
      {"a larger array into a smaller one is refused when the script is prepared",
       u"DECLARE B INTEGER ARRAY[4];\r\nDECLARE D INTEGER ARRAY[2];\r\nSET D = B;\r\n", "NULL", 700,
       "An error was found in the script at line 5 and column 9 (Invalid expression B found, maximum array "
       "cardinality exceeded)"},
      {"a SMALLINT variable set past its range",
       u"DECLARE s SMALLINT DEFAULT 3;\r\nSET R = 'before';\r\nSET s = 100000;\r\n", "before", 1011,
       "An error occurred with the variable s (The value 100000 is out of the range of permissible values "
       "for the SmallInt type)"},
      {"a VARCHAR variable set to a longer text",
       u"DECLARE v VARCHAR(3);\r\nSET R = 'before';\r\nSET v = 'abcdef';\r\n", "before", 1011,
       "An error occurred with the variable v (The value abcdef would result in truncation)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Stays "NULL" both when R is null and when preparing throws, since the value is then never
    // read.
    std::string result = "NULL";
    const ECVLException error = test::CatchCVL([&] {
      // Calls PrepareScript directly, because preparing may itself throw here. The assignment then
      // does not happen and Script keeps the null it had before this case.
      Script = Sales->PrepareScript(u"SCRIPT (OUT R VARCHAR(60))\r\nBEGIN\r\n" + c.Body + u"END");
      // Reads R when the lambda is left, also while an exception from Execute passes through, so
      // the value R had at the moment of failure can be compared. It is created only after
      // preparing succeeded, as it needs the script's parameters.
      TCVLScopeExit read([&] {
        const TCVLValue& value = *Script->GetParamValues().GetItem(0);
        if (!value.GetNull()) result = U8(value.GetAsString());
      });
      Script->Execute();
    });
    // A case without an error expects code 0, which is what CatchCVL's result holds when nothing
    // was thrown.
    EXPECT_EQ(error.GetErrorCode(), c.Error) << U8(error.GetMessage());
    if (c.Error != 0) {
      EXPECT_EQ(U8(error.GetErrorMsg()), c.Message);
    }
    EXPECT_EQ(result, c.Result);
    // Null when the script was refused while being prepared. Resetting the pointer afterwards
    // keeps the next case, and the destructor, from touching a freed script.
    if (Script != nullptr) Sales->FreeScriptManager(Script);
    Script = nullptr;
  }
}

// The first round sets i to 1 and Total to 0 + 1 = 1. The second sets i to 2, adds 100 and then i,
// so Total is 1 + 100 + 2 = 103 and Result is 1030. The tests below name these script lines by
// number, so adding or removing a line here shifts their breakpoints and expected stops. The line
// break inside the SELECT text is deliberate: it makes PREPARE span two lines.
constexpr const char16_t* kLoopScript =
    u"SCRIPT (OUT Result INTEGER)\r\n"              // 1
    u"BEGIN\r\n"                                    // 2
    u"  DECLARE i INTEGER DEFAULT 0;\r\n"           // 3
    u"  DECLARE Total INTEGER DEFAULT 0;\r\n"       // 4
    u"  DECLARE c CURSOR FOR s;\r\n"                // 5
    u"\r\n"                                         // 6
    u"  WHILE i < 2 DO\r\n"                         // 7
    u"    SET i = i + 1;\r\n"                       // 8
    u"    IF i = 2 THEN\r\n"                        // 9
    u"      SET Total = Total + 100;\r\n"           // 10
    u"    END IF;\r\n"                              // 11
    u"    SET Total = Total + i;\r\n"               // 12
    u"  END WHILE;\r\n"                             // 13
    u"  PREPARE s FROM 'SELECT ID\r\nFROM T';\r\n"  // 14, 15
    u"  SET Result = Total * 10;\r\n"               // 16
    u"END";                                         // 17

TEST_F(Scripts, BreakpointsStandOnlyOnTheLinesOfStatementsAndConditions) {
  TCVLScriptManager& script = Prepare(kLoopScript);
  const struct {
    int32_t Line;
    bool Found;
  } cases[] = {{1, false}, {2, false},  {3, false}, {6, false}, {7, true},  {8, true},   {9, true},
               {10, true}, {11, false}, {12, true}, {14, true}, {16, true}, {17, false}, {40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_FALSE(script.BreakpointSet(c.Line));
    EXPECT_EQ(script.SetBreakpoint(c.Line), c.Found);
    EXPECT_EQ(script.BreakpointSet(c.Line), c.Found);
    // Removing reports whether a breakpoint stood there, so a line that refused one gives false
    // here too. Every line is left without a breakpoint before the next is tried.
    EXPECT_EQ(script.RemoveBreakpoint(c.Line), c.Found);
    EXPECT_FALSE(script.BreakpointSet(c.Line));
  }
}

// No FOR statement is parsed yet: the WHILE is retyped as one, so that its
// condition and body stand inside a FOR.
TEST_F(Scripts, NoBreakpointStandsInsideAForStatement) {
  TCVLScriptManager& script = Prepare(kLoopScript);
  // Walks the parsed tree from the routine to its body, then to the body's statement list. Each
  // step is asserted, as the next one dereferences it.
  TCVLExprToken* root = dynamic_cast<TCVLLocalScriptManager&>(script).GetScript().GetTokens();
  ASSERT_NE(root, nullptr);
  TCVLExprToken* body = root->GetArgumentTokens(kRoutineBody);
  ASSERT_NE(body, nullptr);
  TCVLExprToken* statements = body->GetArgumentTokens(kBlockStatements);
  ASSERT_NE(statements, nullptr);
  // The first entry is the WHILE, although declarations precede it in the text: they are not in
  // this list.
  TCVLExprToken* loop = statements->GetArgumentTokens(0);
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(loop->GetTokenOperator(), toWHILE);
  loop->SetTokenOperator(toFOR);
  for (int32_t line : {7, 8, 9, 10, 12}) EXPECT_FALSE(script.SetBreakpoint(line)) << line;
  EXPECT_TRUE(script.SetBreakpoint(16));
  // Puts the operator back, so that the tree is as parsed again when the fixture frees the script.
  loop->SetTokenOperator(toWHILE);
}

TEST_F(Scripts, EveryDebuggerCommandWithoutADebugRunRaises701) {
  TCVLScriptManager& script = Prepare(kLoopScript);
  TCVLStringsList names;
  // The script is prepared but Debug is never called. The two variable queries are held to the
  // same rule as the commands that steer a run.
  const std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"Pause", [&] { script.Pause(); }},
      {"StepOver", [&] { script.StepOver(); }},
      {"StepInto", [&] { script.StepInto(); }},
      {"Resume", [&] { script.Resume(); }},
      {"Stop", [&] { script.Stop(); }},
      {"GetVariableNames", [&] { script.GetVariableNames(names); }},
      {"GetVariableData", [&] { script.GetVariableData(u"i"); }},
  };
  for (const auto& [name, command] : commands) {
    const ECVLException error = test::CatchCVL(command);
    EXPECT_EQ(error.GetErrorCode(), 701) << name;
    EXPECT_EQ(error.GetErrorMsg(), u"Debugger error (Debugger not active)") << name;
  }
}

// ---- Debug runs across threads ------------------------------------------------------------------

/// What the debug thread reported, guarded for the test's thread.
class TDebugMonitor {
 public:
  struct TStop {
    int32_t Line;
    int32_t ErrorCode;  // 0: none
    // True when the run waits at this line for a command; false when the report only tells of an
    // error in a run that does not pause for it.
    bool Paused;
  };

  // The handlers keep a plain pointer to this monitor, so it has to outlive the run it watches;
  // tests with a monitor of their own wait for the completion before it goes out of scope.
  // Attaching another monitor to the same session makes that one receive the reports.
  void Attach(TCVLSessionManager& Session) {
    Session.SetOnDebugNotification([this](int32_t Line, const Exception* E, bool Paused) {
      // Only the code is kept, not the exception pointer, so nothing refers to the exception after
      // the handler returns. A null E, or an exception of another class, is stored as code 0.
      const auto* error = dynamic_cast<const ECVLException*>(E);
      std::lock_guard<std::mutex> lock(FMutex);
      FStops.push_back({Line, error != nullptr ? error->GetErrorCode() : 0, Paused});
      FChanged.notify_all();
    });
    Session.SetOnDebugCompletion([this](bool Completed) {
      std::lock_guard<std::mutex> lock(FMutex);
      FCompletions.push_back(Completed);
      FChanged.notify_all();
    });
  }

  /// The Count-th report (1-based), waiting for it; a generous bound only
  /// turns a hang into a failure.
  TStop WaitForStop(size_t Count) {
    std::unique_lock<std::mutex> lock(FMutex);
    // The condition is tested before the first wait and the list is never cleared, so a stop
    // reported before this call is found at once instead of being missed.
    const bool arrived = FChanged.wait_for(lock, kPatience, [&] { return FStops.size() >= Count; });
    EXPECT_TRUE(arrived) << "no stop number " << Count;
    // On a timeout the list is too short to index, so a stop with line -1 is returned, which
    // matches no expected line.
    return arrived ? FStops[Count - 1] : TStop{-1, -1, false};
  }

  std::vector<bool> WaitForCompletion() {
    std::unique_lock<std::mutex> lock(FMutex);
    EXPECT_TRUE(FChanged.wait_for(lock, kPatience, [&] { return !FCompletions.empty(); }));
    // Returns the whole list, not just the last entry, so comparing it with a single value also
    // catches a second completion that has already arrived.
    return FCompletions;
  }

  size_t StopCount() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FStops.size();
  }

 private:
  static constexpr std::chrono::seconds kPatience{120};
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<TStop> FStops;
  std::vector<bool> FCompletions;
};

/// The number of threads of this process.
size_t ThreadCount() {
  // Linux lists one directory per thread of the calling process under this path, so counting the
  // entries counts the threads.
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class ScriptDebugThread : public Scripts {
 protected:
  // The base class has finished constructing by now, so Session exists and can take the handlers.
  ScriptDebugThread() { Monitor.Attach(*Session); }

  std::u16string Value(const std::u16string& Name) {
    // Asks the script itself, so it needs an active debug run; without one the call raises 701.
    // The tests use it while the run is paused, when the variables stand still.
    const TCVLVariableData* data = Script->GetVariableData(Name);
    return data != nullptr ? data->Value : u"<none>";
  }

  // Destroyed before the base destructor frees the script, so a test using this monitor has to see
  // its run complete before it ends.
  TDebugMonitor Monitor;
};

TEST_F(ScriptDebugThread, ABreakpointInAWhileBodyPausesAndStepOverRunsOneStatement) {
  TCVLScriptManager& script = Prepare(kLoopScript);
  ASSERT_TRUE(script.SetBreakpoint(12));
  script.Debug();
  // Step i is given after stop i has been checked. There is one step fewer than there are stops:
  // the last stop is left by the Resume after the loop.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"StepOver", [&] { script.StepOver(); }},
      {"StepOver", [&] { script.StepOver(); }},
      {"Resume", [&] { script.Resume(); }},
  };
  struct TSeen {
    int32_t Line;
    const char16_t* I;
    const char16_t* Total;
  };
  // At the breakpoint in the first round; one statement on, the loop's
  // condition; one more, the body's first statement; resumed, the
  // breakpoint in the second round.
  const TSeen seen[] = {{12, u"1", u"0"}, {7, u"1", u"1"}, {8, u"1", u"1"}, {12, u"2", u"101"}};
  for (size_t i = 0; i < std::size(seen); ++i) {
    SCOPED_TRACE(i);
    const TDebugMonitor::TStop stop = Monitor.WaitForStop(i + 1);
    EXPECT_EQ(stop.Line, seen[i].Line);
    EXPECT_TRUE(stop.Paused);
    EXPECT_EQ(stop.ErrorCode, 0);
    EXPECT_EQ(Value(u"i"), seen[i].I);
    // The script declares this variable as Total; the lookup ignores case.
    EXPECT_EQ(Value(u"TOTAL"), seen[i].Total);
    if (i < steps.size()) steps[i].second();
  }
  EXPECT_TRUE(script.RemoveBreakpoint(12));
  script.Resume();
  // Waiting here comes before reading the result, because the script's thread writes the parameter
  // while the run lasts.
  EXPECT_EQ(Monitor.WaitForCompletion(), std::vector<bool>{true});
  // A run that ends without an error adds no further stop.
  EXPECT_EQ(Monitor.StopCount(), std::size(seen));
  EXPECT_EQ(script.GetParamValues().GetItem(0)->GetAsInteger(), 1030);
  const ECVLException error = test::CatchCVL([&] { script.Pause(); });
  EXPECT_EQ(error.GetErrorCode(), 701);
  EXPECT_EQ(error.GetErrorMsg(), u"Debugger error (Debugger not active)");
}

TEST_F(ScriptDebugThread, TheVariablesOfTheOutermostBlockAreShownAtAStop) {
  TCVLScriptManager& script = Prepare(kLoopScript);
  ASSERT_TRUE(script.SetBreakpoint(10));
  ASSERT_TRUE(script.SetBreakpoint(16));
  script.Debug();
  Monitor.WaitForStop(1);
  TCVLStringsList names;
  script.GetVariableNames(names);
  ASSERT_EQ(names.GetCount(), 4);
  const TCVLStringsArray& strings = names.GetStrings();
  // The count asserted above keeps begin() + 4 within the array. The statement s is listed though
  // no DECLARE names it: it comes from the cursor's FOR clause. The parameter Result is not
  // listed.
  EXPECT_EQ(std::vector<std::u16string>(strings.begin(), strings.begin() + 4),
            (std::vector<std::u16string>{u"i", u"Total", u"c", u"s"}));
  const struct {
    const char16_t* Name;
    int32_t Kind;
    int32_t Line;
    const char16_t* Type;
    const char16_t* Value;
  } before[] = {
      {u"I", 0, 3, u"INTEGER", u"2"},
      {u"c", 3, 5, u"", u"Not Prepared"},
      {u"s", 4, 5, u"", u"Not Prepared"},
      {u"Missing", -1, 0, u"", u""},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(U8(c.Name));
    const TCVLVariableData* data = script.GetVariableData(c.Name);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Name, c.Name);
    EXPECT_EQ(data->VariableType, c.Kind);
    EXPECT_EQ(data->Line, c.Line);
    EXPECT_EQ(data->DataType, c.Type);
    EXPECT_EQ(data->Value, c.Value);
  }
  script.Resume();
  Monitor.WaitForStop(2);
  // PREPARE has run by now, but the script never opens c.
  EXPECT_EQ(Value(u"c"), u"Not Open");
  // The statement's text on one line.
  EXPECT_EQ(Value(u"s"), u"SELECT ID FROM T");
  script.Resume();
  EXPECT_EQ(Monitor.WaitForCompletion(), std::vector<bool>{true});
}

TEST_F(ScriptDebugThread, StopEndsTheRunAtAnyPointAndLeavesNoThreadBehind) {
  // A loop that never ends by itself.
  const std::u16string text =
      u"SCRIPT\r\nBEGIN\r\n  DECLARE i INTEGER DEFAULT 0;\r\n  LOOP\r\n    SET i = i + 1;\r\n  END "
      u"LOOP;\r\nEND";
  enum class TWhen { kAtOnce, kWhilePaused, kWhileRunning, kByFreeing };
  // A sanitizer starts a helper thread of its own with the first thread.
  std::thread([] {}).join();
  for (TWhen when : {TWhen::kAtOnce, TWhen::kWhilePaused, TWhen::kWhileRunning, TWhen::kByFreeing}) {
    SCOPED_TRACE(static_cast<int>(when));
    // A new monitor for each round starts with empty lists, so stop number 1 is this round's
    // first.
    TDebugMonitor monitor;
    monitor.Attach(*Session);
    // Counted before Debug starts the script's thread, so the same number is expected once that
    // thread is gone.
    const size_t threads = ThreadCount();
    TCVLScriptManager& script = Prepare(text);
    script.Debug();
    if (when != TWhen::kAtOnce) {
      // Pause only asks for a stop; the report tells when and where the run has halted. When
      // stopping at once, this is skipped, and Stop may arrive before the first statement has run.
      script.Pause();
      // The loop itself, or the statement in its body.
      const int32_t line = monitor.WaitForStop(1).Line;
      EXPECT_TRUE(line == 4 || line == 5) << line;
      if (when == TWhen::kWhileRunning) script.Resume();
    }
    if (when == TWhen::kByFreeing) {
      // No Stop is given here: freeing the script must end a paused run by itself, with the same
      // completion and thread count as the other ways.
      Sales->FreeScriptManager(Script);
    } else {
      script.Stop();
      // The debugger is inactive as soon as Stop returns, without waiting for the completion
      // report.
      EXPECT_EQ(test::CatchCVL([&] { script.Resume(); }).GetErrorCode(), 701);
      Sales->FreeScriptManager(Script);
    }
    // False marks a run that was stopped, whichever way it was ended.
    EXPECT_EQ(monitor.WaitForCompletion(), std::vector<bool>{false});
    EXPECT_EQ(ThreadCount(), threads);
  }
}

TEST_F(ScriptDebugThread, AnErrorEndsTheRunAsCompleteAndIsReportedAtItsLine) {
  const std::u16string text =
      u"SCRIPT\r\nBEGIN\r\n  DECLARE i INTEGER DEFAULT 1;\r\n  EXECUTE IMMEDIATE 'SELECT Missing FROM "
      u"Nowhere';\r\n"
      u"  SET i = 2;\r\nEND";
  for (bool wantExceptions : {false, true}) {
    SCOPED_TRACE(wantExceptions);
    TDebugMonitor monitor;
    monitor.Attach(*Session);
    TCVLScriptManager& script = Prepare(text);
    script.SetWantDebugExceptions(wantExceptions);
    script.Debug();
    const TDebugMonitor::TStop stop = monitor.WaitForStop(1);
    EXPECT_EQ(stop.Line, 4);
    EXPECT_EQ(stop.ErrorCode, 700);
    // Wanted, the error pauses the run where it happened; else it is
    // reported once the run ended.
    EXPECT_EQ(stop.Paused, wantExceptions);
    if (wantExceptions) {
      // The failing statement stands before SET i = 2, so i still has its default.
      EXPECT_EQ(Value(u"i"), u"1");
      // The run waits at the error until it is resumed; without this no completion would arrive
      // and the wait below would time out.
      script.Resume();
    }
    // True in both modes: a run that ends by its own error counts as completed, unlike one that
    // was stopped.
    EXPECT_EQ(monitor.WaitForCompletion(), std::vector<bool>{true});
    Sales->FreeScriptManager(Script);
  }
}

// A debug run that ends hands its returned cursor over as the debug
// cursor; a stopped run returns none and frees the one it opened.
TEST_F(ScriptDebugThread, ACompletedDebugRunsReturnedCursorIsTheDebugCursor) {
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    TDebugMonitor monitor;
    monitor.Attach(*Session);
    TCVLScriptManager& script = Prepare(kReturningScript);
    // Stopped with its cursor open.
    if (stopped) {
      ASSERT_TRUE(script.SetBreakpoint(7));
    }
    script.Debug();
    if (stopped) {
      monitor.WaitForStop(1);
      script.Stop();
    }
    EXPECT_EQ(monitor.WaitForCompletion(), std::vector<bool>{!stopped});
    // Asked for only after the completion report, as the cursor is handed over when the run ends.
    TCVLCursor* cursor = script.GetDebugCursor();
    if (stopped) {
      EXPECT_EQ(cursor, nullptr);
    } else {
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(test::ResultRows(*cursor), (std::vector<std::string>{"2", "3", "4"}));
      // The debug cursor belongs to the caller like one returned by Execute, so the test frees it
      // before counting. In the stopped round nothing is freed here, and the count shows that the
      // run released c itself.
      Sales->FreePreparedObject(Sales->GetCursors(), cursor);
    }
    EXPECT_EQ(OpenCursorsNamedC(*Sales), 0);
    Sales->FreeScriptManager(Script);
  }
}

// A RAISE's error stands at the RAISE, also in a nested block.
TEST_F(ScriptDebugThread, ARaisedErrorIsReportedAtTheLineOfItsRaise) {
  TDebugMonitor monitor;
  monitor.Attach(*Session);
  TCVLScriptManager& script = Prepare(
      u"SCRIPT\r\nBEGIN\r\n  DECLARE i INTEGER DEFAULT 1;\r\n  IF i = 1 THEN\r\n"
      u"    RAISE ERROR CODE 1234 MESSAGE 'boom';\r\n  END IF;\r\nEND");
  script.Debug();
  const TDebugMonitor::TStop stop = monitor.WaitForStop(1);
  EXPECT_EQ(stop.Line, 5);
  EXPECT_EQ(stop.ErrorCode, 1234);
  // SetWantDebugExceptions was not called, so by default an error is reported without pausing and
  // no Resume is needed.
  EXPECT_FALSE(stop.Paused);
  // The fixture frees the script only after this local monitor is gone, so the run has to be over
  // before the test returns.
  EXPECT_EQ(monitor.WaitForCompletion(), std::vector<bool>{true});
}

}  // namespace
}  // namespace cvl
