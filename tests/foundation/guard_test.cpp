#include <gtest/gtest.h>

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
