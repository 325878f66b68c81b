// The dataset: a cursor over records, seen through a window of record
// buffers, with its states, navigation and editing, bookmarks, fields and
// calculated fields, filters and searches, events, and the data sources that
// show it.
//
// A descendant supplies the records through the internal hooks (the
// protected pure virtuals): it makes record buffers (TRecordData, derived
// to hold its row), fetches records into them (GetRecord), moves its cursor
// (InternalFirst, InternalLast, InternalSetToRecord, InternalGotoBookmark),
// reads and writes field values of the active record buffer (GetFieldData,
// SetFieldData) and stores changes (InternalPost, InternalDelete). The base
// keeps the window: BufferCount buffers (the most any data source asks
// for, at least 1) plus one spare, FRecordCount of them holding records,
// the active one at ActiveRecord. The descendant's cursor is at the record
// of buffer FCurrentRecord (-1: unknown; UpdateCursorPos puts it on the
// active record).
//
// In GetRecord the descendant fills the buffer's Bookmark (bookmark flag
// bfCurrent is set by the base), computes calculated fields (GetCalcFields)
// and, while Filtered is on, skips records that FilterRecord refuses.
//
// States: dsInactive (closed), dsBrowse, dsEdit (the active record is being
// changed), dsInsert (a new record is being made), dsSetKey (a search key is
// being edited, used by descendants with indexes); the temporary states
// dsCalcFields, dsInternalCalc, dsFilter and dsOldValue redirect field access
// to another buffer (GetActiveRecordBuffer) while calculated fields are
// computed, a record is filtered or old values are shown.
//
// Data events reach the attached data sources (TDataSource, dblinks.h)
// unless controls are disabled; DisableControls holds back every event but
// deUpdateRecord and deCheckBrowseMode, and the last EnableControls sends a
// state change (when the state differs) and one deDataSetChange (when any
// event was held back).
//
// Messages: dbconsts.h. Errors of the framework's checks are EDatabaseError;
// an event handler may raise EAbort to abandon an operation silently.
//
// A descendant closes itself in its own destructor (Close), since the base
// destructor can no longer reach its hooks. Thread-safety: none; a dataset
// belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/framework/dbcomponent.h"
#include "components/framework/dberrors.h"
#include "components/framework/dbfields.h"
#include "components/framework/dbparams.h"
#include "components/framework/dbstream.h"
#include "components/framework/dbvariant.h"

namespace cvl::db {

class TDataSet;
class TDataSource;

enum class TDataSetState : int32_t {
  dsInactive = 0,
  dsBrowse = 1,
  dsEdit = 2,
  dsInsert = 3,
  dsSetKey = 4,
  dsCalcFields = 5,
  dsFilter = 6,
  dsOldValue = 7,
  dsInternalCalc = 8,
  dsOpening = 9,
  dsNewValue = 10,  ///< new values of a provider's changed record (the base never enters it)
  dsBlockRead = 11  ///< browsing in blocks without controls (the base never enters it)
};

enum class TDataEvent : int32_t {
  deFieldChange = 0,      ///< a field of the active record changed (Field given)
  deRecordChange = 1,     ///< the active record changed as a whole
  deDataSetChange = 2,    ///< the window's records changed
  deDataSetScroll = 3,    ///< the active record moved (Info: the window's shift)
  deLayoutChange = 4,     ///< the fields changed
  deUpdateRecord = 5,     ///< controls write pending edits into the fields
  deUpdateState = 6,      ///< the state changed (also opening and closing)
  deCheckBrowseMode = 7,  ///< the dataset is about to leave an editing state
  dePropertyChange = 8    ///< a property that defines the records changed
};

enum class TGetMode : int32_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
enum class TGetResult : int32_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };
/// What a record buffer holds: a read record, or a new one (inserted before
/// the cursor's record, or appended at the end as bfEOF).
enum class TBookmarkFlag : int32_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
/// The answer of an error event: raise the error, abort silently, or retry.
enum class TDataAction : int32_t { daFail = 0, daAbort = 1, daRetry = 2 };

/// What a provider applies through a dataset.
enum class TUpdateKind : int32_t { ukModify = 0, ukInsert = 1, ukDelete = 2 };
/// The answer of an update handler: fail, abort silently, skip the record,
/// retry, or the handler applied the update itself.
enum class TUpdateAction : int32_t { uaFail = 0, uaAbort = 1, uaSkip = 2, uaRetry = 3, uaApplied = 4 };

/// Locate options (a bit set).
enum TLocateOption : uint32_t { loCaseInsensitive = 1, loPartialKey = 2 };
/// Filter options (a bit set).
enum TFilterOption : uint32_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
/// Resync modes (a bit set): rmExact fails when the cursor's record is gone,
/// rmCenter puts the active record in the middle of the window.
enum TResyncMode : uint32_t { rmExact = 1, rmCenter = 2 };

/// A position in a dataset that survives moves; empty means none.
using TBookmark = TBytes;

/// One record buffer. Descendants derive from it to hold their record.
class TRecordData {
 public:
  virtual ~TRecordData() = default;
  TBookmark Bookmark;
  TBookmarkFlag BookmarkFlag = TBookmarkFlag::bfCurrent;
  /// The calculated fields' values, by the fields' slots.
  std::vector<TVariant> CalcValues;
};
using TRecordBuffer = TRecordData*;

/// What a dataset tells the data sources attached to it.
class TDataSetClient {
 public:
  virtual ~TDataSetClient() = default;
  virtual void DataEvent(TDataEvent event, TField* field, int32_t info) = 0;
  /// The most record buffers that the client's links want.
  virtual int32_t MaxBufferCount() const = 0;
  /// The dataset is being destroyed: forget it.
  virtual void DataSetDestroying() = 0;
};

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet& dataSet, const EDatabaseError& error, TDataAction& action)>;
/// An update handler: applies kind for the record of dataSet (a provider's
/// changed record) and sets action.
using TUpdateRecordEvent = std::function<void(TDataSet& dataSet, TUpdateKind kind, TUpdateAction& action)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // ---- Opening and state ----
  bool Active() const noexcept { return FActive; }
  /// Opens or closes; while loading only remembered until Loaded.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const noexcept { return FState; }
  /// A field of the record being edited or inserted was written.
  bool Modified() const noexcept { return FModified; }
  /// No record (also when closed).
  bool IsEmpty() const noexcept { return !FActive || FRecordCount == 0; }
  bool CanModify() { return GetCanModify(); }
  /// "Cannot perform this operation on a closed dataset" when closed.
  void CheckActive() const;
  /// "Cannot perform this operation on an open dataset" when open.
  void CheckInactive() const;

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  /// Moves distance records (forward when positive); the number moved.
  int32_t MoveBy(int32_t distance);
  /// The last move tried to go before the first record (or First ran).
  bool Bof() const noexcept { return FBOF; }
  /// The last move tried to go past the last record (or Last ran).
  bool Eof() const noexcept { return FEOF; }
  int32_t RecordCount() { return FActive ? GetRecordCount() : 0; }
  int32_t RecNo() { return GetRecNo(); }
  void SetRecNo(int32_t value) { DoSetRecNo(value); }
  /// RecNo and RecordCount give the records' places in the dataset (the
  /// base: no).
  virtual bool IsSequenced() { return false; }
  /// How many records a descendant reads ahead in one block; the base
  /// only stores it (a value below 0 is taken as 0).
  int32_t BlockReadSize() const noexcept { return FBlockReadSize; }
  virtual void SetBlockReadSize(int32_t value) { FBlockReadSize = value < 0 ? 0 : value; }
  /// Re-reads the records from the descendant's source.
  void Refresh();
  /// Rebuilds the window around the cursor's record (TResyncMode bits).
  void Resync(uint32_t mode);
  /// Posts a changed record, cancels an unchanged one, posts a search key.
  void CheckBrowseMode();

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  /// Post and Cancel are virtual for descendants with states of their own
  /// (a search key being edited); the base handles edit and insert.
  virtual void Post();
  virtual void Cancel();
  void Delete();
  /// Has controls write their pending edits (deUpdateRecord); "Dataset not
  /// in edit or insert mode" outside edit, insert and set-key.
  void UpdateRecord();

  // ---- Bookmarks ----
  /// The active record's bookmark; empty when there is none.
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  /// -1, 0 or 1. An empty bookmark sorts after any other (two empty ones
  /// are equal); the base compares the bytes.
  virtual int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);

  // ---- Fields ----
  TFieldDefs& FieldDefs() noexcept { return FFieldDefs; }
  int32_t FieldCount() const noexcept { return static_cast<int32_t>(FFields.size()); }
  TField& Fields(int32_t index) const;
  /// The field of that name (case-insensitive), or none.
  TField* FindField(const std::u16string& name) const;
  /// The field of that name; "Field '%s' not found" when none.
  TField& FieldByName(const std::u16string& name) const;
  /// The data field of that column number, or none.
  TField* FieldByNumber(int32_t fieldNo) const;
  /// The fields named by a ";"-separated list, in its order.
  std::vector<TField*> GetFieldList(const std::u16string& fieldNames) const;
  /// The value of one field, or an array of the values of several.
  TVariant FieldValues(const std::u16string& fieldNames) const;
  /// Adds a field kept across opening and closing (a calculated field, or a
  /// chosen set of data fields: a dataset with such fields makes no default
  /// fields). Only on a closed dataset.
  TField& CreateField(const std::u16string& name, TFieldType dataType, int32_t size = 0,
                      TFieldKind kind = TFieldKind::fkData);
  /// The dataset made its fields from the field definitions when it opened.
  bool DefaultFields() const noexcept { return FDefaultFields; }
  /// Reads the field definitions from the source.
  virtual void InitFieldDefs() { InternalInitFieldDefs(); }
  /// Reads the index definitions of a dataset that has them.
  virtual void UpdateIndexDefs() {}
  /// Field or index definitions changed.
  virtual void DefChanged() {}

  /// Recompute calculated fields after every field change of an edited record.
  bool AutoCalcFields() const noexcept { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }

  // ---- Filters and searches ----
  const std::u16string& Filter() const noexcept { return FFilterText; }
  /// The base stores the filter settings; descendants apply them.
  virtual void SetFilterText(const std::u16string& value) { FFilterText = value; }
  bool Filtered() const noexcept { return FFiltered; }
  virtual void SetFiltered(bool value) { FFiltered = value; }
  uint32_t FilterOptions() const noexcept { return FFilterOptions; }
  virtual void SetFilterOptions(uint32_t value) { FFilterOptions = value; }
  const TFilterRecordEvent& OnFilterRecord() const noexcept { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value) { FOnFilterRecord = std::move(value); }

  /// The first, next, prior or last record that OnFilterRecord accepts, also
  /// while Filtered is off; true when one was found and made active.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  /// The last Find… found a record.
  bool Found() const noexcept { return FFound; }

  /// Makes active the first record whose keyFields (";"-separated) hold
  /// keyValues (one value, or an array with one value per field); TLocate
  /// Option bits: loCaseInsensitive, loPartialKey (text fields match a
  /// value that begins them). Null matches null only. When none matches,
  /// nothing moves and no scroll event is raised.
  virtual bool Locate(const std::u16string& keyFields, const TVariant& keyValues, uint32_t options);
  /// The resultFields' value(s) of the first record that Locate would find
  /// (without options), or null; the dataset does not move.
  virtual TVariant Lookup(const std::u16string& keyFields, const TVariant& keyValues,
                          const std::u16string& resultFields);
  /// Makes active the record whose key in the current index is the first at
  /// or after keyValues (values of the index's first fields, in order), or
  /// the last record when none is. Datasets with indexes implement it; the
  /// base raises "No index currently active".
  virtual void FindNearest(const std::vector<TVariant>& keyValues);

  // ---- Data sources and controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const noexcept { return FDisableCount > 0; }
  /// The data source this dataset follows (a detail's master), or none.
  virtual TDataSource* GetDataSource() { return nullptr; }
  /// The master and detail fields of a master/detail link; the base has none.
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int32_t info = 0);

  // ---- For data sources and links ----
  void AttachClient(TDataSetClient* client);
  void DetachClient(TDataSetClient* client);
  /// A client's wanted buffer count changed.
  void UpdateBufferCount();
  int32_t BufferCount() const noexcept { return FBufferCount; }
  /// The number of buffers holding records, and the active one's index.
  int32_t BufferedRecordCount() const noexcept { return FRecordCount; }
  int32_t ActiveRecord() const noexcept { return FActiveRecord; }
  /// Makes buffer index (0 to BufferedRecordCount − 1) the active one
  /// without moving (a control reading the window's records one by one).
  void SetActiveRecord(int32_t index);

  // ---- BLOBs ----
  /// A stream over the BLOB value of field in the active record buffer, or
  /// none; bmWrite empties the value. The base has none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // ---- Provider support ----
  // What a provider (an object that applies a client's changes through a
  // dataset) asks of it. The base answers as a dataset without SQL,
  // command, transactions, keys or indexes; descendants that have them
  // override.

  virtual bool PSIsSQLBased() { return false; }
  /// The dataset executes SQL statements (PSExecuteStatement).
  virtual bool PSIsSQLSupported() { return false; }
  /// The character that quotes names in SQL.
  virtual std::u16string PSGetQuoteChar() { return u"\""; }
  /// The table that updates go to; empty when unknown.
  virtual std::u16string PSGetTableName() { return {}; }
  /// Sets the dataset's command (a table name, an SQL text …).
  virtual void PSSetCommandText(const std::u16string& /*commandText*/) {}
  /// The dataset's parameters, or none.
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(const TParams& /*params*/) {}
  /// Runs the dataset's command; the base raises SProviderExecuteNotSupported.
  virtual void PSExecute();
  /// Runs sql with params (none: without); the number of records affected.
  /// When resultSet is given, a dataset over the statement's result is
  /// made into it. The base raises SProviderExecuteNotSupported.
  virtual int32_t PSExecuteStatement(const std::u16string& sql, TParams* params,
                                     std::unique_ptr<TDataSet>* resultSet = nullptr);
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  /// Commits (commit) or rolls back the transaction PSStartTransaction began.
  virtual void PSEndTransaction(bool /*commit*/) {}
  /// Brings an open dataset back to its first record (browse mode first).
  virtual void PSReset();
  /// Applies kind for the record of delta itself; true when it did (the
  /// provider then applies nothing). The base applies nothing.
  virtual bool PSUpdateRecord(TUpdateKind /*kind*/, TDataSet& /*delta*/) { return false; }
  /// The update error that stands for error (an exception in flight, or
  /// caught), previous being the update error before it or none. The base
  /// takes the error's message, error code 0.
  virtual EUpdateError PSGetUpdateException(std::exception_ptr error, const EUpdateError* previous);
  /// The index whose order the records have, as a new definition; none
  /// when unknown.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  /// The fields that identify a record, ";"-separated; empty when unknown.
  virtual std::u16string PSGetKeyFields() { return {}; }
  /// The dataset's index definitions of the given TIndexOption bits (0:
  /// all); see FilterIndexDefs.
  virtual std::vector<TIndexDef> PSGetIndexDefs(uint32_t /*indexTypes*/) { return {}; }

  // ---- Events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- The descendant's hooks ----
  virtual std::unique_ptr<TRecordData> AllocRecordBuffer() = 0;
  /// Releases what the descendant keeps for buffer, then the buffer.
  virtual void FreeRecordBuffer(std::unique_ptr<TRecordData>& buffer) { buffer.reset(); }
  /// Fetches the current, next or prior record into buffer and leaves the
  /// cursor on it; grBOF or grEOF when there is none, grError on failure
  /// (doCheck: raise instead).
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  /// Opens the source: the field definitions (FieldDefs().Update()), the
  /// default fields (CreateFields when DefaultFields) and BindFields(true).
  virtual void InternalOpen() = 0;
  /// Closes the source: BindFields(false), DestroyFields when DefaultFields.
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  /// The cursor before the first record, or after the last.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  /// Puts the cursor on the record of buffer.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  /// Empties a new record buffer (defaults of a new record).
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  /// Stores the active buffer: as a change of the cursor's record (dsEdit),
  /// or as a new record (dsInsert: appended when its flag is bfEOF, else
  /// before the record the cursor was on at Insert); leaves the cursor on it.
  virtual void InternalPost() = 0;
  /// Removes the cursor's record and leaves the cursor on a neighbour.
  virtual void InternalDelete() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException() { HandleApplicationException(); }
  /// The value of a data field in GetActiveRecordBuffer(); false when it is
  /// null or there is no buffer. A BLOB field only says whether it is null.
  virtual bool GetFieldData(const TField& field, TVariant& value) = 0;
  /// Writes a data field's value (converted to its kind) into
  /// GetActiveRecordBuffer(); the base has made its checks.
  virtual void SetFieldData(TField& field, const TVariant& value) = 0;
  virtual bool GetCanModify() { return true; }
  /// Whether field is a field of the current index (TField::IsIndexField).
  virtual bool GetIsIndexField(const TField& /*field*/) { return false; }
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual void DoSetRecNo(int32_t) {}
  /// The buffer fields read and write in the current state: browse, the
  /// active one (none when empty); edit and insert, the active one;
  /// calculating, the calculation buffer; filtering, the filtered record's;
  /// other states, none.
  virtual TRecordBuffer GetActiveRecordBuffer();
  /// Recomputes internal calculated fields of buffer (a source with computed
  /// columns).
  virtual void RefreshInternalCalcFields(TRecordBuffer) {}
  virtual void ClearCalcFields(TRecordBuffer buffer);
  /// Runs OnCalcFields for buffer (after RefreshInternalCalcFields when the
  /// dataset has internal calculated fields).
  virtual void CalculateFields(TRecordBuffer buffer);
  /// A new record buffer: calculated values cleared, InternalInitRecord, flag
  /// bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  /// The base implementation scans the records with a spare buffer.
  virtual bool FindRecord(bool restart, bool goForward);
  /// Finds the record of Locate and Lookup into the spare buffer, leaving
  /// the cursor on it when syncCursor; the base scans the records.
  virtual bool LocateRecord(const std::u16string& keyFields, const TVariant& keyValues, uint32_t options,
                            bool syncCursor);
  virtual void OpenCursor();
  virtual void CloseCursor();
  void Loaded() override;

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // ---- Helpers for descendants ----
  /// The active buffer (none when no buffer holds a record).
  TRecordBuffer ActiveBuffer() const;
  /// The spare buffer after the window's records (a scratch buffer).
  TRecordBuffer TempBuffer() const { return FBuffers.at(static_cast<size_t>(FRecordCount)).get(); }
  TRecordBuffer CalcBuffer() const noexcept { return FCalcBuffer; }
  TRecordBuffer FilterBuffer() const noexcept { return FFilterBuffer; }
  /// Resizes the buffer list (the window's buffers plus the spare); the
  /// window is emptied, so a Resync follows.
  void SetBufListSize(int32_t size);
  void ClearBuffers();
  /// Fill the window after (before) its records as far as the source has
  /// records; the number added. Descendants that fetch in batches wrap them.
  virtual int32_t GetNextRecords();
  virtual int32_t GetPriorRecords();
  /// Computes buffer's calculated fields when the dataset has any.
  void GetCalcFields(TRecordBuffer buffer);
  /// Runs OnFilterRecord on buffer's record in the filtering state; an
  /// exception of the handler goes to InternalHandleException and the
  /// record is accepted as the handler left it.
  bool FilterRecord(TRecordBuffer buffer);
  /// Switches the state without events (undone by RestoreState); data
  /// events are not sent meanwhile.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetState(TDataSetState value);
  void SetModified(bool value) { FModified = value; }
  /// Clears every field's modified mark: the record's edit has ended.
  void ClearFieldsModified();
  void SetFound(bool value) { FFound = value; }
  void UpdateCursorPos();
  void CursorPosChanged() { FCurrentRecord = -1; }
  /// Makes a field per field definition that has none (default fields).
  void CreateFields();
  /// Binds data fields to their definitions' column numbers and gives
  /// calculated fields their slots; "Field '%s' not found" for a data field
  /// without definition.
  void BindFields(bool binding);
  /// Frees the default fields.
  void DestroyFields();
  int32_t CalcFieldsCount() const noexcept { return FCalcFieldsCount; }
  /// Runs operation; an EDatabaseError goes to errorEvent, which may retry,
  /// abort or let it pass.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);

 private:
  friend class TField;

  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void NotifyClients(TDataEvent event, TField* field, int32_t info);
  bool GetNextRecord();
  bool GetPriorRecord();
  void ActivateBuffers();
  void BeginInsertAppend();
  void EndInsertAppend();
  bool MatchesKey(const TField& field, const TVariant& key, uint32_t options) const;
  // Field access (dbdataset_fields.cpp).
  TVariant GetFieldValue(const TField& field);
  void SetFieldValue(TField& field, const TVariant& value);

  TDataSetState FState = TDataSetState::dsInactive;
  bool FActive = false;
  bool FStreamedActive = false;
  bool FModified = false;
  bool FFound = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;

  std::vector<std::unique_ptr<TRecordData>> FBuffers;
  int32_t FBufferCount = 1;
  int32_t FWantedBufferCount = 1;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  int32_t FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FFilterBuffer = nullptr;

  TFieldDefs FFieldDefs;
  std::vector<std::unique_ptr<TField>> FFields;
  int32_t FCalcFieldsCount = 0;
  int32_t FInternalCalcCount = 0;

  std::u16string FFilterText;
  bool FFiltered = false;
  uint32_t FFilterOptions = 0;
  TFilterRecordEvent FOnFilterRecord;

  std::vector<TDataSetClient*> FClients;
  int32_t FDisableCount = 0;
  TDataSetState FDisableState = TDataSetState::dsInactive;
  bool FEnableEvent = false;
  int32_t FTempStateDepth = 0;
  int32_t FBlockReadSize = 0;
};

}  // namespace cvl::db
