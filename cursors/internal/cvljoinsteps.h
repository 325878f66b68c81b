// The join walk of a static query as a list of steps, one per FROM table:
// each step places one table's row beside the rows of the steps before it.
// A table reached through an equality of the WHERE clause to a table placed
// before it is found in a hash of its qualifying rows (the rows its own
// filters keep), built once per walk; a table reached through an ON
// condition that is one equality of an integer column of it to a column of
// the same type of a placed table, the column first and alone in an index
// of it, is looked up in that index for each row before it (its rows in the
// order its cursor gives them, the cursor's filters kept); a view's result,
// or a stored table whose column of an equality of its ON condition no
// index serves, is read once and its ON condition tested on its rows held
// (found in a hash by the equality); a table reached through any other ON
// condition has that condition's filter activated for each row before it,
// as the nested-loop walk does; any other table's
// qualifying rows are read
// once and replayed (a table of more than kMaxHeldRows is walked through its
// cursor instead, for every row before it, unless an equality hashes it).
// A hash is built at any size: the rows past the held-rows bound go to a
// work file of the session (THeldRows), their keys stay in memory. An ON condition that no filter
// answers (it reads the joined rows through a sub-query) is tested on each
// row of its table, before the row counts as a match. The WHERE clause's comparisons of columns are tested
// as soon as the tables they read are placed; every other condition waits
// for the complete row combination, in its order.
//
// The steps give the row combinations of the nested-loop walk
// (TCVLCursorValue) in the same order when the tables keep their order.
// When every join of the query is a cross join (a FROM list) and the query
// does not ask for its written order, the tables are placed in an order of
// their own: the table with the fewest qualifying rows first, then each
// time the first table in FROM order that an equality reaches from the
// placed ones (the first one left when none is reached).
//
// Private to the cursors area.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cvl {

class TCVLCursorRow;
class TCVLCursorValue;
class TCVLExprToken;
class TCVLFileStream;
class TCVLSpillFileManager;
class TCVLLocalExprEvaluator;
class TCVLQueryFilter;
class TCVLMappedCursorColumns;
class TCVLValue;
class TCVLValues;

class TCVLJoinSteps {
 public:
  /// How a step finds its table's rows.
  enum class TAccess : uint8_t {
    aFirst,   ///< the first table: its cursor's rows
    aRows,    ///< its qualifying rows, read once, for every row before it
    aHash,    ///< a hash of its qualifying rows by a column an equality names
    aFilter,  ///< its ON condition's filter activated for every row before it
    aScan,    ///< its cursor's rows walked for every row before it
    aIndex,   ///< its ON condition's equality looked up in an index of it
  };
  /// The most qualifying rows of a table read into memory (a hash or the
  /// rows read once). A table with more is walked through its cursor,
  /// unless an equality hashes it: then the rows past the bound are
  /// written to a work file (GetHeldRowsBound).
  static constexpr int32_t kMaxHeldRows = 65536;
  /// The rows a step holds in memory before the rest go to its work file:
  /// kMaxHeldRows, unless set (a test makes it small to walk the file).
  static int32_t GetHeldRowsBound() noexcept;
  static void SetHeldRowsBound(int32_t Rows) noexcept;

  /// The steps of Query's FROM tables; false (and no steps) when the
  /// query's joins are of a shape the steps do not walk: a table that is
  /// not a cursor's, a left outer join whose condition reads a table its
  /// target drives, a right outer join left over. KeepOrder: the tables keep the
  /// order of the nested-loop walk.
  bool Build(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Query, bool KeepOrder);

  /// Walks every row combination; Emit is called for each one whose early
  /// tests hold (it tests the late conditions itself) and answers false to
  /// stop the walk. Progress is asked through Progress after each row of the
  /// first table (false stops). The hashes and the rows read are built
  /// first. False when stopped.
  bool Walk(const std::function<bool()>& Emit, const std::function<bool()>& Progress);

  /// The conditions tested on the complete row combination, in the WHERE
  /// clause's order.
  const std::vector<TCVLExprToken*>& LateConditions() const noexcept { return FLate; }

  /// Rows read from a cursor and held for the walk: of each row what a
  /// cursor row's Assign copies (its five fields and the bytes of its
  /// buffer after the header), all rows in one block, where a cursor row of
  /// its own per held row cost several allocations. Past a bound of rows
  /// the rows go to a work file (written and read in blocks); only their
  /// positions in it stay in memory.
  class THeldRows {
   public:
    /// Rows past Bound go to the file MakeFile gives at the first of them
    /// (none given: they are held in memory too).
    void SetSpill(size_t Bound, std::function<std::unique_ptr<TCVLFileStream>()> MakeFile);
    /// The row's fields and value bytes after the rows held.
    void Add(const TCVLCursorRow& Row);
    /// Row Index into Target as Assign does: the fields, the values reset,
    /// the bytes (as many as both rows have).
    void Restore(size_t Index, TCVLCursorRow& Target);
    size_t size() const noexcept { return FFields.size() + FSpilled.size(); }
    /// Whether rows went to the work file.
    bool GetSpilled() const noexcept { return FFile != nullptr; }
    /// No rows, their memory given back and the work file deleted.
    void clear() noexcept;

   private:
    struct TFields {
      int32_t Number = 0;
      int32_t Version = 0;
      int32_t UpdateCounter = 0;
      int32_t InternalCounter = 0;
      uint8_t Status = 0;
      /// The row's bytes in FBytes.
      size_t Start = 0;
      size_t Size = 0;
    };
    /// Writes the rows gathered for the file.
    void WritePending();
    std::vector<TFields> FFields;
    std::vector<uint8_t> FBytes;
    size_t FBound = std::numeric_limits<size_t>::max();
    std::function<std::unique_ptr<TCVLFileStream>()> FMakeFile;
    std::unique_ptr<TCVLFileStream> FFile;
    /// The offsets of the rows in the file (a row ends where the next
    /// begins), the file's end with the rows not yet written, those rows.
    std::vector<int64_t> FSpilled;
    int64_t FFileEnd = 0;
    int64_t FPendingStart = 0;
    std::vector<uint8_t> FPending;
    /// The block of the file read last.
    std::vector<uint8_t> FBlock;
    int64_t FBlockStart = 0;
  };

  /// Row positions by a numeric key, the rows of a key chained in the
  /// order they were added: a slot per key (open addressing) and a link
  /// per row, where a list of its own per key cost an allocation each.
  /// The smallest and largest key added answer a search of a key outside
  /// them at once: a large table read for the few keys another table
  /// probes with has most of its keys outside their span, and the end of
  /// a probe in the slots was a branch the processor could not foretell.
  class TKeyedRows {
   public:
    static constexpr uint32_t kEnd = std::numeric_limits<uint32_t>::max();
    /// Room for Rows rows before the first is added (none added yet).
    void Reserve(size_t Rows);
    /// Adds Row (ascending from one call to the next) under Key.
    void Add(double Key, uint32_t Row);
    /// The first row of Key (kEnd: none), the row after Row of its key.
    uint32_t First(double Key) const noexcept;
    uint32_t Next(uint32_t Row) const noexcept { return Row < FNext.size() ? FNext[Row] : kEnd; }
    void clear() noexcept;

   private:
    struct TSlot {
      double Key = 0;
      uint32_t First = kEnd;
      uint32_t Last = kEnd;
    };
    size_t SlotOf(double Key) const noexcept;
    void Grow();
    std::vector<TSlot> FSlots;
    std::vector<uint32_t> FNext;
    size_t FKeys = 0;
    double FLowest = 0;
    double FHighest = 0;
  };

  struct TStep {
    TCVLExprToken* Table = nullptr;
    TCVLCursorValue* Value = nullptr;
    TAccess Access = TAccess::aRows;
    /// A left outer join's target: without a matching row its row is read
    /// as NULLs once.
    bool Outer = false;
    /// The last step of the group a left outer join's target begins: the
    /// tables its target drives (its operand) come right after it, and
    /// without a combination of them that meets their join conditions they
    /// all read as NULLs once. The step's own index when it drives none.
    int32_t GroupEnd = 0;
    /// Outer: a combination of the group met its join conditions for the
    /// rows before it.
    bool OperandMatched = false;
    /// aFilter: the ON condition's filter.
    TCVLQueryFilter* Filter = nullptr;
    /// aHash and aIndex: the equality, its column of this table and the
    /// other side.
    TCVLExprToken* KeyEquality = nullptr;
    TCVLExprToken* KeyColumn = nullptr;
    TCVLExprToken* KeyProbe = nullptr;
    /// aHash of an OR of two such equalities (the condition raises no
    /// error): the second one's column and other side; its rows found in
    /// Hash2, a probe's rows those of either key, in read order, each once
    /// (the condition is then tested on them).
    TCVLExprToken* KeyColumn2 = nullptr;
    TCVLExprToken* KeyProbe2 = nullptr;
    /// Comparisons of the WHERE clause tested once this table is placed.
    std::vector<TCVLExprToken*> Tests;
    /// The ON condition when no filter answers it: a row of the table that
    /// fails it is no match.
    TCVLExprToken* RowTest = nullptr;
    /// The ON condition (null for a cross join or the first table).
    TCVLExprToken* JoinCondition = nullptr;
    /// The ON condition reads no other table of the query: it selects the
    /// same rows for every row before it, so it is answered once per walk
    /// (its filter activated once, or its row test tested on the rows as
    /// they are read, RowsTested).
    bool OwnRows = false;
    bool RowsTested = false;
    /// aFilter: the filter was activated in this walk (an OwnRows filter
    /// is activated once).
    bool Activated = false;
    /// aFirst: a view or a query's result is walked in one operation of
    /// its cursor, the tables under it checked once for the walk (each
    /// move of its cursor on its own checks them again).
    bool FirstInOneOperation = false;
    /// aRows and aHash: the qualifying rows in the cursor's order; aHash:
    /// the positions of the rows of each key.
    THeldRows Rows;
    TKeyedRows Hash;
    TKeyedRows Hash2;
    /// aHash of an ON condition a part of which may raise an error: the
    /// rows whose key is NULL are kept (NullKeyRows, in order) and tested
    /// for every probe, and every row for a NULL probe.
    bool NullKeys = false;
    std::vector<uint32_t> NullKeyRows;
    /// aHash whose probe reads the first table alone, that table far
    /// smaller than this one: the keys its rows probe with, gathered in a
    /// pass over it before the walk (ProbeKeysKnown); a row of another key
    /// is never asked for and is not held. So a small table that drives a
    /// large one reads the large one once and holds only its matches.
    TKeyedRows ProbeKeys;
    bool ProbeKeysKnown = false;
    /// aIndex: the index searched, the searched value (typed as the
    /// column) and the row numbers found for one probe.
    int32_t IndexNumber = -1;
    std::shared_ptr<TCVLMappedCursorColumns> SearchColumns;
    std::shared_ptr<TCVLValues> Search;
    std::vector<int32_t> Found;
    /// aIndex: the row numbers found for each probe in this walk (a probe
    /// comes again for many rows before the table), kept while the table's
    /// update counter stays FoundCounter (kMaxHeldRows keys at most).
    std::unordered_map<int64_t, std::vector<int32_t>> FoundByKey;
    int32_t FoundCounter = 0;
    /// aIndex: the lookup serves this walk (else the ON filter does).
    bool IndexServes = false;
    /// aIndex: the index is a primary key's (one row per key at most): a
    /// probe's row is searched alone, not kept per key nor sorted.
    bool UniqueKeys = false;
    /// aRows and aHash: the rows are read (at the step's first placement
    /// in a walk: a walk that never reaches the step reads nothing).
    bool Read = false;
    /// The last step before this one whose row decides which rows of this
    /// one match (-1: none): when none matches, no row of the steps between
    /// can change that.
    int32_t Back = -1;
  };
  const std::vector<TStep>& GetSteps() const noexcept { return FSteps; }
  size_t size() const noexcept { return FSteps.size(); }
  /// The rows the last walk read from its tables' cursors (a held table's
  /// once, another's for every row before it).
  int64_t GetRowsRead() const noexcept { return FRowsRead; }
  /// The rows the last walk wrote to work files.
  int64_t GetRowsSpilled() const noexcept { return FRowsSpilled; }
  /// The rows the last walk held for its steps (in memory or a work file).
  int64_t GetRowsHeld() const noexcept { return FRowsHeld; }
  TCVLJoinSteps();
  ~TCVLJoinSteps();
  TCVLJoinSteps(const TCVLJoinSteps&) = delete;
  TCVLJoinSteps& operator=(const TCVLJoinSteps&) = delete;

 private:
  bool Place(size_t Index, const std::function<bool()>& Emit);
  /// Whether step Index is left at once for a step before it (an inner
  /// join found no row); the jump ends at its step.
  bool Leaving(size_t Index);
  bool TestsHold(const TStep& Step);
  /// Whether the placed row matches Step's ON condition (no row test: it
  /// does).
  bool RowTestHolds(const TStep& Step);
  /// Step Index has its row: the outer groups that end there found a
  /// match.
  void Completed(size_t Index);
  /// The placed row of step Index, matched, and the steps after it.
  bool PlaceMatch(size_t Index, const std::function<bool()>& Emit, bool& Matched);
  /// Whether Step's ON condition can be looked up in an index of its
  /// table (see above); sets the step up for it.
  bool IndexLookup(TStep& Step, TCVLExprToken* Join, const std::vector<TCVLExprToken*>& Tables,
                   const std::vector<bool>& Placed);
  /// The row numbers of Step's table whose key equals the probe, in the
  /// cursor's order, into Step.Found (searched once per probe in a walk
  /// while the table does not change); false when the index reported
  /// changes (the rows are then walked through the ON filter).
  bool LookUp(TStep& Step, const TCVLValue& Probe);
  /// The ON filter's walk of one probe (aFilter).
  bool WalkFilter(size_t Index, const std::function<bool()>& Emit, bool& Matched);
  /// Gathers the probe keys of the steps that hash a far larger table by
  /// a column of the first one (TStep::ProbeKeys): a pass over the first
  /// table's rows.
  void GatherProbeKeys();
  /// Reads Step's rows into memory (see TStep::Rows); false when the
  /// activation of an OwnRows filter was stopped.
  bool ReadRows(TStep& Step);
  /// The hash key of a value, a number or a text's folded hash (NULL:
  /// none).
  static bool KeyOf(const TCVLValue* Value, double& Key);
  /// A new work file for the rows of Value's table past the bound, in
  /// its session's temporary-tables folder (in memory while small; on the
  /// disk and unlinked once it grows), or a memory file for a database in
  /// memory; deleted when its stream is freed. Null without a database.
  std::unique_ptr<TCVLFileStream> CreateWorkFile(const TCVLCursorValue& Value);

  /// The managers of the work files, one per file system (declared before
  /// the steps: their files go first).
  std::vector<std::unique_ptr<TCVLSpillFileManager>> FWorkFiles;

  TCVLLocalExprEvaluator* FEvaluator = nullptr;
  std::vector<TStep> FSteps;
  std::vector<TCVLExprToken*> FLate;
  std::function<bool()> FProgress;
  /// The step the walk goes back to, kNoJump when none.
  static constexpr int32_t kNoJump = std::numeric_limits<int32_t>::max();
  int32_t FJump = kNoJump;
  int64_t FRowsRead = 0;
  int64_t FRowsSpilled = 0;
  int64_t FRowsHeld = 0;
  /// For each step, the outer steps whose group ends there.
  std::vector<std::vector<size_t>> FClosing;
};

}  // namespace cvl
