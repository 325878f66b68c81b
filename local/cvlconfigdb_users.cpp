// The loaders of "Users", "Roles" and "UserRoles", and the rows every
// configuration object and privilege entry shows.
#include <string>

#include "config/cvlconfig.h"
#include "config/cvllockable.h"
#include "config/cvlprivileges.h"
#include "config/cvlusers.h"
#include "local/cvlconfigdb.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"

namespace cvl {

namespace configdb {

// Call this between BeginRow and AppendRow, since it fills cells of the row in progress.
// Attributes is written only when asked for and when the object also derives from the lockable
// class; otherwise that cell is left untouched.
void SetDescription(TCVLConfigLoad& Load, TCVLConfigObject& Object, bool WithAttributes) {
  Load.Rows.SetText(u"Description", Object.GetDescription(), true);
  if (!WithAttributes) return;
  if (auto* lockable = dynamic_cast<TCVLLockableConfigObject*>(&Object))
    Load.Rows.SetText(u"Attributes", lockable->GetAttributes(), true);
}

// Restricted affects the create statement alone. The user, role and role-grant loaders below pass
// false.
void SetSQL(TCVLConfigLoad& Load, TCVLConfigObject& Object, bool Restricted) {
  Load.Rows.SetText(u"CreateSQL", Object.GetCreateSQL(true, false, Restricted));
  Load.Rows.SetText(u"DropSQL", Object.GetDropSQL(true, false));
}

// The administrator test comes first because Load.User may be null. A session that has neither
// sees nothing.
bool Visible(TCVLConfigLoad& Load, TCVLPrivilegedConfigObject& Object) {
  if (Load.Administrator) return true;
  return Load.User != nullptr && Object.ObjectVisible(Load.User);
}

namespace {

/// Whether a non-administrator sees an entry granted to Grantee.
bool GrantedToOwnUser(TCVLConfigLoad& Load, TCVLAuthorization* Grantee) {
  // This must precede the comparison below: a null grantee would otherwise equal a null user, and
  // the role test would dereference null.
  if (Load.User == nullptr) return false;
  if (Grantee == Load.User) return true;
  // A grantee that is neither the own user nor a role gives null here, so another user's entry
  // stays hidden.
  auto* role = dynamic_cast<TCVLRole*>(Grantee);
  return role != nullptr && Load.User->HasBeenGrantedRole(role);
}

}  // namespace

// Appends one row per visible privilege entry. With entries for the own user, a role that user
// holds and some other user, an administrator gets three rows and the own user two.
void AppendPrivileges(TCVLConfigLoad& Load, TCVLPrivilegedConfigObject& Object) {
  TCVLPrivileges& privileges = Object.GetPrivileges();
  for (int32_t i = 0; i < privileges.GetCount(); ++i) {
    TCVLPrivilege* privilege = privileges.GetObject(i);
    TCVLAuthorization* grantee = privilege->GetGrantedTo();
    if (grantee == nullptr) continue;
    if (!Load.Administrator && !GrantedToOwnUser(Load, grantee)) continue;
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", Object.GetName());
    Load.Rows.SetText(u"Privilege", privilege->GetName());
    Load.Rows.SetText(u"GrantedTo", grantee->GetName());
    Load.Rows.SetText(u"GrantedBy", privilege->GetGrantedByName());
    Load.Rows.AppendRow();
  }
}

}  // namespace configdb

namespace {

/// The users a loader shows: every user for an administrator, else the own
/// user alone.
template <class TAction>
void ForEachShownUser(TCVLConfigLoad& Load, TAction Action) {
  // The own user is matched by pointer, so Load.User must be the very object held in this
  // configuration's list. If it is null, a non-administrator gets no rows.
  TCVLUsers& users = *Load.Session.GetConfig()->GetUsers();
  for (int32_t i = 0; i < users.GetCount(); ++i) {
    TCVLUser* user = users.GetUser(i);
    if (Load.Administrator || user == Load.User) Action(*user);
  }
}

}  // namespace

// "Password" stays NULL: the configuration keeps only a hash, and a secret
// is never shown (the ShowPasswords setting has no effect here).
void LoadUsersTable(TCVLConfigLoad& Load) {
  ForEachShownUser(Load, [&](TCVLUser& User) {
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", User.GetName());
    Load.Rows.SetTimeStamp(u"PasswordLastChanged", User.GetPasswordChanged(), true);
    configdb::SetDescription(Load, User, true);
    configdb::SetSQL(Load, User, false);
    Load.Rows.AppendRow();
  });
}

// A non-administrator sees just the roles granted to the own user; the null test has to stay ahead
// of the HasBeenGrantedRole call.
void LoadRolesTable(TCVLConfigLoad& Load) {
  TCVLRoles& roles = *Load.Session.GetConfig()->GetRoles();
  for (int32_t i = 0; i < roles.GetCount(); ++i) {
    TCVLRole* role = roles.GetRole(i);
    if (!Load.Administrator && (Load.User == nullptr || !Load.User->HasBeenGrantedRole(role))) continue;
    Load.Rows.BeginRow();
    Load.Rows.SetText(u"Name", role->GetName());
    configdb::SetDescription(Load, *role, true);
    configdb::SetSQL(Load, *role, false);
    Load.Rows.AppendRow();
  }
}

// Needs no visibility test of its own, because ForEachShownUser already limits whose grants are
// walked. If one user holds two roles and another holds one, an administrator gets three rows; a
// user without roles adds none.
void LoadUserRolesTable(TCVLConfigLoad& Load) {
  ForEachShownUser(Load, [&](TCVLUser& User) {
    TCVLUserRoles& granted = User.GetUserRoles();
    for (int32_t i = 0; i < granted.GetCount(); ++i) {
      TCVLUserRole* grant = granted.GetUserRole(i);
      Load.Rows.BeginRow();
      Load.Rows.SetText(u"Name", grant->GetName());
      Load.Rows.SetText(u"GrantedTo", User.GetName());
      Load.Rows.SetText(u"GrantedBy", grant->GetGrantedByName());
      configdb::SetSQL(Load, *grant, false);
      Load.Rows.AppendRow();
    }
  });
}

}  // namespace cvl
