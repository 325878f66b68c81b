// The dataset's life, states, buffers, data events and bookmarks.
#include "components/framework/dbdataset.h"

#include <algorithm>

#include "components/framework/dbconsts.h"
#include "foundation/cvlguard.h"

namespace cvl::db {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), FFieldDefs(this) {}

TDataSet::~TDataSet() {
  // The descendant closed the dataset in its destructor; what is left is
  // released without its hooks.
  std::vector<TDataSetClient*> clients;
  // With the list taken over first, a client that detaches itself in its answer does not disturb
  // this loop.
  clients.swap(FClients);
  for (TDataSetClient* client : clients) client->DataSetDestroying();
  FBuffers.clear();
}

void TDataSet::CheckActive() const {
  if (!FActive) DatabaseError(SDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (FActive) DatabaseError(SDataSetOpen);
}

void TDataSet::SetActive(bool value) {
  if (IsLoading()) {
    FStreamedActive = value;
    return;
  }
  if (value == FActive) return;
  if (value) {
    DoBeforeOpen();
    {
      // An error of the close is dropped: the open's error goes on.
      TCVLScopeExit closeOnFailure([&] {
        // Assigned directly, so the state is reset without a state event; CloseCursor also copes
        // with a cursor that never opened.
        FState = TDataSetState::dsInactive;
        CloseCursor();
      });
      FState = TDataSetState::dsOpening;
      OpenCursor();
      closeOnFailure.Release();
    }
    // Leaves dsOpening without an event, so that SetState reports a single change to dsBrowse once
    // the records are in the window.
    FState = TDataSetState::dsInactive;
    SetState(TDataSetState::dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!IsDestroying()) DoBeforeClose();
    // Cleared before the state event, so clients that react to it already see a closed dataset
    // while the buffers still exist.
    FActive = false;
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!IsDestroying()) DoAfterClose();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::OpenCursor() {
  // Must be read before InternalOpen, which may create the default fields and so make the list
  // non-empty.
  FDefaultFields = FFields.empty();
  InternalOpen();
  FActive = true;
  FBufferCount = FWantedBufferCount;
  // One buffer more than the window serves as scratch: a window of 5 allocates 6.
  SetBufListSize(FBufferCount + 1);
  InternalFirst();
  GetNextRecords();
  FBOF = true;
  FEOF = FRecordCount == 0;
}

// Also runs after a failed open, hence the IsCursorOpen check. The buffers are released before the
// source is closed.
void TDataSet::CloseCursor() {
  ClearBuffers();
  SetBufListSize(0);
  if (IsCursorOpen()) InternalClose();
  FActive = false;
  FModified = false;
}

void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(TDataEvent::deUpdateState);
}

// Each call needs one RestoreState with the returned value; until the depth is back at 0,
// DataEvent tells the clients nothing.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = FState;
  FState = value;
  ++FTempStateDepth;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  FState = value;
  if (FTempStateDepth > 0) --FTempStateDepth;
}

// ---- Buffers ----

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (FRecordCount == 0 || FBuffers.empty()) return nullptr;
  return FBuffers[static_cast<size_t>(FActiveRecord)].get();
}

TRecordBuffer TDataSet::GetActiveRecordBuffer() {
  switch (FState) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsInternalCalc:
      return FCalcBuffer;
    case TDataSetState::dsFilter:
      return FFilterBuffer;
    default:
      return nullptr;
  }
}

// Buffers are dropped or added at the end only: going from 6 to 3 frees the last three and keeps
// the first three allocated, though counted as holding no record.
void TDataSet::SetBufListSize(int32_t size) {
  size = std::max(size, 0);
  ClearBuffers();
  while (static_cast<int32_t>(FBuffers.size()) > size) {
    std::unique_ptr<TRecordData> buffer = std::move(FBuffers.back());
    FBuffers.pop_back();
    FreeRecordBuffer(buffer);
  }
  while (static_cast<int32_t>(FBuffers.size()) < size) {
    std::unique_ptr<TRecordData> buffer = AllocRecordBuffer();
    buffer->CalcValues.assign(static_cast<size_t>(FCalcFieldsCount), TVariant());
    FBuffers.push_back(std::move(buffer));
  }
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::SetActiveRecord(int32_t index) {
  if (index >= 0 && index < FRecordCount) FActiveRecord = index;
}

void TDataSet::UpdateBufferCount() {
  int32_t wanted = 1;
  for (TDataSetClient* client : FClients) wanted = std::max(wanted, client->MaxBufferCount());
  FWantedBufferCount = wanted;
  // Outside browse the new count is only stored, so a record being edited keeps its buffer. The
  // cursor goes to the active record first because Resync rebuilds the window around it. Clients
  // wanting 1 and 10 buffers give 10.
  if (FActive && FState == TDataSetState::dsBrowse && wanted != FBufferCount) {
    UpdateCursorPos();
    Resync(0);
  }
}

void TDataSet::UpdateCursorPos() {
  TRecordBuffer active = ActiveBuffer();
  // A new record has no place in the source yet, so only a bfCurrent buffer can position the
  // cursor.
  if (active && active->BookmarkFlag == TBookmarkFlag::bfCurrent && FCurrentRecord != FActiveRecord) {
    InternalSetToRecord(active);
    FCurrentRecord = FActiveRecord;
  }
}

// ---- Calculated fields ----

void TDataSet::ClearCalcFields(TRecordBuffer buffer) {
  buffer->CalcValues.assign(static_cast<size_t>(FCalcFieldsCount), TVariant());
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsCount > 0 || FInternalCalcCount > 0) CalculateFields(buffer);
}

// Field access is pointed at buffer by the temporary state and FCalcBuffer, both put back even if
// a handler throws. Internal values come first so that OnCalcFields can read them.
void TDataSet::CalculateFields(TRecordBuffer buffer) {
  TRecordBuffer savedBuffer = FCalcBuffer;
  FCalcBuffer = buffer;
  TDataSetState saved = SetTempState(TDataSetState::dsInternalCalc);
  TCVLScopeExit restore([&] {
    RestoreState(saved);
    FCalcBuffer = savedBuffer;
  });
  if (FInternalCalcCount > 0) RefreshInternalCalcFields(buffer);
  // Set directly, not with SetTempState, since the one RestoreState must match one depth increase.
  FState = TDataSetState::dsCalcFields;
  ClearCalcFields(buffer);
  DoOnCalcFields();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  ClearCalcFields(buffer);
  InternalInitRecord(buffer);
  buffer->Bookmark.clear();
  buffer->BookmarkFlag = TBookmarkFlag::bfInserted;
}

// ---- Data events ----

void TDataSet::DataEvent(TDataEvent event, TField* field, int32_t info) {
  // Calculated fields are left out, so a value set by OnCalcFields neither marks the record
  // modified nor starts another calculation.
  if (event == TDataEvent::deFieldChange && field && !field->Calculated()) {
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert ||
        FState == TDataSetState::dsSetKey)
      FModified = true;
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
      TRecordBuffer active = ActiveBuffer();
      if (active && FInternalCalcCount > 0 && field->FieldKind() == TFieldKind::fkData)
        RefreshInternalCalcFields(active);
      if (active && FAutoCalcFields && FCalcFieldsCount > 0) CalculateFields(active);
    }
  }
  // The recalculation above happens first, so clients told below read up-to-date calculated
  // values.
  if (FTempStateDepth > 0) return;
  if (FDisableCount == 0 || event == TDataEvent::deUpdateRecord || event == TDataEvent::deCheckBrowseMode) {
    NotifyClients(event, field, info);
  } else if (event != TDataEvent::deUpdateState) {
    // A flag is enough, so many held-back changes become one deDataSetChange. A state change is
    // found by comparing with FDisableState instead.
    FEnableEvent = true;
  }
}

void TDataSet::NotifyClients(TDataEvent event, TField* field, int32_t info) {
  // A client may attach or detach others while answering, so a copy is walked and each one is
  // looked up again before its call.
  std::vector<TDataSetClient*> clients = FClients;
  for (TDataSetClient* client : clients)
    if (std::find(FClients.begin(), FClients.end(), client) != FClients.end())
      client->DataEvent(event, field, info);
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state: after two calls, the first EnableControls lowers
  // the count from 2 to 1 and sends nothing.
  if (FDisableCount++ == 0) {
    FDisableState = FState;
    FEnableEvent = false;
  }
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (FDisableState != FState) NotifyClients(TDataEvent::deUpdateState, nullptr, 0);
  if (FEnableEvent) {
    FEnableEvent = false;
    NotifyClients(TDataEvent::deDataSetChange, nullptr, 0);
  }
}

void TDataSet::AttachClient(TDataSetClient* client) {
  if (client && std::find(FClients.begin(), FClients.end(), client) == FClients.end())
    FClients.push_back(client);
  UpdateBufferCount();
}

void TDataSet::DetachClient(TDataSetClient* client) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
  UpdateBufferCount();
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) {
  return nullptr;
}

// ---- Bookmarks ----

TBookmark TDataSet::GetBookmark() const {
  TRecordBuffer active = ActiveBuffer();
  if (!FActive || !active || active->BookmarkFlag != TBookmarkFlag::bfCurrent) return TBookmark();
  return active->Bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  // Settles a pending edit before the cursor leaves its record.
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

int32_t TDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  if (bookmark1.empty() && bookmark2.empty()) return 0;
  if (bookmark1.empty()) return 1;
  if (bookmark2.empty()) return -1;
  if (bookmark1 == bookmark2) return 0;
  // A shorter bookmark that begins the other sorts first: 1,2 gives -1 against 1,2,0, while 1,3
  // gives 1 against it.
  return std::lexicographical_compare(bookmark1.begin(), bookmark1.end(), bookmark2.begin(), bookmark2.end())
             ? -1
             : 1;
}

// Returns once operation succeeds. A retry runs it again from the start, so it must be repeatable;
// without a handler the action stays daFail and the error goes on unchanged. Exceptions of other
// types pass straight through.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EDatabaseError& error) {
      TDataAction action = TDataAction::daFail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

}  // namespace cvl::db
