// The mixed session: its stores defined as remote log in to their server
// with the store's connection settings, falling back to the local session's
// signature and communications password; a failed login leaves the store
// and its connection closed. A mixed session runs SQL text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client_server/cvlmixed.h"
#include "client_server/cvlremote.h"
#include "config/cvlconfig.h"
#include "config/cvlstores.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlutf.h"
#include "local/cvlstorestmts.h"
#include "session_harness.h"
#include "storage/cvlenginemgr.h"
#include "storage/storage_support.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

using test::CatchCVL;
using test::TSessionTestServer;

// A local engine with its configuration in a scratch folder and a mixed session
// logged in as the administrator, whose signature and communications
// password are Signature and CommsPassword (empty: the defaults).
struct TMixedClient {
  test::TScratchFolder Folder;
  std::unique_ptr<TCVLEngineManager> Engine = CreateLocalEngineManager();
  std::unique_ptr<TCVLMixedSessionManager> Session;

  TMixedClient(const std::u16string& Signature, const std::u16string& CommsPassword) {
    Engine->GetSettings().SetConfigPath(UTF8ToUTF16(Folder.Path()));
    Engine->Open();
    Session = std::make_unique<TCVLMixedSessionManager>(Engine.get(), false);
    TCVLSecuritySettings security;  // a fast password hash
    security.PasswordIterations = 1000;
    security.AdminPassword = u"Admin pw";
    Session->SetSecuritySettings(security);
    if (!Signature.empty()) Session->GetSettings().SetSignature(Signature);
    if (!CommsPassword.empty()) Session->GetSettings().SetCommsEncryptionPassword(CommsPassword);
    Session->Open(u"Mixed:1", u"Mixed", u"Mixed session");
    Session->Login(u"Administrator", u"Admin pw");
  }
  ~TMixedClient() {
    Session.reset();
    Engine->Close();
  }

  /// Adds the remote store Name pointing at Port, as CREATE STORE does.
  TCVLStore& AddRemoteStore(const std::u16string& Name, int32_t Port) {
    TCVLStore& store = *BeginCreateStore(*Session, Name);
    store.SetStoreType(kStoreTypeRemote);
    store.SetAddress(u"127.0.0.1");
    store.SetPort(Port);
    store.SetUserName(u"Admin");
    store.SetPassword(u"secret");
    store.SetRemoteStore(u"Backups");
    store.SetSignature(u"");
    store.SetEncryptionPassword(u"");
    EndCreateStore(*Session, store);
    return store;
  }
};

TEST(MixedSessionTest, ARemoteStoreIsAMixedStoreAndALocalStoreIsNot) {
  TSessionTestServer server;
  TMixedClient client(u"Sig", u"wire");
  TCVLStore& remote = client.AddRemoteStore(u"Far", server.GetPort());
  EXPECT_NE(dynamic_cast<TCVLMixedStoreManager*>(&client.Session->GetStoreManager(remote)), nullptr);
  TCVLStore& local = client.AddRemoteStore(u"Near", server.GetPort());
  {
    TCVLUpdateGuard update(*client.Session->GetConfigManager());
    local.SetStoreType(kStoreTypeLocal);
    update.End();
  }
  EXPECT_EQ(dynamic_cast<TCVLMixedStoreManager*>(&client.Session->GetStoreManager(local)), nullptr);
}

// The server accepts the signature "Sig" and, encrypted, the password
// "wire"; the store leaves both empty or names its own.
TEST(MixedSessionTest, TheStoreConnectsWithItsOwnSettingsOrTheLocalSessions) {
  struct TCase {
    const char* Name;
    std::u16string StoreSignature, StorePassword, LocalSignature, LocalPassword;
    bool Connects;
  };
  const TCase cases[] = {
      {"both from the local session", u"", u"", u"Sig", u"wire", true},
      {"both from the store", u"Sig", u"wire", u"Other", u"other", true},
      {"the local session's signature differs", u"", u"", u"Other", u"wire", false},
      {"the local session's password differs", u"", u"", u"Sig", u"other", false},
      {"the store's signature differs", u"Other", u"", u"Sig", u"wire", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSessionTestServer server;
    server.GetServerSettings().SetSignature(u"Sig");
    server.GetServerSettings().SetCommsEncryptionPassword(u"wire");
    server.EncryptedOnly = true;
    TMixedClient client(c.LocalSignature, c.LocalPassword);
    TCVLStore& store = client.AddRemoteStore(u"Far", server.GetPort());
    {
      TCVLUpdateGuard update(*client.Session->GetConfigManager());
      store.SetSignature(c.StoreSignature);
      store.SetEncryptionPassword(c.StorePassword);
      store.SetEncrypted(true);
      update.End();
    }
    auto& mixed = static_cast<TCVLMixedStoreManager&>(client.Session->GetStoreManager(store));
    TCVLRemoteSessionManager& remote = mixed.GetRemoteSessionManager();
    if (c.Connects) {
      mixed.LoginToRemoteStore(store);
      EXPECT_TRUE(remote.GetLoggedIn());
      EXPECT_EQ(server.LastClient().Name, u"Mixed");
      EXPECT_EQ(server.GetSession(remote.GetServerHandle()).LoggedIn.load(), true);
      mixed.LogoutFromRemoteStore();
      EXPECT_FALSE(remote.GetConnected());
    } else {
      EXPECT_THROW(mixed.LoginToRemoteStore(store), ECVLException);
      EXPECT_FALSE(remote.GetConnected());
    }
  }
}

TEST(MixedSessionTest, AFailedLoginLeavesTheStoreAndItsConnectionClosed) {
  TSessionTestServer server;
  TMixedClient client(u"", u"");
  TCVLStore& store = client.AddRemoteStore(u"Far", server.GetPort());
  {
    TCVLUpdateGuard update(*client.Session->GetConfigManager());
    store.SetPassword(u"wrong");
    update.End();
  }
  const ECVLException e = CatchCVL([&] { client.Session->OpenStore(u"Far", TCVLLockType::ltShared, false); });
  EXPECT_EQ(e.GetErrorCode(), kErrorLoginFailed) << UTF16ToUTF8(e.GetErrorMsg());
  auto& mixed = static_cast<TCVLMixedStoreManager&>(client.Session->GetStoreManager(store));
  EXPECT_FALSE(mixed.GetOpened());
  EXPECT_EQ(mixed.GetRemoteStoreManager(), nullptr);
  EXPECT_FALSE(mixed.GetRemoteSessionManager().GetConnected());
  // The store lock went with the failed open.
  EXPECT_FALSE(store.GetLockState().Contains(TCVLLockState::lsSharedLocked));
  EXPECT_EQ(CatchCVL([&] { mixed.RefreshFiles(u"*"); }).GetErrorCode(), 402);
}

}  // namespace
}  // namespace cvl
