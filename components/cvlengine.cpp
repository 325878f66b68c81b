/*
 * Keeps the settings and event handlers of the one engine a process runs, and carries them into an
 * engine manager when that engine starts. Setters store values in the shared instance, in most
 * cases only while the engine is stopped, and a start copies them into the manager before opening
 * it. A client engine gets a local manager. A server engine gets a server manager whose callbacks
 * are turned into plain records and passed to the handler assigned for each event. Engine
 * components are counted: the first creates the shared instance, the last deletes it, and a
 * departing component takes its handlers with it.
 */
#include "components/cvlengine.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "client_server/cvlmixed.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver_engine.h"
#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "components/framework/dberrors.h"
#include "config/cvlconfigroot.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstring.h"
#include "storage/cvlenginemgr.h"

namespace cvl {

namespace {

// Raised by CheckStopped. The text names the state that blocks the call, so the constant's name is
// the opposite of the check's.
constexpr std::u16string_view kEngineStarted =
    u"Cannot perform this operation when the engine has been started";
constexpr std::u16string_view kEngineNotStarted =
    u"Cannot perform this operation when the engine has not been started";

// The instance the engine components share, and how many there are.
TCVLEngineInstance* GInstance = nullptr;
// Changed only by the TCVLEngine constructor and destructor. GInstance is set exactly while this
// is above zero. Neither has a lock, so components must be created and destroyed on one thread.
int32_t GEngineCount = 0;

// The line's items: split at commas outside double quotes, each trimmed.
std::vector<std::u16string> CommaItems(const std::u16string& Line) {
  // Quote marks only switch the quoted state and are not kept, so "my,file.tbl", 4096 gives the
  // two items my,file.tbl and 4096. An unclosed quote makes the rest of the line one item.
  std::vector<std::u16string> items;
  std::u16string item;
  bool quoted = false;
  for (char16_t c : Line) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u',' && !quoted) {
      items.push_back(AllTrimString(item, u' '));
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  // The last item has no comma after it and is added here. The result therefore has at least one
  // item: an empty line gives one empty item, and a trailing comma gives an empty last item.
  items.push_back(AllTrimString(item, u' '));
  return items;
}

// Joins items that CommaItems has already trimmed and stripped of quotes, so the text can differ
// from the line the user wrote. An item that contains a comma is not quoted again.
std::u16string CommaText(const std::vector<std::u16string>& Items) {
  std::u16string text;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) text += u',';
    text += Items[i];
  }
  return text;
}

// Translates the component layer's set into the bit mask the engine settings take. A category
// missing from this list would never reach the engine, so a new one must be added here as well as
// in TCVLLogCategories::All.
int32_t EngineLogCategories(TCVLLogCategories Categories) {
  int32_t bits = 0;
  for (TCVLLogCategory category :
       {TCVLLogCategory::lcInformation, TCVLLogCategory::lcWarning, TCVLLogCategory::lcError})
    if (Categories.Contains(category)) SetCategory(bits, category);
  return bits;
}

}  // namespace

// ---- The instance ------------------------------------------------------------------------------

bool TCVLEngineInstance::GetActive() const {
  // The manager's own opened state is the only record of whether the engine runs; the instance
  // keeps no flag that could drift from it.
  return FHandle->GetOpened();
}

// Asking for the state the engine is already in does nothing, so a repeated Open or Close raises
// no events.
void TCVLEngineInstance::SetActive(bool Value) {
  if (Value == GetActive()) return;
  if (Value)
    Start();
  else
    Stop();
}

// Runs BeforeStart, copies the settings, opens the manager and runs AfterStart. BeforeStart comes
// first and the engine is still stopped then, so its handler can still change stopped-only
// settings and have them take effect in this start. It also stands outside the try: an error it
// raises goes straight to the caller, with no stop events.
void TCVLEngineInstance::Start() {
  FBeforeStart();
  try {
    CopySettings(FHandle->GetSettings());
    // Must follow CopySettings. That call sets the communications password from the general
    // encryption password, and on a server CopyServerSettings replaces it with the server's own.
    // In the reverse order the server's password would be lost. A client engine has no server
    // manager and skips this step.
    if (TCVLServerEngineManager* server = Server()) CopyServerSettings(*server);
    FHandle->Open();
    FAfterStart();
  } catch (...) {
    // Held before the cleanup, whose own catch must not replace it. The failure may come from a
    // bad settings line, from Open or from an AfterStart handler, so an error in AfterStart also
    // closes an engine that had opened.
    const std::exception_ptr error = std::current_exception();
    // A start that fails leaves the engine stopped.
    try {
      FHandle->Close();
    } catch (...) {  // the start's error is the one reported
    }
    // BeforeStart has already run, so the stop events are raised even if the engine never opened.
    // A handler cannot take AfterStop as proof that AfterStart ran.
    FBeforeStop();
    FAfterStop();
    RaiseComponentError(error);
  }
}

// Pushes every general setting into the manager. It runs at each start, so a value stored while
// the engine is stopped has no effect on the manager until then. An invalid buffer line raises
// from here and makes the start fail.
void TCVLEngineInstance::CopySettings(TCVLEngineManagerSettings& Settings) const {
  Settings.SetSignature(FSignature);
  Settings.SetEncryptionPassword(FEncryptionPassword);
  Settings.SetCommsEncryptionPassword(FEncryptionPassword);
  Settings.SetBufferedFileIO(FBufferedFileIO);
  TCVLBufferedFileIOSettings& files = Settings.GetBufferedFileIOSettings();
  // Drops entries left by an earlier start; otherwise each restart would add the same files again.
  files.Clear();
  for (const std::u16string& line : FBufferedFileIOSettings.Items()) {
    const std::vector<std::u16string> items = CommaItems(line);
    try {
      // Thrown only to reach the catch below, so that a wrong item count and a number that fails
      // to convert give the same message. The line data.tbl, 8192, 65536, 30 has four items and
      // ends here, as does an empty line, which counts as one item.
      if (items.size() != 5) throw std::invalid_argument("five items");
      files.Add(items[0], StringToInt(items[1]), StringToInt(items[2]), StringToInt(items[3]),
                StringToBool(items[4]));
    } catch (const std::exception&) {
      db::DatabaseErrorFmt(u"Invalid engine file IO buffer settings found: \"%s\"", {CommaText(items)});
    }
  }
  Settings.SetBufferedFileIOFlushInterval(FBufferedFileIOFlushInterval);
  // Passed as the enum's number, 0 for csAnsi and 1 for csUnicode, so those values must not be
  // renumbered.
  Settings.SetCharacterSet(static_cast<int32_t>(FCharacterSet));
  Settings.SetConfigMemory(FConfigMemory);
  Settings.SetConfigPath(FConfigPath);
  Settings.SetConfigName(FConfigName);
  Settings.SetConfigExtension(FConfigExtension);
  Settings.SetLockExtension(FLockExtension);
  Settings.SetLogExtension(FLogExtension);
  Settings.SetMaximumLogFileSize(FMaxLogFileSize);
  Settings.SetLogCategories(EngineLogCategories(FLogCategories));
  Settings.SetCatalogName(FCatalogName);
  Settings.SetCatalogExtension(FCatalogExtension);
  Settings.SetBackupExtension(FBackupExtension);
  Settings.SetUpdateExtension(FUpdateExtension);
  Settings.SetRowExtension(FTableExtension);
  Settings.SetIndexExtension(FTableIndexExtension);
  Settings.SetBlobExtension(FTableBlobExtension);
  Settings.SetPublishExtension(FTablePublishExtension);
  Settings.SetTempTablesPath(GetTempTablesPath());
  Settings.SetShowPasswords(FShowUserPasswords);
  Settings.SetShowCatalogInfo(FShowDatabaseCatalogInfo);
  Settings.SetCacheModuleLibraries(FCacheModules);
}

// Fills in the settings that only a server manager has. Start calls it between CopySettings and
// Open.
void TCVLEngineInstance::CopyServerSettings(TCVLServerEngineManager& Server) const {
  Server.SetName(FServerName);
  Server.SetDescription(FServerDescription);
  Server.SetTimeout(FServerSessionTimeout);
  Server.SetDeadSessionInterval(FServerDeadSessionInterval);
  Server.SetDeadSessionExpiration(FServerDeadSessionExpiration);
  Server.SetMaxDeadSessions(FServerMaxDeadSessions);
  Server.GetAuthorizedAddresses().Assign(FServerAuthorizedAddresses.Items());
  Server.GetBlockedAddresses().Assign(FServerBlockedAddresses.Items());
  Server.SetRunJobs(FServerRunJobs);
  Server.SetJobRunCategory(FServerJobCategory);
  Server.SetAddress(FServerAddress);
  Server.SetPort(FServerPort);
  Server.SetThreadCacheSize(FServerThreadCacheSize);
  Server.GetSettings().SetCommsEncryptionPassword(FServerEncryptionPassword);
  Server.SetEncryptedOnly(FServerEncryptedOnly);
  Server.SetTracing(FServerTrace);
}

// The unchecked cast relies on FEngineType matching the kind of manager in FHandle. SetEngineType
// keeps the two in step by calling CreateHandle straight after changing the type; code that
// changes one without the other would make this cast invalid.
TCVLServerEngineManager* TCVLEngineInstance::Server() const noexcept {
  return FEngineType == TCVLEngineType::etServer ? static_cast<TCVLServerEngineManager*>(FHandle.get())
                                                 : nullptr;
}

// Builds the manager for the current FEngineType and replaces the previous one, which is
// destroyed. The server callbacks capture this instance and look up the handler on each call, so
// handlers may be assigned before or after the manager is made and outlast a change of engine
// type.
void TCVLEngineInstance::CreateHandle() {
  if (FEngineType == TCVLEngineType::etClient) {
    FHandle = CreateLocalEngineManager();
    return;
  }
  auto server = std::make_unique<TCVLServerEngineManager>();
  server->SetOnSessionManagerEvent(
      [this](TCVLServerSessionManagerEventType Type, TCVLServerSessionManager& Session) {
        if (!FOnServerSessionEvent) return;
        TCVLServerSession record;
        record.ID = Session.GetHandle();
        record.Name = Session.GetName();
        record.Description = Session.GetDescription();
        record.Created = TimeStampToNativeDateTime(Session.GetCreated());
        record.UserName = Session.GetCurrentUserName();
        record.ProcessName = Session.GetProcessName();
        record.Connected = true;
        // Only user sessions carry connection details. For other sessions the record keeps
        // LastConnected 0, Encrypted false and an empty Address, with Connected set to true just
        // above.
        if (auto* user = dynamic_cast<TCVLServerUserSessionManager*>(&Session)) {
          record.LastConnected = TimeStampToNativeDateTime(user->GetLastConnected());
          record.Connected = user->GetConnected();
          record.Encrypted = user->GetEncrypted();
          record.Address = user->GetAddress();
        }
        // The handler gets the session's user object by reference and may replace it. Whatever it
        // leaves there is stored back on the session, which is how an application ties its own
        // object to a session across events.
        TCVLBaseObject* userObject = Session.GetUserObject();
        // The event type is converted by number, so both enums must list the same events with the
        // same values.
        FOnServerSessionEvent.Handler(*FOnServerSessionEvent.Sender,
                                      static_cast<TCVLServerSessionEventType>(Type), record, userObject);
        Session.SetUserObject(userObject);
      });
  server->SetOnSessionManagerLoginEvent([this](const std::u16string& UserName, const std::u16string& Password,
                                               const std::u16string& ProcessName, int32_t ThreadID,
                                               Currency Version, int32_t Build, bool& Allow) {
    // The default answer when no handler is assigned. An assigned handler starts from true and has
    // to set false to refuse the login.
    Allow = true;
    if (FOnServerSessionLogin)
      FOnServerSessionLogin.Handler(*FOnServerSessionLogin.Sender, UserName, Password, ProcessName, ThreadID,
                                    Version, Build, Allow);
  });
  server->SetOnServerEngineManagerProcedureEvent([this](TCVLServerEngineManagerProcedure& Call) {
    if (!FOnServerProcedure) return;
    // The handler works on a framework copy of the call's parameters. The copy is written back
    // only after the handler returns, so if it raises, the call's own parameter values stay as
    // they were.
    TCVLServerProcedure procedure(Call, Call.GetParamValues().GetCharacterSet());
    FOnServerProcedure.Handler(*FOnServerProcedure.Sender, procedure);
    SaveParams(procedure.GetParams(), Call.GetParamValues());
  });
  server->SetOnServerEngineManagerTraceEvent(
      [this](int32_t ClientBuild, const std::u16string& ClientType, Currency ClientVersion,
             const std::u16string& Address, const std::u16string& ProcessName,
             const std::u16string& SessionName, const std::u16string& SessionDescription, int32_t ThreadID,
             bool Encrypted, TCVLCommsTrace& Trace) {
        // With no handler assigned the record is not built, so tracing costs little more than this
        // test.
        if (!FOnServerTrace) return;
        TCVLServerTrace record;
        record.SessionVersion = ClientVersion;
        record.SessionBuild = ClientBuild;
        record.SessionType = ClientType;
        record.SessionAddress = Address;
        record.SessionProcessName = ProcessName;
        record.SessionName = SessionName;
        record.SessionDescription = SessionDescription;
        record.SessionThreadID = ThreadID;
        record.SessionEncrypted = Encrypted;
        record.DateTime = TimeStampToNativeDateTime(Trace.FDateTime);
        record.ElapsedTime = static_cast<int32_t>(Trace.FElapsedTime);
        record.Compression = Trace.FCompression;
        record.FunctionCode = Trace.FFunctionCode;
        record.FunctionName = Trace.GetFunctionName();
        record.ResultCode = Trace.FResultCode;
        record.ResultElapsedTime = static_cast<int32_t>(Trace.FResultElapsedTime);
        record.Size = Trace.FSize;
        record.Info = Trace.FInfo;
        FOnServerTrace.Handler(*FOnServerTrace.Sender, record);
      });
  FHandle = std::move(server);
}

// ---- Server procedures -----------------------------------------------------------------------

TCVLServerProcedure::TCVLServerProcedure(TCVLServerEngineManagerProcedure& Call, int32_t /*CharacterSet*/)
    : FCall(Call), FName(Call.GetName()) {
  LoadParams(FParams, Call.GetParamValues());
}

void TCVLServerProcedure::SendProgress(int32_t PercentDone, bool& Continue) {
  FCall.SendProgress(PercentDone, Continue);
}

void TCVLServerProcedure::SendStatusMessage(const std::u16string& StatusMsg) {
  FCall.SendStatusMessage(StatusMsg);
}

void TCVLServerProcedure::SendLogMessage(const std::u16string& LogMsg) {
  FCall.SendLogMessage(LogMsg);
}

// ---- Server queries ------------------------------------------------------------------------------

void TCVLEngineInstance::CheckStarted() const {
  if (!GetActive()) db::DatabaseError(kEngineNotStarted);
}

// Like the other server queries, it first raises if the engine is stopped, whatever its type, and
// only then returns a neutral value on a client engine, here 0.
double TCVLEngineInstance::GetServerUTCDateTime() {
  CheckStarted();
  TCVLServerEngineManager* server = Server();
  return server != nullptr ? TimeStampToNativeDateTime(CurrentTimeStamp(true, server->GetEnvironment())) : 0;
}

int64_t TCVLEngineInstance::GetServerUpTime() {
  CheckStarted();
  TCVLServerEngineManager* server = Server();
  // A client engine answers -1, which cannot be mistaken for a server that has been up for 0.
  return server != nullptr ? server->GetUpTime() : -1;
}

int32_t TCVLEngineInstance::GetServerSessionCount() {
  CheckStarted();
  TCVLServerEngineManager* server = Server();
  return server != nullptr ? server->GetSessionCount() : 0;
}

int32_t TCVLEngineInstance::GetServerConnectedSessionCount() {
  CheckStarted();
  TCVLServerEngineManager* server = Server();
  return server != nullptr ? server->GetConnectedSessionCount() : 0;
}

bool TCVLEngineInstance::DisconnectServerSession(int32_t SessionID) {
  CheckStarted();
  TCVLServerEngineManager* server = Server();
  return server != nullptr && server->DisconnectServerSession(SessionID);
}

bool TCVLEngineInstance::RemoveServerSession(int32_t SessionID) {
  CheckStarted();
  TCVLServerEngineManager* server = Server();
  return server != nullptr && server->RemoveServerSession(SessionID);
}

// ---- Settings --------------------------------------------------------------------------------------

void TCVLEngineInstance::CheckStopped() const {
  if (GetActive()) db::DatabaseError(kEngineStarted);
}

// The common path of the stopped-only setters. Equality is tested before the engine state, so
// assigning the current value is accepted even while the engine runs, and only a real change
// raises. A raise leaves the field untouched.
template <typename T>
void TCVLEngineInstance::SetStopped(T& Field, T Value) {
  if (Field == Value) return;
  CheckStopped();
  Field = std::move(Value);
}

void TCVLEngineInstance::SetText(std::u16string& Field, const std::u16string& Value) {
  SetStopped(Field, Value);
}

// An empty value is ignored, so an extension can be replaced but not cleared. The dot is added
// before the comparison: with .CVLCfg stored, CVLCfg counts as equal and is accepted even while
// the engine runs, while bak is stored as .bak.
void TCVLEngineInstance::SetExtension(std::u16string& Field, const std::u16string& Value) {
  if (Value.empty()) return;
  SetStopped(Field, Value.front() == u'.' ? Value : u"." + Value);
}

// Settings and handlers live in the instance, not in the manager, so they survive the switch and
// reach the new manager at the next start.
void TCVLEngineInstance::SetEngineType(TCVLEngineType Value) {
  if (Value == FEngineType) return;
  CheckStopped();
  FEngineType = Value;
  // Must come after the new type is stored, since CreateHandle reads FEngineType to choose the
  // manager.
  CreateHandle();
}

void TCVLEngineInstance::SetUseLocalSessionEngineSettings(bool Value) {
  SetStopped(FUseLocalSessionEngineSettings, Value);
}

void TCVLEngineInstance::SetSignature(const std::u16string& Value) {
  SetText(FSignature, Value);
}

void TCVLEngineInstance::SetEncryptionPassword(const std::u16string& Value) {
  SetText(FEncryptionPassword, Value);
}

void TCVLEngineInstance::SetCharacterSet(TCVLCharacterSet Value) {
  SetStopped(FCharacterSet, Value);
}

void TCVLEngineInstance::SetBufferedFileIO(bool Value) {
  SetStopped(FBufferedFileIO, Value);
}

// Lines are stored unparsed and without a check of the engine state. They are parsed by
// CopySettings, so a malformed line raises at the next start and not here, and a change made while
// the engine runs waits for that start.
void TCVLEngineInstance::SetBufferedFileIOSettings(const db::TStrings& Value) {
  FBufferedFileIOSettings.Assign(Value);
}

void TCVLEngineInstance::SetBufferedFileIOFlushInterval(int32_t Value) {
  SetStopped(FBufferedFileIOFlushInterval, Value);
}

void TCVLEngineInstance::SetConfigMemory(bool Value) {
  SetStopped(FConfigMemory, Value);
}

void TCVLEngineInstance::SetConfigPath(const std::u16string& Value) {
  SetText(FConfigPath, Value);
}

void TCVLEngineInstance::SetConfigName(const std::u16string& Value) {
  SetText(FConfigName, Value);
}

void TCVLEngineInstance::SetConfigExtension(const std::u16string& Value) {
  SetExtension(FConfigExtension, Value);
}

void TCVLEngineInstance::SetLockExtension(const std::u16string& Value) {
  SetExtension(FLockExtension, Value);
}

void TCVLEngineInstance::SetLogExtension(const std::u16string& Value) {
  SetExtension(FLogExtension, Value);
}

void TCVLEngineInstance::SetMaxLogFileSize(int32_t Value) {
  // The limit is applied before the comparison in SetStopped. Asking for 100000 means 262144, and
  // if that is already stored, the call does nothing even while the engine runs.
  SetStopped(FMaxLogFileSize, std::max(Value, kMinimumLogFileSize));
}

void TCVLEngineInstance::SetLogCategories(TCVLLogCategories Value) {
  SetStopped(FLogCategories, Value);
}

void TCVLEngineInstance::SetCatalogName(const std::u16string& Value) {
  SetText(FCatalogName, Value);
}

void TCVLEngineInstance::SetCatalogExtension(const std::u16string& Value) {
  SetExtension(FCatalogExtension, Value);
}

void TCVLEngineInstance::SetBackupExtension(const std::u16string& Value) {
  SetExtension(FBackupExtension, Value);
}

void TCVLEngineInstance::SetUpdateExtension(const std::u16string& Value) {
  SetExtension(FUpdateExtension, Value);
}

void TCVLEngineInstance::SetTableExtension(const std::u16string& Value) {
  SetExtension(FTableExtension, Value);
}

void TCVLEngineInstance::SetTableIndexExtension(const std::u16string& Value) {
  SetExtension(FTableIndexExtension, Value);
}

void TCVLEngineInstance::SetTableBlobExtension(const std::u16string& Value) {
  SetExtension(FTableBlobExtension, Value);
}

void TCVLEngineInstance::SetTablePublishExtension(const std::u16string& Value) {
  SetExtension(FTablePublishExtension, Value);
}

std::u16string TCVLEngineInstance::GetTempTablesPath() const {
  return FHandle->GetEnvironment().GetTempDirectory();
}

void TCVLEngineInstance::SetTempTablesPath(const std::u16string& Value) {
  SetText(FTempTablesPath, Value);
}

void TCVLEngineInstance::SetShowUserPasswords(bool Value) {
  SetStopped(FShowUserPasswords, Value);
}

void TCVLEngineInstance::SetShowDatabaseCatalogInfo(bool Value) {
  SetStopped(FShowDatabaseCatalogInfo, Value);
}

void TCVLEngineInstance::SetCacheModules(bool Value) {
  SetStopped(FCacheModules, Value);
}

void TCVLEngineInstance::SetServerName(const std::u16string& Value) {
  SetText(FServerName, Value);
}

void TCVLEngineInstance::SetServerDescription(const std::u16string& Value) {
  SetText(FServerDescription, Value);
}

void TCVLEngineInstance::SetServerAddress(const std::u16string& Value) {
  SetText(FServerAddress, Value);
}

void TCVLEngineInstance::SetServerPort(int32_t Value) {
  SetStopped(FServerPort, Value);
}

void TCVLEngineInstance::SetServerThreadCacheSize(int32_t Value) {
  SetStopped(FServerThreadCacheSize, std::max(Value, 1));
}

void TCVLEngineInstance::SetServerEncryptionPassword(const std::u16string& Value) {
  SetText(FServerEncryptionPassword, Value);
}

void TCVLEngineInstance::SetServerEncryptedOnly(bool Value) {
  SetStopped(FServerEncryptedOnly, Value);
}

void TCVLEngineInstance::SetServerSessionTimeout(int32_t Value) {
  // Raised to the minimum before it is compared and stored, as in the other limited server
  // settings: 20 becomes 60, 90 stays 90.
  SetStopped(FServerSessionTimeout, std::max(Value, 60));
}

void TCVLEngineInstance::SetServerDeadSessionInterval(int32_t Value) {
  SetStopped(FServerDeadSessionInterval, std::max(Value, 30));
}

void TCVLEngineInstance::SetServerDeadSessionExpiration(int32_t Value) {
  SetStopped(FServerDeadSessionExpiration, std::max(Value, 10));
}

void TCVLEngineInstance::SetServerMaxDeadSessions(int32_t Value) {
  SetStopped(FServerMaxDeadSessions, std::max(Value, 1));
}

// Lists are not compared first, so any assignment needs a stopped engine, even one with the same
// content. The server receives the list in CopyServerSettings at the next start.
void TCVLEngineInstance::SetServerAuthorizedAddresses(const db::TStrings& Value) {
  CheckStopped();
  FServerAuthorizedAddresses.Assign(Value);
}

void TCVLEngineInstance::SetServerBlockedAddresses(const db::TStrings& Value) {
  CheckStopped();
  FServerBlockedAddresses.Assign(Value);
}

void TCVLEngineInstance::SetServerRunJobs(bool Value) {
  SetStopped(FServerRunJobs, Value);
}

void TCVLEngineInstance::SetServerJobCategory(const std::u16string& Value) {
  // A value that differs only in case counts as equal, so with Nightly stored, assigning NIGHTLY
  // keeps the old spelling and raises nothing.
  if (SameString(FServerJobCategory, Value)) return;
  CheckStopped();
  FServerJobCategory = Value;
}

// Works while the engine runs, because the value goes to the server manager at once as well as
// into the field that CopyServerSettings applies at each start. On a client engine the call is
// ignored and the field keeps its value.
void TCVLEngineInstance::SetServerTrace(bool Value) {
  TCVLServerEngineManager* server = Server();
  if (server == nullptr) return;
  FServerTrace = Value;
  server->SetTracing(Value);
}

// Each event has one slot shared by all engine components, so a later assignment replaces the
// handler set through another component. The sender is stored with it because it is passed back to
// the handler, and an empty handler switches the event off.
void TCVLEngineInstance::SetOnServerSessionEvent(TCVLEngine* Sender, TCVLServerSessionEvent Handler) {
  FOnServerSessionEvent = {Sender, std::move(Handler)};
}

void TCVLEngineInstance::SetOnServerSessionLogin(TCVLEngine* Sender, TCVLServerSessionLoginEvent Handler) {
  FOnServerSessionLogin = {Sender, std::move(Handler)};
}

void TCVLEngineInstance::SetOnServerProcedure(TCVLEngine* Sender, TCVLServerProcedureEvent Handler) {
  FOnServerProcedure = {Sender, std::move(Handler)};
}

void TCVLEngineInstance::SetOnServerTrace(TCVLEngine* Sender, TCVLServerTraceEvent Handler) {
  FOnServerTrace = {Sender, std::move(Handler)};
}

// ---- Events ----------------------------------------------------------------------------------------

void TCVLEngineInstance::SetBeforeStart(TCVLEngine* Sender, TCVLEngineEvent Handler) {
  FBeforeStart = {Sender, std::move(Handler)};
}

void TCVLEngineInstance::SetAfterStart(TCVLEngine* Sender, TCVLEngineEvent Handler) {
  FAfterStart = {Sender, std::move(Handler)};
}

void TCVLEngineInstance::SetBeforeStop(TCVLEngine* Sender, TCVLEngineEvent Handler) {
  FBeforeStop = {Sender, std::move(Handler)};
}

void TCVLEngineInstance::SetAfterStop(TCVLEngine* Sender, TCVLEngineEvent Handler) {
  FAfterStop = {Sender, std::move(Handler)};
}

// Clears only the slots this component filled last; a handler that another component has since
// assigned stays. Without this, the next event would call a handler with a reference to a
// destroyed component.
void TCVLEngineInstance::ForgetSender(TCVLEngine* Sender) {
  for (TEvent* event : {&FBeforeStart, &FAfterStart, &FBeforeStop, &FAfterStop})
    if (event->Sender == Sender) *event = {};
  // These slots are each a different template type, so they cannot join the loop above. A new
  // server event needs its own line here.
  if (FOnServerSessionEvent.Sender == Sender) FOnServerSessionEvent = {};
  if (FOnServerSessionLogin.Sender == Sender) FOnServerSessionLogin = {};
  if (FOnServerProcedure.Sender == Sender) FOnServerProcedure = {};
  if (FOnServerTrace.Sender == Sender) FOnServerTrace = {};
}

// ---- The engine component --------------------------------------------------------------------------

TCVLEngine::TCVLEngine(db::TComponent* Owner) : db::TComponent(Owner) {
  // The count is tested before it is raised, so only the component that finds it at zero creates
  // the instance. Once the last one has gone, the next component starts again with a fresh
  // instance and default settings.
  if (GEngineCount++ == 0) GInstance = new TCVLEngineInstance();
  FInstance = GInstance;
}

TCVLEngine::~TCVLEngine() {
  // Must come before the instance may be deleted below. Each component clears its handlers this
  // way, so when the last one deletes the instance, no handler assigned through a component is
  // left to be called.
  FInstance->ForgetSender(this);
  if (--GEngineCount == 0) {
    delete GInstance;
    // Lets EngineInstance and the next constructor see that no instance exists; otherwise they
    // would use the deleted one.
    GInstance = nullptr;
  }
}

std::u16string TCVLEngine::GetEngineVersion() const {
  return DecimalToString(kEngineVersion) + u" Build " + IntToString(kEngineBuild);
}

// With no component alive, DefaultEngine makes one, and its constructor creates the instance. The
// result is therefore not null, but it must not be kept beyond the life of the last engine
// component.
TCVLEngineInstance* EngineInstance() {
  return GInstance != nullptr ? GInstance : &DefaultEngine().Instance();
}

}  // namespace cvl
