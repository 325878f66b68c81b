// Doubles of the store tests: a local session whose stores are local store
// managers over the disk, a fixture with such a session logged in as the
// administrator, and the bytes of backup and update file headers.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlstores.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "local/cvllocalstoremgr.h"
#include "foundation/cvlpath.h"
#include "local/cvlstorestmts.h"
#include "local_support.h"

namespace cvl::test {

/// A test session whose stores are the session's own local store managers.
class TStoreSession : public TTestLocalSession {
 public:
  using TTestLocalSession::TTestLocalSession;
  std::unique_ptr<TCVLStoreManager> CreateStoreManager(TCVLStore& Store) override {
    return TCVLLocalSessionManager::CreateStoreManager(Store);
  }
};

/// What a test header holds.
struct THeaderSpec {
  bool Update = false;
  int32_t Tables = 2;
  bool Catalog = true;
  bool ForeignSignature = false;
};

/// The bytes of a backup or update file: the header length, the header and
/// Tail (the images).
inline std::string StoreFileBytes(const TCVLDigest& Signature, int32_t CharacterSet, const THeaderSpec& Spec,
                                  const std::string& Tail = "IMAGES") {
  TCVLMemoryStream header(CharacterSet);
  TCVLDigest digest;
  if (Spec.ForeignSignature) {
    digest.SetAsString(u"another signature");
  } else {
    digest.Assign(Signature);
  }
  digest.Save(header);
  header.WriteString(u"Nightly", 0, false, 0);
  header.WriteString(u"Main", 0, false, 0);
  header.WriteString(u"Data", 0, false, 0);
  header.WriteLargeInt(123456789);
  header.WriteString(u"Administrator", 0, false, 0);
  header.WriteInteger(6);
  if (!Spec.Update) {
    header.WriteBoolean(Spec.Catalog);
    if (Spec.Catalog) {
      header.WriteInteger(12);
      header.WriteCurrency(Currency::FromRaw(20500));
      header.WriteInteger(7);
    } else {
      header.WriteInteger(0);
    }
  }
  header.WriteInteger(Spec.Tables);
  for (int32_t i = 0; i < Spec.Tables; ++i) {
    header.WriteString(u"T" + IntToString(i), 0, false, 0);
    if (!Spec.Update) header.WriteLongWord(77);
    header.WriteLargeInt(1000);
    header.WriteLargeInt(100 + i);
  }
  const auto length = static_cast<int32_t>(header.GetSize());
  std::string bytes(4 + static_cast<size_t>(length), '\0');
  std::memcpy(bytes.data(), &length, 4);
  std::memcpy(bytes.data() + 4, header.GetMemory(), static_cast<size_t>(length));
  return bytes + Tail;
}

/// A logged-in administrator session of an engine in a scratch folder, its
/// status messages collected.
class TStoreTest : public ::testing::Test {
 protected:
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

  TLocalEngine Local;
  std::unique_ptr<TStoreSession> Session;
  std::vector<std::string> Status;
};

}  // namespace cvl::test
