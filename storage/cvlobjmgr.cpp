// The configuration-file manager: opening (creating a missing file), the
// read and change brackets, and the recovery of a damaged file.
#include "storage/cvlobjmgr.h"

#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvllockmgr.h"

namespace cvl {
namespace {

using LT = TCVLObjectLockType;

constexpr int32_t kBodyBlockSize = 65536;

}  // namespace

TCVLConfigObjectManager::TCVLConfigObjectManager(TCVLManagedRoot* configObjectToManage,
                                                 TCVLLockManager* lockManagerToUse,
                                                 TCVLFileManager* fileManagerToUse)
    : FConfigObject(configObjectToManage),
      FLockManager(lockManagerToUse),
      FFileManager(fileManagerToUse),
      FHeaderStream(configObjectToManage->GetRootCharacterSet()),
      FConfigObjectStream(configObjectToManage->GetRootCharacterSet()) {
  FConfigObjectStream.SetBlockSize(kBodyBlockSize);
}

TCVLConfigObjectManager::~TCVLConfigObjectManager() = default;

std::u16string TCVLConfigObjectManager::GetFullFileName() {
  return FFileName;
}

std::u16string TCVLConfigObjectManager::GetFullBackupCopyFileName() {
  return FBackupCopyFileName;
}

std::u16string TCVLConfigObjectManager::GetTemporaryFileName() {
  return GetFullFileName() + std::u16string(kTemporaryExtension);
}

void TCVLConfigObjectManager::ValidateError(std::u16string_view message) {
  throw ECVLException(
      100, FormatString(u"There is an error in the metadata for the %s %s (%s)",
                        {FConfigObject->GetLockTypeName(), FConfigObject->GetLockName(), message}));
}

void TCVLConfigObjectManager::UpdateError() {
  throw ECVLException(101, FormatString(u"There was an error updating the %s %s (%s)",
                                        {FConfigObject->GetLockTypeName(), FConfigObject->GetLockName(),
                                         u"The file is read-only"}));
}

void TCVLConfigObjectManager::DamagedError(std::u16string_view message) {
  FDamaged = true;
  ValidateError(message);
  RaiserReturnedError();
}

void TCVLConfigObjectManager::ConfigObjectCreated() {}

void TCVLConfigObjectManager::ConfigObjectUpdating() {}

void TCVLConfigObjectManager::Warning(const std::u16string& message) {
  if (FOnWarning) FOnWarning(message);
}

void TCVLConfigObjectManager::Initialize() {
  FSignatureDigest.Assign(GetMasterSignatureDigest());
  FCharacterSet = FConfigObject->GetRootCharacterSet();
  FPasswordDigest.Assign(GetMasterPasswordDigest());
  FEncrypted = GetMasterEncrypted();
  FHeaderStream.SetSize(kHeaderSize);
}

// ---- Open and close -------------------------------------------------------------------

void TCVLConfigObjectManager::Open() {
  if (!FOpened) {
    InternalOpen();
    FOpened = true;
  } else {
    BeginRead();
    EndRead();
  }
}

void TCVLConfigObjectManager::Close() {
  if (!FOpened) return;
  InternalClose();
  FOpened = false;
}

void TCVLConfigObjectManager::InternalClose() {
  // The file is opened afresh for every read and write: nothing is held.
}

std::unique_ptr<TCVLFileStream> TCVLConfigObjectManager::OpenConfigFile() {
  return FFileManager->OpenFile(GetFullFileName(), TCVLFileOptions{TCVLFileOption::foLockable});
}

void TCVLConfigObjectManager::InternalOpen() {
  if (FConfigObject->GetTemporary()) return;
  try {
    const std::u16string name = GetFullFileName();
    const TCVLFileOptions options{TCVLFileOption::foLockable};
    if (FFileManager->FileExists(name, options)) {
      OpenExisting();
      return;
    }
    bool created = false;
    FLockManager->LockObject(*FConfigObject, LT::ltTransaction);
    {
      TCVLScopeExit unlockTransactionOnExit(
          [&] { FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction); });
      if (!FFileManager->FileExists(name, options)) {
        FLockManager->LockObject(*FConfigObject, LT::ltWrite);
        {
          TCVLScopeExit unlockWriteOnExit([&] { FLockManager->UnlockObject(*FConfigObject, LT::ltWrite); });
          WriteFile();
        }
        created = true;
      } else {
        OpenExisting();
      }
    }
    if (created) ConfigObjectCreated();
  } catch (...) {
    FUpdateCounter = 0;
    throw;
  }
}

void TCVLConfigObjectManager::OpenExisting() {
  {
    std::unique_ptr<TCVLFileStream> stream = OpenConfigFile();
    if (!FConfigObject->GetReadOnly())
      FConfigObject->SetReadOnly(stream->GetOptions().Contains(TCVLFileOption::foReadOnly));
  }
  FDamaged = false;
  try {
    BeginRead();
    EndRead();
    return;
  } catch (const Exception&) {
    if (!FDamaged) throw;
  }
  RecoverDamagedFile();
}

void TCVLConfigObjectManager::RecoverDamagedFile() {
  FLockManager->LockObject(*FConfigObject, LT::ltTransaction);
  TCVLScopeExit unlockTransactionOnExit(
      [&] { FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction); });
  FLockManager->LockObject(*FConfigObject, LT::ltWrite);
  TCVLScopeExit unlockWriteOnExit([&] { FLockManager->UnlockObject(*FConfigObject, LT::ltWrite); });
  // Another session may have repaired it meanwhile.
  FDamaged = false;
  try {
    CheckForChanges();
  } catch (const Exception&) {
    const std::u16string backup = GetFullBackupCopyFileName();
    if (!FDamaged || FFileManager->GetVirtualOnlyValue() || backup.empty() ||
        !FFileManager->FileExists(backup, TCVLFileOptions())) {
      throw;
    }
    RestoreBackupCopy();
    Warning(FormatString(u"The file %s was damaged and has been restored from its backup copy %s",
                         {GetFullFileName(), backup}));
    FUpdateCounter = 0;
    CheckForChanges();
  }
}

// ---- The read bracket ----------------------------------------------------------------------

bool TCVLConfigObjectManager::CheckForChanges() {
  if (FConfigObject->GetTemporary()) return false;
  const int32_t counter = FUpdateCounter;
  const int32_t size = FConfigObjectSize;
  try {
    std::unique_ptr<TCVLFileStream> stream = OpenConfigFile();
    ReadHeader(*stream);
    if (FUpdateCounter == counter) return false;
    ReadConfigObject(*stream);
    return true;
  } catch (...) {
    // What was loaded before stays the version this manager knows.
    FUpdateCounter = counter;
    FConfigObjectSize = size;
    throw;
  }
}

void TCVLConfigObjectManager::BeginRead() {
  if (FUpdating) return;
  const bool locked = FLockManager->LockObject(*FConfigObject, LT::ltRead);
  ++FReadLockCounter;
  if (locked || FConfigObjectSize == 0) {
    try {
      CheckForChanges();
    } catch (...) {
      --FReadLockCounter;
      if (locked) FLockManager->UnlockObject(*FConfigObject, LT::ltRead);
      throw;
    }
  }
  FConfigObject->SetRootModified(false);
}

void TCVLConfigObjectManager::EndRead() {
  if (FUpdating || FReadLockCounter <= 0) return;
  if (--FReadLockCounter == 0) FLockManager->UnlockObject(*FConfigObject, LT::ltRead);
}

// ---- The change bracket -----------------------------------------------------------------------

void TCVLConfigObjectManager::BeginUpdate() {
  if (FConfigObject->GetReadOnly()) UpdateError();
  if (FUpdating) return;
  FLockManager->LockObject(*FConfigObject, LT::ltTransaction);
  try {
    CheckForChanges();
  } catch (...) {
    FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction);
    throw;
  }
  FConfigObject->SetRootModified(false);
  FUpdating = true;
  ConfigObjectUpdating();
}

void TCVLConfigObjectManager::EndUpdate() {
  if (!FUpdating) return;
  if (FConfigObject->GetRootModified() && !FConfigObject->GetTemporary()) {
    FLockManager->LockObject(*FConfigObject, LT::ltWrite);
    try {
      CreateBackupCopy();
      WriteFile();
    } catch (...) {
      // Saving the root cleared its mark, but the file never took it:
      // CancelUpdate must still reload it.
      FConfigObject->SetRootModified(true);
      FLockManager->UnlockObject(*FConfigObject, LT::ltWrite);
      throw;
    }
    FLockManager->UnlockObject(*FConfigObject, LT::ltWrite);
  }
  FConfigObject->ResetRoot();
  FUpdating = false;
  FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction);
}

void TCVLConfigObjectManager::CancelUpdate() {
  if (!FUpdating) return;
  TCVLScopeExit unlockTransactionOnExit([&] {
    FUpdating = false;
    FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction);
  });
  if (FConfigObject->GetRootModified() && !FConfigObject->GetTemporary()) {
    ReloadAll();
  } else {
    FConfigObject->ResetRoot();
  }
}

void TCVLConfigObjectManager::ReloadAll() {
  const int32_t counter = FUpdateCounter;
  const int32_t size = FConfigObjectSize;
  try {
    std::unique_ptr<TCVLFileStream> stream = OpenConfigFile();
    ReadHeader(*stream);
    ReadConfigObject(*stream);
  } catch (...) {
    FUpdateCounter = counter;
    FConfigObjectSize = size;
    throw;
  }
}

}  // namespace cvl
