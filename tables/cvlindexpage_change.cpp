// Index pages: inserting and deleting entries, splitting and merging.
#include <algorithm>
#include <cstring>

#include "config/cvlindexes.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexpage.h"

namespace cvl {

namespace {

// A key's row count is stored in its key entry as a 16-bit number (SplitRows reads and writes it
// so), and 65535 is the largest it can hold; one row more would wrap to 0.
constexpr int32_t kMaxKeyRowCount = 65535;

}  // namespace

// ---- Moving bytes -------------------------------------------------------------------------

void TCVLIndexPage::OpenBytes(int32_t At, int32_t Count) {
  // The room is reserved before Memory() is asked for, so the pointer is to the buffer as it
  // stands after any growth.
  Reserve(FTotalPageSize + Count);
  uint8_t* memory = Memory();
  // Only the bytes from At to the page's end move up. The gap keeps its old content until the
  // caller fills it, and the key and row counts are the caller's to change.
  std::memmove(memory + At + Count, memory + At, static_cast<size_t>(FTotalPageSize - At));
  FTotalPageSize += Count;
}

// The reverse of OpenBytes: the tail slides down over the Count bytes at At. The counts are again
// left to the caller.
void TCVLIndexPage::CloseBytes(int32_t At, int32_t Count) {
  uint8_t* memory = Memory();
  std::memmove(memory + At, memory + At + Count, static_cast<size_t>(FTotalPageSize - At - Count));
  FTotalPageSize -= Count;
}

// Called once for each entry added or deleted. External pages count towards the external keys,
// internal pages towards the internal keys, and pages of other kinds towards neither.
void TCVLIndexPage::CountEntry(bool Added) {
  if (GetExternal()) {
    if (Added)
      FHost->IncExternalKeys();
    else
      FHost->DecExternalKeys();
  } else if (FPageType == kIndexPageInternal) {
    if (Added)
      FHost->IncInternalKeys();
    else
      FHost->DecInternalKeys();
  }
}

// Callers go straight on to insert after this call, so they count on CorruptError not returning.
void TCVLIndexPage::DuplicateKeysError() const {
  CorruptError(FormatString(u"The index %s contains duplicate keys", {FOwnerIndex->GetName()}));
}

// ---- Inserting ------------------------------------------------------------------------------

void TCVLIndexPage::InsertKey(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key) {
  bool keyFound = false;
  // Besides the result, the search leaves Key at the place for the new entry. For a key already
  // present, a result of 0 means that its row is present too.
  const int32_t result = FindInsertPosition(NewValues, Key, keyFound);
  if (FUniqueKeys) {
    if (keyFound) DuplicateKeysError();
    InsertUniqueEntry(NewValues, NewNumber, Key);
  } else if (!keyFound) {
    InsertNewKey(NewValues, NewNumber, Key);
  } else if (!InsertRowEntry(NewValues, NewNumber, Key, result)) {
    // The entry was already there, so nothing was added: neither the host's counters nor the
    // modified flag may change.
    return;
  }
  CountEntry(true);
  SetModified(true);
}

// Leaves out the search and the duplicate check of InsertKey, so the caller must have placed Key
// at the right position already.
void TCVLIndexPage::InsertUniqueKeyAt(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key) {
  InsertUniqueEntry(NewValues, NewNumber, Key);
  CountEntry(true);
  SetModified(true);
}

void TCVLIndexPage::InsertUniqueEntry(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key) {
  // Entries have a fixed size, so the place follows from the index: entry 3 starts three entry
  // sizes after the header. An index equal to FKeyCount appends.
  OpenBytes(FHeaderSize + Key.GetKeyIndex() * FKeyStreamSize, FKeyStreamSize);
  ++FKeyCount;
  ++FRowCount;
  Key.Initialize();
  Key.Clear();
  Key.AssignEntry(NewValues);
  Key.SetNumber(NewNumber);
}

void TCVLIndexPage::InsertNewKey(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key) {
  const int32_t position = Key.GetKeyIndex();
  // FKeyRowCounts holds, for each key, the number of row entries before it, not the key's own
  // count. This must be read before the new key changes the list.
  const int32_t firstRow = GetKeyFirstRow(position);
  // The new key's row entry goes before those of the keys that follow it.
  FKeyRowCounts.insert(FKeyRowCounts.begin() + position, firstRow);
  // Each later key now has one more row before it. With first rows 0, 2, 5 and a new key at
  // position 1, the list becomes 0, 2, 2, 5 and then 0, 2, 3, 6.
  for (size_t k = static_cast<size_t>(position) + 1; k < FKeyRowCounts.size(); ++k) ++FKeyRowCounts[k];
  OpenBytes(FHeaderSize + position * FKeyStreamSize, FKeyStreamSize);
  ++FKeyCount;
  // FKeyCount already includes the new key here, because the row entries begin after all key
  // entries and have just moved up by one key entry.
  OpenBytes(SizeFor(FKeyCount, firstRow), FRowStreamSize);
  ++FRowCount;
  Key.Initialize();
  Key.Clear();
  Key.AssignEntry(NewValues);
  Key.SetNumber(NewNumber);
  Key.SetRowCount(1);
}

// Adds a row to a key the page already holds: only a row entry is opened, and the key entry just
// gets a higher count. False means that the row was there already.
bool TCVLIndexPage::InsertRowEntry(const TCVLKeyValues& NewValues, int32_t NewNumber, TCVLIndexKey& Key,
                                   int32_t RowResult) {
  if (RowResult == 0) {
    // The same row in the same key: a word that occurs twice in a row's
    // text, or a damaged index.
    if (FTextIndex && Key.GetNumber() == NewNumber) return false;
    DuplicateKeysError();
  }
  const int32_t rows = Key.GetRowCount();
  // Checked before any byte moves, so a refused insert leaves the page as it was.
  if (rows >= kMaxKeyRowCount)
    CorruptError(
        FormatString(u"The index %s holds too many rows for one key in a page", {FOwnerIndex->GetName()}));
  const int32_t keyIndex = Key.GetKeyIndex();
  const int32_t rowIndex = Key.GetRowIndex();
  OpenBytes(SizeFor(FKeyCount, GetKeyFirstRow(keyIndex) + rowIndex), FRowStreamSize);
  for (size_t k = static_cast<size_t>(keyIndex) + 1; k < FKeyRowCounts.size(); ++k) ++FKeyRowCounts[k];
  ++FRowCount;
  // The key is set on the opened row entry first, so that the row ID and number go into the gap
  // and not into a neighbouring row.
  Key.MoveToRow(rowIndex);
  Key.SetRowID(NewValues.GetRowID());
  Key.SetNumber(NewNumber);
  Key.SetRowCount(rows + 1);
  return true;
}

// ---- Deleting -------------------------------------------------------------------------------

void TCVLIndexPage::DeleteKey(TCVLIndexKey& Key) {
  const int32_t keyIndex = Key.GetKeyIndex();
  const int32_t rowIndex = Key.GetRowIndex();
  // The key index is tested first, so the row count is not read for a key outside the page.
  if (keyIndex < 0 || keyIndex >= FKeyCount || rowIndex < 0 || rowIndex >= Key.GetRowCount()) {
    throw EGeneralException(
        FormatString(u"No index entry at key %s, row %s of the index page %s",
                     {IntToString(keyIndex), IntToString(rowIndex), IntToString(GetNumber())}));
  }
  const int32_t keyAt = FHeaderSize + keyIndex * FKeyStreamSize;
  if (FUniqueKeys) {
    CloseBytes(keyAt, FKeyStreamSize);
    --FKeyCount;
  } else {
    const int32_t rows = Key.GetRowCount();
    // The row entry goes first: it lies above all key entries, so keyAt stays valid for closing
    // the key entry afterwards.
    CloseBytes(SizeFor(FKeyCount, GetKeyFirstRow(keyIndex) + rowIndex), FRowStreamSize);
    if (rows > 1) {
      Key.SetRowCount(rows - 1);
      for (size_t k = static_cast<size_t>(keyIndex) + 1; k < FKeyRowCounts.size(); ++k) --FKeyRowCounts[k];
    } else {
      CloseBytes(keyAt, FKeyStreamSize);
      FKeyRowCounts.erase(FKeyRowCounts.begin() + keyIndex);
      // After the erase, the following keys start at keyIndex and each loses one row before it:
      // first rows 0, 2, 3 without the single-row key 1 become 0, 3 and then 0, 2.
      for (size_t k = static_cast<size_t>(keyIndex); k < FKeyRowCounts.size(); ++k) --FKeyRowCounts[k];
      --FKeyCount;
    }
  }
  --FRowCount;
  // The row index stays the same, so it now stands for the entry that followed the deleted one, or
  // for one past the key's last row.
  Key.MoveToRow(rowIndex);
  CountEntry(false);
  SetModified(true);
}

// ---- Splitting ------------------------------------------------------------------------------

void TCVLIndexPage::Split(TCVLIndexPage& NewPage) {
  NewPage.SetPageType(FPageType);
  if (FUniqueKeys)
    SplitUnique(NewPage);
  else
    SplitRows(NewPage);
  SetModified(true);
  NewPage.SetModified(true);
}

void TCVLIndexPage::SplitUnique(TCVLIndexPage& NewPage) {
  // An odd key stays here: of 7 keys, 4 are kept and 3 move.
  const int32_t kept = FKeyCount - FKeyCount / 2;
  const int32_t moved = FKeyCount / 2;
  NewPage.Reserve(SizeFor(moved, 0));
  std::memcpy(NewPage.Memory() + FHeaderSize, Memory() + FHeaderSize + kept * FKeyStreamSize,
              static_cast<size_t>(moved) * static_cast<size_t>(FKeyStreamSize));
  NewPage.FKeyCount = moved;
  // The key count is set first; the row count and page size are not set here but left to
  // Recalculate.
  NewPage.Recalculate(static_cast<int32_t>(NewPage.GetBufferStream().GetSize()));
  FKeyCount = kept;
  Recalculate(static_cast<int32_t>(GetBufferStream().GetSize()));
}

void TCVLIndexPage::SplitRows(TCVLIndexPage& NewPage) {
  // A single row cannot be divided, so no entry moves.
  if (FRowCount < 2) return;
  // Row entries are split in half; the split point moves while one side
  // would not fit, in one direction only.
  int32_t kept = FRowCount - FRowCount / 2;
  int32_t keyIndex = 0;
  int32_t rowIndex = 0;
  int32_t direction = 0;
  for (;;) {
    // Finds the key at which the kept rows end, and how many of its rows are kept. For keys of 2,
    // 3 and 1 rows and kept = 3, that is key 1 with one row kept; its key entry is then needed on
    // both pages.
    GetPositionForRowCount(kept, keyIndex, rowIndex);
    const int32_t keptKeys = rowIndex > 0 ? keyIndex + 1 : keyIndex;
    if (SizeFor(FKeyCount - keyIndex, FRowCount - kept) > FPageSize && direction >= 0 &&
        kept < FRowCount - 1) {
      ++kept;
      // Fixing the direction ends the loop: if neither side fitted, the split point would
      // otherwise swing back and forth forever.
      direction = 1;
    } else if (SizeFor(keptKeys, kept) > FPageSize && direction <= 0 && kept > 1) {
      --kept;
      direction = -1;
    } else {
      break;
    }
  }
  const int32_t keptKeys = rowIndex > 0 ? keyIndex + 1 : keyIndex;
  const int32_t movedKeys = FKeyCount - keyIndex;
  const int32_t movedRows = FRowCount - kept;
  uint8_t* memory = Memory();
  const int32_t rowArea = SizeFor(FKeyCount, 0);
  const int32_t keyAt = FHeaderSize + keyIndex * FKeyStreamSize;
  // Read now, since the key entry may be overwritten below by its new count or by the row entries
  // moving down.
  const int32_t splitKeyRows = LoadLE<uint16_t>(memory + keyAt + FKeySize);

  NewPage.Reserve(SizeFor(movedKeys, movedRows));
  uint8_t* target = NewPage.Memory();
  std::memcpy(target + FHeaderSize, memory + keyAt,
              static_cast<size_t>(movedKeys) * static_cast<size_t>(FKeyStreamSize));
  std::memcpy(target + FHeaderSize + movedKeys * FKeyStreamSize, memory + rowArea + kept * FRowStreamSize,
              static_cast<size_t>(movedRows) * static_cast<size_t>(FRowStreamSize));
  // The new page's first key keeps only the rows that moved: with 3 rows and 1 kept here, it gets
  // 2. With rowIndex 0 it keeps its full count.
  StoreLE<uint16_t>(target + FHeaderSize + FKeySize, static_cast<uint16_t>(splitKeyRows - rowIndex));
  NewPage.FKeyCount = movedKeys;
  NewPage.Recalculate(static_cast<int32_t>(NewPage.GetBufferStream().GetSize()));

  if (rowIndex > 0) StoreLE<uint16_t>(memory + keyAt + FKeySize, static_cast<uint16_t>(rowIndex));
  // The kept rows close up behind the kept keys. This must follow the copying to NewPage, as it
  // can overwrite moved key entries, and the areas may overlap, hence memmove.
  std::memmove(memory + SizeFor(keptKeys, 0), memory + rowArea,
               static_cast<size_t>(kept) * static_cast<size_t>(FRowStreamSize));
  FKeyCount = keptKeys;
  Recalculate(static_cast<int32_t>(GetBufferStream().GetSize()));
}

// ---- Merging --------------------------------------------------------------------------------

void TCVLIndexPage::Merge(TCVLIndexPage& MergePage, int32_t AdjustCount) {
  if (MergePage.FHeaderSize != FHeaderSize || MergePage.FKeyStreamSize != FKeyStreamSize)
    throw EGeneralException(u"Index pages of different kinds cannot be merged");
  // The first adjust keys are not copied, but all row entries are, for keys the merge page already
  // has at its end. No stored row count is changed here.
  const int32_t adjust = FUniqueKeys ? 0 : std::clamp(AdjustCount, 0, FKeyCount);
  const int32_t movedKeys = FKeyCount - adjust;
  const int32_t keyBytes = movedKeys * FKeyStreamSize;
  const int32_t rowBytes = FRowCount * FRowStreamSize;
  // Room for the keys after the merge page's keys, then the row entries
  // after its row entries.
  MergePage.OpenBytes(MergePage.SizeFor(MergePage.FKeyCount, 0), keyBytes);
  std::memcpy(MergePage.Memory() + MergePage.SizeFor(MergePage.FKeyCount, 0),
              Memory() + FHeaderSize + adjust * FKeyStreamSize, static_cast<size_t>(keyBytes));
  // Taken after the keys' gap was opened, so it is the end of the merge page's own rows in their
  // new place.
  const int32_t rowsAt = MergePage.FTotalPageSize;
  MergePage.OpenBytes(rowsAt, rowBytes);
  std::memcpy(MergePage.Memory() + rowsAt, Memory() + SizeFor(FKeyCount, 0), static_cast<size_t>(rowBytes));
  MergePage.FKeyCount += movedKeys;
  MergePage.Recalculate(static_cast<int32_t>(MergePage.GetBufferStream().GetSize()));
  MergePage.SetModified(true);

  // This page is left empty: its old bytes stay in the buffer, but the counts and size no longer
  // cover them.
  FKeyCount = 0;
  FRowCount = 0;
  FKeyRowCounts.clear();
  FTotalPageSize = FHeaderSize;
  SetModified(true);
}

}  // namespace cvl
