// The table manager: creating, altering and dropping the indexes of an open
// table, and opening the tables linked to it by foreign keys.
#include "config/cvlindexes.h"
#include "config/cvllockable.h"
#include "config/cvltables.h"
#include "tables/cvlindexnav.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// ---- Indexes ----------------------------------------------------------------------------------

void TCVLTableManager::RenumberIndexNavigators(int32_t IndexNumber) {
  for (auto i = static_cast<size_t>(IndexNumber); i < FIndexNavigators.size(); ++i)
    FIndexNavigators[i] = std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), static_cast<int32_t>(i));
}

void TCVLTableManager::ReleaseIndexObjects(int32_t IndexNumber) {
  const auto slot = static_cast<size_t>(IndexNumber);
  FIndexNavigators.at(slot).reset();
  if (slot < FKeyValues.size()) FKeyValues[slot].reset();
}

bool TCVLTableManager::CreateIndex(int32_t IndexNumber, bool CreateEmpty) {
  CreateBackupCopy(false, false, true, false, false, false);
  FIndexNavigators.insert(FIndexNavigators.begin() + IndexNumber, nullptr);
  if (static_cast<size_t>(IndexNumber) <= FKeyValues.size())
    FKeyValues.insert(FKeyValues.begin() + IndexNumber, nullptr);
  // The copy lacks the new index's block while the list still holds the
  // index (the caller takes it out).
  auto undo = [&] {
    RemoveIndexObjects(IndexNumber);
    RestoreIndexBackupCopy(FTable->GetIndexes().GetCount() - 1);
  };
  bool created = false;
  try {
    RenumberIndexNavigators(IndexNumber);
    FIndexManager->CreateIndex(IndexNumber);
    created = CreateEmpty || BuildIndex(IndexNumber, false);
  } catch (...) {
    undo();
    throw;
  }
  if (!created) {
    undo();
    return false;
  }
  SetModified();
  return true;
}

// A failing alteration puts the index file back itself, as the other
// index steps do.
void TCVLTableManager::BeginAlterIndex(int32_t IndexNumber) {
  CreateBackupCopy(false, false, true, false, false, false);
  try {
    FIndexManager->AlterIndex(IndexNumber);
  } catch (...) {
    RestoreIndexBackupCopy();
    throw;
  }
  ReleaseIndexObjects(IndexNumber);
  SetModified();
}

bool TCVLTableManager::EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) {
  ReleaseIndexObjects(IndexNumber);
  FIndexNavigators.at(static_cast<size_t>(IndexNumber)) =
      std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), IndexNumber);
  bool built = false;
  try {
    built = BuildIndex(IndexNumber, RemoveDuplicateRows);
  } catch (...) {
    RestoreIndexBackupCopy();
    throw;
  }
  if (!built) {
    RestoreIndexBackupCopy();
    return false;
  }
  SetModified();
  return true;
}

// The navigator released by BeginAlterIndex comes back with the old index.
void TCVLTableManager::CancelAlterIndex(int32_t IndexNumber) {
  RestoreIndexBackupCopy();
  FIndexNavigators.at(static_cast<size_t>(IndexNumber)) =
      std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), IndexNumber);
}

bool TCVLTableManager::DropIndex(int32_t IndexNumber, bool CreateBackup) {
  if (CreateBackup) CreateBackupCopy(false, false, true, false, false, false);
  bool dropped = false;
  try {
    dropped = FIndexManager->DropIndex(IndexNumber);
  } catch (...) {
    if (CreateBackup) RestoreIndexBackupCopy();
    throw;
  }
  if (!dropped) {
    if (CreateBackup) RestoreIndexBackupCopy();
    return false;
  }
  RemoveIndexObjects(IndexNumber);
  SetModified();
  return true;
}

// ---- Referenced tables ---------------------------------------------------------------------

void TCVLTableManager::InternalOpenReferenced() {
  if (FTable->GetMaintaining() || FTable->GetBatchOperation() || !FTable->GetHasConstraintTables()) return;
  TCVLTableDatabase& database = GetTableDatabase();
  database.PushSystemUser();
  TCVLReferencedTables& tables = FTable->GetConstraintTables();
  int32_t opened = 0;
  try {
    for (; opened < tables.GetCount(); ++opened) {
      TCVLBaseTable& table = *tables.GetTable(opened);
      TCVLTableManager* manager = database.GetConstraintTableManager(table);
      if (manager == nullptr || table.GetMaintaining()) continue;
      // A table whose constraint is being altered is locked exclusively
      // unless it is in use under an exclusive lock already; a manager in
      // its own open is opened without a lock.
      TCVLLockType lock = TCVLLockType::ltNone;
      if (!manager->GetOpening()) {
        if (!table.GetAlteringConstraint())
          lock = TCVLLockType::ltShared;
        else if (manager->GetUseCount() == 0 ||
                 !table.GetLockState().Contains(TCVLLockState::lsExclusiveLocked))
          lock = TCVLLockType::ltExclusive;
      }
      const bool locked = manager->LockObject(lock);
      try {
        manager->Open(false);
      } catch (...) {
        if (locked) manager->UnlockObject(lock);
        throw;
      }
    }
  } catch (...) {
    CloseReferenced(opened);
    database.PopUser();
    throw;
  }
  database.PopUser();
}

void TCVLTableManager::InternalCloseReferenced() {
  if (FTable->GetMaintaining() || FTable->GetBatchOperation() || !FTable->GetHasConstraintTables()) return;
  CloseReferenced(FTable->GetConstraintTables().GetCount());
}

// The first Count constraint tables, from the last back to the first.
void TCVLTableManager::CloseReferenced(int32_t Count) {
  TCVLReferencedTables& tables = FTable->GetConstraintTables();
  for (int32_t i = Count - 1; i >= 0; --i) {
    TCVLBaseTable& table = *tables.GetTable(i);
    TCVLTableManager* manager = GetTableDatabase().GetConstraintTableManager(table);
    if (manager != nullptr && !table.GetMaintaining()) manager->Close(false, false, true);
  }
}

}  // namespace cvl
