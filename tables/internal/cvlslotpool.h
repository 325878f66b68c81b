// The memory of a table file's cached buffers of one size: blocks carved
// from chunks that double in size up to a few megabytes, handed back to a
// free list and reused. A row file caches one buffer per row, so a large
// transaction asks for hundreds of thousands of them: carved from large
// chunks they cost no heap bookkeeping each, and a chunk of 2 MB or more is
// aligned and offered to the kernel for huge pages, so that its memory is
// mapped in a few steps instead of a fault per page. The chunks go back
// when the last block is freed (the file's cache emptied): the mapped ones
// to a reserve that every pool of the process takes its mapped chunks from
// first, up to kMaxReserve bytes (the rest to the system), since a fresh
// mapping costs the kernel a fault and the zeroing of every page (a large
// transaction after another table's cache was emptied spent a sixth of its
// time there); the heap keeps the small ones itself.
//
// Under AddressSanitizer a free block and the unused rest of a chunk are
// poisoned: a use after free is still reported.
//
// Thread-safety: none; a pool belongs to one table file (the reserve of
// chunks is shared and locked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvl::tables_detail {

class TCVLSlotPool {
 public:
  /// blockSize: the bytes of each block (rounded up to 16).
  explicit TCVLSlotPool(size_t blockSize);
  /// Every block must be back.
  ~TCVLSlotPool();
  TCVLSlotPool(const TCVLSlotPool&) = delete;
  TCVLSlotPool& operator=(const TCVLSlotPool&) = delete;

  /// The size of the blocks of a pool made for blockSize.
  static size_t RoundedSize(size_t blockSize) noexcept;
  size_t GetBlockSize() const noexcept { return FBlockSize; }
  /// The blocks handed out and not yet freed.
  int64_t GetLive() const noexcept { return FLive; }
  /// The bytes of the chunks held.
  int64_t GetReserved() const noexcept { return FReserved; }
  /// A block of GetBlockSize() bytes, aligned to 16; raises std::bad_alloc.
  void* Allocate();
  /// Takes back a block of this pool.
  void Free(void* block) noexcept;

  static constexpr size_t kBlockAlign = 16;
  /// The first chunk's blocks; each later chunk doubles.
  static constexpr size_t kFirstBlocks = 64;
  /// Chunks from this size on are aligned to it and may use huge pages.
  static constexpr size_t kHugeChunk = size_t{2} << 20;
  /// No chunk is larger (unless one block is).
  static constexpr size_t kMaxChunk = size_t{8} << 20;
  /// The most bytes of mapped chunks the process keeps for reuse.
  static constexpr size_t kMaxReserve = size_t{64} << 20;
  /// The bytes of mapped chunks kept for reuse now.
  static size_t GetReserveBytes() noexcept;

 private:
  struct TChunk {
    void* Memory;
    size_t Size;
    bool Mapped;
  };
  void AddChunk();
  void ReleaseChunks() noexcept;

  size_t FBlockSize;
  size_t FNextChunk;
  std::vector<TChunk> FChunks;
  // Freed blocks, linked through their first bytes.
  void* FFree = nullptr;
  // The part of the newest chunk not carved yet.
  char* FCarve = nullptr;
  char* FCarveEnd = nullptr;
  int64_t FLive = 0;
  int64_t FReserved = 0;
};

}  // namespace cvl::tables_detail
