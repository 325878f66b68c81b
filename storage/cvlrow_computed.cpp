// Computed row values: evaluated through the row's owner on first read and
// cached until a column the expression reads changes.
#include "config/cvlcolumns.h"
#include "storage/cvlrow.h"

namespace cvl {

TCVLContainedRowExprValue::TCVLContainedRowExprValue(int32_t CharacterSetToUse)
    : TCVLContainedValue(CharacterSetToUse, true) {
  // The holder does not raise truncation errors, so a long result does not make a mere read of the
  // column fail with one.
  SetRaiseTruncationErrors(false);
}

bool TCVLContainedRowExprValue::UseDefinedLength() const {
  return true;
}

TCVLComputedRowValue::TCVLComputedRowValue(TCVLRowValues& Owner, TCVLColumn& ColumnToUse)
    : TCVLRowValue(Owner, ColumnToUse),
      FValue(std::make_unique<TCVLContainedRowExprValue>(Owner.GetCharacterSet())) {
  // The holder is typed once from the column, before the first evaluation. SetEvaluated later
  // hands it to the owner to be filled.
  FValue->SetDataType(ColumnToUse.GetDataType());
  FValue->SetSubType(ColumnToUse.GetSubType());
  FValue->SetLength(ColumnToUse.GetLength());
  FValue->SetScale(ColumnToUse.GetScale());
  FValue->SetCollation(GetCollation());
}

TCVLComputedRowValue::~TCVLComputedRowValue() = default;

// With true it fills FValue unless a cached result is there; with false it only drops the cache
// mark, leaving the old result in FValue until the next evaluation overwrites it.
void TCVLComputedRowValue::SetEvaluated(bool Value) {
  // An expression that reads its own column comes back here while it is being evaluated. Returning
  // at once gives it what FValue holds at that moment instead of recursing without end. A load in
  // progress must not run the expression either.
  if (FEvaluating || FLoading) return;
  FEvaluating = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FEvaluating};
  if (Value && !FEvaluated) {
    // The column's compiled tree, shared (asked anew: a recompile replaces it).
    const TCVLComputedColumnExpr* expr = GetColumn().GetComputeExpr();
    // A column without an expression hands the owner a null token list.
    GetRowValues().Evaluate(expr != nullptr ? expr->GetTokens() : nullptr, *FValue);
    // A new result needs its content rewound once more, which GetBlob does on the next read.
    FBlobPositioned = false;
  }
  // Reached only when the evaluation did not raise. After an error the value still counts as not
  // evaluated, and the next read runs the expression again.
  FEvaluated = Value;
}

void TCVLComputedRowValue::Evaluate() {
  SetEvaluated(true);
}

// The getters below reach the value through here, so whichever is called first pays for the
// evaluation and the others reuse it. The cast is needed because a const read fills the cache.
TCVLContainedRowExprValue& TCVLComputedRowValue::Result() const {
  const_cast<TCVLComputedRowValue*>(this)->SetEvaluated(true);
  return *FValue;
}

// ---- Reading: from the result ---------------------------------------------------------

bool TCVLComputedRowValue::GetNull() const {
  // Whether the result is NULL is known only after evaluating, so even this test may run the
  // expression.
  return Result().GetNull();
}
int32_t TCVLComputedRowValue::GetSize() const {
  return Result().GetSize();
}
int32_t TCVLComputedRowValue::GetLength() const {
  return Result().GetLength();
}
std::u16string TCVLComputedRowValue::GetString() const {
  return Result().GetString();
}
std::string TCVLComputedRowValue::GetAnsiString() const {
  return Result().GetAnsiString();
}
std::u16string TCVLComputedRowValue::GetUnicodeString() const {
  return Result().GetUnicodeString();
}
const uint8_t* TCVLComputedRowValue::GetRawAnsiString(int32_t& Count) const {
  return Result().GetRawAnsiString(Count);
}
const char16_t* TCVLComputedRowValue::GetRawUnicodeString(int32_t& Count) const {
  return Result().GetRawUnicodeString(Count);
}
TCVLBytes TCVLComputedRowValue::GetBytes() const {
  return Result().GetBytes();
}
const uint8_t* TCVLComputedRowValue::GetRawBytes(int32_t& Count) const {
  return Result().GetRawBytes(Count);
}
bool TCVLComputedRowValue::GetBoolean() const {
  return Result().GetBoolean();
}
int16_t TCVLComputedRowValue::GetSmallInt() const {
  return Result().GetSmallInt();
}
int32_t TCVLComputedRowValue::GetInteger() const {
  return Result().GetInteger();
}
int64_t TCVLComputedRowValue::GetLargeInt() const {
  return Result().GetLargeInt();
}
Currency TCVLComputedRowValue::GetCurrency() const {
  return Result().GetCurrency();
}
double TCVLComputedRowValue::GetDouble() const {
  return Result().GetDouble();
}

TCVLMemoryStream* TCVLComputedRowValue::GetBlob() const {
  TCVLMemoryStream* content = Result().GetBlob();
  // The content is rewound on the first read after an evaluation only. Later calls keep the
  // position, so a caller reading in pieces through repeated calls goes on where it stopped.
  if (!FBlobPositioned && content != nullptr) {
    content->SetPosition(0);
    FBlobPositioned = true;
  }
  return content;
}

TCVLMemoryStream* TCVLComputedRowValue::GetBlobStream() {
  return GetBlob();
}

// ---- Writing: only while loading --------------------------------------------------------

void TCVLComputedRowValue::SetNull(bool Value) {
  // This setter and those below write to the holder only while FLoading is set, as it is during
  // Load. At other times the call is dropped without an error, since the expression alone decides
  // the value.
  if (FLoading) FValue->SetNull(Value);
}
void TCVLComputedRowValue::SetSize(int32_t Value) {
  if (FLoading) FValue->SetSize(Value);
}
void TCVLComputedRowValue::SetLength(int32_t Value) {
  if (FLoading) FValue->SetLength(Value);
}
void TCVLComputedRowValue::SetString(const std::u16string& Value) {
  if (FLoading) FValue->SetString(Value);
}
void TCVLComputedRowValue::SetAnsiString(const std::string& Value) {
  if (FLoading) FValue->SetAnsiString(Value);
}
void TCVLComputedRowValue::SetUnicodeString(const std::u16string& Value) {
  if (FLoading) FValue->SetUnicodeString(Value);
}
void TCVLComputedRowValue::SetBytes(const TCVLBytes& Value) {
  if (FLoading) FValue->SetBytes(Value);
}
void TCVLComputedRowValue::SetBlob(TCVLStream* Value, int32_t Size) {
  if (FLoading) FValue->SetBlob(Value, Size);
}
void TCVLComputedRowValue::SetBoolean(bool Value) {
  if (FLoading) FValue->SetBoolean(Value);
}
void TCVLComputedRowValue::SetSmallInt(int16_t Value) {
  if (FLoading) FValue->SetSmallInt(Value);
}
void TCVLComputedRowValue::SetInteger(int32_t Value) {
  if (FLoading) FValue->SetInteger(Value);
}
void TCVLComputedRowValue::SetLargeInt(int64_t Value) {
  if (FLoading) FValue->SetLargeInt(Value);
}
void TCVLComputedRowValue::SetCurrency(Currency Value) {
  if (FLoading) FValue->SetCurrency(Value);
}
void TCVLComputedRowValue::SetDouble(double Value) {
  if (FLoading) FValue->SetDouble(Value);
}
// Ignored even while loading, unlike the setters above.
void TCVLComputedRowValue::Assign(const TCVLValue&) {}

// ---- Saved form, flags ----------------------------------------------------------------------

void TCVLComputedRowValue::Save(TCVLMemoryStream& Stream) const {
  TCVLValue::Save(Stream);
}

void TCVLComputedRowValue::Load(TCVLMemoryStream& Stream) {
  // The flag opens the setters to the base class's load and stops SetEvaluated from running the
  // expression over a half-read value. The guard clears it also when the load raises.
  FLoading = true;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FLoading};
  TCVLValue::Load(Stream);
  // The loaded value counts as the cached result, so the next read returns it without running the
  // expression.
  FEvaluated = true;
}

// Setting and clearing the mark both drop the cached result, so the next read evaluates again.
// During an evaluation or a load SetEvaluated returns at once and the cache mark is left as it is.
void TCVLComputedRowValue::SetModified(bool Value) {
  SetEvaluated(false);
  TCVLRowValue::SetModified(Value);
}

// The cached result was computed from the row's earlier values, so it is dropped together with
// them.
void TCVLComputedRowValue::Reset() {
  SetEvaluated(false);
  TCVLRowValue::Reset();
}

}  // namespace cvl
