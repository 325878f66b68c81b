/*
 * Gives streams default integer transfers, a piecewise copy and a CRC-32, built on the Read, Write
 * and position calls of the derived stream. Integers pass through a four-byte scratch buffer in
 * little-endian order, and long runs pass in pieces, so the content need not be held whole.
 */
#include "foundation/cvlstreambase.h"

#include <algorithm>
#include <string>

#include "foundation/cvlbytes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

constexpr int64_t kPieceSize = 65536;

std::u16string Decimal(int64_t value) {
  return ASCIIToUTF16(std::to_string(value));
}

}  // namespace

namespace detail {

void RaiseStreamRangeError(const char* what, int64_t value, int64_t position, int64_t size) {
  throw EGeneralException(u"Invalid memory stream " + ASCIIToUTF16(what) + u" " + Decimal(value) +
                          u" (position " + Decimal(position) + u", size " + Decimal(size) + u")");
}

}  // namespace detail

int32_t TCVLStream::ReadInteger(int32_t& value) {
  TCVLBytes scratch(4, 0);
  const int32_t read = Read(scratch, 0, 4);
  // A short read gives 0 rather than a value made of partial bytes; the returned count tells it
  // from a stored 0.
  value = read == 4 ? LoadLE<int32_t>(scratch.data()) : 0;
  return read;
}

int32_t TCVLStream::ReadLongWord(uint32_t& value) {
  TCVLBytes scratch(4, 0);
  const int32_t read = Read(scratch, 0, 4);
  value = read == 4 ? LoadLE<uint32_t>(scratch.data()) : 0;
  return read;
}

int32_t TCVLStream::WriteInteger(int32_t value) {
  TCVLBytes scratch(4, 0);
  StoreLE(scratch.data(), value);
  return Write(scratch, 0, 4);
}

int32_t TCVLStream::WriteLongWord(uint32_t value) {
  TCVLBytes scratch(4, 0);
  StoreLE(scratch.data(), value);
  return Write(scratch, 0, 4);
}

int64_t TCVLStream::CopyFrom(TCVLStream& stream, int64_t count) {
  // Count 0 rewinds the source and takes its whole size; a positive count starts at the source's
  // current position.
  if (count == 0) {
    stream.SetPosition(0);
    count = stream.GetSize();
  }
  if (count <= 0) return 0;
  TCVLBytes scratch(static_cast<size_t>(std::min(count, kPieceSize)), 0);
  int64_t written = 0;
  while (count > 0) {
    // 150,000 bytes go as 65,536, 65,536 and 18,928; a source that ends early stops the loop.
    const auto piece = static_cast<int32_t>(std::min(count, kPieceSize));
    const int32_t read = stream.Read(scratch, 0, piece);
    if (read <= 0) break;
    written += Write(scratch, 0, read);
    count -= read;
  }
  return written;
}

uint32_t TCVLStream::CalculateCRC32(int32_t count) {
  const int64_t position = GetPosition();
  uint32_t crc = kCRC32Start;
  // Set up before the first move, so that the caller's position comes back also when the count
  // check or a read throws.
  TCVLScopeExit setPositionOnExit([&] { SetPosition(position); });
  SetPosition(0);
  int64_t remaining = count == 0 ? GetSize() : count;
  if (remaining < 0) detail::RaiseStreamRangeError("count", count, 0, GetSize());
  TCVLBytes scratch(static_cast<size_t>(kPieceSize), 0);
  while (remaining > 0) {
    const auto piece = static_cast<int32_t>(std::min(remaining, kPieceSize));
    const int32_t read = Read(scratch.data(), piece);
    // A count beyond the content is no error here: the CRC covers what could be read.
    if (read <= 0) break;
    crc = UpdateCRC32(crc, scratch.data(), static_cast<size_t>(read));
    remaining -= read;
  }
  return crc;
}

}  // namespace cvl
