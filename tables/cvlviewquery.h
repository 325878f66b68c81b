// What a view manager needs of its view's query. The query layer, built
// above the table managers, implements it and its database hands it out
// (TCVLTableDatabase::CreateViewQueryManager).
//
// A view query is prepared once the flags are set, then opens its result
// table manager: for a live result the manager of the table the view reads
// (for a view over a view, that view's manager), otherwise the manager of
// the query's temporary result table. Running it answers a cursor over the
// result.
//
// Thread-safety: none; a query belongs to one session.
#pragma once

#include <memory>
#include <string>

namespace cvl {

class TCVLCursor;
class TCVLVirtualTableManager;

/// The query of one view in one session.
class TCVLViewQuery {
 public:
  virtual ~TCVLViewQuery() = default;

  /// Answer the rows of the table under the view (live), not a copy.
  virtual void SetWantLiveResult(bool Value) = 0;
  /// Check the view's condition on the rows written through it.
  virtual void SetWantConstrained(bool Value) = 0;
  virtual void Prepare() = 0;
  /// Opens the result table manager, with its referenced objects when
  /// OpenReferenced.
  virtual void OpenResultTableManager(bool OpenReferenced) = 0;
  /// The opened result table manager; null while none is open.
  virtual TCVLVirtualTableManager* GetResultTableManager() = 0;
  virtual void CloseResultTableManager() = 0;
  /// Runs the query; with GenerateCursor, ResultCursor receives a cursor
  /// over the result named ResultCursorName.
  virtual bool Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool ReadOnlyCursor,
                       bool IndexedCursor, std::unique_ptr<TCVLCursor>& ResultCursor, bool& FoundChanges,
                       bool ShowProgress) = 0;
  /// Opens a new layer of filters and ranges on a cursor this query
  /// answered, above those the query set.
  virtual void NewFilterLayer(TCVLCursor& Cursor) = 0;
};

}  // namespace cvl
