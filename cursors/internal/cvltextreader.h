// The character source of a text import: reads the file in pieces of
// kTextTransferBufferSize bytes, decodes ANSI (UTF-8) or Unicode (UTF-16LE)
// text, and keeps the line and column of the next character for messages.
//
// Line ends are carriage return, line feed, or both in that order (one line
// end). A read that gives fewer bytes than the file announced, or a Unicode
// file of an odd length, raises the import error "The import file is
// truncated or incomplete".
//
// Thread-safety: none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvl {

class TCVLStream;
class TCVLTextTransferHost;

class TCVLTextReader {
 public:
  /// Reads Stream from its position to its end.
  TCVLTextReader(TCVLStream& Stream, TCVLTextTransferHost& Host, const std::u16string& FileName);

  /// The bytes to read, announced at creation.
  int64_t GetSize() const noexcept { return FSize; }
  /// Chooses the encoding (-1: FF FE or a zero in the first two bytes
  /// choose Unicode, else ANSI; 1: Unicode, a leading FF FE skipped; 0:
  /// ANSI) and reads the first piece.
  void Start(int32_t Encoding);
  bool GetUnicode() const noexcept { return FUnicode; }

  bool AtEnd();
  /// The next character; only when not AtEnd.
  char16_t Peek() const noexcept { return FChars[FPos]; }
  /// Moves past the next character, counting lines and columns.
  void Skip();
  /// Moves past one line end (CR, LF or CR LF) at the position.
  void SkipLineEnd();
  /// The characters from the position up to the next line end, StopA or
  /// StopB, within the piece read so far (empty at such a character or at
  /// the piece's end).
  std::u16string_view PeekRun(char16_t StopA, char16_t StopB) const noexcept;
  /// Moves past Count characters of a run that PeekRun gave (no line end
  /// among them).
  void SkipRun(size_t Count) noexcept {
    FPos += Count;
    FColumn += static_cast<int32_t>(Count);
    FAfterCR = false;
  }
  /// Line (from 1) and column (from 1) of the next character.
  int32_t GetLine() const noexcept { return FLine; }
  int32_t GetColumn() const noexcept { return FColumn; }
  /// Bytes read so far as a whole percentage of the size.
  int32_t GetPercentDone() const noexcept;

 private:
  /// Reads and decodes pieces until characters are there or the file ends.
  void Fill();
  /// Reads Count bytes after the pending ones.
  void ReadBytes(int32_t Count);
  /// Decodes the read bytes, keeping an incomplete character for the next
  /// piece unless the file ends.
  void Decode();
  [[noreturn]] void Truncated();

  TCVLStream* FStream;
  TCVLTextTransferHost* FHost;
  std::u16string FFileName;
  int64_t FSize;
  int64_t FRead = 0;
  bool FUnicode = false;
  std::vector<uint8_t> FBytes;
  std::u16string FChars;
  size_t FPos = 0;
  int32_t FLine = 1;
  int32_t FColumn = 1;
  bool FAfterCR = false;
};

}  // namespace cvl
