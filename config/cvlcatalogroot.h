// What the objects of a database catalog and the catalog-bound expressions
// ask of their catalog.
//
// A catalog is the root of its objects (identifiers, the one modified flag,
// the body's version and character set) and the place where compiled
// expressions bind names: schemas and tables are found, column, function,
// procedure, collation and table references are bound, "*" is expanded and
// the parameters of routines are described. TCVLCatalog (cvlcatalog.h)
// implements this interface; the objects and expressions below it reach
// their catalog only through it, so that a catalog can own them all.
//
// Thread-safety: none; a catalog belongs to one session.
#pragma once

#include <cstdint>
#include <string>

#include "config/cvlconfigroot.h"
#include "sql/cvlexprtoken.h"

namespace cvl {

class TCVLConfigObject;
class TCVLConfigObjects;
class TCVLSchema;
class TCVLView;
class TCVLVirtualTable;
class TCVLUser;

/// What the objects of a schema ask of the schema that holds them: its lists
/// of tables and views, of procedures and of functions.
class TCVLSchemaLists {
 public:
  virtual ~TCVLSchemaLists() = default;
  /// The same accessor tables ask of their schema: one override answers both.
  virtual TCVLConfigObjects& GetSchemaVirtualTables() const = 0;
  virtual TCVLConfigObjects& GetProcedureList() const = 0;
  virtual TCVLConfigObjects& GetFunctionList() const = 0;
  /// Called after the procedures or functions changed membership.
  virtual void RoutinesChanged() = 0;
};

/// The catalog as its objects and expressions see it.
class TCVLCatalogRoot : public TCVLConfigRoot {
 public:
  /// The configuration the catalog belongs to (may be null).
  virtual TCVLConfigRoot* GetConfigRoot() const = 0;
  /// The database definition that holds the catalog (null when detached).
  virtual TCVLConfigObject* GetDatabase() const = 0;

  // ---- Finding schemas and tables ----

  /// The schema a token's SourceName names, or the Default schema when it
  /// names none; null for a missing one unless RaiseException.
  virtual TCVLSchema* GetTokenSchema(const TCVLExprToken* Token, bool RaiseException) = 0;
  /// The lists of the Default schema (null for a catalog without one).
  virtual TCVLSchemaLists* GetDefaultSchemaLists() { return nullptr; }
  /// The table or view TableName of Schema, the temporary ones first when
  /// IncludeTemporary; the others only when EffectiveUser may see them.
  virtual TCVLVirtualTable* FindVirtualTable(TCVLSchema* Schema, const std::u16string& TableName,
                                             TCVLUser* EffectiveUser, bool RaiseException,
                                             bool IncludeTemporary) = 0;

  // ---- Name binding ----

  virtual bool ColumnExists(TCVLExprToken* TableToken, TCVLExprToken* ColumnToken,
                            TCVLUser* EffectiveUser) = 0;
  virtual void BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType, TCVLUser* EffectiveUser,
                             TCVLVirtualTable* DefaultTable, const std::u16string& DefaultSchemaName,
                             const std::u16string& DefaultTableName) = 0;
  virtual void UnbindReference(TCVLExprToken* Token, TCVLUser* EffectiveUser) = 0;
  virtual bool TextIndexExists(TCVLExprToken* Token, TCVLUser* EffectiveUser, TCVLVirtualTable* DefaultTable,
                               const std::u16string& DefaultSchemaName,
                               const std::u16string& DefaultTableName) = 0;
  /// A new token describing parameter Index of the Default schema's
  /// function or procedure of that name, or null.
  virtual TCVLTokenTreePtr GetFunctionParamToken(const std::u16string& FunctionName, int32_t Index) = 0;
  virtual TCVLTokenTreePtr GetProcedureParamToken(const std::u16string& ProcedureName, int32_t Index) = 0;
  /// Inserts a select column per visible column of Table at Position, which
  /// moves past them.
  virtual void ExpandSelectColumnsForTable(TCVLVirtualTable* Table, TCVLExprToken* TableToken,
                                           TCVLExprToken* StarToken, int32_t& Position) = 0;
  /// Appends a column reference per visible column of Table.
  virtual void ExpandInsertColumnsForTable(TCVLVirtualTable* Table, TCVLExprToken* TableToken,
                                           TCVLExprToken* InsertColumnsToken) = 0;

  // ---- Query results (the structure of views) ----

  /// Whether a cursor on the query's single source table can answer it;
  /// LiveIndex becomes the index it reads by (-1 when none).
  virtual bool ReturnsLiveResult(const TCVLExprToken* QueryToken, int32_t& LiveIndex) = 0;
  /// Fills the empty TableToUse with the columns and indexes of the
  /// query's copied result.
  virtual void BuildResultTable(const TCVLExprToken* QueryToken, TCVLVirtualTable& TableToUse,
                                bool IncludePrimaryKey, bool IncludeColumnOrigins) = 0;
  /// Fills the empty TableToUse with the columns of a live result.
  virtual void BuildLiveResultTable(const TCVLExprToken* QueryToken, TCVLVirtualTable& TableToUse) = 0;
  /// Numbers the computed columns of an updateable view after the columns
  /// of its base table, from Position (in and out).
  virtual void AssignViewOriginPositions(TCVLView& View, int32_t& Position) = 0;
};

}  // namespace cvl
