// Cached updates of a local cursor: a dataset edits a private copy of its
// rows, and the edits reach the table only when they are applied.
//
// Built so far: the check that a cursor can be cached (it needs a primary
// key of its own beyond the row ID) and the cache error. The private
// in-memory session with its cache database, the cache tables and applying
// their logged updates are not built yet: StartCachedUpdates of a cursor
// that passes the check raises 1000.
//
// Thread-safety: none; used from the owning session's thread.
#pragma once

#include <string>

namespace cvl {

class TCVLCursor;

class TCVLCachedUpdatesManager {
 public:
  /// CacheError unless the cursor has a primary-key index (type 1) whose
  /// key is more than the row ID column alone.
  static void CheckForPrimaryKey(TCVLCursor& Cursor);
  /// Error 1307: "Error caching updates for the cursor <name> (<Message>)".
  [[noreturn]] static void CacheError(const TCVLCursor& Cursor, const std::u16string& Message);
};

}  // namespace cvl
