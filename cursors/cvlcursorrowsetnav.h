// The navigator of a local cursor in physical order. Without filters in
// effect it walks the row file's slots, passing over deleted ones; with
// filters it walks the set bits of the cursor's filter bitmap, reading
// ahead over runs of consecutive set bits.
//
// Thread-safety: none; a navigator belongs to one cursor.
#pragma once

#include <cstdint>

#include "tables/cvlrowfile.h"

namespace cvl {

class TCVLLocalCursor;

class TCVLCursorRowsetNavigator : public TCVLRowsetNavigator {
 public:
  TCVLCursorRowsetNavigator(TCVLLocalCursor& Cursor, TCVLRowsetManager* Owner, TCVLRowsetRowOwner* RowOwner);

  /// The rows that pass the cursor's filters.
  int32_t GetRowCount() override;
  /// A deleted slot, or a row the cursor's filters refuse, is no row to
  /// stop on.
  bool RowValid(int32_t RowNumber, int32_t Direction, bool& FoundChanges) override;
  /// With filters: the run of set bits from the row on in Direction (1 for
  /// direction 0); else the cursor's answer.
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  /// With filters and in the rows' order: the next set bit.
  int32_t NextWanted(int32_t Number) override;
  int32_t Search(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                 bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

  TCVLLocalCursor& GetCursor() const noexcept { return FCursor; }
  /// The row the cursor just wrote, which the navigator holds already (its
  /// slot's number, version and counter and its values), is current: what
  /// GotoNumber to it leaves, without looking the row up again.
  void StandOnWrittenRow() noexcept {
    SetBOF(false);
    SetEOF(false);
  }

 private:
  /// The next set bit after From (Forward) or before it whose row is
  /// live becomes current; false when none (or changes were found).
  bool SeekBit(int32_t From, bool Forward, bool& FoundChanges);
  /// Next (Forward) or Prior over the set bits.
  bool Step(bool Forward, bool& FoundChanges);
  /// No row: the active row cleared, both flags set.
  void NoRow();

  TCVLLocalCursor& FCursor;
};

}  // namespace cvl
