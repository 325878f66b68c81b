// Editing: Edit, Insert, Append, Post, Cancel and Delete.
#include <algorithm>

#include "components/framework/dbconsts.h"
#include "components/framework/dbdataset.h"
#include "foundation/cvlguard.h"

namespace cvl::db {

namespace {

// Takes a dataset from browsing into dsEdit or dsInsert and back to dsBrowse. Edit, Insert and
// Append call CheckBrowseMode before they touch the buffers; Post stores the pending record,
// Cancel drops it and Delete removes the active one. The storage work is left to the Internal
// calls, with the Before and After hooks around them. Post, Cancel and Delete set dsBrowse first
// and then call Resync(0) to refresh the window.
bool Editing(TDataSetState state) {
  return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

}  // namespace

void TDataSet::Edit() {
  if (Editing(FState)) return;
  CheckActive();
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
  // With no record to edit, the call turns into an insert, which runs its own checks and hooks.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  UpdateCursorPos();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // dsInsert must be set before DoOnNewRecord, because SetFieldValue refuses writes in dsBrowse.
  // If the hook throws, the guard returns to browsing and resyncs, which discards the new record.
  SetState(TDataSetState::dsInsert);
  TCVLScopeExit browseOnFailure([&] {
    SetState(TDataSetState::dsBrowse);
    Resync(0);
  });
  DoOnNewRecord();
  browseOnFailure.Release();
  // Cleared after the hook, so values filled in by DoOnNewRecord do not count as changes.
  FModified = false;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  UpdateCursorPos();
  if (FRecordCount == 0) {
    InternalInsert();
    ActivateBuffers();
    InitRecord(ActiveBuffer());
    // Into an empty dataset a new record is appended.
    ActiveBuffer()->BookmarkFlag = TBookmarkFlag::bfEOF;
    FCurrentRecord = -1;
  } else {
    // The spare buffer takes the active position; the records from there
    // on move down (the last one leaves a full window).
    std::rotate(FBuffers.begin() + FActiveRecord, FBuffers.begin() + FRecordCount,
                FBuffers.begin() + FRecordCount + 1);
    // With A, B, C in a window of three and B active, the rotation gives A, spare, B, C. The count
    // stays 3, so C's buffer becomes the spare.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    InternalInsert();
    InitRecord(ActiveBuffer());
    // The cursor stays on the record the new one goes before.
    FCurrentRecord = FActiveRecord + 1 < FRecordCount ? FActiveRecord + 1 : -1;
  }
  FBOF = false;
  FEOF = false;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  InternalLast();
  GetPriorRecords();
  if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // A full window A, B, C, spare becomes B, C, spare, A: the first record makes room at the end.
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FRecordCount + 1);
  }
  FActiveRecord = FRecordCount - 1;
  InternalInsert();
  InitRecord(ActiveBuffer());
  // Cancel tests this flag to tell an append from an insert.
  ActiveBuffer()->BookmarkFlag = TBookmarkFlag::bfEOF;
  FCurrentRecord = -1;
  FBOF = false;
  FEOF = false;
  EndInsertAppend();
}

void TDataSet::UpdateRecord() {
  if (!Editing(FState) && FState != TDataSetState::dsSetKey) DatabaseError(SNotEditing);
  DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  // UpdateRecord also accepts dsSetKey, where there is no record to store.
  if (!Editing(FState)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  DoBeforePost();
  if (FState == TDataSetState::dsEdit) UpdateCursorPos();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  // An exception leaving CheckOperation skips the lines from here on, so the record stays in its
  // editing state.
  ClearFieldsModified();
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!Editing(FState)) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  DoBeforeCancel();
  // Worked out before SetState, which overwrites the state tested here.
  bool appended = FState == TDataSetState::dsInsert && ActiveBuffer() &&
                  ActiveBuffer()->BookmarkFlag == TBookmarkFlag::bfEOF;
  if (FState == TDataSetState::dsEdit) {
    UpdateCursorPos();
    InternalCancel();
  }
  ClearFieldsModified();
  SetState(TDataSetState::dsBrowse);
  // A cancelled append returns to the last record; a cancelled insert to
  // the record it was inserted before, where the cursor stayed.
  if (appended) InternalLast();
  Resync(0);
  DoAfterCancel();
}

void TDataSet::ClearFieldsModified() {
  for (const std::unique_ptr<TField>& field : FFields) field->SetModified(false);
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
    // A record still being inserted is not stored yet, so it is cancelled and the delete hooks do
    // not run.
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty);
  DataEvent(TDataEvent::deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

}  // namespace cvl::db
