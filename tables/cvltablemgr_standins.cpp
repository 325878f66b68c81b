// Operations of the virtual table that the table manager answers in their
// plain form: a locked row stays visible. The row locks replace it with its
// full form.
#include "tables/cvltablemgr.h"

namespace cvl {

void TCVLTableManager::CheckLockVisibility(int32_t /*LockedRowNumber*/, int32_t /*RowNumber*/) {}

}  // namespace cvl
