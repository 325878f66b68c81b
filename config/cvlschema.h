// Schemas of a catalog and the schema list.
//
// A schema owns its tables, views, procedures and functions (saved with
// the catalog, in that order, tables before views so that a loaded view
// finds its tables) and its temporary tables and derived tables (never
// saved). It keeps two derived lists that it rebuilds whenever the lists
// they gather change membership: every table followed by every view, and
// every function followed by every procedure. It holds the selections of
// the tables of a batch operation and of the current transaction, and
// passes locks, lock counts and transactions on to the transaction's
// tables. For COMPARE it gathers its objects into a selection and keeps the
// difference between two schemas.
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvldifference.h"
#include "config/cvlroutines.h"
#include "config/cvltables.h"
#include "config/cvlviews.h"

namespace cvl {

class TCVLSchema;

/// A schema's tables, views, functions and procedures that are not hidden,
/// gathered to compare two schemas.
class TCVLSchemaObjects : public TCVLSelectedConfigObjects {
 public:
  TCVLSchemaObjects(TCVLConfigRoot* OwnerConfig, TCVLSchema* OwnerSchema);
  /// The tables, views, functions and procedures, in this order.
  void SelectObjects() override;
  /// A new empty member of the schema's list of Object's kind, owned by
  /// Object's owner; null for another kind.
  TCVLConfigObject* CopyObject(TCVLConfigObject& Object) override;
  /// "SchemaObjects".
  std::u16string GetTableName() const override;
  /// The structure of the "SchemaObjects" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
  TCVLSchema* GetSchemaObject() const noexcept { return FSchema; }

 private:
  TCVLSchema* FSchema;
};

/// The changes between the objects of two schemas.
class TCVLSchemaDifference : public TCVLConfigObjectsDifference {
 public:
  using TCVLConfigObjectsDifference::TCVLConfigObjectsDifference;
  /// "SchemaDifference".
  std::u16string GetTableName() const override;
  /// The structure of the "SchemaDifference" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// One schema.
class TCVLSchema : public TCVLPrivilegedCatalogObject, public TCVLTableSchema, public TCVLSchemaLists {
 public:
  TCVLSchema(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLSchema() override;

  // ---- What the schema's lists ask of it ----

  TCVLConfigObjects& GetSchemaVirtualTables() const override { return *FVirtualTables; }
  TCVLConfigObjects& GetSchemaTables() const override { return *FTables; }
  TCVLConfigObjects& GetSchemaViews() const override { return *FViews; }
  TCVLConfigObjects& GetSchemaTemporaryTables() const override { return *FTemporaryTables; }
  TCVLBaseTable* FindSchemaTemporaryTable(int32_t ID, bool RaiseException) const override;
  TCVLConfigObjects& GetSchemaTemporaryViews() const override { return *FTemporaryViews; }
  TCVLConfigObjects& GetProcedureList() const override { return *FProcedures; }
  TCVLConfigObjects& GetFunctionList() const override { return *FFunctions; }
  /// Empties the tables-and-views list, adds every table, then every view;
  /// more than 4096 raise error 405.
  void RefreshVirtualTables() override;
  void RoutinesChanged() override { RefreshRoutines(); }
  /// Empties the routine list, adds every function, then every procedure.
  void RefreshRoutines();

  // ---- Overrides ----

  /// "schema".
  std::u16string GetTypeName() const override;
  /// The inherited setter, then the same on the tables, views, procedures
  /// and functions.
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  void Reset() override;
  /// Also empties the schema-object selection.
  void ResetReferences() override;
  /// The schema's own lock first; for write and transaction locks then
  /// every transaction table's, in selection order. A failure is passed
  /// on with the locks taken so far left in place.
  void Lock(TCVLLockType LockType) override;
  /// For write and transaction locks every transaction table's first,
  /// then the schema's own.
  void Unlock(TCVLLockType LockType) override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  void StartTransaction() override;
  void EndTransaction() override;
  /// Also the tables, views, procedures and functions of a schema.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// Also equal tables, views, procedures and functions, in that order.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  /// The privileged object's record, then the tables, the views, the
  /// procedures and the functions (each as a list record).
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// Reads the same record, merging each list by identifier.
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  void Decompile() override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;

  // ---- Lists ----

  TCVLBaseTables& GetTables() const noexcept { return *FTables; }
  TCVLTemporaryTables& GetTemporaryTables() const noexcept { return *FTemporaryTables; }
  TCVLTemporaryViews& GetTemporaryViews() const noexcept { return *FTemporaryViews; }
  /// Filled by the table managers for a batch operation.
  TCVLReferencedTables& GetBatchTables() const noexcept { return *FBatchTables; }
  /// Filled by the local database for the current transaction.
  TCVLReferencedTables& GetTransactionTables() const noexcept { return *FTransactionTables; }
  TCVLViews& GetViews() const noexcept { return *FViews; }
  /// The tables followed by the views (each holding a lock slot).
  TCVLVirtualTables& GetVirtualTables() const noexcept { return *FVirtualTables; }
  TCVLProcedures& GetProcedures() const noexcept { return *FProcedures; }
  TCVLFunctions& GetFunctions() const noexcept { return *FFunctions; }
  /// The functions followed by the procedures.
  TCVLRoutines& GetRoutines() const noexcept { return *FRoutines; }
  TCVLSchemaObjects& GetSchemaObjects() const noexcept { return *FSchemaObjects; }
  TCVLSchemaDifference& GetSchemaDifference() const noexcept { return *FSchemaDifference; }

 private:
  /// The saved lists in record order.
  TCVLConfigObjects* SavedLists(int32_t Index) const;
  /// Action on every transaction table, in selection order (for a lock
  /// type: only write and transaction locks).
  void ForTransactionTables(void (TCVLBaseTable::*Action)());
  void ForTransactionTables(void (TCVLBaseTable::*Action)(TCVLLockType), TCVLLockType LockType);

  // Declared in the order of creation; destroyed in the reverse.
  std::unique_ptr<TCVLVirtualTables> FVirtualTables;
  std::unique_ptr<TCVLBaseTables> FTables;
  std::unique_ptr<TCVLTemporaryTables> FTemporaryTables;
  std::unique_ptr<TCVLReferencedTables> FBatchTables;
  std::unique_ptr<TCVLReferencedTables> FTransactionTables;
  std::unique_ptr<TCVLViews> FViews;
  std::unique_ptr<TCVLTemporaryViews> FTemporaryViews;
  std::unique_ptr<TCVLRoutines> FRoutines;
  std::unique_ptr<TCVLProcedures> FProcedures;
  std::unique_ptr<TCVLFunctions> FFunctions;
  std::unique_ptr<TCVLSchemaObjects> FSchemaObjects;
  std::unique_ptr<TCVLSchemaDifference> FSchemaDifference;
};

/// The schemas of a catalog ("Schema").
class TCVLSchemas
    : public TCVLInformationList<TCVLSchemas,
                                 TCVLPrivilegedObjectsOf<TCVLSchema, TCVLPrivilegedCatalogObjects>> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// "schema".
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  TCVLSchema* GetSchema(int32_t Index) const;
  /// The structure of the "Schema" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
