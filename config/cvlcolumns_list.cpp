// Column lists: members, the row layout, the selections of each kind of
// column, the referencing selections and the information table's columns.
#include <memory>

#include "config/cvlcolumns.h"

namespace cvl {

TCVLColumns::TCVLColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLConfigObjectsOf(OwnerConfig, OwnerCatalog) {}

// The columns go first: their expressions may still report into the
// selections while they are freed.
TCVLColumns::~TCVLColumns() {
  Clear();
}

int32_t TCVLColumns::MaximumObjectsAllowed() const {
  return 2048;
}

std::u16string TCVLColumns::GetTypeName() const {
  return u"column";
}

std::u16string TCVLColumns::GetTableName() const {
  return std::u16string(GetTableStructure().TableName);
}

TCVLConfigObject* TCVLColumns::CreateObject() {
  return new TCVLColumn(GetConfig(), GetCatalog());
}

TCVLColumn* TCVLColumns::GetColumn(int32_t Index) const {
  return GetObject(Index);
}

TCVLColumn* TCVLColumns::FindColumn(const std::u16string& Name) const {
  return const_cast<TCVLColumns*>(this)->FindByName(Name, false);
}

TCVLColumn& TCVLColumns::AddColumn(const std::u16string& Name, int32_t DataType, int32_t SubType,
                                   int32_t Length, int32_t Scale) {
  std::unique_ptr<TCVLColumn> column(GetNewObject());
  column->SetName(Name);
  column->SetDataType(DataType);
  column->SetSubType(SubType);
  column->SetLength(Length);
  column->SetScale(Scale);
  Add(column.get());
  return *column.release();
}

void TCVLColumns::Validate() {
  TCVLCatalogObjects::Validate();
  SetupColumnInformation();
}

void TCVLColumns::Assign(TCVLConfigObject& FromObject, bool CopyReferences) {
  TCVLCatalogObjects::Assign(FromObject, CopyReferences);
  SetupColumnInformation();
}

void TCVLColumns::Load(TCVLMemoryStream& Stream) {
  TCVLCatalogObjects::Load(Stream);
  SetupColumnInformation();
}

void TCVLColumns::Compile() {
  TCVLCatalogObjects::Compile();
  SetupReferencingColumns();
}

int32_t TCVLColumns::GetMemorySize() {
  int64_t size = TCVLCatalogObjects::GetMemorySize();
  for (auto* selection : {FBlobColumns.get(), FRequiredColumns.get(), FGeneratedColumns.get(),
                          FIdentityColumns.get(), FComputedColumns.get(), FDefaultColumns.get()})
    if (selection != nullptr) size += selection->GetMemorySize();
  return size > kMaxInt32 ? kMaxInt32 : static_cast<int32_t>(size);
}

// ---- Row layout and selections ----

TCVLSelectedColumns& TCVLColumns::Selection(std::unique_ptr<TCVLSelectedColumns>& Slot) {
  if (!Slot) Slot = std::make_unique<TCVLSelectedColumns>(GetConfig());
  return *Slot;
}

TCVLSelectedColumns& TCVLColumns::GetBlobColumns() {
  return Selection(FBlobColumns);
}
TCVLSelectedColumns& TCVLColumns::GetRequiredColumns() {
  return Selection(FRequiredColumns);
}
TCVLSelectedColumns& TCVLColumns::GetGeneratedColumns() {
  return Selection(FGeneratedColumns);
}
TCVLSelectedColumns& TCVLColumns::GetIdentityColumns() {
  return Selection(FIdentityColumns);
}
TCVLSelectedColumns& TCVLColumns::GetComputedColumns() {
  return Selection(FComputedColumns);
}
TCVLSelectedColumns& TCVLColumns::GetDefaultColumns() {
  return Selection(FDefaultColumns);
}

void TCVLColumns::SetupColumnInformation() {
  FRowsetRowSize = kRowHeaderSize;
  for (auto* selection : {FBlobColumns.get(), FRequiredColumns.get(), FGeneratedColumns.get(),
                          FIdentityColumns.get(), FComputedColumns.get(), FDefaultColumns.get()})
    if (selection != nullptr) selection->Clear();
  for (int32_t i = 0; i < GetCount(); ++i) {
    TCVLColumn* column = GetColumn(i);
    column->SetRowOffset(FRowsetRowSize);
    if (column->GetDataType() == kTypeBlob) GetBlobColumns().Add(column);
    if (column->GetRequired()) GetRequiredColumns().Add(column);
    if (column->GetGenerated()) GetGeneratedColumns().Add(column);
    if (column->GetIdentity()) GetIdentityColumns().Add(column);
    if (column->GetComputed()) GetComputedColumns().Add(column);
    if (column->GetDefaulted()) GetDefaultColumns().Add(column);
    if (!column->GetComputed()) FRowsetRowSize += column->GetRowsetSize();
  }
}

void TCVLColumns::SetupReferencingColumns() {
  for (int32_t x = 0; x < GetCount(); ++x) {
    TCVLColumn* column = GetColumn(x);
    for (int32_t y = 0; y < GetCount(); ++y) {
      TCVLColumn* other = GetColumn(y);
      if (y == x || (!other->GetGenerated() && !other->GetComputed())) continue;
      const TCVLSelectedColumns* referenced = other->GetReferencedColumns();
      for (int32_t k = 0; referenced != nullptr && k < referenced->GetCount(); ++k) {
        if (referenced->GetColumn(k)->GetID() == column->GetID()) {
          column->GetReferencingColumns().Add(other);
          break;
        }
      }
    }
    if (column->GetHasReferencingColumns()) {
      column->GetReferencingColumns().SortByID();
      column->GetReferencingColumns().RemoveDuplicates();
    }
  }
}

// ---- The information table ----

const TCVLInformationTableStructure& TCVLColumns::GetTableStructure() {
  static const TCVLInformationTableStructure structure{
      u"TableColumns",
      {
          {u"TableName", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Name", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Description", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Type", kTypeChar, kSubTypeNone, 30, 0, true},
          {u"Collation", kTypeChar, kSubTypeNone, 40, 0, true},
          {u"Length", kTypeInteger, 0, 0, 0, false},
          {u"Precision", kTypeInteger, 0, 0, 0, false},
          {u"Scale", kTypeInteger, 0, 0, 0, false},
          {u"BlobCompression", kTypeInteger, 0, 0, 0, false},
          {u"Nullable", kTypeBoolean, 0, 0, 0, false},
          {u"ErrorCode", kTypeInteger, 0, 0, 0, false},
          {u"ErrorMessage", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Generated", kTypeBoolean, 0, 0, 0, false},
          {u"GeneratedWhen", kTypeChar, kSubTypeNone, 15, 0, true},
          {u"GenerateExpr", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"Identity", kTypeBoolean, 0, 0, 0, false},
          {u"IdentitySeed", kTypeInteger, 0, 0, 0, false},
          {u"IdentityIncrement", kTypeInteger, 0, 0, 0, false},
          {u"Computed", kTypeBoolean, 0, 0, 0, false},
          {u"ComputeExpr", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"DefaultExpr", kTypeBlob, kSubTypeCLOB, 0, 0, false},
          {u"OrdinalPos", kTypeInteger, 0, 0, 0, false},
          {u"CreateSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
          {u"DropSQL", kTypeBlob, kSubTypeCLOB, 0, 0, true},
      },
      {1, 2}};
  return structure;
}

}  // namespace cvl
