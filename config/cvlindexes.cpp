// Index columns and index-column lists: source columns, collations, the
// records of index columns, and the key size and required page size.
#include "config/cvlindexes.h"

#include <memory>

#include "foundation/cvlcastcache.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// One test decides whether a column carries a collation, whether COLLATE is written and whether a
// text index accepts the column, so these stay in step.
bool Collated(const TCVLColumn& Column) {
  return Column.GetDataType() == kTypeChar ||
         (Column.GetDataType() == kTypeBlob && Column.GetSubType() == kSubTypeCLOB);
}

}  // namespace

// ---- TCVLIndexColumn ----

TCVLIndexColumn::TCVLIndexColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLIndexColumn::GetTypeName() const {
  return u"index column";
}

bool TCVLIndexColumn::GetNameRequired() const {
  return false;
}

TCVLIndex* TCVLIndexColumn::GetIndex() const {
  // The direct parent is the column list; the index is one level further up.
  return GetParent() != nullptr ? ClassCast<TCVLIndex>(GetParent()->GetParent()) : nullptr;
}

TCVLColumn* TCVLIndexColumn::FindSourceColumn() const {
  // The column is looked up by identifier on first use and then cached. A failed lookup leaves the
  // cache null, so the next call tries again.
  if (FSourceColumn != nullptr) return FSourceColumn;
  const TCVLIndex* index = GetIndex();
  const TCVLIndexes* indexes = index != nullptr ? index->GetIndexes() : nullptr;
  TCVLColumns* columns = indexes != nullptr ? indexes->GetColumns() : nullptr;
  if (columns != nullptr) FSourceColumn = columns->FindByID(FSourceColumnID, false);
  return FSourceColumn;
}

TCVLColumn* TCVLIndexColumn::GetSourceColumn() const {
  TCVLColumn* column = FindSourceColumn();
  if (column != nullptr) return column;
  // The lookup failed, so the column list is fetched again to raise the error. Without a reachable
  // list there is nothing to search, and the result is null without an error.
  const TCVLIndex* index = GetIndex();
  const TCVLIndexes* indexes = index != nullptr ? index->GetIndexes() : nullptr;
  TCVLColumns* columns = indexes != nullptr ? indexes->GetColumns() : nullptr;
  if (columns != nullptr) columns->ObjectIDNotFoundError(FSourceColumnID);
  return nullptr;
}

std::u16string TCVLIndexColumn::GetName() const {
  const TCVLColumn* column = FindSourceColumn();
  return column != nullptr ? column->GetName() : std::u16string();
}

bool TCVLIndexColumn::NameIs(std::u16string_view Name) const {
  return SameString(GetName(), Name);
}

int32_t TCVLIndexColumn::CollationFrom(const TCVLColumn& Column) const {
  // The ignore-case flag goes on a local copy, so the table column keeps its own collation.
  int32_t collation = Column.GetCollation();
  const TCVLIndex* index = GetIndex();
  if (index != nullptr && index->GetIndexType() == kIndexTypeText)
    SetLocaleFlag(collation, kCaseInsensitiveFlag);
  return collation;
}

void TCVLIndexColumn::SetSourceColumn(TCVLColumn* Value) {
  // This must be worked out before FSourceColumn is overwritten. The same column under a new
  // identifier also counts as a change.
  const bool changed = Value != FSourceColumn || (Value != nullptr && Value->GetID() != FSourceColumnID);
  FSourceColumn = Value;
  if (!changed) return;
  FSourceColumnID = Value != nullptr ? Value->GetID() : 0;
  // An explicit collation does not survive a change of column: the new column's collation, or 0,
  // takes its place as the default.
  FCollation = Value != nullptr && Collated(*Value) ? CollationFrom(*Value) : 0;
  FDefaultCollation = true;
  SetModified(true);
}

void TCVLIndexColumn::SetCollation(int32_t Value) {
  const TCVLColumn* column = FindSourceColumn();
  // Passing the collation already held does nothing, so a default collation stays a default one.
  if (column == nullptr || !Collated(*column) || Value == FCollation) return;
  FCollation = Value;
  FDefaultCollation = false;
  SetModified(true);
}

void TCVLIndexColumn::SetDescending(bool Value) {
  if (Value == FDescending) return;
  FDescending = Value;
  SetModified(true);
}

bool TCVLIndexColumn::IsSourceColumn(const TCVLConfigObject& Object) const {
  if (dynamic_cast<const TCVLColumn*>(&Object) == nullptr) return false;
  // The test against 0 keeps a column without an identifier from matching an index column that has
  // no source, whose stored identifier is also 0.
  return &Object == FSourceColumn || (Object.GetID() != 0 && Object.GetID() == FSourceColumnID);
}

void TCVLIndexColumn::ResetCollation(TCVLColumn& ColumnToReset) {
  if (!IsSourceColumn(ColumnToReset)) return;
  // There are three outcomes: a column that lost its collation clears it here, a default collation
  // is taken from the column again, and an explicit collation on a collated column stays as it was
  // set.
  if (!Collated(ColumnToReset)) {
    FCollation = 0;
    FDefaultCollation = true;
    SetModified(true);
  } else if (FDefaultCollation) {
    FCollation = CollationFrom(ColumnToReset);
  }
}

void TCVLIndexColumn::ResetReferences() {
  TCVLCatalogObject::ResetReferences();
  // The identifier is kept, so the next FindSourceColumn can resolve the column again.
  FSourceColumn = nullptr;
}

void TCVLIndexColumn::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObject::Assign(FromObject, CopyReferences);
  const auto* from = dynamic_cast<const TCVLIndexColumn*>(&FromObject);
  if (from == nullptr) return;
  FSourceColumnID = from->FSourceColumnID;
  // The other object's cached pointer may refer to a column of another table object, so only the
  // identifier is taken and resolved through this object's own index.
  FSourceColumn = nullptr;
  FCollation = from->FCollation;
  FDefaultCollation = from->FDefaultCollation;
  FDescending = from->FDescending;
}

bool TCVLIndexColumn::Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) {
  const auto* other = dynamic_cast<const TCVLIndexColumn*>(&ObjectToCompare);
  if (other == nullptr) return false;
  // Names allow a comparison between tables that number their columns differently.
  const bool sameColumn =
      CompareID ? FSourceColumnID == other->FSourceColumnID : SameString(GetName(), other->GetName());
  return sameColumn && FCollation == other->FCollation && FDefaultCollation == other->FDefaultCollation &&
         FDescending == other->FDescending;
}

void TCVLIndexColumn::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  TCVLCatalogObject::Save(Stream, CRCOnly);
  // The checksum form writes the column's name in place of its identifier. Load cannot read this
  // form back.
  if (CRCOnly) {
    Stream.WriteString(GetName(), 0, false, 0);
    Stream.WriteInteger(FCollation);
    return;
  }
  Stream.WriteInteger(FSourceColumnID);
  Stream.WriteInteger(FCollation);
  Stream.WriteBoolean(FDefaultCollation);
  Stream.WriteBoolean(FDescending);
}

void TCVLIndexColumn::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObject::Load(Stream);
  // The fields must be read in the order in which Save writes them.
  FSourceColumnID = ReadCheckedInteger(Stream);
  FSourceColumn = nullptr;
  FCollation = ReadCheckedInteger(Stream);
  FDefaultCollation = ReadCheckedBoolean(Stream);
  FDescending = ReadCheckedBoolean(Stream);
}

void TCVLIndexColumn::BlobColumnError() const {
  MetadataError(*this, u"BLOB columns cannot be included in a non-text index");
}

void TCVLIndexColumn::NonCharColumnError() const {
  MetadataError(*this,
                u"Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text index");
}

void TCVLIndexColumn::Validate() {
  // An unknown identifier raises an error here; null means that no column list was reachable, and
  // the checks are skipped.
  const TCVLColumn* column = GetSourceColumn();
  if (column == nullptr) return;
  const TCVLIndex* index = GetIndex();
  const bool text = index != nullptr && index->GetIndexType() == kIndexTypeText;
  // An ordinary index refuses CLOB columns too, as they share the BLOB data type. A text index
  // accepts CLOB but refuses other BLOB subtypes through the second check.
  if (!text && column->GetDataType() == kTypeBlob) BlobColumnError();
  if (text && !Collated(*column)) NonCharColumnError();
}

TCVLConfigObject* TCVLIndexColumn::GetDependencyParentObject() {
  TCVLIndex* index = GetIndex();
  return index != nullptr ? index->GetDependencyParentObject() : this;
}

void TCVLIndexColumn::AddDependenciesToObject(TCVLConfigObject& Object) {
  TCVLIndex* index = GetIndex();
  // The index is recorded as the dependant, not this index column, and hidden indexes are left
  // out.
  if (index != nullptr && !index->GetHidden() && IsSourceColumn(Object)) Object.GetDependencies().Add(index);
}

void TCVLIndexColumn::ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) {
  if (IsSourceColumn(Object)) FSourceColumnID = NewID;
}

std::u16string TCVLIndexColumn::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                             bool /*Restricted*/) {
  std::u16string sql = QuotedString(GetName(), u'"');
  const TCVLColumn* column = FindSourceColumn();
  // COLLATE is written for a default collation too. A descending integer column named ID gives
  // "ID" DESC, with no COLLATE.
  if (column != nullptr && Collated(*column)) {
    TCVLConfigRoot* config = GetConfig();
    sql += u" COLLATE " +
           QuotedString(config != nullptr ? config->DoGetInformationCollationName(FCollation) : u"", u'"');
  }
  if (FDescending) sql += u" DESC";
  return sql;
}

// ---- TCVLIndexColumns ----

TCVLIndexColumns::TCVLIndexColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObjectsOf(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLIndexColumns::GetTypeName() const {
  return u"index column";
}

std::u16string TCVLIndexColumns::GetCreateSQLSeparator() const {
  return u", ";
}

std::u16string TCVLIndexColumns::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLConfigObject* TCVLIndexColumns::CreateObject() {
  return new TCVLIndexColumn(GetConfig(), GetCatalog());
}

bool TCVLIndexColumns::CheckForDuplicate(const TCVLConfigObject& /*NewObject*/,
                                         const TCVLConfigObject& /*ExistingObject*/) const {
  return false;
}

TCVLIndexColumn* TCVLIndexColumns::GetIndexColumn(int32_t Index) const {
  return GetObject(Index);
}

TCVLIndexColumn& TCVLIndexColumns::AddIndexColumn(TCVLColumn* Column, bool Descending) {
  // The unique_ptr frees the new object if a setter or Add throws; it is released only once the
  // list has taken it.
  std::unique_ptr<TCVLIndexColumn> indexColumn(GetNewObject());
  indexColumn->SetSourceColumn(Column);
  indexColumn->SetDescending(Descending);
  Add(indexColumn.get());
  return *indexColumn.release();
}

void TCVLIndexColumns::ObjectsChanged() {
  SetupKeyInformation();
}

void TCVLIndexColumns::Validate() {
  TCVLCatalogObjects::Validate();
  SetupKeyInformation();
}

void TCVLIndexColumns::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObjects::Load(Stream);
  // The sizes are derived from the columns, so they are worked out again after loading.
  SetupKeyInformation();
}

void TCVLIndexColumns::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObjects::Assign(FromObject, CopyReferences);
  const auto* from = ClassCast<const TCVLIndexColumns>(&FromObject);
  if (from == nullptr) return;
  // These come after the base Assign, so the source's sizes replace whatever copying the columns
  // left here.
  FKeySize = from->FKeySize;
  FRequiredPageSize = from->FRequiredPageSize;
}

void TCVLIndexColumns::SetupKeyInformation() {
  // The page size is computed from FKeySize, so the key size must come first.
  CalculateKeySize();
  CalculateRequiredPageSize();
}

void TCVLIndexColumns::CalculateKeySize() {
  const auto* index = ClassCast<const TCVLIndex>(GetParent());
  int64_t size = 0;
  if (index != nullptr && index->GetIndexType() == kIndexTypeText) {
    // The number of columns plays no part here. With 2-byte characters and a word length of 30 the
    // key takes 2 × 30 + 3 = 63 bytes.
    size = int64_t{CharSize(GetConfigCharacterSet())} * index->GetTextWordLength() + 3;
  } else {
    // A column that cannot be found (a record not yet resolved) adds
    // nothing.
    for (int32_t i = 0; i < GetCount(); ++i) {
      // FindSourceColumn is used because GetSourceColumn would raise an error for an unresolved
      // column.
      const TCVLColumn* column = GetIndexColumn(i)->FindSourceColumn();
      if (column != nullptr) size += column->GetIndexSize();
    }
  }
  // The sum is kept in 64 bits so that an oversized key is capped instead of overflowing.
  FKeySize = size > kMaxInt32 ? kMaxInt32 : static_cast<int32_t>(size);
}

void TCVLIndexColumns::SetKeySize(int32_t Value) {
  if (Value == FKeySize) return;
  // The value holds only until SetupKeyInformation next computes the size from the columns.
  FKeySize = Value;
  CalculateRequiredPageSize();
}

void TCVLIndexColumns::CalculateRequiredPageSize() {
  // A key size of 63 gives 4 × 73 + 11 = 303, rounded up to 304. The 64-bit arithmetic matters
  // because a capped key size times 4 would overflow 32 bits.
  const int64_t size = 4 * (int64_t{FKeySize} + 2 + 8) + 11;
  const int64_t rounded = (size + 7) / 8 * 8;
  FRequiredPageSize = rounded > kMaxInt32 ? kMaxInt32 : static_cast<int32_t>(rounded);
}

const TCVLInformationTableStructure& TCVLIndexColumns::GetTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"IndexColumns",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"IndexName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"ColumnName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Descending", kTypeBoolean, 0, 0, 0, false},
          {u"Collation", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"OrdinalPos", kTypeInteger, 0, 0, 0, false},
      },
      {1, 2, 3}};
  return structure;
}

}  // namespace cvl
