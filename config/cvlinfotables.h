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
// Thread-safety: the descriptions are constants.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

/// "Databases" and "DatabasePrivileges".
const TCVLInformationTableStructure& DatabasesTableStructure();
const TCVLInformationTableStructure& DatabasePrivilegesTableStructure();
/// "Stores", "StorePrivileges" and "Files".
const TCVLInformationTableStructure& StoresTableStructure();
const TCVLInformationTableStructure& StorePrivilegesTableStructure();
const TCVLInformationTableStructure& StoreFilesTableStructure();

}  // namespace cvl
