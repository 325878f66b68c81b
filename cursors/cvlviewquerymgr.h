// The query of a view: the view manager (tables/cvlviewmgr.h) runs its
// view's compiled query through it. A live result is a cursor on the table
// under the view that also holds the view manager (so that it can check the
// view's nesting and changes); a static result is read through the view
// manager itself, which passes every row operation on to the result table.
// The result table carries copies of the indexes of the view's source
// table, so a view's result is searched like the table.
//
// Thread-safety: none; the manager belongs to its view manager.
#pragma once

#include <memory>
#include <string>

#include "cursors/cvlquerymgr.h"
#include "tables/cvlviewquery.h"

namespace cvl {

class TCVLViewManager;

class TCVLViewQueryManager : public TCVLQueryManager, public TCVLViewQuery {
 public:
  /// The query of OwnerViewManager's compiled view, run by the session's
  /// evaluator.
  explicit TCVLViewQueryManager(TCVLViewManager& OwnerViewManager);
  ~TCVLViewQueryManager() override;

  TCVLViewManager& GetViewManager() const noexcept { return *FViewManager; }

  /// The view's copies of its source table's indexes.
  void CreateResultTableIndexes(TCVLBaseTable& Table) override;
  /// Null before the result exists. Live: the query's cursor, holding the
  /// view manager. Static: a read-only cursor on the view manager named
  /// Name (indexed when asked or with RANGE) on the result index; a
  /// failure frees it and passes the error on.
  std::unique_ptr<TCVLLocalCursor> CreateResultCursor(const std::u16string& Name, bool ReadOnly,
                                                      bool Indexed) override;
  /// A cursor on the result of a view belongs to the view: a refresh runs
  /// the query again.
  bool BelongsToView() const override { return true; }

  // ---- What the view manager asks of its query ---------------------------------------------

  void SetWantLiveResult(bool Value) override { TCVLQueryManager::SetWantLiveResult(Value); }
  void SetWantConstrained(bool Value) override { TCVLQueryManager::SetWantConstrained(Value); }
  void Prepare() override { TCVLQueryManager::Prepare(); }
  /// Opens the result for the view's use (closed again by
  /// CloseResultTableManager); the rows come with the first cursor.
  void OpenResultTableManager(bool OpenReferenced) override;
  TCVLVirtualTableManager* GetResultTableManager() override {
    return TCVLQueryManager::GetResultTableManager();
  }
  void CloseResultTableManager() override { TCVLQueryManager::CloseResultTableManager(); }
  using TCVLQueryManager::Execute;
  /// The query's Execute; the cursor it makes is a local cursor.
  bool Execute(bool GenerateCursor, const std::u16string& ResultCursorName, bool ReadOnlyCursor,
               bool IndexedCursor, std::unique_ptr<TCVLCursor>& ResultCursor, bool& FoundChanges,
               bool ShowProgress) override;
  /// A new top layer of filters and ranges on a local cursor.
  void NewFilterLayer(TCVLCursor& Cursor) override;

 private:
  TCVLViewManager* FViewManager;
};

}  // namespace cvl
