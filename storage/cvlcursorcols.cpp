// Cursor columns, their selections and stream forms, cursor indexes and
// bookmark columns.
#include "storage/cvlcursorcols.h"

#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "storage/internal/cvlcheckedread.h"

namespace cvl {

// ---- Cursor columns ----------------------------------------------------------------------

TCVLCursorColumn::TCVLCursorColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLCursorColumn::GetTypeName() const {
  return u"column";
}

// The type test lets any configuration object be the source. One that is not a cursor column
// passes through the base copy only, and this column's identifier and cached pointer stay as they
// were.
void TCVLCursorColumn::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  if (auto* source = dynamic_cast<TCVLCursorColumn*>(&FromObject)) {
    FSourceColumnID = source->FSourceColumnID;
    // The source's cached pointer may belong to another cursor's list, so only the identifier is
    // taken and GetSourceColumn finds the column again through this column's own parent.
    FSourceColumn = nullptr;
  }
}

// The identifiers are compared rather than the cached pointers, so two columns can be equal
// whether or not either has been resolved yet.
bool TCVLCursorColumn::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  auto* other = dynamic_cast<TCVLCursorColumn*>(&ObjectToCompare);
  return other != nullptr && TCVLCatalogObject::Compare(ObjectToCompare, CompareID) &&
         other->FSourceColumnID == FSourceColumnID;
}

void TCVLCursorColumn::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  FSourceColumn = nullptr;
}

void TCVLCursorColumn::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FSourceColumnID);
}

void TCVLCursorColumn::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  FSourceColumnID = ReadCheckedInteger(Stream);
  // A pointer cached before the load would belong to the old identifier, and GetSourceColumn would
  // go on returning it without a lookup.
  FSourceColumn = nullptr;
}

TCVLColumn* TCVLCursorColumn::GetSourceColumn() const {
  if (FSourceColumn != nullptr) return FSourceColumn;
  // The lookup needs the parent list, because only that list knows the source columns. Outside a
  // TCVLCursorColumns the result is null and nothing is cached, so a later call after insertion
  // can still succeed.
  auto* list = dynamic_cast<TCVLCursorColumns*>(GetParent());
  if (list == nullptr) return nullptr;
  FSourceColumn = list->GetSourceColumns().FindByID(FSourceColumnID, true);
  return FSourceColumn;
}

void TCVLCursorColumn::SetSourceColumn(TCVLColumn* Value) {
  FSourceColumn = Value;
  // Identifier and cache change together. Null stores identifier 0 and an empty cache, so the next
  // GetSourceColumn searches the list again.
  FSourceColumnID = Value != nullptr ? Value->GetID() : 0;
}

TCVLCursorColumns::TCVLCursorColumns(TCVLCursor* OwnerCursor, TCVLColumns& SourceColumns)
    : TCVLCursorColumns(OwnerCursor, SourceColumns, true) {}

TCVLCursorColumns::TCVLCursorColumns(TCVLCursor* OwnerCursor, TCVLColumns& SourceColumns, bool OwnsObjects)
    : TCVLConfigObjectsOf(nullptr, nullptr, OwnsObjects),
      FCursor(OwnerCursor),
      FSourceColumns(&SourceColumns) {
  // The base list is built with null owners, so the character set comes from the source list, at
  // construction.
  SetCatalogCharacterSet(SourceColumns.GetCatalogCharacterSet());
}

std::u16string TCVLCursorColumns::GetTypeName() const {
  return u"column";
}

TCVLConfigObject* TCVLCursorColumns::CreateObject() {
  return new TCVLCursorColumn(nullptr, GetCatalog());
}

TCVLCursorColumn* TCVLCursorColumns::GetCursorColumn(int32_t Index) const {
  return GetObject(Index);
}

// ---- Selections -------------------------------------------------------------------------

TCVLMappedCursorColumns::TCVLMappedCursorColumns(TCVLCursorColumns& CursorColumns)
    : TCVLCursorColumns(CursorColumns.GetCursor(), CursorColumns.GetSourceColumns(), false),
      FCursorColumns(&CursorColumns) {}

void TCVLMappedCursorColumns::Save(TCVLMemoryStream& Stream, bool) {
  Stream.WriteInteger(GetCount());
  // Positions are written in selection order. Columns at positions 2 and 0 give the integers 2, 2,
  // 0: the count, then each position.
  for (int32_t i = 0; i < GetCount(); ++i) Stream.WriteInteger(GetCursorColumn(i)->GetPosition());
}

void TCVLMappedCursorColumns::Load(TCVLMemoryStream& Stream) {
  SetCount(0);
  storage_detail::TCVLCheckedReader reader(Stream, u"column selection");
  const int32_t count = reader.ReadInteger();
  // Each position takes 4 bytes, so a count of 3 needs 12 more bytes. Checking this before the
  // loop keeps a damaged count from driving it.
  reader.RequireItems(count, 4, u"the column count exceeds the stream");
  for (int32_t i = 0; i < count; ++i) {
    const int32_t position = reader.ReadInteger();
    // With 5 cursor columns, positions 0 to 4 are accepted, while -1 and 5 fail. Columns added
    // before a failure stay in the selection.
    if (position < 0 || position >= FCursorColumns->GetCount())
      reader.Fail(u"the position " + IntToString(position) + u" names no column of the cursor");
    Add(FCursorColumns->GetCursorColumn(position));
  }
}

TCVLMappedColumns::TCVLMappedColumns() : TCVLSelectedColumns(nullptr) {}

void TCVLMappedColumns::AssignCursorColumns(const TCVLCursorColumns& FromColumns) {
  SetCount(0);
  // GetSourceColumn may resolve a column here for the first time, so its not-found error can leave
  // this list partly filled.
  for (int32_t i = 0; i < FromColumns.GetCount(); ++i) Add(FromColumns.GetCursorColumn(i)->GetSourceColumn());
}

// ---- Indexes and bookmark columns --------------------------------------------------------

TCVLCursorIndexes::TCVLCursorIndexes(TCVLCursor* OwnerCursor, TCVLColumns& CursorColumns)
    : TCVLIndexes(nullptr, nullptr), FCursor(OwnerCursor), FColumns(&CursorColumns) {
  SetCatalogCharacterSet(CursorColumns.GetCatalogCharacterSet());
}

TCVLColumns* TCVLCursorIndexes::GetColumns() const {
  return FColumns;
}

TCVLBookmarkColumn::TCVLBookmarkColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLIndexColumn(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLBookmarkColumn::GetTypeName() const {
  return u"bookmark column";
}

TCVLColumn* TCVLBookmarkColumn::GetSourceColumn() const {
  if (FBookmarkSource != nullptr) return FBookmarkSource;
  auto* list = dynamic_cast<TCVLBookmarkColumns*>(GetParent());
  if (list == nullptr) return nullptr;
  // A missing column gives null rather than an error. Null is not cached, so each later call
  // searches again.
  FBookmarkSource = list->GetColumns().FindByID(GetSourceColumnID(), false);
  return FBookmarkSource;
}

void TCVLBookmarkColumn::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLIndexColumn::Assign(FromObject, CopyReferences);
  // A plain index column is accepted as well as a bookmark column. Its resolved source column is
  // taken directly, so this column needs no lookup of its own; any other source type clears the
  // cache.
  auto* source = dynamic_cast<TCVLIndexColumn*>(&FromObject);
  FBookmarkSource = source != nullptr ? source->GetSourceColumn() : nullptr;
}

void TCVLBookmarkColumn::ResetReferences() {
  TCVLIndexColumn::ResetReferences();
  FBookmarkSource = nullptr;
}

TCVLBookmarkColumns::TCVLBookmarkColumns(TCVLColumns& ColumnsToUse)
    : TCVLIndexColumns(nullptr, nullptr), FColumns(&ColumnsToUse) {
  SetCatalogCharacterSet(ColumnsToUse.GetCatalogCharacterSet());
}

std::u16string TCVLBookmarkColumns::GetTypeName() const {
  return u"bookmark column";
}

TCVLConfigObject* TCVLBookmarkColumns::CreateObject() {
  return new TCVLBookmarkColumn(nullptr, GetCatalog());
}

TCVLBookmarkColumn* TCVLBookmarkColumns::GetBookmarkColumn(int32_t Index) const {
  // The cast is unchecked and relies on the list holding only the type that CreateObject makes.
  return static_cast<TCVLBookmarkColumn*>(GetObject(Index));
}

}  // namespace cvl
