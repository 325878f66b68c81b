// The row file: slots, slot values, the header, the free list and row locks.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "config/cvlcolumns.h"
#include "foundation/cvlbytes.h"
#include "foundation/cvlclock.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlvalues.h"
#include "storage/cvlfilemgr.h"
#include "tables/cvlrowfile.h"
#include "tables/internal/cvlslotpool.h"

namespace cvl {

namespace {

constexpr int32_t kSystemHeaderArea = 1024;
constexpr int32_t kHeaderArea = 16384;

int32_t Wrapped(int32_t value) noexcept {
  return value >= INT32_MAX || value < 0 ? 1 : value + 1;
}

}  // namespace

// ---- Slots ------------------------------------------------------------------------

// One allocation instead of two for each of the many slots of a cache: the
// slot's bytes follow the object. The object names the pool it came from
// (null: the heap).
std::unique_ptr<TCVLRowsetRow> TCVLRowsetRow::Create(TCVLRowsetManager* owner,
                                                     tables_detail::TCVLSlotPool* pool) {
  const int32_t size = std::max(owner->GetBufferStreamSize(), 0);
  if (pool != nullptr && pool->GetBlockSize() < AllocationSize(size)) pool = nullptr;
  return std::unique_ptr<TCVLRowsetRow>(new (size, pool) TCVLRowsetRow(owner, size, pool));
}

// The cache's cost per row: keep the object from growing unnoticed (the
// walk marks of a buffer read ahead into a full cache took it from 136
// bytes to 144).
static_assert(sizeof(TCVLRowsetRow) <= 144);

size_t TCVLRowsetRow::AllocationSize(int32_t size) noexcept {
  return sizeof(TCVLRowsetRow) + static_cast<size_t>(std::max(size, 0));
}

void* TCVLRowsetRow::operator new(size_t objectSize, int32_t size, tables_detail::TCVLSlotPool* pool) {
  if (pool != nullptr) return pool->Allocate();
  return ::operator new(objectSize + static_cast<size_t>(std::max(size, 0)));
}

void TCVLRowsetRow::operator delete(TCVLRowsetRow* row, std::destroying_delete_t) noexcept {
  if (row == nullptr) return;
  tables_detail::TCVLSlotPool* pool = row->FPool;
  row->~TCVLRowsetRow();
  if (pool != nullptr)
    pool->Free(row);
  else
    ::operator delete(row);
}

void TCVLRowsetRow::operator delete(void* memory, int32_t /*size*/,
                                    tables_detail::TCVLSlotPool* pool) noexcept {
  if (pool != nullptr)
    pool->Free(memory);
  else
    ::operator delete(memory);
}

TCVLRowsetRow::TCVLRowsetRow(TCVLRowsetManager* owner, int32_t size, tables_detail::TCVLSlotPool* pool)
    : TCVLTableFileBuffer(owner, owner->GetTableManager()->GetTableSettings().GetCharacterSet(), 0),
      FPool(pool) {
  // The class is final: the bytes behind the object are the slot's.
  auto* bytes = reinterpret_cast<pCVLByteArray>(this) + sizeof(TCVLRowsetRow);
  std::memset(bytes, 0, static_cast<size_t>(size));
  GetBufferStream().SetMemory(bytes, size);
}

void TCVLRowsetRow::SetStatus(uint8_t value) noexcept {
  if (value == FStatus) return;
  FStatus = value;
  SetModified(true);
}

void TCVLRowsetRow::SetVersion(int32_t value) noexcept {
  if (value == FVersion) return;
  FVersion = value;
  SetModified(true);
}

void TCVLRowsetRow::SetUpdateCounter(int32_t value) noexcept {
  if (value == FUpdateCounter) return;
  FUpdateCounter = value;
  SetModified(true);
}

void TCVLRowsetRow::SetInternalCounter(int32_t value) noexcept {
  if (value == FInternalCounter) return;
  FInternalCounter = value;
  SetModified(true);
}

void TCVLRowsetRow::IncVersion() noexcept {
  FVersion = Wrapped(FVersion);
  SetModified(true);
}

void TCVLRowsetRow::IncUpdateCounter() noexcept {
  FUpdateCounter = Wrapped(FUpdateCounter);
  SetModified(true);
}

int32_t TCVLRowsetRow::GetRowID() const {
  const TCVLMemoryStream& stream = GetBufferStream();
  if (stream.GetSize() < kRowIDOffset + 4) return 0;
  return LoadLE<int32_t>(stream.GetMemory() + kRowIDOffset);
}

void TCVLRowsetRow::SetRowID(int32_t value) {
  TCVLMemoryStream& stream = GetBufferStream();
  if (stream.GetSize() < kRowIDOffset + 4) return;
  stream.GetMemory()[kRowIDOffset - 1] = 1;
  StoreLE<int32_t>(stream.GetMemory() + kRowIDOffset, value);
  SetModified(true);
}

int32_t TCVLRowsetRow::GetHeaderSize() const {
  return kRowHeaderSize;
}

void TCVLRowsetRow::Save() {
  // The slot header stored in place, as one write of it from the start
  // would: the bytes of the buffer's WriteBufferStream (the next number),
  // then of WriteByte and three WriteInteger for the fields; the stream
  // grows to hold them and its position ends behind them.
  TCVLMemoryStream& stream = GetBufferStream();
  if (stream.GetSize() < kRowHeaderSize) stream.SetSize(kRowHeaderSize);
  uint8_t* header = stream.GetMemory();
  StoreLE<int32_t>(header, GetNextNumber());
  header[4] = FStatus;
  StoreLE<int32_t>(header + 5, FVersion);
  StoreLE<int32_t>(header + 9, FUpdateCounter);
  StoreLE<int32_t>(header + 13, FInternalCounter);
  stream.SetPosition(kRowHeaderSize);
}

// A slot read from the file: every reader of a slot gets it parsed here
// first, so a status byte that no stored slot holds is refused here once
// (it would be live to some readers and deleted to others), and a slot
// found in the cache costs no check.
void TCVLRowsetRow::Load() {
  TCVLTableFileBuffer::Load();
  TCVLMemoryStream& stream = GetBufferStream();
  FStatus = stream.ReadByte();
  FVersion = stream.ReadInteger();
  FUpdateCounter = stream.ReadInteger();
  FInternalCounter = stream.ReadInteger();
  if (FStatus > kDeleted) [[unlikely]]
    GetRowsetManager()->StoredStatusRead(*this);
}

void TCVLRowsetRow::Initialize() {
  TCVLTableFileBuffer::Initialize();
  FStatus = 0;
  FVersion = 0;
  FUpdateCounter = 0;
  FInternalCounter = 0;
}

void TCVLRowsetRow::Assign(const TCVLTableFileBuffer& source) {
  if (const auto* row = dynamic_cast<const TCVLRowsetRow*>(&source))
    AssignRow(*row);
  else
    TCVLTableFileBuffer::Assign(source);
}

void TCVLRowsetRow::AssignRow(const TCVLRowsetRow& source) {
  TCVLTableFileBuffer::Assign(source);
  FStatus = source.FStatus;
  FVersion = source.FVersion;
  FUpdateCounter = source.FUpdateCounter;
  FInternalCounter = source.FInternalCounter;
}

void TCVLRowsetRow::FillAppended(int32_t version, const TCVLMemoryStream& source) noexcept {
  FStatus = kActive;
  FVersion = version;
  FUpdateCounter = 1;
  FInternalCounter = 0;
  TCVLMemoryStream& stream = GetBufferStream();
  const auto size = static_cast<size_t>(stream.GetSize());
  const auto header = std::min(static_cast<size_t>(kRowBufferHeaderSize), size);
  const size_t copied = std::max(std::min(static_cast<size_t>(source.GetSize()), size), header);
  uint8_t* bytes = stream.GetMemory();
  std::memset(bytes, 0, header);
  if (copied > header) std::memcpy(bytes + header, source.GetMemory() + header, copied - header);
  if (size > copied) std::memset(bytes + copied, 0, size - copied);
}

bool TCVLRowsetRow::Compare(const TCVLTableFileBuffer& other) const {
  const auto* row = dynamic_cast<const TCVLRowsetRow*>(&other);
  return row != nullptr && TCVLTableFileBuffer::Compare(other) && FStatus == row->FStatus &&
         FVersion == row->FVersion && FUpdateCounter == row->FUpdateCounter &&
         FInternalCounter == row->FInternalCounter;
}

// ---- Slot values ---------------------------------------------------------------------

TCVLRowsetRowValues::TCVLRowsetRowValues(int32_t characterSet, TCVLColumns& columns,
                                         TCVLRowsetRowOwner* owner)
    : TCVLRowValues(characterSet, columns, false), FOwner(owner) {}

void TCVLRowsetRowValues::SetRow(TCVLRowsetRow* value) {
  FRow = value;
  SetBufferStream(value == nullptr ? nullptr : &value->GetBufferStream());
}

void TCVLRowsetRowValues::ReadBlobStream(int32_t BlockNumber, TCVLMemoryStream& Stream, bool Decompress) {
  FOwner->ReadBlobStream(FRow == nullptr ? 0 : FRow->GetVersion(), BlockNumber, Stream, Decompress);
}

void TCVLRowsetRowValues::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& Stream,
                                          int32_t BlobCompression, int32_t& StoredSize) {
  FOwner->WriteBlobStream(RowVersion, BlockNumber, Stream, BlobCompression, StoredSize);
}

void TCVLRowsetRowValues::Evaluate(TCVLExprToken* Tokens, TCVLValue& Target) {
  FOwner->EvaluateRow(*this, Tokens, Target);
}

// ---- The manager: header ----------------------------------------------------------------

TCVLRowsetManager::TCVLRowsetManager(TCVLTableFileOwner* owner) : TCVLTableFileOf<TCVLRowsetRow>(owner) {}

TCVLColumns& TCVLRowsetManager::Columns() const {
  return GetTableManager()->GetTableColumns();
}

int32_t TCVLRowsetManager::ColumnCount() const {
  return Columns().GetCount();
}

bool TCVLRowsetManager::IsIdentity(int32_t index) const {
  return Columns().GetColumn(index)->GetIdentity();
}

std::u16string TCVLRowsetManager::GetFileExtension() {
  return GetTableManager()->GetTableSettings().GetRowExtension();
}

void TCVLRowsetManager::CheckMaxBuffers() {
  // Rows end below the row-lock region.
  const int64_t end = GetAvailableHeaderSize() + static_cast<int64_t>(GetNextNumber()) * GetBufferSize();
  if (end > GetTableManager()->GetTableFileManager().GetMaximumLockedFileSizeValue()) FullError();
}

int32_t TCVLRowsetManager::GetAvailableHeaderSize() {
  return GetTableManager()->GetTableSystemObject() ? kSystemHeaderArea : kHeaderArea;
}

int32_t TCVLRowsetManager::GetActualHeaderSize() {
  return BlockOffset<int32_t>(kFixedHeaderSize + 4 * ColumnCount(), 8);
}

std::u16string TCVLRowsetManager::GetBufferName() {
  return u"row";
}

std::unique_ptr<TCVLTableFileBuffer> TCVLRowsetManager::CreateBuffer() {
  const int32_t size = std::max(GetBufferStreamSize(), 0);
  return TCVLRowsetRow::Create(this, GetSlotPool(TCVLRowsetRow::AllocationSize(size)));
}

int32_t TCVLRowsetManager::CalculateMaxBufferCount() {
  const int64_t count = GetTableManager()->GetMaxRowBufferSize() / std::max(GetBufferSize(), 1);
  return static_cast<int32_t>(std::clamp<int64_t>(count, kMinBuffers, INT32_MAX));
}

int32_t TCVLRowsetManager::CalculateMaxReadAheadBufferCount() {
  return kReadAheadRows;
}

int32_t TCVLRowsetManager::GetBufferSize() {
  // A slot holds at least its header and the row ID.
  return std::max(Columns().GetRowsetRowSize(), TCVLRowsetRow::kRowIDOffset + 4);
}

int32_t TCVLRowsetManager::GetBufferStreamSize() {
  return GetBufferSize();
}

void TCVLRowsetManager::Initialize() {
  TCVLTableFileManager::Initialize();
  FRowCount = 0;
  FLastRowID = 0;
  FLastVersion = 0;
  FStatus = 0;
  // Stamped when the header is written: a private result table is emptied
  // at every execution of its query, and reading the local time took a
  // fiftieth of a point query's.
  FUpdated = 0;
  FLastValues.assign(static_cast<size_t>(ColumnCount()), 0);
  for (int32_t i = 0; i < ColumnCount(); ++i)
    FLastValues[static_cast<size_t>(i)] = Columns().GetColumn(i)->GetSeedValue();
}

void TCVLRowsetManager::ReadHeader() {
  TCVLTableFileManager::ReadHeader();
  TCVLMemoryStream& stream = GetHeaderStream();
  stream.SetPosition(kCommonHeaderSize);
  FRowCount = stream.ReadInteger();
  FLastRowID = stream.ReadInteger();
  FLastVersion = stream.ReadInteger();
  FStatus = stream.ReadByte();
  FUpdated = stream.ReadLargeInt();
  FLastValues.assign(static_cast<size_t>(ColumnCount()), 0);
  for (int32_t& value : FLastValues) value = stream.ReadInteger();
}

void TCVLRowsetManager::CheckHeaderCounts(int64_t heldBuffers) {
  TCVLTableFileManager::CheckHeaderCounts(heldBuffers);
  if (FRowCount < 0 || FRowCount > GetLastNumber())
    CorruptError(FormatString(u"Invalid %s count (%s)", {GetBufferName(), IntToString(FRowCount)}));
}

void TCVLRowsetManager::WriteHeader(bool incrementCounter) {
  FUpdated = CurrentTimeStamp(false);
  TCVLTableFileManager::WriteHeader(incrementCounter);
  TCVLMemoryStream& stream = GetHeaderStream();
  stream.WriteInteger(FRowCount);
  stream.WriteInteger(FLastRowID);
  stream.WriteInteger(FLastVersion);
  stream.WriteByte(FStatus);
  stream.WriteLargeInt(FUpdated);
  FLastValues.resize(static_cast<size_t>(ColumnCount()), 0);
  for (const int32_t value : FLastValues) stream.WriteInteger(value);
}

void TCVLRowsetManager::CopyHeader(TCVLTableFileManager& source) {
  auto* rows = dynamic_cast<TCVLRowsetManager*>(&source);
  if (rows == nullptr) return;
  FLastRowID = rows->FLastRowID;
  FLastVersion = rows->FLastVersion;
  FStatus = rows->FStatus;
  TCVLColumns& sourceColumns = rows->Columns();
  FLastValues.resize(static_cast<size_t>(ColumnCount()), 0);
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const TCVLColumn& column = *Columns().GetColumn(i);
    const int32_t old = column.GetOldPosition();
    if (old < 0 || old >= sourceColumns.GetCount() || column.GetAlterRestartIdentity() ||
        !column.GetIdentity() || !sourceColumns.GetColumn(old)->GetIdentity() ||
        static_cast<size_t>(old) >= rows->FLastValues.size())
      continue;
    FLastValues[static_cast<size_t>(i)] = rows->FLastValues[static_cast<size_t>(old)];
  }
  SetModified(true);
}

void TCVLRowsetManager::Empty() {
  const int32_t lastVersion = FLastVersion;
  TCVLTableFileManager::Empty();
  FLastVersion = lastVersion;
}

// ---- Counters ------------------------------------------------------------------------

void TCVLRowsetManager::SetRowCount(int32_t value) {
  if (value == FRowCount) return;
  FRowCount = value;
  SetModified(true);
}

void TCVLRowsetManager::IncRowCount() {
  SetRowCount(FRowCount + 1);
}

void TCVLRowsetManager::DecRowCount() {
  SetRowCount(FRowCount - 1);
}

int32_t TCVLRowsetManager::GetLastRowID() {
  // A wrapped row ID would meet the IDs of live rows: the table is full.
  if (FLastRowID >= INT32_MAX) FullError();
  SetLastRowID(std::max(FLastRowID, 0) + 1);
  return FLastRowID;
}

void TCVLRowsetManager::SetLastRowID(int32_t value) {
  if (value == FLastRowID) return;
  FLastRowID = value;
  SetModified(true);
}

int32_t TCVLRowsetManager::GetLastVersion() {
  SetLastVersion(Wrapped(FLastVersion));
  return FLastVersion;
}

void TCVLRowsetManager::SetLastVersion(int32_t value) {
  if (value == FLastVersion) return;
  FLastVersion = value;
  SetModified(true);
}

void TCVLRowsetManager::SetStatus(uint8_t value) {
  if (value == FStatus) return;
  FStatus = value;
  SetModified(true);
}

int32_t TCVLRowsetManager::GetLastValueOf(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= FLastValues.size()) return 0;
  return FLastValues[static_cast<size_t>(index)];
}

int32_t TCVLRowsetManager::GetLastValue(int32_t index) {
  if (index < 0 || index >= ColumnCount()) return 0;
  FLastValues.resize(static_cast<size_t>(ColumnCount()), 0);
  const int32_t increment = Columns().GetColumn(index)->GetIncrementValue();
  int32_t next = 0;
  // An identity value that left the range would come round onto live rows.
  if (__builtin_add_overflow(FLastValues[static_cast<size_t>(index)], increment, &next)) FullError();
  SetLastValue(index, next);
  return next;
}

void TCVLRowsetManager::SetLastValue(int32_t index, int32_t value) {
  if (index < 0 || index >= ColumnCount()) return;
  FLastValues.resize(static_cast<size_t>(ColumnCount()), 0);
  FLastValues[static_cast<size_t>(index)] = value;
  SetModified(true);
}

void TCVLRowsetManager::SetLastValues(const TCVLValues& values) {
  // The columns list their identity columns: without any, no mark moves.
  if (!Columns().GetHasIdentityColumns()) return;
  FLastValues.resize(static_cast<size_t>(ColumnCount()), 0);
  for (int32_t i = 0; i < ColumnCount() && i < values.GetCount(); ++i) {
    if (!IsIdentity(i)) continue;
    const TCVLValue* value = values.GetItem(i);
    if (value == nullptr || value->GetNull()) continue;
    const int32_t current = value->GetAsInteger();
    if (current > FLastValues[static_cast<size_t>(i)]) SetLastValue(i, current);
  }
}

// ---- Slots and the free list ---------------------------------------------------------------

std::unique_ptr<TCVLRowsetRow> TCVLRowsetManager::CreateNewRow() {
  auto row = TCVLRowsetRow::Create(this);
  row->Initialize();
  return row;
}

TCVLRowsetRow* TCVLRowsetManager::GetRow(int32_t rowNumber, bool readAhead, int32_t direction,
                                         int32_t readAheadRows, bool& foundChanges) {
  return GetBuffer(rowNumber, readAhead, direction, readAheadRows, foundChanges);
}

void TCVLRowsetManager::StoredStatusRead(const TCVLRowsetRow& row) {
  if (FVerifying) {
    FDamagedSlotsCached = true;
    return;
  }
  CorruptError(FormatString(u"Invalid %s %s status (%s)",
                            {GetBufferName(), IntToString(row.GetNumber()), IntToString(row.GetStatus())}));
}

// The slots of another status that the verification read stay out of the
// cache after it: a later read takes them from the file again and refuses
// them. A repair has given each of them a stored status by now, which its
// write is pending for, and the cache is kept.
void TCVLRowsetManager::SetVerifying(bool value) {
  FVerifying = value;
  if (value || !FDamagedSlotsCached) return;
  FDamagedSlotsCached = false;
  if (!GetModified() && GetWriteBufferCount() == 0 && GetSpilledBufferCount() == 0) FreeBuffers(false);
}

TCVLRowsetRow* TCVLRowsetManager::GetRow(int32_t rowNumber, bool readAhead, int32_t direction,
                                         int32_t readAheadRows) {
  bool foundChanges = false;
  TCVLRowsetRow* row = GetRow(rowNumber, readAhead, direction, readAheadRows, foundChanges);
  if (row == nullptr) row = GetRow(rowNumber, readAhead, direction, readAheadRows, foundChanges);
  if (row == nullptr) CorruptError(u"Cannot find row during retrieval from cache");
  return row;
}

TCVLRowsetRow* TCVLRowsetManager::GetNextFreeRow() {
  const bool fromList = GetFreeListHead() != 0;
  TCVLRowsetRow* row = GetRow(GetNextFreeNumber(), false, 0, 1);
  if (fromList && row->GetStatus() != TCVLRowsetRow::kDeleted) {
    // A damaged list must not hand out a live row's slot.
    PutRow(row);
    CorruptError(
        FormatString(u"Invalid next free %s pointer (%s)", {GetBufferName(), IntToString(row->GetNumber())}));
  }
  SetNextFreeNumber(row->GetNextNumber());
  row->SetNextNumber(0);
  row->SetVersion(0);
  row->SetUpdateCounter(0);
  row->SetInternalCounter(0);
  row->SetStatus(row->GetStatus() == TCVLRowsetRow::kDeleted ? TCVLRowsetRow::kReused
                                                             : TCVLRowsetRow::kActive);
  return row;
}

void TCVLRowsetManager::SetNextFreeRow(TCVLRowsetRow* freeRow) {
  freeRow->SetNextNumber(GetFreeListHead());
  SetNextFreeNumber(freeRow->GetNumber());
}

void TCVLRowsetManager::PutRow(TCVLRowsetRow* row) {
  PutBuffer(row);
}

// A maximum locked size so large that the row's byte would pass the end of
// the offsets (exclusive access keeps it at the largest size) gives none.
int64_t TCVLRowsetManager::RowLockOffset(int32_t rowNumber) const {
  const int64_t region = GetTableManager()->GetTableFileManager().GetMaximumLockedFileSizeValue();
  if (rowNumber < 1 || region > std::numeric_limits<int64_t>::max() - rowNumber) return -1;
  return region + rowNumber;
}

bool TCVLRowsetManager::LockRow(int32_t rowNumber) {
  if (rowNumber < 1 || GetFileStream() == nullptr) return false;
  if (GetTableManager()->GetTableFileManager().GetExclusiveFileAccessValue())
    return GetFileStream()->ExclusiveLockRow(rowNumber);
  const int64_t offset = RowLockOffset(rowNumber);
  return offset > 0 && GetFileStream()->LockRegion(offset, 1);
}

bool TCVLRowsetManager::UnlockRow(int32_t rowNumber) {
  if (rowNumber < 1 || GetFileStream() == nullptr) return false;
  if (GetTableManager()->GetTableFileManager().GetExclusiveFileAccessValue())
    return GetFileStream()->ExclusiveUnlockRow(rowNumber);
  const int64_t offset = RowLockOffset(rowNumber);
  return offset > 0 && GetFileStream()->UnlockRegion(offset, 1);
}

bool TCVLRowsetManager::LockRows(int32_t firstRow, int32_t lastRow) {
  if (firstRow < 1 || lastRow < firstRow || GetFileStream() == nullptr ||
      GetTableManager()->GetTableFileManager().GetExclusiveFileAccessValue() || RowLockOffset(lastRow) < 0)
    return false;
  return GetFileStream()->LockRegion(RowLockOffset(firstRow), int64_t{lastRow} - firstRow + 1);
}

// Exclusive access takes no ranges, so it has none to give back.
bool TCVLRowsetManager::UnlockRows(int32_t firstRow, int32_t lastRow) {
  if (firstRow < 1 || lastRow < firstRow || GetFileStream() == nullptr ||
      GetTableManager()->GetTableFileManager().GetExclusiveFileAccessValue() || RowLockOffset(lastRow) < 0)
    return false;
  return GetFileStream()->UnlockRegionPart(RowLockOffset(firstRow), int64_t{lastRow} - firstRow + 1);
}

bool TCVLRowsetManager::UnlockRowRuns(const std::vector<std::pair<int32_t, int32_t>>& runs) {
  if (GetFileStream() == nullptr || GetTableManager()->GetTableFileManager().GetExclusiveFileAccessValue())
    return runs.empty();
  bool unlocked = true;
  std::vector<TCVLLockPart> parts;
  parts.reserve(runs.size());
  for (const auto& [first, last] : runs) {
    if (first < 1 || last < first || RowLockOffset(last) < 0) {
      unlocked = false;
      continue;
    }
    parts.push_back({RowLockOffset(first), int64_t{last} - first + 1});
  }
  return GetFileStream()->UnlockRegionParts(parts) && unlocked;
}

}  // namespace cvl
