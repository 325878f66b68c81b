// The virtual table manager: the common base of the table manager and the
// view manager, everything a cursor or statement does with a table or view.
// It raises the row errors, and wraps every row insert, update and delete in
// the read-only and privilege checks and in the table's BEFORE, AFTER and
// ERROR triggers, with the retry that an ERROR trigger can ask for. The row
// operations proper (InsertRow, UpdateRow, DeleteRow) and the row, lock and
// batch operations are the descendants'.
//
// A trigger state keeps the old row that the triggers of one update or
// delete see; states nest, because a trigger may change rows of the same
// table while an operation on it is under way.
//
// What the managers need of their database beyond a schema object
// manager's is TCVLTableDatabase, which the local database implements.
//
// Thread-safety: none; managers belong to one session.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cvlfuncref.h"
#include "tables/cvlschemaobjmgr.h"

namespace cvl {

class Exception;
class TCVLBaseTable;
class TCVLBlobManager;
class TCVLColumns;
class TCVLCompressionManager;
class TCVLEngineManagerSettings;
class TCVLFileManager;
class TCVLIndexManager;
class TCVLIndexes;
class TCVLMemoryStream;
class TCVLPublishedUpdatesManager;
class TCVLRedoJournal;
class TCVLRowValues;
class TCVLRowsetManager;
class TCVLRowsetRow;
class TCVLRowsetRowOwner;
class TCVLRowsetRowValues;
class TCVLTableManager;
class TCVLTrigger;
class TCVLValues;
class TCVLViewManager;
class TCVLViewQuery;
class TCVLVirtualTable;
class TCVLVirtualTableManager;

/// What table and view managers need of their database.
class TCVLTableDatabase : public TCVLSchemaObjectDatabase {
 public:
  /// Pushes the session's current user and makes the configuration's
  /// System user current; PopUser puts the previous one back.
  virtual void PushSystemUser() = 0;
  /// Pushes the session's current user and makes current the user whose
  /// rights the bodies kept in Object run with (its owner).
  virtual void PushOwnerUser(TCVLPrivilegedConfigObject& Object) = 0;
  virtual void PopUser() = 0;
  /// Logs a failed operation through the session.
  virtual void HandleException(const std::exception& E, int32_t FunctionCode) = 0;
  /// The file manager of the table's schema.
  virtual TCVLFileManager& GetFileManagerForSchema(TCVLBaseTable& Table) = 0;
  /// The folder of the table's files, ending in "/".
  virtual std::u16string GetTablePath(TCVLBaseTable& Table) = 0;
  /// The database's redo journal (null: none).
  virtual TCVLRedoJournal* GetRedoJournal() = 0;
  virtual const TCVLEngineManagerSettings& GetSessionSettings() const = 0;
  virtual TCVLCompressionManager& GetTableCompressionManager() = 0;
  virtual void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                        const std::u16string& Text) = 0;
  /// Fills a Configuration or Information schema table when its contents
  /// must be (re)loaded; true when it did. False for other tables.
  virtual bool CheckTableLoad(TCVLBaseTable& Table, bool ManualRefresh) = 0;
  /// The session's manager of a table linked by a foreign key; null when the
  /// database cannot provide one.
  virtual TCVLTableManager* GetConstraintTableManager(TCVLBaseTable& Table) = 0;
  /// The start status of one step of the table's alteration (the step
  /// text alone through the session here; the local database words it as
  /// its statements' alter status).
  virtual void AlterStatus(TCVLBaseTable& Table, const std::u16string& Step);
  /// The query of a view, from the query layer; null here (a database
  /// without one cannot open views).
  virtual std::unique_ptr<TCVLViewQuery> CreateViewQueryManager(TCVLViewManager& ViewManager);
  /// The manager of a query's temporary result table (a base table whose
  /// ResultSet flag is set), from the query layer; a plain table manager
  /// here.
  virtual std::unique_ptr<TCVLTableManager> CreateQueryResultTableManager(TCVLBaseTable& Table);

  /// The most bytes of cached buffers that the database's closed tables
  /// keep together for their next open (TCVLTableManager::ParkFiles).
  static constexpr int64_t kKeptCacheBytes = int64_t{1} << 30;
  /// Notes the buffers a closed table keeps (Manager's files are parked
  /// with Bytes of them); while the tables' total is over kKeptCacheBytes,
  /// those closed longest ago drop theirs, Manager last.
  void KeepTableCache(TCVLTableManager& Manager, int64_t Bytes);
  /// Manager keeps no buffers any more (opened again, its files closed or
  /// the manager freed).
  void ForgetTableCache(const TCVLTableManager& Manager) noexcept;
  int64_t GetKeptCacheBytes() const noexcept { return FKeptCacheBytes; }

 private:
  struct TKeptCache {
    TCVLTableManager* Manager;
    int64_t Bytes;
  };
  // Oldest first.
  std::vector<TKeptCache> FKeptCaches;
  int64_t FKeptCacheBytes = 0;
};

/// Operation codes of trigger runs.
inline constexpr int32_t kTriggerOpInsert = 0;
inline constexpr int32_t kTriggerOpUpdate = 1;
inline constexpr int32_t kTriggerOpDelete = 2;
inline constexpr int32_t kTriggerOpLoad = 3;

/// The old row that the triggers of one row operation see.
class TCVLTriggerState : public TCVLBaseObject {
 public:
  explicit TCVLTriggerState(TCVLVirtualTableManager* Owner);
  ~TCVLTriggerState() override;

  /// Copies the existing row into the old row.
  void Initialize(int32_t ExistingRowNumber);

  TCVLVirtualTableManager* GetVirtualTableManager() const noexcept { return FOwner; }
  TCVLRowsetRow& GetOldRow() const noexcept { return *FOldRow; }
  TCVLRowsetRowValues& GetOldRowValues() const noexcept { return *FOldRowValues; }

 private:
  TCVLVirtualTableManager* FOwner;
  std::unique_ptr<TCVLRowsetRow> FOldRow;
  std::unique_ptr<TCVLRowsetRowValues> FOldRowValues;
};

class TCVLVirtualTableManager : public TCVLSchemaObjectManager {
 public:
  TCVLVirtualTableManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLVirtualTable* TableToManage);
  ~TCVLVirtualTableManager() override;

  // ---- Virtual operations -------------------------------------------------------

  virtual TCVLRowsetManager* RowsetManager() = 0;
  virtual TCVLIndexManager* IndexManager() const = 0;
  /// Null when the table has no BLOB columns.
  virtual TCVLBlobManager* BlobManager() const = 0;
  /// Null when the table is not published.
  virtual TCVLPublishedUpdatesManager* PublishedUpdatesManager() const = 0;
  virtual int32_t GetRowCount() = 0;
  virtual int32_t GetPhysicalRowCount() = 0;
  virtual int32_t GetRowSize() = 0;
  virtual int32_t GetUpdateCounter() = 0;
  virtual int32_t GetBatchSize() = 0;
  virtual bool GetEncrypted() = 0;
  virtual TCVLColumns& GetColumns() = 0;
  virtual TCVLIndexes& GetIndexes() = 0;
  /// The owner that row values of this table's slots reach.
  virtual TCVLRowsetRowOwner* GetRowValuesOwner() = 0;
  virtual void InitializeTriggers();
  virtual void ResetTriggers();
  [[noreturn]] virtual void RowLockError();
  [[noreturn]] virtual void RowUnlockError();
  [[noreturn]] virtual void RowDeletedError();
  [[noreturn]] virtual void RowModifiedError();
  [[noreturn]] virtual void RowCorruptError();
  [[noreturn]] virtual void RowVisibilityError();
  [[noreturn]] virtual void ReadOnlyError(const std::u16string& Operation);
  /// Nothing here.
  virtual void SetDefaults(TCVLRowValues& /*Values*/) {}
  virtual void InsertRow(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                         int32_t& NewRowUpdateCounter, bool KeepExistingValues) = 0;
  virtual void UpdateRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                         int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter) = 0;
  virtual void DeleteRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
                         int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter) = 0;
  virtual bool CheckForChanges(bool ManualRefresh) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void FlushBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void AbortBatchUpdate() = 0;
  virtual void Flush() = 0;
  virtual void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, int32_t RowID,
                       bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) = 0;
  virtual bool LockAndRefresh(const void* RowOwner, int32_t RowNumber, int32_t RowVersion,
                              int32_t RowUpdateCounter, int32_t RowID, bool SkipRowModifiedCheck,
                              bool ForceRowModifiedCheck, bool KeepTransactionLock) = 0;
  /// Whether the row LockedRowNumber, locked by this session, may still be
  /// seen at RowNumber.
  virtual void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) = 0;
  virtual void Unlock(int32_t RowNumber) = 0;
  virtual void UnlockAll(const void* LockOwner) = 0;
  /// Inside a transaction, the rows First to Last, which the caller is about
  /// to lock and update one after the other, locked ahead in one range that
  /// holds them until the transaction ends; false when nothing was taken
  /// (each row is then locked on its own). Nothing here.
  virtual bool LockRowsForUpdate(int32_t /*First*/, int32_t /*Last*/) { return false; }
  /// Rows First to Last of a range that LockRowsForUpdate took, given back
  /// when the caller stopped before it changed them: from the row after the
  /// last one of them that is held otherwise (written by the transaction,
  /// or locked through this manager) to Last; false when the system would
  /// not release them. Nothing here.
  virtual bool UnlockRowsForUpdate(int32_t /*First*/, int32_t /*Last*/) { return true; }
  /// A free-standing slot of the table.
  virtual std::unique_ptr<TCVLRowsetRow> CreateNewRow() = 0;
  /// A cached slot; give it back with PutRow.
  virtual TCVLRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) = 0;
  virtual void PutRow(TCVLRowsetRow* Row) = 0;
  virtual bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) = 0;
  virtual void BeginAlterIndex(int32_t IndexNumber) = 0;
  virtual bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) = 0;
  virtual void CancelAlterIndex(int32_t IndexNumber) = 0;
  virtual bool DropIndex(int32_t IndexNumber, bool CreateBackup) = 0;
  /// Does nothing here; true.
  virtual bool Empty() { return true; }
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                              bool Decompress) = 0;
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& BlobStream,
                               int32_t BlobCompression, int32_t& CompressedSize) = 0;
  virtual void ReadPublishedUpdatesStream(int32_t& BlockNumber, TCVLMemoryStream& PublishedUpdatesStream,
                                          bool Decompress) = 0;
  virtual void WritePublishedUpdatesStream(TCVLMemoryStream& PublishedUpdatesStream,
                                           int32_t PublishedUpdatesCompression) = 0;

  // ---- Row operations with checks and triggers ---------------------------------------

  /// True when the row operation itself was carried out (also for the three
  /// below).
  bool Insert(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
              int32_t& NewRowUpdateCounter, bool KeepExistingValues);
  bool Update(const void* ExistingRowOwner, TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
              int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter);
  bool Delete(const void* ExistingRowOwner, TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber,
              int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter);

  /// The values' text forms joined by "," (a key in messages).
  static std::u16string KeyValuesAsString(const TCVLValues& Values);
  /// A read-only table or view that is not a system object raises 403.
  void CheckNotReadOnly(const std::u16string& Operation);
  /// Why the table became read-only when its files were opened (a file that
  /// could not be opened for writing, with the system's reason); empty when
  /// it is read-only by its definition or not at all. The errors of a
  /// refused change name it.
  const std::u16string& GetReadOnlyReason() const noexcept { return FReadOnlyReason; }
  void SetReadOnlyReason(const std::u16string& Reason) { FReadOnlyReason = Reason; }
  void PushTriggerState(int32_t RowNumber);
  void PopTriggerState();

  TCVLTableDatabase& GetTableDatabase() const noexcept { return *FTableDatabase; }
  TCVLVirtualTable& GetVirtualTable() const noexcept { return *FVirtualTable; }
  TCVLTriggerState* GetTriggerState() const noexcept { return FTriggerState.get(); }
  int32_t GetTriggerStateDepth() const noexcept { return static_cast<int32_t>(FTriggerStates.size()); }

 protected:
  /// Whether the table is loading published updates (for the triggers).
  virtual bool GetLoadingUpdates() const { return false; }
  /// Runs the table's LOAD triggers of ActionTime (Before, After or Error)
  /// for a loaded change; each run gets the change's own operation (0
  /// insert, 1 update, 2 delete). True when any trigger ran.
  bool ExecuteLoadTriggers(int32_t ActionTime, TCVLRowValues* NewRow, int32_t ChangeOperation,
                           const Exception* Error, bool& Retry, bool& Aborted);

 private:
  // The retry loop around one row operation and its triggers.
  bool RunWithTriggers(int32_t Operation, TCVLRowValues* OldRow, TCVLRowValues* NewRow,
                       TCVLFunctionRef<void()> RowOperation);
  // Runs the BEFORE or AFTER list; true when a trigger aborted.
  bool ExecuteTriggers(int32_t ActionTime, TCVLRowValues* OldRow, TCVLRowValues* NewRow, int32_t Operation);
  // Runs the ERROR list; true when any trigger ran.
  bool ExecuteErrorTriggers(TCVLRowValues* OldRow, TCVLRowValues* NewRow, int32_t Operation,
                            const Exception& Error, bool& Retry, bool& Aborted);
  // RunOperation is what the runs get (−1: Operation).
  bool RunList(int32_t ActionTime, TCVLRowValues* OldRow, TCVLRowValues* NewRow, int32_t Operation,
               const Exception* Error, bool& Retry, bool& Aborted, int32_t RunOperation = -1);
  bool ExecuteTrigger(TCVLTrigger& Trigger, int32_t ActionTime, int32_t Operation, TCVLRowValues* OldRow,
                      TCVLRowValues* NewRow, const Exception* Error, bool& Retry, bool& Aborted,
                      int32_t RunOperation = -1);
  // Whether an update trigger limited to columns is a candidate.
  bool ColumnsChanged(TCVLTrigger& Trigger, int32_t ActionTime, TCVLRowValues* OldRow, TCVLRowValues& NewRow);
  bool HasTriggers(int32_t ActionTime, int32_t Operation) const;
  [[noreturn]] void RowError(int32_t Code, const char16_t* Format);

  TCVLTableDatabase* FTableDatabase;
  TCVLVirtualTable* FVirtualTable;
  std::u16string FReadOnlyReason;
  std::unique_ptr<TCVLTriggerState> FTriggerState;
  std::vector<std::unique_ptr<TCVLTriggerState>> FTriggerStates;
};

}  // namespace cvl
