// What sessions and schema object managers need of the statement evaluator,
// which is built above them: an evaluator made for a character set and the
// evaluation contexts it hands out. A context carries the database whose
// names a routine's unqualified names refer to, and the three events through
// which a running statement reports progress, status and log messages to its
// owner. The evaluator area derives its evaluator and context from these
// classes and installs a factory in the session; without one a session works
// with these plain classes, which run nothing.
//
// Thread-safety: none; an evaluator belongs to one session.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cvlcommon.h"
#include "foundation/cvlguard.h"

namespace cvl {

class Exception;
class TCVLDatabaseManager;
class TCVLExprEvaluator;
class TCVLExprToken;
class TCVLJob;
class TCVLRowValues;
class TCVLTrigger;
class TCVLValue;
class TCVLVirtualTable;

/// The operation for which a row's constraints are checked and a change is
/// logged (and for which a trigger or a generated column runs).
enum class TCVLTableOperation : uint8_t {
  toInsertRow = 0,
  toUpdateRow = 1,
  toDeleteRow = 2,
  toLoadRow = 3,
  toVerifyRow = 4
};

/// How far a running routine goes: esStop ends every statement list and
/// loop at its next check; the step states are the debugger's.
enum class TCVLEvaluationState : uint8_t { esRun = 0, esStepOver = 1, esStepInto = 2, esStop = 3 };

/// Clearing Continue stops the running statement at its next check.
using TCVLContextProgressEvent = std::function<void(int32_t PercentDone, bool& Continue)>;
using TCVLContextStatusMessageEvent = std::function<void(const std::u16string& Message, bool UserStatus)>;
using TCVLContextLogMessageEvent = std::function<void(const std::u16string& Message)>;
/// Called with the token about to run, and again with the error when it
/// failed (null before the run).
using TCVLEvaluatorNotificationEvent =
    std::function<void(TCVLExprToken* Token, const std::exception_ptr* Error)>;

/// An evaluation context: the state of one evaluation, owned by the caller
/// that runs it (a statement, a trigger, a job). The evaluator works on a
/// copy of it (TCVLLocalEvaluator::NewContext), so nested evaluations never
/// see each other's database, row or flags.
class TCVLEvaluatorContext : public TCVLBaseObject {
 public:
  /// The database the evaluation was started for; sets the current one too.
  virtual void SetDatabaseManager(TCVLDatabaseManager* Value) {
    FDatabaseManager = Value;
    FCurrentDatabaseManager = Value;
  }
  TCVLDatabaseManager* GetDatabaseManager() const noexcept { return FDatabaseManager; }
  /// The database that statements run against (another one after USE).
  TCVLDatabaseManager* GetCurrentDatabaseManager() const noexcept { return FCurrentDatabaseManager; }
  void SetCurrentDatabaseManager(TCVLDatabaseManager* Value) noexcept { FCurrentDatabaseManager = Value; }
  /// Closes the current database manager when it is not the main one
  /// (Close without force) and makes the main one current again, also when
  /// the close fails.
  void ResetDatabaseManager();

  /// Copies every field of Source.
  virtual void Assign(const TCVLEvaluatorContext& Source);

  const TCVLEvaluatorNotificationEvent& GetOnNotification() const noexcept { return FOnNotification; }
  void SetOnNotification(TCVLEvaluatorNotificationEvent Value) {
    FOnNotification = std::move(Value);
    NewEventsStamp();
  }
  /// Set by ABORT; read by ABORTED() and by the row operations that run
  /// triggers.
  bool GetAborted() const noexcept { return FAborted; }
  void SetAborted(bool Value) noexcept { FAborted = Value; }
  bool GetStatementResult() const noexcept { return FStatementResult; }
  void SetStatementResult(bool Value) noexcept { FStatementResult = Value; }
  TCVLEvaluationState GetEvaluationState() const noexcept { return FEvaluationState; }
  void SetEvaluationState(TCVLEvaluationState Value) noexcept { FEvaluationState = Value; }
  bool GetNotifyExceptions() const noexcept { return FNotifyExceptions; }
  void SetNotifyExceptions(bool Value) noexcept { FNotifyExceptions = Value; }
  /// The error an EXCEPTION clause is handling (null when none).
  const std::exception_ptr& GetCurException() const noexcept { return FCurException; }
  void SetCurException(std::exception_ptr Value) noexcept { FCurException = std::move(Value); }
  /// Set by RETRY; read by the caller of an ERROR trigger.
  bool GetRetryAfterException() const noexcept { return FRetryAfterException; }
  void SetRetryAfterException(bool Value) noexcept { FRetryAfterException = Value; }
  bool GetLoadingUpdates() const noexcept { return FLoadingUpdates; }
  void SetLoadingUpdates(bool Value) noexcept { FLoadingUpdates = Value; }
  bool GetFoundErrors() const noexcept { return FFoundErrors; }
  void SetFoundErrors(bool Value) noexcept { FFoundErrors = Value; }
  /// The row operation a trigger, constraint or generated column runs for.
  TCVLTableOperation GetOperationType() const noexcept { return FOperationType; }
  void SetOperationType(TCVLTableOperation Value) noexcept { FOperationType = Value; }
  /// The table whose row is processed: column references without a source
  /// of their own resolve to it.
  TCVLVirtualTable* GetCurrentTable() const noexcept { return FCurrentTable; }
  void SetCurrentTable(TCVLVirtualTable* Value) noexcept { FCurrentTable = Value; }
  /// The row processed: a column reference reads its position from it.
  TCVLRowValues* GetCurrentRowValues() const noexcept { return FCurrentRowValues; }
  void SetCurrentRowValues(TCVLRowValues* Value) noexcept { FCurrentRowValues = Value; }
  /// The result row of the query being built (select-column and aggregate
  /// references).
  TCVLRowValues* GetResultRowValues() const noexcept { return FResultRowValues; }
  void SetResultRowValues(TCVLRowValues* Value) noexcept { FResultRowValues = Value; }
  /// The number of the result row being built, the key under which its
  /// DISTINCT aggregate sets are kept (0 while no row is keyed).
  int32_t GetResultRowKey() const noexcept { return FResultRowKey; }
  void SetResultRowKey(int32_t Value) noexcept { FResultRowKey = Value; }

  const TCVLContextProgressEvent& GetOnProgress() const noexcept { return FOnProgress; }
  void SetOnProgress(TCVLContextProgressEvent Value) {
    FOnProgress = std::move(Value);
    NewEventsStamp();
  }
  const TCVLContextStatusMessageEvent& GetOnStatusMessage() const noexcept { return FOnStatusMessage; }
  void SetOnStatusMessage(TCVLContextStatusMessageEvent Value) {
    FOnStatusMessage = std::move(Value);
    NewEventsStamp();
  }
  const TCVLContextLogMessageEvent& GetOnLogMessage() const noexcept { return FOnLogMessage; }
  void SetOnLogMessage(TCVLContextLogMessageEvent Value) {
    FOnLogMessage = std::move(Value);
    NewEventsStamp();
  }

 private:
  /// Gives the four events a stamp no other setting of them has had.
  void NewEventsStamp() noexcept;

  TCVLDatabaseManager* FDatabaseManager = nullptr;
  TCVLDatabaseManager* FCurrentDatabaseManager = nullptr;
  TCVLContextProgressEvent FOnProgress;
  TCVLContextStatusMessageEvent FOnStatusMessage;
  TCVLContextLogMessageEvent FOnLogMessage;
  TCVLEvaluatorNotificationEvent FOnNotification;
  // Contexts whose events carry the same stamp hold copies of the same four
  // events (0: none set), so Assign copies them only between different
  // stamps: an evaluation copies its owner's context into a spare one that
  // held them already, at every statement execution.
  uint64_t FEventsStamp = 0;
  bool FAborted = false;
  bool FStatementResult = false;
  TCVLEvaluationState FEvaluationState = TCVLEvaluationState::esRun;
  bool FNotifyExceptions = false;
  std::exception_ptr FCurException;
  bool FRetryAfterException = false;
  bool FLoadingUpdates = false;
  bool FFoundErrors = false;
  TCVLTableOperation FOperationType = TCVLTableOperation::toInsertRow;
  TCVLVirtualTable* FCurrentTable = nullptr;
  TCVLRowValues* FCurrentRowValues = nullptr;
  TCVLRowValues* FResultRowValues = nullptr;
  int32_t FResultRowKey = 0;
};

/// One run of a trigger (see TCVLLocalEvaluator::RunTrigger).
struct TCVLTriggerRun {
  TCVLTrigger* Trigger = nullptr;
  /// 0 insert, 1 update, 2 delete (a loaded change passes its own).
  int32_t Operation = 0;
  TCVLRowValues* OldRow = nullptr;   ///< null: none
  TCVLRowValues* NewRow = nullptr;   ///< null: none
  const Exception* Error = nullptr;  ///< the failure an ERROR trigger handles
  bool LoadingUpdates = false;
  bool Retry = false;    ///< out: RETRY ran
  bool Aborted = false;  ///< out: ABORT ran
};

/// A session's statement evaluator.
class TCVLLocalEvaluator : public TCVLBaseObject {
 public:
  explicit TCVLLocalEvaluator(int32_t CharacterSet);
  ~TCVLLocalEvaluator() override;

  /// A new context of the evaluator's own kind.
  virtual std::unique_ptr<TCVLEvaluatorContext> CreateContext() {
    return std::make_unique<TCVLEvaluatorContext>();
  }

  /// Prepares a trigger's condition and routine for runs (nothing here).
  virtual void InitializeTrigger(TCVLTrigger& /*Trigger*/) {}
  /// Releases what InitializeTrigger prepared (nothing here).
  virtual void ResetTrigger(TCVLTrigger& /*Trigger*/) {}
  /// Runs a trigger in a fresh context copied from Template: the run's
  /// operation, error and loading flag go into the statement state, the old
  /// and new rows become the routine's two parameters, the condition (when
  /// the trigger has one) decides, and the routine's RETRY and ABORT come
  /// back in Run. True when the routine ran. Here: raises 402, as nothing
  /// can run, so that a row operation never passes a trigger it skipped.
  virtual bool RunTrigger(TCVLEvaluatorContext& Template, TCVLTriggerRun& Run);
  /// Runs the compiled routine of Job once in Context (made by
  /// CreateContext, with its events and database set by the session):
  /// installs the context for the run, prepares and evaluates the routine,
  /// resets the evaluator for it and reinstalls the previous context on
  /// every path; the routine's error goes on. Here: raises 402, as nothing
  /// can run, so that no run counts as done when it did nothing.
  virtual void RunJob(TCVLEvaluatorContext& Context, TCVLJob& Job);

  /// Installs a new context copied from Template and answers the one it
  /// replaces; RestoreContext frees the installed one and puts Previous
  /// back. Nothing is installed here (null is answered).
  virtual TCVLEvaluatorContext* NewContext(TCVLEvaluatorContext& /*Template*/) { return nullptr; }
  virtual void RestoreContext(TCVLEvaluatorContext* /*Previous*/) {}
  /// Prepares the evaluator's state for a compiled tree (a routine's body)
  /// before it runs, and releases it (a view's query, a routine's body);
  /// nothing here.
  virtual void InitializeTokens(TCVLExprToken* /*Tokens*/) {}
  virtual void ResetTokens(TCVLExprToken* /*Tokens*/) {}

  /// Prepares a table expression's tree (a default, generated column or
  /// check) for evaluations over rows.
  virtual void InitializeRowExpression(TCVLExprToken* Tokens);
  /// Releases what InitializeRowExpression and the evaluations left in the
  /// tree.
  virtual void ResetRowExpression(TCVLExprToken* Tokens);
  /// Evaluates Tokens in Context with Row as the current row: a column
  /// reference reads the row's value at its bound position. The result is
  /// assigned to Target. A null tree gives NULL.
  virtual void EvaluateRowExpression(TCVLEvaluatorContext& Context, TCVLRowValues& Row, TCVLExprToken* Tokens,
                                     TCVLValue& Target);

  /// Evaluates a validated expression that stands alone (the value of a
  /// migrator parameter) and copies its value into Target. Here: a plain
  /// expression evaluator, which computes constants and operators but reads
  /// no data.
  virtual void EvaluateValue(TCVLExprToken* Expression, TCVLValue& Target);

  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }

 private:
  int32_t FCharacterSet;
  std::unique_ptr<TCVLExprEvaluator> FRowEvaluator;  // made on first use
};

/// An evaluation bracket: a new context copied from Template is installed
/// now (NewContext), and the previous one is back when the scope ends
/// (RestoreContext), on every path.
class [[nodiscard]] TCVLEvaluatorContextGuard : public guard_detail::TCVLGuardState {
 public:
  TCVLEvaluatorContextGuard(TCVLLocalEvaluator& Evaluator, TCVLEvaluatorContext& Template)
      : FEvaluator(Evaluator), FPrevious(Evaluator.NewContext(Template)) {}
  ~TCVLEvaluatorContextGuard() noexcept(false) { End(); }

  void End() {
    Finish([this] { FEvaluator.RestoreContext(FPrevious); });
  }

 private:
  TCVLLocalEvaluator& FEvaluator;
  TCVLEvaluatorContext* FPrevious;
};

/// Makes a session's evaluator for its character set.
using TCVLEvaluatorFactory = std::function<std::unique_ptr<TCVLLocalEvaluator>(int32_t CharacterSet)>;

}  // namespace cvl
