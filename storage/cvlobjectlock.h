// What the lock-file manager needs of a lockable object: the region of the
// lock file that the object answers for each kind of lock, its default wait,
// the lock state it holds in this session, and its lock errors. The
// configuration root, each catalog, the log and every lockable configuration
// object (users, stores, jobs, tables …) answer through this interface; the
// values of their regions are theirs.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cvlset.h"

namespace cvl {

/// The kinds of lock that an object can be asked for.
enum class TCVLObjectLockType : int32_t {
  ltNone = 0,
  ltShared = 1,
  ltExclusive = 2,
  ltRead = 3,
  ltWrite = 4,
  ltTransaction = 5,
};

/// What a session holds on an object; a set (TCVLObjectLockStates).
enum class TCVLObjectLockState : int32_t {
  lsSharedLocked = 0,
  lsExclusiveLocked = 1,
  lsReadLocked = 2,
  lsWriteLocked = 3,
  lsTransactionLocked = 4,
};
using TCVLObjectLockStates = TCVLSet<TCVLObjectLockState>;

/// An object that takes locks in a lock file.
class TCVLLockableObject {
 public:
  virtual ~TCVLLockableObject() = default;

  /// The object's kind and name, for messages ("configuration", "log" …).
  virtual std::u16string GetLockTypeName() const = 0;
  virtual std::u16string GetLockName() const = 0;

  /// The first byte of the object's region for a kind of lock.
  virtual int64_t GetLockSpaceOffset(TCVLObjectLockType lockType) const = 0;
  /// The region's length: 4096 (one byte per session slot) for a region that
  /// takes read or shared locks, 1 for a transaction region.
  virtual int64_t GetLockSpaceRange(TCVLObjectLockType lockType) const = 0;
  /// The in-process read/write lock used instead when the file manager has
  /// exclusive access (−1: none).
  virtual int32_t GetLockIndex(TCVLObjectLockType lockType) const = 0;
  /// The default wait: centiseconds on a lock file on disk, milliseconds for
  /// the in-process locks.
  virtual int32_t GetLockTimeout(TCVLObjectLockType lockType) const = 0;

  virtual bool GetReadOnly() const = 0;
  virtual void SetReadOnly(bool value) = 0;
  virtual bool GetTemporary() const = 0;
  virtual bool GetTemporaryForSession() const = 0;

  /// The locks held in this session.
  virtual TCVLObjectLockStates GetLockState() const = 0;
  /// Records the state of a lock type taken.
  virtual void Lock(TCVLObjectLockType lockType) = 0;
  /// Clears the state of a lock type released.
  virtual void Unlock(TCVLObjectLockType lockType) = 0;
  /// The nesting of transaction locks (never below 0).
  virtual int32_t GetTransactionLockCount() const = 0;
  virtual void IncTransactionLockCount() = 0;
  virtual void DecTransactionLockCount() = 0;

  /// Raises 300 "Cannot lock the %s %s for %s access" (or the form with the
  /// object's parent).
  [[noreturn]] virtual void LockError(TCVLObjectLockType lockType) const = 0;
  /// Raises 301 "Cannot unlock the %s %s for %s access" (or the form with
  /// the object's parent).
  [[noreturn]] virtual void UnlockError(TCVLObjectLockType lockType) const = 0;
};

}  // namespace cvl
