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
#include <functional>
#include <memory>
#include <string>

#include "foundation/cvlcommon.h"

namespace cvl {

class Exception;
class TCVLDatabaseManager;
class TCVLExprEvaluator;
class TCVLExprToken;
class TCVLJob;
class TCVLRowValues;
class TCVLTrigger;
class TCVLValue;

/// Clearing Continue stops the running statement at its next check.
using TCVLContextProgressEvent = std::function<void(int32_t PercentDone, bool& Continue)>;
using TCVLContextStatusMessageEvent = std::function<void(const std::u16string& Message, bool UserStatus)>;
using TCVLContextLogMessageEvent = std::function<void(const std::u16string& Message)>;

/// An evaluation context.
class TCVLEvaluatorContext : public TCVLBaseObject {
 public:
  /// The database that unqualified names refer to (both its database
  /// manager and its current database manager).
  virtual void SetDatabaseManager(TCVLDatabaseManager* Value) { FDatabaseManager = Value; }
  TCVLDatabaseManager* GetDatabaseManager() const noexcept { return FDatabaseManager; }

  const TCVLContextProgressEvent& GetOnProgress() const noexcept { return FOnProgress; }
  void SetOnProgress(TCVLContextProgressEvent Value) { FOnProgress = std::move(Value); }
  const TCVLContextStatusMessageEvent& GetOnStatusMessage() const noexcept { return FOnStatusMessage; }
  void SetOnStatusMessage(TCVLContextStatusMessageEvent Value) { FOnStatusMessage = std::move(Value); }
  const TCVLContextLogMessageEvent& GetOnLogMessage() const noexcept { return FOnLogMessage; }
  void SetOnLogMessage(TCVLContextLogMessageEvent Value) { FOnLogMessage = std::move(Value); }

 private:
  TCVLDatabaseManager* FDatabaseManager = nullptr;
  TCVLContextProgressEvent FOnProgress;
  TCVLContextStatusMessageEvent FOnStatusMessage;
  TCVLContextLogMessageEvent FOnLogMessage;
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
  /// back in Run. True when the routine ran; false here (nothing runs).
  virtual bool RunTrigger(TCVLEvaluatorContext& /*Template*/, TCVLTriggerRun& /*Run*/) { return false; }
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

/// Makes a session's evaluator for its character set.
using TCVLEvaluatorFactory = std::function<std::unique_ptr<TCVLLocalEvaluator>(int32_t CharacterSet)>;

}  // namespace cvl
