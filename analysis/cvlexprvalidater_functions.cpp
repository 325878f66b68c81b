// The validators of the built-in functions: the shared argument steps, the
// mathematical functions, the EXTRACT fields, the functions on cursors,
// statements, arrays and the session, and calls of stored functions. The
// string functions are in cvlexprvalidater_functions_text.cpp, the
// conditional functions and CAST in cvlexprvalidater_functions_cond.cpp.
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using analysis::ArgumentOf;

// ---- Shared steps ----

TCVLExprToken* TCVLExprValidater::ValidateArgument(TCVLExprToken* Call, int32_t Index) {
  TCVLExprToken* argument = ArgumentOf(Call, Index);
  if (argument == nullptr) ExpectedExpression(Call, u"expression");
  ValidateNextToken(argument);
  CheckNotRowValue(argument);
  CheckNotArrayReference(argument);
  return argument;
}

TCVLExprToken* TCVLExprValidater::ValidateOptionalArgument(TCVLExprToken* Call, int32_t Index) {
  return ArgumentOf(Call, Index) != nullptr ? ValidateArgument(Call, Index) : nullptr;
}

void TCVLExprValidater::PlaceholderAs(TCVLExprToken* Argument, int32_t DataType) {
  if (Argument == nullptr || Argument->GetTokenType() != ttDYNPARAMREF) return;
  TCVLExprToken type;
  type.SetDataType(DataType);
  AssignParamType(Argument, type);
}

void TCVLExprValidater::CheckStringArgument(TCVLExprToken* Argument) {
  PlaceholderAs(Argument, kTypeChar);
  CheckStringTypes(Argument);
}

void TCVLExprValidater::CheckCountArgument(TCVLExprToken* Argument) {
  PlaceholderAs(Argument, kTypeInteger);
  CheckIntegerTypes(Argument);
}

// ---- Mathematical functions ----

void TCVLExprValidater::ValidateMathFunction(TCVLExprToken* Token) {
  const auto number = [this, Token](int32_t Index) {
    TCVLExprToken* argument = ValidateArgument(Token, Index);
    PlaceholderAs(argument, kTypeFloat);
    CheckNumericTypes(argument);
    return argument;
  };
  switch (Token->GetTokenOperator()) {
    case toATAN2:
    case toPOWER:
      number(analysis::kFirstValueSlot);
      number(analysis::kSecondValueSlot);
      Token->SetDataType(kTypeFloat);
      break;
    case toCEILING:
    case toFLOOR:
    case toSIGN:
      number(kCallValue);
      Token->SetDataType(kTypeInteger);
      break;
    case toABS: {
      TCVLExprToken* argument = ValidateArgument(Token, kCallValue);
      PlaceholderAs(argument, kTypeFloat);
      CheckNumericIntervalTypes(argument);
      Token->AssignType(*argument);
      break;
    }
    case toROUND:
    case toTRUNCATE: {
      TCVLExprToken* value = number(analysis::kFirstValueSlot);
      if (TCVLExprToken* places = ValidateOptionalArgument(Token, analysis::kSecondValueSlot))
        CheckCountArgument(places);
      Token->AssignType(*value);
      break;
    }
    case toPI:
      Token->SetDataType(kTypeFloat);
      break;
    case toRAND:
      // With an upper bound the result is a whole number below it.
      if (TCVLExprToken* bound = ValidateOptionalArgument(Token, kCallValue)) {
        CheckCountArgument(bound);
        Token->AssignType(*bound);
      } else {
        Token->SetDataType(kTypeFloat);
      }
      break;
    default:  // ACOS, ASIN, ATAN, COS, COT, DEGREES, EXP, LOG, LOG10, RADIANS, SIN, SQRT, TAN
      number(kCallValue);
      Token->SetDataType(kTypeFloat);
      break;
  }
}

// ---- EXTRACT ----

void TCVLExprValidater::ValidateEXTRACT(TCVLExprToken* Token) {
  // The data types and subtypes each field may be taken from: a date or
  // time that has the field, or an interval that contains it.
  TCVLTypeSet dataTypes;
  TCVLTypeSet subTypes;
  switch (Token->GetTokenOperator()) {
    case toEXTRACTYEAR:
      dataTypes = {kTypeDate, kTypeTimeStamp, kTypeYearMonthInterval};
      subTypes = {0, 4, 6};
      break;
    case toEXTRACTMONTH:
      dataTypes = {kTypeDate, kTypeTimeStamp, kTypeYearMonthInterval};
      subTypes = {0, 2, 6};
      break;
    case toEXTRACTDAY:
      dataTypes = {kTypeDate, kTypeTimeStamp, kTypeDayTimeInterval};
      subTypes = {0, 128, 192, 224, 240, 248};
      break;
    case toEXTRACTHOUR:
      dataTypes = {kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval};
      subTypes = {0, 64, 96, 112, 120, 192, 224, 240, 248};
      break;
    case toEXTRACTMINUTE:
      dataTypes = {kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval};
      subTypes = {0, 32, 48, 56, 96, 112, 120, 224, 240, 248};
      break;
    case toEXTRACTSECOND:
      dataTypes = {kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval};
      subTypes = {0, 16, 24, 48, 56, 112, 120, 240, 248};
      break;
    case toEXTRACTMSECOND:
      dataTypes = {kTypeTime, kTypeTimeStamp, kTypeDayTimeInterval};
      subTypes = {0, 8, 24, 56, 120, 248};
      break;
    default:  // WEEK, DAYOFWEEK, DAYOFYEAR
      dataTypes = {kTypeDate, kTypeTimeStamp};
      subTypes = {0};
      break;
  }
  TCVLExprToken* argument = ValidateArgument(Token, kCallValue);
  PlaceholderAs(argument, kTypeTimeStamp);
  CheckTypes(argument, dataTypes, subTypes);
  Token->SetDataType(kTypeInteger);
}

// ---- Cursors, statements, arrays and the session ----

void TCVLExprValidater::ValidateSessionFunction(TCVLExprToken* Token) {
  const auto reference = [this, Token](TCVLTokenType Kind) {
    TCVLExprToken* argument = ArgumentOf(Token, kCallValue);
    if (argument == nullptr) ExpectedTokenTypes(Token, {Kind});
    ValidateNextToken(argument);
    CheckTokenType(argument, {Kind});
  };
  switch (Token->GetTokenOperator()) {
    case toBOF:
    case toEOF:
    case toROWCOUNT:
    case toSENSITIVE:
    case toCOLCOUNT:
      reference(ttCURSORREF);
      break;
    case toCOLNAME:
      reference(ttCURSORREF);
      CheckIntegerTypes(ValidateArgument(Token, kColumnNameIndex));
      break;
    case toROWSAFFECTED:
    case toSTMTRESULT:
      reference(ttSTATEMENTREF);
      break;
    case toCARDINALITY:
      reference(ttARRAYREF);
      Token->SetDataType(kTypeInteger);
      break;
    case toINTRANS:
      if (TCVLExprToken* database = ValidateOptionalArgument(Token, kCallValue)) CheckStringTypes(database);
      break;
    default:  // ABORTED, LOADINGUPDATES
      TransformBooleanExpr(Token);
      break;
  }
}

// ---- Stored functions ----

void TCVLExprValidater::ValidateUDF(TCVLExprToken* Token) {
  // A call inside the body of the function it calls is typed from the
  // routine's own declaration, without a catalog read.
  TCVLExprToken* routine = GetParentRoutineToken(Token);
  const bool recursive = routine != nullptr && routine->GetTokenType() == ttFUNCTION &&
                         SameString(routine->GetName(), Token->GetName());
  if (recursive) {
    if (const TCVLExprToken* type = ArgumentOf(ArgumentOf(routine, kRoutineReturns), 0))
      Token->AssignType(*type);
    Token->SetPosition(0);
  } else {
    Expr().BeginReadTokenCatalog(Token);
    BindReference(Token, ttFUNCREF);
  }
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) ValidateArgument(Token, i);
  CheckCallArguments(Token, recursive ? routine : nullptr,
                     [&](int32_t Index) { return Expr().GetFunctionParamToken(Token->GetName(), Index); });
  TransformBooleanExpr(Token);
}

}  // namespace cvl
