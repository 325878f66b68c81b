// The validators of the flow statements of a routine: IF and CASE, the
// three loops, the jumps ITERATE, LEAVE and RETRY, and RETURN.
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"

namespace cvl {

using analysis::ArgumentOf;

void TCVLExprValidater::ValidateCondition(TCVLExprToken* Condition) {
  if (Condition == nullptr) return;
  ValidateNextToken(Condition);
  CheckBooleanTypes(Condition);
}

// A CASE with an operand arrives with each WHEN turned into a comparison,
// so both statements are lists of conditions (null for ELSE) and branches.
void TCVLExprValidater::ValidateIF(TCVLExprToken* Control) {
  const TCVLExprToken* conditions = ArgumentOf(Control, kBranchConditions);
  for (int32_t i = 0; conditions != nullptr && i < conditions->GetNumArguments(); ++i)
    ValidateCondition(conditions->GetArgumentTokens(i));
  const TCVLExprToken* bodies = ArgumentOf(Control, kBranchBodies);
  for (int32_t i = 0; bodies != nullptr && i < bodies->GetNumArguments(); ++i)
    if (TCVLExprToken* body = bodies->GetArgumentTokens(i)) ValidateBlock(body);
}

void TCVLExprValidater::ValidateLOOP(TCVLExprToken* Control) {
  if (TCVLExprToken* body = ArgumentOf(Control, kLoopBody)) ValidateBlock(body);
}

void TCVLExprValidater::ValidateREPEAT(TCVLExprToken* Control) {
  if (TCVLExprToken* body = ArgumentOf(Control, kRepeatBody)) ValidateBlock(body);
  ValidateCondition(ArgumentOf(Control, kRepeatCondition));
}

void TCVLExprValidater::ValidateWHILE(TCVLExprToken* Control) {
  ValidateCondition(ArgumentOf(Control, kWhileCondition));
  if (TCVLExprToken* body = ArgumentOf(Control, kWhileBody)) ValidateBlock(body);
}

void TCVLExprValidater::ValidateJump(TCVLExprToken* Control) {
  SetJumpSourceToken(Control);
}

void TCVLExprValidater::ValidateRETURN(TCVLExprToken* Control) {
  ValidateNextToken(ArgumentOf(Control, kReturnValue));
}

}  // namespace cvl
