// Jobs as the configuration root keeps them for now: lock slot and record.
#include "config/cvljobs.h"

#include "foundation/cvlstream.h"

namespace cvl {

TCVLJob::TCVLJob(TCVLConfigRoot* OwnerConfig) : TCVLLockableConfigObject(OwnerConfig) {}

std::u16string TCVLJob::GetTypeName() const {
  return u"job";
}

bool TCVLJob::GetUseAttributes() const {
  return true;
}

int32_t TCVLJob::GetLockSpaceOffset(TCVLLockType LockType) const {
  return JobLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLJob::GetLockSpaceRange(TCVLLockType LockType) const {
  return JobLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLJob::GetLockIndex(TCVLLockType LockType) const {
  return JobLockSpace(FLockSlot, LockType).Index;
}

void TCVLJob::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FLockSlot);
}

void TCVLJob::Load(TCVLMemoryStream& Stream) {
  TCVLLockableConfigObject::Load(Stream);
  FLockSlot = ReadCheckedInteger(Stream);
}

void TCVLJob::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

TCVLJobs::TCVLJobs(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}

std::u16string TCVLJobs::GetTypeName() const {
  return u"job";
}

int32_t TCVLJobs::MaximumObjectsAllowed() const {
  return kMaxJobs;
}

std::u16string TCVLJobs::GetTableName() const {
  return u"Jobs";
}

TCVLConfigObject* TCVLJobs::CreateObject() {
  return new TCVLJob(GetConfig());
}

TCVLJob* TCVLJobs::GetJob(int32_t Index) const {
  return static_cast<TCVLJob*>(GetObject(Index));
}

}  // namespace cvl
