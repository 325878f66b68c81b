// The remote session: its working objects, opening and closing, the
// connection with its loss and reconnection, login and logout, pinging and
// the properties that reach the connection.
#include "client_server/cvlremote.h"

#include <exception>

#include "analysis/cvlexprvalidater.h"
#include "client_server/cvlremote_eval.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlsocket.h"
#include "cursors/cvlcachedupdates.h"
#include "cursors/cvlcursorfactory.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlthread.h"
#include "sql/cvlexprbuilder.h"
#include "sql/cvlexprparser.h"
#include "storage/cvlcompressmgr.h"

namespace cvl {

// ---------------------------------------------------------------------------
// TCVLRemoteSessionEngineManagerSettings

TCVLRemoteSessionEngineManagerSettings::TCVLRemoteSessionEngineManagerSettings(
    TCVLRemoteSessionManager& SessionManager)
    : TCVLEngineManagerSettings(this, &SessionManager.GetEngineManager()->GetEnvironment()),
      FSessionManager(SessionManager) {}

// The settings have no open state of their own; they follow the session's.
bool TCVLRemoteSessionEngineManagerSettings::GetOpened() const {
  return FSessionManager.GetOpened();
}

// ---------------------------------------------------------------------------
// TCVLRemoteCommsManager

TCVLRemoteCommsManager::TCVLRemoteCommsManager(TCVLEngineManagerSettings& Settings,
                                               TCVLCompressionManager& CompressionManager,
                                               TCVLRemoteSessionManager& SessionManager)
    : TCVLCommsManager(Settings, CompressionManager), FSessionManager(SessionManager) {}

// The answer starts as false, so without a handler a timeout gives the connection up. While a
// connection is being set up the handler is not asked at all.
void TCVLRemoteCommsManager::DoTimeout(bool& StayConnected) {
  StayConnected = false;
  if (!GetInitializingConnection()) FSessionManager.DoTimeout(StayConnected);
}

void TCVLRemoteCommsManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  FSessionManager.DoSendProgress(NumBytes, PercentDone);
}

void TCVLRemoteCommsManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  FSessionManager.DoReceiveProgress(NumBytes, PercentDone);
}

// Both calls throw. During the connect or reconnect exchange the first one reports that no
// connection could be established, so the second is reached just for a connection that was already
// in use.
void TCVLRemoteCommsManager::DoError(const std::u16string& ErrorMsg) {
  if (GetInitializingConnection()) FSessionManager.ConnectError(ErrorMsg);
  FSessionManager.CommLostError(ErrorMsg, false);
}

void TCVLRemoteCommsManager::DoTrace(TCVLCommsTrace& Trace) {
  FSessionManager.DoTrace(Trace);
}

// ---------------------------------------------------------------------------
// TCVLRemoteSessionManager

TCVLRemoteSessionManager::TCVLRemoteSessionManager(TCVLEngineManager* EngineManagerToUse, bool AcquireLock)
    : TCVLEngineSessionManager(EngineManagerToUse, AcquireLock),
      FSettings(std::make_unique<TCVLRemoteSessionEngineManagerSettings>(*this)) {
  // The session starts from the engine's settings but holds them in an object of its own, where a
  // caller can give it another character set, signature or communications password.
  FSettings->Assign(&EngineManagerToUse->GetSettings());
}

// Close also works on a session that was never opened: the working objects are tested for null and
// Disconnect returns when there is no connection.
TCVLRemoteSessionManager::~TCVLRemoteSessionManager() {
  try {
    Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor reports nothing
  }
}

// ---- The abstract session ---------------------------------------------------

int32_t TCVLRemoteSessionManager::GetCharacterSet() {
  return FSettings->GetCharacterSet();
}

std::u16string TCVLRemoteSessionManager::GetCurrentUserName() {
  // Login stores the name before the server has accepted it, hence the test of FLoggedIn.
  return FLoggedIn ? FCurrentUserName : std::u16string();
}

uint32_t TCVLRemoteSessionManager::GetProgressTickCount() {
  return GetEngineManager()->GetEnvironment().GetTickCount();
}

uint32_t TCVLRemoteSessionManager::CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) {
  return TCVLEnvironment::CalcElapsedTime(StartTicks, EndTicks);
}

std::u16string TCVLRemoteSessionManager::GetCollationName(int32_t CollationID) {
  return GetEngineManager()->GetEnvironment().GetCollationName(CollationID, GetCharacterSet());
}

// ---- Working objects, open and close ------------------------------------------

void TCVLRemoteSessionManager::Initialize() {
  // If creating one of the objects throws, those already made are freed again.
  TCVLScopeExit undo([&] { Uninitialize(); });
  // The server takes up a lost session only from a thread identifier that
  // is not 0.
  FThreadID = static_cast<int32_t>(GetEngineManager()->GetEnvironment().GetThreadID());
  if (FThreadID == 0) FThreadID = 1;
  // Timeout + 500 taken as milliseconds.
  FLockWaitTimeout = FTimeout + 500;
  FSocket = std::make_unique<TCVLClientSocket>();
  FCompressionManager = std::make_unique<TCVLCompressionManager>();
  // Built after the settings and the compression manager, to which it is given references;
  // Uninitialize therefore frees it before the compression manager.
  FCommsManager = std::make_unique<TCVLRemoteCommsManager>(*FSettings, *FCompressionManager, *this);
  FCommsManager->SetEncrypted(FEncrypted);
  FCommsManager->SetCompression(FCompression);
  FCommsManager->SetTimeout(FTimeout);
  FPingTimer = std::make_unique<TCVLThreadTimer>();
  // The handler is just attached here; StartPinging sets the interval and enables the timer after
  // the login.
  FPingTimer->SetOnTimer([this](TCVLBaseObject*) { PingServer(); });
  FParser = std::make_unique<TCVLExprParser>();
  FValidater = std::make_unique<TCVLExprValidater>();
  FBuilder = std::make_unique<TCVLExprBuilder>();
  FEvaluator = std::make_unique<TCVLRemoteExprEvaluator>(GetCharacterSet());
  // The private session of the cache is a local one; nobody logs in with
  // its built-in users.
  FCachedUpdatesManager = std::make_unique<TCVLCachedUpdatesManager>(
      GetEngineManager(), GetCharacterSet(), TCVLSecuritySettings{},
      std::make_shared<TCVLLocalCursorFactory>());
  // Set last, because CheckForConnection takes it as the sign that all working objects exist.
  FInitialized = true;
  undo.Release();
}

// Frees in the reverse order of Initialize, so the ping timer goes before the communications
// manager that a ping uses. Resetting a null pointer does nothing, so this may follow a partial
// Initialize or run twice, as it does when Initialize fails inside Open.
void TCVLRemoteSessionManager::Uninitialize() noexcept {
  FInitialized = false;
  FCachedUpdatesManager.reset();
  FEvaluator.reset();
  FBuilder.reset();
  FValidater.reset();
  FParser.reset();
  FPingTimer.reset();
  FCommsManager.reset();
  FCompressionManager.reset();
  FSocket.reset();
}

void TCVLRemoteSessionManager::InternalOpen() {
  Connect();
}

// The cache is closed first, and its failure is swallowed so that the connection is still dropped.
void TCVLRemoteSessionManager::InternalClose() noexcept {
  if (FCachedUpdatesManager) {
    try {
      FCachedUpdatesManager->Close();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a close reports nothing; the manager goes anyway
    }
  }
  Disconnect();
}

TCVLCachedUpdatesManager& TCVLRemoteSessionManager::GetCachedUpdatesManager() {
  // The manager exists from Initialize to Uninitialize, so this error means that the session is
  // not open.
  if (!FCachedUpdatesManager)
    throw ECVLException(
        402, FormatString(u"The %s %s cannot be opened by this session", {u"database", u"__Cursor__Cache"}));
  FCachedUpdatesManager->Open();
  return *FCachedUpdatesManager;
}

// Can be called before the session is open, when it makes an evaluator itself. Initialize replaces
// that one and Uninitialize frees it, so a reference must not be kept across Open or Close.
TCVLRemoteExprEvaluator& TCVLRemoteSessionManager::GetEvaluator() {
  if (!FEvaluator) FEvaluator = std::make_unique<TCVLRemoteExprEvaluator>(GetCharacterSet());
  return *FEvaluator;
}

void TCVLRemoteSessionManager::Open(const std::u16string& ProcessName, const std::u16string& SessionName,
                                    const std::u16string& SessionDescription) {
  // The base opens first because the connect request sends the process name, session name and
  // description. The guard is armed after it and undoes the later steps in reverse: connection,
  // base session, working objects.
  TCVLSessionManager::Open(ProcessName, SessionName, SessionDescription);
  TCVLScopeExit undo([&] {
    InternalClose();
    TCVLSessionManager::Close();
    Uninitialize();
  });
  Initialize();
  InternalOpen();
  undo.Release();
}

// Sends no logout request; a caller that wants the server told must call Logout before. Pinging
// stops first, so that the timer starts no new ping while the session is taken apart.
void TCVLRemoteSessionManager::Close() {
  StopPinging();
  // The databases go while their server objects can still be freed.
  GetDatabaseManagers().FreeObjects();
  TCVLSessionManager::Close();
  InternalClose();
  FLoggedIn = false;
  Uninitialize();
}

// ---- The connection ---------------------------------------------------------------

std::u16string TCVLRemoteSessionManager::GetServerName() const {
  return FHost.empty() ? FAddress : FHost;
}

void TCVLRemoteSessionManager::ConnectError(const std::u16string& Msg) {
  throw ECVLException(kErrorCannotConnect,
                      FormatString(u"A connection to the server at '%s' cannot be established ('%s')",
                                   {GetServerName(), Msg}));
}

// Never returns. Without Abort the connection is dropped before the throw, so the next request
// finds FConnected false and tries to reconnect. With Abort the connection state is left alone;
// HandleReconnect uses this when the connection is already gone.
void TCVLRemoteSessionManager::CommLostError(const std::u16string& Msg, bool Abort) {
  const std::u16string text =
      FormatString(u"The connection to the server at '%s' has been lost ('%s')", {GetServerName(), Msg});
  if (Abort) throw ECVLAbortException(text);
  Disconnect();
  throw ECVLException(kErrorConnectionLost, text);
}

// The common part of Connect and Reconnect: it opens the socket, sends one request filled by Write
// and passes the answer to Read. It either returns with the session connected or throws.
void TCVLRemoteSessionManager::Exchange(int32_t Code,
                                        const std::function<void(TCVLCommsMemoryStream&)>& Write,
                                        const std::function<void(TCVLCommsMemoryStream&)>& Read) {
  // The address settings are handed over at each attempt, so a change made while connected takes
  // effect at the next connection.
  FSocket->SetPort(FPort);
  FSocket->SetHost(FHost);
  FSocket->SetAddress(FAddress);
  FSocket->SetService(FService);
  // Seconds become milliseconds: 15 gives 15000.
  FSocket->SetConnectTimeout(FConnectionTimeout * 1000);
  try {
    FSocket->Open(false);
  } catch (const Exception& e) {
    ConnectError(e.GetMessage());
  }
  FCommsManager->Open(&FSocket->GetClientSocketWrapper());
  // Must be set before the guard below can work, since Disconnect returns at once while FConnected
  // is false.
  FConnected = true;
  TCVLScopeExit disconnectOnFailure([&] { Disconnect(); });
  // Nothing of the exchange is enciphered: the server learns only from it
  // whether the connection is.
  FCommsManager->SetInitializingConnection(true);
  // The flag also steers DoTimeout and DoError, so it must be cleared on failure too; otherwise
  // later losses would be reported as failed connection attempts.
  TCVLScopeExit initialized([&] { FCommsManager->SetInitializingConnection(false); });
  TCVLCommsRequest* request = FCommsManager->GetNewRequest();
  // Guards run in reverse order: the request goes back first, then the flag is cleared, then a
  // failure disconnects. Where CommLostError has disconnected already, that last step does
  // nothing.
  TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
  request->StartWriting(Code);
  Write(request->GetWriteStream());
  request->FinishWriting();
  Send(*request, std::u16string());
  std::exception_ptr handlerError;
  const bool received = Receive(*request, handlerError);
  // An exception caught during the receive is rethrown before the result is looked at, so it is
  // not mistaken for a timeout.
  if (handlerError) std::rethrow_exception(handlerError);
  if (!received) CommLostError(u"Timed out while receiving stream", false);
  // Comes before Read, which takes the stream to hold the fields of a successful answer.
  HandleException(*request);
  Read(request->GetReadStream());
  disconnectOnFailure.Release();
}

// Begins a new server session, so the handle and identifier of an earlier one are cleared first;
// Reconnect instead sends them to take up the existing one.
void TCVLRemoteSessionManager::Connect() {
  if (FConnected) return;
  FReconnectStopAsking = false;
  FServerHandle = 0;
  FServerUniqueID.clear();
  FCommsManager->SetLoginSalt(FServerUniqueID);
  Exchange(
      kRequestConnect,
      [&](TCVLCommsMemoryStream& out) {
        // The fields carry no names, so their order and types are the protocol: the server must
        // read them exactly as written here.
        out.WriteCurrency(kEngineVersion);
        out.WriteInteger(kEngineBuild);
        out.WriteString(kEngineClientServerType, 0, false, 0);
        out.WriteBoolean(FEncrypted);
        out.WriteString(GetProcessName(), 0, false, 0);
        out.WriteString(GetName(), 0, false, 0);
        out.WriteString(GetDescription(), 0, false, 0);
        out.WriteInteger(FThreadID);
        out.WriteBoolean(GetKeepTablesOpen());
        out.WriteByte(static_cast<uint8_t>(GetRowLockProtocol()));
        out.WriteInteger(GetRowLockRetries());
        out.WriteInteger(GetRowLockWait());
        out.WriteBoolean(GetDetectRowChanges());
        out.WriteBoolean(GetFlushWrites());
        out.WriteLongWord(GetProgressInterval());
        out.WriteInteger(GetODBCVersion());
        out.WriteBoolean(false);
        out.WriteInteger(GetStatementCacheSize());
        out.WriteInteger(GetProcedureCacheSize());
      },
      [&](TCVLCommsMemoryStream& in) {
        FServerEngineVersion = in.ReadCurrency();
        FServerEngineBuild = in.ReadInteger();
        in.ReadString(FServerEngineType, false, 0);
        FServerHandle = in.ReadInteger();
        // A server below this version sends no identifier. FServerUniqueID then stays cleared, and
        // Reconnect leaves it out under the same condition.
        if (FServerEngineVersion >= kVersionUniqueID) in.ReadString(FServerUniqueID, false, 0);
        // The login of this connection is keyed with its session's
        // identifier: a login recorded elsewhere cannot stand in for it.
        FCommsManager->SetLoginSalt(FServerUniqueID);
      });
}

// Relies on the handle, version and identifier stored by the last Connect. Nothing is read from
// the answer, and no login is repeated here.
void TCVLRemoteSessionManager::Reconnect() {
  if (FConnected) return;
  Exchange(
      kRequestReconnect,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteCurrency(kEngineVersion);
        out.WriteInteger(kEngineBuild);
        out.WriteString(kEngineClientServerType, 0, false, 0);
        out.WriteBoolean(FEncrypted);
        out.WriteString(GetProcessName(), 0, false, 0);
        out.WriteString(GetName(), 0, false, 0);
        out.WriteInteger(FThreadID);
        out.WriteInteger(FServerHandle);
        // Tests the server's version from Connect, not this engine's, so that both sides agree on
        // whether the field is present.
        if (FServerEngineVersion >= kVersionUniqueID) out.WriteString(FServerUniqueID, 0, false, 0);
      },
      [](TCVLCommsMemoryStream&) {});
}

void TCVLRemoteSessionManager::Disconnect() noexcept {
  if (!FConnected) return;
  // Cleared first, so a nested call returns at once. The login state, handle and identifier are
  // kept, as Reconnect needs them to resume the session.
  FConnected = false;
  FCommsManager->Close();
  try {
    FSocket->Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the descriptor is closed in every case
  }
}

// Decides what happens after a loss. With no handler, or one that does not handle the event, it
// reconnects silently. If the handler sets Continue to false and StopAsking to true, this call
// throws the connection-lost error and later ones throw the abort exception without asking, until
// Connect clears the flag.
void TCVLRemoteSessionManager::HandleReconnect() {
  if (FReconnectStopAsking) CommLostError(u"The reconnection was cancelled", true);
  bool keepGoing = true;
  // A ping reconnects without asking.
  const bool handled = !FPinging && DoReconnect(keepGoing, FReconnectStopAsking);
  if (FPinging || handled) {
    if (!keepGoing) CommLostError(u"The reconnection was cancelled", false);
    FReconnectStopAsking = false;
  }
  Reconnect();
}

void TCVLRemoteSessionManager::CheckForConnection() {
  // Before Initialize there is no communications manager to reconnect with, so this test must come
  // first.
  if (!FInitialized) ConnectError(u"The session is not open");
  if (!FConnected) HandleReconnect();
}

// ---- Login, logout and ping -----------------------------------------------------------

void TCVLRemoteSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  Lock(static_cast<uint32_t>(FLockWaitTimeout));
  TCVLScopeExit unlock([&] { Unlock(); });
  CheckForConnection();
  TCVLCommsRequest* request = GetNewRequest();
  // Declared after the unlock guard, so the request goes back while the session is still locked
  // against a ping.
  TCVLScopeExit putBack([&] { PutRequest(request); });
  request->StartWriting(kRequestLogin);
  request->GetWriteStream().WriteString(UserName, 0, false, 0);
  request->GetWriteStream().WriteString(Password, 0, false, 0);
  request->FinishWriting();
  FCurrentUserName = UserName;
  // The trace names no part of the body: it holds the password.
  SendReceive(*request, std::u16string());
  HandleException(*request);
  // Reached after the server's answer has passed HandleException. It must precede StartPinging,
  // which does nothing without a login.
  FLoggedIn = true;
  StartPinging();
}

// Does nothing without a login, so a second call is harmless. The request is sent without waiting
// for an answer.
void TCVLRemoteSessionManager::Logout() {
  if (!FLoggedIn) return;
  StopPinging();
  try {
    Lock(static_cast<uint32_t>(FLockWaitTimeout));
    TCVLScopeExit unlock([&] { Unlock(); });
    const auto sendLogout = [&] {
      // A lost connection is first restored, because the session on the server can be logged out
      // just through a connection that has taken it up.
      CheckForConnection();
      TCVLCommsRequest* request = GetNewRequest();
      TCVLScopeExit putBack([&] { PutRequest(request); });
      request->StartWriting(kRequestLogout);
      request->FinishWriting();
      Send(*request, std::u16string());
    };
    try {
      sendLogout();
    } catch (const ECVLException&) {
      // One more attempt over a restored connection; if that fails too, the logout goes on
      // locally. HandleReconnect may ask the application here.
      try {
        HandleReconnect();
        sendLogout();
      } catch (...) {  // NOLINT(bugprone-empty-catch): a logout reports no failure
      }
    }
    FLoggedIn = false;
    Disconnect();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a logout reports no failure
    FLoggedIn = false;
  }
}

void TCVLRemoteSessionManager::StartPinging() {
  if (!FLoggedIn || !FPing || !FPingTimer) return;
  // Disabled while the interval changes, then enabled again. The interval is held in seconds: 60
  // becomes 60000 milliseconds.
  FPingTimer->SetEnabled(false);
  FPingTimer->SetInterval(static_cast<uint32_t>(FPingInterval) * 1000);
  FPingTimer->SetEnabled(true);
}

void TCVLRemoteSessionManager::StopPinging() {
  if (FPingTimer) FPingTimer->SetEnabled(false);
}

void TCVLRemoteSessionManager::PingServer() {
  // A busy session is not pinged: its own request keeps the server waiting.
  if (!TryLock(1)) return;
  TCVLScopeExit unlock([&] { Unlock(); });
  // Set while the session is locked and cleared before the unlock, so another request is not taken
  // for a ping. Meanwhile progress events are held back and a reconnection is made without asking.
  FPinging = true;
  TCVLScopeExit pinged([&] { FPinging = false; });
  try {
    // A ping thus also restores a lost connection.
    CheckForConnection();
    TCVLCommsRequest* request = GetNewRequest();
    TCVLScopeExit putBack([&] { PutRequest(request); });
    request->StartWriting(kRequestPing);
    request->FinishWriting();
    Send(*request, std::u16string());
  } catch (...) {  // NOLINT(bugprone-empty-catch): the next request finds the loss
  }
}

// ---- Properties ------------------------------------------------------------------------

void TCVLRemoteSessionManager::SetEncrypted(bool Value) noexcept {
  // The server learned the flag when the connection was made, so changing it now would leave the
  // two sides disagreeing.
  if (FConnected) return;
  FEncrypted = Value;
}

void TCVLRemoteSessionManager::SetCompression(int32_t Value) noexcept {
  FCompression = Value;
  if (FConnected && FCommsManager) FCommsManager->SetCompression(Value);
}

// A live connection takes the new value at once. The lock wait was derived from the timeout in
// Initialize and changes at the next open.
void TCVLRemoteSessionManager::SetTimeout(int32_t Value) noexcept {
  FTimeout = Value;
  if (FConnected && FCommsManager) FCommsManager->SetTimeout(Value);
}

// Before the login the value is just stored, since StartPinging returns without one.
void TCVLRemoteSessionManager::SetPing(bool Value) {
  FPing = Value;
  if (Value)
    StartPinging();
  else
    StopPinging();
}

void TCVLRemoteSessionManager::SetPingInterval(int32_t Value) {
  // An unchanged value leaves the running timer alone; a new one restarts it, provided that
  // pinging is on and the session logged in.
  if (Value == FPingInterval) return;
  FPingInterval = Value;
  StartPinging();
}

// ---- Events ------------------------------------------------------------------------------

void TCVLRemoteSessionManager::DoTimeout(bool& StayConnected) {
  if (FOnTimeout) FOnTimeout(StayConnected);
}

void TCVLRemoteSessionManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  if (!FPinging && FOnSendProgress) FOnSendProgress(NumBytes, PercentDone);
}

void TCVLRemoteSessionManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  if (!FPinging && FOnReceiveProgress) FOnReceiveProgress(NumBytes, PercentDone);
}

void TCVLRemoteSessionManager::DoTrace(TCVLCommsTrace& Trace) {
  if (FOnTrace) FOnTrace(Trace);
}

// Without a handler the result is false and Continue is untouched, which HandleReconnect takes as
// leave to reconnect.
bool TCVLRemoteSessionManager::DoReconnect(bool& Continue, bool& StopAsking) {
  bool handled = false;
  if (FOnReconnect) FOnReconnect(handled, Continue, StopAsking);
  return handled;
}

}  // namespace cvl
