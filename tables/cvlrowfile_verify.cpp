// The row file: verification and repair of the slots.
#include <cmath>
#include <unordered_set>

#include "config/cvlcolumns.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "tables/cvlrowfile.h"

namespace cvl {

// Checks the slots of a row file and, on request, repairs them in place. VerifyBuffers first
// follows the free list, then visits each slot from 1 to the last number, and compares the file's
// stored totals with what the slots held. TVerifyState carries the findings between these passes:
// the free list walk decides how a slot with an unknown status is treated, and the slot walk
// gathers the count and maxima for the totals. Findings go through Report, which logs them whether
// or not they are repaired.
struct TCVLRowsetManager::TVerifyState {
  // Set only when a repair has emptied the free list; the slot walk then puts the deleted slots
  // back.
  bool ListDropped = false;
  // The slots the free list holds, as far as it was walked.
  std::unordered_set<int32_t> FreeSlots;
  int32_t LiveCount = 0;
  int32_t HighestRowID = 0;
  int32_t HighestVersion = 0;
  // Indexed by column; an entry means something only where SeenValues is true.
  std::vector<int32_t> HighestValues;
  std::vector<bool> SeenValues;
  std::unordered_set<int32_t> SeenIDs;
};

// Returns false, leaving value untouched, when the column has nothing usable. A column takes a
// flag byte and a four-byte integer, so one at offset 100 needs a stream of at least 105 bytes.
bool TCVLRowsetManager::SlotIdentity(const TCVLRowsetRow& row, int32_t index, int32_t& value) const {
  const int32_t offset = Columns().GetColumn(index)->GetRowOffset();
  const TCVLMemoryStream& stream = row.GetBufferStream();
  if (offset < kRowHeaderSize || offset + 5 > stream.GetSize() || stream.GetMemory()[offset] == 0)
    return false;
  value = LoadLE<int32_t>(stream.GetMemory() + offset + 1);
  return true;
}

// foundErrors is only ever set to true here, so findings add up across calls and the caller must
// initialise it.
void TCVLRowsetManager::Report(std::u16string_view format, std::initializer_list<std::u16string_view> args,
                               bool& foundErrors, bool repairErrors) {
  LogVerifyMessage(FormatString(format, args), {}, {}, repairErrors);
  foundErrors = true;
}

void TCVLRowsetManager::VerifyFreeList(TVerifyState& state, bool& foundErrors, bool repairErrors) {
  const std::u16string name = GetBufferName();
  const int32_t last = GetLastNumber();
  std::unordered_set<int32_t>& visited = state.FreeSlots;
  int32_t number = GetFreeListHead();
  while (number >= 1 && number <= last) {
    TCVLRowsetRow* row = GetRow(number, true, kDirectionForward, kReadAheadRows);
    // Inserted before the link is tested, so a slot linking to itself is caught too. With 3 -> 5
    // -> 3, the walk stops at slot 5 because 3 is already in the set.
    visited.insert(number);
    // Kept in a local because a repair may zero the row's link, and the row is put back before the
    // walk moves on.
    const int32_t link = row->GetNextNumber();
    bool broken = true;
    // A slot on the list whose status byte is none a stored slot holds was
    // deleted: the list goes on through it.
    if (row->GetStatus() > TCVLRowsetRow::kDeleted) {
      Report(u"Invalid %s %s status (%s)", {name, IntToString(number), IntToString(row->GetStatus())},
             foundErrors, repairErrors);
      if (repairErrors) row->SetStatus(TCVLRowsetRow::kDeleted);
    }
    if (row->GetStatus() == TCVLRowsetRow::kActive)
      Report(u"Invalid next free %s pointer (%s)", {name, IntToString(number)}, foundErrors, repairErrors);
    else if (link < 0 || link > last + 1)
      Report(u"Invalid next free %s pointer (%s)", {name, IntToString(link)}, foundErrors, repairErrors);
    else if (visited.count(link) != 0)
      Report(u"Recursive next %s pointer (%s)", {name, IntToString(link)}, foundErrors, repairErrors);
    else
      broken = false;
    // One bad link makes the rest of the chain unreachable, so the whole list is emptied rather
    // than cut at this slot.
    if (broken && repairErrors) {
      row->SetNextNumber(0);
      SetNextFreeNumber(0);
      state.ListDropped = true;
    }
    PutRow(row);
    if (broken) return;
    number = link;
  }
}

void TCVLRowsetManager::VerifySlot(TCVLRowsetRow& row, TVerifyState& state, bool& foundErrors,
                                   bool repairErrors) {
  const std::u16string name = GetBufferName();
  const std::u16string number = IntToString(row.GetNumber());
  // A status byte that no stored slot holds, on a slot that no free list
  // holds: the slot of a live row (a repair makes it active again).
  const bool listed = state.FreeSlots.count(row.GetNumber()) != 0;
  if (row.GetStatus() > TCVLRowsetRow::kDeleted && !listed) {
    Report(u"Invalid %s %s status (%s)", {name, number, IntToString(row.GetStatus())}, foundErrors,
           repairErrors);
    if (repairErrors) row.SetStatus(TCVLRowsetRow::kActive);
  }
  // Without repair a listed slot keeps its unknown status; the second test still treats it as
  // deleted, so it isn't counted as live.
  if (row.GetStatus() == TCVLRowsetRow::kDeleted || (row.GetStatus() > TCVLRowsetRow::kDeleted && listed)) {
    if (repairErrors && state.ListDropped) SetNextFreeRow(&row);
  } else {
    if (row.GetNextNumber() != 0) {
      Report(u"Invalid next %s pointer (%s)", {name, IntToString(row.GetNextNumber())}, foundErrors,
             repairErrors);
      if (repairErrors) row.SetNextNumber(0);
    }
    if (row.GetVersion() < 0) {
      Report(u"Invalid %s %s version (%s)", {name, number, IntToString(row.GetVersion())}, foundErrors,
             repairErrors);
      if (repairErrors) row.SetVersion(GetLastVersion());
    }
    if (row.GetUpdateCounter() < 0) {
      Report(u"Invalid %s %s update counter (%s)", {name, number, IntToString(row.GetUpdateCounter())},
             foundErrors, repairErrors);
      if (repairErrors) row.SetUpdateCounter(1);
    }
    const int32_t id = row.GetRowID();
    if (id <= 0 || state.SeenIDs.count(id) != 0) {
      Report(u"Invalid %s %s ID (%s)", {name, number, IntToString(id)}, foundErrors, repairErrors);
      if (repairErrors) {
        // The stored last ID may lag behind the rows: with 5 stored and 9 already seen, it is
        // raised to 9 before a new ID is drawn.
        SetLastRowID(std::max(GetLastRowIDValue(), state.HighestRowID));
        row.SetRowID(GetLastRowID());
      }
    }
    // Read again because a repair may have replaced the ID; one that is still zero or negative
    // stays out of the maximum.
    if (row.GetRowID() > 0) {
      state.SeenIDs.insert(row.GetRowID());
      state.HighestRowID = std::max(state.HighestRowID, row.GetRowID());
    }
    ++state.LiveCount;
    for (int32_t i = 0; i < ColumnCount(); ++i) {
      int32_t value = 0;
      if (!IsIdentity(i) || !SlotIdentity(row, i, value)) continue;
      const auto at = static_cast<size_t>(i);
      // The first value is taken whatever its sign. Against the initial 0 alone, a column holding
      // -7 and -3 would wrongly end with 0 instead of -3.
      if (!state.SeenValues[at] || value > state.HighestValues[at]) state.HighestValues[at] = value;
      state.SeenValues[at] = true;
    }
  }
  // Deleted slots count here as well, unlike for the row IDs and identity values.
  state.HighestVersion = std::max(state.HighestVersion, row.GetVersion());
}

// The row count must match exactly, but the last ID, version and identity values are only wrong
// when too low; higher ones are accepted and never lowered.
void TCVLRowsetManager::VerifyTotals(const TVerifyState& state, bool& foundErrors, bool repairErrors) {
  const std::u16string name = GetBufferName();
  if (GetRowCount() != state.LiveCount) {
    Report(u"Invalid %s count (%s)", {name, IntToString(GetRowCount())}, foundErrors, repairErrors);
    if (repairErrors) SetRowCount(state.LiveCount);
  }
  if (GetLastRowIDValue() < state.HighestRowID) {
    Report(u"Invalid last %s ID (%s)", {name, IntToString(GetLastRowIDValue())}, foundErrors, repairErrors);
    if (repairErrors) SetLastRowID(state.HighestRowID);
  }
  if (GetLastVersionValue() < state.HighestVersion) {
    Report(u"Invalid last %s version (%s)", {name, IntToString(GetLastVersionValue())}, foundErrors,
           repairErrors);
    if (repairErrors) SetLastVersion(state.HighestVersion);
  }
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const auto at = static_cast<size_t>(i);
    if (!IsIdentity(i) || !state.SeenValues[at] || GetLastValueOf(i) >= state.HighestValues[at]) continue;
    Report(u"Invalid last %s identity value (%s)", {name, IntToString(GetLastValueOf(i))}, foundErrors,
           repairErrors);
    if (repairErrors) SetLastValue(i, state.HighestValues[at]);
  }
}

bool TCVLRowsetManager::VerifyBuffers(bool& foundErrors, bool repairErrors) {
  TCVLTableFileOwner& table = *GetTableManager();
  // Stays -1 if the walk is stopped or throws.
  FVerifiedRowCount = -1;
  // The walk reads slots of every status, to report them.
  const bool verifying = FVerifying;
  SetVerifying(true);
  TCVLScopeExit restoreOnExit([&] { SetVerifying(verifying); });
  table.StatusMessage(u"Verifying rows (structure-only)");
  table.StartProgress();
  bool stopped = false;
  {
    TCVLScopeExit endProgressOnExit([&] { table.EndProgress(); });
    TVerifyState state;
    state.HighestValues.assign(static_cast<size_t>(ColumnCount()), 0);
    state.SeenValues.assign(static_cast<size_t>(ColumnCount()), false);
    // Must precede the slot walk, which relies on FreeSlots and ListDropped.
    VerifyFreeList(state, foundErrors, repairErrors);
    const int32_t last = GetLastNumber();
    for (int32_t number = 1; number <= last && !stopped; ++number) {
      TCVLRowsetRow* row = GetRow(number, true, kDirectionForward, kReadAheadRows);
      {
        TCVLScopeExit putRowOnExit([&] { PutRow(row); });
        VerifySlot(*row, state, foundErrors, repairErrors);
      }
      // last is at least 1 inside the loop, so the division is defined; slot 2 of 3 gives 67.
      const auto percent = static_cast<int32_t>(std::lround(static_cast<double>(number) / last * 100.0));
      stopped = !table.CheckProgressInterval(percent);
    }
    // A stopped walk has seen only some slots, and repairing totals from it would store too small
    // a count. Slot repairs already made remain.
    if (!stopped) {
      VerifyTotals(state, foundErrors, repairErrors);
      FVerifiedRowCount = state.LiveCount;
    }
  }
  // Tells whether the walk finished, not whether the file was sound; errors are reported through
  // foundErrors.
  return !stopped;
}

}  // namespace cvl
