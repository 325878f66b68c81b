// The handle registry.
#include "foundation/cvlhandles.h"

#include <algorithm>

#include "foundation/cvlbytes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlthread.h"

namespace cvl {

namespace {

// Holds a critical section for a scope.
class SectionLock {
 public:
  // Leave also runs when the guarded code throws, for instance when a vector cannot grow, so the
  // section is not left entered.
  explicit SectionLock(TCVLCriticalSection& section) : FSection(section) { FSection.Enter(); }
  ~SectionLock() { FSection.Leave(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  TCVLCriticalSection& FSection;
};

}  // namespace

// The growth step is an integer division with a floor of 1: a maximum of 100 gives 6, a maximum of
// 10 gives 0 and so 1.
TCVLHandleObjects::TCVLHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable),
      FLockSection(std::make_unique<TCVLCriticalSection>()),
      FObjectExpandCount(std::max(MaximumSize / 16, 1)) {
  FHandles.SetBitCount(MaximumSize);
}

// Objects go first because a destructor may still call back into the registry, which can need the
// per-handle locks.
TCVLHandleObjects::~TCVLHandleObjects() {
  FreeObjects();
  SectionLock lock(*FLockSection);
  FObjectLocks.clear();
}

bool TCVLHandleObjects::ValidHandle(int32_t Handle) const noexcept {
  return Handle >= 1 && Handle <= FHandles.GetBitCount();
}

void TCVLHandleObjects::StoreObject(int32_t Handle, TCVLHandleObject* Value) {
  // Slots are indexed by the handle itself, so handle 5 needs six slots, 0 to 5.
  if (Handle >= FNumObjects) {
    const int32_t numObjects = Handle + 1;
    if (numObjects > FObjectCapacity) {
      const int32_t capacity = BlockOffset(numObjects, FObjectExpandCount);
      FObjects.resize(static_cast<size_t>(capacity), nullptr);
      if (FLockableObjects) {
        // Other threads index this array in GetObjectLock, so it grows inside the section. Growing
        // moves only the owning pointers; the locks stay at their addresses, and a thread waiting
        // on one is not disturbed.
        SectionLock lock(*FLockSection);
        FObjectLocks.resize(static_cast<size_t>(capacity));
      }
      FObjectCapacity = capacity;
    }
    // Raised only after both arrays have grown: GetObjectLock takes a handle below FNumObjects as
    // proof that its slot exists.
    SectionLock lock(*FLockSection);
    FNumObjects = numObjects;
  }
  FObjects[static_cast<size_t>(Handle)] = Value;
}

TCVLReadWriteLock* TCVLHandleObjects::GetObjectLock(int32_t Handle, bool Create) {
  SectionLock lock(*FLockSection);
  if (Handle >= FNumObjects) return nullptr;
  std::unique_ptr<TCVLReadWriteLock>& slot = FObjectLocks[static_cast<size_t>(Handle)];
  // Creating inside the section keeps two threads from making two different locks for one handle.
  if (!slot && Create) slot = std::make_unique<TCVLReadWriteLock>();
  return slot.get();
}

bool TCVLHandleObjects::LockObject(TCVLHandleObject* Value, uint32_t WaitTimeout) {
  if (!FLockableObjects || !ValidHandle(Value->GetHandle())) return false;
  // A lock stays with its handle until the registry goes, so it may be
  // entered outside the section.
  TCVLReadWriteLock* objectLock = GetObjectLock(Value->GetHandle(), true);
  // The section is already left here. Waiting inside it would block UnlockObject, which needs the
  // section to release the very lock waited for.
  return objectLock != nullptr && objectLock->EnterWrite(WaitTimeout);
}

bool TCVLHandleObjects::UnlockObject(TCVLHandleObject* Value) {
  const int32_t handle = Value->GetHandle();
  if (!FLockableObjects || !ValidHandle(handle)) return false;
  {
    SectionLock lock(*FLockSection);
    if (handle >= FNumObjects) return false;
  }
  // A slot whose lock was never created has nothing to leave, and the answer is still True.
  if (TCVLReadWriteLock* objectLock = GetObjectLock(handle, false)) objectLock->LeaveWrite();
  return true;
}

void TCVLHandleObjects::AddObject(TCVLHandleObject* Value, bool AcquireLock) {
  int32_t handle = 0;
  if (!FHandles.NextBitClear(handle)) {
    throw EGeneralException(FormatString(u"Handle objects container capacity (%s) exceeded",
                                         {IntToString(FHandles.GetBitCount())}));
  }
  // Stored before the bit is set: if growing the arrays throws, the handle stays free, and a set
  // bit always has a slot behind it.
  StoreObject(handle, Value);
  FHandles.SetBit(handle);
  Value->SetHandle(handle);
  // Even a new object can find its lock taken, since a lock outlives the object and a reused
  // handle gets the same one.
  if (AcquireLock && FLockableObjects && !LockObject(Value, 1)) {
    // Not left registered: the caller that gets the error frees the object.
    RemoveObject(Value, false);
    throw EGeneralException(FormatString(u"Cannot lock new handle object (%s)", {IntToString(handle)}));
  }
}

void TCVLHandleObjects::SetObject(TCVLHandleObject* Value) {
  const int32_t handle = Value->GetHandle();
  if (!ValidHandle(handle)) return;
  StoreObject(handle, Value);
  FHandles.SetBit(handle);
}

void TCVLHandleObjects::ClearObject(TCVLHandleObject* Value) {
  const int32_t handle = Value->GetHandle();
  if (!ValidHandle(handle)) return;
  FHandles.ClearBit(handle);
  // A valid handle may lie beyond the slots: with a maximum of 100 and only handle 3 stored,
  // handle 50 has none.
  if (handle < FNumObjects) FObjects[static_cast<size_t>(handle)] = nullptr;
}

bool TCVLHandleObjects::RemoveObject(TCVLHandleObject* Value, bool ReleaseLock) {
  const int32_t handle = Value->GetHandle();
  bool result = false;
  if (ObjectExists(handle)) {
    FHandles.ClearBit(handle);
    FObjects[static_cast<size_t>(handle)] = nullptr;
    // Must come before SetHandle(0), because UnlockObject finds the lock through the object's
    // handle.
    if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
    result = true;
  }
  Value->SetHandle(0);
  return result;
}

bool TCVLHandleObjects::ObjectExists(int32_t Handle) const noexcept {
  return ValidHandle(Handle) && FHandles.BitSet(Handle);
}

TCVLHandleObject* TCVLHandleObjects::FindObject(int32_t Handle) const noexcept {
  return ObjectExists(Handle) ? FObjects[static_cast<size_t>(Handle)] : nullptr;
}

bool TCVLHandleObjects::NextObject(int32_t& Handle, TCVLHandleObject*& HandleObject) const noexcept {
  // A negative start counts as 0. The search runs on a copy, so Handle keeps its value when
  // nothing more is found.
  int32_t next = std::max(Handle, 0);
  if (FHandles.NextBitSet(next)) {
    Handle = next;
    HandleObject = FObjects[static_cast<size_t>(next)];
    return true;
  }
  HandleObject = nullptr;
  return false;
}

void TCVLHandleObjects::FreeObjects() noexcept {
  // Makes RemoveObject skip the unlock when a destructor calls it during the loop.
  FFreeing = true;
  int32_t handle = 0;
  while (FHandles.NextBitSet(handle)) {
    TCVLHandleObject* object = FObjects[static_cast<size_t>(handle)];
    FHandles.ClearBit(handle);
    FObjects[static_cast<size_t>(handle)] = nullptr;
    delete object;
  }
  FFreeing = false;
}

}  // namespace cvl
