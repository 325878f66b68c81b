// The table manager: logging row changes of a published table as records
// of its published-update file, reading them back, saving them to update
// files and streams, and publishing and unpublishing the table. The record
// layout is docs/formats/update-record.md.
#include <cmath>
#include <limits>

#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "storage/cvlcompressmgr.h"
#include "storage/cvlenginemgr.h"
#include "storage/cvlevaluator.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlrow.h"
#include "tables/cvlpublishfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"
#include "tables/internal/cvlstoredinflate.h"
#include "tables/internal/cvlupdaterecord.h"

namespace cvl {

namespace {

// Turns each row change of a published table into one record and reads those records back for
// export. A change is assembled in a reused memory stream, compressed if the table asks for it,
// and handed to the published-update file manager. Reading walks that file by block number,
// leaving the current record unpacked in another reused stream, from which the two savers copy it
// as a length followed by bytes. Publishing and unpublishing switch the table's flag and rewrite
// the headers with the files freshly opened. Failures on the save path leave with the save code,
// whatever raised them.
constexpr int32_t kSaveUpdatesError = 1304;
constexpr int32_t kLoadUpdatesError = 1305;
// Items gather in a buffer of this size before they are written.
constexpr int32_t kUpdatesBufferSize = 65536;

// Whatever is neither an insert nor an update is logged as a delete, so a new kind of row
// operation needs its own case here.
int32_t OperationCode(TCVLTableOperation Operation) {
  switch (Operation) {
    case TCVLTableOperation::toInsertRow:
      return updaterecord::kInsert;
    case TCVLTableOperation::toUpdateRow:
      return updaterecord::kUpdate;
    default:
      return updaterecord::kDelete;
  }
}

// Compresses In from its start into Out at Level, the manager's own level
// put back afterwards.
void CompressAt(TCVLCompressionManager& Compression, int32_t Level, TCVLMemoryStream& In,
                TCVLMemoryStream& Out) {
  const int32_t old = Compression.GetCompressionLevel();
  Compression.SetCompressionLevel(Level);
  // The guard also runs when Compress throws; otherwise the next user of this manager would
  // compress at the wrong level.
  TCVLScopeExit setCompressionLevelOnExit([&] { Compression.SetCompressionLevel(old); });
  // Callers have just written In, so its position is at the end. Out is reused from record to
  // record and must lose its old bytes, or a shorter result would keep the tail of a longer one.
  In.SetPosition(0);
  Out.SetSize(0);
  Compression.Compress(In, Out);
}

// Key entries and column entries share this layout: name, data type, subtype, value. A change in
// the order or the widths changes the record format for both.
void WriteEntry(TCVLMemoryStream& Stream, const TCVLColumn& Column, const TCVLValue& Value) {
  Stream.WriteString(Column.GetName(), 0, false, 0);
  Stream.WriteInteger(Column.GetDataType());
  Stream.WriteInteger(Column.GetSubType());
  Value.Save(Stream);
}

// A total of zero or less counts as finished. The division is done in doubles, so multiplying a
// large byte count by 100 cannot overflow; 2 of 3 gives 67.
int32_t Percent(int64_t Current, int64_t Total) {
  if (Total <= 0) return 100;
  return static_cast<int32_t>(std::lround(100.0 * static_cast<double>(Current) / static_cast<double>(Total)));
}

// An empty source succeeds without touching the target; a short write counts as failure.
bool WriteAll(TCVLStream& Target, const TCVLMemoryStream& Source) {
  const auto size = static_cast<int32_t>(Source.GetSize());
  return size == 0 || Target.Write(Source.GetMemory(), size) == size;
}

}  // namespace

// ---- Errors ---------------------------------------------------------------------------------------

void TCVLTableManager::RaiseUpdatesError(int32_t Code, const std::u16string& Detail) const {
  // Any code other than the save one gets the loading text. Detail is a complete sentence of its
  // own and lands in the parentheses.
  const char16_t* format = Code == kSaveUpdatesError ? u"Error saving updates for the %s %s (%s)"
                                                     : u"Error loading the updates for the %s %s (%s)";
  throw ECVLException(Code, FormatString(format, {GetTableTypeName(), GetTableName(), Detail}));
}

// Format must hold exactly two placeholders, the type first and the name second.
std::u16string TCVLTableManager::TableDetail(const char16_t* Format) const {
  return FormatString(Format, {GetTableTypeName(), GetTableName()});
}

void TCVLTableManager::SaveUpdatesPublishError() {
  RaiseUpdatesError(kSaveUpdatesError, TableDetail(u"The %s %s is not published"));
}

void TCVLTableManager::SaveUpdatesWriteError() {
  RaiseUpdatesError(kSaveUpdatesError, TableDetail(u"Error writing the %s %s to the update file"));
}

// Gives an error raised elsewhere the save code, keeping its text as the detail, so callers of the
// savers have one code to test for.
void TCVLTableManager::UnknownSaveUpdatesError(const std::u16string& Message) {
  RaiseUpdatesError(kSaveUpdatesError, FormatString(u"Unknown error occurred with the %s %s (%s)",
                                                    {GetTableTypeName(), GetTableName(), Message}));
}

void TCVLTableManager::LoadUpdatesConstraintError() {
  RaiseUpdatesError(kLoadUpdatesError, TableDetail(u"No primary key constraint present in the %s %s"));
}

void TCVLTableManager::LoadUpdatesBufferError(int64_t BufferSize) {
  RaiseUpdatesError(kLoadUpdatesError, FormatString(u"Updates buffer size of %s exceeded in the %s %s",
                                                    {UTF8ToUTF16(std::to_string(BufferSize)),
                                                     GetTableTypeName(), GetTableName()}));
}

void TCVLTableManager::LoadUpdatesReadError() {
  RaiseUpdatesError(kLoadUpdatesError, TableDetail(u"Error reading the %s %s from the update file"));
}

void TCVLTableManager::LoadUpdatesMetaDataError(const std::u16string& ColumnTypeName,
                                                const std::u16string& ColumnName) {
  RaiseUpdatesError(
      kLoadUpdatesError,
      FormatString(u"Invalid or mismatched metadata for the %s %s in the %s %s in the update file",
                   {ColumnTypeName, ColumnName, GetTableTypeName(), GetTableName()}));
}

void TCVLTableManager::LoadUpdatesRowNotFoundError(const std::u16string& KeyText) {
  RaiseUpdatesError(kLoadUpdatesError,
                    FormatString(u"No row found in the %s %s with the primary key values of %s",
                                 {GetTableTypeName(), GetTableName(), KeyText}));
}

void TCVLTableManager::UnknownLoadUpdatesError(const std::u16string& Message) {
  RaiseUpdatesError(kLoadUpdatesError, FormatString(u"Unknown error occurred with the %s %s (%s)",
                                                    {GetTableTypeName(), GetTableName(), Message}));
}

// ---- Logging ----------------------------------------------------------------------------------------

bool TCVLTableManager::GetLoadingUpdates() const {
  return FTable->GetLoadingUpdates();
}

// Null when the session is not an engine session or has no engine; both callers check for that.
TCVLEngineManager* TCVLTableManager::TimeStampSource() {
  auto* session = dynamic_cast<TCVLEngineSessionManager*>(&GetSessionManager());
  return session == nullptr ? nullptr : session->GetEngineManager();
}

// Only hands out a stamp. LogRowValues must store it with SetLastTimeStamp, or without an engine
// the next call would return the same value again: with 41 stored, each call gives 42.
int64_t TCVLTableManager::NextTimeStamp() {
  if (TCVLEngineManager* engine = TimeStampSource()) return engine->GetNextTimeStamp();
  // Without an engine the stamps still grow.
  return FPublishedUpdatesManager->GetLastTimeStamp() + 1;
}

// A published-update file read from disk raises the engine's stamps to its
// last one, so that a change logged later never carries an earlier stamp
// than one already written (possibly by a process whose clock ran ahead).
void TCVLTableManager::SetTimeStamp(int64_t value) {
  // Without an engine there is nothing to raise, as NextTimeStamp then counts on from the file
  // manager's own last stamp.
  if (TCVLEngineManager* engine = TimeStampSource()) engine->SetTimeStamp(value);
}

// Creates the stream at first use and keeps it for later records. The unique_ptr still owns it,
// and old contents remain, so each user clears the stream itself.
TCVLMemoryStream& TCVLTableManager::RecordStream(std::unique_ptr<TCVLMemoryStream>& Stream) {
  if (!Stream) Stream = std::make_unique<TCVLMemoryStream>(GetEvaluator().GetCharacterSet());
  return *Stream;
}

void TCVLTableManager::WriteKeyEntries(TCVLMemoryStream& Stream, TCVLRowValues& StoredRow) {
  const int32_t keyNumber = FTable->GetIndexes().GetIndexNumberForType(kIndexTypePrimaryKey);
  TCVLIndex* key = keyNumber < 0 ? nullptr : FTable->GetIndexes().GetIndex(keyNumber);
  // A table without a primary key still gets a count, of 0, so the record keeps its shape.
  const int32_t count = key == nullptr ? 0 : key->GetColumns().GetCount();
  Stream.WriteInteger(count);
  for (int32_t i = 0; i < count; ++i) {
    TCVLColumn* column = key->GetColumns().GetIndexColumn(i)->GetSourceColumn();
    // The row is indexed by the column's position in the table, not by its place in the key: if
    // the key's first column has position 3, i is 0 but item 3 is written.
    WriteEntry(Stream, *column, *StoredRow.GetItem(column->GetPosition()));
  }
}

void TCVLTableManager::WriteColumnEntries(TCVLMemoryStream& Stream, TCVLRowValues& RowValues) {
  // The number of entries is known only after the loop, so a zero holds its place and is
  // overwritten below.
  const int32_t countPosition = Stream.GetPosition32();
  Stream.WriteInteger(0);
  const int32_t publishType = FTable->GetPublishType();
  int32_t count = 0;
  TCVLColumns& columns = FTable->GetColumns();
  // Type 0 writes just the modified columns, type 1 every visible one, and any other type none,
  // leaving a count of 0. With three visible columns of which one was modified, type 0 writes one
  // entry and type 1 writes three.
  for (int32_t i = 0; i < columns.GetCount() && (publishType == 0 || publishType == 1); ++i) {
    TCVLColumn& column = *columns.GetColumn(i);
    if (column.GetHidden()) continue;
    if (publishType == 0 && !RowValues.GetRowValue(i).GetModified()) continue;
    WriteEntry(Stream, column, *RowValues.GetItem(i));
    ++count;
  }
  const int32_t end = Stream.GetPosition32();
  Stream.SetPosition32(countPosition);
  Stream.WriteInteger(count);
  // Back to the end, or the next write to the stream would overwrite the first entry.
  Stream.SetPosition32(end);
}

void TCVLTableManager::LogRowValues(TCVLTableOperation Operation, TCVLRowValues& RowValues) {
  if (!FTable->GetIsPublished() || FPublishedUpdatesManager == nullptr) return;
  // An update that modified nothing leaves no record and uses up no time stamp.
  if (Operation == TCVLTableOperation::toUpdateRow && !RowValues.GetModified()) return;
  TCVLMemoryStream& stream = RecordStream(FLoggedRowStream);
  stream.SetSize(0);
  // Clears the stream even if a later step throws, so half a record never stays behind.
  TCVLScopeExit clearStreamOnExit([&] { stream.SetSize(0); });
  const bool loading = FTable->GetLoadingUpdates();
  const TCVLStringsList& carried = FTable->GetUpdatePublishIDs();
  // While updates are being loaded, the publish IDs they came with go ahead of this table's own:
  // two carried IDs give a count of 3, with the own ID last. Otherwise the count is 1.
  stream.WriteInteger(1 + (loading ? carried.GetCount() : 0));
  for (int32_t i = 0; loading && i < carried.GetCount(); ++i)
    stream.WriteString(carried.GetStrings()[static_cast<size_t>(i)], 0, false, 0);
  stream.WriteString(FTable->GetPublishID(), 0, false, 0);
  stream.WriteInteger(OperationCode(Operation));
  const int64_t timeStamp = NextTimeStamp();
  stream.WriteLargeInt(timeStamp);
  // Stored at once, because NextTimeStamp builds on this value when there is no engine.
  FPublishedUpdatesManager->SetLastTimeStamp(timeStamp);
  if (Operation != TCVLTableOperation::toInsertRow) {
    // The key as stored before the change: a primary key the change
    // alters must still find the row where the record is loaded.
    auto* slotValues = dynamic_cast<TCVLRowsetRowValues*>(&RowValues);
    // Zero stands for no known slot: the values are of another kind, or no row is bound to them.
    const int32_t number =
        slotValues != nullptr && slotValues->GetRow() != nullptr ? slotValues->GetRow()->GetNumber() : 0;
    // Works only while the slot still holds the old row, so an update has to be logged before its
    // row is written.
    TCVLRowsetRow* stored = number > 0 ? FRowsetManager->GetRow(number, false, 0, 1) : nullptr;
    // With no stored row to read, the key comes from the values passed in.
    if (stored == nullptr) {
      WriteKeyEntries(stream, RowValues);
    } else {
      TCVLScopeExit putRowOnExit([&] { PutRow(stored); });
      TCVLRowsetRowValues storedValues(GetEvaluator().GetCharacterSet(), FTable->GetColumns(), this);
      storedValues.SetRow(stored);
      WriteKeyEntries(stream, storedValues);
    }
  }
  // Inserts carry columns only, deletes the key only, and updates the key followed by the columns.
  if (Operation != TCVLTableOperation::toDeleteRow) WriteColumnEntries(stream, RowValues);
  WritePublishedUpdatesStream(stream, FTable->GetPublishCompression());
}

// ---- The published-update file ------------------------------------------------------------------------

void TCVLTableManager::WritePublishedUpdatesStream(TCVLMemoryStream& PublishedUpdatesStream,
                                                   int32_t PublishedUpdatesCompression) {
  if (!FTable->GetIsPublished()) return;
  TCVLMemoryStream& packed = RecordStream(FPublishedUpdatesCompressStream);
  TCVLScopeExit clearPackedOnExit([&] { packed.SetSize(0); });
  // An empty record or a compression level of 0 goes to the file as it is. ReadNextRecord decides
  // whether to inflate from the table's publish compression, so both sides must use the same
  // setting.
  if (PublishedUpdatesStream.GetSize() > 0 && PublishedUpdatesCompression > 0) {
    CompressAt(GetTableCompressionManager(), PublishedUpdatesCompression, PublishedUpdatesStream, packed);
    FPublishedUpdatesManager->WriteStream(packed);
  } else {
    FPublishedUpdatesManager->WriteStream(PublishedUpdatesStream);
  }
}

void TCVLTableManager::ReadPublishedUpdatesStream(int32_t& BlockNumber,
                                                  TCVLMemoryStream& PublishedUpdatesStream, bool Decompress) {
  if (!FTable->GetIsPublished()) return;
  TCVLMemoryStream& packed = RecordStream(FPublishedUpdatesCompressStream);
  // The read lock that the caller's change check took ends with the read.
  TCVLScopeExit releaseOnExit([&] {
    packed.SetSize(0);
    UnlockObject(TCVLLockType::ltRead);
  });
  // BlockNumber is passed by reference and comes back at the block after the record; the read
  // loops rely on this to advance.
  if (!Decompress) {
    FPublishedUpdatesManager->ReadStream(BlockNumber, PublishedUpdatesStream);
  } else {
    FPublishedUpdatesManager->ReadStream(BlockNumber, packed);
    // The inflated size is limited, so a damaged record cannot make the stream grow without bound.
    InflateStored(GetTableCompressionManager(), packed, PublishedUpdatesStream, kMaxInflatedSize);
  }
}

// Start with block 1 and call until it returns false. If the last block is 5 and the first record
// fills blocks 1 to 3, BlockNumber becomes 4, and the loop ends once it is 6. The record is left
// in FPublishedUpdatesStream, replacing the one before.
bool TCVLTableManager::ReadNextRecord(int32_t& BlockNumber) {
  if (BlockNumber > FPublishedUpdatesManager->GetLastNumber()) return false;
  ReadPublishedUpdatesStream(BlockNumber, RecordStream(FPublishedUpdatesStream),
                             FTable->GetPublishCompression() > 0);
  return true;
}

int64_t TCVLTableManager::GetNextUpdateTimestamp() {
  TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
  // The record has just been filled, so it has to be rewound before its header can be read.
  record.SetPosition(0);
  updaterecord::THeader header;
  // Raises the loading code; when SaveUpdates is the caller, its handler turns that into a save
  // error.
  if (!updaterecord::ReadHeader(record, header)) LoadUpdatesReadError();
  return header.TimeStamp;
}

// ---- Saving ---------------------------------------------------------------------------------------------

bool TCVLTableManager::SaveUpdates(TCVLStream& TargetFileStream, int64_t TotalUpdatesSize,
                                   int64_t& CurrentSize, int64_t& LastTimeStamp, int32_t UpdatesCompression) {
  try {
    if (!FTable->GetIsPublished()) SaveUpdatesPublishError();
    TCVLMemoryStream buffer(-1);
    buffer.SetCapacity(kUpdatesBufferSize);
    TCVLMemoryStream packed(-1);
    TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
    bool goOn = true;
    auto writeBuffer = [&] {
      const bool written = WriteAll(TargetFileStream, buffer);
      // Emptied before the error is raised, so the exit guard, which calls this again, finds
      // nothing left to write and does not raise a second error.
      buffer.SetSize(0);
      if (!written) SaveUpdatesWriteError();
    };
    // What was gathered goes out on every path; the first error is the one
    // reported.
    TCVLScopeExit writeBufferOnExit([&] {
      record.SetSize(0);
      writeBuffer();
    });
    const int64_t blockSize = FPublishedUpdatesManager->GetBufferSize();
    for (int32_t block = 1;;) {
      // Remembers where the record starts, because ReadNextRecord moves block past it.
      const int32_t first = block;
      if (!ReadNextRecord(block)) break;
      // Ends up as the stamp of the last record read; with no records the caller's value stays as
      // it was.
      LastTimeStamp = GetNextUpdateTimestamp();
      TCVLMemoryStream* item = &record;
      if (UpdatesCompression > 0) {
        CompressAt(GetTableCompressionManager(), UpdatesCompression, record, packed);
        item = &packed;
      }
      // Each item is its stored size followed by its bytes; with compression on, that is the
      // packed size.
      buffer.WriteInteger(static_cast<int32_t>(item->GetSize()));
      item->SaveToStream(buffer, 0);
      // Tested after the item is added, so the buffer can exceed the limit by up to one item, and
      // a large record is never split.
      if (buffer.GetSize() >= kUpdatesBufferSize) writeBuffer();
      // Progress is counted in blocks of the source file, not in bytes written: a record that
      // moves block from 4 to 7 with 512-byte blocks adds 1536.
      CurrentSize += (block - first) * blockSize;
      goOn = CheckProgressInterval(Percent(CurrentSize, TotalUpdatesSize));
    }
    return goOn;
  } catch (const ECVLException& E) {
    // Save errors already carry their full text and pass unchanged; others are wrapped once.
    if (E.GetErrorCode() == kSaveUpdatesError) throw;
    UnknownSaveUpdatesError(E.GetErrorMsg());
  } catch (const Exception& E) {
    UnknownSaveUpdatesError(E.GetMessage());
  }
  // Not reached in practice, since both handlers end in a throw.
  RaiserReturnedError();
}

void TCVLTableManager::SaveUpdatesToStream(TCVLStream& TargetStream, bool WriteSize) {
  try {
    if (!FTable->GetIsPublished()) SaveUpdatesPublishError();
    TCVLMemoryStream& record = RecordStream(FPublishedUpdatesStream);
    // Taken before the placeholder is written, as the size is filled in here afterwards; with
    // WriteSize the target must therefore be able to seek.
    const int64_t sizePosition = TargetStream.GetPosition();
    if (WriteSize && TargetStream.WriteInteger(0) != 4) SaveUpdatesWriteError();
    int64_t total = 0;
    {
      TCVLScopeExit clearRecordOnExit([&] { record.SetSize(0); });
      for (int32_t block = 1; ReadNextRecord(block);) {
        const auto size = static_cast<int32_t>(record.GetSize());
        if (TargetStream.WriteInteger(size) != 4 || !WriteAll(TargetStream, record)) SaveUpdatesWriteError();
        // Counts each record's length field but not the leading size itself: records of 100 and 50
        // bytes give 158.
        total += int64_t{size} + 4;
        // The total is stored in 32 bits, so a larger one is refused rather than cut off.
        if (total > std::numeric_limits<int32_t>::max()) SaveUpdatesWriteError();
      }
    }
    if (WriteSize) {
      const int64_t end = TargetStream.GetPosition();
      TargetStream.SetPosition(sizePosition);
      if (TargetStream.WriteInteger(static_cast<int32_t>(total)) != 4) SaveUpdatesWriteError();
      // Leaves the target after the last record, so the caller can go on appending.
      TargetStream.SetPosition(end);
    }
  } catch (const ECVLException& E) {
    if (E.GetErrorCode() == kSaveUpdatesError) throw;
    UnknownSaveUpdatesError(E.GetErrorMsg());
  } catch (const Exception& E) {
    UnknownSaveUpdatesError(E.GetMessage());
  }
}

void TCVLTableManager::EmptyUpdates() {
  if (!FTable->GetIsPublished()) return;
  // Written as a row write is, under the table's transaction lock: emptied
  // in memory alone, the records would stay in the file.
  RunRowWrite([&] { FPublishedUpdatesManager->Empty(); }, nullptr);
}

// ---- Publishing -------------------------------------------------------------------------------------------

void TCVLTableManager::RunOnOpenedFreshFiles(const std::function<void()>& Operation) {
  RunOnFreshFiles([&] {
    // The list is taken once, so the guard closes the same files that were opened even if
    // Operation changes whether the table is published.
    const TTableFileList files = TableFiles();
    // Set up before the first file is opened, so that a failure halfway through still closes those
    // already open.
    TCVLScopeExit closeAllOnExit([&] {
      for (TCVLTableFileManager* file : files) file->Close();
    });
    for (TCVLTableFileManager* file : files) {
      if (file->FileExists())
        file->Open();
      else
        file->CreateAndOpen();
    }
    Operation();
  });
}

void TCVLTableManager::Publish(int32_t PublishBy) {
  const bool wasPublished = FTable->GetIsPublished();
  // The flag goes up before the file list is built inside RunOnOpenedFreshFiles, so that list is
  // made for a published table.
  if (!wasPublished) FTable->SetPublished(true);
  // Takes back only a flag that this call set; a table that was already published stays so.
  TCVLScopeExit unpublishOnFailure([&] {
    if (!wasPublished) FTable->SetPublished(false);
  });
  RunOnOpenedFreshFiles([&] {
    // The new type is in place before the checksum is set, and both before the files are written.
    FTable->SetPublishType(PublishBy);
    FTable->SetCheckSum();
    SetModified();
    for (TCVLTableFileManager* file : TableFiles()) file->Write(false);
  });
  unpublishOnFailure.Release();
}

void TCVLTableManager::Unpublish() {
  if (!FTable->GetIsPublished()) return;
  RunOnOpenedFreshFiles([&] {
    TCVLPublishedUpdatesManager& updates = *FPublishedUpdatesManager;
    // The update file is closed and removed by way of a backup copy while the table still counts
    // as published.
    updates.Close();
    updates.CreateBackupCopy(true);
    updates.DropBackupCopy();
    FTable->SetPublished(false);
    FTable->SetCheckSum();
    SetModified();
    // TableFiles is asked again after the flag is cleared, so the files written are those of an
    // unpublished table.
    for (TCVLTableFileManager* file : TableFiles()) file->Write(false);
  });
}

void TCVLTableManager::RunPublishing(bool Publishing, const std::function<void()>& Inside) {
  // True only if this call turns publishing on; just then is an old update file dropped and the
  // flag undone on failure.
  const bool marked = Publishing && !FTable->GetIsPublished();
  if (marked) {
    // An unpublished table keeps no published updates: a file of that name
    // was left by a publishing that was undone, and is made anew.
    RunOnFreshFiles([&] {
      if (FPublishedUpdatesManager->FileExists()) FPublishedUpdatesManager->Drop();
    });
    FTable->SetPublished(true);
  }
  TCVLScopeExit unmarkOnFailure([&] {
    if (marked) FTable->SetPublished(false);
  });
  // Files that do not exist are created on opening, which is how a dropped update file comes back
  // empty.
  RunOnOpenedFreshFiles(Inside);
  unmarkOnFailure.Release();
}

// Unlike Publish and Unpublish, this sets no checksum; a caller that changed the publish state has
// to do so first.
void TCVLTableManager::WritePublishedHeaders() {
  SetModified();
  for (TCVLTableFileManager* file : TableFiles()) file->Write(false);
}

std::u16string TCVLTableManager::PublishedUpdatesFileName() {
  std::u16string name;
  // The name is copied out, so it stays usable after the run has ended.
  RunOnFreshFiles([&] { name = FPublishedUpdatesManager->GetFullFileName(); });
  return name;
}

}  // namespace cvl
