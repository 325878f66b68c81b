// Columns of catalog tables, result sets and cursors, as far as the catalog
// root needs them: name, type attributes, visibility, origin, and the
// compiling objects of a column list that lives outside any catalog. Column
// expressions (generated, computed, default), constraints of columns and the
// column records arrive with the columns themselves.
//
// A column's position is its place in its list; a table's list holds the
// row-identifier column "__RowID" at position 0.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "config/cvlcatalogobj.h"

namespace cvl {

class TCVLColumns;

/// The row-identifier column of every table and result table.
inline constexpr char16_t kRowIDColumnName[] = u"__RowID";

/// One column.
class TCVLColumn : public TCVLCatalogObject, public TCVLColumnExprOwner {
 public:
  TCVLColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  std::u16string GetTypeName() const override;

  // ---- What column expressions ask ----

  int32_t GetDataType() const override { return FDataType; }
  int32_t GetSubType() const override { return FSubType; }
  TCVLVirtualTable* GetColumnTable() const override;
  std::u16string GetColumnTableName() const override;
  std::u16string GetColumnSchemaName() const override;
  TCVLExprParser* GetListParser() const override;
  TCVLExprValidater* GetListValidater() const override;
  TCVLExprBuilder* GetListBuilder() const override;
  bool BindListColumn(TCVLExprToken& Token) const override;

  // ---- Type attributes ----

  void SetDataType(int32_t Value) noexcept { FDataType = Value; }
  void SetSubType(int32_t Value) noexcept { FSubType = Value; }
  int32_t GetLength() const noexcept { return FLength; }
  void SetLength(int32_t Value) noexcept { FLength = Value; }
  int32_t GetScale() const noexcept { return FScale; }
  void SetScale(int32_t Value) noexcept { FScale = Value; }
  int32_t GetCollation() const noexcept { return FCollation; }
  void SetCollation(int32_t Value) noexcept { FCollation = Value; }
  /// Copies the data type, subtype, length, scale and collation into Token.
  void AssignTypeTo(TCVLExprToken& Token) const;
  /// Takes the type attributes of a select column or other typed token.
  void AssignTypeFrom(const TCVLExprToken& Token);

  /// The position its values have in a row of the base table (0: the
  /// column's own position).
  int32_t GetOriginPosition() const noexcept { return FOriginPosition; }
  void SetOriginPosition(int32_t Value) noexcept { FOriginPosition = Value; }
  /// The dotted name of the column a result column comes from.
  const std::u16string& GetOrigin() const noexcept { return FOrigin; }
  void SetOrigin(const std::u16string& Value) { FOrigin = Value; }
  /// The position a bound reference takes: the origin position when set.
  int32_t GetBindPosition() const noexcept { return FOriginPosition != 0 ? FOriginPosition : GetPosition(); }

  TCVLColumns* GetColumns() const;

 private:
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  int32_t FOriginPosition = 0;
  std::u16string FOrigin;
};

/// The columns of a table, view, result set or cursor.
class TCVLColumns : public TCVLCatalogObjects {
 public:
  TCVLColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// At most 2048 columns of one table.
  int32_t MaximumObjectsAllowed() const override;

  TCVLColumn* GetColumn(int32_t Index) const;
  /// The column of that name (ignoring case), or null.
  TCVLColumn* FindColumn(const std::u16string& Name) const;
  /// A new column of the name and type added at the end.
  TCVLColumn& AddColumn(const std::u16string& Name, int32_t DataType, int32_t SubType = 0, int32_t Length = 0,
                        int32_t Scale = 0);

  /// The table whose columns these are (null for a result set or cursor).
  TCVLVirtualTable* GetTable() const noexcept { return FTable; }
  void SetTable(TCVLVirtualTable* Value) noexcept { FTable = Value; }
  /// What column expressions compile with when the list has no catalog.
  TCVLExprParser* GetParser() const noexcept { return FParser; }
  void SetParser(TCVLExprParser* Value) noexcept { FParser = Value; }
  TCVLExprValidater* GetValidater() const noexcept { return FValidater; }
  void SetValidater(TCVLExprValidater* Value) noexcept { FValidater = Value; }
  TCVLExprBuilder* GetBuilder() const noexcept { return FBuilder; }
  void SetBuilder(TCVLExprBuilder* Value) noexcept { FBuilder = Value; }

 private:
  TCVLVirtualTable* FTable = nullptr;
  TCVLExprParser* FParser = nullptr;
  TCVLExprValidater* FValidater = nullptr;
  TCVLExprBuilder* FBuilder = nullptr;
};

}  // namespace cvl
