// The lock-file manager: opening the file, the session's slot, byte-range
// and in-process locks with their waits, and the object lock rules.
#include "storage/cvllockmgr.h"

#include <algorithm>

#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "storage/internal/cvltickwait.h"

namespace cvl {
namespace {

using LT = TCVLObjectLockType;
using LS = TCVLObjectLockState;

// The object's raisers, guarded against one that returns.
[[noreturn]] void LockFailed(const TCVLLockableObject& object, TCVLObjectLockType lockType) {
  object.LockError(lockType);
  // Callers depend on control never coming back. Were a raiser to return, LockObject would go on
  // to record a lock it does not hold.
  RaiserReturnedError();
}
[[noreturn]] void UnlockFailed(const TCVLLockableObject& object, TCVLObjectLockType lockType) {
  object.UnlockError(lockType);
  RaiserReturnedError();
}

}  // namespace

// A null environment falls back to Environment(). The other two pointers are stored as given and
// used without a null check.
TCVLLockManager::TCVLLockManager(TCVLLockableObject* configObjectToManage, TCVLFileManager* fileManagerToUse,
                                 TCVLEnvironment* environment)
    : FConfigObject(configObjectToManage),
      FFileManager(fileManagerToUse),
      FEnvironment(environment != nullptr ? environment : &Environment()) {}

TCVLLockManager::~TCVLLockManager() {
  // The overrides are gone: give back what the base holds.
  FFileStream.reset();
}

void TCVLLockManager::SetFileName(std::u16string_view value) {
  // A name given while the manager is open is dropped without an error. Close must come first for
  // a new one to take effect.
  if (!FOpened) FFileName = value;
}

bool TCVLLockManager::LocksSkipped() const {
  // When this is true the lock methods answer success without touching the file. InternalOpen can
  // turn the configuration read-only, so the answer may change during Open, before SetupSession
  // asks.
  return FConfigObject->GetReadOnly() || FConfigObject->GetTemporary();
}

bool TCVLLockManager::ObjectSkipped(const TCVLLockableObject& object) const {
  return LocksSkipped() || object.GetTemporary() || object.GetTemporaryForSession();
}

// ---- Open, close, drop ----------------------------------------------------------------

void TCVLLockManager::Open() {
  if (FOpened) return;
  InternalOpen();
  // SetupSession raises when no slot is free. The guard then drops the stream, and because FOpened
  // is set last, a later Open starts from the beginning.
  TCVLScopeExit closeOnFailure([&] { InternalClose(); });
  SetupSession();
  closeOnFailure.Release();
  FOpened = true;
}

void TCVLLockManager::Close() {
  if (!FOpened) return;
  // The session's place goes first, while the stream is still there. With a null stream
  // SessionUnlock answers true and unlocks nothing.
  ResetSession();
  InternalClose();
  FOpened = false;
}

void TCVLLockManager::Drop() {
  if (FConfigObject->GetTemporary()) return;
  Close();
  try {
    FFileManager->DeleteFile(GetFullFileName(), TCVLFileOptions{TCVLFileOption::foHidden});
  } catch (const Exception&) {
    // A lock file that cannot be deleted stays; nothing depends on it.
  }
}

void TCVLLockManager::InternalOpen() {
  // A temporary configuration has no lock file. FFileStream stays null, which the lock methods
  // take as nothing to lock.
  if (FConfigObject->GetTemporary()) return;
  const std::u16string name = GetFullFileName();
  const TCVLFileOptions options{TCVLFileOption::foHidden};
  if (!FFileManager->FileExists(name, options)) {
    try {
      FFileStream = FFileManager->CreateFile(name, options);
    } catch (const Exception&) {
      // A lock file that cannot be created does not stop the open: the configuration becomes
      // read-only and works without locks. A failure to open an existing file, below, is passed on
      // to the caller.
      FConfigObject->SetReadOnly(true);
    }
  } else {
    FFileStream = FFileManager->OpenFile(name, options);
    // The flag is only ever turned on here. A configuration that is already read-only stays so,
    // even when its file could be opened for writing.
    if (!FConfigObject->GetReadOnly())
      FConfigObject->SetReadOnly(FFileStream->GetOptions().Contains(TCVLFileOption::foReadOnly));
  }
  // Under exclusive access objects are locked by their lock index instead of by bytes of the file,
  // so the stream is told how many indexes there are before the first lock.
  if (ExclusiveAccess() && FFileStream != nullptr)
    FFileStream->ExclusiveSetReadWriteLockCount(GetTotalLockIndexes());
}

void TCVLLockManager::InternalClose() {
  FFileStream.reset();
}

// ---- The session's place ----------------------------------------------------------------

bool TCVLLockManager::SessionLock(int32_t slot) {
  if (LocksSkipped() || FFileStream == nullptr) return true;
  if (slot < 1 || slot > kMaxSessionSlots) return false;
  // Slots count from 1 and bytes from 0: slot 1 is byte 0, and slot kMaxSessionSlots is byte
  // kMaxSessionSlots - 1.
  return FFileStream->LockRegion(slot - 1, 1);
}

bool TCVLLockManager::SessionUnlock(int32_t slot) {
  if (LocksSkipped() || FFileStream == nullptr) return true;
  if (slot < 1 || slot > kMaxSessionSlots) return false;
  return FFileStream->UnlockRegion(slot - 1, 1);
}

// Takes the lowest slot whose byte can be locked: with slots 1 and 2 held by other sessions, slot
// 3 (byte 2) is taken. When locks are skipped the first try succeeds, so the slot is 1.
void TCVLLockManager::FindSessionLockSlot() {
  for (int32_t slot = 1; slot <= kMaxSessionSlots; ++slot) {
    if (SessionLock(slot)) {
      SetSessionLockSlot(slot);
      return;
    }
  }
  LockFailed(*FConfigObject, LT::ltShared);
}

void TCVLLockManager::ReleaseSessionLockSlot() {
  // The slot number itself is kept, so that SetupSession can try the same slot first at the next
  // open.
  SessionUnlock(GetSessionLockSlot());
}

void TCVLLockManager::FindSession() {
  if (!LocksSkipped() && FFileStream != nullptr) FFileStream->ExclusiveIncSessionCount();
  SetSessionChecked(true);
}

void TCVLLockManager::ReleaseSession() {
  if (!LocksSkipped() && FFileStream != nullptr) FFileStream->ExclusiveDecSessionCount();
}

void TCVLLockManager::SetupSession() {
  if (ExclusiveAccess()) {
    // Close takes the session off the count but leaves it marked as checked. A reopened session
    // therefore only has to be counted again.
    if (GetSessionChecked()) {
      if (!LocksSkipped() && FFileStream != nullptr) FFileStream->ExclusiveIncSessionCount();
    } else {
      FindSession();
    }
    return;
  }
  const int32_t slot = GetSessionLockSlot();
  // A slot given up at the last close may have been taken meanwhile.
  if (slot != 0 && SessionLock(slot)) return;
  FindSessionLockSlot();
}

void TCVLLockManager::ResetSession() {
  // Mirrors SetupSession, so ExclusiveAccess must answer as it did at the open. Otherwise a count
  // would be lowered, or a slot unlocked, that was never taken.
  if (ExclusiveAccess()) {
    if (GetSessionChecked()) ReleaseSession();
  } else {
    ReleaseSessionLockSlot();
  }
}

// ---- Byte ranges and in-process locks ----------------------------------------------------

int32_t TCVLLockManager::WaitFor(const TCVLLockableObject& object, TCVLObjectLockType lockType,
                                 int32_t timeout) const {
  // Only -1 asks for the object's own timeout. Other negative values become 0, which means a
  // single try, and the result can be cast to unsigned without turning into a huge wait.
  const int32_t wait = timeout == -1 ? object.GetLockTimeout(lockType) : timeout;
  return std::max(wait, 0);
}

bool TCVLLockManager::RetryLock(int32_t wait, int64_t offset, const std::function<bool()>& lock) {
  storage_detail::TCVLTickWait tickWait(*FEnvironment, wait);
  const storage_detail::TCVLRangeKey range = storage_detail::RangeKey(FFileStream->GetFileName(), offset);
  for (;;) {
    // The count of releases is read before the try. A range given up between a failed try and the
    // pause then makes this count out of date, which Pause can notice; read after the try, that
    // release would be missed.
    const uint64_t releases = storage_detail::RangeReleases(range);
    if (lock()) return true;
    // Checked after the try, so that even a wait of 0 tries the lock once.
    if (tickWait.Expired()) return false;
    tickWait.Pause(range, releases);
  }
}

bool TCVLLockManager::ReadLock(TCVLLockableObject& object, TCVLObjectLockType lockType, int32_t timeout) {
  if (ObjectSkipped(object) || FFileStream == nullptr) return true;
  const int32_t wait = WaitFor(object, lockType, timeout);
  if (ExclusiveAccess())
    return FFileStream->ExclusiveReadLock(object.GetLockIndex(lockType), static_cast<uint32_t>(wait));
  const int32_t slot = GetSessionLockSlot();
  if (slot < 1 || slot > kMaxSessionSlots) return false;
  // Each session locks one byte of its own, so readers do not shut each other out: for a space
  // that starts at 1000, slot 3 locks byte 1002. The slot must be the one held since Open.
  const int64_t offset = object.GetLockSpaceOffset(lockType) + slot - 1;
  // What keeps a reader out is a writer's range over the whole space.
  return RetryLock(wait, object.GetLockSpaceOffset(lockType),
                   [&] { return FFileStream->LockRegion(offset, 1); });
}

bool TCVLLockManager::ReadUnlock(TCVLLockableObject& object, TCVLObjectLockType lockType) {
  if (ObjectSkipped(object) || FFileStream == nullptr) return true;
  if (ExclusiveAccess()) return FFileStream->ExclusiveReadUnlock(object.GetLockIndex(lockType));
  const int32_t slot = GetSessionLockSlot();
  if (slot < 1 || slot > kMaxSessionSlots) return false;
  return FFileStream->UnlockRegion(object.GetLockSpaceOffset(lockType) + slot - 1, 1);
}

bool TCVLLockManager::WriteLock(TCVLLockableObject& object, TCVLObjectLockType lockType, int32_t timeout) {
  if (ObjectSkipped(object) || FFileStream == nullptr) return true;
  const int32_t wait = WaitFor(object, lockType, timeout);
  if (ExclusiveAccess())
    return FFileStream->ExclusiveWriteLock(object.GetLockIndex(lockType), static_cast<uint32_t>(wait));
  // The range covers the readers' bytes as well, so one reader in another session is enough to
  // keep the writer waiting.
  const int64_t offset = object.GetLockSpaceOffset(lockType);
  const int64_t range = object.GetLockSpaceRange(lockType);
  return RetryLock(wait, offset, [&] { return FFileStream->LockRegion(offset, range); });
}

bool TCVLLockManager::WriteUnlock(TCVLLockableObject& object, TCVLObjectLockType lockType) {
  if (ObjectSkipped(object) || FFileStream == nullptr) return true;
  if (ExclusiveAccess()) return FFileStream->ExclusiveWriteUnlock(object.GetLockIndex(lockType));
  // Offset and length must be the same as in WriteLock. The stream also reports the release under
  // this offset, which is the one waiting readers watch.
  return FFileStream->UnlockRegion(object.GetLockSpaceOffset(lockType), object.GetLockSpaceRange(lockType));
}

// ---- Object locks ----------------------------------------------------------------------

bool TCVLLockManager::LockObject(TCVLLockableObject& objectToLock, TCVLObjectLockType lockType,
                                 int32_t lockTimeout) {
  TCVLLockableObject& object = objectToLock;
  // The state is read once, before anything changes. False from this method means that no new lock
  // was taken, not that locking failed: a failure raises.
  const TCVLObjectLockStates state = object.GetLockState();
  switch (lockType) {
    case LT::ltNone:
      return false;
    case LT::ltShared:
      if (state.Contains(LS::lsSharedLocked)) return false;
      if (state.Contains(LS::lsExclusiveLocked)) LockFailed(object, lockType);
      if (!ReadLock(object, lockType, lockTimeout)) LockFailed(object, lockType);
      break;
    case LT::ltExclusive:
      // An exclusive lock cannot be taken twice, nor can a shared lock be raised to one; the
      // shared lock has to be released first.
      if (state.Contains(LS::lsExclusiveLocked) || state.Contains(LS::lsSharedLocked))
        LockFailed(object, lockType);
      if (!WriteLock(object, lockType, lockTimeout)) LockFailed(object, lockType);
      break;
    case LT::ltRead:
      // A read lock adds nothing to an exclusive, write or transaction lock already held, nor to
      // an earlier read lock.
      if (object.GetReadOnly() || state.Contains(LS::lsExclusiveLocked) || state.Contains(LS::lsReadLocked) ||
          state.Contains(LS::lsWriteLocked) || state.Contains(LS::lsTransactionLocked)) {
        return false;
      }
      if (!ReadLock(object, lockType, lockTimeout)) LockFailed(object, lockType);
      break;
    case LT::ltWrite:
      // The write lock is taken only at the outermost transaction level. At count 2 an outer
      // transaction is still open, and at 0 there is none, so both answer false.
      if (object.GetReadOnly() || state.Contains(LS::lsExclusiveLocked) ||
          state.Contains(LS::lsWriteLocked) || object.GetTransactionLockCount() != 1) {
        return false;
      }
      if (!WriteLock(object, lockType, lockTimeout)) LockFailed(object, lockType);
      break;
    case LT::ltTransaction:
      if (object.GetReadOnly() || state.Contains(LS::lsExclusiveLocked)) return false;
      // Counted before the check for a lock already held, so a nested call answers false but still
      // needs its own UnlockObject.
      object.IncTransactionLockCount();
      if (state.Contains(LS::lsTransactionLocked)) return false;
      if (!WriteLock(object, lockType, lockTimeout)) {
        // The count is taken back before the error is raised, or the next transaction would look
        // nested and never reach the file lock.
        object.DecTransactionLockCount();
        LockFailed(object, lockType);
      }
      break;
  }
  // Recorded only once the lock is really held, since each failure above raises.
  object.Lock(lockType);
  return true;
}

void TCVLLockManager::UnlockObject(TCVLLockableObject& objectToUnlock, TCVLObjectLockType unlockType) {
  TCVLLockableObject& object = objectToUnlock;
  const TCVLObjectLockStates state = object.GetLockState();
  const bool exclusive = state.Contains(LS::lsExclusiveLocked);
  switch (unlockType) {
    case LT::ltNone:
      return;
    case LT::ltShared:
      if (!state.Contains(LS::lsSharedLocked)) return;
      if (!ReadUnlock(object, unlockType)) UnlockFailed(object, unlockType);
      break;
    case LT::ltExclusive:
      if (!exclusive) return;
      if (!WriteUnlock(object, unlockType)) UnlockFailed(object, unlockType);
      break;
    case LT::ltRead:
      if (object.GetReadOnly() || exclusive || !state.Contains(LS::lsReadLocked)) return;
      if (!ReadUnlock(object, unlockType)) UnlockFailed(object, unlockType);
      break;
    case LT::ltWrite:
      if (object.GetReadOnly() || exclusive || !state.Contains(LS::lsWriteLocked)) return;
      if (!WriteUnlock(object, unlockType)) UnlockFailed(object, unlockType);
      break;
    case LT::ltTransaction:
      if (object.GetReadOnly() || exclusive) return;
      // Only the outermost level gives the lock up. After three nested locks the count is 3: the
      // first two unlocks just lower it to 1, and the third releases the range and brings it to 0.
      if (state.Contains(LS::lsTransactionLocked) && object.GetTransactionLockCount() == 1) {
        if (!WriteUnlock(object, unlockType)) UnlockFailed(object, unlockType);
        object.Unlock(unlockType);
      }
      object.DecTransactionLockCount();
      // Leaves before the shared Unlock below, which would clear the transaction state while outer
      // levels still hold the lock.
      return;
  }
  object.Unlock(unlockType);
}

}  // namespace cvl
