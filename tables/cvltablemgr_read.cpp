// The table manager: rows read by number and by index key.
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "foundation/cvlguard.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlrowfile.h"
#include "tables/cvltablemgr.h"

namespace cvl {

// Reads rows in two ways: straight from the row file by number, or through an index whose
// navigator finds a key and supplies the row number. Both ways of filling a caller's values end in
// GetRowByNumber, which moves the shared row navigator and copies from it. The index navigators
// keep their position between calls, so a search or a first-key call must come before asking for
// the current or next key.
std::unique_ptr<TCVLRowsetRow> TCVLTableManager::CreateNewRow() {
  return FRowsetManager->CreateNewRow();
}

TCVLRowsetRow* TCVLTableManager::GetRow(int32_t RowNumber, int32_t Direction) {
  if (Direction == 0) return FRowsetManager->GetRow(RowNumber, false, 0, 1);
  // A nonzero direction reads ahead in that direction up to the file's limit; the row goes back
  // through PutRow.
  return FRowsetManager->GetRow(RowNumber, true, Direction, FRowsetManager->GetMaxReadAheadBufferCount());
}

void TCVLTableManager::PutRow(TCVLRowsetRow* Row) {
  FRowsetManager->PutRow(Row);
}

bool TCVLTableManager::GotoRowNumber(int32_t RowNumber) {
  if (RowNumber < 1 || RowNumber > FRowsetManager->GetLastNumber()) return false;
  bool changes = false;
  // The navigator may stop on another row, so its number is compared as well.
  return RowNavigator().GotoNumber(RowNumber, 0, changes) && RowNavigator().GetRowNumber() == RowNumber;
}

bool TCVLTableManager::GetRowByNumber(TCVLRowValues& RowValues, int32_t RowNumber) {
  if (!GotoRowNumber(RowNumber)) return false;
  const TCVLRowsetRow& row = RowNavigator().GetRow();
  // A deleted slot counts as not found and leaves RowValues untouched.
  if (row.GetStatus() == TCVLRowsetRow::kDeleted) return false;
  RowValues.Assign(RowNavigator().GetRowValues());
  return true;
}

namespace {

// The row of the navigator's current key into RowValues.
bool LoadKeyRow(TCVLTableManager& Manager, TCVLIndexNavigator& Navigator, TCVLRowValues& RowValues) {
  const int32_t number = Navigator.GetRowNumber();
  // A number of 0 means there is no current key.
  return number > 0 && Manager.GetRowByNumber(RowValues, number);
}

}  // namespace

// The row found is read at once: its buffer's fields are asked for as the
// search finds its number, its bytes as the search returns.
bool TCVLTableManager::GetRowForKey(TCVLRowValues& RowValues, int32_t IndexNumber, bool LoadRow) {
  // Keys held back from the tree have to be in it before the search, or their rows would be
  // missed.
  SettleDeferredIndex(IndexNumber);
  SetKeyValues(RowValues, IndexNumber, false);
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  bool changes = false;
  {
    navigator.SetFoundRowFile(LoadRow ? FRowsetManager.get() : nullptr);
    TCVLScopeExit forget([&] { navigator.SetFoundRowFile(nullptr); });
    // Zero is an exact match; SetKeyValues above filled the key searched for.
    if (navigator.Search(GetKeyValues(IndexNumber), 0, false, changes) != 0) return false;
  }
  // Serves as a pure existence test, with the navigator left on the key.
  if (!LoadRow) return true;
  FRowsetManager->Prefetch(navigator.GetRowNumber(), true);
  return LoadKeyRow(*this, navigator, RowValues);
}

bool TCVLTableManager::GetRowForFirstKey(TCVLRowValues& RowValues, int32_t IndexNumber) {
  SettleDeferredIndex(IndexNumber);
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  bool changes = false;
  navigator.First(changes);
  return !navigator.GetEoF() && LoadKeyRow(*this, navigator, RowValues);
}

bool TCVLTableManager::GetRowForCurrentKey(TCVLRowValues& RowValues, int32_t IndexNumber) {
  SettleDeferredIndex(IndexNumber);
  return LoadKeyRow(*this, *GetIndexNavigator(IndexNumber), RowValues);
}

bool TCVLTableManager::GetRowForNextKey(TCVLRowValues& RowValues, int32_t IndexNumber) {
  SettleDeferredIndex(IndexNumber);
  TCVLIndexNavigator& navigator = *GetIndexNavigator(IndexNumber);
  bool changes = false;
  // At the end of the index Next fails and no row is loaded.
  return navigator.Next(changes) && LoadKeyRow(*this, navigator, RowValues);
}

}  // namespace cvl
