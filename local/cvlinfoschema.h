// The "Information" schema of a database: 25 read-only system tables that
// show the database's catalog (tables, columns, constraints, indexes,
// triggers, views, routines, their privileges and dependencies, the SQL
// that creates them and the last schema comparison) to the session's user.
//
// The definitions are built once per database manager; each table gets its
// columns and indexes when first looked up (dynamic creation through its
// load class) and its rows when first opened, through the loader this class
// names for it. Loaders run with the System user current and list only what
// the session's own user (the user current before System) may see: an
// administrator sees everything, any other user the objects holding Select
// or Execute for them, and view and routine bodies only of objects they own.
// A table is filled again after its loaded mark was cleared (a catalog
// change, a close of its table manager, another effective user).
//
// The database manager owns one of these per database and forwards its
// CreateInformationSchema, CatalogChanged and table-load check to it.
//
// Thread-safety: none; a database manager belongs to one session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace cvl {

class TCVLBaseTable;
class TCVLCatalog;
class TCVLColumn;
class TCVLConfigObject;
class TCVLIndexes;
class TCVLLocalSessionManager;
class TCVLPrivilegedConfigObject;
class TCVLPrivileges;
class TCVLSchema;
class TCVLTableLoad;
class TCVLTableManager;
class TCVLUser;
class TCVLView;

/// The number of the Information tables.
inline constexpr int32_t kInformationTableCount = 25;

class TCVLInformationSchema {
 public:
  /// The loaders of the 25 tables, numbered from 1 in creation order (the
  /// number is the table's load method).
  enum TCVLInformationLoader : int32_t {
    ilSchemaObjects = 1,
    ilSchemaDifference,
    ilDependencies,
    ilTables,
    ilTemporaryTables,
    ilTablePrivileges,
    ilTableColumns,
    ilConstraints,
    ilConstraintColumns,
    ilIndexes,
    ilIndexColumns,
    ilTriggers,
    ilTriggerColumns,
    ilViews,
    ilTemporaryViews,
    ilViewPrivileges,
    ilViewColumns,
    ilViewIndexes,
    ilViewIndexColumns,
    ilProcedures,
    ilProcedurePrivileges,
    ilProcedureParams,
    ilFunctions,
    ilFunctionPrivileges,
    ilFunctionParams
  };

  /// CreateSchemaInformation off: the database has no Information schema
  /// ("__Cursor__Cache").
  TCVLInformationSchema(TCVLLocalSessionManager& Session, TCVLCatalog& Catalog, bool CreateSchemaInformation);
  ~TCVLInformationSchema();
  TCVLInformationSchema(const TCVLInformationSchema&) = delete;
  TCVLInformationSchema& operator=(const TCVLInformationSchema&) = delete;

  /// The 25 bare definitions in the catalog's Information schema, once;
  /// nothing without CreateSchemaInformation or when built already.
  void CreateInformationSchema();
  /// Adds the definition of one table (no catalog write, no lock slot).
  void CreateInformationTable(TCVLInformationLoader Loader);
  /// Whether Table is one of this schema's tables.
  bool IsInformationTable(const TCVLBaseTable& Table) const;
  /// The change check of an open Information table (nothing while a check
  /// of the same manager runs): a table filled for another effective user
  /// counts as not loaded; on a manual refresh a loaded one runs
  /// ReReadCatalog (whose catalog changes clear every mark through
  /// CatalogChanged); a table not loaded is filled. True when it was
  /// filled.
  bool CheckInformationLoad(TCVLTableManager& Manager, bool ManualRefresh,
                            const std::function<void()>& ReReadCatalog = {});
  /// Fills the table Manager holds open: empties it and runs its loader in
  /// one batch update, with the System user current. On failure the batch
  /// is aborted and the table stays not loaded. In any case the manager
  /// stays open afterwards.
  void LoadInformationTable(TCVLTableManager& Manager);
  /// Every table becomes not loaded.
  void CatalogChanged();
  /// The table of that name becomes not loaded (no such table: nothing).
  void MarkNotLoaded(const std::u16string& TableName);

  bool GetCreateSchemaInformation() const noexcept { return FCreateSchemaInformation; }
  bool GetInformationSchemaCreated() const noexcept { return FInformationSchemaCreated; }
  TCVLTableManager* GetInformationTableManager() const noexcept { return FInformationTableManager; }

  // ---- The loaders (each fills the table being loaded) ----

  void LoadSchemaObjectsTable();
  void LoadSchemaDifferenceTable();
  void LoadDependenciesTable();
  void LoadTablesTable();
  void LoadTemporaryTablesTable();
  void LoadTablePrivilegesTable();
  void LoadTableColumnsTable();
  void LoadConstraintsTable();
  void LoadConstraintColumnsTable();
  void LoadIndexesTable();
  void LoadIndexColumnsTable();
  void LoadTriggersTable();
  void LoadTriggerColumnsTable();
  void LoadViewsTable();
  void LoadTemporaryViewsTable();
  void LoadViewPrivilegesTable();
  void LoadViewColumnsTable();
  void LoadViewIndexesTable();
  void LoadViewIndexColumnsTable();
  void LoadProceduresTable();
  void LoadProcedurePrivilegesTable();
  void LoadProcedureParamsTable();
  void LoadFunctionsTable();
  void LoadFunctionPrivilegesTable();
  void LoadFunctionParamsTable();
  /// One "Dependencies" row per entry of Object's dependency list that the
  /// user may see.
  void AddDependencies(TCVLConfigObject& Object);

 private:
  /// Runs the loader with that number.
  void RunLoader(int32_t Loader);
  TCVLSchema& DefaultSchema() const;
  /// The appender of the table being filled.
  TCVLTableLoad& Rows() const;
  /// Whether the session's own user may see Object (completes its dynamic
  /// creation first).
  bool Listed(TCVLPrivilegedConfigObject& Object) const;
  /// Whether body texts of Object are shown: administrator or owner.
  bool ShowsBody(TCVLPrivilegedConfigObject& Object) const;
  /// Calls Each for every base table of the Default schema listed.
  void ForEachTable(const std::function<void(TCVLBaseTable&)>& Each) const;
  void ForEachView(const std::function<void(TCVLView&)>& Each) const;
  /// The privilege rows of Object under its name.
  void AddPrivileges(TCVLPrivilegedConfigObject& Object);
  /// "Type", "Collation", "Length", "Precision", "Scale" of a value;
  /// ScaleForDecimalOnly: the scale only for Decimal.
  void SetTypeDetails(int32_t DataType, int32_t SubType, int32_t Length, int32_t Scale, int32_t Collation,
                      bool ScaleForDecimalOnly = false);
  /// The rows of one list of index definitions (OwnerName under
  /// OwnerColumn).
  void AddIndexColumns(const std::u16string& OwnerColumn, const std::u16string& OwnerName,
                       TCVLIndexes& Indexes);
  void AddRoutines(bool Functions);
  void AddRoutineParams(bool Functions);
  /// The four name and type columns of Object.
  void SetObjectNames(TCVLConfigObject& Object);

  TCVLLocalSessionManager& FSession;
  TCVLCatalog& FCatalog;
  bool FCreateSchemaInformation;
  bool FInformationSchemaCreated = false;
  TCVLTableManager* FInformationTableManager = nullptr;
  TCVLTableManager* FCheckingManager = nullptr;
  // While a table is being filled: its rows, the session's own user and
  // whether that user is an administrator.
  TCVLTableLoad* FRows = nullptr;
  TCVLUser* FUser = nullptr;
  bool FAdministrator = false;
};

}  // namespace cvl
