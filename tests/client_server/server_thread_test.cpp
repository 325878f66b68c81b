// The server thread over loopback connections: a ping is never answered and
// every other request exactly once; a handle that names nothing in the
// session is answered 1103 and the connection goes on; a handler's failure
// becomes the error reply; a frame that is foreign, too large for the
// connection's state or not a frame at all closes the connection; a client
// that falls silent for the server's time-out loses its connection, one
// that pings keeps it.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlserver.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "server_harness.h"
#include "storage/cvlenginesettings.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::TTestClient;
using test::TTestReply;
using test::TTestServer;
using test::U8;

constexpr char16_t kInvalid[] = u"An invalid or unknown request was sent to the server";

// Test request codes: echo the body; raise an engine error; raise another
// error; take the limits of a logged-in session.
constexpr int32_t kEcho = 60001;
constexpr int32_t kEngineError = 60002;
constexpr int32_t kOtherError = 60003;
constexpr int32_t kLoggedIn = 60004;

// The handlers of the test codes, and requests that name an object by
// handle through each lookup of the thread.
bool TestHandler(TCVLServerThread& Thread, TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  switch (in.GetCode()) {
    case kEcho: {
      const std::string body(reinterpret_cast<const char*>(in.GetMemory()) + kCommsHeaderSize,
                             static_cast<size_t>(in.GetBodySize()));
      Request.StartWriting(kServerSuccessCode);
      Request.GetWriteStream().Write(body.data(), static_cast<int32_t>(body.size()));
      return true;
    }
    case kEngineError:
      throw ECVLException(1011, u"The value is not a scalar", 3, 4);
    case kOtherError:
      throw std::runtime_error("out of order");
    case kLoggedIn:
      Thread.ApplyFrameLimits(true);
      return true;
    case 300:
    case 374:
    case 10000:
      Request.StartWriting(kServerSuccessCode);
      return true;
    case 34:
      if (Thread.FindDatabaseManager(Request, Session, in.ReadInteger())) Request.StartWriting(0);
      return true;
    case 39:
      if (Thread.FindStoreManager(Request, Session, in.ReadInteger())) Request.StartWriting(0);
      return true;
    case 184:
      if (Thread.FindCursor(Request, Session, in.ReadInteger())) Request.StartWriting(0);
      return true;
    case 252:
      if (Thread.FindStatementManager(Request, Session, in.ReadInteger())) Request.StartWriting(0);
      return true;
    case 262:
      if (Thread.FindProcedureManager(Request, Session, in.ReadInteger())) Request.StartWriting(0);
      return true;
    case 362:
      if (Thread.FindScriptManager(Request, Session, in.ReadInteger())) Request.StartWriting(0);
      return true;
    default:
      return false;
  }
}

// A server with the test handlers and a client connected to its session.
struct TServed {
  TTestServer Server;
  TServed() { Server.SetHandler(TestHandler); }
  std::unique_ptr<TTestClient> Connect() {
    auto client = std::make_unique<TTestClient>(Server.GetPort());
    client->Send(kServerConnectCode);
    const TTestReply reply = client->Receive();
    EXPECT_EQ(reply.Code, 0);
    return client;
  }
};

void ExpectInvalid(TTestClient& Client, const TTestReply& Reply, const std::string& What) {
  EXPECT_EQ(Reply.Code, kInvalidRequestError) << What;
  EXPECT_EQ(Client.Message(Reply), kInvalid) << What;
}

// The client stops sending; the server ends the connection and nothing but
// the replies already read came.
void ExpectNothingMore(TTestClient& Client) {
  Client.ShutdownSending();
  bool closed = false;
  EXPECT_EQ(Client.ReadToEnd(closed), "");
  EXPECT_TRUE(closed);
}

TEST(ServerThreadTest, APingIsNeverAnsweredAndEveryOtherRequestExactlyOnce) {
  TServed served;
  TTestClient client(served.Server.GetPort());
  // Without a session only connect, reconnect and ping are served.
  client.SendHandle(184, 1);
  ExpectInvalid(client, client.Receive(), "no session yet");
  client.Send(kEcho, "before");
  ExpectInvalid(client, client.Receive(), "no session yet");
  client.Send(kServerPingCode);
  client.Send(kServerConnectCode);
  EXPECT_EQ(client.Receive().Code, 0);
  client.Send(kServerPingCode);
  client.Send(kEcho, "first");
  client.Send(kServerPingCode);
  client.Send(kServerPingCode);
  client.Send(4242);  // no handler
  client.Send(kEcho, "second");
  client.Send(kServerPingCode);
  TTestReply reply = client.Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Body, "first");
  ExpectInvalid(client, client.Receive(), "unknown code");
  reply = client.Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Body, "second");
  ExpectNothingMore(client);
  EXPECT_TRUE(client.GetErrors().empty());
  // The session was locked for each of its requests and let go again; the
  // connection's end left it behind, detached.
  EXPECT_EQ(served.Server.GetSession().Locks.load(), 3);
  EXPECT_EQ(served.Server.GetSession().Unlocks.load(), 3);
  EXPECT_TRUE(test::Eventually([&] { return served.Server.GetDisconnected().size() == 1; }));
  EXPECT_EQ(served.Server.GetDisconnected(), std::vector<int32_t>{TTestServer::kSessionHandle});
}

TEST(ServerThreadTest, AHandleThatNamesNothingIs1103AndTheConnectionStaysUsable) {
  TServed served;
  std::unique_ptr<TTestClient> client = served.Connect();
  const struct {
    int32_t Code;
    const char* Kind;
  } cases[] = {{184, "cursor"},    {34, "database"},   {39, "store"},
               {252, "statement"}, {262, "procedure"}, {362, "script"}};
  for (const auto& c : cases) {
    client->SendHandle(c.Code, 12345);
    ExpectInvalid(*client, client->Receive(), c.Kind);
    client->Send(kEcho, c.Kind);
    EXPECT_EQ(client->Receive().Body, c.Kind);
  }
  EXPECT_TRUE(served.Server.GetErrors().empty());
}

TEST(ServerThreadTest, AHandlersFailureBecomesTheErrorReply) {
  TServed served;
  std::unique_ptr<TTestClient> client = served.Connect();
  client->Send(kEngineError);
  TTestReply reply = client->Receive();
  EXPECT_EQ(reply.Code, 1011);
  EXPECT_EQ(client->Message(reply), u"The value is not a scalar");
  client->Send(kOtherError);
  reply = client->Receive();
  EXPECT_EQ(reply.Code, kServerGeneralErrorCode);
  EXPECT_EQ(client->Message(reply), u"out of order");
  client->Send(kEcho, "still here");
  EXPECT_EQ(client->Receive().Body, "still here");
  EXPECT_EQ(served.Server.GetSession().Locks.load(), served.Server.GetSession().Unlocks.load());
}

// While a callback waits for its answer, the client may send only server
// information, script debugger and user requests; they run under the lock
// that the interrupted request holds.
TEST(ServerThreadTest, InACallbackOnlyTheAllowedCodesAreServedWithoutLockingAgain) {
  TServed served;
  test::TServerTestThread thread(served.Server, &served.Server.GetSocketWrapper());
  thread.SetSessionHandle(TTestServer::kSessionHandle);
  thread.SetSessionLoggedIn(true);
  TCVLCommsManager& comms = thread.GetCommsManager();
  const struct {
    int32_t Code;
    int32_t InCallback;  // the reply code
    int32_t Otherwise;
  } cases[] = {{kServerConnectCode, kInvalidRequestError, 0},
               // Outside a callback the reconnect names no session of this server.
               {kServerReconnectCode, kInvalidRequestError, kErrorSessionNotPresent},
               {300, 0, 0},
               {374, 0, 0},
               {10000, 0, 0},
               {kEcho, kInvalidRequestError, 0},
               {4242, kInvalidRequestError, kInvalidRequestError}};
  for (const auto& c : cases) {
    for (const bool inCallback : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Code) + (inCallback ? " in a callback" : ""));
      TCVLCommsRequest* request = comms.GetNewRequest();
      request->StartWriting(c.Code);
      request->FinishWriting();
      request->GetReadStream().Assign(request->GetWriteStream());
      request->StartReading();
      const int32_t locks = served.Server.GetSession().Locks.load();
      thread.HandleReceive(*request, inCallback);
      EXPECT_EQ(request->GetState(), TCVLCommsManagerState::cmWriting);
      EXPECT_EQ(request->GetWriteStream().GetCode(), inCallback ? c.InCallback : c.Otherwise);
      const bool locked = !inCallback && c.Code != kServerConnectCode && c.Code != kServerReconnectCode;
      EXPECT_EQ(served.Server.GetSession().Locks.load() - locks, locked ? 1 : 0);
      comms.PutRequest(request);
    }
  }
  EXPECT_EQ(served.Server.GetSession().Locks.load(), served.Server.GetSession().Unlocks.load());
}

// A frame header of the given sizes under a signature.
std::string Header(int32_t Aligned, int32_t Unaligned, const TCVLDigest& Signature) {
  std::string header(kCommsHeaderSize, '\0');
  Signature.Write(header.data());
  StoreLE<int32_t>(header.data() + 16, Aligned);
  StoreLE<int32_t>(header.data() + 20, Unaligned);
  StoreLE<int32_t>(header.data() + 28, kEcho);
  return header;
}

// What the server refuses closes the connection without a reply; its error
// names the fault. Before the login a frame may carry at most 64 KiB, a
// body inflate to at most 64 KiB; after it, the general limits hold.
TEST(ServerThreadTest, RefusedFramesCloseTheConnection) {
  TCVLEngineManagerSettings foreign(nullptr);
  foreign.SetSignature(u"somebody else");
  TCVLEngineManagerSettings own(nullptr);
  const TCVLDigest& signature = own.GetSignatureDigest();
  const std::string compressible(100 * 1024, 'z');
  const struct {
    const char* Name;
    bool LoggedIn;
    std::string Raw;   // sent as it is, when not empty
    std::string Body;  // else a request with this body, compressed
    std::u16string Error;
  } cases[] = {
      {"foreign signature", false, Header(40, 33, foreign.GetSignatureDigest()), "",
       u"The stream signature received is invalid"},
      {"AlignedSize 16", false, Header(16, 16, signature), "", u"The stream size received is invalid"},
      {"a frame past 64 KiB before the login", false, Header(64 * 1024 + 8, 64 * 1024 + 8, signature), "",
       u"The stream size received is invalid"},
      {"a frame past the general limit", true, Header(64 * 1024 * 1024 + 8, 64 * 1024 * 1024 + 1, signature),
       "", u"The stream size received is invalid"},
      {"a body that inflates past 64 KiB before the login", false, "", compressible, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TServed served;
    std::unique_ptr<TTestClient> client = served.Connect();
    if (c.LoggedIn) {
      client->Send(kLoggedIn);
      EXPECT_EQ(client->Receive().Code, 0);
    }
    if (!c.Raw.empty())
      client->SendRaw(c.Raw);
    else
      client->Send(kEcho, c.Body, 6);
    bool closed = false;
    EXPECT_EQ(client->ReadToEnd(closed), "");
    EXPECT_TRUE(closed);
    if (!c.Error.empty()) {
      const std::vector<std::u16string> errors = served.Server.GetErrors();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], c.Error);
    }
    EXPECT_TRUE(test::Eventually([&] { return served.Server.GetDisconnected().size() == 1; }));
    EXPECT_EQ(served.Server.GetDisconnected(), std::vector<int32_t>{TTestServer::kSessionHandle});
  }
}

TEST(ServerThreadTest, ALoggedInSessionMaySendLargeFrames) {
  TServed served;
  std::unique_ptr<TTestClient> client = served.Connect();
  client->Send(kLoggedIn);
  EXPECT_EQ(client->Receive().Code, 0);
  std::string body(300 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  client->Send(kEcho, body);
  const TTestReply reply = client->Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Body, body);
  const std::string compressible(300 * 1024, 'z');
  client->Send(kEcho, compressible, 6);
  EXPECT_EQ(client->Receive().Body, compressible);
}

// The server waits 2 seconds for a request. Bounds: the silent client is
// closed no sooner than that wait (the server may be slower on a loaded
// machine; the client waits up to a minute), and a ping every 100 ms keeps
// the other connection for more than two such waits.
TEST(ServerThreadTest, ASilentClientIsDisconnectedAndAPingingOneIsNot) {
  TTestServer server(2);
  server.SetHandler(TestHandler);
  TTestClient silent(server.GetPort());
  TTestClient pinging(server.GetPort());
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  std::string left;
  std::chrono::steady_clock::duration silentFor{};
  std::thread watch([&] {
    left = silent.ReadToEnd(closed);
    silentFor = std::chrono::steady_clock::now() - start;
  });
  pinging.Send(kServerConnectCode);
  EXPECT_EQ(pinging.Receive().Code, 0);
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5000)) {
    pinging.Send(kServerPingCode);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  watch.join();
  EXPECT_EQ(left, "");
  EXPECT_TRUE(closed);
  EXPECT_GE(silentFor, std::chrono::milliseconds(1900));
  pinging.Send(kEcho, "awake");
  const TTestReply reply = pinging.Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Body, "awake");
  EXPECT_TRUE(server.GetErrors().empty());
}

}  // namespace
}  // namespace cvl
