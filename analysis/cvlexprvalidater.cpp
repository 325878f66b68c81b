// The validater's frame: method tables, entry points with their saved
// state, the checks shared by every validator and the error raisers.
#include "analysis/cvlexprvalidater.h"

#include <utility>

#include "analysis/cvlexprcompiled.h"
#include "analysis/internal/cvlfunctiontable.h"
#include "analysis/internal/cvltokenslots.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprops.h"

namespace cvl {

using analysis::ArgumentOf;

namespace {

// The error code of every error in SQL text.
constexpr int32_t kExpressionErrorCode = 700;

// Gives back the saved state when validation or unlocking ends, however it
// ends.
class TStateRestorer {
 public:
  // The callable runs inside a destructor, where an exception would end the program, so it must
  // not throw; RestoreState is noexcept for that reason.
  explicit TStateRestorer(std::function<void()> Restore) : FRestore(std::move(Restore)) {}
  ~TStateRestorer() { FRestore(); }
  // A copy would run the callable a second time and take one saved state too many off the stack.
  TStateRestorer(const TStateRestorer&) = delete;
  TStateRestorer& operator=(const TStateRestorer&) = delete;

 private:
  std::function<void()> FRestore;
};

// Validate and Unlock both use this test, so a routine root is sent to the routine methods in
// both.
bool IsRoutineRoot(TCVLTokenType Type) {
  return Type == ttFUNCTION || Type == ttJOB || Type == ttPROCEDURE || Type == ttSCRIPT || Type == ttTRIGGER;
}

}  // namespace

// The table entries capture this, so they serve only the object that built them.
TCVLExprValidater::TCVLExprValidater() {
  BuildFunctionsTable();
  BuildStatementsTable();
  BuildControlsTable();
}

TCVLExprValidater::~TCVLExprValidater() = default;

// Every function code takes the validator of its family in the function
// table; the codes that keep the parser's type have none. The validators
// of statements and procedural statements belong to their own topics;
// until a topic is built its codes have no entry, and the walk refuses such
// a token as not supported yet.
void TCVLExprValidater::BuildFunctionsTable() {
  using analysis::TFunctionFamily;
  // Entries are stored at the function code minus kFirstFunctionOperator, so the first function
  // code lands at index 0. A lookup has to subtract the same base.
  for (const analysis::TFunctionEntry& entry : analysis::kFunctionTable) {
    void (TCVLExprValidater::*method)(TCVLExprToken*) = nullptr;
    switch (entry.Family) {
      case TFunctionFamily::kAggregate:
        method = &TCVLExprValidater::ValidateAggregate;
        break;
      case TFunctionFamily::kQuery:
        method = &TCVLExprValidater::ValidateEXISTS;
        break;
      case TFunctionFamily::kMath:
        method = &TCVLExprValidater::ValidateMathFunction;
        break;
      case TFunctionFamily::kString:
        method = &TCVLExprValidater::ValidateStringFunction;
        break;
      case TFunctionFamily::kDatePart:
        method = &TCVLExprValidater::ValidateEXTRACT;
        break;
      case TFunctionFamily::kConditional:
        method = &TCVLExprValidater::ValidateConditionalFunction;
        break;
      case TFunctionFamily::kCast:
        method = &TCVLExprValidater::ValidateCAST;
        break;
      case TFunctionFamily::kSession:
        method = &TCVLExprValidater::ValidateSessionFunction;
        break;
      case TFunctionFamily::kUserDefined:
        method = &TCVLExprValidater::ValidateUDF;
        break;
      case TFunctionFamily::kParserTyped:
        break;
    }
    // For a family without a validator the pointer stays null and the slot keeps its earlier,
    // empty value. Storing a lambda around a null pointer would make the slot look filled and fail
    // when called.
    if (method != nullptr)
      FFunctionsTable[static_cast<size_t>(entry.Code - kFirstFunctionOperator)] =
          [this, method](TCVLExprToken* Token) { (this->*method)(Token); };
  }
}
// DROP, RENAME, GRANT, REVOKE, EMPTY, OPTIMIZE, REPAIR and VERIFY TABLE,
// the file statements, LOAD UPDATES, RESTORE, PUBLISH, UNPUBLISH and
// DISABLE have nothing to check and no validator.
void TCVLExprValidater::BuildStatementsTable() {
  using V = TCVLExprValidater;
  // Codes may share a validator, as CREATE and ALTER do. A code listed twice would keep its later
  // entry, because the loop below simply overwrites the slot.
  const std::pair<TCVLTokenOperator, void (V::*)(TCVLExprToken*)> entries[] = {
      {toCREATE, &V::ValidateCREATEALTER},
      {toALTER, &V::ValidateCREATEALTER},
      {toINSERT, &V::ValidateINSERT},
      {toUPDATE, &V::ValidateUPDATE},
      {toDELETE, &V::ValidateDELETE},
      {toBACKUPDB, &V::ValidateBACKUPDB},
      {toCOMPAREDB, &V::ValidateCOMPAREDB},
      {toMIGRATEDB, &V::ValidateMIGRATEDB},
      {toIMPORTTABLE, &V::ValidateIMPORTEXPORTTABLE},
      {toEXPORTTABLE, &V::ValidateIMPORTEXPORTTABLE},
      {toRESET, &V::ValidateRESET},
      {toDISCONNECTSESSION, &V::ValidateSESSION},
      {toREMOVESESSION, &V::ValidateSESSION},
      {toSAVEDBUPDATES, &V::ValidateSAVEDBUPDATES},
      {toENABLE, &V::ValidateENABLE},
      {toSETDYN, &V::ValidateSETDYN},
  };
  // The method pointer is copied into the lambda, since the array it comes from is gone once this
  // function returns.
  for (const auto& [code, method] : entries)
    FStatementsTable[static_cast<size_t>(code - kFirstStatementOperator)] =
        [this, method = method](TCVLExprToken* Token) { (this->*method)(Token); };
}

// ABORT, COMMIT and ROLLBACK have nothing to check and no validator.
void TCVLExprValidater::BuildControlsTable() {
  using V = TCVLExprValidater;
  const std::pair<TCVLTokenOperator, void (V::*)(TCVLExprToken*)> entries[] = {
      {toIF, &V::ValidateIF},
      {toCASE, &V::ValidateIF},
      {toLOOP, &V::ValidateLOOP},
      {toREPEAT, &V::ValidateREPEAT},
      {toWHILE, &V::ValidateWHILE},
      {toITERATE, &V::ValidateJump},
      {toLEAVE, &V::ValidateJump},
      {toRETRY, &V::ValidateJump},
      {toRETURN, &V::ValidateRETURN},
      {toRAISE, &V::ValidateRAISE},
      {toLOGEVENT, &V::ValidateMessage},
      {toSETLOGMSG, &V::ValidateMessage},
      {toSETSTATUSMSG, &V::ValidateMessage},
      {toSETPROGRESS, &V::ValidateSETPROGRESS},
      {toSETCACHE, &V::ValidateSETCACHE},
      {toSET, &V::ValidateSET},
      {toSTARTTRANS, &V::ValidateSTARTTRANS},
      {toUSEDB, &V::ValidateUSEDB},
      {toCALL, &V::ValidateCALL},
      {toEXECUTEIMMEDIATE, &V::ValidateEXECUTEIMMEDIATE},
      {toPREPARE, &V::ValidatePREPARE},
      {toUNPREPARE, &V::ValidateReference},
      {toCLOSE, &V::ValidateReference},
      {toREFRESH, &V::ValidateReference},
      {toDELETECURSOR, &V::ValidateReference},
      {toEXECUTE, &V::ValidateEXECUTE},
      {toOPEN, &V::ValidateEXECUTE},
      {toFETCH, &V::ValidateFETCH},
      {toINSERTCURSOR, &V::ValidateINSERTCURSOR},
      {toUPDATECURSOR, &V::ValidateUPDATECURSOR},
  };
  // These slots count from kFirstControlOperator, not from the base of the statements table, so a
  // code has to be looked up in the table of its own group.
  for (const auto& [code, method] : entries)
    FControlsTable[static_cast<size_t>(code - kFirstControlOperator)] =
        [this, method = method](TCVLExprToken* Token) { (this->*method)(Token); };
}

// ---- Entry points ----

void TCVLExprValidater::Initialize(TCVLCompiledExpr& ExprToValidate) {
  // Saving the current state lets one expression be validated while another is still in progress.
  // Each call must be matched by one Validate or Unlock, which takes the saved state back; to run
  // both on an expression, call Initialize before each.
  FSavedStates.push_back(FState);
  // The state is changed in place, so a field not set here, such as RequiredDataType, carries over
  // from the state that was active before.
  FState.Expr = &ExprToValidate;
  FState.ParamOperator = toINPUT;
  FState.ParamNum = 1;
  FState.TransformBooleans = false;
}

// Called from the restorer's destructor, so it must not throw. With no saved state left it falls
// back to a default one instead of reading from an empty list.
void TCVLExprValidater::RestoreState() noexcept {
  if (FSavedStates.empty()) {
    FState = TState();
    return;
  }
  FState = FSavedStates.back();
  FSavedStates.pop_back();
}

void TCVLExprValidater::Validate() {
  // Set up before anything else, so that early returns and errors alike bring back the state that
  // Initialize saved.
  TStateRestorer restorer([this] { RestoreState(); });
  TCVLExprToken* root = Expr().GetTokens();
  if (root == nullptr) return;
  // Statements and routines have their own checks and return before the comparison with a required
  // type, which applies to plain expressions only.
  if (root->GetTokenType() == ttDYNSTATEMENT) {
    ValidateStatement(root);
    return;
  }
  if (IsRoutineRoot(root->GetTokenType())) {
    ValidateRoutine(root);
    return;
  }
  ValidateNextToken(root);
  // The tokens are validated first, because the comparison reads the root's data type and subtype.
  // A required type of 0 means that the caller asks for none.
  if (FState.RequiredDataType != 0) {
    TCVLTypeSet dataTypes;
    TCVLTypeSet subTypes;
    // Fills the two sets with what is acceptable for the required type, so a compatible type
    // passes and not just an identical one.
    GetCompatibleTypeInfo(root, FState.RequiredDataType, FState.RequiredSubType, dataTypes, subTypes);
    CheckTypes(root, dataTypes, subTypes);
  }
}

// Tells the root kinds apart just as Validate does, and likewise uses up one saved state. A new
// kind of root has to be added to both.
void TCVLExprValidater::Unlock() {
  TStateRestorer restorer([this] { RestoreState(); });
  TCVLExprToken* root = Expr().GetTokens();
  if (root == nullptr) return;
  if (root->GetTokenType() == ttDYNSTATEMENT)
    UnlockStatement(root);
  else if (IsRoutineRoot(root->GetTokenType()))
    UnlockRoutine(root);
  else
    UnlockNextToken(root);
}

bool TCVLExprValidater::TextIndexExists(TCVLExprToken* Token) {
  return Expr().TextIndexExists(Token);
}

TCVLCompiledExpr& TCVLExprValidater::Expr() const {
  // Thrown directly and not through RaiseAt, because RaiseAt needs the expression itself and would
  // come straight back here.
  if (FState.Expr == nullptr)
    throw ECVLException(kExpressionErrorCode, u"The validater was used without an expression to validate");
  return *FState.Expr;
}

// ---- Checks ----

void TCVLExprValidater::CheckTokenType(TCVLExprToken* Token, TCVLTokenTypes TokenTypes) {
  // The checks return nothing: RaiseAt, at the end of every raiser, always throws, so code after a
  // check can rely on its having passed.
  if (!TokenTypes.Contains(Token->GetTokenType())) ExpectedTokenTypes(Token, TokenTypes);
}

void TCVLExprValidater::CheckRowValueTokenTypes(TCVLExprToken* RowToken, TCVLTokenTypes TokenTypes) {
  // Empty argument slots are skipped, so a row value without members passes.
  for (int32_t i = 0; i < RowToken->GetNumArguments(); ++i)
    if (TCVLExprToken* member = RowToken->GetArgumentTokens(i)) CheckTokenType(member, TokenTypes);
}

void TCVLExprValidater::CheckTypes(TCVLExprToken* Token, const TCVLTypeSet& DataTypes,
                                   const TCVLTypeSet& SubTypes) {
  // Both parts must fit. A token with an accepted data type but a subtype outside the second set
  // fails, and the message then lists both sets. Codes below 0 or above 255 are in no set and fail
  // too.
  if (!DataTypes.Contains(Token->GetDataType()) || !SubTypes.Contains(Token->GetSubType()))
    ExpectedTypes(Token, DataTypes, SubTypes);
}

void TCVLExprValidater::CheckNotRowValue(TCVLExprToken* Token) {
  if (Token->GetTokenType() == ttROWVALUE) InvalidToken(Token, u"row values not allowed");
}

void TCVLExprValidater::CheckNotArrayReference(TCVLExprToken* Token) {
  if (Token->GetTokenType() == ttARRAYREF) InvalidToken(Token, u"array references not allowed");
}

void TCVLExprValidater::CheckNullConstantTokenType(TCVLExprToken* Token) {
  // Goes by the token's NULL flag, not its type. The message speaks of SELECT expressions, so the
  // check suits only select lists.
  if (Token->GetNullConstant())
    InvalidToken(Token, u"a constant NULL value is not allowed as a SELECT expression");
}

// A query counts as a row value only with more than one visible column; with a single one it can
// stand where a plain value does.
bool TCVLExprValidater::RowValueTokenType(const TCVLExprToken* Token) const {
  return Token->GetTokenType() == ttROWVALUE ||
         (Token->GetTokenType() == ttQUERY && GetNumArguments(Token) > 1);
}

int32_t TCVLExprValidater::GetNumArguments(const TCVLExprToken* Token) const {
  if (Token->GetTokenType() != ttQUERY) return Token->GetNumArguments();
  // For a query the arguments that matter are its select columns, not its own slots. Hidden
  // columns are left out: three columns with one hidden count as 2, still a row value, while two
  // with one hidden count as 1. A query without a select list counts 0.
  const TCVLExprToken* selectList = ArgumentOf(Token, analysis::kQuerySelectListSlot);
  int32_t count = 0;
  for (int32_t i = 0; selectList != nullptr && i < selectList->GetNumArguments(); ++i) {
    const TCVLExprToken* column = selectList->GetArgumentTokens(i);
    if (column != nullptr && !column->GetHidden()) ++count;
  }
  return count;
}

TCVLExprToken* TCVLExprValidater::GetArgumentsToken(TCVLExprToken* Token) const {
  // The select list is returned as it stands, hidden columns included, so it can hold more
  // arguments than GetNumArguments reports for the query. Code that pairs its members with others
  // has to skip the hidden ones. Tokens that are neither a query nor a row value give null.
  if (Token->GetTokenType() == ttQUERY) return ArgumentOf(Token, analysis::kQuerySelectListSlot);
  if (Token->GetTokenType() == ttROWVALUE) return Token;
  return nullptr;
}

// ---- Raisers ----

std::u16string TCVLExprValidater::TokenText(TCVLExprToken* Token) const {
  return Expr().Build(Token, false, false, false);
}

void TCVLExprValidater::RaiseAt(TCVLExprToken* Token, const std::u16string& Msg) {
  TCVLExprToken* at = Token != nullptr ? GetLeftMostToken(Token) : nullptr;
  if (at == nullptr) at = Token;
  const int32_t line = at != nullptr ? at->GetLine() : 0;
  const int32_t column = at != nullptr ? at->GetCol() : 0;
  TCVLCompiledExpr& expr = Expr();
  // Gets the bare message; only the exception below wraps it with the type name and the position.
  expr.ExpressionError(Msg, line, column);
  // An expression whose ExpressionError returns still gets the error.
  throw ECVLException(kExpressionErrorCode,
                      FormatString(u"An error was found in the %s at line %s and column %s (%s)",
                                   {expr.GetTypeName(), IntToString(line), IntToString(column), Msg}),
                      line, column);
}

// Reports what a token may be by type, while ExpectedTokenTypes does so by kind of token. Both
// spell out the sets the caller tested, so those sets should hold just what is really accepted.
void TCVLExprValidater::ExpectedTypes(TCVLExprToken* Token, const TCVLTypeSet& DataTypes,
                                      const TCVLTypeSet& SubTypes) {
  RaiseAt(Token, FormatString(u"Expected %s but instead found %s",
                              {GetTypeLiterals(DataTypes, SubTypes), TokenText(Token)}));
}

// For expectations that type sets cannot put into words; the caller supplies the wording that
// follows "Expected".
void TCVLExprValidater::ExpectedExpression(TCVLExprToken* Token, const std::u16string& Expected) {
  RaiseAt(Token, FormatString(u"Expected %s but instead found %s", {Expected, TokenText(Token)}));
}

void TCVLExprValidater::ExpectedTokenTypes(TCVLExprToken* Token, TCVLTokenTypes TokenTypes) {
  RaiseAt(Token, FormatString(u"Expected %s but instead found %s",
                              {GetTokenTypeLiterals(TokenTypes), TokenText(Token)}));
}

void TCVLExprValidater::InvalidToken(TCVLExprToken* Token, const std::u16string& Reason) {
  // The reason is placed after a comma, so callers pass a lower-case phrase without a full stop.
  RaiseAt(Token, FormatString(u"Invalid expression %s found, %s", {TokenText(Token), Reason}));
}

void TCVLExprValidater::NotSupportedYet(TCVLExprToken* Token) {
  InvalidToken(Token, u"not supported yet");
}

}  // namespace cvl
