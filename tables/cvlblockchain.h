// Chains of fixed-size blocks in a table file: what the BLOB file and the
// published-update file share.
//
// A value (a BLOB, a logged change) is stored in a chain of blocks linked by
// their NextNumber. The first block of a chain has type 1 and carries the
// value's total length; later blocks have type 0. Each block holds Size
// bytes of the value after its own header. TCVLChainBlock is such a block;
// TCVLBlockChainManager reads a chain into a stream, writes a stream into a
// chain (a new one, or an existing one rewritten in place) and verifies
// every chain of the file.
//
// Chains come from files and are never trusted: every link is checked
// against the file's blocks, a chain that comes back to a block it already
// passed raises 601, and a first block's total length must fit in the
// blocks of the file before a stream is sized to it.
//
// Formats: docs/formats/table-files.md.
//
// Thread-safety: none; a file belongs to one table manager.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/cvltablefile.h"

namespace cvl {

class TCVLBlockChainManager;

/// One block of a chain.
class TCVLChainBlock : public TCVLTableFileBuffer {
 public:
  static constexpr uint8_t kFirstBlock = 1;
  static constexpr uint8_t kLaterBlock = 0;

  explicit TCVLChainBlock(TCVLBlockChainManager* owner);

  uint8_t GetBlockType() const noexcept { return FBlockType; }
  void SetBlockType(uint8_t value) noexcept;
  int32_t GetTotalSize() const noexcept { return FTotalSize; }
  void SetTotalSize(int32_t value) noexcept;
  int32_t GetSize() const noexcept { return FSize; }
  void SetSize(int32_t value) noexcept;
  /// The bytes of data the block can hold under its type.
  int32_t GetCapacity() const noexcept;
  /// The block's data (Size bytes from the header on; checked by the
  /// readers against the capacity).
  uint8_t* GetData() const noexcept;

  /// The header of the block's type: the first block's or a later one's.
  int32_t GetHeaderSize() const override;
  void Save() override;
  void Load() override;
  /// A first block, total size and size 0.
  void Initialize() override;
  void Assign(const TCVLTableFileBuffer& source) override;
  bool Compare(const TCVLTableFileBuffer& other) const override;

 protected:
  /// The fields of a first block between its type and its size.
  virtual int32_t GetFirstFieldsSize() const noexcept { return 4; }
  virtual void SaveFirstFields();
  virtual void LoadFirstFields();

 private:
  TCVLBlockChainManager* FChainManager;
  uint8_t FBlockType = kFirstBlock;
  int32_t FTotalSize = 0;
  int32_t FSize = 0;
};

/// A table file of block chains.
class TCVLBlockChainManager : public TCVLTableFileOf<TCVLChainBlock> {
 public:
  /// The header of a later block: next number, type and size.
  static constexpr int32_t kLaterHeaderSize = 9;

  explicit TCVLBlockChainManager(TCVLTableFileOwner* owner);

  /// The block size; checked at Initialize to leave room for data in a
  /// first block.
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  void Initialize() override;
  int32_t CalculateMaxReadAheadBufferCount() override;

  /// The header of a first block.
  virtual int32_t GetFirstHeaderSize() const = 0;
  /// The block size the table sets.
  virtual int32_t GetBlockSize() const = 0;
  /// The most blocks read ahead along a chain; also the cache's minimum.
  virtual int32_t GetChainReadAhead() const = 0;
  /// "Invalid … type found" of this file.
  virtual std::u16string_view GetInvalidTypeMessage() const = 0;

  /// The block with one attempt: a cache miss that finds changes raises
  /// "Cannot find … during retrieval from cache".
  TCVLChainBlock* GetChainBlock(int32_t number, bool readAhead, int32_t readAheadBlocks);
  /// Null when a cache miss found changes (foundChanges set).
  TCVLChainBlock* GetChainBlock(int32_t number, bool readAhead, int32_t readAheadBlocks, bool& foundChanges);
  /// A new block at the end, as a first block. The free list is empty in
  /// every file this engine writes: a head other than 0 is damage (601
  /// naming the file), and nothing is taken from it.
  TCVLChainBlock* GetNextFreeChainBlock();
  void SetNextFreeChainBlock(TCVLChainBlock* freeBlock);

 protected:
  /// Releases the block it holds on every path. A cache miss that found
  /// changes may have freed the whole cache; the holder is then cleared.
  struct THeldBlock {
    TCVLBlockChainManager& Manager;
    TCVLChainBlock* Block;
    ~THeldBlock();
  };

  /// What a chain read found.
  enum class TChainRead { crDone, crChanged };

  /// Copies the chain that starts with first (a type-1 block the caller got)
  /// into stream, sized to its total size. first is released here. last:
  /// the number of the chain's last block read. crChanged: a cache miss
  /// found changes; nothing is held any more and the caller starts again.
  TChainRead ReadChain(TCVLChainBlock* first, TCVLMemoryStream& stream, int32_t& last);
  /// Writes stream into the chain that starts with first (a block the
  /// caller got and made a first block), following its existing links and
  /// appending blocks where they end. first is released here.
  void WriteChain(TCVLChainBlock* first, TCVLMemoryStream& stream);
  /// Walks every chain of the file (see the BLOB and published-update
  /// files); checkTotal: a first block's total size is checked against the
  /// chain's sizes.
  bool VerifyChains(bool& foundErrors, bool repairErrors, std::u16string_view status, bool checkTotal);
  /// A value longer than a total size can count makes the file full (407).
  void CheckValueSize(const TCVLMemoryStream& stream);
  /// Raises "Invalid … type found".
  void InvalidTypeError();
  /// Raises "Cannot find … during retrieval from cache".
  void MissingBlockError();

 private:
  struct TChainWalk;
  // The most blocks a chain can have: those of the file and those cached.
  int64_t BlocksHeld();
  // Read-ahead for the bytes still to come after block.
  int32_t ReadAheadFor(const TCVLChainBlock& block, int64_t remaining) const;
  // The successor of a chain's block, checked against the file and the
  // blocks the walk passed; null when the block ends the chain, or when
  // the read found changes (changed set).
  TCVLChainBlock* NextOf(TCVLChainBlock& block, TChainWalk& walk, int64_t remaining, bool& changed);
  void VerifyChain(TCVLChainBlock& start, std::vector<bool>& seen, bool& foundErrors, bool repairErrors,
                   bool checkTotal);
  void VerifyBlock(TCVLChainBlock& block, int32_t start, bool& foundErrors, bool repairErrors);
  void Report(std::u16string_view format, std::initializer_list<std::u16string_view> args, bool& foundErrors,
              bool repairErrors);
};

/// A block-chain file whose blocks are all of the class TBlock (the only
/// class its CreateBuffer makes): the chain getters answer TBlock, so that
/// the file's own code needs no cast to get its blocks back. Nothing is
/// stored beyond what TCVLBlockChainManager stores.
template <typename TBlock>
class TCVLBlockChainOf : public TCVLBlockChainManager {
 public:
  using TCVLBlockChainManager::TCVLBlockChainManager;

  TBlock* GetChainBlock(int32_t number, bool readAhead, int32_t readAheadBlocks) {
    return static_cast<TBlock*>(TCVLBlockChainManager::GetChainBlock(number, readAhead, readAheadBlocks));
  }
  TBlock* GetChainBlock(int32_t number, bool readAhead, int32_t readAheadBlocks, bool& foundChanges) {
    return static_cast<TBlock*>(
        TCVLBlockChainManager::GetChainBlock(number, readAhead, readAheadBlocks, foundChanges));
  }
  TBlock* GetNextFreeChainBlock() {
    return static_cast<TBlock*>(TCVLBlockChainManager::GetNextFreeChainBlock());
  }
};

}  // namespace cvl
