// The validater's walk over expression tokens, the unlock walk and the
// common typing of a list of alternatives.
#include <algorithm>
#include <vector>

#include "analysis/cvlexprcompiled.h"
#include "analysis/cvlexprvalidater.h"
#include "analysis/internal/cvlfunctiontable.h"
#include "analysis/internal/cvlscopedvalue.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltreewalk.h"
#include "analysis/internal/cvltypesets.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

constexpr std::u16string_view kCannotInfer = u"dynamic parameter type cannot be inferred";

// Accepts null, because callers pass argument slots straight in and these may be empty.
bool IsDynamicParam(const TCVLExprToken* Token) {
  return Token != nullptr && Token->GetTokenType() == ttDYNPARAMREF;
}

// Makes Type describe a variable-length character value of length 0.
const TCVLExprToken& CharacterOfAnyLength(TCVLExprToken& Type) {
  // Fills the caller's token and returns it, so the call can stand inside AssignParamType. The
  // reference lives only as long as that token.
  Type.SetDataType(kTypeChar);
  Type.SetLength(0);
  return Type;
}

// LIKE, BETWEEN and IN are absent because they arrive as ttEXTBINARY tokens and go through
// ValidateExtBinary, which does not call ShareComparisonCase.
bool IsComparisonOperator(TCVLTokenOperator Op) noexcept {
  return Op == toEQ || Op == toNE || Op == toGT || Op == toGE || Op == toLT || Op == toLE;
}

bool IsTextToken(const TCVLExprToken* Token) noexcept {
  return Token->GetDataType() == kTypeChar ||
         (Token->GetDataType() == kTypeBlob && Token->GetSubType() == kSubTypeCLOB);
}

// Texts compare ignoring case as the left operand does; an operand that
// reads no column (a constant, a parameter, an expression over them)
// yields to a column on the other side. Both operands take that rule, so
// that it holds wherever the comparison is answered: the optimizer turns a
// comparison round to put the searched table's column on the left (the ON
// condition of a join, a correlated sub-query's condition on an outer
// column, a join turned round), which would otherwise hand the rule to
// that column. Row values take it member by member.
void ShareComparisonCase(TCVLExprToken* Left, TCVLExprToken* Right) {
  if (Left == nullptr || Right == nullptr) return;
  if (Left->GetTokenType() == ttROWVALUE && Right->GetTokenType() == ttROWVALUE) {
    // The shorter row sets the limit, so rows of unequal size are not read past their end.
    const int32_t count = std::min(Left->GetNumArguments(), Right->GetNumArguments());
    for (int32_t i = 0; i < count; ++i)
      ShareComparisonCase(Left->GetArgumentTokens(i), Right->GetArgumentTokens(i));
    return;
  }
  if (!IsTextToken(Left) || !IsTextToken(Right)) return;
  // In 'abc' = Name the column on the right rules; in Name = 'abc', or between two columns or two
  // constants, the left operand does.
  const bool rightRules = !ContainsColumns(Left) && ContainsColumns(Right);
  const TCVLExprToken* ruling = rightRules ? Right : Left;
  TCVLExprToken* other = rightRules ? Left : Right;
  // A sub-query operand keeps its own setting, and operands that already agree are left untouched.
  if (other->GetTokenType() == ttQUERY || other->GetIgnoreCase() == ruling->GetIgnoreCase()) return;
  other->SetIgnoreCase(ruling->GetIgnoreCase());
}

}  // namespace

// The declaration gets the type first and the reference then copies it from there, so both hold
// the same type and the statement's parameter list shows it as well. A parameter not yet linked to
// a declaration is typed alone.
void TCVLExprValidater::AssignParamType(TCVLExprToken* Param, const TCVLExprToken& Type) {
  if (TCVLExprToken* definition = Param->GetSourceToken()) {
    definition->AssignType(Type);
    Param->AssignType(*definition);
  } else {
    Param->AssignType(Type);
  }
}

// The centre of the walk: it picks the handler by token type, and the handlers for operators come
// back here for their operands. Types therefore arise from the leaves upward, and an operator's
// type is set only once its operands have theirs. Null is accepted, and token types not listed are
// passed over.
void TCVLExprValidater::ValidateNextToken(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  switch (Token->GetTokenType()) {
    case ttUNARY:
      ValidateUnary(Token);
      break;
    case ttBINARY:
      ValidateBinaryChain(Token);
      break;
    case ttEXTBINARY:
      ValidateExtBinary(Token);
      break;
    case ttROWVALUE:
      // Members are validated one by one, and a member may itself be a row value. The row token
      // gets no data type here; comparisons look at its members instead.
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
        TCVLExprToken* member = Token->GetArgumentTokens(i);
        if (member == nullptr) continue;
        ValidateNextToken(member);
        CheckNotArrayReference(member);
      }
      break;
    case ttFUNCREF:
      ValidateFunction(Token);
      break;
    case ttCOLUMNREF:
      ValidateColumnRef(Token);
      break;
    case ttDYNPARAMREF:
      SetDynamicParamSourceToken(Token);
      break;
    case ttCONST:
      ValidateConstant(Token);
      break;
    case ttQUERY: {
      // A query's conditions set the rewriting themselves.
      const analysis::TScopedValue transform(FState.TransformBooleans, false);
      ValidateQuery(Token);
      break;
    }
    case ttPARAMREF:
      // The source has to be found first, because the type is then taken from it.
      SetParamSourceToken(Token, true);
      AssignSourceType(Token);
      break;
    // These tokens must be names of the enclosing block. There is no falling back to a column as
    // in ValidateColumnRef, so the result is not looked at.
    case ttARRAYELEMENTREF:
    case ttARRAYREF:
    case ttVARIABLEREF:
      BindBlockName(Token, true);
      break;
    case ttCURSORREF:
      SetCursorSourceToken(Token);
      break;
    case ttSTATEMENTREF:
      SetStatementSourceToken(Token);
      break;
    default:
      break;
  }
}

void TCVLExprValidater::ValidateUnary(TCVLExprToken* Token) {
  TCVLExprToken* operand = Token->GetLeftToken();
  if (operand == nullptr) return;
  ValidateNextToken(operand);
  CheckNotRowValue(operand);
  CheckNotArrayReference(operand);
  if (IsDynamicParam(operand)) {
    // NOT leaves no doubt that its parameter is Boolean. A negated parameter could be any number
    // or interval, so it is refused. Either way this must come before CheckUnaryTypes, which
    // judges the operand by its type.
    if (Token->GetTokenOperator() == toNOT) {
      TCVLExprToken boolean;
      boolean.SetDataType(kTypeBoolean);
      AssignParamType(operand, boolean);
    } else if (Token->GetTokenOperator() == toNEGATE) {
      InvalidToken(operand, std::u16string(kCannotInfer));
    }
  }
  CheckUnaryTypes(Token->GetTokenOperator(), operand);
  Token->SetDataType(GetUnaryResultDataType(Token->GetTokenOperator(), operand->GetDataType()));
  Token->SetSubType(
      GetUnaryResultSubType(Token->GetTokenOperator(), operand->GetDataType(), operand->GetSubType()));
  Token->SetLength(operand->GetLength());
  Token->SetScale(operand->GetScale());
}

// A chain of binary operators nests through the left operand (a long run
// of AND, OR or + terms): it is walked down iteratively, then each operator
// is completed from the innermost outward.
void TCVLExprValidater::ValidateBinaryChain(TCVLExprToken* Token) {
  // For a AND b AND c, stored as (a AND b) AND c, the chain holds the outer operator and then the
  // inner one. Validation runs a, b, inner, c, outer. The depth of the call stack thus does not
  // grow with the number of terms.
  std::vector<TCVLExprToken*> chain;
  for (TCVLExprToken* t = Token; t != nullptr && t->GetTokenType() == ttBINARY; t = t->GetLeftToken())
    chain.push_back(t);
  // While the chain is validated its operators lead straight to its top;
  // an entry an enclosing walk made for the same token stays.
  std::vector<const TCVLExprToken*> added;
  added.reserve(chain.size());
  for (TCVLExprToken* t : chain)
    if (FChainTops.emplace(t, Token).second) added.push_back(t);
  // Takes the entries out again however the function is left, including by an exception, because
  // the map holds plain pointers to tokens. Only entries added here are erased; those of an
  // enclosing walk are still in use.
  struct TForget {
    std::unordered_map<const TCVLExprToken*, TCVLExprToken*>& Tops;
    const std::vector<const TCVLExprToken*>& Added;
    ~TForget() {
      for (const TCVLExprToken* t : Added) Tops.erase(t);
    }
  } forget{FChainTops, added};
  // The chain is never empty, since ValidateNextToken comes here only with a ttBINARY token. The
  // operand below the last operator is not binary, so this call does not start on the same chain
  // again.
  ValidateNextToken(chain.back()->GetLeftToken());
  // Backwards from the innermost operator: each result type is needed as the left operand's type
  // by the next operator out.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    ValidateNextToken((*it)->GetRightToken());
    ValidateBinaryResult(*it);
  }
}

// Finds the nearest token of the given type above Token, not counting Token itself, or null if
// there is none.
TCVLExprToken* TCVLExprValidater::GetEnclosingToken(const TCVLExprToken* Token, TCVLTokenType Type) const {
  for (TCVLExprToken* p = Token != nullptr ? Token->GetUpperToken() : nullptr; p != nullptr;
       p = p->GetUpperToken()) {
    if (p->GetTokenType() == Type) return p;
    // Jumps from one operator of a chain to its top, so a term deep in a chain of 1000 ANDs does
    // not climb through all of them. Nothing is missed: every operator in between is ttBINARY like
    // the one just tested, which was not of the wanted type.
    if (const auto top = FChainTops.find(p); top != FChainTops.end()) p = top->second;
  }
  return nullptr;
}

// Expects both operands to be validated already, which ValidateBinaryChain takes care of. With an
// operand missing, the token is left as it is.
void TCVLExprValidater::ValidateBinaryResult(TCVLExprToken* Token) {
  TCVLExprToken* left = Token->GetLeftToken();
  TCVLExprToken* right = Token->GetRightToken();
  if (left == nullptr || right == nullptr) return;
  CheckNotArrayReference(left);
  CheckNotArrayReference(right);
  const TCVLTokenOperator op = Token->GetTokenOperator();
  CheckBinaryTypes(op, Token->GetDataType(), Token->GetSubType(), left, right);
  if (op == toSUBINTERVAL) return;  // keeps the interval its qualifier gave it
  if (IsComparisonOperator(op)) ShareComparisonCase(left, right);
  // Read after CheckBinaryTypes, not before, because that call receives both operands as tokens it
  // can change.
  const int32_t leftType = left->GetDataType();
  const int32_t rightType = right->GetDataType();
  Token->SetDataType(
      GetBinaryResultDataType(op, leftType, left->GetSubType(), rightType, right->GetSubType()));
  Token->SetSubType(GetBinaryResultSubType(op, leftType, left->GetSubType(), rightType, right->GetSubType()));
  Token->SetCollation(GetBinaryResultCollation(op, leftType, left->GetSubType(), left->GetCollation(),
                                               rightType, right->GetSubType(), right->GetCollation()));
  const auto isText = [](int32_t type) { return type == kTypeChar || type == kTypeBlob; };
  // Joining texts adds their lengths, 10 and 20 giving 30. The sum is made in 64 bits, as two
  // large lengths could overflow 32, and is capped at kLongestText before it is narrowed. Any
  // other character result takes the longer operand's length.
  if (op == toADD && isText(leftType) && isText(rightType))
    Token->SetLength(static_cast<int32_t>(
        std::min(int64_t{left->GetLength()} + right->GetLength(), analysis::kLongestText)));
  else if (Token->GetDataType() == kTypeChar)
    Token->SetLength(std::max(left->GetLength(), right->GetLength()));
  // The larger scale is kept whatever the operator is: scales 2 and 4 give 4.
  if (Token->GetDataType() == kTypeDecimal) Token->SetScale(std::max(left->GetScale(), right->GetScale()));
}

// Handles the operators whose operands stand in argument slots. Each known operator leaves the
// switch by break and becomes Boolean at the end; an unknown one returns and keeps its type.
void TCVLExprValidater::ValidateExtBinary(TCVLExprToken* Token) {
  const TCVLTokenOperator op = Token->GetTokenOperator();
  TCVLExprToken* tested = ArgumentOf(Token, analysis::kTestedValueSlot);
  if (tested == nullptr) return;
  switch (op) {
    // Any type can be tested for NULL, row values included, so no type check follows, and a bare
    // parameter is not given a type here.
    case toISNULL:
    case toISNOTNULL:
      ValidateNextToken(tested);
      CheckNotArrayReference(tested);
      break;
    case toLIKE:
    case toNOTLIKE: {
      TCVLExprToken* pattern = ArgumentOf(Token, analysis::kPatternSlot);
      TCVLExprToken* escape =
          Token->GetNumArguments() == 3 ? ArgumentOf(Token, analysis::kEscapeSlot) : nullptr;
      for (TCVLExprToken* arg : {tested, pattern, escape}) {
        if (arg == nullptr) continue;
        ValidateNextToken(arg);
        CheckNotRowValue(arg);
        CheckNotArrayReference(arg);
      }
      if (pattern == nullptr) break;
      // The type can come from either side. Name LIKE ? gives the pattern the type of Name, ? LIKE
      // 'a%' makes the tested value text without a set length, and ? LIKE ? offers nothing to go
      // by.
      if (IsDynamicParam(tested)) {
        if (IsDynamicParam(pattern)) InvalidToken(tested, std::u16string(kCannotInfer));
        TCVLExprToken type;
        AssignParamType(tested, CharacterOfAnyLength(type));
      } else if (IsDynamicParam(pattern)) {
        AssignParamType(pattern, *tested);
      }
      CheckStringTypes(tested);
      CheckStringTypes(pattern);
      if (escape != nullptr) {
        CheckTokenType(escape, {ttCONST});
        CheckStringTypes(escape);
        // The size counts UTF-16 units, so a character outside the basic plane counts as two. An
        // empty text passes.
        if (escape->GetTokenConstant().size() > 1) InvalidToken(escape, u"only a single character allowed");
      }
      break;
    }
    case toBETWEEN:
    case toNOTBETWEEN:
    case toIN:
    case toNOTIN: {
      // The first argument that is not a parameter gives its type to all the parameters. In ? IN
      // (1, 2) the tested value takes the type of 1. A second pass is needed because the giver may
      // stand after the parameters it serves.
      TCVLExprToken* giver = nullptr;
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
        TCVLExprToken* arg = Token->GetArgumentTokens(i);
        if (arg == nullptr) continue;
        ValidateNextToken(arg);
        CheckNotArrayReference(arg);
        if (giver == nullptr && !IsDynamicParam(arg)) giver = arg;
      }
      if (giver == nullptr) InvalidToken(tested, std::u16string(kCannotInfer));
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
        TCVLExprToken* arg = Token->GetArgumentTokens(i);
        if (IsDynamicParam(arg)) AssignParamType(arg, *giver);
      }
      // Starts at 1 because each later argument is checked against the tested value as if by an
      // equals sign. The alternatives are not compared with one another.
      for (int32_t i = 1; i < Token->GetNumArguments(); ++i)
        if (TCVLExprToken* arg = Token->GetArgumentTokens(i)) CheckBinaryTypes(toEQ, 0, 0, tested, arg);
      break;
    }
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY: {
      TCVLExprToken* search = ArgumentOf(Token, analysis::kPatternSlot);
      if (search == nullptr) break;
      for (TCVLExprToken* arg : {tested, search}) {
        ValidateNextToken(arg);
        CheckNotRowValue(arg);
        CheckNotArrayReference(arg);
      }
      // Only the search text can be an open parameter. The tested value has to be a column, so its
      // type is known from there.
      if (IsDynamicParam(search)) {
        TCVLExprToken type;
        AssignParamType(search, CharacterOfAnyLength(type));
      }
      CheckTokenType(tested, {ttCOLUMNREF});
      CheckStringTypes(tested);
      CheckStringTypes(search);
      if (!TextIndexExists(tested))
        InvalidToken(
            tested,
            u"CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed column with a matching "
            u"collation");
      break;
    }
    default:
      return;
  }
  Token->SetDataType(kTypeBoolean);
}

// The code minus kFirstFunctionOperator is the index into the table, and IsFunctionCode has to
// keep codes outside it away. Arguments are not walked here but left to the method called.
// FunctionFound is told of every function, with or without a method, once that method has
// returned.
void TCVLExprValidater::ValidateFunction(TCVLExprToken* Token) {
  const int32_t code = Token->GetTokenOperator();
  if (analysis::IsFunctionCode(code)) {
    // A code without a validator keeps the type the parser gave it.
    if (const TValidateMethod& method = FFunctionsTable[static_cast<size_t>(code - kFirstFunctionOperator)])
      method(Token);
  }
  Expr().FunctionFound(Token);
}

void TCVLExprValidater::ValidateColumnRef(TCVLExprToken* Token) {
  // "*" and "table.*" are expanded by the query's own validation; only the
  // table of "table.*" is looked for here.
  if (Token->GetName() == u"*") {
    // A plain "*" names no table, so there is nothing to look up.
    if (!Token->GetSourceName().empty()) SetColumnSourceToken(Token);
    return;
  }
  // Inside a block an unqualified name is first a variable, then a
  // parameter of the routine. A name with an index that is neither is a
  // missing array: a column has no index.
  if (Token->GetSourceName().empty() && GetParentBlockToken(Token) != nullptr &&
      BindBlockName(Token, ArgumentOf(Token, kColumnRefSubscript) != nullptr)) {
    // A name bound inside the block is no column, so ColumnFound is not told of it.
    ValidateColumnOptions(Token);
  } else {
    CheckForRowColumn(Token);
    // Asks for the token type and source again after CheckForRowColumn, so that a token already
    // given a source is not searched for a second time.
    if (Token->GetTokenType() == ttCOLUMNREF && Token->GetSourceToken() == nullptr)
      SetColumnSourceToken(Token);
    BindReference(Token, Token->GetTokenType());
    ValidateColumnOptions(Token);
    Expr().ColumnFound(Token);
  }
  // Comes last on purpose: it needs the type that binding supplies, and it may turn this token
  // into a comparison, after which the token is no longer a column reference.
  if (FState.TransformBooleans) TransformBooleanExpr(Token);
}

// Declares a parameter where it is met: a ttDYNPARAM token is added to the outer query's parameter
// list and the reference is pointed at it. Without such a list, a source set earlier is kept, and
// having none is an error.
void TCVLExprValidater::SetDynamicParamSourceToken(TCVLExprToken* Token) {
  TCVLExprToken* list = ArgumentOf(GetOuterQueryToken(Token), analysis::kQueryParamListSlot);
  if (list != nullptr) {
    // The list's own position marks where the next declaration goes. With three entries and
    // position 1, the new one lands at index 1, the later two move up, and the position becomes 2,
    // so that successive parameters stay in order. Clamping keeps the index within the list.
    const int32_t position = std::clamp(list->GetPosition(), 0, list->GetNumArguments());
    auto declaration = std::make_unique<TCVLExprToken>();
    declaration->SetTokenType(ttDYNPARAM);
    declaration->SetTokenOperator(FState.ParamOperator);
    declaration->SetPosition(position);
    declaration->SetName(u"Parameter" + IntToString(FState.ParamNum));
    // The link is made before release() hands the declaration to the list. The reference only
    // points to it and does not own it.
    Token->SetSourceToken(declaration.get());
    list->InsertArgument(position, declaration.release());
    list->SetPosition(position + 1);
    ++FState.ParamNum;
  }
  if (Token->GetSourceToken() == nullptr)
    InvalidToken(Token, u"the referenced dynamic parameter does not exist");
}

// Checks that a constant's text can be read as the date, time or interval it claims to be.
// Intervals are judged together with their subtype, as the fields decide what the text must look
// like. Constants of other types are not examined here.
void TCVLExprValidater::ValidateConstant(TCVLExprToken* Token) {
  const std::u16string& text = Token->GetTokenConstant();
  const int32_t subType = Token->GetSubType();
  switch (Token->GetDataType()) {
    case kTypeDate:
      if (!IsADate(text)) ExpectedTypes(Token, {kTypeDate}, analysis::kNoSubType);
      break;
    case kTypeTime:
      if (!IsATime(text)) ExpectedTypes(Token, {kTypeTime}, analysis::kNoSubType);
      break;
    case kTypeTimeStamp:
      if (!IsATimeStamp(text)) ExpectedTypes(Token, {kTypeTimeStamp}, analysis::kNoSubType);
      break;
    case kTypeYearMonthInterval:
      if (!IsAYearMonthInterval(text, subType))
        ExpectedTypes(Token, {kTypeYearMonthInterval}, analysis::kYearMonth);
      break;
    case kTypeDayTimeInterval:
      if (!IsADayTimeInterval(text, subType))
        ExpectedTypes(Token, {kTypeDayTimeInterval}, analysis::kDayTime);
      break;
    default:
      break;
  }
}

// ---- Unlocking ----

void TCVLExprValidater::UnlockNextToken(TCVLExprToken* Token) {
  TCVLCompiledExpr& expr = Expr();
  // Only two kinds of token need work: a toUDF call ends the read on its catalog, and a query is
  // handed to UnlockQuery.
  analysis::WalkTokens(Token, analysis::TWalkShape::kExpression, [this, &expr](TCVLExprToken* token) {
    if (token->GetTokenType() == ttFUNCREF && token->GetTokenOperator() == toUDF)
      expr.EndReadTokenCatalog(token);
    else if (token->GetTokenType() == ttQUERY)
      UnlockQuery(token);
  });
}

// ---- A list of alternatives ----

void TCVLExprValidater::ValidateMultipleExpressions(int32_t StartIndex, TCVLExprToken* Token) {
  // Gives Token one type that covers the arguments from StartIndex on. They must have been
  // validated before, since their types are read here without walking them.
  const int32_t count = Token->GetNumArguments();
  const int32_t start = std::max(StartIndex, 0);
  TCVLExprToken* giver = nullptr;
  // NULL constants and parameters have no type to offer, so the search stops at the first argument
  // that is neither.
  for (int32_t i = start; i < count && giver == nullptr; ++i) {
    TCVLExprToken* arg = Token->GetArgumentTokens(i);
    if (arg != nullptr && !arg->GetNullConstant() && !IsDynamicParam(arg)) giver = arg;
  }
  // Without a giver, a parameter is reported in preference to the missing non-NULL expression. If
  // there is no argument at the start position either, Token is left without a new type.
  if (giver == nullptr) {
    for (int32_t i = start; i < count; ++i)
      if (IsDynamicParam(Token->GetArgumentTokens(i)))
        InvalidToken(Token->GetArgumentTokens(i), std::u16string(kCannotInfer));
    if (TCVLExprToken* first = ArgumentOf(Token, start))
      InvalidToken(first, u"at least one of the result expressions must be non-NULL");
    return;
  }
  // Parameters are typed in a pass of their own, before the checks that compare every argument
  // with the giver.
  for (int32_t i = start; i < count; ++i)
    if (TCVLExprToken* arg = Token->GetArgumentTokens(i); IsDynamicParam(arg)) AssignParamType(arg, *giver);
  for (int32_t i = start; i < count; ++i)
    if (TCVLExprToken* arg = Token->GetArgumentTokens(i)) CheckArgumentTypes(arg, giver);
  // The giver's type is only the starting point and is then widened argument by argument.
  // SmallInt, a decimal of scale 2 and one of scale 4 give a decimal of scale 2 and finally of
  // scale 4.
  Token->AssignType(*giver);
  for (int32_t i = start; i < count; ++i)
    if (TCVLExprToken* arg = Token->GetArgumentTokens(i)) CheckTypePromotion(Token, arg);
}

}  // namespace cvl
