// The log manager: opening the file, appending under the log's locks, the
// ring's wrap, and reading from the oldest event to the newest.
#include "storage/cvllogmgr.h"

#include <algorithm>
#include <vector>

#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "storage/cvllockmgr.h"

namespace cvl {
namespace {

using LT = TCVLObjectLockType;

constexpr int32_t kReadBufferSize = 32768;

}  // namespace

// The record size follows the character set and fixes every offset in the file: record n begins at
// 4 + (n − 1) × FRecordSize. A log written with one character set cannot be read with the other.
TCVLLogManager::TCVLLogManager(TCVLLockableObject* logToManage, TCVLLockManager* lockManagerToUse,
                               TCVLFileManager* fileManagerToUse, int32_t characterSet)
    : FLog(logToManage),
      FLockManager(lockManagerToUse),
      FFileManager(fileManagerToUse),
      FCharacterSet(characterSet),
      FRecordSize(characterSet == 1 ? 1024 : 512),
      FReadStream(characterSet),
      FWriteStream(characterSet) {
  // Both capacities are whole multiples of the record size: 32768 − 1024 = 31744 bytes is 31
  // Unicode records, 32768 − 512 = 32256 is 63 ANSI ones. ReadEvents fills at most this much, so a
  // full buffer never ends inside a record.
  FReadStream.SetCapacity(kReadBufferSize - FRecordSize);
  FWriteStream.SetCapacity(FRecordSize);
}

TCVLLogManager::~TCVLLogManager() {
  // The stream is released directly, because a virtual InternalClose called from a destructor
  // would not reach a descendant's override.
  FFileStream.reset();
}

std::u16string TCVLLogManager::GetFullFileName() {
  return FFileName;
}

std::u16string TCVLLogManager::GetFullDamagedFileName() {
  return GetFullFileName() + u".Old";
}

void TCVLLogManager::UpdateError() {
  throw ECVLException(101,
                      FormatString(u"There was an error updating the %s %s (%s)",
                                   {FLog->GetLockTypeName(), FLog->GetLockName(), u"The file is read-only"}));
}

void TCVLLogManager::ReadError(std::u16string_view message) {
  throw ECVLException(100, FormatString(u"There is an error in the metadata for the %s %s (%s)",
                                        {FLog->GetLockTypeName(), FLog->GetLockName(), message}));
}

TCVLFileStream& TCVLLogManager::Stream() {
  if (FFileStream == nullptr) FFileManager->FileError(u"The log file is not open");
  return *FFileStream;
}

// ---- Open, close, drop ----------------------------------------------------------------

void TCVLLogManager::Open() {
  if (FOpened) return;
  InternalOpen();
  // Set only after InternalOpen succeeds, so an open that raised can be tried again.
  FOpened = true;
}

void TCVLLogManager::Close() {
  if (!FOpened) return;
  InternalClose();
  FOpened = false;
}

void TCVLLogManager::Drop() {
  // Closing first gives up this manager's own stream before the file is deleted.
  Close();
  FFileManager->DeleteFile(GetFullFileName());
}

void TCVLLogManager::InternalOpen() {
  const std::u16string name = GetFullFileName();
  if (!FFileManager->FileExists(name, TCVLFileOptions())) {
    FFileStream = FFileManager->CreateFile(name, TCVLFileOptions());
  } else {
    FFileStream = FFileManager->OpenFile(name, TCVLFileOptions());
    // A file that could only be opened read-only makes the log read-only, and BeginUpdate then
    // refuses to append. A log that is already read-only keeps that state even when the file
    // itself is writable.
    if (!FLog->GetReadOnly())
      FLog->SetReadOnly(FFileStream->GetOptions().Contains(TCVLFileOption::foReadOnly));
  }
}

void TCVLLogManager::InternalClose() {
  FFileStream.reset();
}

// ---- The header ---------------------------------------------------------------------------

void TCVLLogManager::ReadHeader() {
  const std::u16string damage = ReadHeaderChecked();
  if (!damage.empty()) ReadError(damage);
}

// Returns the damage as text instead of raising, because the callers differ: ReadHeader raises for
// readers, while BeginUpdate moves the damaged log aside and goes on. FNextEventNumber changes
// only when the header passes the checks.
std::u16string TCVLLogManager::ReadHeaderChecked() {
  TCVLFileStream& stream = Stream();
  const int64_t size = stream.GetSize();
  if (size < kHeaderSize) return {};  // an empty file: nothing written yet
  uint8_t header[kHeaderSize] = {};
  stream.SetPosition(0);
  if (stream.Read(header, kHeaderSize) != kHeaderSize) return u"The log header cannot be read";
  const auto number = LoadLE<int32_t>(header);
  // The next record starts inside the file or at its end.
  if (number < 1 || kHeaderSize + static_cast<int64_t>(number - 1) * FRecordSize > size)
    return u"The next event number lies outside the log file";
  FNextEventNumber = number;
  return {};
}

// The copy is complete and flushed before the log is emptied, so a failure while copying raises
// with the original bytes still in place. Emptying the file rather than replacing it keeps the
// streams of other sessions on the same log.
void TCVLLogManager::MoveDamagedAside(const std::u16string& damage) {
  const std::u16string aside = GetFullDamagedFileName();
  FLockManager->LockObject(*FLog, LT::ltWrite);
  TCVLScopeExit unlockWriteOnExit([&] { FLockManager->UnlockObject(*FLog, LT::ltWrite); });
  TCVLFileStream& stream = Stream();
  {
    std::unique_ptr<TCVLFileStream> copy = FFileManager->CreateFile(aside, TCVLFileOptions());
    std::vector<uint8_t> buffer(kReadBufferSize);
    const int64_t size = stream.GetSize();
    for (int64_t offset = 0; offset < size;) {
      const auto count = static_cast<int32_t>(std::min<int64_t>(kReadBufferSize, size - offset));
      stream.SetPosition(offset);
      if (stream.Read(buffer.data(), count) != count)
        FFileManager->FileError(FormatString(u"Cannot read the file %s", {GetFullFileName()}));
      copy->SetPosition(offset);
      if (copy->Write(buffer.data(), count) != count) FFileManager->WriteError(*copy);
      offset += count;
    }
    copy->Flush();
  }
  stream.SetSize(0);
  stream.Flush();
  FNextEventNumber = 1;
  FPendingWarning =
      FormatString(u"The log file %s was damaged (%s) and has been moved aside to %s; a new log was started",
                   {GetFullFileName(), damage, aside});
}

void TCVLLogManager::WriteHeader() {
  uint8_t header[kHeaderSize] = {};
  StoreLE<int32_t>(header, FNextEventNumber);
  WriteAt(0, header, kHeaderSize);
  // WriteEvent has already written the record through the same stream, so this one flush covers
  // both the record and the header.
  if (ForceEachEvent()) Stream().Flush();
}

void TCVLLogManager::ForceToDisk() {
  if (FOpened) Stream().Flush();
}

void TCVLLogManager::WriteAt(int64_t offset, const void* buffer, int32_t count) {
  TCVLFileStream& stream = Stream();
  stream.SetPosition(offset);
  if (stream.Write(buffer, count) != count) FFileManager->WriteError(stream);
}

void TCVLLogManager::WriteEvent() {
  // The test uses the end of the record about to be written. With the default maximum of 16777216
  // and 1024-byte records, record 16384 would end at 16777220, so record 16383 is the last one and
  // the next event goes to record 1. Cutting the file right behind the last record matters when
  // the maximum was lowered: records left beyond it would otherwise be read as the oldest.
  if (static_cast<int64_t>(FNextEventNumber) * FRecordSize + kHeaderSize > FMaximumFileSize) {
    // The ring wraps: the records beyond the one written last go.
    Stream().SetSize(static_cast<int64_t>(FNextEventNumber - 1) * FRecordSize + kHeaderSize);
    FNextEventNumber = 1;
  }
  WriteAt(kHeaderSize + static_cast<int64_t>(FNextEventNumber - 1) * FRecordSize, FWriteStream.GetMemory(),
          FRecordSize);
  ++FNextEventNumber;
  // The handler runs while the write lock is held and before the header carries the new number.
  if (FLogEventsChanged) FLogEventsChanged(*FLog);
}

// ---- Appending -----------------------------------------------------------------------------

void TCVLLogManager::BeginUpdate() {
  if (FLog->GetReadOnly()) UpdateError();
  if (FUpdating) return;
  FLockManager->LockObject(*FLog, LT::ltTransaction);
  TCVLScopeExit unlockOnFailure([&] { FLockManager->UnlockObject(*FLog, LT::ltTransaction); });
  const std::u16string damage = ReadHeaderChecked();
  if (!damage.empty()) MoveDamagedAside(damage);
  unlockOnFailure.Release();
  FUpdating = true;
}

void TCVLLogManager::EndUpdate() {
  FLockManager->LockObject(*FLog, LT::ltWrite);
  // The record goes before the header. A header written first could name a position beyond the end
  // of the file, which ReadHeaderChecked reports as damage.
  WriteEvent();
  WriteHeader();
  FLockManager->UnlockObject(*FLog, LT::ltWrite);
  FLockManager->UnlockObject(*FLog, LT::ltTransaction);
  FUpdating = false;
}

void TCVLLogManager::CancelUpdate() {
  if (!FUpdating) return;
  FUpdating = false;
  FLockManager->UnlockObject(*FLog, LT::ltWrite);
  FLockManager->UnlockObject(*FLog, LT::ltTransaction);
}

void TCVLLogManager::LogEvent(const TCVLLogEvent& event) {
  {
    BeginUpdate();
    // Armed only after BeginUpdate has returned, since BeginUpdate releases its own lock when it
    // fails.
    TCVLScopeExit cancelOnFailure([&] { CancelUpdate(); });
    SaveEvent(event);
    EndUpdate();
    cancelOnFailure.Release();
  }
  // Outside the update: the handler may log the warning itself.
  if (FPendingWarning.empty()) return;
  const std::u16string warning = std::move(FPendingWarning);
  // A moved-from string has no guaranteed content, so it is cleared explicitly. This happens
  // before the handler runs, so an event logged by the handler does not give the same warning
  // again.
  FPendingWarning.clear();
  if (FOnWarning) FOnWarning(warning);
}

// ---- Reading ---------------------------------------------------------------------------------

void TCVLLogManager::BeginRead() {
  if (FLockManager->LockObject(*FLog, LT::ltRead)) {
    ++FReadLockCounter;
    // A damaged header raises out of CheckForChanges; the count and the lock are then both undone,
    // as the caller will not reach EndRead.
    TCVLScopeExit endReadOnFailure([&] {
      --FReadLockCounter;
      FLockManager->UnlockObject(*FLog, LT::ltRead);
    });
    CheckForChanges();
    endReadOnFailure.Release();
  } else {
    ++FReadLockCounter;
  }
}

void TCVLLogManager::EndRead() {
  if (FReadLockCounter <= 0) return;
  if (--FReadLockCounter == 0) FLockManager->UnlockObject(*FLog, LT::ltRead);
}

bool TCVLLogManager::CheckForChanges() {
  const int32_t before = FNextEventNumber;
  ReadHeader();
  if (FNextEventNumber == before) return false;
  if (FLogEventsChanged) FLogEventsChanged(*FLog);
  return true;
}

// Reads the ring in two stretches: from the next-event position, where the oldest records lie, to
// the end of the file, then from record 1 up to the newest. With five events in a log that never
// wrapped, reading starts at record 6, finds nothing, and the second pass reads (6 − 1) records
// from record 1. Two passes are enough, as the turn to record 1 happens once.
bool TCVLLogManager::ReadEvents() {
  const int32_t capacity = kReadBufferSize - FRecordSize;
  for (int pass = 0; pass < 2; ++pass) {
    int32_t wanted = capacity;
    if (FLoopedOnce) {
      // After the turn only the records before the next-event number remain; without this bound
      // the oldest ones would be returned a second time.
      const int64_t left = static_cast<int64_t>(FNextEventNumber - FNextEventReadNumber) * FRecordSize;
      if (left <= 0) return false;
      wanted = static_cast<int32_t>(std::min<int64_t>(capacity, left));
    }
    TCVLFileStream& stream = Stream();
    FReadStream.SetSize(wanted);
    stream.SetPosition(kHeaderSize + static_cast<int64_t>(FNextEventReadNumber - 1) * FRecordSize);
    const int32_t got = std::max(stream.Read(FReadStream.GetMemory(), wanted), 0);
    const int32_t whole = got - got % FRecordSize;  // a partial record at the end is dropped
    FReadStream.SetSize(whole);
    FReadStream.SetPosition32(0);
    if (!FLoopedOnce && got < wanted) {
      // The end of the file: these records first, then on from record 1.
      FLoopedOnce = true;
      FNextEventReadNumber = 1;
      if (whole == 0) continue;
      return true;
    }
    if (whole == 0) return false;
    FNextEventReadNumber += whole / FRecordSize;
    return true;
  }
  return false;
}

bool TCVLLogManager::First(TCVLLogEvent& event) {
  // The start comes from FNextEventNumber as last read from the header, so BeginRead or
  // CheckForChanges belongs before this call. Emptying the buffer drops records left from an
  // earlier run.
  FLoopedOnce = false;
  FNextEventReadNumber = FNextEventNumber;
  FReadStream.SetSize(0);
  return ReadEvents() && LoadEvent(event);
}

bool TCVLLogManager::Next(TCVLLogEvent& event) {
  if (FReadStream.GetAvailable() < FRecordSize && !ReadEvents()) return false;
  return LoadEvent(event);
}

}  // namespace cvl
