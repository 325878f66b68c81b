// The local engine's prepared SQL statement: the text compiled once against
// its database's catalog and run on demand by the manager its root chooses
// (a SELECT by a query manager; INSERT, UPDATE and DELETE by their row
// change managers; every other statement by the session's evaluator); and
// the value behind a statement or cursor variable of the procedural
// language (PREPARE, EXECUTE, OPEN, FETCH and the cursor forms of INSERT,
// UPDATE and DELETE).
//
// A manager is made by the cursors area's object factory for its database
// manager, which registers it, keeps it in its statement cache or frees it.
// Compiling happens inside the catalog's read bracket; every run installs
// the manager's own evaluator context and puts the caller's back on every
// path. A run whose time reaches the engine's minimum while statement
// logging is on is added to the engine's logged statements (passwords in
// the text redacted by the list).
//
// Thread-safety: none; a prepared statement belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlcatalogexpr.h"
#include "evaluator/cvlevalvalues.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

class TCVLCursorRow;
class TCVLDatabaseManager;
class TCVLEvaluatorContext;
class TCVLExecutionManager;
class TCVLExprToken;
class TCVLLocalCursor;
class TCVLLocalExprEvaluator;
class TCVLQueryManager;
class TCVLRowValues;

/// The compiled text of a prepared statement: exactly one statement.
class TCVLDatabaseStatement : public TCVLCatalogStatement {
 public:
  using TCVLCatalogStatement::TCVLCatalogStatement;
  /// A session's statement: dynamic parameters, database qualifiers and
  /// INTO allowed.
  TCVLParseOptions GetParseOptions() const override;
  /// The text changed: the tree is dropped (no owning object to mark).
  void ExpressionChanged() override;
};

/// A prepared SQL statement of a local database.
class TCVLLocalStatementManager : public TCVLStatementManager, public TCVLLocalPreparedObject {
 public:
  /// Function codes given to HandleException.
  static constexpr int32_t kExecuteStatementFunction = 251;
  static constexpr int32_t kFreeStatementFunction = 252;

  explicit TCVLLocalStatementManager(TCVLLocalDatabaseManager& DatabaseManagerToUse);
  /// The tree's runtime values are released (nothing is made again), then
  /// the execution manager, the statement and the context go.
  ~TCVLLocalStatementManager() override;

  // ---- TCVLStatementManager ----

  /// A referencing list: the parameters are the values of the statement's
  /// dynamic parameter tokens.
  std::unique_ptr<TCVLParamValues> CreateParamValues() override;
  bool GetLiveResult() override;
  std::u16string GetExecutionPlan() override;
  int32_t GetAffectedRowCount() override;
  uint32_t GetElapsedTime() override;
  bool GetStmtResult() override { return FStmtResult; }
  /// Runs the statement; a SELECT answers its result cursor, registered
  /// with the database manager (which frees it when the caller does not).
  TCVLCursor* Execute() override;

  // ---- TCVLLocalPreparedObject ----

  void Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) override;
  /// Releases the runtime values of the statement's tree (the parameter
  /// list is made again over fresh values).
  void Reset() override;
  /// The text, passwords redacted as in the logged statements.
  std::u16string GetTraceText() const override;

  TCVLLocalDatabaseManager& GetDatabaseManager() const noexcept { return FDatabaseManager; }
  TCVLDatabaseStatement& GetStatement() const noexcept { return *FStatement; }
  const std::u16string& GetResultCursorName() const noexcept { return FResultCursorName; }
  void SetResultCursorName(const std::u16string& Value) { FResultCursorName = Value; }
  int32_t GetExecutionCount() const noexcept { return FExecutionCount; }
  /// The query manager of a prepared SELECT (null otherwise).
  TCVLQueryManager* GetQueryManager() const noexcept { return FQueryManager.get(); }

  void DoProgress(int32_t Percent, bool& Continue);
  void DoStatusMessage(const std::u16string& Message, bool UserStatus);
  void DoLogMessage(const std::u16string& Message);

 private:
  enum class TKind : uint8_t { kOther, kQuery, kInsert, kUpdate, kDelete };

  TCVLLocalExprEvaluator& Evaluator() const;
  TCVLExprToken* Root() const;
  /// The list rebuilt from the dynamic parameter declarations of Query.
  void RebuildParams(TCVLExprToken* Query);
  /// The query manager made and prepared for the root (in the context).
  void CreateQueryManager();
  /// The live flag changed: a new query manager with the same parameter
  /// values.
  void RebuildQueryManager();
  /// Readies the tree for one execution.
  void PrepareQueryExecution(TCVLExprToken* Token);
  /// Adds to Tokens those of the tree under Token that an execution readies.
  void CollectExecutionTokens(TCVLExprToken* Token, std::vector<TCVLExprToken*>& Tokens) const;
  /// Readies one of those tokens.
  static void PrepareExecutionToken(TCVLExprToken* Token);
  /// The row change's manager made and prepared (in the context).
  void CreateRowChangeManager();
  /// Releases the runtime values of the tree; with Remake the parameter
  /// list and a row change's manager are made again over fresh values.
  void ReleaseValues(bool Remake);
  /// The manager that executes the prepared statement (null for one the
  /// evaluator runs).
  TCVLExecutionManager* ExecutionManager() const;
  void LogStatement();

  TCVLLocalDatabaseManager& FDatabaseManager;
  std::unique_ptr<TCVLDatabaseStatement> FStatement;
  int32_t FExecutionCount = 0;
  std::u16string FResultCursorName = u"Query";
  TKind FKind = TKind::kOther;
  std::unique_ptr<TCVLQueryManager> FQueryManager;
  /// The insert, update or delete manager of a row change.
  std::unique_ptr<TCVLExecutionManager> FRowChangeManager;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  /// The tokens an execution readies, gathered once from a tree that no
  /// execution rewrites (an INSERT of VALUES: no optimizer touches it); the
  /// tree is the same until the statement is prepared again.
  std::vector<TCVLExprToken*> FExecutionTokens;
  bool FExecutionTokensKnown = false;
  // The tokens found by the walk at each execution: kept between
  // executions with their room.
  std::vector<TCVLExprToken*> FWalkTokens;
  uint32_t FElapsedTime = 0;
  bool FStmtResult = false;
};

/// The value of a statement or cursor variable: its prepared statement,
/// the cursor of its last execution and the row read from it.
class TCVLStatementValue : public TCVLReferenceValue, public TCVLStatementValueAccess {
 public:
  static constexpr int32_t kCursorErrorCode = 1000;
  static constexpr int32_t kStatementErrorCode = 900;

  TCVLStatementValue(TCVLLocalExprEvaluator& EvaluatorToUse, int32_t CharacterSetToUse,
                     TCVLExprToken* TokensToUse);
  /// Unprepared (a failure is dropped: the value goes anyway).
  ~TCVLStatementValue() override;

  /// A statement has no scalar datum.
  TCVLValue* GetValue() const override { return nullptr; }

  TCVLStatementManager* GetStatementManager() const override { return FStatementManager; }
  /// The database the statement is prepared in (null while unprepared).
  TCVLDatabaseManager* GetDatabaseManager() const noexcept { return FDatabaseManager; }
  TCVLCursor* GetResultCursor() const override { return FResultCursor; }
  TCVLCursorRow* GetResultCursorRow() const override { return FResultCursorRow.get(); }
  bool GetWantLiveResult() const override { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) override { FWantLiveResult = Value; }

  void Prepare(const std::u16string& Text, int32_t StartLine, int32_t StartColumn) override;
  void UnPrepare() override;
  void Execute(TCVLExprToken* ParamsToken, int32_t StartLine, int32_t StartColumn) override;
  void CloseResultCursor() override;
  TCVLCursor* HandOverResultCursor(std::unique_ptr<TCVLValue> Self) override;
  void CheckCursorOpen(const std::u16string& CursorName, int32_t Line, int32_t Column) override;
  void CheckCursorRow(const std::u16string& CursorName, int32_t Line, int32_t Column) override;
  void CheckStatementPrepared(int32_t Line, int32_t Column) override;

  [[noreturn]] virtual void CursorNotOpenError(const std::u16string& CursorName, int32_t Line,
                                               int32_t Column);
  [[noreturn]] virtual void CursorRowError(const std::u16string& CursorName, int32_t Line, int32_t Column);
  [[noreturn]] virtual void StatementNotPreparedError(int32_t Line, int32_t Column);
  [[noreturn]] void CursorColumnsError(const std::u16string& CursorName, const std::u16string& Operation,
                                       int32_t Line, int32_t Column) override;

 private:
  /// The statement variable's name (a cursor's statement: the cursor's).
  std::u16string StatementName() const;

  TCVLLocalExprEvaluator& FEvaluator;
  TCVLExprToken* FTokens;
  TCVLDatabaseManager* FDatabaseManager = nullptr;
  TCVLStatementManager* FStatementManager = nullptr;
  bool FWantLiveResult = true;
  TCVLCursor* FResultCursor = nullptr;
  std::unique_ptr<TCVLCursorRow> FResultCursorRow;
};

/// Frees a cursor that a statement value handed over (a routine's returned
/// cursor), taking it out of the cursor list of the database that made it.
void FreeReturnedCursor(TCVLCursor* Cursor);

/// The slot of a routine or script token that validation fills with the
/// reference to the statement of its cursor declared WITH RETURN.
inline constexpr int32_t kRoutineResultCursor = 3;

}  // namespace cvl
