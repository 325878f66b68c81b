// Cursors whose cancel of cached updates fails, as a failure of the layer
// below would make it fail: for the tests of what the layers above do when
// a cancel raises. Installed on a local (or mixed) session, every cursor that
// a table open makes from then on is such a cursor.
#pragma once

#include <memory>
#include <string>

#include "cursors/cvlcursorfactory.h"
#include "cursors/cvlindexedcursor.h"
#include "foundation/cvlerror.h"
#include "local/cvllocalsession.h"
#include "storage/cvlsessionmgr.h"

namespace cvl::test {

/// The error every such cancel raises.
inline constexpr char16_t kCancelFaultText[] = u"The cached updates could not be discarded";

class TCancelFaultCursor : public TCVLIndexedLocalCursor {
 public:
  using TCVLIndexedLocalCursor::TCVLIndexedLocalCursor;
  void CancelCachedUpdates() override { throw ECVLException(1, kCancelFaultText); }
};

/// The local factory, but a table open (indexed) gives a TCancelFaultCursor
/// on the primary key, as the local factory's cursor is.
class TCancelFaultFactory : public TCVLLocalCursorFactory {
 public:
  std::unique_ptr<TCVLCursor> CreateCursor(TCVLLocalDatabaseManager& Database, TCVLVirtualTableManager& Table,
                                           const std::u16string& Name, bool ReadOnly, bool Exclusive,
                                           bool Indexed) override {
    if (!Indexed)
      return TCVLLocalCursorFactory::CreateCursor(Database, Table, Name, ReadOnly, Exclusive, Indexed);
    auto cursor = std::make_unique<TCancelFaultCursor>(Table, Name, ReadOnly, Exclusive);
    cursor->SetActiveIndex(cursor->GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey));
    return cursor;
  }
};

/// Puts the factory on Session; false when Session is no local session.
inline bool UseCancelFaultCursors(TCVLSessionManager& Session) {
  auto* local = dynamic_cast<TCVLLocalSessionManager*>(&Session);
  if (local == nullptr) return false;
  local->SetLocalObjectFactory(std::make_shared<TCancelFaultFactory>());
  return true;
}

}  // namespace cvl::test
