// The log's lock space.
#include "config/cvlruntimetables.h"

namespace cvl {

TCVLLog::TCVLLog(TCVLConfigRoot* OwnerConfig) : TCVLLockableConfigObject(OwnerConfig) {}

std::u16string TCVLLog::GetTypeName() const {
  return u"log";
}

// Offset, range and index all come from the LogLockSpace entry of the lock type. Keep the three
// methods on that one source, or they describe different regions.
int32_t TCVLLog::GetLockSpaceOffset(TCVLLockType LockType) const {
  return LogLockSpace(LockType).Offset;
}

int32_t TCVLLog::GetLockSpaceRange(TCVLLockType LockType) const {
  return LogLockSpace(LockType).Range;
}

int32_t TCVLLog::GetLockIndex(TCVLLockType LockType) const {
  return LogLockSpace(LockType).Index;
}

}  // namespace cvl
