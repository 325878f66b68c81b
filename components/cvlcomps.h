// The datasets bound by name to a database and a session component, and
// the table component over one table of a database.
//
// TCVLDBDataSet holds its database component open for as long as one of
// its reasons needs it (the database flags: an open cursor, a prepared
// statement, a field or index list being read, a provider's transaction);
// the first reason opens it through the session component, the last one
// closes it again. The query, script and stored-procedure components derive
// from it.
//
// TCVLTable opens one table of the database ("Schema.Table" or "Table"),
// switches the cursor to the index named by IndexName or found for
// IndexFieldNames, and offers key searches, key ranges and master/detail
// links. Its six key buffers hold the search key, the range being edited,
// the range last handed to the cursor and the copy that Cancel puts back;
// each is a cursor row of the dataset's row list, and in the set-key state
// fields read and write the key row of the buffer being edited.
//
// Engine calls are wrapped as the component boundary says
// (cvlcomperrors.h). Thread-safety: none; a dataset belongs to one thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/cvldataset.h"
#include "foundation/cvlset.h"

namespace cvl {

class TCVLDatabase;
class TCVLDatabaseManager;
class TCVLIndex;
class TCVLKeyValues;
class TCVLSession;

namespace db {
class TMasterDataLink;
}

// ---- TCVLDBDataSet ----------------------------------------------------------------------------

/// The reasons for which a dataset holds its database open.
enum class TCVLDatabaseFlag : int32_t {
  dbfOpened = 0,
  dbfPrepared = 1,
  dbfTable = 2,
  dbfFieldList = 3,
  dbfIndexList = 4,
  dbfProvider = 5
};
using TCVLDatabaseFlags = TCVLSet<TCVLDatabaseFlag>;

class TCVLDBDataSet : public TCVLDataSet {
 public:
  explicit TCVLDBDataSet(db::TComponent* Owner = nullptr);
  /// Closes, then lets go of the database when a reason still holds it.
  ~TCVLDBDataSet() override;

  // ---- Properties ----
  const std::u16string& GetDatabaseName() const noexcept { return FDatabaseName; }
  /// Only on a closed dataset and (for another name, ignoring case) without
  /// a held database; while loading only stored.
  void SetDatabaseName(const std::u16string& Value);
  const std::u16string& GetSessionName() const noexcept { return FSessionName; }
  /// Only on a closed dataset; while loading only stored.
  void SetSessionName(const std::u16string& Value);
  /// The held database component (none while no reason holds it).
  TCVLDatabase* GetDatabase() const noexcept { return FDatabase; }
  /// The held database's database manager, or none.
  TCVLDatabaseManager* GetDBHandle() const;
  /// The held database's session; without one the session named
  /// SessionName, else the default session.
  TCVLSession& GetDBSession() const;
  TCVLDatabaseFlags GetDatabaseFlags() const noexcept { return FDatabaseFlags; }

  // ---- Operations ----
  /// Closes the dataset (its database is going).
  virtual void Disconnect();
  /// Sets or clears Flag; whether it was set before. The first flag opens
  /// the database (the session named SessionName, then its OpenDatabase)
  /// and registers the dataset with it; clearing the last one unregisters
  /// it and closes the database through the session.
  virtual bool SetDatabaseFlag(TCVLDatabaseFlag Flag, bool Value);
  /// With a cursor: opens the dataset over it (a descendant's CreateHandle
  /// answers GetExistingHandle while GetUseExistingHandle); with none:
  /// clears dbfOpened.
  void AutoOpenCursor(TCVLCursor* Handle);

 protected:
  void OpenCursor() override;
  /// The inherited close, then dbfOpened cleared (also when it failed).
  void CloseCursor() override;
  /// A prepared descendant lets go of its prepared statement when its
  /// database or session name changes; nothing here.
  virtual void Unprepare() {}
  bool GetUseExistingHandle() const noexcept { return FUseExistingHandle; }
  TCVLCursor* GetExistingHandle() const noexcept { return FExistingHandle; }

 private:
  void OpenDatabase();
  void CloseDatabase();

  TCVLDatabaseFlags FDatabaseFlags;
  TCVLDatabase* FDatabase = nullptr;
  std::u16string FDatabaseName;
  std::u16string FSessionName;
  bool FUseExistingHandle = false;
  TCVLCursor* FExistingHandle = nullptr;
};

// ---- TCVLTable --------------------------------------------------------------------------------

/// One key buffer: the modified flag when it was last posted, how many
/// leading index columns the key uses (0: all), and a record buffer whose
/// cursor row (a slot of the dataset's row list) carries the key values.
struct TCVLKeyBuffer {
  bool Modified = false;
  int32_t FieldCount = 0;
  std::unique_ptr<db::TRecordData> Record;
};
using pCVLKeyBuffer = TCVLKeyBuffer*;

/// The six key buffers by position.
enum class TCVLKeyBufferKind : int32_t {
  kbLookup = 0,
  kbRangeStart = 1,
  kbRangeEnd = 2,
  kbAppliedRangeStart = 3,
  kbAppliedRangeEnd = 4,
  kbSaved = 5
};
inline constexpr int32_t kCVLKeyBufferCount = 6;

/// Handlers of a table's engine progress, status and log messages.
class TCVLTable;
using TCVLProgressEventHandler = std::function<void(TCVLTable& Sender, int32_t PercentDone, bool& Continue)>;
using TCVLStatusMessageEventHandler =
    std::function<void(TCVLTable& Sender, const std::u16string& StatusMessage)>;
using TCVLLogMessageEventHandler = std::function<void(TCVLTable& Sender, const std::u16string& LogMessage)>;

class TCVLTable : public TCVLDBDataSet {
 public:
  explicit TCVLTable(db::TComponent* Owner = nullptr);
  ~TCVLTable() override;

  // ---- Properties ----
  /// "2.31 Build 11".
  std::u16string GetEngineVersion() const;
  bool GetExclusive() const noexcept { return FExclusive; }
  /// Only on a closed dataset.
  void SetExclusive(bool Value);
  const std::u16string& GetTableName() const noexcept { return FTableName; }
  /// "Table" or "Schema.Table"; only on a closed dataset.
  void SetTableName(const std::u16string& Value);
  db::TIndexDefs& GetIndexDefs() noexcept { return FIndexDefs; }
  bool GetStoreDefs() const noexcept { return FStoreDefs; }
  void SetStoreDefs(bool Value) noexcept { FStoreDefs = Value; }
  /// Empty while a fields index is selected.
  std::u16string GetIndexName() const;
  void SetIndexName(const std::u16string& Value);
  /// The ";"-separated fields of the order; empty while an index is
  /// selected by name. An empty value selects the default order.
  std::u16string GetIndexFieldNames() const;
  void SetIndexFieldNames(const std::u16string& Value);
  db::TDataSource* GetMasterSource() const;
  /// "Circular datalinks are not allowed" for a source linked to this table.
  void SetMasterSource(db::TDataSource* Value);
  const std::u16string& GetMasterFields() const;
  void SetMasterFields(const std::u16string& Value);
  int32_t GetIndexFieldCount() const noexcept { return FIndexFieldCount; }
  /// The field of the active index's column Index.
  db::TField& GetIndexFields(int32_t Index);
  void SetIndexFields(int32_t Index, db::TField& Value);
  /// Of the key being edited; outside the set-key state "Dataset not in
  /// edit or insert mode".
  int32_t GetKeyFieldCount() const;
  void SetKeyFieldCount(int32_t Value);
  /// The cursor has a range in effect.
  bool GetRanged() const;
  /// Rows of the table, ranges and filters ignored.
  int32_t GetPhysicalRecordCount();
  /// The names of the index definitions.
  void GetIndexNames(std::vector<std::u16string>& List);

  TCVLProgressEventHandler OnProgress;
  TCVLStatusMessageEventHandler OnStatusMessage;
  TCVLLogMessageEventHandler OnLogMessage;

  // ---- Keys and searches ----
  void SetKey();
  void EditKey();
  /// Searches the key's values (a prefix of the index for fewer values);
  /// whether the row was found (the dataset stays otherwise).
  bool FindKey(const std::vector<db::TVariant>& KeyValues);
  void FindNearest(const std::vector<db::TVariant>& KeyValues) override;
  bool GotoKey();
  bool GotoNearest();
  /// This table to the active row of Table (same database and table).
  void GotoCurrent(TCVLTable& Table);
  void Post() override;
  void Cancel() override;

  // ---- Ranges ----
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void SetRange(const std::vector<db::TVariant>& StartValues, const std::vector<db::TVariant>& EndValues);
  void ApplyRange();
  void CancelRange();

  // ---- Definitions and data events ----
  void UpdateIndexDefs() override;
  void InitFieldDefs() override;
  void DefChanged() override { FStoreDefs = true; }
  void DataEvent(db::TDataEvent Event, db::TField* Field = nullptr, int32_t Info = 0) override;
  db::TDataSource* GetDataSource() override { return GetMasterSource(); }
  void GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                           std::vector<db::TField*>& DetailFields) override;

  // ---- Import and export (with the table's message handlers) ----
  void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToImport,
              const TCVLTextFileOptions& Options) override;
  void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToExport,
              const TCVLTextFileOptions& Options) override;

  // ---- Provider support ----
  bool PSIsSQLBased() override { return false; }
  std::u16string PSGetQuoteChar() override { return u"\""; }
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  bool PSUpdateRecord(db::TUpdateKind Kind, db::TDataSet& Delta) override;
  std::u16string PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const std::u16string& CommandText) override;
  std::vector<db::TIndexDef> PSGetIndexDefs(uint32_t IndexTypes) override;
  std::unique_ptr<db::TIndexDef> PSGetDefaultOrder() override;
  std::u16string PSGetKeyFields() override;
  void PSSetParams(const db::TParams& Params) override;

 protected:
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);

  TCVLCursor* CreateHandle() override;
  void DestroyHandle(TCVLCursor* Handle) override;
  void PrepareCursor() override;
  void UnprepareCursor() override;
  void ResetCursorRows() override;
  bool GetIsIndexField(const db::TField& Field) override;
  db::TRecordBuffer GetActiveRecordBuffer() override;
  void DoOnNewRecord() override;
  void InternalPost() override;
  void InternalDelete() override;
  void SaveStateData() override;
  void ClearStateData() override;
  void RestoreStateData() override;

 private:
  // Index selection.
  std::u16string GetIndexParams(const std::u16string& IndexName, bool FieldsIndex);
  void GetIndexInfo();
  void SetIndex(const std::u16string& Value, bool FieldsIndex);
  void SwitchToIndex(const std::u16string& IndexName);
  /// The definition of the order chosen by IndexName or IndexFieldNames,
  /// else the first primary one; none when there is none.
  db::TIndexDef* FindOrderIndexDef();
  void ReadIndexDefs(TCVLCursor& Cursor);
  void AddIndexDef(TCVLIndex& Index);
  /// The field number of the active index's column Index (0: none).
  int32_t IndexFieldNo(int32_t Index) const;
  // Key buffers.
  TCVLKeyBuffer& KeyBuffer(TCVLKeyBufferKind Kind) { return FKeyBuffers[static_cast<size_t>(Kind)]; }
  TCVLCursorRow& KeyRow(const TCVLKeyBuffer& Buffer) const;
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  void InitKeyBuffer(TCVLKeyBuffer& Buffer);
  void CopyKeyBuffer(const TCVLKeyBuffer& Source, TCVLKeyBuffer& Dest);
  bool SameKeyBuffers(const TCVLKeyBuffer& A, const TCVLKeyBuffer& B) const;
  void SetKeyBuffer(TCVLKeyBufferKind Kind, bool Clear);
  void PostKeyBuffer(bool Commit);
  void SetKeyFields(TCVLKeyBufferKind Kind, const std::vector<db::TVariant>& Values);
  /// The key row's key values from its first FieldCount index columns.
  TCVLKeyValues& PopulateKey(const TCVLKeyBuffer& Buffer);
  bool GotoKeyWith(bool NearestMatch);
  // Ranges and the master link.
  bool SetCursorRange();
  bool ResetCursorRange();
  void SetLinkRanges(const std::vector<db::TField*>& MasterFields);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  /// Runs Call with the session manager's progress, status and log
  /// handlers pointed at this table; they are cleared afterwards.
  void WithMessageHandlers(const std::function<void()>& Call);
  /// The cursor of the table opened read-only for reading definitions.
  TCVLCursor* OpenTemporaryCursor();
  void SplitTableName(std::u16string& SchemaName, std::u16string& TableName) const;

  bool FStoreDefs = false;
  db::TIndexDefs FIndexDefs;
  std::unique_ptr<db::TMasterDataLink> FMasterLink;
  bool FExclusive = false;
  bool FFieldsIndex = false;
  std::u16string FTableName;
  std::u16string FIndexName;
  int32_t FKeySize = 0;
  std::array<TCVLKeyBuffer, kCVLKeyBufferCount> FKeyBuffers;
  std::array<TCVLKeyBuffer, kCVLKeyBufferCount> FSaveKeyBuffers;
  TCVLKeyBuffer* FKeyBuffer = nullptr;
  int32_t FIndexFieldCount = 0;
  db::TDataSource* FSaveMasterSource = nullptr;
  std::u16string FSaveMasterFields;
  TCVLDatabaseManager* FHandleDatabase = nullptr;  // where the open cursor is registered
};

}  // namespace cvl
