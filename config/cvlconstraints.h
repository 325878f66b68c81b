// Constraints of catalog tables: primary keys, unique keys, foreign keys and
// check constraints.
//
// A primary key or unique constraint names its columns and the index that
// enforces it, and keeps the foreign keys that reference it (source
// constraints); a foreign key names its columns, its index, the target table
// of the same schema with the target columns and the target's key, and its
// update and delete actions (only No Action and Restrict are accepted); a
// check constraint holds a condition compiled against the table. Each may
// carry its own error code and message. The objects only describe: the
// table managers check rows against them.
//
// Constraints reach their table through TCVLConstraintTable, which the
// table implements, so that tables can sit above this unit and own their
// constraint lists.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "config/cvlindexes.h"

namespace cvl {

inline constexpr int32_t kConstraintTypePrimaryKey = 1;
inline constexpr int32_t kConstraintTypeForeignKey = 2;
inline constexpr int32_t kConstraintTypeUnique = 3;
inline constexpr int32_t kConstraintTypeCheck = 4;

inline constexpr int32_t kActionNoAction = 0;
inline constexpr int32_t kActionCascade = 1;
inline constexpr int32_t kActionSetNull = 2;
inline constexpr int32_t kActionSetDefault = 3;
inline constexpr int32_t kActionRestrict = 4;

class TCVLConstraint;
class TCVLConstraints;

/// What a constraint list asks of the table that owns it.
class TCVLConstraintTable {
 public:
  virtual ~TCVLConstraintTable() = default;
  /// The table as an object (name, identifier, flags, schema).
  virtual TCVLConfigObject& GetTableObject() = 0;
  virtual TCVLVirtualTable* GetConstraintVirtualTable() = 0;
  virtual TCVLColumns& GetTableColumns() const = 0;
  virtual TCVLIndexes& GetTableIndexes() const = 0;
  virtual TCVLConstraints& GetTableConstraints() const = 0;
  /// The table of the identifier in the same schema; null, or error 401
  /// with RaiseException.
  virtual TCVLConstraintTable* FindSchemaTable(int32_t ID, bool RaiseException) = 0;
  /// Whether the table is a maintenance copy (false by default).
  virtual bool GetMaintenanceCopy() const { return false; }
  /// Every table and view of the catalog's Default schema that depends on
  /// Object joins its dependencies (nothing by default).
  virtual void AddSchemaDependencies(TCVLConfigObject& /*Object*/) {}
};

/// The check condition of a check constraint.
class TCVLCheckExpr : public TCVLCatalogExpr {
 public:
  using TCVLCatalogExpr::TCVLCatalogExpr;
  /// "<constraint name> check constraint expression".
  std::u16string GetTypeName() const override;
  std::u16string DefaultSchemaName(const TCVLExprToken* Token) override;
  std::u16string DefaultTableName(const TCVLExprToken* Token) override;
  TCVLVirtualTable* DefaultTable() override;
  void ColumnFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;

 private:
  TCVLConstraint* Constraint() const;
};

/// One constrained column (by identifier); its name is the column's.
class TCVLConstraintColumn : public TCVLCatalogObject {
 public:
  using TCVLCatalogObject::TCVLCatalogObject;
  [[noreturn]] virtual void BlobColumnError() const;
  std::u16string GetTypeName() const override;
  bool GetNameRequired() const override;
  std::u16string GetName() const override;
  bool NameIs(std::u16string_view Name) const override;
  void ResetReferences() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// The constraint's.
  TCVLConfigObject* GetDependencyParentObject() override;
  /// For the column (same identifier): the constraint joins its
  /// dependencies, or the identifier becomes NewID.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  /// A BLOB or CLOB column cannot be constrained.
  void Validate() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;

  /// The column of the constraint's table; error 401 when missing.
  TCVLColumn* GetColumn() const;
  void SetColumn(TCVLColumn* Value);
  int32_t GetColumnID() const noexcept { return FColumnID; }

 protected:
  /// The columns the identifier is looked up in (null when detached).
  virtual TCVLColumns* LookupColumns() const;
  TCVLConstraint* GetConstraint() const;
  TCVLColumn* FindColumn() const;

 private:
  mutable TCVLColumn* FColumn = nullptr;  ///< cached, not saved
  int32_t FColumnID = 0;
};

/// One column of a foreign key's target table; never validated.
class TCVLTargetTableColumn : public TCVLConstraintColumn {
 public:
  using TCVLConstraintColumn::TCVLConstraintColumn;
  void Validate() override;

 protected:
  TCVLColumns* LookupColumns() const override;
};

/// The constrained columns in key order (duplicates allowed).
class TCVLConstraintColumns : public TCVLConfigObjectsOf<TCVLConstraintColumn, TCVLCatalogObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  /// ", ".
  std::u16string GetCreateSQLSeparator() const override;
  /// "ConstraintColumns".
  std::u16string GetTableName() const override;
  TCVLConstraintColumn* GetConstraintColumn(int32_t Index) const;
  /// A new member on Column added at the end.
  TCVLConstraintColumn& AddConstraintColumn(TCVLColumn* Column);
  /// The structure of the "ConstraintColumns" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLTargetTableColumns : public TCVLConstraintColumns {
 public:
  using TCVLConstraintColumns::TCVLConstraintColumns;
  TCVLConfigObject* CreateObject() override;
  std::u16string GetTableName() const override;
};

/// One foreign key that references a primary key or unique constraint.
class TCVLSourceConstraint : public TCVLCatalogObject {
 public:
  using TCVLCatalogObject::TCVLCatalogObject;
  std::u16string GetTypeName() const override;
  bool GetNameRequired() const override;
  void ResetReferences() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// For the source table (same identifier): the referenced key joins its
  /// dependencies, or the identifier becomes NewID.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;

  /// The referencing table (its identifier 0: the referenced key's own).
  TCVLConstraintTable* GetSourceTable() const;
  void SetSourceTable(TCVLConstraintTable* Value);
  int32_t GetSourceTableID() const noexcept { return FSourceTableID; }
  /// The foreign key in the source table; null, or error 401 with Raise.
  TCVLConstraint* FindSourceTableConstraint(bool Raise) const;
  TCVLConstraint* GetSourceTableConstraint() const { return FindSourceTableConstraint(true); }
  void SetSourceTableConstraint(TCVLConstraint* Value);
  int32_t GetSourceTableConstraintID() const noexcept { return FSourceTableConstraintID; }
  /// A zero source table identifier becomes TableID.
  void CheckSourceTable(int32_t TableID);
  /// The constraint that owns the entry.
  TCVLConstraint* GetOwnerConstraint() const;

 private:
  mutable TCVLConstraintTable* FSourceTable = nullptr;       ///< cached, not saved
  mutable TCVLConstraint* FSourceTableConstraint = nullptr;  ///< cached, not saved
  int32_t FSourceTableID = 0;
  int32_t FSourceTableConstraintID = 0;
};

/// The foreign keys that reference a key.
class TCVLSourceConstraints : public TCVLConfigObjectsOf<TCVLSourceConstraint, TCVLCatalogObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  /// Unless loaded: entries whose foreign key is gone or references
  /// another key are dropped; the catalog's modified flag stays as it was.
  void Validate() override;
  TCVLSourceConstraint* GetSourceConstraint(int32_t Index) const;
};

/// One constraint of a table.
class TCVLConstraint : public TCVLCatalogObject {
 public:
  TCVLConstraint(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLConstraint() override;

  [[noreturn]] virtual void ConstraintTypeError() const;
  [[noreturn]] virtual void ConstraintActionError() const;
  [[noreturn]] virtual void TargetTableError() const;

  // ---- Overrides of the object base ----

  std::u16string GetTypeName() const override;
  void SetHidden(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  void ResetReferences() override;
  void Reset() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  /// A constraint of the same type; two primary keys are always the same.
  bool Same(const TCVLConfigObject& ObjectToCompare) const override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  TCVLConfigObject* GetDependencyParentObject() override;
  /// Every table and view of the catalog's Default schema that depends on
  /// the constraint joins its dependencies.
  void SetDependencies() override;
  /// The enforcing index, target table and target key, the columns, the
  /// source entries and the check condition's references (see the source).
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  /// A check condition renames its references to a column or function.
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  int32_t GetMemorySize() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // ---- Type and names ----

  int32_t GetConstraintType() const noexcept { return FConstraintType; }
  /// Creates the parts of the new type that are missing.
  void SetConstraintType(int32_t Value);
  /// "primary key constraint", ...; empty for another type.
  std::u16string GetConstraintTypeName() const;
  /// "Primary Key", "Foreign Key", "Unique", "Check"; empty otherwise.
  std::u16string GetCreateConstraintTypeName() const;
  /// "No Action", "Cascade", "Set Null", "Set Default", "Restrict".
  static std::u16string GetCreateActionName(int32_t Action);
  /// Error 100 when NewConstraintType differs from the type.
  void CheckConstraintTypeAlter(int32_t NewConstraintType) const;

  // ---- Parts ----

  /// Types 1 to 3 (null before a type is set).
  TCVLConstraintColumns* GetConstraintColumns() const noexcept { return FConstraintColumns.get(); }
  TCVLTargetTableColumns* GetTargetTableColumns() const noexcept { return FTargetTableColumns.get(); }
  TCVLSourceConstraints* GetSourceConstraints() const noexcept { return FSourceConstraints.get(); }
  TCVLCheckExpr* GetCheckExpr() const noexcept { return FCheckExpr.get(); }
  TCVLSelectedColumns* GetReferencedCheckColumns() const noexcept { return FReferencedCheckColumns.get(); }
  TCVLSelectedConfigObjects* GetReferencedCheckFunctions() const noexcept {
    return FReferencedCheckFunctions.get();
  }

  // ---- References ----

  TCVLIndex* GetEnforcingIndex() const;
  bool GetEnforcingIndexSet() const noexcept { return FEnforcingIndexID != 0; }
  void SetEnforcingIndex(TCVLIndex* Value);
  int32_t GetEnforcingIndexID() const noexcept { return FEnforcingIndexID; }
  /// The table of the constraint's list (null when detached).
  TCVLConstraintTable* GetTable() const;
  /// The target table (identifier 0: the constraint's own).
  TCVLConstraintTable* GetTargetTable() const;
  /// Error 100 for a target whose session-temporary flag differs from the
  /// own table's.
  void SetTargetTable(TCVLConstraintTable* Value);
  int32_t GetTargetTableID() const noexcept { return FTargetTableID; }
  void CheckTargetTable(int32_t TableID);
  TCVLConstraint* GetTargetTableConstraint() const;
  void SetTargetTableConstraint(TCVLConstraint* Value);
  int32_t GetTargetTableConstraintID() const noexcept { return FTargetTableConstraintID; }
  /// Deletes the entry of the foreign key Value; error 401 when none.
  void RemoveSourceConstraint(const TCVLConstraint& Value);
  /// Adds the entry of the foreign key Value of Table.
  void AddSourceConstraint(TCVLConstraintTable* Table, TCVLConstraint* Value);

  int32_t GetUpdateAction() const noexcept { return FUpdateAction; }
  void SetUpdateAction(int32_t Value);
  int32_t GetDeleteAction() const noexcept { return FDeleteAction; }
  void SetDeleteAction(int32_t Value);
  int32_t GetErrorCode() const noexcept { return FErrorCode; }
  void SetErrorCode(int32_t Value);
  const std::u16string& GetErrorMessage() const noexcept { return FErrorMessage; }
  void SetErrorMessage(const std::u16string& Value);
  bool GetAltered() const noexcept { return FAltered; }

  // ---- Check expression contract ----

  void ColumnFound(TCVLExprToken* Token);
  void FunctionFound(TCVLExprToken* Token);
  void SetupCheckExpressionReferences();
  void ClearCheckExpressionReferences();

  // ---- ALTER and SQL text ----

  /// What an ALTER of OldConstraint into this definition must redo.
  TCVLAlterStates GetAlterState(TCVLConstraint& OldConstraint);
  /// The clause after the constraint's name.
  std::u16string GetSQL(bool IncludeDescription) const;
  void GetExtensionsAlterSQL(const TCVLConstraint& NewConstraint, std::u16string& SQL) const;
  TCVLConstraints* GetConstraints() const;

 private:
  void CreateParts();
  void FreePartsOfOtherTypes();
  bool KeyType() const noexcept {
    return FConstraintType == kConstraintTypePrimaryKey || FConstraintType == kConstraintTypeUnique;
  }

  int32_t FConstraintType = 0;
  std::unique_ptr<TCVLConstraintColumns> FConstraintColumns;
  mutable TCVLIndex* FEnforcingIndex = nullptr;  ///< cached, not saved
  int32_t FEnforcingIndexID = 0;
  mutable TCVLConstraintTable* FTargetTable = nullptr;  ///< cached, not saved
  int32_t FTargetTableID = 0;
  std::unique_ptr<TCVLTargetTableColumns> FTargetTableColumns;
  mutable TCVLConstraint* FTargetTableConstraint = nullptr;  ///< cached, not saved
  int32_t FTargetTableConstraintID = 0;
  std::unique_ptr<TCVLSourceConstraints> FSourceConstraints;
  int32_t FUpdateAction = kActionNoAction;
  int32_t FDeleteAction = kActionNoAction;
  std::unique_ptr<TCVLCheckExpr> FCheckExpr;
  std::unique_ptr<TCVLSelectedColumns> FReferencedCheckColumns;
  std::unique_ptr<TCVLSelectedConfigObjects> FReferencedCheckFunctions;
  int32_t FErrorCode = 0;
  std::u16string FErrorMessage;
  bool FAltered = false;
  std::u16string FAlterSQL;
};

/// The constraints of a table; at most one primary key.
class TCVLConstraints : public TCVLConfigObjectsOf<TCVLConstraint, TCVLCatalogObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject() override;
  /// The same name, or both primary keys.
  bool CheckForDuplicate(const TCVLConfigObject& NewObject,
                         const TCVLConfigObject& ExistingObject) const override;
  /// "Constraints".
  std::u16string GetTableName() const override;
  TCVLConstraint* GetConstraint(int32_t Index) const;
  /// A new constraint of the name and type (not yet added).
  std::unique_ptr<TCVLConstraint> NewConstraint(const std::u16string& Name, int32_t ConstraintType);

  TCVLConstraintTable* GetOwner() const noexcept { return FOwner; }
  void SetOwner(TCVLConstraintTable* Value) noexcept { FOwner = Value; }

  /// The structure of the "Constraints" information table.
  static const TCVLInformationTableStructure& GetTableStructure();

 private:
  TCVLConstraintTable* FOwner = nullptr;
};

}  // namespace cvl
