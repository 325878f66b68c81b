// The file block cache: blocks, the chain, reads and writes through blocks.
#include "storage/cvlfilebuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstring.h"

namespace cvl {

// ---- One block ---------------------------------------------------------------

TCVLFileBuffer::TCVLFileBuffer(TCVLFileBufferManager* owner, int32_t bufferSize)
    : FBufferManager(owner), FBufferSize(bufferSize), FData(std::make_unique<uint8_t[]>(bufferSize)) {}

// Takes over number, modified mark and contents, the latter cut to the smaller block size. Use
// count, queue flags and chain links stay as they are, since they describe this block's own place
// in its cache.
void TCVLFileBuffer::Assign(const TCVLFileBuffer& source) {
  FModified = source.FModified;
  FNumber = source.FNumber;
  std::memcpy(FData.get(), source.FData.get(),
              static_cast<size_t>(std::min(FBufferSize, source.FBufferSize)));
}

bool TCVLFileBuffer::Compare(const TCVLFileBuffer& other) const {
  return FNumber == other.FNumber;
}

void TCVLFileBuffer::Load(const uint8_t* source) {
  // Bytes read from disk must not replace contents that are held, changed, or written out while
  // the read was under way. The read flag marks that last case and is good for one refusal, so it
  // is cleared here.
  if (FUseCount > 0 || FModified || FReadFlag) {
    FReadFlag = false;
    return;
  }
  // Copies a whole block whatever the file holds there, so the source must have FBufferSize bytes;
  // ReadBuffers pads its stream with zeros for this.
  std::memcpy(FData.get(), source, static_cast<size_t>(FBufferSize));
  FModified = false;
}

void TCVLFileBuffer::Save(uint8_t* target, int32_t count) {
  std::memcpy(target, FData.get(), static_cast<size_t>(count));
}

// Prepares a new or recycled block. The old bytes remain, so whoever asked for the block must zero
// or load it before use.
void TCVLFileBuffer::Initialize() {
  FBufferStreamUsed = 0;
  FReadFlag = false;
  FWriteFlag = false;
  FModified = false;
}

// ---- The cache ---------------------------------------------------------------

namespace {

/// Releases a block taken with GetBuffer on every path.
class TBufferHold {
 public:
  TBufferHold(TCVLFileBufferManager& manager, TCVLFileBuffer* buffer) noexcept
      : FManager(manager), FBuffer(buffer) {}
  // Runs at the end of each loop pass, after the caller has set FModified, which is how PutBuffer
  // learns that the block has to be queued.
  ~TBufferHold() { FManager.PutBuffer(FBuffer); }
  // A copy would release the same block twice and drop a use count that belongs to another holder.
  TBufferHold(const TBufferHold&) = delete;
  TBufferHold& operator=(const TBufferHold&) = delete;

 private:
  TCVLFileBufferManager& FManager;
  TCVLFileBuffer* FBuffer;
};

void CheckBufferRange(size_t size, int32_t bufferOffset, int32_t count) {
  if (bufferOffset < 0 || count < 0 ||
      static_cast<size_t>(bufferOffset) + static_cast<size_t>(count) > size) {
    throw EGeneralException(u"Buffer range out of bounds");
  }
}

}  // namespace

TCVLFileBufferManager::TCVLFileBufferManager() : FBuffers(false, false, 0) {}

TCVLFileBufferManager::~TCVLFileBufferManager() {
  // Changed blocks are dropped here, not written; Flush has to run before destruction if they are
  // to reach the file.
  FreeBuffers();
}

void TCVLFileBufferManager::Initialize() {
  if (FInitialized) return;
  FWriteBehavior = TCVLFileWriteBehavior::wbWhenFull;
  InitializeBuffers();
  // Set last, so that a throw while reading the settings or the file size leaves the cache open to
  // another attempt.
  FInitialized = true;
}

void TCVLFileBufferManager::FreeBuffers() noexcept {
  // The index, the write queue and the chain hold bare pointers into FAllBuffers, so they are
  // emptied before the blocks themselves are destroyed.
  FBuffers.ClearBits();
  FBuffersToWrite.clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FAllBuffers.clear();
}

void TCVLFileBufferManager::TakeFileSize() {
  FFileSize = GetPhysicalFileSize();
  // Gives the number of the first block past the end, with blocks numbered from 1. At block size
  // 4096, a file of 10000 bytes gives 2 + 2 = 4, one of 8192 gives 2 + 1 = 3 and an empty one
  // gives 1.
  const int64_t blocks = FFileSize / FBufferSize + (FFileSize % FBufferSize != 0 ? 2 : 1);
  if (blocks > std::numeric_limits<int32_t>::max())
    CorruptError(u"Internal error - file too large for the cache");
  FNextNumber = static_cast<int32_t>(std::max<int64_t>(blocks, 1));
  // The last block on disk, 3 in the case of 10000 bytes. Read-ahead stops there, since later
  // blocks exist only in the cache.
  FMaxNumberWritten = FNextNumber - 1;
}

void TCVLFileBufferManager::InitializeBuffers() {
  FreeBuffers();
  const int32_t bufferSize = GetBufferSizeSetting();
  if (bufferSize < 1) throw EGeneralException(u"Invalid file block size");
  // Has to be set before TakeFileSize, which divides by it, and before the block limit is worked
  // out.
  FBufferSize = bufferSize;
  FMaxBufferSize = GetMaxBufferSizeSetting();
  // At least one block is allowed even when the memory limit is smaller than a block. A limit of
  // 1000000 with blocks of 4096 gives 244.
  FMaxBufferCount = static_cast<int32_t>(
      std::clamp<int64_t>(FMaxBufferSize / FBufferSize, 1, std::numeric_limits<int32_t>::max()));
  FBufferFlushAge = GetBufferFlushAgeSetting();
  FBufferFlushDisk = GetBufferFlushDiskSetting();
  TakeFileSize();
  FStatistics = TCVLIOStatistics();
  FStatistics.FileName = GetFileName();
  FStatistics.BufferSize = FBufferSize;
  FStatistics.MaxBuffers = static_cast<int64_t>(FBufferSize) * FMaxBufferCount;
}

// Forgets the cached blocks and takes the size from disk again, keeping the settings. Changes not
// yet written are lost with the blocks, so they must be flushed first if they matter.
void TCVLFileBufferManager::UpdateFileSize() {
  FreeBuffers();
  TakeFileSize();
}

void TCVLFileBufferManager::GetStatistics(TCVLIOStatistics& statistics) {
  statistics = FStatistics;
  // Amounts, ratio and averages are worked out on the copy at each call; FStatistics itself keeps
  // just the running counters.
  statistics.AllocatedBuffers = static_cast<int64_t>(GetBufferCount()) * FBufferSize;
  statistics.DirtyBuffers = static_cast<int64_t>(GetWriteBufferCount()) * FBufferSize;
  statistics.HitRatio = CalculateHitRatio(statistics.Hits, statistics.Misses);
  statistics.AvgRead = CalculateAverage(statistics.Reads, statistics.BytesRead);
  statistics.AvgWrite = CalculateAverage(statistics.Writes, statistics.BytesWritten);
}

// ---- Virtual defaults ------------------------------------------------------------

void TCVLFileBufferManager::IncNextNumber() {
  // Adding a block makes the previous last one count as full, while the new one adds nothing until
  // Write fills it. With blocks of 4096, a size of 5000 and FNextNumber 3, the size becomes 8192
  // and FNextNumber 4. The size must be set before the increment.
  FFileSize = static_cast<int64_t>(FNextNumber - 1) * FBufferSize;
  ++FNextNumber;
}

void TCVLFileBufferManager::SetMaxNumberWritten(int32_t value) {
  FMaxNumberWritten = value;
}

std::u16string TCVLFileBufferManager::GetBufferName() {
  return u"file block";
}

std::unique_ptr<TCVLFileBuffer> TCVLFileBufferManager::CreateBuffer() {
  return std::make_unique<TCVLFileBuffer>(this, FBufferSize);
}

void TCVLFileBufferManager::CorruptError(std::u16string_view message) {
  FileCorruptError(GetFileName(), message);
}

void TCVLFileBufferManager::BufferReadError(int32_t number, int32_t offset, int32_t requested,
                                            int32_t actual) {
  CorruptError(FormatString(u"Error reading from cached %s - Number: %s Offset: %s Requested: %s Actual: %s",
                            {GetBufferName(), IntToString(number), IntToString(offset),
                             IntToString(requested), IntToString(actual)}));
  RaiserReturnedError();
}

void TCVLFileBufferManager::BufferWriteError(int32_t number, int32_t offset, int32_t requested,
                                             int32_t actual) {
  CorruptError(FormatString(u"Error writing to cached %s - Number: %s Offset: %s Requested: %s Actual: %s",
                            {GetBufferName(), IntToString(number), IntToString(offset),
                             IntToString(requested), IntToString(actual)}));
  RaiserReturnedError();
}

// ---- The chain and the index --------------------------------------------------------

void TCVLFileBufferManager::Unlink(TCVLFileBuffer* buffer) noexcept {
  // A block without a neighbour is either at an end of the chain or not in it at all. Comparing
  // with FFirstBuffer and FLastBuffer tells the two apart, so a newly created block can pass
  // through here without harming the chain.
  if (buffer->FPrevBuffer != nullptr) {
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  } else if (FFirstBuffer == buffer) {
    FFirstBuffer = buffer->FNextBuffer;
  }
  if (buffer->FNextBuffer != nullptr) {
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  } else if (FLastBuffer == buffer) {
    FLastBuffer = buffer->FPrevBuffer;
  }
  buffer->FNextBuffer = nullptr;
  buffer->FPrevBuffer = nullptr;
}

// Keeps the chain in order of use, latest first, which is what lets FindVictim start at the tail.
// Takes blocks already in the chain as well as new ones.
void TCVLFileBufferManager::MoveToFront(TCVLFileBuffer* buffer) noexcept {
  if (FFirstBuffer == buffer) return;
  Unlink(buffer);
  buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer != nullptr) FFirstBuffer->FPrevBuffer = buffer;
  FFirstBuffer = buffer;
  // Only a block put into an empty chain gets here with no last block; it is then both ends.
  if (FLastBuffer == nullptr) FLastBuffer = buffer;
}

void TCVLFileBufferManager::Index(TCVLFileBuffer* buffer) {
  // FNumber must already be set, as it is the key under which FindBuffer later returns this
  // pointer.
  FBuffers.SetBit(buffer->FNumber, buffer, false);
}

TCVLFileBuffer* TCVLFileBufferManager::FindBuffer(int32_t bufferNum) const noexcept {
  TCVLFileBuffer* buffer = nullptr;
  return FBuffers.BitSet(bufferNum, buffer) ? buffer : nullptr;
}

TCVLFileBuffer* TCVLFileBufferManager::FindVictim() const noexcept {
  for (TCVLFileBuffer* buffer = FLastBuffer; buffer != nullptr; buffer = buffer->FPrevBuffer) {
    // Ejecting a changed block would lose its data, and ejecting a held one would swap the
    // contents under its holder. Null means that no block qualifies at the moment.
    if (!buffer->FModified && buffer->FUseCount == 0) return buffer;
  }
  return nullptr;
}

TCVLFileBuffer* TCVLFileBufferManager::GetNewBuffer(int32_t bufferNum) {
  TCVLFileBuffer* buffer = nullptr;
  // A full cache first reuses the least recently used clean block, then writes the queue out to
  // make blocks clean and looks again. If that fails too, a block is added beyond the limit, so
  // FMaxBufferCount is a target and not a hard bound.
  if (GetBufferCount() >= FMaxBufferCount) {
    buffer = FindVictim();
    if (buffer == nullptr && WriteBuffers()) buffer = FindVictim();
    if (buffer != nullptr) {
      if (FindBuffer(buffer->FNumber) != buffer) {
        CorruptError(FormatString(u"Cannot find %s during ejection from cache", {GetBufferName()}));
      }
      // Without this the old number would still lead to the block after it has been given a new
      // number and new contents.
      FBuffers.ClearBit(buffer->FNumber, false);
    }
  }
  if (buffer == nullptr) {
    FAllBuffers.push_back(CreateBuffer());
    buffer = FAllBuffers.back().get();
  }
  MoveToFront(buffer);
  buffer->Initialize();
  // The block is returned unindexed and with no use counted: the caller fills it, calls Index and,
  // if it keeps the block, raises the count.
  buffer->FNumber = bufferNum;
  return buffer;
}

// ---- Getting and releasing blocks --------------------------------------------------------

TCVLFileBuffer* TCVLFileBufferManager::GetBuffer(int32_t bufferNum, bool writing, bool readAhead,
                                                 int32_t readAheadBuffers) {
  if (bufferNum <= 0) {
    CorruptError(FormatString(u"Invalid %s number specified for retrieval from cache", {GetBufferName()}));
  }
  TCVLFileBuffer* buffer = nullptr;
  // A write past the end creates blocks instead of reading them. With FNextNumber 3 and bufferNum
  // 6, blocks 3, 4 and 5 are added as zeros, then 6 is added for the caller and FNextNumber ends
  // at 7.
  if (writing && FNextNumber <= bufferNum) {
    while (FNextNumber < bufferNum) {
      TCVLFileBuffer* filler = GetNewBuffer(FNextNumber);
      std::memset(filler->GetData(), 0, static_cast<size_t>(FBufferSize));
      // A filler always has a block after it, so it counts as full and is later written at full
      // length.
      filler->FBufferStreamUsed = FBufferSize;
      filler->FModified = true;
      Index(filler);
      IncNextNumber();
      PutBuffer(filler);  // queued for writing
    }
    buffer = GetNewBuffer(bufferNum);
    std::memset(buffer->GetData(), 0, static_cast<size_t>(FBufferSize));
    Index(buffer);
    IncNextNumber();
    // Counted as a hit because no disk read was needed.
    ++FStatistics.Hits;
  } else {
    buffer = FindBuffer(bufferNum);
    if (buffer != nullptr) {
      MoveToFront(buffer);
      ++FStatistics.Hits;
    } else {
      // Read-ahead is cut at the last block on disk: from block 5 with 8 wanted and 7 the last
      // written, min(8, 3) gives 3. The outer max keeps at least the requested block.
      const int32_t count =
          readAhead ? std::max(1, std::min(readAheadBuffers, FMaxNumberWritten - bufferNum + 1)) : 1;
      ReadBuffers(bufferNum, count);
      buffer = FindBuffer(bufferNum);
    }
  }
  if (buffer == nullptr || buffer->FNumber != bufferNum) {
    CorruptError(FormatString(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
  }
  // From here until PutBuffer the block can be neither ejected nor written out, so each GetBuffer
  // needs exactly one PutBuffer.
  ++buffer->FUseCount;
  return buffer;
}

void TCVLFileBufferManager::PutBuffer(TCVLFileBuffer* bufferToRelease) {
  if (bufferToRelease == nullptr) return;
  // The test for zero matters for the fillers in GetBuffer, which are released without ever having
  // been counted as used.
  if (bufferToRelease->FUseCount > 0) --bufferToRelease->FUseCount;
  // FWriteFlag means "already in the queue" and keeps a block from being listed twice. A change is
  // queued only on release, so marking a block modified without calling PutBuffer afterwards would
  // leave it out of Flush.
  if (bufferToRelease->FModified && !bufferToRelease->FWriteFlag) {
    bufferToRelease->FWriteFlag = true;
    FBuffersToWrite.push_back(bufferToRelease);
  }
}

// ---- Reads and writes ---------------------------------------------------------------------

int32_t TCVLFileBufferManager::Read(int64_t offset, int32_t count, TCVLBytes& buffer, int32_t bufferOffset) {
  CheckBufferRange(buffer.size(), bufferOffset, count);
  return Read(offset, count, buffer.data() + bufferOffset);
}

int32_t TCVLFileBufferManager::Write(int64_t offset, int32_t count, const TCVLBytes& buffer,
                                     int32_t bufferOffset) {
  CheckBufferRange(buffer.size(), bufferOffset, count);
  return Write(offset, count, buffer.data() + bufferOffset);
}

int32_t TCVLFileBufferManager::Read(int64_t offset, int32_t count, void* buffer) {
  if (offset < 0 || count <= 0 || offset >= FFileSize) return 0;
  // Shortens a read that crosses the end: at size 10000, offset 9000 and count 4096, 1000 bytes
  // are read. Subtracting the offset avoids a sum that could overflow.
  if (count > FFileSize - offset) count = static_cast<int32_t>(FFileSize - offset);
  auto number = static_cast<int32_t>(offset / FBufferSize + 1);
  const int32_t wanted = count / FBufferSize + (count % FBufferSize != 0 ? 1 : 0);
  // Position inside the first block only; later blocks start at 0. With blocks of 4096, offset
  // 5000 is block 2, position 904.
  auto within = static_cast<int32_t>(offset - static_cast<int64_t>(number - 1) * FBufferSize);
  auto* target = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    TCVLFileBuffer* block = GetBuffer(number, false, true, wanted);
    // The hold lasts for one pass, so a long read pins a single block at a time and the cache can
    // recycle the earlier ones.
    TBufferHold hold(*this, block);
    const int32_t step = std::min(count - done, FBufferSize - within);
    std::memcpy(target + done, block->GetData() + within, static_cast<size_t>(step));
    done += step;
    ++number;
    within = 0;
  }
  return done;
}

int32_t TCVLFileBufferManager::Write(int64_t offset, int32_t count, const void* buffer) {
  // Bad arguments give -1 here, while Read answers 0 for them.
  if (offset < 0 || count < 0) return -1;
  if (count == 0) return 0;
  // The number of the last block touched must fit int32_t before the casts below are made.
  if ((offset + count - 1) / FBufferSize + 1 > std::numeric_limits<int32_t>::max()) return -1;
  auto number = static_cast<int32_t>(offset / FBufferSize + 1);
  const int32_t wanted = count / FBufferSize + (count % FBufferSize != 0 ? 1 : 0);
  auto within = static_cast<int32_t>(offset - static_cast<int64_t>(number - 1) * FBufferSize);
  const auto* source = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // An existing block is fetched with its old contents even for a write, because the new bytes
    // may cover only part of it.
    TCVLFileBuffer* block = GetBuffer(number, true, true, wanted);
    TBufferHold hold(*this, block);
    const int32_t step = std::min(count - done, FBufferSize - within);
    std::memcpy(block->GetData() + within, source + done, static_cast<size_t>(step));
    block->FModified = true;
    const int32_t end = within + step;
    if (end > block->FBufferStreamUsed) {
      if (end > FBufferSize) {
        CorruptError(FormatString(u"Internal error - stream size overflow for %s", {GetBufferName()}));
      }
      const int32_t rise = end - block->FBufferStreamUsed;
      block->FBufferStreamUsed = end;
      // Only the last block can lengthen the file; earlier ones are already counted in full.
      // Writing 5000 bytes to an empty file with blocks of 4096 adds 4096 for block 1, then 904
      // for block 2.
      if (block->FNumber == FNextNumber - 1) FFileSize += rise;
    }
    done += step;
    ++number;
    within = 0;
  }
  return done;
}

// ---- Physical transfers ---------------------------------------------------------------------

void TCVLFileBufferManager::ReadBuffers(int32_t bufferNum, int32_t count) {
  ++FStatistics.Misses;
  const int64_t offset = static_cast<int64_t>(bufferNum - 1) * FBufferSize;
  const int64_t room = static_cast<int64_t>(FBufferSize) * count;
  int64_t size = room;
  const int64_t physical = GetPhysicalFileSize();
  // Asks the disk only for bytes that exist, while room stays a whole number of blocks. For block
  // 3 of a 10000-byte file, size is 1808 and room 4096.
  if (offset + size > physical) size = std::max<int64_t>(physical - offset, 0);
  struct TReadRange {
    TCVLFileBufferManager& Manager;
    // Runs on errors too. Blocks are numbered from 1, so a range of 0 to 0 matches none and later
    // writes set no read flag; a large stream is given back instead of being kept for the next
    // read.
    ~TReadRange() {
      Manager.FReadBufferStart = 0;
      Manager.FReadBufferEnd = 0;
      Manager.FReadStream.clear();
      if (Manager.FReadStream.capacity() > kMaxRunBytes / 16) Manager.FReadStream.shrink_to_fit();
    }
  } range{*this};
  FReadStream.assign(static_cast<size_t>(room), 0);
  // The range must be known before the loop below: GetNewBuffer may call WriteBuffers, which flags
  // the blocks it writes inside this range as newer than the bytes just read.
  FReadBufferStart = bufferNum;
  FReadBufferEnd = bufferNum + count - 1;
  const int32_t actual = FileRead(offset, static_cast<int32_t>(size), FReadStream.data());
  if (actual != size) {
    CorruptError(FormatString(u"Error reading %ss into cache - Size: %s Offset: %s Requested: %s Actual: %s",
                              {GetBufferName(), IntToString(physical), IntToString(offset), IntToString(size),
                               IntToString(static_cast<int64_t>(actual))}));
  }
  ++FStatistics.Reads;
  FStatistics.BytesRead += actual;
  // Goes from the last block to the first so that the requested one ends at the front of the
  // chain. If the run is larger than the cache, the blocks read ahead are the ones to be ejected.
  for (int32_t number = bufferNum + count - 1; number >= bufferNum; --number) {
    int64_t adjustment = 0;
    if (number == bufferNum + count - 1 && number == FNextNumber - 1) {
      // The unused tail of the file's last block. For block 3 of a 10000-byte file this is 12288 -
      // 10000 = 2288, which leaves 1808 bytes used.
      adjustment = static_cast<int64_t>(FBufferSize) * number - FFileSize;
    }
    // A value outside one block means that FFileSize and FNextNumber no longer agree.
    if (adjustment < 0 || adjustment >= FBufferSize) {
      CorruptError(FormatString(u"Internal error handling %ss in cache - Adjustment: %s",
                                {GetBufferName(), IntToString(adjustment)}));
    }
    const uint8_t* bytes = FReadStream.data() + static_cast<int64_t>(number - bufferNum) * FBufferSize;
    TCVLFileBuffer* buffer = FindBuffer(number);
    if (buffer == nullptr) {
      buffer = GetNewBuffer(number);
      Index(buffer);
      buffer->Load(bytes);
      buffer->FBufferStreamUsed = FBufferSize - static_cast<int32_t>(adjustment);
    } else {
      MoveToFront(buffer);
      // The same conditions under which Load accepts the bytes. When it refuses, the used length
      // must stay too, since it belongs to the contents that are kept.
      if (buffer->FUseCount == 0 && !buffer->FModified && !buffer->FReadFlag) {
        buffer->Load(bytes);
        buffer->FBufferStreamUsed = FBufferSize - static_cast<int32_t>(adjustment);
      } else {
        buffer->Load(bytes);  // keeps the cached contents, clears the read flag
      }
    }
  }
}

int32_t TCVLFileBufferManager::WriteSize(const TCVLFileBuffer* buffer) const noexcept {
  // The last block goes out at its used length, so the file is not padded to a full block.
  return buffer->FNumber == FNextNumber - 1 ? buffer->FBufferStreamUsed : FBufferSize;
}

bool TCVLFileBufferManager::WriteBuffers() {
  // GetNewBuffer relies on this answer: false means that nothing became clean, so a second search
  // for a victim is pointless.
  if (FBuffersToWrite.empty()) return false;
  FMaxWriteBufferCount = std::max(FMaxWriteBufferCount, GetWriteBufferCount());
  // Ordering by number puts neighbouring blocks side by side, which the run search below depends
  // on.
  std::sort(FBuffersToWrite.begin(), FBuffersToWrite.end(),
            [](const TCVLFileBuffer* a, const TCVLFileBuffer* b) { return a->FNumber < b->FNumber; });
  // Blocks that stay queued (held, or not yet written when an error ends the
  // pass) are gathered at the front of the list.
  size_t kept = 0;
  size_t next = 0;
  bool result = false;
  struct TFinish {
    TCVLFileBufferManager& Manager;
    size_t& Kept;
    size_t& Next;
    ~TFinish() {
      auto& list = Manager.FBuffersToWrite;
      // Runs on errors as well and closes the gap between the kept blocks and those not reached.
      // With 5 queued, 1 kept and an error at index 2, entries 2 to 4 move to 1 to 3 and the list
      // shrinks to 4.
      for (size_t i = Next; i < list.size(); ++i) list[Kept++] = list[i];
      list.resize(Kept);
      Manager.FWriteStream.clear();
      if (Manager.FWriteStream.capacity() > kMaxRunBytes / 16) Manager.FWriteStream.shrink_to_fit();
    }
  } finish{*this, kept, next};
  auto& list = FBuffersToWrite;
  while (next < list.size()) {
    TCVLFileBuffer* first = list[next];
    // A holder may still be changing the block, so it waits for a later pass. It must stay listed,
    // because its FWriteFlag stops PutBuffer from queueing it again.
    if (first->FUseCount > 0) {
      list[kept++] = first;
      ++next;
      continue;
    }
    size_t end = next + 1;
    int64_t bytes = WriteSize(first);
    // Joins consecutive blocks into one write: 4, 5, 6 and 9 give a run of 4 to 6 and another of
    // 9. The size is tested before a block is added, so a run may pass kMaxRunBytes by up to one
    // block.
    while (end < list.size() && list[end]->FUseCount == 0 &&
           list[end]->FNumber == list[end - 1]->FNumber + 1 && bytes <= kMaxRunBytes) {
      bytes += WriteSize(list[end]);
      ++end;
    }
    FWriteStream.resize(static_cast<size_t>(bytes));
    int64_t at = 0;
    for (size_t i = next; i < end; ++i) {
      const int32_t size = WriteSize(list[i]);
      list[i]->Save(FWriteStream.data() + at, size);
      at += size;
    }
    const int64_t offset = static_cast<int64_t>(first->FNumber - 1) * FBufferSize;
    const int32_t written = FileWrite(offset, static_cast<int32_t>(bytes), FWriteStream.data());
    // Raised before any mark is cleared and before next moves on, so the blocks of a failed run
    // stay modified and queued.
    if (written != bytes) {
      CorruptError(FormatString(u"Error flushing %ss from cache to disk", {GetBufferName()}));
    }
    for (size_t i = next; i < end; ++i) {
      TCVLFileBuffer* buffer = list[i];
      buffer->FWriteFlag = false;
      buffer->FModified = false;
      // Raising the last written number lets read-ahead in GetBuffer reach this block from now on.
      if (buffer->FNumber > FMaxNumberWritten) SetMaxNumberWritten(buffer->FNumber);
      // A read in progress fetched its bytes before this write, so the flag makes Load keep the
      // cached contents.
      if (buffer->FNumber >= FReadBufferStart && buffer->FNumber <= FReadBufferEnd) buffer->FReadFlag = true;
    }
    ++FStatistics.Writes;
    FStatistics.BytesWritten += bytes;
    result = true;
    next = end;
  }
  return result;
}

bool TCVLFileBufferManager::Flush() {
  const bool result = WriteBuffers();
  // Only calls that wrote something are counted, and writes forced by a full cache go straight to
  // WriteBuffers and are not. Blocks still held stay queued, so true does not mean that the queue
  // is empty.
  if (result) ++FStatistics.Flushes;
  return result;
}

}  // namespace cvl
