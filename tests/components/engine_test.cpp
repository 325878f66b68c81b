// The engine of the process, the session component and the database
// component over a local engine whose configuration is in memory: setting
// rules and clamps, start failures, the session registry, connecting and
// logging in, and databases opened by name.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client_server/cvlmixed.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver_engine.h"
#include "client_server/server_engine_support.h"
#include "components/cvlcomperrors.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "config/cvlconfigroot.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlutf.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"

namespace cvl {
namespace {

// The administrator's password in a new configuration.
const std::u16string kAdminPassword = TCVLSecuritySettings{}.AdminPassword;

// The message an action raised (empty when none).
template <typename F>
std::u16string MessageOf(F&& Action) {
  // The handler covers Exception and the classes derived from it; another kind of exception passes
  // through and fails the test. An empty result means that Action came to its end, so a comparison
  // with a full message also proves that something was raised.
  try {
    Action();
  } catch (const Exception& E) {
    return E.GetMessage();
  }
  return {};
}

// Every test starts and ends with the process's engine stopped, its
// configuration in memory.
class EngineTest : public ::testing::Test {
 protected:
  // The engine is one object shared by the tests of the process, so its state outlives a test. It
  // is stopped before its configuration is touched, because at least some of its settings refuse a
  // change while it runs.
  void SetUp() override {
    Engine().SetActive(false);
    Engine().SetConfigMemory(true);
  }
  // The stop handlers are detached before the engine is stopped. They may hold references to local
  // variables of the test body, which has returned by now, and stopping with them in place would
  // call them. Only the settings named here and in SetUp are put back; a test that changes others
  // has to restore them itself.
  void TearDown() override {
    Engine().SetBeforeStop(nullptr, nullptr);
    Engine().SetAfterStop(nullptr, nullptr);
    Engine().SetActive(false);
    db::TStrings none;
    Engine().SetBufferedFileIOSettings(none);
  }
  static TCVLEngineInstance& Engine() { return DefaultEngine().Instance(); }

  // A local session logged in as the administrator.
  static void LogIn(TCVLSession& Session) {
    // User and password must be in place before Open, which connects and logs in as one step.
    // Callers do not start the engine first.
    Session.SetLoginUser(u"Administrator");
    Session.SetLoginPassword(kAdminPassword);
    Session.Open();
  }

  // Runs SQL that returns no rows in Database.
  static void RunSQL(TCVLDatabaseManager& Database, const std::u16string& SQL) {
    // The guard is set up after the statement exists and before it runs, so the statement goes
    // back to Database even when Execute raises.
    TCVLStatementManager* statement = Database.PrepareStatement(SQL);
    TCVLScopeExit free([&] { Database.FreeStatementManager(statement); });
    statement->Execute();
  }
  // Runs SQL in the session's Configuration database.
  static void RunConfigSQL(TCVLSession& Session, const std::u16string& SQL) {
    // The session must be connected, since the work goes through its handle. RunSQL frees its
    // statement before it returns, so the guard here closes the database with no statement of this
    // call left in it.
    TCVLSessionManager& manager = Session.GetHandle();
    TCVLDatabaseManager* database = manager.OpenDatabase(u"Configuration", TCVLLockType::ltShared);
    TCVLScopeExit close([&] { manager.CloseDatabase(database); });
    RunSQL(*database, SQL);
  }
};

// The defaults are read from the shared engine, so this part depends on no earlier test having
// left a changed signature, password or address list behind.
TEST_F(EngineTest, SettingsKeepTheirDefaultsAndClamps) {
  TCVLEngineInstance& engine = Engine();
  EXPECT_EQ(engine.GetSignature(), kDefaultSignature);
  EXPECT_EQ(engine.GetEncryptionPassword(), kDefaultEncryptionPassword);
  EXPECT_EQ(engine.GetServerAuthorizedAddresses().Items(), std::vector<std::u16string>{u"*"});

  // A value below the minimum is raised to it, not refused: 1000 becomes 262144, a session timeout
  // of 5 becomes 60, an expiration of 0 becomes 10, an interval of 1 becomes 30 and a cache size
  // of 0 becomes 1.
  engine.SetMaxLogFileSize(1000);
  EXPECT_EQ(engine.GetMaxLogFileSize(), 262144);
  engine.SetServerSessionTimeout(5);
  EXPECT_EQ(engine.GetServerSessionTimeout(), 60);
  engine.SetServerDeadSessionExpiration(0);
  EXPECT_EQ(engine.GetServerDeadSessionExpiration(), 10);
  engine.SetServerDeadSessionInterval(1);
  EXPECT_EQ(engine.GetServerDeadSessionInterval(), 30);
  engine.SetServerThreadCacheSize(0);
  EXPECT_EQ(engine.GetServerThreadCacheSize(), 1);

  // A missing dot is put in front, so "cfg" is read back as ".cfg". An empty extension is ignored
  // and leaves the earlier one in force.
  engine.SetConfigExtension(u"cfg");
  EXPECT_EQ(engine.GetConfigExtension(), u".cfg");
  engine.SetConfigExtension(u"");
  EXPECT_EQ(engine.GetConfigExtension(), u".cfg");
  // An extension that has its dot is taken as it is, in its own letter case. TearDown does not
  // reset it, so this is the value the following tests find.
  engine.SetConfigExtension(u".CVLCfg");
  EXPECT_EQ(engine.GetConfigExtension(), u".CVLCfg");
  // The clamped size from above would otherwise stay in the shared engine for the tests that
  // follow.
  engine.SetMaxLogFileSize(16777216);
}

// The refusal has to come before the setting is stored, so a failed call changes nothing. The
// setter compares the new value with the old one before it looks at the engine's state, which lets
// an equal value through.
TEST_F(EngineTest, AStoppedOnlySettingRefusesARunningEngine) {
  TCVLEngineInstance& engine = Engine();
  engine.Open();
  // The name read back afterwards is still the old one, which shows that the message was raised
  // before the assignment.
  EXPECT_EQ(MessageOf([&] { engine.SetConfigName(u"Other"); }),
            u"Cannot perform this operation when the engine has been started");
  EXPECT_EQ(engine.GetConfigName(), u"CVLConfig");
  // 1 << 25 is 33554432, well above the minimum of 262144, so the clamp plays no part in this
  // refusal.
  EXPECT_EQ(MessageOf([&] { engine.SetMaxLogFileSize(1 << 25); }),
            u"Cannot perform this operation when the engine has been started");
  // An equal value is no change.
  engine.SetConfigName(u"CVLConfig");
  // A client engine answers the server queries once started.
  EXPECT_EQ(engine.GetServerUpTime(), -1);
  // Without a server there are no sessions to count, and disconnecting number 1 reports false
  // instead of raising.
  EXPECT_EQ(engine.GetServerSessionCount(), 0);
  EXPECT_FALSE(engine.DisconnectServerSession(1));
  engine.Close();
  // Stopped and running without a server are two different answers: the query gave -1 while the
  // client engine ran, and raises now that it is closed.
  EXPECT_EQ(MessageOf([&] { engine.GetServerUpTime(); }),
            u"Cannot perform this operation when the engine has not been started");
}

// The lines are checked when the engine starts, not when they are set. A start that fails on one
// must leave the engine stopped and ready for another try with other settings.
TEST_F(EngineTest, ABadBufferedFileLineStopsTheStart) {
  // Line is the text handed to the engine and Shown the text its error quotes, in which the blanks
  // after the commas are gone. The first case has four fields instead of five; the second has a
  // word where a number belongs.
  const struct {
    std::u16string Line, Shown;
  } cases[] = {
      {u"*.CVLTbl, 4096, 65536, 10", u"*.CVLTbl,4096,65536,10"},
      {u"*.CVLTbl, abc, 65536, 10, True", u"*.CVLTbl,abc,65536,10,True"},
  };
  // The cases share one engine, so a pass has to undo its handlers and settings before the next
  // begins.
  for (const auto& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Line));
    std::vector<std::string> events;
    // The list of events is new in each pass and the handlers write to it by reference.
    Engine().SetBeforeStop(&DefaultEngine(), [&](TCVLEngine&) { events.push_back("BeforeStop"); });
    Engine().SetAfterStop(&DefaultEngine(), [&](TCVLEngine&) { events.push_back("AfterStop"); });
    Engine().SetBufferedFileIO(true);
    db::TStrings lines;
    lines.Add(c.Line);
    // The setter accepts the bad line. It stands outside the try block, so an error raised here
    // would end the test instead of being compared.
    Engine().SetBufferedFileIOSettings(lines);
    try {
      Engine().Open();
      // Reached only when Open returns normally, which would otherwise pass unnoticed because no
      // error would be there to compare.
      ADD_FAILURE() << "the start went on";
    } catch (const ECVLError& E) {
      EXPECT_EQ(E.GetMessage(), u"Invalid engine file IO buffer settings found: \"" + c.Shown + u"\"");
    }
    // A failed start is wound up through the stop events, in their usual order, although the
    // caller never saw the engine active.
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeStop", "AfterStop"}));
    EXPECT_FALSE(Engine().GetActive());
    // The handlers must go before the pass ends: the events they refer to are destroyed with it,
    // and the next stop would write to a dead vector.
    Engine().SetBufferedFileIO(false);
    Engine().SetBeforeStop(nullptr, nullptr);
    Engine().SetAfterStop(nullptr, nullptr);
  }
  // A good line starts the engine.
  db::TStrings good;
  // This is the first bad case with the missing fifth field added.
  good.Add(u"*.CVLTbl, 4096, 65536, 10, True");
  Engine().SetBufferedFileIOSettings(good);
  Engine().Open();
  EXPECT_TRUE(Engine().GetActive());
}

// Names are compared without regard to letter case, both when a session is looked up and when a
// name is checked for being taken.
TEST_F(EngineTest, TheRegistryFindsSessionsByName) {
  // An empty name stands for the default session, which exists without a test having made it. It
  // is the same object that DefaultSession returns, not a copy.
  TCVLSession& fallback = *Engine().FindSession(u"");
  EXPECT_EQ(&fallback, &DefaultSession());
  EXPECT_EQ(fallback.GetSessionName(), u"Default");
  EXPECT_EQ(fallback.GetSessionDescription(), u"Auto-Created Default Session");

  // Naming the session is enough to make it known to the engine; it is not opened here.
  TCVLSession other;
  other.SetSessionName(u"Reports");
  EXPECT_EQ(Engine().FindSession(u"REPORTS"), &other);
  // Two ways to ask for an unknown name: FindSession answers null, GetSessionByName raises an
  // error that quotes the name.
  EXPECT_EQ(Engine().FindSession(u"Nowhere"), nullptr);
  EXPECT_EQ(MessageOf([&] { Engine().GetSessionByName(u"Nowhere"); }),
            u"Session name 'Nowhere' is not valid");
  // The clash is found although the case differs, "reports" against "Reports", and the message
  // shows the name as the caller wrote it.
  TCVLSession clash;
  EXPECT_EQ(MessageOf([&] { clash.SetSessionName(u"reports"); }), u"Session name 'reports' already exists");

  // Numbers are the lowest free ones.
  const int32_t first = Engine().GetSessionNumber();
  // With the first number still held, the next free one is its neighbour. If the first call gives
  // 1, this one gives 2.
  const int32_t second = Engine().GetSessionNumber();
  EXPECT_EQ(second, first + 1);
  // Giving back the lower number leaves a gap below the second, and the next request fills that
  // gap instead of going on to first + 2.
  Engine().PutSessionNumber(first);
  EXPECT_EQ(Engine().GetSessionNumber(), first);
  // Both numbers are returned so that the shared engine does not count them as taken after the
  // test.
  Engine().PutSessionNumber(first);
  Engine().PutSessionNumber(second);
}

// The first half works on a closed session, where the setters correct what they are given. The
// second half opens it, after which some settings are refused and others take effect at once.
TEST_F(EngineTest, SessionSettingsClampAndRefuseAnOpenSession) {
  TCVLSession session;
  // Most of these limits are lower ones: -5 retries become 0, a progress interval of 50 becomes
  // 100, a ping interval of 3 becomes 10 and a remote timeout of 20 becomes 60.
  session.SetRecordLockRetryCount(-5);
  EXPECT_EQ(session.GetRecordLockRetryCount(), 0);
  session.SetProgressTimeInterval(50);
  EXPECT_EQ(session.GetProgressTimeInterval(), 100);
  // This limit works from above: a compression of 12 is cut to 9.
  session.SetRemoteCompression(12);
  EXPECT_EQ(session.GetRemoteCompression(), 9);
  session.SetRemotePingInterval(3);
  EXPECT_EQ(session.GetRemotePingInterval(), 10);
  session.SetRemoteTimeout(20);
  EXPECT_EQ(session.GetRemoteTimeout(), 60);
  // The same rule as for the engine's configuration extension: a missing dot is added, and an
  // empty value keeps the previous extension.
  session.SetLocalTableExtension(u"tbl");
  EXPECT_EQ(session.GetLocalTableExtension(), u".tbl");
  session.SetLocalTableExtension(u"");
  EXPECT_EQ(session.GetLocalTableExtension(), u".tbl");
  // A session that was given no signature of its own has the engine's.
  EXPECT_EQ(session.GetRemoteSignature(), Engine().GetSignature());

  session.SetSessionName(u"Clamps");
  LogIn(session);
  // Unlike the lock wait time below, this setting cannot change under an open session.
  EXPECT_EQ(MessageOf([&] { session.SetKeepTablesOpen(true); }),
            u"Cannot perform this operation on an open session");
  EXPECT_EQ(session.GetCurrentUser(), u"Administrator");
  // Row locking applies at once to the connected session.
  session.SetRecordLockWaitTime(250);
  // The value is read from the session manager behind the handle, not from the component, so it
  // shows that the change was passed on without reopening.
  EXPECT_EQ(session.GetHandle().GetRowLockWait(), 250);
}

// The engine type decides which sessions may connect: with etServer set, a remote session is
// turned away when it opens.
TEST_F(EngineTest, ARemoteSessionCannotConnectOnAServerEngine) {
  // The type is set while the engine is stopped, as SetUp left it.
  Engine().SetEngineType(TCVLEngineType::etServer);
  // TearDown does not reset the engine type. The guard does so on an early exit too, and it runs
  // after the session, declared later, is gone.
  TCVLScopeExit back([&] { Engine().SetEngineType(TCVLEngineType::etClient); });
  TCVLSession session;
  session.SetSessionName(u"Far");
  session.SetSessionType(TCVLSessionType::stRemote);
  EXPECT_EQ(MessageOf([&] { session.Open(); }), u"Cannot connect a remote session with the server engine");
  // The refused Open leaves nothing half done: no running engine and no connected session.
  EXPECT_FALSE(Engine().GetActive());
  EXPECT_FALSE(session.GetConnected());
}

// The engine as a server on 127.0.0.1: a remote client connects and logs
// in, the server events reach the handlers assigned through the engine
// component, the server queries answer, a server procedure call comes back
// with its output, and the server stops with the engine.
TEST_F(EngineTest, AServerEngineServesARemoteClient) {
  // Locals are destroyed in reverse order. The folder comes first so that the guard below has
  // stopped the engine, which keeps its configuration there, before the folder goes.
  test::TScratchFolder folder;
  // This test keeps the configuration in the scratch folder. The SetUp of the next test turns the
  // memory configuration on again.
  Engine().SetConfigMemory(false);
  Engine().SetConfigPath(UTF8ToUTF16(folder.Path()));
  Engine().SetEngineType(TCVLEngineType::etServer);
  Engine().SetServerAddress(u"127.0.0.1");
  // Port 0 lets the system choose a free port, so the test does not collide with another listener.
  // The real number is read from GetListeningPort once the server runs.
  Engine().SetServerPort(0);
  // The lock guards events and loginUser, which the server's handlers write and the test body
  // reads.
  std::mutex mutex;
  std::vector<TCVLServerSessionEventType> events;
  std::u16string loginUser;
  // The engine is stopped before the handlers are removed and before the variables they refer to
  // are destroyed. The guard is declared after those variables for this reason, and it also
  // restores the server settings that TearDown leaves alone.
  TCVLScopeExit back([&] {
    Engine().SetActive(false);
    DefaultEngine().SetOnServerSessionEvent(nullptr);
    DefaultEngine().SetOnServerSessionLogin(nullptr);
    DefaultEngine().SetOnServerProcedure(nullptr);
    Engine().SetEngineType(TCVLEngineType::etClient);
    Engine().SetServerPort(TCVLEngineInstance::kDefaultServerPort);
    Engine().SetServerAddress(u"");
    Engine().SetConfigPath(u"");
  });
  DefaultEngine().SetOnServerSessionEvent([&](TCVLEngine& Sender, TCVLServerSessionEventType Type,
                                              const TCVLServerSession& Session, TCVLBaseObject*&) {
    EXPECT_EQ(&Sender, &DefaultEngine());
    std::lock_guard<std::mutex> lock(mutex);
    // Events of other sessions are dropped. The administrator's local session below is named
    // "Local", so its events would not be mixed with those of the client, which opens as "Far".
    if (Session.Name == u"Far") events.push_back(Type);
  });
  DefaultEngine().SetOnServerSessionLogin([&](TCVLEngine&, const std::u16string& User, const std::u16string&,
                                              const std::u16string&, int32_t, Currency, int32_t,
                                              bool& Allow) {
    // Allow comes in as true, so a handler that leaves it alone lets the login go on.
    std::lock_guard<std::mutex> lock(mutex);
    loginUser = User;
    EXPECT_TRUE(Allow);
  });
  DefaultEngine().SetOnServerProcedure([](TCVLEngine&, TCVLServerProcedure& Procedure) {
    // The handler does not look at the procedure's name. It finds both parameters by name, so
    // their order in the request does not matter, and writes its answer into the output one. It
    // touches no shared variable and needs no lock.
    Procedure.GetParams()
        .ParamByName(u"Doubled")
        .SetAsInteger(Procedure.GetParams().ParamByName(u"Amount").AsInteger() * 2);
  });
  Engine().SetActive(true);
  // A running server reports zero or more here, where a client engine answers -1.
  EXPECT_GE(Engine().GetServerUpTime(), 0);
  // The cast doubles as a check that the server type of engine was built. It is asserted, because
  // the pointer is used right after.
  auto* server = dynamic_cast<TCVLServerEngineManager*>(&Engine().GetHandle());
  ASSERT_NE(server, nullptr);
  // Zero was only the request; a real port must have taken its place before the client can be told
  // where to connect.
  ASSERT_NE(server->GetListeningPort(), 0);

  // The built-in password is refused over the network: a local session of
  // the server's process gives the administrator another one first.
  {
    // This session manager works on the server's engine directly, without the network. The block
    // ends its life before the client connects.
    TCVLMixedSessionManager local(server, false);
    local.SetSecuritySettings(server->GetSecuritySettings());
    local.Open(u"Local:1", u"Local", u"");
    local.Login(u"Administrator", kAdminPassword);
    // An assertion rather than an expectation: the client logs in with this new password, so
    // nothing below can work if the statement fails.
    ASSERT_EQ(test::RunSQL(local, u"ALTER USER Administrator PASSWORD 'Remote pw'").GetErrorCode(), 0);
    local.Close();
  }
  // The client has an engine manager of its own and reaches the server through the port alone,
  // although both run in one process. The manager is declared before the session that points to
  // it, so it outlives it.
  TCVLEngineManager clientEngine;
  TCVLRemoteSessionManager client(&clientEngine, false);
  client.SetPort(server->GetListeningPort());
  client.SetPing(false);
  client.Open(u"Client:1", u"Far", u"");
  client.Login(u"Administrator", u"Remote pw");
  // The first count takes in the server's sessions, the second those with a connection. One client
  // that is still connected makes both 1.
  EXPECT_EQ(Engine().GetServerSessionCount(), 1);
  EXPECT_EQ(Engine().GetServerConnectedSessionCount(), 1);
  {
    // Login has returned, so the three events must be recorded by now, in the order open, connect,
    // login. The block releases the lock before the next request; holding it longer could block a
    // handler that waits for it.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(events, (std::vector<TCVLServerSessionEventType>{TCVLServerSessionEventType::seOpen,
                                                               TCVLServerSessionEventType::seConnect,
                                                               TCVLServerSessionEventType::seLogin}));
    EXPECT_EQ(loginUser, u"Administrator");
  }

  // One object serves both directions: it is written to the request with its input, and the output
  // from the reply is loaded back into it.
  TCVLParamValues params(client.GetCharacterSet());
  for (const auto& [name, type] :
       {std::pair{u"Amount", kParamTypeInput}, std::pair{u"Doubled", kParamTypeOutput}}) {
    // Both parameters are integers and differ in name and direction. Only Amount is given a value,
    // below.
    TCVLParamValue* param = params.CreateNew();
    param->SetName(name);
    param->SetParamType(type);
    param->SetDataType(kTypeInteger);
  }
  // With 21 as input the handler stores 21 * 2, so Doubled must come back as 42.
  params.FindByName(u"Amount")->SetAsInteger(21);
  // Execute takes the request code, a function that writes the request and one that reads the
  // reply.
  client.Execute(
      kRequestUserRequest,
      [&](TCVLCommsMemoryStream& Out) {
        // The procedure name goes first and the parameters follow; the server must read them in
        // this same order.
        Out.WriteString(u"Double", 0, false, 0);
        params.Save(Out);
      },
      [&](TCVLCommsMemoryStream& In) { params.LoadOutputParams(In); });
  EXPECT_EQ(params.FindByName(u"Doubled")->GetAsInteger(), 42);

  // The session is removed by its server handle while the client still holds its end. The first
  // call finds it and brings the count to 0; the second finds nothing and says so with false.
  EXPECT_TRUE(Engine().RemoveServerSession(client.GetServerHandle()));
  EXPECT_EQ(Engine().GetServerSessionCount(), 0);
  EXPECT_FALSE(Engine().RemoveServerSession(client.GetServerHandle()));
  // Closing must work although the server has already dropped the session.
  client.Close();
  Engine().SetActive(false);
  EXPECT_EQ(MessageOf([&] { Engine().GetServerUpTime(); }),
            u"Cannot perform this operation when the engine has not been started");
}

// Open connects and then logs in. When the login fails it has to undo the connection as well, so
// that the same session can be opened again.
TEST_F(EngineTest, AFailedLoginLeavesTheSessionDisconnected) {
  TCVLSession session;
  session.SetSessionName(u"Refused");
  session.SetLoginUser(u"Administrator");
  session.SetLoginPassword(u"wrong");
  EXPECT_THROW(session.Open(), ECVLError);
  EXPECT_FALSE(session.GetConnected());
  // No trace of the refused user is left, even though the login name is still set in the session's
  // properties.
  EXPECT_EQ(session.GetCurrentUser(), u"");

  // The login handler supplies what the properties leave out.
  session.SetLoginPassword(u"");
  // User and password come in by reference, and what the handler writes is used for the login. The
  // password was emptied above, so a success can only come from here.
  session.OnLogin = [](TCVLSession&, std::u16string& User, std::u16string& Password, bool&) {
    User = u"Administrator";
    Password = kAdminPassword;
  };
  session.Open();
  EXPECT_TRUE(session.GetConnected());
  // The kind of session is checked before the procedure is looked for, so the name need not exist.
  EXPECT_EQ(MessageOf([&] { session.CallRemoteProcedure(u"Any"); }),
            u"This method requires a remote session");
}

// Two kinds of database components appear: a temporary one the session makes and counts itself,
// and named ones the test makes. Lookups by name ignore letter case for both.
TEST_F(EngineTest, DatabasesOpenByNameAndCountTheirUsers) {
  TCVLSession session;
  session.SetSessionName(u"Data");
  // With connections not kept, a temporary database disappears as soon as its last user closes it,
  // which the counts below rely on.
  session.SetKeepConnections(false);
  LogIn(session);
  RunConfigSQL(session, u"CREATE DATABASE \"Sales\" IN MEMORY");
  // The guard is declared after the session and before the named database. It therefore runs when
  // that component is gone and the session is still there to execute the statement.
  TCVLScopeExit drop([&] { RunConfigSQL(session, u"DROP DATABASE \"Sales\""); });

  // The first call makes a temporary component for the database and the second finds it under
  // another spelling, so both references are one object with two users.
  TCVLDatabase& first = session.OpenDatabase(u"Sales");
  TCVLDatabase& again = session.OpenDatabase(u"SALES");
  EXPECT_EQ(&first, &again);
  EXPECT_TRUE(first.GetTemporary());
  EXPECT_EQ(first.GetRefCount(), 2);
  EXPECT_NE(first.GetHandle(), nullptr);
  EXPECT_EQ(session.GetDatabaseCount(), 1);
  // The count goes from 2 to 1 and the database stays. The second call brings it to 0 and takes it
  // off the session's list.
  session.CloseDatabase(&first);
  EXPECT_EQ(session.GetDatabaseCount(), 1);
  session.CloseDatabase(&first);
  EXPECT_EQ(session.GetDatabaseCount(), 0);

  // Transactions: the open-array form checks its elements.
  TCVLDatabase database(&session);
  // The component's own name and the database it opens are separate. Error messages below name
  // 'Books', while the tables live in 'Sales'.
  database.SetDatabaseName(u"Books");
  database.SetDatabase(u"Sales");
  database.Open();
  // One table and one view are made, so that the list of names can show both, and the transaction
  // without a list has a single table to take in.
  RunSQL(*database.GetHandle(), u"CREATE TABLE Orders (ID INTEGER)");
  RunSQL(*database.GetHandle(), u"CREATE VIEW Big AS SELECT * FROM Orders WHERE ID > 100");
  db::TStrings names;
  session.GetDatabases(names);
  EXPECT_NE(names.IndexOf(u"Sales"), -1);
  // The list is refilled, not extended: the database names from the previous call are gone. The
  // view counts as a table name here, and the order is by name, as Big was created after Orders.
  session.GetTableNames(u"Sales", names);
  EXPECT_EQ(names.Items(), (std::vector<std::u16string>{u"Big", u"Orders"}));
  // The list's own temporary database went again; the named one stays.
  EXPECT_EQ(session.GetDatabaseCount(), 1);
  EXPECT_EQ(MessageOf([&] {
              database.StartTransaction({u"A", int64_t{5}, u"B"}, -1);
            }),
            u"Invalid table name passed to StartTransaction in position 1");
  // The bad element is number 5 at position 1, counted from 0. It is found before the transaction
  // begins, so the valid "A" in front of it has no effect either.
  EXPECT_FALSE(database.GetInTransaction());
  // A list limits the transaction to the tables in it. Orders is found in other letter case, while
  // Lines was not listed.
  database.StartTransaction(std::vector<std::u16string>{u"Orders"}, -1);
  EXPECT_TRUE(database.TableInTransaction(u"ORDERS"));
  EXPECT_FALSE(database.TableInTransaction(u"Lines"));
  // A transaction does not nest: a second start is refused while one is active, whatever list it
  // brings.
  EXPECT_EQ(MessageOf([&] { database.StartTransaction(std::vector<std::u16string>{}, -1); }),
            u"Database 'Books' already has an active transaction");
  database.Rollback();
  EXPECT_FALSE(database.GetInTransaction());
  // Started with no list it takes in every table that exists.
  database.StartTransaction(std::vector<std::u16string>{}, -1);
  EXPECT_TRUE(database.TableInTransaction(u"orders"));
  EXPECT_FALSE(database.TableInTransaction(u"Lines"));
  database.Commit();
  EXPECT_FALSE(database.GetInTransaction());
  // The commit above ended the transaction, so another has nothing to end and raises.
  EXPECT_EQ(MessageOf([&] { database.Commit(); }), u"Database 'Books' has no active transaction");

  // A second component of the session may not take the name.
  TCVLDatabase clash(&session);
  // The name in use is 'Books'; 'books' clashes with it because case is ignored here too.
  EXPECT_EQ(MessageOf([&] { clash.SetDatabaseName(u"books"); }), u"Database name 'books' already exists");
  // The component must be closed before it can be pointed at another database.
  EXPECT_EQ(MessageOf([&] { database.SetDatabase(u"Other"); }),
            u"Cannot perform this operation on an open database");
  // Closed here so that the guard can drop the database without this component still using it.
  database.Close();
}

// The engine component's date arithmetic on framework date-times: month
// ends and leap years, midnight, and differences cut to the interval type.
TEST(EngineDateArithmetic, CalendarEdgesAndTruncation) {
  using YM = TCVLYearMonthIntervalType;
  using DT = TCVLDayTimeIntervalType;
  // Results are compared as text, which makes a failure readable as a date and time.
  const auto day = [](int32_t Y, int32_t M, int32_t D, int32_t H = 0, int32_t N = 0, int32_t S = 0) {
    return db::DateTimeToString(db::EncodeDateTime(Y, M, D, H, N, S));
  };
  // A time is a date-time on 30 December 1899, day 0 of these values, so only its fraction of a
  // day counts.
  const auto time = [](int32_t H, int32_t N, int32_t S = 0) {
    return db::EncodeDateTime(1899, 12, 30, H, N, S);
  };
  struct Case {
    std::u16string Want, Got;
  };
  // Year and month intervals are passed as months, day and time intervals as milliseconds: 45 *
  // 60000 is 45 minutes. From 29 February 2096, 48 months lead to 2100, divisible by 100 but not
  // by 400, so the day becomes 28. From 31 March 2001, 13 months back lead to February 2000, a
  // leap year, so it becomes 29.
  const Case cases[] = {
      // The day is cut to the target month's end, by the leap-year rule.
      {day(2024, 2, 29),
       db::DateTimeToString(TCVLEngine::AddYearMonthToDate(db::EncodeDateTime(2024, 1, 31), 1, YM::ymMonth))},
      {day(2023, 2, 28),
       db::DateTimeToString(TCVLEngine::AddYearMonthToDate(db::EncodeDateTime(2023, 1, 31), 1, YM::ymMonth))},
      {day(2100, 2, 28),
       db::DateTimeToString(TCVLEngine::AddYearMonthToDate(db::EncodeDateTime(2096, 2, 29), 48, YM::ymYear))},
      {day(2000, 2, 29), db::DateTimeToString(TCVLEngine::SubtractYearMonthFromDate(
                             db::EncodeDateTime(2001, 3, 31), 13, YM::ymYearMonth))},
      // A year interval counts whole years: 14 months add one year.
      {day(2025, 3, 15, 10, 30), db::DateTimeToString(TCVLEngine::AddYearMonthToDateTime(
                                     db::EncodeDateTime(2024, 3, 15, 10, 30), 14, YM::ymYear))},
      {day(2024, 2, 29, 23, 59), db::DateTimeToString(TCVLEngine::SubtractYearMonthFromDateTime(
                                     db::EncodeDateTime(2024, 3, 31, 23, 59), 1, YM::ymMonth))},
      // Time arithmetic wraps around midnight; timestamps move to the next day.
      {db::DateTimeToString(time(0, 15)),
       db::DateTimeToString(TCVLEngine::AddDayTimeToTime(time(23, 30), 45 * 60000, DT::dtMinute))},
      {db::DateTimeToString(time(23, 45)),
       db::DateTimeToString(TCVLEngine::SubtractDayTimeFromTime(time(0, 15), 30 * 60000, DT::dtHourMinute))},
      {day(2024, 3, 1, 0, 15), db::DateTimeToString(TCVLEngine::AddDayTimeToDateTime(
                                   db::EncodeDateTime(2024, 2, 29, 23, 30), 45 * 60000, DT::dtMinute))},
      {day(2023, 12, 31, 22, 0), db::DateTimeToString(TCVLEngine::SubtractDayTimeFromDateTime(
                                     db::EncodeDateTime(2024, 1, 1, 1, 0), 3 * 3600000, DT::dtHour))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Want);

  // Differences, first minus second, in calendar months or cut to the unit.
  EXPECT_EQ(TCVLEngine::SubtractDateFromDateAsYearMonth(db::EncodeDateTime(2024, 3, 1),
                                                        db::EncodeDateTime(2024, 2, 29), YM::ymMonth),
            1);
  // From December 2024 back to January 2023 is -23 months. Cut towards zero to whole years, that
  // leaves one year, or -12 months.
  EXPECT_EQ(TCVLEngine::SubtractDateFromDateAsYearMonth(db::EncodeDateTime(2023, 1, 1),
                                                        db::EncodeDateTime(2024, 12, 31), YM::ymYear),
            -12);
  // February 2024 has 29 days. The product, 2505600000, does not fit in 32 bits, hence the LL.
  EXPECT_EQ(TCVLEngine::SubtractDateFromDateAsDayTime(db::EncodeDateTime(2024, 3, 1),
                                                      db::EncodeDateTime(2024, 2, 1), DT::dtDay),
            29LL * 86400000);
  // The difference is 90 minutes and 59 seconds; a minute interval drops the seconds.
  EXPECT_EQ(TCVLEngine::SubtractTimeFromTimeAsDayTime(time(10, 30, 59), time(9, 0), DT::dtMinute),
            90LL * 60000);
  // One hour is left of 28 February, 29 February adds 24 and 1 March one more, which makes 26.
  EXPECT_EQ(TCVLEngine::SubtractDateTimeFromDateTimeAsDayTime(
                db::EncodeDateTime(2024, 3, 1, 1, 0), db::EncodeDateTime(2024, 2, 28, 23, 0), DT::dtHour),
            26LL * 3600000);

  // A result without a date is refused rather than read as day 0.
  EXPECT_THROW(TCVLEngine::SubtractYearMonthFromDate(db::EncodeDateTime(1, 1, 1), 1, YM::ymMonth),
               db::EConvertError);
  // The engine component offers the SQL literal routines as well.
  EXPECT_EQ(TCVLEngine::QuotedSQLStr(u"O'Brien"), u"'O''Brien'");
}

}  // namespace
}  // namespace cvl
