/*
 * Carries out row inserts, updates and deletes for tables and views alike, leaving the storage
 * work to the virtual row operations of the descendants. A change first passes the read-only and
 * privilege checks; an update or delete then refreshes or locks the row and saves a copy of it for
 * the triggers. The retry loop next runs the BEFORE triggers, the row operation and the AFTER
 * triggers, and turns to the ERROR triggers when one of them throws. Saved old rows form a stack,
 * so that a trigger can change rows of the same table without losing the outer operation's copy.
 */
#include "tables/cvlvtablemgr.h"

#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlrow.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlrowfile.h"

namespace cvl {

namespace {
// The operations' names for their checks, made once: every row written
// passes them.
const std::u16string kInsertOperation = u"INSERT";
const std::u16string kUpdateOperation = u"UPDATE";
const std::u16string kDeleteOperation = u"DELETE";
}  // namespace

// ---- TCVLTriggerState --------------------------------------------------------------

TCVLTriggerState::TCVLTriggerState(TCVLVirtualTableManager* Owner) : FOwner(Owner) {
  // The row must exist before the values are pointed at it. The values hold no row of their own;
  // they read whatever FOldRow contains at the time, so Initialize can fill the row later.
  FOldRow = Owner->CreateNewRow();
  FOldRowValues = std::make_unique<TCVLRowsetRowValues>(Owner->GetEvaluator().GetCharacterSet(),
                                                        Owner->GetColumns(), Owner->GetRowValuesOwner());
  FOldRowValues->SetRow(FOldRow.get());
}

// Defined here because the header only declares the row types, and destroying the owned pointers
// needs their full definitions.
TCVLTriggerState::~TCVLTriggerState() = default;

void TCVLTriggerState::Initialize(int32_t ExistingRowNumber) {
  // Cleared first, so that the old row is an initialised one, not leftover data, when GetRow finds
  // nothing and the method returns early.
  FOldRow->Initialize();
  TCVLRowsetRow* existing = FOwner->GetRow(ExistingRowNumber, 0);
  if (existing == nullptr) return;
  TCVLScopeExit putRowOnExit([&] { FOwner->PutRow(existing); });
  // A copy is needed because the cached slot goes back on exit and the row operation may then
  // change the row, while AFTER triggers still have to see the old values.
  FOldRow->Assign(*existing);
}

// ---- TCVLVirtualTableManager ---------------------------------------------------------

TCVLVirtualTableManager::TCVLVirtualTableManager(TCVLTableDatabase* OwnerDatabaseManager,
                                                 TCVLVirtualTable* TableToManage)
    : TCVLSchemaObjectManager(OwnerDatabaseManager, TableToManage),
      FTableDatabase(OwnerDatabaseManager),
      FVirtualTable(TableToManage) {
  // Column references without a source of their own resolve to it.
  GetContext().SetCurrentTable(FVirtualTable);
}

TCVLVirtualTableManager::~TCVLVirtualTableManager() = default;

// Format needs exactly two %s places: the first takes the object's type name, the second its name.
void TCVLVirtualTableManager::RowError(int32_t Code, const char16_t* Format) {
  throw ECVLException(Code, FormatString(Format, {FVirtualTable->GetTypeName(), FVirtualTable->GetName()}));
}

void TCVLVirtualTableManager::RowLockError() {
  RowError(1005, u"Cannot lock the row in the %s %s");
}
void TCVLVirtualTableManager::RowUnlockError() {
  RowError(1006, u"Cannot unlock the row in the %s %s");
}
void TCVLVirtualTableManager::RowDeletedError() {
  RowError(1007, u"The row has been deleted since last cached for the %s %s");
}
void TCVLVirtualTableManager::RowModifiedError() {
  RowError(1008, u"The row has been modified since last cached for the %s %s");
}
void TCVLVirtualTableManager::RowVisibilityError() {
  RowError(1010, u"The row is no longer visible in the %s %s");
}
void TCVLVirtualTableManager::RowCorruptError() {
  RowError(1012, u"The row has been corrupted since last cached for the %s %s");
}
void TCVLVirtualTableManager::ReadOnlyError(const std::u16string& Operation) {
  // With no reason the detail is just the operation, such as INSERT; with one it becomes "INSERT:
  // " followed by the reason.
  const std::u16string detail = FReadOnlyReason.empty() ? Operation : Operation + u": " + FReadOnlyReason;
  throw ECVLException(403, FormatString(u"The %s %s is read-only and this operation cannot be performed (%s)",
                                        {FVirtualTable->GetTypeName(), FVirtualTable->GetName(), detail}));
}

// Values 12 and AB give "12,AB"; no values give an empty text. Commas inside a value are not
// marked, so the text cannot be split back into its values.
std::u16string TCVLVirtualTableManager::KeyValuesAsString(const TCVLValues& Values) {
  std::u16string text;
  for (int32_t i = 0; i < Values.GetCount(); ++i) {
    if (i > 0) text += u',';
    text += Values.GetItem(i)->GetAsString();
  }
  return text;
}

void TCVLVirtualTableManager::CheckNotReadOnly(const std::u16string& Operation) {
  // System objects pass even when they are marked read-only.
  if (FVirtualTable->GetReadOnly() && !FVirtualTable->GetSystemObject()) ReadOnlyError(Operation);
}

void TCVLVirtualTableManager::PushTriggerState(int32_t RowNumber) {
  if (FVirtualTable->GetTriggers().GetCount() == 0) return;
  auto state = std::make_unique<TCVLTriggerState>(this);
  state->Initialize(RowNumber);
  // The state that was current goes on the stack, even when it is null. The first push therefore
  // leaves a stack of one null with state A current; a nested one leaves null and A on the stack
  // with B current. The stack's size is thus the number of operations under way.
  FTriggerStates.push_back(std::move(FTriggerState));
  FTriggerState = std::move(state);
}

void TCVLVirtualTableManager::PopTriggerState() {
  // Nothing was pushed for a table without triggers, so the callers can pop without asking.
  // Otherwise the outer state comes back, or null after the outermost operation.
  if (FTriggerStates.empty()) return;
  FTriggerState = std::move(FTriggerStates.back());
  FTriggerStates.pop_back();
}

bool TCVLVirtualTableManager::Insert(TCVLRowValues& NewRowValues, int32_t& NewRowNumber,
                                     int32_t& NewRowVersion, int32_t& NewRowUpdateCounter,
                                     bool KeepExistingValues) {
  CheckNotReadOnly(kInsertOperation);
  CheckPrivilege(kPrivilegeInsert, kInsertOperation);
  // An insert has no existing row, so the triggers get no old row and no trigger state is pushed.
  return RunWithTriggers(kTriggerOpInsert, nullptr, &NewRowValues, [&] {
    InsertRow(NewRowValues, NewRowNumber, NewRowVersion, NewRowUpdateCounter, KeepExistingValues);
  });
}

namespace {
// The first value of a row: its row ID.
int32_t RowIDOf(TCVLRowValues& Values) {
  // A row without values or with a null first value gives 0.
  TCVLValue* first = Values.GetCount() > 0 ? Values.GetItem(0) : nullptr;
  return first == nullptr || first->GetNull() ? 0 : first->GetAsInteger();
}
}  // namespace

bool TCVLVirtualTableManager::Update(const void* ExistingRowOwner, TCVLRowValues& ExistingRowValues,
                                     int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                                     int32_t& ExistingRowUpdateCounter) {
  CheckNotReadOnly(kUpdateOperation);
  CheckPrivilege(kPrivilegeUpdate, kUpdateOperation);
  // An unchanged row ends here with false: it is neither locked nor refreshed, and no trigger
  // runs. The read-only and privilege checks above still apply to it.
  if (!ExistingRowValues.GetModified()) return false;
  // Stays false when the row is only refreshed, so the exit step below unlocks nothing that this
  // call did not lock.
  bool locked = false;
  const int32_t rowID = RowIDOf(ExistingRowValues);
  // Under the optimistic protocol nothing kept the row from other writers
  // since it was read: a row changed since then is refused whatever the
  // session's row-change detection says, as a delete refuses it, so that
  // no other session's change is overwritten unseen.
  if (GetSessionManager().GetRowLockProtocol() == TCVLRowLockProtocol::rpOptimistic)
    locked = LockAndRefresh(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter,
                            rowID, false, true, true);
  else
    Refresh(ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter, rowID, false, false);
  bool result = false;
  // Runs on return and on an exception alike, so neither the old row nor the row lock outlives the
  // operation.
  TCVLScopeExit popTriggerStateOnExit([&] {
    PopTriggerState();
    if (locked) Unlock(ExistingRowNumber);
  });
  PushTriggerState(ExistingRowNumber);
  // Null when the table has no triggers, since nothing was pushed.
  TCVLRowValues* old = FTriggerState != nullptr ? &FTriggerState->GetOldRowValues() : nullptr;
  result = RunWithTriggers(kTriggerOpUpdate, old, &ExistingRowValues, [&] {
    UpdateRow(ExistingRowValues, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
  });
  return result;
}

bool TCVLVirtualTableManager::Delete(const void* ExistingRowOwner, TCVLRowValues& ExistingRowValues,
                                     int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                                     int32_t& ExistingRowUpdateCounter) {
  CheckNotReadOnly(kDeleteOperation);
  CheckPrivilege(kPrivilegeDelete, kDeleteOperation);
  // Unlike an update, a delete asks for the lock and the forced row-modified check under every
  // lock protocol.
  const bool locked = LockAndRefresh(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion,
                                     ExistingRowUpdateCounter, RowIDOf(ExistingRowValues), false, true, true);
  bool result = false;
  TCVLScopeExit popTriggerStateOnExit([&] {
    PopTriggerState();
    if (locked) Unlock(ExistingRowNumber);
  });
  PushTriggerState(ExistingRowNumber);
  TCVLRowValues* old = FTriggerState != nullptr ? &FTriggerState->GetOldRowValues() : nullptr;
  result = RunWithTriggers(kTriggerOpDelete, old, nullptr, [&] {
    DeleteRow(ExistingRowValues, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
  });
  return result;
}

bool TCVLVirtualTableManager::RunWithTriggers(int32_t Operation, TCVLRowValues* OldRow, TCVLRowValues* NewRow,
                                              TCVLFunctionRef<void()> RowOperation) {
  bool result = false;
  bool retry = false;
  do {
    retry = false;
    try {
      // An abort here skips the row operation, so on the first pass the answer is false.
      if (ExecuteTriggers(kTriggerBefore, OldRow, NewRow, Operation)) return result;
      RowOperation();
      // Set as soon as the row operation has succeeded. If an AFTER trigger then aborts, or fails
      // and an ERROR trigger handles it, the answer is still true because the operation was
      // carried out.
      result = true;
      if (ExecuteTriggers(kTriggerAfter, OldRow, NewRow, Operation)) return result;
    } catch (const ECVLException& E) {
      bool aborted = false;
      // Without an ERROR trigger for this operation, or when none of them ran, the original
      // exception goes on to the caller.
      if (!HasTriggers(kTriggerError, Operation)) throw;
      if (!ExecuteErrorTriggers(OldRow, NewRow, Operation, E, retry, aborted)) throw;
      // Once an ERROR trigger has run, the exception is not passed on. An abort ends the loop at
      // once; a retry starts again with the BEFORE triggers; with neither, the loop ends. For
      // example, if InsertRow throws and the trigger asks for a retry that succeeds, the answer is
      // true; without the retry it is false.
      if (aborted) return result;
    }
  } while (retry);
  return result;
}

}  // namespace cvl
