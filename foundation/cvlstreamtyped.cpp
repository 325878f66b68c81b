// The memory stream's typed primitives: the byte encoding of every number,
// Boolean, character, byte array and string that the engine stores.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/cvlendian.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

constexpr int64_t kMaxWordCount = 65535;

// The count of a counted writer: 0 means the whole length; otherwise it must
// lie within the value.
size_t WrittenCount(int32_t count, size_t length, int32_t position, int32_t size) {
  if (count == 0) return length;
  if (count < 0 || static_cast<size_t>(count) > length)
    detail::RaiseStreamRangeError("count", count, position, size);
  return static_cast<size_t>(count);
}

}  // namespace

// ---- Fixed-size values -------------------------------------------------------

template <typename T>
T TCVLMemoryStream::ReadLE() {
  // A value is read whole or not at all: with 3 bytes left, a 4-byte read returns 0 and leaves the
  // position. The result alone does not tell this from a stored zero.
  if (GetAvailable() < static_cast<int32_t>(sizeof(T))) return T{};
  const T value = LoadLE<T>(FMemory + FPosition);
  FPosition += static_cast<int32_t>(sizeof(T));
  return value;
}

template <typename T>
void TCVLMemoryStream::WriteLE(T value) {
  // Reserve makes room and returns the address at the position but does not advance it, so each
  // writer adds its own length after storing.
  StoreLE(Reserve(static_cast<int32_t>(sizeof(T))), value);
  FPosition += static_cast<int32_t>(sizeof(T));
}

uint8_t TCVLMemoryStream::ReadByte() {
  return ReadLE<uint8_t>();
}
bool TCVLMemoryStream::ReadBoolean() {
  // Any nonzero byte reads as true, although WriteBoolean stores only 0 or 1.
  return ReadLE<uint8_t>() != 0;
}
int16_t TCVLMemoryStream::ReadSmallInt() {
  return ReadLE<int16_t>();
}
uint16_t TCVLMemoryStream::ReadWord() {
  return ReadLE<uint16_t>();
}
int32_t TCVLMemoryStream::ReadInteger() {
  return ReadLE<int32_t>();
}
uint32_t TCVLMemoryStream::ReadLongWord() {
  return ReadLE<uint32_t>();
}
int64_t TCVLMemoryStream::ReadLargeInt() {
  return ReadLE<int64_t>();
}
double TCVLMemoryStream::ReadDouble() {
  return ReadLE<double>();
}
Currency TCVLMemoryStream::ReadCurrency() {
  // The amount travels as its raw 64-bit integer, without a detour through floating point.
  return Currency::FromRaw(ReadLE<int64_t>());
}

char16_t TCVLMemoryStream::ReadChar() {
  // The byte is widened as it is, without a code page. When neither string form is set, the result
  // is 0 and nothing is consumed.
  if (IsANSI()) return ReadLE<uint8_t>();
  if (IsUnicode()) return static_cast<char16_t>(ReadLE<uint16_t>());
  return 0;
}

void TCVLMemoryStream::WriteByte(uint8_t value) {
  WriteLE(value);
}
void TCVLMemoryStream::WriteBoolean(bool value) {
  WriteLE<uint8_t>(value ? 1 : 0);
}
void TCVLMemoryStream::WriteSmallInt(int16_t value) {
  WriteLE(value);
}
void TCVLMemoryStream::WriteWord(uint16_t value) {
  WriteLE(value);
}
void TCVLMemoryStream::WriteLargeInt(int64_t value) {
  WriteLE(value);
}
void TCVLMemoryStream::WriteDouble(double value) {
  WriteLE(value);
}
void TCVLMemoryStream::WriteCurrency(Currency value) {
  WriteLE(value.Raw());
}

int32_t TCVLMemoryStream::WriteInteger(int32_t value) {
  WriteLE(value);
  // WriteLE has no partial result to report, so the count is fixed.
  return 4;
}

int32_t TCVLMemoryStream::WriteLongWord(uint32_t value) {
  WriteLE(value);
  return 4;
}

void TCVLMemoryStream::WriteChar(char16_t value) {
  // Only the low byte survives here: U+20AC is stored as AC, with no code page mapping.
  if (IsANSI()) WriteLE(static_cast<uint8_t>(value & 0xFF));
  if (IsUnicode()) WriteLE(static_cast<uint16_t>(value));
}

// ---- Counted and fixed runs ----------------------------------------------------

uint8_t* TCVLMemoryStream::Reserve(int64_t count) {
  // Growing can move the block, so the address is formed afterwards and holds only until the next
  // growth.
  Grow(count);
  return FMemory + FPosition;
}

int64_t TCVLMemoryStream::ReadPrefix(bool wordSized) {
  // The 2-byte prefix is unsigned, 0 to 65535; the 4-byte one is signed, and TakeUnits turns a
  // negative count into 0.
  return wordSized ? static_cast<int64_t>(ReadLE<uint16_t>()) : static_cast<int64_t>(ReadLE<int32_t>());
}

std::string_view TCVLMemoryStream::TakeUnits(int64_t count, int32_t width) {
  const int64_t available = std::max(GetAvailable(), 0);
  // The count is capped at one unit more than fits, which keeps the product small and lets a
  // trailing partial unit be consumed. With width 2, 5 bytes available and count 100, this gives 3
  // units or 6 bytes, cut to 5 taken; the run returned has 4 bytes and the position moves by 5.
  const int64_t bytes = std::clamp<int64_t>(count, 0, available / width + 1) * width;
  const int64_t taken = std::min(bytes, available);
  if (taken == 0) return std::string_view();
  // The view points into the block itself, so callers must copy or convert it before a write can
  // move the block.
  const std::string_view run(reinterpret_cast<const char*>(FMemory + FPosition),
                             static_cast<size_t>(taken - taken % width));
  FPosition += static_cast<int32_t>(taken);
  return run;
}

void TCVLMemoryStream::WriteRun(const void* data, size_t length) {
  // An empty value may have a null data pointer, which memcpy must not get even for length 0.
  if (length == 0) return;
  // The data must lie outside this stream's block, because Reserve may move that block before the
  // copy.
  std::memcpy(Reserve(static_cast<int64_t>(length)), data, length);
  FPosition += static_cast<int32_t>(length);
}

void TCVLMemoryStream::WriteUnits(std::u16string_view units) {
  if (units.empty()) return;
  uint8_t* p = Reserve(2 * static_cast<int64_t>(units.size()));
  // Storing unit by unit fixes the low byte first on every host.
  for (size_t i = 0; i < units.size(); ++i) StoreLE(p + 2 * i, static_cast<uint16_t>(units[i]));
  FPosition += static_cast<int32_t>(2 * units.size());
}

void TCVLMemoryStream::WritePadding(int64_t count, int32_t width, uint16_t fill) {
  if (count <= 0) return;
  // The count is in units, not bytes: 3 blanks of width 2 take 6 bytes.
  uint8_t* p = Reserve(count * width);
  if (width == 1)
    std::memset(p, fill, static_cast<size_t>(count));
  else
    for (int64_t i = 0; i < count; ++i) StoreLE(p + 2 * i, fill);
  FPosition += static_cast<int32_t>(count * width);
}

void TCVLMemoryStream::BeginCounted(size_t n, int32_t width, bool wordSized) {
  // The limit applies to units, so 40000 characters of width 2 pass although they fill 80000
  // bytes.
  if (wordSized && n > kMaxWordCount)
    detail::RaiseStreamRangeError("word-sized count", static_cast<int64_t>(n), FPosition, FSize);
  // Prefix and body are reserved together, so a failure to grow leaves no prefix without its body.
  // Ten units of width 2 behind a 2-byte prefix reserve 22 bytes.
  Reserve((wordSized ? 2 : 4) + static_cast<int64_t>(n) * width);
  if (wordSized)
    WriteLE(static_cast<uint16_t>(n));
  else
    WriteLE(static_cast<int32_t>(n));
}

std::u16string TCVLMemoryStream::DecodeUnits(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(LoadLE<uint16_t>(bytes.data() + 2 * i));
  return units;
}

// ---- Byte arrays -----------------------------------------------------------------

void TCVLMemoryStream::ReadBytes(TCVLBytes& value, bool wordSized) {
  // A prefix larger than the rest is cut, not refused: 50 with 20 bytes left gives 20 bytes.
  const std::string_view bytes = TakeUnits(ReadPrefix(wordSized), 1);
  value.assign(bytes.begin(), bytes.end());
}

void TCVLMemoryStream::ReadFixedBytes(TCVLBytes& value, int32_t count) {
  // The result can be shorter than count at the end of the stream, and zeros added by
  // WriteFixedBytes come back as part of the value.
  const std::string_view bytes = TakeUnits(count, 1);
  value.assign(bytes.begin(), bytes.end());
}

void TCVLMemoryStream::WriteBytes(const TCVLBytes& value, int32_t count, bool wordSized) {
  const size_t n = WrittenCount(count, value.size(), FPosition, FSize);
  BeginCounted(n, 1, wordSized);
  WriteRun(value.data(), n);
}

void TCVLMemoryStream::WriteFixedBytes(const TCVLBytes& value, int32_t count) {
  if (count <= 0) return;
  // A longer value is cut without an error, a shorter one filled with zeros: 5 bytes with count 8
  // get 3 zeros.
  const size_t n = std::min(value.size(), static_cast<size_t>(count));
  Reserve(count);
  WriteRun(value.data(), n);
  WritePadding(count - static_cast<int64_t>(n), 1, 0);
}

// ---- Strings -----------------------------------------------------------------------

void TCVLMemoryStream::ReadString(std::u16string& value, bool wordSized, int32_t codePage) {
  value.clear();
  // The prefix counts bytes in this form but UTF-16 units in the other, so a prefix of 10 covers
  // 10 or 20 bytes.
  if (IsANSI()) value = Environment().MapStringToUnicode(TakeUnits(ReadPrefix(wordSized), 1), codePage);
  if (IsUnicode()) value = DecodeUnits(TakeUnits(ReadPrefix(wordSized), 2));
}

void TCVLMemoryStream::ReadFixedString(std::u16string& value, int32_t count, int32_t codePage) {
  value.clear();
  // Blanks that padded the field are not trimmed here; the caller gets them with the text.
  if (IsANSI()) value = Environment().MapStringToUnicode(TakeUnits(count, 1), codePage);
  if (IsUnicode()) value = DecodeUnits(TakeUnits(count, 2));
}

void TCVLMemoryStream::ReadAnsiString(std::string& value, bool wordSized, int32_t codePage) {
  value.clear();
  if (IsANSI()) value = TakeUnits(ReadPrefix(wordSized), 1);
  // The prefix counts stored UTF-16 units, so the 8-bit result may have another length.
  if (IsUnicode())
    value = Environment().MapStringToAnsi(DecodeUnits(TakeUnits(ReadPrefix(wordSized), 2)), codePage);
}

void TCVLMemoryStream::ReadFixedAnsiString(std::string& value, int32_t count, int32_t codePage) {
  value.clear();
  if (IsANSI()) value = TakeUnits(count, 1);
  if (IsUnicode()) value = Environment().MapStringToAnsi(DecodeUnits(TakeUnits(count, 2)), codePage);
}

void TCVLMemoryStream::WriteString(std::u16string_view value, int32_t count, bool wordSized,
                                   int32_t codePage) {
  // Without a string form nothing is written, not even a prefix, and count is not checked.
  if (!HasStrings()) return;
  const std::u16string_view part = value.substr(0, WrittenCount(count, value.size(), FPosition, FSize));
  if (IsANSI()) {
    // Count selects characters of value, while the prefix and its 65535 limit go by the converted
    // bytes, which can be more: U+00E9 takes 2 bytes in UTF-8.
    const std::string bytes = Environment().MapStringToAnsi(part, codePage);
    BeginCounted(bytes.size(), 1, wordSized);
    WriteRun(bytes.data(), bytes.size());
  } else {
    BeginCounted(part.size(), 2, wordSized);
    WriteUnits(part);
  }
}

void TCVLMemoryStream::WriteAnsiString(std::string_view value, int32_t count, bool wordSized,
                                       int32_t codePage) {
  if (!HasStrings()) return;
  const std::string_view part = value.substr(0, WrittenCount(count, value.size(), FPosition, FSize));
  if (IsANSI()) {
    // The bytes are stored as they come; codePage matters only in the other branch.
    BeginCounted(part.size(), 1, wordSized);
    WriteRun(part.data(), part.size());
  } else {
    const std::u16string units = Environment().MapStringToUnicode(part, codePage);
    BeginCounted(units.size(), 2, wordSized);
    WriteUnits(units);
  }
}

// Exactly count characters: the stored form cut to count, then blanks; the
// room for the whole run is made first, so that a failure writes nothing.
void TCVLMemoryStream::WriteFixedString(std::u16string_view value, int32_t count, int32_t codePage) {
  if (!HasStrings() || count <= 0) return;
  if (IsANSI()) {
    const std::string bytes = Environment().MapStringToAnsi(value, codePage);
    // Here count means bytes after conversion. Whatever CutUTF8 leaves below count is made up with
    // blanks, so the field keeps its width.
    const std::string_view cut =
        std::string_view(bytes).substr(0, CutUTF8(bytes, static_cast<size_t>(count)));
    Reserve(count);
    WriteRun(cut.data(), cut.size());
    WritePadding(count - static_cast<int64_t>(cut.size()), 1, ' ');
  } else {
    const std::u16string_view cut = value.substr(0, static_cast<size_t>(count));
    // With count 8 and 5 characters, 16 bytes are reserved, 10 hold text and 6 hold blanks.
    Reserve(2 * static_cast<int64_t>(count));
    WriteUnits(cut);
    WritePadding(count - static_cast<int64_t>(cut.size()), 2, u' ');
  }
}

void TCVLMemoryStream::WriteFixedAnsiString(std::string_view value, int32_t count, int32_t codePage) {
  if (!HasStrings() || count <= 0) return;
  if (IsANSI()) {
    const std::string_view cut = value.substr(0, CutUTF8(value, static_cast<size_t>(count)));
    Reserve(count);
    WriteRun(cut.data(), cut.size());
    WritePadding(count - static_cast<int64_t>(cut.size()), 1, ' ');
  } else {
    // After conversion, count applies to UTF-16 units, not to the bytes of value; WriteFixedString
    // then takes its two-byte branch and does the cutting and padding.
    WriteFixedString(Environment().MapStringToUnicode(value, codePage), count, codePage);
  }
}

}  // namespace cvl
