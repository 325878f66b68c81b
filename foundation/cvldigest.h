// The MD5 message digest (RFC 1321) as the engine keeps it: 16 bytes that
// identify a signature or an encryption password in file headers, cursor
// streams and request frames.
//
// Writing a value (a UTF-16 text as its UTF-16LE bytes, an 8-bit text as its
// bytes, or a byte array) digests it afresh; reading a text property gives the
// digest as 32 upper-case hexadecimal digits. A new digest is 16 zero bytes,
// not the digest of empty input.
//
// Thread-safety: none; a digest holds working state and belongs to one thread
// at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvlcommon.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLStream;

/// A 16-byte MD5 digest and the computation that fills it.
class TCVLDigest : public TCVLBaseObject {
 public:
  static constexpr int32_t kDigestSize = 16;

  TCVLDigest();

  /// The digest as 32 upper-case hexadecimal digits, first byte first.
  std::u16string GetAsString() const;
  /// Digests the UTF-16LE bytes of value (2 × length bytes).
  void SetAsString(std::u16string_view value);
  std::u16string GetAsUnicodeString() const { return GetAsString(); }
  void SetAsUnicodeString(std::u16string_view value) { SetAsString(value); }
  /// The same hexadecimal digits as 8-bit text.
  std::string GetAsAnsiString() const;
  /// Digests the bytes of the 8-bit text, one per character.
  void SetAsAnsiString(std::string_view value);
  /// The 16 digest bytes.
  const TCVLBytes& GetAsBytes() const noexcept { return FData; }
  /// Digests the bytes of value.
  void SetAsBytes(const TCVLBytes& value);

  /// Copies the 16 bytes of fromObject.
  void Assign(const TCVLDigest& fromObject);
  /// True when all 16 bytes equal those of objectToCompare.
  bool Compare(const TCVLDigest& objectToCompare) const noexcept;

  /// Writes the 16 bytes to stream at its position.
  void Save(TCVLStream& stream) const;
  /// Reads 16 bytes from stream at its position; bytes the stream does not
  /// hold read as zero.
  void Load(TCVLStream& stream);

  /// Copies 16 bytes from buffer into the digest.
  void Read(const void* buffer);
  /// Copies the 16 digest bytes to buffer.
  void Write(void* buffer) const;

 private:
  void Init() noexcept;
  void Update(const uint8_t* input, size_t length) noexcept;
  void Final() noexcept;
  void Digest(const uint8_t* input, size_t length) noexcept;

  TCVLBytes FData;
  std::array<uint32_t, 4> FState{};  // chaining words A, B, C, D
  std::array<uint32_t, 2> FCount{};  // message length in bits, low word first
  TCVLBytes FBuffer;                 // the partial 64-byte input block
  TCVLBytes FPadding;                // 0x80 followed by 63 zeros
};

}  // namespace cvl
