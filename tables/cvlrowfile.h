// The row file: a table's rows in fixed-size slots, one slot per buffer of
// the table file (cvltablefile.h). The manager adds the row file's header
// (row count, last row ID and version, the identity high-water marks), the
// list of free slots and the row locks; a slot object is one row; slot
// values read and write the row buffer inside the slot; the navigator walks
// the slots in physical order and inserts, updates and deletes rows for the
// table manager.
//
// A row's number is its slot; its row ID is the hidden first column. Row IDs
// and identity values never wrap onto live rows: at the top of the range the
// table is full (407).
//
// Format: docs/formats/table-files.md.
//
// Thread-safety: none; the row file belongs to one table manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "storage/cvlnavigate.h"
#include "storage/cvlrow.h"
#include "tables/cvltablefile.h"

namespace cvl {

class TCVLExprToken;
class TCVLRowsetManager;
class TCVLValues;

/// What the slot values need of the table manager: BLOB chains and the
/// evaluator.
class TCVLRowsetRowOwner {
 public:
  virtual ~TCVLRowsetRowOwner() = default;
  virtual void ReadBlobStream(int32_t rowVersion, int32_t blockNumber, TCVLMemoryStream& stream,
                              bool decompress) = 0;
  virtual void WriteBlobStream(int32_t rowVersion, int32_t& blockNumber, TCVLMemoryStream& stream,
                               int32_t blobCompression, int32_t& storedSize) = 0;
  /// Evaluates tokens with row as the current row (in a context of its own)
  /// into target.
  virtual void EvaluateRow(TCVLRowValues& row, TCVLExprToken* tokens, TCVLValue& target) = 0;
};

/// One slot of the row file.
class TCVLRowsetRow final : public TCVLTableFileBuffer {
 public:
  /// The statuses of a slot. A stored slot is active or deleted; a reused
  /// slot holds kReused only in the cache, between taking it from the free
  /// list and the end of the insert.
  static constexpr uint8_t kActive = 0;
  static constexpr uint8_t kDeleted = 1;
  static constexpr uint8_t kReused = 4;
  /// The row ID: the value of the first column, behind its has-value byte.
  static constexpr int32_t kRowIDOffset = 18;

  /// A slot of the owner's size, zeroed; its bytes follow the object in the
  /// same allocation (a slot never changes its size), taken from pool when
  /// given (its blocks large enough: AllocationSize) or else the heap.
  static std::unique_ptr<TCVLRowsetRow> Create(TCVLRowsetManager* owner,
                                               tables_detail::TCVLSlotPool* pool = nullptr);
  /// The bytes of the allocation of a slot of size bytes.
  static size_t AllocationSize(int32_t size) noexcept;
  /// Gives the allocation back to where it came from (the pool the object
  /// names, or the heap).
  static void operator delete(TCVLRowsetRow* row, std::destroying_delete_t) noexcept;

  TCVLRowsetManager* GetRowsetManager() const noexcept;
  uint8_t GetStatus() const noexcept { return FStatus; }
  void SetStatus(uint8_t value) noexcept;
  int32_t GetVersion() const noexcept { return FVersion; }
  void SetVersion(int32_t value) noexcept;
  int32_t GetUpdateCounter() const noexcept { return FUpdateCounter; }
  void SetUpdateCounter(int32_t value) noexcept;
  int32_t GetInternalCounter() const noexcept { return FInternalCounter; }
  void SetInternalCounter(int32_t value) noexcept;
  void IncVersion() noexcept;
  /// Wraps from 2,147,483,647 to 1.
  void IncUpdateCounter() noexcept;
  int32_t GetRowID() const;
  void SetRowID(int32_t value);

  int32_t GetHeaderSize() const override;
  void Save() override;
  void Load() override;
  void Initialize() override;
  void Assign(const TCVLTableFileBuffer& source) override;
  /// Assign from a slot known to be a row's (no type check: a navigator
  /// takes one in on every move).
  void AssignRow(const TCVLRowsetRow& source);
  /// Makes a slot fresh from GetAppendBuffer an active row of version and
  /// the value bytes of source (a row stream; the slot's bytes past them
  /// zeroed, its header bytes too), as a zeroed slot with those fields set
  /// and the bytes copied into it would be.
  void FillAppended(int32_t version, const TCVLMemoryStream& source) noexcept;
  bool Compare(const TCVLTableFileBuffer& other) const override;

 private:
  TCVLRowsetRow(TCVLRowsetManager* owner, int32_t size, tables_detail::TCVLSlotPool* pool);
  // pool: null for the heap.
  static void* operator new(size_t objectSize, int32_t size, tables_detail::TCVLSlotPool* pool);
  // Frees the allocation of a constructor that failed.
  static void operator delete(void* memory, int32_t size, tables_detail::TCVLSlotPool* pool) noexcept;

  // A cache holds one of these per row: the owner is the buffer's file
  // manager (not stored twice), and the allocation's origin is kept here
  // rather than in a prefix before the object.
  tables_detail::TCVLSlotPool* FPool;
  int32_t FVersion = 0;
  int32_t FUpdateCounter = 0;
  int32_t FInternalCounter = 0;
  uint8_t FStatus = 0;
};

/// Row values that live inside a slot.
class TCVLRowsetRowValues : public TCVLRowValues {
 public:
  TCVLRowsetRowValues(int32_t characterSet, TCVLColumns& columns, TCVLRowsetRowOwner* owner);

  TCVLRowsetRow* GetRow() const noexcept { return FRow; }
  /// Points the values at the slot's stream (null: none).
  void SetRow(TCVLRowsetRow* value);

  void ReadBlobStream(int32_t BlockNumber, TCVLMemoryStream& Stream, bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& Stream,
                       int32_t BlobCompression, int32_t& StoredSize) override;
  void Evaluate(TCVLExprToken* Tokens, TCVLValue& Target) override;

 private:
  TCVLRowsetRowOwner* FOwner;
  TCVLRowsetRow* FRow = nullptr;
};

/// The row file of a table.
class TCVLRowsetManager : public TCVLTableFileOf<TCVLRowsetRow> {
 public:
  /// The header fields after the common header: row count, last row ID,
  /// last version, status, updated.
  static constexpr int32_t kFixedHeaderSize = 75;
  static constexpr int32_t kMinBuffers = 64;
  static constexpr int32_t kReadAheadRows = 64;

  explicit TCVLRowsetManager(TCVLTableFileOwner* owner);

  int32_t GetRowCount() const noexcept { return FRowCount; }
  void SetRowCount(int32_t value);
  void IncRowCount();
  void DecRowCount();
  /// The next row ID (the stored one raised by 1); 407 at the top.
  int32_t GetLastRowID();
  int32_t GetLastRowIDValue() const noexcept { return FLastRowID; }
  void SetLastRowID(int32_t value);
  /// The next version (the stored one raised by 1, wrapping to 1).
  int32_t GetLastVersion();
  int32_t GetLastVersionValue() const noexcept { return FLastVersion; }
  void SetLastVersion(int32_t value);
  uint8_t GetStatus() const noexcept { return FStatus; }
  void SetStatus(uint8_t value);
  /// The time stamp of the header last read or written (0 for a file
  /// initialized since, until its header is written).
  int64_t GetUpdated() const noexcept { return FUpdated; }
  /// The next identity value of a column (raised by its increment); 407
  /// when it would leave the 32-bit range.
  int32_t GetLastValue(int32_t index);
  int32_t GetLastValueOf(int32_t index) const;
  void SetLastValue(int32_t index, int32_t value);
  /// Raises each identity column's mark to the row's value when larger.
  void SetLastValues(const TCVLValues& values);

  // ---- Slots -----------------------------------------------------------------

  /// A free-standing slot, not in the cache.
  virtual std::unique_ptr<TCVLRowsetRow> CreateNewRow();
  virtual TCVLRowsetRow* GetRow(int32_t rowNumber, bool readAhead, int32_t direction, int32_t readAheadRows);
  virtual TCVLRowsetRow* GetRow(int32_t rowNumber, bool readAhead, int32_t direction, int32_t readAheadRows,
                                bool& foundChanges);
  /// The head of the free list (or a new slot at the end), initialised.
  virtual TCVLRowsetRow* GetNextFreeRow();
  virtual void SetNextFreeRow(TCVLRowsetRow* freeRow);
  virtual void PutRow(TCVLRowsetRow* row);
  /// Whether slots of a status that a stored slot cannot hold are read as
  /// they are (a verification, which reports them) rather than refused
  /// with 601. Ending it drops such slots from the cache again.
  bool GetVerifying() const noexcept { return FVerifying; }
  void SetVerifying(bool value);
  /// A slot of another status than active or deleted was read from the
  /// file: raises 601 unless verifying.
  void StoredStatusRead(const TCVLRowsetRow& row);
  /// The live rows that the last VerifyBuffers counted (a slot of another
  /// status than active or deleted counts when no free list holds it, as a
  /// repair makes it active); -1 when it did not run to its end.
  int32_t GetVerifiedRowCount() const noexcept { return FVerifiedRowCount; }
  /// False below 1; otherwise whether the byte-range lock was taken.
  bool LockRow(int32_t rowNumber);
  bool UnlockRow(int32_t rowNumber);
  /// The locks of the rows [firstRow, lastRow] in one range: false below 1,
  /// when a row of it is held, or when the file gives this process
  /// exclusive access (its row locks are kept one by one).
  bool LockRows(int32_t firstRow, int32_t lastRow);
  /// Releases the rows [firstRow, lastRow] of a range taken by LockRows;
  /// the rest of that range stays locked. False below 1 and under exclusive
  /// access, which takes no ranges.
  bool UnlockRows(int32_t firstRow, int32_t lastRow);
  /// UnlockRows for each run [first, last] (sorted, none overlapping
  /// another), the system told in as few calls as the file can; false
  /// when any run was refused, the others released all the same.
  bool UnlockRowRuns(const std::vector<std::pair<int32_t, int32_t>>& runs);
  /// The byte that locks a row (under a manager that shares its files); −1
  /// for a row below 1 or one whose byte would lie past the largest offset.
  int64_t RowLockOffset(int32_t rowNumber) const;

  // ---- Overrides ---------------------------------------------------------------

  std::u16string GetFileExtension() override;
  void CheckMaxBuffers() override;
  int32_t GetAvailableHeaderSize() override;
  int32_t GetActualHeaderSize() override;
  void Initialize() override;
  void ReadHeader() override;
  /// The common counts, and a row count above the slots (or below 0).
  void CheckHeaderCounts(int64_t heldBuffers) override;
  void WriteHeader(bool incrementCounter) override;
  void CopyHeader(TCVLTableFileManager& source) override;
  std::u16string GetBufferName() override;
  std::unique_ptr<TCVLTableFileBuffer> CreateBuffer() override;
  int32_t CalculateMaxBufferCount() override;
  int32_t CalculateMaxReadAheadBufferCount() override;
  int32_t GetBufferSize() override;
  int32_t GetBufferStreamSize() override;
  bool VerifyBuffers(bool& foundErrors, bool repairErrors) override;
  void Empty() override;

 private:
  struct TVerifyState;
  int32_t ColumnCount() const;
  TCVLColumns& Columns() const;
  bool IsIdentity(int32_t index) const;
  // The identity value stored in a slot, or false when null.
  bool SlotIdentity(const TCVLRowsetRow& row, int32_t index, int32_t& value) const;
  void VerifyFreeList(TVerifyState& state, bool& foundErrors, bool repairErrors);
  void VerifySlot(TCVLRowsetRow& row, TVerifyState& state, bool& foundErrors, bool repairErrors);
  void VerifyTotals(const TVerifyState& state, bool& foundErrors, bool repairErrors);
  void Report(std::u16string_view format, std::initializer_list<std::u16string_view> args, bool& foundErrors,
              bool repairErrors);

  int32_t FRowCount = 0;
  int32_t FLastRowID = 0;
  int32_t FLastVersion = 0;
  uint8_t FStatus = 0;
  int64_t FUpdated = 0;
  std::vector<int32_t> FLastValues;
  bool FVerifying = false;
  // A slot of another status was read while verifying (SetVerifying).
  bool FDamagedSlotsCached = false;
  int32_t FVerifiedRowCount = -1;
};

/// Walks the slots of a row file in physical order and writes rows.
class TCVLRowsetNavigator : public TCVLNavigator {
 public:
  TCVLRowsetNavigator(TCVLRowsetManager* owner, TCVLRowsetRowOwner* rowOwner);
  ~TCVLRowsetNavigator() override;

  TCVLRowsetManager* GetRowsetManager() const noexcept { return FRowsetManager; }
  /// The copy of the current slot and its values.
  TCVLRowsetRow& GetRow() const noexcept { return *FRow; }
  TCVLRowsetRowValues& GetRowValues() const noexcept { return *FRowValues; }

  int32_t GetRowCount() override;
  void ClearActiveRow() override;
  int32_t GetRowNumber() override;
  int32_t Search(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                 bool& FoundChanges) override;
  bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) override;
  void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  /// Writes new values into a free slot; reports its number and update
  /// counter.
  virtual void Insert(int32_t NewVersion, TCVLRowValues& NewValues, int32_t& NewNumber,
                      int32_t& NewUpdateCounter);
  /// Insert for a writer that owns the table alone, when the row goes into
  /// a new slot at the end and is its values' bytes alone (no free slot,
  /// no BLOBs, the values over the file's own columns, no identity
  /// column): the slot stores what Insert would store, filled once, and
  /// the header's row count, last row ID and version move as Insert moves
  /// them. False, with nothing done, when Insert is needed.
  bool Append(int32_t NewVersion, int32_t NewRowID, const TCVLRowValues& NewValues, int32_t& NewNumber);
  virtual void Update(TCVLRowValues& ExistingValues, int32_t ExistingNumber, int32_t& ExistingUpdateCounter);
  virtual void Delete(TCVLRowValues& ExistingValues, int32_t ExistingNumber, int32_t& ExistingUpdateCounter);

  /// The row a forward walk visits after Number, 0 when it does not know
  /// (every row, or none). A walk over chosen rows (a filter's) names them:
  /// a row read from the file is then read with the next ones it visits
  /// that lie close after it, in one read, and the rows it passes over are
  /// not loaded.
  virtual int32_t NextWanted(int32_t Number);

 protected:
  /// The rows' read in one span ends where two rows to visit lie more than
  /// kGatherGapBytes apart (reading the gap would cost more than a read of
  /// its own) or the span would pass kGatherSpanBytes.
  static constexpr int32_t kGatherGapBytes = 16 * 1024;
  static constexpr int32_t kGatherSpanBytes = 256 * 1024;

 private:
  // Makes a slot the current row (null: none).
  void SetRow(TCVLRowsetRow* row);
  // Reads a slot, makes it current, puts it back; false when changes were
  // found.
  bool Fetch(int32_t number, int32_t direction, int32_t readAhead, bool& FoundChanges);
  // The read-ahead count of a row about to be fetched: 1 for a cached row.
  int32_t ReadAheadFor(int32_t number, int32_t direction);
  // Writes new values into a slot through the slot's values: a reused
  // slot's BLOB chains, the new values' BLOBs.
  void WriteValues(TCVLRowsetRow& row, int32_t NewVersion, TCVLRowValues& NewValues, bool blobs);
  // The fast form of WriteValues for a fresh slot and values without BLOBs:
  // their bytes copied straight into the slot.
  static void CopyValueBytes(const TCVLRowValues& NewValues, TCVLRowsetRow& row);
  // An empty file: no row, both flags set; true then.
  bool ClearWhenEmpty();
  // Next (forward) or Prior.
  bool Step(bool Forward, bool& FoundChanges);
  // Makes the slot and values of searches and writes at their first use.
  void MakeUpdateRow();
  // The slot of number, read with the rows NextWanted names after it when
  // it is not cached (forward walks; null when changes were found).
  TCVLRowsetRow* GetGathered(int32_t number, bool& FoundChanges);

  TCVLRowsetManager* FRowsetManager;
  TCVLRowsetRowOwner* FRowOwner;
  std::unique_ptr<TCVLRowsetRow> FRow;
  // The file's drop stamp when FRow was copied.
  uint32_t FRowDropStamp = 0;
  std::unique_ptr<TCVLRowsetRowValues> FRowValues;
  std::unique_ptr<TCVLRowsetRow> FUpdateRow;
  std::unique_ptr<TCVLRowsetRowValues> FUpdateRowValues;
  // The rows of the current gathered read.
  std::vector<int32_t> FGather;
};

inline TCVLRowsetManager* TCVLRowsetRow::GetRowsetManager() const noexcept {
  return static_cast<TCVLRowsetManager*>(GetTableFileManager());
}

}  // namespace cvl
