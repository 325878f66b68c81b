// Users, roles and privileges, and the module-bound objects, through the
// statements of a local session: who may run them, the system objects they
// refuse, the user and module locks that another session holds, what a new
// user gets, and that a password given to CREATE or ALTER USER shows up in
// no message, error or log event.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlmigrators.h"
#include "config/cvlmodules.h"
#include "config/cvlprivileges.h"
#include "config/cvltextfilters.h"
#include "config/cvlusers.h"
#include "config/migrator_support.h"
#include "local_support.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TLogged;

/// One configuration in memory shared by the sessions of this process,
/// with the fast clock so that a lock wait runs out quickly.
struct TSharedConfig {
  // The in-memory setting is made before Open, so the engine already has it when it opens its
  // configuration. Sessions made by Session are built on this one engine, which is how a change
  // made in one of them can be seen by another.
  TSharedConfig() : Engine(MakeEnvironment()) {
    Engine.GetSettings().SetConfigMemory(true);
    Engine.Open();
  }
  // Static because it runs in the constructor's initializer list, to make the argument from which
  // Engine is built, when no member exists yet.
  static std::unique_ptr<TCVLEnvironment> MakeEnvironment() {
    auto environment = std::make_unique<test::TFastClockEnvironment>();
    environment->Initialize();
    return environment;
  }
  // Returns a session that is already open and logged in. If the login fails, the exception leaves
  // through here and the unique_ptr destroys the half-made session, so a test can wrap this call
  // in CatchCVL to get the login error. The session is built on Engine and has to be released
  // before this struct is.
  std::unique_ptr<test::TTestLocalSession> Session(const std::u16string& Name, const std::u16string& User,
                                                   const std::u16string& Password) {
    auto session = std::make_unique<test::TTestLocalSession>(Engine);
    session->Open(u"Tests", Name, u"");
    session->Login(User, Password);
    return session;
  }
  TCVLEngineManager Engine;
};

// Looks the user up in the given session's own configuration, so two sessions give two objects for
// the same user. The false makes a missing name come back as null, which the drop test relies on;
// callers that dereference the result must know that the user exists.
TCVLUser* FindUser(TCVLLocalSessionManager& Session, const std::u16string& Name) {
  return static_cast<TCVLUser*>(Session.GetConfig()->GetUsers()->FindByName(Name, false));
}

class LocalUsers : public ::testing::Test {
 protected:
  LocalUsers() {
    Admin = Shared.Session(u"Main", u"Administrator", u"Admin pw");
    // Set after the login, so Status begins with the messages of the test's own statements. Tests
    // can therefore compare the whole list, as the first one does with exactly two entries.
    Admin->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(Text); });
  }
  /// CREATE USER Name with Password, as Session.
  TCVLUser& CreateUser(TCVLLocalSessionManager& Session, const std::u16string& Name,
                       const std::u16string& Password) {
    // Begin stays outside the try block: when it throws, there is no user to cancel.
    TCVLUser* user = Session.BeginCreateUser(Name);
    try {
      user->SetPassword(Password);
      Session.EndCreateUser(*user);
    } catch (...) {
      // Ends the creation that Begin started, before the error is passed on. Without it a failed
      // End would leave the configuration updating, and the check in Refused would fail.
      Session.CancelCreateUser(user);
      throw;
    }
    return *user;
  }
  /// Runs Statement; on an error the configuration's bracket must be closed.
  ECVLException Refused(const std::function<void()>& Statement) {
    // The bracket checked below is that of Admin's session, so a statement run by another session
    // needs its own check. The check is an EXPECT because gtest's ASSERT macros cannot be used in
    // a function that returns a value.
    ECVLException error = CatchCVL(Statement);
    EXPECT_FALSE(Admin->GetConfigManager()->GetUpdating());
    return error;
  }

  // Declared before Admin so that the engine is built first and destroyed after Admin's session.
  TSharedConfig Shared;
  std::unique_ptr<test::TTestLocalSession> Admin;
  std::vector<std::u16string> Status;
};

TEST_F(LocalUsers, ANewUserHasItsOwnLockSlotAndPublicAndCanLogIn) {
  TCVLUser& carol = CreateUser(*Admin, u"Carol", u"Carol pw");
  const TCVLUser& admin = *FindUser(*Admin, u"Administrator");
  EXPECT_GT(carol.GetLockSlot(), admin.GetLockSlot());
  EXPECT_EQ(Status, (std::vector<std::u16string>{u"Creating the user Carol...",
                                                 u"The user Carol was created successfully"}));

  // Another session reads the user from the configuration file.
  auto other = Shared.Session(u"Other", u"Carol", u"Carol pw");
  TCVLUser& stored = *FindUser(*other, u"Carol");
  // An ASSERT, since the lines below read entry 0 and must not run on an empty list.
  ASSERT_EQ(stored.GetUserRoles().GetCount(), 1);
  EXPECT_EQ(stored.GetUserRoles().GetUserRole(0)->GetName(), u"Public");
  EXPECT_EQ(stored.GetUserRoles().GetUserRole(0)->GetGrantedByName(), u"Administrator");
  // The slot is compared across two sessions' objects: it has to be stored with the user, not
  // handed out anew when a session reads the configuration.
  EXPECT_EQ(stored.GetLockSlot(), carol.GetLockSlot());
  // Carol's own view of the Configuration table "UserRoles".
  EXPECT_EQ(test::TConfigTables(*other).Column(u"UserRoles", u"Name"),
            (std::vector<std::u16string>{u"Public"}));
}

TEST_F(LocalUsers, PasswordsReachNoMessageErrorOrLogEvent) {
  // The search further down is for the fragment Zebra, so a message holding just part of the
  // password would also be caught.
  const std::u16string secret = u"Zebra-Quartz-91";
  CreateUser(*Admin, u"Carol", u"Carol pw");
  // A second Carol fails in End, after the password was set.
  const ECVLException duplicate = Refused([&] { CreateUser(*Admin, u"carol", secret); });
  EXPECT_EQ(duplicate.GetErrorCode(), 400);
  // ALTER USER that fails after the new password was set.
  TCVLUser* carol = Admin->BeginAlterUser(u"Carol");
  carol->SetPassword(secret);
  Admin->CancelAlterUser(carol);
  // Carol is looked up afresh instead of through the pointer that was passed to the cancel.
  EXPECT_FALSE(FindUser(*Admin, u"Carol")->Login(secret)) << "the cancel reloads the stored user";

  // Gathers the three places where text can come out: the status messages so far, the error's
  // message and the descriptions in the log.
  std::vector<std::u16string> texts = Status;
  texts.push_back(duplicate.GetMessage());
  for (const TLogged& event : test::ReadLog(*Admin)) texts.push_back(event.Description);
  for (const std::u16string& text : texts)
    EXPECT_EQ(text.find(u"Zebra"), std::u16string::npos) << test::U8(text);
  EXPECT_EQ(Status.back(), u"The alteration of the user Carol did not complete");
}

TEST_F(LocalUsers, AUserMayAlterOnlyItselfWithoutAdministratorRights) {
  CreateUser(*Admin, u"Bob", u"Bob pw");
  auto bob = Shared.Session(u"Bob", u"Bob", u"Bob pw");

  // The name's case differs from the stored Bob on purpose: the statement must still recognise the
  // user as the session's own.
  TCVLUser* self = bob->BeginAlterUser(u"BOB");
  self->SetPassword(u"New pw");
  bob->EndAlterUser(*self);
  // A new login with the new password shows that the change reached the shared configuration and
  // not just Bob's copy of it.
  EXPECT_NO_THROW(Shared.Session(u"Again", u"Bob", u"New pw"));

  // The Begin calls here have no matching End or Cancel, because they are expected to throw before
  // handing anything back.
  const std::vector<std::pair<const char*, std::function<void()>>> refused{
      {"ALTER USER of another user", [&] { bob->BeginAlterUser(u"Administrator"); }},
      {"CREATE USER", [&] { bob->BeginCreateUser(u"Eve"); }},
      {"DROP USER of itself", [&] { bob->DropUser(u"Bob"); }},
      {"GRANT of a role to itself", [&] { bob->GrantRole(u"Bob", u"Administrators"); }},
      {"ALTER MODULE", [&] { bob->BeginAlterModule(u"Any"); }},
  };
  // Uses CatchCVL instead of Refused, since the bracket that must be closed is the one of Bob's
  // session.
  for (const auto& [what, statement] : refused) {
    const ECVLException error = CatchCVL(statement);
    EXPECT_EQ(error.GetErrorCode(), 502) << what;
    EXPECT_FALSE(bob->GetConfigManager()->GetUpdating()) << what;
  }
  // The statement runs once more because the loop looked at the error codes alone; here the
  // message must name the refused statement with its role and user.
  EXPECT_NE(CatchCVL([&] { bob->GrantRole(u"Bob", u"Administrators"); })
                .GetMessage()
                .find(u"(GRANT Administrators TO Bob)"),
            std::u16string::npos);
}

TEST_F(LocalUsers, SystemObjectsAreRefusedWhereTheStatementSaysEvenForSystem) {
  auto refusedAsAdmin = [&](const std::function<void()>& Statement) {
    return Refused(Statement).GetErrorCode();
  };
  // These four run with administrator rights, so the refusal comes from the object named and not
  // from a lack of privileges, which gives 502 in the test above.
  EXPECT_EQ(refusedAsAdmin([&] { Admin->BeginAlterUser(u"System"); }), 200);
  EXPECT_EQ(refusedAsAdmin([&] { Admin->BeginAlterRole(u"Public"); }), 200);
  EXPECT_EQ(refusedAsAdmin([&] { Admin->DropRole(u"Administrators"); }), 200);
  EXPECT_EQ(refusedAsAdmin([&] { Admin->DropUser(u"System"); }), 200);

  // Saves the administrator as current user so that the statements up to PopCurrentUser can run as
  // System. Without the pop, later statements of this session would go on running as System.
  Admin->PushCurrentUser();
  Admin->SetCurrentUser(Admin->GetConfig()->GetSystemUser());
  const std::vector<std::pair<const char*, std::function<void()>>> alwaysRefused{
      {"ALTER USER System", [&] { Admin->BeginAlterUser(u"System"); }},
      {"ALTER ROLE Administrators", [&] { Admin->BeginAlterRole(u"Administrators"); }},
      {"DROP WORD GENERATOR Default", [&] { Admin->DropWordGenerator(u"Default"); }},
      {"RENAME WORD GENERATOR Default", [&] { Admin->RenameWordGenerator(u"Default", u"Other"); }},
  };
  for (const auto& [what, statement] : alwaysRefused)
    EXPECT_EQ(Refused(statement).GetErrorCode(), 200) << what;
  // ALTER WORD GENERATOR makes no system-object check.
  Admin->EndAlterWordGenerator(*Admin->BeginAlterWordGenerator(u"Default"));
  Admin->PopCurrentUser();
  EXPECT_NE(Admin->GetConfig()->GetWordGenerators().FindByName(u"Default", false), nullptr);
  EXPECT_EQ(Status.back(), u"The word generator Default was altered successfully");
}

TEST_F(LocalUsers, AUserLoggedInElsewhereCannotBeAlteredRenamedOrDropped) {
  CreateUser(*Admin, u"Bob", u"Bob pw");
  auto bob = Shared.Session(u"Bob", u"Bob", u"Bob pw");
  // Drops the messages of CREATE USER, so the list compared below starts with the first refused
  // statement.
  Status.clear();
  EXPECT_EQ(Refused([&] { Admin->DropUser(u"Bob"); }).GetErrorCode(), 300);
  EXPECT_EQ(Refused([&] { Admin->RenameUser(u"Bob", u"Robert"); }).GetErrorCode(), 300);
  EXPECT_EQ(Refused([&] { Admin->BeginAlterUser(u"Bob"); }).GetErrorCode(), 300);
  // Each refused statement leaves a pair of messages, start and failure. BeginAlterUser reports
  // the failure itself, with no cancel from the caller.
  EXPECT_EQ(Status, (std::vector<std::u16string>{
                        u"Dropping the user Bob...", u"The drop of the user Bob did not complete",
                        u"Renaming the user Bob...", u"The rename of the user Bob did not complete",
                        u"Altering the user Bob...", u"The alteration of the user Bob did not complete"}));
  EXPECT_NE(FindUser(*Admin, u"Bob"), nullptr);

  // Logging out is enough to release the user lock; the session object itself lives on to the end
  // of the test.
  bob->Logout();
  Admin->RenameUser(u"Bob", u"Robert");
  Admin->DropUser(u"Robert");
  EXPECT_EQ(FindUser(*Admin, u"Robert"), nullptr);
  EXPECT_EQ(CatchCVL([&] { Shared.Session(u"Late", u"Robert", u"Bob pw"); }).GetErrorCode(), 501);
}

TEST_F(LocalUsers, RolesAndPrivilegesFollowGrantsRevokesAndRenames) {
  CreateUser(*Admin, u"Bob", u"Bob pw");
  Admin->EndCreateRole(*Admin->BeginCreateRole(u"Clerks"));
  Admin->GrantRole(u"Bob", u"Clerks");
  Admin->GrantRole(u"Bob", u"Administrators");
  test::AddDatabase(*Admin, u"Sales", u"", true);
  Admin->GrantPrivilege(u"Clerks", u"Sales", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  // Renamed after the grants, so both Bob's role and the privileges on Sales have to follow to the
  // new name.
  Admin->RenameRole(u"Clerks", u"Staff");

  // Opened after the changes, so the checks below read what was stored and not Admin's objects.
  auto bob = Shared.Session(u"Bob", u"Bob", u"Bob pw");
  TCVLUser& stored = *FindUser(*bob, u"Bob");
  auto* staff = static_cast<TCVLRole*>(bob->GetConfig()->GetRoles()->FindByName(u"Staff", true));
  EXPECT_TRUE(stored.HasBeenGrantedRole(staff));
  EXPECT_TRUE(bob->AdministratorUser());
  auto& storedSales =
      static_cast<TCVLDatabaseContainer&>(*bob->GetConfig()->GetDatabases().FindByName(u"Sales", true));
  // Every privilege a database knows.
  for (const int32_t privilege : {kPrivilegeSelect, kPrivilegeCreate, kPrivilegeAlter, kPrivilegeDrop,
                                  kPrivilegeMaintain, kPrivilegeBackup, kPrivilegeRestore})
    EXPECT_TRUE(storedSales.CheckPrivilege(&stored, privilege)) << privilege;
  // Ends Bob's session; stored, staff and storedSales came from its configuration and must not be
  // used from here on.
  bob.reset();

  Admin->RevokeRole(u"Bob", u"Administrators");
  Admin->RevokePrivilege(u"Staff", u"Sales", TCVLPrivilegedConfigObjectType::otDatabase, kPrivilegeAll);
  auto& now =
      static_cast<TCVLDatabaseContainer&>(*Admin->GetConfig()->GetDatabases().FindByName(u"Sales", true));
  // Looks for entries of Staff instead of expecting an empty list, as other grants on the database
  // may remain.
  for (int32_t i = 0; i < now.GetPrivileges().GetCount(); ++i)
    EXPECT_NE(now.GetPrivileges().GetPrivilege(i)->GetGrantedToName(), u"Staff");
  EXPECT_FALSE(Admin->AdministratorUser(FindUser(*Admin, u"Bob")));
  // A role granted to a user stays until it is revoked.
  const ECVLException referenced = Refused([&] { Admin->DropRole(u"Staff"); });
  EXPECT_EQ(referenced.GetErrorCode(), 201);
  EXPECT_NE(referenced.GetMessage().find(u"cannot be dropped"), std::u16string::npos);
  Admin->RevokeRole(u"Bob", u"Staff");
  Admin->DropRole(u"Staff");
  // Bob had three roles: Public from his creation, Administrators and Staff. The two revokes leave
  // one.
  EXPECT_EQ(FindUser(*Admin, u"Bob")->GetUserRoles().GetCount(), 1) << "only Public is left";
}

// ---- Modules and the objects bound to them ----------------------------------------------------------------

class LocalModules : public LocalUsers {
 protected:
  // The base constructor has already run, so Admin exists here. The loader is set on one session's
  // configuration, which is why a test with a second session has to set it there too.
  LocalModules() {
    Loader.Entries = test::BasicMigratorEntries();
    Admin->GetConfig()->SetModuleLoader(&Loader);
  }
  test::TFakeModuleLoader Loader;
};

TEST_F(LocalModules, AModuleWhoseLibraryAnotherSessionHoldsCannotBeChanged) {
  TCVLModule* module = Admin->BeginCreateModule(u"MigModule");
  module->SetPath(u"/x/mig");
  Admin->EndCreateModule(*module);
  EXPECT_GT(module->GetLockSlot(), 0);
  TCVLMigrator* migrator = Admin->BeginCreateMigrator(u"Mig");
  migrator->SetModule(module);
  Admin->EndCreateMigrator(*migrator);

  auto other = Shared.Session(u"Other", u"Administrator", u"Admin pw");
  other->GetConfig()->SetModuleLoader(&Loader);
  auto& loaded = static_cast<TCVLMigrator&>(*other->GetConfig()->GetMigrators().FindByName(u"Mig", true));
  // Opening the migrator's module in the other session takes the lock that the next three
  // statements run into; CloseModule gives it up again.
  loaded.OpenModule();
  Status.clear();
  EXPECT_EQ(Refused([&] { Admin->DropModule(u"MigModule"); }).GetErrorCode(), 300);
  EXPECT_EQ(Refused([&] { Admin->RenameModule(u"MigModule", u"Other"); }).GetErrorCode(), 300);
  EXPECT_EQ(Refused([&] { Admin->BeginAlterModule(u"MigModule"); }).GetErrorCode(), 300);
  // Entry 0 is the start message of the drop and entry 1 its failure; the rename and the alter add
  // theirs after these.
  EXPECT_EQ(Status[1], u"The drop of the module MigModule did not complete");
  EXPECT_NE(Admin->GetConfig()->GetModules().FindByName(u"MigModule", false), nullptr);
  // The migrator takes no lock.
  Admin->RenameMigrator(u"Mig", u"Mover");

  loaded.CloseModule();
  Admin->EndAlterModule(*Admin->BeginAlterModule(u"MigModule"));
  // The migrator goes first, so that nothing is bound to the module when it is dropped.
  Admin->DropMigrator(u"Mover");
  Admin->DropModule(u"MigModule");
  EXPECT_EQ(Admin->GetConfig()->GetModules().GetCount(), 0);
  EXPECT_EQ(Status.back(), u"The module MigModule was dropped successfully");
}

TEST_F(LocalModules, ACancelledCreateLeavesNothingBehind) {
  TCVLTextFilter* filter = Admin->BeginCreateTextFilter(u"Plain");
  Admin->CancelCreateTextFilter(filter);
  // The cancel takes the pointer by reference and sets it to null, so the caller keeps no pointer
  // to the discarded filter.
  EXPECT_EQ(filter, nullptr);
  EXPECT_FALSE(Admin->GetConfigManager()->GetUpdating());
  EXPECT_EQ(Admin->GetConfig()->GetTextFilters().FindByName(u"Plain", false), nullptr);
  EXPECT_EQ(Refused([&] { Admin->DropTextFilter(u"Plain"); }).GetErrorCode(), 401);
  // Still the message of the cancelled creation, although a drop came after it: dropping a name
  // that does not exist fails without a status message, unlike a drop refused by a lock, which
  // reports its start and its failure.
  EXPECT_EQ(Status.back(), u"The creation of the text filter Plain did not complete");
}

}  // namespace
}  // namespace cvl
