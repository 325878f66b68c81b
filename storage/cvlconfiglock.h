// A lockable configuration object (config/cvllockable.h) as the lock-file
// manager sees it (storage/cvlobjectlock.h): the object's regions, waits, lock
// state and lock errors, passed through unchanged. The two lock-type
// enumerations share their values.
#pragma once

#include <cstdint>
#include <string>

#include "config/cvllockable.h"
#include "storage/cvlobjectlock.h"

namespace cvl {

/// The lock-file manager's view of a lockable configuration object.
class TCVLConfigObjectLock : public TCVLLockableObject {
 public:
  explicit TCVLConfigObjectLock(TCVLLockableConfigObject& object) : FObject(object) {}

  TCVLLockableConfigObject& GetObject() const noexcept { return FObject; }

  std::u16string GetLockTypeName() const override;
  std::u16string GetLockName() const override;
  int64_t GetLockSpaceOffset(TCVLObjectLockType lockType) const override;
  int64_t GetLockSpaceRange(TCVLObjectLockType lockType) const override;
  int32_t GetLockIndex(TCVLObjectLockType lockType) const override;
  int32_t GetLockTimeout(TCVLObjectLockType lockType) const override;
  bool GetReadOnly() const override;
  void SetReadOnly(bool value) override;
  bool GetTemporary() const override;
  bool GetTemporaryForSession() const override;
  TCVLObjectLockStates GetLockState() const override;
  void Lock(TCVLObjectLockType lockType) override;
  void Unlock(TCVLObjectLockType lockType) override;
  int32_t GetTransactionLockCount() const override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  [[noreturn]] void LockError(TCVLObjectLockType lockType) const override;
  [[noreturn]] void UnlockError(TCVLObjectLockType lockType) const override;

 private:
  TCVLLockableConfigObject& FObject;
};

}  // namespace cvl
