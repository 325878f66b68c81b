// Doubles of the store tests: a local session whose stores are local store
// managers over the disk, a fixture with such a session logged in as the
// administrator, and the bytes of backup and update file headers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlstores.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlpath.h"
#include "foundation/cvlstream.h"
#include "fuzz/local_check.h"
#include "local/cvllocalstoremgr.h"
#include "local/cvlstorestmts.h"
#include "local_support.h"
#include "storage/storage_support.h"

namespace cvl::test {

/// A test session whose stores are the session's own local store managers.
class TStoreSession : public TTestLocalSession {
 public:
  using TTestLocalSession::TTestLocalSession;
  std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore& Store) override {
    return TCVLLocalSessionManager::CreateStoreManager(Store);
  }
};

using localcheck::THeaderSpec;

/// The bytes of a backup or update file signed as Signature.
inline std::string StoreFileBytes(const TCVLDigest& Signature, int32_t CharacterSet,
                                  const THeaderSpec& Spec) {
  return localcheck::MakeStoreFile(Signature, CharacterSet, Spec);
}

/// A logged-in administrator session of an engine in a scratch folder, its
/// status messages collected.
class TStoreTest : public ::testing::Test {
 protected:
  TStoreTest() : Faults(new TFaultFileSystem()), Local(std::unique_ptr<TCVLFileSystem>(Faults)) {}

  void SetUp() override {
    if (!Local.Engine.GetOpened()) Local.Engine.Open();
    Session = std::make_unique<TStoreSession>(Local.Engine);
    Session->Open(u"Tests", u"Main", u"");
    Session->Login(u"Administrator", u"Admin pw");
    Session->SetOnStatusMessage([this](const std::u16string& Text) { Status.push_back(UTF16ToUTF8(Text)); });
  }

  /// A store made by CREATE STORE.
  TCVLStore& CreateStore(const std::u16string& Name, const std::u16string& Path,
                         int32_t StoreType = kStoreTypeLocal) {
    TCVLStore* store = BeginCreateStore(*Session, Name);
    store->SetStoreType(StoreType);
    store->SetPath(Path);
    EndCreateStore(*Session, *store);
    return *store;
  }
  TCVLLocalStoreManager& Manager(TCVLStore& Store) {
    return dynamic_cast<TCVLLocalStoreManager&>(Session->GetStoreManager(Store));
  }
  /// A path below the scratch folder, as the disk sees it.
  std::string Disk(const std::string& Name) const { return Local.Folder.Bytes(Name); }
  const TCVLDigest& Signature() const { return Session->GetSettings().GetSignatureDigest(); }
  bool StatusHas(const std::string& Text) const {
    for (const std::string& status : Status)
      if (status.find(Text) != std::string::npos) return true;
    return false;
  }

  /// The engine's file system, which a test may arm with a fault.
  TFaultFileSystem* Faults;
  TLocalEngine Local;
  std::unique_ptr<TStoreSession> Session;
  std::vector<std::string> Status;
};

}  // namespace cvl::test
