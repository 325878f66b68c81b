// The value of one FROM table of a query (or the target of an UPDATE or
// DELETE) while it runs: it owns a local cursor on the table, view or query
// table and the row that cursor is on, and column references of the table
// read from that row. The managers walk the joined tables through it with
// a nested loop: for each row of an outer table, every table joined to it
// has its join filter activated against that row and moves to its first
// matching row; the joins of one table advance like an odometer, the last
// join fastest. A join's target with joins of its own is one operand: its
// row counts only with a row of each of its inner joins. A join may read
// the tables of the joins before it in the same list (a join written after
// a left outer join reads that join's target, NULLs included): when it
// finds no row, those joins move on to their next rows first, and its
// filter is activated again whenever they moved. A left outer join without
// a matching row still yields the outer row once (its columns, and those of
// every table below it, then read as NULL); a cross join places no filter.
// An ON condition that no filter answers (one that reads the joined rows
// through a sub-query) is tested on each row of the target instead.
//
// The evaluator makes these values through the factory installed by
// CursorEvaluatorFactory (cursors/cvlcursorfactory.h); a join token's
// target token holds the joined table's value, and its filter object the
// query filter of its ON condition, placed on the target's cursor by the
// manager.
//
// Thread-safety: none; values belong to one session's evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "evaluator/cvlvaluefactory.h"
#include "storage/cvlevaluator.h"

namespace cvl {

class TCVLCursorRow;
class TCVLExprToken;
class TCVLLocalCursor;
class TCVLLocalDatabaseManager;
class TCVLLocalExprEvaluator;
class TCVLVirtualTableManager;

class TCVLCursorValue : public TCVLTableReferenceValue {
 public:
  /// A closed value for the table reference TableToken.
  TCVLCursorValue(TCVLLocalExprEvaluator& EvaluatorToUse, int32_t CharacterSetToUse,
                  TCVLExprToken* TableToken);
  /// Frees the active row and the cursor and closes the database.
  ~TCVLCursorValue() override;

  /// Opens the cursor when it is not open yet (in the database the token
  /// names, else in the context's current database, whose use is counted
  /// once more), else refreshes it; then reads its first row.
  void Open() override;
  /// Open without reading a row: for the target of an INSERT, which builds
  /// its new row in the active row (cleared first), so that a row read
  /// would go unused. An open cursor on a stored table is refreshed only
  /// with RefreshOpen (its batch update checks for changes).
  void OpenUnread(bool RefreshOpen);
  /// Refreshes the open cursor of a stored table without reading its first
  /// row, for a walk that starts with FirstRow or LastRow (which reads it):
  /// false, and nothing done, for a cursor not open yet, a view's, a static
  /// one, one due to evaluate its filters again or a table loaded on
  /// demand, which Open serves.
  bool RefreshUnread();
  /// The column of the active row at the reference's position; 1000 when
  /// the cursor is not open.
  TCVLValue* GetColumnValue(const TCVLExprToken* ColumnToken) override;

  // ---- The join walk: each is true when a joined row combination is
  // current; Continue becomes false when the session's progress asks to
  // stop ----

  /// The first table's walk begins (also the first of a backward walk):
  /// what the walk needs of the joins is worked out for every table.
  bool FirstRow(bool WantProgress, bool& Continue);
  bool LastRow(bool WantProgress, bool& Continue);
  bool NextRow(bool WantProgress, bool& Continue);
  bool PriorRow(bool WantProgress, bool& Continue);
  /// The cursor's current row read again, then the joins set up for it.
  bool RefreshRow(bool WantProgress, bool& Continue);

  /// Joins the target of JoinToken to the current row: its join filter
  /// activated (not for a cross join), then its first joined row. False
  /// when it has none, except for a left outer join.
  bool InitializeJoin(TCVLExprToken* JoinToken, bool WantProgress, bool& Continue);
  /// Every join in order while Continue stays true; true when all
  /// succeeded (the joins after a failing one are still set up).
  bool InitializeJoins(bool WantProgress, bool& Continue);
  /// Every join, results ignored.
  void InitializeAllJoins(bool WantProgress, bool& Continue);

  // ---- The walk by steps (cursors/internal/cvljoinsteps.h) ----

  /// The cursor's first (next) row that is not gone into the active row;
  /// false past the end, the active row then empty.
  bool ReadFirst();
  bool ReadNext();
  /// The active row becomes a copy of Row, a row of this cursor.
  void SetActiveRow(const TCVLCursorRow& Row);
  /// The active row reads as NULLs (a left outer join without a match).
  void ClearActiveRow();

  TCVLExprToken* GetToken() const noexcept { return FToken; }
  TCVLLocalDatabaseManager* GetDatabaseManager() const noexcept { return FDatabaseManager; }
  /// Null while closed.
  TCVLLocalCursor* GetCursor() const noexcept { return FCursor; }
  TCVLCursorRow* GetActiveRow() const noexcept { return FActiveRow.get(); }
  /// The value of the table a join token targets (null when it has none).
  TCVLCursorValue* TargetOf(const TCVLExprToken* JoinToken) const;
  /// The next Open evaluates the cursor's filters anew even when its table
  /// is unchanged: the live result of a derived table whose query reads
  /// the statement's parameters, at a new execution of the statement.
  void SetReevaluateAtOpen() noexcept { FReevaluateAtOpen = true; }

 private:
  enum class TDirection : uint8_t { dForward, dBackward };

  /// The cursor's current row into the active row.
  void ReadRow();
  /// Whether the row just read is passed over: gone, or (Tested) failing
  /// the ON condition tested row by row.
  bool PassOver(bool Tested);
  /// Works out FReadJoin and the targets' FRowTest for this table and
  /// every table below it; every table's walk state starts afresh.
  void PrepareJoins();
  /// A left outer join's target without a row: it and every table below
  /// it read as NULLs, and none of them takes a step.
  void SetNoRow();
  // Opens the cursor or refreshes the open one; ReadLocked answers the
  // table whose read lock stayed held from the open, for the caller to
  // give back.
  void OpenOrRefresh(TCVLVirtualTableManager*& ReadLocked);
  /// OpenOrRefresh, the read lock it kept given back at once.
  void OpenOrRefreshUnlocked();
  /// Whether the cursor is open on a stored table read as it stands: not a
  /// view's, static, due to evaluate its filters again or on a table loaded
  /// on demand (whose refresh may load it).
  bool OpenOnPlainStoredTable() const;
  /// The active row emptied when the cursor has passed its end in
  /// Direction.
  void ClearRowAtEnd(TDirection Direction);
  /// The row readers: they pass over rows that are gone (status not 0)
  /// and, Tested, rows that fail the row test.
  void GetFirstRow(bool Tested);
  void GetNextRow(bool Tested);
  void GetLastRow(bool Tested);
  void GetPriorRow(bool Tested);
  bool AtEnd(TDirection Direction) const;
  int32_t JoinCount() const;
  TCVLExprToken* Join(int32_t Index) const;
  bool IsFirstTable() const;
  bool StartRow(TDirection Direction, bool WantProgress, bool& Continue);
  bool StepRow(TDirection Direction, bool WantProgress, bool& Continue);
  bool InitializeJoin(TCVLExprToken* JoinToken, TDirection Direction, bool WantProgress, bool& Continue);
  /// Joins From and every join after it (all of them set up, whatever
  /// fails, while Continue stays true): the position of the first that
  /// found no row, JoinCount() when none.
  int32_t InitializeJoinsFrom(int32_t From, TDirection Direction, bool WantProgress, bool& Continue);
  /// The first combination of the joins' rows for the current row.
  bool JoinRow(TDirection Direction, bool WantProgress, bool& Continue);
  /// From the current row on, in Direction: the first row whose joins all
  /// find a row combination.
  bool FindJoinedRow(TDirection Direction, bool WantProgress, bool& Continue);
  /// Advances join Index (and, when it is done, the joins before it).
  bool AdvanceJoin(int32_t Index, TDirection Direction, bool WantProgress, bool& Continue);
  /// Join Index from its first row again, after the joins before it moved.
  bool RestartJoin(int32_t Index, TDirection Direction, bool WantProgress, bool& Continue);
  void CloseCursor() noexcept;
  [[noreturn]] void CursorError(const std::u16string& Message) const;

  TCVLLocalExprEvaluator* FEvaluator;
  TCVLExprToken* FToken;
  TCVLLocalDatabaseManager* FDatabaseManager = nullptr;
  TCVLLocalCursor* FCursor = nullptr;
  std::unique_ptr<TCVLCursorRow> FActiveRow;
  bool FReevaluateAtOpen = false;
  /// Per join of this table: the last join before it in the list whose
  /// tables its conditions (or those of the joins below its target) read,
  /// -1 for none.
  std::vector<int32_t> FReadJoin;
  /// The ON condition of the join to this table when no filter answers it:
  /// each row the walk reads is tested with it.
  TCVLExprToken* FRowTest = nullptr;
  /// A left outer join's target without a row (SetNoRow).
  bool FNoRow = false;
};

}  // namespace cvl
