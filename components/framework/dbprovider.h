// Routines that datasets use to answer a provider (TDataSet's PS…
// members): the table and the order of a SELECT text, and the index
// definitions of chosen types.
//
// The SQL routines read the text's words only: comments, string literals and
// quoted names ("…" or […]) are honoured, parentheses nest, and nothing is
// validated beyond what each answer needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/framework/dbfields.h"

namespace cvl::db {

class TDataSet;

/// The table of a SELECT that reads one table ("select … from T [alias]
/// [where …]"), as written (without quotes); empty for any other text, a
/// join, several tables or a sub-query in FROM.
std::u16string GetTableNameFromSQL(std::u16string_view sql);

/// The order of a SELECT text's top-level ORDER BY as an unnamed index
/// definition: Fields are the dataSet's fields named (a qualified name by its
/// last part) or numbered (from 1) there, DescFields those marked DESC. None
/// when the text has no ORDER BY or an entry is no field of dataSet.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::u16string_view sql, const TDataSet& dataSet);

/// Copies of the definitions of defs that have one of the TIndexOption bits
/// of indexTypes (0: every definition) and whose fields are all fields of
/// dataSet.
std::vector<TIndexDef> FilterIndexDefs(const TIndexDefs& defs, uint32_t indexTypes, const TDataSet& dataSet);

}  // namespace cvl::db
