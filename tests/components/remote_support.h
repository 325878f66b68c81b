// A session component and a database component in either mode, so that one
// table of cases runs over a local session and over a remote one:
//   - local: a session of the process's engine, its configuration in memory;
//   - remote: a server engine of this process on 127.0.0.1 at a port the
//     system picks, its configuration in a scratch folder, and a remote
//     session component (RemoteAddress, RemotePort) logged in to it.
// Either way the session is logged in as the administrator and the
// database component "TestDB" has the in-memory database "Test" open; the
// database is dropped again at the end, and in local mode the engine is
// stopped, so that the next test starts on a new memory configuration.
//
// Use it from a test parameterised by TSessionMode:
//   class MyTest : public ::testing::TestWithParam<test::TSessionMode> {
//    protected:
//     test::TModeSession Both{GetParam()};
//   };
//   INSTANTIATE_TEST_SUITE_P(Both, MyTest, test::kBothModes, test::ModeName);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client_server/server_engine_support.h"
#include "components/cvldatabase.h"
#include "components/cvlengine.h"
#include "components/cvlsession.h"
#include "foundation/cvlguard.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlstmtmgr.h"

namespace cvl::test {

enum class TSessionMode { smLocal, smRemote };

inline const auto kBothModes = ::testing::Values(TSessionMode::smLocal, TSessionMode::smRemote);

/// The name of a parameterised case: "Local" or "Remote".
inline std::string ModeName(const ::testing::TestParamInfo<TSessionMode>& Info) {
  return Info.param == TSessionMode::smLocal ? "Local" : "Remote";
}

/// The password of the administrator of a new configuration in Mode: the
/// process's engine keeps the built-in one, the test server sets its own.
inline std::u16string AdminPasswordOf(TSessionMode Mode) {
  return Mode == TSessionMode::smLocal ? TCVLSecuritySettings{}.AdminPassword
                                       : std::u16string(kAdminPassword);
}

class TModeSession {
 public:
  static constexpr char16_t kDatabaseName[] = u"TestDB";
  static constexpr char16_t kDatabase[] = u"Test";

  /// BeforeOpen (when given) sees the session component before it connects.
  explicit TModeSession(TSessionMode Mode, const std::function<void(TCVLSession&)>& BeforeOpen = nullptr)
      : FMode(Mode) {
    TCVLEngineInstance& engine = DefaultEngine().Instance();
    if (engine.GetEngineType() != TCVLEngineType::etClient || !engine.GetConfigMemory()) {
      engine.SetActive(false);
      engine.SetEngineType(TCVLEngineType::etClient);
      engine.SetConfigMemory(true);
    }
    FSession = std::make_unique<TCVLSession>();
    FSession->SetSessionName(u"Both");
    if (Mode == TSessionMode::smRemote) {
      FServer = std::make_unique<TTestServerEngine>();
      FServer->Engine.Open();
    }
    PointAtServer(*FSession);
    FSession->SetLoginUser(u"Administrator");
    FSession->SetLoginPassword(AdminPasswordOf(Mode));
    if (BeforeOpen) BeforeOpen(*FSession);
    FSession->Open();
    RunConfigSQL(u"CREATE DATABASE \"" + std::u16string(kDatabase) + u"\" IN MEMORY");
    FDatabase = std::make_unique<TCVLDatabase>(FSession.get());
    FDatabase->SetDatabaseName(kDatabaseName);
    FDatabase->SetDatabase(kDatabase);
    FDatabase->Open();
  }
  ~TModeSession() {
    FDatabase.reset();
    try {
      if (FSession->GetConnected()) RunConfigSQL(u"DROP DATABASE \"" + std::u16string(kDatabase) + u"\"");
    } catch (...) {  // a test that left the database in use has failed already
      ADD_FAILURE() << "the test database could not be dropped";
    }
    FSession.reset();
    if (FServer)
      FServer->Engine.Close();
    else
      DefaultEngine().Instance().SetActive(false);  // the next test starts on a new memory configuration
  }
  TModeSession(const TModeSession&) = delete;
  TModeSession& operator=(const TModeSession&) = delete;

  TSessionMode Mode() const noexcept { return FMode; }
  bool Remote() const noexcept { return FMode == TSessionMode::smRemote; }
  TCVLSession& Session() const { return *FSession; }
  TCVLDatabase& Database() const { return *FDatabase; }
  /// The open database's manager (a remote one in remote mode).
  TCVLDatabaseManager& Manager() const { return *FDatabase->GetHandle(); }
  /// The server engine (remote mode only, else none).
  TTestServerEngine* Server() const noexcept { return FServer.get(); }

  /// Makes another session component reach the same engine (in remote
  /// mode: the server's address and port); its login is left to the caller.
  void PointAtServer(TCVLSession& Other) const {
    if (!FServer) return;
    Other.SetSessionType(TCVLSessionType::stRemote);
    Other.SetRemoteAddress(u"127.0.0.1");
    Other.SetRemotePort(FServer->Engine.GetListeningPort());
  }

  /// Runs SQL that returns no rows in the test database, through the
  /// session component's own session (a remote one in remote mode).
  void Execute(const std::u16string& SQL) const { RunSQL(kDatabase, SQL); }
  /// Runs SQL that returns no rows in the Configuration database.
  void RunConfigSQL(const std::u16string& SQL) const { RunSQL(u"Configuration", SQL); }

 private:
  void RunSQL(const std::u16string& DatabaseName, const std::u16string& SQL) const {
    TCVLSessionManager& session = FSession->GetHandle();
    TCVLDatabaseManager* database = session.OpenDatabase(DatabaseName, TCVLLockType::ltShared);
    TCVLScopeExit close([&] { session.CloseDatabase(database); });
    TCVLStatementManager* statement = database->PrepareStatement(SQL);
    TCVLScopeExit free([&] { database->FreeStatementManager(statement); });
    statement->Execute();
  }

  TSessionMode FMode;
  // The server outlives the session and database components that use it.
  std::unique_ptr<TTestServerEngine> FServer;
  std::unique_ptr<TCVLSession> FSession;
  std::unique_ptr<TCVLDatabase> FDatabase;
};

}  // namespace cvl::test
