// The server thread: serving a connection, one request at a time, its
// dispatch by request code, the lookups and the error reply of the handlers.
#include <algorithm>
#include <chrono>
#include <exception>

#include "client_server/cvlserver.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlhandles.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {

namespace {

constexpr char16_t kInvalidRequest[] = u"An invalid or unknown request was sent to the server";

// What the system may hold of a connection's replies that its client has
// not taken (it doubles the figure). Left to itself it grows the buffer to
// megabytes, and on a fast link the client's side takes as many again: a
// client that never reads would have whole replies taken off the server,
// which then never learns that they were not read. Small as it is, it
// still keeps a link of 50 ms at 10 MB/s busy.
constexpr int32_t kClientSendBufferSize = 256 * 1024;

// The codes a client may send while the server waits for the answer to a
// callback: server information, the script debugger's, the user request.
bool AllowedInCallback(int32_t Code) noexcept {
  return Code == 300 || Code == 301 || Code == 303 || Code == 304 || (Code >= 364 && Code <= 374) ||
         Code == 10000;
}

// The codes a session serves before it has logged in (besides connect,
// reconnect and ping, which need no session): login, logout and the server
// information.
bool AllowedBeforeLogin(int32_t Code) noexcept {
  return Code == kRequestLogin || Code == kRequestLogout || Code == kRequestServerName ||
         Code == kRequestServerDescription || Code == kRequestDateTime || Code == kRequestUTCDateTime;
}

}  // namespace

// ---------------------------------------------------------------------------
// TCVLServerCommsManager

void TCVLServerCommsManager::DoTimeout(bool& StayConnected) {
  if (FThread) FThread->DoTimeout(StayConnected);
}

void TCVLServerCommsManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  if (FThread) FThread->DoSendProgress(NumBytes, PercentDone);
}

void TCVLServerCommsManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  if (FThread) FThread->DoReceiveProgress(NumBytes, PercentDone);
}

void TCVLServerCommsManager::DoError(const std::u16string& ErrorMsg) {
  if (FThread) FThread->DoError(ErrorMsg);
}

void TCVLServerCommsManager::DoTrace(TCVLCommsTrace& Trace) {
  if (FThread) FThread->DoTrace(Trace);
}

void TCVLServerCommsManager::AcquireLargeFrame() {
  if (FThread) FThread->AcquireLargeReply();
}

void TCVLServerCommsManager::ReleaseLargeFrame() noexcept {
  if (FThread) FThread->ReleaseLargeReply();
}

// ---------------------------------------------------------------------------
// TCVLServerThreadOwner

void TCVLServerThreadOwner::ServerRequestDone(TCVLSessionManager&) noexcept {}

void TCVLServerThreadOwner::SetMaxLargeReplies(int32_t value) noexcept {
  {
    std::lock_guard<std::mutex> lock(FLargeMutex);
    FMaxLargeReplies = std::max(value, 1);
  }
  FLargeFree.notify_all();
}

void TCVLServerThreadOwner::AcquireLargeReply() {
  std::unique_lock<std::mutex> lock(FLargeMutex);
  // In pieces: between two, the thread's lock-wait interrupt is looked at.
  while (FLargeReplies >= FMaxLargeReplies) {
    if (WaitInterrupted())
      throw ECVLException(kClientConnectionLostError,
                          u"The reply was not built: the server is stopping or the client has gone");
    FLargeFree.wait_for(lock, std::chrono::milliseconds(50));
  }
  ++FLargeReplies;
}

void TCVLServerThreadOwner::ReleaseLargeReply() noexcept {
  {
    std::lock_guard<std::mutex> lock(FLargeMutex);
    if (FLargeReplies > 0) --FLargeReplies;
  }
  FLargeFree.notify_one();
}

// ---------------------------------------------------------------------------
// TCVLServerThread

TCVLServerThread::TCVLServerThread(TCVLServerThreadOwner& EngineManager,
                                   TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLServerClientThread(ServerSocketWrapper),
      FEngineManager(EngineManager),
      FDebugEvent(std::make_unique<TCVLEvent>()),
      FCompressionManager(std::make_unique<TCVLCompressionManager>()),
      FCommsManager(
          std::make_unique<TCVLServerCommsManager>(EngineManager.GetServerSettings(), *FCompressionManager)),
      FTraceProgress(std::make_unique<TCVLServerTraceProgress>()) {
  FCommsManager->SetTimeout(EngineManager.GetTimeout());
  FCommsManager->SetAdaptiveCompression(true);
  FServerProcedure = std::make_unique<TCVLServerEngineManagerProcedure>();
  ApplyFrameLimits(false);
  // A request's lock waits end when its client has gone as well as when the
  // server stops: nobody is left to take what they wait for.
  FWaitInterrupt.SetWatch([this] {
    TCVLSocketWrapper* socket = ClientSocket();
    return socket == nullptr || socket->GetPeerGone();
  });
}

TCVLServerThread::~TCVLServerThread() {
  // The body uses the members below: it ends before they go.
  StopThread();
}

TCVLSocketWrapper* TCVLServerThread::ClientSocket() const noexcept {
  return GetClientSocketWrapper();
}

bool TCVLServerThread::Connected() const noexcept {
  const TCVLSocketWrapper* socket = ClientSocket();
  return socket != nullptr && socket->GetConnected();
}

void TCVLServerThread::ApplyFrameLimits(bool LoggedIn) noexcept {
  FCommsManager->SetMaxFrameSize(LoggedIn ? FEngineManager.GetMaxFrameSize()
                                          : FEngineManager.GetMaxFrameSizeBeforeLogin());
  FCommsManager->SetMaxBodySize(LoggedIn ? FEngineManager.GetMaxBodySize()
                                         : FEngineManager.GetMaxBodySizeBeforeLogin());
  // A reply must be a frame that a client with the same limits takes: its
  // body no larger than the largest body, the frame no larger than the
  // largest frame.
  const int64_t reply = std::min<int64_t>(FEngineManager.GetMaxFrameSize(),
                                          int64_t{kCommsHeaderSize} + FEngineManager.GetMaxBodySize());
  FCommsManager->SetMaxWriteSize(
      static_cast<int32_t>(std::clamp<int64_t>(reply, kCommsHeaderSize, INT32_MAX)));
  FCommsManager->SetLargeFrameSize(FEngineManager.GetLargeReplySize());
}

void TCVLServerThread::AcquireLargeReply() {
  FEngineManager.AcquireLargeReply();
}

void TCVLServerThread::ReleaseLargeReply() noexcept {
  FEngineManager.ReleaseLargeReply();
}

// ---- A connection -----------------------------------------------------------

void TCVLServerThread::Setup() {
  FCommsManager->AttachThread(this);
  FCommsManager->SetInitializingConnection(true);
  FCommsManager->SetEncrypted(false);
  FCommsManager->SetTimeout(FEngineManager.GetTimeout());
  FCommsManager->SetWholeFrameTimeout(true);
  FCommsManager->ClearDeadline();
  FCommsManager->SetLoginSalt(std::u16string());
  ApplyFrameLimits(false);
  ClientSocket()->LimitSendBuffer(kClientSendBufferSize);
  FCommsManager->Open(ClientSocket());
  FSessionHandle = 0;
  FCloseAfterSend = false;
  FClientAddress = ClientSocket()->GetRemoteAddress();
  FClientVersion = Currency();
  FClientBuild = 0;
  FClientType.clear();
  FClientUniqueID.clear();
  FClientProcessName.clear();
  FClientName.clear();
  FClientDescription.clear();
  FClientThreadID = 0;
  FClientEncrypted = false;
  FClientRequestCode = 0;
  FSessionLoggedIn = false;
  FSessionGone = false;
  FReplyLost = false;
  FFailedLogins = 0;
}

void TCVLServerThread::Reset() noexcept {
  FCommsManager->SetInitializingConnection(false);
  FCloseAfterSend = false;
  // The session stays on the server, detached, until a reconnect takes it
  // up again or the server removes it; unless a reply of it could not be
  // sent: then it ends now, its transaction rolled back, and frees what it
  // held. A stopping server takes no reconnect: every connection's thread
  // ends its session itself, at the same time as the others.
  if (FReplyLost || GetTerminated())
    FEngineManager.EndServerSession(FSessionHandle);
  else
    FEngineManager.DisconnectServerSession(FSessionHandle);
  FReplyLost = false;
  FSessionHandle = 0;
  FSessionLoggedIn = false;
  FCommsManager->Close();
  FCommsManager->DetachThread();
}

void TCVLServerThread::CloseConnection() noexcept {
  if (TCVLSocketWrapper* socket = ClientSocket(); socket != nullptr && socket->GetConnected()) {
    try {
      socket->Disconnect();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the descriptor is closed in every case
    }
  }
  FCommsManager->Close();
}

void TCVLServerThread::ClientExecute() {
  if (GetTerminated() || !Connected()) return;
  try {
    Setup();
  } catch (...) {
    CloseConnection();
  }
  TCVLScopeExit reset([&] { Reset(); });
  while (!GetTerminated() && Connected()) {
    TCVLCommsRequest* request = nullptr;
    try {
      if (!Receive(request)) {
        // The time-out (or the login's) ran out. A reply that the client
        // has still not taken all of by then was not read: as a reply that
        // could not be sent, it ends the session.
        if (TCVLSocketWrapper* socket = ClientSocket(); socket != nullptr && socket->GetUnsentBytes() > 0)
          FReplyLost = true;
        CloseConnection();
      } else if (request != nullptr) {
        const TCVLWaitInterruptScope interruptible(&FWaitInterrupt);
        ProcessReceive(*request);
      }
    } catch (...) {
      // A lost or silent client, a refused frame, a failed reply: the
      // connection ends, its session stays.
      CloseConnection();
    }
  }
}

bool TCVLServerThread::Receive(TCVLCommsRequest*& Request) {
  // A connection has the time-out to log in, from its start or its
  // logout; another connect, or a reconnect to a session that has not
  // logged in, does not start that time anew.
  if (FSessionLoggedIn) {
    FCommsManager->ClearDeadline();
  } else if (FCommsManager->GetDeadline() == std::chrono::steady_clock::time_point::max()) {
    FCommsManager->SetDeadline(std::chrono::steady_clock::now() +
                               std::chrono::seconds(std::max(FCommsManager->GetTimeout(), 0)));
  }
  bool stayConnected = true;
  FCommsManager->Receive(Request, stayConnected);
  return stayConnected;
}

void TCVLServerThread::ProcessReceive(TCVLCommsRequest& Request) {
  TCVLScopeExit putBack([&] { FCommsManager->PutRequest(&Request); });
  FTraceReplyInfo.clear();
  Request.StartReading();
  const int32_t code = Request.GetReadStream().GetCode();
  HandleReceive(Request, false);
  if (GetTerminated() || !Connected()) return;
  if (code != kServerPingCode) {
    // Every request but a ping is answered exactly once: a handler that
    // wrote nothing answers success with an empty body.
    if (Request.GetState() != TCVLCommsManagerState::cmWriting) Request.StartWriting(kServerSuccessCode);
    try {
      Request.FinishWriting();
    } catch (const std::exception& e) {
      // Compressed, the reply grew past the largest frame: its error goes
      // instead.
      HandleException(Request, e, nullptr);
      Request.FinishWriting();
    }
    try {
      FCommsManager->Send(Request);
    } catch (...) {
      FReplyLost = true;
      throw;
    }
    if (FEngineManager.GetTracing()) {
      Request.SetElapsedTime(FTraceProgress->GetTotalTime());
      FCommsManager->TraceReply(Request, FTraceReplyInfo);
    }
  }
  if (FCloseAfterSend) CloseConnection();
  FCommsManager->SetInitializingConnection(false);
}

// ---- Dispatch ---------------------------------------------------------------

void TCVLServerThread::HandleReceive(TCVLCommsRequest& Request, bool InCallback) {
  const bool tracing = FEngineManager.GetTracing();
  if (tracing) FTraceProgress->Start();
  TCVLScopeExit finish([&] {
    if (tracing) FTraceProgress->Finish();
  });
  FClientRequestCode = Request.GetReadStream().GetCode();
  TCVLSessionManager* session = nullptr;
  try {
    switch (FClientRequestCode) {
      case kServerConnectCode:
        if (InCallback)
          DoInvalidRequest(Request);
        else if (!DoConnect(Request))
          FCloseAfterSend = true;
        return;
      case kServerReconnectCode:
        if (InCallback)
          DoInvalidRequest(Request);
        else if (!DoReconnect(Request))
          FCloseAfterSend = true;
        return;
      case kServerPingCode:
        DoPing(Request);
        return;
      default:
        break;
    }
    // In a callback the interrupted request holds the session's lock.
    session =
        FSessionHandle == 0 ? nullptr : FEngineManager.AcquireServerSession(FSessionHandle, !InCallback);
    if (session == nullptr) {
      DoInvalidRequest(Request);
      return;
    }
    FSessionGone = false;
    TCVLScopeExit unlock([&] {
      // A logout frees the session, and its lock with it.
      if (InCallback || FSessionGone) return;
      FEngineManager.ServerRequestDone(*session);
      session->Unlock();
    });
    if (InCallback && !AllowedInCallback(FClientRequestCode)) {
      DoInvalidRequest(Request);
      return;
    }
    if (!FSessionLoggedIn && !AllowedBeforeLogin(FClientRequestCode))
      throw ECVLException(kErrorLoginFailed,
                          FormatString(u"Login failed (%s)", {u"A login is required before this request"}));
    if (!HandleSessionRequest(Request, *session) && !HandleRequest(Request, *session))
      DoInvalidRequest(Request);
  } catch (const std::exception& e) {
    HandleException(Request, e, session);
  }
}

bool TCVLServerThread::HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  if (FClientRequestCode == kRequestUserRequest) {
    DoUserRequest(Request, Session);
    return true;
  }
  return HandleStatementRequest(Request, Session) || HandleStoreRequest(Request, Session) ||
         HandleDatabaseRequest(Request, Session) || HandleCursorRequest(Request, Session);
}

void TCVLServerThread::DoPing(TCVLCommsRequest& Request) {
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, FTraceReplyInfo);
}

void TCVLServerThread::DoInvalidRequest(TCVLCommsRequest& Request) {
  WriteErrorReply(Request, kInvalidRequestError, kInvalidRequest, 0, 0);
}

void TCVLServerThread::HandleException(TCVLCommsRequest& Request, const std::exception& E,
                                       TCVLSessionManager*) {
  std::u16string message;
  if (const auto* engine = dynamic_cast<const ECVLException*>(&E)) {
    message = engine->GetErrorMsg();
    WriteErrorReply(Request, engine->GetErrorCode(), message, engine->GetErrorLine(),
                    engine->GetErrorColumn());
  } else {
    const auto* general = dynamic_cast<const Exception*>(&E);
    message = general != nullptr ? general->GetMessage() : UTF8ToUTF16(E.what());
    WriteErrorReply(Request, kServerGeneralErrorCode, message, 0, 0);
  }
  if (!FFailedPrepareText.empty()) message = RedactPasswordsInText(message, FFailedPrepareText);
  FFailedPrepareText.clear();
  if (!FTraceReplyInfo.empty()) FTraceReplyInfo += u"\r\n\r\n";
  FTraceReplyInfo += u"Message: " + message;
}

void TCVLServerThread::WriteErrorReply(TCVLCommsRequest& Request, int32_t Code, const std::u16string& Message,
                                       int32_t Line, int32_t Column) {
  Request.StartWriting(Code);
  TCVLCommsMemoryStream& stream = Request.GetWriteStream();
  stream.WriteString(Message, 0, false, 0);
  if (FClientVersion >= kErrorPositionVersion) {
    stream.WriteInteger(Line);
    stream.WriteInteger(Column);
  }
}

// ---- Lookups ----------------------------------------------------------------

template <typename T>
T* TCVLServerThread::Found(TCVLCommsRequest& Request, T* Object) {
  if (Object == nullptr) DoInvalidRequest(Request);
  return Object;
}

namespace {

// The object of that handle in the registry when it is of the class asked for.
template <typename T>
T* FindIn(TCVLHandleObjects& Registry, int32_t Handle) {
  return dynamic_cast<T*>(Registry.FindObject(Handle));
}

}  // namespace

TCVLDatabaseManager* TCVLServerThread::FindDatabaseManager(TCVLCommsRequest& Request,
                                                           TCVLSessionManager& Session, int32_t Handle) {
  return Found(Request, FindIn<TCVLDatabaseManager>(Session.GetDatabaseManagers(), Handle));
}

TCVLStoreManager* TCVLServerThread::FindStoreManager(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                                     int32_t Handle) {
  return Found(Request, FindIn<TCVLStoreManager>(Session.GetStoreManagers(), Handle));
}

TCVLStatementManager* TCVLServerThread::FindStatementManager(TCVLCommsRequest& Request,
                                                             TCVLSessionManager& Session, int32_t Handle) {
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetStatementManagers(), Handle);
  return entry != nullptr ? Found(Request, dynamic_cast<TCVLStatementManager*>(&entry->GetObject()))
                          : nullptr;
}

TCVLProcedureManager* TCVLServerThread::FindProcedureManager(TCVLCommsRequest& Request,
                                                             TCVLSessionManager& Session, int32_t Handle) {
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetProcedureManagers(), Handle);
  return entry != nullptr ? Found(Request, dynamic_cast<TCVLProcedureManager*>(&entry->GetObject()))
                          : nullptr;
}

TCVLScriptManager* TCVLServerThread::FindScriptManager(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                                       int32_t Handle) {
  TCVLServerPrepared* entry = FindPrepared(Request, Session, Session.GetScriptManagers(), Handle);
  return entry != nullptr ? Found(Request, dynamic_cast<TCVLScriptManager*>(&entry->GetObject())) : nullptr;
}

TCVLCursor* TCVLServerThread::FindCursor(TCVLCommsRequest& Request, TCVLSessionManager& Session,
                                         int32_t Handle) {
  TCVLServerCursor* entry = FindServerCursor(Request, Session, Handle);
  return entry != nullptr ? &entry->GetCursor() : nullptr;
}

// ---- Debug event and termination ----------------------------------------

void TCVLServerThread::WaitForDebugEvent() noexcept {
  FDebugEvent->WaitFor(kCVLInfinite);
}

void TCVLServerThread::ReleaseDebugEvent() noexcept {
  FDebugEvent->Signal();
}

void TCVLServerThread::Terminate() {
  FWaitInterrupt.Interrupt();
  FDebugEvent->Signal();
  TCVLServerClientThread::Terminate();
}

// ---- Events of the communications manager ---------------------------------

void TCVLServerThread::DoTimeout(bool& StayConnected) {
  StayConnected = false;
}

void TCVLServerThread::DoSendProgress(int32_t, int32_t) {}

void TCVLServerThread::DoReceiveProgress(int32_t, int32_t) {}

void TCVLServerThread::DoError(const std::u16string& ErrorMsg) {
  throw ECVLException(kClientConnectionLostError,
                      FormatString(u"The client connection has been lost ('%s')", {ErrorMsg}));
}

void TCVLServerThread::DoTrace(TCVLCommsTrace& Trace) {
  FEngineManager.DoServerTrace(*this, Trace);
}

}  // namespace cvl
