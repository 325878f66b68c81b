// A server for the tests, until the server engine manager can be run here:
// it listens on 127.0.0.1 (a port the system picks) and hands every accepted
// connection to a server thread. It owns one test session, which a connect
// request (code 2) attaches to the connection; a test may give its threads
// more request handlers. A client beside it sends requests and reads replies
// and raw bytes.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlserver.h"
#include "client_server/cvlsocket.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlsessionmgr.h"

namespace cvl::test {

/// Whether Condition holds within 20 seconds (a loaded machine).
inline bool Eventually(const std::function<bool()>& Condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// A session that counts the uses of its lock.
class TServerTestSession : public TCVLSessionManager {
 public:
  std::atomic<int32_t> Locks{0};
  std::atomic<int32_t> Unlocks{0};

  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Admin"; }
  uint32_t GetProgressTickCount() override { return 0; }
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }
  void Lock(uint32_t) override { ++Locks; }
  bool TryLock(uint32_t) override {
    ++Locks;
    return true;
  }
  void Unlock() override { ++Unlocks; }
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TCVLDatabaseManager* OpenDatabase(const std::u16string&, TCVLLockType) override { return nullptr; }
  TCVLStoreManager* OpenStore(const std::u16string&, TCVLLockType, bool) override { return nullptr; }
  void FreeCachedStatementManagers(const std::u16string&) override {}
  void FreeCachedProcedureManagers(const std::u16string&) override {}
};

/// A request handler a test adds: false when it does not serve the code.
using TServerTestHandler =
    std::function<bool(TCVLServerThread& Thread, TCVLCommsRequest& Request, TCVLSessionManager& Session)>;

class TTestServer;

/// A server thread whose connect attaches the harness's session and whose
/// session requests go to the test's handler first.
class TServerTestThread : public TCVLServerThread {
 public:
  TServerTestThread(TTestServer& Server, TCVLServerSocketWrapper* ServerSocketWrapper);
  ~TServerTestThread() override { StopThread(); }

  bool DoConnect(TCVLCommsRequest& Request) override;
  bool HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) override;
  void DoError(const std::u16string& ErrorMsg) override;

 private:
  TTestServer& FServer;
};

/// The listening test server.
class TTestServer : public TCVLServerThreadOwner {
 public:
  static constexpr int32_t kSessionHandle = 7;

  /// Timeout: the seconds a thread waits for its client.
  explicit TTestServer(int32_t Timeout = 30) : FTimeout(Timeout) {
    TCVLServerSocketWrapper& wrapper = FSocket.GetServerSocketWrapper();
    wrapper.SetOnGetThread([this, &wrapper](TCVLBaseObject*, TCVLServerClientThread*& Thread) {
      Thread = new TServerTestThread(*this, &wrapper);
    });
    FSocket.SetAddress(u"127.0.0.1");
    FSocket.Open(false);
  }
  ~TTestServer() override { FSocket.Close(); }

  int32_t GetPort() { return FSocket.GetServerSocketWrapper().GetLocalPort(); }
  TCVLServerSocketWrapper& GetSocketWrapper() { return FSocket.GetServerSocketWrapper(); }
  TServerTestSession& GetSession() { return FSession; }

  /// Set before the first connection.
  void SetHandler(TServerTestHandler Handler) { FHandler = std::move(Handler); }
  const TServerTestHandler& GetHandler() const { return FHandler; }

  /// The connection errors the threads met, in order.
  std::vector<std::u16string> GetErrors() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FErrors;
  }
  void AddError(const std::u16string& Message) {
    std::lock_guard<std::mutex> lock(FMutex);
    FErrors.push_back(Message);
  }
  /// The handles of the sessions that ended connections left behind (the
  /// client may see the end of its connection before the thread is done).
  std::vector<int32_t> GetDisconnected() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FDisconnected;
  }

  TCVLEngineManagerSettings& GetServerSettings() override { return FSettings; }
  int32_t GetTimeout() override { return FTimeout; }
  bool GetTracing() override { return false; }
  TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) override {
    if (Handle != kSessionHandle) return nullptr;
    if (Lock) FSession.Lock(kServerSessionLockWait);
    return &FSession;
  }
  bool DisconnectServerSession(int32_t Handle) noexcept override {
    if (Handle == 0) return false;
    std::lock_guard<std::mutex> lock(FMutex);
    FDisconnected.push_back(Handle);
    return Handle == kSessionHandle;
  }
  void DoServerTrace(TCVLServerThread&, TCVLCommsTrace&) override {}
  // The stand-in connect below attaches the session itself; these serve
  // the thread's other session requests.
  bool GetEncryptedOnly() override { return false; }
  bool CheckAddress(const std::u16string&) override { return true; }
  void LogServerEvent(int32_t, int32_t, int32_t, const std::u16string&) noexcept override {}
  void HandleServerException(const std::exception&, int32_t) noexcept override {}
  TCVLSessionManager* ConnectServerSession(TCVLCommsRequest&, TCVLServerThread&) override { return nullptr; }
  bool ReconnectServerSession(TCVLServerThread&, int32_t, bool&) override { return false; }
  void LogoutServerSession(TCVLSessionManager&) override {}
  bool DoSessionManagerLoginEvent(const std::u16string&, const std::u16string&, const std::u16string&,
                                  int32_t, Currency, int32_t) override {
    return true;
  }
  std::u16string GetServerName() override { return u"CVLSrvr"; }
  std::u16string GetServerDescription() override { return u"Test Server"; }

 private:
  TCVLEngineManagerSettings FSettings{nullptr};
  int32_t FTimeout;
  TServerTestSession FSession;
  TServerTestHandler FHandler;
  std::mutex FMutex;
  std::vector<std::u16string> FErrors;
  std::vector<int32_t> FDisconnected;
  TCVLServerSocket FSocket;  // last: its threads stop before the rest goes
};

inline TServerTestThread::TServerTestThread(TTestServer& Server, TCVLServerSocketWrapper* ServerSocketWrapper)
    : TCVLServerThread(Server, ServerSocketWrapper), FServer(Server) {}

inline bool TServerTestThread::DoConnect(TCVLCommsRequest& Request) {
  // A session that serves every request at once, as a logged-in one does.
  SetSessionHandle(TTestServer::kSessionHandle);
  SetSessionLoggedIn(true);
  Request.StartWriting(kServerSuccessCode);
  Request.GetWriteStream().WriteInteger(TTestServer::kSessionHandle);
  return true;
}

inline bool TServerTestThread::HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  if (FServer.GetHandler() && FServer.GetHandler()(*this, Request, Session)) return true;
  return TCVLServerThread::HandleRequest(Request, Session);
}

inline void TServerTestThread::DoError(const std::u16string& ErrorMsg) {
  FServer.AddError(ErrorMsg);
  TCVLServerThread::DoError(ErrorMsg);
}

/// A reply as the client read it.
struct TTestReply {
  int32_t Code = -1;
  std::string Body;
};

/// A client connection with a communications manager of its own; it waits
/// generously (a loaded machine) and records the errors it meets.
class TTestClient {
 public:
  explicit TTestClient(int32_t Port, int32_t Timeout = 30) {
    FSocket.Open(u"", u"127.0.0.1", u"", Port, 10000, true);
    FComms.SetTimeout(Timeout);
    FComms.Open(&FSocket);
  }
  /// Connected from the loopback address From (any of 127.0.0.0/8 here),
  /// so that the server sees another client address.
  TTestClient(int32_t Port, const char* From, int32_t Timeout = 30) : FSocket(ConnectFrom(From, Port)) {
    FComms.SetTimeout(Timeout);
    FComms.Open(&FSocket);
  }

  TCVLClientSocketWrapper& GetSocket() { return FSocket; }
  TCVLCommsManager& GetComms() { return FComms; }
  const std::vector<std::u16string>& GetErrors() const { return FComms.Errors; }

  /// Sends a request of Code with Body's bytes (compressed at Compression).
  void Send(int32_t Code, const std::string& Body = {}, int32_t Compression = 0) {
    TCVLCommsRequest* request = FComms.GetNewRequest();
    request->SetCompression(Compression);
    request->StartWriting(Code);
    if (!Body.empty()) request->GetWriteStream().Write(Body.data(), static_cast<int32_t>(Body.size()));
    request->FinishWriting();
    FComms.Send(*request);
    FComms.PutRequest(request);
    FLastCode = Code;
  }
  /// Sends an Integer handle as the body.
  void SendHandle(int32_t Code, int32_t Handle) {
    TCVLCommsRequest* request = FComms.GetNewRequest();
    request->StartWriting(Code);
    request->GetWriteStream().WriteInteger(Handle);
    request->FinishWriting();
    FComms.Send(*request);
    FComms.PutRequest(request);
  }
  /// The next reply; Code −1 when none came (the server closed, or the
  /// client's time-out passed).
  TTestReply Receive() {
    TTestReply reply;
    TCVLCommsRequest* request = nullptr;
    bool stay = true;
    FComms.Receive(request, stay);
    if (!stay || request == nullptr || !FComms.Errors.empty()) return reply;
    request->StartReading();
    TCVLCommsMemoryStream& stream = request->GetReadStream();
    reply.Code = stream.GetCode();
    reply.Body.assign(reinterpret_cast<const char*>(stream.GetMemory()) + kCommsHeaderSize,
                      static_cast<size_t>(stream.GetSize() - kCommsHeaderSize));
    // As a client does: the login of this connection is keyed with the
    // session identifier of the connect reply (when the server sends one).
    if (FLastCode == kServerConnectCode && reply.Code == 0) {
      std::u16string text;
      (void)stream.ReadCurrency();
      (void)stream.ReadInteger();
      stream.ReadString(text, false, 0);
      (void)stream.ReadInteger();
      std::u16string uniqueID;
      if (stream.GetPosition() + 4 <= stream.GetSize()) stream.ReadString(uniqueID, false, 0);
      FComms.SetLoginSalt(uniqueID);
    }
    FLastCode = 0;
    FComms.PutRequest(request);
    return reply;
  }
  /// The message of an error reply's body.
  std::u16string Message(const TTestReply& Reply) {
    TCVLMemoryStream stream(FSettings.GetCharacterSet());
    stream.Write(Reply.Body.data(), static_cast<int32_t>(Reply.Body.size()));
    stream.SetPosition(0);
    std::u16string message;
    stream.ReadString(message, false, 0);
    return message;
  }
  void SendRaw(const std::string& Bytes) {
    if (Bytes.size() >= static_cast<size_t>(kCommsHeaderSize))
      std::memcpy(&FLastCode, Bytes.data() + 28, sizeof(FLastCode));
    TCVLMemoryStream stream(-1);
    stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    stream.SetPosition(0);
    while (stream.GetPosition() < stream.GetSize())
      if (FSocket.SendStream(stream, static_cast<int32_t>(stream.GetSize() - stream.GetPosition())) == 0)
        break;
  }
  /// Stops sending; the server sees the end of the stream.
  void ShutdownSending() { ::shutdown(FSocket.GetSocketHandle(), SHUT_WR); }
  /// Every byte until the server closes the connection; Closed false when
  /// it still stood after Wait.
  std::string ReadToEnd(bool& Closed, std::chrono::seconds Wait = std::chrono::seconds(60)) {
    std::string bytes;
    Closed = false;
    const auto deadline = std::chrono::steady_clock::now() + Wait;
    TCVLMemoryStream stream(-1);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!FSocket.WaitForData(200)) continue;
      stream.SetPosition(0);
      stream.SetSize(0);
      int32_t count = 0;
      try {
        count = FSocket.ReceiveStream(stream, 65536);
      } catch (const ECVLSocketException&) {  // a reset ends the stream as well
      }
      if (count == 0) {
        Closed = true;
        break;
      }
      bytes.append(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(count));
    }
    return bytes;
  }

 private:
  static int32_t ConnectFrom(const char* From, int32_t Port) {
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, From, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(Port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (handle < 0 || ::bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(handle, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) {
      if (handle >= 0) ::close(handle);
      throw std::runtime_error(std::string("cannot connect from ") + From);
    }
    return handle;
  }

  class TClientComms : public TCVLCommsManager {
   public:
    using TCVLCommsManager::TCVLCommsManager;
    std::vector<std::u16string> Errors;
    void DoTimeout(bool& StayConnected) override { StayConnected = false; }
    void DoSendProgress(int32_t, int32_t) override {}
    void DoReceiveProgress(int32_t, int32_t) override {}
    void DoError(const std::u16string& ErrorMsg) override { Errors.push_back(ErrorMsg); }
    void DoTrace(TCVLCommsTrace&) override {}
  };

  TCVLEngineManagerSettings FSettings{nullptr};
  TCVLCompressionManager FCompression;
  TCVLClientSocketWrapper FSocket{-1};
  TClientComms FComms{FSettings, FCompression};
  // The code of the last request sent (a connect's reply names the
  // session).
  int32_t FLastCode = 0;
};

}  // namespace cvl::test
