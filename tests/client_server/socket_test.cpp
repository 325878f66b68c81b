// The socket layer over the loopback interface: connecting, accepting and
// echoing through the listening socket's pooled threads, failed connects,
// a peer that goes away, the error hook and stopping a busy server. Every
// server listens on 127.0.0.1 on a port the system picks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlsocket.h"
#include "foundation/cvlstream.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::U8;

// Waits (generously: the machine may be loaded) until Condition holds.
bool Eventually(const std::function<bool()>& Condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A raw loopback socket bound to a port the system picked; listening with
// Backlog when it is not negative. Its port is free of any other listener.
struct TRawSocket {
  int Fd = -1;
  int32_t Port = 0;
  explicit TRawSocket(int Backlog) {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length);
    Port = ntohs(address.sin_port);
    if (Backlog >= 0) {
      EXPECT_EQ(::listen(Fd, Backlog), 0);
    }
  }
  ~TRawSocket() { ::close(Fd); }
};

std::string Text(const TCVLMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.GetMemory()),
                     static_cast<size_t>(Stream.GetSize()));
}

void Put(TCVLMemoryStream& Stream, const std::string& Bytes) {
  Stream.SetSize(0);
  Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Stream.SetPosition(0);
}

// Sends all of Bytes.
void SendAll(TCVLSocketWrapper& Socket, const std::string& Bytes) {
  TCVLMemoryStream out(-1);
  Put(out, Bytes);
  while (out.GetAvailable() > 0) ASSERT_GT(Socket.SendStream(out, out.GetAvailable()), 0);
}

// Receives until Count bytes came or the peer closed.
std::string ReceiveUpTo(TCVLSocketWrapper& Socket, int32_t Count) {
  TCVLMemoryStream in(-1);
  while (in.GetPosition() < Count) {
    if (!Socket.WaitForData(20000)) break;
    if (Socket.ReceiveStream(in, Count - in.GetPosition32()) == 0) break;
  }
  in.SetSize(in.GetPosition());
  return Text(in);
}

// A client thread that echoes what it receives until the peer closes; with
// a reply script it answers its first receive with that instead (a
// script's hook sees the connection first).
class TEchoThread : public TCVLServerClientThread {
 public:
  using TCVLServerClientThread::TCVLServerClientThread;
  std::function<void(TCVLServerClientSocketWrapper&)> Script;

 protected:
  void ClientExecute() override {
    TCVLServerClientSocketWrapper& socket = *GetClientSocketWrapper();
    if (Script) {
      Script(socket);
      return;
    }
    TCVLMemoryStream buffer(-1);
    while (!GetTerminated()) {
      if (!socket.WaitForData(1000)) continue;
      buffer.SetSize(0);
      const int32_t count = socket.ReceiveStream(buffer, 4096);
      if (count == 0) return;
      buffer.SetPosition(0);
      while (buffer.GetAvailable() > 0)
        if (socket.SendStream(buffer, buffer.GetAvailable()) == 0) return;
    }
  }
};

// The listening socket whose threads echo (or run Script).
class TEchoServer : public TCVLServerSocketWrapper {
 public:
  TEchoServer() : TCVLServerSocketWrapper(-1) {}
  ~TEchoServer() override { Disconnect(); }
  std::function<void(TCVLServerClientSocketWrapper&)> Script;
  std::atomic<int32_t> Created{0};

  int32_t Start() {
    Listen(u"", u"127.0.0.1", u"", 0, true);
    return GetLocalPort();
  }
  TCVLServerClientThread* DoCreateThread() override {
    ++Created;
    auto* thread = new TEchoThread(this);
    thread->Script = Script;
    return thread;
  }
};

TEST(SocketTest, ConnectAcceptAndEcho) {
  TEchoServer server;
  std::atomic<int32_t> accepted{0};
  server.SetOnSocketEvent([&](TCVLBaseObject*, TCVLSocketWrapper*, TCVLSocketEvent e) {
    if (e == TCVLSocketEvent::seAccept) ++accepted;
  });
  const int32_t port = server.Start();
  ASSERT_GT(port, 0);
  EXPECT_TRUE(server.GetConnected());
  EXPECT_EQ(server.GetLocalAddress(), u"127.0.0.1");

  std::vector<TCVLSocketEvent> events;
  TCVLClientSocketWrapper client(-1);
  client.SetOnSocketEvent(
      [&](TCVLBaseObject*, TCVLSocketWrapper*, TCVLSocketEvent e) { events.push_back(e); });
  client.Open(u"", u"127.0.0.1", u"", port, 5000, true);
  ASSERT_TRUE(client.GetConnected());
  EXPECT_EQ(client.GetRemoteAddress(), u"127.0.0.1");
  EXPECT_EQ(client.GetRemotePort(), port);
  EXPECT_NE(client.GetLocalPort(), 0);
  EXPECT_THROW(client.Open(u"", u"127.0.0.1", u"", port, 5000, false), ECVLSocketException);

  // A message larger than one receive call comes back whole.
  std::string message;
  for (int i = 0; i < 20000; ++i) message += static_cast<char>('a' + i % 26);
  SendAll(client, message);
  EXPECT_EQ(ReceiveUpTo(client, static_cast<int32_t>(message.size())), message);
  EXPECT_TRUE(
      Eventually([&] { return server.GetActiveConnections() == 1 && server.GetActiveThreads() == 1; }));
  EXPECT_EQ(accepted.load(), 1);

  client.Close();
  EXPECT_FALSE(client.GetConnected());
  EXPECT_EQ(client.GetSocketHandle(), -1);
  EXPECT_EQ(client.GetRemoteAddress(), u"");
  EXPECT_EQ(events, (std::vector<TCVLSocketEvent>{TCVLSocketEvent::seConnecting, TCVLSocketEvent::seConnect,
                                                  TCVLSocketEvent::seDisconnect}));
  // The server's thread sees the end, closes its side and waits idle.
  EXPECT_TRUE(Eventually([&] { return server.GetActiveConnections() == 0 && server.GetIdleThreads() == 1; }));
  EXPECT_EQ(server.GetActiveThreads(), 0);
}

TEST(SocketTest, FailedConnectsNameTheCallAndLeaveTheSocketClosed) {
  struct TCase {
    const char* Name;
    int Backlog;            // -1: bound but not listening (refused)
    int32_t Timeout;        // milliseconds
    const char* ErrorText;  // part of the message
  };
  // A listener with a full queue drops further connection requests, so the
  // connect waits out its time-out.
  const TCase cases[] = {
      {"refused", -1, 5000, "on API 'connect'"},
      {"timed out", 0, 300, "(110), on API 'connect'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRawSocket raw(c.Backlog);
    std::vector<std::unique_ptr<TCVLClientSocketWrapper>> fillers;
    if (c.Backlog >= 0) {
      // Fill the accept queue (the backlog plus one) with connections that
      // are never accepted.
      for (int i = 0; i <= c.Backlog; ++i) {
        fillers.push_back(std::make_unique<TCVLClientSocketWrapper>(-1));
        fillers.back()->Open(u"", u"127.0.0.1", u"", raw.Port, 5000, false);
      }
    }
    TCVLClientSocketWrapper client(-1);
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Open(u"", u"127.0.0.1", u"", raw.Port, c.Timeout, false);
      ADD_FAILURE() << "connected";
    } catch (const ECVLSocketException& e) {
      EXPECT_NE(U8(e.GetMessage()).find(c.ErrorText), std::string::npos) << U8(e.GetMessage());
      EXPECT_EQ(U8(e.GetMessage()).rfind("Socket error: ", 0), 0u) << U8(e.GetMessage());
    }
    if (c.Backlog >= 0) {  // the whole time-out was waited (no upper bound: the machine may be slow)
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.Timeout - 50));
    }
    EXPECT_FALSE(client.GetConnected());
    EXPECT_EQ(client.GetSocketHandle(), -1);
  }
}

TEST(SocketTest, AddressesThatCannotBeUsedAreRefused) {
  TCVLClientSocketWrapper client(-1);
  EXPECT_THROW(
      {
        try {
          client.Open(u"", u"", u"", 1, 1000, false);
        } catch (const ECVLSocketException& e) {
          EXPECT_EQ(e.GetMessage(), u"No socket address specified");
          throw;
        }
      },
      ECVLSocketException);
  // A name that does not resolve never connects to the any-address (which
  // would reach this machine).
  TEchoServer server;
  const int32_t port = server.Start();
  try {
    client.Open(u"no-such-host.invalid", u"", u"", port, 1000, false);
    ADD_FAILURE() << "connected";
  } catch (const ECVLSocketException& e) {
    EXPECT_NE(U8(e.GetMessage()).find("on API 'getaddrinfo'"), std::string::npos) << U8(e.GetMessage());
  }
  EXPECT_FALSE(client.GetConnected());
  EXPECT_EQ(server.Created.load(), 0);
  EXPECT_EQ(client.GetSocketHandle(), -1);
}

TEST(SocketTest, APeerThatClosesMidMessageEndsTheReceiveWithoutAnError) {
  TEchoServer server;
  server.Script = [](TCVLServerClientSocketWrapper& socket) { SendAll(socket, "half of a"); };
  const int32_t port = server.Start();
  TCVLClientSocketWrapper client(-1);
  client.Open(u"", u"127.0.0.1", u"", port, 5000, false);
  EXPECT_EQ(ReceiveUpTo(client, 100), "half of a");
  // After the end every receive answers 0 bytes, still without an error.
  TCVLMemoryStream in(-1);
  EXPECT_TRUE(client.WaitForData(1000));
  EXPECT_EQ(client.ReceiveStream(in, 10), 0);
  EXPECT_EQ(in.GetPosition(), 0);
  EXPECT_TRUE(client.GetConnected());
}

// The error hook sees a failed transfer first; it may suppress the error,
// and the socket is disconnected either way. A send to a reset connection
// raises no process signal.
TEST(SocketTest, TheErrorHookMaySuppressATransferFailure) {
  struct TCase {
    bool Suppress;
    bool Send;
  };
  const TCase cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Send ? "send" : "receive") + (c.Suppress ? ", suppressed" : ""));
    TRawSocket listener(1);
    TCVLClientSocketWrapper client(-1);
    std::vector<std::pair<TCVLSocketError, int32_t>> seen;
    client.SetOnErrorEvent([&](TCVLBaseObject*, TCVLSocketWrapper*, TCVLSocketError type, int32_t& code) {
      seen.emplace_back(type, code);
      if (c.Suppress) code = 0;
    });
    client.Open(u"", u"127.0.0.1", u"", listener.Port, 5000, false);
    // The peer resets the connection: a zero linger time makes its close
    // send a reset.
    const int peer = ::accept(listener.Fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    ::close(peer);
    ASSERT_TRUE(Eventually([&] {
      pollfd entry{client.GetSocketHandle(), 0, 0};
      return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
    }));
    TCVLMemoryStream stream(-1);
    Put(stream, std::string(1000, 'x'));
    int32_t moved = -1;
    bool raised = false;
    try {
      moved = c.Send ? client.SendStream(stream, 1000) : client.ReceiveStream(stream, 1000);
    } catch (const ECVLSocketException& e) {
      raised = true;
      EXPECT_NE(U8(e.GetMessage()).find(c.Send ? "on API 'send'" : "on API 'recv'"), std::string::npos)
          << U8(e.GetMessage());
    }
    EXPECT_EQ(raised, !c.Suppress);
    if (c.Suppress) {
      EXPECT_EQ(moved, 0);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.Send ? TCVLSocketError::eeSend : TCVLSocketError::eeReceive);
    EXPECT_TRUE(seen[0].second == ECONNRESET || seen[0].second == EPIPE) << seen[0].second;
    EXPECT_EQ(client.GetLastErrorCode(), seen[0].second);
    EXPECT_FALSE(client.GetConnected());
    EXPECT_EQ(client.GetSocketHandle(), -1);
  }
}

// Many clients at once through the server socket's pool (ten idle threads
// kept): every connection is echoed, the threads beyond the ten free
// themselves when their connections end, and the next connection reuses an
// idle thread instead of making one.
TEST(SocketTest, ManyClientsThroughThePool) {
  constexpr int kClients = 24;
  TCVLServerSocket serverSocket;
  TCVLServerSocketWrapper& server = serverSocket.GetServerSocketWrapper();
  EXPECT_EQ(serverSocket.GetThreadCacheSize(), 10);
  std::atomic<int32_t> made{0};
  std::atomic<int32_t> ended{0};
  server.SetOnGetThread([&](TCVLBaseObject*, TCVLServerClientThread*& thread) {
    ++made;
    thread = new TEchoThread(&server);
  });
  server.SetOnThreadEnd([&](TCVLBaseObject*, TCVLServerClientThread*) { ++ended; });
  serverSocket.SetAddress(u"127.0.0.1");
  serverSocket.Open(true);
  EXPECT_TRUE(serverSocket.GetOpened());
  const int32_t port = server.GetLocalPort();
  EXPECT_THROW(serverSocket.SetPort(port + 1), ECVLSocketException);

  std::vector<std::unique_ptr<TCVLClientSocket>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TCVLClientSocket>());
    clients.back()->SetAddress(u"127.0.0.1");
    clients.back()->SetPort(port);
    clients.back()->Open(true);
  }
  std::vector<std::thread> talkers;
  std::atomic<int32_t> echoed{0};
  for (int i = 0; i < kClients; ++i)
    talkers.emplace_back([&, i] {
      const std::string message = "client " + std::to_string(i);
      TCVLClientSocketWrapper& socket = clients[static_cast<size_t>(i)]->GetClientSocketWrapper();
      SendAll(socket, message);
      if (ReceiveUpTo(socket, static_cast<int32_t>(message.size())) == message) ++echoed;
    });
  for (std::thread& t : talkers) t.join();
  EXPECT_EQ(echoed.load(), kClients);
  EXPECT_TRUE(Eventually([&] { return server.GetActiveThreads() == kClients; }));
  EXPECT_EQ(made.load(), kClients);
  EXPECT_EQ(server.GetActiveConnections(), kClients);

  for (auto& client : clients) client->Close();
  EXPECT_TRUE(Eventually([&] { return server.GetActiveThreads() == 0 && ended.load() == kClients - 10; }));
  EXPECT_EQ(server.GetIdleThreads(), 10);
  EXPECT_EQ(server.GetActiveConnections(), 0);

  TCVLClientSocket again;
  again.SetAddress(u"127.0.0.1");
  again.SetPort(port);
  again.Open(false);
  SendAll(again.GetClientSocketWrapper(), "again");
  EXPECT_EQ(ReceiveUpTo(again.GetClientSocketWrapper(), 5), "again");
  EXPECT_EQ(made.load(), kClients);
  EXPECT_EQ(server.GetIdleThreads(), 9);
}

// Stopping the server ends its threads although their clients stay
// connected and silent, and the clients then see the end of the
// connection.
TEST(SocketTest, StoppingAServerEndsConnectionsThatWaitForData) {
  TEchoServer server;
  std::atomic<int32_t> started{0};
  std::atomic<int32_t> ended{0};
  server.SetOnThreadStart([&](TCVLBaseObject*, TCVLServerClientThread*) { ++started; });
  server.SetOnThreadEnd([&](TCVLBaseObject*, TCVLServerClientThread*) { ++ended; });
  const int32_t port = server.Start();
  std::vector<std::unique_ptr<TCVLClientSocketWrapper>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<TCVLClientSocketWrapper>(-1));
    clients.back()->Open(u"", u"127.0.0.1", u"", port, 5000, false);
  }
  ASSERT_TRUE(Eventually([&] { return server.GetActiveThreads() == 3; }));
  server.Disconnect();
  EXPECT_FALSE(server.GetConnected());
  EXPECT_EQ(server.GetActiveThreads(), 0);
  EXPECT_EQ(server.GetIdleThreads(), 0);
  EXPECT_EQ(ended.load(), started.load());  // a thread stopped before it ran starts and ends nothing
  EXPECT_EQ(server.GetActiveConnections(), 0);
  for (auto& client : clients) EXPECT_EQ(ReceiveUpTo(*client, 1), "");
  // The port can be listened on again at once.
  TEchoServer second;
  second.Listen(u"", u"127.0.0.1", u"", port, false);
  EXPECT_EQ(second.GetLocalPort(), port);
}

TEST(SocketTest, SettingsOfAnOpenSocketObjectMayOnlyKeepTheirValue) {
  TEchoServer server;
  const int32_t port = server.Start();
  TCVLClientSocket client;
  int32_t connects = 0;
  client.SetOnConnect([&](TCVLBaseObject*, TCVLSocketWrapper*) { ++connects; });
  client.SetAddress(u"127.0.0.1");
  client.SetPort(port);
  client.Open(false);
  client.Open(false);  // already open: nothing
  EXPECT_TRUE(client.GetOpened());
  EXPECT_EQ(connects, 1);
  EXPECT_NO_THROW(client.SetPort(port));
  EXPECT_NO_THROW(client.SetAddress(u"127.0.0.1"));
  const std::function<void()> changes[] = {
      [&] { client.SetPort(port + 1); },     [&] { client.SetAddress(u"127.0.0.2"); },
      [&] { client.SetHost(u"localhost"); }, [&] { client.SetService(u"http"); },
      [&] { client.SetConnectTimeout(1); },
  };
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "changed while open";
    } catch (const ECVLSocketException& e) {
      EXPECT_EQ(e.GetMessage(), u"Cannot perform this operation when the socket is open");
    }
  }
  client.Close();
  EXPECT_FALSE(client.GetOpened());
  EXPECT_NO_THROW(client.SetPort(port + 1));
}

}  // namespace
}  // namespace cvl
