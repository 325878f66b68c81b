// The lock-file manager: sessions of every process coordinate their access
// to the configuration and to each database through a lock file that holds
// no data, only byte-range locks. Each session owns one slot byte (slot s is
// the byte at s − 1, s from 1 to 4096); each lockable object owns regions of
// the file (cvlobjectlock.h). A shared or read lock is the byte of the
// session's slot inside the object's region; an exclusive, write or
// transaction lock is the whole region. A process that ends loses its locks,
// so the slots and object locks of a dead process free themselves.
//
// When the file manager has exclusive access (memory files, buffered files)
// nothing is locked on disk: the same protocol runs on the file object's
// session count and in-process read/write locks, whose waits count
// milliseconds. Byte ranges on disk are retried until the wait, in
// centiseconds of the environment's monotonic clock, runs out; retries sleep
// 1 ms at first, doubling up to 10 ms.
//
// Descendants (the configuration's and each database's lock file) supply the
// full file name, where the session's slot and checked state are kept, and
// the number of in-process read/write locks. A descendant closes the manager
// in its own destructor (the base's destructor cannot reach its overrides).
//
// Thread-safety: none of its own; a manager belongs to one session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlobjectlock.h"

namespace cvl {

class TCVLEnvironment;

/// A lock file and the locking protocol on it.
class TCVLLockManager : public TCVLBaseObject {
 public:
  /// The session slots of a lock file.
  static constexpr int32_t kMaxSessionSlots = 4096;

  /// configObjectToManage: the configuration root or catalog whose lock file
  /// this is. environment: the clock of the waits (null: the process's).
  TCVLLockManager(TCVLLockableObject* configObjectToManage, TCVLFileManager* fileManagerToUse,
                  TCVLEnvironment* environment = nullptr);
  ~TCVLLockManager() override;

  TCVLLockableObject* GetConfigObject() const noexcept { return FConfigObject; }
  TCVLFileManager* GetFileManager() const noexcept { return FFileManager; }
  /// The clock of the waits.
  TCVLEnvironment& GetEnvironment() const noexcept { return *FEnvironment; }
  const std::u16string& GetFileName() const noexcept { return FFileName; }
  /// Changes the name only while the manager is closed (ignored otherwise).
  void SetFileName(std::u16string_view value);
  bool GetOpened() const noexcept { return FOpened; }
  /// The open lock file; null while closed, for a temporary object, or when
  /// the file could not be created.
  TCVLFileStream* GetFileStream() const noexcept { return FFileStream.get(); }

  void Open();
  void Close();
  /// Closes and deletes the lock file (under its hidden name); errors of the
  /// delete are ignored. Nothing for a temporary object.
  void Drop();

  /// Takes a lock of lockType on object: true when one was taken now, false
  /// when none was needed (the skip rules); raises the object's lock error
  /// (300) when it cannot be had. lockTimeout −1: the object's default.
  bool LockObject(TCVLLockableObject& objectToLock, TCVLObjectLockType lockType, int32_t lockTimeout = -1);
  /// Releases a lock taken by LockObject; raises the object's unlock error
  /// (301) when the release fails.
  void UnlockObject(TCVLLockableObject& objectToUnlock, TCVLObjectLockType unlockType);

  /// Locks or unlocks the byte of a session slot; true without doing
  /// anything when the configuration object is read-only or temporary or no
  /// file is open.
  bool SessionLock(int32_t slot);
  bool SessionUnlock(int32_t slot);
  /// Whether the locks that LockObject records on object are taken in the
  /// lock file, so that other sessions keep to them: not under the skip
  /// rules (read-only or temporary objects) nor without an open file.
  bool TakesLocks(const TCVLLockableObject& object) const {
    return !ObjectSkipped(object) && FFileStream != nullptr;
  }

  // ---- Virtual operations ----------------------------------------------------

  virtual std::u16string GetFullFileName() = 0;
  virtual int32_t GetSessionLockSlot() = 0;
  virtual void SetSessionLockSlot(int32_t value) = 0;
  virtual bool GetSessionChecked() = 0;
  virtual void SetSessionChecked(bool value) = 0;
  virtual int32_t GetTotalLockIndexes() = 0;
  /// Takes the first slot whose byte can be locked and records it; all 4096
  /// held raises the configuration object's lock error for shared access.
  virtual void FindSessionLockSlot();
  virtual void ReleaseSessionLockSlot();
  /// Exclusive access: counts the session in and marks it checked.
  virtual void FindSession();
  virtual void ReleaseSession();
  /// Takes the session's place: its slot again (another one when the slot
  /// was taken meanwhile), or the first free slot, or the session count.
  virtual void SetupSession();
  virtual void ResetSession();
  virtual void InternalOpen();
  virtual void InternalClose();
  /// The byte of the session's slot in the object's region (exclusive
  /// access: the in-process lock for reading); whether it was had in time.
  virtual bool ReadLock(TCVLLockableObject& object, TCVLObjectLockType lockType, int32_t timeout);
  virtual bool ReadUnlock(TCVLLockableObject& object, TCVLObjectLockType lockType);
  /// The object's whole region (exclusive access: the in-process lock for
  /// writing); whether it was had in time.
  virtual bool WriteLock(TCVLLockableObject& object, TCVLObjectLockType lockType, int32_t timeout);
  virtual bool WriteUnlock(TCVLLockableObject& object, TCVLObjectLockType lockType);

 protected:
  bool ExclusiveAccess() const { return FFileManager->GetExclusiveFileAccessValue(); }
  /// Whether locks are skipped: the configuration object is read-only or
  /// temporary.
  bool LocksSkipped() const;

 private:
  // Tries lock until it succeeds or the wait (centiseconds) runs out; at
  // least one try. A release by another thread of the process of the lock
  // file's range that begins at offset (the range that holds lock off) ends
  // a pause between two tries early.
  bool RetryLock(int32_t wait, int64_t offset, const std::function<bool()>& lock);
  bool ObjectSkipped(const TCVLLockableObject& object) const;
  int32_t WaitFor(const TCVLLockableObject& object, TCVLObjectLockType lockType, int32_t timeout) const;

  TCVLLockableObject* FConfigObject;
  TCVLFileManager* FFileManager;
  TCVLEnvironment* FEnvironment;
  std::u16string FFileName = u"cvl.lock";
  std::unique_ptr<TCVLFileStream> FFileStream;
  bool FOpened = false;
};

/// A lock file that keeps the session's slot and its checked state itself
/// and offers a fixed number of in-process read/write locks (the
/// configuration's and each database's lock file).
class TCVLSessionSlotLockManager : public TCVLLockManager {
 public:
  TCVLSessionSlotLockManager(TCVLLockableObject* configObjectToManage, TCVLFileManager* fileManagerToUse,
                             TCVLEnvironment* environment, int32_t totalLockIndexes)
      : TCVLLockManager(configObjectToManage, fileManagerToUse, environment),
        FTotalLockIndexes(totalLockIndexes) {}

  int32_t GetSessionLockSlot() override { return FSessionLockSlot; }
  void SetSessionLockSlot(int32_t value) override { FSessionLockSlot = value; }
  bool GetSessionChecked() override { return FSessionChecked; }
  void SetSessionChecked(bool value) override { FSessionChecked = value; }
  int32_t GetTotalLockIndexes() override { return FTotalLockIndexes; }

 private:
  int32_t FTotalLockIndexes;
  int32_t FSessionLockSlot = 0;
  bool FSessionChecked = false;
};

}  // namespace cvl
