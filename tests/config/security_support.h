// A configuration root with authorizations for the security tests: the user
// and role lists with the built-in System user (slot 1), the Administrator
// user (slot 2, its password from the root's settings, granted
// Administrators by System), and the roles Administrators and Public; a
// settable body version, extra lists that may reference authorizations, and
// a privileged object and list kind for the grants. Passwords are hashed
// with few iterations to keep the tests quick.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/cvlprivileges.h"
#include "config/cvlusers.h"
#include "config_support.h"

namespace cvl::test {

/// The iteration count of passwords set in these tests.
inline constexpr int32_t kTestIterations = 1000;

inline TCVLSecuritySettings TestSettings() {
  TCVLSecuritySettings settings;
  settings.PasswordIterations = kTestIterations;
  return settings;
}

class TSecurityRoot : public TFakeRoot {
 public:
  explicit TSecurityRoot(int32_t CharacterSet = 0, const TCVLSecuritySettings& Settings = TestSettings())
      : TFakeRoot(CharacterSet) {
    SetSecuritySettings(Settings);
    AdminRole = &AddRole(u"Administrators");
    AdminRole->SetSystemObject(true);
    PublicRole = &AddRole(u"Public");
    PublicRole->SetSystemObject(true);
    System = &AddUser(u"System", u"secret");
    System->SetSystemObject(true);
    System->SetLockSlot(1);
    Admin = &AddUser(u"Administrator", GetSecuritySettings().AdminPassword);
    Admin->SetLockSlot(2);
    Admin->GrantRole(System, AdminRole);
    Modified = false;
  }

  Currency GetVersion() const override { return Version; }
  TCVLUsers* GetUsers() override { return &Users; }
  TCVLRoles* GetRoles() override { return &Roles; }
  TCVLUser* GetSystemUser() override { return System; }
  TCVLRole* GetAdminRole() override { return AdminRole; }
  TCVLRole* GetPublicRole() override { return PublicRole; }
  void RefreshAuthorizations() override { ++Refreshes; }
  std::vector<TCVLConfigObjects*> GetAuthorizationDependentLists() override {
    std::vector<TCVLConfigObjects*> lists = TCVLConfigRoot::GetAuthorizationDependentLists();
    lists.insert(lists.end(), ExtraLists.begin(), ExtraLists.end());
    return lists;
  }

  /// A new user in the user list; a password only when one is given.
  TCVLUser& AddUser(const std::u16string& Name, const std::u16string& Password = {}) {
    auto user = std::make_unique<TCVLUser>(this);
    user->SetName(Name);
    if (!Password.empty()) user->SetPassword(Password);
    Users.Add(user.get());
    return *user.release();
  }
  TCVLRole& AddRole(const std::u16string& Name) {
    auto role = std::make_unique<TCVLRole>(this);
    role->SetName(Name);
    Roles.Add(role.get());
    return *role.release();
  }

  Currency Version = Currency::FromRaw(20500);
  int32_t Refreshes = 0;
  std::vector<TCVLConfigObjects*> ExtraLists;
  TCVLUsers Users{this};
  TCVLRoles Roles{this};
  TCVLUser* System = nullptr;
  TCVLUser* Admin = nullptr;
  TCVLRole* AdminRole = nullptr;
  TCVLRole* PublicRole = nullptr;
};

/// A privileged object kind ("store" in messages).
class TTestPrivileged : public TCVLPrivilegedConfigObject {
 public:
  explicit TTestPrivileged(TCVLConfigRoot* Root, TCVLUser* Owner = nullptr)
      : TCVLPrivilegedConfigObject(Root, Owner) {}
  std::u16string GetTypeName() const override { return u"store"; }
  void DynamicallyCreate() override {
    ++Creations;
    TCVLPrivilegedConfigObject::DynamicallyCreate();
  }
  int32_t Creations = 0;
};

/// An owning list of TTestPrivileged.
class TTestPrivilegedList : public TCVLPrivilegedConfigObjects {
 public:
  using TCVLPrivilegedConfigObjects::TCVLPrivilegedConfigObjects;
  TCVLConfigObject* CreateObject() override { return new TTestPrivileged(GetConfig()); }
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override {
    return new TTestPrivileged(GetConfig(), OwnerUser);
  }
  std::u16string GetTypeName() const override { return u"store"; }

  /// A new member named Name owned by Owner.
  TTestPrivileged& AddNamed(const std::u16string& Name, TCVLUser* Owner = nullptr) {
    std::unique_ptr<TCVLConfigObject> object(GetNewObject(Owner));
    object->SetName(Name);
    Add(object.get());
    return *static_cast<TTestPrivileged*>(object.release());
  }
};

}  // namespace cvl::test
