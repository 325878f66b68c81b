// The rights on a store's files through the wire: a server engine on
// 127.0.0.1 whose clients open a store and write, copy, rename and delete
// its files by request. Each change needs what the file statement of the
// same change needs on the store (a write what a copy into the store
// needs), refused with the statement's error and the files left as they
// were; opening, listing and reading need the store visible only.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "foundation/cvlguard.h"
#include "foundation/cvlstream.h"
#include "server_engine_support.h"
#include "storage/cvlstoremgr.h"

namespace cvl {
namespace {
namespace store_rights {

using test::TEngineClient;

constexpr int32_t kByteStream = -1;
constexpr int32_t kPrivilegeError = 503;

class StoreRightsTest : public ::testing::Test {
 protected:
  StoreRightsTest() {
    Server.Engine.Open();
    Port = Server.Engine.GetListeningPort();
    Admin.Session.SetPort(Port);
    Admin.OpenAndLogin(u"Admin");
    for (const std::u16string& statement :
         {u"CREATE STORE St2 AS LOCAL PATH '" + UTF8ToUTF16(Files.Path()) + u"'",
          std::u16string(u"CREATE USER Bob PASSWORD 'bob pw'"),
          std::u16string(u"CREATE USER Carol PASSWORD 'carol pw'"),
          std::u16string(u"GRANT CREATE, ALTER, DROP ON STORE St2 TO Carol")})
      EXPECT_EQ(Sql(Admin, statement).GetErrorCode(), 0) << test::U8(statement);
  }

  // Runs Statement on Client's server session; its error (code 0: none).
  ECVLException Sql(TEngineClient& Client, const std::u16string& Statement) {
    auto* session = dynamic_cast<TCVLServerUserSessionManager*>(
        Server.Engine.AcquireServerSession(Client.Session.GetServerHandle(), true));
    if (session == nullptr) return ECVLException(9999, u"no server session");
    TCVLScopeExit unlock([&] { session->Unlock(); });
    return test::RunSQL(*session, Statement);
  }
  // Every file of the store's folder with its bytes.
  std::map<std::string, std::string> Disk() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Files.Path()))
      files[entry.path().filename().string()] = test::ReadDisk(entry.path().string());
    return files;
  }
  void Put(const std::string& Name, const std::string& Bytes) {
    test::WriteDisk((std::filesystem::path(Files.Path()) / Name).string(), Bytes);
  }

 public:
  // Writes Bytes whole into the store file Name through Store.
  static void Write(TCVLStoreManager& Store, const std::u16string& Name, const std::string& Bytes) {
    TCVLMemoryStream source(kByteStream);
    source.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    source.SetPosition(0);
    Store.BeginWriteFile(Name);
    Store.WriteFile(source, static_cast<int32_t>(Bytes.size()));
    Store.EndWriteFile();
  }

 protected:
  test::TScratchFolder Files;
  test::TTestServerEngine Server;
  int32_t Port = 0;
  TEngineClient Admin{0};
};

// The changes each request makes, by the request that makes them.
struct TChange {
  const char* Name;
  std::function<void(TCVLStoreManager&)> Request;
  // The file statement of the same change on St2 (none for a write).
  const char16_t* Statement;
};

const TChange kChanges[] = {
    {"write a new file", [](TCVLStoreManager& S) { StoreRightsTest::Write(S, u"new.txt", "planted"); },
     nullptr},
    {"write over a file", [](TCVLStoreManager& S) { StoreRightsTest::Write(S, u"victim.txt", "replaced"); },
     nullptr},
    {"copy to a new file", [](TCVLStoreManager& S) { S.CopyFile(u"victim.txt", u"copy.txt"); },
     u"COPY FILE \"victim.txt\" IN STORE St2 TO \"copy.txt\""},
    {"copy over a file", [](TCVLStoreManager& S) { S.CopyFile(u"other.txt", u"victim.txt"); },
     u"COPY FILE \"other.txt\" IN STORE St2 TO \"victim.txt\""},
    {"rename", [](TCVLStoreManager& S) { S.RenameFile(u"victim.txt", u"moved.txt"); },
     u"RENAME FILE \"victim.txt\" IN STORE St2 TO \"moved.txt\""},
    {"delete", [](TCVLStoreManager& S) { S.DeleteFile(u"victim.txt"); },
     u"DELETE FILE \"victim.txt\" FROM STORE St2"},
};

}  // namespace store_rights

using store_rights::StoreRightsTest;

TEST_F(StoreRightsTest, AUserWithTheDefaultSelectChangesNoFileThroughTheWire) {
  Put("victim.txt", "precious");
  Put("other.txt", "other");
  const std::map<std::string, std::string> before = Disk();
  test::TEngineClient bob(Port);
  bob.Open(u"Bob");
  bob.Session.Login(u"Bob", u"bob pw");
  TCVLStoreManager* store = bob.Session.OpenStore(u"St2", TCVLLockType::ltShared, false);
  ASSERT_NE(store, nullptr);
  // Listing and reading need the store visible, as the session's own
  // transfer to a stream does.
  store->RefreshFiles(u"*");
  EXPECT_EQ(store->GetFilesList().GetNumStoreFiles(), 2);
  TCVLMemoryStream read(store_rights::kByteStream);
  bob.Session.SaveStoreFileToStream(u"St2", u"victim.txt", read);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetMemory()), read.GetSize()), "precious");

  for (const store_rights::TChange& change : store_rights::kChanges) {
    SCOPED_TRACE(change.Name);
    const ECVLException refused = test::CatchCVL([&] { change.Request(*store); });
    EXPECT_EQ(refused.GetErrorCode(), store_rights::kPrivilegeError) << test::U8(refused.GetErrorMsg());
    EXPECT_EQ(Disk(), before);
    // The statement of the same change is refused with the same error.
    if (change.Statement != nullptr) {
      const ECVLException statement = Sql(bob, change.Statement);
      EXPECT_EQ(statement.GetErrorCode(), store_rights::kPrivilegeError);
      EXPECT_EQ(statement.GetErrorMsg(), refused.GetErrorMsg());
    }
  }
  // Writing and ending a write that was refused reach no file.
  TCVLMemoryStream bytes(store_rights::kByteStream);
  bytes.Write("planted", 7);
  bytes.SetPosition(0);
  EXPECT_NE(test::CatchCVL([&] { store->WriteFile(bytes, 7); }).GetErrorCode(), 0);
  EXPECT_EQ(test::CatchCVL([&] { store->EndWriteFile(); }).GetErrorCode(), 0);
  EXPECT_EQ(Disk(), before);
  // The session's own transfer from a stream goes the same way.
  TCVLMemoryStream source(store_rights::kByteStream);
  source.Write("planted", 7);
  source.SetPosition(0);
  EXPECT_EQ(
      test::CatchCVL([&] { bob.Session.SaveStreamToStoreFile(u"St2", u"new.txt", source); }).GetErrorCode(),
      store_rights::kPrivilegeError);
  EXPECT_EQ(Disk(), before);
  bob.Session.CloseStore(store);
}

// A user granted Create, Alter and Drop on the store, and the
// administrator, make every change.
TEST_F(StoreRightsTest, AGrantedUserAndTheAdministratorMakeEveryChange) {
  test::TEngineClient carol(Port);
  carol.Open(u"Carol");
  carol.Session.Login(u"Carol", u"carol pw");
  for (test::TEngineClient* client : {&carol, &Admin}) {
    Put("victim.txt", "precious");
    Put("other.txt", "other");
    TCVLStoreManager* store = client->Session.OpenStore(u"St2", TCVLLockType::ltShared, false);
    ASSERT_NE(store, nullptr);
    for (const store_rights::TChange& change : store_rights::kChanges) {
      SCOPED_TRACE(change.Name);
      Put("victim.txt", "precious");
      EXPECT_EQ(test::CatchCVL([&] { change.Request(*store); }).GetErrorCode(), 0);
    }
    client->Session.CloseStore(store);
    EXPECT_EQ(Disk(), (std::map<std::string, std::string>{{"new.txt", "planted"},
                                                          {"copy.txt", "precious"},
                                                          {"moved.txt", "precious"},
                                                          {"other.txt", "other"}}));
    for (const auto& [name, bytes] : Disk())
      std::filesystem::remove(std::filesystem::path(Files.Path()) / name);
  }
}

}  // namespace
}  // namespace cvl
