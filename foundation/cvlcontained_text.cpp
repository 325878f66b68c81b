// TCVLContainedValue: text, bytes and large objects in the value's content,
// with the defined length and truncation rules of text and byte writes.
//
// The content has the encodings of the memory stream (cvlstream.h): a
// variable-length value is a 4-byte count and the units, a fixed one its
// units padded to the defined length, a large object its units alone. On an
// ANSI value text is stored as UTF-8 bytes and every length of it (the
// count, a fixed width, a defined length) counts bytes; a cut never splits a
// UTF-8 sequence.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "foundation/cvlendian.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

constexpr int32_t kLengthPrefixSize = 4;

int32_t UnitWidth(int32_t CharacterSet) noexcept {
  return CharacterSet == kCharacterSetUnicode ? 2 : 1;
}

bool IsCharOrBytes(int32_t DataType) noexcept {
  return DataType == kTypeChar || DataType == kTypeBytes;
}

// Only the two character sets have text; a value of any other stores and
// reads none (as a stream of that set writes and reads no strings).
bool HasText(int32_t CharacterSet) noexcept {
  return CharacterSet == kCharacterSetANSI || CharacterSet == kCharacterSetUnicode;
}

// The stored characters or bytes of a value in place: after the count of a
// variable-length value (never more than the content holds), the defined
// length of a fixed one, the whole content of a large object.
struct TCVLRun {
  const uint8_t* Data = nullptr;
  int32_t Bytes = 0;

  std::string_view View() const noexcept {
    return {reinterpret_cast<const char*>(Data), static_cast<size_t>(Bytes)};
  }
};

TCVLRun StoredRun(const uint8_t* Memory, int32_t Size, int32_t DataType, int32_t SubType, int32_t Length,
                  int32_t CharacterSet) {
  if (Memory == nullptr || Size <= 0) return {};
  const int32_t width = DataType == kTypeChar ? UnitWidth(CharacterSet) : 1;
  if (IsCharOrBytes(DataType) && SubType == kSubTypeNone) {
    if (Size < kLengthPrefixSize) return {};
    const int32_t count = LoadLE<int32_t>(Memory);
    const int32_t units = std::clamp(count, 0, (Size - kLengthPrefixSize) / width);
    return {Memory + kLengthPrefixSize, units * width};
  }
  if (IsCharOrBytes(DataType)) {
    const int64_t wanted = static_cast<int64_t>(std::max(Length, 0)) * width;
    const auto bytes = static_cast<int32_t>(std::min<int64_t>(wanted, Size));
    return {Memory, bytes - bytes % width};
  }
  if (DataType == kTypeBlob) return {Memory, Size};
  return {};
}

// The whole UTF-16 code units of stored bytes (little-endian).
std::u16string DecodeUnits(std::string_view Bytes) {
  std::u16string units(Bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(LoadLE<uint16_t>(Bytes.data() + 2 * i));
  return units;
}

// UTF-16 code units as little-endian bytes at Out.
void EncodeUnits(uint8_t* Out, std::u16string_view Units) {
  for (size_t i = 0; i < Units.size(); ++i) StoreLE(Out + 2 * i, static_cast<uint16_t>(Units[i]));
}

}  // namespace

// ---- Raw access ---------------------------------------------------------------------

TCVLMemoryStream* TCVLContainedValue::GetBlob() const {
  return &ContentStream();
}

const uint8_t* TCVLContainedValue::GetRawAnsiString(int32_t& Count) const {
  const TCVLRun run = StoredRun(ContentData(), ContentSize(), FDataType, FSubType, FLength, FCharacterSet);
  Count = run.Bytes;
  return run.Data;
}

// On a value that is not Unicode the count is that of the whole code units
// that its stored bytes hold, so that no reader goes past them.
const char16_t* TCVLContainedValue::GetRawUnicodeString(int32_t& Count) const {
  const TCVLRun run = StoredRun(ContentData(), ContentSize(), FDataType, FSubType, FLength, FCharacterSet);
  Count = run.Bytes / 2;
  return Count == 0 ? nullptr : reinterpret_cast<const char16_t*>(run.Data);
}

const uint8_t* TCVLContainedValue::GetRawBytes(int32_t& Count) const {
  const TCVLRun run = StoredRun(ContentData(), ContentSize(), FDataType, FSubType, FLength, FCharacterSet);
  Count = run.Bytes;
  return run.Data;
}

// ---- Reading text and bytes -------------------------------------------------------------

std::u16string TCVLContainedValue::GetString() const {
  if ((FDataType != kTypeChar && FDataType != kTypeBlob) || !HasText(FCharacterSet)) return {};
  const TCVLRun run = StoredRun(ContentData(), ContentSize(), FDataType, FSubType, FLength, FCharacterSet);
  if (FCharacterSet == kCharacterSetANSI) return Environment().MapStringToUnicode(run.View(), FCodePage);
  return DecodeUnits(run.View());
}

std::string TCVLContainedValue::GetAnsiString() const {
  if ((FDataType != kTypeChar && FDataType != kTypeBlob) || !HasText(FCharacterSet)) return {};
  const TCVLRun run = StoredRun(ContentData(), ContentSize(), FDataType, FSubType, FLength, FCharacterSet);
  if (FCharacterSet == kCharacterSetANSI) return std::string(run.View());
  return Environment().MapStringToAnsi(DecodeUnits(run.View()), FCodePage);
}

std::u16string TCVLContainedValue::GetUnicodeString() const {
  return GetString();
}

TCVLBytes TCVLContainedValue::GetBytes() const {
  if (!IsCharOrBytes(FDataType) && FDataType != kTypeBlob) return {};
  const TCVLRun run = StoredRun(ContentData(), ContentSize(), FDataType, FSubType, FLength, FCharacterSet);
  return run.Bytes > 0 ? TCVLBytes(run.Data, run.Data + run.Bytes) : TCVLBytes();
}

// ---- Writing runs ---------------------------------------------------------------------------
//
// Each write makes room for its whole run first, so that a failure writes
// nothing; a run written from offset 0 leaves what lies behind it.

void TCVLContainedValue::StoreCounted(int32_t Count, const void* Data, size_t Bytes) {
  const int64_t end = kLengthPrefixSize + static_cast<int64_t>(Bytes);
  uint8_t* out = ReserveContent(end);
  StoreLE(out, Count);
  if (Bytes > 0) std::memcpy(out + kLengthPrefixSize, Data, Bytes);
  EndWrite(end);
}

void TCVLContainedValue::StoreFixed(const void* Data, size_t Used, int64_t Bytes, uint8_t Fill) {
  if (Bytes <= 0) return;
  uint8_t* out = ReserveContent(Bytes);
  if (Used > 0) std::memcpy(out, Data, Used);
  std::memset(out + Used, Fill, static_cast<size_t>(Bytes) - Used);
  EndWrite(Bytes);
}

// ---- Writing text -------------------------------------------------------------------------

void TCVLContainedValue::StoreUnicodeText(std::u16string_view Text) {
  if (FDataType == kTypeBlob) EmptyContent();
  if (FCharacterSet != kCharacterSetUnicode) return;
  if (FDataType == kTypeBlob) {
    if (Text.empty()) return;
    const int64_t end = 2 * static_cast<int64_t>(Text.size());
    EncodeUnits(ReserveContent(end), Text);
    EndWrite(end);
  } else if (FSubType == kSubTypeNone) {
    size_t count = Text.size();
    if (FUseDefinedLength && FLength != 0) {
      if (FRaiseTruncationErrors && FLength < TrimmedStringLength(Text))
        TruncationError(std::u16string(Text), true);
      count = std::min(count, static_cast<size_t>(FLength));
    }
    const int64_t end = kLengthPrefixSize + 2 * static_cast<int64_t>(count);
    uint8_t* out = ReserveContent(end);
    StoreLE(out, static_cast<int32_t>(count));
    EncodeUnits(out + kLengthPrefixSize, Text.substr(0, count));
    EndWrite(end);
  } else if (FLength > 0) {
    const size_t used = std::min(Text.size(), static_cast<size_t>(FLength));
    const int64_t end = 2 * static_cast<int64_t>(FLength);
    uint8_t* out = ReserveContent(end);
    EncodeUnits(out, Text.substr(0, used));
    for (int64_t at = 2 * static_cast<int64_t>(used); at < end; at += 2) StoreLE<uint16_t>(out + at, u' ');
    EndWrite(end);
  }
}

void TCVLContainedValue::StoreAnsiText(std::string_view Text, const std::u16string* Quoted) {
  if (FDataType == kTypeBlob) {
    EmptyContent();
    StoreFixed(Text.data(), Text.size(), static_cast<int64_t>(Text.size()), 0);
  } else if (FSubType == kSubTypeNone) {
    size_t bytes = Text.size();
    if (FUseDefinedLength && FLength != 0) {
      const int32_t trimmed = TrimmedStringLength(reinterpret_cast<const uint8_t*>(Text.data()),
                                                  static_cast<int32_t>(Text.size()));
      if (FRaiseTruncationErrors && FLength < trimmed)
        TruncationError(Quoted != nullptr ? *Quoted : Environment().MapStringToUnicode(Text, FCodePage),
                        true);
      bytes = CutUTF8(Text, static_cast<size_t>(FLength));
    }
    if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      ResizeContent(kLengthPrefixSize + static_cast<int64_t>(bytes));  // refused
    StoreCounted(static_cast<int32_t>(bytes), Text.data(), bytes);
  } else if (FLength > 0) {
    StoreFixed(Text.data(), CutUTF8(Text, static_cast<size_t>(FLength)), FLength, ' ');
  }
}

void TCVLContainedValue::SetString(const std::u16string& Value) {
  if (FDataType != kTypeChar && FDataType != kTypeBlob) return;
  if (FCharacterSet == kCharacterSetANSI)
    StoreAnsiText(Environment().MapStringToAnsi(Value, FCodePage), &Value);
  else
    StoreUnicodeText(Value);
}

void TCVLContainedValue::SetAnsiString(const std::string& Value) {
  if (FDataType != kTypeChar && FDataType != kTypeBlob) return;
  if (FCharacterSet == kCharacterSetANSI)
    StoreAnsiText(Value, nullptr);
  else
    StoreUnicodeText(Environment().MapStringToUnicode(Value, FCodePage));
}

void TCVLContainedValue::SetUnicodeString(const std::u16string& Value) {
  SetString(Value);
}

// ---- Writing bytes and large objects -------------------------------------------------------

// Bytes written to a character value are its stored characters; a
// variable-length one is held to a defined length as text is.
void TCVLContainedValue::SetBytes(const TCVLBytes& Value) {
  const bool bounded = FUseDefinedLength && FRaiseTruncationErrors && FLength != 0;
  if (Value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - kLengthPrefixSize))
    ResizeContent(static_cast<int64_t>(Value.size()) + kLengthPrefixSize);  // refused
  const auto size = static_cast<int32_t>(Value.size());
  switch (FDataType) {
    case kTypeBytes:
      if (FSubType != kSubTypeNone) {
        StoreFixed(Value.data(), static_cast<size_t>(std::clamp(FLength, 0, size)), FLength, 0);
      } else {
        if (bounded && size > FLength) TruncationError(BinaryToSQLStr(Value), true);
        StoreCounted(size, Value.data(), Value.size());
      }
      break;
    case kTypeChar: {
      const int32_t width = UnitWidth(FCharacterSet);
      if (FSubType != kSubTypeNone) {
        const int64_t bytes = static_cast<int64_t>(FLength) * width;
        StoreFixed(Value.data(), static_cast<size_t>(std::clamp<int64_t>(bytes, 0, size)), bytes, 0);
      } else {
        const int32_t count = size / width;
        if (bounded && count > FLength) TruncationError(BinaryToSQLStr(Value), true);
        StoreCounted(count, Value.data(), static_cast<size_t>(count) * static_cast<size_t>(width));
      }
      break;
    }
    case kTypeBlob:
      ResizeContent(size);
      if (size > 0) std::memcpy(ReserveContent(size), Value.data(), Value.size());
      EndWrite(size);
      break;
    default:
      break;
  }
}

// A source shorter than Size leaves the content at what it gave.
void TCVLContainedValue::SetBlob(TCVLStream* Value, int32_t Size) {
  TCVLMemoryStream& stream = ContentStream();
  if (Value == &stream) {  // the value's own content: copied through a buffer
    if (Size == 0) return;
    TCVLBytes own(static_cast<size_t>(std::clamp(Size, 0, std::max(stream.GetAvailable(), 0))));
    stream.Read(own.data(), static_cast<int32_t>(own.size()));
    stream.SetSize(static_cast<int32_t>(own.size()));
    stream.SetPosition(0);
    stream.Write(own.data(), static_cast<int32_t>(own.size()));
    stream.SetPosition(0);
    return;
  }
  stream.SetSize(Size);
  stream.SetPosition(0);
  if (Value == nullptr) return;
  const int64_t wanted = Size == 0 ? Value->GetSize() : Size;
  const int32_t read = stream.LoadFromStream(*Value, Size);
  if (read < wanted) stream.SetSize(std::max(read, 0));
}

}  // namespace cvl
