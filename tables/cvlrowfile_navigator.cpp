// The row file: the navigator over the slots and the row writes.
#include <algorithm>

#include "config/cvlcolumns.h"
#include "foundation/cvlvalues.h"
#include "tables/cvlrowfile.h"

namespace cvl {

namespace {

// Puts a slot back on every path.
class TSlotGuard {
 public:
  TSlotGuard(TCVLRowsetManager& manager, TCVLRowsetRow* row) : FManager(manager), FRow(row) {}
  ~TSlotGuard() { FManager.PutRow(FRow); }
  TSlotGuard(const TSlotGuard&) = delete;
  TSlotGuard& operator=(const TSlotGuard&) = delete;

 private:
  TCVLRowsetManager& FManager;
  TCVLRowsetRow* FRow;
};

// Points slot values back at their own slot on every path.
class TRebind {
 public:
  TRebind(TCVLRowsetRowValues& values, TCVLRowsetRow* own) : FValues(values), FOwn(own) {}
  ~TRebind() { FValues.SetRow(FOwn); }
  TRebind(const TRebind&) = delete;
  TRebind& operator=(const TRebind&) = delete;

 private:
  TCVLRowsetRowValues& FValues;
  TCVLRowsetRow* FOwn;
};

}  // namespace

TCVLRowsetNavigator::TCVLRowsetNavigator(TCVLRowsetManager* owner, TCVLRowsetRowOwner* rowOwner)
    : FRowsetManager(owner), FRowOwner(rowOwner) {
  TCVLTableFileOwner& table = *owner->GetTableManager();
  const int32_t characterSet = table.GetTableSettings().GetCharacterSet();
  FRow = owner->CreateNewRow();
  FRowValues = std::make_unique<TCVLRowsetRowValues>(characterSet, table.GetTableColumns(), rowOwner);
  FRowValues->SetRow(FRow.get());
}

TCVLRowsetNavigator::~TCVLRowsetNavigator() = default;

// The second slot and its values serve searches and writes alone: made at
// the first of them, so that a navigator that only reads (a cursor's, most
// of the time) never makes them.
void TCVLRowsetNavigator::MakeUpdateRow() {
  if (FUpdateRowValues) return;
  TCVLTableFileOwner& table = *FRowsetManager->GetTableManager();
  FUpdateRow = FRowsetManager->CreateNewRow();
  FUpdateRowValues = std::make_unique<TCVLRowsetRowValues>(table.GetTableSettings().GetCharacterSet(),
                                                           table.GetTableColumns(), FRowOwner);
  FUpdateRowValues->SetRow(FUpdateRow.get());
}

int32_t TCVLRowsetNavigator::GetRowCount() {
  return FRowsetManager->GetRowCount();
}

void TCVLRowsetNavigator::ClearActiveRow() {
  FRow->Initialize();
  FRow->SetNumber(0);
  FRowValues->Clear();
}

int32_t TCVLRowsetNavigator::GetRowNumber() {
  return FRow->GetNumber();
}

void TCVLRowsetNavigator::SetRow(TCVLRowsetRow* row) {
  if (row == nullptr) {
    ClearActiveRow();
    return;
  }
  // The copy stands for the slot while its number, version and update
  // counter are the slot's, unless changes were dropped since it was made:
  // a rolled-back change leaves the counters where the next commit puts
  // them again.
  const uint32_t stamp = FRowsetManager->GetDropStamp();
  if (row->GetNumber() == FRow->GetNumber() && row->GetVersion() == FRow->GetVersion() &&
      row->GetUpdateCounter() == FRow->GetUpdateCounter() && stamp == FRowDropStamp)
    return;
  FRowDropStamp = stamp;
  FRow->AssignRow(*row);
  FRowValues->Reset();
}

bool TCVLRowsetNavigator::ClearWhenEmpty() {
  if (FRowsetManager->GetLastNumber() != 0) return false;
  ClearActiveRow();
  SetBOF(true);
  SetEOF(true);
  return true;
}

// The rows to read with a row that is not in the cache; a cached row is
// read from no file, so the count (which a filtered cursor finds by walking
// its bitmap) is asked only for a row that is not.
int32_t TCVLRowsetNavigator::ReadAheadFor(int32_t number, int32_t direction) {
  if (FRowsetManager->InCache(number)) return 1;
  return GetReadAhead(number, direction, TCVLRowsetManager::kReadAheadRows);
}

int32_t TCVLRowsetNavigator::NextWanted(int32_t /*Number*/) {
  return 0;
}

TCVLRowsetRow* TCVLRowsetNavigator::GetGathered(int32_t number, bool& FoundChanges) {
  FGather.clear();
  FGather.push_back(number);
  const int32_t bufferSize = std::max(FRowsetManager->GetBufferSize(), 1);
  const int32_t maxGap = std::max(1, kGatherGapBytes / bufferSize);
  const int32_t maxSpan = std::max(1, kGatherSpanBytes / bufferSize);
  const int32_t last = FRowsetManager->GetLastNumber();
  int32_t at = number;
  while (static_cast<int32_t>(FGather.size()) < TCVLRowsetManager::kReadAheadRows) {
    const int32_t next = NextWanted(at);
    if (next <= at || next > last || next - at > maxGap || next - number >= maxSpan) break;
    // A cached row is got from the cache when its turn comes.
    if (!FRowsetManager->InCache(next)) FGather.push_back(next);
    at = next;
  }
  if (FGather.size() < 2) return FRowsetManager->GetRow(number, false, kDirectionForward, 1, FoundChanges);
  return FRowsetManager->GetBufferGathered(FGather, FoundChanges);
}

bool TCVLRowsetNavigator::Fetch(int32_t number, int32_t direction, int32_t readAhead, bool& FoundChanges) {
  // A single row to read forward may have more to come further on.
  TCVLRowsetRow* row =
      readAhead == 1 && direction == kDirectionForward && !FRowsetManager->InCache(number)
          ? GetGathered(number, FoundChanges)
          : FRowsetManager->GetRow(number, readAhead > 1, direction, readAhead, FoundChanges);
  if (row == nullptr) return false;
  TSlotGuard guard(*FRowsetManager, row);
  SetRow(row);
  return true;
}

bool TCVLRowsetNavigator::GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  if (ClearWhenEmpty()) return false;
  const int32_t last = FRowsetManager->GetLastNumber();
  const int32_t number = NewNumber < 1 ? 1 : NewNumber > last ? last : NewNumber;
  // Placed on the row after the current one: likely the walk of a caller
  // that places the cursor row by row (a filter's scan, a join's lookups in
  // key order).
  if (number > 1 && number - 1 == GetRowNumber()) FRowsetManager->PrefetchAhead(number, 1);
  if (!Fetch(number, Direction, ReadAheadFor(number, Direction), FoundChanges)) return false;
  SetBOF(NewNumber < 1);
  SetEOF(NewNumber > last);
  return true;
}

void TCVLRowsetNavigator::GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) {
  GotoNumber(NewSequenceNumber, 0, FoundChanges);
}

bool TCVLRowsetNavigator::First(bool& FoundChanges) {
  FoundChanges = false;
  if (FRowsetManager->GetLastNumber() == 0) return GotoNumber(1, kDirectionForward, FoundChanges);
  if (!Fetch(1, kDirectionForward, TCVLRowsetManager::kReadAheadRows, FoundChanges)) return false;
  SetBOF(true);
  SetEOF(false);
  ValidatePosition(kDirectionForward, FoundChanges);
  return !FoundChanges && !GetEoF();
}

bool TCVLRowsetNavigator::Last(bool& FoundChanges) {
  FoundChanges = false;
  const int32_t last = FRowsetManager->GetLastNumber();
  if (last == 0) return GotoNumber(1, kDirectionBackward, FoundChanges);
  if (!Fetch(last, kDirectionBackward, TCVLRowsetManager::kReadAheadRows, FoundChanges)) return false;
  SetEOF(true);
  SetBOF(false);
  ValidatePosition(kDirectionBackward, FoundChanges);
  return !FoundChanges && !GetBoF();
}

bool TCVLRowsetNavigator::Step(bool Forward, bool& FoundChanges) {
  FoundChanges = false;
  const int32_t direction = Forward ? kDirectionForward : kDirectionBackward;
  const int32_t back = Forward ? kDirectionBackward : kDirectionForward;
  const int32_t last = FRowsetManager->GetLastNumber();
  if (last == 0) return GotoNumber(1, direction, FoundChanges);
  const int32_t current = GetRowNumber();
  if (Forward ? current < last : current > 1) {
    const int32_t number = Forward ? current + 1 : std::min(current - 1, last);
    FRowsetManager->PrefetchAhead(number, Forward ? 1 : -1);
    if (!Fetch(number, direction, ReadAheadFor(number, direction), FoundChanges)) return false;
    SetBOF(false);
    SetEOF(false);
    ValidatePosition(direction, FoundChanges);
    return !FoundChanges && !(Forward ? GetEoF() : GetBoF());
  }
  if (Forward)
    SetEOF(true);
  else
    SetBOF(true);
  ValidatePosition(back, FoundChanges);
  return false;
}

bool TCVLRowsetNavigator::Next(bool& FoundChanges) {
  return Step(true, FoundChanges);
}

bool TCVLRowsetNavigator::Prior(bool& FoundChanges) {
  return Step(false, FoundChanges);
}

int32_t TCVLRowsetNavigator::Search(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                    bool& FoundChanges) {
  FoundChanges = false;
  if (ClearWhenEmpty()) return 1;
  const int32_t last = FRowsetManager->GetLastNumber();
  for (int32_t number = 1; number <= last; ++number) {
    TCVLRowsetRow* row = FRowsetManager->GetRow(number, true, kDirectionForward,
                                                TCVLRowsetManager::kReadAheadRows, FoundChanges);
    if (row == nullptr) return 1;
    TSlotGuard guard(*FRowsetManager, row);
    if (row->GetStatus() == TCVLRowsetRow::kDeleted) continue;
    const bool valid = RowValid(number, kDirectionForward, FoundChanges);
    if (FoundChanges) return 1;
    if (!valid) continue;
    MakeUpdateRow();
    FUpdateRow->AssignRow(*row);
    FUpdateRowValues->Reset();
    if (FUpdateRowValues->Compare(SearchValues, PartialLength, CaseInsensitive) == 0) {
      SetRow(row);
      SetBOF(false);
      SetEOF(false);
      return 0;
    }
    if (number == last) {
      SetRow(row);
      SetEOF(true);
    }
  }
  return 1;
}

// ---- Row writes ----------------------------------------------------------------------------

void TCVLRowsetNavigator::Insert(int32_t NewVersion, TCVLRowValues& NewValues, int32_t& NewNumber,
                                 int32_t& NewUpdateCounter) {
  TCVLRowsetRow* row = FRowsetManager->GetNextFreeRow();
  TSlotGuard guard(*FRowsetManager, row);
  NewNumber = row->GetNumber();
  row->SetVersion(NewVersion);
  row->IncUpdateCounter();
  NewUpdateCounter = row->GetUpdateCounter();
  // Values have BLOBs only when their columns do: a list's BLOB selection
  // is filled where its row layout is set up, for the file's own columns
  // and for a copy of them (a cursor's) alike. A list laid out otherwise
  // (its row size not the slot's, or never set up) keeps the BLOB passes.
  const TCVLColumns& columns = FRowsetManager->GetTableManager()->GetTableColumns();
  const TCVLColumns& own = NewValues.GetColumns();
  const bool blobs =
      own.GetHasBlobColumns() || (&own != &columns && own.GetRowsetRowSize() != columns.GetRowsetRowSize());
  if (row->GetStatus() == TCVLRowsetRow::kReused || blobs || &NewValues == FUpdateRowValues.get())
    WriteValues(*row, NewVersion, NewValues, blobs);
  else
    CopyValueBytes(NewValues, *row);
  row->SetModified(true);
  if (row->GetRowID() > FRowsetManager->GetLastRowIDValue()) FRowsetManager->SetLastRowID(row->GetRowID());
  FRowsetManager->SetLastVersion(row->GetVersion());
  FRowsetManager->SetLastValues(NewValues);
  FRowsetManager->IncRowCount();
}

bool TCVLRowsetNavigator::Append(int32_t NewVersion, int32_t NewRowID, const TCVLRowValues& NewValues,
                                 int32_t& NewNumber) {
  const TCVLColumns& columns = FRowsetManager->GetTableManager()->GetTableColumns();
  const TCVLMemoryStream* source = NewValues.GetBufferStream();
  if (FRowsetManager->GetFreeListHead() != 0 || &NewValues.GetColumns() != &columns ||
      columns.GetHasBlobColumns() || columns.GetHasIdentityColumns() || source == nullptr)
    return false;
  auto* row = static_cast<TCVLRowsetRow*>(FRowsetManager->GetAppendBuffer());
  TSlotGuard guard(*FRowsetManager, row);
  row->FillAppended(NewVersion, *source);
  NewNumber = row->GetNumber();
  if (NewRowID > FRowsetManager->GetLastRowIDValue()) FRowsetManager->SetLastRowID(NewRowID);
  FRowsetManager->SetLastVersion(NewVersion);
  FRowsetManager->IncRowCount();
  return true;
}

void TCVLRowsetNavigator::WriteValues(TCVLRowsetRow& row, int32_t NewVersion, TCVLRowValues& NewValues,
                                      bool blobs) {
  MakeUpdateRow();
  const TRebind rebind(*FUpdateRowValues, FUpdateRow.get());
  FUpdateRowValues->SetRow(&row);
  if (row.GetStatus() == TCVLRowsetRow::kReused) {
    // The new row takes over the old row's BLOB chains.
    if (blobs) NewValues.SetBlobBlockNumbers(*FUpdateRowValues);
    FUpdateRowValues->Clear();
    row.SetStatus(TCVLRowsetRow::kActive);
  } else if (blobs) {
    NewValues.ClearBlobBlockNumbers();
  }
  if (blobs) NewValues.SaveBlobStreams(NewVersion);
  FUpdateRowValues->Assign(NewValues);
}

void TCVLRowsetNavigator::CopyValueBytes(const TCVLRowValues& NewValues, TCVLRowsetRow& row) {
  // What WriteValues' Assign through the slot's values copies; the rest of
  // that path only binds and unbinds the slot's values.
  if (const TCVLMemoryStream* source = NewValues.GetBufferStream(); source != nullptr)
    TCVLRowValues::CopyValueBytes(*source, row.GetBufferStream());
}

void TCVLRowsetNavigator::Update(TCVLRowValues& ExistingValues, int32_t ExistingNumber,
                                 int32_t& ExistingUpdateCounter) {
  TCVLRowsetRow* row = FRowsetManager->GetRow(ExistingNumber, false, 0, 1);
  TSlotGuard guard(*FRowsetManager, row);
  MakeUpdateRow();
  const TRebind rebind(*FUpdateRowValues, FUpdateRow.get());
  row->IncUpdateCounter();
  ExistingUpdateCounter = row->GetUpdateCounter();
  ExistingValues.SaveBlobStreams(row->GetVersion());
  FUpdateRowValues->SetRow(row);
  FUpdateRowValues->Assign(ExistingValues);
  row->SetModified(true);
}

void TCVLRowsetNavigator::Delete(TCVLRowValues& /*ExistingValues*/, int32_t ExistingNumber,
                                 int32_t& ExistingUpdateCounter) {
  TCVLRowsetRow* row = FRowsetManager->GetRow(ExistingNumber, false, 0, 1);
  TSlotGuard guard(*FRowsetManager, row);
  row->SetStatus(TCVLRowsetRow::kDeleted);
  row->IncUpdateCounter();
  ExistingUpdateCounter = row->GetUpdateCounter();
  FRowsetManager->SetNextFreeRow(row);
  FRowsetManager->DecRowCount();
}

}  // namespace cvl
