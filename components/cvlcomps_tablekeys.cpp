// The table component's keys: key buffers and the set-key state, key
// searches, ranges, the master link and the state kept around cached
// updates.
#include <functional>
#include <utility>

#include "components/cvlcomperrors.h"
#include "components/cvlcomps.h"
#include "components/framework/dbconsts.h"
#include "components/framework/dblinks.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "storage/cvlcursor.h"

namespace cvl {

using db::TDataSetState;

// ---- Key buffers ----

TCVLCursorRow& TCVLTable::KeyRow(const TCVLKeyBuffer& Buffer) const {
  // The reference comes from RowOf unchecked, so the buffer must have been allocated while a
  // cursor was open; a buffer without a row slot would give a null row here.
  return *RowOf(Buffer.Record.get());
}

// Gives each key buffer, working and saved, its own cursor row. If one allocation throws, the
// guard frees the buffers already made, so the two sets exist together or not at all.
void TCVLTable::AllocKeyBuffers() {
  TCVLScopeExit freeOnFailure([&] { FreeKeyBuffers(); });
  for (auto* buffers : {&FKeyBuffers, &FSaveKeyBuffers})
    for (TCVLKeyBuffer& buffer : *buffers) {
      buffer.Modified = false;
      buffer.FieldCount = 0;
      buffer.Record = AllocRecordBuffer();
    }
  freeOnFailure.Release();
}

// Also copes with a half-filled set, because FreeRecordBuffer accepts an empty record.
void TCVLTable::FreeKeyBuffers() {
  for (auto* buffers : {&FKeyBuffers, &FSaveKeyBuffers})
    for (TCVLKeyBuffer& buffer : *buffers) {
      FreeRecordBuffer(buffer.Record);
      buffer.Modified = false;
      buffer.FieldCount = 0;
    }
  // FKeyBuffer points into FKeyBuffers, so it must not outlive their rows.
  FKeyBuffer = nullptr;
}

void TCVLTable::InitKeyBuffer(TCVLKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  KeyRow(Buffer).Initialize();
}

// Copies contents only: each buffer keeps its own record and row slot, so later edits of one don't
// show in the other.
void TCVLTable::CopyKeyBuffer(const TCVLKeyBuffer& Source, TCVLKeyBuffer& Dest) {
  Dest.Modified = Source.Modified;
  Dest.FieldCount = Source.FieldCount;
  KeyRow(Dest).Assign(KeyRow(Source));
}

// The row values are compared only when both flags and counts agree. Two buffers with equal values
// but field counts of 1 and 2 therefore differ, which matters because the count changes the key
// that PopulateKey builds.
bool TCVLTable::SameKeyBuffers(const TCVLKeyBuffer& A, const TCVLKeyBuffer& B) const {
  return A.Modified == B.Modified && A.FieldCount == B.FieldCount && KeyRow(A).Compare(KeyRow(B));
}

TCVLKeyValues& TCVLTable::PopulateKey(const TCVLKeyBuffer& Buffer) {
  TCVLCursorRow& row = KeyRow(Buffer);
  // A count of 0 means that no count was set and goes to the cursor as -1; a count of 2 goes as 2.
  // The result belongs to the buffer's own row, so the start and end keys of a range can be
  // populated side by side.
  GetHandle()->PopulateKey(row, Buffer.FieldCount == 0 ? -1 : Buffer.FieldCount);
  return row.GetKeyValues();
}

db::TRecordBuffer TCVLTable::GetActiveRecordBuffer() {
  // This redirection makes ordinary field reads and writes work on the key buffer during dsSetKey,
  // since GetFieldData and SetFieldData find their row through this method.
  if (State() == TDataSetState::dsSetKey) return FKeyBuffer != nullptr ? FKeyBuffer->Record.get() : nullptr;
  return TCVLDBDataSet::GetActiveRecordBuffer();
}

// ---- The set-key state ----

void TCVLTable::SetKeyBuffer(TCVLKeyBufferKind Kind, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = &KeyBuffer(Kind);
  // The copy is taken before any clearing, so that Cancel can bring back the earlier key even
  // after SetKey or SetRangeStart has wiped it.
  CopyKeyBuffer(*FKeyBuffer, KeyBuffer(TCVLKeyBufferKind::kbSaved));
  if (Clear) InitKeyBuffer(*FKeyBuffer);
  SetState(TDataSetState::dsSetKey);
  SetModified(FKeyBuffer->Modified);
  DataEvent(db::TDataEvent::deDataSetChange);
}

// Ends dsSetKey. A commit leaves the edited values where they are and records only whether they
// were modified; otherwise the copy made by SetKeyBuffer replaces them.
void TCVLTable::PostKeyBuffer(bool Commit) {
  // Sent before Modified() is read, so a value that a listener writes in response is still
  // counted.
  DataEvent(db::TDataEvent::deCheckBrowseMode);
  if (Commit)
    FKeyBuffer->Modified = Modified();
  else
    CopyKeyBuffer(KeyBuffer(TCVLKeyBufferKind::kbSaved), *FKeyBuffer);
  SetState(TDataSetState::dsBrowse);
  DataEvent(db::TDataEvent::deDataSetChange);
}

void TCVLTable::SetKey() {
  SetKeyBuffer(TCVLKeyBufferKind::kbLookup, true);
}

void TCVLTable::EditKey() {
  SetKeyBuffer(TCVLKeyBufferKind::kbLookup, false);
}

void TCVLTable::SetRangeStart() {
  SetKeyBuffer(TCVLKeyBufferKind::kbRangeStart, true);
}

void TCVLTable::SetRangeEnd() {
  SetKeyBuffer(TCVLKeyBufferKind::kbRangeEnd, true);
}

void TCVLTable::EditRangeStart() {
  SetKeyBuffer(TCVLKeyBufferKind::kbRangeStart, false);
}

void TCVLTable::EditRangeEnd() {
  SetKeyBuffer(TCVLKeyBufferKind::kbRangeEnd, false);
}

void TCVLTable::Post() {
  TCVLDBDataSet::Post();
  if (State() == TDataSetState::dsSetKey) PostKeyBuffer(true);
}

void TCVLTable::Cancel() {
  TCVLDBDataSet::Cancel();
  // DoBeforeClose calls Cancel in dsSetKey too, so closing the table in the middle of a key edit
  // drops that edit.
  if (State() == TDataSetState::dsSetKey) PostKeyBuffer(false);
}

int32_t TCVLTable::GetKeyFieldCount() const {
  // Outside dsSetKey the pointer may be null or still name the buffer of an earlier key edit,
  // hence the check before it is used.
  if (State() != TDataSetState::dsSetKey) db::DatabaseError(db::SNotEditing);
  return FKeyBuffer->FieldCount;
}

void TCVLTable::SetKeyFieldCount(int32_t Value) {
  if (State() != TDataSetState::dsSetKey) db::DatabaseError(db::SNotEditing);
  FKeyBuffer->FieldCount = Value;
}

// Fills a key buffer in one go, without the events and the saved copy of SetKeyBuffer. Two values
// on an index of three fields set the first two and leave FieldCount at 2, a partial key; an empty
// list leaves it at 0, which PopulateKey passes as -1.
void TCVLTable::SetKeyFields(TCVLKeyBufferKind Kind, const std::vector<db::TVariant>& Values) {
  if (FIndexFieldCount == 0) db::DatabaseError(db::SNoIndexActive);
  // SetValue reaches the key buffer only in this state; in dsBrowse it would address the active
  // record.
  const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
  // Setting a field can throw, for instance on a value that doesn't convert, and the table must
  // not stay in dsSetKey then.
  TCVLScopeExit restore([&] { RestoreState(saved); });
  FKeyBuffer = &KeyBuffer(Kind);
  InitKeyBuffer(*FKeyBuffer);
  for (size_t i = 0; i < Values.size(); ++i) GetIndexFields(static_cast<int32_t>(i)).SetValue(Values[i]);
  FKeyBuffer->Modified = Modified();
  FKeyBuffer->FieldCount = static_cast<int32_t>(Values.size());
}

// ---- Searches ----

bool TCVLTable::FindKey(const std::vector<db::TVariant>& KeyValues) {
  CheckBrowseMode();
  // This overwrites the lookup buffer that SetKey and EditKey fill, so a later EditKey starts from
  // these values.
  SetKeyFields(TCVLKeyBufferKind::kbLookup, KeyValues);
  return GotoKey();
}

void TCVLTable::FindNearest(const std::vector<db::TVariant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(TCVLKeyBufferKind::kbLookup, KeyValues);
  GotoNearest();
}

// Searches with whatever the lookup buffer holds. The cursor moves first and the record buffers
// follow through Resync; the result is what Find reported, so a nearest search can return false
// and still have moved.
bool TCVLTable::GotoKeyWith(bool NearestMatch) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  bool found = false;
  try {
    found = GetHandle()->Find(PopulateKey(KeyBuffer(TCVLKeyBufferKind::kbLookup)), NearestMatch, false);
  } catch (...) {
    // An abort ends the search quietly: no resync and no after-scroll event.
    if (IsAbortException(std::current_exception())) return false;
    RaiseComponentError(std::current_exception());
  }
  if (found || NearestMatch) {
    Resync(db::rmCenter);
    DoAfterScroll();
  }
  return found;
}

bool TCVLTable::GotoKey() {
  return GotoKeyWith(false);
}

bool TCVLTable::GotoNearest() {
  return GotoKeyWith(true);
}

void TCVLTable::GotoCurrent(TCVLTable& Table) {
  CheckBrowseMode();
  Table.CheckBrowseMode();
  if (!SameString(GetDatabaseName(), Table.GetDatabaseName()) || !SameString(FTableName, Table.FTableName))
    db::DatabaseError(u"Source and destination tables are incompatible");
  // The other table's cursor may stand away from its active record, so it is aligned before its
  // row is used.
  Table.UpdateCursorPos();
  try {
    if (TCVLCursorRow* row = Table.RowOf(Table.ActiveBuffer())) GetHandle()->SetToRowValues(row->GetValues());
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
  }
  DoBeforeScroll();
  Resync(db::rmExact | db::rmCenter);
  DoAfterScroll();
}

// ---- Ranges ----

bool TCVLTable::SetCursorRange() {
  TCVLKeyBuffer& start = KeyBuffer(TCVLKeyBufferKind::kbRangeStart);
  TCVLKeyBuffer& end = KeyBuffer(TCVLKeyBufferKind::kbRangeEnd);
  TCVLKeyBuffer& appliedStart = KeyBuffer(TCVLKeyBufferKind::kbAppliedRangeStart);
  TCVLKeyBuffer& appliedEnd = KeyBuffer(TCVLKeyBufferKind::kbAppliedRangeEnd);
  // Unchanged bounds return false without touching the cursor, which lets ApplyRange keep the
  // current position.
  if (SameKeyBuffers(start, appliedStart) && SameKeyBuffers(end, appliedEnd)) return false;
  CVLCall([&] { GetHandle()->SetRange(PopulateKey(start), PopulateKey(end)); });
  // Recorded only after SetRange has succeeded. If it throws, the applied copies still differ and
  // the next call tries again.
  CopyKeyBuffer(start, appliedStart);
  CopyKeyBuffer(end, appliedEnd);
  return true;
}

bool TCVLTable::ResetCursorRange() {
  TCVLCursor* cursor = GetHandle();
  if (cursor == nullptr || !cursor->GetRangeInEffect()) return false;
  try {
    cursor->CancelRange();
  } catch (...) {
    if (!IsAbortException(std::current_exception())) RaiseComponentError(std::current_exception());
  }
  // With the applied copies emptied, setting the same bounds again counts as a change; otherwise
  // SetCursorRange would skip them although the cursor has no range.
  InitKeyBuffer(KeyBuffer(TCVLKeyBufferKind::kbAppliedRangeStart));
  InitKeyBuffer(KeyBuffer(TCVLKeyBufferKind::kbAppliedRangeEnd));
  return true;
}

bool TCVLTable::GetRanged() const {
  return Active() && GetHandle() != nullptr && GetHandle()->GetRangeInEffect();
}

void TCVLTable::SetRange(const std::vector<db::TVariant>& StartValues,
                         const std::vector<db::TVariant>& EndValues) {
  CheckBrowseMode();
  // Both bounds are filled before ApplyRange, so the cursor gets one SetRange call instead of
  // passing through a half-set range.
  SetKeyFields(TCVLKeyBufferKind::kbRangeStart, StartValues);
  SetKeyFields(TCVLKeyBufferKind::kbRangeEnd, EndValues);
  ApplyRange();
}

void TCVLTable::ApplyRange() {
  CheckBrowseMode();
  bool changed = false;
  try {
    changed = SetCursorRange();
  } catch (...) {
    if (IsAbortException(std::current_exception())) return;
    RaiseComponentError(std::current_exception());
  }
  if (changed) First();
}

void TCVLTable::CancelRange() {
  CheckBrowseMode();
  // Puts the cursor on the active record first, so that Resync stays there once the range is gone.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync(0);
}

// ---- The master link ----

db::TDataSource* TCVLTable::GetMasterSource() const {
  return FMasterLink->DataSource();
}

void TCVLTable::SetMasterSource(db::TDataSource* Value) {
  FMasterLink->SetDataSource(Value);
}

const std::u16string& TCVLTable::GetMasterFields() const {
  return FMasterLink->FieldNames();
}

void TCVLTable::SetMasterFields(const std::u16string& Value) {
  FMasterLink->SetFieldNames(Value);
}

// Turns the master's current values into a range: the master field at position i goes into the
// index field at position i. One master field holding 42 gives a start and an end key of 42 with
// FieldCount 1.
void TCVLTable::SetLinkRanges(const std::vector<db::TField*>& MasterFields) {
  {
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    TCVLScopeExit restore([&] { RestoreState(saved); });
    FKeyBuffer = &KeyBuffer(TCVLKeyBufferKind::kbRangeStart);
    InitKeyBuffer(*FKeyBuffer);
    for (size_t i = 0; i < MasterFields.size(); ++i)
      GetIndexFields(static_cast<int32_t>(i)).SetValue(MasterFields[i]->Value());
    FKeyBuffer->Modified = true;
    FKeyBuffer->FieldCount = static_cast<int32_t>(MasterFields.size());
  }
  // Equal bounds limit the detail to rows whose leading index fields match the master.
  CopyKeyBuffer(KeyBuffer(TCVLKeyBufferKind::kbRangeStart), KeyBuffer(TCVLKeyBufferKind::kbRangeEnd));
}

void TCVLTable::CheckMasterRange() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    SetLinkRanges(FMasterLink->Fields());
    // Sets the range on the cursor only; unlike MasterChanged, this path does not call First.
    SetCursorRange();
  }
}

void TCVLTable::MasterChanged() {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  // ApplyRange goes to the first row only when the bounds changed, so a master move that keeps the
  // same link values leaves the detail where it is.
  ApplyRange();
}

void TCVLTable::MasterDisabled() {
  try {
    CancelRange();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the master went; the detail stays as it is
  }
}

void TCVLTable::DoOnNewRecord() {
  // The link fields are filled before the base call, so the code it runs for a new record already
  // sees them.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<db::TField*>& fields = FMasterLink->Fields();
    for (size_t i = 0; i < fields.size(); ++i)
      GetIndexFields(static_cast<int32_t>(i)).SetValue(fields[i]->Value());
  }
  TCVLDBDataSet::DoOnNewRecord();
}

// ---- Cached updates ----

namespace {

/// Holds back a master link's notifications while it is parked or put back
/// around the switch of cursors.
class TQuietMasterLink {
 public:
  explicit TQuietMasterLink(db::TMasterDataLink& Link)
      : FLink(Link), FChange(std::move(Link.OnMasterChange)), FDisable(std::move(Link.OnMasterDisable)) {
    // A moved-from std::function has an unspecified state, so the handlers are cleared explicitly.
    Link.OnMasterChange = nullptr;
    Link.OnMasterDisable = nullptr;
  }
  ~TQuietMasterLink() {
    FLink.OnMasterChange = std::move(FChange);
    FLink.OnMasterDisable = std::move(FDisable);
  }
  TQuietMasterLink(const TQuietMasterLink&) = delete;
  TQuietMasterLink& operator=(const TQuietMasterLink&) = delete;

 private:
  db::TMasterDataLink& FLink;
  std::function<void()> FChange, FDisable;
};

}  // namespace

void TCVLTable::SaveStateData() {
  TCVLDBDataSet::SaveStateData();
  // Clearing the link would otherwise run MasterChanged or MasterDisabled, which change ranges on
  // the cursor being switched.
  TQuietMasterLink quiet(*FMasterLink);
  FSaveMasterFields = FMasterLink->FieldNames();
  FSaveMasterSource = FMasterLink->DataSource();
  FMasterLink->SetFieldNames(u"");
  FMasterLink->SetDataSource(nullptr);
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) {
    CopyKeyBuffer(FKeyBuffers[i], FSaveKeyBuffers[i]);
    // The key buffers start empty for the next cursor; their contents wait in FSaveKeyBuffers
    // until RestoreStateData.
    InitKeyBuffer(FKeyBuffers[i]);
  }
}

void TCVLTable::ClearStateData() {
  TCVLDBDataSet::ClearStateData();
  ResetCursorRange();
}

void TCVLTable::RestoreStateData() {
  TCVLDBDataSet::RestoreStateData();
  {
    TQuietMasterLink quiet(*FMasterLink);
    FMasterLink->SetFieldNames(FSaveMasterFields);
    FMasterLink->SetDataSource(FSaveMasterSource);
  }
  for (size_t i = 0; i < FKeyBuffers.size(); ++i) CopyKeyBuffer(FSaveKeyBuffers[i], FKeyBuffers[i]);
  // The saved copies say that the range is applied, but that was on another cursor. Emptying them
  // makes SetCursorRange set it again; with empty bounds both sides match and no range is set.
  InitKeyBuffer(KeyBuffer(TCVLKeyBufferKind::kbAppliedRangeStart));
  InitKeyBuffer(KeyBuffer(TCVLKeyBufferKind::kbAppliedRangeEnd));
  SetCursorRange();
}

}  // namespace cvl
