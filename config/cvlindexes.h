// Indexes of catalog tables and result tables, as far as the catalog root
// needs them: type, visibility, and the columns with their source column,
// collation and direction; the lookups of an index or text index for a
// column reference. Index records, page sizes and the enforcing of
// constraints arrive with the indexes themselves.
//
// Index types: 0 ordinary, 1 primary key, 2 foreign key, 3 unique, 4 text
// index. An index's number is its place in its table's list.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcolumns.h"

namespace cvl {

inline constexpr int32_t kIndexTypeOrdinary = 0;
inline constexpr int32_t kIndexTypePrimaryKey = 1;
inline constexpr int32_t kIndexTypeForeignKey = 2;
inline constexpr int32_t kIndexTypeUnique = 3;
inline constexpr int32_t kIndexTypeText = 4;

/// One column of an index: a column of the table, its collation and
/// direction. Its name is the source column's.
class TCVLIndexColumn : public TCVLCatalogObject {
 public:
  TCVLIndexColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  bool GetNameRequired() const override;
  /// The source column's name (empty without one).
  std::u16string GetName() const override;

  TCVLColumn* GetSourceColumn() const noexcept { return FSourceColumn; }
  /// The column (of the index's table) and its collation.
  void SetSourceColumn(TCVLColumn* Value);
  int32_t GetCollation() const noexcept { return FCollation; }
  void SetCollation(int32_t Value) noexcept { FCollation = Value; }
  bool GetDescending() const noexcept { return FDescending; }
  void SetDescending(bool Value) noexcept { FDescending = Value; }

 private:
  TCVLColumn* FSourceColumn = nullptr;
  int32_t FCollation = 0;
  bool FDescending = false;
};

/// The columns of one index.
class TCVLIndexColumns : public TCVLCatalogObjects {
 public:
  TCVLIndexColumns(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// Index columns may repeat a column.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  TCVLIndexColumn* GetIndexColumn(int32_t Index) const;
  /// A new index column on Column added at the end.
  TCVLIndexColumn& AddIndexColumn(TCVLColumn* Column, bool Descending = false);
};

/// One index.
class TCVLIndex : public TCVLCatalogObject {
 public:
  TCVLIndex(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLIndex() override;
  std::u16string GetTypeName() const override;

  int32_t GetIndexType() const noexcept { return FIndexType; }
  void SetIndexType(int32_t Value) noexcept { FIndexType = Value; }
  TCVLIndexColumns& GetColumns() const noexcept { return *FColumns; }

 private:
  int32_t FIndexType = kIndexTypeOrdinary;
  std::unique_ptr<TCVLIndexColumns> FColumns;
};

/// The indexes of a table.
class TCVLIndexes : public TCVLCatalogObjects {
 public:
  TCVLIndexes(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// At most 512 indexes of one table.
  int32_t MaximumObjectsAllowed() const override;
  TCVLIndex* GetIndex(int32_t Index) const;
  /// A new empty index of the name and type (not yet added).
  std::unique_ptr<TCVLIndex> NewIndex(const std::u16string& Name, int32_t IndexType);
  /// The number of the first index that is not a text index and whose
  /// first column is the column Token names; -1 for none.
  int32_t GetIndexNumberForToken(const TCVLExprToken& Token) const;
  /// The number of the first text index on the column Token names; -1 for
  /// none.
  int32_t GetTextIndexNumberForToken(const TCVLExprToken& Token) const;
  /// The number of the first index of the type; -1 for none.
  int32_t GetIndexNumberOfType(int32_t IndexType) const;
};

}  // namespace cvl
