// Table files: the memory pool of cached buffers of one size.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "tables/cvltablefile.h"
#include "tables/internal/cvlbufferindex.h"
#include "tables/internal/cvlslotpool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CVL_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define CVL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define CVL_POISON(address, size) static_cast<void>(0)
#define CVL_UNPOISON(address, size) static_cast<void>(0)
#endif

namespace cvl {

tables_detail::TCVLSlotPool* TCVLTableFileManager::GetSlotPool(size_t blockSize) {
  using tables_detail::TCVLSlotPool;
  if (FSlotPool != nullptr && FSlotPool->GetBlockSize() == TCVLSlotPool::RoundedSize(blockSize))
    return FSlotPool.get();
  if (FSlotPool != nullptr && FSlotPool->GetLive() > 0) return nullptr;
  FSlotPool = std::make_unique<TCVLSlotPool>(blockSize);
  return FSlotPool.get();
}

}  // namespace cvl

namespace cvl::tables_detail {

namespace {

constexpr size_t kBlockAlign = TCVLSlotPool::kBlockAlign;

// size bytes at an address aligned to align, from a mapping trimmed to
// them; null when the system has none.
void* MapAligned(size_t size, size_t align) {
  const size_t span = size + align;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + align - 1) & ~(uintptr_t{align} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + span;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    // Only a hint: without huge pages the chunk is mapped page by page.
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

// The mapped chunks given back by emptied pools, kept for the next pool
// that needs one: reused memory is already mapped (a slot is zeroed by its
// maker, not by the kernel). Under AddressSanitizer a kept chunk is
// poisoned.
class TChunkReserve {
 public:
  struct TKept {
    void* Memory;
    size_t Size;
  };

  static TChunkReserve& Get() {
    // Never destroyed: a pool may give its chunks back while the process
    // ends.
    static auto* reserve = new TChunkReserve;
    return *reserve;
  }

  /// Keeps the chunk when there is room; false when the caller is to unmap
  /// it.
  bool Keep(void* Memory, size_t Size) noexcept {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FBytes + Size > TCVLSlotPool::kMaxReserve) return false;
    try {
      FKept.push_back(TKept{Memory, Size});
    } catch (...) {
      return false;
    }
    FBytes += Size;
    CVL_POISON(Memory, Size);
    return true;
  }

  /// The smallest kept chunk of at least Size bytes, else the largest of
  /// at least Least bytes (null memory: none).
  TKept Take(size_t Size, size_t Least) noexcept {
    std::lock_guard<std::mutex> lock(FMutex);
    auto best = FKept.end();
    for (auto it = FKept.begin(); it != FKept.end(); ++it)
      if (it->Size >= Size && (best == FKept.end() || it->Size < best->Size)) best = it;
    if (best == FKept.end())
      for (auto it = FKept.begin(); it != FKept.end(); ++it)
        if (it->Size >= Least && (best == FKept.end() || it->Size > best->Size)) best = it;
    if (best == FKept.end()) return TKept{nullptr, 0};
    const TKept kept = *best;
    *best = FKept.back();
    FKept.pop_back();
    FBytes -= kept.Size;
    CVL_UNPOISON(kept.Memory, kept.Size);
    return kept;
  }

  size_t GetBytes() noexcept {
    std::lock_guard<std::mutex> lock(FMutex);
    return FBytes;
  }

 private:
  std::mutex FMutex;
  std::vector<TKept> FKept;
  size_t FBytes = 0;
};

// The large slot arrays of buffer indexes kept for the next index that
// grows to their size (every size is a power of two). Under
// AddressSanitizer a kept array is poisoned.
class TArrayStore {
 public:
  static TArrayStore& Get() {
    // Never destroyed: an index may give its array back while the process
    // ends.
    static auto* store = new TArrayStore;
    return *store;
  }

  bool Keep(void* Memory, size_t Bytes) noexcept {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FBytes + Bytes > kMaxKeptArrayBytes) return false;
    try {
      FKept.push_back(TKept{Memory, Bytes});
    } catch (...) {
      return false;
    }
    FBytes += Bytes;
    CVL_POISON(Memory, Bytes);
    return true;
  }

  void* Take(size_t Bytes) noexcept {
    std::lock_guard<std::mutex> lock(FMutex);
    for (auto it = FKept.begin(); it != FKept.end(); ++it) {
      if (it->Size != Bytes) continue;
      void* memory = it->Memory;
      *it = FKept.back();
      FKept.pop_back();
      FBytes -= Bytes;
      CVL_UNPOISON(memory, Bytes);
      return memory;
    }
    return nullptr;
  }

  size_t GetBytes() noexcept {
    std::lock_guard<std::mutex> lock(FMutex);
    return FBytes;
  }

 private:
  struct TKept {
    void* Memory;
    size_t Size;
  };
  std::mutex FMutex;
  std::vector<TKept> FKept;
  size_t FBytes = 0;
};

}  // namespace

void* TakeKeptArray(size_t Bytes) noexcept {
  return TArrayStore::Get().Take(Bytes);
}

bool KeepArray(void* Memory, size_t Bytes) noexcept {
  return TArrayStore::Get().Keep(Memory, Bytes);
}

void* MapArray(size_t Bytes) noexcept {
  return MapAligned(Bytes, kMappedArrayBytes);
}

void UnmapArray(void* Memory, size_t Bytes) noexcept {
  ::munmap(Memory, Bytes);
}

size_t GetKeptArrayBytes() noexcept {
  return TArrayStore::Get().GetBytes();
}

size_t TCVLSlotPool::GetReserveBytes() noexcept {
  return TChunkReserve::Get().GetBytes();
}

size_t TCVLSlotPool::RoundedSize(size_t blockSize) noexcept {
  return (std::max(blockSize, sizeof(void*)) + kBlockAlign - 1) & ~(kBlockAlign - 1);
}

TCVLSlotPool::TCVLSlotPool(size_t blockSize)
    : FBlockSize(RoundedSize(blockSize)), FNextChunk(FBlockSize * kFirstBlocks) {}

TCVLSlotPool::~TCVLSlotPool() {
  ReleaseChunks();
}

void* TCVLSlotPool::Allocate() {
  void* block = FFree;
  if (block != nullptr) {
    CVL_UNPOISON(block, FBlockSize);
    FFree = *static_cast<void**>(block);
  } else {
    if (FCarveEnd - FCarve < static_cast<std::ptrdiff_t>(FBlockSize)) AddChunk();
    block = FCarve;
    FCarve += FBlockSize;
    CVL_UNPOISON(block, FBlockSize);
  }
  ++FLive;
  return block;
}

void TCVLSlotPool::Free(void* block) noexcept {
  *static_cast<void**>(block) = FFree;
  FFree = block;
  CVL_POISON(block, FBlockSize);
  if (--FLive == 0) ReleaseChunks();
}

void TCVLSlotPool::AddChunk() {
  size_t size = std::max(FNextChunk, FBlockSize);
  // From half a huge page on, whole huge pages: blocks of a size that is no
  // power of two would otherwise leave a chunk just short of one (taken
  // from the heap) and every later chunk with a tail mapped page by page.
  if (size > kHugeChunk / 2) size = (size + kHugeChunk - 1) & ~(kHugeChunk - 1);
  TChunk chunk{nullptr, size, false};
  if (size >= kHugeChunk) {
    // A smaller kept chunk serves too: the next one asked for doubles.
    const TChunkReserve::TKept kept = TChunkReserve::Get().Take(size, FBlockSize);
    if (kept.Memory != nullptr) {
      chunk.Memory = kept.Memory;
      chunk.Size = size = kept.Size;
    } else {
      chunk.Memory = MapAligned(size, kHugeChunk);
    }
    chunk.Mapped = chunk.Memory != nullptr;
  }
  if (chunk.Memory == nullptr) chunk.Memory = std::aligned_alloc(kBlockAlign, size);
  if (chunk.Memory == nullptr) throw std::bad_alloc();
  try {
    FChunks.push_back(chunk);
  } catch (...) {
    if (chunk.Mapped)
      ::munmap(chunk.Memory, size);
    else
      std::free(chunk.Memory);
    throw;
  }
  FReserved += static_cast<int64_t>(size);
  // What is left of the chunk before is dropped: at most a block.
  FCarve = static_cast<char*>(chunk.Memory);
  FCarveEnd = FCarve + (size / FBlockSize) * FBlockSize;
  CVL_POISON(FCarve, size);
  FNextChunk = std::min(size * 2, std::max(kMaxChunk, FBlockSize));
}

void TCVLSlotPool::ReleaseChunks() noexcept {
  for (const TChunk& chunk : FChunks) {
    CVL_UNPOISON(chunk.Memory, chunk.Size);
    if (!chunk.Mapped)
      std::free(chunk.Memory);
    else if (!TChunkReserve::Get().Keep(chunk.Memory, chunk.Size))
      ::munmap(chunk.Memory, chunk.Size);
  }
  FChunks.clear();
  FFree = nullptr;
  FCarve = FCarveEnd = nullptr;
  FReserved = 0;
  FNextChunk = FBlockSize * kFirstBlocks;
}

}  // namespace cvl::tables_detail
