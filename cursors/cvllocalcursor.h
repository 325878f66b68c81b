// The local cursor: a positioned view over the rows of one table, view or
// query result table, held by its table manager, in physical row order.
//
// Every move and row operation runs in one frame: the cursor first takes
// in the changes of other sessions (the table manager's update counter),
// repeats a move that found the table's files changed underneath it, and
// always gives back the table read lock that the table layer took at the
// operation's first cache miss. Rows are read and written through the table
// manager, whose row-lock protocol (pessimistic or optimistic, the
// session's) decides when a row is locked; the cursor's own lock list holds
// only the locks taken by LockRow.
//
// Filters live in layers (cvllocalfilter.h): the cursor starts with one
// and every view it is opened through adds one on top. Each layer holds its
// query filters, user filters, range filters and sequence range; the
// active filters of all layers are ANDed into the filter bitmap, whose set
// bits are the rows the cursor moves over and counts.
//
// Built so far: the physical order (moves, counts, row reading and
// writing, locks, Locate by a scan or through an index, static and
// constrained cursors, view nesting, batched updates), the index
// navigators and key buffers that the indexed cursor (cvlindexedcursor.h)
// moves with, the binary stream, text import and export, the filters and
// cached updates (their operations are implemented with the cache,
// cvlcachedupdates_cursor.cpp).
//
// Thread-safety: none; a cursor belongs to one session.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/cvlfuncref.h"
#include "storage/cvlcursor.h"

namespace cvl {

enum class TCVLLoadUpdatesOption : uint8_t;
class TCVLCachedUpdatesManager;
class TCVLContainedIndexKeyValues;
class TCVLCursorIndexNavigator;
class TCVLIndexManager;
class TCVLIndexedLocalCursor;
class TCVLCursorRowsetNavigator;
class TCVLExprRangeFilter;
class TCVLLocalCursor;
class TCVLLocalFilter;
class TCVLLocalFilters;
class TCVLQueryFilter;
class TCVLRangeFilter;
class TCVLRowsetNavigator;
class TCVLSeqRangeFilter;
class TCVLSessionManager;
class TCVLSparseBitmap;
class TCVLTableManager;
class TCVLViewManager;
class TCVLVirtualTable;
class TCVLVirtualTableManager;

/// What a cursor on a live query result asks of its query: the values of
/// the columns that the query evaluates itself (its generated columns),
/// filled into every row the cursor reads. Shared between the query and its
/// cursors: a query that is gone leaves those columns NULL.
class TCVLLiveRowSource {
 public:
  virtual ~TCVLLiveRowSource() = default;
  /// Fills the query's generated columns of Row, a row of Cursor that has a
  /// number.
  virtual void PrepareRow(TCVLLocalCursor& Cursor, TCVLCursorRow& Row) = 0;
};

/// The filters of one layer of a cursor.
struct TCVLFilterLayer {
  explicit TCVLFilterLayer(TCVLLocalCursor& Cursor, int32_t ActiveIndex);
  ~TCVLFilterLayer();

  std::unique_ptr<TCVLLocalFilters> FQueryFilters;
  /// Its first member is the range filter.
  std::unique_ptr<TCVLLocalFilters> FUserFilters;
  /// The active index when the layer was made (the indexed cursor keeps
  /// the top layer's in step with its own).
  int32_t FActiveIndex = -1;
  /// Owned by the user filters.
  TCVLRangeFilter* FRangeFilter = nullptr;
  /// The layer's combined key range.
  std::unique_ptr<TCVLRangeFilter> FBoundRangeFilter;
  std::unique_ptr<TCVLExprRangeFilter> FExprRangeFilter;
  bool FSeqRange = false;
  std::unique_ptr<TCVLSeqRangeFilter> FSeqRangeFilter;
};

/// What a result cursor reads belongs to the query manager that made it
/// (its filters share the query's tree; a static result is the query's
/// table): the manager resets the cursors it still holds before that goes,
/// and a cursor that goes first tells it so. The calls run one way: a
/// manager lets a cursor go before it resets it, so a cursor's reset never
/// calls back into the manager that asked for it; the cursor reaches its
/// managers only through this base.
class TCVLResultCursorSource {
 public:
  /// Cursor is being reset: it is forgotten, and so are its filters.
  virtual void ResultCursorGone(TCVLLocalCursor& Cursor) noexcept = 0;
  /// Cursor, which its holder gives up, is offered back: true when the
  /// source took it (parked, to be handed out again); false: it is freed.
  virtual bool TakeBackResultCursor(TCVLLocalCursor& /*Cursor*/) noexcept { return false; }

 protected:
  ~TCVLResultCursorSource() = default;
};

class TCVLLocalCursor : public TCVLCursor {
 public:
  static constexpr int32_t kMaxViewManagers = 6;
  /// The error of any use of a cursor after its reset.
  static constexpr int32_t kClosedCursorError = 1000;

  /// A cursor over the open manager Table (not owned), in physical order,
  /// with no current row.
  TCVLLocalCursor(TCVLVirtualTableManager& Table, const std::u16string& CursorName, bool OpenReadOnly,
                  bool OpenExclusive);
  /// Reset.
  ~TCVLLocalCursor() override;

  /// Unlocks the rows of the lock list and frees the navigator, then the
  /// statement value the cursor owns; a second reset does nothing. The
  /// object stays for its owner to free: a move or a row operation then
  /// raises kClosedCursorError; BOF and EOF answer true, counts 0.
  virtual void Reset();
  bool GetClosed() const noexcept { return FReset; }

  /// Runs Body, a read of this cursor's rows, as one operation: the table
  /// (a view's result: the tables under it) is checked for changes once, at
  /// the first move, and its read lock kept to the end, where each move
  /// on its own checks it again.
  void ReadInOneOperation(TCVLFunctionRef<void()> Body);

  /// Offers the cursor to its query manager (see TCVLResultCursorSource).
  bool HandBack() noexcept override;
  /// The cursor that the session's last plain cursor on Table left kept
  /// there (HandBack), handed out again as a new one would be made: no
  /// current row, the table's changes taken as seen; null when none is kept
  /// for this name, read-only state and structure.
  static std::unique_ptr<TCVLLocalCursor> TakeKept(TCVLTableManager& Table, const std::u16string& Name,
                                                   bool ReadOnly);
  /// Whether the cursor stands as its query handed it out, so that it can
  /// be handed out again: open, one filter layer with no filter, range or
  /// sequence range, not constrained or static, no row locked, no cached
  /// updates, view, statement value, live row source or filter-row event.
  bool GetReusable() const;
  /// A cursor taken back: its use of the table goes back (the navigators,
  /// columns and indexes stay); it is not reset and reads nothing until
  /// Unpark. A cursor freed while parked gives back no use again.
  void Park();
  /// Hands a parked cursor out again with the use of the table that its
  /// new holder's execution opened: no current row, the table's changes
  /// taken as seen, one row to read ahead.
  void Unpark();
  bool GetParked() const noexcept { return FParked; }
  /// Keeps Row, made by CreateRow(true) on this cursor, for the next row
  /// taken (TakeRow): a table reference's cursor kept between statements
  /// keeps its row with it. Any other row is freed.
  void KeepSpareRow(std::unique_ptr<TCVLCursorRow> Row) noexcept;
  /// The kept row made as CreateRow(true) makes a new one (every column
  /// null, nothing modified or loaded, no number), or a new row when none
  /// is kept or the kept one no longer fits the cursor's columns.
  std::unique_ptr<TCVLCursorRow> TakeRow();

  /// A query manager whose result the cursor shows, held with those that
  /// handed the cursor out before: a view's live cursor that the query of
  /// a view over it (or of a statement) hands out again shows both results,
  /// and its filter layers share both queries' trees, so each manager
  /// resets it before its tree goes. Null lets every one go, the outermost
  /// first, each told that the cursor is gone from it.
  void SetQueryManager(TCVLResultCursorSource* Value) noexcept;
  /// Source, a query manager about to reset the cursor, is let go without
  /// being told (it has forgotten the cursor already).
  void LetQueryManagerGo(const TCVLResultCursorSource& Source) noexcept;
  /// The outermost query manager (the last one set; null: none).
  TCVLResultCursorSource* GetQueryManager() const noexcept {
    return FNumQueryManagers > 0 ? FQueryManagers[static_cast<size_t>(FNumQueryManagers - 1)] : nullptr;
  }

  /// Takes over the value of the statement whose result this cursor shows
  /// (a cursor a routine returns): it lives as long as the cursor, which
  /// frees it last at its reset.
  void SetStatementValue(std::unique_ptr<TCVLValue> Value);
  TCVLValue* GetStatementValue() const noexcept { return FStatementValue.get(); }

  // ---- Position and counts ----

  bool GetRangeInEffect() override { return false; }
  /// 1000 as the base raises it, naming why the table is read-only when a
  /// file of it could not be opened for writing.
  [[noreturn]] void UpdateError() override;
  TCVLKeyValues* GetRangeStartValues() override { return nullptr; }
  TCVLKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetBOF() override;
  bool GetEOF() override;
  /// A static cursor, or one with an active filter or sequence range.
  bool GetFiltersInEffect() override { return FStatic || FActiveFilters; }
  /// Seconds the last activated user filter took to evaluate.
  double GetFilterExecutionTime() override { return FUserFilterExecutionTime; }
  int32_t GetRowNumber() override;
  void SetRowNumber(int32_t Value) override;
  /// The rows that pass the filters: the table's row count without any.
  int32_t GetRowCount() override;
  int32_t GetTotalRowCount() override;

  // ---- Moves ----

  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  void InternalNext() override;
  void InternalPrior() override;
  /// True when the table changed since the cursor last looked: the change
  /// is taken in and the current row found again.
  bool Refresh() override;
  /// Takes in the table's changes and evaluates every filter anew, also
  /// when the table is unchanged: for filters whose values changed (a
  /// query's parameters at a new execution of its statement).
  void ReevaluateFilters();
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TCVLRowValues& Values) override;
  /// Without an index the first row in physical order whose values of the
  /// columns equal Values (PartialLength, CaseInsensitive) becomes current.
  bool Locate(TCVLMappedCursorColumns& ColumnsToSearch, TCVLValues& ColumnValues, int32_t PartialLength,
              bool CaseInsensitive) override;
  /// False: a cursor in physical order has no bookmarks or keys.
  bool SetToBookmark(TCVLKeyValues& BookmarkValues) override;
  /// A server's cursor put back on the row its client stands on, the row
  /// of BookmarkValues (in physical order their row ID is the row number);
  /// a client on no row (no values, or a row number that is not there) is
  /// put after the last row (BookmarkEOF) or on the first (BookmarkBOF).
  /// A row gone meanwhile leaves the cursor as a local cursor stands on a
  /// row deleted under it: a step goes to the row's neighbour in its
  /// direction, and a locked read of it fails as the table refuses a
  /// deleted row.
  virtual void SynchronizeToBookmark(TCVLKeyValues& BookmarkValues, bool BookmarkBOF, bool BookmarkEOF);
  bool Find(TCVLKeyValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  /// Change nothing (no index); only the filter-row check runs.
  void SetRange(TCVLKeyValues& StartValues, TCVLKeyValues& EndValues) override;
  void CancelRange() override;
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;

  // ---- Rows ----

  void InternalGetCurrentRow(TCVLCursorRow& Row) override;
  /// LockIt: under the pessimistic protocol the row is locked (not
  /// recorded in the lock list) and read again; under the optimistic one
  /// only read again.
  void GetCurrentRow(TCVLCursorRow& CurrentRow, bool LockIt) override;
  /// The base initialisation, then the table's defaults.
  void InitializeRow(TCVLCursorRow& NewRow) override;
  bool Insert(TCVLCursorRow& NewRow) override;
  /// Under the pessimistic protocol the row's lock is released unless
  /// LockRow took it; a failing update keeps it until Cancel.
  bool Update(TCVLCursorRow& ExistingRow) override;
  /// Releases the row's lock, also one LockRow took.
  bool Delete(TCVLCursorRow& ExistingRow) override;
  void Cancel(TCVLCursorRow& ExistingRow) override;
  void LockRow(TCVLCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) override;
  void UnlockRow(TCVLCursorRow& RowToUnlock) override;
  void UnlockAllRows() override;
  void Flush() override;
  void Empty(bool IgnoreConstraints) override;
  /// Copies nothing here; only the filter-row check runs.
  void Copy(TCVLCursor& DestinationCursor) override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  /// In a copy of the table manager's context, RowValues the current row.
  void Evaluate(TCVLExprToken* Tokens, TCVLRowValues& RowValues, TCVLValue& Target) override;
  std::u16string GetCollationName(int32_t ID) override;

  // ---- Filters (cvllocalcursor_filter*.cpp) ----

  /// A user filter in the top layer, inactive; its handle. Errors are
  /// reported as the cursor's filter error (1001).
  int32_t CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                       bool OptimizationCosts) override;
  void DropFilter(int32_t FilterHandle) override;
  void ActivateFilter(int32_t FilterHandle) override;
  void DeactivateFilter(int32_t FilterHandle) override;
  /// A query filter over the condition tree Tokens (shared with the
  /// query), in the top layer, inactive. TargetTableToken: the table whose
  /// columns are the filter's own; other tables' columns become linked.
  virtual TCVLQueryFilter* CreateQueryFilter(TCVLExprToken* Tokens, TCVLExprToken* TargetTableToken,
                                             double NoIndexThreshhold, bool CostOptimization,
                                             bool CaseInsensitiveMatch, bool NoPartialMatch,
                                             bool OptimizationOrder);
  void DropQueryFilter(TCVLQueryFilter* Filter);
  /// False when the session's progress stopped the evaluation. With
  /// ForceUpdate the bitmaps the filter's tree kept from an earlier
  /// evaluation are built anew.
  bool ActivateQueryFilter(TCVLQueryFilter* Filter, bool WantProgress, bool ForceUpdate = false);
  /// Switches the query filters off, kept in place (the table is not
  /// checked for changes first); false, with nothing changed, when one of
  /// them is not a query filter of the top layer.
  bool DeactivateQueryFilters(const std::vector<TCVLQueryFilter*>& Filters);
  /// The filter's optimization worked out again (for the values its
  /// parameters have now).
  void ReoptimizeQueryFilter(TCVLQueryFilter* Filter);

  /// A new top layer (a view the cursor is opened through).
  void NewFilterLayer();
  void DeleteAllFilters();
  /// FActiveFilters from the layers.
  void CheckForActiveFilters();
  /// The filter bitmap's bit count becomes the physical row count.
  void UpdateFilterBitmapSize();
  /// Every active filter of every layer evaluated again; false when
  /// stopped.
  bool EvaluateAllFilters(bool ForceUpdate, bool WantProgress = false);
  /// Every layer's expression range, sequence range and bound range off.
  void DeactivateExtendedFilters();
  /// The filter bitmap from the layers' active filters.
  virtual void BuildFilter();
  /// After a change of the table: every filter again and the bitmap.
  virtual void RefreshFilters();
  /// The rows from sequence number StartSeq through EndSeq of the index,
  /// with the keys of the first and last. With CountedRows only the rows
  /// set in it are numbered (those the filters below the range let
  /// through), otherwise every row of the index.
  void BuildSeqRangeBitmap(TCVLSparseBitmap& Bitmap, int32_t IndexNumber, int32_t StartSeq, int32_t EndSeq,
                           TCVLContainedIndexKeyValues& StartKeyValues,
                           TCVLContainedIndexKeyValues& EndKeyValues, const TCVLSparseBitmap* CountedRows);
  /// Whether the row's key for IndexNumber lies in an active range filter:
  /// true here (no index order).
  virtual bool CheckRangeFilter(TCVLRangeFilter& Filter, TCVLRowValues& RowValues, int32_t IndexNumber);
  /// The index the cursor moves in: none here.
  int32_t GetActiveIndex() override { return -1; }
  /// The rows to read ahead: MaxReadAhead here.
  virtual int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead);

  int32_t GetFilterLayer() const noexcept { return static_cast<int32_t>(FLayers.size()); }
  /// Layer 1 is the bottom one, GetFilterLayer() the top one.
  TCVLFilterLayer& GetLayer(int32_t Layer) const { return *FLayers.at(static_cast<size_t>(Layer - 1)); }
  TCVLFilterLayer& GetTopLayer() const { return *FLayers.back(); }
  TCVLSparseBitmap& GetFilterBitmap() const noexcept { return *FFilterBitmap; }
  /// The bitmap of a new filter: empty, without a bit count; the one a
  /// dropped filter left when there is one (with the nodes it cleared).
  std::unique_ptr<TCVLSparseBitmap> TakeFilterBitmap();
  /// Keeps a dropped filter's bitmap, emptied, for the next filter made.
  void KeepFilterBitmap(std::unique_ptr<TCVLSparseBitmap> Bitmap) noexcept;
  /// Gives back the table read lock that the table layer took during the
  /// operation (a long scan lets writers in); a lock the caller held when
  /// the operation began stays.
  void ReleaseReadLock();
  void SetActiveFilters(bool Value) noexcept { FActiveFilters = Value; }
  int32_t GetFilterRowCount() const noexcept { return FFilterRowCount; }

  // ---- Cached updates (cvlcachedupdates_cursor.cpp) ----

  /// The cache cursor over a copy of the rows in the session's cache
  /// (made on the first call, its rows loaded again on every call); a
  /// cursor without a primary key beyond the row ID raises 1307.
  TCVLCursor* StartCachedUpdates() override;
  /// Loads the edits made through the cache cursor into the table by
  /// primary key, in one batch; on success they are discarded, on failure
  /// the batch is aborted and they stay. Nothing without a cache cursor.
  void ApplyCachedUpdates(TCVLApplyUpdatesOptions ApplyOptions) override;
  /// Discards the edits; the cache keeps its rows until the next start.
  void CancelCachedUpdates() override;
  /// Loads UpdatesSize bytes of update records from SourceStream into the
  /// table, as ApplyCachedUpdates does.
  void LoadCachedUpdates(TCVLStream& SourceStream, int32_t UpdatesSize,
                         TCVLSet<TCVLLoadUpdatesOption> LoadOptions);
  /// Null before the first StartCachedUpdates.
  TCVLIndexedLocalCursor* GetCachedUpdatesCursor() const noexcept { return FCachedUpdatesCursor; }

  // ---- Binary stream (cvllocalcursor_stream.cpp) ----

  /// Writes the rows from the first on (filters applied) at the
  /// destination's position: with WriteSize a total length first, then
  /// blocks of a length and its bytes (the signature digest and version,
  /// the column names without the row ID, then whole rows). A short write
  /// raises 1003.
  void SaveToStream(TCVLStream& DestinationStream, bool WriteSize) override;
  /// Inserts the rows of BytesToLoad bytes (0: up to the source's end) in
  /// one batched update, matching the stream's columns by name. Every
  /// length and count is checked against what is left before use; damaged
  /// data raises 1003 and the batch is aborted, so no row is kept.
  void LoadFromStream(TCVLStream& SourceStream, int32_t BytesToLoad) override;
  /// Error 1003: "An error occurred in the cursor stream (<Message>)".
  [[noreturn]] void StreamError(const std::u16string& Message) const;

  // ---- Text import and export (cvllocalcursor_text.cpp) ----

  /// Reads the file of the store into the table (delimited text or the
  /// markup, cvltextimport.h) and reports the import status; the file
  /// name is a bare name inside the store.
  void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToImport,
              const TCVLTextTransferOptions& Options) override;
  /// Writes the rows to the file of the store (cvltextexport.h); a file
  /// that was not completed is removed.
  void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToExport,
              const TCVLTextTransferOptions& Options) override;
  /// The same transfers on an open stream; FileName names it in messages.
  /// False when the progress callback stopped them.
  bool ImportFrom(TCVLStream& Stream, const std::u16string& FileName,
                  const std::vector<std::u16string>& ColumnsToImport, const TCVLTextTransferOptions& Options);
  bool ExportTo(TCVLStream& Stream, const std::u16string& FileName,
                const std::vector<std::u16string>& ColumnsToExport, const TCVLTextTransferOptions& Options);
  /// The table or view that import and export messages name: the last view
  /// the cursor was opened through, else its table.
  TCVLVirtualTable& GetControllerTable() const;

  // ---- Set-up by the query side and the row-change managers ----

  /// Appends a view manager through which the cursor was opened (null is
  /// ignored); a seventh raises 902 naming the view.
  void AddViewManager(TCVLViewManager* ViewManager);
  int32_t GetViewManagerCount() const noexcept { return FNumViewManagers; }
  /// The view manager Index (from 0, in the order added); null outside.
  TCVLViewManager* GetViewManager(int32_t Index) const noexcept {
    return Index >= 0 && Index < FNumViewManagers ? FViewManagers[static_cast<size_t>(Index)] : nullptr;
  }
  /// A static cursor serves a fixed row set and never refreshes; switched
  /// on it counts every row of the file.
  void SetStatic(bool Value);
  bool GetStatic() const noexcept { return FStatic; }
  /// The most rows that LockFilteredRowsAhead takes in one range.
  static constexpr int32_t kRowsLockedAheadPerRange = 1024;
  /// For a walk over a static cursor (filtered or not) that locks and
  /// changes every row it passes: the rows from RowNumber on that the
  /// filters let through (every row of the file without filters)
  /// (at most MaxRows of them) locked ahead for the transaction, each run of
  /// neighbouring rows in one range (at most kRowsLockedAheadPerRange rows)
  /// when the table can take it; a row without neighbours is left to the
  /// walk. In an index's order only the run of RowNumber is taken. Answers
  /// the last row covered (RowNumber itself when none was): the walk need
  /// not try the rows up to it again.
  int32_t LockFilteredRowsAhead(int32_t RowNumber, int32_t MaxRows);
  /// For a walk that stopped at RowNumber: the rows from there on that the
  /// last LockFilteredRowsAhead took and the walk did not change given back
  /// (a run keeps its rows up to the last one written or held otherwise);
  /// false when the system would not release some of them.
  bool UnlockFilteredRowsAhead(int32_t RowNumber);
  /// For a walk over a static cursor that changes the row it has just read
  /// (Row, read by GetCurrentRow from the cursor's current row and not
  /// changed since): what GetCurrentRow with LockIt does. A static cursor
  /// does not refresh, so while its current row is still Row's slot
  /// (number, version, update counter) both reads around the lock would
  /// copy the same values into Row again: the row is only locked (and
  /// checked against the stored row). Otherwise GetCurrentRow with LockIt.
  void LockRowInHand(TCVLCursorRow& Row);
  /// The query whose live result the cursor shows, when that query
  /// evaluates columns of the cursor itself; such a cursor counts as
  /// changed at every Refresh.
  void SetLiveRowSource(std::shared_ptr<TCVLLiveRowSource> Value) noexcept {
    FLiveRowSource = std::move(Value);
  }
  TCVLLiveRowSource* GetLiveRowSource() const noexcept { return FLiveRowSource.get(); }
  std::shared_ptr<TCVLLiveRowSource> ShareLiveRowSource() const noexcept { return FLiveRowSource; }
  /// The live query's columns of Row filled (nothing without them).
  void PrepareLiveRow(TCVLCursorRow& Row) {
    if (FLiveRowSource) FLiveRowSource->PrepareRow(*this, Row);
  }
  /// Rows written through a constrained cursor must pass its filters.
  void SetConstrained(bool Value) noexcept { FConstrained = Value; }
  bool GetConstrained() const noexcept { return FConstrained; }
  /// Batched writing: the table manager's batch, the cursor refreshed
  /// after Begin and Abort, the read lock given back.
  void BeginUpdate();
  void FlushUpdate();
  void EndUpdate();
  void AbortUpdate();
  /// The table manager's Refresh of the row.
  void RefreshRow(TCVLCursorRow& RowToRefresh, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck);

  TCVLVirtualTableManager& GetTableManager() const noexcept { return *FTableManager; }

  // ---- Index navigators and key buffers (one per index of the table) ----

  /// Raises 1000 for a number outside the table's indexes.
  TCVLCursorIndexNavigator& GetIndexNavigator(int32_t IndexNumber) const;
  /// The key buffer of the index (−1: the active one) filled from the row's
  /// values of the index columns; its row ID is the row's (column 0) for
  /// index types 0, 2 and 3, else 0.
  TCVLContainedIndexKeyValues& SetKeyValues(TCVLRowValues& RowValues, int32_t IndexNumber);
  TCVLContainedIndexKeyValues& GetKeyValues(int32_t IndexNumber);
  void AssignKeyValues(TCVLKeyValues& Target, int32_t IndexNumber);

  /// Whether the row number passes the filters (true without filters).
  virtual bool RowValid(int32_t RowNumber);
  /// Whether the row values pass every filter (true without filters).
  virtual bool CheckRow(TCVLRowValues& RowValues);

  [[noreturn]] void ViewNestingError(const std::u16string& ViewName) const;
  [[noreturn]] void ConstrainedError() const;
  /// Any use of a reset cursor.
  [[noreturn]] void ClosedError() const;
  /// Parks the cursor with the manager of its stored table for the next
  /// cursor on it (TakeKept); false: the cursor is to be freed.
  bool KeepForTable() noexcept;

 protected:
  /// Takes in a change of the table (or Force): true when it did; the
  /// filters are evaluated again then.
  bool InternalRefresh(bool Force);
  /// First without the filter-row check, in the move frame.
  virtual void InternalFirst();
  virtual void InternalLast();
  /// The navigator back on the current row number (cleared without one).
  virtual void RepositionActiveRow();
  /// The rowset navigator on RowNumber (cleared for 0), repeated while it
  /// finds changes.
  void RepositionRow(int32_t RowNumber);
  /// One try of RepositionRow.
  void PlaceRow(int32_t RowNumber, bool& FoundChanges) {
    PlaceRow(RowNumber, 0, FoundChanges);
  }  // no direction
  /// The same for a step in Direction: the rows that follow in that
  /// direction (GetReadAhead) are read into the cache with this one.
  void PlaceRow(int32_t RowNumber, int32_t Direction, bool& FoundChanges);
  /// The physical-order navigator, whose row is the cursor's row.
  TCVLRowsetNavigator& GetRowsetNavigator() const noexcept;
  /// Keeps the filter bitmap current after a write of the row (status 1:
  /// deleted).
  void ValidateRow(int32_t RowNumber, int32_t Status, TCVLRowValues& RowValues);
  /// Runs Body as Run does; an error other than the filter error is
  /// reported as the filter error with its message.
  void RunFilter(int32_t FunctionCode, TCVLFunctionRef<void()> Body);
  /// Runs Body, passing an error to the session with FunctionCode; the
  /// table read lock is given back on every path.
  void Run(int32_t FunctionCode, TCVLFunctionRef<void()> Body);
  /// The move frame: refresh, the navigator's move repeated while it
  /// found changes; Reposition: the active row found again first when the
  /// refresh took in a change.
  void Move(bool Reposition, TCVLFunctionRef<void(bool& FoundChanges)> Step);
  /// True while an operation's frame runs (Run nests).
  bool InOperation() const noexcept { return FFrameDepth > 0; }

  /// Set by SynchronizeToBookmark when the client's row was gone: where
  /// the active index's navigator landed against the row's key (above 0 a
  /// later key, below 0 an earlier one). It serves the next operation only:
  /// a step takes it as its start, a locked read refuses the row, a plain
  /// read and every other operation forget it.
  int32_t FGoneRowLanding = 0;

 private:
  /// Run's part inside the read lock's bracket.
  void RunBody(int32_t FunctionCode, TCVLFunctionRef<void()> Body);
  /// The table read lock of an outermost frame given back.
  void UnlockFrameReadLock();
  void CheckConstrained(TCVLRowValues& RowValues);
  void InternalLockRow(TCVLCursorRow& Row, bool Record);
  void InternalUnlockRow(TCVLCursorRow& Row, bool Force);
  void TakeIntoNavigator(const TCVLCursorRow& Row);
  TCVLSessionManager& Session() const;
  /// The cache cursor freed with its cache table (the reset's step).
  void FreeCachedUpdatesCursor();
  /// The load of ApplyCachedUpdates and LoadCachedUpdates; Applied runs
  /// once the table's batch is written.
  void InternalLoadCachedUpdates(TCVLStream& SourceStream, int32_t UpdatesSize,
                                 TCVLSet<TCVLLoadUpdatesOption> LoadOptions,
                                 const std::function<void()>& Applied);
  void CreateIndexNavigators();
  void CheckIndexNumber(int32_t IndexNumber) const;
  /// Locate through the index's navigator restricted to the values.
  bool LocateByIndex(int32_t IndexNumber, TCVLValues& ColumnValues, int32_t PartialLength,
                     bool CaseInsensitive);

  void EvaluateUserFilter(TCVLLocalFilters& Filters, TCVLLocalFilter& Filter, bool Timed);
  void ReevaluateFrom(TCVLLocalFilters& Filters, int32_t Position);

  TCVLVirtualTableManager* FTableManager;
  std::unique_ptr<TCVLCursorRowsetNavigator> FRowsetNavigator;
  /// The index manager the navigators work on (null: the table has no
  /// index file); each slot is filled at the navigator's first use.
  TCVLIndexManager* FIndexManager = nullptr;
  mutable std::vector<std::unique_ptr<TCVLCursorIndexNavigator>> FIndexNavigators;
  std::vector<std::unique_ptr<TCVLContainedIndexKeyValues>> FKeyValues;
  int32_t FUpdateCounter = 0;
  int32_t FFilterRowCount = 0;
  std::unique_ptr<TCVLSparseBitmap> FFilterBitmap;
  // A dropped filter's bitmap, emptied, kept for the next filter made (see
  // TakeFilterBitmap).
  std::unique_ptr<TCVLSparseBitmap> FSpareFilterBitmap;
  bool FActiveFilters = false;
  // Set by a BuildFilter without filters in effect, which left every
  // layer's extended filters off; only a BuildFilter with filters in effect
  // turns one on, and clears it. While set, a BuildFilter without filters
  // has nothing to turn off (each row a cursor writes builds the filter).
  bool FExtendedFiltersOff = false;
  double FUserFilterExecutionTime = 0;
  std::vector<std::unique_ptr<TCVLFilterLayer>> FLayers;
  std::array<TCVLViewManager*, kMaxViewManagers> FViewManagers{};
  int32_t FNumViewManagers = 0;
  bool FConstrained = false;
  bool FStatic = false;
  std::shared_ptr<TCVLLiveRowSource> FLiveRowSource;
  /// The cache cursor and the manager that made it (its session's).
  TCVLIndexedLocalCursor* FCachedUpdatesCursor = nullptr;
  TCVLCachedUpdatesManager* FCachedUpdatesManager = nullptr;
  /// The statement value owned (see SetStatementValue).
  std::unique_ptr<TCVLValue> FStatementValue;
  /// One query manager for each view the cursor is opened through, and
  /// one for the query over the outermost.
  std::array<TCVLResultCursorSource*, kMaxViewManagers + 1> FQueryManagers{};
  int32_t FNumQueryManagers = 0;
  bool FReset = false;
  bool FResetting = false;
  /// Taken back by its query manager: the table's use was given back.
  bool FParked = false;
  /// The row KeepSpareRow kept (TakeRow); freed first when the cursor goes.
  std::unique_ptr<TCVLCursorRow> FSpareRow;
  /// Operations under way (Run nests); whether this frame checked the
  /// file headers; whether the read lock was held when it began.
  int32_t FFrameDepth = 0;
  bool FFrameChecked = false;
  bool FFrameReadLockHeld = false;
  /// Rows locked for an edit (GetCurrentRow with LockIt), not recorded in
  /// the lock list.
  std::set<int32_t> FUnrecordedLocks;
  // The runs [first, last] that the last LockFilteredRowsAhead took.
  std::vector<std::pair<int32_t, int32_t>> FRowsLockedAhead;
};

}  // namespace cvl
