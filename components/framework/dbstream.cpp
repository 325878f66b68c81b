/*
 * Moves bytes between callers and an owned buffer through one position shared by reads and writes.
 * The whole-content helpers of TStream go through the virtual calls, so they work on any derived
 * stream; the memory stream clips reads to its bytes and grows on writes.
 */
#include "components/framework/dbstream.h"

#include <algorithm>
#include <cstring>

namespace cvl::db {

TBytes TStream::ReadAll() {
  TBytes bytes(static_cast<size_t>(std::max<int64_t>(Size() - Position(), 0)));
  int64_t got = bytes.empty() ? 0 : Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  // A short read trims the result to the bytes delivered, and a negative count gives an empty one.
  bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  return bytes;
}

void TStream::WriteAll(const TBytes& bytes) {
  if (!bytes.empty()) Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t available = std::max<int64_t>(Size() - FPosition, 0);
  int64_t n = std::clamp<int64_t>(count, 0, available);
  if (n > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // A write past the end fills the gap with zeros: size 3, position 5, count 2 gives size 7.
  if (FPosition + count > Size()) FBytes.resize(static_cast<size_t>(FPosition + count));
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? FPosition
                                                    : Size();
  FPosition = std::max<int64_t>(base + offset, 0);
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  FBytes.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  FPosition = std::min(FPosition, Size());
}

}  // namespace cvl::db
