// What several loaders of the Configuration tables share: the texts every
// configuration object shows, and which privilege entries a user sees.
#pragma once

#include "local/cvlconfigdb.h"

namespace cvl {

class TCVLConfigObject;
class TCVLPrivilegedConfigObject;

namespace configdb {

/// "Description" and (when WithAttributes) "Attributes", each NULL when
/// empty.
void SetDescription(TCVLConfigLoad& Load, TCVLConfigObject& Object, bool WithAttributes);
/// "CreateSQL" (restricted when Restricted) and "DropSQL", dependent
/// objects included.
void SetSQL(TCVLConfigLoad& Load, TCVLConfigObject& Object, bool Restricted);
/// Whether the session's own user may see the object: an administrator
/// sees every object, anyone else those with Select or Execute.
bool Visible(TCVLConfigLoad& Load, TCVLPrivilegedConfigObject& Object);
/// One row per privilege entry of the object granted to a user or role
/// ("Name" the object's name); a non-administrator sees only the entries
/// granted to the own user or to a role the user has been granted.
void AppendPrivileges(TCVLConfigLoad& Load, TCVLPrivilegedConfigObject& Object);

}  // namespace configdb
}  // namespace cvl
