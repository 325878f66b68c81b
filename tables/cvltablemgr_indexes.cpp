// The table manager: creating, altering and dropping the indexes of an open
// table, and opening the tables linked to it by foreign keys.
#include "config/cvlindexes.h"
#include "config/cvllockable.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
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
  FIndexChangesHeld = false;
  CreateBackupCopy(false, false, true, false, false, false);
  FIndexNavigators.insert(FIndexNavigators.begin() + IndexNumber, nullptr);
  if (static_cast<size_t>(IndexNumber) <= FKeyValues.size())
    FKeyValues.insert(FKeyValues.begin() + IndexNumber, nullptr);
  // Undone when the index is not made. The copy lacks the new index's block
  // while the list still holds the index (the caller takes it out).
  bool created = false;
  TCVLScopeExit undoUnlessCreated([&] {
    if (created) return;
    RemoveIndexObjects(IndexNumber);
    RestoreIndexBackupCopy(FTable->GetIndexes().GetCount() - 1);
  });
  RenumberIndexNavigators(IndexNumber);
  FIndexManager->CreateIndex(IndexNumber);
  created = CreateEmpty || BuildIndex(IndexNumber, false);
  if (!created) return false;
  SetModified();
  return true;
}

// A failing alteration puts the index file back itself, as the other
// index steps do. With a journal the freed tree and the new one wait in
// the cache for the caller's write of the table (see DropIndex): written
// as the cache filled, a crash left the index emptied or half built under
// a catalog that has it whole. A repair (no journal) marks the index file
// instead (RepairIndexes).
void TCVLTableManager::BeginAlterIndex(int32_t IndexNumber) {
  HoldIndexChanges();
  CreateBackupCopy(false, false, true, false, false, false);
  TCVLScopeExit restoreOnFailure([&] { RestoreIndexBackupCopy(); });
  FIndexManager->AlterIndex(IndexNumber);
  restoreOnFailure.Release();
  ReleaseIndexObjects(IndexNumber);
  SetModified();
}

bool TCVLTableManager::EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) {
  ReleaseIndexObjects(IndexNumber);
  FIndexNavigators.at(static_cast<size_t>(IndexNumber)) =
      std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), IndexNumber);
  bool built = false;
  TCVLScopeExit restoreUnlessBuilt([&] {
    if (!built) RestoreIndexBackupCopy();
  });
  built = BuildIndex(IndexNumber, RemoveDuplicateRows);
  if (!built) return false;
  SetModified();
  return true;
}

bool TCVLTableManager::HoldIndexChanges() {
  FIndexChangesHeld = GetRedoJournal() != nullptr;
  if (FIndexChangesHeld) FIndexManager->HoldWrites();
  return FIndexChangesHeld;
}

// The navigator released by BeginAlterIndex comes back with the old index.
void TCVLTableManager::CancelAlterIndex(int32_t IndexNumber) {
  RestoreIndexBackupCopy();
  FIndexNavigators.at(static_cast<size_t>(IndexNumber)) =
      std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), IndexNumber);
}

// The freed pages and the index file's new header wait in the cache for
// the caller's write of the table, one journal commit with the new
// checksum: written as the cache filled and at the end of the freeing, each
// in a commit of its own, a crash left the index half freed (or its block
// gone from the header) under a catalog that still has it. The file on
// disk stays as it was until then, so the backup copy is made only when
// asked for: a table without a journal needs it to undo a failure.
bool TCVLTableManager::DropIndex(int32_t IndexNumber, bool CreateBackup) {
  const bool held = HoldIndexChanges();
  if (CreateBackup || !held) CreateBackupCopy(false, false, true, false, false, false);
  bool dropped = false;
  TCVLScopeExit restoreUnlessDropped([&] {
    if ((CreateBackup || held) && !dropped) RestoreIndexBackupCopy();
  });
  dropped = FIndexManager->DropIndex(IndexNumber);
  if (!dropped) return false;
  RemoveIndexObjects(IndexNumber);
  SetModified();
  return true;
}

// ---- Referenced tables ---------------------------------------------------------------------

void TCVLTableManager::InternalOpenReferenced() {
  if (FTable->GetMaintaining() || FTable->GetBatchOperation() || !FTable->GetHasConstraintTables()) return;
  TCVLTableDatabase& database = GetTableDatabase();
  database.PushSystemUser();
  TCVLScopeExit popUserOnExit([&] { database.PopUser(); });
  TCVLReferencedTables& tables = FTable->GetConstraintTables();
  int32_t opened = 0;
  TCVLScopeExit closeOnFailure([&] { CloseReferenced(opened); });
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
    TCVLScopeExit unlockOnFailure([&] {
      if (locked) manager->UnlockObject(lock);
    });
    manager->Open(false);
    unlockOnFailure.Release();
  }
  closeOnFailure.Release();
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
