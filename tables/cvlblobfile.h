// The BLOB file: the contents of a table's BLOB and CLOB columns as chains
// of blocks (cvlblockchain.h). A row keeps, per BLOB column, the number of
// its chain's first block; the first block carries the version of the row
// that owns the chain, so a chain whose slot was reused by another row reads
// as a deleted row (1007), never as the other row's data.
//
// Blocks are not freed in normal operation: a row's chain is rewritten in
// place when its slot is reused, the blocks beyond the new value staying
// linked; the first block's total size tells where the value ends.
//
// Format: docs/formats/table-files.md.
//
// Thread-safety: none; the file belongs to one table manager.
#pragma once

#include <cstdint>
#include <memory>

#include "tables/cvlblockchain.h"

namespace cvl {

class TCVLBlobManager;

/// One block of a BLOB chain.
class TCVLBlobBlock : public TCVLChainBlock {
 public:
  explicit TCVLBlobBlock(TCVLBlobManager* owner);

  int32_t GetVersion() const noexcept { return FVersion; }
  void SetVersion(int32_t value) noexcept;

  /// A first block: type 1, version, total size and size 0.
  void Initialize() override;
  void Assign(const TCVLTableFileBuffer& source) override;
  bool Compare(const TCVLTableFileBuffer& other) const override;

 protected:
  int32_t GetFirstFieldsSize() const noexcept override { return 8; }
  void SaveFirstFields() override;
  void LoadFirstFields() override;

 private:
  int32_t FVersion = 0;
};

/// The BLOB file of a table.
class TCVLBlobManager : public TCVLBlockChainOf<TCVLBlobBlock> {
 public:
  static constexpr int32_t kFirstHeaderSize = 17;
  static constexpr int32_t kReadAheadBlocks = 32;
  /// The common header rounded up to 8.
  static constexpr int32_t kHeaderSize = 56;

  explicit TCVLBlobManager(TCVLTableFileOwner* owner);

  /// Fills stream (sized to the value, positioned at 0) with the value whose
  /// chain starts at blockNumber; 1007 when the chain is gone or belongs to
  /// another version of the row.
  void ReadStream(int32_t rowVersion, int32_t blockNumber, TCVLMemoryStream& blobStream);
  /// Stores the whole stream: blockNumber 0 starts a new chain, another
  /// rewrites the chain that starts there; answers the first block.
  void WriteStream(int32_t rowVersion, int32_t& blockNumber, TCVLMemoryStream& blobStream);

  virtual std::unique_ptr<TCVLBlobBlock> CreateNewBlock();
  /// One attempt: a cache miss that finds changes raises 601.
  virtual TCVLBlobBlock* GetBlock(int32_t blockNumber, bool readAhead, int32_t readAheadBlocks);
  /// Null when a cache miss found changes (foundChanges set).
  virtual TCVLBlobBlock* GetBlock(int32_t blockNumber, bool readAhead, int32_t readAheadBlocks,
                                  bool& foundChanges);
  virtual TCVLBlobBlock* GetNextFreeBlock();
  virtual void SetNextFreeBlock(TCVLBlobBlock* freeBlock);
  virtual void PutBlock(TCVLBlobBlock* block);

  std::u16string GetFileExtension() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TCVLTableFileBuffer> CreateBuffer() override;
  int32_t CalculateMaxBufferCount() override;
  bool VerifyBuffers(bool& foundErrors, bool repairErrors) override;

  int32_t GetFirstHeaderSize() const override { return kFirstHeaderSize; }
  int32_t GetBlockSize() const override;
  int32_t GetChainReadAhead() const override { return kReadAheadBlocks; }
  std::u16string_view GetInvalidTypeMessage() const override;
};

}  // namespace cvl
