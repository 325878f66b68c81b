// The table manager: the checks of a row against the table's required
// columns and constraints (primary and unique keys, the foreign keys that
// refer to them, its own foreign keys with the matching rows' locks, check
// expressions) and their errors.
#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// Unlocks the read lock taken by another table's change check on every
// path, also when the check itself fails.
template <typename F>
auto UnderReadLock(TCVLTableManager& Manager, bool Other, F&& Action) -> decltype(Action()) {
  // For the table's own manager the action runs directly: no changes are taken in, and the lock
  // the caller holds is not touched.
  if (!Other) return Action();
  TCVLScopeExit unlockReadOnExit([&] { Manager.UnlockObject(TCVLLockType::ltRead); });
  Manager.CheckForChanges(false);
  auto result = Action();
  return result;
}

}  // namespace

// The type lets a handler tell which kind of constraint failed; a required column, which is no
// constraint object, passes 0.
ECVLConstraintException::ECVLConstraintException(int32_t Code, const std::u16string& Message,
                                                 int32_t ConstraintType)
    : ECVLException(Code, Message), FConstraintType(ConstraintType) {}

// ---- Constraint tables and check expressions ----------------------------------------------------

// The constraint tables are set up only for a table with linking
// constraints: a table without them keeps the list it was given.
void TCVLTableManager::InitializeConstraints() {
  if (FConstraintsInitialized) return;
  TCVLConstraints& constraints = FTable->GetConstraints();
  // True for a table with a foreign key of its own or with a key that other tables refer to; the
  // first such constraint ends the search.
  bool links = false;
  for (int32_t i = 0; i < constraints.GetCount() && !links; ++i) {
    const TCVLConstraint& constraint = *constraints.GetConstraint(i);
    links =
        constraint.GetConstraintType() == kConstraintTypeForeignKey ||
        (constraint.GetSourceConstraints() != nullptr && constraint.GetSourceConstraints()->GetCount() > 0);
  }
  // The decision is remembered, so that ResetConstraints undoes exactly what was set up, even if
  // the maintenance or batch state has changed by then.
  FConstraintTablesSetUp = links && !FTable->GetMaintenance() && !FTable->GetBatchOperation();
  if (FConstraintTablesSetUp) FTable->SetupConstraintTables();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (constraint.GetConstraintType() == kConstraintTypeCheck && constraint.GetCheckExpr() != nullptr)
      GetEvaluator().InitializeRowExpression(constraint.GetCheckExpr()->GetTokens());
  }
  // Set last: if a step above throws, the next call starts again instead of taking the constraints
  // as ready.
  FConstraintsInitialized = true;
}

void TCVLTableManager::ResetConstraints() {
  if (!FConstraintsInitialized) return;
  // Cleared before the work, so a failure further down does not make a second call reset the same
  // expressions again.
  FConstraintsInitialized = false;
  TCVLConstraints& constraints = FTable->GetConstraints();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (constraint.GetConstraintType() == kConstraintTypeCheck && constraint.GetCheckExpr() != nullptr)
      GetEvaluator().ResetRowExpression(constraint.GetCheckExpr()->GetTokens());
  }
  if (FConstraintTablesSetUp) FTable->ResetConstraintTables();
  FConstraintTablesSetUp = false;
}

TCVLTableManager* TCVLTableManager::GetConstraintTableManager(TCVLBaseTable& Table) {
  // The table's own manager is used for a self reference, so the check works on the same
  // navigators and key values and needs no lookup in the database.
  if (&Table == FTable) return this;
  return GetTableDatabase().GetConstraintTableManager(Table);
}

// ---- Checks ------------------------------------------------------------------------------------

// A deleted row cannot break a required column or a check, so a delete
// checks only the keys that refer to the row.
void TCVLTableManager::CheckConstraints(TCVLRowValues& RowValues, int32_t RowNumber,
                                        TCVLTableOperation Operation, bool ForeignKeysOnly) {
  GetContext().SetOperationType(Operation);
  // A check that throws must not leave the rows locked that earlier foreign keys of this row had
  // matched.
  TCVLScopeExit unlockConstraintsOnFailure([&] { UnlockConstraints(); });
  TCVLColumns& columns = FTable->GetColumns();
  if (Operation != TCVLTableOperation::toDeleteRow && columns.GetHasRequiredColumns()) {
    TCVLSelectedColumns& required = columns.GetRequiredColumns();
    for (int32_t i = 0; i < required.GetCount(); ++i) {
      TCVLColumn& column = *required.GetColumn(i);
      if (RowValues.GetItem(column.GetPosition())->GetNull()) RequiredColumnError(column);
    }
  }
  TCVLConstraints& constraints = FTable->GetConstraints();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (!constraint.GetHidden())
      CheckConstraint(constraint, RowValues, RowNumber, Operation, ForeignKeysOnly);
  }
  // On success the locks stay, so that the matching rows remain until the caller has written the
  // row; the caller must then call UnlockConstraints.
  unlockConstraintsOnFailure.Release();
}

// Picks the check by constraint type. ForeignKeysOnly serves a second pass over rows whose keys
// were already inserted: a key check would then find the row's own entry as a duplicate, so only
// foreign keys are looked at.
void TCVLTableManager::CheckConstraint(TCVLConstraint& Constraint, TCVLRowValues& RowValues,
                                       int32_t RowNumber, TCVLTableOperation Operation,
                                       bool ForeignKeysOnly) {
  switch (Constraint.GetConstraintType()) {
    case kConstraintTypePrimaryKey:
    case kConstraintTypeUnique:
      if (!ForeignKeysOnly) CheckKeyConstraint(Constraint, RowValues, RowNumber, Operation);
      break;
    case kConstraintTypeForeignKey:
      CheckForeignKey(Constraint, RowValues, Operation, ForeignKeysOnly);
      break;
    case kConstraintTypeCheck:
      if (!ForeignKeysOnly && Operation != TCVLTableOperation::toDeleteRow)
        CheckCheckConstraint(Constraint, RowValues);
      break;
    default:
      break;
  }
}

void TCVLTableManager::CheckKeyConstraint(TCVLConstraint& Constraint, TCVLRowValues& RowValues,
                                          int32_t RowNumber, TCVLTableOperation Operation) {
  const int32_t index = IndexNumberOf(Constraint.GetEnforcingIndex());
  if (index < 0) return;
  // An update that leaves the key as it was needs neither the search for duplicates nor the look
  // at referring rows.
  const bool changed = Operation == TCVLTableOperation::toUpdateRow && KeyValuesModified(RowValues, index);
  if (Operation == TCVLTableOperation::toInsertRow || Operation == TCVLTableOperation::toVerifyRow ||
      changed) {
    TCVLContainedIndexKeyValues& key = SetKeyValues(RowValues, index, false);
    if (Constraint.GetConstraintType() == kConstraintTypePrimaryKey && KeyValuesNull(key))
      ConstraintError(Constraint, u"NULL values are not allowed in a primary key");
    // A verify does not search an index it found damaged: the rebuild of a
    // repair removes the duplicates instead.
    const bool unchecked =
        (Constraint.GetConstraintType() == kConstraintTypeUnique && AllKeyValuesNull(key)) ||
        (Operation == TCVLTableOperation::toVerifyRow &&
         Constraint.GetEnforcingIndex()->GetRequiresRebuild());
    // A verified row already has its entry in the index, which must not count as a duplicate. The
    // new key of an insert or update is not there yet, so nothing is excluded.
    const int32_t exclude = Operation == TCVLTableOperation::toVerifyRow ? RowNumber : 0;
    // A unique key is exempt from the search only if all its values are NULL: (NULL, NULL) may
    // occur many times, while (1, NULL) is still searched.
    if (!unchecked && SearchConstraintKey(key, index, exclude))
      ConstraintError(Constraint, FormatString(u"Duplicate key %s found", {KeyText(index)}));
    if (Operation == TCVLTableOperation::toInsertRow) MarkCheckedKey(index, RowValues, !unchecked);
  }
  // In both cases the old key disappears, so no row may refer to it any more.
  if (Operation == TCVLTableOperation::toDeleteRow || changed)
    CheckReferringKeys(Constraint, RowValues, RowNumber, Operation);
}

// The rows that refer to the key the row had: on update the stored row's
// key, on delete the row's own.
void TCVLTableManager::CheckReferringKeys(TCVLConstraint& Constraint, TCVLRowValues& RowValues,
                                          int32_t RowNumber, TCVLTableOperation Operation) {
  TCVLSourceConstraints* sources = Constraint.GetSourceConstraints();
  if (sources == nullptr) return;
  const bool updating = Operation == TCVLTableOperation::toUpdateRow;
  // During an update RowValues already holds the new key; the one that others may refer to is
  // still in the row the navigator stands on.
  TCVLRowValues& keyRow = updating ? RowNavigator().GetRowValues() : RowValues;
  for (int32_t i = 0; i < sources->GetCount(); ++i) {
    TCVLSourceConstraint& source = *sources->GetSourceConstraint(i);
    TCVLConstraint* foreignKey = source.FindSourceTableConstraint(false);
    auto* table = dynamic_cast<TCVLBaseTable*>(source.GetSourceTable());
    // A link whose table, foreign key or column list cannot be resolved is passed over.
    if (foreignKey == nullptr || table == nullptr || foreignKey->GetTargetTableColumns() == nullptr) continue;
    const bool self = table == FTable;
    TCVLTableManager* manager = GetConstraintTableManager(*table);
    if (manager == nullptr || !manager->GetOpened()) ConstraintTableError(*table);
    const int32_t index = manager->IndexNumberOf(foreignKey->GetEnforcingIndex());
    if (index < 0) continue;
    // Build the referring key from the row's values of the referred columns.
    TCVLContainedIndexKeyValues& key = manager->GetKeyValues(index);
    // The values are taken in the order of the referred columns, which is the order of the columns
    // in the foreign key's index.
    TCVLTargetTableColumns& targets = *foreignKey->GetTargetTableColumns();
    bool null = false;
    for (int32_t j = 0; j < targets.GetCount() && j < key.GetCount(); ++j) {
      const TCVLValue& value = *keyRow.GetItem(targets.GetConstraintColumn(j)->GetColumn()->GetPosition());
      key.GetItem(j)->Assign(value);
      null = null || value.GetNull();
    }
    // The key object belongs to the manager and is used again and again, so a row ID from earlier
    // use must not remain in it.
    key.SetRowID(0);
    // No foreign key can match a key with a NULL in it, so there is nothing to search.
    if (null) continue;
    // A row of this table that refers to itself does not keep itself.
    const int32_t exclude = self && !updating ? RowNumber : 0;
    const bool found =
        UnderReadLock(*manager, !self, [&] { return manager->SearchConstraintKey(key, index, exclude); });
    // Raised through the referring table's manager, so the message names that table as the owner
    // of the foreign key, while the detail names this table.
    if (found)
      manager->ConstraintError(
          *foreignKey,
          FormatString(u"Foreign keys exist which refer to the primary or unique key %s in the %s %s",
                       {KeyValuesAsString(key), FTable->GetTypeName(), FTable->GetName()}));
  }
}

void TCVLTableManager::CheckForeignKey(TCVLConstraint& Constraint, TCVLRowValues& RowValues,
                                       TCVLTableOperation Operation, bool ForeignKeysOnly) {
  // Deleting a referring row cannot break its own reference.
  if (Operation == TCVLTableOperation::toDeleteRow) return;
  const int32_t index = IndexNumberOf(Constraint.GetEnforcingIndex());
  auto* target = dynamic_cast<TCVLBaseTable*>(Constraint.GetTargetTable());
  TCVLConstraint* targetKey = Constraint.GetTargetTableConstraint();
  if (index < 0 || target == nullptr || targetKey == nullptr) return;
  // An unchanged reference was checked when it was written, and CheckReferringKeys keeps the
  // referred key from going away since.
  if (Operation == TCVLTableOperation::toUpdateRow && !KeyValuesModified(RowValues, index)) return;
  // The index of a table under maintenance cannot be relied on yet. The flag tells
  // BuildConstraintIndex to make a second pass, which calls with ForeignKeysOnly true and gets
  // past this test.
  if (target->GetMaintaining() && !ForeignKeysOnly) {
    FTable->SetDelayedConstraintCheck(true);
    return;
  }
  TCVLContainedIndexKeyValues& own = SetKeyValues(RowValues, index, false);
  // A foreign key that is NULL refers to nothing and is accepted.
  if (KeyValuesNull(own)) return;
  const bool self = target == FTable;
  TCVLTableManager* manager = GetConstraintTableManager(*target);
  if (manager == nullptr || !manager->GetOpened()) ConstraintTableError(*target);
  const int32_t targetIndex = manager->IndexNumberOf(targetKey->GetEnforcingIndex());
  if (targetIndex < 0) return;
  TCVLContainedIndexKeyValues& key = manager->GetKeyValues(targetIndex);
  // Carries the values over by position into a key of the target's index, since the two indexes
  // can differ in their columns' definitions.
  for (int32_t i = 0; i < key.GetCount() && i < own.GetCount(); ++i) key.GetItem(i)->Assign(*own.GetItem(i));
  key.SetRowID(0);
  // A new row with key 5 that refers to 5 is not in the index yet, so a search would miss it. It
  // is compared with its own values instead, and no row needs a lock.
  if (self && CompareConstraintKey(key, RowValues, targetIndex)) return;
  const std::u16string text = KeyValuesAsString(own);
  // Search and row lock happen under the same read lock; between two separate ones another writer
  // could delete the row that was found.
  UnderReadLock(*manager, !self, [&] {
    // The last argument makes the search move the navigator to the entry it finds, because the row
    // number for the lock is read from there.
    if (!manager->SearchConstraintKey(key, targetIndex, 0, true))
      ConstraintError(
          Constraint,
          FormatString(u"The foreign key %s does not match any existing primary or unique key in the %s %s",
                       {text, target->GetTypeName(), target->GetName()}));
    // The lock is kept by the target table's manager until UnlockConstraints releases it.
    if (!manager->LockConstraintRow(manager->GetIndexNavigator(targetIndex)->GetRowNumber()))
      ConstraintRowLockError(Constraint,
                             FormatString(u"Cannot lock the matching primary or unique key %s in the %s %s",
                                          {text, target->GetTypeName(), target->GetName()}));
    return true;
  });
}

void TCVLTableManager::CheckCheckConstraint(TCVLConstraint& Constraint, TCVLRowValues& RowValues) {
  if (Constraint.GetCheckExpr() == nullptr) return;
  TCVLContainedValue result(GetEvaluator().GetCharacterSet());
  result.SetDataType(kTypeBoolean);
  // Starts as NULL, the value that counts as no violation below.
  result.SetAsNull(true);
  EvaluateOver(RowValues, Constraint.GetCheckExpr()->GetTokens(), result);
  // Only a definite False violates the constraint. A check such as Age > 18 gives NULL for a row
  // without an age, and the row is accepted.
  if (!result.GetNull() && !result.GetAsBoolean())
    ConstraintError(Constraint, u"Check expression evaluated to False");
}

bool TCVLTableManager::SearchConstraintKey(TCVLContainedIndexKeyValues& Key, int32_t IndexNumber,
                                           int32_t ExcludeRow, bool Position) {
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  bool changes = false;
  // Without a row to pass over and a position to keep, the answer is
  // Search's own, read from the leaf its descent reaches (no copy, no move).
  // Found changes leave the key absent on both paths; every caller holds a
  // lock that keeps other writers out (transaction, read or exclusive) and
  // took in their changes under it, so a descent finds none.
  if (ExcludeRow == 0 && !Position) return navigator.HasKey(Key, changes);
  // Zero means an entry with this key was found, and the navigator now stands on it.
  if (navigator.Search(Key, 0, false, changes) != 0) return false;
  if (ExcludeRow == 0 || navigator.GetRowNumber() != ExcludeRow) return true;
  // The entry found is the excluded row's own, so its neighbour decides. With key 5 in rows 3 and
  // 8 and row 3 excluded, the search stops at row 3, Next moves to row 8, the keys compare equal
  // and the answer is true. At the end of the index there is no second entry.
  if (!navigator.Next(changes)) return false;
  return navigator.GetKey().Compare(Key, 0, false) == 0;
}

// Tells whether the row itself holds the key looked for, read through the columns of the given
// index and compared with each column's collation. A NULL in the row equals nothing, so it makes
// the answer false.
bool TCVLTableManager::CompareConstraintKey(TCVLContainedIndexKeyValues& Key, TCVLRowValues& RowValues,
                                            int32_t IndexNumber) {
  const TCVLIndex& index = *FTable->GetIndexes().GetIndex(IndexNumber);
  for (int32_t i = 0; i < index.GetColumns().GetCount() && i < Key.GetCount(); ++i) {
    const TCVLValue& value =
        *RowValues.GetItem(index.GetColumns().GetIndexColumn(i)->GetSourceColumn()->GetPosition());
    if (value.GetNull() ||
        Key.GetItem(i)->Compare(value, 0, false, index.GetColumns().GetIndexColumn(i)->GetCollation()) != 0)
      return false;
  }
  return true;
}

void TCVLTableManager::UnlockConstraints() {
  TCVLConstraints& constraints = FTable->GetConstraints();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    TCVLConstraint& constraint = *constraints.GetConstraint(i);
    if (constraint.GetConstraintType() != kConstraintTypeForeignKey) continue;
    auto* target = dynamic_cast<TCVLBaseTable*>(constraint.GetTargetTable());
    TCVLTableManager* manager = target != nullptr ? GetConstraintTableManager(*target) : nullptr;
    // A manager releases all its row locks at once. If two foreign keys refer to the same table,
    // the first one frees them and the second finds a count of zero.
    if (manager == nullptr || !manager->GetOpened() || manager->GetConstraintRowLockCount() == 0) continue;
    if (!manager->UnlockAllConstraintRows())
      ConstraintRowUnlockError(
          constraint, FormatString(u"Cannot unlock a primary or unique key %s in the %s %s",
                                   {constraint.GetName(), target->GetTypeName(), target->GetName()}));
  }
}

// ---- Errors -------------------------------------------------------------------------------------

void TCVLTableManager::RequiredColumnError(TCVLColumn& Column) {
  // A message defined on the column replaces the standard text entirely; its code is used too,
  // unless it is 0, which falls back to 1004.
  if (!Column.GetErrorMessage().empty())
    throw ECVLConstraintException(Column.GetErrorCode() != 0 ? Column.GetErrorCode() : 1004,
                                  Column.GetErrorMessage(), 0);
  throw ECVLConstraintException(
      1004,
      FormatString(u"The %s %s in the %s %s cannot be NULL",
                   {Column.GetTypeName(), Column.GetName(), FTable->GetTypeName(), FTable->GetName()}),
      0);
}

void TCVLTableManager::RaiseConstraint(int32_t Code, TCVLConstraint& Constraint,
                                       const std::u16string& Detail) {
  throw ECVLConstraintException(Code,
                                FormatString(u"The %s %s for the %s %s has been violated (%s)",
                                             {Constraint.GetConstraintTypeName(), Constraint.GetName(),
                                              FTable->GetTypeName(), FTable->GetName(), Detail}),
                                Constraint.GetConstraintType());
}

// Does not return: it throws either the constraint's own message, with its own code or 1004, or
// the standard text with the detail. The checks rely on this and go on without a return of their
// own.
void TCVLTableManager::ConstraintError(TCVLConstraint& Constraint, const std::u16string& Detail) {
  if (!Constraint.GetErrorMessage().empty())
    throw ECVLConstraintException(Constraint.GetErrorCode() != 0 ? Constraint.GetErrorCode() : 1004,
                                  Constraint.GetErrorMessage(), Constraint.GetConstraintType());
  RaiseConstraint(1004, Constraint, Detail);
}

// Goes past ConstraintError, so a message defined on the constraint is not used for a failed lock
// and the detail always reaches the user.
void TCVLTableManager::ConstraintRowLockError(TCVLConstraint& Constraint, const std::u16string& Detail) {
  RaiseConstraint(1005, Constraint, Detail);
}

void TCVLTableManager::ConstraintRowUnlockError(TCVLConstraint& Constraint, const std::u16string& Detail) {
  RaiseConstraint(1006, Constraint, Detail);
}

// A plain ECVLException, so a handler that catches only constraint exceptions does not take a
// closed table for a violation.
void TCVLTableManager::ConstraintTableError(TCVLBaseTable& Table) {
  throw ECVLException(402, FormatString(u"The %s %s must be open in order to perform this operation (%s)",
                                        {Table.GetTypeName(), Table.GetName(), u"CHECK CONSTRAINT"}));
}

}  // namespace cvl
