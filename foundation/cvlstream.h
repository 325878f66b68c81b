// The memory stream: the stream (cvlstreambase.h, included here) that holds
// its content in one block of memory and is the one encoder of every file,
// message and saved value.
//
// The memory stream reads and writes fixed encodings: numbers little-endian,
// Booleans as one byte, Currency as the value × 10,000 in 64 bits, strings
// with a 2- or 4-byte character count followed by the characters in the
// stream's character set (ANSI: the UTF-8 bytes, one per ASCII character;
// Unicode: UTF-16LE code units), fixed strings padded with blanks. It
// encrypts stretches of itself with its own Blowfish cipher, each stretch one
// chain of whole 8-byte blocks, and computes the engine's CRC-32 over its
// content.
//
// Sizes and positions of a memory stream are 32-bit: at most 2,147,483,647
// bytes. Fixed-size readers at the end of the content return 0 and do not
// move; string and byte readers return what is left. A negative position, a
// count outside the content and a size beyond the limit raise
// EGeneralException without touching memory.
//
// Thread-safety: none; a stream belongs to one thread at a time, and an
// owner that shares one guards it with its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlstreambase.h"
#include "foundation/cvltype.h"

namespace cvl {

class TCVLBlowfish;
class TCVLDigest;

namespace detail {
/// The general exception of a stream whose memory cannot be reallocated.
[[noreturn]] void RaiseStreamNotOwnerError();
}  // namespace detail

/// A stream over one block of memory, with the engine's typed encodings and
/// stretch encryption.
class TCVLMemoryStream : public TCVLStream {
 public:
  /// An empty stream whose strings use characterSetToUse (0 ANSI, 1 Unicode;
  /// any other value: a byte-only stream that reads and writes no strings).
  explicit TCVLMemoryStream(int32_t characterSetToUse);
  ~TCVLMemoryStream() override;

  // ---- Management ----------------------------------------------------------

  int64_t GetPosition() const final { return FPosition; }
  /// Clamps value to 0 .. size.
  void SetPosition(int64_t value) override;
  int64_t GetSize() const final { return FSize; }
  /// Resizes the content (0 .. 2,147,483,647; a stream on adopted memory
  /// stays within it); a position beyond the new size is pulled back.
  void SetSize(int64_t value) override;
  uint32_t CalculateCRC32(int32_t count) override;
  /// Not clamped to the content; a result below 0 or beyond
  /// 2,147,483,647 is an error.
  int64_t Seek(int64_t offset, TCVLStreamOrigin origin) override;

  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  /// The position as the stream holds it, set without clamping; a position
  /// beyond the size reads nothing, a negative one is an error.
  int32_t GetPosition32() const noexcept { return FPosition; }
  void SetPosition32(int32_t value);
  int32_t GetCapacity() const noexcept { return FCapacity; }
  /// Allocates room for value bytes, rounded up to the block size; 0 frees
  /// the memory; a smaller capacity gives memory back only when shrinking is
  /// allowed.
  void SetCapacity(int32_t value);
  int32_t GetBlockSize() const noexcept { return FBlockSize; }
  /// The growth granule in bytes (at least 1).
  void SetBlockSize(int32_t value);
  bool GetShrinkAllowed() const noexcept { return FShrinkAllowed; }
  void SetShrinkAllowed(bool value) noexcept { FShrinkAllowed = value; }
  /// The content; null while the capacity is 0.
  pCVLByteArray GetMemory() const noexcept { return FMemory; }
  /// Size minus position (negative when the position lies beyond the size).
  int32_t GetAvailable() const noexcept { return FSize - FPosition; }

  /// Sets the size to 0.
  void Truncate() { SetSize(0); }
  /// Zeroes count bytes from the position (0: all available) and advances
  /// past them.
  void Clear(int32_t count);
  /// Frees the own memory and adopts the size bytes at value as the content
  /// (capacity size, position 0); the stream then never frees them and
  /// cannot grow beyond them.
  void SetMemory(pCVLByteArray value, int32_t size = 0);
  /// Grows the size to position + count for a write of them; room made for them is not zeroed.
  void CheckWrite(int32_t count);

  // ---- Block transfers -----------------------------------------------------

  using TCVLStream::ReadInteger;
  using TCVLStream::ReadLongWord;
  int32_t Read(TCVLBytes& buffer, int32_t offset, int32_t count) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const TCVLBytes& buffer, int32_t offset, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

  /// Writes count bytes from the position (0: all available) to stream and
  /// advances by what it took; returns that.
  int32_t CopyToStream(TCVLStream& stream, int32_t count);
  /// Writes count bytes from the start (0: the whole size) to stream; the
  /// position is kept.
  int32_t SaveToStream(TCVLStream& stream, int32_t count);
  /// Reads up to count bytes from stream's position into the existing space
  /// at this position (0: as much as both allow); returns the bytes read.
  int32_t CopyFromStream(TCVLStream& stream, int32_t count);
  /// Reads count bytes from stream (0: the whole of it, from its start) into
  /// this stream from offset 0, growing the size to count; the position is
  /// kept.
  int32_t LoadFromStream(TCVLStream& stream, int32_t count);
  /// Copies count bytes (0: all available) from the position into
  /// destination's memory at its position, which must already hold them.
  void MoveTo(TCVLMemoryStream& destination, int32_t count);
  /// Opens a gap of count bytes at the position by moving the bytes up to
  /// offset usedSize forward; size and position are kept.
  void InsertSpace(int32_t count, int32_t usedSize);
  /// Removes count bytes at the position by moving the bytes up to offset
  /// usedSize down, and zeroes the count bytes that end at usedSize.
  void DeleteSpace(int32_t count, int32_t usedSize);
  /// Copies count bytes from the position to offset movePos.
  void MoveSpace(int32_t count, int32_t movePos);

  // ---- Encryption ----------------------------------------------------------

  /// Keys the stream's cipher with the 16 digest bytes and a zero chain.
  void InitEncryption(const TCVLDigest& passwordDigest);
  /// Encrypts count div 8 whole blocks from the position (count 0: all
  /// available) as one chain and advances past them; the 0 to 7 bytes left
  /// of count stay in clear.
  void Encrypt(int32_t count);
  /// Undoes Encrypt of the same stretch.
  void Decrypt(int32_t count);

  // ---- Typed readers -------------------------------------------------------

  uint8_t ReadByte();
  /// True for any non-zero byte.
  bool ReadBoolean();
  int16_t ReadSmallInt();
  uint16_t ReadWord();
  int32_t ReadInteger();
  uint32_t ReadLongWord();
  int64_t ReadLargeInt();
  double ReadDouble();
  Currency ReadCurrency();
  /// One byte on an ANSI stream, one UTF-16 code unit on a Unicode stream.
  char16_t ReadChar();

  /// A count (Word when wordSized, else Integer), then that many bytes.
  void ReadBytes(TCVLBytes& value, bool wordSized);
  /// Count bytes, or what is left of them.
  void ReadFixedBytes(TCVLBytes& value, int32_t count);
  /// A character count, then the characters in the stream's character set.
  void ReadString(std::u16string& value, bool wordSized, int32_t codePage);
  /// Count characters in the stream's character set, padding included.
  void ReadFixedString(std::u16string& value, int32_t count, int32_t codePage);
  void ReadUnicodeString(std::u16string& value, bool wordSized, int32_t codePage) {
    ReadString(value, wordSized, codePage);
  }
  void ReadFixedUnicodeString(std::u16string& value, int32_t count, int32_t codePage) {
    ReadFixedString(value, count, codePage);
  }
  /// The same as ReadString, giving 8-bit text.
  void ReadAnsiString(std::string& value, bool wordSized, int32_t codePage);
  void ReadFixedAnsiString(std::string& value, int32_t count, int32_t codePage);

  // ---- Typed writers -------------------------------------------------------

  void WriteByte(uint8_t value);
  /// 1 for True, 0 for False.
  void WriteBoolean(bool value);
  void WriteSmallInt(int16_t value);
  void WriteWord(uint16_t value);
  /// Returns 4, the bytes written.
  int32_t WriteInteger(int32_t value) override;
  int32_t WriteLongWord(uint32_t value) override;
  void WriteLargeInt(int64_t value);
  void WriteDouble(double value);
  void WriteCurrency(Currency value);
  /// One byte (the low byte of value) on an ANSI stream, one code unit on a
  /// Unicode stream.
  void WriteChar(char16_t value);

  /// A count prefix, then the first count bytes of value (count 0: all of
  /// them; a Word prefix holds at most 65,535).
  void WriteBytes(const TCVLBytes& value, int32_t count, bool wordSized);
  /// Exactly count bytes: value cut or padded with zero bytes.
  void WriteFixedBytes(const TCVLBytes& value, int32_t count);
  /// A character count prefix, then the first count characters of value
  /// (count 0: all of them) in the stream's character set.
  void WriteString(std::u16string_view value, int32_t count, bool wordSized, int32_t codePage);
  /// Exactly count characters: value cut or padded with blanks.
  void WriteFixedString(std::u16string_view value, int32_t count, int32_t codePage);
  void WriteUnicodeString(std::u16string_view value, int32_t count, bool wordSized, int32_t codePage) {
    WriteString(value, count, wordSized, codePage);
  }
  void WriteFixedUnicodeString(std::u16string_view value, int32_t count, int32_t codePage) {
    WriteFixedString(value, count, codePage);
  }
  /// The same as WriteString for 8-bit text; count is in its bytes.
  void WriteAnsiString(std::string_view value, int32_t count, bool wordSized, int32_t codePage);
  void WriteFixedAnsiString(std::string_view value, int32_t count, int32_t codePage);

 private:
  bool IsANSI() const noexcept { return FCharacterSet == 0; }
  bool IsUnicode() const noexcept { return FCharacterSet == 1; }
  bool HasStrings() const noexcept { return IsANSI() || IsUnicode(); }
  /// Count 0 made all available; checks that count bytes lie in the content
  /// from the position.
  int32_t AvailableCount(int32_t count) const;
  /// Grows the size to position + count (64-bit, so that no sum wraps).
  void Grow(int64_t count);
  /// Grows the content for count bytes at the position and returns them.
  uint8_t* Reserve(int64_t count);
  template <typename T>
  T ReadLE();
  template <typename T>
  void WriteLE(T value);
  int64_t ReadPrefix(bool wordSized);
  /// Takes up to count units of width bytes from the position (never more
  /// than remain); a partial unit at the end is consumed and dropped.
  /// Returns the whole units' bytes.
  std::string_view TakeUnits(int64_t count, int32_t width);
  static std::u16string DecodeUnits(std::string_view bytes);
  void WriteRun(const void* data, size_t length);
  void WriteUnits(std::u16string_view units);
  void WritePadding(int64_t count, int32_t width, uint16_t fill);
  /// Makes room for a count prefix and n units of width bytes, then writes
  /// the prefix; nothing is written when the room cannot be made.
  void BeginCounted(size_t n, int32_t width, bool wordSized);
  void Crypt(int32_t count, bool encrypt);
  /// The stream's cipher, made on first use.
  TCVLBlowfish& Cipher();
  void Reallocate(int32_t capacity);

  int32_t FCharacterSet;
  pCVLByteArray FMemory = nullptr;
  bool FOwnsMemory = true;
  int32_t FBlockSize = 8;
  int32_t FSize = 0;
  int32_t FPosition = 0;
  int32_t FCapacity = 0;
  bool FShrinkAllowed = false;
  struct TKeyedCipher;
  std::unique_ptr<TKeyedCipher> FCipher;  ///< made on first use (Cipher)
};

}  // namespace cvl
