// The dataset over an engine cursor: opening and closing, record buffers
// and cursor rows, fields, navigation, bookmarks, editing and row locks.
#include "components/cvldataset.h"

#include <algorithm>
#include <cstring>

#include "components/cvlcomperrors.h"
#include "components/framework/dbconsts.h"
#include "config/cvlcolumns.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlstring.h"
#include "foundation/cvltype.h"
#include "storage/cvlcursor.h"
#include "storage/cvlcursorcols.h"
#include "storage/cvlrow.h"

namespace cvl {

using db::TBookmark;
using db::TDataSetState;
using db::TGetMode;
using db::TGetResult;
using db::TRecordBuffer;

namespace {

/// A record buffer: the slot of its cursor row and its record number.
struct TCVLRecordData : db::TRecordData {
  // Index into the dataset's FCursorRows, or -1 for a record allocated without a cursor. The
  // dataset owns the row; the record only names it.
  int32_t RowSlot = -1;
  // -1 means no number is known; InitRecord sets 0 for a new record.
  int32_t RecNo = -1;
};

// The cast is unchecked, so the buffer must come from AllocRecordBuffer, which creates this type.
TCVLRecordData* RecordOf(TRecordBuffer Buffer) {
  return static_cast<TCVLRecordData*>(Buffer);
}

/// The bytes a bookmark column's slot takes (its null byte included).
int32_t BookmarkSlotSize(const TCVLColumn& Column, int32_t CharacterSet) {
  // For a char column with an index size of 23 that is not fixed, the slot is 23 - 2 + 2 = 23
  // bytes in Unicode and 23 - 2 + 1 = 22 otherwise; a fixed one takes 25 or 24. Other types use
  // the index size as it is. The size, encode and decode methods must all use this function, or
  // their offsets drift apart.
  int32_t size = Column.GetIndexSize();
  if (Column.GetDataType() == kTypeChar) {
    if (Column.GetSubType() != kSubTypeFixed) size -= 2;
    size += CharacterSet == kCharacterSetUnicode ? 2 : 1;
  }
  return size;
}

// The slot list grows by this many entries at a time. It holds pointers, so growing it doesn't
// move the rows themselves.
constexpr int32_t kCursorRowsDelta = 16;

}  // namespace

int32_t CursorFileEncoding(TCVLFileEncoding Encoding) {
  switch (Encoding) {
    case TCVLFileEncoding::feAnsi:
      return 0;
    case TCVLFileEncoding::feUnicode:
      return 1;
    default:
      return -1;
  }
}

TCVLDataSet::TCVLDataSet(db::TComponent* Owner) : db::TDataSet(Owner) {}

TCVLDataSet::~TCVLDataSet() {
  // Close can throw, and an exception that left a destructor would end the program.
  try {
    if (Active()) Close();
  } catch (...) {
  }
  // Unlinks the update object, which would otherwise keep a pointer to this dataset.
  SetUpdateObject(nullptr);
}

// ---- Properties ----

void TCVLDataSet::SetRemoteReadSize(int32_t Value) {
  // Zero and negative sizes are ignored. So when SetBlockReadSize passes 0 on, the last remote
  // read size stays in force.
  if (Value <= 0) return;
  FRemoteReadSize = Value;
  if (Active() && FHandle != nullptr) FHandle->SetRowsToRead(Value);
}

void TCVLDataSet::SetBlockReadSize(int32_t Value) {
  db::TDataSet::SetBlockReadSize(Value);
  SetRemoteReadSize(Value);
}

void TCVLDataSet::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  // Raises on an open dataset, because InternalOpen settles FCanModify from the cursor just once.
  // Setting the value it already has passes even while open.
  CheckInactive();
  FReadOnly = Value;
}

void TCVLDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Switching the option off leaves the labels of an open dataset as they are, since
  // SetFieldDisplayLabels returns at once then.
  if (Active()) SetFieldDisplayLabels();
}

// Keeps the link between dataset and update object consistent on both sides: the old object lets
// go of this dataset, and a dataset that held the new object gives it up first.
void TCVLDataSet::SetUpdateObject(TCVLDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr && FUpdateObject->GetDataSet() == this) FUpdateObject->SetDataSet(nullptr);
  if (Value != nullptr) {
    TCVLDataSet* other = Value->GetDataSet();
    if (other != nullptr && other != this) other->SetUpdateObject(nullptr);
  }
  // Assigned before SetDataSet is called, so if that calls back here with the same object, the
  // equality test at the top ends the recursion.
  FUpdateObject = Value;
  if (Value != nullptr && Value->GetDataSet() != this) Value->SetDataSet(this);
}

// ---- Opening and closing ----

void TCVLDataSet::OpenCursor() {
  // The cursor must exist before the base class opens, because InternalOpen uses FHandle without a
  // check.
  FHandle = CVLCall([&] { return CreateHandle(); });
  if (FHandle == nullptr) db::DatabaseError(u"Error creating table handle");
  FHandle->SetRowsToRead(FRemoteReadSize);
  CVLCall([&] { db::TDataSet::OpenCursor(); });
}

void TCVLDataSet::InternalOpen() {
  // The order counts: the bookmark size and decode buffers are needed before any record is read,
  // fields must exist before they are bound and labelled, and the filter record must be allocated
  // before filters are activated. The cursor goes to the first row last, when filters are in
  // place.
  ComputeBookmarkSize();
  FBookmarkValues1 = std::make_unique<TCVLContainedBookmarkValues>(*FHandle);
  FBookmarkValues2 = std::make_unique<TCVLContainedBookmarkValues>(*FHandle);
  FCanModify = !FHandle->GetReadOnly();
  // Marks the definitions as out of date, so that Update builds them again from this cursor's
  // columns.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetFieldDisplayLabels();
  SetFieldOrigins();
  AllocExtraBuffers();
  PrepareCursor();
  if (Filtered()) ActivateFilters();
  FHandle->First();
}

void TCVLDataSet::CloseCursor() {
  FClosing = true;
  TCVLScopeExit closed([&] { FClosing = false; });
  // The base close runs while FHandle is still the cursor in use, so its filters are removed from
  // the right one.
  db::TDataSet::CloseCursor();
  // The cursor that caching put in place goes back before the underlying
  // one is freed.
  if (FCachingUpdates) {
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    FCachedUpdatesModified = false;
  }
  TCVLCursor* handle = FHandle;
  // Cleared before the cursor is destroyed, so code that runs meanwhile finds no cursor instead of
  // a dying one.
  FHandle = nullptr;
  if (handle != nullptr) DestroyHandle(handle);
}

// Undoes InternalOpen. Filter errors are swallowed, because the steps after them must run in any
// case to release buffers, fields and rows.
void TCVLDataSet::InternalClose() {
  if (FHandle != nullptr) {
    try {
      DeactivateFilters();
    } catch (...) {
    }
    if (FExprFilterHandle != 0) {
      try {
        FHandle->DropFilter(FExprFilterHandle);
      } catch (...) {
      }
      FExprFilterHandle = 0;
    }
  }
  UnprepareCursor();
  FreeExtraBuffers();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FCanModify = false;
  // Record buffers may still name slots in this list. FreeRecordBuffer checks the slot against the
  // list's size, so releasing them afterwards does no harm.
  FreeCursorRows();
  FBookmarkValues1.reset();
  FBookmarkValues2.reset();
}

void TCVLDataSet::DoBeforeClose() {
  db::TDataSet::DoBeforeClose();
  // A pending edit, insert or key entry is dropped, not posted, when the dataset closes.
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert ||
      State() == TDataSetState::dsSetKey)
    Cancel();
}

// ---- Record buffers and cursor rows ----

std::unique_ptr<db::TRecordData> TCVLDataSet::AllocRecordBuffer() {
  // Pairs a new record with a cursor row in a free slot. Without a cursor the record keeps slot
  // -1, and RowOf then yields null for it.
  auto record = std::make_unique<TCVLRecordData>();
  if (FHandle == nullptr) return record;
  int32_t slot = -1;
  // A hole exists only when the list is longer than the number of rows in use. With 5 slots and 4
  // rows the scan finds the empty one; with 5 and 5 it is skipped and slot 5 is appended.
  if (static_cast<int32_t>(FCursorRows.size()) > FNumUsedCursorRows) {
    for (size_t i = 0; i < FCursorRows.size(); ++i)
      if (!FCursorRows[i]) {
        slot = static_cast<int32_t>(i);
        break;
      }
  }
  if (slot < 0) {
    if (FCursorRows.size() == FCursorRows.capacity())
      FCursorRows.reserve(FCursorRows.size() + static_cast<size_t>(kCursorRowsDelta));
    FCursorRows.emplace_back();
    slot = static_cast<int32_t>(FCursorRows.size()) - 1;
  }
  // Created before it is counted: if this throws, an appended slot stays empty and a later call
  // finds it as a hole.
  std::unique_ptr<TCVLCursorRow> row = FHandle->CreateRow(true);
  row->Initialize();
  FCursorRows[static_cast<size_t>(slot)] = std::move(row);
  ++FNumUsedCursorRows;
  record->RowSlot = slot;
  return record;
}

// Accepts an empty buffer, a record without a slot and a row that is already gone; the count drops
// only when a row is really freed.
void TCVLDataSet::FreeRecordBuffer(std::unique_ptr<db::TRecordData>& Buffer) {
  if (Buffer) {
    const int32_t slot = RecordOf(Buffer.get())->RowSlot;
    if (slot >= 0 && slot < static_cast<int32_t>(FCursorRows.size()) &&
        FCursorRows[static_cast<size_t>(slot)]) {
      // The slot itself stays in the list, because erasing it would shift the indexes that other
      // records hold.
      FCursorRows[static_cast<size_t>(slot)].reset();
      --FNumUsedCursorRows;
    }
  }
  Buffer.reset();
}

void TCVLDataSet::AllocExtraBuffers() {
  FOldRecordBuffer = AllocRecordBuffer();
  FFilterRecordBuffer = AllocRecordBuffer();
}

void TCVLDataSet::FreeExtraBuffers() {
  FreeRecordBuffer(FFilterRecordBuffer);
  FreeRecordBuffer(FOldRecordBuffer);
}

void TCVLDataSet::FreeCursorRows() {
  FCursorRows.clear();
  FNumUsedCursorRows = 0;
}

// Null for a null buffer, a record without a slot, a slot past the end and an emptied slot, so
// callers can test one result for all of these.
TCVLCursorRow* TCVLDataSet::RowOf(TRecordBuffer Buffer) const {
  if (Buffer == nullptr) return nullptr;
  const int32_t slot = RecordOf(Buffer)->RowSlot;
  if (slot < 0 || slot >= static_cast<int32_t>(FCursorRows.size())) return nullptr;
  return FCursorRows[static_cast<size_t>(slot)].get();
}

TCVLRowValue& TCVLDataSet::RowValueOf(TCVLCursorRow& Row, int32_t FieldNo) const {
  // Field numbers count from 1 and cursor columns from 0, so field 3 is cursor column 2. The row's
  // values are then indexed by the source column's position, which need not be the same number.
  // Callers must rule out field numbers below 1.
  TCVLCursorColumn* column = FHandle->GetCursorColumns().GetCursorColumn(FieldNo - 1);
  return Row.GetValues().GetRowValue(column->GetSourceColumn()->GetPosition());
}

// Rebuilds everything that depends on the cursor's row and bookmark layout. The old buffers go
// first, then the bookmark size is computed again, and only then are new buffers allocated.
void TCVLDataSet::ResetCursorRows() {
  try {
    FBookmarkValues1 = std::make_unique<TCVLContainedBookmarkValues>(*FHandle);
    FBookmarkValues2 = std::make_unique<TCVLContainedBookmarkValues>(*FHandle);
    SetBufListSize(0);
    FreeExtraBuffers();
    ComputeBookmarkSize();
    AllocExtraBuffers();
    // The cursor was given the row of the old filter record, which has just been freed, so it
    // needs the new one.
    if (FFilterCallbackAttached) FHandle->SetFilterRow(RowOf(FFilterRecordBuffer.get()));
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // A dataset with half its buffers can't stay open. An error from closing is dropped, and the
    // rethrow passes on the original one.
    try {
      Close();
    } catch (...) {
    }
    throw;
  }
}

// Chooses the record that field access works on in each state. Null makes fields read as null and
// ignores writes, which is what an empty dataset gets in dsBrowse.
TRecordBuffer TCVLDataSet::GetActiveRecordBuffer() {
  switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
      return ActiveBuffer();
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsInternalCalc:
      return CalcBuffer();
    case TDataSetState::dsFilter:
      return FFilterRecordBuffer.get();
    case TDataSetState::dsOldValue:
      // Filled by InternalEdit, DoBeforeDelete and DoOnNewRecord, so old values are those of the
      // latest of these.
      return FOldRecordBuffer.get();
    default:
      return nullptr;
  }
}

// ---- Field definitions and fields ----

void TCVLDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (FHandle == nullptr) return;
  TCVLCursorColumns& columns = FHandle->GetCursorColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) AddColumnFieldDef(*FHandle, i);
}

void TCVLDataSet::AddColumnFieldDef(TCVLCursor& Cursor, int32_t Index) {
  const int32_t characterSet = Cursor.GetCharacterSet();
  const bool ansi = characterSet != kCharacterSetUnicode;
  TCVLCursorColumn& cursorColumn = *Cursor.GetCursorColumns().GetCursorColumn(Index);
  const TCVLColumn& column = *cursorColumn.GetSourceColumn();
  // The general mapping comes first; the switch below refines the type only for fixed-length text
  // and identity integers. Size is the length for text and bytes and the scale for decimals, so a
  // decimal with scale 2 gets size 2; for the other types it stays 0.
  db::TFieldType type = NativeToParamFieldType(column.GetDataType(), column.GetSubType(), characterSet);
  int32_t size = 0;
  switch (column.GetDataType()) {
    case kTypeChar:
      if (column.GetSubType() == kSubTypeFixed)
        type = ansi ? db::TFieldType::ftFixedChar : db::TFieldType::ftFixedWideChar;
      size = column.GetLength();
      break;
    case kTypeBytes:
      size = column.GetLength();
      break;
    case kTypeInteger:
      if (column.GetIdentity()) type = db::TFieldType::ftAutoInc;
      break;
    case kTypeDecimal:
      size = column.GetScale();
      break;
    default:
      break;
  }
  db::TFieldDef& def = FieldDefs().Add(cursorColumn.GetName(), type, size, false);
  // RowValueOf subtracts this 1 again, so the two must change together.
  def.FieldNo = Index + 1;
  def.InternalCalcField = column.GetComputed();
  if (column.GetReadOnly()) def.Attributes |= db::faReadonly;
}

void TCVLDataSet::SetFieldDisplayLabels() {
  if (!FAutoDisplayLabels || FHandle == nullptr) return;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    db::TField& field = Fields(i);
    // Such fields have no cursor column, and FieldNo - 1 would be no valid index.
    if (field.FieldKind() == db::TFieldKind::fkCalculated || field.FieldNo() <= 0) continue;
    const TCVLColumn& column =
        *FHandle->GetCursorColumns().GetCursorColumn(field.FieldNo() - 1)->GetSourceColumn();
    // A column without a description leaves the field's label alone.
    if (!column.GetDescription().empty()) field.SetDisplayLabel(column.GetDescription());
  }
}

void TCVLDataSet::SetFieldOrigins() {
  if (FHandle == nullptr) return;
  for (int32_t i = 0; i < FieldCount(); ++i) {
    db::TField& field = Fields(i);
    if (field.FieldKind() == db::TFieldKind::fkCalculated || field.FieldNo() <= 0) continue;
    const TCVLColumn& column =
        *FHandle->GetCursorColumns().GetCursorColumn(field.FieldNo() - 1)->GetSourceColumn();
    field.SetOrigin(column.GetOrigin().empty() ? column.GetName() : column.GetOrigin());
  }
}

void TCVLDataSet::ParamFound(const std::u16string& Name, int32_t ParamType, db::TParams& Params) {
  Params.CreateParam(db::TFieldType::ftUnknown, Name, TranslateParamType(ParamType));
}

// False means null or no record. For a blob field, true says only that the value isn't null: Value
// is left untouched.
bool TCVLDataSet::GetFieldData(const db::TField& Field, db::TVariant& Value) {
  TCVLCursorRow* row = RowOf(GetActiveRecordBuffer());
  if (row == nullptr || Field.FieldNo() <= 0) return false;
  const TCVLRowValue& value = RowValueOf(*row, Field.FieldNo());
  if (value.GetNull()) return false;
  if (!Field.IsBlob()) Value = ValueToVariant(value);
  return true;
}

void TCVLDataSet::SetFieldData(db::TField& Field, const db::TVariant& Value) {
  TCVLCursorRow* row = RowOf(GetActiveRecordBuffer());
  if (row == nullptr || Field.FieldNo() <= 0) return;
  // Values of internally calculated fields come from the engine and can't be written to a record.
  // Key entry is the exception, since an index may contain such a column and a search needs a
  // value for it.
  if (Field.FieldKind() == db::TFieldKind::fkInternalCalc && State() != TDataSetState::dsSetKey) return;
  CVLCall([&] { VariantToValue(Value, RowValueOf(*row, Field.FieldNo())); });
}

void TCVLDataSet::CloseBlob(db::TField& Field) {
  TCVLCursorRow* row = RowOf(GetActiveRecordBuffer());
  if (row != nullptr && Field.FieldNo() > 0) RowValueOf(*row, Field.FieldNo()).UnloadBlobStream();
}

namespace {

// Returns the first column whose name matches, or null when there is no match or no cursor, so
// callers work on a closed dataset too.
const TCVLColumn* FindSourceColumn(TCVLCursor* Handle, const std::u16string& FieldName) {
  if (Handle == nullptr) return nullptr;
  TCVLCursorColumns& columns = Handle->GetCursorColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i)
    if (SameString(columns.GetCursorColumn(i)->GetName(), FieldName))
      return columns.GetCursorColumn(i)->GetSourceColumn();
  return nullptr;
}

}  // namespace

TCVLYearMonthIntervalType TCVLDataSet::GetYearMonthIntervalTypeForField(const std::u16string& FieldName) {
  const TCVLColumn* column = FindSourceColumn(FHandle, FieldName);
  if (column == nullptr || column->GetDataType() != kTypeYearMonthInterval)
    return TCVLYearMonthIntervalType::ymUnknown;
  // The enum shares its values with the column subtypes, so a listed subtype can be cast directly.
  // Another one, such as 3, gives ymUnknown instead of an enum value without a name.
  switch (column->GetSubType()) {
    case 2:
    case 4:
    case 6:
      return static_cast<TCVLYearMonthIntervalType>(column->GetSubType());
    default:
      return TCVLYearMonthIntervalType::ymUnknown;
  }
}

TCVLDayTimeIntervalType TCVLDataSet::GetDayTimeIntervalTypeForField(const std::u16string& FieldName) {
  const TCVLColumn* column = FindSourceColumn(FHandle, FieldName);
  if (column == nullptr || column->GetDataType() != kTypeDayTimeInterval)
    return TCVLDayTimeIntervalType::dtUnknown;
  // As for year-month intervals, only listed subtypes are cast, and the rest become dtUnknown.
  switch (column->GetSubType()) {
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 56:
    case 64:
    case 96:
    case 112:
    case 120:
    case 128:
    case 192:
    case 224:
    case 240:
    case 248:
      return static_cast<TCVLDayTimeIntervalType>(column->GetSubType());
    default:
      return TCVLDayTimeIntervalType::dtUnknown;
  }
}

std::u16string TCVLDataSet::GetCollationForField(const std::u16string& FieldName) {
  const TCVLColumn* column = FindSourceColumn(FHandle, FieldName);
  if (column == nullptr) return {};
  // Only character columns and text blobs have a collation to report; other types give an empty
  // string.
  const bool text = column->GetDataType() == kTypeChar ||
                    (column->GetDataType() == kTypeBlob && column->GetSubType() == kSubTypeCLOB);
  if (!text) return {};
  return CVLCall([&] { return FHandle->GetCollationName(column->GetCollation()); });
}

// ---- Bookmarks ----

void TCVLDataSet::ComputeBookmarkSize() {
  // Adds up the slots that EncodeBookmark and DecodeBookmark walk. Slots of 5 and 9 bytes with a
  // row ID give 5 + 9 + 4 = 18, with the row ID at offset 14. It must run again whenever the
  // cursor's bookmark columns change.
  FBookmarkSize = 0;
  TCVLBookmarkColumns& columns = FHandle->GetBookmarkColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* column = columns.GetBookmarkColumn(i)->GetSourceColumn();
    if (column != nullptr) FBookmarkSize += BookmarkSlotSize(*column, FHandle->GetCharacterSet());
  }
  if (FHandle->GetBookmarkRowID()) FBookmarkSize += 4;
}

// Writes one fixed slot for each bookmark column: a null byte, then the raw value, with the row ID
// at the end if the cursor uses one.
void TCVLDataSet::EncodeBookmark(TCVLCursorRow& Row, TBookmark& Bookmark) const {
  // The zero fill gives each slot a null byte of 0, meaning a value follows, and leaves unused
  // bytes the same from one bookmark to the next.
  Bookmark.assign(static_cast<size_t>(FBookmarkSize), 0);
  TCVLBookmarkColumns& columns = FHandle->GetBookmarkColumns();
  TCVLBookmarkValues& values = Row.GetBookmarkValues();
  int32_t offset = 0;
  for (int32_t i = 0; i < columns.GetCount() && i < values.GetCount(); ++i) {
    const TCVLColumn* column = columns.GetBookmarkColumn(i)->GetSourceColumn();
    if (column == nullptr) continue;
    const int32_t slot = BookmarkSlotSize(*column, FHandle->GetCharacterSet());
    const TCVLValue* value = values.GetItem(i);
    uint8_t* at = Bookmark.data() + offset;
    if (value == nullptr || value->GetNull())
      at[0] = 1;
    else
      value->SaveRaw(at + 1, slot - 1, false);
    // Advances by the whole slot even for a null, so a column's offset doesn't depend on the
    // values before it.
    offset += slot;
  }
  if (FHandle->GetBookmarkRowID() && offset + 4 <= FBookmarkSize)
    StoreLE<int32_t>(Bookmark.data() + offset, values.GetRowID());
}

// Reverses EncodeBookmark into one of the two shared value sets, overwriting what an earlier
// decode left there.
void TCVLDataSet::DecodeBookmark(const TBookmark& Bookmark, TCVLContainedBookmarkValues& Values) const {
  TCVLBookmarkColumns& columns = FHandle->GetBookmarkColumns();
  const auto size = static_cast<int32_t>(Bookmark.size());
  int32_t offset = 0;
  for (int32_t i = 0; i < columns.GetCount() && i < Values.GetCount(); ++i) {
    const TCVLColumn* column = columns.GetBookmarkColumn(i)->GetSourceColumn();
    if (column == nullptr) continue;
    const int32_t slot = BookmarkSlotSize(*column, FHandle->GetCharacterSet());
    TCVLValue* value = Values.GetItem(i);
    // A bookmark shorter than the layout (another index's) leaves the rest null.
    if (offset + slot > size || Bookmark[static_cast<size_t>(offset)] != 0)
      value->SetAsNull(true);
    else
      value->LoadRaw(Bookmark.data() + offset + 1, slot - 1, false);
    offset += slot;
  }
  // Without a row ID, or when the bookmark is too short to hold one, 0 is stored so that no ID
  // from an earlier decode remains.
  Values.SetRowID(
      FHandle->GetBookmarkRowID() && offset + 4 <= size ? LoadLE<int32_t>(Bookmark.data() + offset) : 0);
}

int32_t TCVLDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  // An empty bookmark sorts after one with content, and two empty ones are equal.
  if (Bookmark2.empty()) return -1;
  if (Bookmark1.empty()) return 1;
  if (FHandle == nullptr || !FBookmarkValues1) return db::TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
  return CVLCall([&] {
    DecodeBookmark(Bookmark1, *FBookmarkValues1);
    DecodeBookmark(Bookmark2, *FBookmarkValues2);
    int32_t result = FBookmarkValues1->Compare(*FBookmarkValues2, 0, false);
    // Rows with equal key values are told apart by row ID: IDs 7 and 9 give -1.
    if (result == 0 && FHandle->GetBookmarkRowID()) {
      const int32_t id1 = FBookmarkValues1->GetRowID();
      const int32_t id2 = FBookmarkValues2->GetRowID();
      result = id1 < id2 ? -1 : (id1 > id2 ? 1 : 0);
    }
    return result;
  });
}

bool TCVLDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (FHandle == nullptr || Bookmark.empty() || !FBookmarkValues1) return false;
  // The test really moves the cursor, so the dataset is told first that the cursor no longer
  // matches its active record.
  CursorPosChanged();
  try {
    DecodeBookmark(Bookmark, *FBookmarkValues1);
    return FHandle->SetToBookmark(*FBookmarkValues1);
  } catch (...) {
    if (IsAbortException(std::current_exception())) return false;
    RaiseComponentError(std::current_exception());
  }
}

void TCVLDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  CVLCall([&] {
    DecodeBookmark(Bookmark, *FBookmarkValues1);
    FHandle->SetToBookmark(*FBookmarkValues1);
  });
}

void TCVLDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  // Positions by the bookmark stored in the buffer, so the buffer must have been filled by
  // ReadCurrentRow.
  InternalGotoBookmark(Buffer->Bookmark);
}

// ---- Navigation ----

void TCVLDataSet::InternalFirst() {
  CVLCall([&] { FHandle->First(); });
}

void TCVLDataSet::InternalLast() {
  CVLCall([&] { FHandle->Last(); });
}

// Fills a buffer from the cursor's row without moving the cursor. Its bookmark is encoded last,
// from the row as just read, because the buffer may have held another row before.
void TCVLDataSet::ReadCurrentRow(TRecordBuffer Buffer) {
  TCVLCursorRow* row = RowOf(Buffer);
  FHandle->GetCurrentRow(*row, false);
  TCVLRecordData* record = RecordOf(Buffer);
  record->RecNo = IsSequenced() && FSequenceField == nullptr ? FHandle->GetRowNumber() : -1;
  record->BookmarkFlag = db::TBookmarkFlag::bfCurrent;
  GetCalcFields(Buffer);
  row->ResetBookmarkValues();
  EncodeBookmark(*row, record->Bookmark);
}

// Reads one record for the base class, moving the cursor as GetMode asks. The two end flags decide
// the result: both set means there are no rows.
TGetResult TCVLDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  try {
    TCVLCursor& cursor = *FHandle;
    switch (GetMode) {
      case TGetMode::gmCurrent:
        if (!cursor.GetBOF() && !cursor.GetEOF()) {
          ReadCurrentRow(Buffer);
          return TGetResult::grOK;
        }
        if (cursor.GetBOF() && cursor.GetEOF()) return TGetResult::grError;
        return cursor.GetBOF() ? TGetResult::grBOF : TGetResult::grEOF;
      case TGetMode::gmNext:
        if (cursor.GetBOF() && !cursor.GetEOF()) {
          // Before the first row the cursor stands on the first one.
          ReadCurrentRow(Buffer);
          // Steps forward and back to leave the BOF state; otherwise the next gmNext would return
          // the first row again. With rows A and B it reads A, goes to B and returns to A, so the
          // next call moves to B. With A alone, Next reaches the end, and the bookmark just
          // encoded brings the cursor back.
          cursor.Next();
          if (!cursor.GetEOF()) {
            cursor.Prior();
          } else {
            DecodeBookmark(Buffer->Bookmark, *FBookmarkValues1);
            cursor.SetToBookmark(*FBookmarkValues1);
          }
          return TGetResult::grOK;
        }
        if (cursor.GetEOF()) return TGetResult::grEOF;
        {
          // A row filter may send the cursor back to the last row it keeps
          // instead of past it: a move that stays is the end as well.
          const int32_t before = cursor.GetRowNumber();
          cursor.Next();
          if (cursor.GetEOF() || cursor.GetRowNumber() == before) return TGetResult::grEOF;
        }
        ReadCurrentRow(Buffer);
        return TGetResult::grOK;
      case TGetMode::gmPrior:
        if (cursor.GetEOF() && !cursor.GetBOF()) {
          // The mirror image at the end: the last row is read where the cursor stands, then a step
          // back and forward clears EOF.
          ReadCurrentRow(Buffer);
          cursor.Prior();
          if (!cursor.GetBOF()) {
            cursor.Next();
          } else {
            DecodeBookmark(Buffer->Bookmark, *FBookmarkValues1);
            cursor.SetToBookmark(*FBookmarkValues1);
          }
          return TGetResult::grOK;
        }
        if (cursor.GetBOF()) return TGetResult::grBOF;
        {
          // A move that stays on the same row counts as the start, for the same reason as in
          // gmNext.
          const int32_t before = cursor.GetRowNumber();
          cursor.Prior();
          if (cursor.GetBOF() || cursor.GetRowNumber() == before) return TGetResult::grBOF;
        }
        ReadCurrentRow(Buffer);
        return TGetResult::grOK;
    }
  } catch (...) {
    // Without DoCheck the error is dropped and the caller sees only grError.
    if (DoCheck) RaiseComponentError(std::current_exception());
  }
  return TGetResult::grError;
}

int32_t TCVLDataSet::GetNextRecords() {
  const int32_t saved = FHandle->GetRowsToRead();
  // Fetches at least a full set of buffers at once: with 1 row to read and 20 buffers it asks for
  // 20, while a setting of 100 stays 100. The guard puts the old value back even if the fetch
  // throws.
  FHandle->SetRowsToRead(std::max(saved, BufferCount()));
  TCVLScopeExit restore([&] { FHandle->SetRowsToRead(saved); });
  return db::TDataSet::GetNextRecords();
}

int32_t TCVLDataSet::GetPriorRecords() {
  const int32_t saved = FHandle->GetRowsToRead();
  // The same temporary increase as in GetNextRecords, for reading backwards.
  FHandle->SetRowsToRead(std::max(saved, BufferCount()));
  TCVLScopeExit restore([&] { FHandle->SetRowsToRead(saved); });
  return db::TDataSet::GetPriorRecords();
}

int32_t TCVLDataSet::GetRecordCount() {
  CheckActive();
  return CVLCall([&] { return FHandle->GetRowCount(); });
}

bool TCVLDataSet::IsSequenced() {
  return FSequenceField != nullptr;
}

int32_t TCVLDataSet::GetRecNo() {
  if (FSequenceField != nullptr) return FSequenceField->AsInteger();
  // While calculated fields are computed, the record concerned is in the calculation buffer, not
  // the active one.
  TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer != nullptr ? RecordOf(buffer)->RecNo : -1;
}

void TCVLDataSet::DoSetRecNo(int32_t Value) {
  CheckBrowseMode();
  // Asking for the current number does nothing, so no scroll events are fired.
  if (Value == GetRecNo()) return;
  DoBeforeScroll();
  if (FSequenceField != nullptr)
    SetSequence(Value);
  else
    CVLCall([&] { FHandle->SetToSequenceNumber(Value); });
  Resync(db::rmCenter);
  DoAfterScroll();
}

void TCVLDataSet::SetSequenceField(db::TField* Value) {
  // Null is accepted and returns the dataset to the cursor's own numbering.
  if (Value != nullptr && Value->DataType() != db::TFieldType::ftInteger)
    db::DatabaseError(u"A sequence field must have an Integer field type");
  FSequenceField = Value;
}

void TCVLDataSet::SetSequence(int32_t Value) {
  // Without a handler nothing moves, and DoSetRecNo resyncs at the old position.
  if (OnSetSequence) OnSetSequence(*this, Value);
}

// ---- Editing ----

void TCVLDataSet::InitRecord(TRecordBuffer Buffer) {
  db::TDataSet::InitRecord(Buffer);
  RecordOf(Buffer)->RecNo = 0;
  // The flag keeps GetCurrentRecord from treating the new record as a row of the cursor.
  Buffer->BookmarkFlag = db::TBookmarkFlag::bfInserted;
}

void TCVLDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  TCVLCursorRow* row = RowOf(Buffer);
  if (row == nullptr) return;
  CVLCall([&] {
    if (State() == TDataSetState::dsBrowse)
      FHandle->InitializeRow(*row);
    else
      row->GetValues().Clear();
  });
}

void TCVLDataSet::DoOnNewRecord() {
  TCVLCursorRow* old = RowOf(FOldRecordBuffer.get());
  // With copying on, the new record starts as a clone of the current row and the old-value record
  // gets the same contents; otherwise the old values are cleared, so that none remain from an
  // earlier edit.
  if (FCopyOnAppend && !IsEmpty()) {
    CVLCall([&] {
      TCVLCursorRow* row = RowOf(ActiveBuffer());
      // The clone is taken from the cursor's row, so the cursor has to be aligned first.
      UpdateCursorPos();
      FHandle->CloneCurrentRow(*row);
      if (old != nullptr) old->Assign(*row);
    });
  } else if (old != nullptr) {
    old->GetValues().Clear();
  }
  db::TDataSet::DoOnNewRecord();
}

void TCVLDataSet::InternalEdit() {
  CVLCall([&] {
    TCVLCursorRow* row = RowOf(ActiveBuffer());
    // Reads the row again, so that editing starts from the cursor's present values and not from
    // those buffered when the record was last displayed.
    FHandle->GetCurrentRow(*row, true);
    // Copied before any field changes; this is what dsOldValue reads during the edit.
    if (TCVLCursorRow* old = RowOf(FOldRecordBuffer.get())) old->Assign(*row);
  });
}

void TCVLDataSet::InternalPost() {
  CVLCall([&] {
    TCVLCursorRow* row = RowOf(ActiveBuffer());
    if (State() == TDataSetState::dsEdit)
      FHandle->Update(*row);
    else
      FHandle->Insert(*row);
  });
  // Reached only when the engine accepted the row, because a failure leaves through the exception
  // above.
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TCVLDataSet::InternalDelete() {
  CVLCall([&] { FHandle->Delete(*RowOf(ActiveBuffer())); });
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TCVLDataSet::DoBeforeDelete() {
  CheckBrowseMode();
  // Done before the base call, so that a before-delete handler can already read the old values.
  if (TCVLCursorRow* old = RowOf(FOldRecordBuffer.get()))
    if (TCVLCursorRow* row = RowOf(ActiveBuffer())) old->Assign(*row);
  db::TDataSet::DoBeforeDelete();
}

void TCVLDataSet::InternalCancel() {
  // Only an edit has something to cancel in the cursor; a new row isn't there before InternalPost
  // inserts it.
  if (State() != TDataSetState::dsEdit) return;
  try {
    FHandle->Cancel(*RowOf(ActiveBuffer()));
  } catch (...) {
    // While the component is being destroyed, errors are dropped so that destruction can go on.
    if (IsAbortException(std::current_exception()) || IsDestroying()) return;
    RaiseComponentError(std::current_exception());
  }
}

void TCVLDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    // The caching cursor starts again from the underlying one.
    FHandle = FCachedHandle->StartCachedUpdates();
    // The new caching cursor has no changes yet. The position is then read again, because the
    // previous cursor's place doesn't carry over.
    FCachedUpdatesModified = false;
    RereadPosition();
    return;
  }
  CVLCall([&] { FHandle->Refresh(); });
}

bool TCVLDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  // Only a record read from the cursor qualifies; an inserted one has no row there to fetch.
  if (IsEmpty() || ActiveBuffer() == nullptr || ActiveBuffer()->BookmarkFlag != db::TBookmarkFlag::bfCurrent)
    return false;
  try {
    UpdateCursorPos();
    FHandle->GetCurrentRow(*RowOf(Buffer), false);
    return true;
  } catch (...) {
    // A failure of any kind, an engine error included, is reported as false.
    return false;
  }
}

void TCVLDataSet::RereadPosition() {
  // Marks the cursor position as unknown first; otherwise UpdateCursorPos could take it as already
  // right and not move.
  CursorPosChanged();
  UpdateCursorPos();
}

// ---- Row locks ----

void TCVLDataSet::LockCurrentRecord() {
  CheckBrowseMode();
  UpdateCursorPos();
  CVLCall([&] { FHandle->LockRow(*RowOf(ActiveBuffer()), -1, -1); });
  // LockRow was handed the active record's row, so calculated fields are computed again and
  // listeners told, in case its values changed.
  GetCalcFields(ActiveBuffer());
  DataEvent(db::TDataEvent::deRecordChange);
}

void TCVLDataSet::UnlockCurrentRecord() {
  // Only an open dataset is required, unlike in LockCurrentRecord, so a pending edit isn't ended
  // by unlocking.
  CheckActive();
  UpdateCursorPos();
  CVLCall([&] { FHandle->UnlockRow(*RowOf(ActiveBuffer())); });
}

void TCVLDataSet::UnlockAllRecords() {
  CheckActive();
  CVLCall([&] { FHandle->UnlockAllRows(); });
}

bool TCVLDataSet::RecordIsLocked() {
  CheckActive();
  // The cursor answers for the row it stands on, so it is moved to the active record first.
  UpdateCursorPos();
  return CVLCall([&] { return FHandle->GetRowLocked(); });
}

void TCVLDataSet::FlushBuffers() {
  CheckActive();
  CVLCall([&] { FHandle->Flush(); });
}

}  // namespace cvl
