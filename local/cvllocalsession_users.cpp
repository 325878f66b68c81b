// The local session: the statements on users and roles (CREATE, ALTER,
// DROP, RENAME), GRANT and REVOKE of roles, and GRANT and REVOKE of
// privileges on databases and stores.
//
// A logged-in session holds a shared lock on its user in the configuration
// lock file; ALTER (of another user), DROP and RENAME USER take the user's
// exclusive lock, so they fail while the user is logged in elsewhere and
// keep the user from logging in meanwhile. Roles take no locks.
//
// A password is set on the user object by the caller between Begin and
// End; no text these statements build (operation texts, status messages,
// errors) holds anything but names.
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlstores.h"
#include "config/cvlusers.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstring.h"
#include "local/cvllocalsession.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlconfigddl.h"
#include "local/internal/cvlddl.h"

namespace cvl {

namespace {

using local_detail::TConfigDependents;
using local_detail::TConfigKind;

TCVLConfigObjectsOf<TCVLUser, TCVLConfigObjects>& UserList(TCVLConfig& Config) {
  return *Config.GetUsers();
}

TCVLConfigObjectsOf<TCVLRole, TCVLConfigObjects>& RoleList(TCVLConfig& Config) {
  return *Config.GetRoles();
}

void AssignUserLockSlot(TCVLUser& User, TCVLConfig& Config) {
  User.SetLockSlot(Config.GetNewUserLockSlot());
}

// A new user belongs to "Public", granted by the current user.
void GrantPublic(TCVLLocalSessionManager& Session, TCVLUser& User) {
  User.GrantRole(Session.GetCurrentUser(), Session.GetConfig()->GetPublicRole());
}

const TConfigKind<TCVLUser> kUsers{u"CREATE USER %s",
                                   u"ALTER USER %s",
                                   u"DROP USER %s",
                                   u"RENAME USER %s TO %s",
                                   &UserList,
                                   &AssignUserLockSlot,
                                   /*Locks=*/true,
                                   /*SystemUserPasses=*/true,
                                   /*AlterChecksSystemObject=*/true,
                                   TConfigDependents{true, true, true}};

const TConfigKind<TCVLRole> kRoles{u"CREATE ROLE %s",
                                   u"ALTER ROLE %s",
                                   u"DROP ROLE %s",
                                   u"RENAME ROLE %s TO %s",
                                   &RoleList,
                                   nullptr,
                                   /*Locks=*/false,
                                   /*SystemUserPasses=*/true,
                                   /*AlterChecksSystemObject=*/true,
                                   TConfigDependents{true, true, true}};

// The user who logged in, also while a routine runs as another user.
bool IsSessionUser(TCVLLocalSessionManager& Session, const std::u16string& UserName) {
  TCVLUser* current = Session.GetSessionUser();
  return current != nullptr && SameString(current->GetName(), UserName);
}

}  // namespace

// ---- Users ------------------------------------------------------------------------------------------

TCVLUser* TCVLLocalSessionManager::BeginCreateUser(const std::u16string& NewUserName) {
  return local_detail::BeginCreateConfigObject(*this, kUsers, NewUserName);
}

void TCVLLocalSessionManager::EndCreateUser(TCVLUser& NewUser) {
  local_detail::EndCreateConfigObject(*this, kUsers, NewUser, &GrantPublic);
}

void TCVLLocalSessionManager::CancelCreateUser(TCVLUser*& NewUser) {
  local_detail::CancelCreateConfigObject(*this, NewUser);
}

// A user altering itself (to change its password, say) needs no
// administrator rights and takes no lock: it holds its own login lock.
TCVLUser* TCVLLocalSessionManager::BeginAlterUser(const std::u16string& ExistingUserName) {
  const bool self = IsSessionUser(*this, ExistingUserName);
  return &local_detail::BeginAlterConfigObject(*this, kUsers, ExistingUserName, !self, !self);
}

void TCVLLocalSessionManager::EndAlterUser(TCVLUser& ExistingUser) {
  local_detail::EndAlterConfigObject(*this, ExistingUser);
}

void TCVLLocalSessionManager::CancelAlterUser(TCVLUser* ExistingUser) {
  local_detail::CancelAlterConfigObject(*this, ExistingUser);
}

void TCVLLocalSessionManager::DropUser(const std::u16string& UserName) {
  local_detail::DropConfigObject(*this, kUsers, UserName);
}

void TCVLLocalSessionManager::RenameUser(const std::u16string& ExistingUserName,
                                         const std::u16string& NewUserName) {
  local_detail::RenameConfigObject(*this, kUsers, ExistingUserName, NewUserName);
}

// ---- Roles ------------------------------------------------------------------------------------------

TCVLRole* TCVLLocalSessionManager::BeginCreateRole(const std::u16string& NewRoleName) {
  return local_detail::BeginCreateConfigObject(*this, kRoles, NewRoleName);
}

void TCVLLocalSessionManager::EndCreateRole(TCVLRole& NewRole) {
  local_detail::EndCreateConfigObject(*this, kRoles, NewRole);
}

void TCVLLocalSessionManager::CancelCreateRole(TCVLRole*& NewRole) {
  local_detail::CancelCreateConfigObject(*this, NewRole);
}

TCVLRole* TCVLLocalSessionManager::BeginAlterRole(const std::u16string& ExistingRoleName) {
  return &local_detail::BeginAlterConfigObject(*this, kRoles, ExistingRoleName);
}

void TCVLLocalSessionManager::EndAlterRole(TCVLRole& ExistingRole) {
  local_detail::EndAlterConfigObject(*this, ExistingRole);
}

void TCVLLocalSessionManager::CancelAlterRole(TCVLRole* ExistingRole) {
  local_detail::CancelAlterConfigObject(*this, ExistingRole);
}

void TCVLLocalSessionManager::DropRole(const std::u16string& RoleName) {
  local_detail::DropConfigObject(*this, kRoles, RoleName);
}

void TCVLLocalSessionManager::RenameRole(const std::u16string& ExistingRoleName,
                                         const std::u16string& NewRoleName) {
  local_detail::RenameConfigObject(*this, kRoles, ExistingRoleName, NewRoleName);
}

// ---- GRANT and REVOKE of roles ------------------------------------------------------------------------

namespace {

// The role is not checked for being a system object: "Administrators" and
// "Public" are granted and revoked like any role.
void ChangeRole(TCVLLocalSessionManager& Session, bool Grant, const std::u16string& UserName,
                const std::u16string& RoleName) {
  local_detail::CheckConfigStatement(
      Session, FormatString(Grant ? u"GRANT %s TO %s" : u"REVOKE %s FROM %s", {RoleName, UserName}));
  TCVLConfig& config = *Session.GetConfig();
  TCVLStatusMessages& status = Session.GetStatusMessages();
  local_detail::InUpdateBracket(*Session.GetConfigManager(), [&] {
    TCVLUser& user = *config.GetUsers()->FindByName(UserName, true);
    if (!Session.SystemUser()) user.CheckSystemObject();
    TCVLRole& role = *config.GetRoles()->FindByName(RoleName, true);
    auto report = [&](TCVLStatusType Phase) {
      if (Grant)
        status.GrantRoleStatus(Phase, user, role);
      else
        status.RevokeRoleStatus(Phase, user, role);
    };
    report(TCVLStatusType::stStarting);
    local_detail::ReportingFailure(
        [&] {
          if (Grant)
            user.GrantRole(Session.GetCurrentUser(), &role);
          else
            user.RevokeRole(&role);
          Session.GetConfigManager()->EndUpdate();
          report(TCVLStatusType::stCompleted);
        },
        [&] { report(TCVLStatusType::stFailed); });
  });
}

// ---- GRANT and REVOKE of privileges on databases and stores ----------------------------------------------

TCVLPrivilegedConfigObject& PrivilegedConfigObject(TCVLConfig& Config, const std::u16string& Name,
                                                   TCVLPrivilegedConfigObjectType ObjectType) {
  if (ObjectType == TCVLPrivilegedConfigObjectType::otStore)
    return *Config.GetStores().FindByName(Name, true);
  return *Config.GetDatabases().FindByName(Name, true);
}

// No configuration read lock: the configuration's own update bracket
// covers the lookups.
void ChangePrivilege(TCVLLocalSessionManager& Session, bool Grant, const std::u16string& AuthorizationName,
                     const std::u16string& ObjectName, TCVLPrivilegedConfigObjectType ObjectType,
                     int32_t Privilege) {
  const std::u16string privilegeName = GetPrivilegeName(Privilege);
  local_detail::CheckConfigStatement(
      Session, FormatString(Grant ? u"GRANT %s ON %s TO %s" : u"REVOKE %s ON %s FROM %s",
                            {privilegeName, ObjectName, AuthorizationName}));
  TCVLConfig& config = *Session.GetConfig();
  TCVLStatusMessages& status = Session.GetStatusMessages();
  local_detail::InUpdateBracket(*Session.GetConfigManager(), [&] {
    TCVLAuthorization* authorization = config.GetAuthorizations().FindByName(AuthorizationName, true);
    TCVLPrivilegedConfigObject& object = PrivilegedConfigObject(config, ObjectName, ObjectType);
    auto report = [&](TCVLStatusType Phase) {
      if (Grant)
        status.GrantPrivilegeStatus(Phase, object, privilegeName);
      else
        status.RevokePrivilegeStatus(Phase, object, privilegeName);
    };
    report(TCVLStatusType::stStarting);
    local_detail::ReportingFailure(
        [&] {
          if (!Session.SystemUser()) object.CheckSystemObject();
          local_detail::ChangePrivilege(object, Grant, Session.GetCurrentUser(), authorization, Privilege);
          Session.GetConfigManager()->EndUpdate();
          report(TCVLStatusType::stCompleted);
        },
        [&] { report(TCVLStatusType::stFailed); });
  });
}

}  // namespace

void TCVLLocalSessionManager::GrantRole(const std::u16string& UserName, const std::u16string& RoleName) {
  ChangeRole(*this, true, UserName, RoleName);
}

void TCVLLocalSessionManager::RevokeRole(const std::u16string& UserName, const std::u16string& RoleName) {
  ChangeRole(*this, false, UserName, RoleName);
}

void TCVLLocalSessionManager::GrantPrivilege(const std::u16string& AuthorizationName,
                                             const std::u16string& ObjectName,
                                             TCVLPrivilegedConfigObjectType ObjectType,
                                             int32_t PrivilegeToGrant) {
  ChangePrivilege(*this, true, AuthorizationName, ObjectName, ObjectType, PrivilegeToGrant);
}

void TCVLLocalSessionManager::RevokePrivilege(const std::u16string& AuthorizationName,
                                              const std::u16string& ObjectName,
                                              TCVLPrivilegedConfigObjectType ObjectType,
                                              int32_t PrivilegeToRevoke) {
  ChangePrivilege(*this, false, AuthorizationName, ObjectName, ObjectType, PrivilegeToRevoke);
}

}  // namespace cvl
