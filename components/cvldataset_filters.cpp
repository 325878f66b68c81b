// The dataset's filters, searches, streams, import and export, cached
// updates, update object and provider hooks.
#include <algorithm>

#include "components/cvlcomperrors.h"
#include "components/cvldataset.h"
#include "components/cvlstreamwrapper.h"
#include "components/framework/dbconsts.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlrow.h"

namespace cvl {

using db::TDataSetState;

// ---- Filters ----

int32_t TCVLDataSet::CreateExprFilter() {
  // Handle 0 stands for "no expression filter" throughout this code: the callers pass it on to
  // PutExprFilterHandle, which then drops the old filter and activates nothing.
  if (Filter().empty()) return 0;
  return FHandle->CreateFilter(Filter(), (FilterOptions() & db::foCaseInsensitive) != 0,
                               (FilterOptions() & db::foNoPartialCompare) != 0, true);
}

// Takes over NewHandle as the dataset's expression filter and drops the one held before, so at
// most one handle is kept in FExprFilterHandle. The new filter is activated only while filtering
// is on; otherwise it is just stored.
void TCVLDataSet::PutExprFilterHandle(int32_t NewHandle) {
  CVLCall([&] {
    FFilterExecutionTime = 0;
    if (Filtered() || FInternalFiltered) {
      // Dropping or activating a filter can move the engine cursor, so the framework must stop
      // assuming that it stands on the active record.
      CursorPosChanged();
      if (FExprFilterHandle != 0) FHandle->DropFilter(FExprFilterHandle);
      FExprFilterHandle = NewHandle;
      if (NewHandle != 0) FHandle->ActivateFilter(NewHandle);
    } else {
      if (FExprFilterHandle != 0) FHandle->DropFilter(FExprFilterHandle);
      FExprFilterHandle = NewHandle;
    }
    FFilterExecutionTime = FHandle->GetFilterExecutionTime();
  });
}

// Builds the filter from the current text and options, which may have changed while filtering was
// off, and then hooks up the event. AttachFilterCallback tests Filtered(), so callers set that
// property through the base class first.
void TCVLDataSet::ActivateFilters() {
  FInternalFiltered = true;
  const int32_t handle = CVLCall([&] { return CreateExprFilter(); });
  PutExprFilterHandle(handle);
  AttachFilterCallback();
}

// Switches filtering off but keeps the expression filter: its handle stays in FExprFilterHandle,
// inactive, until PutExprFilterHandle or ClearStateData drops it.
void TCVLDataSet::DeactivateFilters() {
  DetachFilterCallback();
  const bool wasFiltered = FInternalFiltered;
  FInternalFiltered = false;
  if (!wasFiltered || FExprFilterHandle == 0) return;
  try {
    FHandle->DeactivateFilter(FExprFilterHandle);
  } catch (...) {
    // While the dataset is closing, an engine error here must not stop the close, so it is
    // swallowed, as an abort is at any time.
    if (IsAbortException(std::current_exception()) || FClosing) return;
    RaiseComponentError(std::current_exception());
  }
}

// Brings the cursor's callback in line with the event and the Filtered property. With either
// missing it detaches, so it also serves to remove a handler that was set to null.
void TCVLDataSet::AttachFilterCallback() {
  if (!OnFilterRecord() || !Filtered()) {
    DetachFilterCallback();
    return;
  }
  // The cursor gets the row of a buffer kept for filtering, so testing candidate rows does not
  // overwrite the record buffers on display.
  FHandle->SetFilterRow(RowOf(FFilterRecordBuffer.get()));
  FHandle->SetOnFilterRow([this](bool& Accept) { Accept = FilterCallback(); });
  FFilterCallbackAttached = true;
}

void TCVLDataSet::DetachFilterCallback() {
  if (FHandle == nullptr) return;
  FHandle->SetOnFilterRow(nullptr);
  FHandle->SetFilterRow(nullptr);
  FFilterCallbackAttached = false;
}

// Runs the user's event for one candidate row, in the temporary state dsFilter, which is put back
// on every way out. Without a verdict from the handler the row is accepted.
bool TCVLDataSet::FilterCallback() {
  bool accept = true;
  const TDataSetState saved = SetTempState(TDataSetState::dsFilter);
  TCVLScopeExit restore([&] { RestoreState(saved); });
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    // A handler's exception is dealt with here rather than thrown through the engine's row loop.
    // The row then keeps the verdict set so far, which is true if the handler had not changed it.
    InternalHandleException();
  }
  return accept;
}

void TCVLDataSet::SetFilterText(const std::u16string& Value) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    if (Value == Filter()) return;
    db::TDataSet::SetFilterText(Value);
    // The base setter has to run first, because CreateExprFilter reads Filter(). The new filter is
    // built before PutExprFilterHandle is entered, so an expression that the engine rejects throws
    // while the old filter is still in place.
    PutExprFilterHandle(CVLCall([&] { return CreateExprFilter(); }));
    First();
    return;
  }
  db::TDataSet::SetFilterText(Value);
}

void TCVLDataSet::SetFilterOptions(uint32_t Value) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    if (Value == FilterOptions()) return;
    db::TDataSet::SetFilterOptions(Value);
    // The options are fixed when an engine filter is created, so a change needs a new filter even
    // though the text is the same.
    PutExprFilterHandle(CVLCall([&] { return CreateExprFilter(); }));
    First();
    return;
  }
  db::TDataSet::SetFilterOptions(Value);
}

void TCVLDataSet::SetFiltered(bool Value) {
  if (Active()) {
    CheckBrowseMode();
    if (Value == Filtered()) return;
    // The property changes before the filters do, because AttachFilterCallback, reached through
    // ActivateFilters, checks Filtered().
    db::TDataSet::SetFiltered(Value);
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
    First();
    return;
  }
  db::TDataSet::SetFiltered(Value);
}

void TCVLDataSet::SetOnFilterRecord(db::TFilterRecordEvent Value) {
  db::TDataSet::SetOnFilterRecord(std::move(Value));
  // On an unfiltered dataset the handler is only stored; ActivateFilters attaches it once
  // filtering is switched on.
  if (Active() && Filtered()) {
    CheckBrowseMode();
    AttachFilterCallback();
    First();
  }
}

// ---- Searches ----

bool TCVLDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  // A dataset that is already filtered searches with its filters as they are, and nothing is
  // switched off afterwards.
  const bool switchedOn = !Filtered();
  bool found = false;
  {
    if (switchedOn) {
      // The filters count for the search alone.
      db::TDataSet::SetFiltered(true);
      try {
        ActivateFilters();
      } catch (...) {
        // The switchOff guard below does not exist yet at this point, so the property must be
        // reset by hand.
        db::TDataSet::SetFiltered(false);
        throw;
      }
    }
    // Runs at the end of this block, before the Resync below, so the buffers around the found
    // record are filled without the search's temporary filters.
    TCVLScopeExit switchOff([&] {
      if (!switchedOn) return;
      DeactivateFilters();
      db::TDataSet::SetFiltered(false);
    });
    try {
      if (Restart) {
        if (GoForward)
          FHandle->First();
        else
          FHandle->Last();
        found = GoForward ? !FHandle->GetEOF() : !FHandle->GetBOF();
      } else {
        // A move that stays on its row (a row filter sent it back) found
        // nothing either.
        const int32_t before = FHandle->GetRowNumber();
        // For example, with the cursor on row 5 and no later match, a row filter may send it back
        // to 5; before is 5 too, so found becomes false although EOF is not set.
        if (GoForward)
          FHandle->Next();
        else
          FHandle->Prior();
        found = (GoForward ? !FHandle->GetEOF() : !FHandle->GetBOF()) && FHandle->GetRowNumber() != before;
      }
    } catch (...) {
      if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
      found = false;
    }
  }
  CursorPosChanged();
  // Without a match the record buffers are left alone, so the active record stays, and Found
  // remains false from the reset above.
  if (!found) return false;
  Resync(db::rmExact | db::rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

bool TCVLDataSet::LocateRecord(const std::u16string& KeyFields, const db::TVariant& KeyValues,
                               uint32_t Options, bool SyncCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  // An empty KeyFields is refused as well, since all_of is true for an empty range.
  if (std::all_of(KeyFields.begin(), KeyFields.end(), [](char16_t c) { return c <= u' '; }))
    db::DatabaseError(u"No fields specified for locate");
  bool found = false;
  try {
    std::unique_ptr<TCVLMappedCursorColumns> columns = FHandle->GetColumnsForNames(KeyFields);
    // One value per column, typed as its source column and null.
    TCVLContainedCursorColumnValues values(*columns);
    const int32_t count = columns->GetCount();
    int32_t used = 0;
    if (KeyValues.IsArray()) {
      const std::vector<db::TVariant>& elements = KeyValues.Elements();
      // Surplus values are ignored and missing ones stay null: three columns with two values give
      // used = 2 and a null third column, while two columns with five values also give 2.
      used = std::min(count, static_cast<int32_t>(elements.size()));
      for (int32_t i = 0; i < used; ++i) VariantToValue(elements[static_cast<size_t>(i)], *values.GetItem(i));
    } else if (count > 0) {
      VariantToValue(KeyValues, *values.GetItem(0));
      used = 1;
    }
    int32_t partialLength = 0;
    // Only the last value supplied may match partially. For the values "Smith" and "Jo" the length
    // is 2, from "Jo"; a last value that is null or not text leaves it 0.
    if ((Options & db::loPartialKey) != 0 && used > 0) {
      const TCVLValue& last = *values.GetItem(used - 1);
      const bool text = last.GetDataType() == kTypeChar ||
                        (last.GetDataType() == kTypeBlob && last.GetSubType() == kSubTypeCLOB);
      if (text && !last.GetNull()) partialLength = static_cast<int32_t>(last.GetAsString().size());
    }
    found = FHandle->Locate(*columns, values, partialLength, (Options & db::loCaseInsensitive) != 0);
    // When the caller does not want the dataset moved, the found row is only copied into the
    // temporary buffer, from which its fields can be read.
    if (found && !SyncCursor) ReadCurrentRow(TempBuffer());
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
    found = false;
  }
  // The cursor's new position is kept as the current one only for a successful search with
  // SyncCursor; otherwise it no longer matches the active record.
  if (!found || !SyncCursor) CursorPosChanged();
  return found;
}

bool TCVLDataSet::Locate(const std::u16string& KeyFields, const db::TVariant& KeyValues, uint32_t Options) {
  return db::TDataSet::Locate(KeyFields, KeyValues, Options);
}

db::TVariant TCVLDataSet::Lookup(const std::u16string& KeyFields, const db::TVariant& KeyValues,
                                 const std::u16string& ResultFields) {
  return db::TDataSet::Lookup(KeyFields, KeyValues, ResultFields);
}

// ---- Streams, import and export ----

void TCVLDataSet::LoadFromStream(db::TStream& SourceStream) {
  CheckActive();
  CheckBrowseMode();
  SourceStream.SetPosition(0);
  TCVLStreamWrapper wrapper(SourceStream);
  CVLCall([&] { FHandle->LoadFromStream(wrapper, static_cast<int32_t>(SourceStream.Size())); });
  // The old rows are gone, so the position is re-read first and the record buffers are then
  // refilled from it.
  RereadPosition();
  Resync(0);
}

void TCVLDataSet::SaveToStream(db::TStream& DestStream) {
  CheckActive();
  CheckBrowseMode();
  TCVLStreamWrapper wrapper(DestStream);
  CVLCall([&] { FHandle->SaveToStream(wrapper, false); });
  // Saving leaves the rows as they were, so re-reading the position is enough and no Resync
  // follows.
  RereadPosition();
}

namespace {

TCVLTextTransferOptions CursorOptions(const TCVLTextFileOptions& Options) {
  TCVLTextTransferOptions result;
  // The format is passed as its number, so the values of TCVLFileFormat must stay in step with the
  // cursor's.
  result.Format = static_cast<int32_t>(Options.Format);
  // The encodings are numbered differently on the two sides: feAuto (0) becomes -1, feAnsi (1)
  // becomes 0 and feUnicode (2) becomes 1.
  result.Encoding = CursorFileEncoding(Options.Encoding);
  result.DelimiterChar = Options.DelimiterChar;
  result.QuoteChar = Options.QuoteChar;
  result.DateFormatStr = Options.DateFormatStr;
  result.TimeFormatStr = Options.TimeFormatStr;
  result.AMStr = Options.AMStr;
  result.PMStr = Options.PMStr;
  result.DecimalChar = Options.DecimalChar;
  result.TrueStr = Options.TrueStr;
  result.FalseStr = Options.FalseStr;
  result.Headers = Options.Headers;
  result.MaxRows = Options.MaxRows;
  return result;
}

}  // namespace

void TCVLDataSet::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                         const std::vector<std::u16string>& ColumnsToImport,
                         const TCVLTextFileOptions& Options) {
  CheckActive();
  CheckBrowseMode();
  CVLCall([&] { FHandle->Import(ImportFile, StoreName, ColumnsToImport, CursorOptions(Options)); });
  RereadPosition();
  Resync(0);
}

void TCVLDataSet::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                         const std::vector<std::u16string>& ColumnsToExport,
                         const TCVLTextFileOptions& Options) {
  CheckActive();
  CheckBrowseMode();
  CVLCall([&] { FHandle->Export(ExportFile, StoreName, ColumnsToExport, CursorOptions(Options)); });
  RereadPosition();
}

// ---- Cached updates ----

void TCVLDataSet::SaveStateData() {
  // Called when FHandle is already the caching cursor, while the filter handle saved here still
  // belongs to the underlying one. RestoreStateData is its counterpart and must put back each
  // value saved.
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilterText = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveExprFilterHandle = FExprFilterHandle;
  FSaveOnFilterRecord = OnFilterRecord();
  FSaveFilterExecutionTime = FFilterExecutionTime;
  // The caching cursor starts without the dataset's filters; the
  // underlying cursor keeps its own.
  db::TDataSet::SetFiltered(false);
  db::TDataSet::SetFilterText(u"");
  db::TDataSet::SetFilterOptions(0);
  db::TDataSet::SetOnFilterRecord(nullptr);
  FInternalFiltered = false;
  // Cleared without a DropFilter: the handle lives on in the underlying cursor, and using it on
  // the caching cursor would address the wrong filter.
  FExprFilterHandle = 0;
  FFilterExecutionTime = 0;
  FFilterCallbackAttached = false;
}

void TCVLDataSet::ClearStateData() {
  // Unlike SaveStateData, this goes through the dataset's own setters, since filters set during
  // caching really exist on the caching cursor. Filtering goes off first, so the setters below
  // merely store their values.
  SetFiltered(false);
  if (FExprFilterHandle != 0) {
    try {
      FHandle->DropFilter(FExprFilterHandle);
    } catch (...) {
    }
    FExprFilterHandle = 0;
  }
  SetOnFilterRecord(nullptr);
  SetFilterText(u"");
  SetFilterOptions(0);
}

void TCVLDataSet::RestoreStateData() {
  // Needs FHandle to be the underlying cursor again. Its expression filter was never dropped, so
  // the handle and properties are simply put back through the base class, with nothing created or
  // activated anew.
  FExprFilterHandle = FSaveExprFilterHandle;
  db::TDataSet::SetOnFilterRecord(FSaveOnFilterRecord);
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  db::TDataSet::SetFilterText(FSaveFilterText);
  db::TDataSet::SetFilterOptions(FSaveFilterOptions);
  db::TDataSet::SetFiltered(FSaveFiltered);
  // The row callback is the one part that BeginCachedUpdates removed from the underlying cursor,
  // so it alone must be attached again, after Filtered() is restored.
  if (FSaveFiltered && FSaveOnFilterRecord) AttachFilterCallback();
}

void TCVLDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  CheckBrowseMode();
  // During caching FCachedHandle is the underlying cursor and FHandle the one that holds the
  // pending changes; applying and cancelling are therefore called on FCachedHandle.
  FCachedHandle = FHandle;
  try {
    // The underlying cursor keeps its filters but no longer calls back.
    FHandle->SetOnFilterRow(nullptr);
    FHandle->SetFilterRow(nullptr);
    FHandle = FCachedHandle->StartCachedUpdates();
    FCachingUpdates = true;
    FCachedUpdatesModified = false;
    SaveStateData();
    ResetCursorRows();
    First();
  } catch (...) {
    if (Active()) {
      FHandle = FCachedHandle;
      FCachedHandle = nullptr;
      FCachingUpdates = false;
    }
    throw;
  }
}

void TCVLDataSet::ApplyCachedUpdates(uint32_t Options) {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  TCVLApplyUpdatesOptions options;
  // Each bit is translated separately and they combine freely: 5 (1 + 4) merges duplicate inserts
  // and inserts missing updates.
  if ((Options & acMergeDuplicateInserts) != 0)
    options.Include(TCVLApplyUpdatesOption::aoMergeDuplicateInserts);
  if ((Options & acIgnoreMissingUpdates) != 0)
    options.Include(TCVLApplyUpdatesOption::aoIgnoreMissingUpdates);
  if ((Options & acInsertMissingUpdates) != 0)
    options.Include(TCVLApplyUpdatesOption::aoInsertMissingUpdates);
  FCachedHandle->ApplyCachedUpdates(options);
  EndCachedUpdates();
}

void TCVLDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  TCVLScopeExit end([&] { EndCachedUpdates(); });
  FCachedHandle->CancelCachedUpdates();
}

void TCVLDataSet::EndCachedUpdates() {
  // The flags are cleared on every way out, so the dataset does not count as caching even if a
  // step below throws.
  TCVLScopeExit clearFlags([&] {
    FCachingUpdates = false;
    FCachedUpdatesModified = false;
  });
  // A pending edit belongs to the caching cursor, so it is cancelled before that cursor's filters
  // and rows are given up.
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert ||
      State() == TDataSetState::dsSetKey)
    Cancel();
  // Must precede the handle switch, because the filters to be dropped belong to the caching
  // cursor.
  ClearStateData();
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  // The bookmark values and record buffers were made for the caching cursor and are rebuilt for
  // the underlying one before its filter state returns.
  ResetCursorRows();
  RestoreStateData();
  CVLCall([&] { FHandle->Refresh(); });
  RereadPosition();
  Resync(0);
}

// ---- Provider support ----

void TCVLDataSet::PSReset() {
  db::TDataSet::PSReset();
  if (Active() && FHandle != nullptr) CVLCall([&] { FHandle->Refresh(); });
}

bool TCVLDataSet::PSUpdateRecord(db::TUpdateKind Kind, db::TDataSet& Delta) {
  if (!OnUpdateRecord) return false;
  // The handler must set uaApplied itself to report the update as done; leaving the action alone
  // returns false, just as having no handler does.
  db::TUpdateAction action = db::TUpdateAction::uaFail;
  OnUpdateRecord(Delta, Kind, action);
  return action == db::TUpdateAction::uaApplied;
}

db::EUpdateError TCVLDataSet::PSGetUpdateException(std::exception_ptr Error,
                                                   const db::EUpdateError* Previous) {
  // Rethrowing is the way to learn the type behind an exception_ptr. An engine error keeps its own
  // message and code, with 0 as the previous code when there is none; other errors fall through to
  // the framework's version.
  try {
    std::rethrow_exception(Error);
  } catch (const ECVLException& e) {
    return db::EUpdateError(e.GetMessage(), u"", e.GetErrorCode(),
                            Previous != nullptr ? Previous->ErrorCode() : 0, Error);
  } catch (...) {
  }
  return db::TDataSet::PSGetUpdateException(Error, Previous);
}

}  // namespace cvl
