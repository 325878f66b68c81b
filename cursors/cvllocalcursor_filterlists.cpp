// The filters of a local cursor: the base, range filters and the lists.
#include "cursors/cvllocalfilter.h"

#include <algorithm>
#include <limits>

#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlfilternav.h"
#include "cursors/cvllocalcursor.h"
#include "foundation/cvlbitmap.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

// ---- TCVLLocalFilter ----------------------------------------------------------------------

TCVLLocalFilter::TCVLLocalFilter(TCVLLocalCursor& OwnerCursor)
    : FCursor(&OwnerCursor), FBitmap(OwnerCursor.TakeFilterBitmap()) {}

TCVLLocalFilter::~TCVLLocalFilter() = default;

// Turning a filter off empties its bitmap; turning it on leaves the bits as they are, so its rows
// must still be filled in by Evaluate or ValidateRow.
void TCVLLocalFilter::SetActive(bool Value) {
  FActive = Value;
  if (!Value) FBitmap->ClearBits();
}

TCVLFilterRowsetNavigator& TCVLLocalFilter::GetRowsetNavigator() {
  if (!FRowsetNavigator) FRowsetNavigator = std::make_unique<TCVLFilterRowsetNavigator>(*this);
  return *FRowsetNavigator;
}

// Navigators are made on first use and kept by index number. The list grows to the table's current
// index count but is not shrunk here, so the number is tested against that count rather than the
// list's size.
TCVLFilterIndexNavigator& TCVLLocalFilter::GetIndexNavigator(int32_t Number) {
  const int32_t count = FCursor->GetTableManager().GetIndexes().GetCount();
  if (Number < 0 || Number >= count)
    throw ECVLException(1000, u"The index number is not valid for the cursor");
  if (static_cast<int32_t>(FIndexNavigators.size()) < count)
    FIndexNavigators.resize(static_cast<size_t>(count));
  std::unique_ptr<TCVLFilterIndexNavigator>& navigator = FIndexNavigators[static_cast<size_t>(Number)];
  if (!navigator) navigator = std::make_unique<TCVLFilterIndexNavigator>(*this, Number);
  return *navigator;
}

// A false result makes the navigators' walks and scans stop early. Without WantProgress the
// session is not asked and the answer is true.
bool TCVLLocalFilter::DoProgress(bool WantProgress) {
  return !WantProgress || FCursor->GetTableManager().GetSessionManager().CheckProgressInterval();
}

// Row N needs N bits: row 12 grows a bitmap of 10 to 12, while row 5 leaves its size alone.
void TCVLLocalFilter::GrowBitCount(int32_t RowNumber) {
  if (RowNumber > FBitmap->GetBitCount()) FBitmap->SetBitCount(RowNumber);
}

void TCVLLocalFilter::ValidateRow(int32_t RowNumber, TCVLRowValues& RowValues) {
  GrowBitCount(RowNumber);
  if (CheckRow(RowValues))
    FBitmap->SetBit(RowNumber);
  else
    FBitmap->ClearBit(RowNumber, false);
}

// Ends with the same bit as ValidateRow, but here the bit is already set while CheckRow runs, and
// stays set if CheckRow raises.
void TCVLLocalFilter::UpdateRow(int32_t RowNumber, TCVLRowValues& RowValues) {
  GrowBitCount(RowNumber);
  FBitmap->SetBit(RowNumber);
  if (!CheckRow(RowValues)) FBitmap->ClearBit(RowNumber, false);
}

void TCVLLocalFilter::DeleteRow(int32_t RowNumber) {
  GrowBitCount(RowNumber);
  FBitmap->ClearBit(RowNumber, false);
}

// ---- Range filters ------------------------------------------------------------------------

TCVLRangeFilter::TCVLRangeFilter(TCVLLocalCursor& OwnerCursor) : TCVLLocalFilter(OwnerCursor) {
  SetExecutionType(kRangeExecution);
  // Optimize type 2 keeps Evaluate from narrowing this bitmap by the earlier filters, and
  // SetDependencies from counting this filter as one that relies on them.
  SetOptimizeType(2);
}

TCVLRangeFilter::~TCVLRangeFilter() = default;

void TCVLRangeFilter::SetActive(bool Value) {
  TCVLLocalFilter::SetActive(Value);
  // Without this the next Assign would merge its range with bounds left from an earlier use
  // instead of copying it.
  if (!Value) FAssigned = false;
}

// A second call for the same index keeps the key values already set. Another index drops them, and
// a number out of range leaves the filter unprepared, so callers test FPrepared afterwards.
void TCVLRangeFilter::Prepare(int32_t IndexNumber) {
  if (FPrepared && FIndexNumber == IndexNumber) return;
  UnPrepare();
  TCVLIndexes& indexes = GetCursor().GetTableManager().GetIndexes();
  if (IndexNumber < 0 || IndexNumber >= indexes.GetCount()) return;
  TCVLIndex& index = *indexes.GetIndex(IndexNumber);
  const int32_t characterSet = GetCursor().GetCharacterSet();
  FStartKeyValues = std::make_unique<TCVLContainedIndexKeyValues>(characterSet, index);
  FEndKeyValues = std::make_unique<TCVLContainedIndexKeyValues>(characterSet, index);
  FIndexNumber = IndexNumber;
  FPrepared = true;
}

void TCVLRangeFilter::UnPrepare() {
  FStartKeyValues.reset();
  FEndKeyValues.reset();
  FIndexNumber = -1;
  FPrepared = false;
}

// The first active, prepared range is copied whole. Later ones widen the bounds but narrow the
// bitmap: after 10 to 20 and then 15 to 30, the bounds are 10 to 30 and the bitmap holds the rows
// both ranges selected.
void TCVLRangeFilter::Assign(TCVLRangeFilter& Other) {
  if (!Other.GetActive() || !Other.GetPrepared()) return;
  if (!FAssigned) {
    Prepare(Other.GetIndexNumber());
    if (!FPrepared) return;
    FStartKeyValues->Assign(*Other.GetStartKeyValues());
    FEndKeyValues->Assign(*Other.GetEndKeyValues());
    GetBitmap().Assign(Other.GetBitmap());
    FAssigned = true;
    return;
  }
  // Bounds of different indexes hold different columns and cannot be compared, so such a range
  // takes part through its bitmap alone.
  if (Other.GetIndexNumber() == FIndexNumber) {
    if (FStartKeyValues->Compare(*Other.GetStartKeyValues(), 0, false) > 0)
      FStartKeyValues->Assign(*Other.GetStartKeyValues());
    if (FEndKeyValues->Compare(*Other.GetEndKeyValues(), 0, false) < 0)
      FEndKeyValues->Assign(*Other.GetEndKeyValues());
  }
  GetBitmap().AndBits(Other.GetBitmap());
}

bool TCVLRangeFilter::Update(TCVLTokenOperator /*UpperOperator*/, int32_t IndexNumberToUse,
                             bool /*ForceUpdate*/, bool WantProgress) {
  // Once prepared, the filter stays on its own index and IndexNumberToUse is ignored, which keeps
  // the bounds already assigned. The navigator reads those bounds back from this filter.
  if (!FPrepared) Prepare(IndexNumberToUse);
  if (!FPrepared) {
    GetBitmap().ClearBits();
    return true;
  }
  return GetIndexNavigator(FIndexNumber).BuildOptimizedRangeBitmap(GetBitmap(), WantProgress);
}

bool TCVLRangeFilter::CheckRow(TCVLRowValues& RowValues) {
  return GetCursor().CheckRangeFilter(*this, RowValues, FIndexNumber);
}

TCVLExprRangeFilter::TCVLExprRangeFilter(TCVLLocalCursor& OwnerCursor) : TCVLRangeFilter(OwnerCursor) {
  SetExecutionType(kExprRangeExecution);
  SetOptimizeType(0);
}

// Here the bounds are a result: the scan sets them to the lowest and highest keys among the rows
// it visits. It takes the bits already set as its candidates, which is why optimize type 0,
// letting Evaluate fill them first, matters.
bool TCVLExprRangeFilter::Update(TCVLTokenOperator /*UpperOperator*/, int32_t IndexNumberToUse,
                                 bool /*ForceUpdate*/, bool WantProgress) {
  Prepare(IndexNumberToUse);
  if (!GetPrepared()) return true;
  return GetRowsetNavigator().BuildUnoptimizedRangeBitmap(GetBitmap(), GetIndexNumber(), *GetStartKeyValues(),
                                                          *GetEndKeyValues(), WantProgress);
}

TCVLSeqRangeFilter::TCVLSeqRangeFilter(TCVLLocalCursor& OwnerCursor) : TCVLRangeFilter(OwnerCursor) {
  SetExecutionType(kSeqRangeExecution);
  SetOptimizeType(2);
}

bool TCVLSeqRangeFilter::Update(TCVLTokenOperator /*UpperOperator*/, int32_t IndexNumberToUse,
                                bool /*ForceUpdate*/, bool /*WantProgress*/) {
  Prepare(IndexNumberToUse);
  if (!GetPrepared()) return true;
  GetCursor().BuildSeqRangeBitmap(GetBitmap(), GetIndexNumber(), FStartSequenceNumber, FEndSequenceNumber,
                                  *GetStartKeyValues(), *GetEndKeyValues(), FCountedRows);
  return true;
}

// ---- TCVLLocalFilters ---------------------------------------------------------------------------

TCVLLocalFilters::TCVLLocalFilters(TCVLLocalCursor& OwnerCursor) : FCursor(&OwnerCursor) {
  FFilters.reserve(8);
}

TCVLLocalFilters::~TCVLLocalFilters() = default;

bool TCVLLocalFilters::GetActive() const {
  return std::any_of(FFilters.begin(), FFilters.end(),
                     [](const auto& Filter) { return Filter->GetActive(); });
}

void TCVLLocalFilters::Add(std::unique_ptr<TCVLLocalFilter> Filter, bool OptimizationOrder) {
  // Handles count up and start again at 1 after the largest value, which avoids signed overflow.
  FLastHandle = FLastHandle == std::numeric_limits<int32_t>::max() ? 1 : FLastHandle + 1;
  Filter->SetHandle(FLastHandle);
  // The list is kept in ascending execution type; a new filter goes behind those of its own type.
  const int32_t type = Filter->GetExecutionType();
  size_t position = 0;
  while (position < FFilters.size() && FFilters[position]->GetExecutionType() <= type) ++position;
  // Among filters of one type, higher optimize types come first: with types 2, 0, 0 in the list, a
  // new 2 moves from place 3 to place 1.
  if (OptimizationOrder)
    while (position > 0 && FFilters[position - 1]->GetExecutionType() == type &&
           FFilters[position - 1]->GetOptimizeType() < Filter->GetOptimizeType())
      --position;
  if (FFilters.size() == FFilters.capacity()) FFilters.reserve(FFilters.size() + 8);
  FFilters.insert(FFilters.begin() + static_cast<std::ptrdiff_t>(position), std::move(Filter));
  // Stored positions must follow each change of the list, since SetDependencies starts its search
  // from them.
  for (size_t i = 0; i < FFilters.size(); ++i) FFilters[i]->SetPosition(static_cast<int32_t>(i));
}

void TCVLLocalFilters::Delete(TCVLLocalFilter& Filter) {
  auto found =
      std::find_if(FFilters.begin(), FFilters.end(), [&](const auto& F) { return F.get() == &Filter; });
  if (found == FFilters.end()) return;
  // The filter is moved out before the erase so that its bitmap outlives its place in the list and
  // can go back to the cursor, from which the constructor took it. The caller's reference is
  // invalid after the return.
  std::unique_ptr<TCVLLocalFilter> freed = std::move(*found);
  FFilters.erase(found);
  for (size_t i = 0; i < FFilters.size(); ++i) FFilters[i]->SetPosition(static_cast<int32_t>(i));
  FCursor->KeepFilterBitmap(freed->ReleaseBitmap());
}

// The filters are freed without giving their bitmaps back through KeepFilterBitmap, and the handle
// count goes on from its last value.
void TCVLLocalFilters::DeleteAll() {
  FFilters.clear();
}

// Besides finding the filter, this refreshes its position and dependencies; the position is set
// first because SetDependencies reads it. An unknown handle raises.
TCVLLocalFilter& TCVLLocalFilters::Validate(int32_t FilterHandle) {
  for (size_t i = 0; i < FFilters.size(); ++i) {
    TCVLLocalFilter& filter = *FFilters[i];
    if (filter.GetHandle() != FilterHandle) continue;
    filter.SetDependencies(false);
    filter.SetPosition(static_cast<int32_t>(i));
    SetDependencies(filter);
    return filter;
  }
  FCursor->FilterError(u"Filter not found");
  __builtin_unreachable();  // FilterError raises
}

// True when a later active filter has an optimize type below 2. Evaluate starts such a filter from
// the bitmaps before it, so a change to this one affects its rows too.
void TCVLLocalFilters::SetDependencies(TCVLLocalFilter& Filter) {
  bool dependencies = false;
  for (size_t i = static_cast<size_t>(Filter.GetPosition()) + 1; i < FFilters.size() && !dependencies; ++i)
    dependencies = FFilters[i]->GetActive() && FFilters[i]->GetOptimizeType() < 2;
  Filter.SetDependencies(dependencies);
}

void TCVLLocalFilters::Setup(TCVLLocalFilter& Filter, int32_t BitCount) {
  if (BitCount > 0 && Filter.GetActive()) Filter.GetBitmap().SetBitCount(BitCount);
}

// Returns false when the update was stopped. An inactive filter or a zero bit count is nothing to
// do and returns true.
bool TCVLLocalFilters::Evaluate(TCVLLocalFilter& Filter, int32_t BitCount, int32_t IndexNumber,
                                bool ForceUpdate, bool WantProgress) {
  Setup(Filter, BitCount);
  if (BitCount == 0 || !Filter.GetActive()) return true;
  TCVLTokenOperator upper = toNONE;
  if (Filter.GetOptimizeType() < 2) {
    // Only the rows that the active filters before it selected are
    // candidates.
    bool first = true;
    for (const std::unique_ptr<TCVLLocalFilter>& before : FFilters) {
      if (before.get() == &Filter) break;
      if (!before->GetActive()) continue;
      if (first) {
        Filter.GetBitmap().Assign(before->GetBitmap());
        // The size is set again after the copy, so that the bitmap covers BitCount rows whatever
        // size the copied one had.
        Filter.GetBitmap().SetBitCount(BitCount);
      } else {
        Filter.GetBitmap().AndBits(before->GetBitmap());
      }
      first = false;
    }
    // toAND tells Update that the set bits are its candidates. With no active filter before this
    // one it stays toNONE and the bitmap holds no such choice.
    if (!first) upper = toAND;
  }
  return Filter.Update(upper, IndexNumber, ForceUpdate, WantProgress);
}

bool TCVLLocalFilters::EvaluateFrom(int32_t StartPosition, int32_t BitCount, int32_t IndexNumber,
                                    bool ForceUpdate, bool WantProgress) {
  const auto start = static_cast<size_t>(std::max(StartPosition, 0));
  // Bitmaps are sized in a pass of their own, then evaluated in list order, because a later filter
  // may start from the results of earlier ones. The first stop leaves the rest unevaluated.
  for (size_t i = start; i < FFilters.size(); ++i) Setup(*FFilters[i], BitCount);
  for (size_t i = start; i < FFilters.size(); ++i)
    if (!Evaluate(*FFilters[i], BitCount, IndexNumber, ForceUpdate, WantProgress)) return false;
  return true;
}

// Combines the active filters' bitmaps with AND. The flags are set but not cleared here, so the
// caller gives them their starting values; if FoundActive comes in true, the first filter is
// combined with the bits already there instead of replacing them.
void TCVLLocalFilters::Build(TCVLSparseBitmap& FilterBitmap, TCVLRangeFilter& BoundingRangeFilter,
                             bool& FoundExpr, bool& FoundRange, bool& FoundActive) {
  const int32_t bitCount = FilterBitmap.GetBitCount();
  for (const std::unique_ptr<TCVLLocalFilter>& filter : FFilters) {
    if (!filter->GetActive()) continue;
    // Ranges of the other execution types count as expressions and leave the bounding range alone.
    TCVLRangeFilter* range =
        filter->GetExecutionType() == TCVLLocalFilter::kRangeExecution ? filter->GetRangeFilter() : nullptr;
    if (range != nullptr) {
      BoundingRangeFilter.Assign(*range);
      FoundRange = true;
    } else {
      FoundExpr = true;
    }
    if (!FoundActive) {
      FilterBitmap.Assign(filter->GetBitmap());
      FilterBitmap.SetBitCount(bitCount);
      FoundActive = true;
    } else {
      FilterBitmap.AndBits(filter->GetBitmap());
    }
  }
}

// A row passes when no active filter refuses it, so an empty list accepts it.
bool TCVLLocalFilters::CheckRow(TCVLRowValues& RowValues) {
  for (const std::unique_ptr<TCVLLocalFilter>& filter : FFilters)
    if (filter->GetActive() && !filter->CheckRow(RowValues)) return false;
  return true;
}

void TCVLLocalFilters::ValidateRow(int32_t RowNumber, TCVLRowValues& RowValues) {
  for (const std::unique_ptr<TCVLLocalFilter>& filter : FFilters)
    if (filter->GetActive()) filter->ValidateRow(RowNumber, RowValues);
}

void TCVLLocalFilters::DeleteRow(int32_t RowNumber) {
  for (const std::unique_ptr<TCVLLocalFilter>& filter : FFilters)
    if (filter->GetActive()) filter->DeleteRow(RowNumber);
}

}  // namespace cvl
