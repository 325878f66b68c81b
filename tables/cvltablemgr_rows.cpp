// The table manager: row writes (insert, update, delete) in their fixed
// order of steps and locks, the identity, generated and default values of a
// row, and emptying the table.
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlindexbulk.h"
#include "tables/cvlindexnav.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// The transaction lock, StartWriting, the change, then the write lock
// around Write (and, after an insert inside a transaction, the new row's
// transaction lock); the foreign-key row locks of the change go before the
// transaction lock. A failed change is dropped from the cache: outside a
// transaction every file drops its pending writes, inside one the
// transaction's rollback does, so nothing half done is written later. The
// transaction lock is counted even when it is already held (a batch update),
// so it is always given back.
//
// The undos of a failure run in a handler, as scope guards would run them
// (the writes cancelled, the constraints' locks and the transaction lock
// given back, their own errors dropped for the first one): three guards
// asked the runtime for the errors in flight four times per row written,
// about 60 instructions of an insert's 5,000.
void TCVLTableManager::RunRowWrite(const TRowChange& Change, const int32_t* KeepRowNumber) {
  const bool inTransaction = InTransaction();
  // Inside a transaction the statement that writes the row can be undone
  // alone (the files marked before its first write to the table).
  if (inTransaction && !FInStatementSavepoint) TCVLStatementSavepoint::Join(*this);
  LockObject(TCVLLockType::ltTransaction);
  try {
    StartWriting();
    Change();
    {
      TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
      Write(GetSessionManager().GetFlushWrites());
      if (inTransaction && KeepRowNumber != nullptr) LockRowForTransaction(*KeepRowNumber);
    }
    UnlockConstraints();
  } catch (...) {
    // NOLINTBEGIN(bugprone-empty-catch): the error leaving the write came first
    try {
      if (!inTransaction)
        for (TCVLTableFileManager* file : TableFiles()) file->CancelWrite();
    } catch (...) {
    }
    try {
      UnlockConstraints();
    } catch (...) {
    }
    try {
      UnlockObject(TCVLLockType::ltTransaction);
    } catch (...) {
    }
    // NOLINTEND(bugprone-empty-catch)
    throw;
  }
  UnlockObject(TCVLLockType::ltTransaction);
}

void TCVLTableManager::InsertRow(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) {
  NewRowNumber = 0;
  RunRowWrite(
      [&] {
        const TInsertScope scope(*this, NewRowValues);
        NewRowVersion = FRowsetManager->GetLastVersion();
        if (!KeepExistingValues) NewRowValues.GetItem(0)->SetAsInteger(FRowsetManager->GetLastRowID());
        SetIdentity(NewRowValues);
        SetGenerated(NewRowValues, true);
        SetDefaults(NewRowValues);
        CheckConstraints(NewRowValues, 0, TCVLTableOperation::toInsertRow, false);
        if (!KeepExistingValues && FTable->GetIsPublished())
          LogRowValues(TCVLTableOperation::toInsertRow, NewRowValues);
        RowNavigator().Insert(NewRowVersion, NewRowValues, NewRowNumber, NewRowUpdateCounter);
        InsertKeys(NewRowValues, NewRowNumber);
        NewRowValues.SetModified(false);
      },
      &NewRowNumber);
}

// InsertRow's change without its frame. The frame's locks keep nobody out
// of a private table, its write is the batch's counter step (taken here),
// the transaction's row lock is never taken for a private table, and its
// failure path leaves a batch's rows to the batch's abort; the steps for
// identity, generated and default values, constraints and publishing have
// nothing to do for a table that PrivateAppendServes.
//
// The row goes into a new slot at the end by one fill of the slot (the
// navigator's Append) when it can, and its keys take the row ID as it was
// set.
bool TCVLTableManager::AppendPrivateRow(TCVLRowValues& NewRowValues) {
  if (!FPrivateAppend || !InBatchUpdate()) return false;
  const int32_t version = FRowsetManager->GetLastVersion();
  const int32_t rowID = FRowsetManager->GetLastRowID();
  NewRowValues.GetItem(0)->SetAsInteger(rowID);
  int32_t number = 0;
  TCVLRowsetNavigator& navigator = RowNavigator();
  if (!navigator.Append(version, rowID, NewRowValues, number)) {
    int32_t counter = 0;
    navigator.Insert(version, NewRowValues, number, counter);
  }
  {
    struct TAppendedRowID {
      int32_t& ID;
      ~TAppendedRowID() { ID = 0; }
    } appended{FAppendedRowID};
    FAppendedRowID = rowID;
    InsertKeys(NewRowValues, number);
  }
  for (TCVLTableFileManager* file : TableFiles()) file->IncUpdateCounter();
  NewRowValues.SetModified(false);
  return true;
}

bool TCVLTableManager::PrivateAppendServes() const {
  if (!PrivateToOwner() || !FRowsetManager || FTable->GetIsPublished()) return false;
  TCVLColumns& columns = FTable->GetColumns();
  if (columns.GetHasIdentityColumns() || columns.GetHasGeneratedColumns() || columns.GetHasDefaultColumns() ||
      columns.GetHasRequiredColumns())
    return false;
  TCVLConstraints& constraints = FTable->GetConstraints();
  for (int32_t i = 0; i < constraints.GetCount(); ++i)
    if (!constraints.GetConstraint(i)->GetHidden()) return false;
  return true;
}

void TCVLTableManager::UpdateRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                                 int32_t /*ExistingRowVersion*/, int32_t& ExistingRowUpdateCounter) {
  RunRowWrite(
      [&] {
        // The stored row, against which changed values are told.
        if (!GotoRowNumber(ExistingRowNumber)) RowDeletedError();
        SetGenerated(ExistingRowValues, false);
        CheckConstraints(ExistingRowValues, ExistingRowNumber, TCVLTableOperation::toUpdateRow, false);
        if (FTable->GetIsPublished() && RowValuesModified(ExistingRowValues))
          LogRowValues(TCVLTableOperation::toUpdateRow, ExistingRowValues);
        UpdateKeys(ExistingRowValues, ExistingRowNumber);
        RowNavigator().Update(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter);
        ExistingRowValues.SetModified(false);
      },
      nullptr);
}

void TCVLTableManager::DeleteRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                                 int32_t /*ExistingRowVersion*/, int32_t& ExistingRowUpdateCounter) {
  RunRowWrite(
      [&] {
        CheckConstraints(ExistingRowValues, ExistingRowNumber, TCVLTableOperation::toDeleteRow, false);
        if (FTable->GetIsPublished()) LogRowValues(TCVLTableOperation::toDeleteRow, ExistingRowValues);
        DeleteKeys(ExistingRowValues, ExistingRowNumber);
        RowNavigator().Delete(ExistingRowValues, ExistingRowNumber, ExistingRowUpdateCounter);
        ExistingRowValues.SetModified(false);
      },
      nullptr);
}

// ---- Identity, generated and default values ---------------------------------------------------

bool TCVLTableManager::InMaintenance() const {
  return FTable->GetMaintenance();
}

// Under maintenance only the new columns of rebuilt rows are assigned.
bool TCVLTableManager::AssignsColumn(const TCVLColumn& Column) const {
  if (!InMaintenance()) return true;
  return FTable->GetAlterStates().Contains(TCVLAlterState::asRebuildRows) && Column.GetOldPosition() == -1;
}

void TCVLTableManager::EvaluateOver(TCVLRowValues& RowValues, TCVLExprToken* Tokens, TCVLValue& Target) {
  GetEvaluator().EvaluateRowExpression(GetContext(), RowValues, Tokens, Target);
}

void TCVLTableManager::SetIdentity(TCVLRowValues& RowValues) {
  TCVLColumns& columns = FTable->GetColumns();
  if (!columns.GetHasIdentityColumns() || (FTable->GetLoadingCache() && FTable->GetCached())) return;
  TCVLSelectedColumns& identities = columns.GetIdentityColumns();
  for (int32_t i = 0; i < identities.GetCount(); ++i) {
    const TCVLColumn& column = *identities.GetColumn(i);
    TCVLValue& value = *RowValues.GetItem(column.GetPosition());
    if ((!column.GetDefaultIdentity() || value.GetNull()) && AssignsColumn(column))
      value.SetAsInteger(FRowsetManager->GetLastValue(column.GetPosition()));
  }
}

void TCVLTableManager::SetGenerated(TCVLRowValues& RowValues, bool Inserting) {
  TCVLColumns& columns = FTable->GetColumns();
  if (!FTable->GetGeneratedEnabled() || !columns.GetHasGeneratedColumns()) return;
  GetContext().SetOperationType(Inserting ? TCVLTableOperation::toInsertRow
                                          : TCVLTableOperation::toUpdateRow);
  TCVLSelectedColumns& generated = columns.GetGeneratedColumns();
  for (int32_t i = 0; i < generated.GetCount(); ++i) {
    const TCVLColumn& column = *generated.GetColumn(i);
    const int32_t position = column.GetPosition();
    if (!AssignsColumn(column) || column.GetGenerateExpr() == nullptr) continue;
    if (!Inserting && !column.GetReferencesFunctions() && !RowValues.GetRowValue(position).GetModified())
      continue;
    EvaluateOver(RowValues, column.GetGenerateExpr()->GetTokens(), *RowValues.GetItem(position));
  }
}

void TCVLTableManager::SetDefaults(TCVLRowValues& Values) {
  TCVLColumns& columns = FTable->GetColumns();
  if (FTable->GetCached() || !FTable->GetDefaultsEnabled() || !columns.GetHasDefaultColumns()) return;
  GetContext().SetOperationType(TCVLTableOperation::toInsertRow);
  TCVLSelectedColumns& defaults = columns.GetDefaultColumns();
  for (int32_t i = 0; i < defaults.GetCount(); ++i) {
    const TCVLColumn& column = *defaults.GetColumn(i);
    TCVLValue& value = *Values.GetItem(column.GetPosition());
    if (!value.GetNull() || !AssignsColumn(column) || column.GetDefaultExpr() == nullptr) continue;
    EvaluateOver(Values, column.GetDefaultExpr()->GetTokens(), value);
  }
}

// Each default (or generated) expression prepared for evaluations over rows,
// or released.
void TCVLTableManager::PrepareColumnExpressions(bool Defaults, bool Initialize) {
  TCVLColumns& columns = FTable->GetColumns();
  TCVLSelectedColumns& selected = Defaults ? columns.GetDefaultColumns() : columns.GetGeneratedColumns();
  for (int32_t i = 0; i < selected.GetCount(); ++i) {
    const TCVLColumn& column = *selected.GetColumn(i);
    const TCVLColumnExpr* expression = nullptr;
    if (Defaults)
      expression = column.GetDefaultExpr();
    else
      expression = column.GetGenerateExpr();
    if (expression == nullptr) continue;
    if (Initialize)
      GetEvaluator().InitializeRowExpression(expression->GetTokens());
    else
      GetEvaluator().ResetRowExpression(expression->GetTokens());
  }
}

void TCVLTableManager::InitializeDefaults() {
  if (FDefaultsInitialized || !FTable->GetColumns().GetHasDefaultColumns()) return;
  PrepareColumnExpressions(true, true);
  FDefaultsInitialized = true;
}

void TCVLTableManager::ResetDefaults() {
  if (!FDefaultsInitialized) return;
  FDefaultsInitialized = false;
  PrepareColumnExpressions(true, false);
}

void TCVLTableManager::InitializeGenerated() {
  if (FGeneratedInitialized || !FTable->GetColumns().GetHasGeneratedColumns()) return;
  PrepareColumnExpressions(false, true);
  FGeneratedInitialized = true;
}

void TCVLTableManager::ResetGenerated() {
  if (!FGeneratedInitialized) return;
  FGeneratedInitialized = false;
  PrepareColumnExpressions(false, false);
}

// ---- Empty ----------------------------------------------------------------------------------------

bool TCVLTableManager::Empty(bool IgnoreConstraints, bool WriteLater) {
  if (!IgnoreConstraints && !CheckRowsAsDeleted()) return false;
  DropDeferredIndex();
  for (TCVLTableFileManager* file : TableFiles()) file->Empty();
  if (WriteLater && PrivateToOwner()) return true;
  LockObject(TCVLLockType::ltTransaction);
  TCVLScopeExit unlockTransactionOnExit([&] { UnlockObject(TCVLLockType::ltTransaction); });
  TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
  if (!ExclusivelyLocked()) Write(GetSessionManager().GetFlushWrites());
  return true;
}

// Every live row checked as if deleted, under the read lock; a failing row
// is logged by its primary key. False when the progress was cancelled.
bool TCVLTableManager::CheckRowsAsDeleted() {
  // A deleted row can only break the foreign keys that refer to it.
  TCVLConstraints& constraints = FTable->GetConstraints();
  bool referred = false;
  for (int32_t i = 0; i < constraints.GetCount() && !referred; ++i) {
    const TCVLConstraint& constraint = *constraints.GetConstraint(i);
    referred =
        constraint.GetSourceConstraints() != nullptr && constraint.GetSourceConstraints()->GetCount() > 0;
  }
  if (!referred) return true;
  // The files' own change check: the reload hook of system tables would
  // start a load inside the one that empties the table.
  LockObject(TCVLLockType::ltRead);
  TCVLScopeExit unlockReadOnExit([&] { UnlockObject(TCVLLockType::ltRead); });
  CheckForChanges();
  return CheckTableConstraints(TCVLTableOperation::toDeleteRow, u"Checking constraints",
                               u"The empty could not complete due to an error with the row %s (%s)");
}

}  // namespace cvl
