// The published-update file: the header's time stamp, appending and
// reading records, verification.
#include <algorithm>

#include "tables/cvlpublishfile.h"

namespace cvl {

namespace {

// Header room in the file: 1024 bytes for system tables, 16384 for the others, chosen in
// GetAvailableHeaderSize.
constexpr int32_t kSystemHeaderArea = 1024;
constexpr int32_t kHeaderArea = 16384;

}  // namespace

TCVLPublishedUpdatesBlock::TCVLPublishedUpdatesBlock(TCVLPublishedUpdatesManager* owner)
    : TCVLChainBlock(owner) {}

TCVLPublishedUpdatesManager::TCVLPublishedUpdatesManager(TCVLTableFileOwner* owner)
    : TCVLBlockChainOf<TCVLPublishedUpdatesBlock>(owner) {}

// ---- Header -------------------------------------------------------------------------------

void TCVLPublishedUpdatesManager::SetLastTimeStamp(int64_t value) {
  // An unchanged stamp does not mark the header as modified.
  if (value == FLastTimeStamp) return;
  FLastTimeStamp = value;
  SetModified(true);
}

int32_t TCVLPublishedUpdatesManager::GetActualHeaderSize() {
  return kHeaderSize;
}

void TCVLPublishedUpdatesManager::Initialize() {
  TCVLBlockChainManager::Initialize();
  FLastTimeStamp = 0;
}

void TCVLPublishedUpdatesManager::ReadHeader() {
  TCVLBlockChainManager::ReadHeader();
  TCVLMemoryStream& stream = GetHeaderStream();
  // The stamp lies directly after the header fields common to the block files, so the position is
  // set explicitly.
  stream.SetPosition(kCommonHeaderSize);
  FLastTimeStamp = stream.ReadLargeInt();
  // The table manager takes over the stamp stored in the log each time the header is read.
  GetTableManager()->SetTimeStamp(FLastTimeStamp);
}

void TCVLPublishedUpdatesManager::WriteHeader(bool incrementCounter) {
  TCVLBlockChainManager::WriteHeader(incrementCounter);
  // No position is set here: the stamp goes where the base class's WriteHeader stopped, which must
  // be kCommonHeaderSize for ReadHeader to find it.
  GetHeaderStream().WriteLargeInt(FLastTimeStamp);
}

void TCVLPublishedUpdatesManager::CopyHeader(TCVLTableFileManager& source) {
  // A source of another kind has no such stamp; this header then stays unchanged and unmodified.
  const auto* log = dynamic_cast<const TCVLPublishedUpdatesManager*>(&source);
  if (log == nullptr) return;
  FLastTimeStamp = log->FLastTimeStamp;
  SetModified(true);
}

// ---- File ---------------------------------------------------------------------------------

std::u16string TCVLPublishedUpdatesManager::GetFileExtension() {
  return GetTableManager()->GetTableSettings().GetPublishExtension();
}

int32_t TCVLPublishedUpdatesManager::GetAvailableHeaderSize() {
  return GetTableManager()->GetTableSystemObject() ? kSystemHeaderArea : kHeaderArea;
}

std::u16string TCVLPublishedUpdatesManager::GetBufferName() {
  return u"published updates log block";
}

std::u16string_view TCVLPublishedUpdatesManager::GetInvalidTypeMessage() const {
  return u"Invalid published updates log block type found";
}

int32_t TCVLPublishedUpdatesManager::GetBlockSize() const {
  return GetTableManager()->GetPublishBlockSize();
}

std::unique_ptr<TCVLTableFileBuffer> TCVLPublishedUpdatesManager::CreateBuffer() {
  return std::make_unique<TCVLPublishedUpdatesBlock>(this);
}

int32_t TCVLPublishedUpdatesManager::CalculateMaxBufferCount() {
  // The buffer limit in bytes becomes a number of blocks: 1048576 bytes with blocks of 4096 give
  // 256. The lower bound of 1 prevents a division by zero.
  const int64_t count = GetTableManager()->GetMaxPublishBufferSize() / std::max(GetBlockSize(), 1);
  // At least one full read-ahead must fit, however small the configured limit.
  return static_cast<int32_t>(std::clamp<int64_t>(count, kReadAheadBlocks, INT32_MAX));
}

// ---- Blocks -------------------------------------------------------------------------------

std::unique_ptr<TCVLPublishedUpdatesBlock> TCVLPublishedUpdatesManager::CreateNewBlock() {
  auto block = std::make_unique<TCVLPublishedUpdatesBlock>(this);
  block->Initialize();
  return block;
}

TCVLPublishedUpdatesBlock* TCVLPublishedUpdatesManager::GetBlock(int32_t blockNumber, bool readAhead,
                                                                 int32_t readAheadBlocks,
                                                                 bool& foundChanges) {
  return GetChainBlock(blockNumber, readAhead, readAheadBlocks, foundChanges);
}

TCVLPublishedUpdatesBlock* TCVLPublishedUpdatesManager::GetBlock(int32_t blockNumber, bool readAhead,
                                                                 int32_t readAheadBlocks) {
  return GetChainBlock(blockNumber, readAhead, readAheadBlocks);
}

TCVLPublishedUpdatesBlock* TCVLPublishedUpdatesManager::GetNextFreeBlock() {
  return GetNextFreeChainBlock();
}

void TCVLPublishedUpdatesManager::SetNextFreeBlock(TCVLPublishedUpdatesBlock* freeBlock) {
  SetNextFreeChainBlock(freeBlock);
}

void TCVLPublishedUpdatesManager::PutBlock(TCVLPublishedUpdatesBlock* block) {
  PutBuffer(block);
}

// ---- Records ------------------------------------------------------------------------------

void TCVLPublishedUpdatesManager::WriteStream(TCVLMemoryStream& publishedUpdatesStream) {
  // Checked before a block is taken, so a refused record uses up none.
  CheckValueSize(publishedUpdatesStream);
  TCVLPublishedUpdatesBlock* block = GetNextFreeBlock();
  // The first block carries the size of the whole record, while its own size starts at 0 before
  // WriteChain stores the data.
  block->SetTotalSize(static_cast<int32_t>(publishedUpdatesStream.GetSize()));
  block->SetSize(0);
  block->SetModified(true);
  // The caller may have left the stream at its end; the record is written from the start.
  publishedUpdatesStream.SetPosition(0);
  WriteChain(block, publishedUpdatesStream);
}

// On return, blockNumber has moved on to where the next record is expected, so repeated calls walk
// through the log. It changes only after a complete read.
void TCVLPublishedUpdatesManager::ReadStream(int32_t& blockNumber, TCVLMemoryStream& publishedUpdatesStream) {
  for (;;) {
    // Tested on every pass, so a retry also ends here if the number lies beyond the last block.
    // The stream is emptied first, so no earlier record remains in it.
    if (blockNumber > GetLastNumber()) {
      publishedUpdatesStream.SetSize(0);
      InvalidTypeError();
    }
    bool foundChanges = false;
    TCVLPublishedUpdatesBlock* block = GetBlock(blockNumber, false, 1, foundChanges);
    // No block was obtained, so the same number is tried again.
    if (block == nullptr) continue;
    // A record can only be read from its first block; a number inside a chain is refused. The
    // block is given back before the error is raised.
    if (block->GetBlockType() != TCVLChainBlock::kFirstBlock) {
      PutBlock(block);
      InvalidTypeError();
    }
    // The next record starts after the record's highest block: the block
    // after its last one when, as appended, its blocks follow one another;
    // a reader always moves on, whatever the links say.
    int32_t highest = 0;
    // Any result but crDone reads the record again from the same first block. For a record in
    // blocks 5, 6 and 7 the next number is 8; for one in 5 and 9 it is 10.
    if (ReadChain(block, publishedUpdatesStream, highest) == TChainRead::crDone) {
      blockNumber = highest + 1;
      return;
    }
  }
}

bool TCVLPublishedUpdatesManager::VerifyBuffers(bool& foundErrors, bool repairErrors) {
  return VerifyChains(foundErrors, repairErrors, u"Verifying published updates (structure-only)", false);
}

}  // namespace cvl
