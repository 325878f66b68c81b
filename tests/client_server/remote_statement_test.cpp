// Remote statements, procedure calls and scripts against a server of real
// local sessions: results with and without a cursor, parameters learned at
// the prepare and output parameters coming back, freeing, the script
// debugger stepping as the local one does, the traces of a prepare, and the
// readers of the replies refusing what does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "config/cvlcolumns.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlparam.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "local_server_harness.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TLocalTestServer;
using test::TRemoteClient;

struct TRemoteMain {
  TRemoteClient Client;
  TCVLDatabaseManager* Database = nullptr;

  explicit TRemoteMain(TLocalTestServer& Server) : Client(Server) {
    Database = Client.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
  }
};

// The objects registered in Registry.
int32_t Registered(const TCVLHandleObjects& Registry) {
  int32_t handle = 0;
  TCVLHandleObject* object = nullptr;
  int32_t count = 0;
  while (Registry.NextObject(handle, object)) ++count;
  return count;
}

// The Code column of every row of a cursor, in its order.
std::vector<int32_t> Codes(TCVLCursor& Cursor) {
  std::vector<int32_t> codes;
  std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
  for (Cursor.First(); !Cursor.GetEOF(); Cursor.Next()) {
    Cursor.GetCurrentRow(*row, false);
    codes.push_back(row->GetValues().GetItem(1)->GetAsInteger());
  }
  return codes;
}

TEST(RemoteStatementTest, AStatementWithoutRowsAnswersNoCursorButItsCountsAndPlan) {
  TLocalTestServer server;
  server.MakeTable(u"People", 10);
  TRemoteMain remote(server);
  TCVLStatementManager* statement =
      remote.Database->PrepareStatement(u"UPDATE \"People\" SET \"Amount\" = 0 WHERE \"Code\" <= 3");
  ASSERT_NE(dynamic_cast<TCVLRemoteStatementManager*>(statement), nullptr);
  statement->SetWantExecutionPlan(true);
  EXPECT_EQ(statement->Execute(), nullptr);
  EXPECT_EQ(statement->GetAffectedRowCount(), 3);
  EXPECT_FALSE(statement->GetExecutionPlan().empty());
  EXPECT_EQ(remote.Client.Count(kRequestExecuteStatement), 1);
  EXPECT_EQ(Registered(remote.Database->GetCursors()), 0);
  // The update reached the server's table.
  TCVLStatementManager* check =
      remote.Database->PrepareStatement(u"SELECT \"Code\" FROM \"People\" WHERE \"Amount\" = 0");
  TCVLCursor* cursor = check->Execute();
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(Codes(*cursor), (std::vector<int32_t>{1, 2, 3}));
  remote.Database->FreeStatementManager(statement);
  EXPECT_EQ(statement, nullptr);
  EXPECT_EQ(remote.Client.Count(kRequestFreeStatement), 1);
  // A statement's result cursors go with it on the server (they may refer
  // to it); the client's cursor then meets the unknown-handle error.
  remote.Database->FreeStatementManager(check);
  EXPECT_EQ(CatchCVL([&] { cursor->First(); }).GetErrorCode(), kInvalidRequestError);
}

// The client learns the parameters the server's parser found and sends
// their values with each execution; each execution's result is its own.
TEST(RemoteStatementTest, ParametersFoundAtThePrepareCarryTheValuesOfEachExecution) {
  TLocalTestServer server;
  server.MakeTable(u"People", 10);
  TRemoteMain remote(server);
  TCVLStatementManager* statement = remote.Database->PrepareStatement(
      u"SELECT \"Code\", \"Name\" FROM \"People\" WHERE \"Code\" > ? AND \"Code\" < ? ORDER BY \"Code\"");
  TCVLParamValues& params = statement->GetParamValues();
  ASSERT_EQ(params.GetCount(), 2);
  struct TCase {
    int32_t Low, High;
    std::vector<int32_t> Codes;
  };
  for (const TCase& c : {TCase{2, 6, {3, 4, 5}}, TCase{8, 20, {9, 10}}, TCase{5, 5, {}}}) {
    SCOPED_TRACE(c.Low);
    params.GetItem(0)->SetAsInteger(c.Low);
    params.GetItem(1)->SetAsInteger(c.High);
    TCVLCursor* cursor = statement->Execute();
    ASSERT_NE(cursor, nullptr);
    EXPECT_NE(dynamic_cast<TCVLRemoteCursor*>(cursor), nullptr);
    EXPECT_EQ(Codes(*cursor), c.Codes);
  }
}

// A live result whose select list holds expressions reaches the client
// with its columns: the computed one the client computes from its text,
// the generated ones (a sub-query, a constant) arrive in the rows; a filter
// on the server sees the result's names; after a change of the table a
// refresh shows the new values.
TEST(RemoteStatementTest, ALiveResultsComputedAndGeneratedColumnsReachTheClient) {
  TLocalTestServer server;
  server.MakeTable(u"People", 3);
  TRemoteMain remote(server);
  TCVLStatementManager* statement = remote.Database->PrepareStatement(
      u"SELECT \"Code\", \"Amount\" + \"Code\" AS \"Sum\", (SELECT COUNT(*) FROM \"People\" P "
      u"WHERE P.\"Code\" < \"People\".\"Code\") AS \"Before\", 'x' AS \"Mark\" FROM \"People\"");
  statement->SetWantLiveResult(true);
  TCVLCursor* cursor = statement->Execute();
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(statement->GetLiveResult());
  const TCVLCursorColumns& shown = cursor->GetCursorColumns();
  ASSERT_EQ(shown.GetCount(), 4);
  EXPECT_EQ(shown.GetCursorColumn(1)->GetName(), u"Sum");
  EXPECT_TRUE(shown.GetCursorColumn(1)->GetSourceColumn()->GetComputed());
  EXPECT_TRUE(shown.GetCursorColumn(2)->GetSourceColumn()->GetGenerated());
  EXPECT_TRUE(shown.GetCursorColumn(3)->GetSourceColumn()->GetGenerated());
  const auto rows = [&] {
    std::vector<std::string> text;
    std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
    for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
      cursor->GetCurrentRow(*row, false);
      std::string line;
      for (int32_t i = 0; i < shown.GetCount(); ++i)
        line += (i > 0 ? "|" : "") +
                UTF16ToUTF8(row->GetValues()
                                .GetItem(shown.GetCursorColumn(i)->GetSourceColumn()->GetPosition())
                                ->GetAsString());
      text.push_back(line);
    }
    return text;
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|11|0|x", "2|22|1|x", "3|33|2|x"}));
  // A filter sees the names the result shows, an expression's alias too.
  const int32_t filter = cursor->CreateFilter(u"\"Sum\" = 22", false, false, true);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(rows(), (std::vector<std::string>{"2|22|1|x"}));
  cursor->DropFilter(filter);
  server.Sql(u"UPDATE \"People\" SET \"Amount\" = 0, \"Code\" = 0 WHERE \"Code\" = 3");
  cursor->Refresh();
  EXPECT_EQ(rows(), (std::vector<std::string>{"1|11|1|x", "2|22|2|x", "0|0|0|x"}));
  remote.Database->FreeStatementManager(statement);
}

// A key search on a live result ordered by an alias of the indexed column:
// the client reads the key from the column that shows the indexed one.
TEST(RemoteStatementTest, AFindOnALiveResultOrderedByAnAliasFindsTheRow) {
  TLocalTestServer server;
  server.MakeTable(u"People", 5);
  TRemoteMain remote(server);
  TCVLStatementManager* statement = remote.Database->PrepareStatement(
      u"SELECT \"Code\" AS \"Id\", \"Name\" FROM \"People\" ORDER BY \"Id\"");
  statement->SetWantLiveResult(true);
  TCVLCursor* cursor = statement->Execute();
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(statement->GetLiveResult());
  TCVLContainedCursorKeyValues key(*cursor);
  ASSERT_EQ(key.GetCount(), 1);
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
  const int32_t name = cursor->GetCursorColumns().GetCursorColumn(1)->GetSourceColumn()->GetPosition();
  for (const auto& [code, found] : {std::pair{3, true}, std::pair{9, false}}) {
    SCOPED_TRACE(code);
    key.GetItem(0)->SetAsInteger(code);
    EXPECT_EQ(cursor->Find(key, false, false), found);
    if (!found) continue;
    cursor->GetCurrentRow(*row, false);
    EXPECT_EQ(row->GetValues().GetItem(name)->GetAsString(), u"N3");
  }
  remote.Database->FreeStatementManager(statement);
}

TEST(RemoteStatementTest, AProcedureAndAScriptSendTheirOutputParametersBack) {
  TLocalTestServer server;
  server.Sql(u"CREATE PROCEDURE \"Twice\" (IN n INTEGER, OUT r INTEGER)\r\nBEGIN\r\n  SET r = n * 2;\r\nEND");
  TRemoteMain remote(server);
  TCVLProcedureManager* procedure = remote.Database->PrepareProcedure(u"Twice");
  ASSERT_EQ(procedure->GetParamValues().GetCount(), 2);
  procedure->GetParamValues().GetItem(0)->SetAsInteger(21);
  EXPECT_EQ(procedure->Execute(), nullptr);
  EXPECT_EQ(procedure->GetParamValues().GetItem(1)->GetAsInteger(), 42);

  TCVLScriptManager* script = remote.Database->PrepareScript(
      u"SCRIPT (IN a INTEGER, OUT b VARCHAR(20))\r\nBEGIN\r\n  SET b = 'got ' || CAST(a AS "
      u"VARCHAR(10));\r\nEND");
  ASSERT_EQ(script->GetParamValues().GetCount(), 2);
  script->GetParamValues().GetItem(0)->SetAsInteger(7);
  EXPECT_EQ(script->Execute(), nullptr);
  EXPECT_EQ(script->GetParamValues().GetItem(1)->GetAsString(), u"got 7");
  // Closing the database frees both proxies, each with its request.
  remote.Client.Session.CloseDatabase(remote.Database);
  EXPECT_EQ(remote.Client.Count(kRequestFreeProcedure), 1);
  EXPECT_EQ(remote.Client.Count(kRequestFreeScript), 1);
}

TEST(RemoteStatementTest, AFailureComesBackAsItsErrorAndAnUnknownHandleAs1103) {
  TLocalTestServer server;
  server.MakeTable(u"People", 1);
  TRemoteMain remote(server);
  EXPECT_NE(CatchCVL([&] { remote.Database->PrepareStatement(u"SELECT * FROM \"Missing\""); }).GetErrorCode(),
            0);
  EXPECT_EQ(Registered(remote.Database->GetStatementManagers()), 0);
  // A handle the server never gave.
  TCVLRemoteDatabaseManager& database = dynamic_cast<TCVLRemoteDatabaseManager&>(*remote.Database);
  {
    TCVLRemoteStatementManager stray(database, 999);
    EXPECT_EQ(CatchCVL([&] { stray.Execute(); }).GetErrorCode(), kInvalidRequestError);
  }
  // The stray's free was answered 1103 and dropped; the session goes on.
  EXPECT_NE(remote.Database->PrepareStatement(u"SELECT 1 FROM \"People\""), nullptr);
}

TEST(RemoteStatementTest, FreeingAfterTheConnectionIsLostRaisesNothing) {
  auto server = std::make_unique<TLocalTestServer>();
  server->MakeTable(u"People", 2);
  TRemoteMain remote(*server);
  TCVLStatementManager* statement = remote.Database->PrepareStatement(u"SELECT * FROM \"People\"");
  server.reset();
  EXPECT_NO_THROW(remote.Database->FreeStatementManager(statement));
  EXPECT_EQ(statement, nullptr);
  EXPECT_EQ(Registered(remote.Database->GetStatementManagers()), 0);
}

// The text of a prepare is traced on both sides with the password literals
// hidden; the execute traces the handle only.
TEST(RemoteStatementTest, APreparesTraceHidesThePasswordOfACreateUser) {
  TLocalTestServer server;
  server.Tracing = true;
  TRemoteMain remote(server);
  const std::u16string sql = u"CREATE USER \"Ann\" PASSWORD 'first secret'";
  try {
    TCVLStatementManager* statement = remote.Database->PrepareStatement(sql);
    statement->Execute();
  } catch (const ECVLException&) {  // NOLINT(bugprone-empty-catch): the traces are what is checked
  }
  const std::u16string redacted = u"CREATE USER \"Ann\" PASSWORD '<Password>'";
  std::vector<std::u16string> client;
  for (const auto& [code, info] : remote.Client.Traces())
    if (code == kRequestPrepareStatement) client.push_back(info);
  EXPECT_EQ(client, std::vector<std::u16string>{redacted});
  std::vector<std::u16string> serverSide;
  for (const auto& [code, info] : server.Traces()) {
    EXPECT_EQ(info.find(u"first secret"), std::u16string::npos) << code;
    if (code == kRequestPrepareStatement && info.rfind(u"SQL: ", 0) == 0) serverSide.push_back(info);
  }
  EXPECT_EQ(serverSide, std::vector<std::u16string>{u"SQL: " + redacted});
}

// ---- The debugger -----------------------------------------------------------------------

constexpr const char16_t* kLoopScript =
    u"SCRIPT (OUT Result INTEGER)\r\n"         // 1
    u"BEGIN\r\n"                               // 2
    u"  DECLARE i INTEGER DEFAULT 0;\r\n"      // 3
    u"  DECLARE Total INTEGER DEFAULT 0;\r\n"  // 4
    u"  WHILE i < 2 DO\r\n"                    // 5
    u"    SET i = i + 1;\r\n"                  // 6
    u"    SET Total = Total + i;\r\n"          // 7
    u"  END WHILE;\r\n"                        // 8
    u"  SET Result = Total * 10;\r\n"          // 9
    u"END";                                    // 10

/// What a debug run showed: each stop's line with the values of i and Total
/// read there, then the completion flags and the output.
struct TDebugRecord {
  std::vector<std::u16string> Stops;
  std::vector<bool> Completions;
  int32_t Result = 0;
  std::vector<std::u16string> Names;
};

/// Records the session's debug events; Wait returns once Count stops or a
/// completion arrived (a local run reports them on its own thread).
class TDebugEvents {
 public:
  explicit TDebugEvents(TCVLSessionManager& Session) {
    Session.SetOnDebugNotification([this](int32_t Line, const Exception*, bool) {
      std::lock_guard<std::mutex> lock(FMutex);
      FLines.push_back(Line);
      FChanged.notify_all();
    });
    Session.SetOnDebugCompletion([this](bool Completed) {
      std::lock_guard<std::mutex> lock(FMutex);
      FCompletions.push_back(Completed);
      FChanged.notify_all();
    });
  }
  /// The line of stop Count (0 when the run completed instead).
  int32_t Wait(size_t Count) {
    std::unique_lock<std::mutex> lock(FMutex);
    // A generous bound only turns a hang into a failure.
    EXPECT_TRUE(FChanged.wait_for(lock, std::chrono::seconds(120),
                                  [&] { return FLines.size() >= Count || !FCompletions.empty(); }));
    return FLines.size() >= Count ? FLines[Count - 1] : 0;
  }
  std::vector<bool> Completions() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FCompletions;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<int32_t> FLines;
  std::vector<bool> FCompletions;
};

// Breakpoint on line 7, then step over twice, resume to the breakpoint's
// second round, remove it and resume to the end.
TDebugRecord RunDebugSession(TCVLScriptManager& Script, TDebugEvents& Events) {
  TDebugRecord record;
  const auto stop = [&](size_t Count) {
    const int32_t line = Events.Wait(Count);
    // The data is the script's own until the next call: each value is
    // copied first.
    const std::u16string i = Script.GetVariableData(u"i")->Value;
    const std::u16string total = Script.GetVariableData(u"TOTAL")->Value;
    record.Stops.push_back(UTF8ToUTF16(std::to_string(line)) + u": i=" + i + u" Total=" + total);
  };
  EXPECT_TRUE(Script.SetBreakpoint(7));
  EXPECT_TRUE(Script.BreakpointSet(7));
  EXPECT_FALSE(Script.SetBreakpoint(2));
  Script.SetWantDebug(true);
  Script.Debug();
  stop(1);
  TCVLStringsList names;
  Script.GetVariableNames(names);
  for (int32_t i = 0; i < names.GetCount(); ++i) record.Names.push_back(names.GetStrings()[i]);
  Script.StepOver();
  stop(2);
  Script.StepOver();
  stop(3);
  Script.Resume();
  stop(4);
  EXPECT_TRUE(Script.RemoveBreakpoint(7));
  Script.Resume();
  Events.Wait(5);
  EXPECT_EQ(Script.GetDebugCursor(), nullptr);
  record.Completions = Events.Completions();
  record.Result = Script.GetParamValues().GetItem(0)->GetAsInteger();
  return record;
}

TEST(RemoteStatementTest, ARemoteDebugRunStopsAndStepsAsTheLocalOne) {
  TLocalTestServer server;
  TCVLLocalDatabaseManager& main = server.Main();
  TDebugRecord local;
  {
    TDebugEvents events(main.GetLocalSessionManager());
    TCVLScriptManager* script = main.PrepareScript(kLoopScript);
    local = RunDebugSession(*script, events);
    main.FreeScriptManager(script);
  }
  EXPECT_EQ(local.Stops, (std::vector<std::u16string>{u"7: i=1 Total=0", u"5: i=1 Total=1", u"6: i=1 Total=1",
                                                      u"7: i=2 Total=1"}));
  EXPECT_EQ(local.Result, 30);

  TRemoteMain remote(server);
  TDebugEvents events(remote.Client.Session);
  TCVLScriptManager* script = remote.Database->PrepareScript(kLoopScript);
  const TDebugRecord record = RunDebugSession(*script, events);
  EXPECT_EQ(record.Stops, local.Stops);
  EXPECT_EQ(record.Names, local.Names);
  EXPECT_EQ(record.Completions, local.Completions);
  EXPECT_EQ(record.Result, local.Result);
  // Every command was answered only once the run stood again.
  EXPECT_EQ(remote.Client.Count(kRequestStepOverScript), 2);
  EXPECT_EQ(remote.Client.Count(kRequestResumeScript), 2);
  // The debugger's commands after the run raise as the local ones do.
  EXPECT_EQ(CatchCVL([&] { script->Resume(); }).GetErrorCode(), 701);
}

// Without WantDebug no stop is reported and Debug returns when the run has
// ended; Stop ends a run standing at a breakpoint.
TEST(RemoteStatementTest, DebugWithoutNotificationsEndsTheRunAndStopEndsAStandingOne) {
  TLocalTestServer server;
  TRemoteMain remote(server);
  TDebugEvents events(remote.Client.Session);
  TCVLScriptManager* script = remote.Database->PrepareScript(kLoopScript);
  ASSERT_TRUE(script->SetBreakpoint(7));
  script->Debug();
  EXPECT_EQ(events.Completions(), std::vector<bool>{});
  EXPECT_EQ(script->GetDebugCursor(), nullptr);
  EXPECT_EQ(script->GetParamValues().GetItem(0)->GetAsInteger(), 30);

  script->SetWantDebug(true);
  script->Debug();
  EXPECT_EQ(events.Wait(1), 7);
  script->Stop();
  EXPECT_EQ(events.Completions().size(), 1U);
  EXPECT_EQ(script->GetDebugCursor(), nullptr);
  EXPECT_EQ(CatchCVL([&] { script->StepOver(); }).GetErrorCode(), 701);
}

// ---- Reply readers ----------------------------------------------------------------------

std::unique_ptr<TCVLMemoryStream> Reply(const std::function<void(TCVLMemoryStream&)>& Write) {
  auto stream = std::make_unique<TCVLMemoryStream>(1);
  Write(*stream);
  stream->SetPosition(0);
  return stream;
}

// ---- A handler of the session that raises -----------------------------------------------

// The script ends with the error of the session's handler, remotely as
// locally. A progress handler's error also stops it before its update
// (the server is answered "stop"); a message's answer cannot stop the
// server, so there only the error is the same. The remote session goes on
// serving on the same connection.
TEST(RemoteStatementTest, AScriptWhoseHandlerRaisesEndsWithThatErrorAsALocalRun) {
  TLocalTestServer server;
  server.MakeTable(u"People", 3);
  const std::u16string text =
      u"SCRIPT\r\nBEGIN\r\n  SET STATUS MESSAGE TO 'one';\r\n  SET LOG MESSAGE TO 'two';\r\n"
      u"  EXECUTE IMMEDIATE 'UPDATE \"People\" SET \"Amount\" = 0';\r\nEND";
  enum TKind { kProgress, kStatus, kLog };
  const struct {
    const char* Name;
    TKind Kind;
  } cases[] = {{"progress", kProgress}, {"status message", kStatus}, {"log message", kLog}};
  TRemoteMain remote(server);
  for (const auto& c : cases) {
    for (const bool remoteRun : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (remoteRun ? ", remote" : ", local"));
      server.Sql(u"UPDATE \"People\" SET \"Amount\" = 1");
      TCVLDatabaseManager& database = remoteRun ? *remote.Database : server.Main();
      TCVLSessionManager& session = remoteRun ? static_cast<TCVLSessionManager&>(remote.Client.Session)
                                              : server.Main().GetLocalSessionManager();
      const auto raiseFor = [&](TKind Kind) {
        if (Kind == c.Kind) throw ECVLException(9101, u"Handler failed");
      };
      session.SetOnProgress([&](int32_t, bool&) { raiseFor(kProgress); });
      session.SetOnStatusMessage([&](const std::u16string&) { raiseFor(kStatus); });
      session.SetOnLogMessage([&](const std::u16string&) { raiseFor(kLog); });
      TCVLScriptManager* script = database.PrepareScript(text);
      script->SetWantProgress(true);
      script->SetWantStatusMessages(true);
      script->SetWantLogMessages(true);
      const ECVLException e = CatchCVL([&] { script->Execute(); });
      session.SetOnProgress(nullptr);
      session.SetOnStatusMessage(nullptr);
      session.SetOnLogMessage(nullptr);
      database.FreeScriptManager(script);
      EXPECT_EQ(e.GetErrorCode(), 9101);
      EXPECT_EQ(e.GetErrorMsg(), u"Handler failed");
      // The rows the script's update reached (no cursor is left behind).
      TCVLStatementManager* count =
          database.PrepareStatement(u"UPDATE \"People\" SET \"Amount\" = 0 WHERE \"Amount\" = 0");
      count->Execute();
      if (c.Kind == kProgress) {
        EXPECT_EQ(count->GetAffectedRowCount(), 0);
      }
      database.FreeStatementManager(count);
    }
  }
  EXPECT_EQ(remote.Client.Count(kRequestReconnect), 0);
}

// Every reader refuses a reply whose counts or lengths do not fit with
// 1011, and reads a well-formed one.
TEST(RemoteStatementTest, TheReplyReadersRefuseCountsAndLengthsThatDoNotFit) {
  const std::function<void(TCVLMemoryStream&)> goodVariable = [](TCVLMemoryStream& Out) {
    Out.WriteString(u"i", 0, false, 0);
    Out.WriteInteger(0);
    Out.WriteInteger(3);
    Out.WriteInteger(11);
    Out.WriteString(u"INTEGER", 0, false, 0);
    Out.WriteInteger(0);
    Out.WriteString(u"2", 0, false, 0);
  };
  TCVLVariableData data;
  ReadVariableDataReply(*Reply(goodVariable), data);
  EXPECT_EQ(data.Name, u"i");
  EXPECT_EQ(data.DataType, u"INTEGER");
  EXPECT_EQ(data.Value, u"2");

  const auto readStatement = [](TCVLMemoryStream& In) {
    TCVLParamValues params(1);
    TCVLStatementResults results;
    ReadStatementReply(In, kEngineVersion, params, results);
  };
  const auto readPrepare = [](TCVLMemoryStream& In) {
    TCVLParamValues params(1);
    ReadPrepareReply(In, params);
  };
  const auto readVariable = [](TCVLMemoryStream& In) {
    TCVLVariableData read;
    ReadVariableDataReply(In, read);
  };
  struct TCase {
    const char* Name;
    std::function<void(TCVLMemoryStream&)> Write;
    std::function<void(TCVLMemoryStream&)> Read;
  };
  const TCase cases[] = {
      {"empty prepare", [](TCVLMemoryStream&) {}, readPrepare},
      {"handle 0", [](TCVLMemoryStream& Out) { Out.WriteInteger(0), Out.WriteInteger(0); }, readPrepare},
      {"parameter count beyond the reply",
       [](TCVLMemoryStream& Out) { Out.WriteInteger(5), Out.WriteInteger(1000); }, readPrepare},
      {"plan longer than the reply",
       [](TCVLMemoryStream& Out) {
         Out.WriteBoolean(true);
         Out.WriteInteger(1 << 28);
       },
       readStatement},
      {"negative plan length",
       [](TCVLMemoryStream& Out) {
         Out.WriteBoolean(true);
         Out.WriteInteger(-1);
       },
       readStatement},
      {"flag that is no Boolean", [](TCVLMemoryStream& Out) { Out.WriteByte(7); }, readStatement},
      {"affected rows missing",
       [](TCVLMemoryStream& Out) {
         Out.WriteBoolean(true);
         Out.WriteString(u"", 0, false, 0);
       },
       readStatement},
      {"variable cut short",
       [&](TCVLMemoryStream& Out) {
         const std::unique_ptr<TCVLMemoryStream> whole = Reply(goodVariable);
         Out.Write(whole->GetMemory(), static_cast<int32_t>(whole->GetSize() - 1));
       },
       readVariable},
      {"names count beyond the reply", [](TCVLMemoryStream& Out) { Out.WriteInteger(1 << 20); },
       [](TCVLMemoryStream& In) {
         TCVLStringsList names;
         ReadVariableNamesReply(In, names);
       }},
      {"breakpoint result missing", [](TCVLMemoryStream&) {},
       [](TCVLMemoryStream& In) { ReadBooleanReply(In); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TCVLMemoryStream> in = Reply(c.Write);
    EXPECT_EQ(CatchCVL([&] { c.Read(*in); }).GetErrorCode(), 1011);
  }
}

// A logged-in remote user's next statement meets the rights as another
// session of the server left them: privileges on the database, roles and
// role membership, his database staying open.
TEST(RemoteStatementTest, RightsChangedElsewhereDecideALoggedInUsersNextStatement) {
  TLocalTestServer server;
  server.MakeTable(u"People", 2);
  server.Sql(u"CREATE USER Bob PASSWORD 'Bob pw'");
  server.Sql(u"GRANT ALL PRIVILEGES ON DATABASE Main TO Bob");
  server.Sql(u"CREATE ROLE Clerks");
  server.Sql(u"GRANT SELECT, INSERT ON TABLE \"People\" TO Clerks");
  // Bob reaches the table only through Clerks.
  server.Sql(u"REVOKE SELECT, INSERT, UPDATE, DELETE ON TABLE \"People\" FROM Public");
  TRemoteClient bob(server, u"Bob", u"Bob pw");
  TCVLDatabaseManager* main = bob.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
  const auto run = [&](const std::u16string& Text) {
    return CatchCVL([&] {
      TCVLStatementManager* statement = main->PrepareStatement(Text);
      TCVLScopeExit release([&] { main->FreeStatementManager(statement); });
      statement->Execute();  // none gives a cursor
    });
  };
  const struct {
    const char16_t* Change;
    const char16_t* BobsStatement;
    bool Allowed;
  } cases[] = {
      {u"REVOKE CREATE ON DATABASE Main FROM Bob", u"CREATE TABLE B1 (ID INTEGER)", false},
      {u"GRANT CREATE ON DATABASE Main TO Bob", u"CREATE TABLE B1 (ID INTEGER)", true},
      {u"GRANT Clerks TO Bob", u"INSERT INTO \"People\" VALUES (3, 'N3', 30)", true},
      {u"REVOKE Clerks FROM Bob", u"INSERT INTO \"People\" VALUES (4, 'N4', 40)", false},
  };
  for (const auto& c : cases) {
    server.Sql(c.Change);
    const ECVLException error = run(c.BobsStatement);
    EXPECT_EQ(error.GetErrorCode() == 0, c.Allowed)
        << test::U8(c.Change) << " / " << test::U8(c.BobsStatement) << ": " << test::U8(error.GetMessage());
  }
}

// No password of a statement reaches a trace of either side, the log or a
// file: whether the statement writes it in single or double quotes, runs a
// statement from a string (what the script component writes) or fails to
// parse with an error that quotes it.
TEST(RemoteStatementTest, NoPasswordOfAStatementReachesATraceALogOrAFile) {
  TLocalTestServer server;
  server.Tracing = true;
  TRemoteMain remote(server);
  const struct {
    const char16_t* Text;
    bool Script;
  } statements[] = {
      {u"CREATE USER \"Ann\" PASSWORD 'pw-single-1'", false},
      {u"CREATE USER \"Bea\" PASSWORD \"pw-double-2\"", false},
      {u"EXECUTE IMMEDIATE 'CREATE USER \"Cid\" PASSWORD ''pw-nested-3'''", false},
      {u"SCRIPT BEGIN EXECUTE IMMEDIATE 'ALTER USER \"Ann\" PASSWORD ''pw-script-4'''; END", true},
      {u"CREATE USER \"Dee\" PASSWORD pwbare5", false},
      {u"CREATE USER \"Eve\" PASSWORD 'pw-error-6' DESCRIPTION", false},
      {u"CREATE USER \"Fay\" PASSWORD \"pw-error-7\" DESCRIPTION", false},
      {u"EXECUTE IMMEDIATE 'CREATE USER \"Gil\" PASSWORD ''pw-error-8'' DESCRIPTION'", false},
  };
  const std::vector<std::string> passwords = {"pw-single-1", "pw-double-2", "pw-nested-3", "pw-script-4",
                                              "pwbare5",     "pw-error-6",  "pw-error-7",  "pw-error-8"};
  for (const auto& s : statements) {
    const ECVLException error = CatchCVL([&] {
      if (s.Script) {
        TCVLScriptManager* script = remote.Database->PrepareScript(s.Text);
        TCVLScopeExit release([&] { remote.Database->FreeScriptManager(script); });
        script->Execute();
      } else {
        TCVLStatementManager* statement = remote.Database->PrepareStatement(s.Text);
        TCVLScopeExit release([&] { remote.Database->FreeStatementManager(statement); });
        statement->Execute();
      }
    });
    (void)error;  // some are meant to fail: what they leave behind is checked
  }
  std::vector<std::pair<std::string, std::u16string>> texts;  // where, what
  for (const auto& [code, info] : remote.Client.Traces()) texts.emplace_back("client trace", info);
  for (const auto& [code, info] : server.Traces()) texts.emplace_back("server trace", info);
  auto check = server.Local.AdminSession(u"Check");
  const std::vector<test::TLogged> log = test::ReadLog(*check);
  for (const test::TLogged& event : log) texts.emplace_back("log", event.Description);
  // Every statement was traced and each failure logged: the check saw them.
  EXPECT_GE(
      std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.first == "client trace"; }),
      static_cast<ptrdiff_t>(std::size(statements)));
  EXPECT_GE(std::count_if(log.begin(), log.end(), [](const test::TLogged& e) { return e.Category == 2; }), 3);
  for (const std::string& password : passwords) {
    const std::u16string wide = UTF8ToUTF16(password);
    for (const auto& [where, text] : texts)
      EXPECT_EQ(text.find(wide), std::u16string::npos) << where << ": " << test::U8(text);
    // The files, as bytes: in UTF-8 and in UTF-16.
    std::string utf16;
    for (char c : password) utf16 += std::string{c, '\0'};
    for (const std::string& root : {server.Local.Folder.Path(), server.Data.Path()}) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream read;
        if (in) read << in.rdbuf();
        const std::string bytes = read.str();
        EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(utf16), std::string::npos) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace cvl
