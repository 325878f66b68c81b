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
  ValidateTyped(ArgumentOf(Control, kExecuteStatement), &TCVLExprValidater::CheckStringTypes);
  const TCVLExprToken* arguments = ArgumentOf(Control, kExecuteUsing);
  for (int32_t i = 0; arguments != nullptr && i < arguments->GetNumArguments(); ++i)
    ValidateNextToken(arguments->GetArgumentTokens(i));
}

void TCVLExprValidater::ValidatePREPARE(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kPrepareStatement));
  ValidateTyped(ArgumentOf(Control, kPrepareText), &TCVLExprValidater::CheckStringTypes);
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

// A pair's column name, when given, is a string; the other side must be
// there unless Missing is empty. The other side, not yet validated.
TCVLExprToken* TCVLExprValidater::ValidatePair(TCVLExprToken* Pair, std::u16string_view Missing) {
  TCVLExprToken* column = Pair->GetLeftToken();
  ValidateTyped(column, &TCVLExprValidater::CheckStringTypes);
  TCVLExprToken* other = Pair->GetRightToken();
  if (other == nullptr && !Missing.empty())
    InvalidToken(column != nullptr ? column : Pair, std::u16string(Missing));
  return other;
}

// The INTO pairs are built by position from the column list and the INTO
// list, so a pair may lack either side.
void TCVLExprValidater::ValidateFETCH(TCVLExprToken* Control) {
  const TCVLExprToken* orientation = ArgumentOf(Control, kFetchOrientation);
  if (orientation != nullptr &&
      (orientation->GetTokenID() == kFetchAbsolute || orientation->GetTokenID() == kFetchRelative))
    ValidateTyped(ArgumentOf(orientation, kOrientationPosition), &TCVLExprValidater::CheckIntegerTypes);
  ValidateNextToken(ArgumentOf(Control, kFetchCursor));
  const TCVLExprToken* pairs = ArgumentOf(Control, kFetchInto);
  for (int32_t i = 0; pairs != nullptr && i < pairs->GetNumArguments(); ++i) {
    TCVLExprToken* pair = pairs->GetArgumentTokens(i);
    if (pair == nullptr) continue;
    TCVLExprToken* target =
        ValidatePair(pair, u"the number of FETCH target variables does not match the number of columns");
    ValidateNextToken(target);
    ValidateTarget(target, pair->GetLeftToken());
  }
}

void TCVLExprValidater::ValidateINSERTCURSOR(TCVLExprToken* Control) {
  ValidateCursorPairs(Control, u"the number of INSERT values does not match the number of columns");
}

void TCVLExprValidater::ValidateUPDATECURSOR(TCVLExprToken* Control) {
  ValidateCursorPairs(Control, {});
}

void TCVLExprValidater::ValidateCursorPairs(TCVLExprToken* Control, std::u16string_view Missing) {
  ValidateNextToken(ArgumentOf(Control, kCursorRef));
  const TCVLExprToken* pairs = ArgumentOf(Control, kCursorPairs);
  for (int32_t i = 0; pairs != nullptr && i < pairs->GetNumArguments(); ++i)
    if (TCVLExprToken* pair = pairs->GetArgumentTokens(i)) ValidateNextToken(ValidatePair(pair, Missing));
}

}  // namespace cvl
