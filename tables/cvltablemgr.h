// The table manager: the open form of one base table of one database in one
// session. It owns the table's row, index, BLOB and published-update files
// (the last two only when the table has BLOB columns or is published), the
// navigators over them and the session's row locks, and it is the way in
// which rows of a base table are read, locked and written.
//
// Opening creates the files only when all of them are missing, under the
// table's transaction and write locks, so that one process creates them
// while the others wait; when some exist and others do not, the table needs
// a repair (100). Change checks, batch updates and transactions act on each
// file in the order row, index, BLOB, published. A write outside a
// transaction commits the files of the table through the database's redo
// journal when there is one.
//
// Thread-safety: none; a table manager belongs to one session.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlset.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablefile.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

class TCVLBlobManager;
class TCVLColumn;
class TCVLConfigObject;
class TCVLConstraint;
class TCVLContainedIndexKeyValues;
class TCVLCursor;
class TCVLEngineManager;
class TCVLFileStream;
class TCVLIndex;
class TCVLIndexBulkBuilder;
class TCVLRunRooms;
class TCVLIndexKeyValues;
class TCVLIndexNavigator;
class TCVLMemoryStream;
class TCVLPublishedUpdatesManager;
class TCVLRowLock;
class TCVLRowLocks;
class TCVLStream;
class TCVLWordList;

/// How loaded updates treat rows that exist already or are missing, and the
/// table's triggers.
enum class TCVLLoadUpdatesOption : uint8_t {
  loMergeDuplicateInserts = 0,
  loIgnoreMissingUpdates = 1,
  loInsertMissingUpdates = 2,
  loDisableTriggers = 3
};
using TCVLLoadUpdatesOptions = TCVLSet<TCVLLoadUpdatesOption>;

/// A row that breaks a constraint or a required column: the error also
/// tells the constraint's type (0 for a required column), so that a caller
/// recognises a key violation by its kind whatever message the constraint
/// gives.
class ECVLConstraintException : public ECVLException {
 public:
  ECVLConstraintException(int32_t Code, const std::u16string& Message, int32_t ConstraintType);
  int32_t GetConstraintType() const noexcept { return FConstraintType; }

 private:
  int32_t FConstraintType;
};

/// What RefreshRow finds of a cached row.
inline constexpr int32_t kRowCurrent = 0;
inline constexpr int32_t kRowDeleted = 1;
inline constexpr int32_t kRowModified = 3;
inline constexpr int32_t kRowReplaced = 5;

class TCVLTableManager : public TCVLVirtualTableManager,
                         public TCVLTableFileOwner,
                         public TCVLIndexFileOwner,
                         public TCVLRowsetRowOwner {
 public:
  TCVLTableManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLBaseTable* TableToManage);
  /// A table temporary for the session has its files dropped.
  ~TCVLTableManager() override;
  void BeforeDestroy() override;

  // ---- Schema object manager ----------------------------------------------------

  bool GetKeepOpen() override;
  void InternalOpen() override;
  void InternalReopen() override;
  /// Moves on whenever an open reads the headers of all the table's files
  /// (the first open, or the reopen of a table kept open): a caller that
  /// sees it move knows the files were just checked.
  uint64_t GetOpenHeaderReads() const noexcept { return FOpenHeaderReads; }
  /// Whether the last close kept the table's files open for the next open
  /// (they hold no range meanwhile; see ParkFiles).
  bool GetFilesParked() const noexcept { return FFilesParked; }
  /// Closes the files that the last close kept, and frees their objects.
  void CloseParkedFiles();
  /// The files that the last close kept drop their cached buffers (the
  /// database's bound on kept buffers, TCVLTableDatabase::KeepTableCache).
  void DropParkedBuffers();
  /// A plain cursor over the table that its holder gave up (parked: it
  /// holds no use of the table), kept for the next cursor the session opens
  /// on the table (a statement's table reference is opened at every
  /// preparation): its columns, indexes, navigators and filter layer are
  /// then made once. One is taken while the manager is open; it stays past
  /// the close only with the files the close keeps (ParkFiles), for a table
  /// without column expressions; a close that does not keep the files, or
  /// an open that does not take them up, frees it. False: not taken (one
  /// is kept already, or the manager is not open), the caller frees Cursor.
  bool KeepSpareCursor(std::unique_ptr<TCVLCursor>& Cursor);
  /// The kept cursor, for the table's structure as it was kept (a cursor
  /// kept for another structure, or when the table is locked exclusively
  /// now, is freed); null when there is none.
  std::unique_ptr<TCVLCursor> TakeSpareCursor();
  bool GetHasSpareCursor() const noexcept { return FSpareCursor != nullptr; }
  /// Asked by a caller that reads the table at once after opening it: an
  /// open that reads the file headers keeps the read lock it took for them,
  /// so that the caller's first read, under the same hold, finds them
  /// checked. TakeOpenReadLock answers whether an open left the lock held
  /// (the caller then gives it back) and forgets it.
  void SetHoldOpenReadLock(bool Hold) noexcept { FHoldOpenReadLock = Hold; }
  bool TakeOpenReadLock() noexcept { return std::exchange(FOpenReadLockHeld, false); }
  /// Opens the tables linked to this one by foreign keys (as the System
  /// user); on failure the ones opened so far are closed again.
  void InternalOpenReferenced() override;
  void InternalCloseReferenced() override;
  void InternalInitialize() override;
  void InternalReset() override;
  void InternalClose() override;

  // ---- Virtual table manager ------------------------------------------------------

  TCVLRowsetManager* RowsetManager() override { return FRowsetManager.get(); }
  TCVLIndexManager* IndexManager() const noexcept override { return FIndexManager.get(); }
  TCVLBlobManager* BlobManager() const noexcept override { return FBlobManager.get(); }
  TCVLPublishedUpdatesManager* PublishedUpdatesManager() const noexcept override {
    return FPublishedUpdatesManager.get();
  }
  int32_t GetRowCount() override;
  int32_t GetPhysicalRowCount() override;
  int32_t GetRowSize() override;
  /// The sum of the row, index and (with BLOB columns) BLOB files' counters.
  int32_t GetUpdateCounter() override;
  int32_t GetBatchSize() override;
  bool GetEncrypted() override;
  TCVLColumns& GetColumns() override;
  TCVLIndexes& GetIndexes() override;
  TCVLRowsetRowOwner* GetRowValuesOwner() override { return this; }
  /// Fills the defaults of the null columns that have one.
  void SetDefaults(TCVLRowValues& Values) override;
  /// Unless IgnoreConstraints, every row is first checked as if deleted;
  /// then every file is emptied and written. True when completed.
  /// WriteLater: a table private to its owner that is filled again at once
  /// (a query's result) is left to the write of the batch update that
  /// refills it; its cursors read the emptied files from this process's
  /// memory either way.
  bool Empty() override { return Empty(false); }
  bool Empty(bool IgnoreConstraints, bool WriteLater = false);
  void InsertRow(TCVLRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                 int32_t& NewRowUpdateCounter, bool KeepExistingValues) override;
  void UpdateRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                 int32_t& ExistingRowUpdateCounter) override;
  void DeleteRow(TCVLRowValues& ExistingRowValues, int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                 int32_t& ExistingRowUpdateCounter) override;
  /// Within the batch update of a table private to its owner (a query's
  /// result) that has no identity, generated, default or required columns,
  /// no constraint and is not published: appends the row as InsertRow
  /// would (its row ID, the next free slot, its keys, the files' update
  /// counters, the values left unmodified) without the frame a shared
  /// table needs: no other session reads or locks the table, and a failure
  /// leaves the rows to the batch's abort, which rolls them back as it
  /// does InsertRow's. False, and nothing written, for any other table or
  /// outside such a batch: the caller inserts the row with InsertRow.
  bool AppendPrivateRow(TCVLRowValues& NewRowValues);
  bool CheckForChanges(bool ManualRefresh) override;
  void BeginBatchUpdate() override;
  void FlushBatchUpdate() override;
  /// Whether the rows changed in the batch update and not written yet fill
  /// the row file's cache (at least one): its owner then writes them out
  /// (FlushBatchUpdate) between two rows, so that the cache holds a batch
  /// of rows of its own size and not the whole batch.
  bool PendingRowsFillCache() const noexcept;
  void EndBatchUpdate() override;
  void AbortBatchUpdate() override;
  /// Within a batch update: the keys that inserted rows give the index
  /// IndexNumber are gathered instead of inserted one by one, and laid into
  /// its tree at once by BuildDeferredIndex (or EndBatchUpdate). Only an
  /// empty ordinary index of keys that are not unique, one index at a time;
  /// false (nothing deferred) otherwise. Updates and deletes of rows and
  /// the key reads of this manager build the index first; a cursor's walk
  /// of the index must wait for the build. AbortBatchUpdate and Empty drop
  /// the keys gathered. RunBytes: the bytes of keys sorted at a time.
  /// MaxBytes bounds the memory the keys take: a FlushBatchUpdate that
  /// finds more builds the index then, and the rows that follow insert
  /// their keys one by one. The gathering starts at the second key: the
  /// key of a single row (a point query's result) goes into the tree by one
  /// insert when the index is built.
  static constexpr int64_t kMaxDeferredKeyBytes = int64_t{256} << 20;
  bool DeferIndexKeys(int32_t IndexNumber, int64_t RunBytes = int64_t{4} << 20,
                      int64_t MaxBytes = kMaxDeferredKeyBytes);
  /// Builds the deferred index from the keys gathered (nothing when no
  /// index is deferred); its pages are written as the cache fills.
  void BuildDeferredIndex();
  /// The index whose keys are deferred, -1 for none.
  int32_t GetDeferredIndexNumber() const noexcept;
  void Flush() override;
  void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, int32_t RowID,
               bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) override;
  bool LockAndRefresh(const void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                      int32_t RowID, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck,
                      bool KeepTransactionLock) override;
  void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) override;
  void Unlock(int32_t RowNumber) override;
  void UnlockAll(const void* LockOwner) override;
  /// Takes the rows up to the first of them that this manager holds in any
  /// way already; nothing when the table is exclusively locked, outside a
  /// transaction, with exclusive file access or for fewer than two rows.
  bool LockRowsForUpdate(int32_t First, int32_t Last) override;
  bool UnlockRowsForUpdate(int32_t First, int32_t Last) override;
  std::unique_ptr<TCVLRowsetRow> CreateNewRow() override;
  TCVLRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) override;
  void PutRow(TCVLRowsetRow* Row) override;
  /// Reads the record that starts at BlockNumber (which then names the block
  /// after it), decompressed when asked (cvltablemgr_publish.cpp).
  void ReadPublishedUpdatesStream(int32_t& BlockNumber, TCVLMemoryStream& PublishedUpdatesStream,
                                  bool Decompress) override;
  /// Appends a logged record to the published-update file, compressed at
  /// the level when that is above 0.
  void WritePublishedUpdatesStream(TCVLMemoryStream& PublishedUpdatesStream,
                                   int32_t PublishedUpdatesCompression) override;

  // ---- Row locks ------------------------------------------------------------------------

  /// Tries the row's lock up to the session's RowLockRetries + 1 times,
  /// sleeping RowLockWait milliseconds after each failed try; false when
  /// every try failed (or the thread's wait interrupt was set). At once true when the table is exclusively
  /// locked; a row kept for the transaction passes to Owner.
  bool LockRow(const void* Owner, int32_t RowNumber, bool KeepTransaction);
  /// False when the row is not locked through this manager. A lock kept
  /// for the transaction stays taken until the transaction ends.
  bool UnlockRow(int32_t RowNumber);
  /// The rows of Owner (null: every owner).
  bool UnlockAllRows(const void* Owner);
  bool UnlockAllTransactionRows();
  bool RowLocked(int32_t RowNumber, bool IncludeTransactionLocks) const;
  /// Keeps the row locked until the transaction ends.
  void LockRowForTransaction(int32_t RowNumber);
  /// kRowCurrent, kRowDeleted, kRowModified or kRowReplaced.
  int32_t RefreshRow(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, int32_t RowID,
                     bool SkipRowModifiedCheck, bool ForceRowModifiedCheck);
  /// Locked for other tables' foreign keys until the end of their write.
  bool LockConstraintRow(int32_t RowNumber);
  bool UnlockAllConstraintRows();
  int32_t GetRowLockCount() const;
  int32_t GetTransactionRowLockCount() const;
  /// The transaction's row locks held as entries of their own (a row each),
  /// not as a row of a range locked ahead.
  int32_t GetTransactionRowLockEntryCount() const;
  /// The rows this manager holds locked, and those kept until the end of
  /// the transaction (null before the first open).
  const TCVLRowLocks* GetRowLocks() const noexcept { return FRowLocks.get(); }
  const TCVLRowLocks* GetTransactionRowLocks() const;
  int32_t GetConstraintRowLockCount() const;

  // ---- Rows by number and key ------------------------------------------------------------

  /// Positions the row-file navigator on the row; false when it is not
  /// there.
  bool GotoRowNumber(int32_t RowNumber);
  /// The values of the row with that number into RowValues; false beyond
  /// the row file.
  bool GetRowByNumber(TCVLRowValues& RowValues, int32_t RowNumber);
  /// The index key built from RowValues searched exactly; with LoadRow
  /// the found row's values replace RowValues.
  bool GetRowForKey(TCVLRowValues& RowValues, int32_t IndexNumber, bool LoadRow);
  bool GetRowForFirstKey(TCVLRowValues& RowValues, int32_t IndexNumber);
  bool GetRowForCurrentKey(TCVLRowValues& RowValues, int32_t IndexNumber);
  bool GetRowForNextKey(TCVLRowValues& RowValues, int32_t IndexNumber);
  /// The index's key buffer.
  TCVLContainedIndexKeyValues& GetKeyValues(int32_t IndexNumber);

  // ---- Index keys ----------------------------------------------------------------------------

  /// The key buffer from the row's values of the index columns; the row ID
  /// only when asked and the index type is 0, 2 or 3. Returns the buffer.
  TCVLContainedIndexKeyValues& SetKeyValues(TCVLRowValues& RowValues, int32_t IndexNumber, bool IncludeRowID);
  bool KeyValuesNull(int32_t IndexNumber);
  bool AllKeyValuesNull(int32_t IndexNumber);
  /// Some index column's value is marked modified and differs from the
  /// stored row's (the row-file navigator's current row).
  bool KeyValuesModified(TCVLRowValues& RowValues, int32_t IndexNumber);
  bool RowValuesModified(TCVLRowValues& RowValues);
  /// The words of the text index's column in the row (filtered by the
  /// row's filter type when the index has a filter type column).
  std::unique_ptr<TCVLWordList> GetWordList(TCVLRowValues& RowValues, int32_t IndexNumber);

  // ---- Identity, generated and default values, constraints -------------------------------------

  void SetIdentity(TCVLRowValues& RowValues);
  void SetGenerated(TCVLRowValues& RowValues, bool Inserting);
  void InitializeDefaults();
  void ResetDefaults();
  void InitializeGenerated();
  void ResetGenerated();
  void InitializeConstraints();
  void ResetConstraints();
  /// Required columns, then every constraint that is not hidden; the
  /// foreign-key row locks taken are released when one fails.
  void CheckConstraints(TCVLRowValues& RowValues, int32_t RowNumber, TCVLTableOperation Operation,
                        bool ForeignKeysOnly);
  void CheckConstraint(TCVLConstraint& Constraint, TCVLRowValues& RowValues, int32_t RowNumber,
                       TCVLTableOperation Operation, bool ForeignKeysOnly);
  /// An exact match of Key in the index, other than the row ExcludeRow (0:
  /// none). Position: the index navigator is left on the match (the
  /// foreign-key check locks its row); otherwise its position may stay.
  bool SearchConstraintKey(TCVLContainedIndexKeyValues& Key, int32_t IndexNumber, int32_t ExcludeRow,
                           bool Position = false);
  /// Whether Key equals the values of the index key IndexNumber built
  /// from RowValues.
  bool CompareConstraintKey(TCVLContainedIndexKeyValues& Key, TCVLRowValues& RowValues, int32_t IndexNumber);
  /// The foreign-key row locks of the target tables released.
  void UnlockConstraints();
  /// The session's manager of a table linked by a foreign key (this one
  /// for the table itself); null when there is none.
  TCVLTableManager* GetConstraintTableManager(TCVLBaseTable& Table);

  // ---- Locks, batches, writes and transactions --------------------------------------

  /// Each file checks for changes without a lock (the caller holds one).
  void BeginBatchRead();
  void StartWriting();
  /// Writes each file's changes; inside a transaction nothing is written
  /// and each file with changes bumps its update counter instead.
  void Write(bool FlushAfterWrite);
  void StartTransaction(bool RequireOpen);
  void Commit(bool FlushAfterCommit);
  void Rollback();
  /// Inside a transaction (and not in a batch update): marks every file as
  /// it stands before the statement running now writes the table
  /// (TCVLStatementSavepoint calls these).
  /// False (nothing marked) for a table that does not take part.
  bool BeginStatementSavepoint();
  void ReleaseStatementSavepoint() noexcept;
  /// Puts every file back as it stood at the mark.
  void RollbackToStatementSavepoint();

  // ---- Files ------------------------------------------------------------------------

  bool Exists();
  int64_t GetSize(bool IncludeUpdates);
  /// Deletes the files; the first failing delete ends it silently.
  void Drop(bool ForceAll);
  /// Renames the flagged files of the closed table to NewName.
  void Rename(const std::u16string& NewName, bool RenameRows, bool RenameIndexes, bool RenameBlobs,
              bool RenameUpdates);
  /// With UseRename the closed table's files are renamed to their backup
  /// names; without it the open files are copied.
  void CreateBackupCopy(bool UseRename, bool BackupRows, bool BackupIndexes, bool BackupBlobs,
                        bool BackupUpdates, bool ForceAll);
  void RestoreBackupCopy(bool UseRename, bool RestoreRows, bool RestoreIndexes, bool RestoreBlobs,
                         bool RestoreUpdates);
  void DropBackupCopy(bool DropRows, bool DropIndexes, bool DropBlobs, bool DropUpdates);
  /// The header fields that survive a rebuild, from the open Source (the
  /// table being rebuilt) into each open file of this one.
  void CopyHeaders(TCVLTableManager& Source);
  void SetModified();
  /// Each file forgets its cached buffers and unsaved changes and reads its
  /// header again.
  void ClearModified();

  // ---- Table images -------------------------------------------------------------------

  /// The row, index, BLOB and published-update files' images in that order
  /// (the last empty unless BackupUpdates); false when one stopped.
  bool Backup(TCVLFileStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
              int32_t BackupCompression, bool BackupUpdates);
  /// The images back into the open files; a file the table does not have is
  /// dropped. False when one stopped.
  bool Restore(TCVLFileStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
               int32_t BackupCompression);

  // ---- Verify and optimize (cvltablemgr_verify.cpp, cvltablemgr_optimize.cpp) ----------------

  /// Checks the table's files and, unless StructureOnly, every row (string
  /// lengths, BLOB references, constraints, index keys); with RepairErrors
  /// it repairs what it finds, rebuilds the indexes found wrong and writes
  /// the files. Every problem is logged and sets FoundErrors. False when
  /// the progress was cancelled or a file's own check failed.
  bool Verify(bool& FoundErrors, bool RepairErrors, bool StructureOnly);
  /// The row file, then (when it succeeded) the index, BLOB and
  /// published-update files check themselves; the row file's result.
  bool VerifyTableFileManagers(bool& FoundErrors, bool RepairErrors);
  /// Whether the index holds the row's key at RowNumber.
  bool VerifyExistingKey(TCVLRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  /// Whether the text index holds the key of each word of the row.
  bool VerifyExistingTextKeys(TCVLRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  bool GetConstraintsDeletedRows() const noexcept { return FConstraintsDeletedRows; }
  /// The most problems of one Verify kept for its caller; the log has them
  /// all.
  static constexpr size_t kMaxVerifyFindings = 1000;
  /// The problems the last Verify found, as logged and in the order found:
  /// the first kMaxVerifyFindings of them, and the count of the others.
  const std::vector<std::u16string>& GetVerifyFindings() const noexcept { return FVerifyFindings; }
  int64_t GetVerifyFindingsLeftOut() const noexcept { return FVerifyFindingsLeftOut; }
  /// Copies every live row, in the order of IndexToUse (null: the primary
  /// key's index), into NewTableManager (open, empty, same definition), whose
  /// indexes, BLOBs and update log are written anew; this table is only
  /// read. False when the progress was cancelled (the new files are then
  /// incomplete). A text index, or no index when the table has no primary
  /// key, is refused (100) before anything is done.
  bool Optimize(TCVLTableManager& NewTableManager, TCVLIndex* IndexToUse);

  // ---- Indexes ----------------------------------------------------------------------------

  /// Adds the index IndexNumber of the definition to the index file and,
  /// unless CreateEmpty, builds it. On failure the index file comes back
  /// from its backup copy. True when it succeeded.
  bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) override;
  void BeginAlterIndex(int32_t IndexNumber) override;
  bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) override;
  void CancelAlterIndex(int32_t IndexNumber) override;
  /// Frees the index's tree and takes its block out of the index file.
  /// CreateBackup: the former file is copied to its backup copy first (a
  /// table without a journal gets the copy in any case, for its undo). On
  /// failure or a stop the index file comes back as it was.
  bool DropIndex(int32_t IndexNumber, bool CreateBackup) override;
  /// The index file comes back from the backup copy that creating,
  /// altering or dropping an index made; the copy is deleted and the
  /// unsaved changes of the index file are forgotten.
  void RestoreIndexBackupCopy();
  /// Deletes the index file's backup copy.
  void DropIndexBackupCopy();
  /// With a journal, the index file keeps the changes of the index
  /// statement that starts in its cache until the table's next write, one
  /// journal commit (TCVLTableFileManager::HoldWrites); true when it does.
  bool HoldIndexChanges();
  int32_t GetIndexNavigatorCount() const noexcept { return static_cast<int32_t>(FIndexNavigators.size()); }
  /// Adds every live row's key to the index; a row whose key cannot be
  /// added because a file is corrupt (601) is marked deleted. False when
  /// the progress was cancelled.
  bool BuildIndex(int32_t IndexNumber, bool RemoveDuplicateRows);
  bool GetIndexBuildDeletedRows() const noexcept { return FIndexBuildDeletedRows; }

  // ---- Alteration (cvltablemgr_alter*.cpp) ------------------------------------------------
  //
  // Called on the manager of the current table (M) with the manager of the
  // new definition (NM, fresh files, both held exclusively by the caller),
  // or with the new definition itself for the in-place steps. Each answers
  // true when it completed and false when a progress report asked to stop;
  // a row that fails is logged with its primary key and its error raised.

  /// Every live row copied into NewTableManager through InsertRow (keeping
  /// its row ID), then the delayed foreign-key checks, the published-update
  /// log and the file headers.
  bool Alter(TCVLTableManager& NewTableManager);
  /// The row file rewritten slot by slot into NewTableManager's, deleted
  /// slots included, so that every row keeps its number. No index key is
  /// written.
  bool AlterRows(TCVLTableManager& NewTableManager);
  /// Every live row checked against NewTable's required columns and (when
  /// they changed) check constraints; always true when it returns.
  bool AlterCheckConstraints(TCVLBaseTable& NewTable);
  /// The restarted identity columns of NewTable start again at their seed.
  bool AlterIdentityColumns(TCVLBaseTable& NewTable);
  /// The published-update log copied record by record, recompressed at the
  /// new definition's level.
  bool AlterPublishedUpdates(TCVLTableManager& NewTableManager);
  /// NewTableManager's index file built from the rows, or a byte copy of
  /// this one's in which only the altered indexes are rebuilt.
  bool AlterIndexes(TCVLTableManager& NewTableManager);
  /// The indexes of dropped, added and altered key constraints in
  /// NewTableManager's index file.
  bool AlterConstraints(TCVLTableManager& NewTableManager);
  /// Every live row checked for Operation (required columns and foreign
  /// keys; for a delete the keys that refer to the row); StatusText is the
  /// step shown (none for a delete), ErrorTemplate the logged row error.
  bool CheckTableConstraints(TCVLTableOperation Operation, const std::u16string& StatusText,
                             const std::u16string& ErrorTemplate);
  /// The definition takes CheckSum and every file is marked modified, so
  /// that the next header write stores it.
  void AssignTableCheckSum(uint32_t CheckSum);

  // ---- Published updates (cvltablemgr_publish.cpp, cvltablemgr_load.cpp) ---------------

  /// Appends every logged record to an update file as sized items; the
  /// answer is the last progress answer. The log itself is kept.
  bool SaveUpdates(TCVLStream& TargetFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                   int64_t& LastTimeStamp, int32_t UpdatesCompression);
  /// Every logged record as an uncompressed item; with WriteSize the items
  /// are preceded by their total length.
  void SaveUpdatesToStream(TCVLStream& TargetStream, bool WriteSize);
  /// Empties the published-update file and writes it (as a row write).
  void EmptyUpdates();
  void BeginLoadUpdates(bool NoTriggers);
  /// Reads the next item of an update file into the record stream; the
  /// bytes consumed.
  int32_t LoadNextUpdate(TCVLStream& SourceFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                         int32_t UpdatesCompression);
  /// The time stamp of the record read by LoadNextUpdate.
  int64_t GetNextUpdateTimestamp();
  /// Applies the record read by LoadNextUpdate.
  void LoadUpdate(TCVLLoadUpdatesOptions LoadOptions);
  /// Lists the record read by LoadNextUpdate as one row of the open
  /// result table: by position after its row ID the table's name, the
  /// operation, the time stamp, the carried publish IDs, the key and the
  /// columns (each entry "name: value" and CR LF).
  void LoadUpdatesIntoTable(TCVLTableManager& TargetTableManager);
  /// Applies the items of a cached-updates stream holding
  /// TotalTableUpdatesSize bytes of them.
  void LoadUpdatesFromStream(TCVLStream& SourceStream, int32_t TotalTableUpdatesSize,
                             TCVLLoadUpdatesOptions LoadOptions);
  void EndLoadUpdates(bool NoTriggers);
  /// On a table that is not open: creates the published-update file (the
  /// headers written one file after another; the database's statements
  /// use RunPublishing).
  void Publish(int32_t PublishBy);
  /// On a table that is not open: drops the published-update file.
  void Unpublish();
  /// PUBLISH or UNPUBLISH DATABASE on a table that is not open: opens its
  /// files afresh (publishing, the published-update file with them: made
  /// when missing) and runs Inside while they are open. The caller changes
  /// the definition and writes the catalog there, then WritePublishedHeaders
  /// of every table it changes in one journal commit. A publishing table's
  /// definition is marked published before the files open and unmarked
  /// again when Inside fails.
  void RunPublishing(bool Publishing, const std::function<void()>& Inside);
  /// Inside RunPublishing: every file's header written with the table's
  /// definition as it is now (gathered into the journal's commit).
  void WritePublishedHeaders();
  /// The full name of the table's published-update file.
  std::u16string PublishedUpdatesFileName();

  // 1304 "Error saving updates for the %s %s (%s)" and 1305 "Error loading
  // the updates for the %s %s (%s)" with the detail of each.
  [[noreturn]] virtual void SaveUpdatesPublishError();
  [[noreturn]] virtual void SaveUpdatesWriteError();
  [[noreturn]] virtual void UnknownSaveUpdatesError(const std::u16string& Message);
  [[noreturn]] virtual void LoadUpdatesConstraintError();
  [[noreturn]] virtual void LoadUpdatesBufferError(int64_t BufferSize);
  [[noreturn]] virtual void LoadUpdatesReadError();
  [[noreturn]] virtual void LoadUpdatesMetaDataError(const std::u16string& ColumnTypeName,
                                                     const std::u16string& ColumnName);
  [[noreturn]] virtual void LoadUpdatesRowNotFoundError(const std::u16string& KeyText);
  [[noreturn]] virtual void UnknownLoadUpdatesError(const std::u16string& Message);

  // ---- Errors -------------------------------------------------------------------------

  /// 100 "There is an error in the metadata for the %s %s (%s)".
  [[noreturn]] virtual void ValidateError(const std::u16string& Message);
  [[noreturn]] virtual void WriteFlagError();
  /// 1004, or the column's own code and message.
  [[noreturn]] virtual void RequiredColumnError(TCVLColumn& Column);
  /// 1004, or the constraint's own code and message.
  [[noreturn]] virtual void ConstraintError(TCVLConstraint& Constraint, const std::u16string& Detail);
  [[noreturn]] virtual void ConstraintRowLockError(TCVLConstraint& Constraint, const std::u16string& Detail);
  [[noreturn]] virtual void ConstraintRowUnlockError(TCVLConstraint& Constraint,
                                                     const std::u16string& Detail);
  /// 402: the linked table's manager is not open.
  [[noreturn]] virtual void ConstraintTableError(TCVLBaseTable& Table);

  TCVLBaseTable& GetTable() const noexcept { return *FTable; }
  /// The manager's own row navigator while the table is open (null while
  /// it is closed).
  TCVLRowsetNavigator* GetRowsetNavigator();
  TCVLIndexNavigator* GetIndexNavigator(int32_t IndexNumber) const;

  // ---- The files' view ------------------------------------------------------------------

  std::u16string GetTableName() const override;
  std::u16string GetTableTypeName() const override;
  std::u16string GetInternalName() const override;
  std::u16string GetTablePath() const override;
  uint32_t GetTableCheckSum() const override;
  bool GetTableEncrypted() const override;
  bool GetTableSystemObject() const override;
  bool GetTableTemporary() const override;
  bool GetTableTemporaryForSession() const override;
  bool GetTableForcedAtClose() const override;
  bool GetSuppressCreateWarning() const override;
  bool GetTableReadOnly() const override;
  void SetTableReadOnly(bool value) override;
  void SetTableReadOnlyReason(const std::u16string& reason) override;
  TCVLObjectLockStates GetTableLockState() const override;
  TCVLObjectStates GetTableObjectState() const override;
  TCVLColumns& GetTableColumns() const override;
  int64_t GetMaxRowBufferSize() const override;
  int32_t GetBlobBlockSize() const override;
  int64_t GetMaxBlobBufferSize() const override;
  int32_t GetPublishBlockSize() const override;
  int64_t GetMaxPublishBufferSize() const override;
  [[noreturn]] void RowDeletedError() override;
  /// Looks for a live row of rowVersion in the row file (an error path).
  [[noreturn]] void BlobVersionError(int32_t rowVersion) override;
  void SetTimeStamp(int64_t value) override;
  TCVLFileManager& GetTableFileManager() const override { return *FFileManager; }
  const TCVLEngineManagerSettings& GetTableSettings() const override;
  TCVLCompressionManager& GetTableCompressionManager() const override;
  /// The database's journal; none for temporary tables and while repairing.
  TCVLRedoJournal* GetRedoJournal() const override;
  /// The row, index and (with BLOB columns) BLOB files' change checks;
  /// once for each hold of a lock that keeps other writers out (see
  /// cvltablemgr_locks.cpp).
  bool CheckForChanges() override;
  void LogEvent(TCVLLogCategory category, int32_t functionCode, int32_t errorCode,
                const std::u16string& text) override;
  void LogMessage(const std::u16string& text) override;
  /// Logs the problem and keeps it among the verify's findings.
  void VerifyMessage(const std::u16string& text) override;
  void StatusMessage(const std::u16string& text) override;
  void StartProgress() override;
  bool CheckProgressInterval(int32_t percent) override;
  void EndProgress() override;
  TCVLIndexes& GetTableIndexes() const override;
  int32_t GetTableIndexPageSize() const override;
  int64_t GetMaxIndexBufferSize() const override;
  int32_t GetLastRowNumber() const override;
  void ReadBlobStream(int32_t rowVersion, int32_t blockNumber, TCVLMemoryStream& stream,
                      bool decompress) override;
  void WriteBlobStream(int32_t rowVersion, int32_t& blockNumber, TCVLMemoryStream& stream,
                       int32_t blobCompression, int32_t& storedSize) override;
  /// A computed column's expression over its row (EvaluateOver).
  void EvaluateRow(TCVLRowValues& row, TCVLExprToken* tokens, TCVLValue& target) override;

 protected:
  /// Adds a row's key (with its row ID) to an index.
  virtual void InsertNewKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber);
  /// One key per word of the row's text.
  virtual void InsertNewTextKeys(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber);
  /// Only when the key columns really changed: the stored row's key out,
  /// the new one in.
  virtual void UpdateExistingKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber);
  /// Only when the text changed: the words no longer there out, the new
  /// ones in.
  virtual void UpdateExistingTextKeys(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber);
  virtual void DeleteExistingKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber);
  virtual void DeleteExistingTextKeys(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber);
  /// Logs one change of a published table as a record of its
  /// published-update file (nothing for other tables). An update or delete
  /// takes its key from the row as stored, so it is logged before the row
  /// is written.
  virtual void LogRowValues(TCVLTableOperation Operation, TCVLRowValues& RowValues);
  bool GetLoadingUpdates() const override;

 private:
  // At most the four files of a table, kept without allocation (every row
  // write walks them).
  class TTableFileList {
   public:
    void push_back(TCVLTableFileManager* File) noexcept { FFiles[FCount++] = File; }
    TCVLTableFileManager* const* begin() const noexcept { return FFiles; }
    TCVLTableFileManager* const* end() const noexcept { return FFiles + FCount; }
    size_t size() const noexcept { return FCount; }

   private:
    TCVLTableFileManager* FFiles[4] = {};
    size_t FCount = 0;
  };
  // The files the table has, in the order row, index, BLOB, published.
  TTableFileList TableFiles(bool ForceAll = false) const;
  /// The files were checked under the lock that keeps other writers out
  /// now, and it has been held since.
  bool CheckedUnderThisHold() const;
  // The headers of every file were just read under the read lock (taken
  // by this open when TookLock): noted as a check under the hold. Answers
  // whether the lock this open took stays held for the caller.
  bool HeadersReadUnderLock(bool TookLock);
  void CreateFileObjects();
  void FreeFileObjects();
  // The close's keeping of the files, their objects and navigators for the
  // next open (ParkedFiles): false when the table or a file does not allow
  // it; the caller then closes the files as ever.
  bool ParkFiles();
  // Whether the kept cursor may stay with the files a close keeps.
  bool SpareCursorOutlivesClose();
  // Takes the kept files up for this open: false (every file closed and the
  // objects freed) when one of them cannot be.
  bool UnparkFiles();
  // Runs Operation on fresh file objects (the files of a closed table); the
  // open ones are put aside meanwhile and the fresh ones freed whatever
  // happens.
  void RunOnFreshFiles(const std::function<void()>& Operation);
  // The files among the flagged ones that the table has (or, with ForceAll,
  // might have).
  std::vector<TCVLTableFileManager*> FlaggedFiles(bool Rows, bool Indexes, bool Blobs, bool Updates,
                                                  bool ForceAll = false) const;
  // The index file back from its backup copy, the copy deleted and the
  // cache forgotten; the copy's header holds BlockCount index blocks.
  void RestoreIndexBackupCopy(int32_t BlockCount);
  // A navigator for each index from IndexNumber on.
  void RenumberIndexNavigators(int32_t IndexNumber);
  // The navigator and key buffer of the index at IndexNumber released (an
  // altered index gets both anew for its new definition).
  void ReleaseIndexObjects(int32_t IndexNumber);
  void CloseReferenced(int32_t Count);
  void OpenFiles();
  // Refuses the table while a dead statement's file intent names its files.
  void CheckNoUnresolvedSwap();
  TCVLRowsetNavigator& RowNavigator();
  bool OpenPresentFiles(const TTableFileList& Files);
  // OpenFiles under a repair: the row file must open; an index or BLOB file
  // that is missing or cannot be opened is made anew, empty.
  void OpenFilesForRepair(const TTableFileList& Files);
  void CreateFiles(const TTableFileList& Files);
  void DropFilesWithoutHeader(const TTableFileList& Files);
  bool OpensForRepair(TCVLTableFileManager& File);
  void SettleJournal();
  bool InTransaction() const;
  bool InBatchUpdate() const;
  bool ExclusivelyLocked() const;
  // An internal temporary table (a query's result, a cache): its throw-away
  // files are open to its owner alone.
  bool PrivateToOwner() const;
  // Whether AppendPrivateRow may serve this table's batch: private to its
  // owner, and InsertRow's steps past the row, its keys and its counters
  // have nothing to do for it.
  bool PrivateAppendServes() const;
  // The row's lock in the file, tried as LockRow tries it.
  bool TakeRowLock(int32_t RowNumber);
  // Gives back the row's byte in the file, alone or out of a range.
  bool ReleaseRowByte(int32_t RowNumber);
  // Rows locked ahead in one range for the transaction: [First, Last], and
  // those of them written by it, which keep their lock until it ends (kept
  // here without an entry each; the entries are made when asked for). The
  // rows past the end of the row file that an insert may append, or rows
  // that an update is about to write.
  struct TTransactionRowRange {
    int32_t First = 0;
    int32_t Last = 0;
    int32_t Count = 0;
    std::vector<bool> Rows;
  };
  // The range locked ahead that holds the row, null for none.
  TTransactionRowRange* TransactionRowRange(int32_t RowNumber) const noexcept;
  bool InTransactionRowRange(int32_t RowNumber) const noexcept {
    return TransactionRowRange(RowNumber) != nullptr;
  }
  // Whether the row is kept locked for the transaction.
  bool TransactionRowLocked(int32_t RowNumber) const noexcept;
  // Takes the row's entry out of those kept for the transaction; false
  // when it is not kept.
  bool TakeTransactionRowLock(int32_t RowNumber, TCVLRowLock*& Lock);
  // Gives every row written in a range its own entry among those kept for
  // the transaction.
  void AddTransactionRangeRowLocks() const;
  // For a row appended at the end of the row file inside a transaction:
  // locks it with the rows that may follow it in one range; false when the
  // row is not the last one or the range cannot be had.
  bool LockRowsAhead(int32_t RowNumber);
  // Adds a range locked ahead, in order.
  void AddTransactionRowRange(int32_t First, int32_t Last);
  // Marks a row of the range as kept for the transaction.
  static void MarkTransactionRangeRow(TTransactionRowRange& Range, int32_t RowNumber);
  // Releases the ranges locked ahead, keeping the rows still locked
  // through this manager, in one call to the row file together with the
  // rows of Runs (sorted; each row a run of its own).
  bool UnlockTransactionRowRanges(std::vector<std::pair<int32_t, int32_t>>& Runs);
  void SetObjectState(TCVLObjectState State, bool On);
  // Releases every row lock after a rollback; when the rollback failed
  // (Failure), an unlock error is dropped for the rollback's own.
  void ReleaseRowLocksAfterRollback(const std::exception_ptr& Failure);
  // The change of a row write: a reference to the caller's function object,
  // which outlives the write (a std::function would allocate for every row).
  class TRowChange {
   public:
    template <typename TChange>
    TRowChange(const TChange& Change) noexcept  // NOLINT: implicit by design
        : FChange(&Change), FRun([](const void* C) { (*static_cast<const TChange*>(C))(); }) {}
    void operator()() const { FRun(FChange); }

   private:
    const void* FChange;
    void (*FRun)(const void*);
  };
  // Runs a row write: on failure every file's pending writes are dropped
  // (outside a transaction) so nothing half done is written later.
  // KeepRowNumber (null: none) is the row kept locked until the end of the
  // transaction.
  void RunRowWrite(const TRowChange& Change, const int32_t* KeepRowNumber);
  // The pass of Empty; false when cancelled.
  bool CheckRowsAsDeleted();
  // ---- Alteration helpers ----
  using TAlterRowStep = std::function<void(TCVLRowsetRow& Row, int32_t RowNumber)>;
  // The row loop of the alter steps over Rows (a file of this table or of
  // the other one): each live slot (each slot with IncludeDeleted) goes to
  // Step; an error is reported from ReportValues (still bound to the slot)
  // with ErrorTemplate and raised again; with Progress the go-on flag
  // follows the progress answer after each slot.
  bool AlterRowLoop(TCVLRowsetManager& Rows, bool IncludeDeleted, bool Progress,
                    const std::u16string& ErrorTemplate, TCVLRowValues& ReportValues,
                    const TAlterRowStep& Step);
  // ErrorTemplate filled with the row's primary-key values and the error's
  // text, logged.
  void LogRowError(TCVLRowValues& RowValues, const std::u16string& ErrorTemplate, const std::exception& E);
  // The row's values of the first primary-key index as text (its row ID
  // without one).
  std::u16string PrimaryKeyText(TCVLRowValues& RowValues);
  // The alter status of the table with the step text.
  void AlterStep(const std::u16string& Step);
  // Step inside a progress bracket, closed on every path.
  bool InProgress(const std::function<bool()>& Step);
  // The new definition's values from the old row by old position; a value
  // that cannot be assigned raises its error.
  void CopyOldValues(TCVLRowValues& OldValues, TCVLTableManager& NewTableManager, TCVLRowValues& NewValues);
  void CheckAlteredRequiredColumns(TCVLBaseTable& NewTable, TCVLRowValues& RowValues);
  void CheckAlteredNonKeyConstraints(TCVLBaseTable& NewTable, TCVLRowValues& RowValues);
  // The hidden result-set indexes of the definition dropped from the index
  // file and the list; false when a drop was stopped.
  bool DropResultSetIndexes();
  // The index at IndexNumber dropped from the index file and, when that
  // completed, from the list with its navigator and key buffer.
  bool DropAlteredIndex(int32_t IndexNumber);
  // The navigator and key buffer of the index at IndexNumber taken out
  // (those behind it renumbered).
  void RemoveIndexObjects(int32_t IndexNumber);
  // The row file whose rows are indexed in an alteration: this one's when
  // it was rewritten, else Source's.
  TCVLRowsetManager& AlteredRows(TCVLTableManager& Source);
  bool BackupIndexes(TCVLTableManager& NewTableManager);
  bool BuildNormalIndex(TCVLRowsetManager& Rows, TCVLIndex& Index);
  bool BuildConstraintIndex(TCVLConstraint& Constraint, TCVLRowsetManager& Rows);
  void AlterConstraintIndex(TCVLConstraint& Constraint, TCVLIndex& Index);
  // AlterIndex of the index file with the key size of the old index put in
  // place meanwhile, then the index built by Build.
  bool RebuildAlteredIndex(TCVLIndex& Index, int32_t OldKeySize, const std::function<bool()>& Build);
  bool DropKeyConstraints(TCVLTableManager& NewTableManager);
  bool AddKeyConstraints(TCVLTableManager& NewTableManager, TCVLRowsetManager& Rows);
  bool AlterKeyConstraints(TCVLTableManager& NewTableManager, TCVLRowsetManager& Rows);
  void WriteFiles(bool Flush);
  // Files in one journal commit when the table has a journal.
  void WriteFiles(const TTableFileList& Files, bool Flush);
  // The changes the files keep back until they close, in one commit.
  void WriteDeferredFiles();
  void CommitFiles(bool Flush, bool AdjustBuffers);
  // The row locks of the session's transaction given back (after a
  // transaction or batch).
  void ReleaseAllRowLocks();
  void FreeRowLocks();
  // The key of each index of the row, in index order.
  using TKeyOperation = void (TCVLTableManager::*)(int32_t, TCVLRowValues&, int32_t);
  void ApplyKeys(TCVLRowValues& RowValues, int32_t RowNumber, TKeyOperation TextKeys, TKeyOperation Key);
  void InsertKeys(TCVLRowValues& RowValues, int32_t RowNumber);
  void UpdateKeys(TCVLRowValues& RowValues, int32_t RowNumber);
  void DeleteKeys(TCVLRowValues& RowValues, int32_t RowNumber);
  // The deferred index built inside a row change (BuildDeferredIndex
  // brackets it as one); WritePages: its pages may be written as the cache
  // fills (no buffer of the table is in use).
  void BuildDeferredKeys(bool WritePages);
  // The deferred index built before IndexNumber is read.
  void SettleDeferredIndex(int32_t IndexNumber) {
    if (IndexNumber >= 0 && GetDeferredIndexNumber() == IndexNumber) BuildDeferredIndex();
  }
  // The builder of the deferred index made at its second key, with the
  // first key held until then.
  void StartDeferredIndex();
  // The deferral dropped with its keys (an emptying, an abort, the files'
  // end).
  void DropDeferredIndex() noexcept;
  // The index key of the row's values for the index (key buffer), as text.
  std::u16string KeyText(int32_t IndexNumber);
  // The index's key buffer as it is (GetKeyValues without dropping the
  // insert's mark, for readers and the key builders).
  TCVLContainedIndexKeyValues& KeyBuffer(int32_t IndexNumber);
  // KeyValuesNull and AllKeyValuesNull of a key buffer at hand.
  static bool KeyValuesNull(const TCVLContainedIndexKeyValues& Key);
  static bool AllKeyValuesNull(const TCVLContainedIndexKeyValues& Key);
  // The marks of the insert in progress: its key check built the index's
  // key buffer from its row values, and searched the index for it when
  // Searched (see InsertNewKey).
  void MarkCheckedKey(int32_t IndexNumber, const TCVLRowValues& RowValues, bool Searched);
  void DropCheckedKey(int32_t IndexNumber);
  TCVLContainedIndexKeyValues* TakeCheckedKey(int32_t IndexNumber, const TCVLRowValues& RowValues,
                                              bool& Searched);
  // The insert of one row values object: its marks live as long as it.
  class TInsertScope {
   public:
    TInsertScope(TCVLTableManager& Manager, const TCVLRowValues& Values);
    ~TInsertScope();
    TInsertScope(const TInsertScope&) = delete;
    TInsertScope& operator=(const TInsertScope&) = delete;

   private:
    TCVLTableManager& FManager;
    const TCVLRowValues* FOuter;
  };
  int32_t IndexNumberOf(const TCVLIndex* Index) const;
  bool InMaintenance() const;
  void PrepareColumnExpressions(bool Defaults, bool Initialize);
  // Whether a column is assigned under the maintenance rule.
  bool AssignsColumn(const TCVLColumn& Column) const;
  // Evaluates a table expression over the row in a fresh context copied
  // from the manager's (its table, database and row operation).
  void EvaluateOver(TCVLRowValues& RowValues, TCVLExprToken* Tokens, TCVLValue& Target);
  void CheckKeyConstraint(TCVLConstraint& Constraint, TCVLRowValues& RowValues, int32_t RowNumber,
                          TCVLTableOperation Operation);
  void CheckReferringKeys(TCVLConstraint& Constraint, TCVLRowValues& RowValues, int32_t RowNumber,
                          TCVLTableOperation Operation);
  void CheckForeignKey(TCVLConstraint& Constraint, TCVLRowValues& RowValues, TCVLTableOperation Operation,
                       bool ForeignKeysOnly);
  void CheckCheckConstraint(TCVLConstraint& Constraint, TCVLRowValues& RowValues);
  // The row errors with the constraint template and code.
  [[noreturn]] void RaiseConstraint(int32_t Code, TCVLConstraint& Constraint, const std::u16string& Detail);

  TCVLBaseTable* FTable;
  TCVLFileManager* FFileManager;
  std::unique_ptr<TCVLRowsetManager> FRowsetManager;
  std::unique_ptr<TCVLIndexManager> FIndexManager;
  std::unique_ptr<TCVLBlobManager> FBlobManager;
  std::unique_ptr<TCVLPublishedUpdatesManager> FPublishedUpdatesManager;
  std::unique_ptr<TCVLRowsetNavigator> FRowsetNavigator;
  std::vector<std::unique_ptr<TCVLIndexNavigator>> FIndexNavigators;
  // The rooms of full runs a deferred index's build leaves to the next one
  // (the index of a query's result is built anew at each execution); made
  // at the first deferral, freed with the files. Declared before the
  // builder, which gives its rooms back when it goes.
  std::unique_ptr<TCVLRunRooms> FRunRooms;
  // The keys gathered for the deferred index (DeferIndexKeys), the key of
  // a row handed to it (the row's own values) and the bound of their bytes.
  std::unique_ptr<TCVLIndexBulkBuilder> FDeferredIndex;
  std::unique_ptr<TCVLIndexKeyValues> FDeferredKey;
  // The row positions of the deferred index's columns, found when it was
  // deferred (the index does not change inside the batch).
  std::vector<int32_t> FDeferredPositions;
  int64_t FDeferredMaxBytes = kMaxDeferredKeyBytes;
  // A deferral before its builder is made (DeferIndexKeys): the index, the
  // builder's run bytes, and the row whose key is held (0: none yet).
  struct TPendingDeferral {
    int32_t Index = -1;
    int64_t RunBytes = 0;
    int32_t HeldRow = 0;
  };
  TPendingDeferral FPendingDeferral;
  std::unique_ptr<TCVLContainedIndexKeyValues> FHeldKey;
  // The batch update in progress may append rows privately
  // (AppendPrivateRow): set when it begins, cleared when it ends.
  bool FPrivateAppend = false;
  // Joined to the statement savepoint of this thread.
  bool FInStatementSavepoint = false;
  // The row ID of the row AppendPrivateRow is adding keys for (0: none):
  // the keys take it as it was set, not read back from the row's values.
  int32_t FAppendedRowID = 0;
  // The row ID of a row whose keys are added: FAppendedRowID while set.
  int32_t NewRowIDOf(TCVLRowValues& RowValues) const;
  std::unique_ptr<TCVLRowLocks> FRowLocks;
  std::unique_ptr<TCVLRowLocks> FTransactionRowLocks;
  std::unique_ptr<TCVLRowLocks> FConstraintRowLocks;
  // Rows [first, last] locked ahead as one range each until the transaction
  // ends (the rows past the end of the row file that only this transaction
  // can append while it holds the table's transaction lock, and runs of
  // rows that an update is about to write), sorted, none overlapping. An
  // update takes its runs from the highest down: each goes in at the front.
  mutable std::deque<TTransactionRowRange> FTransactionRowRanges;
  // The range TransactionRowRange found last: a walk over the rows of a
  // range asks for it row after row. Null after every change of the list.
  mutable TTransactionRowRange* FRowRangeFound = nullptr;
  std::vector<std::unique_ptr<TCVLContainedIndexKeyValues>> FKeyValues;
  // The row values of the insert in progress, and by index number whether
  // its key check left the key buffer holding their key (1), and searched
  // the index for it (2).
  const TCVLRowValues* FInsertValues = nullptr;
  std::vector<char> FCheckedKeys;
  // The files were checked for changes under a lock that keeps other
  // writers out, and the table's unlock count then.
  bool FCheckedUnderLock = false;
  uint32_t FCheckedUnlockCount = 0;
  uint64_t FOpenHeaderReads = 0;
  // The close kept the files open for the next open (ParkFiles), for the
  // table's structure of FParkedCheckSum.
  bool FFilesParked = false;
  uint32_t FParkedCheckSum = 0;
  // A parked cursor kept for the next open of a cursor (KeepSpareCursor),
  // made for the table's structure of FSpareCheckSum.
  std::unique_ptr<TCVLCursor> FSpareCursor;
  uint32_t FSpareCheckSum = 0;
  bool FHoldOpenReadLock = false;
  bool FOpenReadLockHeld = false;
  std::unique_ptr<TCVLMemoryStream> FBlobCompressionBuffer;
  bool FDefaultsInitialized = false;
  bool FGeneratedInitialized = false;
  bool FConstraintsInitialized = false;
  bool FConstraintTablesSetUp = false;
  bool FIndexBuildDeletedRows = false;
  bool FConstraintsDeletedRows = false;
  // The problems of the current or last verification (GetVerifyFindings).
  std::vector<std::u16string> FVerifyFindings;
  int64_t FVerifyFindingsLeftOut = 0;
  // A repair's open made the index or BLOB file anew: it was missing or
  // could not be read (OpenFilesForRepair); the verify reports it.
  bool FIndexFileRemade = false;
  // The index statement under way keeps the index file's changes in its
  // cache for the table's one journal commit (HoldIndexChanges): until that
  // commit the file on disk is as the statement found it.
  bool FIndexChangesHeld = false;
  bool FBlobFileRemade = false;

  // Verify and optimize: the state of one verification, its row pass and
  // its repairs.
  struct TVerifyRun;
  /// Logs one problem of the verification (Object: a column or an index,
  /// or null for the table).
  void LogVerifyMessage(const std::u16string& Message, const TCVLConfigObject* Object, bool Fixed);
  void ReportVerifyError(TVerifyRun& Run, const std::u16string& Message, const TCVLConfigObject* Object);
  bool VerifyRows(TVerifyRun& Run);
  void VerifyRow(TVerifyRun& Run, TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values);
  void VerifyStringLengths(TVerifyRun& Run, TCVLRowsetRowValues& Values);
  void VerifyBlobReference(TVerifyRun& Run, TCVLRowsetRow& Slot, TCVLRowValue& Value);
  bool VerifyRowConstraints(TVerifyRun& Run, TCVLRowsetRow& Slot, TCVLRowsetRowValues& Values);
  void VerifyRowKeys(TVerifyRun& Run, TCVLRowsetRowValues& Values);
  // Reports the files that a repair's open made anew, and marks every
  // index for rebuild when the index file was one of them.
  void ReportRemadeFiles(bool& FoundErrors);
  // Each index but a text index holds one entry per live row: more entries
  // in its tree than the row file's check counted live rows (an entry on a
  // deleted slot) mark the index for rebuild.
  void VerifyIndexKeyCounts(bool& FoundErrors, bool RepairErrors);
  // The row named by its primary-key values (its row ID without one).
  std::u16string RowKeyText(TCVLRowValues& RowValues);
  bool RepairIndexes(bool& FoundErrors);
  bool RebuildMarkedIndexes();
  void MarkIndexesForRebuild();
  bool IndexesMarkedForRebuild();
  // In a repair: the index file keeps the Writing flag on disk while any
  // index is marked for rebuilding (TCVLTableFileManager::BeginWritingMark).
  void MarkIndexFileForRebuild();
  // The index that orders an optimization, refused when it cannot.
  int32_t OptimizeIndexNumber(const TCVLIndex* IndexToUse);
  void CopyRowsInIndexOrder(TCVLTableManager& NewTableManager, int32_t IndexNumber, bool& GoOn);

  // Published updates: the record being logged, the record being read or
  // loaded and its compressed form, the primary-key index searched while
  // loading, the key row and the row a record is applied to.
  [[noreturn]] void RaiseUpdatesError(int32_t Code, const std::u16string& Detail) const;
  std::u16string TableDetail(const char16_t* Format) const;
  // The engine whose time stamps the table's records carry; none without one.
  TCVLEngineManager* TimeStampSource();
  int64_t NextTimeStamp();
  // The stream, made on first use in the session's character set.
  TCVLMemoryStream& RecordStream(std::unique_ptr<TCVLMemoryStream>& Stream);
  // Runs Operation with fresh file objects of the closed table, its files
  // created or opened; the files are closed whatever happens.
  void RunOnOpenedFreshFiles(const std::function<void()>& Operation);
  void RunLoadStep(const std::function<void()>& Step);
  void WriteKeyEntries(TCVLMemoryStream& Stream, TCVLRowValues& StoredRow);
  void WriteColumnEntries(TCVLMemoryStream& Stream, TCVLRowValues& RowValues);
  bool ReadNextRecord(int32_t& BlockNumber);
  void LoadPublishedUpdatesStream(TCVLLoadUpdatesOptions LoadOptions);
  void PrepareLoad();
  void ApplyInsert(TCVLLoadUpdatesOptions LoadOptions, int32_t ListPosition);
  void ApplyUpdate(TCVLLoadUpdatesOptions LoadOptions, int32_t ListPosition, int32_t ColumnsPosition);
  void ApplyDelete();
  // Loads the entry list at Position of the record into the new row.
  void LoadNewRowValues(int32_t Position);
  // Walks the entry list at the record's position: an entry of a column
  // the table lacks is skipped, one of another data type fails, and
  // ReadValue reads the value of each other one.
  void ReadEntries(const std::function<void(TCVLColumn&, TCVLMemoryStream&)>& ReadValue);
  void LoadColumnValues(TCVLRowValues& Target);
  bool FindPublishedUpdatesRow(TCVLRowValues& KeyRow);
  std::u16string KeyText(TCVLRowValues& KeyRow) const;
  // The entry list at the record's position as lines of text.
  std::u16string EntriesText();
  std::unique_ptr<TCVLMemoryStream> FLoggedRowStream;
  std::unique_ptr<TCVLMemoryStream> FPublishedUpdatesStream;
  std::unique_ptr<TCVLMemoryStream> FPublishedUpdatesCompressStream;
  int32_t FPublishedUpdatesIndexNumber = -1;
  std::unique_ptr<TCVLRowsetRow> FPublishedUpdatesRow;
  std::unique_ptr<TCVLRowsetRowValues> FPublishedUpdatesRowValues;
  std::unique_ptr<TCVLRowsetRow> FPublishedUpdatesNewRow;
  std::unique_ptr<TCVLRowsetRowValues> FPublishedUpdatesNewRowValues;
};

/// The undo point of one SQL statement inside a transaction: each table the
/// statement writes joins it at its first row write (its files marked as
/// they stood); when the statement fails, Rollback puts every joined table
/// back, so the transaction goes on without any of the statement's changes.
/// A statement run by another (a trigger's, a routine's) joins the outer
/// statement's savepoint: the outermost one on the thread is the one in
/// force. The end of the scope forgets the marks.
class TCVLStatementSavepoint {
 public:
  TCVLStatementSavepoint();
  ~TCVLStatementSavepoint();
  TCVLStatementSavepoint(const TCVLStatementSavepoint&) = delete;
  TCVLStatementSavepoint& operator=(const TCVLStatementSavepoint&) = delete;

  /// Puts back every table joined; the first failure goes on once all were
  /// tried. Nothing for a scope inside another.
  void Rollback();
  /// The manager joins the savepoint in force on this thread, if any.
  static void Join(TCVLTableManager& Manager);
  /// A manager that goes away leaves it.
  static void Leave(TCVLTableManager& Manager) noexcept;

 private:
  bool FInForce = false;
  std::vector<TCVLTableManager*> FTables;
};

}  // namespace cvl
