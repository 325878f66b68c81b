// The rules every Information loader follows: whose objects are listed,
// whose bodies are shown, which privileges are shown, and how a value's
// type is described.
#include "config/cvlcatalog.h"
#include "config/cvlschema.h"
#include "config/cvlusers.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "foundation/cvltypefunc.h"
#include "local/cvlinfoschema.h"
#include "local/cvllocalsession.h"
#include "local/cvltableload.h"

namespace cvl {

// The gate for tables, views and routines: an object refused here also keeps its columns, indexes
// and other parts out of the loaders that walk them.
bool TCVLInformationSchema::Listed(TCVLPrivilegedConfigObject& Object) const {
  // Done before the administrator's early return, because the callers go on to read the object's
  // parts whoever the user is.
  Object.CheckDynamicCreation();
  if (FAdministrator) return true;
  // Without a session user nothing is listed, except for an administrator.
  return FUser != nullptr && Object.ObjectVisible(FUser);
}

// Stricter than Listed: a user who may execute a routine without owning it gets its row but not
// its body. An object without an owner shows its body to administrators only.
bool TCVLInformationSchema::ShowsBody(TCVLPrivilegedConfigObject& Object) const {
  if (FAdministrator) return true;
  const TCVLUser* owner = Object.GetOwner();
  return FUser != nullptr && owner != nullptr && SameString(owner->GetName(), FUser->GetName());
}

// Each is called after Listed, so the table's dynamic creation is complete when a loader reads its
// columns or constraints.
void TCVLInformationSchema::ForEachTable(const std::function<void(TCVLBaseTable&)>& Each) const {
  const TCVLBaseTables& tables = DefaultSchema().GetTables();
  for (int32_t i = 0; i < tables.GetCount(); ++i)
    if (TCVLBaseTable* table = tables.GetTable(i); Listed(*table)) Each(*table);
}

// The same gate and the same order as for tables, applied to the views.
void TCVLInformationSchema::ForEachView(const std::function<void(TCVLView&)>& Each) const {
  const TCVLViews& views = DefaultSchema().GetViews();
  for (int32_t i = 0; i < views.GetCount(); ++i)
    if (TCVLView* view = views.GetView(i); Listed(*view)) Each(*view);
}

// Expects the caller to have passed Object through Listed; here each single privilege is judged
// again.
void TCVLInformationSchema::AddPrivileges(TCVLPrivilegedConfigObject& Object) {
  const TCVLPrivileges& privileges = Object.GetPrivileges();
  for (int32_t i = 0; i < privileges.GetCount(); ++i) {
    const TCVLPrivilege* privilege = privileges.GetPrivilege(i);
    TCVLAuthorization* grantee = privilege->GetGrantedTo();
    // Without a grantee object there is neither a name to show nor a user or role to test.
    if (grantee == nullptr) continue;
    // A user who is no administrator sees grants to themselves and to roles they hold. With role
    // R, the grants to the user and to R give rows, while one to another user on the same object
    // does not.
    if (!FAdministrator) {
      const auto* role = dynamic_cast<const TCVLRole*>(grantee);
      const bool own = FUser != nullptr && grantee == FUser;
      if (!own && (FUser == nullptr || role == nullptr || !FUser->HasBeenGrantedRole(role))) continue;
    }
    TCVLTableLoad& rows = Rows();
    rows.BeginRow();
    rows.SetText(u"Name", Object.GetName());
    rows.SetText(u"Privilege", privilege->GetName());
    rows.SetText(u"GrantedTo", grantee->GetName());
    const TCVLUser* grantor = privilege->GetGrantedBy();
    // The grantor's object may be missing; the name kept with the privilege then fills the column.
    rows.SetText(u"GrantedBy", grantor != nullptr ? grantor->GetName() : privilege->GetGrantedByName());
    rows.AppendRow();
  }
}

void TCVLInformationSchema::SetTypeDetails(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale,
                                           int32_t Collation, bool ScaleForDecimalOnly) {
  Rows().SetTypeDetails(FSession, DataType, SubType, Length, Scale, Collation, ScaleForDecimalOnly);
}

// Call it between BeginRow and AppendRow. Only the type names change their case; object names are
// shown as they are stored.
void TCVLInformationSchema::SetObjectNames(TCVLConfigObject& Object) {
  TCVLTableLoad& rows = Rows();
  rows.SetText(u"ParentName", Object.GetParentName());
  rows.SetText(u"ParentType", ProperCaseString(Object.GetParentTypeName()));
  rows.SetText(u"Name", Object.GetName());
  rows.SetText(u"Type", ProperCaseString(Object.GetTypeName()));
}

}  // namespace cvl
