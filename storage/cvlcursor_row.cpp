// Cursor rows: buffer, values, bookmark and key values, the stream form.
#include <algorithm>

#include "foundation/cvlnumtext.h"
#include "storage/cvlcursor.h"
#include "storage/internal/cvlcheckedread.h"

namespace cvl {

namespace {

// Builds a row as one buffer with a list of values over it; the bookmark and key values only refer
// into that list, so it must outlive them. The values pass BLOB access and evaluation on to the
// cursor, and collation, direction and row identifier are answered from whichever index is active
// at the time of the call. The contained lists own their values instead and take the column types
// once, when built. Save and Load must stay mirror images, and Load checks announced BLOB counts,
// positions and sizes before it uses them.
constexpr std::u16string_view kCursorRowWhat = u"cursor row";
/// Number, status, version, update counter, internal counter.
constexpr int32_t kRowFieldsSize = 4 + 1 + 4 + 4 + 4;

}  // namespace

// ---- Row values and key values -----------------------------------------------------------

TCVLCursorRowValues::TCVLCursorRowValues(TCVLCursorRow& OwnerRow, TCVLColumns& ColumnsToUse,
                                         bool CreateComputed)
    : TCVLRowValues(OwnerRow.GetCursor().GetCharacterSet(), ColumnsToUse, CreateComputed),
      FCursorRow(&OwnerRow) {}

void TCVLCursorRowValues::ReadBlobStream(int32_t BlockNumber, TCVLMemoryStream& Stream, bool Decompress) {
  FCursorRow->GetCursor().ReadBlobStream(FCursorRow->GetVersion(), BlockNumber, Stream, Decompress);
}

// Takes the version from the caller, unlike ReadBlobStream, which uses the row's own.
void TCVLCursorRowValues::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TCVLMemoryStream& Stream,
                                          int32_t BlobCompression, int32_t& StoredSize) {
  FCursorRow->GetCursor().WriteBlobStream(RowVersion, BlockNumber, Stream, BlobCompression, StoredSize);
}

// Passes this row's values along, so the tokens are evaluated against this row and not the
// cursor's current one.
void TCVLCursorRowValues::Evaluate(TCVLExprToken* Tokens, TCVLValue& Target) {
  FCursorRow->GetCursor().Evaluate(Tokens, *this, Target);
}

TCVLCursorKeyValues::TCVLCursorKeyValues(TCVLCursorRow& OwnerRow)
    : TCVLKeyValues(OwnerRow.GetCursor().GetCharacterSet()), FCursorRow(&OwnerRow) {}

namespace {

/// The active index's column at Index, or null.
TCVLIndexColumn* ActiveIndexColumn(TCVLCursor& Cursor, int32_t Index) {
  // Looked up afresh on each call, so a change of the active index shows at once. No index or an
  // Index out of range gives null, which the callers turn into collation 0 and ascending.
  TCVLIndex* index = Cursor.GetActiveIndexObject();
  if (index == nullptr || Index < 0 || Index >= index->GetColumns().GetCount()) return nullptr;
  return index->GetColumns().GetIndexColumn(Index);
}

}  // namespace

int32_t TCVLCursorKeyValues::GetColumnCollation(int32_t Index) const {
  const TCVLIndexColumn* column = ActiveIndexColumn(FCursorRow->GetCursor(), Index);
  return column != nullptr ? column->GetCollation() : 0;
}

bool TCVLCursorKeyValues::GetColumnDescending(int32_t Index) const {
  const TCVLIndexColumn* column = ActiveIndexColumn(FCursorRow->GetCursor(), Index);
  return column != nullptr && column->GetDescending();
}

int32_t TCVLCursorKeyValues::GetRowID() const {
  const TCVLIndex* index = FCursorRow->GetCursor().GetActiveIndexObject();
  if (index == nullptr) return 0;
  const int32_t type = index->GetIndexType();
  if (type == kIndexTypePrimaryKey || type == kIndexTypeText) return 0;
  const TCVLCursorRowValues& values = FCursorRow->GetValues();
  // The row identifier is the value at position 0; a row without values answers 0.
  return values.GetCount() > 0 ? values.GetItem(0)->GetAsInteger() : 0;
}

void TCVLCursorKeyValues::SetRowID(int32_t) {}

// Number and types of the values are fixed here from the index active now, while
// GetColumnCollation and GetColumnDescending ask the index active when they are called. Build a
// new object after the active index changes, or the two no longer match. Without an active index
// the list stays empty.
TCVLContainedCursorKeyValues::TCVLContainedCursorKeyValues(TCVLCursor& OwnerCursor)
    : TCVLKeyValues(OwnerCursor.GetCharacterSet()), FCursor(&OwnerCursor) {
  TCVLIndex* index = OwnerCursor.GetActiveIndexObject();
  if (index == nullptr) return;
  for (int32_t i = 0; i < index->GetColumns().GetCount(); ++i) {
    const TCVLIndexColumn& column = *index->GetColumns().GetIndexColumn(i);
    auto value = std::make_unique<TCVLContainedValue>(OwnerCursor.GetCharacterSet());
    // A column without a source still gets a value, left untyped, so that value i keeps belonging
    // to index column i.
    if (const TCVLColumn* source = column.GetSourceColumn()) {
      value->SetDataType(source->GetDataType());
      value->SetSubType(source->GetSubType());
      value->SetLength(source->GetLength());
      value->SetScale(source->GetScale());
    }
    value->SetCollation(column.GetCollation());
    // The list gets the bare pointer and FOwned keeps the ownership; moving the unique_ptr does
    // not move the value itself.
    Add(value.get());
    FOwned.push_back(std::move(value));
  }
}

// The list is emptied while FOwned still holds the values: members are destroyed after this body
// but before the base class, which would otherwise be left with pointers to freed values.
TCVLContainedCursorKeyValues::~TCVLContainedCursorKeyValues() {
  DeleteAll();
}

int32_t TCVLContainedCursorKeyValues::GetColumnCollation(int32_t Index) const {
  const TCVLIndexColumn* column = ActiveIndexColumn(*FCursor, Index);
  return column != nullptr ? column->GetCollation() : 0;
}

bool TCVLContainedCursorKeyValues::GetColumnDescending(int32_t Index) const {
  const TCVLIndexColumn* column = ActiveIndexColumn(*FCursor, Index);
  return column != nullptr && column->GetDescending();
}

TCVLContainedCursorColumnValues::TCVLContainedCursorColumnValues(TCVLCursorColumns& OwnerCursorColumns)
    : TCVLValues(OwnerCursorColumns.GetCatalogCharacterSet()), FCursorColumns(&OwnerCursorColumns) {
  for (int32_t i = 0; i < OwnerCursorColumns.GetCount(); ++i) {
    const TCVLColumn* source = OwnerCursorColumns.GetCursorColumn(i)->GetSourceColumn();
    auto value = std::make_unique<TCVLContainedValue>(GetCharacterSet());
    if (source != nullptr) {
      value->SetDataType(source->GetDataType());
      value->SetSubType(source->GetSubType());
      value->SetLength(source->GetLength());
      value->SetScale(source->GetScale());
      // The collation is the source column's own here; the key values above take the index
      // column's.
      value->SetCollation(source->GetCollation());
    }
    // Added before the release, so the unique_ptr still frees the value if Add throws.
    Add(value.get());
    value.release();  // the list owns it now
  }
}

// ---- Rows -----------------------------------------------------------------------------------

TCVLCursorRow::TCVLCursorRow(TCVLCursor& Owner, bool CreateComputedColumns)
    : FCursor(&Owner), FBufferStream(std::make_unique<TCVLMemoryStream>(Owner.GetCharacterSet())) {
  // Never smaller than the row header, even when the columns ask for less. The buffer must have
  // its size before the values are set over it, and the values must exist before the bookmark
  // values can refer to them.
  FBufferStream->SetSize(std::max(Owner.GetColumns().GetRowsetRowSize(), kRowBufferHeaderSize));
  FValues = std::make_unique<TCVLCursorRowValues>(*this, Owner.GetColumns(), CreateComputedColumns);
  FValues->SetBufferStream(FBufferStream.get());
  FBookmarkValues = std::make_unique<TCVLBookmarkValues>(*this);
  ResetBookmarkValues();
  FKeyValues = std::make_unique<TCVLCursorKeyValues>(*this);
}

// Users go before what they use: key and bookmark values refer to FValues, which in turn works on
// the buffer.
TCVLCursorRow::~TCVLCursorRow() {
  FKeyValues.reset();
  FBookmarkValues.reset();
  FValues.reset();
  FBufferStream.reset();
}

void TCVLCursorRow::ResetBookmarkValues() {
  FBookmarkValues->DeleteAll();
  const TCVLBookmarkColumns& columns = FCursor->GetBookmarkColumns();
  for (int32_t i = 0; i < columns.GetCount(); ++i) {
    const TCVLColumn* source = columns.GetBookmarkColumn(i)->GetSourceColumn();
    // Skipped columns leave no gap: with source positions 2, none and 0, the bookmark values are
    // the row's values 2 and 0.
    if (source == nullptr) continue;
    const int32_t position = source->GetPosition();
    if (position >= 0 && position < FValues->GetCount()) FBookmarkValues->Add(FValues->GetItem(position));
  }
}

// Bookmark and key values are left alone, since they refer to this row's own values and not to
// FromRow's.
void TCVLCursorRow::Assign(const TCVLCursorRow& FromRow) {
  if (&FromRow == this) return;
  FNumber = FromRow.FNumber;
  FStatus = FromRow.FStatus;
  FVersion = FromRow.FVersion;
  FUpdateCounter = FromRow.FUpdateCounter;
  FInternalCounter = FromRow.FInternalCounter;
  FValues->Assign(*FromRow.FValues);
}

// The cheap fields are compared first. Rows with equal values but different numbers, say 4 and 5,
// are not equal.
bool TCVLCursorRow::Compare(const TCVLCursorRow& RowToCompare) const {
  return FNumber == RowToCompare.FNumber && FStatus == RowToCompare.FStatus &&
         FVersion == RowToCompare.FVersion && FUpdateCounter == RowToCompare.FUpdateCounter &&
         FInternalCounter == RowToCompare.FInternalCounter &&
         FValues->Compare(*RowToCompare.FValues, 0, false) == 0;
}

// Clears the values only; number, status, version and both counters keep what they held.
void TCVLCursorRow::Initialize() {
  FValues->Clear();
}

void TCVLCursorRow::Save(TCVLMemoryStream& Stream) const {
  Save(Stream, false, false);
}

void TCVLCursorRow::Load(TCVLMemoryStream& Stream) {
  Load(Stream, false, false);
}

// The flags are not written to the stream, so Load must be called with the same two.
void TCVLCursorRow::Save(TCVLMemoryStream& Stream, bool StreamModified, bool StreamBlobs) const {
  Stream.WriteInteger(FNumber);
  Stream.WriteByte(FStatus);
  Stream.WriteInteger(FVersion);
  Stream.WriteInteger(FUpdateCounter);
  Stream.WriteInteger(FInternalCounter);
  FValues->Save(Stream, StreamModified);
  if (!StreamBlobs) return;
  // Positions are collected first because their count precedes the entries. Modified BLOBs at 3 (5
  // bytes) and 7 (empty) make a section of 4 + (8 + 5) + 8 = 25 bytes.
  std::vector<int32_t> modified;
  for (int32_t i = 0; i < FValues->GetCount(); ++i) {
    const TCVLRowValue& value = FValues->GetRowValue(i);
    if (value.GetDataType() == kTypeBlob && value.GetModified()) modified.push_back(i);
  }
  Stream.WriteInteger(static_cast<int32_t>(modified.size()));
  for (const int32_t position : modified) {
    TCVLMemoryStream& content = *FValues->GetRowValue(position).GetBlobStream();
    Stream.WriteInteger(position);
    Stream.WriteInteger(static_cast<int32_t>(content.GetSize()));
    // An empty BLOB still has its position and size 0 written, so the loading side empties its
    // content too.
    if (content.GetSize() > 0) Stream.Write(content.GetMemory(), static_cast<int32_t>(content.GetSize()));
  }
}

void TCVLCursorRow::Load(TCVLMemoryStream& Stream, bool StreamModified, bool StreamBlobs) {
  storage_detail::TCVLCheckedReader reader(Stream, kCursorRowWhat);
  reader.Require(kRowFieldsSize, u"the row's fields are cut short");
  // Read into locals and stored only after the values have loaded, so an error up to that point
  // leaves the row's five fields as they were.
  const int32_t number = reader.ReadInteger();
  const uint8_t status = reader.ReadByte();
  const int32_t version = reader.ReadInteger();
  const int32_t updateCounter = reader.ReadInteger();
  const int32_t internalCounter = reader.ReadInteger();
  FValues->Load(Stream, StreamModified);
  FNumber = number;
  FStatus = status;
  FVersion = version;
  FUpdateCounter = updateCounter;
  FInternalCounter = internalCounter;
  if (!StreamBlobs) return;
  const int32_t count = reader.ReadInteger();
  // Each entry takes at least 8 bytes, its position and size, so a count of 3 needs 24 bytes left.
  // An absurd count fails here, before the loop.
  reader.RequireItems(count, 8, u"the BLOB count exceeds the stream");
  for (int32_t i = 0; i < count; ++i) {
    const int32_t position = reader.ReadInteger();
    const int32_t size = reader.ReadInteger();
    if (position < 0 || position >= FValues->GetCount())
      reader.Fail(u"the BLOB position " + IntToString(position) + u" names no column");
    // Only a static row value has the content stream filled below; another kind gives null and is
    // refused like a column of another type.
    auto* value = dynamic_cast<TCVLStaticRowValue*>(&FValues->GetRowValue(position));
    if (value == nullptr || value->GetDataType() != kTypeBlob)
      reader.Fail(u"the column at " + IntToString(position) + u" holds no BLOB");
    if (size < 0) reader.Fail(u"a BLOB size is negative");
    // Checked before the content is resized, so a size larger than the rest of the stream cannot
    // cause a huge allocation.
    reader.Require(size, u"a BLOB is cut short");
    // The content is replaced whole: what was stored need not be read first.
    TCVLStaticRowValueBlobMemoryStream& content = *value->GetContentStream();
    // The loading state spans both the resize and the fill, and ends only when the bytes are in.
    content.SetLoading(true);
    content.InternalSetSize(size);
    if (size > 0) reader.ReadBytes(content.GetMemory(), size);
    content.SetLoading(false);
    // The bytes went straight into the memory, so the position is set back for the next reader to
    // start at the first byte.
    content.SetPosition(0);
    value->SetBlobStreamLoaded(true);
  }
}

}  // namespace cvl
