// A server whose threads make, log in, take up again and free real sessions
// through the thread's own connect, reconnect, login and logout, until the
// server engine manager can be run here. It listens on 127.0.0.1 (a port the
// system picks, or the one given to take over a stopped server's port) and
// records what its threads report: log events, traces, login events. Its
// sessions accept the user "Admin" with the password "secret"; an empty
// password asks the client through the login callback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver.h"
#include "client_server/cvlsocket.h"
#include "foundation/cvlerror.h"
#include "foundation/cvllike.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlsessionmgr.h"

namespace cvl::test {

/// A server session: the login of the test user, and what the connect set.
class TTestServerSession : public TCVLEngineSessionManager {
 public:
  explicit TTestServerSession(TCVLEngineManager* Engine) : TCVLEngineSessionManager(Engine, true) {}

  std::atomic<bool> LoggedIn{false};
  std::atomic<bool> Attached{true};
  int32_t ClientThreadID = 0;

  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return LoggedIn ? u"Admin" : u""; }
  uint32_t GetProgressTickCount() override { return 0; }
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }
  void Login(const std::u16string& UserName, const std::u16string& Password) override {
    std::u16string user = UserName;
    std::u16string password = Password;
    if (password.empty()) {
      bool keepGoing = true;
      if (!DoLogin(user, password, keepGoing)) Fail(u"The user name or password is incorrect");
      if (!keepGoing) Fail(u"Login aborted");
    }
    if (user != u"Admin" || password != u"secret") Fail(u"The user name or password is incorrect");
    LoggedIn = true;
  }
  void Logout() override { LoggedIn = false; }
  TCVLDatabaseManager* OpenDatabase(const std::u16string&, TCVLLockType) override { return nullptr; }
  /// Opens the stores of OpenStore (none without it); set at the connect
  /// from the server's.
  std::function<TCVLStoreManager*(TCVLSessionManager& Session, const std::u16string& Name,
                                  TCVLLockType LockType, bool LocalOnly)>
      StoreOpener;
  TCVLStoreManager* OpenStore(const std::u16string& Name, TCVLLockType LockType, bool LocalOnly) override {
    return StoreOpener ? StoreOpener(*this, Name, LockType, LocalOnly) : nullptr;
  }
  /// The databases whose cached statements ("S:" name) and procedures
  /// ("P:" name) were freed, in order.
  std::vector<std::u16string> FreedCaches;
  void FreeCachedStatementManagers(const std::u16string& DatabaseName) override {
    FreedCaches.push_back(u"S:" + DatabaseName);
  }
  void FreeCachedProcedureManagers(const std::u16string& DatabaseName) override {
    FreedCaches.push_back(u"P:" + DatabaseName);
  }

 private:
  [[noreturn]] static void Fail(const std::u16string& Text) {
    throw ECVLException(kErrorLoginFailed, FormatString(u"Login failed (%s)", {Text}));
  }
};

/// One event of the server's log.
struct TServerLogEvent {
  int32_t Category = 0;
  int32_t FunctionCode = 0;
  int32_t ErrorCode = 0;
  std::u16string Message;
};

/// What the server's login event was given.
struct TServerLoginEvent {
  std::u16string UserName, Password, ProcessName;
  int32_t ThreadID = 0;
  Currency Version;
  int32_t Build = 0;
};

/// A request handler a test adds: false when it does not serve the code.
using TSessionTestHandler =
    std::function<bool(TCVLServerThread& Thread, TCVLCommsRequest& Request, TCVLSessionManager& Session)>;

class TSessionTestServer;

class TSessionTestThread : public TCVLServerThread {
 public:
  TSessionTestThread(TSessionTestServer& Server, TCVLServerSocketWrapper* ServerSocketWrapper);
  ~TSessionTestThread() override { StopThread(); }
  bool HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) override;

 private:
  TSessionTestServer& FServer;
};

class TSessionTestServer : public TCVLServerThreadOwner {
 public:
  /// Port 0: one the system picks. Timeout: seconds a thread waits for its
  /// client.
  explicit TSessionTestServer(int32_t Port = 0, int32_t Timeout = 30) : FTimeout(Timeout) {
    TCVLServerSocketWrapper& wrapper = FSocket.GetServerSocketWrapper();
    wrapper.SetOnGetThread([this, &wrapper](TCVLBaseObject*, TCVLServerClientThread*& Thread) {
      Thread = new TSessionTestThread(*this, &wrapper);
    });
    FSocket.SetAddress(u"127.0.0.1");
    FSocket.SetPort(Port);
    FSocket.Open(false);
  }
  ~TSessionTestServer() override { FSocket.Close(); }

  int32_t GetPort() { return FSocket.GetServerSocketWrapper().GetLocalPort(); }

  // ---- Settings of a test (set before the first connection) ---------------------

  std::atomic<bool> EncryptedOnly{false};
  std::atomic<bool> Tracing{false};
  std::atomic<bool> AllowLogins{true};
  /// Milliseconds the name request takes (a long request).
  std::atomic<int32_t> NameDelay{0};
  /// Set when the name request has started.
  std::atomic<bool> NameStarted{false};
  void SetBlockedAddresses(std::vector<std::u16string> Patterns) {
    std::lock_guard<std::mutex> lock(FMutex);
    FBlockedAddresses = std::move(Patterns);
  }
  void SetHandler(TSessionTestHandler Handler) {
    std::lock_guard<std::mutex> lock(FMutex);
    FHandler = std::move(Handler);
  }
  /// How the server's sessions open stores (from the next connect on).
  void SetStoreOpener(decltype(TTestServerSession::StoreOpener) Opener) {
    std::lock_guard<std::mutex> lock(FMutex);
    FStoreOpener = std::move(Opener);
  }
  TSessionTestHandler GetHandler() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FHandler;
  }

  // ---- What the threads reported --------------------------------------------------

  std::vector<TServerLogEvent> LogEvents() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLogEvents;
  }
  std::vector<TServerLoginEvent> LoginEvents() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLoginEvents;
  }
  /// Function code and text of every trace record.
  std::vector<std::pair<int32_t, std::u16string>> Traces() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTraces;
  }
  /// The session of Handle (null when there is none); not locked.
  TTestServerSession* FindSession(int32_t Handle) {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto found = FSessions.find(Handle);
    return found == FSessions.end() ? nullptr : found->second.get();
  }
  /// The session of Handle; raises when there is none.
  TTestServerSession& GetSession(int32_t Handle) {
    TTestServerSession* session = FindSession(Handle);
    if (session == nullptr) throw std::runtime_error("no server session of that handle");
    return *session;
  }
  size_t SessionCount() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FSessions.size();
  }
  /// The client identity the last connect read.
  struct TClient {
    Currency Version;
    int32_t Build = 0;
    std::u16string Type, ProcessName, Name, Description;
    bool Encrypted = false;
    int32_t ThreadID = 0;
  };
  TClient LastClient() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLastClient;
  }

  // ---- The owner interface -------------------------------------------------------

  TCVLEngineManagerSettings& GetServerSettings() override { return FEngine.GetSettings(); }
  int32_t GetTimeout() override { return FTimeout; }
  bool GetTracing() override { return Tracing; }
  TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) override {
    TTestServerSession* session = FindSession(Handle);
    if (session == nullptr || (Lock && !session->TryLock(kServerSessionLockWait))) return nullptr;
    return session;
  }
  bool DisconnectServerSession(int32_t Handle) noexcept override {
    TTestServerSession* session = Handle == 0 ? nullptr : FindSession(Handle);
    if (session == nullptr || !session->TryLock(kServerSessionLockWait)) return false;
    session->Attached = false;
    if (session->LoggedIn) {
      session->Unlock();
      return true;
    }
    Free(Handle);
    return true;
  }
  void DoServerTrace(TCVLServerThread&, TCVLCommsTrace& Trace) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FTraces.emplace_back(Trace.FFunctionCode, Trace.FInfo);
  }
  bool GetEncryptedOnly() override { return EncryptedOnly; }
  bool CheckAddress(const std::u16string& Address) override {
    std::lock_guard<std::mutex> lock(FMutex);
    for (const std::u16string& pattern : FBlockedAddresses)
      if (MatchString(Address, pattern, 0, false)) return false;
    return true;
  }
  void LogServerEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                      const std::u16string& Message) noexcept override {
    std::lock_guard<std::mutex> lock(FMutex);
    FLogEvents.push_back({Category, FunctionCode, ErrorCode, Message});
  }
  void HandleServerException(const std::exception& E, int32_t FunctionCode) noexcept override {
    const auto* engine = dynamic_cast<const ECVLException*>(&E);
    LogServerEvent(kServerLogError, FunctionCode, engine ? engine->GetErrorCode() : kReplyGeneralError,
                   engine ? engine->GetErrorMsg() : u"");
  }
  TCVLSessionManager* ConnectServerSession(TCVLCommsRequest& Request, TCVLServerThread& Thread) override {
    auto session = std::make_unique<TTestServerSession>(&FEngine);
    session->SetReleaseLockOnFree(true);
    ReadConnectSessionFields(Request.GetReadStream(), Thread.GetClientVersion(), *session);
    session->Open(Thread.GetClientProcessName(), Thread.GetClientName(), Thread.GetClientDescription());
    session->ClientThreadID = Thread.GetClientThreadID();
    std::lock_guard<std::mutex> lock(FMutex);
    session->StoreOpener = FStoreOpener;
    FLastClient = {Thread.GetClientVersion(),     Thread.GetClientBuild(),   Thread.GetClientType(),
                   Thread.GetClientProcessName(), Thread.GetClientName(),    Thread.GetClientDescription(),
                   Thread.GetClientEncrypted(),   Thread.GetClientThreadID()};
    TTestServerSession* result = session.get();
    FSessions[result->GetHandle()] = std::move(session);
    return result;
  }
  bool ReconnectServerSession(TCVLServerThread& Thread, int32_t Handle, bool& LoggedIn) override {
    TTestServerSession* session = FindSession(Handle);
    if (session == nullptr || session->ClientThreadID != Thread.GetClientThreadID() ||
        session->GetName() != Thread.GetClientName() ||
        session->GetProcessName() != Thread.GetClientProcessName() ||
        session->GetUniqueID() != Thread.GetClientUniqueID() || !session->TryLock(kServerSessionLockWait))
      return false;
    session->Attached = true;
    LoggedIn = session->LoggedIn;
    session->Unlock();
    return true;
  }
  void LogoutServerSession(TCVLSessionManager& Session) override {
    Session.Logout();
    Free(Session.GetHandle());
  }
  bool DoSessionManagerLoginEvent(const std::u16string& UserName, const std::u16string& Password,
                                  const std::u16string& ProcessName, int32_t ThreadID, Currency Version,
                                  int32_t Build) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FLoginEvents.push_back({UserName, Password, ProcessName, ThreadID, Version, Build});
    return AllowLogins;
  }
  std::u16string GetServerName() override {
    NameStarted = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(NameDelay.load()));
    return u"CVLSrvr";
  }
  std::u16string GetServerDescription() override { return u"Corvalith Server"; }

 private:
  // The session goes with its lock (held by the caller).
  void Free(int32_t Handle) {
    std::unique_ptr<TTestServerSession> session;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      const auto found = FSessions.find(Handle);
      if (found == FSessions.end()) return;
      session = std::move(found->second);
      FSessions.erase(found);
    }
  }

  int32_t FTimeout;
  TCVLEngineManager FEngine;
  std::mutex FMutex;
  std::map<int32_t, std::unique_ptr<TTestServerSession>> FSessions;
  std::vector<TServerLogEvent> FLogEvents;
  std::vector<TServerLoginEvent> FLoginEvents;
  std::vector<std::pair<int32_t, std::u16string>> FTraces;
  std::vector<std::u16string> FBlockedAddresses;
  TSessionTestHandler FHandler;
  decltype(TTestServerSession::StoreOpener) FStoreOpener;
  TClient FLastClient;
  TCVLServerSocket FSocket;  // last: its threads stop before the rest goes
};

inline TSessionTestThread::TSessionTestThread(TSessionTestServer& Server,
                                              TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLServerThread(Server, ServerSocketWrapper), FServer(Server) {}

inline bool TSessionTestThread::HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const TSessionTestHandler handler = FServer.GetHandler();
  if (handler && handler(*this, Request, Session)) return true;
  return TCVLServerThread::HandleRequest(Request, Session);
}

}  // namespace cvl::test
