// The script component: ConvertSQL, running with parameters and a result,
// and debugging: breakpoints and variables, stopping, and an engine error
// under the debugger (its error object is the component's and goes after
// the event whatever the handler did).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/framework/dbparams.h"
#include "comps_support.h"
#include "foundation/cvlutf.h"

namespace cvl {
namespace {

using test::RaisedMessage;

// What a debug run reported, from the debug thread.
class TDebugEvents {
 public:
  struct TStop {
    int32_t Line = 0;
    int32_t ErrorCode = 0;
    bool Paused = false;
  };
  /// Hooks the script's notification and completion events.
  void Attach(TCVLScript& Script, bool ThrowFromHandler = false) {
    // The handler keeps a bare pointer to this object, so the object must live until the run has
    // sent its last event. The tests ensure this by waiting for the completion before they leave
    // their scope.
    Script.OnDebugNotification = [this, ThrowFromHandler](TCVLScript& Sender, int32_t Line,
                                                          const ECVLError* Error) {
      {
        const std::lock_guard<std::mutex> lock(FLock);
        // The paused state is read here, inside the event, because it may have changed by the time
        // the test thread looks. A null Error marks a plain stop and is stored as code 0.
        FStops.push_back({Line, Error != nullptr ? Error->GetErrorCode() : 0, Sender.GetPaused()});
      }
      FChanged.notify_all();
      // Thrown only after the stop is stored and the waiter woken, so a test with a throwing
      // handler still sees the stop.
      if (ThrowFromHandler) throw std::runtime_error("handler failed");
    };
    Script.OnDebugCompletion = [this](TCVLScript&) {
      {
        const std::lock_guard<std::mutex> lock(FLock);
        ++FCompletions;
      }
      FChanged.notify_all();
    };
  }
  /// The Count-th stop (generous wait: the run is on a thread of its own).
  TStop WaitForStop(size_t Count) {
    std::unique_lock<std::mutex> lock(FLock);
    // The predicate is checked before sleeping, so a stop that came before this call is not
    // missed, and a spurious wake-up goes back to waiting. A timeout marks the test as failed but
    // lets it run on.
    EXPECT_TRUE(FChanged.wait_for(lock, std::chrono::seconds(30), [&] { return FStops.size() >= Count; }));
    // Count starts at 1: WaitForStop(1) returns FStops[0]. A Count of 0 would pass the size check
    // and then index out of range.
    return FStops.size() >= Count ? FStops[Count - 1] : TStop{};
  }
  // The counter is never reset, so a second run on the same object would be satisfied by the first
  // run's completion. Use one object per run.
  void WaitForCompletion() {
    std::unique_lock<std::mutex> lock(FLock);
    EXPECT_TRUE(FChanged.wait_for(lock, std::chrono::seconds(30), [&] { return FCompletions > 0; }));
  }
  // Does not wait, so the number is final only after WaitForCompletion.
  size_t StopCount() {
    const std::lock_guard<std::mutex> lock(FLock);
    return FStops.size();
  }

 private:
  // Guards FStops and FCompletions, which the debug thread writes while the test thread reads
  // them.
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TStop> FStops;
  int32_t FCompletions = 0;
};

class ScriptTest : public test::TComponentsTest {
 protected:
  // The rows are chosen to fit kLoopScript: its ID > 1 filter drops the first of the four, leaving
  // 2, 3 and 4.
  void SetUp() override {
    TComponentsTest::SetUp();
    Run(u"CREATE TABLE T (ID INTEGER)");
    Run(u"INSERT INTO T VALUES (1), (2), (3), (4)");
  }
  // Sets the text only. Preparing is left to the test, since several tests check the state before
  // it.
  std::unique_ptr<TCVLScript> Script(const std::u16string& Text) {
    std::unique_ptr<TCVLScript> script = Make<TCVLScript>();
    script->GetSQL().SetText(Text);
    return script;
  }
  // Needs an open result, and leaves the cursor at the end of it.
  static std::vector<std::u16string> IDs(TCVLScript& Script) {
    std::vector<std::u16string> ids;
    for (Script.First(); !Script.Eof(); Script.Next()) ids.push_back(Script.FieldByName(u"ID").AsString());
    return ids;
  }
};

constexpr const char16_t* kLoopScript =
    u"SCRIPT (IN Start INTEGER, OUT Result INTEGER)\r\n"                  // 1
    u"BEGIN\r\n"                                                          // 2
    u"  DECLARE i INTEGER DEFAULT 0;\r\n"                                 // 3
    u"  DECLARE c INSENSITIVE CURSOR WITH RETURN FOR s;\r\n"              // 4
    u"  WHILE i < 3 DO\r\n"                                               // 5
    u"    SET i = i + 1;\r\n"                                             // 6
    u"  END WHILE;\r\n"                                                   // 7
    u"  SET Result = Start + i;\r\n"                                      // 8
    u"  PREPARE s FROM 'SELECT ID FROM T WHERE ID > 1 ORDER BY ID';\r\n"  // 9
    u"  OPEN c;\r\n"                                                      // 10
    u"END";                                                               // 11

TEST_P(ScriptTest, ConvertSQLExecutesEachStatementOnALineOfItsOwn) {
  const struct {
    const char16_t* Text;
    // The number of spaces in front of each EXECUTE IMMEDIATE: 3 in the first case, 1 in the last.
    int32_t TabSize;
    std::vector<std::u16string> Lines;
  } cases[] = {
      {u"a; b",
       3,
       {u"SCRIPT ()", u"BEGIN", u"   EXECUTE IMMEDIATE 'a';", u"   EXECUTE IMMEDIATE 'b';", u"END"}},
      {u"", 3, {u"SCRIPT ()", u"BEGIN", u"END"}},
      // A terminator in a literal stays in it; an empty statement between
      // two terminators is skipped and the text goes on after it.
      {u"x = 'it''s;';;\r\n; y",
       1,
       {u"SCRIPT ()", u"BEGIN", u" EXECUTE IMMEDIATE 'x = ''it''''s;''';", u" EXECUTE IMMEDIATE 'y';",
        u"END"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Text));
    std::unique_ptr<TCVLScript> script = Script(c.Text);
    // Rewrites the component's own SQL text in place. Each statement becomes a string literal, so
    // its quotes are doubled: 'it''s;' turns into ''it''''s;'' inside the new literal.
    script->ConvertSQL(c.TabSize);
    EXPECT_EQ(script->GetSQL().Items(), c.Lines);
  }
}

TEST_P(ScriptTest, ExecScriptPassesTheParametersAndOpensOverTheResult) {
  std::unique_ptr<TCVLScript> script = Script(kLoopScript);
  db::TParams copied;
  // Works on a script that has only been given its text; the check below shows that reading the
  // parameters did not leave it prepared.
  script->CopyParams(copied);
  ASSERT_EQ(copied.Count(), 2);
  EXPECT_EQ(copied[1].Name(), u"Result");
  EXPECT_FALSE(script->GetPrepared());
  EXPECT_TRUE(script->GetDatabaseFlags().Empty());

  // The parameters stay after the passing prepare.
  EXPECT_EQ(script->GetParamCount(), 2);
  script->Prepare();
  script->ParamByName(u"Start").SetAsInteger(10);
  script->ExecScript();
  EXPECT_TRUE(script->Active());
  EXPECT_EQ(IDs(*script), (std::vector<std::u16string>{u"2", u"3", u"4"}));
  // Start is 10 and the loop adds 3.
  EXPECT_EQ(script->ParamByName(u"Result").AsInteger(), 13);
  script->Close();
  // A new text drops the parameters and the prepared script.
  script->GetSQL().SetText(u"SCRIPT ()\r\nBEGIN\r\nEND");
  EXPECT_EQ(script->GetParamCount(), 0);
  EXPECT_FALSE(script->GetPrepared());
  // Runs straight from the new text without a Prepare call. This script returns no cursor, so the
  // component stays closed.
  script->ExecScript();
  EXPECT_FALSE(script->Active());
  EXPECT_EQ(RaisedMessage([&] {
              script->GetSQL().Clear();
              script->ExecScript();
            }),
            u"No SQL script specified");
}

TEST_P(ScriptTest, ADebugRunStopsAtABreakpointShowsItsVariablesAndGivesItsResult) {
  std::unique_ptr<TCVLScript> script = Script(kLoopScript);
  TDebugEvents events;
  events.Attach(*script);
  script->Prepare();
  script->ParamByName(u"Start").SetAsInteger(100);
  // Fatal on failure, because without the breakpoint the wait below would only run into its
  // timeout.
  ASSERT_TRUE(script->SetBreakpoint(6));
  EXPECT_TRUE(script->BreakpointSet(6));
  script->StartDebugScript();
  EXPECT_TRUE(script->GetDebugging());
  const TDebugEvents::TStop stop = events.WaitForStop(1);
  EXPECT_EQ(stop.Line, 6);
  EXPECT_TRUE(stop.Paused);
  db::TStrings names;
  script->GetDebugVariableNames(names);
  EXPECT_NE(names.IndexOf(u"i"), -1);
  const TCVLDebugVariable i = script->GetDebugVariable(u"I");
  EXPECT_EQ(i.VariableType, TCVLDebugVariableType::vtSimple);
  EXPECT_EQ(i.Line, 3);
  EXPECT_EQ(i.DataType, u"INTEGER");
  EXPECT_EQ(i.Value, u"0");
  EXPECT_EQ(script->GetDebugVariable(u"c").VariableType, TCVLDebugVariableType::vtCursor);
  // An unknown name yields vtNone instead of raising.
  EXPECT_EQ(script->GetDebugVariable(u"Missing").VariableType, TCVLDebugVariableType::vtNone);
  EXPECT_TRUE(script->RemoveBreakpoint(6));
  script->Resume();
  events.WaitForCompletion();
  EXPECT_FALSE(script->GetDebugging());
  EXPECT_FALSE(script->GetPaused());
  EXPECT_FALSE(script->GetStopped());
  EXPECT_EQ(events.StopCount(), 1u);
  // Ends the debug run and opens the component over the cursor the script returned, as ExecScript
  // does for a normal run. Result is 100 + 3.
  EXPECT_TRUE(script->EndDebugScript());
  EXPECT_TRUE(script->Active());
  EXPECT_EQ(IDs(*script), (std::vector<std::u16string>{u"2", u"3", u"4"}));
  EXPECT_EQ(script->ParamByName(u"Result").AsInteger(), 103);
  script->Close();
}

TEST_P(ScriptTest, EndDebugScriptAfterStopReturnsFalseAndStaysClosed) {
  std::unique_ptr<TCVLScript> script = Script(kLoopScript);
  TDebugEvents events;
  events.Attach(*script);
  script->Prepare();
  ASSERT_TRUE(script->SetBreakpoint(6));
  script->StartDebugScript();
  events.WaitForStop(1);
  script->Stop();
  // A stopped run also raises the completion event, so the state checks below wait for it rather
  // than race the debug thread.
  events.WaitForCompletion();
  EXPECT_TRUE(script->GetStopped());
  EXPECT_FALSE(script->GetDebugging());
  EXPECT_FALSE(script->EndDebugScript());
  EXPECT_FALSE(script->Active());
  // The stop comes in the loop, before OPEN c, and the aborted run must leave no cursor behind.
  EXPECT_EQ(OpenCursors(), 0);
}

// With PauseOnExceptions off the error does not stop the run: it ends
// there and is reported once, not paused; the run counts as stopped. The
// error object reaches the handler and goes afterwards, also when the
// handler raises (the sanitizers see a leak).
TEST_P(ScriptTest, AnErrorUnderTheDebuggerWithoutPauseOnExceptionsEndsTheRun) {
  const std::u16string text =
      u"SCRIPT (OUT Result INTEGER)\r\nBEGIN\r\n  SET Result = 1;\r\n  EXECUTE IMMEDIATE 'SELECT Missing "
      u"FROM "
      u"Nowhere';\r\n  SET Result = 2;\r\nEND";
  for (bool throwing : {false, true}) {
    SCOPED_TRACE(throwing);
    std::unique_ptr<TCVLScript> script = Script(text);
    TDebugEvents events;
    events.Attach(*script, throwing);
    // Starts without a Prepare call. PauseOnExceptions is not set either, so the test relies on
    // its being off by default.
    script->StartDebugScript();
    // Waiting for the end first makes the count of stops final; WaitForStop(1) then returns at
    // once with the stored one.
    events.WaitForCompletion();
    ASSERT_EQ(events.StopCount(), 1u);
    const TDebugEvents::TStop stop = events.WaitForStop(1);
    EXPECT_EQ(stop.Line, 4);
    EXPECT_EQ(stop.ErrorCode, 700);
    EXPECT_FALSE(stop.Paused);
    EXPECT_FALSE(script->GetDebugging());
    EXPECT_TRUE(script->GetStopped());
    EXPECT_FALSE(script->EndDebugScript());
  }
}

// The script is never prepared here, so the rows do not affect each other. The first two calls are
// refused for the missing prepare, the others for the missing run.
TEST_P(ScriptTest, DebuggingNeedsAPreparedScriptAndARun) {
  std::unique_ptr<TCVLScript> script = Script(kLoopScript);
  const struct {
    const char* Name;
    std::function<void()> Action;
    const char16_t* Message;
  } cases[] = {
      {"SetBreakpoint", [&] { script->SetBreakpoint(6); }, u"Script has not been prepared"},
      {"EndDebugScript", [&] { script->EndDebugScript(); }, u"Script has not been prepared"},
      {"Pause", [&] { script->Pause(); }, u"Script is not currently being debugged"},
      {"StepOver", [&] { script->StepOver(); }, u"Script is not currently being debugged"},
      {"Resume", [&] { script->Resume(); }, u"Script is not currently being debugged"},
      {"Stop", [&] { script->Stop(); }, u"Script is not currently being debugged"},
      {"GetDebugVariable", [&] { script->GetDebugVariable(u"i"); },
       u"Script is not currently being debugged"},
  };
  for (const auto& c : cases) EXPECT_EQ(RaisedMessage(c.Action), c.Message) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Both, ScriptTest, test::kBothModes, test::ModeName);

}  // namespace
}  // namespace cvl
