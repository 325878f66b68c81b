/*
 * Turns the rest of a stream into UTF-16 characters, piece by piece, and tracks the line and
 * column for messages. Start settles the encoding and loads the first piece; afterwards AtEnd
 * refills the buffer once it is used up, so it must be asked before a character is taken. Bytes
 * that do not yet form a whole character stay in FBytes and are decoded with the next piece.
 */
#include <algorithm>
#include <span>

#include "cursors/cvltextio.h"
#include "cursors/internal/cvltextreader.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlstreambase.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

/// The length of the start of Bytes that does not end inside a UTF-8
/// sequence (a sequence cut by the end of the piece waits for the next).
size_t CompleteUTF8(const std::vector<uint8_t>& Bytes) {
  const size_t n = Bytes.size();
  size_t lead = n;
  // Steps back over at most three continuation bytes to find the last lead byte. For 41 E2 82 the
  // lead is E2, which needs three bytes but has two, so 1 is returned and E2 82 wait.
  for (int32_t back = 0; back < 3 && lead > 0 && (Bytes[lead - 1] & 0xC0) == 0x80; ++back) --lead;
  if (lead == 0) return n;
  const uint8_t first = Bytes[lead - 1];
  const size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return n - (lead - 1) < need ? lead - 1 : n;
}

}  // namespace

TCVLTextReader::TCVLTextReader(TCVLStream& Stream, TCVLTextTransferHost& Host, const std::u16string& FileName)
    : FStream(&Stream),
      FHost(&Host),
      FFileName(FileName),
      FSize(std::max<int64_t>(0, Stream.GetSize() - Stream.GetPosition())) {}

void TCVLTextReader::Truncated() {
  TextImportError(*FHost, FFileName, FLine, FColumn, u"The import file is truncated or incomplete");
}

void TCVLTextReader::ReadBytes(int32_t Count) {
  const size_t kept = FBytes.size();
  FBytes.resize(kept + static_cast<size_t>(Count));
  if (FStream->Read(FBytes.data() + kept, Count) != Count) Truncated();
  FRead += Count;
}

void TCVLTextReader::Start(int32_t Encoding) {
  if (FSize == 0) return;
  if (Encoding != kTextEncodingANSI && FSize >= 2) {
    ReadBytes(2);
    const std::span<const uint8_t> first(FBytes.data(), 2);
    if (ContainsUnicodePreamble(first)) {
      FUnicode = true;
      FBytes.clear();
    } else {
      // The two probed bytes are text here, not a mark, so they stay in FBytes for the first
      // Decode.
      FUnicode = Encoding == kTextEncodingUnicode || ContainsUnicodeChars(first);
    }
  } else {
    FUnicode = Encoding == kTextEncodingUnicode;
  }
  Fill();
}

void TCVLTextReader::Decode() {
  const bool last = FRead == FSize;
  if (FUnicode) {
    if (last && FBytes.size() % 2 != 0) Truncated();
    const auto units = static_cast<int32_t>(FBytes.size() / 2);
    FChars = DecodeUTF16LE(FBytes.data(), units);
    FBytes.erase(FBytes.begin(), FBytes.begin() + 2 * units);
    return;
  }
  const size_t complete = last ? FBytes.size() : CompleteUTF8(FBytes);
  FChars = UTF8ToUTF16(std::string_view(reinterpret_cast<const char*>(FBytes.data()), complete));
  FBytes.erase(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(complete));
}

void TCVLTextReader::Fill() {
  FChars.clear();
  FPos = 0;
  // One piece may yield no character, for instance a single byte of a pair, so reading goes on
  // until something is decoded or nothing is left.
  while (FChars.empty() && (FRead < FSize || !FBytes.empty())) {
    if (FRead < FSize)
      ReadBytes(static_cast<int32_t>(std::min<int64_t>(kTextTransferBufferSize, FSize - FRead)));
    Decode();
  }
}

bool TCVLTextReader::AtEnd() {
  if (FPos < FChars.size()) return false;
  Fill();
  return FChars.empty();
}

void TCVLTextReader::Skip() {
  const char16_t c = FChars[FPos++];
  // CR LF counts as one line: CR advances it, and the LF right after changes neither line nor
  // column.
  if (c == u'\r' || (c == u'\n' && !FAfterCR)) {
    ++FLine;
    FColumn = 1;
  } else if (c != u'\n') {
    ++FColumn;
  }
  FAfterCR = c == u'\r';
}

void TCVLTextReader::SkipLineEnd() {
  const bool cr = Peek() == u'\r';
  Skip();
  if (cr && !AtEnd() && Peek() == u'\n') Skip();
}

// The run also ends where the decoded piece ends, so it may be shorter than the text up to the
// next stop. The view is invalid after the next Fill.
std::u16string_view TCVLTextReader::PeekRun(char16_t StopA, char16_t StopB) const noexcept {
  size_t end = FPos;
  while (end < FChars.size()) {
    const char16_t c = FChars[end];
    if (c == u'\r' || c == u'\n' || c == StopA || c == StopB) break;
    ++end;
  }
  return std::u16string_view(FChars).substr(FPos, end - FPos);
}

int32_t TCVLTextReader::GetPercentDone() const noexcept {
  if (FSize == 0) return 100;
  // Counts bytes read from the stream, not characters consumed, so input that fits one piece shows
  // 100 from the start.
  return static_cast<int32_t>(static_cast<double>(FRead) / static_cast<double>(FSize) * 100.0);
}

}  // namespace cvl
