// The columns and indexes of a cursor: the cursor's columns as it presents
// them, each mapped onto a column of the underlying table or result (by that
// column's identifier), the non-owning selections of them that searches and
// indexes use with their stream form, the non-owning lists of table
// columns, the cursor's indexes over its own column list, and the bookmark
// columns of its active index.
//
// Thread-safety: none; the lists belong to one cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcatalogobj.h"
#include "config/cvlcolumns.h"
#include "config/cvlindexes.h"

namespace cvl {

class TCVLCursor;
class TCVLCursorColumns;

/// A column as the cursor presents it, over a column of the cursor's column
/// list.
class TCVLCursorColumn : public TCVLCatalogObject {
 public:
  TCVLCursorColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);

  std::u16string GetTypeName() const override;
  /// Base copy, then the source column identifier (the cache is resolved anew).
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base comparison and equal source column identifiers.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void ResetReferences() override;
  /// The record, then the source column identifier (32-bit).
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;

  /// The source column, looked up by identifier among the cursor's columns
  /// on first use (a missing one raises the list's not-found error).
  TCVLColumn* GetSourceColumn() const;
  /// Stores the column and its identifier.
  void SetSourceColumn(TCVLColumn* Value);
  int32_t GetSourceColumnID() const noexcept { return FSourceColumnID; }

 private:
  int32_t FSourceColumnID = 0;
  mutable TCVLColumn* FSourceColumn = nullptr;
};

/// The columns of a cursor (owned); type name "column".
class TCVLCursorColumns : public TCVLConfigObjectsOf<TCVLCursorColumn, TCVLCatalogObjects> {
 public:
  /// SourceColumns: the cursor's column list, which the columns map onto.
  TCVLCursorColumns(TCVLCursor* OwnerCursor, TCVLColumns& SourceColumns);

  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;

  TCVLCursorColumn* GetCursorColumn(int32_t Index) const;
  TCVLCursor* GetCursor() const noexcept { return FCursor; }
  TCVLColumns& GetSourceColumns() const noexcept { return *FSourceColumns; }

 protected:
  TCVLCursorColumns(TCVLCursor* OwnerCursor, TCVLColumns& SourceColumns, bool OwnsObjects);

 private:
  TCVLCursor* FCursor;
  TCVLColumns* FSourceColumns;
};

/// A selection of a cursor's columns that does not own them.
class TCVLMappedCursorColumns : public TCVLCursorColumns {
 public:
  /// A selection out of CursorColumns.
  explicit TCVLMappedCursorColumns(TCVLCursorColumns& CursorColumns);

  /// A 32-bit count, then each column's position among the cursor's columns.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// Empties the selection, then adds the cursor's column at each position
  /// read; a count or position that the stream or the cursor cannot hold
  /// raises 1011.
  void Load(TCVLMemoryStream& Stream) override;

  TCVLCursorColumns& GetCursorColumns() const noexcept { return *FCursorColumns; }

 private:
  TCVLCursorColumns* FCursorColumns;
};

/// A list of table columns that does not own them.
class TCVLMappedColumns : public TCVLSelectedColumns {
 public:
  TCVLMappedColumns();
  /// Empties the list, then takes the source column of each cursor column.
  void AssignCursorColumns(const TCVLCursorColumns& FromColumns);
};

/// The indexes of a cursor: their columns are the cursor's columns.
class TCVLCursorIndexes : public TCVLIndexes {
 public:
  TCVLCursorIndexes(TCVLCursor* OwnerCursor, TCVLColumns& CursorColumns);
  TCVLColumns* GetColumns() const override;
  TCVLCursor* GetCursor() const noexcept { return FCursor; }

 private:
  TCVLCursor* FCursor;
  TCVLColumns* FColumns;
};

/// A column of the active index, over the cursor's column list.
class TCVLBookmarkColumn : public TCVLIndexColumn {
 public:
  TCVLBookmarkColumn(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  std::u16string GetTypeName() const override;
  /// Looked up by the source column identifier among the list's columns on
  /// first use; null when missing.
  TCVLColumn* GetSourceColumn() const override;
  /// The index column's copy; from an index column also its source column.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  void ResetReferences() override;

 private:
  mutable TCVLColumn* FBookmarkSource = nullptr;
};

/// The columns of the active index (owned); type name "bookmark column".
class TCVLBookmarkColumns : public TCVLIndexColumns {
 public:
  explicit TCVLBookmarkColumns(TCVLColumns& ColumnsToUse);
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLBookmarkColumn* GetBookmarkColumn(int32_t Index) const;
  TCVLColumns& GetColumns() const noexcept { return *FColumns; }

 private:
  TCVLColumns* FColumns;
};

}  // namespace cvl
