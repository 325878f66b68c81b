// Login, logout and the current user of a local session: the failures and
// their texts, the user lock seen by another process, passwords in clear
// from an older configuration, the log events, and the checks that
// statements make.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlpassword.h"
#include "config/cvlusers.h"
#include "foundation/cvlstream.h"
#include "local_support.h"
#include "storage/cvlconfiglock.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::ReadLog;
using test::TChild;
using test::TLocalEngine;
using test::TLogged;

/// Adds the user Name with Password through the configuration file.
TCVLUser& AddUser(TCVLLocalSessionManager& Session, const std::u16string& Name,
                  const std::u16string& Password) {
  Session.GetConfigManager()->BeginUpdate();
  auto user = std::make_unique<TCVLUser>(Session.GetConfig());
  user->SetName(Name);
  user->SetPassword(Password);
  user->SetLockSlot(Session.GetConfig()->GetNewUserLockSlot());
  Session.GetConfig()->GetUsers()->Add(user.get());
  Session.GetConfigManager()->EndUpdate();
  return *user.release();
}

class LocalLogin : public ::testing::Test {
 protected:
  LocalLogin() {
    Session = Local.NewSession();
    Session->Open(u"Tests", u"Main", u"");
  }
  TLocalEngine Local;
  std::unique_ptr<test::TTestLocalSession> Session;
};

TEST_F(LocalLogin, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::u16string user;
    std::u16string password;
    // What the login handler supplies on each call (none: no handler).
    std::vector<std::pair<std::u16string, std::u16string>> supplied;
    bool abort;
    std::u16string text;
  };
  const std::u16string incorrect = u"Login failed (The user name or password is incorrect)";
  const Case cases[] = {
      {"empty password, no handler", u"Administrator", u"", {}, false, incorrect},
      {"wrong password, no handler", u"Administrator", u"wrong", {}, false, incorrect},
      {"unknown user", u"Nobody", u"Admin pw", {}, false, incorrect},
      {"System with any password", u"System", u"Admin pw", {}, false, incorrect},
      {"password case counts", u"Administrator", u"admin PW", {}, false, incorrect},
      {"three wrong answers",
       u"",
       u"",
       {{u"Administrator", u"x"}, {u"Administrator", u"y"}, {u"Administrator", u"z"}},
       false,
       u"Login failed (The maximum number of login attempts has been exceeded)"},
      {"handler aborts", u"", u"", {{u"Administrator", u"Admin pw"}}, true, u"Login failed (Login aborted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t calls = 0;
    if (c.supplied.empty()) {
      Session->SetOnLogin(nullptr);
    } else {
      Session->SetOnLogin([&](bool& Handled, std::u16string& User, std::u16string& Password, bool& Continue) {
        Handled = calls < c.supplied.size();
        if (!Handled) return;
        User = c.supplied[calls].first;
        Password = c.supplied[calls].second;
        ++calls;
        Continue = !c.abort;
      });
    }
    const ECVLException e = CatchCVL([&] { Session->Login(c.user, c.password); });
    EXPECT_EQ(e.GetErrorCode(), 501);
    EXPECT_EQ(e.GetErrorMsg(), c.text);
    EXPECT_FALSE(Session->GetLoggedIn());
    EXPECT_EQ(Session->GetCurrentUserName(), u"");
  }
}

TEST_F(LocalLogin, TheHandlerMaySupplyTheCredentials) {
  Session->SetOnLogin([](bool& Handled, std::u16string& User, std::u16string& Password, bool&) {
    Handled = true;
    User = u"administrator";
    Password = u"Admin pw ";  // trailing blanks do not count
  });
  Session->Login(u"Administrator", u"");
  EXPECT_TRUE(Session->GetLoggedIn());
  EXPECT_EQ(Session->GetCurrentUserName(), u"Administrator");
}

TEST_F(LocalLogin, OnlyTheErrorCategoryLogsAFailedLogin) {
  Session->GetLogManager()->Close();
  Session->Close();
  Session->GetSettings().SetLogCategories(4);  // errors only
  Session->Open(u"Tests", u"Main", u"");
  const size_t before = ReadLog(*Session).size();
  Session->Login(u"Administrator", u"Admin pw");
  Session->Logout();
  EXPECT_EQ(ReadLog(*Session).size(), before);
  EXPECT_THROW(Session->Login(u"Administrator", u"wrong"), ECVLException);
  const std::vector<TLogged> events = ReadLog(*Session);
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().Category, 2);
  EXPECT_EQ(events.back().FunctionCode, 3);
  EXPECT_EQ(events.back().ErrorCode, 501);
  EXPECT_EQ(events.back().Description, u"Login failed (The user name or password is incorrect)");
}

TEST_F(LocalLogin, LoginAndLogoutEventsAndHandledErrors) {
  Session->Login(u"Administrator", u"Admin pw");
  Session->HandleException(ECVLException(1008, u"The row has been modified"), 20);
  Session->HandleException(ECVLException(1005, u"Cannot lock the row"), 20);
  Session->HandleException(EGeneralException(u"Out of luck"), 21);
  Session->Logout();
  const std::vector<TLogged> events = ReadLog(*Session);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].FunctionCode, 3);  // login
  EXPECT_EQ(events[0].Category, 0);
  EXPECT_EQ(events[0].UserName, u"Administrator");
  EXPECT_EQ(events[1].ErrorCode, 1008);  // a Warning, not an Error
  EXPECT_EQ(events[1].Category, 1);
  EXPECT_EQ(events[2].ErrorCode, 9999);  // 1005 is not logged at all
  EXPECT_EQ(events[2].Description, u"Out of luck");
  EXPECT_EQ(events[3].FunctionCode, 4);  // logout
}

// A configuration damaged on disk whose backup copy holds the version before
// it is not replaced by that copy (the last change would vanish): the open
// is refused naming the file, which stays as it is. The refusal reaches the
// caller's log messages, and the log even though the open failed.
TEST_F(LocalLogin, ADamagedConfigurationIsRefusedAtOpenAndTheRefusalIsLoggedAndTold) {
  AddUser(*Session, u"Bob", u"Bob pw");  // a rewrite: the backup copy holds the one before
  Session->Close();
  const std::string file = Local.Folder.Bytes("CVLConfig.CVLCfg");
  const std::string whole = test::ReadDisk(file);
  std::filesystem::resize_file(file, whole.size() / 2);
  const std::string damaged = test::ReadDisk(file);
  std::vector<std::u16string> told;
  Session->SetOnLogMessage([&](const std::u16string& Text) { told.push_back(Text); });
  const ECVLException error = CatchCVL([&] { Session->Open(u"Tests", u"Main", u""); });
  const std::u16string name = UTF8ToUTF16(file);
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(error.GetMessage().find(u"The file " + name + u" is damaged"), std::u16string::npos)
      << test::U8(error.GetMessage());
  EXPECT_EQ(test::ReadDisk(file), damaged) << "left as it is";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(u"The file " + name + u" is damaged"), std::u16string::npos);
  // Put back, the configuration opens with Bob, and the log holds the
  // refusal.
  test::WriteDisk(file, whole);
  Session->Open(u"Tests", u"Main", u"");
  EXPECT_NE(Session->GetConfig()->GetUsers()->FindByName(u"Bob", false), nullptr);
  const std::vector<TLogged> events = ReadLog(*Session);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Category, 1);
  EXPECT_EQ(events.back().Description, told[0].substr(0, TCVLLogEvent::kDescriptionLimit));
}

TEST_F(LocalLogin, ALoggedInUserIsLockedAgainstOtherProcessesUntilLogout) {
  AddUser(*Session, u"Bob", u"Bob pw");
  const std::u16string folder = UTF8ToUTF16(Local.Folder.Path());
  // Another process tries to take Bob's exclusive lock (as dropping him
  // would) and reports whether it could.
  auto otherProcessLocksBob = [&] {
    TChild other([&](TChild& self) {
      TCVLEngineManager engine;
      engine.GetSettings().SetConfigPath(folder);
      engine.Open();
      test::TTestLocalSession admin(engine);
      admin.Open(u"Other", u"Other", u"");
      auto* bob = static_cast<TCVLUser*>(admin.GetConfig()->GetUsers()->FindByName(u"Bob", true));
      TCVLConfigObjectLock lock(*bob);
      try {
        admin.GetLockManager()->LockObject(lock, TCVLObjectLockType::ltExclusive, 5);
      } catch (const ECVLException&) {
        self.Report('N');
        return;
      }
      self.Report('Y');
    });
    return other.AwaitReport() == 'Y';
  };
  Session->Login(u"Bob", u"Bob pw");
  EXPECT_FALSE(otherProcessLocksBob());
  Session->Logout();
  EXPECT_TRUE(otherProcessLocksBob());
}

/// Turns the user's record into what an older engine left: the same record
/// with the password in clear (of the hash's length, so that the record
/// keeps its framing). Answers that password.
std::u16string MakePasswordClear(TCVLUser& bob) {
  const std::u16string hash = bob.GetPassword();
  const std::u16string clear(hash.size(), u'p');
  TCVLMemoryStream record(kCharacterSetUnicode);
  bob.Save(record, false);
  std::string bytes(static_cast<size_t>(record.GetSize()), '\0');
  record.SetPosition(0);
  record.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  const std::string hashBytes(reinterpret_cast<const char*>(hash.data()), hash.size() * 2);
  const std::string clearBytes(reinterpret_cast<const char*>(clear.data()), clear.size() * 2);
  const size_t at = bytes.find(hashBytes);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the record holds no hash";
    return clear;
  }
  bytes.replace(at, hashBytes.size(), clearBytes);
  TCVLMemoryStream old(kCharacterSetUnicode);
  old.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  old.SetPosition(0);
  bob.Load(old);
  EXPECT_FALSE(bob.GetPasswordHashed());
  return clear;
}

TEST_F(LocalLogin, APasswordInClearIsAcceptedOnceAndWrittenBackHashed) {
  TCVLUser& bob = AddUser(*Session, u"Bob", u"placeholder");
  const std::u16string clear = MakePasswordClear(bob);
  ASSERT_FALSE(bob.GetPasswordHashed());

  Session->Login(u"Bob", clear);
  EXPECT_TRUE(bob.GetPasswordHashed());
  EXPECT_TRUE(VerifyPasswordHash(clear, bob.GetPassword()));
  Session->Logout();
  // A second session reads the file: the hash, and the password still logs in.
  auto second = Local.NewSession();
  second->Open(u"Tests", u"Second", u"");
  auto* stored = static_cast<TCVLUser*>(second->GetConfig()->GetUsers()->FindByName(u"Bob", true));
  EXPECT_TRUE(stored->GetPasswordHashed());
  second->Login(u"Bob", clear);
  EXPECT_TRUE(second->GetLoggedIn());
}

/// The file system of the process whose flushes of the configuration's
/// files fail once armed (a full or failing disk).
class TFailingConfigFlush : public TCVLPosixFileSystem {
 public:
  explicit TFailingConfigFlush(bool* Armed) : FArmed(Armed) {}
  int32_t Open(const std::string& Path, bool ReadOnly, bool Create) override {
    const int32_t handle = TCVLPosixFileSystem::Open(Path, ReadOnly, Create);
    if (handle >= 0) FConfigFiles[handle] = Path.find(".CVLCfg") != std::string::npos;
    return handle;
  }
  int32_t Sync(int32_t Handle) override {
    if (*FArmed && FConfigFiles[Handle]) return -EIO;
    return TCVLPosixFileSystem::Sync(Handle);
  }
  bool GetSyncsAtOnce() const override { return false; }

 private:
  bool* FArmed;
  std::map<int32_t, bool> FConfigFiles;
};

TEST(LocalLoginRewrite, APasswordInClearThatCannotBeWrittenBackStillLogsIn) {
  bool armed = false;
  TLocalEngine local(std::make_unique<TFailingConfigFlush>(&armed));
  auto session = local.NewSession();
  session->Open(u"Tests", u"Main", u"");
  TCVLUser& bob = AddUser(*session, u"Bob", u"placeholder");
  const std::u16string clear = MakePasswordClear(bob);

  armed = true;
  EXPECT_NO_THROW(session->Login(u"Bob", clear));
  armed = false;
  EXPECT_TRUE(session->GetLoggedIn());
  EXPECT_EQ(session->GetCurrentUserName(), u"Bob");
  // The login stands; the failed write is a warning of the login.
  const std::vector<TLogged> events = ReadLog(*session);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().Category, 1);
  EXPECT_EQ(events.back().FunctionCode, 3);
  EXPECT_EQ(events.back().Description.find(clear), std::u16string::npos);
}

TEST_F(LocalLogin, TheCurrentUserStack) {
  Session->Login(u"Administrator", u"Admin pw");
  TCVLUser* system = Session->GetConfig()->GetSystemUser();
  Session->PushCurrentUser();
  Session->SetCurrentUser(system);
  EXPECT_EQ(Session->GetCurrentUserName(), u"Administrator");
  EXPECT_EQ(Session->GetEffectiveUserName(), u"System");
  EXPECT_TRUE(Session->SystemUser());
  EXPECT_EQ(Session->GetLastCurrentUser()->GetName(), u"Administrator");
  Session->PopCurrentUser();
  EXPECT_EQ(Session->GetEffectiveUserName(), u"Administrator");
  EXPECT_FALSE(Session->SystemUser());
  EXPECT_EQ(Session->GetLastCurrentUser(), nullptr);
}

TEST_F(LocalLogin, AdministratorStatementsInABodyAreCheckedAgainstTheSessionsOwnUser) {
  AddUser(*Session, u"Bob", u"Bob pw");
  TCVLUser* system = Session->GetConfig()->GetSystemUser();
  auto insideABody = [&](const std::function<void()>& Check) {
    Session->PushCurrentUser();
    Session->SetCurrentUser(system);
    const ECVLException e = CatchCVL(Check);
    Session->PopCurrentUser();
    return e.GetErrorCode();
  };
  auto createUser = [&] { Session->CheckAdministrator(u"Create User"); };
  // A body that runs with nobody logged in underneath has no administrator
  // behind it.
  EXPECT_EQ(insideABody(createUser), 502);
  Session->Login(u"Bob", u"Bob pw");
  EXPECT_EQ(CatchCVL(createUser).GetErrorCode(), 502);
  EXPECT_EQ(CatchCVL(createUser).GetErrorMsg(),
            u"Administrator privileges are required to perform this operation (Create User)");
  EXPECT_EQ(insideABody(createUser), 502);
  // Everything else in the body keeps the System user's rights.
  TCVLDatabaseContainer& cache = *Session->GetConfig()->GetCacheDatabase();
  EXPECT_EQ(insideABody([&] { Session->CheckPrivilege(cache, 0, u"Select"); }), 0);
  EXPECT_EQ(CatchCVL([&] { Session->CheckPrivilege(cache, 4, u"Create"); }).GetErrorCode(), 503);
  Session->Logout();

  Session->Login(u"Administrator", u"Admin pw");
  EXPECT_EQ(CatchCVL(createUser).GetErrorCode(), 0);
  EXPECT_EQ(insideABody(createUser), 0);
}

TEST_F(LocalLogin, ChecksWithoutALoginOrOnAReadOnlyConfiguration) {
  const ECVLException notLoggedIn = CatchCVL([&] { Session->CheckLoggedIn(u"Open Database"); });
  EXPECT_EQ(notLoggedIn.GetErrorCode(), 500);
  EXPECT_EQ(notLoggedIn.GetErrorMsg(),
            u"A user must be logged in in order to perform this operation (Open Database)");
  Session->GetConfig()->SetReadOnly(true);
  const ECVLException readOnly = CatchCVL([&] { Session->CheckNotReadOnly(u"Create User"); });
  EXPECT_EQ(readOnly.GetErrorCode(), 403);
  EXPECT_EQ(readOnly.GetErrorMsg(),
            u"The configuration CVLConfig is read-only and this operation cannot be performed (Create User)");
}

}  // namespace
}  // namespace cvl
