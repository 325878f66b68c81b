// The result types of operators: data type, subtype and collation of a
// unary or binary token from the types of its operands.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltypesets.h"

namespace cvl {

using analysis::HasDayField;
using analysis::IsIntegerType;
using analysis::IsInterval;

namespace {

// GetBinaryResultDataType asks this before it looks at the operands, so an operator listed here
// gives Boolean for whatever operand types come in, and unfit operands have to be refused
// elsewhere.
bool IsComparisonOrLogic(TCVLTokenOperator Op) {
  switch (Op) {
    case toAND:
    case toOR:
    case toEQ:
    case toNE:
    case toGE:
    case toGT:
    case toLE:
    case toLT:
      return true;
    default:
      return false;
  }
}

// The result of two numbers under +, -, * (and / for a Float or Decimal
// left operand): the wider type, SmallInt widened to Integer.
int32_t NumericResult(int32_t Left, int32_t Right) {
  // Both arguments must already be number types, since nothing is rejected here. The order of
  // tests sets the rank Float, Decimal, BigInt, Integer: Decimal with Float gives Float, and
  // SmallInt with SmallInt falls through to Integer.
  if (Left == kTypeFloat) return kTypeFloat;
  if (Left == kTypeDecimal) return Right == kTypeFloat ? kTypeFloat : kTypeDecimal;
  if (Right == kTypeFloat || Right == kTypeDecimal) return Right;
  if (Left == kTypeBigInt || Right == kTypeBigInt) return kTypeBigInt;
  return kTypeInteger;
}

// Relies on the number type constants being consecutive; a type given a value between these two
// bounds would count as a number.
bool IsNumber(int32_t Type) {
  return Type >= kTypeSmallInt && Type <= kTypeDecimal;
}

// Ls and Rs are the subtypes of L and R, and matter where an interval meets a date or time.
// kTypeUnknown means that the pair cannot be added.
int32_t AddResult(int32_t L, int32_t Ls, int32_t R, int32_t Rs) {
  switch (L) {
    case kTypeChar:
    case kTypeBytes:
      // Text and bytes do not mix, but either can be joined to a Blob, which makes the result a
      // Blob.
      return R == L || R == kTypeBlob ? R : kTypeUnknown;
    case kTypeBlob:
      return R == kTypeChar || R == kTypeBytes || R == kTypeBlob ? kTypeBlob : kTypeUnknown;
    case kTypeDate:
      if (R == kTypeYearMonthInterval) return kTypeDate;
      // An interval of days alone leaves a Date. With another field, as in DAY TO HOUR, the result
      // needs a time of day and becomes a TimeStamp.
      if (R == kTypeDayTimeInterval) return Rs == kIntervalDay ? kTypeDate : kTypeTimeStamp;
      return kTypeUnknown;
    case kTypeTime:
      // A Time has no date to carry days into, so an interval with a day field is refused.
      return R == kTypeDayTimeInterval && !HasDayField(Rs) ? kTypeTime : kTypeUnknown;
    case kTypeTimeStamp:
      return IsInterval(R) ? kTypeTimeStamp : kTypeUnknown;
    case kTypeYearMonthInterval:
      if (IsIntegerType(R) || R == kTypeYearMonthInterval) return kTypeYearMonthInterval;
      if (R == kTypeDate) return kTypeDate;
      return R == kTypeTime || R == kTypeTimeStamp ? kTypeTimeStamp : kTypeUnknown;
    case kTypeDayTimeInterval:
      if (IsIntegerType(R) || R == kTypeDayTimeInterval) return kTypeDayTimeInterval;
      if (R == kTypeDate) return Ls == kIntervalDay ? kTypeDate : kTypeTimeStamp;
      if (R == kTypeTime) return HasDayField(Ls) ? kTypeUnknown : kTypeTime;
      return R == kTypeTimeStamp ? kTypeTimeStamp : kTypeUnknown;
    default:
      if (IsIntegerType(L) && IsInterval(R)) return R;
      return IsNumber(L) && IsNumber(R) ? NumericResult(L, R) : kTypeUnknown;
  }
}

// Takes no left subtype, because the fields of a left interval do not affect the result type.
int32_t SubResult(int32_t L, int32_t R, int32_t Rs) {
  switch (L) {
    case kTypeDate:
      if (R == kTypeDate) return kTypeDayTimeInterval;
      if (R == kTypeYearMonthInterval) return kTypeDate;
      if (R == kTypeDayTimeInterval) return Rs == kIntervalDay ? kTypeDate : kTypeTimeStamp;
      return kTypeUnknown;
    case kTypeTime:
      if (R == kTypeTime) return kTypeDayTimeInterval;
      return R == kTypeDayTimeInterval && !HasDayField(Rs) ? kTypeTime : kTypeUnknown;
    case kTypeTimeStamp:
      if (R == kTypeDate || R == kTypeTimeStamp) return kTypeDayTimeInterval;
      return IsInterval(R) ? kTypeTimeStamp : kTypeUnknown;
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // Two intervals must be of the same kind; year-month minus day-time has no result.
      return IsIntegerType(R) || R == L ? L : kTypeUnknown;
    default:
      return IsNumber(L) && IsNumber(R) ? NumericResult(L, R) : kTypeUnknown;
  }
}

}  // namespace

int32_t TCVLExprValidater::GetBinaryResultDataType(TCVLTokenOperator Operator, int32_t LeftDataType,
                                                   int32_t LeftSubType, int32_t RightDataType,
                                                   int32_t RightSubType) {
  const int32_t L = LeftDataType;
  const int32_t R = RightDataType;
  if (IsComparisonOrLogic(Operator)) return kTypeBoolean;
  switch (Operator) {
    case toADD:
      return AddResult(L, LeftSubType, R, RightSubType);
    case toSUB:
      return SubResult(L, R, RightSubType);
    case toMUL:
      if (IsInterval(L)) return IsIntegerType(R) ? L : kTypeUnknown;
      // Multiplication accepts the interval on either side, whereas division and MOD take it on
      // the left.
      if (IsIntegerType(L) && IsInterval(R)) return R;
      return IsNumber(L) && IsNumber(R) ? NumericResult(L, R) : kTypeUnknown;
    case toDIV:
      if (IsInterval(L)) return IsIntegerType(R) ? L : kTypeUnknown;
      // An integer dividend does not give an integer: Integer / Integer is Float and BigInt /
      // Decimal is Decimal. Float and Decimal dividends follow NumericResult, so Decimal / Integer
      // stays Decimal.
      if (IsIntegerType(L) && IsNumber(R)) return R == kTypeDecimal ? kTypeDecimal : kTypeFloat;
      return IsNumber(L) && IsNumber(R) ? NumericResult(L, R) : kTypeUnknown;
    case toMOD:
      if (IsInterval(L)) return IsIntegerType(R) ? L : kTypeUnknown;
      return IsIntegerType(L) && IsIntegerType(R) ? NumericResult(L, R) : kTypeUnknown;
    default:
      return kTypeUnknown;
  }
}

// Does not check that the operands fit together; GetBinaryResultDataType answers that with
// kTypeUnknown.
int32_t TCVLExprValidater::GetBinaryResultSubType(TCVLTokenOperator Operator, int32_t LeftDataType,
                                                  int32_t LeftSubType, int32_t RightDataType,
                                                  int32_t RightSubType) {
  const int32_t L = LeftDataType;
  const int32_t R = RightDataType;
  switch (Operator) {
    case toADD:
      if (L == kTypeChar || L == kTypeBytes)
        return R == kTypeBlob ? RightSubType : (LeftSubType & RightSubType);
      if (L == kTypeBlob) return LeftSubType;
      break;
    case toSUB:
      // Days alone, so that adding the difference back to a Date gives a Date again in AddResult.
      if (L == kTypeDate && R == kTypeDate) return kIntervalDay;
      if (L == kTypeTime && R == kTypeTime)
        return kIntervalHour + kIntervalMinute + kIntervalSecond + kIntervalMSecond;
      if (L == kTypeTimeStamp && (R == kTypeDate || R == kTypeTimeStamp))
        return kIntervalDay + kIntervalHour + kIntervalMinute + kIntervalSecond + kIntervalMSecond;
      break;
    case toMUL:
    case toDIV:
    case toMOD:
      break;
    default:
      return 0;  // comparisons and logic
  }
  if (IsIntegerType(L) && (Operator == toADD || Operator == toMUL))
    return IsInterval(R) ? RightSubType : LeftSubType;
  // Interval subtypes are sets of field bits, so the result covers the fields of both sides: a DAY
  // interval plus an HOUR interval has day and hour. Scaling by an integer keeps the fields
  // unchanged.
  if (IsInterval(L)) return IsInterval(R) ? (LeftSubType | RightSubType) : LeftSubType;
  return 0;
}

int32_t TCVLExprValidater::GetBinaryResultCollation(TCVLTokenOperator Operator, int32_t LeftDataType,
                                                    int32_t LeftSubType, int32_t LeftCollation,
                                                    int32_t /*RightDataType*/, int32_t /*RightSubType*/,
                                                    int32_t /*RightCollation*/) {
  // Among binary operators, concatenation alone carries a collation, taken from the left operand
  // when that is text; byte strings and other Blobs get 0.
  if (Operator != toADD) return 0;
  if (LeftDataType == kTypeChar || (LeftDataType == kTypeBlob && LeftSubType == kSubTypeCLOB))
    return LeftCollation;
  return 0;
}

}  // namespace cvl
