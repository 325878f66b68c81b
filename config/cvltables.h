// Tables and views of a catalog.
//
// TCVLVirtualTable is the common base of tables and views: it owns the
// column, index and trigger lists and holds the lock slot of the database
// lock file. TCVLBaseTable is a table that holds rows: its constraints, its
// storage settings (page, block and buffer sizes, encryption, publishing),
// the hidden row-identifier column and system primary key, the foreign-key
// bookkeeping between tables, the alter state of an ALTER TABLE, the
// structure checksum that every file of the table carries, its CREATE,
// ALTER and DROP text and its record in the catalog body. The lists gather
// the tables of a schema, its temporary tables and selections of tables;
// each names and shapes its information table.
//
// Setters never fail: sizes are rounded up to a multiple of 8 or raised to
// their minimum; Validate reports what is still out of range (error 100).
//
// Sources by topic: cvltables.cpp (virtual tables), _base.cpp
// (settings, system objects, validation), _keys.cpp (foreign-key
// bookkeeping), _record.cpp (record, checksum, copy and compare), _sql.cpp
// (SQL text and alter state), _lists.cpp (lists and selections), _info.cpp
// (information tables).
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlconstraints.h"
#include "config/cvldifference.h"
#include "config/cvlindexes.h"
#include "config/cvllockable.h"
#include "config/cvltriggers.h"

namespace cvl {

class TCVLStringsList;
class TCVLBaseTable;
class TCVLReferencedTables;
class TCVLBaseTableObjects;
class TCVLBaseTableDifference;

/// The hidden primary key (constraint and index) of a table without a
/// declared one.
inline constexpr char16_t kSystemPrimaryKeyName[] = u"__PrimaryKey";

/// Minimum buffer sizes of a table.
inline constexpr int32_t kMinRowBufferSize = 4096;
inline constexpr int32_t kMinIndexBufferSize = 8192;
inline constexpr int32_t kMinBlobBufferSize = 4096;
inline constexpr int32_t kMinPublishBufferSize = 4096;

/// What tables ask of the schema that holds them (the schema implements
/// it): its tables and views together (the name space and lock slots they
/// share), its tables, views, temporary tables and temporary views, and the
/// refresh of the tables-and-views list when either list changes.
class TCVLTableSchema {
 public:
  virtual ~TCVLTableSchema() = default;
  virtual TCVLConfigObjects& GetSchemaVirtualTables() const = 0;
  virtual TCVLConfigObjects& GetSchemaTables() const = 0;
  virtual TCVLConfigObjects& GetSchemaViews() const = 0;
  virtual TCVLConfigObjects& GetSchemaTemporaryTables() const = 0;
  /// The temporary table with the identifier (null or an error when none).
  virtual TCVLBaseTable* FindSchemaTemporaryTable(int32_t ID, bool RaiseException) const = 0;
  virtual TCVLConfigObjects& GetSchemaTemporaryViews() const = 0;
  /// The schema's functions (the views' queries call them).
  virtual TCVLConfigObjects& GetFunctionList() const = 0;
  /// Rebuilds the tables-and-views list: every table, then every view.
  virtual void RefreshVirtualTables() = 0;
};

/// A table or view.
class TCVLVirtualTable : public TCVLPrivilegedSchemaObject,
                         public TCVLIndexesOwner,
                         public TCVLTriggersOwner {
 public:
  TCVLVirtualTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLVirtualTable() override;

  /// "table or view".
  std::u16string GetTypeName() const override;
  /// The catalog's character set (the column list's).
  int32_t GetConfigCharacterSet() const override;
  /// Not for a maintenance copy (its name is no identifier).
  bool GetNameValidation() const override;
  /// Also on the columns, indexes and triggers: the parts of a temporary
  /// table are temporary (they never mark the catalog modified).
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// The table-or-view row of the database lock file for the slot.
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;
  /// The object's operation, then the columns, the indexes and the
  /// triggers (Compile and Decompile: columns and triggers).
  void Reset() override;
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Validate() override;
  /// The schema object's record, the columns, indexes and triggers, the
  /// lock slot (triggers only from a 1.03 body; a slot beyond 4096 is a
  /// damaged record).
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  void Compile() override;
  void Decompile() override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  /// The object's test, then the columns, then the triggers.
  bool DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) override;
  /// Also the dependencies of the columns, indexes and triggers (delete:
  /// of the indexes).
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DeleteDependenciesToObject(TCVLConfigObject& Object) override;
  /// Every table and view of the catalog's Default schema that depends on
  /// this object joins its dependencies.
  void SetDependencies() override;
  /// Every table and view of the Default schema learns the new name.
  void RenameDependencies(const std::u16string& NewName) override;
  /// Every table and view of the catalog's Default schema that depends on
  /// Object joins Object's dependencies.
  void AddDefaultSchemaDependencies(TCVLConfigObject& Object) const;
  TCVLColumns& GetTableColumns() const override { return *FColumns; }
  TCVLVirtualTable* GetTriggerTable() override { return this; }
  /// 0: the indexes of a view or result table are held to no page size.
  int32_t GetTableIndexPageSize() const override;

  /// Whether the view's columns can carry an index (nothing here).
  virtual void CheckIndexable();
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

  // Run-time state of the table managers and the local database; never
  // saved.
  bool GetMaintenance() const noexcept { return FMaintenance; }
  void SetMaintenance(bool Value) noexcept { FMaintenance = Value; }
  bool GetTemporaryMaintenance() const noexcept { return FTemporaryMaintenance; }
  void SetTemporaryMaintenance(bool Value) noexcept { FTemporaryMaintenance = Value; }
  bool GetMaintaining() const noexcept { return FMaintaining; }
  void SetMaintaining(bool Value) noexcept { FMaintaining = Value; }
  bool GetBatchOperation() const noexcept { return FBatchOperation; }
  void SetBatchOperation(bool Value) noexcept { FBatchOperation = Value; }
  bool GetLoadingCache() const noexcept { return FLoadingCache; }
  void SetLoadingCache(bool Value) noexcept { FLoadingCache = Value; }
  bool GetCached() const noexcept { return FCached; }
  void SetCached(bool Value) noexcept { FCached = Value; }

 protected:
  /// The schema that holds the table as its lists (null when detached).
  TCVLTableSchema* GetTableSchema() const;
  /// The Default schema of the table's catalog (null when not found).
  TCVLTableSchema* GetDefaultTableSchema() const;

 private:
  std::unique_ptr<TCVLColumns> FColumns;
  std::unique_ptr<TCVLIndexes> FIndexes;
  std::unique_ptr<TCVLTriggers> FTriggers;
  int32_t FLockSlot = 0;
  bool FMaintenance = false;
  bool FTemporaryMaintenance = false;
  bool FMaintaining = false;
  bool FBatchOperation = false;
  bool FLoadingCache = false;
  bool FCached = false;
};

/// A table that holds rows.
class TCVLBaseTable : public TCVLVirtualTable, public TCVLConstraintTable {
 public:
  /// The defaults of the catalog's character set.
  TCVLBaseTable(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLBaseTable() override;

  // ---- Errors (error 100) ----

  /// "No candidate keys exist in the %s table for the foreign key columns
  /// [%s]".
  [[noreturn]] virtual void TargetConstraintError(const TCVLTargetTableColumns& TargetColumns) const;
  /// "The compression %s is invalid".
  [[noreturn]] virtual void InvalidPublishCompressionError() const;

  // ---- Overrides ----

  /// "temporary table" for a temporary table that is no maintenance copy,
  /// else "table".
  std::u16string GetTypeName() const override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  /// Also clears the maintenance and alter state (see the source).
  void ResetReferences() override;
  void Reset() override;
  /// Also every saved field but the checksum.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// Also checksum, encryption, row, page and block sizes, constraints and
  /// the row, index and BLOB buffer sizes.
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  /// The full record, or with CRCOnly the reduced form the checksum is
  /// taken over.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// Reads the record of the catalog's version.
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  bool DependencyExists(const TCVLConfigObject* SourceObject, bool OrderedOnly) override;
  /// While the table is maintained, the parts of its temporary copy.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  void DynamicallyCreate() override;
  /// Privileges Select to Drop.
  void GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  /// Select, and on a table that is no system object Insert, Update and
  /// Delete.
  void GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetPostCreateSQL() override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetPreDropSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  TCVLColumns& GetTableColumns() const override { return GetColumns(); }
  TCVLConfigObject& GetTableObject() override { return *this; }
  TCVLVirtualTable* GetConstraintVirtualTable() override { return this; }
  TCVLIndexes& GetTableIndexes() const override { return GetIndexes(); }
  TCVLConstraints& GetTableConstraints() const override { return *FConstraints; }
  /// The base table of the identifier in the table's own list; while that
  /// table is maintained, its temporary copy.
  TCVLConstraintTable* FindSchemaTable(int32_t ID, bool RaiseException) override;
  int32_t GetTableIndexPageSize() const override { return FIndexPageSize; }
  bool GetMaintenanceCopy() const override { return GetMaintenance(); }
  void AddSchemaDependencies(TCVLConfigObject& Object) override { AddDefaultSchemaDependencies(Object); }

  // ---- System objects ----

  /// The hidden primary-key constraint "__PrimaryKey" on the column at
  /// position 0 and, unless Altering, its hidden enforcing index.
  void CreateSystemConstraint(bool Altering);
  /// Removes the hidden "__PrimaryKey" constraint and, unless Altering, its
  /// index; whether one was removed.
  bool RemoveSystemConstraint(bool Altering);
  /// A table without a primary-key constraint gets the system one.
  void CheckForPrimaryKeyConstraint();

  // ---- Foreign-key bookkeeping ----

  void SetupConstraintTables();
  void ResetConstraintTables();
  /// The tables linked by foreign keys in either direction, by lock slot.
  TCVLReferencedTables& GetConstraintTables();
  bool GetHasConstraintTables() const;
  void CheckTargetConstraints();
  void CheckSourceConstraints(TCVLBaseTable& Table);
  void RemoveSourceConstraints();
  bool DependsUponTable(TCVLBaseTable* TableToCheck);
  /// The primary key or unique constraint on the columns; error 100 when
  /// none.
  TCVLConstraint* GetConstraintForColumns(const TCVLTargetTableColumns& TargetColumns);
  bool GetIsTargetOfForeignKey() const noexcept { return FIsTargetOfForeignKey; }

  // ---- Sizes and ALTER ----

  /// Raises the index page size to the index's required page size rounded
  /// up to a multiple of the default page size.
  void CheckPageSize(const TCVLIndex& Index);
  /// The key indexes' columns on Column take its collation.
  void UpdateConstraintCollations(const TCVLColumn& Column);
  /// What an ALTER of OldTable into this definition must rebuild.
  TCVLAlterStates GetAlterState(TCVLBaseTable& OldTable);
  /// Appends, after CR LF each, the clauses of what NewTable changes.
  void GetExtensionsAlterSQL(TCVLBaseTable& NewTable, std::u16string& SQL);
  /// Refreshes the dependencies and decompiles every dependent view.
  void DecompileDependentViews();
  TCVLBaseTableObjects& GetTableObjects();
  TCVLBaseTableDifference& GetTableDifference();

  // ---- Checksum ----

  uint32_t GetCheckSum() const noexcept { return FCheckSum; }
  /// Stores a known checksum and marks the table modified.
  void AssignCheckSum(uint32_t NewCheckSum);
  /// Stores the checksum of the current definition and marks modified.
  void SetCheckSum();
  /// The checksum of the current definition (the CRC of the reduced form
  /// in the catalog's character set).
  uint32_t CalculateCheckSum();

  // ---- Settings ----

  TCVLConstraints& GetConstraints() const noexcept { return *FConstraints; }
  bool GetEncrypted() const noexcept { return FEncrypted; }
  void SetEncrypted(bool Value);
  int32_t GetRowsetRowSize() const noexcept { return FRowsetRowSize; }
  void SetRowsetRowSize(int32_t Value);
  int32_t GetIndexPageSize() const noexcept { return FIndexPageSize; }
  void SetIndexPageSize(int32_t Value);
  int32_t GetBlobBlockSize() const noexcept { return FBlobBlockSize; }
  void SetBlobBlockSize(int32_t Value);
  int32_t GetPublishBlockSize() const noexcept { return FPublishBlockSize; }
  void SetPublishBlockSize(int32_t Value);
  int32_t GetMaxRowBufferSize() const noexcept { return FMaxRowBufferSize; }
  void SetMaxRowBufferSize(int32_t Value);
  int32_t GetMaxIndexBufferSize() const noexcept { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(int32_t Value);
  int32_t GetMaxBlobBufferSize() const noexcept { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(int32_t Value);
  int32_t GetMaxPublishBufferSize() const noexcept { return FMaxPublishBufferSize; }
  void SetMaxPublishBufferSize(int32_t Value);
  int32_t GetPublishCompression() const noexcept { return FPublishCompression; }
  void SetPublishCompression(int32_t Value);
  bool GetIsPublished() const noexcept { return FPublished; }
  /// Publishing stamps the time and a new GUID publish ID; unpublishing
  /// clears both.
  void SetPublished(bool Value);
  int64_t GetPublishedOn() const noexcept { return FPublishedOn; }
  const std::u16string& GetPublishID() const noexcept { return FPublishID; }
  /// A published table gets a new publish ID.
  void ResetPublishID();
  int32_t GetPublishType() const noexcept { return FPublishType; }
  void SetPublishType(int32_t Value);
  bool GetDefaultsEnabled() const noexcept { return FDefaultsEnabled; }
  void SetDefaultsEnabled(bool Value) noexcept { FDefaultsEnabled = Value; }
  bool GetGeneratedEnabled() const noexcept { return FGeneratedEnabled; }
  void SetGeneratedEnabled(bool Value) noexcept { FGeneratedEnabled = Value; }
  TCVLAlterStates GetAlterStates() const noexcept { return FAlterState; }
  void SetAlterStates(TCVLAlterStates Value) noexcept { FAlterState = Value; }

  // ---- Run-time state kept for the table managers and local database ----

  /// The list class whose BuildTable gives a dynamically created table its
  /// structure.
  using TTableLoadClass = void (*)(TCVLBaseTable& TableToUse);
  TTableLoadClass GetTableLoadClass() const noexcept { return FTableLoadClass; }
  void SetTableLoadClass(TTableLoadClass Value) noexcept { FTableLoadClass = Value; }
  int32_t GetTableLoadMethod() const noexcept { return FTableLoadMethod; }
  void SetTableLoadMethod(int32_t Value) noexcept { FTableLoadMethod = Value; }
  bool GetTableLoaded() const noexcept { return FTableLoaded; }
  void SetTableLoaded(bool Value) noexcept { FTableLoaded = Value; }
  bool GetAlwaysLoadTable() const noexcept { return FAlwaysLoadTable; }
  void SetAlwaysLoadTable(bool Value) noexcept { FAlwaysLoadTable = Value; }
  bool GetNonCatalogTableLoad() const noexcept { return FNonCatalogTableLoad; }
  void SetNonCatalogTableLoad(bool Value) noexcept { FNonCatalogTableLoad = Value; }
  const std::u16string& GetTableLoadUserName() const noexcept { return FTableLoadUserName; }
  void SetTableLoadUserName(const std::u16string& Value) { FTableLoadUserName = Value; }
  int64_t GetBatchOffset() const noexcept { return FBatchOffset; }
  void SetBatchOffset(int64_t Value) noexcept { FBatchOffset = Value; }
  int64_t GetBatchSize() const noexcept { return FBatchSize; }
  void SetBatchSize(int64_t Value) noexcept { FBatchSize = Value; }
  int64_t GetBatchPos() const noexcept { return FBatchPos; }
  void SetBatchPos(int64_t Value) noexcept { FBatchPos = Value; }
  int64_t GetBatchTimeStamp() const noexcept { return FBatchTimeStamp; }
  void SetBatchTimeStamp(int64_t Value) noexcept { FBatchTimeStamp = Value; }
  bool GetDelayedConstraintCheck() const noexcept { return FDelayedConstraintCheck; }
  void SetDelayedConstraintCheck(bool Value) noexcept { FDelayedConstraintCheck = Value; }
  bool GetAlteringConstraint() const noexcept { return FAlteringConstraint; }
  void SetAlteringConstraint(bool Value) noexcept { FAlteringConstraint = Value; }
  bool GetAlterBackupFiles() const noexcept { return FAlterBackupFiles; }
  void SetAlterBackupFiles(bool Value) noexcept { FAlterBackupFiles = Value; }
  bool GetLoadingUpdates() const noexcept { return FLoadingUpdates; }
  void SetLoadingUpdates(bool Value) noexcept { FLoadingUpdates = Value; }
  TCVLStringsList& GetUpdatePublishIDs() const noexcept { return *FUpdatePublishIDs; }
  bool GetResultSet() const noexcept { return FResultSet; }
  void SetResultSet(bool Value) noexcept { FResultSet = Value; }
  bool GetSuppressCreateWarning() const noexcept { return FSuppressCreateWarning; }
  void SetSuppressCreateWarning(bool Value) noexcept { FSuppressCreateWarning = Value; }

 private:
  /// Value rounded up to a multiple of 8 (held within the 32-bit range).
  static int32_t RoundedSize(int32_t Value);
  /// Stores Value in Field and marks modified when it differs.
  void SetSetting(int32_t& Field, int32_t Value);
  /// The temporary copy (same identifier) of a table being maintained.
  TCVLBaseTable* MaintenanceCopy(TCVLBaseTable& Table, bool RaiseException) const;
  /// The parts whose dependency operations run: the temporary copy's while
  /// the table is maintained.
  TCVLBaseTable& DependencyTable();
  void SaveReducedIndexes(TCVLMemoryStream& Stream);
  void LoadSettings(TCVLMemoryStream& Stream, Currency Version);
  void ValidateSizes() const;
  std::u16string SizeClauses() const;
  void BuildAlterTableSQL(TCVLBaseTable& NewTable, const std::u16string& Terminator);

  uint32_t FCheckSum = 0;
  bool FEncrypted = false;
  int32_t FRowsetRowSize = 0;
  int32_t FIndexPageSize = 0;
  int32_t FBlobBlockSize = 0;
  int32_t FPublishBlockSize = 0;
  std::unique_ptr<TCVLConstraints> FConstraints;
  bool FConstraintTablesSet = false;
  bool FProcessingConstraintTables = false;
  std::unique_ptr<TCVLReferencedTables> FConstraintTables;
  bool FIsTargetOfForeignKey = false;
  int32_t FMaxRowBufferSize = 32768;
  int32_t FMaxIndexBufferSize = 65536;
  int32_t FMaxBlobBufferSize = 32768;
  int32_t FMaxPublishBufferSize = 32768;
  int32_t FPublishCompression = 0;
  bool FPublished = false;
  int64_t FPublishedOn = 0;
  std::u16string FPublishID;
  int32_t FPublishType = 0;
  bool FDefaultsEnabled = true;
  bool FGeneratedEnabled = true;
  int32_t FTableLoadMethod = 0;
  TTableLoadClass FTableLoadClass = nullptr;
  bool FTableLoaded = false;
  bool FAlwaysLoadTable = false;
  bool FNonCatalogTableLoad = false;
  std::u16string FTableLoadUserName;
  int64_t FBatchOffset = 0;
  int64_t FBatchSize = 0;
  int64_t FBatchPos = 0;
  int64_t FBatchTimeStamp = 0;
  bool FDelayedConstraintCheck = false;
  bool FAlteringConstraint = false;
  TCVLAlterStates FAlterState;
  bool FAlterBackupFiles = false;
  bool FLoadingUpdates = false;
  std::unique_ptr<TCVLStringsList> FUpdatePublishIDs;
  bool FResultSet = false;
  bool FSuppressCreateWarning = false;
  std::unique_ptr<TCVLBaseTableObjects> FTableObjects;
  std::unique_ptr<TCVLBaseTableDifference> FTableDifference;
  std::u16string FAlterSQL;
};

/// The tables and views of a schema together, as the schema rebuilds them
/// (owns nothing, never marks the catalog modified).
class TCVLVirtualTables : public TCVLPrivilegedObjectsOf<TCVLVirtualTable, TCVLPrivilegedCatalogObjects> {
 public:
  TCVLVirtualTables(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  /// "table or view".
  std::u16string GetTypeName() const override;
  void SetModified(bool Value) override;
  /// 4096: each holds a lock slot.
  int32_t MaximumObjectsAllowed() const override;
  TCVLVirtualTable* GetVirtualTable(int32_t Index) const;
  void SortByLockSlot();
};

/// Error 405 from List for a table or view that holds no lock slot (none
/// was free) and is not temporary.
void CheckVirtualTableLockSlot(const TCVLConfigObjects& List, const TCVLConfigObject* Object);

/// Error 405 from the schema's tables-and-views list when the schema that
/// holds List (an owning table or view list) has no room for one more: the
/// object is refused before List takes it, so it stays its caller's.
void CheckVirtualTableRoom(const TCVLConfigObjects& List);

/// Builds an information table's structure into TableToUse (which has
/// "__RowID" and the system key): the minimum BLOB block size of the
/// catalog's character set, buffers of 4096, 8192 and 4096 bytes, the
/// columns in order and an ordinary index per indexed column.
void BuildInformationTable(const TCVLInformationTableStructure& Structure, TCVLBaseTable& TableToUse);

/// A list that names and builds an information table from the structure
/// TSelf::GetTableStructure describes.
template <class TSelf, class TBase>
class TCVLInformationList : public TBase {
 public:
  using TBase::TBase;
  std::u16string GetTableName() const override {
    return std::u16string(TSelf::GetTableStructure().TableName);
  }
  void BuildTable(TCVLCatalog* /*CatalogToUse*/, TCVLBaseTable* TableToUse) override {
    if (TableToUse != nullptr) BuildTableStructure(*TableToUse);
  }
  static void BuildTableStructure(TCVLBaseTable& TableToUse) {
    BuildInformationTable(TSelf::GetTableStructure(), TableToUse);
  }
};

/// The tables of a schema, or a selection of tables (not owning).
class TCVLBaseTables
    : public TCVLInformationList<TCVLBaseTables,
                                 TCVLPrivilegedObjectsOf<TCVLBaseTable, TCVLPrivilegedCatalogObjects>> {
 public:
  TCVLBaseTables(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog, bool OwnsObjects = true);
  /// "table".
  std::u16string GetTypeName() const override;
  /// An owning list refuses a table without a lock slot (error 405).
  void Add(TCVLConfigObject* NewObject) override;
  void Insert(int32_t InsertPos, TCVLConfigObject* NewObject) override;
  /// The schema rebuilds its tables-and-views list.
  void ObjectsChanged() override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  /// The list's own check, then the schema's temporary tables, views and
  /// temporary views.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  /// The same lists as the duplicate check: a table is not renamed to the
  /// name of a view.
  void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const override;
  /// The structure of the "Tables" information table.
  static const TCVLInformationTableStructure& GetTableStructure();

  TCVLBaseTable* GetTable(int32_t Index) const;
  /// Every published table gets a new publish ID.
  void ResetPublishIDs();

 private:
  mutable bool FCheckingDuplicates = false;
};

/// A schema's temporary tables: never saved, never marking the catalog
/// modified.
class TCVLTemporaryTables
    : public TCVLInformationList<TCVLTemporaryTables,
                                 TCVLPrivilegedObjectsOf<TCVLBaseTable, TCVLPrivilegedCatalogObjects>> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// "temporary table".
  std::u16string GetTypeName() const override;
  void SetModified(bool Value) override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  /// Nothing for a maintenance copy; otherwise the list's own check, then
  /// the schema's tables, views and temporary views.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  /// The "TemporaryTables" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
  TCVLBaseTable* GetTable(int32_t Index) const;

 private:
  mutable bool FCheckingDuplicates = false;
};

/// A selection of base tables (a table's constraint tables, a schema's
/// batch and transaction tables).
class TCVLReferencedTables : public TCVLBaseTables {
 public:
  TCVLReferencedTables(TCVLConfigRoot* OwnerConfig, TCVLCatalogRoot* OwnerCatalog);
  /// "referenced table".
  std::u16string GetTypeName() const override;
  void SetModified(bool Value) override;
  void ObjectsChanged() override;
  void SortByLockSlot();
  void SortByID();
  /// Ascending batch time stamp; on equal stamps a table after the tables
  /// it depends on.
  void SortByTimeStamp();
  /// From the last member down to the second, drops a member whose
  /// identifier equals its predecessor's (run on a sorted selection).
  void RemoveDuplicates();
};

/// A selection of tables and views (a view's source tables).
class TCVLReferencedVirtualTables : public TCVLConfigObjectsOf<TCVLVirtualTable, TCVLSelectedConfigObjects> {
 public:
  using TCVLConfigObjectsOf::TCVLConfigObjectsOf;
  TCVLVirtualTable* GetVirtualTable(int32_t Index) const;
};

/// The parts of one table for ALTER TABLE: columns, constraints, indexes
/// and triggers that are not hidden.
class TCVLBaseTableObjects : public TCVLSelectedConfigObjects {
 public:
  TCVLBaseTableObjects(TCVLConfigRoot* OwnerConfig, TCVLBaseTable* OwnerTable);
  void SelectObjects() override;
  /// A new empty member of the owning table's list of Object's kind; null
  /// for another kind.
  TCVLConfigObject* CopyObject(TCVLConfigObject& Object) override;
  TCVLBaseTable* GetTable() const noexcept { return FTable; }

 private:
  TCVLBaseTable* FTable;
};

/// The changes between the parts of two definitions of a table.
class TCVLBaseTableDifference : public TCVLConfigObjectsDifference {
 public:
  using TCVLConfigObjectsDifference::TCVLConfigObjectsDifference;
};

/// The privileges granted on tables (names their information table).
class TCVLTablePrivileges : public TCVLInformationList<TCVLTablePrivileges, TCVLPrivileges> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// The "TablePrivileges" information table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
