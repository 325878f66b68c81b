// The abstract cursor and its rows.
//
// TCVLCursor is an open table, view or query result as the session's users
// see it: a current position, an active index, ranges, filters, row locks,
// inserts, updates and deletes, bookmarks, import and export, cached
// updates. It fixes the operations every cursor offers (the local and
// remote cursors implement them) and does the work both share: the
// read-only and filter errors, moving off rows the filter-row event
// rejects, comparing the current row with search values, filling key
// values, column selections by names or by index, and the row locks it has
// recorded.
//
// TCVLCursorRow is one row of a cursor: a row buffer (cvlrow.h) of the
// cursor's column layout with the row's number, status, version and
// counters, its values, the bookmark values (references to the values of
// the active index's columns) and key values. Its stream form carries rows
// between client and server (docs/formats/cursor-row.md); a stream that
// cannot hold what it announces raises 1011 before anything is over-read.
// The owning value lists in which callers build keys and search rows
// complete the unit.
//
// Thread-safety: none; a cursor and its rows belong to one session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlset.h"
#include "foundation/cvlvalues.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlrow.h"
#include "storage/cvlrowlocks.h"

namespace cvl {

class TCVLCursor;
class TCVLCursorRow;
class TCVLStream;

// ---- Row values and key values -----------------------------------------------------------

/// The values of a cursor row; BLOBs and computed columns go through the
/// cursor.
class TCVLCursorRowValues : public TCVLRowValues {
 public:
  TCVLCursorRowValues(TCVLCursorRow& OwnerRow, TCVLColumns& ColumnsToUse, bool CreateComputed);
  /// The cursor's ReadBlobStream with the row's version.
  void ReadBlobStream(int32_t BlockNumber, TCVLMemoryStream& Stream, bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& Stream,
                       int32_t BlobCompression, int32_t& StoredSize) override;
  void Evaluate(TCVLExprToken* Tokens, TCVLValue& Target) override;
  TCVLCursorRow& GetCursorRow() const noexcept { return *FCursorRow; }

 private:
  TCVLCursorRow* FCursorRow;
};

/// References to a row's values of the active index's columns.
class TCVLCursorKeyValues : public TCVLKeyValues {
 public:
  explicit TCVLCursorKeyValues(TCVLCursorRow& OwnerRow);
  /// The collation and direction of the active index's column at Index.
  int32_t GetColumnCollation(int32_t Index) const override;
  bool GetColumnDescending(int32_t Index) const override;
  /// The row identifier (the row's first value) under an active index of
  /// type 0, 2 or 3; 0 under a primary-key or text index or none.
  int32_t GetRowID() const override;
  /// Nothing: the row identifier is the row's own.
  void SetRowID(int32_t Value) override;

 private:
  TCVLCursorRow* FCursorRow;
};

/// References to a row's values of the bookmark columns.
class TCVLBookmarkValues : public TCVLCursorKeyValues {
 public:
  using TCVLCursorKeyValues::TCVLCursorKeyValues;
};

/// Owned key values of a cursor's active index, typed from its columns
/// (bookmark and key buffers, search keys). The values belong to the object.
class TCVLContainedCursorKeyValues : public TCVLKeyValues {
 public:
  explicit TCVLContainedCursorKeyValues(TCVLCursor& OwnerCursor);
  ~TCVLContainedCursorKeyValues() override;
  int32_t GetColumnCollation(int32_t Index) const override;
  bool GetColumnDescending(int32_t Index) const override;
  int32_t GetRowID() const override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  TCVLCursor* FCursor;
  int32_t FRowID = 0;
  std::vector<std::unique_ptr<TCVLContainedValue>> FOwned;
};

class TCVLContainedBookmarkValues : public TCVLContainedCursorKeyValues {
 public:
  using TCVLContainedCursorKeyValues::TCVLContainedCursorKeyValues;
};

/// One owned value per cursor column, typed from its source column (search
/// rows).
class TCVLContainedCursorColumnValues : public TCVLValues {
 public:
  explicit TCVLContainedCursorColumnValues(TCVLCursorColumns& OwnerCursorColumns);
  TCVLCursorColumns& GetCursorColumns() const noexcept { return *FCursorColumns; }

 private:
  TCVLCursorColumns* FCursorColumns;
};

// ---- Cursor rows -------------------------------------------------------------------------

/// One row of a cursor.
class TCVLCursorRow : public TCVLBaseObject {
 public:
  /// A buffer of the cursor's row size, the values over it (computed
  /// columns as values of their own when asked), the bookmark values and
  /// the key values.
  TCVLCursorRow(TCVLCursor& Owner, bool CreateComputedColumns);
  /// Frees key values, bookmark values, values and buffer, in that order.
  ~TCVLCursorRow() override;

  /// The five fields and the row bytes (a loaded BLOB content stays behind).
  virtual void Assign(const TCVLCursorRow& FromRow);
  /// The stream form without modified flags and BLOB section.
  virtual void Save(TCVLMemoryStream& Stream) const;
  virtual void Load(TCVLMemoryStream& Stream);
  /// The stream form with the parts the flags ask for.
  virtual void Save(TCVLMemoryStream& Stream, bool StreamModified, bool StreamBlobs) const;
  virtual void Load(TCVLMemoryStream& Stream, bool StreamModified, bool StreamBlobs);

  /// Equal fields and equal values (no partial length, case counts).
  bool Compare(const TCVLCursorRow& RowToCompare) const;
  /// Every byte zero: every column null.
  void Initialize();
  /// The bookmark values refer anew to this row's values of the cursor's
  /// bookmark columns.
  void ResetBookmarkValues();

  TCVLCursor& GetCursor() const noexcept { return *FCursor; }
  int32_t GetNumber() const noexcept { return FNumber; }
  void SetNumber(int32_t Value) noexcept { FNumber = Value; }
  uint8_t GetStatus() const noexcept { return FStatus; }
  void SetStatus(uint8_t Value) noexcept { FStatus = Value; }
  int32_t GetVersion() const noexcept { return FVersion; }
  void SetVersion(int32_t Value) noexcept { FVersion = Value; }
  int32_t GetUpdateCounter() const noexcept { return FUpdateCounter; }
  void SetUpdateCounter(int32_t Value) noexcept { FUpdateCounter = Value; }
  int32_t GetInternalCounter() const noexcept { return FInternalCounter; }
  void SetInternalCounter(int32_t Value) noexcept { FInternalCounter = Value; }
  TCVLCursorRowValues& GetValues() const noexcept { return *FValues; }
  TCVLBookmarkValues& GetBookmarkValues() const noexcept { return *FBookmarkValues; }
  TCVLCursorKeyValues& GetKeyValues() const noexcept { return *FKeyValues; }
  TCVLMemoryStream& GetBufferStream() const noexcept { return *FBufferStream; }

 private:
  TCVLCursor* FCursor;
  std::unique_ptr<TCVLMemoryStream> FBufferStream;
  int32_t FNumber = 0;
  uint8_t FStatus = 0;
  int32_t FVersion = 0;
  int32_t FUpdateCounter = 0;
  int32_t FInternalCounter = 0;
  std::unique_ptr<TCVLCursorRowValues> FValues;
  std::unique_ptr<TCVLBookmarkValues> FBookmarkValues;
  std::unique_ptr<TCVLCursorKeyValues> FKeyValues;
};

// ---- The cursor ---------------------------------------------------------------------------

/// The empty base of a cursor's filters; a filter's handle is the one
/// CreateFilter answers.
class TCVLFilter : public TCVLHandleObject {};

/// Options of ApplyCachedUpdates.
enum class TCVLApplyUpdatesOption : int32_t {
  aoMergeDuplicateInserts = 0,
  aoIgnoreMissingUpdates = 1,
  aoInsertMissingUpdates = 2,
};
using TCVLApplyUpdatesOptions = TCVLSet<TCVLApplyUpdatesOption>;

/// The filter-row event: sets Accept to keep the row.
using TCVLFilterRowEvent = std::function<void(bool& Accept)>;

/// Options of the text import and export of a cursor.
struct TCVLTextTransferOptions {
  int32_t Format = 0;
  int32_t Encoding = 0;
  char16_t DelimiterChar = u',';
  char16_t QuoteChar = u'"';
  std::u16string DateFormatStr;
  std::u16string TimeFormatStr;
  std::u16string AMStr;
  std::u16string PMStr;
  char16_t DecimalChar = u'.';
  std::u16string TrueStr;
  std::u16string FalseStr;
  /// Import: the first line holds column names; export: write them.
  bool Headers = false;
  int32_t MaxRows = -1;
};

/// The engine's cursor.
class TCVLCursor : public TCVLHandleObject {
 public:
  /// Name, character set (0 ANSI, 1 Unicode), read-only and exclusive
  /// flags; one row to read ahead; empty column, index and lock lists.
  TCVLCursor(const std::u16string& CursorName, int32_t CharacterSetToUse, bool OpenReadOnly,
             bool OpenExclusive);
  ~TCVLCursor() override;

  /// Offered back by the database instead of being freed: true when what
  /// made the cursor took it to hand out again (the caller then frees
  /// nothing); false (here) when it is to be freed.
  virtual bool HandBack() noexcept { return false; }

  // ---- Operations of every cursor -------------------------------------------

  /// The active index's position in Indexes; -1 here (none).
  virtual int32_t GetActiveIndex();
  /// Makes the index at Value active (bookmark columns, bookmark row ID,
  /// name, the filter row's bookmark values); nothing for the current
  /// number or one outside the list. The implementation keeps the number.
  virtual void SetActiveIndex(int32_t Value);
  virtual bool GetRangeInEffect() = 0;
  virtual TCVLKeyValues* GetRangeStartValues() = 0;
  virtual TCVLKeyValues* GetRangeEndValues() = 0;
  /// Error 1000: "An error occurred with the cursor <name> (An attempt was
  /// made to update a read-only cursor)".
  [[noreturn]] virtual void UpdateError();
  virtual bool GetBOF();
  virtual bool GetEOF();
  /// Error 1001: "A filter error occurred (<Msg>)".
  [[noreturn]] virtual void FilterError(const std::u16string& Msg);
  virtual bool GetFiltersInEffect() = 0;
  virtual double GetFilterExecutionTime() = 0;
  virtual int32_t GetRowNumber() = 0;
  virtual void SetRowNumber(int32_t Value) = 0;
  /// Whether the row locks hold the current row number.
  virtual bool GetRowLocked();
  /// Rows visible through ranges and filters.
  virtual int32_t GetRowCount() = 0;
  virtual int32_t GetTotalRowCount() = 0;
  /// Fills Row with the current row without asking the filter-row event.
  virtual void InternalGetCurrentRow(TCVLCursorRow& Row) = 0;
  /// One row on in the cursor's order, without asking the filter-row event.
  virtual void InternalNext() = 0;
  virtual void InternalPrior() = 0;
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                              bool Decompress) = 0;
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                               int32_t BlobCompression, int32_t& CompressedSize) = 0;
  /// Evaluates Tokens against RowValues and assigns the result to Target.
  virtual void Evaluate(TCVLExprToken* Tokens, TCVLRowValues& RowValues, TCVLValue& Target) = 0;
  virtual std::u16string GetCollationName(int32_t ID) = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual void Last() = 0;
  virtual bool Refresh() = 0;
  /// Records the lock of the row (the implementation takes it first).
  virtual void LockRow(TCVLCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime);
  /// Forgets the row's lock.
  virtual void UnlockRow(TCVLCursorRow& RowToUnlock);
  virtual void UnlockAllRows();
  /// A new row of this cursor.
  virtual std::unique_ptr<TCVLCursorRow> CreateRow(bool CreateComputedColumns);
  /// Every column of NewRow null.
  virtual void InitializeRow(TCVLCursorRow& NewRow);
  virtual void GetCurrentRow(TCVLCursorRow& CurrentRow, bool LockIt) = 0;
  /// The current row as a new row to insert: number, update counter and
  /// row identifier 0, BLOB contents loaded, every value modified.
  virtual void CloneCurrentRow(TCVLCursorRow& NewRow);
  virtual bool Insert(TCVLCursorRow& NewRow) = 0;
  virtual bool Update(TCVLCursorRow& ExistingRow) = 0;
  virtual bool Delete(TCVLCursorRow& ExistingRow) = 0;
  virtual void Cancel(TCVLCursorRow& ExistingRow) = 0;
  virtual void Flush() = 0;
  virtual bool SetToBookmark(TCVLKeyValues& BookmarkValues) = 0;
  virtual void SetToSequenceNumber(int32_t Value) = 0;
  virtual void SetToRowValues(TCVLRowValues& Values) = 0;
  virtual bool Locate(TCVLMappedCursorColumns& ColumnsToSearch, TCVLValues& ColumnValues,
                      int32_t PartialLength, bool CaseInsensitive) = 0;
  /// The row's key values refer to its values of the active index's
  /// columns: all of them with ColumnCount −1, else at most ColumnCount.
  virtual void PopulateKey(TCVLCursorRow& Row, int32_t ColumnCount);
  virtual bool Find(TCVLKeyValues& Values, bool NearestMatch, bool CaseInsensitive) = 0;
  virtual void SetRange(TCVLKeyValues& StartValues, TCVLKeyValues& EndValues) = 0;
  virtual void CancelRange() = 0;
  virtual void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) = 0;
  virtual void CancelSequenceRange() = 0;
  /// The new filter's handle.
  virtual int32_t CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch,
                               bool NoPartialMatch, bool OptimizationCosts) = 0;
  virtual void DropFilter(int32_t FilterHandle) = 0;
  virtual void ActivateFilter(int32_t FilterHandle) = 0;
  virtual void DeactivateFilter(int32_t FilterHandle) = 0;
  virtual void LoadFromStream(TCVLStream& SourceStream, int32_t BytesToLoad) = 0;
  virtual void SaveToStream(TCVLStream& DestinationStream, bool WriteSize) = 0;
  virtual void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                      const std::vector<std::u16string>& ColumnsToImport,
                      const TCVLTextTransferOptions& Options) = 0;
  virtual void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                      const std::vector<std::u16string>& ColumnsToExport,
                      const TCVLTextTransferOptions& Options) = 0;
  virtual void Copy(TCVLCursor& DestinationCursor) = 0;
  virtual void Empty(bool IgnoreConstraints) = 0;
  /// The cursor that caches the updates.
  virtual TCVLCursor* StartCachedUpdates() = 0;
  virtual void ApplyCachedUpdates(TCVLApplyUpdatesOptions ApplyOptions) = 0;
  virtual void CancelCachedUpdates() = 0;

  // ---- Shared work of the implementations ------------------------------------

  /// UpdateError when the cursor is read-only.
  void CheckUpdateable();
  /// The filter-row event's answer (true without a handler).
  bool CheckFilterRowEvent();
  /// The flags take GetBOF and GetEOF.
  void ValidatePosition();
  /// Moves off rows the filter-row event rejects: first in Direction (1
  /// forward, 2 backward; 0 as 1), then the other way. True when the
  /// starting row stayed, false when the cursor moved.
  bool ValidateFilteredPosition(int32_t Direction);
  /// Whether the current row's values of Columns equal Values (false on an
  /// empty cursor, without reading).
  bool ValidateRowValues(TCVLMappedCursorColumns& Columns, TCVLValues& Values, int32_t PartialLength,
                         bool CaseInsensitive);
  /// The length of the last value's text when its index column is a
  /// character column; else 0.
  int32_t GetPartialLength(TCVLKeyValues& Values);
  /// A cursor column for every column that is not hidden. NamesUnique: the
  /// column list comes from a table's definition, which keeps the names
  /// unique, so no duplicate is searched for (one from elsewhere, such as a
  /// peer, is checked).
  void MapDefaultTableColumns(bool NamesUnique = false);
  /// The cursor columns named, separated by ";" (leading blanks dropped);
  /// an unknown name raises the list's not-found error.
  std::unique_ptr<TCVLMappedCursorColumns> GetColumnsForNames(const std::u16string& ColumnNames);
  std::unique_ptr<TCVLMappedCursorColumns> GetColumnsForNames(const std::vector<std::u16string>& ColumnNames);
  /// The cursor columns of the index's source columns (−1: the active
  /// index; none: empty): the column of the source column's name when it
  /// shows that column, else the one that shows it under another name; a
  /// source column that none shows raises the list's not-found error.
  std::unique_ptr<TCVLMappedCursorColumns> GetColumnsForIndex(int32_t IndexNumber);
  std::unique_ptr<TCVLMappedCursorColumns> GetColumnsForActiveIndex();
  /// The first index that is no text index and whose leading columns are
  /// Columns' source columns (character columns with the index collation's
  /// ignore-case flag equal to CaseInsensitive); null for none.
  TCVLIndex* GetIndexForColumns(TCVLMappedCursorColumns& Columns, bool CaseInsensitive);

  // ---- Properties ----------------------------------------------------------------------

  const std::u16string& GetName() const noexcept { return FName; }
  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  bool GetReadOnly() const noexcept { return FReadOnly; }
  bool GetExclusive() const noexcept { return FExclusive; }
  TCVLColumns& GetColumns() const noexcept { return *FColumns; }
  TCVLCursorColumns& GetCursorColumns() const noexcept { return *FCursorColumns; }
  TCVLBookmarkColumns& GetBookmarkColumns() const noexcept { return *FBookmarkColumns; }
  bool GetBookmarkRowID() const noexcept { return FBookmarkRowID; }
  TCVLCursorIndexes& GetIndexes() const noexcept { return *FIndexes; }
  TCVLRowLocks& GetRowLocks() const noexcept { return *FRowLocks; }
  const std::u16string& GetActiveIndexName() const noexcept { return FActiveIndexName; }
  /// "" chooses the first primary-key index, else the first plain one;
  /// another name is looked up (a missing one raises).
  void SetActiveIndexName(const std::u16string& Value);
  /// The active index object (null for none).
  TCVLIndex* GetActiveIndexObject();
  int32_t GetRowsToRead() const noexcept { return FRowsToRead; }
  void SetRowsToRead(int32_t Value) noexcept { FRowsToRead = Value; }
  bool GetBoF() const noexcept { return FBOF; }
  bool GetEoF() const noexcept { return FEOF; }
  TCVLCursorRow* GetFilterRow() const noexcept { return FFilterRow; }
  /// The row the filter-row event looks at (the owner keeps it).
  void SetFilterRow(TCVLCursorRow* Value) noexcept { FFilterRow = Value; }
  const TCVLFilterRowEvent& GetOnFilterRow() const noexcept { return FOnFilterRow; }
  void SetOnFilterRow(TCVLFilterRowEvent Value) { FOnFilterRow = std::move(Value); }

 private:
  /// One filtered walk toward the end (Forward) or the beginning; true when
  /// a row was accepted.
  bool FilteredWalk(bool Forward, bool& Answer);

  std::u16string FName;
  int32_t FCharacterSet;
  bool FReadOnly;
  bool FExclusive;
  bool FBOF = false;
  bool FEOF = false;
  int32_t FRowsToRead = 1;
  std::u16string FActiveIndexName;
  std::unique_ptr<TCVLColumns> FColumns;
  std::unique_ptr<TCVLCursorColumns> FCursorColumns;
  std::unique_ptr<TCVLBookmarkColumns> FBookmarkColumns;
  bool FBookmarkRowID = false;
  std::unique_ptr<TCVLCursorIndexes> FIndexes;
  std::unique_ptr<TCVLRowLocks> FRowLocks;
  TCVLFilterRowEvent FOnFilterRow;
  TCVLCursorRow* FFilterRow = nullptr;
  std::unique_ptr<TCVLMappedColumns> FValidateColumns;
  std::unique_ptr<TCVLCursorRow> FValidateRow;
};

}  // namespace cvl
