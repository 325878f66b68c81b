// The file manager: the sorted list of shared file objects, opening,
// creating, closing, renaming and deleting by name, listings, statistics and
// the file errors.
#include "storage/cvlfilemgr.h"

#include <algorithm>

#include "foundation/cvlerror.h"
#include "foundation/cvllike.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

/// Holds a read/write lock for reading or writing, waiting without limit.
class TFilesLockGuard {
 public:
  // The mode is kept in FWriting so that the destructor leaves the lock on the same side it was
  // entered, also when an exception ends the scope.
  TFilesLockGuard(TCVLReadWriteLock& lock, bool writing) noexcept : FLock(lock), FWriting(writing) {
    if (FWriting) {
      FLock.EnterWrite(kCVLInfinite);
    } else {
      FLock.EnterRead(kCVLInfinite);
    }
  }
  ~TFilesLockGuard() {
    if (FWriting) {
      FLock.LeaveWrite();
    } else {
      FLock.LeaveRead();
    }
  }
  // A copy would leave the lock a second time.
  TFilesLockGuard(const TFilesLockGuard&) = delete;
  TFilesLockGuard& operator=(const TFilesLockGuard&) = delete;

 private:
  TCVLReadWriteLock& FLock;
  bool FWriting;
};

// Counts are added up, but the ratio and the averages are worked out again from the sums, since
// ratios of files with different traffic cannot be added. A file with 90 hits and 10 misses and
// one with 0 and 100 count together as 90 against 110.
void AddStatistics(TCVLIOStatistics& sum, const TCVLIOStatistics& one) {
  sum.MaxBuffers += one.MaxBuffers;
  sum.Hits += one.Hits;
  sum.Misses += one.Misses;
  sum.Reads += one.Reads;
  sum.BytesRead += one.BytesRead;
  sum.Writes += one.Writes;
  sum.BytesWritten += one.BytesWritten;
  sum.AllocatedBuffers += one.AllocatedBuffers;
  sum.DirtyBuffers += one.DirtyBuffers;
  sum.Flushes += one.Flushes;
  sum.HitRatio = CalculateHitRatio(sum.Hits, sum.Misses);
  sum.AvgRead = CalculateAverage(sum.Reads, sum.BytesRead);
  sum.AvgWrite = CalculateAverage(sum.Writes, sum.BytesWritten);
}

/// Takes the file object at Index out of the list.
std::unique_ptr<TCVLFile> TakeOut(std::vector<std::unique_ptr<TCVLFile>>& files, int32_t index) {
  // The slot is emptied by the move and then erased, so every later index drops by one; positions
  // found before this call must be looked up again.
  std::unique_ptr<TCVLFile> file = std::move(files[static_cast<size_t>(index)]);
  files.erase(files.begin() + index);
  return file;
}

}  // namespace

TCVLFileManager::TCVLFileManager() {
  FFiles.reserve(512);
}

TCVLFileManager::~TCVLFileManager() {
  // Named with its class because virtual dispatch no longer reaches a derived class at this point.
  TCVLFileManager::Reset();
}

// Copies the virtual answers into fields, which the methods below read instead of asking again. It
// cannot be done in the constructor, where overrides are not reached yet. FCaseInsensitive also
// decides the order of FFiles, so it must not change while files are listed.
void TCVLFileManager::Initialize() {
  FExclusiveFileAccess = GetExclusiveFileAccess();
  FVirtualOnly = GetVirtualOnly();
  FCaseInsensitive = GetCaseInsensitive();
  FMaximumLockedFileSize = GetMaximumLockedFileSize();
  FMaximumFileSize = GetMaximumFileSize();
}

// Takes over listed and parked objects alike, without looking at their use counts.
void TCVLFileManager::Reset() {
  std::vector<std::unique_ptr<TCVLFile>> files;
  std::vector<std::unique_ptr<TCVLFile>> parked;
  {
    TFilesLockGuard guard(FFilesLock, true);
    files.swap(FFiles);
    parked.swap(FParkedFiles);
  }
  // Freed outside the lock: a file's destructor may write back its cache.
  files.clear();
  parked.clear();
}

// ---- Base answers ---------------------------------------------------------------

bool TCVLFileManager::GetExclusiveFileAccess() {
  // With true, a file whose last use ends stays listed for the next open, and ParkFile refuses.
  return true;
}

bool TCVLFileManager::GetVirtualOnly() {
  // With true, only listed names exist: opening, renaming, deleting or replacing any other name
  // raises the not-found error instead of making a file object for it.
  return true;
}

bool TCVLFileManager::GetCaseInsensitive() {
  return true;
}

int64_t TCVLFileManager::GetMaximumLockedFileSize() {
  return 2000000000;
}

int64_t TCVLFileManager::GetMaximumFileSize() {
  return 2000000000;
}

int32_t TCVLFileManager::GetFileBufferBlockSize(std::u16string_view /*fileName*/) {
  return 4096;
}

int64_t TCVLFileManager::GetMaximumFileBufferSize(std::u16string_view /*fileName*/) {
  // Equal to 2048 blocks of the 4096 bytes answered above.
  return 8388608;
}

int32_t TCVLFileManager::GetFileBufferFlushAge(std::u16string_view /*fileName*/) {
  return 120;
}

bool TCVLFileManager::GetFileBufferFlushDisk(std::u16string_view /*fileName*/) {
  return false;
}

std::unique_ptr<TCVLFileStream> TCVLFileManager::CreateFileStream(TCVLFile* fileObject) {
  return std::make_unique<TCVLFileStream>(fileObject);
}

// ---- Errors ----------------------------------------------------------------------

void TCVLFileManager::FileError(std::u16string_view message) {
  // The specific raisers below pass their finished text through here, so messages nest: "File
  // manager error (File x not found)".
  throw ECVLException(600, FormatString(u"File manager error (%s)", {message}));
}

void TCVLFileManager::CreateError(std::u16string_view fileName, std::u16string_view osError) {
  FileError(FormatString(u"Cannot create file %s (OS Error: %s)", {fileName, osError}));
  // Reached only if FileError comes back instead of throwing. It keeps the callers' assumption
  // true that nothing runs after a raiser; the other raisers end the same way.
  RaiserReturnedError();
}

void TCVLFileManager::OpenError(std::u16string_view fileName, std::u16string_view osError) {
  FileError(FormatString(u"Cannot open file %s (OS Error: %s)", {fileName, osError}));
  RaiserReturnedError();
}

void TCVLFileManager::AccessError(std::u16string_view fileName) {
  FileError(FormatString(u"Access denied to the file %s", {fileName}));
  RaiserReturnedError();
}

void TCVLFileManager::NotFoundError(std::u16string_view fileName) {
  FileError(FormatString(u"File %s not found", {fileName}));
  RaiserReturnedError();
}

void TCVLFileManager::RenameError(std::u16string_view fileName, std::u16string_view newFileName,
                                  std::u16string_view osError) {
  FileError(
      FormatString(u"Cannot rename the file %s to %s (OS Error: %s)", {fileName, newFileName, osError}));
  RaiserReturnedError();
}

void TCVLFileManager::DeleteError(std::u16string_view fileName, std::u16string_view osError) {
  FileError(FormatString(u"Cannot delete the file %s (OS Error: %s)", {fileName, osError}));
  RaiserReturnedError();
}

void TCVLFileManager::WriteError(std::u16string_view fileName, std::u16string_view osError) {
  FileError(FormatString(u"Cannot write to the file %s (OS Error: %s)", {fileName, osError}));
  RaiserReturnedError();
}

void TCVLFileManager::SizeError(std::u16string_view fileName, std::u16string_view osError) {
  FileError(FormatString(u"Cannot set the size of the file %s (OS Error: %s)", {fileName, osError}));
  RaiserReturnedError();
}

void TCVLFileManager::FlushError(std::u16string_view fileName, std::u16string_view osError) {
  FileError(FormatString(u"Cannot force the file %s to disk (OS Error: %s)", {fileName, osError}));
  RaiserReturnedError();
}

void TCVLFileManager::WriteError(const TCVLFileStream& stream) {
  // Takes the error text that the stream kept from its last failed write.
  WriteError(stream.GetFileName(), stream.GetLastWriteErrorText());
  RaiserReturnedError();
}

void RaiserReturnedError() {
  throw EGeneralException(u"An error raiser returned");
}

void FileCorruptError(std::u16string_view fileName, std::u16string_view message) {
  // The word "file" fills the first placeholder, giving "The file x is corrupt (...)".
  throw ECVLException(601, FormatString(u"The %s %s is corrupt (%s)", {u"file", fileName, message}));
}

// ---- The list ----------------------------------------------------------------------

bool TCVLFileManager::Find(std::u16string_view fileName, int32_t& indexPos) const {
  // The caller holds FFilesLock. The search has to compare names by the same rule that ordered the
  // list, or it would miss listed files.
  const bool insensitive = FCaseInsensitive;
  auto compare = [insensitive](std::u16string_view a, std::u16string_view b) {
    return insensitive ? CompareFileNames(a, b) : CompareFileNamesSensitive(a, b);
  };
  const auto it = std::lower_bound(FFiles.begin(), FFiles.end(), fileName,
                                   [&](const std::unique_ptr<TCVLFile>& file, std::u16string_view name) {
                                     return compare(file->GetFileName(), name) < 0;
                                   });
  // Set on a miss too: it is then the position where the name belongs, which callers hand to
  // Insert.
  indexPos = static_cast<int32_t>(it - FFiles.begin());
  return it != FFiles.end() && compare((*it)->GetFileName(), fileName) == 0;
}

bool TCVLFileManager::FindFile(std::u16string_view fileName, int32_t& indexPos) {
  // The position holds only while the list is unchanged, and the lock is given up on return.
  TFilesLockGuard guard(FFilesLock, false);
  return Find(fileName, indexPos);
}

// The caller holds FFilesLock and uses the object under it, since a close or delete may free it
// afterwards.
TCVLFile* TCVLFileManager::Listed(std::u16string_view fileName) const {
  int32_t index = 0;
  return Find(fileName, index) ? FFiles[static_cast<size_t>(index)].get() : nullptr;
}

void TCVLFileManager::Insert(int32_t indexPos, std::unique_ptr<TCVLFile> file) {
  // indexPos must come from a Find made after the last change to the list, otherwise the order
  // breaks and later searches fail.
  FFiles.insert(FFiles.begin() + indexPos, std::move(file));
}

bool TCVLFileManager::NameMatches(std::u16string_view fileName, std::u16string_view mask) const {
  // The mask follows the same case rule as the list.
  return MatchString(fileName, mask, 0, !FCaseInsensitive);
}

// ---- Files by name -------------------------------------------------------------------

std::unique_ptr<TCVLFileStream> TCVLFileManager::OpenFile(std::u16string_view fileName,
                                                          TCVLFileOptions options) {
  // Held for writing from the search to the insert, so two threads opening the same name cannot
  // both miss it and list two objects.
  TFilesLockGuard guard(FFilesLock, true);
  int32_t index = 0;
  if (Find(fileName, index)) {
    TCVLFile* file = FFiles[static_cast<size_t>(index)].get();
    if (file->GetUseCount() > 0) {
      // An open file is shared only when neither the earlier opener nor this one asks for
      // exclusive use.
      if (file->GetFileOptions().Contains(TCVLFileOption::foExclusive) ||
          options.Contains(TCVLFileOption::foExclusive)) {
        AccessError(fileName);
      }
    } else {
      // Nobody uses the object, so it takes the new opener's options; on a file in use the options
      // of the first opener stay.
      file->SetFileOptions(options);
    }
    return file->Open();
  }
  if (FVirtualOnly) NotFoundError(fileName);
  std::unique_ptr<TCVLFile> file = CreateFileObject(fileName, options);
  FFiles.reserve(FFiles.size() + 1);  // the insert below cannot fail once the stream exists
  // If Open throws, the unlisted object is freed here and the list is as before.
  auto stream = file->Open();
  Insert(index, std::move(file));
  return stream;
}

std::unique_ptr<TCVLFileStream> TCVLFileManager::CreateFile(std::u16string_view fileName,
                                                            TCVLFileOptions options) {
  TFilesLockGuard guard(FFilesLock, true);
  int32_t index = 0;
  if (Find(fileName, index)) {
    TCVLFile* file = FFiles[static_cast<size_t>(index)].get();
    // A file in use cannot be created anew, whatever its options. An unused listed object is used
    // again with the new options.
    if (file->GetUseCount() > 0) AccessError(fileName);
    file->SetFileOptions(options);
    return file->CreateNew();
  }
  std::unique_ptr<TCVLFile> file = CreateFileObject(fileName, options);
  FFiles.reserve(FFiles.size() + 1);
  // Listed only after creation succeeded, so a failure leaves no entry behind. Unlike OpenFile,
  // this path does not look at FVirtualOnly: creating is how a virtual file comes to be listed.
  auto stream = file->CreateNew();
  Insert(index, std::move(file));
  return stream;
}

void TCVLFileManager::CloseFile(TCVLFile* fileObject) {
  // Declared outside the inner block so that the object is destroyed after the lock is released;
  // the destructor may write back a cache.
  std::unique_ptr<TCVLFile> freed;
  {
    TFilesLockGuard guard(FFilesLock, true);
    // Parked files are searched first and by address: they are not in FFiles, and another object
    // may have been listed under the same name meanwhile.
    const auto parked =
        std::find_if(FParkedFiles.begin(), FParkedFiles.end(),
                     [&](const std::unique_ptr<TCVLFile>& file) { return file.get() == fileObject; });
    if (parked != FParkedFiles.end()) {
      freed = std::move(*parked);
      FParkedFiles.erase(parked);
      freed->Close(true);
      return;
    }
    int32_t index = 0;
    // Finding the name is not enough; the listed object must be this very one and still be in use.
    // Otherwise the call does nothing, so a repeated close of a listed file does not push its
    // count below zero.
    if (fileObject == nullptr || !Find(fileObject->GetFileName(), index) ||
        FFiles[static_cast<size_t>(index)].get() != fileObject || fileObject->GetUseCount() <= 0) {
      return;
    }
    fileObject->Close(false);
    // Other streams still use the file.
    if (fileObject->GetUseCount() != 0) return;
    // After the last use a temporary file is deleted, and an ordinary one leaves the list. In
    // virtual-only or exclusive mode it stays listed with a use count of zero, ready for the next
    // open.
    if (fileObject->GetFileOptions().Contains(TCVLFileOption::foTemporary)) {
      freed = TakeOut(FFiles, index);
      freed->Delete();
    } else if (!FVirtualOnly && !FExclusiveFileAccess) {
      freed = TakeOut(FFiles, index);
    }
  }
}

// Moves a file from the list to FParkedFiles while its stream stays open. Its name becomes free,
// so OpenFile would build a new object for it. A false answer leaves the file listed.
bool TCVLFileManager::ParkFile(TCVLFileStream& stream) {
  TCVLFile* file = stream.GetFileObject();
  if (file == nullptr || FVirtualOnly || FExclusiveFileAccess) return false;
  TFilesLockGuard guard(FFilesLock, true);
  // Limits how many files are kept parked; beyond it the caller gets false.
  if (FParkedFiles.size() >= kMaxParkedFiles) return false;
  // By its address: cheaper than a search by name while the list is short.
  int32_t index = 0;
  if (FFiles.size() <= 128) {
    const auto listed = std::find_if(FFiles.begin(), FFiles.end(),
                                     [&](const std::unique_ptr<TCVLFile>& one) { return one.get() == file; });
    if (listed == FFiles.end()) return false;
    index = static_cast<int32_t>(listed - FFiles.begin());
  } else if (!Find(file->GetFileName(), index) || FFiles[static_cast<size_t>(index)].get() != file) {
    return false;
  }
  // Only the sole user may park a file, as other streams would lose their listed object. Park
  // comes last in the condition because it acts on the file and must not run when another test
  // fails.
  if (file->GetUseCount() != 1 || file->GetFileOptions().Contains(TCVLFileOption::foTemporary) ||
      !file->Park())
    return false;
  FParkedFiles.reserve(FParkedFiles.size() + 1);
  FParkedFiles.push_back(TakeOut(FFiles, index));
  return true;
}

// The reverse of ParkFile; false when the file is not parked or cannot come back.
bool TCVLFileManager::UnparkFile(TCVLFileStream& stream) {
  TCVLFile* file = stream.GetFileObject();
  if (file == nullptr) return false;
  TFilesLockGuard guard(FFilesLock, true);
  const auto parked = std::find_if(FParkedFiles.begin(), FParkedFiles.end(),
                                   [&](const std::unique_ptr<TCVLFile>& one) { return one.get() == file; });
  int32_t index = 0;
  // If the name has been listed again meanwhile, the parked object cannot return, as a name may
  // appear only once. On a miss Find leaves the insertion position in index, and Unpark runs only
  // after both tests have passed.
  if (parked == FParkedFiles.end() || Find(file->GetFileName(), index) || !file->Unpark()) return false;
  FFiles.reserve(FFiles.size() + 1);
  Insert(index, std::move(*parked));
  // Removes the slot that the move above left empty.
  FParkedFiles.erase(parked);
  return true;
}

void TCVLFileManager::RenameFile(std::u16string_view fileName, std::u16string_view newFileName) {
  TFilesLockGuard guard(FFilesLock, true);
  int32_t newIndex = 0;
  // The new name must not be listed, not even by an unused object; ReplaceFile is the call that
  // takes over an existing target.
  if (Find(newFileName, newIndex)) AccessError(newFileName);
  int32_t index = 0;
  if (Find(fileName, index)) {
    TCVLFile* file = FFiles[static_cast<size_t>(index)].get();
    if (file->GetUseCount() > 0) AccessError(fileName);
    // Renamed while still listed, so a failure that throws leaves the list as it was.
    file->Rename(newFileName);
    std::unique_ptr<TCVLFile> moved = TakeOut(FFiles, index);
    // Searched again because the removal moved the later entries. With a, c and d listed, renaming
    // a to e found position 3 above, but the place is now 2. The renamed object must be out first,
    // since it would stand out of order and mislead the search.
    Find(newFileName, newIndex);
    Insert(newIndex, std::move(moved));
    return;
  }
  if (FVirtualOnly) NotFoundError(fileName);
  // An unlisted file is renamed through an object that lives only for this call and never enters
  // the list.
  std::unique_ptr<TCVLFile> transient = CreateFileObject(fileName, TCVLFileOptions());
  transient->Rename(newFileName);
}

void TCVLFileManager::DeleteFile(std::u16string_view fileName) {
  DeleteFile(fileName, TCVLFileOptions());
}

void TCVLFileManager::DeleteFile(std::u16string_view fileName, TCVLFileOptions options) {
  // Declared before the guard, so it is destroyed after it: the file object is freed once the lock
  // has been released.
  std::unique_ptr<TCVLFile> freed;
  TFilesLockGuard guard(FFilesLock, true);
  int32_t index = 0;
  if (Find(fileName, index)) {
    TCVLFile* file = FFiles[static_cast<size_t>(index)].get();
    if (file->GetUseCount() > 0) AccessError(fileName);
    // Deleted before it leaves the list, so a delete that throws keeps the object listed.
    file->Delete();
    freed = TakeOut(FFiles, index);
    return;
  }
  if (FVirtualOnly) NotFoundError(fileName);
  // As in RenameFile, a short-lived object does the work; the options are passed on to it.
  std::unique_ptr<TCVLFile> transient = CreateFileObject(fileName, options);
  transient->Delete();
}

void TCVLFileManager::ReplaceFile(std::u16string_view fileName, std::u16string_view newFileName,
                                  TCVLFileOptions options) {
  std::unique_ptr<TCVLFile> freed;
  {
    TFilesLockGuard guard(FFilesLock, true);
    int32_t targetIndex = 0;
    const bool targetListed = Find(newFileName, targetIndex);
    // Both names are checked for use before anything is renamed, so a refusal changes nothing.
    if (targetListed && FFiles[static_cast<size_t>(targetIndex)]->GetUseCount() > 0) AccessError(newFileName);
    int32_t index = 0;
    if (Find(fileName, index)) {
      TCVLFile* file = FFiles[static_cast<size_t>(index)].get();
      if (file->GetUseCount() > 0) AccessError(fileName);
      file->Rename(newFileName);
      // After the rename two objects may bear the new name. Taking the renamed one out first makes
      // the search below find the old target alone.
      std::unique_ptr<TCVLFile> moved = TakeOut(FFiles, index);
      int32_t newIndex = 0;
      if (Find(newFileName, newIndex)) {
        // Its removal leaves newIndex as the right place for the moved object. Replacing b by a
        // with both listed: a is taken out, b is found at 0 and removed, and the renamed object
        // goes in at 0.
        freed = TakeOut(FFiles, newIndex);
      }
      Insert(newIndex, std::move(moved));
    } else {
      if (FVirtualOnly) NotFoundError(fileName);
      std::unique_ptr<TCVLFile> transient = CreateFileObject(fileName, options);
      transient->Rename(newFileName);
      // The listed object of the old target names a file that is gone.
      int32_t newIndex = 0;
      if (Find(newFileName, newIndex)) {
        freed = TakeOut(FFiles, newIndex);
      }
    }
  }
  // Called with the lock released, so other file operations need not wait for it.
  SyncFolder(newFileName, options);
}

// Reading is enough, as the list itself does not change, but opens and closes wait until all files
// are through. Parked files are not in this list and are not flushed here.
void TCVLFileManager::FlushFiles(bool checkAge) {
  TFilesLockGuard guard(FFilesLock, false);
  for (const auto& file : FFiles) file->Flush(checkAge);
}

// ---- Queries ---------------------------------------------------------------------------

void TCVLFileManager::GetFileNames(std::u16string_view mask, bool includeExtensions,
                                   TCVLStringsList& fileNames) {
  TFilesLockGuard guard(FFilesLock, false);
  for (const auto& file : FFiles) {
    // The mask is compared with the whole listed name; the folder is cut off only for the output.
    // Names are added to fileNames without clearing it.
    if (!NameMatches(file->GetFileName(), mask)) continue;
    const std::u16string name = ExtractFileName(file->GetFileName());
    fileNames.Add(includeExtensions ? name : ExtractFileRoot(name, u""));
  }
}

void TCVLFileManager::GetAllFileIOStatistics(TCVLIOStatisticsArray& statistics) {
  TFilesLockGuard guard(FFilesLock, false);
  // Entry i belongs to the file at list position i; anything the caller had in the array is
  // dropped.
  statistics.assign(FFiles.size(), TCVLIOStatistics());
  for (size_t i = 0; i < FFiles.size(); ++i) FFiles[i]->GetIOStatistics(statistics[i]);
}

void TCVLFileManager::GetFileIOStatistics(std::u16string_view mask, TCVLIOStatistics& statistics) {
  TFilesLockGuard guard(FFilesLock, false);
  // Cleared first because AddStatistics only adds to it. The mask stands in as the file name of
  // the sum, and with no match the counts stay at their defaults.
  statistics = TCVLIOStatistics();
  statistics.FileName = mask;
  for (const auto& file : FFiles) {
    if (!NameMatches(file->GetFileName(), mask)) continue;
    TCVLIOStatistics one;
    file->GetIOStatistics(one);
    AddStatistics(statistics, one);
  }
}

bool TCVLFileManager::FileExists(std::u16string_view fileName, TCVLFileOptions /*options*/) {
  TFilesLockGuard guard(FFilesLock, false);
  // Only the list is asked, so a parked file does not count as existing here.
  return Listed(fileName) != nullptr;
}

int64_t TCVLFileManager::FileCreation(std::u16string_view fileName, TCVLFileOptions /*options*/) {
  TFilesLockGuard guard(FFilesLock, false);
  TCVLFile* file = Listed(fileName);
  // An unlisted name gives 0 and no error, as in the two queries below; FileExists tells an absent
  // file from an empty one.
  return file != nullptr ? file->GetFileCreated() : 0;
}

int64_t TCVLFileManager::FileModification(std::u16string_view fileName, TCVLFileOptions /*options*/) {
  TFilesLockGuard guard(FFilesLock, false);
  TCVLFile* file = Listed(fileName);
  return file != nullptr ? file->GetFileModified() : 0;
}

int64_t TCVLFileManager::FileSize(std::u16string_view fileName, TCVLFileOptions /*options*/) {
  TFilesLockGuard guard(FFilesLock, false);
  TCVLFile* file = Listed(fileName);
  return file != nullptr ? file->GetFileSize() : 0;
}

std::u16string TCVLFileManager::ResolvedPath(std::u16string_view path) {
  // The base class has no folders of its own: a path comes back unchanged, and the path operations
  // below report success without doing anything.
  return std::u16string(path);
}

bool TCVLFileManager::PathExists(std::u16string_view /*path*/) {
  return true;
}

bool TCVLFileManager::CreatePath(std::u16string_view /*path*/) {
  return true;
}

bool TCVLFileManager::DeletePath(std::u16string_view /*path*/) {
  return true;
}

// Does nothing here; ReplaceFile calls it after the rename, which gives a derived class the place
// to act on the folder.
void TCVLFileManager::SyncFolder(std::u16string_view /*fileName*/, TCVLFileOptions /*options*/) {}

}  // namespace cvl
