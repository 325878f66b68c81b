// The runtime values of the procedural language.
#include "evaluator/cvlevalvalues.h"

#include <algorithm>

#include "evaluator/cvlvaluefactory.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlvalues.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlrow.h"

namespace cvl {

namespace {

/// The kind word of the variable reports.
constexpr std::u16string_view kVariableWhat = u"variable";
/// DISTINCT sets grow by this many entries.
constexpr int32_t kAggregateGrowth = 256;

/// The parameter type an operation code gives: 1 input, 2 output, 3 both,
/// 4 result; 0 for anything else.
int32_t ParamTypeOf(const TCVLExprToken& Token) {
  switch (Token.GetTokenOperator()) {
    case toINPUT:
      return 1;
    case toOUTPUT:
      return 2;
    case toINPUTOUTPUT:
      return 3;
    case toRESULT:
      return 4;
    default:
      return 0;
  }
}

// Both kinds of parameter value start here: type, length, scale and collation come from the token,
// the direction from its operation code. SetAsNull comes last, so the parameter starts out null
// whatever the setters before it did.
void InitParam(TCVLParamValue& Param, const TCVLExprToken& Token) {
  AssignTokenType(Param, Token, true);
  Param.SetName(Token.GetName());
  Param.SetParamType(ParamTypeOf(Token));
  Param.SetAsNull(true);
}

}  // namespace

// The shared way to give a value its declared type. WithLength is false for the evaluator's
// references: they stand for a value held elsewhere, so the token's length is not put on them.
void AssignTokenType(TCVLValue& Value, const TCVLExprToken& Token, bool WithLength) {
  Value.SetDataType(Token.GetDataType());
  Value.SetSubType(Token.GetSubType());
  if (WithLength) Value.SetLength(Token.GetLength());
  Value.SetScale(Token.GetScale());
  Value.SetCollation(Token.GetCollation());
}

// ---- Variables and arrays ------------------------------------------------------------

TCVLVariableValue::TCVLVariableValue(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : TCVLContainedValue(CharacterSetToUse, true), FToken(Token) {
  AssignTokenType(*this, *Token, true);
  SetAsNull(true);
}

TCVLVariableValue::~TCVLVariableValue() = default;

bool TCVLVariableValue::UseDefinedLength() const {
  return true;
}

// The report names the declared variable through FToken. Array elements are made with the array's
// own token, so a failing element is reported under the array's name, without its index.
void TCVLVariableValue::TruncationError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(kVariableWhat, FToken->GetName(), TruncationMessage(Value, Quote));
}

void TCVLVariableValue::RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                   int32_t RangeSubType) const {
  RaiseValueError(kVariableWhat, FToken->GetName(), RangeMessage(Value, Quote, RangeDataType, RangeSubType));
}

void TCVLVariableValue::ConversionError(const std::u16string& Value, bool Quote) const {
  RaiseValueError(kVariableWhat, FToken->GetName(), ConversionMessage(Value, Quote));
}

TCVLArrayValues::TCVLArrayValues(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : FCharacterSet(CharacterSetToUse), FToken(Token) {}

TCVLArrayValues::~TCVLArrayValues() = default;

// A negative count is taken as 0. Shrinking destroys the elements past the new end; growing adds
// empty slots that GetOrCreateItem fills on demand.
void TCVLArrayValues::SetCount(int32_t Value) {
  FValues.resize(static_cast<size_t>(std::max(Value, 0)));
}

// Index counts from 0. The answer is null for a slot in range that was not created yet;
// Cardinality and Assign rely on this to tell empty slots from elements, so nothing may be created
// here.
TCVLVariableValue* TCVLArrayValues::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) detail::RaiseValuesIndexError(Index);
  return FValues[static_cast<size_t>(Index)].get();
}

// The element is made on first access with the array's token, so it has the declared type and
// starts as null. Elements are held by pointer, so a reference to one outlives a resize that keeps
// its slot.
TCVLVariableValue& TCVLArrayValues::GetOrCreateItem(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) detail::RaiseValuesIndexError(Index);
  std::unique_ptr<TCVLVariableValue>& slot = FValues[static_cast<size_t>(Index)];
  if (!slot) slot = std::make_unique<TCVLVariableValue>(FCharacterSet, FToken);
  return *slot;
}

TCVLArrayValuesValue::TCVLArrayValuesValue(int32_t CharacterSetToUse, TCVLExprToken* Token, int32_t Size)
    : TCVLContainedValue(CharacterSetToUse, true), FToken(Token), FArrayValues(CharacterSetToUse, Token) {
  AssignTokenType(*this, *Token, true);
  SetAsNull(true);
  // Only the slots are made here; a large declared size costs one empty pointer for each element
  // until it is used.
  FArrayValues.SetCount(Size);
}

TCVLArrayValuesValue::~TCVLArrayValuesValue() = default;

bool TCVLArrayValuesValue::UseDefinedLength() const {
  return true;
}

// Index counts from 1 as in the language, the slots from 0: in an array of 5, index 5 is slot 4,
// while 0 and 6 go to IndexError. The slot is created even when the caller only reads, and from
// then on it counts in Cardinality.
TCVLValue* TCVLArrayValuesValue::GetValue(int32_t Index) {
  if (Index < 1 || Index > FArrayValues.GetCount()) IndexError(Index);
  return &FArrayValues.GetOrCreateItem(Index - 1);
}

// The answer is the highest index whose slot was created, not the number of created slots: with
// only elements 2 and 5 of 10 created it is 5. An element that holds null counts as well.
int32_t TCVLArrayValuesValue::Cardinality() const {
  for (int32_t i = FArrayValues.GetCount(); i > 0; --i)
    if (FArrayValues.GetItem(i - 1) != nullptr) return i;
  return 0;
}

// An array source is copied element by element; a source that is not an array goes whole into
// every slot.
void TCVLArrayValuesValue::Assign(const TCVLValue& FromValue) {
  const TCVLValue* source = &FromValue;
  // A reference to an array assigns the array it refers to.
  if (const auto* reference = dynamic_cast<const TCVLArrayValuesReferenceValue*>(source))
    if (TCVLArrayValuesValue* array = reference->GetArray()) source = array;
  if (const auto* array = dynamic_cast<const TCVLArrayValuesValue*>(source)) {
    // The source was resolved through a reference above, so this also catches assigning an array
    // to itself by way of a reference to it.
    if (array == this) return;
    // The source's size replaces this array's size, so the loop below can use the source's indexes
    // here without a range error.
    FArrayValues.SetCount(array->FArrayValues.GetCount());
    for (int32_t i = 0; i < array->FArrayValues.GetCount(); ++i)
      if (const TCVLVariableValue* element = array->FArrayValues.GetItem(i))
        FArrayValues.GetOrCreateItem(i).Assign(*element);
    return;
  }
  // This creates every slot: assigning 7 to an array of 3 leaves three elements of 7 and a
  // Cardinality of 3.
  for (int32_t i = 0; i < FArrayValues.GetCount(); ++i) FArrayValues.GetOrCreateItem(i).Assign(FromValue);
}

void TCVLArrayValuesValue::IndexError(int32_t Index) const {
  RaiseValueError(
      u"array", FToken->GetName(),
      FormatString(u"The value %s is out of the range of permissible index values", {IntToString(Index)}));
}

// ---- Parameters -------------------------------------------------------------------------

TCVLRoutineParamValue::TCVLRoutineParamValue(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : TCVLParamValue(CharacterSetToUse), FToken(Token) {
  InitParam(*this, *Token);
}

TCVLRoutineParamValue::~TCVLRoutineParamValue() = default;

TCVLDynamicParamValue::TCVLDynamicParamValue(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : TCVLParamValue(CharacterSetToUse), FToken(Token) {
  InitParam(*this, *Token);
}

TCVLDynamicParamValue::~TCVLDynamicParamValue() = default;

// ---- Row values and row variables --------------------------------------------------------

TCVLRowValueValue::TCVLRowValueValue(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : TCVLContainedValue(CharacterSetToUse), FToken(Token) {
  AssignTokenType(*this, *Token, true);
  SetAsNull(true);
}

TCVLRowValueValue::~TCVLRowValueValue() = default;

// A row value keeps no parts of its own; they are the values of its token's arguments, so writing
// to a part writes to that argument's value. Null means an empty argument or one without a value,
// and each caller has to test for it.
TCVLValue* TCVLRowValueValue::Part(int32_t Index) const {
  TCVLExprToken* part = FToken->GetArgumentTokens(Index);
  return part != nullptr ? part->GetValue() : nullptr;
}

// A missing part counts as null. A row without arguments answers false.
bool TCVLRowValueValue::GetAnyNull() const {
  for (int32_t i = 0; i < FToken->GetNumArguments(); ++i) {
    const TCVLValue* part = Part(i);
    if (part == nullptr || part->GetNull()) return true;
  }
  return false;
}

void TCVLRowValueValue::Clear() {
  TCVLContainedValue::Clear();
  for (int32_t i = 0; i < FToken->GetNumArguments(); ++i) {
    const TCVLExprToken* part = FToken->GetArgumentTokens(i);
    // Constants are skipped because their value comes with the token; once cleared, nothing in
    // this class would set it again.
    if (part != nullptr && part->GetTokenType() != ttCONST && part->GetValue() != nullptr)
      part->GetValue()->Clear();
  }
}

void TCVLRowValueValue::Assign(const TCVLValue& FromValue) {
  const auto* other = dynamic_cast<const TCVLRowValueValue*>(&FromValue);
  // Anything but another row value has no parts to copy, and a row assigned to itself needs none
  // copied, so both take only the base assignment.
  if (other == nullptr || other == this) {
    TCVLContainedValue::Assign(FromValue);
    return;
  }
  // Parts are paired by position up to the shorter row. With 3 parts here and 2 in the source, the
  // first two are assigned and the third keeps its value.
  const int32_t count = std::min(FToken->GetNumArguments(), other->FToken->GetNumArguments());
  for (int32_t i = 0; i < count; ++i) {
    TCVLValue* target = Part(i);
    const TCVLValue* source = other->Part(i);
    if (target != nullptr && source != nullptr) target->Assign(*source);
  }
  TCVLContainedValue::Assign(FromValue);
}

// Rows compare part by part from the left, and the first difference decides: (1, 5) against (1, 7)
// is settled by the second parts. PartialLength and CompareCollation matter only when the other
// value is not a row; parts are compared in full under the left part's own collation.
int32_t TCVLRowValueValue::Compare(const TCVLValue& ValueToCompare, int32_t PartialLength,
                                   bool CaseInsensitive, int32_t CompareCollation) const {
  const auto* other = dynamic_cast<const TCVLRowValueValue*>(&ValueToCompare);
  if (other == nullptr)
    return TCVLContainedValue::Compare(ValueToCompare, PartialLength, CaseInsensitive, CompareCollation);
  const int32_t count = std::min(FToken->GetNumArguments(), other->FToken->GetNumArguments());
  for (int32_t i = 0; i < count; ++i) {
    const TCVLValue* left = Part(i);
    const TCVLValue* right = other->Part(i);
    // A pair with a missing side is passed over, so it has no influence on the order.
    if (left == nullptr || right == nullptr) continue;
    const int32_t result = left->Compare(*right, 0, CaseInsensitive, left->GetCollation());
    if (result != 0) return result;
  }
  // No difference within the shared parts means equal, also for rows of different length: (1, 2)
  // against (1, 2, 9) gives 0.
  return 0;
}

TCVLRowVariableValue::TCVLRowVariableValue(int32_t CharacterSetToUse, TCVLExprToken* Token)
    : TCVLReferenceValue(CharacterSetToUse), FToken(Token) {}

TCVLRowVariableValue::~TCVLRowVariableValue() = default;

// ---- References ----------------------------------------------------------------------------

TCVLEvaluatorReferenceValue::TCVLEvaluatorReferenceValue(int32_t CharacterSetToUse,
                                                         TCVLValueEvaluator& Evaluator, TCVLExprToken* Token)
    : TCVLReferenceValue(CharacterSetToUse), FEvaluator(Evaluator), FToken(Token) {
  AssignTokenType(*this, *Token, false);
}

TCVLEvaluatorReferenceValue::~TCVLEvaluatorReferenceValue() = default;

// The source is asked from the evaluator on every call and not kept here, so a reference follows
// the evaluator's current value for the token. Null when the token has no source.
TCVLValue* TCVLEvaluatorReferenceValue::SourceValue() const {
  TCVLExprToken* source = FToken->GetSourceToken();
  return source != nullptr ? FEvaluator.GetTokenValue(source) : nullptr;
}

// Null when there is no source or it is not an array; Assign and Cardinality below have an answer
// for that case.
TCVLArrayValuesValue* TCVLArrayValuesReferenceValue::GetArray() const {
  return dynamic_cast<TCVLArrayValuesValue*>(SourceValue());
}

// The report is handed to the variable referred to, so that the message carries that variable's
// name. The test against this keeps a reference that resolves to itself from calling itself
// without end. The base report serves when there is no such variable.
void TCVLVariableReportsValue::TruncationError(const std::u16string& Value, bool Quote) const {
  if (const TCVLValue* variable = GetValue(); variable != nullptr && variable != this)
    variable->TruncationError(Value, Quote);
  TCVLEvaluatorReferenceValue::TruncationError(Value, Quote);
}

void TCVLVariableReportsValue::RangeError(const std::u16string& Value, bool Quote, int32_t RangeDataType,
                                          int32_t RangeSubType) const {
  if (const TCVLValue* variable = GetValue(); variable != nullptr && variable != this)
    variable->RangeError(Value, Quote, RangeDataType, RangeSubType);
  TCVLEvaluatorReferenceValue::RangeError(Value, Quote, RangeDataType, RangeSubType);
}

void TCVLVariableReportsValue::ConversionError(const std::u16string& Value, bool Quote) const {
  if (const TCVLValue* variable = GetValue(); variable != nullptr && variable != this)
    variable->ConversionError(Value, Quote);
  TCVLEvaluatorReferenceValue::ConversionError(Value, Quote);
}

// The whole assignment is passed to the array. With references on both sides, this one resolves
// the target and TCVLArrayValuesValue::Assign resolves the source.
void TCVLArrayValuesReferenceValue::Assign(const TCVLValue& FromValue) {
  if (TCVLArrayValuesValue* array = GetArray()) {
    array->Assign(FromValue);
    return;
  }
  TCVLEvaluatorReferenceValue::Assign(FromValue);
}

int32_t TCVLArrayValuesReferenceValue::Cardinality() const {
  const TCVLArrayValuesValue* array = GetArray();
  return array != nullptr ? array->Cardinality() : 0;
}

TCVLArrayElementReferenceValue::TCVLArrayElementReferenceValue(int32_t CharacterSetToUse,
                                                               TCVLValueEvaluator& Evaluator,
                                                               TCVLExprToken* Token)
    : TCVLEvaluatorReferenceValue(CharacterSetToUse, Evaluator, Token), FIndexToken(nullptr) {
  // The subscript's index expression is looked up once, through two levels that may each be
  // absent. If either is, FIndexToken stays null and GetValue answers null.
  if (Token->GetNumArguments() > kColumnRefSubscript) {
    const TCVLExprToken* subscript = Token->GetArgumentTokens(kColumnRefSubscript);
    if (subscript != nullptr && subscript->GetNumArguments() > kSubscriptIndex)
      FIndexToken = subscript->GetArgumentTokens(kSubscriptIndex);
  }
}

TCVLValue* TCVLArrayElementReferenceValue::GetValue() const {
  auto* array = dynamic_cast<TCVLArrayValuesValue*>(SourceValue());
  if (array == nullptr || FIndexToken == nullptr) return nullptr;
  // The index is evaluated on each call, before it is read: with a subscript that is a variable,
  // the same reference reaches another element once the variable changes.
  FEvaluator.EvaluateTokenValue(FIndexToken);
  const TCVLValue* index = FIndexToken->GetValue();
  // A null index has no number to report, so 0 is given, which is outside the permitted range in
  // any array because indexes start at 1.
  if (index == nullptr || index->GetNull()) array->IndexError(0);
  return array->GetValue(index->GetAsInteger());
}

TCVLRoutineParamReferenceValue::TCVLRoutineParamReferenceValue(int32_t CharacterSetToUse,
                                                               TCVLValueEvaluator& Evaluator,
                                                               TCVLExprToken* Token)
    : TCVLEvaluatorReferenceValue(CharacterSetToUse, Evaluator, Token) {
  // The base constructor has already set the token's type. The parameter's own type, subtype and
  // scale replace it when the parameter is there, so the reference agrees with the value it stands
  // for.
  if (const TCVLValue* source = SourceValue()) {
    SetDataType(source->GetDataType());
    SetSubType(source->GetSubType());
    SetScale(source->GetScale());
  }
  SetCollation(Token->GetCollation());
}

// 0 when the source is not a parameter, the same answer ParamTypeOf gives for an operation code
// that names no direction.
int32_t TCVLRoutineParamReferenceValue::GetParamType() const {
  const auto* param = dynamic_cast<const TCVLParamValue*>(SourceValue());
  return param != nullptr ? param->GetParamType() : 0;
}

TCVLDynamicParamReferenceValue::TCVLDynamicParamReferenceValue(int32_t CharacterSetToUse,
                                                               TCVLValueEvaluator& Evaluator,
                                                               TCVLExprToken* Token)
    : TCVLEvaluatorReferenceValue(CharacterSetToUse, Evaluator, Token) {
  UpdateTypeInformation();
}

// Each execution of a prepared statement comes here for every parameter:
// a type that stayed is not set again (the setters only store it).
void TCVLDynamicParamReferenceValue::UpdateTypeInformation() {
  // Without a source the type set before stays. Length and collation are not followed: the
  // collation remains the one the base constructor took from the token.
  if (const TCVLValue* source = SourceValue()) {
    if (source->GetDataType() != GetDataType()) SetDataType(source->GetDataType());
    if (source->GetSubType() != GetSubType()) SetSubType(source->GetSubType());
    if (source->GetScale() != GetScale()) SetScale(source->GetScale());
  }
}

// The token type chooses where the column is read: the context's current row or else the table,
// the table alone for a linked column, or the row variable's values. A position outside the row
// gives null, not an error.
TCVLValue* TCVLColumnReferenceValue::GetValue() const {
  const int32_t position = FToken->GetPosition();
  switch (FToken->GetTokenType()) {
    case ttCOLUMNREF: {
      TCVLEvaluatorContext* context = FEvaluator.GetValueContext();
      TCVLRowValues* row = context != nullptr ? context->GetCurrentRowValues() : nullptr;
      // A current row in the context takes precedence; the table's own column value is used only
      // without one.
      if (row == nullptr) return TableColumnValue();
      return position >= 0 && position < row->GetCount() ? row->GetItem(position) : nullptr;
    }
    case ttLINKEDCOLUMNREF:
      return TableColumnValue();
    case ttROWCOLUMNREF: {
      TCVLExprToken* source = FToken->GetSourceToken();
      auto* variable =
          source != nullptr ? dynamic_cast<TCVLRowVariableValue*>(FEvaluator.GetTokenValue(source)) : nullptr;
      // A row variable without row values raises here instead of giving null. The dereference
      // below depends on RowValueError not returning.
      if (variable == nullptr || variable->GetRowValues() == nullptr)
        // A trigger's row variables are named by the references to them.
        RowValueError(source != nullptr && !source->GetName().empty() ? source->GetName()
                                                                      : FToken->GetSourceName());
      TCVLRowValues& row = *variable->GetRowValues();
      return position >= 0 && position < row.GetCount() ? row.GetItem(position) : nullptr;
    }
    default:
      return nullptr;
  }
}

TCVLValue* TCVLColumnReferenceValue::TableColumnValue() const {
  TCVLExprToken* source = FToken->GetSourceToken();
  if (source == nullptr || source->GetTokenType() != ttTABLEREF) return nullptr;
  TCVLTableReferenceValue* table = FTable.Cast(FEvaluator.GetTokenValue(source));
  return table != nullptr ? table->GetColumnValue(FToken) : nullptr;
}

void TCVLColumnReferenceValue::RowValueError(const std::u16string& Name) const {
  const TCVLEvaluatorContext* context = FEvaluator.GetValueContext();
  // Without a context the operation is reported as INSERT. Loading and verifying have no word of
  // their own below and keep "All".
  const TCVLTableOperation operation =
      context != nullptr ? context->GetOperationType() : TCVLTableOperation::toInsertRow;
  std::u16string_view what = u"All";
  switch (operation) {
    case TCVLTableOperation::toInsertRow:
      what = u"INSERT";
      break;
    case TCVLTableOperation::toUpdateRow:
      what = u"UPDATE";
      break;
    case TCVLTableOperation::toDeleteRow:
      what = u"DELETE";
      break;
    case TCVLTableOperation::toLoadRow:
    case TCVLTableOperation::toVerifyRow:
      break;
  }
  RaiseValueError(u"row", Name,
                  FormatString(u"The row value cannot be referenced in an %s operation", {what}));
}

namespace {

/// The value at Position plus 1 of the context's result row (null when
/// there is none or it is out of range).
TCVLValue* ResultValue(const TCVLValueEvaluator& Evaluator, int32_t Position) {
  const TCVLEvaluatorContext* context = Evaluator.GetValueContext();
  TCVLRowValues* row = context != nullptr ? context->GetResultRowValues() : nullptr;
  if (row == nullptr) return nullptr;
  // Select column positions are shifted by one in the result row: position 0 reads item 1. In a
  // row of 4 items, positions 0 to 2 give items 1 to 3, and position 3 gives null.
  const int32_t index = Position + 1;
  return index >= 0 && index < row->GetCount() ? row->GetItem(index) : nullptr;
}

}  // namespace

TCVLValue* TCVLSelectColumnReferenceValue::GetValue() const {
  // The position is that of the select column referred to, not that of the reference itself.
  const TCVLExprToken* source = FToken->GetSourceToken();
  return source != nullptr ? ResultValue(FEvaluator, source->GetPosition()) : nullptr;
}

// ---- Aggregates ----------------------------------------------------------------------------------

TCVLAggregateValues::TCVLAggregateValues(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {}

TCVLAggregateValues::~TCVLAggregateValues() = default;

// A binary search that needs FValues in ascending order. On a miss, Index is where Value has to go
// to keep that order: looking for 25 in 10, 20, 30 passes 20, stops before 30 and gives 2. Among
// equal values it may give any one of them.
bool TCVLAggregateValues::FindValue(const TCVLValue& Value, int32_t& Index) const {
  int32_t low = 0;
  int32_t high = NumValues() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const TCVLValue& stored = *FValues[static_cast<size_t>(middle)];
    // The stored value's collation decides, including whether case matters, so texts that differ
    // only in case are one value under a case-insensitive collation.
    const int32_t collation = stored.GetCollation();
    const int32_t result =
        stored.Compare(Value, 0, GetLocaleFlag(collation, kCaseInsensitiveFlag), collation);
    if (result == 0) {
      Index = middle;
      return true;
    }
    if (result < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  Index = low;
  return false;
}

const TCVLValue& TCVLAggregateValues::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= NumValues()) detail::RaiseValuesIndexError(Index);
  return *FValues[static_cast<size_t>(Index)];
}

// Index may equal the count, which appends. It has to be the position FindValue gave for Value,
// because a value put elsewhere breaks the order that the search needs.
void TCVLAggregateValues::InsertValue(int32_t Index, const TCVLValue& Value) {
  if (Index < 0 || Index > NumValues()) detail::RaiseValuesIndexError(Index);
  // Room is reserved in steps before the insertion, so the vector does not grow by its own rule:
  // with 256 values and no room left, 257 is asked for and 512 reserved.
  if (FValues.size() == FValues.capacity()) SetValuesCapacity(NumValues() + 1);
  // The set keeps a copy of its own, as the caller's value may change with the next row. The type
  // is set before Assign so that the copy has the source's type when the value arrives.
  auto copy = std::make_unique<TCVLContainedValue>(FCharacterSet);
  copy->SetDataType(Value.GetDataType());
  copy->SetSubType(Value.GetSubType());
  copy->SetLength(Value.GetLength());
  copy->SetScale(Value.GetScale());
  copy->SetCollation(Value.GetCollation());
  copy->Assign(Value);
  FValues.insert(FValues.begin() + Index, std::move(copy));
}

// Answers whether the value was new. Without Unique an equal value is stored again but still
// answers false: adding 5 twice stores two values and answers true, then false.
bool TCVLAggregateValues::AddValue(const TCVLValue& Value, bool Unique) {
  // This saves the search when equal values come in a row. It applies only with Unique, since
  // otherwise the position for the insertion is needed.
  if (Unique && FLastAdded >= 0 && FLastAdded < NumValues()) {
    // Equal to the value added last: present, as the search would find.
    const TCVLValue& last = *FValues[static_cast<size_t>(FLastAdded)];
    const int32_t collation = last.GetCollation();
    if (last.Compare(Value, 0, GetLocaleFlag(collation, kCaseInsensitiveFlag), collation) == 0) return false;
  }
  int32_t index = 0;
  const bool found = FindValue(Value, index);
  if (!found || !Unique) InsertValue(index, Value);
  // Also set when the value was found and not inserted, so that the next equal value takes the
  // short way above.
  FLastAdded = index;
  return !found;
}

// The values are joined in the sorted order of the set, not in the order they were added. An empty
// set gives an empty string.
std::u16string TCVLAggregateValues::GetValuesAsString(const std::u16string& Separator) const {
  std::u16string result;
  for (size_t i = 0; i < FValues.size(); ++i) {
    if (i > 0) result += Separator;
    result += FValues[i]->GetAsString();
  }
  return result;
}

void TCVLAggregateValues::FreeValues() {
  FValues.clear();
  // The remembered position refers to a value that is gone, so it is reset together with the
  // values.
  FLastAdded = -1;
}

void TCVLAggregateValues::SetValuesCapacity(int32_t Count) {
  // Rounds up to a whole multiple of kAggregateGrowth, with at least one step: 1 and 256 give 256,
  // 257 gives 512.
  const int32_t rounded = (std::max(Count, 1) + kAggregateGrowth - 1) / kAggregateGrowth * kAggregateGrowth;
  FValues.reserve(static_cast<size_t>(rounded));
}

TCVLAggregateFunctionReferenceValue::TCVLAggregateFunctionReferenceValue(int32_t CharacterSetToUse,
                                                                         TCVLValueEvaluator& Evaluator,
                                                                         TCVLExprToken* Token)
    : TCVLEvaluatorReferenceValue(CharacterSetToUse, Evaluator, Token) {}

TCVLAggregateFunctionReferenceValue::~TCVLAggregateFunctionReferenceValue() = default;

// The aggregate may stand deep inside an expression, so the walk goes up to the enclosing select
// column and answers that column's value in the result row. Null when no select column encloses
// it.
TCVLValue* TCVLAggregateFunctionReferenceValue::GetValue() const {
  const TCVLExprToken* column = FToken->GetUpperToken();
  while (column != nullptr && column->GetTokenType() != ttSELECTCOLUMN) column = column->GetUpperToken();
  return column != nullptr ? ResultValue(FEvaluator, column->GetPosition()) : nullptr;
}

// There is one set for each result row key, so the values of different groups do not mix. The set
// is made the first time its key is used.
TCVLAggregateValues& TCVLAggregateFunctionReferenceValue::GetValues() {
  std::unique_ptr<TCVLAggregateValues>& set = FRowValues[FEvaluator.GetResultRowKey()];
  if (!set) set = std::make_unique<TCVLAggregateValues>(GetCharacterSet());
  return *set;
}

bool TCVLAggregateFunctionReferenceValue::AddValue(const TCVLValue& Value, bool Unique) {
  TCVLAggregateValues& set = GetValues();
  const TCVLValue* column = GetValue();
  // A column that is null or absent while the set holds values is taken as a fresh start, and the
  // old values are dropped before the new one is added. A caller that collects several values must
  // therefore give the column a value after the first, or each call discards what came before.
  if ((column == nullptr || column->GetNull()) && set.NumValues() > 0) set.FreeValues();
  return set.AddValue(Value, Unique);
}

std::u16string TCVLAggregateFunctionReferenceValue::GetValuesAsString(const std::u16string& Separator) {
  return GetValues().GetValuesAsString(Separator);
}

}  // namespace cvl
