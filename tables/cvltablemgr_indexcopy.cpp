// The table manager: the backup copy of the index file that the index
// statements keep while they change it.
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "tables/cvlindexfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

void TCVLTableManager::RestoreIndexBackupCopy() {
  RestoreIndexBackupCopy(FTable->GetIndexes().GetCount());
}

// The copy holds the blocks of BlockCount indexes: a copy made before an
// index was added lacks the block of the index that the list still names
// (for a table's first index the copy is even shorter than the header
// with that block).
// An index statement whose changes were held (HoldIndexChanges) left the
// file on disk as it was: only the cache goes (a copy need not exist), and
// no copy back can be cut short by a crash.
void TCVLTableManager::RestoreIndexBackupCopy(int32_t BlockCount) {
  if (!FIndexChangesHeld) RestoreBackupCopy(false, false, true, false, false);
  DropIndexBackupCopy();
  FIndexManager->FreeBuffers(false);
  FIndexManager->ReadBlocks(BlockCount);
  FIndexManager->ReleaseWrites();
}

void TCVLTableManager::DropIndexBackupCopy() {
  DropBackupCopy(false, true, false, false);
}

}  // namespace cvl
