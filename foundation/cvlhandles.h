// The handle registry: hands out handle numbers to handle objects, keeps the
// objects under them, finds and iterates them, and frees them all at the end.
// A registry created with lockable objects also gives each handle a
// reader/writer lock of its own, taken for writing, on which other threads
// wait (the engine's lock on a session manager is one).
//
// Handles run from 1 to the maximum size; the lowest free handle is given
// first. The registry owns the objects registered in it: FreeObjects and the
// destructor free them.
//
// Thread-safety: the owner serialises registering, removing, looking up and
// iterating. LockObject and UnlockObject may be called from any thread; the
// creation and lookup of the per-handle locks is guarded by the registry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLCriticalSection;
class TCVLReadWriteLock;

/// A registry of handle objects under the handles 1 to MaximumSize.
class TCVLHandleObjects : public TCVLBaseObject {
 public:
  TCVLHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable);
  /// Frees every registered object, then the per-handle locks.
  ~TCVLHandleObjects() override;

  /// Takes the lock of the object's handle for writing within WaitTimeout ms
  /// (kCVLInfinite: forever). False when objects are not lockable, the
  /// object's handle has no slot, or the time ran out.
  bool LockObject(TCVLHandleObject* Value, uint32_t WaitTimeout);
  /// Releases the lock of the object's handle; False when objects are not
  /// lockable or the handle has no slot.
  bool UnlockObject(TCVLHandleObject* Value);
  /// Registers the object under the lowest free handle and sets its Handle;
  /// with AcquireLock (and lockable objects) also takes its lock, waiting
  /// 1 ms. Raises EGeneralException when no handle is free, or when the lock
  /// is not had (the object is then unregistered again).
  void AddObject(TCVLHandleObject* Value, bool AcquireLock);
  /// Registers the object under the handle it already carries, replacing
  /// whatever that handle held; nothing for an invalid handle.
  void SetObject(TCVLHandleObject* Value);
  /// Frees the object's handle without freeing the object, which keeps its
  /// Handle; nothing for an invalid handle.
  void ClearObject(TCVLHandleObject* Value);
  /// Unregisters the object when its handle is in use, releasing its lock on
  /// request (not while FreeObjects runs); True when it was registered. The
  /// object's Handle becomes 0 in every case.
  bool RemoveObject(TCVLHandleObject* Value, bool ReleaseLock);

  /// Whether Handle is valid and in use.
  bool ObjectExists(int32_t Handle) const noexcept;
  /// The object under Handle; null when the handle is not valid or not in use.
  TCVLHandleObject* FindObject(int32_t Handle) const noexcept;
  /// The next handle in use after Handle and its object (iteration starts at
  /// 0); at the end HandleObject becomes null and the result is False.
  bool NextObject(int32_t& Handle, TCVLHandleObject*& HandleObject) const noexcept;
  /// Frees every registered object; each handle is freed before its object is
  /// destroyed, so an object that removes itself finds itself gone.
  void FreeObjects() noexcept;

  /// One more than the highest handle ever registered.
  int32_t GetNumObjects() const noexcept { return FNumObjects; }

 private:
  bool ValidHandle(int32_t Handle) const noexcept;
  /// Puts Value into the slot of Handle, growing the arrays when needed.
  void StoreObject(int32_t Handle, TCVLHandleObject* Value);
  /// The lock of Handle, created on first use; null when the handle has no slot.
  TCVLReadWriteLock* GetObjectLock(int32_t Handle, bool Create);

  TCVLBitmap FHandles;  // the handles in use; its bit count is the maximum size
  bool FLockableObjects;
  bool FFreeing = false;                                         // FreeObjects runs
  std::vector<TCVLHandleObject*> FObjects;                       // by handle; slot 0 unused
  std::unique_ptr<TCVLCriticalSection> FLockSection;             // guards the lock array and FNumObjects
  std::vector<std::unique_ptr<TCVLReadWriteLock>> FObjectLocks;  // by handle, when lockable
  int32_t FNumObjects = 0;
  int32_t FObjectExpandCount;  // growth step: the maximum size / 16, at least 1
  int32_t FObjectCapacity = 0;
};

/// A registry whose objects are all of the class T: FindObject and
/// NextObject answer T, so that its users need no cast to get their objects
/// back. Nothing is stored beyond what the registry stores.
template <typename T>
class TCVLHandleObjectsOf : public TCVLHandleObjects {
 public:
  using TCVLHandleObjects::NextObject;
  using TCVLHandleObjects::TCVLHandleObjects;

  T* FindObject(int32_t Handle) const noexcept {
    return static_cast<T*>(TCVLHandleObjects::FindObject(Handle));
  }
  bool NextObject(int32_t& Handle, T*& HandleObject) const noexcept {
    TCVLHandleObject* object = nullptr;
    const bool found = TCVLHandleObjects::NextObject(Handle, object);
    HandleObject = static_cast<T*>(object);
    return found;
  }
};

}  // namespace cvl
