// Blocks of the procedural language: declarations pushed and popped around
// the block, the statement list with its jumps, RAISE and RETRY, the RETURN
// clause, and the FINALLY and EXCEPTION clauses.
//
// A jump token (LEAVE, ITERATE, RETRY) travels outward through the
// statement lists until it reaches the list of the block, or the loop, that
// its source token names. A RAISE never travels: the list that meets it
// raises, asks its block to raise the handled error again, or goes on.
#include <exception>
#include <vector>

#include "evaluator/cvllocaleval.h"
#include "evaluator/internal/cvlevaltokens.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"

namespace cvl {

using evaluator::ArgumentOf;

namespace {

/// The handler clause kinds (the clause's TokenID).
constexpr int32_t kFinallyClause = 0;
constexpr int32_t kExceptionClause = 1;

bool IsControl(const TCVLExprToken* Token, TCVLTokenOperator Op) {
  return Token->GetTokenType() == ttCONTROL && Token->GetTokenOperator() == Op;
}

}  // namespace

bool TCVLLocalExprEvaluator::Stopped() const noexcept {
  return FContext && FContext->GetEvaluationState() == TCVLEvaluationState::esStop;
}

// ---- Declarations -------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateDeclarations(TCVLExprToken* List, std::vector<TCVLExprToken*>& Pushed) {
  if (List == nullptr) return;
  for (int32_t i = 0; i < List->GetNumArguments(); ++i)
    if (TCVLExprToken* declaration = List->GetArgumentTokens(i)) EvaluateDeclaration(declaration, Pushed);
}

// Every declared token's previous value goes onto the value stack, so that
// a block entered again while it runs (a routine calling itself) works on
// fresh values and the outer run finds its own when the inner one ends.
void TCVLLocalExprEvaluator::EvaluateDeclaration(TCVLExprToken* Token, std::vector<TCVLExprToken*>& Pushed) {
  TCVLExprToken* names = ArgumentOf(Token, kDeclareNames);
  if (names == nullptr || names->GetNumArguments() == 0) return;
  const TCVLExprToken* first = names->GetArgumentTokens(0);
  const TCVLTokenType kind = first != nullptr ? first->GetTokenType() : ttNONE;
  if (kind == ttVARIABLE || kind == ttARRAY) {
    // The DEFAULT is evaluated once for all the names it initialises.
    TCVLExprToken* fallback = ArgumentOf(Token, kDeclareDefault);
    if (fallback != nullptr) EvaluateNextToken(fallback);
    for (int32_t i = 0; i < names->GetNumArguments(); ++i) {
      TCVLExprToken* declared = names->GetArgumentTokens(i);
      if (declared == nullptr) continue;
      PushValue(declared);
      Pushed.push_back(declared);
      EvaluateNextToken(declared);
      TCVLValue& value = *declared->GetValue();
      if (fallback != nullptr)
        value.Assign(*fallback->GetValue());
      else if (kind == ttVARIABLE)
        value.SetAsNull(true);
    }
    return;
  }
  // Cursors and statements: the statement token holds the statement's
  // value; a cursor's is its FOR statement.
  for (int32_t i = 0; i < names->GetNumArguments(); ++i) {
    TCVLExprToken* declared = names->GetArgumentTokens(i);
    if (declared == nullptr) continue;
    TCVLExprToken* statement =
        declared->GetTokenType() == ttCURSOR ? ArgumentOf(declared, kCursorStatement) : declared;
    if (statement == nullptr) continue;
    PushValue(statement);
    Pushed.push_back(statement);
    EvaluateNextToken(statement);
    // INSENSITIVE asks for a copy; ASENSITIVE and SENSITIVE for a live
    // result.
    if (declared->GetTokenType() == ttCURSOR)
      if (auto* access = dynamic_cast<TCVLStatementValueAccess*>(GetTokenValue(statement)))
        access->SetWantLiveResult(declared->GetTokenID() != 2);
  }
}

void TCVLLocalExprEvaluator::PopDeclarations(std::vector<TCVLExprToken*>& Pushed) {
  while (!Pushed.empty()) {
    TCVLExprToken* token = Pushed.back();
    Pushed.pop_back();
    PopDeclaration(token);
  }
}

namespace {

/// The WITH RETURN marker of the cursor declared FOR Statement (null for
/// any other statement).
TCVLExprToken* ResultCursorMarker(const TCVLExprToken* Statement) {
  TCVLExprToken* cursor = Statement != nullptr ? Statement->GetUpperToken() : nullptr;
  if (cursor == nullptr || cursor->GetTokenType() != ttCURSOR ||
      ArgumentOf(cursor, kCursorStatement) != Statement)
    return nullptr;
  return ArgumentOf(cursor, kCursorWithReturn);
}

}  // namespace

// The returned cursor's value waits on the marker, not on the statement
// token: the token gets its stacked value back, so an outer run of the
// same routine (a procedure calling itself) keeps its own cursor.
void TCVLLocalExprEvaluator::PopDeclaration(TCVLExprToken* Token) {
  if (TCVLExprToken* marker = ResultCursorMarker(Token)) marker->SetValue(Token->ReleaseValue());
  PopValue(Token);
}

TCVLCursor* TCVLLocalExprEvaluator::EvaluateReturnCursor(bool WantCursor, TCVLExprToken* ReturnToken) {
  if (ReturnToken == nullptr) return nullptr;
  TCVLExprToken* marker = ResultCursorMarker(ReturnToken->GetSourceToken());
  if (marker == nullptr) return nullptr;
  std::unique_ptr<TCVLValue> value = marker->ReleaseValue();
  auto* statement = dynamic_cast<TCVLStatementValueAccess*>(value.get());
  if (!WantCursor || statement == nullptr || statement->GetResultCursor() == nullptr) return nullptr;
  return statement->HandOverResultCursor(std::move(value));
}

// ---- The block ----------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateReturn(TCVLExprToken* ReturnClause) {
  TCVLExprToken* expression = ArgumentOf(ReturnClause, kReturnValue);
  if (expression == nullptr) return;
  EvaluateNextToken(expression);
  TCVLExprToken* result = ArgumentOf(ArgumentOf(GetParentRoutineToken(ReturnClause), kRoutineReturns), 0);
  if (result == nullptr) return;
  GetTokenValue(result)->Assign(*expression->GetValue());
}

void TCVLLocalExprEvaluator::ReRaiseCurrentException() {
  if (!FContext || !FContext->GetCurException()) return;
  try {
    std::rethrow_exception(FContext->GetCurException());
  } catch (const ECVLException& E) {
    throw ECVLException(E.GetErrorCode(), E.GetErrorMsg(), E.GetErrorLine(), E.GetErrorColumn());
  }
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateBlock(TCVLExprToken* Block) {
  if (Block == nullptr) return nullptr;
  std::vector<TCVLExprToken*> pushed;
  TCVLScopeExit pop([&] { PopDeclarations(pushed); });
  EvaluateDeclarations(ArgumentOf(Block, kBlockDeclarations), pushed);

  TCVLExprToken* handler = ArgumentOf(Block, kBlockHandler);
  TCVLExprToken* finally = handler != nullptr && handler->GetTokenID() == kFinallyClause ? handler : nullptr;
  TCVLExprToken* onError =
      handler != nullptr && handler->GetTokenID() == kExceptionClause ? handler : nullptr;
  // The error being handled when the block began (set while this block
  // runs inside an EXCEPTION clause); it is current again once this
  // block's own EXCEPTION clause ends.
  const std::exception_ptr outerError =
      onError != nullptr && FContext ? FContext->GetCurException() : std::exception_ptr();

  TCVLExprToken* result = nullptr;
  try {
    std::exception_ptr pending;
    try {
      bool reRaise = false;
      result = EvaluateBlockStatements(ArgumentOf(Block, kBlockStatements), reRaise);
      if (reRaise) ReRaiseCurrentException();
      TCVLExprToken* returned = ArgumentOf(Block, kBlockReturn);
      if (result == nullptr && returned != nullptr && !Stopped()) EvaluateReturn(returned);
    } catch (...) {
      if (finally == nullptr) throw;
      pending = std::current_exception();
    }
    if (finally != nullptr) {
      // The FINALLY clause runs on every path; a jump it makes replaces the
      // block's, and an error that was leaving the block goes on after it.
      bool ignored = false;
      if (TCVLExprToken* jump = EvaluateBlockStatements(finally, ignored)) result = jump;
      if (pending) std::rethrow_exception(pending);
    }
  } catch (const ECVLException&) {
    if (FContext) FContext->SetCurException(std::current_exception());
    if (onError == nullptr) throw;
    TCVLScopeExit handled([&] {
      if (FContext) FContext->SetCurException(outerError);
    });
    bool reRaise = false;
    result = EvaluateBlockStatements(onError, reRaise);
    if (reRaise) throw;
  }
  return result;
}

TCVLExprToken* TCVLLocalExprEvaluator::EvaluateBlockStatements(TCVLExprToken* List, bool& ReRaise) {
  ReRaise = false;
  if (List == nullptr) return nullptr;
  const TCVLExprToken* owner = List->GetUpperToken();
  for (int32_t i = 0; i < List->GetNumArguments(); ++i) {
    TCVLExprToken* statement = List->GetArgumentTokens(i);
    if (statement == nullptr) continue;
    TCVLExprToken* jump =
        statement->GetTokenType() == ttBLOCK ? EvaluateBlock(statement) : EvaluateControl(statement);
    if (Stopped()) return jump;
    if (jump == nullptr) continue;
    if (IsControl(jump, toRAISE)) {
      TCVLExprToken* code = ArgumentOf(jump, kRaiseCode);
      if (code != nullptr) {
        EvaluateNextToken(code);
        const int32_t errorCode = code->GetValue()->GetAsInteger();
        // At the RAISE statement's position, as every statement's error.
        throw ECVLException(errorCode, ArgumentText(jump, kRaiseMessage), jump->GetLine(), jump->GetCol());
      }
      // Without a code: the error being handled is raised again by the
      // block; with none being handled the statement does nothing.
      if (FContext && FContext->GetCurException()) {
        ReRaise = true;
        return nullptr;
      }
      continue;
    }
    if (jump->GetSourceToken() == owner) {
      if (IsControl(jump, toRETRY)) Context().SetRetryAfterException(true);
      return nullptr;
    }
    return jump;
  }
  return nullptr;
}

}  // namespace cvl
