// Views of a catalog: named, stored queries of a schema, and the derived
// tables of queries (temporary views).
//
// A view's columns and indexes are derived from its query, never declared:
// each successful compilation of the definition compares the stored
// structure with the query's select columns and, only when they differ,
// rebuilds it through the catalog's result-table builders, putting the
// catalog's modified mark back as it was (a recompilation alone never marks
// the catalog modified). A view is updateable exactly when its query can
// be answered by a cursor on its single source table (a live result); no
// index may be created on an updateable view (error 902). The indexes of a
// view that is not updateable are copied onto the result table its query
// is evaluated into.
//
// The record: the virtual table's record, the definition's text, then
// WithCheck and Updateable (one byte each); see docs/formats/views.md.
//
// Sources by topic: cvlviews.cpp (the view, its definition, compiling and
// dependencies), _sql.cpp (SQL text and record), _lists.cpp (lists and
// information tables).
//
// Thread-safety: none (the objects belong to one session's catalog).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/cvlcatalogexpr.h"
#include "config/cvltables.h"

namespace cvl {

class TCVLView;

/// A view's query; its type name is "<view name> view". A derived table's
/// tree belongs to the outer query that holds it.
class TCVLViewDefinition : public TCVLCatalogQuery {
 public:
  explicit TCVLViewDefinition(TCVLView* View);
  ~TCVLViewDefinition() override;
  std::u16string GetTypeName() const override;
  bool GetOwnsTokens() const override;
  void TableFound(TCVLExprToken* Token) override;
  void FunctionFound(TCVLExprToken* Token) override;
  /// Derives the view's columns and updateable flag.
  void ExpressionCompiled() override;
  void ExpressionDecompiled() override;

 private:
  TCVLView* FView;
};

/// A view, or a derived table when temporary.
class TCVLView : public TCVLVirtualTable {
 public:
  TCVLView(TCVLConfigRoot* OwnerConfig, TCVLUser* OwnerUser, TCVLCatalogRoot* OwnerCatalog);
  ~TCVLView() override;

  /// Error 902: "An error occurred with the view %s (You cannot create an
  /// index on an updateable view)".
  [[noreturn]] virtual void IndexableError() const;

  /// "derived table" when temporary, else "view".
  std::u16string GetTypeName() const override;
  /// The virtual table's copy, then the definition, WithCheck and
  /// Updateable.
  void Assign(TCVLConfigObject& FromObject, bool CopyReferences) override;
  /// Also equal WithCheck, Updateable and definitions (text, ignoring case).
  bool Compare(TCVLConfigObject& ObjectToCompare, bool CompareID) override;
  void Save(TCVLMemoryStream& Stream, bool CRCOnly) override;
  void Load(TCVLMemoryStream& Stream) override;
  /// Compiles the definition and releases its catalog reads; a derived
  /// table (compiled with its outer query) only derives its structure.
  void Compile() override;
  /// Drops the definition's tree unless temporary.
  void Decompile() override;
  int32_t GetMemorySize() override;
  /// The virtual table's operation, then (compiled) the tables, views and
  /// functions the query reads.
  void AddDependenciesToObject(TCVLConfigObject& Object) override;
  void ResetDependenciesToObject(TCVLConfigObject& Object, int32_t NewID) override;
  /// Renames the table or function references in the definition when
  /// Object is read by the query; marks the view modified.
  void RenameDependenciesToObject(TCVLConfigObject& Object, const std::u16string& NewName) override;
  /// Select, Insert, Update, Delete, Create, Alter and Drop.
  void GrantAllPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  /// Select, Insert, Update and Delete.
  void GrantRestrictedPrivileges(TCVLUser* EffectiveUser, TCVLAuthorization* GrantTo) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly,
                              bool Restricted) override;
  std::u16string GetAlterSQL() override { return FAlterSQL; }
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  void BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                     char16_t StatementTerminator) override;
  /// Error 902 for an updateable view.
  void CheckIndexable() override;
  bool GetUpdateable() const override { return FUpdateable; }
  /// The column Name (compiled first), followed through the origins of
  /// updateable views to the column that holds its values; the view's own
  /// column when it has no origin; null when the view has no such column.
  TCVLColumn* GetBaseColumn(const std::u16string& Name) override;

  /// "VIEW <name> AS", CR LF and the definition; with IncludeExtensions
  /// the WITH CHECK OPTION, DESCRIPTION, VERSION and ATTRIBUTES lines.
  std::u16string GetSQL(bool IncludeExtensions);
  /// Appends, after CR LF each, the clauses of what NewView changes.
  void GetExtensionsAlterSQL(TCVLView& NewView, std::u16string& SQL);
  /// Copies the view's visible indexes onto ResultTable (its columns by
  /// name); a failing index is freed and the error passed on.
  void CreateResultTableIndexes(TCVLBaseTable& ResultTable);

  /// The references found while the definition compiled, sorted by
  /// identifier without duplicates / emptied.
  void SetupExpressionReferences();
  void ClearExpressionReferences();
  void TableFound(TCVLExprToken* Token);
  void FunctionFound(TCVLExprToken* Token);
  /// The column derivation after the definition compiled.
  void DefinitionCompiled();

  TCVLViewDefinition& GetDefinition() const noexcept { return *FDefinition; }
  /// Store and mark modified when the value changes.
  void SetUpdateable(bool Value);
  bool GetWithCheck() const noexcept { return FWithCheck; }
  void SetWithCheck(bool Value);
  TCVLReferencedVirtualTables& GetReferencedTables() const noexcept { return *FReferencedTables; }
  TCVLSelectedConfigObjects& GetReferencedFunctions() const noexcept { return *FReferencedFunctions; }

 private:
  /// The selection that holds objects of Object's kind (tables and views,
  /// or functions); null for any other kind.
  TCVLSelectedConfigObjects* ReferencesOfKind(const TCVLConfigObject& Object) const;
  /// Whether the stored columns or updateable flag no longer match Query.
  bool StructureOutOfDate(const TCVLExprToken& Query, bool Live) const;

  std::unique_ptr<TCVLViewDefinition> FDefinition;
  bool FWithCheck = false;
  bool FUpdateable = false;
  std::unique_ptr<TCVLReferencedVirtualTables> FReferencedTables;
  std::unique_ptr<TCVLSelectedConfigObjects> FReferencedFunctions;
  std::u16string FAlterSQL;
};

/// The views of a schema (the schema keeps them with its tables in its
/// table-or-view list; this class names and builds their information
/// table and makes new views).
class TCVLViews
    : public TCVLInformationList<TCVLViews, TCVLPrivilegedObjectsOf<TCVLView, TCVLPrivilegedCatalogObjects>> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// "view".
  std::u16string GetTypeName() const override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  /// The list's own check, then the schema's tables.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  /// The same lists as the duplicate check: a view is not renamed to the
  /// name of a table.
  void CheckRename(const TCVLConfigObject& ObjectToRename, const std::u16string& NewName) const override;
  /// Error 405 for a view without a lock slot (none was free).
  void Add(TCVLConfigObject* NewObject) override;
  void Insert(int32_t InsertPos, TCVLConfigObject* NewObject) override;
  /// The schema rebuilds its tables-and-views list.
  void ObjectsChanged() override;
  /// The "Views" table.
  static const TCVLInformationTableStructure& GetTableStructure();
  TCVLView* GetView(int32_t Index) const;

 private:
  mutable bool FCheckingDuplicates = false;
};

/// A schema's derived tables: never saved, never marking the catalog
/// modified.
class TCVLTemporaryViews
    : public TCVLInformationList<TCVLTemporaryViews,
                                 TCVLPrivilegedObjectsOf<TCVLView, TCVLPrivilegedCatalogObjects>> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// "derived table".
  std::u16string GetTypeName() const override;
  void SetModified(bool Value) override;
  TCVLConfigObject* CreateObject(TCVLUser* OwnerUser) override;
  TCVLConfigObject* CreateObject() override { return CreateObject(nullptr); }
  /// The list's own check, then the schema's tables, temporary tables and
  /// views.
  void CheckForDuplicateObject(const TCVLConfigObject& NewObject) const override;
  /// Error 400 naming the object's internal name.
  [[noreturn]] void DuplicateObjectError(const TCVLConfigObject& Object) const override;
  /// The "TemporaryViews" table.
  static const TCVLInformationTableStructure& GetTableStructure();
  TCVLView* GetView(int32_t Index) const;

 private:
  mutable bool FCheckingDuplicates = false;
};

/// The information tables of the columns, indexes, index columns and
/// privileges of views.
class TCVLViewColumns : public TCVLInformationList<TCVLViewColumns, TCVLColumns> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// The "ViewColumns" table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLViewIndexes : public TCVLInformationList<TCVLViewIndexes, TCVLIndexes> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// The "ViewIndexes" table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLViewIndexColumns : public TCVLInformationList<TCVLViewIndexColumns, TCVLIndexes> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// The "ViewIndexColumns" table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

class TCVLViewPrivileges : public TCVLInformationList<TCVLViewPrivileges, TCVLPrivileges> {
 public:
  using TCVLInformationList::TCVLInformationList;
  /// The "ViewPrivileges" table.
  static const TCVLInformationTableStructure& GetTableStructure();
};

}  // namespace cvl
