// TCVLContainedValue: construction, where the content is kept (in the value
// or in its stream), the descriptor, the null flag, length and size, and the
// scalar data at offset 0.
#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/cvlendian.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

constexpr int64_t kMaxContentSize = std::numeric_limits<int32_t>::max();

// Character, byte and large-object values hold what was written; every
// other known type holds its fixed number of bytes.
int32_t FixedContentSize(int32_t CharacterSet, int32_t DataType) {
  if (DataType == kTypeChar || DataType == kTypeBytes || DataType == kTypeBlob) return 0;
  return GetSizeForDataType(CharacterSet, DataType, 0);
}

}  // namespace

TCVLContainedValue::TCVLContainedValue(int32_t CharacterSetToUse)
    : TCVLContainedValue(CharacterSetToUse, false) {}

TCVLContainedValue::TCVLContainedValue(int32_t CharacterSetToUse, bool UseDefinedLengthValue)
    : TCVLValue(CharacterSetToUse), FUseDefinedLength(UseDefinedLengthValue) {}

TCVLContainedValue::~TCVLContainedValue() = default;

bool TCVLContainedValue::UseDefinedLength() const {
  return false;
}

int32_t TCVLContainedValue::GetDefinedLength() const {
  return FUseDefinedLength ? FLength : 0;
}

// ---- Content ----------------------------------------------------------------------
//
// Without a stream the content is the first FInlineSize bytes of FInline. A
// stream is made when the content outgrows FInline, when a large object is
// given content (its stream keeps the position its readers and writers
// rely on), and when GetBlob hands the content out; from then on the
// content stays in the stream, so a stream once handed out stays valid.

const uint8_t* TCVLContainedValue::ContentData() const noexcept {
  if (FRawStream) return FRawStream->GetMemory();
  return FInlineSize > 0 ? FInline : nullptr;
}

int32_t TCVLContainedValue::ContentSize() const noexcept {
  return FRawStream ? static_cast<int32_t>(FRawStream->GetSize()) : FInlineSize;
}

TCVLMemoryStream& TCVLContainedValue::ContentStream() const {
  if (!FRawStream) {
    auto stream = std::make_unique<TCVLMemoryStream>(FCharacterSet);
    if (FInlineSize > 0) {
      stream->Write(FInline, FInlineSize);
      stream->SetPosition(0);
    }
    FRawStream = std::move(stream);
  }
  return *FRawStream;
}

void TCVLContainedValue::ResizeContent(int64_t Size) {
  if (!FRawStream) {
    if (Size < 0 || Size > kMaxContentSize) detail::RaiseStreamRangeError("size", Size, 0, FInlineSize);
    const bool inlineFits = Size <= kInlineCapacity && (FDataType != kTypeBlob || Size == 0);
    if (inlineFits) {
      if (Size > FInlineSize) std::memset(FInline + FInlineSize, 0, static_cast<size_t>(Size - FInlineSize));
      FInlineSize = static_cast<uint8_t>(Size);
      return;
    }
  }
  ContentStream().SetSize(Size);
}

uint8_t* TCVLContainedValue::ReserveContent(int64_t Size) {
  if (Size > ContentSize()) ResizeContent(Size);
  return FRawStream ? FRawStream->GetMemory() : FInline;
}

void TCVLContainedValue::EndWrite(int64_t End) {
  if (FRawStream) FRawStream->SetPosition(End);
}

void TCVLContainedValue::EmptyContent() {
  ResizeContent(0);
  EndWrite(0);
}

void TCVLContainedValue::FitContent() {
  const int32_t size = FixedContentSize(FCharacterSet, FDataType);
  if (size > 0 && size != ContentSize()) ResizeContent(size);
}

// ---- Descriptor ---------------------------------------------------------------
//
// A type or subtype change starts from the present length; a changed length
// takes effect through SetLength. Types without a length keep a defined
// length of 0. Retyping to a large object empties the content.

void TCVLContainedValue::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  const int32_t startLength = GetLength();
  int32_t length = startLength;
  int32_t size = GetSize();
  int32_t collation = FCollation;
  AssignDataType(FCharacterSet, Value, FDataType, FSubType, length, size, FScale, collation);
  if (collation != FCollation) TCVLValue::SetCollation(collation);
  if (FDataType != kTypeChar && FDataType != kTypeBytes && FDataType != kTypeBlob) FLength = 0;
  if (length != startLength) SetLength(length);
  if (FDataType == kTypeBlob) EmptyContent();
  FitContent();
}

void TCVLContainedValue::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  const int32_t startLength = GetLength();
  int32_t length = startLength;
  int32_t size = GetSize();
  int32_t collation = FCollation;
  AssignSubType(FCharacterSet, FDataType, Value, FSubType, length, size, FScale, collation);
  if (collation != FCollation) TCVLValue::SetCollation(collation);
  if (length != startLength) SetLength(length);
  FitContent();
}

void TCVLContainedValue::SetScale(int32_t Value) {
  if (Value != FScale) AssignScale(FDataType, FSubType, Value, FScale);
}

void TCVLContainedValue::SetCollation(int32_t Value) {
  int32_t collation = FCollation;
  if (Value != collation) AssignCollation(FDataType, FSubType, Value, collation);
  TCVLValue::SetCollation(collation);
}

// ---- Null flag, length and size ----------------------------------------------------

bool TCVLContainedValue::GetNull() const {
  return FNull;
}

void TCVLContainedValue::SetNull(bool Value) {
  FNull = Value;
}

int32_t TCVLContainedValue::GetSize() const {
  return ContentSize();
}

void TCVLContainedValue::SetSize(int32_t Value) {
  ResizeContent(Value);
}

int32_t TCVLContainedValue::GetLength() const {
  const int32_t width = FCharacterSet == kCharacterSetUnicode ? 2 : 1;
  int32_t bytes = 0;
  switch (FDataType) {
    case kTypeChar:
      if (FSubType != kSubTypeNone) return FLength;
      GetRawBytes(bytes);
      return bytes / width;
    case kTypeBytes:
      if (FSubType != kSubTypeNone) return FLength;
      GetRawBytes(bytes);
      return bytes;
    case kTypeBlob:
      return FSubType == kSubTypeCLOB ? GetSize() / width : GetSize();
    default:
      return 0;
  }
}

// The defined length bounds later writes only: nothing is stored for it, and
// a length beyond what a content can hold is refused (error 1011).
void TCVLContainedValue::SetLength(int32_t Value) {
  int32_t length = FLength;
  int32_t assigned = GetSizeForDataType(FCharacterSet, FDataType, 0);
  AssignLength(FCharacterSet, FDataType, FSubType, Value, length, assigned, false);
  FLength = length;
  FitContent();
}

// ---- Scalars --------------------------------------------------------------------------
//
// A read of a content too short for the number gives 0; a write grows the
// content to the number's width.

template <typename T>
T TCVLContainedValue::ReadScalar() const {
  const uint8_t* data = ContentData();
  if (data == nullptr || ContentSize() < static_cast<int32_t>(sizeof(T))) return T{};
  return LoadLE<T>(data);
}

template <typename T>
void TCVLContainedValue::WriteScalar(T Value) {
  StoreLE(ReserveContent(sizeof(T)), Value);
  EndWrite(sizeof(T));
}

bool TCVLContainedValue::GetBoolean() const {
  return ReadScalar<uint8_t>() != 0;
}

int16_t TCVLContainedValue::GetSmallInt() const {
  return ReadScalar<int16_t>();
}

int32_t TCVLContainedValue::GetInteger() const {
  return ReadScalar<int32_t>();
}

int64_t TCVLContainedValue::GetLargeInt() const {
  return ReadScalar<int64_t>();
}

Currency TCVLContainedValue::GetCurrency() const {
  return Currency::FromRaw(ReadScalar<int64_t>());
}

double TCVLContainedValue::GetDouble() const {
  return ReadScalar<double>();
}

void TCVLContainedValue::SetBoolean(bool Value) {
  WriteScalar<uint8_t>(Value ? 1 : 0);
}

void TCVLContainedValue::SetSmallInt(int16_t Value) {
  WriteScalar(Value);
}

void TCVLContainedValue::SetInteger(int32_t Value) {
  WriteScalar(Value);
}

void TCVLContainedValue::SetLargeInt(int64_t Value) {
  WriteScalar(Value);
}

void TCVLContainedValue::SetCurrency(Currency Value) {
  WriteScalar(Value.Raw());
}

void TCVLContainedValue::SetDouble(double Value) {
  WriteScalar(Value);
}

// ---- Memory ------------------------------------------------------------------------------

int32_t TCVLContainedValue::GetMemorySize() const {
  int64_t size = static_cast<int64_t>(TCVLValue::GetMemorySize()) - static_cast<int64_t>(sizeof(TCVLValue)) +
                 static_cast<int64_t>(sizeof(TCVLContainedValue));
  if (FRawStream) size += static_cast<int64_t>(sizeof(TCVLMemoryStream)) + FRawStream->GetCapacity();
  return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

}  // namespace cvl
