// Execution managers: the common base of the managers that carry out a
// SELECT, INSERT, UPDATE or DELETE, and the execution plan text they write
// while they run when the caller asks for it.
//
// The plan is plain text, lines separated by CR LF and never ending with a
// line break; a line longer than 80 characters is wrapped at its last space
// or comma (WrapString). Its phrases and layout are what the query
// component shows to the user, so they are fixed here, one writer per
// section; the managers decide which sections stand in a plan and in what
// order (docs/formats/execution-plan.md).
//
// Thread-safety: none; a manager belongs to its prepared statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cvlcommon.h"
#include "storage/cvlprogress.h"

namespace cvl {

class TCVLCatalog;
class TCVLEvaluatorContext;
class TCVLExecutionManager;
class TCVLExprToken;
class TCVLLocalCursor;
class TCVLLocalExprEvaluator;
class TCVLQueryFilter;
class TCVLStringBuilder;
class TCVLTableFileManager;

/// A manager's own progress object: it only measures the time of an
/// execution, on the clock of the engine it runs in (Environment is null
/// for the process-wide one); progress the user sees goes through the
/// session.
class TCVLExecutionProgress : public TCVLProgress {
 public:
  TCVLExecutionProgress(TCVLExecutionManager* ExecutionManager, TCVLEnvironment* Environment);

  TCVLExecutionManager* GetExecutionManager() const noexcept { return FExecutionManager; }

  /// Always goes on.
  bool DoProgress() override { return true; }
  void DoStatus(const std::u16string&) override {}
  void DoLog(const std::u16string&) override {}

 private:
  TCVLExecutionManager* FExecutionManager;
};

/// The statement kinds that a plan's banner and footer name.
enum class TCVLPlanStatement : uint8_t { psQuery, psInsert, psUpdate, psDelete };

/// How one table joins another in a plan's join list.
enum class TCVLPlanJoin : uint8_t { pjInner, pjLeftOuter, pjRightOuter };

/// The buffer statistics of one file of a result table, as the plan shows
/// them.
struct TCVLPlanFileStatistics {
  std::u16string BufferName;  ///< "row", "index page", "BLOB block"
  int64_t BufferSize = 0;
  int64_t MaxBufferCount = 0;
  int64_t BufferCount = 0;
  int64_t Hits = 0;
  int64_t Misses = 0;
  int64_t Reads = 0;
  int64_t BytesRead = 0;
  int64_t Writes = 0;
  int64_t BytesWritten = 0;

  /// The statistics of a table file.
  static TCVLPlanFileStatistics FromFile(TCVLTableFileManager& File);
};

/// The common base of the query, insert, update and delete managers.
class TCVLExecutionManager : public TCVLBaseObject {
 public:
  /// The wrap width of plan lines.
  static constexpr int32_t kPlanLineLength = 80;

  /// Works for the evaluator's session on the compiled statement's root
  /// token (neither owned). The manager's context starts on the database
  /// that the evaluator's current context has as current one (none outside
  /// a context).
  TCVLExecutionManager(TCVLLocalExprEvaluator* EvaluatorToUse, TCVLExprToken* TokensToUse);
  ~TCVLExecutionManager() override;

  TCVLLocalExprEvaluator* GetEvaluator() const noexcept { return FEvaluator; }
  TCVLEvaluatorContext& GetContext() const noexcept { return *FContext; }
  TCVLExprToken* GetTokens() const noexcept { return FTokens; }
  TCVLProgress& GetProgress() const noexcept { return *FProgress; }
  /// Rows returned, inserted, updated or deleted by the last execution.
  int32_t GetAffectedRowCount() const noexcept { return FAffectedRowCount; }
  void SetAffectedRowCount(int32_t Value) noexcept { FAffectedRowCount = Value; }
  /// Milliseconds of the last execution.
  uint32_t GetElapsedTime() const noexcept { return FElapsedTime; }
  void SetElapsedTime(uint32_t Value) noexcept { FElapsedTime = Value; }
  /// Whether an execution writes its plan text.
  bool GetWantExecutionPlan() const noexcept { return FWantExecutionPlan; }
  void SetWantExecutionPlan(bool Value) noexcept { FWantExecutionPlan = Value; }
  /// The catalog of the context's database; null when that is not a local
  /// database.
  TCVLCatalog* GetCatalog() const;

  // ---- Virtual operations ----------------------------------------------------

  /// Appends one line: CR LF first when the plan holds text; with Wrap the
  /// text wrapped at 80 characters.
  virtual void AddToPlan(std::u16string_view Text, bool Wrap = true);
  /// Empties the plan.
  virtual void ResetPlan();
  /// Nothing here.
  virtual void Prepare() {}
  /// False here.
  virtual bool HasParams() { return false; }
  /// Nothing here.
  virtual void EvaluateParams() {}
  /// Called first by every manager's own Execute: the row count and the
  /// time back to 0, the parameters evaluated. False here.
  virtual bool Execute();

  // ---- Time --------------------------------------------------------------------

  void StartProgress();
  /// Stops the clock; the elapsed time becomes the total time.
  void EndProgress();
  /// StartProgress and EndProgress for a clock started and stopped together
  /// with the session's progress Along, whose Start or Finish was the call
  /// just before: its clock readings serve (TCVLProgress::StartAlong).
  void StartProgressAlong(const TCVLProgress& Along);
  void EndProgressAlong(const TCVLProgress& Along);

  // ---- The plan ----------------------------------------------------------------

  std::u16string GetExecutionPlan() const;
  void SetExecutionPlan(std::u16string_view Plan);

  /// A line of 80 equals signs.
  void AddDoubleRule();
  /// A line of 80 dashes.
  void AddSingleRule();
  /// The heading, a line of dashes as long as it, an empty line.
  void AddHeading(std::u16string_view Heading);
  /// The banner of a plan: rules, the statement kind with the engine's
  /// version, the note on rebuilt SQL, an empty line.
  void AddBanner(TCVLPlanStatement Statement);
  /// The statement's SQL rebuilt from its tokens (on several lines, no
  /// indentation, no plan annotations), then an empty line.
  void AddStatementText(const TCVLExprToken* Statement, TCVLPlanStatement Kind);
  /// A table as the plan names it: Name, or Name (Correlation).
  static std::u16string TableDisplayName(std::u16string_view Name, std::u16string_view Correlation);
  /// A source table's line: its display name, ": ", its visible rows.
  void AddSourceTable(std::u16string_view Name, std::u16string_view Correlation, int64_t RowCount);
  /// The source table lines of a query: every FROM table in FROM order
  /// with the rows visible through its cursor value (0 while not open).
  void GenerateTablePlan(const TCVLExprToken* Query);
  /// The result set section of a static (insensitive) result.
  void AddStaticResultSet(bool SingleRow);
  /// The result set section of a live (sensitive) result ordered by
  /// IndexName (an engine-made index: the natural order).
  void AddLiveResultSet(std::u16string_view IndexName);
  /// A filter placed on a table (a WHERE condition, or a join condition
  /// when Join): its phrase, the filter's own plan text.
  void AddTableFilter(std::u16string_view DisplayName, std::u16string_view FilterPlan, bool Join);
  /// A condition tested on every generated row.
  void AddRowTest(std::u16string_view ConditionText);
  /// The first line of a join list.
  void AddDriverTable(std::u16string_view DisplayName);
  /// One join of a join list (cross joins are not listed).
  void AddJoin(std::u16string_view JoiningName, std::u16string_view TargetName, TCVLPlanJoin Join,
               std::u16string_view ConditionText);
  /// The join list of a query's FROM tables: the driver (the first table),
  /// then every join of every table in FROM and join order, cross joins
  /// left out, with its ON condition.
  void AddJoinsPlan(const TCVLExprToken* Query);
  /// A table reference as the plan names it.
  static std::u16string TableDisplayName(const TCVLExprToken* Table);
  /// The lines after the declared join list: the joins kept by
  /// NOJOINOPTIMIZE, or the optimizer's attempt, and whether it re-ordered
  /// them (the optimized join list follows then, and ends with
  /// AddJoinListEnd).
  void AddJoinOrder(bool NoJoinOptimize, bool Reordered);
  /// An empty line after a join list.
  void AddJoinListEnd() { AddToPlan({}); }
  /// The I/O statistics of a static result: the row combinations the join
  /// walk visited and the result table's files.
  void AddStatistics(int64_t RowsVisited, const std::vector<TCVLPlanFileStatistics>& Files);
  /// The plan of a merged query (UNION, INTERSECT, EXCEPT) between rules,
  /// not wrapped again.
  void AddMergedPlan(std::u16string_view Plan);
  /// The target table of an INSERT, UPDATE or DELETE.
  void AddTargetTable(std::u16string_view Name, int64_t RowCount);
  /// The closing lines: the affected rows and the elapsed seconds.
  void AddFooter(TCVLPlanStatement Statement, bool Aborted);
  /// Puts the note of a cached execution before the plan kept from the
  /// execution that built the result.
  void AddCachedPlanPrefix();

  // ---- Query filters and join order of a static query (cvlexecmgr_filters.cpp) ----
  //
  // The FROM tables of Query are open cursor values of the evaluator. A
  // join's filter is kept on its join token (FilterObject), where the join
  // walk finds it; a table condition's filter is kept here (the condition
  // token's FilterObject holds the filter expression's own information on
  // it). Both stay until RemoveFilters.

  /// The cursor of a FROM table's value; 1000 when it is not open.
  TCVLLocalCursor& TableCursor(TCVLExprToken* Table) const;
  /// The filter placed for a table condition (null: none).
  TCVLQueryFilter* GetTableFilter(const TCVLExprToken* Condition) const;
  /// Drops the filters placed by the last execution, then gives every
  /// condition moved into the WHERE clause back to its table (last first).
  void RemoveFilters(TCVLExprToken* Query);
  /// A query filter per table condition (one that has its filter keeps
  /// it). On an inner-join target the index threshold is the query's
  /// JOININDEXTHRESHHOLD / 100 (0.75 without), and a condition whose index
  /// was given up for a scan is moved into the WHERE clause instead, to be
  /// tested on the generated rows; elsewhere no index is given up. With
  /// WantPlan each filter placed writes its lines.
  void SetupWhereTableFilters(TCVLExprToken* Query, bool WantPlan);
  /// The row-test lines of the conditions in the WHERE clause.
  void SetupWhereScans(TCVLExprToken* Query);
  /// Activates the table filters whose optimize type lies within the
  /// bounds (with ForceUpdate their cached bitmaps built anew); false when
  /// the progress stopped one.
  bool ExecuteWhereTableFilters(TCVLExprToken* Query, int32_t LowestType, int32_t HighestType,
                                bool WantProgress, bool ForceUpdate = false);
  /// A query filter of every join's ON condition on its target's cursor
  /// (cross joins have none); with WantPlan their lines.
  void SetupJoinTableFilters(TCVLExprToken* Query, bool WantPlan);
  /// Makes a smaller inner-joined table the driver while that keeps the
  /// joins at least as well served by indexes (and, with
  /// JOINOPTIMIZECOSTS, no costlier); true when the order changed.
  bool OptimizeJoins(TCVLExprToken* Query);
  /// The optimize type (and, with Costs, count) of Driver with its joins.
  void CalculateAllJoinsOptimization(TCVLExprToken* Driver, bool Costs);
  /// The filters and the join order of a static execution, in their
  /// order, with the Filtering and Joins sections when WantPlan; false
  /// when the progress stopped an activation. Filters kept by
  /// KeepFiltersForReuse serve again: optimized anew for the parameters'
  /// values and evaluated anew, not built again.
  bool SetupStaticFilters(TCVLExprToken* Query, bool WantPlan, bool WantProgress);
  /// Called before the FROM tables are opened again for a new execution:
  /// when the last execution's filters can serve it (one table without
  /// joins, the same cursor, its filters still placed, no plan wanted)
  /// they are switched off and kept, so that opening the table does not
  /// evaluate them for nothing; answers whether. A query with joins keeps
  /// its scan filters alone (KeepScanFilters). Otherwise nothing changes.
  bool KeepFiltersForReuse(TCVLExprToken* Query, bool WantPlan);

 private:
  struct TCVLTableFilter {
    TCVLExprToken* Table;
    TCVLExprToken* Condition;
    TCVLQueryFilter* Filter;
    /// The cursor the filter was placed on.
    TCVLLocalCursor* Cursor;
  };

  /// KeepFiltersForReuse for a query with joins: the filters that scan
  /// their table's rows for a condition on those rows alone are switched
  /// off and kept (their bitmaps hold while the table is unchanged), every
  /// other filter goes as RemoveFilters takes it; answers whether any was
  /// kept.
  bool KeepScanFilters(TCVLExprToken* Query);
  /// Whether Placed may be kept by KeepScanFilters.
  static bool ScanFilterKeepable(const TCVLTableFilter& Placed);

  /// The open cursor of a FROM table's value, or null (no value is made).
  static TCVLLocalCursor* OpenCursorOf(const TCVLExprToken* Table);

  /// The optimize type (and count) of Table from its joins' targets.
  void CalculateJoinOptimization(TCVLExprToken* Table, bool Costs);

  TCVLLocalExprEvaluator* FEvaluator;
  std::unique_ptr<TCVLEvaluatorContext> FContext;
  TCVLExprToken* FTokens;
  std::unique_ptr<TCVLStringBuilder> FExecutionPlanBuilder;
  int32_t FAffectedRowCount = 0;
  std::unique_ptr<TCVLProgress> FProgress;
  uint32_t FElapsedTime = 0;
  bool FWantExecutionPlan = false;
  std::vector<TCVLTableFilter> FTableFilters;
  /// KeepFiltersForReuse kept FTableFilters for the next SetupStaticFilters.
  bool FReuseFilters = false;
  /// KeepScanFilters kept the scan filters in FTableFilters (and only
  /// those) for the next SetupStaticFilters.
  bool FKeptScanFilters = false;
};

}  // namespace cvl
