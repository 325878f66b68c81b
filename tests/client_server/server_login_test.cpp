// Logins of a server engine's clients on 127.0.0.1 (and other loopback
// addresses, as other clients): wrong passwords, counted by user name and
// by client address across fresh connections, delay the next attempts for
// that name or from that address only; such an attempt is refused at once
// until its delay has passed, and the right password is accepted after it;
// every failure is in the server's log without its password. The
// Administrator whose password is still the built-in one is refused
// remotely, while a local session and other users are not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client_server/cvlloginguard.h"
#include "client_server/cvlmixed.h"
#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "local/local_support.h"
#include "server_engine_support.h"
#include "server_harness.h"
#include "storage/cvlenginesettings.h"

namespace cvl {
namespace {
namespace login_wire {

// The reply to one login on a fresh connection, and how long it took.
struct TAttempt {
  int32_t Code = -1;
  std::u16string Message;
  std::chrono::milliseconds Took{0};
};

std::string Strings(std::initializer_list<std::u16string> Texts) {
  TCVLMemoryStream stream(TCVLEngineManagerSettings(nullptr).GetCharacterSet());
  for (const std::u16string& text : Texts) stream.WriteString(text, 0, false, 0);
  return std::string(reinterpret_cast<const char*>(stream.GetMemory()),
                     static_cast<size_t>(stream.GetSize()));
}

std::string ConnectBody() {
  TCVLMemoryStream s(TCVLEngineManagerSettings(nullptr).GetCharacterSet());
  s.WriteCurrency(kEngineVersion);
  s.WriteInteger(11);
  s.WriteString(u"CVLFWKCS", 0, false, 0);
  s.WriteBoolean(false);
  s.WriteString(u"Host:1", 0, false, 0);
  s.WriteString(u"Guesser", 0, false, 0);
  s.WriteString(u"", 0, false, 0);
  s.WriteInteger(77);
  s.WriteBoolean(true);
  s.WriteByte(0);
  s.WriteInteger(5);
  s.WriteInteger(250);
  s.WriteBoolean(false);
  s.WriteBoolean(false);
  s.WriteLongWord(1000);
  s.WriteInteger(2);
  s.WriteBoolean(false);
  s.WriteInteger(64);
  s.WriteInteger(32);
  return std::string(reinterpret_cast<const char*>(s.GetMemory()), static_cast<size_t>(s.GetSize()));
}

// Connects from the loopback address From and logs in once (declining the
// login callback that a wrong password brings).
TAttempt Login(int32_t Port, const char* From, const std::u16string& User, const std::u16string& Password) {
  test::TTestClient client(Port, From);
  client.Send(kRequestConnect, ConnectBody());
  TAttempt attempt;
  if (client.Receive().Code != 0) return attempt;
  const auto start = std::chrono::steady_clock::now();
  client.Send(kRequestLogin, Strings({User, Password}));
  test::TTestReply reply = client.Receive();
  while (reply.Code == kCallbackLogin) {
    TCVLMemoryStream decline(TCVLEngineManagerSettings(nullptr).GetCharacterSet());
    decline.WriteBoolean(false);
    decline.WriteString(u"", 0, false, 0);
    decline.WriteString(u"", 0, false, 0);
    decline.WriteBoolean(false);
    client.Send(kAnswerLoginCallback, std::string(reinterpret_cast<const char*>(decline.GetMemory()),
                                                  static_cast<size_t>(decline.GetSize())));
    reply = client.Receive();
  }
  attempt.Took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  attempt.Code = reply.Code;
  if (reply.Code > 0) attempt.Message = client.Message(reply);
  return attempt;
}

bool Delayed(const TAttempt& Attempt) {
  return Attempt.Code == kErrorLoginFailed && Attempt.Message.find(u"try again in") != std::u16string::npos;
}

// A server engine whose login guard delays 2 s at first, with the users
// Bob and Carol.
class LoginGuardServer {
 public:
  LoginGuardServer() {
    Server.Engine.GetLoginGuard().SetDelay(2000);
    Server.Engine.GetLoginGuard().SetMaxDelay(8000);
    Server.Engine.Open();
    Port = Server.Engine.GetListeningPort();
    test::TEngineClient admin(Port);
    admin.OpenAndLogin(u"Setup");
    auto* session = dynamic_cast<TCVLLocalSessionManager*>(
        Server.Engine.AcquireServerSession(admin.Session.GetServerHandle(), true));
    TCVLScopeExit unlock([&] { session->Unlock(); });
    for (const char16_t* statement :
         {u"CREATE USER Bob PASSWORD 'bob pw'", u"CREATE USER Carol PASSWORD 'carol pw'"})
      EXPECT_EQ(test::RunSQL(*session, statement).GetErrorCode(), 0);
  }
  // The server's login failures in its log (read after the server closed).
  std::vector<std::u16string> LoginFailures() {
    Server.Engine.Close();
    TCVLEngineManager engine;
    engine.GetSettings().SetConfigPath(UTF8ToUTF16(Server.Folder.Path()));
    engine.Open();
    test::TTestLocalSession session(engine);
    session.Open(u"Tests", u"Check", u"");
    std::vector<std::u16string> failures;
    for (const test::TLogged& event : test::ReadLog(session))
      if (event.FunctionCode == kRequestLogin && event.Category == kServerLogError &&
          event.Description.find(u"(client address") != std::u16string::npos)
        failures.push_back(event.Description);
    return failures;
  }

  test::TTestServerEngine Server;
  int32_t Port = 0;
};

}  // namespace login_wire

TEST(LoginGuardTest, DelaysGrowPerNameAndAddressUpToTheLongestAndAreForgotten) {
  int64_t now = 0;
  TCVLLoginGuard guard([&] { return now; });
  guard.SetDelay(1000);
  guard.SetMaxDelay(5000);
  guard.Failed(u"Bob", u"A");
  guard.Failed(u"Bob", u"A");
  EXPECT_EQ(guard.GetWait(u"Bob", u"A"), 0);
  // The third failure: the name (in any case) from any address, and any
  // name from the address, wait; another name from another address not.
  guard.Failed(u"bob", u"A");
  EXPECT_EQ(guard.GetWait(u"BOB", u"B"), 1000);
  EXPECT_EQ(guard.GetWait(u"Carol", u"A"), 1000);
  EXPECT_EQ(guard.GetWait(u"Carol", u"B"), 0);
  EXPECT_EQ(guard.GetWait(u"", u"B"), 0);
  now = 400;
  EXPECT_EQ(guard.GetWait(u"Bob", u"B"), 600);
  // Each further failure doubles the delay, up to the longest.
  now = 1000;
  EXPECT_EQ(guard.GetWait(u"Bob", u"B"), 0);
  guard.Failed(u"Bob", u"B");
  EXPECT_EQ(guard.GetWait(u"Bob", u"C"), 2000);
  guard.Failed(u"Bob", u"B");
  EXPECT_EQ(guard.GetWait(u"Bob", u"C"), 4000);
  guard.Failed(u"Bob", u"B");
  guard.Failed(u"Bob", u"B");
  EXPECT_EQ(guard.GetWait(u"Bob", u"C"), 5000);
  // A login clears the name's failures, not the address's.
  guard.Succeeded(u"BOB");
  EXPECT_EQ(guard.GetWait(u"Bob", u"C"), 0);
  EXPECT_EQ(guard.GetWait(u"Bob", u"B"), 2000);
  // Ten longest delays without a failure forget an address's.
  now = 1000 + 10 * 5000 + 1;
  guard.Failed(u"Dave", u"B");
  guard.Failed(u"Dave", u"B");
  EXPECT_EQ(guard.GetWait(u"Eve", u"B"), 0);
  // A full table lets the entry of the oldest failure go first.
  for (int32_t i = 0; i < 3; ++i) guard.Failed(u"", u"Old");
  now += 1;
  for (size_t i = 0; i < TCVLLoginGuard::kMaxEntries; ++i)
    guard.Failed(u"", u"N" + IntToString(static_cast<int64_t>(i)));
  EXPECT_EQ(guard.GetWait(u"", u"Old"), 0);
}

TEST(ServerLoginGuardTest, WrongPasswordsForANameDelayItsAttemptsFromEveryAddressUntilTheDelayPassed) {
  login_wire::LoginGuardServer server;
  for (const char16_t* guess : {u"guess 1", u"guess 2", u"guess 3"}) {
    const login_wire::TAttempt attempt = login_wire::Login(server.Port, "127.0.0.1", u"Bob", guess);
    EXPECT_EQ(attempt.Code, kErrorLoginFailed);
    EXPECT_EQ(attempt.Message, u"Login failed (The user name or password is incorrect)");
  }
  // The right password at once: refused, and answered without waiting for
  // the delay, from this address and from another.
  for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
    const login_wire::TAttempt attempt = login_wire::Login(server.Port, from, u"bob", u"bob pw");
    EXPECT_TRUE(login_wire::Delayed(attempt)) << from << ": " << test::U8(attempt.Message);
    EXPECT_LT(attempt.Took, std::chrono::milliseconds(1500)) << from;
  }
  // Another user from another address is not slowed.
  EXPECT_EQ(login_wire::Login(server.Port, "127.0.0.2", u"Carol", u"carol pw").Code, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(login_wire::Login(server.Port, "127.0.0.1", u"Bob", u"bob pw").Code, 0);

  // Three wrong passwords and two refusals, each naming the user and the
  // address, none holding a password.
  const std::vector<std::u16string> failures = server.LoginFailures();
  EXPECT_EQ(failures.size(), 5u);
  for (const std::u16string& failure : failures) {
    EXPECT_NE(failure.find(u", user "), std::u16string::npos) << test::U8(failure);
    for (const char16_t* password : {u"guess", u"bob pw"})
      EXPECT_EQ(failure.find(password), std::u16string::npos) << test::U8(failure);
  }
}

TEST(ServerLoginGuardTest, WrongPasswordsFromAnAddressDelayEveryNameFromItOnly) {
  login_wire::LoginGuardServer server;
  for (const char16_t* name : {u"Nobody1", u"Nobody2", u"Nobody3"})
    EXPECT_EQ(login_wire::Login(server.Port, "127.0.0.3", name, u"guess").Code, kErrorLoginFailed);
  EXPECT_TRUE(login_wire::Delayed(login_wire::Login(server.Port, "127.0.0.3", u"Carol", u"carol pw")));
  EXPECT_EQ(login_wire::Login(server.Port, "127.0.0.4", u"Carol", u"carol pw").Code, 0);
}

// While the Administrator's password is the built-in one, a remote login
// as Administrator is refused with the setting named, whether the login
// request or the answer to the login callback brings the password; a local
// session and another user with the same password log in.
TEST(ServerBuiltInPasswordTest, TheAdministratorWithTheBuiltInPasswordIsRefusedRemotelyOnly) {
  const std::u16string builtIn(kDefaultAdminPassword);
  test::TTestServerEngine server;
  TCVLSecuritySettings security = server.Engine.GetSecuritySettings();
  security.AdminPassword = builtIn;
  server.Engine.SetSecuritySettings(security);
  server.Engine.Open();
  const int32_t port = server.Engine.GetListeningPort();
  TCVLMixedSessionManager local(&server.Engine, false);
  local.SetSecuritySettings(security);
  local.Open(u"Local:1", u"Local", u"");
  local.Login(u"Administrator", builtIn);
  ASSERT_EQ(test::RunSQL(local, u"CREATE USER Plain PASSWORD '" + builtIn + u"'").GetErrorCode(), 0);

  for (const bool callback : {false, true}) {
    SCOPED_TRACE(callback ? "callback" : "request");
    test::TEngineClient client(port);
    client.Open(u"Far");
    if (callback) {
      client.Session.SetOnLogin([&](bool& Handled, std::u16string& User, std::u16string& Password, bool&) {
        Handled = true;
        User = u"Administrator";
        Password = builtIn;
      });
    }
    const ECVLException refused = test::CatchCVL(
        [&] { callback ? client.Session.Login(u"", u"") : client.Session.Login(u"Administrator", builtIn); });
    EXPECT_EQ(refused.GetErrorCode(), kErrorLoginFailed);
    EXPECT_NE(refused.GetErrorMsg().find(u"set AdminPassword"), std::u16string::npos)
        << test::U8(refused.GetErrorMsg());
  }
  test::TEngineClient plain(port);
  plain.Open(u"Plain");
  EXPECT_EQ(test::CatchCVL([&] { plain.Session.Login(u"Plain", builtIn); }).GetErrorCode(), 0);

  ASSERT_EQ(test::RunSQL(local, u"ALTER USER Administrator PASSWORD 'Changed pw'").GetErrorCode(), 0);
  test::TEngineClient admin(port);
  admin.Open(u"Admin");
  EXPECT_EQ(test::CatchCVL([&] { admin.Session.Login(u"Administrator", u"Changed pw"); }).GetErrorCode(), 0);
  local.Close();
}

}  // namespace
}  // namespace cvl
