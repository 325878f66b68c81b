/*
 * Passes dataset events down to controls and detail datasets and keeps each link's view of the
 * record window in step. An event enters at TDataSource::DataEvent, which runs the source's
 * callbacks and hands it to the attached links; a link refreshes its flags and range before it
 * calls its virtual reactions. Source and link point at each other, and SetDataSource and both
 * destructors keep the two ends consistent. Connecting a dataset to a source, or a detail link to
 * a master, first checks for a circle.
 */
#include "components/framework/dblinks.h"

#include <algorithm>

#include "components/framework/dbconsts.h"
#include "foundation/cvlcommon.h"

namespace cvl::db {

namespace {

// Whether following data sources from start (through each dataset's own
// data source) reaches target. A chain longer than this is a circle already.
constexpr int kMaxChain = 1000;

}  // namespace

// ---- TDataSource ----

TDataSource::~TDataSource() {
  if (FDataSet) FDataSet->DetachClient(this);
  FDataSet = nullptr;
  // The list is emptied before the links are told, and each link loses its pointer to this source
  // first, so UpdateState finds no source and the link goes inactive.
  std::vector<TDataLink*> links;
  links.swap(FLinks);
  for (TDataLink* link : links) {
    link->FDataSource = nullptr;
    link->UpdateState();
  }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (dataSet) {
    // The walk starts at the new dataset's own master source and climbs; if dataSet follows this
    // source directly, the first step finds it. The check comes before DetachClient, so a refused
    // dataset leaves the old connection in place.
    TDataSource* source = dataSet->GetDataSource();
    for (int step = 0; source && step < kMaxChain; ++step) {
      if (source == this) DatabaseError(SCircularDataLink);
      source = source->DataSet() ? source->DataSet()->GetDataSource() : nullptr;
    }
  }
  if (FDataSet) FDataSet->DetachClient(this);
  FDataSet = dataSet;
  if (FDataSet) FDataSet->AttachClient(this);
  DataEvent(TDataEvent::deUpdateState, nullptr, 0);
}

void TDataSource::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  DataEvent(TDataEvent::deUpdateState, nullptr, 0);
}

TDataSetState TDataSource::State() const {
  return FDataSet && FEnabled ? FDataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::Edit() {
  if (FAutoEdit && State() == TDataSetState::dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  const TDataSource* source = this;
  for (int step = 0; source && step < kMaxChain; ++step) {
    TDataSet* own = source->DataSet();
    if (!own) return false;
    if (own == dataSet) return true;
    source = own->GetDataSource();
  }
  // A source is left here only when the step limit ran out, which means a circle; that counts as
  // linked, so callers refuse it.
  return source != nullptr;
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int32_t info) {
  // Handled before the FEnabled test, because disabling the source is itself announced this way
  // and the links must hear of it. They are notified even when the state stays the same.
  if (event == TDataEvent::deUpdateState) {
    TDataSetState state = State();
    if (state != FState) {
      FState = state;
      if (OnStateChange) OnStateChange(*this);
    }
    NotifyLinks(event, field, info);
    return;
  }
  if (!FEnabled) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, event == TDataEvent::deFieldChange ? field : nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
  NotifyLinks(event, field, info);
}

int32_t TDataSource::MaxBufferCount() const {
  int32_t count = 1;
  for (const TDataLink* link : FLinks) count = std::max(count, link->BufferCount());
  return count;
}

void TDataSource::DataSetDestroying() {
  FDataSet = nullptr;
  DataEvent(TDataEvent::deUpdateState, nullptr, 0);
}

void TDataSource::AddLink(TDataLink* link) {
  FLinks.push_back(link);
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
  if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int32_t info) {
  // A reaction may attach, detach or destroy links, so the pass runs over a copy and looks each
  // link up in FLinks before calling it. One removed meanwhile is skipped, and one added meanwhile
  // misses this event.
  std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links)
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) link->DataEvent(event, field, info);
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  if (FDataSource) FDataSource->RemoveLink(this);
  FDataSource = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (FDataSource) FDataSource->RemoveLink(this);
  FDataSource = source;
  if (FDataSource) FDataSource->AddLink(this);
  UpdateState();
}

void TDataLink::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  UpdateState();
}

void TDataLink::SetBufferCount(int32_t value) {
  value = std::max(value, 1);
  if (value == FBufferCount) return;
  FBufferCount = value;
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
  UpdateRange();
}

int32_t TDataLink::ActiveRecord() const {
  TDataSet* dataSet = DataSet();
  return FActive && dataSet ? std::max(dataSet->ActiveRecord() - FFirstRecord, 0) : 0;
}

void TDataLink::SetActiveRecord(int32_t index) {
  if (TDataSet* dataSet = DataSet(); FActive && dataSet) dataSet->SetActiveRecord(FFirstRecord + index);
}

int32_t TDataLink::RecordCount() const {
  TDataSet* dataSet = DataSet();
  if (!FActive || !dataSet) return 0;
  return std::clamp(dataSet->BufferedRecordCount() - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // Only UpdateState sets FEditing, so this turns true once the dataset's state event has come
  // back through the source.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // While FUpdating is set, DataEvent ignores field and record changes, so the link's own writes
  // do not make it reload in the middle of UpdateData.
  if (FUpdating) return;
  TCVLFlagGuard updating(FUpdating);
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int32_t info) {
  switch (event) {
    case TDataEvent::deUpdateState:
      UpdateState();
      break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (FActive && !FUpdating) RecordChanged(event == TDataEvent::deFieldChange ? field : nullptr);
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (!FActive) break;
      // info is how far the window shifted, so subtracting it keeps the link on the same records:
      // first record 4 and a shift of 1 give 3. UpdateRange then corrects the result before a
      // reaction sees it.
      if (event == TDataEvent::deDataSetScroll) FFirstRecord -= info;
      UpdateRange();
      if (event == TDataEvent::deDataSetScroll)
        DataSetScrolled(info);
      else if (event == TDataEvent::deDataSetChange)
        DataSetChanged();
      else
        LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord:
      if (FActive) UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      if (FActive) CheckBrowseMode();
      break;
    case TDataEvent::dePropertyChange:
      break;
  }
}

void TDataLink::UpdateState() {
  TDataSet* dataSet = DataSet();
  bool active = FDataSource && FDataSource->Enabled() && dataSet && dataSet->Active();
  if (active != FActive) {
    // Each flag is stored before its reaction runs, and editing is worked out after activity
    // because it depends on FActive.
    FActive = active;
    FFirstRecord = 0;
    UpdateRange();
    ActiveChanged();
  }
  TDataSetState state = FDataSource ? FDataSource->State() : TDataSetState::dsInactive;
  bool editing =
      FActive && !FReadOnly && (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert);
  if (editing != FEditing) {
    FEditing = editing;
    EditingChanged();
  }
}

void TDataLink::UpdateRange() {
  TDataSet* dataSet = DataSet();
  if (!FActive || !dataSet) {
    FFirstRecord = 0;
    return;
  }
  int32_t active = dataSet->ActiveRecord();
  int32_t count = dataSet->BufferedRecordCount();
  // Moves the range only as far as needed to hold the active record. With 10 buffered records, a
  // BufferCount of 4 and a first record of 0, active record 7 gives 7 - 4 + 1 = 4, so the link
  // covers 4 to 7.
  FFirstRecord = std::clamp(FFirstRecord, 0, std::max(count - FBufferCount, 0));
  if (active < FFirstRecord) FFirstRecord = active;
  if (active >= FFirstRecord + FBufferCount) FFirstRecord = active - FBufferCount + 1;
}

// ---- TDetailDataLink ----

void TDetailDataLink::SetDataSource(TDataSource* source) {
  if (source && source != DataSource()) {
    TDataSet* detail = GetDetailDataSet();
    if (detail && source->IsLinkedTo(detail)) DatabaseError(SCircularDataLink);
  }
  TDataLink::SetDataSource(source);
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::u16string& value) {
  if (value == FFieldNames) return;
  FFieldNames = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // The old field pointers go first, so none are kept after the master closes or its layout
  // changes, which also comes through here.
  FFields.clear();
  if (Active()) FFields = DataSet()->GetFieldList(FFieldNames);
  if (!FDetail || !FDetail->Active() || FDetail->IsDestroying()) return;
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  if (!FDetail || !FDetail->Active() || FFields.empty() || DataSource()->State() == TDataSetState::dsSetKey)
    return;
  // A null field means the whole record and passes; a change to a field outside the link fields
  // leaves the detail alone.
  if (field && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace cvl::db
