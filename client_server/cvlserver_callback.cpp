// The server thread's callbacks: a question to the client in the middle of
// a request (login, progress, status and log messages, the debugger's
// notifications) and the wait for its answer, during which the client's own
// requests are served in callback mode.
#include <exception>

#include "client_server/cvlserver.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"

namespace cvl {

// Each notification borrows a request object from the comms manager, writes a callback code with
// its arguments and hands it to SendCallback, which sends it and then waits here for the answer.
// Any other message that arrives meanwhile is dispatched through HandleReceive on the same request
// object, so client requests can nest inside the interrupted one. The wait returns true only with
// the read stream positioned on an answer; every other normal way out closes the connection and
// returns false. FClientRequestCode and FTraceReplyInfo are shared with the interrupted request,
// so they are put back on leaving.
bool TCVLServerThread::CallbackReceive(TCVLCommsRequest& Request) {
  // The interrupted request's code and trace text come back afterwards.
  const int32_t outerCode = FClientRequestCode;
  const std::u16string outerTrace = FTraceReplyInfo;
  TCVLScopeExit restore([&] {
    FClientRequestCode = outerCode;
    FTraceReplyInfo = outerTrace;
  });
  try {
    while (!GetTerminated() && Connected()) {
      TCVLCommsRequest* received = &Request;
      if (!Receive(received)) break;
      Request.StartReading();
      const int32_t code = Request.GetReadStream().GetCode();
      if (code == kAnswerLoginCallback || code == kAnswerCallback) return true;
      FTraceReplyInfo.clear();
      HandleReceive(Request, true);
      // A ping gets no reply from this loop, and nothing can be sent once the handler has ended
      // the thread or lost the connection. The loop condition then decides whether to go on.
      if (code == kServerPingCode || GetTerminated() || !Connected()) continue;
      // A handler that returned without starting a reply still owes the client one, so a bare
      // success is begun here. A request already in the writing state keeps what the handler
      // wrote.
      if (Request.GetState() != TCVLCommsManagerState::cmWriting) Request.StartWriting(kReplySuccess);
      Request.FinishWriting();
      FCommsManager->Send(Request);
      if (FEngineManager.GetTracing()) FCommsManager->TraceReply(Request, FTraceReplyInfo);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): a failed wait ends the connection below
  }
  CloseConnection();
  return false;
}

// The same object carries the question out and the answer back: after true the caller reads the
// answer from the request it passed in, and the question is gone.
bool TCVLServerThread::SendCallback(TCVLCommsRequest& Request) {
  Request.FinishWriting();
  FCommsManager->Send(Request);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, std::u16string());
  return CallbackReceive(Request);
}

// UserName, Password and Handled travel both ways. When the wait fails only Continue changes, to
// false; a standard exception clears Handled and leaves Continue at whatever it held by then.
void TCVLServerThread::DoHandledLogin(bool& Handled, std::u16string& UserName, std::u16string& Password,
                                      bool& Continue) {
  TCVLCommsRequest* request = FCommsManager->GetNewRequest();
  TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
  try {
    request->StartWriting(kCallbackLogin);
    TCVLCommsMemoryStream& out = request->GetWriteStream();
    out.WriteString(UserName, 0, false, 0);
    out.WriteString(Password, 0, false, 0);
    out.WriteBoolean(Handled);
    if (!SendCallback(*request)) {
      Continue = false;
      return;
    }
    TCVLCommsMemoryStream& in = request->GetReadStream();
    // The answer is ordered differently from the question: Continue comes first, then the name,
    // the password and Handled.
    Continue = in.ReadBoolean();
    in.ReadString(UserName, false, 0);
    in.ReadString(Password, false, 0);
    Handled = in.ReadBoolean();
  } catch (const std::exception&) {
    Handled = false;
  }
}

void TCVLServerThread::DoProgress(int32_t PercentDone, bool& Continue) {
  TCVLCommsRequest* request = FCommsManager->GetNewRequest();
  TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
  try {
    request->StartWriting(kCallbackProgress);
    request->GetWriteStream().WriteInteger(PercentDone);
    // The short circuit matters: the answer is read only after a successful wait, and a failed
    // wait stops the running operation.
    Continue = SendCallback(*request) && request->GetReadStream().ReadBoolean();
  } catch (const std::exception&) {
    Continue = false;
  }
}

// Sends nothing and ignores the percentage; the operation simply goes on for as long as the client
// is connected.
void TCVLServerThread::DoProgressStub(int32_t, bool& Continue) {
  Continue = Connected();
}

void TCVLServerThread::DoStatusMessage(const std::u16string& StatusMessage) {
  TCVLCommsRequest* request = FCommsManager->GetNewRequest();
  TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
  request->StartWriting(kCallbackStatusMessage);
  request->GetWriteStream().WriteString(StatusMessage, 0, false, 0);
  // The result is dropped because the answer carries nothing that is needed here, but the
  // operation still pauses until the client has answered.
  SendCallback(*request);
}

void TCVLServerThread::DoLogMessage(const std::u16string& LogMessage) {
  TCVLCommsRequest* request = FCommsManager->GetNewRequest();
  TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
  request->StartWriting(kCallbackLogMessage);
  request->GetWriteStream().WriteString(LogMessage, 0, false, 0);
  SendCallback(*request);
}

void TCVLServerThread::DoDebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException) {
  {
    // The inner block ends before the debug event is released, so the request is already back with
    // the comms manager by then.
    TCVLCommsRequest* request = FCommsManager->GetNewRequest();
    TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
    request->StartWriting(kCallbackDebugNotification);
    TCVLCommsMemoryStream& out = request->GetWriteStream();
    out.WriteInteger(LineNumber);
    if (E == nullptr) {
      // Code 0 means no exception and ends the message: no text, line or column follows it.
      out.WriteInteger(0);
    } else if (const auto* engine = dynamic_cast<const ECVLException*>(E)) {
      out.WriteInteger(engine->GetErrorCode());
      out.WriteString(engine->GetErrorMsg(), 0, false, 0);
      out.WriteInteger(engine->GetErrorLine());
      out.WriteInteger(engine->GetErrorColumn());
    } else {
      // An exception that is not the engine's own has no code or position, so it gets the general
      // code and zeros. The client reads the same four fields in either case.
      out.WriteInteger(kReplyGeneralError);
      out.WriteString(E->GetMessage(), 0, false, 0);
      out.WriteInteger(0);
      out.WriteInteger(0);
    }
    SendCallback(*request);
  }
  if (PauseOnException) ReleaseDebugEvent();
}

void TCVLServerThread::DoDebugCompletion(bool Stopped) {
  {
    TCVLCommsRequest* request = FCommsManager->GetNewRequest();
    TCVLScopeExit putBack([&] { FCommsManager->PutRequest(request); });
    request->StartWriting(kCallbackDebugCompletion);
    request->GetWriteStream().WriteBoolean(Stopped);
    SendCallback(*request);
  }
  // Reached whether or not the client answered, since the result of SendCallback is not looked at.
  // Unlike the notification above, no flag decides about the release.
  ReleaseDebugEvent();
}

}  // namespace cvl
