// The plain evaluator's operations that do more than nothing: refusing a
// job run, and evaluating a table's expressions over a row.
#include "storage/cvlevaluator.h"

#include <atomic>

#include "analysis/cvleval.h"
#include "config/cvljobs.h"
#include "config/cvltriggers.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlrow.h"

namespace cvl {

namespace {

/// The expression evaluator with a current row: a column reference takes
/// the row's value at the column's bound position each time it is read.
class TCVLRowExprEvaluator : public TCVLExprEvaluator {
 public:
  using TCVLExprEvaluator::TCVLExprEvaluator;

  // The row is borrowed, not owned, and has to outlive the evaluation. Null switches the row
  // lookup off.
  void SetRow(TCVLRowValues* Value) noexcept { FRow = Value; }

 protected:
  void GetValue(TCVLExprToken* Token) override {
    // The base class runs first for all tokens; a column reference then has its value overwritten
    // from the row.
    TCVLExprEvaluator::GetValue(Token);
    if (Token->GetTokenType() != ttCOLUMNREF || FRow == nullptr) return;
    const int32_t position = Token->GetPosition();
    // A position outside the row gives NULL instead of an error: with three values, positions 0 to
    // 2 are read and 3 is NULL.
    TCVLValue* source = position >= 0 && position < FRow->GetCount() ? FRow->GetItem(position) : nullptr;
    if (source == nullptr)
      Token->GetValue()->SetAsNull(true);
    else
      Token->GetValue()->Assign(*source);
  }

 private:
  TCVLRowValues* FRow = nullptr;
};

}  // namespace

void TCVLEvaluatorContext::ResetDatabaseManager() {
  TCVLDatabaseManager* other = FCurrentDatabaseManager;
  if (other == nullptr || other == FDatabaseManager) return;
  // Set up before Close, so the main manager becomes current again even when Close raises.
  TCVLScopeExit back([this] { FCurrentDatabaseManager = FDatabaseManager; });
  other->Close(false);
}

void TCVLEvaluatorContext::NewEventsStamp() noexcept {
  // Shared by every thread's contexts: no two settings get the same stamp.
  static std::atomic<uint64_t> last{0};
  // Adding 1 makes the first stamp 1, as 0 stands for a context without events. Relaxed order is
  // enough because only the uniqueness of the number matters.
  FEventsStamp = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Managers, table and rows are copied as plain pointers, so both contexts refer to the same
// objects and neither owns them. A new field needs its own line here.
void TCVLEvaluatorContext::Assign(const TCVLEvaluatorContext& Source) {
  if (&Source == this) return;
  FDatabaseManager = Source.FDatabaseManager;
  FCurrentDatabaseManager = Source.FCurrentDatabaseManager;
  if (FEventsStamp != Source.FEventsStamp) {
    FOnProgress = Source.FOnProgress;
    FOnStatusMessage = Source.FOnStatusMessage;
    FOnLogMessage = Source.FOnLogMessage;
    FOnNotification = Source.FOnNotification;
    // The stamp travels with the events; otherwise equal events would be copied again at the next
    // Assign.
    FEventsStamp = Source.FEventsStamp;
  }
  FAborted = Source.FAborted;
  FStatementResult = Source.FStatementResult;
  FEvaluationState = Source.FEvaluationState;
  FNotifyExceptions = Source.FNotifyExceptions;
  FCurException = Source.FCurException;
  FRetryAfterException = Source.FRetryAfterException;
  FLoadingUpdates = Source.FLoadingUpdates;
  FFoundErrors = Source.FFoundErrors;
  FOperationType = Source.FOperationType;
  FCurrentTable = Source.FCurrentTable;
  FCurrentRowValues = Source.FCurrentRowValues;
  FResultRowValues = Source.FResultRowValues;
  FResultRowKey = Source.FResultRowKey;
}

TCVLLocalEvaluator::TCVLLocalEvaluator(int32_t CharacterSet) : FCharacterSet(CharacterSet) {}

TCVLLocalEvaluator::~TCVLLocalEvaluator() = default;

void TCVLLocalEvaluator::RunJob(TCVLEvaluatorContext&, TCVLJob& Job) {
  throw ECVLException(
      402, FormatString(u"The %s %s cannot be run by this session", {Job.GetTypeName(), Job.GetName()}));
}

// The trigger is read for the message, so Run.Trigger must be set. Nothing is written to Run.
bool TCVLLocalEvaluator::RunTrigger(TCVLEvaluatorContext&, TCVLTriggerRun& Run) {
  throw ECVLException(402, FormatString(u"The %s %s cannot be run by this session",
                                        {Run.Trigger->GetTypeName(), Run.Trigger->GetName()}));
}

void TCVLLocalEvaluator::InitializeRowExpression(TCVLExprToken* Tokens) {
  if (Tokens == nullptr) return;
  // Made once and kept for later expressions. EvaluateRowExpression casts this member to the row
  // evaluator, so no other kind may be stored in it.
  if (!FRowEvaluator) FRowEvaluator = std::make_unique<TCVLRowExprEvaluator>(FCharacterSet);
  FRowEvaluator->Initialize(Tokens);
}

void TCVLLocalEvaluator::ResetRowExpression(TCVLExprToken* Tokens) {
  // Without an evaluator no tree has been prepared here, so there is nothing to release.
  if (Tokens == nullptr || !FRowEvaluator) return;
  FRowEvaluator->Reset(Tokens);
}

void TCVLLocalEvaluator::EvaluateRowExpression(TCVLEvaluatorContext& /*Context*/, TCVLRowValues& Row,
                                               TCVLExprToken* Tokens, TCVLValue& Target) {
  if (Tokens == nullptr) {
    Target.SetAsNull(true);
    return;
  }
  if (!FRowEvaluator) FRowEvaluator = std::make_unique<TCVLRowExprEvaluator>(FCharacterSet);
  auto& evaluator = static_cast<TCVLRowExprEvaluator&>(*FRowEvaluator);
  evaluator.SetRow(&Row);
  {
    // Clears the row also when Evaluate raises; the evaluator outlives this call and would
    // otherwise keep a pointer to a row that may be gone.
    TCVLScopeExit setRowOnExit([&] { evaluator.SetRow(nullptr); });
    evaluator.Evaluate(Tokens);
  }
  // The result lies in the root token and is copied after the row is cleared. If the evaluation
  // raises, Target keeps its old value.
  Target.Assign(*Tokens->GetValue());
}

void TCVLLocalEvaluator::EvaluateValue(TCVLExprToken* Expression, TCVLValue& Target) {
  // A separate evaluator for this one call, so the kept row evaluator and its state are not
  // touched.
  TCVLExprEvaluator evaluator(FCharacterSet);
  evaluator.Initialize(Expression);
  // Runs when the method ends, after the value has been copied to Target and before the evaluator
  // itself is destroyed.
  TCVLScopeExit resetOnExit([&] { evaluator.Reset(Expression); });
  evaluator.Evaluate(Expression);
  const TCVLValue* value = Expression != nullptr ? Expression->GetValue() : nullptr;
  if (value != nullptr) {
    Target.Assign(*value);
  } else {
    Target.SetNull(true);
  }
}

}  // namespace cvl
