// The memory stream's block transfers: reads and writes of runs of bytes,
// copies to and from other streams, and the moves inside the block that the
// index pages use to insert and remove keys.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

#include "foundation/cvlstream.h"

namespace cvl {

namespace {

// Checks that count bytes from offset lie inside an array buffer.
void CheckBufferRange(const TCVLBytes& buffer, int32_t offset, int32_t count, int32_t position,
                      int32_t size) {
  // The sum is formed in 64 bits, so offset 2147483647 with count 1 compares as 2147483648 instead
  // of wrapping negative. Both callers have already returned for count <= 0.
  if (offset < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(buffer.size()))
    detail::RaiseStreamRangeError("buffer offset", offset, position, size);
}

// Refuses a missing caller's buffer for a transfer of count > 0 bytes.
void CheckBufferPointer(const void* buffer, int32_t count, int32_t position, int32_t size) {
  if (buffer == nullptr) detail::RaiseStreamRangeError("null buffer count", count, position, size);
}

}  // namespace

// The array must have room for the full count even when the stream has fewer bytes left: a 10-byte
// buffer with offset 4 and count 8 raises before anything is read.
int32_t TCVLMemoryStream::Read(TCVLBytes& buffer, int32_t offset, int32_t count) {
  if (count <= 0) return 0;
  CheckBufferRange(buffer, offset, count, FPosition, FSize);
  return Read(buffer.data() + offset, count);
}

int32_t TCVLMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  CheckBufferPointer(buffer, count, FPosition, FSize);
  // A short read is not an error: count 10 with 3 bytes available copies 3 and moves the position
  // by 3.
  const int32_t n = std::min(count, GetAvailable());
  if (n <= 0) return 0;
  std::memmove(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TCVLMemoryStream::Write(const TCVLBytes& buffer, int32_t offset, int32_t count) {
  if (count <= 0) return 0;
  CheckBufferRange(buffer, offset, count, FPosition, FSize);
  return Write(buffer.data() + offset, count);
}

int32_t TCVLMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  CheckBufferPointer(buffer, count, FPosition, FSize);
  // A buffer inside this stream's own block moves when the block grows.
  const auto* source = static_cast<const uint8_t*>(buffer);
  // The std::less family orders unrelated pointers too, which the raw operators do not guarantee.
  // The test spans FCapacity, not FSize, because the whole block moves.
  const bool own = FMemory != nullptr && std::greater_equal<>()(source, FMemory) &&
                   std::less<>()(source, FMemory + FCapacity);
  // The offset must be taken before CheckWrite, while the old block address still holds;
  // afterwards source is rebuilt from the new FMemory.
  const std::ptrdiff_t ownOffset = own ? source - FMemory : 0;
  CheckWrite(count);
  if (own) source = FMemory + ownOffset;
  // Source and target may overlap, as when 8 bytes from offset 0 go to position 4, so memcpy would
  // not do.
  std::memmove(FMemory + FPosition, source, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int32_t TCVLMemoryStream::CopyToStream(TCVLStream& stream, int32_t count) {
  const int32_t n = AvailableCount(count);
  if (n == 0) return 0;
  // The position moves only by what the target accepted, so after a short write the next call
  // continues with the unsent bytes.
  const int32_t written = stream.Write(FMemory + FPosition, n);
  if (written > 0) FPosition += written;
  return written;
}

int32_t TCVLMemoryStream::SaveToStream(TCVLStream& stream, int32_t count) {
  // Saving starts at the beginning of the block and leaves the position alone; a count above FSize
  // raises instead of being cut.
  const int32_t n = count == 0 ? FSize : count;
  if (n < 0 || n > FSize) detail::RaiseStreamRangeError("count", count, FPosition, FSize);
  if (n == 0) return 0;
  return stream.Write(FMemory, n);
}

int32_t TCVLMemoryStream::CopyFromStream(TCVLStream& stream, int32_t count) {
  int32_t n = count;
  if (count == 0) {
    const int64_t remaining = stream.GetSize() - stream.GetPosition();
    // With 100 bytes left in the source and 40 available here, n is 40: this call fills the
    // existing room and does not grow the block. The clamp runs in 64 bits, so the narrowing cast
    // loses nothing.
    n = static_cast<int32_t>(std::clamp<int64_t>(remaining, 0, std::max(GetAvailable(), 0)));
  } else {
    n = AvailableCount(count);
  }
  if (n == 0) return 0;
  const int32_t read = stream.Read(FMemory + FPosition, n);
  if (read > 0) FPosition += read;
  return read;
}

int32_t TCVLMemoryStream::LoadFromStream(TCVLStream& stream, int32_t count) {
  int64_t n = count;
  if (count == 0) {
    // Only count 0 rewinds the source; any other count reads from where the source stands.
    stream.SetPosition(0);
    n = stream.GetSize();
  }
  if (n < 0) detail::RaiseStreamRangeError("count", n, FPosition, FSize);
  // The size is raised first because the bytes go straight into FMemory. It is not lowered here
  // for a shorter load.
  if (n > FSize) SetSize(n);
  if (n == 0) return 0;
  return stream.Read(FMemory, static_cast<int32_t>(n));
}

void TCVLMemoryStream::MoveTo(TCVLMemoryStream& destination, int32_t count) {
  const int32_t n = AvailableCount(count);
  if (n > std::max(destination.GetAvailable(), 0))
    detail::RaiseStreamRangeError("count", n, destination.FPosition, destination.FSize);
  if (n == 0) return;
  // Neither position changes, and memmove allows destination to be this same stream.
  std::memmove(destination.FMemory + destination.FPosition, FMemory + FPosition, static_cast<size_t>(n));
}

void TCVLMemoryStream::InsertSpace(int32_t count, int32_t usedSize) {
  if (count <= 0 || usedSize <= FPosition) return;
  if (static_cast<int64_t>(usedSize) + count > FCapacity)
    detail::RaiseStreamRangeError("count", count, FPosition, FCapacity);
  // With position 10, usedSize 30 and count 4, the 20 bytes from 10 move to 14 and end at 34. The
  // gap keeps its old bytes until the caller overwrites them.
  std::memmove(FMemory + FPosition + count, FMemory + FPosition, static_cast<size_t>(usedSize - FPosition));
}

void TCVLMemoryStream::DeleteSpace(int32_t count, int32_t usedSize) {
  if (count <= 0) return;
  // This check keeps the length of the move below from going negative and turning into a huge
  // size_t.
  if (usedSize > FCapacity || static_cast<int64_t>(FPosition) + count > usedSize)
    detail::RaiseStreamRangeError("count", count, FPosition, FCapacity);
  std::memmove(FMemory + FPosition, FMemory + FPosition + count,
               static_cast<size_t>(usedSize - FPosition - count));
  // With position 10, usedSize 30 and count 4, bytes 14 to 29 have moved to 10, and the vacated 26
  // to 29 become zero.
  std::memset(FMemory + usedSize - count, 0, static_cast<size_t>(count));
}

void TCVLMemoryStream::MoveSpace(int32_t count, int32_t movePos) {
  if (count <= 0) return;
  if (movePos < 0 || static_cast<int64_t>(FPosition) + count > FCapacity ||
      static_cast<int64_t>(movePos) + count > FCapacity)
    detail::RaiseStreamRangeError("count", count, FPosition, FCapacity);
  // The ranges may overlap; source bytes outside the target stay as they were, and the position
  // does not move.
  std::memmove(FMemory + movePos, FMemory + FPosition, static_cast<size_t>(count));
}

void TCVLMemoryStream::Clear(int32_t count) {
  const int32_t n = AvailableCount(count);
  if (n == 0) return;
  std::memset(FMemory + FPosition, 0, static_cast<size_t>(n));
  FPosition += n;
}

}  // namespace cvl
