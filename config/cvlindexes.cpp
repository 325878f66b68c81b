// Indexes, their columns and the lookups of an index for a column.
#include "config/cvlindexes.h"

#include <memory>

#include "foundation/cvlstring.h"

namespace cvl {

// ---- TCVLIndexColumn ----

TCVLIndexColumn::TCVLIndexColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLIndexColumn::GetTypeName() const {
  return u"index column";
}

bool TCVLIndexColumn::GetNameRequired() const {
  return false;
}

std::u16string TCVLIndexColumn::GetName() const {
  return FSourceColumn != nullptr ? FSourceColumn->GetName() : std::u16string();
}

void TCVLIndexColumn::SetSourceColumn(TCVLColumn* Value) {
  FSourceColumn = Value;
  if (Value != nullptr) FCollation = Value->GetCollation();
}

// ---- TCVLIndexColumns ----

TCVLIndexColumns::TCVLIndexColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObjects(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLIndexColumns::GetTypeName() const {
  return u"index column";
}

TCVLConfigObject* TCVLIndexColumns::CreateObject() {
  return new TCVLIndexColumn(GetConfig(), GetCatalog());
}

void TCVLIndexColumns::CheckForDuplicateObject(const TCVLConfigObject& /*NewObject*/) const {}

TCVLIndexColumn* TCVLIndexColumns::GetIndexColumn(int32_t Index) const {
  return static_cast<TCVLIndexColumn*>(GetObject(Index));
}

TCVLIndexColumn& TCVLIndexColumns::AddIndexColumn(TCVLColumn* Column, bool Descending) {
  std::unique_ptr<TCVLIndexColumn> indexColumn(static_cast<TCVLIndexColumn*>(GetNewObject()));
  indexColumn->SetSourceColumn(Column);
  indexColumn->SetDescending(Descending);
  Add(indexColumn.get());
  return *indexColumn.release();
}

// ---- TCVLIndex ----

TCVLIndex::TCVLIndex(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog),
      FColumns(std::make_unique<TCVLIndexColumns>(OwnerConfig, OwnerCatalog)) {
  FColumns->SetParent(this);
}

TCVLIndex::~TCVLIndex() = default;

std::u16string TCVLIndex::GetTypeName() const {
  return u"index";
}

// ---- TCVLIndexes ----

TCVLIndexes::TCVLIndexes(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObjects(OwnerConfig, OwnerCatalog) {}

int32_t TCVLIndexes::MaximumObjectsAllowed() const {
  return 512;
}

std::u16string TCVLIndexes::GetTypeName() const {
  return u"index";
}

TCVLConfigObject* TCVLIndexes::CreateObject() {
  return new TCVLIndex(GetConfig(), GetCatalog());
}

TCVLIndex* TCVLIndexes::GetIndex(int32_t Index) const {
  return static_cast<TCVLIndex*>(GetObject(Index));
}

std::unique_ptr<TCVLIndex> TCVLIndexes::NewIndex(const std::u16string& Name, int32_t IndexType) {
  std::unique_ptr<TCVLIndex> index(static_cast<TCVLIndex*>(GetNewObject()));
  index->SetName(Name);
  index->SetIndexType(IndexType);
  return index;
}

namespace {

bool FirstColumnIs(const TCVLIndex& Index, const TCVLExprToken& Token) {
  const TCVLIndexColumns& columns = Index.GetColumns();
  if (columns.GetCount() == 0) return false;
  const std::u16string& name = Token.GetOriginName().empty() ? Token.GetName() : Token.GetOriginName();
  return SameString(columns.GetIndexColumn(0)->GetName(), name);
}

}  // namespace

int32_t TCVLIndexes::GetIndexNumberForToken(const TCVLExprToken& Token) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TCVLIndex* index = GetIndex(i);
    if (index->GetIndexType() != kIndexTypeText && FirstColumnIs(*index, Token)) return i;
  }
  return -1;
}

int32_t TCVLIndexes::GetTextIndexNumberForToken(const TCVLExprToken& Token) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TCVLIndex* index = GetIndex(i);
    if (index->GetIndexType() == kIndexTypeText && FirstColumnIs(*index, Token)) return i;
  }
  return -1;
}

int32_t TCVLIndexes::GetIndexNumberOfType(int32_t IndexType) const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetIndex(i)->GetIndexType() == IndexType) return i;
  return -1;
}

}  // namespace cvl
