// Migrators: the configuration's record of a migrator module (type 400),
// which copies a foreign database into a database of this engine. The
// migrator keeps the module's name and, for one migration, the module's
// parameter list with the values chosen in MIGRATE; the migration itself
// (the local database) drives it in this order: OpenModule, GetParams, the
// values set, SetParams; then in object mode (GetObjectMigratorModule)
// GetObjectNames and a CREATE per object, the rows of each table, its
// indexes and triggers, and the post-create statements; else in table mode
// per table GetCreateTableStatement, the rows, indexes and triggers, then
// the views, functions and procedures; CloseModule.
//
// Record (after the configuration object's): ModuleName. The parameter
// values are never stored.
//
// Thread-safety: none (the objects belong to one session's root).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlinfotables.h"
#include "config/cvlmodules.h"

namespace cvl {

/// One migrator.
class TCVLMigrator : public TCVLModuleClient {
 public:
  explicit TCVLMigrator(TCVLConfigRoot* OwnerConfig);
  ~TCVLMigrator() override;
  std::u16string GetTypeName() const override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// The base comparison and the module names ignoring case.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  /// The module's parameters with the values chosen for a migration.
  TCVLParamValues& GetParamValues() const noexcept { return *FParamValues; }

  /// Empties the parameters and lets the module fill them.
  void GetParams();
  void SetParams();
  /// Each list is emptied, then filled from the module's comma text.
  void GetObjectNames(TCVLStringsList& ObjectNames);
  void GetTableNames(TCVLStringsList& TableNames);
  void GetViewNames(TCVLStringsList& ViewNames);
  void GetFunctionNames(TCVLStringsList& FunctionNames);
  void GetProcedureNames(TCVLStringsList& ProcedureNames);
  void GetIndexNames(const std::u16string& TableName, TCVLStringsList& IndexNames);
  void GetTriggerNames(const std::u16string& TableName, TCVLStringsList& TriggerNames);
  void GetCreateObjectStatement(const std::u16string& ObjectName, const std::u16string& ObjectType,
                                bool PostCreate, std::u16string& CreateObjectStatement);
  void GetCreateTableStatement(const std::u16string& TableName, std::u16string& CreateTableStatement);
  void GetCreateIndexStatement(const std::u16string& TableName, const std::u16string& IndexName,
                               std::u16string& CreateIndexStatement);
  void GetCreateTriggerStatement(const std::u16string& TableName, const std::u16string& TriggerName,
                                 std::u16string& CreateTriggerStatement);
  void GetCreateViewStatement(const std::u16string& ViewName, std::u16string& CreateViewStatement);
  void GetCreateFunctionStatement(const std::u16string& FunctionName,
                                  std::u16string& CreateFunctionStatement);
  void GetCreateProcedureStatement(const std::u16string& ProcedureName,
                                   std::u16string& CreateProcedureStatement);
  void GetRowsToInsert(const std::u16string& TableName, int32_t& RowsToInsert);
  void GetInsertStatement(const std::u16string& TableName, std::u16string& InsertStatement);
  void GetInsertParamStatement(const std::u16string& TableName, std::u16string& InsertStatement);
  void GetInsertParams(const std::u16string& TableName, TCVLParamValues& InsertParamValues);

 private:
  std::unique_ptr<TCVLParamValues> FParamValues;
};

/// The migrators of a configuration.
class TCVLMigrators : public TCVLConfigObjectsOf<TCVLMigrator, TCVLConfigObjects> {
 public:
  explicit TCVLMigrators(TCVLConfigRoot* OwnerConfig);
  std::u16string GetTypeName() const override;
  std::u16string GetTableName() const override;
  TCVLConfigObject* CreateObject() override;
  TCVLMigrator* GetMigrator(int32_t Index) const;
  static const TCVLInformationTableStructure& GetTableStructure();
};

/// The structures of the tables that show a migrator's parameters and the
/// names its module reports; they hold no members (the session fills the
/// rows by asking the module).
template <const TCVLInformationTableStructure& (*Structure)()>
class TCVLMigratorInformation : public TCVLConfigObjects {
 public:
  explicit TCVLMigratorInformation(TCVLConfigRoot* OwnerConfig) : TCVLConfigObjects(OwnerConfig) {}
  std::u16string GetTableName() const override { return std::u16string(Structure().TableName); }
  static const TCVLInformationTableStructure& GetTableStructure() { return Structure(); }
};

using TCVLMigratorParams = TCVLMigratorInformation<MigratorParamsTableStructure>;
using TCVLMigratorTables = TCVLMigratorInformation<MigratorTablesTableStructure>;
using TCVLMigratorViews = TCVLMigratorInformation<MigratorViewsTableStructure>;
using TCVLMigratorFunctions = TCVLMigratorInformation<MigratorFunctionsTableStructure>;
using TCVLMigratorProcedures = TCVLMigratorInformation<MigratorProceduresTableStructure>;

}  // namespace cvl
