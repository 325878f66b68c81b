// Running the triggers of a row operation.
#include "config/cvltables.h"
#include "config/cvltriggers.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

// Picks the triggers of the virtual table that match an action time and an operation, and runs
// them in list order through the evaluator. The three public Execute methods for plain, error and
// load triggers all end in RunList, which holds one TTriggerListGuard around the whole list and
// hands each trigger to ExecuteTrigger. That method drops disabled triggers and update triggers
// whose columns did not change. Retry and abort requests come back through reference parameters.
// Preparing and resetting the triggers is separate from any row operation.
constexpr int32_t kExecuteTriggerFunction = 153;

TCVLTriggers::TCVLTriggerOperation ListOperation(int32_t Operation) {
  switch (Operation) {
    case kTriggerOpInsert:
      return TCVLTriggers::TCVLTriggerOperation::toInsert;
    case kTriggerOpUpdate:
      return TCVLTriggers::TCVLTriggerOperation::toUpdate;
    case kTriggerOpDelete:
      return TCVLTriggers::TCVLTriggerOperation::toDelete;
    default:
      // kTriggerOpLoad has no case of its own and arrives here, as would an unknown value; a new
      // operation without a case would select the load triggers.
      return TCVLTriggers::TCVLTriggerOperation::toLoad;
  }
}

// The triggers run with the rights of the table's owner (a trigger is part
// of its table and has no owner of its own): whoever fires them gains
// nothing the owner does not hold. Ends the session's progress and gives
// the previous user back on every path.
class TTriggerListGuard {
 public:
  TTriggerListGuard(TCVLSessionManager& Session, TCVLTableDatabase& Database, TCVLVirtualTable& Table)
      : FSession(Session), FDatabase(Database) {
    FSession.StartProgress();
    // If PushOwnerUser throws, the object was never constructed and its destructor does not run,
    // so this ends the progress instead.
    TCVLScopeExit endProgressOnFailure([&] { FSession.EndProgress(); });
    FDatabase.PushOwnerUser(Table);
    endProgressOnFailure.Release();
  }
  ~TTriggerListGuard() {
    FDatabase.PopUser();
    FSession.EndProgress();
  }
  TTriggerListGuard(const TTriggerListGuard&) = delete;
  TTriggerListGuard& operator=(const TTriggerListGuard&) = delete;

 private:
  TCVLSessionManager& FSession;
  TCVLTableDatabase& FDatabase;
};

}  // namespace

// Counts disabled triggers too, so true does not promise that one will run.
bool TCVLVirtualTableManager::HasTriggers(int32_t ActionTime, int32_t Operation) const {
  return FVirtualTable->GetTriggers().GetSelection(ActionTime, ListOperation(Operation)).GetCount() > 0;
}

// The result says whether a trigger aborted, not whether one ran as in the two methods below; a
// retry request is dropped.
bool TCVLVirtualTableManager::ExecuteTriggers(int32_t ActionTime, TCVLRowValues* OldRow,
                                              TCVLRowValues* NewRow, int32_t Operation) {
  if (!HasTriggers(ActionTime, Operation)) return false;
  bool retry = false;
  bool aborted = false;
  RunList(ActionTime, OldRow, NewRow, Operation, nullptr, retry, aborted);
  return aborted;
}

bool TCVLVirtualTableManager::ExecuteErrorTriggers(TCVLRowValues* OldRow, TCVLRowValues* NewRow,
                                                   int32_t Operation, const Exception& Error, bool& Retry,
                                                   bool& Aborted) {
  return RunList(kTriggerError, OldRow, NewRow, Operation, &Error, Retry, Aborted);
}

// The list is selected by kTriggerOpLoad, while the triggers see ChangeOperation as their
// operation, or the load itself when it is negative. There is no old row.
bool TCVLVirtualTableManager::ExecuteLoadTriggers(int32_t ActionTime, TCVLRowValues* NewRow,
                                                  int32_t ChangeOperation, const Exception* Error,
                                                  bool& Retry, bool& Aborted) {
  if (!HasTriggers(ActionTime, kTriggerOpLoad)) return false;
  return RunList(ActionTime, nullptr, NewRow, kTriggerOpLoad, Error, Retry, Aborted, ChangeOperation);
}

bool TCVLVirtualTableManager::RunList(int32_t ActionTime, TCVLRowValues* OldRow, TCVLRowValues* NewRow,
                                      int32_t Operation, const Exception* Error, bool& Retry, bool& Aborted,
                                      int32_t RunOperation) {
  TTriggerListGuard guard(GetSessionManager(), *FTableDatabase, *FVirtualTable);
  TCVLReferencedTriggers& list =
      FVirtualTable->GetTriggers().GetSelection(ActionTime, ListOperation(Operation));
  bool anyRan = false;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    bool retry = false;
    bool aborted = false;
    // The call stands left of the ||, so it is made even when anyRan is already true; swapped, the
    // list would stop running after the first trigger that ran.
    anyRan = ExecuteTrigger(*list.GetTrigger(i), ActionTime, Operation, OldRow, NewRow, Error, retry, aborted,
                            RunOperation) ||
             anyRan;
    // Both flags are only ever raised here, never cleared, so the caller must pass them in as
    // false.
    Retry = Retry || retry;
    Aborted = Aborted || aborted;
    // An abort ends the list at any action time, a retry only among error triggers; elsewhere the
    // retry is noted and the next trigger still runs.
    if (aborted || (ActionTime == kTriggerError && retry)) break;
  }
  return anyRan;
}

bool TCVLVirtualTableManager::ColumnsChanged(TCVLTrigger& Trigger, int32_t ActionTime, TCVLRowValues* OldRow,
                                             TCVLRowValues& NewRow) {
  TCVLTriggerColumns& columns = Trigger.GetTriggerColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const int32_t position = columns.GetTriggerColumn(i)->GetColumn()->GetPosition();
    if (position < 0 || position >= NewRow.GetCount()) continue;
    TCVLRowValue& value = NewRow.GetRowValue(position);
    // After the operation the last-modified flag alone decides; the values are not compared.
    if (ActionTime == kTriggerAfter) {
      if (value.GetLastModified()) return true;
      continue;
    }
    if (!value.GetModified()) continue;
    if (OldRow == nullptr || position >= OldRow->GetCount()) return true;
    const int32_t collation = columns.GetTriggerColumn(i)->GetColumn()->GetCollation();
    // Assigning an equal value is no change: 5 set over 5 goes on to the next column, 6 over 5
    // returns true. Without an old value to compare, the modified flag suffices.
    if (value.Compare(OldRow->GetRowValue(position), 0, false, collation) != 0) return true;
  }
  return false;
}

bool TCVLVirtualTableManager::ExecuteTrigger(TCVLTrigger& Trigger, int32_t ActionTime, int32_t Operation,
                                             TCVLRowValues* OldRow, TCVLRowValues* NewRow,
                                             const Exception* Error, bool& Retry, bool& Aborted,
                                             int32_t RunOperation) {
  if (!Trigger.GetEnabled()) return false;
  // Tests Operation, not RunOperation, so a load trigger is never filtered by columns, even when
  // the load updates a row.
  if (Operation == kTriggerOpUpdate && Trigger.GetTriggerColumns().GetCount() > 0) {
    // An update trigger that names columns never runs as an error trigger.
    if (ActionTime == kTriggerError || NewRow == nullptr) return false;
    if (!ColumnsChanged(Trigger, ActionTime, OldRow, *NewRow)) return false;
  }
  TCVLTriggerRun run;
  run.Trigger = &Trigger;
  run.Operation = RunOperation >= 0 ? RunOperation : Operation;
  run.OldRow = OldRow;
  run.NewRow = NewRow;
  run.Error = Error;
  run.LoadingUpdates = GetLoadingUpdates();
  bool ran = false;
  try {
    ran = GetEvaluator().RunTrigger(GetContext(), run);
  } catch (const std::exception& E) {
    FTableDatabase->HandleException(E, kExecuteTriggerFunction);
    // Reached only if HandleException returns; Retry and Aborted then stay unwritten and the
    // exception ends the list.
    throw;
  }
  Retry = run.Retry;
  Aborted = run.Aborted;
  return ran;
}

void TCVLVirtualTableManager::InitializeTriggers() {
  if (FVirtualTable->GetMaintenance()) return;
  TCVLTriggers& triggers = FVirtualTable->GetTriggers();
  if (triggers.GetCount() == 0) return;
  // Preparing a routine may run its USE: in a context of the manager's.
  TCVLEvaluatorContextGuard bracket(GetEvaluator(), GetContext());
  for (int32_t i = 0; i < triggers.GetCount(); ++i) GetEvaluator().InitializeTrigger(*triggers.GetTrigger(i));
}

void TCVLVirtualTableManager::ResetTriggers() {
  if (FVirtualTable->GetMaintenance()) return;
  TCVLTriggers& triggers = FVirtualTable->GetTriggers();
  for (int32_t i = 0; i < triggers.GetCount(); ++i) GetEvaluator().ResetTrigger(*triggers.GetTrigger(i));
}

}  // namespace cvl
