// The server program against clients that hold on to it or keep it busy,
// through real sockets on 127.0.0.1: a frame must arrive whole within the
// time-out, a connection must log in within it, and one that has not
// logged in costs the server little; a stop while a client waits for a
// lock, the sessions tables while sessions wait for locks, and many large
// Read File requests for a small file at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlmixed.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/server_engine_support.h"
#include "client_server/server_harness.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "load_support.h"
#include "server_process.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstmtmgr.h"
#include "storage/cvlstoremgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using Clock = std::chrono::steady_clock;
using namespace load;  // NOLINT(google-build-using-namespace): the shared helpers

class ServerLimitsTest : public ::testing::Test {
 protected:
  // Starts the program with Lines after the address, port and
  // configuration path; the port it listens on.
  int32_t Start(const std::string& Lines) {
    const std::string path = Folder.Bytes("server.settings");
    std::filesystem::create_directory(Folder.Bytes("config"));
    std::ofstream(path) << "Address=127.0.0.1\nPort=0\nConfigPath=" << Folder.Path()
                        << "/config\nAdminPassword=" << test::U8(kAdminPassword) << "\n"
                        << Lines;
    Server = std::make_unique<test::TServerProcess>(path, Folder.Bytes("server.errors"));
    return Server->WaitForPort();
  }

  test::TScratchFolder Folder;
  std::unique_ptr<test::TServerProcess> Server;
};

// A logged-in client sends a frame one byte every 200 ms: each byte comes
// well within the time-out (4 s), but the frame does not come whole within
// it, and the server closes the connection once the time-out has passed
// since the frame's first byte. The same frame sent at once is answered.
// The trickle starts as soon as the login has been answered: the
// connection is never idle long enough for the idle rule to close it
// first, however slow the machine (the clock starts before the first byte,
// as the server's does).
TEST_F(ServerLimitsTest, AFrameThatDoesNotArriveWholeWithinTheTimeoutEndsTheConnection) {
  const int32_t port = Start("Timeout=4\n");
  ASSERT_NE(port, 0);
  test::TTestClient prompt(port);
  Connect(prompt, true);
  const std::string frame = Frame(prompt, kRequestServerName, [](TCVLCommsMemoryStream& Out) {
    Out.WriteString(std::u16string(100, u'x'), 0, false, 0);  // many seconds of bytes
  });
  ASSERT_GT(frame.size(), 40U);
  prompt.SendRaw(frame);
  EXPECT_EQ(prompt.Receive().Code, 0);

  test::TTestClient trickling(port);
  Connect(trickling, true);
  std::atomic<bool> stop{false};
  const Clock::time_point start = Clock::now();
  std::thread sender([&] {
    for (size_t i = 0; i < frame.size() && !stop; ++i) {
      trickling.SendRaw(frame.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  bool closed = false;
  const std::string answer = trickling.ReadToEnd(closed, std::chrono::seconds(60));
  const Clock::duration took = Clock::now() - start;
  stop = true;
  sender.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(answer, "");
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  // Well before the frame's last byte would have come.
  EXPECT_LT(took, std::chrono::milliseconds(200) * static_cast<int64_t>(frame.size()));
}

// A connection that does not log in within the time-out (4 s) is closed
// however busy it keeps it (a ping every 200 ms); one that logged in is
// not. (The time-out leaves a slow, loaded machine room for the login.)
TEST_F(ServerLimitsTest, AConnectionThatDoesNotLogInWithinTheTimeoutIsClosed) {
  const int32_t port = Start("Timeout=4\n");
  ASSERT_NE(port, 0);
  const Clock::time_point start = Clock::now();
  test::TTestClient anonymous(port);
  Connect(anonymous, false);
  test::TTestClient member(port);
  Connect(member, true);
  std::atomic<bool> stop{false};
  std::thread pinging([&] {
    while (!stop) {
      anonymous.Send(kServerPingCode);
      member.Send(kServerPingCode);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  bool closed = false;
  EXPECT_EQ(anonymous.ReadToEnd(closed, std::chrono::seconds(60)), "");
  const Clock::duration took = Clock::now() - start;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the member's time-out passed too
  stop = true;
  pinging.join();
  EXPECT_TRUE(closed);
  EXPECT_GE(took, std::chrono::milliseconds(3900));
  member.Send(kRequestServerName);
  EXPECT_EQ(member.Receive().Code, 0);
}

// 1,000 connections that connected but did not log in: each holds its
// connection's thread and socket, not a session's configuration, log and
// lock file. The figures are printed; the memory is checked where no
// sanitizer inflates it.
TEST_F(ServerLimitsTest, AThousandConnectionsWithoutALoginCostTheServerLittle) {
  constexpr int32_t kConnections = 1000;
  // The test and the server (which inherits the limit) each hold a
  // descriptor per connection.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2 * kConnections + 100) GTEST_SKIP() << "too few descriptors: " << files.rlim_cur;
  const int32_t port = Start("Timeout=600\n");
  ASSERT_NE(port, 0);
  {
    test::TTestClient first(port);
    Connect(first, true);  // the configuration is made
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int64_t memoryBefore = ResidentKiB(Server->GetPid());
  const int64_t descriptorsBefore = Descriptors(Server->GetPid());
  std::vector<std::unique_ptr<test::TTestClient>> clients;
  for (int32_t i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<test::TTestClient>(port));
    Connect(*clients.back(), false);
    if (HasFatalFailure()) return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int64_t memoryAfter = ResidentKiB(Server->GetPid());
  const int64_t descriptorsAfter = Descriptors(Server->GetPid());
  std::printf("%d connections without a login: server RSS %lld KiB -> %lld KiB, descriptors %lld -> %lld\n",
              kConnections, static_cast<long long>(memoryBefore), static_cast<long long>(memoryAfter),
              static_cast<long long>(descriptorsBefore), static_cast<long long>(descriptorsAfter));
  // One descriptor each: the socket (a session's lock file is not open).
  EXPECT_LE(descriptorsAfter - descriptorsBefore, kConnections + 10);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(memoryAfter - memoryBefore, 100 * 1024);
#endif
}

class ServerLoadTest : public ::testing::Test {
 protected:
  void Start(const std::string& Lines = {}) {
    Server =
        std::make_unique<test::TServerProcess>(Folder.Settings(Lines), Folder.Folder.Bytes("server.errors"));
    Port = Server->WaitForPort();
    ASSERT_NE(Port, 0);
  }

  TLoadFolder Folder;
  std::unique_ptr<test::TServerProcess> Server;
  int32_t Port = 0;
};

// A client holds a transaction with a row inserted; another waits for the
// table's transaction lock with a time-out of 100 minutes. SIGTERM stops
// the server within seconds all the same: the wait is interrupted, the
// open transaction rolled back, "Stopped" printed.
TEST_F(ServerLoadTest, SIGTERMStopsTheServerWithinSecondsWhileAClientWaitsForALock) {
  Start();
  auto holder = std::make_unique<TRemote>(Port, u"Holder");
  holder->OpenMain().StartTransaction({u"Items"}, -1);
  RunOn(*holder->Main, u"INSERT INTO Items VALUES (1)");
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    try {
      TRemote remote(Port, u"Waiter");
      remote.OpenMain().StartTransaction({u"Items"}, 600000);
    } catch (const std::exception&) {  // the server went
    }
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_FALSE(waited) << "the second transaction did not wait for the first";

  const Clock::time_point stop = Clock::now();
  Server->Signal(SIGTERM);
  const int status = Server->Wait(std::chrono::seconds(60));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop);
  std::printf("stopped in %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_NE(Server->RestOfOutput().find("Stopped"), std::string::npos);
  waiter.join();
  holder.reset();
  Folder.Local([&](TCVLLocalSessionManager& Session) {
    TCVLDatabaseManager* main = Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    TCVLScopeExit close([&] { Session.CloseDatabase(main); });
    EXPECT_EQ(Scalar(*main, u"SELECT COUNT(*) AS N FROM Items", u"N"), u"0");
  });
}

// While one session holds a transaction and two wait for its lock, the
// sessions tables answer an administrator at once, from what each session
// published: every session in ServerSessions, and in ServerSessionLocks
// the holder's transaction lock and the waiters' database locks.
TEST_F(ServerLoadTest, TheSessionsTablesAnswerAtOnceWhileSessionsWaitForLocks) {
  Start();
  TRemote holder(Port, u"Holder");
  holder.OpenMain().StartTransaction({u"Items"}, -1);
  std::vector<std::thread> waiters;
  std::atomic<int32_t> waited{0};
  for (const char16_t* name : {u"WaiterA", u"WaiterB"}) {
    waiters.emplace_back([&, name] {
      try {
        TRemote remote(Port, name);
        remote.OpenMain().StartTransaction({u"Items"}, 600000);
        remote.Main->Rollback();
      } catch (const std::exception&) {
      }
      ++waited;
    });
  }
  // However the test ends, the waiters get the lock and end.
  TCVLScopeExit release([&] {
    test::CatchCVL([&] { holder.Main->Rollback(); });
    for (std::thread& waiter : waiters) waiter.join();
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(waited, 0) << "the transactions did not wait for the first";

  TRemote admin(Port, u"Admin");
  TCVLDatabaseManager* config = admin.Session.OpenDatabase(u"Configuration", TCVLLockType::ltShared);
  const Clock::time_point start = Clock::now();
  const ECVLException error = test::CatchCVL(
      [&] { EXPECT_EQ(Scalar(*config, u"SELECT COUNT(*) AS N FROM ServerSessions", u"N"), u"4"); });
  EXPECT_EQ(error.GetErrorCode(), 0) << test::U8(error.GetErrorMsg());
  std::set<std::u16string> locks;
  {
    TCVLStatementManager* statement =
        config->PrepareStatement(u"SELECT SessionName, ObjectName, LockType FROM ServerSessionLocks");
    TCVLScopeExit free([&] { config->FreeStatementManager(statement); });
    TCVLCursor* cursor = statement->Execute();
    std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
    const auto text = [&](const char16_t* Column) {
      return row->GetValues()
          .GetItem(cursor->GetColumns().FindByName(Column, true)->GetPosition())
          ->GetAsString();
    };
    for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
      cursor->GetCurrentRow(*row, false);
      locks.insert(text(u"SessionName") + u"|" + text(u"ObjectName") + u"|" + text(u"LockType"));
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("the sessions tables answered in %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_LT(took, std::chrono::seconds(10));
  for (const char16_t* lock :
       {u"Holder|Items|Transaction", u"Holder|Main|Shared", u"WaiterA|Main|Shared", u"WaiterB|Main|Shared"})
    EXPECT_EQ(locks.count(lock), 1U) << test::U8(lock);
  EXPECT_EQ(waited, 0);

  release.End();
  EXPECT_EQ(waited, 2);
}

// 24 clients at once ask Read File for 48 MiB of a 6-byte file, each
// waiting 5 seconds for its reply: each gets its 6 bytes in time, and the
// server's memory grows by what the replies hold, not by the counts asked
// (24 x 48 MiB, which also took the slowest replies past 5 seconds).
TEST_F(ServerLoadTest, ManyLargeReadFileRequestsForASmallFileAreEachAnsweredWithWhatItHolds) {
  Start("Timeout=5\n");
  constexpr int32_t kClients = 24;
  constexpr int32_t kAsked = 48 * 1024 * 1024;
  constexpr int32_t kReplyWait = 5;
  std::vector<std::unique_ptr<TRemote>> clients;
  std::vector<TCVLStoreManager*> stores;
  for (int32_t i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TRemote>(Port, u"Reader" + IntToString(i), kReplyWait));
    stores.push_back(clients.back()->Session.OpenStore(u"Files", TCVLLockType::ltShared, false));
    ASSERT_EQ(stores.back()->BeginReadFile(u"small.txt"), 6);
  }
  const int64_t before = ResidentKiB(Server->GetPid());
  std::atomic<int64_t> peak{before};
  std::atomic<bool> reading{true};
  std::thread sampler([&] {
    while (reading) {
      const int64_t now = ResidentKiB(Server->GetPid());
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::atomic<int32_t> ready{0};
  std::vector<std::string> read(kClients);
  std::vector<std::string> errors(kClients);
  std::vector<std::chrono::milliseconds> took(kClients);
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      const auto index = static_cast<size_t>(i);
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      const Clock::time_point start = Clock::now();
      try {
        TCVLMemoryStream stream(1);
        const int32_t count = stores[index]->ReadFile(stream, kAsked);
        read[index].assign(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(count));
      } catch (const std::exception& E) {
        const auto* engine = dynamic_cast<const ECVLException*>(&E);
        errors[index] = engine != nullptr ? test::U8(engine->GetErrorMsg()) : E.what();
      }
      took[index] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    });
  }
  for (std::thread& thread : threads) thread.join();
  reading = false;
  sampler.join();
  std::printf(
      "%d Read File requests of 48 MiB for 6 bytes at once: the slowest reply took %lld ms, server RSS "
      "%lld KiB, at most %lld KiB meanwhile\n",
      kClients, static_cast<long long>(std::max_element(took.begin(), took.end())->count()),
      static_cast<long long>(before), static_cast<long long>(peak.load()));
  for (int32_t i = 0; i < kClients; ++i) {
    EXPECT_EQ(errors[static_cast<size_t>(i)], "") << i;
    EXPECT_EQ(read[static_cast<size_t>(i)], kSmallFile) << i;
  }
  // Even with a sanitizer's overhead: the counts asked come to 1.1 GiB.
  EXPECT_LT(peak - before, 200 * 1024);
}

}  // namespace
}  // namespace cvl
