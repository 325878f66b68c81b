// Clients and servers that die: a client process killed while its session
// is logged in leaves the server serving the others and its session removed
// by the dead-session rule; a server killed and started again answers the
// clients' next request with the lost session's error, and they connect and
// log in anew.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/cvlserver_engine.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "server_process.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

constexpr char16_t kAdminPassword[] = u"Admin pw";

/// Waits (up to two minutes: a loaded machine) until Done.
bool WaitUntil(const std::function<bool()>& Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

/// A remote session of an engine of its own, not pinging.
struct TClient {
  TCVLEngineManager Engine;
  TCVLRemoteSessionManager Session{&Engine, false};
  TClient(int32_t Port, const std::u16string& Name) {
    Session.SetPort(Port);
    Session.SetPing(false);
    Session.Open(u"Client:" + Name, Name, u"");
  }
};

TEST(ServerReliability, AKilledClientsSessionIsRemovedAndTheOthersAreStillServed) {
  test::TScratchFolder folder;
  const std::string portFile = folder.Bytes("port");
  // The client processes are made before the server's threads exist: each
  // waits for the port, logs in, reports and waits to be killed or let go.
  auto client = [&](const std::u16string& Name) {
    return std::make_unique<test::TChild>([&portFile, Name](test::TChild& Child) {
      Child.AwaitParent();
      int32_t port = 0;
      std::ifstream(portFile) >> port;
      TClient remote(port, Name);
      remote.Session.Login(u"Administrator", kAdminPassword);
      Child.ReportNumber(remote.Session.GetServerHandle());
      Child.AwaitParent();
      if (remote.Session.GetRemoteServerName() != u"CVLSrvr") ::_exit(3);
      remote.Session.Logout();
    });
  };
  std::unique_ptr<test::TChild> killed = client(u"Killed");
  std::unique_ptr<test::TChild> survivor = client(u"Survivor");

  TCVLServerEngineManager engine;
  engine.GetSettings().SetConfigPath(UTF8ToUTF16(folder.Path()));
  TCVLSecuritySettings security;
  security.PasswordIterations = 1000;
  security.AdminPassword = kAdminPassword;
  engine.SetSecuritySettings(security);
  engine.SetAddress(u"127.0.0.1");
  engine.SetPort(0);
  engine.GetAuthorizedAddresses().Add(u"*");
  engine.SetDeadSessionInterval(1);
  engine.SetDeadSessionExpiration(1);
  engine.Open();
  std::ofstream(portFile) << engine.GetListeningPort();
  int32_t killedHandle = 0;
  int32_t survivorHandle = 0;
  killed->Release();
  survivor->Release();
  ASSERT_TRUE(killed->AwaitNumber(killedHandle));
  ASSERT_TRUE(survivor->AwaitNumber(survivorHandle));
  ASSERT_EQ(engine.GetSessionCount(), 2);

  killed->Kill();
  EXPECT_EQ(killed->Join(), -1);
  // Detached when its connection ended, then removed once a second old.
  ASSERT_TRUE(WaitUntil([&] { return engine.GetSessionCount() == 1; }));
  EXPECT_EQ(engine.AcquireServerSession(killedHandle, false), nullptr);
  EXPECT_NE(engine.AcquireServerSession(survivorHandle, false), nullptr);
  EXPECT_EQ(survivor->Join(), 0);
  EXPECT_TRUE(WaitUntil([&] { return engine.GetSessionCount() == 0; }));
}

TEST(ServerReliability, AServerKilledAndStartedAgainLosesItsSessionsAndTheClientsLogInAnew) {
  test::TScratchFolder folder;
  std::filesystem::create_directory(folder.Bytes("config"));
  const auto settings = [&](int32_t Port) {
    const std::string path = folder.Bytes("server.settings");
    std::ofstream(path) << "Address=127.0.0.1\nPort=" << Port << "\nConfigPath=" << folder.Path()
                        << "/config\n";
    return path;
  };
  auto server = std::make_unique<test::TServerProcess>(settings(0));
  const int32_t port = server->WaitForPort();
  ASSERT_NE(port, 0);
  const std::u16string password = TCVLSecuritySettings().AdminPassword;
  std::vector<std::unique_ptr<TClient>> clients;
  for (const char16_t* name : {u"First", u"Second"}) {
    clients.push_back(std::make_unique<TClient>(port, name));
    clients.back()->Session.Login(u"Administrator", password);
  }

  server->Signal(SIGKILL);
  EXPECT_EQ(server->Wait(), 128 + SIGKILL);
  server = std::make_unique<test::TServerProcess>(settings(port));
  ASSERT_EQ(server->WaitForPort(), port);

  for (std::unique_ptr<TClient>& client : clients) {
    const int32_t handle = client->Session.GetServerHandle();
    const ECVLException error = test::CatchCVL([&] { client->Session.GetRemoteServerName(); });
    EXPECT_EQ(error.GetErrorCode(), kErrorSessionNotPresent);
    EXPECT_EQ(error.GetErrorMsg(),
              u"The session ID " + IntToString(handle) + u" is no longer present on the server");
    const std::u16string name = client->Session.GetName();
    client->Session.Close();
    client->Session.Open(u"Client:" + name, name, u"");
    client->Session.Login(u"Administrator", password);
    EXPECT_EQ(client->Session.GetRemoteServerName(), u"CVLSrvr");
  }
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
}

}  // namespace
}  // namespace cvl
