// Modules as the configuration root keeps them for now: lock slot and record.
#include "config/cvlmodules.h"

#include "foundation/cvlstream.h"

namespace cvl {

TCVLModule::TCVLModule(TCVLConfigRoot* OwnerConfig) : TCVLLockableConfigObject(OwnerConfig) {}

std::u16string TCVLModule::GetTypeName() const {
  return u"module";
}

int32_t TCVLModule::GetLockSpaceOffset(TCVLLockType LockType) const {
  return ModuleLockSpace(FLockSlot, LockType).Offset;
}

int32_t TCVLModule::GetLockSpaceRange(TCVLLockType LockType) const {
  return ModuleLockSpace(FLockSlot, LockType).Range;
}

int32_t TCVLModule::GetLockIndex(TCVLLockType LockType) const {
  return ModuleLockSpace(FLockSlot, LockType).Index;
}

void TCVLModule::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FLockSlot);
}

void TCVLModule::Load(TCVLMemoryStream& Stream) {
  TCVLLockableConfigObject::Load(Stream);
  FLockSlot = ReadCheckedInteger(Stream);
}

void TCVLModule::SetLockSlot(int32_t Value) {
  if (Value == FLockSlot) return;
  FLockSlot = Value;
  SetModified(true);
}

TCVLModules::TCVLModules(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}

std::u16string TCVLModules::GetTypeName() const {
  return u"module";
}

int32_t TCVLModules::MaximumObjectsAllowed() const {
  return kMaxModules;
}

std::u16string TCVLModules::GetTableName() const {
  return u"Modules";
}

TCVLConfigObject* TCVLModules::CreateObject() {
  return new TCVLModule(GetConfig());
}

TCVLModule* TCVLModules::GetModule(int32_t Index) const {
  return static_cast<TCVLModule*>(GetObject(Index));
}

}  // namespace cvl
