// The remote session against a server on 127.0.0.1: open, login, server
// information, row-lock parameters and logout; login failures and the login
// callback; the callbacks a request meets; server errors; the session lock's
// wait; a server restarted under a session; pinging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "server_harness.h"
#include "session_harness.h"
#include "storage/cvlenginemgr.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TSessionTestServer;

// A remote session of a client engine, pointed at Server.
struct TClient {
  TCVLEngineManager Engine;
  // Engine is declared before Session because the session keeps a pointer to it: members are built
  // in declaration order and destroyed in reverse, so the engine outlives the session.
  TCVLRemoteSessionManager Session{&Engine, false};
  // Only the port is set here. Opening is a separate step, so a test can first set handlers,
  // tracing or encryption that must be in place when the connection is made.
  explicit TClient(TSessionTestServer& Server) { Session.SetPort(Server.GetPort()); }
  void Open() { Session.Open(u"Client:9", u"Remote", u"Remote session"); }
  void OpenAndLogin() {
    Open();
    Session.Login(u"Admin", u"secret");
  }
};

TEST(RemoteSessionTest, OpensLogsInAsksTheServerAndLogsOut) {
  TSessionTestServer server;
  server.Tracing = true;
  TClient client(server);
  client.Session.SetTracing(true);
  std::vector<std::u16string> clientTraces;
  client.Session.SetOnTrace([&](TCVLCommsTrace& Trace) { clientTraces.push_back(Trace.FInfo); });
  // Both settings are made before a connection exists. The checks on the server's own session
  // object further down show that the open carries them across.
  client.Session.SetRowLockWait(321);
  client.Session.SetKeepTablesOpen(true);
  client.Open();
  EXPECT_TRUE(client.Session.GetConnected());
  EXPECT_EQ(client.Session.GetServerEngineVersion(), kEngineVersion);
  EXPECT_EQ(client.Session.GetServerEngineBuild(), 11);
  EXPECT_EQ(client.Session.GetServerEngineType(), u"CVLFWKCS");
  const int32_t handle = client.Session.GetServerHandle();
  // This is the server's own object, found by the handle the client was given, so both ends can be
  // compared directly. It is last read before Logout, after which the server's session count falls
  // to 0.
  test::TTestServerSession& session = server.GetSession(handle);
  EXPECT_EQ(client.Session.GetServerUniqueID(), session.GetUniqueID());
  EXPECT_EQ(session.GetRowLockWait(), 321);
  EXPECT_TRUE(session.GetKeepTablesOpen());
  const TSessionTestServer::TClient who = server.LastClient();
  EXPECT_EQ(who.Version, kEngineVersion);
  EXPECT_EQ(who.ProcessName, u"Client:9");
  EXPECT_EQ(who.Name, u"Remote");
  EXPECT_EQ(who.Description, u"Remote session");
  EXPECT_NE(who.ThreadID, 0);
  EXPECT_FALSE(who.Encrypted);

  client.Session.Login(u"Admin", u"secret");
  EXPECT_TRUE(client.Session.GetLoggedIn());
  EXPECT_EQ(client.Session.GetCurrentUserName(), u"Admin");
  EXPECT_TRUE(session.LoggedIn);
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");
  EXPECT_EQ(client.Session.GetRemoteServerDescription(), u"Corvalith Server");
  // Both ends share this machine's clock: a minute covers a loaded machine.
  const double oneMinute = 1.0 / 1440;
  // The date-times count in days, so 1.0 / 1440, about 0.00069, is one minute. The local time is
  // checked here and UTC below, each against the matching clock of this process.
  EXPECT_NEAR(client.Session.GetRemoteDateTime(), TimeStampToNativeDateTime(CurrentTimeStamp(false)),
              oneMinute);
  EXPECT_NEAR(client.Session.GetRemoteUTCDateTime(), TimeStampToNativeDateTime(CurrentTimeStamp(true)),
              oneMinute);
  // Unlike the row-lock wait above, this is set on an open session. The server's value is read at
  // once without polling, so the setter must have reached the server by the time it returns.
  client.Session.SetRowLockRetries(4);
  EXPECT_EQ(session.GetRowLockRetries(), 4);

  client.Session.SetEncrypted(true);  // ignored while connected
  EXPECT_FALSE(client.Session.GetEncrypted());
  // Logout ends the connection as well as the login, hence the two flags checked below.
  client.Session.Logout();
  EXPECT_FALSE(client.Session.GetLoggedIn());
  EXPECT_FALSE(client.Session.GetConnected());
  // The count is polled, not read once, since the server may drop its session a little after
  // Logout has returned to the client.
  EXPECT_TRUE(test::Eventually([&] { return server.SessionCount() == 0; }));

  // No trace text names the password or anything else of the login body.
  bool handleTraced = false;
  for (const auto& [code, info] : server.Traces()) {
    EXPECT_EQ(info.find(u"secret"), std::u16string::npos) << code;
    // For the login request it is not enough that the password is missing: its trace text must be
    // empty altogether.
    if (code == kRequestLogin) {
      EXPECT_EQ(info, u"") << code;
    }
    // Finding the handle in some trace proves that texts really were recorded. Without that, the
    // search for the password would also pass on an empty list.
    if (info == u"Handle: " + IntToString(handle)) handleTraced = true;
  }
  EXPECT_TRUE(handleTraced);
  EXPECT_FALSE(clientTraces.empty());
  for (const std::u16string& info : clientTraces) EXPECT_EQ(info.find(u"secret"), std::u16string::npos);

  // Set while disconnected, Encrypted holds from the next open.
  client.Session.SetEncrypted(true);
  // Logout has already disconnected the session, so this Close meets one that is not open. The
  // same object is then opened and logged in again, now encrypted.
  client.Session.Close();
  client.Open();
  EXPECT_TRUE(server.LastClient().Encrypted);
  client.Session.Login(u"Admin", u"secret");
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");
}

// The server frees the caches of the database named, and traces its name.
TEST(RemoteSessionTest, FreeingCachedStatementsAndProceduresReachesTheServerSession) {
  TSessionTestServer server;
  server.Tracing = true;
  TClient client(server);
  client.OpenAndLogin();
  client.Session.FreeCachedStatementManagers(u"Sales");
  client.Session.FreeCachedProcedureManagers(u"Stock");
  test::TTestServerSession& session = server.GetSession(client.Session.GetServerHandle());
  // The list belongs to a session that the server's threads work with, so it is copied under that
  // session's lock and compared after the unlock.
  session.Lock(kServerSessionLockWait);
  const std::vector<std::u16string> freed = session.FreedCaches;
  session.Unlock();
  EXPECT_EQ(freed, (std::vector<std::u16string>{u"S:Sales", u"P:Stock"}));
  // The request records (the replies' carry no text).
  std::vector<std::pair<int32_t, std::u16string>> traced;
  for (const auto& [code, info] : server.Traces())
    if ((code == kRequestFreeCachedStatements || code == kRequestFreeCachedProcedures) && !info.empty())
      traced.emplace_back(code, info);
  // Comparing whole vectors also checks the order and that each request was traced with text just
  // once.
  const std::vector<std::pair<int32_t, std::u16string>> expected = {
      {kRequestFreeCachedStatements, u"Name: Sales"}, {kRequestFreeCachedProcedures, u"Name: Stock"}};
  EXPECT_EQ(traced, expected);
}

// The server procedure call sends the name and the whole parameter list
// and takes back the output parameters alone.
TEST(RemoteSessionTest, AServerProcedureCallBringsItsOutputParametersBack) {
  TSessionTestServer server;
  std::u16string called;
  // The handler returns false for other codes, which leaves requests such as the login to the
  // server's own handling.
  server.SetHandler([&](TCVLServerThread&, TCVLCommsRequest& Request, TCVLSessionManager&) {
    if (Request.GetReadStream().GetCode() != kRequestUserRequest) return false;
    TCVLCommsMemoryStream& in = Request.GetReadStream();
    // The reads must follow the order in which the client writes: the procedure name first, then
    // the parameter list.
    in.ReadString(called, false, 0);
    TCVLParamValues params(in.GetCharacterSet());
    params.Load(in);
    // Item 0 arrives as 21, so item 1, the output parameter, becomes 42.
    params.GetItem(1)->SetAsInteger(params.GetItem(0)->GetAsInteger() * 2);
    params.GetItem(2)->SetAsString(u"changed");  // an input: not sent back
    Request.StartWriting(0);
    params.SaveOutputParams(Request.GetWriteStream());
    return true;
  });
  TClient client(server);
  client.OpenAndLogin();
  // This is a reference to the session's own list. The call sends the values from it and stores
  // the returned ones in it, so the checks below read the same objects.
  TCVLParamValues& params = client.Session.GetParamValues();
  const struct {
    const char16_t* Name;
    int32_t Type;
    int32_t DataType;
  } defined[] = {{u"n", kParamTypeInput, 6}, {u"r", kParamTypeOutput, 6}, {u"s", kParamTypeInput, 1}};
  for (const auto& d : defined) {
    TCVLParamValue* param = params.CreateNew();
    param->SetName(d.Name);
    param->SetParamType(d.Type);
    param->SetDataType(d.DataType);
    // Only the string parameter gets a length. Both \"kept\" and the server's \"changed\" fit into
    // 10 characters, so a cut-off value cannot blur the result.
    if (d.DataType == 1) param->SetLength(10);
  }
  params.GetItem(0)->SetAsInteger(21);
  params.GetItem(2)->SetAsString(u"kept");
  client.Session.CallServerProcedure(u"Doubler");
  EXPECT_EQ(called, u"Doubler");
  EXPECT_EQ(params.GetItem(1)->GetAsInteger(), 42);
  // The server set its copy to \"changed\". The client still holds \"kept\" because input
  // parameters are not part of the reply.
  EXPECT_EQ(params.GetItem(2)->GetAsString(), u"kept");
}

TEST(RemoteSessionTest, AFailedLoginRaisesTheServersLoginError) {
  const std::u16string incorrect = u"Login failed (The user name or password is incorrect)";
  const struct {
    const char* Name;
    bool Encrypted;
    std::u16string User, Password;
    bool Allow;
    std::u16string Message;
  } cases[] = {
      {"wrong password", false, u"Admin", u"wrong-pass", true, incorrect},
      // On an encrypted connection the client names the failure itself.
      {"wrong password, encrypted", true, u"Admin", u"wrong-pass", true, incorrect},
      {"41-character user name", false, std::u16string(41, u'u'), u"wrong-pass", true,
       u"Login failed (Login not allowed)"},
      {"refused by the server's login event", false, u"Admin", u"secret", false,
       u"Login failed (Login not allowed)"},
  };
  for (const auto& c : cases) {
    TSessionTestServer server;
    // With Allow false the server refuses even the right name and password, which is what the last
    // case sends.
    server.AllowLogins = c.Allow;
    TClient client(server);
    // This has to come before Open, because the setting is ignored on a connected session.
    client.Session.SetEncrypted(c.Encrypted);
    client.Open();
    EXPECT_EQ(server.LastClient().Encrypted, c.Encrypted) << c.Name;
    const ECVLException e = CatchCVL([&] { client.Session.Login(c.User, c.Password); });
    EXPECT_EQ(e.GetErrorCode(), kErrorLoginFailed) << c.Name;
    EXPECT_EQ(e.GetErrorMsg(), c.Message) << c.Name;
    EXPECT_FALSE(client.Session.GetLoggedIn()) << c.Name;
    for (const test::TServerLogEvent& event : server.LogEvents())
      EXPECT_EQ(event.Message.find(u"wrong-pass"), std::u16string::npos) << c.Name;
  }
}

// A login without a password asks the client through the login callback,
// whose handler runs without the session lock.
TEST(RemoteSessionTest, TheLoginCallbackAsksTheClient) {
  // Both cases supply the same valid name and password, so the different outcomes come from the
  // Continue answer alone.
  const struct {
    const char* Name;
    bool Continue;
    std::u16string Message;  // empty: logged in
  } cases[] = {{"supplied", true, u""}, {"declined", false, u"Login failed (Login aborted)"}};
  for (const auto& c : cases) {
    TSessionTestServer server;
    TClient client(server);
    bool unlocked = false;
    client.Session.SetOnLogin(
        [&](bool& Handled, std::u16string& User, std::u16string& Password, bool& Continue) {
          unlocked = client.Session.TryLock(1);
          // The lock is taken only as a probe and given back at once, so the login can carry on
          // after the handler.
          if (unlocked) client.Session.Unlock();
          Handled = true;
          User = u"Admin";
          Password = u"secret";
          Continue = c.Continue;
        });
    client.Open();
    // The empty password is what makes the session ask. The login starts as Guest, so finding
    // Admin as the current user afterwards shows that the handler's name replaced it.
    const ECVLException e = CatchCVL([&] { client.Session.Login(u"Guest", u""); });
    EXPECT_TRUE(unlocked) << c.Name;
    // In the supplied case nothing is raised, and CatchCVL then has to hand back an exception with
    // an empty message for this comparison to hold.
    EXPECT_EQ(e.GetErrorMsg(), c.Message) << c.Name;
    EXPECT_EQ(client.Session.GetLoggedIn(), c.Message.empty()) << c.Name;
    if (c.Message.empty()) {
      EXPECT_EQ(client.Session.GetCurrentUserName(), u"Admin") << c.Name;
    }
  }
}

// The request codes by which the handlers below pick out their own requests. Client and handler
// must use the same constant, or the handler returns false and leaves the request to the server.
constexpr int32_t kCallbacks = 60020;
constexpr int32_t kFailing = 60021;

TEST(RemoteSessionTest, ARequestAnswersTheServersCallbacks) {
  TSessionTestServer server;
  server.SetHandler([](TCVLServerThread& Thread, TCVLCommsRequest& Request, TCVLSessionManager&) {
    if (Request.GetReadStream().GetCode() != kCallbacks) return false;
    Thread.DoStatusMessage(u"Status one");
    Thread.DoLogMessage(u"Log one");
    // It starts as true, so a false in the reply can only come from the client's answer to the
    // progress callback.
    bool keepGoing = true;
    Thread.DoProgress(40, keepGoing);
    const ECVLException error(700, u"Bad token", 3, 4);
    // The notification is sent once with an error and once without, so the client must rebuild the
    // code, message, line and column in one case and pass a null exception in the other.
    Thread.DoDebugNotification(7, &error, false);
    Thread.DoDebugNotification(8, nullptr, false);
    Thread.DoDebugCompletion(true);
    // The reply is started only after the callbacks have been answered, since it carries the
    // progress answer back.
    Request.StartWriting(0);
    Request.GetWriteStream().WriteBoolean(keepGoing);
    return true;
  });
  TClient client(server);
  std::vector<std::string> seen;
  // It starts as true and is combined with each probe, so one failed attempt to take the lock
  // would leave it false for good.
  bool unlocked = true;
  client.Session.SetOnStatusMessage([&](const std::u16string& Text) {
    seen.push_back("status " + test::U8(Text));
    const bool free = client.Session.TryLock(1);
    if (free) client.Session.Unlock();
    unlocked = unlocked && free;
  });
  client.Session.SetOnLogMessage(
      [&](const std::u16string& Text) { seen.push_back("log " + test::U8(Text)); });
  client.Session.SetOnProgress([&](int32_t Percent, bool& Continue) {
    seen.push_back("progress " + std::to_string(Percent));
    Continue = false;
  });
  client.Session.SetOnDebugNotification([&](int32_t Line, const Exception* E, bool) {
    // A null E makes the cast give null as well, so the second notification is recorded as plain
    // \"debug 8\", while the first becomes \"debug 7 700 Bad token 3:4\".
    const auto* engine = dynamic_cast<const ECVLException*>(E);
    seen.push_back(
        "debug " + std::to_string(Line) +
        (engine ? " " + std::to_string(engine->GetErrorCode()) + " " + test::U8(engine->GetErrorMsg()) + " " +
                      std::to_string(engine->GetErrorLine()) + ":" + std::to_string(engine->GetErrorColumn())
                : std::string()));
  });
  client.Session.SetOnDebugCompletion(
      [&](bool Stopped) { seen.push_back(Stopped ? "stopped" : "completed"); });
  client.OpenAndLogin();
  bool serverContinued = true;
  // The null argument means that the request has no body to write. The last argument reads the
  // reply, here the single Boolean the handler wrote.
  client.Session.Execute(kCallbacks, nullptr,
                         [&](TCVLCommsMemoryStream& in) { serverContinued = in.ReadBoolean(); });
  EXPECT_FALSE(serverContinued);
  EXPECT_TRUE(unlocked);
  EXPECT_EQ(seen, (std::vector<std::string>{"status Status one", "log Log one", "progress 40",
                                            "debug 7 700 Bad token 3:4", "debug 8", "stopped"}));
}

// An application's handler that raises: each callback is still answered
// (a progress or login one with "stop"), the client waits for the reply on
// the same connection, and then the handler's first error is raised in
// place of the reply's own; the request is not sent again.
TEST(RemoteSessionTest, AHandlerThatRaisesIsAnsweredAndItsErrorFollowsTheReply) {
  enum TKind : int32_t { kProgress, kStatus, kLog, kLogin };
  const struct {
    const char* Name;
    TKind Kind;
  } cases[] = {
      {"progress", kProgress}, {"status message", kStatus}, {"log message", kLog}, {"login", kLogin}};
  constexpr int32_t kTwoCallbacks = 60022;
  constexpr int32_t kRuns = 60023;
  for (const auto& c : cases) {
    TSessionTestServer server;
    // Guards runs and serverSaw, which the server's handler changes while the test reads serverSaw
    // on its own thread.
    std::mutex mutex;
    int32_t runs = 0;
    std::string serverSaw;  // the continue answers, then "done"
    server.SetHandler([&](TCVLServerThread& Thread, TCVLCommsRequest& Request, TCVLSessionManager&) {
      TCVLCommsMemoryStream& in = Request.GetReadStream();
      // A second request that only reports how often the first one ran. Answering it also shows
      // that the connection still works after the error.
      if (in.GetCode() == kRuns) {
        std::lock_guard<std::mutex> lock(mutex);
        Request.StartWriting(0);
        Request.GetWriteStream().WriteInteger(runs);
        return true;
      }
      if (in.GetCode() != kTwoCallbacks) return false;
      const auto kind = static_cast<TKind>(in.ReadInteger());
      // The answers are gathered in a local string and the mutex is taken only after the
      // callbacks, so it is not held while the handler waits for the client.
      std::string saw;
      // Two callbacks are made so that one still follows the first raise: the client must keep
      // answering after its handler has failed.
      for (int32_t i = 1; i <= 2; ++i) {
        // Only DoProgress can change this flag. The status and log cases therefore end as \"go go
        // done\", and the progress case as \"stop stop done\".
        bool keepGoing = true;
        if (kind == kProgress) Thread.DoProgress(i * 10, keepGoing);
        if (kind == kStatus) Thread.DoStatusMessage(u"Status");
        if (kind == kLog) Thread.DoLogMessage(u"Log");
        saw += keepGoing ? "go " : "stop ";
      }
      std::lock_guard<std::mutex> lock(mutex);
      ++runs;
      serverSaw = saw + "done";
      // What an operation told to stop would answer.
      throw ECVLException(kReplyGeneralError, u"The operation was aborted");
    });
    TClient client(server);
    int32_t reconnects = 0;
    client.Session.SetOnReconnect([&](bool&, bool&, bool&) { ++reconnects; });
    int32_t calls = 0;
    // Each raise carries its number, so the message tells which one reached the caller: with two
    // callbacks it must be \"Handler failed 1\", not 2.
    const auto raise = [&] {
      ++calls;
      throw ECVLException(9101, u"Handler failed " + IntToString(calls));
    };
    client.Session.SetOnProgress([&](int32_t, bool&) { raise(); });
    client.Session.SetOnStatusMessage([&](const std::u16string&) { raise(); });
    client.Session.SetOnLogMessage([&](const std::u16string&) { raise(); });
    client.Session.SetOnLogin([&](bool&, std::u16string&, std::u16string&, bool&) { raise(); });
    client.Open();
    const int32_t handle = client.Session.GetServerHandle();
    // The login case stays logged out here, because its failing request is the login itself.
    if (c.Kind != kLogin) client.Session.Login(u"Admin", u"secret");

    const auto start = std::chrono::steady_clock::now();
    const ECVLException e = CatchCVL([&] {
      if (c.Kind == kLogin)
        client.Session.Login(u"Guest", u"");
      else
        client.Session.Execute(
            kTwoCallbacks, [&](TCVLCommsMemoryStream& out) { out.WriteInteger(c.Kind); }, nullptr);
    });
    // A generous bound that catches a client left waiting for a reply instead of receiving it
    // promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.Name;
    EXPECT_EQ(e.GetErrorCode(), 9101) << c.Name;
    EXPECT_EQ(e.GetErrorMsg(), u"Handler failed 1") << c.Name;
    const int32_t callbacks = c.Kind == kLogin ? 1 : 2;
    EXPECT_EQ(calls, callbacks) << c.Name;
    if (c.Kind != kLogin) {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(serverSaw, c.Kind == kProgress ? "stop stop done" : "go go done") << c.Name;
    }

    // The same connection and server session answer the next request.
    if (c.Kind == kLogin) {
      client.Session.Login(u"Admin", u"secret");
      EXPECT_TRUE(client.Session.GetLoggedIn()) << c.Name;
    }
    int32_t serverRuns = -1;
    client.Session.Execute(kRuns, nullptr, [&](TCVLCommsMemoryStream& in) { serverRuns = in.ReadInteger(); });
    // The login case never sends the two-callback request, so its count is 0. For the others, 2
    // would mean that the request had been sent again after the handler's error.
    EXPECT_EQ(serverRuns, c.Kind == kLogin ? 0 : 1) << c.Name;
    EXPECT_EQ(reconnects, 0) << c.Name;
    EXPECT_TRUE(client.Session.GetConnected()) << c.Name;
    EXPECT_EQ(client.Session.GetServerHandle(), handle) << c.Name;
    // The follow-up requests must not have called a raising handler again. The second login
    // supplies its password, so it does not ask.
    EXPECT_EQ(calls, callbacks) << c.Name;
  }
}

TEST(RemoteSessionTest, AServerErrorArrivesWithItsCodeMessageLineAndColumn) {
  TSessionTestServer server;
  const struct {
    const char* Name;
    std::function<void()> Raise;
    int32_t Code;
    std::u16string Message;
    int32_t Line, Column;
  } cases[] = {
      {"engine error", [] { throw ECVLException(700, u"Syntax error at ')'", 3, 14); }, 700,
       u"Syntax error at ')'", 3, 14},
      {"other error", [] { throw std::runtime_error("out of order"); }, kReplyGeneralError, u"out of order",
       0, 0},
  };
  // The test's thread chooses the case while the server's handler reads it, so the index is
  // atomic. It is set before the request that uses it is sent.
  std::atomic<size_t> which{0};
  server.SetHandler([&](TCVLServerThread&, TCVLCommsRequest& Request, TCVLSessionManager&) {
    if (Request.GetReadStream().GetCode() != kFailing) return false;
    // Both cases throw here, so the client's error is made from the exception and the return below
    // is not reached.
    cases[which].Raise();
    return true;
  });
  TClient client(server);
  client.OpenAndLogin();
  for (size_t i = 0; i < std::size(cases); ++i) {
    which = i;
    const auto& c = cases[i];
    const ECVLException e = CatchCVL([&] { client.Session.Execute(kFailing, nullptr, nullptr); });
    EXPECT_EQ(e.GetErrorCode(), c.Code) << c.Name;
    EXPECT_EQ(e.GetErrorMsg(), c.Message) << c.Name;
    EXPECT_EQ(e.GetErrorLine(), c.Line) << c.Name;
    EXPECT_EQ(e.GetErrorColumn(), c.Column) << c.Name;
  }
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");  // the connection stays
}

// With the default Timeout of 180 a second thread waits 680 ms for the
// session that a long request holds, then fails with 506.
TEST(RemoteSessionTest, ASecondThreadWaitsTimeoutPlus500MillisecondsThen506) {
  TSessionTestServer server;
  TClient client(server);
  client.OpenAndLogin();
  EXPECT_EQ(client.Session.GetLockWaitTimeout(), 680);
  // Set only after the login. The name request is then held for 4000 ms, far longer than the 680
  // ms the second thread is ready to wait.
  server.NameDelay = 4000;
  std::u16string longAnswer;
  std::thread longRequest([&] { longAnswer = client.Session.GetRemoteServerName(); });
  // Once the server has begun the name request, the other thread holds the session. Without this
  // wait the main thread could get the lock first and nothing would time out.
  ASSERT_TRUE(test::Eventually([&] { return server.NameStarted.load(); }));
  const auto start = std::chrono::steady_clock::now();
  const ECVLException e = CatchCVL([&] { client.Session.GetRemoteServerDescription(); });
  const auto waited = std::chrono::steady_clock::now() - start;
  // The join comes before longAnswer is read, since the other thread writes it without a lock.
  longRequest.join();
  EXPECT_EQ(e.GetErrorCode(), 506);
  EXPECT_EQ(e.GetErrorMsg(),
            u"Cannot lock the session manager (ID: " + IntToString(client.Session.GetHandle()) + u")");
  // 650 leaves 30 ms below the 680 ms timeout for timers that are slightly coarse.
  EXPECT_GE(waited, std::chrono::milliseconds(650));  // lower bound only: the machine may be slow
  EXPECT_EQ(longAnswer, u"CVLSrvr");
}

// The next request after a restart reconnects (the handler agrees) and gets
// 1107; a reconnection declined with StopAsking fails at once from then on,
// silently and without asking.
TEST(RemoteSessionTest, AServerRestartedBetweenRequestsAnswers1107) {
  auto server = std::make_unique<TSessionTestServer>();
  // Kept so that the second server can listen where the client will look for the first one.
  const int32_t port = server->GetPort();
  TClient client(*server);
  client.OpenAndLogin();
  int32_t asked = 0;
  bool agree = true;
  client.Session.SetOnReconnect([&](bool& Handled, bool& Continue, bool& StopAsking) {
    ++asked;
    Handled = true;
    Continue = agree;
    StopAsking = !agree;
  });
  // The old server must be gone before the new one is built on the same port. Assigning alone
  // would construct the new one first, while the old one still held the port.
  server.reset();
  server = std::make_unique<TSessionTestServer>(port);
  ECVLException e = CatchCVL([&] { client.Session.GetRemoteServerName(); });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(e.GetErrorCode(), kErrorSessionNotPresent);
  // The message names the handle the client had before the restart: the new server never gave it
  // out, so reconnecting succeeds but the session is not found.
  EXPECT_EQ(e.GetErrorMsg(), FormatString(u"The session ID %s is no longer present on the server",
                                          {IntToString(client.Session.GetServerHandle())}));
  EXPECT_FALSE(client.Session.GetConnected());

  // The handler captured this flag by reference, so from here on it answers with Continue false
  // and StopAsking true.
  agree = false;
  e = CatchCVL([&] { client.Session.GetRemoteServerName(); });
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(e.GetErrorCode(), kErrorConnectionLost);
  EXPECT_EQ(e.GetErrorMsg(),
            u"The connection to the server at '127.0.0.1' has been lost ('The reconnection "
            u"was cancelled')");
  // The same call now raises the abort exception instead of the connection error, and the count
  // staying at 2 shows that the handler was not asked.
  EXPECT_THROW(client.Session.GetRemoteServerName(), ECVLAbortException);
  EXPECT_EQ(asked, 2);
}

// The server closes a connection that is silent for its Timeout (2 s); a
// session that pings every second keeps its connection, one that does not
// finds it gone and reconnects to its session.
TEST(RemoteSessionTest, PingingKeepsTheConnectionAlive) {
  TSessionTestServer server(0, 2);
  TClient client(server);
  int32_t asked = 0;
  // The handler only counts and leaves its three answers as they were given. The reconnection at
  // the end of the test therefore happens on the defaults.
  client.Session.SetOnReconnect([&](bool&, bool&, bool&) { ++asked; });
  client.Session.SetPingInterval(1);
  client.OpenAndLogin();
  const int32_t handle = client.Session.GetServerHandle();
  // 4.5 s is more than twice the server's 2 s timeout, so without the pings at 1 s intervals the
  // connection would have been closed by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_TRUE(server.GetSession(handle).Attached);
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");
  EXPECT_EQ(asked, 0);

  client.Session.SetPing(false);
  // The server drops the connection but keeps the session: it can still be found by its handle and
  // is merely no longer attached.
  ASSERT_TRUE(test::Eventually([&] { return !server.GetSession(handle).Attached; }));
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");
  EXPECT_EQ(asked, 1);
  // The old handle is attached again, so the client returned to its own session and was not given
  // a new one.
  EXPECT_TRUE(server.GetSession(handle).Attached);
}

}  // namespace
}  // namespace cvl
