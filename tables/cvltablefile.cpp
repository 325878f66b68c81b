// Table files: identity, header and the write protocol.
#include <algorithm>

#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvltablefile.h"
#include "tables/internal/cvlslotpool.h"

namespace cvl {

namespace {

constexpr int32_t kMetadataError = 100;
constexpr int32_t kFullError = 407;
constexpr int32_t kCorruptError = 601;
constexpr int32_t kOpenTableFunction = 123;
constexpr std::u16string_view kMetadataTemplate = u"There is an error in the metadata for the %s %s (%s)";

}  // namespace

// ---- Buffers --------------------------------------------------------------------

TCVLTableFileBuffer::TCVLTableFileBuffer(TCVLTableFileManager* owner)
    : FTableFileManager(owner),
      FBufferStream(owner->GetTableManager()->GetTableSettings().GetCharacterSet()) {
  FBufferStream.SetSize(owner->GetBufferStreamSize());
}

TCVLTableFileBuffer::TCVLTableFileBuffer(TCVLTableFileManager* owner, int32_t characterSet,
                                         int32_t streamSize)
    : FTableFileManager(owner), FBufferStream(characterSet) {
  FBufferStream.SetSize(std::max(streamSize, 0));
}

TCVLTableFileBuffer::~TCVLTableFileBuffer() = default;

void TCVLTableFileBuffer::SetNextNumber(int32_t value) noexcept {
  if (value == FNextNumber) return;
  FNextNumber = value;
  SetModified(true);
}

int32_t TCVLTableFileBuffer::GetHeaderSize() const {
  return 4;
}

void TCVLTableFileBuffer::ReadBufferStream() {
  FBufferStream.SetPosition(0);
  FNextNumber = FBufferStream.ReadInteger();
}

void TCVLTableFileBuffer::WriteBufferStream() {
  FBufferStream.SetPosition(0);
  FBufferStream.WriteInteger(FNextNumber);
}

void TCVLTableFileBuffer::Assign(const TCVLTableFileBuffer& source) {
  AssignPrefix(source, source.FBufferStream.GetSize());
}

void TCVLTableFileBuffer::AssignPrefix(const TCVLTableFileBuffer& source, int64_t count) {
  FNumber = source.FNumber;
  FNextNumber = source.FNextNumber;
  FBufferStream.SetSize(source.FBufferStream.GetSize());
  count = std::clamp<int64_t>(count, 0, source.FBufferStream.GetSize());
  if (count > 0) std::copy_n(source.FBufferStream.GetMemory(), count, FBufferStream.GetMemory());
  FLoadFlag = source.FLoadFlag;
}

bool TCVLTableFileBuffer::Compare(const TCVLTableFileBuffer& other) const {
  return FNumber == other.FNumber && FNextNumber == other.FNextNumber;
}

void TCVLTableFileBuffer::Read(TCVLMemoryStream& stream) {
  if (FReadFlag) {
    FReadFlag = false;
    stream.Seek(FBufferStream.GetSize(), TCVLStreamOrigin::orCurrent);
    return;
  }
  const int32_t size = static_cast<int32_t>(FBufferStream.GetSize());
  stream.Read(FBufferStream.GetMemory(), size);
  FLoadFlag = false;
}

void TCVLTableFileBuffer::Write(TCVLMemoryStream& stream) {
  Save();
  stream.Write(FBufferStream.GetMemory(), static_cast<int32_t>(FBufferStream.GetSize()));
  FWriteFlag = false;
  FModified = false;
}

void TCVLTableFileBuffer::Save() {
  WriteBufferStream();
}

void TCVLTableFileBuffer::Load() {
  ReadBufferStream();
}

// A buffer still queued for writing stays queued (its write flag kept): a
// page put on the free list, or taken from it, is initialized in the cache,
// and a second entry in the queue would be freed twice by a rollback. A
// buffer the cache makes or takes anew is not queued (GetNewBuffer).
void TCVLTableFileBuffer::ResetFields() {
  FScanRead = false;
  FScanGets = 0;
  FModified = false;
  FReadFlag = false;
  FLoadFlag = true;
  FNextNumber = 0;
  FBufferStream.SetPosition(0);
}

thread_local const TCVLTableFileManager* TCVLTableFileManager::FFillingFromRead = nullptr;

// A buffer made for a read (TCVLTableFileManager::GetReadBuffer) keeps its
// bytes: the read sets every one of them next.
void TCVLTableFileBuffer::Initialize() {
  ResetFields();
  if (FTableFileManager == nullptr || TCVLTableFileManager::FFillingFromRead != FTableFileManager)
    FBufferStream.Clear(0);
}

void TCVLTableFileBuffer::CheckLoad() {
  if (FLoadFlag) return;
  Load();
  FLoadFlag = true;
}

// ---- Identity ---------------------------------------------------------------------

TCVLTableFileManager::TCVLTableFileManager(TCVLTableFileOwner* owner)
    : FTableManager(owner),
      FFileName(owner->GetInternalName()),
      FCharacterSet(owner->GetTableSettings().GetCharacterSet()) {
  FHeaderStream = std::make_unique<TCVLMemoryStream>(FCharacterSet);
  FReadStream = std::make_unique<TCVLMemoryStream>(FCharacterSet);
  FWriteStream = std::make_unique<TCVLMemoryStream>(FCharacterSet);
}

TCVLTableFileManager::~TCVLTableFileManager() {
  FSavepoint.reset();
  FSpill.reset();
  FBuffersToWrite.clear();
  FFirstBuffer = FLastBuffer = nullptr;
  FBuffers.ForEach([](TCVLTableFileBuffer* buffer) { delete buffer; });
  FBuffers.Clear();
  FreeSpareBuffers();
  FFileStream.reset();
}

bool TCVLTableFileManager::IsTemporary() const {
  return FTableManager->GetTableTemporary() || FTableManager->GetTableTemporaryForSession();
}

const std::u16string& TCVLTableFileManager::GetPath() const {
  // An empty path (a memory database without a folder) stays empty, as the
  // database's own files name it; "/" would put the table outside the
  // folder of the database's journal.
  if (!FPathKnown) {
    FPath = IncludeTrailingBackslash(FTableManager->GetTablePath());
    FPathKnown = true;
  }
  return FPath;
}

std::u16string TCVLTableFileManager::GetFullFileName() const {
  return GetPath() + FFileName;
}

std::u16string TCVLTableFileManager::GetFullBackupCopyFileName() const {
  return GetFullFileName() + FTableManager->GetTableSettings().GetCopyExtension();
}

// An internal temporary table (a query's result, a cache) lives as long as
// its files stay open; a session's temporary table keeps its files until it
// is dropped, so that its rows outlive the statement that wrote them.
bool TCVLTableFileManager::IsDiscardedAtClose() const {
  return FTableManager->GetTableTemporary() && !FTableManager->GetTableTemporaryForSession();
}

bool TCVLTableFileManager::GoesAtThisClose() const {
  if (FFileStream == nullptr || !IsDiscardedAtClose()) return false;
  const TCVLFile* file = FFileStream->GetFileObject();
  return file != nullptr && file->GetUseCount() == 1;
}

bool TCVLTableFileManager::FileExists() {
  SetFileExtension(GetFileExtension());
  if (IsDiscardedAtClose()) return false;
  return FTableManager->GetTableFileManager().FileExists(GetFullFileName(), {});
}

void TCVLTableFileManager::SetFileExtension(std::u16string_view value) {
  if (FFileStream != nullptr || value == FFileExtension) return;
  if (!FFileExtension.empty() && FFileName.size() >= FFileExtension.size() &&
      FFileName.compare(FFileName.size() - FFileExtension.size(), FFileExtension.size(), FFileExtension) == 0)
    FFileName.resize(FFileName.size() - FFileExtension.size());
  FFileExtension = value;
  FFileName += FFileExtension;
}

int64_t TCVLTableFileManager::BufferOffset(int32_t number) {
  return GetAvailableHeaderSize() + static_cast<int64_t>(number - 1) * GetBufferSize();
}

// ---- Errors -------------------------------------------------------------------------

void TCVLTableFileManager::TableError(int32_t code, std::u16string_view format, std::u16string_view detail) {
  throw ECVLException(
      code, FormatString(format, {FTableManager->GetTableTypeName(), FTableManager->GetTableName(), detail}));
}

void TCVLTableFileOwner::BlobVersionError(int32_t /*rowVersion*/) {
  RowDeletedError();
  RaiserReturnedError();
}

void TCVLTableFileManager::CorruptError(std::u16string_view message) {
  TableError(kCorruptError, u"The %s %s is corrupt (%s)", message);
}

void TCVLTableFileManager::ValidateError(std::u16string_view message) {
  TableError(kMetadataError, kMetadataTemplate, message);
}

void TCVLTableFileManager::WriteFlagError() {
  ValidateError(u"A write operation did not complete and a repair is required");
}

void TCVLTableFileManager::FullError() {
  TableError(kFullError, u"The %s %s is full (%s)", GetFullFileName());
}

void TCVLTableFileManager::CheckMaxBuffers() {
  const int64_t end = GetAvailableHeaderSize() + static_cast<int64_t>(FNextNumber) * GetBufferSize();
  if (end > FTableManager->GetTableFileManager().GetMaximumFileSizeValue()) FullError();
}

// ---- Header -------------------------------------------------------------------------

int32_t TCVLTableFileManager::GetActualHeaderSize() {
  return kCommonHeaderSize;
}

void TCVLTableFileManager::SetNextNumber(int32_t value) {
  if (value == FNextNumber) return;
  FNextNumber = value;
  SetModified(true);
}

void TCVLTableFileManager::SetNextFreeNumber(int32_t value) {
  if (value == FNextFreeNumber) return;
  FNextFreeNumber = value;
  SetModified(true);
}

void TCVLTableFileManager::IncNextNumber() {
  ++FNextNumber;
  SetModified(true);
}

void TCVLTableFileManager::IncUpdateCounter() {
  if (!FModified && FBuffersToWrite.empty()) return;
  FUpdateCounter = FUpdateCounter >= INT32_MAX || FUpdateCounter < 0 ? 1 : FUpdateCounter + 1;
}

void TCVLTableFileManager::Initialize() {
  const TCVLEngineManagerSettings& settings = FTableManager->GetTableSettings();
  SetFileExtension(GetFileExtension());
  // A header read before (a damaged file that a repair makes anew) may
  // have left another.
  FCharacterSet = settings.GetCharacterSet();
  FCheckSum = FTableManager->GetTableCheckSum();
  FEncrypted = FTableManager->GetTableEncrypted();
  FSignatureDigest.Assign(settings.GetSignatureDigest());
  FPasswordDigest.Assign(settings.GetEncryptionPasswordDigest());
  FCrypting = FEncrypted;
  if (FCrypting)
    for (TCVLMemoryStream* stream : {FHeaderStream.get(), FReadStream.get(), FWriteStream.get()})
      stream->InitEncryption(FPasswordDigest);
  FNextNumber = 1;
  FNextFreeNumber = 0;
  FEmptied = false;
  ++FChangeStamp;
  SetWriteBehavior();
  InitializeBuffers();
}

void TCVLTableFileManager::ReadHeader() {
  TCVLMemoryStream& stream = *FHeaderStream;
  stream.SetPosition(0);
  FCheckSum = stream.ReadLongWord();
  FSignatureDigest.Load(stream);
  FCharacterSet = stream.ReadInteger();
  FEncrypted = stream.ReadBoolean();
  FPasswordDigest.Load(stream);
  FUpdateCounter = stream.ReadInteger();
  FNextFreeNumber = stream.ReadInteger();
  FNextNumber = stream.ReadInteger();
  FWriting = stream.ReadBoolean();
}

void TCVLTableFileManager::WriteHeader(bool incrementCounter) {
  FCheckSum = FTableManager->GetTableCheckSum();
  FEncrypted = FTableManager->GetTableEncrypted();
  if (incrementCounter)
    FUpdateCounter = FUpdateCounter >= INT32_MAX || FUpdateCounter < 0 ? 1 : FUpdateCounter + 1;
  TCVLMemoryStream& stream = *FHeaderStream;
  stream.WriteLongWord(FCheckSum);
  FSignatureDigest.Save(stream);
  stream.WriteInteger(FCharacterSet);
  stream.WriteBoolean(FEncrypted);
  FPasswordDigest.Save(stream);
  stream.WriteInteger(FUpdateCounter);
  stream.WriteInteger(FNextFreeNumber);
  stream.WriteInteger(FNextNumber);
  stream.WriteBoolean(FWriting);
}

void TCVLTableFileManager::SaveHeader(bool incrementCounter) {
  FHeaderStream->SetSize(GetActualHeaderSize());
  FHeaderStream->SetPosition(0);
  FHeaderStream->Clear(0);
  FHeaderStream->SetPosition(0);
  WriteHeader(incrementCounter);
}

void TCVLTableFileManager::CopyHeader(TCVLTableFileManager& /*source*/) {}

void TCVLTableFileManager::Read(bool validate) {
  const int32_t size = GetActualHeaderSize();
  FHeaderStream->SetSize(size);
  FFileStream->SetPosition(0);
  if (FFileStream->Read(FHeaderStream->GetMemory(), size) != size)
    CorruptError(u"Error reading header from disk");
  if (FCrypting) {
    FHeaderStream->SetPosition(0);
    FHeaderStream->Decrypt(size);
  }
  FFileHeader.assign(FHeaderStream->GetMemory(), FHeaderStream->GetMemory() + size);
  // The counts are checked again only when the header changed: a header
  // read again at every lock of the table costs no look at the file's size
  // while nobody writes.
  const int32_t counter = FUpdateCounter;
  ReadHeader();
  FModified = false;
  ++FChangeStamp;
  // The header is the file's again: an Empty not yet written is dropped
  // with the other unwritten changes (rollback, cancel, a dropped journal
  // commit), or the next write would cut off the buffers it counts.
  FEmptied = false;
  const TCVLObjectStates states = FTableManager->GetTableObjectState();
  const bool inRepair = states.Contains(TCVLObjectState::osInRepair);
  // A repair mends what the counts get wrong and a verify reports it: both
  // open the file as it is.
  const bool checkCounts = !inRepair && !states.Contains(TCVLObjectState::osInVerify);
  if (validate) ValidateHeader();
  // Numbers that would put buffers before the file's start cannot be used;
  // a repair reports and rebuilds them.
  if (checkCounts && (FNextNumber < 1 || FNextFreeNumber < 0)) CorruptError(u"Invalid header");
  if (!inRepair && FWriting) WriteFlagError();
  if (checkCounts && (validate || FUpdateCounter != counter) && CountsMustBeHeld())
    CheckHeaderCounts(HeldBuffers());
}

// Only while nobody may hold buffers that the file does not have yet: the
// file of an exclusively locked table writes its header while buffers in
// use wait for a later write, and a transaction's appended buffers live in
// its cache (a read of the buffers allows the same). The file of a
// temporary table is this session's alone.
bool TCVLTableFileManager::CountsMustBeHeld() const {
  if (IsTemporary()) return false;
  const TCVLObjectLockStates locks = FTableManager->GetTableLockState();
  return !locks.Contains(TCVLObjectLockState::lsExclusiveLocked) &&
         !locks.Contains(TCVLObjectLockState::lsTransactionLocked);
}

int64_t TCVLTableFileManager::HeldBuffers() {
  const int64_t size = FFileStream->GetSize();
  const int64_t area = GetAvailableHeaderSize();
  return size > area ? (size - area) / std::max(GetBufferSize(), 1) : 0;
}

void TCVLTableFileManager::CheckHeaderCounts(int64_t heldBuffers) {
  if (GetLastNumber() > heldBuffers)
    CorruptError(
        FormatString(u"Invalid total %s count (%s)", {GetBufferName(), IntToString(GetLastNumber())}));
  if (FNextFreeNumber > GetLastNumber())
    CorruptError(
        FormatString(u"Invalid free %s list pointer (%s)", {GetBufferName(), IntToString(FNextFreeNumber)}));
}

// A header that no engine writes (a character set or encrypted flag other
// than 0 or 1, a signature digest of zeros) was written over: the file is
// damaged, which the checks against this engine would not tell.
bool TCVLTableFileManager::HeaderPlausible() const {
  constexpr int32_t kDigestOffset = 4;
  constexpr int32_t kCharacterSetOffset = kDigestOffset + 16;
  constexpr int32_t kEncryptedOffset = kCharacterSetOffset + 4;
  if (FHeaderStream->GetSize() <= kEncryptedOffset) return false;
  const uint8_t* header = FHeaderStream->GetMemory();
  const auto characterSet = LoadLE<int32_t>(header + kCharacterSetOffset);
  bool digestZero = true;
  for (int32_t i = kDigestOffset; i < kCharacterSetOffset; ++i) digestZero = digestZero && header[i] == 0;
  return (characterSet == 0 || characterSet == 1) && header[kEncryptedOffset] <= 1 && !digestZero;
}

void TCVLTableFileManager::ValidateHeader() {
  const TCVLEngineManagerSettings& settings = FTableManager->GetTableSettings();
  if (FTableManager->GetTableEncrypted()) {
    if (!FEncrypted)
      ValidateError(
          u"The encryption status does not match the encryption status in the configuration or catalog");
    if (!FPasswordDigest.Compare(settings.GetEncryptionPasswordDigest()))
      ValidateError(
          u"The encryption password does not match the default or current engine encryption password, which "
          u"may "
          u"be caused by the character set not matching the character set in use by the engine");
  }
  if (!HeaderPlausible())
    ValidateError(FormatString(u"The header of the file %s is damaged", {GetFullFileName()}));
  if (FCharacterSet != settings.GetCharacterSet())
    ValidateError(u"The character set does not match the character set in use by the engine");
  if (!settings.ValidateSignature(FSignatureDigest))
    ValidateError(u"The signature does not match the default or current engine signature");
  if (!FTableManager->GetTableObjectState().Contains(TCVLObjectState::osUpdatingCheckSum) &&
      FCheckSum != FTableManager->GetTableCheckSum())
    ValidateError(u"The internal structure does not match the structure in the catalog");
}

// ---- The write protocol ---------------------------------------------------------------

bool TCVLTableFileManager::JournalActive() const {
  return FTableManager->GetRedoJournal() != nullptr && !IsTemporary();
}

void TCVLTableFileManager::PutBytes(int64_t offset, const uint8_t* bytes, int32_t count) {
  if (JournalActive()) {
    FTableManager->GetRedoJournal()->AddWrite(this, *FFileStream, offset, bytes, count);
    return;
  }
  FFileStream->SetPosition(offset);
  // A write the system refused is not damage of the file: its error names
  // the file and the system's reason (a full disk, an I/O error).
  if (FFileStream->Write(bytes, count) != count)
    FTableManager->GetTableFileManager().WriteError(*FFileStream);
}

void TCVLTableFileManager::CutBack(int64_t size) {
  if (JournalActive())
    FTableManager->GetRedoJournal()->AddSetSize(this, *FFileStream, size);
  else
    FFileStream->SetSize(size);
}

void TCVLTableFileManager::PutHeader() {
  const int32_t size = GetActualHeaderSize();
  FFileHeader.assign(FHeaderStream->GetMemory(), FHeaderStream->GetMemory() + size);
  if (FCrypting) {
    FHeaderStream->SetPosition(0);
    FHeaderStream->Encrypt(size);
  }
  PutBytes(0, FHeaderStream->GetMemory(), size);
}

bool TCVLTableFileManager::Write(bool flush) {
  if (FWritesHeld) return false;
  if (!HoldsUnwritten()) return false;
  bool written = false;
  if (JournalActive()) {
    WriteJournaled(flush, written);
  } else {
    WriteDirect(written);
    if (FTableManager->GetTableForcedAtClose())
      FForceOwed = true;
    else if (flush && !FTableManager->GetTableTemporary())
      FFileStream->Flush();
  }
  FModified = false;
  return written;
}

void TCVLTableFileManager::WriteDirect(bool& written) {
  const bool temporary = IsTemporary();
  if (!temporary) {
    FWriting = true;
    SaveHeader(true);
    PutHeader();
  }
  written = WriteBuffers();
  FWriting = FWritingMarked && !temporary;
  SaveHeader(temporary);
  PutHeader();
}

void TCVLTableFileManager::BeginWritingMark() {
  if (FWritingMarked) return;
  FWritingMarked = true;
  if (FFileStream == nullptr) return;
  SetModified(true);
  Write(true);
}

void TCVLTableFileManager::EndWritingMark() {
  if (!FWritingMarked) return;
  // The buffers are on disk before a header says the file is whole.
  Write(true);
  FWritingMarked = false;
  SetModified(true);
  Write(true);
}

void TCVLTableFileManager::HoldWrites() {
  FWritesHeld = true;
  FWriteBehavior = TCVLWriteBehavior::wbNever;
}

void TCVLTableFileManager::ReleaseWrites() {
  if (!FWritesHeld) return;
  FWritesHeld = false;
  SetWriteBehavior();
}

void TCVLTableFileManager::WriteJournaled(bool flush, bool& written) {
  // The journal makes the write whole: the header goes down once, with the
  // Writing flag clear.
  TCVLRedoJournal& journal = *FTableManager->GetRedoJournal();
  const bool ownCommit = !journal.GetCommitting();
  if (ownCommit) journal.BeginCommit();
  TCVLScopeExit cancelCommitOnFailure([&] {
    if (ownCommit) journal.Cancel();
  });
  FWriting = false;
  SaveHeader(true);
  PutHeader();
  written = WriteBuffers();
  cancelCommitOnFailure.Release();
  if (ownCommit) journal.Commit(flush);
}

// A copy of the file's contents (a row a cursor holds, a query's result)
// is kept while the counters it was taken under stand. Dropped changes
// take the header's counter back, so the counter they reached would come
// again with the next commit (of this session or another) over other
// contents: the change counter goes on from the highest value it had
// instead, and never repeats one.
template <typename F>
void TCVLTableFileManager::DropUnwritten(F&& Drop) {
  const bool changed = HoldsUnwritten();
  const int32_t reached = GetChangeCounter();
  TCVLScopeExit countOn([&] {
    if (!changed) return;
    ++FDropStamp;
    FDroppedCounts += static_cast<uint32_t>(reached) - static_cast<uint32_t>(GetChangeCounter()) + 1;
  });
  Drop();
}

void TCVLTableFileManager::JournalDropped() {
  DropUnwritten([&] {
    FreeBuffers(false);
    if (FFileStream != nullptr) Read(false);
  });
}

void TCVLTableFileManager::CancelWrite() {
  DropUnwritten([&] {
    Read(false);
    FreeBuffers(true);
  });
}

bool TCVLTableFileManager::CheckForChanges() {
  bool settled = false;
  return CheckForChangesInTurn(settled);
}

bool TCVLTableFileManager::CheckForChangesInTurn(bool& JournalSettled) {
  // Unwritten changes mean this session holds the table for writing: no
  // other process can have written, and re-reading the header would undo
  // them (an appended buffer's number would be handed out again).
  if (FFileStream == nullptr || HoldsUnwritten()) return false;
  // A commit that a session left in the journal when it died goes into the
  // files (or is dropped) before their header is read: until then they may
  // hold part of it.
  if (!JournalSettled && JournalActive()) {
    FTableManager->GetRedoJournal()->Settle();
    JournalSettled = true;
  }
  const int32_t counter = FUpdateCounter;
  Read(false);
  if (counter == FUpdateCounter) return false;
  FreeBuffers(false);
  return true;
}

// Nobody but its owner reads the file of an internal temporary table (a
// query's result): like an exclusively locked table's, its changes wait in
// the cache until it is full, a transaction starts or the file closes.
void TCVLTableFileManager::SetWriteBehavior() {
  FWriteBehavior = FTableManager->GetTableLockState().Contains(TCVLObjectLockState::lsExclusiveLocked) ||
                           DefersCommitWrites()
                       ? TCVLWriteBehavior::wbWhenFull
                       : TCVLWriteBehavior::wbNormal;
}

bool TCVLTableFileManager::DefersCommitWrites() const {
  return IsDiscardedAtClose() && !JournalActive();
}

void TCVLTableFileManager::StartWriting() {
  if (FWriteBehavior == TCVLWriteBehavior::wbNormal) CheckForChanges();
}

// A rollback reads the file back, so the changes kept in the cache are
// written first; an emptied file with nothing else kept is not: the
// rollback empties it again instead.
void TCVLTableFileManager::StartTransaction() {
  if (FWriteBehavior == TCVLWriteBehavior::wbNever) return;
  FRollbackEmpties = false;
  if (FWriteBehavior == TCVLWriteBehavior::wbNormal)
    CheckForChanges();
  else if (FEmptied && FBuffersToWrite.empty() && DefersCommitWrites())
    FRollbackEmpties = true;
  else
    Write(false);
  FWriteBehavior = TCVLWriteBehavior::wbNever;
}

// The commit of a file whose writes wait (see SetWriteBehavior) raises the
// update counter as the header's write would and leaves the rest to the
// next transaction's start, unless its buffers outgrew the cache.
void TCVLTableFileManager::Commit(bool flushAfterCommit, bool adjustBuffersAfterCommit) {
  FSavepoint.reset();
  FRollbackEmpties = false;
  if (DefersCommitWrites() && FBufferCount <= FMaxBufferCount)
    IncUpdateCounter();
  else
    Write(flushAfterCommit);
  if (adjustBuffersAfterCommit) AdjustBuffers(false);
  SetWriteBehavior();
}

void TCVLTableFileManager::Rollback() {
  FSavepoint.reset();
  DropUnwritten([&] {
    if (FRollbackEmpties) {
      FRollbackEmpties = false;
      Empty();
    } else {
      Read(false);
      FreeBuffers(true);
    }
  });
  SetWriteBehavior();
}

// ---- Opening and closing ----------------------------------------------------------------

void TCVLTableFileManager::CreateAndOpen() {
  if (FileExists()) {
    Open();
    return;
  }
  TCVLFileManager& files = FTableManager->GetTableFileManager();
  TCVLFileOptions options{TCVLFileOption::foLockable};
  if (IsTemporary()) options.Include(TCVLFileOption::foExclusive);
  if (IsDiscardedAtClose()) options.Include(TCVLFileOption::foTemporary);
  FFileStream = files.CreateFile(GetFullFileName(), options);
  if (!files.GetVirtualOnlyValue() && !IsTemporary() && !FTableManager->GetSuppressCreateWarning())
    FTableManager->LogEvent(
        TCVLLogCategory::lcWarning, kOpenTableFunction, 0,
        FormatString(u"The table file %s was not present on disk and was automatically created",
                     {GetFullFileName()}));
  Initialize();
  SetModified(true);
  Write(!IsTemporary());
}

bool TCVLTableFileManager::HoldsNoHeader() {
  if (FFileStream != nullptr || !FileExists()) return false;
  TCVLFileManager& files = FTableManager->GetTableFileManager();
  const int64_t size = files.FileSize(GetFullFileName(), {});
  if (size < kCommonHeaderSize) return true;
  // Zeros where the header should be: a file system that kept the size of
  // an unsynced first write but not its bytes. A longer zero-filled file
  // held more than a header: it is damaged, not new.
  if (size > kLargestNewFile) return false;
  TCVLFileOptions options{TCVLFileOption::foLockable, TCVLFileOption::foReadOnly};
  if (IsTemporary()) options.Include(TCVLFileOption::foExclusive);
  std::unique_ptr<TCVLFileStream> stream = files.OpenFile(GetFullFileName(), options);
  constexpr int32_t kChunk = 65536;
  std::vector<uint8_t> bytes(kChunk);
  for (int64_t at = 0; at < size; at += kChunk) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(kChunk, size - at));
    stream->SetPosition(at);
    if (stream->Read(bytes.data(), count) != count) return false;
    if (std::any_of(bytes.begin(), bytes.begin() + count, [](uint8_t b) { return b != 0; })) return false;
  }
  return true;
}

void TCVLTableFileManager::DropToMakeAnew() {
  FTableManager->LogEvent(
      TCVLLogCategory::lcWarning, kOpenTableFunction, 0,
      FormatString(u"The table file %s held no header and was made anew", {GetFullFileName()}));
  Drop();
}

void TCVLTableFileManager::Open() {
  if (FParked) Close();
  const bool takenUp = FTakenUp;
  if (FTakenUp) {
    FTakenUp = false;
  } else {
    if (FFileStream != nullptr) return;
    SetFileExtension(GetFileExtension());
    TCVLFileOptions options{TCVLFileOption::foLockable};
    if (IsTemporary()) options.Include(TCVLFileOption::foExclusive);
    if (FTableManager->GetTableReadOnly()) options.Include(TCVLFileOption::foReadOnly);
    FFileStream = FTableManager->GetTableFileManager().OpenFile(GetFullFileName(), options);
    if (!FTableManager->GetTableReadOnly() &&
        FFileStream->GetOptions().Contains(TCVLFileOption::foReadOnly)) {
      FTableManager->SetTableReadOnly(true);
      std::u16string reason = FFileStream->GetReadOnlyReasonText();
      if (reason.empty()) reason = u"it is read-only";
      FTableManager->SetTableReadOnlyReason(
          FormatString(u"the file %s cannot be opened for writing (%s)", {GetFullFileName(), reason}));
    }
  }
  const TCVLBytes parkedHeader = std::move(FParkedHeader);
  FParkedHeader.clear();
  TCVLScopeExit closeOnFailure([&] {
    FFileStream.reset();
    if (takenUp) FreeBuffers(false);
  });
  Initialize();
  Read(true);
  CheckKeptBuffers(parkedHeader);
  closeOnFailure.Release();
}

void TCVLTableFileManager::Reopen() {
  bool settled = false;
  ReopenInTurn(settled);
}

void TCVLTableFileManager::ReopenInTurn(bool& JournalSettled) {
  CheckForChangesInTurn(JournalSettled);
  SetWriteBehavior();
}

void TCVLTableFileManager::Close() {
  FSavepoint.reset();
  FParkedHeader.clear();
  FParked = false;
  FTakenUp = false;
  // Held writes belong to a statement that did not write them: they go.
  FWritesHeld = false;
  if (FFileStream == nullptr) {
    FWritingMarked = false;
    return;
  }
  if (FWriteBehavior == TCVLWriteBehavior::wbWhenFull && !GoesAtThisClose()) Write(false);
  ForceOwedWrites();
  FWritingMarked = false;
  FFileStream.reset();
  FreeBuffers(false);
}

void TCVLTableFileManager::ForceOwedWrites() {
  if (!FForceOwed || FFileStream == nullptr) return;
  FFileStream->Flush();
  FForceOwed = false;
}

bool TCVLTableFileManager::Park() {
  if (FFileStream == nullptr || FParked || FTakenUp) return false;
  if (FWriteBehavior == TCVLWriteBehavior::wbWhenFull) Write(false);
  ForceOwedWrites();
  if (HoldsUnwritten()) return false;
  if (!FTableManager->GetTableFileManager().ParkFile(*FFileStream)) return false;
  KeepBuffersParked();
  FParked = true;
  return true;
}

// A statement opens and closes every table it names: the buffers of a
// closed table stay for its next open, which keeps them when the header it
// reads (under the table's read lock, after the journal is settled) is the
// very header the file held when they were kept. Every change of a table
// file moves its update counter on, whoever makes it (a commit of this or
// another process, an emptying, a redo of a dead process's commit); a
// rollback writes nothing to the file, and what it dropped left the cache
// with it; a file put in place of this one (OPTIMIZE, ALTER, a restore, a
// rename) is another file, which the take-up refuses (Unpark). Only buffers
// that hold what the file holds are kept (nothing of the file waits to be
// written when it parks), at most the cache's bound of them.
void TCVLTableFileManager::KeepBuffersParked() {
  FreeSpareBuffers();
  if (FBuffersInUse > 0 || !FHeldRuns.empty() || FSavepoint != nullptr || FFileHeader.empty()) {
    FreeBuffers(false);
    return;
  }
  if (FBuffersToWrite.empty()) {
    // Nothing in use, held or waiting to be written: every buffer could be
    // ejected, so only those past the cache's bound go (a walk over a
    // large cache at every close cost a cache miss per buffer).
    while (FBufferCount > FMaxBufferCount && FLastBuffer != nullptr) FreeBuffer(FLastBuffer);
  } else {
    for (TCVLTableFileBuffer* buffer = FLastBuffer; buffer != nullptr;) {
      TCVLTableFileBuffer* prior = buffer->FPrevBuffer;
      if (!Evictable(buffer) || FBufferCount > FMaxBufferCount) FreeBuffer(buffer);
      buffer = prior;
    }
  }
  if (FBufferCount > 0) FParkedHeader = FFileHeader;
}

void TCVLTableFileManager::CheckKeptBuffers(const TCVLBytes& parkedHeader) {
  if (FBufferCount == 0 && FSpareBuffers.empty()) return;
  // A repair or a verify reads the file as it is.
  const TCVLObjectStates states = FTableManager->GetTableObjectState();
  const bool same =
      !parkedHeader.empty() && parkedHeader == FFileHeader && !states.Contains(TCVLObjectState::osInRepair) &&
      !states.Contains(TCVLObjectState::osInVerify) && !states.Contains(TCVLObjectState::osUpdatingCheckSum);
  if (!same) FreeBuffers(false);
}

// A pool keeps every chunk while one of its blocks lives: its buffers hold
// that memory, not only their own blocks.
int64_t TCVLTableFileManager::GetCachedBytes() {
  const int64_t buffers = static_cast<int64_t>(FBufferCount) * std::max(GetBufferStreamSize(), 0);
  if (FBufferCount == 0 || FSlotPool == nullptr) return buffers;
  return std::max(buffers, FSlotPool->GetReserved());
}

void TCVLTableFileManager::DropParkedBuffers() {
  if (!FParked) return;
  FParkedHeader.clear();
  FreeBuffers(false);
}

bool TCVLTableFileManager::Unpark() {
  if (!FParked) return false;
  FParked = false;
  const bool readOnly = FTableManager->GetTableReadOnly();
  if (GetFileExtension() != FFileExtension ||
      readOnly != FFileStream->GetOptions().Contains(TCVLFileOption::foReadOnly) ||
      !FTableManager->GetTableFileManager().UnparkFile(*FFileStream)) {
    FFileStream.reset();
    FParkedHeader.clear();
    FreeBuffers(false);
    return false;
  }
  FTakenUp = true;
  return true;
}

void TCVLTableFileManager::Empty() {
  // The buffers changed before the statement go with the rest: kept first.
  if (FSavepoint != nullptr) {
    const std::vector<TCVLTableFileBuffer*> pending = FBuffersToWrite;
    for (TCVLTableFileBuffer* buffer : pending) KeepBeforeSavepoint(buffer);
    // The spilled ones are kept as they stand, for a failed statement.
    if (FSavepoint->Spill == nullptr) FSavepoint->Spill = std::move(FSpill);
  }
  FreeBuffers(false, true);
  const TCVLWriteBehavior behavior = FWriteBehavior;
  Initialize();
  FWriteBehavior = behavior;
  FEmptied = true;
  SetModified(true);
}

}  // namespace cvl
