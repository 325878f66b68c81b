// The operand checks of binary operators: which types may stand on the
// left, and which on the right given the left one; row-value comparisons;
// and the typing of dynamic parameters from the other operand.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"

namespace cvl {

using namespace analysis;  // NOLINT: the named sets of this area

namespace {

// The sets one operand is checked against.
struct TOperandSets {
  // The struct does not tie a subtype to a data type. A set that mixes dates and intervals
  // therefore lists kNoSubType beside the interval subtypes, and both sets go to CheckTypes side
  // by side.
  TCVLTypeSet DataTypes;
  TCVLTypeSet SubTypes;
};

const TCVLTypeSet kIntervals = {kTypeYearMonthInterval, kTypeDayTimeInterval};
const TCVLTypeSet kIntegersAndIntervals = kIntegers + kIntervals;

// These six operators take the row-value path and ComparisonRight in CheckBinaryTypes. An operator
// left out here would be handled as arithmetic.
bool IsComparison(TCVLTokenOperator Op) {
  return Op == toEQ || Op == toNE || Op == toGE || Op == toGT || Op == toLE || Op == toLT;
}

// A character or bytes right operand, or a large object of the given kind
// when the right operand is one.
TOperandSets TextRight(const TCVLExprToken& Right, int32_t TextType, int32_t BlobSubType) {
  // The right operand's own type picks the set, so text can stand beside text or beside a large
  // object of the matching kind. Any other type, say an integer, also gets the text set and is
  // left for CheckTypes to judge.
  if (Right.GetDataType() == kTypeBlob) return {{kTypeBlob}, {BlobSubType}};
  return {{TextType}, kStrings};
}

// The left sets of each operator.
TOperandSets LeftSets(TCVLTokenOperator Op) {
  // The range depends on the numeric order of the type constants: whatever lies between
  // kTypeSmallInt and kTypeDayTimeInterval is included. Renumbering the types or inserting one
  // there changes what these operators accept.
  const TCVLTypeSet anyButBoolean =
      TCVLTypeSet{kTypeChar, kTypeBytes, kTypeBlob} + TCVLTypeSet::Range(kTypeSmallInt, kTypeDayTimeInterval);
  switch (Op) {
    case toAND:
    case toOR:
      return {{kTypeBoolean}, kNoSubType};
    case toEQ:
    case toNE:
      // Equality admits every left type here, so the real restriction comes from ComparisonRight.
      return {kAllDataTypes, kAnySubType};
    case toGE:
    case toGT:
    case toLE:
    case toLT:
    case toADD:
      // Boolean is left out, so two Booleans can be tested for equality but neither ordered nor
      // added.
      return {anyButBoolean, kAnySubType};
    case toSUB:
      return {TCVLTypeSet::Range(kTypeSmallInt, kTypeDayTimeInterval), kAnySubType};
    case toMUL:
    case toDIV:
      // Only intervals whose subtype is in kSingleIntervals can be scaled, which keeps out those
      // spanning several fields.
      return {kNumbers + kIntervals, kNoSubType + kSingleIntervals};
    case toMOD:
      // The remainder is narrower than division: of the numbers only the integer types stay, so a
      // Float or Decimal on the left is refused.
      return {kIntegersAndIntervals, kNoSubType + kSingleIntervals};
    default:
      return {kAllDataTypes, kAnySubType};
  }
}

// The right sets of a comparison, given the left operand.
TOperandSets ComparisonRight(const TCVLExprToken& Left, const TCVLExprToken& Right) {
  const int32_t subType = Left.GetSubType();
  switch (Left.GetDataType()) {
    case kTypeChar:
      return TextRight(Right, kTypeChar, kSubTypeCLOB);
    case kTypeBytes:
      return TextRight(Right, kTypeBytes, kSubTypeNone);
    case kTypeBlob:
      if (subType == kSubTypeCLOB) return TextRight(Right, kTypeChar, kSubTypeCLOB);
      return {{kTypeBytes, kTypeBlob}, kStrings};
    case kTypeBoolean:
      // Booleans and integers may be compared in either order; the integer cases below list
      // kTypeBoolean for the same reason. A change to one side needs the other changed too.
      return {TCVLTypeSet{kTypeBoolean} + kIntegers, kNoSubType};
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
      return {TCVLTypeSet{kTypeBoolean} + kNumbers + kIntervals, kNoSubType + kSingleIntervals};
    case kTypeFloat:
    case kTypeDecimal:
      return {kNumbers, kNoSubType};
    case kTypeDate:
    case kTypeTimeStamp:
      return {{kTypeDate, kTypeTimeStamp}, kNoSubType};
    case kTypeTime:
      return {{kTypeTime}, kNoSubType};
    case kTypeYearMonthInterval:
    case kTypeDayTimeInterval:
      // A single-field interval compares with a plain integer or with an interval of the same type
      // and subtype. One with several fields compares only with its exact counterpart.
      if (IsSingleField(subType)) return {kIntegers + TCVLTypeSet{Left.GetDataType()}, {0, subType}};
      return {{Left.GetDataType()}, {subType}};
    default:
      return {};
  }
}

// The right sets of an arithmetic operator, given the left operand. An
// interval multiplied, divided or reduced by an interval has no result
// type, so those operators take only integers beside an interval.
TOperandSets ArithmeticRight(TCVLTokenOperator Op, const TCVLExprToken& Left, const TCVLExprToken& Right) {
  const int32_t leftType = Left.GetDataType();
  // Decides whether a plain integer may be added to or taken from an interval: with one field the
  // integer has an obvious unit, with several it would be ambiguous.
  const bool single = IsSingleField(Left.GetSubType());
  const TOperandSets numbersAndIntervals = {kNumbers + kIntervals, kNoSubType + kSingleIntervals};
  const TOperandSets intervalFactor = {kIntegers, kNoSubType};
  switch (Op) {
    case toADD:
      switch (leftType) {
        case kTypeChar:
          return TextRight(Right, kTypeChar, kSubTypeCLOB);
        case kTypeBytes:
          return TextRight(Right, kTypeBytes, kSubTypeNone);
        case kTypeBlob:
          if (Left.GetSubType() == kSubTypeCLOB) return TextRight(Right, kTypeChar, kSubTypeCLOB);
          return TextRight(Right, kTypeBytes, kSubTypeNone);
        case kTypeSmallInt:
        case kTypeInteger:
        case kTypeBigInt:
          return numbersAndIntervals;
        case kTypeFloat:
        case kTypeDecimal:
          return {kNumbers, kNoSubType};
        case kTypeDate:
        case kTypeTimeStamp:
          // A date or timestamp can be moved by an interval, but two dates cannot be added.
          return {kIntervals, kAllIntervals};
        case kTypeTime:
          // A time of day has no day part, so intervals with a Day field are not offered.
          return {{kTypeDayTimeInterval}, kDayTimeWithoutDay};
        case kTypeYearMonthInterval:
          return {(single ? kIntegers : TCVLTypeSet{}) +
                      TCVLTypeSet{kTypeDate, kTypeTime, kTypeTimeStamp, kTypeYearMonthInterval},
                  kNoSubType + kYearMonth};
        case kTypeDayTimeInterval:
          return {(single ? kIntegers : TCVLTypeSet{}) +
                      TCVLTypeSet{kTypeDate, kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval},
                  kNoSubType + kDayTime};
        default:
          return {};
      }
    case toSUB:
      switch (leftType) {
        case kTypeDate:
          // Subtraction covers both meanings: date minus date, and date minus interval. A date on
          // the left does not take a timestamp on the right, whereas a timestamp takes a date.
          return {{kTypeDate, kTypeYearMonthInterval, kTypeDayTimeInterval}, kNoSubType + kAllIntervals};
        case kTypeTime:
          return {{kTypeTime, kTypeDayTimeInterval}, kNoSubType + kDayTimeWithoutDay};
        case kTypeTimeStamp:
          return {{kTypeDate, kTypeTimeStamp, kTypeYearMonthInterval, kTypeDayTimeInterval},
                  kNoSubType + kAllIntervals};
        case kTypeYearMonthInterval:
          // Taking 3 from a single-field interval is accepted; from an interval with several
          // fields only another year-month interval can be taken.
          return {(single ? kIntegers : TCVLTypeSet{}) + TCVLTypeSet{kTypeYearMonthInterval},
                  kNoSubType + kYearMonth};
        case kTypeDayTimeInterval:
          return {(single ? kIntegers : TCVLTypeSet{}) + TCVLTypeSet{kTypeDayTimeInterval},
                  kNoSubType + kDayTime};
        default:
          // Numbers on the left end here. An integer minus an interval is refused, although a
          // single-field interval minus an integer is accepted.
          return {kNumbers, kNoSubType};
      }
    case toMUL:
      if (IsInterval(leftType)) return intervalFactor;
      // Multiplication works in either order, so 3 times a single-field interval is as valid as
      // the interval times 3. Division below has no such case: an integer divided by an interval
      // is refused.
      if (IsIntegerType(leftType)) return numbersAndIntervals;
      return {kNumbers, kNoSubType};
    case toDIV:
      if (IsInterval(leftType)) return intervalFactor;
      return {kNumbers, kNoSubType};
    case toMOD:
      if (IsInterval(leftType)) return intervalFactor;
      return {kIntegers, kNoSubType};
    default:
      return {};
  }
}

}  // namespace

// Works in a fixed order: row values, dynamic parameters, the left operand, then the right one.
// The right sets are computed from the left operand's type, and parameters must have their type
// before either is tested. DataType and SubType describe the operator's result and matter only to
// toSUBINTERVAL; row values merely pass them on to their members.
void TCVLExprValidater::CheckBinaryTypes(TCVLTokenOperator Operator, int32_t DataType, int32_t SubType,
                                         TCVLExprToken* LeftToken, TCVLExprToken* RightToken) {
  switch (Operator) {
    case toAND:
    case toOR:
    case toADD:
    case toSUB:
    case toMUL:
    case toDIV:
    case toMOD:
      CheckNotRowValue(LeftToken);
      CheckNotRowValue(RightToken);
      break;
    default:
      // When the operands are rows, the call has already checked them member by member through
      // this same method. The row tokens themselves must not go on to the type sets below, hence
      // the return.
      if (IsComparison(Operator) &&
          CheckBinaryRowValueTypes(Operator, DataType, SubType, LeftToken, RightToken))
        return;
      break;
  }
  // Has to come before the type checks, since a parameter takes its type from the other operand
  // here. For toMOD and toSUBINTERVAL nothing is inferred, so parameters there keep the type they
  // came with.
  if (Operator != toMOD && Operator != toSUBINTERVAL) CheckBinaryParamTypes(LeftToken, RightToken);

  if (Operator == toSUBINTERVAL) {
    // A date or time difference turned into an interval of the operator's
    // own type: a Day field needs a date on both sides.
    const bool needsDate = DataType == kTypeYearMonthInterval || HasDayField(SubType);
    // For a result with a Day field a Time on the left is refused, as it has no date to count days
    // from. For an hours-only result a Time is accepted.
    CheckTypes(LeftToken,
               needsDate ? TCVLTypeSet{kTypeDate, kTypeTimeStamp}
                         : TCVLTypeSet{kTypeDate, kTypeTime, kTypeTimeStamp},
               kNoSubType);
    // The left type is now one of three, so the default branch is the timestamp. Date pairs only
    // with date and time only with time, while a timestamp also takes a date, and a time when no
    // date is needed.
    switch (LeftToken->GetDataType()) {
      case kTypeDate:
        CheckTypes(RightToken, {kTypeDate}, kNoSubType);
        break;
      case kTypeTime:
        CheckTypes(RightToken, {kTypeTime}, kNoSubType);
        break;
      default:
        CheckTypes(RightToken,
                   needsDate ? TCVLTypeSet{kTypeDate, kTypeTimeStamp}
                             : TCVLTypeSet{kTypeDate, kTypeTime, kTypeTimeStamp},
                   kNoSubType);
        break;
    }
    return;
  }

  // The left operand is tested first because the right sets are looked up by its type.
  const TOperandSets left = LeftSets(Operator);
  CheckTypes(LeftToken, left.DataTypes, left.SubTypes);
  TOperandSets right;
  if (Operator == toAND || Operator == toOR)
    right = {{kTypeBoolean}, kNoSubType};
  else if (IsComparison(Operator))
    right = ComparisonRight(*LeftToken, *RightToken);
  else
    right = ArithmeticRight(Operator, *LeftToken, *RightToken);
  CheckTypes(RightToken, right.DataTypes, right.SubTypes);
}

// Returns false when neither side is a row, which tells the caller to go on with the ordinary
// checks, and true once all member pairs have been checked. A row beside a single value is an
// error, reported at the side that is not a row.
bool TCVLExprValidater::CheckBinaryRowValueTypes(TCVLTokenOperator Operator, int32_t DataType,
                                                 int32_t SubType, TCVLExprToken* LeftToken,
                                                 TCVLExprToken* RightToken) {
  const bool leftRow = RowValueTokenType(LeftToken);
  const bool rightRow = RowValueTokenType(RightToken);
  if (!leftRow && !rightRow) return false;
  if (!leftRow) ExpectedExpression(LeftToken, u"row value");
  if (!rightRow) ExpectedExpression(RightToken, u"row value");
  TCVLExprToken* leftMembers = GetArgumentsToken(LeftToken);
  TCVLExprToken* rightMembers = GetArgumentsToken(RightToken);
  // Counts must agree before the loop, which uses the left count to index both lists: (a, b) = (1,
  // 2, 3) is refused as 2 against 3.
  const int32_t count = GetNumArguments(LeftToken);
  if (count != GetNumArguments(RightToken) || leftMembers == nullptr || rightMembers == nullptr)
    InvalidToken(rightMembers != nullptr ? rightMembers : RightToken,
                 u"invalid number of row value members specified");
  for (int32_t i = 0; i < count; ++i) {
    TCVLExprToken* l = ArgumentOf(leftMembers, i);
    TCVLExprToken* r = ArgumentOf(rightMembers, i);
    // For (a, b) = (1, 2) this checks a with 1, then b with 2. A member that is itself a row comes
    // back to this method through CheckBinaryTypes.
    if (l != nullptr && r != nullptr) CheckBinaryTypes(Operator, DataType, SubType, l, r);
  }
  return true;
}

// Each parameter is typed from the operand across from it, so with parameters on both sides there
// is nothing to infer from and the expression is refused.
void TCVLExprValidater::CheckBinaryParamTypes(TCVLExprToken* LeftToken, TCVLExprToken* RightToken) {
  const bool leftParam = LeftToken->GetTokenType() == ttDYNPARAMREF;
  const bool rightParam = RightToken->GetTokenType() == ttDYNPARAMREF;
  if (leftParam && rightParam) InvalidToken(LeftToken, u"dynamic parameter type cannot be inferred");
  if (leftParam) AssignParamType(LeftToken, *RightToken);
  if (rightParam) AssignParamType(RightToken, *LeftToken);
}

}  // namespace cvl
