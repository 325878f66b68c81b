// A server whose sessions are real local sessions of a local engine (the
// administrator logs in with "Administrator" / "Admin pw"), so that remote
// databases and cursors meet real tables; and a remote client of it that
// counts the requests it sends through its trace hook. The server's data
// is made beforehand through an administrator's session of the same engine:
// the database "Main" in a scratch folder, and tables made by SQL text.
//
// The server records the body of every request its threads receive (after
// the connect), so that a test can read what a request carried.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver.h"
#include "client_server/cvlsocket.h"
#include "cursors/cvlcursorfactory.h"
#include "evaluator/cvllocalengine.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"
#include "local/cvllocaldbmgr.h"
#include "local/local_support.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::test {

/// One request as the server received it.
struct TReceivedRequest {
  int32_t Code = 0;
  std::string Body;
};

class TLocalTestServer;

class TLocalTestThread : public TCVLServerThread {
 public:
  TLocalTestThread(TLocalTestServer& Server, TCVLServerSocketWrapper* ServerSocketWrapper);
  ~TLocalTestThread() override { StopThread(); }
  bool HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) override;

 private:
  TLocalTestServer& FServer;
};

class TLocalTestServer : public TCVLServerThreadOwner {
 public:
  TLocalTestServer() {
    Local.Engine.SetEvaluatorFactory(CursorEvaluatorFactory());
    FSetup = Local.AdminSession(u"Setup");
    FSetup->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    AddDatabase(*FSetup, u"Main", UTF8ToUTF16(Data.Path()), false);
    FMain = static_cast<TCVLLocalDatabaseManager*>(FSetup->OpenDatabase(u"Main", TCVLLockType::ltShared));
    TCVLServerSocketWrapper& wrapper = FSocket.GetServerSocketWrapper();
    wrapper.SetOnGetThread([this, &wrapper](TCVLBaseObject*, TCVLServerClientThread*& Thread) {
      Thread = new TLocalTestThread(*this, &wrapper);
    });
    FSocket.SetAddress(u"127.0.0.1");
    FSocket.SetPort(0);
    FSocket.Open(false);
  }
  ~TLocalTestServer() override {
    FSocket.Close();
    std::lock_guard<std::mutex> lock(FMutex);
    FSessions.clear();
  }

  int32_t GetPort() { return FSocket.GetServerSocketWrapper().GetLocalPort(); }

  /// Runs SQL text in the database Main of the set-up session.
  void Sql(const std::u16string& Text) {
    TCVLStatementManager* statement = FMain->PrepareStatement(Text);
    TCVLScopeExit release([&] { FMain->FreeStatementManager(statement); });
    statement->Execute();
  }
  /// The table Name (Code Integer primary key, Name VarChar(20), Amount
  /// Integer) with Rows rows: Code 1 .. Rows, Name "N<code>", Amount code × 10.
  void MakeTable(const std::u16string& Name, int32_t Rows, bool PrimaryKey = true) {
    Sql(u"CREATE TABLE \"" + Name +
        u"\" (\"Code\" INTEGER NOT NULL, \"Name\" VARCHAR(20), \"Amount\" INTEGER" +
        (PrimaryKey ? u", PRIMARY KEY (\"Code\")" : u"") + u")");
    if (Rows == 0) return;
    FMain->StartTransaction({}, -1);
    for (int32_t i = 1; i <= Rows; ++i) {
      const std::u16string code = UTF8ToUTF16(std::to_string(i));
      Sql(u"INSERT INTO \"" + Name + u"\" VALUES (" + code + u", 'N" + code + u"', " +
          UTF8ToUTF16(std::to_string(i * 10)) + u")");
    }
    FMain->Commit(true, false);
  }
  TCVLLocalDatabaseManager& Main() { return *FMain; }

  std::vector<TReceivedRequest> Received() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReceived;
  }
  void Record(int32_t Code, std::string Body) {
    std::lock_guard<std::mutex> lock(FMutex);
    FReceived.push_back({Code, std::move(Body)});
  }
  size_t SessionCount() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSessions.size();
  }

  // ---- The owner interface -------------------------------------------------------

  TCVLEngineManagerSettings& GetServerSettings() override { return Local.Engine.GetSettings(); }
  int32_t GetTimeout() override { return 30; }
  bool GetTracing() override { return Tracing; }
  TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) override {
    TTestLocalSession* session = Find(Handle);
    if (session == nullptr || (Lock && !session->TryLock(kServerSessionLockWait))) return nullptr;
    return session;
  }
  bool DisconnectServerSession(int32_t Handle) noexcept override {
    TTestLocalSession* session = Handle == 0 ? nullptr : Find(Handle);
    if (session == nullptr || !session->TryLock(kServerSessionLockWait)) return false;
    Free(Handle);
    return true;
  }
  void DoServerTrace(TCVLServerThread&, TCVLCommsTrace& Trace) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FTraces.push_back({Trace.FFunctionCode, Trace.FInfo});
  }
  /// The server traces every request and reply while set.
  std::atomic<bool> Tracing{false};
  /// The code and text of every trace record so far.
  std::vector<std::pair<int32_t, std::u16string>> Traces() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTraces;
  }
  bool GetEncryptedOnly() override { return false; }
  bool CheckAddress(const std::u16string&) override { return true; }
  void LogServerEvent(int32_t, int32_t, int32_t, const std::u16string&) noexcept override {}
  void HandleServerException(const std::exception&, int32_t) noexcept override {}
  TCVLSessionManager* ConnectServerSession(TCVLCommsRequest& Request, TCVLServerThread& Thread) override {
    auto session = std::make_unique<TTestLocalSession>(Local.Engine);
    session->SetLocalObjectFactory(std::make_shared<TCVLLocalCursorFactory>());
    session->SetReleaseLockOnFree(true);
    ReadConnectSessionFields(Request.GetReadStream(), Thread.GetClientVersion(), *session);
    session->Open(Thread.GetClientProcessName(), Thread.GetClientName(), Thread.GetClientDescription());
    session->Lock(kServerSessionLockWait);
    TTestLocalSession* result = session.get();
    std::lock_guard<std::mutex> lock(FMutex);
    FSessions[result->GetHandle()] = std::move(session);
    return result;
  }
  bool ReconnectServerSession(TCVLServerThread&, int32_t, bool&) override { return false; }
  void LogoutServerSession(TCVLSessionManager& Session) override {
    Session.Logout();
    Free(Session.GetHandle());
  }
  bool DoSessionManagerLoginEvent(const std::u16string&, const std::u16string&, const std::u16string&,
                                  int32_t, Currency, int32_t) override {
    return true;
  }
  std::u16string GetServerName() override { return u"CVLSrvr"; }
  std::u16string GetServerDescription() override { return u"Corvalith Server"; }

  TBasicLocalEngine<TCVLLocalEngineManager> Local;
  TScratchFolder Data;

 private:
  TTestLocalSession* Find(int32_t Handle) {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto found = FSessions.find(Handle);
    return found == FSessions.end() ? nullptr : found->second.get();
  }
  // The session goes with its lock (held by the caller).
  void Free(int32_t Handle) {
    std::unique_ptr<TTestLocalSession> session;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      const auto found = FSessions.find(Handle);
      if (found == FSessions.end()) return;
      session = std::move(found->second);
      FSessions.erase(found);
    }
  }

  std::unique_ptr<TTestLocalSession> FSetup;
  TCVLLocalDatabaseManager* FMain = nullptr;
  std::mutex FMutex;
  std::map<int32_t, std::unique_ptr<TTestLocalSession>> FSessions;
  std::vector<TReceivedRequest> FReceived;
  std::vector<std::pair<int32_t, std::u16string>> FTraces;
  TCVLServerSocket FSocket;  // last: its threads stop before the rest goes
};

inline TLocalTestThread::TLocalTestThread(TLocalTestServer& Server,
                                          TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLServerThread(Server, ServerSocketWrapper), FServer(Server) {}

inline bool TLocalTestThread::HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int64_t at = in.GetPosition();
  FServer.Record(GetClientRequestCode(), std::string(reinterpret_cast<const char*>(in.GetMemory()) + at,
                                                     static_cast<size_t>(in.GetSize() - at)));
  return TCVLServerThread::HandleRequest(Request, Session);
}

/// A logged-in remote session of a client engine against Server (the
/// administrator's unless another user is named), counting the requests it
/// sends by code.
struct TRemoteClient {
  // The counts outlive the session, whose close still traces.
  std::mutex Mutex;
  std::map<int32_t, int32_t> Sent;
  /// The code and trace text of every request sent.
  std::vector<std::pair<int32_t, std::u16string>> SentTraces;
  TCVLEngineManager Engine;
  TCVLRemoteSessionManager Session{&Engine, false};

  explicit TRemoteClient(TLocalTestServer& Server, const std::u16string& User = u"Administrator",
                         const std::u16string& Password = u"Admin pw") {
    Session.SetPort(Server.GetPort());
    Session.SetTracing(true);
    Session.SetOnTrace([this](TCVLCommsTrace& Trace) {
      std::lock_guard<std::mutex> lock(Mutex);
      if (Trace.FResultCode != -1) return;
      ++Sent[Trace.FFunctionCode];
      SentTraces.emplace_back(Trace.FFunctionCode, Trace.FInfo);
    });
    Session.Open(u"Client:9", u"Remote", u"Remote session");
    Session.Login(User, Password);
  }
  /// The requests of Code sent so far.
  int32_t Count(int32_t Code) {
    std::lock_guard<std::mutex> lock(Mutex);
    return Sent[Code];
  }
  std::vector<std::pair<int32_t, std::u16string>> Traces() {
    std::lock_guard<std::mutex> lock(Mutex);
    return SentTraces;
  }
  /// All requests sent so far.
  int32_t Total() {
    std::lock_guard<std::mutex> lock(Mutex);
    int32_t total = 0;
    for (const auto& [code, count] : Sent) total += count;
    return total;
  }
};

}  // namespace cvl::test
