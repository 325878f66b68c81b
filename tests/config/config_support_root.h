// A configuration root for the tests of the root, its databases and stores:
// passwords hashed with few iterations; catalog handlers that record the
// reads and updates begun, cancelled and ended, and give a database without
// a catalog a new one unless its name is in Unreadable.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "foundation/cvlstring.h"
#include "security_support.h"

namespace cvl::test {

struct TTestConfig : TCVLConfig {
  TTestConfig() : TCVLConfig(kCharacterSetUnicode, TestSettings()) {
    auto attach = [this](const char* Event) {
      return [this, Event](TCVLDatabaseContainer& Database) {
        Events.push_back(std::string(Event) + " " + U8(Database.GetName()));
        if (std::string(Event).find("begin") == 0 && !Database.GetCatalog() &&
            !Unreadable.count(Database.GetName()))
          Database.SetCatalog(std::make_unique<TCVLCatalog>(this));
      };
    };
    SetOnBeginReadCatalog(attach("begin read"));
    SetOnEndReadCatalog(attach("end read"));
    SetOnBeginUpdateCatalog(attach("begin update"));
    SetOnCancelUpdateCatalog(attach("cancel update"));
    SetOnEndUpdateCatalog(attach("end update"));
  }

  /// A new user (no password) in the user list.
  TCVLUser& AddUser(const std::u16string& Name) {
    auto user = std::make_unique<TCVLUser>(this);
    user->SetName(Name);
    user->SetLockSlot(GetNewUserLockSlot());
    GetUsers()->Add(user.get());
    return *user.release();
  }
  /// A new database definition owned by Owner.
  TCVLDatabaseContainer& AddDatabase(const std::u16string& Name, TCVLUser* Owner = nullptr) {
    std::unique_ptr<TCVLConfigObject> object(GetDatabases().GetNewObject(Owner));
    object->SetName(Name);
    GetDatabases().Add(object.get());
    return *static_cast<TCVLDatabaseContainer*>(object.release());
  }
  TCVLStore& AddStore(const std::u16string& Name, TCVLUser* Owner = nullptr) {
    std::unique_ptr<TCVLConfigObject> object(GetStores().GetNewObject(Owner));
    object->SetName(Name);
    static_cast<TCVLStore*>(object.get())->SetLockSlot(GetNewStoreLockSlot());
    GetStores().Add(object.get());
    return *static_cast<TCVLStore*>(object.release());
  }

  std::vector<std::string> Events;
  std::set<std::u16string> Unreadable;
};

}  // namespace cvl::test
