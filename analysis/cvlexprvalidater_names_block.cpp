// Name binding inside routines: variables and arrays of the enclosing
// blocks, the routine's parameters, declared cursors and statements, the
// targets of ITERATE, LEAVE and RETRY, and the refusal of names declared
// twice.
#include <memory>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Calls Visit(Item) for every item declared in a block's declaration list,
// in order, until Visit answers true; the item it stopped at, or null.
template <typename TVisit>
TCVLExprToken* FindDeclared(const TCVLExprToken* Declarations, TVisit&& Visit) {
  // A null declaration list, a declaration without names and a null item are all passed over, so
  // Visit is handed real tokens and need not test for null.
  for (int32_t d = 0; Declarations != nullptr && d < Declarations->GetNumArguments(); ++d) {
    const TCVLExprToken* names = ArgumentOf(Declarations->GetArgumentTokens(d), kDeclareNames);
    for (int32_t i = 0; names != nullptr && i < names->GetNumArguments(); ++i) {
      TCVLExprToken* item = names->GetArgumentTokens(i);
      if (item != nullptr && Visit(item)) return item;
    }
  }
  // Null also means that Visit ran through the whole list without stopping. Callers that record
  // their own result in a captured variable ignore this value.
  return nullptr;
}

// The operator alone does not decide: the token must also be of type ttCONTROL. Null is accepted,
// so a block without an upper token can be asked about directly.
bool IsLoop(const TCVLExprToken* Token) {
  if (Token == nullptr || Token->GetTokenType() != ttCONTROL) return false;
  const TCVLTokenOperator op = Token->GetTokenOperator();
  return op == toLOOP || op == toREPEAT || op == toWHILE;
}

}  // namespace

// ---- Variables and parameters ----

bool TCVLExprValidater::SetVariableSourceToken(TCVLExprToken* Token, bool RaiseError) {
  // A subscripted reference binds to arrays alone. With a variable x in the inner block and an
  // array x in the outer one, x with a subscript passes over the variable and binds to the outer
  // array, while a plain x stops at the inner variable.
  const bool indexed = ArgumentOf(Token, kColumnRefSubscript) != nullptr;
  for (TCVLExprToken* block = GetParentBlockToken(Token); block != nullptr;
       block = GetParentBlockToken(block)) {
    TCVLExprToken* item = FindDeclared(ArgumentOf(block, kBlockDeclarations), [&](const TCVLExprToken* t) {
      if (!SameString(t->GetName(), Token->GetName())) return false;
      return t->GetTokenType() == ttARRAY || (t->GetTokenType() == ttVARIABLE && !indexed);
    });
    // Nothing suitable in this block, so the search moves to the block around it; the innermost
    // suitable declaration therefore wins.
    if (item == nullptr) continue;
    // The token's type is changed only once a declaration is found. A failed search leaves the
    // token as it was, which lets BindBlockName try the parameters next.
    if (item->GetTokenType() == ttARRAY)
      Token->SetTokenType(indexed ? ttARRAYELEMENTREF : ttARRAYREF);
    else
      Token->SetTokenType(ttVARIABLEREF);
    Token->SetSourceToken(item);
    return true;
  }
  if (RaiseError) InvalidToken(Token, u"the referenced variable does not exist");
  return false;
}

// Searches the parameters of the routine that GetParentRoutineToken answers and no routine further
// out. Only the source is set here; the caller has to give the token its type, as BindBlockName
// does with ttPARAMREF.
bool TCVLExprValidater::SetParamSourceToken(TCVLExprToken* Token, bool RaiseError) {
  const TCVLExprToken* params = ArgumentOf(GetParentRoutineToken(Token), kRoutineParams);
  for (int32_t i = 0; params != nullptr && i < params->GetNumArguments(); ++i) {
    TCVLExprToken* param = params->GetArgumentTokens(i);
    if (param != nullptr && SameString(param->GetName(), Token->GetName())) {
      Token->SetSourceToken(param);
      return true;
    }
  }
  if (RaiseError) InvalidToken(Token, u"the referenced parameter does not exist");
  return false;
}

// A variable hides a parameter, and both hide a column of the same name.
bool TCVLExprValidater::BindBlockName(TCVLExprToken* Token, bool RaiseError) {
  // Both searches run silently first. When both fail and an error is wanted, the variable search
  // is repeated just to report the missing name, so the message speaks of a variable even though
  // parameters were searched too.
  if (!SetVariableSourceToken(Token, false)) {
    if (SetParamSourceToken(Token, false))
      Token->SetTokenType(ttPARAMREF);
    else if (!RaiseError)
      return false;
    else
      SetVariableSourceToken(Token, true);
  }
  // Whether the subscript belongs to an array element is known only after binding, so the index
  // expression is validated here and not before the search.
  if (Token->GetTokenType() == ttARRAYELEMENTREF)
    ValidateNextToken(ArgumentOf(ArgumentOf(Token, kColumnRefSubscript), kSubscriptIndex));
  // The declaration's type is copied to the reference, so variables and parameters must have
  // received their own types before references to them are bound.
  AssignSourceType(Token);
  return true;
}

// Each parameter takes the type of its validated type token, which is what AssignSourceType later
// copies to references. The duplicate check compares a parameter with those before it, so of two
// equal names the second is the one reported.
void TCVLExprValidater::ValidateParams(TCVLExprToken* ParamList) {
  for (int32_t i = 0; i < ParamList->GetNumArguments(); ++i) {
    TCVLExprToken* param = ParamList->GetArgumentTokens(i);
    if (param == nullptr) continue;
    if (TCVLExprToken* type = ArgumentOf(param, kParamType)) {
      ValidateDataType(type);
      param->AssignType(*type);
    }
    CheckForDuplicateParam(ParamList, param);
  }
}

// ---- Cursors, statements and jumps ----

void TCVLExprValidater::SetCursorSourceToken(TCVLExprToken* Token) {
  // Walks outward like the variable search, so a cursor of an inner block hides one of the same
  // name further out. Items of other types with that name do not count, since the type is tested
  // along with the name.
  for (TCVLExprToken* block = GetParentBlockToken(Token); block != nullptr;
       block = GetParentBlockToken(block)) {
    TCVLExprToken* cursor = FindDeclared(ArgumentOf(block, kBlockDeclarations), [&](const TCVLExprToken* t) {
      return t->GetTokenType() == ttCURSOR && SameString(t->GetName(), Token->GetName());
    });
    if (cursor != nullptr) {
      Token->SetSourceToken(cursor);
      return;
    }
  }
  InvalidToken(Token, u"the referenced cursor does not exist");
}

// The statement a cursor is declared FOR is bound to through the cursor's
// statement-name token, so that it is one statement with the cursor's.
void TCVLExprValidater::SetStatementSourceToken(TCVLExprToken* Token) {
  for (TCVLExprToken* block = GetParentBlockToken(Token); block != nullptr;
       block = GetParentBlockToken(block)) {
    // The item FindDeclared stops at may be the cursor, while the wanted token is the statement
    // name inside it. The visitor therefore stores the statement token here and the returned item
    // is ignored.
    TCVLExprToken* found = nullptr;
    FindDeclared(ArgumentOf(block, kBlockDeclarations), [&](TCVLExprToken* t) {
      TCVLExprToken* statement = t->GetTokenType() == ttCURSOR      ? ArgumentOf(t, kCursorStatement)
                                 : t->GetTokenType() == ttSTATEMENT ? t
                                                                    : nullptr;
      if (statement != nullptr && SameString(statement->GetName(), Token->GetName())) found = statement;
      return found != nullptr;
    });
    if (found != nullptr) {
      Token->SetSourceToken(found);
      return;
    }
  }
  InvalidToken(Token, u"the referenced statement does not exist");
}

// An ITERATE or LEAVE without a label refers to the innermost labelled
// block or loop around it, whichever comes first.
void TCVLExprValidater::SetJumpSourceToken(TCVLExprToken* Token) {
  // RETRY takes no notice of labels: it is tied to the outermost block around it. Outside any
  // block the source is set to null and no error is raised here.
  if (Token->GetTokenOperator() == toRETRY) {
    TCVLExprToken* outermost = nullptr;
    for (TCVLExprToken* block = GetParentBlockToken(Token); block != nullptr;
         block = GetParentBlockToken(block))
      outermost = block;
    Token->SetSourceToken(outermost);
    return;
  }
  const std::u16string& label = Token->GetName();
  // An empty label matches whatever it is compared with, so for blocks it is the toNAMED test
  // below that keeps unlabelled ones from being chosen.
  const auto names = [&label](const TCVLExprToken* t) {
    return label.empty() || SameString(t->GetName(), label);
  };
  for (TCVLExprToken* block = GetParentBlockToken(Token); block != nullptr;
       block = GetParentBlockToken(block)) {
    // The block is tested before the loop around it because it lies inside that loop. An ITERATE
    // without a label in a named block that is the body of a WHILE stops at the block and is
    // refused; with the loop's label it passes the block and reaches the loop.
    if (block->GetTokenOperator() == toNAMED && names(block)) {
      if (Token->GetTokenOperator() == toITERATE)
        InvalidToken(Token, u"ITERATE not allowed in non-looping statement block");
      Token->SetSourceToken(block);
      return;
    }
    // The walk goes from block to block, so a loop is seen only as the direct upper token of one
    // of those blocks.
    TCVLExprToken* loop = block->GetUpperToken();
    if (IsLoop(loop) && names(loop)) {
      Token->SetSourceToken(loop);
      return;
    }
  }
  InvalidToken(Token, label.empty() ? u"ITERATE or LEAVE not allowed outside of block"
                                    : u"the referenced label does not exist");
}

// ---- Names declared twice ----

void TCVLExprValidater::CheckForDuplicateVariable(TCVLExprToken* Declarations, TCVLExprToken* Item) {
  // The visit ends at Item itself, so only earlier declarations are compared. For a, b, a the
  // first a ends the visit at once and passes; the second a meets the first and is reported.
  // Variables and arrays share one set of names, while a cursor of the same name does not clash.
  bool duplicate = false;
  FindDeclared(Declarations, [&](const TCVLExprToken* t) {
    if (t == Item) return true;
    const TCVLTokenType type = t->GetTokenType();
    duplicate = (type == ttVARIABLE || type == ttARRAY) && SameString(t->GetName(), Item->GetName());
    return duplicate;
  });
  if (duplicate)
    InvalidToken(Item, FormatString(u"duplicate variable declaration %s found", {Item->GetName()}));
}

void TCVLExprValidater::CheckForDuplicateParam(TCVLExprToken* ParamList, TCVLExprToken* Item) {
  // Without a list, the parameters of the routine around Item are used. An Item that is not itself
  // a parameter is then compared with all of them, because the early return on meeting Item never
  // happens.
  const TCVLExprToken* params =
      ParamList != nullptr ? ParamList : ArgumentOf(GetParentRoutineToken(Item), kRoutineParams);
  for (int32_t i = 0; params != nullptr && i < params->GetNumArguments(); ++i) {
    const TCVLExprToken* param = params->GetArgumentTokens(i);
    if (param == Item) return;
    if (param != nullptr && SameString(param->GetName(), Item->GetName()))
      InvalidToken(Item, FormatString(u"duplicate variable declaration %s found", {Item->GetName()}));
  }
}

void TCVLExprValidater::CheckForDuplicateCursor(TCVLExprToken* Declarations, TCVLExprToken* Cursor) {
  bool duplicate = false;
  FindDeclared(Declarations, [&](const TCVLExprToken* t) {
    if (t == Cursor) return true;
    duplicate = t->GetTokenType() == ttCURSOR && SameString(t->GetName(), Cursor->GetName());
    return duplicate;
  });
  if (duplicate)
    InvalidToken(Cursor, FormatString(u"duplicate cursor declaration %s found", {Cursor->GetName()}));
}

// Names play no part here: a second cursor with the kCursorWithReturn argument in the same
// declaration list is refused whatever it is called. DeclareResultCursor applies the same limit to
// the routine as a whole.
void TCVLExprValidater::CheckForDuplicateCursorReturn(TCVLExprToken* Declarations, TCVLExprToken* Cursor) {
  if (ArgumentOf(Cursor, kCursorWithReturn) == nullptr) return;
  bool duplicate = false;
  FindDeclared(Declarations, [&](const TCVLExprToken* t) {
    if (t == Cursor) return true;
    duplicate = t->GetTokenType() == ttCURSOR && ArgumentOf(t, kCursorWithReturn) != nullptr;
    return duplicate;
  });
  if (duplicate)
    InvalidToken(Cursor, FormatString(u"duplicate result cursor declaration %s found", {Cursor->GetName()}));
}

void TCVLExprValidater::CheckForDuplicateStatement(TCVLExprToken* Declarations,
                                                   TCVLExprToken* StatementToken) {
  bool duplicate = false;
  FindDeclared(Declarations, [&](const TCVLExprToken* t) {
    // Statements named by cursors and statements declared on their own share one set of names.
    // StatementToken may be either kind, so the end of the visit is recognised by the statement
    // token and not by the item that holds it.
    const TCVLExprToken* statement = t->GetTokenType() == ttCURSOR      ? ArgumentOf(t, kCursorStatement)
                                     : t->GetTokenType() == ttSTATEMENT ? t
                                                                        : nullptr;
    if (statement == nullptr) return false;
    if (statement == StatementToken) return true;
    duplicate = SameString(statement->GetName(), StatementToken->GetName());
    return duplicate;
  });
  if (duplicate)
    InvalidToken(StatementToken,
                 FormatString(u"duplicate statement declaration %s found", {StatementToken->GetName()}));
}

void TCVLExprValidater::DeclareResultCursor(TCVLExprToken* Cursor) {
  TCVLExprToken* routine = GetParentRoutineToken(Cursor);
  if (routine == nullptr || ArgumentOf(Cursor, kCursorWithReturn) == nullptr) return;
  // The routine has one slot for its result cursor. A cursor from another block finds it already
  // filled and is refused, which the check within a single declaration list cannot notice.
  if (ArgumentOf(routine, analysis::kRoutineResultCursorSlot) != nullptr)
    InvalidToken(Cursor, FormatString(u"duplicate result cursor declaration %s found", {Cursor->GetName()}));
  if (routine->GetNumArguments() <= analysis::kRoutineResultCursorSlot)
    routine->SetNumArguments(analysis::kRoutineResultCursorSlot + 1);
  // The slot receives a new reference to the cursor's statement, not the cursor itself. Until
  // release() hands it to the routine, the smart pointer frees the token if a step in between
  // throws.
  auto result = std::make_unique<TCVLExprToken>();
  result->SetTokenType(ttSTATEMENTREF);
  result->SetSourceToken(ArgumentOf(Cursor, kCursorStatement));
  if (const TCVLExprToken* statement = result->GetSourceToken()) result->SetName(statement->GetName());
  routine->SetArgument(analysis::kRoutineResultCursorSlot, result.release());
}

}  // namespace cvl
