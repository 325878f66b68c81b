// TCVLContainedValue: construction, the descriptor with the stream sized to
// it, the null flag, length and size, and the scalar data at offset 0.
#include <algorithm>
#include <limits>

#include "foundation/cvlstream.h"
#include "foundation/cvltypefunc.h"
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

constexpr int32_t kLengthPrefixSize = 4;

// Variable-length character and byte values keep a count before their data.
bool HasCountPrefix(int32_t DataType, int32_t SubType) noexcept {
  return (DataType == kTypeChar || DataType == kTypeBytes) && SubType == kSubTypeNone;
}

// Bytes per stored character.
int32_t UnitWidth(int32_t CharacterSet) noexcept {
  return CharacterSet == kCharacterSetUnicode ? 2 : 1;
}

// The size that a descriptor change leaves when the length stays: a
// variable-length value gets room for a second length prefix, as SetLength
// gives it.
void AdjustSize(TCVLValue& Value, TCVLMemoryStream& Stream, int64_t Size) {
  if (HasCountPrefix(Value.GetDataType(), Value.GetSubType())) Size += kLengthPrefixSize;
  if (Size > std::numeric_limits<int32_t>::max()) Stream.SetSize(Size);  // refused by the stream
  if (Size != Value.GetSize()) Value.SetSize(static_cast<int32_t>(Size));
}

}  // namespace

TCVLContainedValue::TCVLContainedValue(int32_t CharacterSetToUse)
    : TCVLContainedValue(CharacterSetToUse, false) {}

TCVLContainedValue::TCVLContainedValue(int32_t CharacterSetToUse, bool UseDefinedLengthValue)
    : TCVLValue(CharacterSetToUse),
      FUseDefinedLength(UseDefinedLengthValue),
      FRawStream(std::make_unique<TCVLMemoryStream>(CharacterSetToUse)) {}

TCVLContainedValue::~TCVLContainedValue() = default;

bool TCVLContainedValue::UseDefinedLength() const {
  return false;
}

int32_t TCVLContainedValue::GetDefinedLength() const {
  return FUseDefinedLength ? FLength : 0;
}

// ---- Descriptor ---------------------------------------------------------------
//
// A type or subtype change starts from the present length and size; a
// changed length takes effect through SetLength, otherwise the size is
// adjusted. Types without a length keep a defined length of 0.

void TCVLContainedValue::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  const int32_t startLength = GetLength();
  int32_t length = startLength;
  int32_t size = GetSize();
  int32_t collation = FCollation;
  AssignDataType(FCharacterSet, Value, FDataType, FSubType, length, size, FScale, collation);
  if (collation != FCollation) TCVLValue::SetCollation(collation);
  if (FDataType != kTypeChar && FDataType != kTypeBytes && FDataType != kTypeBlob) FLength = 0;
  if (length != startLength)
    SetLength(length);
  else
    AdjustSize(*this, *FRawStream, size);
}

void TCVLContainedValue::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  const int32_t startLength = GetLength();
  int32_t length = startLength;
  int32_t size = GetSize();
  int32_t collation = FCollation;
  AssignSubType(FCharacterSet, FDataType, Value, FSubType, length, size, FScale, collation);
  if (collation != FCollation) TCVLValue::SetCollation(collation);
  if (length != startLength)
    SetLength(length);
  else
    AdjustSize(*this, *FRawStream, size);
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
  return static_cast<int32_t>(FRawStream->GetSize());
}

void TCVLContainedValue::SetSize(int32_t Value) {
  FRawStream->SetSize(Value);
}

int32_t TCVLContainedValue::GetLength() const {
  int32_t bytes = 0;
  switch (FDataType) {
    case kTypeChar:
      if (FSubType != kSubTypeNone) return FLength;
      GetRawBytes(bytes);
      return bytes / UnitWidth(FCharacterSet);
    case kTypeBytes:
      if (FSubType != kSubTypeNone) return FLength;
      GetRawBytes(bytes);
      return bytes;
    case kTypeBlob:
      return FSubType == kSubTypeCLOB ? GetSize() / UnitWidth(FCharacterSet) : GetSize();
    default:
      return 0;
  }
}

// A shorter length bounds later writes only: the stream of a variable-length
// value never shrinks below the text or bytes it holds.
void TCVLContainedValue::SetLength(int32_t Value) {
  int32_t length = FLength;
  int32_t assigned = GetSizeForDataType(FCharacterSet, FDataType, 0);
  AssignLength(FCharacterSet, FDataType, FSubType, Value, length, assigned, false);
  int64_t size = assigned;
  if (HasCountPrefix(FDataType, FSubType)) {
    int32_t stored = 0;
    GetRawBytes(stored);
    size = std::max<int64_t>(size, stored);  // AdjustSize adds the second prefix
  }
  AdjustSize(*this, *FRawStream, size);  // a size the stream refuses changes nothing
  FLength = length;
}

// ---- Scalars --------------------------------------------------------------------------

bool TCVLContainedValue::GetBoolean() const {
  FRawStream->SetPosition(0);
  return FRawStream->ReadBoolean();
}

int16_t TCVLContainedValue::GetSmallInt() const {
  FRawStream->SetPosition(0);
  return FRawStream->ReadSmallInt();
}

int32_t TCVLContainedValue::GetInteger() const {
  FRawStream->SetPosition(0);
  return FRawStream->ReadInteger();
}

int64_t TCVLContainedValue::GetLargeInt() const {
  FRawStream->SetPosition(0);
  return FRawStream->ReadLargeInt();
}

Currency TCVLContainedValue::GetCurrency() const {
  FRawStream->SetPosition(0);
  return FRawStream->ReadCurrency();
}

double TCVLContainedValue::GetDouble() const {
  FRawStream->SetPosition(0);
  return FRawStream->ReadDouble();
}

void TCVLContainedValue::SetBoolean(bool Value) {
  FRawStream->SetPosition(0);
  FRawStream->WriteBoolean(Value);
}

void TCVLContainedValue::SetSmallInt(int16_t Value) {
  FRawStream->SetPosition(0);
  FRawStream->WriteSmallInt(Value);
}

void TCVLContainedValue::SetInteger(int32_t Value) {
  FRawStream->SetPosition(0);
  FRawStream->WriteInteger(Value);
}

void TCVLContainedValue::SetLargeInt(int64_t Value) {
  FRawStream->SetPosition(0);
  FRawStream->WriteLargeInt(Value);
}

void TCVLContainedValue::SetCurrency(Currency Value) {
  FRawStream->SetPosition(0);
  FRawStream->WriteCurrency(Value);
}

void TCVLContainedValue::SetDouble(double Value) {
  FRawStream->SetPosition(0);
  FRawStream->WriteDouble(Value);
}

// ---- Memory ------------------------------------------------------------------------------

int32_t TCVLContainedValue::GetMemorySize() const {
  const int64_t size = static_cast<int64_t>(TCVLValue::GetMemorySize()) -
                       static_cast<int64_t>(sizeof(TCVLValue)) +
                       static_cast<int64_t>(sizeof(TCVLContainedValue)) + FRawStream->GetCapacity();
  return static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max()));
}

}  // namespace cvl
