// The dataset over an engine cursor.
//
// TCVLDataSet fills in the framework dataset's record-buffer contract with
// an engine cursor (local or remote): each record buffer holds a cursor row
// (in a slot of the dataset's row list, reused after a buffer is freed),
// bookmarks are the row's bookmark key values as bytes, and moving,
// editing, filtering, searching, streaming, import and export and cached
// updates are the cursor's work. Where the cursor comes from is the
// descendants' business: CreateHandle makes it when the dataset opens and
// DestroyHandle frees it when it closes.
//
// Bookmark bytes, per bookmark column of the active index: a null byte (1
// for NULL), then the value's raw key bytes in a slot of the column's index
// key size (a variable-length character column without its 2-byte count,
// every character column with room for a terminating character); with row
// IDs in bookmarks, 4 bytes of row ID follow. Bookmarks order by their key
// values under the index's collations and directions, then by row ID; a
// missing bookmark sorts after any other.
//
// Engine calls are wrapped as the component boundary says
// (cvlcomperrors.h); the cached-update operations let their errors pass
// as raised. Thread-safety: none; a dataset belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/cvlcompconv.h"
#include "components/framework/dbcomponent.h"
#include "components/framework/dbdataset.h"

namespace cvl {

class TCVLCursor;
class TCVLCursorRow;
class TCVLContainedBookmarkValues;
class TCVLRowValue;
class TCVLBlobStream;
class TCVLDataSet;

/// The abstract update object that can be attached to a dataset.
class TCVLDataSetUpdateObject : public db::TComponent {
 public:
  using db::TComponent::TComponent;
  virtual TCVLDataSet* GetDataSet() = 0;
  virtual void SetDataSet(TCVLDataSet* Value) = 0;
  virtual void Apply(db::TUpdateKind UpdateKind) = 0;
};

/// Options of ApplyCachedUpdates (a bit set).
enum TCVLApplyCachedUpdatesOption : uint32_t {
  acMergeDuplicateInserts = 1,
  acIgnoreMissingUpdates = 2,
  acInsertMissingUpdates = 4
};

/// Text formats and encodings of Import and Export.
enum class TCVLFileFormat : int32_t { ffDelimited = 0, ffXML = 1 };
enum class TCVLFileEncoding : int32_t { feAuto = 0, feAnsi = 1, feUnicode = 2 };

/// What Import and Export take besides the file and the columns.
struct TCVLTextFileOptions {
  TCVLFileFormat Format = TCVLFileFormat::ffDelimited;
  TCVLFileEncoding Encoding = TCVLFileEncoding::feAuto;
  char16_t DelimiterChar = u',';
  char16_t QuoteChar = u'"';
  std::u16string DateFormatStr;
  std::u16string TimeFormatStr;
  std::u16string AMStr;
  std::u16string PMStr;
  char16_t DecimalChar = u'.';
  std::u16string TrueStr;
  std::u16string FalseStr;
  /// Import: the first line holds the column names (UseHeaders); export:
  /// write them (IncludeHeaders).
  bool Headers = false;
  /// At most this many rows (-1: no limit).
  int32_t MaxRows = -1;
};

/// The cursor's encoding convention for a file encoding: -1 the cursor's
/// own character set, 0 ANSI, 1 Unicode.
int32_t CursorFileEncoding(TCVLFileEncoding Encoding);

class TCVLDataSet : public db::TDataSet {
 public:
  explicit TCVLDataSet(db::TComponent* Owner = nullptr);
  /// Closes the dataset (a descendant closes in its own destructor first,
  /// since its DestroyHandle is gone here).
  ~TCVLDataSet() override;

  /// Closes the dataset: its database is going. A dataset that holds a
  /// database also lets it go (and frees what it prepared on it).
  virtual void Disconnect() { Close(); }

  // ---- Properties ----
  TCVLCursor* GetHandle() const noexcept { return FHandle; }
  int32_t GetBookmarkSize() const noexcept { return FBookmarkSize; }
  bool GetCachingUpdates() const noexcept { return FCachingUpdates; }
  bool GetCachedUpdatesModified() const noexcept { return FCachedUpdatesModified; }
  double GetFilterExecutionTime() const noexcept { return FFilterExecutionTime; }
  /// Rows a remote cursor fetches per request (10 by default); a value of
  /// 0 or less is ignored.
  int32_t GetRemoteReadSize() const noexcept { return FRemoteReadSize; }
  void SetRemoteReadSize(int32_t Value);
  void SetBlockReadSize(int32_t Value) override;
  bool GetReadOnly() const noexcept { return FReadOnly; }
  /// Only on a closed dataset.
  void SetReadOnly(bool Value);
  bool GetAutoDisplayLabels() const noexcept { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool GetCopyOnAppend() const noexcept { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  TCVLDataSetUpdateObject* GetUpdateObject() const noexcept { return FUpdateObject; }
  void SetUpdateObject(TCVLDataSetUpdateObject* Value);
  db::TUpdateRecordEvent OnUpdateRecord;
  /// Raised by SetSequence (RecNo set on a dataset with a sequence field).
  std::function<void(TCVLDataSet& Sender, int32_t Value)> OnSetSequence;

  // ---- Fields and BLOBs ----
  std::unique_ptr<db::TStream> CreateBlobStream(db::TField& Field, db::TBlobStreamMode Mode) override;
  /// Releases the loaded BLOB content of Field's value in the active row.
  void CloseBlob(db::TField& Field);
  TCVLYearMonthIntervalType GetYearMonthIntervalTypeForField(const std::u16string& FieldName);
  TCVLDayTimeIntervalType GetDayTimeIntervalTypeForField(const std::u16string& FieldName);
  /// The collation name of a character or CLOB column, else empty.
  std::u16string GetCollationForField(const std::u16string& FieldName);

  // ---- Sequences, bookmarks and locks ----
  bool IsSequenced() override;
  /// The integer field whose value is RecNo; none to use the cursor's
  /// sequence numbers. "A sequence field must have an Integer field type".
  virtual void SetSequenceField(db::TField* Value);
  db::TField* GetSequenceField() const noexcept { return FSequenceField; }
  bool BookmarkValid(const db::TBookmark& Bookmark) override;
  int32_t CompareBookmarks(const db::TBookmark& Bookmark1, const db::TBookmark& Bookmark2) override;
  void LockCurrentRecord();
  void UnlockCurrentRecord();
  void UnlockAllRecords();
  bool RecordIsLocked();
  void FlushBuffers();

  // ---- Filters, searches, streams, import and export ----
  void SetFilterText(const std::u16string& Value) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(uint32_t Value) override;
  void SetOnFilterRecord(db::TFilterRecordEvent Value) override;
  bool Locate(const std::u16string& KeyFields, const db::TVariant& KeyValues, uint32_t Options) override;
  db::TVariant Lookup(const std::u16string& KeyFields, const db::TVariant& KeyValues,
                      const std::u16string& ResultFields) override;
  /// Replaces the cursor's rows with the cursor stream read from the
  /// start of SourceStream.
  void LoadFromStream(db::TStream& SourceStream);
  void SaveToStream(db::TStream& DestStream);
  virtual void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                      const std::vector<std::u16string>& ColumnsToImport, const TCVLTextFileOptions& Options);
  virtual void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                      const std::vector<std::u16string>& ColumnsToExport, const TCVLTextFileOptions& Options);

  // ---- Cached updates ----
  void BeginCachedUpdates();
  /// TCVLApplyCachedUpdatesOption bits. A failure leaves caching on with
  /// the changes pending.
  void ApplyCachedUpdates(uint32_t Options = 0);
  /// Ends caching also when cancelling fails.
  void CancelCachedUpdates();

  // ---- Provider support ----
  bool PSIsSQLSupported() override { return true; }
  void PSReset() override;
  bool PSUpdateRecord(db::TUpdateKind Kind, db::TDataSet& Delta) override;
  db::EUpdateError PSGetUpdateException(std::exception_ptr Error, const db::EUpdateError* Previous) override;

 protected:
  // ---- What descendants supply ----
  /// The cursor to open; none here ("Error creating table handle").
  virtual TCVLCursor* CreateHandle() { return nullptr; }
  /// Frees the cursor that CreateHandle made; nothing here.
  virtual void DestroyHandle(TCVLCursor* /*Handle*/) {}
  virtual void PrepareCursor() {}
  virtual void UnprepareCursor() {}
  virtual void SetFieldDisplayLabels();
  virtual void SetFieldOrigins();
  /// Adds a parameter Name of the engine parameter type ParamType.
  virtual void ParamFound(const std::u16string& Name, int32_t ParamType, db::TParams& Params);
  virtual void SetSequence(int32_t Value);
  virtual void SaveStateData();
  virtual void ClearStateData();
  virtual void RestoreStateData();
  /// After the cursor changed (a new active index): bookmark values and
  /// record buffers anew; on failure the dataset closes.
  virtual void ResetCursorRows();

  // ---- The framework's hooks ----
  std::unique_ptr<db::TRecordData> AllocRecordBuffer() override;
  void FreeRecordBuffer(std::unique_ptr<db::TRecordData>& Buffer) override;
  db::TGetResult GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override;
  int32_t GetNextRecords() override;
  int32_t GetPriorRecords() override;
  void OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(db::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const db::TBookmark& Bookmark) override;
  void InternalInitRecord(db::TRecordBuffer Buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  bool GetFieldData(const db::TField& Field, db::TVariant& Value) override;
  void SetFieldData(db::TField& Field, const db::TVariant& Value) override;
  bool GetCanModify() override { return FCanModify && !FReadOnly; }
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  void DoSetRecNo(int32_t Value) override;
  db::TRecordBuffer GetActiveRecordBuffer() override;
  void InitRecord(db::TRecordBuffer Buffer) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  bool LocateRecord(const std::u16string& KeyFields, const db::TVariant& KeyValues, uint32_t Options,
                    bool SyncCursor) override;
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  void DoOnNewRecord() override;

  // ---- For descendants and the BLOB stream ----
  /// The cursor row of a record buffer (none for none).
  TCVLCursorRow* RowOf(db::TRecordBuffer Buffer) const;
  /// The row value of a data field (field number from 1) in Row.
  TCVLRowValue& RowValueOf(TCVLCursorRow& Row, int32_t FieldNo) const;
  /// Adds the field definition of Cursor's column Index (from 0).
  void AddColumnFieldDef(TCVLCursor& Cursor, int32_t Index);
  /// Reads the cursor's current row into Buffer: row, record number,
  /// bookmark flag, calculated fields, bookmark.
  void ReadCurrentRow(db::TRecordBuffer Buffer);
  /// Reads the cursor's current row into Buffer when the dataset is not
  /// empty and Buffer holds a read record; false otherwise or on error.
  bool GetCurrentRecord(db::TRecordBuffer Buffer);

 private:
  friend class TCVLBlobStream;

  // Bookmarks.
  void ComputeBookmarkSize();
  /// Row's bookmark into Bookmark, whose bytes are reused (a record
  /// buffer's, once a row).
  void EncodeBookmark(TCVLCursorRow& Row, db::TBookmark& Bookmark) const;
  void DecodeBookmark(const db::TBookmark& Bookmark, TCVLContainedBookmarkValues& Values) const;
  // Record buffers.
  void AllocExtraBuffers();
  void FreeExtraBuffers();
  void FreeCursorRows();
  // Filters.
  void ActivateFilters();
  void DeactivateFilters();
  void PutExprFilterHandle(int32_t NewHandle);
  int32_t CreateExprFilter();
  void AttachFilterCallback();
  void DetachFilterCallback();
  bool FilterCallback();
  // Cached updates.
  void EndCachedUpdates();
  /// The cursor position re-read (CursorPosChanged and UpdateCursorPos).
  void RereadPosition();

  TCVLCursor* FHandle = nullptr;
  std::vector<std::unique_ptr<TCVLCursorRow>> FCursorRows;
  int32_t FNumUsedCursorRows = 0;
  std::unique_ptr<TCVLContainedBookmarkValues> FBookmarkValues1;
  std::unique_ptr<TCVLContainedBookmarkValues> FBookmarkValues2;
  bool FInternalFiltered = false;
  int32_t FExprFilterHandle = 0;
  double FFilterExecutionTime = 0;
  bool FFilterCallbackAttached = false;
  // The filter state kept while caching updates.
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  std::u16string FSaveFilterText;
  uint32_t FSaveFilterOptions = 0;
  int32_t FSaveExprFilterHandle = 0;
  db::TFilterRecordEvent FSaveOnFilterRecord;
  double FSaveFilterExecutionTime = 0;
  bool FReadOnly = false;
  bool FCanModify = false;
  std::unique_ptr<db::TRecordData> FFilterRecordBuffer;
  std::unique_ptr<db::TRecordData> FOldRecordBuffer;
  int32_t FBookmarkSize = 0;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 10;
  bool FCachingUpdates = false;
  bool FCachedUpdatesModified = false;
  TCVLCursor* FCachedHandle = nullptr;
  bool FClosing = false;
  db::TField* FSequenceField = nullptr;
  TCVLDataSetUpdateObject* FUpdateObject = nullptr;
};

}  // namespace cvl
