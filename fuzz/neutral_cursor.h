// A cursor that answers every operation a test double does not need with
// nothing: no rows, no ranges, no filters, no moves. The cursor doubles of the
// fuzz checks and of the storage tests derive from it and override only what
// they serve.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/cvlcursor.h"

namespace cvl::storagecheck {

// Gives the overridden cursor operations empty bodies or a fixed zero, false, null or empty
// result, and adds no fields to the base. Since nothing is stored, a setter has no effect on its
// getter: after SetRowNumber(5), GetRowNumber still returns 0. Construction goes through the
// inherited base constructors. A derived double should override related operations together, or
// the neutral half will contradict the half it serves.
class TNeutralCursor : public TCVLCursor {
 public:
  using TCVLCursor::TCVLCursor;

  // Stays false even after SetRange, which drops both key arguments; this agrees with the null
  // start and end values below.
  bool GetRangeInEffect() override { return false; }
  TCVLKeyValues* GetRangeStartValues() override { return nullptr; }
  TCVLKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetFiltersInEffect() override { return false; }
  double GetFilterExecutionTime() override { return 0; }
  int32_t GetRowNumber() override { return 0; }
  void SetRowNumber(int32_t) override {}
  int32_t GetRowCount() override { return 0; }
  int32_t GetTotalRowCount() override { return 0; }
  // Leaves the passed row untouched, so a caller that reads it afterwards sees whatever the row
  // held before.
  void InternalGetCurrentRow(TCVLCursorRow&) override {}
  void InternalNext() override {}
  void InternalPrior() override {}
  std::u16string GetCollationName(int32_t) override { return {}; }
  void First() override {}
  void Next() override {}
  void Prior() override {}
  void Last() override {}
  bool Refresh() override { return false; }
  void GetCurrentRow(TCVLCursorRow&, bool) override {}
  bool Insert(TCVLCursorRow&) override { return false; }
  bool Update(TCVLCursorRow&) override { return false; }
  bool Delete(TCVLCursorRow&) override { return false; }
  void Cancel(TCVLCursorRow&) override {}
  void Flush() override {}
  bool SetToBookmark(TCVLKeyValues&) override { return false; }
  void SetToSequenceNumber(int32_t) override {}
  void SetToRowValues(TCVLRowValues&) override {}
  bool Locate(TCVLMappedCursorColumns&, TCVLValues&, int32_t, bool) override { return false; }
  bool Find(TCVLKeyValues&, bool, bool) override { return false; }
  void SetRange(TCVLKeyValues&, TCVLKeyValues&) override {}
  void CancelRange() override {}
  void SetSequenceRange(int32_t, int32_t) override {}
  void CancelSequenceRange() override {}
  // Each call returns 0, so two filters get the same number and cannot be told apart by the three
  // calls below.
  int32_t CreateFilter(const std::u16string&, bool, bool, bool) override { return 0; }
  void DropFilter(int32_t) override {}
  void ActivateFilter(int32_t) override {}
  void DeactivateFilter(int32_t) override {}
  // Consumes no bytes, so the stream's position does not move.
  void LoadFromStream(TCVLStream&, int32_t) override {}
  void SaveToStream(TCVLStream&, bool) override {}
  void Import(const std::u16string&, const std::u16string&, const std::vector<std::u16string>&,
              const TCVLTextTransferOptions&) override {}
  void Export(const std::u16string&, const std::u16string&, const std::vector<std::u16string>&,
              const TCVLTextTransferOptions&) override {}
  void Copy(TCVLCursor&) override {}
  void Empty(bool) override {}
  // The result is null, so a caller must test it before use.
  TCVLCursor* StartCachedUpdates() override { return nullptr; }
  void ApplyCachedUpdates(TCVLApplyUpdatesOptions) override {}
  void CancelCachedUpdates() override {}
};

}  // namespace cvl::storagecheck
