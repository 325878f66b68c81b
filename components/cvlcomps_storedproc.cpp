// The stored-procedure component.
#include <exception>
#include <memory>

#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "components/internal/cvlcompsshared.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

using components_detail::TMessageRouting;

namespace {

// Runs a stored procedure through the dataset interface. Preparing asks the database for a
// procedure manager under the stored name and keeps it in FProcedureHandle. A run then copies the
// input parameters in, executes, and copies the output parameters back. ExecProc and opening the
// dataset both reach this through CreateCursor, which prepares on demand, so later runs reuse the
// prepared procedure. Changing the name or disconnecting gives the procedure up, and a different
// name also drops the parameters.
constexpr char16_t kNoProcedureName[] = u"No procedure name specified";

}  // namespace

TCVLStoredProc::TCVLStoredProc(db::TComponent* Owner)
    : TCVLDBDataSet(Owner), FParams(std::make_unique<db::TParams>()) {}

// Disconnects here, while FParams and the procedure handle still exist, because members and base
// class are torn down after this body.
TCVLStoredProc::~TCVLStoredProc() {
  try {
    Disconnect();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor cannot report; the database frees the rest
  }
}

// The base part runs before UnPrepare because ChangePrepared starts by checking that the dataset
// is inactive.
void TCVLStoredProc::Disconnect() {
  TCVLDBDataSet::Disconnect();
  UnPrepare();
}

std::u16string TCVLStoredProc::GetEngineVersion() const {
  return components_detail::EngineVersionText();
}

void TCVLStoredProc::SetStoredProcName(const std::u16string& Value) {
  // While the component is being loaded the name is just stored, so parameters loaded alongside it
  // are not cleared.
  if (IsLoading()) {
    FProcName = Value;
    return;
  }
  // This comes before the comparison, so setting the same name again still disconnects but keeps
  // the parameters.
  Disconnect();
  if (SameString(Value, FProcName)) return;
  FProcName = Value;
  // The parameters describe the previous procedure and would not fit the new one.
  FParams->Clear();
}

// ---- Preparing ----------------------------------------------------------------------------------

void TCVLStoredProc::ChangePrepared(bool Value) {
  CheckInactive();
  // Asking for the current state fires no events, which lets CreateCursor request preparation on
  // every run.
  if (Value == FPrepared) return;
  if (Value) {
    if (FProcName.empty()) db::DatabaseError(kNoProcedureName);
    DoBeforePrepare();
    TCVLDatabaseManager& database = *GetDBHandle();
    FProcedureHandle = database.PrepareProcedure(FProcName);
    // If filling the parameters fails, the procedure manager goes back to the database and
    // FPrepared is still false.
    TCVLScopeExit freeOnFailure([&] { database.FreeProcedureManager(FProcedureHandle); });
    SetParamValues(*FParams, FProcedureHandle->GetParamValues());
    // Released before the AfterPrepare event: an exception from that handler leaves the procedure
    // prepared.
    freeOnFailure.Release();
    FPrepared = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    // Without a database handle there is no manager to return the procedure to, so the state is
    // simply reset.
    if (TCVLDatabaseManager* database = GetDBHandle()) database->FreeProcedureManager(FProcedureHandle);
    FProcedureHandle = nullptr;
    FPrepared = false;
    DoAfterUnPrepare();
  }
}

void TCVLStoredProc::CopyParams(db::TParams& Value) {
  CopyPreparedParams(*FParams, FPrepared, Value);
}

// ---- Running ------------------------------------------------------------------------------------

void TCVLStoredProc::ExecProc() {
  CheckInactive();
  SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, true);
  // The opened flag is taken back only on failure; after a successful run it stays set.
  TCVLScopeExit clearOnFailure([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false); });
  AutoOpenCursor(CreateCursor());
  clearOnFailure.Release();
}

TCVLCursor* TCVLStoredProc::CreateHandle() {
  // An existing handle is handed out as it is, without running the procedure again.
  if (GetUseExistingHandle()) return GetExistingHandle();
  return CreateCursor();
}

void TCVLStoredProc::DestroyHandle(TCVLCursor* Handle) {
  components_detail::FreeResultCursor(GetDBHandle(), Handle);
}

TCVLCursor* TCVLStoredProc::CreateCursor() {
  return CVLCall([&]() -> TCVLCursor* {
    if (FProcName.empty()) db::DatabaseError(kNoProcedureName);
    ChangePrepared(true);
    return GetProcedureCursor();
  });
}

// Executes the prepared procedure and passes the cursor to the caller, who then owns it. The
// result may be null, so callers must allow for a run without a cursor. FProcedureHandle must be
// set, which CreateCursor ensures by preparing first.
TCVLCursor* TCVLStoredProc::GetProcedureCursor() {
  TCVLProcedureManager& procedure = *FProcedureHandle;
  TCVLCursor* cursor = nullptr;
  TMessageRouting::Run(*this, &procedure, [&] {
    AssignInputParams(*FParams, procedure.GetParamValues());
    cursor = procedure.Execute();
    // Set up after Execute, so it covers the steps in which a cursor already exists but the caller
    // does not have it yet.
    TCVLScopeExit freeOnFailure([&] {
      if (cursor != nullptr) DestroyHandle(cursor);
    });
    AssignOutputParams(*FParams, procedure.GetParamValues());
    // Dividing by 1000.0 keeps the fraction: 1500 becomes 1.5.
    FExecutionTime = procedure.GetElapsedTime() / 1000.0;
    freeOnFailure.Release();
  });
  return cursor;
}

// ---- Import and export --------------------------------------------------------------------------

void TCVLStoredProc::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                            const std::vector<std::u16string>& ColumnsToImport,
                            const TCVLTextFileOptions& Options) {
  // No procedure takes part, so null is passed in its place. The qualified call reaches the base
  // version instead of this method again.
  TMessageRouting::Run(*this, nullptr,
                       [&] { TCVLDBDataSet::Import(ImportFile, StoreName, ColumnsToImport, Options); });
}

void TCVLStoredProc::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                            const std::vector<std::u16string>& ColumnsToExport,
                            const TCVLTextFileOptions& Options) {
  TMessageRouting::Run(*this, nullptr,
                       [&] { TCVLDBDataSet::Export(ExportFile, StoreName, ColumnsToExport, Options); });
}

// ---- Provider support ---------------------------------------------------------------------------

void TCVLStoredProc::PSSetCommandText(const std::u16string& CommandText) {
  // Empty text keeps the current name. A new name clears the parameters, so it has to be set
  // before PSSetParams.
  if (!CommandText.empty()) SetStoredProcName(CommandText);
}

void TCVLStoredProc::PSSetParams(const db::TParams& Value) {
  // An empty list keeps the present parameters, but the dataset is closed either way, so old rows
  // do not stay open.
  if (Value.Count() != 0) FParams->Assign(Value);
  Close();
}

// ---- Events -------------------------------------------------------------------------------------

void TCVLStoredProc::DoProgress(int32_t PercentDone, bool& Continue) {
  // Without a handler Continue keeps the value the caller gave it.
  if (OnProgress) OnProgress(*this, PercentDone, Continue);
}

void TCVLStoredProc::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(*this, StatusMessage);
}

void TCVLStoredProc::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(*this, LogMessage);
}

void TCVLStoredProc::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(*this);
}

void TCVLStoredProc::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(*this);
}

void TCVLStoredProc::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(*this);
}

void TCVLStoredProc::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(*this);
}

}  // namespace cvl
