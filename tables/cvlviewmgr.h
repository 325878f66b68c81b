// The view manager: the open form of one view in one session. It holds the
// view's query ready (from its open to its close) and passes every table
// operation on to the table manager under the view: the manager of the
// table the innermost view of a chain reads when the result is live, else
// the manager of the query's temporary result table. Opening a cursor on
// the view runs the query.
//
// A view manager is never kept open between uses: its query and result are
// given back when the last user closes it. Compiling the view, preparing
// and opening its query and opening a cursor run as the configuration's
// System user, in an evaluator context of the manager's own.
//
// Sources: cvlviewmgr.cpp (life cycle and cursor), cvlviewmgr_forward.cpp
// (the forwarded operations).
//
// Thread-safety: none; a view manager belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tables/cvlvtablemgr.h"

namespace cvl {

class TCVLCursor;
class TCVLView;
class TCVLViewQuery;

class TCVLViewManager : public TCVLVirtualTableManager {
 public:
  TCVLViewManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLView* ViewToManage);
  ~TCVLViewManager() override;

  // ---- Schema object manager ----------------------------------------------------

  /// Compiles the view and makes its query (live, constrained as the view's
  /// WITH CHECK says).
  void InternalOpen() override;
  /// Prepares the query, opens its result with the objects it references
  /// and finds the base table manager.
  void InternalInitialize() override;
  /// Releases the evaluator's state of the query (not for a derived table),
  /// forgets the base table manager and closes the query's result.
  void InternalReset() override;
  /// Frees the query and releases the view's compiled definition.
  void InternalClose() override;

  /// Runs the view's query and answers a cursor over its result, with a
  /// layer of filters and ranges of its own above the query's. Exclusive
  /// is not used.
  virtual std::unique_ptr<TCVLCursor> CreateCursor(const std::u16string& Name, bool ReadOnly, bool Exclusive,
                                                   bool Indexed);

  // ---- Forwarded to the base table manager --------------------------------------

  TCVLRowsetManager* RowsetManager() override;
  TCVLIndexManager* IndexManager() const override;
  TCVLBlobManager* BlobManager() const override;
  TCVLPublishedUpdatesManager* PublishedUpdatesManager() const override;
  int32_t GetRowCount() override;
  int32_t GetPhysicalRowCount() override;
  int32_t GetRowSize() override;
  int32_t GetUpdateCounter() override;
  int32_t GetBatchSize() override;
  bool GetEncrypted() override;
  /// The columns and indexes of the table under the view (not the view's
  /// own catalog columns).
  TCVLColumns& GetColumns() override;
  TCVLIndexes& GetIndexes() override;
  TCVLRowsetRowOwner* GetRowValuesOwner() override;
  void InsertRow(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) override;
  void UpdateRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                 int32_t& ExistingRowUpdateCounter) override;
  void DeleteRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                 int32_t& ExistingRowUpdateCounter) override;
  bool CheckForChanges(bool ManualRefresh) override;
  void BeginBatchUpdate() override;
  void FlushBatchUpdate() override;
  void EndBatchUpdate() override;
  void AbortBatchUpdate() override;
  void Flush() override;
  void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, int32_t RowID,
               bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) override;
  bool LockAndRefresh(const void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                      int32_t RowID, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck,
                      bool KeepTransactionLock) override;
  void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) override;
  void Unlock(int32_t RowNumber) override;
  void UnlockAll(const void* LockOwner) override;
  std::unique_ptr<TCVLRowsetRow> CreateNewRow() override;
  TCVLRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) override;
  void PutRow(TCVLRowsetRow* Row) override;
  bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) override;
  void BeginAlterIndex(int32_t IndexNumber) override;
  bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) override;
  void CancelAlterIndex(int32_t IndexNumber) override;
  bool DropIndex(int32_t IndexNumber, bool CreateBackup) override;
  /// The base class's Empty, then the base table manager's (its answer).
  bool Empty() override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void ReadPublishedUpdatesStream(int32_t& BlockNumber, TCVLMemoryStream& PublishedUpdatesStream,
                                  bool Decompress) override;
  void WritePublishedUpdatesStream(TCVLMemoryStream& PublishedUpdatesStream,
                                   int32_t PublishedUpdatesCompression) override;

  // ---- Properties ---------------------------------------------------------------

  TCVLView& GetView() const noexcept { return *FView; }
  /// The view's query; null while the manager is not opened.
  TCVLViewQuery* GetQueryManager() const noexcept { return FQueryManager.get(); }
  /// The table manager at the bottom of the view; null while the manager
  /// is not initialised.
  TCVLVirtualTableManager* GetBaseTableManager() const noexcept { return FBaseTableManager; }

 private:
  // The base table manager; the view's not-open error (402) while there is
  // none.
  TCVLVirtualTableManager& Base() const;
  // Follows the result table managers of views down to the first manager
  // that is not a view's.
  void SetBaseTableManager();

  TCVLView* FView;
  std::unique_ptr<TCVLViewQuery> FQueryManager;
  TCVLVirtualTableManager* FBaseTableManager = nullptr;
};

}  // namespace cvl
