// The published-update file: a published table's log of row changes, one
// record after the other as chains of blocks (cvlblockchain.h), until the
// changes are saved to an update file and the log is emptied. The records'
// contents belong to the table manager; this file appends a record and
// reads records back as byte streams. The header keeps the time stamp of
// the last logged change, which raises the engine's time stamps when the
// file is read, so that later changes never carry an earlier one.
//
// Format: docs/formats/table-files.md.
//
// Thread-safety: none; the file belongs to one table manager.
#pragma once

#include <cstdint>
#include <memory>

#include "tables/cvlblockchain.h"

namespace cvl {

class TCVLPublishedUpdatesManager;

/// One block of a logged record.
class TCVLPublishedUpdatesBlock : public TCVLChainBlock {
 public:
  explicit TCVLPublishedUpdatesBlock(TCVLPublishedUpdatesManager* owner);
};

/// The published-update file of a table.
class TCVLPublishedUpdatesManager : public TCVLBlockChainOf<TCVLPublishedUpdatesBlock> {
 public:
  static constexpr int32_t kFirstHeaderSize = 13;
  static constexpr int32_t kReadAheadBlocks = 128;
  /// The header: the common one and the last time stamp, rounded up to 8.
  static constexpr int32_t kHeaderSize = 64;

  explicit TCVLPublishedUpdatesManager(TCVLTableFileOwner* owner);

  int64_t GetLastTimeStamp() const noexcept { return FLastTimeStamp; }
  /// Marks the header modified when the value changes.
  void SetLastTimeStamp(int64_t value);

  /// Appends the whole stream as one record.
  void WriteStream(TCVLMemoryStream& publishedUpdatesStream);
  /// Reads the record that starts at blockNumber into the stream (sized to
  /// the record, positioned at 0); blockNumber then names the block after
  /// the record.
  void ReadStream(int32_t& blockNumber, TCVLMemoryStream& publishedUpdatesStream);

  virtual std::unique_ptr<TCVLPublishedUpdatesBlock> CreateNewBlock();
  /// One attempt: a cache miss that finds changes raises 601.
  virtual TCVLPublishedUpdatesBlock* GetBlock(int32_t blockNumber, bool readAhead, int32_t readAheadBlocks);
  /// Null when a cache miss found changes (foundChanges set).
  virtual TCVLPublishedUpdatesBlock* GetBlock(int32_t blockNumber, bool readAhead, int32_t readAheadBlocks,
                                              bool& foundChanges);
  virtual TCVLPublishedUpdatesBlock* GetNextFreeBlock();
  virtual void SetNextFreeBlock(TCVLPublishedUpdatesBlock* freeBlock);
  virtual void PutBlock(TCVLPublishedUpdatesBlock* block);

  std::u16string GetFileExtension() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void Initialize() override;
  void ReadHeader() override;
  void WriteHeader(bool incrementCounter) override;
  void CopyHeader(TCVLTableFileManager& source) override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TCVLTableFileBuffer> CreateBuffer() override;
  int32_t CalculateMaxBufferCount() override;
  bool VerifyBuffers(bool& foundErrors, bool repairErrors) override;

  int32_t GetFirstHeaderSize() const override { return kFirstHeaderSize; }
  int32_t GetBlockSize() const override;
  int32_t GetChainReadAhead() const override { return kReadAheadBlocks; }
  std::u16string_view GetInvalidTypeMessage() const override;

 private:
  int64_t FLastTimeStamp = 0;
};

}  // namespace cvl
