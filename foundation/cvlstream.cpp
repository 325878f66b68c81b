// The memory stream's management of its block: size, capacity, position,
// adopted memory, CRC-32 and encryption of stretches.
#include "foundation/cvlstream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "foundation/cvlblowfish.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlerror.h"

namespace cvl {

namespace {

constexpr int64_t kMaxStreamSize = std::numeric_limits<int32_t>::max();

}  // namespace

namespace detail {

void RaiseStreamNotOwnerError() {
  throw EGeneralException(u"Cannot reallocate memory stream when stream does not own memory");
}

}  // namespace detail

// ---- TCVLMemoryStream: management ----------------------------------------------

TCVLMemoryStream::TCVLMemoryStream(int32_t characterSetToUse) : FCharacterSet(characterSetToUse) {}

// The cipher and the digest it was last keyed with (empty: none).
struct TCVLMemoryStream::TKeyedCipher {
  TCVLBlowfish Cipher;
  TCVLBytes Key;
};

TCVLMemoryStream::~TCVLMemoryStream() {
  if (FOwnsMemory) std::free(FMemory);
}

void TCVLMemoryStream::SetPosition(int64_t value) {
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(value, 0, FSize));
}

void TCVLMemoryStream::SetPosition32(int32_t value) {
  if (value < 0) detail::RaiseStreamRangeError("position", value, FPosition, FSize);
  FPosition = value;
}

int64_t TCVLMemoryStream::Seek(int64_t offset, TCVLStreamOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case TCVLStreamOrigin::orBeginning:
      base = 0;
      break;
    case TCVLStreamOrigin::orCurrent:
      base = FPosition;
      break;
    case TCVLStreamOrigin::orEnd:
      base = FSize;
      break;
    default:
      detail::RaiseStreamRangeError("seek origin", static_cast<int32_t>(origin), FPosition, FSize);
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > kMaxStreamSize)
    detail::RaiseStreamRangeError("position", target, FPosition, FSize);
  FPosition = static_cast<int32_t>(target);
  return target;
}

void TCVLMemoryStream::SetSize(int64_t value) {
  if (value != FSize) {
    if (!FOwnsMemory && (value < 0 || value > FCapacity)) detail::RaiseStreamNotOwnerError();
    if (value < 0 || value > kMaxStreamSize) detail::RaiseStreamRangeError("size", value, FPosition, FSize);
    // Without shrinking the block is kept, also for size 0 (only an explicit
    // capacity of 0 frees it); adopted memory is kept as it came.
    if (FOwnsMemory && (value > FCapacity || FShrinkAllowed)) SetCapacity(static_cast<int32_t>(value));
    FSize = static_cast<int32_t>(value);
  }
  if (FPosition > FSize) FPosition = FSize;
}

void TCVLMemoryStream::SetBlockSize(int32_t value) {
  if (value < 1) detail::RaiseStreamRangeError("block size", value, FPosition, FSize);
  FBlockSize = value;
}

void TCVLMemoryStream::Reallocate(int32_t capacity) {
  // realloc of no block is malloc: the first block skips its detour.
  void* memory = FMemory == nullptr ? std::malloc(static_cast<size_t>(capacity))
                                    : std::realloc(FMemory, static_cast<size_t>(capacity));
  if (memory == nullptr) throw std::bad_alloc();
  FMemory = static_cast<pCVLByteArray>(memory);
}

void TCVLMemoryStream::SetCapacity(int32_t value) {
  if (!FOwnsMemory) detail::RaiseStreamNotOwnerError();
  if (value < 0) detail::RaiseStreamRangeError("capacity", value, FPosition, FSize);
  const int64_t rounded = BlockOffset<int64_t>(value, FBlockSize);
  if (rounded > kMaxStreamSize) detail::RaiseStreamRangeError("capacity", rounded, FPosition, FSize);
  const auto capacity = static_cast<int32_t>(rounded);
  if (capacity <= 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    FSize = 0;
  } else if (capacity > FCapacity) {
    Reallocate(capacity);
    std::memset(FMemory + FCapacity, 0, static_cast<size_t>(capacity - FCapacity));
    FCapacity = capacity;
  } else if (capacity < FCapacity && FShrinkAllowed) {
    Reallocate(capacity);
    FCapacity = capacity;
    if (FSize > value) FSize = value;
  }
}

void TCVLMemoryStream::SetMemory(pCVLByteArray value, int32_t size) {
  if (size < 0) detail::RaiseStreamRangeError("size", size, FPosition, FSize);
  if (FOwnsMemory) std::free(FMemory);
  FMemory = value;
  FCapacity = size;
  FSize = size;
  FPosition = 0;
  FOwnsMemory = false;
}

void TCVLMemoryStream::CheckWrite(int32_t count) {
  Grow(count);
}

void TCVLMemoryStream::Grow(int64_t count) {
  const int64_t end = static_cast<int64_t>(FPosition) + count;
  if (end <= FSize) return;
  // Every caller writes the bytes from the position to end next, so room
  // made for them is not zeroed first (a large write or receive would pass
  // over each byte twice); the rest of the new room is zeroed as
  // SetCapacity zeroes it.
  if (FOwnsMemory && end > FCapacity && end <= kMaxStreamSize) {
    const int64_t rounded = BlockOffset<int64_t>(end, FBlockSize);
    if (rounded <= kMaxStreamSize) {
      const int32_t old = FCapacity;
      const auto capacity = static_cast<int32_t>(rounded);
      const auto last = static_cast<int32_t>(end);
      const int32_t first = std::max(old, FPosition);
      Reallocate(capacity);
      std::memset(FMemory + old, 0, static_cast<size_t>(first - old));
      std::memset(FMemory + last, 0, static_cast<size_t>(capacity - last));
      FCapacity = capacity;
    }
  }
  SetSize(end);
}

int32_t TCVLMemoryStream::AvailableCount(int32_t count) const {
  const int32_t available = std::max(GetAvailable(), 0);
  if (count == 0) return available;
  if (count < 0 || count > available) detail::RaiseStreamRangeError("count", count, FPosition, FSize);
  return count;
}

uint32_t TCVLMemoryStream::CalculateCRC32(int32_t count) {
  const int32_t length = count == 0 ? FSize : count;
  if (length < 0 || length > FSize) detail::RaiseStreamRangeError("count", count, FPosition, FSize);
  return UpdateCRC32(kCRC32Start, FMemory, static_cast<size_t>(length));
}

// ---- TCVLMemoryStream: encryption ------------------------------------------------

// The cipher (some 4 KB of boxes) is made on first use: most streams, such as
// those of typed values, never encrypt.
TCVLBlowfish& TCVLMemoryStream::Cipher() {
  if (!FCipher) FCipher = std::make_unique<TKeyedCipher>();
  return FCipher->Cipher;
}

// The key schedule costs some five hundred block encryptions: a stream keyed
// again with the digest it holds (a header checked before each statement)
// keeps the schedule and starts a new chain from the zero block, as keying
// would.
void TCVLMemoryStream::InitEncryption(const TCVLDigest& passwordDigest) {
  const TCVLBytes& key = passwordDigest.GetAsBytes();
  TCVLBlowfish& cipher = Cipher();
  if (!FCipher->Key.empty() && FCipher->Key == key) {
    cipher.Reset();
    return;
  }
  FCipher->Key.clear();
  cipher.Init(key, TCVLDigest::kDigestSize, TCVLBytes());
  FCipher->Key = key;
}

void TCVLMemoryStream::Crypt(int32_t count, bool encrypt) {
  const int32_t blocks = AvailableCount(count) / TCVLBlowfish::kBlockSize;
  // Each stretch is a chain of its own: the next one starts from the initial
  // block again, also when this one fails.
  struct ChainReset {
    TCVLBlowfish& cipher;
    ~ChainReset() { cipher.Reset(); }
  } reset{Cipher()};
  for (int32_t i = 0; i < blocks; ++i) {
    if (encrypt)
      reset.cipher.Encrypt(FMemory, FPosition);
    else
      reset.cipher.Decrypt(FMemory, FPosition);
    FPosition += TCVLBlowfish::kBlockSize;
  }
}

void TCVLMemoryStream::Encrypt(int32_t count) {
  Crypt(count, true);
}

void TCVLMemoryStream::Decrypt(int32_t count) {
  Crypt(count, false);
}

}  // namespace cvl
