// The validators of the functions that queries bring: the aggregates and
// EXISTS. Each validates its argument, checks its type and gives the call
// its result type.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvltype.h"

namespace cvl {

using analysis::ArgumentOf;

void TCVLExprValidater::ValidateAggregate(TCVLExprToken* Token) {
  TCVLExprToken* argument = ArgumentOf(Token, analysis::kFunctionArgumentSlot);
  if (argument == nullptr) ExpectedExpression(Token, u"expression");
  ValidateNextToken(argument);
  CheckNotRowValue(argument);
  CheckNotArrayReference(argument);
  switch (Token->GetTokenOperator()) {
    case toSUM:
    case toRUNSUM:
      if (FAveragePart && Token->GetTokenOperator() == toSUM)
        CheckNumericDateTimeIntervalTypes(argument);
      else
        CheckNumericIntervalTypes(argument);
      // A sum needs room: SmallInt sums are Integer, Integer sums BigInt.
      // An average's sum of dates, times or timestamps adds their encoded
      // counts (day numbers, milliseconds), which no such type holds.
      if (argument->GetDataType() == kTypeSmallInt) {
        Token->SetDataType(kTypeInteger);
      } else if (argument->GetDataType() == kTypeDate || argument->GetDataType() == kTypeTime ||
                 argument->GetDataType() == kTypeTimeStamp) {
        Token->SetDataType(kTypeBigInt);
      } else if (argument->GetDataType() == kTypeInteger) {
        Token->SetDataType(kTypeBigInt);
      } else {
        Token->AssignType(*argument);
      }
      break;
    case toSUMSQUARE:
      Token->SetDataType(kTypeFloat);
      break;
    case toAVG:
      CheckNumericDateTimeIntervalTypes(argument);
      Token->AssignType(*argument);
      break;
    case toMIN:
    case toMAX:
      CheckNonBlobTypes(argument);
      Token->AssignType(*argument);
      break;
    case toSTDDEV:
      CheckNumericIntervalTypes(argument);
      Token->SetDataType(kTypeFloat);
      break;
    case toCOUNT:
      Token->SetDataType(kTypeInteger);
      break;
    case toLIST:
      CheckStringTypes(argument);
      if (TCVLExprToken* separator = ArgumentOf(Token, analysis::kListSeparatorSlot)) {
        ValidateNextToken(separator);
        CheckStringTypes(separator);
      }
      Token->SetDataType(kTypeBlob);
      Token->SetSubType(kSubTypeCLOB);
      break;
    default:
      break;
  }
}

void TCVLExprValidater::ValidateEXISTS(TCVLExprToken* Token) {
  TCVLExprToken* query = ArgumentOf(Token, analysis::kFunctionArgumentSlot);
  if (query == nullptr) ExpectedTokenTypes(Token, {ttQUERY});
  ValidateNextToken(query);
  CheckNotRowValue(query);
  CheckNotArrayReference(query);
  CheckTokenType(query, {ttQUERY});
  Token->SetDataType(kTypeBoolean);
  TransformBooleanExpr(Token);
}

}  // namespace cvl
