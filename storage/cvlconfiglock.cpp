// The lock-file manager's view of a lockable configuration object.
#include "storage/cvlconfiglock.h"

#include "storage/cvlfilemgr.h"

namespace cvl {
namespace {

// Hands each call of the lock-file manager to the wrapped configuration object, translating lock
// types on the way in and lock states on the way out. Both translations keep the number and change
// only the type, so they hold only while the two sets of enumerations are numbered alike. The
// adapter keeps no state of its own but a reference, so the object must outlive it.
TCVLLockType ConfigType(TCVLObjectLockType lockType) {
  return static_cast<TCVLLockType>(static_cast<int32_t>(lockType));
}

// Stops the build when the two ltTransaction values differ, for example after a value is inserted
// before it in only one of the enumerations.
static_assert(static_cast<int32_t>(TCVLLockType::ltTransaction) ==
              static_cast<int32_t>(TCVLObjectLockType::ltTransaction));
// The same check for the lock states, whose numbering GetLockState relies on.
static_assert(static_cast<int32_t>(TCVLLockState::lsTransactionLocked) ==
              static_cast<int32_t>(TCVLObjectLockState::lsTransactionLocked));

}  // namespace

std::u16string TCVLConfigObjectLock::GetLockTypeName() const {
  return FObject.GetTypeName();
}
std::u16string TCVLConfigObjectLock::GetLockName() const {
  return FObject.GetName();
}
int64_t TCVLConfigObjectLock::GetLockSpaceOffset(TCVLObjectLockType lockType) const {
  return FObject.GetLockSpaceOffset(ConfigType(lockType));
}
int64_t TCVLConfigObjectLock::GetLockSpaceRange(TCVLObjectLockType lockType) const {
  return FObject.GetLockSpaceRange(ConfigType(lockType));
}
int32_t TCVLConfigObjectLock::GetLockIndex(TCVLObjectLockType lockType) const {
  return FObject.GetLockIndex(ConfigType(lockType));
}
int32_t TCVLConfigObjectLock::GetLockTimeout(TCVLObjectLockType lockType) const {
  return FObject.GetLockTimeout(ConfigType(lockType));
}
bool TCVLConfigObjectLock::GetReadOnly() const {
  return FObject.GetReadOnly();
}
void TCVLConfigObjectLock::SetReadOnly(bool value) {
  FObject.SetReadOnly(value);
}
bool TCVLConfigObjectLock::GetTemporary() const {
  return FObject.GetTemporary();
}
bool TCVLConfigObjectLock::GetTemporaryForSession() const {
  return FObject.GetTemporaryForSession();
}
TCVLObjectLockStates TCVLConfigObjectLock::GetLockState() const {
  // The set is carried over as a bit mask, so a state has to occupy the same bit in both set
  // types.
  return TCVLObjectLockStates::FromMask(FObject.GetLockState().Mask());
}
void TCVLConfigObjectLock::Lock(TCVLObjectLockType lockType) {
  FObject.Lock(ConfigType(lockType));
}
void TCVLConfigObjectLock::Unlock(TCVLObjectLockType lockType) {
  FObject.Unlock(ConfigType(lockType));
}
int32_t TCVLConfigObjectLock::GetTransactionLockCount() const {
  return FObject.GetTransactionLockCount();
}
void TCVLConfigObjectLock::IncTransactionLockCount() {
  FObject.IncTransactionLockCount();
}
void TCVLConfigObjectLock::DecTransactionLockCount() {
  FObject.DecTransactionLockCount();
}
void TCVLConfigObjectLock::LockError(TCVLObjectLockType lockType) const {
  FObject.LockError(ConfigType(lockType));
  // The function is declared [[noreturn]] and must not come back to its caller; this line is
  // reached only if the object's LockError returns.
  RaiserReturnedError();
}
void TCVLConfigObjectLock::UnlockError(TCVLObjectLockType lockType) const {
  FObject.UnlockError(ConfigType(lockType));
  // Guards the [[noreturn]] promise in the same way as in LockError.
  RaiserReturnedError();
}

}  // namespace cvl
