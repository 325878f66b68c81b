// TCVLContainedValue: text, bytes and large objects in the value's stream,
// with the defined length and truncation rules of text and byte writes.
//
// On an ANSI value text is stored as UTF-8 bytes and every length of it
// (the count prefix, a fixed width, a defined length) counts bytes; a cut
// never splits a UTF-8 sequence.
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

// The stored characters or bytes of a value in place: after the count of a
// variable-length value (never more than the stream holds), the defined
// length of a fixed one, the whole stream of a large object.
struct TCVLRun {
  const uint8_t* Data = nullptr;
  int32_t Bytes = 0;
};

TCVLRun StoredRun(const TCVLMemoryStream& Stream, int32_t DataType, int32_t SubType, int32_t Length,
                  int32_t CharacterSet) {
  const uint8_t* memory = Stream.GetMemory();
  const auto size = static_cast<int32_t>(Stream.GetSize());
  if (memory == nullptr || size <= 0) return {};
  const int32_t width = DataType == kTypeChar ? UnitWidth(CharacterSet) : 1;
  if (IsCharOrBytes(DataType) && SubType == kSubTypeNone) {
    if (size < kLengthPrefixSize) return {};
    const int32_t count = LoadLE<int32_t>(memory);
    const int32_t units = std::clamp(count, 0, (size - kLengthPrefixSize) / width);
    return {memory + kLengthPrefixSize, units * width};
  }
  if (IsCharOrBytes(DataType)) {
    const int64_t wanted = static_cast<int64_t>(std::max(Length, 0)) * width;
    const auto bytes = static_cast<int32_t>(std::min<int64_t>(wanted, size));
    return {memory, bytes - bytes % width};
  }
  if (DataType == kTypeBlob) return {memory, size};
  return {};
}

// The longest start of UTF-8 text that has at most Limit bytes and ends at
// a sequence boundary (bytes that are not UTF-8 are cut where asked).
size_t CutUTF8(std::string_view Bytes, size_t Limit) {
  if (Bytes.size() <= Limit) return Bytes.size();
  size_t end = Limit;
  for (int back = 0; back < 3 && end > 0 && (static_cast<uint8_t>(Bytes[end]) & 0xC0) == 0x80; ++back) --end;
  if ((static_cast<uint8_t>(Bytes[end]) & 0xC0) == 0x80) return Limit;
  return end;
}

// What a text or byte write needs of the value: its stream and descriptor,
// its defined-length settings, and the value itself for the report.
struct TCVLWriteTarget {
  const TCVLValue& Value;
  TCVLMemoryStream& Stream;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
  int32_t CodePage;
  bool UseDefinedLength;
  bool RaiseTruncationErrors;
};

// Whether a variable-length text write is held to the defined length.
bool Bounded(const TCVLWriteTarget& Target) noexcept {
  return Target.UseDefinedLength && Target.Length != 0;
}

// UTF-16 text into a Unicode value (or a value without strings, whose stream
// takes none).
void StoreUnicodeText(const TCVLWriteTarget& Target, std::u16string_view Text) {
  TCVLMemoryStream& stream = Target.Stream;
  if (Target.DataType == kTypeBlob) {
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteFixedString(Text, static_cast<int32_t>(Text.size()), Target.CodePage);
  } else if (Target.SubType == kSubTypeNone) {
    size_t units = Text.size();
    if (Bounded(Target)) {
      if (Target.RaiseTruncationErrors && Target.Length < TrimmedStringLength(Text))
        Target.Value.TruncationError(std::u16string(Text), true);
      units = std::min(units, static_cast<size_t>(Target.Length));
    }
    stream.SetPosition(0);
    stream.WriteString(Text.substr(0, units), 0, false, Target.CodePage);
  } else {
    stream.SetPosition(0);
    stream.WriteFixedString(Text, Target.Length, Target.CodePage);
  }
}

// UTF-8 text into an ANSI value; a defined length is a byte budget. Quoted
// is the text for a report, when the caller has it in UTF-16.
void StoreAnsiText(const TCVLWriteTarget& Target, std::string_view Text, const std::u16string* Quoted) {
  TCVLMemoryStream& stream = Target.Stream;
  if (Target.DataType == kTypeBlob) {
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteFixedAnsiString(Text, static_cast<int32_t>(Text.size()), Target.CodePage);
  } else if (Target.SubType == kSubTypeNone) {
    size_t bytes = Text.size();
    if (Bounded(Target)) {
      const int32_t trimmed = TrimmedStringLength(reinterpret_cast<const uint8_t*>(Text.data()),
                                                  static_cast<int32_t>(Text.size()));
      if (Target.RaiseTruncationErrors && Target.Length < trimmed)
        Target.Value.TruncationError(
            Quoted != nullptr ? *Quoted : Environment().MapStringToUnicode(Text, Target.CodePage), true);
      bytes = CutUTF8(Text, static_cast<size_t>(Target.Length));
    }
    stream.SetPosition(0);
    stream.WriteAnsiString(Text.substr(0, bytes), 0, false, Target.CodePage);
  } else {
    stream.SetPosition(0);
    stream.WriteFixedAnsiString(Text, Target.Length, Target.CodePage);
  }
}

// Restores a stream's position when a large-object read is done.
class TCVLKeepPosition {
 public:
  explicit TCVLKeepPosition(TCVLMemoryStream& Stream) : FStream(Stream), FPosition(Stream.GetPosition32()) {}
  ~TCVLKeepPosition() { FStream.SetPosition(FPosition); }
  TCVLKeepPosition(const TCVLKeepPosition&) = delete;
  TCVLKeepPosition& operator=(const TCVLKeepPosition&) = delete;

 private:
  TCVLMemoryStream& FStream;
  int32_t FPosition;
};

}  // namespace

// ---- Raw access ---------------------------------------------------------------------

TCVLMemoryStream* TCVLContainedValue::GetBlob() const {
  return FRawStream.get();
}

const uint8_t* TCVLContainedValue::GetRawAnsiString(int32_t& Count) const {
  const TCVLRun run = StoredRun(*FRawStream, FDataType, FSubType, FLength, FCharacterSet);
  Count = run.Bytes;
  return run.Data;
}

// On a value that is not Unicode the count is that of the whole code units
// that its stored bytes hold, so that no reader goes past them.
const char16_t* TCVLContainedValue::GetRawUnicodeString(int32_t& Count) const {
  const TCVLRun run = StoredRun(*FRawStream, FDataType, FSubType, FLength, FCharacterSet);
  Count = run.Bytes / 2;
  return Count == 0 ? nullptr : reinterpret_cast<const char16_t*>(run.Data);
}

const uint8_t* TCVLContainedValue::GetRawBytes(int32_t& Count) const {
  const TCVLRun run = StoredRun(*FRawStream, FDataType, FSubType, FLength, FCharacterSet);
  Count = run.Bytes;
  return run.Data;
}

// ---- Reading text and bytes -------------------------------------------------------------

std::u16string TCVLContainedValue::GetString() const {
  std::u16string text;
  if (FDataType == kTypeChar) {
    FRawStream->SetPosition(0);
    if (FSubType == kSubTypeNone)
      FRawStream->ReadString(text, false, FCodePage);
    else
      FRawStream->ReadFixedString(text, FLength, FCodePage);
  } else if (FDataType == kTypeBlob) {
    const TCVLKeepPosition keep(*FRawStream);
    FRawStream->SetPosition(0);
    FRawStream->ReadFixedString(text, GetSize() / UnitWidth(FCharacterSet), FCodePage);
  }
  return text;
}

std::string TCVLContainedValue::GetAnsiString() const {
  std::string text;
  if (FDataType == kTypeChar) {
    FRawStream->SetPosition(0);
    if (FSubType == kSubTypeNone)
      FRawStream->ReadAnsiString(text, false, FCodePage);
    else
      FRawStream->ReadFixedAnsiString(text, FLength, FCodePage);
  } else if (FDataType == kTypeBlob) {
    const TCVLKeepPosition keep(*FRawStream);
    FRawStream->SetPosition(0);
    FRawStream->ReadFixedAnsiString(text, GetSize() / UnitWidth(FCharacterSet), FCodePage);
  }
  return text;
}

std::u16string TCVLContainedValue::GetUnicodeString() const {
  return GetString();
}

TCVLBytes TCVLContainedValue::GetBytes() const {
  TCVLBytes bytes;
  if (FDataType == kTypeBytes) {
    FRawStream->SetPosition(0);
    if (FSubType == kSubTypeNone)
      FRawStream->ReadBytes(bytes, false);
    else
      FRawStream->ReadFixedBytes(bytes, FLength);
  } else if (FDataType == kTypeChar || FDataType == kTypeBlob) {
    const TCVLRun run = StoredRun(*FRawStream, FDataType, FSubType, FLength, FCharacterSet);
    if (run.Bytes > 0) bytes.assign(run.Data, run.Data + run.Bytes);
  }
  return bytes;
}

// ---- Writing text -------------------------------------------------------------------------

void TCVLContainedValue::SetString(const std::u16string& Value) {
  if (FDataType != kTypeChar && FDataType != kTypeBlob) return;
  const TCVLWriteTarget target{*this,   *FRawStream, FDataType,         FSubType,
                               FLength, FCodePage,   FUseDefinedLength, FRaiseTruncationErrors};
  if (FCharacterSet == kCharacterSetANSI)
    StoreAnsiText(target, Environment().MapStringToAnsi(Value, FCodePage), &Value);
  else
    StoreUnicodeText(target, Value);
}

void TCVLContainedValue::SetAnsiString(const std::string& Value) {
  if (FDataType != kTypeChar && FDataType != kTypeBlob) return;
  const TCVLWriteTarget target{*this,   *FRawStream, FDataType,         FSubType,
                               FLength, FCodePage,   FUseDefinedLength, FRaiseTruncationErrors};
  if (FCharacterSet == kCharacterSetANSI)
    StoreAnsiText(target, Value, nullptr);
  else
    StoreUnicodeText(target, Environment().MapStringToUnicode(Value, FCodePage));
}

void TCVLContainedValue::SetUnicodeString(const std::u16string& Value) {
  SetString(Value);
}

// ---- Writing bytes and large objects -------------------------------------------------------

// Bytes written to a character value are its stored characters; a
// variable-length one is held to a defined length as text is.
void TCVLContainedValue::SetBytes(const TCVLBytes& Value) {
  TCVLMemoryStream& stream = *FRawStream;
  const bool bounded = FUseDefinedLength && FRaiseTruncationErrors && FLength != 0;
  if (Value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - kLengthPrefixSize))
    stream.SetSize(static_cast<int64_t>(Value.size()) + kLengthPrefixSize);  // refused by the stream
  const auto size = static_cast<int32_t>(Value.size());
  switch (FDataType) {
    case kTypeBytes:
      stream.SetPosition(0);
      if (FSubType != kSubTypeNone) {
        stream.WriteFixedBytes(Value, FLength);
      } else {
        if (bounded && size > FLength) TruncationError(BinaryToSQLStr(Value), true);
        stream.WriteBytes(Value, 0, false);
      }
      break;
    case kTypeChar: {
      const int32_t width = UnitWidth(FCharacterSet);
      stream.SetPosition(0);
      if (FSubType != kSubTypeNone) {
        stream.WriteFixedBytes(Value, FLength * width);
      } else {
        const int32_t count = size / width;
        if (bounded && count > FLength) TruncationError(BinaryToSQLStr(Value), true);
        stream.CheckWrite(kLengthPrefixSize + count * width);  // room first: a failure writes nothing
        stream.WriteInteger(count);
        if (count > 0) stream.Write(Value.data(), count * width);
      }
      break;
    }
    case kTypeBlob:
      stream.SetSize(size);
      stream.SetPosition(0);
      if (size > 0) stream.Write(Value.data(), size);
      break;
    default:
      break;
  }
}

// A source shorter than Size leaves the content at what it gave.
void TCVLContainedValue::SetBlob(TCVLStream* Value, int32_t Size) {
  TCVLMemoryStream& stream = *FRawStream;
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
