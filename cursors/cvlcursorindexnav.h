// The cursor index navigator: a local cursor's walker in the order of one
// of its table's indexes. It keeps to the cursor's key range while that
// range lies on its index, to the cursor's filters, and to a restricted
// key: while one is set only keys equal to the searched values (under the
// stored partial length and case rule) count, which is how Find without a
// nearest match and Locate through an index refuse a longer key. The keys
// are kept in the order of their exact texts: a restricted key ignoring
// case spans its case ends, and among the keys between them counts those
// equal to it ignoring case.
//
// Every local cursor owns one per index of its table; the cursor's side is
// implemented with the cursor (cvllocalcursor_indexnav.cpp).
//
// Thread-safety: none; a navigator belongs to one cursor.
#pragma once

#include <cstdint>
#include <memory>

#include "tables/cvlindexnav.h"

namespace cvl {

class TCVLContainedIndexKeyValues;
class TCVLLocalCursor;
class TCVLValues;

class TCVLCursorIndexNavigator : public TCVLIndexNavigator {
 public:
  TCVLCursorIndexNavigator(TCVLLocalCursor& Cursor, TCVLIndexManager* IndexManager, int32_t IndexNumber);
  ~TCVLCursorIndexNavigator() override;

  /// The cursor's row count.
  int32_t GetRowCount() override;
  /// The index navigator's own check and the cursor's filters.
  bool RowValid(int32_t RowNumber, int32_t Direction, bool& FoundChanges) override;
  /// The cursor's range, while the cursor follows this navigator's index.
  bool GetRangeInEffect() override;
  TCVLKeyValues* GetRangeStartKeyValues() override;
  TCVLKeyValues* GetRangeEndKeyValues() override;
  /// 0 without a range on this index; −1 for a missing key or one before
  /// the range's start, 1 for one after its end, else 0.
  int32_t CheckRange(const TCVLKeyValues& Key) override;
  /// The restricted key while one is set, else null.
  TCVLKeyValues* GetRestrictedKey() override;
  /// 0 when not restricted; 1 for a missing key; else the key compared with
  /// the restricted one (ignoring case: −1 before its first case end, 1
  /// after its last, else 0).
  int32_t CheckRestrictedKey(const TCVLKeyValues& Key) override;
  /// A restricted key ignoring case holds, between its case ends, only the
  /// keys equal to it ignoring case.
  bool KeyValid(const TCVLKeyValues& Key) override;

  /// Only keys equal to SearchValues count until ClearRestrictedKey.
  void SetRestrictedKey(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive);
  void ClearRestrictedKey();

  bool GetRestricted() const noexcept { return FRestrictedKey; }
  int32_t GetRestrictedPartialLength() const noexcept { return FRestrictedPartialLength; }
  bool GetRestrictedCaseInsensitive() const noexcept { return FRestrictedCaseInsensitive; }

 private:
  /// Whether the cursor's range applies to this navigator.
  bool OwnRange();

  TCVLLocalCursor& FCursor;
  bool FRestrictedKey = false;
  int32_t FRestrictedPartialLength = 0;
  bool FRestrictedCaseInsensitive = false;
  std::unique_ptr<TCVLContainedIndexKeyValues> FRestrictedKeyValues;
  /// The restricted key's case ends (AssignCaseEnd), while it ignores case.
  std::unique_ptr<TCVLContainedIndexKeyValues> FRestrictedFirst;
  std::unique_ptr<TCVLContainedIndexKeyValues> FRestrictedLast;
};

}  // namespace cvl
