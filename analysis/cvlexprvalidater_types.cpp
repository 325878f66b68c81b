// Type compatibility: what may be assigned to a target, the typing of
// arguments that must share a type, unary operators, casts, the named
// checks, the widening of a list of alternatives, the rewriting of Boolean
// conditions and the checking of data types in declarations.
#include <algorithm>
#include <bit>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlnumtext.h"
#include "sql/cvlexprops.h"

namespace cvl {

using namespace analysis;  // NOLINT: the named sets of this area

namespace {

// The plain string subtypes CheckCastTypes lists for its sources. kSubTypeGUID is not among them,
// so the checks for number, date, time and interval targets do not name it.
const TCVLTypeSet kFixedOrVariable = {kSubTypeNone, kSubTypeFixed};

// Whether an interval subtype stands in a run of fields starting at Leading.
bool StartsWith(int32_t SubType, int32_t Leading) {
  // Leading must be a single bit, so that one less gives a mask of all the bits below it. With
  // Leading 32 the mask is 31: subtype 48 (32 + 16) passes, 80 (64 + 16) has a higher bit and
  // fails, and 16 lacks the leading bit and fails.
  const int32_t lowerBits = Leading - 1;
  return (SubType & Leading) != 0 && (SubType & ~(Leading | lowerBits)) == 0;
}

// The value of a length or scale constant when it is an Integer from 0
// on; -1 for any other text.
int32_t DeclaredSize(const TCVLExprToken* Constant) {
  // Text that is no number raises EConvertError. It becomes -1 like a negative or too large value,
  // so callers need only one comparison to catch every bad size.
  try {
    const int64_t value = StringToLargeInt(Constant->GetTokenConstant());
    // The range is tested on the 64-bit value, before the cast. A declared 4294967297 would
    // otherwise be cut down to 1 and pass for a real length.
    return value >= 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
  } catch (const EConvertError&) {
    return -1;
  }
}

}  // namespace

// Tells which types and subtypes Token may have when it is assigned to a target of DataType and
// SubType. The answer can depend on the value's own type, and a null Token counts as kTypeUnknown.
// Both sets are replaced together or not at all: an interval subtype that fits none of the
// branches leaves them as the caller passed them, just as an unknown target type does.
void TCVLExprValidater::GetCompatibleTypeInfo(const TCVLExprToken* Token, int32_t DataType, int32_t SubType,
                                              TCVLTypeSet& DataTypes, TCVLTypeSet& SubTypes) const {
  const int32_t valueType = Token != nullptr ? Token->GetDataType() : kTypeUnknown;
  const auto set = [&](const TCVLTypeSet& types, const TCVLTypeSet& subTypes) {
    DataTypes = types;
    SubTypes = subTypes;
  };
  switch (DataType) {
    case kTypeChar:
      if (valueType == kTypeBlob)
        set({kTypeBlob}, {kSubTypeCLOB});
      else
        set({kTypeUnknown, kTypeChar}, kStrings);
      break;
    case kTypeBytes:
      if (valueType == kTypeBlob)
        set({kTypeBlob}, kNoSubType);
      else
        set({kTypeUnknown, kTypeBytes}, kStrings);
      break;
    // A large object takes one of its own kind or the matching string type. For a CLOB target a
    // kTypeChar value gives the set {kTypeChar}, while a kTypeBytes value gets only kTypeUnknown,
    // which excludes it.
    case kTypeBlob: {
      const bool clob = SubType == kSubTypeCLOB;
      if (valueType == kTypeBlob)
        set({kTypeBlob}, {clob ? kSubTypeCLOB : kSubTypeNone});
      else if (valueType == (clob ? kTypeChar : kTypeBytes))
        set({valueType}, kStrings);
      else
        set({kTypeUnknown}, kNoSubType);
      break;
    }
    case kTypeBoolean:
      set({kTypeUnknown, kTypeBoolean, kTypeSmallInt, kTypeInteger, kTypeBigInt}, kNoSubType);
      break;
    // Intervals go into an integer only with a single field, because one number cannot hold two
    // counts such as years and months.
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      set(TCVLTypeSet{kTypeUnknown} + kNumbers + TCVLTypeSet{kTypeYearMonthInterval, kTypeDayTimeInterval},
          kNoSubType + kSingleIntervals);
      break;
    case kTypeFloat:
    case kTypeDecimal:
      set(TCVLTypeSet{kTypeUnknown} + kNumbers, kNoSubType);
      break;
    case kTypeDate:
      set({kTypeUnknown, kTypeDate}, kNoSubType);
      break;
    case kTypeTime:
      set({kTypeUnknown, kTypeTime}, kNoSubType);
      break;
    // Widening goes one way: a timestamp takes a date, but the date case above does not list
    // kTypeTimeStamp.
    case kTypeTimeStamp:
      set({kTypeUnknown, kTypeDate, kTypeTimeStamp}, kNoSubType);
      break;
    case kTypeYearMonthInterval:
      // A target with both fields takes any year-month interval but no integer, since a bare
      // number would not say which field it counts. A target with one field takes integers, whose
      // subtype is 0, and intervals of exactly that field.
      if (SubType == kIntervalYear + kIntervalMonth)
        set({kTypeUnknown, kTypeYearMonthInterval}, TCVLTypeSet{0} + kYearMonth);
      else if (SubType == kIntervalYear || SubType == kIntervalMonth)
        set(TCVLTypeSet{kTypeUnknown, kTypeYearMonthInterval} + kIntegers, {0, SubType});
      break;
    case kTypeDayTimeInterval:
      if (IsSingleField(SubType) && kDayTime.Contains(SubType)) {
        set(TCVLTypeSet{kTypeUnknown, kTypeDayTimeInterval} + kIntegers, {0, SubType});
      } else if (kDayTime.Contains(SubType)) {
        // The subtypes that start with the same field.
        TCVLTypeSet sameStart = {0};
        // Keeps only the highest set bit, the first field of the interval: 48 gives 32. The loop
        // then tries the multiples of 8 up to 248, of which 32, 40, 48 and 56 start with 32, and
        // keeps those that kDayTime contains. The cast is needed because std::bit_floor takes
        // unsigned types only.
        const auto leading = static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(SubType)));
        for (int32_t s = 8; s <= 248; s += 8)
          if (kDayTime.Contains(s) && StartsWith(s, leading)) sameStart.Include(s);
        set({kTypeUnknown, kTypeDayTimeInterval}, sameStart);
      }
      break;
    default:
      break;  // no type, or none known: the sets stay as passed
  }
}

// ---- Arguments that must share a type ----

void TCVLExprValidater::CheckArgumentTypes(TCVLExprToken* Argument, TCVLExprToken* TypeGiver) {
  // The order matters. Row values are settled member by member and end here, and a parameter must
  // get its type before GetCompatibleTypeInfo, which reads the argument's type to choose the sets.
  if (CheckArgumentRowValueTypes(Argument, TypeGiver)) return;
  CheckArgumentParamTypes(Argument, TypeGiver);
  TCVLTypeSet dataTypes;
  TCVLTypeSet subTypes;
  GetCompatibleTypeInfo(Argument, TypeGiver->GetDataType(), TypeGiver->GetSubType(), dataTypes, subTypes);
  CheckTypes(Argument, dataTypes, subTypes);
}

// Returns true when the giver is a row value and the members have been compared, so that the
// caller stops. False means there is no row to compare and the plain type check is still to be
// done.
bool TCVLExprValidater::CheckArgumentRowValueTypes(TCVLExprToken* Argument, TCVLExprToken* TypeGiver) {
  const bool giverRow = RowValueTokenType(TypeGiver);
  const bool argumentRow = RowValueTokenType(Argument);
  if (giverRow && !argumentRow) ExpectedExpression(Argument, u"row value");
  if (argumentRow && !giverRow) ExpectedExpression(Argument, u"expression");
  if (!giverRow) return false;
  TCVLExprToken* members = GetArgumentsToken(Argument);
  TCVLExprToken* giverMembers = GetArgumentsToken(TypeGiver);
  const int32_t count = GetNumArguments(Argument);
  if (count != GetNumArguments(TypeGiver) || members == nullptr || giverMembers == nullptr)
    InvalidToken(members != nullptr ? members : Argument, u"invalid number of row value members specified");
  // Goes back through CheckArgumentTypes, so nested rows and parameters are handled for each pair.
  // In (?, 1) against (a, b) the parameter takes the type of a.
  for (int32_t i = 0; i < count; ++i) {
    TCVLExprToken* member = ArgumentOf(members, i);
    TCVLExprToken* giverMember = ArgumentOf(giverMembers, i);
    if (member != nullptr && giverMember != nullptr) CheckArgumentTypes(member, giverMember);
  }
  return true;
}

void TCVLExprValidater::CheckArgumentParamTypes(TCVLExprToken* Argument, TCVLExprToken* TypeGiver) {
  if (Argument->GetTokenType() == ttDYNPARAMREF) AssignParamType(Argument, *TypeGiver);
}

// ---- Unary operators ----

void TCVLExprValidater::CheckUnaryTypes(TCVLTokenOperator Operator, TCVLExprToken* Token) {
  // NOT accepts a strict Boolean only. With FState.TransformBooleans set, an integer column below
  // it has already become a comparison in ValidateColumnRef, which runs before this check.
  // Operators other than these two are not checked.
  if (Operator == toNOT)
    CheckTypes(Token, {kTypeBoolean}, kNoSubType);
  else if (Operator == toNEGATE)
    CheckTypes(Token, kNumbers + TCVLTypeSet{kTypeYearMonthInterval, kTypeDayTimeInterval},
               kNoSubType + kAllIntervals);
}

int32_t TCVLExprValidater::GetUnaryResultDataType(TCVLTokenOperator Operator, int32_t DataType) {
  return Operator == toNOT ? kTypeBoolean : DataType;
}

int32_t TCVLExprValidater::GetUnaryResultSubType(TCVLTokenOperator Operator, int32_t /*DataType*/,
                                                 int32_t SubType) {
  return Operator == toNOT ? 0 : SubType;
}

// ---- Casts ----

void TCVLExprValidater::CheckCastTypes(TCVLExprToken* Source, TCVLExprToken* Target) {
  // Applies to every target and is the only check for character, bytes and large object targets.
  // The switch then narrows the source for the others.
  CheckTypes(Source, kAllDataTypes, kAnySubType);
  const int32_t subType = Target->GetSubType();
  const TCVLTypeSet textual = {kTypeChar, kTypeBytes};
  switch (Target->GetDataType()) {
    case kTypeBoolean:
    case kTypeFloat:
    case kTypeDecimal:
      CheckTypes(Source, textual + TCVLTypeSet{kTypeBoolean} + kNumbers, kFixedOrVariable);
      break;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // Unlike the targets above, integers also take intervals, provided they have a single field
      // and so amount to one count.
      CheckTypes(Source,
                 textual + TCVLTypeSet{kTypeBoolean} + kNumbers +
                     TCVLTypeSet{kTypeYearMonthInterval, kTypeDayTimeInterval},
                 kFixedOrVariable + kSingleIntervals);
      break;
    case kTypeDate:
      CheckTypes(Source, textual + TCVLTypeSet{kTypeDate, kTypeTimeStamp}, kFixedOrVariable);
      break;
    case kTypeTime:
      CheckTypes(Source, textual + TCVLTypeSet{kTypeTime, kTypeTimeStamp}, kFixedOrVariable);
      break;
    case kTypeTimeStamp:
      CheckTypes(Source, textual + TCVLTypeSet{kTypeDate, kTypeTime, kTypeTimeStamp}, kFixedOrVariable);
      break;
    case kTypeYearMonthInterval:
      // An integer source is allowed only if the target has one field to put it in. An interval
      // source may have any year-month subtype, which is looser than assignment, where a target of
      // one field demands the same field.
      CheckTypes(Source,
                 textual + (subType == kIntervalYear + kIntervalMonth ? TCVLTypeSet{} : kIntegers) +
                     TCVLTypeSet{kTypeYearMonthInterval},
                 kFixedOrVariable + kYearMonth);
      break;
    case kTypeDayTimeInterval:
      CheckTypes(
          Source,
          textual + (IsSingleField(subType) ? kIntegers : TCVLTypeSet{}) + TCVLTypeSet{kTypeDayTimeInterval},
          kFixedOrVariable + kDayTime);
      break;
    default:
      break;  // character, bytes and large objects take any source
  }
}

// ---- Named checks ----

void TCVLExprValidater::CheckStringTypes(TCVLExprToken* Token) {
  if (Token->GetDataType() == kTypeBlob)
    CheckTypes(Token, {kTypeBlob}, {kSubTypeCLOB});
  else
    CheckTypes(Token, {kTypeChar}, kStrings);
}

void TCVLExprValidater::CheckStringBlobTypes(TCVLExprToken* Token) {
  CheckTypes(Token, {kTypeChar, kTypeBlob}, kStrings + TCVLTypeSet{kSubTypeCLOB});
}

// Looks at the data type alone, so a CLOB is refused as well as a binary large object.
void TCVLExprValidater::CheckNonBlobTypes(TCVLExprToken* Token) {
  if (Token->GetDataType() == kTypeBlob) InvalidToken(Token, u"BLOB expressions not allowed");
}

// Integers pass beside Booleans, the same types that TransformBooleanExpr accepts for rewriting.
void TCVLExprValidater::CheckBooleanTypes(TCVLExprToken* Token) {
  CheckTypes(Token, TCVLTypeSet{kTypeBoolean} + kIntegers, kNoSubType);
}

void TCVLExprValidater::CheckNumericTypes(TCVLExprToken* Token) {
  CheckTypes(Token, kNumbers, kNoSubType);
}

void TCVLExprValidater::CheckNumericIntervalTypes(TCVLExprToken* Token) {
  CheckTypes(Token, kNumbers + TCVLTypeSet{kTypeYearMonthInterval, kTypeDayTimeInterval},
             kNoSubType + kAllIntervals);
}

void TCVLExprValidater::CheckNumericDateTimeIntervalTypes(TCVLExprToken* Token) {
  // Relies on the order of the type constants: whatever lies between kTypeSmallInt and
  // kTypeDayTimeInterval is admitted, so a type constant added in between would be accepted here
  // too.
  CheckTypes(Token, TCVLTypeSet::Range(kTypeSmallInt, kTypeDayTimeInterval), kNoSubType + kAllIntervals);
}

// Checks the type, not the value. Callers with a range to keep test it themselves, as
// ValidateDataType does through DeclaredSize.
void TCVLExprValidater::CheckIntegerTypes(TCVLExprToken* Token) {
  CheckTypes(Token, kIntegers, kNoSubType);
}

void TCVLExprValidater::CheckDateTypes(TCVLExprToken* Token) {
  CheckTypes(Token, {kTypeDate}, kNoSubType);
}

void TCVLExprValidater::CheckTimeTypes(TCVLExprToken* Token) {
  CheckTypes(Token, {kTypeTime}, kNoSubType);
}

// ---- Widening a list of alternatives ----

void TCVLExprValidater::CheckTypePromotion(TCVLExprToken* ResultToken, const TCVLExprToken* ArgumentToken) {
  // ResultToken carries the widest type found so far and is changed in place.
  // ValidateMultipleExpressions calls this once for each alternative, after checking that they are
  // compatible.
  const int32_t result = ResultToken->GetDataType();
  const int32_t alternative = ArgumentToken->GetDataType();
  switch (result) {
    case kTypeChar:
    case kTypeBytes:
      if (alternative == result) {
        const int32_t length = std::max(ResultToken->GetLength(), ArgumentToken->GetLength());
        // A variable-length alternative overrides any other string subtype, and the longer length
        // wins on its own: fixed 10 with variable 5 gives variable 10. The reverse order gives the
        // same.
        if (ResultToken->GetSubType() != kSubTypeNone && ArgumentToken->GetSubType() == kSubTypeNone) {
          ResultToken->SetDataType(alternative);
          ResultToken->SetSubType(ArgumentToken->GetSubType());
        }
        ResultToken->SetLength(length);
      } else if (alternative == kTypeBlob &&
                 (result == kTypeBytes || ArgumentToken->GetSubType() == kSubTypeCLOB)) {
        // A bytes result gives way to any large object, a character result only to a CLOB.
        ResultToken->AssignType(*ArgumentToken);
      }
      break;
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      // Relies on higher constants meaning wider types, up to kTypeDecimal. An Integer result
      // becomes BigInt when that alternative comes, and a SmallInt alternative leaves it alone.
      if (alternative > result && alternative <= kTypeDecimal) ResultToken->AssignType(*ArgumentToken);
      break;
    case kTypeDecimal:
      // Float replaces a decimal altogether. Any other alternative can only raise the scale: 2
      // with 4 gives 4.
      if (alternative == kTypeFloat)
        ResultToken->AssignType(*ArgumentToken);
      else
        ResultToken->SetScale(std::max(ResultToken->GetScale(), ArgumentToken->GetScale()));
      break;
    default:
      break;
  }
}

// ---- Boolean conditions ----

void TCVLExprValidater::TransformBooleanExpr(TCVLExprToken* Token) {
  // Turns a bare condition such as Flag into Flag = TRUE. The data type must be known by now, so
  // ValidateColumnRef calls this only after binding the name.
  if (!FState.TransformBooleans || Token == nullptr) return;
  if (Token->GetDataType() != kTypeBoolean && !IsIntegerType(Token->GetDataType())) return;
  const TCVLExprToken* parent = Token->GetUpperToken();
  if (parent != nullptr) {
    const TCVLTokenOperator op = parent->GetTokenOperator();
    const bool condition = op == toAND || op == toOR || op == toNOT || op == toNONE;
    // Below any other operator the token is a value, as Flag is in Flag = Other, and wrapping it
    // would change what is compared. Members of a row value are values too, even though their
    // parent carries no logical operator.
    if (!condition || parent->GetTokenType() == ttROWVALUE) return;
  }
  // The token's contents move to a new node that becomes the left operand;
  // the token itself becomes the comparison, so references to it stay
  // valid.
  auto operand = std::make_unique<TCVLExprToken>();
  // The copy must be taken before the resets below, which wipe the token's arguments, names and
  // source.
  operand->Assign(*Token, true);
  operand->ClearAssignedToken();
  auto trueConstant = std::make_unique<TCVLExprToken>();
  trueConstant->SetTokenType(ttCONST);
  trueConstant->SetDataType(kTypeBoolean);
  trueConstant->SetTokenConstant(u"TRUE");
  trueConstant->AssignPos(*Token);
  Token->SetNumArguments(0);
  Token->SetTokenType(ttBINARY);
  Token->SetTokenOperator(toEQ);
  Token->SetTokenConstant(std::u16string());
  Token->SetName(std::u16string());
  Token->SetSourceName(std::u16string());
  Token->SetSourceToken(nullptr);
  Token->SetParentheses(false);
  // An integer column would otherwise leave its own type on the comparison, and a NOT above it
  // would then fail CheckUnaryTypes.
  Token->SetDataType(kTypeBoolean);
  Token->SetLeftToken(operand.release());
  Token->SetRightToken(trueConstant.release());
}

// ---- Data types in declarations and casts ----

void TCVLExprValidater::ValidateDataType(TCVLExprToken* Token) {
  // Reads the literal clauses of a declared type and stores length, scale and collation on the
  // type token itself. ValidateTableColumn depends on that when it copies the type to the column
  // afterwards.
  const int32_t dataType = Token->GetDataType();
  const auto takeLength = [&](bool guid, int32_t guidLength) {
    // A GUID has a fixed length, so a length clause is not even read for it.
    if (guid) {
      Token->SetLength(guidLength);
      return;
    }
    TCVLExprToken* length = ArgumentOf(Token, kDataTypeLengthSlot);
    if (length == nullptr) return;
    CheckIntegerTypes(length);
    const int32_t value = DeclaredSize(length);
    // Zero is refused along with the -1 that DeclaredSize returns for unusable text, so a declared
    // length is at least 1. Without a length clause the token keeps the length it had.
    if (value <= 0) InvalidToken(length, u"an invalid length was specified");
    Token->SetLength(value);
  };
  const auto takeCollation = [&] {
    TCVLExprToken* collation = ArgumentOf(Token, kDataTypeCollationSlot);
    if (collation == nullptr) return;
    // Binding comes first, since the collation copied on the next line is read from the bound
    // token.
    Expr().BindReference(collation, ttCOLLATIONREF);
    Token->SetCollation(collation->GetCollation());
  };
  switch (dataType) {
    case kTypeChar:
      takeLength(Token->GetSubType() == kSubTypeGUID, 38);
      takeCollation();
      break;
    case kTypeBytes:
      takeLength(Token->GetSubType() == kSubTypeGUID, 16);
      break;
    case kTypeDecimal:
      if (TCVLExprToken* scale = ArgumentOf(Token, kDataTypeScaleSlot)) {
        CheckIntegerTypes(scale);
        const int32_t value = DeclaredSize(scale);
        // Unlike a length, a scale of 0 is valid.
        if (value < 0) InvalidToken(scale, u"an invalid scale was specified");
        Token->SetScale(value);
      }
      break;
    case kTypeBlob:
      if (Token->GetSubType() == kSubTypeCLOB) takeCollation();
      break;
    default:
      // The remaining types have no clauses to read, so only the type constant itself is checked.
      // This counts on kTypeDayTimeInterval being the highest one.
      if (dataType <= kTypeUnknown || dataType > kTypeDayTimeInterval)
        InvalidToken(Token, u"an invalid or unknown data type was specified");
      break;
  }
}

}  // namespace cvl
