// The abstract stream through which every byte the engine writes to a file,
// sends over the wire or saves for later passes: positioned reads and writes
// of bytes, with a few operations of its own built on them (4-byte integers,
// copying from another stream, the engine's CRC-32). The memory stream
// (cvlstream.h) derives from it. It stands below the digest and the memory
// stream, so that a digest saves itself on any stream while a memory stream
// takes a digest as its password.
//
// Thread-safety: none; a stream belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

namespace detail {
/// The general exception of a position, count or size outside what a memory
/// stream can hold or holds.
[[noreturn]] void RaiseStreamRangeError(const char* what, int64_t value, int64_t position, int64_t size);
}  // namespace detail

/// The reference point of Seek.
enum class TCVLStreamOrigin : int32_t { orBeginning = 0, orCurrent = 1, orEnd = 2 };

/// The abstract stream: positioned reads and writes of bytes.
class TCVLStream : public TCVLBaseObject {
 public:
  virtual int64_t GetPosition() const = 0;
  virtual void SetPosition(int64_t value) = 0;
  virtual int64_t GetSize() const = 0;
  virtual void SetSize(int64_t value) = 0;
  /// The engine CRC-32 over the first count bytes (0: all); the position is
  /// kept.
  virtual uint32_t CalculateCRC32(int32_t count);
  /// Moves the position relative to origin and returns the new position.
  virtual int64_t Seek(int64_t offset, TCVLStreamOrigin origin) = 0;
  /// Reads up to count bytes into buffer from index offset; returns the
  /// bytes read.
  virtual int32_t Read(TCVLBytes& buffer, int32_t offset, int32_t count) = 0;
  /// Reads up to count bytes into the caller's buffer; returns the bytes read.
  /// A null buffer with count > 0 is an error.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  /// Reads 4 bytes as a little-endian integer (0 when fewer come back);
  /// returns the bytes read.
  virtual int32_t ReadInteger(int32_t& value);
  virtual int32_t ReadLongWord(uint32_t& value);
  /// Writes count bytes of buffer from index offset; returns the bytes written.
  virtual int32_t Write(const TCVLBytes& buffer, int32_t offset, int32_t count) = 0;
  /// Writes count bytes of the caller's buffer; returns the bytes written.
  /// A null buffer with count > 0 is an error that writes nothing.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  /// Writes value as 4 little-endian bytes; returns the bytes written.
  virtual int32_t WriteInteger(int32_t value);
  virtual int32_t WriteLongWord(uint32_t value);
  /// Copies count bytes (0: the whole of stream, from its start) from
  /// stream's position to this stream's position, in pieces of at most
  /// 64 KiB; returns the bytes written.
  virtual int64_t CopyFrom(TCVLStream& stream, int64_t count);
};

}  // namespace cvl
