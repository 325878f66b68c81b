// The catalog of one database: the root of its schemas, tables, views and
// routines, and the body of the catalog file.
//
// A catalog owns the schemas "Information" (a system schema, never written)
// and "Default", hands out the identifiers of every object in it (its own is
// 1; LastID wraps from 2,147,483,647 to 1), keeps the one modified flag of
// all of them, answers its lock spaces in the database lock file and hands
// out the lock slots of new tables, views and routines (the lowest free of
// 1 to 4096; 0 when none is free, and a list refuses a member without a
// slot). It binds the names of catalog-bound expressions (cvlcatalogroot.h)
// and classifies queries for the query manager.
//
// The body: the version as a currency (2.05 is 20500), LastID, then the
// schemas that are not system objects in the list framing of the object
// lists; see docs/formats/catalog-body.md. A body above 2.05 is refused
// before anything else is read; every count and length is checked.
//
// Thread-safety: none; each session has its own catalog per open database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/cvlcatalogroot.h"
#include "config/cvllockable.h"
#include "config/cvlschema.h"

namespace cvl {

/// Called with the temporary view of a derived table just made, or being
/// unbound (the handler disposes of it).
using TCVLAddTemporaryViewEvent = std::function<void(TCVLView& View)>;
using TCVLRemoveTemporaryViewEvent = std::function<void(TCVLView& View)>;

/// The catalog version this engine writes.
inline constexpr Currency kCatalogVersion = Currency::FromRaw(20500);

/// The root of one database's catalog.
class TCVLCatalog : public TCVLLockableConfigObject, public TCVLCatalogRoot {
 public:
  /// A new catalog: identifier 1, LastID 2, the schemas Information and
  /// Default, not modified.
  explicit TCVLCatalog(TCVLConfigRoot* OwnerConfig);
  ~TCVLCatalog() override;

  // ---- The root of the catalog's objects ----

  int32_t GetCharacterSet() const override;
  Currency GetVersion() const override { return FVersion; }
  bool GetModified() const override { return FModified; }
  void SetModified(bool Value) override { FModified = Value; }
  /// LastID incremented (2,147,483,647 wraps to 1); marks the catalog
  /// modified.
  int32_t GetNextID() override;
  void ObjectRemoved(TCVLConfigObject& Object) override;
  TCVLUsers* GetUsers() override;
  TCVLRoles* GetRoles() override;
  TCVLUser* GetSystemUser() override;
  TCVLRole* GetAdminRole() override;
  TCVLRole* GetPublicRole() override;
  void RefreshAuthorizations() override;
  std::vector<TCVLConfigObjects*> GetAuthorizationDependentLists() override;
  uint64_t GetAuthorizationGeneration() const override;
  void AuthorizationsChanged() override;
  TCVLExprParser* GetParser() override;
  TCVLExprValidater* GetValidater() override;
  TCVLExprBuilder* GetBuilder() override;
  TCVLCollations* GetCollations() override;
  TCVLConfigObject* FindDatabase(const std::u16string& Name) override;
  TCVLCatalogRoot* GetDatabaseCatalog(TCVLConfigObject& Database) override;
  TCVLConfigRoot* GetConfigRoot() const override { return GetConfig(); }
  /// The database definition: the catalog's parent.
  TCVLConfigObject* GetDatabase() const override { return GetParent(); }

  // ---- The configuration object ----

  Currency GetConfigVersion() const override { return FVersion; }
  /// Also on the Default schema.
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  int32_t GetMemorySize() override;
  int32_t GetMemoryCount() override;
  /// The object's reset, then the Default schema's.
  void Reset() override;
  /// The lockable copy; from a catalog also Version, LastID and the schemas.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  /// The body; clears Modified.
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  /// Reads a body: error 100 for a version above 2.05 before anything else
  /// is read, and for a body cut short or inconsistent; clears Modified.
  void Load(TCVLMemoryStream& Stream) override;
  void Validate() override;
  int32_t GetLockSpaceOffset(TCVLLockType LockType) const override;
  int32_t GetLockSpaceRange(TCVLLockType LockType) const override;
  int32_t GetLockIndex(TCVLLockType LockType) const override;

  // ---- Identifiers, versions, lock slots ----

  /// A different version is stored and marks the catalog modified.
  void SetVersion(Currency Value);
  int32_t GetLastID() const noexcept { return FLastID; }
  /// The lowest slot of 1 to 4096 that no table or view (routine) of the
  /// Default schema holds; 0 when all are taken.
  int32_t GetNewVirtualTableLockSlot() const;
  int32_t GetNewRoutineLockSlot() const;

  // ---- Schemas and tables ----

  TCVLSchemas& GetSchemas() const noexcept { return *FSchemas; }
  TCVLSchema& GetInformationSchema() const noexcept { return *FInformationSchema; }
  TCVLSchema& GetDefaultSchema() const noexcept { return *FDefaultSchema; }
  TCVLSchema* GetTokenSchema(const TCVLExprToken* Token, bool RaiseException) override;
  TCVLSchemaLists* GetDefaultSchemaLists() override { return FDefaultSchema; }
  TCVLVirtualTable* FindVirtualTable(TCVLSchema* Schema, const std::u16string& TableName,
                                     TCVLUser* EffectiveUser, bool RaiseException,
                                     bool IncludeTemporary) override;
  /// As FindVirtualTable over temporary tables and then base tables.
  TCVLBaseTable* FindTable(TCVLSchema* Schema, const std::u16string& TableName, TCVLUser* EffectiveUser,
                           bool RaiseException, bool IncludeTemporary);

  // ---- Name binding ----

  /// The table or view a column token refers to (raising when missing).
  TCVLVirtualTable* GetVirtualTableForColumn(const TCVLExprToken* Token, TCVLUser* EffectiveUser,
                                             bool IncludeTemporary, const std::u16string& DefaultTableName,
                                             const std::u16string& DefaultSchemaName,
                                             TCVLVirtualTable* DefaultTable);
  bool ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken, TCVLUser* EffectiveUser) override;
  void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType, TCVLUser* EffectiveUser,
                     TCVLVirtualTable* DefaultTable, const std::u16string& DefaultSchemaName,
                     const std::u16string& DefaultTableName) override;
  void UnbindReference(TCVLExprToken* Token, TCVLUser* EffectiveUser) override;
  bool TextIndexExists(TCVLExprToken* Token, TCVLUser* EffectiveUser, TCVLVirtualTable* DefaultTable,
                       const std::u16string& DefaultSchemaName,
                       const std::u16string& DefaultTableName) override;
  TCVLTokenTreePtr GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index) override;
  TCVLTokenTreePtr GetProcedureParamToken(const std::u16string& ProcedureName, int32_t Index) override;
  void ExpandSelectColumnsForTable(TCVLVirtualTable* Table, TCVLExprToken* TableToken,
                                   TCVLExprToken* StarToken, int32_t& Position) override;
  void ExpandInsertColumnsForTable(TCVLVirtualTable* Table, TCVLExprToken* TableToken,
                                   TCVLExprToken* InsertColumnsToken) override;
  void DoAddTemporaryView(TCVLView& View);
  void DoRemoveTemporaryView(TCVLView& View);

  // ---- Query classification (each reads the query token only) ----

  bool ReturnsNoTableResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsParamsResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsGroupedResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsOrderedResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsDistinctResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsMergedResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsMergedInputResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsSingleRowResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsRangedResult(const TCVLExprToken* QueryToken) const;
  bool ReturnsFunctionResult(const TCVLExprToken* QueryToken);
  /// Whether a cursor on the source table can answer the query; LiveIndex
  /// becomes the index it reads by (-1 when none).
  bool ReturnsLiveResult(const TCVLExprToken* QueryToken, int32_t& LiveIndex) override;
  /// The table the first FROM table names (in its database's catalog);
  /// with FollowViews, an updateable view is answered by the live source
  /// of its own query. Null without a FROM list.
  TCVLVirtualTable* GetLiveSourceTable(const TCVLExprToken* QueryToken, bool FollowViews);
  /// Whether every item of ItemList names, in order, the columns of Index
  /// with their collations and directions.
  bool IndexColumnsMatch(const TCVLExprToken* QueryToken, const TCVLColumns& TableColumns,
                         const TCVLIndex& Index, const TCVLExprToken* ItemList) const;

  // ---- Result structures (cvlcatalog_results.cpp) ----

  /// System columns, a column per select column (with its origin when
  /// IncludeColumnOrigins), the hidden "__GroupBy", "__OrderBy" and
  /// "__Distinct" indexes; for a base table with IncludePrimaryKey the
  /// primary key made sure of; then validated.
  void BuildResultTable(const TCVLExprToken* QueryToken, TCVLVirtualTable& TableToUse, bool IncludePrimaryKey,
                        bool IncludeColumnOrigins) override;
  /// System columns and a column per select column that is no hidden
  /// source column, each naming its origin; no indexes; validated.
  void BuildLiveResultTable(const TCVLExprToken* QueryToken, TCVLVirtualTable& TableToUse) override;
  /// OriginKey and OriginUnique of a result column from the constraints of
  /// the base table its origin leads to (also of a live cursor's column).
  void SetOriginConstraintInfo(TCVLColumn& Column);
  /// The structure of the published-updates table.
  void BuildUpdatesTable(TCVLBaseTable& TableToUse);
  /// Adds to IndexToUse a column per visible item of TokensToUse (at most
  /// MaxColumns items), on the result column the item stands for.
  void BuildResultIndex(const TCVLColumns& ColumnsToUse, TCVLIndex& IndexToUse,
                        const TCVLExprToken* TokensToUse, int32_t MaxColumns);
  /// The order of a query without ORDER BY: the select columns that name
  /// the source's primary-key columns, else the row identifier.
  void BuildDefaultResultIndex(const TCVLExprToken* QueryToken, const TCVLColumns& ColumnsToUse,
                               TCVLIndex& IndexToUse, const TCVLExprToken* TokensToUse);
  void AssignViewOriginPositions(TCVLView& View, int32_t& Position) override;

  // ---- Events ----

  const TCVLAddTemporaryViewEvent& GetOnAddTemporaryView() const noexcept { return FOnAddTemporaryView; }
  void SetOnAddTemporaryView(TCVLAddTemporaryViewEvent Value) { FOnAddTemporaryView = std::move(Value); }
  const TCVLRemoveTemporaryViewEvent& GetOnRemoveTemporaryView() const noexcept {
    return FOnRemoveTemporaryView;
  }
  void SetOnRemoveTemporaryView(TCVLRemoveTemporaryViewEvent Value) {
    FOnRemoveTemporaryView = std::move(Value);
  }

 private:
  void CreateInformationSchema();
  void CreateDefaultSchema();
  /// After a load: the Default schema is found again (made again when a
  /// damaged body dropped it; false then).
  bool RefindDefaultSchema();
  /// The schema named Name (no privilege test).
  TCVLSchema* FindSchema(const std::u16string& Name, bool RaiseException);
  void BindColumn(TCVLExprToken* Token, TCVLUser* EffectiveUser, TCVLVirtualTable* DefaultTable,
                  const std::u16string& DefaultSchemaName, const std::u16string& DefaultTableName);
  void BindRowColumn(TCVLExprToken* Token, TCVLUser* EffectiveUser, TCVLVirtualTable* DefaultTable,
                     const std::u16string& DefaultSchemaName, const std::u16string& DefaultTableName);
  void BindCollation(TCVLExprToken* Token);
  void BindDerivedTable(TCVLExprToken* Token, TCVLUser* EffectiveUser);
  /// The catalog of the database a table token names (this one when none).
  TCVLCatalog* CatalogForTableToken(const TCVLExprToken* TableToken);
  /// Builds the hidden index Name into TableToUse through Fill; an index
  /// left without columns is dropped when DropEmpty.
  template <typename F>
  void AddResultIndex(TCVLVirtualTable& TableToUse, const std::u16string& Name, bool DropEmpty, F&& Fill);
  /// The origin of a result column that reads Reference of the FROM table
  /// Table: that table's column, or through a derived table the origin of
  /// its column (empty for one of its expressions).
  std::u16string ReferenceOrigin(const TCVLExprToken& Table, const TCVLExprToken& Reference);

  int32_t FLastID = 2;
  Currency FVersion = kCatalogVersion;
  bool FModified = false;
  std::unique_ptr<TCVLSchemas> FSchemas;
  TCVLSchema* FInformationSchema = nullptr;
  TCVLSchema* FDefaultSchema = nullptr;
  TCVLAddTemporaryViewEvent FOnAddTemporaryView;
  TCVLRemoveTemporaryViewEvent FOnRemoveTemporaryView;
};

}  // namespace cvl
