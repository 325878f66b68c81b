// The table component: opening the table, choosing the index, the field
// and index definitions, the message handlers and the provider support.
#include <algorithm>
#include <memory>

#include "client_server/cvlrequestcodes.h"
#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dbconsts.h"
#include "components/framework/dblinks.h"
#include "components/framework/dbprovider.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

// Presents one table as a dataset: it opens a cursor through the database manager, selects an
// index, and keeps key sizes, key buffers and ranges in step with that index. The chosen order
// lives in FIndexName, and FFieldsIndex tells whether that text is an index name or a list of
// fields. Index definitions are read on demand, from the open cursor or from a temporary one, and
// many lookups refresh them first. Posting, deleting, importing and exporting run with the
// session's messages routed to this table's events. The provider methods build on the same
// definitions, ranges and database flags.
constexpr char16_t kMissingTableName[] = u"Missing table name";

/// Frees a cursor that a database manager handed out.
void FreeCursor(TCVLDatabaseManager* Database, TCVLCursor* Cursor) {
  if (Cursor == nullptr) return;
  // The cursor leaves the manager's list before it is deleted, so the list never holds a pointer
  // to freed memory. Without a manager it is just deleted.
  if (Database != nullptr) Database->GetCursors().RemoveObject(Cursor, false);
  delete Cursor;
}

/// Whether every field of a ";"-separated list is a field of DataSet.
bool AllFieldsExist(const db::TDataSet& DataSet, const std::u16string& Fields) {
  for (const std::u16string& name : db::SplitFieldNames(Fields))
    if (DataSet.FindField(name) == nullptr) return false;
  return true;
}

}  // namespace

TCVLTable::TCVLTable(db::TComponent* Owner)
    : TCVLDBDataSet(Owner), FIndexDefs(this), FMasterLink(std::make_unique<db::TMasterDataLink>(this)) {
  // Both callbacks capture this object, so the link must not outlive it; the destructor resets the
  // link explicitly.
  FMasterLink->OnMasterChange = [this] { MasterChanged(); };
  FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TCVLTable::~TCVLTable() {
  try {
    if (Active()) Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor raises nothing
  }
  // Runs even when Close failed, and before the other members go, because the link's callbacks
  // call back into this table.
  FMasterLink.reset();
}

std::u16string TCVLTable::GetEngineVersion() const {
  return DecimalToString(kEngineVersion) + u" Build " + IntToString(kEngineBuild);
}

// ---- Properties ----

void TCVLTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  // The mode takes effect when the table is opened, so it cannot change on an open one. Setting
  // the same value passes even then.
  CheckInactive();
  FExclusive = Value;
}

void TCVLTable::SetTableName(const std::u16string& Value) {
  // During loading the name is stored without checks or events.
  if (IsLoading()) {
    FTableName = Value;
    return;
  }
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // DataEvent reacts to this by marking the index definitions as out of date, so those of the
  // former table are not reused.
  DataEvent(db::TDataEvent::dePropertyChange);
}

// Splits at the first dot: "a.b.c" gives schema "a" and table "b.c", while "orders" gives an empty
// schema and table "orders".
void TCVLTable::SplitTableName(std::u16string& SchemaName, std::u16string& TableName) const {
  const size_t dot = FTableName.find(u'.');
  if (dot == std::u16string::npos) {
    SchemaName.clear();
    TableName = FTableName;
  } else {
    SchemaName = FTableName.substr(0, dot);
    TableName = FTableName.substr(dot + 1);
  }
}

int32_t TCVLTable::GetPhysicalRecordCount() {
  CheckActive();
  // An active dataset can still lack a cursor; it then counts as having no rows.
  if (GetHandle() == nullptr) return 0;
  return CVLCall([&] { return GetHandle()->GetTotalRowCount(); });
}

// ---- Opening and closing ----

TCVLCursor* TCVLTable::CreateHandle() {
  if (FTableName.empty()) db::DatabaseError(kMissingTableName);
  // Definitions read earlier may not match the table about to be opened.
  FIndexDefs.SetUpdated(false);
  std::u16string schemaName, tableName;
  SplitTableName(schemaName, tableName);
  TCVLDatabaseManager* database = GetDBHandle();
  TCVLCursor* cursor =
      CVLCall([&] { return database->OpenTable(schemaName, tableName, GetReadOnly(), FExclusive); });
  // Until the end of this method nobody else owns the cursor, so a failure in the index steps must
  // free it.
  TCVLScopeExit freeOnFailure([&] { FreeCursor(database, cursor); });
  if (!FIndexName.empty()) {
    // The definitions come from the new cursor: the dataset has none yet.
    const bool storeDefs = FStoreDefs;
    CVLCall([&] { ReadIndexDefs(*cursor); });
    FStoreDefs = storeDefs;
    // Set before GetIndexParams, whose Update call would otherwise have UpdateIndexDefs open a
    // second, temporary cursor.
    FIndexDefs.SetUpdated(true);
    const std::u16string indexToUse = GetIndexParams(FIndexName, FFieldsIndex);
    // A name that the table does not have is passed over, and the table opens without switching
    // its index.
    if (cursor->GetIndexes().FindByName(indexToUse, false) != nullptr)
      CVLCall([&] { cursor->SetActiveIndexName(indexToUse); });
  }
  freeOnFailure.Release();
  // DestroyHandle needs the manager that made this cursor, even if GetDBHandle would return
  // another one by then.
  FHandleDatabase = database;
  return cursor;
}

void TCVLTable::DestroyHandle(TCVLCursor* Handle) {
  FreeCursor(FHandleDatabase, Handle);
  FHandleDatabase = nullptr;
}

void TCVLTable::PrepareCursor() {
  // The index layout is read before the key buffers are allocated; ResetCursorRows keeps the same
  // order.
  GetIndexInfo();
  AllocKeyBuffers();
  // The returned name is not needed. The call brings the definitions up to date and looks up the
  // index for a field list.
  GetIndexParams(FIndexName, FFieldsIndex);
  CheckMasterRange();
}

void TCVLTable::UnprepareCursor() {
  FreeKeyBuffers();
  FIndexFieldCount = 0;
  FKeySize = 0;
}

void TCVLTable::ResetCursorRows() {
  // The parked key buffers (cached updates) keep their keys across the
  // new rows.
  std::array<TCVLKeyBuffer, kCVLKeyBufferCount> parked;
  // Moved out first, so that FreeKeyBuffers below does not release the saved keys with the rest.
  for (size_t i = 0; i < parked.size(); ++i) parked[i] = std::move(FSaveKeyBuffers[i]);
  // The keys are copied back rather than moved, so the parked records are freed on success as well
  // as on failure.
  TCVLScopeExit freeParked([&] {
    for (TCVLKeyBuffer& buffer : parked) FreeRecordBuffer(buffer.Record);
  });
  FreeKeyBuffers();
  TCVLDataSet::ResetCursorRows();
  // The active index may have changed, so its column count and key size are read again before new
  // buffers are made.
  GetIndexInfo();
  AllocKeyBuffers();
  for (size_t i = 0; i < parked.size(); ++i)
    if (parked[i].Record) CopyKeyBuffer(parked[i], FSaveKeyBuffers[i]);
}

// ---- Index selection ----

std::u16string TCVLTable::GetIndexName() const {
  // One string serves both properties, so at most one of them is non-empty. With "City;Name"
  // stored as a field list, the index name reads as empty and the field names as "City;Name".
  return FFieldsIndex ? std::u16string() : FIndexName;
}

std::u16string TCVLTable::GetIndexFieldNames() const {
  return FFieldsIndex ? FIndexName : std::u16string();
}

void TCVLTable::SetIndexName(const std::u16string& Value) {
  SetIndex(Value, false);
}

void TCVLTable::SetIndexFieldNames(const std::u16string& Value) {
  // An empty list is stored as an empty index name, so clearing either property leads to the same
  // state.
  SetIndex(Value, !Value.empty());
}

// Turns the stored order into the name of an index. An index name comes back unchanged, without a
// check that it exists; a field list is matched against the definitions. An empty order stays
// empty and does not trigger an update.
std::u16string TCVLTable::GetIndexParams(const std::u16string& IndexName, bool FieldsIndex) {
  if (IndexName.empty()) return {};
  FIndexDefs.Update();
  if (!FieldsIndex) return IndexName;
  return FIndexDefs.FindIndexForFields(IndexName).Name;
}

void TCVLTable::GetIndexInfo() {
  // Zeroed first, so a table without a cursor or active index reports no index fields and a key
  // size of zero.
  FIndexFieldCount = 0;
  FKeySize = 0;
  TCVLCursor* cursor = GetHandle();
  TCVLIndex* index = cursor != nullptr ? cursor->GetActiveIndexObject() : nullptr;
  if (index == nullptr) return;
  TCVLIndexColumns& columns = index->GetColumns();
  FIndexFieldCount = columns.GetCount();
  FKeySize = columns.GetKeySize();
  // The correction below is charSize - 2 for a plain character column: 0 for Unicode, -1
  // otherwise. A non-Unicode key of 50 with two such columns ends up as 48.
  const int32_t charSize = cursor->GetCharacterSet() == kCharacterSetUnicode ? 2 : 1;
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* source = columns.GetIndexColumn(i)->GetSourceColumn();
    if (source != nullptr && source->GetDataType() == kTypeChar && source->GetSubType() == kSubTypeNone)
      FKeySize += charSize - 2;
  }
}

// Changes the order. On a closed table this just stores the two values, and CreateHandle applies
// them on opening.
void TCVLTable::SetIndex(const std::u16string& Value, bool FieldsIndex) {
  // Comes before the comparison, so a pending edit is dealt with even if the order stays the same.
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    // Looked up before anything changes, so a failed lookup leaves the current index and
    // properties as they were.
    const std::u16string indexToUse = GetIndexParams(Value, FieldsIndex);
    SwitchToIndex(indexToUse);
    CheckMasterRange();
  }
  // Stored after the switch, so an error there does not leave the properties naming an index that
  // was not activated.
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync(0);
}

void TCVLTable::SwitchToIndex(const std::u16string& IndexName) {
  // A range is expressed in the keys of the current index and means nothing under another one.
  ResetCursorRange();
  UpdateCursorPos();
  try {
    GetHandle()->SetActiveIndexName(IndexName);
  } catch (...) {
    try {
      // After a failed switch the dataset is not left open on a cursor in an uncertain state.
      Close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the switch's error goes on
    }
    // The inner handler has ended by now, so the current exception is again the one from the
    // switch, not one from Close.
    RaiseComponentError(std::current_exception());
  }
  // The old sizes no longer apply; ResetCursorRows fills them in again through GetIndexInfo.
  FKeySize = 0;
  FIndexFieldCount = 0;
  // New record buffers, key buffers and bookmark values for the new index
  // (a failure closes the dataset).
  ResetCursorRows();
}

void TCVLTable::GetIndexNames(std::vector<std::u16string>& List) {
  // The names come from the definitions, so hidden and text indexes, which ReadIndexDefs leaves
  // out, are not listed.
  FIndexDefs.Update();
  List.clear();
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) List.push_back(FIndexDefs.Items(i).Name);
}

// Maps a zero-based position in the active index to a one-based field number, with 0 for no match.
// If the index column's source is the third cursor column, the loop stops at i = 2 and returns 3.
int32_t TCVLTable::IndexFieldNo(int32_t Index) const {
  TCVLCursor* cursor = GetHandle();
  TCVLIndex* index = cursor != nullptr ? cursor->GetActiveIndexObject() : nullptr;
  if (index == nullptr || Index < 0 || Index >= index->GetColumns().GetCount()) return 0;
  const TCVLColumn* source = index->GetColumns().GetIndexColumn(Index)->GetSourceColumn();
  if (source == nullptr) return 0;
  TCVLCursorColumns& columns = cursor->GetCursorColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* column = columns.GetCursorColumn(i)->GetSourceColumn();
    // The two sides may hold different objects for the same column, so equal positions count as a
    // match too.
    if (column == source || (column != nullptr && column->GetPosition() == source->GetPosition()))
      return i + 1;
  }
  return 0;
}

db::TField& TCVLTable::GetIndexFields(int32_t Index) {
  // FIndexFieldCount is 0 without an active index, so every position is refused then.
  if (Index < 0 || Index >= FIndexFieldCount) db::DatabaseError(db::SFieldIndexError);
  const int32_t fieldNo = IndexFieldNo(Index);
  // Zero means that the index column has no matching cursor column, so there is no real field name
  // to report.
  if (fieldNo == 0) db::DatabaseErrorFmt(db::SIndexFieldMissing, {u"__RowID"});
  db::TField* field = FieldByNumber(fieldNo);
  // The column exists but the dataset has no field for it. Field numbers start at 1 and
  // definitions at 0, hence the minus one.
  if (field == nullptr) db::DatabaseErrorFmt(db::SIndexFieldMissing, {FieldDefs().Items(fieldNo - 1).Name});
  return *field;
}

void TCVLTable::SetIndexFields(int32_t Index, db::TField& Value) {
  GetIndexFields(Index).SetValue(Value.Value());
}

bool TCVLTable::GetIsIndexField(const db::TField& Field) {
  // IndexFieldNo returns 0 for an index column without a match, so a field numbered 0 would
  // otherwise be taken for an index field.
  if (Field.FieldNo() <= 0) return false;
  for (int32_t i = 0; i < FIndexFieldCount; ++i)
    if (IndexFieldNo(i) == Field.FieldNo()) return true;
  return false;
}

// ---- Definitions ----

TCVLCursor* TCVLTable::OpenTemporaryCursor() {
  // Opens a second cursor for reading definitions, read-only and not exclusive, whatever the
  // table's own settings are. The caller owns it and must release it with FreeCursor.
  if (FTableName.empty()) db::DatabaseError(kMissingTableName);
  std::u16string schemaName, tableName;
  SplitTableName(schemaName, tableName);
  TCVLDatabaseManager* database = GetDBHandle();
  return CVLCall([&] { return database->OpenTable(schemaName, tableName, true, false); });
}

void TCVLTable::InitFieldDefs() {
  // An open table describes its fields from its own cursor; the rest of this method serves a
  // closed one.
  if (GetHandle() != nullptr) {
    TCVLDBDataSet::InitFieldDefs();
    return;
  }
  SetDatabaseFlag(TCVLDatabaseFlag::dbfFieldList, true);
  // Guards run in reverse order, so the temporary cursor is freed before this flag is dropped.
  TCVLScopeExit release([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfFieldList, false); });
  TCVLCursor* cursor = OpenTemporaryCursor();
  TCVLDatabaseManager* database = GetDBHandle();
  TCVLScopeExit freeCursor([&] { FreeCursor(database, cursor); });
  FieldDefs().Clear();
  TCVLCursorColumns& columns = cursor->GetCursorColumns();
  CVLCall([&] {
    for (int32_t i = 0; i < columns.GetCount(); ++i) AddColumnFieldDef(*cursor, i);
  });
}

// Replaces the whole list with the cursor's visible, non-text indexes. It does not mark the list
// as updated; both callers do that after it has succeeded.
void TCVLTable::ReadIndexDefs(TCVLCursor& Cursor) {
  FIndexDefs.Clear();
  TCVLCursorIndexes& indexes = Cursor.GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    TCVLIndex* index = indexes.GetIndex(i);
    if (index != nullptr && !index->GetHidden() && index->GetIndexType() != kIndexTypeText)
      AddIndexDef(*index);
  }
}

void TCVLTable::UpdateIndexDefs() {
  // CreateHandle relies on this early return: it fills the list itself and sets the flag.
  if (FIndexDefs.Updated()) return;
  SetDatabaseFlag(TCVLDatabaseFlag::dbfIndexList, true);
  TCVLScopeExit release([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfIndexList, false); });
  FieldDefs().Update();
  TCVLCursor* cursor = GetHandle();
  TCVLCursor* temporary = nullptr;
  TCVLDatabaseManager* database = GetDBHandle();
  // Watches the temporary pointer, which stays null when the table is open, so the table's own
  // cursor is never freed here.
  TCVLScopeExit freeCursor([&] { FreeCursor(database, temporary); });
  if (cursor == nullptr) cursor = temporary = OpenTemporaryCursor();
  // Reading the table's definitions changes nothing the program set.
  const bool storeDefs = FStoreDefs;
  CVLCall([&] { ReadIndexDefs(*cursor); });
  FStoreDefs = storeDefs;
  // Set last, so a failed read leaves the list marked as out of date and the next request tries
  // again.
  FIndexDefs.SetUpdated(true);
}

// Translates an engine index into a dataset definition with ";"-separated field lists. For columns
// A descending and B ascending, Fields is "A;B" and DescFields is "A".
void TCVLTable::AddIndexDef(TCVLIndex& Index) {
  uint32_t options = 0;
  // The index has a single type, so a primary key gets ixPrimary without ixUnique. Code that looks
  // for keys has to test both options.
  if (Index.GetIndexType() == kIndexTypePrimaryKey) options |= db::ixPrimary;
  if (Index.GetIndexType() == kIndexTypeUnique) options |= db::ixUnique;
  std::u16string fields, descFields, caseInsFields;
  auto append = [](std::u16string& List, const std::u16string& Name) {
    if (!List.empty()) List += u';';
    List += Name;
  };
  TCVLIndexColumns& columns = Index.GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    TCVLIndexColumn& column = *columns.GetIndexColumn(i);
    const TCVLColumn* source = column.GetSourceColumn();
    // The table column's name is preferred; the name held by the index column serves when there is
    // no source column.
    const std::u16string name = source != nullptr ? source->GetName() : column.GetName();
    append(fields, name);
    if (column.GetDescending()) append(descFields, name);
    // Case-insensitivity is one bit within the collation value, so it is masked out rather than
    // compared.
    if ((column.GetCollation() & (1 << kCaseInsensitiveFlag)) != 0) append(caseInsFields, name);
  }
  FIndexDefs.BeginUpdate();
  TCVLScopeExit endUpdate([&] { FIndexDefs.EndUpdate(); });
  db::TIndexDef& def = FIndexDefs.Add(Index.GetName(), fields, options);
  def.DescFields = descFields;
  def.CaseInsFields = caseInsFields;
}

void TCVLTable::DataEvent(db::TDataEvent Event, db::TField* Field, int32_t Info) {
  // Marked before the base class passes the event on, so anything that asks for definitions in
  // response gets fresh ones.
  if (Event == db::TDataEvent::dePropertyChange) FIndexDefs.SetUpdated(false);
  TCVLDBDataSet::DataEvent(Event, Field, Info);
}

// Finds the definition behind the chosen order, or the first primary key when none was chosen. The
// result points into FIndexDefs and should not be kept across a reread; it is null if nothing
// fits.
db::TIndexDef* TCVLTable::FindOrderIndexDef() {
  FIndexDefs.Update();
  if (!FIndexName.empty()) {
    if (!FFieldsIndex) {
      const int32_t at = FIndexDefs.IndexOf(FIndexName);
      return at >= 0 ? &FIndexDefs.Items(at) : nullptr;
    }
    return FIndexDefs.GetIndexForFields(FIndexName);
  }
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i)
    if ((FIndexDefs.Items(i).Options & db::ixPrimary) != 0) return &FIndexDefs.Items(i);
  return nullptr;
}

void TCVLTable::GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                                    std::vector<db::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  db::TDataSource* source = GetMasterSource();
  // Without a master dataset or master fields both lists stay empty.
  if (source == nullptr || source->DataSet() == nullptr || GetMasterFields().empty()) return;
  MasterFields = source->DataSet()->GetFieldList(GetMasterFields());
  // These are all the fields of the index, so this list can be longer than the master list.
  if (db::TIndexDef* def = FindOrderIndexDef()) DetailFields = GetFieldList(def->Fields);
}

// ---- Engine messages ----

void TCVLTable::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(*this, PercentDone, Continue);
}

void TCVLTable::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(*this, StatusMessage);
}

void TCVLTable::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(*this, LogMessage);
}

// Runs the call while the session manager reports progress, status and log messages to this table.
// Without a connected session there is no manager to hook into, and the call runs directly.
void TCVLTable::WithMessageHandlers(const std::function<void()>& Call) {
  TCVLDatabase* database = GetDatabase();
  TCVLSession* session = database != nullptr ? database->GetSession() : nullptr;
  if (session == nullptr || !session->GetConnected()) {
    Call();
    return;
  }
  TCVLSessionManager& manager = session->GetHandle();
  manager.SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  manager.SetOnStatusMessage([this](const std::u16string& Message) { DoStatusMessage(Message); });
  manager.SetOnLogMessage([this](const std::u16string& Message) { DoLogMessage(Message); });
  // The handlers capture this table, so they are removed even when the call throws; the manager
  // could otherwise call a table that is gone.
  TCVLScopeExit clear([&] {
    manager.SetOnProgress(nullptr);
    manager.SetOnStatusMessage(nullptr);
    manager.SetOnLogMessage(nullptr);
  });
  Call();
}

void TCVLTable::InternalPost() {
  WithMessageHandlers([&] { TCVLDBDataSet::InternalPost(); });
}

void TCVLTable::InternalDelete() {
  WithMessageHandlers([&] { TCVLDBDataSet::InternalDelete(); });
}

void TCVLTable::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                       const std::vector<std::u16string>& ColumnsToImport,
                       const TCVLTextFileOptions& Options) {
  WithMessageHandlers([&] { TCVLDBDataSet::Import(ImportFile, StoreName, ColumnsToImport, Options); });
}

void TCVLTable::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                       const std::vector<std::u16string>& ColumnsToExport,
                       const TCVLTextFileOptions& Options) {
  WithMessageHandlers([&] { TCVLDBDataSet::Export(ExportFile, StoreName, ColumnsToExport, Options); });
}

// ---- Provider support ----

bool TCVLTable::PSInTransaction() {
  // Looks the session and database up by name, so merely asking does not connect or open anything.
  // If either is not found, no transaction is reported.
  TCVLSession* session = EngineInstance()->FindSession(GetSessionName());
  if (session == nullptr) return false;
  TCVLDatabase* database = session->FindDatabase(GetDatabaseName());
  return database != nullptr && database->GetInTransaction();
}

void TCVLTable::PSStartTransaction() {
  SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, true);
  // On success the provider flag stays set for the whole transaction and PSEndTransaction drops
  // it; a failed start drops it at once.
  TCVLScopeExit releaseOnFailure([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, false); });
  GetDatabase()->StartTransaction(std::vector<std::u16string>{}, -1);
  releaseOnFailure.Release();
}

void TCVLTable::PSEndTransaction(bool Commit) {
  // Set up before the commit or rollback, so the flag is released even if that throws or there is
  // no database.
  TCVLScopeExit release([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, false); });
  if (TCVLDatabase* database = GetDatabase()) {
    if (Commit)
      database->Commit();
    else
      database->Rollback();
  }
}

int32_t TCVLTable::PSExecuteStatement(const std::u16string& SQL, db::TParams* Params,
                                      std::unique_ptr<db::TDataSet>* ResultSet) {
  // Keeps the flag's earlier state. Inside a provider transaction it was already set and must
  // remain so; outside one it is cleared again.
  const bool held = SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, true);
  TCVLScopeExit restore([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfProvider, held); });
  if (Params != nullptr)
    for (int32_t i = 0; i < Params->Count(); ++i) {
      db::TParam& param = (*Params)[i];
      // A parameter without a type takes the one that fits its value; declared types are left
      // alone.
      if (param.DataType() == db::TFieldType::ftUnknown)
        param.SetDataType(db::FieldTypeOfValue(param.Value().Type()));
    }
  if (ResultSet == nullptr) return GetDatabase()->Execute(SQL, Params);
  // The query is handed over after Execute has succeeded, so on failure it is freed and the
  // caller's pointer is untouched.
  auto query = std::make_unique<TCVLQuery>();
  const int32_t rows = GetDatabase()->Execute(SQL, Params, query.get());
  *ResultSet = std::move(query);
  return rows;
}

bool TCVLTable::PSUpdateRecord(db::TUpdateKind Kind, db::TDataSet& Delta) {
  // The base class gets the first try; the update object is used when it did not handle the
  // change.
  if (TCVLDBDataSet::PSUpdateRecord(Kind, Delta)) return true;
  TCVLDataSetUpdateObject* update = GetUpdateObject();
  auto* delta = dynamic_cast<TCVLDataSet*>(&Delta);
  // False tells the caller that the change has not been applied here.
  if (update == nullptr || delta == nullptr) return false;
  TCVLDataSet* previous = update->GetDataSet();
  update->SetDataSet(delta);
  // The update object normally serves another dataset, so it is pointed back even when Apply
  // throws.
  TCVLScopeExit pointBack([&] { update->SetDataSet(previous); });
  update->Apply(Kind);
  return true;
}

void TCVLTable::PSSetCommandText(const std::u16string& CommandText) {
  // Empty text keeps the current table. A different name requires the table to be closed, as
  // SetTableName checks.
  if (!CommandText.empty()) SetTableName(CommandText);
}

std::vector<db::TIndexDef> TCVLTable::PSGetIndexDefs(uint32_t IndexTypes) {
  FIndexDefs.Update();
  return db::FilterIndexDefs(FIndexDefs, IndexTypes, *this);
}

// Picks the order to offer a provider: the chosen index if it is usable, then the first primary
// key, then the first unique index, and null if there is none.
std::unique_ptr<db::TIndexDef> TCVLTable::PSGetDefaultOrder() {
  FIndexDefs.Update();
  const db::TIndexDef* found = nullptr;
  try {
    if (!FIndexName.empty()) {
      if (!FFieldsIndex) {
        found = &FIndexDefs.Find(FIndexName);
      } else {
        found = FIndexDefs.GetIndexForFields(FIndexName);
        // The returned list is dropped; the call is made for the exception it raises when a field
        // is missing.
        if (found != nullptr) GetFieldList(FIndexName);  // every field must exist
      }
    }
  } catch (const std::exception&) {
    found = nullptr;  // the chosen order is no help: the keys decide
  }
  // The outer loop puts any primary key ahead of any unique index, whatever their positions. The
  // test on found skips the search when the chosen order was usable and ends it at the first hit.
  for (uint32_t option : {db::ixPrimary, db::ixUnique})
    for (int32_t i = 0; found == nullptr && i < FIndexDefs.Count(); ++i)
      if ((FIndexDefs.Items(i).Options & option) != 0) found = &FIndexDefs.Items(i);
  if (found == nullptr) return nullptr;
  // A copy, so the caller's definition survives a later reread of FIndexDefs.
  return std::make_unique<db::TIndexDef>(*found);
}

std::u16string TCVLTable::PSGetKeyFields() {
  // Key fields found by the base class win; unique indexes are tried when it has none.
  std::u16string fields = TCVLDBDataSet::PSGetKeyFields();
  if (!fields.empty()) return fields;
  FIndexDefs.Update();
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    const db::TIndexDef& def = FIndexDefs.Items(i);
    // An index is skipped if the dataset lacks one of its fields, since a partial key could match
    // several rows.
    if ((def.Options & db::ixUnique) != 0 && AllFieldsExist(*this, def.Fields)) return def.Fields;
  }
  return {};
}

void TCVLTable::PSSetParams(const db::TParams& Params) {
  if (Params.Count() > 0) {
    Open();
    // Start and end receive the same values, which leaves the rows whose key equals the
    // parameters. A parameter of 5 gives the range from 5 to 5.
    for (TCVLKeyBufferKind kind : {TCVLKeyBufferKind::kbRangeStart, TCVLKeyBufferKind::kbRangeEnd}) {
      SetKeyBuffer(kind, true);
      for (int32_t i = 0; i < Params.Count(); ++i) {
        const db::TParam& param = Params.Items(i);
        // A parameter without a name goes by its position in the list: the second one sets the
        // second index field. A named one may come in any position.
        db::TField& field = param.Name().empty() ? GetIndexFields(i) : FieldByName(param.Name());
        field.SetValue(param.Value());
      }
      // Finishes the edit of this key buffer before the next one begins.
      Post();
    }
    ApplyRange();
  } else if (Active()) {
    // No parameters means no restriction, so a range left from an earlier call is lifted. A closed
    // table needs nothing.
    CancelRange();
  }
  TCVLDBDataSet::PSSetParams(Params);
}

}  // namespace cvl
