// The structures of the configuration's information tables, as data.
//
// Each list of the Configuration database describes one table: the
// row-identifier column "__RowID" first (not listed here), then the columns
// below in order, and ordinary single-column indexes named after their
// columns. The table classes that build such a structure into a base
// table (buffer and block sizes, the collation of case-insensitive columns)
// arrive with the tables; until then the lists hand out these descriptions
// and the tests pin them.
//
// A withheld column exists in the structure but is never filled: it holds
// a secret (a store's passwords) that only the encrypted configuration body
// keeps.
//
// Every table of the recipe takes the same sizes (InformationTableSizes):
// the smallest BLOB block of the character set and fixed buffer sizes.
//
// Thread-safety: the descriptions are constants.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/cvltype.h"

namespace cvl {

/// One column of an information table.
struct TCVLInformationColumn {
  std::u16string_view Name;
  int32_t DataType = 0;
  int32_t SubType = 0;
  int32_t Length = 0;
  int32_t Scale = 0;
  /// Compared without regard to case.
  bool IgnoreCase = false;
  /// Never filled with the object's value.
  bool Withheld = false;
};

/// An information table: its columns after "__RowID" and the columns
/// (1-based, "__RowID" being 0) that carry an ordinary index each.
struct TCVLInformationTableStructure {
  std::u16string_view TableName;
  std::vector<TCVLInformationColumn> Columns;
  std::vector<int32_t> IndexedColumns;
};

/// The makers of the columns that the descriptions list.
namespace infocolumns {
/// VARCHAR(Length), compared ignoring case unless told otherwise.
inline TCVLInformationColumn VarChar(std::u16string_view Name, int32_t Length, bool IgnoreCase = true) {
  return {Name, kTypeChar, kSubTypeNone, Length, 0, IgnoreCase, false};
}

inline TCVLInformationColumn Clob(std::u16string_view Name, bool IgnoreCase = false) {
  return {Name, kTypeBlob, kSubTypeCLOB, 0, 0, IgnoreCase, false};
}

/// A column of a type without length, compared with regard to case.
inline TCVLInformationColumn Plain(std::u16string_view Name, int32_t DataType, int32_t Scale = 0) {
  return {Name, DataType, kSubTypeNone, 0, Scale, false, false};
}

/// DECIMAL with scale 2.
inline TCVLInformationColumn Decimal2(std::u16string_view Name) {
  return Plain(Name, kTypeDecimal, 2);
}

}  // namespace infocolumns

/// The sizes every information table is built with.
struct TCVLInformationTableSizes {
  int32_t BlobBlockSize = 0;
  int32_t MaxRowBufferSize = 0;
  int32_t MaxIndexBufferSize = 0;
  int32_t MaxBlobBufferSize = 0;
};

/// BLOB blocks of 64 bytes (ANSI) or 128 (Unicode); buffers of 4096, 8192
/// and 4096 bytes. 0 for the block of an unknown character set.
TCVLInformationTableSizes InformationTableSizes(int32_t CharacterSet);

/// "Databases" and "DatabasePrivileges".
const TCVLInformationTableStructure& DatabasesTableStructure();
const TCVLInformationTableStructure& DatabasePrivilegesTableStructure();
/// "Stores", "StorePrivileges" and "Files".
const TCVLInformationTableStructure& StoresTableStructure();
const TCVLInformationTableStructure& StorePrivilegesTableStructure();
const TCVLInformationTableStructure& StoreFilesTableStructure();
/// "Jobs".
const TCVLInformationTableStructure& JobsTableStructure();

// The tables of the engine's running state.

const TCVLInformationTableStructure& LogEventsTableStructure();
const TCVLInformationTableStructure& FileIOStatisticsTableStructure();
/// "SessionStatistics" and "ServerSessionStatistics" share their columns.
const TCVLInformationTableStructure& SessionStatisticsTableStructure();
const TCVLInformationTableStructure& ServerSessionStatisticsTableStructure();
const TCVLInformationTableStructure& BackupsTableStructure();
const TCVLInformationTableStructure& UpdatesTableStructure();
const TCVLInformationTableStructure& ServerSessionsTableStructure();
const TCVLInformationTableStructure& ServerSessionLocksTableStructure();
/// "LoggedStatements" has no index. Its "SQL" column shows statements as
/// logged: the logger writes them with the literal after PASSWORD and
/// ENCRYPTION PASSWORD replaced (docs/decisions/config.md).
const TCVLInformationTableStructure& LoggedStatementsTableStructure();

/// "Modules", "TextFilters", "WordGenerators", "Migrators", and the
/// tables of one migrator's parameters and of the names its module reports.
const TCVLInformationTableStructure& ModulesTableStructure();
const TCVLInformationTableStructure& TextFiltersTableStructure();
const TCVLInformationTableStructure& WordGeneratorsTableStructure();
const TCVLInformationTableStructure& MigratorsTableStructure();
const TCVLInformationTableStructure& MigratorParamsTableStructure();
const TCVLInformationTableStructure& MigratorTablesTableStructure();
const TCVLInformationTableStructure& MigratorViewsTableStructure();
const TCVLInformationTableStructure& MigratorFunctionsTableStructure();
const TCVLInformationTableStructure& MigratorProceduresTableStructure();

/// "DataTypes" and "Collations": the types and collations the engine
/// offers.
const TCVLInformationTableStructure& DataTypesTableStructure();
const TCVLInformationTableStructure& CollationsTableStructure();
/// "Users", "Roles" and "UserRoles". A user's "Password" is withheld.
const TCVLInformationTableStructure& UsersTableStructure();
const TCVLInformationTableStructure& RolesTableStructure();
const TCVLInformationTableStructure& UserRolesTableStructure();

/// "Procedures", "Functions", "ProcedureParams", "FunctionParams",
/// "ProcedurePrivileges" and "FunctionPrivileges".
const TCVLInformationTableStructure& ProceduresTableStructure();
const TCVLInformationTableStructure& FunctionsTableStructure();
const TCVLInformationTableStructure& ProcedureParamsTableStructure();
const TCVLInformationTableStructure& FunctionParamsTableStructure();
const TCVLInformationTableStructure& ProcedurePrivilegesTableStructure();
const TCVLInformationTableStructure& FunctionPrivilegesTableStructure();

}  // namespace cvl
