// The server thread's statement, procedure and script requests.
#include "client_server/cvlserver.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

bool TCVLServerThread::HandleStatementRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  switch (FClientRequestCode) {
    case kRequestFreeCachedStatements:
      DoFreeCachedStatements(Request, Session);
      return true;
    case kRequestFreeCachedProcedures:
      DoFreeCachedProcedures(Request, Session);
      return true;
    default:
      return false;
  }
}

void TCVLServerThread::DoFreeCachedStatements(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  std::u16string name;
  Request.GetReadStream().ReadString(name, false, 0);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + name);
  Session.FreeCachedStatementManagers(name);
  Request.StartWriting(kReplySuccess);
}

void TCVLServerThread::DoFreeCachedProcedures(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  std::u16string name;
  Request.GetReadStream().ReadString(name, false, 0);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + name);
  Session.FreeCachedProcedureManagers(name);
  Request.StartWriting(kReplySuccess);
}

}  // namespace cvl
