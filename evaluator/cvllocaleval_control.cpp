// The control statements of the procedural language: IF and CASE, the three
// loops, ABORT, SET, the transaction statements of the current database,
// and the messages a routine sends to its caller.
#include <string>
#include <vector>

#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlevaltokens.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using evaluator::ArgumentOf;

namespace {

/// SET STATEMENT CACHE and SET PROCEDURE CACHE (the statement's TokenID).
constexpr int32_t kStatementCacheKind = 2;
// EvaluateSETCACHE compares the statement's TokenID with these two numbers; with another number
// neither cache size changes.
constexpr int32_t kProcedureCacheKind = 8;

/// Whether a condition's current value is True (NULL and a condition not
/// evaluated yet are not).
bool IsTrue(const TCVLExprToken* Condition) {
  // The value is read from the condition's own token, where evaluation left it. Testing it
  // evaluates nothing, so callers decide when the condition is computed afresh.
  const TCVLValue* value = Condition->GetValue();
  return value != nullptr && !value->GetNull() && value->GetAsBoolean();
}

// Tells ITERATE from the other jumps. The token type is compared as well as the operator, so a
// token of another type with the same operator does not match.
bool Is(const TCVLExprToken* Token, TCVLTokenOperator Op) {
  return Token->GetTokenType() == ttCONTROL && Token->GetTokenOperator() == Op;
}

}  // namespace

// ---- Branches and loops -------------------------------------------------------------------------

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateIF(TCVLExprToken* Token) {
  // Conditions and bodies are parallel lists: condition i guards body i. A missing condition marks
  // a branch that runs unconditionally, as ELSE does. With conditions NULL, False and none, the
  // first two are passed over and the third body runs.
  const TCVLExprToken* conditions = ArgumentOf(Token, kBranchConditions);
  const TCVLExprToken* bodies = ArgumentOf(Token, kBranchBodies);
  for (int32_t i = 0; conditions != nullptr && i < conditions->GetNumArguments(); ++i) {
    TCVLExprToken* condition = conditions->GetArgumentTokens(i);
    if (condition != nullptr) {
      EvaluateExpression(condition);
      // Tested before the result is used: once execution is stopped, the condition's value must
      // not pick a branch.
      if (Stopped()) return nullptr;
      if (!IsTrue(condition)) continue;
    }
    // The body's result is handed up unchanged, so a LEAVE or ITERATE inside a branch reaches the
    // loop it is meant for. Later conditions are not evaluated.
    return EvaluateBlock(ArgumentOf(bodies, i));
  }
  return nullptr;
}

// After ITERATE a WHILE or REPEAT tests the value its condition had at the
// last test instead of evaluating it again.
TCVLExprToken* TCVLLocalExprEvaluator::EvaluateWHILE(TCVLExprToken* Token) {
  TCVLExprToken* condition = ArgumentOf(Token, kWhileCondition);
  TCVLExprToken* body = ArgumentOf(Token, kWhileBody);
  if (condition == nullptr) return nullptr;
  // Evaluated once before the loop, so a condition that is False or NULL at the start means the
  // body does not run at all.
  EvaluateExpression(condition);
  if (Stopped()) return nullptr;
  while (IsTrue(condition)) {
    TCVLExprToken* jump = EvaluateBlock(body);
    if (Stopped()) return nullptr;
    if (jump != nullptr) {
      // A jump's source token is the statement it refers to. One aimed at another statement goes
      // up to the enclosing block; one aimed here ends here, with null returned unless it is an
      // ITERATE.
      if (jump->GetSourceToken() != Token) return jump;
      if (!Is(jump, toITERATE)) return nullptr;
      continue;
    }
    EvaluateExpression(condition);
    if (Stopped()) return nullptr;
  }
  return nullptr;
}

// The body runs before the test, and the loop ends when the condition becomes True. A NULL
// condition therefore keeps this loop going, whereas it ends a WHILE. Without a condition token
// the body does not run.
TCVLExprToken* TCVLLocalExprEvaluator::EvaluateREPEAT(TCVLExprToken* Token) {
  TCVLExprToken* body = ArgumentOf(Token, kRepeatBody);
  TCVLExprToken* condition = ArgumentOf(Token, kRepeatCondition);
  if (condition == nullptr) return nullptr;
  for (;;) {
    TCVLExprToken* jump = EvaluateBlock(body);
    if (Stopped()) return nullptr;
    if (jump != nullptr) {
      if (jump->GetSourceToken() != Token) return jump;
      if (!Is(jump, toITERATE)) return nullptr;
    } else {
      EvaluateExpression(condition);
      if (Stopped()) return nullptr;
    }
    if (IsTrue(condition)) return nullptr;
  }
}

// Has no condition: it ends through a jump other than its own ITERATE, through Stopped or through
// an error. Checking Stopped after the body is what lets an otherwise endless loop be broken off.
TCVLExprToken* TCVLLocalExprEvaluator::EvaluateLOOP(TCVLExprToken* Token) {
  TCVLExprToken* body = ArgumentOf(Token, kLoopBody);
  for (;;) {
    TCVLExprToken* jump = EvaluateBlock(body);
    if (Stopped()) return nullptr;
    if (jump == nullptr) continue;
    if (jump->GetSourceToken() != Token) return jump;
    if (!Is(jump, toITERATE)) return nullptr;
  }
}

// ---- Plain statements ----------------------------------------------------------------------------

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateABORT(TCVLExprToken* /*Token*/) {
  // Signals through the context's flag and not through a jump token, so that no loop can mistake
  // it for a jump of its own.
  Context().SetAborted(true);
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateSET(TCVLExprToken* Token) {
  // Pairs are handled from first to last, and each is stored before the next is evaluated, so a
  // later source is computed after the earlier assignments. A pair lacking either side is skipped.
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
    const TCVLExprToken* assignment = Token->GetArgumentTokens(i);
    if (assignment == nullptr) continue;
    TCVLExprToken* target = assignment->GetLeftToken();
    TCVLExprToken* source = assignment->GetRightToken();
    if (target == nullptr || source == nullptr) continue;
    EvaluateNextToken(target);
    EvaluateNextToken(source);
    GetTokenValue(target)->Assign(*source->GetValue());
  }
  return nullptr;
}

// ---- Transactions -----------------------------------------------------------------------------

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateSTARTTRANS(TCVLExprToken* Token) {
  std::vector<std::u16string> tables;
  if (TCVLExprToken* list = ArgumentOf(Token, kStartTables))
    for (int32_t i = 0; i < list->GetNumArguments(); ++i) tables.push_back(ArgumentText(list, i));
  // Stays -1 when the statement has no timeout or its value is NULL; a timeout of 5 is passed on
  // as 5. Without a table list the vector is passed empty.
  int32_t timeout = -1;
  if (TCVLExprToken* wait = ArgumentOf(Token, kStartTimeout)) {
    EvaluateNextToken(wait);
    if (!wait->GetValue()->GetNull()) timeout = wait->GetValue()->GetAsInteger();
  }
  CurrentDatabase().StartTransaction(tables, timeout);
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateCOMMIT(TCVLExprToken* Token) {
  // The flag is inverted: the presence of the no-flush slot turns the first argument to false.
  CurrentDatabase().Commit(ArgumentOf(Token, kCommitNoFlush) == nullptr, false);
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateROLLBACK(TCVLExprToken* /*Token*/) {
  CurrentDatabase().Rollback();
  return nullptr;
}

// ---- Messages and session settings --------------------------------------------------------------

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateMessage(TCVLExprToken* Token) {
  TCVLEvaluatorContext& context = Context();
  switch (Token->GetTokenOperator()) {
    case toSETSTATUSMSG: {
      // Evaluated before the handler is looked for, so an error in the expression surfaces even
      // when nobody listens. The log message below works the same way.
      const std::u16string text = ArgumentText(Token, kControlValue);
      if (context.GetOnStatusMessage()) context.GetOnStatusMessage()(text, true);
      break;
    }
    case toSETLOGMSG: {
      const std::u16string text = ArgumentText(Token, kControlValue);
      if (context.GetOnLogMessage()) context.GetOnLogMessage()(text);
      break;
    }
    // Operators other than the two above are taken as progress. A NULL percentage is reported as
    // 0, and a missing value reports nothing.
    default: {
      TCVLExprToken* value = ArgumentOf(Token, kControlValue);
      if (value == nullptr) break;
      EvaluateNextToken(value);
      const int32_t percent = value->GetValue()->GetNull() ? 0 : value->GetValue()->GetAsInteger();
      bool proceed = true;
      if (context.GetOnProgress()) context.GetOnProgress()(percent, proceed);
      break;
    }
  }
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateLOGEVENT(TCVLExprToken* Token) {
  // Read outside RunHandled, so an error in the text expression is not reported as a failure to
  // log the event.
  const std::u16string text = ArgumentText(Token, kControlValue);
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kLogEventFunction,
             [&] { session.LogEvent(Token->GetTokenID(), kLogEventFunction, 0, text); });
  return nullptr;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateSETCACHE(TCVLExprToken* Token) {
  TCVLExprToken* value = ArgumentOf(Token, kControlValue);
  if (value == nullptr) return nullptr;
  EvaluateNextToken(value);
  const int32_t size = value->GetValue()->GetAsInteger();
  TCVLLocalSessionManager& session = ConfigSession();
  if (Token->GetTokenID() == kStatementCacheKind)
    session.SetStatementCacheSize(size);
  else if (Token->GetTokenID() == kProcedureCacheKind)
    session.SetProcedureCacheSize(size);
  return nullptr;
}

}  // namespace cvl
