// Jobs: stored routines that the server runs on a schedule, as far as the
// configuration root needs them for now: a named lockable object with its
// lock slot and attributes, saved and loaded with the configuration body.
// The schedule, the routine, the run user and the SQL text arrive with the
// jobs themselves, and with them the rest of the record.
//
// Record (after the lockable object's): LockSlot.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvllockable.h"

namespace cvl {

/// Jobs a configuration may hold.
inline constexpr int32_t kMaxJobs = 4096;

/// One job.
class TCVLJob : public TCVLLockableConfigObject {
 public:
  explicit TCVLJob(TCVLConfigRoot* OwnerConfig);

  std::u16string GetTypeName() const override;
  bool GetUseAttributes() const override;
  /// The job row of the configuration lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;

  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  /// A different slot marks the job modified.
  void SetLockSlot(int32_t Value);

 private:
  int32_t FLockSlot = 0;
};

/// The jobs of a configuration (at most 4096).
class TCVLJobs : public TCVLConfigObjects {
 public:
  explicit TCVLJobs(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  int32_t MaximumObjectsAllowed() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLJob* GetJob(int32_t Index) const;
};

}  // namespace cvl
