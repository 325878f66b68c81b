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
// While the enclosing query builds its static result (KeepAnswers), a
// sub-query read by EXISTS, by IN or as a value keeps its answers by the
// values of the outer columns it reads (and IN's searched values): an
// execution with values seen before in the build answers as that one did,
// without running the query again. Its own sub-queries keep theirs from
// its first run in that build to the build's end (an IN inside a
// correlated sub-query answers once for the build, not once for each run).
//
// An IN over a sub-query whose result is one integer column is answered,
// within a build, from a hash of the result's keys made once after the
// query ran for the outer values it reads (once in all when it reads none;
// again only when this session wrote meanwhile), not by running the query
// and locating the value in its result for every new searched value.
//
// Thread-safety: none; values belong to one session's evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "evaluator/cvlvaluefactory.h"

namespace cvl {

class TCVLContainedCursorColumnValues;
class TCVLCursorRow;
class TCVLIntegerSet;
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
  /// EXISTS and IN: the kept answer of the last execution when it had one.
  bool HasRows() override;
  bool Contains(int32_t PartialLength, bool CaseInsensitive) override;

  /// Whether answers are kept (see above): set by the enclosing query for
  /// the time of a build (its rows and the tables the sub-query reads stay
  /// as they are meanwhile, but for this session's own writes, which move
  /// the tables' update counters and drop the kept answers). False drops
  /// them.
  void KeepAnswers(bool Keep) override;
  /// The executions that ran the query (not answered from kept answers),
  /// since the value was made.
  int64_t GetQueryRuns() const noexcept { return FQueryRuns; }

 private:
  /// How the enclosing expression reads the sub-query.
  enum class TUse : uint8_t { uUnknown, uNone, uExists, uIn, uValue };
  /// An answer kept: EXISTS's, IN's (-1: not asked yet) or the value.
  struct TAnswer {
    bool Rows = false;
    int8_t In = -1;
    std::unique_ptr<TCVLValue> Value;
  };
  /// The query run for this execution (the value's own rules).
  bool RunQuery();
  /// How the sub-query is read; uNone when its answers are not kept (a
  /// reference to a variable or parameter, a function whose answer may
  /// change within a build).
  TUse Use();
  /// The key of the current execution's answer: the outer columns' values
  /// (and IN's searched values), false when one of them cannot be keyed.
  bool AnswerKey(std::string& Key) const;
  /// Records the answer of the execution just run under Key.
  void KeepAnswer(std::string&& Key);
  /// Whether this execution of IN is served by the hash of the result's
  /// keys (see above), made here when the query has to run; Continued is
  /// then what the run gave (false when progress stopped it).
  bool UseInKeys(bool& Continued);
  /// Makes Keys from the result cursor's rows; false (no hash) for a
  /// result that cannot be hashed so.
  bool MakeInKeys(TCVLIntegerSet& Keys);

  TUse FUse = TUse::uUnknown;
  /// The column references of the query's tree to tables outside it.
  std::vector<TCVLExprToken*> FOuterColumns;
  bool FKeepAnswers = false;
  std::unordered_map<std::string, TAnswer> FAnswers;
  /// The update counter of the tables read when the answers were kept.
  int32_t FAnswersCounter = 0;
  /// The answer of the last execution: kept before (FAnswered) or just
  /// recorded; null when none is kept for it.
  TAnswer* FAnswer = nullptr;
  bool FAnswered = false;
  /// An IN sub-query that reads no outer column ran in this build (since
  /// the answers were last dropped): its result serves every value
  /// searched in it until the build ends.
  bool FInRowsBuilt = false;
  int64_t FQueryRuns = 0;
  /// The hashes of IN (UseInKeys): -1 none made in this build, 0 not
  /// usable, 1 made under FInKeysCounter; one for each key of outer
  /// values, FInKeysHeld keys in all; the one of this execution or null.
  int8_t FInKeysState = -1;
  int32_t FInKeysCounter = 0;
  std::unordered_map<std::string, std::unique_ptr<TCVLIntegerSet>> FInKeySets;
  size_t FInKeysHeld = 0;
  const TCVLIntegerSet* FInKeysCurrent = nullptr;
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
