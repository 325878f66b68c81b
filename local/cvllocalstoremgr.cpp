// The local store manager: open and close under the store lock, drop and
// rename, reading, writing, copying, renaming and deleting files.
#include "local/cvllocalstoremgr.h"

#include <cmath>

#include "config/cvlstores.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "local/cvllocalsession.h"
#include "local/internal/cvlobjerrors.h"
#include "storage/cvlconfiglock.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

namespace {

constexpr int32_t kCloseStoreFunction = 39;
constexpr TCVLFileOptions kReadOnly{TCVLFileOption::foReadOnly};
constexpr TCVLFileOptions kExclusive{TCVLFileOption::foExclusive};

TCVLObjectLockType ObjectLockType(TCVLLockType LockType) {
  // The cast goes by number, so both enumerations must give each kind of lock the same value;
  // reordering one alone would ask for the wrong lock with no compile error.
  return static_cast<TCVLObjectLockType>(static_cast<int32_t>(LockType));
}

}  // namespace

int32_t StoreCopyPercent(int64_t Copied, int64_t Size) noexcept {
  // Guards the division below. Otherwise 1 of 3 bytes gives 33 and 2 of 3 gives 67; the product is
  // formed in double, so a large Copied cannot overflow int64_t.
  if (Size <= 0) return 100;
  return static_cast<int32_t>(
      std::nearbyint(static_cast<double>(Copied) * 100.0 / static_cast<double>(Size)));
}

TCVLLocalStoreManager::TCVLLocalStoreManager(TCVLStore* Store, TCVLFileManager* FileManager,
                                             TCVLLocalSessionManager* SessionManager)
    : FSessionManager(SessionManager), FStore(Store), FFileManager(FileManager) {}

TCVLLocalStoreManager::~TCVLLocalStoreManager() {
  try {
    // The forced close ignores the use count. An exception leaving a destructor would end the
    // process, so the handler below swallows it.
    Close(true);
  } catch (...) {  // logged by Close
  }
}

// ---- Errors --------------------------------------------------------------------------------------

void TCVLLocalStoreManager::NotOpenError(const std::u16string& Operation) {
  local_detail::RaiseObjectError(402, u"The %s %s must be open in order to perform this operation (%s)",
                                 *FStore, Operation);
}

void TCVLLocalStoreManager::ReadOnlyError(const std::u16string& Operation) {
  local_detail::RaiseObjectError(403, u"The %s %s is read-only and this operation cannot be performed (%s)",
                                 *FStore, Operation);
}

void TCVLLocalStoreManager::PathError(const std::u16string& Path) {
  local_detail::RaiseObjectError(401, u"The path specified for the %s %s does not exist (%s)", *FStore, Path);
}

// ---- Paths and locks ----------------------------------------------------------------------------

namespace {

// Whether Inner is Outer or lies below it (both resolved, without a
// trailing "/").
bool SameOrBelow(const std::u16string& Inner, std::u16string Outer) {
  while (Outer.size() > 1 && Outer.back() == u'/') Outer.pop_back();
  if (Inner == Outer) return true;
  // The root needs its own case: its "/" is already the separator, so the test below would look
  // for a second one in "/data" and answer false.
  if (Outer == u"/") return true;
  // The character after the prefix must be a separator. With Outer "/data/store", "/data/store/a"
  // lies below it, while "/data/store1" shares the prefix but has "1" at index 11 and does not.
  return Inner.size() > Outer.size() && Inner.compare(0, Outer.size(), Outer) == 0 &&
         Inner[Outer.size()] == u'/';
}

}  // namespace

// A folder that does not exist yet cannot hold the configuration's, which
// does: only an existing one is looked at.
void CheckLocalStoreFolder(TCVLFileManager& Files, TCVLStore& Store, const std::u16string& FullPath,
                           const std::u16string& ConfigPath) {
  if (Store.GetSystemObject() || Store.GetStoreType() != kStoreTypeLocal || Store.GetInMemory()) return;
  if (!Files.PathExists(FullPath)) return;
  const std::u16string folder = Files.ResolvedPath(FullPath);
  const std::u16string config = Files.ResolvedPath(ConfigPath);
  // The configuration is the inner path here. With it in "/srv/conf", a store at "/srv" or
  // "/srv/conf" is refused, but one at "/srv/conf/stores" passes, which GetFullPath needs because
  // it puts relative store paths there.
  if (folder.empty() || config.empty() || !SameOrBelow(config, folder)) return;
  throw ECVLException(
      kInvalidFileNameError,
      FormatString(u"The path %s of the %s %s is or holds the configuration folder and cannot "
                   u"be the folder of a store",
                   {FullPath, Store.GetTypeName(), Store.GetName()}));
}

std::u16string TCVLLocalStoreManager::GetFullPath() const {
  const std::u16string& path = FStore->GetPath();
  if (!IsRelativePath(path)) return path;
  return IncludeTrailingBackslash(FSessionManager->GetSettings().GetConfigPath()) + path;
}

std::u16string TCVLLocalStoreManager::FullFileName(const std::u16string& FileName) const {
  // Callers' file names get their check in this join, so a method must pass a name through here or
  // ReadFileName before handing it to the file manager.
  return SafeJoinFileName(GetFullPath(), FileName);
}

// A name that cannot be resolved (a missing file, a dangling link) is left
// to the open, which reports it.
std::u16string TCVLLocalStoreManager::ReadFileName(const std::u16string& FileName) const {
  std::u16string name = FullFileName(FileName);
  const std::u16string target = FFileManager->ResolvedPath(name);
  if (target.empty()) return name;
  // The folder is resolved as well, since it may itself be reached through a link; comparing a
  // resolved target with the unresolved folder would then refuse the store's own files.
  const std::u16string folder = FFileManager->ResolvedPath(GetFullPath());
  // A link in the store to another file of the store passes, one to a file elsewhere raises, and
  // so does a name that resolves to the folder itself. The unresolved name is returned, so later
  // messages show the store's own path.
  if (!folder.empty() && SameOrBelow(target, folder) && target != folder) return name;
  throw ECVLException(kInvalidFileNameError,
                      FormatString(u"The file %s of the %s %s leads outside the store's folder",
                                   {FileName, FStore->GetTypeName(), FStore->GetName()}));
}

bool TCVLLocalStoreManager::LockStore(TCVLLockType LockType) {
  if (LockType == TCVLLockType::ltNone) return false;
  TCVLConfigObjectLock lock(*FStore);
  // The answer tells Open whether there is a lock to give back should the rest of the open fail.
  return FSessionManager->GetLockManager()->LockObject(lock, ObjectLockType(LockType), -1);
}

// A lock the session does not hold is left alone.
void TCVLLocalStoreManager::UnlockStore(TCVLLockType LockType) {
  if (LockType == TCVLLockType::ltNone) return;
  const TCVLLockState held = LockType == TCVLLockType::ltExclusive ? TCVLLockState::lsExclusiveLocked
                                                                   : TCVLLockState::lsSharedLocked;
  // The kind must match: a request to release the shared lock leaves an exclusive one in place.
  // Close also relies on this test, because it asks for the shared lock even when the store was
  // opened with ltNone.
  if (!FStore->GetLockState().Contains(held)) return;
  TCVLConfigObjectLock lock(*FStore);
  FSessionManager->GetLockManager()->UnlockObject(lock, ObjectLockType(LockType));
}

// ---- Open and close -----------------------------------------------------------------------------

void TCVLLocalStoreManager::Open(TCVLLockType LockType) {
  // This has to come before LockStore: the cleanup returns at once when the session already holds
  // a lock on the store, so after it nothing would be removed.
  if (!GetOpened()) RemoveLeftTemporaryFiles();
  const bool locked = LockStore(LockType);
  if (!GetOpened()) {
    TCVLScopeExit unlockOnFailure([&] {
      if (locked) UnlockStore(LockType);
    });
    // The folder is checked and created before the base class opens, so a refused or missing
    // folder leaves the manager closed and the lock given back.
    InternalOpen();
    TCVLStoreManager::Open(LockType);
    unlockOnFailure.Release();
  }
  // Counted only after everything above succeeded, so a failed Open needs no matching Close. After
  // two opens, the first Close lowers the count to 1 and the second one closes.
  ++FUseCount;
}

void TCVLLocalStoreManager::RemoveLeftTemporaryFiles() {
  if (FStore->GetStoreType() != kStoreTypeLocal) return;
  const TCVLLockStates held = FStore->GetLockState();
  // With a lock already held, the unlock at the end of this method could release one that was not
  // taken here.
  if (held.Contains(TCVLLockState::lsSharedLocked) || held.Contains(TCVLLockState::lsExclusiveLocked)) return;
  const std::u16string path = GetFullPath();
  if (!FFileManager->PathExists(path)) return;
  TCVLConfigObjectLock lock(*FStore);
  TCVLLockManager& locks = *FSessionManager->GetLockManager();
  try {
    // The timeout of 0 makes this a mere attempt, so an open is not held up by the cleanup while
    // another session uses the store.
    locks.LockObject(lock, ObjectLockType(TCVLLockType::ltExclusive), 0);
  } catch (const ECVLException&) {
    return;  // another session has the store open
  }
  // A lock the skip rules did not take tells nothing of other sessions.
  if (!FStore->GetLockState().Contains(TCVLLockState::lsExclusiveLocked)) return;
  // Runs when this method returns, before Open asks for the lock its caller wanted.
  TCVLScopeExit unlockOnExit([&] { locks.UnlockObject(lock, ObjectLockType(TCVLLockType::ltExclusive)); });
  // A file that cannot be deleted now is tried again at a later open.
  try {
    TCVLStringsList names;
    FFileManager->GetFileNames(SafeJoinFileName(path, u"*.*"), true, names);
    // The name is tested first because FullFileName raises on a bad one, and the try block
    // encloses the whole loop: a single odd name would leave the remaining files undeleted.
    for (const std::u16string& name : names.GetStrings())
      if (IsSafeFileNamePart(name) && SameString(ExtractFileExt(name), kStoreTempExtension))
        FFileManager->DeleteFile(FullFileName(name));
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
  }
}

void TCVLLocalStoreManager::InternalOpen() {
  const std::u16string path = GetFullPath();
  // Checked before the folder is created, and again at each first open, since the path or the
  // configuration folder may have changed since the definition was made.
  CheckLocalStoreFolder(*FFileManager, *FStore, path, FSessionManager->GetSettings().GetConfigPath());
  if (!FFileManager->PathExists(path) && !FFileManager->CreatePath(path)) PathError(path);
}

void TCVLLocalStoreManager::Close(bool ForceClose) {
  // A Close reached again while this one is running, for example from a handler called on the way,
  // returns without lowering the count a second time.
  if (FClosing) return;
  try {
    // Cleared before the error is handled.
    TCVLFlagGuard closing(FClosing);
    if (GetOpened()) {
      if (FUseCount > 0) --FUseCount;
      if (ForceClose || FUseCount == 0) {
        // A forced close can arrive with several opens outstanding: a count of 3 drops to 2 above
        // and is then cleared, so the next Open starts again from 0.
        FUseCount = 0;
        // The manager ends closed and the lock released also when the open
        // file cannot be cancelled; that error goes on afterwards.
        std::exception_ptr first;
        try {
          InternalClose();
        } catch (...) {
          first = std::current_exception();
        }
        TCVLStoreManager::Close(ForceClose);
        // The kind of lock passed to Open is not kept, so it is read back from the store's lock
        // state.
        UnlockStore(FStore->GetLockState().Contains(TCVLLockState::lsExclusiveLocked)
                        ? TCVLLockType::ltExclusive
                        : TCVLLockType::ltShared);
        if (first) std::rethrow_exception(first);
      }
    }
  } catch (const std::exception& E) {
    FSessionManager->HandleException(E, kCloseStoreFunction);
    throw;
  }
}

void TCVLLocalStoreManager::InternalClose() {
  CheckFileStream();
}

// ---- Drop and rename ----------------------------------------------------------------------------

bool TCVLLocalStoreManager::IsStoreWrittenFile(const std::u16string& FileName) const {
  const std::u16string extension = ExtractFileExt(FileName);
  const TCVLEngineManagerSettings& settings = FSessionManager->GetSettings();
  // The backup and update extensions are those in the settings now. A file written under a
  // different setting counts as foreign, so Drop leaves it and therefore the folder too.
  return SameString(extension, settings.GetBackupExtension()) ||
         SameString(extension, settings.GetUpdateExtension()) || SameString(extension, kStoreTempExtension);
}

void TCVLLocalStoreManager::Drop(bool KeepContents) {
  LockStore(TCVLLockType::ltExclusive);
  TCVLScopeExit unlockStoreExclusiveOnExit([&] { UnlockStore(TCVLLockType::ltExclusive); });
  const std::u16string path = GetFullPath();
  if (FStore->GetStoreType() == kStoreTypeLocal && !KeepContents && FFileManager->PathExists(path)) {
    TCVLStringsList names;
    FFileManager->GetFileNames(SafeJoinFileName(path, u"*.*"), true, names);
    for (const std::u16string& name : names.GetStrings()) {
      // Unsafe names are skipped rather than passed to FullFileName, whose exception would stop
      // the drop halfway.
      if (IsSafeFileNamePart(name) && IsStoreWrittenFile(name)) FFileManager->DeleteFile(FullFileName(name));
    }
    GetFilesList().Clear();
    // Removes the folder only when nothing else is left in it.
    FFileManager->DeletePath(path);
  }
}

void TCVLLocalStoreManager::Rename(const std::u16string& NewName) {
  LockStore(TCVLLockType::ltExclusive);
  TCVLScopeExit unlockStoreExclusiveOnExit([&] { UnlockStore(TCVLLockType::ltExclusive); });
  FStore->SetName(NewName);
}

// ---- Reading and writing -------------------------------------------------------------------------

void TCVLLocalStoreManager::FreeFileStream() noexcept {
  // The stream, the target name and both marks are reset together. The file names are lost with
  // them, so EndWriteFile and CancelWriteFile copy what they need before calling this.
  FFileStream.reset();
  FWriteTarget.clear();
  FReading = false;
  FWriting = false;
}

void TCVLLocalStoreManager::CheckFileStream() {
  // Reading and writing share one stream, so beginning either one ends what was in progress; a
  // read begun during a write discards the half-written file.
  if (FReading) {
    CancelReadFile();
  } else if (FWriting) {
    CancelWriteFile();
  }
}

int64_t TCVLLocalStoreManager::BeginReadFile(const std::u16string& FileName) {
  CheckFileStream();
  FFileStream = FFileManager->OpenFile(ReadFileName(FileName), kReadOnly);
  // Set only after the open succeeded, so a failed one leaves nothing to cancel.
  FReading = true;
  return FFileStream->GetSize();
}

int32_t TCVLLocalStoreManager::ReadFile(TCVLMemoryStream& Buffer, int32_t Count) {
  if (!FReading) NotOpenError(u"Read File");
  // A count of 0 would mean "as much as fits" to the buffer.
  if (Count <= 0) return 0;
  // Continues where the previous call stopped in the file. Buffer's position is not reset here,
  // unlike in CopyPieces, so that is up to the caller.
  return Buffer.CopyFromStream(*FFileStream, Count);
}

void TCVLLocalStoreManager::CancelReadFile() {
  FreeFileStream();
}

void TCVLLocalStoreManager::EndReadFile() {
  FreeFileStream();
}

// The file is written under its name plus ".Tmp" and takes its name whole
// at the end (EndWriteFile): a write killed or cut leaves the former file of
// that name, or none, never part of the new one (the ".Tmp" left goes at
// the store's next open). A caller that names a ".Tmp" file puts it in
// place itself.
void TCVLLocalStoreManager::BeginWriteFile(const std::u16string& FileName) {
  CheckFileStream();
  const std::u16string name = FullFileName(FileName);
  // An empty target marks a file written under its own name. "a.bak" is created as "a.bak.Tmp"
  // with "a.bak" as target; "a.Tmp" is created as it is and EndWriteFile renames nothing.
  FWriteTarget = SameString(ExtractFileExt(name), kStoreTempExtension) ? std::u16string() : name;
  FFileStream =
      FFileManager->CreateFile(FWriteTarget.empty() ? name : name + kStoreTempExtension, kExclusive);
  FWriting = true;
}

int32_t TCVLLocalStoreManager::WriteFile(TCVLMemoryStream& Buffer, int32_t Count) {
  if (!FWriting) NotOpenError(u"Write File");
  if (Count <= 0) return 0;
  // A short write is answered as a smaller count, not raised, so the caller has to compare it with
  // Count.
  return Buffer.CopyToStream(*FFileStream, Count);
}

void TCVLLocalStoreManager::EndWriteFile() {
  // A write that cannot be completed leaves no partly written file behind.
  TCVLScopeExit cancelOnFailure([&] { CancelWriteFile(); });
  // Flushed before the rename, so that a failure to write out the data is met while the former
  // file is still in place.
  if (FFileStream) FFileStream->Flush();
  cancelOnFailure.Release();
  if (!FFileStream || FWriteTarget.empty()) {
    FreeFileStream();
    return;
  }
  // Both names are copied now because FreeFileStream, which must close the file before it is
  // renamed, clears them.
  const std::u16string written = FFileStream->GetFileName();
  const std::u16string target = FWriteTarget;
  FreeFileStream();
  // The rename syncs the folder: the file is on disk under its name.
  TCVLScopeExit deleteOnFailure([&] {
    // The stream is gone by this point, so CancelWriteFile could no longer find the file; a failed
    // rename needs this cleanup of its own.
    if (FFileManager->FileExists(written, {})) FFileManager->DeleteFile(written);
  });
  FFileManager->ReplaceFile(written, target, {});
  deleteOnFailure.Release();
}

void TCVLLocalStoreManager::CancelWriteFile() {
  if (!FFileStream) {
    FWriting = false;
    return;
  }
  // This is the name the file was created under, normally the ".Tmp" one, so cancelling does not
  // touch a former file under the target name.
  const std::u16string name = FFileStream->GetFileName();
  FreeFileStream();
  if (FFileManager->FileExists(name, {})) FFileManager->DeleteFile(name);
}

// ---- Copy, rename, delete ------------------------------------------------------------------------

bool TCVLLocalStoreManager::CopyPieces(TCVLFileStream& Source, TCVLFileStream& Target,
                                       const std::u16string& FileName, const std::u16string& NewFileName) {
  constexpr int32_t kPiece = TCVLSessionManager::kStoreCopyBufferSize;
  TCVLMemoryStream buffer(FSessionManager->GetCharacterSet());
  buffer.SetSize(kPiece);
  // Taken once, so bytes appended to the source during the copy are left out. A file of 150,000
  // bytes goes in pieces of 65,536, 65,536 and 18,928 and reports 44, 87 and 100 percent; an empty
  // one skips the loop and counts as copied.
  const int64_t size = Source.GetSize();
  int64_t copied = 0;
  bool goOn = true;
  while (goOn && copied < size) {
    buffer.SetPosition(0);
    const int32_t count = buffer.CopyFromStream(Source, kPiece);
    // The source ended before the size read at the start. The loop depends on this call raising:
    // with a count of 0, copied would not grow.
    if (count <= 0) FSessionManager->StoreStreamReadError(FStore->GetName(), FileName);
    copied += count;
    // Progress is reported before the piece is written. When the handler stops the copy, this
    // piece is still written, but the answer is false even if it was the last one.
    goOn = FSessionManager->CheckProgressInterval(StoreCopyPercent(copied, size));
    buffer.SetPosition(0);
    if (buffer.CopyToStream(Target, count) < count)
      FSessionManager->StoreStreamWriteError(FStore->GetName(), NewFileName);
  }
  return goOn;
}

void TCVLLocalStoreManager::CopyFile(const std::u16string& FileName, const std::u16string& NewFileName) {
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  // The copy uses its own two streams, so a BeginReadFile or BeginWriteFile in progress is not
  // disturbed. Opening the source first means a missing one raises before any target is created.
  std::unique_ptr<TCVLFileStream> source = FFileManager->OpenFile(ReadFileName(FileName), kReadOnly);
  // Written under a temporary name and renamed whole (see BeginWriteFile).
  const std::u16string finalName = FullFileName(NewFileName);
  std::unique_ptr<TCVLFileStream> target =
      FFileManager->CreateFile(finalName + kStoreTempExtension, kExclusive);
  const std::u16string targetName = target->GetFileName();
  // The target goes unless the copy completed: stopped or failed copies
  // leave no partial file.
  bool copied = false;
  TCVLScopeExit discardUnlessCopied([&] {
    // Covers the stopped copy, an exception and a failed rename alike, because the flag is set
    // only as the very last step.
    if (copied) return;
    target.reset();
    if (FFileManager->FileExists(targetName, {})) FFileManager->DeleteFile(targetName);
  });
  bool goOn = true;
  try {
    status.CopyFileStatus(TCVLStatusType::stStarting, *FStore, FileName);
    {
      TCVLProgressGuard progressGuard(*FSessionManager);
      goOn = CopyPieces(*source, *target, FileName, NewFileName);
      target->Flush();
    }
    status.CopyFileStatus(goOn ? TCVLStatusType::stCompleted : TCVLStatusType::stFailed, *FStore, FileName);
  } catch (...) {
    status.CopyFileStatus(TCVLStatusType::stFailed, *FStore, FileName);
    throw;
  }
  // A stopped copy raises nothing; the caller learns of it through the stFailed status and the
  // absent target.
  if (!goOn) return;
  target.reset();
  FFileManager->ReplaceFile(targetName, finalName, {});
  copied = true;
}

void TCVLLocalStoreManager::RenameFile(const std::u16string& FileName, const std::u16string& NewFileName) {
  // Both names are checked before the file manager is called, so a bad new name raises with the
  // old file untouched.
  FFileManager->RenameFile(FullFileName(FileName), FullFileName(NewFileName));
}

void TCVLLocalStoreManager::ReplaceFile(const std::u16string& FileName, const std::u16string& NewFileName) {
  FFileManager->ReplaceFile(FullFileName(FileName), FullFileName(NewFileName), {});
}

void TCVLLocalStoreManager::DeleteFile(const std::u16string& FileName) {
  const std::u16string name = FullFileName(FileName);
  // The name was checked above, so a bad one raises even though a missing file does not.
  if (FFileManager->FileExists(name, {})) FFileManager->DeleteFile(name);
}

void TCVLLocalStoreManager::GetUniqueFileRoot(const std::u16string& Name, const std::u16string& Extension,
                                              std::u16string& Root) {
  const TCVLEnvironment& environment = FSessionManager->GetEngineManager()->GetEnvironment();
  // The parts are joined without separators: computer "PC", process 12, thread 345 and tick count
  // 678 give "PC12345678", and Name "upd" makes the first root "PC12345678upd1" if that is a valid
  // identifier as it stands.
  const std::u16string base = environment.GetComputerName() + IntToString(environment.GetProcessID()) +
                              IntToString(static_cast<int64_t>(environment.GetThreadID())) +
                              IntToString(static_cast<int64_t>(environment.GetTickCount()));
  for (int32_t number = 1;; ++number) {
    Root = MakeValidIdentifier(base + Name + IntToString(number));
    // The test uses the root after MakeValidIdentifier, the form the caller receives. No file is
    // created here, so the name is held only once the caller creates one.
    if (!FFileManager->FileExists(FullFileName(Root + Extension), {})) return;
  }
}

}  // namespace cvl
