// The shared file object: use count, in-process locks and the
// exclusive-access helpers.
#include <algorithm>
#include <stdexcept>

#include "foundation/cvlerror.h"
#include "foundation/cvlthread.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlfilesystem.h"

namespace cvl {

// Holds what the streams on one file share: the use count, the list of streams, the byte-range
// locks and the tables for exclusive access. CreateNew and Open both go through NewUserStream,
// which lists and counts a stream; Close lowers the count and frees the locks when it reaches
// zero. FFileSection guards the count, FLockSection the lock tables and FSessionSection the
// session count, so a long lock wait must happen outside them. The I/O side here is mostly fixed
// neutral answers, plus range-checked overloads that forward to the raw-pointer ones.
TCVLFile::TCVLFile(TCVLFileManager* owner, std::u16string_view fileName, TCVLFileOptions options)
    : FFileManager(owner), FFileOptions(options), FFileName(fileName), FRowLocks(false, false, 0) {}

TCVLFile::~TCVLFile() {
  // Callers own the streams through unique_ptr and FStreams holds bare pointers, so a stream may
  // outlive this object. Clearing its back pointer keeps it from reaching a destroyed file.
  for (TCVLFileStream* stream : FStreams) stream->FFileObject = nullptr;
}

void TCVLFile::GetIOStatistics(TCVLIOStatistics& statistics) {
  // The record is reset first so that no figures from the caller's earlier use survive next to the
  // new name.
  statistics = TCVLIOStatistics();
  statistics.FileName = FFileName;
}

int64_t TCVLFile::GetFileFlushed() {
  TCVLSectionGuard guard(FFileSection);
  return FFlushed;
}

void TCVLFile::SetFileFlushed(int64_t value) {
  TCVLSectionGuard guard(FFileSection);
  FFlushed = value;
}

int32_t TCVLFile::GetFileFlushAge() {
  return 120;
}

bool TCVLFile::GetFileFlushDisk() {
  return false;
}

std::unique_ptr<TCVLFileStream> TCVLFile::NewUserStream() {
  TCVLSectionGuard guard(FFileSection);
  // The count is raised last: if creating or listing the stream throws, FUseCount still matches
  // the streams handed out.
  auto stream = FFileManager->CreateFileStream(this);
  FStreams.push_back(stream.get());
  ++FUseCount;
  return stream;
}

std::unique_ptr<TCVLFileStream> TCVLFile::CreateNew() {
  return NewUserStream();
}

std::unique_ptr<TCVLFileStream> TCVLFile::Open() {
  return NewUserStream();
}

// Each plain call gives back one use, and a call at zero stays at zero. After two opens the first
// Close leaves 1 and keeps the locks, the second reaches 0 and frees them; forceClose gets there
// in one step.
void TCVLFile::Close(bool forceClose) {
  TCVLSectionGuard guard(FFileSection);
  if (forceClose) {
    FUseCount = 0;
  } else if (FUseCount > 0) {
    --FUseCount;
  }
  // FreeLocks takes FLockSection while FFileSection is still held. Code that takes both must keep
  // this order, or two threads can block each other.
  if (FUseCount == 0) FreeLocks();
}

void TCVLFile::Rename(std::u16string_view newFileName) {
  TCVLSectionGuard guard(FFileSection);
  FFileName = newFileName;
}

void TCVLFile::Delete() {}

bool TCVLFile::GetUnchangedAtName() {
  return false;
}

std::unique_ptr<TCVLSharedBytes> TCVLFile::MapShared(int64_t /*length*/) {
  return nullptr;
}

bool TCVLFile::Park() {
  return false;
}

bool TCVLFile::Unpark() {
  return false;
}

void TCVLFile::Flush(bool /*checkAge*/) {}

bool TCVLFile::GetFlushesAtOnce() {
  return false;
}

void TCVLFile::StartFlush(int64_t /*offset*/, int64_t /*count*/) {}

namespace {

void CheckBufferRange(size_t size, int32_t bufferOffset, int32_t count) {
  // The signs are tested first because a negative value cast to size_t turns huge, and the sum is
  // made in size_t so that two large int32_t values cannot overflow. With size 10 and offset 8, a
  // count of 2 passes and 3 throws.
  if (bufferOffset < 0 || count < 0 ||
      static_cast<size_t>(bufferOffset) + static_cast<size_t>(count) > size) {
    throw EGeneralException(u"Buffer range out of bounds");
  }
}

}  // namespace

int32_t TCVLFile::Read(int64_t offset, int32_t count, TCVLBytes& buffer, int32_t bufferOffset) {
  CheckBufferRange(buffer.size(), bufferOffset, count);
  return Read(offset, count, buffer.data() + bufferOffset);
}

int32_t TCVLFile::Write(int64_t offset, int32_t count, const TCVLBytes& buffer, int32_t bufferOffset) {
  CheckBufferRange(buffer.size(), bufferOffset, count);
  return Write(offset, count, buffer.data() + bufferOffset);
}

bool TCVLFile::Lock(int64_t offset, int64_t length, const void* owner) {
  TCVLSectionGuard guard(FLockSection);
  return FLocks.Lock(offset, length, owner);
}

// The length is ignored: the lock is looked up by offset and owner alone. UnlockPart is the call
// that takes the length into account.
bool TCVLFile::Unlock(int64_t offset, int64_t /*length*/, const void* owner) {
  TCVLSectionGuard guard(FLockSection);
  return FLocks.Unlock(offset, owner);
}

bool TCVLFile::UnlockPart(int64_t offset, int64_t length, const void* owner) {
  TCVLSectionGuard guard(FLockSection);
  return FLocks.UnlockPart(offset, length, owner);
}

bool TCVLFile::UnlockParts(const std::vector<TCVLLockPart>& parts, const void* owner) {
  bool unlocked = true;
  // UnlockPart stands left of the && so that it runs for each part even after one has failed. The
  // section is taken anew per part, so other threads can get in between; an empty list gives true.
  for (const TCVLLockPart& part : parts) unlocked = UnlockPart(part.Offset, part.Length, owner) && unlocked;
  return unlocked;
}

bool TCVLFile::HoldsAnyIn(int64_t first, int64_t last) {
  TCVLSectionGuard guard(FLockSection);
  return FLocks.HoldsAnyIn(first, last);
}

void TCVLFile::ReleaseLocks(const void* owner) {
  TCVLSectionGuard guard(FLockSection);
  FLocks.ReleaseOwner(owner, nullptr);
}

int32_t TCVLFile::GetNumLocks() {
  TCVLSectionGuard guard(FLockSection);
  return FLocks.GetNumLocks();
}

TCVLFileLock TCVLFile::GetLock(int32_t index) {
  TCVLSectionGuard guard(FLockSection);
  return FLocks.GetLock(index);
}

void TCVLFile::FreeLocks() {
  TCVLSectionGuard guard(FLockSection);
  // The exclusive tables are reset only in exclusive mode. Emptying FReadWriteLocks destroys the
  // lock objects, so no pointer from ReadWriteLockAt may still be in use here.
  if (FFileManager->GetExclusiveFileAccessValue()) {
    FReadWriteLocks.clear();
    FRowLocks.ClearBits();
  }
  FLocks.Clear();
}

// ---- Exclusive-access locks ------------------------------------------------

int32_t TCVLFile::ExclusiveIncSessionCount() {
  TCVLSectionGuard guard(FSessionSection);
  return ++FSessionCount;
}

void TCVLFile::ExclusiveDecSessionCount() {
  TCVLSectionGuard guard(FSessionSection);
  if (FSessionCount > 0) --FSessionCount;
}

void TCVLFile::ExclusiveSetReadWriteLockCount(int32_t count) {
  TCVLSectionGuard guard(FLockSection);
  // Only the first positive count sizes the table; later calls change nothing until FreeLocks has
  // emptied it. The new slots are null and get their lock on first use.
  if (FReadWriteLocks.empty() && count > 0) FReadWriteLocks.resize(static_cast<size_t>(count));
}

TCVLReadWriteLock* TCVLFile::ReadWriteLockAt(int32_t lockIndex) {
  TCVLSectionGuard guard(FLockSection);
  if (lockIndex < 0 || static_cast<size_t>(lockIndex) >= FReadWriteLocks.size()) return nullptr;
  auto& lock = FReadWriteLocks[static_cast<size_t>(lockIndex)];
  // Creating the lock under FLockSection gives two threads that ask for the same slot the same
  // object. The pointer is used after the section is released, so waiting on one lock does not
  // hold up the rest.
  if (!lock) lock = std::make_unique<TCVLReadWriteLock>();
  return lock.get();
}

namespace {

// The longest piece of an in-process lock wait: between two pieces the
// thread's wait interrupt is looked at.
constexpr uint32_t kLockWaitPiece = 50;

// Enter(Wait) tried in pieces of the whole wait (kCVLInfinite: without end)
// until it succeeds, the wait is over or the thread's wait interrupt is set.
template <typename TEnter>
bool EnterInPieces(uint32_t waitTimeout, TEnter Enter) {
  uint32_t left = waitTimeout;
  for (;;) {
    const uint32_t piece = std::min(left, kLockWaitPiece);
    if (Enter(piece)) return true;
    // A wait of 120 is tried as 50, 50 and 20, then left is 0 and the loop gives up. A wait of 0
    // still makes one attempt, because Enter comes before the test.
    if (left != kCVLInfinite) left -= piece;
    if (left == 0 || WaitInterrupted()) return false;
  }
}

}  // namespace

bool TCVLFile::ExclusiveReadLock(int32_t lockIndex, uint32_t waitTimeout) {
  TCVLReadWriteLock* lock = ReadWriteLockAt(lockIndex);
  return lock != nullptr &&
         EnterInPieces(waitTimeout, [lock](uint32_t Wait) { return lock->EnterRead(Wait); });
}

bool TCVLFile::ExclusiveReadUnlock(int32_t lockIndex) {
  TCVLReadWriteLock* lock = ReadWriteLockAt(lockIndex);
  return lock != nullptr && lock->LeaveRead();
}

bool TCVLFile::ExclusiveWriteLock(int32_t lockIndex, uint32_t waitTimeout) {
  TCVLReadWriteLock* lock = ReadWriteLockAt(lockIndex);
  return lock != nullptr &&
         EnterInPieces(waitTimeout, [lock](uint32_t Wait) { return lock->EnterWrite(Wait); });
}

bool TCVLFile::ExclusiveWriteUnlock(int32_t lockIndex) {
  TCVLReadWriteLock* lock = ReadWriteLockAt(lockIndex);
  return lock != nullptr && lock->LeaveWrite();
}

bool TCVLFile::ExclusiveLockRow(int32_t rowNumber) {
  TCVLSectionGuard guard(FLockSection);
  // This never waits: a row already locked gives false at once. The bit records no owner, so
  // keeping track of who may unlock the row is up to the caller. Row numbers start at 1.
  if (rowNumber <= 0 || FRowLocks.BitSet(rowNumber)) return false;
  FRowLocks.SetBit(rowNumber);
  return true;
}

bool TCVLFile::ExclusiveUnlockRow(int32_t rowNumber) {
  TCVLSectionGuard guard(FLockSection);
  if (rowNumber <= 0 || !FRowLocks.BitSet(rowNumber)) return false;
  FRowLocks.ClearBit(rowNumber, false);
  return true;
}

// ---- Raisers -------------------------------------------------------------------

void TCVLFile::CreateError(std::u16string_view osError) {
  // The manager's raiser is expected to throw; the second call is reached only if it returns. The
  // raisers below follow the same pattern.
  FFileManager->CreateError(FFileName, osError);
  RaiserReturnedError();
}

void TCVLFile::OpenError(std::u16string_view osError) {
  FFileManager->OpenError(FFileName, osError);
  RaiserReturnedError();
}

void TCVLFile::AccessError() {
  FFileManager->AccessError(FFileName);
  RaiserReturnedError();
}

void TCVLFile::RenameError(std::u16string_view newFileName, std::u16string_view osError) {
  FFileManager->RenameError(FFileName, newFileName, osError);
  RaiserReturnedError();
}

void TCVLFile::DeleteError(std::u16string_view osError) {
  FFileManager->DeleteError(FFileName, osError);
  RaiserReturnedError();
}

void TCVLFile::SizeError(std::u16string_view osError) {
  FFileManager->SizeError(FFileName, osError);
  RaiserReturnedError();
}

void TCVLFile::FlushError(std::u16string_view osError) {
  FFileManager->FlushError(FFileName, osError);
  RaiserReturnedError();
}

std::u16string TCVLFile::GetLastWriteErrorText() {
  return {};
}

std::u16string TCVLFile::GetReadOnlyReasonText() {
  return {};
}

}  // namespace cvl
