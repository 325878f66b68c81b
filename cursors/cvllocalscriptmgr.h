// The local engine's prepared script: a block of procedural SQL with
// optional parameters, compiled once against its database's catalog and
// run by the session's evaluator, either on the caller's thread or under
// the debugger on a thread of its own.
//
// Under the debugger the caller sets and removes breakpoints by line,
// pauses, steps, resumes or stops the run and reads the variables of the
// script's outermost block; the debug thread reports each stop and the
// run's end through the session's debug notification and completion
// events, raised on the debug thread.
//
// Thread-safety: a script belongs to one session. While a debug run is
// under way only the debugger commands may be called, from one thread at a
// time. The two threads meet only through the debug thread's counted event
// and its Paused and Stopped flags (atomic), the Debugging flag, and one
// lock that guards the breakpoint flags and the stop at which variables
// are read. The evaluation state is set to stop by the debug thread itself,
// at its next statement, so the evaluator's context is touched by the
// thread that runs it alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "foundation/cvlthread.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlscriptmgr.h"

namespace cvl {

class TCVLEvaluatorContext;
class TCVLExprToken;
class TCVLLocalExprEvaluator;
class TCVLLocalScriptManager;

/// The compiled text of a script: SCRIPT, an optional parameter list and
/// a BEGIN ... END body.
class TCVLDatabaseScript : public TCVLScriptRoutine {
 public:
  using TCVLScriptRoutine::TCVLScriptRoutine;
  TCVLParseOptions GetParseOptions() const override;
  /// The text changed: the tree is dropped (no owning object to mark).
  void ExpressionChanged() override;

 protected:
  TCVLTokenTreePtr ParseText(TCVLExprParser& Parser) override;
};

/// The thread that runs a script under the debugger; it starts at once.
class TCVLScriptDebugThread : public TCVLThread {
 public:
  explicit TCVLScriptDebugThread(TCVLLocalScriptManager& ScriptManagerToUse);
  /// Stops the run (as Stop does) and waits for the thread.
  ~TCVLScriptDebugThread() override;

  /// The evaluator's notification before each statement and on its
  /// failure: pauses when paused already, at a breakpoint, or on an error
  /// while the script wants debug exceptions (only while the session has a
  /// debug notification handler).
  void Notification(TCVLExprToken* Token, const std::exception_ptr* Error);
  /// Ends the run: stopped and paused set, the event signalled.
  void Terminate() override;

  TCVLLocalScriptManager& GetScriptManager() const noexcept { return FScriptManager; }
  TCVLEvent& GetEvent() noexcept { return FEvent; }
  bool GetPaused() const noexcept { return FPaused; }
  void SetPaused(bool Value) noexcept { FPaused = Value; }
  bool GetStopped() const noexcept { return FStopped; }

 protected:
  void Execute() override;

 private:
  TCVLLocalScriptManager& FScriptManager;
  TCVLEvent FEvent;
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FStopped{false};
};

/// A prepared script of a local database.
class TCVLLocalScriptManager : public TCVLScriptManager, public TCVLLocalPreparedObject {
 public:
  /// Function codes given to HandleException.
  static constexpr int32_t kExecuteScriptFunction = 361;
  static constexpr int32_t kFreeScriptFunction = 362;
  static constexpr int32_t kDebuggerErrorCode = 701;

  explicit TCVLLocalScriptManager(TCVLLocalDatabaseManager& DatabaseManagerToUse);
  /// Reset (a debug run is stopped first), then the script and the context
  /// go; a failure is logged with the free function's code.
  ~TCVLLocalScriptManager() override;

  // ---- TCVLScriptManager ----

  /// A referencing list over the values of the script's parameter tokens.
  std::unique_ptr<TCVLParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  /// Runs the script on the caller's thread; answers the cursor it
  /// returned (none yet: null).
  TCVLCursor* Execute() override;
  /// Set, query or clear the breakpoint of the statement that starts on
  /// the line; true when there is one (BreakpointSet: when its breakpoint
  /// is set).
  bool SetBreakpoint(int32_t LineNumber) override;
  bool BreakpointSet(int32_t LineNumber) override;
  bool RemoveBreakpoint(int32_t LineNumber) override;
  /// Starts a debug run on a thread of its own and returns at once.
  void Debug() override;
  TCVLCursor* GetDebugCursor() override { return FResultCursor; }
  void Pause() override;
  /// Lets the paused run go on to the next statement.
  void StepOver() override;
  /// Only checks the run: a step into a called routine does nothing more.
  void StepInto() override;
  void Resume() override;
  /// Stops the run and waits for its thread to end.
  void Stop() override;
  /// The names declared in the script's outermost block, a cursor's
  /// statement after the cursor.
  void GetVariableNames(TCVLStringsList& VariableNames) override;
  /// The data of the name (case-insensitive); kind -1 when it is not
  /// declared. Values are read only while the run stands at a stop; while
  /// it runs, the count and value stay empty.
  const TCVLVariableData* GetVariableData(const std::u16string& VariableName) override;

  // ---- TCVLLocalPreparedObject ----

  void Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) override;
  /// Stops a debug run; releases the runtime values of the script's tree.
  void Reset() override;
  std::u16string GetTraceText() const override;

  /// Runs the script (on the calling thread); true when it ran to its end.
  bool EvaluateScript();
  /// Raises 701 "Debugger error (<Message>)".
  [[noreturn]] static void DebuggerError(const std::u16string& Message);

  TCVLLocalDatabaseManager& GetDatabaseManager() const noexcept { return FDatabaseManager; }
  TCVLDatabaseScript& GetScript() const noexcept { return *FScript; }
  bool GetDebugging() const noexcept { return FDebugging; }

  void DoProgress(int32_t Percent, bool& Continue);
  void DoStatusMessage(const std::u16string& Message, bool UserStatus);
  void DoLogMessage(const std::u16string& Message);

 private:
  friend class TCVLScriptDebugThread;

  TCVLLocalExprEvaluator& Evaluator() const;
  TCVLExprToken* Root() const;
  /// The run; with a debug thread its notification is installed.
  bool EvaluateScript(TCVLScriptDebugThread* Thread);
  /// The parameter list made again from the script's parameter tokens,
  /// each evaluated first when Evaluate.
  void BuildParams(bool Evaluate);
  /// The tree readied for a run (after a Reset).
  void InitializeScript();
  void CheckDebugging() const;
  void StartDebugThread();
  /// Stops and frees the debug thread (nothing without one).
  void StopDebugThread();
  /// The run ended on the debug thread.
  void DoDebugCompletion(bool Completed);
  /// The statement on the line (the first found), or null.
  TCVLExprToken* FindBreakpointToken(int32_t LineNumber) const;
  bool HasBreakpoint(const TCVLExprToken* Token);
  /// The debug thread stands at a stop from Enter to Leave.
  void EnterStop();
  void LeaveStop();
  void FillVariableData(TCVLExprToken* Name, int32_t Kind, bool ReadValue);

  TCVLLocalDatabaseManager& FDatabaseManager;
  std::unique_ptr<TCVLDatabaseScript> FScript;
  uint32_t FElapsedTime = 0;
  TCVLCursor* FResultCursor = nullptr;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  std::unique_ptr<TCVLScriptDebugThread> FDebugThread;
  std::atomic<bool> FDebugging{false};
  /// Set by Reset: the tree is initialized again before the next run.
  bool FNeedsInitialize = false;
  /// Guards the breakpoint flags of the tree and FAtStop.
  std::mutex FDebugLock;
  bool FAtStop = false;
  TCVLVariableData FVariableData;
};

}  // namespace cvl
