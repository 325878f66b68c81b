// The configuration-file manager: opening (creating a missing file), the
// read and change brackets, and the recovery of a damaged file.
#include "storage/cvlobjmgr.h"

#include <atomic>
#include <cstring>

#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlfilesystem.h"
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
  FDamagedVersion = FReadVersion;
  FDamage = message;
  ValidateError(message);
  RaiserReturnedError();
}

void TCVLConfigObjectManager::CheckMissingFile() {}

void TCVLConfigObjectManager::ConfigObjectCreated() {}

void TCVLConfigObjectManager::ConfigObjectUpdating() {}

void TCVLConfigObjectManager::CheckUpdateAllowed() {}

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
  ReleaseKeptFile();
  FChangeSignal.reset();
  FChangeSignalTried = false;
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
  TCVLScopeExit resetCounterOnFailure([&] { FUpdateCounter = 0; });
  const std::u16string name = GetFullFileName();
  const TCVLFileOptions options{TCVLFileOption::foLockable};
  if (FFileManager->FileExists(name, options)) {
    OpenExisting();
    resetCounterOnFailure.Release();
    return;
  }
  bool created = false;
  FLockManager->LockObject(*FConfigObject, LT::ltTransaction);
  {
    TCVLScopeExit unlockTransactionOnExit(
        [&] { FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction); });
    if (!FFileManager->FileExists(name, options)) {
      CheckMissingFile();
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
  resetCounterOnFailure.Release();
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

namespace {

std::u16string VersionText(int32_t version) {
  return version > 0 ? IntToString(version) : std::u16string(u"unknown");
}

}  // namespace

// The backup copy holds the version before the last rewrite, or the same
// version when a rewrite failed: only then does it stand for the damaged
// file. An older copy would silently take back the last change (a table
// created last would vanish while its files stay), so the file is then left
// for the user to look at, and the open is refused.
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
    return;
  } catch (const Exception&) {
    if (!FDamaged || FFileManager->GetVirtualOnlyValue()) throw;
  }
  const std::u16string file = GetFullFileName();
  const std::u16string backup = GetFullBackupCopyFileName();
  const std::u16string damage = FDamage;
  const int32_t fileVersion = FDamagedVersion;
  if (backup.empty() || !FFileManager->FileExists(backup, TCVLFileOptions())) {
    const std::u16string text = FormatString(
        u"The file %s is damaged (%s) and has no backup copy; it is left as it is", {file, damage});
    Warning(text);
    ValidateError(text);
  }
  const int32_t backupVersion = BackupCopyVersion();
  if (fileVersion <= 0 || backupVersion != fileVersion) {
    const std::u16string text = FormatString(
        u"The file %s is damaged (%s) and is left as it is: its backup copy %s holds version %s, the file "
        u"version %s",
        {file, damage, backup, VersionText(backupVersion), VersionText(fileVersion)});
    Warning(text);
    ValidateError(text);
  }
  RestoreBackupCopy();
  Warning(FormatString(
      u"The file %s was damaged (%s) and has been restored from its backup copy %s, which holds the same "
      u"version %s",
      {file, damage, backup, VersionText(backupVersion)}));
  FUpdateCounter = 0;
  CheckForChanges();
}

int32_t TCVLConfigObjectManager::BackupCopyVersion() {
  const int32_t counter = FUpdateCounter;
  const int32_t size = FConfigObjectSize;
  const bool damaged = FDamaged;
  TCVLScopeExit restoreStateOnExit([&] {
    FUpdateCounter = counter;
    FConfigObjectSize = size;
    FDamaged = damaged;
  });
  ReleaseKeptFile();
  try {
    std::unique_ptr<TCVLFileStream> stream =
        FFileManager->OpenFile(GetFullBackupCopyFileName(), TCVLFileOptions{TCVLFileOption::foLockable});
    ReadHeader(*stream);
    return FUpdateCounter;
  } catch (const Exception&) {
    return 0;
  }
}

// ---- The read bracket ----------------------------------------------------------------------

bool TCVLConfigObjectManager::KeepsFileBetweenChecks() const {
  return !FFileManager->GetVirtualOnlyValue() && !FFileManager->GetExclusiveFileAccessValue();
}

bool TCVLConfigObjectManager::KeptFileUnchanged() {
  if (FKeptFile == nullptr || FKeptFile->GetFileName() != GetFullFileName()) return false;
  if (ChangeSignalCurrent()) return true;
  const uint64_t signal = ReadChangeSignal();
  if (!FKeptFile->GetUnchangedAtName()) return false;
  NoteChangeSignal(signal);
  return true;
}

// ---- The change signal ------------------------------------------------------------------------

namespace {

constexpr int64_t kChangeSignalBytes = 8;
// How long an unchanged signal stands for a look at the name: a file put in
// place by a writer that gives no signal is seen within it.
constexpr uint32_t kChangeSignalTrust = 1000;

}  // namespace

uint64_t* TCVLConfigObjectManager::ChangeSignal() {
  if (!FChangeSignalTried) {
    FChangeSignalTried = true;
    TCVLFileStream* lockFile = FLockManager != nullptr ? FLockManager->GetFileStream() : nullptr;
    TCVLFile* file = lockFile != nullptr ? lockFile->GetFileObject() : nullptr;
    if (file != nullptr && KeepsFileBetweenChecks()) FChangeSignal = file->MapShared(kChangeSignalBytes);
  }
  return FChangeSignal != nullptr ? static_cast<uint64_t*>(FChangeSignal->GetAddress()) : nullptr;
}

uint64_t TCVLConfigObjectManager::ReadChangeSignal() {
  uint64_t* word = ChangeSignal();
  return word != nullptr ? std::atomic_ref<uint64_t>(*word).load(std::memory_order_acquire) : 1;
}

void TCVLConfigObjectManager::NoteChangeSignal(uint64_t Signal) {
  FSignalNoted = (Signal & 1) == 0;
  FNotedSignal = Signal;
  FNotedSignalTicks = Environment().GetCoarseTickCount();
}

bool TCVLConfigObjectManager::ChangeSignalCurrent() {
  if (!FSignalNoted) return false;
  if (TCVLEnvironment::CalcElapsedTime(FNotedSignalTicks, Environment().GetCoarseTickCount()) >=
      kChangeSignalTrust)
    return false;
  return ReadChangeSignal() == FNotedSignal;
}

// Writers hold the root's write lock: one at a time. A writer that died
// with the signal odd leaves it odd; the next makes it odd anew, then even.
void TCVLConfigObjectManager::PutFileInPlace(const std::u16string& temporaryName, TCVLFileOptions options) {
  uint64_t* word = ChangeSignal();
  if (word != nullptr) {
    std::atomic_ref<uint64_t> signal(*word);
    signal.store((signal.load(std::memory_order_relaxed) + 1) | 1, std::memory_order_seq_cst);
  }
  TCVLScopeExit signalEven([&] {
    if (word != nullptr) {
      std::atomic_ref<uint64_t> signal(*word);
      signal.store(signal.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
  });
  FFileManager->ReplaceFile(temporaryName, GetFullFileName(), options);
}

bool TCVLConfigObjectManager::KeptVersionCurrent() {
  if (!KeptFileUnchanged()) return false;
  const int32_t counter = FUpdateCounter;
  const int32_t size = FConfigObjectSize;
  TCVLScopeExit restoreVersion([&] {
    FUpdateCounter = counter;
    FConfigObjectSize = size;
  });
  // The same bytes, checked against the engine as a read of them would be.
  LoadKeptHeader();
  if (FUpdateCounter != counter) return false;
  restoreVersion.Release();
  return true;
}

void TCVLConfigObjectManager::ReleaseKeptFile() noexcept {
  FKeptStream.reset();
  FKeptFile.reset();
  FKeptClearValid = false;
  FSignalNoted = false;
}

bool TCVLConfigObjectManager::CheckForChanges() {
  if (FConfigObject->GetTemporary()) return false;
  const int32_t counter = FUpdateCounter;
  const int32_t size = FConfigObjectSize;
  // On failure what was loaded before stays the version this manager knows.
  TCVLScopeExit restoreVersionOnFailure([&] {
    FUpdateCounter = counter;
    FConfigObjectSize = size;
  });
  if (KeptVersionCurrent()) {
    restoreVersionOnFailure.Release();
    return false;
  }
  ReleaseKeptFile();
  // Read before the name is looked at by the open.
  const uint64_t signal = ReadChangeSignal();
  // Declared first, so that the stream goes before the file object.
  std::unique_ptr<TCVLFile> file;
  std::unique_ptr<TCVLFileStream> stream;
  if (KeepsFileBetweenChecks()) {
    file = FFileManager->CreateFileObject(GetFullFileName(), TCVLFileOptions{TCVLFileOption::foLockable});
    stream = file->Open();
  } else {
    stream = OpenConfigFile();
  }
  ReadHeader(*stream);
  const bool changed = FUpdateCounter != counter;
  if (changed) ReadConfigObject(*stream);
  restoreVersionOnFailure.Release();
  if (file != nullptr) {
    FKeptFile = std::move(file);
    FKeptStream = std::move(stream);
    NoteChangeSignal(signal);
  }
  return changed;
}

void TCVLConfigObjectManager::BeginRead() {
  if (FUpdating) return;
  const bool locked = FLockManager->LockObject(*FConfigObject, LT::ltRead);
  ++FReadLockCounter;
  if (locked || FConfigObjectSize == 0) {
    TCVLScopeExit endReadOnFailure([&] {
      --FReadLockCounter;
      if (locked) FLockManager->UnlockObject(*FConfigObject, LT::ltRead);
    });
    CheckForChanges();
    endReadOnFailure.Release();
  }
  FConfigObject->SetRootModified(false);
}

void TCVLConfigObjectManager::EndRead() {
  if (FUpdating || FReadLockCounter <= 0) return;
  if (--FReadLockCounter == 0) FLockManager->UnlockObject(*FConfigObject, LT::ltRead);
}

void TCVLConfigObjectManager::Refresh() {
  if (FUpdating) return;
  // Where a read bracket would take the read lock and check the file (the
  // root neither read-only nor locked by this session), the check needs no
  // lock while the name reaches the file read last: a writer that has not
  // yet put its file in place has changed nothing a reader can see.
  if (!FConfigObject->GetReadOnly() && FConfigObject->GetLockState().Empty() && KeptVersionCurrent()) {
    FConfigObject->SetRootModified(false);
    return;
  }
  BeginRead();
  EndRead();
}

// ---- The change bracket -----------------------------------------------------------------------

void TCVLConfigObjectManager::BeginUpdate() {
  if (FConfigObject->GetReadOnly()) UpdateError();
  if (FUpdating) return;
  FLockManager->LockObject(*FConfigObject, LT::ltTransaction);
  TCVLScopeExit unlockOnFailure([&] { FLockManager->UnlockObject(*FConfigObject, LT::ltTransaction); });
  CheckForChanges();
  CheckUpdateAllowed();
  unlockOnFailure.Release();
  FConfigObject->SetRootModified(false);
  FUpdating = true;
  ConfigObjectUpdating();
}

void TCVLConfigObjectManager::EndUpdate() {
  if (!FUpdating) return;
  if (FConfigObject->GetRootModified() && !FConfigObject->GetTemporary()) {
    FLockManager->LockObject(*FConfigObject, LT::ltWrite);
    TCVLScopeExit unlockWriteOnExit([&] { FLockManager->UnlockObject(*FConfigObject, LT::ltWrite); });
    // Saving the root clears its mark; when the file never took it,
    // CancelUpdate must still reload it.
    TCVLScopeExit markModifiedOnFailure([&] { FConfigObject->SetRootModified(true); });
    CreateBackupCopy();
    WriteFile();
    markModifiedOnFailure.Release();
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
  TCVLScopeExit restoreVersionOnFailure([&] {
    FUpdateCounter = counter;
    FConfigObjectSize = size;
  });
  ReleaseKeptFile();
  std::unique_ptr<TCVLFileStream> stream = OpenConfigFile();
  ReadHeader(*stream);
  ReadConfigObject(*stream);
  restoreVersionOnFailure.Release();
}

}  // namespace cvl
