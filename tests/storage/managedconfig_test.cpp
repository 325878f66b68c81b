// The configuration root kept in a real configuration file: written by one
// session, reopened by another, with users, databases and stores, and an
// encrypted file.
#include <gtest/gtest.h>

#include "config/cvlconfig.h"
#include "lock_support.h"
#include "storage/cvlmanagedconfig.h"
#include "storage_support.h"

namespace cvl {
namespace {

using test::TScratchFolder;
using test::TSharedFileManager;
using test::TTestConfigManager;
using test::TTestLockManager;

// Checks that a configuration root survives being closed and reopened, once in a clear file and
// once in an encrypted one. A first session adds a user and a store inside one update bracket and
// is destroyed; the raw file is then searched for the store's password, and a second session opens
// the same folder and compares what it loads.
TCVLSecuritySettings QuickSettings() {
  TCVLSecuritySettings settings;
  settings.PasswordIterations = 1000;
  return settings;
}

/// One session's configuration root in its file.
struct TRootSession {
  TRootSession(const TScratchFolder& Folder, bool Encrypted)
      : Root(kCharacterSetUnicode, QuickSettings()),
        Managed(Root, Root),
        Locks(&Managed, &Files, Folder.Name("CVLConfig.CVLLck")),
        Config(&Managed, &Locks, &Files, Folder.Name("CVLConfig.CVLCfg")) {
    Config.SetEncryption(Encrypted);
    Locks.Open();
    Config.Initialize();
    Config.Open();
  }
  // Members are constructed in this order and destroyed in reverse; Managed, Locks and Config are
  // built from members above them, so the order must stay.
  TCVLConfig Root;
  TCVLManagedConfigRoot Managed;
  TSharedFileManager Files;
  TTestLockManager Locks;
  TTestConfigManager Config;
};

TEST(ManagedConfigRoot, ARootIsWrittenToItsFileAndReopened) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "clear");
    TScratchFolder folder;
    int32_t annID = 0;
    {
      TRootSession first(folder, encrypted);
      EXPECT_EQ(first.Managed.GetLockSpaceOffset(TCVLObjectLockType::ltTransaction), 4096);
      first.Config.BeginUpdate();
      auto ann = std::make_unique<TCVLUser>(&first.Root);
      ann->SetName(u"Ann");
      ann->SetPassword(u"pw");
      first.Root.GetUsers()->Add(ann.get());
      // The list owns the user from Add on; release only stops a second delete.
      annID = ann.release()->GetID();
      std::unique_ptr<TCVLConfigObject> store(first.Root.GetStores().GetNewObject(first.Root.GetAdminUser()));
      store->SetName(u"Backups");
      static_cast<TCVLStore&>(*store).SetPassword(u"s3cret");
      first.Root.GetStores().Add(store.release());
      first.Config.EndUpdate();
      EXPECT_FALSE(first.Root.GetModified());
    }
    const std::string file = test::ReadDisk(folder.Bytes("CVLConfig.CVLCfg"));
    // The explicit length of 11 is needed because the text holds zero bytes; the last character's
    // own zero byte is left out.
    const std::string password("s\0003\000c\000r\000e\000t", 11);  // UTF-16LE
    EXPECT_EQ(file.find(password) == std::string::npos, encrypted);
    TRootSession second(folder, encrypted);
    auto* ann = dynamic_cast<TCVLUser*>(second.Root.GetUsers()->FindByName(u"Ann", false));
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->GetID(), annID);
    EXPECT_TRUE(ann->Login(u"pw"));
    EXPECT_EQ(second.Root.GetStores().GetCount(), 2);
    // Index 1, because the root already had a store before this one was added.
    EXPECT_EQ(second.Root.GetStores().GetStore(1)->GetPassword(), u"s3cret");
    EXPECT_EQ(second.Root.GetVersion(), kConfigVersion);
  }
}

}  // namespace
}  // namespace cvl
