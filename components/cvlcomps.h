// The datasets bound by name to a database and a session component: the
// table component over one table of a database, and the query, script and
// stored-procedure components.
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
// TCVLQuery runs one SQL statement with ":name" parameters (a detail of a
// master through TCVLQueryDataLink), TCVLScript a script, in one call or
// under the engine's debugger, and TCVLStoredProc a stored procedure by
// name; each prepares through the database manager and opens over a result
// cursor when its run gives one.
//
// Engine calls are wrapped as the component boundary says
// (cvlcomperrors.h). Thread-safety: none; a dataset belongs to one thread
// (a script under the debugger hears its run on the run's thread, see
// TCVLScript).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/cvldataset.h"
#include "components/framework/dblinks.h"
#include "components/framework/dbparams.h"
#include "components/framework/dbstrings.h"
#include "foundation/cvlset.h"
#include "foundation/cvlsqltype.h"

namespace cvl {

class TCVLDatabase;
class TCVLDatabaseManager;
class TCVLIndex;
class TCVLKeyValues;
class TCVLSession;
class TCVLSessionManager;
class TCVLStatementManager;
class TCVLProcedureManager;
class TCVLScriptManager;
class ECVLError;
class Exception;

namespace db {
class TMasterDataLink;
}
namespace components_detail {
struct TMessageRouting;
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
  void Disconnect() override;
  /// Sets or clears Flag; whether it was set before. The first flag opens
  /// the database (the session named SessionName, then its OpenDatabase)
  /// and registers the dataset with it; clearing the last one unprepares
  /// (ChangePrepared), unregisters the dataset and closes the database
  /// through the session.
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
  /// Prepares (True) or unprepares (False) the engine object of a query,
  /// script or stored procedure through ChangePrepared. Preparing holds the
  /// database for dbfPrepared and lets go of it again when the prepare
  /// fails; unpreparing swallows the engine's abort and always lets go.
  void ChangePreparedHolding(bool Value);
  /// Makes or frees the engine object, the database flags untouched;
  /// nothing here.
  virtual void ChangePrepared(bool /*Value*/) {}
  /// Into Value: Params, filled by a passing prepare when the dataset is
  /// not Prepared and Params is empty.
  void CopyPreparedParams(const db::TParams& Params, bool Prepared, db::TParams& Value);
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
  /// Runs SQL with Params (their unknown field types taken from their
  /// values) through the database's Execute, the database held for the
  /// call; the rows affected. With ResultSet a new query component that ran
  /// the statement goes into it (open over the rows of a statement that
  /// gives rows).
  int32_t PSExecuteStatement(const std::u16string& SQL, db::TParams* Params,
                             std::unique_ptr<db::TDataSet>* ResultSet = nullptr) override;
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

// ---- The query ---------------------------------------------------------------------------------

class TCVLQuery;

/// The link of a query to its master data source: the master's current
/// record supplies the values of the query's parameters, and the query
/// runs again when the master opens, closes or moves to another record.
class TCVLQueryDataLink : public db::TDetailDataLink {
 public:
  explicit TCVLQueryDataLink(TCVLQuery& Query) : FQuery(Query) {}
  db::TDataSet* GetDetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(db::TField* Field) override;

 private:
  TCVLQuery& FQuery;
};

/// One SQL statement of a database: its text with ":name" parameters, the
/// statement prepared through the database manager, and either a dataset
/// over the statement's result cursor (Open, or ExecSQL of a statement that
/// gives rows) or a bare execution (ExecSQL).
///
/// The query holds its database open while it is prepared or open. A query
/// opened without Prepare is unprepared again when it closes; after
/// Prepare it stays prepared until UnPrepare, a new SQL text or Disconnect.
class TCVLQuery : public TCVLDBDataSet {
 public:
  using TProgressEvent = std::function<void(TCVLQuery& Sender, int32_t PercentDone, bool& Continue)>;
  using TMessageEvent = std::function<void(TCVLQuery& Sender, const std::u16string& Message)>;
  using TNotifyEvent = std::function<void(TCVLQuery& Sender)>;

  explicit TCVLQuery(db::TComponent* Owner = nullptr);
  ~TCVLQuery() override;

  // ---- Preparing and running ----
  /// "No SQL statement specified" without SQL text; the dataset must be
  /// closed.
  void Prepare() { ChangePreparedHolding(true); }
  /// An engine abort while freeing the statement is swallowed.
  void UnPrepare() { ChangePreparedHolding(false); }
  bool GetPrepared() const noexcept { return FPrepared; }
  void SetPrepared(bool Value) { ChangePreparedHolding(Value); }
  /// Runs the statement; a result cursor leaves the query open over it.
  void ExecSQL();
  /// Closes, then unprepares.
  void Disconnect() override;

  // ---- The text and its parameters ----
  /// The SQL lines; any change reaches QueryChanged.
  db::TStrings& GetSQL() noexcept { return FSQL; }
  /// Texts equal but for blanks around them change nothing; others
  /// disconnect first.
  void SetSQL(const db::TStrings& Value);
  /// The text that is prepared: the SQL with each parameter marker as "?".
  const std::u16string& GetText() const noexcept { return FText; }
  /// The classification of the SQL text by its leading keywords.
  TCVLSQLStatementType GetStatementType() const;
  db::TParams& GetParams() noexcept { return *FParams; }
  /// Copies the values of equally named parameters only.
  void SetParams(const db::TParams& Value) { FParams->AssignValues(Value); }
  db::TParam& ParamByName(const std::u16string& Value) const { return FParams->ParamByName(Value); }
  int32_t GetParamCount() const noexcept { return FParams->Count(); }
  /// Regenerate Params when the SQL text changes.
  bool GetParamCheck() const noexcept { return FParamCheck; }
  void SetParamCheck(bool Value) noexcept { FParamCheck = Value; }

  // ---- What the statement is asked for, and what it gave ----
  bool GetRequestSensitive() const noexcept { return FRequestSensitive; }
  /// Only on a closed query.
  void SetRequestSensitive(bool Value);
  bool GetRequestPlan() const noexcept { return FRequestPlan; }
  /// Only on a closed query.
  void SetRequestPlan(bool Value);
  bool GetConstrained() const noexcept { return FConstrained; }
  void SetConstrained(bool Value) noexcept { FConstrained = Value; }
  /// The prepared statement's live result; False when unprepared.
  bool GetSensitive() const;
  TCVLStatementManager* GetStatementHandle() const noexcept { return FStatementHandle; }
  const db::TStrings& GetPlan() const noexcept { return FPlan; }
  int32_t GetRowsAffected() const noexcept { return FRowsAffected; }
  /// Seconds, with millisecond resolution.
  double GetExecutionTime() const noexcept { return FExecutionTime; }
  bool GetExecutionResult() const noexcept { return FExecutionResult; }
  /// "2.31 Build 11".
  std::u16string GetEngineVersion() const;

  // ---- Master and detail ----
  db::TDataSource* GetDataSource() override { return FDataLink.DataSource(); }
  /// "Circular datalinks are not allowed" for a source linked to this query.
  void SetDataSource(db::TDataSource* Value) { FDataLink.SetDataSource(Value); }
  void GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                           std::vector<db::TField*>& DetailFields) override;

  // ---- Import and export: the query hears the session's messages ----
  void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToImport,
              const TCVLTextFileOptions& Options) override;
  void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToExport,
              const TCVLTextFileOptions& Options) override;

  // ---- Provider support ----
  std::u16string PSGetTableName() override;
  void PSSetCommandText(const std::u16string& CommandText) override;
  void PSExecute() override { ExecSQL(); }
  std::unique_ptr<db::TIndexDef> PSGetDefaultOrder() override;
  db::TParams* PSGetParams() override { return FParams.get(); }
  void PSSetParams(const db::TParams& Value) override;

  // ---- Events ----
  TProgressEvent OnProgress;
  TMessageEvent OnStatusMessage, OnLogMessage;
  TNotifyEvent BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;

 protected:
  TCVLCursor* CreateHandle() override;
  void DestroyHandle(TCVLCursor* Handle) override;
  /// The database or session name changed.
  void Unprepare() override { UnPrepare(); }
  /// Without the database flag.
  void ChangePrepared(bool Value) override;
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();

 private:
  friend class TCVLQueryDataLink;
  friend struct components_detail::TMessageRouting;

  void QueryChanged();
  void ParseParams(bool Generate);
  TCVLCursor* CreateCursor();
  TCVLCursor* GetQueryCursor();
  void SetParamsFromCursor();
  void RefreshParams();

  TCVLStatementManager* FStatementHandle = nullptr;
  db::TStrings FPlan;
  db::TStrings FSQL;
  std::u16string FOldSQL;
  bool FRequestPlan = false;
  bool FPrepared = false;
  std::unique_ptr<db::TParams> FParams;
  std::u16string FText;
  TCVLQueryDataLink FDataLink;
  bool FRequestSensitive = false;
  bool FConstrained = false;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FExecutionResult = false;
  bool FParamCheck = true;
};

// ---- The script --------------------------------------------------------------------------------

/// What the debugger shows of a script variable (GetDebugVariable).
enum class TCVLDebugVariableType : int32_t {
  vtNone = 0,
  vtSimple = 1,
  vtArray = 2,
  vtRow = 3,
  vtCursor = 4,
  vtStatement = 5
};

struct TCVLDebugVariable {
  std::u16string Name;
  TCVLDebugVariableType VariableType = TCVLDebugVariableType::vtNone;
  int32_t Line = 0;
  int32_t Column = 0;
  std::u16string DataType;
  int32_t Count = 0;
  std::u16string Value;
};

/// A script of a database: a block of procedural SQL with optional
/// parameters (they come from the engine when the script is prepared).
/// ExecScript runs it in one call; StartDebugScript runs it under the
/// engine's debugger, with breakpoints by line, pausing, stepping, its
/// variables, and EndDebugScript to collect its result. A result cursor
/// opens the component as a dataset over it.
///
/// Thread-safety: the component belongs to its program's thread, but a
/// local debug run reports its stops and its end on a thread of its own:
/// OnDebugNotification and OnDebugCompletion run there, and Debugging,
/// Paused and Stopped may change under the caller's eyes while a run goes
/// on. The error handed to OnDebugNotification belongs to the component
/// and lives for the call only.
class TCVLScript : public TCVLDBDataSet {
 public:
  using TProgressEvent = std::function<void(TCVLScript& Sender, int32_t PercentDone, bool& Continue)>;
  using TMessageEvent = std::function<void(TCVLScript& Sender, const std::u16string& Message)>;
  using TNotifyEvent = std::function<void(TCVLScript& Sender)>;
  /// ExceptionRaised: the error at the line, or none for a plain stop.
  using TDebugNotificationEvent =
      std::function<void(TCVLScript& Sender, int32_t SourceLine, const ECVLError* ExceptionRaised)>;

  explicit TCVLScript(db::TComponent* Owner = nullptr);
  ~TCVLScript() override;

  // ---- Preparing and running ----
  /// "No SQL script specified" without SQL text.
  void Prepare() { ChangePreparedHolding(true); }
  void UnPrepare() { ChangePreparedHolding(false); }
  bool GetPrepared() const noexcept { return FPrepared; }
  void SetPrepared(bool Value) { ChangePreparedHolding(Value); }
  /// Runs the script; a result cursor leaves the component open over it.
  void ExecScript();
  void Disconnect() override;
  /// Into Value: the parameters, from a passing prepare when the script is
  /// unprepared and has none.
  void CopyParams(db::TParams& Value);

  // ---- The text and its parameters ----
  db::TStrings& GetSQL() noexcept { return FSQL; }
  void SetSQL(const db::TStrings& Value);
  /// Rewrites the text into a script that executes each of its statements,
  /// each line indented by TabSize blanks.
  void ConvertSQL(int32_t TabSize);
  db::TParams& GetParams() noexcept { return *FParams; }
  void SetParams(const db::TParams& Value) { FParams->AssignValues(Value); }
  db::TParam& ParamByName(const std::u16string& Value) const { return FParams->ParamByName(Value); }
  int32_t GetParamCount() const noexcept { return FParams->Count(); }
  TCVLScriptManager* GetScriptHandle() const noexcept { return FScriptHandle; }
  double GetExecutionTime() const noexcept { return FExecutionTime; }
  std::u16string GetEngineVersion() const;

  // ---- Debugging ----
  void StartDebugScript();
  /// False when the run was stopped or ended by an error; else the result
  /// is collected (a cursor opens the component) and True.
  bool EndDebugScript();
  bool SetBreakpoint(int32_t LineNumber);
  bool BreakpointSet(int32_t LineNumber);
  bool RemoveBreakpoint(int32_t LineNumber);
  void Pause();
  void StepOver();
  void Resume();
  void Stop();
  void GetDebugVariableNames(db::TStrings& List);
  TCVLDebugVariable GetDebugVariable(const std::u16string& Name);
  bool GetDebugging() const noexcept { return FDebugging; }
  bool GetPaused() const noexcept { return FPaused; }
  bool GetStopped() const noexcept { return FStopped; }
  /// Stop the run at an engine error instead of ending it there.
  bool GetPauseOnExceptions() const noexcept { return FPauseOnExceptions; }
  void SetPauseOnExceptions(bool Value) noexcept { FPauseOnExceptions = Value; }

  // ---- Import and export ----
  void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToImport,
              const TCVLTextFileOptions& Options) override;
  void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToExport,
              const TCVLTextFileOptions& Options) override;

  // ---- Provider support ----
  void PSSetCommandText(const std::u16string& CommandText) override;
  void PSExecute() override { ExecScript(); }
  db::TParams* PSGetParams() override { return FParams.get(); }
  void PSSetParams(const db::TParams& Value) override;

  // ---- Events ----
  TProgressEvent OnProgress;
  TMessageEvent OnStatusMessage, OnLogMessage;
  TNotifyEvent BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;
  TNotifyEvent OnDebugStart;
  TDebugNotificationEvent OnDebugNotification;
  TNotifyEvent OnDebugCompletion;

 protected:
  TCVLCursor* CreateHandle() override;
  void DestroyHandle(TCVLCursor* Handle) override;
  /// The database or session name changed.
  void Unprepare() override { UnPrepare(); }
  /// Without the database flag.
  void ChangePrepared(bool Value) override;
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();
  virtual void DoDebugStart();
  /// A stop of the run (E: the error at the line, or none).
  virtual void DoDebugNotification(int32_t SourceLine, const Exception* E);
  /// The end of the run; Completed is the engine's report (False for a
  /// run that was stopped).
  virtual void DoDebugCompletion(bool Completed);

 private:
  friend struct components_detail::TMessageRouting;

  // The handlers installed on the session manager for a run, so that a
  // setup repeated while the run goes on writes only what changed.
  struct TInstalledHandlers {
    bool Progress = false;
    bool StatusMessage = false;
    bool LogMessage = false;
    bool DebugNotification = false;
    bool DebugCompletion = false;
  };

  void ScriptChanged();
  void CheckPrepared() const;
  void CheckDebugging() const;
  TCVLCursor* CreateCursor();
  TCVLSessionManager& HandlerSession();
  /// Repeat: a setup during a run, which writes only what changed.
  void SetupScriptExecution(bool Debug, bool Repeat);
  TCVLCursor* StartScriptExecution(bool Debug);
  void FinishScriptExecution();
  void CleanupScriptExecution(bool Debug);
  TCVLCursor* GetScriptCursor(bool Debug);

  TCVLScriptManager* FScriptHandle = nullptr;
  db::TStrings FSQL;
  std::u16string FOldSQL;
  bool FPrepared = false;
  std::atomic<bool> FDebugging{false};
  bool FPauseOnExceptions = false;
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FStopped{false};
  // An error was reported during the current run.
  std::atomic<bool> FRunFailed{false};
  std::unique_ptr<db::TParams> FParams;
  double FExecutionTime = 0;
  TInstalledHandlers FInstalled;
  // Held while a debug event runs the component's code, so that clearing
  // the session's handlers waits for an event still under way on another
  // thread (a handler may end the run on its own thread: recursive).
  std::recursive_mutex FDebugEventLock;
};

// ---- The stored procedure ----------------------------------------------------------------------

/// A call of one stored procedure of a database by name: its parameters
/// come from the engine when the call is prepared; ExecProc passes the
/// input values, runs it, returns the output values and, when the
/// procedure gives a cursor, opens the component over it.
class TCVLStoredProc : public TCVLDBDataSet {
 public:
  using TProgressEvent = std::function<void(TCVLStoredProc& Sender, int32_t PercentDone, bool& Continue)>;
  using TMessageEvent = std::function<void(TCVLStoredProc& Sender, const std::u16string& Message)>;
  using TNotifyEvent = std::function<void(TCVLStoredProc& Sender)>;

  explicit TCVLStoredProc(db::TComponent* Owner = nullptr);
  ~TCVLStoredProc() override;

  /// "No procedure name specified" without a name.
  void Prepare() { ChangePreparedHolding(true); }
  void UnPrepare() { ChangePreparedHolding(false); }
  bool GetPrepared() const noexcept { return FPrepared; }
  void SetPrepared(bool Value) { ChangePreparedHolding(Value); }
  void ExecProc();
  void Disconnect() override;
  void CopyParams(db::TParams& Value);

  const std::u16string& GetStoredProcName() const noexcept { return FProcName; }
  /// Disconnects; a name that differs only in letter case keeps the old
  /// spelling and the parameters.
  void SetStoredProcName(const std::u16string& Value);
  db::TParams& GetParams() noexcept { return *FParams; }
  void SetParams(const db::TParams& Value) { FParams->AssignValues(Value); }
  db::TParam& ParamByName(const std::u16string& Value) const { return FParams->ParamByName(Value); }
  int32_t GetParamCount() const noexcept { return FParams->Count(); }
  TCVLProcedureManager* GetProcedureHandle() const noexcept { return FProcedureHandle; }
  double GetExecutionTime() const noexcept { return FExecutionTime; }
  std::u16string GetEngineVersion() const;

  void Import(const std::u16string& ImportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToImport,
              const TCVLTextFileOptions& Options) override;
  void Export(const std::u16string& ExportFile, const std::u16string& StoreName,
              const std::vector<std::u16string>& ColumnsToExport,
              const TCVLTextFileOptions& Options) override;

  void PSSetCommandText(const std::u16string& CommandText) override;
  void PSExecute() override { ExecProc(); }
  db::TParams* PSGetParams() override { return FParams.get(); }
  void PSSetParams(const db::TParams& Value) override;

  TProgressEvent OnProgress;
  TMessageEvent OnStatusMessage, OnLogMessage;
  TNotifyEvent BeforePrepare, AfterPrepare, BeforeUnPrepare, AfterUnPrepare;

 protected:
  TCVLCursor* CreateHandle() override;
  void DestroyHandle(TCVLCursor* Handle) override;
  /// The database or session name changed.
  void Unprepare() override { UnPrepare(); }
  /// Without the database flag.
  void ChangePrepared(bool Value) override;
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();

 private:
  friend struct components_detail::TMessageRouting;

  TCVLCursor* CreateCursor();
  TCVLCursor* GetProcedureCursor();

  TCVLProcedureManager* FProcedureHandle = nullptr;
  std::u16string FProcName;
  bool FPrepared = false;
  std::unique_ptr<db::TParams> FParams;
  double FExecutionTime = 0;
};

}  // namespace cvl
