// Table files: the one layout, common header, buffer cache and write
// protocol of a table's row, index, BLOB and published-update files.
//
// A table file is a header area followed by numbered buffers of one size
// (docs/formats/table-files.md). TCVLTableFileManager keeps the file's
// header in memory, caches its buffers (TCVLTableFileBuffer descendants) in
// a most-recently-used chain indexed by number, queues modified buffers and
// writes them back in runs of consecutive numbers. Every write bumps the
// header's update counter, which is how other processes notice a change:
// a cache miss re-reads the header and drops the cache when the counter
// moved.
//
// A table with a redo journal (cvlredojournal.h) commits its writes through
// it: the images go to the journal first, then to the files, so a crash
// between two writes of one commit is replayed at the next open. Files
// written without a journal keep the Writing flag bracket: a crash inside a
// write leaves the flag set and the file refuses to open until a repair.
//
// The owning table manager is reached through TCVLTableFileOwner.
//
// Thread-safety: none; a file manager belongs to one table manager of one
// session.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/cvlprivileges.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlcommon.h"
#include "foundation/cvldigest.h"
#include "foundation/cvlstream.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlobjectlock.h"
#include "tables/cvlredojournal.h"
#include "tables/internal/cvlbufferindex.h"

namespace cvl {

class TCVLColumns;
class TCVLCompressionManager;
class TCVLFileManager;
class TCVLFileStream;
class TCVLSpillFileManager;
class TCVLTableFileManager;
namespace tables_detail {
class TCVLSlotPool;
}

/// When a table file writes its modified buffers.
enum class TCVLWriteBehavior : int32_t { wbNormal = 0, wbWhenFull = 1, wbNever = 2 };

/// What a table file needs of the table manager that owns it: the table's
/// definition and state, the session's services and the table's redo
/// journal.
class TCVLTableFileOwner {
 public:
  virtual ~TCVLTableFileOwner() = default;

  /// The table's name and type name, for messages.
  virtual std::u16string GetTableName() const = 0;
  virtual std::u16string GetTableTypeName() const = 0;
  /// The base of the file names (the table's internal name).
  virtual std::u16string GetInternalName() const = 0;
  /// The folder of the table's files, ending in "/".
  virtual std::u16string GetTablePath() const = 0;

  /// The structure checksum of the table in the catalog.
  virtual uint32_t GetTableCheckSum() const = 0;
  virtual bool GetTableEncrypted() const = 0;
  virtual bool GetTableSystemObject() const = 0;
  virtual bool GetTableTemporary() const = 0;
  virtual bool GetTableTemporaryForSession() const = 0;
  /// Whether the table is a copy that a statement builds beside a table's
  /// files (to swap in later) with FlushWrites on: its writes are forced
  /// once, when a file closes, instead of at every write (the statement's
  /// decision comes after that close). False here.
  virtual bool GetTableForcedAtClose() const { return false; }
  virtual bool GetSuppressCreateWarning() const = 0;
  virtual bool GetTableReadOnly() const = 0;
  virtual void SetTableReadOnly(bool value) = 0;
  /// Why a file of the table made it read-only (a file that could not be
  /// opened for writing), for the errors of a change; nothing here.
  virtual void SetTableReadOnlyReason(const std::u16string& /*reason*/) {}
  virtual TCVLObjectLockStates GetTableLockState() const = 0;
  virtual TCVLObjectStates GetTableObjectState() const = 0;
  /// The table's columns (the row file's slot layout and identity columns).
  virtual TCVLColumns& GetTableColumns() const = 0;
  /// The cache limit of the row file in bytes.
  virtual int64_t GetMaxRowBufferSize() const = 0;
  /// The BLOB file's block size and cache limit in bytes.
  virtual int32_t GetBlobBlockSize() const = 0;
  virtual int64_t GetMaxBlobBufferSize() const = 0;
  /// The published-update file's block size and cache limit in bytes.
  virtual int32_t GetPublishBlockSize() const = 0;
  virtual int64_t GetMaxPublishBufferSize() const = 0;
  /// Raises 1007 "The row has been deleted since last cached for the %s
  /// %s": a BLOB chain that is gone or belongs to another row.
  [[noreturn]] virtual void RowDeletedError() = 0;
  /// A BLOB chain whose first block names another version than the row
  /// that refers to it (rowVersion): the row was deleted or replaced since it
  /// was read (RowDeletedError, here), or, when the table still holds a live
  /// row of that version, a version was damaged (601).
  [[noreturn]] virtual void BlobVersionError(int32_t rowVersion);
  /// Raises the engine's time-stamp source to at least value (a logged
  /// change read from a published-update file).
  virtual void SetTimeStamp(int64_t value) = 0;

  virtual TCVLFileManager& GetTableFileManager() const = 0;
  virtual const TCVLEngineManagerSettings& GetTableSettings() const = 0;
  virtual TCVLCompressionManager& GetTableCompressionManager() const = 0;
  /// The journal that commits this table's writes; null: none.
  virtual TCVLRedoJournal* GetRedoJournal() const = 0;
  /// At a cache miss: re-reads the headers of the table's files; true when
  /// another process changed the table.
  virtual bool CheckForChanges() = 0;

  virtual void LogEvent(TCVLLogCategory category, int32_t functionCode, int32_t errorCode,
                        const std::u16string& text) = 0;
  virtual void LogMessage(const std::u16string& text) = 0;
  /// A problem a verification found: logged (the table manager also keeps
  /// it for whoever asked for the verification).
  virtual void VerifyMessage(const std::u16string& text) { LogMessage(text); }
  virtual void StatusMessage(const std::u16string& text) = 0;
  virtual void StartProgress() = 0;
  /// Reports a percentage; false when the work is to stop.
  virtual bool CheckProgressInterval(int32_t percent) = 0;
  virtual void EndProgress() = 0;
};

/// One cached buffer of a table file.
class TCVLTableFileBuffer : public TCVLBaseObject {
 public:
  explicit TCVLTableFileBuffer(TCVLTableFileManager* owner);
  ~TCVLTableFileBuffer() override;

  TCVLTableFileManager* GetTableFileManager() const noexcept { return FTableFileManager; }
  TCVLMemoryStream& GetBufferStream() const noexcept { return FBufferStream; }
  bool GetModified() const noexcept { return FModified; }
  /// Marking the buffer modified moves its file's change stamp on.
  void SetModified(bool value) noexcept;
  int32_t GetUseCount() const noexcept { return FUseCount; }
  bool GetWriteFlag() const noexcept { return FWriteFlag; }
  bool GetReadFlag() const noexcept { return FReadFlag; }
  int32_t GetNumber() const noexcept { return FNumber; }
  void SetNumber(int32_t value) noexcept { FNumber = value; }
  int32_t GetNextNumber() const noexcept { return FNextNumber; }
  /// Marks the buffer modified only when the value changes.
  void SetNextNumber(int32_t value) noexcept;

  // ---- Virtual operations ------------------------------------------------------

  /// The bytes of the stored fields before the data: 4.
  virtual int32_t GetHeaderSize() const;
  /// Reads the stored fields from the buffer stream.
  virtual void ReadBufferStream();
  /// Writes the stored fields into the buffer stream.
  virtual void WriteBufferStream();
  /// Copies the stored fields and the stream of source.
  virtual void Assign(const TCVLTableFileBuffer& source);
  virtual bool Compare(const TCVLTableFileBuffer& other) const;
  /// Takes the buffer's stored form from stream (its whole size) unless the
  /// ReadFlag says the cache holds newer bytes.
  virtual void Read(TCVLMemoryStream& stream);
  /// Puts the stored form into stream at its position; the buffer is no
  /// longer queued or modified.
  virtual void Write(TCVLMemoryStream& stream);
  /// The fields into the stream.
  virtual void Save();
  /// The stream into the fields.
  virtual void Load();
  /// A clean, empty buffer.
  virtual void Initialize();

 protected:
  /// Initialize's fields of a clean buffer, the stream's bytes left as they
  /// are (for a writer that sets them all itself).
  void ResetFields();
  /// A buffer whose stream is sized and coded without asking the owner,
  /// which may be null (a free-standing copy).
  TCVLTableFileBuffer(TCVLTableFileManager* owner, int32_t characterSet, int32_t streamSize);
  /// Assign that copies only the first Count bytes of the stream (at most
  /// its size); the bytes after them keep what they held.
  void AssignPrefix(const TCVLTableFileBuffer& source, int64_t count);

 private:
  friend class TCVLTableFileManager;
  // Parses the stream into the fields when not done since it was read.
  void CheckLoad();

  TCVLTableFileManager* FTableFileManager;
  // Held in the buffer: one allocation less for each of the many buffers.
  mutable TCVLMemoryStream FBufferStream;
  bool FModified = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FLoadFlag = false;
  int32_t FUseCount = 0;
  // The manager's held epoch when the buffer went into a journal run that
  // the file does not hold yet: while the run is held, the buffer stays
  // cached as it is (TCVLTableFileManager::Held).
  uint32_t FHeldIn = 0;
  // The manager's move count when the buffer last went to the front of the
  // use order (TCVLTableFileManager::Promote).
  uint32_t FPromotedAt = 0;
  // Read ahead by a walk into a full cache (TCVLTableFileManager::PutBuffer),
  // and how often it was got since.
  bool FScanRead = false;
  uint8_t FScanGets = 0;
  int32_t FNumber = 0;
  int32_t FNextNumber = 0;
  TCVLTableFileBuffer* FNextBuffer = nullptr;
  TCVLTableFileBuffer* FPrevBuffer = nullptr;
};

/// One physical table file.
class TCVLTableFileManager : public TCVLBaseObject, public TCVLRedoJournalClient {
 public:
  static constexpr int32_t kCommonHeaderSize = 54;
  /// The update counter in the header: after the checksum, the signature
  /// digest, the character set, the encryption flag and the password
  /// digest; the next free number and the next number follow it, then the
  /// byte of the Writing flag.
  static constexpr int32_t kUpdateCounterOffset = 41;
  static constexpr int32_t kWritingOffset = kUpdateCounterOffset + 12;
  /// The most bytes of one backup piece.
  static constexpr int32_t kBackupPieceSize = 65536;
  /// A run of buffers grows while its bytes so far are at most this.
  static constexpr int32_t kMaxWriteRunBytes = 262144;

  explicit TCVLTableFileManager(TCVLTableFileOwner* owner);
  /// Closes the file (without writing) and frees the buffers.
  ~TCVLTableFileManager() override;

  TCVLTableFileOwner* GetTableManager() const noexcept { return FTableManager; }
  const std::u16string& GetFileName() const noexcept { return FFileName; }
  TCVLFileStream* GetFileStream() const noexcept { return FFileStream.get(); }
  /// The folder of the file with its trailing separator, found at the
  /// object's first need of it: the folder of a table does not move while
  /// its database is open, and the table manager frees its file objects at
  /// the latest when the database closes.
  const std::u16string& GetPath() const;
  std::u16string GetFullFileName() const;
  std::u16string GetFullBackupCopyFileName() const;
  bool FileExists();
  const std::u16string& GetFileExtension() const noexcept { return FFileExtension; }
  /// Applies only while the file is closed; replaces the old extension.
  void SetFileExtension(std::u16string_view value);

  // ---- Header --------------------------------------------------------------

  uint32_t GetCheckSum() const noexcept { return FCheckSum; }
  const TCVLDigest& GetSignatureDigest() const noexcept { return FSignatureDigest; }
  int32_t GetCharacterSet() const noexcept { return FCharacterSet; }
  bool GetEncrypted() const noexcept { return FEncrypted; }
  const TCVLDigest& GetPasswordDigest() const noexcept { return FPasswordDigest; }
  int32_t GetUpdateCounter() const noexcept { return FUpdateCounter; }
  /// The update counter as copies of the file's contents are told by it
  /// (the table's, which caches of rows and results keep): the header's,
  /// moved past every value it had before each drop of unwritten changes
  /// (a rollback, a cancelled write, a dropped journal commit). The header
  /// goes back to its value before the changes, and the next commit of any
  /// session counts on from there: without the move, that commit's counter
  /// would be the one a copy of a dropped change was kept under.
  int32_t GetChangeCounter() const noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(FUpdateCounter) + FDroppedCounts);
  }
  /// Moves on at each drop of unwritten changes: a copy of a row made
  /// before may hold a change that no longer is, under the number, version
  /// and update counter that a later commit gives the row again.
  uint32_t GetDropStamp() const noexcept { return FDropStamp; }
  bool GetWriting() const noexcept { return FWriting; }
  /// Keeps the Writing flag set in every header this file writes until
  /// EndWritingMark, for work of many writes past the journal (a repair's
  /// index rebuild) whose file is not whole before its last write: a crash
  /// meanwhile leaves the flag, and the table refuses to open until a
  /// repair. An open file writes its header with the flag at once, forced
  /// to disk; a closed one takes it with its next write (a file created).
  void BeginWritingMark();
  /// Writes what waits with the flag still set, then the header without
  /// it, each forced to disk.
  void EndWritingMark();
  bool GetWritingMarked() const noexcept { return FWritingMarked; }
  /// Keeps the file's changes in its cache (which grows), Write doing
  /// nothing and a full cache writing nothing, until ReleaseWrites: a
  /// statement's changes then reach the file in the table's one write, one
  /// journal commit with its other files. The close drops what is held.
  void HoldWrites();
  /// Ends HoldWrites; the next Write writes what was held.
  void ReleaseWrites();
  bool GetWritesHeld() const noexcept { return FWritesHeld; }
  int32_t GetNextNumber() const noexcept { return FNextNumber; }
  void SetNextNumber(int32_t value);
  /// NextNumber while the free list is empty.
  int32_t GetNextFreeNumber() const noexcept { return FNextFreeNumber == 0 ? FNextNumber : FNextFreeNumber; }
  /// The stored head of the free list (0: empty).
  int32_t GetFreeListHead() const noexcept { return FNextFreeNumber; }
  /// Marks the header modified when the value changes.
  void SetNextFreeNumber(int32_t value);
  /// The buffers in the file, free ones included (0 for a damaged NextNumber).
  int32_t GetLastNumber() const noexcept { return FNextNumber > 0 ? FNextNumber - 1 : 0; }
  bool GetModified() const noexcept { return FModified; }
  void SetModified(bool value) noexcept {
    FModified = value;
    if (value) ++FChangeStamp;
  }
  bool GetEmptied() const noexcept { return FEmptied; }
  TCVLWriteBehavior GetWriteBehavior() const noexcept { return FWriteBehavior; }
  /// wbWhenFull for an exclusively locked table or one whose commits leave
  /// their writes to later (DefersCommitWrites), else wbNormal.
  void SetWriteBehavior();
  /// Whether a commit leaves its writes in the cache: the file of an
  /// internal temporary table without a journal, which nobody else reads.
  bool DefersCommitWrites() const;
  TCVLMemoryStream& GetHeaderStream() const noexcept { return *FHeaderStream; }

  // ---- Cache ---------------------------------------------------------------

  int32_t GetBufferCount() const noexcept { return FBufferCount; }
  int32_t GetMaxBufferCount() const noexcept { return FMaxBufferCount; }
  int32_t GetMaxReadAheadBufferCount() const noexcept { return FMaxReadAheadBufferCount; }
  int32_t GetWriteBufferCount() const noexcept { return static_cast<int32_t>(FBuffersToWrite.size()); }
  int32_t GetWriteBufferCapacity() const noexcept { return FWriteBufferCapacity; }
  int32_t GetMaxWriteBufferCount() const noexcept { return FMaxWriteBufferCount; }
  int32_t GetReadBufferStart() const noexcept { return FReadBufferStart; }
  int32_t GetReadBufferEnd() const noexcept { return FReadBufferEnd; }
  int64_t GetHits() const noexcept { return FHits; }
  int64_t GetMisses() const noexcept { return FMisses; }
  int64_t GetReads() const noexcept { return FReads; }
  int64_t GetBytesRead() const noexcept { return FBytesRead; }
  int64_t GetWrites() const noexcept { return FWrites; }
  int64_t GetBytesWritten() const noexcept { return FBytesWritten; }
  /// Moves on whenever a buffer or the header is marked modified, a buffer
  /// is appended, the header is read or set up again, or cached buffers are
  /// dropped. While it stands still, every buffer of the file holds what it
  /// held (one that left the cache unmodified reads the same from the
  /// file), and so does the header.
  uint64_t GetChangeStamp() const noexcept { return FChangeStamp; }
  /// The whole buffers the open file holds after its header area.
  int64_t HeldBuffers();
  /// The changed buffers that outgrew the cache and wait in the file's
  /// spill file for the commit (inside a transaction or a statement's
  /// batch); got again, a buffer is read back from there.
  int32_t GetSpilledBufferCount() const noexcept;
  /// How many times changed buffers moved to the spill file.
  int64_t GetSpills() const noexcept { return FSpills; }
  /// The most buffers the cache held at once since the statistics were
  /// cleared.
  int32_t GetPeakBufferCount() const noexcept { return FPeakBufferCount; }

  /// The buffer with its use count raised; null when a cache miss found
  /// changes by another process (foundChanges set: refresh and retry).
  /// direction: 0 none, 1 forward, 2 backward.
  TCVLTableFileBuffer* GetBuffer(int32_t number, bool readAhead, int32_t direction, int32_t readAheadCount,
                                 bool& foundChanges);
  /// GetBuffer(wanted[0]) for a walk that visits the buffers of wanted
  /// next (ascending numbers, all in the file): when the first is read from
  /// the file, the others are read with it in one read of the span they lie
  /// in, and only they are loaded (the buffers between them are passed
  /// over). A sparse walk (the rows of a filter) then costs one read per
  /// span rather than one per buffer.
  TCVLTableFileBuffer* GetBufferGathered(const std::vector<int32_t>& wanted, bool& foundChanges);
  /// GetBuffer(GetNextNumber()) for a writer that sets every byte of the
  /// new buffer's stream and every field of its class itself: the buffer
  /// after the last one, in use and modified, with the base fields of a
  /// clean buffer, but its stream not zeroed first (a spare's or a pool
  /// block's bytes are what they were).
  TCVLTableFileBuffer* GetAppendBuffer();
  /// Whether GetBuffer would answer the buffer from the cache without
  /// reading the file (its read-ahead count would not be used).
  bool InCache(int32_t number) noexcept { return number == FNextNumber || Lookup(number) != nullptr; }
  /// Asks the processor for a cached buffer that is about to be got: its
  /// fields (Bytes false) or the bytes it holds (true, best once its fields
  /// have come). The use order and the counters stay as they are; a
  /// buffer not cached is not read.
  void Prefetch(int32_t number, bool Bytes) noexcept;
  /// A walk in number order (Step 1 forward, -1 back) is about to get
  /// buffer number: what the gets a few numbers on will look at first (the
  /// index's slot, the buffer's fields, its bytes) is asked for now, each
  /// at a distance that lets the one before it arrive.
  void PrefetchAhead(int32_t number, int32_t Step) noexcept;
  /// Lowers the use count; queues a modified buffer for writing.
  void PutBuffer(TCVLTableFileBuffer* buffer);
  void InitializeBuffers();
  void AdjustBuffers(bool useMaxWriteBufferCount);
  /// Frees the pending buffers only (their changes dropped), or all (the
  /// spare ones too).
  void FreeBuffers(bool pendingOnly);
  /// FreeBuffers(false) that keeps a few of the buffers as spares.
  void FreeBuffers(bool pendingOnly, bool keepSpares);
  /// The buffers an emptying kept for the file's next new ones.
  int32_t GetSpareBufferCount() const noexcept { return static_cast<int32_t>(FSpareBuffers.size()); }
  void ClearStatistics() noexcept;

  // ---- Virtual operations --------------------------------------------------

  virtual std::u16string GetFileExtension() = 0;
  /// Raises 407 when buffer NextNumber would end beyond the file manager's
  /// maximum file size.
  virtual void CheckMaxBuffers();
  virtual int32_t GetAvailableHeaderSize() = 0;
  /// 54.
  virtual int32_t GetActualHeaderSize();
  /// Reads the header from the file (validated when asked).
  virtual void Read(bool validate);
  /// Writes the header and the pending buffers (flushed to disk when asked);
  /// true when buffers were written.
  virtual bool Write(bool flush);
  /// Drops the pending changes: header back from the file, pending buffers
  /// freed.
  virtual void CancelWrite();
  virtual void Initialize();
  /// Parses the header stream (the subclass fields after the common ones).
  virtual void ReadHeader();
  virtual void ValidateHeader();
  /// Raises 601 when a number of the header just read points past the
  /// buffers a file of heldBuffers buffers holds (the buffer count, the
  /// free-list head; the subclasses add theirs).
  virtual void CheckHeaderCounts(int64_t heldBuffers);
  /// Whether the header read last could have been written by any engine
  /// (else ValidateHeader reports the file damaged).
  bool HeaderPlausible() const;
  /// Writes the fields into the header stream.
  virtual void WriteHeader(bool incrementCounter);
  /// Copies the subclass's header fields of a rebuilt file: nothing here.
  virtual void CopyHeader(TCVLTableFileManager& source);
  /// Bumps the update counter in memory when there is anything to write.
  virtual void IncUpdateCounter();
  virtual void IncNextNumber();
  virtual bool WriteBuffers();
  virtual std::u16string GetBufferName() = 0;
  virtual std::unique_ptr<TCVLTableFileBuffer> CreateBuffer() = 0;
  /// Raises 601 "The %s %s is corrupt (%s)".
  [[noreturn]] virtual void CorruptError(std::u16string_view message);
  virtual int32_t CalculateMaxBufferCount() = 0;
  virtual int32_t CalculateMaxReadAheadBufferCount() = 0;
  virtual int32_t GetBufferSize() = 0;
  virtual int32_t GetBufferStreamSize() = 0;
  [[noreturn]] virtual void BackupReadError();
  [[noreturn]] virtual void BackupWriteError();
  [[noreturn]] virtual void UnknownBackupError(std::u16string_view message);
  [[noreturn]] virtual void RestoreReadError();
  [[noreturn]] virtual void RestoreWriteError();
  [[noreturn]] virtual void UnknownRestoreError(std::u16string_view message);
  /// Logs a verification message through the session; objectName names an
  /// object of the file (an index), empty for the file itself.
  virtual void LogVerifyMessage(std::u16string_view message, std::u16string_view objectTypeName,
                                std::u16string_view objectName, bool repaired);
  virtual bool VerifyHeader(bool& foundErrors, bool repairErrors);
  /// No errors: true.
  virtual bool VerifyBuffers(bool& foundErrors, bool repairErrors);
  virtual void CreateAndOpen();
  /// Whether the file exists and holds no header: shorter than the common
  /// header, or no longer than a new file's first write and zeros only
  /// (read past any cache; the file closed).
  bool HoldsNoHeader();
  /// The most a file's first write (its header) leaves on disk.
  static constexpr int64_t kLargestNewFile = 4096;
  /// Deletes the closed file for the table's open to make it anew, with a
  /// warning in the log.
  void DropToMakeAnew();
  virtual void Open();
  virtual void Reopen();
  /// True when another process changed the file (the cache is dropped).
  virtual bool CheckForChanges();
  /// Reopen and CheckForChanges for the files of one table in turn, under
  /// its read lock: the journal is settled before the first header is read
  /// (JournalSettled is then set) and not again for the others, as no
  /// writer of the table can leave anything in it meanwhile.
  void ReopenInTurn(bool& JournalSettled);
  bool CheckForChangesInTurn(bool& JournalSettled);
  /// This close is the last use of a file that goes at its close: what its
  /// cache holds would be written for nobody.
  bool GoesAtThisClose() const;
  virtual void Close();
  /// Keeps the open file, its buffers given back, for the table's next
  /// open (TCVLFileManager::ParkFile): false when it holds changes or its
  /// file cannot be kept; the caller then closes it.
  bool Park();
  /// Takes the kept file up again when it is still the one an open of its
  /// name would reach, with the extension and access an open would give
  /// it; the next Open then reads and checks its header as a first open
  /// does. False (the file closed, the object as after Close) otherwise.
  bool Unpark();
  bool GetParked() const noexcept { return FParked; }
  /// The bytes of the buffers the cache holds (a parked file keeps them for
  /// its next open).
  int64_t GetCachedBytes();
  /// Frees the buffers a parked file keeps; the file stays parked.
  void DropParkedBuffers();
  virtual void StartWriting();
  virtual void StartTransaction();
  virtual void Commit(bool flushAfterCommit, bool adjustBuffersAfterCommit);
  virtual void Rollback();
  /// Inside a transaction: marks the file as it stands before a statement,
  /// so that a statement that fails can be undone alone. Until the mark is
  /// released, each buffer the statement gets that holds a change of the
  /// transaction is copied once before it can change; the header is kept
  /// as it is. A buffer the transaction had not changed needs no copy (the
  /// file holds it), nor does one appended after the mark.
  void BeginSavepoint();
  /// Forgets the mark and the copies (the statement succeeded).
  void ReleaseSavepoint() noexcept;
  /// Puts the file back as it stood at the mark (the header and every
  /// buffer the statement got), then forgets the mark. The update counter
  /// keeps its later value: it never goes back.
  void RollbackToSavepoint();
  bool GetInSavepoint() const noexcept { return FSavepoint != nullptr; }
  virtual bool Verify(bool& foundErrors, bool repairErrors);
  virtual void Rename(std::u16string_view newName);
  virtual void CreateBackupCopy(bool useRename);
  virtual void RestoreBackupCopy(bool useRename);
  virtual void DropBackupCopy();
  virtual void Drop();
  virtual void Empty();
  /// Writes the file's backup image; false when progress asked to stop.
  virtual bool Backup(TCVLFileStream& targetFileStream, int64_t totalBackupSize, int64_t& currentSize,
                      int32_t backupCompression, bool writeEmpty);
  /// Replaces the file with a backup image; false when progress asked to
  /// stop.
  virtual bool Restore(TCVLFileStream& sourceFileStream, int64_t totalBackupSize, int64_t& currentSize,
                       int32_t backupCompression);

  /// A journal commit failed before the images were safe: the header comes
  /// back from the file and the whole cache goes.
  void JournalDropped() override;
  const uint8_t* RunBytes(int32_t run) override;
  void RunsReleased() noexcept override;

 protected:
  /// Sizes the header stream to the actual header size, writes the fields.
  void SaveHeader(bool incrementCounter);
  /// Raises code with format filled by the table's type name, its name and
  /// detail.
  [[noreturn]] void TableError(int32_t code, std::u16string_view format, std::u16string_view detail);
  /// Raises 100 through the table ("There is an error in the metadata …").
  [[noreturn]] void ValidateError(std::u16string_view message);
  [[noreturn]] void WriteFlagError();
  [[noreturn]] void FullError();
  bool IsTemporary() const;
  /// Whether the file must hold every buffer its header counts: not while
  /// buffers may wait in a cache for a later write.
  bool CountsMustBeHeld() const;
  /// The files go when they close: an internal temporary table's.
  bool IsDiscardedAtClose() const;
  /// The byte where buffer number begins.
  int64_t BufferOffset(int32_t number);
  /// The pool for cached buffers of blockSize bytes (CreateBuffer); null
  /// while blocks of another size are out (such a buffer takes the heap).
  tables_detail::TCVLSlotPool* GetSlotPool(size_t blockSize);

 private:
  friend class TCVLTableFileBuffer;

  // The protocol's output: either straight into the file or into the
  // table's redo journal.
  /// A failed or short write raises the file manager's write error (600,
  /// the file's name and the system's reason).
  void PutBytes(int64_t offset, const uint8_t* bytes, int32_t count);
  void CutBack(int64_t size);
  // The header stream, encrypted when the table is, written at 0.
  void PutHeader();
  // Runs Drop, which drops the file's unwritten changes; when there were
  // any, moves the change counter past the counter they had reached and
  // the drop stamp on, even when Drop fails part-way.
  template <typename F>
  void DropUnwritten(F&& Drop);
  bool JournalActive() const;
  void WriteDirect(bool& written);
  void WriteJournaled(bool flush, bool& written);
  // Cache chain.
  void Unlink(TCVLTableFileBuffer* buffer) noexcept;
  void LinkFront(TCVLTableFileBuffer* buffer) noexcept;
  // Puts a buffer at the front of the use order without counting a move.
  void LinkFrontUncounted(TCVLTableFileBuffer* buffer) noexcept;
  // To the end of the use order: the next victim.
  void LinkBack(TCVLTableFileBuffer* buffer) noexcept;
  // Asks the processor for the index slot of number (any number has one
  // inside the index's array).
  void PrefetchSlot(int64_t number) const noexcept {
    FBuffers.PrefetchSlot(static_cast<int32_t>(static_cast<uint32_t>(number)));
  }
  // Whether the buffer is in the use order: a buffer queued for writing
  // leaves it while it waits (FindVictim).
  bool Linked(const TCVLTableFileBuffer* buffer) const noexcept {
    return buffer->FPrevBuffer != nullptr || FFirstBuffer == buffer;
  }
  // A cache hit's move to the front of the use order (see the definition).
  void Promote(TCVLTableFileBuffer* buffer) noexcept;
  TCVLTableFileBuffer* Lookup(int32_t number) noexcept;
  void Index(TCVLTableFileBuffer* buffer);
  // Takes number out of the index; the buffer stored under it is freed when
  // asked.
  void Unindex(int32_t number, bool freeBuffer) noexcept;
  // A buffer for number in the cache, initialised (ClearStream false: only
  // the base fields, for GetAppendBuffer).
  TCVLTableFileBuffer* GetNewBuffer(int32_t number, bool ClearStream = true);
  // GetNewBuffer for a buffer whose whole stream a read sets next: its
  // fields are initialised, its bytes not zeroed.
  TCVLTableFileBuffer* GetReadBuffer(int32_t number);
  TCVLTableFileBuffer* FindVictim();
  // Takes the buffer out of the cache; it is freed, or kept as a spare when
  // asked and there is room.
  void FreeBuffer(TCVLTableFileBuffer* buffer, bool keepSpare = false);
  void FreeSpareBuffers() noexcept;
  // Reads count buffers from number on (direction 2: up to number) and
  // loads them; with only given (ascending, number first), only those.
  TCVLTableFileBuffer* ReadBuffers(int32_t number, int32_t count, int32_t direction,
                                   const std::vector<int32_t>* only = nullptr);
  // The end of GetBuffer: the buffer checked, parsed and counted in use.
  TCVLTableFileBuffer* TakeBuffer(TCVLTableFileBuffer* buffer, int32_t number);
  // Writes a run of consecutive buffers; with the journal, the run is held
  // and its bytes made again when the journal writes them (taken from run).
  void WriteRun(std::vector<TCVLTableFileBuffer*>& run);
  // The stored form of a run in the write stream, encrypted when the table
  // is; returns its bytes.
  const uint8_t* FillWriteStream(const std::vector<TCVLTableFileBuffer*>& run);
  // Hands the bytes of the held runs to the journal before a held buffer
  // changes or leaves the cache.
  void CopyHeldRuns();
  bool Held(const TCVLTableFileBuffer* buffer) const noexcept {
    return buffer->FHeldIn == FHeldEpoch && !FHeldRuns.empty();
  }
  // WriteBuffers for the buffers in the cache.
  bool WriteCachedBuffers();
  // Whether anything of the file is newer than the file: the header, a
  // queued or spilled buffer, an emptying.
  bool HoldsUnwritten() const noexcept {
    return FModified || !FBuffersToWrite.empty() || FEmptied || GetSpilledBufferCount() > 0;
  }
  // The spill of a large change (see cvltablefile_cache.cpp).
  struct TSpillRun {
    int32_t First;
    int32_t Count;
  };
  struct TSpill {
    TSpill();
    ~TSpill();
    TSpill(const TSpill&) = delete;
    TSpill& operator=(const TSpill&) = delete;
    // The place of number's stored form; false when not spilled.
    bool Find(int32_t number, int32_t size, int64_t& slot) const;
    // number's place, a new one at the end when it has none.
    int64_t Place(int32_t number, int32_t size);
    void Erase(int32_t number, int32_t size);
    // Forgets the numbers from number on.
    void EraseFrom(int32_t number, int32_t size);
    std::unique_ptr<TCVLSpillFileManager> Files;
    std::unique_ptr<TCVLFileStream> Stream;
    // Spilled buffers of consecutive numbers whose stored forms follow
    // on in the file, by first number.
    struct TExtent {
      int32_t Count;
      int64_t Slot;
    };
    std::map<int32_t, TExtent> Extents;
    // The spilled buffers, and the end of the file's places.
    int32_t Count = 0;
    int64_t End = 0;
    // The runs handed to the journal.
    std::vector<TSpillRun> Runs;
    // Runs were handed to a commit: nothing spills until they are released.
    bool Handed = false;
  };
  // The run numbers of spilled runs (RunBytes) start here.
  static constexpr int32_t kSpilledRunBase = 1 << 30;
  // Changed buffers are spilled only when at least this many are queued.
  static constexpr int32_t kMinSpilledBuffers = 8;
  bool Spilled(int32_t number) const noexcept;
  bool MaySpill();
  void OpenSpill();
  void DropSpill() noexcept;
  void SpillChanges();
  TCVLTableFileBuffer* ReadSpilled(int32_t number);
  // The runs of spilled buffers whose newest form is the spilled one.
  std::vector<TSpillRun> LiveSpilled();
  void HandSpilled(std::vector<TSpillRun> runs);
  const uint8_t* SpilledRunBytes(size_t run);
  std::unique_ptr<TSpill> FSpill;
  int64_t FSpills = 0;
  int32_t FPeakBufferCount = 0;
  // Whether the cache may let the buffer go or read it over from the file:
  // not in use, and nothing in it newer than the file (modified, queued for
  // writing or held). A queued buffer whose modified flag a copy cleared
  // (an index page assigned from an unmodified one) still waits for its
  // write: reused under another number, it would stay queued twice.
  bool Evictable(const TCVLTableFileBuffer* buffer) const noexcept {
    return !buffer->FModified && !buffer->FWriteFlag && buffer->FUseCount == 0 && !Held(buffer);
  }
  // A write that fails on the table file is corruption (601); on another
  // file (the backup copy) it is that file's write error (600).
  void CopyFile(TCVLFileStream& source, TCVLFileStream& target);
  // Initialize for a closed file; an open one only gets its extension.
  void PrepareName();
  bool DoBackup(TCVLFileStream& target, int64_t totalBackupSize, int64_t& currentSize,
                int32_t backupCompression, bool writeEmpty);
  bool DoRestore(TCVLFileStream& source, int64_t totalBackupSize, int64_t& currentSize,
                 int32_t backupCompression);
  void CheckVerifyCounts(bool& foundErrors, bool repairErrors, int64_t buffers);

  TCVLTableFileOwner* FTableManager;
  std::u16string FFileName;
  std::u16string FFileExtension;
  std::unique_ptr<TCVLFileStream> FFileStream;
  mutable std::u16string FPath;
  mutable bool FPathKnown = false;
  // The stream's file is kept aside by the file manager (Park), or was
  // taken up again and waits for Open to read its header (Unpark).
  bool FParked = false;
  bool FTakenUp = false;
  // The header as the file holds it (decrypted), from its last read or
  // write; and the one a parked file's buffers were kept under (empty: none
  // kept). The next open keeps them only when it reads the same header.
  TCVLBytes FFileHeader;
  TCVLBytes FParkedHeader;
  // Park's buffers: those that hold what the file holds, within the cache's
  // bound; the others go.
  void KeepBuffersParked();
  // The take-up's open read the header: the kept buffers stay when it is
  // the one they were kept under, else they go.
  void CheckKeptBuffers(const TCVLBytes& parkedHeader);
  // The file whose GetNewBuffer makes a buffer that a read fills whole, on
  // this thread: the stream of that file's new buffer is not zeroed first.
  // Compared, never followed: a row made apart from its file (a published
  // update's) may name a file that is gone.
  static thread_local const TCVLTableFileManager* FFillingFromRead;
  std::unique_ptr<TCVLMemoryStream> FHeaderStream;
  std::unique_ptr<TCVLMemoryStream> FReadStream;
  std::unique_ptr<TCVLMemoryStream> FWriteStream;
  uint32_t FCheckSum = 0;
  TCVLDigest FSignatureDigest;
  int32_t FCharacterSet = 1;
  bool FEncrypted = false;
  // Whether the header and buffers pass through the cipher: the table's flag
  // when the streams were keyed, never the flag a header claims.
  bool FCrypting = false;
  TCVLDigest FPasswordDigest;
  int32_t FNextNumber = 1;
  int32_t FNextFreeNumber = 0;
  int32_t FUpdateCounter = 0;
  bool FWriting = false;
  // BeginWritingMark to EndWritingMark: every header written keeps the
  // Writing flag.
  bool FWritingMarked = false;
  // HoldWrites until ReleaseWrites or the close.
  bool FWritesHeld = false;
  // A write of a copy forced at its close (GetTableForcedAtClose) waits
  // for that force.
  bool FForceOwed = false;
  void ForceOwedWrites();
  int32_t FReadBufferStart = 0;
  int32_t FReadBufferEnd = 0;
  std::vector<int32_t> FWrittenDuringRead;  // numbers of the batch written meanwhile
  TCVLTableFileBuffer* FFirstBuffer = nullptr;
  TCVLTableFileBuffer* FLastBuffer = nullptr;
  int32_t FBufferCount = 0;
  // The buffers got and not put back yet, as counted when they were got
  // (it may count one freed in use: BeginSavepoint counts them again).
  // None: a statement savepoint begins without a walk of the cache.
  size_t FBuffersInUse = 0;
  // Moves on whenever a cached buffer may have become free to eject (written,
  // read in, or given back unmodified); FindVictim skips its walk while it
  // stands where the last walk that found none left it.
  int64_t FEjectEpoch = 0;
  int64_t FNoVictimEpoch = -1;
  int32_t FMaxBufferCount = 0;
  int32_t FMaxReadAheadBufferCount = 0;
  // Moves to the front of the use order so far (wrapping).
  uint32_t FPromotions = 0;
  // The buffers filed in FBuffers are this manager's (Unindex and the
  // destructor free them, back into the pool, which outlives them).
  std::unique_ptr<tables_detail::TCVLSlotPool> FSlotPool;
  tables_detail::TCVLBufferIndex<TCVLTableFileBuffer> FBuffers;
  // The latest lookups in front of the index, by number modulo their count:
  // an entry always names a buffer the index holds under that number (Index
  // and Unindex keep it so), so a hit answers what the index would.
  struct TRecentLookup {
    int32_t Number = 0;
    TCVLTableFileBuffer* Buffer = nullptr;
  };
  static constexpr int32_t kRecentLookups = 64;
  std::array<TRecentLookup, kRecentLookups> FRecentLookups{};
  // The highest number indexed since the cache was last emptied: the index
  // holds nothing above it (a new buffer at the end is looked up there).
  int32_t FHighestIndexed = 0;
  std::vector<TCVLTableFileBuffer*> FBuffersToWrite;
  // Buffers out of the cache that an emptying kept, owned, for GetNewBuffer
  // to take before it makes one: a query's result table is emptied and
  // filled again at every execution, and making its buffers (a row block
  // from the pool, whose emptied chunk went back to the heap, and a zeroed
  // index page) cost more than filling them. FSpareBufferSize is the
  // buffers' stream size; a file whose size changed makes new ones. It
  // keeps up to kSpareBufferBytes of them, at least kMinSpareBuffers: a
  // result of a thousand small rows makes them all again otherwise. A file
  // whose buffers come from its slot pool keeps them all, also those that
  // AdjustBuffers lets go: the pool holds the memory of every block while
  // one of them lives (a spare does), so the blocks past the limit were
  // held as free blocks all the same, and each was made into a buffer
  // again at the next filling.
  static constexpr size_t kMinSpareBuffers = 8;
  static constexpr size_t kSpareBufferBytes = 1 << 20;
  size_t MaxSpareBuffers() noexcept;
  std::vector<TCVLTableFileBuffer*> FSpareBuffers;
  int32_t FSpareBufferSize = 0;
  // The runs a journal commit holds (AddRun's run numbers), and the journal.
  std::vector<std::vector<TCVLTableFileBuffer*>> FHeldRuns;
  TCVLRedoJournal* FRunsJournal = nullptr;
  // Moves on when the runs are released (a wrap only makes a buffer seem
  // held while others are: it is then copied or kept, never lost).
  uint32_t FHeldEpoch = 1;
  // A buffer was queued before one of a lower number.
  bool FWritesUnordered = false;
  int32_t FWriteBufferCapacity = 0;
  int32_t FMaxWriteBufferCount = 0;
  TCVLWriteBehavior FWriteBehavior = TCVLWriteBehavior::wbNormal;
  bool FModified = false;
  bool FEmptied = false;
  // The transaction began on an emptied file whose header was not written:
  // its rollback empties the file again instead of reading it back.
  bool FRollbackEmpties = false;
  uint64_t FChangeStamp = 0;
  // The statement savepoint: the header as it stood, and per buffer number
  // got since, its copy when it held a change of the transaction (null
  // when the file holds the buffer as it stood).
  struct TSavepoint {
    TCVLBytes Header;
    int32_t NextNumber = 0;
    bool Modified = false;
    bool Emptied = false;
    std::unordered_map<int32_t, std::unique_ptr<TCVLTableFileBuffer>> Before;
    // The spill as it stood when the statement emptied the file.
    std::unique_ptr<TSpill> Spill;
  };
  std::unique_ptr<TSavepoint> FSavepoint;
  // Keeps the buffer as it stood at the savepoint, once.
  void KeepBeforeSavepoint(TCVLTableFileBuffer* buffer);
  // A buffer of the savepoint's that the file holds as it stood: back to
  // the file's bytes (dropped from the cache when nobody uses it).
  void RestoreFromFile(TCVLTableFileBuffer* buffer);
  // GetChangeCounter's distance from the header's counter, and
  // GetDropStamp.
  uint32_t FDroppedCounts = 0;
  uint32_t FDropStamp = 0;
  int64_t FHits = 0;
  int64_t FMisses = 0;
  int64_t FReads = 0;
  int64_t FBytesRead = 0;
  int64_t FWrites = 0;
  int64_t FBytesWritten = 0;
};

/// A table file whose buffers are all of the class TBuffer (the only class
/// its CreateBuffer makes): GetBuffer answers TBuffer, so that the file's
/// own code needs no cast to get its buffers back. TBase is the file kind it
/// derives from; nothing is stored beyond what TBase stores.
template <typename TBuffer, typename TBase = TCVLTableFileManager>
class TCVLTableFileOf : public TBase {
 public:
  using TBase::TBase;

  TBuffer* GetBuffer(int32_t number, bool readAhead, int32_t direction, int32_t readAheadCount,
                     bool& foundChanges) {
    return static_cast<TBuffer*>(
        TBase::GetBuffer(number, readAhead, direction, readAheadCount, foundChanges));
  }
  TBuffer* GetBufferGathered(const std::vector<int32_t>& wanted, bool& foundChanges) {
    return static_cast<TBuffer*>(TBase::GetBufferGathered(wanted, foundChanges));
  }
};

inline void TCVLTableFileBuffer::SetModified(bool value) noexcept {
  FModified = value;
  if (value && FTableFileManager != nullptr) ++FTableFileManager->FChangeStamp;
}

}  // namespace cvl
