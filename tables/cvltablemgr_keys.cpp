// The table manager: the index keys of rows (key buffers, the changed-key
// tests, the keys of ordinary and text indexes inserted, updated and
// deleted with the row).
#include <algorithm>
#include <utility>

#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlwords.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlindexbulk.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

int32_t RowIDOf(TCVLRowValues& Values) {
  TCVLValue* first = Values.GetCount() > 0 ? Values.GetItem(0) : nullptr;
  return first == nullptr || first->GetNull() ? 0 : first->GetAsInteger();
}

bool KeyCarriesRowID(const TCVLIndex& Index) {
  const int32_t type = Index.GetIndexType();
  return type == kIndexTypeOrdinary || type == kIndexTypeForeignKey || type == kIndexTypeUnique;
}

void SetKeyRowID(TCVLContainedIndexKeyValues& Key, TCVLRowValues& RowValues, bool IncludeRowID) {
  Key.SetRowID(IncludeRowID && KeyCarriesRowID(Key.GetOwnerIndex()) ? RowIDOf(RowValues) : 0);
}

void SetKeyRowID(TCVLContainedIndexKeyValues& Key, int32_t RowID) {
  Key.SetRowID(KeyCarriesRowID(Key.GetOwnerIndex()) ? RowID : 0);
}

int32_t SourcePosition(const TCVLIndex& Index, int32_t Column) {
  return Index.GetColumns().GetIndexColumn(Column)->GetSourceColumn()->GetPosition();
}

// The words of List as texts.
std::vector<std::u16string> WordsOf(const TCVLWordList* List) {
  std::vector<std::u16string> words;
  if (List == nullptr) return words;
  for (int32_t i = 0; i < List->GetNumWords(); ++i)
    words.push_back(List->GetWords()[static_cast<size_t>(i)]->GetValue());
  return words;
}

}  // namespace

TCVLContainedIndexKeyValues& TCVLTableManager::KeyBuffer(int32_t IndexNumber) {
  TCVLIndex& index = *FTable->GetIndexes().GetIndex(IndexNumber);
  const auto slot = static_cast<size_t>(IndexNumber);
  if (FKeyValues.size() <= slot) FKeyValues.resize(slot + 1);
  std::unique_ptr<TCVLContainedIndexKeyValues>& key = FKeyValues[slot];
  // The buffer follows the index when indexes were added or dropped.
  if (!key || &key->GetOwnerIndex() != &index) {
    DropCheckedKey(IndexNumber);
    key = std::make_unique<TCVLContainedIndexKeyValues>(GetEvaluator().GetCharacterSet(), index);
  }
  return *key;
}

// Whoever takes the buffer may write it.
TCVLContainedIndexKeyValues& TCVLTableManager::GetKeyValues(int32_t IndexNumber) {
  DropCheckedKey(IndexNumber);
  return KeyBuffer(IndexNumber);
}

TCVLContainedIndexKeyValues& TCVLTableManager::SetKeyValues(TCVLRowValues& RowValues, int32_t IndexNumber,
                                                            bool IncludeRowID) {
  TCVLContainedIndexKeyValues& key = GetKeyValues(IndexNumber);
  const TCVLIndex& index = key.GetOwnerIndex();
  for (int32_t i = 0; i < index.GetColumns().GetCount(); ++i)
    key.GetItem(i)->Assign(*RowValues.GetItem(SourcePosition(index, i)));
  SetKeyRowID(key, RowValues, IncludeRowID);
  return key;
}

// ---- The keys an insert's check built ---------------------------------------------------------

TCVLTableManager::TInsertScope::TInsertScope(TCVLTableManager& Manager, const TCVLRowValues& Values)
    : FManager(Manager), FOuter(Manager.FInsertValues) {
  Manager.FInsertValues = &Values;
  std::fill(Manager.FCheckedKeys.begin(), Manager.FCheckedKeys.end(), 0);
}

TCVLTableManager::TInsertScope::~TInsertScope() {
  FManager.FInsertValues = FOuter;
  std::fill(FManager.FCheckedKeys.begin(), FManager.FCheckedKeys.end(), 0);
}

void TCVLTableManager::MarkCheckedKey(int32_t IndexNumber, const TCVLRowValues& RowValues, bool Searched) {
  if (&RowValues != FInsertValues) return;
  const auto slot = static_cast<size_t>(IndexNumber);
  if (FCheckedKeys.size() <= slot) FCheckedKeys.resize(slot + 1);
  FCheckedKeys[slot] = Searched ? 2 : 1;
}

void TCVLTableManager::DropCheckedKey(int32_t IndexNumber) {
  const auto slot = static_cast<size_t>(IndexNumber);
  if (slot < FCheckedKeys.size()) FCheckedKeys[slot] = 0;
}

// The marked buffer, its mark taken: a row insert adds or drops no index,
// so the buffer is still the index's own.
TCVLContainedIndexKeyValues* TCVLTableManager::TakeCheckedKey(int32_t IndexNumber,
                                                              const TCVLRowValues& RowValues,
                                                              bool& Searched) {
  const auto slot = static_cast<size_t>(IndexNumber);
  if (&RowValues != FInsertValues || slot >= FCheckedKeys.size() || FCheckedKeys[slot] == 0) return nullptr;
  Searched = FCheckedKeys[slot] == 2;
  FCheckedKeys[slot] = 0;
  return FKeyValues[slot].get();
}

bool TCVLTableManager::KeyValuesNull(int32_t IndexNumber) {
  return KeyValuesNull(KeyBuffer(IndexNumber));
}

bool TCVLTableManager::AllKeyValuesNull(int32_t IndexNumber) {
  return AllKeyValuesNull(KeyBuffer(IndexNumber));
}

bool TCVLTableManager::KeyValuesNull(const TCVLContainedIndexKeyValues& Key) {
  for (int32_t i = 0; i < Key.GetCount(); ++i)
    if (Key.GetItem(i)->GetNull()) return true;
  return false;
}

bool TCVLTableManager::AllKeyValuesNull(const TCVLContainedIndexKeyValues& Key) {
  for (int32_t i = 0; i < Key.GetCount(); ++i)
    if (!Key.GetItem(i)->GetNull()) return false;
  return true;
}

bool TCVLTableManager::KeyValuesModified(TCVLRowValues& RowValues, int32_t IndexNumber) {
  const TCVLIndex& index = *FTable->GetIndexes().GetIndex(IndexNumber);
  TCVLRowValues& stored = RowNavigator().GetRowValues();
  for (int32_t i = 0; i < index.GetColumns().GetCount(); ++i) {
    const int32_t position = SourcePosition(index, i);
    const TCVLRowValue& value = RowValues.GetRowValue(position);
    if (value.GetModified() && value.Compare(*stored.GetItem(position), 0, false,
                                             index.GetColumns().GetIndexColumn(i)->GetCollation()) != 0)
      return true;
  }
  return false;
}

bool TCVLTableManager::RowValuesModified(TCVLRowValues& RowValues) {
  TCVLRowValues& stored = RowNavigator().GetRowValues();
  for (int32_t i = 0; i < RowValues.GetCount(); ++i) {
    const TCVLRowValue& value = RowValues.GetRowValue(i);
    if (value.GetModified() && value.Compare(*stored.GetItem(i), 0, false, value.GetCollation()) != 0)
      return true;
  }
  return false;
}

std::unique_ptr<TCVLWordList> TCVLTableManager::GetWordList(TCVLRowValues& RowValues, int32_t IndexNumber) {
  const TCVLIndex& index = *FTable->GetIndexes().GetIndex(IndexNumber);
  const TCVLValue& value = *RowValues.GetItem(SourcePosition(index, 0));
  std::u16string text = value.GetNull() ? std::u16string() : value.GetAsString();
  if (const TCVLColumn* filterColumn = index.GetTextFilterTypeColumn()) {
    const TCVLValue& filterType = *RowValues.GetItem(filterColumn->GetPosition());
    if (!filterType.GetNull()) {
      std::u16string filtered;
      index.FilterText(filterType.GetAsString(), text, filtered);
      text = std::move(filtered);
    }
  }
  return index.BuildWordList(text, false);
}

// ---- Keys of a row ------------------------------------------------------------------------------

int32_t TCVLTableManager::NewRowIDOf(TCVLRowValues& RowValues) const {
  return FAppendedRowID != 0 ? FAppendedRowID : RowIDOf(RowValues);
}

// A key the insert's key check built from the same row values is taken as
// it is, with the row ID added: from the check to here the insert writes
// none of the row's key columns (publishing reads the row, the row file
// copies it and sets only BLOB block numbers, and no key is on a BLOB), and
// every other writer of the buffer takes it through GetKeyValues, which
// drops the mark. A key the check searched for is placed along the check's
// search where the index has not changed since (InsertChecked).
void TCVLTableManager::InsertNewKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) {
  if (IndexNumber == FPendingDeferral.Index && !FDeferredIndex) {
    if (FPendingDeferral.HeldRow == 0) {
      // The first key is held as the index's key buffer would hold it.
      DropCheckedKey(IndexNumber);
      TCVLIndex& index = *FTable->GetIndexes().GetIndex(IndexNumber);
      if (!FHeldKey || &FHeldKey->GetOwnerIndex() != &index)
        FHeldKey = std::make_unique<TCVLContainedIndexKeyValues>(GetEvaluator().GetCharacterSet(), index);
      for (int32_t i = 0; i < index.GetColumns().GetCount(); ++i)
        FHeldKey->GetItem(i)->Assign(*RowValues.GetItem(SourcePosition(index, i)));
      SetKeyRowID(*FHeldKey, NewRowIDOf(RowValues));
      FPendingDeferral.HeldRow = RowNumber;
      return;
    }
    StartDeferredIndex();
  }
  if (FDeferredIndex && IndexNumber == FDeferredIndex->GetIndexNumber()) {
    // The builder writes the row's values into the key's slots as the
    // index's key values would hold them: no copy of them in between, and
    // the common kinds of values straight from the row.
    DropCheckedKey(IndexNumber);
    TCVLIndexKeyValues& key = *FDeferredKey;
    const TCVLIndex& index = key.GetOwnerIndex();
    const int32_t rowID = KeyCarriesRowID(index) ? NewRowIDOf(RowValues) : 0;
    if (FDeferredIndex->AddRow(RowValues, FDeferredPositions, rowID, RowNumber)) return;
    key.DeleteAll();
    for (const int32_t position : FDeferredPositions) key.Add(RowValues.GetItem(position));
    key.SetRowID(rowID);
    FDeferredIndex->Add(key, RowNumber);
    return;
  }
  bool searched = false;
  TCVLContainedIndexKeyValues* key = TakeCheckedKey(IndexNumber, RowValues, searched);
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  if (key == nullptr) {
    if (FAppendedRowID == 0) {
      navigator.Insert(SetKeyValues(RowValues, IndexNumber, true), RowNumber);
      return;
    }
    TCVLContainedIndexKeyValues& built = SetKeyValues(RowValues, IndexNumber, false);
    SetKeyRowID(built, FAppendedRowID);
    navigator.Insert(built, RowNumber);
    return;
  }
  SetKeyRowID(*key, NewRowIDOf(RowValues));
  if (searched)
    navigator.InsertChecked(*key, RowNumber);
  else
    navigator.Insert(*key, RowNumber);
}

void TCVLTableManager::DeleteExistingKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) {
  GetIndexNavigator(IndexNumber)->Delete(SetKeyValues(RowValues, IndexNumber, true), RowNumber);
}

void TCVLTableManager::UpdateExistingKey(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) {
  if (!KeyValuesModified(RowValues, IndexNumber)) return;
  DeleteExistingKey(IndexNumber, RowNavigator().GetRowValues(), RowNumber);
  InsertNewKey(IndexNumber, RowValues, RowNumber);
}

namespace {

// One key per word, inserted or deleted.
void ForEachWordKey(TCVLContainedIndexKeyValues& Key, int32_t RowID, const std::vector<std::u16string>& Words,
                    const std::function<void(TCVLContainedIndexKeyValues&)>& Action) {
  for (const std::u16string& word : Words) {
    Key.GetItem(0)->SetAsString(word);
    Key.SetRowID(RowID);
    Action(Key);
  }
}

}  // namespace

void TCVLTableManager::InsertNewTextKeys(int32_t IndexNumber, TCVLRowValues& RowValues, int32_t RowNumber) {
  std::unique_ptr<TCVLWordList> words = GetWordList(RowValues, IndexNumber);
  TCVLIndexNavigator* navigator = GetIndexNavigator(IndexNumber);
  ForEachWordKey(GetKeyValues(IndexNumber), RowIDOf(RowValues), WordsOf(words.get()),
                 [&](TCVLContainedIndexKeyValues& key) { navigator->Insert(key, RowNumber); });
}

void TCVLTableManager::DeleteExistingTextKeys(int32_t IndexNumber, TCVLRowValues& RowValues,
                                              int32_t RowNumber) {
  std::unique_ptr<TCVLWordList> words = GetWordList(RowValues, IndexNumber);
  TCVLIndexNavigator* navigator = GetIndexNavigator(IndexNumber);
  ForEachWordKey(GetKeyValues(IndexNumber), RowIDOf(RowValues), WordsOf(words.get()),
                 [&](TCVLContainedIndexKeyValues& key) { navigator->Delete(key, RowNumber); });
}

void TCVLTableManager::UpdateExistingTextKeys(int32_t IndexNumber, TCVLRowValues& RowValues,
                                              int32_t RowNumber) {
  const TCVLIndex& index = *FTable->GetIndexes().GetIndex(IndexNumber);
  if (!RowValues.GetRowValue(SourcePosition(index, 0)).GetModified()) return;
  TCVLRowValues& stored = RowNavigator().GetRowValues();
  std::unique_ptr<TCVLWordList> oldWords = GetWordList(stored, IndexNumber);
  std::unique_ptr<TCVLWordList> newWords = GetWordList(RowValues, IndexNumber);
  TCVLIndexNavigator* navigator = GetIndexNavigator(IndexNumber);
  if (oldWords && newWords) {
    ForEachWordKey(GetKeyValues(IndexNumber), RowIDOf(stored), WordsOf(oldWords->Difference(*newWords).get()),
                   [&](TCVLContainedIndexKeyValues& key) { navigator->Delete(key, RowNumber); });
    ForEachWordKey(GetKeyValues(IndexNumber), RowIDOf(RowValues),
                   WordsOf(newWords->Difference(*oldWords).get()),
                   [&](TCVLContainedIndexKeyValues& key) { navigator->Insert(key, RowNumber); });
    return;
  }
  ForEachWordKey(GetKeyValues(IndexNumber), RowIDOf(stored), WordsOf(oldWords.get()),
                 [&](TCVLContainedIndexKeyValues& key) { navigator->Delete(key, RowNumber); });
  ForEachWordKey(GetKeyValues(IndexNumber), RowIDOf(RowValues), WordsOf(newWords.get()),
                 [&](TCVLContainedIndexKeyValues& key) { navigator->Insert(key, RowNumber); });
}

void TCVLTableManager::ApplyKeys(TCVLRowValues& RowValues, int32_t RowNumber, TKeyOperation TextKeys,
                                 TKeyOperation Key) {
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < GetIndexNavigatorCount(); ++i)
    (this->*(indexes.GetIndex(i)->GetIndexType() == kIndexTypeText ? TextKeys : Key))(i, RowValues,
                                                                                      RowNumber);
}

void TCVLTableManager::InsertKeys(TCVLRowValues& RowValues, int32_t RowNumber) {
  ApplyKeys(RowValues, RowNumber, &TCVLTableManager::InsertNewTextKeys, &TCVLTableManager::InsertNewKey);
}

void TCVLTableManager::UpdateKeys(TCVLRowValues& RowValues, int32_t RowNumber) {
  BuildDeferredKeys(false);
  ApplyKeys(RowValues, RowNumber, &TCVLTableManager::UpdateExistingTextKeys,
            &TCVLTableManager::UpdateExistingKey);
}

void TCVLTableManager::DeleteKeys(TCVLRowValues& RowValues, int32_t RowNumber) {
  BuildDeferredKeys(false);
  ApplyKeys(RowValues, RowNumber, &TCVLTableManager::DeleteExistingTextKeys,
            &TCVLTableManager::DeleteExistingKey);
}

// ---- Deferred index keys ------------------------------------------------------------------------

bool TCVLTableManager::DeferIndexKeys(int32_t IndexNumber, int64_t RunBytes, int64_t MaxBytes) {
  if (FDeferredIndex || FPendingDeferral.Index >= 0 || !InBatchUpdate() || !FIndexManager ||
      IndexNumber < 0 || IndexNumber >= GetIndexNavigatorCount())
    return false;
  if (!TCVLIndexBulkBuilder::Supports(*FTable->GetIndexes().GetIndex(IndexNumber)) ||
      FIndexManager->GetHeader(IndexNumber).RootNumber != 0)
    return false;
  FPendingDeferral = {IndexNumber, RunBytes, 0};
  FDeferredMaxBytes = MaxBytes;
  return true;
}

// The index's keys go into its tree only through InsertNewKey until it is
// built (its reads and the row changes build it first): it is still empty.
void TCVLTableManager::StartDeferredIndex() {
  const TPendingDeferral pending = std::exchange(FPendingDeferral, TPendingDeferral{});
  const TCVLIndex& index = *FTable->GetIndexes().GetIndex(pending.Index);
  if (!FRunRooms) FRunRooms = std::make_unique<TCVLRunRooms>();
  FDeferredIndex = std::make_unique<TCVLIndexBulkBuilder>(*FIndexManager, pending.Index, pending.RunBytes,
                                                          FRunRooms.get());
  FDeferredKey = std::make_unique<TCVLIndexKeyValues>(GetEvaluator().GetCharacterSet(),
                                                      *FTable->GetIndexes().GetIndex(pending.Index));
  FDeferredPositions.clear();
  for (int32_t i = 0; i < index.GetColumns().GetCount(); ++i)
    FDeferredPositions.push_back(SourcePosition(index, i));
  if (pending.HeldRow != 0) FDeferredIndex->Add(*FHeldKey, pending.HeldRow);
}

void TCVLTableManager::DropDeferredIndex() noexcept {
  FDeferredIndex.reset();
  FPendingDeferral = {};
}

int32_t TCVLTableManager::GetDeferredIndexNumber() const noexcept {
  return FDeferredIndex ? FDeferredIndex->GetIndexNumber() : FPendingDeferral.Index;
}

// The keys are gone whatever the build's end: a failed build leaves the
// batch to be aborted. Inside a row's change its buffers may be in use, so
// the pages wait there for the batch's next write. A single key held is
// inserted as any key.
void TCVLTableManager::BuildDeferredKeys(bool WritePages) {
  if (FPendingDeferral.Index >= 0) {
    const TPendingDeferral pending = std::exchange(FPendingDeferral, TPendingDeferral{});
    if (pending.HeldRow != 0) GetIndexNavigator(pending.Index)->Insert(*FHeldKey, pending.HeldRow);
    return;
  }
  if (!FDeferredIndex) return;
  const std::unique_ptr<TCVLIndexBulkBuilder> builder = std::move(FDeferredIndex);
  builder->Build(WritePages ? std::function<void()>([&] { FlushBatchUpdate(); }) : nullptr);
}

void TCVLTableManager::BuildDeferredIndex() {
  // A deferral that got no key leaves the index as it is: empty.
  if (!FDeferredIndex && FPendingDeferral.HeldRow == 0) {
    FPendingDeferral = {};
    return;
  }
  RunRowWrite([&] { BuildDeferredKeys(true); }, nullptr);
}

int32_t TCVLTableManager::IndexNumberOf(const TCVLIndex* Index) const {
  TCVLIndexes& indexes = FTable->GetIndexes();
  for (int32_t i = 0; i < indexes.GetCount(); ++i)
    if (indexes.GetIndex(i) == Index) return i;
  return -1;
}

std::u16string TCVLTableManager::KeyText(int32_t IndexNumber) {
  return KeyValuesAsString(KeyBuffer(IndexNumber));
}

}  // namespace cvl
