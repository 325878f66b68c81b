// The indexed local cursor: the local cursor in the order of one index of
// its table (the active index). It moves with that index's navigator and
// keeps the rowset navigator on the same row, whose values are the
// cursor's current row; it goes to bookmarks and keys, finds rows by key
// (exactly or the nearest key), and keeps to a key range on the active
// index.
//
// Every move runs in the local cursor's frame: the changes of other
// sessions are taken in first, a move that found the table's files
// changed is made again, the operation's table read lock is given back,
// and the filter-row event checks the new position.
//
// Without an active index (-1, the start) it is the plain local cursor in
// physical order.
//
// Thread-safety: none; a cursor belongs to one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cursors/cvllocalcursor.h"

namespace cvl {

class TCVLContainedIndexKeyValues;
class TCVLRangeFilter;

class TCVLIndexedLocalCursor : public TCVLLocalCursor {
 public:
  TCVLIndexedLocalCursor(TCVLVirtualTableManager& Table, const std::u16string& CursorName, bool OpenReadOnly,
                         bool OpenExclusive);
  ~TCVLIndexedLocalCursor() override;

  /// The index whose order the cursor follows; -1 for none.
  int32_t GetActiveIndex() override { return FActiveIndex; }
  /// Nothing for the active index or a number outside the indexes.
  /// Otherwise the new order: the range of the old index ends, and the
  /// cursor stays on its row.
  void SetActiveIndex(int32_t Value) override;

  bool GetRangeInEffect() override;
  TCVLKeyValues* GetRangeStartValues() override;
  TCVLKeyValues* GetRangeEndValues() override;
  bool GetBOF() override;
  bool GetEOF() override;
  int32_t GetRowNumber() override;

  void InternalNext() override;
  void InternalPrior() override;
  /// True when the exact key was found; otherwise the cursor stands on the
  /// nearest row the index reached.
  bool SetToBookmark(TCVLKeyValues& BookmarkValues) override;
  void SynchronizeToBookmark(TCVLKeyValues& BookmarkValues, bool BookmarkBOF, bool BookmarkEOF) override;
  void SetToSequenceNumber(int32_t Value) override;
  /// The key of the values' row, as SetToBookmark.
  void SetToRowValues(TCVLRowValues& Values) override;
  /// NearestMatch: the first key at or after Values (the last value a
  /// prefix of a character column); true when it equals them. Otherwise
  /// only a key equal to Values is found; false and no row when none is.
  bool Find(TCVLKeyValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  /// The rows whose active-index key lies from StartValues to EndValues
  /// (compared over the values given); nothing without an active index.
  void SetRange(TCVLKeyValues& StartValues, TCVLKeyValues& EndValues) override;
  void CancelRange() override;
  /// The rows from sequence number StartSeqNumber through EndSeqNumber in
  /// the active index's order.
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  /// True for an inactive filter; otherwise whether the row's key of
  /// IndexNumber lies from the filter's start key through its end key.
  bool CheckRangeFilter(TCVLRangeFilter& Filter, TCVLRowValues& RowValues, int32_t IndexNumber) override;

  /// The active index's navigator back on the current row's key, then the
  /// rowset navigator on the navigator's row.
  void RepositionActiveRow() override;
  /// The active index's navigator answers (the rows it will visit next
  /// that lie in a row; the local cursor's answer without an index).
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;

 protected:
  void InternalFirst() override;
  void InternalLast() override;

 private:
  TCVLCursorIndexNavigator& Active() const { return GetIndexNavigator(FActiveIndex); }
  /// A move of the active index's navigator, then the rowset navigator on
  /// its row, in the move frame.
  void MoveIndex(TCVLFunctionRef<void(TCVLCursorIndexNavigator& Navigator, bool& FoundChanges)> Step);
  void InternalStep(bool Forward);
  /// RepositionActiveRow's work; answers where the navigator landed against
  /// the current row's key: 0 on it (or no current row), above 0 on a later
  /// key, below 0 on an earlier one (the row was deleted meanwhile).
  int32_t RepositionOnKey();
  int32_t FActiveIndex = -1;
};

}  // namespace cvl
