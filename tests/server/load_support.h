// What the tests of the server program under load share: the server's
// resident memory and descriptors, raw request frames and a raw connect and
// login, a configuration with a database and a store made before the server
// starts, and remote sessions of engines of their own.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client_server/cvlmixed.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlrequestcodes.h"
#include "client_server/server_engine_support.h"
#include "client_server/server_harness.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcursor.h"
#include "storage/cvlstmtmgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl::load {

inline constexpr char16_t kAdminPassword[] = u"Load pw";
// What the store's file holds.
inline constexpr char kSmallFile[] = "6bytes";

// The server's resident memory in KiB.
inline int64_t ResidentKiB(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// The server's open descriptors.
inline int64_t Descriptors(pid_t Pid) {
  int64_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd"))
    ++count;
  return count;
}

// The bytes of a request frame of Code whose body Write writes.
template <typename TWrite>
std::string Frame(test::TTestClient& Client, int32_t Code, TWrite Write) {
  TCVLCommsManager& comms = Client.GetComms();
  TCVLCommsRequest* request = comms.GetNewRequest();
  request->StartWriting(Code);
  Write(request->GetWriteStream());
  request->FinishWriting();
  const TCVLCommsMemoryStream& stream = request->GetWriteStream();
  std::string bytes(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
  comms.PutRequest(request);
  return bytes;
}

// A connect request as a client of this version sends it.
inline std::string ConnectFrame(test::TTestClient& Client) {
  return Frame(Client, kRequestConnect, [](TCVLCommsMemoryStream& Out) {
    Out.WriteCurrency(kEngineVersion);
    Out.WriteInteger(kEngineBuild);
    Out.WriteString(kEngineClientServerType, 0, false, 0);
    Out.WriteBoolean(false);
    Out.WriteString(u"Limits:1", 0, false, 0);
    Out.WriteString(u"Idle", 0, false, 0);
    Out.WriteString(u"", 0, false, 0);
    Out.WriteInteger(1);
    Out.WriteBoolean(false);  // keep tables open
    Out.WriteByte(0);         // row lock protocol
    Out.WriteInteger(0);      // row lock retries
    Out.WriteInteger(0);      // row lock wait
    Out.WriteBoolean(false);  // detect row changes
    Out.WriteBoolean(false);  // flush writes
    Out.WriteLongWord(1000);  // progress interval
    Out.WriteInteger(3);      // ODBC version
    Out.WriteBoolean(false);  // reserved
    Out.WriteInteger(0);      // statement cache
    Out.WriteInteger(0);      // procedure cache
  });
}

// Connects (the reply is the session's) and, with Login, logs in as the
// administrator.
inline void Connect(test::TTestClient& Client, bool Login) {
  Client.SendRaw(ConnectFrame(Client));
  ASSERT_EQ(Client.Receive().Code, 0);
  if (!Login) return;
  Client.SendRaw(Frame(Client, kRequestLogin, [](TCVLCommsMemoryStream& Out) {
    Out.WriteString(u"Administrator", 0, false, 0);
    Out.WriteString(kAdminPassword, 0, false, 0);
  }));
  ASSERT_EQ(Client.Receive().Code, 0);
}

// Runs Text on Database.
inline void RunOn(TCVLDatabaseManager& Database, const std::u16string& Text) {
  TCVLStatementManager* statement = Database.PrepareStatement(Text);
  TCVLScopeExit free([&] { Database.FreeStatementManager(statement); });
  statement->Execute();
}

// The first row's value of Column in the result of Text.
inline std::u16string Scalar(TCVLDatabaseManager& Database, const std::u16string& Text,
                             const std::u16string& Column) {
  TCVLStatementManager* statement = Database.PrepareStatement(Text);
  TCVLScopeExit free([&] { Database.FreeStatementManager(statement); });
  TCVLCursor* cursor = statement->Execute();
  cursor->First();
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
  cursor->GetCurrentRow(*row, false);
  return row->GetValues()
      .GetItem(cursor->GetColumns().FindByName(Column, true)->GetPosition())
      ->GetAsString();
}

/// A configuration (its administrator's password kAdminPassword) with the
/// database Main holding the table Items and the store Files holding the
/// file small.txt, made in this process before the server starts; the
/// server program's settings file for it.
struct TLoadFolder {
  test::TScratchFolder Folder;

  TLoadFolder() {
    std::filesystem::create_directories(Folder.Bytes("config"));
    std::filesystem::create_directories(Folder.Bytes("data"));
    std::filesystem::create_directories(Folder.Bytes("files"));
    std::ofstream(Folder.Bytes("files/small.txt")) << kSmallFile;
    Local([&](TCVLLocalSessionManager& Session) {
      ASSERT_EQ(
          test::RunSQL(Session, u"CREATE DATABASE Main PATH '" + Folder.Name("data") + u"'").GetErrorCode(),
          0);
      ASSERT_EQ(test::RunSQL(Session, u"CREATE STORE Files AS LOCAL PATH '" + Folder.Name("files") + u"'")
                    .GetErrorCode(),
                0);
      TCVLDatabaseManager* main = Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
      RunOn(*main, u"CREATE TABLE Items (Code INTEGER)");
      Session.CloseDatabase(main);
    });
  }
  /// Body on a local session of the configuration, logged in as its
  /// administrator (the server is not running).
  template <typename TBody>
  void Local(TBody Body) {
    TCVLEngineManager engine;
    engine.GetSettings().SetConfigPath(UTF8ToUTF16(Folder.Bytes("config")));
    engine.Open();
    {
      TCVLMixedSessionManager session(&engine, false);
      TCVLSecuritySettings security;
      security.PasswordIterations = 1000;
      security.AdminPassword = kAdminPassword;
      session.SetSecuritySettings(security);
      session.Open(u"Tests:1", u"Local", u"");
      session.Login(u"Administrator", kAdminPassword);
      Body(session);
    }
    engine.Close();
  }
  /// Lines follow the address, port, configuration path and password.
  std::string Settings(const std::string& Lines = {}) {
    const std::string path = Folder.Bytes("server.settings");
    std::ofstream(path) << "Address=127.0.0.1\nPort=0\nConfigPath=" << Folder.Path()
                        << "/config\nAdminPassword=" << test::U8(kAdminPassword) << "\n"
                        << Lines;
    return path;
  }
};

/// A logged-in remote session of an engine of its own, not pinging.
struct TRemote {
  TCVLEngineManager Engine;
  TCVLRemoteSessionManager Session{&Engine, false};
  TCVLDatabaseManager* Main = nullptr;

  /// Timeout: the seconds a reply is waited for.
  TRemote(int32_t Port, const std::u16string& Name, int32_t Timeout = 180) {
    Session.SetPort(Port);
    Session.SetPing(false);
    Session.SetTimeout(Timeout);
    Session.Open(u"Load:1", Name, u"");
    Session.Login(u"Administrator", kAdminPassword);
  }
  TCVLDatabaseManager& OpenMain() {
    Main = Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    return *Main;
  }
};

}  // namespace cvl::load
