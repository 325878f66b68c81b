// The file block cache: a file's contents kept in fixed-size blocks. Reads
// are served from cached blocks and fetch the missing ones with one physical
// read for all the blocks a request covers; writes go into cached blocks,
// which are queued and written back in ascending block order, a run of
// consecutive blocks (up to about 16 MiB) in one physical write. The cache
// also keeps the file's logical size, which grows as writes pass the end.
// Block n (from 1) holds the file bytes from (n − 1) × block size on; there
// is no block 0. Bytes of a block beyond what the file holds read as zeros.
//
// The file access is abstract here (TCVLOSFileBufferManager in
// cvlosbuffered.h binds it to an operating-system file). Cache errors are
// 601 "The file %s is corrupt (%s)".
//
// Thread-safety: none of its own; every call comes from its file object
// under the file's section.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlbitmap.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"
#include "storage/cvlfilemgr.h"

namespace cvl {

class TCVLFileBufferManager;

/// One cached block.
class TCVLFileBuffer : public TCVLBaseObject {
 public:
  TCVLFileBuffer(TCVLFileBufferManager* owner, int32_t bufferSize);

  /// Copies Modified, Number and the block's bytes.
  virtual void Assign(const TCVLFileBuffer& source);
  /// True when both hold the same block number.
  virtual bool Compare(const TCVLFileBuffer& other) const;
  /// Takes one block of bytes, unless the block is held or modified or was
  /// written back during the read that fetched them (the flag is cleared).
  virtual void Load(const uint8_t* source);
  /// Gives count bytes of the block; the block is no longer queued.
  virtual void Save(uint8_t* target, int32_t count);
  /// Clears the used length and the flags.
  virtual void Initialize();

  TCVLFileBufferManager* GetBufferManager() const noexcept { return FBufferManager; }
  uint8_t* GetData() noexcept { return FData.get(); }
  const uint8_t* GetData() const noexcept { return FData.get(); }
  int32_t GetBufferStreamUsed() const noexcept { return FBufferStreamUsed; }
  bool GetModified() const noexcept { return FModified; }
  int32_t GetUseCount() const noexcept { return FUseCount; }
  bool GetWriteFlag() const noexcept { return FWriteFlag; }
  bool GetReadFlag() const noexcept { return FReadFlag; }
  int32_t GetNumber() const noexcept { return FNumber; }

 private:
  friend class TCVLFileBufferManager;

  TCVLFileBufferManager* FBufferManager;
  int32_t FBufferSize;
  std::unique_ptr<uint8_t[]> FData;
  int32_t FBufferStreamUsed = 0;  // valid bytes
  bool FModified = false;
  int32_t FUseCount = 0;
  bool FWriteFlag = false;  // in the write list
  bool FReadFlag = false;   // written back while a read covering it ran
  int32_t FNumber = 0;
  TCVLFileBuffer* FNextBuffer = nullptr;  // towards the least recently used end
  TCVLFileBuffer* FPrevBuffer = nullptr;
};

/// The block cache of one file.
class TCVLFileBufferManager : public TCVLBaseObject {
 public:
  /// The most bytes one write-back run gathers before it ends.
  static constexpr int64_t kMaxRunBytes = 16777216;

  TCVLFileBufferManager();
  ~TCVLFileBufferManager() override;

  /// Builds the cache from the settings and the physical size, once after
  /// creation or Reset.
  void Initialize();
  /// The next Initialize rebuilds everything.
  void Reset() noexcept { FInitialized = false; }
  bool GetInitialized() const noexcept { return FInitialized; }

  /// Copies up to count file bytes at offset (clipped to the logical size);
  /// the bytes copied (0 at or past the end).
  int32_t Read(int64_t offset, int32_t count, TCVLBytes& buffer, int32_t bufferOffset);
  int32_t Read(int64_t offset, int32_t count, void* buffer);
  /// Copies count bytes into the cache at offset; the bytes copied.
  int32_t Write(int64_t offset, int32_t count, const TCVLBytes& buffer, int32_t bufferOffset);
  int32_t Write(int64_t offset, int32_t count, const void* buffer);
  /// Writes back every queued block; true when anything was written.
  bool Flush();
  /// Drops every block and takes the physical size again.
  void UpdateFileSize();
  void GetStatistics(TCVLIOStatistics& statistics);

  /// The block (number from 1) with its use count raised; created past the
  /// end when writing, read from the file (with up to readAheadBuffers
  /// following blocks) when missing.
  TCVLFileBuffer* GetBuffer(int32_t bufferNum, bool writing, bool readAhead, int32_t readAheadBuffers);
  /// One use less; a modified block joins the write list.
  void PutBuffer(TCVLFileBuffer* bufferToRelease);

  /// The logical size.
  int64_t GetFileSize() const noexcept { return FFileSize; }
  int32_t GetNextNumber() const noexcept { return FNextNumber; }
  int32_t GetMaxNumberWritten() const noexcept { return FMaxNumberWritten; }
  int32_t GetBufferSize() const noexcept { return FBufferSize; }
  int64_t GetMaxBufferSize() const noexcept { return FMaxBufferSize; }
  int32_t GetBufferFlushAge() const noexcept { return FBufferFlushAge; }
  bool GetBufferFlushDisk() const noexcept { return FBufferFlushDisk; }
  int32_t GetBufferCount() const noexcept { return static_cast<int32_t>(FAllBuffers.size()); }
  int32_t GetMaxBufferCount() const noexcept { return FMaxBufferCount; }
  int32_t GetWriteBufferCount() const noexcept { return static_cast<int32_t>(FBuffersToWrite.size()); }
  int32_t GetMaxWriteBufferCount() const noexcept { return FMaxWriteBufferCount; }
  TCVLFileWriteBehavior GetWriteBehavior() const noexcept { return FWriteBehavior; }
  void SetWriteBehavior(TCVLFileWriteBehavior value) noexcept { FWriteBehavior = value; }
  /// The block of a number when cached, else null (the chain is not touched).
  TCVLFileBuffer* FindBuffer(int32_t bufferNum) const noexcept;

  // ---- Virtual operations ------------------------------------------------------

  virtual std::u16string GetFileName() = 0;
  /// The physical size.
  virtual int64_t GetPhysicalFileSize() = 0;
  /// Physical transfers at offset, bypassing the cache; the count or −1.
  virtual int32_t FileRead(int64_t offset, int32_t count, void* buffer) = 0;
  virtual int32_t FileWrite(int64_t offset, int32_t count, const void* buffer) = 0;
  /// Appends a block: the earlier blocks count as full.
  virtual void IncNextNumber();
  virtual void SetMaxNumberWritten(int32_t value);
  /// "file block".
  virtual std::u16string GetBufferName();
  virtual std::unique_ptr<TCVLFileBuffer> CreateBuffer();
  /// Raises 601 for the file with the message.
  [[noreturn]] virtual void CorruptError(std::u16string_view message);
  [[noreturn]] virtual void BufferReadError(int32_t number, int32_t offset, int32_t requested,
                                            int32_t actual);
  [[noreturn]] virtual void BufferWriteError(int32_t number, int32_t offset, int32_t requested,
                                             int32_t actual);
  virtual int32_t GetBufferSizeSetting() = 0;
  virtual int64_t GetMaxBufferSizeSetting() = 0;
  virtual int32_t GetBufferFlushAgeSetting() = 0;
  virtual bool GetBufferFlushDiskSetting() = 0;

 private:
  void InitializeBuffers();
  void FreeBuffers() noexcept;
  void TakeFileSize();
  // A buffer for a block number at the front of the chain (not indexed).
  TCVLFileBuffer* GetNewBuffer(int32_t bufferNum);
  TCVLFileBuffer* FindVictim() const noexcept;
  void ReadBuffers(int32_t bufferNum, int32_t count);
  bool WriteBuffers();
  void Index(TCVLFileBuffer* buffer);
  void MoveToFront(TCVLFileBuffer* buffer) noexcept;
  void Unlink(TCVLFileBuffer* buffer) noexcept;
  // The bytes a block gives to a write-back.
  int32_t WriteSize(const TCVLFileBuffer* buffer) const noexcept;

  int64_t FFileSize = 0;
  int32_t FNextNumber = 1;
  int32_t FMaxNumberWritten = 0;
  TCVLBytes FReadStream;
  TCVLBytes FWriteStream;
  int32_t FReadBufferStart = 0;
  int32_t FReadBufferEnd = 0;
  TCVLFileBuffer* FFirstBuffer = nullptr;  // most recently used
  TCVLFileBuffer* FLastBuffer = nullptr;   // least recently used
  int32_t FBufferSize = 4096;
  int64_t FMaxBufferSize = 0;
  int32_t FBufferFlushAge = 0;
  bool FBufferFlushDisk = false;
  int32_t FMaxBufferCount = 1;
  std::vector<std::unique_ptr<TCVLFileBuffer>> FAllBuffers;  // owns every buffer
  TCVLSparseBitmapOf<TCVLFileBuffer> FBuffers;               // block number -> buffer
  std::vector<TCVLFileBuffer*> FBuffersToWrite;
  int32_t FMaxWriteBufferCount = 0;
  TCVLFileWriteBehavior FWriteBehavior = TCVLFileWriteBehavior::wbWhenFull;
  TCVLIOStatistics FStatistics;
  bool FInitialized = false;
};

}  // namespace cvl
