// The table manager: construction, the files' view, opening and closing.
#include "tables/cvltablemgr.h"
#include "tables/cvlindexbulk.h"

#include <algorithm>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcursor.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlosfilemgr.h"
#include "storage/cvlrowlocks.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlblobfile.h"
#include "tables/cvlfileintent.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlpublishfile.h"

namespace cvl {

namespace {

constexpr int32_t kMetadataError = 100;
constexpr int32_t kCorruptError = 601;

}  // namespace

TCVLTableManager::TCVLTableManager(TCVLTableDatabase* OwnerDatabaseManager, TCVLBaseTable* TableToManage)
    : TCVLVirtualTableManager(OwnerDatabaseManager, TableToManage),
      FTable(TableToManage),
      FFileManager(&OwnerDatabaseManager->GetFileManagerForSchema(*FTable)) {}

TCVLTableManager::~TCVLTableManager() {
  TCVLStatementSavepoint::Leave(*this);
  GetTableDatabase().ForgetTableCache(*this);
  // Its navigators refer to the files freed below.
  FSpareCursor.reset();
  if (FTable->GetTemporaryForSession()) {
    FreeFileObjects();
    Drop(false);
  }
}

// A read lock that an open kept for its caller goes with a manager freed
// before the caller took it over: the first open failed after the files'
// headers were read (a referenced object could not be opened).
void TCVLTableManager::BeforeDestroy() {
  if (TakeOpenReadLock()) UnlockObject(TCVLLockType::ltRead);
  TCVLVirtualTableManager::BeforeDestroy();
}

// ---- Files --------------------------------------------------------------------------

TCVLTableManager::TTableFileList TCVLTableManager::TableFiles(bool ForceAll) const {
  TTableFileList files;
  if (FRowsetManager) files.push_back(FRowsetManager.get());
  if (FIndexManager) files.push_back(FIndexManager.get());
  if (FBlobManager && (ForceAll || FTable->GetColumns().GetHasBlobColumns()))
    files.push_back(FBlobManager.get());
  if (FPublishedUpdatesManager && (ForceAll || FTable->GetIsPublished()))
    files.push_back(FPublishedUpdatesManager.get());
  return files;
}

void TCVLTableManager::CreateFileObjects() {
  FRowsetManager = std::make_unique<TCVLRowsetManager>(this);
  FIndexManager = std::make_unique<TCVLIndexManager>(this, this);
  FBlobManager = std::make_unique<TCVLBlobManager>(this);
  FPublishedUpdatesManager = std::make_unique<TCVLPublishedUpdatesManager>(this);
  for (TCVLTableFileManager* file : TableFiles(true)) file->Initialize();
}

void TCVLTableManager::FreeFileObjects() {
  DropDeferredIndex();
  FRunRooms.reset();
  FIndexNavigators.clear();
  FRowsetNavigator.reset();
  FPublishedUpdatesManager.reset();
  FBlobManager.reset();
  FIndexManager.reset();
  FRowsetManager.reset();
}

bool TCVLTableManager::Exists() {
  const bool fresh = !FRowsetManager;
  if (fresh) CreateFileObjects();
  bool all = true;
  for (TCVLTableFileManager* file : TableFiles()) all = file->FileExists() && all;
  if (fresh) FreeFileObjects();
  return all;
}

int64_t TCVLTableManager::GetSize(bool IncludeUpdates) {
  const bool fresh = !FRowsetManager;
  if (fresh) CreateFileObjects();
  int64_t size = 0;
  for (TCVLTableFileManager* file : TableFiles()) {
    if (file == FPublishedUpdatesManager.get() && !IncludeUpdates) continue;
    if (file->FileExists()) size += FFileManager->FileSize(file->GetFullFileName(), {});
  }
  if (fresh) FreeFileObjects();
  return size;
}

void TCVLTableManager::Drop(bool ForceAll) {
  RunOnFreshFiles([&] {
    try {
      for (TCVLTableFileManager* file : TableFiles(ForceAll))
        if (file == FRowsetManager.get() || file == FIndexManager.get() || file->FileExists()) file->Drop();
    } catch (const std::exception&) {
      // The first failed delete ends the drop; the files after it stay.
    }
  });
}

// The open files: all exist, or all are created by the one process that
// holds the transaction lock; a table with only some of its files needs a
// repair.
void TCVLTableManager::OpenFiles() {
  const TTableFileList files = TableFiles();
  if (FTable->GetObjectState().Contains(TCVLObjectState::osInRepair)) {
    OpenFilesForRepair(files);
    ++FOpenHeaderReads;
    return;
  }
  if (OpenPresentFiles(files)) {
    ++FOpenHeaderReads;
    return;
  }
  // Given back whatever LockObject answers: a transaction lock the session
  // holds already is counted once more.
  LockObject(TCVLLockType::ltTransaction);
  TCVLScopeExit unlockTransactionOnExit([&] { UnlockObject(TCVLLockType::ltTransaction); });
  SettleJournal();
  {
    TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
    DropFilesWithoutHeader(files);
  }
  int32_t present = 0;
  for (TCVLTableFileManager* file : files) present += file->FileExists() ? 1 : 0;
  if (present == 0) {
    TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
    CreateFiles(files);
  } else if (present < static_cast<int32_t>(files.size())) {
    ValidateError(u"Some of the table's files are missing and a repair is required");
  } else {
    for (TCVLTableFileManager* file : files) file->Open();
  }
  ++FOpenHeaderReads;
}

// The index file can be built again from the rows, and a BLOB file lost is
// lost: either, missing or unreadable (cut before the end of its header,
// zeroed, a header that does not match the table), is made anew, empty,
// for the verify to rebuild the indexes and to clear the rows' references
// to the BLOBs. The row file is the table: without it, or unreadable, the
// repair fails. A table none of whose files exists is created, as any open
// creates it; the published-update file is opened as it is.
void TCVLTableManager::OpenFilesForRepair(const TTableFileList& Files) {
  FIndexFileRemade = false;
  FBlobFileRemade = false;
  LockObject(TCVLLockType::ltTransaction);
  TCVLScopeExit unlockTransactionOnExit([&] { UnlockObject(TCVLLockType::ltTransaction); });
  SettleJournal();
  TCVLLockGuard writeLock(*this, TCVLLockType::ltWrite);
  DropFilesWithoutHeader(Files);
  bool any = false;
  for (TCVLTableFileManager* file : Files) any = file->FileExists() || any;
  if (!any) {
    CreateFiles(Files);
    return;
  }
  if (!FRowsetManager->FileExists())
    ValidateError(u"The table's row file is missing and the table cannot be repaired");
  for (TCVLTableFileManager* file : Files) {
    const bool remakeable = file == FIndexManager.get() || file == FBlobManager.get();
    if (!remakeable || (file->FileExists() && OpensForRepair(*file))) {
      if (!remakeable) file->Open();
      continue;
    }
    file->Drop();
    // An index file made anew holds no entries until the verify has
    // rebuilt every index: it is born with the Writing flag, so that a
    // crash before then leaves a table that refuses to open until a
    // repair, never one whose searches find nothing.
    if (file == FIndexManager.get()) file->BeginWritingMark();
    file->CreateAndOpen();
    FFileManager->SyncFolder(file->GetFullFileName(), {});
    (file == FIndexManager.get() ? FIndexFileRemade : FBlobFileRemade) = true;
  }
}

// A new table's files: created, the folder synced so that their names are
// on disk, and their headers written in one journal commit, forced. A cut
// before that commit leaves files without a header (or no files), which the
// next open makes anew (DropFilesWithoutHeader); never some of the files
// with a header and others without.
void TCVLTableManager::CreateFiles(const TTableFileList& Files) {
  TCVLRedoJournal* journal = FTable->GetTemporary() ? nullptr : GetRedoJournal();
  const bool ownCommit = journal != nullptr && !journal->GetCommitting();
  if (ownCommit) journal->BeginCommit();
  TCVLScopeExit cancelCommitOnFailure([&] {
    if (ownCommit) journal->Cancel();
  });
  for (TCVLTableFileManager* file : Files) file->CreateAndOpen();
  if (Files.size() > 0 && !GetTableTemporary() && !GetTableTemporaryForSession())
    FFileManager->SyncFolder((*Files.begin())->GetFullFileName(), {});
  cancelCommitOnFailure.Release();
  if (ownCommit) journal->Commit(true);
}

// Every write of a table file writes its header, so a file too short to
// hold one, or all zeros, never held a commit: it was created and the
// process or the machine stopped before its header was on disk. A row file
// so (the table held no rows) is made anew with the table's other files; so
// are files so when none of the table's files holds a header. Any other
// file is left for the open to judge (a damaged file that held rows needs a
// repair, never an empty table in its place).
void TCVLTableManager::DropFilesWithoutHeader(const TTableFileList& Files) {
  if (GetTableTemporary() && !GetTableTemporaryForSession()) return;
  bool anyHeader = false;
  bool anyWithout = false;
  for (TCVLTableFileManager* file : Files) {
    if (!file->FileExists()) continue;
    const bool without = file->HoldsNoHeader();
    anyWithout = anyWithout || without;
    anyHeader = anyHeader || !without;
  }
  if (!anyWithout) return;
  const bool rowsWithout = FRowsetManager->FileExists() && FRowsetManager->HoldsNoHeader();
  if (anyHeader && !rowsWithout) return;
  for (TCVLTableFileManager* file : Files) {
    if (file == FPublishedUpdatesManager.get() || !file->FileExists()) continue;
    if (file->HoldsNoHeader() || file == FIndexManager.get() || file == FBlobManager.get())
      file->DropToMakeAnew();
  }
}

// Whether an index or BLOB file opens; one whose header cannot be read or
// does not match the table (601, 100) is closed again. The file system's
// own refusal (600: access denied, no handle left) goes on: it says
// nothing about the file's contents.
bool TCVLTableManager::OpensForRepair(TCVLTableFileManager& File) {
  try {
    File.Open();
    return true;
  } catch (const ECVLException& E) {
    if (E.GetErrorCode() != kMetadataError && E.GetErrorCode() != kCorruptError) throw;
    File.Close();
    return false;
  }
}

// The files of a table that has them all are opened straight away, without
// asking for each name first: false, with none of them left open, when one
// of them is missing (the files are made or the table needs a repair). A
// file that fails to open while all are there raises its error.
bool TCVLTableManager::OpenPresentFiles(const TTableFileList& Files) {
  // An internal temporary table's files never outlive a close.
  if (GetTableTemporary() && !GetTableTemporaryForSession()) return false;
  TCVLLockGuard readLock(*this, TCVLLockType::ltRead);
  SettleJournal();
  for (TCVLTableFileManager* file : Files) {
    try {
      file->Open();
    } catch (...) {
      bool all = true;
      for (TCVLTableFileManager* other : Files) all = other->FileExists() && all;
      if (all && !file->HoldsNoHeader()) throw;
      for (TCVLTableFileManager* other : Files) other->Close();
      return false;
    }
  }
  if (HeadersReadUnderLock(readLock.GetLocked())) readLock.Release();
  return true;
}

// A commit that a session left in the journal when it died is finished (or
// dropped) before the table's files are read: until then they may hold part
// of it. Also while repairing, when the files are written past the journal.
void TCVLTableManager::SettleJournal() {
  if (FTable->GetTemporary()) return;
  if (TCVLRedoJournal* journal = GetTableDatabase().GetRedoJournal(); journal != nullptr) journal->Settle();
}

// ---- Opening and closing ---------------------------------------------------------------

bool TCVLTableManager::GetKeepOpen() {
  return GetSessionManager().GetKeepTablesOpen() && !FTable->GetTemporary() && !ExclusivelyLocked();
}

void TCVLTableManager::InternalOpen() {
  FTable->Compile();
  TCVLScopeExit closeOnFailure([&] {
    for (TCVLTableFileManager* file : TableFiles(true)) file->Close();
    FreeFileObjects();
    FreeRowLocks();
    FTable->Decompile();
  });
  if (!UnparkFiles()) {
    CreateFileObjects();
    for (int32_t i = 0; i < FTable->GetIndexes().GetCount(); ++i)
      FIndexNavigators.push_back(std::make_unique<TCVLIndexNavigator>(FIndexManager.get(), i));
  }
  // Kept by the close that kept the files (empty then), else made anew.
  if (!FRowLocks) FRowLocks = std::make_unique<TCVLRowLocks>();
  if (!FTransactionRowLocks) FTransactionRowLocks = std::make_unique<TCVLRowLocks>();
  if (!FConstraintRowLocks) FConstraintRowLocks = std::make_unique<TCVLRowLocks>();
  if (!FBlobCompressionBuffer) FBlobCompressionBuffer = std::make_unique<TCVLMemoryStream>(-1);
  CheckNoUnresolvedSwap();
  OpenFiles();
  StartTransaction(false);
  closeOnFailure.Release();
}

// A statement of another process that died while it put files in place of
// the table's leaves an intent that the next first open of the database
// resolves: until then the names may reach the former files, the copy's or
// none, and what this process read or wrote there would be wrong or lost
// (a swap completed over it, new empty files thrown away). Checked under
// the open lock, which the statement held while it lived.
void TCVLTableManager::CheckNoUnresolvedSwap() {
  if (FTable->GetTemporary() || FTable->GetTemporaryForSession() || !FRowsetManager) return;
  auto* disk = dynamic_cast<TCVLOSFileManager*>(FFileManager);
  if (disk == nullptr || FRowsetManager->GetPath().empty()) return;
  TCVLFileIntent::CheckResolved(disk->GetFileSystem(), FRowsetManager->GetPath(), GetInternalName(),
                                FTable->GetName());
}

void TCVLTableManager::InternalReopen() {
  TCVLLockGuard readLock(*this, TCVLLockType::ltRead);
  if (InTransaction()) return;
  bool settled = false;
  for (TCVLTableFileManager* file : TableFiles()) file->ReopenInTurn(settled);
  ++FOpenHeaderReads;
  if (HeadersReadUnderLock(readLock.GetLocked())) readLock.Release();
}

void TCVLTableManager::InternalInitialize() {
  TCVLSchemaObjectManager::InternalInitialize();
  InitializeTriggers();
  InitializeDefaults();
  InitializeGenerated();
  InitializeConstraints();
}

void TCVLTableManager::InternalReset() {
  ResetConstraints();
  ResetGenerated();
  ResetDefaults();
  ResetTriggers();
  TCVLSchemaObjectManager::InternalReset();
}

void TCVLTableManager::InternalClose() {
  // The kept cursor reads through the files and navigators closed below;
  // it stays only with files that are kept (ParkFiles), and only when its
  // columns share no expression tree with the table's (freed just below).
  if (!SpareCursorOutlivesClose()) FSpareCursor.reset();
  if (FTable->GetTableLoadClass() != nullptr && FTable->GetTableLoaded()) FTable->SetTableLoaded(false);
  FTable->Decompile();
  if (FRowLocks && FRowsetManager) {
    // Whatever cannot be unlocked goes with the file's handle.
    UnlockAllRows(nullptr);
    UnlockAllTransactionRows();
    UnlockAllConstraintRows();
  }
  WriteDeferredFiles();
  if (ParkFiles()) {
    // Row-lock lists that the unlocks above emptied stay for the next open.
    if (FRowLocks && FTransactionRowLocks && FConstraintRowLocks && FRowLocks->GetCount() == 0 &&
        FTransactionRowLocks->GetCount() == 0 && FConstraintRowLocks->GetCount() == 0 &&
        FTransactionRowRanges.empty()) {
      FRowRangeFound = nullptr;
      FBlobCompressionBuffer.reset();
      return;
    }
  } else {
    FSpareCursor.reset();
    for (TCVLTableFileManager* file : TableFiles(true)) file->Close();
    FreeFileObjects();
  }
  FreeRowLocks();
}

// A kept cursor's columns refer to the token trees of the table's column
// expressions (generated, computed, default), which the table's close
// frees with its compiled state: such a cursor does not outlive a close.
bool TCVLTableManager::SpareCursorOutlivesClose() {
  if (!FSpareCursor) return false;
  TCVLColumns& columns = FTable->GetColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn& column = *columns.GetColumn(i);
    if (column.GetGenerated() || column.GetComputed() || column.GetDefaulted()) return false;
  }
  return true;
}

// A table closed between its uses keeps its files open, with their objects
// and navigators, when nothing is left to write and no lock is held through
// them: an open soon after (each statement that names the table opens it)
// takes them up again instead of opening every file anew. Kept aside, a
// file holds no range (only the owner byte of its open descriptor), and it
// is taken up only while its name still reaches the very file; the open
// then reads and checks its header as a first open does. Only a table
// shared with others in the plain way: not temporary, not under
// maintenance or exclusively locked, in no transaction, batch or repair.
bool TCVLTableManager::ParkFiles() {
  if (FTable->GetTemporary() || FTable->GetMaintenance() || ExclusivelyLocked() ||
      !FTable->GetObjectState().Empty() || !FRowsetManager)
    return false;
  for (TCVLTableFileManager* file : TableFiles())
    if (!file->Park()) return false;
  FDeferredIndex.reset();
  FFilesParked = true;
  FParkedCheckSum = FTable->GetCheckSum();
  int64_t kept = 0;
  for (TCVLTableFileManager* file : TableFiles()) kept += file->GetCachedBytes();
  if (kept > 0) GetTableDatabase().KeepTableCache(*this, kept);
  return true;
}

// Under the open lock, which keeps out whoever would rename, rebuild, drop
// or restore the files: the table's structure and every file's identity
// are what they were at the close, or the files are opened afresh.
bool TCVLTableManager::UnparkFiles() {
  if (!FFilesParked) return false;
  FFilesParked = false;
  GetTableDatabase().ForgetTableCache(*this);
  bool taken = !ExclusivelyLocked() && FTable->GetCheckSum() == FParkedCheckSum &&
               static_cast<int32_t>(FIndexNavigators.size()) == FTable->GetIndexes().GetCount();
  for (TCVLTableFileManager* file : TableFiles(true))
    if (taken && file->GetParked() && !file->Unpark()) taken = false;
  if (!taken) {
    // It reads through the objects freed below.
    FSpareCursor.reset();
    for (TCVLTableFileManager* file : TableFiles(true)) file->Close();
    FreeFileObjects();
  }
  return taken;
}

bool TCVLTableManager::KeepSpareCursor(std::unique_ptr<TCVLCursor>& Cursor) {
  if (FSpareCursor || !Cursor || !GetOpened() || ExclusivelyLocked()) return false;
  FSpareCursor = std::move(Cursor);
  FSpareCheckSum = FTable->GetCheckSum();
  return true;
}

std::unique_ptr<TCVLCursor> TCVLTableManager::TakeSpareCursor() {
  std::unique_ptr<TCVLCursor> spare = std::move(FSpareCursor);
  if (spare && (ExclusivelyLocked() || FTable->GetCheckSum() != FSpareCheckSum)) spare.reset();
  return spare;
}

void TCVLTableManager::DropParkedBuffers() {
  if (!FFilesParked) return;
  for (TCVLTableFileManager* file : TableFiles(true)) file->DropParkedBuffers();
}

void TCVLTableManager::CloseParkedFiles() {
  if (!FFilesParked) return;
  FFilesParked = false;
  GetTableDatabase().ForgetTableCache(*this);
  FSpareCursor.reset();
  for (TCVLTableFileManager* file : TableFiles(true)) file->Close();
  FreeFileObjects();
  FreeRowLocks();
}

// The changes a file keeps back until it closes (an exclusively locked
// table) are written for every such file in one journal commit: a file
// closed on its own would commit alone, and a commit held in the journal
// would keep the other files from their new images. The files of a query's
// result that go at this close are not written.
void TCVLTableManager::WriteDeferredFiles() {
  TTableFileList deferred;
  for (TCVLTableFileManager* file : TableFiles())
    if (file->GetFileStream() != nullptr && file->GetWriteBehavior() == TCVLWriteBehavior::wbWhenFull &&
        !file->GoesAtThisClose())
      deferred.push_back(file);
  if (deferred.size() > 0) WriteFiles(deferred, false);
}

void TCVLTableManager::FreeRowLocks() {
  FTransactionRowRanges.clear();
  FRowRangeFound = nullptr;
  FConstraintRowLocks.reset();
  FTransactionRowLocks.reset();
  FRowLocks.reset();
  FKeyValues.clear();
  FBlobCompressionBuffer.reset();
}

// The manager's own row navigator (its inserts, updates and deletes, key and
// constraint checks), made at its first use while the table is open: a
// table that is only read through cursors never makes it.
TCVLRowsetNavigator& TCVLTableManager::RowNavigator() {
  if (!FRowsetNavigator) FRowsetNavigator = std::make_unique<TCVLRowsetNavigator>(FRowsetManager.get(), this);
  return *FRowsetNavigator;
}

TCVLRowsetNavigator* TCVLTableManager::GetRowsetNavigator() {
  return FRowsetManager ? &RowNavigator() : nullptr;
}

TCVLIndexNavigator* TCVLTableManager::GetIndexNavigator(int32_t IndexNumber) const {
  if (IndexNumber < 0 || IndexNumber >= static_cast<int32_t>(FIndexNavigators.size())) return nullptr;
  return FIndexNavigators[static_cast<size_t>(IndexNumber)].get();
}

// ---- Errors ------------------------------------------------------------------------------

void TCVLTableManager::ValidateError(const std::u16string& Message) {
  throw ECVLException(100, FormatString(u"There is an error in the metadata for the %s %s (%s)",
                                        {FTable->GetTypeName(), FTable->GetName(), Message}));
}

void TCVLTableManager::WriteFlagError() {
  TCVLTableManager::ValidateError(u"A write operation did not complete and a repair is required");
}

// ---- Properties ----------------------------------------------------------------------------

int32_t TCVLTableManager::GetRowCount() {
  return FRowsetManager->GetRowCount();
}
int32_t TCVLTableManager::GetPhysicalRowCount() {
  return FRowsetManager->GetLastNumber();
}
int32_t TCVLTableManager::GetRowSize() {
  return FRowsetManager->GetBufferSize();
}
// The sum over the files that TableFiles lists, but the published
// updates: asked on every cursor move, so the files are added up in place.
// Each file's change counter never goes back (a rollback moves it on), so
// neither does the sum: what was kept under a value is never taken for
// what a later commit wrote.
int32_t TCVLTableManager::GetUpdateCounter() {
  uint32_t sum = 0;
  if (FRowsetManager) sum += static_cast<uint32_t>(FRowsetManager->GetChangeCounter());
  if (FIndexManager) sum += static_cast<uint32_t>(FIndexManager->GetChangeCounter());
  if (FBlobManager && FTable->GetColumns().GetHasBlobColumns())
    sum += static_cast<uint32_t>(FBlobManager->GetChangeCounter());
  return static_cast<int32_t>(sum);
}
// The row file's maximum buffer count: rows a batch may hold before it is
// written (not the most buffers a write has taken so far, which starts at
// 0 and would write every row on its own).
int32_t TCVLTableManager::GetBatchSize() {
  return std::max(1, FRowsetManager->GetMaxBufferCount());
}
bool TCVLTableManager::GetEncrypted() {
  return FTable->GetEncrypted();
}
TCVLColumns& TCVLTableManager::GetColumns() {
  return FTable->GetColumns();
}
TCVLIndexes& TCVLTableManager::GetIndexes() {
  return FTable->GetIndexes();
}

// ---- The files' view ---------------------------------------------------------------------

std::u16string TCVLTableManager::GetTableName() const {
  return FTable->GetName();
}
std::u16string TCVLTableManager::GetTableTypeName() const {
  return FTable->GetTypeName();
}
std::u16string TCVLTableManager::GetInternalName() const {
  return FTable->GetInternalName().empty() ? FTable->GetName() : FTable->GetInternalName();
}
std::u16string TCVLTableManager::GetTablePath() const {
  return GetTableDatabase().GetTablePath(*FTable);
}
uint32_t TCVLTableManager::GetTableCheckSum() const {
  return FTable->GetCheckSum();
}
bool TCVLTableManager::GetTableEncrypted() const {
  return FTable->GetEncrypted();
}
bool TCVLTableManager::GetTableSystemObject() const {
  return FTable->GetSystemObject();
}
bool TCVLTableManager::GetTableTemporary() const {
  return FTable->GetTemporary();
}
bool TCVLTableManager::GetTableTemporaryForSession() const {
  return FTable->GetTemporaryForSession();
}
// The copy of a table that OPTIMIZE, ALTER TABLE or a constraint's rebuild
// fills: nobody reads it before the statement's decision, which comes after
// its files closed, so one force of each file at its close is enough.
bool TCVLTableManager::GetTableForcedAtClose() const {
  return FTable->GetMaintenance() && GetSessionManager().GetFlushWrites();
}
bool TCVLTableManager::GetSuppressCreateWarning() const {
  return FTable->GetSuppressCreateWarning();
}
bool TCVLTableManager::GetTableReadOnly() const {
  return FTable->GetReadOnly();
}
void TCVLTableManager::SetTableReadOnly(bool value) {
  FTable->SetReadOnly(value);
}
void TCVLTableManager::SetTableReadOnlyReason(const std::u16string& reason) {
  SetReadOnlyReason(reason);
}
TCVLObjectLockStates TCVLTableManager::GetTableLockState() const {
  return TCVLObjectLockStates::FromMask(FTable->GetLockState().Mask());
}
TCVLObjectStates TCVLTableManager::GetTableObjectState() const {
  return FTable->GetObjectState();
}
TCVLColumns& TCVLTableManager::GetTableColumns() const {
  return FTable->GetColumns();
}
int64_t TCVLTableManager::GetMaxRowBufferSize() const {
  return FTable->GetMaxRowBufferSize();
}
int32_t TCVLTableManager::GetBlobBlockSize() const {
  return FTable->GetBlobBlockSize();
}
int64_t TCVLTableManager::GetMaxBlobBufferSize() const {
  return FTable->GetMaxBlobBufferSize();
}
int32_t TCVLTableManager::GetPublishBlockSize() const {
  return FTable->GetPublishBlockSize();
}
int64_t TCVLTableManager::GetMaxPublishBufferSize() const {
  return FTable->GetMaxPublishBufferSize();
}
void TCVLTableManager::RowDeletedError() {
  TCVLVirtualTableManager::RowDeletedError();
}
void TCVLTableManager::BlobVersionError(int32_t rowVersion) {
  const int32_t last = FRowsetManager->GetLastNumber();
  for (int32_t number = 1; number <= last; ++number) {
    TCVLRowsetRow* row = FRowsetManager->GetRow(number, true, 1, TCVLRowsetManager::kReadAheadRows);
    const bool live = row->GetStatus() != TCVLRowsetRow::kDeleted && row->GetVersion() == rowVersion;
    PutRow(row);
    if (live) FBlobManager->CorruptError(u"The version of a BLOB does not match the version of its row");
  }
  RowDeletedError();
  RaiserReturnedError();
}
const TCVLEngineManagerSettings& TCVLTableManager::GetTableSettings() const {
  return GetTableDatabase().GetSessionSettings();
}
TCVLCompressionManager& TCVLTableManager::GetTableCompressionManager() const {
  return GetTableDatabase().GetTableCompressionManager();
}
TCVLRedoJournal* TCVLTableManager::GetRedoJournal() const {
  if (FTable->GetTemporary() || FTable->GetObjectState().Contains(TCVLObjectState::osInRepair))
    return nullptr;
  return GetTableDatabase().GetRedoJournal();
}
void TCVLTableManager::LogEvent(TCVLLogCategory category, int32_t functionCode, int32_t errorCode,
                                const std::u16string& text) {
  GetTableDatabase().LogEvent(static_cast<int32_t>(category), functionCode, errorCode, text);
}
void TCVLTableManager::LogMessage(const std::u16string& text) {
  GetSessionManager().LogMessage(text);
}
void TCVLTableManager::StatusMessage(const std::u16string& text) {
  GetSessionManager().StatusMessage(text, false);
}
void TCVLTableManager::StartProgress() {
  GetSessionManager().StartProgress();
}
bool TCVLTableManager::CheckProgressInterval(int32_t percent) {
  return GetSessionManager().CheckProgressInterval(percent);
}
void TCVLTableManager::EndProgress() {
  GetSessionManager().EndProgress();
}
TCVLIndexes& TCVLTableManager::GetTableIndexes() const {
  return FTable->GetIndexes();
}
int32_t TCVLTableManager::GetTableIndexPageSize() const {
  return FTable->GetIndexPageSize();
}
int64_t TCVLTableManager::GetMaxIndexBufferSize() const {
  return FTable->GetMaxIndexBufferSize();
}
int32_t TCVLTableManager::GetLastRowNumber() const {
  return FRowsetManager ? FRowsetManager->GetLastNumber() : 0;
}
void TCVLTableManager::EvaluateRow(TCVLRowValues& row, TCVLExprToken* tokens, TCVLValue& target) {
  EvaluateOver(row, tokens, target);
}

}  // namespace cvl
