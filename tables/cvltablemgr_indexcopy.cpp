// The table manager: the backup copy of the index file that the index
// statements keep while they change it.
#include "tables/cvlindexfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

void TCVLTableManager::RestoreIndexBackupCopy() {
  RestoreBackupCopy(false, false, true, false, false);
  DropIndexBackupCopy();
  FIndexManager->FreeBuffers(false);
  FIndexManager->Read(false);
}

void TCVLTableManager::DropIndexBackupCopy() {
  DropBackupCopy(false, true, false, false);
}

}  // namespace cvl
