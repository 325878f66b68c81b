// The BLOB file: blocks with the owning row's version, reading and writing
// a value, verification.
#include <algorithm>

#include "tables/cvlblobfile.h"

namespace cvl {

namespace {

constexpr int32_t kSystemHeaderArea = 1024;
constexpr int32_t kHeaderArea = 4096;

}  // namespace

// ---- Blocks ---------------------------------------------------------------------------

TCVLBlobBlock::TCVLBlobBlock(TCVLBlobManager* owner) : TCVLChainBlock(owner) {}

// The modified mark is set only when the version really changes, so storing the same version again
// gives the block no reason to be written.
void TCVLBlobBlock::SetVersion(int32_t value) noexcept {
  if (value == FVersion) return;
  FVersion = value;
  SetModified(true);
}

// The version goes ahead of the total size, and LoadFirstFields must read them in the same order.
// The two integers are the 8 bytes GetFirstFieldsSize reports: with the 9 bytes of a later block's
// header they make the 17 of kFirstHeaderSize.
void TCVLBlobBlock::SaveFirstFields() {
  GetBufferStream().WriteInteger(FVersion);
  TCVLChainBlock::SaveFirstFields();
}

void TCVLBlobBlock::LoadFirstFields() {
  FVersion = GetBufferStream().ReadInteger();
  TCVLChainBlock::LoadFirstFields();
}

void TCVLBlobBlock::Initialize() {
  TCVLChainBlock::Initialize();
  FVersion = 0;
}

void TCVLBlobBlock::Assign(const TCVLTableFileBuffer& source) {
  TCVLChainBlock::Assign(source);
  if (const auto* block = dynamic_cast<const TCVLBlobBlock*>(&source)) FVersion = block->FVersion;
}

bool TCVLBlobBlock::Compare(const TCVLTableFileBuffer& other) const {
  const auto* block = dynamic_cast<const TCVLBlobBlock*>(&other);
  return block != nullptr && TCVLChainBlock::Compare(other) && FVersion == block->FVersion;
}

// ---- The manager ------------------------------------------------------------------------

TCVLBlobManager::TCVLBlobManager(TCVLTableFileOwner* owner) : TCVLBlockChainOf<TCVLBlobBlock>(owner) {}

std::u16string TCVLBlobManager::GetFileExtension() {
  return GetTableManager()->GetTableSettings().GetBlobExtension();
}

// Blocks start after this area, so BlocksHeld takes it off the file's size before it counts them.
int32_t TCVLBlobManager::GetAvailableHeaderSize() {
  return GetTableManager()->GetTableSystemObject() ? kSystemHeaderArea : kHeaderArea;
}

int32_t TCVLBlobManager::GetActualHeaderSize() {
  return kHeaderSize;
}

std::u16string TCVLBlobManager::GetBufferName() {
  return u"BLOB block";
}

std::u16string_view TCVLBlobManager::GetInvalidTypeMessage() const {
  return u"Invalid BLOB block type found";
}

int32_t TCVLBlobManager::GetBlockSize() const {
  return GetTableManager()->GetBlobBlockSize();
}

std::unique_ptr<TCVLTableFileBuffer> TCVLBlobManager::CreateBuffer() {
  return std::make_unique<TCVLBlobBlock>(this);
}

int32_t TCVLBlobManager::CalculateMaxBufferCount() {
  // A budget of 65536 bytes with blocks of 4096 gives 16, which is raised to 32 so that the cache
  // can hold a full read-ahead. The inner max keeps a block size of 0 from dividing.
  const int64_t count = GetTableManager()->GetMaxBlobBufferSize() / std::max(GetBlockSize(), 1);
  return static_cast<int32_t>(std::clamp<int64_t>(count, kReadAheadBlocks, INT32_MAX));
}

std::unique_ptr<TCVLBlobBlock> TCVLBlobManager::CreateNewBlock() {
  auto block = std::make_unique<TCVLBlobBlock>(this);
  block->Initialize();
  return block;
}

TCVLBlobBlock* TCVLBlobManager::GetBlock(int32_t blockNumber, bool readAhead, int32_t readAheadBlocks,
                                         bool& foundChanges) {
  return GetChainBlock(blockNumber, readAhead, readAheadBlocks, foundChanges);
}

TCVLBlobBlock* TCVLBlobManager::GetBlock(int32_t blockNumber, bool readAhead, int32_t readAheadBlocks) {
  return GetChainBlock(blockNumber, readAhead, readAheadBlocks);
}

TCVLBlobBlock* TCVLBlobManager::GetNextFreeBlock() {
  TCVLBlobBlock* block = GetNextFreeChainBlock();
  // The base class resets the type and sizes but knows no version, so one left in the buffer is
  // cleared here.
  block->SetVersion(0);
  return block;
}

void TCVLBlobManager::SetNextFreeBlock(TCVLBlobBlock* freeBlock) {
  SetNextFreeChainBlock(freeBlock);
}

void TCVLBlobManager::PutBlock(TCVLBlobBlock* block) {
  PutBuffer(block);
}

// ---- Values -------------------------------------------------------------------------------

void TCVLBlobManager::ReadStream(int32_t rowVersion, int32_t blockNumber, TCVLMemoryStream& blobStream) {
  // Each round starts again from the first block: once a cache miss has found changes, blocks read
  // earlier may be gone and the chain may have a new owner.
  for (;;) {
    if (blockNumber > GetLastNumber()) {
      blobStream.SetSize(0);
      GetTableManager()->RowDeletedError();
    }
    bool foundChanges = false;
    TCVLBlobBlock* block = GetBlock(blockNumber, false, 1, foundChanges);
    if (block == nullptr) continue;
    // Only a first block stores a version, so the type is tested before the versions are compared.
    if (block->GetBlockType() == TCVLChainBlock::kFirstBlock && block->GetVersion() != rowVersion) {
      // The chain now belongs to another row, or a version was damaged.
      PutBlock(block);
      blobStream.SetSize(0);
      GetTableManager()->BlobVersionError(rowVersion);
    }
    if (block->GetBlockType() != TCVLChainBlock::kFirstBlock) {
      PutBlock(block);
      InvalidTypeError();
    }
    int32_t last = 0;
    // ReadChain releases the block whatever the outcome, so it must not be put back here.
    if (ReadChain(block, blobStream, last) == TChainRead::crDone) return;
  }
}

void TCVLBlobManager::WriteStream(int32_t rowVersion, int32_t& blockNumber, TCVLMemoryStream& blobStream) {
  // Checked before any block is touched, so the cast to a 32-bit total size below cannot overflow.
  CheckValueSize(blobStream);
  TCVLBlobBlock* block = nullptr;
  if (blockNumber > 0) {
    // A reference beyond the file would append a block, or read beyond it.
    if (blockNumber > GetLastNumber()) InvalidTypeError();
    block = GetBlock(blockNumber, false, 1);
    if (block->GetBlockType() != TCVLChainBlock::kFirstBlock) {
      PutBlock(block);
      InvalidTypeError();
    }
  } else {
    block = GetNextFreeBlock();
  }
  // The type comes first because the capacity WriteChain uses depends on it: with blocks of 512
  // bytes a first block holds 495 and a later one 503, so 1000 bytes are stored as 495, 503 and 2.
  block->SetBlockType(TCVLChainBlock::kFirstBlock);
  block->SetVersion(rowVersion);
  block->SetTotalSize(static_cast<int32_t>(blobStream.GetSize()));
  // An empty value never enters WriteChain's loop, so its size of 0 has to be set here.
  block->SetSize(0);
  block->SetModified(true);
  // Read before WriteChain, which releases the block.
  blockNumber = block->GetNumber();
  blobStream.SetPosition(0);
  WriteChain(block, blobStream);
}

bool TCVLBlobManager::VerifyBuffers(bool& foundErrors, bool repairErrors) {
  return VerifyChains(foundErrors, repairErrors, u"Verifying BLOBs (structure-only)", true);
}

}  // namespace cvl
