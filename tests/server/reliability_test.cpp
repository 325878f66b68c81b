// Clients and servers under load and dying: many clients committing
// transactions at once through one server program lose none; a client
// process killed in the middle of a transaction leaves the server serving
// the others, its transaction rolled back and its session removed by the
// dead-session rule; a server killed and started again answers the clients'
// next request with the lost session's error, they connect and log in anew,
// and the database verifies clean.
//
// The suite runs short versions; CVL_SOAK=1 (scripts/soak.sh) runs the long
// ones: 16 clients x 500 transactions (the suite: 16 x 10), and 20 kills of a server under
// clients that commit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client_server/cvlmixed.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver_engine.h"
#include "client_server/server_engine_support.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlutf.h"
#include "local/cvllocaldbmgr.h"
#include "server_process.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

bool Soak() {
  const char* value = std::getenv("CVL_SOAK");
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

int32_t SuiteOrSoak(int32_t Suite, int32_t Long) {
  return Soak() ? Long : Suite;
}

// The columns of the table Commits after the row identifier: the client's
// number and the transaction's number, the two together its key.
constexpr int32_t kClientColumn = 1;
constexpr int32_t kNumberColumn = 2;
// The administrator's password of the configuration the server program
// serves (its AdminPassword setting: the built-in one is refused remotely).
const std::u16string kProgramAdminPassword = u"Program admin pw";

/// A local session, in this process, of the configuration in ConfigPath
/// (made when missing) on an engine of its own, or of a server engine of
/// this process, logged in as the administrator with Password; MakeMain
/// makes the database Main with the table Commits.
struct TLocalAccess {
  std::unique_ptr<TCVLEngineManager> OwnEngine;
  std::unique_ptr<TCVLMixedSessionManager> Session;
  TCVLLocalDatabaseManager* Main = nullptr;

  TLocalAccess(const std::string& ConfigPath, const std::u16string& Password)
      : OwnEngine(CreateLocalEngineManager()) {
    OwnEngine->GetSettings().SetConfigPath(UTF8ToUTF16(ConfigPath));
    OwnEngine->Open();
    Start(*OwnEngine, Password);
  }
  TLocalAccess(TCVLEngineManager& Engine, const std::u16string& Password) { Start(Engine, Password); }
  void Start(TCVLEngineManager& Engine, const std::u16string& Password) {
    Session = std::make_unique<TCVLMixedSessionManager>(&Engine, false);
    TCVLSecuritySettings security;  // a new configuration's password, hashed fast
    security.PasswordIterations = 1000;
    security.AdminPassword = Password;
    Session->SetSecuritySettings(security);
    Session->Open(u"Tests:1", u"Local", u"");
    Session->Login(u"Administrator", Password);
  }
  ~TLocalAccess() {
    if (Main != nullptr) {
      TCVLDatabaseManager* main = Main;
      Session->CloseDatabase(main);
    }
    Session.reset();
    if (OwnEngine) OwnEngine->Close();
  }
  void MakeMain(const std::string& DataPath) {
    std::filesystem::create_directories(DataPath);
    ASSERT_EQ(
        test::RunSQL(*Session, u"CREATE DATABASE Main PATH '" + UTF8ToUTF16(DataPath) + u"'").GetErrorCode(),
        0);
    OpenMain();
    TCVLStatementManager* create = Main->PrepareStatement(
        u"CREATE TABLE Commits (Client INTEGER NOT NULL, Number INTEGER NOT NULL, PRIMARY KEY (Client, "
        u"Number))");
    TCVLScopeExit free([&] { Main->FreeStatementManager(create); });
    create->Execute();
  }
  void OpenMain() {
    Main = static_cast<TCVLLocalDatabaseManager*>(Session->OpenDatabase(u"Main", TCVLLockType::ltShared));
  }
  /// The (client, number) pairs of Commits.
  std::set<std::pair<int32_t, int32_t>> Rows() {
    std::set<std::pair<int32_t, int32_t>> rows;
    TCVLCursor* cursor = Main->OpenTable(u"", u"Commits", true, false);
    std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
    for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
      cursor->GetCurrentRow(*row, false);
      rows.insert({row->GetValues().GetItem(kClientColumn)->GetAsInteger(),
                   row->GetValues().GetItem(kNumberColumn)->GetAsInteger()});
    }
    return rows;
  }
  /// What the verification of Commits reported; empty when it is clean.
  std::vector<std::u16string> VerifyProblems() {
    std::vector<std::u16string> problems;
    auto problem = [&](const std::u16string& Text) {
      if (Text.starts_with(u"Verification error")) problems.push_back(Text);
    };
    Session->SetOnLogMessage(problem);
    Session->SetOnStatusMessage(problem);
    TCVLScopeExit clear([&] {
      Session->SetOnLogMessage(nullptr);
      Session->SetOnStatusMessage(nullptr);
    });
    if (Main->VerifyTable(u"Commits", false) && problems.empty())
      problems.push_back(u"VERIFY found problems");
    return problems;
  }
};

/// A remote session of an engine of its own, not pinging, with Main open
/// and a cursor on Commits.
struct TClient {
  TCVLEngineManager Engine;
  TCVLRemoteSessionManager Session{&Engine, false};
  TCVLDatabaseManager* Main = nullptr;
  TCVLCursor* Commits = nullptr;

  TClient(int32_t Port, const std::u16string& Name) {
    Session.SetPort(Port);
    Session.SetPing(false);
    Session.Open(u"Client:" + Name, Name, u"");
  }
  void LoginAndOpen(const std::u16string& Password) {
    Session.Login(u"Administrator", Password);
    Main = Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    Commits = Main->OpenTable(u"", u"Commits", false, false);
  }
  /// Inserts (Client, Number) inside a transaction that is left open.
  void Insert(int32_t Client, int32_t Number) {
    Main->StartTransaction({u"Commits"}, -1);
    std::unique_ptr<TCVLCursorRow> row = Commits->CreateRow(true);
    Commits->InitializeRow(*row);
    row->GetValues().GetItem(kClientColumn)->SetAsInteger(Client);
    row->GetValues().GetItem(kNumberColumn)->SetAsInteger(Number);
    if (!Commits->Insert(*row)) throw std::runtime_error("the insert was refused");
  }
  void InsertAndCommit(int32_t Client, int32_t Number) {
    Insert(Client, Number);
    Main->Commit(true, false);
  }
};

/// A scratch folder with a configuration and the database Main, made in
/// this process before any server starts, and the server program's
/// settings file for it.
struct TServerFolder {
  test::TScratchFolder Folder;
  std::string Config = Folder.Bytes("config");
  std::string Data = Folder.Bytes("data");

  TServerFolder() {
    std::filesystem::create_directories(Config);
    TLocalAccess local(Config, kProgramAdminPassword);
    local.MakeMain(Data);
  }
  std::string Settings(int32_t Port) {
    const std::string path = Folder.Bytes("server.settings");
    std::ofstream(path) << "Address=127.0.0.1\nPort=" << Port << "\nConfigPath=" << Config
                        << "\nThreadCacheSize=20\nAdminPassword=" << UTF16ToUTF8(kProgramAdminPassword)
                        << "\n";
    return path;
  }
};

TEST(ServerReliability, ManyClientsCommitAtOnceAndEveryCommitIsThere) {
  TServerFolder folder;
  test::TServerProcess server(folder.Settings(0));
  const int32_t port = server.WaitForPort();
  ASSERT_NE(port, 0);
  constexpr int32_t kClients = 16;
  const int32_t transactions = SuiteOrSoak(10, 500);
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int32_t client = 1; client <= kClients; ++client) {
    threads.emplace_back([&, client] {
      try {
        TClient remote(port, u"Worker" + IntToString(client));
        remote.LoginAndOpen(kProgramAdminPassword);
        for (int32_t number = 1; number <= transactions; ++number) remote.InsertAndCommit(client, number);
        remote.Session.Logout();
      } catch (const std::exception& E) {
        const ECVLException* engine = dynamic_cast<const ECVLException*>(&E);
        std::lock_guard<std::mutex> lock(failuresMutex);
        failures.push_back("client " + std::to_string(client) + ": " +
                           (engine != nullptr ? test::U8(engine->GetErrorMsg()) : std::string(E.what())));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);

  TLocalAccess local(folder.Config, kProgramAdminPassword);
  local.OpenMain();
  const std::set<std::pair<int32_t, int32_t>> rows = local.Rows();
  EXPECT_EQ(rows.size(), static_cast<size_t>(kClients * transactions));
  for (int32_t client = 1; client <= kClients; ++client)
    for (int32_t number = 1; number <= transactions; ++number)
      if (rows.count({client, number}) == 0) ADD_FAILURE() << "missing commit " << client << "/" << number;
  EXPECT_EQ(local.VerifyProblems(), std::vector<std::u16string>{});
  if (Soak()) std::printf("%d clients x %d transactions committed\n", kClients, transactions);
}

TEST(ServerReliability, AClientKilledInATransactionIsRolledBackAndRemovedWhileTheOthersAreServed) {
  test::TScratchFolder folder;
  const std::string portFile = folder.Bytes("port");
  // The client processes are made before the server's threads exist: each
  // waits for the port, logs in, reports and waits to be killed or let go.
  std::unique_ptr<test::TChild> killed = std::make_unique<test::TChild>([&portFile](test::TChild& Child) {
    Child.AwaitParent();
    int32_t port = 0;
    std::ifstream(portFile) >> port;
    TClient remote(port, u"Killed");
    remote.LoginAndOpen(test::kAdminPassword);
    remote.InsertAndCommit(1, 1);
    remote.Insert(1, 2);  // left open: the kill comes first
    Child.ReportNumber(remote.Session.GetServerHandle());
    Child.AwaitParent();
  });
  std::unique_ptr<test::TChild> survivor = std::make_unique<test::TChild>([&portFile](test::TChild& Child) {
    Child.AwaitParent();
    int32_t port = 0;
    std::ifstream(portFile) >> port;
    TClient remote(port, u"Survivor");
    remote.LoginAndOpen(test::kAdminPassword);
    Child.ReportNumber(remote.Session.GetServerHandle());
    Child.AwaitParent();
    // The killed client's transaction held the table: it is free again.
    remote.InsertAndCommit(2, 1);
    remote.Session.Logout();
  });

  test::TTestServerEngine server;
  TCVLServerEngineManager& engine = server.Engine;
  engine.SetDeadSessionInterval(1);
  engine.SetDeadSessionExpiration(1);
  engine.Open();
  {
    TLocalAccess local(engine, test::kAdminPassword);
    local.MakeMain(folder.Bytes("data"));
  }
  std::ofstream(portFile) << engine.GetListeningPort();
  int32_t killedHandle = 0;
  int32_t survivorHandle = 0;
  killed->Release();
  ASSERT_TRUE(killed->AwaitNumber(killedHandle));
  survivor->Release();
  ASSERT_TRUE(survivor->AwaitNumber(survivorHandle));
  ASSERT_EQ(engine.GetSessionCount(), 2);

  killed->Kill();
  EXPECT_EQ(killed->Join(), -1);
  // Detached when its connection ended, then removed once a second old.
  ASSERT_TRUE(test::WaitUntil([&] { return engine.GetSessionCount() == 1; }));
  EXPECT_EQ(engine.AcquireServerSession(killedHandle, false), nullptr);
  EXPECT_NE(engine.AcquireServerSession(survivorHandle, false), nullptr);
  EXPECT_EQ(survivor->Join(), 0);
  EXPECT_TRUE(test::WaitUntil([&] { return engine.GetSessionCount() == 0; }));

  TLocalAccess local(engine, test::kAdminPassword);
  local.OpenMain();
  EXPECT_EQ(local.Rows(), (std::set<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}}));
  EXPECT_EQ(local.VerifyProblems(), std::vector<std::u16string>{});
}

// Kills the server under clients that have committed and one that is in a
// transaction; each round the clients find their sessions gone (1107), log
// in anew and go on. The committed rows are all there at the end, the open
// transactions' rows are not, and the table verifies clean.
TEST(ServerReliability, AServerKilledAndStartedAgainLosesItsSessionsAndTheDatabaseVerifiesClean) {
  TServerFolder folder;
  auto server = std::make_unique<test::TServerProcess>(folder.Settings(0));
  const int32_t port = server->WaitForPort();
  ASSERT_NE(port, 0);
  std::vector<std::unique_ptr<TClient>> clients;
  for (const char16_t* name : {u"First", u"Second"}) {
    clients.push_back(std::make_unique<TClient>(port, name));
    clients.back()->LoginAndOpen(kProgramAdminPassword);
  }
  std::set<std::pair<int32_t, int32_t>> committed;
  int32_t number = 0;
  const int32_t rounds = SuiteOrSoak(1, 20);
  for (int32_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int32_t i = 0; i < 3; ++i) {
      ++number;
      clients[0]->InsertAndCommit(1, number);
      committed.insert({1, number});
    }
    clients[1]->Insert(2, number);  // open when the server dies

    server->Signal(SIGKILL);
    EXPECT_EQ(server->Wait(), 128 + SIGKILL);
    server = std::make_unique<test::TServerProcess>(folder.Settings(port));
    ASSERT_EQ(server->WaitForPort(), port);

    for (std::unique_ptr<TClient>& client : clients) {
      const int32_t handle = client->Session.GetServerHandle();
      const ECVLException error = test::CatchCVL([&] { client->Session.GetRemoteServerName(); });
      EXPECT_EQ(error.GetErrorCode(), kErrorSessionNotPresent);
      EXPECT_EQ(error.GetErrorMsg(),
                u"The session ID " + IntToString(handle) + u" is no longer present on the server");
      const std::u16string name = client->Session.GetName();
      client = std::make_unique<TClient>(port, name);
      client->LoginAndOpen(kProgramAdminPassword);
      EXPECT_EQ(client->Session.GetRemoteServerName(), u"CVLSrvr");
    }
  }
  clients[1]->InsertAndCommit(2, 0);
  committed.insert({2, 0});
  clients.clear();
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);

  TLocalAccess local(folder.Config, kProgramAdminPassword);
  local.OpenMain();
  EXPECT_EQ(local.Rows(), committed);
  EXPECT_EQ(local.VerifyProblems(), std::vector<std::u16string>{});
  if (Soak()) std::printf("%d server kills, %zu commits kept\n", rounds, committed.size());
}

}  // namespace
}  // namespace cvl
