// The server procedure call: a client's call of a procedure that the host
// application of the server answers through the server's procedure event.
#include "client_server/cvlserver.h"
#include "foundation/cvlparam.h"
#include "storage/cvlsessionmgr.h"

namespace cvl {

TCVLServerEngineManagerProcedure::TCVLServerEngineManagerProcedure() = default;
TCVLServerEngineManagerProcedure::~TCVLServerEngineManagerProcedure() = default;

// An existing parameter object with the same character set is emptied and used again. Otherwise a
// new one replaces it, and a reference taken earlier from GetParamValues then dangles.
void TCVLServerEngineManagerProcedure::Initialize(const std::u16string& Name, TCVLServerThread* Thread,
                                                  int32_t CharacterSet) {
  FName = Name;
  FThread = Thread;
  if (FParamValues && FParamValues->GetCharacterSet() == CharacterSet)
    FParamValues->RemoveAll();
  else
    FParamValues = std::make_unique<TCVLParamValues>(CharacterSet);
}

TCVLParamValues& TCVLServerEngineManagerProcedure::GetParamValues() const {
  if (!FParamValues) throw EGeneralException(u"The server procedure has not been initialized");
  return *FParamValues;
}

// Without a thread, Continue keeps the value the caller gave it.
void TCVLServerEngineManagerProcedure::SendProgress(int32_t PercentDone, bool& Continue) {
  if (FThread != nullptr) FThread->DoProgress(PercentDone, Continue);
}

void TCVLServerEngineManagerProcedure::SendStatusMessage(const std::u16string& StatusMsg) {
  if (FThread != nullptr) FThread->DoStatusMessage(StatusMsg);
}

void TCVLServerEngineManagerProcedure::SendLogMessage(const std::u16string& LogMsg) {
  if (FThread != nullptr) FThread->DoLogMessage(LogMsg);
}

// The base implementation does nothing, so without an override a call is still answered with
// success, from the parameters as the client sent them.
void TCVLServerThreadOwner::DoServerEngineManagerProcedureEvent(TCVLServerEngineManagerProcedure&) {}

void TCVLServerThread::DoUserRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  std::u16string name;
  in.ReadString(name, false, 0);
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Name: " + name);
  // Initialize has to come first: it creates the parameter object, and GetParamValues throws until
  // there is one.
  FServerProcedure->Initialize(name, this, Session.GetCharacterSet());
  TCVLParamValues& params = FServerProcedure->GetParamValues();
  params.Load(in);
  // The event works on the same object that params refers to, so what it sets there is what
  // SaveOutputParams writes. The success reply is started only afterwards, so an exception from
  // the event leaves before that.
  FEngineManager.DoServerEngineManagerProcedureEvent(*FServerProcedure);
  Request.StartWriting(kReplySuccess);
  params.SaveOutputParams(Request.GetWriteStream());
}

}  // namespace cvl
