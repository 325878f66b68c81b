// Columns and column lists.
#include "config/cvlcolumns.h"

#include <memory>

namespace cvl {

namespace {

// The object Levels parents above Object, or null.
const TCVLConfigObject* Above(const TCVLConfigObject* Object, int32_t Levels) {
  for (int32_t i = 0; i < Levels && Object != nullptr; ++i) Object = Object->GetParent();
  return Object;
}

}  // namespace

// ---- TCVLColumn ----

TCVLColumn::TCVLColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObject(OwnerConfig, OwnerCatalog) {}

std::u16string TCVLColumn::GetTypeName() const {
  return u"column";
}

TCVLColumns* TCVLColumn::GetColumns() const {
  return dynamic_cast<TCVLColumns*>(GetParent());
}

TCVLVirtualTable* TCVLColumn::GetColumnTable() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetTable() : nullptr;
}

std::u16string TCVLColumn::GetColumnTableName() const {
  // column -> column list -> table
  const TCVLConfigObject* table = GetColumnTable() != nullptr ? Above(this, 2) : nullptr;
  return table != nullptr ? table->GetName() : std::u16string();
}

std::u16string TCVLColumn::GetColumnSchemaName() const {
  // column -> column list -> table -> table list -> schema
  const TCVLConfigObject* schema = GetColumnTable() != nullptr ? Above(this, 4) : nullptr;
  return schema != nullptr ? schema->GetName() : std::u16string();
}

TCVLExprParser* TCVLColumn::GetListParser() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetParser() : nullptr;
}

TCVLExprValidater* TCVLColumn::GetListValidater() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetValidater() : nullptr;
}

TCVLExprBuilder* TCVLColumn::GetListBuilder() const {
  const TCVLColumns* columns = GetColumns();
  return columns != nullptr ? columns->GetBuilder() : nullptr;
}

bool TCVLColumn::BindListColumn(TCVLExprToken& Token) const {
  const TCVLColumns* columns = GetColumns();
  const TCVLColumn* column = columns != nullptr ? columns->FindColumn(Token.GetName()) : nullptr;
  if (column == nullptr) return false;
  Token.SetPosition(column->GetBindPosition());
  column->AssignTypeTo(Token);
  return true;
}

void TCVLColumn::AssignTypeTo(TCVLExprToken& Token) const {
  Token.SetDataType(FDataType);
  Token.SetSubType(FSubType);
  Token.SetLength(FLength);
  Token.SetScale(FScale);
  Token.SetCollation(FCollation);
}

void TCVLColumn::AssignTypeFrom(const TCVLExprToken& Token) {
  FDataType = Token.GetDataType();
  FSubType = Token.GetSubType();
  FLength = Token.GetLength();
  FScale = Token.GetScale();
  FCollation = Token.GetCollation();
}

// ---- TCVLColumns ----

TCVLColumns::TCVLColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog)
    : TCVLCatalogObjects(OwnerConfig, OwnerCatalog) {}

int32_t TCVLColumns::MaximumObjectsAllowed() const {
  return 2048;
}

std::u16string TCVLColumns::GetTypeName() const {
  return u"column";
}

TCVLConfigObject* TCVLColumns::CreateObject() {
  return new TCVLColumn(GetConfig(), GetCatalog());
}

TCVLColumn* TCVLColumns::GetColumn(int32_t Index) const {
  return static_cast<TCVLColumn*>(GetObject(Index));
}

TCVLColumn* TCVLColumns::FindColumn(const std::u16string& Name) const {
  return static_cast<TCVLColumn*>(const_cast<TCVLColumns*>(this)->FindByName(Name, false));
}

TCVLColumn& TCVLColumns::AddColumn(const std::u16string& Name, int32_t DataType, int32_t SubType,
                                   int32_t Length, int32_t Scale) {
  std::unique_ptr<TCVLColumn> column(static_cast<TCVLColumn*>(GetNewObject()));
  column->SetName(Name);
  column->SetDataType(DataType);
  column->SetSubType(SubType);
  column->SetLength(Length);
  column->SetScale(Scale);
  Add(column.get());
  return *column.release();
}

}  // namespace cvl
