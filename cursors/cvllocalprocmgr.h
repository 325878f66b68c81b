// The local engine's prepared call of a stored procedure or function, and
// the value behind a call of the procedural language (CALL, a call of a
// user function in an expression).
//
// A call runs with the rights of the routine's owner (its current user
// for the call), the caller's current user back on every path; an SQL routine's body runs in the manager's
// own evaluator context, an external one in its module. A call from inside the procedural language reports no
// status or progress of its own; calls nest at most kMaxRoutineDepth deep in one session's thread, so that
// runaway recursion ends with an error instead of exhausting the stack.
//
// Thread-safety: none; a prepared call belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "evaluator/cvlevalvalues.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlprocmgr.h"

namespace cvl {

class TCVLCursor;
class TCVLCursorRow;
class TCVLDatabaseManager;
class TCVLEvaluatorContext;
class TCVLExprToken;
class TCVLLocalExprEvaluator;
class TCVLRoutine;
class TCVLRoutineManager;

/// A prepared call of a routine of a local database.
class TCVLLocalProcedureManager : public TCVLProcedureManager, public TCVLLocalPreparedObject {
 public:
  static constexpr int32_t kExecuteProcedureFunction = 261;
  static constexpr int32_t kFreeProcedureFunction = 262;
  /// The deepest nesting of routine calls in one thread.
  static constexpr int32_t kMaxRoutineDepth = 200;

  explicit TCVLLocalProcedureManager(TCVLLocalDatabaseManager& DatabaseManagerToUse);
  ~TCVLLocalProcedureManager() override;

  /// A referencing list over the values of the routine's parameter tokens.
  std::unique_ptr<TCVLParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override { return FElapsedTime; }
  /// Runs the routine; answers the cursor it returns (its WITH RETURN
  /// cursor, open), which the caller owns; null when it returns none.
  TCVLCursor* Execute() override;

  /// Opens the routine of the name (its privilege checked) and builds the
  /// parameter list.
  void Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) override;
  /// Closes the routine's manager; the next execution opens it again.
  void Reset() override;
  std::u16string GetTraceText() const override { return FRoutineName; }

  /// The function's result value; null for a procedure.
  TCVLValue* GetResultValue();
  /// Every parameter of the routine that is not INOUT, has an argument in
  /// ParamsToken and is not that argument's own source gets a fresh value,
  /// its current one stacked (noted in Pushed); the result is set NULL.
  void PushParams(TCVLExprToken* ParamsToken, std::vector<TCVLExprToken*>& Pushed);
  /// Gives the stacked values back in reverse order.
  void PopParams(std::vector<TCVLExprToken*>& Pushed);
  /// The parameter list built again from the routine's tokens, with (Prepare)
  /// or without (AddParams) evaluating them.
  void PrepareParams();
  void AddParams();

  TCVLLocalDatabaseManager& GetDatabaseManager() const noexcept { return FDatabaseManager; }
  TCVLRoutine& GetRoutine() const;
  bool GetInRoutine() const noexcept { return FInRoutine; }
  void SetInRoutine(bool Value) noexcept { FInRoutine = Value; }
  bool GetFreeReturnCursorStatement() const noexcept { return FFreeReturnCursorStatement; }
  void SetFreeReturnCursorStatement(bool Value) noexcept { FFreeReturnCursorStatement = Value; }
  const std::u16string& GetResultCursorName() const noexcept { return FResultCursorName; }
  void SetResultCursorName(const std::u16string& Value) { FResultCursorName = Value; }

  void DoProgress(int32_t Percent, bool& Continue);
  void DoStatusMessage(const std::u16string& Message, bool UserStatus);
  void DoLogMessage(const std::u16string& Message);

 private:
  TCVLLocalExprEvaluator& Evaluator() const;
  /// The routine's compiled definition (its manager opened when it is not).
  TCVLExprToken* Definition();
  void OpenRoutine();
  void BuildParams(bool Evaluate);

  TCVLLocalDatabaseManager& FDatabaseManager;
  TCVLRoutineManager* FRoutineManager = nullptr;
  std::u16string FRoutineName;
  bool FFreeReturnCursorStatement = false;
  std::u16string FResultCursorName;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  uint32_t FElapsedTime = 0;
  bool FInRoutine = false;
};

/// The value of a call of the procedural language: its prepared procedure
/// manager, and as a value the function's result.
class TCVLRoutineValue : public TCVLContainedValue, public TCVLRoutineValueAccess {
 public:
  static constexpr int32_t kRoutineErrorCode = 901;
  static constexpr int32_t kCursorErrorCode = 1000;

  TCVLRoutineValue(TCVLLocalExprEvaluator& EvaluatorToUse, int32_t CharacterSetToUse,
                   TCVLExprToken* TokensToUse);
  ~TCVLRoutineValue() override;

  bool GetPrepared() const override { return FProcedureManager != nullptr; }
  void Prepare(const std::u16string& RoutineName) override;
  void UnPrepare();
  void Execute(TCVLExprToken* ParamsToken) override;
  TCVLCursor* ReleaseResultCursor() override;
  /// The cursor the routine returned at the last run, and the row read
  /// from it (its current row then); null when it returned none.
  TCVLCursor* GetResultCursor() const noexcept { return FResultCursor; }
  TCVLCursorRow* GetResultCursorRow() const noexcept { return FResultCursorRow.get(); }

  [[noreturn]] virtual void CursorNotOpenError(const std::u16string& CursorName);
  [[noreturn]] virtual void RoutineNotPreparedError();

 private:
  [[noreturn]] void RoutineError(int32_t Code, const std::u16string& Message) const;
  void FreeResultCursor();

  TCVLLocalExprEvaluator& FEvaluator;
  TCVLExprToken* FTokens;
  TCVLDatabaseManager* FDatabaseManager = nullptr;
  TCVLProcedureManager* FProcedureManager = nullptr;
  TCVLCursor* FResultCursor = nullptr;
  std::unique_ptr<TCVLCursorRow> FResultCursorRow;
};

}  // namespace cvl
