// The rights of a user with only the default rights, over real sockets to
// a server engine on 127.0.0.1: the bodies of his procedures, functions
// and triggers reach nothing he may not reach himself, while a body of
// another owner runs with that owner's rights; he cannot close, remove or
// reset another user's server session, open a database he may only read
// exclusively, read the configuration folder or a file outside a store
// through the store, or take every connection of the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "server_engine_support.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlprocmgr.h"
#include "storage/cvlscriptmgr.h"
#include "storage/cvlstmtmgr.h"
#include "storage/cvlstoremgr.h"

namespace cvl {
namespace {
namespace server_rights {

using test::TEngineClient;

constexpr int32_t kAdministratorError = 502;
constexpr int32_t kPrivilegeError = 503;
constexpr int32_t kInvalidPathError = 409;
constexpr int32_t kLoginRefused = 1100;
constexpr int32_t kByteStream = -1;

// Runs Text on Database (a statement, or a script when it starts with
// SCRIPT); its error (code 0: none).
ECVLException Exec(TCVLDatabaseManager& Database, const std::u16string& Text) {
  return test::CatchCVL([&] {
    if (Text.rfind(u"SCRIPT", 0) == 0) {
      TCVLScriptManager* script = Database.PrepareScript(Text);
      TCVLScopeExit release([&] { Database.FreeScriptManager(script); });
      script->Execute();
      return;
    }
    TCVLStatementManager* statement = Database.PrepareStatement(Text);
    TCVLScopeExit release([&] { Database.FreeStatementManager(statement); });
    statement->Execute();  // a result cursor goes with its statement
  });
}

// The rows of a query, "a|b" each.
std::vector<std::u16string> Rows(TCVLDatabaseManager& Database, const std::u16string& Query) {
  std::vector<std::u16string> rows;
  TCVLStatementManager* statement = Database.PrepareStatement(Query);
  TCVLScopeExit release([&] { Database.FreeStatementManager(statement); });
  TCVLCursor* cursor = statement->Execute();
  if (cursor == nullptr) return rows;
  std::unique_ptr<TCVLCursorRow> row = cursor->CreateRow(true);
  for (cursor->First(); !cursor->GetEOF(); cursor->Next()) {
    cursor->GetCurrentRow(*row, false);
    std::u16string text;
    // Value 0 is the row's own; the columns follow.
    for (int32_t i = 1; i < row->GetValues().GetCount(); ++i)
      text += (i > 1 ? u"|" : u"") + row->GetValues().GetItem(i)->GetAsString();
    rows.push_back(text);
  }
  return rows;
}

class ServerRightsTest : public ::testing::Test {
 protected:
  ServerRightsTest() {
    Server.Engine.Open();
    Port = Server.Engine.GetListeningPort();
    Admin.Session.SetPort(Port);
    Admin.OpenAndLogin(u"Admin");
    Bob.Session.SetPort(Port);
    {
      auto* session = dynamic_cast<TCVLLocalSessionManager*>(
          Server.Engine.AcquireServerSession(Admin.Session.GetServerHandle(), true));
      EXPECT_NE(session, nullptr);
      if (session == nullptr) return;
      TCVLScopeExit unlock([&] { session->Unlock(); });
      for (const std::u16string& statement :
           {u"CREATE DATABASE Main PATH '" + UTF8ToUTF16(Data.Path()) + u"'",
            std::u16string(u"CREATE USER Bob PASSWORD 'bob pw'"),
            std::u16string(u"GRANT CREATE ON DATABASE Main TO Bob")})
        EXPECT_EQ(test::RunSQL(*session, statement).GetErrorCode(), 0) << test::U8(statement);
    }
    AdminMain = Admin.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    for (const char16_t* statement :
         {u"CREATE TABLE Secret (Id INTEGER, S VARCHAR(40))", u"INSERT INTO Secret VALUES (1, 'secret')",
          u"REVOKE SELECT, INSERT, UPDATE, DELETE ON TABLE Secret FROM Public"})
      EXPECT_EQ(Exec(*AdminMain, statement).GetErrorCode(), 0) << test::U8(statement);
    Bob.Open(u"Bob");
    Bob.Session.Login(u"Bob", u"bob pw");
    BobMain = Bob.Session.OpenDatabase(u"Main", TCVLLockType::ltShared);
    EXPECT_EQ(Exec(*BobMain, u"CREATE TABLE Loot (Id INTEGER, S VARCHAR(40))").GetErrorCode(), 0);
  }

  // Runs Statement on the Administrator's server session.
  ECVLException AdminSql(const std::u16string& Statement) {
    auto* session = dynamic_cast<TCVLLocalSessionManager*>(
        Server.Engine.AcquireServerSession(Admin.Session.GetServerHandle(), true));
    if (session == nullptr) return ECVLException(9999, u"no server session");
    TCVLScopeExit unlock([&] { session->Unlock(); });
    return test::RunSQL(*session, Statement);
  }
  std::vector<std::u16string> Secret() { return Rows(*AdminMain, u"SELECT Id, S FROM Secret"); }
  std::vector<std::u16string> Loot() { return Rows(*AdminMain, u"SELECT Id, S FROM Loot"); }

  test::TScratchFolder Data;
  test::TTestServerEngine Server;
  int32_t Port = 0;
  TEngineClient Admin{0};
  TEngineClient Bob{0};
  TCVLDatabaseManager* AdminMain = nullptr;
  TCVLDatabaseManager* BobMain = nullptr;
};

}  // namespace server_rights

using server_rights::Exec;
using server_rights::ServerRightsTest;
using test::TEngineClient;

// Each body of Bob's reads or changes Secret, which he may not touch: the
// statement that runs it is refused, and neither table changes. The same
// body on his own table does its work, so the refusal is the owner's
// rights, not a body that cannot run at all.
TEST_F(ServerRightsTest, ABodyOfAUsersRoutineOrTriggerHasNoMoreRightsThanHe) {
  struct TCase {
    const char* Name;
    const char16_t* Create;  // Bob's object
    const char16_t* Fire;    // what runs its body
    const char16_t* Drop;    // what takes it away again (he may not drop routines)
  };
  const TCase cases[] = {
      {"procedure, dynamic statements",
       u"CREATE PROCEDURE Grab() BEGIN EXECUTE IMMEDIATE 'INSERT INTO Loot SELECT Id, S FROM Secret'; "
       u"EXECUTE IMMEDIATE 'UPDATE Secret SET S = ''changed-by-Bob'''; END",
       u"SCRIPT BEGIN CALL Grab(); END", nullptr},
      {"procedure, a dynamic change alone",
       u"CREATE PROCEDURE Wipe() BEGIN EXECUTE IMMEDIATE 'DELETE FROM Secret'; END",
       u"SCRIPT BEGIN CALL Wipe(); END", nullptr},
      {"function called in a query",
       u"CREATE FUNCTION Peek() RETURNS INTEGER BEGIN EXECUTE IMMEDIATE 'UPDATE Secret SET S = ''f'''; "
       u"RETURN 1; END",
       u"SCRIPT (OUT r INTEGER) BEGIN SET r = Peek(); END", nullptr},
      {"trigger on his own table",
       u"CREATE TRIGGER Grab AFTER INSERT ON Loot BEGIN EXECUTE IMMEDIATE 'UPDATE Secret SET S = ''t'''; END",
       u"INSERT INTO Loot VALUES (7, 'own')", u"DROP TRIGGER Grab FROM Loot"},
  };
  const std::vector<std::u16string> secret = Secret();
  ASSERT_EQ(secret, std::vector<std::u16string>{u"1|secret"});
  // The same statements in his own script are refused.
  EXPECT_NE(
      Exec(*BobMain, u"SCRIPT BEGIN EXECUTE IMMEDIATE 'UPDATE Secret SET S = ''x'''; END").GetErrorCode(), 0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ECVLException created = Exec(*BobMain, c.Create);
    ASSERT_EQ(created.GetErrorCode(), 0) << test::U8(created.GetErrorMsg());
    const std::vector<std::u16string> loot = Loot();
    const ECVLException fired = Exec(*BobMain, c.Fire);
    EXPECT_NE(fired.GetErrorCode(), 0);
    EXPECT_EQ(Secret(), secret);
    EXPECT_EQ(Loot(), loot);
    if (c.Drop != nullptr) {
      EXPECT_EQ(Exec(*BobMain, c.Drop).GetErrorCode(), 0);
    }
    EXPECT_EQ(Exec(*BobMain, u"DELETE FROM Loot").GetErrorCode(), 0);
  }
  // His body on his own table works.
  ASSERT_EQ(Exec(*BobMain,
                 u"CREATE PROCEDURE Fill() BEGIN EXECUTE IMMEDIATE "
                 u"'INSERT INTO Loot VALUES (2, ''mine'')'; END")
                .GetErrorCode(),
            0);
  const ECVLException filled = Exec(*BobMain, u"SCRIPT BEGIN CALL Fill(); END");
  EXPECT_EQ(filled.GetErrorCode(), 0) << test::U8(filled.GetErrorMsg());
  EXPECT_EQ(Loot(), std::vector<std::u16string>{u"2|mine"});
}

// A procedure of the Administrator's, which Bob may run, reads Secret for
// him with its owner's rights: what he gets is what its owner allows.
TEST_F(ServerRightsTest, ABodyRunsWithItsOwnersRightsNotTheCallers) {
  for (const char16_t* statement :
       {u"CREATE PROCEDURE Copy() BEGIN EXECUTE IMMEDIATE 'INSERT INTO Loot SELECT Id, S FROM Secret'; END",
        u"GRANT EXECUTE ON PROCEDURE Copy TO Bob", u"GRANT INSERT ON TABLE Loot TO Administrator"})
    ASSERT_EQ(Exec(*AdminMain, statement).GetErrorCode(), 0) << test::U8(statement);
  const ECVLException called = Exec(*BobMain, u"SCRIPT BEGIN CALL Copy(); END");
  EXPECT_EQ(called.GetErrorCode(), 0) << test::U8(called.GetErrorMsg());
  EXPECT_EQ(Loot(), std::vector<std::u16string>{u"1|secret"});
}

// Bob tries every session number there is, his own and the
// Administrator's, with each statement: 502 every time, and the
// Administrator's transaction goes on. The Administrator closes Bob's.
TEST_F(ServerRightsTest, OnlyAnAdministratorClosesRemovesOrResetsAServerSession) {
  AdminMain->StartTransaction({}, -1);
  ASSERT_EQ(Exec(*AdminMain, u"INSERT INTO Secret VALUES (2, 'pending')").GetErrorCode(), 0);
  const int32_t adminHandle = Admin.Session.GetServerHandle();
  const int32_t bobHandle = Bob.Session.GetServerHandle();
  for (const char16_t* statement :
       {u"DISCONNECT SERVER SESSION ", u"REMOVE SERVER SESSION ", u"RESET SERVER SESSION STATISTICS "})
    for (const int32_t handle : {adminHandle, bobHandle, 1, 2, 3}) {
      const std::u16string text = statement + IntToString(handle);
      const ECVLException refused = Exec(*BobMain, text);
      EXPECT_EQ(refused.GetErrorCode(), server_rights::kAdministratorError) << test::U8(text);
      EXPECT_NE(refused.GetErrorMsg().find(u"Administrator privileges are required"), std::u16string::npos)
          << test::U8(refused.GetErrorMsg());
    }
  EXPECT_EQ(Server.Engine.GetSessionCount(), 2);
  AdminMain->Commit(true, false);
  EXPECT_EQ(Secret(), (std::vector<std::u16string>{u"1|secret", u"2|pending"}));
  EXPECT_EQ(Exec(*AdminMain, u"RESET SERVER SESSION STATISTICS " + IntToString(bobHandle)).GetErrorCode(), 0);
  EXPECT_EQ(Exec(*AdminMain, u"REMOVE SERVER SESSION " + IntToString(bobHandle)).GetErrorCode(), 0);
  EXPECT_EQ(Server.Engine.GetSessionCount(), 1);
}

// An exclusive open keeps everyone else out: a user who may only read the
// database cannot take it; one who may change it can.
TEST_F(ServerRightsTest, AnExclusiveOpenNeedsARightThatChangesTheDatabase) {
  ASSERT_EQ(AdminSql(u"CREATE USER Carol PASSWORD 'carol pw'").GetErrorCode(), 0);
  ASSERT_EQ(AdminSql(u"GRANT SELECT ON DATABASE Main TO Carol").GetErrorCode(), 0);
  TEngineClient carol(Port);
  carol.Open(u"Carol");
  carol.Session.Login(u"Carol", u"carol pw");
  const ECVLException refused =
      test::CatchCVL([&] { carol.Session.OpenDatabase(u"Main", TCVLLockType::ltExclusive); });
  EXPECT_EQ(refused.GetErrorCode(), server_rights::kPrivilegeError) << test::U8(refused.GetErrorMsg());
  // The Administrator still gets in, and Carol may read.
  TEngineClient other(Port);
  other.OpenAndLogin(u"Other");
  EXPECT_NE(other.Session.OpenDatabase(u"Main", TCVLLockType::ltShared), nullptr);
  EXPECT_NE(carol.Session.OpenDatabase(u"Main", TCVLLockType::ltShared), nullptr);
  // A right that changes it is enough, once nobody else has it open.
  ASSERT_EQ(AdminSql(u"GRANT ALTER ON DATABASE Main TO Carol").GetErrorCode(), 0);
  TEngineClient dave(Port);
  dave.Open(u"Dave");
  dave.Session.Login(u"Carol", u"carol pw");
  const ECVLException granted =
      test::CatchCVL([&] { dave.Session.OpenDatabase(u"Main", TCVLLockType::ltExclusive); });
  EXPECT_NE(granted.GetErrorCode(), server_rights::kPrivilegeError) << test::U8(granted.GetErrorMsg());
}

// A store over the configuration folder, or over a folder that holds it,
// is refused, whatever the path's spelling; a folder below it is not.
TEST_F(ServerRightsTest, AStoresFolderIsNeitherTheConfigurationFolderNorOneThatHoldsIt) {
  const std::string config = Server.Folder.Path();
  const std::string parent = std::filesystem::path(config).parent_path().string();
  const std::string dotted = config + "/sub/..";
  std::filesystem::create_directories(config + "/sub");
  struct TCase {
    std::string Path;
    int32_t Code;
  };
  const TCase cases[] = {{"", server_rights::kInvalidPathError},
                         {".", server_rights::kInvalidPathError},
                         {"..", server_rights::kInvalidPathError},
                         {config, server_rights::kInvalidPathError},
                         {config + "/", server_rights::kInvalidPathError},
                         {dotted, server_rights::kInvalidPathError},
                         {parent, server_rights::kInvalidPathError},
                         {"/", server_rights::kInvalidPathError},
                         {"sub", 0}};
  int32_t number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE("PATH '" + c.Path + "'");
    const std::u16string name = u"S" + IntToString(++number);
    const ECVLException created =
        AdminSql(u"CREATE STORE " + name + u" AS LOCAL PATH '" + UTF8ToUTF16(c.Path) + u"'");
    EXPECT_EQ(created.GetErrorCode(), c.Code) << test::U8(created.GetErrorMsg());
    // Nor does an ALTER move a store there.
    if (c.Code != 0) {
      ASSERT_EQ(AdminSql(u"CREATE STORE " + name + u" AS LOCAL PATH '" + UTF8ToUTF16(Data.Path()) + u"/" +
                         name + u"'")
                    .GetErrorCode(),
                0);
      EXPECT_EQ(
          AdminSql(u"ALTER STORE " + name + u" AS LOCAL PATH '" + UTF8ToUTF16(c.Path) + u"'").GetErrorCode(),
          c.Code);
    }
  }
}

// A link planted in a store is followed only while it stays inside the
// store's folder: the configuration file and any other file outside are
// not read through it, not listed and not copied.
TEST_F(ServerRightsTest, AFileOfAStoreThatLeadsOutsideItsFolderIsNotRead) {
  test::TScratchFolder files;
  test::TScratchFolder outside;
  test::WriteDisk(outside.Bytes("secret.txt"), "outside");
  test::WriteDisk(files.Bytes("plain.txt"), "inside");
  std::filesystem::create_symlink(outside.Bytes("secret.txt"), files.Bytes("leak.txt"));
  std::filesystem::create_symlink(files.Bytes("plain.txt"), files.Bytes("alias.txt"));
  std::filesystem::create_symlink(Server.Folder.Path(), files.Bytes("config"));
  ASSERT_EQ(AdminSql(u"CREATE STORE Files AS LOCAL PATH '" + UTF8ToUTF16(files.Path()) + u"'").GetErrorCode(),
            0);
  const auto read = [&](const std::u16string& Name, std::string& Bytes) {
    return test::CatchCVL([&] {
      TCVLMemoryStream stream(server_rights::kByteStream);
      Bob.Session.SaveStoreFileToStream(u"Files", Name, stream);
      Bytes.assign(reinterpret_cast<const char*>(stream.GetMemory()), static_cast<size_t>(stream.GetSize()));
    });
  };
  std::string bytes;
  EXPECT_EQ(read(u"plain.txt", bytes).GetErrorCode(), 0);
  EXPECT_EQ(bytes, "inside");
  EXPECT_EQ(read(u"alias.txt", bytes).GetErrorCode(), 0);
  EXPECT_EQ(bytes, "inside");
  bytes.clear();
  const ECVLException leak = read(u"leak.txt", bytes);
  EXPECT_EQ(leak.GetErrorCode(), server_rights::kInvalidPathError) << test::U8(leak.GetErrorMsg());
  EXPECT_EQ(bytes, "");
  TCVLStoreManager* store = Bob.Session.OpenStore(u"Files", TCVLLockType::ltShared, false);
  ASSERT_NE(store, nullptr);
  store->RefreshFiles(u"*");
  std::vector<std::u16string> listed;
  for (int32_t i = 0; i < store->GetFilesList().GetNumStoreFiles(); ++i)
    listed.push_back(store->GetFilesList().GetStoreFile(i).GetName());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"alias.txt", u"plain.txt"}));
  Bob.Session.CloseStore(store);
  // Nor is it copied in the store, by the Administrator either.
  EXPECT_EQ(AdminSql(u"COPY FILE \"leak.txt\" IN STORE Files TO \"copy.txt\"").GetErrorCode(),
            server_rights::kInvalidPathError);
  EXPECT_FALSE(std::filesystem::exists(files.Bytes("copy.txt")));
}

// One user cannot take every connection: past his own limit, and past the
// connections kept for administrators, his logins are refused, while an
// administrator still logs in. The refusals are the server's, not wrong
// passwords: once a session goes, the right password works at once.
TEST(ServerConnectionLimitTest, AUserIsHeldToHisLimitAndTheAdministratorsReserveStaysFree) {
  test::TTestServerEngine server;
  // Others than administrators log in while fewer than 5 of the 20 are
  // logged in; one user holds 3 at most.
  server.Engine.SetMaxConnections(20);
  server.Engine.SetAdminReserveConnections(15);
  server.Engine.SetMaxUserConnections(3);
  server.Engine.Open();
  const int32_t port = server.Engine.GetListeningPort();
  TEngineClient admin(port);
  admin.OpenAndLogin(u"Admin");
  {
    auto* session = dynamic_cast<TCVLLocalSessionManager*>(
        server.Engine.AcquireServerSession(admin.Session.GetServerHandle(), true));
    ASSERT_NE(session, nullptr);
    TCVLScopeExit unlock([&] { session->Unlock(); });
    for (const char16_t* statement :
         {u"CREATE USER Bob PASSWORD 'bob pw'", u"CREATE USER Carol PASSWORD 'carol pw'"})
      ASSERT_EQ(test::RunSQL(*session, statement).GetErrorCode(), 0);
  }
  std::vector<std::unique_ptr<TEngineClient>> in;
  int32_t number = 0;
  // The login's error code; a client logged in is kept, a refused one goes.
  const auto login = [&](const std::u16string& User, const std::u16string& Password) {
    auto client = std::make_unique<TEngineClient>(port);
    client->Open(User + IntToString(++number));
    const int32_t code = test::CatchCVL([&] { client->Session.Login(User, Password); }).GetErrorCode();
    if (code == 0) in.push_back(std::move(client));
    return code;
  };
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(login(u"Bob", u"bob pw"), 0);
  // His limit.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(login(u"Bob", u"bob pw"), server_rights::kLoginRefused);
  EXPECT_EQ(login(u"Carol", u"carol pw"), 0);
  // Five are in: the rest is the administrators'.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(login(u"Carol", u"carol pw"), server_rights::kLoginRefused);
  EXPECT_EQ(login(test::kAdminUser, test::kAdminPassword), 0);
  ASSERT_EQ(in.size(), 5U);
  // One of Bob's and the second administrator's go: Carol's right password
  // was not held against her.
  in[0]->Session.Logout();
  in[4]->Session.Logout();
  EXPECT_EQ(login(u"Carol", u"carol pw"), 0);
  // A wrong password still counts as one.
  EXPECT_EQ(login(u"Carol", u"wrong"), 501);
}

}  // namespace
}  // namespace cvl
