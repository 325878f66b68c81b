// Routines and blocks: the parameters and RETURNS type of a routine, the
// declarations of each block with their types and duplicate checks, the
// walk over a block's statements, and the unlock walk over all of them.
#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// The returned expression of a block's closing RETURN, or null.
TCVLExprToken* ClosingReturnValue(const TCVLExprToken* Block) {
  return ArgumentOf(ArgumentOf(Block, kBlockReturn), kReturnValue);
}

// Calls Visit for each statement of a block clause (a block's statements
// or its FINALLY or EXCEPTION part).
template <typename TVisit>
void ForEachStatement(const TCVLExprToken* Clause, TVisit&& Visit) {
  for (int32_t i = 0; Clause != nullptr && i < Clause->GetNumArguments(); ++i)
    if (TCVLExprToken* statement = Clause->GetArgumentTokens(i)) Visit(statement);
}

}  // namespace

void TCVLExprValidater::ValidateRoutine(TCVLExprToken* Routine) {
  if (TCVLExprToken* params = ArgumentOf(Routine, kRoutineParams)) ValidateParams(params);
  TCVLExprToken* returns = ArgumentOf(Routine, kRoutineReturns);
  if (TCVLExprToken* result = ArgumentOf(returns, analysis::kReturnsResultSlot)) {
    if (TCVLExprToken* type = ArgumentOf(result, kParamType)) {
      ValidateDataType(type);
      result->AssignType(*type);
      returns->AssignType(*type);
    }
  }
  // An EXTERNAL NAME routine has no body in SQL.
  if (ArgumentOf(Routine, kRoutineModule) != nullptr) return;
  TCVLExprToken* body = ArgumentOf(Routine, kRoutineBody);
  if (body == nullptr) return;
  ValidateBlock(body);
  // Only the RETURN that closes the body is held to the declared type.
  if (TCVLExprToken* value = ClosingReturnValue(body); value != nullptr && returns != nullptr)
    CheckArgumentTypes(value, returns);
}

void TCVLExprValidater::ValidateBlock(TCVLExprToken* Block) {
  if (TCVLExprToken* declarations = ArgumentOf(Block, kBlockDeclarations)) ValidateDeclarations(declarations);
  const auto validate = [this](TCVLExprToken* statement) {
    if (statement->GetTokenType() == ttBLOCK)
      ValidateBlock(statement);
    else
      ValidateControl(statement);
  };
  ForEachStatement(ArgumentOf(Block, kBlockStatements), validate);
  if (TCVLExprToken* closing = ArgumentOf(Block, kBlockReturn)) ValidateControl(closing);
  ForEachStatement(ArgumentOf(Block, kBlockHandler), validate);
}

// Types first, for every DECLARE of the block, then the duplicate checks,
// so that a name declared twice is reported on its second declaration
// whatever the types.
void TCVLExprValidater::ValidateDeclarations(TCVLExprToken* Declarations) {
  for (int32_t d = 0; d < Declarations->GetNumArguments(); ++d) {
    TCVLExprToken* declare = Declarations->GetArgumentTokens(d);
    TCVLExprToken* names = ArgumentOf(declare, kDeclareNames);
    const TCVLExprToken* first = ArgumentOf(names, 0);
    if (first == nullptr || (first->GetTokenType() != ttVARIABLE && first->GetTokenType() != ttARRAY))
      continue;
    TCVLExprToken* type = ArgumentOf(declare, kDeclareType);
    if (type == nullptr) continue;
    ValidateDataType(type);
    if (first->GetTokenType() == ttARRAY) {
      TCVLExprToken* size = ArgumentOf(declare, kDeclareArraySize);
      if (size == nullptr) ExpectedTokenTypes(declare, {ttCONST});
      CheckTokenType(size, {ttCONST});
      CheckIntegerTypes(size);
    }
    TCVLExprToken* defaultValue = ArgumentOf(declare, kDeclareDefault);
    ValidateNextToken(defaultValue);
    for (int32_t i = 0; i < names->GetNumArguments(); ++i) {
      TCVLExprToken* item = names->GetArgumentTokens(i);
      if (item == nullptr) continue;
      item->AssignType(*type);
      if (defaultValue != nullptr) CheckArgumentTypes(defaultValue, item);
    }
  }
  for (int32_t d = 0; d < Declarations->GetNumArguments(); ++d) {
    const TCVLExprToken* names = ArgumentOf(Declarations->GetArgumentTokens(d), kDeclareNames);
    for (int32_t i = 0; names != nullptr && i < names->GetNumArguments(); ++i) {
      TCVLExprToken* item = names->GetArgumentTokens(i);
      if (item == nullptr) continue;
      switch (item->GetTokenType()) {
        case ttVARIABLE:
        case ttARRAY:
          CheckForDuplicateVariable(Declarations, item);
          CheckForDuplicateParam(nullptr, item);
          break;
        case ttCURSOR:
          CheckForDuplicateCursor(Declarations, item);
          CheckForDuplicateCursorReturn(Declarations, item);
          if (TCVLExprToken* statement = ArgumentOf(item, kCursorStatement))
            CheckForDuplicateStatement(Declarations, statement);
          DeclareResultCursor(item);
          break;
        case ttSTATEMENT:
          CheckForDuplicateStatement(Declarations, item);
          break;
        default:
          break;
      }
    }
  }
}

// A statement without a validator (ABORT, COMMIT, ROLLBACK) passes; a
// token that is no procedural statement at all is refused.
void TCVLExprValidater::ValidateControl(TCVLExprToken* Control) {
  const int32_t code = Control->GetTokenOperator();
  if (Control->GetTokenType() != ttCONTROL || code < kFirstControlOperator || code > kLastControlOperator)
    NotSupportedYet(Control);
  if (const TValidateMethod& method = FControlsTable[static_cast<size_t>(code - kFirstControlOperator)])
    method(Control);
}

// ---- Unlocking ----

void TCVLExprValidater::UnlockRoutine(TCVLExprToken* Routine) {
  if (ArgumentOf(Routine, kRoutineModule) != nullptr) return;
  if (TCVLExprToken* body = ArgumentOf(Routine, kRoutineBody)) UnlockBlock(body);
}

// The expressions of declarations and statements are unlocked too: a call
// of a stored function in them holds a catalog read.
void TCVLExprValidater::UnlockBlock(TCVLExprToken* Block) {
  const TCVLExprToken* declarations = ArgumentOf(Block, kBlockDeclarations);
  for (int32_t d = 0; declarations != nullptr && d < declarations->GetNumArguments(); ++d)
    UnlockNextToken(ArgumentOf(declarations->GetArgumentTokens(d), kDeclareDefault));
  const auto unlock = [this](TCVLExprToken* statement) {
    if (statement->GetTokenType() == ttBLOCK)
      UnlockBlock(statement);
    else
      UnlockControl(statement);
  };
  ForEachStatement(ArgumentOf(Block, kBlockStatements), unlock);
  if (TCVLExprToken* closing = ArgumentOf(Block, kBlockReturn)) UnlockControl(closing);
  ForEachStatement(ArgumentOf(Block, kBlockHandler), unlock);
}

void TCVLExprValidater::UnlockControl(TCVLExprToken* Control) {
  switch (Control->GetTokenOperator()) {
    case toIF:
    case toCASE: {
      const TCVLExprToken* conditions = ArgumentOf(Control, kBranchConditions);
      for (int32_t i = 0; conditions != nullptr && i < conditions->GetNumArguments(); ++i)
        UnlockNextToken(conditions->GetArgumentTokens(i));
      const TCVLExprToken* bodies = ArgumentOf(Control, kBranchBodies);
      for (int32_t i = 0; bodies != nullptr && i < bodies->GetNumArguments(); ++i)
        if (TCVLExprToken* body = bodies->GetArgumentTokens(i)) UnlockBlock(body);
      break;
    }
    case toLOOP:
      if (TCVLExprToken* body = ArgumentOf(Control, kLoopBody)) UnlockBlock(body);
      break;
    case toREPEAT:
      if (TCVLExprToken* body = ArgumentOf(Control, kRepeatBody)) UnlockBlock(body);
      UnlockNextToken(ArgumentOf(Control, kRepeatCondition));
      break;
    case toWHILE:
      UnlockNextToken(ArgumentOf(Control, kWhileCondition));
      if (TCVLExprToken* body = ArgumentOf(Control, kWhileBody)) UnlockBlock(body);
      break;
    case toCALL: {
      // A recursive call began no read; ending it does nothing.
      TCVLExprToken* procedure = ArgumentOf(Control, kCallProcedure);
      if (procedure == nullptr) break;
      for (int32_t i = 0; i < procedure->GetNumArguments(); ++i)
        UnlockNextToken(procedure->GetArgumentTokens(i));
      Expr().EndReadTokenCatalog(procedure);
      break;
    }
    case toUSEDB:
      // Replays the switch, so that the USEs are undone in order.
      Expr().UnlockDatabase(ArgumentOf(Control, kUseDatabase));
      break;
    default:
      // The values of the other statements, in their slots and in the
      // clauses of assignments, pairs and lists.
      for (int32_t i = 0; i < Control->GetNumArguments(); ++i)
        UnlockClauseValues(Control->GetArgumentTokens(i));
      break;
  }
}

void TCVLExprValidater::UnlockClauseValues(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  if (Token->GetTokenType() != ttCLAUSE) {
    UnlockNextToken(Token);
    return;
  }
  UnlockClauseValues(Token->GetLeftToken());
  UnlockClauseValues(Token->GetRightToken());
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) UnlockClauseValues(Token->GetArgumentTokens(i));
}

}  // namespace cvl
