#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cvlguard.h"
#include "foundation/cvlsteprunner.h"

namespace cvl {
namespace {

// A bracketed object that logs every call and fails the calls it is told to.
struct Bracketed {
  std::vector<std::string> Log;
  std::string FailOn;  // the call that raises
  bool Granted = true;

  void Call(const std::string& Name) {
    Log.push_back(Name);
    if (Name == FailOn) throw std::runtime_error(Name);
  }
  void BeginRead() { Call("BeginRead"); }
  void EndRead() { Call("EndRead"); }
  void BeginUpdate() { Call("BeginUpdate"); }
  void EndUpdate() { Call("EndUpdate"); }
  void CancelUpdate() { Call("CancelUpdate"); }
  bool LockObject(int) {
    Call("Lock");
    return Granted;
  }
  void UnlockObject(int) { Call("Unlock"); }
  void UnlockRow(int32_t) { Call("UnlockRow"); }
  void StartProgress() { Call("StartProgress"); }
  void EndProgress() { Call("EndProgress"); }
  void PushCurrentUser() { Call("Push"); }
  void PopCurrentUser() { Call("Pop"); }
};

using Strings = std::vector<std::string>;

// Runs Body with a guard of every kind on B (outermost first) and answers
// the message of the error that left, empty for none.
template <typename Body>
std::string RunNested(Bracketed& B, Body body) {
  try {
    TCVLReadGuard<Bracketed> read(B);
    TCVLUpdateGuard<Bracketed> update(B);
    TCVLLockGuard<Bracketed, int> lock(B, 1);
    TCVLRowLockGuard<Bracketed> row(B, 7);
    TCVLProgressGuard<Bracketed> progress(B);
    TCVLCurrentUserGuard<Bracketed> user(B);
    TCVLScopeExit exit([&] { B.Call("Exit"); });
    body(update);
  } catch (const std::runtime_error& E) {
    return E.what();
  }
  return {};
}

const Strings kBegun = {"BeginRead", "BeginUpdate", "Lock", "StartProgress", "Push"};

Strings Begun(const Strings& Rest) {
  Strings all = kBegun;
  all.insert(all.end(), Rest.begin(), Rest.end());
  return all;
}

TEST(GuardTest, NestedGuardsUndoInReverseOrderOnEveryPath) {
  struct Case {
    const char* Name;
    const char* FailOn;
    bool Raise;      // the body raises "body"
    bool EndUpdate;  // the body closes the update bracket
    const char* Error;
    Strings Log;
  };
  const Strings cancelled = {"Exit", "Pop", "EndProgress", "UnlockRow", "Unlock", "CancelUpdate", "EndRead"};
  const Case cases[] = {
      {"return", "", false, false, "", Begun(cancelled)},
      {"exception", "", true, false, "body", Begun(cancelled)},
      {"ended update", "", false, true, "",
       Begun({"EndUpdate", "Exit", "Pop", "EndProgress", "UnlockRow", "Unlock", "EndRead"})},
      // A failed EndUpdate leaves the bracket open: it is cancelled.
      {"failed end", "EndUpdate", false, true, "EndUpdate",
       Begun({"EndUpdate", "Exit", "Pop", "EndProgress", "UnlockRow", "Unlock", "CancelUpdate", "EndRead"})},
      // During unwinding a failing undo is dropped: the body's error wins
      // and the outer guards still undo.
      {"failing undo while unwinding", "EndProgress", true, false, "body", Begun(cancelled)},
      {"failing innermost undo while unwinding", "Exit", true, false, "body", Begun(cancelled)},
      // On a normal exit the undo's error is the first: it goes on, and the
      // guards outside it still undo.
      {"failing undo on return", "EndProgress", false, false, "EndProgress", Begun(cancelled)},
      {"failing outermost undo on return", "EndRead", false, false, "EndRead", Begun(cancelled)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bracketed b;
    b.FailOn = c.FailOn;
    const std::string error = RunNested(b, [&](TCVLUpdateGuard<Bracketed>& update) {
      if (c.EndUpdate) update.End();
      if (c.Raise) throw std::runtime_error("body");
    });
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(b.Log, c.Log);
  }
}

TEST(GuardTest, EndUndoesOnceAndReleaseDropsTheUndo) {
  Bracketed b;
  {
    TCVLReadGuard<Bracketed> read(b);
    read.End();
    EXPECT_FALSE(read.GetActive());
    b.Call("after");
    read.End();
  }
  {
    TCVLScopeExit exit([&] { b.Call("Exit"); });
    exit.Release();
  }
  {
    // An undo that failed in End is not tried again when the scope ends.
    b.FailOn = "Exit";
    TCVLScopeExit exit([&] { b.Call("Exit"); });
    EXPECT_THROW(exit.End(), std::runtime_error);
  }
  EXPECT_EQ(b.Log, (Strings{"BeginRead", "EndRead", "after", "Exit"}));
}

// RunThenUndo closes its bracket as a scope guard made just before the body
// would: each case runs both forms, also from a destructor that runs while
// another error unwinds (a guard there tells its own scope's errors from
// the one in flight), and both must log the same calls and let the same
// error go on.
TEST(GuardTest, RunThenUndoClosesItsBracketAsAScopeGuardWould) {
  struct Case {
    const char* Name;
    const char* FailOn;  // "Body", "Undo" or none
    const char* Error;   // the error that goes on
  };
  const Case cases[] = {
      {"both succeed", "", ""},
      {"the body fails", "Body", "Body"},
      {"the undo fails after the body", "Undo", "Undo"},
  };
  // Runs one form and answers its error (empty for none) and the body's
  // answer.
  const auto runGuard = [](Bracketed& B, int& Answer) -> std::string {
    try {
      TCVLScopeExit undo([&] { B.Call("Undo"); });
      B.Call("Body");
      Answer = 7;
    } catch (const std::runtime_error& E) {
      return E.what();
    }
    return {};
  };
  const auto runFunction = [](Bracketed& B, int& Answer) -> std::string {
    try {
      const int answer = RunThenUndo(
          [&] {
            B.Call("Body");
            Answer = 7;
            return Answer;
          },
          [&] { B.Call("Undo"); });
      EXPECT_EQ(answer, 7);
    } catch (const std::runtime_error& E) {
      return E.what();
    }
    return {};
  };
  // Runs Form from the destructor of an object that another error unwinds.
  struct TUnwinding {
    std::function<void()> Run;
    ~TUnwinding() { Run(); }
  };
  for (const Case& c : cases) {
    for (bool unwinding : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (unwinding ? ", while unwinding" : ""));
      Strings logs[2];
      std::string errors[2];
      int answers[2] = {0, 0};
      for (int form = 0; form < 2; ++form) {
        Bracketed b;
        b.FailOn = c.FailOn;
        const auto run = [&] { errors[form] = (form == 0 ? runGuard : runFunction)(b, answers[form]); };
        if (unwinding) {
          try {
            TUnwinding object{run};
            throw std::logic_error("outer");
          } catch (const std::logic_error&) {  // NOLINT(bugprone-empty-catch): the run is what is looked at
          }
        } else {
          run();
        }
        logs[form] = b.Log;
      }
      EXPECT_EQ(errors[0], c.Error);
      EXPECT_EQ(errors[1], c.Error);
      EXPECT_EQ(logs[0], (Strings{"Body", "Undo"}));
      EXPECT_EQ(logs[1], logs[0]);
      EXPECT_EQ(answers[1], answers[0]);
      EXPECT_EQ(answers[1], std::string(c.FailOn) == "Body" ? 0 : 7);
    }
  }
  // An undo that fails after a body that failed is dropped.
  Bracketed b;
  b.FailOn = "Undo";
  const auto failing = [&] {
    RunThenUndo([&] { throw std::runtime_error("Body"); }, [&] { b.Call("Undo"); });
  };
  try {
    failing();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "Body");
  }
  EXPECT_EQ(b.Log, (Strings{"Undo"}));
}

TEST(GuardTest, LockNotTakenIsNotGivenBack) {
  Bracketed b;
  b.Granted = false;
  {
    TCVLLockGuard<Bracketed, int> lock(b, 2);
    EXPECT_FALSE(lock.GetLocked());
  }
  EXPECT_EQ(b.Log, (Strings{"Lock"}));
}

TEST(GuardTest, FailedBeginLeavesNothingOfItsOwnToUndo) {
  const struct {
    const char* FailOn;
    Strings Log;
  } cases[] = {
      {"BeginRead", {"BeginRead"}},
      {"BeginUpdate", {"BeginRead", "BeginUpdate", "EndRead"}},
      {"Lock", {"BeginRead", "BeginUpdate", "Lock", "CancelUpdate", "EndRead"}},
      {"StartProgress",
       {"BeginRead", "BeginUpdate", "Lock", "StartProgress", "UnlockRow", "Unlock", "CancelUpdate",
        "EndRead"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FailOn);
    Bracketed b;
    b.FailOn = c.FailOn;
    EXPECT_EQ(RunNested(b, [](TCVLUpdateGuard<Bracketed>&) {}), c.FailOn);
    EXPECT_EQ(b.Log, c.Log);
  }
}

// Every step runs whatever the ones before it did; Finish raises the first
// error, and nothing when no step failed.
TEST(StepRunnerTest, EveryStepRunsAndTheFirstErrorIsRaisedAtTheEnd) {
  const struct {
    const char* Name;
    Strings Failing;
    const char* Error;
  } cases[] = {
      {"none fails", {}, ""},
      {"the first fails", {"one"}, "one"},
      {"two fail", {"two", "three"}, "two"},
      {"the last fails", {"three"}, "three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Strings ran;
    TCVLStepRunner steps;
    for (const char* name : {"one", "two", "three"}) {
      steps.Run([&] {
        ran.push_back(name);
        for (const std::string& failing : c.Failing)
          if (failing == name) throw std::runtime_error(name);
      });
    }
    EXPECT_EQ(ran, (Strings{"one", "two", "three"}));
    std::string error;
    try {
      steps.Finish();
    } catch (const std::runtime_error& E) {
      error = E.what();
    }
    EXPECT_EQ(error, c.Error);
  }
}

}  // namespace
}  // namespace cvl
