// The evaluator's frame: the handler tables, the walk, value objects, the
// initialisation and reset walks, and the data-access operations that do
// nothing here.
#include "analysis/cvleval.h"
#include "analysis/internal/cvlevalnum.h"
#include "analysis/internal/cvltokenslots.h"
#include "analysis/internal/cvltreewalk.h"
#include "foundation/cvlcollation.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// Whether an IN token's list qualifies for the sorted set: every item a
// constant or a dynamic parameter (an empty list too).
bool InListOfConstants(const TCVLExprToken* Token) {
  for (int32_t i = analysis::kFirstListItemSlot; i < Token->GetNumArguments(); ++i) {
    const TCVLExprToken* item = Token->GetArgumentTokens(i);
    // CreateContainedValue relies on this refusal: it reads the items of a qualifying list without
    // testing them for nullptr.
    if (item == nullptr) return false;
    const TCVLTokenType type = item->GetTokenType();
    // Any other item could change from row to row, and PrepareInSet refills a filled set only when
    // a parameter has changed.
    if (type != ttCONST && type != ttDYNPARAMREF) return false;
  }
  return true;
}

// The depth of a left-nested run of binary operators from which it is
// walked without recursion.
constexpr int32_t kRecursiveChainDepth = 16;

// Puts the chain walk's state back however a handler ends.
class TChainGuard {
 public:
  // Notes the size of the chain on entry, so it must be constructed before the walk pushes its
  // first token.
  TChainGuard(std::vector<TCVLExprToken*>& Chain, bool& LeftEvaluated)
      : FChain(Chain), FLeftEvaluated(LeftEvaluated), FBase(Chain.size()) {}
  // Runs on an exception too. Only this walk's tokens are dropped, those of an outer walk stay. A
  // flag left true by a failed handler would make the next EvaluateLeft skip a left operand that
  // was never evaluated.
  ~TChainGuard() {
    FChain.resize(FBase);
    FLeftEvaluated = false;
  }
  // A copy would cut the chain and clear the flag a second time, perhaps in the middle of another
  // walk.
  TChainGuard(const TChainGuard&) = delete;
  TChainGuard& operator=(const TChainGuard&) = delete;
  size_t Base() const noexcept { return FBase; }

 private:
  // Both references point at the evaluator's own members, which nested walks share; the guard must
  // not outlive the evaluator.
  std::vector<TCVLExprToken*>& FChain;
  bool& FLeftEvaluated;
  // Index of this walk's first token. An index stays good when a nested walk makes the vector
  // reallocate; an iterator would not.
  size_t FBase;
};

}  // namespace

// ---- Value objects of their own kind ----

TCVLCastContainedValue::TCVLCastContainedValue(int32_t CharacterSetToUse)
    : TCVLContainedValue(CharacterSetToUse, true) {}

// Only a CAST with a length above 0 gets this class; CreateContainedValue gives a CAST without one
// the plain class.
bool TCVLCastContainedValue::UseDefinedLength() const {
  return true;
}

// ---- Construction and the tables ----

TCVLExprEvaluator::TCVLExprEvaluator(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {
  // All three tables must be filled before the first evaluation, as EvaluateNextToken finds its
  // handlers nowhere else.
  BuildOperatorsTable();
  BuildExtOperatorsTable();
  BuildFunctionsTable();
}

TCVLExprEvaluator::~TCVLExprEvaluator() = default;

void TCVLExprEvaluator::BuildOperatorsTable() {
  // The position is the operator code less toADD, so this list must keep the order of the codes
  // from toADD to toSUBINTERVAL. A code added among them needs its handler at the same place here,
  // or every later operator runs its neighbour's handler. Unary and binary operators share the
  // table.
  FOperatorsTable = {&TCVLExprEvaluator::EvaluateADD, &TCVLExprEvaluator::EvaluateAND,
                     &TCVLExprEvaluator::EvaluateDIV, &TCVLExprEvaluator::EvaluateEQ,
                     &TCVLExprEvaluator::EvaluateGE,  &TCVLExprEvaluator::EvaluateGT,
                     &TCVLExprEvaluator::EvaluateLE,  &TCVLExprEvaluator::EvaluateLT,
                     &TCVLExprEvaluator::EvaluateMOD, &TCVLExprEvaluator::EvaluateMUL,
                     &TCVLExprEvaluator::EvaluateNE,  &TCVLExprEvaluator::EvaluateNEGATE,
                     &TCVLExprEvaluator::EvaluateNOT, &TCVLExprEvaluator::EvaluateOR,
                     &TCVLExprEvaluator::EvaluateSUB, &TCVLExprEvaluator::EvaluateSUBINTERVAL};
}

void TCVLExprEvaluator::BuildExtOperatorsTable() {
  // Bound to the order of the codes in the same way, counted from toBETWEEN up to toNOTLIKE.
  FExtOperatorsTable = {&TCVLExprEvaluator::EvaluateBETWEEN,     &TCVLExprEvaluator::EvaluateCONTAINS,
                        &TCVLExprEvaluator::EvaluateCONTAINSANY, &TCVLExprEvaluator::EvaluateIN,
                        &TCVLExprEvaluator::EvaluateISNOTNULL,   &TCVLExprEvaluator::EvaluateISNULL,
                        &TCVLExprEvaluator::EvaluateLIKE,        &TCVLExprEvaluator::EvaluateNOTBETWEEN,
                        &TCVLExprEvaluator::EvaluateNOTCONTAINS, &TCVLExprEvaluator::EvaluateNOTCONTAINSANY,
                        &TCVLExprEvaluator::EvaluateNOTIN,       &TCVLExprEvaluator::EvaluateNOTLIKE};
}

// Every function code but the four the parser never leaves in a tree
// (the CASE lists, EXTRACT and TRIM without their field or side).
void TCVLExprEvaluator::BuildFunctionsTable() {
  // Stores by code, so the order of the calls below is free. The code is not checked: it must lie
  // between toABORTED and toUPPER, the range EvaluateNextToken looks up.
  const auto set = [this](TCVLTokenOperator Code, THandler Handler) {
    FFunctionsTable[static_cast<size_t>(Code - toABORTED)] = Handler;
  };
  // Data from outside the tree: the virtual operations.
  set(toABORTED, &TCVLExprEvaluator::EvaluateABORTED);
  set(toBOF, &TCVLExprEvaluator::EvaluateCursorCall);
  set(toCARDINALITY, &TCVLExprEvaluator::EvaluateCARDINALITY);
  set(toCOLCOUNT, &TCVLExprEvaluator::EvaluateCursorCall);
  set(toCOLNAME, &TCVLExprEvaluator::EvaluateCursorCall);
  set(toCOUNT, &TCVLExprEvaluator::EvaluateCOUNT);
  set(toCURCOMPUTER, &TCVLExprEvaluator::EvaluateCURCOMPUTER);
  set(toCURDATABASE, &TCVLExprEvaluator::EvaluateCURDATABASE);
  set(toCURSESSIONID, &TCVLExprEvaluator::EvaluateCURSESSIONID);
  set(toCURUSER, &TCVLExprEvaluator::EvaluateCURUSER);
  set(toCURVERSION, &TCVLExprEvaluator::EvaluateCURVERSION);
  set(toEOF, &TCVLExprEvaluator::EvaluateCursorCall);
  set(toERRORCODE, &TCVLExprEvaluator::EvaluateError);
  set(toERRORMSG, &TCVLExprEvaluator::EvaluateError);
  set(toEXISTS, &TCVLExprEvaluator::EvaluateEXISTS);
  set(toINTRANS, &TCVLExprEvaluator::EvaluateINTRANS);
  set(toLASTIDENTITY, &TCVLExprEvaluator::EvaluateLASTIDENTITY);
  set(toLIST, &TCVLExprEvaluator::EvaluateLIST);
  set(toLOADINGUPDATES, &TCVLExprEvaluator::EvaluateLOADINGUPDATES);
  set(toMAX, &TCVLExprEvaluator::EvaluateMAX);
  set(toMIN, &TCVLExprEvaluator::EvaluateMIN);
  set(toOPERATION, &TCVLExprEvaluator::EvaluateOPERATION);
  set(toROWCOUNT, &TCVLExprEvaluator::EvaluateCursorCall);
  set(toROWSAFFECTED, &TCVLExprEvaluator::EvaluateStatementCall);
  set(toSENSITIVE, &TCVLExprEvaluator::EvaluateCursorCall);
  set(toSTMTRESULT, &TCVLExprEvaluator::EvaluateSTMTRESULT);
  set(toSUM, &TCVLExprEvaluator::EvaluateSUM);
  set(toSUMSQUARE, &TCVLExprEvaluator::EvaluateSUMSQUARE);
  set(toUDF, &TCVLExprEvaluator::EvaluateUDF);

  // Mathematical functions.
  set(toABS, &TCVLExprEvaluator::EvaluateABS);
  // The table keeps no more than the handler, so one shared by several codes has only the token to
  // tell them apart by.
  for (const TCVLTokenOperator code : {toACOS, toASIN, toCOT, toEXP, toLOG, toLOG10})
    set(code, &TCVLExprEvaluator::EvaluateGuardedMath);
  for (const TCVLTokenOperator code : {toATAN, toCOS, toDEGREES, toRADIANS, toSIN, toSQRT, toTAN})
    set(code, &TCVLExprEvaluator::EvaluateMath);
  set(toATAN2, &TCVLExprEvaluator::EvaluateMathPair);
  set(toPOWER, &TCVLExprEvaluator::EvaluateMathPair);
  set(toCEILING, &TCVLExprEvaluator::EvaluateCEILING);
  set(toFLOOR, &TCVLExprEvaluator::EvaluateCEILING);
  set(toPI, &TCVLExprEvaluator::EvaluatePI);
  set(toRAND, &TCVLExprEvaluator::EvaluateRAND);
  set(toSIGN, &TCVLExprEvaluator::EvaluateSIGN);
  set(toROUND, &TCVLExprEvaluator::EvaluateROUND);
  set(toTRUNCATE, &TCVLExprEvaluator::EvaluateROUND);

  // String functions.
  set(toCONCAT, &TCVLExprEvaluator::EvaluateCONCAT);
  set(toLEFT, &TCVLExprEvaluator::EvaluateLEFT);
  set(toRIGHT, &TCVLExprEvaluator::EvaluateRIGHT);
  set(toSUBSTRING, &TCVLExprEvaluator::EvaluateSUBSTRING);
  set(toREPEATSTR, &TCVLExprEvaluator::EvaluateREPEATSTR);
  set(toREPLACE, &TCVLExprEvaluator::EvaluateREPLACE);
  set(toPOS, &TCVLExprEvaluator::EvaluatePOS);
  set(toOCCURS, &TCVLExprEvaluator::EvaluatePOS);
  set(toLENGTH, &TCVLExprEvaluator::EvaluateLENGTH);
  set(toLOWER, &TCVLExprEvaluator::EvaluateLetterCase);
  set(toUPPER, &TCVLExprEvaluator::EvaluateLetterCase);
  for (const TCVLTokenOperator code : {toTRIMBOTH, toTRIMLEADING, toTRIMTRAILING})
    set(code, &TCVLExprEvaluator::EvaluateTRIM);
  set(toQUOTEDSTR, &TCVLExprEvaluator::EvaluateQUOTEDSTR);

  // Conditional functions.
  set(toCOALESCE, &TCVLExprEvaluator::EvaluateCOALESCE);
  set(toIFNULL, &TCVLExprEvaluator::EvaluateIFNULL);
  set(toIIF, &TCVLExprEvaluator::EvaluateIIF);
  set(toNULLIF, &TCVLExprEvaluator::EvaluateNULLIF);
  set(toICASE, &TCVLExprEvaluator::EvaluateICASE);

  // Dates and times.
  for (const TCVLTokenOperator code : {toCURDATE, toCURTIME, toCURTIMESTAMP})
    set(code, &TCVLExprEvaluator::EvaluateCurrentDateTime);
  set(toCURGUID, &TCVLExprEvaluator::EvaluateCURGUID);
  // Counts through the codes as integers, so the EXTRACT fields must stay consecutive from
  // toEXTRACTDAY to toEXTRACTYEAR; a foreign code put between them would be sent to
  // EvaluateEXTRACT.
  for (int32_t code = toEXTRACTDAY; code <= toEXTRACTYEAR; ++code)
    set(static_cast<TCVLTokenOperator>(code), &TCVLExprEvaluator::EvaluateEXTRACT);

  // CAST and the aggregates finished from their hidden arguments.
  set(toCAST, &TCVLExprEvaluator::EvaluateCAST);
  set(toAVG, &TCVLExprEvaluator::EvaluateAVG);
  set(toSTDDEV, &TCVLExprEvaluator::EvaluateSTDDEV);
  set(toRUNSUM, &TCVLExprEvaluator::EvaluateRUNSUM);
}

// ---- Entry points and the walk ----

void TCVLExprEvaluator::Initialize(TCVLExprToken* Token) {
  if (Token != nullptr) InitializeNextToken(Token);
}

void TCVLExprEvaluator::Evaluate(TCVLExprToken* Token) {
  // No test for nullptr is needed here, since EvaluateNextToken returns at once for it.
  EvaluateNextToken(Token);
}

// Drops every value in the tree, converted constants and filled IN sets included; the next
// evaluation builds them anew.
void TCVLExprEvaluator::Reset(TCVLExprToken* Token) {
  if (Token != nullptr) ResetNextToken(Token);
}

// Evaluates one token into its own value object. The token type picks the table or operation, the
// operator code the entry; the handlers evaluate their operands by coming back here.
void TCVLExprEvaluator::EvaluateNextToken(TCVLExprToken* Token) {
  if (Token == nullptr) return;
  // Comes before the dispatch because the handlers write through Token->GetValue() without testing
  // it.
  GetValue(Token);
  const int32_t code = Token->GetTokenOperator();
  THandler handler = nullptr;
  switch (Token->GetTokenType()) {
    case ttBINARY: {
      // Short chains recurse through the handlers; long ones are walked.
      int32_t depth = 0;
      // Only left operands are counted. A run of 17 binary operators has 16 below the top one and
      // goes to the chain walk; a run of 16 still recurses. The count stops at the limit, so a
      // long run is not measured to its end.
      for (const TCVLExprToken* t = Token->GetLeftToken(); t != nullptr && t->GetTokenType() == ttBINARY;
           t = t->GetLeftToken())
        if (++depth == kRecursiveChainDepth) {
          EvaluateBinaryChain(Token);
          return;
        }
      // A short binary run is looked up as a unary operator is, in the same table.
      [[fallthrough]];
    }
    case ttUNARY:
      // The range test protects the index. A code outside it leaves the handler null, and the
      // token then keeps the value it has.
      if (code >= toADD && code <= toSUBINTERVAL)
        handler = FOperatorsTable[static_cast<size_t>(code - toADD)];
      break;
    case ttEXTBINARY:
      if (code >= toBETWEEN && code <= toNOTLIKE)
        handler = FExtOperatorsTable[static_cast<size_t>(code - toBETWEEN)];
      break;
    case ttFUNCREF:
      // toABORTED and toUPPER are taken as the first and last function codes; a function added
      // beyond either end would not be found.
      if (code >= toABORTED && code <= toUPPER)
        handler = FFunctionsTable[static_cast<size_t>(code - toABORTED)];
      break;
    case ttQUERY:
      // Queries, row values and table references have one operation each and need no operator
      // code.
      EvaluateQuery(Token);
      return;
    case ttROWVALUE:
      EvaluateRowValue(Token);
      return;
    case ttTABLEREF:
      EvaluateTableRef(Token);
      return;
    default:
      return;  // constants and references: the value from GetValue is the result
  }
  if (handler != nullptr) (this->*handler)(Token);
}

// Evaluates a left-nested run from the innermost operator outwards, so that the call stack does
// not grow with its length. For ((a + b) + c) + d the chain holds the + of d, of c and of b; a is
// evaluated first, then the three operators from the back.
void TCVLExprEvaluator::EvaluateBinaryChain(TCVLExprToken* Token) {
  TChainGuard guard(FChain, FLeftEvaluated);
  for (TCVLExprToken* t = Token; t != nullptr && t->GetTokenType() == ttBINARY; t = t->GetLeftToken())
    FChain.push_back(t);
  // This operand is not binary, but it may hold a long run of its own, for instance inside a
  // function call. That walk pushes onto the same vector and removes its tokens before it returns.
  EvaluateNextToken(FChain.back()->GetLeftToken());
  // Goes from the last token pushed down to this walk's first: with a base of 0 and 17 tokens, i
  // runs from 16 to 0. Tokens are read by index because a handler can start a nested walk that
  // reallocates the vector.
  for (size_t i = FChain.size(); i-- > guard.Base();) {
    TCVLExprToken* t = FChain[i];
    // The inner operators do not pass through EvaluateNextToken, so their value objects are made
    // here.
    GetValue(t);
    const int32_t code = t->GetTokenOperator();
    if (code < toADD || code > toSUBINTERVAL) continue;
    if (THandler handler = FOperatorsTable[static_cast<size_t>(code - toADD)]) {
      // The turn before, or the evaluation ahead of the loop for the innermost operator, has
      // already computed the left operand; EvaluateLeft must not do it again.
      FLeftEvaluated = true;
      (this->*handler)(t);
      // A handler may return without having called EvaluateLeft; the flag must not reach an
      // unrelated token.
      FLeftEvaluated = false;
    }
  }
}

// Every operator handler that can run in a chain should get its left operand here, before it
// evaluates anything else. A direct EvaluateNextToken would walk the remaining run again and leave
// the flag for the wrong token.
TCVLValue& TCVLExprEvaluator::EvaluateLeft(TCVLExprToken* Token) {
  TCVLExprToken* left = Token->GetLeftToken();
  // The flag counts for one call only and is taken back at once, so operators inside the right
  // operand evaluate their own left sides.
  if (FLeftEvaluated)
    FLeftEvaluated = false;
  else
    EvaluateNextToken(left);
  return *left->GetValue();
}

// For operands known to exist: Token must not be nullptr. Argument is the variant for those that
// may be missing.
TCVLValue& TCVLExprEvaluator::Operand(TCVLExprToken* Token) {
  EvaluateNextToken(Token);
  return *Token->GetValue();
}

// Returns nullptr for a missing argument, which callers must keep apart from a value that is
// present and NULL.
TCVLValue* TCVLExprEvaluator::Argument(TCVLExprToken* Call, int32_t Index) {
  TCVLExprToken* argument = ArgumentOf(Call, Index);
  if (argument == nullptr) return nullptr;
  EvaluateNextToken(argument);
  return argument->GetValue();
}

// Serves functions that are NULL for a NULL first argument. On nullptr the call's result is
// already stored and the handler just returns, as EvaluateCAST and EvaluateEXTRACT do.
TCVLValue* TCVLExprEvaluator::FirstArgumentOrNull(TCVLExprToken* Call) {
  TCVLValue* value = Argument(Call, 0);
  if (value != nullptr && !value->GetNull()) return value;
  Call->GetValue()->SetAsNull(true);
  return nullptr;
}

// Reads values without evaluating, so the token must have been evaluated before. Row values are
// searched at every depth: ((1, NULL), 2) answers true. Missing members are passed over.
bool TCVLExprEvaluator::AnyNull(const TCVLExprToken* Token) {
  if (Token->GetTokenType() != ttROWVALUE) return Token->GetValue()->GetAnyNull();
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
    const TCVLExprToken* member = Token->GetArgumentTokens(i);
    if (member != nullptr && AnyNull(member)) return true;
  }
  return false;
}

// Both sides must be evaluated already, and callers test AnyNull first, since no NULL is handled
// here.
int32_t TCVLExprEvaluator::CompareTokens(const TCVLExprToken* Left, const TCVLExprToken* Right,
                                         int32_t PartialLength, int32_t Collation) {
  if (Left->GetTokenType() == ttROWVALUE && Right->GetTokenType() == ttROWVALUE) {
    // The shorter row sets the count, so neither side is read past its end.
    const int32_t count = std::min(Left->GetNumArguments(), Right->GetNumArguments());
    for (int32_t i = 0; i < count; ++i) {
      const TCVLExprToken* l = Left->GetArgumentTokens(i);
      const TCVLExprToken* r = Right->GetArgumentTokens(i);
      if (l == nullptr || r == nullptr) continue;
      // The first pair that differs decides: (1, 5) against (1, 3) is equal on the first member
      // and positive on the second. Each pair goes by its left member's collation, not by the one
      // passed in.
      if (const int32_t c = CompareTokens(l, r, PartialLength, l->GetCollation()); c != 0) return c;
    }
    return 0;
  }
  const bool caseInsensitive = GetLocaleFlag(Collation, kCaseInsensitiveFlag);
  return Left->GetValue()->Compare(*Right->GetValue(), PartialLength, caseInsensitive, Collation);
}

// Unicode text is returned as a view of the value's own buffer, without a copy; anything else is
// written to Scratch. The view holds only while Value and Scratch are left unchanged.
std::u16string_view TCVLExprEvaluator::TextOf(const TCVLValue& Value, std::u16string& Scratch) {
  if (Value.GetDataType() == kTypeChar && Value.GetCharacterSet() == kCharacterSetUnicode) {
    int32_t count = 0;
    const char16_t* text = Value.GetRawUnicodeString(count);
    // A negative count would become a huge size_t, so it is raised to 0.
    return {text, static_cast<size_t>(std::max(count, 0))};
  }
  Scratch = Value.GetAsString();
  return Scratch;
}

// ---- Value objects ----

std::unique_ptr<TCVLValue> TCVLExprEvaluator::CreateContainedValue(TCVLExprToken* Token) {
  std::unique_ptr<TCVLContainedValue> value;
  const TCVLTokenType type = Token->GetTokenType();
  const TCVLTokenOperator code = Token->GetTokenOperator();
  // A CAST without a length has nothing to cut its text to and takes the plain class below.
  if (type == ttFUNCREF && code == toCAST && Token->GetLength() > 0) {
    value = std::make_unique<TCVLCastContainedValue>(FCharacterSet);
  } else if (type == ttEXTBINARY && code == toIN && InListOfConstants(Token)) {
    auto set = std::make_unique<TCVLInContainedValue>(FCharacterSet, Token);
    // Gathers the parameters once, so that PrepareInSet evaluates just these on each row and not
    // the whole list.
    for (int32_t i = analysis::kFirstListItemSlot; i < Token->GetNumArguments(); ++i)
      if (TCVLExprToken* item = Token->GetArgumentTokens(i); item->GetTokenType() == ttDYNPARAMREF)
        set->GetParamTokens().push_back(item);
    value = std::move(set);
  } else {
    value = std::make_unique<TCVLContainedValue>(FCharacterSet);
  }
  // Applies to all three kinds of value: a text longer than the token's length is cut without an
  // error.
  value->SetRaiseTruncationErrors(false);
  return value;
}

void TCVLExprEvaluator::GetValue(TCVLExprToken* Token) {
  // An object is made once and used again for every row until FreeValue, so a literal is converted
  // only the first time.
  if (Token->GetValue() != nullptr) return;
  std::unique_ptr<TCVLValue> value = CreateContainedValue(Token);
  // Type, length, scale and collation must be in place before the literal's text is set, because
  // SetAsString converts it into that type.
  value->SetDataType(Token->GetDataType());
  value->SetSubType(Token->GetSubType());
  value->SetLength(Token->GetLength());
  value->SetScale(Token->GetScale());
  value->SetCollation(Token->GetCollation());
  // A literal that does not convert raises before the token keeps the
  // value, so the next evaluation raises again instead of reading a value
  // that was never set.
  if (Token->GetTokenType() == ttCONST && !Token->GetNullConstant())
    value->SetAsString(Token->GetTokenConstant());
  else
    value->SetAsNull(true);
  Token->SetValue(std::move(value));
}

void TCVLExprEvaluator::EvaluateRowValue(TCVLExprToken* Token) {
  // A row is NULL only when no member holds a value: (NULL, NULL) is, (1, NULL) is not, and a row
  // without members is. Comparisons ask AnyNull instead, which a single NULL member satisfies.
  bool allNull = true;
  for (int32_t i = 0; i < Token->GetNumArguments(); ++i) {
    TCVLExprToken* member = Token->GetArgumentTokens(i);
    if (member == nullptr) continue;
    EvaluateNextToken(member);
    if (!member->GetValue()->GetNull()) allNull = false;
  }
  // The row value's own value holds no data, only whether it is NULL.
  TCVLValue& own = *Token->GetValue();
  if (allNull)
    own.SetAsNull(true);
  else
    own.SetNull(false);
}

// ---- Initialisation and reset ----

void TCVLExprEvaluator::InitializeValue(TCVLExprToken* /*Token*/) {}

void TCVLExprEvaluator::InitializeNextToken(TCVLExprToken* Token) {
  // Calls InitializeValue on each token of the tree; in this class that does nothing.
  analysis::WalkTokens(Token, analysis::TWalkShape::kWholeTree,
                       [this](TCVLExprToken* token) { InitializeValue(token); });
}

void TCVLExprEvaluator::ResetNextToken(TCVLExprToken* Token) {
  analysis::WalkTokens(Token, analysis::TWalkShape::kWholeTree,
                       [this](TCVLExprToken* token) { FreeValue(token); });
}

// GetValue takes the missing object as the sign to create a new one. Pointers and references got
// from Argument or Operand must not be used after this.
void TCVLExprEvaluator::FreeValue(TCVLExprToken* Token) {
  Token->SetValue(nullptr);
}

// ---- Data access: filled by the local evaluator ----

void TCVLExprEvaluator::EvaluateQuery(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateTableRef(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateFuncRef(TCVLExprToken* /*Token*/) {}
// These aggregates write nothing here, so the token keeps what GetValue gave it, which is NULL for
// a new value.
void TCVLExprEvaluator::EvaluateCOUNT(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateLIST(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateMAX(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateMIN(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateSUM(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateSUMSQUARE(TCVLExprToken* /*Token*/) {}
// The answer belongs in ResultToken's value, where InListTested reads it back to negate it for NOT
// IN.
void TCVLExprEvaluator::EvaluateInQuery(TCVLExprToken* /*ValueToken*/, int32_t /*PartialLength*/,
                                        TCVLExprToken* /*QueryToken*/, TCVLExprToken* /*ResultToken*/) {}
void TCVLExprEvaluator::EvaluateExistsQuery(TCVLExprToken* /*QueryToken*/, TCVLExprToken* /*ResultToken*/) {}
void TCVLExprEvaluator::EvaluateContainsText(TCVLExprToken* /*SearchToken*/, TCVLExprToken* /*TextToken*/,
                                             TCVLExprToken* /*ResultToken*/) {}
void TCVLExprEvaluator::EvaluateContainsAnyText(TCVLExprToken* /*SearchToken*/, TCVLExprToken* /*TextToken*/,
                                                TCVLExprToken* /*ResultToken*/) {}
void TCVLExprEvaluator::EvaluateError(TCVLExprToken* /*Token*/) {}
// Stores false instead of leaving the value NULL, so a condition on it has a definite answer in
// this class too.
void TCVLExprEvaluator::EvaluateABORTED(TCVLExprToken* Token) {
  analysis::StoreBoolean(*Token->GetValue(), false);
}
void TCVLExprEvaluator::EvaluateCursorAttribute(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateStatementAttribute(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateCARDINALITY(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateCURCOMPUTER(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateCURDATABASE(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateCURSESSIONID(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateCURUSER(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateCURVERSION(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateINTRANS(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateLASTIDENTITY(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateLOADINGUPDATES(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateOPERATION(TCVLExprToken* /*Token*/) {}
void TCVLExprEvaluator::EvaluateSTMTRESULT(TCVLExprToken* Token) {
  EvaluateStatementAttribute(Token);
}

// Serves BOF, EOF, ROWCOUNT and the other cursor functions; the attribute wanted can be read from
// the token's operator code.
void TCVLExprEvaluator::EvaluateCursorCall(TCVLExprToken* Token) {
  EvaluateCursorAttribute(Token);
}
void TCVLExprEvaluator::EvaluateStatementCall(TCVLExprToken* Token) {
  EvaluateStatementAttribute(Token);
}
void TCVLExprEvaluator::EvaluateUDF(TCVLExprToken* Token) {
  EvaluateFuncRef(Token);
}
void TCVLExprEvaluator::EvaluateEXISTS(TCVLExprToken* Token) {
  TCVLExprToken* query = ArgumentOf(Token, analysis::kFunctionArgumentSlot);
  // The query is evaluated first, so that it has its value object and has gone through
  // EvaluateQuery before EvaluateExistsQuery is asked to put the answer into Token.
  EvaluateNextToken(query);
  EvaluateExistsQuery(query, Token);
}

}  // namespace cvl
