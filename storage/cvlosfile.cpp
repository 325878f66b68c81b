// The operating-system file: one descriptor, positioned transfers, and
// byte-range locks agreed between the process table and the system.
#include <cerrno>
#include <vector>

#include "foundation/cvlutf.h"
#include "storage/cvlosfilemgr.h"
#include "storage/internal/cvltickwait.h"

namespace cvl {

TCVLOSFile::TCVLOSFile(TCVLOSFileManager* owner, std::u16string_view fileName, TCVLFileOptions options)
    : TCVLFile(owner, fileName, options), FFileSystem(owner->GetFileSystem()) {}

TCVLOSFile::~TCVLOSFile() {
  try {
    TCVLOSFile::Close(true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot pass the error on
  }
}

bool TCVLOSFile::KeepsDescriptor() const {
  return GetFileOptions().Contains(TCVLFileOption::foLockable) &&
         GetFileManager()->GetExclusiveFileAccessValue();
}

bool TCVLOSFile::UsesProcessLocks() const {
  return !GetFileManager()->GetExclusiveFileAccessValue();
}

// ---- Sizes and times ----------------------------------------------------------

int64_t TCVLOSFile::GetFileSize() {
  TCVLSectionGuard guard(GetFileSection());
  TCVLFileStatus status;
  if (FHandle < 0 || FFileSystem.Stat(FHandle, status) < 0) return 0;
  return status.Size;
}

void TCVLOSFile::SetFileSize(int64_t value) {
  TCVLSectionGuard guard(GetFileSection());
  const int32_t result = FHandle < 0 ? -EBADF : FFileSystem.Truncate(FHandle, value);
  if (result < 0) SizeError(OSErrorText(result));
}

int64_t TCVLOSFile::GetFileCreated() {
  TCVLSectionGuard guard(GetFileSection());
  TCVLFileStatus status;
  if (FHandle < 0 || FFileSystem.Stat(FHandle, status) < 0) return 0;
  return OSTimeToTimeStamp(status.ChangeTime);
}

int64_t TCVLOSFile::GetFileModified() {
  TCVLSectionGuard guard(GetFileSection());
  TCVLFileStatus status;
  if (FHandle < 0 || FFileSystem.Stat(FHandle, status) < 0) return 0;
  return OSTimeToTimeStamp(status.ModifyTime);
}

// ---- Opening and closing --------------------------------------------------------

int32_t TCVLOSFile::OpenHandle(TCVLFileOptions options, bool create) {
  const std::string name = UTF16ToUTF8(OSEncodeFileName(GetFileName(), options));
  const int32_t handle = FFileSystem.Open(name, options.Contains(TCVLFileOption::foReadOnly), create);
  if (handle < 0) return handle;
  TCVLFileStatus status;
  int32_t failure = FFileSystem.Stat(handle, status);
  if (failure == 0 && status.IsFolder) failure = -EISDIR;
  if (failure < 0) {
    FFileSystem.Close(handle);
    return failure;
  }
  FHandle = handle;
  FOpenedStatus = status;
  FOpenedName = name;
  return 0;
}

// While the descriptor is open its inode cannot be handed to another file,
// so the same device and inode at the name mean the very same file.
bool TCVLOSFile::GetUnchangedAtName() {
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) return false;
  TCVLFileStatus status;
  if (FFileSystem.Stat(FOpenedName, true, status) < 0) return false;
  return status.Device == FOpenedStatus.Device && status.Inode == FOpenedStatus.Inode &&
         status.Size == FOpenedStatus.Size && status.ModifyTime == FOpenedStatus.ModifyTime &&
         status.ModifyNanoseconds == FOpenedStatus.ModifyNanoseconds &&
         status.ChangeTime == FOpenedStatus.ChangeTime &&
         status.ChangeNanoseconds == FOpenedStatus.ChangeNanoseconds;
}

std::unique_ptr<TCVLSharedBytes> TCVLOSFile::MapShared(int64_t length) {
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0 || GetFileOptions().Contains(TCVLFileOption::foReadOnly)) return nullptr;
  void* address = FFileSystem.MapShared(FHandle, length);
  if (address == nullptr) return nullptr;
  return std::make_unique<TCVLSharedBytes>(FFileSystem, address, length);
}

// A parked descriptor holds no range (a file that still holds one is
// closed instead, its ranges with it). It keeps its shared owner byte, as
// every open descriptor of a lockable file does: an exclusive-access
// process is kept out of the file until the descriptor closes, and taking
// the file up needs no lock call.
bool TCVLOSFile::Park() {
  TCVLSectionGuard guard(GetFileSection());
  return FHandle >= 0 && GetUseCount() == 1 && !KeepsDescriptor() && GetNumLocks() == 0;
}

bool TCVLOSFile::Unpark() {
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) return false;
  TCVLFileStatus status;
  return FFileSystem.Stat(FOpenedName, true, status) >= 0 && status.Device == FOpenedStatus.Device &&
         status.Inode == FOpenedStatus.Inode;
}

bool TCVLOSFile::TakeOwnerByte() {
  if (!GetFileOptions().Contains(TCVLFileOption::foLockable)) return true;
  const TCVLRangeLockType type = GetFileManager()->GetExclusiveFileAccessValue()
                                     ? TCVLRangeLockType::rlExclusive
                                     : TCVLRangeLockType::rlShared;
  const int32_t result = FFileSystem.Lock(FHandle, kOSFileOwnerByte, 1, type);
  if (result == 0) return true;
  if (!RangeHeldElsewhere(result)) {
    CloseHandle();
    OSRaiseError(result);
  }
  return false;
}

std::unique_ptr<TCVLFileStream> TCVLOSFile::CreateNew() {
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) {
    TCVLFileOptions options = GetFileOptions();
    if (KeepsDescriptor()) options.Include(TCVLFileOption::foExclusive);
    options.Include(TCVLFileOption::foCreate);
    int32_t result = OpenHandle(options, true);
    if (result < 0) CreateError(OSErrorText(result));
    if (!TakeOwnerByte()) {
      CloseHandle();
      AccessError();
    }
    // Emptied only now: a file that another process keeps is left whole.
    result = FFileSystem.Truncate(FHandle, 0);
    if (result < 0) {
      CloseHandle();
      CreateError(OSErrorText(result));
    }
  }
  PrepareUse();
  return TCVLFile::CreateNew();
}

std::unique_ptr<TCVLFileStream> TCVLOSFile::Open() {
  TCVLSectionGuard guard(GetFileSection());
  if (GetUseCount() == 0 && FHandle < 0) {
    TCVLFileOptions options = GetFileOptions();
    if (KeepsDescriptor()) options.Include(TCVLFileOption::foExclusive);
    int32_t result = OpenHandle(options, false);
    if (result < 0) {
      // Only a file that is there is opened again read-only; a missing one
      // is reported as such. Asked after a failure alone: an open that
      // succeeds needs no look-up of the name first.
      TCVLFileStatus status;
      const int32_t exists =
          FFileSystem.Stat(UTF16ToUTF8(OSEncodeFileName(GetFileName(), GetFileOptions())), true, status);
      if (exists < 0) OpenError(OSErrorText(exists));
    }
    if (result < 0 && !options.Contains(TCVLFileOption::foReadOnly)) {
      FReadOnlyReason = result;
      SetFileOptions(GetFileOptions() + TCVLFileOptions{TCVLFileOption::foReadOnly});
      options.Include(TCVLFileOption::foReadOnly);
      result = OpenHandle(options, false);
    }
    if (result < 0) OpenError(OSErrorText(result));
    if (!TakeOwnerByte()) {
      CloseHandle();
      AccessError();
    }
  }
  PrepareUse();
  return TCVLFile::Open();
}

void TCVLOSFile::PrepareUse() {}

void TCVLOSFile::DropProcessLocks() {
  if (!UsesProcessLocks() || FHandle < 0) return;
  const int32_t count = GetNumLocks();
  for (int32_t i = 0; i < count; ++i) {
    const int64_t offset = GetLock(i).BeginOffset;
    TCVLProcessLockTable::Instance().Unlock(FOpenedStatus.Device, FOpenedStatus.Inode, offset, nullptr);
    storage_detail::RangeReleased(GetFileName(), offset);
  }
}

void TCVLOSFile::CloseHandle() {
  if (FHandle < 0) return;
  DropProcessLocks();
  const int32_t handle = FHandle;
  FHandle = -1;
  const int32_t result = FFileSystem.Close(handle);
  if (result < 0) OSRaiseError(result);
}

void TCVLOSFile::Close(bool forceClose) {
  TCVLSectionGuard guard(GetFileSection());
  // The file's ranges leave the process table before its list is freed.
  if (forceClose || GetUseCount() <= 1) DropProcessLocks();
  TCVLFile::Close(forceClose);
  if (GetUseCount() == 0 && (forceClose || !KeepsDescriptor())) CloseHandle();
}

void TCVLOSFile::Rename(std::u16string_view newFileName) {
  TCVLSectionGuard guard(GetFileSection());
  CloseHandle();
  const int32_t result = FFileSystem.Rename(UTF16ToUTF8(OSEncodeFileName(GetFileName(), GetFileOptions())),
                                            UTF16ToUTF8(OSEncodeFileName(newFileName, GetFileOptions())));
  if (result < 0) RenameError(newFileName, OSErrorText(result));
  TCVLFile::Rename(newFileName);
}

void TCVLOSFile::Delete() {
  TCVLSectionGuard guard(GetFileSection());
  CloseHandle();
  const int32_t result = FFileSystem.Unlink(UTF16ToUTF8(OSEncodeFileName(GetFileName(), GetFileOptions())));
  if (result < 0) DeleteError(OSErrorText(result));
}

void TCVLOSFile::Flush(bool /*checkAge*/) {
  TCVLSectionGuard guard(GetFileSection());
  const int32_t result = FHandle < 0 ? -EBADF : FFileSystem.Sync(FHandle);
  if (result < 0) FlushError(OSErrorText(result));
}

bool TCVLOSFile::GetFlushesAtOnce() {
  return FFileSystem.GetSyncsAtOnce();
}

void TCVLOSFile::StartFlush(int64_t offset, int64_t count) {
  if (FHandle >= 0 && offset >= 0 && count > 0)
    static_cast<void>(FFileSystem.StartWriteBack(FHandle, offset, count));
}

// ---- Transfers (positioned: no section needed for the position) -----------------

int32_t TCVLOSFile::Read(int64_t offset, int32_t count, void* buffer) {
  if (count < 0 || offset < 0 || FHandle < 0) return -1;
  const int64_t result = FFileSystem.PRead(FHandle, buffer, count, offset);
  return result < 0 ? -1 : static_cast<int32_t>(result);
}

int32_t TCVLOSFile::Write(int64_t offset, int32_t count, const void* buffer) {
  if (count < 0 || offset < 0 || FHandle < 0) return -1;
  const int64_t result = FFileSystem.PWrite(FHandle, buffer, count, offset);
  if (result < 0) FLastWriteError = static_cast<int32_t>(result);
  return result < 0 ? -1 : static_cast<int32_t>(result);
}

std::u16string TCVLOSFile::GetReadOnlyReasonText() {
  return FReadOnlyReason < 0 ? OSErrorText(FReadOnlyReason) : std::u16string();
}

std::u16string TCVLOSFile::GetLastWriteErrorText() {
  const int32_t error = FLastWriteError;
  return error < 0 ? OSErrorText(error) : std::u16string();
}

// ---- Byte-range locks -------------------------------------------------------------

bool TCVLOSFile::Lock(int64_t offset, int64_t length, const void* owner) {
  if (!UsesProcessLocks()) return TCVLFile::Lock(offset, length, owner);
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0 || (offset <= kOSFileOwnerByte && kOSFileOwnerByte - offset < length)) return false;
  TCVLProcessLockTable& table = TCVLProcessLockTable::Instance();
  if (!table.Lock(FOpenedStatus.Device, FOpenedStatus.Inode, offset, length, owner)) return false;
  const int32_t result = FFileSystem.Lock(FHandle, offset, length, TCVLRangeLockType::rlExclusive);
  if (result < 0) {
    table.Unlock(FOpenedStatus.Device, FOpenedStatus.Inode, offset, owner);
    if (RangeHeldElsewhere(result)) return false;
    OSRaiseError(result);
  }
  TCVLFile::Lock(offset, length, owner);
  return true;
}

bool TCVLOSFile::Unlock(int64_t offset, int64_t length, const void* owner) {
  if (!UsesProcessLocks()) return TCVLFile::Unlock(offset, length, owner);
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) return false;
  TCVLFileLock held;
  if (!TCVLProcessLockTable::Instance().Unlock(FOpenedStatus.Device, FOpenedStatus.Inode, offset, owner,
                                               &held))
    return false;
  TCVLFile::Unlock(offset, held.ByteLength, owner);
  return FFileSystem.Lock(FHandle, held.BeginOffset, held.ByteLength, TCVLRangeLockType::rlUnlock) == 0;
}

bool TCVLOSFile::UnlockPart(int64_t offset, int64_t length, const void* owner) {
  if (!UsesProcessLocks()) return TCVLFile::UnlockPart(offset, length, owner);
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) return false;
  if (!TCVLProcessLockTable::Instance().UnlockPart(FOpenedStatus.Device, FOpenedStatus.Inode, offset, length,
                                                   owner))
    return false;
  TCVLFile::UnlockPart(offset, length, owner);
  return FFileSystem.Lock(FHandle, offset, length, TCVLRangeLockType::rlUnlock) == 0;
}

// The system walks this descriptor's ranges below each one it is told to
// give back, and lets a call over many ranges go in one walk; every range
// this descriptor holds in the system is in the file's list (the owner
// byte aside), so bytes between two parts that no range of the list holds
// are held by nobody here and may be covered by the same call. The file's
// section keeps another stream of the file from taking such a byte until
// the call is made.
bool TCVLOSFile::UnlockParts(const std::vector<TCVLLockPart>& parts, const void* owner) {
  if (!UsesProcessLocks()) return TCVLFile::UnlockParts(parts, owner);
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) return parts.empty();
  std::vector<bool> released;
  TCVLProcessLockTable::Instance().UnlockParts(FOpenedStatus.Device, FOpenedStatus.Inode, parts, owner,
                                               released);
  bool unlocked = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (released[i])
      TCVLFile::UnlockPart(parts[i].Offset, parts[i].Length, owner);
    else
      unlocked = false;
  }
  const int64_t ownerByte = GetFileOptions().Contains(TCVLFileOption::foLockable) ? kOSFileOwnerByte : -1;
  for (size_t i = 0; i < parts.size();) {
    if (!released[i]) {
      ++i;
      continue;
    }
    // Released parts are valid ranges: their ends do not overflow.
    const int64_t first = parts[i].Offset;
    int64_t last = first + parts[i].Length - 1;
    size_t next = i + 1;
    for (; next < parts.size() && released[next] && parts[next].Offset > last; ++next) {
      const int64_t gapFirst = last + 1;
      const int64_t gapLast = parts[next].Offset - 1;
      if ((ownerByte >= gapFirst && ownerByte <= gapLast) || HoldsAnyIn(gapFirst, gapLast)) break;
      last = parts[next].Offset + parts[next].Length - 1;
    }
    if (FFileSystem.Lock(FHandle, first, last - first + 1, TCVLRangeLockType::rlUnlock) != 0)
      unlocked = false;
    i = next;
  }
  return unlocked;
}

void TCVLOSFile::ReleaseLocks(const void* owner) {
  if (!UsesProcessLocks()) {
    TCVLFile::ReleaseLocks(owner);
    return;
  }
  TCVLSectionGuard guard(GetFileSection());
  if (FHandle < 0) return;
  std::vector<TCVLFileLock> released;
  TCVLProcessLockTable::Instance().ReleaseOwner(FOpenedStatus.Device, FOpenedStatus.Inode, owner, &released);
  for (const TCVLFileLock& lock : released) {
    TCVLFile::Unlock(lock.BeginOffset, lock.ByteLength, owner);
    FFileSystem.Lock(FHandle, lock.BeginOffset, lock.ByteLength, TCVLRangeLockType::rlUnlock);
  }
}

}  // namespace cvl
