// The local database manager: GRANT and REVOKE of privileges on the
// tables, views, procedures and functions of the database.
//
// Lock order: the configuration's read lock (the authorizations are read
// from it), then the catalog's update bracket.
#include "config/cvlcatalog.h"
#include "config/cvlconfig.h"
#include "config/cvldatabases.h"
#include "config/cvlprivileges.h"
#include "config/cvlroutines.h"
#include "config/cvlschema.h"
#include "config/cvltables.h"
#include "config/cvlusers.h"
#include "config/cvlviews.h"
#include "foundation/cvlmessage.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvlstatusmsgs.h"
#include "local/internal/cvlddl.h"

namespace cvl {

namespace {

// The member of the default schema's list of the kind (401 for a missing
// one); the lookup is not limited to what the current user may see.
TCVLPrivilegedConfigObject& FindPrivilegedObject(TCVLSchema& Schema,
                                                 TCVLPrivilegedCatalogObjectType ObjectType,
                                                 const std::u16string& Name) {
  // Tables are handled after the switch, so any value without a case of its own is also looked up
  // among the tables. Each result is dereferenced unchecked, which relies on the lookup raising
  // for a missing name.
  switch (ObjectType) {
    case TCVLPrivilegedCatalogObjectType::otView:
      return *Schema.GetViews().FindByName(Name, true);
    case TCVLPrivilegedCatalogObjectType::otProcedure:
      return *Schema.GetProcedures().FindByName(Name, true);
    case TCVLPrivilegedCatalogObjectType::otFunction:
      return *Schema.GetFunctions().FindByName(Name, true);
    case TCVLPrivilegedCatalogObjectType::otTable:
      break;
  }
  return *Schema.GetTables().FindByName(Name, true);
}

}  // namespace

// Common body of GRANT and REVOKE; the flag selects the wording, the status messages and the
// change itself. The caller must be an administrator, so no privilege on the object is checked.
void TCVLLocalDatabaseManager::ChangePrivilege(bool Grant, const std::u16string& AuthorizationName,
                                               const std::u16string& ObjectName,
                                               TCVLPrivilegedCatalogObjectType ObjectType,
                                               int32_t Privilege) {
  const std::u16string privilegeName = GetPrivilegeName(Privilege);
  // Both texts take their arguments in the same order: privilege, object, authorization. For
  // privilege P, object T and authorization R they give "GRANT P ON T TO R" and "REVOKE P ON T
  // FROM R".
  const std::u16string operation = FormatString(Grant ? u"GRANT %s ON %s TO %s" : u"REVOKE %s ON %s FROM %s",
                                                {privilegeName, ObjectName, AuthorizationName});
  CheckOpened(operation);
  FSessionManager->CheckAdministrator(operation);
  CheckNotReadOnly(operation);
  TCVLConfigObjectManager& config = *FSessionManager->GetConfigManager();
  TCVLStatusMessages& status = FSessionManager->GetStatusMessages();
  // Lets the three phases below be reported without repeating the choice between grant and revoke.
  auto report = [&](TCVLStatusType Phase, const TCVLConfigObject& Object) {
    if (Grant)
      status.GrantPrivilegeStatus(Phase, Object, privilegeName);
    else
      status.RevokePrivilegeStatus(Phase, Object, privilegeName);
  };
  // Taken outside WithRelease, so that EndRead runs only for a read lock that was really obtained.
  config.BeginRead();
  local_detail::WithRelease(
      [&] {
        local_detail::InUpdateBracket(*FCatalogManager, [&] {
          // This pointer belongs to the configuration, so it is used only while the read lock is
          // held. Both lookups come before the starting status: an unknown authorization or object
          // raises without any status being reported.
          TCVLAuthorization* authorization =
              FSessionManager->GetConfig()->GetAuthorizations().FindByName(AuthorizationName, true);
          TCVLPrivilegedConfigObject& object =
              FindPrivilegedObject(FCatalog->GetDefaultSchema(), ObjectType, ObjectName);
          report(TCVLStatusType::stStarting, object);
          local_detail::ReportingFailure(
              [&] {
                // System objects can be changed only by the system user, even though the caller
                // has already passed the administrator check.
                if (!FSessionManager->SystemUser()) object.CheckSystemObject();
                local_detail::ChangePrivilege(object, Grant, FSessionManager->GetCurrentUser(), authorization,
                                              Privilege);
                // Still inside the failure reporting, so an update that cannot be ended is
                // reported as failed and the completed status is not sent.
                FCatalogManager->EndUpdate();
                report(TCVLStatusType::stCompleted, object);
              },
              [&] { report(TCVLStatusType::stFailed, object); });
        });
      },
      [&] { config.EndRead(); });
}

// The privilege may be kPrivilegeAll, which grants everything in one call instead of a single
// privilege.
void TCVLLocalDatabaseManager::GrantPrivilege(const std::u16string& AuthorizationName,
                                              const std::u16string& ObjectName,
                                              TCVLPrivilegedCatalogObjectType ObjectType,
                                              int32_t PrivilegeToGrant) {
  ChangePrivilege(true, AuthorizationName, ObjectName, ObjectType, PrivilegeToGrant);
}

void TCVLLocalDatabaseManager::RevokePrivilege(const std::u16string& AuthorizationName,
                                               const std::u16string& ObjectName,
                                               TCVLPrivilegedCatalogObjectType ObjectType,
                                               int32_t PrivilegeToRevoke) {
  ChangePrivilege(false, AuthorizationName, ObjectName, ObjectType, PrivilegeToRevoke);
}

// Applies the change to the object in memory; the caller must hold the update bracket and end it.
// The all value is compared as a whole and has its own calls, so it never reaches the
// single-privilege ones. Grantor is used only when granting; a revoke names just the authorization
// that loses the privilege.
void local_detail::ChangePrivilege(TCVLPrivilegedConfigObject& Object, bool Grant, TCVLUser* Grantor,
                                   TCVLAuthorization* Authorization, int32_t Privilege) {
  if (Grant && Privilege == kPrivilegeAll)
    Object.GrantAllPrivileges(Grantor, Authorization);
  else if (Grant)
    Object.GrantPrivilege(Grantor, Authorization, Privilege);
  else if (Privilege == kPrivilegeAll)
    Object.RevokeAllPrivileges(Authorization);
  else
    Object.RevokePrivilege(Authorization, Privilege);
}

}  // namespace cvl
