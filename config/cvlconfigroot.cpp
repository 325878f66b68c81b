// The neutral answers of a root that holds no databases.
#include "config/cvlconfigroot.h"

#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"

namespace cvl {

TCVLConfigObject* TCVLConfigRoot::FindDatabase(const std::u16string& Name) {
  throw ECVLException(401, FormatString(u"The database %s does not exist", {Name}));
}

TCVLCatalogRoot* TCVLConfigRoot::GetDatabaseCatalog(TCVLConfigObject& /*Database*/) {
  return nullptr;
}

void TCVLConfigRoot::DoBeginReadCatalog(TCVLConfigObject& /*Database*/) {}

void TCVLConfigRoot::DoEndReadCatalog(TCVLConfigObject& /*Database*/) {}

void TCVLConfigRoot::DoBeginUpdateCatalog(TCVLConfigObject& /*Database*/) {}

void TCVLConfigRoot::DoCancelUpdateCatalog(TCVLConfigObject& /*Database*/) {}

void TCVLConfigRoot::DoEndUpdateCatalog(TCVLConfigObject& /*Database*/) {}

}  // namespace cvl
