// The validater: the session's semantic checker of parsed SQL.
//
// After the parser has built a token tree, the validater walks it once: it
// gives every token its data type, subtype, length, scale and collation,
// checks that operands and arguments have acceptable types, binds names
// through the catalog contract of the compiled expression being validated,
// and rejects what the grammar allows but the language does not. Every error
// goes through the expression's ExpressionError, so it reaches the caller as
// error 700 with the line and column of the offending text.
//
// The frame (entry points, the walk over expression tokens, the unlock walk,
// the error raisers) lives in cvlexprvalidater.cpp and
// cvlexprvalidater_walk.cpp; the type lists of the messages in
// cvlexprvalidater_messages.cpp; type compatibility and result types in
// cvlexprvalidater_types.cpp, cvlexprvalidater_binary.cpp and
// cvlexprvalidater_results.cpp; name binding in cvlexprvalidater_names.cpp
// (columns) and _names_block.cpp (variables, parameters, cursors,
// statements, labels, duplicate declarations); routines and blocks in
// cvlexprvalidater_routine.cpp, their flow statements in _flow.cpp, the
// other procedural statements in _control.cpp (messages, settings, SET and
// its targets, USE, CALL) and _cursor.cpp (dynamic SQL, cursors); the SQL
// statements in _ddl.cpp (dispatch, literal clauses, CREATE and ALTER),
// _table.cpp (column and table definitions), _dml.cpp (INSERT, UPDATE,
// DELETE, and the unlock walk of statements) and _utility.cpp (backups,
// transfers, sessions, ENABLE);
// queries in cvlexprvalidater_query.cpp (the steps), _query_from.cpp (FROM
// list, joins, condition placement), _query_select.cpp (select columns) and
// _query_group.cpp (GROUP BY, HAVING, ORDER BY); the aggregate and EXISTS
// validators in cvlexprvalidater_aggregates.cpp, the other built-in
// functions in cvlexprvalidater_functions.cpp (shared steps, mathematical,
// EXTRACT, session, stored functions), _functions_text.cpp (strings) and
// _functions_cond.cpp (conditional functions, CAST); which validator a
// code has comes from the function table (analysis/internal/
// cvlfunctiontable.h).
//
// One validater per session, used by one thread. Each Initialize saves the
// whole state (expression, required type, placeholder numbering, Boolean
// rewriting, parameter kind) and the Validate or Unlock that ends it gives
// it back, so a compile nested in another (a view compiled while a column
// of a statement is bound) leaves the outer one as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/cvlexprtypeset.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvlset.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

class TCVLCompiledExpr;

/// A set of token types (the kinds a check accepts).
using TCVLTokenTypes = TCVLSet<TCVLTokenType>;

/// Checks, types and binds token trees.
class TCVLExprValidater : public TCVLBaseObject {
 public:
  /// A validator of one operation code (a function, statement or control).
  using TValidateMethod = std::function<void(TCVLExprToken*)>;

  /// Builds the method tables.
  TCVLExprValidater();
  ~TCVLExprValidater() override;

  // ---- Entry points ----

  /// Saves the current state and starts on ExprToValidate: placeholders
  /// numbered from 1 and declared as input, no Boolean rewriting. The
  /// required type is kept; the caller sets it after this call.
  void Initialize(TCVLCompiledExpr& ExprToValidate);
  /// Validates the tree of the expression; afterwards, also after an
  /// error, the state saved by Initialize is current again.
  void Validate();
  /// Releases what validation took for the tree; afterwards the state saved
  /// by Initialize is current again.
  void Unlock();

  /// The expression being validated, or null.
  TCVLCompiledExpr* GetExpr() const noexcept { return FState.Expr; }
  /// The data type (and subtype) the whole expression must have; 0: any.
  int32_t GetRequiredDataType() const noexcept { return FState.RequiredDataType; }
  void SetRequiredDataType(int32_t Value) noexcept { FState.RequiredDataType = Value; }
  int32_t GetRequiredSubType() const noexcept { return FState.RequiredSubType; }
  void SetRequiredSubType(int32_t Value) noexcept { FState.RequiredSubType = Value; }
  /// Boolean-valued column references and functions standing as conditions
  /// are rewritten into comparisons with TRUE.
  bool GetTransformBooleans() const noexcept { return FState.TransformBooleans; }
  void SetTransformBooleans(bool Value) noexcept { FState.TransformBooleans = Value; }
  /// The kind given to each placeholder declared from now on.
  TCVLTokenOperator GetParamOperator() const noexcept { return FState.ParamOperator; }
  void SetParamOperator(TCVLTokenOperator Value) noexcept { FState.ParamOperator = Value; }
  /// The number of the next placeholder declared.
  int32_t GetParamNum() const noexcept { return FState.ParamNum; }

  /// Whether the column Token references carries a text index (asked of
  /// the expression).
  virtual bool TextIndexExists(TCVLExprToken* Token);

  // ---- The walk ----

  /// Validates one expression token and its subtree.
  void ValidateNextToken(TCVLExprToken* Token);
  /// Releases what validation took for one expression subtree.
  void UnlockNextToken(TCVLExprToken* Token);
  /// Gives the arguments of Token from StartIndex on one common type (CASE
  /// results, COALESCE and the like) and Token that type.
  void ValidateMultipleExpressions(int32_t StartIndex, TCVLExprToken* Token);

  // ---- Name binding ----

  /// Finds the FROM table of the enclosing queries that holds the column
  /// Token refers to, from the innermost query outward (a qualifier matches
  /// correlation names first, then in a second pass table names); every
  /// nested query the search leaves is marked correlated. A qualified name
  /// that finds no table is refused; an unqualified one is left unbound for
  /// BindReference.
  void SetColumnSourceToken(TCVLExprToken* Token);
  /// Token takes the type of its SourceToken.
  static void AssignSourceType(TCVLExprToken* Token);
  /// Checks that Token is of the kind ReferenceType and asks the expression
  /// to bind it; a column reference that no table and no default table can
  /// hold is refused here.
  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType);
  /// Lets the expression turn OldRow/NewRow references into row columns,
  /// then refuses a row column it could not bind.
  void CheckForRowColumn(TCVLExprToken* Token);
  /// Binds the collation of each COLLATE option among Token's arguments.
  void ValidateColumnOptions(TCVLExprToken* Token);
  /// Binds Token to the first variable or array of that name declared in
  /// the enclosing blocks, innermost block first; an array gives an
  /// element reference when Token has an index, a variable matches only
  /// when it has none. Token takes the kind of reference it became. With
  /// RaiseError a name that binds to nothing is refused.
  bool SetVariableSourceToken(TCVLExprToken* Token, bool RaiseError);
  /// Binds Token to the parameter of that name of the enclosing function,
  /// procedure or script. With RaiseError a name that binds to nothing is
  /// refused.
  bool SetParamSourceToken(TCVLExprToken* Token, bool RaiseError);
  /// Binds Token to the cursor of that name declared in the enclosing
  /// blocks, innermost first; refuses an unknown name.
  void SetCursorSourceToken(TCVLExprToken* Token);
  /// Binds Token to the statement of that name declared in the enclosing
  /// blocks, innermost first: a declared statement, or the statement a
  /// cursor is declared FOR; refuses an unknown name.
  void SetStatementSourceToken(TCVLExprToken* Token);
  /// Binds an ITERATE or LEAVE to the labelled block or loop it names (the
  /// innermost one when it names none), RETRY to the outermost block.
  void SetJumpSourceToken(TCVLExprToken* Token);
  /// Types the parameters of a routine and refuses a name given twice.
  void ValidateParams(TCVLExprToken* ParamList);

  // ---- Routines and blocks ----

  /// Validates a routine: its parameters, its RETURNS type and its body.
  void ValidateRoutine(TCVLExprToken* Routine);
  /// Validates a block: its declarations, then its statements in order,
  /// its closing RETURN and its FINALLY or EXCEPTION part.
  void ValidateBlock(TCVLExprToken* Block);
  /// Types the DECLAREs of a block (data types, array sizes, defaults),
  /// then refuses names declared twice.
  void ValidateDeclarations(TCVLExprToken* Declarations);
  /// Validates one procedural statement through its validator; a statement
  /// without one (ABORT, COMMIT, ROLLBACK) passes.
  void ValidateControl(TCVLExprToken* Control);
  /// Checks that a value may be assigned to Target (a variable, an array or
  /// one of its elements, an OUTPUT parameter, a trigger row column the
  /// trigger may change); with a Source also that arrays go to arrays no
  /// larger than they are.
  void ValidateTarget(TCVLExprToken* Target, TCVLExprToken* Source);
  /// The parameter Index (from 0) of Routine as the type giver of an
  /// argument in a recursive call, or null when there is none.
  static TCVLExprToken* GetRoutineParamToken(const TCVLExprToken* Routine, int32_t Index);
  // The duplicate checks of a block's declarations: each looks at the
  // declarations before Item in the block's list (Declarations).
  void CheckForDuplicateVariable(TCVLExprToken* Declarations, TCVLExprToken* Item);
  /// Against ParamList, or when it is null the parameters of the routine
  /// around Item (all of them).
  void CheckForDuplicateParam(TCVLExprToken* ParamList, TCVLExprToken* Item);
  void CheckForDuplicateCursor(TCVLExprToken* Declarations, TCVLExprToken* Cursor);
  void CheckForDuplicateCursorReturn(TCVLExprToken* Declarations, TCVLExprToken* Cursor);
  /// StatementToken is a declared statement or the statement a cursor is
  /// declared FOR: both kinds share one name space per block.
  void CheckForDuplicateStatement(TCVLExprToken* Declarations, TCVLExprToken* StatementToken);
  /// Releases what validation took for a routine, a block, a statement.
  void UnlockRoutine(TCVLExprToken* Routine);
  void UnlockBlock(TCVLExprToken* Block);
  void UnlockControl(TCVLExprToken* Control);
  /// Unlocks Token, or when it is a clause (an assignment, a pair, a list)
  /// the values it holds.
  void UnlockClauseValues(TCVLExprToken* Token);

  // ---- SQL statements ----

  /// Validates a statement other than a query through its validator; a
  /// statement without one passes.
  void ValidateStatement(TCVLExprToken* Statement);
  void ValidateCREATEALTER(TCVLExprToken* Statement);
  /// The column and constraint definitions of CREATE and ALTER TABLE.
  void ValidateTableOperations(TCVLExprToken* Statement);
  /// The table options of CREATE and ALTER TABLE.
  void ValidateTableExtensions(TCVLExprToken* Statement);
  void ValidateINSERT(TCVLExprToken* Statement);
  void ValidateUPDATE(TCVLExprToken* Statement);
  void ValidateDELETE(TCVLExprToken* Statement);
  void ValidateBACKUPDB(TCVLExprToken* Statement);
  void ValidateCOMPAREDB(TCVLExprToken* Statement);
  void ValidateMIGRATEDB(TCVLExprToken* Statement);
  void ValidateIMPORTEXPORTTABLE(TCVLExprToken* Statement);
  void ValidateRESET(TCVLExprToken* Statement);
  void ValidateSESSION(TCVLExprToken* Statement);
  void ValidateSAVEDBUPDATES(TCVLExprToken* Statement);
  void ValidateENABLE(TCVLExprToken* Statement);
  /// The SET statements of the SQL level: nothing to check.
  void ValidateSETDYN(TCVLExprToken* Statement);
  /// Releases what validation took for a statement.
  void UnlockStatement(TCVLExprToken* Statement);

  // ---- Queries ----

  /// Validates one query and rewrites it into the form execution reads:
  /// joins pushed to the tables that drive them, RIGHT OUTER joins turned
  /// round, single-table conditions in their table's list, every select
  /// column named, GROUP BY and ORDER BY items and aggregates referring to
  /// select columns (hidden ones added where needed), nested queries marked
  /// correlated or uncorrelated.
  void ValidateQuery(TCVLExprToken* Query);
  /// Releases what validation took for a query and everything in it.
  void UnlockQuery(TCVLExprToken* Query);
  /// A nested query used as a value (not under EXISTS, IN, NOT IN, a
  /// derived table, CREATE ... AS or INSERT ... SELECT).
  bool IsScalarQuery(const TCVLExprToken* Query) const;
  /// The select columns of a select list that are not hidden.
  static int32_t GetSelectColumnCount(const TCVLExprToken* SelectList);
  /// Names (uniquely) and types one select column.
  void ValidateSelectColumn(TCVLExprToken* Query, TCVLExprToken* SelectColumn);
  /// Appends a hidden select column computing a copy of Token.
  TCVLExprToken* AddSelectColumn(TCVLExprToken* Query, TCVLExprToken* Token);
  /// Turns Token (a GROUP BY or ORDER BY item, an aggregate, a HAVING
  /// reference) into a reference to the select column it stands for, adding
  /// a hidden one when none does. With CheckOnly an existing column leaves
  /// Token unchanged.
  void SetSelectColumnSourceToken(TCVLExprToken* Query, TCVLExprToken* Token, bool MatchNames,
                                  bool AllowBlobs, bool CheckOnly);
  /// Structural equality of two validated expressions.
  static bool CompareSelectExpression(const TCVLExprToken* A, const TCVLExprToken* B);
  /// Moves the aggregates of an expression (with Columns its column
  /// references, with Queries its sub-queries) into select columns.
  void ReduceSelectColumn(TCVLExprToken* Query, TCVLExprToken* Token, bool Columns, bool Queries);
  /// Refuses a FROM table whose effective name an earlier one has.
  void CheckForDuplicateTableCorrelationName(TCVLExprToken* Query, TCVLExprToken* Table);

  // ---- Checks (each raises error 700 through the expression) ----

  void CheckTokenType(TCVLExprToken* Token, TCVLTokenTypes TokenTypes);
  void CheckRowValueTokenTypes(TCVLExprToken* RowToken, TCVLTokenTypes TokenTypes);
  void CheckTypes(TCVLExprToken* Token, const TCVLTypeSet& DataTypes, const TCVLTypeSet& SubTypes);
  void CheckNotRowValue(TCVLExprToken* Token);
  void CheckNotArrayReference(TCVLExprToken* Token);
  void CheckNullConstantTokenType(TCVLExprToken* Token);
  /// A row value, or a query that selects more than one column.
  bool RowValueTokenType(const TCVLExprToken* Token) const;
  /// The select columns of a query, else the token's argument count.
  int32_t GetNumArguments(const TCVLExprToken* Token) const;
  /// The select list of a query, a row value itself, else null.
  TCVLExprToken* GetArgumentsToken(TCVLExprToken* Token) const;

  // ---- Raisers ----

  /// "Expected <type list> expression but instead found <token's text>".
  [[noreturn]] void ExpectedTypes(TCVLExprToken* Token, const TCVLTypeSet& DataTypes,
                                  const TCVLTypeSet& SubTypes);
  /// "Expected <Expected> but instead found <token's text>".
  [[noreturn]] void ExpectedExpression(TCVLExprToken* Token, const std::u16string& Expected);
  /// "Expected <token-type list> expression but instead found <text>".
  [[noreturn]] void ExpectedTokenTypes(TCVLExprToken* Token, TCVLTokenTypes TokenTypes);
  /// "Invalid expression <token's text> found, <Reason>".
  [[noreturn]] void InvalidToken(TCVLExprToken* Token, const std::u16string& Reason);

  /// The list of the types in DataTypes whose subtypes are in SubTypes, in
  /// the order of the type table, joined into "A, B, or C expression".
  static std::u16string GetTypeLiterals(const TCVLTypeSet& DataTypes, const TCVLTypeSet& SubTypes);
  /// The list of the kinds in TokenTypes, joined the same way.
  static std::u16string GetTokenTypeLiterals(TCVLTokenTypes TokenTypes);

  // ---- Type compatibility ----

  /// The data types and subtypes that may be given to a target of DataType
  /// and SubType; Token is the value (its type decides the large-object
  /// cases). A target of type 0 or above 14 leaves both sets unchanged.
  void GetCompatibleTypeInfo(const TCVLExprToken* Token, int32_t DataType, int32_t SubType,
                             TCVLTypeSet& DataTypes, TCVLTypeSet& SubTypes) const;
  void CheckUnaryTypes(TCVLTokenOperator Operator, TCVLExprToken* Token);
  /// DataType and SubType are the operator token's own (used by the
  /// date-difference interval).
  void CheckBinaryTypes(TCVLTokenOperator Operator, int32_t DataType, int32_t SubType,
                        TCVLExprToken* LeftToken, TCVLExprToken* RightToken);
  /// True when the operands were row values and have been checked.
  bool CheckBinaryRowValueTypes(TCVLTokenOperator Operator, int32_t DataType, int32_t SubType,
                                TCVLExprToken* LeftToken, TCVLExprToken* RightToken);
  void CheckBinaryParamTypes(TCVLExprToken* LeftToken, TCVLExprToken* RightToken);
  void CheckArgumentTypes(TCVLExprToken* Argument, TCVLExprToken* TypeGiver);
  bool CheckArgumentRowValueTypes(TCVLExprToken* Argument, TCVLExprToken* TypeGiver);
  void CheckArgumentParamTypes(TCVLExprToken* Argument, TCVLExprToken* TypeGiver);
  void CheckCastTypes(TCVLExprToken* Source, TCVLExprToken* Target);
  void CheckStringTypes(TCVLExprToken* Token);
  void CheckStringBlobTypes(TCVLExprToken* Token);
  void CheckNonBlobTypes(TCVLExprToken* Token);
  void CheckBooleanTypes(TCVLExprToken* Token);
  void CheckNumericTypes(TCVLExprToken* Token);
  void CheckNumericIntervalTypes(TCVLExprToken* Token);
  void CheckNumericDateTimeIntervalTypes(TCVLExprToken* Token);
  void CheckIntegerTypes(TCVLExprToken* Token);
  void CheckDateTypes(TCVLExprToken* Token);
  void CheckTimeTypes(TCVLExprToken* Token);

  // ---- Result types ----

  static int32_t GetUnaryResultDataType(TCVLTokenOperator Operator, int32_t DataType);
  static int32_t GetUnaryResultSubType(TCVLTokenOperator Operator, int32_t DataType, int32_t SubType);
  /// 0 for a pair the operator gives no type.
  static int32_t GetBinaryResultDataType(TCVLTokenOperator Operator, int32_t LeftDataType,
                                         int32_t LeftSubType, int32_t RightDataType, int32_t RightSubType);
  static int32_t GetBinaryResultSubType(TCVLTokenOperator Operator, int32_t LeftDataType, int32_t LeftSubType,
                                        int32_t RightDataType, int32_t RightSubType);
  static int32_t GetBinaryResultCollation(TCVLTokenOperator Operator, int32_t LeftDataType,
                                          int32_t LeftSubType, int32_t LeftCollation, int32_t RightDataType,
                                          int32_t RightSubType, int32_t RightCollation);
  /// Widens the type of ResultToken (a list of alternatives) by one
  /// alternative.
  void CheckTypePromotion(TCVLExprToken* ResultToken, const TCVLExprToken* ArgumentToken);
  /// Rewrites a Boolean or integer token that stands as a condition into a
  /// comparison with TRUE, in place, when TransformBooleans is set.
  void TransformBooleanExpr(TCVLExprToken* Token);
  /// Checks a data type in a declaration or CAST and completes it.
  void ValidateDataType(TCVLExprToken* Token);

 private:
  /// Everything a compile sets; saved by Initialize, given back by the
  /// Validate or Unlock that ends it.
  struct TState {
    TCVLCompiledExpr* Expr = nullptr;
    int32_t RequiredDataType = 0;
    int32_t RequiredSubType = 0;
    bool TransformBooleans = false;
    TCVLTokenOperator ParamOperator = toINPUT;
    int32_t ParamNum = 1;
  };

  /// Makes the state saved by the last Initialize current again.
  void RestoreState() noexcept;
  /// True while the hidden SUM of an AVG is validated: it admits the
  /// date and time types that AVG admits.
  bool FAveragePart = false;
  /// The expression being validated; raises when there is none.
  TCVLCompiledExpr& Expr() const;
  /// The token's SQL text for messages.
  std::u16string TokenText(TCVLExprToken* Token) const;
  /// Raises error 700 at the leftmost token of Token's subtree.
  [[noreturn]] void RaiseAt(TCVLExprToken* Token, const std::u16string& Msg);
  /// "Invalid expression ... found, not supported yet" for constructs whose
  /// validation this build does not have.
  [[noreturn]] void NotSupportedYet(TCVLExprToken* Token);

  void BuildFunctionsTable();
  void BuildStatementsTable();
  void BuildControlsTable();

  // The walk by token type.
  void ValidateUnary(TCVLExprToken* Token);
  /// The checks and result type of one binary token whose operands are
  /// validated.
  void ValidateBinaryResult(TCVLExprToken* Token);
  void ValidateBinaryChain(TCVLExprToken* Token);
  /// The nearest ancestor of Token of the given type (a query or a block),
  /// or null. The search leaps over the binary chains being validated, so
  /// a reference deep in a long chain finds its query without climbing
  /// every operator above it. The two below stand in for the tree's own
  /// searches of the same names in the validater's members.
  TCVLExprToken* GetEnclosingToken(const TCVLExprToken* Token, TCVLTokenType Type) const;
  TCVLExprToken* GetParentQueryToken(const TCVLExprToken* Token) const {
    return GetEnclosingToken(Token, ttQUERY);
  }
  TCVLExprToken* GetParentBlockToken(const TCVLExprToken* Token) const {
    return GetEnclosingToken(Token, ttBLOCK);
  }
  void ValidateExtBinary(TCVLExprToken* Token);
  void ValidateFunction(TCVLExprToken* Token);
  void ValidateColumnRef(TCVLExprToken* Token);
  void ValidateDynamicParam(TCVLExprToken* Token);
  void ValidateConstant(TCVLExprToken* Token);
  /// A name in a block: a variable, else a routine parameter; with
  /// RaiseError a name that is neither is refused as a missing variable.
  /// Whether it bound; a bound name takes its source's type.
  bool BindBlockName(TCVLExprToken* Token, bool RaiseError);
  /// Makes a cursor declared WITH RETURN the result cursor of its routine,
  /// refusing a second one.
  void DeclareResultCursor(TCVLExprToken* Cursor);
  // The validators of the other procedural statements
  // (cvlexprvalidater_control.cpp and _cursor.cpp).
  void ValidateRAISE(TCVLExprToken* Control);
  /// LOGEVENT, SET LOG MESSAGE, SET STATUS MESSAGE.
  void ValidateMessage(TCVLExprToken* Control);
  void ValidateSETPROGRESS(TCVLExprToken* Control);
  void ValidateSETCACHE(TCVLExprToken* Control);
  void ValidateSET(TCVLExprToken* Control);
  void ValidateSTARTTRANS(TCVLExprToken* Control);
  void ValidateUSEDB(TCVLExprToken* Control);
  void ValidateCALL(TCVLExprToken* Control);
  void ValidateEXECUTEIMMEDIATE(TCVLExprToken* Control);
  void ValidatePREPARE(TCVLExprToken* Control);
  /// UNPREPARE, CLOSE, REFRESH and DELETE on a cursor.
  void ValidateReference(TCVLExprToken* Control);
  /// EXECUTE and OPEN.
  void ValidateEXECUTE(TCVLExprToken* Control);
  void ValidateFETCH(TCVLExprToken* Control);
  void ValidateINSERTCURSOR(TCVLExprToken* Control);
  void ValidateUPDATECURSOR(TCVLExprToken* Control);
  /// Validates Token when there is one, then checks its type with Check.
  void ValidateTyped(TCVLExprToken* Token, void (TCVLExprValidater::*Check)(TCVLExprToken*));
  /// Checks each argument of a call against its parameter: the parameters
  /// of Routine itself in a recursive call (Routine set), else the one
  /// Lookup gives by position. An argument without a parameter is refused.
  void CheckCallArguments(TCVLExprToken* Call, const TCVLExprToken* Routine,
                          const std::function<TCVLTokenTreePtr(int32_t)>& Lookup);
  /// The column name and the other side of a cursor pair.
  TCVLExprToken* ValidatePair(TCVLExprToken* Pair, std::u16string_view Missing);
  /// The cursor and the pairs of a cursor INSERT or UPDATE.
  void ValidateCursorPairs(TCVLExprToken* Control, std::u16string_view Missing);
  /// A row column of a trigger: refused where the trigger may not change it.
  void CheckRowColumnTarget(TCVLExprToken* Target);
  /// Arrays go only to arrays, and none to a smaller one.
  void CheckArrayAssignment(TCVLExprToken* Target, TCVLExprToken* Source);
  // The steps shared by the statement validators (cvlexprvalidater_ddl.cpp,
  // _dml.cpp and _utility.cpp).
  /// A clause that must be a literal: a constant, then of the type Check
  /// asks for. Null (a clause not written) passes unless Required.
  void CheckLiteral(TCVLExprToken* Token, void (TCVLExprValidater::*Check)(TCVLExprToken*),
                    bool Required = false, TCVLExprToken* Owner = nullptr);
  /// A string constant whose text must not be empty, else Reason.
  void CheckNonEmptyLiteral(TCVLExprToken* Token, const std::u16string& Reason);
  /// An ERROR clause (code and message) of a column or a constraint.
  void CheckErrorClause(TCVLExprToken* Clause);
  void ValidateTableColumn(TCVLExprToken* Column);
  void ValidateTableConstraint(TCVLExprToken* Constraint);
  /// CREATE TABLE ... AS: the query, and the number of defined columns.
  void ValidateTableAsQuery(TCVLExprToken* Statement);
  /// The DML target table: read from the catalog and bound.
  void BindDmlTable(TCVLExprToken* Query);
  /// The INSERT rows of VALUES, or its source query.
  void ValidateInsertValues(TCVLExprToken* Query, TCVLExprToken* Columns);
  /// Unlocks the conditions and joins of a DML target and ends its read.
  void UnlockDmlTable(TCVLExprToken* Query);
  // The validators of the flow statements (cvlexprvalidater_flow.cpp).
  void ValidateIF(TCVLExprToken* Control);
  void ValidateLOOP(TCVLExprToken* Control);
  void ValidateREPEAT(TCVLExprToken* Control);
  void ValidateWHILE(TCVLExprToken* Control);
  void ValidateJump(TCVLExprToken* Control);
  void ValidateRETURN(TCVLExprToken* Control);
  /// Validates a condition of IF, CASE, WHILE or REPEAT: Boolean.
  void ValidateCondition(TCVLExprToken* Condition);
  // Query validation by step (cvlexprvalidater_query*.cpp).
  /// What the select list holds: aggregates, and column references outside
  /// aggregates (the last such expression).
  struct TSelectFacts {
    bool HasAggregates = false;
    bool HasColumns = false;
    TCVLExprToken* ColumnExpr = nullptr;
  };
  void ValidateQueryFrom(TCVLExprToken* Query);
  void ValidateQueryJoinConditions(TCVLExprToken* Query);
  void ArrangeQueryJoins(TCVLExprToken* Query);
  void PushJoins(TCVLExprToken* Query, TCVLExprToken* Table);
  /// Step 3 of a query; the facts its aggregate check found.
  TSelectFacts ValidateQuerySelectList(TCVLExprToken* Query);
  void ValidateQueryInto(TCVLExprToken* Query);
  void ValidateQueryWhere(TCVLExprToken* Query);
  /// The aggregate check; refuses plain columns without FROM, and beside
  /// aggregates without GROUP BY.
  TSelectFacts CheckSelectAggregates(TCVLExprToken* Query);
  void ValidateQueryGroupBy(TCVLExprToken* Query);
  void ValidateQueryHaving(TCVLExprToken* Query, const TSelectFacts& Facts);
  /// Refuses an IN over a sub-query that Expression (reduced over the
  /// query's aggregates) searches for each result row when the sub-query
  /// reads the grouped query's own tables: no row of the group is read
  /// then.
  void CheckResultRowQueries(TCVLExprToken* Query, TCVLExprToken* Expression);
  void ValidateQuerySetOperation(TCVLExprToken* Query);
  void AddImplicitOrderBy(TCVLExprToken* Query, const TSelectFacts& Facts);
  void ValidateQueryOrderBy(TCVLExprToken* Query, const TSelectFacts& Facts);
  void ValidateQueryHints(TCVLExprToken* Query);
  /// The aggregate part of ReduceSelectColumn.
  void ReduceAggregate(TCVLExprToken* Query, TCVLExprToken* Call);
  /// Turns Token into a reference to SelectColumn.
  void AssignSelectColumnSourceToken(TCVLExprToken* Token, TCVLExprToken* SelectColumn, bool AllowBlobs);
  /// The generated name of a select column written without AS.
  static std::u16string SelectColumnName(const TCVLExprToken* Expression);
  // Condition placement; each returns whether Token was moved out of its
  // place (or freed); the caller then clears that place.
  bool AddWhereTableToken(TCVLExprToken* Query, TCVLExprToken* Token, TCVLExprToken* Join);
  bool ReduceNextWhereToken(TCVLExprToken* Query, TCVLExprToken* Token);
  bool ReduceNextJoinToken(TCVLExprToken* Query, TCVLExprToken* Join, TCVLExprToken* Token, bool InsideOr);
  /// Reduces both operands of an AND; a moved operand leaves the AND, which
  /// gives way to the other operand or, when both moved, is freed.
  template <typename TReduce>
  bool ReduceAndOperands(TCVLExprToken* Token, TReduce&& Reduce);
  void ReduceWhere(TCVLExprToken* Query);
  void ReduceJoins(TCVLExprToken* Query);
  static void ConsolidateWhere(TCVLExprToken* Query);
  // The validators of aggregates and EXISTS.
  void ValidateAggregate(TCVLExprToken* Token);
  void ValidateEXISTS(TCVLExprToken* Token);
  // The validators of the other built-in functions, by family
  // (cvlexprvalidater_functions*.cpp).
  void ValidateMathFunction(TCVLExprToken* Token);
  void ValidateStringFunction(TCVLExprToken* Token);
  void ValidateEXTRACT(TCVLExprToken* Token);
  void ValidateConditionalFunction(TCVLExprToken* Token);
  void ValidateCAST(TCVLExprToken* Token);
  void ValidateSessionFunction(TCVLExprToken* Token);
  void ValidateUDF(TCVLExprToken* Token);
  /// Argument Index of a call, validated: neither a row value nor an array
  /// reference. A missing argument is refused.
  TCVLExprToken* ValidateArgument(TCVLExprToken* Call, int32_t Index);
  /// The same for an argument the call may leave out; null when it does.
  TCVLExprToken* ValidateOptionalArgument(TCVLExprToken* Call, int32_t Index);
  /// A placeholder argument is declared with DataType (a character one
  /// with length 0) and takes that type.
  static void PlaceholderAs(TCVLExprToken* Argument, int32_t DataType);
  /// The placeholder a TRIM, SUBSTRING ... argument gets, then the check.
  void CheckStringArgument(TCVLExprToken* Argument);
  void CheckCountArgument(TCVLExprToken* Argument);
  /// Refuses a formatting argument of CAST that is not a text constant.
  void CheckFormatArgument(TCVLExprToken* Argument);

  /// Declares a placeholder in the parameter list of its outermost query.
  void SetDynamicParamSourceToken(TCVLExprToken* Token);
  /// A dynamic parameter reference with a declaration takes Type's type,
  /// which its declaration keeps too.
  static void AssignParamType(TCVLExprToken* Param, const TCVLExprToken& Type);

  TState FState;
  std::vector<TState> FSavedStates;
  /// Each operator of a binary chain being validated, with the chain's
  /// topmost operator: every token between them is a binary operator.
  std::unordered_map<const TCVLExprToken*, TCVLExprToken*> FChainTops;
  std::array<TValidateMethod, kLastFunctionOperator - kFirstFunctionOperator + 1> FFunctionsTable;
  std::array<TValidateMethod, kLastStatementOperator - kFirstStatementOperator + 1> FStatementsTable;
  std::array<TValidateMethod, kLastControlOperator - kFirstControlOperator + 1> FControlsTable;
};

}  // namespace cvl
