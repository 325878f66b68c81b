// The server program's settings file, and the program itself started as a
// child process on 127.0.0.1: it serves remote clients with its settings,
// refuses a faulty settings file, and stops cleanly on SIGTERM with its
// start and stop in the configuration's log; its secret settings replace
// the built-in values, which it warns of while they are in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client_server/cvlremote.h"
#include "client_server/cvlserver_engine.h"
#include "foundation/cvlerror.h"
#include "local/local_support.h"
#include "server/cvlserverprogram.h"
#include "server_process.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

TEST(ServerSettingsTest, EveryNameIsReadIgnoringCaseAndCommentsAreSkipped) {
  const TCVLServerProgramSettings settings = ParseServerSettings(
      "# a server for the tests\n"
      "Address = 127.0.0.1\r\n"
      "PORT=0\n"
      "\n"
      "configpath=/tmp/config folder\n"
      "Name=TestSrv\n"
      "MaxConnections=32\n"
      "MaxFrameSizeBeforeLogin=4096\n"
      "LoginDelay=250\n"
      "maxlogindelay=4000\n"
      "EncryptedOnly=yes\n"
      "AuthorizedAddresses=127.0.0.*, 10.0.0.5\n"
      "BlockedAddresses=\n"
      "DeadSessionExpiration=0\n"
      "RunJobs=false\n"
      "EncryptionPassword = file secret\n"
      "CommsEncryptionPassword = comms secret\n"
      "SIGNATURE=Our signature\n"
      "adminpassword=Admin secret\n");
  EXPECT_EQ(settings.Address, u"127.0.0.1");
  EXPECT_EQ(settings.Port, 0);
  EXPECT_EQ(settings.ConfigPath, u"/tmp/config folder");
  EXPECT_EQ(settings.Name, u"TestSrv");
  EXPECT_EQ(settings.MaxConnections, 32);
  EXPECT_EQ(settings.MaxFrameSizeBeforeLogin, 4096);
  EXPECT_EQ(settings.MaxBodySizeBeforeLogin, 64 * 1024);  // untouched: the default
  EXPECT_TRUE(settings.EncryptedOnly);
  EXPECT_EQ(settings.AuthorizedAddresses, (std::vector<std::u16string>{u"127.0.0.*", u"10.0.0.5"}));
  EXPECT_TRUE(settings.BlockedAddresses.empty());
  EXPECT_EQ(settings.DeadSessionExpiration, 0);
  EXPECT_FALSE(settings.RunJobs);

  TCVLServerEngineManager engine;
  ApplyServerSettings(settings, engine);
  EXPECT_EQ(engine.GetMaxFrameSizeBeforeLogin(), 4096);
  EXPECT_EQ(engine.GetLoginGuard().GetDelay(), 250u);
  EXPECT_EQ(engine.GetLoginGuard().GetMaxDelay(), 4000u);
  EXPECT_EQ(engine.GetSettings().GetEncryptionPassword(), u"file secret");
  EXPECT_EQ(engine.GetSettings().GetCommsEncryptionPassword(), u"comms secret");
  EXPECT_EQ(engine.GetSettings().GetSignature(), u"Our signature");
  EXPECT_EQ(engine.GetSecuritySettings().AdminPassword, u"Admin secret");
  EXPECT_TRUE(engine.CheckAddress(u"127.0.0.9"));
  EXPECT_FALSE(engine.CheckAddress(u"10.0.0.6"));
}

// Every name the usage lists is a setting the file takes.
TEST(ServerSettingsTest, TheUsageNamesSettingsTheFileTakes) {
  const std::string usage = ServerProgramUsage("cvl_server");
  const size_t start = usage.find("The names:\n");
  ASSERT_NE(start, std::string::npos) << usage;
  const std::string list = usage.substr(start + 11, usage.find(".\n", start) - start - 11);
  int32_t names = 0;
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    std::string name = list.substr(at, end - at);
    name.erase(0, name.find_first_not_of(" \n"));
    at = end + 1;
    ++names;
    const ECVLException error =
        test::CatchCVL([&] { ParseServerSettings("ConfigPath=/tmp\n" + name + "=1\n"); });
    EXPECT_EQ(error.GetErrorMsg().find(u"unknown setting"), std::u16string::npos) << name;
  }
  EXPECT_GE(names, 25);
}

TEST(ServerSettingsTest, AFaultNamesItsLine) {
  struct TCase {
    const char* Text;
    const char16_t* Message;
  };
  const TCase cases[] = {
      {"ConfigPath=/tmp\nPorts=1\n", u"Settings file line 2: unknown setting \"Ports\""},
      {"ConfigPath=/tmp\nPort\n", u"Settings file line 2: a setting is written Name=Value"},
      {"ConfigPath=/tmp\nPort=12a\n", u"Settings file line 2: \"12a\" is not a whole number"},
      {"ConfigPath=/tmp\nPort=70000\n", u"Settings file line 2: 70000 lies outside 0 to 65535"},
      {"ConfigPath=/tmp\nMaxFrameSize=99999999999\n",
       u"Settings file line 2: \"99999999999\" is not a whole number"},
      {"ConfigPath=/tmp\nMaxConnections=0\n", u"Settings file line 2: 0 lies outside 1 to 4096"},
      {"ConfigPath=/tmp\nTracing=maybe\n", u"Settings file line 2: \"maybe\" is neither true nor false"},
      {"Port=1\n", u"Settings file line 1: ConfigPath is required"},
      // A secret's fault does not repeat the line: it may hold the secret.
      {"ConfigPath=/tmp\nCommsEncryptionPassword=\n",
       u"Settings file line 2: CommsEncryptionPassword must not be blank"},
      {"ConfigPath=/tmp\nSignature=  \n", u"Settings file line 2: Signature must not be blank"},
      {"ConfigPath=/tmp\nAdminPassword=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n",
       u"Settings file line 2: AdminPassword is longer than 40 characters"},
  };
  for (const TCase& c : cases) {
    const ECVLException error = test::CatchCVL([&] { ParseServerSettings(c.Text); });
    EXPECT_EQ(error.GetErrorMsg(), c.Message) << c.Text;
  }
}

class ServerProgramTest : public ::testing::Test {
 protected:
  // Writes the settings file: Lines after the address, port and
  // configuration path.
  std::string Settings(const std::string& Lines) {
    const std::string path = Folder.Bytes("server.settings");
    std::filesystem::create_directory(Folder.Bytes("config"));
    std::ofstream out(path);
    out << "Address=127.0.0.1\nPort=0\nConfigPath=" << Folder.Path() << "/config\n" << Lines;
    return path;
  }
  // The events of the configuration's log, read with Signature.
  std::vector<test::TLogged> Log(
      const std::u16string& Signature = std::u16string(kDefaultSignature),
      const std::u16string& EncryptionPassword = std::u16string(kDefaultEncryptionPassword)) {
    TCVLEngineManager engine;
    engine.GetSettings().SetConfigPath(UTF8ToUTF16(Folder.Path() + "/config"));
    engine.GetSettings().SetSignature(Signature);
    engine.GetSettings().SetEncryptionPassword(EncryptionPassword);
    engine.Open();
    test::TTestLocalSession session(engine);
    session.Open(u"Tests", u"Check", u"");
    return test::ReadLog(session);
  }

  test::TScratchFolder Folder;
};

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

TEST_F(ServerProgramTest, ServesWithItsSettingsAndStopsCleanlyOnSIGTERM) {
  test::TServerProcess server(
      Settings("Name=TestSrv\nDescription=The test server\nMaxConnections=8\nAdminPassword=Admin 5q!\n"));
  const int32_t port = server.WaitForPort();
  ASSERT_NE(port, 0);
  {
    TCVLEngineManager clientEngine;
    TCVLRemoteSessionManager client(&clientEngine, false);
    client.SetPort(port);
    client.SetPing(false);
    client.Open(u"Client:1", u"Remote", u"");
    client.Login(u"Administrator", u"Admin 5q!");
    EXPECT_EQ(client.GetRemoteServerName(), u"TestSrv");
    EXPECT_EQ(client.GetRemoteServerDescription(), u"The test server");
    // Stopped under a logged-in client: the program still ends cleanly.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(server.RestOfOutput(), "Stopped\n");
  }
  // The log of the configuration holds the start and the stop.
  const std::vector<test::TLogged> log = Log();
  const auto logged = [&](int32_t FunctionCode) {
    return std::any_of(log.begin(), log.end(), [&](const test::TLogged& Event) {
      return Event.FunctionCode == FunctionCode && Event.Category == 0;
    });
  };
  EXPECT_TRUE(logged(305));
  EXPECT_TRUE(logged(306));
}

// With Tracing on, every request and reply of a client's connection is a
// line of the program's output, with the client's address and session;
// the login's line carries nothing of its body.
TEST_F(ServerProgramTest, TracingPrintsALinePerRequestAndReply) {
  test::TServerProcess server(Settings("Tracing=true\nAdminPassword=Admin 5q!\n"));
  const int32_t port = server.WaitForPort();
  ASSERT_NE(port, 0);
  const std::u16string password = u"Admin 5q!";
  {
    TCVLEngineManager clientEngine;
    TCVLRemoteSessionManager client(&clientEngine, false);
    client.SetPort(port);
    client.SetPing(false);
    client.Open(u"Client:1", u"Traced", u"");
    client.Login(u"Administrator", password);
    EXPECT_EQ(client.GetRemoteServerName(), u"CVLSrvr");
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  const std::string output = server.RestOfOutput();
  std::vector<std::string> lines;
  for (size_t start = 0; start < output.size();) {
    const size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Stopped");
  const auto traced = [&](const std::string& Call) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& Line) {
      return Line.rfind("Trace ", 0) == 0 && Line.find(" 127.0.0.1 \"Traced\" ") != std::string::npos &&
             Line.find(Call) != std::string::npos;
    });
  };
  // Connect (2) and login (3) asked and answered; every reply is traced,
  // the server's name too (a request whose handler traces nothing keeps the
  // code of the last one traced).
  for (const char* call : {"(2) request", "(2) reply 0", "(3) request", "(3) reply 0"})
    EXPECT_TRUE(traced(call)) << call << " in\n" << output;
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& Line) { return Line.find(") reply 0,") != std::string::npos; }),
      3)
      << output;
  EXPECT_EQ(output.find(UTF16ToUTF8(password)), std::string::npos);
}

// Without the secret settings the program runs with the built-in values and
// warns of each, on the standard error and in the log; the administrator
// cannot log in remotely with the built-in password, and is told which
// setting to set.
TEST_F(ServerProgramTest, ABuiltInSecretInUseIsWarnedOfAtStart) {
  test::TServerProcess server(Settings(""), Folder.Bytes("stderr"));
  const int32_t port = server.WaitForPort();
  ASSERT_NE(port, 0);
  const std::string errors = ReadFile(Folder.Bytes("stderr"));
  for (const char* name : {"EncryptionPassword", "CommsEncryptionPassword", "Signature", "AdminPassword"})
    EXPECT_NE(errors.find(std::string("set ") + name + " in the settings file"), std::string::npos) << errors;
  {
    TCVLEngineManager clientEngine;
    TCVLRemoteSessionManager client(&clientEngine, false);
    client.SetPort(port);
    client.SetPing(false);
    client.Open(u"Client:1", u"Remote", u"");
    const ECVLException refused =
        test::CatchCVL([&] { client.Login(u"Administrator", std::u16string(kDefaultAdminPassword)); });
    EXPECT_EQ(refused.GetErrorCode(), 501);
    EXPECT_NE(refused.GetErrorMsg().find(u"set AdminPassword in the server's settings file"),
              std::u16string::npos)
        << test::U8(refused.GetErrorMsg());
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  const std::vector<test::TLogged> log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const test::TLogged& Event) {
                            return Event.Category == 1 && Event.FunctionCode == 305 &&
                                   Event.Description.find(u"built-in") != std::u16string::npos;
                          }),
            4);
}

// With them, a client must bring the same communications password and
// signature, a new configuration's administrator has the password set, and
// the configuration's files are made with the files' password;
// nothing is warned of, and no secret shows in the output or the log.
TEST_F(ServerProgramTest, TheSecretSettingsReplaceTheBuiltInValues) {
  test::TServerProcess server(
      Settings("EncryptedOnly=true\nEncryptionPassword=Files 3z#\nCommsEncryptionPassword=Comms 7x!\n"
               "Signature=Site sig 42\n"
               "AdminPassword=Admin 9y?\n"),
      Folder.Bytes("stderr"));
  const int32_t port = server.WaitForPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(ReadFile(Folder.Bytes("stderr")), "");
  const auto login = [&](const std::u16string& Comms, const std::u16string& Signature,
                         const std::u16string& Password) {
    TCVLEngineManager clientEngine;
    TCVLRemoteSessionManager client(&clientEngine, false);
    client.SetPort(port);
    client.SetPing(false);
    client.SetTimeout(30);  // a peer that cannot read the frames may not answer
    client.SetEncrypted(true);
    client.GetSettings().SetCommsEncryptionPassword(Comms);
    client.GetSettings().SetSignature(Signature);
    return test::CatchCVL([&] {
      client.Open(u"Client:1", u"Remote", u"");
      client.Login(u"Administrator", Password);
      client.Logout();
    });
  };
  const std::u16string builtInComms(kDefaultEncryptionPassword);
  const std::u16string builtInSignature(kDefaultSignature);
  EXPECT_EQ(login(u"Comms 7x!", u"Site sig 42", u"Admin 9y?").GetErrorCode(), 0);
  EXPECT_NE(login(builtInComms, u"Site sig 42", u"Admin 9y?").GetErrorCode(), 0);
  EXPECT_NE(login(u"Comms 7x!", builtInSignature, u"Admin 9y?").GetErrorCode(), 0);
  EXPECT_NE(login(u"Comms 7x!", u"Site sig 42", std::u16string(kDefaultAdminPassword)).GetErrorCode(), 0);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  const std::string output = server.RestOfOutput() + ReadFile(Folder.Bytes("stderr"));
  // The configuration's files were made with the files' password set: the
  // built-in one no longer reads them.
  EXPECT_EQ(test::CatchCVL([&] { Log(u"Site sig 42"); }).GetErrorCode(), 100);
  const std::vector<test::TLogged> log = Log(u"Site sig 42", u"Files 3z#");
  EXPECT_FALSE(log.empty());
  for (const char* secret : {"Files 3z#", "Comms 7x!", "Site sig 42", "Admin 9y?"}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << output;
    for (const test::TLogged& event : log)
      EXPECT_EQ(event.Description.find(UTF8ToUTF16(secret)), std::u16string::npos)
          << test::U8(event.Description);
  }
  for (const test::TLogged& event : log) EXPECT_NE(event.Category, 1) << test::U8(event.Description);
}

// --help and -h print the usage on the standard output and end with 0.
TEST_F(ServerProgramTest, HelpPrintsTheUsageAndEndsWithZero) {
  for (const char* option : {"--help", "-h"}) {
    test::TServerProcess help(option, Folder.Bytes("stderr"));
    EXPECT_EQ(help.Wait(), 0) << option;
    const std::string usage = help.RestOfOutput();
    EXPECT_EQ(usage.rfind("usage: ", 0), 0u) << usage;
    EXPECT_NE(usage.find(" SETTINGS-FILE\n"), std::string::npos) << usage;
    EXPECT_EQ(ReadFile(Folder.Bytes("stderr")), "") << option;
  }
}

TEST_F(ServerProgramTest, AFaultySettingsFileOrAPortInUseEndsTheProgram) {
  test::TServerProcess faulty(Settings("Port=abc\n"));
  EXPECT_EQ(faulty.Wait(), 2);
  // A malformed secret: refused with its line named, the value not shown.
  test::TServerProcess blank(Settings("AdminPassword=\n"), Folder.Bytes("stderr"));
  EXPECT_EQ(blank.Wait(), 2);
  EXPECT_EQ(ReadFile(Folder.Bytes("stderr")), "Settings file line 4: AdminPassword must not be blank\n");
  test::TServerProcess missing(Folder.Bytes("no such file"));
  EXPECT_EQ(missing.Wait(), 2);

  test::TServerProcess first(Settings(""));
  const int32_t port = first.WaitForPort();
  ASSERT_NE(port, 0);
  test::TScratchFolder other;
  const std::string path = other.Bytes("server.settings");
  std::ofstream(path) << "Address=127.0.0.1\nPort=" << port << "\nConfigPath=" << other.Path() << "\n";
  test::TServerProcess second(path);
  EXPECT_EQ(second.Wait(), 1);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

}  // namespace
}  // namespace cvl
