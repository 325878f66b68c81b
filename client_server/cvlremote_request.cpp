// The remote session's request cycle: sending a request, receiving its
// reply while answering the server's callbacks, raising a reply's error,
// and the requests of the session itself.
#include <exception>
#include <memory>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlsocket.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlthread.h"

namespace cvl {

TCVLCommsRequest* TCVLRemoteSessionManager::GetNewRequest() {
  if (!FInitialized) ConnectError(u"The session is not open");
  return FCommsManager->GetNewRequest();
}

void TCVLRemoteSessionManager::PutRequest(TCVLCommsRequest* Request) {
  if (FCommsManager)
    FCommsManager->PutRequest(Request);
  else
    delete Request;
}

void TCVLRemoteSessionManager::Send(TCVLCommsRequest& Request, const std::u16string& TraceInfo) {
  if (!FConnected) CommLostError(u"There was an error while sending the stream", false);
  FCommsManager->Send(Request);
  if (FTracing) FCommsManager->TraceRequest(Request, TraceInfo);
}

bool TCVLRemoteSessionManager::Receive(TCVLCommsRequest& Request, std::exception_ptr& HandlerError) {
  for (;;) {
    if (!FConnected || !FSocket->GetClientSocketWrapper().GetConnected())
      CommLostError(u"There was an error while receiving the stream", false);
    TCVLCommsRequest* received = &Request;
    bool stayConnected = true;
    FCommsManager->Receive(received, stayConnected);
    if (!stayConnected) return false;
    Request.StartReading();
    if (FTracing) FCommsManager->TraceReply(Request, std::u16string());
    switch (Request.GetReadStream().GetCode()) {
      case kCallbackLogin:
        HandleLogin(Request, HandlerError);
        break;
      case kCallbackProgress:
        HandleProgress(Request, HandlerError);
        break;
      case kCallbackStatusMessage:
        HandleMessage(Request, true, HandlerError);
        break;
      case kCallbackLogMessage:
        HandleMessage(Request, false, HandlerError);
        break;
      case kCallbackDebugNotification:
        HandleDebugNotification(Request);
        break;
      case kCallbackDebugCompletion:
        HandleDebugCompletion(Request);
        break;
      case kCallbackIgnored:
        break;
      default:
        return true;
    }
  }
}

void TCVLRemoteSessionManager::SendReceive(TCVLCommsRequest& Request, const std::u16string& TraceInfo) {
  // An error of the application's callback handler waits for the reply, so
  // that the connection stays in step, and is raised in its place: it came
  // first (the reply's own error, say of the stop the answer asked for,
  // gives way to it), and it is no reason to connect again.
  std::exception_ptr handlerError;
  const auto exchange = [&] {
    Send(Request, TraceInfo);
    return Receive(Request, handlerError);
  };
  bool received = false;
  try {
    try {
      received = exchange();
    } catch (const ECVLException&) {
      if (handlerError) throw;
      // Once: the connection is made again and the same frame goes again.
      HandleReconnect();
      received = exchange();
    }
  } catch (...) {
    if (!handlerError) throw;
    // The reply will not be read: the connection is out of step.
    Disconnect();
    std::rethrow_exception(handlerError);
  }
  if (handlerError) {
    if (!received) Disconnect();
    std::rethrow_exception(handlerError);
  }
  if (!received) CommLostError(u"Timed out while receiving stream", false);
}

void TCVLRemoteSessionManager::HandleException(TCVLCommsRequest& Request) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t code = in.GetCode();
  if (code == kReplySuccess) return;
  if (code == kErrorLoginFailed && FCommsManager->GetEncrypted())
    throw ECVLException(code, FormatString(u"Login failed (%s)", {u"The user name or password is incorrect"}),
                        0, 0);
  std::u16string message;
  in.ReadString(message, false, 0);
  int32_t line = 0;
  int32_t column = 0;
  if (FServerEngineVersion >= kVersionErrorPosition) {
    line = in.ReadInteger();
    column = in.ReadInteger();
  }
  throw ECVLException(code, message, line, column);
}

void TCVLRemoteSessionManager::Execute(int32_t Code, const std::function<void(TCVLCommsMemoryStream&)>& Write,
                                       const std::function<void(TCVLCommsMemoryStream&)>& Read,
                                       const std::u16string& TraceInfo) {
  Lock(static_cast<uint32_t>(FLockWaitTimeout));
  TCVLScopeExit unlock([&] { Unlock(); });
  CheckForConnection();
  TCVLCommsRequest* request = GetNewRequest();
  TCVLScopeExit putBack([&] { PutRequest(request); });
  request->StartWriting(Code);
  if (Write) Write(request->GetWriteStream());
  request->FinishWriting();
  SendReceive(*request, TraceInfo);
  HandleException(*request);
  if (Read) Read(request->GetReadStream());
}

// ---- Requests of the session -----------------------------------------------------

void TCVLRemoteSessionManager::RowLockingChanged() {
  if (!FConnected || !FLoggedIn) return;
  Execute(
      kRequestRowLockParams,
      [&](TCVLCommsMemoryStream& out) {
        out.WriteByte(static_cast<uint8_t>(GetRowLockProtocol()));
        out.WriteInteger(GetRowLockRetries());
        out.WriteInteger(GetRowLockWait());
        out.WriteBoolean(GetDetectRowChanges());
      },
      nullptr);
}

void TCVLRemoteSessionManager::FreeCachedStatementManagers(const std::u16string& DatabaseName) {
  Execute(
      kRequestFreeCachedStatements,
      [&](TCVLCommsMemoryStream& out) { out.WriteString(DatabaseName, 0, false, 0); }, nullptr);
}

void TCVLRemoteSessionManager::FreeCachedProcedureManagers(const std::u16string& DatabaseName) {
  Execute(
      kRequestFreeCachedProcedures,
      [&](TCVLCommsMemoryStream& out) { out.WriteString(DatabaseName, 0, false, 0); }, nullptr);
}

std::u16string TCVLRemoteSessionManager::GetRemoteServerName() {
  std::u16string name;
  Execute(kRequestServerName, nullptr, [&](TCVLCommsMemoryStream& in) { in.ReadString(name, false, 0); });
  return name;
}

std::u16string TCVLRemoteSessionManager::GetRemoteServerDescription() {
  std::u16string description;
  Execute(kRequestServerDescription, nullptr,
          [&](TCVLCommsMemoryStream& in) { in.ReadString(description, false, 0); });
  return description;
}

double TCVLRemoteSessionManager::GetRemoteDateTime() {
  double value = 0;
  Execute(kRequestDateTime, nullptr, [&](TCVLCommsMemoryStream& in) { value = in.ReadDouble(); });
  return value;
}

double TCVLRemoteSessionManager::GetRemoteUTCDateTime() {
  double value = 0;
  Execute(kRequestUTCDateTime, nullptr, [&](TCVLCommsMemoryStream& in) { value = in.ReadDouble(); });
  return value;
}

// ---- Callbacks of the server ----------------------------------------------------------

void TCVLRemoteSessionManager::Unlocked(const std::function<void()>& Event) {
  // The application's handler runs without the session lock; the lock is
  // always taken back (the request it interrupted releases it), so no wait
  // limit applies here.
  Unlock();
  TCVLScopeExit relock([&] { Lock(kCVLInfinite); });
  Event();
}

void TCVLRemoteSessionManager::RunHandler(const std::function<void()>& Event,
                                          std::exception_ptr& HandlerError) {
  try {
    Unlocked(Event);
  } catch (...) {
    // The callback is answered all the same; the first error is the one
    // the request raises.
    if (!HandlerError) HandlerError = std::current_exception();
  }
}

void TCVLRemoteSessionManager::Answer(TCVLCommsRequest& Request) {
  Request.FinishWriting();
  Send(Request, std::u16string());
}

void TCVLRemoteSessionManager::AnswerCallback(bool KeepGoing) {
  TCVLCommsRequest* answer = GetNewRequest();
  TCVLScopeExit putBack([&] { PutRequest(answer); });
  answer->StartWriting(kAnswerCallback);
  answer->GetWriteStream().WriteBoolean(KeepGoing);
  Answer(*answer);
}

void TCVLRemoteSessionManager::HandleLogin(TCVLCommsRequest& Request, std::exception_ptr& HandlerError) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  std::u16string userName;
  std::u16string password;
  in.ReadString(userName, false, 0);
  in.ReadString(password, false, 0);
  bool handled = in.ReadBoolean();
  bool keepGoing = true;
  RunHandler([&] { handled = DoLogin(userName, password, keepGoing); }, HandlerError);
  // After a handler's error the request fails: the server is told to stop.
  if (HandlerError) keepGoing = false;
  // The answer goes in a request of its own: the interrupted request's
  // frame may have to be sent again after a reconnection.
  TCVLCommsRequest* answer = GetNewRequest();
  TCVLScopeExit putBack([&] { PutRequest(answer); });
  answer->StartWriting(kAnswerLoginCallback);
  TCVLCommsMemoryStream& out = answer->GetWriteStream();
  out.WriteBoolean(keepGoing);
  out.WriteString(userName, 0, false, 0);
  out.WriteString(password, 0, false, 0);
  out.WriteBoolean(handled);
  Answer(*answer);
  FCurrentUserName = userName;
}

void TCVLRemoteSessionManager::HandleProgress(TCVLCommsRequest& Request, std::exception_ptr& HandlerError) {
  const int32_t percent = Request.GetReadStream().ReadInteger();
  bool keepGoing = true;
  RunHandler([&] { keepGoing = DoProgress(percent); }, HandlerError);
  if (HandlerError) keepGoing = false;
  AnswerCallback(keepGoing);
}

void TCVLRemoteSessionManager::HandleMessage(TCVLCommsRequest& Request, bool Status,
                                             std::exception_ptr& HandlerError) {
  std::u16string text;
  Request.GetReadStream().ReadString(text, false, 0);
  // The answer has no stop to give: a handler's error only waits for the
  // reply.
  RunHandler(
      [&] {
        if (Status)
          DoStatusMessage(text);
        else
          DoLogMessage(text);
      },
      HandlerError);
  AnswerCallback(true);
}

void TCVLRemoteSessionManager::HandleDebugNotification(TCVLCommsRequest& Request) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t lineNumber = in.ReadInteger();
  const int32_t code = in.ReadInteger();
  std::unique_ptr<ECVLException> error;
  if (code != 0) {
    std::u16string message;
    in.ReadString(message, false, 0);
    const int32_t line = in.ReadInteger();
    const int32_t column = in.ReadInteger();
    error = std::make_unique<ECVLException>(code, message, line, column);
  }
  // The server waits for the answer: a handler's failure must not leave it
  // unanswered, and no request of the caller's can carry it (as on a local
  // run's debug thread, it is dropped).
  std::exception_ptr dropped;
  RunHandler([&] { DebugNotification(lineNumber, error.get(), false); }, dropped);
  AnswerCallback(true);
}

void TCVLRemoteSessionManager::HandleDebugCompletion(TCVLCommsRequest& Request) {
  const bool stopped = Request.GetReadStream().ReadBoolean();
  std::exception_ptr dropped;  // answered all the same, as a debug notification
  RunHandler([&] { DebugCompletion(stopped); }, dropped);
  AnswerCallback(true);
}

}  // namespace cvl
