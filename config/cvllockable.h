// Lockable configuration objects and the lock spaces of the lock files.
//
// An object that other processes may lock (the configuration root, the log,
// users, jobs, stores, modules, database definitions, the catalog, tables,
// views and routines) holds no operating-system lock itself: it answers,
// for each lock type, where its lock lies in a lock file (offset and range
// in bytes), which lock index the lock manager uses and how long to wait,
// and it records which locks this session holds on it. A shared or read
// lock takes the single byte at the offset plus the session's slot minus 1;
// an exclusive, write or transaction lock takes the whole range. Offset 0,
// range 0 and index -1 mean the object has no lock of that type.
//
// The lock-space functions below describe both lock files in one place;
// each lockable class answers its rows through them. The lockable object
// also carries the free-text Attributes that users, roles, jobs and
// privileged objects save and show in their SQL.
//
// Thread-safety: none (the object belongs to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigobj.h"
#include "foundation/cvlset.h"

namespace cvl {

/// A kind of lock.
enum class TCVLLockType : uint8_t {
  ltNone = 0,
  ltShared = 1,
  ltExclusive = 2,
  ltRead = 3,
  ltWrite = 4,
  ltTransaction = 5
};

/// A lock held by the session, bit n of the lock state.
enum class TCVLLockState : uint8_t {
  lsSharedLocked = 0,
  lsExclusiveLocked = 1,
  lsReadLocked = 2,
  lsWriteLocked = 3,
  lsTransactionLocked = 4
};
using TCVLLockStates = TCVLSet<TCVLLockState>;

/// "none", "shared", "exclusive", "read", "write", "transaction"; empty for
/// a value outside the enumeration.
std::u16string LockTypeName(TCVLLockType LockType);

/// Where one lock lies in a lock file.
struct TCVLLockSpace {
  int32_t Offset = 0;
  int32_t Range = 0;
  int32_t Index = -1;
  bool operator==(const TCVLLockSpace&) const = default;
};

/// Lock slots of users, jobs, stores, tables, views and routines run from 1
/// to 4096, those of modules from 1 to 1024.
inline constexpr int32_t kMaxLockSlots = 4096;
inline constexpr int32_t kMaxModuleLockSlots = 1024;

// The configuration lock file. A slot outside its range has no lock.
TCVLLockSpace ConfigRootLockSpace(TCVLLockType LockType);
TCVLLockSpace LogLockSpace(TCVLLockType LockType);
TCVLLockSpace UserLockSpace(int32_t Slot, TCVLLockType LockType);
TCVLLockSpace JobLockSpace(int32_t Slot, TCVLLockType LockType);
TCVLLockSpace StoreLockSpace(int32_t Slot, TCVLLockType LockType);
TCVLLockSpace ModuleLockSpace(int32_t Slot, TCVLLockType LockType);

// A database's lock file.
TCVLLockSpace DatabaseLockSpace(TCVLLockType LockType);
TCVLLockSpace CatalogLockSpace(TCVLLockType LockType);
/// A table or view with its slot.
TCVLLockSpace VirtualTableLockSpace(int32_t Slot, TCVLLockType LockType);
TCVLLockSpace RoutineLockSpace(int32_t Slot, TCVLLockType LockType);

/// A configuration object that is locked through a lock file.
class TCVLLockableConfigObject : public TCVLConfigObject {
 public:
  explicit TCVLLockableConfigObject(TCVLConfigRoot* OwnerConfig);

  /// Whether Attributes is saved and shown (false in the base).
  virtual bool GetUseAttributes() const;
  /// The lock space of the type; the base has none (0, 0, -1).
  virtual int32_t GetLockSpaceOffset(TCVLLockType LockType) const;
  virtual int32_t GetLockSpaceRange(TCVLLockType LockType) const;
  virtual int32_t GetLockIndex(TCVLLockType LockType) const;
  /// Milliseconds: 1000 for shared and exclusive, 90,000 for read, write and
  /// transaction, 0 for none.
  virtual int32_t GetLockTimeout(TCVLLockType LockType) const;
  /// Records a lock taken (nothing for ltNone).
  virtual void Lock(TCVLLockType LockType);
  /// Records a lock released.
  virtual void Unlock(TCVLLockType LockType);
  /// Error 300: the lock could not be taken in time.
  [[noreturn]] virtual void LockError(TCVLLockType LockType) const;
  /// Error 301: the lock could not be released.
  [[noreturn]] virtual void UnlockError(TCVLLockType LockType) const;
  virtual void IncTransactionLockCount();
  /// Subtracts 1 while the count is above 0.
  virtual void DecTransactionLockCount();

  /// Adds the attributes' size.
  int32_t GetMemorySize() override;
  /// Also copies Attributes from a lockable source.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// Also compares Attributes ignoring case with a lockable object.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  /// The base record, then Attributes when used and not CRCOnly.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// The base record, then Attributes when used and the body is 2.04 or
  /// later.
  void Load(TCVLMemoryStream& Stream) override;

  const std::u16string& GetAttributes() const noexcept { return FAttributes; }
  /// A different text is stored and marks the object modified.
  void SetAttributes(const std::u16string& Value);
  TCVLLockStates GetLockState() const noexcept { return FLockState; }
  int32_t GetTransactionLockCount() const noexcept { return FTransactionLockCount; }
  /// Counts the locks released: a lock held when the count was read is
  /// held still, never let go in between, while the count is the same.
  uint32_t GetUnlockCount() const noexcept { return FUnlockCount; }

 protected:
  /// The "DESCRIPTION" and "ATTRIBUTES" lines of generated SQL, each led by
  /// CR LF, for the texts that are not empty.
  std::u16string DescriptionAndAttributesSQL() const;

 private:
  std::u16string FAttributes;
  TCVLLockStates FLockState;
  int32_t FTransactionLockCount = 0;
  uint32_t FUnlockCount = 0;
};

}  // namespace cvl
