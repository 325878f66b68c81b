// Table files: the buffer cache (lookup, read-ahead, room, write-back,
// spill of a large change).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlosfilemgr.h"
#include "storage/cvlspillfilemgr.h"
#include "tables/cvltablefile.h"
#include "tables/internal/cvlslotpool.h"

namespace cvl {

namespace {

// The room of the list of buffers to write that an emptied file keeps.
constexpr size_t kKeptWriteListRoom = 256;

// The gets of a buffer read ahead by a walk that count as the walk's own
// (a walk gets each buffer once); one got again is wanted beyond it.
constexpr uint8_t kScanGets = 1;

std::u16string Number(int64_t value) {
  return IntToString(value);
}

// The buffers of a long list lie all over the heap: asking for the ones a
// few places ahead lets the processor fetch them while the current one is
// handled (and, when their bytes are copied too, those bytes).
void FetchAhead(const std::vector<TCVLTableFileBuffer*>& list, size_t at, bool bytesToo) {
  constexpr size_t kBuffersAhead = 8;
  constexpr size_t kBytesAhead = 4;
  if (at + kBuffersAhead < list.size()) __builtin_prefetch(list[at + kBuffersAhead]);
  if (bytesToo && at + kBytesAhead < list.size())
    __builtin_prefetch(list[at + kBytesAhead]->GetBufferStream().GetMemory());
}

}  // namespace

// ---- The chain and the index -----------------------------------------------------

void TCVLTableFileManager::Unlink(TCVLTableFileBuffer* buffer) noexcept {
  if (buffer->FPrevBuffer != nullptr)
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  else if (FFirstBuffer == buffer)
    FFirstBuffer = buffer->FNextBuffer;
  if (buffer->FNextBuffer != nullptr)
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  else if (FLastBuffer == buffer)
    FLastBuffer = buffer->FPrevBuffer;
  buffer->FNextBuffer = buffer->FPrevBuffer = nullptr;
}

void TCVLTableFileManager::LinkFront(TCVLTableFileBuffer* buffer) noexcept {
  buffer->FPromotedAt = ++FPromotions;
  LinkFrontUncounted(buffer);
}

void TCVLTableFileManager::LinkFrontUncounted(TCVLTableFileBuffer* buffer) noexcept {
  Unlink(buffer);
  buffer->FPrevBuffer = nullptr;
  buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = buffer;
  FFirstBuffer = buffer;
  if (FLastBuffer == nullptr) FLastBuffer = buffer;
}

void TCVLTableFileManager::LinkBack(TCVLTableFileBuffer* buffer) noexcept {
  Unlink(buffer);
  buffer->FNextBuffer = nullptr;
  buffer->FPrevBuffer = FLastBuffer;
  if (FLastBuffer != nullptr) FLastBuffer->FNextBuffer = buffer;
  FLastBuffer = buffer;
  if (FFirstBuffer == nullptr) FFirstBuffer = buffer;
}

// A hit moves the buffer to the front of the use order unless it went
// there within the last quarter of the cache's worth of moves: it then
// stands in the front quarter, far from the end that victims are taken
// from, and the move would touch its two neighbours, on a large cache used
// at random two cache misses more per hit. A buffer used at least once per
// quarter of the cache's moves is never a victim, as under a strict order.
void TCVLTableFileManager::Promote(TCVLTableFileBuffer* buffer) noexcept {
  if (FPromotions - buffer->FPromotedAt < static_cast<uint32_t>(FBufferCount / 4)) return;
  Unlink(buffer);
  LinkFront(buffer);
}

TCVLTableFileBuffer* TCVLTableFileManager::Lookup(int32_t number) noexcept {
  if (number <= 0 || number > FHighestIndexed) return nullptr;
  TRecentLookup& recent = FRecentLookups[static_cast<size_t>(number % kRecentLookups)];
  if (recent.Number == number) return recent.Buffer;
  TCVLTableFileBuffer* buffer = FBuffers.Find(number);
  if (buffer != nullptr) recent = {number, buffer};
  return buffer;
}

void TCVLTableFileManager::Index(TCVLTableFileBuffer* buffer) {
  const int32_t number = buffer->FNumber;
  if (number <= 0) return;  // the index holds no such number
  FBuffers.Insert(number, buffer);
  FRecentLookups[static_cast<size_t>(number % kRecentLookups)] = {number, buffer};
  FHighestIndexed = std::max(FHighestIndexed, number);
}

void TCVLTableFileManager::Unindex(int32_t number, bool freeBuffer) noexcept {
  if (number > 0) {
    TRecentLookup& recent = FRecentLookups[static_cast<size_t>(number % kRecentLookups)];
    if (recent.Number == number) recent = {};
  }
  if (number <= 0) return;
  TCVLTableFileBuffer* buffer = FBuffers.Erase(number);
  if (freeBuffer) delete buffer;
}

// A buffer becomes free to eject only by being written, read in or given
// back unmodified, and each of those moves the eject epoch on: until then a
// walk that found none would find none again. Without the shortcut a long
// transaction, whose buffers all stay modified until its commit, would walk
// the whole cache for every buffer it adds.
//
// A buffer the walk passes over that is queued for writing leaves the use
// order until it is written (WriteRun puts it back at the front): it cannot
// be a victim before, and a large batch of writes, whose buffers stay
// queued until the batch is written, would otherwise be passed again by
// the walk for every buffer read in (a sort into a result index of a
// million rows spent most of its time there). The other buffers passed
// over (in use or held) go to the front of the use order, not counted as
// promotions: the next walk starts at the buffers this one did not look
// at. The free buffers keep their order among themselves: the victim is
// the one the walk in use order finds.
TCVLTableFileBuffer* TCVLTableFileManager::FindVictim() {
  if (FNoVictimEpoch == FEjectEpoch) return nullptr;
  TCVLTableFileBuffer* buffer = FLastBuffer;
  for (int32_t left = FBufferCount; buffer != nullptr && left > 0; --left) {
    if (Evictable(buffer)) return buffer;
    TCVLTableFileBuffer* prior = buffer->FPrevBuffer;
    if (buffer->FWriteFlag)
      Unlink(buffer);
    else if (prior != nullptr)
      LinkFrontUncounted(buffer);
    buffer = prior;
  }
  FNoVictimEpoch = FEjectEpoch;
  return nullptr;
}

TCVLTableFileBuffer* TCVLTableFileManager::GetNewBuffer(int32_t number, bool ClearStream) {
  // A buffer left under this number (the header's numbers went back) is
  // stale: it goes, never two buffers under one number.
  if (TCVLTableFileBuffer* stale = Lookup(number); stale != nullptr) {
    if (stale->FUseCount > 0)
      CorruptError(FormatString(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
    FreeBuffer(stale);
  }
  TCVLTableFileBuffer* buffer = nullptr;
  if (FBufferCount >= FMaxBufferCount) {
    if (FWriteBehavior == TCVLWriteBehavior::wbWhenFull) {
      buffer = FindVictim();
      // Inside a journal commit a write would only reach the journal, and
      // the buffers it cleans could leave the cache before the files hold
      // them: the cache grows instead.
      const bool committing = JournalActive() && FTableManager->GetRedoJournal()->GetCommitting();
      if (buffer == nullptr && !committing) {
        Write(false);
        buffer = FindVictim();
      }
    } else {
      // Otherwise the cache grows (no victim is looked for) while it holds
      // few clean buffers; changes that outgrow it move to the spill file.
      if (FBufferCount > GetWriteBufferCount() + FMaxReadAheadBufferCount) buffer = FindVictim();
      if (buffer == nullptr && MaySpill()) SpillChanges();
    }
  }
  if (buffer != nullptr) {
    if (Lookup(buffer->FNumber) != buffer)
      CorruptError(FormatString(u"Cannot find %s during ejection from cache", {GetBufferName()}));
    Unindex(buffer->FNumber, false);
    Unlink(buffer);
  } else {
    if (!FSpareBuffers.empty() && FSpareBufferSize != GetBufferStreamSize()) FreeSpareBuffers();
    if (!FSpareBuffers.empty()) {
      buffer = FSpareBuffers.back();
      FSpareBuffers.pop_back();
    } else {
      buffer = CreateBuffer().release();
    }
    ++FBufferCount;
    FPeakBufferCount = std::max(FPeakBufferCount, FBufferCount);
  }
  LinkFront(buffer);
  if (ClearStream)
    buffer->Initialize();
  else
    buffer->ResetFields();
  buffer->FWriteFlag = false;
  buffer->FNumber = number;
  Index(buffer);
  return buffer;
}

TCVLTableFileBuffer* TCVLTableFileManager::GetReadBuffer(int32_t number) {
  const TCVLTableFileManager* before = FFillingFromRead;
  FFillingFromRead = this;
  TCVLScopeExit zeroAgain([&] { FFillingFromRead = before; });
  return GetNewBuffer(number);
}

void TCVLTableFileManager::FreeBuffer(TCVLTableFileBuffer* buffer, bool keepSpare) {
  if (Held(buffer)) CopyHeldRuns();
  if (buffer->FWriteFlag) {
    const auto at = std::find(FBuffersToWrite.begin(), FBuffersToWrite.end(), buffer);
    if (at != FBuffersToWrite.end()) FBuffersToWrite.erase(at);
  }
  Unlink(buffer);
  --FBufferCount;
  keepSpare = keepSpare && buffer->FUseCount == 0;
  if (keepSpare && !FSpareBuffers.empty() && FSpareBufferSize != GetBufferStreamSize()) FreeSpareBuffers();
  keepSpare = keepSpare && FSpareBuffers.size() < MaxSpareBuffers();
  if (keepSpare) {
    FSpareBufferSize = GetBufferStreamSize();
    FSpareBuffers.push_back(buffer);
  }
  Unindex(buffer->FNumber, !keepSpare);
  if (keepSpare) buffer->FNumber = 0;
}

size_t TCVLTableFileManager::MaxSpareBuffers() noexcept {
  if (FSlotPool != nullptr && FSlotPool->GetLive() > 0) return SIZE_MAX;
  const auto size = static_cast<size_t>(std::max(GetBufferStreamSize(), 1));
  return std::max(kMinSpareBuffers, kSpareBufferBytes / size);
}

void TCVLTableFileManager::FreeSpareBuffers() noexcept {
  for (TCVLTableFileBuffer* buffer : FSpareBuffers) delete buffer;
  FSpareBuffers.clear();
}

// ---- Lookup --------------------------------------------------------------------------

TCVLTableFileBuffer* TCVLTableFileManager::GetBuffer(int32_t number, bool readAhead, int32_t direction,
                                                     int32_t readAheadCount, bool& foundChanges) {
  foundChanges = false;
  if (number <= 0)
    CorruptError(FormatString(u"Invalid %s number specified for retrieval from cache", {GetBufferName()}));
  TCVLTableFileBuffer* buffer = nullptr;
  if (number == FNextNumber) {
    // The buffer after the last number could not be counted.
    if (FNextNumber == INT32_MAX) FullError();
    CheckMaxBuffers();
    buffer = GetNewBuffer(number);
    // An appended buffer must reach the file, or the file would miss a
    // buffer that NextNumber counts.
    buffer->SetModified(true);
    IncNextNumber();
    ++FHits;
  } else if ((buffer = Lookup(number)) != nullptr) {
    Promote(buffer);
    ++FHits;
  } else if (Spilled(number)) {
    buffer = ReadSpilled(number);
  } else {
    if (FTableManager->CheckForChanges()) {
      foundChanges = true;
      return nullptr;
    }
    int32_t count = 1;
    if (readAhead && direction == 1)
      count = std::min(readAheadCount, FNextNumber - number);
    else if (readAhead && direction == 2)
      count = std::min(readAheadCount, number);
    buffer = ReadBuffers(number, std::max(count, 1), direction);
  }
  return TakeBuffer(buffer, number);
}

TCVLTableFileBuffer* TCVLTableFileManager::GetBufferGathered(const std::vector<int32_t>& wanted,
                                                             bool& foundChanges) {
  const int32_t number = wanted.empty() ? 0 : wanted.front();
  // A cached, new or spilled first buffer is got as ever; so is a list that
  // is not a rising one within the file's buffers.
  bool gather = wanted.size() > 1 && number > 0 && number != FNextNumber && wanted.back() < FNextNumber &&
                Lookup(number) == nullptr && !Spilled(number);
  for (size_t i = 1; gather && i < wanted.size(); ++i) gather = wanted[i] > wanted[i - 1];
  if (!gather) return GetBuffer(number, false, 0, 1, foundChanges);
  foundChanges = false;
  if (FTableManager->CheckForChanges()) {
    foundChanges = true;
    return nullptr;
  }
  return TakeBuffer(ReadBuffers(number, wanted.back() - number + 1, 1, &wanted), number);
}

TCVLTableFileBuffer* TCVLTableFileManager::TakeBuffer(TCVLTableFileBuffer* buffer, int32_t number) {
  if (buffer == nullptr || buffer->FNumber != number)
    CorruptError(FormatString(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
  // Whoever gets a buffer may change it in place.
  if (Held(buffer)) CopyHeldRuns();
  if (FSavepoint != nullptr) KeepBeforeSavepoint(buffer);
  // Parsed before it counts as in use: a buffer whose fields are refused
  // stays out of use (and unparsed, so the next get refuses it again).
  buffer->CheckLoad();
  if (buffer->FScanRead && buffer->FScanGets < UINT8_MAX) ++buffer->FScanGets;
  if (buffer->FUseCount++ == 0) ++FBuffersInUse;
  return buffer;
}

// A buffer's fields and its first bytes lie apart on the heap, each a
// cache miss of its own on a large cache used at random (a row file's at a
// lookup by key): asked for while the caller finishes other work, they are
// there when GetBuffer and the read of the bytes come.
void TCVLTableFileManager::Prefetch(int32_t number, bool Bytes) noexcept {
  const TCVLTableFileBuffer* buffer = Lookup(number);
  if (buffer == nullptr) return;
  constexpr size_t kLine = 64;
  const auto* at = reinterpret_cast<const char*>(buffer);
  if (Bytes) {
    at = reinterpret_cast<const char*>(buffer->FBufferStream.GetMemory());
    if (at == nullptr) return;
    __builtin_prefetch(at);
    if (buffer->FBufferStream.GetSize() > static_cast<int64_t>(kLine)) __builtin_prefetch(at + kLine);
    return;
  }
  for (size_t offset = 0; offset < sizeof(TCVLTableFileBuffer); offset += kLine)
    __builtin_prefetch(at + offset);
}

void TCVLTableFileManager::PrefetchAhead(int32_t number, int32_t Step) noexcept {
  constexpr int32_t kSlotsAhead = 16;
  constexpr int32_t kFieldsAhead = 6;
  constexpr int32_t kBytesAhead = 3;
  PrefetchSlot(static_cast<int64_t>(number) + int64_t{Step} * kSlotsAhead);
  const int64_t fields = static_cast<int64_t>(number) + int64_t{Step} * kFieldsAhead;
  if (fields > 0 && fields <= INT32_MAX) Prefetch(static_cast<int32_t>(fields), false);
  const int64_t bytes = static_cast<int64_t>(number) + int64_t{Step} * kBytesAhead;
  if (bytes > 0 && bytes <= INT32_MAX) Prefetch(static_cast<int32_t>(bytes), true);
}

TCVLTableFileBuffer* TCVLTableFileManager::GetAppendBuffer() {
  if (FNextNumber == INT32_MAX) FullError();
  CheckMaxBuffers();
  TCVLTableFileBuffer* buffer = GetNewBuffer(FNextNumber, false);
  buffer->SetModified(true);
  IncNextNumber();
  ++FHits;
  // A new buffer is held by no journal run (a victim is not held either).
  if (buffer->FUseCount++ == 0) ++FBuffersInUse;
  return buffer;
}

TCVLTableFileBuffer* TCVLTableFileManager::ReadBuffers(int32_t number, int32_t count, int32_t direction,
                                                       const std::vector<int32_t>* only) {
  ++FMisses;
  const int32_t bufferSize = GetBufferSize();
  if (static_cast<int64_t>(count) * bufferSize > INT32_MAX) count = std::max(1, INT32_MAX / bufferSize);
  const int32_t requested = count * bufferSize;
  const int32_t first = direction == 2 ? number - count + 1 : number;
  const int64_t offset = BufferOffset(first);
  FReadStream->SetSize(requested);
  FReadStream->SetPosition(0);
  FReadBufferStart = first;
  FReadBufferEnd = first + count - 1;
  FFileStream->SetPosition(offset);
  const int32_t actual = std::max(FFileStream->Read(FReadStream->GetMemory(), requested), 0);
  // What the read did not fill reads as zeros (a locked table's last
  // buffer may end inside the file's end).
  if (actual < requested)
    std::memset(FReadStream->GetMemory() + actual, 0, static_cast<size_t>(requested - actual));
  const TCVLObjectLockStates locks = FTableManager->GetTableLockState();
  const bool locked = locks.Contains(TCVLObjectLockState::lsExclusiveLocked) ||
                      locks.Contains(TCVLObjectLockState::lsTransactionLocked);
  // The buffers read ahead may lie past the file's end: appended buffers
  // that wait in the cache to be written (a temporary table's rows while
  // its result is built and read). Only the wanted buffer must be read
  // whole: the first forward, the last backward.
  const int32_t wanted = direction == 2 ? requested : bufferSize;
  if (locked ? actual <= 0 : actual < wanted) {
    FReadBufferStart = FReadBufferEnd = 0;
    CorruptError(FormatString(u"Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s",
                              {GetBufferName(), Number(FFileStream->GetSize()), Number(offset),
                               Number(requested), Number(actual)}));
  }
  ++FReads;
  FBytesRead += actual;
  // A short read loads only the buffers it read whole (a locked table's
  // file may end inside its last buffer).
  const int32_t buffersRead =
      actual == requested || locked ? (actual + bufferSize - 1) / bufferSize : actual / bufferSize;
  // Of a gathered span only the wanted buffers are decrypted.
  auto decrypt = [&](int32_t i) {
    FReadStream->SetPosition(static_cast<int64_t>(i) * bufferSize);
    FReadStream->Decrypt(bufferSize);
  };
  if (FCrypting && only != nullptr) {
    for (const int32_t n : *only)
      if (n >= first && n < first + buffersRead) decrypt(n - first);
  } else if (FCrypting) {
    for (int32_t i = 0; i < buffersRead; ++i) decrypt(i);
  }
  FWrittenDuringRead.clear();
  // A walk's read ahead into a full cache (see PutBuffer).
  const bool scan = only == nullptr && count > 1;
  auto load = [&](int32_t n) {
    // A buffer written while the batch is distributed is newer than the
    // batch, also once it has left the cache again: it is not loaded.
    if (std::find(FWrittenDuringRead.begin(), FWrittenDuringRead.end(), n) != FWrittenDuringRead.end())
      return;
    FReadStream->SetPosition(static_cast<int64_t>(n - first) * bufferSize);
    TCVLTableFileBuffer* buffer = Lookup(n);
    // The file holds an older form of a spilled buffer.
    if (buffer == nullptr && Spilled(n)) return;
    if (buffer == nullptr) {
      const bool full = FBufferCount >= FMaxBufferCount;
      buffer = GetReadBuffer(n);
      buffer->Read(*FReadStream);
      buffer->FScanRead = full && scan;
      ++FEjectEpoch;
    } else if (Evictable(buffer)) {
      buffer->Read(*FReadStream);
      Unlink(buffer);
      LinkFront(buffer);
    }
  };
  // Each buffer's index slot lies at a place of its own, a miss each: they
  // are asked for together rather than one after the other.
  if (only == nullptr) {
    const int32_t low = direction == 2 ? first : number;
    const int32_t high = direction == 2 ? number : first + buffersRead - 1;
    for (int32_t n = low; n <= high; ++n) PrefetchSlot(n);
    // And the slots of the buffers that make room for them.
    if (FBufferCount >= FMaxBufferCount) {
      const TCVLTableFileBuffer* victim = FLastBuffer;
      for (int32_t n = low; n <= high && victim != nullptr; ++n, victim = victim->FPrevBuffer)
        PrefetchSlot(victim->FNumber);
    }
  }
  if (only != nullptr) {
    // From the last down, as a forward read loads, so that the wanted
    // buffer is the most recently used.
    for (auto n = only->rbegin(); n != only->rend(); ++n)
      if (*n >= number && *n < first + buffersRead) load(*n);
  } else if (direction == 2) {
    for (int32_t n = first; n <= number && n < first + buffersRead; ++n) load(n);
  } else {
    for (int32_t n = first + buffersRead - 1; n >= number; --n) load(n);
  }
  FReadBufferStart = FReadBufferEnd = 0;
  FReadStream->SetSize(0);
  const bool skipped = !FWrittenDuringRead.empty();
  FWrittenDuringRead.clear();
  // The wanted buffer was written and then made room for: read it alone.
  if (skipped && Lookup(number) == nullptr) return ReadBuffers(number, 1, 0);
  return Lookup(number);
}

// ---- Pending buffers ------------------------------------------------------------------

// A buffer read ahead by a walk into a full cache goes to the end of the
// use order once the walk has used it, unless it was got again since (its
// row is wanted for more than the walk). A walk through a table larger than
// its cache then takes its next buffers from the ones it just let go, whose
// memory is still in the processor's caches, and the buffers cached before
// it stay: under a strict order each such walk evicted the whole cache, so
// a second walk found none of its rows, and each read took the coldest
// buffer of all.
void TCVLTableFileManager::PutBuffer(TCVLTableFileBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->FUseCount > 0 && --buffer->FUseCount == 0 && FBuffersInUse > 0) {
    --FBuffersInUse;
    if (buffer->FScanRead && Evictable(buffer)) {
      if (buffer->FScanGets <= kScanGets) {
        LinkBack(buffer);
      } else {
        // Wanted again: back into the use order (the walk's put moved it
        // to the end).
        buffer->FScanRead = false;
        LinkFront(buffer);
      }
    }
  }
  if (!buffer->FModified) ++FEjectEpoch;
  if (!buffer->FModified || buffer->FWriteFlag) return;
  buffer->FWriteFlag = true;
  if (!FBuffersToWrite.empty() && FBuffersToWrite.back()->FNumber > buffer->FNumber) FWritesUnordered = true;
  FBuffersToWrite.push_back(buffer);
  while (GetWriteBufferCount() > FWriteBufferCapacity) FWriteBufferCapacity += 128;
}

bool TCVLTableFileManager::WriteBuffers() {
  // Taken before the cached buffers are written: a spilled buffer that the
  // cache holds changed again is written from the cache.
  std::vector<TSpillRun> spilled = LiveSpilled();
  const bool written = WriteCachedBuffers();
  if (spilled.empty()) return written;
  HandSpilled(std::move(spilled));
  return true;
}

bool TCVLTableFileManager::WriteCachedBuffers() {
  if (FBuffersToWrite.empty()) {
    if (FEmptied) {
      FEmptied = false;
      CutBack(GetAvailableHeaderSize());
      ++FWrites;
    }
    return false;
  }
  FMaxWriteBufferCount = std::max(FMaxWriteBufferCount, GetWriteBufferCount());
  // The list comes back whole should a write fail.
  std::vector<TCVLTableFileBuffer*> pending;
  pending.swap(FBuffersToWrite);
  // Buffers are nearly always queued in number order (PutBuffer notes when
  // not): a pass over them to check would cost more than the sort saves.
  if (FWritesUnordered)
    std::sort(pending.begin(), pending.end(), [](const TCVLTableFileBuffer* a, const TCVLTableFileBuffer* b) {
      return a->FNumber < b->FNumber;
    });
  FWritesUnordered = false;
  const int32_t bufferSize = GetBufferSize();
  std::vector<TCVLTableFileBuffer*> kept;
  std::vector<TCVLTableFileBuffer*> run;
  int64_t runBytes = 0;
  bool written = false;
  auto flushRun = [&]() {
    if (run.empty()) return;
    WriteRun(run);
    written = true;
    run.clear();
    runBytes = 0;
  };
  // On failure their bytes may not be in the file: the buffers stay queued
  // and modified, so the cache keeps them and the next write stores them.
  TCVLScopeExit requeueOnFailure([&] {
    for (TCVLTableFileBuffer* buffer : pending) {
      buffer->FWriteFlag = true;
      buffer->SetModified(true);
    }
    FBuffersToWrite = std::move(pending);
  });
  for (size_t at = 0; at < pending.size(); ++at) {
    FetchAhead(pending, at, false);
    TCVLTableFileBuffer* buffer = pending[at];
    if (buffer->FUseCount > 0) {
      if (FWriteBehavior != TCVLWriteBehavior::wbWhenFull)
        CorruptError(
            FormatString(u"Attempted to flush a %s from the cache while it is in use", {GetBufferName()}));
      kept.push_back(buffer);
      flushRun();
      continue;
    }
    if (!run.empty() && (buffer->FNumber != run.back()->FNumber + 1 || runBytes > kMaxWriteRunBytes))
      flushRun();
    run.push_back(buffer);
    runBytes += bufferSize;
  }
  flushRun();
  requeueOnFailure.Release();
  FBuffersToWrite = std::move(kept);
  return written;
}

void TCVLTableFileManager::WriteRun(std::vector<TCVLTableFileBuffer*>& run) {
  const auto size = static_cast<int32_t>(run.size()) * GetBufferSize();
  const int64_t offset = BufferOffset(run.front()->FNumber);
  ++FEjectEpoch;  // the run's buffers are clean from here
  for (TCVLTableFileBuffer* buffer : run) {
    // Written from here; a held buffer's stored form is made (Write) when
    // the journal writes its run, from the same fields and bytes.
    buffer->FWriteFlag = false;
    buffer->FModified = false;
    if (!Linked(buffer)) LinkFrontUncounted(buffer);
    if (FReadBufferStart > 0 && buffer->FNumber >= FReadBufferStart && buffer->FNumber <= FReadBufferEnd) {
      buffer->FReadFlag = true;
      FWrittenDuringRead.push_back(buffer->FNumber);
    }
  }
  if (FEmptied) {
    FEmptied = false;
    CutBack(GetAvailableHeaderSize());
  }
  if (JournalActive()) {
    // Not copied now: the buffers hold the bytes until the journal writes
    // them (the cache keeps them as they are meanwhile).
    TCVLRedoJournal* journal = FTableManager->GetRedoJournal();
    if (FRunsJournal != nullptr && FRunsJournal != journal) CopyHeldRuns();
    for (TCVLTableFileBuffer* buffer : run) buffer->FHeldIn = FHeldEpoch;
    FHeldRuns.push_back(std::move(run));
    FRunsJournal = journal;
    journal->AddRun(this, *FFileStream, offset, static_cast<int32_t>(FHeldRuns.size() - 1), size);
  } else {
    PutBytes(offset, FillWriteStream(run), size);
  }
  ++FWrites;
  FBytesWritten += size;
}

const uint8_t* TCVLTableFileManager::FillWriteStream(const std::vector<TCVLTableFileBuffer*>& run) {
  const int32_t bufferSize = GetBufferSize();
  FWriteStream->SetSize(static_cast<int64_t>(run.size()) * bufferSize);
  FWriteStream->SetPosition(0);
  for (size_t at = 0; at < run.size(); ++at) {
    FetchAhead(run, at, true);
    run[at]->Write(*FWriteStream);
  }
  if (FCrypting)
    for (size_t i = 0; i < run.size(); ++i) {
      FWriteStream->SetPosition(static_cast<int64_t>(i) * bufferSize);
      FWriteStream->Encrypt(bufferSize);
    }
  return FWriteStream->GetMemory();
}

const uint8_t* TCVLTableFileManager::RunBytes(int32_t run) {
  if (run >= kSpilledRunBase) return SpilledRunBytes(static_cast<size_t>(run - kSpilledRunBase));
  return FillWriteStream(FHeldRuns.at(static_cast<size_t>(run)));
}

void TCVLTableFileManager::RunsReleased() noexcept {
  // No buffer is held in the next epoch: none is touched to say so.
  ++FHeldEpoch;
  FHeldRuns.clear();
  FRunsJournal = nullptr;
  ++FEjectEpoch;  // the buffers may leave the cache again
  // The journal has written the spilled buffers' bytes (or copied them,
  // or the commit was dropped): the spill file is done with.
  if (FSpill != nullptr && FSpill->Handed) DropSpill();
}

void TCVLTableFileManager::CopyHeldRuns() {
  // Runs are held only with the journal they went to.
  FRunsJournal->CopyRuns(this);
}

// ---- Maintenance ----------------------------------------------------------------------

void TCVLTableFileManager::InitializeBuffers() {
  ClearStatistics();
  FMaxBufferCount = CalculateMaxBufferCount();
  FMaxReadAheadBufferCount = CalculateMaxReadAheadBufferCount();
  FMaxWriteBufferCount = 0;
}

// The buffers of a slot pool that leave the cache are kept as spares: the
// pool keeps their memory while the cache holds any block, and a batch
// that grows the cache past its size between two writes (a query's result
// at every execution) would make each of them again.
void TCVLTableFileManager::AdjustBuffers(bool useMaxWriteBufferCount) {
  const int32_t target = useMaxWriteBufferCount ? FMaxWriteBufferCount : FMaxBufferCount;
  const bool keepSpares = FSlotPool != nullptr;
  TCVLTableFileBuffer* buffer = FLastBuffer;
  while (buffer != nullptr && FBufferCount > target) {
    TCVLTableFileBuffer* prior = buffer->FPrevBuffer;
    if (Evictable(buffer)) FreeBuffer(buffer, keepSpares);
    buffer = prior;
  }
}

void TCVLTableFileManager::FreeBuffers(bool pendingOnly) {
  FreeBuffers(pendingOnly, false);
}

void TCVLTableFileManager::FreeBuffers(bool pendingOnly, bool keepSpares) {
  ++FChangeStamp;
  // The spilled changes go with the pending ones.
  DropSpill();
  if (pendingOnly) {
    std::vector<TCVLTableFileBuffer*> pending;
    pending.swap(FBuffersToWrite);
    for (TCVLTableFileBuffer* buffer : pending) FreeBuffer(buffer);
    return;
  }
  // The buffers waiting to be written may have left the use order. A
  // short list keeps its room for the next writes (a private result table
  // is emptied at every execution); a long one gives it back.
  std::vector<TCVLTableFileBuffer*> pending;
  pending.swap(FBuffersToWrite);
  for (TCVLTableFileBuffer* buffer : pending) {
    buffer->FWriteFlag = false;
    if (!Linked(buffer)) FreeBuffer(buffer, keepSpares);
  }
  pending.clear();
  if (FBuffersToWrite.empty() && pending.capacity() <= kKeptWriteListRoom) FBuffersToWrite.swap(pending);
  while (FFirstBuffer != nullptr) FreeBuffer(FFirstBuffer, keepSpares);
  // Every indexed buffer is in the chain: the index is empty now.
  FBuffers.Clear();
  FHighestIndexed = 0;
  if (!keepSpares) FreeSpareBuffers();
}

void TCVLTableFileManager::ClearStatistics() noexcept {
  FHits = FMisses = FReads = FBytesRead = FWrites = FBytesWritten = 0;
  FSpills = 0;
  FPeakBufferCount = FBufferCount;
}

// ---- Statement savepoints --------------------------------------------------------------

// Inside a transaction nothing reaches the file before the commit: a
// buffer that holds no change of the transaction reads from the file as it
// stood, and only the changed ones are copied when the statement first gets
// them. Buffers in use already may change without being got again: they
// are kept at once.
void TCVLTableFileManager::BeginSavepoint() {
  FSavepoint.reset();
  auto point = std::make_unique<TSavepoint>();
  SaveHeader(false);
  point->Header.assign(FHeaderStream->GetMemory(), FHeaderStream->GetMemory() + FHeaderStream->GetSize());
  point->NextNumber = FNextNumber;
  point->Modified = FModified;
  point->Emptied = FEmptied;
  FSavepoint = std::move(point);
  // Without a buffer in use there is nothing to keep: the walk of a large
  // cache at every statement of a transaction made a long run of inserts
  // grow with the square of its rows. The walk counts them anew.
  if (FBuffersInUse == 0) return;
  size_t inUse = 0;
  for (TCVLTableFileBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer)
    if (buffer->FUseCount > 0) {
      ++inUse;
      KeepBeforeSavepoint(buffer);
    }
  for (TCVLTableFileBuffer* buffer : FBuffersToWrite)
    if (buffer->FUseCount > 0) {
      if (!Linked(buffer)) ++inUse;
      KeepBeforeSavepoint(buffer);
    }
  FBuffersInUse = inUse;
}

void TCVLTableFileManager::ReleaseSavepoint() noexcept {
  FSavepoint.reset();
}

void TCVLTableFileManager::KeepBeforeSavepoint(TCVLTableFileBuffer* buffer) {
  const int32_t number = buffer->FNumber;
  if (number >= FSavepoint->NextNumber) return;
  auto [at, added] = FSavepoint->Before.try_emplace(number);
  if (!added || (!buffer->FModified && !buffer->FWriteFlag)) return;
  std::unique_ptr<TCVLTableFileBuffer> copy = CreateBuffer();
  copy->Assign(*buffer);
  at->second = std::move(copy);
}

void TCVLTableFileManager::RestoreFromFile(TCVLTableFileBuffer* buffer) {
  if (buffer->FUseCount == 0) {
    FreeBuffer(buffer);
    return;
  }
  if (buffer->FWriteFlag) {
    const auto at = std::find(FBuffersToWrite.begin(), FBuffersToWrite.end(), buffer);
    if (at != FBuffersToWrite.end()) FBuffersToWrite.erase(at);
    buffer->FWriteFlag = false;
  }
  buffer->FModified = false;
  const int32_t size = GetBufferSize();
  FReadStream->SetSize(size);
  FReadStream->SetPosition(0);
  FReadStream->Clear(0);
  FFileStream->SetPosition(BufferOffset(buffer->FNumber));
  if (FFileStream->Read(FReadStream->GetMemory(), size) != size)
    CorruptError(
        FormatString(u"Error reading %s %s back into cache", {GetBufferName(), Number(buffer->FNumber)}));
  if (FCrypting) {
    FReadStream->SetPosition(0);
    FReadStream->Decrypt(size);
  }
  FReadStream->SetPosition(0);
  buffer->FReadFlag = false;
  buffer->Read(*FReadStream);
  FReadStream->SetSize(0);
  buffer->CheckLoad();
}

void TCVLTableFileManager::RollbackToSavepoint() {
  if (FSavepoint == nullptr) return;
  const std::unique_ptr<TSavepoint> point = std::move(FSavepoint);
  ++FChangeStamp;
  // An emptying during the statement kept the spill as it stood.
  if (point->Spill != nullptr) FSpill = std::move(point->Spill);
  for (auto& [number, before] : point->Before) {
    TCVLTableFileBuffer* buffer = Lookup(number);
    // A buffer the file held as it stood (no copy) may have been spilled
    // since: the file's bytes are the ones again.
    if (before == nullptr && FSpill != nullptr) FSpill->Erase(number, GetBufferSize());
    if (before != nullptr) {
      // An emptying may have freed it.
      if (buffer == nullptr) buffer = GetNewBuffer(number);
      buffer->Assign(*before);
      buffer->SetModified(true);
      if (!buffer->FWriteFlag) {
        buffer->FWriteFlag = true;
        FWritesUnordered = true;
        FBuffersToWrite.push_back(buffer);
      }
    } else if (buffer != nullptr && (buffer->FModified || buffer->FWriteFlag)) {
      RestoreFromFile(buffer);
    }
  }
  // The buffers appended since the mark are beyond the file's end again.
  if (FSpill != nullptr) FSpill->EraseFrom(point->NextNumber, GetBufferSize());
  std::vector<TCVLTableFileBuffer*> appended;
  for (TCVLTableFileBuffer* buffer : FBuffersToWrite)
    if (buffer->FNumber >= point->NextNumber) appended.push_back(buffer);
  for (TCVLTableFileBuffer* buffer = FFirstBuffer; buffer != nullptr; buffer = buffer->FNextBuffer)
    if (buffer->FNumber >= point->NextNumber && !buffer->FWriteFlag) appended.push_back(buffer);
  for (TCVLTableFileBuffer* buffer : appended) {
    if (buffer->FUseCount == 0) {
      FreeBuffer(buffer);
      continue;
    }
    if (buffer->FWriteFlag) {
      const auto at = std::find(FBuffersToWrite.begin(), FBuffersToWrite.end(), buffer);
      if (at != FBuffersToWrite.end()) FBuffersToWrite.erase(at);
      buffer->FWriteFlag = false;
    }
    buffer->FModified = false;
  }
  const int32_t counter = FUpdateCounter;
  FHeaderStream->SetSize(static_cast<int64_t>(point->Header.size()));
  std::copy(point->Header.begin(), point->Header.end(), FHeaderStream->GetMemory());
  ReadHeader();
  FUpdateCounter = counter;
  FModified = point->Modified;
  FEmptied = point->Emptied;
}

// ---- Spill of a large change -------------------------------------------------------------

// A transaction, or a statement outside one, keeps its changes until its
// one journal commit. When the changed buffers outgrow the cache they move
// to a spill file (unlinked when made, through the file system): only the
// buffer numbers and their places in it stay in memory. A spilled buffer
// got again is read back from there (and counts as changed again, so that
// the cache holds it until it is spilled anew over its old place), and the
// commit hands the spilled buffers to the journal as runs that are read
// from the spill when the journal writes them. A rollback, a dropped commit
// or a close drops the spill: nothing of it ever reaches the table file
// before the commit, and a killed process leaves only the unlinked file.
// The stored form is spilled (encrypted as in the file), so a read back is
// a read from the file elsewhere.

TCVLTableFileManager::TSpill::TSpill() = default;
TCVLTableFileManager::TSpill::~TSpill() = default;

bool TCVLTableFileManager::TSpill::Find(int32_t number, int32_t size, int64_t& slot) const {
  auto at = Extents.upper_bound(number);
  if (at == Extents.begin()) return false;
  --at;
  if (number >= at->first + at->second.Count) return false;
  slot = at->second.Slot + static_cast<int64_t>(number - at->first) * size;
  return true;
}

// A number spilled for the first time takes the next place; it joins the
// extent before it when both follow on (a change that walks the file in
// order keeps a handful of extents).
int64_t TCVLTableFileManager::TSpill::Place(int32_t number, int32_t size) {
  int64_t slot = 0;
  if (Find(number, size, slot)) return slot;
  slot = End;
  End += size;
  ++Count;
  const auto next = Extents.upper_bound(number);
  if (next != Extents.begin()) {
    TExtent& prior = std::prev(next)->second;
    if (std::prev(next)->first + prior.Count == number &&
        prior.Slot + static_cast<int64_t>(prior.Count) * size == slot) {
      ++prior.Count;
      return slot;
    }
  }
  Extents.emplace_hint(next, number, TExtent{1, slot});
  return slot;
}

void TCVLTableFileManager::TSpill::Erase(int32_t number, int32_t size) {
  auto at = Extents.upper_bound(number);
  if (at == Extents.begin()) return;
  --at;
  const int32_t first = at->first;
  const TExtent extent = at->second;
  if (number >= first + extent.Count) return;
  Extents.erase(at);
  --Count;
  if (number > first) Extents.emplace(first, TExtent{number - first, extent.Slot});
  if (number + 1 < first + extent.Count)
    Extents.emplace(number + 1, TExtent{first + extent.Count - number - 1,
                                        extent.Slot + static_cast<int64_t>(number + 1 - first) * size});
}

void TCVLTableFileManager::TSpill::EraseFrom(int32_t number, int32_t /*size*/) {
  auto at = Extents.lower_bound(number);
  for (auto gone = at; gone != Extents.end(); ++gone) Count -= gone->second.Count;
  Extents.erase(at, Extents.end());
  if (Extents.empty()) return;
  auto last = std::prev(Extents.end());
  if (last->first + last->second.Count > number) {
    Count -= last->first + last->second.Count - number;
    last->second.Count = number - last->first;
  }
}

int32_t TCVLTableFileManager::GetSpilledBufferCount() const noexcept {
  return FSpill != nullptr ? FSpill->Count : 0;
}

bool TCVLTableFileManager::Spilled(int32_t number) const noexcept {
  int64_t slot = 0;
  return FSpill != nullptr && FSpill->Count > 0 && FSpill->Find(number, 1, slot);
}

// Only a journaled file on the disk spills (a memory database would gain
// nothing), and never while a commit gathers its runs: the spill must stand
// still until the journal has written them.
bool TCVLTableFileManager::MaySpill() {
  if (FWriteBehavior != TCVLWriteBehavior::wbNever || !JournalActive() || !FHeldRuns.empty()) return false;
  if (FSpill != nullptr && FSpill->Handed) return false;
  if (FTableManager->GetRedoJournal()->GetCommitting()) return false;
  if (GetWriteBufferCount() < std::max(kMinSpilledBuffers, FMaxBufferCount / 2)) return false;
  return dynamic_cast<TCVLOSFileManager*>(&FTableManager->GetTableFileManager()) != nullptr;
}

void TCVLTableFileManager::OpenSpill() {
  if (FSpill == nullptr) FSpill = std::make_unique<TSpill>();
  if (FSpill->Stream != nullptr) return;
  auto& disk = dynamic_cast<TCVLOSFileManager&>(FTableManager->GetTableFileManager());
  // The file moves to the disk at its first write (a spill size of 0).
  auto files = std::make_unique<TCVLSpillFileManager>(disk.GetFileSystem(), 0);
  files->Initialize();
  // Unique among the processes sharing the folder for the moment the name
  // exists.
  static std::atomic<int64_t> next{0};
  const std::u16string name = GetPath() + u"." + ExtractFileName(GetFullFileName()) + u"_" +
                              IntToString(static_cast<int64_t>(::getpid())) + u"_" + IntToString(++next) +
                              std::u16string(TCVLRedoJournal::kSpillExtension);
  FSpill->Stream = files->CreateFile(name, {TCVLFileOption::foTemporary});
  FSpill->Files = std::move(files);
}

void TCVLTableFileManager::DropSpill() noexcept {
  FSpill.reset();
}

// The oldest half of the queued changes that nobody uses goes, in number
// order; a buffer spilled before takes its old place again.
void TCVLTableFileManager::SpillChanges() {
  const size_t want = FBuffersToWrite.size() / 2;
  std::vector<TCVLTableFileBuffer*> batch;
  batch.reserve(want);
  for (TCVLTableFileBuffer* buffer : FBuffersToWrite) {
    if (batch.size() >= want) break;
    if (buffer->FUseCount == 0 && !Held(buffer)) batch.push_back(buffer);
  }
  if (batch.empty()) return;
  std::sort(batch.begin(), batch.end(), [](const TCVLTableFileBuffer* a, const TCVLTableFileBuffer* b) {
    return a->FNumber < b->FNumber;
  });
  OpenSpill();
  const int32_t size = GetBufferSize();
  std::vector<int64_t> slots(batch.size());
  for (size_t at = 0; at < batch.size(); ++at) {
    slots[at] = FSpill->Place(batch[at]->FNumber, size);
  }
  // Should a write fail, the cache keeps them all as they were (a changed
  // buffer in the cache is newer than its spilled form).
  TCVLScopeExit requeueOnFailure([&] {
    for (TCVLTableFileBuffer* buffer : batch) {
      buffer->FWriteFlag = true;
      buffer->SetModified(true);
    }
  });
  std::vector<TCVLTableFileBuffer*> stretch;
  for (size_t from = 0; from < batch.size();) {
    size_t to = from + 1;
    while (to < batch.size() && slots[to] == slots[to - 1] + size &&
           static_cast<int64_t>(to - from) * size < kMaxWriteRunBytes)
      ++to;
    stretch.assign(batch.begin() + static_cast<std::ptrdiff_t>(from),
                   batch.begin() + static_cast<std::ptrdiff_t>(to));
    const uint8_t* bytes = FillWriteStream(stretch);
    const auto count = static_cast<int32_t>(to - from) * size;
    FSpill->Stream->SetPosition(slots[from]);
    if (FSpill->Stream->Write(bytes, count) != count)
      FTableManager->GetTableFileManager().WriteError(*FSpill->Stream);
    from = to;
  }
  FWriteStream->SetSize(0);
  requeueOnFailure.Release();
  // Written (their write flags cleared): out of the queue and the cache.
  std::erase_if(FBuffersToWrite, [](const TCVLTableFileBuffer* buffer) { return !buffer->FWriteFlag; });
  for (TCVLTableFileBuffer* buffer : batch) FreeBuffer(buffer);
  ++FSpills;
}

TCVLTableFileBuffer* TCVLTableFileManager::ReadSpilled(int32_t number) {
  // Made first: making room may spill others (never this one, not cached).
  TCVLTableFileBuffer* buffer = GetReadBuffer(number);
  TCVLScopeExit freeOnFailure([&] { FreeBuffer(buffer); });
  const int32_t size = GetBufferSize();
  FReadStream->SetSize(size);
  FReadStream->SetPosition(0);
  int64_t slot = 0;
  FSpill->Find(number, size, slot);
  FSpill->Stream->SetPosition(slot);
  if (FSpill->Stream->Read(FReadStream->GetMemory(), size) != size)
    FTableManager->GetTableFileManager().FileError(
        FormatString(u"Cannot read %s %s back from the spill file of %s",
                     {GetBufferName(), Number(number), GetFullFileName()}));
  if (FCrypting) {
    FReadStream->SetPosition(0);
    FReadStream->Decrypt(size);
  }
  FReadStream->SetPosition(0);
  buffer->Read(*FReadStream);
  FReadStream->SetSize(0);
  // Parsed now: it counts as changed at once, and a changed buffer's
  // fields are what a copy of it (a statement's savepoint) or its next
  // spill or write takes.
  buffer->CheckLoad();
  freeOnFailure.Release();
  ++FMisses;
  ++FReads;
  // Newer than the file: changed until written or spilled again.
  buffer->SetModified(true);
  buffer->FWriteFlag = true;
  FWritesUnordered = true;
  FBuffersToWrite.push_back(buffer);
  while (GetWriteBufferCount() > FWriteBufferCapacity) FWriteBufferCapacity += 128;
  return buffer;
}

// The spilled buffers whose newest form is the spilled one (not those the
// cache holds changed again), in runs of consecutive numbers as the cached
// buffers' runs. The changed cached buffers are taken in one walk of the
// cache and passed over in number order: a lookup per spilled number cost a
// probe through the cache's index for each (a miss walks a whole cluster of
// neighbouring numbers, tens of thousands of slots on a large cache), and
// the commit of a million spilled rows spent most of its time there.
std::vector<TCVLTableFileManager::TSpillRun> TCVLTableFileManager::LiveSpilled() {
  std::vector<TSpillRun> runs;
  if (FSpill == nullptr || FSpill->Count == 0 || !JournalActive()) return runs;
  std::vector<int32_t> changed;
  FBuffers.ForEach([&](const TCVLTableFileBuffer* cached) {
    if (cached->FModified || cached->FWriteFlag) changed.push_back(cached->FNumber);
  });
  std::sort(changed.begin(), changed.end());
  auto next = changed.begin();
  const int32_t runBuffers = std::max(1, kMaxWriteRunBytes / std::max(GetBufferSize(), 1));
  for (const auto& [first, extent] : FSpill->Extents)
    for (int32_t number = first; number < first + extent.Count; ++number) {
      while (next != changed.end() && *next < number) ++next;
      if (next != changed.end() && *next == number) continue;
      if (!runs.empty() && runs.back().First + runs.back().Count == number && runs.back().Count < runBuffers)
        ++runs.back().Count;
      else
        runs.push_back({number, 1});
    }
  return runs;
}

void TCVLTableFileManager::HandSpilled(std::vector<TSpillRun> runs) {
  TCVLRedoJournal* journal = FTableManager->GetRedoJournal();
  const int32_t size = GetBufferSize();
  FSpill->Handed = true;
  FSpill->Runs = std::move(runs);
  for (size_t run = 0; run < FSpill->Runs.size(); ++run) {
    const int32_t count = FSpill->Runs[run].Count * size;
    journal->AddRun(this, *FFileStream, BufferOffset(FSpill->Runs[run].First),
                    kSpilledRunBase + static_cast<int32_t>(run), count);
    ++FWrites;
    FBytesWritten += count;
  }
}

const uint8_t* TCVLTableFileManager::SpilledRunBytes(size_t run) {
  const TSpillRun& spilled = FSpill->Runs.at(run);
  const int32_t size = GetBufferSize();
  FWriteStream->SetSize(static_cast<int64_t>(spilled.Count) * size);
  // Read in stretches whose places follow on.
  for (int32_t from = 0; from < spilled.Count;) {
    int64_t slot = 0;
    FSpill->Find(spilled.First + from, size, slot);
    int32_t to = from + 1;
    for (int64_t next = 0; to < spilled.Count && FSpill->Find(spilled.First + to, size, next) &&
                           next == slot + static_cast<int64_t>(to - from) * size;)
      ++to;
    const int32_t count = (to - from) * size;
    FSpill->Stream->SetPosition(slot);
    if (FSpill->Stream->Read(FWriteStream->GetMemory() + static_cast<int64_t>(from) * size, count) != count)
      FTableManager->GetTableFileManager().FileError(
          FormatString(u"Cannot read the spill file of %s", {GetFullFileName()}));
    from = to;
  }
  return FWriteStream->GetMemory();
}

}  // namespace cvl
