// The query manager: runs one compiled SELECT of the local engine and hands
// its result out as a local cursor.
//
// A result is either live (a cursor on the single base table, the WHERE
// clause a filter on it) or static: a temporary result table of the
// context's database, filled with the computed rows. A static result is
// kept between executions and reused while the summed update counters of
// every table the query reads (also through sub-queries and views) stay
// the same; a result cut off by RANGE is continued when a larger range is
// asked for. Grouping, DISTINCT, ORDER BY and the set operations work
// through the hidden indexes "__GroupBy", "__Distinct" and "__OrderBy" that
// the catalog builds into the result table.
//
// Topics: cvlquerymgr.cpp (flags, preparation, referenced tables, the
// result table and cursor, the execution's frame), cvlquerymgr_static.cpp
// (row generation, grouping, duplicates, result rows and set operations).
//
// Thread-safety: none; a manager belongs to its statement, view, sub-query
// value or insert manager, on the session's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cursors/cvlexecmgr.h"
#include "cursors/cvllocalcursor.h"
#include "foundation/cvlcastcache.h"
#include "tables/cvltablemgr.h"

namespace cvl {

class TCVLBaseTable;
class TCVLColumn;
class TCVLCursorRow;
class TCVLCursorValue;
class TCVLDistinctKeys;
class TCVLGroupRows;
class TCVLJoinSteps;
class TCVLLocalCursor;
class TCVLLocalDatabaseManager;
class TCVLQueryManager;
class TCVLQueryFilter;
class TCVLRowsetRow;
class TCVLRowsetRowValues;
class TCVLReferenceValue;
class TCVLValue;
class TCVLVirtualTableManager;

/// The manager of a query's temporary result table: cursors on the result
/// see changes of the query's source tables as changes of the result.
class TCVLQueryResultTableManager : public TCVLTableManager {
 public:
  using TCVLTableManager::CheckForChanges;
  using TCVLTableManager::TCVLTableManager;

  TCVLQueryManager* GetQueryManager() const noexcept { return FQueryManager; }
  void SetQueryManager(TCVLQueryManager* Value) noexcept { FQueryManager = Value; }

  /// While the query is not generating rows: the sum of its source tables'
  /// counters; while it is (and without a query): the table's own.
  int32_t GetUpdateCounter() override;
  /// With ManualRefresh or for a view's query, and rows not being
  /// generated: the query runs again without a cursor; true when it rebuilt
  /// the rows. Otherwise false.
  bool CheckForChanges(bool ManualRefresh) override;

 private:
  TCVLQueryManager* FQueryManager = nullptr;
};

/// Runs one SELECT.
class TCVLQueryManager : public TCVLExecutionManager, public TCVLResultCursorSource {
 public:
  /// The most result columns a "__Distinct" key holds.
  static constexpr int32_t kMaxDistinctColumns = 128;
  /// Result table buffers: rows 1 MiB, index and BLOB pages 2 MiB.
  static constexpr int32_t kMaxResultRowBuffer = 1048576;
  static constexpr int32_t kMaxResultIndexBuffer = 2097152;
  /// The memory the groups (GROUP BY) or row keys (DISTINCT) of a build
  /// held in memory may take: 128 MiB unless set (a test makes it small to
  /// build past it). Past it groups are written to the result table and
  /// keys searched in its index.
  static constexpr int64_t kMaxHeldGroupBytes = int64_t{128} << 20;
  static int64_t GetHeldGroupBytes() noexcept;
  static void SetHeldGroupBytes(int64_t Bytes) noexcept;
  /// The batch update of the result is flushed after this many visited
  /// rows, and whenever the rows not written yet fill the row cache.
  static constexpr int64_t kFlushInterval = 65536;

  /// Reports a table manager that a nested query reads to the query that
  /// encloses it.
  using TCVLReferencedTableManagerEvent = std::function<void(TCVLVirtualTableManager& Manager)>;

  /// Sets the re-execution rules from the query token (TokensToUse, a
  /// ttQUERY token of a validated tree).
  TCVLQueryManager(TCVLLocalExprEvaluator* EvaluatorToUse, TCVLExprToken* TokensToUse);
  /// Takes the filters of the last static execution off the FROM tables'
  /// cursors (while those are still open) and removes the result table
  /// manager (the temporary result table is dropped).
  ~TCVLQueryManager() override;

  // ---- Settings ------------------------------------------------------------------------

  bool GetWantLiveResult() const noexcept { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) noexcept { FWantLiveResult = Value; }
  bool GetWantConstrained() const noexcept { return FWantConstrained; }
  /// False: the FROM tables are walked by the nested loop of their cursor
  /// values, never by join steps (for comparisons of the two walks).
  bool GetJoinStepsWanted() const noexcept { return FJoinStepsWanted; }
  /// The join steps of the last build walked by steps (null before one).
  const TCVLJoinSteps* GetJoinSteps() const noexcept { return FJoinSteps.get(); }
  void SetJoinStepsWanted(bool Value) noexcept { FJoinStepsWanted = Value; }
  void SetWantConstrained(bool Value) noexcept { FWantConstrained = Value; }
  const TCVLReferencedTableManagerEvent& GetOnReferencedTableManager() const noexcept {
    return FOnReferencedTableManager;
  }
  void SetOnReferencedTableManager(TCVLReferencedTableManagerEvent Value) {
    FOnReferencedTableManager = std::move(Value);
  }

  // ---- State ---------------------------------------------------------------------------

  bool GetAlwaysExecute() const noexcept { return FAlwaysExecute; }
  bool GetAlwaysExecuteOnce() const noexcept { return FAlwaysExecuteOnce; }
  bool GetAlwaysExecuteCursor() const noexcept { return FAlwaysExecuteCursor; }
  int32_t GetExecutionCount() const noexcept { return FExecutionCount; }
  /// Executions counted from 0 again: a query that runs anew only at its
  /// first execution runs again (a statement's next execution).
  void ResetExecutionCount() noexcept { FExecutionCount = 0; }
  /// This query is a sub-query whose answers the build of an enclosing
  /// query keeps (TCVLQueryValue::KeepAnswers), from Running true to
  /// false: its own sub-queries then keep their answers from its first
  /// build in that time to its end, not only for the time of each of its
  /// builds (an uncorrelated IN inside a correlated sub-query answers once
  /// for the enclosing build, not once for each outer row's run). False
  /// drops what they kept.
  void SetEnclosingBuild(bool Running);
  /// True when the next execution runs the query again whatever its
  /// tables say: always, or once per execution of its statement and not
  /// yet in this one.
  bool GetDueAgain() const noexcept { return FAlwaysExecute || (FAlwaysExecuteOnce && FExecutionCount == 0); }
  bool GetLiveResult() const noexcept { return FLiveResult; }
  bool GetResultCreated() const noexcept { return FResultCreated; }
  bool GetCreatingResult() const noexcept { return FCreatingResult; }
  bool GetRangedResult() const noexcept { return FRangedResult; }
  int32_t GetStartRange() const noexcept { return FStartRange; }
  int32_t GetEndRange() const noexcept { return FEndRange; }
  /// The manager holding the result (null before the first execution).
  TCVLVirtualTableManager* GetResultTableManager() const noexcept { return FResultTableManager; }
  TCVLBaseTable* GetResultTable() const noexcept { return FResultTable; }
  /// The result table index whose order the result cursor shows (-1: the
  /// physical order).
  int32_t GetResultIndex() const noexcept { return FResultIndex; }
  /// The base table index that orders a live result (-1: none).
  int32_t GetLiveIndex() const noexcept { return FLiveIndex; }
  /// The live cursor the last execution handed out (not owned).
  TCVLLocalCursor* GetResultCursorReference() const noexcept { return FResultCursorReference; }
  /// Remembers the live cursor; null takes its WHERE filter off the cursor
  /// remembered so far (which must still exist) and forgets it.
  void SetResultCursorReference(TCVLLocalCursor* Cursor);
  /// Resets the live cursors handed out that still exist (their filters
  /// share this query's tree), or every one (a static cursor reads this
  /// query's result table); their owners still free them.
  void ReleaseResultCursors(bool LiveOnly);
  void ResultCursorGone(TCVLLocalCursor& Cursor) noexcept override;
  /// A static result's cursor that its holder frees as it was handed out
  /// is kept (parked) for the next execution's cursor, one at a time; not
  /// for a view's query, a live or ranged result or one read into targets.
  bool TakeBackResultCursor(TCVLLocalCursor& Cursor) noexcept override;
  /// The parked cursor (null: none).
  TCVLLocalCursor* GetSpareResultCursor() const noexcept { return FSpareCursor.get(); }
  /// The value of the Index-th column of a result cursor's row, as the
  /// cursor presents its columns (a live result shows chosen base columns
  /// under the select list's names); null past the last.
  static TCVLValue* ResultColumnValue(TCVLCursorRow& Row, int32_t Index);

  // ---- Execution -----------------------------------------------------------------------

  /// Prepares the query's expressions, then collects the tables it reads
  /// and stores their summed update counter.
  void Prepare() override;
  /// The query holds dynamic parameters.
  bool HasParams() override;
  /// Evaluates every dynamic parameter of the query.
  void EvaluateParams() override;
  /// Indexes a result table gets beside the ones the catalog builds:
  /// none for a plain query.
  virtual void CreateResultTableIndexes(TCVLBaseTable& Table);
  /// A cursor on the opened result (null while there is none): for a
  /// static result read-only and not exclusive whatever was asked, an
  /// indexed cursor when Indexed or the query has RANGE or ORDER BY, on
  /// the result index. For a live result a cursor on the base table
  /// (read-only when asked or when the table is), indexed when Indexed or
  /// the query has RANGE or ORDER BY, on the live index then, constrained as
  /// wanted, its columns mapped by MapLiveResultColumns.
  virtual std::unique_ptr<TCVLLocalCursor> CreateResultCursor(const std::u16string& Name, bool ReadOnly,
                                                              bool Indexed);
  /// A live result: the select list shown through the cursor's columns,
  /// under the select columns' names. A plain column reference shows the
  /// base column it names (with that column's origin); any other
  /// expression becomes a column of the cursor named "__Column" and its
  /// identifier (the next above the table's highest), computed from text
  /// over the cursor's columns when it reads columns of the table only,
  /// otherwise generated: the query evaluates it for every row the cursor
  /// reads.
  void MapLiveResultColumns(TCVLLocalCursor& Cursor);
  /// Whether the query is a view's: a refresh of a cursor on its result
  /// then runs it again. False here.
  virtual bool BelongsToView() const { return false; }
  using TCVLExecutionManager::Execute;
  /// Runs the query: with GenerateCursor, ResultCursor receives a cursor on
  /// the result named ResultCursorName; FoundChanges says whether the rows
  /// were built anew. False when the execution was stopped through
  /// progress.
  virtual bool Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool ReadOnlyCursor,
                       bool IndexedCursor, std::unique_ptr<TCVLLocalCursor>& ResultCursor, bool& FoundChanges,
                       bool ShowProgress);

  // ---- The tables read -------------------------------------------------------------------

  int32_t GetNumReferencedTableManagers() const noexcept {
    return static_cast<int32_t>(FReferencedTableManagers.size());
  }
  TCVLVirtualTableManager* GetReferencedTableManager(int32_t Index) const;
  /// Adds a manager once, and reports it to an enclosing query.
  void AddReferencedTableManager(TCVLVirtualTableManager& Manager);
  /// The sum of the referenced tables' update counters.
  int32_t GetUpdateCounter();
  /// Stores that sum.
  void SetUpdateCounter();
  /// Whether another session changed a referenced table, or the sum moved
  /// since it was stored (the new sum is stored then).
  bool CheckForChanges();

  // ---- The result ------------------------------------------------------------------------

  void CloseResultTableManager();
  /// Closes the result table manager and drops a temporary result table;
  /// closes the result database.
  void RemoveResultTableManager();

 protected:
  /// Prepares the result for this execution; true when rows must be
  /// generated (a first execution, a change of the sources, a continued
  /// range).
  bool OpenResultTableManager(bool GenerateCursor);
  /// Fills the static result.
  bool ExecuteStatic(bool GenerateCursor);
  /// Takes the read lock of each FROM table the session does not hold
  /// already, adding it to Locked; UnlockReadLocked gives them back.
  void LockFromTables(std::vector<TCVLTableManager*>& Locked);
  void UnlockReadLocked(std::vector<TCVLTableManager*>& Locked);
  /// A live result on its new cursor: the plan lines, the WHERE filter
  /// placed and activated; false when the progress stopped the activation.
  bool ExecuteLive(TCVLLocalCursor& Cursor, bool WantProgress);

 private:
  /// A generated column of a live cursor: its position in the cursor's
  /// rows and the select expression it shows.
  struct TLiveColumn {
    int32_t Position = 0;
    TCVLExprToken* Expression = nullptr;
  };
  /// What the live cursors hold of this manager (cleared when it goes).
  struct TLiveLink {
    TCVLQueryManager* Manager = nullptr;
  };
  class TLiveRowSource;
  /// The row source of a live cursor whose generated columns are
  /// Generated, after those of Inner (a view's), linked to this manager.
  std::shared_ptr<TCVLLiveRowSource> MakeLiveRowSource(std::vector<TLiveColumn> Generated,
                                                       std::shared_ptr<TCVLLiveRowSource> Inner);

  /// Whether a live result can show this query: one stored table read
  /// directly or through the live cursor of a view (no derived table, no
  /// view with a static result), no condition left for the rows
  /// of a walk, every visible select column under a name of its own and
  /// either a column of that table or an expression without aggregates or
  /// references to other select columns.
  bool LiveResultPossible();
  /// The first FROM table's token.
  TCVLExprToken* LiveTable() const;
  /// Opens the base table's database and manager for a live result.
  void OpenLiveTable();
  /// The conditions on the base table as query filters on Cursor (the
  /// ones placed on it before dropped first); with WantPlan their lines.
  void SetupLiveWhereTableFilter(TCVLLocalCursor& Cursor, bool WantPlan);
  /// Activates them on Cursor; false when the progress stopped one.
  bool ExecuteLiveWhereTableFilter(TCVLLocalCursor& Cursor, bool WantProgress);
  /// Drops the live filters from the cursor they were placed on.
  void RemoveLiveWhereTableFilter();
  /// A column of a live cursor made for the select expression Expression
  /// (see MapLiveResultColumns); its position is told to Generated when the
  /// query evaluates it.
  TCVLColumn& AddLiveColumn(TCVLLocalCursor& Cursor, TCVLExprToken& SelectColumn, int32_t ID,
                            std::vector<TLiveColumn>& Generated);
  /// The generated columns of Row, a row of a live cursor: the FROM
  /// table's active row takes Row's values, then each expression is
  /// evaluated into its column (NULL when it fails).
  void PrepareLiveRow(TCVLCursorRow& Row, const std::vector<TLiveColumn>& Columns);
  /// The live cursors handed out no longer reach this manager.
  void DetachLiveCursors() noexcept;
  /// Evaluates the RANGE bounds.
  void SetRangeValues();
  /// Creates the temporary result table and opens its manager.
  void CreateResultTable();
  /// Error 1011 when a sub-query used as one value returned several rows.
  void CheckScalarResult(TCVLLocalCursor& Cursor);
  /// The header of a plan built anew.
  void StartExecutionPlan();
  /// Collects the tables the query reads: its FROM tables' managers (the
  /// tables of the set-operation input come through its manager's event).
  void CollectReferencedTables();
  /// Adds the tables read by the sub-queries under Token, and the
  /// sub-queries to FSubQueries.
  void CollectSubQueryTables(TCVLExprToken* Token);
  /// Whether the query's own sub-queries keep their answers
  /// (TCVLQueryValue::KeepAnswers): for the time of a static build.
  void KeepSubQueryAnswers(bool Keep);
  /// Assigns the current row of Cursor to the INTO targets.
  void AssignIntoTargets(TCVLLocalCursor& Cursor);

  // Static execution (cvlquerymgr_static.cpp).
  TCVLTableManager& ResultTable() const;
  /// The result set indexes: "__OrderBy", "__GroupBy" and "__Distinct".
  enum class TResultIndex { riOrderBy, riGroupBy, riDistinct };
  /// The result table's result set index, -1 for none; remembered with
  /// the index object found.
  int32_t ResultIndexNumber(TResultIndex Which) const;
  void SetResultIndexTo(TResultIndex Which);
  /// Generates the rows of the source into the result; false when stopped.
  bool GenerateRows(bool GenerateCursor, int64_t& RowsVisited);
  /// The rows of the FROM tables' join walk; false when stopped.
  bool GenerateTableRows(bool GenerateCursor, int64_t& RowsVisited);
  /// The same walk by join steps (cursors/internal/cvljoinsteps.h).
  bool GenerateStepRows(TCVLJoinSteps& Steps, bool GenerateCursor, int64_t& RowsVisited);
  /// After the walk (Go: not stopped; Qualified rows added): the held
  /// groups written, the one row of an aggregate result, the rows that
  /// read other select columns. False when stopped.
  bool FinishTableRows(bool Go, int64_t Qualified);
  /// The plan lines of how each step reaches its table.
  void AddJoinStepsPlan(const TCVLJoinSteps& Steps);
  /// MIN or MAX (Call) of a column that an index of Cursor serves: the
  /// result row takes the first value that is not NULL in the index's order
  /// from the aggregate's end, among the rows Cursor's filters keep. False
  /// (nothing answered) without such an index, for a column compared
  /// ignoring case, or when the table changed on the way.
  bool ReadIndexExtreme(TCVLLocalCursor& Cursor, const TCVLExprToken& Call, int64_t& RowsVisited);
  /// Before a static result is built anew: the filters of the last
  /// execution dropped, the FROM tables read again, their plan lines, the
  /// query filters and the join order; false when the progress stopped an
  /// activation.
  bool SetupStaticExecution(bool GenerateCursor);
  /// Whether the conditions left in the WHERE clause hold for the walk's
  /// current row.
  bool EvaluateWhereCondition();
  /// Evaluates the select list into Row, the result row (aggregates
  /// accumulate into the context's result row; expressions over other
  /// select columns wait for EvaluateResultRows).
  void EvaluateSelectList(bool Accumulate, TCVLRowValues& Row);
  void EvaluateSelectList(bool Accumulate);
  void StartAggregateRow();
  void InsertResultRow();
  void UpdateResultRow(int32_t RowNumber);
  /// Whether the groups of this GROUP BY build can be held in memory
  /// (their keys in Index are numbers); makes the holder ready.
  bool StartHeldGroups(TCVLTableManager& Table, int32_t Index);
  /// A GROUP BY build whose groups are held in memory (FHoldGroups): the
  /// walk's row accumulates into its group's held row.
  void AddHeldGroupRow(TCVLTableManager& Table, int32_t Index);
  /// Writes the held groups to the result table and lets them go.
  void WriteHeldGroups();
  /// Whether no row of the result equals the result row.
  bool DistinctRow();
  /// DistinctRow for a row of the walk: a row whose key (of numbers) is
  /// held in memory is known at once to have an equal row before it.
  bool NewDistinctRow();
  /// The number of a result row equal to Values in every visible column
  /// (0 for none), found under the "__Distinct" key; Candidate is read
  /// into when the key holds only part of the row.
  int32_t FindEqualRow(TCVLRowValues& Values, TCVLRowsetRowValues& Candidate);
  /// The second row of the result, for comparisons.
  TCVLRowsetRowValues& CompareRowValues();
  void EvaluateResultRows();
  bool SelectListRefersToColumns();
  /// The select list's expressions with what each row's evaluation needs
  /// to know of them, worked out once per build (the walk asks for every
  /// qualifying row).
  struct TSelectColumn {
    TCVLExprToken* Expression;
    bool ReadsResultColumns;
    bool Aggregate;
    /// The expression's value seen last and, when it is a reference, the
    /// reference (found again only when the value changes).
    TCVLValue* Value = nullptr;
    TCVLReferenceValue* Reference = nullptr;
    /// A plain column of a FROM table's cursor (the source token's value
    /// when the list was worked out): its row's value is assigned without
    /// the evaluator and the reference value between them.
    TCVLCursorValue* Table = nullptr;
  };
  /// The value a plain column of the select list reads for the current
  /// row, found directly; null: through the evaluator.
  TCVLCursorValue* PlainColumnTable(TCVLExprToken* Expression);
  static TCVLValue* DirectColumnValue(const TSelectColumn& Column, const TCVLEvaluatorContext* Context);
  const std::vector<TSelectColumn>& SelectColumns();
  /// Value, the value of Column's expression, or the value that holds its
  /// datum when Value is a reference that mirrors it: every read through a
  /// reference finds its target again.
  static TCVLValue* ReadThrough(TSelectColumn& Column, TCVLValue* Value);
  /// Adds the walk's current qualifying row to the result by the query's
  /// shape (group, DISTINCT, single row, plain); false once the RANGE end
  /// is reached. First: no row qualified before it in this build.
  bool AddQualifyingRow(bool First);
  void EvaluateMerge(TCVLQueryManager& Input);
  /// Copies Source into Target by position, hidden columns of either
  /// skipped.
  static void AssignMergeRow(TCVLRowValues& Source, TCVLRowValues& Target);
  /// AssignMergeRow into columns that may be narrower than Source's: false
  /// when a value does not fit its column unchanged (a longer text, a
  /// number out of range or with more digits), so no row of Target's
  /// table can equal Source.
  static bool AssignMergeRowExactly(TCVLRowValues& Source, TCVLRowValues& Target);
  bool RowsEqual(TCVLRowValues& Left, TCVLRowValues& Right, int32_t MaxColumns) const;
  void AddStatisticsToPlan(int64_t RowsVisited);

  bool FWantLiveResult = true;
  bool FWantConstrained = false;
  bool FJoinStepsWanted = true;
  /// The join steps of the last build, their rows kept for the next.
  std::unique_ptr<TCVLJoinSteps> FJoinSteps;
  int32_t FStartRange = 1;
  int32_t FEndRange = -1;
  int32_t FLastMaxRows = -1;
  bool FLiveResult = false;
  bool FLiveOrderedResult = false;
  int32_t FLiveIndex = -1;
  bool FAlwaysExecute = false;
  bool FAlwaysExecuteOnce = false;
  int32_t FExecutionCount = 0;
  bool FAlwaysExecuteCursor = false;
  bool FNoTableResult = false;
  bool FParamsResult = false;
  bool FGroupedResult = false;
  bool FOrderedResult = false;
  bool FDistinctResult = false;
  bool FMergedResult = false;
  bool FMergedInputResult = false;
  bool FSingleRowResult = false;
  bool FFunctionResult = false;
  bool FRangedResult = false;
  bool FEncryptedResult = false;
  std::shared_ptr<TLiveLink> FLiveLink;
  TCVLLocalDatabaseManager* FResultDatabaseManager = nullptr;
  TCVLVirtualTableManager* FResultTableManager = nullptr;
  mutable TCVLCastCache<TCVLTableManager> FResultTableCast;  // FResultTableManager as a table manager
  TCVLBaseTable* FResultTable = nullptr;
  int32_t FResultIndex = -1;
  std::unique_ptr<TCVLRowsetRow> FResultRow;
  std::unique_ptr<TCVLRowsetRowValues> FResultRowValues;
  std::unique_ptr<TCVLRowsetRow> FResultCompareRow;
  std::unique_ptr<TCVLRowsetRowValues> FResultCompareRowValues;
  /// SelectColumns of the build under way (empty between builds).
  std::vector<TSelectColumn> FSelectColumns;
  bool FSelectColumnsKnown = false;
  /// The "__GroupBy" index of the result table during a build (-2: not
  /// looked up yet).
  int32_t FGroupByIndex = -2;
  /// "__OrderBy", "__GroupBy" and "__Distinct" as ResultIndexNumber found
  /// them in the result table; forgotten when the table is made or removed.
  struct TResultIndexFound {
    const TCVLIndex* Index = nullptr;
    int32_t Number = -1;
    bool Known = false;
  };
  mutable TResultIndexFound FResultIndexesFound[3];
  void ForgetResultIndexes() noexcept;
  /// The groups of the build under way are held in memory (keys of
  /// numbers); worked out with FGroupByIndex.
  bool FHoldGroups = false;
  /// The held groups' rows, kept for the next build of the same result
  /// table.
  std::unique_ptr<TCVLGroupRows> FGroupRows;
  /// The keys of the rows of the DISTINCT build under way held in memory
  /// (FDistinctHeld: 1 held, 0 not, -2 not worked out yet); while
  /// FDistinctComplete they are the keys of every row of the result.
  std::unique_ptr<TCVLDistinctKeys> FDistinctKeys;
  int32_t FDistinctHeld = -2;
  bool FDistinctComplete = false;
  bool FCreatingResult = false;
  bool FResultCreated = false;
  bool FContinuingResult = false;
  /// The result table was emptied for this build and not written yet: a
  /// build that fails writes it empty, not the rows it held before.
  bool FEmptiedUnwritten = false;
  /// The join walk of the last build ran out of rows (a continued range
  /// has none to add).
  bool FWalkExhausted = false;
  /// The last build's rows came from the join steps, which keep no
  /// position to go on from: a range cut short is built again.
  bool FStepsWalked = false;
  int32_t FUpdateCounter = 0;
  std::vector<TCVLVirtualTableManager*> FReferencedTableManagers;
  /// The query's own sub-queries (not those nested in them), found when it
  /// is prepared.
  std::vector<TCVLExprToken*> FSubQueries;
  /// SetEnclosingBuild: an enclosing build runs; the sub-queries keep
  /// their answers since a build in it.
  bool FEnclosingBuild = false;
  bool FSubAnswersKept = false;
  // The FROM tables' read locks an execution holds over its check for
  // changes and the build that follows (LockFromTables).
  std::vector<TCVLTableManager*> FHeldReadLocks;
  TCVLReferencedTableManagerEvent FOnReferencedTableManager;
  bool FGenerateExecutionPlan = false;
  bool FExecutionPlanCopied = false;
  TCVLLocalCursor* FResultCursorReference = nullptr;
  /// Every cursor handed out that still exists, and whether it is live.
  struct TResultCursor {
    TCVLLocalCursor* Cursor;
    bool Live;
  };
  std::vector<TResultCursor> FResultCursors;
  /// A static result's cursor taken back from its holder, handed out again
  /// by the next execution that wants a cursor of its kind; freed before
  /// the result table goes.
  std::unique_ptr<TCVLLocalCursor> FSpareCursor;
  /// The parked cursor for a new result cursor named Name, made ready
  /// (null: none fits).
  std::unique_ptr<TCVLLocalCursor> TakeSpareCursor(const std::u16string& Name, bool Indexed);
  /// Forgets what this manager remembers of Cursor, which is reset (its
  /// filters go with it): the live cursor handed out last and the cursor
  /// holding the live WHERE filters.
  void ForgetResultCursor(const TCVLLocalCursor& Cursor) noexcept;
  /// The live WHERE filters and the cursor that holds them.
  std::vector<TCVLQueryFilter*> FLiveFilters;
  TCVLLocalCursor* FLiveFilterCursor = nullptr;
  /// The second input of a set operation, made at the first merge.
  std::unique_ptr<TCVLQueryManager> FMergeInput;
};

}  // namespace cvl
