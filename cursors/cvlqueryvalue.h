// The values of sub-queries in expressions. Each owns the query manager of
// its query token; the evaluator makes the value when it initialises the
// tree (through the cursors area's value factory), prepares it once, runs
// it at each evaluation and frees it with the tree.
//
// A query value keeps a cursor on its result open between executions: a
// later execution runs the query again only when the query's re-execution
// rules ask for it (a correlated sub-query always, any other when a table
// it reads changed) and the cursor reads the rebuilt result.
//
// Thread-safety: none; values belong to one session's evaluator.
#pragma once

#include <cstdint>
#include <memory>

#include "evaluator/cvlvaluefactory.h"

namespace cvl {

class TCVLContainedCursorColumnValues;
class TCVLCursorRow;
class TCVLLocalCursor;
class TCVLQueryManager;

/// A query run for its effect: it produces no cursor and has no value.
class TCVLQueryManagerValue : public TCVLQueryReferenceValue {
 public:
  /// Typed as TokensToUse (data type, subtype, scale, collation); the
  /// query manager is made for that token.
  TCVLQueryManagerValue(TCVLLocalExprEvaluator* EvaluatorToUse, int32_t CharacterSetToUse,
                        TCVLExprToken* TokensToUse);
  ~TCVLQueryManagerValue() override;

  /// No value.
  TCVLValue* GetValue() const override { return nullptr; }
  /// Prepares the query manager the first time only.
  void Prepare() override;
  /// Runs the query without a cursor and without progress.
  bool Execute() override;
  TCVLCursor* GetResultCursor() const override { return nullptr; }
  /// Nothing: there are no rows to search.
  void CreateSubQuerySearch() override {}
  TCVLMappedCursorColumns* GetSubQueryColumns() const override { return nullptr; }
  TCVLValues* GetSubQueryValues() const override { return nullptr; }
  void FreeSubQuerySearch() override {}
  void ReportReferencedTables(const std::function<void(TCVLVirtualTableManager&)>& Report) const override;

  TCVLLocalExprEvaluator* GetEvaluator() const noexcept { return FEvaluator; }
  TCVLExprToken* GetTokens() const noexcept { return FTokens; }
  TCVLQueryManager& GetQueryManager() const noexcept { return *FQueryManager; }
  bool GetPrepared() const noexcept { return FPrepared; }

 private:
  TCVLLocalExprEvaluator* FEvaluator;
  TCVLExprToken* FTokens;
  std::unique_ptr<TCVLQueryManager> FQueryManager;
  bool FPrepared = false;
};

/// A sub-query whose rows are read: as a value (the first column of the
/// current row), by IN and by EXISTS.
class TCVLQueryValue : public TCVLQueryManagerValue {
 public:
  using TCVLQueryManagerValue::TCVLQueryManagerValue;
  /// Frees the search, then the cursor.
  ~TCVLQueryValue() override;

  /// The first visible column of the result cursor's current row (NULL
  /// when the result has no row); none before the first execution.
  TCVLValue* GetValue() const override;
  /// The first time the query runs for a read-only cursor named after the
  /// token; later it runs again into the same cursor. Then the cursor's
  /// current row is read.
  bool Execute() override;
  TCVLCursor* GetResultCursor() const override;
  /// Once: the result's visible columns and one value for each.
  void CreateSubQuerySearch() override;
  TCVLMappedCursorColumns* GetSubQueryColumns() const override { return FSubQueryColumns.get(); }
  TCVLValues* GetSubQueryValues() const override;
  void FreeSubQuerySearch() override;
  /// Frees the row and the cursor (the search with them).
  void FreeResultCursor();

 private:
  std::unique_ptr<TCVLLocalCursor> FResultCursor;
  std::unique_ptr<TCVLCursorRow> FResultCursorRow;
  std::unique_ptr<TCVLMappedCursorColumns> FSubQueryColumns;
  std::unique_ptr<TCVLContainedCursorColumnValues> FSubQueryValues;
};

/// The value of a query token: a TCVLQueryManagerValue for the input of a
/// set operation, a TCVLQueryValue for any other.
std::unique_ptr<TCVLQueryManagerValue> CreateQueryValue(TCVLLocalExprEvaluator& Evaluator,
                                                        TCVLExprToken* Token);

}  // namespace cvl
