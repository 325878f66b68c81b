// The query component and its master data link.
#include <exception>
#include <utility>

#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "components/framework/dbconsts.h"
#include "components/framework/dberrors.h"
#include "components/framework/dbprovider.h"
#include "components/internal/cvlcompsshared.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlprescan.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl {

using components_detail::TMessageRouting;
using components_detail::TrimBlanks;

namespace {

// Runs one SQL statement and exposes its result as a dataset, with parameters taken from the text.
// A change of FSQL reaches QueryChanged, which disconnects and has ParseParams rebuild FText and
// the parameter list. ChangePrepared turns FText into the engine statement, and GetQueryCursor
// copies parameters in, executes, and copies results and statistics back. Both ExecSQL and a plain
// open go through CreateCursor. With a master dataset linked, the data link reopens the query
// whenever the master moves, and unbound parameters are refilled from the master's fields.
constexpr char16_t kNoSQLStatement[] = u"No SQL statement specified";

}  // namespace

// ---- The master data link ----------------------------------------------------------------------

db::TDataSet* TCVLQueryDataLink::GetDetailDataSet() {
  return &FQuery;
}

// An inactive query is left alone, so activity in the master never opens it by itself.
void TCVLQueryDataLink::ActiveChanged() {
  if (FQuery.Active()) FQuery.RefreshParams();
}

void TCVLQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

// A null Field stands for a change of the whole record; an edit to a single master field does not
// rerun the query.
void TCVLQueryDataLink::RecordChanged(db::TField* Field) {
  if (Field == nullptr && FQuery.Active()) FQuery.RefreshParams();
}

// ---- Life ---------------------------------------------------------------------------------------

TCVLQuery::TCVLQuery(db::TComponent* Owner)
    : TCVLDBDataSet(Owner), FParams(std::make_unique<db::TParams>()), FDataLink(*this) {
  // Every route that edits the text, including direct edits of the list, ends in QueryChanged
  // through this hook.
  FSQL.OnChange = [this] { QueryChanged(); };
}

TCVLQuery::~TCVLQuery() {
  try {
    // Done here and not left to the base destructor, because ChangePrepared still reaches this
    // class's version only while this object is whole.
    Disconnect();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report; the database frees the rest
  }
  FSQL.OnChange = nullptr;
}

void TCVLQuery::Disconnect() {
  // The dataset must close first: unpreparing goes through ChangePrepared, which refuses an active
  // dataset.
  TCVLDBDataSet::Disconnect();
  UnPrepare();
}

std::u16string TCVLQuery::GetEngineVersion() const {
  return components_detail::EngineVersionText();
}

// ---- The text and its parameters ----------------------------------------------------------------

void TCVLQuery::SetSQL(const db::TStrings& Value) {
  // Texts that differ only in surrounding blanks count as equal, so a prepared or open query stays
  // as it is.
  if (TrimBlanks(FSQL.Text()) == TrimBlanks(Value.Text())) return;
  Disconnect();
  // Groups the assignment into one change notice, sent when the guard ends the update after
  // Assign.
  FSQL.BeginUpdate();
  TCVLScopeExit endUpdate([&] { FSQL.EndUpdate(); });
  FSQL.Assign(Value);
}

void TCVLQuery::QueryChanged() {
  const std::u16string text = FSQL.Text();
  if (TrimBlanks(text) == TrimBlanks(FOldSQL)) return;
  // Recorded before the work below, so a further notice for the same text returns at the
  // comparison above.
  FOldSQL = text;
  if (IsLoading()) {
    // While loading, FText is built but the parameter list is left untouched, so parameters loaded
    // with the component keep their settings.
    ParseParams(false);
    return;
  }
  Disconnect();
  ParseParams(FParamCheck || IsDesigning());
  DataEvent(db::TDataEvent::dePropertyChange);
}

// Sets FText, the form of the statement handed to the engine, and with Generate also rebuilds
// FParams from the names found in the text.
void TCVLQuery::ParseParams(bool Generate) {
  const std::u16string text = FSQL.Text();
  int32_t pos = 1;
  if (!Generate) {
    FText = ParseSQL(text, pos, nullptr, nullptr, false, u';', false, false);
    return;
  }
  db::TParams found;
  FText = ParseSQL(
      text, pos, nullptr,
      [&](const std::u16string& Name, int32_t ParamType, TCVLParamValues* /*Params*/) {
        ParamFound(Name, ParamType, found);
      },
      false, u';', false, false);
  // Values carry over by name before the old list goes. If the old text had A with value 5 and the
  // new one has A and B, A keeps 5 and B starts without a value.
  found.AssignValues(*FParams);
  FParams->Clear();
  FParams->Assign(found);
}

TCVLSQLStatementType TCVLQuery::GetStatementType() const {
  const int32_t code = SQLStatementType(FSQL.Text());
  // The range is checked before the cast, so a code such as -1 yields stUnknown and not an
  // enumerator that does not exist.
  if (code < 0 || code > static_cast<int32_t>(TCVLSQLStatementType::stSetProcedureCache))
    return TCVLSQLStatementType::stUnknown;
  return static_cast<TCVLSQLStatementType>(code);
}

// ---- Settings -----------------------------------------------------------------------------------

void TCVLQuery::SetRequestSensitive(bool Value) {
  // Setting the current value again is accepted even on an open query; only a real change needs it
  // closed.
  if (Value == FRequestSensitive) return;
  CheckInactive();
  FRequestSensitive = Value;
}

void TCVLQuery::SetRequestPlan(bool Value) {
  if (Value == FRequestPlan) return;
  CheckInactive();
  FRequestPlan = Value;
}

bool TCVLQuery::GetSensitive() const {
  // The answer comes from the prepared statement, so it is false whenever none is held.
  return FStatementHandle != nullptr && FStatementHandle->GetLiveResult();
}

// ---- Preparing ----------------------------------------------------------------------------------

void TCVLQuery::ChangePrepared(bool Value) {
  // Creates or frees the engine statement. A database flag must already be set when preparing,
  // because the database handle is dereferenced without a test; ChangePreparedHolding and ExecSQL
  // see to that.
  CheckInactive();
  if (Value == FPrepared) return;
  if (Value) {
    if (FText.empty()) db::DatabaseError(kNoSQLStatement);
    DoBeforePrepare();
    TCVLDatabaseManager& database = *GetDBHandle();
    FStatementHandle = database.PrepareStatement(FText);
    // Covers the parameter work below: an error there frees the statement, and FPrepared stays
    // false.
    TCVLScopeExit freeOnFailure([&] { database.FreeStatementManager(FStatementHandle); });
    // By position: the engine's parameters stand where the markers stood.
    const TCVLParamValues& values = FStatementHandle->GetParamValues();
    for (int32_t i = 0; i < values.GetCount() && i < FParams->Count(); ++i) {
      db::TParam& param = (*FParams)[i];
      const TCVLParamValue& value = values.ParamAt(i);
      param.SetParamType(TranslateParamType(value.GetParamType()));
      // Only a parameter without a type takes over the engine's; one that the caller has typed
      // keeps its type and value.
      if (param.DataType() == db::TFieldType::ftUnknown) SetParam(param, value);
    }
    freeOnFailure.Release();
    // Set before the event, so an AfterPrepare handler already sees a prepared query.
    FPrepared = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    // Needs the database still held, which is why SetDatabaseFlag unprepares before it clears the
    // last flag.
    if (TCVLDatabaseManager* database = GetDBHandle()) database->FreeStatementManager(FStatementHandle);
    FStatementHandle = nullptr;
    FPrepared = false;
    DoAfterUnPrepare();
  }
}

// ---- Running ------------------------------------------------------------------------------------

void TCVLQuery::ExecSQL() {
  CheckInactive();
  // Opens the database before CreateCursor prepares against it. If the query was not prepared
  // beforehand, this is the only flag, and clearing it later also unprepares the statement.
  SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, true);
  TCVLScopeExit clearOnFailure([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false); });
  // A statement without a result set gives a null cursor, and AutoOpenCursor then only releases
  // the flag; otherwise the dataset opens on the cursor.
  AutoOpenCursor(CreateCursor());
  clearOnFailure.Release();
}

TCVLCursor* TCVLQuery::CreateHandle() {
  // When ExecSQL has already run the statement, its cursor is handed over; creating another would
  // execute the statement twice.
  if (GetUseExistingHandle()) return GetExistingHandle();
  return CreateCursor();
}

void TCVLQuery::DestroyHandle(TCVLCursor* Handle) {
  components_detail::FreeResultCursor(GetDBHandle(), Handle);
}

TCVLCursor* TCVLQuery::CreateCursor() {
  return CVLCall([&]() -> TCVLCursor* {
    if (FSQL.Count() == 0) db::DatabaseError(kNoSQLStatement);
    // Does nothing when already prepared, so repeated runs share one engine statement.
    ChangePrepared(true);
    // Must come before GetQueryCursor, which copies FParams into the statement.
    if (FDataLink.DataSource() != nullptr) SetParamsFromCursor();
    return GetQueryCursor();
  });
}

TCVLCursor* TCVLQuery::GetQueryCursor() {
  TCVLStatementManager& statement = *FStatementHandle;
  // These requests shape the result, so they are set anew before each execution.
  statement.SetWantLiveResult(FRequestSensitive);
  statement.SetWantConstrained(FConstrained);
  statement.SetWantExecutionPlan(FRequestPlan);
  TCVLCursor* cursor = nullptr;
  TMessageRouting::Run(*this, &statement, [&] {
    AssignInputParams(*FParams, statement.GetParamValues());
    cursor = statement.Execute();
    // From here the cursor belongs to this call: if copying the outputs or statistics fails, it is
    // destroyed and not leaked.
    TCVLScopeExit freeOnFailure([&] {
      if (cursor != nullptr) DestroyHandle(cursor);
    });
    AssignOutputParams(*FParams, statement.GetParamValues());
    FPlan.SetText(statement.GetExecutionPlan());
    FRowsAffected = statement.GetAffectedRowCount();
    // The elapsed time is divided by a thousand: 1250 becomes 1.25.
    FExecutionTime = statement.GetElapsedTime() / 1000.0;
    FExecutionResult = statement.GetStmtResult();
    freeOnFailure.Release();
  });
  return cursor;
}

// ---- Master and detail --------------------------------------------------------------------------

void TCVLQuery::SetParamsFromCursor() {
  db::TDataSet* master = FDataLink.DataSet();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    db::TParam& param = (*FParams)[i];
    // A bound parameter holds a value the caller gave, which takes precedence over the master's
    // field.
    if (param.Bound()) continue;
    param.SetValue(master->FieldByName(param.Name()).Value());
    // Left unbound on purpose, so the next master record can replace the value; otherwise the
    // detail would stay on the first one.
    param.SetBound(false);
  }
}

void TCVLQuery::RefreshParams() {
  // Keeps attached controls from showing the closed state between Close and Open.
  DisableControls();
  TCVLScopeExit enable([&] { EnableControls(); });
  db::TDataSet* master = FDataLink.DataSet();
  // In dsSetKey the master's fields hold a search key being typed and not a record, so the detail
  // waits.
  if (master != nullptr && master->Active() && master->State() != db::TDataSetState::dsSetKey) {
    Close();
    Open();
  }
}

void TCVLQuery::GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                                    std::vector<db::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  db::TDataSet* master = FDataLink.DataSet();
  if (master == nullptr) return;
  for (int32_t i = 0; i < FParams->Count(); ++i) {
    const std::u16string& name = (*FParams)[i].Name();
    db::TField* masterField = master->FindField(name);
    // Links are matched by parameter name; a parameter with no field of that name in the master is
    // no link.
    if (masterField == nullptr) continue;
    MasterFields.push_back(masterField);
    if (db::TField* detailField = FindField(name)) DetailFields.push_back(detailField);
  }
}

// ---- Import and export --------------------------------------------------------------------------

void TCVLQuery::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                       const std::vector<std::u16string>& ColumnsToImport,
                       const TCVLTextFileOptions& Options) {
  TMessageRouting::Run(*this, nullptr,
                       [&] { TCVLDBDataSet::Import(ImportFile, StoreName, ColumnsToImport, Options); });
}

void TCVLQuery::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                       const std::vector<std::u16string>& ColumnsToExport,
                       const TCVLTextFileOptions& Options) {
  TMessageRouting::Run(*this, nullptr,
                       [&] { TCVLDBDataSet::Export(ExportFile, StoreName, ColumnsToExport, Options); });
}

// ---- Provider support ---------------------------------------------------------------------------

std::u16string TCVLQuery::PSGetTableName() {
  return db::GetTableNameFromSQL(FSQL.Text());
}

void TCVLQuery::PSSetCommandText(const std::u16string& CommandText) {
  // Setting the text fires OnChange, so QueryChanged disconnects and parses again; an empty
  // command leaves the present text in place.
  if (!CommandText.empty()) FSQL.SetText(CommandText);
}

std::unique_ptr<db::TIndexDef> TCVLQuery::PSGetDefaultOrder() {
  std::unique_ptr<db::TIndexDef> order = TCVLDBDataSet::PSGetDefaultOrder();
  // The ORDER BY clause is consulted only when the base class knows no default order.
  if (order == nullptr) order = db::GetIndexForOrderBy(FSQL.Text(), *this);
  return order;
}

void TCVLQuery::PSSetParams(const db::TParams& Value) {
  // An empty list leaves the present parameters alone. The query closes either way, so new values
  // take effect at the next open.
  if (Value.Count() != 0) FParams->Assign(Value);
  Close();
}

// ---- Events -------------------------------------------------------------------------------------

void TCVLQuery::DoProgress(int32_t PercentDone, bool& Continue) {
  // With no handler set, Continue keeps the value the caller put in.
  if (OnProgress) OnProgress(*this, PercentDone, Continue);
}

void TCVLQuery::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(*this, StatusMessage);
}

void TCVLQuery::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(*this, LogMessage);
}

void TCVLQuery::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(*this);
}

void TCVLQuery::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(*this);
}

void TCVLQuery::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(*this);
}

void TCVLQuery::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(*this);
}

}  // namespace cvl
