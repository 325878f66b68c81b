// The validators of the conditional functions (CASE with its lists of
// conditions and results, IF, IFNULL, NULLIF, COALESCE) and of CAST with
// its formatting texts.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvltype.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using analysis::ArgumentOf;

// Works out the result types of the conditional functions and of CAST. Arguments are validated
// first, since the typing steps that follow read their types; the alternatives of a conditional
// are then brought to a common type, while CAST takes the type it names. A CASE is spread over
// three operators: toICASE validates its two lists as ordinary arguments, toCASEOPTION checks the
// conditions, and toCASERESULT settles the type that toICASE then copies.
void TCVLExprValidater::ValidateConditionalFunction(TCVLExprToken* Token) {
  const auto validateAll = [this, Token] {
    for (int32_t i = 0; i < Token->GetNumArguments(); ++i) ValidateArgument(Token, i);
  };
  switch (Token->GetTokenOperator()) {
    case toIIF: {
      TCVLExprToken* condition = ValidateArgument(Token, kIfCondition);
      // Gives a bare placeholder the Boolean type before the check; PlaceholderAs leaves other
      // arguments alone.
      PlaceholderAs(condition, kTypeBoolean);
      CheckBooleanTypes(condition);
      ValidateArgument(Token, kIfThen);
      ValidateArgument(Token, kIfElse);
      // Starting at kIfThen keeps the Boolean condition out of the common type of the two results.
      ValidateMultipleExpressions(kIfThen, Token);
      TransformBooleanExpr(Token);
      break;
    }
    case toIFNULL:
      // The first argument shares the slot of the IF condition but gets no Boolean check, and it
      // stays out of the common type.
      for (const int32_t slot : {kIfCondition, kIfThen, kIfElse}) ValidateArgument(Token, slot);
      ValidateMultipleExpressions(kIfThen, Token);
      TransformBooleanExpr(Token);
      break;
    case toNULLIF: {
      ValidateArgument(Token, analysis::kFirstValueSlot);
      // A row value as the second value fails in the common typing.
      TCVLExprToken* second = ArgumentOf(Token, analysis::kSecondValueSlot);
      if (second == nullptr) ExpectedExpression(Token, u"expression");
      // These are the steps of ValidateArgument without CheckNotRowValue, which would otherwise
      // reject a row value earlier.
      ValidateNextToken(second);
      CheckNotArrayReference(second);
      ValidateMultipleExpressions(0, Token);
      break;
    }
    case toCOALESCE:
      if (Token->GetNumArguments() == 1)
        InvalidToken(Token, u"the COALESCE function must contain more than one argument");
      validateAll();
      ValidateMultipleExpressions(0, Token);
      TransformBooleanExpr(Token);
      break;
    case toICASE:
      ValidateArgument(Token, kCaseOptions);
      // The result list must be validated before its type is copied, which ValidateArgument does
      // by returning the validated token.
      Token->AssignType(*ValidateArgument(Token, kCaseResults));
      TransformBooleanExpr(Token);
      break;
    case toCASEOPTION:
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
        TCVLExprToken* condition = ValidateArgument(Token, i);
        PlaceholderAs(condition, kTypeBoolean);
        CheckBooleanTypes(condition);
      }
      break;
    case toCASERESULT:
      validateAll();
      ValidateMultipleExpressions(0, Token);
      break;
    default:
      break;
  }
}

// ---- CAST ----

void TCVLExprValidater::CheckFormatArgument(TCVLExprToken* Argument) {
  // Only a constant is accepted, so a placeholder cannot supply a format.
  CheckTokenType(Argument, {ttCONST});
  CheckStringTypes(Argument);
}

void TCVLExprValidater::ValidateCAST(TCVLExprToken* Token) {
  TCVLExprToken* value = ValidateArgument(Token, kCastValue);
  TCVLExprToken* type = ArgumentOf(Token, kCastType);
  if (type == nullptr) ExpectedExpression(Token, u"data type");
  ValidateDataType(type);
  // Must precede the branches below, which both read the target type from Token.
  Token->AssignType(*type);
  // A NULL constant skips the cast check, as it has no type of its own to convert.
  if (value->GetTokenType() == ttDYNPARAMREF)
    AssignParamType(value, *Token);  // a placeholder takes the target's type
  else if (!value->GetNullConstant())
    CheckCastTypes(value, Token);

  if (TCVLExprToken* dateFormat = ArgumentOf(Token, kCastDateFormat)) CheckFormatArgument(dateFormat);
  if (TCVLExprToken* timeFormat = ArgumentOf(Token, kCastTimeFormat)) {
    CheckFormatArgument(timeFormat);
    // The AM and PM texts hang below the time format token, so they are looked at only when that
    // format is given.
    for (const int32_t slot : {analysis::kTimeFormatAmSlot, analysis::kTimeFormatPmSlot})
      if (TCVLExprToken* literal = ArgumentOf(timeFormat, slot)) CheckFormatArgument(literal);
  }
  if (TCVLExprToken* decimalChar = ArgumentOf(Token, kCastDecimalChar)) {
    CheckFormatArgument(decimalChar);
    // CheckFormatArgument tests kind and type but not content, so an empty text needs its own
    // test.
    if (decimalChar->GetTokenConstant().empty())
      InvalidToken(decimalChar, u"the decimal character cannot be empty");
  }
  if (TCVLExprToken* literals = ArgumentOf(Token, kCastBooleanLiterals)) {
    // Each text is optional on its own, so a cast may carry just one of them.
    for (const int32_t slot : {kBooleanTrueText, kBooleanFalseText})
      if (TCVLExprToken* literal = ArgumentOf(literals, slot)) CheckFormatArgument(literal);
  }
}

}  // namespace cvl
