// The session and database components over a local and over a remote
// session: databases opened by name, transactions, name clashes, logins,
// store files moved to and from streams, and what reaches logs and traces.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client_server/cvlcommsmgr.h"
#include "client_server/cvlserver.h"
#include "components/cvlcompconv.h"
#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/cvldatabase.h"
#include "components/cvlsession.h"
#include "components/framework/dberrors.h"
#include "components/framework/dbparams.h"
#include "components/framework/dbstream.h"
#include "components/internal/cvlrowtexts.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlutf.h"
#include "remote_support.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/storage_support.h"

namespace cvl {
namespace {

using test::TModeSession;
using test::TSessionMode;

// The message an action raised (empty when none).
template <typename F>
std::u16string MessageOf(F&& Action) {
  // Catches only the library's Exception; anything else escapes and fails the test. An empty
  // result can therefore be compared like any other message.
  try {
    Action();
  } catch (const Exception& E) {
    return E.GetMessage();
  }
  return {};
}

db::TBytes BytesOf(const std::string& Text) {
  return db::TBytes(Text.begin(), Text.end());
}
// A failed ASSERT returns from this helper only; the calling test is marked as failed but
// continues.
void Put(db::TStream& Stream, const std::string& Text) {
  ASSERT_EQ(Stream.Write(Text.data(), static_cast<int64_t>(Text.size())), static_cast<int64_t>(Text.size()));
}

class SessionTest : public ::testing::TestWithParam<TSessionMode> {
 protected:
  // Built anew for every test from the mode parameter, so a test starts with its own session and
  // database component.
  TModeSession Both{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Both, SessionTest, test::kBothModes, test::ModeName);

TEST_P(SessionTest, OpenDatabaseTwiceHoldsOneTemporaryDatabase) {
  TCVLSession& session = Both.Session();
  // With kept connections off, a temporary database goes as soon as its last reference is closed,
  // which the counts below depend on.
  session.SetKeepConnections(false);
  const int32_t before = session.GetDatabaseCount();
  TCVLDatabase& first = session.OpenDatabase(u"Test");
  TCVLDatabase& again = session.OpenDatabase(u"TEST");
  // Names are matched without regard to case, so the second open finds the first database and only
  // raises its reference count.
  EXPECT_EQ(&first, &again);
  EXPECT_TRUE(first.GetTemporary());
  EXPECT_EQ(first.GetRefCount(), 2);
  EXPECT_NE(first.GetHandle(), nullptr);
  EXPECT_EQ(session.GetDatabaseCount(), before + 1);
  // Takes the count from 2 to 1, so the database stays. The second close takes it to 0 and removes
  // it from the session.
  session.CloseDatabase(&first);
  EXPECT_EQ(session.GetDatabaseCount(), before + 1);
  session.CloseDatabase(&first);
  EXPECT_EQ(session.GetDatabaseCount(), before);
  // The database component of that name is the one it opens.
  EXPECT_EQ(&session.OpenDatabase(TModeSession::kDatabaseName), &Both.Database());
  session.CloseDatabase(&Both.Database());
}

TEST_P(SessionTest, DatabasesAndTableNamesAreListedThroughTheSession) {
  TCVLSession& session = Both.Session();
  session.SetKeepConnections(false);
  Both.Execute(u"CREATE TABLE Orders (ID INTEGER)");
  // The view is here because GetTableNames lists views along with tables.
  Both.Execute(u"CREATE VIEW Big AS SELECT * FROM Orders WHERE ID > 100");
  Both.Execute(u"CREATE TABLE Accounts (ID INTEGER)");
  Both.Execute(u"INSERT INTO Orders (ID) VALUES (7)");
  // A table open meanwhile on the same database keeps its cursor when the
  // list's own open of that database closes.
  TCVLTable orders;
  orders.SetSessionName(session.GetSessionName());
  orders.SetDatabaseName(TModeSession::kDatabaseName);
  orders.SetTableName(u"Orders");
  orders.Open();
  db::TStrings names;
  session.GetDatabases(names);
  EXPECT_NE(names.IndexOf(TModeSession::kDatabase), -1);
  session.GetTableNames(TModeSession::kDatabase, names);
  // The list is sorted by name, not by creation. The exact match also shows that the database
  // names left in the list by the call before were replaced.
  EXPECT_EQ(names.Items(), (std::vector<std::u16string>{u"Accounts", u"Big", u"Orders"}));
  // The list's own temporary database went again; the component stays.
  EXPECT_EQ(session.GetDatabaseCount(), 1);
  // Reads through the engine again, so a cursor lost when the list closed its database would show
  // here.
  orders.Refresh();
  orders.First();
  EXPECT_EQ(orders.FieldByName(u"ID").AsInteger(), 7);
}

TEST_P(SessionTest, TransactionsCheckTheirArgumentsAndAFailedCommitStaysActive) {
  TCVLDatabase& database = Both.Database();
  Both.Execute(u"CREATE TABLE Orders (ID INTEGER)");
  EXPECT_EQ(MessageOf([&] {
              // The position in the message counts from 0: the integer 5 is the second element,
              // hence position 1. The arguments are checked before anything starts, so no
              // transaction is left active.
              database.StartTransaction({u"Orders", int64_t{5}, u"Orders"}, -1);
            }),
            u"Invalid table name passed to StartTransaction in position 1");
  EXPECT_FALSE(database.GetInTransaction());

  // The engine's transaction ends behind the component's back: its Commit
  // fails and leaves the transaction marked active; Rollback then ends it.
  database.StartTransaction(std::vector<std::u16string>{u"Orders"}, -1);
  Both.Manager().Rollback();
  EXPECT_THROW(database.Commit(), ECVLError);
  EXPECT_TRUE(database.GetInTransaction());
  // Gives the engine a transaction again, so that the component's Rollback has one to end and can
  // clear its own mark.
  Both.Manager().StartTransaction(std::vector<std::u16string>{u"Orders"}, -1);
  database.Rollback();
  EXPECT_FALSE(database.GetInTransaction());
  EXPECT_EQ(MessageOf([&] { database.Rollback(); }), u"Database 'TestDB' has no active transaction");
}

TEST_P(SessionTest, TwoDatabaseComponentsOfASessionCannotShareAName) {
  TCVLDatabase clash(&Both.Session());
  // Differs from the existing component's name only in case, which still counts as a clash. The
  // refused name is not stored, so the component keeps its empty one.
  EXPECT_EQ(MessageOf([&] { clash.SetDatabaseName(u"testdb"); }), u"Database name 'testdb' already exists");
  EXPECT_EQ(clash.GetDatabaseName(), u"");
}

TEST_P(SessionTest, AFailedLoginLeavesTheSessionDisconnected) {
  TCVLSession other;
  other.SetSessionName(u"Refused");
  Both.PointAtServer(other);
  other.SetLoginUser(u"Administrator");
  other.SetLoginPassword(u"wrong");
  // After the refusal the user name and the remote ID must be back at their empty values, or the
  // component would look logged in.
  EXPECT_THROW(other.Open(), ECVLError);
  EXPECT_FALSE(other.GetConnected());
  EXPECT_EQ(other.GetCurrentUser(), u"");
  EXPECT_EQ(other.GetCurrentRemoteID(), 0);
}

// ---- Store files and streams ----

// The passwords of a login, of a failed login, of a user made by SQL and of
// a remote store reach no log event, log or status message, remote trace or
// server trace line.
TEST_P(SessionTest, NoPasswordReachesALogOrTraceLine) {
  // Everything a password could appear in is collected in lines and searched for these four at the
  // end. The administrator's password depends on the mode; the others are distinctive, so a match
  // cannot be chance.
  const std::vector<std::u16string> passwords = {AdminPasswordOf(Both.Mode()), u"Tracer-Secret-4711",
                                                 u"Wrong-Secret-0815", u"Store-Secret-3333"};
  // The handlers may be called from server threads while the test thread adds lines too.
  std::mutex mutex;
  std::vector<std::u16string> lines;
  const auto keep = [&](const std::u16string& Line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(Line);
  };
  // The handlers go before the lines they write to, also when the test fails.
  TCVLScopeExit quiet([&] {
    if (!Both.Remote()) return;
    Both.Server()->Engine.SetTracing(false);
    Both.Server()->Engine.SetOnServerEngineManagerTraceEvent(nullptr);
  });
  if (Both.Remote()) {
    Both.Server()->Engine.SetTracing(true);
    Both.Server()->Engine.SetOnServerEngineManagerTraceEvent(
        [&](int32_t, const std::u16string&, Currency, const std::u16string&, const std::u16string&,
            const std::u16string&, const std::u16string&, int32_t, bool,
            TCVLCommsTrace& Trace) { keep(Trace.GetFunctionName() + u": " + Trace.FInfo); });
  }
  // Gives each session a name of its own, Traced1, Traced2 and so on, as session names must not
  // clash.
  int32_t made = 0;
  // Returns a session that is set up but not open, with every handler in place, so that the login
  // itself is already traced.
  const auto traced = [&](const std::u16string& User, const std::u16string& Password) {
    auto session = std::make_unique<TCVLSession>();
    session->SetSessionName(u"Traced" + UTF8ToUTF16(std::to_string(++made)));
    Both.PointAtServer(*session);
    session->SetRemoteTrace(true);
    session->OnRemoteTrace = [&](TCVLSession&, const TCVLRemoteTrace& Trace) {
      keep(Trace.FunctionName + u": " + Trace.Info);
    };
    session->OnLogMessage = [&](TCVLSession&, const std::u16string& Message) { keep(Message); };
    session->OnStatusMessage = [&](TCVLSession&, const std::u16string& Message) { keep(Message); };
    session->SetLoginUser(User);
    session->SetLoginPassword(Password);
    return session;
  };
  {
    auto admin = traced(u"Administrator", AdminPasswordOf(Both.Mode()));
    admin->Open();
    admin->Execute(u"CREATE USER \"Tracer\" PASSWORD 'Tracer-Secret-4711'");
    // The store is only defined and dropped again; the test never uses it, so nothing needs to
    // listen at that address. What matters is that its password passes through the statement text.
    admin->Execute(
        u"CREATE STORE \"Far\" AS REMOTE ADDRESS '127.0.0.1' PORT 1 USER \"Tracer\" PASSWORD "
        u"'Store-Secret-3333' STORE \"Near\"");
    admin->Execute(u"DROP STORE \"Far\"");
  }
  // The temporary session is destroyed as the exception leaves the expression, before the next
  // login starts.
  EXPECT_THROW(traced(u"Tracer", u"Wrong-Secret-0815")->Open(), ECVLError);
  traced(u"Tracer", u"Tracer-Secret-4711")->Open();
  if (Both.Remote()) {
    // Tracing ends before lines is read below, where the mutex is no longer taken.
    Both.Server()->Engine.SetTracing(false);
    Both.Server()->Engine.SetOnServerEngineManagerTraceEvent(nullptr);
  }

  // The log's events, read through the session.
  TCVLSessionManager& manager = Both.Session().GetHandle();
  TCVLDatabaseManager* configuration = manager.OpenDatabase(u"Configuration", TCVLLockType::ltShared);
  std::vector<std::u16string> events;
  components_detail::ReadColumnTexts(*configuration, u"SELECT * FROM LogEvents", u"Description", events);
  manager.CloseDatabase(configuration);
  // Guards against an empty search: without events the loop below would pass while checking
  // nothing.
  EXPECT_FALSE(events.empty());  // the failed login at least
  if (Both.Remote()) {
    EXPECT_FALSE(lines.empty());
  }
  lines.insert(lines.end(), events.begin(), events.end());
  for (const std::u16string& line : lines)
    for (const std::u16string& password : passwords)
      EXPECT_EQ(line.find(password), std::u16string::npos) << UTF16ToUTF8(line);
}

// A server procedure called through a remote session component: the
// parameters go there and back, the procedure's status messages reach the
// component's handler, and the session manager's handlers are cleared after
// the call, also after the procedure failed.
TEST_P(SessionTest, ARemoteProcedureCallCarriesParametersAndClearsItsHandlers) {
  if (!Both.Remote()) GTEST_SKIP() << "a local session refuses the call (EngineTest)";
  // Runs on the server's side of the call. It captures nothing, so unlike the trace handler above
  // it refers to no local that could go before it.
  Both.Server()->Engine.SetOnServerEngineManagerProcedureEvent(
      [](TCVLServerEngineManagerProcedure& Procedure) {
        // Raised on the server as a general exception, but it reaches the caller as an ECVLError,
        // as checked below.
        if (Procedure.GetName() == u"Fail") throw EGeneralException(u"The procedure failed");
        TCVLParamValues& params = Procedure.GetParamValues();
        Procedure.SendStatusMessage(u"Doubling");
        params.FindByName(u"Doubled")->SetAsInteger(params.FindByName(u"Amount")->GetAsInteger() * 2);
      });
  TCVLSession& session = Both.Session();
  std::vector<std::u16string> statuses;
  session.OnStatusMessage = [&](TCVLSession&, const std::u16string& Status) { statuses.push_back(Status); };
  db::TParams& params = session.GetRemoteParams();
  params.CreateParam(db::TFieldType::ftInteger, u"Amount", db::TParamType::ptInput).SetValue(21);
  // Created without a value: the server fills it in, and 21 * 2 = 42 comes back into the same
  // parameter object.
  params.CreateParam(db::TFieldType::ftInteger, u"Doubled", db::TParamType::ptOutput);
  session.CallRemoteProcedure(u"Double");
  EXPECT_EQ(params.ParamByName(u"Doubled").Value().AsInteger(), 42);
  EXPECT_EQ(statuses, std::vector<std::u16string>{u"Doubling"});

  TCVLSessionManager& manager = session.GetHandle();
  // Looks at the session manager's handlers, not the component's: the component's OnStatusMessage
  // stays set throughout.
  const auto cleared = [&] {
    return !manager.GetOnProgress() && !manager.GetOnStatusMessage() && !manager.GetOnLogMessage();
  };
  EXPECT_TRUE(cleared());
  EXPECT_THROW(session.CallRemoteProcedure(u"Fail"), ECVLError);
  EXPECT_TRUE(cleared());
  // The failed procedure ends the call, not the connection.
  EXPECT_TRUE(session.GetConnected());
}

class StoreStreamTest : public SessionTest {
 protected:
  // Makes the scratch folder a store named Files, so a file saved through the session can also be
  // read directly from disk.
  void SetUp() override {
    Both.RunConfigSQL(u"CREATE STORE Files AS LOCAL PATH " +
                      TCVLSQLLiterals::QuotedSQLStr(UTF8ToUTF16(Folder.Path())));
  }
  // Drops the store while the folder still exists, since members are destroyed only after
  // TearDown.
  void TearDown() override { Both.RunConfigSQL(u"DROP STORE Files"); }

  // Whether the session manager still holds a progress or status handler.
  bool HandlersLeft() {
    TCVLSessionManager& manager = Both.Session().GetHandle();
    return static_cast<bool>(manager.GetOnProgress()) || static_cast<bool>(manager.GetOnStatusMessage());
  }

  test::TScratchFolder Folder;
};

INSTANTIATE_TEST_SUITE_P(Both, StoreStreamTest, test::kBothModes, test::ModeName);

TEST_P(StoreStreamTest, AStreamGoesToAStoreFileAndBackWithItsCRC) {
  TCVLSession& session = Both.Session();
  std::vector<int32_t> progress;
  session.OnProgress = [&](TCVLSession&, int32_t PercentDone, bool&) { progress.push_back(PercentDone); };
  // Larger than one transfer piece, so that the copy takes several.
  std::string text;
  // Builds 0,1,2,... up to at least 200000 characters. The running numbers make a lost, repeated
  // or swapped piece show in the comparison.
  for (int32_t i = 0; text.size() < 200000; ++i) text += std::to_string(i) + ",";
  db::TMemoryStream source;
  Put(source, text);
  // Put leaves the position at the end of what it wrote, so the stream is rewound before it is
  // saved.
  source.SetPosition(0);
  session.SaveStreamToStoreFile(u"Files", u"copy.bin", source);
  EXPECT_FALSE(HandlersLeft());
  {
    // Reads the file past the session, so an error made alike in saving and loading could not
    // cancel itself out.
    const std::string path = Folder.Path() + "/copy.bin";
    std::string stored(static_cast<size_t>(std::filesystem::file_size(path)), '\0');
    std::ifstream file(path, std::ios::binary);
    file.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    EXPECT_EQ(stored, text);
  }

  db::TMemoryStream back;
  // The position stays after these five bytes, which shows that loading writes from the current
  // position and keeps what comes before it.
  Put(back, "head:");
  session.SaveStoreFileToStream(u"Files", u"copy.bin", back);
  EXPECT_FALSE(HandlersLeft());
  back.SetPosition(0);
  EXPECT_EQ(back.ReadAll(), BytesOf("head:" + text));

  // The CRC reads the whole stream and keeps its position.
  db::TMemoryStream copy;
  Put(copy, text);
  copy.SetPosition(7);
  const uint32_t crc = session.CalculateCRC32ForStream(copy);
  EXPECT_EQ(copy.Position(), 7);
  // The two streams stand at different positions but hold the same bytes, so their CRCs must
  // agree.
  EXPECT_EQ(session.CalculateCRC32ForStream(source), crc);
  copy.SetPosition(0);
  // Overwrites the first character, a 0, and leaves the length unchanged, so only the content can
  // change the CRC.
  Put(copy, "X");
  EXPECT_NE(session.CalculateCRC32ForStream(copy), crc);

  // Progress calls are required only of the local session; the remote mode makes no demand here.
  if (!Both.Remote()) {
    EXPECT_FALSE(progress.empty());
  }
}

TEST_P(StoreStreamTest, AFailedTransferClearsTheHandlersAndRaisesAnEngineError) {
  TCVLSession& session = Both.Session();
  // Both handlers are set so that the transfers have something to pass on and must clear it when
  // they fail.
  session.OnProgress = [](TCVLSession&, int32_t, bool&) {};
  session.OnStatusMessage = [](TCVLSession&, const std::u16string&) {};
  db::TMemoryStream stream;
  EXPECT_THROW(session.SaveStoreFileToStream(u"Files", u"missing.bin", stream), ECVLError);
  EXPECT_FALSE(HandlersLeft());
  // Here the store itself is missing, while the call above fails on a missing file in an existing
  // store.
  EXPECT_THROW(session.SaveStreamToStoreFile(u"Nowhere", u"a.bin", stream), ECVLError);
  EXPECT_FALSE(HandlersLeft());

  // Never opened, so each action must be refused for that reason, including the CRC, which works
  // on a stream the caller already has.
  TCVLSession closed;
  closed.SetSessionName(u"Closed");
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { closed.SaveStoreFileToStream(u"Files", u"a.bin", stream); },
           [&] { closed.SaveStreamToStoreFile(u"Files", u"a.bin", stream); },
           [&] { closed.CalculateCRC32ForStream(stream); },
       })
    EXPECT_EQ(MessageOf(action), u"Cannot perform this operation on a closed session");
}

}  // namespace
}  // namespace cvl
