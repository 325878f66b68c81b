#include "cursors/cvlcachedupdates.h"

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"

namespace cvl {

void TCVLCachedUpdatesManager::CacheError(const TCVLCursor& Cursor, const std::u16string& Message) {
  throw ECVLException(
      1307, FormatString(u"Error caching updates for the cursor %s (%s)", {Cursor.GetName(), Message}));
}

void TCVLCachedUpdatesManager::CheckForPrimaryKey(TCVLCursor& Cursor) {
  const TCVLColumn* rowID = Cursor.GetColumns().GetCount() > 0 ? Cursor.GetColumns().GetColumn(0) : nullptr;
  TCVLCursorIndexes& indexes = Cursor.GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    const TCVLIndex* index = indexes.GetIndex(i);
    if (index == nullptr || index->GetIndexType() != kIndexTypePrimaryKey) continue;
    const TCVLIndexColumns& columns = index->GetColumns();
    const bool rowIDAlone = columns.GetCount() == 1 && columns.GetIndexColumn(0)->GetSourceColumn() == rowID;
    if (columns.GetCount() > 0 && !rowIDAlone) return;
  }
  CacheError(Cursor,
             u"Cursor does not have access to a primary key for the underlying table, view, or query");
}

}  // namespace cvl
