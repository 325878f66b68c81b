// The configuration-file manager's view of a configuration or catalog root.
#include "storage/cvlmanagedconfig.h"

#include "foundation/cvlstream.h"

namespace cvl {

// Forwards the file manager's calls to three members bound to one root object: the character set
// and modified flag go to FServices, the body, validation, loaded mark and reset to FRoot, and
// everything about locks to FLock. FRoot and FServices are references, so the root must outlive
// this adapter.
int32_t TCVLManagedConfigRoot::GetRootCharacterSet() const {
  return FServices.GetCharacterSet();
}

bool TCVLManagedConfigRoot::GetRootModified() const {
  return FServices.GetModified();
}

// EndUpdate writes the file only while this flag is set, and BeginRead and BeginUpdate clear it. A
// failed write sets it again, so that CancelUpdate reloads the root from the file.
void TCVLManagedConfigRoot::SetRootModified(bool value) {
  FServices.SetModified(value);
}

void TCVLManagedConfigRoot::SaveRoot(TCVLMemoryStream& stream) {
  FRoot.Save(stream, false);
}

void TCVLManagedConfigRoot::LoadRoot(TCVLMemoryStream& stream) {
  FRoot.Load(stream);
}

void TCVLManagedConfigRoot::ValidateRoot() {
  FRoot.Validate();
}

void TCVLManagedConfigRoot::SetRootLoaded() {
  FRoot.SetLoaded(true);
}

// Closes a change bracket after EndUpdate, or after a CancelUpdate that found nothing to reload.
void TCVLManagedConfigRoot::ResetRoot() {
  FRoot.Reset();
}

std::u16string TCVLManagedConfigRoot::GetLockTypeName() const {
  return FLock.GetLockTypeName();
}

std::u16string TCVLManagedConfigRoot::GetLockName() const {
  return FLock.GetLockName();
}

int64_t TCVLManagedConfigRoot::GetLockSpaceOffset(TCVLObjectLockType lockType) const {
  return FLock.GetLockSpaceOffset(lockType);
}

int64_t TCVLManagedConfigRoot::GetLockSpaceRange(TCVLObjectLockType lockType) const {
  return FLock.GetLockSpaceRange(lockType);
}

int32_t TCVLManagedConfigRoot::GetLockIndex(TCVLObjectLockType lockType) const {
  return FLock.GetLockIndex(lockType);
}

int32_t TCVLManagedConfigRoot::GetLockTimeout(TCVLObjectLockType lockType) const {
  return FLock.GetLockTimeout(lockType);
}

bool TCVLManagedConfigRoot::GetReadOnly() const {
  return FLock.GetReadOnly();
}

// Opening an existing file sets this from the stream's options only while the root is not yet
// read-only, so a writable file does not lift it. BeginUpdate raises an error while it is set.
void TCVLManagedConfigRoot::SetReadOnly(bool value) {
  FLock.SetReadOnly(value);
}

bool TCVLManagedConfigRoot::GetTemporary() const {
  return FLock.GetTemporary();
}

bool TCVLManagedConfigRoot::GetTemporaryForSession() const {
  return FLock.GetTemporaryForSession();
}

TCVLObjectLockStates TCVLManagedConfigRoot::GetLockState() const {
  return FLock.GetLockState();
}

void TCVLManagedConfigRoot::Lock(TCVLObjectLockType lockType) {
  FLock.Lock(lockType);
}

void TCVLManagedConfigRoot::Unlock(TCVLObjectLockType lockType) {
  FLock.Unlock(lockType);
}

int32_t TCVLManagedConfigRoot::GetTransactionLockCount() const {
  return FLock.GetTransactionLockCount();
}

void TCVLManagedConfigRoot::IncTransactionLockCount() {
  FLock.IncTransactionLockCount();
}

void TCVLManagedConfigRoot::DecTransactionLockCount() {
  FLock.DecTransactionLockCount();
}

// Declared noreturn, so the call below has to throw; coming back from it would be undefined
// behaviour.
void TCVLManagedConfigRoot::LockError(TCVLObjectLockType lockType) const {
  FLock.LockError(lockType);
}

void TCVLManagedConfigRoot::UnlockError(TCVLObjectLockType lockType) const {
  FLock.UnlockError(lockType);
}

}  // namespace cvl
