/*
 * Implements the session component, which links an application to the engine either in process or
 * through a remote server. Property setters collect settings in fields; connecting builds a local
 * or remote session manager from them, opens it and logs in, and disconnecting closes the
 * databases and drops the manager. FHandle holds that manager while one exists, and many setters
 * refuse a change while the session is connected. The session also keeps a list of database
 * components under a recursive mutex, opens temporary ones on demand and counts their users.
 * Engine callbacks are passed on to the component's event handlers.
 */
#include "components/cvlsession.h"

#include <algorithm>
#include <utility>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlmixed.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "components/cvldatabase.h"
#include "components/framework/dberrors.h"
#include "components/framework/dbparams.h"
#include "components/internal/cvlrowtexts.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginemgr.h"

namespace cvl {

namespace {

constexpr std::u16string_view kSessionClosed = u"Cannot perform this operation on a closed session";
constexpr std::u16string_view kSessionOpen = u"Cannot perform this operation on an open session";

// Fallback prompt shared by all sessions in the process; DoLogin uses it when a session has no
// OnLogin handler.
TCVLLoginPrompt GLoginPrompt;

// Turns the component's set into the engine's bit mask, one bit for each category present. A
// category left out of this list would not reach the engine; an empty set gives 0.
int32_t EngineLogCategories(TCVLLogCategories Categories) {
  int32_t bits = 0;
  for (TCVLLogCategory category :
       {TCVLLogCategory::lcInformation, TCVLLogCategory::lcWarning, TCVLLogCategory::lcError})
    if (Categories.Contains(category)) SetCategory(bits, category);
  return bits;
}

// Whether an owner holds an auto-named session other than Self.
bool OwnerHasAutoSession(const db::TComponent* Owner, const TCVLSession* Self) {
  if (Owner == nullptr) return false;
  for (int32_t i = 0; i < Owner->ComponentCount(); ++i) {
    const auto* session = dynamic_cast<const TCVLSession*>(Owner->Components(i));
    if (session != nullptr && session != Self && session->GetAutoSessionName()) return true;
  }
  return false;
}

// Gives null both when there is no manager and when the manager is local, so the setters that act
// on a live remote session need just one test.
TCVLRemoteSessionManager* RemoteOf(const std::unique_ptr<TCVLSessionManager>& Handle) {
  return dynamic_cast<TCVLRemoteSessionManager*>(Handle.get());
}

}  // namespace

void SetLoginPrompt(TCVLLoginPrompt Prompt) {
  GLoginPrompt = std::move(Prompt);
}

// ---- Creation ------------------------------------------------------------------------------------

TCVLSession::TCVLSession(db::TComponent* Owner) : db::TComponent(Owner) {
  // The base constructor has already run with Owner, so this session is passed along to keep it
  // from being counted against itself.
  if (OwnerHasAutoSession(Owner, this)) db::DatabaseError(u"This auto-session already exists");
  TCVLEngineInstance& engine = *EngineInstance();
  // The engine's present settings become this session's defaults. They are copies, so a later
  // change to the engine component does not reach a session that already exists.
  FCharacterSet = engine.GetCharacterSet();
  FLocalSignature = engine.GetSignature();
  FLocalEncryptionPassword = engine.GetEncryptionPassword();
  FLocalConfigMemory = engine.GetConfigMemory();
  FLocalConfigPath = engine.GetConfigPath();
  FLocalConfigName = engine.GetConfigName();
  FLocalConfigExtension = engine.GetConfigExtension();
  FLocalLockExtension = engine.GetLockExtension();
  FLocalLogExtension = engine.GetLogExtension();
  FLocalMaxLogFileSize = engine.GetMaxLogFileSize();
  FLocalLogCategories = engine.GetLogCategories();
  FLocalCatalogName = engine.GetCatalogName();
  FLocalCatalogExtension = engine.GetCatalogExtension();
  FLocalBackupExtension = engine.GetBackupExtension();
  FLocalUpdateExtension = engine.GetUpdateExtension();
  FLocalTableExtension = engine.GetTableExtension();
  FLocalTableIndexExtension = engine.GetTableIndexExtension();
  FLocalTableBlobExtension = engine.GetTableBlobExtension();
  FLocalTablePublishExtension = engine.GetTablePublishExtension();
  FLocalTempTablesPath = engine.GetTempTablesPathSetting();
  FLocalShowUserPasswords = engine.GetShowUserPasswords();
  FLocalShowDatabaseCatalogInfo = engine.GetShowDatabaseCatalogInfo();
  FLocalCacheModules = engine.GetCacheModules();
  // The remote side starts from the same signature and password as the local one but has its own
  // fields, so each can be changed alone.
  FRemoteSignature = engine.GetSignature();
  FRemoteEncryptionPassword = engine.GetEncryptionPassword();
  // Registered last, so a constructor that raises earlier leaves no entry for a dead session in
  // the engine.
  engine.AddSession(*this);
}

TCVLSession::~TCVLSession() {
  try {
    Disconnect();
  } catch (...) {  // the component goes in any case
  }
  DestroyComponents();  // temporary databases refer to this session
  // An auto-named session hands its number back for reuse; a negative number means none is held.
  // The engine instance can be null by now, so it is tested before each use.
  if (FAutoSessionName && FSessionNumber >= 0) {
    if (TCVLEngineInstance* engine = EngineInstance()) engine->PutSessionNumber(FSessionNumber);
  }
  if (TCVLEngineInstance* engine = EngineInstance()) engine->RemoveSession(*this);
}

// ---- Connection ----------------------------------------------------------------------------------

void TCVLSession::SetConnected(bool Value) {
  // While properties are being loaded the request is only noted. Loaded acts on it later, when the
  // name and the other settings are in place.
  if (IsLoading()) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == GetConnected()) return;
  if (Value)
    Connect();
  else
    Disconnect();
}

TCVLSessionManager& TCVLSession::GetHandle() {
  Open();
  return *FHandle;
}

// Runs in a fixed order: engine active, BeforeConnect, manager built, manager opened, login,
// AfterConnect. A remote session inside a server engine is refused before any of this starts.
void TCVLSession::Connect() {
  TCVLEngineInstance& engine = *EngineInstance();
  if (engine.GetEngineType() == TCVLEngineType::etServer && IsRemote())
    db::DatabaseError(u"Cannot connect a remote session with the server engine");
  // CreateSessionManager and the environment lookup below need the engine's handle, so the engine
  // is made active first.
  engine.SetActive(true);
  DoBeforeConnect();
  // Tested after BeforeConnect, so a handler there can still supply the name.
  if (FSessionName.empty()) db::DatabaseError(u"Session name is missing");
  try {
    CreateSessionManager();
    TCVLEnvironment& environment = engine.GetHandle().GetEnvironment();
    // The client is identified by computer name and process id, for example "PC1:4120".
    FHandle->Open(environment.GetComputerName() + u":" + IntToString(environment.GetProcessID()),
                  FSessionName, FSessionDescription);
    // Installed before Login, so the callback is in place if the login has to ask for a name and
    // password.
    FHandle->SetOnLogin([this](bool& Handled, std::u16string& UserName, std::u16string& Password,
                               bool& Continue) { DoLogin(Handled, UserName, Password, Continue); });
    FHandle->Login(FLoginUser, FLoginPassword);
  } catch (...) {
    // The exception is captured before the clean-up, so a second failure in Disconnect cannot
    // replace it. The clean-up is the full Disconnect, which means a failed connect fires the
    // disconnect events too.
    const std::exception_ptr error = std::current_exception();
    try {
      Disconnect();
    } catch (...) {  // the connect's error is the one reported
    }
    RaiseComponentError(error);
  }
  // Outside the try block: an error raised by an AfterConnect handler reaches the caller without
  // undoing the connection.
  DoAfterConnect();
}

// Builds the manager and copies the fields into it, but opens nothing. Each branch fills its
// manager through a local pointer and moves it to FHandle at the end, so a failure halfway leaves
// FHandle as it was.
void TCVLSession::CreateSessionManager() {
  TCVLEngineInstance& engine = *EngineInstance();
  TCVLEngineManager* manager = &engine.GetHandle();
  if (!IsRemote()) {
    auto local = std::make_unique<TCVLMixedSessionManager>(manager, false, true);
    // With this engine option off, neither the FLocal fields nor the character set are passed on,
    // so setting them has no effect on a local session.
    if (engine.GetUseLocalSessionEngineSettings()) {
      TCVLEngineManagerSettings& settings = local->GetSettings();
      settings.SetCharacterSet(static_cast<int32_t>(FCharacterSet));
      settings.SetSignature(FLocalSignature);
      settings.SetEncryptionPassword(FLocalEncryptionPassword);
      // One local password serves both uses here; the remote branch sets only the communications
      // password.
      settings.SetCommsEncryptionPassword(FLocalEncryptionPassword);
      settings.SetConfigMemory(FLocalConfigMemory);
      settings.SetConfigPath(FLocalConfigPath);
      settings.SetConfigName(FLocalConfigName);
      settings.SetConfigExtension(FLocalConfigExtension);
      settings.SetLockExtension(FLocalLockExtension);
      settings.SetLogExtension(FLocalLogExtension);
      settings.SetMaximumLogFileSize(FLocalMaxLogFileSize);
      settings.SetLogCategories(EngineLogCategories(FLocalLogCategories));
      settings.SetCatalogName(FLocalCatalogName);
      settings.SetCatalogExtension(FLocalCatalogExtension);
      settings.SetBackupExtension(FLocalBackupExtension);
      settings.SetUpdateExtension(FLocalUpdateExtension);
      settings.SetRowExtension(FLocalTableExtension);
      settings.SetIndexExtension(FLocalTableIndexExtension);
      settings.SetBlobExtension(FLocalTableBlobExtension);
      settings.SetPublishExtension(FLocalTablePublishExtension);
      settings.SetTempTablesPath(FLocalTempTablesPath);
      settings.SetShowPasswords(FLocalShowUserPasswords);
      settings.SetShowCatalogInfo(FLocalShowDatabaseCatalogInfo);
      settings.SetCacheModuleLibraries(FLocalCacheModules);
    }
    FHandle = std::move(local);
  } else {
    auto remote = std::make_unique<TCVLRemoteSessionManager>(manager, false);
    TCVLEngineManagerSettings& settings = remote->GetSettings();
    settings.SetCharacterSet(static_cast<int32_t>(FCharacterSet));
    remote->SetCompression(FRemoteCompression);
    settings.SetSignature(FRemoteSignature);
    remote->SetEncrypted(FRemoteEncryption);
    settings.SetCommsEncryptionPassword(FRemoteEncryptionPassword);
    remote->SetHost(FRemoteHost);
    remote->SetAddress(FRemoteAddress);
    remote->SetPort(FRemotePort);
    remote->SetService(FRemoteService);
    remote->SetTracing(FRemoteTrace);
    remote->SetConnectionTimeout(FRemoteConnectionTimeout);
    remote->SetPing(FRemotePing);
    remote->SetPingInterval(FRemotePingInterval);
    remote->SetTimeout(FRemoteTimeout);
    // These callbacks capture the session itself. The manager that holds them is owned through
    // FHandle and so does not outlive the session.
    remote->SetOnTimeout([this](bool& StayConnected) { DoRemoteTimeout(StayConnected); });
    remote->SetOnSendProgress(
        [this](int32_t NumBytes, int32_t PercentDone) { DoRemoteSendProgress(NumBytes, PercentDone); });
    remote->SetOnReceiveProgress(
        [this](int32_t NumBytes, int32_t PercentDone) { DoRemoteReceiveProgress(NumBytes, PercentDone); });
    remote->SetOnTrace([this](TCVLCommsTrace& Trace) { DoRemoteTrace(Trace); });
    remote->SetOnReconnect([this](bool& Handled, bool& Continue, bool& StopAsking) {
      DoHandledRemoteReconnect(Handled, Continue, StopAsking);
    });
    FHandle = std::move(remote);
  }
  FHandle->SetKeepTablesOpen(FKeepTablesOpen);
  // ApplyRowLocking does nothing while FHandle is null, so it has to come after both branches have
  // assigned it.
  ApplyRowLocking();
  FHandle->SetFlushWrites(FForceBufferFlush);
  // The cast to unsigned relies on SetProgressTimeInterval keeping the value at 100 or above; a
  // negative one would turn into a huge interval.
  FHandle->SetProgressInterval(static_cast<uint32_t>(FProgressTimeInterval));
  FHandle->SetStatementCacheSize(FSQLStmtCacheSize);
  FHandle->SetProcedureCacheSize(FFuncProcCacheSize);
}

// Works from the inside out: databases first, while the manager still exists, then the manager. It
// can also run on a session without a manager, after an early failure in Connect or from the
// destructor; the logout part is then skipped but the events still fire.
void TCVLSession::Disconnect() {
  DoBeforeDisconnect();
  {
    std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
    // Walked from the end, because destroying a database can take its entry out of the list. With
    // three entries the visits are 2, 1, 0, and a removal at 2 does not move the other two.
    for (size_t i = FDatabases.size(); i-- > 0;) {
      TCVLDatabase* database = FDatabases[i];
      // RemoveComponent gives up the session's ownership and reset destroys the component. A
      // database with another owner is only closed, since deleting it would leave that owner with
      // a dangling pointer.
      if (database->GetTemporary() && database->Owner() == this)
        RemoveComponent(database).reset();
      else
        database->Close();
    }
  }
  if (FHandle) {
    try {
      FHandle->Logout();
      FHandle->Close();
    } catch (...) {
      // An abort is swallowed here, so the manager is still released and AfterDisconnect still
      // fires.
      if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
    }
    FHandle.reset();
  }
  DoAfterDisconnect();
}

// Chooses who supplies the credentials: the session's own handler first, then the shared prompt.
// With neither, Handled is false and the other arguments stay as they came in.
void TCVLSession::DoLogin(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue) {
  if (OnLogin) {
    Handled = true;
    OnLogin(*this, UserName, Password, Continue);
  } else if (GLoginPrompt) {
    Handled = true;
    Continue = GLoginPrompt(UserName, Password);
  } else {
    Handled = false;
  }
}

// Does not connect to find the answer; without a manager the name is empty.
std::u16string TCVLSession::GetCurrentUser() {
  return FHandle ? FHandle->GetCurrentUserName() : std::u16string();
}

// The result is 0 for a session without a manager, for a local one, and for a remote one whose
// link is down.
int32_t TCVLSession::GetCurrentRemoteID() const {
  const auto* remote = dynamic_cast<const TCVLRemoteSessionManager*>(FHandle.get());
  return remote != nullptr && remote->GetConnected() ? remote->GetServerHandle() : 0;
}

// ---- Database components -------------------------------------------------------------------------

void TCVLSession::AddDatabase(TCVLDatabase& Database) {
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  // Adding a database twice leaves one entry, so a single RemoveDatabase is enough to take it out.
  if (std::find(FDatabases.begin(), FDatabases.end(), &Database) == FDatabases.end())
    FDatabases.push_back(&Database);
}

void TCVLSession::RemoveDatabase(TCVLDatabase& Database) {
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  const auto found = std::find(FDatabases.begin(), FDatabases.end(), &Database);
  if (found != FDatabases.end()) FDatabases.erase(found);
}

int32_t TCVLSession::GetDatabaseCount() {
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  return static_cast<int32_t>(FDatabases.size());
}

TCVLDatabase& TCVLSession::GetDatabase(int32_t Index) {
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  // The range is checked by at(): a negative Index becomes a huge unsigned number and raises
  // std::out_of_range, just like one past the end.
  return *FDatabases.at(static_cast<size_t>(Index));
}

// The first match in list order wins. OpenDatabase calls this with the lock already held, so the
// mutex has to stay recursive.
TCVLDatabase* TCVLSession::FindDatabase(const std::u16string& DatabaseName) {
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  for (TCVLDatabase* database : FDatabases)
    if (SameString(database->GetDatabaseName(), DatabaseName)) return database;
  return nullptr;
}

void TCVLSession::GetDatabaseNames(db::TStrings& List) {
  // Names are copied under the lock, and List is filled after its release, so code that reacts to
  // changes in List does not run with the mutex held.
  std::vector<std::u16string> names;
  {
    std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
    for (TCVLDatabase* database : FDatabases) names.push_back(database->GetDatabaseName());
  }
  std::sort(names.begin(), names.end(),
            [](const std::u16string& A, const std::u16string& B) { return CompareString(A, B) < 0; });
  List.BeginUpdate();
  List.Clear();
  for (const std::u16string& name : names) List.Add(name);
  List.EndUpdate();
}

// Finds a database by name or makes a temporary one, connecting the session first if needed. Each
// successful call adds one use and needs a matching CloseDatabase.
TCVLDatabase& TCVLSession::OpenDatabase(const std::u16string& DatabaseName) {
  Open();
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  TCVLDatabase* database = FindDatabase(DatabaseName);
  if (database == nullptr) {
    // The smart pointer owns the new component until it is open, so a failing Open destroys it and
    // nothing half-made is inserted. The plain pointer is taken before the move, because made is
    // empty afterwards.
    auto made = std::make_unique<TCVLDatabase>(this);
    made->SetTemporary(true);
    made->SetDatabaseName(DatabaseName);
    made->SetDatabase(DatabaseName);
    made->SetKeepConnection(FKeepConnections);
    made->Open();
    database = made.get();
    InsertComponent(std::move(made));
  } else {
    database->Open();
  }
  // Counted only after the open has succeeded, so a failed call needs no CloseDatabase.
  database->SetRefCount(database->GetRefCount() + 1);
  return *database;
}

// Gives back one use. After two opens the count is 2: the first close leaves 1 and the database
// open, the second reaches 0 and closes it or, if it is temporary, destroys it. A caller must
// therefore not use the database after its own close.
void TCVLSession::CloseDatabase(TCVLDatabase* Database) {
  if (Database == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  // The count stops at 0, so a surplus close does not push it below and upset later opens.
  if (Database->GetRefCount() > 0) Database->SetRefCount(Database->GetRefCount() - 1);
  if (Database->GetRefCount() == 0 && !Database->GetKeepConnection()) {
    // A temporary database that is already being destroyed is left alone, as deleting it from here
    // would be a second delete.
    if (!Database->GetTemporary())
      Database->Close();
    else if (!Database->IsDestroying() && Database->Owner() == this)
      RemoveComponent(Database).reset();
  }
}

// Destroys the temporary databases that were kept open with no users left. Those still in use and
// those with another owner stay; the backward walk serves the same purpose as in Disconnect.
void TCVLSession::DropConnections() {
  std::lock_guard<std::recursive_mutex> lock(FDatabaseSection);
  for (size_t i = FDatabases.size(); i-- > 0;) {
    TCVLDatabase* database = FDatabases[i];
    if (database->GetTemporary() && database->GetRefCount() == 0 && database->Owner() == this)
      RemoveComponent(database).reset();
  }
}

// ---- Lists ---------------------------------------------------------------------------------------

namespace {

// Sorts the caller's vector in place and replaces the whole content of List. Duplicate names are
// not merged.
void SortedInto(std::vector<std::u16string>& Names, db::TStrings& List) {
  std::sort(Names.begin(), Names.end(),
            [](const std::u16string& A, const std::u16string& B) { return CompareString(A, B) < 0; });
  List.BeginUpdate();
  List.Clear();
  for (const std::u16string& name : Names) List.Add(name);
  List.EndUpdate();
}

}  // namespace

// Reads the names from the Configuration database, opened directly on the session manager, so no
// temporary component and no use count are involved.
void TCVLSession::GetDatabases(db::TStrings& List) {
  // Emptied before anything can fail, so an error while connecting or opening does not leave old
  // names behind.
  List.Clear();
  TCVLSessionManager& manager = GetHandle();
  std::vector<std::u16string> names;
  TCVLDatabaseManager* database =
      CVLCall([&] { return manager.OpenDatabase(u"Configuration", TCVLLockType::ltShared); });
  // A failed read yields an empty list rather than an error, and the database is still closed
  // below. Errors from opening or closing do reach the caller.
  try {
    components_detail::ReadColumnTexts(*database, u"SELECT * FROM Databases", u"Name", names);
  } catch (const std::exception&) {
    names.clear();
  }
  CVLCall([&] { manager.CloseDatabase(database); });
  SortedInto(names, List);
}

void TCVLSession::GetTableNames(const std::u16string& DatabaseName, db::TStrings& List) {
  List.Clear();
  TCVLDatabase& database = OpenDatabase(DatabaseName);
  // Gives back the use taken by OpenDatabase however the method ends, so a temporary database made
  // just for this list can go again.
  TCVLScopeExit release([&] { CloseDatabase(&database); });
  std::vector<std::u16string> names;
  try {
    components_detail::ReadColumnTexts(*database.GetHandle(), u"SELECT * FROM Information.Tables", u"Name",
                                       names);
    components_detail::ReadColumnTexts(*database.GetHandle(), u"SELECT * FROM Information.Views", u"Name",
                                       names);
  } catch (const std::exception&) {
    // Names read before the failure are dropped as well: if the tables were read but the views
    // fail, the list comes out empty, not partial.
    names.clear();
  }
  SortedInto(names, List);
}

// Follows the same path as GetTableNames. Procedures and functions end up in one sorted list, and
// an entry does not tell which kind it is.
void TCVLSession::GetStoredProcNames(const std::u16string& DatabaseName, db::TStrings& List) {
  List.Clear();
  TCVLDatabase& database = OpenDatabase(DatabaseName);
  TCVLScopeExit release([&] { CloseDatabase(&database); });
  std::vector<std::u16string> names;
  try {
    components_detail::ReadColumnTexts(*database.GetHandle(), u"SELECT * FROM Information.Procedures",
                                       u"Name", names);
    components_detail::ReadColumnTexts(*database.GetHandle(), u"SELECT * FROM Information.Functions", u"Name",
                                       names);
  } catch (const std::exception&) {
    names.clear();
  }
  SortedInto(names, List);
}

// ---- Session operations --------------------------------------------------------------------------

void TCVLSession::CheckClosed() const {
  // Guards settings that are read while connecting. Changed on a connected session, such a field
  // would no longer match what the manager was given.
  if (GetConnected()) db::DatabaseError(kSessionOpen);
}

void TCVLSession::CheckConnected() const {
  if (!GetConnected()) db::DatabaseError(kSessionClosed);
}

void TCVLSession::CallRemoteProcedure(const std::u16string& NameOfProcedure) {
  CheckConnected();
  auto* remote = dynamic_cast<TCVLRemoteSessionManager*>(FHandle.get());
  if (remote == nullptr) db::DatabaseError(u"This method requires a remote session");
  // The three handlers are installed for this call only. The guard is created before them, so they
  // are removed even when the procedure raises.
  TCVLScopeExit clearHandlers([&] {
    remote->SetOnProgress(nullptr);
    remote->SetOnStatusMessage(nullptr);
    remote->SetOnLogMessage(nullptr);
  });
  remote->SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  remote->SetOnStatusMessage([this](const std::u16string& StatusMessage) { DoStatusMessage(StatusMessage); });
  remote->SetOnLogMessage([this](const std::u16string& LogMessage) { DoLogMessage(LogMessage); });
  db::TParams& params = GetRemoteParams();
  CVLCall([&] {
    // The manager's parameter values are set up from params before the call and copied back after
    // it. If the call raises, the copy back is skipped and params keeps no new output.
    CreateNewParams(params, remote->GetParamValues());
    remote->CallServerProcedure(NameOfProcedure);
    AssignOutputParams(params, remote->GetParamValues());
  });
}

// Made on first use and then kept, so a caller can fill the parameters before CallRemoteProcedure
// and read the outputs from the same object afterwards.
db::TParams& TCVLSession::GetRemoteParams() {
  if (!FRemoteParams) FRemoteParams = std::make_unique<db::TParams>();
  return *FRemoteParams;
}

// Without a live remote connection the result is an empty string, whereas the server queries below
// raise an error on a closed session.
std::u16string TCVLSession::GetRemoteServerVersion() {
  const auto* remote = dynamic_cast<const TCVLRemoteSessionManager*>(FHandle.get());
  if (remote == nullptr || !remote->GetConnected()) return {};
  const Currency version = remote->GetServerEngineVersion();
  // Raw() counts ten-thousandths, so dividing by 100 leaves hundredths. A raw value of 20500 gives
  // 205; 205 % 100 is 5, padded to "05", and 205 / 100 is 2, which makes "2.05".
  const int64_t hundredths = version.Raw() / 100;
  std::u16string fraction = IntToString(static_cast<int32_t>(hundredths % 100));
  if (fraction.size() < 2) fraction.insert(0, 1, u'0');
  return IntToString(static_cast<int32_t>(hundredths / 100)) + u"." + fraction + u" Build " +
         IntToString(remote->GetServerEngineBuild());
}

// A closed session raises an error, but a connected local one returns 0, so a caller must not take
// 0 for a server time.
double TCVLSession::GetRemoteDateTime() {
  CheckConnected();
  auto* remote = dynamic_cast<TCVLRemoteSessionManager*>(FHandle.get());
  return remote == nullptr ? 0 : CVLCall([&] { return remote->GetRemoteDateTime(); });
}

double TCVLSession::GetRemoteUTCDateTime() {
  CheckConnected();
  auto* remote = dynamic_cast<TCVLRemoteSessionManager*>(FHandle.get());
  return remote == nullptr ? 0 : CVLCall([&] { return remote->GetRemoteUTCDateTime(); });
}

// Follows the same pattern as the date-time queries, with an empty string as the answer of a local
// session.
std::u16string TCVLSession::GetRemoteServerName() {
  CheckConnected();
  auto* remote = dynamic_cast<TCVLRemoteSessionManager*>(FHandle.get());
  return remote == nullptr ? std::u16string() : CVLCall([&] { return remote->GetRemoteServerName(); });
}

std::u16string TCVLSession::GetRemoteServerDescription() {
  CheckConnected();
  auto* remote = dynamic_cast<TCVLRemoteSessionManager*>(FHandle.get());
  return remote == nullptr ? std::u16string() : CVLCall([&] { return remote->GetRemoteServerDescription(); });
}

// Goes through the common manager interface, so it serves local and remote sessions alike.
// CheckConnected comes first because FHandle is used without a null test.
void TCVLSession::FreeCachedSQLStmts(const std::u16string& DatabaseName) {
  CheckConnected();
  CVLCall([&] { FHandle->FreeCachedStatementManagers(DatabaseName); });
}

void TCVLSession::FreeCachedFuncProcs(const std::u16string& DatabaseName) {
  CheckConnected();
  CVLCall([&] { FHandle->FreeCachedProcedureManagers(DatabaseName); });
}

// Built from constants of the engine in this program, so it needs no connection; a server's
// version comes from GetRemoteServerVersion.
std::u16string TCVLSession::GetEngineVersion() const {
  return DecimalToString(kEngineVersion) + u" Build " + IntToString(kEngineBuild);
}

// ---- Dispatchers ---------------------------------------------------------------------------------

void TCVLSession::DoBeforeConnect() {
  if (BeforeConnect) BeforeConnect(*this);
}

void TCVLSession::DoAfterConnect() {
  if (AfterConnect) AfterConnect(*this);
}

void TCVLSession::DoBeforeDisconnect() {
  if (BeforeDisconnect) BeforeDisconnect(*this);
}

void TCVLSession::DoAfterDisconnect() {
  if (AfterDisconnect) AfterDisconnect(*this);
}

// Without a handler the answer is set to false explicitly, whatever value the caller passed in.
void TCVLSession::DoRemoteTimeout(bool& StayConnected) {
  if (OnRemoteTimeout)
    OnRemoteTimeout(*this, StayConnected);
  else
    StayConnected = false;
}

void TCVLSession::DoHandledRemoteReconnect(bool& Handled, bool& Continue, bool& StopAsking) {
  // Handled tells the manager whether anyone was asked. Without a handler, Continue and StopAsking
  // keep the values they came in with.
  Handled = static_cast<bool>(OnRemoteReconnect);
  if (Handled) OnRemoteReconnect(*this, Continue, StopAsking);
}

void TCVLSession::DoRemoteSendProgress(int32_t NumBytes, int32_t PercentDone) {
  if (OnRemoteSendProgress) OnRemoteSendProgress(*this, NumBytes, PercentDone);
}

void TCVLSession::DoRemoteReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(*this, NumBytes, PercentDone);
}

// Fills one record that is reused for each trace, so a handler that wants to keep an entry has to
// copy it before returning.
void TCVLSession::DoRemoteTrace(const TCVLCommsTrace& Trace) {
  FRemoteTraceRecord.DateTime = TimeStampToNativeDateTime(Trace.FDateTime);
  FRemoteTraceRecord.ElapsedTime = static_cast<int32_t>(Trace.FElapsedTime);
  FRemoteTraceRecord.Compression = Trace.FCompression;
  FRemoteTraceRecord.FunctionCode = Trace.FFunctionCode;
  FRemoteTraceRecord.FunctionName = Trace.GetFunctionName();
  FRemoteTraceRecord.ResultCode = Trace.FResultCode;
  FRemoteTraceRecord.Size = Trace.FSize;
  FRemoteTraceRecord.Info = Trace.FInfo;
  if (OnRemoteTrace) OnRemoteTrace(*this, FRemoteTraceRecord);
}

// With no handler, Continue is left as the caller set it.
void TCVLSession::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(*this, PercentDone, Continue);
}

void TCVLSession::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(*this, StatusMessage);
}

void TCVLSession::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(*this, LogMessage);
}

// ---- Loading and names ---------------------------------------------------------------------------

void TCVLSession::Loaded() {
  db::TComponent::Loaded();
  // The name is settled before connecting: SetSessionName refuses a connected session, and Connect
  // refuses an empty name.
  if (FAutoSessionName) ApplyAutoSessionName();
  if (FStreamedConnected) SetConnected(true);
}

// The automatic session name contains the component name, so renaming the component has to rebuild
// it.
void TCVLSession::DoSetName(const std::u16string& Name) {
  db::TComponent::DoSetName(Name);
  if (FAutoSessionName) ApplyAutoSessionName();
}

// Joins the component name and the number plus one: a component "Main" with number 0 becomes
// "Main_1". Database components under the same owner are then switched to the new name, whatever
// session name they had.
void TCVLSession::ApplyAutoSessionName() {
  // SetSessionName refuses to rename an auto-named session unless this flag is set.
  TCVLFlagGuard applying(FSettingAutoName);
  SetSessionName(Name() + u"_" + IntToString(FSessionNumber + 1));
  if (Owner() == nullptr) return;
  for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TCVLDatabase*>(Owner()->Components(i));
    if (database != nullptr && !SameString(database->GetSessionName(), FSessionName))
      database->SetSessionName(FSessionName);
  }
}

// ---- Properties ----------------------------------------------------------------------------------

template <typename T>
void TCVLSession::SetClosed(T& Field, T Value) {
  // Equality is tested before CheckClosed, so assigning the present value to a connected session
  // raises nothing; only a real change does.
  if (Field == Value) return;
  CheckClosed();
  Field = std::move(Value);
}

void TCVLSession::SetText(std::u16string& Field, const std::u16string& Value, bool CaseSensitive) {
  // With CaseSensitive false, a value that differs only in case counts as unchanged and the stored
  // spelling stays: "Admin" is not replaced by "ADMIN".
  if (CaseSensitive ? Field == Value : SameString(Field, Value)) return;
  CheckClosed();
  Field = Value;
}

void TCVLSession::SetExtension(std::u16string& Field, const std::u16string& Value) {
  // An empty extension is ignored and the old one stays. A missing dot is added, so "log" and
  // ".log" are both stored as ".log".
  if (Value.empty()) return;
  SetClosed(Field, Value.front() == u'.' ? Value : u"." + Value);
}

void TCVLSession::SetSessionName(const std::u16string& Value) {
  if (Value == FSessionName) return;
  CheckClosed();
  if (FAutoSessionName && !FSettingAutoName)
    db::DatabaseError(u"Cannot perform this operation on the open auto-session");
  // A name must be unique among the engine's sessions. An empty one is accepted here without a
  // lookup; Connect is where it is refused.
  if (!Value.empty()) {
    TCVLSession* other = EngineInstance()->FindSession(Value);
    if (other != nullptr && other != this) db::DatabaseErrorFmt(u"Session name '%s' already exists", {Value});
  }
  FSessionName = Value;
}

void TCVLSession::SetSessionDescription(const std::u16string& Value) {
  SetClosed(FSessionDescription, Value);
}

void TCVLSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckClosed();
    if (Owner() != nullptr) {
      // Any other session under the same owner blocks the switch, auto-named or not, because
      // ApplyAutoSessionName claims the owner's databases for this session.
      for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
        const db::TComponent* other = Owner()->Components(i);
        if (other != this && dynamic_cast<const TCVLSession*>(other) != nullptr)
          db::DatabaseError(u"The open auto-session can be the only open session");
      }
    }
    // The number is taken first, since ApplyAutoSessionName builds the name from it, and the flag
    // must be set before later renames can follow the component name.
    FSessionNumber = EngineInstance()->GetSessionNumber();
    FAutoSessionName = true;
    ApplyAutoSessionName();
  } else {
    // The number goes back to the engine for another session, and -1 records that none is held.
    // The session name itself stays as it was.
    FAutoSessionName = false;
    EngineInstance()->PutSessionNumber(FSessionNumber);
    FSessionNumber = -1;
  }
}

void TCVLSession::SetSessionType(TCVLSessionType Value) {
  SetClosed(FSessionType, Value);
}

void TCVLSession::SetCharacterSet(TCVLCharacterSet Value) {
  SetClosed(FCharacterSet, Value);
}

void TCVLSession::SetKeepTablesOpen(bool Value) {
  SetClosed(FKeepTablesOpen, Value);
}

void TCVLSession::SetForceBufferFlush(bool Value) {
  SetClosed(FForceBufferFlush, Value);
}

// Sends all four row-locking fields to a new manager; the setters below send just their own value
// to an existing one.
void TCVLSession::ApplyRowLocking() {
  if (!FHandle) return;
  FHandle->SetRowLockProtocol(static_cast<TCVLRowLockProtocol>(FRecordLockProtocol));
  FHandle->SetRowLockRetries(FRecordLockRetryCount);
  FHandle->SetRowLockWait(FRecordLockWaitTime);
  FHandle->SetDetectRowChanges(FRecordChangeDetection);
}

// Allowed while connected: the value is stored for later connects and passed on at once if a
// manager exists. The cast goes by number, so both protocol enums must keep matching values.
void TCVLSession::SetRecordLockProtocol(TCVLRecordLockProtocol Value) {
  if (Value == FRecordLockProtocol) return;
  FRecordLockProtocol = Value;
  if (FHandle) CVLCall([&] { FHandle->SetRowLockProtocol(static_cast<TCVLRowLockProtocol>(Value)); });
}

void TCVLSession::SetRecordLockRetryCount(int32_t Value) {
  // Negative counts become 0 before the comparison, so assigning -5 when the field is 0 changes
  // nothing.
  Value = std::max(Value, 0);
  if (Value == FRecordLockRetryCount) return;
  FRecordLockRetryCount = Value;
  if (FHandle) CVLCall([&] { FHandle->SetRowLockRetries(Value); });
}

void TCVLSession::SetRecordLockWaitTime(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == FRecordLockWaitTime) return;
  FRecordLockWaitTime = Value;
  if (FHandle) CVLCall([&] { FHandle->SetRowLockWait(Value); });
}

void TCVLSession::SetRecordChangeDetection(bool Value) {
  if (Value == FRecordChangeDetection) return;
  FRecordChangeDetection = Value;
  if (FHandle) CVLCall([&] { FHandle->SetDetectRowChanges(Value); });
}

void TCVLSession::SetLoginUser(const std::u16string& Value) {
  SetText(FLoginUser, Value, false);
}

// Compared exactly, unlike the user name, because a change of case alone makes a different
// password.
void TCVLSession::SetLoginPassword(const std::u16string& Value) {
  SetText(FLoginPassword, Value, true);
}

void TCVLSession::SetProgressTimeInterval(int32_t Value) {
  // Raised to at least 100, so 50 is stored as 100. The limit is applied before the comparison:
  // assigning 50 to a connected session that already holds 100 raises nothing.
  SetClosed(FProgressTimeInterval, std::max(Value, 100));
}

void TCVLSession::SetSQLStmtCacheSize(int32_t Value) {
  SetClosed(FSQLStmtCacheSize, Value);
}

void TCVLSession::SetFuncProcCacheSize(int32_t Value) {
  SetClosed(FFuncProcCacheSize, Value);
}

// Like the other FLocal setters, this changes only the session's own copy, which reaches the
// engine at the next local connect.
void TCVLSession::SetLocalSignature(const std::u16string& Value) {
  SetText(FLocalSignature, Value, true);
}

void TCVLSession::SetLocalEncryptionPassword(const std::u16string& Value) {
  SetText(FLocalEncryptionPassword, Value, true);
}

void TCVLSession::SetLocalConfigMemory(bool Value) {
  SetClosed(FLocalConfigMemory, Value);
}

void TCVLSession::SetLocalConfigPath(const std::u16string& Value) {
  SetText(FLocalConfigPath, Value, false);
}

void TCVLSession::SetLocalConfigName(const std::u16string& Value) {
  SetText(FLocalConfigName, Value, false);
}

void TCVLSession::SetLocalConfigExtension(const std::u16string& Value) {
  SetExtension(FLocalConfigExtension, Value);
}

void TCVLSession::SetLocalLockExtension(const std::u16string& Value) {
  SetExtension(FLocalLockExtension, Value);
}

void TCVLSession::SetLocalLogExtension(const std::u16string& Value) {
  SetExtension(FLocalLogExtension, Value);
}

void TCVLSession::SetLocalMaxLogFileSize(int32_t Value) {
  SetClosed(FLocalMaxLogFileSize, Value);
}

void TCVLSession::SetLocalLogCategories(TCVLLogCategories Value) {
  SetClosed(FLocalLogCategories, Value);
}

void TCVLSession::SetLocalCatalogName(const std::u16string& Value) {
  SetText(FLocalCatalogName, Value, false);
}

void TCVLSession::SetLocalCatalogExtension(const std::u16string& Value) {
  SetExtension(FLocalCatalogExtension, Value);
}

void TCVLSession::SetLocalBackupExtension(const std::u16string& Value) {
  SetExtension(FLocalBackupExtension, Value);
}

void TCVLSession::SetLocalUpdateExtension(const std::u16string& Value) {
  SetExtension(FLocalUpdateExtension, Value);
}

// CreateSessionManager passes this on as the engine's row extension, beside separate ones for
// indexes and blobs.
void TCVLSession::SetLocalTableExtension(const std::u16string& Value) {
  SetExtension(FLocalTableExtension, Value);
}

void TCVLSession::SetLocalTableIndexExtension(const std::u16string& Value) {
  SetExtension(FLocalTableIndexExtension, Value);
}

void TCVLSession::SetLocalTableBlobExtension(const std::u16string& Value) {
  SetExtension(FLocalTableBlobExtension, Value);
}

void TCVLSession::SetLocalTablePublishExtension(const std::u16string& Value) {
  SetExtension(FLocalTablePublishExtension, Value);
}

void TCVLSession::SetLocalTempTablesPath(const std::u16string& Value) {
  SetText(FLocalTempTablesPath, Value, false);
}

void TCVLSession::SetLocalShowUserPasswords(bool Value) {
  SetClosed(FLocalShowUserPasswords, Value);
}

void TCVLSession::SetLocalShowDatabaseCatalogInfo(bool Value) {
  SetClosed(FLocalShowDatabaseCatalogInfo, Value);
}

void TCVLSession::SetLocalCacheModules(bool Value) {
  SetClosed(FLocalCacheModules, Value);
}

void TCVLSession::SetRemoteCompression(int32_t Value) {
  // Kept within 0 to 9, so 12 is stored as 9. A connected remote session gets the new level at
  // once; otherwise it waits in the field for the next remote connect.
  Value = std::clamp(Value, 0, 9);
  if (Value == FRemoteCompression) return;
  FRemoteCompression = Value;
  if (TCVLRemoteSessionManager* remote = RemoteOf(FHandle)) remote->SetCompression(Value);
}

void TCVLSession::SetRemoteSignature(const std::u16string& Value) {
  SetText(FRemoteSignature, Value, true);
}

// Unlike compression, encryption and its password cannot be changed on a connected session.
void TCVLSession::SetRemoteEncryption(bool Value) {
  SetClosed(FRemoteEncryption, Value);
}

void TCVLSession::SetRemoteEncryptionPassword(const std::u16string& Value) {
  SetText(FRemoteEncryptionPassword, Value, true);
}

void TCVLSession::SetRemoteHost(const std::u16string& Value) {
  SetText(FRemoteHost, Value, false);
}

void TCVLSession::SetRemoteAddress(const std::u16string& Value) {
  SetText(FRemoteAddress, Value, false);
}

void TCVLSession::SetRemotePort(int32_t Value) {
  SetClosed(FRemotePort, Value);
}

void TCVLSession::SetRemoteService(const std::u16string& Value) {
  SetText(FRemoteService, Value, false);
}

// Can be switched while connected, so tracing can be turned on for part of a session's work
// without a new login.
void TCVLSession::SetRemoteTrace(bool Value) {
  if (Value == FRemoteTrace) return;
  FRemoteTrace = Value;
  if (TCVLRemoteSessionManager* remote = RemoteOf(FHandle)) remote->SetTracing(Value);
}

void TCVLSession::SetRemoteConnectionTimeout(int32_t Value) {
  // At least 1, so 0 or a negative value is stored as 1.
  Value = std::max(Value, 1);
  if (Value == FRemoteConnectionTimeout) return;
  FRemoteConnectionTimeout = Value;
  if (TCVLRemoteSessionManager* remote = RemoteOf(FHandle)) remote->SetConnectionTimeout(Value);
}

void TCVLSession::SetRemotePing(bool Value) {
  if (Value == FRemotePing) return;
  FRemotePing = Value;
  if (TCVLRemoteSessionManager* remote = RemoteOf(FHandle)) CVLCall([&] { remote->SetPing(Value); });
}

void TCVLSession::SetRemotePingInterval(int32_t Value) {
  // Intervals below 10 are raised to 10 before the comparison, so the manager is not called when
  // the effective value stays the same.
  Value = std::max(Value, 10);
  if (Value == FRemotePingInterval) return;
  FRemotePingInterval = Value;
  if (TCVLRemoteSessionManager* remote = RemoteOf(FHandle)) CVLCall([&] { remote->SetPingInterval(Value); });
}

void TCVLSession::SetRemoteTimeout(int32_t Value) {
  // At least 60: assigning 30 stores 60, both in the field and in a live remote manager.
  Value = std::max(Value, 60);
  if (Value == FRemoteTimeout) return;
  FRemoteTimeout = Value;
  if (TCVLRemoteSessionManager* remote = RemoteOf(FHandle)) remote->SetTimeout(Value);
}

}  // namespace cvl
