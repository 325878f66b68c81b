// The dataset bound by name to a database and a session component.
#include "components/cvlcomps.h"

#include <exception>

#include "components/cvlcomperrors.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dbconsts.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// Keeps a database open for as long as at least one flag gives a reason to hold it.
// SetDatabaseFlag opens it when the first flag goes in and closes it when the last one comes out.
// An open cursor and a prepared statement each hold their own flag, so one can end while the other
// keeps the database. Outside loading, a changed database or session name is accepted only while
// the dataset is inactive, and it drops the preparation.
constexpr char16_t kDatabaseOpen[] = u"Cannot perform this operation on an open database";

}  // namespace

TCVLDBDataSet::TCVLDBDataSet(db::TComponent* Owner) : TCVLDataSet(Owner) {}

TCVLDBDataSet::~TCVLDBDataSet() {
  try {
    if (Active()) Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor raises nothing
  }
  // The derived part is already destroyed here, so the flags are emptied and the database closed
  // directly; SetDatabaseFlag could call ChangePrepared, whose working versions belong to the
  // derived classes.
  if (FDatabase != nullptr) {
    FDatabaseFlags = {};
    try {
      CloseDatabase();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor raises nothing
    }
  }
}

// ---- Properties ----

TCVLDatabaseManager* TCVLDBDataSet::GetDBHandle() const {
  return FDatabase != nullptr ? FDatabase->GetHandle() : nullptr;
}

TCVLSession& TCVLDBDataSet::GetDBSession() const {
  if (FDatabase != nullptr && FDatabase->GetSession() != nullptr) return *FDatabase->GetSession();
  if (TCVLSession* session = EngineInstance()->FindSession(FSessionName)) return *session;
  return DefaultSession();
}

void TCVLDBDataSet::SetDatabaseName(const std::u16string& Value) {
  if (IsLoading()) {
    FDatabaseName = Value;
    return;
  }
  if (SameString(Value, FDatabaseName)) return;
  CheckInactive();
  // A preparation alone can hold the database, so it is dropped first; the check below then
  // refuses only when the database is still held.
  Unprepare();
  if (FDatabase != nullptr) db::DatabaseError(kDatabaseOpen);
  FDatabaseName = Value;
  DataEvent(db::TDataEvent::dePropertyChange);
}

void TCVLDBDataSet::SetSessionName(const std::u16string& Value) {
  if (IsLoading()) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckInactive();
  Unprepare();
  FSessionName = Value;
  DataEvent(db::TDataEvent::dePropertyChange);
}

// ---- The database ----

void TCVLDBDataSet::OpenDatabase() {
  TCVLSession& session = EngineInstance()->OpenSession(FSessionName);
  FDatabase = &session.OpenDatabase(FDatabaseName);
  FDatabase->RegisterClient(this);
}

void TCVLDBDataSet::CloseDatabase() {
  TCVLDatabase* database = FDatabase;
  // Cleared before the calls below, so a nested CloseDatabase finds null and returns.
  FDatabase = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  if (TCVLSession* session = database->GetSession()) session->CloseDatabase(database);
}

bool TCVLDBDataSet::SetDatabaseFlag(TCVLDatabaseFlag Flag, bool Value) {
  // A prepared engine object goes before the database that holds it.
  if (!Value && FDatabaseFlags == TCVLDatabaseFlags{Flag}) ChangePrepared(false);
  const bool wasSet = FDatabaseFlags.Contains(Flag);
  if (Value == wasSet) return wasSet;
  if (Value) {
    // The flag goes in only after the open succeeded, so a failed open leaves the set empty.
    if (FDatabaseFlags.Empty()) OpenDatabase();
    FDatabaseFlags.Include(Flag);
  } else {
    FDatabaseFlags.Exclude(Flag);
    if (FDatabaseFlags.Empty()) CloseDatabase();
  }
  return wasSet;
}

// ---- Preparing (the query, script and stored procedure) ----

void TCVLDBDataSet::ChangePreparedHolding(bool Value) {
  if (Value) {
    try {
      // Runs before the catch block does, so the database is already released when the error is
      // raised again.
      TCVLScopeExit releaseOnFailure([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfPrepared, false); });
      SetDatabaseFlag(TCVLDatabaseFlag::dbfPrepared, true);
      ChangePrepared(true);
      releaseOnFailure.Release();
    } catch (...) {
      RaiseComponentError(std::current_exception());
    }
    return;
  }
  try {
    ChangePrepared(false);
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
  }
  SetDatabaseFlag(TCVLDatabaseFlag::dbfPrepared, false);
}

void TCVLDBDataSet::CopyPreparedParams(const db::TParams& Params, bool Prepared, db::TParams& Value) {
  // With no parameters known yet, the component is prepared just long enough to fill them, then
  // unprepared.
  if (Prepared || Params.Count() != 0) {
    Value.Assign(Params);
    return;
  }
  ChangePreparedHolding(true);
  TCVLScopeExit unprepare([&] { ChangePreparedHolding(false); });
  Value.Assign(Params);
}

// ---- Opening and closing ----

void TCVLDBDataSet::OpenCursor() {
  SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, true);
  TCVLDataSet::OpenCursor();
}

void TCVLDBDataSet::CloseCursor() {
  // Releases after the cursor is closed, since the cursor lives in the database, and also when
  // closing fails.
  TCVLScopeExit release([&] { SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false); });
  TCVLDataSet::CloseCursor();
}

void TCVLDBDataSet::Disconnect() {
  Close();
}

void TCVLDBDataSet::AutoOpenCursor(TCVLCursor* Handle) {
  if (Handle == nullptr) {
    SetDatabaseFlag(TCVLDatabaseFlag::dbfOpened, false);
    return;
  }
  // Open reaches CreateHandle, which returns this cursor instead of running the SQL a second time.
  FUseExistingHandle = true;
  FExistingHandle = Handle;
  TCVLScopeExit clear([&] {
    FUseExistingHandle = false;
    FExistingHandle = nullptr;
  });
  Open();
}

}  // namespace cvl
