// Checked readers of stream forms that arrive from outside (rows and store
// listings from a client or server, cursor streams): every count and size is
// checked against the bytes left before it is used, and a stream that cannot
// hold what it announces raises error 1011 ("The saved <What> is truncated
// or invalid (<Reason>)") without reading past its end or allocating for it.
//
// Thread-safety: none; the stream belongs to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"

namespace cvl::storage_detail {

/// A reader of one stream form that names it in its errors.
class TCVLCheckedReader {
 public:
  TCVLCheckedReader(TCVLMemoryStream& Stream, std::u16string_view What) noexcept
      : FStream(Stream), FWhat(What) {}

  /// Error 1011 unless Count bytes (never a negative count) remain.
  void Require(int64_t Count, std::u16string_view Reason) const;
  /// Error 1011 unless Count items of at least ItemSize bytes each can
  /// follow (a negative count is refused).
  void RequireItems(int32_t Count, int32_t ItemSize, std::u16string_view Reason) const;
  [[noreturn]] void Fail(std::u16string_view Reason) const;

  uint8_t ReadByte();
  bool ReadBoolean();
  int32_t ReadInteger();
  int64_t ReadLargeInt();
  Currency ReadCurrency();
  /// A 32-bit character count, then the characters in the stream's set.
  std::u16string ReadString();
  /// Count bytes into Buffer.
  void ReadBytes(void* Buffer, int32_t Count);

  TCVLMemoryStream& GetStream() const noexcept { return FStream; }

 private:
  TCVLMemoryStream& FStream;
  std::u16string_view FWhat;
};

}  // namespace cvl::storage_detail
