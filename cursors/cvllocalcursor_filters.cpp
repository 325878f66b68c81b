// The local cursor's filters: layers, user and query filters, and the
// filter bitmap built from them.
#include <algorithm>
#include <cmath>
#include <exception>

#include "config/cvltables.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "storage/cvllockmgr.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvlindexnav.h"
#include "tables/cvlrowfile.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

// Decides which rows a cursor serves by keeping one bit per physical row. Filters sit in layers,
// each with query filters, user filters and range filters; a filter is created and added to the
// top layer, then activated, which evaluates it, and BuildFilter combines the results from the
// bottom layer up into FFilterBitmap and counts them in FFilterRowCount. The methods that change
// filters follow one order: adjust the active flags, size the bitmap, evaluate what changed,
// build, then reposition the active row. Moves and row checks elsewhere in the cursor rely on the
// finished bitmap.
constexpr int32_t kCreateFilterFunction = 222;
constexpr int32_t kDropFilterFunction = 223;
constexpr int32_t kActivateFilterFunction = 224;
constexpr int32_t kDeactivateFilterFunction = 225;

// RunFilter uses this code to recognize an error that is already a filter error and must not be
// wrapped again.
constexpr int32_t kFilterErrorCode = 1001;

}  // namespace

// ---- Layers ---------------------------------------------------------------------------------

TCVLFilterLayer::TCVLFilterLayer(TCVLLocalCursor& Cursor, int32_t ActiveIndex)
    : FQueryFilters(std::make_unique<TCVLLocalFilters>(Cursor)),
      FUserFilters(std::make_unique<TCVLLocalFilters>(Cursor)),
      FActiveIndex(ActiveIndex),
      FBoundRangeFilter(std::make_unique<TCVLRangeFilter>(Cursor)),
      FExprRangeFilter(std::make_unique<TCVLExprRangeFilter>(Cursor)),
      FSeqRangeFilter(std::make_unique<TCVLSeqRangeFilter>(Cursor)) {
  auto range = std::make_unique<TCVLRangeFilter>(Cursor);
  // The plain pointer is taken before the move. The list owns the range filter from then on, so
  // FRangeFilter is valid only as long as the list keeps it.
  FRangeFilter = range.get();
  FUserFilters->Add(std::move(range), true);
}

TCVLFilterLayer::~TCVLFilterLayer() = default;

// A query's filters are made and dropped at every execution: a join's
// inner filter took one node per 256 of its table's rows for the rows it
// selected (on a million rows about four thousand) and freed them again
// each time. The bitmap of the last filter dropped serves the next one
// with the nodes it cleared (a filter's bitmap keeps them anyway while it
// lives). A filter's bitmap holds no objects.
std::unique_ptr<TCVLSparseBitmap> TCVLLocalCursor::TakeFilterBitmap() {
  // The move empties the spare slot, so a second filter made before a bitmap comes back gets one
  // of its own.
  if (FSpareFilterBitmap) return std::move(FSpareFilterBitmap);
  return std::make_unique<TCVLSparseBitmap>(false, false, 0);
}

// Takes ownership in every case: a bitmap that fails the test is freed on return. There is one
// spare, so a newly kept bitmap replaces the one before it.
void TCVLLocalCursor::KeepFilterBitmap(std::unique_ptr<TCVLSparseBitmap> Bitmap) noexcept {
  // Only a bitmap rooted as a new one is (a root lower down covers fewer
  // rows).
  if (!Bitmap || Bitmap->GetRootNode().GetLevel() != 0) return;
  // The next filter must start with no rows selected and a size of zero, as it would with a new
  // bitmap.
  Bitmap->ClearBits();
  Bitmap->SetBitCount(0);
  FSpareFilterBitmap = std::move(Bitmap);
}

// The layer records the index active at this moment. While it is the top layer BuildFilter keeps
// that number up to date; once another layer lies above it, the number stays as it was.
void TCVLLocalCursor::NewFilterLayer() {
  FLayers.push_back(std::make_unique<TCVLFilterLayer>(*this, GetActiveIndex()));
}

void TCVLLocalCursor::DeleteAllFilters() {
  for (const std::unique_ptr<TCVLFilterLayer>& layer : FLayers) {
    layer->FQueryFilters->DeleteAll();
    // The range filter stays: the layer owns it through the list.
    for (int32_t i = layer->FUserFilters->GetCount() - 1; i >= 0; --i) {
      TCVLLocalFilter* filter = layer->FUserFilters->GetFilter(i);
      if (filter != layer->FRangeFilter) layer->FUserFilters->Delete(*filter);
    }
  }
  CheckForActiveFilters();
}

// Works out FActiveFilters anew from all layers, stopping at the first active one. A layer's
// pending sequence range (FSeqRange) counts too, since its filter object is only activated while
// BuildFilter runs.
void TCVLLocalCursor::CheckForActiveFilters() {
  FActiveFilters = false;
  for (auto layer = FLayers.rbegin(); layer != FLayers.rend() && !FActiveFilters; ++layer)
    FActiveFilters = (*layer)->FQueryFilters->GetActive() || (*layer)->FUserFilters->GetActive() ||
                     (*layer)->FSeqRangeFilter->GetActive() || (*layer)->FSeqRange;
}

void TCVLLocalCursor::UpdateFilterBitmapSize() {
  // Bits are addressed by physical row number, so the size follows the physical row count and not
  // the number of rows the cursor shows. It has to be current before an evaluation, which covers
  // the bits up to this count.
  FFilterBitmap->SetBitCount(FTableManager->GetPhysicalRowCount());
}

// Returns false as soon as one list's evaluation does, leaving the later lists and layers
// unevaluated. With no filters in effect there is nothing to do and the result is true. It only
// evaluates the individual filters; BuildFilter must follow to combine them.
bool TCVLLocalCursor::EvaluateAllFilters(bool ForceUpdate, bool WantProgress) {
  UpdateFilterBitmapSize();
  if (!GetFiltersInEffect()) return true;
  const int32_t bitCount = FFilterBitmap->GetBitCount();
  for (const std::unique_ptr<TCVLFilterLayer>& layer : FLayers) {
    if (!layer->FQueryFilters->EvaluateFrom(0, bitCount, layer->FActiveIndex, ForceUpdate, WantProgress))
      return false;
    if (!layer->FUserFilters->EvaluateFrom(0, bitCount, layer->FActiveIndex, ForceUpdate, WantProgress))
      return false;
  }
  return true;
}

// Switches off the filters that BuildFilter derives for itself. The layer's own FRangeFilter is a
// member of the user filters and is not touched.
void TCVLLocalCursor::DeactivateExtendedFilters() {
  for (const std::unique_ptr<TCVLFilterLayer>& layer : FLayers) {
    layer->FExprRangeFilter->SetActive(false);
    layer->FSeqRangeFilter->SetActive(false);
    layer->FBoundRangeFilter->SetActive(false);
  }
}

void TCVLLocalCursor::RefreshFilters() {
  // A static cursor keeps the bitmap it has.
  if (!GetFiltersInEffect() || FStatic) return;
  EvaluateAllFilters(true, false);
  BuildFilter();
}

// Rebuilds the cursor's bitmap from filters that are already evaluated. Each layer narrows what
// the layers below it left. In a layer the query filters go first, then the user filters, unless
// the layer has a sequence range, in which case the user filters wait until the rows have been
// numbered.
void TCVLLocalCursor::BuildFilter() {
  const bool inEffect = GetFiltersInEffect();
  // The derived filters are cleared before each real build, since a range left from the last one
  // would otherwise still bound the moves. FExtendedFiltersOff spares the walk over the layers
  // when no filters are in effect and they were already cleared.
  if (inEffect || !FExtendedFiltersOff) DeactivateExtendedFilters();
  FExtendedFiltersOff = !inEffect;
  // The top layer follows the order the cursor moves in.
  GetTopLayer().FActiveIndex = GetActiveIndex();
  if (!inEffect) return;
  if (FStatic && !FActiveFilters) {
    // A static cursor without filters serves every row of its file.
    FFilterRowCount = FFilterBitmap->TotalBitsSet();
    return;
  }
  TCVLSparseBitmap& bitmap = *FFilterBitmap;
  const int32_t bitCount = bitmap.GetBitCount();
  // Starts as the whole table, so that the percentage below measures the selected rows against all
  // physical rows. The final count replaces it at the end.
  FFilterRowCount = bitCount;
  bool foundActive = false;
  for (size_t i = 0; i < FLayers.size(); ++i) {
    TCVLFilterLayer& layer = *FLayers[i];
    const bool bottom = i == 0;
    bool foundExpr = false;
    bool foundRange = false;
    layer.FQueryFilters->Build(bitmap, *layer.FBoundRangeFilter, foundExpr, foundRange, foundActive);
    // With a sequence range the user filters must not affect the numbering, so they are applied
    // after the range, at the end of this layer's turn.
    if (!layer.FSeqRange)
      layer.FUserFilters->Build(bitmap, *layer.FBoundRangeFilter, foundExpr, foundRange, foundActive);
    // A sequence range numbers the rows that the filters below it let
    // through (a WHERE condition's, a view's); with none active, every row.
    auto buildSeqRange = [&](bool Filtered) {
      if (!layer.FSeqRange) return;
      TCVLSeqRangeFilter& seq = *layer.FSeqRangeFilter;
      seq.GetBitmap().SetBitCount(bitCount);
      seq.SetActive(true);
      seq.SetCountedRows(Filtered ? &bitmap : nullptr);
      // The filter borrows the bitmap only for the update. The guard takes the pointer back even
      // when the update throws.
      TCVLScopeExit uncount([&] { seq.SetCountedRows(nullptr); });
      seq.Update(toNONE, layer.FActiveIndex, true, false);
      layer.FBoundRangeFilter->Assign(seq);
    };
    if (foundActive) {
      if (foundExpr && GetActiveIndex() >= 0 && layer.FActiveIndex >= 0 && FFilterRowCount > 0) {
        const double percent = static_cast<double>(bitmap.TotalBitsSet()) / FFilterRowCount * 100.0;
        // Truncation makes this mean less than two percent: 19 rows of 1000 give 1.9, cut to 1,
        // and get the key range, while 20 rows give 2 and do not.
        if (std::trunc(percent) <= 1) {
          // So few rows that moves should seek straight to their keys.
          TCVLExprRangeFilter& range = *layer.FExprRangeFilter;
          range.SetActive(true);
          // The range works on its own copy of the selected rows, and its result then becomes the
          // layer's bound range.
          range.GetBitmap().Assign(bitmap);
          range.Update(toNONE, layer.FActiveIndex, true, false);
          layer.FBoundRangeFilter->Assign(range);
        }
      }
      buildSeqRange(true);
    } else {
      foundActive = true;
      // The first layer found no active filter, so it starts from every row; a range found below
      // then cuts this down.
      if (bottom) bitmap.SetBits();
      buildSeqRange(!bottom);
    }
    if ((foundRange || layer.FExprRangeFilter->GetActive() || layer.FSeqRangeFilter->GetActive()) &&
        layer.FBoundRangeFilter->GetAssigned()) {
      TCVLRangeFilter& bound = *layer.FBoundRangeFilter;
      bound.SetActive(true);
      // The bitmap already holds a choice of rows when an expression filter took part or a lower
      // layer has been built, so the range may only narrow it. In the bottom layer without an
      // expression, the range alone decides and replaces the bitmap.
      if (foundExpr || !bottom) {
        bitmap.AndBits(bound.GetBitmap());
      } else {
        bitmap.Assign(bound.GetBitmap());
        // The assigned bitmap was sized on its own, so the size is set again to the table's row
        // count.
        bitmap.SetBitCount(bitCount);
      }
      // Now the postponed user filters are applied to the rows the sequence range let through. The
      // local flags start afresh, with active set to true because the bitmap already holds a
      // selection.
      if (layer.FSeqRangeFilter->GetActive()) {
        bool expr = false;
        bool range = false;
        bool active = true;
        layer.FUserFilters->Build(bitmap, bound, expr, range, active);
      }
    }
  }
  FFilterRowCount = bitmap.TotalBitsSet();
}

// Sets the bits of the rows numbered StartSeq to EndSeq in the index's order and keeps the keys of
// the first and last row taken. With CountedRows it numbers just the rows set there, otherwise all
// index entries. When nothing is taken, the bitmap and both keys stay empty. If the index changed
// during the walk, the partial result is dropped and the work begins again after a refresh.
void TCVLLocalCursor::BuildSeqRangeBitmap(TCVLSparseBitmap& Bitmap, int32_t IndexNumber, int32_t StartSeq,
                                          int32_t EndSeq, TCVLContainedIndexKeyValues& StartKeyValues,
                                          TCVLContainedIndexKeyValues& EndKeyValues,
                                          const TCVLSparseBitmap* CountedRows) {
  // Sequence numbers start at 1, so a start of 0 or less means the first row.
  const int32_t start = std::max(StartSeq, 1);
  TCVLIndexNavigator navigator(FTableManager->IndexManager(), IndexNumber);
  for (;;) {
    bool changes = false;
    Bitmap.ClearBits();
    StartKeyValues.Clear();
    EndKeyValues.Clear();
    auto take = [&](int32_t Sequence) {
      if (Sequence == start) StartKeyValues.Assign(navigator.GetKey());
      Bitmap.SetBit(navigator.GetRowNumber());
      EndKeyValues.Assign(navigator.GetKey());
    };
    if (CountedRows != nullptr) {
      // Numbered in the index's order from its first row, past the rows
      // the filters leave out.
      int32_t sequence = 0;
      for (bool on = navigator.First(changes); on; on = navigator.Next(changes)) {
        // The count goes up only for rows set in CountedRows. For 3 to 5, the first two such rows
        // are counted and passed over, and the next three are taken.
        if (!CountedRows->BitSet(navigator.GetRowNumber()) || ++sequence < start) continue;
        // Reached when the end lies before the start: with 5 to 3, the fifth counted row ends the
        // walk and nothing is taken.
        if (sequence > EndSeq) break;
        take(sequence);
        // Stops at the last wanted row without another move through the index.
        if (sequence == EndSeq) break;
      }
    } else {
      navigator.GotoSequenceNumber(start, changes);
      // The navigator stands on the last row with its end flag set both
      // when that row is the one asked for and when the number lies past
      // the end: the key count tells the two apart.
      if (!changes && start <= navigator.GetRowCount() && navigator.GetRowNumber() != 0) {
        for (int32_t sequence = start; sequence <= EndSeq; ++sequence) {
          take(sequence);
          if (sequence == EndSeq || !navigator.Next(changes)) break;
        }
      }
    }
    if (!changes) return;
    // A refresh builds the filters again, this range among them, over the
    // rows the filters let through now.
    if (InternalRefresh(false) && CountedRows != nullptr) return;
  }
}

bool TCVLLocalCursor::CheckRangeFilter(TCVLRangeFilter&, TCVLRowValues&, int32_t) {
  return true;
}

// ---- User filters -----------------------------------------------------------------------------

void TCVLLocalCursor::RunFilter(int32_t FunctionCode, TCVLFunctionRef<void()> Body) {
  try {
    Run(FunctionCode, Body);
  } catch (const ECVLException& E) {
    if (E.GetErrorCode() == kFilterErrorCode) throw;
    FilterError(E.GetErrorMsg());
  } catch (const Exception& E) {
    FilterError(E.GetMessage());
  }
}

// Builds a user filter from expression text and returns the handle that the other user filter
// methods take. The filter joins the top layer only after compiling, preparing and optimizing have
// succeeded, so a bad expression leaves the layer's list as it was. It selects nothing until
// ActivateFilter evaluates it.
int32_t TCVLLocalCursor::CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch,
                                      bool NoPartialMatch, bool OptimizationCosts) {
  int32_t handle = -1;
  RunFilter(kCreateFilterFunction, [&] {
    auto filter = std::make_unique<TCVLExprFilter>(*this, FTableManager->GetContext());
    TCVLFilterExpr& expr = filter->GetExpr();
    expr.SetExpression(FilterExpression);
    expr.Compile();
    expr.SetCostOptimization(OptimizationCosts);
    // User filters have this fixed threshold, whereas CreateQueryFilter takes it from its caller.
    expr.SetNoIndexThreshhold(2.0);
    expr.Normalize(CaseInsensitiveMatch, NoPartialMatch);
    filter->Prepare(GetTopLayer().FActiveIndex);
    filter->Optimize();
    TCVLLocalFilter* added = filter.get();
    GetTopLayer().FUserFilters->Add(std::move(filter), true);
    handle = added->GetHandle();
  });
  return handle;
}

void TCVLLocalCursor::EvaluateUserFilter(TCVLLocalFilters& Filters, TCVLLocalFilter& Filter, bool Timed) {
  TCVLSessionManager& session = Session();
  UpdateFilterBitmapSize();
  const int32_t bitCount = FFilterBitmap->GetBitCount();
  const int32_t index = GetTopLayer().FActiveIndex;
  {
    TCVLProgressGuard progress(session);
    Filters.Evaluate(Filter, bitCount, index, false, false);
    // Filters placed after this one may build on its result, so they are evaluated again by force,
    // even if they hold a result already.
    if (Filter.GetDependencies())
      Filters.EvaluateFrom(Filter.GetPosition() + 1, bitCount, index, true, false);
  }
  // Read after the guard's scope has closed, so that the whole evaluation is over.
  if (Timed) FUserFilterExecutionTime = session.GetTotalProgressTime() / 1000.0;
}

void TCVLLocalCursor::ReevaluateFrom(TCVLLocalFilters& Filters, int32_t Position) {
  UpdateFilterBitmapSize();
  Filters.EvaluateFrom(Position, FFilterBitmap->GetBitCount(), GetTopLayer().FActiveIndex, true, false);
}

void TCVLLocalCursor::ActivateFilter(int32_t FilterHandle) {
  RunFilter(kActivateFilterFunction, [&] {
    // The refresh comes first so that the filter is evaluated over the table's current rows and
    // bitmap size.
    InternalRefresh(false);
    TCVLLocalFilters& filters = *GetTopLayer().FUserFilters;
    TCVLLocalFilter& filter = filters.Validate(FilterHandle);
    filter.SetActive(true);
    FActiveFilters = true;
    EvaluateUserFilter(filters, filter, true);
    BuildFilter();
    RepositionActiveRow();
  });
}

void TCVLLocalCursor::DeactivateFilter(int32_t FilterHandle) {
  RunFilter(kDeactivateFilterFunction, [&] {
    InternalRefresh(false);
    TCVLLocalFilters& filters = *GetTopLayer().FUserFilters;
    TCVLLocalFilter& filter = filters.Validate(FilterHandle);
    filter.SetActive(false);
    // Other filters may still be active, so the flag is worked out again and not simply cleared.
    CheckForActiveFilters();
    // The filter keeps its place in the list, so the ones that may depend on it begin one position
    // further on.
    if (filter.GetDependencies()) ReevaluateFrom(filters, filter.GetPosition() + 1);
    BuildFilter();
    RepositionActiveRow();
  });
}

void TCVLLocalCursor::DropFilter(int32_t FilterHandle) {
  RunFilter(kDropFilterFunction, [&] {
    InternalRefresh(false);
    TCVLLocalFilters& filters = *GetTopLayer().FUserFilters;
    TCVLLocalFilter& filter = filters.Validate(FilterHandle);
    // The layer's own range filter has a handle like the others, but dropping it would leave
    // FRangeFilter pointing at a freed object.
    if (&filter == GetTopLayer().FRangeFilter) FilterError(u"Filter not found");
    // Both values are read before the deletion, which ends the life of the filter that the
    // reference names.
    const bool dependencies = filter.GetDependencies();
    const int32_t position = filter.GetPosition();
    filters.Delete(filter);
    CheckForActiveFilters();
    UpdateFilterBitmapSize();
    // The following filters move up: after dropping position 1 of 0, 1 and 2, the former 2 stands
    // at 1, so evaluation starts at the old position itself.
    if (dependencies) ReevaluateFrom(filters, position);
    BuildFilter();
    RepositionActiveRow();
  });
}

// ---- Query filters ----------------------------------------------------------------------------

TCVLQueryFilter* TCVLLocalCursor::CreateQueryFilter(TCVLExprToken* Tokens, TCVLExprToken* TargetTableToken,
                                                    double NoIndexThreshhold, bool CostOptimization,
                                                    bool CaseInsensitiveMatch, bool NoPartialMatch,
                                                    bool OptimizationOrder) {
  TCVLQueryFilter* added = nullptr;
  Run(kCreateFilterFunction, [&] {
    auto filter = std::make_unique<TCVLQueryFilter>(*this, FTableManager->GetContext());
    TCVLQueryFilterExpr& expr = filter->GetQueryExpr();
    expr.SetTokens(Tokens);
    expr.SetCostOptimization(CostOptimization);
    expr.SetNoIndexThreshhold(NoIndexThreshhold);
    if (TargetTableToken != nullptr) expr.SetupLinkedColumns(TargetTableToken);
    expr.Normalize(CaseInsensitiveMatch, NoPartialMatch);
    filter->Prepare(GetTopLayer().FActiveIndex);
    filter->Optimize();
    added = filter.get();
    GetTopLayer().FQueryFilters->Add(std::move(filter), OptimizationOrder);
  });
  return added;
}

// Returns false when an evaluation does; the dependent filters are then left unevaluated. The
// build and the repositioning take place with either result.
bool TCVLLocalCursor::ActivateQueryFilter(TCVLQueryFilter* Filter, bool WantProgress, bool ForceUpdate) {
  bool result = true;
  Run(kActivateFilterFunction, [&] {
    InternalRefresh(false);
    TCVLLocalFilters& filters = *GetTopLayer().FQueryFilters;
    TCVLLocalFilter& filter = filters.Validate(Filter->GetHandle());
    filter.SetActive(true);
    FActiveFilters = true;
    UpdateFilterBitmapSize();
    const int32_t bitCount = FFilterBitmap->GetBitCount();
    const int32_t index = GetTopLayer().FActiveIndex;
    result = filters.Evaluate(filter, bitCount, index, ForceUpdate, WantProgress);
    if (result && filter.GetDependencies())
      result = filters.EvaluateFrom(filter.GetPosition() + 1, bitCount, index, true, WantProgress);
    BuildFilter();
    RepositionActiveRow();
  });
  return result;
}

bool TCVLLocalCursor::DeactivateQueryFilters(const std::vector<TCVLQueryFilter*>& Filters) {
  TCVLLocalFilters& filters = *GetTopLayer().FQueryFilters;
  for (const TCVLQueryFilter* wanted : Filters) {
    bool placed = false;
    // All filters are looked up in the top layer before one is changed, so a false result leaves
    // every filter as it was.
    for (int32_t i = 0; i < filters.GetCount() && !placed; ++i) placed = filters.GetFilter(i) == wanted;
    if (!placed) return false;
  }
  Run(kDeactivateFilterFunction, [&] {
    for (TCVLQueryFilter* filter : Filters) filter->SetActive(false);
    CheckForActiveFilters();
    BuildFilter();
    RepositionActiveRow();
  });
  return true;
}

// Repeats only the optimization. The rows selected stay as they are until the filter is evaluated
// again.
void TCVLLocalCursor::ReoptimizeQueryFilter(TCVLQueryFilter* Filter) {
  Run(kCreateFilterFunction, [&] {
    TCVLLocalFilter& filter = GetTopLayer().FQueryFilters->Validate(Filter->GetHandle());
    filter.Optimize();
  });
}

void TCVLLocalCursor::DropQueryFilter(TCVLQueryFilter* Filter) {
  Run(kDropFilterFunction, [&] {
    TCVLLocalFilters& filters = *GetTopLayer().FQueryFilters;
    TCVLLocalFilter& filter = filters.Validate(Filter->GetHandle());
    const bool dependencies = filter.GetDependencies();
    const int32_t position = filter.GetPosition();
    // A tree shared with the query gets its own columns back.
    TCVLQueryFilterExpr& expr = Filter->GetQueryExpr();
    // Must come before the deletion, because the expression belongs to the filter.
    if (!expr.GetCopyTokens()) expr.SetupLinkedColumns(nullptr);
    filters.Delete(filter);
    CheckForActiveFilters();
    UpdateFilterBitmapSize();
    if (dependencies) ReevaluateFrom(filters, position);
    BuildFilter();
    RepositionActiveRow();
  });
}

}  // namespace cvl
