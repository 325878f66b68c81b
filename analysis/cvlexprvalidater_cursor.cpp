// The validators of dynamic SQL and cursor statements: EXECUTE IMMEDIATE,
// PREPARE, EXECUTE, OPEN, the statements on one reference, FETCH and the
// cursor forms of INSERT and UPDATE. Their SQL is text, checked as a
// string here and compiled when it runs.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// FETCH orientations that carry a row count.
constexpr int32_t kFetchAbsolute = 5;
constexpr int32_t kFetchRelative = 6;

}  // namespace

void TCVLExprValidater::ValidateEXECUTEIMMEDIATE(TCVLExprToken* Control) {
  if (TCVLExprToken* text = ArgumentOf(Control, kExecuteStatement)) {
    ValidateNextToken(text);
    CheckStringTypes(text);
  }
  const TCVLExprToken* arguments = ArgumentOf(Control, kExecuteUsing);
  for (int32_t i = 0; arguments != nullptr && i < arguments->GetNumArguments(); ++i)
    ValidateNextToken(arguments->GetArgumentTokens(i));
}

void TCVLExprValidater::ValidatePREPARE(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kPrepareStatement));
  if (TCVLExprToken* text = ArgumentOf(Control, kPrepareText)) {
    ValidateNextToken(text);
    CheckStringTypes(text);
  }
}

void TCVLExprValidater::ValidateReference(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kCursorRef));
}

void TCVLExprValidater::ValidateEXECUTE(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kCursorRef));
  const TCVLExprToken* arguments = ArgumentOf(Control, kOpenUsing);
  for (int32_t i = 0; arguments != nullptr && i < arguments->GetNumArguments(); ++i)
    ValidateNextToken(arguments->GetArgumentTokens(i));
}

// The INTO pairs are built by position from the column list and the INTO
// list, so a pair may lack either side.
void TCVLExprValidater::ValidateFETCH(TCVLExprToken* Control) {
  const TCVLExprToken* orientation = ArgumentOf(Control, kFetchOrientation);
  if (orientation != nullptr &&
      (orientation->GetTokenID() == kFetchAbsolute || orientation->GetTokenID() == kFetchRelative)) {
    if (TCVLExprToken* count = ArgumentOf(orientation, kOrientationPosition)) {
      ValidateNextToken(count);
      CheckIntegerTypes(count);
    }
  }
  ValidateNextToken(ArgumentOf(Control, kFetchCursor));
  const TCVLExprToken* pairs = ArgumentOf(Control, kFetchInto);
  for (int32_t i = 0; pairs != nullptr && i < pairs->GetNumArguments(); ++i) {
    TCVLExprToken* pair = pairs->GetArgumentTokens(i);
    if (pair == nullptr) continue;
    TCVLExprToken* column = pair->GetLeftToken();
    TCVLExprToken* target = pair->GetRightToken();
    if (column != nullptr) {
      ValidateNextToken(column);
      CheckStringTypes(column);
    }
    if (target == nullptr)
      InvalidToken(column != nullptr ? column : pair,
                   u"the number of FETCH target variables does not match the number of columns");
    ValidateNextToken(target);
    ValidateTarget(target, column);
  }
}

void TCVLExprValidater::ValidateINSERTCURSOR(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kCursorRef));
  const TCVLExprToken* pairs = ArgumentOf(Control, kCursorPairs);
  for (int32_t i = 0; pairs != nullptr && i < pairs->GetNumArguments(); ++i) {
    TCVLExprToken* pair = pairs->GetArgumentTokens(i);
    if (pair == nullptr) continue;
    TCVLExprToken* column = pair->GetLeftToken();
    TCVLExprToken* value = pair->GetRightToken();
    if (column != nullptr) {
      ValidateNextToken(column);
      CheckStringTypes(column);
    }
    if (value == nullptr)
      InvalidToken(column != nullptr ? column : pair, u"the number of INSERT values does not match the number of columns");
    ValidateNextToken(value);
  }
}

void TCVLExprValidater::ValidateUPDATECURSOR(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kCursorRef));
  const TCVLExprToken* pairs = ArgumentOf(Control, kCursorPairs);
  for (int32_t i = 0; pairs != nullptr && i < pairs->GetNumArguments(); ++i) {
    TCVLExprToken* pair = pairs->GetArgumentTokens(i);
    if (pair == nullptr) continue;
    if (TCVLExprToken* column = pair->GetLeftToken()) {
      ValidateNextToken(column);
      CheckStringTypes(column);
    }
    ValidateNextToken(pair->GetRightToken());
  }
}

}  // namespace cvl
