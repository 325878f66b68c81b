// The checks that the configuration loader fuzzers and their regression
// test run on one input: a configuration body (TCVLConfig::Load), a catalog
// body (TCVLCatalog::Load) and an object list's merging load
// (TCVLConfigObjects::Load) read the input; what loads must save, load
// again into a fresh object and save the same bytes.
//
// An input is one option byte, then the saved bytes. Option bit 0 gives the
// stream's character set (Unicode when set); for the object list, bits 1
// and 2 say how many members (0 to 3, identifiers 1, 2, 3) the list holds
// before the load, so that the merge meets members it keeps, replaces and
// drops. Error 100 (a body or record the loaders refuse) is a normal
// outcome; any other exception or a second save that differs is a failure.
// Crashes, leaks and oversized allocations are left to the sanitizers and
// libFuzzer.
//
// Header-only so that the fuzzers and the test binary share it.
// Thread-safety: each call uses its own objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvlconfigobj.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "fuzz/load_check.h"

namespace cvl::loadcheck {

/// A root with a character set, an identifier counter and nothing else.
class TLoadRoot : public TCVLConfigRoot {
 public:
  explicit TLoadRoot(int32_t CharacterSet) : FCharacterSet(CharacterSet) {}
  int32_t GetCharacterSet() const override { return FCharacterSet; }
  Currency GetVersion() const override { return Currency::FromRaw(20500); }
  bool GetModified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  int32_t GetNextID() override { return ++FLastID; }
  void ObjectRemoved(TCVLConfigObject& /*Object*/) override {}

 private:
  int32_t FCharacterSet;
  bool FModified = false;
  int32_t FLastID = 100;
};

/// An owning list of plain objects.
class TLoadList : public TCVLConfigObjects {
 public:
  explicit TLoadList(TCVLConfigRoot* Root) : TCVLConfigObjects(Root) {}
  TCVLConfigObject* CreateObject() override { return new TCVLConfigObject(GetConfig()); }
};

/// Runs Check; error 100 is a refusal, any other exception a failure.
template <typename Check>
TResult GuardedConfig(Check check) {
  try {
    return check();
  } catch (const ECVLException& e) {
    if (e.GetErrorCode() == 100) return {TOutcome::Refused, UTF16ToUTF8(e.GetMessage())};
    return Failure("error " + std::to_string(e.GetErrorCode()) + ": " + UTF16ToUTF8(e.GetMessage()));
  } catch (const Exception& e) {
    return Failure("exception: " + UTF16ToUTF8(e.GetMessage()));
  } catch (const std::exception& e) {
    return Failure(std::string("exception: ") + e.what());
  }
}

inline int32_t ConfigStreamSet(uint8_t Option) {
  return (Option & 1) != 0 ? kCharacterSetUnicode : kCharacterSetANSI;
}

/// A catalog body. What loads is saved as the engine saves it (version
/// 2.05), loaded into a new catalog and saved again.
inline TResult CheckCatalogLoad(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const int32_t streamSet = ConfigStreamSet(static_cast<uint8_t>(Input[0]));
  return GuardedConfig([&]() -> TResult {
    TLoadRoot root(streamSet);
    TCVLCatalog catalog(&root);
    catalog.Load(*StreamOf(streamSet, Input.substr(1)));
    catalog.SetVersion(kCatalogVersion);
    TCVLCatalog again(&root);
    return SaveLoadSave(catalog, again, streamSet, false);
  });
}

/// A configuration body, loaded into a new root (which merges it with its
/// system objects). What loads is saved (always as 2.05), loaded into
/// another new root and saved again. Passwords are hashed with few
/// iterations so that a run stays quick.
inline TResult CheckConfigLoad(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const int32_t streamSet = ConfigStreamSet(static_cast<uint8_t>(Input[0]));
  return GuardedConfig([&]() -> TResult {
    TCVLSecuritySettings settings;
    settings.PasswordIterations = 1;
    TCVLConfig root(streamSet, settings);
    root.Load(*StreamOf(streamSet, Input.substr(1)));
    TCVLConfig again(streamSet, settings);
    return SaveLoadSave(root, again, streamSet, false);
  });
}

/// An object list's record, merged into a list that already holds members.
inline TResult CheckConfigObjectsLoad(std::string_view Input) {
  if (Input.empty()) return {TOutcome::Refused, "no option byte"};
  const auto option = static_cast<uint8_t>(Input[0]);
  const int32_t streamSet = ConfigStreamSet(option);
  return GuardedConfig([&]() -> TResult {
    TLoadRoot root(streamSet);
    TLoadList list(&root);
    for (int32_t id = 1; id <= ((option >> 1) & 3); ++id) {
      std::unique_ptr<TCVLConfigObject> member(list.GetNewObject());
      member->SetName(u"Member" + std::u16string(1, static_cast<char16_t>(u'0' + id)));
      member->SetID(id);
      list.Add(member.get());
      member.release();
    }
    list.Load(*StreamOf(streamSet, Input.substr(1)));
    TLoadList again(&root);
    return SaveLoadSave(list, again, streamSet, false);
  });
}

}  // namespace cvl::loadcheck
