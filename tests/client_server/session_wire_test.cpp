// The server thread's session requests as a client sends them byte by byte:
// the connect body by client version and the reply's unique identifier; the
// reconnect's identity check; the refusals of an unencrypted client and of a
// blocked address; the login's field limits, its failures and the login
// gate; the count of wrong passwords given to an engine session's login
// callback; a client request during a callback wait.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver.h"
#include "foundation/cvlnumtext.h"
#include "local/local_support.h"
#include "server_engine_support.h"
#include "server_harness.h"
#include "session_harness.h"
#include "storage/cvlenginesettings.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::TSessionTestServer;
using test::TTestClient;
using test::TTestReply;

const int32_t kCharset = TCVLEngineManagerSettings(nullptr).GetCharacterSet();

std::string Body(const std::function<void(TCVLMemoryStream&)>& Write) {
  TCVLMemoryStream stream(kCharset);
  Write(stream);
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

// A reply's body to read from.
struct TReader {
  TCVLMemoryStream Stream{kCharset};
  explicit TReader(const TTestReply& Reply) {
    Stream.Write(Reply.Body.data(), static_cast<int32_t>(Reply.Body.size()));
    Stream.SetPosition(0);
  }
  std::u16string String() {
    std::u16string value;
    Stream.ReadString(value, false, 0);
    return value;
  }
  bool AtEnd() const { return Stream.GetPosition() == Stream.GetSize(); }
};

constexpr int32_t kThreadID = 77;

std::string ConnectBody(Currency Version, bool Encrypted = false) {
  return Body([&](TCVLMemoryStream& s) {
    s.WriteCurrency(Version);
    s.WriteInteger(11);
    s.WriteString(u"CVLFWKCS", 0, false, 0);
    s.WriteBoolean(Encrypted);
    s.WriteString(u"Host:1", 0, false, 0);
    s.WriteString(u"Wire", 0, false, 0);
    s.WriteString(u"Wire session", 0, false, 0);
    s.WriteInteger(kThreadID);
    s.WriteBoolean(true);   // keep tables open
    s.WriteByte(1);         // optimistic
    s.WriteInteger(5);      // retries
    s.WriteInteger(250);    // wait
    s.WriteBoolean(true);   // detect row changes
    s.WriteBoolean(true);   // flush writes
    s.WriteLongWord(1500);  // progress interval
    if (Version >= kVersionODBC) s.WriteInteger(2);
    if (Version >= kVersionReservedFlag) s.WriteBoolean(false);
    if (Version >= kVersionCacheSizes) {
      s.WriteInteger(64);
      s.WriteInteger(32);
    }
  });
}

std::string ReconnectBody(int32_t Handle, const std::u16string& UniqueID, int32_t ThreadID = kThreadID) {
  return Body([&](TCVLMemoryStream& s) {
    s.WriteCurrency(kEngineVersion);
    s.WriteInteger(11);
    s.WriteString(u"CVLFWKCS", 0, false, 0);
    s.WriteBoolean(false);
    s.WriteString(u"Host:1", 0, false, 0);
    s.WriteString(u"Wire", 0, false, 0);
    s.WriteInteger(ThreadID);
    s.WriteInteger(Handle);
    s.WriteString(UniqueID, 0, false, 0);
  });
}

std::string LoginBody(const std::u16string& User, const std::u16string& Password) {
  return Body([&](TCVLMemoryStream& s) {
    s.WriteString(User, 0, false, 0);
    s.WriteString(Password, 0, false, 0);
  });
}

// Connects; the handle and unique identifier of the reply.
std::pair<int32_t, std::u16string> Connect(TTestClient& Client) {
  Client.Send(kRequestConnect, ConnectBody(kEngineVersion));
  const TTestReply reply = Client.Receive();
  EXPECT_EQ(reply.Code, 0);
  TReader in(reply);
  in.Stream.ReadCurrency();
  in.Stream.ReadInteger();
  in.String();
  const int32_t handle = in.Stream.ReadInteger();
  return {handle, in.String()};
}

void ExpectClosed(TTestClient& Client, const std::string& What) {
  bool closed = false;
  EXPECT_EQ(Client.ReadToEnd(closed), "") << What;
  EXPECT_TRUE(closed) << What;
}

TEST(SessionWireTest, TheConnectReplyCarriesTheUniqueIDOnlyToClientsThatReadIt) {
  const struct {
    int32_t Version;
    bool UniqueID;
    int32_t ODBCVersion, StatementCache;  // what the session took
  } cases[] = {{23100, true, 2, 64}, {21600, true, 2, 0}, {21500, false, 2, 0}, {20000, false, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TSessionTestServer server;
    TTestClient client(server.GetPort());
    client.Send(kRequestConnect, ConnectBody(Currency::FromRaw(c.Version)));
    const TTestReply reply = client.Receive();
    ASSERT_EQ(reply.Code, 0);
    TReader in(reply);
    EXPECT_EQ(in.Stream.ReadCurrency(), kEngineVersion);
    EXPECT_EQ(in.Stream.ReadInteger(), 11);
    EXPECT_EQ(in.String(), u"CVLFWKCS");
    const int32_t handle = in.Stream.ReadInteger();
    test::TTestServerSession& session = server.GetSession(handle);
    // The server thread owns the session: read it under its lock.
    ASSERT_TRUE(session.TryLock(5000));
    if (c.UniqueID) {
      EXPECT_EQ(in.String(), session.GetUniqueID());
    }
    EXPECT_TRUE(in.AtEnd());
    const TSessionTestServer::TClient who = server.LastClient();
    EXPECT_EQ(who.Version, Currency::FromRaw(c.Version));
    EXPECT_EQ(who.Build, 11);
    EXPECT_EQ(who.Type, u"CVLFWKCS");
    EXPECT_EQ(who.ProcessName, u"Host:1");
    EXPECT_EQ(who.Name, u"Wire");
    EXPECT_EQ(who.Description, u"Wire session");
    EXPECT_EQ(who.ThreadID, kThreadID);
    EXPECT_TRUE(session.GetKeepTablesOpen());
    EXPECT_EQ(session.GetRowLockProtocol(), TCVLRowLockProtocol::rpOptimistic);
    EXPECT_EQ(session.GetRowLockRetries(), 5);
    EXPECT_EQ(session.GetRowLockWait(), 250);
    EXPECT_TRUE(session.GetDetectRowChanges());
    EXPECT_TRUE(session.GetFlushWrites());
    EXPECT_EQ(session.GetProgressInterval(), 1500u);
    EXPECT_EQ(session.GetODBCVersion(), c.ODBCVersion);
    if (c.StatementCache != 0) {
      EXPECT_EQ(session.GetStatementCacheSize(), c.StatementCache);
    }
    session.Unlock();
  }
}

// A connection that connects again detaches its first session (which, not
// logged in, goes) instead of leaving it behind for good.
TEST(SessionWireTest, ASecondConnectLeavesNoSessionBehind) {
  TSessionTestServer server;
  TTestClient client(server.GetPort());
  Connect(client);
  const int32_t second = Connect(client).first;
  EXPECT_EQ(server.SessionCount(), 1u);
  EXPECT_NE(server.FindSession(second), nullptr);
}

TEST(SessionWireTest, AReconnectMustNameTheSessionsUniqueIDAndIdentity) {
  TSessionTestServer server;
  int32_t handle = 0;
  std::u16string id;
  {
    TTestClient first(server.GetPort());
    std::tie(handle, id) = Connect(first);
    first.Send(kRequestLogin, LoginBody(u"Admin", u"secret"));
    ASSERT_EQ(first.Receive().Code, 0);
  }
  ASSERT_TRUE(test::Eventually([&] { return !server.GetSession(handle).Attached; }));
  const std::u16string lost =
      FormatString(u"The session ID %s is no longer present on the server", {IntToString(handle)});
  const struct {
    const char* Name;
    std::string Body;
  } refused[] = {{"no unique id", ReconnectBody(handle, u"")},
                 {"another unique id", ReconnectBody(handle, u"{00000000-0000-0000-0000-000000000000}")},
                 {"another thread", ReconnectBody(handle, id, kThreadID + 1)},
                 {"another handle", ReconnectBody(handle + 1, id)}};
  for (const auto& c : refused) {
    TTestClient client(server.GetPort());
    client.Send(kRequestReconnect, c.Body);
    const TTestReply reply = client.Receive();
    EXPECT_EQ(reply.Code, kErrorSessionNotPresent) << c.Name;
    EXPECT_EQ(
        client.Message(reply),
        c.Name == std::string("another handle")
            ? FormatString(u"The session ID %s is no longer present on the server", {IntToString(handle + 1)})
            : lost)
        << c.Name;
    ExpectClosed(client, c.Name);
  }
  const std::vector<test::TServerLogEvent> events = server.LogEvents();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].Category, kServerLogError);
  EXPECT_EQ(events[0].FunctionCode, kRequestReconnect);
  EXPECT_EQ(events[0].ErrorCode, kErrorSessionNotPresent);
  EXPECT_EQ(events[0].Message, lost + u" (Session Data: Wire/Host:1)");
  // The session's own client takes it up, logged in as it was.
  TTestClient client(server.GetPort());
  client.Send(kRequestReconnect, ReconnectBody(handle, id));
  EXPECT_EQ(client.Receive().Code, 0);
  client.Send(kRequestRowLockParams, Body([](TCVLMemoryStream& s) {
                s.WriteByte(0);
                s.WriteInteger(9);
                s.WriteInteger(30);
                s.WriteBoolean(false);
              }));
  EXPECT_EQ(client.Receive().Code, 0);
  EXPECT_EQ(server.GetSession(handle).GetRowLockRetries(), 9);
  EXPECT_TRUE(server.GetSession(handle).Attached);
}

TEST(SessionWireTest, RefusedConnectionsAreLoggedAnsweredAndClosed) {
  const struct {
    const char* Name;
    bool EncryptedOnly;
    std::u16string Blocked;
    int32_t Request;
    int32_t Code;
    std::u16string Message;
  } cases[] = {
      {"plain client, connect", true, u"", kRequestConnect, kErrorEncryptedRequired,
       u"An encrypted connection is required"},
      {"plain client, reconnect", true, u"", kRequestReconnect, kErrorEncryptedRequired,
       u"An encrypted connection is required"},
      {"blocked address, connect", false, u"127.0.0.*", kRequestConnect, kErrorAddressBlocked,
       u"The IP address 127.0.0.1 is blocked"},
      {"blocked address, reconnect", false, u"127.0.0.*", kRequestReconnect, kErrorAddressBlocked,
       u"The IP address 127.0.0.1 is blocked"},
  };
  for (const auto& c : cases) {
    TSessionTestServer server;
    server.EncryptedOnly = c.EncryptedOnly;
    if (!c.Blocked.empty()) server.SetBlockedAddresses({u"10.*", c.Blocked});
    TTestClient client(server.GetPort());
    client.Send(c.Request,
                c.Request == kRequestConnect ? ConnectBody(kEngineVersion) : ReconnectBody(1, u"{x}"));
    const TTestReply reply = client.Receive();
    EXPECT_EQ(reply.Code, c.Code) << c.Name;
    EXPECT_EQ(client.Message(reply), c.Message) << c.Name;
    ExpectClosed(client, c.Name);
    const std::vector<test::TServerLogEvent> events = server.LogEvents();
    ASSERT_EQ(events.size(), 1u) << c.Name;
    EXPECT_EQ(events[0].Category, kServerLogError) << c.Name;
    EXPECT_EQ(events[0].FunctionCode, c.Request) << c.Name;
    EXPECT_EQ(events[0].ErrorCode, c.Code) << c.Name;
    EXPECT_EQ(events[0].Message, c.Message) << c.Name;
    EXPECT_EQ(server.SessionCount(), 0u) << c.Name;
  }
}

// Before a login only the login, logout and server information are served;
// a login field over 40 characters (or with a negative length) is not
// allowed; each failure waits a little, is logged without the password,
// and the third closes the connection.
TEST(SessionWireTest, LoginFieldsFailuresAndTheLoginGate) {
  TSessionTestServer server;
  server.Tracing = true;
  const std::u16string fortyOne(41, u'a');
  TTestClient client(server.GetPort());
  Connect(client);
  client.Send(kRequestRowLockParams, Body([](TCVLMemoryStream& s) {
                s.WriteByte(0);
                s.WriteInteger(1);
                s.WriteInteger(1);
                s.WriteBoolean(false);
              }));
  TTestReply reply = client.Receive();
  EXPECT_EQ(reply.Code, kErrorLoginFailed);
  EXPECT_EQ(client.Message(reply), u"Login failed (A login is required before this request)");
  client.Send(kRequestServerName);
  reply = client.Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(TReader(reply).String(), u"CVLSrvr");

  const struct {
    const char* Name;
    std::string Body;
    std::u16string Message;
  } failures[] = {
      {"41-character user name", LoginBody(fortyOne, u"secret"), u"Login failed (Login not allowed)"},
      {"negative password length", Body([](TCVLMemoryStream& s) {
         s.WriteString(u"Admin", 0, false, 0);
         s.WriteInteger(-1);
       }),
       u"Login failed (Login not allowed)"},
      {"wrong password", LoginBody(u"Admin", u"wrong-pass"),
       u"Login failed (The user name or password is incorrect)"},
  };
  for (const auto& c : failures) {
    const auto start = std::chrono::steady_clock::now();
    client.Send(kRequestLogin, c.Body);
    reply = client.Receive();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFailedLoginDelay))
        << c.Name;
    EXPECT_EQ(reply.Code, kErrorLoginFailed) << c.Name;
    EXPECT_EQ(client.Message(reply), c.Message) << c.Name;
  }
  ExpectClosed(client, "third failure");
  // The login event saw only the readable request.
  const std::vector<test::TServerLoginEvent> logins = server.LoginEvents();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].UserName, u"Admin");
  EXPECT_EQ(logins[0].Password, u"wrong-pass");
  EXPECT_EQ(logins[0].ProcessName, u"Host:1");
  EXPECT_EQ(logins[0].ThreadID, kThreadID);
  EXPECT_EQ(logins[0].Version, kEngineVersion);
  EXPECT_EQ(logins[0].Build, 11);
  int32_t loginFailures = 0;
  for (const test::TServerLogEvent& e : server.LogEvents()) {
    EXPECT_EQ(e.Message.find(u"wrong-pass"), std::u16string::npos) << test::U8(e.Message);
    if (e.FunctionCode == kRequestLogin && e.Category == kServerLogError) ++loginFailures;
  }
  EXPECT_EQ(loginFailures, 3);
  for (const auto& [code, info] : server.Traces())
    EXPECT_EQ(info.find(u"wrong-pass"), std::u16string::npos) << code << " " << test::U8(info);

  // A new connection logs in and is then served.
  TTestClient second(server.GetPort());
  Connect(second);
  second.Send(kRequestLogin, LoginBody(u"Admin", u"secret"));
  EXPECT_EQ(second.Receive().Code, 0);
  second.Send(kRequestRowLockParams, Body([](TCVLMemoryStream& s) {
                s.WriteByte(1);
                s.WriteInteger(2);
                s.WriteInteger(3);
                s.WriteBoolean(true);
              }));
  EXPECT_EQ(second.Receive().Code, 0);
}

// The engine's own sessions ask the login callback again after a wrong
// password. Every wrong password on a connection counts, whether the login
// request or an answer to the callback gave it: the third ends the
// connection, even when the client would answer the next callback with the
// right password.
TEST(SessionWireTest, EveryWrongPasswordAnsweredToTheLoginCallbackCounts) {
  struct TCase {
    const char* Name;
    // Per login request: its password, then the answers to the callback
    // (an empty one declines); the right password last, never reached.
    std::vector<std::vector<std::u16string>> Requests;
    int32_t Callbacks;  // the callbacks the server sends in all
  };
  const std::u16string right = test::kAdminPassword;
  const TCase cases[] = {
      {"one request", {{u"bad-1", u"bad-2", u"bad-3", right}}, 2},
      {"a declined callback, then a second request", {{u"bad-1", u"bad-2", u""}, {u"bad-3", right}}, 2},
      {"one wrong password per request", {{u"bad-1", u""}, {u"bad-2", u""}, {u"bad-3", right}}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTestServerEngine server;
    server.Engine.Open();
    TTestClient client(server.Engine.GetListeningPort());
    Connect(client);
    int32_t callbacks = 0;
    const auto start = std::chrono::steady_clock::now();
    TTestReply reply;
    for (const std::vector<std::u16string>& passwords : c.Requests) {
      client.Send(kRequestLogin, LoginBody(test::kAdminUser, passwords[0]));
      size_t answer = 1;
      for (reply = client.Receive(); reply.Code == kCallbackLogin; reply = client.Receive()) {
        ++callbacks;
        ASSERT_LT(answer, passwords.size());
        const std::u16string password = passwords[answer++];
        client.Send(kAnswerLoginCallback, Body([&](TCVLMemoryStream& s) {
                      s.WriteBoolean(true);
                      s.WriteString(test::kAdminUser, 0, false, 0);
                      s.WriteString(password, 0, false, 0);
                      s.WriteBoolean(!password.empty());
                    }));
      }
      EXPECT_EQ(reply.Code, kErrorLoginFailed);
    }
    EXPECT_EQ(callbacks, c.Callbacks);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * std::chrono::milliseconds(kFailedLoginDelay));
    ExpectClosed(client, c.Name);
    server.Engine.Close();

    // Each wrong password has its event in the server's log, without it.
    TCVLEngineManager engine;
    engine.GetSettings().SetConfigPath(UTF8ToUTF16(server.Folder.Path()));
    engine.Open();
    test::TTestLocalSession session(engine);
    session.Open(u"Tests", u"Check", u"");
    int32_t failures = 0;
    for (const test::TLogged& event : test::ReadLog(session)) {
      EXPECT_EQ(event.Description.find(u"bad-"), std::u16string::npos) << test::U8(event.Description);
      // The server's own events (the session logs its login failures too).
      if (event.FunctionCode == kRequestLogin && event.Category == kServerLogError &&
          event.Description.find(u"(client address") != std::u16string::npos)
        ++failures;
    }
    EXPECT_EQ(failures, 3);
  }
}

// While the server waits for the answer to a callback, a connect is an
// invalid request and the connection stays; server information is served;
// the answer then lets the interrupted request finish.
TEST(SessionWireTest, AConnectDuringACallbackWaitIs1103AndTheConnectionStays) {
  constexpr int32_t kWorking = 60010;
  TSessionTestServer server;
  server.SetHandler([](TCVLServerThread& Thread, TCVLCommsRequest& Request, TCVLSessionManager&) {
    if (Request.GetReadStream().GetCode() != kWorking) return false;
    Thread.DoStatusMessage(u"working");
    Request.StartWriting(0);
    Request.GetWriteStream().WriteInteger(42);
    return true;
  });
  TTestClient client(server.GetPort());
  Connect(client);
  client.Send(kRequestLogin, LoginBody(u"Admin", u"secret"));
  ASSERT_EQ(client.Receive().Code, 0);
  client.Send(kWorking);
  TTestReply reply = client.Receive();
  ASSERT_EQ(reply.Code, kCallbackStatusMessage);
  EXPECT_EQ(TReader(reply).String(), u"working");
  client.Send(kRequestConnect, ConnectBody(kEngineVersion));
  reply = client.Receive();
  EXPECT_EQ(reply.Code, kErrorInvalidRequest);
  EXPECT_EQ(client.Message(reply), u"An invalid or unknown request was sent to the server");
  client.Send(kRequestPing);
  client.Send(kRequestServerDescription);
  reply = client.Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(TReader(reply).String(), u"Corvalith Server");
  client.Send(kAnswerCallback, Body([](TCVLMemoryStream& s) { s.WriteBoolean(true); }));
  reply = client.Receive();
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(TReader(reply).Stream.ReadInteger(), 42);
  client.Send(kRequestServerName);
  EXPECT_EQ(client.Receive().Code, 0);
  EXPECT_EQ(server.SessionCount(), 1u);
}

}  // namespace
}  // namespace cvl
