// The expression evaluator: computes the values of a validated token tree.
//
// The evaluator walks a tree whose types the validater has fixed and leaves
// each token's result in that token's own value object, created at the
// token's first evaluation and reused at every later one, so that a parent
// reads its operands' results from its children. Dispatch is one index into
// a table of handlers per token: the operators (cvleval_<topic>.cpp by
// topic: arithmetic, date/time, comparison, logic, LIKE and CONTAINS) and
// the function calls (mathematical, string, conditional, date, CAST and
// the aggregates finished from hidden arguments, a file each).
//
// Everything that needs data outside the tree (columns, parameters,
// sub-queries, aggregates, text indexes, cursors, statements, the session)
// goes through virtual operations that do nothing here; the local evaluator
// of a session overrides them. The tables hold pointers to members, so an
// override of a virtual operation is what the table reaches.
//
// Calling order: Initialize once for a tree, Evaluate as often as needed,
// Reset when done (which frees the value objects); then the tree may be
// initialised again. A tree is evaluated by one caller at a time; each
// session has its own evaluator, used on the session's thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

/// The value of a CAST to a type with a length: character and byte results
/// are cut to that length when stored.
class TCVLCastContainedValue : public TCVLContainedValue {
 public:
  explicit TCVLCastContainedValue(int32_t CharacterSetToUse);
  bool UseDefinedLength() const override;
};

/// The members of an IN value set: the list items' own value objects, not
/// owned.
class TCVLInValues : public TCVLValues {
 public:
  explicit TCVLInValues(int32_t CharacterSetToUse);
  bool GetOwnsValues() const override;
};

/// The value of an IN whose list items are all constants or dynamic
/// parameters: beside the Boolean result it keeps the non-NULL item values
/// sorted, so that each evaluation is one binary search. When parameters are
/// among the items, the set remembers their values and is rebuilt when one
/// of them changed.
class TCVLInContainedValue : public TCVLContainedValue {
 public:
  TCVLInContainedValue(int32_t CharacterSetToUse, TCVLExprToken* Token);
  ~TCVLInContainedValue() override;

  /// The IN token the set belongs to.
  TCVLExprToken* GetToken() const noexcept { return FToken; }
  int32_t GetNumValues() const noexcept { return FValues.GetCount(); }
  /// Appends the value itself (not a copy).
  void AddValue(TCVLValue* ValueToAdd);
  /// Sorts the set under the collation of the IN token's tested value
  /// (case-insensitively when that collation says so).
  void SortValues();
  /// Binary search under the same collation: whether a member equals Value.
  bool FindValue(const TCVLValue& Value) const;
  /// Empties the set (the values stay with their tokens).
  void ClearValues();

  /// Remembers the current values of the parameter items.
  void RememberParams();
  /// Whether any parameter item now differs from the value remembered.
  bool ParamsChanged() const;
  bool GetHasParams() const noexcept { return !FParamTokens.empty(); }
  /// The parameter items, in list order (filled once, when the value is made).
  std::vector<TCVLExprToken*>& GetParamTokens() noexcept { return FParamTokens; }

 private:
  int32_t Collation() const;
  TCVLExprToken* FToken;
  TCVLInValues FValues;
  std::vector<TCVLExprToken*> FParamTokens;
  std::vector<std::unique_ptr<TCVLContainedValue>> FParamSnapshots;
};

/// Evaluates validated token trees into the tokens' value objects.
class TCVLExprEvaluator : public TCVLBaseObject {
 public:
  /// A handler: evaluates one token into its value object.
  using THandler = void (TCVLExprEvaluator::*)(TCVLExprToken*);

  /// Stores the character set (0 ANSI, 1 Unicode) given to every value
  /// object, and builds the handler tables.
  explicit TCVLExprEvaluator(int32_t CharacterSetToUse);
  ~TCVLExprEvaluator() override;

  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }

  // ---- Entry points (a null token does nothing) ----

  void Initialize(TCVLExprToken* Token);
  /// Evaluates the tree rooted at Token.
  virtual void Evaluate(TCVLExprToken* Token);
  void Reset(TCVLExprToken* Token);

  /// One token: its value object (GetValue), then its handler. Handlers
  /// evaluate their operands through it, as far as they need them.
  void EvaluateNextToken(TCVLExprToken* Token);

  // ---- Virtual operations, in the engine's slot order ----

  /// The value object for a token: a CAST value for a CAST with a length,
  /// an IN set for an IN over constants and dynamic parameters, a plain
  /// contained value otherwise; truncation never raises.
  virtual std::unique_ptr<TCVLValue> CreateContainedValue(TCVLExprToken* Token);
  /// Gives a token without a value object one, typed like the token: a
  /// constant converted from its text (once, until Reset), anything else
  /// NULL. A token that has one keeps it untouched.
  virtual void GetValue(TCVLExprToken* Token);
  /// Evaluates the members; the row value itself is NULL when every member
  /// is.
  virtual void EvaluateRowValue(TCVLExprToken* Token);
  // Data access: nothing here.
  virtual void EvaluateQuery(TCVLExprToken* Token);
  virtual void EvaluateTableRef(TCVLExprToken* Token);
  virtual void EvaluateFuncRef(TCVLExprToken* Token);
  virtual void EvaluateCOUNT(TCVLExprToken* Token);
  virtual void EvaluateLIST(TCVLExprToken* Token);
  virtual void EvaluateMAX(TCVLExprToken* Token);
  virtual void EvaluateMIN(TCVLExprToken* Token);
  virtual void EvaluateSUM(TCVLExprToken* Token);
  virtual void EvaluateSUMSQUARE(TCVLExprToken* Token);
  /// Writes into ResultToken whether ValueToken's value is in the sub-query.
  virtual void EvaluateInQuery(TCVLExprToken* ValueToken, int32_t PartialLength, TCVLExprToken* QueryToken,
                               TCVLExprToken* ResultToken);
  virtual void EvaluateExistsQuery(TCVLExprToken* QueryToken, TCVLExprToken* ResultToken);
  /// Writes into ResultToken whether the text-indexed column holds all
  /// (ContainsText) or any (ContainsAnyText) word of the search text.
  virtual void EvaluateContainsText(TCVLExprToken* SearchToken, TCVLExprToken* TextToken,
                                    TCVLExprToken* ResultToken);
  virtual void EvaluateContainsAnyText(TCVLExprToken* SearchToken, TCVLExprToken* TextToken,
                                       TCVLExprToken* ResultToken);
  virtual void EvaluateError(TCVLExprToken* Token);
  /// False here: nothing is ever aborted.
  virtual void EvaluateABORTED(TCVLExprToken* Token);
  virtual void EvaluateCursorAttribute(TCVLExprToken* Token);
  virtual void EvaluateStatementAttribute(TCVLExprToken* Token);
  virtual void EvaluateCARDINALITY(TCVLExprToken* Token);
  virtual void EvaluateCURCOMPUTER(TCVLExprToken* Token);
  virtual void EvaluateCURDATABASE(TCVLExprToken* Token);
  virtual void EvaluateCURSESSIONID(TCVLExprToken* Token);
  virtual void EvaluateCURUSER(TCVLExprToken* Token);
  virtual void EvaluateCURVERSION(TCVLExprToken* Token);
  virtual void EvaluateINTRANS(TCVLExprToken* Token);
  virtual void EvaluateLASTIDENTITY(TCVLExprToken* Token);
  virtual void EvaluateLOADINGUPDATES(TCVLExprToken* Token);
  virtual void EvaluateOPERATION(TCVLExprToken* Token);
  /// Passes the call on to EvaluateStatementAttribute.
  virtual void EvaluateSTMTRESULT(TCVLExprToken* Token);
  /// Prepares what the token needs before its first evaluation: nothing here.
  virtual void InitializeValue(TCVLExprToken* Token);
  /// Children first (left, right, arguments), then InitializeValue.
  virtual void InitializeNextToken(TCVLExprToken* Token);
  /// Children first, then FreeValue.
  virtual void ResetNextToken(TCVLExprToken* Token);
  /// Frees the token's value object.
  virtual void FreeValue(TCVLExprToken* Token);

 protected:
  // ---- Operators (the handler tables) ----

  void EvaluateADD(TCVLExprToken* Token);
  void EvaluateAND(TCVLExprToken* Token);
  void EvaluateDIV(TCVLExprToken* Token);
  void EvaluateEQ(TCVLExprToken* Token);
  void EvaluateGE(TCVLExprToken* Token);
  void EvaluateGT(TCVLExprToken* Token);
  void EvaluateLE(TCVLExprToken* Token);
  void EvaluateLT(TCVLExprToken* Token);
  void EvaluateMOD(TCVLExprToken* Token);
  void EvaluateMUL(TCVLExprToken* Token);
  void EvaluateNE(TCVLExprToken* Token);
  void EvaluateNEGATE(TCVLExprToken* Token);
  void EvaluateNOT(TCVLExprToken* Token);
  void EvaluateOR(TCVLExprToken* Token);
  void EvaluateSUB(TCVLExprToken* Token);
  void EvaluateSUBINTERVAL(TCVLExprToken* Token);

  void EvaluateBETWEEN(TCVLExprToken* Token);
  void EvaluateCONTAINS(TCVLExprToken* Token);
  void EvaluateCONTAINSANY(TCVLExprToken* Token);
  void EvaluateIN(TCVLExprToken* Token);
  void EvaluateISNOTNULL(TCVLExprToken* Token);
  void EvaluateISNULL(TCVLExprToken* Token);
  void EvaluateLIKE(TCVLExprToken* Token);
  void EvaluateNOTBETWEEN(TCVLExprToken* Token);
  void EvaluateNOTCONTAINS(TCVLExprToken* Token);
  void EvaluateNOTCONTAINSANY(TCVLExprToken* Token);
  void EvaluateNOTIN(TCVLExprToken* Token);
  void EvaluateNOTLIKE(TCVLExprToken* Token);

  // Function calls that only pass the call on to a virtual operation.
  void EvaluateCursorCall(TCVLExprToken* Token);
  void EvaluateStatementCall(TCVLExprToken* Token);
  void EvaluateUDF(TCVLExprToken* Token);
  void EvaluateEXISTS(TCVLExprToken* Token);

  // ---- Built-in functions; one handler may serve several codes ----

  // Mathematical functions (cvleval_math.cpp).
  void EvaluateABS(TCVLExprToken* Token);
  /// ACOS, ASIN, COT, EXP, LOG, LOG10: NULL where the function is undefined
  /// or its result overflows.
  void EvaluateGuardedMath(TCVLExprToken* Token);
  /// ATAN, COS, DEGREES, RADIANS, SIN, SQRT, TAN: a result that is not a
  /// finite number raises error 1011.
  void EvaluateMath(TCVLExprToken* Token);
  /// ATAN2 and POWER, of two numbers; errors as EvaluateMath.
  void EvaluateMathPair(TCVLExprToken* Token);
  /// CEILING and FLOOR.
  void EvaluateCEILING(TCVLExprToken* Token);
  void EvaluatePI(TCVLExprToken* Token);
  void EvaluateRAND(TCVLExprToken* Token);
  void EvaluateSIGN(TCVLExprToken* Token);
  /// ROUND and TRUNCATE.
  void EvaluateROUND(TCVLExprToken* Token);

  // String functions (cvleval_string.cpp).
  void EvaluateCONCAT(TCVLExprToken* Token);
  void EvaluateLEFT(TCVLExprToken* Token);
  void EvaluateRIGHT(TCVLExprToken* Token);
  void EvaluateSUBSTRING(TCVLExprToken* Token);
  void EvaluateREPEATSTR(TCVLExprToken* Token);
  void EvaluateREPLACE(TCVLExprToken* Token);
  /// POS and OCCURS.
  void EvaluatePOS(TCVLExprToken* Token);
  void EvaluateLENGTH(TCVLExprToken* Token);
  /// LOWER and UPPER.
  void EvaluateLetterCase(TCVLExprToken* Token);
  /// TRIM BOTH, LEADING and TRAILING.
  void EvaluateTRIM(TCVLExprToken* Token);
  void EvaluateQUOTEDSTR(TCVLExprToken* Token);

  // Conditional functions (cvleval_cond.cpp): only the arguments chosen
  // are evaluated.
  void EvaluateCOALESCE(TCVLExprToken* Token);
  void EvaluateIFNULL(TCVLExprToken* Token);
  void EvaluateIIF(TCVLExprToken* Token);
  void EvaluateNULLIF(TCVLExprToken* Token);
  void EvaluateICASE(TCVLExprToken* Token);

  // Dates and times (cvleval_date.cpp).
  /// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP, local or UTC.
  void EvaluateCurrentDateTime(TCVLExprToken* Token);
  void EvaluateCURGUID(TCVLExprToken* Token);
  /// Every EXTRACT field.
  void EvaluateEXTRACT(TCVLExprToken* Token);

  // CAST (cvleval_cast.cpp) and the aggregates finished from their hidden
  // arguments (cvleval_aggregate.cpp).
  void EvaluateCAST(TCVLExprToken* Token);
  void EvaluateAVG(TCVLExprToken* Token);
  void EvaluateSTDDEV(TCVLExprToken* Token);
  void EvaluateRUNSUM(TCVLExprToken* Token);

  // ---- Helpers of the handlers ----

  /// Argument Index of a call, evaluated; null when the call has none.
  TCVLValue* Argument(TCVLExprToken* Call, int32_t Index);
  /// The call's first argument, evaluated; null, with the call's result
  /// made NULL, when the argument is NULL or missing.
  TCVLValue* FirstArgumentOrNull(TCVLExprToken* Call);

  /// The left operand of a binary or unary token, evaluated (unless the
  /// chain walk already did).
  TCVLValue& EvaluateLeft(TCVLExprToken* Token);
  /// Evaluates Token and returns its value object.
  TCVLValue& Operand(TCVLExprToken* Token);
  /// NULL test of comparisons: a row value with any NULL member counts.
  static bool AnyNull(const TCVLExprToken* Token);
  /// Left compared with Right (−1, 0, 1), member by member for row values,
  /// under Collation (case-insensitive when it says so).
  static int32_t CompareTokens(const TCVLExprToken* Left, const TCVLExprToken* Right, int32_t PartialLength,
                               int32_t Collation);
  /// The text of a character value, read in place when it can be, else
  /// through Scratch (which keeps its capacity between rows).
  static std::u16string_view TextOf(const TCVLValue& Value, std::u16string& Scratch);

 private:
  void BuildOperatorsTable();
  void BuildExtOperatorsTable();
  void BuildFunctionsTable();

  /// A left-nested run of binary operators (a long AND, OR or + chain):
  /// evaluated from the innermost operator outward without recursion.
  void EvaluateBinaryChain(TCVLExprToken* Token);

  // Arithmetic by operand kinds (cvleval_arith.cpp, cvleval_datetime.cpp).
  /// A sum, difference or product of two numbers; a result beyond its type
  /// raises the range error naming Named (the operand read from the row).
  static void NumericOperation(TCVLTokenOperator Op, const TCVLValue& L, const TCVLValue& R,
                               TCVLValue& Result, const TCVLValue& Named);
  static void NumericDivision(const TCVLValue& L, const TCVLValue& R, TCVLValue& Result,
                              const TCVLValue& Named);
  /// Date, time, timestamp and interval cases of + and −; false when the
  /// pair is not one of them.
  static bool TemporalAddSub(TCVLExprToken* Token, bool Subtract, const TCVLValue& L, const TCVLValue& R,
                             TCVLValue& Result);
  /// Interval times or divided by an integer; false when not such a pair.
  static bool IntervalScale(bool Divide, const TCVLValue& L, const TCVLValue& R, TCVLValue& Result);
  /// Shared body of + − × ÷: both operands evaluated, NULL checked.
  bool EvaluateArithmeticOperands(TCVLExprToken* Token, TCVLValue*& L, TCVLValue*& R);
  /// Shared body of the six comparisons; Test maps −1/0/1 to the result.
  void EvaluateComparison(TCVLExprToken* Token, bool (*Test)(int32_t));
  /// BETWEEN: NULL (as a negative number) or whether the value is inside.
  int32_t BetweenResult(TCVLExprToken* Token);
  /// LIKE: NULL (as a negative number) or whether the value matches.
  int32_t LikeResult(TCVLExprToken* Token);
  /// The common start of IN and NOT IN: evaluates the tested value and
  /// answers a NULL one, an empty list (false for IN, true for NOT IN) and
  /// a sub-query (negated for NOT IN). Returns the tested token when the
  /// list is still to be searched, else null (the result is then stored,
  /// unless the token has no tested value).
  TCVLExprToken* InListTested(TCVLExprToken* Token, bool Negated);
  /// The text and the count of LEFT, RIGHT and REPEAT; false, with the
  /// result made NULL, when either is NULL (the count is not evaluated
  /// after a NULL text).
  bool TextAndCount(TCVLExprToken* Token, std::u16string& Text, int64_t& Count);
  /// Fills or refreshes the sorted set of an IN over constants and
  /// parameters.
  void PrepareInSet(TCVLExprToken* Token, TCVLInContainedValue& Set);

  int32_t FCharacterSet;
  std::array<THandler, toSUBINTERVAL - toADD + 1> FOperatorsTable{};
  std::array<THandler, toNOTLIKE - toBETWEEN + 1> FExtOperatorsTable{};
  std::array<THandler, toUPPER - toABORTED + 1> FFunctionsTable{};
  /// The operators of the chains being walked, innermost last (kept between
  /// evaluations so that a walk allocates nothing once it has grown).
  std::vector<TCVLExprToken*> FChain;
  /// Set while the chain walk calls a handler whose left operand it has
  /// already evaluated.
  bool FLeftEvaluated = false;
  /// Scratch texts of LIKE (kept between rows).
  std::u16string FText1;
  std::u16string FText2;
};

}  // namespace cvl
