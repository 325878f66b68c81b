// Tables and views of a catalog, as far as the catalog root needs them: the
// lock slot, the columns (the row-identifier column first), the indexes,
// the system primary key of a table without a declared one, the triggers
// of a table or view, the constraints of a base table, and for a view
// whether it is updateable. Records, view definitions and the information
// tables arrive with the tables and views themselves.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlconstraints.h"
#include "config/cvlindexes.h"
#include "config/cvllockable.h"
#include "config/cvltriggers.h"

namespace cvl {

/// The hidden primary-key index of a table without a declared one.
inline constexpr char16_t kSystemPrimaryKeyName[] = u"__PrimaryKey";

/// A table or view.
class TCVLVirtualTable : public TCVLPrivilegedCatalogObject,
                         public TCVLIndexesOwner,
                         public TCVLTriggersOwner {
 public:
  TCVLVirtualTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLVirtualTable() override;

  /// Also on the columns and indexes: the parts of a temporary table are
  /// temporary (they never mark the catalog modified).
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// The table-or-view row of the database lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// Also the dependencies of the columns and indexes.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  TCVLColumns& GetTableColumns() const override { return *FColumns; }
  TCVLVirtualTable* GetTriggerTable() override { return this; }
  /// 0: the indexes of a view or result table are held to no page size.
  int32_t GetTableIndexPageSize() const override;

  /// Whether rows are changed through it into a base table (a view).
  virtual bool GetUpdateable() const;
  /// The column of a base table that holds the values of the column Name:
  /// the table's own column here; null for none.
  virtual TCVLColumn* GetBaseColumn(const std::u16string& Name);
  /// Adds the hidden Integer column "__RowID" at position 0 unless there.
  virtual void CreateSystemColumns();

  /// 1 to 4096; 0 when none was free.
  int32_t GetLockSlot() const noexcept { return FLockSlot; }
  void SetLockSlot(int32_t Value);
  TCVLColumns& GetColumns() const noexcept { return *FColumns; }
  TCVLIndexes& GetIndexes() const noexcept { return *FIndexes; }
  TCVLTriggers& GetTriggers() const noexcept { return *FTriggers; }

 private:
  int32_t FLockSlot = 0;
  std::unique_ptr<TCVLColumns> FColumns;
  std::unique_ptr<TCVLIndexes> FIndexes;
  std::unique_ptr<TCVLTriggers> FTriggers;
};

/// A table that holds rows.
class TCVLBaseTable : public TCVLVirtualTable, public TCVLConstraintTable {
 public:
  TCVLBaseTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLBaseTable() override;
  std::u16string GetTypeName() const override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  TCVLColumns& GetTableColumns() const override { return GetColumns(); }
  TCVLConfigObject& GetTableObject() override { return *this; }
  TCVLVirtualTable* GetConstraintVirtualTable() override { return this; }
  TCVLIndexes& GetTableIndexes() const override { return GetIndexes(); }
  TCVLConstraints& GetTableConstraints() const override { return *FConstraints; }
  /// The base table of the identifier in the table's own list.
  TCVLConstraintTable* FindSchemaTable(int32_t ID, bool RaiseException) override;
  TCVLConstraints& GetConstraints() const noexcept { return *FConstraints; }
  int32_t GetTableIndexPageSize() const override;
  /// The bytes of an index page; until one is set, the default page size
  /// of the catalog's character set.
  int32_t GetIndexPageSize() const;
  void SetIndexPageSize(int32_t Value);
  /// The hidden primary-key index "__PrimaryKey" on "__RowID".
  void CreateSystemConstraint();
  void RemoveSystemConstraint();
  /// A table without a primary-key index gets the system one.
  void CheckForPrimaryKeyConstraint();

 private:
  int32_t FIndexPageSize = 0;  ///< 0: the character set's default
  std::unique_ptr<TCVLConstraints> FConstraints;
};

/// A view: its columns stand for columns of its query.
class TCVLView : public TCVLVirtualTable {
 public:
  using TCVLVirtualTable::TCVLVirtualTable;
  std::u16string GetTypeName() const override;
  bool GetUpdateable() const override;
  /// Null: the base columns are known once the view's definition is.
  TCVLColumn* GetBaseColumn(const std::u16string& Name) override;
};

/// The tables and views of a schema (or its temporary ones).
class TCVLVirtualTables : public TCVLPrivilegedCatalogObjects {
 public:
  using TCVLPrivilegedCatalogObjects::TCVLPrivilegedCatalogObjects;
  std::u16string GetTypeName() const override;
  /// 4096: each holds a lock slot.
  int32_t MaximumObjectsAllowed() const override;
  /// Error 405 for a table or view without a lock slot (none was free).
  void Add(TCVLConfigObject* NewObject) override;
  void Insert(int32_t InsertPos, TCVLConfigObject* NewObject) override;
  TCVLVirtualTable* GetVirtualTable(int32_t Index) const;
};

/// A schema's temporary tables or temporary views (no lock slots).
class TCVLTemporaryTables : public TCVLPrivilegedCatalogObjects {
 public:
  using TCVLPrivilegedCatalogObjects::TCVLPrivilegedCatalogObjects;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
};

class TCVLTemporaryViews : public TCVLPrivilegedCatalogObjects {
 public:
  using TCVLPrivilegedCatalogObjects::TCVLPrivilegedCatalogObjects;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
};

}  // namespace cvl
