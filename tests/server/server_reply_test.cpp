// The server program against clients that do not take what they asked for,
// through real sockets on 127.0.0.1: clients that never read their large
// replies are ended within the time-out, their transactions rolled back,
// and the server never holds all their replies at once; a reply larger
// than a frame is refused before it is built; a stop ends a hundred lock
// waits, or two hundred idle sessions, at once; a lock wait ends when its
// client has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlnumtext.h"
#include "load_support.h"
#include "server_process.h"
#include "storage/cvldbmgr.h"

namespace cvl {
namespace {
namespace reply_test {

using Clock = std::chrono::steady_clock;

// The body of a reply read as an Integer (the handle a request answers).
int32_t ReplyInteger(const test::TTestReply& Reply) {
  int32_t value = -1;
  if (Reply.Body.size() >= 4) std::memcpy(&value, Reply.Body.data(), 4);
  return value;
}

// A raw client connected and logged in as the administrator.
std::unique_ptr<test::TTestClient> LoggedIn(int32_t Port) {
  auto client = std::make_unique<test::TTestClient>(Port, 120);
  load::Connect(*client, true);
  return client;
}

// Sends Code with Write's body; the reply.
template <typename TWrite>
test::TTestReply Ask(test::TTestClient& Client, int32_t Code, TWrite Write) {
  Client.SendRaw(load::Frame(Client, Code, Write));
  return Client.Receive();
}

// Opens database Main (shared); its handle.
int32_t OpenMain(test::TTestClient& Client) {
  return ReplyInteger(Ask(Client, kRequestOpenDatabase, [](TCVLCommsMemoryStream& Out) {
    Out.WriteString(u"Main", 0, false, 0);
    Out.WriteByte(1);
  }));
}

// The frame of a transaction on Items of database Database that waits up
// to Wait milliseconds for the lock.
std::string StartTransactionFrame(test::TTestClient& Client, int32_t Database, int32_t Wait) {
  return load::Frame(Client, kRequestStartTransaction, [&](TCVLCommsMemoryStream& Out) {
    Out.WriteInteger(Database);
    Out.WriteInteger(1);
    Out.WriteString(u"Items", 0, false, 0);
    Out.WriteInteger(Wait);
  });
}

// The sessions of the raw clients (named "Idle") on the server, as the
// administrator's session Config sees them.
int32_t IdleSessions(TCVLDatabaseManager& Config) {
  return static_cast<int32_t>(StringToInt(
      load::Scalar(Config, u"SELECT COUNT(*) AS N FROM ServerSessions WHERE Name = 'Idle'", u"N")));
}

// The server's resident memory sampled until stopped: its largest value.
class TPeakSampler {
 public:
  explicit TPeakSampler(pid_t Pid) : FPid(Pid), FPeak(load::ResidentKiB(Pid)) {
    FThread = std::thread([this] {
      while (!FStop) {
        FPeak = std::max<int64_t>(FPeak, load::ResidentKiB(FPid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~TPeakSampler() { Stop(); }
  int64_t Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    return FPeak;
  }

 private:
  pid_t FPid;
  std::atomic<int64_t> FPeak;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace reply_test

class ServerReplyTest : public ::testing::Test {
 protected:
  void Start(const std::string& Lines) {
    // A sanitizer keeps freed memory for a while; the server's figures
    // should show what it holds.
    const char* options = ::getenv("ASAN_OPTIONS");
    const std::string saved = options != nullptr ? options : "";
    const std::string reduced = (saved.empty() ? std::string() : saved + ":") + "quarantine_size_mb=16";
    ::setenv("ASAN_OPTIONS", reduced.c_str(), 1);
    Server =
        std::make_unique<test::TServerProcess>(Folder.Settings(Lines), Folder.Folder.Bytes("server.errors"));
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    Port = Server->WaitForPort();
    ASSERT_NE(Port, 0);
  }

  // The store's file big.bin of Size bytes.
  void WriteBigFile(int32_t Size) {
    std::ofstream file(Folder.Folder.Bytes("files/big.bin"), std::ios::binary);
    const std::string block(1024 * 1024, 'b');
    for (int32_t written = 0; written < Size; written += static_cast<int32_t>(block.size()))
      file.write(block.data(),
                 std::min<std::streamsize>(static_cast<std::streamsize>(block.size()), Size - written));
  }

  load::TLoadFolder Folder;
  std::unique_ptr<test::TServerProcess> Server;
  int32_t Port = 0;
};

// 16 clients each ask Read File for the whole of a 64 MiB file and never
// read the reply; the first holds a transaction on Items. Each session is
// ended once its reply has not moved for the time-out (3 s): the writer
// waiting for Items gets it, every stuck session is gone, and the server
// never holds many of the replies at once (all of them: 1 GiB).
TEST_F(ServerReplyTest, ClientsThatNeverReadTheirRepliesAreEndedAndHoldNeitherMemoryNorLocks) {
  constexpr int32_t kClients = 16;
  constexpr int32_t kFileSize = 64 * 1024 * 1024 - 64;
  WriteBigFile(kFileSize);
  Start("Timeout=3\n");
  std::vector<std::unique_ptr<test::TTestClient>> stuck;
  std::vector<int32_t> stores;
  for (int32_t i = 0; i < kClients; ++i) {
    stuck.push_back(reply_test::LoggedIn(Port));
    if (HasFatalFailure()) return;
    test::TTestClient& client = *stuck.back();
    if (i == 0) {
      const int32_t main = reply_test::OpenMain(client);
      client.SendRaw(reply_test::StartTransactionFrame(client, main, 0));
      ASSERT_EQ(client.Receive().Code, 0);
    }
    const int32_t store =
        reply_test::ReplyInteger(reply_test::Ask(client, kRequestOpenStore, [](TCVLCommsMemoryStream& Out) {
          Out.WriteString(u"Files", 0, false, 0);
          Out.WriteByte(1);
        }));
    ASSERT_EQ(reply_test::Ask(client, kRequestBeginReadFile,
                              [&](TCVLCommsMemoryStream& Out) {
                                Out.WriteInteger(store);
                                Out.WriteString(u"big.bin", 0, false, 0);
                              })
                  .Code,
              0);
    stores.push_back(store);
    // A connection silent for the time-out is closed and its session kept
    // for a reconnect, with its transaction: the clients already set up
    // ping while the others log in (on a loaded machine, that takes more
    // than the time-out).
    for (const std::unique_ptr<test::TTestClient>& ready : stuck)
      ready->SendRaw(load::Frame(*ready, kServerPingCode, [](TCVLCommsMemoryStream&) {}));
  }
  const int64_t before = load::ResidentKiB(Server->GetPid());
  reply_test::TPeakSampler sampler(Server->GetPid());
  const reply_test::Clock::time_point start = reply_test::Clock::now();
  // The client in the transaction asks first (its reply is among the first
  // two the server holds), the others a moment later.
  for (int32_t i = 0; i < kClients; ++i) {
    test::TTestClient& client = *stuck[static_cast<size_t>(i)];
    client.SendRaw(load::Frame(client, kRequestReadFile, [&](TCVLCommsMemoryStream& Out) {
      Out.WriteInteger(stores[static_cast<size_t>(i)]);
      Out.WriteInteger(kFileSize);
    }));
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // The writer waits (up to five minutes: a loaded machine) for the stuck
  // transaction's lock.
  load::TRemote writer(Port, u"Writer", 600);
  const ECVLException error = test::CatchCVL([&] {
    writer.OpenMain().StartTransaction({u"Items"}, 300000);
    writer.Main->Rollback();
  });
  const auto lockTook =
      std::chrono::duration_cast<std::chrono::milliseconds>(reply_test::Clock::now() - start);
  EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetErrorMsg());
  EXPECT_LT(lockTook, std::chrono::seconds(120));
  // Every stuck session ends.
  TCVLDatabaseManager* config = writer.Session.OpenDatabase(u"Configuration", TCVLLockType::ltShared);
  int32_t sessions = 0;
  for (int32_t i = 0; i < 3000 && (sessions = reply_test::IdleSessions(*config)) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto allTook =
      std::chrono::duration_cast<std::chrono::milliseconds>(reply_test::Clock::now() - start);
  const int64_t peak = sampler.Stop();
  std::printf(
      "%d clients not reading 64 MiB Read File replies: the transaction's lock free after %lld ms, every "
      "stuck session gone after %lld ms; server RSS %lld KiB, at most %lld KiB meanwhile\n",
      kClients, static_cast<long long>(lockTook.count()), static_cast<long long>(allTook.count()),
      static_cast<long long>(before), static_cast<long long>(peak));
  EXPECT_EQ(sessions, 0);
  // Two replies held at once (a sanitizer build also copies a block while
  // it grows, and keeps what it frees a while): never sixteen, 1 GiB.
  EXPECT_LT(peak - before, 384 * 1024);
}

// A query whose cursor stream exceeds the largest body (set to 8 MiB
// here; 64 MiB by default): Save To Stream is refused with an error that
// names the limit, before the server built the whole stream (the client
// would have taken it: its own limit is 64 MiB); the session goes on.
TEST_F(ServerReplyTest, AReplyLargerThanAFrameIsRefusedBeforeItIsBuiltWithAnErrorNamingTheLimit) {
  constexpr int32_t kMaxBody = 8 * 1024 * 1024;
  Folder.Local([&](TCVLLocalSessionManager& Session) {
    TCVLDatabaseManager* main = Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    TCVLScopeExit close([&] { Session.CloseDatabase(main); });
    load::RunOn(*main, u"CREATE TABLE Big (S VARCHAR(1000), T VARCHAR(200))");
    load::RunOn(*main, u"INSERT INTO Big VALUES ('" + std::u16string(1000, u'q') + u"', '" +
                           std::u16string(200, u'r') + u"')");
    // 16,384 rows of 1,200 characters: more than 16 MiB.
    for (int32_t i = 0; i < 14; ++i) load::RunOn(*main, u"INSERT INTO Big SELECT * FROM Big");
  });
  Start("MaxBodySize=" + std::to_string(kMaxBody) + "\n");
  load::TRemote client(Port, u"Saver", 600);
  TCVLDatabaseManager& main = client.OpenMain();
  TCVLStatementManager* statement = main.PrepareStatement(u"SELECT * FROM Big");
  TCVLScopeExit free([&] { main.FreeStatementManager(statement); });
  TCVLCursor* cursor = statement->Execute();
  const ECVLException error = test::CatchCVL([&] {
    TCVLMemoryStream stream(1);
    cursor->SaveToStream(stream, false);
  });
  std::printf("Save To Stream of 16,384 rows of 1,200 characters, the largest body 8 MiB: %s\n",
              test::U8(error.GetErrorMsg()).c_str());
  EXPECT_NE(error.GetErrorCode(), 0);
  EXPECT_NE(error.GetErrorCode(), kErrorConnectionLost);
  // The frame: the header and the largest body, in whole blocks of 8.
  const std::u16string limit = IntToString(static_cast<int64_t>(kMaxBody + kCommsHeaderSize) / 8 * 8);
  EXPECT_NE(error.GetErrorMsg().find(limit + u" bytes"), std::u16string::npos)
      << test::U8(error.GetErrorMsg());
  EXPECT_EQ(load::Scalar(main, u"SELECT COUNT(*) AS N FROM Big", u"N"), u"16384");
}

// 100 clients wait for the transaction lock that another holds, each for
// up to 100 minutes. SIGTERM ends every wait at once: the server stops
// within 5 seconds.
TEST_F(ServerReplyTest, SIGTERMWithAHundredLockWaitersStopsWithinFiveSeconds) {
  constexpr int32_t kWaiters = 100;
  Start("");
  auto holder = std::make_unique<load::TRemote>(Port, u"Holder");
  holder->OpenMain().StartTransaction({u"Items"}, -1);
  std::vector<std::unique_ptr<test::TTestClient>> waiters;
  for (int32_t i = 0; i < kWaiters; ++i) {
    waiters.push_back(reply_test::LoggedIn(Port));
    if (HasFatalFailure()) return;
    test::TTestClient& client = *waiters.back();
    client.SendRaw(reply_test::StartTransactionFrame(client, reply_test::OpenMain(client), 6000000));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const reply_test::Clock::time_point stop = reply_test::Clock::now();
  Server->Signal(SIGTERM);
  const int status = Server->Wait(std::chrono::seconds(120));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(reply_test::Clock::now() - stop);
  std::printf("%d lock waiters: stopped in %lld ms\n", kWaiters, static_cast<long long>(took.count()));
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(5));
}

// 200 logged-in clients, each with database Main open, send nothing more.
// SIGTERM ends every connection and session at once: the server stops
// within 10 seconds (one by one, the sessions took 12 to 30 s in a
// sanitizer build on a loaded machine).
TEST_F(ServerReplyTest, SIGTERMWithTwoHundredIdleSessionsStopsWithinTenSeconds) {
  constexpr int32_t kIdle = 200;
  Start("MaxUserConnections=1000\n");
  std::vector<std::unique_ptr<test::TTestClient>> idle;
  for (int32_t i = 0; i < kIdle; ++i) {
    idle.push_back(reply_test::LoggedIn(Port));
    if (HasFatalFailure()) return;
    ASSERT_GT(reply_test::OpenMain(*idle.back()), 0);
  }
  const reply_test::Clock::time_point stop = reply_test::Clock::now();
  Server->Signal(SIGTERM);
  const int status = Server->Wait(std::chrono::seconds(120));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(reply_test::Clock::now() - stop);
  std::printf("%d idle sessions: stopped in %lld ms\n", kIdle, static_cast<long long>(took.count()));
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(10));
}

// Four clients wait for the lock of a held transaction and then go. Their
// waits end with their connections: when the holder lets go, a writer gets
// the lock at once instead of after a gone client's session expired
// (DeadSessionExpiration 60 s).
TEST_F(ServerReplyTest, ALockWaitEndsWhenItsConnectionDoes) {
  Start("DeadSessionExpiration=60\n");
  load::TRemote holder(Port, u"Holder");
  holder.OpenMain().StartTransaction({u"Items"}, -1);
  {
    std::vector<std::unique_ptr<test::TTestClient>> gone;
    for (int32_t i = 0; i < 4; ++i) {
      gone.push_back(reply_test::LoggedIn(Port));
      if (HasFatalFailure()) return;
      test::TTestClient& client = *gone.back();
      client.SendRaw(reply_test::StartTransactionFrame(client, reply_test::OpenMain(client), 600000));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }  // the clients go
  std::this_thread::sleep_for(std::chrono::seconds(1));
  holder.Main->Rollback();
  load::TRemote writer(Port, u"Writer");
  const reply_test::Clock::time_point start = reply_test::Clock::now();
  const ECVLException error = test::CatchCVL([&] { writer.OpenMain().StartTransaction({u"Items"}, 30000); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(reply_test::Clock::now() - start);
  EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetErrorMsg());
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace cvl
