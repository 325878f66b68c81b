// TCVLReferenceValue: every raw operation performed on the value that the
// descendant names.
#include "foundation/cvlvalue.h"

namespace cvl {

namespace {

// The target of a reference; a descendant that names none gets the
// conversion report instead of a crash.
TCVLValue& Target(const TCVLReferenceValue& Reference) {
  // GetValue is asked again on every call and its answer is not kept, so a descendant may name a
  // different value from one call to the next.
  TCVLValue* target = Reference.GetValue();
  // The dereference below relies on this call not returning; a ConversionError that came back
  // would leave a null target.
  if (target == nullptr) Reference.ConversionError(std::u16string(), false);
  return *target;
}

}  // namespace

// Takes the reference's own character set only. The target comes later from GetValue, which
// belongs to a descendant not yet built at this point, so nothing may be forwarded from here.
TCVLReferenceValue::TCVLReferenceValue(int32_t CharacterSetToUse) : TCVLValue(CharacterSetToUse) {}

TCVLReferenceValue::~TCVLReferenceValue() = default;

bool TCVLReferenceValue::GetNull() const {
  return Target(*this).GetNull();
}
void TCVLReferenceValue::SetNull(bool Value) {
  Target(*this).SetNull(Value);
}
int32_t TCVLReferenceValue::GetSize() const {
  return Target(*this).GetSize();
}
void TCVLReferenceValue::SetSize(int32_t Value) {
  Target(*this).SetSize(Value);
}
int32_t TCVLReferenceValue::GetLength() const {
  return Target(*this).GetLength();
}
void TCVLReferenceValue::SetLength(int32_t Value) {
  Target(*this).SetLength(Value);
}
TCVLMemoryStream* TCVLReferenceValue::GetBlob() const {
  // The stream belongs to the target. On a TCVLContainedValue the call also moves the content into
  // a stream for good, although it is const.
  return Target(*this).GetBlob();
}
std::u16string TCVLReferenceValue::GetString() const {
  return Target(*this).GetString();
}
std::string TCVLReferenceValue::GetAnsiString() const {
  return Target(*this).GetAnsiString();
}
std::u16string TCVLReferenceValue::GetUnicodeString() const {
  return Target(*this).GetUnicodeString();
}

const uint8_t* TCVLReferenceValue::GetRawAnsiString(int32_t& Count) const {
  // The pointer leads into the target's own content when that is a TCVLContainedValue, so a later
  // write that grows it can leave the pointer stale.
  return Target(*this).GetRawAnsiString(Count);
}

const char16_t* TCVLReferenceValue::GetRawUnicodeString(int32_t& Count) const {
  return Target(*this).GetRawUnicodeString(Count);
}

TCVLBytes TCVLReferenceValue::GetBytes() const {
  return Target(*this).GetBytes();
}

const uint8_t* TCVLReferenceValue::GetRawBytes(int32_t& Count) const {
  return Target(*this).GetRawBytes(Count);
}

bool TCVLReferenceValue::GetBoolean() const {
  return Target(*this).GetBoolean();
}
int16_t TCVLReferenceValue::GetSmallInt() const {
  return Target(*this).GetSmallInt();
}
int32_t TCVLReferenceValue::GetInteger() const {
  return Target(*this).GetInteger();
}
int64_t TCVLReferenceValue::GetLargeInt() const {
  return Target(*this).GetLargeInt();
}
Currency TCVLReferenceValue::GetCurrency() const {
  return Target(*this).GetCurrency();
}
double TCVLReferenceValue::GetDouble() const {
  return Target(*this).GetDouble();
}
void TCVLReferenceValue::SetString(const std::u16string& Value) {
  // A defined length and its truncation error are those of the target, not of the reference.
  Target(*this).SetString(Value);
}
void TCVLReferenceValue::SetAnsiString(const std::string& Value) {
  Target(*this).SetAnsiString(Value);
}
void TCVLReferenceValue::SetUnicodeString(const std::u16string& Value) {
  Target(*this).SetUnicodeString(Value);
}
void TCVLReferenceValue::SetBytes(const TCVLBytes& Value) {
  Target(*this).SetBytes(Value);
}
void TCVLReferenceValue::SetBlob(TCVLStream* Value, int32_t Size) {
  // Value may be the very stream that GetBlob returned: a TCVLContainedValue target compares the
  // addresses and copies through a buffer in that case.
  Target(*this).SetBlob(Value, Size);
}
void TCVLReferenceValue::SetBoolean(bool Value) {
  Target(*this).SetBoolean(Value);
}
void TCVLReferenceValue::SetSmallInt(int16_t Value) {
  Target(*this).SetSmallInt(Value);
}
void TCVLReferenceValue::SetInteger(int32_t Value) {
  Target(*this).SetInteger(Value);
}
void TCVLReferenceValue::SetLargeInt(int64_t Value) {
  Target(*this).SetLargeInt(Value);
}
void TCVLReferenceValue::SetCurrency(Currency Value) {
  Target(*this).SetCurrency(Value);
}
void TCVLReferenceValue::SetDouble(double Value) {
  Target(*this).SetDouble(Value);
}

}  // namespace cvl
