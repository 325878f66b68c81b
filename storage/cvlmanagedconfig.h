// A configuration or catalog root (config/) as the configuration-file
// manager keeps it (storage/cvlobjmgr.h): its body, modified flag,
// validation and reset, and its locks, passed through unchanged. The root
// object must also be the root of its objects (TCVLConfig, TCVLCatalog),
// whose character set the body is written in.
#pragma once

#include <cstdint>
#include <string>

#include "config/cvllockable.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvlobjmgr.h"

namespace cvl {

/// The file manager's view of a configuration or catalog root.
class TCVLManagedConfigRoot : public TCVLManagedRoot {
 public:
  /// Root is the root object; Services its root interface (the same
  /// object).
  TCVLManagedConfigRoot(TCVLLockableConfigObject& Root, TCVLConfigRoot& Services)
      : FRoot(Root), FServices(Services), FLock(Root) {}

  TCVLLockableConfigObject& GetRoot() const noexcept { return FRoot; }

  int32_t GetRootCharacterSet() const override;
  bool GetRootModified() const override;
  void SetRootModified(bool value) override;
  /// The root's full body.
  void SaveRoot(TCVLMemoryStream& stream) override;
  void LoadRoot(TCVLMemoryStream& stream) override;
  void ValidateRoot() override;
  void SetRootLoaded() override;
  /// The root's Reset (dropping references and compiled state).
  void ResetRoot() override;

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
  TCVLLockableConfigObject& FRoot;
  TCVLConfigRoot& FServices;
  TCVLConfigObjectLock FLock;
};

}  // namespace cvl
