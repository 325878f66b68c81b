// Requests over loopback: the round trip of a minimal request (a 32-byte
// frame with no body, answered by an empty reply through a server thread's
// receive, dispatch with its session lock and send) beside a plain TCP echo
// of the same bytes between two threads; and a 1 MiB body sent and echoed
// back in a reply (no compression, no cipher) beside the echo of as many
// bytes. Both sides run in this process, one thread each.
//
// rtt_ratio is our round trip over the echo's (target: <= 2);
// throughput_ratio is our bytes per second over the echo's (target: >= 0.5).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlserver.h"
#include "client_server/cvlsocket.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlsessionmgr.h"

namespace {

using namespace cvl;
using Clock = std::chrono::steady_clock;

constexpr int32_t kRoundTrips = 20000;
constexpr int32_t kLargeBody = 1 << 20;
constexpr int32_t kLargeTrips = 200;
constexpr int32_t kEchoCode = 60001;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

class TBenchSession : public TCVLSessionManager {
 public:
  int32_t GetCharacterSet() override { return 1; }
  std::u16string GetCurrentUserName() override { return u"Admin"; }
  uint32_t GetProgressTickCount() override { return 0; }
  uint32_t CalcElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override { return EndTicks - StartTicks; }
  std::u16string GetCollationName(int32_t) override { return u"UNI"; }
  void Lock(uint32_t) override {}
  bool TryLock(uint32_t) override { return true; }
  void Unlock() override {}
  void Login(const std::u16string&, const std::u16string&) override {}
  void Logout() override {}
  TCVLDatabaseManager* OpenDatabase(const std::u16string&, TCVLLockType) override { return nullptr; }
  TCVLStoreManager* OpenStore(const std::u16string&, TCVLLockType, bool) override { return nullptr; }
  void FreeCachedStatementManagers(const std::u16string&) override {}
  void FreeCachedProcedureManagers(const std::u16string&) override {}
};

// A thread whose connect attaches the one session, logged in and with the
// limits of a logged-in one, and whose echo request answers with the request's body.
class TBenchThread : public TCVLServerThread {
 public:
  using TCVLServerThread::TCVLServerThread;
  ~TBenchThread() override { StopThread(); }
  bool DoConnect(TCVLCommsRequest& Request) override {
    SetSessionHandle(1);
    SetSessionLoggedIn(true);
    ApplyFrameLimits(true);
    Request.StartWriting(kServerSuccessCode);
    return true;
  }
  bool HandleRequest(TCVLCommsRequest& Request, TCVLSessionManager&) override {
    TCVLCommsMemoryStream& in = Request.GetReadStream();
    if (in.GetCode() != kEchoCode) return false;
    const int32_t size = in.GetBodySize();
    Request.StartWriting(kServerSuccessCode);
    if (size > 0) Request.GetWriteStream().Write(in.GetMemory() + kCommsHeaderSize, size);
    return true;
  }
};

class TBenchServer : public TCVLServerThreadOwner {
 public:
  TBenchServer() {
    TCVLServerSocketWrapper& wrapper = FSocket.GetServerSocketWrapper();
    wrapper.SetOnGetThread([this, &wrapper](TCVLBaseObject*, TCVLServerClientThread*& Thread) {
      Thread = new TBenchThread(*this, &wrapper);
    });
    FSocket.SetAddress(u"127.0.0.1");
    FSocket.Open(false);
  }
  ~TBenchServer() override { FSocket.Close(); }
  int32_t GetPort() { return FSocket.GetServerSocketWrapper().GetLocalPort(); }

  TCVLEngineManagerSettings& GetServerSettings() override { return FSettings; }
  int32_t GetTimeout() override { return 60; }
  bool GetTracing() override { return false; }
  TCVLSessionManager* AcquireServerSession(int32_t Handle, bool Lock) override {
    if (Handle != 1) return nullptr;
    if (Lock) FSession.Lock(kServerSessionLockWait);
    return &FSession;
  }
  bool DisconnectServerSession(int32_t) noexcept override { return true; }
  void DoServerTrace(TCVLServerThread&, TCVLCommsTrace&) override {}
  // The bench thread answers connect and echo itself: nothing below is
  // reached.
  bool GetEncryptedOnly() override { return false; }
  bool CheckAddress(const std::u16string&) override { return true; }
  void LogServerEvent(int32_t, int32_t, int32_t, const std::u16string&) noexcept override {}
  void HandleServerException(const std::exception&, int32_t) noexcept override {}
  TCVLSessionManager* ConnectServerSession(TCVLCommsRequest&, TCVLServerThread&) override { std::abort(); }
  bool ReconnectServerSession(TCVLServerThread&, int32_t, bool&) override { std::abort(); }
  void LogoutServerSession(TCVLSessionManager&) override { std::abort(); }
  bool DoSessionManagerLoginEvent(const std::u16string&, const std::u16string&, const std::u16string&,
                                  int32_t, Currency, int32_t) override {
    return true;
  }
  std::u16string GetServerName() override { return u"Bench"; }
  std::u16string GetServerDescription() override { return {}; }

 private:
  TCVLEngineManagerSettings FSettings{nullptr};
  TBenchSession FSession;
  TCVLServerSocket FSocket;
};

class TBenchClientComms : public TCVLCommsManager {
 public:
  using TCVLCommsManager::TCVLCommsManager;
  void DoTimeout(bool& StayConnected) override { StayConnected = false; }
  void DoSendProgress(int32_t, int32_t) override {}
  void DoReceiveProgress(int32_t, int32_t) override {}
  void DoError(const std::u16string&) override { std::abort(); }
  void DoTrace(TCVLCommsTrace&) override {}
};

// Sends a request of Code with Body bytes and waits for its reply; the
// reply's body size.
int32_t RoundTrip(TBenchClientComms& Comms, int32_t Code, const std::string& Body) {
  TCVLCommsRequest* request = Comms.GetNewRequest();
  request->StartWriting(Code);
  if (!Body.empty()) request->GetWriteStream().Write(Body.data(), static_cast<int32_t>(Body.size()));
  request->FinishWriting();
  Comms.Send(*request);
  bool stay = true;
  Comms.Receive(request, stay);
  if (!stay || request == nullptr) std::abort();
  request->StartReading();
  const int32_t size = request->GetReadStream().GetBodySize();
  if (request->GetReadStream().GetCode() != kServerSuccessCode) std::abort();
  Comms.PutRequest(request);
  return size;
}

struct TTimes {
  double RoundTrips = 0;
  double Large = 0;
};

TTimes RunOurs() {
  TBenchServer server;
  TCVLEngineManagerSettings settings(nullptr);
  TCVLCompressionManager compression;
  TCVLClientSocketWrapper socket(-1);
  socket.Open(u"", u"127.0.0.1", u"", server.GetPort(), 10000, true);
  TBenchClientComms comms(settings, compression);
  comms.SetTimeout(60);
  comms.SetMaxFrameSize(kLargeBody + 64);
  comms.SetMaxBodySize(kLargeBody + 64);
  comms.Open(&socket);
  RoundTrip(comms, kServerConnectCode, {});
  TTimes times;
  for (int i = 0; i < 100; ++i) RoundTrip(comms, kEchoCode, {});
  auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) RoundTrip(comms, kEchoCode, {});
  times.RoundTrips = Seconds(start);
  const std::string body(kLargeBody, 'b');
  RoundTrip(comms, kEchoCode, body);
  start = Clock::now();
  for (int i = 0; i < kLargeTrips; ++i)
    if (RoundTrip(comms, kEchoCode, body) != kLargeBody) std::abort();
  times.Large = Seconds(start);
  socket.Close();
  return times;
}

// The plain echo: the client writes Size bytes, the other thread reads them
// all and writes them back.
void WriteAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t sent = ::send(Fd, Data, Size, MSG_NOSIGNAL);
    if (sent <= 0) std::abort();
    Data += sent;
    Size -= static_cast<size_t>(sent);
  }
}

bool ReadAll(int Fd, char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t got = ::recv(Fd, Data, Size, 0);
    if (got <= 0) return false;
    Data += got;
    Size -= static_cast<size_t>(got);
  }
  return true;
}

TTimes RunEcho() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener, 1) != 0)
    std::abort();
  std::thread echo([listener] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::string buffer(kLargeBody + kCommsHeaderSize, '\0');
    // Each message announces nothing: the sizes are fixed by the phase.
    for (int i = 0; i < 100 + kRoundTrips; ++i) {
      if (!ReadAll(fd, buffer.data(), kCommsHeaderSize)) std::abort();
      WriteAll(fd, buffer.data(), kCommsHeaderSize);
    }
    for (int i = 0; i < 1 + kLargeTrips; ++i) {
      if (!ReadAll(fd, buffer.data(), buffer.size())) std::abort();
      WriteAll(fd, buffer.data(), buffer.size());
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) std::abort();
  std::string small(kCommsHeaderSize, 's');
  std::string large(kLargeBody + kCommsHeaderSize, 'b');
  auto trip = [fd](std::string& Bytes) {
    WriteAll(fd, Bytes.data(), Bytes.size());
    if (!ReadAll(fd, Bytes.data(), Bytes.size())) std::abort();
  };
  TTimes times;
  for (int i = 0; i < 100; ++i) trip(small);
  auto start = Clock::now();
  for (int i = 0; i < kRoundTrips; ++i) trip(small);
  times.RoundTrips = Seconds(start);
  trip(large);
  start = Clock::now();
  for (int i = 0; i < kLargeTrips; ++i) trip(large);
  times.Large = Seconds(start);
  echo.join();
  ::close(fd);
  ::close(listener);
  return times;
}

// Loopback timings swing with whatever else the machine runs, the echo's
// most of all: the two sides take turns for five rounds, and each phase
// counts its median round.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

void BM_RequestRoundTripAgainstTCPEcho(benchmark::State& state) {
  constexpr int kRounds = 5;
  for (auto _ : state) {
    std::vector<double> oursSmall, oursLarge, echoSmall, echoLarge;
    for (int round = 0; round < kRounds; ++round) {
      const TTimes ours = RunOurs();
      const TTimes echo = RunEcho();
      oursSmall.push_back(ours.RoundTrips);
      oursLarge.push_back(ours.Large);
      echoSmall.push_back(echo.RoundTrips);
      echoLarge.push_back(echo.Large);
    }
    const TTimes ours{Median(oursSmall), Median(oursLarge)};
    const TTimes echo{Median(echoSmall), Median(echoLarge)};
    state.counters["rtt_us"] = ours.RoundTrips / kRoundTrips * 1e6;
    state.counters["echo_rtt_us"] = echo.RoundTrips / kRoundTrips * 1e6;
    state.counters["rtt_ratio"] = ours.RoundTrips / echo.RoundTrips;
    const double bytes = 2.0 * kLargeBody * kLargeTrips;
    state.counters["MiB_per_s"] = bytes / ours.Large / (1 << 20);
    state.counters["echo_MiB_per_s"] = bytes / echo.Large / (1 << 20);
    state.counters["throughput_ratio"] = echo.Large / ours.Large;
  }
}
BENCHMARK(BM_RequestRoundTripAgainstTCPEcho)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
