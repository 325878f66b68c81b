// The view manager's table operations: each one is the base table manager's
// with the same arguments and result.
#include "config/cvlcatalogobj.h"
#include "foundation/cvlguard.h"
#include "storage/cvlrow.h"
#include "tables/cvlrowfile.h"
#include "tables/cvlviewmgr.h"

namespace cvl {

// Base() is asked anew on every call and its answer is not kept, because a reset of the view
// forgets the base table manager. Calls made while there is none raise the view's error 402 and
// return nothing.
TCVLRowsetManager* TCVLViewManager::RowsetManager() {
  return Base().RowsetManager();
}
TCVLIndexManager* TCVLViewManager::IndexManager() const {
  return Base().IndexManager();
}
// A null answer is the base table manager's own and means that the table has no BLOB columns. A
// view that is not open raises an error instead, so the two cases cannot be confused.
TCVLBlobManager* TCVLViewManager::BlobManager() const {
  return Base().BlobManager();
}
TCVLPublishedUpdatesManager* TCVLViewManager::PublishedUpdatesManager() const {
  return Base().PublishedUpdatesManager();
}
int32_t TCVLViewManager::GetRowCount() {
  return Base().GetRowCount();
}
int32_t TCVLViewManager::GetPhysicalRowCount() {
  return Base().GetPhysicalRowCount();
}
int32_t TCVLViewManager::GetRowSize() {
  return Base().GetRowSize();
}
int32_t TCVLViewManager::GetUpdateCounter() {
  return Base().GetUpdateCounter();
}
int32_t TCVLViewManager::GetBatchSize() {
  return Base().GetBatchSize();
}
bool TCVLViewManager::GetEncrypted() {
  return Base().GetEncrypted();
}
// A trigger state made for a view takes its old row from CreateNewRow, its columns from here and
// its owner from GetRowValuesOwner. All three must come from the same manager, or the values would
// be read with columns that do not fit the row.
TCVLColumns& TCVLViewManager::GetColumns() {
  return Base().GetColumns();
}
TCVLIndexes& TCVLViewManager::GetIndexes() {
  return Base().GetIndexes();
}
TCVLRowsetRowOwner* TCVLViewManager::GetRowValuesOwner() {
  return Base().GetRowValuesOwner();
}

// Insert of the view calls this between its BEFORE and AFTER triggers, after its own read-only and
// privilege checks. The call goes to the base table manager's InsertRow, not to its Insert, so the
// checks and triggers that Insert wraps around a row are not run a second time here. The row
// number, version and update counter come back through the references.
void TCVLViewManager::InsertRow(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                                int32_t& NewRowUpdateCounter, bool KeepExistingValues) {
  Base().InsertRow(NewRowValues, NewRowNumber, NewRowVersion, NewRowUpdateCounter, KeepExistingValues);
}
void TCVLViewManager::UpdateRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                                int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter) {
  Base().UpdateRow(ExistingRowValues, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
}
void TCVLViewManager::DeleteRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                                int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter) {
  Base().DeleteRow(ExistingRowValues, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
}

bool TCVLViewManager::CheckForChanges(bool ManualRefresh) {
  // The caller gives back this view's read lock, not its base's: the read
  // lock the base's check takes (a stored table under a live view) goes
  // back here, unless the session held it before.
  TCVLVirtualTableManager& base = Base();
  // Read before the check below, because that check can take the read lock itself; asked
  // afterwards, the state could no longer tell an older lock from the new one.
  const bool held = base.GetSchemaObject()->GetLockState().Contains(TCVLLockState::lsReadLocked);
  // Runs after the answer is computed, and also when the check throws. If the session held no read
  // lock, held is false and the lock is given back; if it held one, that lock stays with its
  // earlier holder.
  TCVLScopeExit unlock([&] {
    if (!held) base.UnlockObject(TCVLLockType::ltRead);
  });
  return base.CheckForChanges(ManualRefresh);
}
// The batch calls reach the same manager as InsertRow, UpdateRow and DeleteRow, so a batch and the
// rows written through the view within it stay together.
void TCVLViewManager::BeginBatchUpdate() {
  Base().BeginBatchUpdate();
}
void TCVLViewManager::FlushBatchUpdate() {
  Base().FlushBatchUpdate();
}
void TCVLViewManager::EndBatchUpdate() {
  Base().EndBatchUpdate();
}
void TCVLViewManager::AbortBatchUpdate() {
  Base().AbortBatchUpdate();
}
void TCVLViewManager::Flush() {
  Base().Flush();
}
void TCVLViewManager::Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, int32_t RowID,
                              bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  Base().Refresh(RowNumber, RowVersion, RowUpdateCounter, RowID, SkipRowModifiedCheck, ForceRowModifiedCheck);
}
// Row numbers, versions and the lock owner pass through untranslated. The answer tells Update and
// Delete whether they must call Unlock, which has to reach this same manager to find the lock.
bool TCVLViewManager::LockAndRefresh(const void* RowOwner, int32_t RowNumber, int32_t RowVersion,
                                     int32_t RowUpdateCounter, int32_t RowID, bool SkipRowModifiedCheck,
                                     bool ForceRowModifiedCheck, bool KeepTransactionLock) {
  return Base().LockAndRefresh(RowOwner, RowNumber, RowVersion, RowUpdateCounter, RowID, SkipRowModifiedCheck,
                               ForceRowModifiedCheck, KeepTransactionLock);
}
void TCVLViewManager::CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) {
  Base().CheckLockVisibility(LockedRowNumber, RowNumber);
}
void TCVLViewManager::Unlock(int32_t RowNumber) {
  Base().Unlock(RowNumber);
}
void TCVLViewManager::UnlockAll(const void* LockOwner) {
  Base().UnlockAll(LockOwner);
}

std::unique_ptr<TCVLRowsetRow> TCVLViewManager::CreateNewRow() {
  return Base().CreateNewRow();
}
// The slot belongs to the base table manager's cache and must go back through PutRow. A row from
// CreateNewRow is owned by the caller instead and is not given back that way.
TCVLRowsetRow* TCVLViewManager::GetRow(int32_t RowNumber, int32_t Direction) {
  return Base().GetRow(RowNumber, Direction);
}
void TCVLViewManager::PutRow(TCVLRowsetRow* Row) {
  Base().PutRow(Row);
}

// Index numbers are those of GetIndexes, which also answers the base table's indexes.
bool TCVLViewManager::CreateIndex(int32_t IndexNumber, bool CreateEmpty) {
  return Base().CreateIndex(IndexNumber, CreateEmpty);
}
void TCVLViewManager::BeginAlterIndex(int32_t IndexNumber) {
  Base().BeginAlterIndex(IndexNumber);
}
bool TCVLViewManager::EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) {
  return Base().EndAlterIndex(IndexNumber, RemoveDuplicateRows);
}
void TCVLViewManager::CancelAlterIndex(int32_t IndexNumber) {
  Base().CancelAlterIndex(IndexNumber);
}
bool TCVLViewManager::DropIndex(int32_t IndexNumber, bool CreateBackup) {
  return Base().DropIndex(IndexNumber, CreateBackup);
}

bool TCVLViewManager::Empty() {
  // The qualified name keeps this from being a virtual call, which would come back here without
  // end. Its answer is dropped; the result is the base table manager's.
  TCVLVirtualTableManager::Empty();
  return Base().Empty();
}

void TCVLViewManager::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                                     bool Decompress) {
  Base().ReadBlobStream(RowVersion, BlockNumber, BlobStream, Decompress);
}
void TCVLViewManager::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                                      int32_t BlobCompression, int32_t& CompressedSize) {
  Base().WriteBlobStream(RowVersion, BlockNumber, BlobStream, BlobCompression, CompressedSize);
}
// BlockNumber is a reference here, unlike in ReadBlobStream, so a change the base table manager
// makes to it reaches the caller.
void TCVLViewManager::ReadPublishedUpdatesStream(int32_t& BlockNumber,
                                                 TCVLMemoryStream& PublishedUpdatesStream, bool Decompress) {
  Base().ReadPublishedUpdatesStream(BlockNumber, PublishedUpdatesStream, Decompress);
}
void TCVLViewManager::WritePublishedUpdatesStream(TCVLMemoryStream& PublishedUpdatesStream,
                                                  int32_t PublishedUpdatesCompression) {
  Base().WritePublishedUpdatesStream(PublishedUpdatesStream, PublishedUpdatesCompression);
}

}  // namespace cvl
