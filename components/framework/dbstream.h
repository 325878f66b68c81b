// The framework's streams: the abstract byte stream that BLOB fields are read
// and written through (TDataSet::CreateBlobStream) and that the dataset
// components load and save cursors with, and a stream over memory.
#pragma once

#include <cstdint>

#include "components/framework/dbvariant.h"

namespace cvl::db {

enum class TSeekOrigin : int32_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

/// How a BLOB stream is opened: bmWrite empties the value first.
enum class TBlobStreamMode : int32_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  /// Reads up to count bytes into buffer; the number read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  /// Writes count bytes; the number written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  /// Moves the position; the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  /// Everything from the position to the end.
  TBytes ReadAll();
  /// Writes all of bytes at the position.
  void WriteAll(const TBytes& bytes);
};

/// A stream over bytes it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TBytes bytes) : FBytes(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  /// A position before 0 is taken as 0; one past the end is allowed.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }
  void SetSize(int64_t size) override;

  const TBytes& Bytes() const noexcept { return FBytes; }

 private:
  TBytes FBytes;
  int64_t FPosition = 0;
};

}  // namespace cvl::db
