// External modules: shared libraries registered with the engine, as far as
// the configuration root needs them for now: a named lockable object with
// its lock slot, saved and loaded with the configuration body. The path,
// the loading of the library, its entry points and the SQL text arrive
// with the modules themselves, and with them the rest of the record.
//
// Record (after the lockable object's): LockSlot.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvllockable.h"

namespace cvl {

/// Modules a configuration may hold.
inline constexpr int32_t kMaxModules = 1024;

/// One module.
class TCVLModule : public TCVLLockableConfigObject {
 public:
  explicit TCVLModule(TCVLConfigRoot* OwnerConfig);

  std::u16string GetTypeName() const override;
  /// The module row of the configuration lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;

  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  /// A different slot marks the module modified.
  void SetLockSlot(int32_t Value);

 private:
  int32_t FLockSlot = 0;
};

/// The modules of a configuration (at most 1024).
class TCVLModules : public TCVLConfigObjects {
 public:
  explicit TCVLModules(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLModule* GetModule(int32_t Index) const;
};

}  // namespace cvl
