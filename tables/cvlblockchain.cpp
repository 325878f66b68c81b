// Block chains: the block, reading and writing a chain, the free list.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlnavigate.h"
#include "tables/cvlblockchain.h"

namespace cvl {

// ---- Blocks ---------------------------------------------------------------------------

TCVLChainBlock::TCVLChainBlock(TCVLBlockChainManager* owner)
    : TCVLTableFileBuffer(owner), FChainManager(owner) {}

void TCVLChainBlock::SetBlockType(uint8_t value) noexcept {
  if (value == FBlockType) return;
  FBlockType = value;
  SetModified(true);
}

void TCVLChainBlock::SetTotalSize(int32_t value) noexcept {
  if (value == FTotalSize) return;
  FTotalSize = value;
  SetModified(true);
}

void TCVLChainBlock::SetSize(int32_t value) noexcept {
  if (value == FSize) return;
  FSize = value;
  SetModified(true);
}

int32_t TCVLChainBlock::GetHeaderSize() const {
  const int32_t later = TCVLBlockChainManager::kLaterHeaderSize;
  return FBlockType == kFirstBlock ? later + GetFirstFieldsSize() : later;
}

int32_t TCVLChainBlock::GetCapacity() const noexcept {
  return static_cast<int32_t>(GetBufferStream().GetSize()) - GetHeaderSize();
}

uint8_t* TCVLChainBlock::GetData() const noexcept {
  return GetBufferStream().GetMemory() + GetHeaderSize();
}

void TCVLChainBlock::SaveFirstFields() {
  GetBufferStream().WriteInteger(FTotalSize);
}

void TCVLChainBlock::LoadFirstFields() {
  FTotalSize = GetBufferStream().ReadInteger();
}

void TCVLChainBlock::Save() {
  TCVLTableFileBuffer::Save();
  TCVLMemoryStream& stream = GetBufferStream();
  stream.WriteByte(FBlockType);
  if (FBlockType == kFirstBlock) SaveFirstFields();
  stream.WriteInteger(FSize);
}

void TCVLChainBlock::Load() {
  TCVLTableFileBuffer::Load();
  TCVLMemoryStream& stream = GetBufferStream();
  FBlockType = stream.ReadByte();
  FTotalSize = 0;
  if (FBlockType == kFirstBlock) LoadFirstFields();
  FSize = stream.ReadInteger();
}

void TCVLChainBlock::Initialize() {
  TCVLTableFileBuffer::Initialize();
  FBlockType = kFirstBlock;
  FTotalSize = 0;
  FSize = 0;
}

void TCVLChainBlock::Assign(const TCVLTableFileBuffer& source) {
  TCVLTableFileBuffer::Assign(source);
  if (const auto* block = dynamic_cast<const TCVLChainBlock*>(&source)) {
    FBlockType = block->FBlockType;
    FTotalSize = block->FTotalSize;
    FSize = block->FSize;
  }
}

bool TCVLChainBlock::Compare(const TCVLTableFileBuffer& other) const {
  const auto* block = dynamic_cast<const TCVLChainBlock*>(&other);
  return block != nullptr && TCVLTableFileBuffer::Compare(other) && FBlockType == block->FBlockType &&
         FTotalSize == block->FTotalSize && FSize == block->FSize;
}

// ---- The manager ------------------------------------------------------------------------

// The blocks a walk passed: a chain that comes back to one of them is a
// cycle.
struct TCVLBlockChainManager::TChainWalk {
  std::unordered_set<int32_t> Visited;
  int32_t Highest = 0;
};

TCVLBlockChainManager::THeldBlock::~THeldBlock() {
  if (Block != nullptr) Manager.PutBuffer(Block);
}

TCVLBlockChainManager::TCVLBlockChainManager(TCVLTableFileOwner* owner)
    : TCVLTableFileOf<TCVLChainBlock>(owner) {}

int32_t TCVLBlockChainManager::GetBufferSize() {
  return GetBlockSize();
}

int32_t TCVLBlockChainManager::GetBufferStreamSize() {
  return GetBlockSize();
}

int32_t TCVLBlockChainManager::CalculateMaxReadAheadBufferCount() {
  return GetChainReadAhead();
}

void TCVLBlockChainManager::Initialize() {
  // A block must hold a first block's header and at least one byte, or a
  // value would never fit in any chain.
  const int32_t minimum = GetFirstHeaderSize() + 1;
  if (GetBlockSize() < minimum)
    ValidateError(FormatString(u"The %s size (%s) is below the minimum of %s",
                               {GetBufferName(), IntToString(GetBlockSize()), IntToString(minimum)}));
  TCVLTableFileManager::Initialize();
}

void TCVLBlockChainManager::CheckValueSize(const TCVLMemoryStream& stream) {
  if (stream.GetSize() > INT32_MAX) FullError();
}

void TCVLBlockChainManager::InvalidTypeError() {
  CorruptError(GetInvalidTypeMessage());
}

void TCVLBlockChainManager::MissingBlockError() {
  CorruptError(FormatString(u"Cannot find %s during retrieval from cache", {GetBufferName()}));
}

TCVLChainBlock* TCVLBlockChainManager::GetChainBlock(int32_t number, bool readAhead, int32_t readAheadBlocks,
                                                     bool& foundChanges) {
  return GetBuffer(number, readAhead, kDirectionForward, readAheadBlocks, foundChanges);
}

TCVLChainBlock* TCVLBlockChainManager::GetChainBlock(int32_t number, bool readAhead,
                                                     int32_t readAheadBlocks) {
  bool foundChanges = false;
  TCVLChainBlock* block = GetChainBlock(number, readAhead, readAheadBlocks, foundChanges);
  if (block == nullptr) MissingBlockError();
  return block;
}

// No block goes back onto the free list (a deleted row's chains stay with
// its slot for the next row, a log is emptied whole), so every file of
// this engine has an empty one. A head other than 0 was written over, and
// the block it names may belong to a committed value: nothing is taken
// from it, and the caller's change is dropped before anything is written.
TCVLChainBlock* TCVLBlockChainManager::GetNextFreeChainBlock() {
  const int32_t head = GetFreeListHead();
  if (head != 0)
    CorruptError(FormatString(u"Invalid next free %s pointer (%s) in the file %s",
                              {GetBufferName(), IntToString(head), GetFullFileName()}));
  TCVLChainBlock* block = GetChainBlock(GetNextFreeNumber(), false, 1);
  SetNextFreeNumber(block->GetNextNumber());
  // Made a first block by its setters: the block may already wait to be
  // written, and Initialize would drop it from that queue's bookkeeping.
  block->SetNextNumber(0);
  block->SetBlockType(TCVLChainBlock::kFirstBlock);
  block->SetTotalSize(0);
  block->SetSize(0);
  block->SetModified(true);
  return block;
}

void TCVLBlockChainManager::SetNextFreeChainBlock(TCVLChainBlock* freeBlock) {
  freeBlock->SetNextNumber(GetFreeListHead());
  SetNextFreeNumber(freeBlock->GetNumber());
}

int64_t TCVLBlockChainManager::BlocksHeld() {
  // A block of a chain is in the file or, not yet written, in the cache:
  // a header's block count alone could claim any number.
  int64_t blocks = GetLastNumber();
  if (GetFileStream() != nullptr) {
    const int64_t inFile = std::max<int64_t>(GetFileStream()->GetSize() - GetAvailableHeaderSize(), 0);
    blocks = std::min(blocks, (inFile + GetBlockSize() - 1) / GetBlockSize() + GetBufferCount());
  }
  return std::max<int64_t>(blocks, 1);
}

int32_t TCVLBlockChainManager::ReadAheadFor(const TCVLChainBlock& block, int64_t remaining) const {
  const int64_t perBlock = std::max(block.GetCapacity(), 1);
  return static_cast<int32_t>(std::clamp<int64_t>(remaining / perBlock, 1, GetChainReadAhead()));
}

TCVLChainBlock* TCVLBlockChainManager::NextOf(TCVLChainBlock& block, TChainWalk& walk, int64_t remaining,
                                              bool& changed) {
  changed = false;
  const int32_t number = block.GetNextNumber();
  if (number == 0) return nullptr;
  const std::u16string name = GetBufferName();
  if (number < 0 || number > GetLastNumber())
    CorruptError(FormatString(u"Invalid next %s pointer (%s)", {name, IntToString(number)}));
  if (!walk.Visited.insert(number).second)
    CorruptError(FormatString(u"Recursive next %s pointer (%s)", {name, IntToString(number)}));
  // Another process's write frees the whole cache (the update counter
  // moved); changes in another file of the table leave it, and the block
  // held is still to be released.
  const int32_t counter = GetUpdateCounter();
  TCVLChainBlock* next = GetChainBlock(number, true, ReadAheadFor(block, remaining), changed);
  if (next == nullptr) {
    if (GetUpdateCounter() == counter) PutBuffer(&block);
    return nullptr;
  }
  if (next->GetBlockType() != TCVLChainBlock::kLaterBlock) {
    PutBuffer(next);
    InvalidTypeError();
  }
  walk.Highest = std::max(walk.Highest, number);
  return next;
}

TCVLBlockChainManager::TChainRead TCVLBlockChainManager::ReadChain(TCVLChainBlock* first,
                                                                   TCVLMemoryStream& stream, int32_t& last) {
  THeldBlock held{*this, first};
  const std::u16string name = GetBufferName();
  const std::u16string start = IntToString(first->GetNumber());
  // The value cannot be longer than the blocks of the file can hold: a
  // stream is never sized to what a damaged total claims.
  const int64_t total = first->GetTotalSize();
  const int64_t room = first->GetCapacity() + (BlocksHeld() - 1) * (GetBlockSize() - kLaterHeaderSize);
  if (total < 0 || total > room)
    CorruptError(FormatString(u"Invalid total size (%s) for start %s %s", {IntToString(total), name, start}));
  stream.SetSize(total);
  stream.SetPosition(0);
  TChainWalk walk;
  walk.Visited.insert(first->GetNumber());
  walk.Highest = first->GetNumber();
  TCVLChainBlock* block = first;
  int64_t copied = 0;
  while (copied < total) {
    const int32_t size = block->GetSize();
    if (size < 0 || size > block->GetCapacity())
      CorruptError(FormatString(u"Invalid %s %s size (%s) for start %s %s",
                                {name, IntToString(block->GetNumber()), IntToString(size), name, start}));
    const int64_t count = std::min<int64_t>(size, total - copied);
    if (count > 0) std::memcpy(stream.GetMemory() + copied, block->GetData(), static_cast<size_t>(count));
    copied += count;
    if (copied >= total) break;
    bool changed = false;
    TCVLChainBlock* next = NextOf(*block, walk, total - copied, changed);
    if (changed) {
      held.Block = nullptr;
      return TChainRead::crChanged;
    }
    if (next == nullptr) break;
    PutBuffer(block);
    held.Block = block = next;
  }
  last = walk.Highest;
  held.Block = nullptr;
  PutBuffer(block);
  if (copied < total) MissingBlockError();
  stream.SetPosition(0);
  return TChainRead::crDone;
}

void TCVLBlockChainManager::WriteChain(TCVLChainBlock* first, TCVLMemoryStream& stream) {
  THeldBlock held{*this, first};
  const int64_t total = stream.GetSize();
  TChainWalk walk;
  walk.Visited.insert(first->GetNumber());
  TCVLChainBlock* block = first;
  int64_t written = 0;
  while (written < total) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(block->GetCapacity(), total - written));
    std::memcpy(block->GetData(), stream.GetMemory() + written, static_cast<size_t>(count));
    block->SetSize(count);
    block->SetModified(true);
    written += count;
    if (written >= total) break;
    TCVLChainBlock* next = nullptr;
    if (block->GetNextNumber() != 0) {
      bool changed = false;
      next = NextOf(*block, walk, total - written, changed);
      if (changed) {
        held.Block = nullptr;
        MissingBlockError();
      }
    } else {
      next = GetNextFreeChainBlock();
      if (!walk.Visited.insert(next->GetNumber()).second) {
        PutBuffer(next);
        CorruptError(FormatString(u"Invalid next free %s pointer (%s)",
                                  {GetBufferName(), IntToString(next->GetNumber())}));
      }
      next->SetBlockType(TCVLChainBlock::kLaterBlock);
      block->SetNextNumber(next->GetNumber());
    }
    PutBuffer(block);
    held.Block = block = next;
  }
  stream.SetPosition(total);
}

}  // namespace cvl
