// The server engine with real remote clients on 127.0.0.1: the address
// check, listening and its up time, the session events of a client's life,
// the DISCONNECT and REMOVE SERVER SESSION statements, the dead-session
// rule, and jobs run by the job check on sessions of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count (its header is not installed everywhere).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "config/cvlconfig.h"
#include "config/cvljobs.h"
#include "config/cvlpassword.h"
#include "config/cvlusers.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlparam.h"
#include "local/local_support.h"
#include "server_engine_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlstmtmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {
namespace {

using test::TEngineClient;
using test::TTestServerEngine;
using test::WaitUntil;
using T = TCVLServerSessionManagerEventType;

TEST(ServerAddressCheckTest, AnAddressMustMatchAnAuthorizedAndNoBlockedPattern) {
  struct TCase {
    std::vector<std::u16string> Authorized, Blocked;
    const char16_t* Address;
    bool Allowed;
  };
  const TCase cases[] = {
      {{u"*"}, {u"192.168.1.*"}, u"192.168.1.7", false},
      {{u"*"}, {u"192.168.1.*"}, u"10.0.0.5", true},
      {{}, {}, u"10.0.0.5", false},
      {{}, {}, u"127.0.0.1", false},
      {{u"10.0.*", u"127.0.0.1"}, {}, u"127.0.0.1", true},
      {{u"10.0.*", u"127.0.0.1"}, {}, u"127.0.0.2", false},
      {{u"10.0.*"}, {u"10.0.0.5"}, u"10.0.0.50", true},
  };
  for (const TCase& c : cases) {
    TCVLStringsList authorized;
    TCVLStringsList blocked;
    authorized.Assign(c.Authorized);
    blocked.Assign(c.Blocked);
    EXPECT_EQ(CheckServerAddress(c.Address, authorized, blocked), c.Allowed) << test::U8(c.Address);
  }
}

class ServerEngineTest : public ::testing::Test {
 protected:
  void Open() {
    Server.Engine.Open();
    Port = Server.Engine.GetListeningPort();
    ASSERT_NE(Port, 0);
  }
  // The server's user session of Handle, locked; the test unlocks it.
  TCVLServerUserSessionManager& Locked(int32_t Handle) {
    auto* session =
        dynamic_cast<TCVLServerUserSessionManager*>(Server.Engine.AcquireServerSession(Handle, true));
    if (session == nullptr) throw std::runtime_error("no server session of that handle");
    return *session;
  }

  TTestServerEngine Server;
  int32_t Port = 0;
};

TEST_F(ServerEngineTest, UpTimeIsZeroOnceListeningAndMinusOneOtherwise) {
  EXPECT_EQ(Server.Engine.GetUpTime(), -1);
  Open();
  EXPECT_EQ(Server.Engine.GetUpTime(), 0);
  Server.Engine.StopServer();
  EXPECT_EQ(Server.Engine.GetUpTime(), -1);
  EXPECT_EQ(Server.Engine.GetListeningPort(), 0);
  Server.Engine.StartServer();
  EXPECT_EQ(Server.Engine.GetUpTime(), 0);
  Server.Engine.Close();
  EXPECT_EQ(Server.Engine.GetUpTime(), -1);
}

TEST_F(ServerEngineTest, AnEmptyAuthorizedListRefusesEveryClient) {
  Server.Engine.GetAuthorizedAddresses().Clear();
  Open();
  TEngineClient client(Port);
  const ECVLException error = test::CatchCVL([&] { client.Open(u"Refused"); });
  EXPECT_EQ(error.GetErrorCode(), kErrorAddressBlocked);
  EXPECT_EQ(error.GetErrorMsg(), u"The IP address 127.0.0.1 is blocked");
  EXPECT_EQ(Server.Engine.GetSessionCount(), 0);
  EXPECT_TRUE(Server.TypesOf(u"Refused").empty());
}

TEST_F(ServerEngineTest, AClientsSessionEventsComeInTheirOrder) {
  Open();
  TEngineClient client(Port);
  client.OpenAndLogin(u"Life");
  const int32_t handle = client.Session.GetServerHandle();
  EXPECT_EQ(Server.TypesOf(u"Life"), (std::vector<T>{T::meOpen, T::meConnect, T::meLogin}));
  EXPECT_EQ(Server.EventsOf(u"Life").back().UserName, u"Administrator");
  EXPECT_EQ(Server.Engine.GetSessionCount(), 1);
  EXPECT_EQ(Server.Engine.GetConnectedSessionCount(), 1);

  // The connection drops: the logged-in session stays, detached.
  ASSERT_TRUE(Server.Engine.DisconnectServerSession(handle));
  EXPECT_EQ(Server.TypesOf(u"Life").back(), T::meDisconnect);
  EXPECT_EQ(Server.Engine.GetSessionCount(), 1);
  EXPECT_EQ(Server.Engine.GetConnectedSessionCount(), 0);

  // The client's next request takes it up again on a new connection.
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");
  EXPECT_EQ(client.Session.GetServerHandle(), handle);
  EXPECT_EQ(Server.TypesOf(u"Life").back(), T::meConnect);
  EXPECT_EQ(Server.Engine.GetConnectedSessionCount(), 1);

  // The logout is not answered: the server's thread finishes it. Its
  // close event is sent before the session leaves the engine's list, so
  // the count is waited for too.
  client.Session.Logout();
  ASSERT_TRUE(WaitUntil([&] { return Server.TypesOf(u"Life").size() == 8; }));
  EXPECT_EQ(Server.TypesOf(u"Life"),
            (std::vector<T>{T::meOpen, T::meConnect, T::meLogin, T::meDisconnect, T::meConnect, T::meLogout,
                            T::meDisconnect, T::meClose}));
  EXPECT_TRUE(WaitUntil([&] { return Server.Engine.GetSessionCount() == 0; }));
}

// A second connect on a connection is answered there like the first: its
// new session serves the connection, and the first one stays behind,
// detached, as the end of the connection would leave it. No reconnect is
// needed, so no other session event comes.
TEST_F(ServerEngineTest, ASecondConnectOnAConnectionIsAnsweredAndDetachesTheFirstSession) {
  Open();
  TEngineClient client(Port);
  client.OpenAndLogin(u"Twice");
  const int32_t first = client.Session.GetServerHandle();
  TCVLRemoteSessionManager& session = client.Session;
  int32_t second = 0;
  session.Execute(
      kRequestConnect,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteCurrency(kEngineVersion);
        Out.WriteInteger(kEngineBuild);
        Out.WriteString(kEngineClientServerType, 0, false, 0);
        Out.WriteBoolean(false);
        Out.WriteString(u"Client:1", 0, false, 0);
        Out.WriteString(u"Twice", 0, false, 0);
        Out.WriteString(u"", 0, false, 0);
        Out.WriteInteger(7);
        Out.WriteBoolean(session.GetKeepTablesOpen());
        Out.WriteByte(static_cast<uint8_t>(session.GetRowLockProtocol()));
        Out.WriteInteger(session.GetRowLockRetries());
        Out.WriteInteger(session.GetRowLockWait());
        Out.WriteBoolean(session.GetDetectRowChanges());
        Out.WriteBoolean(session.GetFlushWrites());
        Out.WriteLongWord(session.GetProgressInterval());
        Out.WriteInteger(session.GetODBCVersion());
        Out.WriteBoolean(false);
        Out.WriteInteger(session.GetStatementCacheSize());
        Out.WriteInteger(session.GetProcedureCacheSize());
      },
      [&](TCVLCommsMemoryStream& In) {
        In.ReadCurrency();
        In.ReadInteger();
        std::u16string type;
        In.ReadString(type, false, 0);
        second = In.ReadInteger();
      });
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
  // The connection goes on with the new session.
  EXPECT_EQ(session.GetRemoteServerName(), u"CVLSrvr");
  EXPECT_EQ(Server.Engine.GetSessionCount(), 2);
  EXPECT_EQ(Server.Engine.GetConnectedSessionCount(), 1);
  std::vector<std::pair<T, int32_t>> events;
  for (const test::TSessionEvent& event : Server.EventsOf(u"Twice"))
    events.emplace_back(event.Type, event.Handle);
  EXPECT_EQ(events, (std::vector<std::pair<T, int32_t>>{{T::meOpen, first},
                                                        {T::meConnect, first},
                                                        {T::meLogin, first},
                                                        {T::meDisconnect, first},
                                                        {T::meOpen, second},
                                                        {T::meConnect, second}}));
}

// The bytes the process's heap has handed out and not taken back.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A compressed request of 16 MiB (a small frame) inflates to its whole body
// on the server; once answered, neither the server's connection thread nor
// the client keeps that room for its next request.
TEST_F(ServerEngineTest, TheBuffersOfALargeCompressedRequestAreGivenBackOnceItIsDone) {
  Open();
  TEngineClient client(Port);
  client.OpenAndLogin(u"Large");
  client.Session.SetCompression(6);
  EXPECT_EQ(client.Session.GetRemoteServerName(), u"CVLSrvr");
  const size_t before = AllocatedBytes();
  const std::vector<char> zeros(1024 * 1024);
  std::u16string name;
  client.Session.Execute(
      kRequestServerName,
      [&](TCVLCommsMemoryStream& Out) {
        for (int32_t i = 0; i < 16; ++i) Out.Write(zeros.data(), static_cast<int32_t>(zeros.size()));
      },
      [&](TCVLCommsMemoryStream& In) { In.ReadString(name, false, 0); });
  EXPECT_EQ(name, u"CVLSrvr");
  // The server's thread gives its buffers back just after its reply.
  constexpr size_t kSlack = 8 * 1024 * 1024;
  EXPECT_TRUE(WaitUntil([&] { return AllocatedBytes() < before + kSlack; }))
      << (AllocatedBytes() - before) / 1024 << " KiB still held";
}

// Opening hashes the administrator's password once: every connect's
// session makes its configuration with that hash instead of hashing again
// (a hash made anew would carry a salt of its own).
TEST_F(ServerEngineTest, AConnectTakesTheAdministratorsPasswordHashMadeAtOpen) {
  Open();
  const std::u16string hash = Server.Engine.GetSecuritySettings().AdminPasswordHash;
  EXPECT_TRUE(VerifyPasswordHash(test::kAdminPassword, hash));
  for (const char16_t* name : {u"First", u"Second"}) {
    TEngineClient client(Port);
    client.OpenAndLogin(name);
    TCVLServerUserSessionManager& session = Locked(client.Session.GetServerHandle());
    TCVLScopeExit unlock([&] { session.Unlock(); });
    EXPECT_EQ(session.GetSecuritySettings().AdminPasswordHash, hash) << test::U8(name);
    EXPECT_EQ(session.GetConfig()->GetAdminUser()->GetPassword(), hash) << test::U8(name);
  }
  // New settings may name another password: the old hash goes with them.
  TCVLSecuritySettings changed = Server.Engine.GetSecuritySettings();
  changed.AdminPassword = u"Other pw";
  Server.Engine.SetSecuritySettings(changed);
  EXPECT_EQ(Server.Engine.GetSecuritySettings().AdminPasswordHash, u"");
}

// A client's session opens its local session (configuration, log, lock
// file) only for its login, and closes it again when the login fails; the
// connect and the logout's detach are logged either way.
TEST_F(ServerEngineTest, AClientsSessionOpensOnlyForItsLogin) {
  Open();
  TEngineClient client(Port);
  client.Open(u"Early");
  const int32_t handle = client.Session.GetServerHandle();
  const auto opened = [&] {
    TCVLServerUserSessionManager& session = Locked(handle);
    TCVLScopeExit unlock([&] { session.Unlock(); });
    return session.GetOpened();
  };
  EXPECT_FALSE(opened());
  EXPECT_EQ(test::CatchCVL([&] { client.Session.Login(test::kAdminUser, u"wrong pw"); }).GetErrorCode(),
            kErrorLoginFailed);
  EXPECT_FALSE(opened());
  client.Session.Login(test::kAdminUser, test::kAdminPassword);
  EXPECT_TRUE(opened());
  EXPECT_EQ(Server.TypesOf(u"Early"), (std::vector<T>{T::meOpen, T::meConnect, T::meLogin}));
  client.Session.Logout();
  ASSERT_TRUE(WaitUntil([&] { return Server.Engine.GetSessionCount() == 0; }));
  Server.Engine.Close();

  TCVLEngineManager engine;
  engine.GetSettings().SetConfigPath(UTF8ToUTF16(Server.Folder.Path()));
  engine.Open();
  test::TTestLocalSession session(engine);
  session.Open(u"Tests", u"Check", u"");
  int32_t connects = 0;
  int32_t detaches = 0;
  for (const test::TLogged& event : test::ReadLog(session)) {
    if (event.Category == kLogInformation && event.FunctionCode == kServerConnectCode) ++connects;
    if (event.Category == kLogInformation && event.FunctionCode == 6) ++detaches;
  }
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(detaches, 1);
}

TEST_F(ServerEngineTest, AClientGoneBeforeItsLoginLeavesNoSession) {
  Open();
  {
    TEngineClient client(Port);
    client.Open(u"Brief");
    EXPECT_EQ(Server.Engine.GetSessionCount(), 1);
    client.Session.Close();
  }
  ASSERT_TRUE(WaitUntil([&] { return Server.TypesOf(u"Brief").size() == 4; }));
  EXPECT_EQ(Server.TypesOf(u"Brief"), (std::vector<T>{T::meOpen, T::meConnect, T::meDisconnect, T::meClose}));
  EXPECT_EQ(Server.Engine.GetSessionCount(), 0);
}

TEST_F(ServerEngineTest, DisconnectAndRemoveRefuseTheOwnSessionAndAnUnknownOne) {
  Open();
  TEngineClient asking(Port);
  TEngineClient other(Port);
  asking.OpenAndLogin(u"Asking");
  other.OpenAndLogin(u"Other");
  const int32_t own = asking.Session.GetServerHandle();
  const int32_t handle = other.Session.GetServerHandle();
  const std::u16string unknown = u"4000";
  {
    TCVLServerUserSessionManager& session = Locked(own);
    struct TCase {
      std::u16string Statement;
      int32_t Code;
      std::u16string Message;
    };
    const std::u16string ownText = IntToString(own);
    const TCase cases[] = {
        {u"DISCONNECT SERVER SESSION " + ownText, 1108,
         u"The current session ID " + ownText + u" cannot be disconnected or removed"},
        {u"REMOVE SERVER SESSION " + ownText, 1108,
         u"The current session ID " + ownText + u" cannot be disconnected or removed"},
        {u"DISCONNECT SERVER SESSION " + unknown, 1107,
         u"The session ID " + unknown + u" is no longer present on the server"},
        {u"REMOVE SERVER SESSION " + unknown, 1107,
         u"The session ID " + unknown + u" is no longer present on the server"},
        {u"DISCONNECT SERVER SESSION " + IntToString(handle), 0, u""},
    };
    for (const TCase& c : cases) {
      const ECVLException error = test::RunSQL(session, c.Statement);
      EXPECT_EQ(error.GetErrorCode(), c.Code) << test::U8(c.Statement);
      EXPECT_EQ(error.GetErrorMsg(), c.Message) << test::U8(c.Statement);
    }
    // The other client's session is detached, not gone: it logged in.
    EXPECT_EQ(Server.TypesOf(u"Other").back(), T::meDisconnect);
    EXPECT_EQ(Server.Engine.GetSessionCount(), 2);
    EXPECT_EQ(test::RunSQL(session, u"REMOVE SERVER SESSION " + IntToString(handle)).GetErrorCode(), 0);
    session.Unlock();
  }
  EXPECT_EQ(Server.TypesOf(u"Other").back(), T::meClose);
  EXPECT_EQ(Server.Engine.GetSessionCount(), 1);
  // The removed client's next request finds its session gone.
  EXPECT_EQ(test::CatchCVL([&] { other.Session.GetRemoteServerName(); }).GetErrorCode(),
            kErrorSessionNotPresent);
}

TEST_F(ServerEngineTest, DeadSessionsGoBeyondTheirNumberAndAfterTheirAge) {
  Server.Engine.SetMaxDeadSessions(1);
  Server.Engine.SetDeadSessionExpiration(0);
  Server.Engine.SetDeadSessionInterval(3600);  // the test runs the check itself
  Open();
  TEngineClient first(Port);
  TEngineClient second(Port);
  TEngineClient connected(Port);
  first.OpenAndLogin(u"First");
  second.OpenAndLogin(u"Second");
  connected.OpenAndLogin(u"Connected");
  ASSERT_TRUE(Server.Engine.DisconnectServerSession(first.Session.GetServerHandle()));
  ASSERT_TRUE(Server.Engine.DisconnectServerSession(second.Session.GetServerHandle()));
  ASSERT_EQ(Server.Engine.GetSessionCount(), 3);

  // One dead session is kept: the second in handle order goes.
  Server.Engine.CheckForDeadServerUserSessionManagers();
  EXPECT_EQ(Server.Engine.GetSessionCount(), 2);
  EXPECT_EQ(Server.TypesOf(u"Second").back(), T::meClose);
  EXPECT_EQ(Server.TypesOf(u"First").back(), T::meDisconnect);

  // By age: more than a second since its last connection.
  Server.Engine.SetDeadSessionExpiration(1);
  Server.Engine.CheckForDeadServerUserSessionManagers();
  EXPECT_EQ(Server.Engine.GetSessionCount(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  Server.Engine.CheckForDeadServerUserSessionManagers();
  EXPECT_EQ(Server.Engine.GetSessionCount(), 1);
  EXPECT_EQ(Server.TypesOf(u"First").back(), T::meClose);
  // A connected session is never dead.
  EXPECT_EQ(connected.Session.GetRemoteServerName(), u"CVLSrvr");
}

TEST_F(ServerEngineTest, AJobRunsOnItsOwnSessionAsItsRunUserAndItsRunIsKept) {
  Open();
  TEngineClient admin(Port);
  admin.OpenAndLogin(u"Admin");
  TCVLServerUserSessionManager& session = Locked(admin.Session.GetServerHandle());
  TCVLScopeExit unlock([&] { session.Unlock(); });
  ASSERT_EQ(test::RunSQL(session, u"CREATE USER Runner PASSWORD 'run pw'").GetErrorCode(), 0);
  ASSERT_EQ(test::RunSQL(session,
                         u"CREATE JOB Tick RUN AS Runner FROM DATE '2000-01-01' TO DATE '2099-12-31' "
                         u"EVERY 1 MINUTES BETWEEN TIME '00:00:00' AND TIME '23:59:59' BEGIN END "
                         u"DESCRIPTION 'Every minute'")
                .GetErrorCode(),
            0);
  Server.Engine.CheckForJobsToRun(false);
  ASSERT_TRUE(WaitUntil([&] { return Server.TypesOf(u"Tick").size() == 4; }));
  const std::vector<test::TSessionEvent> events = Server.EventsOf(u"Tick");
  EXPECT_EQ(Server.TypesOf(u"Tick"), (std::vector<T>{T::meOpen, T::meLogin, T::meLogout, T::meClose}));
  EXPECT_TRUE(events[0].JobSession);
  EXPECT_EQ(events[1].UserName, u"Runner");
  EXPECT_NE(events[0].Handle, session.GetHandle());
  // The run was written; the job is not in progress any more.
  Server.Engine.WaitForJobsToRun();
  TCVLReadGuard read(*session.GetConfigManager());
  auto* job = static_cast<TCVLJob*>(session.GetConfig()->GetJobs().FindByName(u"Tick", true));
  EXPECT_GT(job->GetLastRun(), 0);
}

TEST_F(ServerEngineTest, AJobWhoseRoutineCannotBePreparedIsNotStartedAgain) {
  Open();
  TEngineClient admin(Port);
  admin.OpenAndLogin(u"Admin");
  {
    TCVLServerUserSessionManager& session = Locked(admin.Session.GetServerHandle());
    TCVLScopeExit unlock([&] { session.Unlock(); });
    ASSERT_EQ(test::RunSQL(session,
                           u"CREATE JOB Broken RUN AS Administrator FROM DATE '2000-01-01' TO DATE "
                           u"'2099-12-31' EVERY 1 MINUTES BETWEEN TIME '00:00:00' AND TIME '23:59:59' "
                           u"BEGIN DELETE FROM NoSuchTable; END")
                  .GetErrorCode(),
              0);
  }
  Server.Engine.CheckForJobsToRun(false);
  ASSERT_TRUE(WaitUntil([&] { return Server.TypesOf(u"Broken").size() == 4; }));
  Server.Engine.WaitForJobsToRun();
  // Due again at once (it never ran), but marked: no second session.
  Server.Engine.CheckForJobsToRun(false);
  Server.Engine.WaitForJobsToRun();
  EXPECT_EQ(Server.TypesOf(u"Broken"), (std::vector<T>{T::meOpen, T::meLogin, T::meLogout, T::meClose}));
}

// A client's server procedure call (request 10000) reaches the server's
// procedure event with its name and parameters; the handler's status
// message reaches the client meanwhile and its output parameters come back.
TEST_F(ServerEngineTest, AServerProcedureCallReachesTheProcedureEventAndItsOutputComesBack) {
  std::u16string called;
  Server.Engine.SetOnServerEngineManagerProcedureEvent([&](TCVLServerEngineManagerProcedure& Procedure) {
    called = Procedure.GetName();
    TCVLParamValues& params = Procedure.GetParamValues();
    Procedure.SendStatusMessage(u"Doubling");
    params.FindByName(u"Doubled")->SetAsInteger(params.FindByName(u"Amount")->GetAsInteger() * 2);
  });
  Open();
  TEngineClient client(Port);
  client.OpenAndLogin(u"Caller");
  std::vector<std::u16string> statuses;
  client.Session.SetOnStatusMessage([&](const std::u16string& Text) { statuses.push_back(Text); });
  TCVLParamValues params(client.Session.GetCharacterSet());
  const auto add = [&](const char16_t* Name, int32_t Type) {
    TCVLParamValue* param = params.CreateNew();
    param->SetName(Name);
    param->SetParamType(Type);
    param->SetDataType(kTypeInteger);
    return param;
  };
  add(u"Amount", kParamTypeInput)->SetAsInteger(21);
  add(u"Doubled", kParamTypeOutput);
  client.Session.Execute(
      kRequestUserRequest,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteString(u"Double", 0, false, 0);
        params.Save(Out);
      },
      [&](TCVLCommsMemoryStream& In) { params.LoadOutputParams(In); });
  EXPECT_EQ(called, u"Double");
  EXPECT_EQ(params.FindByName(u"Doubled")->GetAsInteger(), 42);
  EXPECT_EQ(statuses, std::vector<std::u16string>{u"Doubling"});
}

// The rows of a Configuration table of Client's session in the order of
// its first index, one text per row: the named columns joined by "|", a
// null shown as "NULL".
std::vector<std::string> ConfigurationRows(TEngineClient& Client, const std::u16string& Table,
                                           const std::vector<std::u16string>& Columns) {
  TCVLDatabaseManager* config = Client.Session.OpenDatabase(u"Configuration", TCVLLockType::ltShared);
  const std::unique_ptr<TCVLCursor> cursor(config->OpenTable(u"", Table, true, false));
  std::vector<std::string> rows;
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
  for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
    cursor->GetCurrentRow(*row, false);
    std::string text;
    for (const std::u16string& name : Columns) {
      const int32_t position = cursor->GetColumns().FindByName(name, true)->GetPosition();
      const TCVLValue& value = *row->GetValues().GetItem(position);
      text +=
          (text.empty() ? "" : "|") + (value.GetNull() ? std::string("NULL") : test::U8(value.GetAsString()));
    }
    rows.push_back(text);
  }
  return rows;
}

// In a server engine an administrator's ServerSessions lists every client's
// session, attached or not, logged in or not; ServerSessionLocks and
// ServerSessionStatistics what each holds open; SessionStatistics is left
// to them. Anyone else gets the tables empty.
TEST_F(ServerEngineTest, TheServerSessionTablesListTheClientsSessionsToAnAdministrator) {
  Open();
  test::TScratchFolder data;
  TEngineClient admin(Port);
  admin.OpenAndLogin(u"Admin");
  {
    TCVLServerUserSessionManager& session = Locked(admin.Session.GetServerHandle());
    TCVLScopeExit unlock([&] { session.Unlock(); });
    ASSERT_EQ(test::RunSQL(session, u"CREATE DATABASE Main PATH '" + UTF8ToUTF16(data.Path()) + u"'")
                  .GetErrorCode(),
              0);
    ASSERT_EQ(test::RunSQL(session, u"CREATE USER Plain PASSWORD 'plain pw'").GetErrorCode(), 0);
  }
  TEngineClient reader(Port);
  reader.OpenAndLogin(u"Reader");
  TCVLDatabaseManager* main = reader.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
  TCVLStatementManager* create = main->PrepareStatement(u"CREATE TABLE Items (Code INTEGER)");
  create->Execute();
  main->FreeStatementManager(create);
  ASSERT_NE(main->OpenTable(u"", u"Items", false, false), nullptr);
  TEngineClient waiting(Port);
  waiting.Open(u"Waiting");
  TEngineClient plain(Port);
  plain.Open(u"Plain");
  plain.Session.Login(u"Plain", u"plain pw");
  TEngineClient gone(Port);
  gone.OpenAndLogin(u"Gone");
  ASSERT_TRUE(Server.Engine.DisconnectServerSession(gone.Session.GetServerHandle()));

  const auto id = [](TEngineClient& Client) { return std::to_string(Client.Session.GetServerHandle()); };
  EXPECT_EQ(ConfigurationRows(admin, u"ServerSessions",
                              {u"ID", u"Name", u"Description", u"Connected", u"Encrypted", u"IPAddress",
                               u"User", u"Process"}),
            (std::vector<std::string>{
                id(admin) + "|Admin|Remote Admin|TRUE|FALSE|127.0.0.1|Administrator|Client:1",
                id(reader) + "|Reader|Remote Reader|TRUE|FALSE|127.0.0.1|Administrator|Client:1",
                id(waiting) + "|Waiting|Remote Waiting|TRUE|FALSE|127.0.0.1|NULL|Client:1",
                id(plain) + "|Plain|Remote Plain|TRUE|FALSE|127.0.0.1|Plain|Client:1",
                id(gone) + "|Gone|Remote Gone|FALSE|FALSE|127.0.0.1|Administrator|Client:1"}));
  // Made, then attached (the texts compare as the times do).
  for (const std::string& times : ConfigurationRows(admin, u"ServerSessions", {u"Created", u"LastConnected"}))
    EXPECT_LE(times.substr(0, times.find('|')), times.substr(times.find('|') + 1)) << times;
  std::set<std::string> databaseLocks;
  for (const std::string& lock : ConfigurationRows(admin, u"ServerSessionLocks",
                                                   {u"SessionID", u"SessionName", u"DatabaseName",
                                                    u"ObjectName", u"ObjectType", u"LockType", u"Number"}))
    if (lock.find("|Database|") != std::string::npos) databaseLocks.insert(lock);
  EXPECT_EQ(databaseLocks, (std::set<std::string>{id(reader) + "|Reader|Main|Main|Database|Shared|NULL"}));
  const std::vector<std::string> statistics =
      ConfigurationRows(admin, u"ServerSessionStatistics", {u"SessionName", u"DatabaseName", u"TableName"});
  EXPECT_EQ(std::set<std::string>(statistics.begin(), statistics.end()),
            (std::set<std::string>{"Reader|Main|Items"}));
  EXPECT_TRUE(ConfigurationRows(admin, u"SessionStatistics", {u"SessionName"}).empty());
  EXPECT_TRUE(ConfigurationRows(plain, u"ServerSessions", {u"ID"}).empty());
  EXPECT_TRUE(ConfigurationRows(plain, u"ServerSessionLocks", {u"SessionID"}).empty());
  EXPECT_TRUE(ConfigurationRows(plain, u"ServerSessionStatistics", {u"SessionID"}).empty());
}

// A server session is a mixed session: a store defined on the server as
// remote is reached on its own server (here the same one) with the store's
// login, and the client lists the files of the store behind it.
TEST_F(ServerEngineTest, AServerSessionsRemoteStoreIsReachedOnItsServer) {
  Open();
  test::TScratchFolder files;
  std::ofstream(files.Bytes("kept.bak")) << "data";
  TEngineClient admin(Port);
  admin.OpenAndLogin(u"Admin");
  {
    TCVLServerUserSessionManager& session = Locked(admin.Session.GetServerHandle());
    TCVLScopeExit unlock([&] { session.Unlock(); });
    ASSERT_EQ(test::RunSQL(session, u"CREATE STORE Files AS LOCAL PATH '" + UTF8ToUTF16(files.Path()) + u"'")
                  .GetErrorCode(),
              0);
    ASSERT_EQ(
        test::RunSQL(session, u"CREATE STORE Far AS REMOTE ADDRESS '127.0.0.1' PORT " + IntToString(Port) +
                                  u" USER \"Administrator\" PASSWORD 'Admin pw' STORE Files")
            .GetErrorCode(),
        0);
  }
  TCVLStoreManager* far = admin.Session.OpenStore(u"Far", TCVLLockType::ltShared, false);
  far->RefreshFiles(u"*");
  ASSERT_EQ(far->GetFilesList().GetNumStoreFiles(), 1);
  EXPECT_EQ(far->GetFilesList().GetStoreFile(0).GetName(), u"kept.bak");
  // The store's own login is a session of the server beside the client's.
  EXPECT_EQ(Server.Engine.GetSessionCount(), 2);
  admin.Session.CloseStore(far);
  EXPECT_TRUE(WaitUntil([&] { return Server.Engine.GetSessionCount() == 1; }));
}

}  // namespace
}  // namespace cvl
