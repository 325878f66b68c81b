/*
 * Ties a database component to a session found by name, opens and closes the database through that
 * session, and runs transactions on the handle it gets back. FHandle is the shared state: null
 * means closed, and the name setters and transaction calls test it first. Connecting goes through
 * CheckSessionName, which binds the session, checks the database name within it and opens it.
 * Disconnecting releases the datasets before the handle is returned. During loading the name
 * setters only store their values, and Loaded resolves them afterwards.
 */
#include "components/cvldatabase.h"

#include <exception>
#include <utility>

#include "client_server/cvlrequestcodes.h"
#include "components/cvlcomperrors.h"
#include "components/cvldataset.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dbdataset.h"
#include "components/framework/dberrors.h"
#include "components/internal/cvlrowtexts.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

namespace {

constexpr std::u16string_view kDatabaseClosed = u"Cannot perform this operation on a closed database";
constexpr std::u16string_view kDatabaseOpen = u"Cannot perform this operation on an open database";

// Whether the database has a table named TableName, read from its
// information tables; any error answers false.
bool TableExists(TCVLDatabaseManager& Database, const std::u16string& TableName) {
  std::vector<std::u16string> names;
  try {
    components_detail::ReadColumnTexts(Database, u"SELECT * FROM Information.Tables", u"Name", names);
  } catch (const std::exception&) {
    return false;
  }
  for (const std::u16string& name : names)
    if (SameString(name, TableName)) return true;
  return false;
}

}  // namespace

TCVLDatabase::TCVLDatabase(db::TComponent* Owner) : db::TCustomConnection(Owner) {
  auto* session = dynamic_cast<TCVLSession*>(Owner);
  // An owner that is not a session, or no owner at all, puts the database in the default session.
  Bind(session != nullptr ? session : &DefaultSession());
  FSessionName = FSession->GetSessionName();
}

// Close must come before RemoveDatabase, because DoDisconnect returns the handle through FSession.
TCVLDatabase::~TCVLDatabase() {
  try {
    Close();
  } catch (...) {  // the component goes in any case
  }
  if (FSession != nullptr) FSession->RemoveDatabase(*this);
}

// The old session is left completely before the new one is joined, so the database is registered
// with one session at a time. A null Session only unbinds. FreeNotification is what makes
// Notification run when the session is destroyed.
void TCVLDatabase::Bind(TCVLSession* Session) {
  if (Session == FSession) return;
  if (FSession != nullptr) {
    FSession->RemoveDatabase(*this);
    RemoveFreeNotification(FSession);
  }
  FSession = Session;
  if (FSession != nullptr) {
    FSession->AddDatabase(*this);
    FreeNotification(FSession);
  }
}

void TCVLDatabase::CheckSessionName(bool Required) {
  if (IsDestroying()) {
    FSession = nullptr;
    return;
  }
  TCVLEngineInstance& engine = *EngineInstance();
  // An unknown name raises an error when Required. Otherwise FindSession gives null and the
  // database ends up unbound. An empty name resolves to the default session.
  TCVLSession* session = Required ? &engine.GetSessionByName(FSessionName) : engine.FindSession(FSessionName);
  if (session != FSession) Bind(session);
  try {
    // Checked after Bind because ValidateName searches FSession, and a name that was free in the
    // old session may be taken in the new one. On a clash the name is cleared before the error
    // goes on, so no duplicate stays behind.
    ValidateName(FDatabaseName);
  } catch (...) {
    FDatabaseName.clear();
    throw;
  }
  if (Required) FSession->Open();
}

void TCVLDatabase::ValidateName(const std::u16string& Name) {
  if (Name.empty() || FSession == nullptr) return;
  TCVLDatabase* other = FSession->FindDatabase(Name);
  if (other == nullptr || other == this) return;
  // A temporary database that the session owns and nobody references gives up its name: it is
  // taken from its owner and destroyed here. In any other case the clash is an error.
  if (other->GetTemporary() && other->GetRefCount() == 0 && other->Owner() == FSession) {
    FSession->RemoveComponent(other).reset();
    return;
  }
  db::DatabaseErrorFmt(u"Database name '%s' already exists", {Name});
}

void TCVLDatabase::CloseDataSets() {
  // Last first, each disconnected: closed and its prepared statement,
  // procedure or script freed, so that it lets the database go. Nothing
  // may keep running on the database once it closes.
  for (int32_t i = DataSetCount() - 1; i >= 0; --i) {
    // Disconnecting one dataset can take others off the list as well. With 5 datasets, if the step
    // at i = 4 leaves only 3, then i = 3 is skipped and the loop goes on at 2.
    if (i >= DataSetCount()) continue;
    if (auto* dataSet = dynamic_cast<TCVLDataSet*>(DataSets(i)))
      dataSet->Disconnect();
    else
      DataSets(i)->Close();
  }
}

// ---- Connection ----------------------------------------------------------------------------------

void TCVLDatabase::DoConnect() {
  if (FHandle != nullptr) return;
  if (FDatabaseName.empty()) db::DatabaseError(u"Database name is missing");
  // Has to precede GetHandle, since it may replace FSession and also opens it.
  CheckSessionName(true);
  TCVLSessionManager& session = FSession->GetHandle();
  FHandle = CVLCall([&] { return session.OpenDatabase(FDatabase, TCVLLockType::ltShared); });
}

void TCVLDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  // Runs on every way out from here, including the early return and an exception, so no reference
  // count or transaction state survives the disconnect.
  TCVLScopeExit reset([&] {
    FRefCount = 0;
    FInTransaction = false;
    FTransactionTables.clear();
  });
  CloseDataSets();
  if (FHandle == nullptr) return;  // the last dataset's release closed it already
  try {
    // FHandle is null before CloseDatabase is called, so even a failing close leaves the component
    // closed and a repeated call returns at once.
    TCVLDatabaseManager* handle = std::exchange(FHandle, nullptr);
    if (FSession != nullptr && FSession->GetConnected()) FSession->GetHandle().CloseDatabase(handle);
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
  }
}

void TCVLDatabase::Loaded() {
  db::TCustomConnection::Loaded();
  // With a streamed connection the lookup is left to DoConnect, which makes the stricter check and
  // opens the session.
  if (!StreamedConnected()) CheckSessionName(false);
}

void TCVLDatabase::Notification(db::TComponent* Component, db::TOperation Operation) {
  db::TCustomConnection::Notification(Component, Operation);
  if (Operation == db::TOperation::opRemove && Component == FSession && FSession != &DefaultSession()) {
    // The session is going: nothing may call into it any more.
    FHandle = nullptr;
    FInTransaction = false;
    FRefCount = 0;
    FSession = nullptr;
    FSessionName.clear();
  }
}

// ---- Transactions --------------------------------------------------------------------------------

void TCVLDatabase::CheckOpen() const {
  if (FHandle == nullptr) db::DatabaseError(kDatabaseClosed);
}

void TCVLDatabase::CheckClosed() const {
  if (FHandle != nullptr) db::DatabaseError(kDatabaseOpen);
}

// An empty Tables list is kept as it is, and TableInTransaction reads it as covering every table
// in the database. The state is recorded only after the engine call has returned, so a failed
// start leaves no transaction marked active.
void TCVLDatabase::StartTransaction(const std::vector<std::u16string>& Tables, int32_t Timeout) {
  CheckOpen();
  if (FInTransaction)
    db::DatabaseErrorFmt(u"Database '%s' already has an active transaction", {FDatabaseName});
  CVLCall([&] { FHandle->StartTransaction(Tables, Timeout); });
  FTransactionTables = Tables;
  FInTransaction = true;
}

// Turns the mixed arguments into UTF-16 names, reading narrow strings as UTF-8, and passes them to
// the other overload. Positions in the error count from 0, so a bad third argument is reported as
// position 2.
void TCVLDatabase::StartTransaction(std::initializer_list<TCVLTransactionTableArg> Tables, int32_t Timeout) {
  std::vector<std::u16string> names;
  int32_t position = 0;
  for (const TCVLTransactionTableArg& table : Tables) {
    if (const auto* wide = std::get_if<std::u16string>(&table))
      names.push_back(*wide);
    else if (const auto* narrow = std::get_if<std::string>(&table))
      names.push_back(UTF8ToUTF16(*narrow));
    else
      db::DatabaseErrorFmt(u"Invalid table name passed to StartTransaction in position %s",
                           {IntToString(position)});
    ++position;
  }
  StartTransaction(names, Timeout);
}

void TCVLDatabase::Commit(bool ForceFlush) {
  CheckOpen();
  if (!FInTransaction) db::DatabaseErrorFmt(u"Database '%s' has no active transaction", {FDatabaseName});
  try {
    FHandle->Commit(ForceFlush, false);
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
    // An abort ends the call without an error and with FInTransaction still true, so Commit or
    // Rollback can be called again.
    return;
  }
  FInTransaction = false;
  FTransactionTables.clear();
}

void TCVLDatabase::Rollback() {
  CheckOpen();
  if (!FInTransaction) db::DatabaseErrorFmt(u"Database '%s' has no active transaction", {FDatabaseName});
  try {
    FHandle->Rollback();
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
    // As in Commit, the transaction still counts as active after an abort.
    return;
  }
  FInTransaction = false;
  FTransactionTables.clear();
}

bool TCVLDatabase::TableInTransaction(const std::u16string& TableName) {
  CheckOpen();
  if (!FInTransaction) return false;
  // With no table list, a name counts as part of the transaction if the database has such a table.
  if (FTransactionTables.empty()) return TableExists(*FHandle, TableName);
  for (const std::u16string& name : FTransactionTables)
    if (SameString(name, TableName)) return true;
  return false;
}

// ---- Properties ----------------------------------------------------------------------------------

void TCVLDatabase::SetDatabaseName(const std::u16string& Value) {
  if (IsLoading()) {
    FDatabaseName = Value;
    return;
  }
  if (SameString(Value, FDatabaseName)) return;
  CheckClosed();
  // Validated before it is stored, so a clash leaves the old name in place.
  ValidateName(Value);
  FDatabaseName = Value;
}

void TCVLDatabase::SetDatabase(const std::u16string& Value) {
  if (IsLoading()) {
    FDatabase = Value;
    return;
  }
  if (SameString(Value, FDatabase)) return;
  CheckClosed();
  FDatabase = Value;
}

void TCVLDatabase::SetSessionName(const std::u16string& Value) {
  if (IsLoading()) {
    FSessionName = Value;
    return;
  }
  CheckClosed();
  FSessionName = Value;
  // Rebinds at once without opening the session. It can also clear FDatabaseName and raise, if the
  // new session already has a database of that name.
  CheckSessionName(false);
}

void TCVLDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // With references outstanding the database stays open; only an unreferenced one is closed right
  // here.
  if (!Value && FRefCount == 0) Close();
}

std::u16string TCVLDatabase::GetEngineVersion() const {
  return DecimalToString(kEngineVersion) + u" Build " + IntToString(kEngineBuild);
}

}  // namespace cvl
