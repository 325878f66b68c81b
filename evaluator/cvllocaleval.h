// The local session's statement evaluator.
//
// TCVLLocalExprEvaluator extends the expression evaluator with what needs
// the local engine: value objects bound to columns, parameters, variables,
// cursors and statements (cvlevalvalues.h), and the execution of procedural
// statements and of every SQL statement that is not a query or a row change.
// Each local session owns exactly one; every caller (statements, triggers,
// constraints, generated columns, jobs, filters) shares it and brackets its
// work with NewContext/RestoreContext (TCVLEvaluatorContextGuard), so that
// nested evaluations each see their own database, row and flags.
//
// Statements dispatch through tables of method slots: the control table by
// procedural operation code, the statements table by SQL statement code
// (the two back to back), and eight tables by object kind for CREATE,
// ALTER, DROP, RENAME, ENABLE, DISABLE, RESET and SET. A slot that no
// handler fills yet raises 900 naming the statement; the codes that never
// reach the dispatch (DECLARE, RETURN, the row changes and queries, GRANT
// and REVOKE in their plain form) are empty by design.
//
// Statement handlers never change a configuration or catalog object in
// place: they fill the object the session or database manager hands out
// (Begin), let the manager commit it (End) or drop it (Cancel), and pass
// every error to the session's HandleException with their function code
// before it goes on.
//
// Thread-safety: none; the evaluator runs on the thread of its session's
// request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/cvleval.h"
#include "evaluator/cvlevalvalues.h"
#include "sql/cvlexprtoken.h"
#include "storage/cvlevaluator.h"

namespace cvl {

class TCVLBaseTable;
class TCVLColumn;
class TCVLConstraint;
class TCVLCursor;
class TCVLCursorRow;
class TCVLIndex;
class TCVLJob;
class TCVLLocalDatabaseManager;
class TCVLRoutine;
class TCVLView;
class TCVLLocalSessionManager;
class TCVLValueFactory;

/// The session's local evaluator.
class TCVLLocalExprEvaluator : public TCVLExprEvaluator,
                               public TCVLLocalEvaluator,
                               public TCVLValueEvaluator {
 public:
  /// A procedural statement's handler: answers the jump token that a LEAVE,
  /// ITERATE, RAISE or RETRY hands back, or null.
  using TCVLControlMethod = std::function<TCVLExprToken*(TCVLExprToken* Token)>;
  using TCVLStatementMethod = std::function<void(TCVLExprToken* Token)>;

  static constexpr int32_t kControlSlots = kLastControlOperator - kFirstControlOperator + 1;
  static constexpr int32_t kStatementSlots = kLastStatementOperator - kFirstStatementOperator + 1;
  /// Object kinds 1 to 25.
  static constexpr int32_t kDDLSlots = 25;

  using TCVLControlTable = std::array<TCVLControlMethod, kControlSlots>;
  using TCVLStatementsTable = std::array<TCVLStatementMethod, kStatementSlots>;
  using TCVLDDLStatementsTable = std::array<TCVLStatementMethod, kDDLSlots>;

  /// The eight tables by object kind.
  enum class TCVLDDLTable : uint8_t {
    dtCreate,
    dtAlter,
    dtDrop,
    dtRename,
    dtEnable,
    dtDisable,
    dtReset,
    dtSet
  };

  /// Function codes given to HandleException.
  static constexpr int32_t kCreateUserFunction = 60;
  static constexpr int32_t kLogEventFunction = 500;
  static constexpr int32_t kCompareDatabaseFunction = 36;
  static constexpr int32_t kBackupDatabaseFunction = 51;
  static constexpr int32_t kRestoreDatabaseFunction = 53;
  static constexpr int32_t kMigrateDatabaseFunction = 54;
  static constexpr int32_t kPublishDatabaseFunction = 55;
  static constexpr int32_t kUnpublishDatabaseFunction = 56;
  static constexpr int32_t kSaveUpdatesFunction = 57;
  static constexpr int32_t kLoadUpdatesFunction = 59;
  static constexpr int32_t kVerifyTableFunction = 119;
  static constexpr int32_t kRepairTableFunction = 124;
  static constexpr int32_t kOptimizeTableFunction = 125;
  static constexpr int32_t kImportTableFunction = 126;
  static constexpr int32_t kExportTableFunction = 127;
  static constexpr int32_t kAlterUserFunction = 61;
  static constexpr int32_t kDropUserFunction = 62;
  static constexpr int32_t kRenameUserFunction = 63;
  static constexpr int32_t kCreateRoleFunction = 70;
  static constexpr int32_t kAlterRoleFunction = 71;
  static constexpr int32_t kDropRoleFunction = 72;
  static constexpr int32_t kRenameRoleFunction = 73;
  static constexpr int32_t kGrantRolesFunction = 82;
  static constexpr int32_t kRevokeRolesFunction = 83;
  static constexpr int32_t kCreateTableFunction = 120;
  static constexpr int32_t kAlterTableFunction = 121;
  static constexpr int32_t kDropTableFunction = 122;
  static constexpr int32_t kRenameTableFunction = 128;
  static constexpr int32_t kEmptyTableFunction = 129;
  static constexpr int32_t kCreateViewFunction = 130;
  static constexpr int32_t kAlterViewFunction = 131;
  static constexpr int32_t kDropViewFunction = 132;
  static constexpr int32_t kRenameViewFunction = 134;
  static constexpr int32_t kCreateIndexFunction = 140;
  static constexpr int32_t kAlterIndexFunction = 141;
  static constexpr int32_t kDropIndexFunction = 142;
  static constexpr int32_t kRenameIndexFunction = 143;
  static constexpr int32_t kCreateTriggerFunction = 150;
  static constexpr int32_t kAlterTriggerFunction = 151;
  static constexpr int32_t kDropTriggerFunction = 152;
  static constexpr int32_t kRenameTriggerFunction = 154;
  static constexpr int32_t kCreateFunctionFunction = 160;
  static constexpr int32_t kAlterFunctionFunction = 161;
  static constexpr int32_t kDropFunctionFunction = 162;
  static constexpr int32_t kRenameFunctionFunction = 163;
  static constexpr int32_t kCreateProcedureFunction = 170;
  static constexpr int32_t kAlterProcedureFunction = 171;
  static constexpr int32_t kDropProcedureFunction = 172;
  static constexpr int32_t kRenameProcedureFunction = 173;
  // Databases, stores, jobs, modules, text filters, word generators,
  // migrators (create, alter, drop, rename), privileges, store files and
  // the session's settings.
  static constexpr int32_t kCreateDatabaseFunction = 30;
  static constexpr int32_t kAlterDatabaseFunction = 31;
  static constexpr int32_t kDropDatabaseFunction = 32;
  static constexpr int32_t kRenameDatabaseFunction = 35;
  static constexpr int32_t kCreateStoreFunction = 420;
  static constexpr int32_t kAlterStoreFunction = 421;
  static constexpr int32_t kDropStoreFunction = 422;
  static constexpr int32_t kRenameStoreFunction = 423;
  static constexpr int32_t kCreateJobFunction = 90;
  static constexpr int32_t kAlterJobFunction = 91;
  static constexpr int32_t kDropJobFunction = 92;
  static constexpr int32_t kRenameJobFunction = 95;
  static constexpr int32_t kEnableJobFunction = 96;
  static constexpr int32_t kDisableJobFunction = 97;
  static constexpr int32_t kResetJobFunction = 98;
  static constexpr int32_t kCreateModuleFunction = 20;
  static constexpr int32_t kAlterModuleFunction = 21;
  static constexpr int32_t kDropModuleFunction = 22;
  static constexpr int32_t kRenameModuleFunction = 23;
  static constexpr int32_t kCreateTextFilterFunction = 100;
  static constexpr int32_t kAlterTextFilterFunction = 101;
  static constexpr int32_t kDropTextFilterFunction = 102;
  static constexpr int32_t kRenameTextFilterFunction = 103;
  static constexpr int32_t kCreateWordGeneratorFunction = 110;
  static constexpr int32_t kAlterWordGeneratorFunction = 111;
  static constexpr int32_t kDropWordGeneratorFunction = 112;
  static constexpr int32_t kRenameWordGeneratorFunction = 113;
  static constexpr int32_t kCreateMigratorFunction = 114;
  static constexpr int32_t kAlterMigratorFunction = 115;
  static constexpr int32_t kDropMigratorFunction = 116;
  static constexpr int32_t kRenameMigratorFunction = 117;
  static constexpr int32_t kGrantPrivilegesFunction = 80;
  static constexpr int32_t kRevokePrivilegesFunction = 81;
  static constexpr int32_t kCopyFileFunction = 410;
  static constexpr int32_t kRenameFileFunction = 411;
  static constexpr int32_t kDeleteFileFunction = 412;
  static constexpr int32_t kSetBackupsStoreFunction = 52;
  static constexpr int32_t kSetUpdatesStoreFunction = 58;
  static constexpr int32_t kSetFilesStoreFunction = 400;
  static constexpr int32_t kSetMigratorFunction = 50;
  static constexpr int32_t kSetInfoCollateFunction = 10;
  static constexpr int32_t kEnableStatementLoggingFunction = 510;
  static constexpr int32_t kDisableStatementLoggingFunction = 511;
  static constexpr int32_t kEnableTriggerFunction = 155;
  static constexpr int32_t kDisableTriggerFunction = 156;
  static constexpr int32_t kEnableDefaultsFunction = 270;
  static constexpr int32_t kDisableDefaultsFunction = 271;
  static constexpr int32_t kEnableGeneratedFunction = 272;
  static constexpr int32_t kDisableGeneratedFunction = 273;

  explicit TCVLLocalExprEvaluator(int32_t CharacterSet);
  ~TCVLLocalExprEvaluator() override;

  int32_t GetCharacterSet() const noexcept { return TCVLExprEvaluator::GetCharacterSet(); }

  // ---- Contexts ----

  /// Installs a copy of Template as the current context and answers the
  /// one it replaces (null before the first).
  TCVLEvaluatorContext* NewContext(TCVLEvaluatorContext& Template) override;
  /// Frees the current context and installs Previous.
  void RestoreContext(TCVLEvaluatorContext* Previous) override;
  /// The current context; null outside every NewContext bracket.
  TCVLEvaluatorContext* GetContext() const noexcept { return FContext.get(); }

  // ---- Values of the cursors area (evaluator/cvlvaluefactory.h) ----

  /// The factory of the values of FROM tables (and the other tokens that
  /// stand for the cursors area's objects); null: none, such tokens get
  /// the base evaluator's contained value.
  const std::shared_ptr<TCVLValueFactory>& GetValueFactory() const noexcept { return FValueFactory; }
  void SetValueFactory(std::shared_ptr<TCVLValueFactory> Value) { FValueFactory = std::move(Value); }
  /// Opens the table reference's value (its cursor, on its first row).
  void EvaluateTableRef(TCVLExprToken* Token) override;
  /// A call of a user function: EvaluateRoutineCall.
  void EvaluateFuncRef(TCVLExprToken* Token) override;
  /// Evaluates the call's arguments, prepares its routine value on first
  /// use and runs it (901 when the call has no routine value).
  void EvaluateRoutineCall(TCVLExprToken* Token);
  /// CALL: the procedure reference's routine call.
  TCVLExprToken* EvaluateCALL(TCVLExprToken* Token);

  // ---- Sub-queries (cvllocaleval_subqueries.cpp) ----

  /// Runs the sub-query's value; a sub-query read as a value then gives the
  /// first column of its result's current row.
  void EvaluateQuery(TCVLExprToken* Token) override;
  /// Whether the left value (a row value: each member by position) is
  /// found among the sub-query's rows, case-insensitive when the IN
  /// token's collation is; false without a result.
  void EvaluateInQuery(TCVLExprToken* ValueToken, int32_t PartialLength, TCVLExprToken* QueryToken,
                       TCVLExprToken* ResultToken) override;
  /// Whether the sub-query's result has a row (false without a result).
  void EvaluateExistsQuery(TCVLExprToken* QueryToken, TCVLExprToken* ResultToken) override;
  /// Whether initialisation makes and prepares the token's sub-query
  /// value: a query token that is neither a derived table nor the input of
  /// a set operation.
  static bool PreparesSubQuery(const TCVLExprToken* Token);

  // ---- Value stack (re-entered declarations and parameters) ----

  /// Stacks the token's value object and leaves the token without one.
  void PushValue(TCVLExprToken* Token);
  /// Gives the token the last stacked value back (its current one freed);
  /// nothing when the stack is empty.
  void PopValue(TCVLExprToken* Token);
  int32_t GetValueStackCount() const noexcept { return static_cast<int32_t>(FValueStack.size()); }

  // ---- Entry points ----

  /// Runs one SQL statement token through the statements table.
  void EvaluateStatement(TCVLExprToken* Token);
  /// Runs one procedural statement; CASE, IF and WHILE at once, every other
  /// after a notification and only while the state is not esStop. Answers
  /// the jump token handed back, or null.
  TCVLExprToken* EvaluateControl(TCVLExprToken* Token);
  /// Notifies, then evaluates the tree unless the state is esStop.
  void EvaluateExpression(TCVLExprToken* Token);
  /// Calls the context's notification event when there is one.
  void Notify(TCVLExprToken* Token, const std::exception_ptr* Error);
  /// Runs a routine's body: state esRun, retry and abort cleared, the body
  /// block, then the main database current again (ResetDatabaseManager,
  /// also when the body raised).
  void EvaluateRoutine(TCVLExprToken* RoutineToken);
  /// Takes over the cursor a routine returns once its body has run:
  /// ReturnToken is the routine's result-cursor reference (null: none).
  /// The statement value its cursor declaration left behind is detached;
  /// when WantCursor and it has a result cursor, that cursor owns the
  /// value from then on and is the answer (the caller owns it), otherwise
  /// the value is freed and the answer is null.
  TCVLCursor* EvaluateReturnCursor(bool WantCursor, TCVLExprToken* ReturnToken);
  /// Runs a block (cvllocaleval_block.cpp): its declarations pushed, its
  /// statements, its RETURN into the routine's result, its FINALLY or
  /// EXCEPTION clause, the declarations popped on every path. Answers the
  /// jump token that leaves the block, or null.
  TCVLExprToken* EvaluateBlock(TCVLExprToken* Block);
  /// Runs a statement list until a jump leaves it or the state becomes
  /// esStop; a jump to the list's own block ends there (RETRY sets the
  /// context's retry flag). RAISE with a code raises; without one it sets
  /// ReRaise while the context has a current error, else it does nothing.
  TCVLExprToken* EvaluateBlockStatements(TCVLExprToken* List, bool& ReRaise);
  /// Raises a copy (code, message, line, column) of the context's current
  /// error; nothing without one.
  void ReRaiseCurrentException();

  // ---- Parameters (cvllocaleval_params.cpp) ----

  /// Evaluates every argument of Token.
  void EvaluateParams(TCVLExprToken* Token);
  /// Input and input/output parameters take the value of the call's
  /// argument at their position (and its type while they have none); a
  /// parameter without an argument becomes NULL.
  void AssignInputParams(TCVLParamValues& Params, TCVLExprToken* CallToken);
  /// Output, input/output and result parameters are written to the value
  /// of the call's argument at their position (giving it their type while
  /// it has none).
  void AssignOutputParams(TCVLParamValues& Params, TCVLExprToken* CallToken);

  /// The table or view a column or table token refers to: without a source
  /// token, the context's current table (null when there is none); else
  /// the one of the source token's name in the current database's catalog,
  /// in the schema the source token names or the default schema (raising
  /// when either is missing). The caller holds the catalog's read bracket,
  /// as for the compiled tree.
  TCVLVirtualTable* GetTableRef(TCVLExprToken* Token);

  // ---- The seams of the layers below ----

  /// Runs the job's compiled routine in a copy of Context: prepared, run,
  /// released, and the previous context back on every path.
  void RunJob(TCVLEvaluatorContext& Context, TCVLJob& Job) override;
  /// Prepares the trigger's routine and condition for runs; releases them.
  void InitializeTrigger(TCVLTrigger& Trigger) override;
  void ResetTrigger(TCVLTrigger& Trigger) override;
  /// Runs the trigger in a copy of Template: the run's operation, loading
  /// flag and error in the context, the routine's old and new row
  /// variables stacked and bound to the run's rows, the condition (when
  /// there is one) deciding, then the routine. RETRY and ABORT come back
  /// in Run; the row variables and the previous context are back on every
  /// path. True when the routine ran.
  bool RunTrigger(TCVLEvaluatorContext& Template, TCVLTriggerRun& Run) override;
  void InitializeTokens(TCVLExprToken* Tokens) override;
  void ResetTokens(TCVLExprToken* Tokens) override;
  void InitializeRowExpression(TCVLExprToken* Tokens) override;
  void ResetRowExpression(TCVLExprToken* Tokens) override;
  /// In a context copied from Context with Row as its current row.
  void EvaluateRowExpression(TCVLEvaluatorContext& Context, TCVLRowValues& Row, TCVLExprToken* Tokens,
                             TCVLValue& Target) override;

  // ---- The dispatch tables ----

  const TCVLControlMethod& GetControlSlot(int32_t Code) const;
  const TCVLStatementMethod& GetStatementSlot(int32_t Code) const;
  const TCVLStatementMethod& GetDDLSlot(TCVLDDLTable Table, int32_t Kind) const;

  // ---- TCVLValueEvaluator ----

  TCVLEvaluatorContext* GetValueContext() const override { return FContext.get(); }
  TCVLValue* GetTokenValue(TCVLExprToken* Token) override;
  void EvaluateTokenValue(TCVLExprToken* Token) override;
  /// The current context's result row key.
  int32_t GetResultRowKey() const override { return FContext ? FContext->GetResultRowKey() : 0; }

  using TCVLExprEvaluator::Evaluate;

  // ---- Row bitmaps of filter conditions (cvllocaleval_bitmaps.cpp) ----

  /// Whether a value that the cached row bitmaps of the condition tree
  /// depend on (a dynamic parameter, an outer column) changed since they
  /// were built; the bitmaps of every node above a changed value (all of
  /// them with Force) are freed. A null tree: false.
  bool UpdateBitmapValues(TCVLExprToken* Token, bool Force);
  /// The same for one node and its arguments.
  bool UpdateNextTokenBitmapValue(TCVLExprToken* Token, bool Force);
  /// The node's private copy of its current value, typed like it.
  void CreateBitmapValue(TCVLExprToken* Token);
  void FreeBitmapValue(TCVLExprToken* Token);

 protected:
  // ---- Overrides of the expression evaluator ----

  /// The value object by token type (variables, arrays, parameters, row
  /// variables, references); the base's for the others.
  void GetValue(TCVLExprToken* Token) override;
  /// A USE runs at once, so that the statements after it are prepared
  /// against the database it names; dynamic parameter references get their
  /// value objects; a sub-query (PreparesSubQuery) gets its value and
  /// prepares it.
  void InitializeValue(TCVLExprToken* Token) override;
  /// The highest existing element index of the array argument.
  void EvaluateCARDINALITY(TCVLExprToken* Token) override;

  // ---- Aggregates (cvllocaleval_aggregates.cpp) ----

  /// Each adds the current source row to the aggregate's column of the
  /// result row: NULL arguments never count (COUNT makes a NULL count 0),
  /// DISTINCT ones once per group; COUNT(*) counts every row. Totals never
  /// wrap: beyond their type they raise its range error.
  void EvaluateCOUNT(TCVLExprToken* Token) override;
  /// The arguments' texts joined by the separator (","): plain, DISTINCT,
  /// ORDERED (the sorted values) or DISTINCT ORDERED.
  void EvaluateLIST(TCVLExprToken* Token) override;
  /// Under the argument's collation.
  void EvaluateMAX(TCVLExprToken* Token) override;
  void EvaluateMIN(TCVLExprToken* Token) override;
  /// By the sum's own type: 32-bit, 64-bit, double, currency (rounded at
  /// the fourth place), months or milliseconds; other types add nothing.
  void EvaluateSUM(TCVLExprToken* Token) override;
  /// The squares of numbers, as a double.
  void EvaluateSUMSQUARE(TCVLExprToken* Token) override;

  // ---- Session values and flags (cvllocaleval_session.cpp) ----

  /// ERRORCODE and ERRORMSG: the error being handled (0 and "" without
  /// one; an error that is not the engine's has the code 900).
  void EvaluateError(TCVLExprToken* Token) override;
  void EvaluateABORTED(TCVLExprToken* Token) override;
  void EvaluateLOADINGUPDATES(TCVLExprToken* Token) override;
  /// "Insert", "Update" or "Delete"; unchanged for loading and verifying.
  void EvaluateOPERATION(TCVLExprToken* Token) override;
  void EvaluateCURCOMPUTER(TCVLExprToken* Token) override;
  void EvaluateCURDATABASE(TCVLExprToken* Token) override;
  void EvaluateCURSESSIONID(TCVLExprToken* Token) override;
  void EvaluateCURUSER(TCVLExprToken* Token) override;
  /// The engine's version as a currency (2.31).
  void EvaluateCURVERSION(TCVLExprToken* Token) override;
  /// Whether the current database, or the named table of it, is in a
  /// transaction.
  void EvaluateINTRANS(TCVLExprToken* Token) override;
  /// The last identity value of the named column of the named table (NULL
  /// for a column without identity or a view).
  void EvaluateLASTIDENTITY(TCVLExprToken* Token) override;

  // ---- CONTAINS over text indexes (cvllocaleval_contains.cpp) ----

  /// Whether the column's value holds every (CONTAINS) or any (CONTAINS
  /// ANY) word of the search text, both broken into words by the column's
  /// text index; false for a column without one. Words ending in "*" match
  /// by prefix; a "*" inside a word makes every word a pattern.
  void EvaluateContainsText(TCVLExprToken* ColumnToken, TCVLExprToken* SearchToken,
                            TCVLExprToken* ResultToken) override;
  void EvaluateContainsAnyText(TCVLExprToken* ColumnToken, TCVLExprToken* SearchToken,
                               TCVLExprToken* ResultToken) override;

  // ---- Cursor and statement attributes (cvllocaleval_attributes.cpp) ----

  /// BOF, EOF, ROWCOUNT, COLUMNCOUNT, COLUMNNAME (of the visible columns,
  /// from 1; "" for another number) and SENSITIVE of the cursor's result
  /// cursor; raises 1000 while it is not open.
  void EvaluateCursorAttribute(TCVLExprToken* Token) override;
  /// ROWSAFFECTED and STMTRESULT of the prepared statement; raises 900
  /// while it is not prepared.
  void EvaluateStatementAttribute(TCVLExprToken* Token) override;

  // ---- Handlers built so far ----

  /// USE [database]: the main database current again, then the named one
  /// opened through the session and made current.
  TCVLExprToken* EvaluateUSE(TCVLExprToken* Token);
  // ---- Blocks and procedural statements (cvllocaleval_block.cpp, _control.cpp) ----

  /// Pushes the values of the declared tokens, noting each in Pushed as it
  /// is pushed, so that a failing declaration pops only what was pushed.
  void EvaluateDeclarations(TCVLExprToken* List, std::vector<TCVLExprToken*>& Pushed);
  void EvaluateDeclaration(TCVLExprToken* Token, std::vector<TCVLExprToken*>& Pushed);
  /// Pops what EvaluateDeclarations pushed, in reverse order.
  void PopDeclarations(std::vector<TCVLExprToken*>& Pushed);
  /// Gives the token its stacked value back; the value of a cursor
  /// declared WITH RETURN is first kept on the cursor's result marker,
  /// where EvaluateReturnCursor finds it.
  void PopDeclaration(TCVLExprToken* Token);
  /// Assigns the RETURN clause's value to the enclosing routine's result.
  void EvaluateReturn(TCVLExprToken* ReturnClause);
  /// IF and CASE.
  TCVLExprToken* EvaluateIF(TCVLExprToken* Token);
  TCVLExprToken* EvaluateWHILE(TCVLExprToken* Token);
  TCVLExprToken* EvaluateREPEAT(TCVLExprToken* Token);
  TCVLExprToken* EvaluateLOOP(TCVLExprToken* Token);
  /// LEAVE, ITERATE, RAISE and RETRY: their own token, the jump.
  static TCVLExprToken* EvaluateJump(TCVLExprToken* Token) { return Token; }
  TCVLExprToken* EvaluateABORT(TCVLExprToken* Token);
  TCVLExprToken* EvaluateSET(TCVLExprToken* Token);
  TCVLExprToken* EvaluateSTARTTRANS(TCVLExprToken* Token);
  TCVLExprToken* EvaluateCOMMIT(TCVLExprToken* Token);
  TCVLExprToken* EvaluateROLLBACK(TCVLExprToken* Token);
  /// SET STATUS MESSAGE, SET LOG MESSAGE, SET PROGRESS: the context's event.
  TCVLExprToken* EvaluateMessage(TCVLExprToken* Token);
  TCVLExprToken* EvaluateLOGEVENT(TCVLExprToken* Token);
  TCVLExprToken* EvaluateSETCACHE(TCVLExprToken* Token);
  /// Whether the state is esStop (false without a context).
  bool Stopped() const noexcept;

  // ---- Dynamic SQL and cursors (cvllocaleval_cursors.cpp) ----

  TCVLExprToken* EvaluatePREPARE(TCVLExprToken* Token);
  TCVLExprToken* EvaluateEXECUTE(TCVLExprToken* Token);
  TCVLExprToken* EvaluateOPEN(TCVLExprToken* Token);
  TCVLExprToken* EvaluateCLOSE(TCVLExprToken* Token);
  TCVLExprToken* EvaluateUNPREPARE(TCVLExprToken* Token);
  TCVLExprToken* EvaluateREFRESH(TCVLExprToken* Token);
  /// Moves by the orientation (RELATIVE stops at either end), reads the
  /// row, and assigns the INTO targets from it.
  TCVLExprToken* EvaluateFETCH(TCVLExprToken* Token);
  TCVLExprToken* EvaluateINSERTCURSOR(TCVLExprToken* Token);
  /// A failing assignment or update cancels the row's edit.
  TCVLExprToken* EvaluateUPDATECURSOR(TCVLExprToken* Token);
  TCVLExprToken* EvaluateDELETECURSOR(TCVLExprToken* Token);
  /// Prepared, run and released (on every path) through the current
  /// database; errors framed with the text's position.
  TCVLExprToken* EvaluateEXECUTEIMMEDIATE(TCVLExprToken* Token);
  /// The statement value behind a statement or cursor reference (null
  /// when the declaration holds none).
  TCVLStatementValueAccess* StatementValueOfReference(TCVLExprToken* Reference);
  /// The statement value behind a statement or cursor reference; 900 (not
  /// prepared) at Line and Column when the declaration holds none.
  TCVLStatementValueAccess& StatementAccess(TCVLExprToken* Reference, int32_t Line, int32_t Column);
  /// The open result cursor of the cursor in slot Slot of Token.
  TCVLCursor& OpenCursorOf(TCVLExprToken* Token, int32_t Slot, TCVLStatementValueAccess*& Access,
                           std::u16string& Name);
  /// Reads the cursor's current row into the value's row (nothing for an
  /// empty cursor).
  void ReadCursorRow(TCVLCursor& Cursor, TCVLStatementValueAccess& Access);
  /// The pairs of INSERT or UPDATE through a cursor assigned into Row.
  void AssignCursorPairs(TCVLExprToken* Token, TCVLCursor& Cursor, TCVLStatementValueAccess& Access,
                         const std::u16string& Name, const std::u16string& Operation, TCVLCursorRow& Row);

  /// The generic handlers: the slot of their table for the object kind.
  void EvaluateByKind(TCVLDDLTable Table, TCVLExprToken* Token);
  void EvaluateCREATEUSER(TCVLExprToken* Token);

  // ---- Database maintenance (cvllocaleval_maint.cpp) ----
  //
  // Each collects its statement's arguments and calls the session or
  // database manager; the database-wide ones then log an information event
  // with their function code. A failure logs nothing of its own.

  void EvaluateBACKUPDB(TCVLExprToken* Token);
  void EvaluateRESTOREDB(TCVLExprToken* Token);
  void EvaluatePUBLISH(TCVLExprToken* Token);
  void EvaluateUNPUBLISH(TCVLExprToken* Token);
  void EvaluateSAVEDBUPDATES(TCVLExprToken* Token);
  void EvaluateLOADDBUPDATES(TCVLExprToken* Token);
  void EvaluateCOMPAREDB(TCVLExprToken* Token);
  void EvaluateMIGRATEDB(TCVLExprToken* Token);
  void EvaluateVERIFYTABLE(TCVLExprToken* Token);
  void EvaluateREPAIRTABLE(TCVLExprToken* Token);
  void EvaluateOPTIMIZETABLE(TCVLExprToken* Token);
  /// Against the database the table name carries (opened for the
  /// statement, the context's current database again afterwards).
  void EvaluateIMPORTTABLE(TCVLExprToken* Token);
  void EvaluateEXPORTTABLE(TCVLExprToken* Token);

  // ---- Users, roles and role grants (cvllocaleval_config.cpp) ----

  /// ALTER sets the password and, when given, the description and
  /// attributes; what is not given stays as it was.
  void EvaluateALTERUSER(TCVLExprToken* Token);
  void EvaluateDROPUSER(TCVLExprToken* Token);
  void EvaluateRENAMEUSER(TCVLExprToken* Token);
  void EvaluateCREATEROLE(TCVLExprToken* Token);
  void EvaluateALTERROLE(TCVLExprToken* Token);
  void EvaluateDROPROLE(TCVLExprToken* Token);
  void EvaluateRENAMEROLE(TCVLExprToken* Token);
  /// Each role of the first list to (from) each user of the second.
  void EvaluateGRANTROLES(TCVLExprToken* Token);
  void EvaluateREVOKEROLES(TCVLExprToken* Token);

  // ---- Catalog statements (cvllocaleval_ddltable.cpp, _ddlobjects.cpp) ----
  //
  // Each fills the object the current database manager hands out and lets
  // the manager commit it; a failure cancels it before the error goes on.

  void EvaluateCREATETABLE(TCVLExprToken* Token);
  /// The alterations run in the order written on the database's
  /// maintenance copy of the table; any change of columns, constraints or
  /// positions rebuilds the table's files.
  void EvaluateALTERTABLE(TCVLExprToken* Token);
  void EvaluateDROPTABLE(TCVLExprToken* Token);
  void EvaluateRENAMETABLE(TCVLExprToken* Token);
  void EvaluateEMPTYTABLE(TCVLExprToken* Token);
  void EvaluateCREATEINDEX(TCVLExprToken* Token);
  void EvaluateALTERINDEX(TCVLExprToken* Token);
  void EvaluateCREATETEXTINDEX(TCVLExprToken* Token);
  void EvaluateALTERTEXTINDEX(TCVLExprToken* Token);
  void EvaluateDROPINDEX(TCVLExprToken* Token);
  void EvaluateRENAMEINDEX(TCVLExprToken* Token);
  /// The trigger's body and WHEN condition are compiled before the
  /// manager commits it, so that a trigger that cannot run is refused.
  void EvaluateCREATETRIGGER(TCVLExprToken* Token);
  void EvaluateALTERTRIGGER(TCVLExprToken* Token);
  void EvaluateDROPTRIGGER(TCVLExprToken* Token);
  void EvaluateRENAMETRIGGER(TCVLExprToken* Token);
  void EvaluateCREATEVIEW(TCVLExprToken* Token);
  void EvaluateALTERVIEW(TCVLExprToken* Token);
  void EvaluateDROPVIEW(TCVLExprToken* Token);
  void EvaluateRENAMEVIEW(TCVLExprToken* Token);
  /// The body is compiled once the routine is in its list, so that it may
  /// call itself.
  void EvaluateCREATEFUNC(TCVLExprToken* Token);
  void EvaluateALTERFUNC(TCVLExprToken* Token);
  void EvaluateDROPFUNC(TCVLExprToken* Token);
  void EvaluateRENAMEFUNC(TCVLExprToken* Token);
  void EvaluateCREATEPROC(TCVLExprToken* Token);
  void EvaluateALTERPROC(TCVLExprToken* Token);
  void EvaluateDROPPROC(TCVLExprToken* Token);
  void EvaluateRENAMEPROC(TCVLExprToken* Token);

  // The builders: each fills its object from the token that describes it.

  /// The settings of CREATE and ALTER TABLE that are given.
  void EvaluateTableSettings(TCVLBaseTable& Table, TCVLExprToken* Token);
  /// A column definition added at its AT position (last without one); the
  /// constraints declared with it follow. Altering: a column new to the
  /// table's files.
  void EvaluateTableColumnAdd(TCVLBaseTable& Table, TCVLExprToken* Token, bool Altering);
  /// A full new definition of Column (which keeps its identifier).
  void EvaluateTableColumnAlter(TCVLBaseTable& Table, TCVLColumn& Column, TCVLExprToken* Token);
  void EvaluateColumn(TCVLColumn& Column, TCVLExprToken* Token);
  void EvaluateTableConstraintAdd(TCVLBaseTable& Table, TCVLExprToken* Token);
  /// A constraint declared with Column (null: a table constraint).
  void EvaluateTableColumnConstraintAdd(TCVLBaseTable& Table, TCVLColumn* Column, TCVLExprToken* Token);
  /// Type, columns (Column alone when the constraint names none), name,
  /// error, description and check condition; then the enforcing index and
  /// the target of a foreign key.
  void EvaluateConstraint(TCVLBaseTable& Table, TCVLConstraint& Constraint, TCVLExprToken* Token,
                          TCVLColumn* Column);
  void SetConstraintIndexProperties(TCVLBaseTable& Table, TCVLConstraint& Constraint);
  void SetConstraintTargetProperties(TCVLBaseTable& Table, TCVLConstraint& Constraint, TCVLExprToken* Token);
  /// The columns of the named table appended as copies without identity,
  /// default or generated expression.
  void EvaluateTableLike(TCVLBaseTable& Table, TCVLExprToken* Token);
  void EvaluateIndex(TCVLVirtualTable& Table, TCVLIndex& Index, TCVLExprToken* Token);
  void EvaluateTextIndex(TCVLVirtualTable& Table, TCVLIndex& Index, TCVLExprToken* Token);
  void EvaluateTrigger(TCVLBaseTable& Table, TCVLTrigger& Trigger, TCVLExprToken* Token);
  void EvaluateView(TCVLView& View, TCVLExprToken* Token);
  /// Parameters, result, module or body text, user version, description
  /// and attributes of a function or procedure.
  /// Statement: "CREATE FUNCTION" and so on, the text of a refusal.
  void EvaluateRoutineDefinition(TCVLRoutine& Routine, TCVLExprToken* Token, const char16_t* Statement);
  /// The integer value of the argument Index of Token; Default when the
  /// slot is empty or the value NULL.
  int32_t ArgumentInteger(TCVLExprToken* Token, int32_t Index, int32_t Default);

  // ---- Jobs and their schedules (cvllocaleval_jobs.cpp) ----

  /// Fills the job from a CREATE or ALTER JOB token: body, run user, date
  /// window, the whole schedule (every field the schedule does not use
  /// cleared), time window, category, description, version, attributes.
  void EvaluateJob(TCVLJob& Job, TCVLExprToken* Token);
  void EvaluateCREATEJOB(TCVLExprToken* Token);
  void EvaluateALTERJOB(TCVLExprToken* Token);
  void EvaluateDROPJOB(TCVLExprToken* Token);
  void EvaluateRENAMEJOB(TCVLExprToken* Token);
  /// With a name that job, without one every job; the Jobs table is then
  /// read again.
  void EvaluateENABLEJOB(TCVLExprToken* Token);
  void EvaluateDISABLEJOB(TCVLExprToken* Token);
  void EvaluateRESETJOB(TCVLExprToken* Token);

  // ---- Databases, stores, modules and module users (cvllocaleval_config_objects.cpp) ----

  void EvaluateCREATEDB(TCVLExprToken* Token);
  void EvaluateALTERDB(TCVLExprToken* Token);
  void EvaluateDROPDB(TCVLExprToken* Token);
  void EvaluateRENAMEDB(TCVLExprToken* Token);
  void EvaluateCREATESTORE(TCVLExprToken* Token);
  void EvaluateALTERSTORE(TCVLExprToken* Token);
  void EvaluateDROPSTORE(TCVLExprToken* Token);
  void EvaluateRENAMESTORE(TCVLExprToken* Token);
  /// CREATE and ALTER MODULE check the library at the path: one that is
  /// missing or no module of the engine is refused.
  void EvaluateCREATEMODULE(TCVLExprToken* Token);
  void EvaluateALTERMODULE(TCVLExprToken* Token);
  void EvaluateDROPMODULE(TCVLExprToken* Token);
  void EvaluateRENAMEMODULE(TCVLExprToken* Token);
  void EvaluateCREATETEXTFILTER(TCVLExprToken* Token);
  void EvaluateALTERTEXTFILTER(TCVLExprToken* Token);
  void EvaluateDROPTEXTFILTER(TCVLExprToken* Token);
  void EvaluateRENAMETEXTFILTER(TCVLExprToken* Token);
  void EvaluateCREATEWORDGEN(TCVLExprToken* Token);
  void EvaluateALTERWORDGEN(TCVLExprToken* Token);
  void EvaluateDROPWORDGEN(TCVLExprToken* Token);
  void EvaluateRENAMEWORDGEN(TCVLExprToken* Token);
  void EvaluateCREATEMIGRATOR(TCVLExprToken* Token);
  void EvaluateALTERMIGRATOR(TCVLExprToken* Token);
  void EvaluateDROPMIGRATOR(TCVLExprToken* Token);
  void EvaluateRENAMEMIGRATOR(TCVLExprToken* Token);

  // ---- Privileges, store files and settings (cvllocaleval_config_admin.cpp) ----

  /// Databases and stores through the session, tables, views and routines
  /// through the current database.
  void EvaluateGRANTPRIVILEGES(TCVLExprToken* Token);
  void EvaluateREVOKEPRIVILEGES(TCVLExprToken* Token);
  /// File names must be bare names inside the store (409 otherwise).
  void EvaluateCOPYFILE(TCVLExprToken* Token);
  void EvaluateRENAMEFILE(TCVLExprToken* Token);
  void EvaluateDELETEFILE(TCVLExprToken* Token);
  /// SET BACKUPS, UPDATES or FILES STORE, SET MIGRATOR, SET INFORMATION
  /// COLLATE, by the statement's setting.
  void EvaluateSETDYN(TCVLExprToken* Token);
  void EvaluateENABLESTMTLOGGING(TCVLExprToken* Token);
  void EvaluateDISABLESTMTLOGGING(TCVLExprToken* Token);
  void EvaluateENABLETRIGGER(TCVLExprToken* Token);
  void EvaluateDISABLETRIGGER(TCVLExprToken* Token);
  void EvaluateENABLEDEFAULTS(TCVLExprToken* Token);
  void EvaluateDISABLEDEFAULTS(TCVLExprToken* Token);
  void EvaluateENABLEGENERATED(TCVLExprToken* Token);
  void EvaluateDISABLEGENERATED(TCVLExprToken* Token);
  void EvaluateDISCONNECTSESSION(TCVLExprToken* Token);
  void EvaluateREMOVESESSION(TCVLExprToken* Token);
  void EvaluateRESETSESSIONSTATS(TCVLExprToken* Token);

  /// The current context; raises when there is none.
  TCVLEvaluatorContext& Context() const;
  /// The current database manager of the context (raises without one).
  TCVLLocalDatabaseManager& CurrentDatabase() const;
  /// The session of the current database: the configuration statements'.
  TCVLLocalSessionManager& ConfigSession() const;
  /// Runs Body; an error is passed to Session's HandleException with
  /// FunctionCode and goes on.
  static void RunHandled(TCVLLocalSessionManager& Session, int32_t FunctionCode,
                         const std::function<void()>& Body);
  /// Evaluates the argument Index of Token and answers its text (empty
  /// when the slot is empty or the value NULL).
  std::u16string ArgumentText(TCVLExprToken* Token, int32_t Index);
  /// Evaluates the argument Index of Token and answers its value; null
  /// when the slot is empty or missing or the value NULL.
  TCVLValue* ArgumentValue(TCVLExprToken* Token, int32_t Index);

 private:
  void BuildTables();
  void BuildMaintenanceSlots();
  void BuildCatalogSlots();
  /// CREATE or ALTER INDEX and TEXT INDEX.
  void CreateIndex(TCVLExprToken* Token, bool Text);
  void AlterIndex(TCVLExprToken* Token, bool Text);
  /// The element list of CREATE or ALTER TABLE in the order written;
  /// whether the table's files must be rebuilt.
  bool RunTableElements(TCVLBaseTable& Table, TCVLExprToken* Token, bool Altering);
  bool RunAlterElement(TCVLBaseTable& Table, TCVLExprToken* Element);
  /// Runs the query of CREATE TABLE ... AS ... WITH DATA and inserts its
  /// rows into the new table TableName.
  void CopyQueryRows(TCVLLocalDatabaseManager& Database, TCVLExprToken* Query,
                     const std::u16string& TableName);
  void BuildConfigSlots();
  void TransferTable(TCVLExprToken* Token, bool Import);
  [[noreturn]] static void RaiseNoHandler(TCVLExprToken* Token);
  /// The size of a declared array: its declaration's size expression.
  int32_t ArraySize(TCVLExprToken* ArrayToken);
  /// The aggregate reference value of an aggregate call.
  TCVLAggregateFunctionReferenceValue& AggregateOf(TCVLExprToken* Token);
  /// The aggregated argument, evaluated; null when it does not count (NULL,
  /// or DISTINCT and already in the group's set).
  TCVLValue* AggregateArgument(TCVLExprToken* Token);
  void EvaluateExtreme(TCVLExprToken* Token, bool Greatest);
  /// The text index of the base column a column reference stands for;
  /// null when it has none.
  const TCVLIndex* TextIndexOf(TCVLExprToken* ColumnToken);
  bool ContainsWords(TCVLExprToken* ColumnToken, TCVLExprToken* SearchToken, bool Any);
  /// The statement value behind the call's cursor or statement reference
  /// (Reference); null when the declaration holds none.
  TCVLStatementValueAccess* StatementValueOf(TCVLExprToken* Call, TCVLExprToken*& Reference);

  TCVLControlTable FControlTable;
  TCVLStatementsTable FStatementsTable;
  std::array<TCVLDDLStatementsTable, 8> FDDLTables;
  std::vector<std::unique_ptr<TCVLValue>> FValueStack;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  /// Contexts of ended brackets kept for the next ones (a filter's row
  /// scan opens a bracket for every row); NewContext assigns every field.
  std::array<std::unique_ptr<TCVLEvaluatorContext>, 4> FSpareContexts;
  size_t FSpareContextCount = 0;
  std::shared_ptr<TCVLValueFactory> FValueFactory;
};

/// The evaluator factory that a local session takes to get this evaluator.
TCVLEvaluatorFactory LocalEvaluatorFactory();

}  // namespace cvl
